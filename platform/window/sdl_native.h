// Native child windows of the SDL2 backend's desktop windows, for code that
// draws into a window of its own (a plug-in's editor). Kept apart from the
// backend because the X11 headers' macros clash with the window layer's names.
// Called on the backend's SDL thread only.
#pragma once

#include <cstdint>

struct SDL_Window;

// An X11 window inside `top` at (x, y) of its pixels, w x h, filled with
// `rgb` (0x00RRGGBB); mapped when `shown`. Known to the display server when
// this returns, so another connection can use it at once. 0 when `top` is
// not an X11 window.
uintptr_t PlatSdlMakeNativeChild(SDL_Window* top, int x, int y, int w, int h, uint32_t rgb, bool shown);
void PlatSdlPlaceNativeChild(SDL_Window* top, uintptr_t id, int x, int y, int w, int h, bool shown);
void PlatSdlDestroyNativeChild(SDL_Window* top, uintptr_t id);

// Keeps the display's protocol errors from ending the process: requests
// naming a window that is already gone are counted and passed over, others
// reported on stderr. Process-wide; called before the display is opened
// (SDL restores the handler it found there when it quits) and again after.
void PlatSdlTolerateVanishedWindows();
int PlatSdlVanishedWindowErrors();
