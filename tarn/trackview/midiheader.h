// A MIDI track header's output button: the menu of the MIDI output ports
// (external devices and the ports of the project's soft synths) and the
// commands that switch a track, or every selected MIDI track, to one.
#pragma once

#include "platform/types.h"
#include "platform/window.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVTRACKVIEW;

// Port commands: 6256 + the engine output's number.
#define KVMIDIPORT_CMD_FIRST 6256u
#define KVMIDIPORT_CMD_LAST 6511u
#define KVMIDIPORT_CMD_PREFS 43254u

// Appends the port items, "Insert Soft Synth..." and the MIDI device
// preferences to `menu`; the current port is radio-marked. Returns `menu`.
HMENU MidiPortMenu_Fill(HMENU menu, LONG currentPort);
// The MIDI stage of the header commands: ports and "Insert Soft Synth...".
// 0 when it handled the command, 1 otherwise.
int MidiTrack_OnCommand(tKVPROJECT* project, tKVTRACKVIEW* view, int row, UINT command, tKVTRACK* track);
// Switches one track's output; S_FALSE when it already plays there.
HRESULT MidiTrack_SetPort(tKVTRACKVIEW* view, tKVTRACK* track, LONG port);
// The track's port number, -1 without one.
LONG MidiTrack_CurrentPort(tKVTRACK* track);
