// Entries of the loop analysis store (transients and markers): read for the
// key the bytes claim and
// for a fixed key, and an entry that reads back is written again byte for
// byte the same.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tracks/media_analysis_store.h"

namespace {

uint64_t AnStoreFuzz_Get(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tKVANALYSISKEY key{};
  key.path = u"C:\\loops\\fuzz.wav";
  key.frames = 176400;
  tKVANALYSIS read;
  MediaAnalysisStore_Parse(data, size, key, &read);
  if (size < 96) return 0;
  // The key the header names, so that the body is read too.
  key.fileSize = AnStoreFuzz_Get(data + 8, 8);
  key.fileTime = AnStoreFuzz_Get(data + 16, 8);
  key.contentHash = AnStoreFuzz_Get(data + 24, 8);
  key.frames = static_cast<INT64>(AnStoreFuzz_Get(data + 32, 8));
  key.rate = static_cast<DWORD>(AnStoreFuzz_Get(data + 40, 4));
  key.channels = static_cast<WORD>(AnStoreFuzz_Get(data + 44, 2));
  key.bits = static_cast<WORD>(AnStoreFuzz_Get(data + 46, 2));
  key.tag = static_cast<WORD>(AnStoreFuzz_Get(data + 48, 2));
  key.beats = static_cast<DWORD>(AnStoreFuzz_Get(data + 52, 4));
  for (int i = 0; i < KVANALYSIS_SETTINGS; ++i) key.settings[i] = static_cast<DWORD>(AnStoreFuzz_Get(data + 68 + 4 * i, 4));
  const uint64_t chars = AnStoreFuzz_Get(data + 56, 4);
  key.path.clear();
  for (uint64_t i = 0; i < chars && 96 + 2 * i + 1 < size; ++i)
    key.path += static_cast<char16_t>(AnStoreFuzz_Get(data + 96 + 2 * i, 2));
  if (MediaAnalysisStore_Parse(data, size, key, &read) == S_OK) {
    const std::vector<BYTE> again = MediaAnalysisStore_Format(key, read);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) abort();
  }
  return 0;
}
