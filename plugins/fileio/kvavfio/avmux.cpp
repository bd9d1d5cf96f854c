// The writer of a rendered video file: the mix's audio frames as they come,
// and the frames of any video stream added before them, pulled in step with
// the audio so that the file interleaves both. MP4 takes H.264 and AAC; AVI
// keeps the frames exactly (FFV1 over 32-bit RGB) and the audio as PCM of
// its own width; MP3 is sound alone at a constant bit rate. The header is
// written once the first frames arrive, when every stream is known.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "platform/com/unknown.h"
#include "plugins/fileio/kvavfio/avvideo.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/fiointerfaces.h"

namespace kvavfio {
namespace {

constexpr WORD kMuxTagPcm = 1;
// The tag values are the standard WAVE ones, and the reader accepts nothing but PCM, float and the
// extensible wrapper around either.
constexpr WORD kMuxTagFloat = 3;
constexpr WORD kMuxTagExtensible = 0xFFFE;
constexpr int kMuxAacBitRate = 192000;
// The two audio bit rates are fallbacks for a writer created with a bit rate of 0 or less; a
// positive one given to CreateMuxWriter replaces them. The H.264 rate has no such override.
constexpr int kMuxMp3BitRate = 128000;
constexpr int kMuxH264BitRate = 2000000;
constexpr int kMuxMaxChannels = 8;
// Upper bound for numerator and denominator when the double frame rate becomes a fraction: large
// enough to give 30000/1001 for 29.97002997, while a plain 29.97 becomes 2997/100.
constexpr int kMuxRateBase = 100000;

// The sample layout of the frames the writer is given.
struct MuxWave {
  int channels = 0;
  int rate = 0;
  int bits = 0;
  bool isFloat = false;
  int blockAlign = 0;
};

// Fills `out` before the checks have passed, so its contents mean nothing when the result is
// false. A null format is refused like an unsupported one.
bool MuxReadWave(const WAVEFORMATEX* w, MuxWave* out) {
  if (!w) return false;
  WORD tag = w->wFormatTag;
  // An extensible record carries 22 bytes beyond the 18 of WAVEFORMATEX. With a smaller cbSize the
  // sub-format may lie outside the caller's memory, so the tag stays as it is and is refused
  // below.
  if (tag == kMuxTagExtensible && w->cbSize >= 22) {
    // The sub-format's first word is the plain tag.
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w);
    tag = static_cast<WORD>(ext->SubFormat.Data1);
  }
  if (tag != kMuxTagPcm && tag != kMuxTagFloat) return false;
  out->channels = w->nChannels;
  out->rate = static_cast<int>(w->nSamplesPerSec);
  out->bits = w->wBitsPerSample;
  out->isFloat = tag == kMuxTagFloat;
  out->blockAlign = w->nBlockAlign;
  // A sample rate too large for an int turns negative in the cast above and is caught here by the
  // same test as zero.
  if (out->channels < 1 || out->channels > kMuxMaxChannels || out->rate < 1) return false;
  if (out->isFloat ? out->bits != 32 : (out->bits != 8 && out->bits != 16 && out->bits != 24 && out->bits != 32))
    return false;
  // Only tightly packed samples pass, as QueueAudio steps through them by `bits / 8`. Stereo
  // 24-bit must have a block of 2 * 24 / 8 = 6 bytes; the same sound in 4-byte containers has 8
  // and is refused.
  return out->blockAlign == out->channels * out->bits / 8;
}

// One sample of the given frames as a float in [-1, 1).
float MuxSample(const BYTE* p, const MuxWave& w) {
  switch (w.bits) {
    // 8-bit PCM is unsigned around 128: 0 gives -1, 128 gives 0 and 255 gives about 0.992. The
    // wider widths are signed.
    case 8: return (static_cast<float>(p[0]) - 128.0f) / 128.0f;
    case 16: return static_cast<float>(static_cast<int16_t>(p[0] | (p[1] << 8))) / 32768.0f;
    case 24: {
      // The three bytes go to the top of the word so that bit 23 becomes the sign bit; 0x800000
      // turns into 0x80000000 and gives exactly -1. That is also why the divisor is the 32-bit
      // one.
      const int32_t v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                             (static_cast<uint32_t>(p[2]) << 24));
      return static_cast<float>(v / 2147483648.0);
    }
    default: {
      uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                   (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
      // Float samples keep their bits unchanged, so values beyond full scale are passed on
      // unclamped.
      if (w.isFloat) {
        float f;
        std::memcpy(&f, &u, 4);
        return f;
      }
      return static_cast<float>(static_cast<int32_t>(u) / 2147483648.0);
    }
  }
}

// Control runs from an optional AddVideoStream through any number of WriteFrames calls to one
// Finish. The first WriteFrames, or Finish if there was none, builds the streams and writes the
// header. After that the count of audio samples is the clock that decides how many pictures are
// pulled from the video stream. The first error is kept in `failed_` and ends all further writing.
class AvMuxWriter final : public PlatComObject<IKvWriteFile, IKvWriteFileVideo> {
 public:
  AvMuxWriter(MuxContainer container, std::string path, const MuxWave& wave, int audioBitRate)
      : container_(container), path_(std::move(path)), wave_(wave), audioBitRate_(audioBitRate) {}

