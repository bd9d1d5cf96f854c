/*
 * Builds interface fonts by id and keeps each with its measured cell size in one slot of g_fonts.
 * KvGetUIFont finds the slot and, if it is empty, MakeFont asks Describe for a LOGFONTW and
 * creates the font, falling back to a stock font. Heights and the character set are taken from the
 * screen at that moment and are not refreshed while the font is kept. Measuring goes through
 * KvGetTextExtent on a short-lived screen DC.
 */
#include "tarnk/core/ui/uifont.h"

#include <cstring>
#include <iterator>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/metrics.h"
#include "tarnk/core/startup/osversion.h"
#include "tarnk/core/ui/uiscreen.h"

namespace {

// Ids above 17 that have a font of their own; their slots follow those of
// ids 0-17.
constexpr int kTableIds[] = {100, 102, 104, 106, 108, 110, 112, 120, 129, 130, 134, 140, 141, 142, 143, 144, 145, 146};
constexpr int kLowIds = 18;
constexpr int kSlots = kLowIds + static_cast<int>(std::size(kTableIds));

struct FontSlot {
  HFONT font;
  SIZE size;
};
FontSlot g_fonts[kSlots];

// Ids 0-17 are their own slots and table ids follow in table order: 100 gets slot 18, 146 gets
// slot 35. Adding an id to kTableIds enlarges g_fonts by itself, but Describe needs a case for it
// too.
int SlotOf(int id) {
  if (id >= 0 && id < kLowIds) return id;
  for (int i = 0; i < static_cast<int>(std::size(kTableIds)); ++i)
    if (kTableIds[i] == id) return kLowIds + i;
  return -1;
}

bool IsStockFontId(int id) { return (id >= OEM_FIXED_FONT && id <= DEVICE_DEFAULT_FONT) || id == 16 || id == 17; }

HFONT StockGuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

// Rounds as the system's multiply-divide does: halves away from zero.
int MulDivRound(int a, int b, int c) {
  long long p = static_cast<long long>(a) * b;
  long long half = (c < 0 ? -c : c) / 2;
  return static_cast<int>((p < 0) != (c < 0) ? (p - half) / c : (p + half) / c);
}

int PixelsPerInchY() {
  KvScreenDc screen;
  int dpi = GetDeviceCaps(screen.get(), LOGPIXELSY);
  // The fallback also keeps StockPoints from dividing by zero.
  return dpi > 0 ? dpi : 96;
}

// Character height (cell height less internal leading) of a stock font.
int StockCharHeight(int stock) {
  KvScreenDc screen;
  TEXTMETRICW tm{};
  HGDIOBJ old = SelectObject(screen.get(), GetStockObject(stock));
  GetTextMetricsW(screen.get(), &tm);
  // The old font goes back before the DC is released at the end of the scope.
  SelectObject(screen.get(), old);
  return tm.tmHeight - tm.tmInternalLeading;
}

// Whole points, rounded down: a character height of 11 pixels at 96 dpi is 792 / 96, so 8 points.
int StockPoints(int stock) { return StockCharHeight(stock) * 72 / PixelsPerInchY(); }

// Negative because a negative lfHeight asks for character height, without internal leading, the
// same measure StockCharHeight returns. At 96 dpi 16 points give (1536 + 36) / 72 = 21, so -21.
int PointHeight(int points) { return -MulDivRound(points, PixelsPerInchY(), 72); }

void SetFace(LOGFONTW& lf, const char16_t* face) {
  // Clearing the whole field first provides the terminator, as the copy stops one character short
  // of LF_FACESIZE.
  std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
}

bool NewerSystem() { return KvOSVersionOK(KVOS_WINXP) != FALSE; }

const char16_t* GuiFace() { return NewerSystem() ? u"MS Shell Dlg 2" : u"MS Shell Dlg"; }

// Output precision and quality of the interface fonts.
void SetRendering(LOGFONTW& lf) {
  if (!NewerSystem()) {
    lf.lfOutPrecision = OUT_TT_PRECIS;
    lf.lfQuality = PROOF_QUALITY;
    return;
  }
  lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
  BOOL smoothing = FALSE;
  UINT type = 0;
  // The smoothing type counts only while smoothing is on; if either query fails the quality is
  // PROOF_QUALITY.
  bool clearType = SystemParametersInfoW(SPI_GETFONTSMOOTHING, 0, &smoothing, 0) && smoothing &&
                   SystemParametersInfoW(SPI_GETFONTSMOOTHINGTYPE, 0, &type, 0) && type == FE_FONTSMOOTHINGCLEARTYPE;
  lf.lfQuality = clearType ? CLEARTYPE_QUALITY : PROOF_QUALITY;
}

// A dialog-face font of the given height, weight and pitch.
LOGFONTW DialogFont(int height, int weight, BYTE pitch, const char16_t* face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = static_cast<BYTE>(KvGetUIFontCharset());
  lf.lfPitchAndFamily = pitch;
  SetFace(lf, face);
  SetRendering(lf);
  return lf;
}

// Expects ids 140-146 only, because id - 140 indexes the pick array below without a check. False
// sends MakeFont to the fallback font.
bool NonClientFont(int id, LOGFONTW* lf) {
  if (id >= 145) {
    if (!SystemParametersInfoW(SPI_GETICONTITLELOGFONT, sizeof *lf, lf, 0)) return false;
    if (id == 146) {
      lf->lfWidth = 0;
      // The bold variant must stand out from 145 even if the user's icon font is bold already, so
      // that one goes up to extra bold. Width 0 above lets the system choose a width to suit the
      // new weight.
      lf->lfWeight = lf->lfWeight >= FW_BOLD ? FW_EXTRABOLD : FW_BOLD;
    }
    return true;
  }
  NONCLIENTMETRICSW m{};
  m.cbSize = sizeof m;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof m, &m, 0)) return false;
  // The order is that of ids 140-144 and has to stay so.
  const LOGFONTW* pick[] = {&m.lfCaptionFont, &m.lfSmCaptionFont, &m.lfMenuFont, &m.lfStatusFont, &m.lfMessageFont};
  *lf = *pick[id - 140];
  return true;
}

