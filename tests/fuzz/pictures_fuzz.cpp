// JPEG and PNG pictures: the loaders from memory and from files.
#include <cstdint>

#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/jpegio.h"
#include "tarnk/imaging/pngio.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BITMAPINFOHEADER* dib = nullptr;
  KvDibFromPng(&dib, data, size);
  KvDibFree(dib, 0);
  const std::u16string path = tarn_fuzz::WriteScratch("in.pic", data, size);
  // Reset before the next loader, so one that fails without setting dib hands null to KvDibFree
  // instead of the picture freed just before.
  dib = nullptr;
  KvLoadDiskPngDibEx(path.c_str(), &dib);
  KvDibFree(dib, 0);
  dib = nullptr;
  KvLoadJpegDib(nullptr, path.c_str(), KVJPEG_LOAD_FILE, &dib);
  KvDibFree(dib, 0);
  return 0;
}