  HRESULT STDMETHODCALLTYPE AddVideoStream(IKvReadVideoStream* stream, DWORD index) override {
    if (!stream) return E_POINTER;
    if (container_ == MuxContainer::kMp3) return KVERR_UNSUPPORTEDFORMAT;  // a sound file
    // Start fixes the set of streams in the header, so a picture stream cannot join once it has
    // run. Even a WriteFrames call with 0 frames counts as a start.
    if (started_ || video_ || index != 0) return E_UNEXPECTED;  // one picture stream, before the sound
    BITMAPINFOHEADER h{};
    double rate = 0;
    LONGLONG count = 0;
    if (FAILED(stream->GetFormat(&h, sizeof h, nullptr, nullptr, 0, nullptr)) || FAILED(stream->GetFrameRate(&rate)) ||
        FAILED(stream->GetFrameCount(&count)))
      return E_FAIL;
    if (h.biWidth <= 0 || h.biHeight == 0 || !(rate > 0) || (h.biBitCount != 24 && h.biBitCount != 32))
      return KVERR_UNSUPPORTEDFORMAT;
    video_ = PlatComPtr<IKvReadVideoStream>(stream);
    width_ = h.biWidth;
    // The sign of the height is dropped here; EncodeVideoUntil reads the rows bottom-up whatever
    // it was.
    height_ = std::abs(h.biHeight);
    bits_ = h.biBitCount;
    frameRate_ = rate;
    streamFrames_ = count;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE WriteFrames(const void* data, DWORD frames) override {
    if (!data && frames) return E_POINTER;
    // This test also protects against a start that broke off halfway: Start does not run again,
    // and would report success as long as `format_` exists.
    if (failed_) return E_FAIL;
    HRESULT hr = Start();
    if (SUCCEEDED(hr) && audioEncoder_) hr = QueueAudio(static_cast<const BYTE*>(data), frames);
    // The total counts the sound handed in, not the sound encoded, so pictures can run ahead of
    // audio still waiting in the queue. The muxer's interleaving puts the packets in order.
    samplesIn_ += frames;
    // The pictures that end within the sound so far; the last one is
    // decided when the length is known.
    if (SUCCEEDED(hr) && videoEncoder_) hr = EncodeVideoUntil(FramesWithin(samplesIn_));
    if (FAILED(hr)) failed_ = true;
    return hr;
  }

  HRESULT STDMETHODCALLTYPE Finish() override {
    // A repeated call only reports the first outcome again, since Close has already released
    // everything that writing needs.
    if (finished_) return failed_ ? E_FAIL : S_OK;
    finished_ = true;
    HRESULT hr = failed_ ? E_FAIL : Start();
    // The order matters: the remaining sound is encoded and flushed, then the last pictures, and
    // the trailer comes only when both encoders are empty, because the muxer takes no packets
    // after it.
    if (SUCCEEDED(hr) && audioEncoder_) hr = FlushAudio();
    if (SUCCEEDED(hr) && videoEncoder_) {
      // The pictures last as long as the sound, to the nearest frame.
      const LONGLONG total = samplesIn_ ? FramesNearest(samplesIn_) : streamFrames_;
      hr = EncodeVideoUntil(total);
      if (SUCCEEDED(hr)) hr = Drain(videoEncoder_, videoStream_, true);
    }
    if (SUCCEEDED(hr) && av_write_trailer(format_) < 0) hr = KVERR_FILEWRITE;
    // Close runs on failure too, so the file handle is given back even when no trailer could be
    // written.
    Close();
    if (FAILED(hr)) failed_ = true;
    return hr;
  }

 private:
  // A writer released without Finish gets here with the file still open: it is closed, but has no
  // trailer and the queued sound is lost. Close leaves `video_` alone, so it is let go here.
  ~AvMuxWriter() override {
    Close();
    video_ = nullptr;
  }

  // May run at any stage and more than once: the FFmpeg free calls accept null, and each pointer
  // is null afterwards. Freeing the format context also frees its streams, so `audioStream_` and
  // `videoStream_` must not be used after this.
  void Close() {
    sws_freeContext(scaler_);
    scaler_ = nullptr;
    av_packet_free(&packet_);
    av_frame_free(&audioFrame_);
    av_frame_free(&videoFrame_);
    avcodec_free_context(&audioEncoder_);
    avcodec_free_context(&videoEncoder_);
    if (format_) {
      // `pb` is this writer's to close only after avio_open has succeeded, which is what `opened_`
      // records.
      if (opened_) avio_closep(&format_->pb);
      avformat_free_context(format_);
      format_ = nullptr;
    }
    opened_ = false;
  }

  // The frame count at `samples` of audio: whole frames, or the nearest.
  LONGLONG FramesWithin(LONGLONG samples) const {
    // At 48000 Hz and 25 pictures a second one picture lasts 1920 samples, so 4800 samples are 2.5
    // pictures: 2 here, 3 in FramesNearest. The small addend keeps a quotient that should be
    // whole, but came out a hair below, from losing a picture.
    return static_cast<LONGLONG>(std::floor(static_cast<double>(samples) * fps_.num / fps_.den / wave_.rate + 1e-9));
  }
  LONGLONG FramesNearest(LONGLONG samples) const {
    return std::llround(static_cast<double>(samples) * fps_.num / fps_.den / wave_.rate);
  }

  HRESULT Start() {
    // The setup runs once. Later calls only tell whether the container is still there, so
    // WriteFrames after Finish gets E_FAIL.
    if (started_) return format_ ? S_OK : E_FAIL;
    started_ = true;
    const bool mp4 = container_ == MuxContainer::kMp4;
    const char* muxer = mp4 ? "mp4" : container_ == MuxContainer::kMp3 ? "mp3" : "avi";
    // The muxer is named outright, so the extension of the path has no say in the container.
    if (avformat_alloc_output_context2(&format_, nullptr, muxer, path_.c_str()) < 0 || !format_) return E_FAIL;
    packet_ = av_packet_alloc();
    if (!packet_) return E_OUTOFMEMORY;
    // Video streams first, then the sound.
    if (video_) KV_RETURN_IF_FAILED(SetUpVideo(mp4));
    KV_RETURN_IF_FAILED(SetUpAudio());
    // The file is created only after both encoders have opened, so a missing codec leaves the path
    // untouched.
    if (avio_open(&format_->pb, path_.c_str(), AVIO_FLAG_WRITE) < 0) return KVERR_FILEOPEN;
    opened_ = true;
    // Writing the header may replace the time base of a stream; Drain therefore rescales with the
    // stream's value at that moment instead of one remembered from the setup.
    if (avformat_write_header(format_, nullptr) < 0) return KVERR_FILEWRITE;
    return S_OK;
  }

  HRESULT SetUpVideo(bool mp4) {
    const AVCodec* codec = avcodec_find_encoder_by_name(mp4 ? "libx264" : "ffv1");
    // An FFmpeg build without libx264 still gives an MP4, with MPEG-4 Part 2 pictures. AVI has no
    // such substitute.
    if (!codec && mp4) codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return KVERR_CODECOPEN;
    videoStream_ = avformat_new_stream(format_, nullptr);
    videoEncoder_ = avcodec_alloc_context3(codec);
    videoFrame_ = av_frame_alloc();
    if (!videoStream_ || !videoEncoder_ || !videoFrame_) return E_OUTOFMEMORY;
    fps_ = av_d2q(frameRate_, kMuxRateBase);
    // 4:2:0 wants even sizes; the last odd row or column is dropped.
    const bool yuv = mp4;
    videoEncoder_->width = yuv ? (width_ & ~1) : width_;
    videoEncoder_->height = yuv ? (height_ & ~1) : height_;
    // A picture one pixel wide or high becomes 0 when rounded down to even for MP4, and is refused
    // here.
    if (videoEncoder_->width <= 0 || videoEncoder_->height <= 0) return KVERR_UNSUPPORTEDFORMAT;
    // With one tick per picture, the running picture number in `videoPts_` serves directly as the
    // timestamp.
    videoEncoder_->time_base = av_inv_q(fps_);
    videoEncoder_->framerate = fps_;
    videoEncoder_->pix_fmt = yuv ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_BGRA;
    if (mp4) {
      videoEncoder_->bit_rate = kMuxH264BitRate;
      // The result is ignored on purpose of the fallback as well: an encoder without a "preset"
      // option simply keeps its defaults.
      av_opt_set(videoEncoder_->priv_data, "preset", "medium", 0);
    }
    // MP4 keeps the codec's parameter sets in the file header instead of in the packets. The
    // encoder has to know that before it is opened, as the next step copies its extradata to the
    // stream.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) videoEncoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(videoEncoder_, codec, nullptr) < 0) return KVERR_CODECOPEN;
    if (avcodec_parameters_from_context(videoStream_->codecpar, videoEncoder_) < 0) return E_FAIL;
    videoStream_->time_base = videoEncoder_->time_base;
    videoStream_->avg_frame_rate = fps_;
    videoFrame_->format = videoEncoder_->pix_fmt;
    videoFrame_->width = videoEncoder_->width;
    videoFrame_->height = videoEncoder_->height;
    // The buffer is sized from the format, width and height set just above, so those have to come
    // first.
    if (av_frame_get_buffer(videoFrame_, 0) < 0) return E_OUTOFMEMORY;
    const AVPixelFormat source = bits_ == 32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
    // The scaler reads the whole source picture and writes the encoder's size, so a 641-pixel row
    // is resampled to 640. For AVI both sizes are equal and only the pixel layout may change.
    scaler_ = sws_getContext(width_, height_, source, videoEncoder_->width, videoEncoder_->height,
                             videoEncoder_->pix_fmt, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!scaler_) return E_OUTOFMEMORY;
    return S_OK;
  }

  HRESULT SetUpAudio() {
    // AAC and MP3 take planar floats; AVI keeps PCM of the sound's own width.
    const bool coded = container_ != MuxContainer::kAvi;
    AVCodecID id = container_ == MuxContainer::kMp3 ? AV_CODEC_ID_MP3 : AV_CODEC_ID_AAC;
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_FLTP;
    if (!coded) {
      if (wave_.isFloat) {
        id = AV_CODEC_ID_PCM_F32LE;
        sampleFormat = AV_SAMPLE_FMT_FLT;
      } else {
        switch (wave_.bits) {
          case 8: id = AV_CODEC_ID_PCM_U8, sampleFormat = AV_SAMPLE_FMT_U8; break;
          case 16: id = AV_CODEC_ID_PCM_S16LE, sampleFormat = AV_SAMPLE_FMT_S16; break;
          // FFmpeg's 24-bit PCM encoder takes 32-bit samples and stores their upper three bytes;
          // QueueAudio widens the sound to match.
          case 24: id = AV_CODEC_ID_PCM_S24LE, sampleFormat = AV_SAMPLE_FMT_S32; break;
          default: id = AV_CODEC_ID_PCM_S32LE, sampleFormat = AV_SAMPLE_FMT_S32; break;
        }
      }
    }
    const AVCodec* codec = avcodec_find_encoder(id);
    if (!codec) return KVERR_CODECOPEN;
    audioStream_ = avformat_new_stream(format_, nullptr);
    audioEncoder_ = avcodec_alloc_context3(codec);
    audioFrame_ = av_frame_alloc();
    if (!audioStream_ || !audioEncoder_ || !audioFrame_) return E_OUTOFMEMORY;
    audioEncoder_->sample_fmt = sampleFormat;
    audioEncoder_->sample_rate = wave_.rate;
    av_channel_layout_default(&audioEncoder_->ch_layout, wave_.channels);
    // One tick per sample, so `audioPts_` can simply count samples.
    audioEncoder_->time_base = AVRational{1, wave_.rate};
    if (coded) {
      const int standard = container_ == MuxContainer::kMp3 ? kMuxMp3BitRate : kMuxAacBitRate;
      audioEncoder_->bit_rate = audioBitRate_ > 0 ? audioBitRate_ : standard;
    }
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) audioEncoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(audioEncoder_, codec, nullptr) < 0) return KVERR_CODECOPEN;
    if (avcodec_parameters_from_context(audioStream_->codecpar, audioEncoder_) < 0) return E_FAIL;
    audioStream_->time_base = audioEncoder_->time_base;
    // A coded frame takes the encoder's own size; PCM takes any.
    frameSamples_ = audioEncoder_->frame_size > 0 ? audioEncoder_->frame_size : 4096;
    audioFrame_->format = sampleFormat;
    audioFrame_->sample_rate = wave_.rate;
    // The frame is allocated for the largest count it will hold; the last frame of the sound may
    // use less of it.
    audioFrame_->nb_samples = frameSamples_;
    if (av_channel_layout_copy(&audioFrame_->ch_layout, &audioEncoder_->ch_layout) < 0) return E_OUTOFMEMORY;
    if (av_frame_get_buffer(audioFrame_, 0) < 0) return E_OUTOFMEMORY;
    return S_OK;
  }

