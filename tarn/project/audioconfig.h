// tKVAUDIOCONFIG: a project's audio configuration (master layout, driver,
// wave format, bus counts and the tables assigning buses to engine ports)
// with the live bus lists the engine side builds. It begins with the
// engine's mixer properties, so the reader of older files and the engine
// take the head as `_tmixerprops`.
#pragma once

#include <cstddef>

#include "platform/com/stream.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/mixerprops.h"

#define KVAUDIOCONFIG_FXBUSSLOTS 128
#define KVAUDIOCONFIG_SYNTHSLOTS 128
#define KVAUDIOCONFIG_ENGINEWORDS 44
#define KVAUDIOCONFIG_NOPORT static_cast<LONG>(0x80000000u)
// The record as the mixer's record writer stores it (32-bit pointers) and
// where the change mask lies in it.
#define KVAUDIOCONFIG_STOREDBYTES 2020u
#define KVAUDIOCONFIG_CHANGEMASKOFFSET 2012u

// A play callback handed to the mixer with its context.
struct tKVAUDIOCALLBACK {
  void (*function)();
  void* context;
};

struct tKVAUDIOCONFIG {
  _tmixerprops props;  // mixer type through the 32 audio bus port slots
  LONG fxBusPorts[KVAUDIOCONFIG_FXBUSSLOTS];
  LONG synthPorts[KVAUDIOCONFIG_SYNTHSLOTS];
  LONG previewPort;
  DWORD word1;
  tKVLIST* buses;    // types 2, 3, 4, 5 and 7, preview first, then main, audio, effect, synth
  tKVLIST* inputs;   // input objects
  tKVLIST* outputs;  // hardware outputs (type 1)
  DWORD engineWords[KVAUDIOCONFIG_ENGINEWORDS];
  LONG busShift;      // audio bus positions by which track outputs move
  LONG busShiftFrom;  // first bus position a removal affects
  DWORD words[3];
  tKVAUDIOCALLBACK playCallbacks[4];  // source rendering, recorded data, MIDI player, MIDI rendering
  void (*mixCallback)();
  IStream* pendingState;  // mixer state records the mixer reads at its next bus build
  DWORD changeMask;
  tKVLIST* pendingStateList;  // bus-state records read for the next apply (owned)
};

static_assert(offsetof(tKVAUDIOCONFIG, props) == 0, "the configuration begins with the mixer properties");
static_assert(sizeof(_tmixerprops) == 732, "mixer properties hold no pointers and keep their stored size");
// The stored form: the same fields with 4-byte pointers and function words.
static_assert(sizeof(_tmixerprops) + 4 * (KVAUDIOCONFIG_FXBUSSLOTS + KVAUDIOCONFIG_SYNTHSLOTS + 2) + 4 * 3 +
                      4 * KVAUDIOCONFIG_ENGINEWORDS + 4 * 2 + 4 * 3 + 4 * 2 * 4 + 4 + 4 ==
                  KVAUDIOCONFIG_CHANGEMASKOFFSET,
              "the change mask lies at byte 2012 of the stored record");
static_assert(KVAUDIOCONFIG_CHANGEMASKOFFSET + 8 == KVAUDIOCONFIG_STOREDBYTES, "the stored record is 2,020 bytes");
