// Removing audio buses, effect buses and soft synths, with the routing
// tables and the tracks that sent to them following.
#include <algorithm>

#include "platform/com/unknown.h"
#include "playback/busmodel.h"
#include "host/services.h"
#include "platform/com/taskmem.h"
#include "playback/busmodel_internal.h"
#include "playback/mixerchunks.h"
#include "playback/midiports.h"
#include "playback/mixerstate_internal.h"
#include "playback/previewctl.h"
#include "project/buses.h"
#include "project/undo/undo.h"

namespace {


// Shifts a table's entries after `at` down by `n`; the freed entries at the
// end take `fill`.
void BusRemove_DeleteSlots(LONG* table, DWORD size, DWORD at, DWORD n, LONG fill) {
  if (at >= size) return;
  n = std::min(n, size - at);
  std::copy(table + at + n, table + size, table + at);
  std::fill(table + size - n, table + size, fill);
}

// Tracks' outputs and sends follow the bus counts the removal leaves: the
// track list does it (with the envelopes and the headers' mode); without one
// the outputs and sends are shifted here.
void BusRemove_FixTracks(tKVPROJECT* project, DWORD busType, LONG index, DWORD oldCount, BOOL recordUndo) {
  if (Host_BusRemoved(project, busType, index, static_cast<LONG>(oldCount), recordUndo)) return;
  const tKVAUDIOCONFIG& c = project->audioConfig;
  const DWORD audio = busType == KVBUS_AUDIO ? oldCount - 1 : c.props.busCounts[0];
  const DWORD fx = busType == KVBUS_EFFECT ? oldCount - 1 : c.props.busCounts[1];
  auto* after = new (std::nothrow) tKVAUDIOCONFIG;
  if (!after) return;
  after->props = project->audioConfig.props;
  after->props.busCounts[0] = audio;
  after->props.busCounts[1] = fx;
  Project_FixTrackOutputs(project, after);
  delete after;
}

HRESULT BusRemove_Audio(tKVPROJECT* project, IKVMixer* mixer, LONG k, BOOL recordUndo) {
  tKVAUDIOCONFIG& c = project->audioConfig;
  const DWORD count = c.props.busCounts[0];
  IKVMixerIn* bus = k >= 1 && static_cast<DWORD>(k) <= count ? Project_GetAudioBus(project, k - 1) : nullptr;
  if (!bus) return 1;
  AudioConfig_NoteRemoved(&c, k, KVBUS_AUDIO);
  if (recordUndo) {
    Undo_Begin(project, KVUNDO_DELETEBUSES, nullptr);
    Undo_RecordMixer(project, KVBUS_AUDIO, static_cast<DWORD>(k), kUndoKindBusRemoved);
  }
  const HRESULT hr = mixer->RemoveBus(bus->GetPortNumber());
  if (hr == S_OK) {
    LONG* ports = c.props.busPorts;
    for (DWORD j = 0; j < count; ++j) {
      const LONG r = ports[j];
      if (r >= 0 || r == kBusRouteMain) continue;
      const LONG target = static_cast<LONG>(static_cast<DWORD>(r) & 0x7FFFFFFFu);
      if (target == k)
        ports[j] = kBusRouteMain;
      else if (target > k)
        ports[j] = static_cast<LONG>(0x80000000u | static_cast<DWORD>(target - 1));
    }
    BusRemove_DeleteSlots(ports, KVMIXERPROPS_PORTSLOTS, static_cast<DWORD>(k - 1), 1, kBusRouteMain);
    for (DWORD i = 0; i < c.props.busCounts[1]; ++i) {
      LONG& r = c.fxBusPorts[i];
      if (r == k)
        r = 0;
      else if (r > k)
        --r;
    }
    for (DWORD i = 0; i < c.props.busCounts[2]; ++i) {
      LONG& r = c.synthPorts[i];
      const LONG before = r;
      if (r == k)
        r = 0;
      else if (r > k)
        --r;
      if (r != before)
        if (IKVMixerIn* synth = Project_GetSoftSynthBus(project, static_cast<LONG>(i))) synth->SetOutput(r, kBusPairFront);
    }
    BusRemove_FixTracks(project, KVBUS_AUDIO, k - 1, count, recordUndo);
    c.props.busCounts[0] = count - 1;
  }
  BusModel_EndStep(project, recordUndo, hr);
  return hr;
}

HRESULT BusRemove_Effect(tKVPROJECT* project, IKVMixer* mixer, LONG i, BOOL recordUndo) {
  tKVAUDIOCONFIG& c = project->audioConfig;
  const DWORD count = c.props.busCounts[1];
  IKVMixerIn* bus = i >= 0 && static_cast<DWORD>(i) < count ? Project_GetFxBus(project, i) : nullptr;
  if (!bus) return 1;
  AudioConfig_NoteRemoved(&c, i, KVBUS_EFFECT);
  if (recordUndo) {
    Undo_Begin(project, KVUNDO_REMOVEFXBUS, nullptr);
    Undo_RecordMixer(project, KVBUS_EFFECT, static_cast<DWORD>(i), kUndoKindFxBusRemoved);
  }
  const HRESULT hr = mixer->RemoveBus(bus->GetPortNumber());
  if (hr == S_OK) {
    BusRemove_FixTracks(project, KVBUS_EFFECT, i, count, recordUndo);
    c.props.busCounts[1] = count - 1;
    BusRemove_DeleteSlots(c.fxBusPorts, KVAUDIOCONFIG_FXBUSSLOTS, static_cast<DWORD>(i), 1, 0);
  }
  BusModel_EndStep(project, recordUndo, hr);
  return hr;
}

bool BusRemove_IsExtraOutput(IKVMixerIn* bus, GUID* owner = nullptr) {
  auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(bus));
  if (!device) return false;
  KvSynthDeviceInfo info{};
  const bool extra = SUCCEEDED(device->GetDeviceInfo(&info)) && info.isExtraOutput;
  for (LPWSTR text : info.texts) CoTaskMemFree(text);
  device = nullptr;
  if (owner) *owner = info.owner;
  return extra;
}

