// Trackbar input: presses, dragging (with the fine drag that keeps the
// cursor on the thumb), auto-repeat, keys, the wheel and the focus.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi.h"
#include "platform/window.h"
#include "tarnk/controls/trackbar_internal.h"

namespace {

// CreateCaret takes the handle value 1 to mean a grey caret, so no real bitmap lies behind this
// constant and nothing has to free it.
HBITMAP const kGreyCaret = reinterpret_cast<HBITMAP>(1);

// Turns the captured part into the half of the arrow box to draw sunken. KVTBF_UPPERPRESSED stands
// for the right or top half and KVTBF_LOWERPRESSED for the left or bottom half, which is why the
// same arrow part sets opposite flags in the two orientations. Both flags drop once the pointer is
// over another part than the captured one.
void UpdatePressed(tKVTRACKBAR* tb, int part, bool force) {
  const bool vertical = Tb_Vertical(tb);
  const bool mine = part == tb->captured;
  const bool upper = mine && ((part == KVTBP_ARROWDOWN && !vertical) || (part == KVTBP_ARROWUP && vertical));
  const bool lower = mine && ((part == KVTBP_ARROWUP && !vertical) || (part == KVTBP_ARROWDOWN && vertical));
  const DWORD before = tb->flags;
  tb->flags &= ~(KVTBF_UPPERPRESSED | KVTBF_LOWERPRESSED);
  if (upper) tb->flags |= KVTBF_UPPERPRESSED;
  if (lower) tb->flags |= KVTBF_LOWERPRESSED;
  if ((before == tb->flags && !force) || (tb->flags & (KVTBF_NOARROWS | KVTBF_NOREDRAW))) return;
  InvalidateRect(tb->hwnd, &tb->rcControl, FALSE);
  // A window repaints at once, so the button follows the pointer during the capture; a windowless
  // trackbar is only invalidated.
  if (!(tb->flags & KVTBF_WINDOWLESS)) UpdateWindow(tb->hwnd);
}

// One step of a press, taken at the press itself, on timer ticks and on thumb moves. Outside a
// thumb drag the part is reported only while the pointer is still over it, so paging stops by
// itself when the thumb arrives under the pointer and the hit changes.
void PointerStep(tKVTRACKBAR* tb, int x, int y) {
  if (tb->captured != KVTBP_THUMB) {
    const int part = Tb_HitTest(tb, x, y);
    UpdatePressed(tb, part, false);
    if (part == tb->captured) Tb_Report(tb, part, 0);
    return;
  }
  if (tb->flags & KVTBF_FINEWANTED)
    tb->flags |= KVTBF_FINE;
  else
    tb->flags &= ~KVTBF_FINE;
  const bool fine = (tb->flags & KVTBF_FINE) != 0;
  const bool vertical = Tb_Vertical(tb);
  int v = tb->position;
  int nx = x, ny = y;
  bool moveCursor = false;
  const int c = vertical ? y : x, last = vertical ? tb->lastY : tb->lastX;
  if (c != last) {
    if (!fine) {
      v = Tb_ValueAt(tb, c + (vertical ? tb->grabY : tb->grabX));
    } else {
      // About one unit per two pixels.
      int d = c - last;
      // Halves the distance, rounding away from zero so that the smallest move still counts: 1
      // pixel gives 2 / 2 = 1 unit, 3 pixels give 4 / 2 = 2, and -1 gives -1.
      d += d > 0 ? 1 : -1;
      d /= 2;
      // Values grow upwards on a vertical trackbar while y grows downwards, hence the sign. The
      // 64-bit sum cannot overflow near the ends of the int range before it is clamped.
      const long long moved = static_cast<long long>(tb->position) + (vertical ? -d : d);
      v = moved < tb->minimum ? tb->minimum : moved > tb->maximum ? tb->maximum : static_cast<int>(moved);
      if (v != tb->position) {
        moveCursor = true;
        if (vertical) {
          // Undoes the grab offset, so the cursor lands on the spot of the thumb where it was
          // pressed. Across the travel it is merely kept inside the thumb.
          ny = Tb_Pixel(tb, v) - tb->grabY;
          nx = std::clamp<int>(x, tb->rcThumb.left, std::max(tb->rcThumb.left, tb->rcThumb.right));
        } else {
          nx = Tb_Pixel(tb, v) - tb->grabX;
          ny = std::clamp<int>(y, tb->rcThumb.top, std::max(tb->rcThumb.top, tb->rcThumb.bottom));
        }
      }
    }
  }
  // Stores the corrected point, not the incoming one, so a move to the spot the cursor was just
  // put on measures a distance of zero and does not step the value again.
  tb->lastX = nx;
  tb->lastY = ny;
  if (moveCursor) {
    // The move this causes is the kernel's own, not the user's.
    tb->flags |= KVTBF_IGNOREMOVE;
    POINT pt{nx, ny};
    ClientToScreen(tb->hwnd, &pt);
    SetCursorPos(pt.x, pt.y);
    tb->flags &= ~KVTBF_IGNOREMOVE;
  }
  if (v != tb->lastTracked) {
    tb->lastTracked = v;
    Tb_SetPosition(tb, v, true, KVTB_SAT_NORMAL);
    Tb_Report(tb, SB_THUMBTRACK, v);
  }
}

void NotifyKey(tKVTRACKBAR* tb, UINT vk, LPARAM lParam) {
  tKVKEYNOTIFY note{};
  note.hdr.hwndFrom = tb->hwnd;
  note.hdr.idFrom = tb->id;
  note.hdr.code = static_cast<UINT>(KVVN_UNHANDLEDKEY);
  note.vk = vk;
  // For key messages the low word of lParam holds the repeat count and the high word the scan code
  // and state bits.
  note.repeat = static_cast<SHORT>(LOWORD(lParam));
  note.keyFlags = HIWORD(lParam);
  SendMessageW(Tb_NotifyWindow(tb), WM_NOTIFY, tb->id, reinterpret_cast<LPARAM>(&note));
}

}  // namespace

