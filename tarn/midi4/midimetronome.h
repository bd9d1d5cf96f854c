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

// One block: the clicks whose times lie in [start, start + length) (100 ns)
// go to `out`. kKvMidiMoreToPlay, or kKvMidiNothingToPlay when off or
// without a tempo map.
HRESULT MidiMetronome_Block(KvMidiMetronomeState* m, const KvTarn_TempoMap* map, IKvMidiPlayerOutput* out,
                            LONGLONG start, LONGLONG length);

// The metronome's messages: start (with the transport's loop, may be null),
// stop, locate (position in 100 ns), a new loop, a block. 1 for a message it
// does not take.
HRESULT MidiMetronome_Handle(KvMidiMetronomeState* m, const KvTarn_TempoMap* map, DWORD message,
                             const tKVMIDITRANSPORT* loop, LONGLONG position, IKvMidiPlayerOutput* out,
                             LONGLONG length);

// The velocity of a click `z` ticks into a bar of `numerator`/`denominator`.
BYTE MidiMetronome_Velocity(LONGLONG z, DWORD numerator, DWORD denominator);
