// TextOut, ExtTextOut and text measurement.
#include "platform/gdi/text.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/colour.h"
#include "platform/gdi/paint.h"

namespace {

// Joins a surrogate pair into one code point and moves i onto the low half, so the caller's own
// ++i steps past both: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. An unpaired surrogate
// is returned as it stands.
char32_t CodeAt(const WCHAR* s, int n, int& i) {
  char32_t c = s[i];
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
    c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
    ++i;
  }
  return c;
}

// Clip area narrowed to a device rectangle for the duration.
class ClipTo {
 public:
  // A null rectangle makes the object do nothing. Otherwise the old clip is kept for the
  // destructor and the new one is its intersection with the rectangle. With no clip set, the whole
  // raster stands in for it.
  ClipTo(GdiDc& d, const RECT* r) : d_(d), on_(r != nullptr) {
    if (!on_) return;
    hadClip_ = d.s.hasClip;
    old_ = d.s.clip;
    GdiRaster ras = d.target();
    GdiRegionData base = d.s.hasClip ? d.s.clip : GdiRegionData::FromRect(0, 0, ras.width, ras.height);
    d.s.clip = GdiRegionData::Combine(base, GdiRegionData::FromRect(r->left, r->top, r->right, r->bottom), RGN_AND);
    d.s.hasClip = true;
    d.clipChanged();
  }
  // Puts back both the region and the hasClip flag, then calls clipChanged() as the constructor
  // does after its own change.
  ~ClipTo() {
    if (!on_) return;
    d_.s.clip = std::move(old_);
    d_.s.hasClip = hadClip_;
    d_.clipChanged();
  }

 private:
  GdiDc& d_;
  bool on_;
  bool hadClip_ = false;
  GdiRegionData old_;
};

// Mixes one pixel towards the text colour by coverage a. One-bit targets can't blend, so coverage
// of 128 or more sets the pixel and less leaves it alone.
void Coverage(const GdiRaster& ras, int x, int y, uint8_t a, uint32_t text) {
  if (!a) return;
  if (ras.bpp == 1) {
    if (a >= 128) ras.put(x, y, GdiMonoOf(text));
    return;
  }
  if (a == 255) {
    ras.put(x, y, text);
    return;
  }
  uint32_t dst = ras.get(x, y), out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    int dc = (dst >> sh) & 0xFF, tc = (text >> sh) & 0xFF;
    // The 127, signed like the difference, rounds to nearest where plain division would truncate
    // towards zero. From 0 to 255 at a = 128: (32640 + 127) / 255 = 128.
    out |= static_cast<uint32_t>(dc + ((tc - dc) * a + (tc > dc ? 127 : -127)) / 255) << sh;
  }
  ras.put(x, y, out);
}

}  // namespace

// The character extra is added once per code point, so a surrogate pair gets it once.
int GdiTextWidth(GdiDc& dc, GdiFace& face, const WCHAR* s, int n) {
  int w = 0;
  for (int i = 0; i < n; ++i) w += face.advance(CodeAt(s, n, i)) + dc.s.charExtra;
  return w;
}

// Measures the run, turns the alignment into a baseline origin, paints the backgrounds, then the
// glyphs, then the underline and strikeout. Backgrounds must come first, or they would cover the
// text.
void GdiDrawRun(GdiDc& d, int x, int y, UINT align, UINT options, const RECT* rect, const WCHAR* s, int n,
                const INT* dx) {
  GdiFont* font = GdiGet<GdiFont>(d.s.font, GdiKind::Font);
  std::shared_ptr<GdiFace> face = GdiFaceOf(d.s.font);
  int angle = font ? font->lf.lfEscapement : 0;
  bool underline = font && font->lf.lfUnderline, strike = font && font->lf.lfStrikeOut;
  // Advances of each character.
  std::vector<int> adv;
  std::vector<char32_t> codes;
  for (int i = 0, k = 0; i < n; ++i, ++k) {
    codes.push_back(CodeAt(s, n, i));
    // A caller's dx replaces both the font's advance and the character extra.
    adv.push_back(dx ? dx[k] : face->advance(codes.back()) + d.s.charExtra);
  }
  int width = 0;
  for (int a : adv) width += a;
  const TEXTMETRICW& tm = face->tm;
  // lfEscapement counts tenths of a degree, so 900 is a quarter turn counter-clockwise.
  double rad = angle * M_PI / 1800.0, ca = std::cos(rad), sa = std::sin(rad);
  // Along the baseline (ca, -sa); "down" from it (sa, ca).
  int hoff = (align & TA_CENTER) == TA_CENTER ? -width / 2 : (align & TA_RIGHT) ? -width : 0;
  // TA_BASELINE (24) contains the TA_BOTTOM bit (8), so it is compared in full and tested first;
  // TA_CENTER (6) and TA_RIGHT (2) above work the same way. With top alignment the baseline lies
  // tmAscent below y.
  int voff = (align & TA_BASELINE) == TA_BASELINE ? 0 : (align & TA_BOTTOM) ? -tm.tmDescent : tm.tmAscent;
  // Rotates the alignment offsets with the text. At 900, ca is 0 and sa is 1, so a right-aligned
  // run 40 wide (hoff -40) starts 40 pixels below y and climbs to it.
  double ox = x + d.dx() + hoff * ca + voff * sa, oy = y + d.dy() - hoff * sa + voff * ca;
  RECT dev{};
  if (rect) dev = RECT{rect->left + d.dx(), rect->top + d.dy(), rect->right + d.dx(), rect->bottom + d.dy()};
  GdiInk bk = GdiSolidInk(d, d.s.bkColour);
  if ((options & ETO_OPAQUE) && rect) GdiFillRect(d, dev.left, dev.top, dev.right, dev.bottom, bk, R2_COPYPEN);
  // Lives until the function returns, so it limits the text background, glyphs and line
  // decorations, but not the opaque rectangle already filled above.
  ClipTo clip(d, (options & ETO_CLIPPED) && rect ? &dev : nullptr);
  int left = static_cast<int>(std::lround(ox)), base = static_cast<int>(std::lround(oy));
  if (d.s.bkMode == OPAQUE && angle == 0 && !(options & ETO_OPAQUE))
    GdiFillRect(d, left, base - tm.tmAscent, left + width, base + tm.tmDescent, bk, R2_COPYPEN);
  GdiRaster ras = d.target();
  if (!ras.bits) return;
  uint32_t text = GdiPixel(d.s.textColour);
  // The pen position stays fractional and is rounded per glyph. At 45 degrees an advance of 7
  // moves 4.95 each way, and rounding the running sum would let the error build up.
  double px = ox, py = oy;
  for (size_t i = 0; i < codes.size(); ++i) {
    // The shared pointer keeps the glyph alive while g refers to it.
    std::shared_ptr<const GdiGlyph> gp = face->glyph(codes[i], angle);
    const GdiGlyph& g = *gp;
    int gx = static_cast<int>(std::lround(px)) + g.left, gy = static_cast<int>(std::lround(py)) - g.top;
    // Visits just the parts of the glyph box inside the clip. Coverage is indexed from the box's
    // own corner, g.w bytes to a row.
    d.clipArea().forEachRectIn(gx, gy, gx + g.w, gy + g.h, [&](int x0, int y0, int x1, int y1) {
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) Coverage(ras, xx, yy, g.cover[(yy - gy) * g.w + (xx - gx)], text);
    });
    px += adv[i] * ca;
    py -= adv[i] * sa;
  }
  if (angle == 0) {
    GdiInk ink = GdiSolidInk(d, d.s.textColour);
    if (underline)
      GdiFillRect(d, left, base + face->underlinePos, left + width, base + face->underlinePos + face->lineThickness, ink,
                  R2_COPYPEN);
    if (strike) {
      // Strikeout sits a third of the ascent above the baseline: 4 pixels for an ascent of 12.
      int sy = base - tm.tmAscent / 3;
      GdiFillRect(d, left, sy, left + width, sy + face->lineThickness, ink, R2_COPYPEN);
    }
  }
}

extern "C" {

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR s, UINT n, const INT* dx) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || (n && !s)) return FALSE;
  if (d->record) {
    d->log("ExtTextOut", {x, y, static_cast<LONG>(options)}, s, static_cast<int>(n));
    // The edges are appended to the entry just logged, so this must directly follow the log call.
    if (rect)
      for (LONG v : {rect->left, rect->top, rect->right, rect->bottom}) d->record->back().args.push_back(v);
  }
  if (n == 0) {
    // No text: at most the opaque rectangle (a common solid fill), with no
    // font to look up.
    if ((options & ETO_OPAQUE) && rect)
      GdiFillRect(*d, rect->left + d->dx(), rect->top + d->dy(), rect->right + d->dx(), rect->bottom + d->dy(),
                  GdiSolidInk(*d, d->s.bkColour), R2_COPYPEN);
    return TRUE;
  }
  bool cp = d->s.textAlign & TA_UPDATECP;
  // Under TA_UPDATECP the x and y passed in are ignored in favour of the current position.
  if (cp) x = d->s.current.x, y = d->s.current.y;
  GdiDrawRun(*d, x, y, d->s.textAlign, options, rect, s, static_cast<int>(n), dx);
  if (cp) {
    std::shared_ptr<GdiFace> face = GdiFaceOf(d->s.font);
    d->s.current.x += GdiTextWidth(*d, *face, s, static_cast<int>(n));
  }
  return TRUE;
}

