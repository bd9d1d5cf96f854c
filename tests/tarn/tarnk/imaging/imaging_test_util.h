// Helpers shared by the picture tests: owned DIBs and direct pixel access.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tarnk/imaging/dib.h"
#include "tarnk/skins/dibbits.h"

namespace imagingtest {

struct DibDeleter {
  void operator()(BITMAPINFOHEADER* dib) const { KvDibFree(dib, 0); }
};
using DibPtr = std::unique_ptr<BITMAPINFOHEADER, DibDeleter>;

inline DibPtr MakeDib(int type, LONG width, LONG height, const std::vector<RGBQUAD>& palette = {}) {
  BITMAPINFOHEADER* dib = nullptr;
  const HRESULT hr = KvDibAlloc(&dib, type, width, height, palette.empty() ? nullptr : palette.data(),
                                int(palette.size()), KVDIB_ZEROINIT);
  EXPECT_EQ(hr, S_OK) << "type " << type;
  return DibPtr(dib);
}

inline ptrdiff_t Stride(const BITMAPINFOHEADER* dib) { return KvDibGetStride(dib, 0); }

// Address of pixel row y (top-down) of a DIB.
inline BYTE* Row(const BITMAPINFOHEADER* dib, LONG y) {
  return KvDibGetBits(dib) + (dib->biHeight - 1 - y) * Stride(dib);
}
inline BYTE* Px32(const BITMAPINFOHEADER* dib, LONG x, LONG y) { return Row(dib, y) + 4 * x; }

inline std::string Hex(const BYTE* p, size_t n) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof(buf), "%02X ", p[i]);
    s += buf;
  }
  return s;
}

inline std::string RunCapture(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof(buf), f)) out.append(buf, n);
    pclose(f);
  }
  return out;
}

// The Debian interpreter, which has numpy and PIL.
inline const char* Python() { return "/usr/bin/python3"; }

}  // namespace imagingtest
