// Picture operations on a 1920 x 1080 frame: the recursive Gaussian beside
// ImageMagick's GaussianBlurImage at the same sigma (ours costs the same at
// every radius, the convolution grows with it), KvDibBlend's alpha mode
// beside pixman's OVER, and keying with a softened matte as a share of a
// 33 ms video frame. Counters: MPix_s is our rate, anchor_MPix_s the
// anchor's, speed_vs_anchor their ratio (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/anchor_timing.h"
#include "tarnk/imageproc/dibblend.h"
#include "tarnk/imageproc/gaussian.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/skins/dibbits.h"

#ifdef TARN_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef TARN_HAVE_MAGICK
#include <magick/MagickCore.h>
#endif

namespace {

constexpr LONG kOpsW = 1920, kOpsH = 1080;
constexpr double kOpsFrameSeconds = 0.033;

struct OpsDib {
  BITMAPINFOHEADER* dib = nullptr;
  explicit OpsDib(unsigned seed) {
    KvDibAlloc(&dib, KVPT_RGBA32, kOpsW, kOpsH, nullptr, 0, KVDIB_ZEROINIT);
    BYTE* p = KvDibGetBits(dib);
    for (DWORD i = 0; i < dib->biSizeImage; ++i) p[i] = BYTE(((i + seed) * 2654435761u) >> 24);
  }
  ~OpsDib() { KvDibFree(dib, 0); }
  BYTE* bits() const { return KvDibGetBits(dib); }
};

#ifdef TARN_HAVE_MAGICK
struct OpsMagick {
  OpsMagick() {
    MagickCoreGenesis(nullptr, MagickFalse);
    SetMagickResourceLimit(ThreadResource, 1);  // one thread, as ours
  }
};
#endif

void BM_GaussianBlur(benchmark::State& state) {
  const double radius = double(state.range(0));
  const double sigma = std::max((radius + 1.5) / std::sqrt(-2.0 * std::log(1.0 / 255.0)), 0.6);
  OpsDib src(1), dst(2);
  const RECT clip{0, 0, kOpsW, kOpsH};
  auto ours = [&] {
    KvDibGaussianBlur(dst.bits(), &clip, kOpsW * 4, nullptr, src.bits(), &clip, kOpsW * 4, nullptr, radius, radius,
                      4);
  };
  const double pixels = double(kOpsW) * kOpsH;
#ifdef TARN_HAVE_MAGICK
  static OpsMagick magick;
  ExceptionInfo* ex = AcquireExceptionInfo();
  Image* image = ConstituteImage(size_t(kOpsW), size_t(kOpsH), "BGRA", CharPixel, src.bits(), ex);
  tarnbench::Measure(state, pixels, ours,
                     [&] {
                       Image* out = GaussianBlurImage(image, 0.0, sigma, ex);
                       if (out) DestroyImage(out);
                     },
                     image != nullptr);
  if (image) DestroyImage(image);
  DestroyExceptionInfo(ex);
#else
  tarnbench::Measure(state, pixels, ours, [] {}, false);
#endif
}
BENCHMARK(BM_GaussianBlur)->Arg(1)->Arg(10)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BlendAlpha(benchmark::State& state) {
  OpsDib src(3), dst(4);
  tKVDIBBLEND request{};
  request.mode = 1;
  auto ours = [&] { KvDibBlend(dst.dib, nullptr, nullptr, 0, src.dib, nullptr, nullptr, 0, &request, 0); };
  const double pixels = double(kOpsW) * kOpsH;
#ifdef TARN_HAVE_PIXMAN
  auto wrap = [](const OpsDib& d) {
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, kOpsW, kOpsH, reinterpret_cast<uint32_t*>(d.bits()), kOpsW * 4);
  };
  pixman_image_t* s = wrap(src);
  OpsDib other(5);
  pixman_image_t* d = wrap(other);
  tarnbench::Measure(state, pixels, ours,
                     [&] { pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kOpsW, kOpsH); },
                     true);
  pixman_image_unref(s);
  pixman_image_unref(d);
#else
  tarnbench::Measure(state, pixels, ours, [] {}, false);
#endif
}
BENCHMARK(BM_BlendAlpha)->UseManualTime()->Unit(benchmark::kMillisecond);

// No outside library keys through a softened matte: the counter is the
// share of a 33 ms frame one keyed composite takes.
void BM_KeyingShareOfFrame(benchmark::State& state) {
  OpsDib src(6), dst(7);
  tKVDIBBLEND request{};
  request.keying = 1;
  request.keyGreen = 1.0;
  request.softness = 3.0;
  request.keyKind = 0;
  request.compositeChoice = 1;
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    KvDibBlend(dst.dib, nullptr, nullptr, 0, src.dib, nullptr, nullptr, 0, &request, 0);
    benchmark::ClobberMemory();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    seconds += s;
  }
  state.counters["share_of_33ms_frame"] = seconds / double(state.iterations()) / kOpsFrameSeconds;
}
BENCHMARK(BM_KeyingShareOfFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
