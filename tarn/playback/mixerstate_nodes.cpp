// Bus nodes in the bus-state record and the re-binding of a bus's
// effect-parameter envelopes after its chain was replaced.
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/unknown.h"
#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "project/buses.h"
#include "project/payload_io.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/fxguid.h"
#include "tracks/envelope.h"
#include "tracks/envelope_text.h"

namespace {

constexpr DWORD kNodeKinds = 8;
std::array<std::atomic<const tKVBUSNODEKIND*>, kNodeKinds> g_busNodeKinds{};

const tKVBUSNODEKIND* BusNode_Ops(DWORD kind) { return kind < kNodeKinds ? g_busNodeKinds[kind].load() : nullptr; }

// The soft-synth link after its kind word: version 1, flags, the GUID of
// the MIDI input feeding the device (all zero: none). Flag 0x2 is the
// device's switch (option A); flag 0x1 its input switch (option C), which
// takes the device off its input's listeners, so it reads "input muted".
constexpr DWORD kSynthLinkVersion = 1;
constexpr DWORD kSynthLinkInputMuted = 0x1;
constexpr DWORD kSynthLinkSwitchOn = 0x2;

bool SynthLink_IsZero(const GUID& g) { return g == GUID{}; }

// The device's switches as link flags and the GUID of the MIDI input that
// feeds it (all zero without one); true when an input feeds it.
bool SynthLink_FromDevice(IKvSoftSynthDevice* device, DWORD* flags, GUID* input) {
  *flags = 0;
  *input = GUID{};
  if (device->GetOptionA() == S_OK) *flags |= kSynthLinkSwitchOn;
  if (device->GetOptionC() == S_OK) *flags |= kSynthLinkInputMuted;
  PlatComPtr<IKvMIDIInput> source;
  if (device->GetSink(source.put()) != S_OK || !source) return false;
  DWORD words[4] = {};
  if (SUCCEEDED(source->GetInfo(words))) std::memcpy(input, words, sizeof *input);
  return true;
}

// The link as a bus node; it starts with the node header.
struct KvSynthLinkNode {
  tKVBUSATTACHMENT node;
  DWORD version;
  DWORD flags;
  GUID input;
};

void SynthLink_Destroy(tKVBUSATTACHMENT* node) { delete reinterpret_cast<KvSynthLinkNode*>(node); }
const tKVBUSATTACHMENTOPS kSynthLinkOps = {nullptr, nullptr, SynthLink_Destroy};

// The input port of the mixer whose device answers `guid`, as the device
// itself (referenced), or null.
IKvMIDIInput* SynthLink_FindInput(const GUID& guid) {
  PlatComPtr<IKVMixer> mixer;
  if (FAILED(BusModel_GetMixer(mixer.put())) || !mixer) return nullptr;
  PlatComPtr<IEnumMIDIMixerOut> walk;
  IKvMIDIInput* found = nullptr;
  if (SUCCEEDED(mixer->EnumMixerMIDIOut(walk.put())) && walk) {
    PlatComPtr<IKVMixerMIDIOut> port;
    ULONG got = 0;
    while (!found && walk->Next(1, port.put(), &got) == S_OK && got == 1 && port) {
      GUID g{};
      port->GetDeviceGuid(&g);
      if (g == guid && FAILED(port->QueryDeviceInterface(IID_IKvMIDIInput, reinterpret_cast<void**>(&found))))
        found = nullptr;
      port = nullptr;
    }
  }
  return found;
}

HRESULT BusNode_ReadSynthLink(IStream* stream, IKVMixerIn* bus) {
  DWORD version = 0, flags = 0;
  GUID input{};
  KV_RETURN_IF_FAILED(Stream_ReadU32(stream, &version));
  KV_RETURN_IF_FAILED(Stream_ReadU32(stream, &flags));
  KV_RETURN_IF_FAILED(Stream_ReadAll(stream, &input, sizeof input));
  if (version != kSynthLinkVersion) return S_OK;
  auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(bus ? BusState_SynthDevice(bus) : nullptr);
  if (!device) return S_OK;
  // A synth stored without an input is not tied to whichever input
  // happens to report an empty GUID.
  if (!SynthLink_IsZero(input)) {
    if (auto source = PlatComPtr<IKvMIDIInput>::Adopt(SynthLink_FindInput(input))) device->SetSink(source.get());
  }
  device->SetOptionA((flags & kSynthLinkSwitchOn) ? TRUE : FALSE);
  device->SetOptionC((flags & kSynthLinkInputMuted) ? TRUE : FALSE);
  return S_OK;
}

// The GUIDs of the chain's plug-ins in order.
std::vector<CLSID> BusEnv_ChainClasses(IKVMixerIn* bus) {
  std::vector<CLSID> out;
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(BusState_GetChain(bus, graph.put())) || !graph) return out;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    for (;;) {
      PlatComPtr<IKvFilterWrapper> fx;
      ULONG got = 0;
      if (plugIns->Next(1, fx.put(), &got) != S_OK || got != 1 || !fx) break;
      CLSID id{};
      fx->GetClassID(&id);
      fx = nullptr;
      out.push_back(id);
    }
  }
  return out;
}

