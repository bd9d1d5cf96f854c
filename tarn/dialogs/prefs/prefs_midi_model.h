// What the MIDI page edits: the MIDI ports of the driver type in use with
// their enable flags, and the thru routes from input ports to playback
// ports; and the texts its lists show for them.
#pragma once

#include <vector>

#include "platform/types.h"

#define KVMIDIPAGE_SLOTS 128  // ports per direction the page can hold
#define KVMIDIPAGE_NAMECHARS 33

struct tKVMIDIPAGEPORT {
  WCHAR name[KVMIDIPAGE_NAMECHARS];
  GUID guid;
};

struct tKVMIDIPAGEMODEL {
  std::vector<tKVMIDIPAGEPORT> outputs;  // playback ports, in list order
  std::vector<tKVMIDIPAGEPORT> inputs;
  BYTE outputEnabled[KVMIDIPAGE_SLOTS];
  BYTE inputEnabled[KVMIDIPAGE_SLOTS];
  // Route k: the GUID of the input port playback port k echoes (zero: none).
  GUID routes[KVMIDIPAGE_SLOTS];
};

// The texts of the lists' second column.
struct tKVMIDIPAGETEXTS {
  LPCWSTR notEnabled;  // "(Not Enabled)"
  LPCWSTR none;        // "None"
  LPCWSTR automatic;   // "Auto"
  LPCWSTR more;        // "..."
};

bool MidiModel_IsZero(const GUID& g);
// Playback port k: "(Not Enabled)", the routed input's name, or "None".
void MidiModel_OutputText(const tKVMIDIPAGEMODEL& m, size_t k, const tKVMIDIPAGETEXTS& t, LPWSTR out, int capacity);
// Input port j: "(Not Enabled)"; else the first playback port it is routed
// to, "..." added when there is a second; else "Auto" or "None".
void MidiModel_InputText(const tKVMIDIPAGEMODEL& m, size_t j, bool autoRouting, const tKVMIDIPAGETEXTS& t,
                         LPWSTR out, int capacity);
// Enabling or disabling a port; a disabled port loses its routes. True
// when anything changed.
bool MidiModel_SetOutputEnabled(tKVMIDIPAGEMODEL& m, size_t k, bool on);
bool MidiModel_SetInputEnabled(tKVMIDIPAGEMODEL& m, size_t j, bool on);
// Playback port k echoes input j (none when j is past the inputs); true
// when the route changed.
bool MidiModel_RouteOutput(tKVMIDIPAGEMODEL& m, size_t k, size_t j);
// Input j's route to playback port d is made, or removed when it was there.
bool MidiModel_ToggleInputRoute(tKVMIDIPAGEMODEL& m, size_t j, size_t d);
bool MidiModel_Routes(const tKVMIDIPAGEMODEL& m, size_t d, size_t j);
// Every port disabled and every route cleared.
void MidiModel_DefaultAll(tKVMIDIPAGEMODEL& m);
