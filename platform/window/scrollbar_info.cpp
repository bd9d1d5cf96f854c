// Scroll bar values: range, page, position, showing and enabling. Calls on
// SB_CTL go to the control as SBM_ messages, so a subclassed control sees
// them.
#include <algorithm>

#include "platform/lasterror.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/scrollbar_internal.h"
#include "platform/window/wnd.h"

namespace {

bool BarValid(int bar) { return bar == SB_HORZ || bar == SB_VERT || bar == SB_CTL; }

DWORD StyleBit(int bar) { return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL; }

// Shows or hides a window's own bars by style; the frame is laid out anew.
bool ShowWindowBars(HWND hwnd, int bar, bool show) {
  DWORD bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : StyleBit(bar);
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return false;
    DWORD style = show ? (w->style | bits) : (w->style & ~bits);
    if (bits & WS_HSCROLL) w->scroll[SB_HORZ].made = true;
    if (bits & WS_VSCROLL) w->scroll[SB_VERT].made = true;
    if (style == w->style) return true;
    w->style = style;
  }
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  RedrawWindow(hwnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
  return true;
}

}  // namespace

int PlatScrollMaxPos(int min, int max, int page) {
  int64_t top = static_cast<int64_t>(max) - std::max(page - 1, 0);
  return static_cast<int>(std::max<int64_t>(min, top));
}

PlatWnd::Scroll& PlatScrollSlot(PlatWnd& w, int bar) { return w.scroll[bar == SB_VERT ? 1 : 0]; }

int PlatScrollSetInfo(HWND hwnd, int bar, const SCROLLINFO& si, bool redraw) {
  if (!BarValid(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int pos;
  bool needed, wasShown = true, changeShape = (si.fMask & (SIF_RANGE | SIF_PAGE)) != 0;
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return 0;
    PlatWnd::Scroll& s = PlatScrollSlot(*w, bar);
    s.made = true;
    if (si.fMask & SIF_RANGE) {
      s.min = si.nMin;
      s.max = si.nMax;
    }
    if (si.fMask & SIF_PAGE) s.page = static_cast<int>(std::min<UINT>(si.nPage, 0x7FFFFFFF));
    if (si.fMask & SIF_POS) s.pos = si.nPos;
    // A page is at most the whole range; the position stays where a full
    // page still fits.
    int64_t count = std::max<int64_t>(0, static_cast<int64_t>(s.max) - s.min + 1);
    s.page = static_cast<int>(std::min<int64_t>(s.page, count));
    s.pos = std::clamp(s.pos, s.min, PlatScrollMaxPos(s.min, s.max, s.page));
    pos = s.pos;
    needed = PlatScrollMaxPos(s.min, s.max, s.page) > s.min;
    if (bar != SB_CTL) wasShown = (w->style & StyleBit(bar)) != 0;
    if (changeShape) {
      if (needed) s.arrows = ESB_ENABLE_BOTH;
      else if (si.fMask & SIF_DISABLENOSCROLL) s.arrows = ESB_DISABLE_BOTH;
    }
  }
  if (changeShape && bar != SB_CTL) {
    // A bar with nothing to scroll goes away, unless it is to stay disabled.
    bool show = needed || (si.fMask & SIF_DISABLENOSCROLL);
    if (show != wasShown) {
      ShowWindowBars(hwnd, bar, show);
      return pos;
    }
  }
  if (redraw) PlatScrollRedraw(hwnd, bar);
  return pos;
}

bool PlatScrollGetInfo(HWND hwnd, int bar, SCROLLINFO* si) {
  if (!si || !BarValid(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndCheck(hwnd);
  if (!w) return false;
  PlatWnd::Scroll& s = PlatScrollSlot(*w, bar);
  if (bar != SB_CTL && !s.made && !(w->style & StyleBit(bar))) {
    SetLastError(ERROR_NO_SCROLLBARS);
    return false;
  }
  if (si->fMask & SIF_RANGE) {
    si->nMin = s.min;
    si->nMax = s.max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = static_cast<UINT>(s.page);
  if (si->fMask & SIF_POS) si->nPos = s.pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = s.tracking ? s.track : s.pos;
  return (si->fMask & SIF_ALL) != 0;
}

bool PlatScrollEnableArrows(HWND hwnd, int bar, UINT arrows) {
  {
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef w = PlatWndCheck(hwnd);
    if (!w) return false;
    PlatWnd::Scroll& s = PlatScrollSlot(*w, bar);
    arrows &= ESB_DISABLE_BOTH;
    // Nothing changes: the call says so.
    if (s.arrows == arrows) return false;
    s.arrows = arrows;
  }
  PlatScrollRedraw(hwnd, bar);
  return true;
}

extern "C" int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(info)));
  return PlatScrollSetInfo(hwnd, bar, *info, redraw != FALSE);
}

extern "C" BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
  if (bar == SB_CTL) return SendMessageW(hwnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(info)) ? TRUE : FALSE;
  return PlatScrollGetInfo(hwnd, bar, info) ? TRUE : FALSE;
}

