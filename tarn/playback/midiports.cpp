#include "playback/midiports.h"

#include <cstring>
#include <string>

#include "midi4/midiengine.h"
#include "platform/com/unknown.h"
#include "playback/busmodel.h"
#include "playback/enginehost.h"
#include "playback/rewiremode.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/project.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/engine/midiportenum.h"
#include "platform/com/guid.h"
#include "platform/com/taskmem.h"
#include "playback/mixerstate_internal.h"
#include "tarnk/engine/isoftsynth.h"

namespace {

tKVLIST* g_midiOutputs = nullptr;  // IKvSynthPort*, one reference each
tKVLIST* g_midiInputs = nullptr;   // IKVMixerMIDIOut*, one reference each
BYTE g_midiOutFlags[kMidiPortFlagSlots] = {};
BYTE g_midiInFlags[kMidiPortFlagSlots] = {};
EngineDlsDriverSource g_dlsSource = nullptr;

constexpr IID kMidiPortIidOutput = IID_IKvSynthPort;
constexpr IID kMidiPortIidInput = IID_IKVMixerMIDIOut;

// One port of either list, seen through the calls the lists need.
struct MidiPortView {
  IKvSynthPort* out = nullptr;
  IKVMixerMIDIOut* in = nullptr;

  IUnknown* Unknown() const { return out ? static_cast<IUnknown*>(out) : static_cast<IUnknown*>(in); }
  LONG Index() const { return out ? out->GetPortIndex() : static_cast<LONG>(in->GetPortNumber()); }
  void SetIndex(LONG index) const {
    if (out) out->SetPortIndex(index);
    else in->SetPortNumber(static_cast<DWORD>(index));
  }
  // The kernel's query answers S_OK while the port is active.
  bool Enabled() const { return (out ? out->IsInactive() : in->IsInactive()) == S_OK; }
  HRESULT Enable(BOOL on) const { return out ? out->SetActive(on) : in->SetActive(on); }
  DWORD DriverType() const {
    PlatComPtr<IKvMidiPortInfo> info;
    if (FAILED(Unknown()->QueryInterface(IID_IKvMidiPortInfo, info.putVoid())) || !info)
      return g_kvPrefs.midiDriverType;
    const DWORD type = info->GetDriverType();
    return type;
  }
  DWORD Kind() const {
    PlatComPtr<IKvMidiPortInfo> info;
    if (SUCCEEDED(Unknown()->QueryInterface(IID_IKvMidiPortInfo, info.putVoid())) && info) {
      const DWORD kind = info->GetKind();
      return kind;
    }
    PlatComPtr<IKVMixerIn> bus;
    if (out && SUCCEEDED(out->QueryInternalInterface(IID_IKVMixerIn, bus.putVoid())) && bus) {
      return kMidiPortKindSoftSynth;
    }
    return 0;
  }
  // Calls `visit` for each connected object; with `drop` the port forgets them after.
  template <class Visit>
  void ForEachClient(Visit visit, bool drop) const {
    PlatComPtr<IKvMidiPortInfo> info;
    if (FAILED(Unknown()->QueryInterface(IID_IKvMidiPortInfo, info.putVoid())) || !info) return;
    IKvPortClient* items[32] = {};
    DWORD count = 0;
    if (SUCCEEDED(info->GetConnections(items, 32, &count))) {
      for (DWORD i = 0; i < count && i < 32; ++i) {
        auto item = PlatComPtr<IKvPortClient>::Adopt(items[i]);  // each came with a reference
        if (item) visit(item.get());
      }
    }
    if (drop) info->ClearConnections();
  }
  void TellIndex() const {
    const LONG index = Index();
    ForEachClient([index](IKvPortClient* c) { c->PortIndexChanged(index); }, false);
  }
};

MidiPortView MidiPort_View(tKVLIST* list, LONG i) {
  MidiPortView v;
  IUnknown* p = static_cast<IUnknown**>(list->items)[i];
  if (list == g_midiOutputs) v.out = static_cast<IKvSynthPort*>(p);
  else v.in = static_cast<IKVMixerMIDIOut*>(p);
  return v;
}

HRESULT MidiPort_NewList(tKVLIST** list) {
  return KvList_CreateExZ(list, sizeof(void*), 0, 0, KVLIST_ANYTHREAD | KVLIST_LOCKED, 0, 0, 0);
}

// Calls fn(port, view) for each enumerated port, in order.
template <class Port, class Fn>
void MidiPort_Walk(IKvMixerMidiEnum<Port>* walk, Fn&& fn) {
  PlatComPtr<Port> port;
  ULONG fetched = 0;
  while (walk->Next(1, port.put(), &fetched) == S_OK && fetched == 1 && port) {
    MidiPortView v;
    if constexpr (std::is_same_v<Port, IKvSynthPort>) v.out = port.get();
    else v.in = port.get();
    fn(port.get(), v);
    port = nullptr;
  }
}

// Calls fn(port, view, i) for each enumerated port of the driver type (the
// one in use unless given); i counts only those ports, in their order, as
// the enabled flags do.
template <class Port, class Fn>
void MidiPort_ForEachOfType(IKvMixerMidiEnum<Port>* walk, Fn&& fn, DWORD driverType = g_kvPrefs.midiDriverType) {
  DWORD ofType = 0;
  MidiPort_Walk(walk, [&](Port* port, MidiPortView& v) {
    if (v.DriverType() == driverType) fn(port, v, ofType++);
  });
}

// The enabled ports into the list, each at index 0 and switched on.
template <class Port>
HRESULT MidiPort_FillList(IKvMixerMidiEnum<Port>* walk, tKVLIST* list, const BYTE* flags) {
  MidiPort_ForEachOfType(walk, [&](Port* port, MidiPortView& v, DWORD i) {
    // A soft synth's port belongs to its bus: the enable flags never drop it.
    if (v.Kind() != kMidiPortKindSoftSynth && (i >= kMidiPortFlagSlots || !flags[i])) return;
    v.SetIndex(0);
    if (SUCCEEDED(v.Enable(TRUE))) {
      PlatComPtr<Port> held(port);
      if (SUCCEEDED(KvList_InsertPtr(list, list->count, port))) held.Detach();  // the list's reference
    }
  });
  return S_OK;
}

void MidiPort_ReleaseList(tKVLIST*& list) {
  if (!list) return;
  for (LONG i = 0; i < list->count; ++i) {
    MidiPortView v = MidiPort_View(list, i);
    v.ForEachClient([](IKvPortClient* c) { c->Detach(); }, true);
    v.Unknown()->Release();
  }
  KvList_Destroy(list);
  list = nullptr;
}

void MidiPort_Renumber(tKVLIST* list) {
  if (!list) return;
  LONG next = 0;
  for (LONG i = 0; i < list->count; ++i) {
    MidiPortView v = MidiPort_View(list, i);
    if (!v.Enabled()) continue;
    v.SetIndex(next++);
    v.TellIndex();
  }
}

int MidiPort_CompareIndex(DWORD_PTR list, const void* a, const void* b) {
  MidiPortView va, vb;
  if (reinterpret_cast<tKVLIST*>(list) == g_midiOutputs) {
    va.out = static_cast<IKvSynthPort*>(const_cast<void*>(a));
    vb.out = static_cast<IKvSynthPort*>(const_cast<void*>(b));
  } else {
    va.in = static_cast<IKVMixerMIDIOut*>(const_cast<void*>(a));
    vb.in = static_cast<IKVMixerMIDIOut*>(const_cast<void*>(b));
  }
  const LONG ia = va.Index(), ib = vb.Index();
  return ia > ib ? 1 : (ia < ib ? -1 : 0);
}

bool MidiPort_IsZeroGuid(const GUID& g) {
  static const GUID zero{};
  return std::memcmp(&g, &zero, sizeof g) == 0;
}

// A port that appeared or went away: disabled ports leave the list,
// enabled ones join it; then the list is sorted and renumbered.
HRESULT MidiPort_Change(tKVLIST* list, const MidiPortView& v, bool outputs) {
  // A soft synth's port, new with its bus, has no index yet: it joins the
  // list at its end, or a bus added after the list was built stays unplayable.
  if (list && outputs && v.Index() < 0 && v.Enabled() && v.Kind() == kMidiPortKindSoftSynth &&
      KvList_FindSpecificItemRange(list, 0, list->count, v.Unknown()) < 0)
    v.SetIndex(list->count);
  if (!list || v.Index() < 0) return 1;
  PlatComPtr<IKVMixerIn> input;
  if (outputs && v.Kind() == kMidiPortKindSoftSynth)
    v.out->QueryInternalInterface(IID_IKVMixerIn, input.putVoid());
  const LONG at = KvList_FindSpecificItemRange(list, 0, list->count, v.Unknown());
  bool changed = false;
  if (!v.Enabled() && at >= 0) {
    KvList_DeleteList(list, at, 1, FALSE);
    v.Unknown()->Release();
    changed = true;
  } else if (v.Enabled() && at < 0) {
    PlatComPtr<IUnknown> held(v.Unknown());
    if (SUCCEEDED(KvList_InsertPtr(list, list->count, v.Unknown()))) {
      held.Detach();  // the list's reference
      changed = true;
    }
  }
  input = nullptr;
  if (!changed) return 1;
  KvList_Sort(list, reinterpret_cast<DWORD_PTR>(list), MidiPort_CompareIndex);
  for (LONG i = 0; i < list->count; ++i) {
    MidiPortView p = MidiPort_View(list, i);
    p.SetIndex(i);
    p.TellIndex();
    if (!outputs || p.Kind() != kMidiPortKindSoftSynth) continue;
    PlatComPtr<IKvPortGuid> id;
    if (SUCCEEDED(p.out->QueryInterface(IID_IKvPortGuid, id.putVoid())) && id) {
      GUID g{};
      if (SUCCEEDED(id->GetGuid(&g)) && MidiPort_IsZeroGuid(g) && SUCCEEDED(CoCreateGuid(&g))) id->SetGuid(g);
    }
  }
  return S_OK;
}

HRESULT MidiPort_Refresh(tKVPROJECT* project, DWORD deviceClass, DWORD kind) {
  CEngineHost* host = EngineHost_Get();
  if (!host || !host->deviceActive.load()) return 1;
  return Project_RebuildBusListsEx(project, deviceClass, kind);
}

}  // namespace

