// The "Corvane_TrackView" window: its class, its window procedure, the
// panes' layout and hit test, the keyboard focus among the panes, the caret
// and the tooltips.
#include <algorithm>

#include "host/services.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/sysmessages.h"
#include "tarnk/core/ui/uicursor.h"
#include "trackview/scrollbar.h"
#include "trackview/trackview.h"
#include "trackview/trackview_commands.h"
#include "trackview/videotrack.h"

namespace {

// Pane indexes in the order they take space, 0 to 15 once each. An earlier entry cuts its share
// from the remaining rectangle first, and pane 0 comes last.
constexpr int kTvWndDefaultOrder[KVTV_PANES] = {1, 9, 10, 2, 3, 12, 13, 5, 4, 11, 6, 7, 8, 15, 14, 0};
constexpr UINT kTvWndTipTimer = 3;
constexpr UINT kTvWndPeriodicTimer = 2;
constexpr UINT kTvWndTipDelay = 60000;
constexpr int kTvWndTrackTipChars = 80;
constexpr UINT_PTR kTvWndTool = 1;
constexpr UINT_PTR kTvWndTrackTool = 2;
// Program update bit: what the frame shows of the focus changed.
constexpr DWORD kTvWndUpdateFocus = 0x4;
// A track view had the focus last (the frame's edit commands go there).
BOOL g_tvWndHadFocus;

// The empty table's layout: no height.
void TvWnd_EmptyLayout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* remaining) {
  // The remaining rectangle is left as it was, so a pane without content costs the following ones
  // no space. The rectangle still gets a valid top left corner, and with bottom equal to top no
  // point can hit it.
  pane->rect = RECT{remaining->left, remaining->top, remaining->right, remaining->top};
  pane->width = remaining->right - remaining->left;
  pane->height = 0;
}
// Nonzero means accepted; a zero here would make the window's creation fail in TvWnd_CallPanes.
int TvWnd_EmptyCreate(tKVTRACKVIEW*, tKVTVPANE*, int) { return 1; }

