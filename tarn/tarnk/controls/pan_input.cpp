// Pan input: puck drags with fine mode and modifier constraints, the
// tracking tooltip, loudspeaker mute clicks, double-clicks, the wheel, the
// keys (steps, keypad jumps, axis locks, loudspeaker focus) and the focus
// caret.
#include <cmath>

#include "platform/win32.h"
#include "tarnk/controls/pan_internal.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Turns mouse, wheel, key and focus messages into puck positions, mute masks and reports. Pn_Input
// dispatches: a press sets dragTarget (5 for the puck, -3 for a loudspeaker, -1 when idle), moves
// go through PnDragStep, and PnRelease ends the drag. PnRecompute refreshes the levels and asks
// for a redraw after the puck or a mute changes. The start position saved when the puck is grabbed
// serves both the constraints and Escape, so it must be set before the first drag step.
constexpr int kPnTipOffset = 16;

bool PnDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }
// Modes 1 to 8 leave one axis free: x in 3, 4, 7 and 8, y in 1, 2, 5 and 6. Mode 0 frees both.
bool PnXMoves(int mode) { return mode == 0 || mode == 3 || mode == 4 || mode == 7 || mode == 8; }
bool PnYMoves(int mode) { return mode == 0 || mode == 1 || mode == 2 || mode == 5 || mode == 6; }
bool PnIgnoring(const tKVPAN* p) { return (p->state & (KVPST_DISABLED | KVPST_INACTIVE)) != 0; }

HWND PnOwner(const tKVPAN* p) { return p->notifyOwner ? p->notifyOwner : GetParent(p->hwnd); }

struct PnKeyNotify {
  NMHDR hdr;
  UINT key;
  INT repeat;
  UINT flags;
};

struct PnLockNotify {
  NMHDR hdr;
  UINT lock;
};

void PnNotifyLock(tKVPAN* p) {
  PnLockNotify n{{p->hwnd, p->id, static_cast<UINT>(KVPN_AXISLOCK)}, p->axisLock};
  SendMessageW(PnOwner(p), WM_NOTIFY, p->id, reinterpret_cast<LPARAM>(&n));
}

// Lock 1 freezes y and lock 2 freezes x. Repeating a lock clears it, while the other one replaces
// it: with lock 1 set, 2 gives 2 and 1 gives 0.
void PnToggleLock(tKVPAN* p, UINT lock) {
  p->axisLock = p->axisLock == lock ? 0 : lock;
  PnNotifyLock(p);
}

// Any position but the centre moved onto the unit circle at its angle.
void PnOntoCircle(double* x, double* y) {
  double r = std::sqrt(*x * *x + *y * *y);
  if (r > 0) *x /= r, *y /= r;
}

void PnTipText(tKVPAN* p, LPWSTR text, int size) { Pn_PositionText(p, text, size); }

// lpszText points at the local buffer while the messages are sent and is cleared before the
// return, so toolInfo keeps no pointer to a dead stack buffer.
void PnPlaceTip(tKVPAN* p) {
  if (!p->tooltip) return;
  WCHAR text[64];
  PnTipText(p, text, 64);
  p->toolInfo.lpszText = text;
  SendMessageW(p->tooltip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&p->toolInfo));
  POINT at{};
  GetCursorPos(&at);
  at.x += kPnTipOffset;
  at.y += kPnTipOffset;
  // Kept on the virtual screen.
  SIZE ext{0, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(100));
  GetTextExtentPoint32W(dc, text, lstrlenW(text), &ext);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  // Example: with the right edge at 1920 and a text 60 wide, x = 1896 would end at 1972, so it
  // becomes 1844.
  if (at.x + ext.cx + 16 > right) at.x = right - ext.cx - 16;
  SendMessageW(p->tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
  p->toolInfo.lpszText = nullptr;
}

