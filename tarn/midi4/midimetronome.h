// The MIDI metronome: one note-on per beat on the metronome port, loud on
// the bar's first beat and medium in the middle of longer bars, following
// the transport's loop so the clicks run on through every pass.
#pragma once

#include "midi4/midiengine.h"
#include "midi4/midiportplayer.h"

struct KvTarn_TempoMap;

// Metronome messages of the metronome port (the play road's messages + 54).
inline constexpr DWORD kMidiMetronomeStart = 60;
inline constexpr DWORD kMidiMetronomeStopped = 63;
inline constexpr DWORD kMidiMetronomeLocate = 64;
inline constexpr DWORD kMidiMetronomeLoop = 66;
inline constexpr DWORD kMidiMetronomeBlock = 67;

// The metronome's settings and defaults are the engine's (SetMetronome,
// SetMetronomeNote, Init).

// How the port's play record gives its blocks: through the project's tempo
// map (time mode 1), or at a fixed tempo that the record carries with its
// ticks per quarter note and meter (any other time mode). In fixed-tempo
// mode the clicks follow that tempo whatever the tempo map says, and the
// grid is found again at every block.
struct KvMidiMetronomeMode {
  DWORD timeMode = kKvMidiFormatTime;
  double bpm = 0;
  DWORD ticksPerQuarter = static_cast<DWORD>(KVTEMPO_TICKSPERQUARTER);  // 0 counts as 24,576
  // 0: the tempo map's meter where the block starts (4/4 without a map).
  DWORD numerator = 0;
  DWORD denominator = 0;
};

// One block: the clicks whose times lie in [start, start + length) (100 ns)
// go to `out`. KVS_MORETOPLAY, or KVS_NOTHINGTOPLAY when off, without
// a tempo map in tempo-map mode, or without a tempo in fixed-tempo mode.
HRESULT MidiMetronome_Block(KvMidiMetronomeState* m, const KvTarn_TempoMap* map, IKvMidiPlayerOutput* out,
                            LONGLONG start, LONGLONG length, const KvMidiMetronomeMode* mode = nullptr);

// The metronome's messages: start (with the transport's loop, may be null),
// stop, locate (position in 100 ns), a new loop, a block. 1 for a message it
// does not take.
HRESULT MidiMetronome_Handle(KvMidiMetronomeState* m, const KvTarn_TempoMap* map, DWORD message,
                             const tKVMIDITRANSPORT* loop, LONGLONG position, IKvMidiPlayerOutput* out,
                             LONGLONG length);

// The velocity of a click `z` ticks into a bar of `numerator`/`denominator`.
BYTE MidiMetronome_Velocity(LONGLONG z, DWORD numerator, DWORD denominator);