// The window's user data holds the view only between WM_CREATE and WM_DESTROY; outside that span
// this yields null, which TrackView_WndProc relies on.
tKVTRACKVIEW* TvWnd_Record(HWND window) {
  return reinterpret_cast<tKVTRACKVIEW*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Adds one tool for the whole view under the id kTvWndTool. Its rectangle starts empty and is
// moved to the hot pane by TvWnd_UpdateTooltip, so panes need no tools of their own.
void TvWnd_CreateTooltip(tKVTRACKVIEW* view) {
  view->tooltip = CreateWindowExW(WS_EX_NOPARENTNOTIFY, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0,
                                  0, view->window, nullptr, nullptr, nullptr);
  // A view works without a tooltip control: the other tooltip functions test the handle before
  // sending to it.
  if (!view->tooltip) return;
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = view->window;
  info.uId = kTvWndTool;
  info.lpszText = view->tipText;
  SendMessageW(view->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  SendMessageW(view->tooltip, TTM_SETDELAYTIME, TTDT_AUTOPOP, kTvWndTipDelay);
  // The control must start out agreeing with KVTVS_TIPSHOWN, because TvWnd_UpdateTooltip sends
  // TTM_ACTIVATE only when that bit changes.
  SendMessageW(view->tooltip, TTM_ACTIVATE, (view->state & KVTVS_TIPSHOWN) != 0, 0);
  SendMessageW(view->tooltip, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
}

// After a hit test: the tool's rectangle and text follow the hot pane's wish.
void TvWnd_UpdateTooltip(tKVTRACKVIEW* view) {
  const bool wanted = (view->state & KVTVS_TIPWANTED) != 0;
  if (view->tooltip && wanted != ((view->state & KVTVS_TIPSHOWN) != 0)) {
    // The test above found the bit different from the wish, so toggling it makes them equal.
    view->state ^= KVTVS_TIPSHOWN;
    SendMessageW(view->tooltip, TTM_ACTIVATE, wanted, 0);
  }
  if (view->tooltip) {
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    info.hwnd = view->window;
    info.uId = kTvWndTool;
    info.lpszText = view->tipText;
    if (wanted) {
      // Bits 16 to 19 of a hit code are the pane's index: 0x00030005 gives pane 3, and the rest is
      // the pane's own detail.
      const int index = static_cast<int>((view->hotCode >> 16) & 0xF);
      info.rect = view->panes[index]->rect;
      SendMessageW(view->tooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
      SendMessageW(view->tooltip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info));
    } else if (view->state & KVTVS_TIPTEXT) {
      SendMessageW(view->tooltip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info));
    }
  }
  // The tracking tip goes with the wish for a tip, so moving on to a place that wants none also
  // ends a tip shown by TrackView_ShowTrackingTip.
  if (!wanted) TrackView_RemoveTrackingTip(view);
  // KVTVS_TIPTEXT announces a new text once; it is dropped here even if there is no control to
  // receive it.
  view->state &= ~KVTVS_TIPTEXT;
}

// Runs the panes' create callback for both creation (destroy 0) and destruction (destroy 1). On
// creation the first pane that returns 0 sets *refused and ends the loop; on destruction the
// results are ignored, so one pane cannot keep the later ones from being called.
void TvWnd_CallPanes(tKVTRACKVIEW* view, int destroy, bool* refused) {
  for (int i = 1; i <= KVTV_PANES; ++i) {
    // Counting from 1 with the remainder visits pane 0 last: 1, 2, and so on, then KVTV_PANES %
    // KVTV_PANES = 0.
    tKVTVPANE* pane = view->panes[i % KVTV_PANES];
    if (pane->ops && pane->ops->create && !pane->ops->create(view, pane, destroy) && !destroy && refused) {
      *refused = true;
      return;
    }
  }
}

// The events pane has a line one pixel wide over its full height, so the size depends on the
// layout. Other panes answer through their hook; one without a hook leaves the stored size
// unchanged.
void TvWnd_CaretSize(tKVTRACKVIEW* view) {
  tKVTVPANE* pane = view->panes[view->focusPane];
  if (view->focusPane == KVTV_PANE_EVENTS) {
    view->caretWidth = 1;
    view->caretHeight = pane->rect.bottom - pane->rect.top;
  } else if (pane->ops && pane->ops->hook) {
    SIZE size{0, 0};
    pane->ops->hook(view, pane, KVTV_HOOK_CARETSIZE, 0, reinterpret_cast<LPARAM>(&size));
    view->caretWidth = size.cx;
    view->caretHeight = size.cy;
  }
}

// Needs the keyboard focus, since Windows keeps a single caret per message queue and
// TrackView_UpdateCaret does nothing without the focus.
void TvWnd_CreateCaret(tKVTRACKVIEW* view) {
  TvWnd_CaretSize(view);
  CreateCaret(view->window, nullptr, view->caretWidth, view->caretHeight);
  // A new caret starts hidden, so the bit is cleared before TrackView_UpdateCaret places and shows
  // it.
  view->state &= ~KVTVS_CARET;
  TrackView_UpdateCaret(view);
}

void TvWnd_DestroyCaret(tKVTRACKVIEW* view) {
  // Hiding first clears KVTVS_CARET, so the bit cannot outlive the caret it describes.
  TrackView_HideCaret(view);
  DestroyCaret();
}


LRESULT TvWnd_ContextMenu(tKVTRACKVIEW* view, WPARAM wParam, LPARAM lParam) {
  // The casts to short keep the sign: on a monitor left of the primary one the screen coordinates
  // are negative.
  const int sx = static_cast<short>(LOWORD(lParam)), sy = static_cast<short>(HIWORD(lParam));
  // A menu asked for by keyboard arrives with the position -1, -1. It then opens at the time
  // cursor, for the focused pane instead of the one under the mouse.
  if (wParam == 0 || (sx == -1 && sy == -1)) {
    const RECT& area = TrackView_EventRect(view);
    // Keeps the menu within the event area when the cursor is scrolled out of sight: with left 100
    // and right 900, a cursor at 40 gives 116 and one at 1200 gives 900.
    const int x = std::clamp(TrackView_XAtTime(view, view->cursor), static_cast<int>(area.left + 16), static_cast<int>(area.right));
    TrackView_ShowContextMenu(view, x, area.top + 16, static_cast<DWORD>(view->focusPane) << 16, FALSE);
  } else {
    POINT p{sx, sy};
    ScreenToClient(view->window, &p);
    TrackView_ShowContextMenu(view, p.x, p.y, view->hotCode, TRUE);
  }
  return 0;
}

}  // namespace

const tKVTVPANEOPS g_kvTvEmptyPane = {TvWnd_EmptyCreate, TvWnd_EmptyLayout, nullptr, nullptr, nullptr,
                                      nullptr,           nullptr,           nullptr, nullptr};

BOOL TrackViewRegisterClass(HINSTANCE instance) {
  WNDCLASSW wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = TrackView_WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = u"Corvane_TrackView";
  // A repeated registration fails in RegisterClassW, but the class is then found by GetClassInfoW
  // and the call still reports success.
  return RegisterClassW(&wc) != 0 || GetClassInfoW(instance, wc.lpszClassName, &wc);
}

// Ties the view record to the window. The creator passes the record as the creation parameter;
// WM_CREATE stores it, WM_DESTROY detaches it, and what comes between goes to
// TrackView_HandleMessage. The record itself is not freed here.
LRESULT CALLBACK TrackView_WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVTRACKVIEW* view = TvWnd_Record(window);
  if (!view) {
    // Some messages, WM_NCCREATE among them, arrive before WM_CREATE, and others after WM_DESTROY;
    // without a record they get the default handling.
    if (msg != WM_CREATE) return DefWindowProcW(window, msg, wParam, lParam);
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    view = static_cast<tKVTRACKVIEW*>(cs->lpCreateParams);
    if (!view) return -1;
    bool refused = false;
    // The panes are created before view->window is set. A refusal returns -1, which makes
    // CreateWindowExW fail, and leaves the record unattached.
    TvWnd_CallPanes(view, 0, &refused);
    if (refused) return -1;
    view->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
    ScrollBar_CreateGlyphs();
    TvWnd_CreateTooltip(view);
    TrackView_SetVisibleRange(view, view->visibleStart, view->visibleLength, KVTVR_PROGRAMMATIC);
    return 0;
  }
  if (msg == WM_DESTROY) {
    // Detached first, so messages still to come, such as WM_NCDESTROY, no longer reach the view.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    TrackView_StopRepeatTimer(view);
    ScrollBar_FreeGlyphs();
    // Only the handle is dropped: the tooltip is a popup owned by this window, and Windows
    // destroys it along with its owner.
    view->tooltip = nullptr;
    view->window = nullptr;
    // Comes after view->window is cleared, so the panes' cleanup sees a view without a window, and
    // code that tests the handle skips its window calls.
    TvWnd_CallPanes(view, 1, nullptr);
    TrackView_FreeBackBuffer(view);
    return 0;
  }
  return TrackView_HandleMessage(view, window, msg, wParam, lParam);
}

