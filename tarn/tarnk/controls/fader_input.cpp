// The fader's input: hit test, thumb drags with fine mode, held clicks with
// auto-repeat, double-clicks, keys, wheel, focus, enabling and the cursor.
#include <algorithm>
#include <cstdint>

#include "platform/win32.h"
#include "tarnk/controls/fader_internal.h"
#include "tarnk/skins/kvwheel.h"

namespace {

const UINT kFaderRepeatMs = 250;

// Right and bottom edges are outside, so two rectangles that touch never both claim a point.
bool FiPtIn(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

HWND FiCaptureWindow(const tKVFADER* f) { return f->hwnd; }
// Both tests are needed: another window can take the capture while gesture still holds a region.
bool FiHasCapture(const tKVFADER* f) { return f->gesture != -1 && GetCapture() == FiCaptureWindow(f); }

// The region under a point: 5 a thumb, 0-3 the scroll code beside or on the
// track, -1 none. `modifier` is the Shift state; `write` stores the mask
// and active channel.
int FiHitTest(tKVFADER* f, POINT p, bool modifier, bool write) {
  if ((f->state & KVFST_DISABLED) || Fd_TooSmall(f) || !FiPtIn(f->rect, p)) return -1;
  // Shift inverts the KVFST_PLAINGRABSALL setting: when a plain click grabs all channels, a Shift
  // click grabs one, and the other way round.
  bool all = modifier != ((f->state & KVFST_PLAINGRABSALL) != 0);
  UINT mask = f->channelMask, active = f->activeChannel;
  int result = -1;
  bool vertical = Fd_Vertical(f);
  // The loop does not stop at a hit, so where thumbs overlap the last channel becomes active. In
  // the branch below the first one wins.
  if (all) {
    mask = (1u << f->channelCount) - 1;
    for (UINT c = 0; c < f->channelCount; ++c)
      if (FiPtIn(f->channels[c].thumb, p)) {
        active = c;
        result = 5;
      }
  } else {
    for (UINT c = 0; c < f->channelCount && result < 0; ++c) {
      if (!FiPtIn(f->channels[c].thumb, p)) continue;
      active = c;
      mask = 1u << c;
      result = 5;
      // The half of a stereo thumb that faces the other channel grabs both. With channel 0 centred
      // at 20, a click across at 22 sets mask 3, while one at 18 sets mask 1.
      if (Fd_Stereo(f) && !(f->state & KVFST_NOINNERBOTH)) {
        int across = vertical ? p.x : p.y;
        bool inner = c == 0 ? across >= f->channels[0].centreLine : across < f->channels[1].centreLine;
        if (inner) mask = 3;
      }
    }
  }
  // Off the thumbs, the side is judged against the active channel's thumb, with the maximum at the
  // top or right. A point on the track pages and one beside it steps by a line; unless all
  // channels are grabbed, the mask stays as it was.
  if (result < 0) {
    const RECT& thumb = f->channels[active].thumb;
    bool maxSide = vertical ? p.y < thumb.top : p.x >= thumb.right;
    result = FiPtIn(f->trackRect, p) ? (maxSide ? SB_PAGEUP : SB_PAGEDOWN) : (maxSide ? SB_LINEUP : SB_LINEDOWN);
  }
  if (write) {
    f->channelMask = mask;
    f->activeChannel = active;
  }
  return result;
}

POINT FiPoint(LPARAM l) { return POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}; }

// Without KVFS_NOTIFY the positions stay put. Callers still report the code, so the owner can
// carry out the step itself, for instance through Fader_DefScrollProc.
void FiApplyStep(tKVFADER* f, int code) {
  if (!(f->style & KVFS_NOTIFY)) return;
  for (UINT c = 0; c < f->channelCount; ++c)
    if (f->channelMask & (1u << c)) f->positions[c] = Fd_Step(f, code, f->positions[c], f->lineStep, f->pageStep);
  Fd_PlaceThumbs(f);
  Fd_Invalidate(f, true);
}

// Repeats the step only while the pointer is still in the region first pressed. Once the thumb
// arrives under it, the region becomes 5 or the opposite side and stepping pauses, though the
// gesture stays open. The pointer is queried because a timer message carries no position.
void FiHeldTick(tKVFADER* f) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(f->hwnd, &p);
  UINT mask = f->channelMask, active = f->activeChannel;
  int region = FiHitTest(f, p, false, false);
  f->channelMask = mask;
  f->activeChannel = active;
  if (region != f->gesture || region == 5) return;
  FiApplyStep(f, region);
  Fd_Report(f, region);
}

