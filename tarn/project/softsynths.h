// The project side of soft synths: making an instance from the installed
// soft-synth drivers, inserting it as a soft-synth bus, replacing a bus's
// instance, counting the synth types on offer, finding the engine mixers
// that stand for a synth, and the question before exit while a ReWire
// device application still runs.
//
// Files: softsynth_drivers.cpp (driver walk, creation, counts),
// softsynth_edits.cpp (insert, replace), softsynth_queries.cpp (engine
// mixers, exit question).
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "project/synthinfo.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVPROJECT;
struct IKVMixerIn;
struct IKvSoftSynthDevice;
struct IKvSoftSynthClass;

// Undo step of a soft-synth replacement.
#define KVUNDO_REPLACESYNTH 867u
// The tutorial's notice after a soft synth was inserted.
#define KVTUTORIAL_SYNTHINSERTED 65685u

// Calls `visit` for each installed soft-synth driver until it answers other
// than S_OK (that answer comes back). KVERR_NOSYNTHDRIVERS when the engine
// offers no driver manager.
HRESULT SoftSynth_ForEachDriver(HRESULT (*visit)(IKvSoftSynthClass* driver, void* context), void* context);

// Makes an instance from a choice record: the first driver whose synth kind
// equals the choice's driver type opens the device the record describes (a
// record naming no device takes the driver's first). The instance's GUID is
// `guid`, or its own when `guid` is all zero, or a new one when that is zero
// too. KVERR_NOSYNTHDRIVERS without drivers, E_FAIL without a driver of that
// type. Shows the wait cursor meanwhile.
HRESULT SoftSynth_CreateChosen(const tKVSYNTHINFO* choice, IKvSoftSynthDevice** out, REFGUID guid);
// The number of device descriptions over all soft-synth drivers.
LONG SoftSynth_CountTypes();
// A cached SoftSynth_CountTypes; `refresh` counts again.
LONG Project_GetSoftSynthTypeCount(tKVPROJECT* project, BOOL refresh);

// What the views give the soft-synth edits: the choice dialog (S_OK with the
// choice filled, S_FALSE when cancelled), the properties of a synth bus and
// the tutorial's notices. Unset entries are skipped; inserting with a
// question and no dialog answers E_NOTIMPL.
struct tKVSOFTSYNTHUI {
  HRESULT (*choose)(HWND owner, tKVSYNTHINFO* choice);
  HRESULT (*showProperties)(tKVPROJECT* project, IKVMixerIn* synthBus);
  void (*tutorialNotify)(DWORD event);
  HWND owner;
};
void SoftSynth_SetUi(const tKVSOFTSYNTHUI* ui);

// Adds a soft-synth bus (one undo step) with an instance of the chosen type
// (asked for with `ask`, else driver type 0); with `show` opens the
// properties of the project's last soft-synth bus.
HRESULT SoftSynth_Insert(tKVPROJECT* project, BOOL show, BOOL ask);
// Replaces the instance of a soft-synth bus by one of the choice, keeping the
// old instance's GUID and its MIDI input; `keepSettings` hands the old
// instance's state to a new instance of the same plug-in. Undo step 867 with
// `withUndo`. A failed creation keeps the old instance.
HRESULT SoftSynth_ReplaceDevice(tKVPROJECT* project, IKVMixerIn* bus, const tKVSYNTHINFO* choice, BOOL keepSettings,
                          BOOL withUndo);

// The engine's MIDI output of `kind` whose name equals `name` (a soft synth
// without extra outputs goes by its device's name), or -1.
LONG Project_FindEngineMixer(tKVPROJECT* project, LPCWSTR name, LONG kind);
// What stands for output n of the synth bus (referenced): the bus's
// instrument itself when it has no extra outputs, else the n-th engine
// soft-synth output whose bus is `synthBus`; null when none.
IUnknown* Project_GetSoftSynthOutput(tKVPROJECT* project, IKVMixerIn* synthBus, LONG n);

// Before exit: for each soft-synth driver whose device application still
// runs, asks whether to exit anyway (twice). 1 when exiting may go on.
BOOL Project_ConfirmReWireExit(HWND owner);

// The MIDI engine's metronome switch that a menu command flips (the project
// is the command's; the engine is the program's one). Without a MIDI engine
// the read answers FALSE and the toggle S_FALSE.
BOOL Project_GetMidiEngineSwitch(tKVPROJECT* project);
HRESULT Project_ToggleMidiEngineSwitch(tKVPROJECT* project);

// Makes soft synths for the bus model from stored choices.
void SoftSynth_Install();

// The live MIDI side of a soft-synth bus. The input state is the device's
// "solo listen" switch: S_OK while it listens only to its MIDI input
// (a MIDI input port attached), S_FALSE otherwise; E_FAIL without a device.
HRESULT SoftSynth_GetInputState(tKVPROJECT* project, IKVMixerIn* bus);
HRESULT SoftSynth_ToggleInputState(tKVPROJECT* project, IKVMixerIn* bus);
// Connects a MIDI input port (an IKvMIDIInput) to the bus's device, or
// disconnects it with null, keeping the input state.
HRESULT SoftSynth_SetMidiInput(tKVPROJECT* project, IKVMixerIn* bus, IUnknown* input);
// The MIDI input port the bus's device listens to (referenced), or null.
IUnknown* SoftSynth_GetMidiInput(IKVMixerIn* bus);
// With `on`, makes the bus's synth the target of live MIDI input while
// automatic routing is on: its engine outputs join the MIDI engine's thru
// targets, which are cleared first unless several routes are allowed;
// without, its outputs leave the targets. 1 when nothing was done.
HRESULT SoftSynth_SetMidiThruTarget(IKVMixerIn* bus, BOOL on);
