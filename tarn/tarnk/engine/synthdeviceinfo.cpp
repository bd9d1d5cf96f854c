// Matching and freeing soft-synth device-info records.
#include "platform/com/taskmem.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/engine/isoftsynth.h"

namespace {

// Device-info records match when both ids and the four compared texts agree. A null text equals
// only another null, never an empty string.
bool SameText(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return !a && !b;
  return KvStrCmp(a, b) == 0;
}

}  // namespace

BOOL KvDeviceInfo_IsEqual(const tKVSYNTHDEVICEINFO* a, const tKVSYNTHDEVICEINFO* b) {
  if (!a || !b) return FALSE;
  if (a->id1 != b->id1 || a->id2 != b->id2) return FALSE;
  for (int i = 0; i < 4; ++i)
    if (!SameText(a->texts[i], b->texts[i])) return FALSE;
  return TRUE;
}

void KvDeviceInfo_FreeStrings(tKVSYNTHDEVICEINFO* info) {
  if (!info) return;
  for (LPWSTR& t : info->texts) {
    CoTaskMemFree(t);
    // Clearing the pointer makes a repeated call harmless, since CoTaskMemFree ignores null.
    t = nullptr;
  }
}
