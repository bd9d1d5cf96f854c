// Writing a readable video stream into a file through FFmpeg: the lossless
// template keeps 32-bit RGB exactly (FFV1 in Matroska), the H.264 template
// encodes at its bit rate (MP4). The file is written beside its target and
// renamed over it only when complete.
#include <cmath>
#include <cstdio>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "plugins/fileio/kvavfio/avvideo.h"

namespace kvavfio {
namespace {

// Encodes 32-bit pictures into a file with a single video stream. WriteVideoFile asks the source
// for its format, rate and frame count, lets AvWriterSetUp open the encoder and the file, then
// reads, converts, sends and drains frame by frame. After the last frame the encoder is flushed
// and the trailer written, in that order. The FFmpeg objects live in an AvWriter, whose destructor
// closes the file before it is renamed or removed.
constexpr int kAvWriterMaxRateBase = 100000;

// Owns the FFmpeg objects of one write. AvWriterSetUp can stop at any step, so the members start
// out null and the destructor copes with a partly filled writer.
struct AvWriter {
  AVFormatContext* format = nullptr;
  AVCodecContext* encoder = nullptr;
  // Belongs to format and is freed with it, so the destructor does not free it separately.
  AVStream* stream = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* scaler = nullptr;
  bool opened = false;

  ~AvWriter() {
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    if (format != nullptr) {
      // The file handle hangs on the context, so it has to be closed before the context is freed.
      if (opened) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }

  // Every packet the encoder has ready goes to the file.
  HRESULT Drain() {
    // One frame may yield no packet or several. The loop ends when the encoder wants more input
    // (EAGAIN) or, after the flush, has nothing left (EOF).
    for (;;) {
      const int got = avcodec_receive_packet(encoder, packet);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return S_OK;
      if (got < 0) return E_FAIL;
      // Writing the header may have changed the stream's time base. At 25 frames a second frame 50
      // has time 50 in units of 1/25; in a stream that counts milliseconds it becomes 2000.
      av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      const int written = av_interleaved_write_frame(format, packet);
      av_packet_unref(packet);
      if (written < 0) return E_FAIL;
    }
  }
};

HRESULT AvWriterSetUp(AvWriter& w, const std::string& path, const VideoWriteSettings& s, int width, int height,
                      double rate) {
  const bool lossless = s.kind == VideoTemplate::kLosslessRgb;
  // The container is named outright because the path ends in ".partial", which tells FFmpeg
  // nothing.
  if (avformat_alloc_output_context2(&w.format, nullptr, lossless ? "matroska" : "mp4", path.c_str()) < 0) {
    return E_FAIL;
  }
  const AVCodec* codec = avcodec_find_encoder_by_name(lossless ? "ffv1" : "libx264");
  if (codec == nullptr) return E_FAIL;
  w.stream = avformat_new_stream(w.format, nullptr);
  w.encoder = avcodec_alloc_context3(codec);
  w.frame = av_frame_alloc();
  w.packet = av_packet_alloc();
  if (!w.stream || !w.encoder || !w.frame || !w.packet) return E_OUTOFMEMORY;
  // The rate becomes a fraction with terms up to 100,000: 29.97 gives 2997/100. The time base is
  // its inverse, so one tick is one frame and the frame number can serve as its timestamp.
  const AVRational fps = av_d2q(rate, kAvWriterMaxRateBase);
  w.encoder->width = width;
  w.encoder->height = height;
  w.encoder->time_base = av_inv_q(fps);
  w.encoder->framerate = fps;
  w.encoder->pix_fmt = lossless ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
  if (s.threads > 0) w.encoder->thread_count = s.threads;
  if (!lossless) {
    if (s.bitRate > 0) w.encoder->bit_rate = s.bitRate;
    av_opt_set(w.encoder->priv_data, "preset", s.preset, 0);
  }
  // Such containers keep the codec's setup data in the file header. The encoder must know this
  // before it is opened.
  if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(w.encoder, codec, nullptr) < 0) return E_FAIL;
  // Copied after the open, since opening the encoder is what fills in its setup data.
  if (avcodec_parameters_from_context(w.stream->codecpar, w.encoder) < 0) return E_FAIL;
  w.stream->time_base = w.encoder->time_base;
  w.stream->avg_frame_rate = fps;
  w.frame->format = w.encoder->pix_fmt;
  w.frame->width = width;
  w.frame->height = height;
  if (av_frame_get_buffer(w.frame, 0) < 0) return E_OUTOFMEMORY;
  // The file is created only once the encoder has accepted the settings, so a refusal before this
  // leaves no file behind.
  if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return E_FAIL;
  w.opened = true;
  if (avformat_write_header(w.format, nullptr) < 0) return E_FAIL;
  return S_OK;
}

}  // namespace

HRESULT WriteVideoFile(const char* path, IKvReadVideoStream* source, const VideoWriteSettings& settings) {
  if (path == nullptr || source == nullptr) return E_POINTER;
  BITMAPINFOHEADER format{};
  double rate = 0.0;
  LONGLONG count = 0;
  if (FAILED(source->GetFormat(&format, sizeof format, nullptr, nullptr, 0, nullptr)) ||
      FAILED(source->GetFrameRate(&rate)) || FAILED(source->GetFrameCount(&count))) {
    return E_FAIL;
  }
  const int width = format.biWidth, height = std::abs(format.biHeight);
  if (width <= 0 || height <= 0 || rate <= 0.0 || format.biBitCount != 32) return E_INVALIDARG;
  const std::string target = path;
  // Same folder, so the rename replaces the target in one step.
  const std::string temporary = target + ".partial";
  HRESULT hr = S_OK;
  {
    // The block ends the writer's life, and so closes the file, before the rename or removal
    // below.
    AvWriter w;
    hr = AvWriterSetUp(w, temporary, settings, width, height, rate);
    for (LONGLONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
      void* pixels = nullptr;
      LONG stride = 0;
      BITMAPINFOHEADER* header = nullptr;
      const HRESULT read = source->ReadFrame(i, &pixels, &stride, &header, 0, nullptr, 0, nullptr);
      // Even a success code other than S_OK ends the write, as E_FAIL, so a file with a frame
      // missing never replaces the target.
      if (read != S_OK || pixels == nullptr) {
        hr = FAILED(read) ? read : E_FAIL;
        break;
      }
      // A stride of 0 is taken as rows without padding: 1920 pixels * 4 bytes = 7680.
      if (stride == 0) stride = LONG(width * 4);
      w.scaler = sws_getCachedContext(w.scaler, width, height, AV_PIX_FMT_BGRA, width, height, w.encoder->pix_fmt,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr);
      // The encoder may still hold the previous picture's buffer; in that case the frame gets a
      // new one instead of overwriting it.
      if (w.scaler == nullptr || av_frame_make_writable(w.frame) < 0) {
        source->ReleaseFrame(pixels);
        hr = E_FAIL;
        break;
      }
      // Bottom-up rows read from the top through a negative line size.
      const uint8_t* top = static_cast<const uint8_t*>(pixels) + ptrdiff_t(height - 1) * stride;
      // With 1080 rows of 7680 bytes, top lies 1079 * 7680 = 8,286,720 bytes into the picture, and
      // each step of -7680 moves one row down the image.
      const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
      const int lines[4] = {-int(stride), 0, 0, 0};
      sws_scale(w.scaler, planes, lines, 0, height, w.frame->data, w.frame->linesize);
      // The pixels are only lent. The converted copy is in w.frame, so they go back before
      // encoding, whatever its result.
      source->ReleaseFrame(pixels);
      w.frame->pts = i;
      if (avcodec_send_frame(w.encoder, w.frame) < 0) hr = E_FAIL;
      if (SUCCEEDED(hr)) hr = w.Drain();
    }
    // A null frame tells the encoder that no more will come, and Drain then collects the packets
    // it was holding back. Without this the last pictures would be lost.
    if (SUCCEEDED(hr) && avcodec_send_frame(w.encoder, nullptr) >= 0) hr = w.Drain();
    if (SUCCEEDED(hr) && av_write_trailer(w.format) < 0) hr = E_FAIL;
  }
  if (FAILED(hr)) {
    // A failed write removes only the partial file; an earlier file at the target path stays as it
    // was.
    std::remove(temporary.c_str());
    return hr;
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    std::remove(temporary.c_str());
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace kvavfio
