// The audio burn objects' read routine and worker start.
#include <cstring>

#include "cddrvs/kvcdx/burnobjects_internal.h"

DWORD CdxBurn_ReadSource(void* context, void* buffer, DWORD bytes) {
  auto* source = static_cast<IKvCDAudioSource*>(context);
  if (!source) return 0;
  // Less than one whole frame cannot be asked of the source, so the tail is filled with silence.
  if (bytes <= 3) {
    memset(buffer, 0, bytes);
    return bytes;
  }
  DWORD frames = 0;
  if (FAILED(source->Read(buffer, bytes / KVCDX_FRAME_BYTES, &frames))) return 0;
  // A short read still counts as full: of 2352 bytes wanted, 500 frames deliver 2000 and the last
  // 352 become zeros.
  const DWORD delivered = frames * KVCDX_FRAME_BYTES < bytes ? frames * KVCDX_FRAME_BYTES : bytes;
  memset(static_cast<BYTE*>(buffer) + delivered, 0, bytes - delivered);
  return bytes;
}

HRESULT CdxBurn_StartWorker(CdRecorderWorker* worker, const tCDBURNREQUEST* request) {
  HRESULT hr = worker->Start(request);
  return SUCCEEDED(hr) ? worker->Run() : hr;
}
