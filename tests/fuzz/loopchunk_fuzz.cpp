// The loop information chunk of WAV files: reading it, and rewriting a file
// with a new one (which must then read back); the same bytes also go to the
// reader of GUID-tagged stretch lists.
#include <cstdint>
#include <cstdlib>

#include "tarnk/loops/loop.h"
#include "tests/fuzz/fuzz_support.h"
#include "tracks/loopinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.loopchunk.wav", data, size);
  tKVLOOPINFO info{};
  if (LoopChunk_Read(path.c_str(), &info) == S_OK) LoopInfo_Normalize(&info, -1, -1, 0);
  tKVLOOPINFO next{};
  LoopInfo_InitDefaults(&next);
  next.beats = 8;
  if (SUCCEEDED(LoopChunk_Write(path.c_str(), &next))) {
    tKVLOOPINFO back{};
    if (LoopChunk_Read(path.c_str(), &back) != S_OK || back.beats != 8) abort();
  }
  tKVSTRETCHINFO2 stretch{};
  DWORD present = 0;
  LoopInfo_ReadTaggedList(data, size, &stretch, &present);
  loop_FreeStretchInfo2(&stretch);
  return 0;
}