void PnOpenTip(tKVPAN* p) {
  if ((p->style & KVPS_NOTIP) || p->tooltip) return;
  p->tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, p->hwnd, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (!p->tooltip) return;
  bool windowless = (p->state & KVPST_WINDOWLESS) != 0;
  WCHAR text[64];
  PnTipText(p, text, 64);
  p->toolInfo = TOOLINFOW{};
  p->toolInfo.cbSize = sizeof(TOOLINFOW);
  // Tracking with absolute placement puts the tip where PnPlaceTip says. A windowed pan is
  // identified by its window handle, a windowless one by its id.
  p->toolInfo.uFlags = TTF_TRACK | TTF_ABSOLUTE | (windowless ? 0 : TTF_IDISHWND);
  p->toolInfo.hwnd = p->hwnd;
  p->toolInfo.uId = windowless ? p->id : reinterpret_cast<UINT_PTR>(p->hwnd);
  p->toolInfo.lpszText = text;
  SendMessageW(p->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&p->toolInfo));
  p->toolInfo.lpszText = nullptr;
  PnPlaceTip(p);
  SendMessageW(p->tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&p->toolInfo));
}

void PnCloseTip(tKVPAN* p) {
  if (p->tooltip) DestroyWindow(p->tooltip);
  p->tooltip = nullptr;
}

// The clip affects the cursor system-wide, so the end of a drag must lift it; PnRelease and the
// WM_CAPTURECHANGED case do.
void PnClipToField(tKVPAN* p) {
  RECT r = p->field;
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ClientToScreen(p->hwnd, &a);
  ClientToScreen(p->hwnd, &b);
  RECT screen{a.x, a.y, b.x, b.y};
  ClipCursor(&screen);
}

bool PnHolding(const tKVPAN* p) { return p->hwnd && GetCapture() == p->hwnd; }

// Recomputes the levels with a redraw; true when any level changed.
bool PnRecompute(tKVPAN* p) {
  UINT before[KVPAN_SPEAKERS];
  for (int i = 0; i < KVPAN_SPEAKERS; ++i) before[i] = p->levels[i];
  Pn_ComputeLevels(p);
  Pn_Invalidate(p);
  // Compared after the redraw request, so a puck that moved is repainted even when the levels stay
  // equal.
  for (UINT i = 0; i < p->channelCount && i < KVPAN_SPEAKERS; ++i)
    if (before[i] != p->levels[i]) return true;
  return false;
}

// At most one rule applies, tried in the order axis lock, Alt, Shift; the circle limit follows
// whichever ran.
void PnConstrain(tKVPAN* p) {
  if (p->axisLock == 1) {
    p->y = p->startY;
  } else if (p->axisLock == 2) {
    p->x = p->startX;
  } else if (PnDown(VK_MENU)) {
    // Alt keeps the puck's angle but holds the start's distance from the centre, or 1 with Shift:
    // start (0.6, 0) and puck (0, 0.9) give (0, 0.6).
    double angle = std::atan2(p->y, p->x);
    double d = PnDown(VK_SHIFT) ? 1.0 : std::sqrt(p->startX * p->startX + p->startY * p->startY);
    p->x = Pn_Clamp(std::cos(angle) * d);
    p->y = Pn_Clamp(std::sin(angle) * d);
  } else if (PnDown(VK_SHIFT) && (p->startX != 0 || p->startY != 0)) {
    double len = std::sqrt(p->startX * p->startX + p->startY * p->startY);
    double ux = p->startX / len, uy = p->startY / len;
    // Shift projects the puck onto the line through the centre and the start. Start (0.5, 0.5) and
    // puck (0.8, 0.2) give t of about 0.707 and so (0.5, 0.5). A start at the centre has no
    // direction and is excluded above.
    double t = p->x * ux + p->y * uy;
    double limit = 1.0;
    if (!(p->style & KVPS_CIRCLE)) {
      // The farthest along the line that stays inside the square.
      double m = std::fabs(ux) > std::fabs(uy) ? std::fabs(ux) : std::fabs(uy);
      limit = 1.0 / m;
    }
    if (t > limit) t = limit;
    if (t < -limit) t = -limit;
    p->x = Pn_Clamp(t * ux);
    p->y = Pn_Clamp(t * uy);
  }
  if (p->style & KVPS_CIRCLE) {
    double r = std::sqrt(p->x * p->x + p->y * p->y);
    if (r > 1.0) p->x /= r, p->y /= r;
  }
}

