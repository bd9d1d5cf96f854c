// The trackbar control ("msctls_trackbar32"): a thumb sliding along a
// channel over an integer range. Arrow keys move it a line, Page Up/Down a
// page, Home/End to the ends; a click beside the thumb moves it a page
// towards the click and dragging the thumb follows the pointer. Every move
// a user makes is told to the parent as WM_HSCROLL (WM_VSCROLL for
// TBS_VERT), ended by TB_ENDTRACK; moves by message are silent.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/gdi.h"
#include "platform/window/commctrl.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

constexpr int kTrackbarMargin = 8;        // between the client edge and the channel's ends
constexpr int kTrackbarChannelHalf = 2;   // half the channel's thickness
constexpr int kTrackbarThumbHalf = 5;     // half the thumb's width along the channel
constexpr int kTrackbarThumbLength = 20;  // the thumb's length across the channel, at most
constexpr LONG kTrackbarDefaultMax = 100;
constexpr LONG kTrackbarDefaultPage = 20;  // a fifth of the default range

// One control's state, reached from its window by TrackbarStateOf. Each write to pos passes
// through TrackbarClamp, so it stays inside the range. A left press sets clicked, and dragging as
// well when it lands on the thumb, so dragging implies clicked; TrackbarButtonUp clears both.
struct TrackbarState {
  LONG min = 0;
  LONG max = kTrackbarDefaultMax;
  LONG pos = 0;
  LONG line = 1;
  LONG page = kTrackbarDefaultPage;
  bool dragging = false;
  bool clicked = false;
};

// Offset 0 lies in the window's extra bytes, which the registration below sizes to hold one
// pointer. The result can be null, which PaintTrackbar checks for.
TrackbarState* TrackbarStateOf(HWND h) { return reinterpret_cast<TrackbarState*>(GetWindowLongPtrW(h, 0)); }

bool TrackbarVertical(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & TBS_VERT) != 0; }

// std::clamp requires its lower bound not to exceed its upper one, and messages can set a maximum
// below the minimum. The inner max covers that: with min 10 and max 5 every position becomes 10.
LONG TrackbarClamp(const TrackbarState* st, LONG pos) { return std::clamp(pos, st->min, std::max(st->min, st->max)); }

// The channel along the middle of the client, inset by the margins.
RECT TrackbarChannel(HWND h) {
  RECT c{};
  GetClientRect(h, &c);
  if (TrackbarVertical(h)) {
    const int mid = (c.left + c.right) / 2;
    // The max keeps the far end from falling before the near one when the client is shorter than
    // both margins together; the channel then has length 0, not a negative one.
    return RECT{mid - kTrackbarChannelHalf, c.top + kTrackbarMargin, mid + kTrackbarChannelHalf,
                std::max(c.top + kTrackbarMargin, c.bottom - kTrackbarMargin)};
  }
  const int mid = (c.top + c.bottom) / 2;
  return RECT{c.left + kTrackbarMargin, mid - kTrackbarChannelHalf,
              std::max(c.left + kTrackbarMargin, c.right - kTrackbarMargin), mid + kTrackbarChannelHalf};
}

// A client 200 pixels wide gives 200 - 8 - 8 = 184 for a horizontal bar. TrackbarPosAt divides by
// this length, so it has to test for 0 first.
int TrackbarChannelLength(HWND h) {
  const RECT ch = TrackbarChannel(h);
  return TrackbarVertical(h) ? ch.bottom - ch.top : ch.right - ch.left;
}

// Where along the channel a position stands, in client pixels.
int TrackbarOffsetOf(HWND h, const TrackbarState* st, LONG pos) {
  const RECT ch = TrackbarChannel(h);
  const int start = TrackbarVertical(h) ? ch.top : ch.left;
  const LONG span = st->max - st->min;
  // An empty or inverted range has no span to divide by, so the thumb rests at the start of the
  // channel.
  if (span <= 0) return start;
  // The product is taken in 64 bits because a large range times the pixel length can exceed a
  // LONG. With range 0 to 100 and a channel of 184 pixels starting at 8, position 25 gives 8 + 25
  // * 184 / 100 = 54.
  return start + static_cast<int>(static_cast<int64_t>(pos - st->min) * TrackbarChannelLength(h) / span);
}

// The position nearest to a client pixel along the channel.
LONG TrackbarPosAt(HWND h, const TrackbarState* st, int pixel) {
  const RECT ch = TrackbarChannel(h);
  const int start = TrackbarVertical(h) ? ch.top : ch.left;
  const int length = TrackbarChannelLength(h);
  if (length <= 0) return st->min;
  // Pixels beyond either end count as that end, so a drag that leaves the channel holds at the
  // minimum or maximum.
  const int64_t along = std::clamp(pixel - start, 0, length);
  const int64_t span = st->max - st->min;
  // Adding half the length before dividing rounds to the nearest position. With range 0 to 100,
  // start 8 and length 184, pixel 101 is 93 along, and (9300 + 92) / 184 gives 51.
  return TrackbarClamp(st, st->min + static_cast<LONG>((along * span + length / 2) / length));
}

