// What a track asks of the engine host (the mixer behind a MIDI port, its
// kind, the port of an output bus, the callback pair a track is mixed
// through), installed into the track model while the engine runs.
#pragma once

// At engine start-up, after the MIDI ports exist; at exit the track model
// answers without an engine again.
void TrackEngine_Install();
void TrackEngine_Uninstall();
