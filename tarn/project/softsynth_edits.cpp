// Inserting a soft-synth bus and replacing the instrument of one.
#include <cstring>

#include "host/engine.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "project/buses.h"
#include "project/project.h"
#include "project/softsynths.h"
#include "project/synthinfo.h"
#include "project/undo/undo.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/engine/isoftsynth.h"

namespace {

tKVSOFTSYNTHUI g_softSynthUi{};

// The bus's place among the project's soft-synth buses, or -1.
LONG SoftSynth_BusIndex(tKVPROJECT* project, IKVMixerIn* bus) {
  const LONG count = static_cast<LONG>(Project_GetSoftSynthCount(project));
  for (LONG i = 0; i < count; ++i)
    if (Project_GetSoftSynthBus(project, i) == bus) return i;
  return -1;
}

// The choice names the instrument's plug-in: the driver type, the id words
// and every text the choice gives agree (a driver's description may carry
// fewer texts than its instances report).
bool SoftSynth_SamePlugin(const tKVSYNTHINFO& current, const tKVSYNTHINFO& choice) {
  if (current.status != choice.status || current.identity[0] != choice.identity[0] ||
      current.identity[1] != choice.identity[1])
    return false;
  for (int k = 0; k < 4; ++k) {
    if (!choice.strings[k]) continue;
    const WCHAR* x = current.strings[k] ? current.strings[k] : u"";
    const WCHAR* y = choice.strings[k];
    while (*x && *x == *y) ++x, ++y;
    if (*x != *y) return false;
  }
  return true;
}

LONG SoftSynth_ExtraOutputs(IKvSoftSynthDevice* device) {
  KvSynthDeviceInfo info{};
  const LONG extra = device && SUCCEEDED(device->GetDeviceInfo(&info)) ? static_cast<LONG>(info.extraOutputs) : 0;
  KvDeviceInfo_FreeStrings(&info);
  return extra;
}

// The old instrument's state in a memory stream, rewound; null when it has
// none to give.
IStream* SoftSynth_SaveState(IKvSoftSynthDevice* device) {
  PlatComPtr<IStream> state;
  if (FAILED(BusState_NewStream(state.put())) || !state) return nullptr;
  if (FAILED(device->SaveState(state.get()))) return nullptr;
  BusState_Rewind(state.get());
  return state.Detach();
}

}  // namespace

void SoftSynth_SetUi(const tKVSOFTSYNTHUI* ui) { g_softSynthUi = ui ? *ui : tKVSOFTSYNTHUI{}; }

HRESULT SoftSynth_Insert(tKVPROJECT* project, BOOL show, BOOL ask) {
  if (!project) return E_INVALIDARG;
  const tKVSOFTSYNTHUI ui = g_softSynthUi;
  tKVSYNTHINFO choice{};
  BusState_ClearSynthInfo(&choice);
  HRESULT hr = S_OK;
  if (ask) hr = ui.choose ? ui.choose(ui.owner, &choice) : E_NOTIMPL;
  if (hr == S_OK) {
    PlatComPtr<IKvSoftSynthDevice> device;
    hr = SoftSynth_CreateChosen(&choice, device.put(), GUID{});
    if (SUCCEEDED(hr)) hr = HostEngine_AddBus(project, KVBUS_SYNTH, nullptr, device.get(), TRUE);
  }
  BusState_ClearSynthInfo(&choice);
  if (hr != S_OK) return hr;
  const LONG count = static_cast<LONG>(Project_GetSoftSynthCount(project));
  IKVMixerIn* last = count > 0 ? Project_GetSoftSynthBus(project, count - 1) : nullptr;
  if (!last) return S_OK;
  if (show && ui.showProperties) KV_RETURN_IF_FAILED(ui.showProperties(project, last));
  if (ui.tutorialNotify) ui.tutorialNotify(KVTUTORIAL_SYNTHINSERTED);
  return S_OK;
}

HRESULT SoftSynth_ReplaceDevice(tKVPROJECT* project, IKVMixerIn* bus, const tKVSYNTHINFO* choice, BOOL keepSettings,
                          BOOL withUndo) {
  if (!project || !bus || !choice) return E_INVALIDARG;
  const LONG index = SoftSynth_BusIndex(project, bus);
  if (index < 0) return E_INVALIDARG;
  auto old = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(bus));
  tKVSYNTHINFO current{};
  BusState_ClearSynthInfo(&current);
  const bool same = old && SUCCEEDED(BusState_ReadSynthInfo(old.get(), KVSYNTH_STR_ALL, &current)) &&
                    SoftSynth_SamePlugin(current, *choice);
  BusState_ClearSynthInfo(&current);
  // Every replacement is one step, so that undo gives the old instrument back.
  if (withUndo) {
    Undo_Begin(project, KVUNDO_REPLACESYNTH, nullptr);
    Undo_RecordMixer(project, KVBUS_SYNTH, static_cast<DWORD>(index), kUndoKindBus);
  }
  GUID guid{};
  KvSynth_GetPortGuid(old.get(), &guid);
  const LONG oldExtras = SoftSynth_ExtraOutputs(old.get());
  PlatComPtr<IKvMIDIInput> sink;
  PlatComPtr<IStream> state;
  bool suspended = false;
  if (same) {
    // A driver may allow one instance only: the old one goes first, its MIDI
    // input and (when asked) its state kept for the newcomer.
    suspended = true;
    HostEngine_SuspendAll();
    if (old->GetSink(sink.put()) != S_OK) sink = nullptr;
    if (keepSettings) state = PlatComPtr<IStream>::Adopt(SoftSynth_SaveState(old.get()));
    bus->SetSoftSynth(nullptr, 1);
  }
  PlatComPtr<IKvSoftSynthDevice> fresh;
  HRESULT hr = SoftSynth_CreateChosen(choice, fresh.put(), guid);
  if (SUCCEEDED(hr) && state) {
    hr = fresh->LoadState(state.get());
    // The state may carry another GUID; the bus's stays.
    DWORD words[4];
    std::memcpy(words, &guid, sizeof words);
    fresh->SetPortSettings(words);
  }
  if (SUCCEEDED(hr)) hr = bus->SetSoftSynth(fresh.get(), 0);
  if (FAILED(hr) && same) bus->SetSoftSynth(old.get(), 1);  // the old instrument stays
  if (same && sink) {
    IKvSoftSynthDevice* feeds = SUCCEEDED(hr) ? fresh.get() : old.get();
    feeds->SetSink(sink.get());
  }
  if (SUCCEEDED(hr)) {
    _tmixerprops& p = project->audioConfig.props;
    LONG synths = static_cast<LONG>(p.busCounts[2]) + SoftSynth_ExtraOutputs(fresh.get()) - oldExtras;
    if (synths < index + 1) synths = index + 1;
    if (synths > static_cast<LONG>(KVBUS_MAXSYNTH)) synths = KVBUS_MAXSYNTH;
    for (LONG k = static_cast<LONG>(p.busCounts[2]); k < synths; ++k) project->audioConfig.synthPorts[k] = 0;
    p.busCounts[2] = static_cast<DWORD>(synths);
    HostEngine_RebuildBusLists(project, 0);
    Project_SetDirty(project, KVPROJCHANGE_SYNTHS);
    hr = S_OK;
  }
  if (suspended) HostEngine_ResumeAll(0);
  if (withUndo) {
    if (hr == S_OK) Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  sink = nullptr;
  state = nullptr;
  fresh = nullptr;
  return hr;
}
