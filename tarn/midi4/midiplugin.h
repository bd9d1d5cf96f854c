// What a MIDI plug-in sees of its track: the event record that crosses the
// host interface, the block and region items, item handles, the 72-byte
// notice (wider on 64-bit: its handles are pointers) and the codes, plus the
// hooks through which the MIDI engine's preview reaches the track.
#pragma once

#include "midi4/midievent.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

struct IKVMidiTrack;

// Plug-in event kinds; each is also the enumeration filter bit that selects it.
#define KVPLUGEV_NRPN 0x2u
#define KVPLUGEV_RPN 0x4u
#define KVPLUGEV_BANKPROGRAM 0x8u
#define KVPLUGEV_NOTEOFF 0x20u
#define KVPLUGEV_NOTE 0x40u
#define KVPLUGEV_POLYPRESSURE 0x80u
#define KVPLUGEV_CONTROLLER 0x100u
#define KVPLUGEV_PROGRAM 0x200u
#define KVPLUGEV_CHANPRESSURE 0x400u
#define KVPLUGEV_PITCHBEND 0x800u
#define KVPLUGEV_SYSEX 0x10000u
#define KVPLUGEV_SYSEXCONT 0x20000u
#define KVPLUGEV_META 0x100000u
#define KVPLUGEV_LONGKINDS (KVPLUGEV_SYSEX | KVPLUGEV_SYSEXCONT | KVPLUGEV_META)

// Item flags.
#define KVPLUGITEM_SELECTED 0x4u
#define KVPLUGITEM_SOLO 0x1u
#define KVPLUGITEM_MUTE 0x2u
#define KVPLUGITEM_KIND 2u

// Enumeration flags beside the kind bits.
#define KVPLUGWALK_BLOCKS 0x2u
#define KVPLUGWALK_NAMES 0x10000000u
#define KVPLUGWALK_SELECTED 0x80000000u

#define KVPLUG_TIMEFORMAT_TIME 1u
#define KVPLUG_TIMEFORMAT_TICKS 2u
#define KVPLUG_TIMEFORMAT_SAMPLES 4u

// Results.
#define KVPLUG_E_BADHANDLE static_cast<HRESULT>(0x80041200)
#define KVPLUG_E_BADKIND static_cast<HRESULT>(0x80041201)
#define KVPLUG_S_UNSUPPORTED static_cast<HRESULT>(0x00041203)
#define KVPLUG_E_BADCOMBINATION static_cast<HRESULT>(0x80041208)
#define KVPLUG_E_TIMEFORMAT static_cast<HRESULT>(0x80041100)
#define KVPLUG_E_BARSBEATS static_cast<HRESULT>(0x80041103)

// One event as a plug-in reads and writes it.
struct tKVMIDIPLUGINEVENT {
  DWORD kind;  // KVPLUGEV_*
  DWORD flags;  // KVPLUGITEM_SELECTED
  DWORD reserved1;
  IUnknown* port;  // the track's output object (not referenced)
  DWORD channel;
  tKVMIDIBLOCK* block;
  DWORD time;  // ticks in the block
  DWORD reserved2;
  DWORD timeFormat;  // 2
  DWORD reserved3;
  DWORD length;  // a note's duration; a long message's byte count
  union {
    BYTE data[4];
    BYTE* longData;  // CoTaskMemAlloc copy; the reader frees it
  };
};

// A block seen as a track.
struct tKVMIDIPLUGINTRACK {
  DWORD kind;  // 2
  DWORD flags;  // 4 selected, 1 soloed, 2 muted
  DWORD reserved;
  IUnknown* port;
  LONG channel;  // -1 none
  DWORD zero[2];
  LONG identifier;
  LPWSTR name;  // CoTaskMemAlloc copy when asked for; the reader frees it
};

// The one region of a block.
struct tKVMIDIPLUGINREGION {
  DWORD kind;  // 2
  DWORD flags;  // 4 selected
  LONGLONG start;
  LONGLONG length;
  DWORD timeFormat;  // 2
  tKVMIDIBLOCK* block;
  LPWSTR name;
};

// An item's handles: its block, its region (the block again) and, for an
// event, the node of its first stored message.
struct tKVMIDIITEMREF {
  tKVMIDIBLOCK* block;
  tKVMIDIBLOCK* region;
  tKVMIDINODE* node;
};

// The handles of one enumeration step: in, where the step starts (the block
// for First, an item for the others); out, the item returned and the one after it.
struct tKVMIDIWALK {
  tKVMIDIITEMREF at;
  tKVMIDIITEMREF next;  // zero at the end
};

