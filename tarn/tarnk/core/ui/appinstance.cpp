/*
 * Brings a running copy's window forward, found by its class, and switches OLE on and off behind
 * one process-wide flag, so each successful initialisation is undone at most once.
 */
#include "tarnk/core/ui/appinstance.h"

#include "platform/com/com.h"
#include "platform/window/input.h"
#include "platform/window/wnd.h"

namespace {

bool g_oleInitialised = false;

}  // namespace

extern "C" HWND KvActivatePrevAppInstance(LPCWSTR frameClass) {
  HWND frame = FindWindowW(frameClass, nullptr);
  if (!frame) return nullptr;
  HWND popup = GetLastActivePopup(frame);
  if (IsIconic(popup)) {
    ShowWindow(popup, SW_RESTORE);
  } else {
    BringWindowToTop(frame);
    SetForegroundWindow(popup);
  }
  return frame;
}

extern "C" BOOL KvOleInit(BOOL init) {
  if (init) {
    // A failed OleInitialize leaves the flag clear, so a later call tries again.
    if (!g_oleInitialised && SUCCEEDED(OleInitialize(nullptr))) g_oleInitialised = true;
  } else if (g_oleInitialised) {
    OleUninitialize();
    g_oleInitialised = false;
  }
  return g_oleInitialised ? TRUE : FALSE;
}
