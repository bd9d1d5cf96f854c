// The render progress window: created when a render job is submitted,
// refreshed by the job manager's timer, and after a render that offers
// finish options kept open modally until the user closes it.
#include "dialogs/renderprogress.h"

#include "docked/explorerwnd.h"
#include "dialogs/cratelog_notify.h"
#include "dialogs/jobprogress.h"
#include "host/services.h"
#include "platform/shell/shellexec.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "project/render_request.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/controls/donebar.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/core/ui/dlgfont.h"
#include "trackview/trackview.h"
#include "video/publish_wizard.h"

namespace {

constexpr UINT kRenderProgCanceled = 2015;
constexpr UINT kRenderProgClose = 2012;
constexpr UINT kRenderProgComplete = 2013;
constexpr UINT kRenderProgOpenFailed = 2014;
constexpr UINT kRenderProgTitle = 2016;

// The elapsed time at the last change of the progress value, and the value.
LONGLONG g_renderProgElapsed;
// A value of -1 lies outside the 0 to 100 progress range, so the first update after
// RenderProg_Init sees a change and records its elapsed time. Both globals are shared by the whole
// process, which allows for one progress window at a time.
LONG g_renderProgValue = -1;

// The job pointer is null until RenderProg_Init has stored it, so callers that can run earlier
// must test for that.
tKVJOB* RenderProg_Job(HWND window) { return reinterpret_cast<tKVJOB*>(GetWindowLongPtrW(window, DWLP_USER)); }

// Returns a pointer into the given path, not a copy, so it lives only as long as that buffer. Both
// separators count: "C:\out/mix.wav" gives "mix.wav", a path without separators comes back whole,
// and one ending in a separator gives an empty string. The path must not be null.
LPCWSTR RenderProg_BaseName(LPCWSTR path) {
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  return name;
}

// The time is in units of 100 ns, which is why RenderProgressDlg_Update multiplies its
// milliseconds by 10000 before calling.
void RenderProg_SetTime(HWND window, int id, LONGLONG time) {
  _kvposfmt format{};
  format.format = 1;
  WCHAR text[64] = {};
  KvNanoTimeToText(text, 64, &format, time, FALSE);
  SetDlgItemTextW(window, id, text);
}

void RenderProg_Init(HWND window, tKVJOB* job) {
  // Stored before anything else, because the other handlers reach the job through this window
  // slot.
  SetWindowLongPtrW(window, DWLP_USER, reinterpret_cast<LONG_PTR>(job));
  App_SetModalHookWindow(window);
  KvDlgInitFont(window, nullptr);
  if (HWND frame = Host_FrameWindow()) {
    RECT client{}, dialog{};
    GetClientRect(frame, &client);
    // Passing 2 points maps both corners of the rectangle, giving the frame's client area in
    // screen coordinates, the same space as the dialog's rectangle.
    MapWindowPoints(frame, nullptr, reinterpret_cast<POINT*>(&client), 2);
    GetWindowRect(window, &dialog);
    const int w = dialog.right - dialog.left, h = dialog.bottom - dialog.top;
    // Centred horizontally, but with only a third of the spare height above. With a client area
    // from 0 to 1000 by 0 to 900 and a 400 by 300 dialog, the corner lands at x = 300, y = 200.
    SetWindowPos(window, nullptr, (client.left + client.right - w) / 2, (client.top + client.bottom - h) / 3, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  SendDlgItemMessageW(window, IDC_RENDERPROG_BAR, KVDBM_SETMAX, 0, 100);
  SendDlgItemMessageW(window, IDC_RENDERPROG_BAR, KVDBM_SETPOS, 0, 0);
  WCHAR text[400] = {};
  RenderJob_GetText(job, text, 400);
  SetDlgItemTextW(window, IDC_RENDERPROG_TEXT, text);
  SetDlgItemTextW(window, IDC_RENDERPROG_ELAPSED, u"00:00:00");
  SetDlgItemTextW(window, IDC_RENDERPROG_LEFT, u"00:00:00");
  // Reset for each new window, or the first estimate would use the time remembered from the
  // previous render.
  g_renderProgValue = -1;
  g_renderProgElapsed = 0;
  if (RenderJob_FinishOptions(job)) {
    HWND open = GetDlgItem(window, IDC_RENDERPROG_OPEN);
    // Open makes sense for exactly one output file. It then starts disabled and
    // RenderProg_Finished enables it; for other counts it is hidden and stays so.
    if (RenderJob_OutputCount(job) == 1) EnableWindow(open, FALSE);
    else ShowWindow(open, SW_HIDE);
    EnableWindow(GetDlgItem(window, IDC_RENDERPROG_FOLDER), FALSE);
    CheckDlgButton(window, IDC_RENDERPROG_CLOSECHECK, g_kvPrefs.closeRenderDialogOnComplete ? BST_CHECKED : 0);
  } else {
    for (int id : {IDC_RENDERPROG_OPEN, IDC_RENDERPROG_FOLDER, IDC_RENDERPROG_CLOSECHECK})
      ShowWindow(GetDlgItem(window, id), SW_HIDE);
  }
}

void RenderProg_Finished(HWND window) {
  tKVJOB* job = RenderProg_Job(window);
  // Marking the job finished changes what IDCANCEL does in RenderProg_Command: from here it ends
  // the modal window instead of requesting a cancel. It happens before the test below, so jobs
  // without finish options are marked too.
  RenderJob_SetFinished(job);
  if (!RenderJob_FinishOptions(job)) return;
  if (RenderJob_OutputCount(job) == 1) EnableWindow(GetDlgItem(window, IDC_RENDERPROG_OPEN), TRUE);
  EnableWindow(GetDlgItem(window, IDC_RENDERPROG_FOLDER), TRUE);
  // The same button keeps its IDCANCEL id and only changes its label.
  SetDlgItemTextW(window, IDCANCEL, App_String(kRenderProgClose));
  WCHAR text[400] = {};
  KvPrintF(text, 400, App_String(kRenderProgComplete), RenderProg_BaseName(RenderJob_CurrentPath(job)));
  SetDlgItemTextW(window, IDC_RENDERPROG_TEXT, text);
  SendDlgItemMessageW(window, IDC_RENDERPROG_BAR, KVDBM_SETPOS, TRUE, 100);
  if (HWND frame = Host_FrameWindow()) EnableWindow(frame, TRUE);
}

void RenderProg_Command(HWND window, int id) {
  tKVJOB* job = RenderProg_Job(window);
  // A null job counts as not finished, so a cancel arriving then goes to the job manager.
  const bool finished = job && RenderJob_IsFinished(job);
  switch (id) {
    case IDCANCEL:
      if (finished) App_EndModalWindow(window, IDCANCEL);
      else Job_RequestCancel();
      break;
    case IDC_RENDERPROG_FOLDER: {
      WCHAR folder[260] = {};
      lstrcpynW(folder, RenderJob_CurrentPath(job), 260);
      const LPCWSTR name = RenderProg_BaseName(folder);
      // The name points into the same buffer, so the difference is the length of the folder part.
      // "C:\out\mix.wav" is cut after 7 characters to "C:\out\", keeping the separator.
      folder[name - folder] = 0;
      ShellExecuteW(Host_FrameWindow(), nullptr, folder, nullptr, nullptr, SW_SHOWDEFAULT);
      App_EndModalWindow(window, IDC_RENDERPROG_FOLDER);
      break;
    }
    case IDC_RENDERPROG_OPEN:
      if (!App_ShellOpenFile(RenderJob_CurrentPath(job)))
        MessageBoxW(window, App_String(kRenderProgOpenFailed), App_String(kRenderProgTitle), MB_ICONINFORMATION);
      // The window closes whether or not the file could be opened; a failure only shows the
      // message first.
      App_EndModalWindow(window, IDC_RENDERPROG_OPEN);
      break;
    case IDC_RENDERPROG_CLOSECHECK:
      // The preference follows each click at once, and RenderProg_Init reads it for the next
      // window. RenderProg_RunFinished looks at the box itself, so a change made during a render
      // already counts for that render.
      g_kvPrefs.closeRenderDialogOnComplete = IsDlgButtonChecked(window, IDC_RENDERPROG_CLOSECHECK) == BST_CHECKED;
      break;
    default: break;
  }
}

// The job's last step: the finished state, run until the user closes it.
BOOL RenderProg_RunFinished(tKVJOB* job) {
  tKVFRAME* frame = Host_Frame();
  HWND dialog = frame ? frame->progressDialog : nullptr;
  // FALSE means no modal wait took place, either because there is no window or because the user
  // asked for it to close on completion.
  if (!dialog || IsDlgButtonChecked(dialog, IDC_RENDERPROG_CLOSECHECK) == BST_CHECKED) return FALSE;
  (void)job;
  // SendMessageW returns only after RenderProg_Finished has run, so the buttons and text are in
  // their final state before the modal loop starts.
  SendMessageW(dialog, WM_RENDERPROG_FINISHED, 0, 0);
  App_RunModalWindow(dialog, FALSE, FALSE, nullptr, nullptr, Host_FrameWindow());
  return TRUE;
}

HRESULT RenderProg_OpenIntoProject(LPCWSTR path) { return File_OpenPath(path, 0, -2); }

// A render added to the project uses the alternative notification and is not noted for the publish
// wizard. The explorer hears of the path in both cases.
void RenderProg_Rendered(tKVPROJECT* project, LPCWSTR path, BOOL added) {
  if (added) Cratelog_NotifyRenderedAlt(project, path);
  else Cratelog_NotifyRendered(project, path);
  if (!added) PublishWizard_NoteRendered(path);
  Explorer_BroadcastChange(path);
}

// Returns FALSE without touching the outputs when there is no main track view.
BOOL RenderProg_LoopRegion(LONGLONG* start, LONGLONG* length) {
  tKVTRACKVIEW* view = TrackView_Main();
  if (!view) return FALSE;
  TrackView_GetLoopRegion(view, start, length);
  return TRUE;
}

}  // namespace

// Returns the estimated total, not the time left. From 4 % on it divides the time remembered at
// the last progress change by the fraction done: 10 s at 0.5 gives 20 s, and with 12 s now elapsed
// the caller shows 8 s left. Using the remembered time lets the remainder count down while the
// progress value stands still. A complete queue gives 0.
LONGLONG RenderProgress_Estimate(double f, LONGLONG elapsed, LONGLONG remembered) {
  if (f < 0.04) return elapsed * 25;
  if (f < 1.0) return static_cast<LONGLONG>(static_cast<double>(remembered) / f);
  return 0;
}

void RenderProgressDlg_Update(HWND window, tKVPROGMAN* manager, tKVJOB* job) {
  if (!window || !job) return;
  const bool finished = RenderJob_IsFinished(job) != 0;
  // A cancelled job keeps its cancel text and skips the clock and bar. Once it is also finished,
  // the IDCANCEL sent here takes the closing branch of RenderProg_Command.
  if (job->flags & KVJOB_CANCELLED) {
    SetDlgItemTextW(window, IDC_RENDERPROG_TEXT, App_String(kRenderProgCanceled));
    if (finished) SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  // Without this return a late tick would overwrite the completion text set by
  // RenderProg_Finished.
  if (finished) return;
  tKVJOB* current = nullptr;
  LONG progress = 0;
  DWORD startTick = 0, queued = 0, done = 0, elapsedMs = 0;
  Job_GetStatus(manager ? manager : Job_Manager(), &current, &progress, &startTick, &queued, &done, &elapsedMs,
                nullptr);
  const double jobs = queued ? queued : 1;
  // Counts finished jobs as 100 points each and adds the current one's percentage. With 4 queued,
  // 1 done and the current at 50, this is 150 / 400 = 0.375. The divisor is at least 100, even for
  // an empty queue.
  const double f = (done * 100.0 + progress) / (jobs * 100.0);
  LONGLONG elapsed = 0;
  // The unsigned 32-bit subtraction stays right across a wrap of the tick counter.
  if (done < queued) elapsed = static_cast<LONGLONG>(GetTickCount() - startTick) * 10000;
  if (done >= 1) elapsed += static_cast<LONGLONG>(elapsedMs) * 10000;
  if (progress != g_renderProgValue) {
    g_renderProgValue = progress;
    g_renderProgElapsed = elapsed;
  }
  LONGLONG left = RenderProgress_Estimate(f, elapsed, g_renderProgElapsed) - elapsed;
  // The estimate is 0 once everything is done, which would make the remainder negative.
  if (left < 0) left = 0;
  RenderProg_SetTime(window, IDC_RENDERPROG_ELAPSED, elapsed);
  RenderProg_SetTime(window, IDC_RENDERPROG_LEFT, left);
  // The bar shows the current job's own progress, while the time left is worked out for the whole
  // queue.
  SendDlgItemMessageW(window, IDC_RENDERPROG_BAR, KVDBM_SETPOS, TRUE, progress);
  WCHAR text[400] = {};
  RenderJob_GetText(job, text, 400);
  SetDlgItemTextW(window, IDC_RENDERPROG_TEXT, text);
}

INT_PTR CALLBACK RenderProgressDlg_Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      RenderProg_Init(window, reinterpret_cast<tKVJOB*>(lParam));
      return TRUE;
    case WM_COMMAND:
      RenderProg_Command(window, LOWORD(wParam));
      return TRUE;
    case WM_RENDERPROG_FINISHED:
      RenderProg_Finished(window);
      return TRUE;
    case WM_DESTROY:
      // Undoes the registration made in RenderProg_Init, so the hook does not keep a destroyed
      // window.
      App_SetModalHookWindow(nullptr);
      return FALSE;
    default: return FALSE;
  }
}

void RenderJob_Notify(tKVPROGMAN* manager, tKVJOB* job, UINT event) {
  tKVFRAME* frame = Host_Frame();
  if (!frame) return;
  switch (event) {
    case KVJOB_EVENT_BLOCK_BEGIN: {
      // WM_INITDIALOG is handled inside this call, so the job is stored and the controls are
      // filled before the handle comes back.
      HWND dialog = CreateDialogParamW(KvLang_InstFromLang(Host_Language()), MAKEINTRESOURCEW(IDD_RENDERPROGRESS),
                                       Host_FrameWindow(), RenderProgressDlg_Proc, reinterpret_cast<LPARAM>(job));
      if (!dialog) return;
      SetWindowPos(dialog, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      ShowWindow(dialog, SW_SHOW);
      // This field connects the events: ticks update the window through it, RenderProg_RunFinished
      // runs it modally, and the end of the block destroys the window and clears the field.
      frame->progressDialog = dialog;
      UpdateWindow(dialog);
      break;
    }
    case KVJOB_EVENT_BLOCK_END:
      if (HWND dialog = frame->progressDialog) JobProgress_DestroyWindow(dialog);
      frame->progressDialog = nullptr;
      break;
    case KVJOB_EVENT_TICK:
      if (frame->progressDialog) RenderProgressDlg_Update(frame->progressDialog, manager, job);
      break;
    default: break;
  }
}

void RenderProgress_Install(BOOL withWindow) {
  tKVRENDERHOOKS hooks{};
  // Without a window both the events and the final modal wait are left out, while the project,
  // notification and loop region hooks stay installed.
  hooks.notify = withWindow ? RenderJob_Notify : nullptr;
  hooks.runFinished = withWindow ? RenderProg_RunFinished : nullptr;
  hooks.openIntoProject = RenderProg_OpenIntoProject;
  hooks.rendered = RenderProg_Rendered;
  hooks.loopRegion = RenderProg_LoopRegion;
  RenderJob_SetHooks(&hooks);
}
