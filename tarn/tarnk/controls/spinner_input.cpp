// Spinner geometry and input: the drag area, hit-testing, the drag mapping
// on its virtual scale, buttons with auto-repeat, keys, wheel and caret.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/spinner_internal.h"
#include "tarnk/core/files/recthelpers.h"
#include "tarnk/skins/xptheme.h"

namespace {

// CreateCaret reads the handle value 1 as a request for a grey block, so there is no real bitmap
// here to load or free.
HBITMAP const kSpinnerGreyCaret = reinterpret_cast<HBITMAP>(1);

// Theme parts of the scroll bar's thumb.
constexpr int kThumbBtnHorz = 2;
constexpr int kThumbBtnVert = 3;

// Recomputes both pressed flags from the part under the pointer. A button looks pressed just while
// the pointer is over the part that was captured, so sliding off releases its look without ending
// the press. The first button is the top one on a vertical spinner but the right one on a
// horizontal one. Without force, an unchanged state skips the repaint.
void SpinnerUpdatePressed(tKVSPINNER* sp, int part, bool force) {
  const int firstPart = sp->vertical ? KVSPP_BEFORE : KVSPP_AFTER;
  const int secondPart = sp->vertical ? KVSPP_AFTER : KVSPP_BEFORE;
  const BOOL first = part == sp->captured && part == firstPart;
  const BOOL second = part == sp->captured && part == secondPart;
  const bool changed = first != sp->firstPressed || second != sp->secondPressed;
  sp->firstPressed = first;
  sp->secondPressed = second;
  if (!changed && !force) return;
  InvalidateRect(sp->hwnd, sp->windowless ? &sp->rcControl : nullptr, TRUE);
  UpdateWindow(sp->hwnd);
}

// Shared step for the initial press, drag moves and the repeat timer. For a captured button it
// reports the part as the scroll code while the pointer is still on it; for the drag area it turns
// pointer movement into a value.
void SpinnerPointerStep(tKVSPINNER* sp, int x, int y) {
  if (sp->captured != KVSPP_DRAG) {
    const int part = Sp_HitTest(sp, x, y);
    SpinnerUpdatePressed(sp, part, false);
    if (part == sp->captured) Sp_Report(sp, part, 0);
    return;
  }
  sp->fine = sp->fineWanted;
  const bool vertical = sp->vertical != 0;
  int v = sp->position;
  int nx = x, ny = y;
  bool moveCursor = false;
  const int c = vertical ? y : x, last = vertical ? sp->lastY : sp->lastX;
  if (c != last) {
    if (!sp->fine) {
      v = Sp_ValueAt(sp, c);
    } else {
      // Fine mode halves the movement, rounding away from zero so that the smallest move still
      // counts: 1 pixel gives 1, 3 give 2, 4 give 2 and -3 gives -2. The result is applied to the
      // current position in value units.
      int d = c - last;
      d += d > 0 ? 1 : -1;
      d /= 2;
      const long long moved = static_cast<long long>(sp->position) + (vertical ? -d : d);
      v = moved < sp->minimum ? sp->minimum : moved > sp->maximum ? sp->maximum : static_cast<int>(moved);
      // The pointer moved further than the value did, so it is put back where the new value lies
      // on the coarse scale. The grab offset ties that scale to the press point, and leaving fine
      // mode then causes no jump.
      if (v != sp->position) {
        moveCursor = true;
        if (vertical)
          ny = Sp_Pixel(sp, v) - sp->grabY;
        else
          nx = Sp_Pixel(sp, v) - sp->grabX;
      }
    }
  }
  // The corrected point is stored before the cursor is moved, so a later move message for that
  // same point sees no difference and leaves the value alone.
  sp->lastX = nx;
  sp->lastY = ny;
  if (moveCursor) {
    sp->ignoreMove = TRUE;
    POINT pt{nx, ny};
    ClientToScreen(sp->hwnd, &pt);
    SetCursorPos(pt.x, pt.y);
    sp->ignoreMove = FALSE;
  }
  // Reports go out just when the value differs from the last one tracked. The position is stored
  // first, so an owner that asks for it while handling the report gets the new value.
  if (v != sp->lastTracked) {
    sp->lastTracked = v;
    sp->position = KvValue_Clamp(v, sp->minimum, sp->maximum);
    Sp_Report(sp, SB_THUMBTRACK, v);
  }
}

// The caret fills the drag area less a 2 pixel margin, measured from the theme's content rectangle
// when the theme can supply one.
RECT CaretRect(tKVSPINNER* sp) {
  RECT r = sp->rcDrag;
  if (tKVXPTHEME* theme = XPTheme_ActiveWith(KVTHEME_SCROLLBAR)) {
    RECT content = r;
    if (theme->GetThemeBackgroundContentRect &&
        SUCCEEDED(theme->GetThemeBackgroundContentRect(theme->themes[KVTHEME_SCROLLBAR], nullptr,
                                                       sp->vertical ? kThumbBtnVert : kThumbBtnHorz, 1, &r, &content)))
      r = content;
  }
  InflateRect(&r, -2, -2);
  return r;
}

}  // namespace

