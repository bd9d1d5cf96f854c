// The event area of the track view (pane 0): rows and events painted with
// their content, the hit test of the edit tools, the event selection, the
// mouse input and the move and trim drags.
//
// Files: eventpaint_colour.cpp (palette, colour operations, labels, peak
// helpers), eventpaint.cpp (the paint of rows and events), eventpaint_wave.cpp
// (waveforms from peaks), fades_paint.cpp (fade curves and the gain line),
// eventarea_hit.cpp (hit test, cursors),
// eventarea_select.cpp (event selection), eventarea_selrange.cpp (rubber
// band, folder groups, rows, to the end), eventarea_overlap.cpp (the overlap
// rule), eventarea_drag.cpp (move and trim drags), eventarea_draw.cpp (the
// Draw tool), eventarea_dblclick.cpp (double-click selection),
// eventarea_edits.cpp (time-range edits, join, trim, delete),
// eventarea_mouse.cpp (mouse input and the tool tables), eventarea_menu.cpp
// (the context menu).
#pragma once

#include <vector>

#include "trackview/trackview.h"
#include "res/commandids.h"

struct tKVMEDIASTREAM;

// --- Colours (eventpaint_colour.cpp) ---
// One palette entry per track colour number modulo 8.
struct tKVEVENTPALETTE {
  COLORREF base, light, pen, shade;
};
void TrackView_GetEventPalette(int index, tKVEVENTPALETTE* out);
// w 0..255 from a towards b.
COLORREF Color_Blend(COLORREF a, COLORREF b, int w);
// About halfway towards 33 per channel.
COLORREF Color_Darken(COLORREF c);
COLORREF Color_ScaleSaturation(COLORREF c, double f);
COLORREF Color_EventState(COLORREF base, BOOL inSelection, BOOL red, BOOL selected, BOOL dimmed, BOOL crossfade);
// A colour setting: bit 0x4000000 names a system colour by its low 24 bits.
COLORREF TrackView_ResolveColour(DWORD setting);

// --- Labels (eventpaint_colour.cpp) ---
// The pitch label of an event: empty (0) when the event adds no shift. With
// a key (a project key other than 127) the name of the transposed key follows.
int TrackView_PitchLabelText(LPWSTR out, int capacity, float eventPitch, float trackPitch, BOOL withKey, DWORD key);
// "+25.0%" for a rate of 1.25; empty (0) for 1.
int TrackView_RateLabelText(LPWSTR out, int capacity, float rate);

// --- Pixels and peaks (eventpaint_colour.cpp) ---
// A span in pixels, rounded up and clamped; 0 when the visible length is 0.
int TrackView_TicksToPixelsCeil(const tKVTRACKVIEW* view, LONGLONG span);
// The waveform full scale of a zoom level 0..24.
LONG TrackView_WaveformFullScale(int zoomLevel);
// Stretches `filled` columns of min/max pairs over `count` in place.
void Peaks_Stretch(SHORT* values, int filled, int count, int channels);
void Peaks_Reverse(SHORT* values, int columns, int channels);
// The repeat boundaries of a looping event that a notch marks: the first
// after `from` at or after the event's first repeat, or -1 when the
// repeats are under 6 pixels apart or the body is 6 pixels tall or less.
LONGLONG TrackView_FirstNotchTick(const tKVTRACKVIEW* view, LONGLONG repeat, LONGLONG sourceZero, LONGLONG from,
                                  int bodyHeight);

