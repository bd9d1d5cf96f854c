// MIDI arriving from the mixer's input ports: the input callback the engine
// host puts into the play configuration beside the play callback, the
// engine's input queue it fills for the tracks' MIDI plug-ins, and the
// recording of one input port into a new event stream saved as a MIDI file.
//
// The callback's arguments, as a MIDI input port passes them:
//   (mixer, message, context = the address of the current-project pointer,
//    data, length, port index, device GUID, -, a9, a10, a11, a12)
// 41 and 44 carry a 64-bit position in a9 (low) and a10 (high), 44 its third
// word in a11; 39 the path of the file to save in a12 (0: the engine's take
// path); 48 and 49 the port's event buffer (kvengine::KvMidiInBuffer) in
// data; 50 the message bytes in data and their count in length, the arrival
// time (100 ns) in a9/a10; 51 a system-exclusive message the same way.
#pragma once

#include "midi4/midievent.h"
#include "platform/types.h"

struct IKVMixer;
class CKvMidiEngine;

// 1 for a message outside 35..52 (not handled).
LONG CALLBACK MidiEngine_InputCallback(IKVMixer* mixer, DWORD message, void* context, DWORD_PTR data,
                                       DWORD_PTR length, DWORD port, const GUID* device, DWORD_PTR a8,
                                       DWORD_PTR a9, DWORD_PTR a10, DWORD_PTR a11, DWORD_PTR a12);

// The engine's input handler behind the callback (tests call it with their
// own engine).
LONG MidiEngine_HandleInput(CKvMidiEngine* engine, DWORD message, DWORD_PTR data, DWORD_PTR length, DWORD port,
                            DWORD_PTR a9, DWORD_PTR a10, DWORD_PTR a11, DWORD_PTR a12);

// The file the next take of the program's engine is saved to when the
// port's stop names none (null or empty: the take is dropped). Set by the
// transport's record start and used once; S_FALSE without an engine.
HRESULT MidiEngine_SetTakePath(LPCWSTR path);

// A short message packed from its bytes: status, then data 1 and data 2 in
// the next bytes up. 0 for any length but 1, 2 or 3.
DWORD MidiRecord_PackShort(const BYTE* bytes, DWORD count);

// Input messages.
inline constexpr DWORD kMidiInPrepare = 35;
inline constexpr DWORD kMidiInArmed = 37;
inline constexpr DWORD kMidiInFinish = 39;
inline constexpr DWORD kMidiInStart = 41;
inline constexpr DWORD kMidiInSetStart = 44;
inline constexpr DWORD kMidiInListenReader = 48;
inline constexpr DWORD kMidiInPlayReader = 49;
inline constexpr DWORD kMidiInShort = 50;
inline constexpr DWORD kMidiInSysex = 51;
// The input state word after the prepare messages.
inline constexpr DWORD kMidiInStatePrepared = 8;
// Creation flags of the recording's file: format 1, note-offs as recorded.
inline constexpr DWORD kMidiRecordSaveFlags = 0x1001;
