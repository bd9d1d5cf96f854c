/*
 * Runs calls into effect plug-ins so that a handled fault or a C++ exception comes back as FALSE.
 * A call is packed with its context, run by a body that turns exceptions into a mark, and wrapped
 * in the platform's guard, which deals with hardware faults; either outcome is then reported under
 * the operation's name. The preferences used around these calls are held in atomics, so other
 * threads can read them without a lookup. They keep their defaults until TrackFx_RefreshSettings
 * runs, and a changed preference has no effect before its next run.
 */
#include "tracks/trackfx_guard.h"

#include <atomic>
#include <cstdio>

#include "platform/crash.h"
#include "platform/diagnostics.h"
#include "platform/fpu.h"
#include "project/projprefs.h"
#include "host/services.h"
#include "tarnk/core/errors/errorhandler.h"

namespace {

std::atomic<BOOL> g_fxResetFpu{FALSE};
std::atomic<BOOL> g_fxAllowAny{FALSE};
std::atomic<BOOL> g_fxBuilderFlag{TRUE};

struct FxGuardCall {
  void (*fn)(void*);
  void* context;
  bool threw;
};

void FxGuard_Body(void* p) {
  auto* call = static_cast<FxGuardCall*>(p);
  // Stops C++ exceptions here, so they do not unwind through the platform's guard. The guard then
  // sees a normal return, and threw is the only trace.
  try {
    call->fn(call->context);
  } catch (...) {
    call->threw = true;
  }
}

// No heap: the fault may have broken it, and this may run on a device thread.
void FxGuard_Report(const char* operation, const EXCEPTION_RECORD* record) {
  char text[160];
  if (record)
    std::snprintf(text, sizeof(text), "%s: exception 0x%08X at %p", operation,
                  static_cast<unsigned>(record->ExceptionCode), record->ExceptionAddress);
  else
    std::snprintf(text, sizeof(text), "%s: the plug-in threw an exception", operation);
  Plat_ReportDiagnostic("TrackFx", text);
}

}  // namespace

void TrackFx_RefreshSettings() {
  g_fxResetFpu = ProjPrefs_GetDword(kPrefResetFPUParanoia) != 0;
  g_fxAllowAny = ProjPrefs_GetDword(kPrefAllowAnyFXAsTrackInsert) != 0;
  // Stored inverted: the flag is on while bypassed effects need not be kept running.
  g_fxBuilderFlag = ProjPrefs_GetDword(kPrefKeepBypassedFxRunning) == 0;
}

// Relaxed order is enough, as each setting stands alone and announces no other data.
BOOL TrackFx_ResetFpuParanoia() { return g_fxResetFpu.load(std::memory_order_relaxed); }
BOOL TrackFx_AllowAnyFx() { return g_fxAllowAny.load(std::memory_order_relaxed); }
BOOL TrackFx_GraphBuilderFlag() { return g_fxBuilderFlag.load(std::memory_order_relaxed); }

void TrackFx_ResetFpuIfAsked() {
  if (TrackFx_ResetFpuParanoia()) _fpreset();
}

// A plug-in that faulted may have left the FPU in any state.
LONG TrackFx_FaultFilter(EXCEPTION_POINTERS* pointers, void*) {
  TrackFx_ResetFpuIfAsked();
  if (pointers && pointers->ExceptionRecord && pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION)
    return EXCEPTION_EXECUTE_HANDLER;
  // Other faults are passed on to the outer handlers, so the guarded call does not return for
  // them.
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG TrackFx_FaultFilterFpu(EXCEPTION_POINTERS* pointers, void* context) {
  _fpreset();
  return TrackFx_FaultFilter(pointers, context);
}

BOOL TrackFx_GuardedCall(const char* operation, void (*fn)(void*), void* context, BOOL accessViolationsOnly,
                         EXCEPTION_RECORD* fault) {
  TrackFx_ResetFpuIfAsked();
  FxGuardCall call{fn, context, false};
  EXCEPTION_RECORD record{};
  const bool returned =
      Plat_GuardedCallFilter(&FxGuard_Body, &call, accessViolationsOnly ? &TrackFx_FaultFilter : nullptr,
                             nullptr, &record);
  if (returned && !call.threw) return TRUE;
  // A null record tells the report that a C++ exception, not a fault, ended the call.
  FxGuard_Report(operation, returned ? nullptr : &record);
  if (fault) {
    // The guard returned normally, so it has no fault to describe; a record is made up to give the
    // caller a code to show.
    if (returned) {
      record = EXCEPTION_RECORD{};
      record.ExceptionCode = EXCEPTION_CPP_EXCEPTION;
      record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    }
    *fault = record;
  }
  return FALSE;
}

void TrackFx_ShowCrash(const EXCEPTION_RECORD* fault) {
  if (!fault) return;
  // Reported here, after the guard returned, rather than from inside the
  // fault handler: the box runs a message loop.
  EXCEPTION_RECORD record = *fault;
  // The registers of the fault are gone by now, so the context stays null.
  EXCEPTION_POINTERS pointers{&record, nullptr};
  Host_ReportFault(&pointers, "TrackFx");
}
