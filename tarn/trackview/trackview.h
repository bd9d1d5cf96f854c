// The track view: the timeline window of tracks, buses and events. All of a
// view's state lives in one record, tKVTRACKVIEW; its client area is tiled
// by sixteen panes, each a record with a table of callbacks. The chopper and
// the groove editor reuse the record and the pane framework with their own
// tables; one record, created with the frame, is the main view.
//
// Files: trackview_state.cpp (record, main view, accessors, command-line
// selection), trackview_window.cpp (class, window procedure, layout, hit
// test, focus, caret, tips), trackview_input.cpp (mouse routing, tools),
// trackview_paint.cpp (invalidation, off-screen paint, back buffer,
// feedback), eventarea.h (the event area's paint, tools and mouse),
// trackview_time.cpp (mapping, grid), trackview_select.cpp (cursor,
// selection, history, loop), trackview_zoom.cpp (visible range, ladder,
// wheel), trackview_follow.cpp (playback line and following),
// trackview_binding.cpp (project binding and change updates),
// trackview_main.cpp (the frame's main view and its program hooks).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gdi.h"
#include "platform/types.h"
#include "platform/window.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/timetext.h"
#include "tarnk/skins/skindraw.h"
#include "tracks/envelope_draw.h"

struct tKVFRAME;
struct tKVLIST;
struct tKVLISTADAPTER;
struct _kvtarnmarker;
struct tKVPROJECT;
struct tKVTRACK;
struct tKVEVENT;
struct tKVTRACKNODE;
struct tKVTRACKVIEW;
struct tKVTVPANE;
struct tKVTRACKLISTSTATE;

#define KVTV_PANES 16
#define KVTV_TOOLS 9
// Panes by index.
#define KVTV_PANE_EVENTS 0
#define KVTV_PANE_TRACKLIST 1
#define KVTV_PANE_HSCROLL 2
#define KVTV_PANE_VSCROLL 3
#define KVTV_PANE_MARKERS 4
#define KVTV_PANE_TEMPO 5
#define KVTV_PANE_RULER1 6
#define KVTV_PANE_RULER2 7
#define KVTV_PANE_VIDEO 8
#define KVTV_PANE_TIMEDISPLAY 9
#define KVTV_PANE_TIMEMARKERS 11
#define KVTV_PANE_BUSSCROLL 14
#define KVTV_PANE_BUSES 15
// The playback line's x when none is drawn.
#define KVTV_NO_LINE (-32768)
#define KVTV_LINE_GONE (-32767)
// Drawing clamps every x to this range.
#define KVTV_X_MIN (-16384)
#define KVTV_X_MAX 16383

// State flags.
#define KVTVS_CARET 0x1u
#define KVTVS_PLAYING 0x2u
#define KVTVS_ARROWKEY 0x4u
#define KVTVS_USERSCROLLED 0x10u
#define KVTVS_RETURNAFTERPLAY 0x20u
#define KVTVS_SMOOTHFOLLOW 0x40u
#define KVTVS_RECENTRE 0x80u
#define KVTVS_LOOP 0x100u
#define KVTVS_FASTDRAW 0x200u
#define KVTVS_TIPSHOWN 0x800u
#define KVTVS_TIPWANTED 0x1000u
#define KVTVS_TIPTEXT 0x2000u
#define KVTVS_SELDRAG 0x4000u
#define KVTVS_SELDRAGGRID 0x8000u
#define KVTVS_BARDOUBLECLICK 0x20000u
#define KVTVS_BARTRIPLECLICK 0x40000u
#define KVTVS_NOBLIT 0x8000000u
#define KVTVS_WHEELSCROLL 0x10000000u
// Aux flags.
#define KVTVA_REPAINT 0x1u
#define KVTVA_ZOOMOUTKEYS 0x4u

// Invalidation flags (TrackView_Invalidate).
#define KVTVI_ALL 0x7FFFu
#define KVTVI_NOEVENTS 0x8000u
#define KVTVI_MARKERBARS 0x1u
#define KVTVI_TEMPOBAR 0x2u
#define KVTVI_RULERS 0x4u
#define KVTVI_BUSES 0x8u
#define KVTVI_VIDEO 0x10u
#define KVTVI_TIMEDISPLAY 0x400u
#define KVTVI_PANE10 0x800u
#define KVTVI_TRACKLIST 0x1000u
#define KVTVI_VSCROLL 0x2000u
#define KVTVI_HSCROLL 0x4000u
#define KVTVI_NOW 0x100000u

// Pane input codes beside the mouse messages.
#define KVTV_INPUT_CANCEL 31
#define KVTV_INPUT_CONTEXTMENU 123
#define KVTV_INPUT_WHEEL 522
#define KVTV_WHEEL_CONSUMED 105
#define KVTV_HOOK_CARETSIZE 1025
#define KVTV_HOOK_CARETPOS 1026
#define KVTV_HOOK_FOCUS 1027
#define KVTV_HOOK_HEADERDRAG 1028
#define KVTV_INPUT_AUTOSCROLL 1029
#define KVTV_HOOK_KEYCOMMAND 1030
// Pane flag: a click asks the pane which pane takes the focus.
#define KVTVP_ASKFOCUS 0x4000000u
// Pane flags from here up: the overlays the bar overlay painter draws.
#define KVTVP_OVERLAYS 0xF8000000u

