// The track view's own scroll bars: the time bar along the bottom (pane 2),
// the track rows' bar (pane 3) and the bus area's bar below it (pane 14).
// Each carries arrows, page areas, a thumb, zoom buttons with a drag handle
// between them and, on the horizontal bar, a corner button (the Zoom Tool).
// Arrows, page areas and zoom buttons repeat while held.
//
// Files: scrollbar_layout.cpp (element boundaries, thumb, hit test, cursor,
// help), scrollbar_paint.cpp (classic drawing, the glyph strips),
// scrollbar_input.cpp (presses, repeats, drags, release, double clicks),
// trackview_repeat.cpp (the view's repeat timer).
#pragma once

#include "platform/types.h"
#include "trackview/trackview.h"

// Code bases of the three bars' hit codes.
#define KVSB_BASE_TIME 0x20000u
#define KVSB_BASE_ROWS 0x30000u
#define KVSB_BASE_BUSES 0xE0000u
// Local hit codes.
enum : DWORD {
  KVSB_NONE = 0,
  KVSB_ARROW_BACK = 1,
  KVSB_PAGE_BACK = 2,
  KVSB_PAGE_ON = 3,
  KVSB_ARROW_ON = 4,
  KVSB_ZOOM_IN = 5,
  KVSB_HANDLE = 6,
  KVSB_ZOOM_OUT = 7,
  KVSB_CORNER = 8,
  KVSB_THUMB_START = 9,
  KVSB_THUMB = 10,
  KVSB_THUMB_END = 11,
  KVSB_EXTRA1 = 12,
  KVSB_EXTRA2 = 13,
};
// The bar's flag word.
#define KVSB_CORNER_MASK 0x7u
#define KVSB_CORNER_ZOOMTOOL 3u
#define KVSB_NOZOOM 0x20u
#define KVSB_LEVELONLY 0x40u
#define KVSB_PLAINTHUMB 0x80u
#define KVSB_EXTRA1FLAG 0x1000u
#define KVSB_EXTRA2FLAG 0x2000u
// The edit tool the Zoom Tool button selects.
#define KVSB_ZOOM_TOOL 6
// The repeat timer's period, and the thumb's fixed extra length in pixels.
#define KVSB_REPEAT_MS 75u
#define KVSB_THUMB_EXTRA 12
// The divider strip above the bus area's bar.
#define KVSB_BUS_DIVIDER 6

// Sizes the layout works from: the bar's thickness, arrow and zoom button
// lengths, the smallest thumb and the corner's length.
struct tKVSBMETRICS {
  int thickness, arrow, zoom, minThumb, corner;
};
// The system's sizes for a horizontal or a vertical bar.
tKVSBMETRICS ScrollBar_Metrics(BOOL horizontal);

// Lays the elements out along [start, end) of the bar's axis (a horizontal
// bar's x, a vertical bar's y) for the flag word; a vertical bar of the bus
// area has already given its divider strip.
void ScrollBar_LayoutAlong(tKVTVSCROLLBAR* bar, DWORD flags, int start, int end, BOOL horizontal,
                           const tKVSBMETRICS& metrics);
// Places the thumb for range R, start s and visible amount v (clamped to
// 0..R) along the axis; the cross extent is the caller's.
void ScrollBar_PlaceThumb(tKVTVSCROLLBAR* bar, BOOL horizontal, LONGLONG range, LONGLONG start, LONGLONG visible);
// The local code at a position along the axis.
DWORD ScrollBar_HitAlong(const tKVTVSCROLLBAR* bar, int position, BOOL horizontal, BOOL plainThumb);

// Which bar a pane is (0 time, 1 track rows, 2 bus area), and its record.
int ScrollBar_Index(const tKVTVPANE* pane);
tKVTVSCROLLBAR* ScrollBar_Of(tKVTRACKVIEW* view, const tKVTVPANE* pane);
BOOL ScrollBar_IsHorizontal(const tKVTVPANE* pane);
DWORD ScrollBar_CodeBase(const tKVTVPANE* pane);
// The bar's range, start and visible amount as the view holds them now.
void ScrollBar_Values(tKVTRACKVIEW* view, const tKVTVPANE* pane, LONGLONG* range, LONGLONG* start, LONGLONG* visible);
// Recomputes the thumb from the view's values.
void ScrollBar_UpdateThumb(tKVTRACKVIEW* view, tKVTVPANE* pane);

// The glyph strips (64 x 10, monochrome): plus at 0, minus at 16, outward
// arrows at 32 and a window at 48 in the first, a magnifier at 0 in the
// second. Counted: the first call builds them, the last free lets them go.
void ScrollBar_CreateGlyphs();
void ScrollBar_FreeGlyphs();
// Draws a glyph of a strip (0 or 1) at x in it, `width` wide, centred on
// the rectangle in the colour given, transparently.
void ScrollBar_DrawGlyph(HDC dc, int strip, int glyphX, int width, const RECT& within, COLORREF colour);

// Pane slots shared by the bars.
DWORD ScrollBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD ScrollBar_Cursor(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hitCode);
void ScrollBar_Help(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
void ScrollBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
LRESULT ScrollBar_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);
// The help id and tooltip string id of a code (0 none).
UINT ScrollBar_HelpId(const tKVTVPANE* pane, DWORD local);
UINT ScrollBar_TipId(const tKVTVPANE* pane, DWORD local);

extern const tKVTVPANEOPS g_kvTvTimeScrollPane;
extern const tKVTVPANEOPS g_kvTvRowScrollPane;
extern const tKVTVPANEOPS g_kvTvBusScrollPane;

// The view's repeat timer (timer id 2): starts unless one runs (period 0:
// 75 ms; with a first delay the first tick comes after it and the rest at
// the period); the tick is called on every firing. The whole view is
// repainted when it starts.
void TrackView_StartRepeatTimer(tKVTRACKVIEW* view, void (*tick)(tKVTRACKVIEW* view), UINT period, UINT firstDelay);
// Kills the timer and forgets its period and tick; the KillTimer answer (0
// when none ran).
BOOL TrackView_StopRepeatTimer(tKVTRACKVIEW* view);
// The view's timer 2 fired: the tick when one is stored; TRUE when it was.
BOOL TrackView_RepeatTimerFired(tKVTRACKVIEW* view);
