// The play-state steps every port takes when the transport cues, starts,
// seeks, arms or stops it. Each step is idempotent through its state bit and
// walks the ports routed into the port before (or, for stop and disarm,
// after) its own step; a hardware output port never walks the preview bus.
#pragma once

#include <cstdint>

#include "tarnk/engine/graphports.h"
#include "tarnk/kvapi.h"

namespace kvengine {

inline constexpr DWORD kPortArmed = 0x100;
inline constexpr DWORD kPortPlayCleared = 0x4000000;

// Frames of a time at a rate: truncate(time x 1e-7 x rate + 0.5).
KVAPI int64_t KvPortFramesOf(int64_t time, DWORD rate);

KVAPI HRESULT KvPortCue(CKvMixerPort* port, int64_t time);
KVAPI HRESULT KvPortStart(CKvMixerPort* port, int64_t time);
KVAPI HRESULT KvPortStop(CKvMixerPort* port);
// S_FALSE on both port kinds; a negative time leaves the positions alone.
KVAPI HRESULT KvPortSeek(CKvMixerPort* port, int64_t time, int64_t end);
KVAPI HRESULT KvPortArm(CKvMixerPort* port);
KVAPI HRESULT KvPortDisarm(CKvMixerPort* port);
// Preview steps of a hardware output port.
KVAPI HRESULT KvPortCuePreview(CKvHardwarePort* port, int64_t time);
KVAPI HRESULT KvPortStartPreview(CKvHardwarePort* port, int64_t time);
KVAPI HRESULT KvPortStopPreview(CKvHardwarePort* port);
// A mixer-wide message to the program's source callback under the mixer
// lock: the play-state record it fills is the render pass's too.
KVAPI LONG KvCallSourceLocked(KvRenderContext& context, DWORD message, int64_t position, DWORD_PTR a10,
                              DWORD_PTR a12, const KvBlockInfo* info);

// Meter flush: a bus drops its peak records at or after the time.
KVAPI HRESULT KvPortFlushMeters(CKvMixerPort* port, int64_t time);

}  // namespace kvengine
