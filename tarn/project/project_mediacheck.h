// The project's media files while the program is away and when it comes
// back: they are let go so another program may write them, and whatever
// changed on disk meanwhile is read again.
#pragma once

#include "platform/types.h"

struct tKVPROJECT;

// Closes every media file of the project (the same step the external
// editors take): the media go offline until they are reopened.
void Project_ReleaseMediaFiles(tKVPROJECT* project);
// TRUE when a media of the project is offline or its file's time is not the
// one it was read at (media missing since the open do not count).
BOOL Project_MediaChangedOnDisk(tKVPROJECT* project);
// Reopens the offline media of the program's pool (files changed on disk
// read afresh, with their new lengths); media that stay missing go through
// the missing-media walk. The views then redraw what changed. The walk's or
// the reopen's failure, else S_OK.
HRESULT Project_RecheckMedia(tKVPROJECT* project);
