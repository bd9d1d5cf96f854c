// The exception filter every program thread runs under: an error box with
// the exception's report in its details, then the process ends with 99.
#include "platform/crash.h"

#include "platform/threads/thread.h"
#include "platform/unicode.h"
#include "shell/appstate.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"

namespace {
// Turns an exception in a thread body into a saved report and a message box. App_RunGuarded runs
// the body with GuardFilter, which hands the thread's name to App_CrashReport; when the guarded
// call returns false, the whole process exits, not just the thread.
constexpr int kDumpChars = 4096;
}  // namespace

LONG App_CrashReport(EXCEPTION_POINTERS* pointers, LPCSTR threadName) {
  if (pointers && pointers->ExceptionRecord &&
      pointers->ExceptionRecord->ExceptionCode == EXCEPTION_DATATYPE_MISALIGNMENT)
    return EXCEPTION_CONTINUE_SEARCH;
  // No heap here: the fault may have broken it.
  static char dump[kDumpChars];
  // Static storage also keeps these 12 KB (4096 + 8192 bytes) off the faulting thread's stack.
  static WCHAR wide[kDumpChars];
  KvErrorHandler_DumpExceptionRecord(dump, kDumpChars, threadName, pointers, 0);
  tKVAPPSTATE& s = App_State();
  // Saved before the box is built, so the report does not depend on the box being shown.
  KvErrorHandler_SaveCrashReport(s.displayName, s.versionText, dump);
  int n = 0;
  // The cast stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9. Stopping at index 4095
  // leaves room for the zero.
  for (; n < kDumpChars - 1 && dump[n]; ++n) wide[n] = static_cast<unsigned char>(dump[n]);
  wide[n] = 0;
  KvErrorHandler_DetailsInit();
  KvErrorHandler_DetailsAddString(KVERR_EXCEPTION, u"%s", s.displayName);
  KvErrorHandler_DetailsAddString(KVERR_EXCEPTION, u"%s", s.versionText);
  KvErrorHandler_DetailsAddString(KVERR_EXCEPTION, u"%s", wide);
  HWND owner = App_IsGuiThread() ? s.frameWindow : reinterpret_cast<HWND>(static_cast<INT_PTR>(-1));
  KvErrorHandler_MsgBox(owner, 48, 0, KVERR_EXCEPTION, nullptr, 0);
  return EXCEPTION_EXECUTE_HANDLER;
}

namespace {

struct GuardedName {
  LPCSTR name;
};

LONG GuardFilter(EXCEPTION_POINTERS* pointers, void* context) {
  return App_CrashReport(pointers, static_cast<GuardedName*>(context)->name);
}

}  // namespace

void App_RunGuarded(void (*body)(void*), void* context, LPCSTR threadName) {
  GuardedName name{threadName};
  if (!Plat_GuardedCallFilter(body, context, GuardFilter, &name, nullptr)) ExitProcess(APP_CRASH_EXIT_CODE);
}
