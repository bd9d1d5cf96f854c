/*
 * Takes one plug-in through its life in a chain. AddFilter joins it and caches its interfaces,
 * Prepare builds the sink and proxy, and ConnectPlugIn, which answers E_UNEXPECTED until both have
 * been done, wires the plug-in between them. Run, Pause and Stop then reach the plug-in through
 * the exception guard, while the graph is notified of connection, run and stop. A non-null params_
 * means that automation is registered, and those notices are sent only then.
 */
#include "tarnk/fxhost/fxhostobj.h"

#include <cstring>
#include <new>
#include <utility>

#include "tarnk/fxhost/enums.h"
#include "tarnk/fxhost/fxfactory.h"
#include "tarnk/fxhost/fxguard.h"
#include "tarnk/fxhost/graph.h"
#include "tarnk/fxhost/mediatype.h"
#include "tarnk/fxhost/pins.h"
#include "tarnk/fxhost/proppages.h"

CKvFxHost::CKvFxHost(CKvGraph* graph) : graph_(graph) {}

CKvFxHost* CKvFxHost::Create(CKvGraph* graph) { return new (std::nothrow) CKvFxHost(graph); }

CKvFxHost::~CKvFxHost() {
  KvFx_FreePropertyPages(pages_, pageCount_);
  // Must come before the proxy and sink are cleared, because disconnecting still uses both.
  ReleasePlugIn();
  proxy_ = nullptr;
  sink_ = nullptr;
}

HRESULT CKvFxHost::AddFilter(IBaseFilter* filter, LPCWSTR name) { return SetPlugIn(filter, name); }

