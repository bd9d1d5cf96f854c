// Render_ProgressCallback and its window (template 967).
#include "dialogs/jobprogress.h"

#include "host/services.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "platform/modules/module.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/core/ui/dlgfont.h"

namespace {

constexpr UINT kJobProgCancelled = 2091;

// The last elapsed time shown (100 ns) and the tick of the last update.
LONGLONG g_jobProgShown = 0;
// Ticks are compared by unsigned subtraction, so the interval stays right when GetTickCount wraps:
// from 0xFFFFFF00 to 0x00000100 counts as 512 ms.
DWORD g_jobProgTick = 0;
bool g_jobProgUpdated = false;

// Returns a pointer into `path`, not a copy, so it lives as long as the path does.
// "C:\Songs\beat.wav" gives "beat.wav", a path without a separator comes back whole, and a
// trailing separator gives an empty string. The path must not be null.
LPCWSTR JobProg_BaseName(LPCWSTR path) {
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  return name;
}

void JobProg_ShowText(HWND window, tKVJOB* job) {
  WCHAR text[400] = {};
  if (job) JobProgressDlg_JobText(job, text, 400);
  SetDlgItemTextW(window, IDC_JOBPROG_TEXT, text);
}

// Runs inside CreateDialogParamW, before the frame has the window's handle, so it works with
// `window` alone.
void JobProg_Init(HWND window, tKVJOB* job) {
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(job));
  App_SetModalHookWindow(window);
  KvDlgInitFont(window, nullptr);
  if (HWND owner = GetParent(window)) {
    RECT client{}, dialog{};
    GetClientRect(owner, &client);
    // Two points are mapped, both corners of the rectangle, because SetWindowPos needs screen
    // coordinates for this window. A client area from 100 to 1100 and a dialog 400 wide give a
    // left edge of (100 + 1100 - 400) / 2 = 400.
    MapWindowPoints(owner, nullptr, reinterpret_cast<POINT*>(&client), 2);
    GetWindowRect(window, &dialog);
    const int w = dialog.right - dialog.left, h = dialog.bottom - dialog.top;
    SetWindowPos(window, nullptr, (client.left + client.right - w) / 2, (client.top + client.bottom - h) / 3, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendDlgItemMessageW(window, IDC_JOBPROG_BAR, KVDBM_SETMAX, 0, 100);
  SendDlgItemMessageW(window, IDC_JOBPROG_BAR, KVDBM_SETPOS, 0, 0);
  JobProg_ShowText(window, job);
}

}  // namespace

// The output is emptied before the job is looked at, so a null job leaves an empty string and
// returns 0. A string id of 0 also gives an empty text.
int JobProgressDlg_JobText(tKVJOB* job, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return 0;
  out[0] = 0;
  if (!job) return 0;
  LPCWSTR text = job->stringId ? App_String(job->stringId) : u"";
  if (job->flags & KVJOB_HAS_PATH) return KvPrintF(out, capacity, text, JobProg_BaseName(Job_PathOf(job)));
  lstrcpynW(out, text, capacity);
  return lstrlenW(out);
}

void JobProgressDlg_Update(HWND window, tKVPROGMAN* manager, tKVJOB* job) {
  if (!window) return;
  // Tested before the interval check, so the cancelled text appears on the next tick without
  // waiting. The bar and the time keep their last values.
  if (job && (job->flags & KVJOB_CANCELLED)) {
    SetDlgItemTextW(window, IDC_JOBPROG_TEXT, App_String(kJobProgCancelled));
    return;
  }
  const DWORD now = GetTickCount();
  // The first update of a new window passes whatever the stored tick is, because opening the
  // window clears g_jobProgUpdated.
  if (g_jobProgUpdated && now - g_jobProgTick < KVJOBPROG_UPDATE_MS) return;
  tKVJOB* current = nullptr;
  LONG progress = 0;
  DWORD startTick = 0, queued = 0, done = 0, elapsedMs = 0;
  Job_GetStatus(manager ? manager : Job_Manager(), &current, &progress, &startTick, &queued, &done, &elapsedMs,
                nullptr);
  LONGLONG elapsed = 0;
  // Milliseconds times 10000 give units of 100 ns. The running time counts only while jobs remain,
  // and the time of finished jobs is added to it: 1500 ms running and 2000 ms finished make
  // 35,000,000, or 3.5 seconds.
  if (done < queued) elapsed = static_cast<LONGLONG>(now - startTick) * 10000;
  if (done >= 1) elapsed += static_cast<LONGLONG>(elapsedMs) * 10000;
  if (elapsed > g_jobProgShown) {
    SendDlgItemMessageW(window, IDC_JOBPROG_BAR, KVDBM_SETPOS, TRUE, progress);
    _kvposfmt format{};
    format.format = 1;
    WCHAR text[64] = {};
    KvNanoTimeToText(text, 64, &format, elapsed, TRUE);  // coarse: no milliseconds
    // "hh:mm:ss": the minutes and seconds are shown.
    SetDlgItemTextW(window, IDC_JOBPROG_ELAPSED, lstrlenW(text) > 3 ? text + 3 : text);
    JobProg_ShowText(window, current ? current : job);
  }
  // Stored even when nothing was drawn. If the time has dropped, the next update compares with the
  // lower value and drawing resumes.
  g_jobProgShown = elapsed;
  g_jobProgTick = now;
  g_jobProgUpdated = true;
}

INT_PTR CALLBACK JobProgressDlg_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      JobProg_Init(window, reinterpret_cast<tKVJOB*>(lParam));
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDCANCEL) {
        // Cancel is a request: the window stays open until KVJOB_EVENT_BLOCK_END arrives. The flag
        // set below is what JobProgressDlg_Update tests to show the cancelled text.
        Job_RequestCancel();
        tKVJOB* current = nullptr;
        Job_GetStatus(Job_Manager(), &current, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (current) current->flags |= KVJOB_CANCELLED;
        return TRUE;
      }
      return FALSE;
    // Takes back the hook window set by JobProg_Init, however the window came to be destroyed.
    case WM_DESTROY:
      App_SetModalHookWindow(nullptr);
      return FALSE;
    default: return FALSE;
  }
}