  // Audio waits in `pending_` (the encoder's own sample layout, packed bytes
  // or planar floats) until a whole coded frame is there.
  HRESULT QueueAudio(const BYTE* data, DWORD frames) {
    const int ch = wave_.channels, bytes = wave_.bits / 8;
    if (audioEncoder_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
      // After the first call this changes nothing, so samples left over from earlier calls stay at
      // the front of each channel.
      planar_.resize(static_cast<size_t>(ch));
      for (DWORD f = 0; f < frames; ++f)
        for (int c = 0; c < ch; ++c)
          planar_[c].push_back(MuxSample(data + static_cast<size_t>(f) * wave_.blockAlign + c * bytes, wave_));
      queued_ += frames;
    } else if (wave_.bits == 24 && !wave_.isFloat) {
      // 24-bit samples travel in the top of 32-bit ones.
      for (size_t i = 0; i < static_cast<size_t>(frames) * ch; ++i) {
        const BYTE* p = data + i * 3;
        // The low byte is zero and the sample's bytes follow in little-endian order: 01 02 03
        // becomes 00 01 02 03, which reads as 0x03020100.
        const BYTE word[4] = {0, p[0], p[1], p[2]};
        packed_.insert(packed_.end(), word, word + 4);
      }
      queued_ += frames;
    } else {
      packed_.insert(packed_.end(), data, data + static_cast<size_t>(frames) * wave_.blockAlign);
      // `queued_` counts samples per channel in every layout. With blocks of 480 and a coded frame
      // of 1024, the third block brings it to 1440; one frame is encoded and 416 wait for the next
      // call.
      queued_ += frames;
    }
    while (queued_ >= frameSamples_) KV_RETURN_IF_FAILED(EncodeAudio(frameSamples_));
    return S_OK;
  }

