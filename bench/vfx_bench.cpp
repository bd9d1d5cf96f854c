// Video drawing on 1920 x 1080 frames. The anti-aliased rasterizer draws a
// frame turned by 10 degrees once per texture sampler, beside pixman
// compositing the same source through the same affine transform with its
// bilinear filter. The invert plug-in of the video kit runs over a frame
// through the cooked apply call, beside pixman's difference operator with
// white (the same negation); its time is also given as a share of the 33 ms
// a frame lasts at 30 frames a second. Counters as in anchor_timing.h, plus
// covered and anchor_covered (the share of the target each drawing covered)
// and frame_share for the invert.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/anchor_timing.h"
#include "platform/com/com.h"
#include "tarnk/imageproc/vfx/vfxapply.h"
#include "tarnk/imageproc/vfx/vfxregistry.h"
#include "tarnk/imaging/abuffer.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/skins/dibbits.h"
#include "tests/fixtures/vfxkit/vfxkit_effects.h"

#ifdef TARN_HAVE_PIXMAN
#include <pixman.h>
#endif

namespace {

constexpr LONG kVfxBenchW = 1920, kVfxBenchH = 1080;
constexpr double kVfxBenchAngle = 10 * 3.14159265358979 / 180;
constexpr double kVfxBenchFit = 0.8;        // the turned frame's size on the target
constexpr double kVfxBenchFrameSec = 0.033;  // one frame at 30 frames a second

// The share of a blank DIB's pixels that a drawing touched (alpha above 0).
double VfxBenchTouchedShare(const BITMAPINFOHEADER* dib) {
  const BYTE* p = KvDibGetBits(dib);
  double touched = 0;
  for (DWORD i = 3; i < dib->biSizeImage; i += 4) touched += p[i] != 0 ? 1 : 0;
  return touched / (double(dib->biSizeImage) / 4);
}

struct VfxBenchDib {
  BITMAPINFOHEADER* dib = nullptr;
  VfxBenchDib(LONG w, LONG h, bool blank = false) {
    KvDibAlloc(&dib, KVPT_RGBA32, w, h, nullptr, 0, KVDIB_ZEROINIT);
    if (blank) return;
    BYTE* p = KvDibGetBits(dib);
    for (DWORD i = 0; i < dib->biSizeImage; ++i) p[i] = (i & 3) == 3 ? 255 : BYTE((i * 2654435761u) >> 24);
  }
  ~VfxBenchDib() { KvDibFree(dib, 0); }
  BYTE* bits() const { return KvDibGetBits(dib); }
  ptrdiff_t stride() const { return KvDibGetStride(dib, 0); }
};

#ifdef TARN_HAVE_PIXMAN
pixman_image_t* VfxBenchWrap(const VfxBenchDib& d) {
  BYTE* top = d.bits() + (d.dib->biHeight - 1) * d.stride();
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, d.dib->biWidth, d.dib->biHeight,
                                  reinterpret_cast<uint32_t*>(top), int(-d.stride()));
}
#endif

// One sampler's case: the render state, the quality flags and how many
// source pixels stand for one target pixel (what picks the sampler).
struct VfxBenchSampler {
  KV3DRENDERSTATE state;
  DWORD quality;
  double acrossPerTarget;  // source pixels per target pixel across
  double downPerTarget;    // and down
  KVABSAMPLER expected;  // the sampler the case is meant to measure
};

void VfxBenchDrawRotated(benchmark::State& state, VfxBenchSampler c) {
  const LONG sw = LONG(kVfxBenchW * c.acrossPerTarget), sh = LONG(kVfxBenchH * c.downPerTarget);
  VfxBenchDib source(sw, sh), target(kVfxBenchW, kVfxBenchH, true);
  // Source corner i lands at the target's centre plus the turned, fitted offset.
  const double scaleX = kVfxBenchFit / c.acrossPerTarget, scaleY = kVfxBenchFit / c.downPerTarget;
  const double cs = std::cos(kVfxBenchAngle), sn = std::sin(kVfxBenchAngle);
  KV3DPOLY poly{};
  const double corners[4][2] = {{0, 0}, {double(sw), 0}, {double(sw), double(sh)}, {0, double(sh)}};
  const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (int i = 0; i < 4; ++i) {
    const double x = (corners[i][0] - sw / 2.0) * scaleX, y = (corners[i][1] - sh / 2.0) * scaleY;
    poly.vertices[i] = {float(kVfxBenchW / 2.0 + x * cs - y * sn), float(kVfxBenchH / 2.0 + x * sn + y * cs), 1.0f,
                        1.0f, uv[i][0], uv[i][1], 1.0f};
  }
  poly.vertexCount = 4;
  auto raster = std::make_unique<A_Buffer>();
  raster->Init();
  {
    tA_BUFFER_PARAM chosen{};
    chosen.renderState = c.state;
    chosen.quality = c.quality;
    if (A_Buffer::ChooseSampler(&chosen, int32_t(16384 / scaleX), int32_t(16384 / scaleY)) != c.expected) {
      state.SkipWithError("the case does not reach its sampler");
      return;
    }
  }
  auto ours = [&] {
    tA_BUFFER_PARAM frame{};
    frame.target = target.dib;
    frame.sources[0] = source.dib;
    frame.sourceCount = 1;
    frame.renderState = c.state;
    frame.quality = c.quality;
    frame.blend = {16, 0, 1.0f, nullptr};
    raster->BeginFrame(&frame);
    KV3DPOLY drawn = poly;
    raster->DrawPoly(&drawn, 1 / scaleX, 1 / scaleY);
    raster->EndFrame();
  };
  const double covered = double(sw) * sh * scaleX * scaleY;
#ifdef TARN_HAVE_PIXMAN
  VfxBenchDib other(kVfxBenchW, kVfxBenchH, true);
  pixman_image_t* s = VfxBenchWrap(source);
  pixman_image_t* d = VfxBenchWrap(other);
  // pixman maps target positions to source positions: the inverse turn.
  // The DIBs are bottom-up, so both images run upside down alike and the
  // same turn applies.
  pixman_transform_t inverse;
  pixman_transform_init_identity(&inverse);
  pixman_transform_translate(&inverse, nullptr, pixman_double_to_fixed(-kVfxBenchW / 2.0),
                             pixman_double_to_fixed(-kVfxBenchH / 2.0));
  pixman_transform_rotate(&inverse, nullptr, pixman_double_to_fixed(cs), pixman_double_to_fixed(-sn));
  pixman_transform_scale(&inverse, nullptr, pixman_double_to_fixed(1 / scaleX), pixman_double_to_fixed(1 / scaleY));
  pixman_transform_translate(&inverse, nullptr, pixman_double_to_fixed(sw / 2.0), pixman_double_to_fixed(sh / 2.0));
  pixman_image_set_transform(s, &inverse);
  pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  tarnbench::Measure(
      state, covered, ours,
      [&] { pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, kVfxBenchW, kVfxBenchH); },
      true);
  state.counters["anchor_covered"] = VfxBenchTouchedShare(other.dib);
  pixman_image_unref(s);
  pixman_image_unref(d);
