// The time bars of the track view: the rulers (beat, time and editor kinds)
// with their step choice and labels, the beat grid behind the events,
// snapping of pointed-at times, and the clicks and selection drags of the
// bars that hand plain clicks on.
//
// Files: ruler_step.cpp (major steps and subdivisions), ruler_label.cpp
// (label texts), ruler_paint.cpp (segments and the three painters),
// ruler_pane.cpp (layout, input, format commands, pane tables),
// beatgrid.cpp (grid lines and the grid intervals snapping reads),
// snap.cpp (candidates and the two searches), snap_variants.cpp (the
// TrackView_Snap* family, measure snapping), timebar_mouse.cpp (clicks,
// double and triple clicks, selection drags).
#pragma once

#include "platform/gdi.h"
#include "platform/types.h"
#include "tarnk/core/text/timetext.h"
#include "res/commandids.h"

struct tKVTRACKVIEW;
struct tKVTVPANE;
struct tKVTVPANEOPS;
struct tKVEVENT;
struct tKVTRACK;

// Pane flags of the rulers.
#define KVRULER_SELECTION 0x1u
#define KVRULER_BOTTOM 0x2u
#define KVRULER_SAMPLES 0x4u
#define KVRULER_MUSICAL 0x8u

// Ruler commands.

// --- Step choice (ruler_step.cpp). Each returns the major step and its
// subdivisions; the short flag asks for short labels. ---
double Ruler_DecimalStep(double x, int* subdivisions);
// A split of hours, minutes, seconds and frames at `rate` frames a second.
double Ruler_ClockStep(double rate, _smpteval* split, int* subdivisions);
// Major step in 100-ns units for the format's index and a minimum step m (100 ns).
double Ruler_TimeStep(const _kvposfmt* format, double minimum, BOOL* shortLabels, int* subdivisions);
LONGLONG Ruler_DoubledPowerOfTwo(LONGLONG n, int* subdivisions);
LONGLONG Ruler_TripleStep(int* subdivisions, LONGLONG minimum, BOOL* shortLabels);
LONGLONG Ruler_MeasureStep(const _kvposfmt* format, LONGLONG minimum, BOOL* shortLabels, int* subdivisions);
// Minor divisions of a major step `majorPixels` wide: doubled while wider
// than 60 pixels (at most 16), halved while under 9 and even.
int Ruler_FitSubdivisions(double majorPixels, int subdivisions);

// --- Labels (ruler_label.cpp): the text length. ---
typedef int (*tKVRULERLABEL)(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel);
int RulerLabel_Time(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel);
int RulerLabel_SampleTime(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel);
int RulerLabel_Beats(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel);
int RulerLabel_SampleBeats(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel);
int RulerLabel_TimeBeats(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel);
// The width a label of `position` may take: every character a "2", in parentheses.
int Ruler_LabelWidth(tKVTRACKVIEW* view, HDC dc, tKVRULERLABEL label, double position);

// --- Painting (ruler_paint.cpp) ---
struct tKVRULERSEGMENT {
  RECT rect;          // the segment's pixels
  LONGLONG start;     // view units
  LONGLONG length;
  LONGLONG rangeEnd;  // the painted range's end (labels are measured on it)
  LONGLONG origin;    // the musical origin (time-signature change)
  _kvposfmt format;   // tempo and signature in force
  BOOL last;
};
struct tKVRULERPAINT {
  DWORD paneFlags;
  HDC dc;
  RECT clip;
  RECT pane;
  tKVRULERLABEL label;
  BOOL tickView;
  BOOL labelDrawn;
  int lastLabelRight;
  int labelWidth;  // measured on the range end once per paint (0 until then)
};
void Ruler_PaintSegment(tKVTRACKVIEW* view, const tKVRULERSEGMENT* segment, tKVRULERPAINT* paint);
void Ruler_PaintBeats(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
void TimeRuler_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
void EditorRuler_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);

