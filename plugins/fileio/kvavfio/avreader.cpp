// The readable video stream over FFmpeg. Opening indexes the stream's
// packets once: frame N is the packet with the N-th smallest presentation
// time, so a read seeks to the key frame before it and decodes forward to
// exactly that time. Frames are converted to 32-bit bottom-up rows and lent
// until handed back.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/com/unknown.h"
#include "plugins/fileio/kvavfio/avinput.h"
#include "plugins/fileio/kvavfio/avvideo.h"
#include "tarnk/imaging/dib.h"

namespace kvavfio {
namespace {

constexpr int kAvReaderMaxSide = 16384;
// 67,108,864 pixels, so a picture of 16384 by 4096 just passes. At 4 bytes a pixel, one lent
// buffer stays within 256 MiB plus the slack.
constexpr int64_t kAvReaderMaxPixels = int64_t(1) << 26;
constexpr size_t kAvReaderMaxPackets = size_t(1) << 22;
constexpr size_t kAvReaderMaxLends = 16;
constexpr size_t kAvReaderScalerSlack = 64;
constexpr int64_t kAvReaderForwardFrames = 32;  // decode on instead of seeking this far ahead
// Ticks per second of the stream lengths, so one tick is 100 nanoseconds.
constexpr double kAvReaderTicks = 10000000.0;

// Open runs once and fixes the index, rate and header, which the query methods then read without a
// lock. The decoder, the read position and the lent buffers change with each read, so ReadFrame
// and ReleaseFrame take `lock_`; the private decoding methods rely on ReadFrame holding it.
class AvVideoStream final : public PlatComObject<IKvReadVideoStream> {
 public:
  ~AvVideoStream() override { Close(); }

  HRESULT Open(const char* path, std::vector<BYTE>* memory) {
    // With a memory source the input and format context are prepared before avformat_open_input
    // sees them, and `path` is null. Without one, FFmpeg opens the path itself.
    if (memory != nullptr) KV_RETURN_IF_FAILED(AvMemoryInput_Attach(memory, &input_, &io_, &format_));
    if (avformat_open_input(&format_, path, nullptr, nullptr) < 0) return E_FAIL;
    if (avformat_find_stream_info(format_, nullptr) < 0) return E_FAIL;
    const AVCodec* codec = nullptr;
    stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) return E_FAIL;
    AVStream* st = format_->streams[stream_];
    decoder_ = avcodec_alloc_context3(codec);
    if (decoder_ == nullptr) return E_OUTOFMEMORY;
    if (avcodec_parameters_to_context(decoder_, st->codecpar) < 0) return E_FAIL;
    decoder_->thread_count = 1;
    if (avcodec_open2(decoder_, codec, nullptr) < 0) return E_FAIL;
    width_ = st->codecpar->width;
    height_ = st->codecpar->height;
    if (width_ <= 0 || height_ <= 0 || width_ > kAvReaderMaxSide || height_ > kAvReaderMaxSide ||
        int64_t(width_) * height_ > kAvReaderMaxPixels) {
      return E_FAIL;
    }
    // The average rate is preferred; the stream's base rate is the substitute when the container
    // gives no average.
    AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    rate_ = r.num > 0 && r.den > 0 ? av_q2d(r) : 0.0;
    // Indexing reads the packets through to the end and then rewinds, so it has to finish before
    // the first frame is decoded.
    HRESULT hr = BuildIndex();
    if (FAILED(hr)) return hr;
    // With no usable rate the stream counts as 25 frames a second. Only the reported rate and
    // length depend on this; frames are found by their timestamps.
    if (rate_ <= 0.0 || !std::isfinite(rate_)) rate_ = 25.0;
    KvVideo_InitBitmapInfo(&header_, KVPT_RGB32, width_, height_, nullptr, 0, nullptr);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    return packet_ && frame_ ? S_OK : E_OUTOFMEMORY;
  }

  // IKvMediaStream.
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* level) override {
    if (level) *level = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD* a, DWORD* b, DWORD* c) override {
    if (a) *a = KVMEDIATYPE_VIDEO;
    if (b) *b = 0;
    if (c) *c = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG* length) override {
    if (!length) return E_POINTER;
    *length = std::llround(double(pts_.size()) / rate_ * kAvReaderTicks);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* value) override {
    if (value) *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }

  // IKvReadVideoStream.
  HRESULT STDMETHODCALLTYPE GetFrameSource(IUnknown** source) override {
    if (source) *source = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetFrameRate(double* rate) override {
    if (!rate) return E_POINTER;
    *rate = rate_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFrameCount(LONGLONG* count) override {
    if (count) *count = LONGLONG(pts_.size());
    return S_OK;
  }
  // Both parts are optional and judged separately. The needed sizes are reported in any case; a
  // buffer that is too small stays untouched and makes the result E_OUTOFMEMORY, even if the other
  // part was filled.
  HRESULT STDMETHODCALLTYPE GetFormat(BITMAPINFOHEADER* format, DWORD size, DWORD* needed, BYTE* block,
                                      DWORD blockSize, DWORD* blockNeeded) override {
    HRESULT hr = S_OK;
    if (needed) *needed = sizeof(BITMAPINFOHEADER);
    if (format) {
      if (size >= sizeof(BITMAPINFOHEADER)) {
        *format = header_;
      } else {
        hr = E_OUTOFMEMORY;
      }
    }
    if (blockNeeded) *blockNeeded = 64;
    if (block) {
      if (blockSize < 64) {
        hr = E_OUTOFMEMORY;
      } else {
        FillVideoFormatBlock(block, rate_, 0, PixelAspect());
      }
    }
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG frame, void** pixels, LONG* stride, BITMAPINFOHEADER** header, DWORD,
                                      LONGLONG* frameRead, DWORD, void*) override {
    if (frameRead) *frameRead = 0;
    if (!pixels || !header) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    // A frame outside the index is the end of the stream, not an error, and `pixels` and `header`
    // are left unset.
    if (frame < 0 || frame >= LONGLONG(pts_.size())) return S_FALSE;
    // Buffers not handed back stay occupied: with 16 of them out, the next read fails with
    // E_OUTOFMEMORY until ReleaseFrame frees one.
    Lend* lend = FreeLend();
    if (lend == nullptr) return E_OUTOFMEMORY;
    const HRESULT hr = DecodeTo(frame, lend);
    // The buffer is marked as lent only after this point, so a failed read leaves it free for the
    // next one.
    if (hr != S_OK) return hr;
    lend->lent = true;
    *pixels = lend->bytes.data();
    if (stride) *stride = LONG(RowBytes());
    *header = &header_;
    if (frameRead) *frameRead = frame;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseFrame(void* pixels) override {
    std::lock_guard<std::mutex> hold(lock_);
    // The buffer is found by its address; a pointer that matches none is ignored and still gives
    // S_OK.
    for (Lend& l : lends_) {
      if (l.bytes.data() == pixels) l.lent = false;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reserved18(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  // Whole size only: one stream object serves the preview, the thumbnails
  // and renders at once, so a reduced decode for one would shrink the
  // frames another is composing.
  HRESULT STDMETHODCALLTYPE SetDecodeScale(DWORD numerator, DWORD denominator) override {
    // Any equal pair such as 1/1 or 2/2 means whole size; 0/0 is refused.
    return numerator != 0 && numerator == denominator ? S_OK : E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reserved20(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  // Frames are decoded pictures, never coded frames to hand over.
  HRESULT STDMETHODCALLTYPE GetDirectFormat(DWORD* format, DWORD* variant) override {
    if (format) *format = 0;
    if (variant) *variant = 0;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetPlaybackRate(double* rate) override {
    if (!rate) return E_POINTER;
    *rate = 1.0;
    return S_OK;
  }

 private:
  struct Lend {
    std::vector<BYTE> bytes;
    bool lent = false;
  };

  // Four bytes a pixel keep each row a multiple of 4, so no padding is needed.
  size_t RowBytes() const { return size_t(width_) * 4; }

  double PixelAspect() const {
    const AVRational a = format_->streams[stream_]->codecpar->sample_aspect_ratio;
    return a.num > 0 && a.den > 0 ? av_q2d(a) : 1.0;
  }

  Lend* FreeLend() {
    for (Lend& l : lends_) {
      if (!l.lent) return &l;
    }
    if (lends_.size() >= kAvReaderMaxLends) return nullptr;
    Lend& l = lends_.emplace_back();
    // The scaler's vector code may store a little past a row's end: room
    // beyond the last row keeps those stores inside the buffer.
    l.bytes.resize(RowBytes() * size_t(height_) + kAvReaderScalerSlack);
    return &l;
  }

  HRESULT BuildIndex() {
    AVPacket* p = av_packet_alloc();
    if (p == nullptr) return E_OUTOFMEMORY;
    while (av_read_frame(format_, p) >= 0) {
      // Packets flagged for discarding are decoded but never shown, so they must not take a frame
      // number.
      if (p->stream_index == stream_ && !(p->flags & AV_PKT_FLAG_DISCARD)) {
        // Some containers store no presentation time; the decoding time then stands in for it.
        const int64_t t = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
        if (t != AV_NOPTS_VALUE) pts_.push_back(t);
      }
      av_packet_unref(p);
      // A stream with more packets than the limit is readable only up to there.
      if (pts_.size() >= kAvReaderMaxPackets) break;
    }
    av_packet_free(&p);
    // Packets come in decoding order, which differs from display order when frames refer to later
    // ones: times read as 0, 3, 1, 2 become 0, 1, 2, 3. Equal times are merged, so each index has
    // one time and IndexOf can search by halves.
    std::sort(pts_.begin(), pts_.end());
    pts_.erase(std::unique(pts_.begin(), pts_.end()), pts_.end());
    if (pts_.empty()) return E_FAIL;
    return Rewind(pts_.front());
  }

  HRESULT Rewind(int64_t pts) {
    // The wanted time is also the upper limit, so the seek should land on a key frame at or before
    // it.
    avformat_seek_file(format_, stream_, INT64_MIN, pts, pts, AVSEEK_FLAG_BACKWARD);
    // Flushing drops frames from the old position. It also ends the draining state, in which the
    // decoder would accept no more packets.
    if (decoder_ != nullptr) avcodec_flush_buffers(decoder_);
    // With no known position, the next DecodeTo cannot mistake itself for a continuation.
    lastIndex_ = -1;
    draining_ = false;
    return S_OK;
  }

  int64_t IndexOf(int64_t pts) const {
    auto it = std::lower_bound(pts_.begin(), pts_.end(), pts);
    return it != pts_.end() && *it == pts ? int64_t(it - pts_.begin()) : -1;
  }

  // Frames from the decoder until frame `target` (index) or the end.
  HRESULT DecodeTo(int64_t target, Lend* lend) {
    // With frame 100 decoded last, frames 101 to 132 are reached by decoding on. Frame 133, any
    // earlier one and frame 100 itself need a seek, as the decoder does not give a frame twice.
    const bool ahead = lastIndex_ >= 0 && target > lastIndex_ && target - lastIndex_ <= kAvReaderForwardFrames;
    if (!ahead) Rewind(pts_[size_t(target)]);
    for (int attempt = 0; attempt < 2; ++attempt) {
      const HRESULT hr = DecodeForward(target, lend);
      // S_FALSE alone means that the frame did not turn up and is worth a second try; success and
      // real errors both end the search.
      if (hr != S_FALSE) return hr;
      // The seek landed past the frame (a damaged index): start from the top.
      Rewind(pts_.front());
    }
    return S_FALSE;
  }

  HRESULT DecodeForward(int64_t target, Lend* lend) {
    const int64_t want = pts_[size_t(target)];
    for (;;) {
      // Finished frames are taken out first, and a packet is fed only when the decoder asks for
      // one with EAGAIN, so it has room for it.
      int got = avcodec_receive_frame(decoder_, frame_);
      if (got == 0) {
        const int64_t t = frame_->best_effort_timestamp;
        const int64_t index = t == AV_NOPTS_VALUE ? -1 : IndexOf(t);
        // Frames passed over on the way count as well, so the position stays right even when the
        // target is not found.
        if (index >= 0) lastIndex_ = index;
        if (t == want) {
          const HRESULT hr = Convert(lend);
          av_frame_unref(frame_);
          return hr;
        }
        // Frames leave the decoder in display order, so a later time than the wanted one means
        // that it will not come any more.
        const bool past = t != AV_NOPTS_VALUE && t > want;
        av_frame_unref(frame_);
        if (past) return S_FALSE;
        continue;
      }
      if (got == AVERROR_EOF) return S_FALSE;
      if (got != AVERROR(EAGAIN)) return S_FALSE;
      if (draining_) return S_FALSE;
      const int read = av_read_frame(format_, packet_);
      if (read < 0) {
        // At the end of the file the decoder may still hold delayed frames. The null packet
        // releases them, and the loop goes on collecting until AVERROR_EOF; without it the last
        // frames could not be read.
        draining_ = true;
        avcodec_send_packet(decoder_, nullptr);
        continue;
      }
      if (packet_->stream_index == stream_) avcodec_send_packet(decoder_, packet_);
      av_packet_unref(packet_);
    }
  }

  HRESULT Convert(Lend* lend) {
    if (frame_->width <= 0 || frame_->height <= 0 || frame_->width > kAvReaderMaxSide ||
        frame_->height > kAvReaderMaxSide || frame_->format < 0) {
      return E_FAIL;
    }
    // The frame's own size and format are used, as they can change within a stream; the output
    // keeps the size announced in the header. The cached scaler is rebuilt only when one of these
    // values differs.
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, AVPixelFormat(frame_->format), width_,
                                   height_, AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (scaler_ == nullptr) return E_FAIL;
    // Written through a negative line size, the rows land bottom-up.
    uint8_t* top = lend->bytes.data() + (size_t(height_) - 1) * RowBytes();
    // `top` is the last row in memory: at 1920 by 1080 a row has 7680 bytes and this one starts at
    // byte 8,286,720.
    uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
    const int lines[4] = {-int(RowBytes()), 0, 0, 0};
    if (sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, lines) <= 0) return E_FAIL;
    return S_OK;
  }

  void Close() {
    sws_freeContext(scaler_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&decoder_);
    // avformat_open_input frees the context and sets the pointer to null when it fails, hence the
    // test. The context goes before the `io_` it may be reading through.
    if (format_ != nullptr) avformat_close_input(&format_);
    AvMemoryInput_Free(&io_);
  }

  std::unique_ptr<AvMemoryInput> input_;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  SwsContext* scaler_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int stream_ = -1;
  int width_ = 0, height_ = 0;
  double rate_ = 0.0;
  // Presentation times in the stream's time base, ascending and without repeats; the position in
  // the list is the frame number.
  std::vector<int64_t> pts_;
  // Index of the frame that last left the decoder, or -1 after a rewind.
  int64_t lastIndex_ = -1;
  bool draining_ = false;
  // The header record is packed; callers read its fields in place.
  alignas(4) BITMAPINFOHEADER header_{};
  // A deque does not move its elements when it grows at the end, so a `Lend` pointer held during a
  // read stays valid.
  std::deque<Lend> lends_;
  std::mutex lock_;
};

HRESULT AvOpen(const char* path, std::vector<BYTE>* memory, IKvReadVideoStream** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto stream = PlatComPtr<AvVideoStream>::Adopt(new (std::nothrow) AvVideoStream());
  if (stream == nullptr) return E_OUTOFMEMORY;
  const HRESULT hr = stream->Open(path, memory);
  // `stream` still owns the object here, so a half-opened one is released on return and its
  // destructor frees what Open had got so far.
  if (FAILED(hr)) return hr;
  *out = stream.Detach();
  return S_OK;
}

}  // namespace

// Writes a fixed 64-byte record: its size at 0, -1 at 4, the field order at 12, the rate at 16 and
// the pixel aspect at 24, with all other bytes zero. The values are copied bytewise, so `block`
// needs no particular alignment.
void FillVideoFormatBlock(BYTE block[64], double rate, int fieldOrder, double pixelAspect) {
  std::memset(block, 0, 64);
  const DWORD size = 64, minusOne = 0xFFFFFFFFu;
  const int32_t order = fieldOrder;
  std::memcpy(block, &size, 4);
  std::memcpy(block + 4, &minusOne, 4);
  std::memcpy(block + 12, &order, 4);
  std::memcpy(block + 16, &rate, 8);
  std::memcpy(block + 24, &pixelAspect, 8);
}

HRESULT OpenVideoFile(const char* path, IKvReadVideoStream** out) {
  if (path == nullptr) return E_POINTER;
  return AvOpen(path, nullptr, out);
}

HRESULT OpenVideoMemory(const BYTE* data, size_t size, IKvReadVideoStream** out) {
  std::vector<BYTE> copy;
  try {
    // The stream works from its own copy, so the caller may free `data` as soon as this returns. A
    // failed allocation becomes a result code instead of an exception reaching the caller.
    copy.assign(data, data + size);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return AvOpen(nullptr, &copy, out);
}

}  // namespace kvavfio
