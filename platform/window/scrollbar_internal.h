// Scroll bar internals shared by the bar files and the default window
// procedure: geometry, drawing and the mouse loop.
#pragma once

#include "platform/window/scrollbar.h"
#include "platform/window/wnd_internal.h"

// The parts of a bar, in the order they lie along it.
enum class PlatScrollPart { None, ArrowUp, PageUp, Thumb, PageDown, ArrowDown };

// Where the parts of a bar of `length` pixels along and `thickness` across
// lie (offsets along the bar). No thumb when thumbLen is 0.
struct PlatScrollGeom {
  int length = 0;
  int arrow = 0;  // length of each arrow button
  int trackStart = 0, trackEnd = 0;
  int thumbStart = 0, thumbLen = 0;
};

// The values of one bar, copied out of its window.
struct PlatScrollValues {
  int min = 0, max = 100, page = 0, pos = 0;
  UINT arrows = 0;
  bool disabled = false;  // the whole bar (disabled window)
};

// The highest position the bar can take: max - (page - 1).
int PlatScrollMaxPos(int min, int max, int page);
PlatScrollGeom PlatScrollLayout(int length, int thickness, const PlatScrollValues& v);
PlatScrollPart PlatScrollPartAt(const PlatScrollGeom& g, int offset);
// The position a thumb starting at `thumbStart` stands for.
int PlatScrollPosForThumb(const PlatScrollGeom& g, const PlatScrollValues& v, int thumbStart);

// With the window lock: the record of a bar (SB_CTL: the control's own).
PlatWnd::Scroll& PlatScrollSlot(PlatWnd& w, int bar);
// The bar's rectangle in its window's coordinates (empty when not shown).
RECT PlatScrollBarRect(const PlatWnd& w, int bar);
// The bar as it is (position shown at `track` while the thumb is dragged).
bool PlatScrollRead(HWND hwnd, int bar, PlatScrollValues* v, RECT* screen);

// Draws a bar into `r` of a DC; `pressed` is the part held down.
void PlatScrollDraw(HDC dc, const RECT& r, bool vertical, const PlatScrollValues& v, PlatScrollPart pressed);
// Draws one bar of a window (SB_HORZ, SB_VERT) or a control (SB_CTL) now.
void PlatScrollRedraw(HWND hwnd, int bar);
// Both bars of a window into its window DC (`client`: the client rectangle
// in window coordinates).
void PlatScrollDrawWindowBars(HWND hwnd, HDC windowDc);
// The part of a bar a press is on while the bar tracks it (drawn pushed).
PlatScrollPart PlatScrollPressedPart(HWND hwnd, int bar);

// The mouse loop of a press on a bar at a screen point: WM_HSCROLL /
// WM_VSCROLL to `notify` until the button goes up.
void PlatScrollTrack(HWND hwnd, int bar, POINT screen);

// SetScrollInfo / GetScrollInfo on the record itself (no SBM_ routing).
int PlatScrollSetInfo(HWND hwnd, int bar, const SCROLLINFO& si, bool redraw);
bool PlatScrollGetInfo(HWND hwnd, int bar, SCROLLINFO* si);
bool PlatScrollEnableArrows(HWND hwnd, int bar, UINT arrows);

// Registers the SCROLLBAR class (once).
void PlatRegisterScrollBarClass();
