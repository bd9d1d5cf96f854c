// Edits of the track tree as undo steps: a new folder, duplicating and
// deleting tracks (a folder goes with everything inside it).
#pragma once

#include "platform/types.h"
#include "project/project.h"
#include "project/track.h"
#include "tracks/tracktree.h"

// Whether a node is selected: the track list installs its own test; without
// it a track node is selected with its track (KVTRACKF_SELECTED) and a
// folder never. Null restores that.
void TrackTree_SetSelectionQuery(BOOL (*isSelected)(const tKVTRACKNODE* node));
BOOL TrackNode_IsSelected(const tKVTRACKNODE* node);

// Step 48: a folder "Folder" after the focus row in its folder (at the end
// of the focus row's folder when the next row is elsewhere; at the root's
// end without focus). The new node comes back in *out.
HRESULT Project_MakeFolderTrack(tKVPROJECT* project, tKVTRACKNODE* focus, tKVTRACKNODE** out);
// Step 50: copies of the selected tracks when `node` is selected, else of
// its track, each right after its source in the same folder.
HRESULT Project_DuplicateSelectedTracks(tKVPROJECT* project, tKVTRACKNODE* node);
// Step 51: the selected nodes (folders with everything inside) when no
// track is given or the given one is selected, else that track alone.
HRESULT Project_DeleteTracks(tKVPROJECT* project, tKVTRACK* track);