// --- Panes and commands (ruler_pane.cpp) ---
void Ruler_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* area);
void TimeRuler_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* area);
LRESULT Ruler_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);
LRESULT TimeRuler_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);
void Ruler_Help(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
int Ruler_SetTimeFormat(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command);
int TimeRuler_OnCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command);
void TimeRuler_SetTimeAtCursor(tKVTRACKVIEW* view, tKVTVPANE* pane);
void TrackView_ScrollByPixels(tKVTRACKVIEW* view, int dx, int dy);
LONGLONG Ruler_SnapDownToGrid(LONGLONG position, const tKVTRACKVIEW* view);
extern const tKVTVPANEOPS g_kvBeatRulerPane;
extern const tKVTVPANEOPS g_kvTimeRulerPane;
extern const tKVTVPANEOPS g_kvEditorRulerPane;
// What the rulers ask of the program: whether the time ruler shows, the
// mixer's sample rate, a frame command, where a changed format goes (the
// program's default format and the project; an editor keeps the default's
// display offset), the time-format menu (the command chosen, 0 none) and an
// in-place edit (1 when accepted), and the grid spacing setting (positive
// ticks, 0 the ruler's marks, negative a note value). Null entries: shown,
// 44,100, nothing, grid 0.
struct tKVRULERSERVICES {
  BOOL (*timeRulerShown)();
  DWORD (*mixerSampleRate)();
  void (*frameCommand)(UINT id);
  void (*formatChanged)(tKVTRACKVIEW* view, const _kvposfmt* format, BOOL keepOffset);
  UINT (*popupMenu)(tKVTRACKVIEW* view, UINT checkedCommand, BOOL withTimeAtCursor, POINT screen);
  int (*inPlaceEdit)(tKVTRACKVIEW* view, const RECT* rect, int fontId, LPWSTR text, int capacity);
  LONGLONG (*snapGrid)();
  // A popup of the program's menus (the caller owns it), and showing one
  // with the bound keys' names (destroys it; the command chosen, 0 none).
  HMENU (*loadPopupAt)(UINT menuId, int position);
  UINT (*showPopup)(tKVTRACKVIEW* view, HMENU popup, POINT screen);
  // A one-line edit over a rectangle of any window; nonzero when accepted.
  int (*inPlaceEditIn)(HWND window, const RECT* rect, int fontId, LPWSTR text, int capacity);
  // The docked Time window and its cursor field below the label line; null
  // when the window is not shown.
  HWND (*timeWindowField)(RECT* field);
};
const tKVRULERSERVICES& Ruler_Services();
void Ruler_SetServices(const tKVRULERSERVICES* services);

// --- Beat grid (beatgrid.cpp) ---
void TimeRuler_DrawBeatGrid(tKVTRACKVIEW* view, HDC dc, const RECT* area, int stripHeight);
// The grid's pens: 60 % of the button shadow over the face (strong), 20 %.
COLORREF BeatGrid_Colour(BOOL strong);
// The interval the beat grid draws over a view reaching `rangeEnd`: with a
// snap-grid setting its interval (given in *snapInterval, else 0 there)
// doubled until its lines stand apart; otherwise the rulers' own step for
// 1.6 label widths.
double BeatGrid_Interval(tKVTRACKVIEW* view, HDC dc, LONGLONG rangeEnd, const _kvposfmt* format, double scale,
                         double* snapInterval);
double BeatGrid_DrawSegment(tKVTRACKVIEW* view, const RECT* segment, LONGLONG start, LONGLONG length,
                            LONGLONG rangeEnd, LONGLONG origin, HDC dc, const RECT* fullHeight,
                            const _kvposfmt* format, double scale, int stripHeight);

