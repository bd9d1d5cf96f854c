/*
 * Mixes system colours into the program's own palette and turns tint preferences and skin requests
 * into the values the skin loader takes. Channel arithmetic is done in integers and capped at 255.
 */
#include "shell/appskin_colors.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/syscolor.h"
#include "tarnk/skins/skindraw.h"

namespace {

BYTE AppSkinColors_Lift(BYTE c, int by) { return static_cast<BYTE>(std::min(255, c + by)); }

COLORREF AppSkinColors_Lighter(COLORREF c, int by) {
  return RGB(AppSkinColors_Lift(GetRValue(c), by), AppSkinColors_Lift(GetGValue(c), by),
             AppSkinColors_Lift(GetBValue(c), by));
}

COLORREF AppSkinColors_Average(COLORREF a, COLORREF b) {
  return RGB((GetRValue(a) + GetRValue(b)) / 2, (GetGValue(a) + GetGValue(b)) / 2,
             (GetBValue(a) + GetBValue(b)) / 2);
}

}  // namespace

// Shadow (160,160,160) and highlight (0,120,215) average to (80,140,187), brightness 135. That is
// 25 from the shadow's 160, so the channels scale to (94,165,221). Times 1.3 they become 122, 214
// and 287; values above 196 jump to 255, giving (122,255,255).
COLORREF AppSkin_AccentColor(COLORREF shadow, COLORREF highlight) {
  const COLORREF m = AppSkinColors_Average(shadow, highlight);
  int ch[3] = {GetRValue(m), GetGValue(m), GetBValue(m)};
  const int g = (ch[0] + ch[1] + ch[2]) / 3;
  const int k = (GetRValue(shadow) + GetGValue(shadow) + GetBValue(shadow)) / 3;
  if (g - k > 20 || k - g > 20) {
    for (int& c : ch) c = g ? std::min(255, c * k / g) : c;  // g is 0 only for black
  }
  for (int& c : ch) {
    c = c * 13 / 10;
    if (c > 196) c = 255;
  }
  return RGB(ch[0], ch[1], ch[2]);
}

void AppSkin_DeriveColors(COLORREF selectionBase, tKVAPPSKINCOLORS* out) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE), highlight = GetSysColor(COLOR_HIGHLIGHT);
  out->selection = KvSkin_BlendColor(selectionBase, highlight, 90, FALSE);
  out->hover = KvSkin_BlendColor(face, highlight, 64, TRUE);
  // Needs the selection colour computed above.
  out->selectionText = AppSkinColors_Average(GetSysColor(COLOR_HIGHLIGHTTEXT), out->selection);
  out->lightFace = AppSkinColors_Lighter(face, 8);
  out->lighterFace = AppSkinColors_Lighter(face, 16);
  out->white = RGB(255, 255, 255);
  out->accent = AppSkin_AccentColor(GetSysColor(COLOR_BTNSHADOW), highlight);
}

BYTE AppSkin_TintByte(double tint) {
  // Written as a negated test because every comparison with NaN is false.
  if (!(tint > 0)) return 0;  // negatives and NaN from a damaged preference
  return static_cast<BYTE>(std::min(255.0, std::round(tint * 255)));
}

// Tints 0.25 and 0.5 give bytes 191 and 128, so the word is 0xBF80.
DWORD AppSkin_TintWord(double tintA, double tintB) {
  return static_cast<DWORD>(AppSkin_TintByte(1 - tintA)) << 8 | AppSkin_TintByte(tintB);
}

int AppSkin_ChooseBaseSkin(int requested, int fileValue, BOOL highColor) {
  if (!highColor) return 0;
  int base = requested;
  // Request 1 with file value 2 gives 2; with file value 7 it stays 1.
  if (requested != 0 && fileValue >= 1 && fileValue <= 3) base = fileValue;
  return base >= 4 || base < 0 ? 0 : base;
}
