// The RIFF, Wave64 and IFF chunk layers: finding chunks and lists, counting
// list entries, reading a chunk's body whole, and deleting a chunk.
#include <cstdint>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/chunkio.h"
#include "tarnk/media/iff.h"
#include "tarnk/media/riff.h"
#include "tarnk/media/riff64.h"
#include "tarnk/media/waveheader.h"
#include "tests/fuzz/fuzz_support.h"

using kvmedia::Fcc;
using kvmedia::FccBE;

// Runs the three chunk layers in turn over one read/write handle to the same scratch file. No
// result is compared with an expected one, so a bad input shows up only as a crash or a sanitizer
// report.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.chunks", data, size);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  DWORD chunkSize = 0, count = 0, listSize = 0;
  LONG r = 0;
  riff_FindChunkHeaderInRIFF(h, Fcc("data"), &chunkSize, &r);
  if (riff_FindListChunkFromStart(h, Fcc("INFO"), &listSize) == 0) {
    // The list size is unsigned but the entry counter takes a signed LONG, so it is clamped rather
    // than cast.
    LONG rl = kvmedia::ClampLong(listSize);
    riff_GetNumListEntries(h, &count, &rl);
  }
  riff_SeekDataStart(h);
  tKVRIFFDATA block = {0, nullptr};
  // The header read fills block.size, which the body read then takes. Eight passes bound the work,
  // and the first failure ends the walk.
  for (int n = 0; n < 8; ++n) {
    DWORD id = 0;
    if (riff_ReadChunkHeader(h, &id, &block.size) != 0) break;
    if (riff_ReadDataAlloc(h, &block) != 0) break;
    KvGlobalFreePtr(block.data);
    block.data = nullptr;
  }
  ULONGLONG size64 = 0;
  LONGLONG r64 = 0;
  riff64_FindChunkHeaderInRIFF(h, KVGUID_W64_DATA, &size64, &r64);
  riff64_FindListChunkFromStart(h, KVGUID_W64_FMT, &size64);
  riff64_SeekDataStart(h);
  // A fixed budget of 1,048,576 replaces whatever size was found, so counting runs even when no
  // list was.
  r64 = 1 << 20;
  riff64_GetNumListEntries(h, &count, &r64);
  DWORD formSize = 0;
  iff_FindChunkFromStart(h, FccBE("SSND"), &formSize);
  DWORD deleted = 0;
  ULONGLONG deleted64 = 0;
  // Deletion comes last because it changes the file the searches read. The input's length picks
  // one layer: 10 bytes gives 10 % 3 = 1, the Wave64 case.
  switch (size % 3) {
    case 0:
      riff_DeleteChunk(h, Fcc("LIST"), &deleted, FALSE);
      break;
    case 1:
      riff64_DeleteChunk(h, KVGUID_W64_JUNK, &deleted64);
      break;
    default:
      iff_DeleteChunk(h, FccBE("MARK"), &deleted);
      break;
  }
  CloseHandle(h);
  return 0;
}