// Starts a press. A double click on the thumb restores the default value and returns before
// anything is captured; other presses set focus and notify the owner first, even where no part was
// hit.
void Tb_ButtonDown(tKVTRACKBAR* tb, UINT msg, int x, int y) {
  const int hit = Tb_HitTest(tb, x, y);
  if (msg == WM_LBUTTONDBLCLK && hit == KVTBP_THUMB) {
    Tb_SetPosition(tb, tb->defaultValue, true, KVTB_SAT_NORMAL);
    Tb_Report(tb, SB_THUMBPOSITION, tb->position);
    return;
  }
  if (!(tb->style & KVTBS_NOFOCUSONCLICK)) SetFocus(tb->hwnd);
  Tb_Command(tb, KVVN_BUTTONDOWN);
  if ((tb->flags & KVTBF_NOTHUMB) || hit == KVTBP_NONE) return;
  tb->valueAtPress = tb->position;
  if (hit == KVTBP_THUMB) {
    const int p = Tb_Pixel(tb, tb->position);
    // Distance from the pointer to the thumb's centre pixel, added back in PointerStep to keep the
    // thumb from jumping. With the centre at 100 and a press at 103 it is -3, so a pointer at 113
    // is read as 110.
    tb->grabX = p - x;
    tb->grabY = p - y;
    tb->lastX = x;
    tb->lastY = y;
  }
  // Hidden carets are counted, so this call needs the matching ShowCaret in Tb_Release.
  HideCaret(tb->hwnd);
  SetCapture(tb->hwnd);
  tb->captured = hit;
  // Differs from a position such as 40, so the first step reports 40 although the pointer has not
  // moved yet.
  tb->lastTracked = -1;
  Tb_Report(tb, KVSB_BEGIN, 0);
  // Forced because the captured part also selects the thumb image, which can change without either
  // arrow flag changing.
  UpdatePressed(tb, hit, true);
  if (hit != KVTBP_THUMB) tb->timer = SetTimer(tb->hwnd, KVTB_REPEAT_TIMER, KVTB_REPEAT_MS, nullptr);
  PointerStep(tb, x, y);
}

// Ctrl or the right button asks for the fine drag, and may be pressed or let go halfway through.
// Over other parts a move only updates the sunken look; their repeats come from Tb_Timer.
void Tb_MouseMove(tKVTRACKBAR* tb, WPARAM keys, int x, int y) {
  if (tb->captured == KVTBP_NONE) return;
  if (tb->captured == KVTBP_THUMB) {
    if (keys & (MK_CONTROL | MK_RBUTTON))
      tb->flags |= KVTBF_FINEWANTED;
    else
      tb->flags &= ~KVTBF_FINEWANTED;
    PointerStep(tb, x, y);
  } else {
    UpdatePressed(tb, Tb_HitTest(tb, x, y), false);
  }
}

