// The MIDI track header's port menu and its commands: which engine output
// a MIDI track plays through, chosen from the external devices and the
// soft synths' ports, or a soft synth inserted for it.
#include "trackview/midiheader.h"

#include <algorithm>
#include <vector>

#include "media/enginecalls.h"
#include "midi4/miditrack.h"
#include "mixer/busmenus.h"
#include "platform/window/menu.h"
#include "playback/midiports.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/projcurrent.h"
#include "project/softsynths.h"
#include "project/undo/undo.h"
#include "res/commandids.h"
#include "shell/strings.h"
#include "tarnk/core/text/format.h"
#include "tarnk/engine/synthport.h"
#include "tracks/track.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "project/undo/undotypes.h"

namespace {

// Builds the list of engine outputs a MIDI track can play through and carries out the choice. A
// menu item's command is KVMIDIPORT_CMD_FIRST plus the output's index, and MidiTrack_OnCommand
// subtracts the same base to get the port back, so the two must stay in step. The command handler
// picks the tracks, opens one undo step and calls MidiTrack_SetPort for each track that is not on
// the port yet. Inserting a soft synth joins the same path once the new synth's output is known.
constexpr UINT kMpDevice = 2186;     // "Device &%d  (%s)"
constexpr UINT kMpSynth = 2362;      // "Soft Synth &%d  (%s)"
constexpr UINT kMpPort = 2386;       // "Port &%d  (%s)"
constexpr UINT kMpInsert = 1548;     // "Insert Soft Synth..."
constexpr UINT kMpPrefs = 1832;      // "External MIDI Device &Preferences..."
constexpr DWORD kMpChanged = 0x4000000u;
constexpr LONG kMpSynthKind = 3;
constexpr LONG kMpNameChars = 260;
constexpr LONG kMpPortCount = 256;

// The buffer must hold kMpNameChars characters. A null port gives an empty name, and the last
// character is always zeroed, so a name that fills the buffer still ends.
void Mp_PortName(IKvSynthPort* port, LPWSTR name) {
  name[0] = 0;
  if (port) port->GetName(name, kMpNameChars);
  name[kMpNameChars - 1] = 0;
}

void Mp_Append(HMENU menu, UINT id, LPCWSTR text, bool current) {
  AppendMenuW(menu, MF_STRING | (current ? MF_CHECKED : 0), id, text);
}

// The tracks a port command switches: every selected MIDI track when the
// clicked one is selected, else the clicked one.
std::vector<tKVTRACK*> Mp_Targets(tKVTRACKVIEW* view, tKVTRACK* track) {
  std::vector<tKVTRACK*> out;
  // Without a view there is no selection to walk, so only the clicked track is switched.
  if (!(track->flags & KVTRACKF_SELECTED) || !view) {
    out.push_back(track);
    return out;
  }
  tKVTRACKITER it{view, -1};
  while (TrackIter_Next(&it))
    if (tKVTRACK* t = TrackIter_Get(&it); t && t->midi && (t->flags & KVTRACKF_SELECTED)) out.push_back(t);
  return out;
}

}  // namespace

LONG MidiTrack_CurrentPort(tKVTRACK* track) {
  return track && track->midi ? MidiTrack_GetPortIndex(track->midi) : -1;
}

HMENU MidiPortMenu_Fill(HMENU menu, LONG current) {
  if (!menu) return menu;
  tKVPROJECT* project = Project_GetCurrent();
  WCHAR name[kMpNameChars], text[kMpNameChars + 40];
  bool devices = false;
  // Stops at kMpPortCount so that device commands stay within 256 values of KVMIDIPORT_CMD_FIRST.
  const LONG outs = project ? std::min<LONG>(Project_GetMidiOutCount(project), kMpPortCount) : 0;
  for (LONG id = 0; id < outs; ++id) {
    // Soft synth outputs are left to the second loop. The label keeps the output's own number, so
    // with a synth at index 1 the devices read 1, 3, and so on.
    if (Project_GetMidiOutKind(project, id) == kMpSynthKind) continue;
    Mp_PortName(Project_GetMidiOut(project, id), name);
    KvPrintF(text, kMpNameChars + 40, App_String(kMpDevice), static_cast<int>(id + 1), name);
    Mp_Append(menu, KVMIDIPORT_CMD_FIRST + static_cast<UINT>(id), text, id == current);
    devices = true;
  }
  if (devices) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  const LONG synths = project ? static_cast<LONG>(Project_GetSoftSynthCount(project)) : 0;
  for (LONG n = 0; n < synths; ++n) {
    IKVMixerIn* bus = Project_GetSoftSynthBus(project, n);
    if (!bus) continue;
    struct Entry {
      LONG id;
      IKvSynthPort* port;
    };
    std::vector<Entry> ports;
    // The ports are gathered first because their number decides the form of the entry: none gives
    // no entry, one gives a plain item, more give a submenu.
    MidiTracks_ForEachBusOutput(bus, [&](LONG id, IKvSynthPort* port) {
      if (id >= 0 && id < kMpPortCount) ports.push_back({id, port});
      return true;
    });
    if (ports.empty()) continue;
    MixerBus_GetName(bus, name, kMpNameChars);
    KvPrintF(text, kMpNameChars + 40, App_String(kMpSynth), static_cast<int>(n + 1), name);
    if (ports.size() == 1) {
      Mp_Append(menu, KVMIDIPORT_CMD_FIRST + static_cast<UINT>(ports[0].id), text, ports[0].id == current);
      continue;
    }
    HMENU popup = CreatePopupMenu();
    if (!popup) continue;
    for (size_t k = 0; k < ports.size(); ++k) {
      WCHAR portName[kMpNameChars], item[kMpNameChars + 40];
      Mp_PortName(ports[k].port, portName);
      KvPrintF(item, kMpNameChars + 40, App_String(kMpPort), static_cast<int>(k + 1), portName);
      Mp_Append(popup, KVMIDIPORT_CMD_FIRST + static_cast<UINT>(ports[k].id), item, ports[k].id == current);
    }
    // The submenu belongs to the parent menu from here on and is destroyed along with it.
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), text);
  }
  AppendMenuW(menu, MF_STRING, KVCMD_INSERT_SOFT_SYNTH, App_String(kMpInsert));
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, KVCMD_MIDI_PORT_PREFERENCES, App_String(kMpPrefs));
  return menu;
}

