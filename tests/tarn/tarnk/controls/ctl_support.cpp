/*
 * Gives each control test a real parent window and keeps a log of what the controls send it.
 * CtlParentProc passes commands, scrolls and notifications to ControlTest_Record, which appends
 * them to one static list that Of filters by message. SetUp empties the list before the parent
 * exists, and TearDown empties it again after the parent is destroyed and the queue drained, so no
 * entry crosses into the next test.
 */
#include "ctl_support.h"

namespace ctl_test {

std::vector<Heard> ControlTest::heard;

namespace {

// Every test draws and measures with the fixed test face.
const bool g_ctlTestFace = (Plat_GdiUseTestFont(TRUE), true);

LRESULT CALLBACK CtlParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_COMMAND:
    case WM_HSCROLL:
    case WM_VSCROLL:
      ControlTest_Record(msg, w, l, LOWORD(w), reinterpret_cast<HWND>(l));
      return 0;
    case WM_NOTIFY:
      // The code and sender are copied out now because lParam is only a pointer to the control's
      // NMHDR, which need not outlive the send.
      ControlTest_Record(msg, w, l, static_cast<int>(reinterpret_cast<const NMHDR*>(l)->code),
                         reinterpret_cast<const NMHDR*>(l)->hwndFrom);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, w, l);
  }
}

LPCWSTR CtlParentClass() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = CtlParentProc;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = u"CtlTestParent";
    RegisterClassW(&wc);
    registered = true;
  }
  return u"CtlTestParent";
}

}  // namespace

void ControlTest_Record(UINT msg, WPARAM w, LPARAM l, int code, HWND from) {
  ControlTest::heard.push_back(Heard{msg, w, l, code, from});
}

void ControlTest::SetUp() {
  (void)g_ctlTestFace;
  heard.clear();
  parent = CreateWindowExW(0, CtlParentClass(), u"Parent", WS_POPUP | WS_VISIBLE, 0, 0, 640, 400, nullptr, nullptr,
                           nullptr, nullptr);
  ASSERT_NE(parent, nullptr);
}

void ControlTest::TearDown() {
  if (GetCapture()) ReleaseCapture();
  // The parent is still null if its creation failed in SetUp, since gtest runs TearDown even then.
  if (parent) DestroyWindow(parent);
  Pump();
  heard.clear();
}

HWND ControlTest::Child(LPCWSTR cls, LPCWSTR text, DWORD style, int x, int y, int cx, int cy, LPVOID param) {
  return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, cx, cy, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(77)), nullptr, param);
}

std::vector<Heard> ControlTest::Of(UINT msg) const {
  std::vector<Heard> out;
  for (const Heard& h : heard)
    if (h.msg == msg) out.push_back(h);
  return out;
}

void ControlTest::Pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
}

POINT ControlTest::Screen(HWND hwnd, int x, int y) {
  POINT pt{x, y};
  ClientToScreen(hwnd, &pt);
  return pt;
}

void Snap(HWND hwnd, gdi_test::MemCanvas& canvas, int x, int y) {
  // UpdateWindow paints at once without the message loop, so the copy below sees the current
  // state.
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);
  RECT r;
  GetClientRect(hwnd, &r);
  HDC dc = GetDC(hwnd);
  BitBlt(canvas.dc, x, y, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  ReleaseDC(hwnd, dc);
}

}  // namespace ctl_test