bool Sp_Themed() { return XPTheme_ActiveWith(KVTHEME_SCROLLBAR) != nullptr; }

// Divides rcControl into two buttons with the drag area centred between them. Needs the style
// flags from Sp_DecodeStyle. Themed and 25 pixels high with a drag area, t starts at 4, becomes 5
// for the odd height, and rcDrag runs from 10 to 15, leaving 10 pixels for each button.
void Sp_Layout(tKVSPINNER* sp) {
  const bool themed = Sp_Themed();
  int along = sp->noDragArea ? (themed ? 4 : 6) : (themed ? 8 : 12);
  int across = themed ? 4 : 6;
  if (sp->sunken) {
    along += 4;
    across += 4;
  }
  sp->noDragArea = (sp->style & KVSPS_DRAGAREA) == 0;
  sp->focusOutside = sp->noDragArea || (sp->style & KVSPS_BUDDYMODE);
  const RECT& c = sp->rcControl;
  const int w = c.right - c.left, h = c.bottom - c.top;
  const int extent = sp->vertical ? h : w, width = sp->vertical ? w : h;
  // A control too small for all three parts gives up its drag area, and with it the caret and the
  // lasting focus.
  if (extent < along || width < across) sp->noDragArea = sp->focusOutside = TRUE;
  int t = 0;
  if (!sp->noDragArea) {
    t = themed ? 4 : 6;
    if (extent < 12 + along) t += extent - 12 - along;
    t = std::max(t, 1);
    // Matching the parity of the extent lets a full-size drag area sit exactly in the middle.
    if (extent % 2) ++t;
  }
  // Without a drag area t is 0, so rcDrag shrinks to a line in the middle that still separates the
  // buttons for hit-testing and painting.
  sp->rcDrag = c;
  if (sp->vertical) {
    sp->rcDrag.top = (c.top + c.bottom - t) / 2;
    sp->rcDrag.bottom = sp->rcDrag.top + t;
  } else {
    sp->rcDrag.left = (c.left + c.right - t) / 2;
    sp->rcDrag.right = sp->rcDrag.left + t;
  }
  sp->position = KvValue_Clamp(sp->position, sp->minimum, sp->maximum);
}

// Maps a point to a part, in client coordinates of sp->hwnd. A disabled window has no parts, and a
// windowless spinner follows the enabled state of its host.
int Sp_HitTest(const tKVSPINNER* sp, int x, int y) {
  if (!IsWindowEnabled(sp->hwnd) || !KvIsPointInRect(&sp->rcControl, x, y)) return KVSPP_NONE;
  if (!sp->noDragArea && KvIsPointInRect(&sp->rcDrag, x, y)) return KVSPP_DRAG;
  if (sp->vertical) {
    if (y < sp->rcDrag.bottom) return y <= sp->rcDrag.top ? KVSPP_BEFORE : KVSPP_NONE;
    return KVSPP_AFTER;
  }
  if (x < sp->rcDrag.right) return x <= sp->rcDrag.left ? KVSPP_BEFORE : KVSPP_NONE;
  return KVSPP_AFTER;
}

// Offset of a value on the virtual scale, which is travel pixels long and independent of the
// control's size. Vertical scales run upwards: with range 0 to 100 and travel 200, the value 25 is
// at 50 horizontally and at 150 vertically. An empty range gives 0, which avoids the division.
int Sp_Pixel(const tKVSPINNER* sp, int v) {
  const long long range = static_cast<long long>(sp->maximum) - sp->minimum;
  if (range == 0) return 0;
  const long long d = (Sp_Tapered(sp, v) - static_cast<long long>(sp->minimum)) * sp->travel / range;
  return static_cast<int>(sp->vertical ? sp->travel - d : d);
}

