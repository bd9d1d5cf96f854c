#include "tarnk/engine/renderstream.h"

#include <cstdlib>
#include <cstring>

#include "tarnk/dsp/kernels/channelcopy.h"
#include "tarnk/dsp/kernels/channelops.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tarnk/dsp/kernels/mix.h"
#include "tarnk/dsp/kernels/mixchannels.h"
#include "tarnk/dsp/kernels/sampletype.h"
#include "tarnk/engine/mixer.h"

namespace kvengine {

namespace {

constexpr DWORD kStreamFormatBytes = sizeof(WAVEFORMATEXTENSIBLE);
constexpr DWORD kStreamExtraMax = kStreamFormatBytes - sizeof(WAVEFORMATEX);

// A buffer of whole frames that grows on demand and keeps its size.
struct StreamBuffer {
  BYTE* data = nullptr;
  DWORD capacity = 0;  // frames
  ~StreamBuffer() { std::free(data); }
  // Failing leaves no buffer and the asked capacity, so the next read tries again.
  HRESULT Grow(DWORD frames, DWORD blockAlign) {
    if (data && frames <= capacity) return S_OK;
    std::free(data);
    capacity = frames;
    data = static_cast<BYTE*>(std::calloc(static_cast<size_t>(frames) * blockAlign + 1, 1));
    return data ? S_OK : E_OUTOFMEMORY;
  }
};

bool StreamSameFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return KvAudio_GetSampleType(&a) == KvAudio_GetSampleType(&b) && a.nChannels == b.nChannels &&
         a.nSamplesPerSec == b.nSamplesPerSec;
}

class CKvBusRenderStream final : public PlatComObject<IKvReadAudioStream> {
 public:
  CKvBusRenderStream(Mixer* mixer, DWORD bus, DWORD flags, int64_t start, int64_t end, const WAVEFORMATEX& format,
                     KVFOLDDOWNCALLBACK fold, DWORD_PTR foldContext, int64_t user)
      : mixer_(mixer), mask_(flags & ~kRenderStreamFlag28), user_(user), fold_(fold), foldContext_(foldContext) {
    // Every read renders the whole mix, whichever bus was named.
    (void)bus;
    std::memset(formatBytes_, 0, sizeof formatBytes_);
    if (format.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
      std::memcpy(formatBytes_, &format, kStreamFormatBytes);
      Format().cbSize = format.cbSize < kStreamExtraMax ? format.cbSize : static_cast<WORD>(kStreamExtraMax);
    } else {
      // Only the 18-byte head is kept, so no extra bytes are claimed.
      std::memcpy(formatBytes_, &format, sizeof(WAVEFORMATEX));
      Format().cbSize = 0;
    }
    // Reads count positions from the stream's start: position 0 is the
    // render range's first frame, as its readers (the render job, the CD
    // writers) count them.
    startFrame_ = KvTimeToFrames(start < 0 ? 0 : start, Format().nSamplesPerSec);
    endFrame_ = KvTimeToFrames(end, Format().nSamplesPerSec);
    if (endFrame_ < startFrame_) endFrame_ = startFrame_;
  }

  // A read stream only: the plain media stream it derives from is not answered.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return iid == IID_IKvMediaStream ? E_NOINTERFACE : PlatComObject::QueryInterface(iid, out);
  }
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* out) override {
    if (out) *out = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD* a, DWORD* b, DWORD* c) override {
    if (a) *a = 1;
    if (b) *b = 0;
    if (c) *c = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* out) override {
    if (!out) return E_POINTER;
    *out = user_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    if (frames) *frames = endFrame_ - startFrame_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* buffer, DWORD size, DWORD* needed, void* extra, DWORD extraSize,
                                      DWORD* extraNeeded) override {
    const DWORD whole = sizeof(WAVEFORMATEX) + Format().cbSize;
    if (needed) *needed = whole;
    if (extra) std::memset(extra, 0, extraSize);
    if (extraNeeded) *extraNeeded = 0;
    if (!buffer) return S_OK;
    if (size >= whole) {
      std::memcpy(buffer, formatBytes_, whole);
    } else if (size >= sizeof(WAVEFORMATEX)) {
      std::memcpy(buffer, formatBytes_, sizeof(WAVEFORMATEX));
      buffer->cbSize = 0;
    } else {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX**, DWORD_PTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override;
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG*, LONGLONG*, HANDLE*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE) override { return S_OK; }

 private:
  WAVEFORMATEX& Format() { return *reinterpret_cast<WAVEFORMATEX*>(formatBytes_); }
  // The frames left before the end, at most `frames`.
  DWORD Clip(int64_t position, DWORD frames) const {
    if (position >= endFrame_) return 0;
    const int64_t left = endFrame_ - position;
    return left < frames ? static_cast<DWORD>(left) : frames;
  }
  // A read away from where the graph's last render ended (by this stream or
  // another over the same mixer) moves the graph there first.
  HRESULT Reposition(int64_t position) {
    KvPlayRoad& road = mixer_->Road();
    if (position == road.RenderNext()) return S_OK;
    readCounter_ = 0;
    const HRESULT hr = mixer_->SeekPorts(KvFramesToTime(position, Format().nSamplesPerSec), -1, 1, nullptr);
    if (SUCCEEDED(hr)) road.SetRenderNext(position);
    return hr;
  }
  void Delivered(int64_t position, DWORD frames, DWORD* read) {
    *read = frames;
    readCounter_ += frames;
    mixer_->Road().SetRenderNext(position + frames);
  }
  HRESULT ReadDirect(int64_t position, BYTE* buffer, DWORD frames, DWORD* read);
  HRESULT ReadPick(int64_t position, BYTE* buffer, DWORD frames, DWORD* read);
  HRESULT ReadFold(int64_t position, BYTE* buffer, DWORD frames, DWORD* read, bool mono);

  PlatComPtr<Mixer> mixer_;  // a stream may outlive the program's own reference
  int64_t readCounter_ = 0;
  DWORD mask_;
  int64_t startFrame_ = 0;  // the timeline frame of read position 0
  int64_t endFrame_ = 0;    // on the timeline
  alignas(8) BYTE formatBytes_[kStreamFormatBytes];
  int64_t user_;
  KVFOLDDOWNCALLBACK fold_;
  DWORD_PTR foldContext_;
  StreamBuffer scratch_;
  StreamBuffer render_;
};