// The pane's callback table; any slot may be null.
struct tKVTVPANEOPS {
  int (*create)(tKVTRACKVIEW* view, tKVTVPANE* pane, int destroy);
  void (*layout)(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining);
  DWORD (*hitTest)(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
  LRESULT (*input)(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);
  void (*paint)(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
  DWORD (*cursor)(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hitCode);
  void (*toolSwitch)(tKVTRACKVIEW* view, tKVTVPANE* pane, int phase, int tool);
  LRESULT (*hook)(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam);
  void (*help)(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
};

struct tKVTVPANE {
  const tKVTVPANEOPS* ops;
  DWORD flags;
  RECT rect;
  int width, height;
  DWORD id;  // index << 16
};

// The owner's table (17 slots) and the query table (8 slots); every slot may be null.
struct tKVTVOWNEROPS {
  LRESULT (*help)(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT (*command)(tKVTRACKVIEW* view, WPARAM wParam, LPARAM lParam);
  LRESULT (*notify)(tKVTRACKVIEW* view, UINT id, LPARAM nmhdr);
  LRESULT (*clipboard)(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT (*settingChange)(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT (*palette)(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT (*ownerDraw)(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam);
  void (*focus)(tKVTRACKVIEW* view, int pane, int code);
  void (*selectionChanged)(tKVTRACKVIEW* view, DWORD flags);
  void (*loopChanged)(tKVTRACKVIEW* view, int fromToggle);
  void (*positionText)(tKVTRACKVIEW* view, LONGLONG time, LPWSTR text, LPWSTR shortText);
  void (*adjustVisible)(tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length);
  void (*adjustSelection)(tKVTRACKVIEW* view, LONGLONG* cursor, LONGLONG* length);
  int (*zoom)(tKVTRACKVIEW* view, int horizontal, int vertical);
  void (*verticalZoomKey)(tKVTRACKVIEW* view, int direction);
  void (*setTrackHeights)(tKVTRACKVIEW* view, int start, int extent, DWORD flags);
  void (*setHeightZoomLevel)(tKVTRACKVIEW* view, int level);
};
struct tKVTVQUERYOPS {
  void (*play)(tKVTRACKVIEW* view, int fromStart);
  int (*stop)(tKVTRACKVIEW* view, int moveCursor);
  void (*seek)(tKVTRACKVIEW* view, LONGLONG time);
  void* unused3;
  void (*arrowKeyUp)(tKVTRACKVIEW* view);
  void (*playState)(tKVTRACKVIEW* view, int started);
  LONGLONG (*transportPosition)(tKVTRACKVIEW* view);
  void (*record)(tKVTRACKVIEW* view);
};

// What the view asks of the running program beyond the owner's table: the
// program's settings and the frame's controls. Every entry may be null; the
// answer named beside it is then used.
struct tKVTVSERVICES {
  BOOL (*smoothScroll)();            // blit scrolling ("Smooth Scroll Trackview"); on
  BOOL (*followPlayback)();          // follow the play position; on
  BOOL (*smoothFollow)();            // keep the line at a fixed offset; off
  int (*snapWidthPixels)();          // "Snap Width (in pixels)"; 8
  int (*gridSetting)();              // the grid setting when grid snapping is on; 1 (no grid)
  int (*presetZoomLevel)();          // the program's preset zoom level; 16
  LONGLONG (*defaultProjectLength)();  // the timeline of a new project; 16 measures of 4/4
  void (*refreshTempoControls)(tKVTRACKVIEW* view);  // the frame's tempo controls; nothing
  // The message loop's idle callback (called with null when no message
  // waits; a message it answers 1 for is taken); 0 when another holds it.
  // Without it the view never auto-scrolls.
  int (*setIdleCallback)(int (*callback)(MSG* msg, void* data), void* data);
  DWORD (*millisec)();               // the clock of auto-scroll steps; KvGetMillisec
  int (*autoScrollSpeed)();          // the program's auto-scroll speed setting; 100
  // The envelope and keyframe lane heights of a track's row of this many
  // pixels; none (0, 0) when null.
  void (*rowLaneHeights)(tKVTRACKVIEW* view, tKVTRACK* track, int rowPixels, int* envelope, int* keyframe);
  // Whether snapping is on, and its mode bits (1 grid only, 8 to markers); off.
  BOOL (*snapping)(DWORD* mode);
  // Whether the bus track area is shown ("Show Bus Tracks"); shown.
  BOOL (*showBusTracks)() = nullptr;
};
void TrackView_SetServices(const tKVTVSERVICES* services);
const tKVTVSERVICES& TrackView_Services();

// The selection history ring.
#define KVTV_HISTORY 5
struct tKVTVHISTORY {
  LONGLONG start[KVTV_HISTORY];
  LONGLONG length[KVTV_HISTORY];
  int current, count, pending, write;
};

struct tKVTRACKVIEWEXT {
  DWORD flags;  // bit 0: the time display's colours must be reloaded
  RECT tempoControls[3];
  int busEnvelopeRowHeight;
};

// One event-area row as last laid out: the header part, the time range
// mapped over it, the whole row and the tops of its two lanes.
struct tKVTVROW {
  RECT header;
  LONGLONG start, length;
  RECT full;
  int envelopeTop, keyframeTop;
};

// The event area's hit record, rewritten by every hit test of the event
// area: the row under the point (-1 none) and its track, the event (-1
// none), the keyframe under edit, and for folder rows whether an event of
// a child track lies near the point and is selected.
struct tKVTVHITINFO {
  int rowIndex;
  tKVTRACKNODE* row;
  tKVTRACKNODE* folderRow;
  tKVTRACK* track;
  int eventIndex;
  tKVEVENT* event;
  int keyframeIndex;
  int folderEventSelected;
  int folderEventFound;
};

// One of the view's own scroll bars (scrollbar.h): its range and zoom
// levels, the length the thumb position maps onto, the element boundaries
// along its axis, the thumb and the element drawn pushed (0 none).
struct tKVTVSCROLLBAR {
  LONGLONG range;
  int level, maxLevel;
  int trackLength;
  int extra1End, extra2End, trackStart, trackEnd, zoomInStart, handleStart, zoomOutStart, cornerStart;
  RECT thumb;
  BOOL thumbCut;  // the thumb's end is cut at the track end: no grip there
  DWORD pressed;
};

struct tKVTVPAINTLIST;
struct KvTvPaintListFree {
  void operator()(tKVTVPAINTLIST* list) const;
};

struct tKVTRACKVIEW {
  HWND window;
  HFONT font;
  tKVFRAME* frame;
  int clientWidth, clientHeight;
  DWORD state;
  DWORD aux;
  LONGLONG gridOrigin;
  _kvposfmt posFormat;
  tKVTVPANE* panes[KVTV_PANES];
  int customOrderSet;
  int customOrder[KVTV_PANES];
  POINT mouseDown;
  LONGLONG anchorTime;
  int anchorRow;
  int dragMode;
  POINT pressCopy;
  int dragThresholdX, dragThresholdY;
  DWORD hotCode;
  POINT lastHitPoint;
  LONGLONG snapTolerance;
  double gridInterval;
  double defaultGrid;
  // Drag feedback: id (0 none), its rectangle and clip, a custom routine.
  DWORD feedbackId;
  RECT feedbackRect;
  RECT feedbackClip;
  BOOL feedbackHasClip;
  void (*feedbackDraw)(tKVTRACKVIEW* view, HDC dc, const RECT* rect, int draw);
  HWND tooltip;
  BOOL trackTipShown;  // tool 2, the tracking tip, exists
  WCHAR tipText[256];
  RECT tipHotRect;
  DWORD menuHitCode;
  BOOL menuByMouse;
  POINT menuPoint;
  tKVTVPANE paneRecords[KVTV_PANES];  // slot i points at record i
  tKVTRACKVIEWEXT* ext;
  LONGLONG projectEnd;
  int zoomLevel, maxZoomLevel;
  int totalRowHeight;
  int vZoomLevel, vZoomMax, vZoomPreset;
  // The waveform amplitude zoom (0..24; each step about 3 dB).
  int ampZoomLevel;
  const tKVTVQUERYOPS* queries;
  const tKVTVOWNEROPS* owner;
  int tool;  // the event area's active tool, 0..8
  const tKVTVPANEOPS* tools[KVTV_TOOLS];
  int lastToolHit;
  RECT scrollRect, barRect;
  int scrollPhase;
  int caretWidth, caretHeight;
  int focusPane;
  int playLineX;
  int followOffset;
  LONGLONG playPosition;
  int following;
  LONGLONG savedStart, savedCursor;
  LONGLONG loopStart, loopLength;
  LONGLONG savedLoopStart, savedLoopLength;
  LONGLONG cursor;
  LONGLONG selection;  // signed: from the cursor by this length
  int paintedSelLeft, paintedSelWidth;
  LONGLONG visibleStart, visibleLength;
  int mapWidth, widthReserve;
  double ticksPerPixel;
  int vStart, vExtent, mapHeight, heightReserve;
  double unitsPerPixel;
  int firstRow, trackCount;
  tKVPROJECT* project;
  int vWheelStep, vStartMax;
  tKVTVHISTORY history;
  int focusTrack;
  LONGLONG contentEnd;
  // The back buffer (purpose 0 none, 5 the whole client, else the event area).
  HDC backDC;
  HBITMAP backBitmap, backOldBitmap;
  int backWidth, backHeight, backPurpose;
  BOOL backLayoutChanged;
  HDC painterDC;
  int loopFollowsSelection;
  int absoluteTime;
  // With absolute times: the origin (100 ns) and tempo (BPM) the time display converts by.
  LONGLONG absoluteOrigin;
  double absoluteTempo;
  struct tKVTDSTATE* timeDisplay;  // the time display pane's state
  int forwardFocus;
  int headerDrag;
  int hotBusIndex;
  int hotRow;
  // The bus area's header column (busheader.h), created on first use.
  struct tKVBUSAREA* busArea;
  // Edge auto-scroll: flags, the last step, the entry into the horizontal
  // band, the last row step, speed and period, and the inner rectangle.
  DWORD autoFlags;
  DWORD autoLastStep, autoEntry, autoLastRows;
  int autoSpeed, autoPeriod;
  RECT autoInner;
  BOOL autoInstalled;
  LONGLONG lastJumpBackTime;
  DWORD lastJumpBackMillis;
  // Rows, indexed like the track tree's row list (TrackView_LayoutRows).
  std::vector<tKVTVROW> rows;
  int uniformRowHeight;  // fixed-row mode (state 0x80000)
  int tallestAudioRow;   // of the last layout
  // Marker bars: the display switches (markers with labels, a second
  // switch, the region band), the list the marker bar shows (null: the
  // view's default), each pane's own marker source, the sorted snap times,
  // each bar's image strip and image size, the painted loop ends, the
  // marker under the mouse and the one being dragged.
  int showMarkers, showSecondMarkers, showRegionBand;
  tKVLISTADAPTER* markerOwner;
  tKVLISTADAPTER* defaultSource;
  tKVLISTADAPTER* paneSources[KVTV_PANES];
  tKVLIST* snapTimes;
  tKVMASKBMP markerStrips[KVTV_PANES];
  SIZE markerSize;
  int loopStartX, loopEndX;
  _kvtarnmarker* hotMarker;
  _kvtarnmarker* dragMarker;
  DWORD markerPressCode;  // the hit code the marker drag's press took
  // A bar drag: its hit code, anchor, limits of the offset, the press's
  // offset within the anchor and the offset reached.
  DWORD barDragCode;
  LONGLONG barDragAnchor, barDragMin, barDragMax, barDragGrab, barDragOffset;
  // Event drags: the track and event under edit, the event's media offset
  // at the press, the grab offset (anchor minus the event's start), the
  // delta in force with its limits, the events dragged, and the events
  // selected in the view.
  tKVTRACK* editTrack;
  tKVEVENT* editEvent;
  LONGLONG pressMediaOffset;
  LONGLONG dragGrab, dragDelta, dragMin, dragMax;
  std::vector<tKVEVENT*> dragSet;
  std::vector<tKVEVENT*> selectedEvents;
  // The view's own clipboard list (cliplist.h), made on first copy.
  struct tKVCLIPLIST* clipList;
  // The envelope editor bound to the view's window, and the two targets
  // it edits (the current and the second): valid, owner kind (32 a track,
  // 5 a bus), the track's or bus's index, the bus type.
  tKVENVHOST envHost;
  struct {
    int valid, ownerKind, index, busType;
  } envTargets[2];
  // The track list's state (pane 1 of the main view), owned by the pane.
  tKVTRACKLISTSTATE* trackList;
  // The event area's paint list, kept between paints and reused.
  std::unique_ptr<tKVTVPAINTLIST, KvTvPaintListFree> paintList;
  // The rulers' last label width (snapping to ruler marks spaces by it).
  int rulerLabelWidth;
  // Time-bar clicks: the last double-click's message time and place (a
  // press soon after and near it completes a triple click), the press.
  DWORD barDoubleClickTime;
  POINT barDoubleClickPoint;
  LONGLONG barPressTime;
  // The tempo bar: the event under the mouse (-1 none), the one whose flag
  // is pressed or dragged (-1 none) and whether it carries a time signature.
  int tempoHotEvent;
  int tempoDragEvent;
  BOOL tempoDragSignature;
  // The event area (eventarea.h): the last hit test's record and code, an
  // event's start and length at a trim's press, the last extension target
  // of the event selection, the event selection's anchor.
  tKVTVHITINFO hit;
  DWORD eventHitCode;
  LONGLONG pressStart, pressLength;
  int lastExtendRow;
  LONGLONG lastExtendTime;
  int selAnchorRow;
  LONGLONG selAnchorTime;
  // The start of the group a press under a folder row selected (0 none).
  LONGLONG folderGroupStart;
  // The loop's or the groove's marker bars (beatbars.h); null in views without them.
  struct tKVBEATBARS* beatBars;
  // A beat-mapping view: the tempo-mapping record it shows, the tempo its
  // bars draw with (BPM) and the downbeat it last drew (100 ns).
  struct tKVMETERLOOM* meterloom = nullptr;
  double meterTempo = 0.0;
  LONGLONG drawnDownbeat = 0;
  // Where a marker bar showing the downbeat drew its "Downbeat" box.
  RECT downbeatBox{};
  BOOL mediaLoaded = FALSE;
  // While the Chopper has the focus the main view marks, at its cursor on
  // the focus track, the Chopper's insertion arrow and selection (ticks).
  int chopperFocus;
  LONGLONG chopperArrowTicks, chopperSelectionTicks;
  // The Selection and Zoom tools' band: its rectangle, dotted pen, mode (0
  // time and rows, 1 time only, 2 rows only), flags (1 active, 2 drawn), the
  // anchor's row position and the last point; the tool to go back to after
  // one zoom (-1 none).
  RECT bandRect{};
  HPEN bandPen = nullptr;
  int bandMode = 0;
  DWORD bandFlags = 0;
  int bandAnchorRowPos = 0;
  POINT bandLast{};
  int pendingTool = -1;
  // The bus track area holds the keyboard focus (owner slot 7).
  BOOL busAreaFocus = FALSE;
  // The scroll bars (horizontal, track rows, bus area), a press on one of
  // them (its point, the view's range and level at the press, whether the
  // pointer is over the pressed element), the repeat timer and its tick,
  // and the edit tool the Zoom Tool button goes back to.
  tKVTVSCROLLBAR scrollBars[3]{};
  POINT barPress{}, barLast{};
  DWORD barHeld = 0;
  LONGLONG barPressStart = 0, barPressLength = 0;
  int barPressLevel = 0;
  BOOL barOver = FALSE;
  UINT_PTR repeatTimer = 0;
  UINT repeatPeriod = 0;
  BOOL repeatFirstDelay = FALSE;
  void (*repeatTick)(tKVTRACKVIEW* view) = nullptr;
  int barStep = 0;
  LONGLONG barTimeStep = 0;
  int rememberedTool = 0;
  // The video strip (videotrack.h): its state, made on first use.
  struct tKVVIDEOSTRIP* videoStrip = nullptr;
};

// The main view: the one the frame created; null without one.
tKVTRACKVIEW* TrackView_Main();
void TrackView_SetMain(tKVTRACKVIEW* view);

// Record set-up (reusers call it first, then install their own tables).
void TrackView_InitData(tKVTRACKVIEW* view, tKVFRAME* frame);
// The main view's set-up before its window exists: the panes' flag words, the
// event area's tool tables (tool 0 current), the reserves and the grid.
void TrackView_SetupPanes(tKVTRACKVIEW* view, const tKVTVPANEOPS* const tools[KVTV_TOOLS]);
// The panes' destroy slots (1..15, then 0); safe after the window's own teardown.
void TrackView_TeardownPanes(tKVTRACKVIEW* view);
void TrackView_SetTables(tKVTRACKVIEW* view, const tKVTVOWNEROPS* owner, const tKVTVQUERYOPS* queries);

// Window class and message handling.
BOOL TrackViewRegisterClass(HINSTANCE instance);
LRESULT TrackView_HandleMessage(tKVTRACKVIEW* view, HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TrackView_WndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// A key down (WM_KEYDOWN) or up (WM_KEYUP): the panes first, then the
// transport keys, then (no drag running) the view's fixed keys.
void TrackView_OnKey(tKVTRACKVIEW* view, UINT code, WPARAM key, LPARAM data);
// The hot pane's mouse cursor, set when it differs from the current one.
void TrackView_ShowHotCursor(tKVTRACKVIEW* view);
void TrackView_Layout(tKVTRACKVIEW* view, UINT type, int width, int height);
void TrackView_Relayout(tKVTRACKVIEW* view);
DWORD TrackView_HitTest(tKVTRACKVIEW* view, int x, int y);
DWORD TrackView_CodeAt(const tKVTRACKVIEW* view, int x, int y);
DWORD TrackView_RefreshHit(tKVTRACKVIEW* view);
void TrackView_SetFocusPane(tKVTRACKVIEW* view, int index);
void TrackView_UpdateCaret(tKVTRACKVIEW* view);
void TrackView_HideCaret(tKVTRACKVIEW* view);
void TrackView_EnterScrollMode(tKVTRACKVIEW* view);
void TrackView_ShowContextMenu(tKVTRACKVIEW* view, int x, int y, DWORD hitCode, BOOL byMouse);
int TrackView_SetEditTool(tKVTRACKVIEW* view, int index);
int TrackView_CycleEditTool(tKVTRACKVIEW* view, BOOL forward);
void TrackView_SetLayoutOrder(tKVTRACKVIEW* view, const int* order);
void TrackView_ClearLayoutOrder(tKVTRACKVIEW* view);
void TrackView_ShowTrackingTip(tKVTRACKVIEW* view, int x, int y, LPCWSTR text, const RECT* hot);
void TrackView_RemoveTrackingTip(tKVTRACKVIEW* view);
LRESULT TrackView_RouteMouse(tKVTRACKVIEW* view, UINT msg, WPARAM wParam, LPARAM lParam);
// Pane string tables: entry 0 the header, then pointer-sized entries up to a
// 0; every entry below 0x10000 is a string id and becomes a pointer to its
// text, all texts in one global block whose handle goes into the header.
// E_OUTOFMEMORY when the block cannot be had (nothing changes then).
HRESULT TrackView_LoadStringTable(HKVLANG lang, UINT_PTR* table);
void TrackView_FreeStringTable(UINT_PTR* table);
// The empty table: no height, default processing, no paint.
extern const tKVTVPANEOPS g_kvTvEmptyPane;

// Painting.
void TrackView_Invalidate(tKVTRACKVIEW* view, DWORD flags);
void TrackView_InvalidateAll(tKVTRACKVIEW* view, int now);
void TrackView_MarkForRepaint(tKVTRACKVIEW* view);
void TrackView_Paint(tKVTRACKVIEW* view, HDC dc, const RECT* update, BOOL offscreen);
BOOL TrackView_PrepareBackBuffer(tKVTRACKVIEW* view, int purpose);
void TrackView_FreeBackBuffer(tKVTRACKVIEW* view);
void TrackView_BeginFastDraw(tKVTRACKVIEW* view);
void TrackView_DropBackBuffer(tKVTRACKVIEW* view);
void TrackView_DrawDragFeedback(tKVTRACKVIEW* view, const RECT* rect, DWORD id,
                                void (*draw)(tKVTRACKVIEW*, HDC, const RECT*, int), const RECT* clip);
void TrackView_Refresh(tKVTRACKVIEW* view);
// The pane rectangle of the event area.
inline const RECT& TrackView_EventRect(const tKVTRACKVIEW* view) { return view->paneRecords[0].rect; }

// Time mapping.
LONGLONG TrackView_TimeAtX(const tKVTRACKVIEW* view, int x);
int TrackView_XAtTime(const tKVTRACKVIEW* view, LONGLONG time);
int TrackView_XAtTimeCeil(const tKVTRACKVIEW* view, LONGLONG time);
LONGLONG TrackView_PixelsToTicks(const tKVTRACKVIEW* view, LONGLONG pixels);
LONGLONG TrackView_TicksToPixels(const tKVTRACKVIEW* view, LONGLONG ticks);
int TrackView_RowPosAtY(const tKVTRACKVIEW* view, int y);
int TrackView_YAtRowPos(const tKVTRACKVIEW* view, int position);
// Grid: a positive setting is ticks, 0 the default grid, a negative a note value.
double TrackView_GridTicks(const tKVTRACKVIEW* view, int setting, const _kvposfmt* format);
void TrackView_SetGridInterval(tKVTRACKVIEW* view, int setting);
LONGLONG TrackView_SnapDown(LONGLONG time, const tKVTRACKVIEW* view);
// The grid setting of the frame's grid-spacing commands (40510-40528); 0 for others.
int TrackView_GridSettingOfCommand(UINT id);

// Cursor, selection and loop.
#define KVTVSEL_SEEK 0x1u
#define KVTVSEL_SEEKUNLESSSCROLLED 0x2u
#define KVTVSEL_EXTEND 0x10u
#define KVTVSEL_LOOPFOLLOWS 0x20u
#define KVTVSEL_NOHISTORY 0x40u
#define KVTVSEL_HISTORYIFPENDING 0x80u
#define KVTVSEL_MOVELOOP 0x100u
void TrackView_SetCursorAndSelection(tKVTRACKVIEW* view, LONGLONG cursor, LONGLONG length, DWORD flags);
void TrackView_SetCursor(tKVTRACKVIEW* view, LONGLONG time, DWORD flags);
void TrackView_SetSelection(tKVTRACKVIEW* view, LONGLONG cursor, LONGLONG length);
void TrackView_SetSelectionRange(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length);
void TrackView_GetCurrentRange(const tKVTRACKVIEW* view, BOOL keepSelection, LONGLONG* start, LONGLONG* length,
                               BOOL check);
void TrackView_SetLoopRegion(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length, BOOL barsOnly);
void TrackView_ToggleLoop(tKVTRACKVIEW* view);
void TrackView_PreviousSelection(tKVTRACKVIEW* view);
void TrackView_ClearSelectionHistory(tKVTRACKVIEW* view);
void TrackView_MoveCursorByPixels(tKVTRACKVIEW* view, int n, BOOL extend, BOOL seek);
// By grid steps: n / 10 pixels, then to the grid line before (n < 0) or after;
// without a grid by n thousandths of the visible length.
void TrackView_MoveCursorBy(tKVTRACKVIEW* view, int n, BOOL extend, BOOL seek);
void TrackView_GoToEdge(tKVTRACKVIEW* view, int direction, BOOL extend, BOOL wholeProject);
void TrackView_SwapSelectionEnds(tKVTRACKVIEW* view);
void TrackView_DoubleLoopSelection(tKVTRACKVIEW* view);
void TrackView_HalveLoopSelection(tKVTRACKVIEW* view);
void TrackView_ShiftLoopSelectionLeft(tKVTRACKVIEW* view);
void TrackView_ShiftLoopSelectionRight(tKVTRACKVIEW* view);
BOOL TrackView_KeepsTimeSelection(const tKVTRACKVIEW* view);
// Selection drags (trackview_seldrag.cpp): by the grid, or from marker to
// marker; the hit code says which selection edge the press took.
void TrackView_BeginSelectionAt(tKVTRACKVIEW* view, BOOL byMarkers, int x, DWORD hitCode);
void TrackView_DragSelectionTo(tKVTRACKVIEW* view, int x, int y, BOOL finished);
void TrackView_EndSelectionDrag(tKVTRACKVIEW* view, int x, int y);
void TrackView_FinishSelectionDrag(tKVTRACKVIEW* view, BOOL cancelled);
void TrackView_CollapseSelection(tKVTRACKVIEW* view);
// To the previous (-1) or next (+1) marker of the bars; while playing the
// transport is sought there.
void TrackView_JumpToMarker(tKVTRACKVIEW* view, int direction, BOOL extend);

// Accessors.
LONGLONG TrackView_GetCursorPos(const tKVTRACKVIEW* view);
void TrackView_GetCursorAndSelection(const tKVTRACKVIEW* view, LONGLONG* cursor, LONGLONG* length);
void TrackView_GetTimeSelection(const tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length);
int TrackView_GetLoopRegion(const tKVTRACKVIEW* view, LONGLONG* start, LONGLONG* length);
BOOL TrackView_IsLoopOn(const tKVTRACKVIEW* view);
BOOL TrackView_IsPlaying(const tKVTRACKVIEW* view);
LONGLONG TrackView_GetEditPos(const tKVTRACKVIEW* view);
int TrackView_GetEditTool(const tKVTRACKVIEW* view);
int TrackView_GetFocusPane(const tKVTRACKVIEW* view);
HWND TrackView_GetWindow(const tKVTRACKVIEW* view);
// The play position while playing, else the cursor, as texts through owner
// slot 10 (both buffers start empty); 0 without a view.
int TrackView_GetPositionText(tKVTRACKVIEW* view, LPWSTR text, LPWSTR shortText);

// Time as text in measures, beats and ticks across the project's signature
// changes (plain ticks without a project); flags bit 0: measures and beats only.
int TrackView_TicksToText(const tKVTRACKVIEW* view, LPWSTR buffer, LONGLONG time, LONG format, DWORD flags);
LONGLONG TrackView_TextToTicks(const tKVTRACKVIEW* view, LPCWSTR text, LONG format);

// Owner-side operations on the main view.
// The loop region and flag; 1 (and update bit 0x40000) when anything changed.
int TrackView_MainSetLoop(LONGLONG start, LONGLONG length, BOOL on);
// The command-line time selection "start;length".
HRESULT TrackView_SetTimeSelection(LPCWSTR text);

// Scrolling and zoom.
#define KVTVR_PROGRAMMATIC 0x1u
#define KVTVR_EARLYOUT 0x2u
#define KVTV_ZOOM_WHOLE static_cast<int>(0x80000001u)
#define KVTV_ZOOM_ONETICK 0x7FFFFFFF
#define KVTV_ZOOM_PRESET static_cast<int>(0x80000000u)
void TrackView_SetVisibleRange(tKVTRACKVIEW* view, LONGLONG start, LONGLONG length, DWORD flags);
int TrackView_LevelForLength(const tKVTRACKVIEW* view, LONGLONG length);
LONGLONG TrackView_LengthForLevel(const tKVTRACKVIEW* view, int level);
void TrackView_ScrollPage(tKVTRACKVIEW* view, int mode);
BOOL TrackView_ScrollBy(tKVTRACKVIEW* view, LONGLONG dt, int dv);
BOOL TrackView_Zoom(tKVTRACKVIEW* view, int dh, int dv);
// The time half of the zoom alone (the owner's zoom slot passes its time delta here).
BOOL TrackView_ZoomTime(tKVTRACKVIEW* view, int dh);
void TrackView_ZoomStep(tKVTRACKVIEW* view, BOOL zoomIn, BOOL shift, BOOL ctrl, BOOL alt);
void TrackView_OnWheel(tKVTRACKVIEW* view, WPARAM wParam, LPARAM lParam);
BOOL TrackView_ZoomToRange(tKVTRACKVIEW* view, BOOL useLoop);
BOOL TrackView_ShowSelection(tKVTRACKVIEW* view);
void TrackView_SetProjectLength(tKVTRACKVIEW* view, LONGLONG end);
void TrackView_CenterOnCursor(tKVTRACKVIEW* view);
void TrackView_EnsureCursorVisible(tKVTRACKVIEW* view, BOOL centre);
void TrackView_SetTrackHeight(tKVTRACKVIEW* view, int start, int extent, DWORD flags);
int TrackView_VerticalLevelForExtent(const tKVTRACKVIEW* view, int extent);
int TrackView_VerticalExtentForLevel(const tKVTRACKVIEW* view, int level);

// Edge auto-scroll during drags (run from the message loop's idle callback).
#define KVTVAS_HORIZONTAL 0x1u
#define KVTVAS_ROWS 0x2u
#define KVTVAS_NOBLIT 0x4u
#define KVTVAS_UPDATE 0x8u
#define KVTVAS_REVERSE 0x10u
#define KVTVAS_SLOW 0x20u
#define KVTVAS_PASTEND 0x40u
#define KVTVAS_MIDDLE 0x80u
#define KVTVAS_NOACCEL 0x100u
// Caller flags: 0x1-0x10 as they are, 0x20 past the end, 0x40 middle button, 0x80 no acceleration.
void TrackView_StartAutoScroll(tKVTRACKVIEW* view, int x, int y, const RECT* rect, const RECT* margins, DWORD flags);
void TrackView_StopAutoScroll(tKVTRACKVIEW* view);
// One step (the idle callback): 1 to be called again, 0 when it stopped or a message waits.
int TrackView_AutoScrollStep(MSG* msg, void* view);

// Playback.
void TrackView_PlaybackStarted(tKVTRACKVIEW* view, LONGLONG position);
void TrackView_PlaybackStopped(tKVTRACKVIEW* view);
void TrackView_SetPlayPosition(tKVTRACKVIEW* view, LONGLONG position, BOOL noScroll);

// Rows (trackview_rows.cpp).
#define KVTVS_FIXEDROWS 0x80000u
#define KVTV_ROW_NONE (-2)
#define KVTV_ROW_ABOVE (-3)
#define KVTV_ROW_BELOW (-4)
// The project's track tree, null without one.
tKVTRACKNODE* TrackView_TreeRoot(const tKVTRACKVIEW* view);
void TrackView_LayoutRows(tKVTRACKVIEW* view);
int TrackView_RowAtY(const tKVTRACKVIEW* view, int y);
int TrackView_RowAtYExtended(const tKVTRACKVIEW* view, int y);
// Where a track dropped at y goes: the row index it takes and its parent.
int TrackList_DropTarget(const tKVTRACKVIEW* view, int y, tKVTRACKNODE** parent);

// Event drag primitives (trackview_eventdrag.cpp). An offset drag opens one
// undo step; 0 when it cannot start (no event, or no room either way: the
// step is rolled back then).
int TrackView_BeginOffsetDrag(tKVTRACKVIEW* view);
// Moves the drag set by a delta (snapped unless told not to, kept within the
// limits); the delta in force.
LONGLONG TrackView_MoveDraggedEvents(tKVTRACKVIEW* view, LONGLONG delta, BOOL noSnap);
void TrackView_EndEventDrag(tKVTRACKVIEW* view, BOOL rollBack);
void TrackView_DeselectEvent(tKVTRACKVIEW* view, tKVEVENT* event);
// The tooltip of an event hit into the view's tip text; 1 when there is one.
int TrackView_EventTooltip(tKVTRACKVIEW* view, tKVEVENT* event, int x, int y, DWORD hitCode);
// The drag kind of an event hit's flags: 1 start, 2 end, 3 fade, 4 gain line, 0 none.
int TrackView_EdgeKind(DWORD hitFlags);

// Row iteration and bus access (trackview_rowiter.cpp): read-only walks of
// the view's project; without one every count is 0 and every lookup none.
struct tKVTRACKITER {
  const tKVTRACKVIEW* view;
  LONG index;  // -1 before the first track
};
BOOL TrackIter_Next(tKVTRACKITER* it);
tKVTRACK* TrackIter_Get(const tKVTRACKITER* it);
LONG TrackView_GetTrackCount(const tKVTRACKVIEW* view);
tKVTRACKNODE* TrackView_GetRow(const tKVTRACKVIEW* view, LONG index);
tKVTRACK* TrackView_GetRowTrack(const tKVTRACKVIEW* view, LONG index);
tKVTRACKNODE* TrackView_FindRowByIndex(const tKVTRACKVIEW* view, LONG rowNumber);
struct IKVMixerIn;
LONG TrackView_GetBusCount(const tKVTRACKVIEW* view);
IKVMixerIn* TrackView_GetBus(const tKVTRACKVIEW* view, LONG index);
LONG TrackView_GetBusIndex(IKVMixerIn* bus);

// Marker bars (trackview_markerbar.cpp: pane tables, layout, hit test,
// cursor, help; trackview_markerimage.cpp: image strips; trackview_markers.cpp:
// numbers, adding, time texts, menus; trackview_snaptimes.cpp: the snap-time
// list; trackview_bardrag.cpp: loop and marker drags; trackview_overlays.cpp).
// The bars' paint keeps in each marker's view words its painted x (0), its
// label width (1) and its paint flags (2: KVTVMP_*).
#define KVTVMP_SELECTED 0x1u
#define KVTVMP_HIGHLIGHT 0x4u
#define KVMARKER_DRAGFLAGS 0x3C0000u
#define KVMARKER_DRAGGED 0x40000u
#define KVMARKER_DRAGGEDEND 0x80000u
#define KVMARKER_DRAGALT 0x100000u
#define KVMARKER_DRAGTEMPO 0x200000u
// State: the selection follows a loop drag.
#define KVTVS_SELFOLLOWSLOOP 0x10000u
// Hit codes of the bars.
#define KVTVH_LOOPBAND 8u
#define KVTVH_LOOPSTART 9u
#define KVTVH_LOOPEND 10u
#define KVTVH_MARKER 16u
#define KVTVH_MARKERLABEL 20u
#define KVTVH_REGION 32u
#define KVTVH_REGIONSTART 33u
#define KVTVH_REGIONEND 34u
#define KVTVH_REGIONLABEL 37u
#define KVTVH_SELSTART 253u
#define KVTVH_SELEND 254u
#define KVTVH_SELINSIDE 255u
#define KVTV_PANE_COMMANDS 12
#define KVTV_PANE_CDTRACKS 13
// A marker time text's room.
#define KVTV_TIMETEXT_CHARS 64
extern const tKVTVPANEOPS g_kvTvMarkerBarPane;
extern const tKVTVPANEOPS g_kvTvCommandBarPane;
int TrackView_MarkerBarCreate(tKVTRACKVIEW* view, tKVTVPANE* pane, int destroy);
void TrackView_MarkerBarLayout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining);
void TrackView_CommandBarLayout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining);
DWORD TrackView_MarkerBarHitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
DWORD TrackView_MarkerBarCursor(tKVTRACKVIEW* view, tKVTVPANE* pane, DWORD hitCode);
void TrackView_MarkerBarHelp(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y);
// Image strips: rows of images (one per colour) of size, four columns (five
// with flag 0x40); the mask keys 0xFF00FF. FALSE leaves the strip empty.
BOOL TrackView_BuildMarkerStrip(tKVTRACKVIEW* view, HDC dc, tKVMASKBMP* strip, SIZE size, const COLORREF* colours,
                                int count, DWORD flags);
BOOL TrackView_BuildMarkerStripUI(tKVTRACKVIEW* view, HDC dc, tKVMASKBMP* strip, SIZE size, const int* colourIds,
                                  int count, DWORD flags);
void TrackView_PaintMarkerFlag(HDC dc, const RECT* rect, COLORREF colour);
void TrackView_PaintMarkerImage(int y, HDC dc, const tKVMASKBMP* strip, const _kvtarnmarker* marker, int numberLimit,
                                const RECT* clip);
void TrackView_PaintRegionEndImage(const tKVMASKBMP* strip, HDC dc, const _kvtarnmarker* marker, int numberLimit, int y,
                                   int x, const RECT* clip);
// "name:comment" with tabs and colons of the name escaped by a tab.
void MarkerText_Split(LPWSTR name, int nameCapacity, LPWSTR comment, int commentCapacity, LPCWSTR text);
HRESULT MarkerText_Join(LPWSTR out, int capacity, LPCWSTR name, LPCWSTR comment);
int MarkerList_CompareTimes(DWORD_PTR criteria, const void* a, const void* b);
void TrackView_RebuildMarkerBars(tKVTRACKVIEW* view);
HRESULT TrackView_AddSnapTime(tKVTRACKVIEW* view, LONGLONG time);
LONGLONG TrackView_StepSnapTime(tKVTRACKVIEW* view, LONGLONG time, int steps, LONG* index);
LONGLONG MarkerList_FindNearest(tKVTRACKVIEW* view, LONGLONG time, LONG* index);
// Sets the marker list of the view (the marker bar's default) or of one
// bar; the source is told of later changes; the bars are rebuilt and
// repainted. Null: none.
void TrackView_SetMarkerList(tKVTRACKVIEW* view, tKVLISTADAPTER* source);
void TrackView_SetPaneMarkerList(tKVTRACKVIEW* view, int pane, tKVLISTADAPTER* source);
// The bar's marker list (the pane's source, or the view's default).
tKVLISTADAPTER* TrackView_GetPaneTimeScale(tKVTRACKVIEW* view, int pane);
tKVLIST* TrackView_CallPaneTimeScale(tKVTRACKVIEW* view, int pane);
BOOL TrackView_ShowsFocusTrackMarkers(tKVTRACKVIEW* view, int pane);
int TrackView_BarListKind(tKVTRACKVIEW* view, int pane);
_kvtarnmarker* TrackView_FindMarkerByNumber(tKVTRACKVIEW* view, int pane, DWORD number);
DWORD TrackView_NextMarkerNumber(tKVTRACKVIEW* view, int pane);
BOOL TrackView_MarkerExists(int pane, tKVTRACKVIEW* view, BOOL region, LONGLONG start, LONGLONG length);
HRESULT TrackView_AddMarker(tKVTRACKVIEW* view, int pane, BOOL region, LONG number, LONGLONG start, LONGLONG length,
                            BOOL absolute, LPCWSTR name, _kvtarnmarker** out);
HRESULT TrackView_AddProjectMarker(tKVTRACKVIEW* view, BOOL region, LONG number, LONGLONG start, LONGLONG length,
                                   BOOL absolute, LPCWSTR name, _kvtarnmarker** out);
void TrackView_MoveMarkerBy(_kvtarnmarker* marker, tKVPROJECT* project, LONGLONG ticks);
// Into a buffer of KVTV_TIMETEXT_CHARS.
void TrackView_MarkerTimeText(BOOL absolute, tKVTRACKVIEW* view, LPWSTR buffer, LONGLONG time);
void TrackView_BeginBarLoopDrag(tKVTRACKVIEW* view, int x, int y, DWORD hitCode);
LONGLONG TrackView_LoopDragTo(tKVTRACKVIEW* view, LONGLONG time, BOOL noSnap, BOOL quiet);
void TrackView_SetLoopStartHere(tKVTRACKVIEW* view);
void TrackView_SetLoopEndHere(tKVTRACKVIEW* view);
void TrackView_BeginMarkerDrag(tKVTRACKVIEW* view, int pane, _kvtarnmarker* marker, int x, int y, BOOL endFlag);
void TrackView_CullBarMenu(HMENU menu, tKVTRACKVIEW* view, int pane);
UINT TrackView_LoopDoubleClickCommand(tKVTRACKVIEW* view);
void Snap_UpdateMenu(HMENU menu, tKVTRACKVIEW* view);
void Snap_CheckGridMenu(HMENU menu, DWORD gridLow, DWORD gridHigh);
void TrackView_PaintBarOverlays(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip);
// The "Downbeat" box at x: the word in white on UI colour 151, as wide as
// the word (never past the bar's right edge), over the bar's height, and a
// black line one pixel wide at x; the box drawn (empty when none) in box.
void TrackView_PaintDownbeatBox(HDC dc, const RECT* bar, int x, RECT* box);
void TrackView_PaintRegionLines(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVLISTADAPTER* source, int penId,
                                BOOL solid);
LONGLONG TrackView_SnapTickToGrid(tKVTRACKVIEW* view, LONGLONG time);
// Snapping is on and snaps to markers.
BOOL TrackView_SnapsToMarkers();
// The end a bar drag may reach.
LONGLONG TrackView_TimelineEnd(const tKVTRACKVIEW* view);

// Project binding and updates.
void TrackView_SetProject(tKVTRACKVIEW* view, tKVPROJECT* project);
void TrackView_OnUpdate(tKVTRACKVIEW* view, DWORD word1, DWORD word2);
void TrackView_RepaintForDrag(tKVTRACKVIEW* view, DWORD word1, DWORD word2);
// Dock slot 1: the docking framework gives the view another window (null:
// the view loses its window). 0.
LRESULT TrackView_ContainerChanged(tKVTRACKVIEW* view, HWND window);
// Binds (or with a null window unbinds) the view's envelope editor with the
// target callbacks of the main view.
void TrackView_BindEnvelopeEditor(tKVTRACKVIEW* view, HWND window);
// The envelope editor's menus come from the program's resources and ask the
// main view about the clipboard and its time selection.
void TrackView_InstallEnvelopeMenus();
// Rebuilds the selected-events list from the events' selected flags.
void TrackView_CollectSelectedEvents(tKVTRACKVIEW* view);
// The scrollable length from the project: never below the default length.
void TrackView_UpdateProjectLength(tKVTRACKVIEW* view);
