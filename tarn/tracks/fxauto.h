// Effect parameter automation and parameter lists as the track effects use
// them. Until parameter automation lands these answer "nothing to do":
// applying answers 1 (no automation), ending 0, and an entry's parameter
// list stays empty.
#pragma once

#include "platform/types.h"

struct tKVTRACK;
struct tKVFXENTRY;
struct _tag_looppoint;
struct IKVGraphBuilder;
struct IMediaParams;
struct IMediaParamInfo;

HRESULT FxAutomation_ProcessTrackFx(tKVTRACK* track, tKVFXENTRY* entry, LONG index, LONGLONG position, LONG frames,
                                    DWORD sampleRate, const _tag_looppoint* loop, BOOL discontinuity);
HRESULT FxAutomation_FlushTrackFx(tKVTRACK* track, tKVFXENTRY* entry, LONG index);
// The parameter callback of a track's effect graph (context: the track):
// automation registrations and block notices of its plug-ins. Answers 1
// (not taken) until automation lands, so plug-ins keep their own values.
HRESULT FxAutomation_TrackGraphCallback(IKVGraphBuilder* graph, UINT code, void* context, DWORD nodeId,
                                        IMediaParams* params, IMediaParamInfo* info, LONGLONG start,
                                        LONGLONG duration, DWORD flags);
// Builds the entry's list of automatable parameters and takes its
// parameter interfaces; the companion releases both.
HRESULT VideoFx_LoadParamList(tKVFXENTRY* entry, LONG index);
void VideoFx_FreeParamList(tKVFXENTRY* entry);
