// The MIDI play callback the engine host puts into the mixer's play
// configuration, and the dispatcher behind it: it opens and closes the
// per-port players, locates them, renders one device buffer of MIDI per
// port, ends notes on stop and answers soft synths' musical-time questions.
#pragma once

#include "midi4/midipump.h"
#include "tarnk/engine/midiplayer.h"

struct tKVPROJECT;
class CKvMidiEngine;
struct IKvSynthPort;

// What one call works with: the project (null when none is open), its tempo
// map and the MIDI engine (null before start-up).
struct KvMidiPlayContext {
  tKVPROJECT* project = nullptr;
  const KvTarn_TempoMap* map = nullptr;
  CKvMidiEngine* engine = nullptr;
  // The metronome's state: the engine's, null without an engine.
  struct KvMidiMetronomeState* metronome = nullptr;
};

// The mixer's MIDI player callback. `context` is the address of the current
// project pointer. 1 means the message was not handled.
LONG CALLBACK MidiEngine_PlayCallback(kvengine::KvMidiPlayerRecord* record, DWORD message, void* context, LONG portId,
                                      DWORD_PTR value1, DWORD_PTR value2);

// Where the callback finds the MIDI engine (MidiEngine_Get unless a test
// sets another; null restores it).
void MidiPlay_SetEngineLookup(CKvMidiEngine* (*lookup)());

HRESULT MidiEngineDispatch(const KvMidiPlayContext& context, kvengine::KvMidiPlayerRecord* record, DWORD message,
                           DWORD_PTR value1, DWORD_PTR value2);

// The port's player, null when it has none.
CKvMidiPortPlayer* MidiPlay_FindPlayer(IKvSynthPort* port);

// Messages of the play road (the others answer fixed codes).
inline constexpr DWORD kMidiPlayOpen = 0;
inline constexpr DWORD kMidiPlayClose = 1;
inline constexpr DWORD kMidiPlayPositionAll = 5;
inline constexpr DWORD kMidiPlayStop = 8;
inline constexpr DWORD kMidiPlayPositionNotice = 9;
inline constexpr DWORD kMidiPlayLocate = 10;
inline constexpr DWORD kMidiPlayTransport = 12;
inline constexpr DWORD kMidiPlayRender = 13;
inline constexpr DWORD kMidiPlayPreviewOn = 14;
inline constexpr DWORD kMidiPlayPreviewOff = 15;
inline constexpr DWORD kMidiPlayPreviewStart = 20;
inline constexpr DWORD kMidiPlayPreviewStop = 22;
inline constexpr DWORD kMidiPlayReset = 23;
inline constexpr DWORD kMidiPlayPreviewSeek = 26;
inline constexpr DWORD kMidiPlayPreviewRender = 27;
inline constexpr DWORD kMidiPlayMusicalTime = 53;
// The musical-time answer: 72 bytes.
inline constexpr DWORD kMidiPlayMusicalTimeBytes = 72;
