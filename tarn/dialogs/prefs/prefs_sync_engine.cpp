// The Sync page's side of the engine in the running program: the listed
// MIDI outputs that are ports (no soft synths) and inputs, the reopening of
// the ports and the transport's sync settings.
#include "dialogs/prefs/prefs_sync.h"

#include "platform/unicode.h"
#include "playback/midiports.h"
#include "playback/rewiremode.h"
#include "playback/syncctl.h"
#include "project/project.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/synthport.h"

namespace {

int SyncEngine_Outputs(tKVSYNCPORT* ports, int capacity) {
  int n = 0;
  const LONG count = Engine_GetMidiOutCount();
  for (LONG i = 0; i < count && n < capacity; ++i) {
    IKvSynthPort* port = Engine_GetMidiOut(i);
    if (!port || Engine_MidiPortKind(port, nullptr) == kMidiPortKindSoftSynth) continue;
    ports[n] = tKVSYNCPORT{};
    Engine_GetMidiOutName(port, ports[n].name, KVSYNC_NAMECHARS);
    ports[n].id = i;
    ++n;
  }
  return n;
}

int SyncEngine_Inputs(tKVSYNCPORT* ports, int capacity) {
  int n = 0;
  const LONG count = Engine_GetMidiInCount();
  for (LONG i = 0; i < count && n < capacity; ++i) {
    IKVMixerMIDIOut* port = Engine_GetMidiIn(i);
    if (!port) continue;
    ports[n] = tKVSYNCPORT{};
    if (FAILED(port->GetName(ports[n].name, KVSYNC_NAMECHARS))) continue;
    ports[n].id = i;
    ++n;
  }
  return n;
}

}  // namespace

const tKVSYNCPAGEENGINE kSyncPageProgramEngine = {
    SyncEngine_Outputs,
    SyncEngine_Inputs,
    []() -> BOOL { return Engine_IsReWireDeviceMode(); },
    // The listed ports are the ones in use already: the MIDI page keeps
    // their words.
    nullptr,
    []() {
      if (tKVPROJECT* project = Project_GetCurrent()) Project_SyncMidiPorts(project, FALSE);
    },
    [](BOOL changed) {
      if (changed) PlayCtl_ApplySyncSettings();
    },
    [](const PROPSHEETHEADERW* header) -> INT_PTR { return PropertySheetW(header); },
};
