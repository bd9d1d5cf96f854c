// The marker bars of a loop's stretch markers and of a groove's markers.
//
// A loop's markers (the Track Properties view's Stretch tab): beat markers
// tie a time in the media to a beat, stretch markers only mark a time.
// Pane 4 shows beat markers at their time with a line up to their beat,
// pane 11 every marker at its time, pane 5 beat markers as icons at their
// beat. The view's units are 100-ns times; the track's own tempo is the
// view's format tempo.
//
// A groove's markers (the groove editor, units ticks): each moves a source
// beat by an offset. The Pre-Groove bar (pane 5) shows them at their source
// beat, the Post-Groove bar (pane 4) at the moved position.
//
// Files: beatmarker.cpp (conversions, changing one side of a marker,
// insertion, the two item sources), beatbar_input.cpp (hit tests, input,
// drags, the loop bars' commands), beatbar_paint.cpp (painting, layout,
// pane tables, installing the bars), groovebar.cpp (groove insertion,
// resets, commands, tips).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "tarnk/loops/loop.h"
#include "res/commandids.h"

struct tKVTRACKVIEW;
struct tKVTVPANE;
struct tKVTVPANEOPS;
struct tKVTRACK;
struct tKVGROOVEREC;
struct tKVLISTADAPTER;
struct tKVLISTADAPTEROPS;

// Marker kinds and the state flag of one being dragged.
#define KVBEATMARKER_STRETCH 0
#define KVBEATMARKER_BEAT 1
#define KVBEATMARKER_DRAGGED 0x2u

// The bars' commands (menus 5302 and 135).
#define KVBEATBAR_MENU 5302u
#define KVGROOVEBAR_MENU 135u

// Undo types of the bars.
#define KVBEATBAR_UNDO_INSERT 36u
#define KVBEATBAR_UNDO_MOVE 37u
#define KVBEATBAR_UNDO_DELETE 39u
#define KVBEATBAR_UNDO_RESET 41u
#define KVBEATBAR_UNDO_KIND 42u

// The hit code of a marker.
#define KVBEATBAR_HIT_MARKER 252u
// Neighbouring markers stay this far apart in time views (4.5 ms).
#define KVBEATBAR_GAP 45000

// What the view holding the bars knows beside the track view record: the
// kind of bars, the media's sample rate and length in samples, the view's
// length in its units, and the drag in progress.
struct tKVBEATBARS {
  BOOL groove;     // groove markers (units ticks), else a loop's markers
  BOOL tickUnits;  // the view's units are ticks
  DWORD sampleRate;
  LONGLONG mediaSamples;
  LONGLONG viewLength;
  // Rebuilds what the loop's markers drive after a change (reset: from the
  // loop's analysis, the Reset All command); null: the track is only
  // marked changed, and Reset All does nothing.
  HRESULT (*rebuild)(tKVTRACKVIEW* view, tKVTRACK* track, BOOL reset);
  // The drag: mode (0 none, 1 pressed, 4 dragging, 19 a press off a
  // marker), the pane, the marker's index, the press position, the bounds
  // as offsets from it, the grab offset and the last mouse point.
  int dragMode;
  int dragPane;
  LONG dragIndex;
  LONGLONG press, lower, upper, grab, offset;
  POINT last;
  BOOL pending;  // the drag's undo step is open
  tKVSTRETCHMARKER saved;  // the marker at the press (put back when the drag is undone)
  LONG hitIndex;  // the marker under the mouse at the last hit test (-1 none)
};

// --- Item sources (beatmarker.cpp). A loop's source over the track's
// stretch markers (target: the track); a groove's over its points (target:
// the groove record). Before-change records the list for undo, after-change
// rebuilds what it drives. ---
extern const tKVLISTADAPTEROPS g_kvStretchMarkerAdapterOps;
extern const tKVLISTADAPTEROPS g_kvGrooveMarkerAdapterOps;

