/*
 * Feeds a hosted plug-in's input pin and keeps audio flowing when the plug-in is bypassed or
 * faults. Connect settles a format through NegotiateInput, hands the pin over and tells the paired
 * sink of any negotiated format. DeliverToPlugIn then converts each block if needed, stamps it
 * with the running time and passes it on, whole or as sub-samples. The sink holds a pointer back
 * to this object, which the destructor clears before letting the sink go.
 */
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/fxhost/enums.h"
#include "tarnk/fxhost/fxguard.h"
#include "tarnk/fxhost/fxstrings.h"
#include "tarnk/fxhost/hostfilter.h"
#include "tarnk/fxhost/mediatype.h"

namespace {

// A refused type with more channels is not searched: six channels fail at once with
// KVERR_PLUGINSMEDIATYPE, while two start a search.
constexpr WORD kMaxSearchedChannels = 2;

void AddConnectionDetail() {
  KvErrorHandler_DetailsAddString(KVERR_PLUGINSMEDIATYPE, u"%s", KvFx_String(KVFX_STR_NOCONNECTION));
}

}  // namespace

CKvSourceProxy::CKvSourceProxy(IKvFilterSite* owner, CKvSinkFilter* sink)
    : CKvHostFilterBase(owner, PINDIR_OUTPUT), sink_(sink) {
  if (sink_) sink_->SetProxy(this);
}

CKvSourceProxy::~CKvSourceProxy() {
  ReleasePlugInPin();
  if (sink_) {
    sink_->SetProxy(nullptr);
    sink_.Reset();
  }
}

void CKvSourceProxy::ReleasePlugInPin() {
  input_ = nullptr;
  pin_ = nullptr;
}

HRESULT CKvSourceProxy::Init(const AM_MEDIA_TYPE* type, IMemAllocator* allocator) {
  if (!sink_) return S_OK;
  return CKvHostFilterBase::Init(type, allocator);
}

void CKvSourceProxy::SetBypass(BOOL bypass) {
  CKvHostFilterBase::SetBypass(bypass);
  if (sink_) sink_->SetBypass(bypass);
  // One plug-in switched back on ends bypass all.
  if (!bypass && owner_ && owner_->BypassAll()) owner_->EndBypassAll();
}

HRESULT CKvSourceProxy::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_OUTPUT;
  return S_OK;
}

HRESULT CKvSourceProxy::ConnectedTo(IPin** pin) {
  if (pin) *pin = nullptr;
  return VFW_E_NOT_CONNECTED;
}

HRESULT CKvSourceProxy::EnumMediaTypes(IEnumMediaTypes** out) {
  return KvFx_CreateMediaTypeEnum(second_ ? second_ : own_, out);
}

HRESULT CKvSourceProxy::EndOfStream() {
  if (!connected_ || !pin_) return E_UNEXPECTED;
  return KvFx_GuardedPlugInCall("EndOfStream", [&] { return pin_->EndOfStream(); });
}

HRESULT CKvSourceProxy::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (pin_ || connected_) return VFW_E_ALREADY_CONNECTED;
  if (!receivePin) return E_POINTER;
  pin_ = PlatComPtr<IPin>(receivePin);
  pin_->QueryInterface(IID_IMemInputPin, input_.putVoid());

  HRESULT hr = NegotiateInput(type);
  if (hr != S_OK) {
    ReleasePlugInPin();
    return hr;
  }
  // Compared again after ReceiveConnection: if the count goes from 3 to 4 the plug-in took its
  // reference, and if it stays at 3 one is added on its behalf.
  const ULONG before = RefCount();
  hr = pin_->ReceiveConnection(static_cast<IPin*>(this), second_ ? second_ : own_);
  if (FAILED(hr)) {
    ReleasePlugInPin();
    return hr;
  }
  // A plug-in that keeps the pin without a reference still gets a live one.
  if (RefCount() <= before) AddRef();

  hr = S_OK;
  ALLOCATOR_PROPERTIES wanted{};
  if (input_ && FAILED(input_->GetAllocatorRequirements(&wanted))) hr = RenotifyAllocator();
  if (second_ && sink_) sink_->TakeNegotiatedType(second_);
  connected_ = TRUE;
  return hr;
}

