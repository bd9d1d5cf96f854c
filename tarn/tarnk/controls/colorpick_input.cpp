// The colour picker's input: hit test, mouse drags of the ramps, the alpha
// column and the spectrum, the buttons and the corrected swatch, arrow-key
// nudges, the Tab order through its parts and the edit fields.
#include <cstdlib>

#include "platform/win32.h"
#include "platform/window/input.h"
#include "tarnk/controls/colorpick_internal.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"

namespace {

// One arrow press moves a value by a hundredth of its 0..1 range, so 0.50 becomes 0.51.
constexpr float kCpNudge = 0.01f;

// The right and bottom edges are outside, so an all-zero rectangle contains no point. Parts that
// the layout leaves out rely on this.
bool CpIn(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
bool CpHasAlpha(const tKVCOLORPICK* cp) { return (cp->flags & KVCPF_ALPHA) != 0; }
bool CpHasEdits(const tKVCOLORPICK* cp) { return (cp->flags & KVCPF_EDITS) != 0; }

// Goes through Cp_Display, so the marker follows the current space: the same colour sits elsewhere
// once the ramps show hue, saturation and lightness.
LONG CpRampMarkerX(const tKVCOLORPICK* cp, int i) {
  float d[4];
  Cp_Display(cp, d);
  return Cp_FractionToPoint(cp->ramps[i], d[i], 0).x;
}

// The column is opaque at the top: alpha 1 gives the first row, alpha 0 the last.
LONG CpAlphaMarkerY(const tKVCOLORPICK* cp) { return Cp_FractionToPoint(cp->leftColumn, 0, 1 - cp->colour.alpha).y; }

POINT CpSpectrumMarker(const tKVCOLORPICK* cp, bool* grey) {
  double x, y;
  Cp_SpectrumPosition(cp->colour, &x, &y);
  *grey = x < 0;
  // Hue 0 and hue 1 are the same red, and Cp_RgbToHsl reports pure red as 1. The flag from the
  // last drag tells which edge the user was at, so the marker does not jump across.
  if (x == 1 && cp->atLeftEdge) x = 0;
  return Cp_FractionToPoint(cp->spectrum, *grey ? 0 : x, y);
}

// Common start of a drag, called once dragOffset and any new colour are set. A non-zero dragRegion
// is what CpDragTo, CpRelease and CpKeyDown take as a running drag, and the capture keeps mouse
// moves coming when the pointer leaves the window.
void CpBeginDrag(tKVCOLORPICK* cp, DWORD region) {
  cp->dragRegion = region;
  cp->focusPart = region;
  SetCapture(cp->hwnd);
  if (cp->flags & KVCPF_NOTIFY) Cp_Notify(cp, KVCPN_BEGINDRAG);
  Cp_RefreshEdits(cp);
  Cp_GamutCheck(cp);
  Cp_Changed(cp);
}

// Reads the four shown values, replaces one and writes them back together, so the same code serves
// both spaces. Index 3 is alpha in either.
void CpSetDisplayValue(tKVCOLORPICK* cp, int index, float v) {
  float d[4];
  Cp_Display(cp, d);
  d[index] = v;
  Cp_SetFromDisplay(cp, d);
}

// Starts a marker drag when the point is on one; true when it did.
bool CpPressMarker(tKVCOLORPICK* cp, POINT p) {
  for (int i = 0; i < 3; ++i) {
    const LONG x = CpRampMarkerX(cp, i);
    // The marker hangs below its ramp, so the zone starts at the ramp's bottom edge, which CpIn no
    // longer counts as part of the ramp.
    if (std::abs(p.x - x) <= 6 && p.y >= cp->ramps[i].bottom && p.y <= cp->ramps[i].bottom + 6) {
      // Remembers how far off the marker the press was. Pressed 3 pixels to its right, x is 3, and
      // CpDragTo subtracts it so that the marker does not jump to the pointer.
      cp->dragOffset = POINT{p.x - x, 0};
      CpBeginDrag(cp, KVCP_RAMP1 + i);
      return true;
    }
  }
  if (CpHasAlpha(cp)) {
    const LONG y = CpAlphaMarkerY(cp);
    if (p.x >= cp->leftColumn.right && p.x <= cp->leftColumn.right + 6 && std::abs(p.y - y) <= 6) {
      cp->dragOffset = POINT{0, p.y - y};
      CpBeginDrag(cp, KVCP_ALPHA);
      return true;
    }
  }
  bool grey = false;
  const POINT m = CpSpectrumMarker(cp, &grey);
  // A grey has no hue, so its marker is a line across the whole spectrum and can be gripped
  // anywhere along it, or on the arrow at the right. A coloured marker is gripped within 8 pixels
  // of its centre.
  const bool onMarker = grey ? (p.x >= cp->spectrum.left && p.x <= cp->spectrum.right + 6 && std::abs(p.y - m.y) <= 6)
                             : (std::abs(p.x - m.x) <= 8 && std::abs(p.y - m.y) <= 8);
  if (!onMarker) return false;
  cp->dragOffset = POINT{p.x - m.x, p.y - m.y};
  // Keeps the drag on greys: CpDragTo then ignores the horizontal position and changes just the
  // lightness.
  cp->greyDrag = grey ? 1 : 0;
  CpBeginDrag(cp, KVCP_SPECTRUM);
  return true;
}

// Takes the focus even when disabled, but changes nothing then. Markers are tried before areas
// because the spectrum's marker lies within the spectrum, and a press on it must not pick a new
// colour.
void CpPress(tKVCOLORPICK* cp, POINT p) {
  cp->dragOffset = POINT{0, 0};
  SetFocus(cp->hwnd);
  if (Cp_IsDisabled(cp)) return;
  if (CpPressMarker(cp, p)) {
    Cp_Repaint(cp);
    return;
  }
  double fx, fy;
  for (int i = 0; i < 3; ++i) {
    if (!CpIn(cp->ramps[i], p)) continue;
    // Saved before the press changes the colour, since Escape during the drag puts this value
    // back.
    cp->beforeDrag = cp->colour;
    Cp_PointToFraction(cp->ramps[i], p, &fx, &fy);
    // A press 50 pixels into a ramp 200 wide sets its value to 0.25. The colour is set before
    // CpBeginDrag so that the edits, gamut check and notice there see the new one.
    CpSetDisplayValue(cp, i, static_cast<float>(fx));
    CpBeginDrag(cp, KVCP_RAMP1 + i);
    Cp_Repaint(cp);
    return;
  }
  if (CpIn(cp->spectrum, p)) {
    cp->beforeDrag = cp->colour;
    Cp_PointToFraction(cp->spectrum, p, &fx, &fy);
    cp->colour = Cp_SpectrumColour(cp, fx, fy);
    cp->greyDrag = 0;
    CpBeginDrag(cp, KVCP_SPECTRUM);
  } else if (CpHasAlpha(cp) && CpIn(cp->leftColumn, p)) {
    cp->beforeDrag = cp->colour;
    Cp_PointToFraction(cp->leftColumn, p, &fx, &fy);
    // Turned round because the fraction grows downwards while opacity grows upwards.
    CpSetDisplayValue(cp, 3, static_cast<float>(1 - fy));
    CpBeginDrag(cp, KVCP_ALPHA);
  } else if (cp->spaceAllowed && CpIn(cp->spaceButton, p)) {
    Cp_SwitchSpace(cp);
    cp->focusPart = KVCP_SPACE;
  } else if (CpIn(cp->pickButton, p)) {
    BYTE bgr[3];
    // A cancelled sample leaves the colour alone, but the button still becomes the focus part.
    if (Cp_SampleScreen(cp, bgr)) {
      // The sample has no alpha byte, so the colour becomes opaque unless the flag asks to keep
      // the present alpha.
      const float alpha = (cp->flags & KVCPF_KEEPALPHA) ? cp->colour.alpha : 1.0f;
      constexpr float kByteScale = 0.00392156862745098f;
      cp->colour = KVDIBPIXEL{bgr[0] * kByteScale, bgr[1] * kByteScale, bgr[2] * kByteScale, alpha};
      Cp_RefreshEdits(cp);
      Cp_GamutCheck(cp);
      Cp_Changed(cp);
    }
    cp->focusPart = KVCP_PICK;
  } else if (Cp_WarningShown(cp) && CpIn(cp->correctedSwatch, p)) {
    Cp_ApplyCorrection(cp);
    // The correction clears the warning, and the swatch is no Tab stop without one, so the focus
    // part moves on to the spectrum.
    cp->focusPart = KVCP_SPECTRUM;
  }
  Cp_Repaint(cp);
}

// Cp_PointToFraction clamps, so dragging beyond an end holds the value at 0 or 1. The colour is
// repainted and reported on each move; the edit fields and the gamut warning wait for CpRelease.
void CpDragTo(tKVCOLORPICK* cp, POINT at) {
  const POINT p{at.x - cp->dragOffset.x, at.y - cp->dragOffset.y};
  double fx, fy;
  const DWORD r = cp->dragRegion;
  if (r >= KVCP_RAMP1 && r <= KVCP_RAMP3) {
    Cp_PointToFraction(cp->ramps[r - KVCP_RAMP1], p, &fx, &fy);
    CpSetDisplayValue(cp, static_cast<int>(r - KVCP_RAMP1), static_cast<float>(fx));
    if (r == KVCP_RAMP1) Cp_TipRefresh(cp);
  } else if (r == KVCP_ALPHA) {
    Cp_PointToFraction(cp->leftColumn, p, &fx, &fy);
    CpSetDisplayValue(cp, 3, static_cast<float>(1 - fy));
  } else if (r == KVCP_SPECTRUM) {
    Cp_PointToFraction(cp->spectrum, p, &fx, &fy);
    // Must be read before a grey drag replaces fx with -1.
    cp->atLeftEdge = fx <= 0;
    if (cp->greyDrag) fx = -1;
    cp->colour = Cp_SpectrumColour(cp, fx, fy);
  } else {
    return;
  }
  Cp_Repaint(cp);
  Cp_Changed(cp);
}

void CpRelease(tKVCOLORPICK* cp) {
  if (GetCapture() == cp->hwnd) ReleaseCapture();
  cp->dragOffset = POINT{0, 0};
  // Also the way out after Escape, which clears dragRegion but leaves the capture to be released
  // here.
  if (!cp->dragRegion) {
    InvalidateRect(cp->hwnd, nullptr, FALSE);
    return;
  }
  cp->focusPart = cp->dragRegion;
  cp->dragRegion = 0;
  Cp_RefreshEdits(cp);
  Cp_GamutCheck(cp);
  Cp_Repaint(cp);
  Cp_Changed(cp);
  // The end notice is sent while Cp_Changed posts, so the parent gets KVCPN_ENDDRAG before the
  // last KVCPN_CHANGED.
  if (cp->flags & KVCPF_NOTIFY) Cp_Notify(cp, KVCPN_ENDDRAG);
}

// The gamut check has to come before the repaint, which reads gamutBits to draw or leave out the
// warning.
void CpNudged(tKVCOLORPICK* cp) {
  Cp_RefreshEdits(cp);
  Cp_GamutCheck(cp);
  Cp_Changed(cp);
  Cp_Repaint(cp);
}

void CpNudgeSpectrum(tKVCOLORPICK* cp, double dx, double dy) {
  double x, y;
  Cp_SpectrumPosition(cp->colour, &x, &y);
  // Hue is a circle and wraps: 0.995 plus 0.01 ends at 0.005. A grey keeps its -1, so left and
  // right do not give it a hue.
  if (x >= 0) {
    x += dx;
    if (x < 0)
      x += 1;
    else if (x > 1)
      x -= 1;
  }
  // Lightness has ends, so y stops at 0 (white) or 1 (black) instead of wrapping.
  y = y + dy < 0 ? 0 : (y + dy > 1 ? 1 : y + dy);
  cp->colour = Cp_SpectrumColour(cp, x, y);
  CpNudged(cp);
}

void CpKeyDown(tKVCOLORPICK* cp, WPARAM vk) {
  // Keys other than Escape are swallowed during a drag, so Tab and the arrows cannot move the
  // focus or the value under the mouse.
  if (cp->dragRegion) {
    if (vk == VK_ESCAPE) {
      cp->colour = cp->beforeDrag;
      cp->dragRegion = 0;
      Cp_Repaint(cp);
    }
    return;
  }
  // Handled before the disabled test so that Tab can still leave a disabled picker.
  if (vk == VK_TAB) {
    Cp_MoveToPart(cp, Cp_NextPart(cp, cp->focusPart, (GetKeyState(VK_SHIFT) & 0x8000) != 0));
    return;
  }
  if (Cp_IsDisabled(cp)) return;
  const DWORD part = cp->focusPart;
  if (vk == VK_SPACE && part == KVCP_SPACE) {
    Cp_SwitchSpace(cp);
    Cp_Repaint(cp);
    return;
  }
  if (vk == VK_SPACE && part == KVCP_GAMUT) {
    if (Cp_WarningShown(cp)) Cp_ApplyCorrection(cp);
    Cp_Repaint(cp);
    return;
  }
  const bool arrow = vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN;
  if (arrow && part >= KVCP_RAMP1 && part <= KVCP_RAMP3) {
    float d[4];
    Cp_Display(cp, d);
    const int i = static_cast<int>(part - KVCP_RAMP1);
    // The result may fall outside 0..1. Cp_SetFromDisplay clamps it, or wraps it when it is a hue:
    // 0 minus 0.01 becomes 0.99.
    if (vk == VK_LEFT) d[i] -= kCpNudge;
    if (vk == VK_RIGHT) d[i] += kCpNudge;
    Cp_SetFromDisplay(cp, d);
    CpNudged(cp);
  } else if (arrow && part == KVCP_ALPHA) {
    float d[4];
    Cp_Display(cp, d);
    if (vk == VK_UP) d[3] += kCpNudge;
    if (vk == VK_DOWN) d[3] -= kCpNudge;
    Cp_SetFromDisplay(cp, d);
    CpNudged(cp);
  } else if (arrow && part == KVCP_SPECTRUM) {
    // Up lowers y and so lightens the colour, because y is 1 minus the lightness.
    CpNudgeSpectrum(cp, vk == VK_LEFT ? -kCpNudge : vk == VK_RIGHT ? kCpNudge : 0,
                    vk == VK_UP ? -kCpNudge : vk == VK_DOWN ? kCpNudge : 0);
  } else {
    Cp_Repaint(cp);
  }
}

}  // namespace

// Follows the order of CpPress for ramp and alpha markers, which reach outside their areas. Unlike
// CpPress it also answers for labels, edit fields and the warning sign, and it changes nothing.
int Cp_HitTest(const tKVCOLORPICK* cp, POINT p) {
  for (int i = 0; i < 3; ++i) {
    const LONG x = CpRampMarkerX(cp, i);
    if (std::abs(p.x - x) <= 6 && p.y >= cp->ramps[i].bottom && p.y <= cp->ramps[i].bottom + 6) return KVCP_RAMP1 + i;
  }
  if (CpHasAlpha(cp) && p.x >= cp->leftColumn.right && p.x <= cp->leftColumn.right + 6 &&
      std::abs(p.y - CpAlphaMarkerY(cp)) <= 6)
    return KVCP_ALPHA;
  for (int i = 0; i < 3; ++i)
    if (CpIn(cp->rampLabels[i], p) || CpIn(cp->ramps[i], p)) return KVCP_RAMP1 + i;
  if (CpIn(cp->spectrum, p)) return KVCP_SPECTRUM;
  // A column without alpha is a plain swatch and so no part.
  if (CpIn(cp->leftColumn, p)) return CpHasAlpha(cp) ? KVCP_ALPHA : KVCP_NONE;
  if (CpIn(cp->spaceButton, p)) return cp->spaceAllowed ? KVCP_SPACE : KVCP_NONE;
  if (CpIn(cp->pickButton, p)) return KVCP_PICK;
  if (CpHasEdits(cp))
    for (int i = 0; i < 4; ++i)
      if (CpIn(cp->edits[i], p) || CpIn(cp->editLabels[i], p)) return KVCP_EDIT1 + i;
  if (CpIn(cp->correctedSwatch, p) || CpIn(cp->warningSign, p)) return KVCP_GAMUT;
  return KVCP_NONE;
}

// Steps by one and then skips what is absent, so the KVCP_ values must stay consecutive and in Tab
// order. KVCP_NONE stands for leaving the picker at either end.
DWORD Cp_NextPart(const tKVCOLORPICK* cp, DWORD p, bool backward) {
  const bool alpha = CpHasAlpha(cp), edits = CpHasEdits(cp), warning = Cp_WarningShown(cp);
  if (!backward) {
    p = p == KVCP_EDIT4 ? KVCP_NONE : p + 1;
    if (p == KVCP_SPACE && !cp->spaceAllowed) p = KVCP_PICK;
    // The order of these tests matters. Without alpha the step lands on KVCP_GAMUT, and the test
    // for a missing warning below may pass it on to the spectrum.
    if (!alpha && p == KVCP_ALPHA) p = KVCP_GAMUT;
    if (!alpha && p == KVCP_EDIT4) p = KVCP_NONE;
    if (p == KVCP_GAMUT && !warning) p = KVCP_SPECTRUM;
    if (!edits && p >= KVCP_EDIT1) p = KVCP_NONE;
    return p;
  }
  p = p == KVCP_NONE ? KVCP_EDIT4 : p - 1;
  if (p == KVCP_GAMUT && !warning) p = KVCP_ALPHA;
  // One test serves both: the alpha column gives way to the part before it, and the fourth edit to
  // the third.
  if (!alpha && (p == KVCP_ALPHA || p == KVCP_EDIT4)) --p;
  if (!edits && p >= KVCP_EDIT1) p = KVCP_SPECTRUM;
  if (p == KVCP_SPACE && !cp->spaceAllowed) p = KVCP_NONE;
  return p;
}

void Cp_MoveToPart(tKVCOLORPICK* cp, DWORD part) {
  // Stored before SetFocus, because WM_SETFOCUS arrives during that call and would choose a part
  // itself if it still found KVCP_NONE.
  cp->focusPart = part;
  if (part >= KVCP_EDIT1 && part <= KVCP_EDIT4 && cp->editWindows[part - KVCP_EDIT1])
    SetFocus(cp->editWindows[part - KVCP_EDIT1]);
  else if (part == KVCP_NONE)
    SetFocus(cp->parent);
  else if (GetFocus() != cp->hwnd)
    SetFocus(cp->hwnd);
  Cp_Repaint(cp);
}

// Sent, so the parent has dealt with the notice before the caller goes on.
void Cp_Notify(tKVCOLORPICK* cp, int code) {
  if (cp->parent)
    SendMessageW(cp->parent, WM_COMMAND, MAKEWPARAM(LOWORD(cp->id), code), reinterpret_cast<LPARAM>(cp->hwnd));
}

// Posted, so the parent reacts after the current message is done and cannot re-enter the picker
// midway. It does not depend on KVCPF_NOTIFY.
void Cp_Changed(tKVCOLORPICK* cp) {
  if (cp->parent)
    PostMessageW(cp->parent, WM_COMMAND, MAKEWPARAM(LOWORD(cp->id), KVCPN_CHANGED), reinterpret_cast<LPARAM>(cp->hwnd));
}

// Changes how the colour is shown, not the colour, so no change is reported. The caller repaints.
void Cp_SwitchSpace(tKVCOLORPICK* cp) {
  cp->space = cp->space ? 0 : 1;
  Cp_RefreshEdits(cp);
}

// Uses the result of the last Cp_GamutCheck that raised a warning, so callers test Cp_WarningShown
// first. The bits are cleared directly rather than checked again.
void Cp_ApplyCorrection(tKVCOLORPICK* cp) {
  cp->colour = cp->corrected;
  Cp_RefreshEdits(cp);
  cp->gamutBits = 0;
  Cp_Changed(cp);
}

void Cp_RefreshEdits(tKVCOLORPICK* cp) {
  if (!CpHasEdits(cp)) return;
  float d[4];
  Cp_Display(cp, d);
  for (int i = 0; i < 4; ++i) {
    HWND e = cp->editWindows[i];
    // The field being typed in is left alone, or its text would change under the caret.
    if (!e || GetFocus() == e) continue;
    WCHAR want[16], have[16];
    KvPrintF(want, 16, u"%u", Cp_EditValue(d[i]));
    GetWindowTextW(e, have, 16);
    bool same = true;
    // Stops at the first difference or when both strings end. Equal text is not set again, which
    // saves the field a redraw.
    for (int k = 0; same && (want[k] || have[k]); ++k) same = want[k] == have[k];
    if (!same) SetWindowTextW(e, want);
  }
}

LRESULT Cp_Input(tKVCOLORPICK* cp, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  // The macros keep the sign, which matters for a captured drag left of or above the window. The
  // point means something for mouse messages alone.
  const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_LBUTTONDOWN:
    // A quick second press arrives as a double click and must start a drag like the first.
    case WM_LBUTTONDBLCLK: CpPress(cp, p); return 0;
    case WM_MOUSEMOVE:
      if (cp->dragRegion && GetCapture() == cp->hwnd) CpDragTo(cp, p);
      return 0;
    case WM_LBUTTONUP: CpRelease(cp); return 0;
    case WM_KEYDOWN: CpKeyDown(cp, wParam); return 0;
    case WM_GETDLGCODE: {
      const auto* m = reinterpret_cast<const MSG*>(lParam);
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_TAB) {
        // Tab is claimed while another part follows. At the end it is left to the dialog.
        if (Cp_NextPart(cp, cp->focusPart, (GetKeyState(VK_SHIFT) & 0x8000) != 0))
          return DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS;
        // Forgotten so that the next WM_SETFOCUS enters at an end again.
        cp->focusPart = KVCP_NONE;
        Cp_Repaint(cp);
        return DLGC_WANTARROWS;
      }
      return DLGC_WANTARROWS | DLGC_WANTTAB;
    }
    case WM_SETFOCUS:
      // Focus came from outside. With Shift held the search runs backward and enters at the last
      // part, as Shift+Tab expects.
      if (cp->focusPart == KVCP_NONE)
        Cp_MoveToPart(cp, Cp_NextPart(cp, KVCP_NONE, (GetKeyState(VK_SHIFT) & 0x8000) != 0));
      else
        Cp_Repaint(cp);
      if (cp->flags & KVCPF_NOTIFY) Cp_Notify(cp, KVCPN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS: {
      const HWND to = reinterpret_cast<HWND>(wParam);
      // Moving between the picker, its sampler and its edit fields does not count as losing the
      // focus.
      bool ours = to == cp->hwnd || (to && to == cp->sampler);
      for (HWND e : cp->editWindows) ours = ours || (to && to == e);
      if (!ours && (cp->flags & KVCPF_NOTIFY)) Cp_Notify(cp, KVCPN_KILLFOCUS);
      return 0;
    }
    default: *handled = false; return 0;
  }
}
