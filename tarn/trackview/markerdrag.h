// A marker's drag on its bar after the press (markerdrag.cpp); the press
// itself is TrackView_BeginMarkerDrag.
#pragma once

#include "platform/types.h"

struct tKVTRACKVIEW;
struct tKVTVPANE;

// Cursor flags a click on a marker adds with Ctrl and with Shift.
#define KVMARKERDRAG_CURSOR_CTRL 0x100u
#define KVMARKERDRAG_CURSOR_SHIFT 0x10u

// One step at mouse x: the marker, region start or region end to the time
// there (snapped unless noSnap), or the tempo matched for a tempo drag.
void MarkerDrag_Step(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, BOOL noSnap);
// The drag ends: the list sorted (unless cancelled) and the step closed,
// rolled back when cancelled.
void MarkerDrag_End(tKVTRACKVIEW* view, int pane, BOOL cancelled);
// A press released without moving: the cursor to the marker (a region's
// end for its end handle); no undo entry.
void MarkerDrag_Click(tKVTRACKVIEW* view, DWORD hitCode, DWORD keys);
