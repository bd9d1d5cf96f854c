// What the audio burn objects share: the worker's read routine over an
// audio source, and a worker started and running on a request.
#pragma once

#include "cddrvs/kvcdx/kvcdxburn.h"

// The worker's read routine; the context is an IKvCDAudioSource. Frames the
// source does not deliver are zeros, so the worker always gets what it asked.
DWORD CdxBurn_ReadSource(void* context, void* buffer, DWORD bytes);

// Starts and runs `worker` on the request; the first failure is answered.
HRESULT CdxBurn_StartWorker(CdRecorderWorker* worker, const tCDBURNREQUEST* request);

// An all-zero status for an object that has no worker yet.
inline HRESULT CdxBurn_NoStatus(tCDBURNSTATUS* status) {
  if (!status) return E_POINTER;
  *status = tCDBURNSTATUS{};
  return S_OK;
}
