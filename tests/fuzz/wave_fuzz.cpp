// Wave, Wave64 and AIFF headers: recognising, reading the format and data
// position, and repairing a damaged header in place.
#include <cstdint>
#include <cstdlib>

#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "tarnk/media/iff.h"
#include "tarnk/media/waveheader.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

HANDLE Open(const std::u16string& path, bool write) {
  return CreateFileW(path.c_str(), GENERIC_READ | (write ? GENERIC_WRITE : 0), FILE_SHARE_READ, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.wav", data, size);
  ULONGLONG frames = 0, offset = 0;
  std::free(KvGetFileWfx(path.c_str(), &frames, &offset));
  KvFileIsWave(path.c_str(), FALSE);
  KvFileIsWave(path.c_str(), TRUE);
  KvFileIsWave64(path.c_str(), FALSE);
  KvFileIsAiff(path.c_str());
  HANDLE h = Open(path, false);
  if (h != INVALID_HANDLE_VALUE) {
    WAVEFORMATEX f;
    DWORD aframes = 0, aoffset = 0;
    iff_GetAIFFWfx(h, &f, &aframes, &aoffset);
    tKVIFFMARKER marker;
    for (WORD id = 1; id < 4; ++id) iff_FindMarker(h, &marker, id);
    CloseHandle(h);
  }
  // The repairs write: each works on its own copy of the input.
  for (bool w64 : {false, true}) {
    const std::u16string copy = tarn_fuzz::WriteScratch("fix.wav", data, size);
    HANDLE f = Open(copy, true);
    if (f == INVALID_HANDLE_VALUE) continue;
    if (w64)
      KvFixTrashedW64(f, nullptr, 4096);
    else
      KvFixTrashedWav(f, nullptr, 4096);
    CloseHandle(f);
    std::free(KvGetFileWfx(copy.c_str(), &frames, &offset));
  }
  return 0;
}
