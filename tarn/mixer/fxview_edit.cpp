// One plug-in of the shown chain bypassed, moved or removed, each in its own
// undo step. A bus chain's plug-in is found by enumerating the bus's graph.
#include "mixer/fxview_edit.h"

#include "mixer/fxenvelopes.h"
#include "mixer/fxview.h"
#include "platform/com/unknown.h"
#include "platform/crash.h"
#include "playback/enginehost.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "shell/appstate.h"
#include "tarnk/engine/imixerin.h"
#include "tarnk/fxhost/fxapi.h"
#include "tracks/trackfx.h"

namespace {

// Undo types: track steps by number, bus steps from a base per bus kind.
constexpr DWORD kFxEditTrackChain = 876;
constexpr DWORD kFxEditTrackBypass = 879;
constexpr DWORD kFxEditBusChainBase = 339;
// The bus bases are not step types themselves: Undo_TypeForBusKind turns base, bus type and index
// into one.
constexpr DWORD kFxEditBusBypassBase = 420;

// The kind alone is not enough: a target whose bus pointer is null counts as neither bus nor
// track, and the edits refuse it.
bool FxEdit_IsBus(const tKVFXVIEWTARGET& t) {
  return (t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS) && t.bus;
}
bool FxEdit_IsTrack(const tKVFXVIEWTARGET& t) { return t.kind == KVFXVIEW_KIND_TRACK && t.track; }

// The caller owns the reference returned and must adopt it. Null for a track.
IKVGraphBuilder* FxEdit_Graph(const tKVFXVIEWTARGET& t) { return FxEdit_IsBus(t) ? Bus_GetFxGraph(t.bus) : nullptr; }

// The graph's plug-in at `index` (a reference), or null.
PlatComPtr<IKvFilterWrapper> FxEdit_Node(IKVGraphBuilder* graph, LONG index) {
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (index < 0 || FAILED(graph->EnumPlugIns(plugIns.put())) || !plugIns) return nullptr;
  PlatComPtr<IKvFilterWrapper> node;
  ULONG fetched = 0;
  // An index past the end fails at one of the two calls: in a chain of three, index 3 may still
  // pass Skip, but Next then has nothing to fetch.
  if (plugIns->Skip(static_cast<ULONG>(index)) != S_OK || plugIns->Next(1, node.put(), &fetched) != S_OK ||
      fetched != 1)
    node = nullptr;
  return node;
}

enum class FxEditOp { kBypass, kMove, kRemove };

// Arguments and result of one edit, carried through the guard's void pointer. A removal does not
// use value.
struct FxEditCall {
  const tKVFXVIEWTARGET* target;
  FxEditOp op;
  LONG index;
  LONG value;  // bypass flag or distance
  HRESULT hr;
};

// Makes the change itself and nothing else; undo, engine and envelopes are left to FxEdit_Run.
// Each track case returns, so the code after the switch deals with buses only.
void FxEdit_RunGuarded(void* context) {
  auto* c = static_cast<FxEditCall*>(context);
  const tKVFXVIEWTARGET& t = *c->target;
  if (FxEdit_IsTrack(t)) {
    switch (c->op) {
      case FxEditOp::kBypass: c->hr = Track_SetFxBypass(t.track, c->index, c->value); return;
      // The track wants the final position, while the graph further down wants the distance.
      // Moving index 2 by -1 passes 1 here and -1 there.
      case FxEditOp::kMove: c->hr = Track_MoveFxTo(t.track, c->index, c->index + c->value); return;
      case FxEditOp::kRemove: c->hr = Track_RemoveFx(t.project, t.track, c->index); return;
    }
  }
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(FxEdit_Graph(t));
  if (!graph) {
    c->hr = E_FAIL;
    return;
  }
  PlatComPtr<IKvFilterWrapper> node = FxEdit_Node(graph.get(), c->index);
  if (!node) {
    c->hr = E_INVALIDARG;
  } else {
    switch (c->op) {
      case FxEditOp::kBypass: c->hr = node->SetBypass(c->value); break;
      case FxEditOp::kMove: c->hr = graph->MovePlugIn(node.get(), c->value); break;
      case FxEditOp::kRemove: c->hr = graph->RemovePlugIn(node.get()); break;
    }
  }
}

// The step: begun and recorded before the change, marked changed only when
// the change took place, always ended.
HRESULT FxEdit_Run(const tKVFXVIEWTARGET& t, FxEditOp op, LONG index, LONG value, BOOL* faulted) {
  if (!t.project || (!FxEdit_IsTrack(t) && !FxEdit_IsBus(t))) return E_UNEXPECTED;
  // Checked before the step is opened, so an impossible move leaves no trace in the undo list. In
  // a chain of three, index 2 moved by 1 would land on 3 and answers S_FALSE. A count of -1, from
  // a chain that cannot be read, fails the same test.
  if (op == FxEditOp::kMove) {
    const LONG count = FxEdit_Count(t);
    if (index < 0 || index >= count || index + value < 0 || index + value >= count) return S_FALSE;
  }
  const bool bypass = op == FxEditOp::kBypass;
  const bool track = FxEdit_IsTrack(t);
  const DWORD busIndex = static_cast<DWORD>(t.busIndex);
  const DWORD type = track ? (bypass ? kFxEditTrackBypass : kFxEditTrackChain)
                           : Undo_TypeForBusKind(t.busType, busIndex, bypass ? kFxEditBusBypassBase : kFxEditBusChainBase);
  KV_RETURN_IF_FAILED(Undo_Begin(t.project, type, nullptr));
  // A bypass touches one plug-in, so only that one is recorded. A move or removal shifts others
  // too and needs the whole chain.
  if (track && bypass) {
    Undo_RecordTrackFx(t.project, t.track, static_cast<DWORD>(index), kUndoKindTrackEffect);
  } else if (track) {
    Undo_RecordTrack(t.project, t.track, kUndoKindTrackEnvelopes, 0);
    Undo_RecordTrack(t.project, t.track, kUndoKindTrackEffects, 0);
  } else if (bypass) {
    Undo_RecordMixerFx(t.project, t.busType, busIndex, static_cast<DWORD>(index), kUndoKindBusEffects);
  } else {
    Undo_RecordMixer(t.project, t.busType, busIndex, kUndoKindBusReroute);
  }
  // Order and size changes happen while the engine does not play the chain.
  if (!bypass) Engine_SuspendAll();
  // Starts as E_FAIL, so a call that never reaches its result cannot pass for a success.
  FxEditCall call{&t, op, index, value, E_FAIL};
  EXCEPTION_RECORD record{};
  if (!Plat_GuardedCall(FxEdit_RunGuarded, &call, &record)) {
    *faulted = TRUE;
    EXCEPTION_POINTERS pointers{&record, nullptr};
    App_CrashReport(&pointers, "FxView");
    call.hr = E_FAIL;
  }
  // The plug-ins' automation envelopes follow them, inside the same step.
  if (call.hr == S_OK && !bypass) {
    // A removed plug-in has no new place, which -1 stands for. The count handed over is read after
    // the edit: removing index 1 of three passes 1, -1 and 2.
    const LONG to = op == FxEditOp::kRemove ? -1 : index + value;
    if (track) Track_OnFxChainEdit(t.track, index, to, FxEdit_Count(t));
    else Bus_OnFxChainEdit(t.bus, index, to, FxEdit_Count(t), t.project);
  }
  // Resumed only after the envelopes have followed, so the engine does not play the new order with
  // envelopes still in the old one.
  if (!bypass) Engine_ResumeAll(0);
  // A failed edit still ends its step, but unmarked.
  if (call.hr == S_OK) Undo_MarkChanged(t.project);
  Undo_End(t.project, 0);
  return call.hr;
}

struct FxEditQuery {
  const tKVFXVIEWTARGET* target;
  LONG index;
  LONG count;
  BOOL bypassed;
  HRESULT hr;
};

// Fills in the count and, if the index is in the chain, the bypass state with S_OK. Otherwise hr
// keeps the failure it started with, though the count may be good.
void FxEdit_QueryGuarded(void* context) {
  auto* q = static_cast<FxEditQuery*>(context);
  const tKVFXVIEWTARGET& t = *q->target;
  if (FxEdit_IsTrack(t)) {
    q->count = Track_GetFxCount(t.track);
    if (const tKVFXENTRY* entry = q->index >= 0 ? Track_GetFxEntry(t.track, q->index) : nullptr) {
      q->bypassed = (entry->flags & KVFXF_BYPASSED) ? TRUE : FALSE;
      q->hr = S_OK;
    }
    return;
  }
  auto graph = PlatComPtr<IKVGraphBuilder>::Adopt(FxEdit_Graph(t));
  if (!graph) return;
  LONG count = 0;
  PlatComPtr<IKvEnumPlugIns> plugIns;
  if (SUCCEEDED(graph->EnumPlugIns(plugIns.put())) && plugIns) {
    PlatComPtr<IKvFilterWrapper> node;
    ULONG fetched = 0;
    // Walks on after the wanted plug-in is found, because the full count is needed as well.
    while (plugIns->Next(1, node.put(), &fetched) == S_OK && fetched == 1) {
      if (count == q->index) {
        // The answer is an HRESULT: only S_OK means bypassed, and a plain truth test would read
        // S_OK, which is zero, as no.
        q->bypassed = node->IsBypassed() == S_OK ? TRUE : FALSE;
        q->hr = S_OK;
      }
      ++count;
    }
  }
  q->count = count;
}

FxEditQuery FxEdit_Query(const tKVFXVIEWTARGET& t, LONG index) {
  FxEditQuery q{&t, index, -1, FALSE, E_INVALIDARG};
  if (!FxEdit_IsTrack(t) && !FxEdit_IsBus(t)) return q;
  // A fault may leave the query half filled, so it is replaced as a whole: count -1, not bypassed,
  // E_FAIL.
  if (!Plat_GuardedCall(FxEdit_QueryGuarded, &q, nullptr)) q = FxEditQuery{&t, index, -1, FALSE, E_FAIL};
  return q;
}

}  // namespace

