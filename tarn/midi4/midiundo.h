// MIDI edits undone through the project's undo journal: event ranges and
// single blocks of a MIDI track's stream written into the journal before a
// change and put back on undo or redo, and the refresh of every MIDI track
// afterwards. Tracks are named by their index in the project's track list.
//
// The pass kind is what applying the record does: 1 puts stored events (or a
// stored block) back, 2 removes the range (or the block), 3 and 4 put a
// moved range back in place, 0 puts a range (or a block's settings) back in
// place. The journal swaps 1 and 2, 3 and 4 for the opposite record it keeps.
#pragma once

#include "platform/com/stream.h"
#include "platform/types.h"

struct tKVPROJECT;

HRESULT MidiUndoSave(IStream* stream, tKVPROJECT* project, DWORD track, DWORD block, DWORD first, DWORD last,
                     DWORD pass, DWORD newFirst, DWORD newLast, ULONG* written);
HRESULT MidiUndoRestore(IStream* stream, tKVPROJECT* project, DWORD track, DWORD block, DWORD first, DWORD last,
                        DWORD pass, ULONG* read);
HRESULT MidiUndoSaveBlock(IStream* stream, tKVPROJECT* project, DWORD track, DWORD block, DWORD word, DWORD pass,
                          ULONG* written);
HRESULT MidiUndoRestoreBlock(IStream* stream, tKVPROJECT* project, DWORD track, DWORD block, DWORD pass, ULONG* read);
// Refreshes every MIDI track after an undo or redo and hands each its queued notices.
HRESULT MidiUndoRefreshTracks(tKVPROJECT* project);

// Gives the journal these writers and readers (start-up; tests).
void MidiUndo_InstallJournalOps();
