// The default window procedure: what a window does with a message its own
// procedure leaves alone.
#include <algorithm>
#include <cstring>

#include "platform/gdi/dc.h"
#include "platform/gdi/shapes.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/shell/help.h"
#include "platform/window/sysmessages.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/menu_internal.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/modal.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/remote.h"
#include "platform/window/scrollbar_internal.h"
#include "platform/window/sysmessages.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

// Gives the distance from the window's edge to its client area on each side. A menu bar is not
// included; WM_NCCALCSIZE adds it. With a frame of 4, a caption of 19 and a client edge of 2, the
// top is 25 and the other sides are 6.
RECT PlatNcInsets(DWORD style, DWORD exStyle, bool scrollBars) {
  RECT in{0, 0, 0, 0};
  int frame = 0;
  // The thickest style wins. WS_CAPTION contains WS_DLGFRAME, so a captioned window without
  // WS_THICKFRAME gets the dialog frame, not the thin border.
  if (style & WS_THICKFRAME) frame = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) frame = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER) frame = GetSystemMetrics(SM_CXBORDER);
  in = RECT{frame, frame, frame, frame};
  // Both bits must be set, since WS_CAPTION is WS_BORDER and WS_DLGFRAME together and either may
  // occur alone.
  if ((style & WS_CAPTION) == WS_CAPTION)
    in.top += (exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION) : GetSystemMetrics(SM_CYCAPTION);
  int edge = (exStyle & WS_EX_CLIENTEDGE) ? 2 : (exStyle & WS_EX_STATICEDGE) ? 1 : 0;
  in.left += edge;
  in.top += edge;
  in.right += edge;
  in.bottom += edge;
  // Callers that measure the caption pass false, so that the right inset is the frame and edge
  // alone.
  if (scrollBars) {
    if (style & WS_VSCROLL) in.right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) in.bottom += GetSystemMetrics(SM_CYHSCROLL);
  }
  return in;
}