  HRESULT EncodeAudio(int samples) {
    // The encoder may still hold the previous frame's buffer, and then a new one is allocated
    // here. Its size follows the `nb_samples` still in the frame, so the count must be changed
    // afterwards, not before.
    if (av_frame_make_writable(audioFrame_) < 0) return E_OUTOFMEMORY;
    audioFrame_->nb_samples = samples;
    if (audioEncoder_->sample_fmt == AV_SAMPLE_FMT_FLTP) {
      for (int c = 0; c < wave_.channels; ++c) {
        std::memcpy(audioFrame_->extended_data[c], planar_[c].data(), sizeof(float) * samples);
        // What has been copied leaves the front of the queue, so the next frame starts at index 0
        // again.
        planar_[c].erase(planar_[c].begin(), planar_[c].begin() + samples);
      }
    } else {
      const size_t n = static_cast<size_t>(samples) * wave_.channels *
                       av_get_bytes_per_sample(audioEncoder_->sample_fmt);
      std::memcpy(audioFrame_->data[0], packed_.data(), n);
      packed_.erase(packed_.begin(), packed_.begin() + static_cast<ptrdiff_t>(n));
    }
    queued_ -= samples;
    audioFrame_->pts = audioPts_;
    audioPts_ += samples;
    if (avcodec_send_frame(audioEncoder_, audioFrame_) < 0) return E_FAIL;
    return Drain(audioEncoder_, audioStream_, false);
  }