// --- Painting (eventpaint.cpp, eventpaint_wave.cpp) ---
// The paint slot of every edit tool's pane.
void TrackView_PaintEventArea(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
// The event band of a row: the whole row above its lanes.
BOOL TrackView_RowEventBand(const tKVTRACKVIEW* view, int row, RECT* out);
// The pixel range of an event on the view's mapping (right edge rounded up).
void TrackView_EventXRange(const tKVTRACKVIEW* view, const tKVEVENT* event, int* left, int* right);
// The first audio stream of a track's media, or null.
tKVMEDIASTREAM* TrackView_EventStream(const tKVTRACK* track);
// The waveform of an audio event's piece [x0, x1) from its stream's peaks
// into the band; 1 when drawn, 0 while the peaks are missing, -1 when the
// media is offline.
int TrackView_PaintAudioContent(tKVTRACKVIEW* view, HDC dc, const tKVEVENT* event, const RECT* band, int x0, int x1,
                                COLORREF colour);
// Peak bars of min/max pairs per column and channel into the rectangle
// (stereo in two halves, each with a grey centre line).
void TrackView_PaintPeakBars(HDC dc, const RECT* rect, int channels, const SHORT* peaks, LONG scale, COLORREF colour,
                             int offset = 0, BOOL inset = FALSE);
// Centre lines, with the shadow setting a shadow pass 2 pixels off, a pass
// in the second colour when it differs, and the main pass last.
void TrackView_PaintPeaks(HDC dc, const RECT* rect, int channels, const SHORT* peaks, LONG scale, COLORREF main,
                          COLORREF second, COLORREF shadow);

// --- MIDI notes (eventpaint_midi.cpp) ---
struct IKVMidiStream;
// Note-ons of the stream from startTick to endTick as bars at least 2 pixels
// wide, clipped to the rectangle; x = left + (tick - startTick) * ppt + xOffset.
void TrackView_PaintMidiNotes(HDC dc, const RECT* rect, IKVMidiStream* stream, LONGLONG startTick, LONGLONG endTick,
                              double pixelsPerTick, int xOffset, COLORREF colour);
// A MIDI event's notes in its piece [x0, x1) of the band; 1.
int TrackView_PaintMidiContent(tKVTRACKVIEW* view, HDC dc, const tKVEVENT* event, const RECT* band, int x0, int x1,
                               COLORREF colour);

// --- Fades (fades_paint.cpp) ---
// From the current point (x0, y0) to (x1, y1) in a curve kind: 1 linear,
// 2 fast, -2 slow, 4 smooth, -4 sharp; hold (0) and others draw nothing.
void TrackView_PaintFadeCurve(HDC dc, int x0, int y0, int x1, int y1, LONG kind);
// The y of a gain 0..1 in a body.
int TrackView_GainToY(int top, int bottom, float gain);
// An event's fade-in, fade-out and gain line over its body.
void TrackView_PaintEventFades(tKVTRACKVIEW* view, HDC dc, const tKVEVENT* event, const RECT* body, BOOL selected);

// --- Fade handles (fades_edit.cpp) ---
// An event's body: its row's event band between its x range; FALSE when its
// track has no row.
BOOL TrackView_EventBody(const tKVTRACKVIEW* view, const tKVEVENT* event, RECT* out);
// Body coordinates: tick offset from the event's start and x, y and gain;
// the handle tolerance is 5 pixels in ticks (0 on a body without width).
LONGLONG Fades_XToOffset(const RECT* body, LONGLONG length, int x);
int Fades_OffsetToX(const RECT* body, LONGLONG length, LONGLONG offset);
float Fades_YToGain(const RECT* body, int y);
LONGLONG Fades_Tolerance(const RECT* body, LONGLONG length);
// The handle under the point: 0 none, 1 fade-in end, 4 fade-in end on the
// gain line or the top-left corner, 3 fade-out start, 5 its gain-line or
// top-right counterpart, 8 the gain line. Only the edited event (current)
// has fade handles.
DWORD TrackView_HitFadeHandle(tKVTRACKVIEW* view, tKVEVENT* event, tKVEVENT* current, int x, int y, LONGLONG tick);
DWORD TrackView_FadeCursor(DWORD code);
// The handle the last hit test found, which the fade mouse acts on.
void TrackView_SetFadeHit(DWORD code);
DWORD TrackView_GetFadeHit();
BOOL TrackView_FadeDragActive();
// Press, drag (one undo step, Shift does not snap), release, cancel (rolls
// back) and the right button's curve menu of a fade or gain handle.
LRESULT TrackView_FadeMouse(tKVTRACKVIEW* view, UINT msg, WPARAM keys, LPARAM point);
// The value tip: "Fade offset 1.2.000", "Gain at ... is -3.0 dB", "Gain is ...".
int TrackView_FadeTipText(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, const tKVEVENT* event, DWORD code);
// 1 the fade-in's menu, 2 the fade-out's, 0 between the fades.
int TrackView_FadeMenuSide(const tKVTRACKVIEW* view, const tKVEVENT* event, LONGLONG tickInEvent);
HMENU TrackView_FadeMenu(tKVTRACKVIEW* view, const tKVEVENT* event, LONGLONG tickInEvent, DWORD code, BOOL* out);
// The curve kinds a fade command sets; FALSE for other commands.
BOOL TrackView_FadeCommandKinds(UINT command, DWORD code, LONG* inKind, LONG* outKind);
// One undo step; 1 when a kind changed.
int TrackView_ApplyFadeCommand(tKVEVENT* event, UINT command, DWORD code);

// --- Hit test (eventarea_hit.cpp) ---
#define KVTVHIT_ROW 1u
#define KVTVHIT_NOTHING 2u
#define KVTVHIT_GROOVE 3u
#define KVTVHIT_BODY 4u
#define KVTVHIT_START 5u
#define KVTVHIT_END 6u
#define KVTVHIT_SNAPMARK 7u
// A fade or gain handle; TrackView_GetFadeHit names which.
#define KVTVHIT_FADE 8u
// An envelope of the track: the envelope editor's hit kind in the low byte.
#define KVTVHIT_ENVELOPE 0x400u
// The row's keyframe lane: KVTVKEYHIT_* in the low byte.
#define KVTVHIT_KEYFRAME 0x500u
#define KVTVHIT_KINDMASK 0xF00u
// Aux flag: the point lies on the cursor line.
#define KVTVA_ONCURSOR 0x2u
DWORD EventArea_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD PaintTool_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD EventArea_CursorForHit(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hitCode);
// --- The keyframe lane under the mouse (eventarea_keylane.cpp) ---
class SurroundKeyHost;
#define KVTVKEYHIT_KEYFRAME 1
#define KVTVKEYHIT_LANE 2
// The keyframe lane's height in a track's row of this many pixels; 0 while
// the track shows no keyframes.
LONG TrackView_TrackKeyframeLaneHeight(tKVTRACK* track, LONG rowPixels);
// 0 when the host shows no keyframes, else KVTVKEYHIT_KEYFRAME (the nearest
// keyframe within half a handle becomes the hit's keyframe index) or
// KVTVKEYHIT_LANE.
int TrackView_KeyframeHitTest(tKVTRACKVIEW* view, SurroundKeyHost* host, int x);
DWORD TrackView_KeyframeCursor(tKVTRACKVIEW* view, SurroundKeyHost* host, int kind);
// The type of the hit's keyframe ("Linear Fade"...); FALSE without one.
BOOL TrackView_KeyframeTooltip(tKVTRACKVIEW* view, SurroundKeyHost* host, LPWSTR text, int chars);
// The shared hit test's lane step for the hit track's row: KVTVHIT_KEYFRAME
// plus the kind, 0 outside the lane.
DWORD EventArea_KeyframeHit(tKVTRACKVIEW* view, int row, int x, int y);
DWORD EventArea_KeyframeCursor(tKVTRACKVIEW* view, DWORD hitCode);
// --- The keyframe lane's mouse (eventarea_keyinput.cpp) ---
#define KVTVKEYCMD_LINEAR 8804u  // ..KVTVKEYCMD_SMOOTH: type = command - 8804
#define KVTVKEYCMD_SMOOTH 8808u
// A message on a keyframe host's lane, kind from TrackView_KeyframeHitTest:
// presses, the keyframe drag (one undo step, rolled back by a cancel) and
// the right-button menu. Nonzero when the lane took the message.
LRESULT TrackView_KeyframeInput(tKVTRACKVIEW* view, SurroundKeyHost* host, int kind, UINT code, WPARAM keys,
                                LPARAM point);
// The same on a track row's lane; a running drag keeps the track it began on.
LRESULT TrackView_TrackKeyframeInput(tKVTRACKVIEW* view, tKVTRACK* track, UINT code, WPARAM keys, LPARAM point);
// The same on a bus row's lane, with the keyframes of the bus's envelope node.
LRESULT TrackView_BusKeyframeInput(tKVTRACKVIEW* view, IKVMixerIn* bus, UINT code, WPARAM keys, LPARAM point);
// Whether a keyframe press or drag holds the mouse in this view.
BOOL TrackView_KeyframeDragActive(const tKVTRACKVIEW* view);
// The lane's menu for a hit kind: types (greyed without a keyframe, else
// its type checked), Delete (greyed for the last keyframe) and Add.
HMENU TrackView_KeyframeMenu(tKVTRACKVIEW* view, SurroundKeyHost* host, int kind);
void TrackView_PrepareKeyframeMenu(tKVTRACKVIEW* view, SurroundKeyHost* host, int kind, HMENU menu);
// A command of that menu on the hit's keyframe (Add at x), each its own
// undo step; FALSE when nothing changed.
BOOL TrackView_KeyframeCommand(tKVTRACKVIEW* view, SurroundKeyHost* host, UINT command, int x, WPARAM keys);
// Each row's keyframes as handles along the middle of its lane.
void TrackView_PaintKeyframeLanes(tKVTRACKVIEW* view, HDC dc, const RECT* clip);
// A host's keyframes as handles along row y (nothing while it shows none).
void TrackView_PaintKeyframeHandles(tKVTRACKVIEW* view, SurroundKeyHost* host, HDC dc, int y, const RECT* clip);
// --- Track envelopes under the mouse (eventarea_envhit.cpp) ---
// The envelope set of a track row bound to the row's envelope lane and the
// view's time range; null when the row shows no envelopes (none, the lane
// hidden, the row lower than the envelope height preference).
tKVENVELOPESET* TrackView_RowEnvelopes(tKVTRACKVIEW* view, int row);
// Where a track row draws its envelopes: its envelope lane, or the whole
// row when it has none; FALSE for a row lower than the envelope height
// preference.
BOOL TrackView_RowEnvelopeBand(const tKVTRACKVIEW* view, int row, RECT* band);
// The envelope hit of a track row at a point: KVTVHIT_ENVELOPE with the
// editor's hit kind, with its tip made ready; 0 when no envelope is there.
DWORD EventArea_EnvelopeHit(tKVTRACKVIEW* view, int row, int x, int y);
// Routes the mouse to the envelope editor of the hit track: a press whose
// hit is an envelope, and every message while the editor's drag runs.
// TRUE when the editor took the message (its answer in *result).
BOOL EventArea_EnvelopeInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point,
                             LRESULT* result);