// --- Markers (beatmarker.cpp) ---
tKVSTRETCHMARKER* BeatMarker_At(tKVTRACKVIEW* view, int pane, LONG index);
LONG BeatMarker_Count(tKVTRACKVIEW* view, int pane);
// Conversions at the track's own tempo and the media's rate.
LONGLONG BeatBars_TicksOfTime(const tKVTRACKVIEW* view, LONGLONG time);
LONGLONG BeatBars_TimeOfTicks(const tKVTRACKVIEW* view, LONGLONG ticks);
LONGLONG BeatBars_SamplesOfTime(const tKVTRACKVIEW* view, LONGLONG time);
LONGLONG BeatBars_TimeOfSamples(const tKVTRACKVIEW* view, LONGLONG samples);
// The marker's beat as a position (beat flag) or its time.
LONGLONG BeatMarker_Position(const tKVTRACKVIEW* view, BOOL beat, const tKVSTRETCHMARKER* marker);
// One side changed, the offsets recomputed; 1 when anything changed. The
// locked forms hold the project's write lock and mark the open step changed.
int BeatMarker_SetTime(const tKVTRACKVIEW* view, tKVSTRETCHMARKER* marker, LONGLONG time);
int BeatMarker_SetBeat(const tKVTRACKVIEW* view, tKVSTRETCHMARKER* marker, LONGLONG ticks);
int BeatMarker_SetTimeLocked(tKVTRACKVIEW* view, tKVSTRETCHMARKER* marker, LONGLONG time);
int BeatMarker_SetBeatLocked(tKVTRACKVIEW* view, tKVSTRETCHMARKER* marker, LONGLONG ticks);
void StretchMarker_Init(tKVSTRETCHMARKER* marker, LONGLONG samples, LONGLONG sampleOffset, LONGLONG beat,
                        LONGLONG tickOffset, int kind);
// A new marker sorted into the pane's list inside an undo step (type 36).
HRESULT MarkerList_InsertSorted(tKVTRACKVIEW* view, tKVLISTADAPTER* source, LONGLONG samples, LONGLONG sampleOffset,
                                LONGLONG beat, LONGLONG tickOffset, int kind);
// A beat marker (beat flag) or a stretch marker at a time of the loop bars.
HRESULT BeatBar_InsertMarker(tKVTRACKVIEW* view, tKVTVPANE* pane, LONGLONG time, BOOL beat);
// Runs the source's before-change, the change under the write lock, after-change, in one step.
void BeatBars_Rebuild(tKVTRACKVIEW* view);

// --- Loop bars (beatbar_input.cpp) ---
DWORD BeatBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD BeatIconBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD BeatBar_Cursor(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hitCode);
LRESULT BeatBar_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy);
int BeatBar_OnCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT* point, LONG markerIndex);
void BeatBar_BeginDrag(tKVTRACKVIEW* view, tKVTVPANE* pane, LONG index, int x, int y);
void BeatBar_DragStep(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y, WPARAM keys);
void BeatBar_DragTo(tKVTRACKVIEW* view, tKVTVPANE* pane, WPARAM keys);
void BeatBar_EndDrag(tKVTRACKVIEW* view, tKVTVPANE* pane, BOOL cancel);
// The flag width of the bars (pane flag 0x400 doubles it).
int BeatBar_FlagWidth(const tKVTVPANE* pane);
// The icon size of the icon bars.
int BeatBar_IconSize();

// --- Painting, layout, tables (beatbar_paint.cpp) ---
void BeatBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
void BeatIconBar_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
void BeatIconBar_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining);
void GrooveBar_PaintPost(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
void GrooveBar_PaintPre(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
extern const tKVTVPANEOPS g_kvBeatBarPane;
extern const tKVTVPANEOPS g_kvAllMarkersBarPane;
extern const tKVTVPANEOPS g_kvBeatIconBarPane;
extern const tKVTVPANEOPS g_kvPostGrooveBarPane;
extern const tKVTVPANEOPS g_kvPreGrooveBarPane;
// Installs the loop's three bars (panes 4, 5, 11) over the track's markers,
// or the groove's two (panes 4, 5) over its points. The sources and the
// record belong to the caller and outlive the view's use of them.
void BeatBars_Install(tKVTRACKVIEW* view, tKVBEATBARS* bars, tKVLISTADAPTER* source);
void GrooveBars_Install(tKVTRACKVIEW* view, tKVBEATBARS* bars, tKVLISTADAPTER* source);

// --- Groove bars (groovebar.cpp) ---
DWORD GrooveBar_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD GrooveBar_HitTestPre(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
LRESULT GrooveBar_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy);
int GrooveBar_OnCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, const POINT* point, LONG markerIndex);
HRESULT GrooveBar_InsertMarker(tKVTRACKVIEW* view, tKVTVPANE* pane, LONGLONG position, BOOL pre);
// 1 when the marker went back on its source beat; 0 refused.
int GrooveMarker_Reset(tKVTRACKVIEW* view, tKVLISTADAPTER* source, LONG index);
void GrooveMarker_ResetAll(tKVTRACKVIEW* view, tKVLISTADAPTER* source);
// A position through the groove: piecewise linear between the markers'
// source and moved positions, clamped to 0..length.
LONGLONG Groove_MapPosition(const tKVTRACKVIEW* view, LONGLONG position);
int GrooveBar_Tip(tKVTRACKVIEW* view, const tKVSTRETCHMARKER* marker, LPWSTR text, int capacity);
