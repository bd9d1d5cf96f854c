// The element window: message routing to the element under the pointer,
// the mouse modes, the hot item, the tooltip, double-buffered painting and
// the content's horizontal scroll state.
#include "mixer/elementwnd.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/metrics.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/uifont.h"

namespace {

// Routes a window's messages to one of four element slots and keeps the horizontal scroll state
// that the content and the bar share. A hit test stores a code whose high word is the slot and
// whose low word is the part; mouse, cursor, timer and cancel messages then find their element
// through it. Changes to offset and page pass through ElementWnd_SetHPos, which limits them,
// updates the zoom level, repaints and lays out again if the bar comes or goes.
// ElementWnd_Construct has to run first, since the other functions follow the slot pointers it
// sets.
constexpr int kEwUiFont = 100;
constexpr int kEwArrowCursor = 0x7F00;
constexpr UINT kEwTipPopMs = 60000;
constexpr LONG kEwKeyboardMenuInset = 16;

// The window that shows a hot item now.
tKVELEMENTWND* g_ewHotWindow;

// Code 0x1000A means slot 1, part 10. Code 0 also selects slot 0, so the content receives messages
// when the pointer is over no element. The result may be null for an empty slot or a slot number
// above 3.
tKVVIEWELEMENT* Ew_ElementOfCode(tKVELEMENTWND* w, DWORD code) {
  const DWORD slot = code >> 16;
  return slot < 4 ? w->elements[slot] : nullptr;
}

// Right and bottom edges are outside, so an element with no height or width contains no point.
bool Ew_Contains(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Half the system drag size, rounded up: 4 gives 2, and 5 gives 3.
void Ew_DragThresholds(tKVELEMENTWND* w) {
  w->dragX = (GetSystemMetrics(SM_CXDRAG) + 1) / 2;
  w->dragY = (GetSystemMetrics(SM_CYDRAG) + 1) / 2;
}

void Ew_CreateTooltip(tKVELEMENTWND* w) {
  w->tooltip = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, w->window, nullptr,
                               nullptr, nullptr);
  // A window without a tooltip still works; the code that uses it checks for null.
  if (!w->tooltip) return;
  SendMessageW(w->tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, kEwTipPopMs);
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = w->window;
  // Ew_SyncTooltip must use the same window and id to reach this tool.
  ti.uId = 1;
  ti.lpszText = LPSTR_TEXTCALLBACKW;  // the hit test's text, asked for when shown
  GetClientRect(w->window, &ti.rect);
  SendMessageW(w->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(w->tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
  // Starts switched off; Ew_SyncTooltip turns it on when a hit test supplies a text.
  SendMessageW(w->tooltip, TTM_ACTIVATE, FALSE, 0);
  w->state &= ~KVEWS_TIPACTIVE;
}

void Ew_DestroyTooltip(tKVELEMENTWND* w) {
  if (w->tooltip) DestroyWindow(w->tooltip);
  w->tooltip = nullptr;
  w->state &= ~KVEWS_TIPACTIVE;
}

// Shows or hides the tooltip after a hit test changed what it would say.
void Ew_SyncTooltip(tKVELEMENTWND* w, const tKVVIEWELEMENT* e) {
  if (!w->tooltip) return;
  const bool supplied = (w->state & KVEWS_TIPSUPPLIED) != 0;
  const bool active = (w->state & KVEWS_TIPACTIVE) != 0;
  if (supplied != active) {
    SendMessageW(w->tooltip, TTM_ACTIVATE, supplied, 0);
    // The two flags are known to differ here, so the toggle brings KVEWS_TIPACTIVE into line with
    // KVEWS_TIPSUPPLIED.
    w->state ^= KVEWS_TIPACTIVE;
    if (supplied && e) {
      TOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      ti.hwnd = w->window;
      ti.uId = 1;
      // Limits the tool to the element's rectangle, so leaving the element also leaves the tool.
      ti.rect = e->rect;
      SendMessageW(w->tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
      SendMessageW(w->tooltip, TTM_UPDATE, 0, 0);
    }
  } else if (supplied && (w->state & KVEWS_TIPCHANGED)) {
    SendMessageW(w->tooltip, TTM_UPDATE, 0, 0);
  }
  // The change mark lasts for one call, whether or not it led to an update.
  w->state &= ~KVEWS_TIPCHANGED;
}

}  // namespace

void ElementWnd_PaintInto(tKVELEMENTWND* w, HDC dc, const RECT& update) {
  HGDIOBJ oldFont = SelectObject(dc, KvGetUIFont(kEwUiFont));
  RECT clip{};
  if (IntersectRect(&clip, &w->content, &update) && w->self.ops->paint) {
    // The clip keeps content from painting over the bar or a header, and is undone before those
    // paint. The other elements get no clip of their own.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, w->content.left, w->content.top, w->content.right, w->content.bottom);
    w->self.ops->paint(&w->self, dc, &update);
    RestoreDC(dc, saved);
  }
  for (int i = 1; i < 4; ++i) {
    tKVVIEWELEMENT* e = w->elements[i];
    // A hidden scroll bar has height 0 and is skipped here.
    if (!e || e->height <= 0 || !e->ops->paint) continue;
    if (IntersectRect(&clip, &e->rect, &update)) e->ops->paint(e, dc, &update);
  }
  SelectObject(dc, oldFont);
}

namespace {

void Ew_OnPaint(tKVELEMENTWND* w, HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT update = ps.rcPaint;
  // An empty update rectangle is taken as a request for the whole client area.
  if (IsRectEmpty(&update)) GetClientRect(hwnd, &update);
  HDC memory = w->directPaint ? nullptr : CreateCompatibleDC(dc);
  // Made from the window's DC, because a new memory DC holds a monochrome bitmap and would give
  // another one. It covers the whole client area, so elements paint at their usual coordinates.
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, std::max<LONG>(1, w->clientWidth), std::max<LONG>(1, w->clientHeight)) : nullptr;
  if (bitmap) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    ElementWnd_PaintInto(w, memory, update);
    BitBlt(dc, update.left, update.top, update.right - update.left, update.bottom - update.top, memory, update.left,
           update.top, SRCCOPY);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  } else {
    // Without an off-screen bitmap the window takes the painting itself.
    ElementWnd_PaintInto(w, dc, update);
  }
  if (memory) DeleteDC(memory);
  EndPaint(hwnd, &ps);
}

LRESULT Ew_Mouse(tKVELEMENTWND* w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
  const bool captured = hwnd && GetCapture() == hwnd;
  const DWORD before = w->hitCode;
  // During a capture the stored code stays, so moves and the release reach the element that was
  // pressed, even outside its rectangle.
  if (!captured) ElementWnd_HitTest(w, x, y);
  if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
    if (w->tooltip && (w->state & KVEWS_TIPACTIVE)) {
      // A press puts the tooltip away but leaves KVEWS_TIPSUPPLIED set, so a later hit test on a
      // tip can switch it on again.
      SendMessageW(w->tooltip, TTM_ACTIVATE, FALSE, 0);
      w->state &= ~KVEWS_TIPACTIVE;
    }
    w->press = POINT{x, y};
    w->mouseMode = KVEW_MOUSE_PRESSED;
    if (msg == WM_LBUTTONDBLCLK)
      w->state |= KVEWS_DOUBLECLICK;
    else if (msg == WM_LBUTTONDOWN)
      w->state &= ~KVEWS_DOUBLECLICK;
  } else if (msg == WM_MOUSEMOVE) {
    // The highlight is dropped when the pointer passes into another slot, not when it moves
    // between parts of one element.
    if ((before >> 16) != (w->hitCode >> 16)) ElementWnd_ClearHot(w);
    // A press becomes a drag once either axis exceeds its threshold: with a threshold of 2, at the
    // third pixel. It then stays a drag until a button is released or the mode is cancelled.
    if (w->mouseMode == KVEW_MOUSE_PRESSED && (std::abs(x - w->press.x) > w->dragX || std::abs(y - w->press.y) > w->dragY))
      w->mouseMode = KVEW_MOUSE_DRAGGING;
  } else if (msg == WM_LBUTTONUP || msg == WM_RBUTTONUP) {
    w->mouseMode = KVEW_MOUSE_IDLE;
  }
  if (w->tooltip && (w->state & KVEWS_TIPACTIVE)) {
    // The tool was added without subclassing, so the tooltip sees the mouse only through these
    // relayed messages.
    MSG relay{hwnd, msg, wParam, lParam, 0, POINT{x, y}};
    SendMessageW(w->tooltip, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
  }
  tKVVIEWELEMENT* e = Ew_ElementOfCode(w, w->hitCode);
  return e && e->ops->input ? e->ops->input(e, msg, wParam, lParam) : 0;
}

LRESULT Ew_ContextMenu(tKVELEMENTWND* w, HWND hwnd, WPARAM wParam, LPARAM lParam) {
  POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  DWORD code = w->hitCode;
  // An lParam of -1 marks a request from the keyboard.
  if (wParam == 0 || lParam == -1) {
    // From the keyboard: just inside the content's top-left corner.
    POINT p{w->content.left + std::min<LONG>(kEwKeyboardMenuInset, w->contentWidth), w->content.top + kEwKeyboardMenuInset};
    ClientToScreen(hwnd, &p);
    screen = p;
    // Aims at the content rather than at whatever the pointer last touched.
    code = w->self.hitBase;
  }
  ElementWnd_ContextRequest(w, screen, code, 0);
  return 0;
}

}  // namespace

// Stores pointers into the record itself, both in `elements` and as back pointers, so the record
// must not be moved or copied afterwards. Fields such as `window`, `state` and `repeatTimer` are
// not set here and need their starting values from the caller.
void ElementWnd_Construct(tKVELEMENTWND* w, const tKVELEMENTOPS* contentOps, const tKVELEMENTWNDOPS* wops,
                          DWORD barOptions) {
  // Static, because the inert element keeps a pointer to it.
  static const tKVELEMENTOPS kInert{};
  w->self = tKVVIEWELEMENT{contentOps, 0, {}, 0, 0, 0, w};
  w->wops = wops;
  w->hbar = tKVELEMSCROLLBAR{};
  w->hbar.base = tKVVIEWELEMENT{&g_kvElemScrollBarOps, barOptions, {}, 0, 0, 0x10000, w};
  w->inert = tKVVIEWELEMENT{&kInert, 0, {}, 0, 0, 0x20000, w};
  w->elements[0] = &w->self;
  w->elements[1] = &w->hbar.base;
  w->elements[2] = &w->inert;
  w->elements[3] = nullptr;
  // Sizes start at 1 because the scroll state divides by them; the first layout replaces them.
  w->availWidth = w->contentWidth = w->contentHeight = w->vVisible = 1;
  Ew_DragThresholds(w);
}

BOOL ElementWnd_InitElements(tKVELEMENTWND* w, int tearDown) {
  BOOL ok = TRUE;
  // A refusal does not stop the loop: the remaining elements are still called.
  for (tKVVIEWELEMENT* e : w->elements)
    if (e && e->ops->init && !e->ops->init(e, tearDown)) ok = FALSE;
  return ok;
}

void ElementWnd_Layout(tKVELEMENTWND* w, LONG cx, LONG cy) {
  w->clientWidth = cx;
  w->clientHeight = cy;
  RECT area{0, 0, cx, cy};
  // The content comes last and gets what the others left of `area`.
  for (int i : {1, 2, 3, 0}) {
    tKVVIEWELEMENT* e = w->elements[i];
    if (!e) continue;
    if (e->ops->layout) {
      e->ops->layout(e, &area);
    } else if (i == 0) {
      e->rect = area;
      e->width = area.right - area.left;
      e->height = area.bottom - area.top;
    } else {
      // An element without a layout of its own takes no room and cannot be hit.
      e->rect = RECT{area.left, area.top, area.left, area.top};
      e->width = e->height = 0;
    }
    // Right and bottom are derived again from the size, so a layout function may set just the
    // corner, width and height.
    e->rect.right = e->rect.left + e->width;
    e->rect.bottom = e->rect.top + e->height;
  }
  w->content = area;
  w->contentWidth = std::max<LONG>(1, area.right - area.left);
  w->contentHeight = std::max<LONG>(1, area.bottom - area.top);
  const LONG oldAvail = w->availWidth;
  w->availWidth = std::max<LONG>(1, w->contentWidth - w->hReserve);
  w->vVisible = std::max<LONG>(1, w->contentHeight - w->vReserve);
  if (w->availWidth != oldAvail) {
    // Scales the page with the window so that the zoom ratio holds: when the available width goes
    // from 400 to 600, a page of 800 becomes 1200. Flag 1 marks this as no user scroll.
    const LONG page = oldAvail > 0 ? static_cast<LONG>(static_cast<int64_t>(w->hPage) * w->availWidth / oldAvail) : 0;
    ElementWnd_SetHPos(w, w->hOffset, page, 1);
  }
}

DWORD ElementWnd_HitTest(tKVELEMENTWND* w, int x, int y) {
  // A tooltip sends repeated moves for a still pointer, and these take the stored code. A caller
  // that changed the parts under the pointer must reset `lastPoint` first.
  if (x == w->lastPoint.x && y == w->lastPoint.y && w->hitCode) return w->hitCode;
  w->lastPoint = POINT{x, y};
  const DWORD hadTip = w->state & KVEWS_TIPSUPPLIED;
  w->state &= ~KVEWS_TIPSUPPLIED;
  w->hitCode = 0;
  tKVVIEWELEMENT* hit = nullptr;
  // The first slot that contains the point wins, even when its own hit test answers 0; the code is
  // then just the slot's base.
  for (tKVVIEWELEMENT* e : w->elements) {
    if (!e || !Ew_Contains(e->rect, x, y)) continue;
    WCHAR tip[128] = {};
    const DWORD code = e->ops->hitTest ? e->ops->hitTest(e, x, y, tip, 128) : 0;
    w->hitCode = e->hitBase | code;
    hit = e;
    if (tip[0]) {
      // Marks a change when the text differs or when no tip was supplied before, so the same text
      // along one element causes no refresh.
      if (lstrcmpW(tip, w->tipText) != 0 || !hadTip) {
        lstrcpynW(w->tipText, tip, 128);
        w->state |= KVEWS_TIPCHANGED;
      }
      w->state |= KVEWS_TIPSUPPLIED;
    }
    break;
  }
  // Also called when nothing was hit, which switches off a tip left from before.
  Ew_SyncTooltip(w, hit);
  return w->hitCode;
}

// Leaves the stored hit code, last point and tooltip untouched, unlike ElementWnd_HitTest.
DWORD ElementWnd_HelpAt(tKVELEMENTWND* w, int x, int y) {
  for (tKVVIEWELEMENT* e : w->elements)
    if (e && Ew_Contains(e->rect, x, y)) return e->ops->help ? e->ops->help(e, x, y) : 0;
  return 0;
}

// With the auto-hide option, offset 0 and page 400 hide the bar for an extent of 400 and show it
// for 401.
BOOL ElementWnd_BarShown(const tKVELEMENTWND* w) {
  if (!(w->hbar.base.flags & KVESB_AUTOHIDE)) return TRUE;
  return w->hOffset != 0 || w->hPage < w->hbar.extent;
}

void ElementWnd_SetHPos(tKVELEMENTWND* w, LONG offset, LONG page, DWORD flags) {
  const LONG t = w->hbar.extent;
  if (t > 0) {
    // The page is kept between the available width and the extent. With 400 available and an
    // extent of 1000, a page of 300 becomes 400 and one of 1200 becomes 1000; an offset of 700
    // with page 400 becomes 600.
    page = page >= w->availWidth ? std::min<LONG>(t, page) : w->availWidth;
    offset = std::clamp<LONG>(offset, 0, std::max<LONG>(0, t - page));
  } else {
    page = w->availWidth;
    offset = 0;
  }
  // Set even when the position turns out unchanged, since the early return comes after it.
  if (!(flags & 1)) w->state |= KVEWS_RIGHTCAPTURE;
  if ((flags & 2) && offset == w->hOffset && page == w->hPage) return;
  // ElementWnd_BarShown reads offset and page, so its old answer must be taken before they are
  // stored.
  const BOOL shownBefore = ElementWnd_BarShown(w);
  w->hOffset = offset;
  w->hPage = page;
  // Keeps the level in step with the page; ElementWnd_Zoom counts its steps from it.
  w->hbar.level = ElementWnd_LevelOfWidth(w, page);
  if (!w->window) return;
  InvalidateRect(w->window, nullptr, FALSE);
  // Runs the layout again when the new position flips the answer. The bar cuts height only, so
  // this leaves the bar's own effect on the available width at nil.
  if (ElementWnd_BarShown(w) != shownBefore) ElementWnd_Layout(w, w->clientWidth, w->clientHeight);
}

void ElementWnd_SetHExtent(tKVELEMENTWND* w, LONG extent) {
  extent = std::clamp<LONG>(extent, 0, static_cast<LONG>(KVEW_MAXEXTENT));
  // The strip area sets its extent at every paint: an unchanged extent that
  // leaves the position as it was must not ask for another paint.
  const DWORD unchanged = extent == w->hbar.extent ? 2u : 0u;
  w->hbar.extent = extent;
  LONG page = w->hPage, offset = w->hOffset;
  // A page that no longer fits starts over at 0; otherwise the view slides back to the end. With
  // the extent cut to 1000, offset 700 and page 400 become offset 600.
  if (page > extent) {
    page = extent;
    offset = 0;
  } else if (offset + page > extent) {
    offset = extent - page;
  }
  ElementWnd_SetHPos(w, offset, page, 1 | unchanged);
}

void ElementWnd_ScrollBy(tKVELEMENTWND* w, LONG delta) {
  const LONG limit = std::max<LONG>(0, w->hbar.extent - w->hPage);
  const LONG offset = std::clamp<LONG>(w->hOffset + delta, 0, limit);
  // At either end of the content this makes no call, so there is no repaint and no user scroll is
  // recorded.
  if (offset != w->hOffset) ElementWnd_SetHPos(w, offset, w->hPage, 0);
}

// Two levels for each doubling of the available width, one more at the half step, and one more
// when the width is the whole extent. With 400 available, 400 gives 0, 600 gives 1, 800 gives 2
// and 1200 gives 3; 1600 gives 4, or 5 if that is the extent.
LONG ElementWnd_LevelOfWidth(const tKVELEMENTWND* w, LONG width) {
  LONG c = static_cast<LONG>(std::lround(2.0 * width / std::max<LONG>(1, w->availWidth)));
  if (c < 2) return 0;
  LONG level = 0;
  while (c > 3) {
    c /= 2;
    level += 2;
  }
  if (c > 2) ++level;
  if (width == w->hbar.extent) ++level;
  return level;
}

LONG ElementWnd_WidthOfLevel(const tKVELEMENTWND* w, LONG level) {
  return static_cast<LONG>(std::min<int64_t>(w->hbar.extent, static_cast<int64_t>(level) * w->availWidth / 2));
}

void ElementWnd_Zoom(tKVELEMENTWND* w, LONG step) {
  const LONG fit = ElementWnd_LevelOfWidth(w, w->hbar.extent);
  LONG level = w->hbar.level;
  // The named steps lie at the far ends of LONG, away from ordinary relative steps, and must be
  // tested before the addition below.
  if (step == KVEW_ZOOM_NONE)
    level = 0;
  else if (step == KVEW_ZOOM_DEFAULT)
    level = std::min<LONG>(fit, 2);
  else if (step == KVEW_ZOOM_FIT)
    level = fit;
  else
    level = std::clamp<LONG>(level + step, 0, fit);
  if (level == w->hbar.level) return;
  // Level 0 yields a width of 0, so the content width serves as the lower limit.
  const LONG page = std::max<LONG>(ElementWnd_WidthOfLevel(w, level), w->contentWidth);
  // Centres the new page on the anchor; ElementWnd_SetHPos moves it back inside the content where
  // needed.
  ElementWnd_SetHPos(w, w->zoomAnchor - page / 2, page, 0);
}

void ElementWnd_SetHot(tKVELEMENTWND* w, DWORD code, const RECT* rect) {
  if (code == w->hotCode && rect && EqualRect(rect, &w->hotRect)) return;
  // The old rectangle has to be invalidated before it is overwritten, or the former highlight
  // would stay on screen.
  if (w->hotCode && w->window) InvalidateRect(w->window, &w->hotRect, FALSE);
  w->hotCode = code;
  w->hotRect = rect ? *rect : RECT{};
  g_ewHotWindow = w;
  // Paints at once, so the new code and rectangle are stored before this call.
  if (w->window && code) RedrawWindow(w->window, &w->hotRect, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void ElementWnd_ClearHot(tKVELEMENTWND* w) {
  if (w->hotCode && w->window) InvalidateRect(w->window, &w->hotRect, FALSE);
  w->hotCode = 0;
  w->hotRect = RECT{};
  // Another window may have taken the highlight since, and its claim is kept.
  if (g_ewHotWindow == w) g_ewHotWindow = nullptr;
}

void ElementWnd_StartRepeat(tKVELEMENTWND* w, UINT period) {
  // One timer at a time: a second start leaves the running period as it is.
  if (w->repeatTimer || !w->window) return;
  w->repeatTimer = SetTimer(w->window, KVEW_REPEATTIMER, period, nullptr);
}

void ElementWnd_StopRepeat(tKVELEMENTWND* w) {
  if (w->repeatTimer && w->window) KillTimer(w->window, w->repeatTimer);
  // Zero also tells the WM_TIMER case that no repeat is wanted, so a tick still in the queue is
  // ignored.
  w->repeatTimer = 0;
}

void ElementWnd_InvalidateElement(tKVELEMENTWND* w, const tKVVIEWELEMENT* e, BOOL erase) {
  if (w->window && e) InvalidateRect(w->window, &e->rect, erase);
}

void ElementWnd_ContextRequest(tKVELEMENTWND* w, POINT screen, DWORD code, LONG flag) {
  // Stored before the range check, so a code outside the four slots is still recorded though no
  // element is called.
  w->contextPoint = screen;
  w->contextCode = static_cast<LONG>(code);
  w->contextFlag = flag;
  if (code > 0x3FFFF) return;
  tKVVIEWELEMENT* e = Ew_ElementOfCode(w, code);
  // The parameters are 0; the element finds the point, code and flag in the window record.
  if (e && e->ops->input) e->ops->input(e, WM_CONTEXTMENU, 0, 0);
}

void ElementWnd_Reparent(tKVELEMENTWND* w, HWND window) {
  BOOL recreated = FALSE;
  if (!w->window) {
    w->window = window;
    for (tKVVIEWELEMENT* e : w->elements)
      if (e && e->ops->attached) e->ops->attached(e);
  } else if (window) {
    w->window = window;
    if (w->tooltip) {
      // The tooltip's tool is bound to the old window handle, so it is rebuilt for the new one.
      Ew_DestroyTooltip(w);
      Ew_CreateTooltip(w);
      recreated = TRUE;
    }
  } else {
    // The elements are told while `window` still holds the old handle.
    for (tKVVIEWELEMENT* e : w->elements)
      if (e && e->ops->detached) e->ops->detached(e);
    w->window = nullptr;
  }
  for (tKVVIEWELEMENT* e : w->elements)
    if (e && e->ops->reparent) e->ops->reparent(e, recreated);
}

LRESULT ElementWnd_Proc(tKVELEMENTWND* w, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CREATE:
      // Stored first, because the tooltip and the attached callbacks need the handle.
      w->window = hwnd;
      Ew_CreateTooltip(w);
      for (tKVVIEWELEMENT* e : w->elements)
        if (e && e->ops->attached) e->ops->attached(e);
      return 0;
    // Background erasing is skipped; painting covers the update area, which avoids flicker.
    case WM_ERASEBKGND: return 0;
    case WM_DESTROY:
      // Stopping the timer and clearing the highlight use `window`, so it is reset last.
      ElementWnd_StopRepeat(w);
      ElementWnd_ClearHot(w);
      for (tKVVIEWELEMENT* e : w->elements)
        if (e && e->ops->detached) e->ops->detached(e);
      Ew_DestroyTooltip(w);
      w->window = nullptr;
      return 0;
    case WM_SIZE: {
      const LONG cx = LOWORD(lParam), cy = HIWORD(lParam);
      // Minimised or empty: the last layout stays.
      if (wParam == SIZE_MINIMIZED || (cx == 0 && cy == 0)) return 0;
      ElementWnd_Layout(w, cx, cy);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_SETFOCUS:
      if (w->wops && w->wops->focusGained) w->wops->focusGained(w);
      return 0;
    case WM_KILLFOCUS:
      if (w->wops && w->wops->focusLost) w->wops->focusLost(w);
      return 0;
    case WM_PAINT: Ew_OnPaint(w, hwnd); return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE: Ew_DragThresholds(w); return 0;
    case WM_CANCELMODE: {
      ElementWnd_StopRepeat(w);
      w->mouseMode = KVEW_MOUSE_IDLE;
      tKVVIEWELEMENT* e = Ew_ElementOfCode(w, w->hitCode);
      // Lets the pressed element drop its own press and capture, as the scroll bar does.
      if (e && e->ops->input) e->ops->input(e, WM_CANCELMODE, 0, 0);
      return 0;
    }
    case WM_SETCURSOR: {
      // Child windows and the frame keep their default cursors.
      if (reinterpret_cast<HWND>(wParam) != hwnd || LOWORD(lParam) != HTCLIENT)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
      tKVVIEWELEMENT* e = Ew_ElementOfCode(w, w->hitCode);
      const int id = e && e->ops->cursor ? e->ops->cursor(e, w->hitCode & 0xFFFF) : kEwArrowCursor;
      HCURSOR cursor = id == kEwArrowCursor ? LoadCursorW(nullptr, IDC_ARROW) : KvGetUICursor(id);
      if (cursor && GetCursor() != cursor) SetCursor(cursor);
      return 1;
    }
    case WM_CONTEXTMENU: return Ew_ContextMenu(w, hwnd, wParam, lParam);
    case WM_HELP:
      // Without a handler the default procedure passes the request to the parent.
      if (!w->wops || !w->wops->help) break;
      w->wops->help(w, reinterpret_cast<const HELPINFO*>(lParam));
      return 1;
    case WM_NOTIFY: {
      // The tooltip asks for the text the last hit test left.
      auto* di = reinterpret_cast<NMTTDISPINFOW*>(lParam);
      if (di && w->tooltip && di->hdr.hwndFrom == w->tooltip && di->hdr.code == TTN_GETDISPINFOW) {
        // The text lives in the window record, so the pointer stays valid after the return.
        di->lpszText = w->tipText;
        return 0;
      }
      break;
    }
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
    case WM_KEYUP: return w->wops && w->wops->key ? w->wops->key(w, msg, wParam, lParam) : 0;
    case WM_COMMAND: return w->wops && w->wops->command ? w->wops->command(w, wParam, lParam) : 0;
    case WM_TIMER: {
      // Ticks count only while the mouse is captured. The hit code is frozen then, so they reach
      // the element that was pressed.
      if (!w->repeatTimer || GetCapture() != hwnd) return 0;
      tKVVIEWELEMENT* e = Ew_ElementOfCode(w, w->hitCode);
      if (e && e->ops->timer) e->ops->timer(e, wParam);
      return 0;
    }
    case WM_MOUSELEAVE: ElementWnd_ClearHot(w); return 0;
    case KVEWM_FIT:
      if (w->wops && w->wops->fit) w->wops->fit(w);
      return 0;
    default: break;
  }
  // The wheel is left to the default procedure, which offers it to the parent; its position is in
  // screen coordinates, not the client ones Ew_Mouse expects.
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && msg != WM_MOUSEWHEEL) return Ew_Mouse(w, hwnd, msg, wParam, lParam);
  if ((msg >= WM_CUT && msg <= WM_UNDO) || (msg >= 32512 && msg <= 32521))
    return w->wops && w->wops->edit ? w->wops->edit(w, msg, wParam, lParam) : 0;
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
