// The knob's input: a vertical drag with the cursor held in place (fine
// with Ctrl or the right button), the wheel, the keys, a double-click back
// to the neutral value, focus and enable.
#include <cmath>

#include "platform/win32.h"
#include "platform/window/input.h"
#include "tarnk/controls/knob_internal.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Turns mouse, wheel, key and focus messages into new knob values and notifications. Kb_Input
// sorts the messages; a press captures the mouse, each move becomes a step measured from the
// anchor, and a release or cancel ends the drag. New values from these paths go through
// Kb_SetFromInput, and Kb_Notify then gives the reason. Dragging depends on both the tracking
// field and the mouse capture, so the two must be set and ended together.
bool KnobDisabled(const tKVKNOB* k) { return (k->state & KVKST_DISABLED) != 0; }
bool KnobCapturing(const tKVKNOB* k) {
  // Both conditions are needed: tracking alone could outlive a capture taken by another window.
  return k->tracking == KVKNOB_DRAGGING && k->hwnd && GetCapture() == k->hwnd;
}
POINT KnobPoint(LPARAM l) { return POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}; }

// --- tracking tip (only when the host gave the record a tooltip) ---

void KnobTipPlace(tKVKNOB* k, POINT at) {
  SIZE ext{};
  KvGetTextExtent(KvGetUIFont(100), k->tip, -1, &ext);
  const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
  const int right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN), bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  const int width = ext.cx + 16;
  // The right and bottom limits come first, so a tip larger than the desktop still shows its left
  // and top edges.
  if (at.x + width > right) at.x = right - width;
  if (at.y + ext.cy > bottom) at.y = bottom - ext.cy;
  if (at.x < left) at.x = left;
  if (at.y < top) at.y = top;
  SendMessageW(k->tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
}

TOOLINFOW KnobTool(tKVKNOB* k) {
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = k->hwnd;
  ti.uId = KVKNOB_TIPTOOL;
  ti.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
  GetClientRect(k->hwnd, &ti.rect);
  ti.lpszText = k->tip;
  return ti;
}