void PnDragStep(tKVPAN* p, POINT pt) {
  if (p->dragTarget != 5 || PnIgnoring(p)) return;
  bool fine = (p->state & KVPST_FINE) != 0;
  if (fine) p->state |= KVPST_FINEACTIVE;
  else p->state &= ~static_cast<DWORD>(KVPST_FINEACTIVE);
  if (p->mode != 0) p->modeMask = 0;
  // A repeated point carries no movement. This also stops the move message that follows the
  // cursor's repositioning below, since lastPoint is set to that target.
  if (pt.x == p->lastPoint.x && pt.y == p->lastPoint.y) return;
  POINT target = pt;
  if (fine) {
    double dxw, dyw;
    Pn_DrawnPosition(p, &dxw, &dyw);
    POINT drawn = Pn_ToPixels(p, dxw, dyw);
    POINT virt{drawn.x - p->grabOffset.x, drawn.y - p->grabOffset.y};
    // Halves and rounds away from zero, so a one-pixel move still counts: 1 gives 1, 3 gives 2, -3
    // gives -2. Each unit then moves the puck by 0.01.
    auto half = [](int d) { return (d + (d > 0 ? 1 : d < 0 ? -1 : 0)) / 2; };
    if (PnXMoves(p->mode) && p->axisLock != 2) p->x = Pn_Clamp(p->x + half(pt.x - virt.x) * 0.01);
    // Subtracted because pixel y grows downwards and the puck's y grows upwards.
    if (PnYMoves(p->mode) && p->axisLock != 1) p->y = Pn_Clamp(p->y - half(pt.y - virt.y) * 0.01);
    double nx, ny;
    Pn_DrawnPosition(p, &nx, &ny);
    POINT now = Pn_ToPixels(p, nx, ny);
    target = POINT{now.x - p->grabOffset.x, now.y - p->grabOffset.y};
  } else {
    // Adding grabOffset keeps the puck's centre at the distance from the pointer it had when
    // grabbed, so it does not jump.
    Pn_FromPixels(p, POINT{pt.x + p->grabOffset.x, pt.y + p->grabOffset.y}, &p->x, &p->y);
  }
  PnConstrain(p);
  p->lastPoint = target;
  p->lastEventTime = static_cast<DWORD>(GetMessageTime());
  PnPlaceTip(p);
  if (fine && (target.x != pt.x || target.y != pt.y)) {
    POINT screen = target;
    ClientToScreen(p->hwnd, &screen);
    // A move message handled inside SetCursorPos is dropped by Pn_Input through this flag.
    p->state |= KVPST_PUTTINGBACK;
    SetCursorPos(screen.x, screen.y);
    p->state &= ~static_cast<DWORD>(KVPST_PUTTINGBACK);
  }
  if (PnRecompute(p)) Pn_Report(p, 5, 0);
}

// The puck is tested before the loudspeakers, so it wins where they overlap. -2 is outside the
// field, -1 an empty spot in it.
int PnHit(const tKVPAN* p, POINT pt) {
  if (!Pn_In(p->field, pt)) return -2;
  if (Pn_In(p->puckHitRect, pt)) return 5;
  return Pn_SpeakerAt(p, pt);
}

void PnPress(tKVPAN* p, POINT pt) {
  int hit = PnHit(p, pt);
  if (hit == -2 || hit == -1) return;
  if (hit == 5) {
    POINT c{(p->puckRect.left + p->puckRect.right) / 2, (p->puckRect.top + p->puckRect.bottom) / 2};
    p->grabOffset = POINT{c.x - pt.x, c.y - pt.y};
    p->lastPoint = pt;
    p->lastEventTime = static_cast<DWORD>(GetMessageTime());
    p->startX = p->x;
    p->startY = p->y;
    p->startMode = p->mode;
    PnOpenTip(p);
  } else {
    p->pressedSpeaker = static_cast<UINT>(hit);
  }
  if (p->hwnd) HideCaret(p->hwnd);
  p->dragTarget = hit == 5 ? 5 : -3;
  if (p->hwnd) {
    SetCapture(p->hwnd);
    PnClipToField(p);
  }
  Pn_Report(p, 9, 0);
  // lastPoint was just set to pt, so this step moves nothing; it refreshes the fine flag and, in a
  // mode other than 0, clears the mode mask.
  if (hit == 5) PnDragStep(p, pt);
}

