// Effect parameter automation and parameter lists as the track effects use
// them. Until parameter automation lands these answer "nothing to do":
// applying answers 1 (no automation), ending 0, and an entry's parameter
// list stays empty.
#pragma once

#include "platform/types.h"

struct tKVTRACK;
struct tKVFXENTRY;
struct _tag_looppoint;

HRESULT FxAutomation_ProcessTrackFx(tKVTRACK* track, tKVFXENTRY* entry, LONG index, LONGLONG position, LONG frames,
                                    DWORD sampleRate, const _tag_looppoint* loop, BOOL discontinuity);
HRESULT FxAutomation_FlushTrackFx(tKVTRACK* track, tKVFXENTRY* entry, LONG index);
// Builds the entry's list of automatable parameters and takes its
// parameter interfaces; the companion releases both.
HRESULT VideoFx_LoadParamList(tKVFXENTRY* entry, LONG index);
void VideoFx_FreeParamList(tKVFXENTRY* entry);
