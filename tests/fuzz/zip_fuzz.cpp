// Zip archives: opening, listing, and extracting every entry to memory and
// (streamed and whole) to a file.
#include <cstdint>

#include "tarnk/core/files/globalptr.h"
#include "tarnk/media/archive/zipreader.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::u16string path = tarn_fuzz::WriteScratch("in.zip", data, size);
  static const std::u16string target = tarn_fuzz::WinPath(tarn_fuzz::ScratchPath("out.bin"));
  for (DWORD flags : {0u, KVZIP_NAMEONLY}) {
    tKVZIP* zip = nullptr;
    if (KvZip_Open(path.c_str(), flags, &zip) != S_OK) return 0;
    KvZipEnum_GetTotalUncompressedSize(zip);
    tKVZIPENUM* e = nullptr;
    if (KvZipEnum_Create(zip, &e) == S_OK) {
      tKVZIPENTRY* entry = nullptr;
      // Bounded: a directory of a few million tiny entries is valid, but a
      // run must stay short.
      for (int n = 0; n < 64 && KvZipEnum_Next(e, &entry) == S_OK; ++n) {
        BYTE* bytes = nullptr;
        if (KvZipEnum_ExtractToMemory(zip, entry, &bytes) == S_OK) KvGlobalFreePtr(bytes);
        if (flags == 0 && n < 4)
          for (BOOL streaming : {TRUE, FALSE}) KvZipEnum_Extract(zip, entry, target.c_str(), streaming, nullptr);
        KvGlobalFreePtr(entry);
      }
      KvZipEnum_Destroy(e);
    }
    WCHAR name[MAX_PATH];
    KvZipEnum_GetFileName(zip, 0, name, MAX_PATH);
    KvZipEnum_GetUncompressedSizeFromIndex(zip, 1);
    KvZip_Close(zip);
  }
  return 0;
}