  HRESULT FlushAudio() {
    // FFmpeg accepts a frame shorter than the encoder's size only as the last one, so the
    // remainder goes out just before the flush and nothing may be queued after it.
    if (queued_ > 0) KV_RETURN_IF_FAILED(EncodeAudio(queued_));
    return Drain(audioEncoder_, audioStream_, true);
  }

  // Every packet the encoder has ready goes to the file; `end` flushes it.
  HRESULT Drain(AVCodecContext* encoder, AVStream* stream, bool end) {
    // A null frame tells the encoder that no more input comes, after which it gives up its delayed
    // packets and ends with AVERROR_EOF. It accepts no frames from then on.
    if (end && avcodec_send_frame(encoder, nullptr) < 0) return E_FAIL;
    for (;;) {
      const int got = avcodec_receive_packet(encoder, packet_);
      // EAGAIN means the encoder wants more input first. Because each sent frame is followed by a
      // drain down to this point, the next send is not refused for a full output.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return S_OK;
      if (got < 0) return E_FAIL;
      // The encoder's ticks become the stream's: picture 3 at 1/25 second is 1536 in a stream that
      // counts in 1/12800.
      av_packet_rescale_ts(packet_, encoder->time_base, stream->time_base);
      packet_->stream_index = stream->index;
      // The muxer may hold the packet back until the other stream has caught up. It takes over the
      // packet's data, and `packet_` comes back empty for the next round.
      const int written = av_interleaved_write_frame(format_, packet_);
      av_packet_unref(packet_);
      if (written < 0) return KVERR_FILEWRITE;
    }
  }

