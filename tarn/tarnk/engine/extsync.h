// The external sync settings record, 696 bytes: what the preferences hand
// the transport and what the MIDI time code follower takes over (the
// settings calls and metric 16). Flag words are 0 or 0xFFFFFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/core/text/smpte.h"

struct IKvMIDIInput;

struct KVEXTSYNCSETTINGS {
  IKvMIDIInput* port;  // metric 16 form; null in the settings form
  WCHAR portName[260];
  GUID portId;
  _smpteval offset;
  _smpteval preRoll;
  DWORD kind;
  DWORD freeWheel;
  int64_t freeWheelTime;
  _smpteval freeWheelCode;  // written on read
  int64_t dropOutTime;
  _smpteval dropOutCode;  // written on read
  DWORD positionFromFollowerA;  // 0x4000
  DWORD positionFromFollowerB;  // 0x8000
  DWORD listen;                 // 0x10000
  DWORD reportOnly;             // 0x20000
  DWORD cueAhead;               // 0x40000
  DWORD lookAheadFrames;
  DWORD lockThreshold;
  DWORD unused;
};
static_assert(sizeof(KVEXTSYNCSETTINGS) == 696);
static_assert(offsetof(KVEXTSYNCSETTINGS, portName) == 8);
static_assert(offsetof(KVEXTSYNCSETTINGS, portId) == 528);
static_assert(offsetof(KVEXTSYNCSETTINGS, offset) == 544);
static_assert(offsetof(KVEXTSYNCSETTINGS, preRoll) == 568);
static_assert(offsetof(KVEXTSYNCSETTINGS, kind) == 592);
static_assert(offsetof(KVEXTSYNCSETTINGS, freeWheelTime) == 600);
static_assert(offsetof(KVEXTSYNCSETTINGS, dropOutTime) == 632);
static_assert(offsetof(KVEXTSYNCSETTINGS, positionFromFollowerA) == 664);
static_assert(offsetof(KVEXTSYNCSETTINGS, lockThreshold) == 688);
