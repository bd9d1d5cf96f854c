// Peak files beside their media: the header's checks, and peaks read back
// from the entries at several resolutions. The input is the peak file; its
// media is fixed, and the input's date field is set to the media's so the
// fuzzer explores the rest of the header.
#include <cstdint>
#include <vector>

#include "tarnk/core/files/fileops.h"
#include "tarnk/loops/peaks/peak.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/peak_media.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::u16string media = tarn_fuzz::MakePeakMedia();
  static const DWORD date = KvDosGetDateTimeUTC(media.c_str());
  std::vector<uint8_t> file(data, data + size);
  constexpr size_t kDateAt = 36;
  if (file.size() >= kDateAt + 4)
    for (int i = 0; i < 4; ++i) file[kDateAt + i] = static_cast<uint8_t>(date >> (8 * i));
  tarn_fuzz::WriteScratch(tarn_fuzz::kPeakFileName, file.data(), file.size());
  IKvAudioPeak* peak = nullptr;
  if (FAILED(KvAudioPeak_CreateInstance(&peak, nullptr, media.c_str(), nullptr, 256, -1, KVPEAK_READONLY)) || !peak)
    return 0;
  peak->IsValid();
  BYTE header[64];
  peak->GetHeader(header, sizeof header);
  int16_t out[2 * 2 * 64];
  LONG got = 0;
  for (LONGLONG frames : {256LL, 1000LL, 5000LL}) {
    peak->GetPeaks(0, frames * 16, KVSAMPLETYPE_PCM16, out, 16, &got);
    peak->GetPeaks(100, frames, KVSAMPLETYPE_PCM8S, out, 8, &got);
    peak->GetPeaks16(0, frames * 8, out, 8, &got);
    peak->GetPeaksStep(0, frames, KVSAMPLETYPE_PCM16, out, 16, &got);
  }
  peak->Release();
  return 0;
}
