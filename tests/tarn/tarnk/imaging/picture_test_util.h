// Helpers of the picture file tests: fixture paths, reading files, and
// bringing a loaded DIB to top-down R, G, B, A bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "support/test_env.h"
#include "tarnk/imaging/dib.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace picturetest {

inline std::string Fixture(const std::string& name) { return tarn_test::DataDir() + "/imaging/" + name; }
inline std::u16string WinFixture(const std::string& name) { return Plat_LinuxToWinPath(Fixture(name)); }

inline std::vector<BYTE> Bytes(const std::string& path) {
  const std::string s = tarn_test::ReadFile(path);
  return std::vector<BYTE>(s.begin(), s.end());
}

// Top-down R, G, B, A bytes of every pixel; 16-bit samples by their high
// byte, grey and palette pixels spelled out.
inline std::vector<BYTE> CanonicalRgba(const BITMAPINFOHEADER* dib) {
  const int type = KvGetPixelType(dib);
  const RGBQUAD* table = KvDibColorTable(dib);
  std::vector<BYTE> out;
  for (LONG y = 0; y < dib->biHeight; ++y) {
    const BYTE* row = imagingtest::Row(dib, y);
    for (LONG x = 0; x < dib->biWidth; ++x) {
      BYTE r = 0, g = 0, b = 0, a = 255;
      auto grey = [&](int bits) {
        const int v = (row[x * bits / 8] >> (8 - bits - (x * bits) % 8)) & ((1 << bits) - 1);
        r = g = b = BYTE(v * 255 / ((1 << bits) - 1));
      };
      auto entry = [&](int index) {
        r = table[index].rgbRed;
        g = table[index].rgbGreen;
        b = table[index].rgbBlue;
      };
      switch (type) {
        case KVPT_GRAY1: grey(1); break;
        case KVPT_GRAY2: grey(2); break;
        case KVPT_GRAY4: grey(4); break;
        case KVPT_GRAY8: grey(8); break;
        case KVPT_GRAY16: r = g = b = row[2 * x + 1]; break;
        case KVPT_PAL4: entry((row[x / 2] >> ((x % 2) ? 0 : 4)) & 15); break;
        case KVPT_PAL8: entry(row[x]); break;
        case KVPT_RGB24: b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2]; break;
        case KVPT_RGBA32: b = row[4 * x], g = row[4 * x + 1], r = row[4 * x + 2], a = row[4 * x + 3]; break;
        case KVPT_RGBA64:
          b = row[8 * x + 1], g = row[8 * x + 3], r = row[8 * x + 5], a = row[8 * x + 7];
          break;
        default: ADD_FAILURE() << "pixel type " << type; break;
      }
      out.insert(out.end(), {r, g, b, a});
    }
  }
  return out;
}

inline std::string HexOf(const std::vector<BYTE>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (BYTE v : bytes) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

}  // namespace picturetest
