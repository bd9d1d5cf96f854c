// The track list: pane 1 of the main track view, the column left of the
// event area with one header per row (number, name, Mute, Solo, the
// multipurpose slider and its mode), the width splitter, row focus and
// selection, row heights, and the mix values the sliders edit.
//
// Files: tracklist_pane.cpp (pane table, width, hit test, mouse, paint),
// tracklist_rows.cpp (focus, selection, keys, heights), tracklist_header.cpp
// (a header's controls, layout, paint, hit test and input),
// tracklist_mix.cpp (the audio slider modes, values, texts, bus removal
// repairs), tracklist_slider.cpp (the sliders' drag and its undo steps,
// shared with the MIDI headers).
#pragma once

#include <memory>
#include <vector>

#include "platform/types.h"
#include "tarnk/controls/pan.h"
#include "tarnk/controls/trackbar.h"
#include "trackview/trackview.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVTRACKNODE;

// Track list state flags.
#define KVTL_RELAYOUT 0x1u
#define KVTL_ALLMINIMIZED 0x2u
#define KVTL_SAMEHEIGHT 0x4u
#define KVTL_HASAUDIOBUS 0x10u
#define KVTL_SURROUND 0x20u
#define KVTL_STEREO 0x40u
#define KVTL_HASFXBUS 0x80u
#define KVTL_GROUPDRAG 0x100u
// The tempo slider's thumb is held: the headers show their tempo deviation.
#define KVTL_TEMPODRAG 0x200u
// A slider is being dragged, and the drag has taken its undo step.
#define KVTL_DRAGGING 0x10000u
#define KVTL_STEPTAKEN 0x20000u

// Pane hit codes (the framework adds the pane id).
#define KVTLH_SPLITTER 1u
#define KVTLH_ROWEDGE 2u
#define KVTLH_TIMECORNER 18u
#define KVTLH_TOPAREA 20u
// The tempo strip: slider, tempo text, key, time signature.
#define KVTLH_TEMPOSLIDER 34u
#define KVTLH_TEMPOTEXT 35u
#define KVTLH_KEY 225u
#define KVTLH_TIMESIG 228u
#define KVTLH_PITCH 64u
#define KVTLH_SLIDER 67u
#define KVTLH_MODEONE 68u
#define KVTLH_NAME 70u
#define KVTLH_NUMBER 71u
#define KVTLH_MINIMIZE 193u
#define KVTLH_MAXIMIZE 194u
#define KVTLH_MUTE 197u
#define KVTLH_SOLO 198u
#define KVTLH_OUTPUT 200u
#define KVTLH_EFFECTS 202u
#define KVTLH_PAN 203u
#define KVTLH_MODE 208u
#define KVTLH_FOLDER 210u

// Slider modes.
#define KVTLM_VOLUME 0
#define KVTLM_PAN 1
#define KVTLM_BUSSEND 256
#define KVTLM_FXSEND 320
#define KVTLM_BUSPAN 512
#define KVTLM_FXPAN 576
// Slider ranges: tenths of a dB, and pans x 100.
#define KVTL_DBMIN (-600)
#define KVTL_DBMAX 120
#define KVTL_PANMAX 100
// A track's speaker mask that sounds the LFE alone.
#define KVTL_LFEONLY 0x8u

// Frees a header's windowless pan control.
struct TrackHeaderPanFree {
  void operator()(tKVPAN* pan) const;
};

// One header's controls, kept per row; every rectangle is in view client
// coordinates and empty when the element is not shown.
struct tKVTRACKHEADER {
  DWORD flags;
  RECT number, minimize, maximize, folder, name, mute, solo, output, effects, pan, modeBox, slider, pitch;
  int groupStartValue;  // this track's value when a group drag began
  int kind;             // KVSTREAM_AUDIO or KVSTREAM_MIDI; 0 a folder
  BOOL hasSlider;
  tKVTRACKBAR trackbar;  // the windowless slider, valid while hasSlider
  // The surround pan control of an audio track in a surround project; a
  // small button instead when the row is too low or narrow for it.
  std::unique_ptr<tKVPAN, TrackHeaderPanFree> panControl;
  BOOL smallPan;
};