// Whether the envelope editor's drag is running in the event area.
BOOL EventArea_EnvelopeDragging(const tKVTRACKVIEW* view);

// The event of a track nearest a tick within half of 8 pixels; its index or -1.
LONG TrackView_FindEventNear(const tKVTRACKVIEW* view, const tKVTRACK* track, LONGLONG t);
// Snapping as the event area uses it: the grid when snapping is on. Every
// snap of the event area goes through these two.
BOOL EventArea_SnapOn();
LONGLONG EventArea_SnapTime(tKVTRACKVIEW* view, LONGLONG t);

// --- Selection (eventarea_select.cpp) ---
BOOL TrackView_IsEventSelected(const tKVTRACKVIEW* view, int row, int eventIndex);
void TrackView_SelectEvent(tKVTRACKVIEW* view, tKVEVENT* event);
int TrackView_SelectSingleEvent(tKVTRACKVIEW* view, const tKVTVHITINFO* hit, LONGLONG anchor);
int TrackView_ToggleEvent(tKVTRACKVIEW* view, int row, int eventIndex);
void TrackView_ExtendEventSelection(tKVTRACKVIEW* view, int row, int eventIndex, LONGLONG time);
void TrackView_DeselectAllEvents(tKVTRACKVIEW* view);
void TrackView_SelectNoEvent(tKVTRACKVIEW* view);
void TrackView_SelectEveryEvent(tKVTRACKVIEW* view);