// Inverse of Sp_Pixel for a pointer coordinate. The scale is laid so that the value at the press
// falls on the control's centre. With range 0 to 100, travel 200, centre 10 and 50 at the press,
// base is -90, so a pointer at 30 gives 120 * 100 / 200 = 60.
int Sp_ValueAt(const tKVSPINNER* sp, int c) {
  const long long t = sp->travel;
  if (t < 2) return sp->minimum;
  const RECT& r = sp->rcControl;
  long long centre = sp->vertical ? (r.bottom - r.top) / 2 : (r.right - r.left) / 2;
  // Windowless coordinates belong to the host, so the control's own origin has to be added.
  if (sp->windowless) centre += sp->vertical ? r.top : r.left;
  const long long base = centre - Sp_Pixel(sp, sp->valueAtPress);
  const long long range = static_cast<long long>(sp->maximum) - sp->minimum;
  long long v;
  if (sp->vertical) {
    // Beyond either end of the scale the value sticks to that end of the range; upwards is the
    // maximum when vertical.
    if (c < base) return Sp_Untapered(sp, sp->maximum);
    if (c > base + t) return Sp_Untapered(sp, sp->minimum);
    v = sp->minimum + (base + t - c) * range / t;
  } else {
    if (c < base) return Sp_Untapered(sp, sp->minimum);
    if (c > base + t) return Sp_Untapered(sp, sp->maximum);
    v = sp->minimum + (c - base) * range / t;
  }
  return Sp_Untapered(sp, static_cast<int>(v));
}

void Sp_ButtonDown(tKVSPINNER* sp, UINT msg, int x, int y) {
  const int hit = Sp_HitTest(sp, x, y);
  // A double click on the drag area restores the default value and starts no capture, so the
  // button-up that follows finds nothing to release.
  if (msg == WM_LBUTTONDBLCLK && hit == KVSPP_DRAG) {
    sp->position = KvValue_Clamp(sp->defaultValue, sp->minimum, sp->maximum);
    Sp_Report(sp, SB_THUMBPOSITION, sp->position);
    return;
  }
  if (!sp->focusOutside) SetFocus(sp->hwnd);
  Sp_Command(sp, KVVN_BUTTONDOWN);
  if (hit == KVSPP_NONE) return;
  if (!sp->focusOutside) HideCaret(sp->hwnd);
  // The begin report comes before the focus is taken: the window scroll procedure may answer it by
  // focusing the buddy, and focusBefore then remembers the buddy for Sp_Release.
  Sp_Report(sp, KVSB_BEGIN, 0);
  SetCapture(sp->hwnd);
  if (sp->focusOutside) sp->focusBefore = SetFocus(sp->hwnd);
  sp->captured = hit;
  // Clearing the tracked value makes the first drag step report the starting position.
  sp->lastTracked = -1;
  SpinnerUpdatePressed(sp, hit, true);
  sp->valueAtPress = sp->position;
  if (hit == KVSPP_DRAG) {
    const int p = Sp_Pixel(sp, sp->position);
    sp->grabX = p - x;
    sp->grabY = p - y;
    sp->lastX = x;
    sp->lastY = y;
  } else {
    sp->timer = SetTimer(sp->hwnd, KVSP_REPEAT_TIMER, KVSP_REPEAT_MS, nullptr);
  }
  // Acts at once on the press; a held button then repeats from the timer.
  SpinnerPointerStep(sp, x, y);
}

// Ctrl or the right button selects fine mode during a drag. Over a captured button a move changes
// just the pressed look, as the timer does the repeating.
void Sp_MouseMove(tKVSPINNER* sp, WPARAM keys, int x, int y) {
  if (sp->captured == KVSPP_NONE) return;
  if (sp->captured == KVSPP_DRAG) {
    sp->fineWanted = (keys & (MK_CONTROL | MK_RBUTTON)) != 0;
    SpinnerPointerStep(sp, x, y);
  } else {
    SpinnerUpdatePressed(sp, Sp_HitTest(sp, x, y), false);
  }
}

