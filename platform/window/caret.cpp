// The caret: one per program, owned by a window. It is drawn by inverting
// the owner's pixels (a solid block, a gray block or a bitmap's shape), so
// drawing it again takes it away; it blinks on the platform clock while its
// hide count is zero, and steps aside while its window paints.
#include "platform/window/caret_internal.h"

#include <mutex>

#include "platform/gdi/blit.h"
#include "platform/gdi/brush.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/object.h"
#include "platform/gdi/shapes.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

namespace {

// An id no window's own timers use; its WM_TIMER goes to the procedure
// below, not to the window.
constexpr UINT_PTR kBlinkTimer = 0xFFFFFFF2u;
const HBITMAP kGray = reinterpret_cast<HBITMAP>(1);

struct Caret {
  HWND owner = nullptr;
  HBITMAP bitmap = nullptr;  // null: solid; kGray: gray
  int width = 0, height = 0;
  POINT pos{0, 0};
  int hideCount = 1;
  bool drawn = false;      // inverted on the owner's pixels now
  int suspended = 0;  // paints going on: taken away until they end
};

std::recursive_mutex g_caretLock;
Caret g_caret;
UINT g_blinkMs = 530;

// Inverts the caret's rectangle on its window (caret lock held).
void Invert() {
  HDC dc = GetDC(g_caret.owner);
  if (!dc) return;
  const int x = g_caret.pos.x, y = g_caret.pos.y;
  if (!g_caret.bitmap) {
    PatBlt(dc, x, y, g_caret.width, g_caret.height, DSTINVERT);
  } else if (g_caret.bitmap == kGray) {
    HBRUSH gray = CreateSolidBrush(RGB(128, 128, 128));
    HGDIOBJ old = SelectObject(dc, gray);
    PatBlt(dc, x, y, g_caret.width, g_caret.height, PATINVERT);
    SelectObject(dc, old);
    DeleteObject(gray);
  } else {
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, g_caret.bitmap);
    BitBlt(dc, x, y, g_caret.width, g_caret.height, mem, 0, 0, SRCINVERT);
    SelectObject(mem, old);
    DeleteDC(mem);
  }
  ReleaseDC(g_caret.owner, dc);
  g_caret.drawn = !g_caret.drawn;
}

void Erase() {
  if (g_caret.owner && g_caret.drawn) Invert();
}

// Shows the caret at once and lets it stay a whole blink before it goes.
void DrawAndRestartBlink() {
  if (!g_caret.owner || g_caret.hideCount != 0) return;
  if (!g_caret.drawn) Invert();
  SetTimer(g_caret.owner, kBlinkTimer, g_blinkMs, PlatCaretBlink);
}

}  // namespace

void CALLBACK PlatCaretBlink(HWND hwnd, UINT, UINT_PTR, DWORD) {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  if (g_caret.owner != hwnd) {
    KillTimer(hwnd, kBlinkTimer);
    return;
  }
  if (g_caret.hideCount == 0 && g_caret.suspended == 0) Invert();
}

void PlatCaretPaintBegin(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  if (g_caret.owner != hwnd) return;
  Erase();
  ++g_caret.suspended;
}

void PlatCaretPaintEnd(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  if (g_caret.owner != hwnd || g_caret.suspended == 0) return;
  if (--g_caret.suspended == 0 && g_caret.hideCount == 0 && !g_caret.drawn) Invert();
}

void PlatCaretForget(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  if (g_caret.owner && (g_caret.owner == hwnd || IsChild(hwnd, g_caret.owner))) g_caret = Caret{};
}

extern "C" BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
  if (!PlatWndCheck(hwnd)) return FALSE;
  DestroyCaret();
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  Caret c;
  c.owner = hwnd;
  c.bitmap = bitmap;
  c.width = width ? width : GetSystemMetrics(SM_CXBORDER);
  c.height = height ? height : GetSystemMetrics(SM_CYBORDER);
  if (bitmap && bitmap != kGray) {
    BITMAP bm{};
    if (!GetObjectW(bitmap, sizeof bm, &bm)) return FALSE;
    c.width = bm.bmWidth;
    c.height = bm.bmHeight;
  }
  g_caret = c;
  return TRUE;
}

extern "C" BOOL DestroyCaret() {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  if (!g_caret.owner) return FALSE;
  Erase();
  KillTimer(g_caret.owner, kBlinkTimer);
  g_caret = Caret{};
  return TRUE;
}

extern "C" BOOL SetCaretPos(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  if (!g_caret.owner) return FALSE;
  if (g_caret.pos.x == x && g_caret.pos.y == y) return TRUE;
  Erase();
  g_caret.pos = POINT{x, y};
  if (g_caret.suspended == 0) DrawAndRestartBlink();
  return TRUE;
}

extern "C" BOOL GetCaretPos(LPPOINT pt) {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  if (!pt || !g_caret.owner) return FALSE;
  *pt = g_caret.pos;
  return TRUE;
}

extern "C" BOOL ShowCaret(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  if (!g_caret.owner || (hwnd && hwnd != g_caret.owner) || g_caret.hideCount == 0) return FALSE;
  if (--g_caret.hideCount == 0 && g_caret.suspended == 0) DrawAndRestartBlink();
  return TRUE;
}

extern "C" BOOL HideCaret(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  if (!g_caret.owner || (hwnd && hwnd != g_caret.owner)) return FALSE;
  ++g_caret.hideCount;
  Erase();
  return TRUE;
}

extern "C" UINT GetCaretBlinkTime() {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  return g_blinkMs;
}

extern "C" BOOL SetCaretBlinkTime(UINT ms) {
  std::lock_guard<std::recursive_mutex> lock(g_caretLock);
  g_blinkMs = ms;
  if (g_caret.owner && g_caret.hideCount == 0) SetTimer(g_caret.owner, kBlinkTimer, g_blinkMs, PlatCaretBlink);
  return TRUE;
}
