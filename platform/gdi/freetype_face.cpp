// Faces from FreeType, found through fontconfig. The Windows face names the
// program asks for map to metric-compatible free fonts, so layouts measured
// in Windows fonts still fit.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <map>
#include <mutex>
#include <string>

#include "platform/gdi/font.h"
#include "platform/unicode.h"

namespace {

// One lock covers the FreeType calls in advance(), render() and the destructor, and the fontconfig
// lookup. It is not recursive, so code that holds it must not call advance() or render(), or drop
// the last reference to a face.
std::mutex& FtLock() {
  static std::mutex m;
  return m;
}

// Initialised once, on first use. A failure is remembered as null and not tried again, so later
// requests for a face return null too.
FT_Library Library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l)) l = nullptr;
    return l;
  }();
  return lib;
}

std::string Lower(std::string s) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which UTF-8 bytes above 0x7F would give where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The free family standing in for a Windows face.
std::string FamilyFor(const std::string& face) {
  // Keys must be in lower case, since the lookup lowers the requested name first: "Tahoma" is
  // looked up as "tahoma".
  static const std::map<std::string, std::string> map = {
      {"arial", "Liberation Sans"},         {"helvetica", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"}, {"ms shell dlg", "Liberation Sans"},
      {"ms shell dlg 2", "Liberation Sans"}, {"tahoma", "Liberation Sans"},
      {"microsoft sans serif", "Liberation Sans"}, {"system", "Liberation Sans"},
      {"segoe ui", "Liberation Sans"},      {"arial narrow", "Liberation Sans Narrow"},
      {"times new roman", "Liberation Serif"}, {"times", "Liberation Serif"},
      {"ms serif", "Liberation Serif"},     {"courier new", "Liberation Mono"},
      {"courier", "Liberation Mono"},       {"fixedsys", "Liberation Mono"},
      {"lucida console", "DejaVu Sans Mono"}, {"verdana", "DejaVu Sans"},
      {"marlett", "DejaVu Sans"},           {"wingdings", "DejaVu Sans"},
  };
  if (face.empty()) return "Liberation Sans";
  auto it = map.find(Lower(face));
  // An unlisted name goes through unchanged, in its own spelling, and fontconfig picks the nearest
  // match.
  return it != map.end() ? it->second : face;
}

// Owns one open FT_Face, scaled to a single size. The transform and the glyph slot belong to that
// FT_Face and are overwritten by each load, so advance() and render() hold FtLock() for their
// whole run.
class FreeTypeFace : public GdiFace {
 public:
  // Takes over the face, which the destructor closes. The caller must not hold FtLock(), because a
  // font without an OS/2 table gets its average width from advance(), which takes that lock.
  FreeTypeFace(FT_Face face, const LOGFONTW& lf, bool embolden, bool oblique)
      : face_(face), embolden_(embolden), oblique_(oblique) {
    int upem = face->units_per_EM ? face->units_per_EM : 2048;
    // Either table can be absent, in which case the pointer is null. Without OS/2 the face's own
    // ascender and descender serve; the latter is negative below the baseline, hence the sign
    // change.
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    int winAscent = os2 ? os2->usWinAscent : face->ascender;
    int winDescent = os2 ? os2->usWinDescent : -face->descender;
    // Guards the division below against a zero or negative cell. With 2048 units per em the
    // substitutes are 1843 and 409.
    if (winAscent + winDescent <= 0) {
      winAscent = upem * 9 / 10;
      winDescent = upem / 5;
    }
    // A positive height is the cell (ascent + descent), a negative one the
    // em; zero takes a 16-pixel cell.
    double ppem;
    // For example, -12 gives 12 pixels per em. A height of 16 with 2048 units per em and ascent
    // plus descent of 2288 gives 16 * 2048 / 2288, about 14.3.
    if (lf.lfHeight < 0) ppem = -lf.lfHeight;
    else ppem = double(lf.lfHeight ? lf.lfHeight : 16) * upem / (winAscent + winDescent);
    ppem_ = ppem;
    // The size is in 26.6 fixed point, hence the factor of 64. At 72 dpi a point is one pixel, so
    // ppem can be passed as points.
    FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(ppem * 64)), 72, 72);
    double scale = ppem / upem;
    tm.tmAscent = static_cast<LONG>(std::lround(winAscent * scale));
    tm.tmDescent = static_cast<LONG>(std::lround(winDescent * scale));
    // Summed from the rounded parts, not rounded by itself, so that height always equals ascent
    // plus descent.
    tm.tmHeight = tm.tmAscent + tm.tmDescent;
    tm.tmInternalLeading = tm.tmHeight - static_cast<LONG>(std::lround(ppem));
    if (tm.tmInternalLeading < 0) tm.tmInternalLeading = 0;
    if (hhea) {
      // The part of the line gap that the Windows cell does not already cover. With a gap of 100,
      // a cell of 2000 and an hhea height of 1950, 50 font units remain; a negative result becomes
      // 0.
      int gap = hhea->Line_Gap - ((winAscent + winDescent) - (hhea->Ascender - hhea->Descender));
      tm.tmExternalLeading = gap > 0 ? static_cast<LONG>(std::lround(gap * scale)) : 0;
    }
    tm.tmAveCharWidth = os2 ? static_cast<LONG>(std::lround(os2->xAvgCharWidth * scale)) : advance('x');
    tm.tmMaxCharWidth = static_cast<LONG>(std::lround(face->max_advance_width * scale));
    tm.tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm.tmItalic = lf.lfItalic;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    bool fixed = FT_IS_FIXED_WIDTH(face);
    // In TEXTMETRIC a set pitch bit means variable pitch.
    tm.tmPitchAndFamily = static_cast<BYTE>((fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE |
                                            (fixed ? FF_MODERN : FF_SWISS));
    // FreeType gives positions below the baseline as negative, while underlinePos counts
    // downwards. A position of 0 keeps the default of 1.
    if (face->underline_position)
      underlinePos = std::max(1, static_cast<int>(std::lround(-face->underline_position * scale)));
    lineThickness = std::max(1, static_cast<int>(std::lround(face->underline_thickness * scale)));
    const char* fam = face->family_name ? face->family_name : "";
    name = Plat_FromUtf8(fam);
  }
  ~FreeTypeFace() override {
    std::lock_guard<std::mutex> lock(FtLock());
    FT_Done_Face(face_);
  }

  // Returns the pen movement in whole pixels, always for upright text. A glyph that fails to load
  // counts as 0, and that result is cached as well.
  int advance(char32_t c) override {
    std::lock_guard<std::mutex> lock(FtLock());
    auto it = advances_.find(c);
    if (it != advances_.end()) return it->second;
    int adv = 0;
    FT_UInt gi = FT_Get_Char_Index(face_, c);
    // A transform stays on the face until replaced, so one left by a rotated render() has to be
    // cleared before measuring.
    FT_Set_Transform(face_, nullptr, nullptr);
    if (!FT_Load_Glyph(face_, gi, FT_LOAD_DEFAULT)) {
      // Advances are in 64ths of a pixel, and adding 32 rounds to nearest: 600 becomes 632 >> 6 =
      // 9. Emboldened glyphs get one pixel more.
      adv = static_cast<int>((face_->glyph->advance.x + 32) >> 6);
      if (embolden_) adv += 1;
    }
    advances_[c] = adv;
    return adv;
  }

  GdiGlyph render(char32_t c, int angle) override {
    std::lock_guard<std::mutex> lock(FtLock());
    GdiGlyph g;
    FT_UInt gi = FT_Get_Char_Index(face_, c);
    double a = angle * M_PI / 1800.0;
    // A rotation matrix in 16.16 fixed point, where 65536 is 1.0. An angle of 900 is 90 degrees
    // and gives the rows (0, -65536) and (65536, 0).
    FT_Matrix m{static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536)),
                static_cast<FT_Fixed>(std::lround(-std::sin(a) * 65536)),
                static_cast<FT_Fixed>(std::lround(std::sin(a) * 65536)),
                static_cast<FT_Fixed>(std::lround(std::cos(a) * 65536))};
    FT_Set_Transform(face_, angle ? &m : nullptr, nullptr);
    // Hinting fits outlines to the upright pixel grid, so it is turned off for rotated glyphs. A
    // failure here or in rendering returns an empty glyph of size 0.
    if (FT_Load_Glyph(face_, gi, FT_LOAD_DEFAULT | (angle ? FT_LOAD_NO_HINTING : 0))) return g;
    // Slant and weight are applied to the outline, so both must come before FT_Render_Glyph turns
    // it into a bitmap.
    if (oblique_) FT_GlyphSlot_Oblique(face_->glyph);
    if (embolden_) FT_GlyphSlot_Embolden(face_->glyph);
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL)) return g;
    const FT_Bitmap& bm = face_->glyph->bitmap;
    g.left = face_->glyph->bitmap_left;
    g.top = face_->glyph->bitmap_top;
    g.w = static_cast<int>(bm.width);
    g.h = static_cast<int>(bm.rows);
    g.cover.resize(static_cast<size_t>(g.w) * g.h);
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        // Rows are pitch bytes apart, which can be more than the width, so the copy goes row by
        // row and leaves out the padding.
        const unsigned char* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        // Monochrome bitmaps hold eight pixels per byte, leftmost in the top bit: x = 10 reads bit
        // 5 of byte 1 and becomes 0 or 255.
        g.cover[y * g.w + x] = bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) * 255
                                                                   : row[x];
      }
    return g;
  }

 private:
  FT_Face face_;
  bool embolden_, oblique_;
  double ppem_ = 0;
  // Advances by character, guarded by FtLock().
  std::map<char32_t, int> advances_;
};

}  // namespace

