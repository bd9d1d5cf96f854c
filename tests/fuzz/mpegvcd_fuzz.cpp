// MPEG files as the Video CD check and the byte reader walk them: any bytes
// give a verdict of 0, 1 or 2, a pack count no larger than the file allows,
// and a start-code walk that ends.
#include <cstdint>

#include "cddrvs/kvcdx/mpegstream.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string path = tarn_fuzz::WriteScratch("input.mpg", data, size);
  tagKVVCD_VIDEO_TYPE verdict = KVVCD_NOT_VCD;
  DWORD packs = 0;
  if (FAILED(KvVCD_GetFileInfo(path.c_str(), &verdict, &packs))) return 0;
  if (verdict > KVVCD_PAL) __builtin_trap();
  if (packs > size / 4) __builtin_trap();  // each pack has its own 4-byte start code

  tagMPEG_BIT_STREAM s{};
  if (FAILED(KvMpegStreamOpen(&s, path.c_str()))) return 0;
  size_t codes = 0;
  while (SUCCEEDED(KvMpegStreamSeekNextStartCode(&s)))
    if (++codes > size / 4 || s.startCode < 0x100 || s.startCode > 0x1FF) __builtin_trap();
  KvMpegStreamClose(&s);
  return 0;
}