void Engine_SetMidiPortFlags(const BYTE* outputs, DWORD outputCount, const BYTE* inputs, DWORD inputCount) {
  std::memset(g_midiOutFlags, 0, sizeof g_midiOutFlags);
  std::memset(g_midiInFlags, 0, sizeof g_midiInFlags);
  if (outputs) std::memcpy(g_midiOutFlags, outputs, outputCount < kMidiPortFlagSlots ? outputCount : kMidiPortFlagSlots);
  if (inputs) std::memcpy(g_midiInFlags, inputs, inputCount < kMidiPortFlagSlots ? inputCount : kMidiPortFlagSlots);
}

void Engine_GetMidiPortFlags(BYTE* outputs, BYTE* inputs) {
  if (outputs) std::memcpy(outputs, g_midiOutFlags, sizeof g_midiOutFlags);
  if (inputs) std::memcpy(inputs, g_midiInFlags, sizeof g_midiInFlags);
}

LONG Engine_CountEnabledMidiOutputs() {
  LONG n = 0;
  for (BYTE flag : g_midiOutFlags) n += flag ? 1 : 0;
  return n;
}

BOOL Engine_GetMidiOutNameAt(LONG index, LPWSTR name, DWORD capacity) {
  IKvSynthPort* port = Engine_GetMidiOut(index);
  if (!port) return FALSE;
  Engine_GetMidiOutName(port, name, capacity);
  return TRUE;
}