// The description of font id, false when the system cannot give it.
bool Describe(int id, LOGFONTW* lf) {
  // The order of the tests matters: stock ids are copied from their stock object, ids from 140 up
  // come from the user's settings, and what remains is composed in the switch.
  if (IsStockFontId(id)) {
    if (GetObjectW(GetStockObject(id), sizeof *lf, lf) != sizeof *lf) return false;
    SetRendering(*lf);
    return true;
  }
  if (id >= 140) {
    if (!NonClientFont(id, lf)) return false;
    SetRendering(*lf);
    return true;
  }
  LOGFONTW gui{};
  GetObjectW(StockGuiFont(), sizeof gui, &gui);
  const int guiHeight = -StockCharHeight(DEFAULT_GUI_FONT);
  constexpr BYTE kSwiss = VARIABLE_PITCH | FF_SWISS, kModern = FIXED_PITCH | FF_MODERN;
  switch (id) {
    case 100: *lf = DialogFont(guiHeight, 0, kSwiss, GuiFace()); break;
    case 102: *lf = DialogFont(PointHeight(StockPoints(ANSI_FIXED_FONT) - 1), 0, kModern, u"Courier New"); break;
    case 104: *lf = DialogFont(guiHeight, FW_BOLD, kSwiss, GuiFace()); break;
    case 106:
    case 108:
      *lf = DialogFont(guiHeight, id == 108 ? FW_BOLD : 0, kSwiss, gui.lfFaceName);
      // These assignments must follow DialogFont, which has already set precision and quality
      // through SetRendering.
      lf->lfItalic = TRUE;
      lf->lfOutPrecision = OUT_DEFAULT_PRECIS;
      lf->lfQuality = PROOF_QUALITY;
      break;
    case 110:
    // One point below the GUI font: if that is 8 points, 7 points at 96 dpi give a height of -9.
    case 112:
      *lf = DialogFont(PointHeight(StockPoints(DEFAULT_GUI_FONT) - 1), id == 112 ? FW_BOLD : 0, kSwiss, GuiFace());
      break;
    case 120: *lf = DialogFont(PointHeight(StockPoints(ANSI_FIXED_FONT) - 2), 0, kModern, u"Courier New"); break;
    case 129: *lf = DialogFont(PointHeight(16), FW_MEDIUM, VARIABLE_PITCH, GuiFace()); break;
    case 130: *lf = DialogFont(PointHeight(12), FW_MEDIUM, kSwiss, GuiFace()); break;
    case 134: *lf = DialogFont(PointHeight(12), FW_BOLD, VARIABLE_PITCH, GuiFace()); break;
    default: return false;
  }
  return true;
}

HFONT Fallback(int id) {
  if (IsStockFontId(id)) return static_cast<HFONT>(GetStockObject(id));
  if (id == 102 || id == 120) return static_cast<HFONT>(GetStockObject(ANSI_FIXED_FONT));
  return StockGuiFont();
}

HFONT MakeFont(int id) {
  LOGFONTW lf{};
  HFONT font = Describe(id, &lf) ? CreateFontIndirectW(&lf) : nullptr;
  // The fallback ends up in the slot as well, so a font that could not be made is not tried again
  // until KvUIFonts_Free clears the slot.
  return font ? font : Fallback(id);
}

}  // namespace

extern "C" HFONT KvGetUIFont(int id) {
  int slot = SlotOf(id);
  // Ids 0-9 and 15 have slots but no font of their own; they get the GUI font and their font field
  // stays null.
  if (slot < 0 || (id < kLowIds && !IsStockFontId(id))) return StockGuiFont();
  if (!g_fonts[slot].font) g_fonts[slot].font = MakeFont(id);
  return g_fonts[slot].font;
}

extern "C" const SIZE* KvGetUIFontSize(int id) {
  int slot = SlotOf(id);
  if (slot < 0) return nullptr;
  FontSlot& s = g_fonts[slot];
  // Height 0 marks a size not measured yet. A failed measurement leaves 0 behind, so the next call
  // measures again. The returned pointer leads into g_fonts, and its values drop to 0 in
  // KvUIFonts_Free.
  if (s.size.cy == 0) {
    HFONT font = KvGetUIFont(id);
    if (!font || !KvGetFontSize(font, &s.size)) return nullptr;
  }
  return &s.size;
}

extern "C" BOOL KvGetFontSize(HFONT font, SIZE* size) { return KvGetTextExtent(font, u"0", 1, size); }

extern "C" BOOL KvGetTextExtent(HFONT font, LPCWSTR text, int length, SIZE* size) {
  if (!size) return FALSE;
  *size = SIZE{0, 0};
  if (!text) return FALSE;
  if (length < 1) length = lstrlenW(text);
  KvScreenDc screen;
  HGDIOBJ old = SelectObject(screen.get(), font);
  BOOL ok = GetTextExtentPoint32W(screen.get(), text, length, size);
  SelectObject(screen.get(), old);
  return ok;
}

extern "C" int KvGetUIFontCharset() {
  // Reads the character set of the font that a fresh screen DC has selected.
  KvScreenDc screen;
  return GetTextCharset(screen.get());
}

void KvUIFonts_Free() {
  for (FontSlot& s : g_fonts) {
    // A slot may hold a stock font from Fallback; DeleteObject has no effect on those.
    if (s.font) DeleteObject(s.font);
    s = FontSlot{};
  }
}