// Toggles a loudspeaker's mute, or with Ctrl mutes every other one.
void PnMuteClick(tKVPAN* p, UINT speaker, bool solo) {
  bool inModeMask = (p->style & KVPS_MODESMUTE) && p->mode != 0;
  UINT bit = 1u << speaker;
  if (inModeMask) {
    // The mode mask flips the mode's forced set: solo means every present
    // loudspeaker but this one ends up muted.
    UINT base = (p->mutedMask & ~static_cast<UINT>(p->keepTable[p->mode])) | p->forceTable[p->mode];
    // Example: present 0x0F, base 0x01, speaker 2. Wanted is 0x0B, so the mask becomes 0x01 ^ 0x0B
    // = 0x0A, and flipping base by it gives 0x0B.
    if (solo) p->modeMask = (base ^ (p->speakerMask & ~bit)) & p->speakerMask;
    else p->modeMask ^= bit;
  } else if (solo) {
    p->mutedMask = p->speakerMask & ~bit;
  } else {
    p->mutedMask ^= bit;
  }
}

void PnRelease(tKVPAN* p, POINT pt, bool force) {
  if (!force && !PnHolding(p)) return;
  int target = p->dragTarget;
  // ReleaseCapture sends WM_CAPTURECHANGED at once, and that case would start a second release if
  // dragTarget still named a drag.
  p->dragTarget = -1;  // before the capture goes
  if (PnHolding(p)) ReleaseCapture();
  ClipCursor(nullptr);
  UINT extra = 0;
  if (target == 5) {
    if (!(p->style & KVPS_NOTIP)) PnCloseTip(p);
    Pn_Report(p, 4, 0);
    p->focusedSpeaker = -1;
  } else if (target == -3) {
    // The mute needs the button released over the loudspeaker it went down on; sliding off cancels
    // it. extra = 1 marks the toggle in report 8.
    if (Pn_SpeakerAt(p, pt) == static_cast<int>(p->pressedSpeaker)) {
      PnMuteClick(p, p->pressedSpeaker, PnDown(VK_CONTROL));
      extra = 1;
    }
    if (p->style & KVPS_SPEAKERFOCUS) p->focusedSpeaker = static_cast<INT>(p->pressedSpeaker);
  }
  p->state &= ~static_cast<DWORD>(KVPST_FINEACTIVE);
  // Balances the HideCaret in PnPress, as hides accumulate.
  if (p->hwnd && (p->state & KVPST_FOCUS)) ShowCaret(p->hwnd);
  PnRecompute(p);
  Pn_Report(p, 8, extra);
  if (p->hwnd && !(p->state & KVPST_WINDOWLESS)) UpdateWindow(p->hwnd);
}

// Codes 10 to 13 step by 0.01 and 14 to 17 by 0.1, times amount. The old mode decides whether the
// axis may move; the pan then falls back to mode 0, so the next step can move either axis.
void PnStep(tKVPAN* p, int code, double amount) {
  double d = amount * (code <= 13 ? 0.01 : 0.1);
  switch (code) {
    case 10: case 16: if (PnXMoves(p->mode)) p->x = Pn_Clamp(p->x - d); break;
    case 11: case 14: if (PnYMoves(p->mode)) p->y = Pn_Clamp(p->y + d); break;
    case 12: case 17: if (PnXMoves(p->mode)) p->x = Pn_Clamp(p->x + d); break;
    case 13: case 15: if (PnYMoves(p->mode)) p->y = Pn_Clamp(p->y - d); break;
    default: break;
  }
  if (p->mode != 0) p->modeMask = 0;
  p->mode = 0;
}