void Sp_Timer(tKVSPINNER* sp) {
  if (!sp->timer || sp->captured == KVSPP_NONE || sp->captured == KVSPP_DRAG) return;
  // WM_TIMER carries no pointer position, so the one recorded with the message is used.
  const DWORD pos = GetMessagePos();
  POINT pt{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  ScreenToClient(sp->hwnd, &pt);
  SpinnerPointerStep(sp, pt.x, pt.y);
}

// Ends a press or drag, for a button-up, a cancelled mode or Escape. The captured part stays set
// until the final reports are out, because it decides whether SB_THUMBPOSITION precedes
// SB_ENDSCROLL.
void Sp_Release(tKVSPINNER* sp) {
  if (GetCapture() != sp->hwnd || sp->captured == KVSPP_NONE) return;
  ReleaseCapture();
  if (sp->focusOutside) {
    if (sp->focusBefore && IsWindow(sp->focusBefore)) SetFocus(sp->focusBefore);
    sp->focusBefore = nullptr;
  }
  sp->fine = FALSE;
  if (sp->captured == KVSPP_DRAG) Sp_Report(sp, SB_THUMBPOSITION, sp->lastTracked);
  if (sp->timer) {
    KillTimer(sp->hwnd, sp->timer);
    sp->timer = 0;
  }
  Sp_Report(sp, SB_ENDSCROLL, 0);
  if (!sp->focusOutside) ShowCaret(sp->hwnd);
  sp->captured = KVSPP_NONE;
  sp->firstPressed = sp->secondPressed = FALSE;
  InvalidateRect(sp->hwnd, sp->windowless ? &sp->rcControl : nullptr, TRUE);
  UpdateWindow(sp->hwnd);
  sp->position = KvValue_Clamp(sp->position, sp->minimum, sp->maximum);
}

void Sp_KeyDown(tKVSPINNER* sp, UINT vk, LPARAM lParam) {
  if (GetCapture() == sp->hwnd && sp->captured != KVSPP_NONE) {
    if (vk == VK_ESCAPE) {
      // Escape restores the value from the press. Setting lastTracked as well makes the final
      // position report in Sp_Release carry that value too.
      sp->position = sp->lastTracked = sp->valueAtPress;
      Sp_Report(sp, SB_THUMBTRACK, sp->valueAtPress);
      Sp_Release(sp);
    }
    return;
  }
  int code = -1;
  switch (vk) {
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_END: code = SB_BOTTOM; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_LEFT:
    case VK_UP: code = SB_LINEUP; break;
    case VK_RIGHT:
    case VK_DOWN: code = SB_LINEDOWN; break;
    default: break;
  }
  if (code >= 0) {
    // Bit 14 of the key flags: the key was already down (a repeat).
    if (!(HIWORD(lParam) & 0x4000)) Sp_Report(sp, KVSB_BEGIN, 0);
    Sp_Report(sp, code, 0);
    return;
  }
  if (vk >= '0' && vk <= '9' && sp->captured == KVSPP_NONE) {
    const long long range = static_cast<long long>(sp->maximum) - sp->minimum;
    // A digit jumps to that many tenths of the range: 7 gives 70 on 0 to 100, and 3 gives -20 on
    // -50 to 50.
    sp->position = KvValue_Clamp(static_cast<int>(sp->minimum + range * (vk - '0') / 10), sp->minimum, sp->maximum);
    Sp_Report(sp, SB_THUMBPOSITION, sp->position);
  }
}

void Sp_KeyUp(tKVSPINNER* sp, UINT vk) {
  if (GetCapture() == sp->hwnd && sp->captured != KVSPP_NONE) return;
  // These virtual keys are contiguous and are exactly the eight that Sp_KeyDown turns into scroll
  // codes.
  if (vk >= VK_PRIOR && vk <= VK_DOWN) Sp_Report(sp, SB_ENDSCROLL, 0);
}

void Sp_Wheel(tKVSPINNER* sp, WPARAM wParam) {
  const int delta = static_cast<SHORT>(HIWORD(wParam));
  const bool ctrl = (LOWORD(wParam) & MK_CONTROL) != 0;
  Sp_Report(sp, KVSB_BEGIN, 0);
  // One report per full notch: a delta of 240 scrolls twice, while 60 sends just the begin and end
  // reports.
  const int n = std::abs(delta) / WHEEL_DELTA;
  const int code = delta >= 0 ? (ctrl ? SB_LINEUP : SB_PAGEUP) : (ctrl ? SB_LINEDOWN : SB_PAGEDOWN);
  for (int i = 0; i < n; ++i) Sp_Report(sp, code, 0);
  Sp_Report(sp, SB_ENDSCROLL, 0);
}

// The caret serves as the focus mark on the drag area, so spinners that leave the focus elsewhere
// do without it.
void Sp_SetFocus(tKVSPINNER* sp) {
  if (sp->focusOutside) return;
  Sp_Command(sp, KVVN_SETFOCUS);
  const RECT r = CaretRect(sp);
  CreateCaret(sp->hwnd, kSpinnerGreyCaret, r.right - r.left, r.bottom - r.top);
  SetCaretPos(r.left, r.top);
  ShowCaret(sp->hwnd);
}

void Sp_KillFocus(tKVSPINNER* sp) {
  if (sp->focusOutside) return;
  if (!sp->windowless) {
    NMHDR hdr{sp->hwnd, sp->id, static_cast<UINT>(NM_KILLFOCUS)};
    SendMessageW(Sp_NotifyWindow(sp), WM_NOTIFY, sp->id, reinterpret_cast<LPARAM>(&hdr));
  } else {
    Sp_Command(sp, KVVN_KILLFOCUS);
  }
  // A thread's message queue has a single caret, so it is given up as soon as the focus goes.
  DestroyCaret();
}

void Sp_PlaceCaret(tKVSPINNER* sp) {
  if (sp->focusOutside || GetFocus() != sp->hwnd) return;
  const RECT r = CaretRect(sp);
  SetCaretPos(r.left, r.top);
}
