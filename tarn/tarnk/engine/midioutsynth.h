// A plain MIDI output seen as an instrument, so that the mixer gives it a
// synth port like any soft synth: MIDI passes through, no audio comes back.
#pragma once

#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/isoftsynth.h"
#include "tarnk/kvapi.h"

namespace kvengine {

// Wraps `output` (referenced); null when memory runs out. The caller owns
// the one reference.
KVAPI IKvSoftSynthDevice* NewMidiOutSynth(IKvMIDIOutPort* output);

}  // namespace kvengine
