// Forwarders from the project model to the engine host.
#include "media/enginecalls.h"

#include "playback/enginehost.h"
#include "playback/enginerender.h"

BOOL Project_IsRenderUnprepared(tKVPROJECT*) { return Engine_IsRenderUnprepared(); }

HRESULT Project_PrepareEngineBuses(tKVPROJECT* project, const WAVEFORMATEX* format, LONGLONG start, LONGLONG length,
                                   LONG busMask) {
  if (!EngineHost_Get()) return E_UNEXPECTED;
  return Engine_PrepareRender(project, format, start, length, busMask);
}

HRESULT Project_EngineHostCall(tKVPROJECT* project, LONG busMask) {
  if (!EngineHost_Get()) return E_UNEXPECTED;
  return Engine_EndRender(project, busMask);
}

HRESULT Project_RenderSourceCall(tKVPROJECT* project, IKvReadAudioStream** out, LONG bus, DWORD flags,
                                 LONGLONG start, LONGLONG end, const WAVEFORMATEX* format, DWORD_PTR context,
                                 LONGLONG userValue) {
  if (out) *out = nullptr;
  if (!EngineHost_Get()) return E_UNEXPECTED;
  return Engine_CreateRenderStream(project, out, bus, flags, start, end, format, context, userValue);
}
