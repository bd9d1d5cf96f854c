// Logical fonts, the realisation cache and the built-in test face.
#include "platform/gdi/font.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/lasterror.h"

namespace {

std::atomic<bool> gTestFontOnly{false};

bool IsTestFace(const LOGFONTW& lf) {
  static const char16_t kName[] = u"Tarn Test";
  for (int i = 0;; ++i) {
    if (lf.lfFaceName[i] != kName[i]) return false;
    if (!kName[i]) return true;
  }
}

// Turns a coverage bitmap (top-left at (left, top) above the baseline)
// about the pen position, sampling the source at each target pixel centre.
GdiGlyph Rotate(const GdiGlyph& g, int angle) {
  if (angle % 3600 == 0 || g.w == 0) return g;
  double a = angle * M_PI / 1800.0, c = std::cos(a), s = std::sin(a);
  // Source pixel (u, v) right/up of the pen maps to (u c - v s, u s + v c).
  double xs[4] = {double(g.left), double(g.left + g.w), double(g.left), double(g.left + g.w)};
  double ys[4] = {double(g.top), double(g.top), double(g.top - g.h), double(g.top - g.h)};
  double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (int i = 0; i < 4; ++i) {
    double x = xs[i] * c - ys[i] * s, y = xs[i] * s + ys[i] * c;
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  GdiGlyph out;
  out.left = static_cast<int>(std::floor(minX));
  out.top = static_cast<int>(std::ceil(maxY));
  out.w = static_cast<int>(std::ceil(maxX)) - out.left;
  out.h = out.top - static_cast<int>(std::floor(minY));
  out.cover.assign(static_cast<size_t>(out.w) * out.h, 0);
  for (int row = 0; row < out.h; ++row)
    for (int col = 0; col < out.w; ++col) {
      double x = out.left + col + 0.5, y = out.top - row - 0.5;
      double u = x * c + y * s, v = -x * s + y * c;  // back to the upright glyph
      int sc = static_cast<int>(std::floor(u - g.left)), sr = static_cast<int>(std::floor(g.top - v));
      if (sc >= 0 && sc < g.w && sr >= 0 && sr < g.h) out.cover[row * out.w + col] = g.cover[sr * g.w + sc];
    }
  return out;
}

// Fixed metrics for a cell height H: ascent H - H/4, descent H/4, every
// character H/2 wide (or the asked width); glyphs are solid boxes one pixel
// narrower than their advance, from one pixel below the cell top to the
// baseline. Spaces are blank.
class TestFace : public GdiFace {
 public:
  explicit TestFace(const LOGFONTW& lf) {
    int h = lf.lfHeight == 0 ? 16 : std::abs(lf.lfHeight);
    if (h < 2) h = 2;
    width_ = lf.lfWidth > 0 ? lf.lfWidth : std::max(1, h / 2);
    tm.tmHeight = h;
    tm.tmDescent = h / 4;
    tm.tmAscent = h - tm.tmDescent;
    tm.tmAveCharWidth = width_;
    tm.tmMaxCharWidth = width_;
    tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = lf.lfItalic;
    tm.tmUnderlined = lf.lfUnderline;
    tm.tmStruckOut = lf.lfStrikeOut;
    tm.tmPitchAndFamily = FF_MODERN | TMPF_TRUETYPE;  // fixed pitch: bit clear
    name = u"Tarn Test";
    underlinePos = 1;
    lineThickness = 1;
  }
  int advance(char32_t) override { return width_; }
  GdiGlyph render(char32_t c, int angle) override {
    GdiGlyph g;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return g;
    g.left = 0;
    g.top = tm.tmAscent - 1;
    g.w = std::max(1, width_ - 1);
    g.h = tm.tmAscent - 1;
    g.cover.assign(static_cast<size_t>(g.w) * g.h, 255);
    return Rotate(g, angle);
  }

 private:
  int width_;
};

struct FaceKey {
  LOGFONTW lf;
  bool operator<(const FaceKey& o) const { return std::memcmp(&lf, &o.lf, sizeof lf) < 0; }
};

}  // namespace

std::shared_ptr<const GdiGlyph> GdiFace::glyph(char32_t c, int angle) {
  {
    std::lock_guard<std::mutex> lock(cacheLock_);
    auto it = cache_.find({c, angle});
    if (it != cache_.end()) return it->second;
  }
  auto g = std::make_shared<const GdiGlyph>(render(c, angle));
  std::lock_guard<std::mutex> lock(cacheLock_);
  if (cache_.size() > 4096) cache_.clear();  // bounded: odd angles and scripts come and go
  cache_[{c, angle}] = g;
  return g;
}

GdiGlyph GdiRotateGlyph(const GdiGlyph& g, int angle) { return Rotate(g, angle); }

std::shared_ptr<GdiFace> GdiMakeTestFace(const LOGFONTW& lf) { return std::make_shared<TestFace>(lf); }

int GdiFont::Describe(int size, void* out) const {
  int need = static_cast<int>(sizeof(LOGFONTW));
  if (!out) return need;
  if (size < need) return 0;
  std::memcpy(out, &lf, sizeof lf);
  return need;
}

HFONT GdiNewFont(const LOGFONTW& lf) {
  auto* f = new GdiFont;
  f->lf = lf;
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(GdiAdd(f));
}

std::shared_ptr<GdiFace> GdiFaceOf(HFONT font) {
  GdiFont* f = GdiGet<GdiFont>(font, GdiKind::Font);
  LOGFONTW lf{};
  if (f) lf = f->lf;
  else lf.lfHeight = 16;
  bool test = gTestFontOnly.load() || IsTestFace(lf);
  // Escapement is applied when drawing; faces are shared across it.
  LOGFONTW key = lf;
  key.lfEscapement = key.lfOrientation = 0;
  key.lfUnderline = key.lfStrikeOut = 0;
  static std::mutex m;
  static std::map<FaceKey, std::shared_ptr<GdiFace>> cache[2];
  std::lock_guard<std::mutex> lock(m);
  auto& slot = cache[test ? 1 : 0][FaceKey{key}];
  if (!slot) {
    if (!test) slot = GdiMakeFreeTypeFace(key);
    if (!slot) slot = GdiMakeTestFace(key);
  }
  return slot;
}

extern "C" {

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return GdiNewFont(*lf);
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic != 0);
  lf.lfUnderline = static_cast<BYTE>(underline != 0);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut != 0);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return GdiNewFont(lf);
}

void Plat_GdiUseTestFont(BOOL on) { gTestFontOnly.store(on != 0); }

}  // extern "C"
