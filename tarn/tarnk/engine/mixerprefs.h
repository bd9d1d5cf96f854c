// The engine's preferences pulled from the program once: a process-wide
// record of the program's answers, reset when the mixer layer starts.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/kvapi.h"

// Asked once per id with the address of the record's value: it writes a
// 32-bit value (64-bit for 6, 7, 10, 11 and 145) or leaves it. Its answer
// is not used.
typedef HRESULT(CALLBACK* KVMIXERPREFSCALLBACK)(IKVMixer* mixer, void* context, DWORD id, DWORD* value);

struct KvEnginePrefs {
  DWORD pref130, pref112, pref113, pref131;
  int64_t pref6, pref7, pref10, pref11;
  DWORD pref114, pref116, pref115, pref96, pref97, pref64, pref144;
  int64_t pref145;
  DWORD pref128, pref129;
  DWORD metronomeAudible;
};

KVAPI HRESULT Mixer_SetMixerPrefs(KVMIXERPREFSCALLBACK callback, void* context);

namespace kvengine {
KVAPI const KvEnginePrefs& KvEnginePrefsRecord();
KVAPI void KvEnginePrefsReset();
}  // namespace kvengine
