// The project video: composed frames per second at 720 x 480 and 1920 x 1080
// (a pass-through layer, two layers at half opacity, a layer in track
// motion, a field pair), two layers at half opacity beside pixman's OVER
// with a half mask; and a 640 x 360 clip scaled to 1280 x 720 and written
// with the H.264 template beside `ffmpeg -vf scale=1280:720 -c:v libx264`
// (same preset, one thread), in frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/fileio/kvavfio/avvideo.h"
#include "tarnk/imageproc/fields.h"
#include "tarnk/imaging/dib.h"
#include "video/compositor.h"
#include "video/rendercontext.h"

#ifdef TARN_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

// The slots every bench stream answers alike: a plain reader's answers at
// 30 frames a second, lent frames given by ReadFrame. Held on the stack, so
// counting references means nothing.
class PvBenchStreamBase : public IKvReadVideoStream {
 public:
  // These one-line bodies use the comma operator: the out value is stored first, and the result
  // after the comma is what the caller gets.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override { return *out = nullptr, E_NOINTERFACE; }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProxyLevel(DWORD* l) override { return *l = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE GetStreamInfo(DWORD*, DWORD*, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLength(LONGLONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetStreamValue(LONGLONG* v) override { return *v = 0, S_OK; }
  HRESULT STDMETHODCALLTYPE SetOwnerThread(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameSource(IUnknown** s) override { return *s = nullptr, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFrameRate(double* r) override { return *r = 30.0, S_OK; }
  HRESULT STDMETHODCALLTYPE Reserved18(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDecodeScale(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved20(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDirectFormat(DWORD*, DWORD*) override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE GetPlaybackRate(double* r) override { return *r = 1.0, S_OK; }
};

// Frames from one buffer made in advance, at any size.
class PvBenchStream final : public PvBenchStreamBase {
 public:
  // Every pixel has the same opaque colour, so one buffer can stand for all frames and no decoding
  // enters the composing times.
  PvBenchStream(LONG w, LONG h) : pixels_(size_t(w) * size_t(h), 0xFF336699u), w_(w) {
    KvVideo_InitBitmapInfo(&header_, KVPT_RGB32, w, h, nullptr, 0, nullptr);
  }
  HRESULT STDMETHODCALLTYPE GetFrameCount(LONGLONG* c) override { return *c = 1 << 20, S_OK; }
  HRESULT STDMETHODCALLTYPE GetFormat(BITMAPINFOHEADER*, DWORD, DWORD*, BYTE*, DWORD, DWORD*) override {
    return E_NOTIMPL;
  }
  // The frame number is ignored and the object's own buffer is lent out. It stays valid as long as
  // the stream does, which is why ReleaseFrame has nothing to do.
  HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG, void** pixels, LONG* stride, BITMAPINFOHEADER** header, DWORD,
                                      LONGLONG*, DWORD, void*) override {
    *pixels = pixels_.data();
    *stride = w_ * 4;
    *header = &header_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseFrame(void*) override { return S_OK; }

 private:
  std::vector<DWORD> pixels_;
  LONG w_;
  BITMAPINFOHEADER header_{};
};

// The values 0 to 3 are passed as the third benchmark argument and cast back in PvBenchCompose.
enum PvBenchCase { kPvPassThrough, kPvTwoHalf, kPvMotion, kPvFieldPair };

// A complete scene for the compositor: the slice points to the layers, each layer to its event,
// and both events to the one stream. All of these are members, so a setup must not be copied or
// moved, or the pointers would still lead to the old object.
struct PvBenchSetup {
  tKVVIDEORENDERCTX ctx{};
  BYTE format[64]{};
  PvBenchStream stream;
  tKVVIDEOEVENTSLICE events[2]{};
  tKVVIDEOLAYER layers[2]{};
  tKVVIDEOSLICE slice{};
  PvBenchSetup(LONG w, LONG h, PvBenchCase c) : stream(w, h) {
    VideoRender_Init(&ctx, KVPT_RGBA32, w, h, KVPT_RGB32);
    const double rate = 30.0, aspect = 1.0;
    // The format is a raw 64-byte block with the frame rate as a double at offset 16 and the pixel
    // aspect at offset 24. Copying the bytes avoids writing doubles through a BYTE array.
    std::memcpy(format + 16, &rate, 8);
    std::memcpy(format + 24, &aspect, 8);
    // Crop and destination are in fractions of a pixel, KVSUBPIXEL_ONE to each, unlike the corners
    // of the motion case, which are in whole pixels.
    const RECT full{0, 0, w * KVSUBPIXEL_ONE, h * KVSUBPIXEL_ONE};
    // Both layers are always filled in; layerCount decides whether the second one is composed.
    for (int i = 0; i < 2; ++i) {
      tKVVIDEOEVENTSLICE& e = events[i];
      e.reader = &stream;
      e.frameCount = 1 << 20;
      e.rateFactor = 1.0;
      e.crop = e.destination = full;
      e.level = e.transitionLevel = 1.0f;
      e.rate = 30.0;
      e.pixelAspect = 1.0;
      e.alphaMode = -1;
      e.pixelType = KVPT_RGBA32;
      layers[i].countA = 1;
      layers[i].eventsA = &events[i];
      layers[i].opacity = 1.0f;
      layers[i].mode = 4;
      layers[i].destination = full;
    }
    slice.layers = layers;
    slice.layerCount = c == kPvTwoHalf ? 2 : 1;
    if (c == kPvTwoHalf) {
      layers[1].opacity = 0.5f;
      layers[1].mode = 0;
    }
    if (c == kPvMotion) {
      layers[0].flags = KVLAYER_MOTION;
      const float fw = float(w), fh = float(h);
      // At 1920 x 1080 the corners are (192, 54), (1728, 162), (1632, 1026) and (96, 918).
      // Opposite sides are equal, so the picture becomes a slanted parallelogram whose edges
      // follow neither rows nor columns.
      const float q[4][2] = {{fw * 0.1f, fh * 0.05f}, {fw * 0.9f, fh * 0.15f}, {fw * 0.85f, fh * 0.95f}, {fw * 0.05f, fh * 0.85f}};
      for (int k = 0; k < 4; ++k) {
        layers[0].quad.corners[k][0] = q[k][0];
        layers[0].quad.corners[k][1] = q[k][1];
      }
    }
  }
  ~PvBenchSetup() { VideoRender_Free(&ctx); }
  void Frame(int fieldType) {
    tKVFRAMEBUF* out = nullptr;
    // The last argument is FALSE here, where the frame is dropped unread, and TRUE in the calls
    // whose bits are used afterwards.
    VideoComp_RenderSlice(&slice, &ctx, &out, fieldType, format, FALSE);
    VideoFrame_Release(out);
  }
};

void PvBenchCompose(benchmark::State& state) {
  const LONG w = LONG(state.range(0)), h = LONG(state.range(1));
  const auto c = PvBenchCase(state.range(2));
  PvBenchSetup s(w, h, c);
  for (auto _ : state) {
    // One iteration renders the slice twice, as field types 2 and 3, and merges the two. It still
    // counts as a single frame in frames_s. Both buffers have to live until the merge is done.
    if (c == kPvFieldPair) {
      tKVFRAMEBUF* a = nullptr;
      tKVFRAMEBUF* b = nullptr;
      VideoComp_RenderSlice(&s.slice, &s.ctx, &a, 2, s.format, TRUE);
      VideoComp_RenderSlice(&s.slice, &s.ctx, &b, 3, s.format, TRUE);
      KvDibMergeFields(a->image, a->bits, VideoFrame_Stride(a), b->image, b->bits, VideoFrame_Stride(b), 1, 0);
      VideoFrame_Release(a);
      VideoFrame_Release(b);
    } else {
      s.Frame(0);
    }
  }
  // kIsRate divides the count by the benchmark's measured time, which turns iterations into frames
  // per second.
  state.counters["frames_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
#ifdef TARN_HAVE_PIXMAN
  // Runs after the timed loop and has its own clock, so the anchor does not disturb frames_s.
  if (c == kPvTwoHalf) {
    // Anchor: one frame over another through a half mask.
    std::vector<uint32_t> dst(size_t(w) * size_t(h), 0xFF102030u), src(size_t(w) * size_t(h), 0xFF336699u);
    pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, dst.data(), w * 4);
    pixman_image_t* sImg = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, src.data(), w * 4);
    // pixman's colours have 16 bits a channel, so an alpha of 0x8000 out of 0xFFFF is one half.
    // The mask applies its alpha only, so the black colour has no effect.
    pixman_color_t half{0, 0, 0, 0x8000};
    pixman_image_t* m = pixman_image_create_solid_fill(&half);
    const auto t0 = std::chrono::steady_clock::now();
    const int n = 20;
    for (int i = 0; i < n; ++i) pixman_image_composite32(PIXMAN_OP_OVER, sImg, m, d, 0, 0, 0, 0, 0, 0, w, h);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["anchor_pixman_frames_s"] = n / sec;
    // The images only borrow the pixels of dst and src, so they are released while both vectors
    // still exist.
    pixman_image_unref(m);
    pixman_image_unref(sImg);
    pixman_image_unref(d);
  }
#endif
}
BENCHMARK(PvBenchCompose)
    ->ArgsProduct({{720}, {480}, {kPvPassThrough, kPvTwoHalf, kPvMotion, kPvFieldPair}})
    ->ArgsProduct({{1920}, {1080}, {kPvPassThrough, kPvTwoHalf, kPvMotion, kPvFieldPair}})
    ->Unit(benchmark::kMillisecond);

// Scaled into 1280 x 720 by the compositor, written with the H.264 template.
class PvBenchScaled final : public PvBenchStreamBase {
 public:
  // Sets up one event that maps the full 640 x 360 clip onto 1280 x 720, exactly twice the size
  // each way. The clip is borrowed without a reference and has to outlive this object.
  PvBenchScaled(IKvReadVideoStream* clip, LONGLONG count) : count_(count) {
    VideoRender_Init(&ctx_, KVPT_RGBA32, 1280, 720, KVPT_RGB32);
    KvVideo_InitBitmapInfo(&header_, KVPT_RGB32, 1280, 720, nullptr, 0, nullptr);
    const double rate = 30.0, aspect = 1.0;
    std::memcpy(format_ + 16, &rate, 8);
    std::memcpy(format_ + 24, &aspect, 8);
    event_.reader = clip;
    event_.frameCount = count;
    event_.rateFactor = 1.0;
    event_.crop = RECT{0, 0, 640 * KVSUBPIXEL_ONE, 360 * KVSUBPIXEL_ONE};
    event_.destination = RECT{0, 0, 1280 * KVSUBPIXEL_ONE, 720 * KVSUBPIXEL_ONE};
    event_.level = event_.transitionLevel = 1.0f;
    event_.rate = 30.0;
    event_.pixelAspect = 1.0;
    event_.alphaMode = -1;
    layer_.countA = 1;
    layer_.eventsA = &event_;
    layer_.opacity = 1.0f;
    layer_.destination = event_.destination;
    slice_.layerCount = 1;
    slice_.layers = &layer_;
  }
  ~PvBenchScaled() { VideoRender_Free(&ctx_); }
  HRESULT STDMETHODCALLTYPE GetFrameCount(LONGLONG* c) override { return *c = count_, S_OK; }
  HRESULT STDMETHODCALLTYPE GetFormat(BITMAPINFOHEADER* f, DWORD, DWORD*, BYTE*, DWORD, DWORD*) override {
    if (f) *f = header_;
    return S_OK;
  }
  // Each frame is composed when the writer asks for it: the number goes into the event, the slice
  // is rendered, and the result is lent out with its own stride and header. held_ remembers a
  // single frame, so a caller must release one before it reads the next.
  HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG n, void** pixels, LONG* stride, BITMAPINFOHEADER** header, DWORD,
                                      LONGLONG*, DWORD, void*) override {
    event_.frame = n;
    held_ = nullptr;
    // Any result but S_OK counts as a failure, success codes such as S_FALSE included, so held_ is
    // read only after a full render.
    if (VideoComp_RenderSlice(&slice_, &ctx_, &held_, 0, format_, TRUE) != S_OK) return E_FAIL;
    *pixels = held_->bits;
    *stride = VideoFrame_Stride(held_);
    *header = held_->image;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReleaseFrame(void*) override {
    VideoFrame_Release(held_);
    held_ = nullptr;
    return S_OK;
  }

 private:
  LONGLONG count_;
  tKVVIDEORENDERCTX ctx_{};
  BITMAPINFOHEADER header_{};
  BYTE format_[64]{};
  tKVVIDEOEVENTSLICE event_{};
  tKVVIDEOLAYER layer_{};
  tKVVIDEOSLICE slice_{};
  tKVFRAMEBUF* held_ = nullptr;
};

void PvBenchH264(benchmark::State& state) {
  const std::string clip = "/tmp/tarn_projectvideo_bench_clip.avi", out = "/tmp/tarn_projectvideo_bench_out.mp4";
  const int frames = 60;
  // Makes a test clip of 60 frames, 2 s at 30 frames a second. A non-zero result covers a missing
  // ffmpeg as well as a failed encode, and either way the benchmark is skipped.
  if (std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=640x360:rate=30 -frames:v " + std::to_string(frames) +
                   " -c:v mpeg4 -q:v 2 " + clip).c_str()) != 0) {
    state.SkipWithError("ffmpeg is not installed");
    return;
  }
  IKvReadVideoStream* source = nullptr;
  if (kvavfio::OpenVideoFile(clip.c_str(), &source) != S_OK) {
    state.SkipWithError("the clip does not open");
    return;
  }
  // Preset, thread count and bit rate repeat the options on the anchor's command line below;
  // changing one side alone would spoil the comparison.
  kvavfio::VideoWriteSettings settings;
  settings.kind = kvavfio::VideoTemplate::kH264;
  settings.preset = "veryfast";
  settings.threads = 1;
  settings.bitRate = 4000000;
  double oursSec = 0, anchorSec = 0;
  for (auto _ : state) {
    // Built before t0, so setting up the compositor is not timed. Decoding the clip is timed on
    // both sides, as our writer pulls its frames through this object.
    PvBenchScaled scaled(source, frames);
    const auto t0 = std::chrono::steady_clock::now();
    kvavfio::WriteVideoFile(out.c_str(), &scaled, settings);
    const auto t1 = std::chrono::steady_clock::now();
    // Writes over the same output file, which -y allows. The time includes starting the ffmpeg
    // process.
    std::system(("ffmpeg -v error -y -threads 1 -i " + clip +
                 " -vf scale=1280:720 -c:v libx264 -preset veryfast -threads 1 -b:v 4M " + out).c_str());
    const auto t2 = std::chrono::steady_clock::now();
    oursSec += std::chrono::duration<double>(t1 - t0).count();
    anchorSec += std::chrono::duration<double>(t2 - t1).count();
  }
  // The benchmark's own time spans both encoders, so the rates come from the two separate sums:
  // two iterations of 60 frames make 120 frames for each side.
  const double n = double(state.iterations()) * frames;
  state.counters["frames_s"] = n / oursSec;
  state.counters["anchor_ffmpeg_frames_s"] = n / anchorSec;
  state.counters["speed_vs_anchor"] = anchorSec / oursSec;
  // Released only after the loop, when the last PvBenchScaled that borrowed it is gone.
  source->Release();
  std::remove(clip.c_str());
  std::remove(out.c_str());
}
BENCHMARK(PvBenchH264)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace
