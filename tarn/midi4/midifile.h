// Standard MIDI Files, format 0 and 1, plain or wrapped in a RIFF "RMID"
// file: the parse of a file's bytes into tracks of event records at the
// program's 24,576 ticks per quarter note, the file reader that the media
// layer opens, and the writer.
#pragma once

#include <string>
#include <vector>

#include "midi4/midievent.h"
#include "platform/types.h"
#include "tarnk/core/errors/kvresult.h"

// Reader flags.
#define KVMIDIFILEF_GMRESET 0x01u
#define KVMIDIFILEF_GSRESET 0x02u
#define KVMIDIFILEF_XGRESET 0x04u
#define KVMIDIFILEF_VALID 0x20u
#define KVMIDIFILEF_PARSED 0x40u
#define KVMIDIFILEF_RMID 0x80u

inline constexpr DWORD kKvMidiDefaultTempo = 500000;  // microseconds per quarter: 120 BPM

// One parsed track: its events in their stored form (a record, and a long
// message's bytes behind it), one after the other in file order.
struct MidiFileTrack {
  LONG number = 0;
  WORD channelsUsed = 0;
  LONG channel = 0;  // -1 when several channels are used, and for the conductor
  DWORD highestNote = 0;
  DWORD lowestNote = 127;
  std::u16string name;
  LONGLONG end = 0;  // the time of the last event read, end of track included
  LONGLONG start = 0;
  std::vector<BYTE> bytes;
  std::vector<size_t> offsets;  // of each event in bytes
  const tKVMIDIEVENT& Event(size_t i) const { return *reinterpret_cast<const tKVMIDIEVENT*>(bytes.data() + offsets[i]); }
  tKVMIDIEVENT& Event(size_t i) { return *reinterpret_cast<tKVMIDIEVENT*>(bytes.data() + offsets[i]); }
};

struct MidiFileData {
  WORD format = 0;
  WORD headerTracks = 0;
  WORD division = 0;
  DWORD flags = 0;  // KVMIDIFILEF_ reset flags
  DWORD tempo = kKvMidiDefaultTempo;
  LONGLONG length = 0;         // whole 4-quarter bars
  LONGLONG earliestStart = 0;
  std::u16string notice;        // the text of the last meta event of type 2
  std::u16string sequenceName;  // the first name met in the first track
  std::vector<MidiFileTrack> tracks;
};

// Parses the bytes of a Standard MIDI File (from "MThd" on; no RIFF wrapper).
// Every length, count and delta is checked against the bytes there are.
HRESULT MidiFile_Parse(const BYTE* smf, size_t size, MidiFileData* out);
// Where the Standard MIDI File lies in a file's bytes: the whole of a plain
// file, or a RIFF "RMID" file's "data" chunk (its length as the chunk
// claims it, which may exceed the bytes there are); KVERR_FILECORRUPT when
// neither.
HRESULT MidiFile_Locate(const BYTE* file, size_t size, size_t* offset, DWORD* length);

// Whether a path holds a MIDI file by its first bytes ("MThd", or RIFF "RMID").
bool MidiFile_IsMidiFile(LPCWSTR path);
// 0 when the first 8 bytes begin "MThd", 1 when they do not or cannot be
// read; 0 also for a path that cannot be opened.
LONG CheckMidiFileHeader(LPCWSTR path);

struct IKvMediaFile;
// Opens and parses a MIDI file into a reader object (the media layer's file
// reader interface). With merge the reader offers one stream of all tracks.
HRESULT MidiFile_Open(LPCWSTR path, IKvMediaFile** out, BOOL keepOpen, BOOL merge);

struct IKVMidiStream;
// Write modes: 0 and 1 a plain Standard MIDI File, 16 a RIFF "RMID" file.
#define KVMIDIWRITE_PLAIN0 0u
#define KVMIDIWRITE_PLAIN 1u
#define KVMIDIWRITE_RMID 16u
// Save flags: bit 0 format 1, bit 1 format 2 (else format 0); note-offs are
// in the stream as events of their own, not made from note lengths.
#define KVMIDISAVE_FORMAT1 0x0001u
#define KVMIDISAVE_FORMAT2 0x0002u
#define KVMIDISAVE_EXPLICITNOTEOFFS 0x1000u

// Writes a stream's tracks (or the range [start, start + length] of them when
// start >= 0 and length > 0) as a Standard MIDI File in the given mode. The
// file is written beside the path and takes its place only when complete.
HRESULT MidiFile_SaveStream(IKVMidiStream* stream, LPCWSTR path, DWORD mode, DWORD flags, LONGLONG start,
                            LONGLONG length);
struct IKVMidiTrack;
// A MIDI track's events (or a range of them) as a file: flags bit 0 format 1,
// bit 1 format 2, else format 0; bit 4 an RMID file, else plain; 0x1000
// note-offs in the stream.
HRESULT MidiTrack_SaveToFile(IKVMidiTrack* track, LPCWSTR path, DWORD flags, LONGLONG start, LONGLONG length);
// A format 1 file with two tracks, each named "New Track".
HRESULT MidiFile_SaveNew(LPCWSTR path);
class CKvMidiStream;
// Names the first two tracks of a new stream "New Track" (a track-name meta
// event in the ANSI code page, at most 255 bytes).
HRESULT MidiFile_NameNewTracks(CKvMidiStream* stream);
// The empty MIDI file behind a new MIDI track.
HRESULT MidiFile_CreateEmpty(LPCWSTR path);
