// Types shared by the audio engine and the device drivers: bus, mixer and
// driver model kinds, the engine's result codes, the loop record and the
// program's callbacks.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

// Bus and port types.
typedef DWORD EBUSTYPE;
#define KVBUS_HARDWARE 1u
#define KVBUS_MAIN 2u
#define KVBUS_SUB 3u
#define KVBUS_FX 4u
#define KVBUS_SOFTSYNTH 5u
#define KVBUS_PREVIEW 7u
#define KVBUS_RECORDINPUT 8u

typedef DWORD EMIXERTYPE;
#define KVMIXER_STEREO 1u
#define KVMIXER_SURROUND 2u
#define KVMIXER_NONE 7u  // the answer when there is no mixer

// Audio driver models.
typedef DWORD AUDIODRVMODEL;
#define KVDRV_SOUNDMAPPER 0u
#define KVDRV_CLASSICWAVE 1u
#define KVDRV_MULTIPORT 4u
#define KVDRV_WDM 5u
#define KVDRV_STEREOWAVE 6u
#define KVDRV_SURROUNDMAPPER 11u
#define KVDRV_SORTSAFTERSURROUND 12u
#define KVDRV_HOSTDEVICE 13u  // the host-linked device driver plug-in

typedef DWORD EMIDIDRVMODEL;
#define KVMIDIDRV_MAPPER 0u
#define KVMIDIDRV_MME 1u
#define KVMIDIDRV_PLUGIN 2u
#define KVMIDIDRV_SOFTSYNTH 3u
#define KVMIDIDRV_NONE 6u

// Engine times are 100-ns units; -1 means none.
inline constexpr int64_t kKvNoTime = -1;
inline constexpr int64_t kKvUnitsPerSecond = 10000000;

// Times and frame counts can come from devices: a value past what 64 bits
// hold saturates instead of converting out of range.
inline int64_t KvSaturatingInt64(double v) {
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// Time to frames: the integer part of time x 1e-7 x rate + 0.5, the rate read
// as unsigned.
inline int64_t KvTimeToFrames(int64_t time, DWORD rate) {
  return KvSaturatingInt64(static_cast<double>(time) * 1e-7 * static_cast<double>(rate) + 0.5);
}
inline int64_t KvFramesToTime(int64_t frames, DWORD rate) {
  if (rate == 0) return 0;
  return KvSaturatingInt64(static_cast<double>(frames) / static_cast<double>(rate) * 1e7 + 0.5);
}

// The loop record the program, the transport and the mixer exchange. It
// crosses into the program, so its 56-byte layout is fixed.
struct _tag_looppoint {
  int64_t startTime;    // -1 in an update keeps the current value
  int64_t startFrames;
  int64_t lengthTime;   // -1 in an update keeps the current value
  int64_t lengthFrames;
  int32_t maxPasses;    // -1 unlimited
  int32_t looping;      // -1 in an update keeps the current value
  int32_t loopingCopy;
  int32_t reserved0;
  int32_t kind;         // 2: the frame fields are the caller's
  int32_t reserved1;    // cleared whenever the mixer stores or hands out a record
};
static_assert(sizeof(_tag_looppoint) == 56);
#define KVLOOP_KIND_FRAMES 2
