// Pixels and times in a track-view variant's time pane (the Groove Editor,
// the chopper, the Track Properties waveform view and the tempo-mapping
// views): the same scale the main view's event area uses.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

struct tKVTRACKVIEW;
struct tKVMEDIASTREAM;

// The time under x: start + (x - pane left) x visible length / pane width, rounded.
LONGLONG VariantView_XToTime(const tKVTRACKVIEW* view, int x);
// The x of a time, held to -16384..16383; -1 when the view shows no length.
int VariantView_TimeToX(const tKVTRACKVIEW* view, LONGLONG time);
// The width in pixels of a span of time.
LONGLONG VariantView_TicksToPixels(const tKVTRACKVIEW* view, LONGLONG span);
// Invalidates, without erasing, the rectangle of one of the view's panes
// (its index); nothing without a window.
void View_InvalidateItemRect(tKVTRACKVIEW* view, int item);
// Scrolls so the selection stands in the middle of the view (the visible
// length kept, never before time 0).
void TrackView_CenterSelection(tKVTRACKVIEW* view);
// Hatches the part of a variant's time pane right of a time (a media's or
// a groove's end): grey hatching on the mean of the face and shadow colours.
void View_HatchPastEnd(tKVTRACKVIEW* view, HDC dc, const RECT* area, LONGLONG end);
// A variant's waveform pane: it takes the rest of the view below the bars.
void VariantView_LayoutRest(tKVTRACKVIEW* view, struct tKVTVPANE* pane, RECT* remaining);
// Draws an audio stream's peaks over the view's time range (media time) in
// the area, one column a pixel; asks for the peaks when the stream has none
// yet (the peak job repaints when done).
void View_PaintStreamPeaks(tKVTRACKVIEW* view, HDC dc, const RECT* area, tKVMEDIASTREAM* stream, COLORREF colour);
// A media waveform pane's body: the stream's peaks (when there is one), the
// time past its end hatched, and the view's selection inverted.
void View_PaintMediaWave(tKVTRACKVIEW* view, HDC dc, const RECT* area, tKVMEDIASTREAM* stream, COLORREF colour);
