// Composites, region blends and picture loads on a 1920 x 1080 frame, each
// beside an outside anchor in the same run: pixman for the composite
// operators (SRC, OVER, ADD, MULTIPLY; a constant mask for half strength),
// ImageMagick decoding the same PNG and JPEG bytes. Counters: MPix_s is our
// rate, anchor_MPix_s the anchor's, speed_vs_anchor their ratio (above 1:
// ours is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "tarnk/imageproc/composite.h"
#include "tarnk/imageproc/region_ops.h"
#include "bench/anchor_timing.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/jpegio.h"
#include "tarnk/imaging/pngio.h"

#ifdef TARN_HAVE_PIXMAN
#include <pixman.h>
#endif
#ifdef TARN_HAVE_MAGICK
#include <magick/MagickCore.h>
#endif

namespace {

// Each benchmark builds full frames with a fixed byte pattern, wraps our call in a lambda and
// passes it to tarnbench::Measure with a matching pixman or ImageMagick call, or with an empty one
// when that library is not built in. The pixman images are views onto frames, so the frames have
// to outlive them. The picture loads first save a generated frame to disk once per format, then
// decode it again and again.
constexpr LONG kFrameW = 1920, kFrameH = 1080;

struct Frame {
  BITMAPINFOHEADER* dib = nullptr;
  explicit Frame(unsigned seed) {
    KvDibAlloc(&dib, KVPT_RGBA32, kFrameW, kFrameH, nullptr, 0, KVDIB_ZEROINIT);
    BYTE* p = bits();
    // The top byte of a wrapping 32-bit product scatters the values: i + seed = 1 gives 0x9E3779B1
    // >> 24 = 158. Equal seeds give equal frames, and seed 2 is seed 1 moved on by one byte.
    for (DWORD i = 0; i < dib->biSizeImage; ++i) p[i] = BYTE(((i + seed) * 2654435761u) >> 24);
  }
  ~Frame() { KvDibFree(dib, 0); }
  BYTE* bits() const { return KvDibBitsOrDefault(dib, nullptr); }
  LONG stride() const { return LONG(KvDibGetStride(dib, 0)); }
};

#ifdef TARN_HAVE_PIXMAN
// No pixels are copied: pixman reads and writes the frame's own memory, and unref leaves that
// memory to the Frame.
pixman_image_t* WrapFrame(const Frame& f) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, kFrameW, kFrameH, reinterpret_cast<uint32_t*>(f.bits()),
                                  int(f.stride()));
}
// KVCOMPOSITE_SRCALPHA falls to the default, OVER; a new mode would land there too unless it gets
// its own case.
pixman_op_t PixmanOpFor(int mode) {
  switch (mode) {
    case KVCOMPOSITE_BLEND: return PIXMAN_OP_SRC;
    case KVCOMPOSITE_ADD: return PIXMAN_OP_ADD;
    case KVCOMPOSITE_MULTIPLY: return PIXMAN_OP_MULTIPLY;
    default: return PIXMAN_OP_OVER;
  }
}
#endif