// --- Snapping (snap.cpp, snap_variants.cpp). Kinds: ---
#define KVSNAP_GRID 0x1u
#define KVSNAP_CURSOR 0x4u
#define KVSNAP_MARKERS 0x8u
#define KVSNAP_PIECES 0x10u
#define KVSNAP_SELECTIONEND 0x20u
#define KVSNAP_LOOP 0x40u
#define KVSNAP_EVENTS 0x80u
#define KVSNAP_RULER 0x10000u
#define KVSNAP_BACKWARD 0x10000000u
#define KVSNAP_RELATIVE 0x20000000u
// A directional search that finds nothing answers these.
#define KVSNAP_NONE_AFTER (1LL << 61)
#define KVSNAP_NONE_BEFORE (-(1LL << 62))
// Whether snapping is on and its mode bits.
BOOL Snap_IsOn(DWORD* mode);
LONGLONG Snap_Nearest(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time, DWORD kinds);
// The same with the result's distance (2^61 when nothing was found), for
// callers that weigh candidates of their own against it.
LONGLONG Snap_NearestWithDistance(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time, DWORD kinds, LONGLONG* distance);
LONGLONG Snap_NextOrPrevious(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time, DWORD kinds);
void Snap_KeepNearer(LONGLONG* current, LONGLONG time, LONGLONG candidate);
LONGLONG Snap_ToRulerMarks(tKVTRACKVIEW* view, LONGLONG time);
// The grid interval and origin in force at a time: the main view's from the
// project's tempo map, any other view's its own.
double TrackView_GetGridAt(const tKVTRACKVIEW* view, LONGLONG time, LONGLONG* origin);
// Rounding: 0 nearest, 1 up, 2 down.
LONGLONG Snap_ToGrid(tKVTRACKVIEW* view, LONGLONG time, int rounding);
LONGLONG Snap_ToMeasure(tKVTRACKVIEW* view, LONG index, LONGLONG time, int rounding);
LONGLONG Snap_UpToMeasure(tKVTRACKVIEW* view, LONG index, LONGLONG time);
LONGLONG Snap_ToNearestMeasure(tKVTRACKVIEW* view, LONG index, LONGLONG time);
LONGLONG TrackView_SnapTimeBasic(tKVTRACKVIEW* view, LONGLONG time);
LONGLONG TrackView_SnapTime(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time);
LONGLONG TrackView_SnapEventTime(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time);
LONGLONG TrackView_SnapTimeRuler(tKVTRACKVIEW* view, LONGLONG time, BOOL rulerMarks);
LONGLONG TrackView_SnapSelectionEdge(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time);
LONGLONG TrackView_SnapTimeEx(tKVTRACKVIEW* view, LONGLONG time, BOOL beforeLoop);
LONGLONG TrackView_SnapEventRelative(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time);
LONGLONG TrackView_SnapBeforeEventEnd(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time);
LONGLONG TrackView_SnapAfterEventStart(tKVTRACKVIEW* view, tKVEVENT* event, LONGLONG time, LONGLONG alternative);
LONGLONG TrackView_SnapEventBlock(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG time, LONGLONG length);
LONGLONG TrackView_SnapTimeNoCursor(tKVTRACKVIEW* view, LONGLONG time);
// The edges of an owner's pieces (sorted by position, each with its event
// or none) beside the snapping mode's kinds; with fewer than two pieces, or
// without the pieces kind in the mode, the mode's kinds alone.
struct tKVSNAPPIECE {
  LONGLONG position;
  const tKVEVENT* event;
};
LONGLONG TrackView_SnapEnvelopeTime(tKVTRACKVIEW* view, LONGLONG time, const tKVSNAPPIECE* pieces, LONG count);
LONGLONG TrackView_FindSnapMarker(tKVTRACKVIEW* view, LONGLONG time, int steps, BOOL* found);

// --- Time-bar clicks and selection drags (timebar_mouse.cpp) ---
#define KVTV_DRAG_PRESSED 16
#define KVTV_DRAG_SELECTING 17
LRESULT TimeBar_OnMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy);
// Notes a press of the left button: a double-click is remembered, and a
// press soon after it and near it sets the triple-click state.
void TrackView_NoteBarPress(tKVTRACKVIEW* view, UINT code, int x, int y);
void TrackView_BeginRulerDrag(tKVTRACKVIEW* view, WPARAM keys, int x, int y, DWORD hitCode);
void TrackView_BeginLoopDrag(tKVTRACKVIEW* view, tKVTVPANE* pane, WPARAM keys, int x, int y);
void TrackView_EndLoopDrag(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y, BOOL cancel);
