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

// Mute and solo of tree nodes (not undo steps): a track node's state is
// its track's; folders keep theirs where the track list installs them.
struct tKVNODESTATEOPS {
  BOOL (*get)(const tKVTRACKNODE* folder, DWORD flag);
  void (*set)(tKVTRACKNODE* folder, DWORD flag, BOOL on);
};
void TrackTree_SetFolderStateOps(const tKVNODESTATEOPS* ops);
// The node and, when it is selected, every other selected node.
void Project_SetNodesMuted(tKVPROJECT* project, tKVTRACKNODE* node, BOOL on);
void Project_SetNodesSoloed(tKVPROJECT* project, tKVTRACKNODE* node, BOOL on);
// Not exclusive: the opposite of the node's state through the calls above;
// exclusive (Ctrl): every other node off, the node the opposite of its state.
void Project_ToggleNodeMute(tKVPROJECT* project, tKVTRACKNODE* node, BOOL exclusive);
void Project_ToggleNodeSolo(tKVPROJECT* project, tKVTRACKNODE* node, BOOL exclusive);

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
