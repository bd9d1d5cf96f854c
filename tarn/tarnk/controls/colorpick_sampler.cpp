// The colour picker's screen sampler: a top-most window over the whole
// screen that paints nothing, so the screen stays visible; a click samples
// the pixel under it, a drag the average of the framed area, and any key
// or a loss of focus cancels.
#include <algorithm>

#include "platform/gdi.h"
#include "platform/win32.h"
#include "tarnk/controls/colorpick_internal.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// Runs a modal screen pick: Cp_SampleScreen puts a capture-holding window over the screen and
// pumps messages until the window procedure marks the pick as done. Procedure and loop share one
// CpSamplerState on the caller's stack, handed over through the creation parameter and kept in the
// window's extra bytes. Mouse messages record two corners in screen coordinates, and whichever
// ending comes first wins. The framed area is copied and averaged into bgr after the window is
// destroyed; bgr stays untouched on cancel or failure.
constexpr LPCWSTR kCpSamplerClass = u"GetColorFromScreen";
constexpr int kCpSamplerCursor = 53;

struct CpSamplerState {
  POINT start, end;
  DWORD down, cancelled, done, frameDrawn;
};

CpSamplerState* CpSamplerOf(HWND hwnd) { return reinterpret_cast<CpSamplerState*>(GetWindowLongPtrW(hwnd, 0)); }

// Sorts the corners so a drag may run in any direction, and adds 1 because right and bottom are
// exclusive. A click at (100,50) gives {100,50,101,51}, one pixel; a drag from (10,20) to (4,25)
// gives {4,20,11,26}, 7 by 6 pixels.
RECT CpSamplerFrame(const CpSamplerState* s) {
  return RECT{std::min(s->start.x, s->end.x), std::min(s->start.y, s->end.y), std::max(s->start.x, s->end.x) + 1,
              std::max(s->start.y, s->end.y) + 1};
}

// The frame is drawn with XOR on the screen, so drawing it again erases it.
void CpSamplerToggleFrame(CpSamplerState* s) {
  HDC screen = GetDC(nullptr);
  const RECT r = CpSamplerFrame(s);
  DrawFocusRect(screen, &r);
  ReleaseDC(nullptr, screen);
  s->frameDrawn = !s->frameDrawn;
}

POINT CpSamplerScreenPoint(HWND hwnd, LPARAM l) {
  POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  ClientToScreen(hwnd, &p);
  return p;
}

void CpSamplerEnd(CpSamplerState* s, bool cancelled) {
  if (s->done) return;  // the window going away loses the focus too
  if (s->frameDrawn) CpSamplerToggleFrame(s);
  s->cancelled = cancelled ? 1 : 0;
  s->done = 1;
}

LRESULT CALLBACK CpSamplerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) {
    SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
    return 0;
  }
  CpSamplerState* s = CpSamplerOf(hwnd);
  // Messages sent ahead of WM_CREATE, such as WM_NCCREATE, find no state yet and get the default
  // handling.
  if (!s) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    // Reports the background as erased, so the class's white brush is not painted over the screen.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;  // nothing drawn: the screen stays visible
    case WM_SETCURSOR: SetCursor(KvGetUICursor(kCpSamplerCursor)); return TRUE;
    case WM_LBUTTONDOWN:
      s->start = s->end = CpSamplerScreenPoint(hwnd, lParam);
      s->down = 1;
      return 0;
    case WM_MOUSEMOVE:
      if (!s->down) return 0;
      // The old frame must go while s->end still holds the corner it was drawn with; moving the
      // corner first would XOR a different rectangle and leave the old one behind.
      if (s->frameDrawn) CpSamplerToggleFrame(s);
      s->end = CpSamplerScreenPoint(hwnd, lParam);
      CpSamplerToggleFrame(s);
      return 0;
    case WM_LBUTTONUP:
      // A release without a press in this window, as when the button was already held when it
      // opened, is no pick.
      if (!s->down) return 0;
      s->end = CpSamplerScreenPoint(hwnd, lParam);
      CpSamplerEnd(s, false);
      return 0;
    case WM_KEYDOWN:
    case WM_KILLFOCUS:
    case WM_CANCELMODE: CpSamplerEnd(s, true); return 0;
    case WM_CAPTURECHANGED:
      // Releasing the capture after a finished pick also arrives here; the done test keeps that
      // from counting as a cancel.
      if (reinterpret_cast<HWND>(lParam) != hwnd && !s->done) CpSamplerEnd(s, true);
      return 0;
    default: return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
}

