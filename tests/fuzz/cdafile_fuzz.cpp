// A ".cda" track file: whatever the bytes, the reader answers a track the
// disc can hold or a failure, and never reads outside them.
#include <cstdint>

#include "video/cdglue_cda.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DWORD track = 0;
  const HRESULT hr = CdGlue_ReadCdaTrack(data, size, &track);
  if (hr == S_OK ? (track < 1 || track > 99) : track != 0) __builtin_trap();
  return 0;
}