// The rectangle is worked out afresh from the position and client size on every call, so painting,
// hit testing and TBM_GETTHUMBRECT agree without a cached copy to keep current.
RECT TrackbarThumb(HWND h, const TrackbarState* st) {
  RECT c{};
  GetClientRect(h, &c);
  const int at = TrackbarOffsetOf(h, st, st->pos);
  if (TrackbarVertical(h)) {
    const int mid = (c.left + c.right) / 2;
    // The thumb shrinks with a narrow control to leave 2 pixels free on both sides: 30 pixels
    // across gives a half of 10, while 16 gives 6.
    const int half = std::min<int>(kTrackbarThumbLength, c.right - c.left - 4) / 2;
    // The extra 1 makes up for the exclusive far edge: the thumb covers 5 pixels before its
    // centre, the centre itself and 5 after, 11 in all.
    return RECT{mid - half, at - kTrackbarThumbHalf, mid + half, at + kTrackbarThumbHalf + 1};
  }
  const int mid = (c.top + c.bottom) / 2;
  const int half = std::min<int>(kTrackbarThumbLength, c.bottom - c.top - 4) / 2;
  return RECT{at - kTrackbarThumbHalf, mid - half, at + kTrackbarThumbHalf + 1, mid + half};
}

void PaintTrackbar(HWND h, HDC dc) {
  RECT c{};
  GetClientRect(h, &c);
  // The whole client is filled here because WM_ERASEBKGND does nothing. The channel is drawn next
  // and the thumb last, with its own fill so that the channel does not show through.
  FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
  TrackbarState* st = TrackbarStateOf(h);
  if (!st) return;
  RECT channel = TrackbarChannel(h);
  DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
  RECT thumb = TrackbarThumb(h, st);
  FillRect(dc, &thumb, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
}

// Tells the parent of a move by the user.
void TrackbarNotify(HWND h, const TrackbarState* st, WORD code) {
  HWND parent = GetParent(h);
  if (!parent) return;
  // The message has room for 16 bits of position, and just the two thumb codes carry one. Position
  // 70000 would arrive as 4464, so a parent with a wide range has to read TBM_GETPOS instead.
  const WORD high = (code == TB_THUMBTRACK || code == TB_THUMBPOSITION) ? static_cast<WORD>(st->pos) : 0;
  SendMessageW(parent, TrackbarVertical(h) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, high),
               reinterpret_cast<LPARAM>(h));
}

// Shared by keys, clicks and drags. It sends no notification; the callers do that afterwards, so a
// parent that asks for the position while handling the message gets the new one.
void TrackbarMoveTo(HWND h, TrackbarState* st, LONG pos) {
  pos = TrackbarClamp(st, pos);
  if (pos == st->pos) return;
  st->pos = pos;
  InvalidateRect(h, nullptr, TRUE);
}

// A key: the step it takes and the code it is told with; false for others.
bool TrackbarKeyStep(const TrackbarState* st, WPARAM key, LONG* to, WORD* code) {
  // The target may lie outside the range, as with position 0 and VK_LEFT giving -1; TrackbarMoveTo
  // clamps it. WM_KEYUP uses the same table just to learn whether a key belongs to the control.
  switch (key) {
    case VK_LEFT:
    case VK_UP: *to = st->pos - st->line, *code = TB_LINEUP; return true;
    case VK_RIGHT:
    case VK_DOWN: *to = st->pos + st->line, *code = TB_LINEDOWN; return true;
    case VK_PRIOR: *to = st->pos - st->page, *code = TB_PAGEUP; return true;
    case VK_NEXT: *to = st->pos + st->page, *code = TB_PAGEDOWN; return true;
    case VK_HOME: *to = st->min, *code = TB_TOP; return true;
    case VK_END: *to = st->max, *code = TB_BOTTOM; return true;
    default: return false;
  }
}

void TrackbarButtonDown(HWND h, TrackbarState* st, POINT p) {
  SetFocus(h);
  const RECT thumb = TrackbarThumb(h, st);
  // Right and bottom edges are exclusive, matching how the thumb is filled.
  const bool onThumb = p.x >= thumb.left && p.x < thumb.right && p.y >= thumb.top && p.y < thumb.bottom;
  SetCapture(h);
  // Set for presses beside the thumb too, so that the release sends TB_ENDTRACK for them as well.
  st->clicked = true;
  if (onThumb) {
    st->dragging = true;
    return;
  }
  const int along = TrackbarVertical(h) ? p.y : p.x;
  // The direction is settled before the move, since the move changes the position it is measured
  // from and the notification code must match it.
  const bool before = along < TrackbarOffsetOf(h, st, st->pos);
  TrackbarMoveTo(h, st, before ? st->pos - st->page : st->pos + st->page);
  TrackbarNotify(h, st, before ? TB_PAGEUP : TB_PAGEDOWN);
}