// The focus is examined before DestroyWindow, while IsChild can still tell whether it lies inside
// the dialog. Focus in another window of this thread is left alone.
void JobProgress_DestroyWindow(HWND dialog) {
  // The keyboard goes back to the frame, not to a window that is gone.
  HWND focus = GetFocus();
  if ((!focus || focus == dialog || IsChild(dialog, focus)) && Host_FrameWindow())
    SetFocus(Host_FrameWindow());
  DestroyWindow(dialog);
}

void Render_ProgressCallback(tKVPROGMAN* manager, tKVJOB* job, UINT event) {
  tKVFRAME* frame = Host_Frame();
  if (!frame) return;
  switch (event) {
    case KVJOB_EVENT_BLOCK_BEGIN: {
      // A new window counts its time from 0, whatever the last one showed.
      g_jobProgShown = 0;
      g_jobProgUpdated = false;
      HINSTANCE instance = Host_Language() ? KvLang_InstFromLang(Host_Language()) : GetModuleHandleW(nullptr);
      // The job travels as the lParam of WM_INITDIALOG, which is handled before this call returns.
      HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_JOBPROGRESS), Host_FrameWindow(),
                                       JobProgressDlg_Proc, reinterpret_cast<LPARAM>(job));
      if (!dialog) return;
      // Shown on top without taking the keyboard from where the user works:
      // project jobs come and go with every save.
      SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      ShowWindow(dialog, SW_SHOWNOACTIVATE);
      frame->progressDialog = dialog;
      UpdateWindow(dialog);
      SetDlgItemTextW(dialog, IDC_JOBPROG_ELAPSED, u"00:00");
      break;
    }
    case KVJOB_EVENT_BLOCK_END:
      // The handle is null when the window could not be created, and the event then does nothing
      // more than clear it again.
      if (HWND dialog = frame->progressDialog) JobProgress_DestroyWindow(dialog);
      frame->progressDialog = nullptr;
      break;
    case KVJOB_EVENT_TICK:
      if (frame->progressDialog) JobProgressDlg_Update(frame->progressDialog, manager, job);
      break;
    default: break;
  }
}