// Returns S_FALSE when the track is already on the port, and E_INVALIDARG for a track without
// MIDI. Any result but S_OK from the sync is handed back before the headers are touched. The view
// may be null; then only the track itself is updated.
HRESULT MidiTrack_SetPort(tKVTRACKVIEW* view, tKVTRACK* track, LONG port) {
  if (!track || !track->midi) return E_INVALIDARG;
  if (MidiTrack_CurrentPort(track) == port) return S_FALSE;
  const HRESULT hr = Track_SyncMidiPort(track, port);
  if (hr != S_OK) return hr;
  if (view) {
    // Another port's channels: the MIDI headers go back to the volume.
    MidiHeader_SetSliderMode(view, track, KVMIDIMODE_VOLUME);
    TrackHeader_ReloadAllSliders(view);
    if (tKVTRACKLISTSTATE* state = TrackList_State(view)) state->flags |= KVTL_RELAYOUT;
  }
  Track_RefreshSynthPort(track);
  if (view) TrackView_Invalidate(view, KVTVI_ALL);
  return S_OK;
}

// Returns 0 when the command was dealt with here, even if it failed, and 1 when other handlers
// should still see it.
int MidiTrack_OnCommand(tKVPROJECT* project, tKVTRACKVIEW* view, int, UINT command, tKVTRACK* track) {
  // A mode command is the general stage's too.
  if (command >= KVMIDIMODE_CMD_FIRST && command <= KVMIDIMODE_CMD_LAST) {
    if (view && MidiHeader_IsMidiTrack(track))
      MidiHeader_SetSliderMode(view, track, static_cast<int>(command - KVMIDIMODE_CMD_FIRST));
    return 1;
  }
  const bool portCommand = command >= KVMIDIPORT_CMD_FIRST && command <= KVMIDIPORT_CMD_LAST;
  if (!track || !track->midi || !project || (!portCommand && command != KVCMD_INSERT_SOFT_SYNTH)) return 1;
  // Output 5 was added as KVMIDIPORT_CMD_FIRST + 5 and comes back as 5. For the insert command
  // this value means nothing and is replaced below.
  LONG port = static_cast<LONG>(command - KVMIDIPORT_CMD_FIRST);
  if (command == KVCMD_INSERT_SOFT_SYNTH) {
    // The step is the new synth's own; the switch to its port follows.
    if (SoftSynth_Insert(project, TRUE, TRUE) != S_OK) {
      Project_SetDirty(project, kMpChanged);
      return 0;
    }
    const LONG synths = static_cast<LONG>(Project_GetSoftSynthCount(project));
    // Takes the last soft synth in the project as the one just inserted.
    port = synths > 0 ? Project_FindSynthMidiOut(project, synths - 1) : -1;
    if (port < 0) return 0;
  }
  if (FAILED(Undo_Begin(project, kUndoTypeTrackBusAssignmentChange, nullptr))) return 0;
  bool changed = false;
  for (tKVTRACK* t : Mp_Targets(view, track)) {
    // Tracks already on the port are passed over before recording, so the undo step holds no
    // needless track states.
    if (MidiTrack_CurrentPort(t) == port) continue;
    Undo_RecordTrack(project, t, kUndoKindTrackMidiPort, 0);
    if (MidiTrack_SetPort(view, t, port) == S_OK) changed = true;
  }
  // The step is marked only if at least one track really switched; S_FALSE and failures do not
  // count.
  if (changed) Undo_MarkChanged(project);
  Undo_End(project, 0);
  Project_SetDirty(project, kMpChanged);
  return 0;
}
