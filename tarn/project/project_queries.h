// Project-wide queries the views and jobs ask beside the record's accessors:
// event collection, CD track marker navigation, track tree lookups, and the
// scratch arrays of (id, flag) pairs and (id, id2, flag) triples.
#pragma once

#include "project/project.h"
#include "tracks/event.h"
#include "tracks/tracktree.h"

// Empties the list, then appends every event of every track whose flags
// satisfy (flags AND mask) = (value AND mask).
HRESULT Project_CollectEvents(tKVPROJECT* project, tKVLIST* list, DWORD mask, DWORD value);
BOOL Project_HasLoopTracks(tKVPROJECT* project);
BOOL Event_IsLoopOrMidi(const tKVEVENT* event);

// The first CD track marker's position as time, or 0.
LONGLONG Project_GetFirstCdTrackTime(tKVPROJECT* project);
// direction > 0: the first marker after position, or the project length;
// direction < 0: the last marker before position, or 0.
LONGLONG Project_FindCdTrackBoundary(tKVPROJECT* project, LONGLONG position, int direction);

LONG Project_GetTrackNodeCount(tKVPROJECT* project);
tKVTRACKNODE* Project_GetTrackNode(tKVPROJECT* project, LONG n);
// Id 0 is the root; else the root's child with that id, null when none has it.
tKVTRACKNODE* Project_FindTreeNode(tKVPROJECT* project, DWORD id);
// The n-th child of that node when it is a folder, else null.
tKVTRACKNODE* Project_GetTreeNodeChild(tKVPROJECT* project, DWORD id, LONG n);

struct tKVIDFLAG {
  DWORD id;
  DWORD flag;
};
struct tKVIDPAIRFLAG {
  DWORD id;
  DWORD id2;
  DWORD flag;
};
// Sets the flag of the first entry with the id; TRUE when found.
BOOL IdFlagArray_Mark(DWORD count, tKVIDFLAG* pairs, DWORD id);
BOOL IdFlagArray_AnyUnmarked(DWORD count, const tKVIDFLAG* pairs);
BOOL IdPairFlagArray_Mark(DWORD count, tKVIDPAIRFLAG* triples, DWORD id, DWORD id2);
BOOL IdPairFlagArray_AnyUnmarked(DWORD count, const tKVIDPAIRFLAG* triples);

// A stretch of time by its two ends.
struct tKVTIMESPAN {
  LONGLONG start;
  LONGLONG end;
};
// Sort callbacks over spans for the sorted list searches (the key is a
// LONGLONG): 1 when the key is at or after the span's start (or end), else
// -1. Never equal, so an insert-index search answers the place after the
// last span the key has reached.
int TimeRange_CompareStart(DWORD_PTR criteria, const void* key, const void* item);
int TimeRange_CompareEnd(DWORD_PTR criteria, const void* key, const void* item);

// Adds to *sum the checksum of a stretch block: its method and tightness
// words and, for every stretch point, the words that place and weigh it;
// each step is seeded with the running sum. The point list may be null.
struct tKVSTRETCHINFO2;
void Stretch_Checksum(const tKVSTRETCHINFO2* block, DWORD* sum);

// Works out the silenced state of every node of the track tree from the
// mute and solo of the node and its folders, then lets the mixer apply it;
// TRUE when any node's silenced state changed.
BOOL Project_UpdateEffectiveMutes(tKVPROJECT* project);

// Something to render: a positive length, a main bus, and an audio track or
// a MIDI track that plays through a soft synth.
BOOL Project_HasRenderableAudio(tKVPROJECT* project);
BOOL Project_CanRenderAudio(tKVPROJECT* project);
// CD track markers and something to render.
BOOL Project_CanBurnDiscAtOnce(tKVPROJECT* project);

// The first (or n-th, from 0) soft-synth bus whose instrument reports the
// class id; null when none does.
struct IKVMixerIn;
IKVMixerIn* Project_FindSoftSynthByClsid(tKVPROJECT* project, REFCLSID clsid);
IKVMixerIn* Project_FindSoftSynthN(tKVPROJECT* project, LONG n, REFCLSID clsid);
