// Effect parameter automation as the track effects use it: an entry's
// plug-in parameters and the envelopes handed to them block by block. The
// calls answer 1 (nothing done) for an entry without media parameters.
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
HRESULT FxAutomation_OnRestart(tKVTRACK* track, tKVFXENTRY* entry, LONG index);
// The parameter callback of a track's effect graph (context: the track):
// automation registrations and block notices of its plug-ins.
HRESULT FxAutomation_TrackGraphCallback(IKVGraphBuilder* graph, UINT code, void* context, DWORD nodeId,
                                        IMediaParams* params, IMediaParamInfo* info, LONGLONG start,
                                        LONGLONG duration, DWORD flags);
// Builds the entry's list of automatable parameters and takes its
// parameter interfaces (1 without a plug-in object); the companion releases
// both and answers 0.
HRESULT VideoFx_LoadParamList(tKVFXENTRY* entry, tKVTRACK* track, LONG index);
HRESULT FxAutomation_ReleaseTrackFx(tKVFXENTRY* entry);