// --- Range selections (eventarea_selrange.cpp) ---
// The events overlapping [start, end) take the wanted state (or flip); the
// first one's start and the last end among them; whether any overlaps.
BOOL Track_SelectEventsInRange(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG start, LONGLONG end, BOOL select,
                               LONGLONG* first, LONGLONG* last);
BOOL Track_ToggleEventsInRange(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG start, LONGLONG end, LONGLONG* first,
                               LONGLONG* last);
// The events of the folder's tracks connected to the range through
// overlaps, and their extent.
BOOL Folder_SelectEventsInRange(tKVTRACKVIEW* view, tKVTRACKNODE* folder, LONGLONG start, LONGLONG end, BOOL select,
                                LONGLONG* outStart, LONGLONG* outEnd);
// The tracks below a folder, depth first.
std::vector<tKVTRACK*> TrackView_FolderTracks(tKVTRACKNODE* folder);
void TrackView_SelectEventsInRect(tKVTRACKVIEW* view, LONGLONG timeA, LONGLONG timeB, int rowA, int rowB,
                                  BOOL toggle);
// Flags every event of the track; their number. The caller rebuilds the list.
LONG Track_SelectAllEvents(tKVTRACK* track);
void TrackView_SelectRowEvents(tKVTRACKVIEW* view, int row);
void TrackView_SelectEventsToEnd(tKVTRACKVIEW* view);

