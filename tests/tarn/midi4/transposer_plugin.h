// MIDI plug-ins made in the test program: one moves every note it is handed
// up by a number of semitones, the other moves every note later by a number
// of ticks. Their records go to a track's AddPlugin.
#pragma once

#include "tarnk/fxhost/midi/zuvareg.h"

inline constexpr int kTransposerSteps = 7;
inline constexpr unsigned kDelayerTicks = 36864;  // a quarter and a half

// The plug-in's registration record (created in-process, no DLL).
_zuvareginfo MidiTest_TransposerRecord();
_zuvareginfo MidiTest_DelayerRecord();