void KnobTipShow(tKVKNOB* k) {
  if (!(k->state & KVKST_TIP) || !k->tooltip) return;
  POINT at = k->anchor;
  ClientToScreen(k->hwnd, &at);
  Kb_ValueText(k, k->tip);
  TOOLINFOW ti = KnobTool(k);
  // The first call of a drag adds the tool and places the tip before turning it on. Later calls
  // only renew the text and position.
  if (k->state & KVKST_TIPTOOL) {
    SendMessageW(k->tooltip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
  } else {
    SendMessageW(k->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    k->state |= KVKST_TIPTOOL;
    KnobTipPlace(k, at);
    SendMessageW(k->tooltip, TTM_ACTIVATE, TRUE, 0);
    SendMessageW(k->tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  }
  KnobTipPlace(k, at);
}

void KnobTipHide(tKVKNOB* k) {
  if (!(k->state & KVKST_TIP) || !k->tooltip) return;
  if (!(k->state & KVKST_TIPTOOL)) return;
  TOOLINFOW ti = KnobTool(k);
  // With the flag cleared, the next drag adds the tool again.
  k->state &= ~static_cast<DWORD>(KVKST_TIPTOOL);
  SendMessageW(k->tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(k->tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

// --- drag ---

void KnobDragStep(tKVKNOB* k, POINT p) {
  float next = k->value;
  // The cursor returns to the anchor after each move, so this is the distance since the last step.
  // With the anchor at 100, a move to 103 gives 3, and the next move is again counted from 100.
  if (p.y != k->anchor.y) next = Kb_Stepped(k, static_cast<float>(p.y - k->anchor.y), (k->state & KVKST_FINE) != 0);
  if (p.x != k->anchor.x || p.y != k->anchor.y) {
    // The cursor goes back to the anchor; the move that causes is ignored.
    POINT screen = k->anchor;
    ClientToScreen(k->hwnd, &screen);
    k->state |= KVKST_PUTTINGBACK;
    SetCursorPos(screen.x, screen.y);
    k->state &= ~static_cast<DWORD>(KVKST_PUTTINGBACK);
  }
  // Compared with the value itself, so that a value set from outside since
  // the last step is never mistaken for one the drag already made.
  if (next != k->value) {
    k->lastInput = next;
    Kb_SetFromInput(k, next);
  }
  KnobTipShow(k);
  // Sent for each step, even if the value stayed the same.
  Kb_Notify(k, KVKN_DRAG);
}

void KnobPress(tKVKNOB* k, POINT p) {
  // Focus is taken before the disabled test, so a disabled knob can still receive it by click.
  if (!(k->style & KVKS_NOFOCUS) && k->hwnd) SetFocus(k->hwnd);
  if (KnobDisabled(k)) return;
  // Kept so that Escape can undo the drag.
  k->dragStartValue = k->value;
  k->anchor = p;
  if (k->hwnd) {
    HideCaret(k->hwnd);
    SetCapture(k->hwnd);
  }
  k->tracking = KVKNOB_DRAGGING;
  k->lastInput = k->value;
  Kb_Notify(k, KVKN_BEGIN);
  // The point equals the anchor here, so the value stays; the call shows the tip and sends the
  // first drag notice.
  KnobDragStep(k, p);
}

void KnobRelease(tKVKNOB* k) {
  // A button release or cancel outside a drag does nothing, so KVKN_END is not sent twice for one
  // drag.
  if (!KnobCapturing(k)) return;
  ReleaseCapture();
  Kb_Notify(k, KVKN_SET);
  Kb_Notify(k, KVKN_END);
  ShowCaret(k->hwnd);
  k->tracking = KVKNOB_IDLE;
  KnobTipHide(k);
}

// --- wheel and keys ---

void KnobWheel(tKVKNOB* k, WPARAM wParam) {
  if (KnobDisabled(k)) return;
  const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
  // Negated to agree with the drag, where upward movement is negative: a delta of 240 is 2 notches
  // and is passed as -2.
  const float next = Kb_Stepped(k, static_cast<float>(-notches), (LOWORD(wParam) & MK_CONTROL) != 0);
  if (next != k->value) {
    k->lastInput = next;
    Kb_SetFromInput(k, next);
  }
  Kb_Notify(k, KVKN_SET);
}

void KnobKeyNotUsed(tKVKNOB* k, WPARAM vk, LPARAM l) {
  tKVKNOBKEYNOTIFY n{};
  n.hdr = NMHDR{k->hwnd, k->id, static_cast<UINT>(KVKN_KEYDOWN)};
  n.key = static_cast<UINT>(vk);
  n.repeat = static_cast<SHORT>(LOWORD(l));
  n.flags = HIWORD(l);
  if (HWND to = Kb_Owner(k)) SendMessageW(to, WM_NOTIFY, k->id, reinterpret_cast<LPARAM>(&n));
}

void KnobKeySet(tKVKNOB* k, float v, int reason) {
  Kb_SetFromInput(k, v);
  Kb_Notify(k, reason);
}

void KnobKeyDown(tKVKNOB* k, WPARAM vk, LPARAM l) {
  if (KnobCapturing(k)) {
    if (vk == VK_ESCAPE) {
      // The old value goes back before KnobRelease, so its closing notices are sent with the
      // restored value in the record.
      k->value = k->dragStartValue;
      KnobRelease(k);
    }
    return;
  }
  switch (vk) {
    case VK_HOME: KnobKeySet(k, k->minimum, KVKN_MINIMUM); return;
    case VK_END: KnobKeySet(k, k->maximum, KVKN_MAXIMUM); return;
    // Page Up, Up and Left lower the value, while Page Down, Down and Right raise it.
    case VK_PRIOR: KnobKeySet(k, k->value - k->bigStep, KVKN_BIGDOWN); return;
    case VK_NEXT: KnobKeySet(k, k->value + k->bigStep, KVKN_BIGUP); return;
    case VK_LEFT:
    case VK_UP:
    case VK_F3: KnobKeySet(k, k->value - k->smallStep, KVKN_SMALLDOWN); return;
    case VK_RIGHT:
    case VK_DOWN:
    case VK_F9: KnobKeySet(k, k->value + k->smallStep, KVKN_SMALLUP); return;
    case VK_CLEAR: return;
    default: break;
  }
  // A digit picks tenths of the range: with 0 to 10, key 7 gives 7. Key 9 stops at nine tenths, so
  // the maximum needs End.
  if (vk >= '0' && vk <= '9') {
    if (k->tracking == KVKNOB_IDLE)
      KnobKeySet(k, k->minimum + (k->maximum - k->minimum) * static_cast<float>(vk - '0') * 0.1f, KVKN_SET);
    return;
  }
  // Numeric keypad digits are dropped without telling the owner, unlike the other unused keys.
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return;
  KnobKeyNotUsed(k, vk, l);
}

void KnobKeyUp(tKVKNOB* k, WPARAM vk) {
  switch (vk) {
    case VK_HOME: case VK_END: case VK_PRIOR: case VK_NEXT:
    case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
    // Key repeat can send many steps, and the release marks the end of the series. Digit keys send
    // no end.
    case VK_F3: case VK_F9: Kb_Notify(k, KVKN_END); return;
    default: return;
  }
}

// --- focus ---

void KnobFocus(tKVKNOB* k, bool gained) {
  if (gained) {
    k->state |= KVKST_FOCUS;
    Kb_Command(k, 1);
    Kb_ShowCaret(k);
    return;
  }
  k->state &= ~static_cast<DWORD>(KVKST_FOCUS);
  // The windowless form reports the loss as a command, the window form as NM_KILLFOCUS.
  if (k->state & KVKST_WINDOWLESS) {
    Kb_Command(k, 2);
  } else if (HWND to = Kb_Owner(k)) {
    NMHDR n{k->hwnd, k->id, static_cast<UINT>(NM_KILLFOCUS)};
    SendMessageW(to, WM_NOTIFY, k->id, reinterpret_cast<LPARAM>(&n));
  }
  if (k->hwnd) DestroyCaret();
}

}  // namespace

void Kb_ShowCaret(tKVKNOB* k) {
  if (!k->hwnd || !(k->state & KVKST_FOCUS)) return;
  // Bitmap value 1 asks for a grey caret, here as large as the knob. A message queue has only one
  // caret, so it is created only while the knob has focus.
  CreateCaret(k->hwnd, reinterpret_cast<HBITMAP>(1), k->rect.right - k->rect.left, k->rect.bottom - k->rect.top);
  SetCaretPos(k->rect.left, k->rect.top);
  ShowCaret(k->hwnd);
}

LRESULT Kb_Input(tKVKNOB* k, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  switch (msg) {
    case WM_LBUTTONDOWN:
      KnobPress(k, KnobPoint(lParam));
      Kb_Command(k, 3);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (KnobDisabled(k)) {
        // On a disabled knob this only takes the focus, because KnobPress returns before starting
        // a drag.
        KnobPress(k, KnobPoint(lParam));
      } else {
        Kb_SetFromInput(k, k->neutral);
        Kb_Notify(k, KVKN_SET);
      }
      Kb_Command(k, 3);
      return 0;
    case WM_MOUSEMOVE:
      if ((k->state & KVKST_PUTTINGBACK) || !KnobCapturing(k)) return 0;
      // Checked on every move, so fine mode can be switched in the middle of a drag.
      if (wParam & (MK_CONTROL | MK_RBUTTON))
        k->state |= KVKST_FINE;
      else
        k->state &= ~static_cast<DWORD>(KVKST_FINE);
      KnobDragStep(k, KnobPoint(lParam));
      return 0;
    case WM_LBUTTONUP:
      KnobRelease(k);
      Kb_Command(k, 4);
      return 0;
    // Ends the drag but keeps the value reached, unlike Escape.
    case WM_CANCELMODE: KnobRelease(k); return 0;
    case WM_MOUSEWHEEL: KnobWheel(k, wParam); return 105;
    case WM_KEYDOWN:
      if (!KnobDisabled(k)) KnobKeyDown(k, wParam, lParam);
      return 0;
    case WM_KEYUP:
      // Key releases during a drag send no KVKN_END, since the drag sends its own.
      if (!KnobDisabled(k) && !KnobCapturing(k)) KnobKeyUp(k, wParam);
      return 0;
    case WM_SETFOCUS: KnobFocus(k, true); return 0;
    case WM_KILLFOCUS: KnobFocus(k, false); return 0;
    case WM_ENABLE:
      if (wParam)
        k->state &= ~static_cast<DWORD>(KVKST_DISABLED);
      else
        k->state |= KVKST_DISABLED;
      Kb_Redraw(k);
      return 0;
    default: *handled = false; return 0;
  }
}