// Index -1 matches no plug-in, so the query only counts. Its hr is then a failure even for a good
// chain and is ignored here.
LONG FxEdit_Count(const tKVFXVIEWTARGET& target) { return FxEdit_Query(target, -1).count; }

// Writes FALSE to *bypassed on failure too, so the result must be checked before the flag is
// believed.
HRESULT FxEdit_IsBypassed(const tKVFXVIEWTARGET& target, LONG index, BOOL* bypassed) {
  if (!bypassed) return E_POINTER;
  const FxEditQuery q = FxEdit_Query(target, index);
  *bypassed = q.bypassed;
  return q.hr;
}

// Any nonzero flag is passed on as exactly TRUE.
HRESULT FxEdit_SetBypass(const tKVFXVIEWTARGET& target, LONG index, BOOL bypass, BOOL* faulted) {
  return FxEdit_Run(target, FxEditOp::kBypass, index, bypass ? TRUE : FALSE, faulted);
}

HRESULT FxEdit_Move(const tKVFXVIEWTARGET& target, LONG index, LONG distance, BOOL* faulted) {
  if (distance != -1 && distance != 1) return E_INVALIDARG;
  return FxEdit_Run(target, FxEditOp::kMove, index, distance, faulted);
}

// Unlike FxEdit_Move it takes any distance: from 4 to 1 becomes -3. FxEdit_Run checks both ends
// against the chain's length.
HRESULT FxEdit_MoveTo(const tKVFXVIEWTARGET& target, LONG from, LONG to, BOOL* faulted) {
  return FxEdit_Run(target, FxEditOp::kMove, from, to - from, faulted);
}

// The index is not checked before the step is opened. On a bus a wrong one comes back as
// E_INVALIDARG from the guarded call, and the step ends unmarked.
HRESULT FxEdit_Remove(const tKVFXVIEWTARGET& target, LONG index, BOOL* faulted) {
  return FxEdit_Run(target, FxEditOp::kRemove, index, 0, faulted);
}