namespace {

// "MIDI\Outputs\<port name>": a backslash or percent sign in the name is
// escaped so that a port's name cannot address another key.
std::u16string MidiPort_KeyPath(LPCWSTR folder, LPCWSTR name) {
  std::u16string path = u"MIDI\\";
  path += folder;
  path += u'\\';
  for (const WCHAR* p = name; *p; ++p) {
    if (*p == u'\\')
      path += u"%5C";
    else if (*p == u'%')
      path += u"%25";
    else
      path += *p;
  }
  return path;
}

// The host's mixer (not referenced) for reading or writing the port keys
// below `root`.
HRESULT MidiPort_KeysMixer(HKVMETRIC root, IKVMixer** out) {
  CEngineHost* host = EngineHost_Get();
  *out = host ? host->Mixer() : nullptr;
  if (!*out) return E_UNEXPECTED;
  return root ? S_OK : E_INVALIDARG;
}

// An output's thru routing as read at start-up: the GUID of the input it
// echoes, matched once the inputs are read.
struct MidiThruEntry {
  GUID input;
  PlatComPtr<IKvSynthPort> output;
};
constexpr DWORD kMidiThruEntries = 128;

// The port's GUID from "B11"; a port seen for the first time (no value,
// all zero, or a value of another length) gets a new one, written at the
// next save.
template <class Port>
GUID MidiPort_LoadGuid(Port* port, HKVMETRIC key) {
  GUID g{};
  if (key && KvGetMetricBinary(key, 11, &g, sizeof g) != sizeof g) g = GUID{};
  if (MidiPort_IsZeroGuid(g) && FAILED(CoCreateGuid(&g))) g = GUID{};
  PlatComPtr<IKvPortGuid> id;
  if (!MidiPort_IsZeroGuid(g) && SUCCEEDED(port->QueryInterface(IID_IKvPortGuid, id.putVoid())) &&
      id) {
    id->SetGuid(g);
  }
  return g;
}

// Flags in the order of the ports of the driver type in use; a port
// without a key stays disabled but keeps its place, so the ports after it
// keep theirs. Each port also takes its GUID; `seen` is told each port with
// its GUID and key (null when it has none).
template <class Port, class Seen>
DWORD MidiPort_ReadFlags(IKvMixerMidiEnum<Port>* walk, HKVMETRIC root, LPCWSTR folder, BYTE* flags, Seen&& seen) {
  DWORD count = 0;
  MidiPort_ForEachOfType(walk, [&](Port* port, MidiPortView&, DWORD i) {
    if (i >= kMidiPortFlagSlots) return;
    WCHAR name[260] = {};
    BYTE flag = 0;
    HKVMETRIC key = nullptr;
    if (SUCCEEDED(port->GetName(name, 260)) && name[0] &&
        SUCCEEDED(KvMetric_OpenSubKey(&key, root, MidiPort_KeyPath(folder, name).c_str())) && key)
      flag = KvGetMetricEx(key, 10, 0, 0, 0) ? 1 : 0;
    seen(port, MidiPort_LoadGuid(port, key), key);
    if (key) KvMetric_Close(key);
    flags[i] = flag;
    count = i + 1;
  });
  return count;
}

// Makes `input` the thru source of the output's device.
void MidiPort_ConnectThru(IKvSynthPort* output, IKVMixerMIDIOut* input) {
  PlatComPtr<IKvMIDIOutPort> device;
  PlatComPtr<IKvMIDIInput> source;
  if (SUCCEEDED(output->QueryInterface(IID_IKvMIDIOutPort, device.putVoid())) && device &&
      SUCCEEDED(input->QueryDeviceInterface(IID_IKvMIDIInput, source.putVoid())) && source)
    device->SetSink(source.get());
}

}  // namespace