HRESULT CKvFxHost::SetPlugIn(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  HRESULT hr = KvFx_GuardedPlugInCall("JoinFilterGraph", [&] { return filter->JoinFilterGraph(this, name); });
  if (FAILED(hr)) return hr;
  auto input = PlatComPtr<IPin>::Adopt(KvFx_FirstPin(filter, PINDIR_INPUT));
  if (!input) {
    // Undoes the join, so that a rejected plug-in is not left joined to a host that does not hold
    // it.
    filter->JoinFilterGraph(nullptr, nullptr);
    return S_FALSE;
  }
  PlatComPtr<IMediaFilter> media;
  hr = filter->QueryInterface(IID_IMediaFilter, media.putVoid());
  if (FAILED(hr) || !media) {
    filter->JoinFilterGraph(nullptr, nullptr);
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  // Members are written only after both checks have passed; a rejected plug-in leaves the host's
  // state untouched.
  plugInInput_ = std::move(input);
  mediaFilter_ = std::move(media);
  if (graph_) filter->SetSyncSource(graph_->Clock());
  filter->QueryInterface(IID_IKvPlugInPresets, presets_.putVoid());
  // This result is what the caller gets at the end, by which time the plug-in is held whether or
  // not it can save its state.
  const HRESULT persisted = filter->QueryInterface(IID_IPersistStream, persist_.putVoid());
  plugIn_ = PlatComPtr<IBaseFilter>(filter);
  info_ = FILTER_INFO{};
  // QueryFilterInfo returns a counted graph pointer, normally this host. Adopting it gives that
  // reference back; otherwise the host would keep itself alive.
  if (SUCCEEDED(filter->QueryFilterInfo(&info_))) {
    const auto graph = PlatComPtr<IFilterGraph>::Adopt(info_.pGraph);  // only the name is kept
  }
  info_.pGraph = nullptr;
  info_.achName[KVHOST_NAME_CHARS - 1] = 0;
  // This and the FX host setup both work on plugIn_, so they follow its assignment.
  RegisterAutomation();
  SetUpFxHost();
  return persisted;
}

HRESULT CKvFxHost::RemoveFilter(IBaseFilter* filter) {
  if (!filter || filter != plugIn_.get()) return S_FALSE;
  ReleasePlugIn();
  return S_OK;
}

HRESULT CKvFxHost::EnumFilters(IEnumFilters** out) { return KvFx_CreateFilterEnum(plugIn_.get(), out); }

// Disconnects while the pins and interfaces are still held, then tells the graph and FX host, and
// leaves the filter graph last. Answers S_FALSE when there is no plug-in. If the plug-in answers
// the leave with anything but S_OK, plugIn_ is kept and a later call tries again.
HRESULT CKvFxHost::ReleasePlugIn() {
  if (connected_) DisconnectPlugIn();
  plugInInput_ = nullptr;
  mediaFilter_ = nullptr;
  presets_ = nullptr;
  persist_ = nullptr;
  UnregisterAutomation();
  DropFxHost();
  if (!plugIn_) return S_FALSE;
  plugIn_->SetSyncSource(nullptr);
  const HRESULT joined = plugIn_->JoinFilterGraph(nullptr, nullptr);
  if (joined == S_OK) plugIn_ = nullptr;
  return joined;
}

// Keeps the two interfaces only if the callback accepts them with a success code other than
// S_FALSE. Answers 1 when the graph, plug-in or an interface is missing, and E_NOINTERFACE when
// both interfaces exist but no host callback is set.
HRESULT CKvFxHost::RegisterAutomation() {
  params_ = nullptr;
  paramInfo_ = nullptr;
  if (!graph_ || !plugIn_) return 1;
  plugIn_->QueryInterface(IID_IMediaParams, params_.putVoid());
  plugIn_->QueryInterface(IID_IMediaParamInfo, paramInfo_.putVoid());
  HRESULT hr = 1;
  if (params_ && paramInfo_ && graph_->HasHostCallback()) {
    hr = graph_->NotifyGraph(KVHOST_CB_AUTOMATION, nodeId_, params_.get(), paramInfo_.get(), 0, 0, 0);
    if (SUCCEEDED(hr) && hr != S_FALSE) return hr;
  } else if (params_ && paramInfo_) {
    hr = E_NOINTERFACE;
  }
  params_ = nullptr;
  paramInfo_ = nullptr;
  return hr;
}

HRESULT CKvFxHost::UnregisterAutomation() {
  if (!params_ || !graph_) {
    params_ = nullptr;
    paramInfo_ = nullptr;
    return 1;
  }
  // The notice carries both pointers, so they are released only after it, whatever it answers.
  const HRESULT hr =
      graph_->NotifyGraph(KVHOST_CB_AUTOMATIONGONE, nodeId_, params_.get(), paramInfo_.get(), 0, 0, 0);
  params_ = nullptr;
  paramInfo_ = nullptr;
  return hr;
}

// Does nothing when an FX host is already attached, so it can be called again. S_FALSE counts as a
// refusal from both CreateHost and Attach, and fxHost_ is set only after a successful attach.
void CKvFxHost::SetUpFxHost() {
  if (!plugIn_ || fxHost_) return;
  auto factory = PlatComPtr<IFxHostFactory>::Adopt(KvFx_HostFactory());
  if (!factory) return;
  PlatComPtr<IFxHost> host;
  const HRESULT made = factory->CreateHost(IID_IFxHost, host.put(), graph_ ? graph_->HostContext() : nullptr);
  factory = nullptr;
  if (FAILED(made) || made == S_FALSE || !host) return;
  const HRESULT attached = host->Attach(plugIn_.get());
  if (FAILED(attached) || attached == S_FALSE) return;
  fxHost_ = std::move(host);
}

void CKvFxHost::DropFxHost() {
  if (!fxHost_) return;
  fxHost_->Detach();
  fxHost_ = nullptr;
}

CKvSamplePool* CKvFxHost::Pool() { return graph_ ? graph_->Pool() : nullptr; }

// A zero duration is reported as an empty block. The FX host gets the new position before the
// times, and only on a discontinuity: start 1000 with duration 500 gives Times(1000, 1500).
void CKvFxHost::NoteBlock(REFERENCE_TIME start, REFERENCE_TIME duration, BOOL discontinuity) {
  if (graph_ && params_ && graph_->HasHostCallback()) {
    graph_->NotifyGraph(duration ? KVHOST_CB_BLOCK : KVHOST_CB_EMPTYBLOCK, nodeId_, params_.get(), paramInfo_.get(),
                        start, duration, discontinuity ? KVHOST_FLAG_DISCONTINUITY : 0);
  }
  if (fxHost_) {
    if (discontinuity) fxHost_->Position(start);
    fxHost_->Times(start, start + duration);
  }
}

// Without a graph, these answer with neutral values: success, no bypass, no following.
HRESULT CKvFxHost::OutputStep(IMediaSample* sample) { return graph_ ? graph_->OutputStep(sample) : S_OK; }
BOOL CKvFxHost::BypassAll() { return graph_ ? graph_->BypassAllFlag() : FALSE; }
void CKvFxHost::EndBypassAll() {
  if (graph_) graph_->ClearBypassAllFlag();
}
BOOL CKvFxHost::FollowOutput() { return graph_ ? graph_->FollowOutputFlag() : FALSE; }

HRESULT CKvFxHost::Prepare(const AM_MEDIA_TYPE* type, IMemAllocator* allocator) {
  if (!sink_) {
    // The sink comes first because the proxy is constructed with it. Both are kept, and later
    // calls only initialise them again.
    sink_ = PlatComPtr<CKvSinkFilter>(new (std::nothrow) CKvSinkFilter(this));
    if (!sink_) return E_OUTOFMEMORY;
  }
  if (!proxy_) {
    proxy_ = PlatComPtr<CKvSourceProxy>(new (std::nothrow) CKvSourceProxy(this, sink_.get()));
    if (!proxy_) return E_OUTOFMEMORY;
  }
  KV_RETURN_IF_FAILED(sink_->Init(type, allocator));
  return proxy_->Init(type, allocator);
}

HRESULT CKvFxHost::ConnectPlugIn(const AM_MEDIA_TYPE* type) {
  if (!proxy_ || !sink_ || !plugIn_ || !plugInInput_) return E_UNEXPECTED;
  HRESULT hr = proxy_->Connect(plugInInput_.get(), type);
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE* output = KvMediaType_Create(type);
  const HRESULT out = sink_->ConnectOutput(plugIn_.get(), output);
  KvMediaType_Delete(output);
  // Only the value 1 counts as connected. S_OK is 0, so it undoes the proxy's connection and is
  // answered as S_FALSE, while a failure code is passed on.
  if (out != 1) {
    proxy_->Disconnect();
    return FAILED(out) ? out : S_FALSE;
  }
  hr = proxy_->RenotifyAllocator();
  if (FAILED(hr)) {
    sink_->DisconnectOutput();
    proxy_->Disconnect();
    return hr;
  }
  // Set only when every step has worked. DisconnectPlugIn does nothing before that, which is why
  // the failure paths above undo their own steps.
  connected_ = TRUE;
  return S_OK;
}

BOOL CKvFxHost::DisconnectPlugIn() {
  if (!connected_) return FALSE;
  if (sink_) sink_->DisconnectOutput();
  if (proxy_) proxy_->Disconnect();
  connected_ = FALSE;
  return TRUE;
}

void CKvFxHost::ChainConnected(CKvFxHost* next) {
  // The next host's proxy is null until its Prepare has run, so prepare the whole chain before
  // linking it.
  if (sink_ && next) sink_->LinkNext(next->Proxy());
  if (params_ && graph_) graph_->NotifyGraph(KVHOST_CB_CONNECTED, nodeId_, params_.get(), paramInfo_.get(), 0, 0, 0);
}

void CKvFxHost::ChainDisconnected(bool hasNext) {
  if (sink_ && hasNext) sink_->LinkNext(nullptr);
  if (params_ && graph_) graph_->NotifyGraph(KVHOST_CB_DISCONNECTED, nodeId_, params_.get(), paramInfo_.get(), 0, 0, 0);
}

void CKvFxHost::Run(REFERENCE_TIME start) {
  // Kept because the stop notice reports the start time of the run it ends.
  runStart_ = start;
  // The result is dropped, so a plug-in that fails or throws does not hold up the notice or the
  // caller.
  if (mediaFilter_) KvFx_GuardedPlugInCall("Run", [&] { return mediaFilter_->Run(start); });
  if (params_ && graph_) graph_->NotifyGraph(KVHOST_CB_RUN, nodeId_, params_.get(), paramInfo_.get(), start, 0, 0);
}

void CKvFxHost::Pause() {
  if (mediaFilter_) KvFx_GuardedPlugInCall("Pause", [&] { return mediaFilter_->Pause(); });
}

void CKvFxHost::Stop() {
  if (mediaFilter_) KvFx_GuardedPlugInCall("Stop", [&] { return mediaFilter_->Stop(); });
  if (params_ && graph_) graph_->NotifyGraph(KVHOST_CB_STOP, nodeId_, params_.get(), paramInfo_.get(), runStart_, 0, 0);
  if (fxHost_) fxHost_->Stopped();
}

void CKvFxHost::ResetTime(REFERENCE_TIME t) {
  if (proxy_) proxy_->ResetTime(t);
  if (sink_) sink_->ResetTime(t);
}

HRESULT CKvFxHost::PlugInClassId(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  if (!plugIn_) return E_UNEXPECTED;
  return plugIn_->GetClassID(clsid);
}

// Answers S_OK without calling back while a part is missing. The proxy's second type is reported
// only when it converts, is connected and has one. The flags add up: connected with a host
// callback but no automation gives 1 + 2 = 3.
HRESULT CKvFxHost::Describe(KVDESCRIBECALLBACK callback) {
  if (!callback || !proxy_ || !sink_ || !plugIn_) return S_OK;
  CLSID clsid{};
  KV_RETURN_IF_FAILED(plugIn_->GetClassID(&clsid));
  const AM_MEDIA_TYPE* in = proxy_->Converts() && connected_ && proxy_->SecondType() ? proxy_->SecondType()
                                                                                      : proxy_->OwnType();
  DWORD flags = 0;
  if (connected_) flags |= 1;
  if (graph_ && graph_->HasHostCallback()) flags |= 2;
  if (params_) flags |= 4;
  return callback(clsid, KvMediaType_Wave(in), KvMediaType_Wave(sink_->OwnType()), flags);
}

// The array stays owned by the host, which frees it in its destructor, so callers must not free
// it. A failed description is not remembered and is tried again on the next call; with no plug-in
// and nothing described yet, the answer is S_OK with no pages.
HRESULT CKvFxHost::PropertyPages(tKVPROPPAGE** pages, LONG* count) {
  if (!pages || !count) return E_POINTER;
  if (!pagesDescribed_ && plugIn_) {
    const HRESULT hr = KvFx_DescribePropertyPages(plugIn_.get(), &pages_, &pageCount_, &largestPage_);
    if (FAILED(hr)) return hr;
    pagesDescribed_ = TRUE;
  }
  *pages = pages_;
  *count = pageCount_;
  return S_OK;
}
