// Job records, submission, status and held jobs.
#include <cstring>
#include <new>

#include "platform/threads/timeapi.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "host/job.h"
#include "shell/strings.h"
#include "tarnk/core/text/format.h"

namespace {
tKVPROGMAN g_manager;

// Valid only while link is the first member of tKVJOB, since the queues store the address of that
// member.
tKVJOB* JobQueue_JobOf(tKVQELM* e) { return reinterpret_cast<tKVJOB*>(e); }

void ShowOverlay() {
  if (tKVFRAME* frame = Frame_Context()) Frame_ShowBusyOverlay(frame, TRUE);
}
void HideOverlay() {
  if (tKVFRAME* frame = Frame_Context()) Frame_HideBusyOverlay(frame);
}

}  // namespace

tKVPROGMAN* Job_Manager() { return &g_manager; }

HRESULT Job_DefaultRun(tKVJOB* job, int) { return job->result; }

int Job_DefaultText(tKVJOB* job, LPWSTR buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  if (!job->stringId) return 0;
  LPCWSTR name = u"";
  // Only the part after the last slash or backslash is shown, so "mix/take/a.wav" gives "a.wav".
  if (job->flags & KVJOB_HAS_PATH) {
    LPCWSTR path = Job_PathOf(job);
    name = path;
    for (LPCWSTR p = path; *p && p < path + KVJOB_PATH_CHARS; ++p)
      if (*p == u'\\' || *p == u'/') name = p + 1;
  }
  int n = KvPrintF(buffer, capacity, App_String(job->stringId), name);
  return n < 0 ? 0 : n;
}

// Callers may pass the size of a larger record that begins with tKVJOB; the zeroed memory leaves
// result at S_OK and no flags set.
tKVJOB* Job_Alloc(DWORD size) {
  if (size < sizeof(tKVJOB)) size = sizeof(tKVJOB);
  void* mem = ::operator new(size, std::nothrow);
  if (!mem) return nullptr;
  std::memset(mem, 0, size);
  auto* job = static_cast<tKVJOB*>(mem);
  job->size = size;
  job->code = KVJOB_CODE_RUN;
  job->run = Job_DefaultRun;
  job->text = Job_DefaultText;
  return job;
}

void Job_Free(tKVJOB* job) {
  if (!job) return;
  tKVPROGMAN* m = &g_manager;
  // The lock exists only while the queue does, so after the thread has been stopped current is
  // cleared without it.
  if (m->mainQueue.event) {
    PlatCriticalSectionLock lock(&m->mainQueue.lock);
    if (m->current == job) m->current = nullptr;
  } else if (m->current == job) {
    m->current = nullptr;
  }
  ::operator delete(job);
}

LRESULT Job_BeginUiBlock(tKVJOB* job) {
  tKVPROGMAN* m = &g_manager;
  // Blocks nest: only the first shows the overlay, and only the last Job_EndUiBlock hides it.
  if (++m->blockingCount == 1) ShowOverlay();
  if (job && job->notify) job->notify(m, job, KVJOB_EVENT_BLOCK_BEGIN);
  return 0;
}

void Job_EndUiBlock(tKVJOB* job) {
  tKVPROGMAN* m = &g_manager;
  if (m->blockingCount <= 0) {
    m->blockingCount = 0;
    return;
  }
  --m->blockingCount;
  if (job && job->notify) job->notify(m, job, KVJOB_EVENT_BLOCK_END);
  if (m->blockingCount == 0) HideOverlay();
}

void Job_BlockingBegin() {
  PlatCriticalSectionLock lock(&g_manager.mainQueue.lock);
  ++g_manager.syncCount;
}

BOOL Job_IsBlocking() {
  PlatCriticalSectionLock lock(&g_manager.mainQueue.lock);
  return g_manager.syncCount > 0;
}

HRESULT Job_Submit(tKVJOB* job) {
  tKVPROGMAN* m = &g_manager;
  {
    PlatCriticalSectionLock lock(&m->mainQueue.lock);
    if (job->flags & KVJOB_SYNC_FINISH) ++m->syncCount;
    if (job->flags & KVJOB_BLOCKS_UI) Job_BeginUiBlock(job);
    // A new batch gives up the jobs held by an earlier failure; this clears failureState, so the
    // job itself goes to the main queue below.
    if (job->flags & KVJOB_NEW_BATCH) {
      ++m->batchCounter;
      if (m->failureState) Job_ResolveHeld(FALSE);
    }
    job->batch = m->batchCounter;
    if (m->current && (m->current->flags & KVJOB_CANCEL_ON_NEXT)) m->current->flags |= KVJOB_CANCELLED;
    if (m->failureState) {
      KvQueueInsert(&m->heldQueue, &job->link);
      ++m->held;
    } else {
      KvQueueInsert(&m->mainQueue, &job->link);
      ++m->queued;
    }
  }
  // Without a frame timerId stays 0, so the next submission tries again; Job_OnProgressTimer also
  // zeroes it once idle.
  if (!m->timerId) {
    if (HWND frame = App_State().frameWindow) m->timerId = SetTimer(frame, KVJOB_TIMER_ID, KVJOB_TIMER_MS, nullptr);
  }
  return S_OK;
}

