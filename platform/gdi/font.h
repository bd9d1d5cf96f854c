// Fonts: logical fonts, and the faces they realise to. Windows face names
// map to metric-compatible free fonts found through fontconfig; the
// built-in test face "Tarn Test" has fixed metrics and box glyphs, so text
// layout in tests does not depend on installed fonts.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/object.h"

// A rendered glyph: coverage 0-255, placed relative to the pen position on
// the baseline (left to the right, top upwards, as in FreeType).
struct GdiGlyph {
  int left = 0, top = 0, w = 0, h = 0;
  std::vector<uint8_t> cover;
};

class GdiFace {
 public:
  virtual ~GdiFace() = default;
  TEXTMETRICW tm{};
  std::u16string name;
  int underlinePos = 1;  // below the baseline
  int lineThickness = 1;
  virtual int advance(char32_t c) = 0;
  // The glyph turned counter-clockwise by angle tenths of a degree.
  virtual GdiGlyph render(char32_t c, int angle) = 0;
  // render(), remembered: the same glyphs come back in every paint.
  std::shared_ptr<const GdiGlyph> glyph(char32_t c, int angle);

 private:
  std::mutex cacheLock_;
  std::map<std::pair<char32_t, int>, std::shared_ptr<const GdiGlyph>> cache_;
};

struct GdiFont : GdiObject {
  GdiFont() : GdiObject(GdiKind::Font) {}
  LOGFONTW lf{};
  std::shared_ptr<GdiFace> face;  // realised on first use
  int Describe(int size, void* out) const override;
};

// The face a font realises to (never null: an unknown face falls back).
std::shared_ptr<GdiFace> GdiFaceOf(HFONT font);
std::shared_ptr<GdiFace> GdiMakeTestFace(const LOGFONTW& lf);
// Null when no free font can be loaded.
std::shared_ptr<GdiFace> GdiMakeFreeTypeFace(const LOGFONTW& lf);
HFONT GdiNewFont(const LOGFONTW& lf);
GdiGlyph GdiRotateGlyph(const GdiGlyph& g, int angle);

extern "C" {
PLATAPI HFONT CreateFontIndirectW(const LOGFONTW* lf);
PLATAPI HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                          DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                          DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
// Every font realises to the test face while on (tests only).
PLATAPI void Plat_GdiUseTestFont(BOOL on);
}
#define CreateFontIndirect CreateFontIndirectW
#define CreateFont CreateFontW
