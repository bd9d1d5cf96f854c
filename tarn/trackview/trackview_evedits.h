// Event edits run by the view's commands: crossfades over the overlaps of
// selected events on two tracks, and an event inserted at the play position.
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
