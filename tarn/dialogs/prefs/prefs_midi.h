// The MIDI page of the Preferences sheet (dialog 1368): the playback and
// input ports of the MIDI driver type in use as check-box lists, with the
// thru route each shows, and automatic input routing.
#pragma once

#include "dialogs/prefs/prefs_midi_model.h"
#include "platform/types.h"
#include "platform/window.h"

#define IDD_PREFS_MIDI 1368
#define IDC_MIDI_OUTPUTS 1659
#define IDC_MIDI_INPUTS 1663
#define IDC_MIDI_AUTOROUTE 1710
#define IDC_MIDI_DEFAULT_ALL 1053
#define IDM_MIDI_ROUTE_NONE 1536
#define IDM_MIDI_ROUTE_FIRST 1280

INT_PTR CALLBACK MidiPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam);

// What the page asks of the engine; the program's own when none is set.
struct tKVMIDIPAGEENGINE {
  // The ports of the driver type in use, their flags and thru routes.
  HRESULT (*load)(tKVMIDIPAGEMODEL* model);
  // Switches the ports by their flags and sets every thru source.
  HRESULT (*apply)(const tKVMIDIPAGEMODEL* model);
  // Tracks a popup menu at a screen point; the chosen command, 0 for none.
  UINT (*trackMenu)(HMENU menu, HWND owner, POINT at);
};
extern const tKVMIDIPAGEENGINE kMidiPageProgramEngine;
void MidiPage_SetEngine(const tKVMIDIPAGEENGINE* engine);
