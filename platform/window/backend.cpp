// Choosing the backend, the headless backend, and the screen as pixels.
#include "platform/window/backend.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/files/pathmap.h"
#include "platform/gdi/syscolor.h"
#include "platform/lasterror.h"
#include "platform/window/png.h"
#include "platform/window/wnd.h"
#include "platform/window/wnd_internal.h"

namespace {

// Holds the single window backend and renders the desktop into memory. The backend is made on
// first use from an environment variable, or chosen by name, and the virtual screen stands in when
// the wanted one cannot start. Screen size, change notices and native window lookups go through
// it. Composing the screen instead reads the windows' own pixel buffers under the window lock, and
// saving a PNG builds on that or on one window's buffer.
SIZE g_virtualScreen{1280, 1024};

// The virtual screen: windows exist only as pixels in memory.
class HeadlessBackend : public PlatWindowBackend {
 public:
  const char* Name() const override { return "headless"; }
  SIZE ScreenSize() override { return g_virtualScreen; }
  void WindowChanged(HWND) override {}
  void WindowDestroyed(HWND) override {}
};

// Guards g_backend and g_backendShutDown.
std::mutex g_backendLock;
std::unique_ptr<PlatWindowBackend> g_backend;
// Set at exit: no desktop backend starts again.
bool g_backendShutDown;

}  // namespace

// Made by the SDL2 backend's file; null when no display can be opened.
std::unique_ptr<PlatWindowBackend> PlatMakeSdlBackend();

// Returns null for an unknown name, and passes on the null of an SDL backend that cannot start;
// callers must handle both.
static std::unique_ptr<PlatWindowBackend> Make(const char* name) {
  if (!name || !*name || std::strcmp(name, "headless") == 0) return std::make_unique<HeadlessBackend>();
  if (std::strcmp(name, "sdl") == 0) return PlatMakeSdlBackend();
  return nullptr;
}

// The pointer stays owned by g_backend, so it is good only until the backend is replaced or shut
// down.
PlatWindowBackend* Plat_WindowBackend() {
  std::lock_guard<std::mutex> lock(g_backendLock);
  if (!g_backend) {
    // After shutdown the null name selects the headless backend, so late callers still get a
    // working object.
    g_backend = Make(g_backendShutDown ? nullptr : std::getenv("TARN_WINDOW_BACKEND"));
    // A backend that cannot start leaves the program on the virtual screen.
    if (!g_backend) g_backend = std::make_unique<HeadlessBackend>();
  }
  return g_backend.get();
}

void Plat_ShutdownWindowBackend() {
  std::unique_ptr<PlatWindowBackend> ending;
  {
    std::lock_guard<std::mutex> lock(g_backendLock);
    g_backendShutDown = true;
    ending = std::move(g_backend);
  }
  // Outside the lock: the backend's thread may still ask for the screen.
  ending.reset();
}

bool Plat_SelectWindowBackend(const char* name) {
  // Made before the current backend is touched, so a failure leaves that one in place.
  auto b = Make(name);
  if (!b) return false;
  std::lock_guard<std::mutex> lock(g_backendLock);
  g_backend = std::move(b);
  return true;
}

void Plat_SetVirtualScreenSize(int width, int height) {
  if (width > 0 && height > 0) g_virtualScreen = SIZE{width, height};
}

uintptr_t Plat_GetNativeWindow(HWND hwnd) {
  return hwnd && IsWindow(hwnd) ? Plat_WindowBackend()->NativeChildWindow(hwnd) : 0;
}

SIZE Plat_ScreenSize() { return Plat_WindowBackend()->ScreenSize(); }

void PlatBackendWindowChanged(HWND top) {
  if (top) Plat_WindowBackend()->WindowChanged(top);
}

void Plat_ComposeScreen(uint32_t* pixels, int width, int height) {
  const uint32_t bg = GetSysColor(COLOR_BACKGROUND);
  // Swaps red and blue, as COLORREF has red in the low byte and the pixels have blue there:
  // 0x00A56E3A becomes 0x003A6EA5.
  const uint32_t desk = ((bg & 0xFF) << 16) | (bg & 0xFF00) | ((bg >> 16) & 0xFF);
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) pixels[i] = desk;
  std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
  PlatWndRef d = PlatWndGet(PlatDesktop());
  // Children are drawn from last to first, so the first child is painted last and ends up on top.
  for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) {
    PlatWndRef w = PlatWndGet(*it);
    if (!w || !(w->style & WS_VISIBLE) || w->minimized || w->pixels.empty() || !w->drawn) continue;
    for (int y = 0; y < w->pixelH; ++y) {
      int sy = w->rect.top + y;
      if (sy < 0 || sy >= height) continue;
      for (int x = 0; x < w->pixelW; ++x) {
        int sx = w->rect.left + x;
        // Pixels off the screen or outside the window's shape are skipped, leaving what was drawn
        // beneath them.
        if (sx < 0 || sx >= width || !PlatInShape(*w, x, y)) continue;
        pixels[static_cast<size_t>(sy) * width + sx] = w->pixels[static_cast<size_t>(y) * w->pixelW + x];
      }
    }
  }
}

extern "C" BOOL Plat_SaveWindowPng(HWND hwnd, LPCWSTR path) {
  std::vector<uint32_t> pixels;
  int w = 0, h = 0;
  if (!hwnd) {
    SIZE s = Plat_ScreenSize();
    w = s.cx;
    h = s.cy;
    pixels.resize(static_cast<size_t>(w) * h);
    Plat_ComposeScreen(pixels.data(), w, h);
  } else {
    // The pixels are copied under the lock, so encoding and writing the file do not hold up the
    // window system. A child window yields its whole top-level window.
    std::lock_guard<std::recursive_mutex> lock(PlatWndLock());
    PlatWndRef wnd = PlatWndCheck(PlatTopLevelOf(hwnd));
    if (!wnd) return FALSE;
    w = wnd->pixelW;
    h = wnd->pixelH;
    pixels = wnd->pixels;
  }
  if (w <= 0 || h <= 0 || !path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<uint8_t> png = PlatEncodePng(pixels.data(), w, h);
  std::string file = Plat_LinuxPathOf(path);
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose is called first so that the file is closed even after a short write; its result counts
  // because buffered data may fail to reach the disk only then.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) SetLastError(ERROR_WRITE_FAULT);
  return ok ? TRUE : FALSE;
}
