// Picture copies and scaling on a 1920 x 1080 frame, each beside an outside
// anchor doing the same job in the same run: pixman for conversions and
// scaling transforms, ImageMagick's ResizeImage for resizing. Counters:
// MPix_s is our rate, anchor_MPix_s the anchor's, speed_vs_anchor their ratio
// (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "tarnk/imageproc/scale.h"
#include "bench/anchor_timing.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/skins/dibbits.h"

#ifdef TARN_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef TARN_HAVE_MAGICK
#include <magick/MagickCore.h>
#endif

namespace {

// The frame size for the copy benchmarks, 2,073,600 pixels; the scaling ones pass their own sizes.
// Each benchmark hands tarnbench::Measure a pixel count, our routine, the anchor's and a flag that
// is false where there is no anchor to run.
constexpr LONG kW = 1920, kH = 1080;

// Owns one DIB until the end of its scope. Pass it by reference, as the functions here do: a
// member-wise copy would hold the same pointer and free it a second time.
struct Dib {
  BITMAPINFOHEADER* dib = nullptr;
  Dib(int type, LONG w, LONG h) {
    KvDibAlloc(&dib, type, w, h, nullptr, 0, KVDIB_ZEROINIT);
    BYTE* p = KvDibGetBits(dib);
    if (type == KVPT_RGBAF) {
      // The floats climb from 0 in steps of 1/250 to 1.0 at i = 250 and start again at 251, so
      // they stay within 0 to 1.
      auto* f = reinterpret_cast<float*>(p);
      for (DWORD i = 0; i < dib->biSizeImage / 4; ++i) f[i] = float(i % 251) / 250.0f;
    } else {
      // The top byte of a wrapping 32-bit product scatters neighbouring values: i = 0, 1, 2 gives
      // 0, 158, 60. The pattern is the same on every run, so timings are comparable.
      for (DWORD i = 0; i < dib->biSizeImage; ++i) p[i] = BYTE((i * 2654435761u) >> 24);
    }
  }
  ~Dib() { KvDibFree(dib, 0); }
  BYTE* bits() const { return KvDibGetBits(dib); }
  ptrdiff_t stride() const { return KvDibGetStride(dib, 0); }
};

#ifdef TARN_HAVE_PIXMAN
// A pixman image over a DIB's rows (bottom-up rows as a negative stride).
pixman_image_t* Wrap(const Dib& d, pixman_format_code_t format) {
  // The picture's top row is stored last, biHeight - 1 strides after the first byte. pixman
  // borrows this memory and does not free it, so the Dib must outlive the image made here.
  BYTE* top = d.bits() + (d.dib->biHeight - 1) * d.stride();
  return pixman_image_create_bits(format, d.dib->biWidth, d.dib->biHeight, reinterpret_cast<uint32_t*>(top),
                                  int(-d.stride()));
}
#endif

// Times one full-frame conversion without scaling. The pixman side writes a8r8g8b8 whatever
// dstType says, so the comparison holds for KVPT_RGB32 destinations, which is what the three
// callers pass.
void Copy(benchmark::State& state, int srcType, int dstType) {
  Dib src(srcType, kW, kH), dst(dstType, kW, kH);
  auto ours = [&] { KvDibCopy(dst.dib, nullptr, nullptr, 0, src.dib, nullptr, nullptr, 0, 3); };
#ifdef TARN_HAVE_PIXMAN
  // A source type other than the 24-bit and float ones is read as a8r8g8b8; a new source type
  // needs its own case here.
  const pixman_format_code_t from = srcType == KVPT_RGB24   ? PIXMAN_r8g8b8
                                    : srcType == KVPT_RGBAF ? PIXMAN_rgba_float
                                                            : PIXMAN_a8r8g8b8;
  pixman_image_t* s = Wrap(src, from);
  // The anchor gets its own destination of the same type, so neither side writes into the other's
  // picture.
  Dib other(dstType, kW, kH);
  pixman_image_t* d = Wrap(other, PIXMAN_a8r8g8b8);
  tarnbench::Measure(state, double(kW) * kH, ours,
          [&] { pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH); }, true);
  pixman_image_unref(s);
  pixman_image_unref(d);
#else
  tarnbench::Measure(state, double(kW) * kH, ours, [] {}, false);
#endif
}