// A notice to the plug-in host.
struct tKVMIDINOTICE {
  GUID id;
  LONGLONG range[2];
  DWORD timeFormat;
  DWORD change;
  DWORD state;
  DWORD level;
  tKVMIDIITEMREF first;
  tKVMIDIITEMREF second;
};

inline constexpr GUID KVMIDINOTICE_DATA = {0x9DD48DE0, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID KVMIDINOTICE_PORT = {0x9DD48DE6, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID KVMIDINOTICE_PLAYSTATE = {0x9DD48DE9, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID KVMIDINOTICE_RANGE = {0x9DD48DEA, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID KVMIDINOTICE_SELECTION = {0x9DD48DEE, 0x9F3F, 0x4E80, {0xBC, 0xB5, 0x44, 0x82, 0xA5, 0xB5, 0x24, 0x0A}};
inline constexpr GUID KVMIDINOTICE_TRANSPOSE = {0x9727BAA7, 0xC910, 0x4E8C, {0xBA, 0xA7, 0x1C, 0xC1, 0x97, 0x01, 0x2A, 0x6B}};
inline constexpr GUID KVMIDINOTICE_KEY = {0xD449239B, 0x1DFC, 0x4AF8, {0xAD, 0xE3, 0x24, 0xFD, 0xE1, 0xE5, 0x79, 0x1A}};

// Change flags of data notices.
#define KVMIDICHANGE_INPLACE 0x10000u
#define KVMIDICHANGE_ADDED 0x20000u
#define KVMIDICHANGE_ADDEDSELECTED 0x28000u
#define KVMIDICHANGE_REMOVED 0x40000u
#define KVMIDICHANGE_EVENTREMOVED 0x80040000u
#define KVMIDICHANGE_REPLACED 0x200000u
#define KVMIDICHANGE_EVENTCHANGED 0x80010000u
#define KVMIDICHANGE_RESTORED 0x80020000u
#define KVMIDICHANGE_RESTOREDEVENTS 0x8001FFFFu
#define KVMIDICHANGE_MOVEDBACK 0x80010010u

// Level-1 and level-3 Set change bits.
#define KVPLUGSET_TIME 0x10u
#define KVPLUGSET_CHANNEL 0x20u
#define KVPLUGSET_NAME 0x200u
#define KVPLUGSET_SOLO 0x1000u
#define KVPLUGSET_MUTE 0x2000u
#define KVPLUGSET_SELECT 0x8000u

// Preview play-state bits.
#define KVPLUGPLAY_PLAYING 0x1u
#define KVPLUGPLAY_LOOPING 0x10u

// A time in the preview's range and position records.
struct tKVMIDIPLUGINTIME {
  LONGLONG start;  // or the position
  LONGLONG end;
  DWORD format;  // KVPLUG_TIMEFORMAT_*, 0 meaning ticks
  DWORD reserved;
};

struct tKVMIDIBARSBEATS {
  LONG bar;   // from 1
  LONG beat;  // from 1
  LONG units;  // 32-tick units within the beat
  DWORD format;
};

// One item of a port list.
struct tKVMIDIPORTITEM {
  IUnknown* port;
  BYTE info[16];
  LPWSTR name;
};
struct tKVMIDIPORTLIST {
  LONG count;
  tKVMIDIPORTITEM* items;  // CoTaskMemAlloc array
};

// What the MIDI engine gives a track's preview and plug-in edits. The engine
// installs it at start-up; without it a track previews nothing, and its
// edits reach no engine.
struct tKVMIDIENGINEHOOKS {
  // An edited track's stream is handed to the preview again.
  void (*setPreviewStream)(IKVMidiTrack* track);
  // Preview of one track: start (loopLength 0: to the stream's end), seek, stop.
  HRESULT (*startPreview)(IKVMidiTrack* track, LONGLONG position, LONGLONG loopStart, LONGLONG loopLength);
  HRESULT (*seekPreview)(IKVMidiTrack* track, LONGLONG position, LONGLONG loopStart, LONGLONG loopLength);
  HRESULT (*stopPreview)(IKVMidiTrack* track);
  // The track previewing now (null for none; not referenced).
  IKVMidiTrack* (*previewingTrack)();
  // The preview's position in 100 ns.
  LONGLONG (*previewTime)();
  // The track view's cursor in ticks.
  LONGLONG (*cursorTicks)();
  // The engine's fixed tempo in BPM, 0 when the project's tempo rules.
  double (*fixedBpm)();
};
void MidiTrack_SetEngineHooks(const tKVMIDIENGINEHOOKS* hooks);
const tKVMIDIENGINEHOOKS* MidiTrack_EngineHooks();
