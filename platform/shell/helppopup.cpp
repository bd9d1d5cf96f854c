/*
 * Shows a text in a small bordered window that destroys itself at the next click or key. The text
 * is measured first, the window is sized around it and the text becomes the window's title, which
 * the window procedure reads back when painting. Measuring and painting use the same font and
 * wrapping flags, so change them together or the lines break elsewhere than measured.
 */
#include "platform/shell/helppopup.h"

#include <algorithm>
#include <mutex>

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/wndclass_internal.h"

namespace {

constexpr int kMargin = 6;
constexpr int kMaxTextWidth = 320;

HFONT PopupFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

RECT TextRect(LPCWSTR text) {
  RECT r{0, 0, kMaxTextWidth, 0};
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, PopupFont());
  DrawTextW(dc, text, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  DeleteDC(dc);
  return r;
}

LRESULT CALLBACK PopupProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT client;
      GetClientRect(h, &client);
      FillRect(dc, &client, GetSysColorBrush(COLOR_INFOBK));
      WCHAR text[2048];
      GetWindowTextW(h, text, 2048);
      HGDIOBJ old = SelectObject(dc, PopupFont());
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
      RECT r{kMargin, kMargin, client.right - kMargin, client.bottom - kMargin};
      DrawTextW(dc, text, -1, &r, DT_WORDBREAK | DT_NOPREFIX);
      SelectObject(dc, old);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      // Only the popup's own capture is released; one that another window has taken since stays
      // with it.
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    default: return DefWindowProcW(h, msg, w, l);
  }
}

}  // namespace

HWND Plat_ShowHelpPopup(LPCWSTR text, POINT where) {
  static std::once_flag registered;
  std::call_once(registered, [] {
    PlatRegisterSystemClass(PLAT_HELPPOPUP_CLASS, PopupProc, 0, 0, LoadCursorW(nullptr, IDC_ARROW), nullptr);
  });
  RECT t = TextRect(text);
  // The window procedure insets the text by the same margin, so the client area grows by two
  // margins each way: a text 100 wide needs 112.
  RECT frame{0, 0, t.right + 2 * kMargin, t.bottom + 2 * kMargin};
  AdjustWindowRectEx(&frame, WS_POPUP | WS_BORDER, FALSE, WS_EX_TOPMOST);
  const int w = frame.right - frame.left, hgt = frame.bottom - frame.top;
  SIZE screen = Plat_ScreenSize();
  // The outer max wins for a popup wider than the screen, which then starts at 0. Otherwise it
  // slides back: 332 wide at x 1800 on a 1920 screen goes to 1588.
  int x = std::max(0, std::min<int>(where.x, screen.cx - w));
  int y = std::max(0, std::min<int>(where.y, screen.cy - hgt));
  HWND h = CreateWindowExW(WS_EX_TOPMOST, PLAT_HELPPOPUP_CLASS, text, WS_POPUP | WS_BORDER, x, y, w, hgt, nullptr,
                           nullptr, nullptr, nullptr);
  if (!h) return nullptr;
  ShowWindow(h, SW_SHOW);
  SetFocus(h);
  // Capture brings clicks outside the popup to its procedure as well, so they close it; the focus
  // does this for keys.
  SetCapture(h);
  return h;
}
