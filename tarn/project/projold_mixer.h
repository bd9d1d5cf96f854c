// The mixer of older files: their buses become the mixer state records the
// mixer reads when it next builds its buses (a u32 count, then one record
// per bus), held by the audio configuration as its pending state stream.
//
// Two sources: the older "TARN" form's effect-bus items, and the earlier
// mixer list (a properties chunk, a bus layout block and one chunk per
// effect bus) of project files before the current mixer chunks.
#pragma once

#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "platform/types.h"
#include "project/audioconfig.h"
#include "tarnk/core/errors/kvresult.h"

// One bus as an older file describes it.
struct tKVOLDBUSRECORD {
  LONG kind = 0;   // 2 main, 3 audio bus, 4 effect bus
  LONG index = 0;  // audio buses 1-based, effect buses 0-based
  LONG port = 0;
  std::u16string outputName, name, label;
  double gains[4] = {1.0, 1.0, 1.0, 1.0};  // fader pair, front pair
  LONG mute = 0, solo = 0;
  bool hasChain = false;
  std::vector<BYTE> chain;
};

// Resets the configuration to the defaults with a stereo mixer.
void ProjOldMixer_ResetStereo(tKVAUDIOCONFIG* config);

// Writes the records as a pending state stream (count first) and hands it
// to `config`, replacing any stream it held. On failure nothing is stored.
HRESULT ProjOldMixer_StoreRecords(const std::vector<tKVOLDBUSRECORD>& records, tKVAUDIOCONFIG* config);

// The earlier mixer list: `bytes` are the list's members (64-bit chunks),
// the properties chunk first. Sets the configuration (stereo, defaults, bus
// counts, rate and bits) and its pending state stream. A layout block of
// another kind answers E_NOTIMPL; any other fault KVERR_FILEREAD.
HRESULT ProjOldMixer_ImportEarlier(const BYTE* bytes, size_t size, tKVAUDIOCONFIG* config);