// The track list's own state, one per main view.
struct tKVTRACKLISTSTATE {
  DWORD flags;
  int userWidth;  // the column's width before the splitter band is added
  int layoutScroll;   // vertical position at the last row layout
  int scrollVisible;  // the rows area's height the scroll range was set for
  int sliderMode;
  int sliderModeCount;
  int midiSliderMode;  // the MIDI headers' own shared mode (midiheader_modes.cpp)
  int dragStartValue;
  RECT timeCorner;
  int dropIndex, dropLine, dropHighlight;
  tKVTRACKNODE* dropParent;
  // The pane's own drag state: 0 idle, 1 pressed, 3 button held, 14 width,
  // 15 height, 19 ignore until release; the press, its code and row.
  int dragState;
  POINT press;
  BOOL pressDouble;
  DWORD pressCode;
  int pressRow;
  int startValue;  // width or row height at the press
  DWORD heldCode;
  int heldRow;
  // The mode label column and the mode count it was measured for.
  int labelWidth, labelModes;
  // The tempo strip below the rows (tracklist_tempostrip.cpp): its parts,
  // what it last showed, and the windowless tempo slider once painted.
  RECT tempoStrip, tempoText, tempoSlider, keyButton, keyText, keyArea, timeSigArea;
  LONG shownTempo, shownKey;
  DWORD shownTimeSig;
  std::unique_ptr<tKVTRACKBAR> tempoTrackbar;
  std::vector<std::unique_ptr<tKVTRACKHEADER>> headers;  // by row index
};

extern const tKVTVPANEOPS g_kvTvTrackListPane;

// The view's track list state; null before the pane was created.
tKVTRACKLISTSTATE* TrackList_State(const tKVTRACKVIEW* view);

// Width and collapse of the column.
void TrackList_SetWidth(tKVTRACKVIEW* view, int width, BOOL dragging);
void TrackList_SetCollapsed(tKVTRACKVIEW* view, BOOL collapsed);
void TrackList_ToggleCollapsed(tKVTRACKVIEW* view);
void TrackList_InvalidateRows(tKVTRACKVIEW* view);
// Draws the program's time readout into the time box beside the rulers
// (into the window's own device context when none is given).
void TrackList_PaintTimeCorner(tKVTRACKVIEW* view, HDC dc);
// The program's readout drawing, installed by the program; the box stays
// blank without it.
void TrackList_SetTimeDisplayDraw(void (*draw)(HDC dc, const RECT* rect));
void TrackList_RedrawRect(tKVTRACKVIEW* view, const RECT* rect, BOOL now);
// The height of the bus area below the rows (stored less the splitter band).
void TrackView_SetBusAreaHeight(tKVTRACKVIEW* view, int height, BOOL dragging);
// The event area's horizontal mapping, for rows drawn outside it; x is -1
// when nothing is visible, and kept within -16,384..16,383.
LONGLONG TrackList_XToTicks(const tKVTRACKVIEW* view, int x);
int TrackList_TicksToX(const tKVTRACKVIEW* view, LONGLONG ticks);
// The kind of element under the mouse for the view's element queries.
int TrackList_ElementKind(DWORD hitCode);

// Focus and selection (modes: 0 only this row, 1 range from the anchor,
// 2 toggle, 3 range added, 4 only this row unless already selected).
void TrackList_SetFocusTrack(tKVTRACKVIEW* view, int index, int mode, BOOL scroll);
void TrackList_MoveFocus(tKVTRACKVIEW* view, int delta, BOOL extend);
void TrackList_SelectOnly(tKVTRACKVIEW* view, int row);
void TrackList_SelectAll(tKVTRACKVIEW* view, BOOL select);
int TrackList_CountSelected(const tKVTRACKVIEW* view, tKVTRACK** first);
tKVTRACK* TrackList_GetSingleSelectedTrack(const tKVTRACKVIEW* view, BOOL* more);
BOOL TrackList_RowSelected(const tKVTRACKVIEW* view, int row);
// The next or previous row after or before the focus that the filter (when
// given) accepts takes the focus.
void TrackList_FocusNext(tKVTRACKVIEW* view, BOOL extend, BOOL (*filter)(const tKVTRACKNODE* node));
void TrackList_FocusPrev(tKVTRACKVIEW* view, BOOL extend, BOOL (*filter)(const tKVTRACKNODE* node));
// Selects or deselects every row and every event of the tracks.
void TrackList_SelectAllWithEvents(tKVTRACKVIEW* view, BOOL select);
// Plain keys of the track rows; 1 when handled.
int TrackList_OnKey(tKVTRACKVIEW* view, UINT key, BOOL shift);
// The track rows' key-binding commands (30150-30156, 30180-30196); 1 when handled.
int TrackList_OnKeyCommand(tKVTRACKVIEW* view, UINT command);
// The content offset of a row's top (and its height).
int TrackList_RowTop(const tKVTRACKVIEW* view, const tKVTRACKNODE* row);
int TrackList_RowTopByIndex(const tKVTRACKVIEW* view, int index, int* height);
// Scrolls a row (-1 the last) into the page; nothing during a drag when asked.
void TrackList_ScrollRowIntoView(tKVTRACKVIEW* view, int index, BOOL onlyWhenIdle);
// A focus or anchor at a moved row's old index follows it.
void TrackList_FixFocusAfterMove(tKVTRACKVIEW* view, int oldIndex, int newIndex);