// Lets the panes carve up the client area in order, then derives the time and vertical scales from
// what the events pane received. Rows, caret and repainting follow, as they depend on those
// results.
void TrackView_Layout(tKVTRACKVIEW* view, UINT type, int width, int height) {
  // A minimized or empty window keeps its last layout; otherwise the scales would be computed from
  // a size of nothing and the visible range would shrink.
  if ((width == 0 && height == 0) || type == SIZE_MINIMIZED) return;
  view->scrollRect = RECT{0, 0, width, height};
  view->barRect = view->scrollRect;
  view->clientWidth = width;
  view->clientHeight = height;
  RECT remaining{0, 0, width, height};
  const int* order = view->customOrderSet ? view->customOrder : kTvWndDefaultOrder;
  for (int k = 0; k < KVTV_PANES; ++k) {
    tKVTVPANE* pane = view->panes[order[k] & 0xF];
    // The callback sets the pane's left, top, width and height and may reduce the remaining
    // rectangle for the panes after it; right and bottom are then filled in here.
    if (pane->ops && pane->ops->layout) pane->ops->layout(view, pane, &remaining);
    pane->rect.right = pane->rect.left + pane->width;
    pane->rect.bottom = pane->rect.top + pane->height;
  }
  tKVTVPANE* events = view->panes[KVTV_PANE_EVENTS];
  // At least 1, as are the map sizes below, which serve as divisors for the scales.
  events->width = std::max(1, static_cast<int>(events->rect.right - events->rect.left));
  events->height = std::max(1, static_cast<int>(events->rect.bottom - events->rect.top));
  const int oldWidth = view->mapWidth;
  view->mapWidth = std::max(1, events->width - view->widthReserve);
  view->mapHeight = std::max(1, events->height - view->heightReserve);
  // A resize keeps the zoom and the start time and changes how much is visible: 1,000,000 ticks
  // over 800 pixels become 500,000 over 400, still 1250 per pixel. At the first layout the old
  // width is 0 and the range is kept as it is.
  if (oldWidth != view->mapWidth && oldWidth != 0) {
    const LONGLONG length = static_cast<LONGLONG>(static_cast<long double>(view->visibleLength) * view->mapWidth / oldWidth);
    TrackView_SetVisibleRange(view, view->visibleStart, length, KVTVR_PROGRAMMATIC);
  }
  // Computed after the range was adjusted, from the length the view now holds.
  view->ticksPerPixel = static_cast<double>(view->visibleLength) / view->mapWidth;
  view->unitsPerPixel = static_cast<double>(view->vExtent) / view->mapHeight;
  view->backLayoutChanged = TRUE;
  TrackView_LayoutRows(view);
  // A caret's size is fixed at its creation, and the events pane's caret is as high as the pane,
  // so a new layout needs a new caret.
  if (view->window && GetFocus() == view->window) {
    // Read before the caret is destroyed, because that clears the bit.
    const bool shown = (view->state & KVTVS_CARET) != 0;
    TvWnd_DestroyCaret(view);
    TvWnd_CaretSize(view);
    CreateCaret(view->window, nullptr, view->caretWidth, view->caretHeight);
    if (shown) TrackView_UpdateCaret(view);
  }
  TrackView_Invalidate(view, KVTVI_ALL);
}

