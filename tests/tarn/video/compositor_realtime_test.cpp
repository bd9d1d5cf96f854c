// Composing a frame allocates nothing once the pools are warm: two layers
// blended at 0.5 over each other and a layer in track motion, frame after
// frame, counted by the real-time probe.
#include <gtest/gtest.h>

#include <vector>

#include "platform/threads/rtprobe.h"
#include "support/rt_alloc_probe.h"
#include "tests/tarn/video/video_fixture.h"
#include "video/compositor.h"

namespace {

constexpr LONG kRtW = 32, kRtH = 24;

// Frames from one buffer made in advance.
class RtStaticStream final : public videotest::StubVideoStream {
 public:
  RtStaticStream() : StubVideoStream(30.0, 100), pixels_(size_t(kRtW) * kRtH, 0xFF336699u) {
    KvVideo_InitBitmapInfo(&header_, KVPT_RGB32, kRtW, kRtH, nullptr, 0, nullptr);
  }
  HRESULT STDMETHODCALLTYPE ReadFrame(LONGLONG, void** pixels, LONG* stride, BITMAPINFOHEADER** header, DWORD,
                                      LONGLONG*, DWORD, void*) override {
    *pixels = pixels_.data();
    *stride = kRtW * 4;
    *header = &header_;
    return S_OK;
  }

 private:
  std::vector<DWORD> pixels_;
  BITMAPINFOHEADER header_{};
};

TEST(CompositorRealtime, ComposingAllocatesNothingOnceWarm) {
#ifdef RT_ALLOC_PROBE_SANITIZED
  GTEST_SKIP() << "the sanitizer owns the allocator";
#endif
  videotest::RenderFixture f(kRtW, kRtH);
  auto* stream = new RtStaticStream();
  const RECT full{0, 0, kRtW * KVSUBPIXEL_ONE, kRtH * KVSUBPIXEL_ONE};
  tKVVIDEOEVENTSLICE events[3]{};
  for (tKVVIDEOEVENTSLICE& e : events) {
    e.reader = stream;
    e.frameCount = 100;
    e.rateFactor = 1.0;
    e.crop = e.destination = full;
    e.level = e.transitionLevel = 1.0f;
    e.rate = 30.0;
    e.pixelAspect = 1.0;
    e.alphaMode = -1;
    e.pixelType = KVPT_RGBA32;
  }
  tKVVIDEOLAYER layers[3]{};
  for (int i = 0; i < 3; ++i) {
    layers[i].countA = 1;
    layers[i].eventsA = &events[i];
    layers[i].opacity = i == 0 ? 1.0f : 0.5f;
    layers[i].mode = i == 0 ? 4 : 0;
    layers[i].destination = full;
  }
  // The top layer turned a little, in track motion.
  layers[2].flags = KVLAYER_MOTION;
  const float corners[4][2] = {{4, 2}, {28, 5}, {25, 22}, {2, 19}};
  for (int k = 0; k < 4; ++k) {
    layers[2].quad.corners[k][0] = corners[k][0];
    layers[2].quad.corners[k][1] = corners[k][1];
  }
  tKVVIDEOSLICE slice{};
  slice.layerCount = 3;
  slice.layers = layers;
  auto render = [&](int64_t frame) {
    for (tKVVIDEOEVENTSLICE& e : events) e.frame = frame;
    tKVFRAMEBUF* out = nullptr;
    ASSERT_EQ(VideoComp_RenderSlice(&slice, &f.ctx, &out, 0, f.format, FALSE), S_OK);
    VideoFrame_Release(out);
  };
  for (int64_t n = 0; n < 3; ++n) render(n);  // warm-up: pools, rasterizer
  Plat_RtProbeReset();
  {
    PlatRtSpan span;
    for (int64_t n = 3; n < 10; ++n) render(n);
  }
  EXPECT_EQ(Plat_RtProbeTotals().allocations, 0u);
  Plat_RtProbeReset();
  stream->Release();
}

}  // namespace
