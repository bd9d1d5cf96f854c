// Installs the MIDI code's track objects and event streams as the ones the
// project model makes for MIDI tracks and their events.
#pragma once

void MidiTrack_InstallFactory();
void MidiTrack_RemoveFactory();
