/*
 * Turns colour ids into COLORREFs through a table of 62 entries that can be changed at run time.
 * Entries are stored unresolved and Resolve interprets the top byte at each read, so an entry tied
 * to a system colour follows that colour. KvGetUIColor adds a last step, matching the result to
 * what the screen can show.
 */
#include "tarnk/core/ui/uicolour.h"

#include <array>

#include "platform/gdi.h"
#include "tarnk/core/ui/hsl.h"
#include "tarnk/core/ui/uiscreen.h"

namespace {

constexpr std::array<DWORD, KVUICOLOR_COUNT> kDefaults = {
    RGB(0, 0, 100),     RGB(0, 0, 200),     RGB(0, 0, 100),     RGB(0, 0, 200),    RGB(255, 255, 255),
    RGB(0, 0, 0),       RGB(0, 0, 240),     RGB(192, 192, 192), RGB(128, 128, 0),  RGB(255, 0, 255),
    RGB(100, 0, 0),     RGB(200, 0, 0),     RGB(100, 0, 0),     RGB(200, 0, 0),    RGB(255, 255, 255),
    RGB(0, 0, 0),       RGB(0, 0, 240),     RGB(192, 192, 192), RGB(128, 128, 0),  RGB(255, 0, 255),
    RGB(0, 72, 0),      RGB(0, 193, 0),     RGB(0, 72, 0),      RGB(0, 193, 0),    RGB(255, 255, 255),
    RGB(0, 0, 0),       RGB(0, 0, 240),     RGB(192, 192, 192), RGB(128, 128, 0),  RGB(255, 0, 255),
    RGB(219, 142, 87),  RGB(84, 158, 101),  RGB(0, 128, 128),   RGB(0, 128, 0),    RGB(0, 128, 0),
    RGB(0, 128, 128),   RGB(255, 0, 0),     RGB(0, 0, 255),     RGB(0, 128, 128),  RGB(0, 255, 255),
    RGB(92, 92, 92),    RGB(255, 0, 0),     RGB(0, 0, 255),     RGB(0, 128, 255),  RGB(255, 255, 255),
    RGB(192, 192, 192), RGB(255, 0, 0),     RGB(56, 95, 125),   RGB(56, 95, 125),  RGB(189, 87, 219),
    RGB(219, 87, 87),   RGB(0, 0, 128),     RGB(249, 244, 0),   RGB(33, 97, 255),  RGB(253, 210, 181),
    RGB(146, 0, 114),   RGB(255, 255, 255), RGB(230, 230, 230), RGB(33, 97, 255),  RGB(255, 0, 0),
    RGB(0, 0, 192),     RGB(230, 230, 230),
};

// Starts as a copy of the defaults; kDefaults itself stays constant because negative ids still
// read it.
std::array<DWORD, KVUICOLOR_COUNT> g_current = kDefaults;

// Colour bits per pixel of the screen, as a bitmap made for it has them.
int ScreenDepth() {
  // Measures a 1 x 1 compatible bitmap; 0 when that fails, which WithContrast treats like a screen
  // with few colours.
  KvScreenDc screen;
  HBITMAP probe = CreateCompatibleBitmap(screen.get(), 1, 1);
  BITMAP bm{};
  int depth = probe && GetObjectW(probe, sizeof bm, &bm) ? bm.bmPlanes * bm.bmBitsPixel : 0;
  if (probe) DeleteObject(probe);
  return depth;
}

// A grey near the middle is lost against the usual grey faces on screens
// with many colours: it moves out to luminance 90 or 150.
COLORREF WithContrast(COLORREF colour) {
  if (ScreenDepth() <= 8) return colour;
  DWORD hsl = KvRGBtoHSL(colour);
  int lum = KVHSL_LUM(hsl);
  // Only weakly saturated colours of luminance 91-149 move: 120 goes down to 90 and 121 up to 150.
  // Both targets lie outside the range.
  if (KVHSL_SAT(hsl) >= 20 || lum < 91 || lum > 149) return colour;
  return KvHSLtoRGB(KVHSL(KVHSL_HUE(hsl), KVHSL_SAT(hsl), lum > 120 ? 150 : 90));
}

COLORREF Resolve(DWORD value) {
  // For example 0x0400000F reads system colour 15; an entry with another top byte is returned
  // unchanged.
  switch (value >> 24) {
    case 0x04: return GetSysColor(static_cast<int>(value & 0xFFFFFF));
    case 0x05: return WithContrast(GetSysColor(static_cast<int>(value & 0xFFFFFF)));
    default: return value;
  }
}

}  // namespace

void KvUIColors_LoadDefaults() {
  g_current = kDefaults;
}

extern "C" COLORREF KvGetUIColorAbsolute(int id) {
  // The sign only selects the table: 100 reads g_current[0] and -100 reads kDefaults[0]. Below 100
  // it makes no difference.
  const int index = id < 0 ? -id : id;
  if (index < KVUICOLOR_FIRST) return GetSysColor(index);
  if (index > KVUICOLOR_LAST) return 0xFFFFFFFFu;
  return Resolve((id < 0 ? kDefaults : g_current)[index - KVUICOLOR_FIRST]);
}

extern "C" COLORREF KvGetUIColor(int id) {
  COLORREF colour = KvGetUIColorAbsolute(id);
  // An id beyond the table came back as 0xFFFFFFFF, which is CLR_INVALID and must not be matched
  // to a real screen colour.
  if (colour == CLR_INVALID) return colour;
  KvScreenDc screen;
  COLORREF shown = GetNearestColor(screen.get(), colour);
  return shown == CLR_INVALID ? colour : shown;
}

extern "C" BOOL KvSetUIColor(int id, DWORD value) {
  if (id < KVUICOLOR_FIRST || id > KVUICOLOR_LAST) return FALSE;
  g_current[id - KVUICOLOR_FIRST] = value;
  return TRUE;
}
