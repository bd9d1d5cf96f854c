// The main track view's transport: the query slots through which the view
// starts, stops and seeks playback, and the frame's transport commands.
#pragma once

#include "platform/types.h"
#include "res/commandids.h"

struct tKVTRACKVIEW;
struct tKVTVQUERYOPS;

// The main view's query table (start, stop, seek, transport position).
const tKVTVQUERYOPS* TrackView_FrameQueries();
// Play, Play from Start, Stop, Pause and the play toggles through the view's
// query slots; FALSE for other commands or a view without queries.
BOOL TrackView_TransportCommand(tKVTRACKVIEW* view, UINT id);
