// The registry cache of video plug-ins: the values under "DXImageTransCache"
// are outside bytes (anyone may write the registry). The input becomes the
// cached count and entries, with the signature of an empty installed set so
// the reader takes them; the entries are also decoded one by one.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "tarnk/imageproc/vfx/vfxregistry.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr DWORD kMostEntries = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarn_fuzz::ScratchDir();
  for (size_t at = 0; at + KVVFX_ENTRY_BYTES <= size; at += KVVFX_ENTRY_BYTES) {
    tKVVIDEOPLUGINENTRY entry;
    KvVfxEntryFromBytes(data + at, &entry);
    if (entry.description[KVVFX_DESCRIPTION_CHARS - 1] != 0) __builtin_trap();
  }
  HKVMETRIC key = nullptr;
  if (FAILED(KvMetric_Open(&key, u"DXImageTransCache", 1, u"Plug-In Description"))) return 0;
  const BYTE zeroSum[16] = {};
  KvSetMetricBinary(key, KVVFX_CACHE_CLASSSUM, zeroSum, sizeof zeroSum);
  KvSetMetric(key, KVVFX_CACHE_DATESUM, 0);
  const DWORD count = size ? std::min<DWORD>(data[0] % (kMostEntries + 1), kMostEntries) : 0;
  KvSetMetric(key, KVVFX_CACHE_COUNT, count);
  // Each entry takes the next piece of the input, whatever its length.
  size_t at = size ? 1 : 0;
  for (DWORD i = 0; i < count; ++i) {
    const size_t length = std::min<size_t>(size - at, KVVFX_ENTRY_BYTES + (i % 2));
    KvSetMetricBinary(key, LONG(KVVFX_CACHE_FIRSTENTRY + i), data + at, DWORD(length));
    at += length;
  }
  tKVLIST* list = nullptr;
  KvVideoPlugin_SmartEnum(&list, key, FALSE, 0);
  if (list) KvList_Destroy(list);
  KvMetric_Close(key);
  return 0;
}
