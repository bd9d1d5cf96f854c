// The built-in record kinds: the writer and reader of each FOURCC's payload
// (undo_payloads.cpp). Kinds not built in yet answer null.
#pragma once

#include "project/undo/undojournal.h"

struct tKVMEDIAMAP;

const tKVUNDOKIND* UndoPayload_Find(DWORD fourcc);
// The kinds of undo_payloads_lists.cpp.
const tKVUNDOKIND* UndoPayload_FindList(DWORD fourcc);
// The kinds of undo_payloads_parts.cpp.
const tKVUNDOKIND* UndoPayload_FindPart(DWORD fourcc);
// The kinds of undo_payloads_mixer.cpp.
const tKVUNDOKIND* UndoPayload_FindMixer(DWORD fourcc);

// The MIDI code's writer and reader of its event ranges ("mide", six range
// words) and track ranges ("midt", three), the record's sub-kind as the
// operation. Null removes them; without them those records fail.
struct tKVMIDIUNDOOPS {
  HRESULT (*writeEvents)(IStream* stream, tKVPROJECT* project, const DWORD* words, DWORD operation, ULONG* bytes);
  HRESULT (*readEvents)(IStream* stream, tKVPROJECT* project, const DWORD* words, DWORD operation, ULONG* bytes);
  HRESULT (*writeTrack)(IStream* stream, tKVPROJECT* project, const DWORD* words, DWORD operation, ULONG* bytes);
  HRESULT (*readTrack)(IStream* stream, tKVPROJECT* project, const DWORD* words, DWORD operation, ULONG* bytes);
};
void MidiUndo_Install(const tKVMIDIUNDOOPS* ops);
// The MIDI code's refresh of its tracks after an undo or redo that moved
// MIDI records (null: none), and running it.
void MidiUndo_InstallRefresh(HRESULT (*refresh)(tKVPROJECT* project));
void MidiUndo_RefreshTracks(tKVPROJECT* project);

// Reads one media record ("med ", "medp") back into the project's map.
HRESULT UndoPayload_ReadMediaRecord(tKVMEDIAMAP* map, IStream* s);
