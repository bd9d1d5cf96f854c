#include "platform/threads/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>

#include "platform/crash.h"
#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/threads/sync_internal.h"
#include "platform/threads/thread_internal.h"
#include "platform/unicode.h"

namespace {

const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));

// State other than `tid` and the start routine is guarded by the dispatcher
// lock.
class ThreadObject : public PlatWaitable {
 public:
  ThreadObject() : PlatWaitable(PlatObjectKind::Thread) {}
  PlatWaitCheck Check(DWORD, uint64_t) override { return done ? PlatWaitCheck::Ready : PlatWaitCheck::NotReady; }

  LPTHREAD_START_ROUTINE routine = nullptr;
  LPVOID parameter = nullptr;
  pthread_t pthread{};
  DWORD tid = 0;
  bool started = false;  // tid and pthread are known
  bool done = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspendCount = 0;
  int priority = THREAD_PRIORITY_NORMAL;
  std::condition_variable gate;  // start-up hand-shake and resuming
};

using ThreadRef = std::shared_ptr<ThreadObject>;

DWORD SystemThreadId() { return static_cast<DWORD>(syscall(SYS_gettid)); }

// The calling thread's own record; ending the thread signals its object.
struct ThreadSelf {
  ThreadRef object;
  bool attachedModules = false;  // started by CreateThread: detach on exit
  DWORD pendingExitCode = 0;
  ~ThreadSelf() {
    // Mutexes the thread still owns are abandoned before the thread counts
    // as ended, so a waiter on both sees them free.
    Plat_AbandonOwnedMutexes();
    if (!object) return;
    std::lock_guard<std::mutex> lock(Plat_DispatchLock());
    object->done = true;
    object->exitCode = pendingExitCode;
    Plat_WakeWaiters(object.get());
  }
};

ThreadSelf& Self() {
  thread_local ThreadSelf self;
  return self;
}

ThreadRef CurrentThread() {
  ThreadSelf& self = Self();
  if (!self.object) {
    auto t = std::make_shared<ThreadObject>();
    t->pthread = pthread_self();
    t->tid = GetCurrentThreadId();
    t->started = true;
    self.object = t;
  }
  return self.object;
}

ThreadRef ThreadFromHandle(HANDLE h) {
  if (h == kCurrentThread) return CurrentThread();
  return Plat_HandleGetAs<ThreadObject>(h, PlatObjectKind::Thread);
}

void FinishModules() {
  ThreadSelf& self = Self();
  if (self.attachedModules) {
    self.attachedModules = false;
    Plat_ModulesThreadDetach();
  }
}

void* Trampoline(void* arg) {
  ThreadRef* holder = static_cast<ThreadRef*>(arg);
  ThreadRef t = std::move(*holder);
  delete holder;
  ThreadSelf& self = Self();
  self.object = t;
  {
    std::unique_lock<std::mutex> lock(Plat_DispatchLock());
    t->pthread = pthread_self();
    t->tid = GetCurrentThreadId();
    t->started = true;
    t->gate.notify_all();
    t->gate.wait(lock, [&] { return t->suspendCount == 0; });
  }
  // An alternate signal stack lets a stack overflow reach the fault filter.
  Plat_CrashThreadInit();
  self.attachedModules = true;
  Plat_ModulesThreadAttach();
  DWORD code = t->routine(t->parameter);
  FinishModules();
  self.pendingExitCode = code;
  return nullptr;
}

// Nice values for the priority levels; raising priority usually needs
// privileges, in which case the thread keeps running as it was.
int NiceFor(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE: return 19;
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    case THREAD_PRIORITY_TIME_CRITICAL: return -20;
    default: return 0;
  }
}

// The system's first-in-first-out real-time class for the two audio
// levels, as far as the real-time limit allows (privileged processes are
// not bound by it); otherwise the thread keeps the normal class.
int FifoPriorityFor(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_TIME_CRITICAL: return 70;
    case THREAD_PRIORITY_HIGHEST: return 60;
    default: return 0;
  }
}

