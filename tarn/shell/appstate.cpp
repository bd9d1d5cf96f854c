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
  s.~tKVAPPSTATE();
  new (&s) tKVAPPSTATE{};
  s.modalResult = APP_MODAL_RESULT_UNSET;
}

void App_SetMode(DWORD bits, bool on) {
  if (on) g_appState.mode |= bits;
  else g_appState.mode &= ~bits;
}

BOOL App_IsGuiThread() { return GetCurrentThreadId() == g_appState.guiThreadId; }

void App_PostAppUpdate(DWORD bits) { g_appState.appWord.fetch_or(bits, std::memory_order_acq_rel); }
void App_PostProjectUpdate(DWORD bits) { g_appState.projectWord.fetch_or(bits, std::memory_order_acq_rel); }

namespace {

LRESULT FlushUpdateWords(BOOL forced) {
  tKVAPPSTATE& s = g_appState;
  if (s.appWord.load(std::memory_order_acquire) == 0 && s.projectWord.load(std::memory_order_acquire) == 0) return 0;
  // The application word first: a project change made together with a view
  // change must not arrive before it.
  DWORD app = s.appWord.exchange(0, std::memory_order_acq_rel);
  DWORD project = s.projectWord.exchange(0, std::memory_order_acq_rel);
  if (!s.frame) return 0;
  return Frame_ProcessPostedUpdates(s.frame, app, project, forced);
}

}  // namespace

LRESULT App_FlushUpdates() { return FlushUpdateWords(FALSE); }
LRESULT App_FlushUpdatesForced() { return FlushUpdateWords(TRUE); }