void Tb_Timer(tKVTRACKBAR* tb) {
  if (!tb->timer || tb->captured == KVTBP_NONE || tb->captured == KVTBP_THUMB) return;
  // A timer message carries no pointer position, so it is taken from the message queue in screen
  // coordinates. The signed macros matter on monitors left of or above the primary one.
  const DWORD pos = GetMessagePos();
  POINT pt{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
  ScreenToClient(tb->hwnd, &pt);
  PointerStep(tb, pt.x, pt.y);
}

// Ends a press. ReleaseCapture comes first while the captured part is still recorded, because the
// reports below depend on it; a nested call meanwhile fails the GetCapture test and returns.
void Tb_Release(tKVTRACKBAR* tb) {
  if (GetCapture() != tb->hwnd || tb->captured == KVTBP_NONE) return;
  ReleaseCapture();
  tb->flags &= ~KVTBF_FINE;
  if (tb->captured == KVTBP_THUMB) Tb_Report(tb, SB_THUMBPOSITION, tb->lastTracked);
  if (tb->timer) {
    KillTimer(tb->hwnd, tb->timer);
    tb->timer = 0;
  }
  Tb_Report(tb, SB_ENDSCROLL, 0);
  ShowCaret(tb->hwnd);
  tb->captured = KVTBP_NONE;
  UpdatePressed(tb, KVTBP_NONE, true);
  Tb_SetPosition(tb, tb->position, true, KVTB_SAT_NORMAL);
}

void Tb_Key(tKVTRACKBAR* tb, bool down, UINT vk, LPARAM lParam) {
  if (tb->flags & (KVTBF_DISABLED | KVTBF_NOTHUMB)) return;
  // During a press the keyboard is swallowed, apart from Escape, which ends the press.
  if (GetCapture() == tb->hwnd && tb->captured != KVTBP_NONE) {
    if (down && vk == VK_ESCAPE) {
      Tb_SetPosition(tb, tb->valueAtPress, false, KVTB_SAT_NORMAL);
      Tb_Release(tb);
    }
    return;
  }
  const bool vertical = Tb_Vertical(tb);
  // SB_LINEUP is 0, so "no scroll key" needs a negative value.
  int code = -1;
  switch (vk) {
    case VK_LEFT:
    case VK_F3: code = SB_LINEUP; break;
    case VK_RIGHT:
    case VK_F9: code = SB_LINEDOWN; break;
    // The codes follow screen direction: "up" is the top of a vertical trackbar, where the maximum
    // lies, but the left of a horizontal one, where the minimum lies. The Up key therefore sends
    // SB_LINEDOWN when horizontal.
    case VK_UP: code = vertical ? SB_LINEUP : SB_LINEDOWN; break;
    case VK_DOWN: code = vertical ? SB_LINEDOWN : SB_LINEUP; break;
    case VK_PRIOR: code = vertical ? SB_PAGEUP : SB_PAGEDOWN; break;
    case VK_NEXT: code = vertical ? SB_PAGEDOWN : SB_PAGEUP; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_END: code = SB_BOTTOM; break;
    default: break;
  }
  if (code >= 0) {
    Tb_Report(tb, down ? code : SB_ENDSCROLL, 0);
    return;
  }
  if (vk >= '0' && vk <= '9') {
    if (!down || tb->captured != KVTBP_NONE) return;
    const long long range = static_cast<long long>(tb->maximum) - tb->minimum;
    // Digits jump to tenths of the range: with 0 to 200, '3' gives 0 + 200 * 3 / 10 = 60. The
    // 64-bit range keeps the product from overflowing.
    Tb_SetPosition(tb, static_cast<int>(tb->minimum + range * (vk - '0') / 10), true, KVTB_SAT_NORMAL);
    Tb_Report(tb, SB_THUMBPOSITION, tb->position);
    return;
  }
  if (vk == VK_CLEAR || (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)) return;
  if (down) NotifyKey(tb, vk, lParam);
}

void Tb_Wheel(tKVTRACKBAR* tb, WPARAM wParam) {
  if (tb->flags & (KVTBF_DISABLED | KVTBF_NOTHUMB)) return;
  // The cast to SHORT keeps the sign of a backward turn. A delta of 240 gives two reports, and one
  // below 120 gives none, just the closing SB_ENDSCROLL.
  const int delta = static_cast<SHORT>(HIWORD(wParam));
  const int n = std::abs(delta) / WHEEL_DELTA;
  const bool ctrl = (LOWORD(wParam) & MK_CONTROL) != 0;
  const bool vertical = Tb_Vertical(tb);
  int code;
  if ((vertical && delta >= 0) || (!vertical && delta < 0))
    code = ctrl ? SB_LINEUP : SB_PAGEUP;
  else
    code = ctrl ? SB_LINEDOWN : SB_PAGEDOWN;
  for (int i = 0; i < n; ++i) Tb_Report(tb, code, 0);
  Tb_Report(tb, SB_ENDSCROLL, 0);
}

void Tb_SetFocus(tKVTRACKBAR* tb) {
  tb->flags |= KVTBF_FOCUS;
  Tb_Command(tb, KVVN_SETFOCUS);
  Tb_TakeForce(tb);
  const RECT& t = tb->rcThumb;
  // The caret serves as the focus mark inside the thumb: a thumb 10 wide with focusX 2 gets a
  // caret 6 wide. A new caret starts hidden, so ShowCaret must follow.
  CreateCaret(tb->hwnd, kGreyCaret, t.right - t.left - 2 * tb->focusX, t.bottom - t.top - 2 * tb->focusY);
  SetCaretPos(t.left + tb->focusX, t.top + tb->focusY);
  ShowCaret(tb->hwnd);
}

void Tb_KillFocus(tKVTRACKBAR* tb) {
  tb->flags &= ~KVTBF_FOCUS;
  if (!(tb->flags & KVTBF_WINDOWLESS)) {
    NMHDR hdr{tb->hwnd, tb->id, static_cast<UINT>(NM_KILLFOCUS)};
    SendMessageW(Tb_NotifyWindow(tb), WM_NOTIFY, tb->id, reinterpret_cast<LPARAM>(&hdr));
  } else {
    Tb_Command(tb, KVVN_KILLFOCUS);
  }
  DestroyCaret();
}