void CompositeMode(benchmark::State& state, int mode, float opacity, bool subpixel) {
  Frame dst(1), src(2), other(1);
  const tKVCOMPOSITEPARAMS params{16, mode, opacity, nullptr};
  // In units of 1/16384 pixel 8192 is a half, so the rectangle runs from 0.5 to 1919.5 across and
  // 0.5 to 1079.5 down. That keeps it inside the frame while no edge falls on a whole pixel.
  const RECT shifted{8192, 8192, (kFrameW - 1) * 16384 + 8192, (kFrameH - 1) * 16384 + 8192};
  auto ours = [&] {
    KvDibComposite(dst.dib, nullptr, subpixel ? &shifted : nullptr, 0, src.dib, nullptr, nullptr, 0, &params,
                   subpixel ? KVCOMPOSITE_SUBPIXEL : 0);
  };
#ifdef TARN_HAVE_PIXMAN
  pixman_image_t* s = WrapFrame(src);
  pixman_image_t* d = WrapFrame(other);
  // Channels are 16 bits wide, so 0x8000 is about 0.5. The mask is this half for any opacity under
  // 1, which fits the 0.5 the callers pass; another strength needs its own value.
  pixman_color_t half{0, 0, 0, 0x8000};
  pixman_image_t* mask = opacity < 1.0f ? pixman_image_create_solid_fill(&half) : nullptr;
  if (subpixel) {
    pixman_transform_t t;
    // The transform maps destination points to source points, so -0.5 moves the picture half a
    // pixel right and down, like the shifted rectangle. Bilinear filtering then mixes neighbouring
    // pixels, where a nearest filter would copy just one.
    pixman_transform_init_translate(&t, pixman_double_to_fixed(-0.5), pixman_double_to_fixed(-0.5));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  tarnbench::Measure(state, double(kFrameW) * kFrameH, ours,
              [&] { pixman_image_composite32(PixmanOpFor(mode), s, mask, d, 0, 0, 0, 0, 0, 0, kFrameW, kFrameH); },
              true);
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(s);
  pixman_image_unref(d);
#else
  tarnbench::Measure(state, double(kFrameW) * kFrameH, ours, [] {}, false);
#endif
}

void BM_CompositeBlend(benchmark::State& s) { CompositeMode(s, KVCOMPOSITE_BLEND, 1.0f, false); }
void BM_CompositeBlendHalf(benchmark::State& s) { CompositeMode(s, KVCOMPOSITE_BLEND, 0.5f, false); }
void BM_CompositeAdd(benchmark::State& s) { CompositeMode(s, KVCOMPOSITE_ADD, 1.0f, false); }
void BM_CompositeAddHalf(benchmark::State& s) { CompositeMode(s, KVCOMPOSITE_ADD, 0.5f, false); }
void BM_CompositeMultiply(benchmark::State& s) { CompositeMode(s, KVCOMPOSITE_MULTIPLY, 1.0f, false); }
void BM_CompositeMultiplyHalf(benchmark::State& s) { CompositeMode(s, KVCOMPOSITE_MULTIPLY, 0.5f, false); }
void BM_CompositeSrcAlphaOver(benchmark::State& s) { CompositeMode(s, KVCOMPOSITE_SRCALPHA, 1.0f, false); }
void BM_CompositeSrcAlphaOverHalf(benchmark::State& s) { CompositeMode(s, KVCOMPOSITE_SRCALPHA, 0.5f, false); }
void BM_CompositeSubPixelBlend(benchmark::State& s) { CompositeMode(s, KVCOMPOSITE_BLEND, 1.0f, true); }
// Manual time makes the reported time the one Measure sets from our call, leaving the anchor out.
BENCHMARK(BM_CompositeBlend)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeBlendHalf)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeAdd)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeAddHalf)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeMultiply)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeMultiplyHalf)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeSrcAlphaOver)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeSrcAlphaOverHalf)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompositeSubPixelBlend)->UseManualTime()->Unit(benchmark::kMillisecond);

// A weighted cross-fade of two frames beside pixman's OVER of an opaque
// frame through a half mask; premultiplying beside pixman's SRC IN its own alpha.
void BM_WeightedCrossFade(benchmark::State& state) {
  Frame dst(1), src(2), other(1);
  const RECT clip{0, 0, kFrameW, kFrameH};
  auto ours = [&] {
    KvDibWeightedCrossFade(dst.bits(), &clip, dst.stride(), nullptr, 0.5, src.bits(), &clip, src.stride(), nullptr,
                           0.5, 4);
  };
#ifdef TARN_HAVE_PIXMAN
  // x8r8g8b8 ignores the fourth byte and counts the source as opaque, so OVER through the half
  // mask is an even mix: 200 over 100 gives about 150.
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_x8r8g8b8, kFrameW, kFrameH,
                                               reinterpret_cast<uint32_t*>(src.bits()), int(src.stride()));
  pixman_image_t* d = WrapFrame(other);
  pixman_color_t half{0, 0, 0, 0x8000};
  pixman_image_t* mask = pixman_image_create_solid_fill(&half);
  tarnbench::Measure(state, double(kFrameW) * kFrameH, ours,
              [&] { pixman_image_composite32(PIXMAN_OP_OVER, s, mask, d, 0, 0, 0, 0, 0, 0, kFrameW, kFrameH); },
              true);
  pixman_image_unref(mask);
  pixman_image_unref(s);
  pixman_image_unref(d);
#else
  tarnbench::Measure(state, double(kFrameW) * kFrameH, ours, [] {}, false);
