// A MIDI track header's output button: the menu of the MIDI output ports
// (external devices and the ports of the project's soft synths) and the
// commands that switch a track, or every selected MIDI track, to one
// (midiheader_port.cpp); its multipurpose slider, whose mode all MIDI
// headers share: the track's or a channel's volume or pan, or a send level
// (midiheader_modes.cpp).
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"

struct tKVPROJECT;
struct tKVTRACK;
struct tKVTRACKVIEW;

// Port commands: 6256 + the engine output's number.
#define KVMIDIPORT_CMD_FIRST 6256u
#define KVMIDIPORT_CMD_LAST 6511u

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

// Slider modes: track volume and pan, send level i, effect send level i,
// channel i's volume and pan.
#define KVMIDIMODE_VOLUME 0
#define KVMIDIMODE_PAN 1
#define KVMIDIMODE_SEND 256
#define KVMIDIMODE_FXSEND 320
#define KVMIDIMODE_CHANVOL 384
#define KVMIDIMODE_CHANPAN 448
// Mode commands: 7283 + the mode.
#define KVMIDIMODE_CMD_FIRST 7283u
#define KVMIDIMODE_CMD_LAST 8794u
// The header flag while its mode menu is open.
#define KVTLHF_MODEMENU 0x800u

// A track the MIDI header serves.
BOOL MidiHeader_IsMidiTrack(const tKVTRACK* track);
// The track's value in the mode's slider units (x 127, or tenths of dB);
// 0 for a mode the MIDI headers lack.
int MidiHeader_GetSliderValue(tKVTRACK* track, int mode);
// Stores a value, clamped to the mode's range: 1 when the stored value
// changed (for a send level, when the MIDI object took it).
int MidiHeader_SetSliderValue(tKVTRACK* track, int mode, int value);
// The mode's name and the track's value as the mode box shows them.
void MidiHeader_ModeName(int mode, LPWSTR buffer, int capacity);
void MidiHeader_ValueText(tKVTRACK* track, int mode, LPWSTR buffer, int capacity);
// The modes the mode menu offers: volume, and pan in a stereo project.
int MidiHeader_CountModes(tKVPROJECT* project);
// Sets the MIDI headers' mode (nothing when `track` already shows it or the
// mode is none of theirs), reloading every MIDI slider.
void MidiHeader_SetSliderMode(tKVTRACKVIEW* view, tKVTRACK* track, int mode);
// The slider of a MIDI track's row: range, bipolar look and position.
void MidiHeader_LoadSlider(tKVTRACKVIEW* view, int row);
// The mode menu of a track: each mode it offers with the track's value, the
// radio mark on the MIDI headers' mode. Null when it cannot be made.
HMENU MidiHeader_BuildModeMenu(tKVTRACKVIEW* view, tKVTRACK* track);
// The mode menu at the row's mode box; its choice goes to the track view's
// commands.
void MidiHeader_ShowModeMenu(tKVTRACKVIEW* view, int row);
// The scroll procedure of every MIDI header slider.
int CALLBACK MidiHeader_OnSliderScroll(void* instance, UINT id, LPARAM context, int code, int value);
