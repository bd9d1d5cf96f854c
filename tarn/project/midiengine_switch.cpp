// The MIDI engine's metronome, as the menu command flips it for a project.
#include "host/engine.h"
#include "project/softsynths.h"

BOOL Project_GetMidiEngineSwitch(tKVPROJECT*) { return HostEngine_MetronomeOn(); }

HRESULT Project_ToggleMidiEngineSwitch(tKVPROJECT*) { return HostEngine_ToggleMetronome(); }
