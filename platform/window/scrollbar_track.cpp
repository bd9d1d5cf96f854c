// The mouse on a scroll bar: arrows and page areas scroll once and then
// again and again while held; the thumb is dragged (SB_THUMBTRACK with the
// position it stands for) and let go (SB_THUMBPOSITION); SB_ENDSCROLL ends
// every press.
#include <mutex>

#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/rect.h"
#include "platform/window/scrollbar_internal.h"
#include "platform/window/wnd.h"

namespace {

// The first repeat waits a little longer than the ones after it.
constexpr UINT kRepeatDelayMs = 400;
constexpr UINT kRepeatMs = 50;
// The loop in PlatScrollTrack takes WM_TIMER messages with this id itself and does not dispatch
// them.
constexpr UINT_PTR kRepeatTimer = 0xFFFFFFF3u;

// The press being tracked, which drawing code asks about through PlatScrollPressedPart. The window
// is null between presses, and the part is None while the cursor is off the pressed part.
struct Pressed {
  HWND hwnd = nullptr;
  int bar = 0;
  PlatScrollPart part = PlatScrollPart::None;
};
std::mutex g_trackLock;
Pressed g_pressed;

void SetPressed(HWND hwnd, int bar, PlatScrollPart part) {
  std::lock_guard<std::mutex> lock(g_trackLock);
  g_pressed = Pressed{hwnd, bar, part};
}

// The working state of one press. The values, rectangle and geometry belong together and are
// replaced together by Refresh.
struct Bar {
  HWND hwnd;
  int bar;
  bool vertical;
  HWND notify;
  UINT msg;
  LPARAM lParam;
  PlatScrollValues v;
  RECT screen;
  PlatScrollGeom g;

  // Reads the bar again and lays it out anew, since a scroll handler may have changed its range,
  // position or place. False when the bar can't be read.
  bool Refresh() {
    if (!PlatScrollRead(hwnd, bar, &v, &screen)) return false;
    int length = vertical ? screen.bottom - screen.top : screen.right - screen.left;
    int thickness = vertical ? screen.right - screen.left : screen.bottom - screen.top;
    g = PlatScrollLayout(length, thickness, v);
    return true;
  }
  // During a drag the result can be negative or beyond the bar's length.
  int Along(POINT p) const { return vertical ? p.y - screen.top : p.x - screen.left; }
  bool Inside(POINT p) const { return PtInRect(&screen, p) != FALSE; }
  PlatScrollPart PartAt(POINT p) const { return Inside(p) ? PlatScrollPartAt(g, Along(p)) : PlatScrollPart::None; }
  // The position travels in 16 bits: 70000 arrives as 4464. The full value of a drag is in the
  // bar's record, set by SetTrack beforehand.
  void Send(UINT code, int pos = 0) const {
    SendMessageW(notify, msg, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(pos)), lParam);
  }
  // Looks the window up afresh under the window lock, because a handler may have destroyed it;
  // then nothing is stored.
  void SetTrack(bool on, int pos) const {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    if (PlatWndRef w = PlatWndGet(hwnd)) {
      PlatWnd::Scroll& s = PlatScrollSlot(*w, bar);
      s.tracking = on;
      s.track = pos;
    }
  }
};

// The line and page codes have the same values for horizontal bars, so one table serves both
// directions.
UINT CodeOf(PlatScrollPart part) {
  switch (part) {
    case PlatScrollPart::ArrowUp: return SB_LINEUP;
    case PlatScrollPart::ArrowDown: return SB_LINEDOWN;
    case PlatScrollPart::PageUp: return SB_PAGEUP;
    case PlatScrollPart::PageDown: return SB_PAGEDOWN;
    default: return SB_ENDSCROLL;
  }
}

// Arrow flags block only their own arrow: with ESB_DISABLE_LTUP set, the up arrow is refused but
// page areas and the thumb still work.
bool ArrowDisabled(const PlatScrollValues& v, PlatScrollPart part) {
  if (v.disabled) return true;
  if (part == PlatScrollPart::ArrowUp) return (v.arrows & ESB_DISABLE_LTUP) != 0;
  if (part == PlatScrollPart::ArrowDown) return (v.arrows & ESB_DISABLE_RTDN) != 0;
  return false;
}

}  // namespace

