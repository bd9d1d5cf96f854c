// The MIDI plug-in chain dialog (dialog 7016): the registered MIDI plug-ins
// of one kind beside those connected to a MIDI track's plug-in host; Add,
// Remove and the two moves edit the record, OK applies it to the host.
// Track_EditMidiPlugInChain prepares the record for a track and runs it.
#pragma once

#include "platform/types.h"
#include "tarnk/fxhost/midi/zuvareg.h"

struct tKVLIST;
struct tKVTRACK;
struct IKVMidiTrack;
struct IZUVAHost;

// Kinds of MIDI plug-ins the dialog lists.
#define KVMIDICHAIN_PANEL 1
#define KVMIDICHAIN_EFFECT 2
#define KVMIDICHAIN_EDITOR 3

// Record flags the dialog honours.
#define KVMIDICHAIN_FIXED 0x1u   // cannot be removed
#define KVMIDICHAIN_HIDDEN 0x2u  // not listed, keeps its place in the order

// What OK applied, as the dialog's end code.
#define KVMIDICHAIN_APPLIED_ADDED 1
#define KVMIDICHAIN_APPLIED_REMOVED 2
#define KVMIDICHAIN_APPLIED_ORDER 4

// Change flags of a run.
#define KVMIDICHAIN_CHANGED_ADD 1u
#define KVMIDICHAIN_CHANGED_REMOVE 2u
#define KVMIDICHAIN_CHANGED_ORDER 4u

// The dialog's record: the caller fills the lists (records in place); the
// dialog changes the current list and the change flags.
struct tKVMIDICHAINDLG {
  IKVMidiTrack* host;  // the track's plug-in host; also names the track
  IZUVAHost* hostList;
  DWORD kind;
  tKVLIST* available;
  tKVLIST* current;
  DWORD changed;
};

// Runs dialog 7016 over the record: 0 when something changed and was
// applied, 1 otherwise.
int MidiPlugInChain_Run(HWND owner, tKVMIDICHAINDLG* record);

// Lets the user choose the MIDI plug-ins of one kind for a MIDI track
// (KVMIDICHAIN_*); 1 for a track without a MIDI object. A change is one
// undo step and refreshes the docked page host when it shows the track.
HRESULT Track_EditMidiPlugInChain(HWND owner, tKVTRACK* track, DWORD kind);

// The record's edits, as the dialog's buttons make them (also for tests).
// Two records are the same plug-in when class, type, name and second text
// agree.
bool MidiChain_Same(const _zuvareginfo& a, const _zuvareginfo& b);
// The current list's listed records by ascending order index.
int MidiChain_Listed(const tKVMIDICHAINDLG* record, _zuvareginfo** out, int capacity);
// Whether an available record is offered (editors already connected are not).
bool MidiChain_Offered(const tKVMIDICHAINDLG* record, const _zuvareginfo& available);
HRESULT MidiChain_Add(tKVMIDICHAINDLG* record, const _zuvareginfo& available);
HRESULT MidiChain_Remove(tKVMIDICHAINDLG* record, const _zuvareginfo& connected);
// Exchanges the order index of a listed record with the one listed before
// (step -1) or after it (step +1).
HRESULT MidiChain_Move(tKVMIDICHAINDLG* record, const _zuvareginfo& connected, int step);
// OK: what the change flags ask is applied to the host (KVMIDICHAIN_APPLIED_*).
INT_PTR MidiChain_Apply(tKVMIDICHAINDLG* record);
