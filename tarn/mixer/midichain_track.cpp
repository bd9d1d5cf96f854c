// A MIDI track's plug-ins of one kind chosen in the chain dialog: the lists
// prepared from the track's plug-in host, the dialog run, the change made
// one undo step and the docked page host refreshed.
#include "midi4/midihostlink.h"
#include "midi4/miditrack.h"
#include "mixer/fxpagehost.h"
#include "mixer/midichain.h"
#include "platform/com/unknown.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/midi/zuvareg.h"
#include "tracks/track.h"
#include "project/undo/undotypes.h"

namespace {

constexpr LONG kMtListGrow = 8;

// The registry's selection of each kind: (value, mask) of the type word.
void Mt_Selection(DWORD kind, DWORD* value, DWORD* mask) {
  switch (kind) {
    case KVMIDICHAIN_EFFECT: *value = 257, *mask = 323; return;
    case KVMIDICHAIN_EDITOR: *value = 18, *mask = 19; return;
    default: *value = 0, *mask = 0; return;
  }
}

// The host gives no lists while it serves no track (a track with no plug-in
// yet): the same lists from the registry and the track's own records, so the
// first plug-in can be chosen.
HRESULT Mt_ListsWithoutHost(IKVMidiTrack* midi, DWORD kind, DWORD value, DWORD mask, tKVMIDICHAINDLG* record) {
  HRESULT hr = KvList_CreateExZ(&record->available, sizeof(_zuvareginfo), 0, kMtListGrow, KVLIST_INPLACE, 0, 0, 0);
  if (SUCCEEDED(hr))
    hr = KvList_CreateExZ(&record->current, sizeof(_zuvareginfo), 0, kMtListGrow, KVLIST_INPLACE, 0, 0, 0);
  if (FAILED(hr)) return hr;
  hr = KvZUVA_BuildPlugList(record->available, value, mask);
  if (FAILED(hr)) return hr;
  auto* available = static_cast<_zuvareginfo*>(record->available->items);
  for (LONG i = 0; i < record->available->count; ++i) available[i].kind = kind;
  for (LONG index = 0;; ++index) {
    _zuvareginfo* held = nullptr;
    if (midi->GetPlugin(index, &held) != S_OK || !held) break;
    if (held->kind != kind) continue;
    LONG at = record->current->count;
    auto* current = static_cast<_zuvareginfo*>(record->current->items);
    while (at > 0 && current[at - 1].order > held->order) --at;
    KV_RETURN_IF_FAILED(KvList_InsertList(record->current, at, held, 1));
  }
  return S_OK;
}

}  // namespace

HRESULT Track_EditMidiPlugInChain(HWND owner, tKVTRACK* track, DWORD kind) {
  PlatComPtr<IKVMidiTrack> midi = PlatComPtr<IKVMidiTrack>::Adopt(track ? Track_GetMidiObject(track) : nullptr);
  if (!midi) return S_FALSE;
  IZUVAHost* host = nullptr;
  HRESULT hr = midi->QueryInterface(IID_IKvMidiPluginHostSide, reinterpret_cast<void**>(&host));
  if (FAILED(hr)) return hr;
  tKVMIDICHAINDLG record{};
  record.host = midi.get();
  record.hostList = host;
  record.kind = kind;
  DWORD value = 0, mask = 0;
  Mt_Selection(kind, &value, &mask);
  hr = MidiHost_BuildPlugInLists(host, kind, value, mask, &record.available, &record.current);
  if (hr == E_UNEXPECTED) hr = Mt_ListsWithoutHost(midi.get(), kind, value, mask, &record);
  if (SUCCEEDED(hr)) {
    // One step: the track's plug-ins as they were, kept only when OK
    // changed them.
    tKVPROJECT* project = track->project;
    const bool step = project && SUCCEEDED(Undo_Begin(project, kUndoTypeTrackFxChainChange, nullptr));
    if (step) Undo_RecordTrack(project, track, kUndoKindTrackMidiPlugins, 0);
    hr = S_FALSE;
    if (MidiPlugInChain_Run(owner, &record) == 0) {
      if (step) Undo_MarkChanged(project);
      hr = S_OK;
    }
    if (step) Undo_End(project, 0);
    if (hr == S_OK) {
      if (project) Project_SetDirty(project, KVDIRTY_TRACKCONTENTS);
      FxPageHost_UpdateIfShown(midi.get());
    }
  }
  KvList_Destroy(record.available);
  KvList_Destroy(record.current);
  MidiHost_Release(host);
  return hr;
}