HRESULT CKvBusRenderStream::ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) {
  DWORD ignored = 0;
  if (!read) read = &ignored;
  *read = 0;
  if (!buffer && frames) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  // The read paths work on the timeline, where the graph was cued.
  position += startFrame_;
  KvPlayRoad& road = mixer_->Road();
  const KvRenderContext& ctx = road.Context();
  const WAVEFORMATEX& f = Format();
  // Audio at another rate would be read at the wrong speed: refused.
  if (ctx.Format().nSamplesPerSec != f.nSamplesPerSec) return E_UNEXPECTED;
  EMIXERTYPE type = KVMIXER_STEREO;
  DWORD outputs = 2;
  mixer_->GetConfiguration(&type, &outputs, nullptr, nullptr, nullptr);
  const bool surround = type == KVMIXER_SURROUND;
  auto* out = static_cast<BYTE*>(buffer);
  if (f.nChannels != outputs) {
    if (f.nChannels == 2 && surround && (mask_ & 3) == 3) return ReadFold(position, out, frames, read, false);
    if (f.nChannels == 1 && surround && (mask_ & kRenderStreamMonoFold)) return ReadFold(position, out, frames, read, true);
    if (!(mask_ & kRenderStreamDirect)) return ReadPick(position, out, frames, read);
  }
  return ReadDirect(position, out, frames, read);
}

HRESULT CKvBusRenderStream::ReadDirect(int64_t position, BYTE* out, DWORD frames, DWORD* read) {
  KvPlayRoad& road = mixer_->Road();
  const WAVEFORMATEX device = road.Context().deviceFormat;
  const WAVEFORMATEX& f = Format();
  EMIXERTYPE type = KVMIXER_STEREO;
  mixer_->GetMixerType(&type);
  const bool surround = type == KVMIXER_SURROUND;
  frames = Clip(position, frames);
  if (frames == 0) return S_FALSE;
  KV_RETURN_IF_FAILED(Reposition(position));
  if (surround) {
    KV_RETURN_IF_FAILED(road.RenderSurroundMix(f, mask_ & 0x3F, out, position, frames));
    Delivered(position, frames, read);
    return S_OK;
  }
  // The mix lands in the device format; another format is converted from it.
  const bool converted = !StreamSameFormat(f, device);
  BYTE* target = out;
  if (converted) {
    KV_RETURN_IF_FAILED(render_.Grow(frames, device.nBlockAlign));
    target = render_.data;
  }
  KvAudio_FillSilence(&device, target, frames);
  KV_RETURN_IF_FAILED(road.RenderStereoMix(target, position, frames));
  if (converted) {
    if (f.nChannels == 1 && device.nChannels == 2) {
      KV_RETURN_IF_FAILED(KvAudio_MonoChannel(target, target, &device, static_cast<LONG>(frames)));
      const LONG map[2] = {0, -1};
      KV_RETURN_IF_FAILED(KvAudio_CopyChannels(&f, out, &device, target, frames, map));
    } else if (f.nChannels == device.nChannels) {
      KV_RETURN_IF_FAILED(KvAudio_Copy(&f, out, &device, target, static_cast<LONG>(frames), 1.0f));
    } else {
      const LONG map[2] = {0, 1};
      KvAudio_FillSilence(&f, out, frames);
      KV_RETURN_IF_FAILED(KvAudio_CopyChannels(&f, out, &device, target, frames, map));
    }
  }
  Delivered(position, frames, read);
  return S_OK;
}

