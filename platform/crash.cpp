#include "platform/crash.h"

#include "platform/shell/createprocess.h"

#include <cxxabi.h>
#include <fenv.h>
#include <setjmp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "platform/lasterror.h"
#include "platform/threads/handle.h"

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
// Room for a filter that formats a report (and for the handler itself).
constexpr size_t kAltStackSize = 256 * 1024;
// A fault this close below the stack pointer is taken as a stack overflow.
constexpr uintptr_t kStackOverflowReach = 64 * 1024;

struct Guard {
  Guard* outer;
  PLAT_GUARD_FILTER filter;
  void* filterContext;
  sigjmp_buf jump;
  EXCEPTION_RECORD record;
};

thread_local Guard* t_guard = nullptr;
// Set while this thread dispatches an exception (filters may call
// ExitProcess from there).
thread_local bool t_dispatching = false;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_unhandledFilter{nullptr};
std::atomic<bool> g_exiting{false};
std::atomic<int> g_exitCode{0};
struct sigaction g_previous[sizeof(kFaultSignals) / sizeof(kFaultSignals[0])];
std::once_flag g_installed;

// The calling thread's alternate signal stack, when the layer made it.
struct AltStack {
  void* memory = nullptr;
  size_t size = 0;
  bool checked = false;
  ~AltStack() {
    if (!memory) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, size);
  }
};
thread_local AltStack t_altStack;

int SignalIndex(int sig) {
  for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i)
    if (kFaultSignals[i] == sig) return static_cast<int>(i);
  return -1;
}

// Hands the signal to whatever handled it before the layer (the default
// action, or a sanitizer's report) and lets the fault happen again.
void PassOn(int sig, const siginfo_t* info) {
  const int i = SignalIndex(sig);
  sigaction(sig, &g_previous[i], nullptr);
  // A fault re-executes and meets the previous action; a signal sent by
  // another process must be raised again.
  if (info->si_code <= 0) raise(sig);
}

void SetAccess(EXCEPTION_RECORD* r, ULONG_PTR kind, const void* address) {
  r->NumberParameters = 2;
  r->ExceptionInformation[0] = kind;
  r->ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(address);
}

void RecordFromSignal(int sig, const siginfo_t* info, const ucontext_t* uc, EXCEPTION_RECORD* r) {
  memset(r, 0, sizeof(*r));
  r->ExceptionAddress = info->si_addr;
#if defined(__x86_64__)
  const greg_t* regs = uc ? uc->uc_mcontext.gregs : nullptr;
  if (regs) r->ExceptionAddress = reinterpret_cast<void*>(regs[REG_RIP]);
#endif
  switch (sig) {
    case SIGSEGV: {
      r->ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
      ULONG_PTR kind = 0;
      const void* address = info->si_addr;
#if defined(__x86_64__)
      if (regs) {
        // Page-fault error code: bit 1 a write, bit 4 an instruction fetch.
        const greg_t err = regs[REG_ERR];
        kind = (err & 0x10) ? 8 : (err & 0x2) ? 1 : 0;
        const uintptr_t sp = static_cast<uintptr_t>(regs[REG_RSP]);
        const uintptr_t a = reinterpret_cast<uintptr_t>(address);
        if (info->si_code != SI_KERNEL && a < sp + 4096 && a + kStackOverflowReach > sp)
          r->ExceptionCode = EXCEPTION_STACK_OVERFLOW;
      }
#endif
      // A general protection fault (non-canonical address) names no address.
      if (info->si_code == SI_KERNEL) address = reinterpret_cast<const void*>(~uintptr_t{0});
      SetAccess(r, kind, address);
      break;
    }
    case SIGBUS:
      if (info->si_code == BUS_ADRALN) {
        r->ExceptionCode = EXCEPTION_DATATYPE_MISALIGNMENT;
      } else {
        r->ExceptionCode = EXCEPTION_IN_PAGE_ERROR;
        SetAccess(r, 0, info->si_addr);
      }
      break;
    case SIGFPE:
      switch (info->si_code) {
        case FPE_INTDIV: r->ExceptionCode = EXCEPTION_INT_DIVIDE_BY_ZERO; break;
        case FPE_INTOVF: r->ExceptionCode = EXCEPTION_INT_OVERFLOW; break;
        case FPE_FLTDIV: r->ExceptionCode = EXCEPTION_FLT_DIVIDE_BY_ZERO; break;
        case FPE_FLTOVF: r->ExceptionCode = EXCEPTION_FLT_OVERFLOW; break;
        case FPE_FLTUND: r->ExceptionCode = EXCEPTION_FLT_UNDERFLOW; break;
        case FPE_FLTRES: r->ExceptionCode = EXCEPTION_FLT_INEXACT_RESULT; break;
        case FPE_FLTSUB: r->ExceptionCode = EXCEPTION_ARRAY_BOUNDS_EXCEEDED; break;
        default: r->ExceptionCode = EXCEPTION_FLT_INVALID_OPERATION; break;
      }
      break;
    case SIGILL:
      r->ExceptionCode = (info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG) ? EXCEPTION_PRIV_INSTRUCTION
                                                                                      : EXCEPTION_ILLEGAL_INSTRUCTION;
      break;
  }
}

