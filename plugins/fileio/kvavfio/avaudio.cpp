// The readable audio of a video file over FFmpeg, as 32-bit float frames at
// the file's own rate and channels. Sample 0 is the file's time 0, so the
// sound stays in step with the pictures. Opening indexes the stream's
// packets and decodes the last few to learn the exact length; a read
// continues the decode when it follows the last one and otherwise seeks a
// few packets early, so that decoders that carry state between packets
// (overlapping transforms, bit reservoirs) hand out the very samples a
// decode from the top gives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/com/unknown.h"
#include "plugins/fileio/kvavfio/avinput.h"
#include "plugins/fileio/kvavfio/avvideo.h"

namespace kvavfio {
namespace {

constexpr int kAvAudioMaxChannels = 8;
constexpr int kAvAudioMaxRate = 768000;
constexpr size_t kAvAudioMaxPackets = size_t(1) << 22;
constexpr int64_t kAvAudioPreroll = 16;        // packets decoded before a seek's target and thrown away
constexpr int64_t kAvAudioForwardSeconds = 2;  // decode on instead of seeking this far ahead
constexpr int64_t kAvAudioKeepSeconds = 4;     // decoded samples kept behind the read position
constexpr int64_t kAvAudioMaxGapSeconds = 10;  // a longer hole in the timestamps starts afresh
constexpr WORD kAvAudioFloatTag = 3;           // WAVE_FORMAT_IEEE_FLOAT
constexpr double kAvAudioTicks = 10000000.0;

// One sample of any FFmpeg sample format as a float.
float AvAudioSample(const AVFrame* f, AVSampleFormat format, int channel, int index, int channels) {
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const uint8_t* base = planar ? f->extended_data[channel] : f->extended_data[0];
  const int at = planar ? index : index * channels + channel;
  switch (av_get_packed_sample_fmt(format)) {
    case AV_SAMPLE_FMT_U8: return (float(base[at]) - 128.0f) / 128.0f;
    case AV_SAMPLE_FMT_S16: return float(reinterpret_cast<const int16_t*>(base)[at]) / 32768.0f;
    case AV_SAMPLE_FMT_S32: return float(double(reinterpret_cast<const int32_t*>(base)[at]) / 2147483648.0);
    case AV_SAMPLE_FMT_S64: return float(double(reinterpret_cast<const int64_t*>(base)[at]) / 9223372036854775808.0);
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(base)[at];
    case AV_SAMPLE_FMT_DBL: return float(reinterpret_cast<const double*>(base)[at]);
    default: return 0.0f;
  }
}

class AvAudioStream final : public PlatComObject<IKvReadAudioStream> {
 public:
  ~AvAudioStream() override { Close(); }

  HRESULT Open(const char* path, std::vector<BYTE>* memory) {
    if (memory != nullptr) KV_RETURN_IF_FAILED(AvMemoryInput_Attach(memory, &input_, &io_, &format_));
    if (avformat_open_input(&format_, path, nullptr, nullptr) < 0) return E_FAIL;
    if (avformat_find_stream_info(format_, nullptr) < 0) return E_FAIL;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) return E_FAIL;
    AVStream* st = format_->streams[stream_];
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr) return E_OUTOFMEMORY;
    if (avcodec_parameters_to_context(decoder_, st->codecpar) < 0) return E_FAIL;
    decoder_->thread_count = 1;
    if (avcodec_open2(decoder_, codec, nullptr) < 0) return E_FAIL;
    channels_ = decoder_->ch_layout.nb_channels;
    rate_ = decoder_->sample_rate;
    if (channels_ < 1 || channels_ > kAvAudioMaxChannels || rate_ < 1 || rate_ > kAvAudioMaxRate) return E_FAIL;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (packet_ == nullptr || frame_ == nullptr) return E_OUTOFMEMORY;
    format_wave_.wFormatTag = kAvAudioFloatTag;
    format_wave_.nChannels = WORD(channels_);
    format_wave_.nSamplesPerSec = DWORD(rate_);
    format_wave_.wBitsPerSample = 32;
    format_wave_.nBlockAlign = WORD(4 * channels_);
    format_wave_.nAvgBytesPerSec = DWORD(rate_) * format_wave_.nBlockAlign;
    format_wave_.cbSize = 0;
    KV_RETURN_IF_FAILED(BuildIndex());
    MeasureLength();
    return SeekTo(0);
  }

