// The job thread "ProgMan": runs queued jobs one after another and reports
// each to the frame.
#include "platform/com/com.h"
#include "platform/threads/handle.h"
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "platform/threads/wait.h"
#include "shell/appstate.h"
#include "host/job.h"

namespace {

tKVJOB* JobThread_JobOf(tKVQELM* e) { return reinterpret_cast<tKVJOB*>(e); }

HWND FrameWindow() { return App_State().frameWindow; }

// The next job, made current as it leaves the queue so that nobody sees
// it neither queued nor current; waits idle when the queue is empty.
tKVJOB* TakeNext(tKVPROGMAN* m) {
  {
    PlatCriticalSectionLock lock(&m->mainQueue.lock);
    if (tKVQELM* e = KvQueueRemove(&m->mainQueue, 0)) {
      m->current = JobThread_JobOf(e);
      return m->current;
    }
    m->progress = 0;
    m->current = nullptr;
    m->queued = m->done = m->elapsed = 0;
    m->threadState = KVJOB_THREAD_IDLE;
    if (HWND frame = FrameWindow()) PostMessageW(frame, WM_KVJOB_QUEUE_EMPTY, 0, 0);
  }
  KvQueueWait(&m->mainQueue, INFINITE);
  PlatCriticalSectionLock lock(&m->mainQueue.lock);
  m->threadState = KVJOB_THREAD_RUNNING;
  return nullptr;
}

HRESULT RunOnThread(tKVPROGMAN* m, tKVJOB* job) {
  {
    PlatCriticalSectionLock lock(&m->mainQueue.lock);
    m->current = job;
    if (m->cancelRequest) return KVERR_CANCELLED;
    m->startTick = GetTickCount();
  }
  HRESULT result = job->run ? job->run(job, 0) : job->result;
  PlatCriticalSectionLock lock(&m->mainQueue.lock);
  m->elapsed += GetTickCount() - m->startTick;
  if (m->cancelRequest) {
    m->cancelRequest = 0;
    if (SUCCEEDED(result)) result = KVERR_CANCELLED;
  }
  return result;
}

// Reports a run to the frame. Never holds the lock across SendMessage, so
// the GUI thread's handlers may submit or resolve jobs.
void Report(tKVPROGMAN* m, tKVJOB* job, HRESULT result) {
  job->result = result;
  EnterCriticalSection(&m->mainQueue.lock);
  if (FAILED(result)) {
    m->failureState = 1;
    // A stop request stays queued: the stop cancels the running job, and
    // held with the rest it would leave this thread waiting for ever.
    tKVQELM* stop = nullptr;
    while (tKVQELM* e = KvQueueRemove(&m->mainQueue, 0)) {
      if (JobThread_JobOf(e)->code == KVJOB_CODE_STOP) {
        stop = e;
        continue;
      }
      KvQueueInsert(&m->heldQueue, e);
      ++m->held;
    }
    if (stop) KvQueueInsertHead(&m->mainQueue, stop);
    m->failedPosition = m->done + 1;
  }
  HWND frame = FrameWindow();
  if (result == KVJOB_S_CONTINUE_ON_GUI || (job->flags & KVJOB_SYNC_FINISH)) {
    UINT msg = result == KVJOB_S_CONTINUE_ON_GUI ? WM_KVJOB_CONTINUE_ON_GUI : WM_KVJOB_COMPLETE_SYNC;
    LeaveCriticalSection(&m->mainQueue.lock);
    if (frame) SendMessageW(frame, msg, 0, reinterpret_cast<LPARAM>(job));
    EnterCriticalSection(&m->mainQueue.lock);
    if (m->current == job) m->current = nullptr;
  } else {
    m->current = nullptr;
    m->lastResult = result;
    ++m->done;
    m->progress = 0;
    if (frame && PostMessageW(frame, WM_KVJOB_COMPLETE, 0, reinterpret_cast<LPARAM>(job))) ++m->pendingFinish;
    else Job_Free(job);  // no frame to finish it
  }
  m->lastDone = m->done;
  m->lastElapsed = m->elapsed;
  LeaveCriticalSection(&m->mainQueue.lock);
}

void ThreadBody(void*) {
  tKVPROGMAN* m = Job_Manager();
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  for (;;) {
    tKVJOB* job = TakeNext(m);
    if (!job) continue;
    if (job->code == KVJOB_CODE_STOP) break;
    if (job->code == KVJOB_CODE_SKIP) {
      {
        PlatCriticalSectionLock lock(&m->mainQueue.lock);
        m->current = nullptr;
      }
      Job_Free(job);  // dropped unrun and unreported: the queue owned it
      continue;
    }
    Report(m, job, RunOnThread(m, job));
  }
  CoUninitialize();
  PlatCriticalSectionLock lock(&m->mainQueue.lock);
  m->threadState = KVJOB_THREAD_ENDED;
}

DWORD WINAPI ThreadStart(LPVOID) {
  App_RunGuarded(ThreadBody, nullptr, "ProgMan");
  return 0;
}

}  // namespace

BOOL Job_StartThread(HINSTANCE) {
  tKVPROGMAN* m = Job_Manager();
  *m = tKVPROGMAN{};
  if (!KvQueueInitialize(&m->mainQueue)) return FALSE;
  if (!KvQueueInitialize(&m->heldQueue)) {
    KvQueueDelete(&m->mainQueue);
    return FALSE;
  }
  m->threadState = KVJOB_THREAD_RUNNING;
  m->thread = CreateThread(nullptr, 0, ThreadStart, nullptr, 0, nullptr);
  if (!m->thread) {
    KvQueueDelete(&m->heldQueue);
    KvQueueDelete(&m->mainQueue);
    return FALSE;
  }
  Plat_SetThreadName(m->thread, u"ProgMan");
  return TRUE;
}

HRESULT Job_StopThread(HINSTANCE) {
  tKVPROGMAN* m = Job_Manager();
  if (!m->mainQueue.event) return S_OK;
  {
    PlatCriticalSectionLock lock(&m->mainQueue.lock);
    m->cancelRequest = 1;
  }
  if (m->thread) {
    tKVJOB stop{};
    stop.code = KVJOB_CODE_STOP;
    KvQueueInsertHead(&m->mainQueue, &stop.link);
    WaitForSingleObject(m->thread, INFINITE);
    CloseHandle(m->thread);
    m->thread = nullptr;
  }
  while (tKVQELM* e = KvQueueRemove(&m->heldQueue, 0)) Job_Free(JobThread_JobOf(e));
  while (tKVQELM* e = KvQueueRemove(&m->mainQueue, 0)) Job_Free(JobThread_JobOf(e));
  if (m->timerId && App_State().frameWindow) KillTimer(App_State().frameWindow, KVJOB_TIMER_ID);
  KvQueueDelete(&m->heldQueue);
  KvQueueDelete(&m->mainQueue);
  m->timerId = 0;
  m->current = nullptr;
  return S_OK;
}