void TrackView_Relayout(tKVTRACKVIEW* view) {
  if (!view->window) return;
  // Sent as a real WM_SIZE with the stored size, so it takes the same path through the window
  // procedure as a resize by the user.
  SendMessageW(view->window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(view->clientWidth, view->clientHeight));
  InvalidateRect(view->window, nullptr, TRUE);
}

// Returns the id of the first pane containing the point, combined with the detail bits from that
// pane's hit test, or 0 outside the panes. It does not store the code, but a pane's callback
// receives the view and may change its state.
DWORD TrackView_CodeAt(const tKVTRACKVIEW* view, int x, int y) {
  for (int i = 0; i < KVTV_PANES; ++i) {
    tKVTVPANE* pane = view->panes[i];
    const RECT& r = pane->rect;
    // Right and bottom are exclusive, so neighbouring panes do not share a pixel and a pane with
    // no height is not hit.
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
      DWORD code = pane->id;
      if (pane->ops && pane->ops->hitTest) code |= pane->ops->hitTest(const_cast<tKVTRACKVIEW*>(view), pane, x, y);
      return code;
    }
  }
  return 0;
}

DWORD TrackView_HitTest(tKVTRACKVIEW* view, int x, int y) {
  // The same point gives the stored answer without asking the panes, unless KVTVA_REPAINT says
  // that what lies under the mouse may have changed.
  if (!(view->aux & KVTVA_REPAINT) && view->lastHitPoint.x == x && view->lastHitPoint.y == y) return view->hotCode;
  // Cleared before the panes are asked, so a wish for a tip lasts only if this test renews it.
  view->state &= ~KVTVS_TIPWANTED;
  view->hotCode = 0;
  view->hotCode = TrackView_CodeAt(view, x, y);
  view->aux &= ~KVTVA_REPAINT;
  view->lastHitPoint = POINT{x, y};
  TvWnd_UpdateTooltip(view);
  return view->hotCode;
}