std::shared_ptr<GdiFace> GdiMakeFreeTypeFace(const LOGFONTW& lf) {
  std::u16string face16;
  // The bound matters when the name fills the whole array and has no terminator.
  for (int i = 0; i < LF_FACESIZE && lf.lfFaceName[i]; ++i) face16.push_back(lf.lfFaceName[i]);
  std::string family = FamilyFor(Plat_ToUtf8(face16));
  int weight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
  std::string file;
  int index = 0, gotWeight = FC_WEIGHT_REGULAR, gotSlant = FC_SLANT_ROMAN;
  {
    std::lock_guard<std::mutex> lock(FtLock());
    if (!Library()) return nullptr;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Fontconfig has its own weight scale, so the Windows weight is converted; 400 becomes
    // FC_WEIGHT_REGULAR.
    FcPatternAddInteger(pat, FC_WEIGHT, static_cast<int>(FcWeightFromOpenTypeDouble(weight)));
    FcPatternAddInteger(pat, FC_SLANT, lf.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    // Weight and slant are set above; fontconfig's default substitution is
    // left out as it leaks the program's name on every call.
    FcResult res;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!match) return nullptr;
    FcChar8* path = nullptr;
    // The path belongs to the match pattern, so it is copied before the pattern is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) file = reinterpret_cast<char*>(path);
    // Picks the face inside a collection file. Where a property is missing, the defaults set above
    // stay.
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &gotWeight);
    FcPatternGetInteger(match, FC_SLANT, 0, &gotSlant);
    FcPatternDestroy(match);
  }
  if (file.empty()) return nullptr;
  FT_Face face = nullptr;
  {
    std::lock_guard<std::mutex> lock(FtLock());
    if (FT_New_Face(Library(), file.c_str(), index, &face)) return nullptr;
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  }
  // Styles the found file lacks are made up, as Windows does.
  bool embolden = weight >= FW_SEMIBOLD && gotWeight < FC_WEIGHT_DEMIBOLD;
  bool oblique = lf.lfItalic && gotSlant == FC_SLANT_ROMAN;
  // Built after the lock is released, since the constructor may take it again.
  return std::make_shared<FreeTypeFace>(face, lf, embolden, oblique);
}