// --- The overlap rule (eventarea_overlap.cpp) ---
// Removes what the event covers on its track; 1 when a split made no part.
int Track_ClearUnderEvent(tKVTRACKVIEW* view, tKVEVENT* event);
// The rule for every selected event under the write lock; the OR of the
// results, and whether anything changed.
int TrackView_ResolveOverlaps(tKVTRACKVIEW* view, BOOL* changed = nullptr);

// --- Drags (eventarea_drag.cpp) ---
// Drag modes of the event area.
#define KVTVDRAG_PRESSED 1
#define KVTVDRAG_EXTEND 2
#define KVTVDRAG_MOVE 4
#define KVTVDRAG_OFFSET 5
#define KVTVDRAG_TRIMSTART 6
#define KVTVDRAG_TRIMEND 7
#define KVTVDRAG_PAINT 10
#define KVTVDRAG_ERASE 11
#define KVTVDRAG_EMPTY 16
#define KVTVDRAG_TIMESEL 17
#define KVTVDRAG_CURSOR 19
#define KVTVDRAG_DOUBLECLICK 20
#define KVTVDRAG_DRAWPRESS 29
#define KVTVDRAG_DRAW 30
// State bit: events are being moved.
#define KVTVS_MOVING 0x4000000u
// Event flag: the event is being dragged.
#define KVEVENTF_DRAGGED 0x200000u
int TrackView_BeginMove(tKVTRACKVIEW* view);
void TrackView_EndMove(tKVTRACKVIEW* view, BOOL rollBack);
// Modes 6 (start edge) and 7 (end edge); 0 when there is no room either way.
int TrackView_BeginTrim(tKVTRACKVIEW* view, int mode);
void TrackView_EndTrim(tKVTRACKVIEW* view, BOOL rollBack);
void TrackView_DragUpdate(tKVTRACKVIEW* view, int x, int y, BOOL noSnap);
// Moves the events by an offset (not before 0) as one undo step, locked
// envelope points with them; 0 when nothing could move.
int TrackView_MoveSelectedEvents(tKVTRACKVIEW* view, const std::vector<tKVEVENT*>& events, LONGLONG offset);

// --- Drawing a new event (eventarea_draw.cpp) ---
// One undo step; 0 when nothing could be drawn (an event covers the start,
// or no room): the step is closed unchanged then.
int TrackView_BeginDraw(tKVTRACKVIEW* view, tKVTRACK* track, LONGLONG start, LONGLONG length, WPARAM keys);
void TrackView_DrawUpdate(tKVTRACKVIEW* view, LONGLONG delta, BOOL noSnap);
void TrackView_EndDraw(tKVTRACKVIEW* view, BOOL rollBack);
LRESULT DrawTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point);

// --- Double-click selection (eventarea_dblclick.cpp) ---
// The start of the count-th engine segment after (count > 0) or before
// (count < 0) a time on the row's track, bounded by 0 and the project end.
LONGLONG Track_StepSegmentBoundary(const tKVTRACKVIEW* view, int row, LONGLONG time, int count);
// Selects the hit event's span (or the segment around the press) and
// follows segment boundaries as the mouse moves.
void TrackView_DoubleClickSelect(tKVTRACKVIEW* view, WPARAM keys, int x, int y);
void TrackView_DoubleClickDragTo(tKVTRACKVIEW* view, int x, BOOL finished);