BOOL TextOutW(HDC dc, int x, int y, LPCWSTR s, int n) {
  // Checked before the cast, which would turn a negative count into a huge one.
  if (n < 0) return FALSE;
  return ExtTextOutW(dc, x, y, 0, nullptr, s, static_cast<UINT>(n), nullptr);
}

// An empty string measures 0 wide but still has the font's full height.
BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR s, int n, LPSIZE size) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !size || n < 0 || (n && !s)) return FALSE;
  std::shared_ptr<GdiFace> face = GdiFaceOf(d->s.font);
  size->cx = GdiTextWidth(*d, *face, s, n);
  size->cy = face->tm.tmHeight;
  return TRUE;
}

// The dx entries are running totals, and the loop goes on past maxExtent so that size covers the
// whole string. Advances 5, 5, 5 with a limit of 12 give dx 5, 10, 15, a fit of 2 and a width of
// 15.
BOOL GetTextExtentExPointW(HDC dc, LPCWSTR s, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !size || n < 0 || (n && !s)) return FALSE;
  std::shared_ptr<GdiFace> face = GdiFaceOf(d->s.font);
  int w = 0, count = 0;
  for (int i = 0; i < n; ++i) {
    w += face->advance(s[i]) + d->s.charExtra;
    if (dx) dx[i] = w;
    if (w <= maxExtent) count = i + 1;
  }
  if (fit) *fit = count;
  size->cx = w;
  size->cy = face->tm.tmHeight;
  return TRUE;
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !tm) return FALSE;
  *tm = GdiFaceOf(d->s.font)->tm;
  // These three values come from the selected font's LOGFONT and overwrite those copied from the
  // face.
  if (GdiFont* f = GdiGet<GdiFont>(d->s.font, GdiKind::Font)) {
    tm->tmUnderlined = f->lf.lfUnderline;
    tm->tmStruckOut = f->lf.lfStrikeOut;
    tm->tmCharSet = f->lf.lfCharSet;
  }
  return TRUE;
}

BOOL GetCharWidth32W(HDC dc, UINT first, UINT last, LPINT widths) {
  GdiDc* d = GdiDcOf(dc);
  if (!d || !widths || last < first) return FALSE;
  std::shared_ptr<GdiFace> face = GdiFaceOf(d->s.font);
  // The range includes both ends, so widths needs last - first + 1 entries. The character extra is
  // not added.
  for (UINT c = first; c <= last; ++c) widths[c - first] = face->advance(c);
  return TRUE;
}

int GetTextFaceW(HDC dc, int n, LPWSTR name) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return 0;
  std::u16string face;
  if (GdiFont* f = GdiGet<GdiFont>(d->s.font, GdiKind::Font))
    for (int i = 0; i < LF_FACESIZE && f->lf.lfFaceName[i]; ++i) face.push_back(f->lf.lfFaceName[i]);
  // A font created without a face name reports the name of the face it resolved to.
  if (face.empty()) face = GdiFaceOf(d->s.font)->name;
  // Without a buffer the result counts the terminator; with one it doesn't. "Arial" gives 6 for a
  // null name, while n = 4 stores "Ari" and returns 3.
  if (!name) return static_cast<int>(face.size()) + 1;
  if (n <= 0) return 0;
  int k = std::min(n - 1, static_cast<int>(face.size()));
  std::copy(face.begin(), face.begin() + k, name);
  name[k] = 0;
  return k;
}

int GetTextCharset(HDC dc) {
  GdiDc* d = GdiDcOf(dc);
  if (!d) return DEFAULT_CHARSET;
  GdiFont* f = GdiGet<GdiFont>(d->s.font, GdiKind::Font);
  // A DC without a font object reports ANSI_CHARSET, whereas an invalid DC reports
  // DEFAULT_CHARSET.
  return f ? f->lf.lfCharSet : ANSI_CHARSET;
}

}  // extern "C"
