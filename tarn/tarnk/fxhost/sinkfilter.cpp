/*
 * Takes what a hosted plug-in puts out, converts it where formats differ, and hands it to the next
 * plug-in's CKvSourceProxy or, at the end of the chain, to the owner's OutputStep. own_ is the
 * format the plug-in delivers in, and DeliveredType tells what leaves. TakeNegotiatedType must run
 * before ConnectOutput if the input side settled on another format, and LinkNext then merges the
 * conversions on either side of a link into one. Blocks arrive through Receive, or through
 * PassThrough when audio goes round the plug-in.
 */
#include <algorithm>
#include <cstring>

#include "platform/com/taskmem.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/fxhost/enums.h"
#include "tarnk/fxhost/fxguard.h"
#include "tarnk/fxhost/hostfilter.h"
#include "tarnk/fxhost/mediatype.h"
#include "tarnk/fxhost/pins.h"

namespace {

bool SameFormat(const AM_MEDIA_TYPE* a, const AM_MEDIA_TYPE* b) {
  const WAVEFORMATEX* fa = KvMediaType_Wave(a);
  const WAVEFORMATEX* fb = KvMediaType_Wave(b);
  return fa && fb && KvAudio_IsEqualFormat(fa, fb);
}

}  // namespace

CKvSinkFilter::CKvSinkFilter(IKvFilterSite* owner) : CKvHostFilterBase(owner, PINDIR_INPUT) {}

CKvSinkFilter::~CKvSinkFilter() {
  output_ = nullptr;
  savedAllocator_ = nullptr;
  KvMediaType_Delete(saved_);
}

HRESULT CKvSinkFilter::QueryOther(REFIID iid, void** out) {
  if (iid != IID_IMemInputPin) return E_NOINTERFACE;
  *out = static_cast<IMemInputPin*>(this);
  AddRef();
  return S_OK;
}

HRESULT CKvSinkFilter::Init(const AM_MEDIA_TYPE* type, IMemAllocator* allocator) {
  ReplaceType(&saved_, nullptr);
  return CKvHostFilterBase::Init(type, allocator);
}

// The format blocks leave in: target_ if LinkNext set one, else second_, the format own_ had
// before a negotiation replaced it, else own_ itself.
const AM_MEDIA_TYPE* CKvSinkFilter::DeliveredType() const {
  if (target_) return target_;
  if (second_) return second_;
  return own_;
}

HRESULT CKvSinkFilter::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (pin_ || connected_) return VFW_E_ALREADY_CONNECTED;
  if (!receivePin) return E_POINTER;
  pin_ = PlatComPtr<IPin>(receivePin);
  const HRESULT hr = pin_->ReceiveConnection(static_cast<IPin*>(this), type);
  if (FAILED(hr)) pin_ = nullptr;
  return hr;
}

HRESULT CKvSinkFilter::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE*) {
  if (pin_ || connected_) return VFW_E_ALREADY_CONNECTED;
  pin_ = PlatComPtr<IPin>(connector);
  connected_ = TRUE;
  return S_OK;
}

HRESULT CKvSinkFilter::Disconnect() {
  if (!connected_ && !pin_) return S_FALSE;
  pin_ = nullptr;
  connected_ = FALSE;
  return S_OK;
}

HRESULT CKvSinkFilter::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  pin_.CopyTo(pin);
  return pin_ ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CKvSinkFilter::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (!pin_) return VFW_E_NOT_CONNECTED;
  // The struct copy brings along a pbFormat that is not the caller's to free, so it is replaced by
  // a CoTaskMemAlloc block that is.
  AM_MEDIA_TYPE* built = KvMediaType_BuildAudio(&accepted_);
  *type = *built;
  type->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX)));
  if (!type->pbFormat) {
    type->cbFormat = 0;
    return E_OUTOFMEMORY;
  }
  std::memcpy(type->pbFormat, &accepted_, sizeof(WAVEFORMATEX));
  type->cbFormat = sizeof(WAVEFORMATEX);
  return S_OK;
}

HRESULT CKvSinkFilter::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  *info = PIN_INFO{};
  info->pFilter = nullptr;
  info->dir = PINDIR_INPUT;
  const char16_t name[] = u"Input";
  std::memcpy(info->achName, name, sizeof(name));
  return S_OK;
}

