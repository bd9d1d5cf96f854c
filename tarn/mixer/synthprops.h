// The docked soft-synth properties window (dock slot 8): the property page
// of one soft synth's device in a scrolling host, under a header naming the
// device with buttons to replace the device, pick its MIDI input port and
// switch its solo listening. With no soft synth it says so.
#pragma once

#include "platform/types.h"
#include "platform/window.h"
#include "res/commandids.h"

struct tKVPROJECT;
struct IKVMixerIn;
struct tKVSYNTHINFO;

#define KVSYNTHPROPS_DOCKSLOT 8

// Toolbar commands.
#define KVSYNTHPROPS_CMD_EDIT 410
#define KVSYNTHPROPS_CMD_INPUTPORT 411
#define KVSYNTHPROPS_CMD_SOLO 412
// The input port menu: "None", the ports from 1280 (at most 256) and the
// MIDI device preferences.
#define KVSYNTHPROPS_CMD_PORTNONE 1536
#define KVSYNTHPROPS_CMD_PORTFIRST 1280
#define KVSYNTHPROPS_PORTMAX 256

// Shows a soft synth's settings: the bus's device (or the synth it is an
// output of) in this window when it takes MIDI input; without a bus the
// window opens with no preference. 1 when the bus has no device.
HRESULT SoftSynthProps_Show(tKVPROJECT* project, HWND owner, IKVMixerIn* bus, BOOL toggle);
// Makes the window (1) or, when it exists, closes it on a toggle or shows
// `bus` in it (0).
LONG SoftSynthProps_Open(tKVPROJECT* project, HWND owner, IKVMixerIn* bus, BOOL toggle);
// Lets the shown bus go (before the project removes a soft-synth bus).
void SynthProps_Detach();
// The frame's posted update words.
void SynthProps_OnUpdateFlags(DWORD flags, DWORD flags2);
// Shows `bus`, or follows the project's soft synths when null (below).
void SynthProps_Update(BOOL force, IKVMixerIn* bus);
// Builds the page of the shown bus's device; `detachFirst` tears the
// present page down first.
void SynthProps_Attach(BOOL detachFirst, BOOL force);

// The window's periodic request to the shown device: 1 with no window,
// bus or device.
HRESULT SynthPropsWnd_Forward(DWORD request);
BOOL SynthPropsWnd_Exists();
// The play-position follower's hand-off (while playing).
void SynthPropsWnd_ForwardPlaying(int64_t ticks);

// The chooser of the device to insert or to replace a device with: 0 with
// the choice in `result` (its strings then the caller's), nonzero when
// cancelled or nothing could be listed.
LONG SoftSynthChooser_Choose(HWND owner, tKVSYNTHINFO* result);
// 1 when no ReWire device is on offer (the chooser is then one list).
BOOL SoftSynthChooser_NoReWireDevices();

// What the window shows, for tests and the program's own checks.
IKVMixerIn* SynthProps_ShownBus();
HWND SynthProps_Host();
HWND SynthProps_Toolbar();
BOOL SynthProps_HasPage();

// Hands the soft-synth edits their chooser and this window (owned by the
// frame `owner`).
void SynthProps_Install(HWND owner);
