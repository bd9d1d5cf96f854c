// The extraction's walk of a table of contents: any tracks, index points and
// stretch give marks whose RIFF chunks add up to the sizes they declare.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cddrvs/kvcdx/daex.h"
#include "platform/cd/cdtoc.h"
#include "tarnk/core/containers/list.h"

namespace {

uint32_t FuzzU32(const uint8_t*& data, size_t& size) {
  uint32_t v = 0;
  const size_t n = size < 4 ? size : 4;
  if (n == 0) return 0;
  memcpy(&v, data, n);
  data += n;
  size -= n;
  return v;
}

uint32_t ChunkU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint32_t start = FuzzU32(data, size), sectors = FuzzU32(data, size);
  const DWORD tracks = FuzzU32(data, size) % 100;
  _toc toc{};
  if (tracks && cdrtoc_AllocTrackList(&toc, tracks) != S_OK) return 0;
  for (DWORD i = 0; i < tracks; ++i) {
    _track& t = toc.tracks[i];
    t.number = i + 1;
    t.start = FuzzU32(data, size);
    t.sectors = FuzzU32(data, size);
    const DWORD indexes = FuzzU32(data, size) % 4;
    if (indexes && cdrtoc_AllocIndexList(&t, indexes) == S_OK)
      for (DWORD k = 0; k < indexes; ++k) t.indexes[k] = FuzzU32(data, size);
  }
  tKVLIST* marks = nullptr;
  if (Daex_TocMarks(&toc, start, sectors, &marks) == S_OK) {
    BYTE* bytes = nullptr;
    size_t n = 0;
    if (Daex_MarkChunks(marks, &bytes, &n) == S_OK && n) {
      // "cue " with 4 + 24 per mark, then optionally one LIST running to the end.
      if (n < 12 || memcmp(bytes, "cue ", 4) != 0 ||
          ChunkU32(bytes + 4) != 4 + 24u * static_cast<uint32_t>(marks->count))
        __builtin_trap();
      const size_t list = 8 + ChunkU32(bytes + 4);
      if (list != n &&
          (list + 12 > n || memcmp(bytes + list, "LIST", 4) != 0 || list + 8 + ChunkU32(bytes + list + 4) != n))
        __builtin_trap();
    }
    free(bytes);
    KvList_Destroy(marks);
  }
  if (tracks) cdrtoc_FreeTrackList(&toc);
  return 0;
}