// One drag step on the thumb; true when a position changed.
bool FiDragTo(tKVFADER* f, POINT p, WPARAM keys) {
  bool vertical = Fd_Vertical(f);
  // Decided afresh on every move, so Ctrl or the right button can switch fine mode on and off
  // during a drag.
  if ((keys & MK_RBUTTON) || (keys & MK_CONTROL)) f->state |= KVFST_FINEASKED;
  else f->state &= ~static_cast<DWORD>(KVFST_FINEASKED);
  bool fine = (f->state & KVFST_FINEASKED) != 0;
  if (fine) f->state |= KVFST_FINE;
  else f->state &= ~static_cast<DWORD>(KVFST_FINE);
  UINT a = f->activeChannel;
  bool changed = false;
  if (!fine) {
    int along = vertical ? p.y + f->grabOffset[1] : p.x + f->grabOffset[0];
    // The delta is measured from the active channel's value at the press and added to each
    // channel's own start, so clamping does not eat the spacing. Starting from 40 and 90 with
    // maximum 100, a delta of 20 gives 60 and 100, and dragging back to 5 gives 45 and 95.
    long long delta = static_cast<long long>(Fd_PixelToValue(f, along)) - f->dragStart[a];
    for (UINT c = 0; c < f->channelCount; ++c) {
      if (!(f->channelMask & (1u << c))) continue;
      int v = Fd_Clamp(f, static_cast<int>(std::clamp<long long>(f->dragStart[c] + delta, INT32_MIN, INT32_MAX)));
      if (v != f->positions[c]) changed = true;
      f->positions[c] = v;
    }
    // Kept current so that a switch to fine mode measures from here rather than from the press.
    f->lastPoint[0] = p.x;
    f->lastPoint[1] = p.y;
  } else {
    // Halves the pixel distance, rounding away from zero, and uses it directly as value units: 1
    // gives 1, 2 gives 1, 3 gives 2 and 0 stays 0. Vertical movement is negated because up means
    // more.
    int d = vertical ? p.y - f->lastPoint[1] : p.x - f->lastPoint[0];
    d += d >= 0 ? 1 : -1;
    d /= 2;
    int step = vertical ? -d : d;
    int current = f->positions[a];
    int target = Fd_Clamp(f, static_cast<int>(static_cast<long long>(current) + step));
    if (target != current) {
      // The others move by what the active channel really moved after clamping, and are then
      // clamped themselves.
      int moved = target - current;
      for (UINT c = 0; c < f->channelCount; ++c)
        if (f->channelMask & (1u << c)) f->positions[c] = Fd_Clamp(f, f->positions[c] + moved);
      changed = true;
      // Back to the grab point, so a fine drag never runs out of screen.
      int centre = Fd_ValueToPixel(f, f->positions[a]);
      POINT grab = vertical ? POINT{f->lastPoint[0], centre - f->grabOffset[1]} : POINT{centre - f->grabOffset[0], f->lastPoint[1]};
      POINT screen = grab;
      ClientToScreen(f->hwnd, &screen);
      // Keeps Fd_Input from treating a move delivered during SetCursorPos as a drag. One that
      // arrives later measures zero distance, because lastPoint is set to the same grab point.
      f->state |= KVFST_MOVINGCURSOR;
      SetCursorPos(screen.x, screen.y);
      f->state &= ~static_cast<DWORD>(KVFST_MOVINGCURSOR);
      f->lastPoint[0] = grab.x;
      f->lastPoint[1] = grab.y;
    } else {
      f->lastPoint[0] = p.x;
      f->lastPoint[1] = p.y;
    }
  }
  return changed;
}