bool ApplyScheduling(pid_t tid, int priority) {
  int fifo = FifoPriorityFor(priority);
  if (fifo > 0) {
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0 &&
        static_cast<rlim_t>(fifo) > limit.rlim_cur)
      fifo = static_cast<int>(limit.rlim_cur);
    sched_param param{};
    param.sched_priority = fifo;
    // Children started from a real-time thread begin in the normal class.
    if (sched_setscheduler(tid, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return true;
  }
  sched_param normal{};
  if (sched_getscheduler(tid) != SCHED_OTHER) sched_setscheduler(tid, SCHED_OTHER, &normal);
  return false;
}

bool ValidPriority(int p) {
  return p == THREAD_PRIORITY_IDLE || p == THREAD_PRIORITY_LOWEST || p == THREAD_PRIORITY_BELOW_NORMAL ||
         p == THREAD_PRIORITY_NORMAL || p == THREAD_PRIORITY_ABOVE_NORMAL || p == THREAD_PRIORITY_HIGHEST ||
         p == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace

PlatWaitableRef Plat_CurrentThreadObject() { return CurrentThread(); }

extern "C" HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                               LPVOID parameter, DWORD flags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto t = std::make_shared<ThreadObject>();
  t->routine = start;
  t->parameter = parameter;
  t->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (stackSize) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t size = std::max<size_t>(stackSize, PTHREAD_STACK_MIN);
    size = (size + page - 1) / page * page;
    pthread_attr_setstacksize(&attr, size);
  }
  auto* holder = new ThreadRef(t);
  pthread_t pt;
  int err = pthread_create(&pt, &attr, Trampoline, holder);
  pthread_attr_destroy(&attr);
  if (err) {
    delete holder;
    SetLastError(err == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : Plat_Win32ErrorFromErrno(err));
    return nullptr;
  }
  DWORD tid;
  {
    // The id is known once the thread runs; a suspended thread stops right
    // after reporting it.
    std::unique_lock<std::mutex> lock(Plat_DispatchLock());
    t->gate.wait(lock, [&] { return t->started; });
    tid = t->tid;
  }
  if (threadId) *threadId = tid;
  return Plat_HandleCreate(t);
}

extern "C" void ExitThread(DWORD code) {
  FinishModules();
  Self().pendingExitCode = code;
  CurrentThread();  // so that the exit code is recorded for a thread the layer did not start
  pthread_exit(nullptr);
}

extern "C" DWORD ResumeThread(HANDLE h) {
  ThreadRef t = ThreadFromHandle(h);
  if (!t) return static_cast<DWORD>(-1);
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  DWORD previous = t->suspendCount;
  if (t->suspendCount > 0 && --t->suspendCount == 0) t->gate.notify_all();
  return previous;
}

extern "C" DWORD GetCurrentThreadId() {
  thread_local DWORD id = SystemThreadId();
  return id;
}

extern "C" HANDLE GetCurrentThread() { return kCurrentThread; }

extern "C" DWORD GetThreadId(HANDLE h) {
  ThreadRef t = ThreadFromHandle(h);
  if (!t) return 0;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  return t->tid;
}

extern "C" BOOL GetExitCodeThread(HANDLE h, LPDWORD code) {
  ThreadRef t = ThreadFromHandle(h);
  if (!t) return FALSE;
  if (!code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  *code = t->done ? t->exitCode : STILL_ACTIVE;
  return TRUE;
}

extern "C" BOOL SetThreadPriority(HANDLE h, int priority) {
  if (!ValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ThreadRef t = ThreadFromHandle(h);
  if (!t) return FALSE;
  // Under the dispatcher lock the thread cannot finish, so its id is not
  // yet free for reuse.
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  t->priority = priority;
  if (!t->done) {
    int saved = errno;
    if (!ApplyScheduling(static_cast<pid_t>(t->tid), priority))
      setpriority(PRIO_PROCESS, static_cast<id_t>(t->tid), NiceFor(priority));
    errno = saved;
  }
  return TRUE;
}

extern "C" int GetThreadPriority(HANDLE h) {
  ThreadRef t = ThreadFromHandle(h);
  if (!t) return THREAD_PRIORITY_ERROR_RETURN;
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  return t->priority;
}

BOOL Plat_SetThreadName(HANDLE h, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ThreadRef t = ThreadFromHandle(h);
  if (!t) return FALSE;
  std::string utf8 = Plat_ToUtf8(name);
  // Cut at 15 bytes without splitting a character.
  if (utf8.size() > 15) {
    size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  std::lock_guard<std::mutex> lock(Plat_DispatchLock());
  if (t->done) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  pthread_setname_np(t->pthread, utf8.c_str());
  return TRUE;
}

extern "C" BOOL SwitchToThread() {
  sched_yield();
  return TRUE;
}
