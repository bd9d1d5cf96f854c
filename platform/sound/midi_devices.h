// Test helpers for the MIDI devices' threads.
#pragma once

#include "platform/sound/mmsystem.h"

// Returns once a stream has sent every event due at the clock's present
// time and waits for the next (or has nothing to play).
PLATAPI void Plat_MidiStreamDrain(HMIDISTRM stream);
// Returns once an input has delivered every byte it received.
PLATAPI void Plat_MidiInDrain(HMIDIIN input);
