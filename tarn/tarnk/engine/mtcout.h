// MIDI time code output: a handle that owns one MIDI output device, a
// multimedia timer and a running time code, and sends quarter frames at the
// exact rate of the frame format plus full-frame messages on locate. The
// transport's time code generator drives one of these.
#pragma once

#include <cstdint>

#include "platform/sound/mmsystem.h"
#include "tarnk/core/text/smpte.h"
#include "tarnk/kvapi.h"

struct KvSyncOut;
typedef KvSyncOut* HKVSYNCOUT;

// Parameter ids of syncoutSetParam.
inline constexpr DWORD KVSYNCOUT_FREERUN = 0;
inline constexpr DWORD KVSYNCOUT_RESOLUTION = 1;
inline constexpr DWORD KVSYNCOUT_PERIOD = 2;
inline constexpr DWORD KVSYNCOUT_KIND = 3;
inline constexpr DWORD KVSYNCOUT_HOURS = 4;
inline constexpr DWORD KVSYNCOUT_MINUTES = 5;
inline constexpr DWORD KVSYNCOUT_SECONDS = 6;
inline constexpr DWORD KVSYNCOUT_FRAMES = 7;
inline constexpr DWORD KVSYNCOUT_PIECE = 8;
inline constexpr DWORD KVSYNCOUT_LIMIT = 10;
inline constexpr DWORD KVSYNCOUT_HOLD = 11;
inline constexpr DWORD KVSYNCOUT_MAXSTEP = 12;

extern "C" {
// A zero-filled handle; null when memory runs out.
KVAPI HKVSYNCOUT syncoutAllocHandle();
KVAPI void syncoutFreeHandle(HKVSYNCOUT handle);
// 0 when open (or already open), else the device's MMRESULT.
KVAPI MMRESULT syncoutOpen(HKVSYNCOUT handle, UINT deviceId);
KVAPI MMRESULT syncoutClose(HKVSYNCOUT handle);
KVAPI void syncoutSetParam(HKVSYNCOUT handle, DWORD id, DWORD value);
// Starts the timer at `position` (100 ns); exact30 sends kind 1 at a true
// 30 frames per second instead of 30-frame counting at 29.97. 0 with a
// timer, else -1.
KVAPI int syncoutStartSmpte(HKVSYNCOUT handle, int64_t position, int exact30);
KVAPI int syncoutStopSmpte(HKVSYNCOUT handle);
KVAPI void syncoutUpdatePosition(HKVSYNCOUT handle, int64_t position, int64_t maximumStep);
KVAPI void syncoutSendFFrameMsg(HKVSYNCOUT handle);
}

namespace kvengine {

// The time code of the next quarter-frame cycle (kind 1..4), sub-frames 0.
KVAPI void SyncOutReadTimeCode(HKVSYNCOUT handle, _smpteval* out);
// Moves a time code on by `frames` frames at its kind's rate; drop frame
// (kind 2) skips labels 0 and 1 of every minute not a multiple of ten.
KVAPI void SyncOutAdvance(_smpteval* code, DWORD frames);
// The position (ms) the output has counted quarter frames up to.
KVAPI DWORD SyncOutCountedPosition(HKVSYNCOUT handle);

// Where a handle without a MIDI output device of its own sends: short and
// long messages, and a call on the timer thread after each tick's quarter
// frames (where the owner follows the transport's loop).
struct KvSyncOutSink {
  void (*sendShort)(void* context, DWORD message);
  void (*sendLong)(void* context, const BYTE* data, DWORD length);
  void (*afterTick)(void* context);
  void* context;
};
// Null removes the sink. Set it while the handle's timer is stopped.
KVAPI void SyncOutSetSink(HKVSYNCOUT handle, const KvSyncOutSink* sink);
// Moves a running output to `position` (100 ns) as if it had just counted
// up to there: what it counted beyond is not sent, nothing before it is
// caught up.
KVAPI void SyncOutRelocate(HKVSYNCOUT handle, int64_t position, int64_t maximumStep);

}  // namespace kvengine
