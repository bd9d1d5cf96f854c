// Small project operations the views and commands call: the undo edit mark,
// the project words, tracks playing a media, stream lookups, groove uses
// held by an object and the groove replacement question, list reuse.
#pragma once

#include "platform/types.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "tracks/track.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/globalptr.h"
#include "tracks/media.h"
#include "tracks/tracktree.h"

// The undo manager's changes-added word (the external-editor command).
DWORD Project_GetUndoEditMark(tKVPROJECT* project);
void Project_ClearUndoEditMark(tKVPROJECT* project);
DWORD* Project_GetProjectWords(tKVPROJECT* project);
tKVTRACKNODE* Project_GetTrackTree(tKVPROJECT* project);
tKVLIST* Project_GetTrackTreeChildren(tKVPROJECT* project);
// Every track playing the media is marked changed.
void Project_MarkMediaUsersChanged(tKVPROJECT* project, tKVMEDIA* media);
// The track's media stream of a kind; null without media or when offline.
tKVMEDIASTREAM* Track_FindMediaStream(tKVTRACK* track, DWORD kind);
// Empties the list, or creates it (items in place, growth 16).
HRESULT List_ResetOrCreate(tKVLIST** list, DWORD itemSize);
// A zero-filled, locked global block (freed with KvGlobalFreePtr); null
// when there is no memory.
inline LPVOID App_AllocZero(DWORD bytes) { return KvGlobalAllocPtr(bytes); }

// An object's groove: the pool's use moves from the old groove to the new.
void GrooveRef_Set(tKVPROJECT* project, tKVGROOVEREC** holder, tKVGROOVEREC* groove);
void GrooveRef_Clear(tKVGROOVEREC** holder, tKVPROJECT* project);
// A groove of that name exists: asks whether to replace it; No answers
// KVERR_CANCELLED, Yes gives the existing groove. S_FALSE and null
// when there is none.
HRESULT GroovePool_ConfirmReplace(tKVPROJECT* project, LPCWSTR name, tKVGROOVEREC** out);
// Tracks whose media's content changed on disk: loop tracks whose media
// still suggests a loop re-bind to it; offline media are left alone. The
// last failure, or S_OK.
HRESULT Project_ReloadChangedMedia(tKVPROJECT* project);
// Every bus with an effect chain: 0 bypasses the whole chain (the chain's
// bypass-all), 1 ends that bypass.
HRESULT Project_EnableBusEffects(tKVPROJECT* project, BOOL enable);
// Audio tracks whose media's content changed on disk are marked changed:
// their events are built again at the next length update.
void Project_MarkChangedMediaEvents(tKVPROJECT* project);
// Under the write lock: a groove of that name with the data joins the pool
// (a groove of that name already there is answered instead).
HRESULT GroovePool_AddLocked(tKVPROJECT* project, LPCWSTR name, const tKVGROOVEDATA* data, tKVGROOVEREC** out);
// A loop's stretch data as a groove at 24,576 ticks per quarter.
HRESULT GroovePool_AddFromLoop(tKVPROJECT* project, LPCWSTR name, tKVLOOP* loop, tKVGROOVEREC** out);
