// Stand-ins until parameter automation lands (see fxauto.h).
#include "tracks/fxauto.h"

#include "tracks/trackfx.h"

// Answers with fixed codes and ignores the arguments, except when an entry's parameter list is
// freed, which really lets go of what the entry holds.
HRESULT FxAutomation_ProcessTrackFx(tKVTRACK*, tKVFXENTRY*, LONG, LONGLONG, LONG, DWORD, const _tag_looppoint*, BOOL) {
  return 1;
}

HRESULT FxAutomation_FlushTrackFx(tKVTRACK*, tKVFXENTRY*, LONG) { return S_OK; }

HRESULT FxAutomation_TrackGraphCallback(IKVGraphBuilder*, UINT, void*, DWORD, IMediaParams*, IMediaParamInfo*,
                                        LONGLONG, LONGLONG, DWORD) {
  return 1;
}

HRESULT VideoFx_LoadParamList(tKVFXENTRY*, LONG) { return S_OK; }

void VideoFx_FreeParamList(tKVFXENTRY* entry) {
  if (!entry) return;
  if (entry->paramInfoIf) entry->paramInfoIf->Release();
  if (entry->paramsIf) entry->paramsIf->Release();
  // With the pointers cleared, a second call on the same entry passes over both releases, as each
  // sits behind a null test.
  entry->paramInfoIf = entry->paramsIf = nullptr;
  if (entry->paramList) KvList_Destroy(entry->paramList);
  entry->paramList = nullptr;
  for (BYTE& b : entry->paramInfo) b = 0;
}