// --- Time-range edits (eventarea_edits.cpp) ---
// Deletes [start, start + length) from the selected events, or from every
// track without a selection; ripple pulls later events back by the length.
HRESULT TrackView_DeleteTimeRange(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length, BOOL ripple, DWORD undoKind);
// Splits the selected events at start and start + length; the events touched.
int TrackView_SplitSelectedAt(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length);
// Inserts time on the tracks whose flags meet the mask (0: all); the changes.
int TrackView_InsertTime(tKVTRACKVIEW* view, DWORD trackMask, LONGLONG position, LONGLONG length, BOOL ripple);
// One track's events: those crossing the position split, later ones
// pushed on; the changes in *count; a failure's code.
int Track_InsertTimeInEvents(tKVPROJECT* project, tKVTRACK* track, LONGLONG position, LONGLONG length, BOOL ripple,
                             int* count);
// Extends the event to the end, deleting what starts after it before the
// end on its track; 1 when it grew.
int Event_JoinTo(tKVPROJECT* project, tKVEVENT* event, LONGLONG end);
// Per track, the earliest selected event reaches the latest selected end;
// one undo step; the number of tracks joined.
int TrackView_JoinSelected(tKVTRACKVIEW* view);
// Keeps only what lies inside [start, end) of the selected events, or of
// every event without a selection; one step of the given kind; 1 when
// anything changed.
int TrackView_TrimToRange(tKVTRACKVIEW* view, LONGLONG start, LONGLONG end, DWORD undoKind);
// The selected events (and the locked envelope points under them) go; nothing ripples.
void TrackView_DeleteSelectedEvents(tKVTRACKVIEW* view);

// --- Paint and Erase (painttool.cpp) ---
// The grid position at or before the tick (up: the first after it) with grid
// snapping on; the tick itself without; never below 0.
LONGLONG TrackView_PaintSnap(tKVTRACKVIEW* view, LONGLONG tick, BOOL up);
// Mode KVTVDRAG_PAINT or KVTVDRAG_ERASE; the drag is one undo step.
void TrackView_BeginPaint(tKVTRACKVIEW* view, int x, int y, int mode, BOOL shift, BOOL ctrl);
void TrackView_PaintMove(tKVTRACKVIEW* view, WPARAM keys, int x, int y, BOOL shift, BOOL ctrl);
void TrackView_PaintUpdate(tKVTRACKVIEW* view, int x, int y, BOOL shift, BOOL ctrl);
void TrackView_EndPaint(tKVTRACKVIEW* view, BOOL rollBack);
LRESULT PaintTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point);
LRESULT EraseTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point);

// --- Groove and Groove Erase (groovetool.cpp) ---
// y lies in the row's groove strip: its lower half, ends included.
BOOL TrackView_InGrooveStrip(const tKVTRACKVIEW* view, int row, int y);
void TrackView_BeginGroove(tKVTRACKVIEW* view, int x, int y, int mode, BOOL shift, BOOL ctrl);
void TrackView_GrooveMove(tKVTRACKVIEW* view, WPARAM keys, int x, int y, BOOL shift, BOOL ctrl);
void TrackView_GrooveUpdate(tKVTRACKVIEW* view, int x, int y, BOOL shift, BOOL ctrl);
void TrackView_EndGroove(tKVTRACKVIEW* view, BOOL rollBack);
LRESULT GrooveTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point);
LRESULT GrooveEraseTool_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point);

// --- Mouse and tools (eventarea_mouse.cpp) ---
LRESULT TrackViewMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM point);

// --- Context menu (eventarea_menu.cpp) ---
// The popup of the view's menu for the request: 2 an event, 3 a track's
// empty part, 1 neither. From the keyboard the hit record is rewritten to
// the first selected event or the focus track's row.
int TrackView_EventMenuPopup(tKVTRACKVIEW* view);
// Shows it at the request's point and runs the chosen command with the
// place it was opened on; the command (0 none).
UINT TrackView_EventContextMenu(tKVTRACKVIEW* view);
// The common start of a left press: scroll mode, the double and triple
// click state, the anchor and the press point.
void TrackView_MousePress(tKVTRACKVIEW* view, UINT code, int x, int y);
// The nine tool tables in tool order, for TrackView_SetupPanes.
extern const tKVTVPANEOPS* const g_kvTvEventTools[KVTV_TOOLS];