void BM_Copy24To32(benchmark::State& state) { Copy(state, KVPT_RGB24, KVPT_RGB32); }
void BM_CopyFloatTo32(benchmark::State& state) { Copy(state, KVPT_RGBAF, KVPT_RGB32); }
void BM_Copy32To32(benchmark::State& state) { Copy(state, KVPT_RGB32, KVPT_RGB32); }
// With manual time the library goes by durations set from inside the benchmark instead of its own
// clock around the loop.
BENCHMARK(BM_Copy24To32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFloatTo32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy32To32)->UseManualTime()->Unit(benchmark::kMillisecond);

enum class Kind { kBilinear, kBicubic, kArea, kHalfPixel };

#ifdef TARN_HAVE_MAGICK
struct Magick {
  // Runs once, when the static in Scale is first reached, and the thread limit then holds for the
  // later resizes too.
  Magick() {
    MagickCoreGenesis(nullptr, MagickFalse);
    SetMagickResourceLimit(ThreadResource, 1);  // one thread, as ours
  }
};
#endif

// Times one resize or shift from sw x sh to dw x dh. The rate counts destination pixels, so 1920 x
// 1080 down to 1280 x 720 counts as 921,600 pixels.
void Scale(benchmark::State& state, Kind kind, LONG sw, LONG sh, LONG dw, LONG dh) {
  Dib src(KVPT_RGB32, sw, sh), dst(KVPT_RGB32, dw, dh);
  DWORD mode = 3;
  if (kind == Kind::kBicubic) mode |= KVCOPY_BICUBIC;
  if (kind == Kind::kArea) mode |= KVCOPY_AREA;
  // The rectangle is in 1/16384 pixel: 8192 is half a pixel, and a width of 1920 ends at 1920 *
  // 16384 + 8192 = 31,465,472. It is passed together with KVCOPY_SUBPIXEL, for the half-pixel kind
  // alone.
  const RECT shifted{8192, 8192, dw * 16384 + 8192, dh * 16384 + 8192};
  if (kind == Kind::kHalfPixel) mode |= KVCOPY_SUBPIXEL;
  auto ours = [&] {
    KvDibCopy(dst.dib, nullptr, kind == Kind::kHalfPixel ? &shifted : nullptr, 0, src.dib, nullptr, nullptr, 0,
              mode);
  };
  const double pixels = double(dw) * dh;
  // ImageMagick resizes; pixman transforms the rest (the half-pixel shift).
#ifdef TARN_HAVE_MAGICK
  if (kind != Kind::kHalfPixel) {
    static Magick magick;
    ExceptionInfo* ex = AcquireExceptionInfo();
    // The image is built outside the timed lambda, so the anchor's figure covers the resize and
    // the freeing of its result. A null image turns the anchor off through the last argument of
    // Measure.
    Image* image = ConstituteImage(size_t(sw), size_t(sh), "BGRA", CharPixel, src.bits(), ex);
    const FilterTypes filter = kind == Kind::kBicubic ? CatromFilter : kind == Kind::kArea ? BoxFilter : TriangleFilter;
    tarnbench::Measure(state, pixels, ours,
            [&] {
              Image* out = ResizeImage(image, size_t(dw), size_t(dh), filter, 1.0, ex);
              if (out) DestroyImage(out);
            },
            image != nullptr);
    if (image) DestroyImage(image);
    DestroyExceptionInfo(ex);
    return;
  }
#endif
#ifdef TARN_HAVE_PIXMAN
  // Reached by the half-pixel shift, and by the other kinds in a build without ImageMagick. The
  // filter set below is bilinear whatever the kind.
  pixman_image_t* s = Wrap(src, PIXMAN_a8r8g8b8);
  Dib other(KVPT_RGB32, dw, dh);
  pixman_image_t* d = Wrap(other, PIXMAN_a8r8g8b8);
  pixman_transform_t t;
  // pixman's transform leads from destination to source, hence source over destination: 1920 to
  // 1280 gives 1.5.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / dw), pixman_double_to_fixed(double(sh) / dh));
  // Moving the picture by +0.5 means that destination x reads source x - 0.5, so the sign is
  // opposite to that of the shifted rectangle.
  if (kind == Kind::kHalfPixel) pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-0.5), pixman_double_to_fixed(-0.5));
  pixman_image_set_transform(s, &t);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  tarnbench::Measure(state, pixels, ours,
          [&] { pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh); }, true);
  pixman_image_unref(s);
  pixman_image_unref(d);