  // IKvMediaStream.
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) override {
    if (level) *level = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD* a, DWORD* b, DWORD* c) override {
    if (a) *a = KVMEDIATYPE_AUDIO;
    if (b) *b = 0;
    if (c) *c = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG* length) override {
    if (!length) return E_POINTER;
    *length = std::llround(double(length_) / rate_ * kAvAudioTicks);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* value) override {
    if (value) *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }

  // IKvReadAudioStream.
  HRESULT STDMETHODCALLTYPE GetFrameLength(LONGLONG* frames) override {
    if (!frames) return E_POINTER;
    *frames = length_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(WAVEFORMATEX* buffer, DWORD size, DWORD* needed, void* loopBlock,
                                      DWORD loopSize, DWORD* loopNeeded) override {
    if (needed) *needed = 18;
    if (loopBlock) std::memset(loopBlock, 0, loopSize);
    if (loopNeeded) *loopNeeded = 0;
    if (!buffer) return S_OK;
    if (size < 18) return KVERR_BUFFERTOOSMALL;
    std::memcpy(buffer, &format_wave_, 18);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TestFormat(const WAVEFORMATEX* format) override {
    return format && !std::memcmp(format, &format_wave_, 18) ? S_OK : E_UNEXPECTED;
  }
  HRESULT STDMETHODCALLTYPE GetFormatPointer(DWORD_PTR, const WAVEFORMATEX** format, DWORD_PTR) override {
    if (format) *format = &format_wave_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReadFrames(LONGLONG position, void* buffer, DWORD frames, DWORD* read) override {
    if (read) *read = 0;
    if (!buffer) return E_POINTER;
    if (position < 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    if (position >= length_) return S_FALSE;
    const int64_t wanted = std::min<int64_t>(frames, length_ - position);
    auto* out = static_cast<float*>(buffer);
    int64_t done = 0;
    bool seeked = false;
    while (done < wanted) {
      const int64_t at = position + done;
      const int64_t end = CacheEnd();
      if (at >= cacheStart_ && at < end) {
        const int64_t n = std::min(wanted - done, end - at);
        std::memcpy(out + done * channels_, cache_.data() + (at - cacheStart_) * channels_,
                    size_t(n * channels_) * sizeof(float));
        done += n;
        continue;
      }
      if (!cache_.empty() && at < cacheStart_ && seeked) {
        // The stream starts later than the file: silence until it does.
        const int64_t n = std::min(wanted - done, cacheStart_ - at);
        std::memset(out + done * channels_, 0, size_t(n * channels_) * sizeof(float));
        done += n;
        continue;
      }
      // After this read's seek, decode on however far the seek fell short:
      // a file whose index the seek cannot honour would otherwise land on the
      // same early packet and seek again for ever.
      const bool follows = !cache_.empty() && at >= end && (seeked || at - end < kAvAudioForwardSeconds * rate_);
      if (!follows || ended_) {
        if (ended_ && follows) break;
        KV_RETURN_IF_FAILED(SeekTo(at));
        seeked = true;
      }
      // Past the last decoded sample the rest of the length is silence.
      if (!DecodeNext() && CacheEnd() <= at) break;
    }
    if (done < wanted) std::memset(out + done * channels_, 0, size_t((wanted - done) * channels_) * sizeof(float));
    if (read) *read = DWORD(wanted);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFileSpan(LONGLONG* offset, LONGLONG* length, HANDLE* file) override {
    if (offset) *offset = 0;
    if (length) *length = 0;
    if (file) *file = INVALID_HANDLE_VALUE;
    return E_NOTIMPL;  // the samples are decoded, never stored as handed out
  }
  HRESULT STDMETHODCALLTYPE CloseFileHandle(HANDLE) override { return E_INVALIDARG; }

 private:
  int64_t SamplesOf(int64_t pts) const {
    return av_rescale_q(pts, format_->streams[stream_]->time_base, AVRational{1, rate_});
  }
  int64_t CacheEnd() const { return cacheStart_ + int64_t(cache_.size()) / channels_; }

  // Where each packet starts, in samples, sorted.
  HRESULT BuildIndex() {
    while (av_read_frame(format_, packet_) >= 0) {
      if (packet_->stream_index == stream_) {
        const int64_t t = packet_->pts != AV_NOPTS_VALUE ? packet_->pts : packet_->dts;
        if (t != AV_NOPTS_VALUE) {
          starts_.push_back(SamplesOf(t));
          ends_.push_back(starts_.back() + (packet_->duration > 0 ? SamplesOf(packet_->duration) : 0));
        }
      }
      av_packet_unref(packet_);
      if (starts_.size() >= kAvAudioMaxPackets) break;
    }
    if (starts_.empty()) return E_FAIL;
    std::sort(starts_.begin(), starts_.end());
    length_ = std::max<int64_t>(0, *std::max_element(ends_.begin(), ends_.end()));
    return S_OK;
  }

  // The exact length: where the decode of the last packets ends (the
  // packets' own durations count the encoder's padding too).
  void MeasureLength() {
    const int64_t last = starts_.back();
    if (FAILED(SeekTo(last))) return;
    int64_t end = -1;
    while (DecodeNext()) end = CacheEnd();
    if (end > 0) length_ = end;
  }

  // Decodes from a few packets before `at`; what those packets give before
  // the packet holding `at` is thrown away.
  HRESULT SeekTo(int64_t at) {
    const auto holding = std::upper_bound(starts_.begin(), starts_.end(), at);
    const int64_t index = std::max<int64_t>(0, int64_t(holding - starts_.begin()) - 1);
    const int64_t from = std::max<int64_t>(0, index - kAvAudioPreroll);
    keepFrom_ = from == 0 ? INT64_MIN : starts_[size_t(index)];
    const int64_t target = av_rescale_q(starts_[size_t(from)], AVRational{1, rate_}, format_->streams[stream_]->time_base);
    if (avformat_seek_file(format_, stream_, INT64_MIN, target, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        avformat_seek_file(format_, stream_, INT64_MIN, INT64_MIN, INT64_MIN, AVSEEK_FLAG_BACKWARD) < 0) {
      return E_FAIL;
    }
    avcodec_flush_buffers(decoder_);
    cache_.clear();
    cacheStart_ = 0;
    next_ = INT64_MIN;
    draining_ = false;
    ended_ = false;
    return S_OK;
  }

  // One more decoded frame into the cache; false at the end of the stream.
  bool DecodeNext() {
    for (;;) {
      const int got = avcodec_receive_frame(decoder_, frame_);
      if (got == 0) {
        const bool kept = Keep();
        av_frame_unref(frame_);
        if (kept) return true;
        continue;
      }
      if (got != AVERROR(EAGAIN) || draining_) {
        ended_ = true;
        return false;
      }
      if (av_read_frame(format_, packet_) < 0) {
        draining_ = true;
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(decoder_, packet_);
      av_packet_unref(packet_);
    }
  }

  bool Keep() {
    const int n = frame_->nb_samples;
    if (n <= 0 || frame_->ch_layout.nb_channels != channels_) return false;
    const int64_t t = frame_->best_effort_timestamp;
    int64_t start = t != AV_NOPTS_VALUE ? SamplesOf(t) : (next_ != INT64_MIN ? next_ : 0);
    next_ = start + n;
    if (start + n <= keepFrom_) return false;
    int skip = 0;
    if (cache_.empty()) {
      cacheStart_ = start;
    } else {
      const int64_t end = CacheEnd();
      if (start > end && start - end > kAvAudioMaxGapSeconds * rate_) {
        cache_.clear();
        cacheStart_ = start;
      } else if (start > end) {
        cache_.resize(cache_.size() + size_t((start - end) * channels_), 0.0f);  // a hole is silence
      } else if (start < end) {
        skip = int(std::min<int64_t>(n, end - start));  // what overlaps was given already
      }
    }
    const AVSampleFormat fmt = AVSampleFormat(frame_->format);
    const size_t base = cache_.size();
    cache_.resize(base + size_t(n - skip) * size_t(channels_));
    for (int i = skip; i < n; ++i) {
      for (int c = 0; c < channels_; ++c) {
        cache_[base + size_t(i - skip) * size_t(channels_) + size_t(c)] = AvAudioSample(frame_, fmt, c, i, channels_);
      }
    }
    // Only the recent past is kept: a long play must not hold the file.
    const int64_t keep = kAvAudioKeepSeconds * rate_;
    const int64_t held = int64_t(cache_.size()) / channels_;
    if (held > 2 * keep) {
      const int64_t drop = held - keep;
      cache_.erase(cache_.begin(), cache_.begin() + drop * channels_);
      cacheStart_ += drop;
    }
    return true;
  }

  void Close() {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    if (format_ != nullptr) avformat_close_input(&format_);
    AvMemoryInput_Free(&io_);
  }

  std::unique_ptr<AvMemoryInput> input_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  int channels_ = 0;
  int rate_ = 0;
  WAVEFORMATEX format_wave_{};
  std::vector<int64_t> starts_, ends_;
  int64_t length_ = 0;
  std::vector<float> cache_;
  int64_t cacheStart_ = 0;
  int64_t keepFrom_ = INT64_MIN;
  int64_t next_ = INT64_MIN;
  bool draining_ = false;
  bool ended_ = false;
  std::mutex lock_;
};

}  // namespace

namespace {

HRESULT AvAudioOpen(const char* path, std::vector<BYTE>* memory, IKvReadAudioStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto stream = PlatComPtr<AvAudioStream>::Adopt(new (std::nothrow) AvAudioStream());
  if (stream == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = stream->Open(path, memory);
  if (FAILED(hr)) return hr;
  *out = stream.Detach();
  return S_OK;
}

}  // namespace

HRESULT OpenAudioFile(const char* path, IKvReadAudioStream** out) {
  if (path == nullptr) return E_POINTER;
  return AvAudioOpen(path, nullptr, out);
}

HRESULT OpenAudioMemory(const BYTE* data, size_t size, IKvReadAudioStream** out) {
  std::vector<BYTE> copy;
  try {
    copy.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return AvAudioOpen(nullptr, &copy, out);
}

}  // namespace kvavfio