  // Frames up to (not including) `end`: the stream's own while it has them,
  // then its last one again; black when it never gave one.
  HRESULT EncodeVideoUntil(LONGLONG end) {
    while (videoPts_ < end) {
      bool fresh = false;
      if (videoPts_ < streamFrames_) {
        void* pixels = nullptr;
        LONG stride = 0;
        BITMAPINFOHEADER* header = nullptr;
        const HRESULT read = video_->ReadFrame(videoPts_, &pixels, &stride, &header, 0, nullptr, 0, nullptr);
        if (FAILED(read)) return read;
        // A read that succeeds without giving pixels is no error: the picture already in
        // `videoFrame_` is sent again. With 7 pictures in the stream and `end` at 10, numbers 7 to
        // 9 repeat the last one.
        if (read == S_OK && pixels) {
          // A stride of 0 stands for rows padded to 4 bytes: 5 pixels of 24 bits are 15 bytes, so
          // 16.
          if (stride == 0) stride = static_cast<LONG>(((width_ * bits_ / 8) + 3) & ~3);
          // The first row in memory is the bottom of the picture. Starting at the last row and
          // stepping backwards hands the scaler the rows from the top down.
          const auto* top = static_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(height_ - 1) * stride;
          KV_RETURN_IF_FAILED(Convert(top, -static_cast<int>(stride)));
          // Convert has copied the pixels into `videoFrame_`, so the stream can have its buffer
          // back before the encoder runs.
          video_->ReleaseFrame(pixels);
          fresh = true;
          haveFrame_ = true;
        }
      }
      if (!fresh && !haveFrame_) {
        black_.assign(static_cast<size_t>(width_) * height_ * (bits_ / 8), 0);
        // These rows have no padding, so the line size is the bare row length, unlike that of a
        // stream's frames.
        KV_RETURN_IF_FAILED(Convert(black_.data(), width_ * (bits_ / 8)));
        haveFrame_ = true;
      }
      videoFrame_->pts = videoPts_++;
      if (avcodec_send_frame(videoEncoder_, videoFrame_) < 0) return E_FAIL;
      KV_RETURN_IF_FAILED(Drain(videoEncoder_, videoStream_, false));
    }
    return S_OK;
  }