DWORD TrackView_RefreshHit(tKVTRACKVIEW* view) {
  // Forces the next TrackView_HitTest to ask again even if the mouse has not moved.
  view->aux |= KVTVA_REPAINT;
  if (!view->window) return view->hotCode;
  // While the mouse is captured, the hot pane stays the one where the capture began, even with the
  // pointer outside its rectangle; only its detail bits are refreshed, at the last tested point.
  if (GetCapture() == view->window) {
    tKVTVPANE* pane = view->panes[(view->hotCode >> 16) & 0xF];
    DWORD code = pane->id;
    if (pane->ops && pane->ops->hitTest) code |= pane->ops->hitTest(view, pane, view->lastHitPoint.x, view->lastHitPoint.y);
    view->hotCode = code;
    return code;
  }
  POINT p;
  GetCursorPos(&p);
  ScreenToClient(view->window, &p);
  if (p.x >= 0 && p.y >= 0) TrackView_HitTest(view, p.x, p.y);
  return view->hotCode;
}

// The owner hears of the change twice, with 1 before and 2 after it; gaining and losing the
// window's focus are reported with 3 and 0. An index out of range is ignored.
void TrackView_SetFocusPane(tKVTRACKVIEW* view, int index) {
  if (index < 0 || index >= KVTV_PANES) return;
  if (view->owner && view->owner->focus) view->owner->focus(view, index, 1);
  if (index != view->focusPane) {
    const bool focused = view->window && GetFocus() == view->window;
    // The caret's size belongs to the focused pane, so the old caret goes before focusPane changes
    // and the new one is made after it.
    if (focused) TvWnd_DestroyCaret(view);
    view->focusPane = index;
    if (focused) TvWnd_CreateCaret(view);
  }
  if (view->owner && view->owner->focus) view->owner->focus(view, index, 2);
  // If the window lacked the focus, this brings WM_SETFOCUS, which creates the caret for the pane
  // just chosen.
  if (view->window) SetFocus(view->window);
}

// Hides the caret, asks for its position and shows it only if that lies inside the focused pane;
// otherwise it stays hidden.
void TrackView_UpdateCaret(tKVTRACKVIEW* view) {
  if (!view->window || GetFocus() != view->window) return;
  tKVTVPANE* pane = view->panes[view->focusPane];
  POINT p{0, 0};
  if (view->focusPane == KVTV_PANE_EVENTS) {
    // During playback the events pane's caret is left alone, unless the user has scrolled away.
    if ((view->state & KVTVS_PLAYING) && !(view->state & KVTVS_USERSCROLLED)) return;
    TrackView_HideCaret(view);
    p.x = TrackView_XAtTime(view, view->cursor);
    p.y = pane->rect.top;
    if (p.x < pane->rect.left || p.x >= pane->rect.right) return;
  } else {
    TrackView_HideCaret(view);
    if (!pane->ops || !pane->ops->hook) return;
    pane->ops->hook(view, pane, KVTV_HOOK_CARETPOS, 0, reinterpret_cast<LPARAM>(&p));
    if (!PtInRect(&pane->rect, p)) return;
  }
  SetCaretPos(p.x, p.y);
  ShowCaret(view->window);
  view->state |= KVTVS_CARET;
}

void TrackView_HideCaret(tKVTRACKVIEW* view) {
  // Windows counts HideCaret calls, and as many ShowCaret calls are needed to undo them.
  // KVTVS_CARET keeps them paired: one hide for one show.
  if (!(view->state & KVTVS_CARET)) return;
  if (view->window) HideCaret(view->window);
  view->state &= ~KVTVS_CARET;
}

void TrackView_EnterScrollMode(tKVTRACKVIEW* view) {
  if (!(view->state & KVTVS_USERSCROLLED)) {
    view->state |= KVTVS_USERSCROLLED;
    // Cleared only on entering the mode, so a bit set again later survives further calls.
    view->state &= ~KVTVS_RETURNAFTERPLAY;
  }
  // TrackView_UpdateCaret refuses the events pane's caret during playback until KVTVS_USERSCROLLED
  // is set, so the caret can come back now.
  if (!(view->state & KVTVS_CARET)) TrackView_UpdateCaret(view);
}