// Row heights.
void TrackList_SetRowHeight(tKVTRACKVIEW* view, int row, int height, BOOL dragging);
void TrackList_ChangeAllHeights(tKVTRACKVIEW* view, int delta, BOOL exact);
void TrackList_ToggleMinimizeAll(tKVTRACKVIEW* view, BOOL toggle);
// All rows minimized, and not every row one page high.
BOOL TrackList_IsMinimizeAllOn(const tKVTRACKVIEW* view);
void TrackList_SetSelectedMinimized(tKVTRACKVIEW* view, BOOL minimized);
// The row of a track to a height (a view without that track's row: the track's own height).
void TrackList_SetTrackRowHeight(tKVTRACKVIEW* view, tKVTRACK* track, int height);
// The height ladder of a page: one step more and one step less than a height.
int TrackList_HeightStepUp(int page, int height);
int TrackList_HeightStepDown(int page, int height);
// The page height the heights are stepped against (the event area's height).
int TrackList_PageHeight(const tKVTRACKVIEW* view);

// Vertical scrolling in pixels of content (the owner's vertical scroll
// slot): the top snaps to a row's top; the page is at least the rows area.
void TrackList_VerticalScroll(tKVTRACKVIEW* view, int top, int page, DWORD flags);
// The same scroll again after rows or the area changed.
void TrackList_RefreshScroll(tKVTRACKVIEW* view);
// The row whose span holds a content offset (moved to that row's top); the
// row count past the last row.
int TrackList_RowAtOffset(const tKVTRACKVIEW* view, int* offset, int* height);

// The owner's zoom slots (tracklist_zoom.cpp): a time delta goes to the
// view's time zoom, a height delta steps the height zoom level (0x80000001
// level 0, 0x7FFFFFFF the most, 0x80000000 the preset); the amplitude zoom
// of the waveforms (0..24); a height zoom level set directly.
int TrackList_Zoom(tKVTRACKVIEW* view, int timeDelta, int heightDelta);
void TrackList_AmplitudeZoom(tKVTRACKVIEW* view, int delta);
void TrackList_SetHeightZoomLevel(tKVTRACKVIEW* view, int level);
// Rows first..last (either order) share the page's height and the first
// moves to the top.
void TrackList_ZoomToRows(tKVTRACKVIEW* view, int first, int last);

// Track drags (tracklist_drag.cpp): the drop feedback, and the drop itself
// as one undo step; 1 when something moved.
void TrackList_SetDropIndex(tKVTRACKVIEW* view, int index);
void TrackList_SetDropParent(tKVTRACKVIEW* view, tKVTRACKNODE* row);
void TrackList_SetDropHighlight(tKVTRACKVIEW* view, int index);
void TrackList_ClearHover(tKVTRACKVIEW* view);
// Whether the selected rows may be dropped at a place: the pressed row is
// selected, and the parent is no selected folder nor inside one.
BOOL TrackList_CanDrop(const tKVTRACKVIEW* view, int pressRow, const tKVTRACKNODE* parent);
int TrackList_DropTracks(tKVTRACKVIEW* view, int index, tKVTRACKNODE* parent);
void TrackList_PaintDropLine(HDC dc, tKVTRACKVIEW* view);

// Headers (tracklist_header.cpp).
tKVTRACKHEADER* TrackHeader_EnsureControls(tKVTRACKVIEW* view, int row);
void TrackHeader_Layout(tKVTRACKVIEW* view, int row, const RECT* rect);
void TrackHeader_Paint(HDC dc, tKVTRACKVIEW* view, int row);
DWORD TrackHeader_HitTest(tKVTRACKVIEW* view, int row, int x, int y, RECT* hot, LPCWSTR* tip);
LRESULT TrackHeader_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT msg, WPARAM wParam, LPARAM lParam);
void TrackHeader_FreeAll(tKVTRACKVIEW* view);
// The slider's mode and value as a tracking tip below the mouse (headers
// too narrow for the mode box).
void TrackHeader_ShowSliderTip(tKVTRACKVIEW* view);

// The surround pan control (tracklist_pan.cpp): created or freed by what
// the row supports, loaded with the track's pan state at the cursor; its
// moves set the track's position and sounding speakers.
void TrackHeader_EnsurePanControl(tKVTRACKVIEW* view, int row, tKVTRACKHEADER* header);
void TrackHeader_LoadPanControl(tKVTRACKVIEW* view, int row);
void TrackHeader_LoadAllPanControls(tKVTRACKVIEW* view);
// A mouse message for a row's pan control; TRUE when the pan put its puck
// somewhere (a double click it used).
BOOL TrackHeader_PanInput(tKVTRACKVIEW* view, int row, UINT msg, WPARAM wParam, LPARAM lParam);
int CALLBACK TrackHeader_PanProc(void* pan, UINT id, UINT context, int reason, UINT* levels, UINT slotMask, UINT extra);

