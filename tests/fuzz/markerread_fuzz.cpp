// The markers and regions of WAV and Wave64 files: the "cue " points with
// their LIST "adtl" names and region lengths, "kv01" and the Wave64 markers
// chunk, read from the input as a file; the two chunk bodies taken straight
// from the input (split at its first byte), and the input as entries.
#include <cstdint>
#include <vector>

#include "platform/com/stream.h"
#include "tarnk/media/meta/markerread.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.markers.wav", data, size);
  IStream* stream = nullptr;
  if (KvFMMeta_ReadMarkers(path.c_str(), &stream) == S_OK && stream) {
    BYTE block[512];
    ULONG got = 0;
    while (SUCCEEDED(stream->Read(block, sizeof block, &got)) && got) {
    }
    stream->Release();
  }
  if (size) {
    const size_t split = data[0] == 0 ? 1 : (data[0] < size ? data[0] : size);
    std::vector<BYTE> out;
    KvFMMeta_MarkersFromChunks(data + 1, split - 1, data + split, size - split, 44100, &out);
    KvFMMeta_MarkersFromEntries(data, size, 44100, &out);
  }
  return 0;
}