HRESULT CKvSinkFilter::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

HRESULT CKvSinkFilter::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(2 * sizeof(WCHAR)));
  if (!*id) return E_OUTOFMEMORY;
  (*id)[0] = u'0';
  (*id)[1] = 0;
  return S_OK;
}

// A null type is accepted. Otherwise cbFormat must be exactly that of a plain WAVEFORMATEX, which
// refuses the longer WAVEFORMATEXTENSIBLE, and the channel count matters only while checkChannels_
// is set.
HRESULT CKvSinkFilter::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return S_OK;
  const WAVEFORMATEX* f = type->cbFormat == sizeof(WAVEFORMATEX) ? KvMediaType_Wave(type) : nullptr;
  if (type->majortype != MEDIATYPE_Audio || type->formattype != FORMAT_WaveFormatEx || !f)
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (f->wFormatTag != accepted_.wFormatTag || f->nSamplesPerSec != accepted_.nSamplesPerSec ||
      f->cbSize != accepted_.cbSize)
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (checkChannels_ && f->nChannels != accepted_.nChannels) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CKvSinkFilter::EnumMediaTypes(IEnumMediaTypes** out) { return KvFx_CreateMediaTypeEnum(own_, out); }

HRESULT CKvSinkFilter::EndOfStream() {
  if (next_) next_->EndOfStream();
  return S_OK;
}

HRESULT CKvSinkFilter::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  allocator_.CopyTo(allocator);
  return allocator_ ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CKvSinkFilter::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (allocator != allocator_.get()) ReplaceAllocator(allocator);
  return S_OK;
}

HRESULT CKvSinkFilter::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  if (!allocator_) return E_NOTIMPL;
  return allocator_->GetProperties(props);
}

HRESULT CKvSinkFilter::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  HRESULT hr = S_OK;
  if (pin_ || connected_) {
    AM_MEDIA_TYPE* type = nullptr;
    hr = sample->GetMediaType(&type);
    // A type attached to the block is not acted on.
    KvMediaType_Delete(type);
    if (hr == S_FALSE) hr = S_OK;
  }
  // For a bypassed plug-in the source proxy has already sent a copy through PassThrough, so the
  // plug-in's own output is dropped; forwarding it too would deliver the block twice.
  if (bypass_) return hr;
  Forward(sample);
  return hr;
}

HRESULT CKvSinkFilter::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (count >= 1 && samples) {
    for (LONG i = 0; i < count; ++i) {
      if (!bypass_ && samples[i]) Forward(samples[i]);
    }
  }
  if (processed) *processed = std::max<LONG>(count, 0);
  return S_OK;
}

void CKvSinkFilter::Forward(IMediaSample* sample) {
  PlatComPtr<IMediaSample> block = convert_ ? PlatComPtr<IMediaSample>::Adopt(ConvertSample(sample, own_, DeliveredType()))
                                            : PlatComPtr<IMediaSample>(sample);
  if (!block) return;
  AdvanceTime(block.get(), convert_ ? DeliveredType() : own_);
  Hand(block.get());
}

void CKvSinkFilter::Hand(IMediaSample* block) {
  if (next_) {
    next_->DeliverToPlugIn(block);
  } else if (owner_) {
    owner_->OutputStep(block);
  }
}

// Sends a block round the plug-in. Downstream gets a copy, because DeliverToPlugIn may still give
// the original to a bypassed plug-in afterwards.
void CKvSinkFilter::PassThrough(IMediaSample* sample) {
  if (!sample) return;
  PlatComPtr<IMediaSample> source;
  if (convert_ && !outputNegotiated_) {
    source = PlatComPtr<IMediaSample>::Adopt(ConvertSample(sample, own_, DeliveredType()));
  } else if (!convert_ && outputNegotiated_) {
    // The output went back to the format from before the input negotiation, so the block arrives
    // in saved_ and has to leave in own_.
    source = PlatComPtr<IMediaSample>::Adopt(ConvertSample(sample, saved_, own_));
  } else {
    source = PlatComPtr<IMediaSample>(sample);
  }
  if (!source) return;
  PlatComPtr<IMediaSample> copy;
  if (!allocator_ || FAILED(allocator_->GetBuffer(copy.put(), nullptr, nullptr, 0)) || !copy) {
    return;
  }
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  if (SUCCEEDED(source->GetPointer(&from)) && SUCCEEDED(copy->GetPointer(&to))) {
    const LONG length = std::min(source->GetActualDataLength(), copy->GetSize());
    if (length > 0) std::memcpy(to, from, static_cast<size_t>(length));
    copy->SetActualDataLength(std::max<LONG>(length, 0));
  }
  AdvanceTime(copy.get(), !convert_ && outputNegotiated_ ? own_ : DeliveredType());
  if (source->IsDiscontinuity() == S_OK) copy->SetDiscontinuity(TRUE);
  // Released first, so a converted sample is not held while the rest of the chain runs inside
  // Hand.
  source = nullptr;
  Hand(copy.get());
  copy = nullptr;
}