void PnWheel(tKVPAN* p, WPARAM wParam) {
  // 120 is one notch, and the cast keeps the sign; a finer wheel sending 60 gives 0.5, and so a
  // step of 0.05 without Ctrl.
  double n = static_cast<short>(HIWORD(wParam)) / 120.0;
  bool ctrl = PnDown(VK_CONTROL), shift = PnDown(VK_SHIFT);
  if (PnDown(VK_MENU)) {
    double angle = std::atan2(p->y, p->x) + n * (ctrl ? 0.025 : 0.125);
    double d = shift ? 1.0 : std::sqrt(p->x * p->x + p->y * p->y);
    p->x = Pn_Clamp(std::cos(angle) * d);
    p->y = Pn_Clamp(std::sin(angle) * d);
  } else {
    bool up = n > 0;
    int code = shift ? (up ? (ctrl ? 10 : 16) : (ctrl ? 12 : 17)) : (up ? (ctrl ? 11 : 14) : (ctrl ? 13 : 15));
    PnStep(p, code, std::fabs(n));
  }
  PnRecompute(p);
  Pn_Report(p, 5, 0);
}

// The next present loudspeaker after (or before) the focused one; a wrap
// hands the dialog focus on.
void PnTab(tKVPAN* p, bool back) {
  // Without this test the loop would run out and leave the focus on a loudspeaker that is not
  // present.
  if (!(p->speakerMask & 0xFF)) return;
  int at = p->focusedSpeaker;
  // The extra try leaves room for a full turn. With eight positions and 3 alone present and
  // focused, going forward tries 4 to 7, wraps to 0 and finds 3 on the eighth try.
  for (int tries = 0; tries < KVPAN_SPEAKERS + 1; ++tries) {
    if (at < 0) {
      at = back ? KVPAN_SPEAKERS - 1 : 0;
    } else {
      at += back ? -1 : 1;
      if (at < 0 || at >= KVPAN_SPEAKERS) {
        // Posted rather than sent, so the focus moves after this key has been dealt with.
        PostMessageW(PnOwner(p), WM_NEXTDLGCTL, back ? 1 : 0, 0);
        at = back ? KVPAN_SPEAKERS - 1 : 0;
      }
    }
    if (p->speakerMask >> at & 1) break;
  }
  p->focusedSpeaker = at;
  Pn_Invalidate(p);
}

void PnKeyDown(tKVPAN* p, WPARAM vk, LPARAM lParam) {
  bool ctrl = PnDown(VK_CONTROL), shift = PnDown(VK_SHIFT);
  int code = 0;
  switch (vk) {
    case VK_PRIOR: code = shift ? 16 : 14; break;
    case VK_NEXT: code = shift ? 17 : 15; break;
    case VK_LEFT: code = ctrl ? 10 : 16; break;
    case VK_UP: code = ctrl ? 11 : 14; break;
    case VK_RIGHT: code = ctrl ? 12 : 17; break;
    case VK_DOWN: code = ctrl ? 13 : 15; break;
    default: break;
  }
  if (code) {
    PnStep(p, code, 1.0);
    PnRecompute(p);
    Pn_Report(p, code, 0);
    return;
  }
  if (vk >= VK_NUMPAD0 + 1 && vk <= VK_NUMPAD9) {
    int k = static_cast<int>(vk - (VK_NUMPAD0 + 1));
    // The keypad's layout is the field's: 7 gives k = 6, so x = -1 and y = 1, the top left; 5
    // gives the centre.
    double x = k % 3 - 1, y = k / 3 - 1;
    if (ctrl) PnOntoCircle(&x, &y);
    p->x = x;
    p->y = y;
    if (p->mode != 0) p->modeMask = 0;
    p->mode = 0;
    PnRecompute(p);
    Pn_Report(p, 5, 0);
    return;
  }
  if (p->style & KVPS_SPEAKERFOCUS) {
    if (vk == VK_SPACE && p->focusedSpeaker >= 0) {
      PnMuteClick(p, static_cast<UINT>(p->focusedSpeaker), false);
      PnRecompute(p);
      return;
    }
    if (vk == VK_SPACE || vk == VK_TAB) {
      PnTab(p, vk == VK_TAB && shift);
      return;
    }
  }
  PnKeyNotify n{{p->hwnd, p->id, static_cast<UINT>(KVPN_KEYDOWN)}, static_cast<UINT>(vk),
                static_cast<INT>(LOWORD(lParam)), static_cast<UINT>(HIWORD(lParam))};
  SendMessageW(PnOwner(p), WM_NOTIFY, p->id, reinterpret_cast<LPARAM>(&n));
}

