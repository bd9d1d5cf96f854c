// Bus nodes in the bus-state record and the re-binding of a bus's
// effect-parameter envelopes after its chain was replaced.
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "playback/mixerstate.h"
#include "playback/mixerstate_internal.h"
#include "project/buses.h"
#include "project/payload_io.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/fxguid.h"
#include "tracks/envelope.h"
#include "tracks/envelope_text.h"

namespace {

constexpr DWORD kNodeKinds = 8;
std::array<std::atomic<const tKVBUSNODEKIND*>, kNodeKinds> g_busNodeKinds{};

const tKVBUSNODEKIND* BusNode_Ops(DWORD kind) { return kind < kNodeKinds ? g_busNodeKinds[kind].load() : nullptr; }

// The soft-synth link after its kind word: version 1, flags, the MIDI
// input's GUID. The MIDI inputs a synth can be linked to belong to the MIDI
// engine, which is not there yet: the link is read and dropped.
HRESULT BusNode_ReadSynthLink(IStream* stream) {
  BYTE b[24];
  return Stream_ReadAll(stream, b, sizeof b);
}

// The GUIDs of the chain's plug-ins in order.
std::vector<CLSID> BusEnv_ChainClasses(IKVMixerIn* bus) {
  std::vector<CLSID> out;
  IKVGraphBuilder* graph = nullptr;
  if (FAILED(BusState_GetChain(bus, &graph)) || !graph) return out;
  IKvEnumPlugIns* plugIns = nullptr;
  if (SUCCEEDED(graph->EnumPlugIns(&plugIns)) && plugIns) {
    for (;;) {
      IKvFilterWrapper* fx = nullptr;
      ULONG got = 0;
      if (plugIns->Next(1, &fx, &got) != S_OK || got != 1 || !fx) break;
      CLSID id{};
      fx->GetClassID(&id);
      fx->Release();
      out.push_back(id);
    }
    plugIns->Release();
  }
  graph->Release();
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
  if (kind == KVBUSNODE_SYNTHLINK) return BusNode_ReadSynthLink(stream);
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

void BusEnvelopes_Rebind(IKVMixerIn* bus) {
  tKVBUSATTACHMENT* node = Bus_FindAttachment(bus, KVBUSNODE_ENVELOPES);
  const tKVBUSNODEKIND* ops = BusNode_Ops(KVBUSNODE_ENVELOPES);
  tKVENVELOPESET* set = node && ops && ops->envelopes ? ops->envelopes(node) : nullptr;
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