// For a job going back for another run: queued is not raised, because its first submission already
// counted it.
HRESULT Job_SubmitFirst(tKVJOB* job) {
  KvQueueInsertHead(&g_manager.mainQueue, &job->link);
  return S_OK;
}

void Job_SetProgress(tKVJOB*, LONG value) {
  PlatCriticalSectionLock lock(&g_manager.mainQueue.lock);
  g_manager.progress = value;
}

BOOL Job_GetStatus(tKVPROGMAN* m, tKVJOB** current, LONG* progress, DWORD* startTick, DWORD* queued, DWORD* done,
                   DWORD* elapsed, HRESULT* lastResult) {
  PlatCriticalSectionLock lock(&m->mainQueue.lock);
  BOOL busy = m->current != nullptr || m->queued > m->done || m->failureState;
  if (current) *current = m->current;
  if (progress) *progress = m->progress;
  if (startTick) *startTick = m->startTick;
  if (busy) {
    if (queued) *queued = m->queued;
    if (done) *done = m->done;
    if (elapsed) *elapsed = m->elapsed;
  } else {
    // The job thread zeroes the live counters when its queue runs empty, so an idle caller gets
    // the last totals: after three jobs, 3 of 3.
    if (queued) *queued = m->lastDone;
    if (done) *done = m->lastDone;
    if (elapsed) *elapsed = m->lastElapsed;
  }
  if (lastResult) *lastResult = m->lastResult;
  return busy;
}

BOOL Job_IsBusy() {
  tKVPROGMAN* m = &g_manager;
  if (!m->mainQueue.event) return FALSE;
  PlatCriticalSectionLock lock(&m->mainQueue.lock);
  return m->current != nullptr || m->mainQueue.next != reinterpret_cast<tKVQELM*>(&m->mainQueue) ||
         m->failureState;
}

int Job_LastResultKind() {
  HRESULT r = g_manager.lastResult;
  if (SUCCEEDED(r)) return 0;
  return r == KVERR_CANCELLED ? 1 : 2;
}

void Job_RequestCancel() {
  tKVPROGMAN* m = &g_manager;
  if (!m->mainQueue.event) return;
  PlatCriticalSectionLock lock(&m->mainQueue.lock);
  // This also covers a job that ignores its flag: RunOnThread turns its success into
  // KVERR_CANCELLED.
  m->cancelRequest = 1;
  if (m->current) m->current->flags |= KVJOB_CANCELLED;
}

void Job_ResolveHeld(BOOL continueHeld) {
  tKVPROGMAN* m = &g_manager;
  PlatCriticalSectionLock lock(&m->mainQueue.lock);
  if (continueHeld) {
    // failedPosition was done + 1 at the failure: with 2 done, the failed job is number 3, and two
    // held jobs then bring queued to 5.
    m->queued = m->done = m->failedPosition;
    while (tKVQELM* e = KvQueueRemove(&m->heldQueue, 0)) {
      KvQueueInsert(&m->mainQueue, e);
      ++m->queued;
    }
  } else {
    while (tKVQELM* e = KvQueueRemove(&m->heldQueue, 0)) {
      tKVJOB* job = JobQueue_JobOf(e);
      // A held job still gets its finishing phase, with the result preset to cancelled, and gives
      // back the UI block and sync count taken in Job_Submit. The lock is held throughout, so that
      // phase must not wait for the job thread.
      job->result = KVERR_CANCELLED;
      if (job->run) job->run(job, 1);
      if (job->flags & KVJOB_BLOCKS_UI) Job_EndUiBlock(job);
      if ((job->flags & KVJOB_SYNC_FINISH) && m->syncCount > 0) --m->syncCount;
      Job_Free(job);
    }
  }
  // Left set, cancelRequest would make RunOnThread refuse the next job before it starts.
  m->cancelRequest = 0;
  m->failureState = 0;
  m->held = 0;
  m->failedPosition = 0;
}
