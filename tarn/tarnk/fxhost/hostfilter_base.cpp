/*
 * Keeps the state that the source proxy and the sink share, and converts blocks between two wave
 * formats. Init copies the given type and clears the second and target types, so it has to run
 * before a new negotiation fills them. ConvertSample takes a buffer from the filter's allocator
 * and does all its stages inside it, which works because KvFx_ScaleProperties sizes buffers for
 * the wider of the two frames. AdvanceTime moves the stream time on by a block's length.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnk/core/startup/timebase.h"
#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/resampling/resample.h"
#include "tarnk/fxhost/hostfilter.h"
#include "tarnk/fxhost/mediatype.h"
#include "tarnk/loops/peaks/findpeaks.h"

CKvHostFilterBase::CKvHostFilterBase(IKvFilterSite* owner, PIN_DIRECTION direction)
    : PlatComObject(0), direction_(direction), owner_(owner) {}

CKvHostFilterBase::~CKvHostFilterBase() {
  KvMediaType_Delete(own_);
  KvMediaType_Delete(second_);
  KvMediaType_Delete(target_);
  pin_ = nullptr;
  allocator_ = nullptr;
}

HRESULT CKvHostFilterBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  return S_OK;
}

// The slot owns its type and frees the old one first. Pass a new object or null, never the type
// already in the slot or one held by another slot.
void CKvHostFilterBase::ReplaceType(AM_MEDIA_TYPE** slot, AM_MEDIA_TYPE* type) {
  KvMediaType_Delete(*slot);
  *slot = type;
}

void CKvHostFilterBase::ReplaceAllocator(IMemAllocator* allocator) {
  allocator_ = PlatComPtr<IMemAllocator>(allocator);
}

HRESULT CKvHostFilterBase::Init(const AM_MEDIA_TYPE* type, IMemAllocator* allocator) {
  AM_MEDIA_TYPE* copy = nullptr;
  // The copy is made before anything is replaced, so running out of memory leaves the filter
  // unchanged. A null type is allowed and empties own_.
  if (type && !(copy = KvMediaType_Create(type))) return E_OUTOFMEMORY;
  ReplaceType(&own_, copy);
  ReplaceType(&second_, nullptr);
  ReplaceType(&target_, nullptr);
  convert_ = FALSE;
  ReplaceAllocator(allocator);
  return S_OK;
}

IMediaSample* CKvHostFilterBase::ConvertSample(IMediaSample* sample, const AM_MEDIA_TYPE* from,
                                               const AM_MEDIA_TYPE* to) {
  if (!sample) return nullptr;
  if (!to) {
    sample->AddRef();
    return sample;
  }
  if (!from) from = own_;
  const WAVEFORMATEX* fromFormat = KvMediaType_Wave(from);
  const WAVEFORMATEX* toFormat = KvMediaType_Wave(to);
  if (!fromFormat || !toFormat || !fromFormat->nBlockAlign || !toFormat->nBlockAlign || !allocator_) return nullptr;

  // The smart pointer gives the buffer back on every early return; Detach at the end passes its
  // reference to the caller.
  PlatComPtr<IMediaSample> out;
  if (FAILED(allocator_->GetBuffer(out.put(), nullptr, nullptr, 0)) || !out) return nullptr;
  BYTE* source = nullptr;
  BYTE* destination = nullptr;
  if (FAILED(sample->GetPointer(&source)) || FAILED(out->GetPointer(&destination))) return nullptr;
  const LONG frames = sample->GetActualDataLength() / fromFormat->nBlockAlign;
  // The converted block never runs past the new buffer, whatever the ratio
  // of rates and sample sizes.
  const LONG widest = std::max(fromFormat->nBlockAlign, toFormat->nBlockAlign);
  // Intermediate stages share the output buffer, so the wider frame sets the limit: with frames of
  // 8 and 4 bytes, a 32768-byte buffer has room for 4096.
  const LONG room = out->GetSize() / widest;

  LONG outFrames = frames;
  const void* read = source;
  if (fromFormat->nSamplesPerSec != toFormat->nSamplesPerSec) {
    // The count goes through time: 441 frames at 44100 Hz last 0.01 s, which is 480 frames at
    // 48000 Hz.
    const double seconds = static_cast<double>(KvSamplesToNanoTime(frames, fromFormat->nSamplesPerSec)) * 1e-7;
    outFrames = static_cast<LONG>(std::floor(seconds * toFormat->nSamplesPerSec + 0.5));
    outFrames = std::min(outFrames, room);
    if (outFrames > 0 && frames > 0) KvAudio_Resample(fromFormat, destination, outFrames, source, frames);
    // The resampled block still has the source's channels and sample type, so the steps below read
    // it from the new buffer in that layout.
    read = destination;
  } else {
    outFrames = std::min(outFrames, room);
  }

  if (outFrames > 0) {
    if (fromFormat->nChannels == toFormat->nChannels) {
      KvAudio_Copy(toFormat, destination, fromFormat, read, outFrames, 1.0f);
    } else if (toFormat->nChannels < fromFormat->nChannels) {
      // Channels are removed before the sample type changes, and in the branch below added after
      // it. Either way the intermediate frame is no wider than the larger of the two formats, so
      // it fits the room computed above.
      KvAudio_ChannelChange(destination, toFormat->nChannels, read, fromFormat, outFrames);
      WAVEFORMATEX middle{};
      KvAudio_InitWfx(&middle, fromFormat->wFormatTag, toFormat->nSamplesPerSec, fromFormat->wBitsPerSample,
                      toFormat->nChannels);
      KvAudio_Copy(toFormat, destination, &middle, destination, outFrames, 1.0f);
    } else {
      WAVEFORMATEX middle{};
      KvAudio_InitWfx(&middle, toFormat->wFormatTag, toFormat->nSamplesPerSec, toFormat->wBitsPerSample,
                      fromFormat->nChannels);
      KvAudio_Copy(&middle, destination, fromFormat, read, outFrames, 1.0f);
      KvAudio_ChannelChange(destination, toFormat->nChannels, destination, &middle, outFrames);
    }
  }
  out->SetActualDataLength(std::max<LONG>(outFrames, 0) * toFormat->nBlockAlign);
  REFERENCE_TIME start = 0;
  REFERENCE_TIME end = 0;
  // Only S_OK promises both a start and an end; a sample with just a start time passes on none.
  if (sample->GetTime(&start, &end) == S_OK) out->SetTime(&start, &end);
  if (sample->IsDiscontinuity() == S_OK) out->SetDiscontinuity(TRUE);
  return out.Detach();
}

// The type must describe the sample as it is now, after any conversion: 441 frames at 44100 Hz add
// 100000. If the length cannot be computed, previous_ and current_ end up equal.
void CKvHostFilterBase::AdvanceTime(IMediaSample* sample, const AM_MEDIA_TYPE* type) {
  previous_ = current_;
  const WAVEFORMATEX* format = KvMediaType_Wave(type);
  if (!sample || !format || !format->nBlockAlign || !format->nSamplesPerSec) return;
  const LONG frames = sample->GetActualDataLength() / format->nBlockAlign;
  current_ = previous_ + static_cast<REFERENCE_TIME>(
                             std::floor(static_cast<double>(frames) / format->nSamplesPerSec * 10000000.0 + 0.5));
}

ALLOCATOR_PROPERTIES KvFx_ScaleProperties(const ALLOCATOR_PROPERTIES& props, const WAVEFORMATEX& from,
                                          const WAVEFORMATEX& to) {
  ALLOCATOR_PROPERTIES scaled = props;
  if (from.nBlockAlign && from.nSamplesPerSec) {
    const LONGLONG frames = props.cbBuffer / from.nBlockAlign;
    // Frames at the new rate, rounded up, so a resampled block fits.
    const LONGLONG outFrames =
        (frames * static_cast<LONGLONG>(to.nSamplesPerSec) + from.nSamplesPerSec - 1) / from.nSamplesPerSec;
    // Room is kept for the larger frame count in the wider frame. 1000 frames going from 44100 to
    // 48000 Hz round up to 1089, and with block aligns of 8 and 4 that takes 8712 bytes.
    const LONGLONG bytes = std::max(outFrames, frames) * std::max(from.nBlockAlign, to.nBlockAlign);
    scaled.cbBuffer = static_cast<LONG>(std::min<LONGLONG>(bytes, kKvMaxSampleBuffer));
  }
  scaled.cbAlign = to.nBlockAlign ? to.nBlockAlign : 1;
  scaled.cbPrefix = 0;
  return scaled;
}

namespace {

// Leaves the output untouched when it returns FALSE.
BOOL ReadFormat(const AM_MEDIA_TYPE* type, WAVEFORMATEX* format) {
  const WAVEFORMATEX* f = KvMediaType_Wave(type);
  if (!f || !format) return FALSE;
  std::memcpy(format, f, sizeof(WAVEFORMATEX));
  return TRUE;
}

}  // namespace

BOOL KvHostFilter_GetOwnFormat(const CKvHostFilterBase* filter, WAVEFORMATEX* format) {
  return filter && ReadFormat(filter->OwnType(), format);
}
BOOL KvHostFilter_GetSecondFormat(const CKvHostFilterBase* filter, WAVEFORMATEX* format) {
  return filter && ReadFormat(filter->SecondType(), format);
}
// A source proxy has no working type, so this gives FALSE for it; the sink answers with its saved
// type.
BOOL KvHostFilter_GetWorkingFormat(const CKvHostFilterBase* filter, WAVEFORMATEX* format) {
  return filter && ReadFormat(filter->WorkingType(), format);
}
BOOL KvHostFilter_GetTargetFormat(const CKvHostFilterBase* filter, WAVEFORMATEX* format) {
  return filter && ReadFormat(filter->TargetType(), format);
}
