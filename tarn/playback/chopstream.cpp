// The chop stream: frames of a selection of a track's media converted on
// the fly to the target's rate, channel count and sample format.
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com/unknown.h"
#include "playback/chop.h"
#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/dsp/resampling/resample2.h"
#include "media/readstream.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"
#include "tracks/track.h"

namespace {

// Format tag 3 is IEEE float in WAVEFORMATEX, which the 32-bit formats derived below rely on.
constexpr WORD kChopFloatTag = 3;
constexpr UINT32 kChopResampleQuality = 34;

// Fills the dependent fields from the four given ones so that they agree. Stereo, 16 bits at 44100
// gives a block of 4 bytes and 176400 bytes a second; cbSize stays 0.
WAVEFORMATEX ChopStream_Derived(WORD tag, WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Turns 100 ns units into frames, rounded to the nearest for times of 0 and up: 5000000 (half a
// second) at 44100 gives 22050.
LONGLONG ChopStream_Frames(LONGLONG time, DWORD rate) {
  return static_cast<LONGLONG>(time * 1e-7 * rate + 0.5);
}

// Init must succeed before frames are read, as it sets the source, both formats and the lengths.
// The resampler carries state from one read to the next, so reading in sequence is the cheap case
// and a jump costs a reset.
class CKvChopStream final : public CKvReadStreamBase {
 public:
  ~CKvChopStream() {
    // The handle stays null when the two rates are equal.
    if (resampler_) KvAudio_Resample2Close(resampler_);
  }
  // Takes start and length in 100 ns. The start becomes a frame count at the source rate and the
  // length one at the target rate, so the two can't be compared directly.
  HRESULT Init(tKVTRACK* track, LONGLONG start, LONGLONG length, const WAVEFORMATEX& target) {
    tKVMEDIASTREAM* s = track->media ? Media_FindStream(track->media, KVMEDIASTREAM_AUDIO) : nullptr;
    if (!s || !s->audio.read || !s->audio.format) return E_FAIL;
    source_ = PlatComPtr<IKvReadAudioStream>(s->audio.read);
    sourceFormat_ = *s->audio.format;
    // Only the fixed part of the format is copied, so no extra bytes may be announced behind it.
    sourceFormat_.cbSize = 0;
    target_ = ChopStream_Derived(target.wFormatTag, target.nChannels, target.nSamplesPerSec, target.wBitsPerSample);
    // The track's own media length wins over the stream's. If both are 0, the stream's frame count
    // is taken as it is, since it needs no conversion from time.
    const LONGLONG mediaLength = track->mediaLength ? track->mediaLength : s->length;
    sourceLength_ = mediaLength ? ChopStream_Frames(mediaLength, sourceFormat_.nSamplesPerSec) : s->audio.frames;
    targetLength_ = ChopStream_Frames(length, target_.nSamplesPerSec);
    first_ = ChopStream_Frames(start, sourceFormat_.nSamplesPerSec);
    // The intermediate format keeps the source's channels and rate; resampling runs on it before
    // the channel count changes.
    floats_ = ChopStream_Derived(kChopFloatTag, sourceFormat_.nChannels, sourceFormat_.nSamplesPerSec, 32);
    // ReadFrames takes a null resampler as the sign that the rates are equal.
    if (sourceFormat_.nSamplesPerSec != target_.nSamplesPerSec) {
      const HRESULT hr =
          KvAudio_Resample2Open(&resampler_, KvAudio_GetSampleType(&floats_), sourceFormat_.nChannels,
                                static_cast<INT32>(sourceFormat_.nSamplesPerSec),
                                static_cast<INT32>(target_.nSamplesPerSec), kChopResampleQuality);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override;

 private:
  bool SameFormat() const {
    return sourceFormat_.wFormatTag == target_.wFormatTag && sourceFormat_.nChannels == target_.nChannels &&
           sourceFormat_.nSamplesPerSec == target_.nSamplesPerSec &&
           sourceFormat_.wBitsPerSample == target_.wBitsPerSample;
  }
  // Buffers grow but don't shrink, so their size may exceed the current block and the frame count
  // must be carried separately. Running out of memory becomes an HRESULT, so that no exception
  // leaves ReadFrames.
  HRESULT Grow(std::vector<BYTE>* v, size_t bytes) {
    if (v->size() >= bytes) return S_OK;
    try {
      v->resize(bytes);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT ReadSource(LONGLONG at, DWORD frames, DWORD* got);

  PlatComPtr<IKvReadAudioStream> source_;
  WAVEFORMATEX sourceFormat_{};
  // A reference to the base class's member, as is targetLength_: what Init writes here lands in
  // the base.
  WAVEFORMATEX& target_ = format_;  // the format handed out
  WAVEFORMATEX floats_{};
  LONGLONG sourceLength_ = 0;
  LONGLONG& targetLength_ = length_;
  LONGLONG first_ = 0;
  HKVRESAMPLE2 resampler_ = nullptr;
  LONGLONG sourcePosition_ = 0;  // source frames after the selection's first the resampler took
  LONGLONG targetPosition_ = 0;  // target frames the resampler made
  std::vector<BYTE> sourceBuffer_, resampled_, channels_;
};

// Reads into sourceBuffer_ from a frame counted from the selection's start. The end of the media
// is answered with S_FALSE and is no failure.
HRESULT CKvChopStream::ReadSource(LONGLONG at, DWORD frames, DWORD* got) {
  *got = 0;
  if (sourceLength_ > 0) {
    // With 1000 source frames, a selection starting at 900 and a read at 60, 40 frames are left
    // and a request for 100 is cut to 40. A source length of 0 sets no limit here.
    const LONGLONG left = sourceLength_ - (first_ + at);
    if (left <= 0) return S_FALSE;
    if (frames > left) frames = static_cast<DWORD>(left);
  }
  KV_RETURN_IF_FAILED(Grow(&sourceBuffer_, static_cast<size_t>(frames) * sourceFormat_.nBlockAlign));
  const HRESULT hr = source_->ReadFrames(first_ + at, sourceBuffer_.data(), frames, got);
  if (hr == KVERR_ENDOFSTREAM) return S_FALSE;
  return hr;
}

// Position and count are in target frames from the selection's start. Equal formats are copied
// straight through; otherwise the path is float, rate, channels, then sample format.
HRESULT CKvChopStream::ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) {
  if (read) *read = 0;
  if (position >= targetLength_) return S_FALSE;
  if (frames > targetLength_ - position) frames = static_cast<DWORD>(targetLength_ - position);
  // Equal formats include equal rates, so the target position serves as the source position too.
  if (SameFormat()) {
    DWORD got = 0;
    const HRESULT hr = ReadSource(position, frames, &got);
    if (hr != S_OK) return hr;
    std::memcpy(buffer, sourceBuffer_.data(), static_cast<size_t>(got) * target_.nBlockAlign);
    if (read) *read = got;
    return got ? S_OK : S_FALSE;
  }

  // Source frames, as floats, resampled when the rates differ.
  DWORD got = 0;
  const BYTE* floats = nullptr;
  if (resampler_) {
    // Any position other than the one following the last read is a seek: the filter's history no
    // longer fits and is dropped. Target frame 44100 at 44100 Hz then maps to source frame 48000
    // of a 48000 Hz source.
    if (position != targetPosition_) {
      KvAudio_Resample2Reset(resampler_, KvAudio_GetSampleType(&floats_), sourceFormat_.nChannels,
                             static_cast<INT32>(sourceFormat_.nSamplesPerSec),
                             static_cast<INT32>(target_.nSamplesPerSec), kChopResampleQuality, 1);
      sourcePosition_ = static_cast<LONGLONG>(static_cast<double>(position) * sourceFormat_.nSamplesPerSec /
                                                  target_.nSamplesPerSec +
                                              0.5);
      targetPosition_ = position;
    }
    // One frame beyond the converter's estimate is offered. What it doesn't consume isn't lost,
    // because sourcePosition_ moves on by the consumed count alone.
    const DWORD need = KvAudio_Resample2GetSrcFromDst(resampler_, frames) + 1;
    DWORD in = 0;
    const HRESULT hr = ReadSource(sourcePosition_, need, &in);
    // S_FALSE passes on purpose: at the end of the source the resampler is still called, with no
    // input, and whatever it produces is delivered.
    if (FAILED(hr)) return hr;
    std::vector<BYTE> inFloats;
    KV_RETURN_IF_FAILED(Grow(&inFloats, static_cast<size_t>(in ? in : 1) * floats_.nBlockAlign));
    if (in) KvAudio_Copy(&floats_, inFloats.data(), &sourceFormat_, sourceBuffer_.data(), static_cast<LONG>(in), 1.0f);
    KV_RETURN_IF_FAILED(Grow(&resampled_, static_cast<size_t>(frames) * floats_.nBlockAlign));
    UINT32 produced = 0, consumed = 0;
    KvAudio_Resample2Process(resampler_, resampled_.data(), frames, &produced, in ? inFloats.data() : nullptr, in,
                             &consumed);
    sourcePosition_ += consumed;
    targetPosition_ += produced;
    got = produced;
    floats = resampled_.data();
  } else {
    const HRESULT hr = ReadSource(position, frames, &got);
    if (hr != S_OK) return hr;
    KV_RETURN_IF_FAILED(Grow(&resampled_, static_cast<size_t>(got) * floats_.nBlockAlign));
    KvAudio_Copy(&floats_, resampled_.data(), &sourceFormat_, sourceBuffer_.data(), static_cast<LONG>(got), 1.0f);
    floats = resampled_.data();
  }
  if (!got) return S_FALSE;

  // Channels (stereo to mono by averaging), then the target's sample format.
  WAVEFORMATEX current = ChopStream_Derived(kChopFloatTag, sourceFormat_.nChannels, target_.nSamplesPerSec, 32);
  if (current.nChannels != target_.nChannels) {
    // 4 is the size of one float sample.
    KV_RETURN_IF_FAILED(Grow(&channels_, static_cast<size_t>(got) * 4 * target_.nChannels));
    KvAudio_ChannelChangeAvg(channels_.data(), target_.nChannels, floats, &current, static_cast<LONG>(got));
    floats = channels_.data();
    current = ChopStream_Derived(kChopFloatTag, target_.nChannels, target_.nSamplesPerSec, 32);
  }
  if (!KvAudio_GetCopyFunction(&target_, &current)) return E_NOTIMPL;
  KvAudio_Copy(&target_, buffer, &current, floats, static_cast<LONG>(got), 1.0f);
  if (read) *read = got;
  return S_OK;
}

}  // namespace

HRESULT ChopStream_Create(tKVTRACK* track, LONGLONG sourceStart, LONGLONG length, const WAVEFORMATEX* target,
                          IKvReadAudioStream** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!track || !target) return E_INVALIDARG;
  // The smart pointer holds the object until Detach, so a failed Init leaves nothing behind and
  // *out stays null.
  auto s = PlatComPtr<CKvChopStream>::Adopt(new (std::nothrow) CKvChopStream);
  if (!s) return E_OUTOFMEMORY;
  const HRESULT hr = s->Init(track, sourceStart, length, *target);
  if (FAILED(hr)) return hr;
  *out = s.Detach();
  return S_OK;
}
