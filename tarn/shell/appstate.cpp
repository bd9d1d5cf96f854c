/*
 * Holds the one process-wide state object and the two update words in it. Posting ORs bits in
 * atomically; flushing swaps both words for zero and passes what they held to the frame.
 */
#include "shell/appstate.h"

#include <new>

#include "platform/threads/thread.h"
#include "shell/frame.h"

namespace {
tKVAPPSTATE g_appState;
}  // namespace

tKVAPPSTATE& App_State() { return g_appState; }

void App_ResetState() {
  tKVAPPSTATE& s = g_appState;
  // The atomic members rule out plain assignment, so the object is destroyed and built again in
  // place.
  s.~tKVAPPSTATE();
  new (&s) tKVAPPSTATE{};
  // A zeroed field would read as a stored result of 0.
  s.modalResult = APP_MODAL_RESULT_UNSET;
}

void App_SetMode(DWORD bits, bool on) {
  if (on) g_appState.mode |= bits;
  else g_appState.mode &= ~bits;
}

BOOL App_IsGuiThread() { return GetCurrentThreadId() == g_appState.guiThreadId; }

// Bits add up until they are taken: posting 0x1 and then 0x4 leaves 0x5.
void App_PostAppUpdate(DWORD bits) { g_appState.appWord.fetch_or(bits, std::memory_order_acq_rel); }
void App_PostProjectUpdate(DWORD bits) { g_appState.projectWord.fetch_or(bits, std::memory_order_acq_rel); }

BOOL App_TakeUpdateWords(DWORD* app, DWORD* project) {
  tKVAPPSTATE& s = g_appState;
  // On this path the caller's two variables are left unwritten.
  if (s.appWord.load(std::memory_order_acquire) == 0 && s.projectWord.load(std::memory_order_acquire) == 0) return FALSE;
  // The application word first: a project change made together with a view
  // change must not arrive before it.
  *app = s.appWord.exchange(0, std::memory_order_acq_rel);
  *project = s.projectWord.exchange(0, std::memory_order_acq_rel);
  return TRUE;
}

HWND App_ModalHookWindow() { return g_appState.hookDialog; }
IUnknown* App_ShellLink() { return g_appState.shellLink; }
void App_RequestRestart() { g_appState.restart = TRUE; }

namespace {

LRESULT FlushUpdateWords(BOOL forced) {
  tKVAPPSTATE& s = g_appState;
  DWORD app = 0, project = 0;
  if (!App_TakeUpdateWords(&app, &project)) return 0;
  // The words are already cleared by now, so bits taken without a frame are dropped.
  if (!s.frame) return 0;
  return Frame_ProcessPostedUpdates(s.frame, app, project, forced);
}

}  // namespace

LRESULT App_FlushUpdates() { return FlushUpdateWords(FALSE); }
LRESULT App_FlushUpdatesForced() { return FlushUpdateWords(TRUE); }
