// IFO files read for the padding of a DVD folder: any bytes, as the video
// manager's IFO or a title set's, give an answer without reading or
// allocating beyond what the file holds.
#include <cstdint>

#include "cddrvs/kvcdx/dvdburn.h"
#include "fuzz/fuzz_support.h"
#include "tarnk/core/errors/kvresult.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string path = tarn_fuzz::WriteScratch("VIDEO_TS.IFO", data, size);
  DWORD sectors = 0, place = 7;
  HRESULT hr = KvDVD_DeterminePaddingVMG(path.c_str(), &sectors, &place);
  if (hr == S_OK && (sectors == 0 || place > KVDVD_PAD_AFTER_IFO)) __builtin_trap();
  if (hr == S_FALSE && sectors != 0) __builtin_trap();
  hr = KvDVD_DeterminePaddingVTS(path.c_str(), &sectors);
  if (hr == S_OK && sectors == 0) __builtin_trap();
  if (hr != S_OK && hr != S_FALSE && hr != KVERR_FILEREAD) __builtin_trap();
  return 0;
}
