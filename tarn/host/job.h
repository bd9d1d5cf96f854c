// The background job manager: long work of every subsystem runs as jobs, one
// after another, on one thread ("ProgMan"). The GUI thread submits records,
// shows their progress and finishes each job when the thread reports it.
// After a failure the remaining jobs wait in a held queue until the failed
// job's finish decides whether they continue or are cancelled.
//
// job_queue.cpp holds submission, status and held jobs; job_thread.cpp the
// thread; job_gui.cpp completion, progress and waiting on the GUI thread.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/queue.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVJOB;
struct tKVPROGMAN;

// Phase 0 runs on the job thread, phase 1 on the GUI thread (finishing).
typedef HRESULT (*KVJOBRUNPROC)(tKVJOB* job, int phase);
typedef void (*KVJOBNOTIFYPROC)(tKVPROGMAN* manager, tKVJOB* job, UINT event);
typedef int (*KVJOBTEXTPROC)(tKVJOB* job, LPWSTR buffer, int capacity);

// Codes of a job record.
#define KVJOB_CODE_RUN 1
#define KVJOB_CODE_SKIP 0
#define KVJOB_CODE_STOP (-1)

// Flags of a job record.
#define KVJOB_CANCELLED 0x1
#define KVJOB_BLOCKS_UI 0x2
#define KVJOB_CANCEL_ON_NEXT 0x4
#define KVJOB_NEW_BATCH 0x8
#define KVJOB_SYNC_FINISH 0x10
#define KVJOB_HAS_PATH 0x20

// Events of the notify callback.
#define KVJOB_EVENT_BLOCK_BEGIN 1
#define KVJOB_EVENT_BLOCK_END 2
#define KVJOB_EVENT_TICK 275

// Characters of the path that follows the header with KVJOB_HAS_PATH.
#define KVJOB_PATH_CHARS 260

// The header of every job record; the job type's own fields follow it.
struct tKVJOB {
  tKVQELM link;
  DWORD size;             // the whole record in bytes
  LONG code;              // KVJOB_CODE_*
  DWORD batch;            // batch number given at submission
  HRESULT result;         // of the run, then of the finish
  DWORD errorContextId;   // operation sentence of the error box
  DWORD flags;            // KVJOB_*
  KVJOBRUNPROC run;
  KVJOBNOTIFYPROC notify;  // or NULL
  KVJOBTEXTPROC text;
  UINT stringId;          // used by the default text (0: empty)
};

// With KVJOB_HAS_PATH the path sits right after the header.
inline LPWSTR Job_PathOf(tKVJOB* job) { return reinterpret_cast<LPWSTR>(job + 1); }

// Thread states.
#define KVJOB_THREAD_IDLE 1
#define KVJOB_THREAD_RUNNING 2
#define KVJOB_THREAD_ENDED 4

// The one job manager. The main queue's lock guards every field.
struct tKVPROGMAN {
  tKVQHEAD mainQueue;
  tKVQHEAD heldQueue;
  DWORD queued;        // submitted in the current run of the queue
  DWORD done;          // finished in the current run
  DWORD elapsed;       // milliseconds spent running in the current run
  LONG syncCount;      // KVJOB_SYNC_FINISH jobs not yet finished
  LONG blockingCount;  // KVJOB_BLOCKS_UI jobs not yet finished
  DWORD cancelRequest;
  DWORD failureState;
  DWORD held;
  DWORD failedPosition;
  DWORD startTick;
  LONG progress;       // 0..100, set by the running job
  tKVJOB* current;
  DWORD lastDone;
  DWORD lastElapsed;
  HRESULT lastResult;
  DWORD threadState;   // KVJOB_THREAD_*
  UINT_PTR timerId;
  DWORD batchCounter;
  DWORD waiting;       // 1 while Job_WaitAll pumps
  HANDLE thread;
  // Completions posted to the GUI thread and not yet finished there.
  LONG pendingFinish;
};

// Frame messages of the job manager.
#define WM_KVJOB_COMPLETE 1544
#define WM_KVJOB_CONTINUE_ON_GUI 1545
#define WM_KVJOB_COMPLETE_SYNC 1546
#define WM_KVJOB_QUEUE_EMPTY 1547
// The frame's progress timer.
#define KVJOB_TIMER_ID 1
#define KVJOB_TIMER_MS 250

tKVPROGMAN* Job_Manager();

// Zero-filled record of `size` bytes (at least the header) with code 1 and
// the default run and text; NULL when out of memory.
tKVJOB* Job_Alloc(DWORD size);
void Job_Free(tKVJOB* job);
HRESULT Job_DefaultRun(tKVJOB* job, int phase);
int Job_DefaultText(tKVJOB* job, LPWSTR buffer, int capacity);

HRESULT Job_Submit(tKVJOB* job);
// Puts a job back at the head of the main queue without counting it.
HRESULT Job_SubmitFirst(tKVJOB* job);

BOOL Job_StartThread(HINSTANCE instance);
HRESULT Job_StopThread(HINSTANCE instance);

void Job_SetProgress(tKVJOB* job, LONG value);
// 1 while busy; idle, `queued` and `done` carry the last run's done count
// and `elapsed` its time.
BOOL Job_GetStatus(tKVPROGMAN* manager, tKVJOB** current, LONG* progress, DWORD* startTick, DWORD* queued,
                   DWORD* done, DWORD* elapsed, HRESULT* lastResult);
BOOL Job_IsBusy();
// 0 success, 1 cancelled, 2 failed: also the program's exit code.
int Job_LastResultKind();
void Job_RequestCancel();
BOOL Job_ConfirmCancel();
BOOL Job_CancelCurrentOnFrame();
void Job_WaitAll();
void Job_ResolveHeld(BOOL continueHeld);
void Job_BlockingBegin();
BOOL Job_IsBlocking();
LRESULT Job_BeginUiBlock(tKVJOB* job);
void Job_EndUiBlock(tKVJOB* job);

// GUI-thread handlers of the frame's job messages.
LRESULT Job_OnComplete(tKVJOB* job);
LRESULT Job_OnContinueOnGui(tKVJOB* job);
LRESULT Job_OnCompleteSync(tKVJOB* job);
void Job_OnProgressTimer();