// Ends a drag or held click; when idle it does nothing, so a second call is harmless. With restore
// set, all channels return to their values at the press, whatever the mask.
void FiEndGesture(tKVFADER* f, bool restore) {
  if (f->gesture == -1) return;
  if (restore)
    for (UINT c = 0; c < f->channelCount; ++c) f->positions[c] = f->dragStart[c];
  int gesture = f->gesture;
  // Idle first: releasing the capture comes back as WM_CAPTURECHANGED.
  f->gesture = -1;
  if (GetCapture() == FiCaptureWindow(f)) ReleaseCapture();
  f->state &= ~static_cast<DWORD>(KVFST_FINE | KVFST_FINEASKED);
  // A held click has already reported each step, so only a drag or a restored value needs a final
  // position before the end report.
  if (gesture == 5 || restore) Fd_Report(f, SB_THUMBPOSITION);
  if (f->repeatTimer) {
    KillTimer(f->hwnd, f->repeatTimer);
    f->repeatTimer = 0;
  }
  Fd_Report(f, SB_ENDSCROLL);
  // Undoes the HideCaret of FiPress.
  if (f->state & KVFST_FOCUS) Fd_ShowCaret(f);
  Fd_PlaceThumbs(f);
  Fd_Invalidate(f, true);
}

// Starts a gesture. Focus and the button-down command come before the disabled and size checks, so
// they happen even when the press goes no further. A press with the right button also down stops
// after the focus.
LRESULT FiPress(tKVFADER* f, WPARAM keys, LPARAM l) {
  if (!(f->style & KVFS_NOFOCUS) && f->hwnd && GetFocus() != f->hwnd) SetFocus(f->hwnd);
  if (keys & MK_RBUTTON) return 0;
  Fd_Command(f, KVVN_BUTTONDOWN);
  if (Fd_TooSmall(f) || (f->state & KVFST_DISABLED)) return 0;
  POINT p = FiPoint(l);
  int region = FiHitTest(f, p, (keys & MK_SHIFT) != 0, true);
  if (region < 0) return 0;
  // Taken for all channels, as Escape restores all of them and a drag measures from these values.
  for (UINT c = 0; c < f->channelCount; ++c) f->dragStart[c] = f->positions[c];
  if (region == 5) {
    int centre = Fd_ValueToPixel(f, f->dragStart[f->activeChannel]);
    // Remembers how far the thumb's centre lies from the pointer, so the thumb does not jump to
    // it. With the centre at 120 and a press at 117 the offset is 3, and later moves add it back.
    f->grabOffset[0] = Fd_Vertical(f) ? 0 : centre - p.x;
    f->grabOffset[1] = Fd_Vertical(f) ? centre - p.y : 0;
    f->lastPoint[0] = p.x;
    f->lastPoint[1] = p.y;
  }
  if (f->hwnd) HideCaret(f->hwnd);
  SetCapture(FiCaptureWindow(f));
  // Gesture and capture are both in place before the first report goes out.
  f->gesture = region;
  Fd_Report(f, KVSB_BEGIN);
  if (region == 5) {
    FiDragTo(f, p, keys);
    Fd_PlaceThumbs(f);
    Fd_Invalidate(f, true);
    Fd_Report(f, SB_THUMBTRACK);
  } else {
    // The first step is made at once, and the timer adds further ones while the button stays down.
    f->repeatTimer = KVFADER_REPEAT_TIMER;
    SetTimer(f->hwnd, KVFADER_REPEAT_TIMER, kFaderRepeatMs, nullptr);
    FiApplyStep(f, region);
    Fd_Report(f, region);
  }
  return 0;
}