// Called by the source proxy once the plug-in's input has settled on another format. If the chain
// runs in A and the plug-in took B, own_ becomes B and second_ A, so output is expected in B and
// converted back to A. Without memory for the copy nothing changes.
void CKvSinkFilter::TakeNegotiatedType(const AM_MEDIA_TYPE* negotiated) {
  AM_MEDIA_TYPE* copy = KvMediaType_Create(negotiated);
  if (!copy) return;
  ReplaceType(&second_, own_);
  own_ = copy;
  convert_ = TRUE;
}

// Moves to a new pool allocator with the current properties scaled from one format to the other.
// On false the current allocator stays. With keepSaved the old one is stored before it is
// replaced, for LinkNext(nullptr) to put back.
bool CKvSinkFilter::SwitchAllocator(const WAVEFORMATEX& from, const WAVEFORMATEX& to, bool keepSaved) {
  ALLOCATOR_PROPERTIES props{};
  if (allocator_) allocator_->GetProperties(&props);
  CKvSamplePool* pool = owner_ ? owner_->Pool() : nullptr;
  CKvAllocatorProxy* fresh = pool ? pool->CreateAllocator(0, KvFx_ScaleProperties(props, from, to)) : nullptr;
  if (!fresh) return false;
  if (keepSaved) {
    savedAllocator_ = allocator_;
  }
  ReplaceAllocator(fresh);
  return true;
}

// Returns 1 once connected and 0 when there is no output pin or Connect fails; a failed
// negotiation passes its own code up. As 0 equals S_OK, SUCCEEDED does not tell these apart.
HRESULT CKvSinkFilter::ConnectOutput(IBaseFilter* plugIn, AM_MEDIA_TYPE* outputType) {
  output_ = PlatComPtr<IPin>::Adopt(KvFx_FirstPin(plugIn, PINDIR_OUTPUT));
  if (!output_) return 0;
  if (owner_ && owner_->FollowOutput()) {
    PlatComPtr<IEnumMediaTypes> types;
    if (SUCCEEDED(output_->EnumMediaTypes(types.put())) && types) {
      AM_MEDIA_TYPE* first = nullptr;
      ULONG fetched = 0;
      if (types->Next(1, &first, &fetched) == S_OK && first) ReplaceType(&own_, first);
    }
  }
  if (output_->QueryAccept(own_) == S_FALSE) {
    // Negotiation moves and replaces the types in own_ and second_, so its starting format must be
    // a separate copy.
    AM_MEDIA_TYPE* from = KvMediaType_Create(convert_ && second_ ? second_ : own_);
    const HRESULT hr = from ? NegotiateOutput(from) : E_OUTOFMEMORY;
    KvMediaType_Delete(from);
    if (hr != S_OK) return hr;
  }
  if (FAILED(output_->Connect(static_cast<IPin*>(this), own_))) return 0;
  if (owner_ && owner_->FollowOutput() && outputType) {
    const AM_MEDIA_TYPE* result = proxy_ && proxy_->NegotiatedType() && second_ ? second_ : own_;
    const WAVEFORMATEX* f = KvMediaType_Wave(result);
    const WAVEFORMATEX* target = KvMediaType_Wave(outputType);
    if (f && target) std::memcpy(outputType->pbFormat, f, sizeof(WAVEFORMATEX));
    if (result == own_) convert_ = FALSE;
  }
  // Converted blocks leave in second_, so the allocator is scaled to that format. Until Connect
  // has returned, GetAllocator still hands the plug-in the earlier one.
  if (convert_ && second_) SwitchAllocator(*KvMediaType_Wave(own_), *KvMediaType_Wave(second_), false);
  return 1;
}

