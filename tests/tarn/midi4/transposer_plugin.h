// A MIDI plug-in made in the test program: it moves every note it is handed
// up by a number of semitones. Its record goes to a track's AddPlugin.
#pragma once

#include "tarnk/fxhost/midi/zuvareg.h"

inline constexpr int kTransposerSteps = 7;

// The plug-in's registration record (created in-process, no DLL).
_zuvareginfo MidiTest_TransposerRecord();