// MIDI tracks on a synth's output that goes: the track list moves them;
// without one they go to the first output left, or to none.
void BusRemove_SynthTracks(tKVPROJECT* project, LONG midiOut, LONG highestOut, BOOL recordUndo) {
  if (midiOut < 0 || Host_SynthRemoved(project, midiOut, highestOut, recordUndo)) return;
  MidiTracks_AssignPort(-1, project, midiOut, highestOut > 0 ? highestOut : 0, FALSE);
}

// The synth an extra output belongs to: the bus of its owner's GUID, or,
// when no synth answers to it, the nearest synth before it in the list.
LONG BusRemove_OwnerIndex(tKVPROJECT* project, LONG index) {
  GUID owner{};
  if (!BusRemove_IsExtraOutput(Project_GetSoftSynthBus(project, index), &owner)) return index;
  if (auto ownerBus = PlatComPtr<IKVMixerIn>::Adopt(Engine_FindSynthInput(owner))) {
    LONG found = -1;
    const LONG count = static_cast<LONG>(project->audioConfig.props.busCounts[2]);
    for (LONG i = 0; i < count && found < 0; ++i)
      if (Project_GetSoftSynthBus(project, i) == ownerBus.get()) found = i;
    ownerBus = nullptr;
    if (found >= 0) return found;
  }
  while (index > 0 && BusRemove_IsExtraOutput(Project_GetSoftSynthBus(project, index))) --index;
  return index;
}

}  // namespace

HRESULT Project_RemoveSoftSynth(tKVPROJECT* project, LONG index, BOOL recordUndo) {
  if (!project) return E_INVALIDARG;
  tKVAUDIOCONFIG& c = project->audioConfig;
  const DWORD count = c.props.busCounts[2];
  if (index < 0 || static_cast<DWORD>(index) >= count || !Project_GetSoftSynthBus(project, index)) return 1;
  // An extra output goes with the synth that owns it.
  index = BusRemove_OwnerIndex(project, index);
  IKVMixerIn* bus = Project_GetSoftSynthBus(project, index);
  auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(bus));
  DWORD slots = 1;
  if (device) {
    KvSynthDeviceInfo info{};
    if (SUCCEEDED(device->GetDeviceInfo(&info))) slots += info.extraOutputs;
    for (LPWSTR text : info.texts) CoTaskMemFree(text);
    device = nullptr;
  }
  slots = std::min(slots, count - static_cast<DWORD>(index));
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  AudioConfig_NoteRemoved(&c, index, KVBUS_SYNTH);
  // The MIDI tracks playing the synth lose its output: inside the undo step
  // when there is one, so that undo gives them back.
  const LONG midiOut = Project_FindSynthMidiOut(project, index);
  const LONG highestOut = Engine_GetMidiOutCount() - 1;
  if (recordUndo) {
    Undo_Begin(project, KVUNDO_DELETEBUSES, nullptr);
    BusRemove_SynthTracks(project, midiOut, highestOut, TRUE);
    Undo_RecordMixer(project, KVBUS_SYNTH, static_cast<DWORD>(index), kUndoKindBusRemoved);
  }
  const HRESULT hr = mixer->RemoveBus(bus->GetPortNumber());
  if (hr == S_OK) {
    c.props.busCounts[2] = count - slots;
    BusRemove_DeleteSlots(c.synthPorts, KVAUDIOCONFIG_SYNTHSLOTS, static_cast<DWORD>(index), slots, 0);
    if (!recordUndo) BusRemove_SynthTracks(project, midiOut, highestOut, FALSE);
  }
  BusModel_EndStep(project, recordUndo, hr);
  return hr;
}

HRESULT Project_RemoveBus(tKVPROJECT* project, LONG index, DWORD busType, BOOL recordUndo) {
  if (!project) return E_INVALIDARG;
  HRESULT hr = 1;
  if (busType == KVBUS_SYNTH) {
    // A MIDI preview may be playing through the synth that goes.
    PlayCtl_StopPreviewSource();
    hr = Project_RemoveSoftSynth(project, index, recordUndo);
  } else if (busType == KVBUS_AUDIO || busType == KVBUS_EFFECT) {
    PlatComPtr<IKVMixer> mixer;
    KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
    hr = busType == KVBUS_AUDIO ? BusRemove_Audio(project, mixer.get(), index, recordUndo)
                                : BusRemove_Effect(project, mixer.get(), index, recordUndo);
  }
  if (hr == S_OK) {
    Project_RebuildBusLists(project, 0);
    Project_SetDirty(project, busType == KVBUS_SYNTH ? KVPROJCHANGE_BUSES | KVPROJCHANGE_SYNTHS : KVPROJCHANGE_BUSES);
  }
  return hr;
}
