/*
 * Lets the user pick a colour from a grid of swatches in a modal window, and hands it back through
 * the caller's record. ChooseColorW keeps the session on its stack and passes its address as the
 * creation parameter; the window procedure stores it and works on it until it sets the done flag,
 * which ends the modal loop. Painting and hit testing go through the same index-to-rectangle and
 * index-to-colour functions, so a click picks the colour that was drawn there. Custom colours go
 * straight into the caller's array, while the result is written on OK alone. A scripted answer is
 * used before a window is made.
 */
#include "platform/window/choosecolor.h"

#include <algorithm>

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/modal.h"

namespace {

constexpr int kCcSwatch = 18, kCcGap = 4, kCcColumns = 8, kCcBasicRows = 6;
constexpr int kCcAdd = 101;

// The basic swatches: six rows of hues and greys.
COLORREF CcBasic(int i) {
  static const BYTE levels[] = {0, 64, 128, 192, 255};
  const int row = i / kCcColumns, col = i % kCcColumns;
  if (row == kCcBasicRows - 1) return RGB(col * 255 / 7, col * 255 / 7, col * 255 / 7);
  // Neighbouring levels give each row its brightness: row 0 has hi 64 and lo 0, row 3 has 255 and
  // 128, and row 4 is held at 255 with lo 192.
  const BYTE hi = levels[std::min(4, row + 1)], lo = levels[std::max(0, row - 1)];
  static const int pattern[kCcColumns][3] = {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 1},
                                             {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {1, 1, 1}};
  const int* p = pattern[col];
  if (col == 6) return RGB(hi, hi / 2, lo);  // orange-brown
  return RGB(p[0] ? hi : lo, p[1] ? hi : lo, p[2] ? hi : lo);
}

struct CcSession {
  CHOOSECOLORW* cc;
  COLORREF current;
  int nextCustom;
  bool done;
  bool ok;
};

RECT CcSwatchRect(int i) {
  // Basic swatches first, then the custom row below them.
  int row = i / kCcColumns, col = i % kCcColumns;
  // Rows 6 and 7 are the custom colours, set 16 pixels lower: index 48 is row 6, so y is 10 + 6 *
  // 22 + 16 = 158.
  int y = 10 + row * (kCcSwatch + kCcGap) + (row >= kCcBasicRows ? 16 : 0);
  int x = 10 + col * (kCcSwatch + kCcGap);
  return RECT{x, y, x + kCcSwatch, y + kCcSwatch};
}

COLORREF CcSwatchColour(const CcSession& s, int i) {
  if (i < kCcColumns * kCcBasicRows) return CcBasic(i);
  // Indices 48 to 63 map to custom slots 0 to 15, which is why the caller's array must hold 16
  // colours.
  int k = i - kCcColumns * kCcBasicRows;
  return s.cc->lpCustColors ? s.cc->lpCustColors[k] : RGB(255, 255, 255);
}

LRESULT CALLBACK CcProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* s = reinterpret_cast<CcSession*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (m == WM_CREATE) {
    SetWindowLongPtrW(h, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
    return 0;
  }
  // Messages sent before WM_CREATE find no session yet and get default handling.
  if (!s) return DefWindowProcW(h, m, w, l);
  const int total = kCcColumns * (kCcBasicRows + 2);
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      for (int i = 0; i < total; ++i) {
        RECT r = CcSwatchRect(i);
        HBRUSH b = CreateSolidBrush(CcSwatchColour(*s, i));
        FillRect(dc, &r, b);
        DeleteObject(b);
        DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT);
      }
      RECT cur{200, 10, 260, 70};
      HBRUSH b = CreateSolidBrush(s->current);
      FillRect(dc, &cur, b);
      DeleteObject(b);
      DrawEdge(dc, &cur, EDGE_SUNKEN, BF_RECT);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      for (int i = 0; i < total; ++i) {
        RECT r = CcSwatchRect(i);
        if (!PtInRect(&r, p)) continue;
        s->current = CcSwatchColour(*s, i);
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(w) == kCcAdd && s->cc->lpCustColors) {
        // The slot index starts at 0 for each dialog and wraps after 15. Cancelling later does not
        // undo the write.
        s->cc->lpCustColors[s->nextCustom] = s->current;
        s->nextCustom = (s->nextCustom + 1) % 16;
        InvalidateRect(h, nullptr, FALSE);
      } else if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        s->ok = LOWORD(w) == IDOK;
        s->done = true;
      }
      return 0;
    // The ok flag stays false here, so closing the window counts as cancelling.
    case WM_CLOSE: s->done = true; return 0;
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

extern "C" BOOL ChooseColorW(LPCHOOSECOLORW cc) {
  if (!cc || cc->lStructSize < sizeof(CHOOSECOLORW)) return FALSE;
  CcSession s{cc, (cc->Flags & CC_RGBINIT) ? cc->rgbResult : RGB(0, 0, 0), 0, false, false};
  INT_PTR answer = 0;
  if (Plat_TakeModalAnswer(PlatModalKind::Dialog, &answer)) {
    if (answer < 0) return FALSE;
    cc->rgbResult = static_cast<COLORREF>(answer) & 0xFFFFFF;
    return TRUE;
  }
  static const WCHAR kClass[] = u"PlatChooseColor";
  WNDCLASSW existing{};
  if (!GetClassInfoW(nullptr, kClass, &existing)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CcProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kClass;
    if (!RegisterClassW(&wc)) return FALSE;
  }
  // The window keeps a pointer to the session on this stack frame, so it must be destroyed before
  // this function returns.
  HWND d = CreateWindowExW(WS_EX_DLGMODALFRAME, kClass, u"Color", WS_POPUP | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT,
                           CW_USEDEFAULT, 280, 290, cc->hwndOwner, nullptr, nullptr, &s);
  if (!d) return FALSE;
  CreateWindowExW(0, u"BUTTON", u"Add to Custom Colors", WS_CHILD | WS_VISIBLE, 10, 220, 180, 24, d,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kCcAdd)), nullptr, nullptr);
  CreateWindowExW(0, u"BUTTON", u"OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 200, 190, 60, 24, d,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDOK)), nullptr, nullptr);
  CreateWindowExW(0, u"BUTTON", u"Cancel", WS_CHILD | WS_VISIBLE, 200, 220, 60, 24, d,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDCANCEL)), nullptr, nullptr);
  ShowWindow(d, SW_SHOW);
  Plat_RunModalLoop(cc->hwndOwner, &s.done, d);
  DestroyWindow(d);
  if (s.ok) cc->rgbResult = s.current;
  return s.ok ? TRUE : FALSE;
}
