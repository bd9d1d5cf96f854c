// The paint list of the event area: one item per visible row, event piece
// and groove piece, built once per paint and then painted pass by pass; and
// the event display records the fades, the tools and single-event repaints
// read between paints.
//
// Files: eventpaint_list.cpp (building), eventpaint.cpp (the passes),
// eventpaint_loop.cpp (loop waveforms, cached loop bitmaps, level bars),
// eventpaint_body.cpp (one event's body for another window).
#pragma once

#include <vector>

#include "trackview/trackview.h"

struct tKVMEDIASTREAM;
struct tKVGROOVEREGION;
struct tKVTVPAINTLIST;
struct tKVTVPAINTITEM;

// One per event and groove region, laid out anew by each paint.
struct tKVTVDISPLAY {
  LONGLONG sourcePosition;
  LONGLONG displayStart;
  LONGLONG displayLength;
  RECT rect;
  int width, height;
  int firstX, lastX;
  DWORD flags;  // KVTVDISP_*
};
#define KVTVDISP_LAIDOUT 0x1u
#define KVTVDISP_LABEL 0x2u

// Item flags.
#define KVTVPI_ROW 0x1u
#define KVTVPI_DIMMED 0x4u
#define KVTVPI_CROSSFADE 0x10u
#define KVTVPI_SELECTED 0x40u
#define KVTVPI_INSEL 0x80u
#define KVTVPI_INSEL2 0x400u
#define KVTVPI_PARTSEL 0x100u
#define KVTVPI_CONTLEFT 0x800u
#define KVTVPI_STARTEDGE 0x2000u
#define KVTVPI_CONTRIGHT 0x1000u
#define KVTVPI_ENDEDGE 0x4000u
#define KVTVPI_FIRST 0x8000u
#define KVTVPI_FOLDERROW 0x40000u
#define KVTVPI_INFOLDER 0x80000u
#define KVTVPI_GROOVE 0x100000u

// A content painter: (DC, clip, item, list) -> 1 when something was drawn.
typedef int (*KVTVCONTENTPROC)(tKVTRACKVIEW* view, HDC dc, const RECT* clip, const tKVTVPAINTITEM* item,
                               const tKVTVPAINTLIST* list);

struct tKVTVPAINTITEM {
  void* object;  // the event, the track (row items) or the groove region
  tKVMEDIASTREAM* stream;
  LONGLONG clipped;  // ticks cut off at the left by the guard range
  LONGLONG start;
  LONGLONG length;
  RECT rect;     // the piece; row items: the event band, bottom one pixel higher
  RECT edge;     // row items: the edge band
  RECT row;      // row items: the whole row
  int colour;    // palette index
  int selLeft, selRight;
  tKVTVDISPLAY* display;
  tKVTRACK* track;
  DWORD flags;
  tKVTRACKNODE* folderRow;
  KVTVCONTENTPROC content;
};

struct tKVTVPAINTLIST {
  HDC dc;
  DWORD second;
  HPEN pens[2];  // the fades' normal and selected pens
  int rowsBottom;
  LONG fullScale;
  double ticksPerPixel;
  DWORD viewFlag;  // the bus lane flag of the view
  LONGLONG start, length;
  int width;
  int paneLeft, paneTop;
  LONGLONG editPosition;
  DWORD dragFlag;
  LONGLONG clipStart, clipEnd;
  RECT clip;
  std::vector<tKVTVPAINTITEM> items;
  // Display records of the events and regions met in this paint; reserved
  // before building so that the items' pointers into it stay valid.
  std::vector<tKVTVDISPLAY> displays;
};

// --- Building (eventpaint_list.cpp) ---
// Null when memory runs out; `previous` is reused (or freed).
tKVTVPAINTLIST* TrackView_BuildPaintList(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVTVPAINTLIST* previous);
void TrackView_FreePaintList(tKVTVPAINTLIST* list);
// The display record of an event or groove region from the last paint, or null.
const tKVTVDISPLAY* TrackView_DisplayOf(const tKVTRACKVIEW* view, const void* object);
// Tick and pixel with the list's own copy of the visible range.
LONGLONG PaintList_TickToX(const tKVTVPAINTLIST* list, LONGLONG tick);
LONGLONG PaintList_XToTick(const tKVTVPAINTLIST* list, int x);
// The first event of a sorted track list that reaches the tick, else the
// first starting at or after it (the count when none does).
LONG TrackView_FirstEventFrom(const tKVTRACK* track, LONGLONG tick);