// On a thumb this sets values; anywhere else it counts as another press, so quick clicks on the
// track all step.
LRESULT FiDoubleClick(tKVFADER* f, WPARAM keys, LPARAM l) {
  if (Fd_TooSmall(f) || (f->state & KVFST_DISABLED)) return 0;
  POINT p = FiPoint(l);
  UINT oldMask = f->channelMask;
  int region = FiHitTest(f, p, (keys & MK_SHIFT) != 0, true);
  if (region != 5) {
    // FiPress runs its own hit test, so it must start from the mask held before this one.
    f->channelMask = oldMask;
    return FiPress(f, keys, l);
  }
  // With just one stereo channel grabbed, its value is copied to the other: 30 and 70 become 30
  // and 30 when channel 0 is hit. The mask is 3 only during the report, to name both channels as
  // changed.
  if (Fd_Stereo(f) && (f->channelMask == 1 || f->channelMask == 2)) {
    UINT grabbed = f->channelMask == 1 ? 0 : 1;
    f->positions[1 - grabbed] = f->positions[grabbed];
    Fd_PlaceThumbs(f);
    Fd_Invalidate(f, true);
    UINT stored = f->channelMask;
    f->channelMask = 3;
    Fd_Report(f, SB_THUMBPOSITION);
    f->channelMask = stored;
    return 0;
  }
  // A mono thumb, or a grab of both channels, goes back to neutral instead.
  for (UINT c = 0; c < f->channelCount; ++c)
    if (f->channelMask & (1u << c)) f->positions[c] = f->neutral;
  Fd_PlaceThumbs(f);
  Fd_Invalidate(f, true);
  Fd_Report(f, SB_THUMBPOSITION);
  return 0;
}

// Returns -1 for a key that does not navigate. SB_LINEUP is 0, so callers must test for >= 0, not
// for nonzero.
int FiNavigationCode(UINT vk) {
  switch (vk) {
    case VK_PRIOR: return SB_PAGEUP;
    case VK_NEXT: return SB_PAGEDOWN;
    case VK_END: return SB_BOTTOM;
    case VK_HOME: return SB_TOP;
    case VK_LEFT:
    case VK_DOWN:
    case VK_F3: return SB_LINEDOWN;
    case VK_UP:
    case VK_RIGHT:
    case VK_F9: return SB_LINEUP;
    default: return -1;
  }
}

// Offers a key the fader has no use for to the receiver, with the repeat count from the low word
// of lParam and the flags from the high word. Without a receiver the key is dropped.
void FiKeyNotify(tKVFADER* f, WPARAM vk, LPARAM l) {
  HWND to = Fd_Receiver(f);
  if (!to) return;
  tKVKEYNOTIFY n{};
  n.hdr.hwndFrom = f->hwnd;
  n.hdr.idFrom = f->id;
  n.hdr.code = static_cast<UINT>(KVVN_UNHANDLEDKEY);
  n.vk = static_cast<UINT>(vk);
  n.repeat = static_cast<SHORT>(LOWORD(l));
  n.keyFlags = HIWORD(l);
  SendMessageW(to, WM_NOTIFY, f->id, reinterpret_cast<LPARAM>(&n));
}

