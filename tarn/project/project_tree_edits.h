// Edits of the track tree as undo steps: a new folder, duplicating and
// deleting tracks (a folder goes with everything inside it).
#pragma once

#include "platform/types.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"

// Folder flags as the node stream stores them.
#define KVFOLDERF_SELECTED 0x1u
#define KVFOLDERF_COLLAPSED 0x2u
#define KVFOLDERF_MUTED 0x4u
#define KVFOLDERF_SOLOED 0x8u
#define KVFOLDERF_SILENCED 0x10u

// Whether a node is selected: the track list installs its own test; without
// it a track node is selected with its track (KVTRACKF_SELECTED) and a
// folder with KVFOLDERF_SELECTED. Null restores that.
void TrackTree_SetSelectionQuery(BOOL (*isSelected)(const tKVTRACKNODE* node));
BOOL TrackNode_IsSelected(const tKVTRACKNODE* node);

// Mute and solo of tree nodes (not undo steps): a track node's state is
// its track's (KVTRACKF_MUTE, KVTRACKF_SOLO); a folder keeps its own in its
// flags, muting clearing solo and the other way round.
BOOL TrackNode_GetState(const tKVTRACKNODE* node, DWORD flag);
void TrackNode_SetState(tKVTRACKNODE* node, DWORD flag, BOOL on);
// The first folder above the node (below the root) that is muted or soloed
// decides: muted-by answers TRUE when it is muted, soloed-by when soloed.
BOOL TrackNode_MutedByFolder(const tKVTRACKNODE* node);
BOOL TrackNode_SoloedByFolder(const tKVTRACKNODE* node);
// The silenced state that playback honours (track flag 0x20000, folder
// KVFOLDERF_SILENCED).
BOOL TrackNode_IsSilenced(const tKVTRACKNODE* node);
void TrackNode_SetSilenced(tKVTRACKNODE* node, BOOL on);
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