// Averages the blue, green and red bytes of the area; false when the copy
// cannot be made.
bool CpSamplerAverage(const RECT& area, BYTE bgr[3]) {
  HDC screen = GetDC(nullptr);
  const int sw = GetDeviceCaps(screen, HORZRES), sh = GetDeviceCaps(screen, VERTRES);
  const int w = std::clamp<int>(area.right - area.left, 1, std::max(1, sw));
  const int h = std::clamp<int>(area.bottom - area.top, 1, std::max(1, sh));
  tKVCPIMAGE copy{};
  const bool ok = Cp_MakeImage(&copy, w, h);
  if (ok) {
    BitBlt(copy.dc, 0, 0, w, h, screen, area.left, area.top, SRCCOPY);
    unsigned long long sum[3] = {0, 0, 0};
    const auto* px = static_cast<const BYTE*>(copy.bits);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i)
      for (int c = 0; c < 3; ++c) sum[c] += px[i * 4 + c];
    // Integer division rounds down: two pixels with blue 10 and 13 sum to 23 and give 11.
    for (int c = 0; c < 3; ++c) bgr[c] = static_cast<BYTE>(sum[c] / (static_cast<unsigned long long>(w) * h));
    Cp_FreeImage(&copy);
  }
  ReleaseDC(nullptr, screen);
  return ok;
}

}  // namespace

bool Cp_SampleScreen(tKVCOLORPICK* cp, BYTE bgr[3]) {
  auto module = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(cp->hwnd, GWLP_HINSTANCE));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(module, kCpSamplerClass, &wc)) {
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = CpSamplerProc;
    wc.cbWndExtra = sizeof(void*);
    wc.hInstance = module;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kCpSamplerClass;
    if (!RegisterClassExW(&wc)) return false;
  }
  RECT box{};
  HDC screen = GetDC(nullptr);
  const int clip = GetClipBox(screen, &box);
  ReleaseDC(nullptr, screen);
  bool ok = false;
  if (clip != ERROR && clip != NULLREGION && !IsRectEmpty(&box)) {
    // The window holds a pointer to this local, so it must be destroyed before this block ends.
    CpSamplerState state{};
    cp->sampler = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOPARENTNOTIFY, kCpSamplerClass, u"", WS_POPUP, box.left,
                                  box.top, box.right - box.left, box.bottom - box.top, nullptr, nullptr, module, &state);
    if (cp->sampler) {
      ShowWindow(cp->sampler, SW_SHOW);
      SetCapture(cp->sampler);
      SetFocus(cp->sampler);
      MSG m;
      while (!state.done && GetMessageW(&m, nullptr, 0, 0) > 0) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
      if (GetCapture() == cp->sampler) ReleaseCapture();
      // Clears the handle first, so cp no longer names the window while its destruction messages
      // run.
      HWND gone = cp->sampler;
      cp->sampler = nullptr;
      DestroyWindow(gone);
      // The done test rejects a loop that ended because GetMessageW returned 0 or -1.
      if (!state.cancelled && state.done) ok = CpSamplerAverage(CpSamplerFrame(&state), bgr);
    }
  }
  // Has to follow DestroyWindow, since a class cannot be unregistered while a window of it exists.
  UnregisterClassW(kCpSamplerClass, module);
  return ok;
}
