// The slice compositor over a stream of solid frames: empty slices, full
// opaque layers, opacity, cross-faded events, rate conversion, and records
// all handed back after every frame.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tarnk/imageproc/composite.h"
#include "tests/tarn/video/video_fixture.h"
#include "video/compositor.h"
#include "video/videodevices.h"

namespace {

using videotest::Bgra;
using videotest::PixelOf;
using videotest::RenderFixture;
using videotest::SolidStream;

// Builds slices by hand from events and layers, renders them through the compositor and compares
// pixels with colours worked out from the source frames. The solid streams make this simple: blue
// is ten times the frame number, green is fixed for each stream, and a single pixel stands for the
// whole picture. CompTestEvent and CompTestLayer give a plain full-size opaque case, and each test
// changes just the fields it is about. The slices hold bare pointers to layers, events and
// streams, so these must outlive the render. Lent and returned counts show whether borrowed frames
// went back.
constexpr LONG kCompTestW = 16, kCompTestH = 12;

tKVVIDEOEVENTSLICE CompTestEvent(SolidStream* s, int64_t frame, float level = 1.0f) {
  tKVVIDEOEVENTSLICE e{};
  e.reader = s;
  e.frame = frame;
  e.frameCount = 10;
  e.rateFactor = 1.0;
  // Crop and destination are the same rectangle in subpixel units, so the frame is drawn at its
  // own size and no scaling blurs the expected colour.
  e.crop = RECT{0, 0, kCompTestW * KVSUBPIXEL_ONE, kCompTestH * KVSUBPIXEL_ONE};
  e.destination = e.crop;
  e.level = level;
  e.transitionLevel = 1.0f;
  e.rate = 30.0;
  e.pixelAspect = 1.0;
  e.alphaMode = -1;
  e.pixelType = KVPT_RGBA32;
  return e;
}

tKVVIDEOLAYER CompTestLayer(tKVVIDEOEVENTSLICE* events, int count, float opacity = 1.0f, int mode = KVCOMPOSITE_SRCALPHA) {
  tKVVIDEOLAYER l{};
  l.countA = count;
  // The layer only points at the caller's events; the array has to stay alive until the render is
  // done.
  l.eventsA = events;
  l.opacity = opacity;
  l.mode = mode;
  l.destination = RECT{0, 0, kCompTestW * KVSUBPIXEL_ONE, kCompTestH * KVSUBPIXEL_ONE};
  return l;
}

Bgra CompTestRender(RenderFixture& f, tKVVIDEOLAYER* layers, int count) {
  tKVVIDEOSLICE slice{};
  slice.layerCount = count;
  slice.layers = layers;
  tKVFRAMEBUF* out = nullptr;
  EXPECT_EQ(VideoComp_RenderSlice(&slice, &f.ctx, &out, 0, f.format, FALSE), S_OK);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(out->image->biWidth, kCompTestW);
  // The pixel is copied out before the release, because the record then returns to its pool and
  // may be reused. The busy count is checked after that, when nothing should still be held.
  const Bgra p = PixelOf(out, 5, 5);
  VideoFrame_Release(out);
  EXPECT_EQ(f.BusyRecords(), 0) << "every record goes back after the frame";
  return p;
}

TEST(SliceCompositor, LayerRulesTable) {
  RenderFixture f(kCompTestW, kCompTestH);
  auto* stream = new SolidStream(kCompTestW, kCompTestH, 30.0, 10);
  // The last argument sets this stream's green to 200 instead of 100, so a blend of the two
  // streams can be told from either one alone.
  auto* other = new SolidStream(kCompTestW, kCompTestH, 30.0, 10, 200);
  {
    SCOPED_TRACE("no layers: transparent black");
    EXPECT_EQ(CompTestRender(f, nullptr, 0), (Bgra{0, 0, 0, 0}));
  }
  {
    SCOPED_TRACE("one full opaque layer becomes the output");
    tKVVIDEOEVENTSLICE e = CompTestEvent(stream, 3);
    tKVVIDEOLAYER l = CompTestLayer(&e, 1);
    EXPECT_EQ(CompTestRender(f, &l, 1), (Bgra{30, 100, 0, 255}));
  }
  {
    SCOPED_TRACE("opacity 0.5 over a full opaque layer");
    tKVVIDEOEVENTSLICE e0 = CompTestEvent(stream, 0), e1 = CompTestEvent(other, 20 / 10);
    // Layer 0 is the full opaque base and layer 1 is blended over it at half strength: blue (0 +
    // 20) / 2 = 10, green (100 + 200) / 2 = 150.
    tKVVIDEOLAYER l[2] = {CompTestLayer(&e0, 1), CompTestLayer(&e1, 1, 0.5f, KVCOMPOSITE_BLEND)};
    const Bgra p = CompTestRender(f, l, 2);
    EXPECT_NEAR(p[0], 10, 2);   // blue 0 and 20
    EXPECT_NEAR(p[1], 150, 2);  // green 100 and 200
  }
  {
    SCOPED_TRACE("a full layer fading towards half-transparent colour is composited");
    tKVVIDEOEVENTSLICE e = CompTestEvent(stream, 1);
    tKVVIDEOLAYER l = CompTestLayer(&e, 1);
    // Without the fade this same layer would come out with alpha 255, as in the single-layer case
    // above. An alpha below that shows the source frame was not passed on untouched.
    l.fade = 1.0f;
    l.fadeColour[3] = 0.5f;
    const Bgra p = CompTestRender(f, &l, 1);
    EXPECT_LT(p[3], 255);
  }
  {
    SCOPED_TRACE("two events at levels 0.25 and 0.75");
    // The levels add up to 1, so the result is a weighted mean: blue 0.25 * 0 + 0.75 * 80 = 60,
    // green 25 + 150 = 175.
    tKVVIDEOEVENTSLICE e[2] = {CompTestEvent(stream, 0, 0.25f), CompTestEvent(other, 8, 0.75f)};
    tKVVIDEOLAYER l = CompTestLayer(e, 2);
    const Bgra p = CompTestRender(f, &l, 1);
    EXPECT_NEAR(p[0], 0.75 * 80, 2);
    EXPECT_NEAR(p[1], 0.25 * 100 + 0.75 * 200, 2);
  }
  stream->Release();
  other->Release();
}

TEST(SliceCompositor, DirectSourceOnlyForAPlainFullEvent) {
  RenderFixture f(kCompTestW, kCompTestH);
  auto* stream = new SolidStream(kCompTestW, kCompTestH, 30.0, 10);
  tKVVIDEOEVENTSLICE e = CompTestEvent(stream, 4);
  tKVVIDEOLAYER l = CompTestLayer(&e, 1);
  tKVVIDEOSLICE slice{};
  slice.layerCount = 1;
  slice.layers = &l;
  // Starts at a value no frame has, so the 4 expected below must have been written by the call.
  int64_t frame = -1;
  IKvReadVideoStream* reader = nullptr;
  EXPECT_EQ(VideoComp_FindDirectSource(&slice, &f.ctx, &frame, 0, nullptr, &reader), 1);
  EXPECT_EQ(frame, 4);
  EXPECT_EQ(reader, stream);
  tKVFRAMEBUF* out = nullptr;
  // A direct read lends the stream's own frame instead of drawing a new one, hence the shared
  // flag. Releasing the record must hand that frame back, which the equal counts check.
  ASSERT_EQ(VideoComp_ReadDirectFrame(&slice, &f.ctx, &out, nullptr, 0, nullptr), 1);
  EXPECT_TRUE(out->flags & KVFRAME_SHARED);
  EXPECT_EQ(PixelOf(out, 0, 0), (Bgra{40, 100, 0, 255}));
  VideoFrame_Release(out);
  EXPECT_EQ(stream->returned, stream->lent);
  // Opacity alone is enough to rule out the direct path, since the source pixels would then need
  // mixing.
  l.opacity = 0.5f;
  EXPECT_EQ(VideoComp_FindDirectSource(&slice, &f.ctx, &frame, 0, nullptr, &reader), 0);
  stream->Release();
}

// A device's frame buffer takes a frame as it is only in the coded format it
// names, from a slice that is one plain stream frame.
TEST(SliceCompositor, DirectReadsOnlyIntoATargetThatTakesTheStreamsFormat) {
  RenderFixture f(kCompTestW, kCompTestH);
  auto* stream = new SolidStream(kCompTestW, kCompTestH, 30.0, 10);
  tKVVIDEOEVENTSLICE e = CompTestEvent(stream, 4);
  tKVVIDEOLAYER l = CompTestLayer(&e, 1);
  tKVVIDEOSLICE slice{};
  slice.layerCount = 1;
  slice.layers = &l;
  constexpr DWORD kDv = 0x64737664;  // "dvsd"
  // Width sits in the high 16 bits and height in the low 16, so the case with 576 differs from
  // this one only in the low half. The stream's real frames are 16 by 12; the declared format and
  // size decide the match, not the pixels.
  constexpr DWORD kSize = (720u << 16) | 480u;
  struct Case {
    const char* name;
    DWORD streamFormat, streamVariant;  // format 0: the stream has none
    DWORD targetFormat, targetVariant;
    float opacity;
    int expected;
  };
  const Case cases[] = {
      {"same format and size", kDv, kSize, kDv, kSize, 1.0f, 1},
      {"the stream hands over no coded frames", 0, 0, kDv, kSize, 1.0f, 0},
      {"the target takes none", kDv, kSize, 0, 0, 1.0f, 0},
      {"another size", kDv, kSize, kDv, (720u << 16) | 576u, 1.0f, 0},
      {"another format", kDv, kSize, 0x31637664, kSize, 1.0f, 0},
      {"a layer at half opacity is composed", kDv, kSize, kDv, kSize, 0.5f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stream->directFormat[0] = c.streamFormat;
    stream->directFormat[1] = c.streamVariant;
    l.opacity = c.opacity;
    tKVDEVICEFRAMEBUFFER target{};
    // The record has to carry its own size to be accepted; the check after the loop leaves it out
    // and expects a refusal.
    target.size = sizeof target;
    target.format = c.targetFormat;
    target.variant = c.targetVariant;
    EXPECT_EQ(VideoComp_CanReadDirect(&slice, &f.ctx, &target, 0, nullptr), c.expected);
  }
  // The last case left the layer at half opacity, which is refused by itself. Full opacity is
  // restored so that the missing size is the only reason left for the 0 below.
  l.opacity = 1.0f;
  tKVDEVICEFRAMEBUFFER unsized{};
  unsized.format = kDv;
  unsized.variant = kSize;
  EXPECT_EQ(VideoComp_CanReadDirect(&slice, &f.ctx, &unsized, 0, nullptr), 0) << "a record without its size";
  EXPECT_EQ(VideoComp_CanReadDirect(&slice, &f.ctx, nullptr, 0, nullptr), 0);
  EXPECT_EQ(stream->lent, 0) << "the test reads no frame";
  stream->Release();
}

// One row of the rate table: the source's rate and position (frame plus fraction), the blue
// expected in the output, and how many frames the compositor may read to get it.
struct CompTestRateCase {
  const char* name;
  double sourceRate;
  double fraction;
  int64_t frame;
  int expectedBlue;
  size_t reads;
};

TEST(SliceCompositor, RateConversionTable) {
  // With blue at ten times the frame number, frame 2 at fraction 0.5 gives (20 + 30) / 2 = 25, and
  // at 0.25 gives 20 * 0.75 + 30 * 0.25 = 22.5, within the tolerance of 1. Frame 9 is the last of
  // ten, so it is blended with itself and stays 90. The 60 fps row expects 35, the mean of frames
  // 3 and 4.
  const CompTestRateCase cases[] = {
      {"still source never converted", KVVIDEO_STILL_RATE, 0.5, 2, 20, 1},
      {"15 fps at 0.5 shows frames n and n + 1 equally", 15.0, 0.5, 2, 25, 2},
      {"15 fps at 0.25", 15.0, 0.25, 2, 22, 2},
      {"the last frame stands in for n + 1", 15.0, 0.5, 9, 90, 2},
      {"60 fps blends the two frames of the span", 60.0, 0.0, 4, 35, 5},
  };
  for (const CompTestRateCase& c : cases) {
    RenderFixture f(kCompTestW, kCompTestH, 30.0);
    // A new stream for each row starts the read, lent and returned counts from zero.
    auto* stream = new SolidStream(kCompTestW, kCompTestH, c.sourceRate, 10);
    tKVVIDEOEVENTSLICE e = CompTestEvent(stream, c.frame);
    e.flags = KVEVENT_RATE_CONVERT;
    // Replaces the helper's 30 fps, so the event states the same rate as its stream while the
    // fixture renders at 30.
    e.rate = c.sourceRate;
    e.fraction = c.fraction;
    tKVVIDEOLAYER l = CompTestLayer(&e, 1);
    EXPECT_NEAR(CompTestRender(f, &l, 1)[0], c.expectedBlue, 1) << c.name;
    EXPECT_EQ(stream->reads.size(), c.reads) << c.name;
    EXPECT_EQ(stream->returned, stream->lent) << c.name;
    stream->Release();
  }
}

}  // namespace
