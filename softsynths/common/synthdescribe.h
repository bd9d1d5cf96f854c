// Device descriptions: what a driver or a device says about one of its
// instruments, turned into the info record the kernel reads.
#pragma once

#include "tarnk/engine/isoftsynth.h"

namespace kvsynth {

struct KvSynthDescription {
  DWORD kind = KVSYNTH_KIND_NONE;
  LPCWSTR texts[4] = {};  // path, name, full name, maker; null: not supplied
  DWORD id1 = 0;
  LONG id2 = 0;
  DWORD idMask = 0;  // KVSYNTH_ID1_VALID / KVSYNTH_ID2_VALID
  DWORD inactive = 0;
  DWORD extraOutputs = 0;
  DWORD isExtraOutput = 0;
  DWORD outputNumber = 0;
  GUID owner{};
};

// Fills `info` from the description: the strings the mask asks for and the
// description has are copied (CoTaskMemAlloc), the other bits cleared.
// When the description failed (`described`) or a copy cannot be made, the
// strings made here are freed, the mask is 0, the kind 7, and the answer
// that failure.
HRESULT FillDeviceInfo(HRESULT described, const KvSynthDescription& description, tKVSYNTHDEVICEINFO* info);

// Copies `text` into `buffer` of `length` characters (terminated,
// truncated); a length of 0 leaves the buffer untouched.
void CopyName(LPCWSTR text, LPWSTR buffer, LONG length);

}  // namespace kvsynth