HRESULT Prefs_LoadMidiPorts(HKVMETRIC root) {
  IKVMixer* mixer = nullptr;
  KV_RETURN_IF_FAILED(MidiPort_KeysMixer(root, &mixer));
  BYTE outs[kMidiPortFlagSlots] = {}, ins[kMidiPortFlagSlots] = {};
  DWORD outCount = 0, inCount = 0;
  // Outputs first: each remembers the input it echoes until the inputs
  // have their GUIDs.
  MidiThruEntry thru[kMidiThruEntries];
  DWORD thruCount = 0;
  PlatComPtr<IEnumMIDIMixerIn> outWalk;
  if (SUCCEEDED(mixer->EnumMixerMIDIIn(outWalk.put())) && outWalk) {
    outCount = MidiPort_ReadFlags<IKvSynthPort>(
        outWalk.get(), root, u"Outputs", outs, [&](IKvSynthPort* port, const GUID&, HKVMETRIC key) {
          GUID source{};
          if (key && thruCount < kMidiThruEntries &&
              KvGetMetricBinary(key, 12, &source, sizeof source) == sizeof source && !MidiPort_IsZeroGuid(source)) {
            thru[thruCount++] = {source, PlatComPtr<IKvSynthPort>(port)};
          }
        });
    outWalk = nullptr;
  }
  PlatComPtr<IEnumMIDIMixerOut> inWalk;
  if (SUCCEEDED(mixer->EnumMixerMIDIOut(inWalk.put())) && inWalk) {
    inCount = MidiPort_ReadFlags<IKVMixerMIDIOut>(
        inWalk.get(), root, u"Inputs", ins, [&](IKVMixerMIDIOut* port, const GUID& guid, HKVMETRIC) {
          for (DWORD k = 0; k < thruCount; ++k)
            if (!MidiPort_IsZeroGuid(guid) && thru[k].input == guid) MidiPort_ConnectThru(thru[k].output.get(), port);
        });
    inWalk = nullptr;
  }
  for (DWORD k = 0; k < thruCount; ++k) thru[k].output = nullptr;
  Engine_SetMidiPortFlags(outs, outCount, ins, inCount);
  return S_OK;
}