// --- Painting (eventpaint.cpp) ---
void TrackView_PaintRows(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVTVPAINTLIST* list);
void TrackView_PaintBelowRows(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVTVPAINTLIST* list);
void TrackView_PaintRowBackgrounds(tKVTRACKVIEW* view, HDC dc, const RECT* clip, tKVTVPAINTLIST* list);
// The content callbacks by stream kind.
int TrackView_AudioContent(tKVTRACKVIEW* view, HDC dc, const RECT* clip, const tKVTVPAINTITEM* item,
                           const tKVTVPAINTLIST* list);
int TrackView_MidiContent(tKVTRACKVIEW* view, HDC dc, const RECT* clip, const tKVTVPAINTITEM* item,
                          const tKVTVPAINTLIST* list);
// The lines of a groove pattern over a piece [x0, x1) from `from` to `to`
// ticks; a pattern of length 0 draws nothing. The lines drawn.
int TrackView_PaintGrooveLines(tKVTRACKVIEW* view, HDC dc, const tKVGROOVEREGION* region, const RECT* piece,
                               LONGLONG from, LONGLONG to, COLORREF pen);

// --- Loop waveforms and level bars (eventpaint_loop.cpp) ---
// The waveform cache of a loop track lives in its three GDI handles
// (normal, selected, a third freed with them).
// 0 cached, 1 not applicable, negative on failure (E_FAIL past 8,192
// pixels, E_OUTOFMEMORY).
HRESULT TrackView_CacheLoopBitmaps(tKVTRACK* track, const tKVTVPAINTITEM* item, HDC dc, const RECT* repeat,
                                   int reserved, COLORREF light, COLORREF base, COLORREF shadow);
int TrackView_BlitLoopBitmap(tKVTRACK* track, HDC dc, int x, int y, int width, int sourceX, int selected);
struct tKVLOOPWAVEREC {
  const tKVEVENT* event;
  tKVMEDIASTREAM* stream;
};
void TrackView_PaintLoopWaveform(const tKVLOOPWAVEREC* record, HDC dc, const RECT* rect, COLORREF colour,
                                 int repeatColumns, int repeatWidth, int offset, BOOL selected, BOOL inSelection,
                                 BOOL dimmed, BOOL crossfade, int reserved);
// State 0 normal, 1 selected, 2 in selection.
void TrackView_PaintLevelBar(tKVTRACK* track, HDC dc, const RECT* rect, int state);
void TrackView_PaintLevelColumn(HDC dc, int left, int right, int top, int bottom, int middle, SHORT minimum,
                                SHORT maximum, LONG scale, COLORREF colour);
// Reads `columns` peak columns of a stream from `firstFrame` over `frames`;
// the columns filled.
int TrackView_ReadPeaks(tKVMEDIASTREAM* stream, LONGLONG firstFrame, LONGLONG frames, int columns, SHORT* out);

// --- One event's body for another window (eventpaint_body.cpp) ---
int TrackView_PaintEventBody(tKVTRACKVIEW* view, const tKVEVENT* event, tKVTVPANE* pane, HDC dc, const RECT* rect);
int TrackView_PaintEventBodyAudio(tKVTRACKVIEW* view, tKVMEDIA* media, tKVTVPANE* pane, HDC dc, const RECT* rect);
int TrackView_PaintEventBodyMidi(tKVTRACKVIEW* view, const tKVEVENT* event, tKVTVPANE* pane, HDC dc,
                                 const RECT* rect, COLORREF body, COLORREF selection);
void TrackView_PaintBodyLines(HDC dc, const SHORT* peaks, const RECT* rect, int channels, int samples, LONG scale,
                              COLORREF colour, LONG scale2, BOOL centreLine);
int TrackView_PaintBodyText(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* rect, LONGLONG endTick,
                            LPCWSTR text);
double Track_GetDisplayTempo(const tKVTRACK* track);

// --- The fade value tip (fades_tip.cpp) ---
void TrackView_ArmFadeTip(tKVTRACKVIEW* view, const tKVEVENT* event, DWORD code);
void TrackView_PaintFadeTip(tKVTRACKVIEW* view, HDC dc);
void TrackView_ShowFadeTip(tKVTRACKVIEW* view);
void TrackView_HideFadeTip(tKVTRACKVIEW* view);
BOOL TrackView_FadeTipArmed();

// --- Bus lanes (fades_tip.cpp) ---
struct IKVMixerIn;
// Sets the view's lane flag and the bus's lane height (24..500; negative:
// the default); repaints and marks the change unless nothing changed.
void TrackView_SetBusLaneHeight(tKVTRACKVIEW* view, IKVMixerIn* bus, LONG defaultHeight, LONG height, BOOL flag);
LONG TrackView_GetBusLaneHeight(IKVMixerIn* bus, LONG defaultHeight);