#else
  tarnbench::Measure(state, pixels, ours, [] {}, false);
#endif
}

#ifdef TARN_HAVE_PIXMAN
// pixman's scaling transforms with its bilinear and separable-convolution filters.
void PixmanScale(benchmark::State& state, Kind kind, LONG sw, LONG sh, LONG dw, LONG dh) {
  Dib src(KVPT_RGB32, sw, sh), dst(KVPT_RGB32, dw, dh), other(KVPT_RGB32, dw, dh);
  DWORD mode = 3 | (kind == Kind::kBicubic ? KVCOPY_BICUBIC : 0) | (kind == Kind::kArea ? KVCOPY_AREA : 0);
  pixman_image_t* s = Wrap(src, PIXMAN_a8r8g8b8);
  pixman_image_t* d = Wrap(other, PIXMAN_a8r8g8b8);
  pixman_transform_t t;
  // The same two factors serve the transform and the kernel below; they must agree, since the
  // kernel's width is worked out from the scale.
  const pixman_fixed_t fx = pixman_double_to_fixed(double(sw) / dw), fy = pixman_double_to_fixed(double(sh) / dh);
  pixman_transform_init_scale(&t, fx, fy);
  pixman_image_set_transform(s, &t);
  if (kind == Kind::kBilinear) {
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  } else {
    int n = 0;
    // The first kernel pair rebuilds the signal, the second averages over the destination pixel's
    // footprint. The final 4, 4 are subsample bits, giving 16 filter phases on each axis.
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, fx, fy, kind == Kind::kArea ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_CUBIC,
        kind == Kind::kArea ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 4, 4);
    pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    // pixman keeps its own copy of the parameters, so the array can be freed before the image is
    // used.
    free(params);
  }
  tarnbench::Measure(state, double(dw) * dh,
          [&] { KvDibCopy(dst.dib, nullptr, nullptr, 0, src.dib, nullptr, nullptr, 0, mode); },
          [&] { pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, dw, dh); }, true);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
void BM_PixmanBilinearDown(benchmark::State& s) { PixmanScale(s, Kind::kBilinear, 1920, 1080, 1280, 720); }
void BM_PixmanBicubicDown(benchmark::State& s) { PixmanScale(s, Kind::kBicubic, 1920, 1080, 1280, 720); }
// 1920 / 480 and 1080 / 270 are both 4, so one destination pixel covers a 4 x 4 block of the
// source.
void BM_PixmanArea4To1(benchmark::State& s) { PixmanScale(s, Kind::kArea, 1920, 1080, 480, 270); }
BENCHMARK(BM_PixmanBilinearDown)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanBicubicDown)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanArea4To1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

void BM_BilinearDown(benchmark::State& s) { Scale(s, Kind::kBilinear, 1920, 1080, 1280, 720); }
void BM_BilinearUp(benchmark::State& s) { Scale(s, Kind::kBilinear, 1280, 720, 1920, 1080); }
void BM_BicubicDown(benchmark::State& s) { Scale(s, Kind::kBicubic, 1920, 1080, 1280, 720); }
void BM_BicubicUp(benchmark::State& s) { Scale(s, Kind::kBicubic, 1280, 720, 1920, 1080); }
void BM_Area4To1(benchmark::State& s) { Scale(s, Kind::kArea, 1920, 1080, 480, 270); }
void BM_HalfPixelShift(benchmark::State& s) { Scale(s, Kind::kHalfPixel, 1920, 1080, 1920, 1080); }
BENCHMARK(BM_BilinearDown)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BilinearUp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BicubicDown)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BicubicUp)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Area4To1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HalfPixelShift)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