LRESULT FiKeyDown(tKVFADER* f, WPARAM vk, LPARAM l) {
  if ((f->state & KVFST_DISABLED) || Fd_TooSmall(f)) return 0;
  // During a mouse gesture all keys are swallowed, and Escape cancels it with the old values
  // restored.
  if (FiHasCapture(f)) {
    if (vk == VK_ESCAPE) FiEndGesture(f, true);
    return 0;
  }
  int code = FiNavigationCode(static_cast<UINT>(vk));
  if (code >= 0) {
    FiApplyStep(f, code);
    Fd_Report(f, code);
    return 0;
  }
  // A digit sets that many tenths of the range: 7 on a range of 0 to 200 gives 140, and 9 stops at
  // nine tenths. Unlike the navigation keys, this writes the positions even without KVFS_NOTIFY.
  if (vk >= '0' && vk <= '9') {
    if (f->gesture != -1) return 0;
    long long range = static_cast<long long>(f->maximum) - f->minimum;
    int v = Fd_Clamp(f, static_cast<int>(f->minimum + range * static_cast<int>(vk - '0') / 10));
    for (UINT c = 0; c < f->channelCount; ++c)
      if (f->channelMask & (1u << c)) f->positions[c] = v;
    Fd_PlaceThumbs(f);
    Fd_Invalidate(f, true);
    Fd_Report(f, SB_THUMBPOSITION);
    return 0;
  }
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return 0;
  // These letters choose which stereo channels later keys and wheel turns affect. No value
  // changes, so nothing is reported; in mono they fall through to the receiver.
  if ((f->style & KVFS_NOTIFY) && Fd_Stereo(f)) {
    UINT mask = 0, active = 0;
    switch (vk) {
      case 'B':
      case 'C':
      case 'G':
      case 'S': mask = 3; break;
      case 'L': mask = 1; break;
      case 'R':
        mask = 2;
        active = 1;
        break;
      default: break;
    }
    if (mask) {
      f->channelMask = mask;
      f->activeChannel = active;
      if (f->state & KVFST_FOCUS) Fd_ShowCaret(f);
      Fd_Invalidate(f, true);
      return 0;
    }
  }
  FiKeyNotify(f, vk, l);
  return 0;
}

// Shows which channels a press without Shift would grab: cursor 1 or 2 for a single stereo
// channel, 0 for both or for mono. Away from a thumb the message is left unhandled.
LRESULT FiSetCursor(tKVFADER* f, bool* handled) {
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(f->hwnd, &p);
  UINT mask = f->channelMask, active = f->activeChannel;
  // A copy takes the grab so the stored mask stays as it is.
  tKVFADER probe = *f;
  int region = FiHitTest(&probe, p, false, true);
  f->channelMask = mask;
  f->activeChannel = active;
  if (region != 5) {
    *handled = false;
    return 0;
  }
  int which = 0;
  if (Fd_Stereo(f)) which = probe.channelMask == 1 ? 1 : probe.channelMask == 2 ? 2 : 0;
  SetCursor(Fd_Cursor(which));
  return 1;
}

}  // namespace

