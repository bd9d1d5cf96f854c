// Track list operations on items (tracks and events in one list), adding a
// track with its tree node, the solo switch of the command line, event
// range queries and the project length.
#pragma once

#include "platform/types.h"
#include "project/project.h"
#include "tracks/track.h"

struct tKVEVENT;

HRESULT Project_AddTrack(tKVTRACK** out, tKVPROJECT* project, DWORD kind, tKVLIST* list, LONG treeIndex,
                         LPCWSTR name);
HRESULT Project_AddTrackAt(tKVTRACK** out, tKVPROJECT* project, DWORD kind, LONG treeIndex, LPCWSTR name);
// Items are tracks (tag 32) and events (tag 35); others are skipped.
HRESULT Project_DeleteItems(tKVPROJECT* project, tKVLIST* list);
HRESULT Project_SetItemFlags(tKVPROJECT* project, tKVLIST* list, DWORD value, DWORD mask);
void Project_ClearAllEventMarks(tKVPROJECT* project);
// A new list of 4-byte items that owns them.
HRESULT List_CreatePtrList(tKVLIST** out);
// The command line's "SOLOTRACK": solos the current project's track with
// that decimal id when the track view exists.
HRESULT Project_SoloTrackByIdText(LPCWSTR text);
void Project_SetTrackViewPresent(BOOL present);

// The largest event end in ticks over events with a bounded length.
LONGLONG Track_GetEventsEnd(const tKVTRACK* track);
// First event from `from` on overlapping [start, start + length) (length < 0:
// to the track's end); -1 when none.
LONG Track_FindEventInRange(tKVPROJECT* project, tKVTRACK* track, LONG from, LONGLONG start, LONGLONG length,
                            BOOL useGroove);
float Event_GetTotalPitch(const tKVEVENT* event);

// Rebuilds the segments of changed tracks (all with rebuildAll), stores the
// tracks' end and, for the current project, the length; clears the tracks'
// changed flags. The first failure, or 1.
HRESULT Project_UpdateLength(tKVPROJECT* project, BOOL rebuildAll);
