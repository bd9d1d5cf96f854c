// Calls into plug-in code: a C++ exception or a fault inside the call is
// caught, reported under "Plug-In Chain" with the operation's name and
// answered with KVERR_EXCEPTION, and the chain goes on.
#pragma once

#include <utility>

#include "platform/crash.h"
#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

// Records the failed call in the error details and the diagnostics sink.
void KvFx_ReportPlugInException(const char* operation, const EXCEPTION_RECORD* record);

template <class F>
HRESULT KvFx_GuardedPlugInCall(const char* operation, F&& call) {
  HRESULT hr = S_OK;
  bool threw = false;
  auto body = [&]() {
    try {
      hr = call();
    } catch (...) {
      threw = true;
    }
  };
  EXCEPTION_RECORD record{};
  const bool returned = Plat_Guarded(body, &record);
  if (returned && !threw) return hr;
  KvFx_ReportPlugInException(operation, returned ? nullptr : &record);
  return KVERR_EXCEPTION;
}