void PnKeys(tKVPAN* p, UINT msg, WPARAM vk, LPARAM lParam) {
  if (PnIgnoring(p)) return;
  // During a drag the other keys are swallowed, so arrow steps and owner notifications cannot mix
  // with it.
  if (PnHolding(p) && p->dragTarget != -1) {
    if (msg == WM_KEYDOWN && vk == VK_ESCAPE) {
      p->x = p->startX;
      p->y = p->startY;
      p->mode = p->startMode;
      PnRelease(p, p->lastPoint, false);
    } else if (vk == 'X') {
      PnToggleLock(p, 1);
    } else if (vk == 'Y') {
      PnToggleLock(p, 2);
    }
    return;
  }
  if (msg == WM_KEYDOWN) {
    PnKeyDown(p, vk, lParam);
    return;
  }
  switch (vk) {
    // Letting go of a stepping key sends 8, the reason that also closes a mouse drag.
    case VK_PRIOR: case VK_NEXT: case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: Pn_Report(p, 8, 0); break;
    case 'X': PnToggleLock(p, 1); break;
    case 'Y': PnToggleLock(p, 2); break;
    default: break;
  }
}

void PnDoubleClick(tKVPAN* p, POINT pt) {
  if (PnIgnoring(p)) return;
  int hit = PnHit(p, pt);
  if (hit == 5) {
    if (p->mode == 0) p->x = p->y = 0;
    else if (p->mode <= 2 || p->mode == 5 || p->mode == 6) p->y = 0;
    else if (p->mode <= 8) p->x = 0;
    PnRecompute(p);
    Pn_Report(p, 4, 0);
    return;
  }
  if (hit == -1 && !(p->style & KVPS_NOFOCUS)) {
    Pn_FromPixels(p, pt, &p->x, &p->y);
    if (p->style & KVPS_CIRCLE) {
      double r = std::sqrt(p->x * p->x + p->y * p->y);
      if (r > 1.0) p->x /= r, p->y /= r;
    }
    PnRecompute(p);
    Pn_Report(p, 4, 0);
  }
  if (!(p->style & KVPS_NOFOCUS) && p->hwnd) SetFocus(p->hwnd);
  // Windows sends the double-click in place of the second button-down, so the press must be made
  // here or quick mute clicks would lose every second toggle.
  if (!PnDown(VK_RBUTTON)) PnPress(p, pt);
}

}  // namespace

void Pn_Constrain(tKVPAN* p) { PnConstrain(p); }

void Pn_ShowCaret(tKVPAN* p) {
  if (!p->hwnd || !(p->state & KVPST_FOCUS)) return;
  int w = p->field.right - p->field.left, h = p->field.bottom - p->field.top;
  if (w < 1 || h < 1) return;
  if (p->caretBitmap) DeleteObject(p->caretBitmap);
  // Black leaves the field as it is; the white mark inverts it.
  p->caretBitmap = CreateBitmap(w, h, 1, 1, nullptr);
  if (!p->caretBitmap) return;
  HDC mem = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mem, p->caretBitmap);
  PatBlt(mem, 0, 0, w, h, BLACKNESS);
  RECT mark = p->focusedSpeaker >= 0 && p->focusedSpeaker < KVPAN_SPEAKERS ? p->speakers[p->focusedSpeaker].rect
                                                                             : p->puckRect;
  // The bitmap covers the whole field from its top left corner, so the mark is shifted to that
  // origin.
  OffsetRect(&mark, -p->field.left, -p->field.top);
  FrameRect(mem, &mark, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SelectObject(mem, old);
  DeleteDC(mem);
  CreateCaret(p->hwnd, p->caretBitmap, w, h);
  SetCaretPos(p->field.left, p->field.top);
  // A new caret starts hidden. During a drag it stays so, and PnRelease shows it.
  if (p->dragTarget == -1) ShowCaret(p->hwnd);
}