bool BusEnv_Mapped(const CLSID& stored, const CLSID& present, CLSID* mapped) {
  using Map = HRESULT (*)(GUID*);
  auto normalise = [](GUID* g) -> HRESULT {
    KvGraph_NormalizeFxGUID(g);
    return S_OK;
  };
  const Map maps[] = {normalise, KvGraph_MapFxGUID_OriginalToBrenvikVideo, KvGraph_MapFxGUID_BrenvikVideoToOriginal,
                      KvGraph_MapFxGUID_FindVstMapping};
  for (Map map : maps) {
    GUID g = stored;
    if (SUCCEEDED(map(&g)) && g == present) {
      *mapped = g;
      return true;
    }
  }
  return false;
}

}  // namespace

HRESULT BusNode_WriteSynthLink(IKvSoftSynthDevice* device, IStream* stream) {
  if (!device || !stream) return E_POINTER;
  DWORD flags = 0;
  GUID input{};
  SynthLink_FromDevice(device, &flags, &input);
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, KVBUSNODE_SYNTHLINK));
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, kSynthLinkVersion));
  KV_RETURN_IF_FAILED(Stream_WriteU32(stream, flags));
  return Stream_WriteAll(stream, &input, sizeof input);
}

HRESULT Bus_RefreshSynthLink(IKVMixerIn* bus) {
  if (!bus) return E_INVALIDARG;
  auto device = PlatComPtr<IKvSoftSynthDevice>::Adopt(BusState_SynthDevice(bus));
  if (!device) return S_FALSE;
  DWORD flags = 0;
  GUID input{};
  const bool linked = SynthLink_FromDevice(device.get(), &flags, &input);
  device = nullptr;
  if (!linked) {
    // A synth fed by no input keeps no stale link from an earlier one.
    Bus_RemoveAttachment(bus, KVBUSNODE_SYNTHLINK);
    return S_FALSE;
  }
  auto* node = new (std::nothrow) KvSynthLinkNode{{&kSynthLinkOps, KVBUSNODE_SYNTHLINK, bus}, kSynthLinkVersion,
                                                  flags, input};
  if (!node) return E_OUTOFMEMORY;
  const HRESULT hr = Bus_AddAttachment(bus, &node->node);
  if (FAILED(hr)) delete node;
  return hr;
}

HRESULT Bus_GetSynthLink(IKVMixerIn* bus, DWORD* flags, GUID* input) {
  if (!flags || !input) return E_POINTER;
  tKVBUSATTACHMENT* found = Bus_FindAttachment(bus, KVBUSNODE_SYNTHLINK);
  if (!found) return S_FALSE;
  const auto* node = reinterpret_cast<const KvSynthLinkNode*>(found);
  *flags = node->flags;
  *input = node->input;
  return S_OK;
}

void BusNode_SetKind(DWORD kind, const tKVBUSNODEKIND* ops) {
  if (kind < kNodeKinds) g_busNodeKinds[kind].store(ops);
}