#else
  tarnbench::Measure(state, covered, ours, [] {}, false);
#endif
  // Both cover the same share of the target (the turned frame, 0.64).
  state.counters["covered"] = VfxBenchTouchedShare(target.dib);
}

void BM_ABufferRotatedNearest(benchmark::State& s) {
  VfxBenchDrawRotated(s, {KV3DRS_AFFINE, 2, 1.0, 1.0, &A_Buffer::SampleNearest});
}
void BM_ABufferRotatedBilinear(benchmark::State& s) {
  VfxBenchDrawRotated(s, {KV3DRS_AFFINE, 4, 1.0, 1.0, &A_Buffer::SampleBilinear});
}
void BM_ABufferRotatedPerspective(benchmark::State& s) {
  VfxBenchDrawRotated(s, {KV3DRS_PERSPECTIVE, 4, 1.0, 1.0, &A_Buffer::SamplePerspective});
}
void BM_ABufferRotatedCubic(benchmark::State& s) {
  VfxBenchDrawRotated(s, {KV3DRS_AFFINE, 4 | KVAB_ALLOW_CUBIC, 0.5, 0.5, &A_Buffer::SampleCubic});
}
void BM_ABufferRotatedArea(benchmark::State& s) {
  VfxBenchDrawRotated(s, {KV3DRS_AFFINE, 4 | KVAB_ALLOW_AREA, 2.0, 2.0, &A_Buffer::SampleArea});
}
void BM_ABufferRotatedCubicArea(benchmark::State& s) {
  // Enlarged across, reduced down.
  VfxBenchDrawRotated(s, {KV3DRS_AFFINE, 4 | KVAB_ALLOW_AREA | KVAB_ALLOW_CUBIC, 0.5, 1.5, &A_Buffer::SampleCubicArea});
}
BENCHMARK(BM_ABufferRotatedNearest)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ABufferRotatedBilinear)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ABufferRotatedPerspective)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ABufferRotatedCubic)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ABufferRotatedArea)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ABufferRotatedCubicArea)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CookedInvert1080p(benchmark::State& state) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  {
    VfxBenchDib source(kVfxBenchW, kVfxBenchH), target(kVfxBenchW, kVfxBenchH);
    PlatComPtr<IUnknown> factory;
    KvVideoPlugin_CreateInstance(factory.put());
    auto invert = PlatComPtr<vfxtest::FakeInvert>::Adopt(new vfxtest::FakeInvert());
    auto ours = [&] {
      KvVideoPlugin_ApplyFilterAutoCooked(target.dib, nullptr, nullptr, 0, nullptr, 0, source.dib, nullptr, nullptr,
                                          0, nullptr, 0, factory.get(), invert.get(), nullptr, 0, nullptr, 0,
                                          nullptr, 0, 0.0, FALSE, 0);
    };
#ifdef TARN_HAVE_PIXMAN
    VfxBenchDib other(kVfxBenchW, kVfxBenchH);
    pixman_image_t* from = VfxBenchWrap(source);
    pixman_image_t* to = VfxBenchWrap(other);
    const pixman_color_t white = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    pixman_image_t* solid = pixman_image_create_solid_fill(&white);
    tarnbench::Measure(
        state, double(kVfxBenchW) * kVfxBenchH, ours,
        [&] {
          pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, kVfxBenchW, kVfxBenchH);
          pixman_image_composite32(PIXMAN_OP_DIFFERENCE, solid, nullptr, to, 0, 0, 0, 0, 0, 0, kVfxBenchW,
                                   kVfxBenchH);
        },
        true);
    pixman_image_unref(solid);
    pixman_image_unref(from);
    pixman_image_unref(to);
#else
    tarnbench::Measure(state, double(kVfxBenchW) * kVfxBenchH, ours, [] {}, false);
#endif
    const double perFrame = double(kVfxBenchW) * kVfxBenchH / (state.counters["MPix_s"].value * 1e6);
    state.counters["frame_share"] = perFrame / kVfxBenchFrameSec;
  }
  CoUninitialize();
}
BENCHMARK(BM_CookedInvert1080p)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