LRESULT Pn_Input(tKVPAN* p, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = true;
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_LBUTTONDOWN:
      if (PnIgnoring(p) || !Pn_In(p->rect, pt)) return 0;
      if (!(p->style & KVPS_NOFOCUS) && p->hwnd) SetFocus(p->hwnd);
      if (!PnDown(VK_RBUTTON)) PnPress(p, pt);
      return 0;
    case WM_LBUTTONDBLCLK: PnDoubleClick(p, pt); return 0;
    case WM_LBUTTONUP: PnRelease(p, pt, false); return 0;
    case WM_MOUSEMOVE:
      if (p->state & KVPST_PUTTINGBACK) return 0;
      if (PnDown(VK_CONTROL) || (p->state & KVPST_RIGHTDOWN) || (wParam & MK_RBUTTON)) p->state |= KVPST_FINE;
      else p->state &= ~static_cast<DWORD>(KVPST_FINE);
      PnDragStep(p, pt);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      // A right press during a left drag turns on fine mode for the moves that follow and is
      // consumed; KVPST_RIGHTDOWN lets its release be consumed too. Other right presses go back
      // unhandled.
      if (p->dragTarget != -1 && (wParam & MK_LBUTTON)) {
        p->state |= KVPST_RIGHTDOWN;
        return 0;
      }
      p->state &= ~static_cast<DWORD>(KVPST_RIGHTDOWN);
      *handled = false;
      return 0;
    case WM_RBUTTONUP:
      if (p->state & KVPST_RIGHTDOWN) {
        p->state &= ~static_cast<DWORD>(KVPST_RIGHTDOWN);
        return 0;
      }
      *handled = false;
      return 0;
    // lParam names the window gaining the capture. The release below is forced because PnHolding
    // is already false once the capture has gone elsewhere.
    case WM_CAPTURECHANGED:
      p->state &= ~static_cast<DWORD>(KVPST_RIGHTDOWN);
      ClipCursor(nullptr);
      // Capture taken away mid-drag: the drag ends where it is rather than
      // following the pointer on its next pass over the pan.
      if (p->dragTarget != -1 && reinterpret_cast<HWND>(lParam) != p->hwnd) PnRelease(p, p->lastPoint, true);
      return 0;
    case WM_CANCELMODE: PnRelease(p, POINT{0, 0}, false); return 0;
    case WM_MOUSEWHEEL:
      if (!PnIgnoring(p)) PnWheel(p, wParam);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP: PnKeys(p, msg, wParam, lParam); return 0;
    case WM_SETFOCUS:
      p->state |= KVPST_FOCUS;
      p->focusedSpeaker = -1;
      Pn_ShowCaret(p);
      return 0;
    case WM_KILLFOCUS: {
      p->state &= ~static_cast<DWORD>(KVPST_FOCUS);
      if (!(p->state & KVPST_WINDOWLESS)) {
        NMHDR n{p->hwnd, p->id, static_cast<UINT>(NM_KILLFOCUS)};
        SendMessageW(PnOwner(p), WM_NOTIFY, p->id, reinterpret_cast<LPARAM>(&n));
      }
      DestroyCaret();
      if (p->caretBitmap) DeleteObject(p->caretBitmap);
      p->caretBitmap = nullptr;
      return 0;
    }
    case WM_ENABLE:
      if (wParam) p->state &= ~static_cast<DWORD>(KVPST_DISABLED);
      else p->state |= KVPST_DISABLED;
      Pn_Invalidate(p);
      return 0;
    case WM_GETDLGCODE: {
      if (p->state & KVPST_WINDOWLESS) return 0;
      bool holding = PnHolding(p);
      // Asking for all keys during a drag brings Escape here instead of letting the dialog act on
      // it.
      LRESULT code = holding ? DLGC_WANTALLKEYS : (DLGC_WANTARROWS | DLGC_WANTCHARS);
      if ((p->style & KVPS_SPEAKERFOCUS) && holding) code |= DLGC_WANTTAB;
      return code;
    }
    default: break;
  }
  *handled = false;
  return 0;
}
