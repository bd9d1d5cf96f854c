// What the frame shows of the project: its title, and the sweep of the media
// pool that lets go of files nothing uses any more.
#pragma once

#include "platform/types.h"
#include "project/project.h"
#include "tracks/media.h"

// "<file name>[ *] - <application title>", " *" while the project has
// unsaved changes. Writes into `out` (the frame's text when out is null and
// the frame exists); the length written.
int Frame_FormatTitle(tKVPROJECT* project, LPWSTR out, int capacity);
void Frame_UpdateTitle(tKVPROJECT* project);

// Under the write lock: entries no track uses leave the pool (a media no
// other pool holds is freed, closing its file); then the views are told at
// once. Media in use keep their readers: closing them would take them
// offline under the tracks that play them.
HRESULT MediaPool_Sweep(tKVPROJECT* project);
