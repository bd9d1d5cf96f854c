// Where the interactive tutorials point in the main track view: its panes
// and scroll bar parts, the rows of a track or bus kind and their header
// parts, and an event with its edges, fade handles and gain line. Every
// rectangle is in the view's client coordinates; a query that cannot show
// its target answers a code that tells the tutorial what the user must do
// first (scroll, zoom, widen the area).
#pragma once

#include "platform/types.h"

struct tKVTRACKVIEW;

// A row of a kind: kinds 0..5 are tracks (0 any track, 2 audio, 4 MIDI),
// 6 and above buses. The index is the match among rows of that kind (for a
// bus, the bus index); the part picks a sub-rectangle.
struct tKVTUTORROW {
  int index;
  int kind;
  int part;
};
// An event of the first row of a kind: its index on the track and the target.
struct tKVTUTOREVENT {
  tKVTUTORROW row;
  int eventIndex;
  int type;
};

#define KVTUTORROW_BUSKIND 6

// Event targets.
#define KVTUTOREV_EVENT 0
#define KVTUTOREV_START 1
#define KVTUTOREV_END 2
#define KVTUTOREV_FADEIN 5
#define KVTUTOREV_FADEOUT 6
#define KVTUTOREV_GAIN 7

// Answers of the row and event queries.
#define KVTUTOR_SHOWN 0
#define KVTUTOR_SCROLLUP 1
#define KVTUTOR_SCROLLDOWN 2
#define KVTUTOR_NOROOM 3
#define KVTUTOR_SCROLLLEFT 4
#define KVTUTOR_SCROLLRIGHT 5
#define KVTUTOR_OVERTOP 6
#define KVTUTOR_ZOOMOUT 7
#define KVTUTOR_NOTARGET 8
#define KVTUTOR_OVERLAPLEFT 9
#define KVTUTOR_OVERLAPRIGHT 10
#define KVTUTOR_FADELEFT 11
#define KVTUTOR_FADERIGHT 12
#define KVTUTOR_TOOSMALL 13

// Elements 0..14 of the view (scroll arrows, zoom buttons, event area, track
// list areas, tempo controls, ruler, the timeline with its bars); any other
// number fills an empty rectangle. Always 0.
int TrackView_GetUiElementRect(tKVTRACKVIEW* view, int element, RECT* out);
int TrackView_GetRowHeaderRect(tKVTRACKVIEW* view, const tKVTUTORROW* target, RECT* out);
int TrackView_GetRowRect(tKVTRACKVIEW* view, const tKVTUTORROW* target, RECT* out);
int TrackView_GetEventTargetRect(tKVTRACKVIEW* view, const tKVTUTOREVENT* target, RECT* out);
BOOL TrackView_IsRowSelected(tKVTRACKVIEW* view, const tKVTUTORROW* target);
// Parts 0 and 1: the rows of the target's kind; part 2: the target row's envelopes.
int TrackView_CountRows(tKVTRACKVIEW* view, const tKVTUTORROW* target);
int TrackView_GetRowEventCount(tKVTRACKVIEW* view, const tKVTUTORROW* target);
// Fields 0 start, 1 end, 2 length of the time display; others empty.
void TrackView_GetTimeFieldRect(tKVTRACKVIEW* view, int field, RECT* out);
// The track list's right 5 pixels, where its width is dragged.
void TrackView_GetSplitterRect(tKVTRACKVIEW* view, RECT* out);