// Leaves everything alone if the plug-in takes the type. Otherwise own_ becomes a copy of it and
// second_ the format the search found, and the allocator is scaled to match, so that 44100 Hz
// stereo can come in and, say, 22050 Hz mono go out. Any failed search is reported as
// KVERR_PLUGINSMEDIATYPE.
HRESULT CKvSourceProxy::NegotiateInput(const AM_MEDIA_TYPE* type) {
  if (!pin_) return S_FALSE;
  if (pin_->QueryAccept(type) == S_OK) return S_OK;
  const WAVEFORMATEX* start = KvMediaType_Wave(type);
  if (!start || start->nChannels > kMaxSearchedChannels) {
    AddConnectionDetail();
    return KVERR_PLUGINSMEDIATYPE;
  }
  AM_MEDIA_TYPE* copy = KvMediaType_Create(type);
  if (!copy) return E_OUTOFMEMORY;
  ReplaceType(&own_, copy);

  WAVEFORMATEX accepted{};
  const HRESULT found = KvFx_SearchFormat(
      *start,
      [&](const WAVEFORMATEX& candidate) {
        AM_MEDIA_TYPE* offered = KvMediaType_Create(KvMediaType_BuildAudio(&candidate));
        if (!offered) return E_OUTOFMEMORY;
        ReplaceType(&second_, offered);
        const HRESULT answer = pin_->QueryAccept(second_);
        // A refused candidate is cleared at once, so after the search second_ is either the
        // accepted type or null.
        if (answer != S_OK) ReplaceType(&second_, nullptr);
        return answer;
      },
      &accepted);
  if (found != S_OK) {
    AddConnectionDetail();
    return KVERR_PLUGINSMEDIATYPE;
  }
  ALLOCATOR_PROPERTIES props{};
  if (allocator_) allocator_->GetProperties(&props);
  const ALLOCATOR_PROPERTIES scaled = KvFx_ScaleProperties(props, *KvMediaType_Wave(own_), accepted);
  CKvSamplePool* pool = owner_ ? owner_->Pool() : nullptr;
  CKvAllocatorProxy* proxy = pool ? pool->CreateAllocator(0, scaled) : nullptr;
  if (!proxy) return E_OUTOFMEMORY;
  ReplaceAllocator(proxy);
  convert_ = TRUE;
  return S_OK;
}

HRESULT CKvSourceProxy::Disconnect() {
  if (!connected_) return S_FALSE;
  if (pin_) {
    PlatComPtr<IPin> partner;
    if (SUCCEEDED(pin_->ConnectedTo(partner.put())) && partner) {
      partner = nullptr;
      pin_->Disconnect();
    }
  }
  ReleasePlugInPin();
  connected_ = FALSE;
  return S_OK;
}

HRESULT CKvSourceProxy::RenotifyAllocator() {
  if (!input_ || !allocator_) return E_UNEXPECTED;
  // FALSE says the buffers are not read-only, so the plug-in may work on the data in place.
  return input_->NotifyAllocator(allocator_.get(), FALSE);
}

HRESULT CKvSourceProxy::DeliverToPlugIn(IMediaSample* sample) {
  // convert_ can be off although second_ is set: after LinkNext the previous sink already delivers
  // in second_. The time is therefore counted in second_ whenever there is one.
  PlatComPtr<IMediaSample> block = convert_ ? PlatComPtr<IMediaSample>::Adopt(ConvertSample(sample, own_, second_))
                                            : PlatComPtr<IMediaSample>(sample);
  if (!block) return S_OK;
  AdvanceTime(block.get(), second_ ? second_ : own_);

  if (faulted_) {
    // Calling into state a fault interrupted is not safe: the audio passes
    // the plug-in by until the chain is built again.
    if (sink_) sink_->PassThrough(block.get());
    return S_OK;
  }
  if (bypass_) {
    if (sink_) sink_->PassThrough(block.get());
    // Unless skipBypassed_ is set, a bypassed plug-in still receives the block, and its sink
    // discards what comes out.
    if (skipBypassed_) {
      return S_OK;
    }
  }
  if (!input_) {
    return S_OK;
  }
  PlatComPtr<IKvMediaSampleEx> ex;
  block->QueryInterface(IID_IKvMediaSampleEx, ex.putVoid());
  const BOOL discontinuity = block->IsDiscontinuity() == S_OK;
  REFERENCE_TIME start = previous_;
  REFERENCE_TIME end = current_;
  block->SetTime(&start, &end);
  if (owner_) owner_->NoteBlock(previous_, current_ - previous_, discontinuity);

  IMediaSample** subs = nullptr;
  LONG count = 0;
  HRESULT received = S_OK;
  if (ex && ex->Split(&subs, &count) == S_OK) {
    if (count > 1) {
      LONG processed = 0;
      received = KvFx_GuardedPlugInCall("Receive", [&] { return input_->ReceiveMultiple(subs, count, &processed); });
    } else {
      received = KvFx_GuardedPlugInCall("Receive", [&] { return input_->Receive(subs[0]); });
    }
    // Split's references are given back even after a fault, since a sub-sample's last release also
    // frees the reference it holds on its parent for the delivery.
    for (LONG i = 0; i < count; ++i) subs[i]->Release();
  } else {
    received = KvFx_GuardedPlugInCall("Receive", [&] { return input_->Receive(block.get()); });
  }
  if (received == KVERR_EXCEPTION && !faulted_) {
    // The block the plug-in faulted on is skipped rather than lost.
    faulted_ = TRUE;
    // A bypassed block already went through PassThrough above, so only an active plug-in's block
    // is sent here.
    if (sink_ && !bypass_) sink_->PassThrough(block.get());
  }
  return S_OK;
}