extern "C" int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_SETPOS, static_cast<WPARAM>(pos), redraw));
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  if (!PlatScrollGetInfo(hwnd, bar, &si)) {
    // A window without the bar gets one set up (hidden) by the call.
    if (!PlatWndGet(hwnd) || !BarValid(bar)) return 0;
  }
  int old = si.nPos;
  si.fMask = SIF_POS;
  si.nPos = pos;
  PlatScrollSetInfo(hwnd, bar, si, redraw != FALSE);
  return old;
}

extern "C" int GetScrollPos(HWND hwnd, int bar) {
  if (bar == SB_CTL) return static_cast<int>(SendMessageW(hwnd, SBM_GETPOS, 0, 0));
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return PlatScrollGetInfo(hwnd, bar, &si) ? si.nPos : 0;
}

extern "C" BOOL SetScrollRange(HWND hwnd, int bar, int min, int max, BOOL redraw) {
  if (static_cast<int64_t>(max) - min > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_SCROLLBAR_RANGE);
    return FALSE;
  }
  if (bar == SB_CTL) {
    if (!PlatWndCheck(hwnd)) return FALSE;
    SendMessageW(hwnd, redraw ? SBM_SETRANGEREDRAW : SBM_SETRANGE, static_cast<WPARAM>(min), max);
    return TRUE;
  }
  SCROLLINFO si{sizeof si, SIF_RANGE, min, max, 0, 0, 0};
  if (!PlatWndCheck(hwnd) || !BarValid(bar)) return FALSE;
  PlatScrollSetInfo(hwnd, bar, si, redraw != FALSE);
  return TRUE;
}

extern "C" BOOL GetScrollRange(HWND hwnd, int bar, LPINT min, LPINT max) {
  if (!min || !max) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (bar == SB_CTL) {
    if (!PlatWndCheck(hwnd)) return FALSE;
    SendMessageW(hwnd, SBM_GETRANGE, reinterpret_cast<WPARAM>(min), reinterpret_cast<LPARAM>(max));
    return TRUE;
  }
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!PlatScrollGetInfo(hwnd, bar, &si)) {
    *min = *max = 0;
    return FALSE;
  }
  *min = si.nMin;
  *max = si.nMax;
  return TRUE;
}

extern "C" BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (bar == SB_CTL) {
    if (!PlatWndCheck(hwnd)) return FALSE;
    ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE);
    return TRUE;
  }
  if (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return ShowWindowBars(hwnd, bar, show != FALSE) ? TRUE : FALSE;
}

extern "C" BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  if (bar == SB_CTL) {
    if (!PlatWndCheck(hwnd)) return FALSE;
    return SendMessageW(hwnd, SBM_ENABLE_ARROWS, arrows, 0) ? TRUE : FALSE;
  }
  if (bar == SB_BOTH) {
    bool h = PlatScrollEnableArrows(hwnd, SB_HORZ, arrows);
    bool v = PlatScrollEnableArrows(hwnd, SB_VERT, arrows);
    return h || v ? TRUE : FALSE;
  }
  if (bar != SB_HORZ && bar != SB_VERT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return PlatScrollEnableArrows(hwnd, static_cast<int>(bar), arrows) ? TRUE : FALSE;
}