namespace {

// One port's key below "MIDI\\<folder>", created when missing; null for a
// port without a name.
template <class Port>
HKVMETRIC MidiPort_OpenKey(Port* port, HKVMETRIC root, LPCWSTR folder) {
  WCHAR name[260] = {};
  HKVMETRIC key = nullptr;
  if (FAILED(port->GetName(name, 260)) || !name[0]) return nullptr;
  if (FAILED(KvMetric_OpenSubKey(&key, root, MidiPort_KeyPath(folder, name).c_str()))) return nullptr;
  return key;
}

// "10" (in use) and "B11" (the port's GUID) of one port.
template <class Port>
HRESULT MidiPort_SaveKey(Port* port, HKVMETRIC key, const MidiPortView& v) {
  GUID guid{};
  PlatComPtr<IKvPortGuid> id;
  if (SUCCEEDED(port->QueryInterface(IID_IKvPortGuid, id.putVoid())) && id) {
    id->GetGuid(&guid);
    id = nullptr;
  }
  HRESULT hr = KvSetMetric(key, 10, v.Enabled() ? 1 : 0);
  const HRESULT g = KvSetMetricBinary(key, 11, &guid, sizeof guid);
  return FAILED(hr) ? hr : g;
}

// The GUID of the input an output echoes (MIDI thru): its device's sink
// read as an input's record; all zero for none.
GUID MidiPort_ThruGuid(IKvSynthPort* port) {
  GUID guid{};
  PlatComPtr<IKvMIDIOutPort> device;
  if (FAILED(port->QueryInterface(IID_IKvMIDIOutPort, device.putVoid())) || !device) return guid;
  PlatComPtr<IKvMIDIInput> source;
  if (device->GetSink(source.put()) == S_OK && source) {
    DWORD words[4] = {};
    if (SUCCEEDED(source->GetInfo(words))) std::memcpy(&guid, words, sizeof guid);
  }
  return guid;
}

}  // namespace

HRESULT Prefs_SaveMidiPorts(HKVMETRIC root) {
  IKVMixer* mixer = nullptr;
  KV_RETURN_IF_FAILED(MidiPort_KeysMixer(root, &mixer));
  HRESULT first = S_OK;
  auto keep = [&first](HRESULT hr) {
    if (SUCCEEDED(first) && FAILED(hr)) first = hr;
  };
  PlatComPtr<IEnumMIDIMixerIn> outs;
  if (SUCCEEDED(mixer->EnumMixerMIDIIn(outs.put())) && outs) {
    PlatComPtr<IKvSynthPort> port;
    ULONG got = 0;
    while (outs->Next(1, port.put(), &got) == S_OK && got == 1 && port) {
      MidiPortView v;
      v.out = port.get();
      // Soft synths travel with the project, not the preferences.
      if (v.Kind() != kMidiPortKindSoftSynth) {
        if (HKVMETRIC key = MidiPort_OpenKey(port.get(), root, u"Outputs")) {
          keep(MidiPort_SaveKey(port.get(), key, v));
          const GUID thru = MidiPort_ThruGuid(port.get());
          keep(KvSetMetricBinary(key, 12, &thru, sizeof thru));
          KvMetric_Close(key);
        }
      }
      port = nullptr;
    }
    outs = nullptr;
  }
  PlatComPtr<IEnumMIDIMixerOut> ins;
  if (SUCCEEDED(mixer->EnumMixerMIDIOut(ins.put())) && ins) {
    PlatComPtr<IKVMixerMIDIOut> port;
    ULONG got = 0;
    while (ins->Next(1, port.put(), &got) == S_OK && got == 1 && port) {
      MidiPortView v;
      v.in = port.get();
      if (HKVMETRIC key = MidiPort_OpenKey(port.get(), root, u"Inputs")) {
        keep(MidiPort_SaveKey(port.get(), key, v));
        KvMetric_Close(key);
      }
      port = nullptr;
    }
  }
  return first;
}

namespace {

// Enables or disables each input of the driver type from the flags, in the
// order of those inputs.
void MidiPort_SyncInputs(IEnumMIDIMixerOut* walk, DWORD driverType, const BYTE* flags) {
  MidiPort_ForEachOfType(
      walk,
      [flags](IKVMixerMIDIOut*, MidiPortView& v, DWORD i) {
        const bool want = i < kMidiPortFlagSlots && flags[i];
        if (want != v.Enabled()) v.Enable(want ? TRUE : FALSE);
      },
      driverType);
}

// The outputs likewise; `position` counts the outputs in use before the
// one at hand, which is the number MIDI tracks know it by.
void MidiPort_SyncOutputs(tKVPROJECT* project, IEnumMIDIMixerIn* walk, DWORD driverType, const BYTE* flags,
                          BOOL renumber) {
  DWORD ofType = 0;
  LONG position = 0;
  MidiPort_Walk(walk, [&](IKvSynthPort*, MidiPortView& v) {
    const DWORD type = v.DriverType();
    const DWORD slot = type == driverType ? ofType++ : kMidiPortFlagSlots;
    const bool enabled = v.Enabled();
    if (type == KVMIDIDRV_SOFTSYNTH || v.Kind() == kMidiPortKindSoftSynth) {
      // A soft synth's port comes and goes with its bus: the flags, which
      // hold no entry for it, must not switch it off.
      if (enabled) ++position;
    } else if (type == driverType) {
      const bool want = slot < kMidiPortFlagSlots && flags[slot];
      if (renumber && want && !enabled) MidiTracks_ShiftPortsUp(project, position);
      if (renumber && !want && enabled) MidiTracks_ShiftPortsDown(project, position);
      if (want != enabled) v.Enable(want ? TRUE : FALSE);
      if (want) ++position;
    }
  });
}

}  // namespace

