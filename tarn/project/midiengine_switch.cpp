// The MIDI engine's metronome, as the menu command flips it for a project.
#include "midi4/midiengine.h"
#include "project/softsynths.h"

BOOL Project_GetMidiEngineSwitch(tKVPROJECT*) {
  CKvMidiEngine* engine = MidiEngine_Get();
  return engine && engine->GetMetronome() ? TRUE : FALSE;
}

HRESULT Project_ToggleMidiEngineSwitch(tKVPROJECT*) {
  CKvMidiEngine* engine = MidiEngine_Get();
  if (!engine) return S_FALSE;
  return engine->SetMetronome(engine->GetMetronome() ? 0 : 1);
}