PlatScrollPart PlatScrollPressedPart(HWND hwnd, int bar) {
  std::lock_guard<std::mutex> lock(g_trackLock);
  return g_pressed.hwnd == hwnd && g_pressed.bar == bar ? g_pressed.part : PlatScrollPart::None;
}

void PlatScrollTrack(HWND hwnd, int bar, POINT screen) {
  Bar b{};
  b.hwnd = hwnd;
  b.bar = bar;
  if (bar == SB_CTL) {
    b.vertical = (GetWindowLongW(hwnd, GWL_STYLE) & SBS_VERT) != 0;
    b.notify = GetParent(hwnd);
    b.lParam = reinterpret_cast<LPARAM>(hwnd);
  } else {
    b.vertical = bar == SB_VERT;
    b.notify = hwnd;
    b.lParam = 0;
  }
  b.msg = b.vertical ? WM_VSCROLL : WM_HSCROLL;
  // Returning here or just below leaves no capture or timer behind and sends no SB_ENDSCROLL.
  if (!b.notify || !b.Refresh()) return;
  const PlatScrollPart part = b.PartAt(screen);
  if (part == PlatScrollPart::None || ArrowDisabled(b.v, part)) return;
  // With the thumb at 40 and the press at 46 this is 6, so a cursor at 60 puts the thumb's start
  // at 54 and it doesn't jump.
  const int grab = b.Along(screen) - b.g.thumbStart;  // where on the thumb it was taken
  int trackPos = b.v.pos;

  SetCapture(hwnd);
  SetPressed(hwnd, bar, part);
  PlatScrollRedraw(hwnd, bar);
  if (part == PlatScrollPart::Thumb) {
    b.SetTrack(true, trackPos);
  } else {
    // The repeat counts from the press, not from the end of its answer.
    SetTimer(hwnd, kRepeatTimer, kRepeatDelayMs, nullptr);
    b.Send(CodeOf(part));
  }
  MSG m;
  for (;;) {
    // Checked on every pass, since a handler may have moved the capture elsewhere, which ends the
    // press.
    if (GetCapture() != hwnd) break;
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {
      // The quit message is already off the queue, so it is posted again for the outer message
      // loop.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_TIMER && m.hwnd == hwnd && m.wParam == kRepeatTimer) {
      // Setting the same id again replaces the longer first delay.
      SetTimer(hwnd, kRepeatTimer, kRepeatMs, nullptr);
      POINT now;
      GetCursorPos(&now);
      if (!b.Refresh()) break;
      // Repeats only while the cursor stays on the part pressed; a page area
      // stops once the thumb reaches the cursor.
      PlatScrollPart under = b.PartAt(now);
      // The timer keeps running while the cursor is away, so repeats resume when it returns.
      SetPressed(hwnd, bar, under == part ? part : PlatScrollPart::None);
      if (under == part) b.Send(CodeOf(part));
      PlatScrollRedraw(hwnd, bar);
      continue;
    }
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) break;
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
      if (part != PlatScrollPart::Thumb) {
        PlatScrollPart was = PlatScrollPressedPart(hwnd, bar);
        PlatScrollPart now = b.PartAt(m.pt) == part ? part : PlatScrollPart::None;
        if (was != now) {
          SetPressed(hwnd, bar, now);
          PlatScrollRedraw(hwnd, bar);
        }
        continue;
      }
      int pos = PlatScrollPosForThumb(b.g, b.v, b.Along(m.pt) - grab);
      // Several pixels can stand for one position; only a change is stored and sent.
      if (pos != trackPos) {
        trackPos = pos;
        b.SetTrack(true, pos);
        PlatScrollRedraw(hwnd, bar);
        b.Send(SB_THUMBTRACK, pos);
      }
      continue;
    }
    // Keys and other input wait until the press ends; the rest runs.
    if ((m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
        (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST))
      continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  KillTimer(hwnd, kRepeatTimer);
  // Capture that has passed to another window is left alone.
  if (GetCapture() == hwnd) ReleaseCapture();
  SetPressed(nullptr, 0, PlatScrollPart::None);
  if (part == PlatScrollPart::Thumb) {
    // Sent before tracking is switched off, even when the drag ended by losing the capture. The
    // last redraw then shows the position the handler left.
    b.Send(SB_THUMBPOSITION, trackPos);
    b.SetTrack(false, 0);
  }
  b.Send(SB_ENDSCROLL);
  PlatScrollRedraw(hwnd, bar);
}