HRESULT Project_SyncMidiPorts(tKVPROJECT* project, BOOL renumber) {
  if (!project) return E_INVALIDARG;
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  const DWORD type = project->audioConfig.props.midiDriverModel;
  PlatComPtr<IEnumMIDIMixerIn> outs;
  if (SUCCEEDED(mixer->EnumMixerMIDIIn(outs.put())) && outs) {
    MidiPort_SyncOutputs(project, outs.get(), type, g_midiOutFlags, renumber);
    outs = nullptr;
  }
  PlatComPtr<IEnumMIDIMixerOut> ins;
  if (SUCCEEDED(mixer->EnumMixerMIDIOut(ins.put())) && ins) {
    MidiPort_SyncInputs(ins.get(), type, g_midiInFlags);
  }
  return S_OK;
}

HRESULT Project_RefreshMidiConnections(tKVPROJECT* project) {
  if (!project) return E_INVALIDARG;
  PlatComPtr<IKVMixer> mixer;
  KV_RETURN_IF_FAILED(BusModel_GetMixer(mixer.put()));
  const DWORD type = project->audioConfig.props.midiDriverModel;
  HRESULT first = S_OK;
  auto keep = [&first](HRESULT hr) {
    if (SUCCEEDED(first) && FAILED(hr)) first = hr;
  };
  PlatComPtr<IEnumMIDIMixerOut> ins;
  if (SUCCEEDED(mixer->EnumMixerMIDIOut(ins.put())) && ins) {
    MidiPort_Walk(ins.get(), [&](IKVMixerMIDIOut* port, MidiPortView& v) {
      const bool listen = v.DriverType() == type && v.Enabled();
      keep(listen ? MidiEngine_ConnectInput(port) : MidiEngine_DisconnectInput(port));
    });
    ins = nullptr;
  }
  mixer = nullptr;
  for (LONG i = 0, n = static_cast<LONG>(Project_GetSoftSynthCount(project)); i < n; ++i)
    if (IKVMixerIn* bus = Project_GetSoftSynthBus(project, i)) keep(Bus_RefreshSynthLink(bus));
  return first;
}

HRESULT EngineHost_BuildMidiPorts() {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer) return E_UNEXPECTED;
  if (g_midiOutputs || g_midiInputs) EngineHost_ReleaseMidiPorts();
  KV_RETURN_IF_FAILED(MidiPort_NewList(&g_midiOutputs));
  PlatComPtr<IEnumMIDIMixerIn> outs;
  if (SUCCEEDED(mixer->EnumMixerMIDIIn(outs.put())) && outs) {
    MidiPort_FillList<IKvSynthPort>(outs.get(), g_midiOutputs, g_midiOutFlags);
    outs = nullptr;
  }
  KV_RETURN_IF_FAILED(MidiPort_NewList(&g_midiInputs));
  PlatComPtr<IEnumMIDIMixerOut> ins;
  if (SUCCEEDED(mixer->EnumMixerMIDIOut(ins.put())) && ins) {
    MidiPort_FillList<IKVMixerMIDIOut>(ins.get(), g_midiInputs, g_midiInFlags);
  }
  return S_OK;
}

HRESULT EngineHost_ReleaseMidiPorts() {
  MidiPort_ReleaseList(g_midiOutputs);
  MidiPort_ReleaseList(g_midiInputs);
  return S_OK;
}

HRESULT Engine_RenumberMidiPorts() {
  if (!EngineHost_Get()) return 1;
  MidiPort_Renumber(g_midiOutputs);
  MidiPort_Renumber(g_midiInputs);
  return S_OK;
}