// Starts with handled set to true, and the cases that leave a message to others clear it. A null
// handled pointer is allowed.
LRESULT Fd_Input(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  bool ignored = false;
  if (!handled) handled = &ignored;
  *handled = true;
  switch (msg) {
    case WM_LBUTTONDOWN: return FiPress(f, wParam, lParam);
    case WM_LBUTTONDBLCLK: return FiDoubleClick(f, wParam, lParam);
    case WM_MOUSEMOVE:
      if (f->gesture == 5 && FiHasCapture(f) && !(f->state & KVFST_MOVINGCURSOR)) {
        if (FiDragTo(f, FiPoint(lParam), wParam)) {
          Fd_PlaceThumbs(f);
          Fd_Invalidate(f, true);
          Fd_Report(f, SB_THUMBTRACK);
        }
      }
      return 0;
    case WM_LBUTTONUP:
      if (FiHasCapture(f)) FiEndGesture(f, false);
      Fd_Command(f, KVVN_BUTTONUP);
      return 0;
    // Keeps the values reached so far, unlike Escape.
    case WM_CANCELMODE:
      FiEndGesture(f, false);
      return 0;
    case WM_TIMER:
      if (wParam == KVFADER_REPEAT_TIMER && FiHasCapture(f) && f->gesture >= 0 && f->gesture <= 3) FiHeldTick(f);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      // A right press during a left one only asks for fine mode, so it is swallowed and the flag
      // makes its release vanish too. Otherwise both are left to the caller.
      if (wParam & MK_LBUTTON) {
        f->state |= KVFST_RIGHTSWALLOW;
        return 0;
      }
      f->state &= ~static_cast<DWORD>(KVFST_RIGHTSWALLOW);
      *handled = false;
      return 0;
    case WM_RBUTTONUP:
      if (f->state & KVFST_RIGHTSWALLOW) {
        f->state &= ~static_cast<DWORD>(KVFST_RIGHTSWALLOW);
        return 0;
      }
      *handled = false;
      return 0;
    case WM_KEYDOWN: return FiKeyDown(f, wParam, lParam);
    // Closes the scroll that the key-down reports began, once per release however often the key
    // repeated.
    case WM_KEYUP:
      if (!(f->state & KVFST_DISABLED) && !Fd_TooSmall(f) && FiNavigationCode(static_cast<UINT>(wParam)) >= 0)
        Fd_Report(f, SB_ENDSCROLL);
      return 0;
    case WM_MOUSEWHEEL: {
      // A disabled fader still claims the wheel.
      if ((f->state & KVFST_DISABLED) || Fd_TooSmall(f)) return KVWHEEL_HANDLED;
      int delta = static_cast<SHORT>(HIWORD(wParam));
      // One notch of 120 moves 10 units, or 1 with Ctrl. A partial delta of 60 gives 5, but 0 with
      // Ctrl, as the division truncates.
      int step = (LOWORD(wParam) & MK_CONTROL) ? delta / 120 : delta * 10 / 120;
      for (UINT c = 0; c < f->channelCount; ++c)
        if (f->channelMask & (1u << c)) f->positions[c] = Fd_Clamp(f, f->positions[c] + step);
      Fd_PlaceThumbs(f);
      Fd_Invalidate(f, true);
      Fd_Report(f, SB_THUMBPOSITION);
      return KVWHEEL_HANDLED;
    }
    case WM_SETFOCUS:
      f->state |= KVFST_FOCUS;
      Fd_Command(f, KVVN_SETFOCUS);
      Fd_ShowCaret(f);
      Fd_ControllerFocus(f);
      return 0;
    case WM_KILLFOCUS:
      f->state &= ~static_cast<DWORD>(KVFST_FOCUS);
      // The windowless form reports the loss by command, while the window form sends NM_KILLFOCUS.
      if (f->state & KVFST_WINDOWLESS) {
        Fd_Command(f, KVVN_KILLFOCUS);
      } else if (HWND to = Fd_Receiver(f)) {
        NMHDR n{f->hwnd, f->id, static_cast<UINT>(NM_KILLFOCUS)};
        SendMessageW(to, WM_NOTIFY, f->id, reinterpret_cast<LPARAM>(&n));
      }
      Fd_DestroyCaret(f);
      return 0;
    case WM_ENABLE:
      if (wParam) f->state &= ~static_cast<DWORD>(KVFST_DISABLED);
      else f->state |= KVFST_DISABLED;
      Fd_Invalidate(f, true);
      return 0;
    case WM_SETCURSOR: return FiSetCursor(f, handled);
    default: *handled = false; return 0;
  }
}

// The fader's own messages are tried first, then background erasing, then input. An unhandled
// message returns 0, the same as many handled ones, so the result alone does not tell the host
// which it was.
extern "C" LRESULT FaderInst_Message(tKVFADER* f, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!f) return 0;
  bool handled = false;
  LRESULT r = Fd_FaderMessage(f, msg, wParam, lParam, &handled);
  if (handled) return r;
  if (msg == WM_ERASEBKGND) {
    Fd_PaintFull(f, reinterpret_cast<HDC>(wParam));
    return 1;
  }
  r = Fd_Input(f, msg, wParam, lParam, &handled);
  return handled ? r : 0;
}