HRESULT CKvBusRenderStream::ReadPick(int64_t position, BYTE* out, DWORD frames, DWORD* read) {
  KvPlayRoad& road = mixer_->Road();
  const WAVEFORMATEX device = road.Context().deviceFormat;
  const WAVEFORMATEX& f = Format();
  // Clipped first, so a large request near the end grows nothing it will not use.
  frames = Clip(position, frames);
  if (frames == 0) return S_FALSE;
  KV_RETURN_IF_FAILED(render_.Grow(frames, device.nBlockAlign));
  KV_RETURN_IF_FAILED(scratch_.Grow(frames, device.nBlockAlign));
  KV_RETURN_IF_FAILED(Reposition(position));
  KvAudio_FillSilence(&device, render_.data, frames);
  EMIXERTYPE type = KVMIXER_STEREO;
  mixer_->GetMixerType(&type);
  if (type == KVMIXER_SURROUND)
    KV_RETURN_IF_FAILED(road.RenderSurroundMix(device, mask_ & 0x3F, render_.data, position, frames));
  else
    KV_RETURN_IF_FAILED(road.RenderStereoMix(render_.data, position, frames));
  // The left-hand speakers read the first channel, the others the second.
  LONG map[2] = {-1, -1};
  map[(mask_ & 0x55) ? 0 : 1] = 0;
  KvAudio_FillSilence(&f, out, frames);
  KV_RETURN_IF_FAILED(KvAudio_CopyChannels(&f, out, &device, render_.data, frames, map));
  Delivered(position, frames, read);
  return S_OK;
}

HRESULT CKvBusRenderStream::ReadFold(int64_t position, BYTE* out, DWORD frames, DWORD* read, bool mono) {
  EMIXERTYPE type = KVMIXER_STEREO;
  mixer_->GetMixerType(&type);
  if (type != KVMIXER_SURROUND) return S_FALSE;
  KvPlayRoad& road = mixer_->Road();
  const WAVEFORMATEX internal = road.Context().Format();
  const WAVEFORMATEX& f = Format();
  frames = Clip(position, frames);
  if (frames == 0) return S_FALSE;
  KV_RETURN_IF_FAILED(render_.Grow(frames, internal.nBlockAlign));
  KV_RETURN_IF_FAILED(scratch_.Grow(frames, internal.nBlockAlign));
  KV_RETURN_IF_FAILED(Reposition(position));
  KvAudio_FillSilence(&f, out, frames);
  static const double kUnity[2] = {1.0, 1.0};
  HRESULT last = S_OK;
  for (DWORD pair : {0x3u, 0xCu, 0x30u}) {
    KvAudio_FillSilence(&internal, render_.data, frames);
    KV_RETURN_IF_FAILED(road.RenderSurroundMix(internal, pair, render_.data, position, frames));
    // Without a callback every pair is summed in at unity gain.
    LONG answer = 1;
    if (fold_)
      answer = fold_(this, foldContext_, &f, out, &internal, render_.data, frames, pair, 0, scratch_.data,
                     scratch_.capacity);
    if (answer < 0) return answer;
    if (answer == 1) {
      if (mono) {
        KV_RETURN_IF_FAILED(KvAudio_MonoChannel(render_.data, render_.data, &internal, static_cast<LONG>(frames)));
        const LONG map[2] = {0, -1};
        KV_RETURN_IF_FAILED(
            KvAudio_MixChannels(&f, out, &internal, render_.data, static_cast<LONG>(frames), map, kUnity));
      } else {
        KV_RETURN_IF_FAILED(KvAudio_Mix(&f, out, &internal, render_.data, static_cast<LONG>(frames), kUnity));
      }
      last = S_OK;
    } else {
      last = answer;
    }
  }
  Delivered(position, frames, read);
  return last;
}

}  // namespace

HRESULT KvCreateBusRenderStream(Mixer* mixer, IKvReadAudioStream** out, DWORD bus, DWORD flags, int64_t startTime,
                                int64_t endTime, const WAVEFORMATEX* format, KVFOLDDOWNCALLBACK foldDown,
                                DWORD_PTR foldContext, int64_t userValue) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!mixer) return E_UNEXPECTED;
  EMIXERTYPE type = KVMIXER_STEREO;
  mixer->GetMixerType(&type);
  if (type == KVMIXER_SURROUND && bus != static_cast<DWORD>(-1)) return E_UNEXPECTED;
  if (!format) return E_POINTER;
  // The caller's buffers are sized by the block align: it must be the one
  // the sample kernels write.
  if (format->nChannels == 0 || format->nSamplesPerSec == 0 || format->wBitsPerSample == 0 ||
      format->wBitsPerSample % 8 != 0 || format->nBlockAlign != format->nChannels * (format->wBitsPerSample / 8))
    return E_INVALIDARG;
  // Rendering never resamples: a prepared mixer at another rate is refused now,
  // one prepared later when its first read comes.
  const KvRenderContext& ctx = mixer->Road().Context();
  if ((ctx.transportState.load() & (kTsRender | kTsConnected)) &&
      ctx.Format().nSamplesPerSec != format->nSamplesPerSec)
    return E_INVALIDARG;
  auto* stream = new (std::nothrow)
      CKvBusRenderStream(mixer, bus, flags, startTime, endTime, *format, foldDown, foldContext, userValue);
  if (!stream) return E_OUTOFMEMORY;
  *out = stream;  // the one reference the object starts with
  return S_OK;
}

}  // namespace kvengine