#endif
}
BENCHMARK(BM_WeightedCrossFade)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Premultiply(benchmark::State& state) {
  Frame frame(3), other(3), result(0);
  const RECT clip{0, 0, kFrameW, kFrameH};
  // Works in place, so later passes take in what the pass before wrote; the anchor writes to a
  // third frame and keeps its source.
  auto ours = [&] { KvDibPremultiply(frame.bits(), &clip, frame.stride(), nullptr, 4); };
#ifdef TARN_HAVE_PIXMAN
  pixman_image_t* s = WrapFrame(other);
  pixman_image_t* d = WrapFrame(result);
  // The source is its own mask, so each colour is scaled by the pixel's alpha: 200 at alpha 128
  // becomes about 100.
  tarnbench::Measure(state, double(kFrameW) * kFrameH, ours,
              [&] { pixman_image_composite32(PIXMAN_OP_SRC, s, s, d, 0, 0, 0, 0, 0, 0, kFrameW, kFrameH); }, true);
  pixman_image_unref(s);
  pixman_image_unref(d);
#else
  tarnbench::Measure(state, double(kFrameW) * kFrameH, ours, [] {}, false);
#endif
}
BENCHMARK(BM_Premultiply)->UseManualTime()->Unit(benchmark::kMillisecond);

// One frame saved by our savers, read back by ours and by ImageMagick.
std::string SavedPicture(bool png) {
  // The paths double as a done mark: a filled one means this process has already been through the
  // drawing and saving for that format, so later calls skip both.
  static std::string paths[2];
  std::string& path = paths[png ? 1 : 0];
  if (!path.empty()) return path;
  path = std::string("/tmp/tarn-composite-bench") + (png ? ".png" : ".jpg");
  Frame frame(4);
  // A smooth picture, as a video frame or skin would be, not noise.
  for (LONG y = 0; y < kFrameH; ++y) {
    BYTE* row = frame.bits() + y * frame.stride();
    for (LONG x = 0; x < kFrameW; ++x) {
      // The divisors keep the ramps within a byte over the whole frame: the largest values are
      // 1919/8 = 239, 1079/5 = 215 and 2998/12 = 249, so nothing wraps into a hard edge.
      row[4 * x] = BYTE(x / 8), row[4 * x + 1] = BYTE(y / 5), row[4 * x + 2] = BYTE((x + y) / 12), row[4 * x + 3] = 255;
    }
  }
  const std::u16string win = Plat_LinuxToWinPath(path);
  if (png) {
    const KVPNGFILEOPTIONS options{KVPT_RGBA32, FALSE};
    KvSaveDiskPngDib(win.c_str(), frame.dib, nullptr, &options);
  } else {
    KvSaveDiskJpegDib(win.c_str(), frame.dib, nullptr, nullptr);
  }
  return path;
}

void PictureLoad(benchmark::State& state, bool png) {
  const std::string path = SavedPicture(png);
  std::vector<BYTE> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    BYTE buf[65536];
    while (size_t n = std::fread(buf, 1, sizeof buf, f)) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  const std::u16string win = Plat_LinuxToWinPath(path);
  auto ours = [&] {
    BITMAPINFOHEADER* dib = nullptr;
    if (png) {
      KvDibFromPng(&dib, bytes.data(), bytes.size());
    } else {
      // JPEG goes in by file path, so our time includes reading the file, while the PNG branch and
      // the anchor decode from memory.
      KvLoadJpegDib(nullptr, win.c_str(), KVJPEG_LOAD_FILE, &dib);
    }
    KvDibFree(dib, 0);
  };
#ifdef TARN_HAVE_MAGICK
  // A static initialiser runs once per process, however often this function is called. The limit
  // of one thread makes the anchor a single-threaded decode.
  static const bool magickReady = [] {
    MagickCoreGenesis(nullptr, MagickFalse);
    SetMagickResourceLimit(ThreadResource, 1);
    return true;
  }();
  (void)magickReady;
  ImageInfo* info = AcquireImageInfo();
  std::strcpy(info->magick, png ? "PNG" : "JPEG");
  ExceptionInfo* ex = AcquireExceptionInfo();
  tarnbench::Measure(state, double(kFrameW) * kFrameH, ours,
              [&] {
                Image* image = BlobToImage(info, bytes.data(), bytes.size(), ex);
                if (image) DestroyImage(image);
              },
              true);
  DestroyExceptionInfo(ex);
  DestroyImageInfo(info);
#else
  tarnbench::Measure(state, double(kFrameW) * kFrameH, ours, [] {}, false);
#endif
}

void BM_PngLoad(benchmark::State& state) { PictureLoad(state, true); }
void BM_JpegLoad(benchmark::State& state) { PictureLoad(state, false); }
BENCHMARK(BM_PngLoad)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLoad)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
