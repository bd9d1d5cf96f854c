// Calls into effect plug-ins: the floating-point unit reset first when
// "Reset FPU Paranoia" is set, and a fault inside the call caught and
// recorded under "TrackFx" so the program goes on.
#pragma once

#include <type_traits>

#include "platform/crash.h"
#include "platform/types.h"

// Reads the effect settings the audio thread must not look up itself
// ("Reset FPU Paranoia", "Allow any FX as track insert", the graph builder
// flag). Called on the GUI thread at start-up, when preferences are
// applied, before playback starts and by edits.
void TrackFx_RefreshSettings();
BOOL TrackFx_ResetFpuParanoia();
BOOL TrackFx_AllowAnyFx();
BOOL TrackFx_GraphBuilderFlag();
// _fpreset when "Reset FPU Paranoia" is set.
void TrackFx_ResetFpuIfAsked();
// Exception filters of the guarded calls: they take access violations only,
// resetting the FPU first (the first when "Reset FPU Paranoia" is on, the
// second always).
LONG TrackFx_FaultFilter(EXCEPTION_POINTERS* pointers, void* context);
LONG TrackFx_FaultFilterFpu(EXCEPTION_POINTERS* pointers, void* context);

// Runs fn(context) guarded. accessViolationsOnly: other faults go on to the
// outer handlers (as during playback); otherwise every fault is handled (as
// around releases). A C++ exception leaving the plug-in counts as a fault
// too. Returns FALSE when the call was abandoned; the fault is recorded
// under "TrackFx" with the operation's name.
// fault, when given, receives the fault that abandoned the call.
BOOL TrackFx_GuardedCall(const char* operation, void (*fn)(void*), void* context, BOOL accessViolationsOnly,
                         EXCEPTION_RECORD* fault = nullptr);

template <class F>
BOOL TrackFx_Guarded(const char* operation, F&& f, BOOL accessViolationsOnly = FALSE,
                     EXCEPTION_RECORD* fault = nullptr) {
  using Fn = std::remove_reference_t<F>;
  return TrackFx_GuardedCall(
      operation, [](void* p) { (*static_cast<Fn*>(p))(); }, const_cast<void*>(static_cast<const void*>(&f)),
      accessViolationsOnly, fault);
}

// A plug-in that crashed while the user removed it, on the GUI thread: the
// fault goes into the error details and the error box tells the user.
void TrackFx_ShowCrash(const EXCEPTION_RECORD* fault);