HRESULT CKvSinkFilter::NegotiateOutput(const AM_MEDIA_TYPE* type) {
  if (!output_) return 1;
  // The input's format need not bind the output, so the chain's own format is tried again first.
  // With own_ B and second_ A, this leaves saved_ B, own_ A and second_ empty; PassThrough later
  // needs saved_ to know what bypassed blocks are in.
  if (convert_) {
    ReplaceType(&saved_, own_);
    own_ = second_;
    second_ = nullptr;
    convert_ = FALSE;
    if (!own_) own_ = KvMediaType_Create(saved_);
  }
  if (output_->QueryAccept(own_) == S_OK) {
    convert_ = FALSE;
    outputNegotiated_ = TRUE;
    return S_OK;
  }
  const WAVEFORMATEX* start = KvMediaType_Wave(type);
  if (!start) return VFW_E_TYPE_NOT_ACCEPTED;
  WAVEFORMATEX accepted{};
  const HRESULT found = KvFx_SearchFormat(
      *start,
      [&](const WAVEFORMATEX& candidate) {
        AM_MEDIA_TYPE* offered = KvMediaType_Create(KvMediaType_BuildAudio(&candidate));
        if (!offered) return E_OUTOFMEMORY;
        const HRESULT answer = output_->QueryAccept(offered);
        KvMediaType_Delete(offered);
        return answer;
      },
      &accepted);
  if (found != S_OK) return found;
  AM_MEDIA_TYPE* chosen = KvMediaType_Create(KvMediaType_BuildAudio(&accepted));
  if (!chosen) return E_OUTOFMEMORY;
  ReplaceType(&second_, own_);
  own_ = chosen;
  convert_ = TRUE;
  outputNegotiated_ = TRUE;
  SwitchAllocator(*start, accepted, false);
  return S_OK;
}

void CKvSinkFilter::DisconnectOutput() {
  if (output_) {
    PlatComPtr<IPin> partner;
    if (SUCCEEDED(output_->ConnectedTo(partner.put())) && partner) {
      output_->Disconnect();
      partner = nullptr;
    }
    output_ = nullptr;
  }
  Disconnect();
}

// Links to the next plug-in, or unlinks on null, so that a block is converted at most once between
// the two. If this plug-in delivers B, the chain runs in A and the next takes C, linking turns B
// to A to C into B to C: target_ becomes C and the next proxy stops converting.
void CKvSinkFilter::LinkNext(CKvSourceProxy* next) {
  if (!next) {
    if (!next_) return;
    // Linking may have switched off the next proxy's conversion; standing alone, it must convert
    // again if it negotiated a format.
    next_->SetConvert(next_->NegotiatedType() ? TRUE : FALSE);
    if (savedAllocator_) {
      ReplaceAllocator(savedAllocator_.get());
      savedAllocator_ = nullptr;
    }
    ReplaceType(&target_, nullptr);
    next_ = nullptr;
    convert_ = second_ ? TRUE : FALSE;
    return;
  }
  next_ = next;
  const AM_MEDIA_TYPE* negotiated = next->NegotiatedType();
  if (!negotiated) {
    if (SameFormat(own_, next->OwnType())) {
      convert_ = FALSE;
    } else if (second_ && SameFormat(second_, next->OwnType())) {
      ReplaceType(&target_, KvMediaType_Create(second_));
      convert_ = TRUE;
    }
    return;
  }
  if (SameFormat(own_, negotiated)) {
    convert_ = FALSE;
    next->SetConvert(FALSE);
  } else if (second_ && SameFormat(second_, negotiated)) {
    ReplaceType(&target_, KvMediaType_Create(negotiated));
    convert_ = TRUE;
    next->SetConvert(FALSE);
  } else {
    // With a second_ the allocator was already scaled for it, so scaling starts there. If no new
    // allocator can be had, the method returns before touching either side's conversion, and both
    // keep converting separately.
    const AM_MEDIA_TYPE* from = second_ ? second_ : own_;
    if (!SwitchAllocator(*KvMediaType_Wave(from), *KvMediaType_Wave(negotiated), second_ != nullptr)) return;
    ReplaceType(&target_, KvMediaType_Create(negotiated));
    convert_ = TRUE;
    next->SetConvert(FALSE);
  }
}