void TrackView_ShowContextMenu(tKVTRACKVIEW* view, int x, int y, DWORD hitCode, BOOL byMouse) {
  POINT p{x, y};
  if (view->window) ClientToScreen(view->window, &p);
  // The menu fields are filled before the pane's input callback runs, so it can read them from the
  // view; the hit code is valid only during that call.
  view->menuHitCode = hitCode;
  view->menuByMouse = byMouse;
  view->menuPoint = p;
  tKVTVPANE* pane = view->panes[(hitCode >> 16) & 0xF];
  if (pane->ops && pane->ops->input)
    pane->ops->input(view, pane, KVTV_INPUT_CONTEXTMENU, reinterpret_cast<WPARAM>(view->window), MAKELPARAM(p.x, p.y));
  view->menuHitCode = 0;
}

// Copies KVTV_PANES entries, so the caller's array must hold that many. The order takes effect at
// the next TrackView_Layout, which this does not start.
void TrackView_SetLayoutOrder(tKVTRACKVIEW* view, const int* order) {
  std::copy(order, order + KVTV_PANES, view->customOrder);
  view->customOrderSet = 1;
}

void TrackView_ClearLayoutOrder(tKVTRACKVIEW* view) {
  view->customOrderSet = 0;
  std::fill(view->customOrder, view->customOrder + KVTV_PANES, 0);
}

// Shows a tip at a client position, or updates the one already shown. If a hot rectangle is given,
// a timer checks every 200 ms whether the pointer has left it and then removes the tip.
void TrackView_ShowTrackingTip(tKVTRACKVIEW* view, int x, int y, LPCWSTR text, const RECT* hot) {
  if (!view->tooltip) return;
  static WCHAR s_tvWndTrackText[kTvWndTrackTipChars + 1];
  int n = 0;
  // Longer text is cut at 80 characters, leaving room for the terminator; a null text becomes an
  // empty string.
  while (text && n < kTvWndTrackTipChars && text[n]) {
    s_tvWndTrackText[n] = text[n];
    ++n;
  }
  s_tvWndTrackText[n] = 0;
  POINT p{x, y};
  ClientToScreen(view->window, &p);
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = view->window;
  info.uId = kTvWndTrackTool;
  info.lpszText = s_tvWndTrackText;
  info.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_TRANSPARENT;
  info.rect = TrackView_EventRect(view);
  // The tool is added and activated once; later calls only replace its data, until
  // TrackView_RemoveTrackingTip deletes it.
  if (view->trackTipShown) {
    SendMessageW(view->tooltip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info));
  } else {
    view->trackTipShown = TRUE;
    SendMessageW(view->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    SendMessageW(view->tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&info));
  }
  if (hot) {
    view->tipHotRect = *hot;
    SetTimer(view->window, kTvWndTipTimer, 200, nullptr);
  }
  // Kept on the virtual screen.
  const int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
  const int bottom = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
  // The width is estimated at 7 pixels a character plus 16: ten characters give 86, so with a
  // right edge of 1920 the tip starts at 1834 at most.
  const int width = n * 7 + 16;
  p.x = std::min(static_cast<int>(p.x), right - width);
  p.y = std::min(static_cast<int>(p.y), bottom - 20);
  SendMessageW(view->tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(p.x, p.y));
}

void TrackView_RemoveTrackingTip(tKVTRACKVIEW* view) {
  if (!view->tooltip || !view->trackTipShown) return;
  // The window and the id are enough to name the tool, so the text is not needed again for
  // removal.
  view->trackTipShown = FALSE;
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = view->window;
  info.uId = kTvWndTrackTool;
  SendMessageW(view->tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&info));
  SendMessageW(view->tooltip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  if (view->window) KillTimer(view->window, kTvWndTipTimer);
}

// Asks the hot pane for a cursor id, with the arrow as the default, and changes the cursor only if
// it differs from the current one.
void TrackView_ShowHotCursor(tKVTRACKVIEW* view) {
  const int index = static_cast<int>((view->hotCode >> 16) & 0xF);
  tKVTVPANE* pane = view->panes[index];
  DWORD id = 0x7F00;
  if (pane->ops && pane->ops->cursor) id = pane->ops->cursor(view, pane, view->hotCode);
  HCURSOR cursor = KvGetUICursor(static_cast<int>(id));
  if (cursor && cursor != GetCursor()) SetCursor(cursor);
}

