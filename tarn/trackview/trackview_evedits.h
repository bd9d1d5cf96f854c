// Event edits run by the view's commands: crossfades over the overlaps of
// selected events on two tracks, an event inserted at the play position,
// and the keyboard nudge of the selected events.
#pragma once

#include "trackview/trackview.h"

// The overlaps of the selected events of the first two tracks become
// matching fade-out and fade-in pairs, as one undo step; TRUE when any
// fade changed. Events lying inside another are left alone.
BOOL TrackView_CrossfadeSelected(tKVTRACKVIEW* view);
// An event of the media's natural length on the focus track at the play
// position (the cursor while no playback line shows), snapped to the grid,
// replacing what it covers; one undo step. S_FALSE without a focus track.
HRESULT TrackView_InsertEventAtPlayCursor(tKVTRACKVIEW* view);
// The keyboard nudge: during a mouse drag or while the view holds the
// capture the pointer moves by `amount` pixels instead, so the drag follows;
// otherwise the selected events move by `amount` pixels (unit 0), grid
// steps (unit 1) or lengths of the first selected event (unit 3), not
// before 0, as one undo step. FALSE when nothing was nudged.
BOOL TrackView_NudgeSelectedEvents(tKVTRACKVIEW* view, LONGLONG amount, int unit);
