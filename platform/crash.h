// Structured exceptions on Linux: hardware faults (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL) and RaiseException become exception records that guarded calls
// catch and the process-wide unhandled-exception filter sees.
//
// A guarded call (Plat_GuardedCall) runs a function on the calling thread;
// when a fault occurs inside it on that thread, the guard's filter decides:
// handle (the call is abandoned with siglongjmp and the guard returns false
// with the record), pass it on to the next outer guard, or continue at the
// faulting instruction. An abandoned call runs no destructors of its own
// frames, so guard only code whose half-done state the caller can drop
// (plug-in calls, thread bodies that end the process anyway).
//
// A fault outside every guard (or passed on by all of them) goes to the
// filter set with SetUnhandledExceptionFilter; without one, or when it
// passes the fault on, the signal's previous action runs (the default one
// dumps core; a sanitizer's handler reports it). A fault is never ignored.
//
// Filters run on the faulting thread inside the signal handler, on an
// alternate signal stack (so a stack overflow can be reported too).
//
// Under AddressSanitizer and ThreadSanitizer the layer's handlers replace
// the sanitizer's for these signals once the first guard or filter is set
// up; the sanitizer's handler stays the "previous action", so a fault nobody
// handles still gets the sanitizer's report. A thread the sanitizer already
// gave an alternate stack keeps that one.
#pragma once

#include <type_traits>

#include "platform/types.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1

#define EXCEPTION_GUARD_PAGE 0x80000001u
#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002u
#define EXCEPTION_BREAKPOINT 0x80000003u
#define EXCEPTION_SINGLE_STEP 0x80000004u
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006u
#define EXCEPTION_INVALID_HANDLE 0xC0000008u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_NONCONTINUABLE_EXCEPTION 0xC0000025u
#define EXCEPTION_INVALID_DISPOSITION 0xC0000026u
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED 0xC000008Cu
#define EXCEPTION_FLT_DENORMAL_OPERAND 0xC000008Du
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008Fu
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090u
#define EXCEPTION_FLT_OVERFLOW 0xC0000091u
#define EXCEPTION_FLT_STACK_CHECK 0xC0000092u
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093u
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096u
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu
// What a C++ exception leaving a guarded call is reported as.
#define EXCEPTION_CPP_EXCEPTION 0xE06D7363u

// Filter results.
#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

struct EXCEPTION_RECORD {
  DWORD ExceptionCode;
  DWORD ExceptionFlags;
  EXCEPTION_RECORD* ExceptionRecord;  // a chained record, or NULL
  PVOID ExceptionAddress;             // the faulting instruction
  DWORD NumberParameters;
  // Access violations and in-page errors: [0] 0 read, 1 write, 8 execute;
  // [1] the data address.
  ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};
typedef EXCEPTION_RECORD* PEXCEPTION_RECORD;

// The machine state at the fault: the signal's ucontext_t (NULL for
// RaiseException and C++ exceptions).
struct CONTEXT;
typedef CONTEXT* PCONTEXT;

struct EXCEPTION_POINTERS {
  PEXCEPTION_RECORD ExceptionRecord;
  PCONTEXT ContextRecord;
};
typedef EXCEPTION_POINTERS* PEXCEPTION_POINTERS;
typedef EXCEPTION_POINTERS* LPEXCEPTION_POINTERS;

typedef LONG(WINAPI* LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* pointers);

extern "C" {
// Sets the process-wide filter for exceptions no guard handles and returns
// the previous one. Its result: EXCEPTION_EXECUTE_HANDLER ends the process
// (with the exception code as exit status unless the filter called
// ExitProcess itself); EXCEPTION_CONTINUE_SEARCH lets the default action
// happen; EXCEPTION_CONTINUE_EXECUTION resumes at the fault.
PLATAPI LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);
// Raises a software exception on the calling thread. Returns only when a
// filter continues execution (not allowed with EXCEPTION_NONCONTINUABLE).
PLATAPI void RaiseException(DWORD code, DWORD flags, DWORD numberOfArguments, const ULONG_PTR* arguments);
// Ends the process with `code`: static destructors and module detach run,
// unless called while a fault is being handled (then it ends at once).
[[noreturn]] PLATAPI void ExitProcess(UINT code);
// Ends the process at once; only the current process can be ended.
PLATAPI BOOL TerminateProcess(HANDLE process, UINT code);
}

// Decides a guarded call's fault: one of the filter results above.
typedef LONG (*PLAT_GUARD_FILTER)(EXCEPTION_POINTERS* pointers, void* context);

// Runs fn(context) on the calling thread. Returns true when it returned
// normally; false when a fault inside it was handled, with the record in
// *record (when not NULL). Every fault is handled. Guards nest; the
// thread's floating-point control state is restored after a fault.
PLATAPI bool Plat_GuardedCall(void (*fn)(void*), void* context, EXCEPTION_RECORD* record);
// As Plat_GuardedCall, with a filter that decides (as __except does): NULL
// handles everything.
PLATAPI bool Plat_GuardedCallFilter(void (*fn)(void*), void* context, PLAT_GUARD_FILTER filter, void* filterContext,
                                    EXCEPTION_RECORD* record);

// Gives the calling thread an alternate signal stack (kept until the thread
// ends) so that its stack overflows can be reported. Guarded calls and
// SetUnhandledExceptionFilter do this for their thread; thread starts of the
// layer call it for theirs.
PLATAPI void Plat_CrashThreadInit();

// Convenience over Plat_GuardedCall for a callable.
template <class F>
bool Plat_Guarded(F&& f, EXCEPTION_RECORD* record) {
  using Fn = std::remove_reference_t<F>;
  return Plat_GuardedCall([](void* p) { (*static_cast<Fn*>(p))(); }, const_cast<void*>(static_cast<const void*>(&f)),
                          record);
}
