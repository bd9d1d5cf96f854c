// Backends show the window layer's top-level windows somewhere: on the
// virtual screen of the headless backend (the default, for tests and runs
// without windows) or as desktop windows (the SDL2 backend). The setting
// TARN_WINDOW_BACKEND ("headless" or "sdl") chooses; nothing above the layer
// knows which one runs.
#pragma once

#include <string>

#include "platform/types.h"

class PlatWindowBackend {
 public:
  virtual ~PlatWindowBackend() = default;
  virtual const char* Name() const = 0;
  virtual SIZE ScreenSize() = 0;
  // A top-level window was shown, hidden, moved, resized or repainted.
  virtual void WindowChanged(HWND top) = 0;
  // A top-level window went away.
  virtual void WindowDestroyed(HWND top) = 0;
  // Lets the backend turn its own events into input (called from waits).
  virtual void Pump() {}
  // The desktop's clipboard, for backends that have one (text only, UTF-8).
  virtual bool HasDesktopClipboard() { return false; }
  virtual void SetDesktopClipboardText(const std::string&) {}
  // False when the desktop clipboard holds no text.
  virtual bool GetDesktopClipboardText(std::string*) { return false; }
  // Puts a desktop file drop (a Linux path) on top-level window `top` into
  // the backend's own event queue, as the desktop would; false when the
  // backend has no desktop or does not show the window yet.
  virtual bool InjectDesktopDropForTests(HWND, const std::string&) { return false; }
  // See Plat_GetNativeWindow; 0 for backends without desktop windows.
  virtual uintptr_t NativeChildWindow(HWND) { return 0; }
};

// The backend in force (made on first use from the setting).
PLATAPI PlatWindowBackend* Plat_WindowBackend();
// Sets the backend by name before any window exists; false when unknown or
// not available.
PLATAPI bool Plat_SelectWindowBackend(const char* name);
// Ends the backend once every window of the program is gone: a desktop
// backend stops its thread, closes its windows and leaves the display, all
// before the process's exit handlers run. Later calls find the headless
// backend.
PLATAPI void Plat_ShutdownWindowBackend();
// A native desktop window (an X11 window id) for code that draws into a
// window of its own, such as a plug-in's editor: it lies inside the desktop
// window of `hwnd`'s top-level window over `hwnd`'s client area, and follows
// `hwnd` as it moves, resizes, shows and hides; it goes when `hwnd` goes. The
// same window for the same `hwnd`. 0 when the backend has no desktop windows
// (the headless one) or `hwnd` is no window.
PLATAPI uintptr_t Plat_GetNativeWindow(HWND hwnd);
// Size of the virtual screen of the headless backend (default 1280 x 1024);
// set before windows are made.
PLATAPI void Plat_SetVirtualScreenSize(int width, int height);
PLATAPI SIZE Plat_ScreenSize();

// The screen as the top-level windows are stacked on it (bottom up), as
// 0x00RRGGBB pixels, row by row.
PLATAPI void Plat_ComposeScreen(uint32_t* pixels, int width, int height);
// Saves the whole screen (NULL window) or one top-level window's pixels as a
// PNG file (Windows-form path). FALSE on failure.
extern "C" PLATAPI BOOL Plat_SaveWindowPng(HWND hwnd, LPCWSTR path);
