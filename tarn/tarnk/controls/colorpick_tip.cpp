// The colour picker's tooltip: one tool over the whole client area whose
// text names the part under the mouse with its value, renewed whenever the
// mouse reaches another part.
#include "platform/win32.h"
#include "platform/window/commctrl.h"
#include "tarnk/controls/colorpick_internal.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Drives a single tooltip tool whose text follows the region under the mouse. Cp_TipHover turns a
// screen point into a region and, when that region is new, has CpTipShow format its text into
// cp->tip and push it to the control. hoverRegion and tipActive in cp remember what was last
// shown, so Cp_TipRefresh can rebuild the text without a mouse move. Cp_TipCreate must have run
// first; if it failed, cp->tooltip is null and the other entry points do nothing.
constexpr UINT_PTR kCpTipTool = 1;
constexpr int kCpTipInitialMs = 500, kCpTipAutoPopMs = 5000;
// Texts by region and colour space (RGB, HSL); 0 when the region has none.
constexpr UINT kCpTipSpace[2] = {48528, 48536};
constexpr UINT kCpTipPick = 48529;
constexpr UINT kCpTipValue[2][4] = {{48521, 48522, 48523, 48524}, {48533, 48534, 48525, 48524}};
constexpr UINT kCpTipLuminance = 48525, kCpTipHueLuminance = 48526;
constexpr UINT kCpTipNtsc = 48530, kCpTipPal = 48531, kCpTipBoth = 48532;

// The window handle and uId together identify the tool, so adding it and updating it later must
// both use this descriptor. The rectangle and text pointer are taken from cp afresh on each call.
TOOLINFOW CpTipTool(tKVCOLORPICK* cp) {
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = cp->hwnd;
  ti.uId = kCpTipTool;
  ti.rect = cp->client;
  ti.lpszText = cp->tip;
  return ti;
}

// The result can serve as a format string, so a missing text becomes an empty string instead of a
// null pointer.
LPCWSTR CpTipString(UINT id) {
  LPCWSTR s = KvGetString(KVLANG_KERNEL, id);
  return s ? s : u"";
}

// Formats the region's text into the tip buffer; false when it has none.
bool CpTipFormat(tKVCOLORPICK* cp, DWORD region) {
  float d[4];
  Cp_Display(cp, d);
  const bool hsl = cp->space != 0;
  cp->tip[0] = 0;
  switch (region) {
    case KVCP_SPACE: KvPrintF(cp->tip, KVCP_TIPCHARS, u"%s", CpTipString(kCpTipSpace[hsl ? 1 : 0])); return true;
    case KVCP_PICK: KvPrintF(cp->tip, KVCP_TIPCHARS, u"%s", CpTipString(kCpTipPick)); return true;
    case KVCP_GAMUT: {
      const DWORD bits = cp->gamutBits & 3;
      if (!bits) return false;
      // Both bits set (3) choose 48532, bit 0 alone (1) chooses 48531 and bit 1 alone (2) chooses
      // 48530.
      const UINT id = bits == 3 ? kCpTipBoth : (bits == 1 ? kCpTipPal : kCpTipNtsc);
      KvPrintF(cp->tip, KVCP_TIPCHARS, u"%s", CpTipString(id));
      return true;
    }
    case KVCP_SPECTRUM: {
      const KVHSL h = Cp_RgbToHsl(cp->colour);
      // A negative hue means the colour has none, so only the lightness is given. Otherwise hue
      // 0.25 with lightness 0.5 passes 90 and 50.
      if (h.hue < 0)
        KvPrintF(cp->tip, KVCP_TIPCHARS, CpTipString(kCpTipLuminance), h.lightness * 100);
      else
        KvPrintF(cp->tip, KVCP_TIPCHARS, CpTipString(kCpTipHueLuminance), h.hue * 360, h.lightness * 100);
      return true;
    }
    default: break;
  }
  int i = -1;
  // Ramps and edit fields share one index, so the ramp and the field of the same channel show the
  // same text. The index must stay within 0..3, the size of d and of each kCpTipValue row.
  if (region >= KVCP_RAMP1 && region <= KVCP_ALPHA) i = static_cast<int>(region - KVCP_RAMP1);
  else if (region >= KVCP_EDIT1 && region <= KVCP_EDIT4) i = static_cast<int>(region - KVCP_EDIT1);
  if (i < 0) return false;
  // The hue reads in degrees, everything else in per cent.
  const double scale = hsl && i == 0 ? 360.0 : 100.0;
  KvPrintF(cp->tip, KVCP_TIPCHARS, CpTipString(kCpTipValue[hsl ? 1 : 0][i]), d[i] * scale);
  return true;
}

void CpTipShow(tKVCOLORPICK* cp, DWORD region) {
  if (!CpTipFormat(cp, region)) return;
  SendMessageW(cp->tooltip, TTM_ACTIVATE, TRUE, 0);
  cp->tipActive = 1;
  TOOLINFOW ti = CpTipTool(cp);
  SendMessageW(cp->tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(cp->tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

}  // namespace

void Cp_TipCreate(tKVCOLORPICK* cp) {
  cp->tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, cp->hwnd, nullptr, KvKernel_State()->module, nullptr);
  if (!cp->tooltip) return;
  SendMessageW(cp->tooltip, TTM_SETDELAYTIME, TTDT_INITIAL, MAKELPARAM(kCpTipInitialMs, 0));
  SendMessageW(cp->tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, MAKELPARAM(kCpTipAutoPopMs, 0));
  // No delay when the tip moves on from one part to the next.
  SendMessageW(cp->tooltip, TTM_SETDELAYTIME, TTDT_RESHOW, 0);
  // Stays inactive until Cp_TipHover finds a region that has a text.
  SendMessageW(cp->tooltip, TTM_ACTIVATE, FALSE, 0);
  SendMessageW(cp->tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(KvGetUIFont(100)), 0);
  TOOLINFOW ti = CpTipTool(cp);
  SendMessageW(cp->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void Cp_TipRelay(tKVCOLORPICK* cp, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!cp->tooltip) return;
  MSG m{};
  m.hwnd = cp->hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  SendMessageW(cp->tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

void Cp_TipHover(tKVCOLORPICK* cp, POINT screen) {
  if (!cp->tooltip) return;
  const HWND capture = GetCapture();
  // While another window holds the capture, the mouse is not the picker's to describe.
  if (capture && capture != cp->hwnd) return;
  POINT p = screen;
  ScreenToClient(cp->hwnd, &p);
  // Hit-test messages can repeat with the mouse at rest; an unchanged point ends here before any
  // hit test.
  if (p.x == cp->lastMouse.x && p.y == cp->lastMouse.y) return;
  cp->lastMouse = p;
  // During a drag the dragged region keeps the tip, even when the mouse has strayed over another
  // part.
  const DWORD region = cp->dragRegion ? cp->dragRegion : static_cast<DWORD>(Cp_HitTest(cp, p));
  if (!region) {
    cp->hoverRegion = 0;
    cp->tipActive = 0;
    SendMessageW(cp->tooltip, TTM_ACTIVATE, FALSE, 0);
    return;
  }
  // Testing tipActive as well lets the same region try again as long as no tip is active.
  if (region == cp->hoverRegion && cp->tipActive) return;
  CpTipShow(cp, region);
  cp->hoverRegion = region;
}

void Cp_TipRefresh(tKVCOLORPICK* cp) {
  if (cp->tooltip && cp->hoverRegion) CpTipShow(cp, cp->hoverRegion);
}