void TrackbarDrag(HWND h, TrackbarState* st, POINT p) {
  if (!st->dragging) return;
  const LONG to = TrackbarPosAt(h, st, TrackbarVertical(h) ? p.y : p.x);
  // Several pixels can map to one position, so the parent hears of a drag when the position
  // changes and not for every mouse message.
  if (to == st->pos) return;
  TrackbarMoveTo(h, st, to);
  TrackbarNotify(h, st, TB_THUMBTRACK);
}

void TrackbarButtonUp(HWND h, TrackbarState* st) {
  if (!st->clicked) return;
  const bool dragged = st->dragging;
  // The flags are cleared before the capture is released: ReleaseCapture brings WM_CAPTURECHANGED
  // back to this window, and a set clicked flag would run this function again and notify twice.
  // The drag flag is saved first because the final TB_THUMBPOSITION depends on it.
  st->clicked = st->dragging = false;
  if (GetCapture() == h) ReleaseCapture();
  if (dragged) TrackbarNotify(h, st, TB_THUMBPOSITION);
  TrackbarNotify(h, st, TB_ENDTRACK);
}

LRESULT TrackbarSetRange(HWND h, TrackbarState* st, LONG min, LONG max, BOOL redraw) {
  st->min = min;
  st->max = max;
  // The new range may exclude the old position, so it is pulled in: position 80 becomes 50 when
  // the range shrinks to 0 to 50.
  st->pos = TrackbarClamp(st, st->pos);
  if (redraw) InvalidateRect(h, nullptr, TRUE);
  return 0;
}

LRESULT TrackbarMessage(HWND h, TrackbarState* st, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case TBM_GETPOS: return st->pos;
    case TBM_GETRANGEMIN: return st->min;
    case TBM_GETRANGEMAX: return st->max;
    case TBM_SETPOS:
      st->pos = TrackbarClamp(st, static_cast<LONG>(l));
      if (w) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TBM_SETRANGE:
      // Both ends are packed as signed 16-bit halves, and the SHORT casts restore the sign: a low
      // word of 0xFFF6 means a minimum of -10. Wider ranges need the two separate messages below.
      return TrackbarSetRange(h, st, static_cast<SHORT>(LOWORD(l)), static_cast<SHORT>(HIWORD(l)),
                              static_cast<BOOL>(w));
    case TBM_SETRANGEMIN: return TrackbarSetRange(h, st, static_cast<LONG>(l), st->max, static_cast<BOOL>(w));
    case TBM_SETRANGEMAX: return TrackbarSetRange(h, st, st->min, static_cast<LONG>(l), static_cast<BOOL>(w));
    // The setter returns the previous size, which std::exchange hands back while storing the new
    // one.
    case TBM_SETPAGESIZE: return std::exchange(st->page, static_cast<LONG>(l));
    case TBM_GETPAGESIZE: return st->page;
    case TBM_SETLINESIZE: return std::exchange(st->line, static_cast<LONG>(l));
    case TBM_GETLINESIZE: return st->line;
    case TBM_GETTHUMBRECT:
      if (l) *reinterpret_cast<RECT*>(l) = TrackbarThumb(h, st);
      return 0;
    case TBM_GETCHANNELRECT:
      if (l) *reinterpret_cast<RECT*>(l) = TrackbarChannel(h);
      return 0;
    // Without this answer a dialog would take the arrow keys to move the focus between controls.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      LONG to = st->pos;
      WORD code = 0;
      if (!TrackbarKeyStep(st, w, &to, &code)) return DefWindowProcW(h, m, w, l);
      TrackbarMoveTo(h, st, to);
      // Sent even if the clamp left the position where it was, for instance on VK_RIGHT at the
      // maximum.
      TrackbarNotify(h, st, code);
      return 0;
    }
    case WM_KEYUP: {
      LONG to = 0;
      WORD code = 0;
      // Holding a key repeats WM_KEYDOWN, so the parent gets several step codes and one
      // TB_ENDTRACK on release. The target is computed but not used.
      if (TrackbarKeyStep(st, w, &to, &code)) TrackbarNotify(h, st, TB_ENDTRACK);
      return 0;
    }
    case WM_LBUTTONDOWN: TrackbarButtonDown(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}); return 0;
    case WM_MOUSEMOVE: TrackbarDrag(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}); return 0;
    case WM_LBUTTONUP: TrackbarButtonUp(h, st); return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture to another window ends the press as a release would, so the parent
      // still gets its closing notifications.
      if (st->clicked && reinterpret_cast<HWND>(l) != h) TrackbarButtonUp(h, st);
      return 0;
    case WM_PAINT: return PlatCommonControlPaint(h, w, PaintTrackbar);
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, m, w, l);
  }
}

LRESULT CALLBACK TrackbarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  TrackbarState* st = PlatControlStateFor<TrackbarState>(h, m);
  if (!st) return DefWindowProcW(h, m, w, l);
  return TrackbarMessage(h, st, m, w, l);
}

}  // namespace

void PlatRegisterTrackbarClass() {
  PlatRegisterSystemClass(TRACKBAR_CLASSW, TrackbarProc, CS_DBLCLKS, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW),
                          nullptr);
}