// Mix values of the sliders (tracklist_mix.cpp; MIDI tracks go to
// midiheader.h's), and the sliders' drag (tracklist_slider.cpp).
int TrackHeader_GetSliderValue(tKVTRACK* track, int mode);
int TrackHeader_SetSliderValue(tKVTRACK* track, int mode, int value);
BOOL TrackHeader_ModeIsDb(int mode);
// Texts into buffers of at least 32 characters.
void TrackHeader_ModeName(tKVTRACK* track, int mode, LPWSTR buffer, int capacity);
void TrackHeader_ValueText(tKVTRACK* track, int mode, LPWSTR buffer, int capacity);
void TrackHeader_ModeText(tKVTRACK* track, int mode, LPWSTR buffer, int capacity);
// The modes audio headers offer in the project: volume, pan (stereo only),
// the audio bus sends, the effect bus sends.
int TrackList_CountSliderModes(tKVPROJECT* project);
void TrackHeader_LoadSlider(tKVTRACKVIEW* view, int row);
void TrackHeader_ReloadAllSliders(tKVTRACKVIEW* view);
void TrackList_SetSliderMode(tKVTRACKVIEW* view, int mode);
// Pan mode gives way to volume (a project that stops being stereo has no pan mode).
void TrackList_LeavePanMode(tKVTRACKVIEW* view);
// The slider's scroll procedure: undo steps, group drags.
int CALLBACK TrackHeader_SliderProc(void* instance, UINT id, LPARAM context, int code, int value);
// What a header slider edits for one kind of track (audio here, MIDI in
// midiheader_modes.cpp): the tracks a group drag moves together, the mode
// the kind's headers show, values in slider units (set: 1 when the stored
// value changed), the undo kind of a mode's changes (0 none) and the record
// a step keeps of each track.
struct tKVSLIDERKIND {
  BOOL (*member)(const tKVTRACK* track);
  int (*mode)(const tKVTRACKVIEW* view);
  int (*get)(tKVTRACK* track, int mode);
  int (*set)(tKVTRACK* track, int mode, int value);
  void (*load)(tKVTRACKVIEW* view, int row);
  DWORD (*undoKind)(int mode);
  DWORD record;
};
// A slider's scroll code for one kind: the new value stored on the row's
// track (and the selected tracks of its kind in a group drag) inside one
// undo step that folds a drag, or a run of key steps, into one; a change
// that stores nothing leaves no step.
int TrackHeader_ScrollSlider(const tKVSLIDERKIND* kind, void* instance, UINT id, LPARAM context, int code, int value);
// The mode a row's slider shows: a MIDI track's the MIDI headers' mode,
// any other the audio headers'.
int TrackHeader_RowMode(const tKVTRACKVIEW* view, int row);
// Value texts shared by the audio and MIDI headers (buffers of 32).
void TrackHeader_DbText(LONG tenths, LPWSTR buffer, int capacity);
void TrackHeader_PanText(double pan, LPWSTR buffer, int capacity);
// Bus removal repairs: the track outputs, sends and send envelopes, and the
// shared mode.
void TrackList_OnBusRemoved(tKVTRACKVIEW* view, int busIndex, int oldCount, BOOL recordUndo);
// Audio buses cut to `newCount`: outputs to the buses gone go to the main
// bus, their sends and send envelopes are cleared.
void TrackList_OnBusCountReduced(tKVTRACKVIEW* view, int newCount);
// A soft synth's MIDI output `device` goes: its MIDI tracks move to output 0
// (1 when 0 is the one going) when `replacement` (the highest output number)
// is above 0, else to none; each recorded for undo when asked (a step must
// be open).
void TrackList_OnSynthRemoved(tKVPROJECT* project, LONG device, LONG replacement, BOOL recordUndo);
void TrackList_OnFxBusRemoved(tKVTRACKVIEW* view, int index, int oldCount);
void TrackList_RepairBusSendMode(tKVTRACKVIEW* view, int count);
void TrackList_RepairFxSendMode(tKVTRACKVIEW* view, int count);
// The track halves of the removal handlers: the project's bus removal runs
// them (and the mode repairs when a view shows the project), with undo
// records only inside the removal's own step.
void TrackList_RepairBusTracks(tKVPROJECT* project, int busIndex, BOOL recordUndo);
void TrackList_RepairFxBusTracks(tKVPROJECT* project, int index, int oldCount, BOOL recordUndo);
void TrackList_RepairBusCountTracks(tKVPROJECT* project, int newCount);