LONG Engine_GetMidiOutCount() { return EngineHost_Get() && g_midiOutputs ? g_midiOutputs->count : 0; }
LONG Engine_GetMidiInCount() { return EngineHost_Get() && g_midiInputs ? g_midiInputs->count : 0; }

IKvSynthPort* Engine_GetMidiOut(LONG index) {
  if (index < 0 || index >= Engine_GetMidiOutCount()) return nullptr;
  return static_cast<IKvSynthPort**>(g_midiOutputs->items)[index];
}

IKVMixerMIDIOut* Engine_GetMidiIn(LONG index) {
  if (index < 0 || index >= Engine_GetMidiInCount()) return nullptr;
  return static_cast<IKVMixerMIDIOut**>(g_midiInputs->items)[index];
}

DWORD Engine_MidiPortKind(IKvSynthPort* output, IKVMixerMIDIOut* input) {
  MidiPortView view;
  view.out = output;
  view.in = output ? nullptr : input;
  return view.out || view.in ? view.Kind() : 0;
}

LONG Engine_FindMidiOutIndex(REFGUID guid) {
  for (LONG i = 0; i < Engine_GetMidiOutCount(); ++i) {
    PlatComPtr<IKvPortGuid> id;
    if (FAILED(Engine_GetMidiOut(i)->QueryInterface(IID_IKvPortGuid, id.putVoid())) || !id)
      continue;
    GUID g{};
    const bool same = SUCCEEDED(id->GetGuid(&g)) && std::memcmp(&g, &guid, sizeof g) == 0;
    id = nullptr;
    if (same) return i;
  }
  return -1;
}

IKvSynthPort* Engine_FindMidiOut(REFGUID guid) { return Engine_GetMidiOut(Engine_FindMidiOutIndex(guid)); }

void Engine_GetMidiOutName(IKvSynthPort* port, LPWSTR name, DWORD capacity) {
  if (!name || !capacity) return;
  name[0] = 0;
  if (!port) return;
  if (Engine_MidiPortKind(port, nullptr) == kMidiPortKindSoftSynth) {
    // A soft synth shows the name of its mixer input, when it has one.
    PlatComPtr<IKVMixerIn> in;
    if (SUCCEEDED(port->QueryInternalInterface(IID_IKVMixerIn, in.putVoid())) && in) {
      if (FAILED(in->GetName(name, capacity))) name[0] = 0;
      in = nullptr;
    }
    if (!name[0] && FAILED(port->GetName(name, capacity))) name[0] = 0;
  } else if (FAILED(port->GetDeviceName(name, capacity))) {
    name[0] = 0;
  }
  name[capacity - 1] = 0;
}

namespace {

// The device GUID and the sub-port a soft-synth bus stands for: 0 for a
// synth itself, n + 1 for its extra output n. False when the bus holds no
// synth device.
bool MidiPort_SynthIdentity(IKVMixerIn* bus, GUID* guid, DWORD* subPort) {
  PlatComPtr<IUnknown> held;
  if (FAILED(bus->GetSoftSynthDevice(held.put())) || !held) return false;
  PlatComPtr<IKvSoftSynthDevice> device;
  held->QueryInterface(IID_IKvSoftSynthDevice, device.putVoid());
  held = nullptr;
  if (!device) return false;
  KvSynthDeviceInfo info{};
  const bool ok = SUCCEEDED(KvSynth_GetPortGuid(device.get(), guid)) && SUCCEEDED(device->GetDeviceInfo(&info));
  for (LPWSTR text : info.texts) CoTaskMemFree(text);
  device = nullptr;
  *subPort = info.isExtraOutput ? info.outputNumber + 1 : 0;
  return ok;
}

bool MidiPort_SynthMatches(IKVMixerIn* bus, DWORD subPort, REFGUID guid) {
  GUID g{};
  DWORD sub = 0;
  return MidiPort_SynthIdentity(bus, &g, &sub) && sub == subPort && std::memcmp(&g, &guid, sizeof g) == 0;
}

}  // namespace

IKVMixerIn* EngineHost_FindSynthOutput(DWORD subPort, REFGUID guid) {
  for (LONG i = 0; i < Engine_GetMidiOutCount(); ++i) {
    PlatComPtr<IKVMixerIn> input;
    if (FAILED(Engine_GetMidiOut(i)->QueryInternalInterface(IID_IKVMixerIn, input.putVoid())) ||
        !input)
      continue;
    if (MidiPort_SynthMatches(input.get(), subPort, guid)) return input.Detach();
  }
  // A synth whose MIDI port the user disabled still owns its outputs: the
  // mixer's soft-synth buses are asked too.
  PlatComPtr<IKVMixer> mixer;
  if (FAILED(BusModel_GetMixer(mixer.put()))) return nullptr;
  IKVMixerIn* found = nullptr;
  for (LONG i = 0; !found; ++i) {
    PlatComPtr<IKVMixerIn> bus;
    if (FAILED(mixer->GetPort(bus.put(), KVBUS_SYNTH, i)) || !bus) break;
    if (MidiPort_SynthMatches(bus.get(), subPort, guid)) found = bus.Detach();
  }
  return found;
}

