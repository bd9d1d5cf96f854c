#include "platform/window/sdl_native.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <X11/Xproto.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

std::atomic<int> g_vanishedWindowErrors{0};

// Xlib's own handler ends the process on any protocol error. A window may
// be gone by the time a request naming it arrives (SDL wakes its event wait
// from other threads by sending an event to a window the display thread
// may just have destroyed), so such errors are counted and passed over;
// any other is reported and the program goes on rather than losing the
// musician's work.
int SdlNativeOnXError(Display* display, XErrorEvent* e) {
  if (e->error_code == BadWindow || e->error_code == BadDrawable) {
    g_vanishedWindowErrors.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  char text[160] = {};
  XGetErrorText(display, e->error_code, text, sizeof text - 1);
  std::fprintf(stderr, "tarn: display error %d (%s), request %d.%d\n", e->error_code, text, e->request_code,
               e->minor_code);
  return 0;
}

bool SdlNativeX11(SDL_Window* top, Display** display, Window* window) {
  if (!top) return false;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(top, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  *display = info.info.x11.display;
  *window = info.info.x11.window;
  return *display && *window;
}

}  // namespace

uintptr_t PlatSdlMakeNativeChild(SDL_Window* top, int x, int y, int w, int h, uint32_t rgb, bool shown) {
  Display* display = nullptr;
  Window parent = 0;
  if (!SdlNativeX11(top, &display, &parent)) return 0;
  // An X window has at least one pixel each way.
  const Window child = XCreateSimpleWindow(display, parent, x, y, static_cast<unsigned>(std::max(w, 1)),
                                           static_cast<unsigned>(std::max(h, 1)), 0, 0, rgb);
  if (!child) return 0;
  if (shown) XMapWindow(display, child);
  // The plug-in opens its editor in it through a connection of its own.
  XSync(display, False);
  return static_cast<uintptr_t>(child);
}

void PlatSdlPlaceNativeChild(SDL_Window* top, uintptr_t id, int x, int y, int w, int h, bool shown) {
  Display* display = nullptr;
  Window parent = 0;
  if (!id || !SdlNativeX11(top, &display, &parent)) return;
  const Window child = static_cast<Window>(id);
  XMoveResizeWindow(display, child, x, y, static_cast<unsigned>(std::max(w, 1)), static_cast<unsigned>(std::max(h, 1)));
  if (shown)
    XMapWindow(display, child);
  else
    XUnmapWindow(display, child);
  XFlush(display);
}

void PlatSdlDestroyNativeChild(SDL_Window* top, uintptr_t id) {
  Display* display = nullptr;
  Window parent = 0;
  if (!id || !SdlNativeX11(top, &display, &parent)) return;
  XDestroyWindow(display, static_cast<Window>(id));
  XSync(display, False);
}

void PlatSdlTolerateVanishedWindows() { XSetErrorHandler(SdlNativeOnXError); }

int PlatSdlVanishedWindowErrors() { return g_vanishedWindowErrors.load(std::memory_order_relaxed); }