enum class Outcome { Continue, Unhandled };

// Offers the exception to the thread's guards, innermost first, then to the
// unhandled-exception filter. A guard that handles it does not return here.
// From a signal handler, `mask` is the interrupted code's signal mask, put
// back before jumping out of the handler (the handler runs with more
// signals blocked: at least its own, all of them under some sanitizers).
Outcome Dispatch(EXCEPTION_RECORD* record, CONTEXT* context, const sigset_t* mask) {
  // While the process is ending, faults on other threads (tearing down
  // under it) must not change how it ends.
  if (g_exiting.load()) _exit(g_exitCode.load());
  EXCEPTION_POINTERS pointers{record, context};
  Guard* const innermost = t_guard;
  const bool wasDispatching = t_dispatching;
  t_dispatching = true;
  for (Guard* g = innermost; g; g = g->outer) {
    // A fault inside the filter itself goes to the guards outside it.
    t_guard = g->outer;
    const LONG decision = g->filter ? g->filter(&pointers, g->filterContext) : EXCEPTION_EXECUTE_HANDLER;
    if (decision == EXCEPTION_CONTINUE_SEARCH) continue;
    t_dispatching = wasDispatching;
    if (decision == EXCEPTION_CONTINUE_EXECUTION) {
      t_guard = innermost;
      return Outcome::Continue;
    }
    g->record = *record;
    g->record.ExceptionRecord = nullptr;
    if (mask) pthread_sigmask(SIG_SETMASK, mask, nullptr);
    siglongjmp(g->jump, 1);
  }
  t_guard = nullptr;
  LONG decision = EXCEPTION_CONTINUE_SEARCH;
  if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_unhandledFilter.load()) decision = filter(&pointers);
  t_guard = innermost;
  t_dispatching = wasDispatching;
  if (decision == EXCEPTION_EXECUTE_HANDLER) _exit(static_cast<int>(record->ExceptionCode));
  return decision == EXCEPTION_CONTINUE_EXECUTION ? Outcome::Continue : Outcome::Unhandled;
}

void OnFault(int sig, siginfo_t* info, void* uc) {
  const int savedErrno = errno;
  if (info->si_code <= 0) {
    // Sent by kill or raise: not a fault of this thread.
    PassOn(sig, info);
    errno = savedErrno;
    return;
  }
  EXCEPTION_RECORD record;
  RecordFromSignal(sig, info, static_cast<const ucontext_t*>(uc), &record);
  const sigset_t* mask = &static_cast<const ucontext_t*>(uc)->uc_sigmask;
  if (Dispatch(&record, static_cast<CONTEXT*>(uc), mask) == Outcome::Unhandled) PassOn(sig, info);
  errno = savedErrno;
}

void InstallHandlers() {
  std::call_once(g_installed, [] {
    for (size_t i = 0; i < sizeof(kFaultSignals) / sizeof(kFaultSignals[0]); ++i) {
      struct sigaction sa {};
      sa.sa_sigaction = OnFault;
      sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&sa.sa_mask);
      sigaction(kFaultSignals[i], &sa, &g_previous[i]);
    }
  });
}

void SaveFloatState(fenv_t* env, unsigned* mxcsr) {
  fegetenv(env);
#if defined(__x86_64__)
  *mxcsr = __builtin_ia32_stmxcsr();
#else
  *mxcsr = 0;
#endif
}

void RestoreFloatState(const fenv_t* env, unsigned mxcsr) {
  fesetenv(env);
#if defined(__x86_64__)
  // Flush-to-zero and denormals-are-zero too, which fesetenv leaves alone.
  __builtin_ia32_ldmxcsr(mxcsr);
#else
  (void)mxcsr;
#endif
}

}  // namespace