IKVMixerIn* Engine_FindSynthInput(REFGUID guid) { return EngineHost_FindSynthOutput(0, guid); }

LONG Engine_CountSynthBuses(REFGUID guid) {
  PlatComPtr<IKVMixer> mixer;
  if (FAILED(BusModel_GetMixer(mixer.put()))) return 0;
  LONG count = 0;
  for (LONG i = 0;; ++i) {
    PlatComPtr<IKVMixerIn> bus;
    if (FAILED(mixer->GetPort(bus.put(), KVBUS_SYNTH, i)) || !bus) break;
    GUID g{};
    DWORD sub = 0;
    if (MidiPort_SynthIdentity(bus.get(), &g, &sub) && std::memcmp(&g, &guid, sizeof g) == 0) ++count;
  }
  return count;
}

BOOL Engine_HasInputPorts() {
  CEngineHost* host = EngineHost_Get();
  IKVMixer* mixer = host ? host->Mixer() : nullptr;
  if (!mixer || Engine_IsReWireDeviceMode()) return FALSE;
  if (Engine_GetMidiInCount() > 0) return TRUE;
  return mixer->GetPortCount(static_cast<EBUSTYPE>(8)) > 0;
}

HRESULT EngineHost_OnPortChange(const KvMixerEvent* event) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!event || !project) return 1;
  const DWORD flags = event->event;
  const DWORD deviceClass = event->kind;
  if (flags & 0x20000) return MidiPort_Refresh(project, deviceClass, deviceClass == 10 ? 17 : 15);
  if (flags & 0x40000) return MidiPort_Refresh(project, deviceClass, deviceClass == 10 ? 18 : 16);
  if ((flags & 0x10000) && event->object) {
    if (deviceClass != 10) return MidiPort_Refresh(project, deviceClass, 0);
    IUnknown* object = static_cast<IUnknown*>(event->object);
    MidiPortView v;
    PlatComPtr<IKvSynthPort> out;
    if (SUCCEEDED(object->QueryInterface(kMidiPortIidOutput, out.putVoid())) && out) {
      v.out = out.get();
      return MidiPort_Change(g_midiOutputs, v, true);
    }
    PlatComPtr<IKVMixerMIDIOut> in;
    if (SUCCEEDED(object->QueryInterface(kMidiPortIidInput, in.putVoid())) && in) {
      v.in = in.get();
      return MidiPort_Change(g_midiInputs, v, false);
    }
    return MidiPort_Refresh(project, deviceClass, 0);
  }
  if (flags & 0x100000) {
    if (flags & 0x80000000u) Project_SetDirty(project, KVDIRTY_AUDIOPROPS);
    return 1;
  }
  return MidiPort_Refresh(project, deviceClass, 0);
}

void Engine_SetDlsDriverSource(EngineDlsDriverSource source) { g_dlsSource = source; }

HRESULT Engine_ResetDlsCollections() {
  PlatComPtr<IKvDlsCollections> driver;
  if (!g_dlsSource) return E_NOINTERFACE;
  KV_RETURN_IF_FAILED(g_dlsSource(driver.put()));
  if (!driver) return E_NOINTERFACE;
  tKVDLSENTRY current{};
  current.size = kDlsEntryBytes;
  const bool haveCurrent = SUCCEEDED(driver->GetCurrent(&current));
  tKVDLSENTRY entry{};
  for (LONG i = 0;;) {
    entry.size = kDlsEntryBytes;
    if (driver->GetEntry(i, &entry) != S_OK) break;
    if (std::memcmp(&entry.collection, &GUID_DefaultGMCollection, sizeof(GUID)) != 0) {
      if (FAILED(driver->RemoveEntry(i))) ++i;  // a driver that will not remove it must not stall the walk
    } else {
      ++i;
    }
  }
  if (haveCurrent && std::memcmp(&current.collection, &GUID_DefaultGMCollection, sizeof(GUID)) != 0)
    driver->SetCurrent(&current);
  return S_OK;
}