namespace {

// A snapshot of one window, taken under the lock so that painting, hit testing and sending can go
// on without holding it. It does not follow later changes.
struct Frame {
  DWORD style = 0, exStyle = 0;
  RECT window{};  // screen
  RECT client{};  // screen
  RECT insets{};
  bool child = false;
  HWND parent = nullptr;
  HBRUSH background = nullptr;
  HCURSOR cursor = nullptr;
  bool active = false;
};

// Returns false and leaves f as it was when the window is gone. The stored rectangles supply only
// the sizes; the screen origins are worked out separately.
bool Read(HWND hwnd, Frame& f) {
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef w = PlatWndGet(hwnd);
  if (!w) return false;
  f.style = w->style;
  f.exStyle = w->exStyle;
  POINT wo = PlatWindowToScreenOrigin(*w), co = PlatClientToScreenOrigin(*w);
  f.window = RECT{wo.x, wo.y, wo.x + (w->rect.right - w->rect.left), wo.y + (w->rect.bottom - w->rect.top)};
  f.client = RECT{co.x, co.y, co.x + (w->client.right - w->client.left), co.y + (w->client.bottom - w->client.top)};
  f.insets = PlatNcInsets(w->style, w->exStyle, true);
  f.child = (w->style & WS_CHILD) != 0;
  f.parent = w->parent;
  f.background = w->cls->background;
  f.cursor = w->cls->cursor;
  f.active = PlatActiveWindow() == hwnd;
  return true;
}

// The order of the tests decides overlaps: client area, menu bar, sizing border, caption, scroll
// bars. As the border comes before the caption, the top strip of a sizable window resizes it
// instead of dragging it.
LRESULT HitTest(HWND hwnd, POINT p) {
  Frame f;
  if (!Read(hwnd, f) || !PtInRect(&f.window, p)) return HTNOWHERE;
  if (PtInRect(&f.client, p)) return HTCLIENT;
  RECT bar = PlatMenuBarRect(hwnd);
  // The menu bar rectangle is relative to the window, while p is in screen coordinates.
  OffsetRect(&bar, f.window.left, f.window.top);
  if (PtInRect(&bar, p)) return HTMENU;
  if (f.style & WS_THICKFRAME) {
    int b = GetSystemMetrics(SM_CXFRAME);
    bool l = p.x < f.window.left + b, r = p.x >= f.window.right - b;
    bool t = p.y < f.window.top + b, bt = p.y >= f.window.bottom - b;
    // Corners are tested before sides, because a point in a corner lies in two strips at once.
    if (t && l) return HTTOPLEFT;
    if (t && r) return HTTOPRIGHT;
    if (bt && l) return HTBOTTOMLEFT;
    if (bt && r) return HTBOTTOMRIGHT;
    if (l) return HTLEFT;
    if (r) return HTRIGHT;
    if (t) return HTTOP;
    if (bt) return HTBOTTOM;
  }
  if ((f.style & WS_CAPTION) == WS_CAPTION && p.y < f.client.top) {
    RECT in = PlatNcInsets(f.style, f.exStyle, false);
    int captionTop = f.window.top + in.left;  // the frame is as thick on every side
    if (p.y >= captionTop) {
      // Both insets contain the frame and the edge, so the difference is the caption height, and
      // the close button is taken to be as wide as that. With insets of 23 and 4 it is 19, so in a
      // window 200 wide the close area starts at 200 - 4 - 19 = 177.
      int button = in.top - in.left;
      if ((f.style & WS_SYSMENU) && p.x >= f.window.right - in.right - button) return HTCLOSE;
      return HTCAPTION;
    }
  }
  // Each bar is bounded by the client area's extent, so the corner where two bars meet belongs to
  // neither and comes out as HTBORDER.
  if ((f.style & WS_VSCROLL) && p.x >= f.client.right && p.x < f.client.right + GetSystemMetrics(SM_CXVSCROLL) &&
      p.y >= f.client.top && p.y < f.client.bottom)
    return HTVSCROLL;
  if ((f.style & WS_HSCROLL) && p.y >= f.client.bottom && p.y < f.client.bottom + GetSystemMetrics(SM_CYHSCROLL) &&
      p.x >= f.client.left && p.x < f.client.right)
    return HTHSCROLL;
  return HTBORDER;
}

// The frame, caption and scroll bars in the classic colours.
void PaintFrame(HWND hwnd) {
  Frame f;
  if (!Read(hwnd, f)) return;
  if (f.insets.left == 0 && f.insets.top == 0 && f.insets.right == 0 && f.insets.bottom == 0) return;
  HDC dc = GetWindowDC(hwnd);
  if (!dc) return;
  int w = f.window.right - f.window.left, h = f.window.bottom - f.window.top;
  RECT c = f.client;
  // The window DC has its origin at the window's corner, so the client rectangle is moved from
  // screen to window coordinates.
  OffsetRect(&c, -f.window.left, -f.window.top);
  // Four strips around the client area: top and bottom at full width, left and right between them.
  // For a 100 x 80 window with its client at (4, 23)-(96, 76), the left strip is (0, 23)-(4, 76).
  // The client area itself is not painted.
  RECT parts[4] = {{0, 0, w, c.top}, {0, c.top, c.left, c.bottom}, {c.right, c.top, w, c.bottom}, {0, c.bottom, w, h}};
  for (RECT& r : parts) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  RECT outline{0, 0, w, h};
  if (f.style & (WS_BORDER | WS_THICKFRAME | WS_DLGFRAME)) FrameRect(dc, &outline, GetSysColorBrush(COLOR_WINDOWFRAME));
  if ((f.style & WS_CAPTION) == WS_CAPTION) {
    RECT in = PlatNcInsets(f.style, f.exStyle, false);
    int edge = (f.exStyle & WS_EX_CLIENTEDGE) ? 2 : (f.exStyle & WS_EX_STATICEDGE) ? 1 : 0;
    // Taking the edge off again leaves the frame alone, so the caption starts just inside it. With
    // a frame of 4, a caption of 19 and an edge of 2, the insets are 6 and 25 and the bar runs
    // from 4 down to 22, leaving one line of face colour below.
    RECT cap{in.left - edge, in.left - edge, w - in.right + edge, in.top - edge - 1};
    FillRect(dc, &cap, GetSysColorBrush(f.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    std::u16string text;
    {
      // The title is copied so that the drawing needs no lock.
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      if (PlatWndRef pw = PlatWndGet(hwnd)) text = pw->text;
    }
    if (!text.empty()) {
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(f.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
      RECT tr = cap;
      tr.left += 4;
      DrawTextW(dc, reinterpret_cast<LPCWSTR>(text.c_str()), static_cast<int>(text.size()), &tr,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  // Bars and menu lie in the strips filled above, so they have to be drawn after them.
  PlatScrollDrawWindowBars(hwnd, dc);
  PlatMenuBarPaint(hwnd, dc);
  ReleaseDC(hwnd, dc);
}

}  // namespace

// Several requests (cursor, mouse activation, wheel, context menu, help, application commands) are
// sent on to the parent by a child window. A parent that leaves them to this default does the
// same, so they climb until a procedure answers or a window that is not a child is reached.
// Messages without a case return 0.
extern "C" LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
      // A name may be a resource number instead of a pointer; such a value must not be read as
      // text.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
        if (PlatWndRef w = PlatWndGet(hwnd)) w->text = cs->lpszName;
      }
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      Frame f;
      if (!Read(hwnd, f)) return 0;
      // With wParam set, lParam points to NCCALCSIZE_PARAMS, whose first rectangle is the one to
      // shrink; otherwise it points to a plain RECT. In both cases the window rectangle comes in
      // and the client rectangle goes out in the same place.
      RECT* r = wParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0] : reinterpret_cast<RECT*>(lParam);
      // The bar height is asked for with the full window width, so this must come before the
      // insets change r.
      const int menuBar = PlatMenuBarHeight(hwnd, r->right - r->left);
      r->left += f.insets.left;
      r->top += f.insets.top + menuBar;
      // Keeps a small window from getting an inverted client area: 10 pixels wide with insets of 6
      // gives left 6 and right max(6, 4) = 6, which is empty.
      r->right = std::max(r->left, r->right - f.insets.right);
      r->bottom = std::max(r->top, r->bottom - f.insets.bottom);
      return 0;
    }
    // The macros keep the sign of each half, which matters for points left of or above the screen
    // origin.
    case WM_NCHITTEST: return HitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_NCPAINT: PaintFrame(hwnd); return 0;
    // The caption colour depends on whether the window is active, so the frame is redrawn; TRUE
    // lets the change go ahead.
    case WM_NCACTIVATE: PaintFrame(hwnd); return TRUE;
    case WM_SETTEXT: {
      {
        std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
        PlatWndRef w = PlatWndGet(hwnd);
        if (!w) return FALSE;
        w->text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
      }
      Frame f;
      if (Read(hwnd, f) && (f.style & WS_CAPTION) == WS_CAPTION) PaintFrame(hwnd);
      // Other processes find top-level windows by their titles.
      if (Read(hwnd, f) && !f.child) Plat_RemotePublish();
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<LPWSTR>(lParam);
      if (!out || wParam == 0) return 0;
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef w = PlatWndGet(hwnd);
      if (!w) return 0;
      // wParam counts the terminator: room for 5 characters and the text "Window" give "Wind", a
      // zero and the result 4.
      size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(out, w->text.data(), n * sizeof(WCHAR));
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef w = PlatWndGet(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      if (PlatWndRef w = PlatWndGet(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
      PlatWndRef w = PlatWndGet(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair marks the window as painted; without it the update region would stay and
      // WM_PAINT would keep coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      Frame f;
      // 0 tells the sender that nothing was erased, as for a class without a background brush.
      if (!Read(hwnd, f) || !f.background) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, f.background);
      return 1;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    // WM_MOVE and WM_SIZE come from here, so a procedure that handles this message without passing
    // it on gets neither for the change.
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      RECT c;
      {
        std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
        PlatWndRef w = PlatWndGet(hwnd);
        if (!w) return 0;
        c = w->client;
      }
      if (!(wp->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(c.left, c.top));
      // A frame change can alter the client area while the window keeps its size, so it sends
      // WM_SIZE despite SWP_NOSIZE.
      if (!(wp->flags & SWP_NOSIZE) || (wp->flags & SWP_FRAMECHANGED))
        SendMessageW(hwnd, WM_SIZE, IsZoomed(hwnd) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     MAKELPARAM(c.right - c.left, c.bottom - c.top));
      return 0;
    }
    case WM_SETCURSOR: {
      Frame f;
      if (!Read(hwnd, f)) return FALSE;
      // The parent is asked first, and a nonzero answer means it has set the cursor; only then
      // does the class cursor stay unused.
      if (f.child && SendMessageW(f.parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      if (LOWORD(lParam) == HTCLIENT) {
        if (f.cursor) SetCursor(f.cursor);
        return f.cursor ? TRUE : FALSE;
      }
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      return FALSE;
    }
    case WM_MOUSEACTIVATE: {
      Frame f;
      if (Read(hwnd, f) && f.child)
        if (LRESULT r = SendMessageW(f.parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
      return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
      // The high word is nonzero for a minimized window, which is not given the focus.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return 0;
    case WM_MOUSEWHEEL: {
      Frame f;
      if (Read(hwnd, f) && f.child) return SendMessageW(f.parent, msg, wParam, lParam);
      return 0;
    }
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    // A right-button release asks the window for its context menu, at the
    // pointer in screen coordinates; a child that leaves the request to
    // the default passes it up to its parent.
    case WM_RBUTTONUP: {
      POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(hwnd, &pt);
      SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(pt.x, pt.y));
      return 0;
    }
    // A right click on a caption asks for the context menu there; a
    // top-level window answers it over its caption with its system menu.
    case WM_NCRBUTTONUP:
      if (wParam == HTCAPTION || wParam == HTSYSMENU)
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), lParam);
      return 0;
    case WM_CONTEXTMENU: {
      Frame f;
      if (Read(hwnd, f) && f.child) return SendMessageW(f.parent, msg, wParam, lParam);
      // A request that climbed from a child still carries the child's handle in wParam, so it does
      // not open this window's system menu; nor does a keyboard request with its -1.
      if (lParam != -1 && reinterpret_cast<HWND>(wParam) == hwnd) {
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Right clicks in the client area arrive here as well, so the point is tested again.
        const LRESULT hit = SendMessageW(hwnd, WM_NCHITTEST, 0, lParam);
        if (hit == HTCAPTION || hit == HTSYSMENU) PlatMenuSystemTrackMouse(hwnd, pt);
      }
      return 0;
    }
    case WM_NCLBUTTONDOWN:
      // The low four bits of the command carry the place that was hit. The sizing codes run in
      // sequence, so HTLEFT becomes SC_SIZE + 1 and HTBOTTOMRIGHT becomes SC_SIZE + 8.
      if (wParam == HTCAPTION) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
      else if (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_SIZE + (wParam - HTLEFT + 1), lParam);
      else if (wParam == HTCLOSE) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
      else if (wParam == HTVSCROLL) SendMessageW(hwnd, WM_SYSCOMMAND, SC_VSCROLL, lParam);
      else if (wParam == HTHSCROLL) SendMessageW(hwnd, WM_SYSCOMMAND, SC_HSCROLL, lParam);
      else if (wParam == HTMENU) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
      return 0;
    case WM_NCLBUTTONDBLCLK: {
      Frame f;
      if (wParam == HTCAPTION && Read(hwnd, f) && (f.style & WS_MAXIMIZEBOX) && (f.style & WS_THICKFRAME))
        SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      // A quick second press on a scroll bar is a press like the first.
      else if (wParam == HTVSCROLL || wParam == HTHSCROLL)
        SendMessageW(hwnd, WM_SYSCOMMAND, wParam == HTVSCROLL ? SC_VSCROLL : SC_HSCROLL, lParam);
      return 0;
    }
    case WM_SYSCOMMAND:
      // Masks off the low four bits, which hold a detail and not the command: SC_MOVE | HTCAPTION
      // is 0xF012 and is matched as 0xF010.
      switch (wParam & 0xFFF0) {
        // Goes through WM_CLOSE so that the window's procedure can decline to close.
        case SC_CLOSE: SendMessageW(hwnd, WM_CLOSE, 0, 0); return 0;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); return 0;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); return 0;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); return 0;
        case SC_MOVE:
        // Passes wParam unmasked, because the loop can learn the dragged edge only from the low
        // bits.
        case SC_SIZE: Plat_MoveSizeLoop(hwnd, static_cast<UINT>(wParam)); return 0;
        case SC_VSCROLL:
        case SC_HSCROLL:
          PlatScrollTrack(hwnd, (wParam & 0xFFF0) == SC_VSCROLL ? SB_VERT : SB_HORZ,
                          POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
          return 0;
        case SC_MOUSEMENU: PlatMenuBarTrackMouse(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}); return 0;
        case SC_KEYMENU: PlatMenuBarTrackKey(hwnd, static_cast<WCHAR>(lParam)); return 0;
        default: return 0;
      }
    // F1 alone asks for help on the focused window; a child that leaves
    // the request to the default passes it up to its parent.
    case WM_KEYDOWN:
      if (wParam == VK_F1 && !(GetKeyState(VK_SHIFT) & 0x8000) && !(GetKeyState(VK_CONTROL) & 0x8000) &&
          !(GetKeyState(VK_MENU) & 0x8000))
        SendMessageW(hwnd, WM_KEYF1, 0, 0);
      // The Application key asks for the context menu from the keyboard:
      // no point, (-1, -1).
      if (wParam == VK_APPS) SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), static_cast<LPARAM>(-1));
      // A media key nobody took becomes its application command.
      if (wParam >= VK_MEDIA_NEXT_TRACK && wParam <= VK_MEDIA_PLAY_PAUSE) {
        const WORD held = static_cast<WORD>(((GetKeyState(VK_SHIFT) & 0x8000) ? MK_SHIFT : 0) |
                                            ((GetKeyState(VK_CONTROL) & 0x8000) ? MK_CONTROL : 0));
        // Keys and commands follow the same order, so the distance from the first key carries
        // over: VK_MEDIA_PLAY_PAUSE is 3 past the next-track key, and 11 + 3 = 14 is its command.
        const WORD command = static_cast<WORD>(APPCOMMAND_MEDIA_NEXTTRACK + (wParam - VK_MEDIA_NEXT_TRACK));
        SendMessageW(hwnd, WM_APPCOMMAND, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(held, command | FAPPCOMMAND_KEY));
      }
      return 0;
    // An application command a child leaves to the default goes to its parent.
    case WM_APPCOMMAND: {
      Frame f;
      if (Read(hwnd, f) && f.child) return SendMessageW(f.parent, msg, wParam, lParam);
      return 0;
    }
    case WM_KEYF1: {
      // The record lives on this stack frame, so receivers may use it only during the send. It
      // keeps naming this window while WM_HELP climbs, so an ancestor can tell which control was
      // meant.
      HELPINFO info{};
      info.cbSize = sizeof info;
      info.iContextType = HELPINFO_WINDOW;
      info.iCtrlId = GetDlgCtrlID(hwnd);
      info.hItemHandle = hwnd;
      GetCursorPos(&info.MousePos);
      SendMessageW(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
      return 0;
    }
    case WM_HELP: {
      Frame f;
      if (Read(hwnd, f) && f.child) return SendMessageW(f.parent, msg, wParam, lParam);
      return 0;
    }
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window, whichever child has the focus.
      if (wParam == VK_F4 && (HIWORD(lParam) & 0x2000)) {
        // The keystroke goes to the focused window, often a child, so the root is looked up. Bit
        // 0x2000 of the high word says that Alt was held.
        HWND root = GetAncestor(hwnd, GA_ROOT);
        SendMessageW(root ? root : hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
      }
      // Shift+F10 asks for the context menu, as the Application key does,
      // instead of entering the menu bar.
      if (wParam == VK_F10 && (GetKeyState(VK_SHIFT) & 0x8000) && !(HIWORD(lParam) & 0x2000)) {
        SendMessageW(hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), static_cast<LPARAM>(-1));
        return 0;
      }
      PlatMenuSysKey(hwnd, msg, wParam, lParam);
      return 0;
    case WM_SYSKEYUP:
    case WM_SYSCHAR: PlatMenuSysKey(hwnd, msg, wParam, lParam); return 0;
    case WM_NCDESTROY: PlatMenuWindowGone(hwnd); return 0;
    case WM_CTLCOLOREDIT:
    // These are system colour brushes, which belong to the system; whoever receives one must not
    // delete it.
    case WM_CTLCOLORSTATIC: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_CTLCOLORSCROLLBAR: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
    case WM_CTLCOLORDLG: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
    default: return 0;
  }
}