// Mouse messages go to TrackView_RouteMouse first; the switch covers the rest, and the ranges
// after it pass clipboard and palette messages to the owner. Owner callbacks are optional: a
// missing one gives 0 or the default handling.
LRESULT TrackView_HandleMessage(tKVTRACKVIEW* view, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) return TrackView_RouteMouse(view, msg, wParam, lParam);
  switch (msg) {
    case WM_SIZE:
      TrackView_Layout(view, static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_SETFOCUS:
      g_tvWndHadFocus = TRUE;
      TvWnd_CreateCaret(view);
      if (view->owner && view->owner->focus) view->owner->focus(view, view->focusPane, 3);
      Host_PostAppUpdate(kTvWndUpdateFocus);
      return 0;
    case WM_KILLFOCUS:
      TvWnd_DestroyCaret(view);
      if (view->owner && view->owner->focus) view->owner->focus(view, view->focusPane, 0);
      Host_PostAppUpdate(kTvWndUpdateFocus);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      TrackView_Paint(view, dc, &ps.rcPaint, TRUE);
      EndPaint(window, &ps);
      return 1;
    }
    case WM_ERASEBKGND:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
      return 1;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      // Half the system's drag size, rounded up: 4 gives 2 and 5 gives 3.
      view->dragThresholdX = (GetSystemMetrics(SM_CXDRAG) + 1) / 2;
      view->dragThresholdY = (GetSystemMetrics(SM_CYDRAG) + 1) / 2;
      if (view->owner && view->owner->settingChange) view->owner->settingChange(view, msg, wParam, lParam);
      TrackView_Relayout(view);
      return 0;
    case WM_CANCELMODE: {
      tKVTVPANE* pane = view->panes[(view->hotCode >> 16) & 0xF];
      if (pane->ops && pane->ops->input) pane->ops->input(view, pane, KVTV_INPUT_CANCEL, 0, 0);
      // The default procedure releases the mouse capture, so the pane is told to cancel before
      // that happens.
      return DefWindowProcW(window, msg, wParam, lParam);
    }
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && view->dragMode != 24) {
        // Over a child window the arrow is set instead of the hot pane's cursor. Returning 1 stops
        // Windows from choosing a cursor itself.
        if (reinterpret_cast<HWND>(wParam) == window) {
          TrackView_ShowHotCursor(view);
        } else if (HCURSOR arrow = KvGetUICursor(0x7F00)) {
          SetCursor(arrow);
        }
        return 1;
      }
      return DefWindowProcW(window, msg, wParam, lParam);
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
      return view->owner && view->owner->ownerDraw ? view->owner->ownerDraw(view, msg, wParam, lParam) : 0;
    case WM_SETFONT:
      view->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(view->font);
    case WM_NOTIFY:
      return view->owner && view->owner->notify ? view->owner->notify(view, static_cast<UINT>(wParam), lParam) : 0;
    case WM_COMMAND:
      // Frame notices from the video track are taken out here, so the owner's command callback
      // does not see them.
      if (LOWORD(wParam) == KVCMD_VIDEO_FRAME_READY && HIWORD(wParam) == 0) {
        VideoTrack_OnFrameReady(view, lParam);
        return 0;
      }
      return view->owner && view->owner->command ? view->owner->command(view, wParam, lParam) : 0;
    case WM_HELP:
      if (view->owner && view->owner->help && view->owner->help(view, msg, wParam, lParam)) return 1;
      return DefWindowProcW(window, msg, wParam, lParam);
    case WM_CONTEXTMENU:
      return TvWnd_ContextMenu(view, wParam, lParam);
    case WM_KEYDOWN:
    case WM_KEYUP:
      // Media keys become application commands through the default procedure.
      if (wParam >= VK_MEDIA_NEXT_TRACK && wParam <= VK_MEDIA_PLAY_PAUSE) return DefWindowProcW(window, msg, wParam, lParam);
      TrackView_OnKey(view, msg, wParam, lParam);
      return 0;
    case WM_APPCOMMAND:
      if (TrackView_OnAppCommand(view, wParam, lParam)) return 1;
      return DefWindowProcW(window, msg, wParam, lParam);
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // Alt refreshes the tools' cursors; the arrows and the keypad's 4 and 6
      // are the view's keys even with Alt held.
      if (wParam == VK_LEFT || wParam == VK_RIGHT || wParam == VK_UP || wParam == VK_DOWN ||
          wParam == VK_NUMPAD0 + 4 || wParam == VK_NUMPAD0 + 6) {
        // Passed on as the plain key message, so TrackView_OnKey needs no separate case for the
        // Alt forms.
        TrackView_OnKey(view, msg == WM_SYSKEYDOWN ? WM_KEYDOWN : WM_KEYUP, wParam, lParam);
        return 0;
      }
      if (wParam == VK_MENU && view->dragMode == 0) TrackView_ShowHotCursor(view);
      return DefWindowProcW(window, msg, wParam, lParam);
    case WM_SYSCHAR:
      if (wParam == VK_BACK) {
        // Alt+Backspace, the old undo key, becomes WM_UNDO, which falls in the clipboard range
        // below and so reaches the owner.
        SendMessageW(window, WM_UNDO, 0, 0);
        return 0;
      }
      return DefWindowProcW(window, msg, wParam, lParam);
    case WM_NCHITTEST: {
      const LRESULT result = DefWindowProcW(window, msg, wParam, lParam);
      if (GetCapture() != window) {
        POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        ScreenToClient(window, &p);
        // Windows sends this message before WM_SETCURSOR, so the hot code is current when the
        // cursor is chosen. During a capture the test is skipped, to keep the hot pane fixed.
        TrackView_HitTest(view, p.x, p.y);
      }
      return result;
    }
    case WM_GETDLGCODE: {
      const auto* m = reinterpret_cast<const MSG*>(lParam);
      // With this flag on pane 0, Tab is left to the dialog to move between controls; other keys
      // are claimed by the view.
      if (m && m->message == WM_KEYDOWN && m->wParam == VK_TAB && (view->panes[0]->flags & 0x2000000)) return 0;
      return DLGC_WANTALLKEYS;
    }
    case WM_TIMER:
      // TrackView_RepeatTimerFired gets the first chance; only if it returns false does the tick
      // go on to the hot pane.
      if (wParam == kTvWndPeriodicTimer && !TrackView_RepeatTimerFired(view)) {
        // The repeat timer of a held pane button: the pane holding the mouse.
        tKVTVPANE* pane = view->panes[(view->hotCode >> 16) & 0xF];
        if (pane->ops && pane->ops->input) pane->ops->input(view, pane, WM_TIMER, wParam, 0);
      }
      if (wParam == kTvWndTipTimer) {
        POINT p;
        GetCursorPos(&p);
        ScreenToClient(window, &p);
        // Removing the tip also stops this timer, so it does not run on without a tip.
        if (!PtInRect(&view->tipHotRect, p)) TrackView_RemoveTrackingTip(view);
      }
      return 0;
    case WM_MENUSELECT:
    case WM_ENTERIDLE:
      return Host_FrameWindow() ? SendMessageW(Host_FrameWindow(), msg, wParam, lParam) : 0;
    case WM_MOUSELEAVE:
      TrackView_DrawDragFeedback(view, nullptr, 0, nullptr, nullptr);
      return 0;
    default:
      break;
  }
  if ((msg >= WM_CUT && msg <= WM_DESTROYCLIPBOARD) || (msg >= 0x7F00 && msg <= 0x7F09))
    return view->owner && view->owner->clipboard ? view->owner->clipboard(view, msg, wParam, lParam) : 0;
  // These are the three palette messages, WM_QUERYNEWPALETTE to WM_PALETTECHANGED.
  if (msg >= 783 && msg <= 785)
    return view->owner && view->owner->palette ? view->owner->palette(view, msg, wParam, lParam) : 0;
  return DefWindowProcW(window, msg, wParam, lParam);
}