HRESULT BusNode_Save(tKVBUSATTACHMENT* node, IStream* stream) {
  const tKVBUSNODEKIND* ops = BusNode_Ops(node->kind);
  // A node nobody can save is carried as its kind alone.
  return ops && ops->save ? ops->save(node, stream) : S_OK;
}

void BusNode_Destroy(tKVBUSATTACHMENT* node) {
  if (node && node->ops && node->ops->destroy) node->ops->destroy(node);
}

HRESULT BusNode_Read(IStream* stream, IKVMixerIn* bus, DWORD, BOOL noAttach, tKVBUSATTACHMENT** outNode) {
  if (outNode) *outNode = nullptr;
  DWORD kind = 0;
  KV_RETURN_IF_FAILED(Stream_ReadU32(stream, &kind));
  if (kind == KVBUSNODE_SYNTHLINK) return BusNode_ReadSynthLink(stream, bus);
  if (kind != KVBUSNODE_VIEW && kind != KVBUSNODE_ENVELOPES) return S_OK;
  const tKVBUSNODEKIND* ops = BusNode_Ops(kind);
  if (!ops || !ops->load) return S_OK;
  tKVBUSATTACHMENT* node = nullptr;
  KV_RETURN_IF_FAILED(ops->load(stream, bus, &node));
  if (!node) return S_OK;
  node->kind = kind;
  if (!noAttach) {
    const HRESULT hr = Bus_AddAttachment(bus, node);
    if (FAILED(hr)) {
      BusNode_Destroy(node);
      return hr;
    }
  }
  if (outNode) *outNode = node;
  return S_OK;
}

tKVENVELOPESET* Bus_GetEnvelopeSet(IKVMixerIn* bus) {
  tKVBUSATTACHMENT* node = bus ? Bus_FindAttachment(bus, KVBUSNODE_ENVELOPES) : nullptr;
  const tKVBUSNODEKIND* ops = BusNode_Ops(KVBUSNODE_ENVELOPES);
  return node && ops && ops->envelopes ? ops->envelopes(node) : nullptr;
}

tKVLIST** Bus_GetFxAutomationStates(IKVMixerIn* bus) {
  tKVBUSATTACHMENT* node = bus ? Bus_FindAttachment(bus, KVBUSNODE_ENVELOPES) : nullptr;
  const tKVBUSNODEKIND* ops = BusNode_Ops(KVBUSNODE_ENVELOPES);
  return node && ops && ops->fxStates ? ops->fxStates(node) : nullptr;
}

void BusEnvelopes_Rebind(IKVMixerIn* bus) {
  tKVENVELOPESET* set = Bus_GetEnvelopeSet(bus);
  if (!set || !set->envelopes) return;
  const std::vector<CLSID> chain = BusEnv_ChainClasses(bus);
  for (LONG i = 0; i < set->envelopes->count;) {
    tKVENVELOPE* env = static_cast<tKVENVELOPE**>(set->envelopes->items)[i];
    if (!env || env->fxIndex == -1) {
      ++i;
      continue;
    }
    const LONG slot = env->fxIndex;
    const CLSID present = slot >= 0 && static_cast<size_t>(slot) < chain.size() ? chain[slot] : CLSID{};
    CLSID mapped{};
    if (present != CLSID{} && present == env->fxClsid) {
      Envelope_UpdateName(env);
      ++i;
      continue;
    }
    if (present != CLSID{} && BusEnv_Mapped(env->fxClsid, present, &mapped)) {
      env->fxClsid = mapped;
      Envelope_UpdateName(env);
      ++i;
      continue;
    }
    // The plug-in moved or went: look for it along the chain.
    LONG found = -1;
    for (size_t k = 0; k < chain.size() && found < 0; ++k)
      if (chain[k] == env->fxClsid) found = static_cast<LONG>(k);
    if (found >= 0) {
      env->fxIndex = found;
      Envelope_UpdateName(env);
      ++i;
      continue;
    }
    const LONG before = set->envelopes->count;
    EnvEdit_RemoveEnvelope(set, env->id);
    if (set->envelopes->count == before) ++i;  // not removed: go on past it
  }
}
