// The GUI thread's side of the jobs: finishing, progress and waiting.
#include "dialogs/meterloom/meterloom.h"
#include "platform/threads/timeapi.h"
#include "platform/window/sysmessages.h"
#include "shell/appstate.h"
#include "shell/statusbar.h"
#include "shell/frame.h"
#include "host/job.h"
#include "shell/splash.h"
#include "shell/strings.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/text/timetext.h"

namespace {

constexpr UINT kMsgBoxStyleAskCancel = 292;  // Yes/No, question, default No

LPCWSTR FileNameOf(tKVJOB* job) {
  if (!(job->flags & KVJOB_HAS_PATH)) return nullptr;
  LPCWSTR path = Job_PathOf(job);
  LPCWSTR name = path;
  for (LPCWSTR p = path; *p && p < path + KVJOB_PATH_CHARS; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  return name;
}

// The finishing result: the run's phase 1, a success replaced by a pending
// kernel error (whose box then shows its details).
HRESULT Finish(tKVJOB* job, bool callRun, BOOL* details) {
  HRESULT result = callRun && job->run ? job->run(job, 1) : job->result;
  *details = FALSE;
  if (SUCCEEDED(result)) {
    HRESULT pending = KvErrorHandler_GetLastError();
    if (FAILED(pending)) {
      result = pending;
      *details = TRUE;
    }
  }
  job->result = result;
  return result;
}

void ReportResult(tKVJOB* job, HRESULT result, BOOL details) {
  if (result == S_OK || result == S_FALSE) return;
  App_HideSplash();
  KvErrorHandler_MsgBox(App_State().frameWindow, 48, job->errorContextId, result, FileNameOf(job), details);
}

bool InFailureState() {
  tKVPROGMAN* m = Job_Manager();
  PlatCriticalSectionLock lock(&m->mainQueue.lock);
  return m->failureState != 0;
}

LRESULT CompleteSync(tKVJOB* job, bool callRun) {
  tKVPROGMAN* m = Job_Manager();
  HWND focus = GetFocus();
  BOOL details = FALSE;
  HRESULT result = Finish(job, callRun, &details);
  {
    PlatCriticalSectionLock lock(&m->mainQueue.lock);
    m->lastResult = result;
    ++m->done;
    m->progress = 0;
  }
  if (job->flags & KVJOB_BLOCKS_UI) Job_EndUiBlock(job);
  App_FlushUpdatesForced();
  if (HWND frame = App_State().frameWindow) UpdateWindow(frame);
  ReportResult(job, result, details);
  if (InFailureState()) Job_ResolveHeld(SUCCEEDED(result));
  if (job->flags & KVJOB_SYNC_FINISH) {
    PlatCriticalSectionLock lock(&m->mainQueue.lock);
    if (m->syncCount > 0) --m->syncCount;
  }
  Job_Free(job);
  if (focus && IsWindow(focus)) SetFocus(focus);
  return 0;
}

}  // namespace

LRESULT Job_OnComplete(tKVJOB* job) {
  if (!job) return 0;
  // The thread may have been stopped, and its queues and their lock deleted,
  // after it posted this: the job is still finished and freed, with nothing
  // left to count, report or resolve.
  tKVPROGMAN* m = Job_Manager();
  const bool stopped = !m->mainQueue.event;
  if (!stopped) {
    PlatCriticalSectionLock lock(&m->mainQueue.lock);
    if (m->pendingFinish > 0) --m->pendingFinish;
  }
  BOOL details = FALSE;
  HRESULT result = Finish(job, true, &details);
  if (job->flags & KVJOB_BLOCKS_UI) Job_EndUiBlock(job);
  if (!stopped) {
    ReportResult(job, result, details);
    if (InFailureState()) Job_ResolveHeld(SUCCEEDED(result));
  }
  Job_Free(job);
  return 0;
}

LRESULT Job_OnCompleteSync(tKVJOB* job) { return job ? CompleteSync(job, true) : 0; }

LRESULT Job_OnContinueOnGui(tKVJOB* job) {
  if (!job) return 0;
  App_HideSplash();
  HRESULT result = job->run ? job->run(job, 1) : job->result;
  job->result = result;
  if (SUCCEEDED(result) && SUCCEEDED(Job_SubmitFirst(job))) return 0;
  return CompleteSync(job, false);
}

void Job_OnProgressTimer() {
  tKVPROGMAN* m = Job_Manager();
  if (!m->mainQueue.event) return;
  tKVJOB* current = nullptr;
  LONG progress = 0;
  DWORD queued = 0, done = 0, elapsed = 0;
  HRESULT last = S_OK;
  BOOL busy = Job_GetStatus(m, &current, &progress, nullptr, &queued, &done, &elapsed, &last);
  if (current && current->notify) current->notify(m, current, KVJOB_EVENT_TICK);
  tKVFRAME* frame = App_State().frame;
  if (busy) {
    WCHAR text[340] = u"";
    if (current && current->text) current->text(current, text, 340);
    StatusBar_SetBusy(frame, TRUE, text);
    StatusBar_SetProgress(frame, progress, done, queued);
    Meterloom_ForwardJobProgress(FALSE, progress);
    return;
  }
  tKVSTATUSBAR* bar = frame ? StatusBar_Record(frame->statusBar) : nullptr;
  if (bar && bar->busy && done >= 1) {
    UINT id = last == KVERR_CANCELLED ? 1306 : FAILED(last) ? 1307 : 1308;
    WCHAR time[64] = u"";
    KvNanoTimeToText(time, 64, nullptr, static_cast<LONGLONG>(elapsed) * 10000, FALSE);
    WCHAR text[340];
    KvFormatWithText(text, 340, App_String(id), time);
    StatusBar_SetBusy(frame, FALSE, text);
  }
  if (m->timerId) {
    if (HWND frame = App_State().frameWindow) KillTimer(frame, KVJOB_TIMER_ID);
    m->timerId = 0;
  }
}

BOOL Job_ConfirmCancel() {
  if (!Job_IsBusy()) return TRUE;
  App_HideSplash();
  // The question names the program through its "$(AppName)" token.
  WCHAR question[512];
  KvExpandTokens(question, 512, App_String(IDS_FRAME_JOBS_BUSY));
  int answer = KvMessageBox(App_State().frameWindow, question, App_State().displayName, kMsgBoxStyleAskCancel);
  if (answer != IDYES) return FALSE;
  Job_RequestCancel();
  Job_WaitAll();
  return TRUE;
}

BOOL Job_CancelCurrentOnFrame() {
  // Render jobs with a cancellable progress dialog arrive with the render
  // subsystem; no other job is cancelled through the frame.
  return FALSE;
}

namespace {

// Nothing current, queued, held, to finish synchronously or still to be
// finished on this thread.
bool AllDone(tKVPROGMAN* m) {
  PlatCriticalSectionLock lock(&m->mainQueue.lock);
  bool queueEmpty = m->mainQueue.next == reinterpret_cast<tKVQELM*>(&m->mainQueue);
  return !m->current && queueEmpty && !m->failureState && m->syncCount <= 0 && m->pendingFinish <= 0;
}

}  // namespace

void Job_WaitAll() {
  tKVPROGMAN* m = Job_Manager();
  if (!m->mainQueue.event) return;
  m->waiting = 1;
  for (;;) {
    if (!Frame_Context()) {
      m->waiting = 0;
      PostQuitMessage(Job_LastResultKind());
      return;
    }
    if (AllDone(m)) {
      m->waiting = 0;
      return;
    }
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The message loop still has to see the quit.
        Job_RequestCancel();
        PostQuitMessage(static_cast<int>(msg.wParam));
        m->waiting = 0;
        return;
      }
      if ((msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) || msg.message == WM_CANCELMODE)
        Job_RequestCancel();
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (!AllDone(m)) WaitMessage();
  }
}