void Plat_CrashThreadInit() {
  InstallHandlers();
  if (t_altStack.checked) return;
  t_altStack.checked = true;
  stack_t current{};
  // Keep a stack someone already gave the thread (a sanitizer does): it
  // frees its own at thread exit.
  if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t size = kAltStackSize + page;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (memory == MAP_FAILED) return;
  // A guard page below, so a handler that overruns faults instead of
  // writing over other memory.
  mprotect(memory, page, PROT_NONE);
  stack_t ss{};
  ss.ss_sp = static_cast<char*>(memory) + page;
  ss.ss_size = kAltStackSize;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(memory, size);
    return;
  }
  t_altStack.memory = memory;
  t_altStack.size = size;
}

// The forced unwind of an ending thread has no exception object: binding
// the catch clause's reference is not a null dereference.
__attribute__((no_sanitize("null"))) bool Plat_GuardedCallFilter(void (*fn)(void*), void* context,
                                                                 PLAT_GUARD_FILTER filter, void* filterContext,
                                                                 EXCEPTION_RECORD* record) {
  Plat_CrashThreadInit();
  Guard guard;
  guard.outer = t_guard;
  guard.filter = filter;
  guard.filterContext = filterContext;
  fenv_t fenv;
  unsigned mxcsr;
  SaveFloatState(&fenv, &mxcsr);
  // The signal mask is not saved here (a system call per guarded call);
  // the handler puts the interrupted code's mask back before jumping.
  if (sigsetjmp(guard.jump, 0) == 0) {
    t_guard = &guard;
    try {
      fn(context);
    } catch (abi::__forced_unwind&) {
      // The thread is ending (ExitThread unwinds it): no fault to report.
      t_guard = guard.outer;
      throw;
    } catch (...) {
      t_guard = guard.outer;
      // A C++ exception leaving the call is offered to this guard's filter
      // only; passed on, it keeps propagating to outer code.
      EXCEPTION_RECORD cpp{};
      cpp.ExceptionCode = EXCEPTION_CPP_EXCEPTION;
      cpp.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
      EXCEPTION_POINTERS pointers{&cpp, nullptr};
      if (filter && filter(&pointers, filterContext) != EXCEPTION_EXECUTE_HANDLER) throw;
      if (record) *record = cpp;
      return false;
    }
    t_guard = guard.outer;
    return true;
  }
  // Back from a handled fault: Dispatch already unlinked the guard.
  RestoreFloatState(&fenv, mxcsr);
  if (record) *record = guard.record;
  return false;
}

bool Plat_GuardedCall(void (*fn)(void*), void* context, EXCEPTION_RECORD* record) {
  return Plat_GuardedCallFilter(fn, context, nullptr, nullptr, record);
}

extern "C" LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  Plat_CrashThreadInit();
  return g_unhandledFilter.exchange(filter);
}

extern "C" void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const ULONG_PTR* arguments) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = code;
  record.ExceptionFlags = flags & EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = __builtin_return_address(0);
  if (arguments) {
    record.NumberParameters =
        numberOfArguments > EXCEPTION_MAXIMUM_PARAMETERS ? EXCEPTION_MAXIMUM_PARAMETERS : numberOfArguments;
    for (DWORD i = 0; i < record.NumberParameters; ++i) record.ExceptionInformation[i] = arguments[i];
  }
  const Outcome outcome = Dispatch(&record, nullptr, nullptr);
  if (outcome == Outcome::Continue && !(record.ExceptionFlags & EXCEPTION_NONCONTINUABLE)) return;
  if (outcome == Outcome::Continue) {
    // Continuing a non-continuable exception is an exception of its own.
    EXCEPTION_RECORD wrong{};
    wrong.ExceptionCode = EXCEPTION_NONCONTINUABLE_EXCEPTION;
    wrong.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    wrong.ExceptionRecord = &record;
    wrong.ExceptionAddress = record.ExceptionAddress;
    if (Dispatch(&wrong, nullptr, nullptr) == Outcome::Continue) {
      // Nothing may continue from here.
    }
  }
  // Unhandled software exception: end the process with a core, as the
  // default action of a fault would.
  abort();
}

extern "C" void ExitProcess(UINT code) {
  if (t_dispatching || g_exiting.load()) _exit(static_cast<int>(code));
  g_exitCode.store(static_cast<int>(code));
  // A second caller (another thread, or a destructor run by exit) ends the
  // process at once.
  if (g_exiting.exchange(true)) _exit(static_cast<int>(code));
  exit(static_cast<int>(code));
}

extern "C" BOOL TerminateProcess(HANDLE process, UINT code) {
  if (process != GetCurrentProcess()) return Plat_TerminateChildProcess(process, code);
  _exit(static_cast<int>(code));
}
