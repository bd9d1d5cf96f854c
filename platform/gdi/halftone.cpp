/*
 * Builds a 256-entry palette anew for each CreateHalftonePalette call, and keeps one shared copy,
 * made on first use, for SelectPalette. That copy is returned as the previous palette whatever was
 * selected, because nothing is stored on the device context. RealizePalette therefore has no
 * change to report.
 */
#include "platform/gdi/halftone.h"

#include <cstdlib>
#include <mutex>

namespace {

constexpr int kCubeLevels = 6;
constexpr int kCubeEntries = kCubeLevels * kCubeLevels * kCubeLevels;  // 216
constexpr int kPaletteEntries = 256;

HPALETTE MakeHalftone() {
  // LOGPALETTE already contains one entry, so only 255 are added.
  size_t bytes = sizeof(LOGPALETTE) + (kPaletteEntries - 1) * sizeof(PALETTEENTRY);
  auto* lp = static_cast<LOGPALETTE*>(std::calloc(1, bytes));
  if (!lp) return nullptr;
  lp->palVersion = 0x300;
  lp->palNumEntries = kPaletteEntries;
  int i = 0;
  for (int r = 0; r < kCubeLevels; ++r)
    for (int g = 0; g < kCubeLevels; ++g)
      for (int b = 0; b < kCubeLevels; ++b)
        lp->palPalEntry[i++] = PALETTEENTRY{static_cast<BYTE>(r * 51), static_cast<BYTE>(g * 51),
                                            static_cast<BYTE>(b * 51), 0};
  // The 40 entries after the cube run from 0 to 255: k = 1 gives 255 / 39 = 6, k = 39 gives 255.
  for (int k = 0; i < kPaletteEntries; ++i, ++k) {
    BYTE v = static_cast<BYTE>(k * 255 / (kPaletteEntries - kCubeEntries - 1));
    lp->palPalEntry[i] = PALETTEENTRY{v, v, v, 0};
  }
  HPALETTE p = CreatePalette(lp);
  std::free(lp);
  return p;
}

// The palette every device context starts with.
HPALETTE DefaultPalette() {
  static std::once_flag once;
  static HPALETTE palette;
  std::call_once(once, [] { palette = MakeHalftone(); });
  return palette;
}

}  // namespace

HPALETTE CreateHalftonePalette(HDC) { return MakeHalftone(); }

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
  if (!dc || !palette) return nullptr;
  return DefaultPalette();
}

UINT RealizePalette(HDC) { return 0; }
