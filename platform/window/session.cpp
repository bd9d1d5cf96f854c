/*
 * Keeps a list of windows that want log-in events and posts WM_WTSSESSION_CHANGE to them. The
 * first registration starts the current source with Notify as its callback; the source may call it
 * from a thread of its own, and it posts to the listed windows. Removing the last window stops the
 * source. Where both locks are held, g_sourceLock is taken before g_windowsLock.
 */
#include "platform/window/session.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/lasterror.h"
#include "platform/window/message.h"
#include "platform/window/session_internal.h"
#include "platform/window/wnd.h"

namespace {

// g_sourceLock orders the source's start and stop; g_windowsLock guards the
// list that notifications read from the source's thread.
std::mutex g_sourceLock;
std::mutex g_windowsLock;
std::vector<HWND> g_windows;
const PLAT_SESSION_SOURCE* g_source = nullptr;
bool g_started = false;

const PLAT_SESSION_SOURCE* Source() { return g_source ? g_source : Plat_LogindSessionSource(); }

// Posts from a copy of the list, so g_windowsLock is free again before the first message goes out.
void Notify(DWORD code, DWORD session) {
  std::vector<HWND> windows;
  {
    std::lock_guard<std::mutex> lock(g_windowsLock);
    windows = g_windows;
  }
  for (HWND w : windows) PostMessageW(w, WM_WTSSESSION_CHANGE, code, session);
}

}  // namespace

extern "C" BOOL WINAPI WTSRegisterSessionNotification(HWND window, DWORD) {
  if (!window || !IsWindow(window)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> source(g_sourceLock);
  {
    std::lock_guard<std::mutex> lock(g_windowsLock);
    if (std::find(g_windows.begin(), g_windows.end(), window) == g_windows.end()) g_windows.push_back(window);
  }
  // A source that cannot follow anything is asked again at the next
  // registration.
  if (!g_started) g_started = Source()->start(Notify) != FALSE;
  return TRUE;
}

extern "C" BOOL WINAPI WTSUnRegisterSessionNotification(HWND window) {
  std::lock_guard<std::mutex> source(g_sourceLock);
  bool last = false;
  {
    std::lock_guard<std::mutex> lock(g_windowsLock);
    auto it = std::find(g_windows.begin(), g_windows.end(), window);
    if (!window || it == g_windows.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    g_windows.erase(it);
    last = g_windows.empty();
  }
  // Runs with g_windowsLock already released: a stop() that waits for the source's thread would
  // otherwise hang on a Notify waiting for that lock.
  if (last && g_started) {
    Source()->stop();
    g_started = false;
  }
  return TRUE;
}

const PLAT_SESSION_SOURCE* Plat_SetSessionSource(const PLAT_SESSION_SOURCE* source) {
  std::lock_guard<std::mutex> lock(g_sourceLock);
  // With none set this is logind's source, so passing the result back later restores it.
  const PLAT_SESSION_SOURCE* old = Source();
  g_source = source;
  return old;
}
