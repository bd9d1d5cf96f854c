// The SCROLLBAR control: a bar of its own that tells its parent what the
// mouse and the keys did with it (WM_HSCROLL / WM_VSCROLL with the
// control's handle). It starts with an empty range.
#include <mutex>

#include "platform/gdi/edge.h"
#include "platform/gdi/gdidefs.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/syscolor.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/scrollbar_internal.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

void Notify(HWND h, UINT code) {
  bool vertical = (GetWindowLongW(h, GWL_STYLE) & SBS_VERT) != 0;
  SendMessageW(GetParent(h), vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(static_cast<WORD>(code), 0),
               reinterpret_cast<LPARAM>(h));
}

bool IsSizeBox(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & (SBS_SIZEBOX | SBS_SIZEGRIP)) != 0; }

// The size box: a grip in the corner that sizes its parent from the
// bottom-right corner.
LRESULT SizeBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      if (dc) {
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        DrawFrameControl(dc, &r, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR: SetCursor(LoadCursorW(nullptr, IDC_SIZENWSE)); return TRUE;
    case WM_LBUTTONDOWN: {
      HWND parent = GetParent(h);
      if (!parent) return 0;
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ClientToScreen(h, &p);
      SendMessageW(parent, WM_SYSCOMMAND, SC_SIZE | 8, MAKELPARAM(p.x, p.y));  // WMSZ_BOTTOMRIGHT
      return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
  }
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_CREATE && IsSizeBox(h)) return SizeBoxProc(h, m, w, l);
  switch (m) {
    case WM_CREATE: {
      SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
      PlatScrollSetInfo(h, SB_CTL, si, false);
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      PlatScrollValues v;
      if (dc && PlatScrollRead(h, SB_CTL, &v, nullptr))
        PlatScrollDraw(dc, r, (GetWindowLongW(h, GWL_STYLE) & SBS_VERT) != 0, v, PlatScrollPressedPart(h, SB_CTL));
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND: return 1;  // the bar covers it all
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ClientToScreen(h, &p);
      PlatScrollTrack(h, SB_CTL, p);
      return 0;
    }
    case WM_GETDLGCODE: return 0x0001;  // DLGC_WANTARROWS
    case WM_KEYDOWN: {
      UINT code;
      switch (w) {
        case VK_UP:
        case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN:
        case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
      }
      Notify(h, code);
      Notify(h, SB_ENDSCROLL);
      return 0;
    }
    case SBM_SETPOS: {
      SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
      PlatScrollGetInfo(h, SB_CTL, &si);
      int old = si.nPos;
      si.nPos = static_cast<int>(w);
      PlatScrollSetInfo(h, SB_CTL, si, l != 0);
      return old;
    }
    case SBM_GETPOS: {
      SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
      PlatScrollGetInfo(h, SB_CTL, &si);
      return si.nPos;
    }
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
      PlatScrollGetInfo(h, SB_CTL, &si);
      int old = si.nPos;
      si.fMask = SIF_RANGE;
      si.nMin = static_cast<int>(w);
      si.nMax = static_cast<int>(l);
      PlatScrollSetInfo(h, SB_CTL, si, m == SBM_SETRANGEREDRAW);
      return old;
    }
    case SBM_GETRANGE: {
      SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
      PlatScrollGetInfo(h, SB_CTL, &si);
      if (auto* lo = reinterpret_cast<LPINT>(w)) *lo = si.nMin;
      if (auto* hi = reinterpret_cast<LPINT>(l)) *hi = si.nMax;
      return 0;
    }
    case SBM_ENABLE_ARROWS: return PlatScrollEnableArrows(h, SB_CTL, static_cast<UINT>(w)) ? TRUE : FALSE;
    case SBM_SETSCROLLINFO: {
      auto* si = reinterpret_cast<const SCROLLINFO*>(l);
      return si ? PlatScrollSetInfo(h, SB_CTL, *si, w != 0) : 0;
    }
    case SBM_GETSCROLLINFO: return PlatScrollGetInfo(h, SB_CTL, reinterpret_cast<SCROLLINFO*>(l)) ? TRUE : FALSE;
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

void PlatRegisterScrollBarClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    PlatRegisterSystemClass(WC_SCROLLBARW, ScrollBarProc, CS_DBLCLKS, 0, LoadCursorW(nullptr, IDC_ARROW),
                            reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_SCROLLBAR + 1)));
  });
}