  HRESULT Convert(const uint8_t* top, int lineSize) {
    // Encoders keep references to frames they look back at. Drawing into a shared buffer would
    // change pictures already sent, so a shared one is replaced first.
    if (av_frame_make_writable(videoFrame_) < 0) return E_OUTOFMEMORY;
    const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
    const int lines[4] = {lineSize, 0, 0, 0};
    sws_scale(scaler_, planes, lines, 0, height_, videoFrame_->data, videoFrame_->linesize);
    return S_OK;
  }

  const MuxContainer container_;
  const std::string path_;
  const MuxWave wave_;
  const int audioBitRate_;
  PlatComPtr<IKvReadVideoStream> video_;
  // Size and depth as the source stream gives them; the encoder's size may be one less for MP4.
  LONG width_ = 0, height_ = 0;
  int bits_ = 0;
  double frameRate_ = 0;
  AVRational fps_{25, 1};
  LONGLONG streamFrames_ = 0;
  bool started_ = false, opened_ = false, finished_ = false, failed_ = false, haveFrame_ = false;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* audioEncoder_ = nullptr;
  AVCodecContext* videoEncoder_ = nullptr;
  AVStream* audioStream_ = nullptr;
  AVStream* videoStream_ = nullptr;
  AVFrame* audioFrame_ = nullptr;
  AVFrame* videoFrame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
  int frameSamples_ = 0;
  // Samples per channel waiting in `planar_` or `packed_`. Only one of the two is in use,
  // depending on the encoder's sample format.
  int queued_ = 0;
  std::vector<std::vector<float>> planar_;
  std::vector<BYTE> packed_;
  std::vector<BYTE> black_;
  LONGLONG samplesIn_ = 0;
  int64_t audioPts_ = 0;
  int64_t videoPts_ = 0;
};

}  // namespace

// Nothing is opened here: a path that cannot be written shows up as KVERR_FILEOPEN at the first
// WriteFrames or at Finish.
HRESULT CreateMuxWriter(MuxContainer container, const char* path, const WAVEFORMATEX* wave, IUnknown** out,
                        int audioBitRate) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!path || !*path) return E_INVALIDARG;
  MuxWave w;
  if (!MuxReadWave(wave, &w)) return KVERR_UNSUPPORTEDFORMAT;
  // The encoders' statistics are no news for a render's caller.
  if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
  auto* writer = new (std::nothrow) AvMuxWriter(container, path, w, audioBitRate);
  if (!writer) return E_OUTOFMEMORY;
  *out = static_cast<IKvWriteFile*>(writer);
  return S_OK;
}

}  // namespace kvavfio
