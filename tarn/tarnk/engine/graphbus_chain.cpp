// A bus's effect chain: the track graph that runs the bus's audio through
// its effect graph, created on demand and opened with the bus.
#include "platform/dshow/reference_clock.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/fxhost/fxapi.h"

namespace kvengine {

LONG CKvMixerBus::ChainNotify(IKvTrkGraph*, UINT code, void* context, LONG flag) {
  auto* self = static_cast<CKvMixerBus*>(context);
  // A flag of 0 marks the output as ended. The release store pairs with the acquire load in
  // HasChainOutput.
  if (code == KVTRK_NOTIFY_OUTPUT) self->chainEnded_.store(flag == 0, std::memory_order_release);
  return 0;
}

HRESULT CKvMixerBus::AutomationRelay(IKVGraphBuilder* graph, UINT code, void* context, DWORD nodeId,
                                     IMediaParams* params, IMediaParamInfo* info, LONGLONG start, LONGLONG duration,
                                     DWORD flags) {
  auto* self = static_cast<CKvMixerBus*>(context);
  const KvBusAutomationCallback callback =
      self->context_ ? self->context_->busAutomation.load(std::memory_order_acquire) : nullptr;
  // Without the program (not prepared yet) a plug-in still keeps its
  // parameters: the program takes them up when its chain starts.
  if (!callback) return code == KVHOST_CB_AUTOMATION ? S_OK : 1;
  // The program's callback takes an end time, not a duration: start 100 with duration 50 is passed
  // as 100 and 150.
  return callback(graph, self, code, nodeId, params, info, start, start + duration, flags);
}

// One buffer's share of the latency: 600000 over 3 buffers gives 200000. Without a buffer count
// the whole latency is used, and a result of zero or less becomes 100000.
LONGLONG CKvMixerBus::ChainDuration() const {
  const int64_t t = context_ ? context_->latencyTime : 0;
  const DWORD n = context_ ? context_->latencyBuffers : 0;
  const int64_t d = n ? t / n : t;
  return d > 0 ? d : 100000;
}

// Stops the engine only if this bus is prepared or streaming, and reports whether it did, so that
// Resume restarts only what this call stopped.
void CKvMixerBus::Suspend(bool& suspended) {
  suspended = false;
  if ((Flags() & (kPortPrepared | kPortStreamStarted)) && context_ && context_->suspendEngine) {
    context_->suspendEngine(context_->engineOwner);
    suspended = true;
  }
}

void CKvMixerBus::Resume(bool suspended) {
  if (suspended && context_->resumeEngine) context_->resumeEngine(context_->engineOwner);
}

HRESULT CKvMixerBus::MakeHelper() {
  if (helper_) return S_OK;
  IKvTrkGraph* helper = nullptr;
  const HRESULT hr = KvMixer_CreateTrackGraph(&helper);
  if (FAILED(hr) || !helper) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  helper->SetNotify(&CKvMixerBus::ChainNotify, this);
  helper->SetHostCallback(&CKvMixerBus::AutomationRelay, this);
  bool suspended;
  Suspend(suspended);
  // The callbacks are set before the graph becomes visible, and the pointer is swapped while the
  // engine is suspended because the render calls read helper_ without a lock.
  helper_ = PlatComPtr<IKvTrkGraph>::Adopt(helper);
  Resume(suspended);
  return S_OK;
}

HRESULT CKvMixerBus::OpenChain() {
  // Connect sets kPortPrepared briefly around its call to get past this test.
  if (!helper_ || !(Flags() & kPortPrepared)) return S_FALSE;
  PlatComPtr<IReferenceClock> clock;
  if (context_ && context_->referenceClock)
    context_->referenceClock->QueryInterface(IID_IReferenceClock, clock.putVoid());
  const HRESULT hr = helper_->Init(&connection_, ChainDuration(), clock.get(), FALSE);
  clock = nullptr;
  resync_ = true;
  return hr;
}

// Asking for the chain creates it if there is none. A success code can still come with a null
// *out, when the helper has no graph.
HRESULT CKvMixerBus::GetEffectChain(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  const HRESULT made = MakeHelper();
  if (FAILED(made)) return made;
  IKVGraphBuilder* graph = nullptr;
  const HRESULT hr = helper_->GetGraph(&graph);
  if (SUCCEEDED(hr) && graph) {
    graph->SetProperty(KVGRAPH_PROP_MAXIMUM, &maxEffects_);
    *out = graph;
  }
  return hr;
}

// Null removes the chain and its helper; a graph replaces the current one and keeps the helper.
HRESULT CKvMixerBus::SetEffectChain(IUnknown* graphIn) {
  bool suspended;
  if (!graphIn) {
    if (!helper_) return S_FALSE;
    Suspend(suspended);
    helper_->Uninit();
    helper_->SetGraph(nullptr);
    helper_->SetNotify(nullptr, nullptr);
    helper_->SetHostCallback(nullptr, nullptr);
    helper_ = nullptr;
    // StartStream set this for the chain now gone; the render calls test it before they use
    // helper_.
    ClearFlags(kPortChainTail);
    Resume(suspended);
    return S_OK;
  }
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(graphIn->QueryInterface(IID_IKVGraphBuilder, graph.putVoid())) || !graph)
    return E_NOINTERFACE;
  // This runs before the Suspend below because MakeHelper suspends and resumes by itself, so the
  // two pairs never nest.
  HRESULT hr = MakeHelper();
  if (FAILED(hr)) {
    return hr;
  }
  Suspend(suspended);
  helper_->Uninit();
  graph->SetProperty(KVGRAPH_PROP_MAXIMUM, &maxEffects_);
  helper_->SetGraph(graph.get());
  // On an unprepared bus this does nothing, and Connect opens the chain later.
  OpenChain();
  Resume(suspended);
  return S_OK;
}

// True when the graph holds at least one effect. StartStream uses the answer to decide whether the
// chain runs at all.
bool CKvMixerBus::ChainHasTail() {
  if (!helper_) return false;
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(helper_->GetGraph(graph.put())) || !graph) return false;
  LONG count = 0;
  const bool tail = SUCCEEDED(graph->GetProperty(KVGRAPH_PROP_COUNT, &count)) && count != 0;
  return tail;
}

HRESULT CKvMixerBus::GetEffectChainTail(DWORD* out) {
  if (!helper_) {
    if (out) *out = 0;
    return S_FALSE;
  }
  // With a null out the call only tells whether a helper exists: S_OK if so, S_FALSE if not.
  if (!out) return S_OK;
  *out = ChainHasTail() ? 1 : 0;
  return S_OK;
}

HRESULT CKvMixerBus::HasChainOutput() {
  // S_OK means the last output notice carried flag 0; S_FALSE covers a missing helper too.
  return (!helper_ || !chainEnded_.load(std::memory_order_acquire)) ? S_FALSE : S_OK;
}

HRESULT CKvMixerBus::SetOptionA(BOOL value) {
  // Only bit 0 counts, so 1 and -1 set the option and 2 clears it. The render calls pass it
  // inverted as the last argument of ProcessInPlace.
  if (value & 1)
    SetFlags(kPortOptionA);
  else
    ClearFlags(kPortOptionA);
  return S_OK;
}

}  // namespace kvengine
