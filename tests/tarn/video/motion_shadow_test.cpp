// Track motion: polygon clipping to the frame, degenerate and outside quads,
// texture orientation; shadow and glow coverage and the levels curve.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/tarn/video/video_fixture.h"
#include "video/motion.h"
#include "video/shadowglow.h"

namespace {

using videotest::Bgra;
using videotest::PixelOf;

// The corners run from top left through top right and bottom right to bottom left, with y
// downwards. The order matters because corner 0 carries the source's origin. The angle stays 0.
tKVMOTIONQUAD MotionTestQuadAt(float x0, float y0, float x1, float y1) {
  tKVMOTIONQUAD q{};
  const float c[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) {
    q.corners[i][0] = c[i][0];
    q.corners[i][1] = c[i][1];
  }
  q.centreX = (x0 + x1) / 2;
  q.centreY = (y0 + y1) / 2;
  return q;
}

struct MotionTestCase {
  const char* name;
  tKVMOTIONQUAD quad;
  int covered;  // pixels of the 16 x 12 frame left non-transparent
};

TEST(TrackMotion, QuadsAreClippedToTheFrameOrDrawNothing) {
  // Inside covers 4 x 4 pixels. Half outside keeps x 12 to 16 of its 8 columns over 4 rows, again
  // 16. In the degenerate case 2.0000001f rounds to exactly 2.0f, so the quad has no width at all.
  const MotionTestCase cases[] = {
      {"inside", MotionTestQuadAt(2, 2, 6, 6), 16},
      {"half outside", MotionTestQuadAt(12, 0, 20, 4), 16},
      {"wholly outside", MotionTestQuadAt(20, 20, 30, 30), 0},
      {"degenerate top edge", MotionTestQuadAt(2, 2, 2.0000001f, 6), 0},
  };
  for (const MotionTestCase& c : cases) {
    // A fresh fixture and blank frame for each case keep pixels drawn by one case out of the next
    // one's count.
    videotest::RenderFixture f;
    tKVFRAMEBUF* src = FramePool_Acquire(&f.ctx.mainPool, TRUE, nullptr);
    videotest::FillRecord(src, {200, 100, 50, 255});
    tKVFRAMEBUF* dst = VideoRender_BlankFrame(&f.ctx, nullptr);
    tKVVIDEOLAYER layer{};
    layer.flags = KVLAYER_MOTION;
    layer.opacity = 1.0f;
    layer.quad = c.quad;
    // A quad that draws nothing still answers S_OK, so the pixel count is what tells the cases
    // apart.
    EXPECT_EQ(Motion_DrawLayer(&f.ctx, &layer, nullptr, dst, SIZE{16, 12}, src, SIZE{16, 12}, 3), S_OK) << c.name;
    int covered = 0;
    for (LONG y = 0; y < 12; ++y) {
      for (LONG x = 0; x < 16; ++x) covered += PixelOf(dst, x, y)[3] == 255;
    }
    EXPECT_EQ(covered, c.covered) << c.name;
    VideoFrame_Release(src);
    VideoFrame_Release(dst);
  }
}

TEST(TrackMotion, ClipKeepsTextureCoordinatesOfTheVisiblePart) {
  tKVPOLYGON frame{};
  const float xy[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  for (int i = 0; i < 4; ++i) frame.vertices[i] = KVPOLYVERTEX{xy[i][0], xy[i][1], 1, 1, 0, 0, 1};
  frame.count = 4;
  KVCLIPPLANE planes[4];
  // One plane comes from each edge of the frame polygon, four for its four vertices.
  ASSERT_EQ(Motion_PlanesFromPolygon(planes, &frame), 4);
  // A quad from x = 5 to 15: the right half falls outside.
  tKVPOLYGON quad{};
  // The columns are x, y, u and v.
  const float q[4][4] = {{5, 0, 0, 0}, {15, 0, 1, 0}, {15, 10, 1, 1}, {5, 10, 0, 1}};
  for (int i = 0; i < 4; ++i) quad.vertices[i] = KVPOLYVERTEX{q[i][0], q[i][1], 1, 1, q[i][2], q[i][3], 1};
  quad.count = 4;
  ASSERT_TRUE(Motion_ClipPolygon(&quad, planes, 4));
  float maxX = 0, maxU = 0;
  // Clipping works in place and may change the number and order of vertices, so the largest values
  // are searched for up to the new count. At the cut, u is (10 - 5) / (15 - 5) = 0.5.
  for (int i = 0; i < quad.count; ++i) {
    maxX = std::max(maxX, quad.vertices[i].x);
    maxU = std::max(maxU, quad.vertices[i].u);
  }
  EXPECT_FLOAT_EQ(maxX, 10.0f);
  EXPECT_FLOAT_EQ(maxU, 0.5f);
}

TEST(TrackMotion, RotatedQuadKeepsCornerZeroOnTheSourceOrigin) {
  videotest::RenderFixture f;
  tKVFRAMEBUF* src = FramePool_Acquire(&f.ctx.mainPool, TRUE, nullptr);
  videotest::FillRecord(src, {0, 0, 0, 255});
  for (LONG y = 0; y < 6; ++y) {
    // Byte 0 of a pixel is blue, and the alpha of 255 from the fill is left as it is.
    for (LONG x = 0; x < 8; ++x) *videotest::RecordPixel(src, x, y) = 255;  // top-left quarter blue
  }
  tKVFRAMEBUF* dst = VideoRender_BlankFrame(&f.ctx, nullptr);
  tKVVIDEOLAYER layer{};
  layer.flags = KVLAYER_MOTION;
  layer.opacity = 1.0f;
  // Turned half a turn: corner 0 at the bottom right.
  tKVMOTIONQUAD q{};
  const float c[4][2] = {{16, 12}, {0, 12}, {0, 0}, {16, 0}};
  for (int i = 0; i < 4; ++i) {
    q.corners[i][0] = c[i][0];
    q.corners[i][1] = c[i][1];
  }
  layer.quad = q;
  ASSERT_EQ(Motion_DrawLayer(&f.ctx, &layer, nullptr, dst, SIZE{16, 12}, src, SIZE{16, 12}, 3), S_OK);
  // Half a turn sends destination (14, 10) to about (1, 1) in the source, inside the blue quarter,
  // and (1, 1) to the black far corner. The wide thresholds leave room for filtering.
  EXPECT_GT(PixelOf(dst, 14, 10)[0], 200);
  EXPECT_LT(PixelOf(dst, 1, 1)[0], 50);
  VideoFrame_Release(src);
  VideoFrame_Release(dst);
}

// One 4 x 1 destination under a drawing whose alphas are listed.
struct ShadowTestCase {
  const char* name;
  int kind;
  float colour[4];
  float intensity;
  DWORD flags;
  BYTE drawingAlpha;
  Bgra expected;
};

TEST(ShadowGlow, CoverageTable) {
  // Alpha 128 keeps 127/255 of the destination: 200 becomes 99.6, stored as 100, and 50 becomes
  // 25. For the thin curve, 220/255 is 0.863, below its 0.9 threshold, so the destination is
  // unchanged.
  const ShadowTestCase cases[] = {
      {"colour alpha 0 leaves it", KVSHADOWGLOW_SHADOW, {0, 0, 0, 0}, 0, 0, 255, {200, 100, 50, 128}},
      {"black shadow at full", KVSHADOWGLOW_SHADOW, {0, 0, 0, 1}, 0, 0, 255, {0, 0, 0, 255}},
      {"black shadow at 128 halves", KVSHADOWGLOW_SHADOW, {0, 0, 0, 1}, 0, 0, 128, {100, 50, 25, 128}},
      {"glow at full replaces", KVSHADOWGLOW_GLOW, {1, 0, 1, 1}, 0, 0, 255, {255, 0, 255, 255}},
      {"thin curve hides alpha below 0.9", KVSHADOWGLOW_SHADOW, {0, 0, 0, 1}, 1.0f, KVSHADOW_THIN_CURVE, 220,
       {200, 100, 50, 128}},
  };
  for (const ShadowTestCase& c : cases) {
    BYTE dst[4][4], drawing[4][4];
    for (int i = 0; i < 4; ++i) {
      const BYTE d[4] = {200, 100, 50, 128};
      std::memcpy(dst[i], d, 4);
      const BYTE s[4] = {0, 0, 0, c.drawingAlpha};
      std::memcpy(drawing[i], s, 4);
    }
    tKVSHADOWGLOW rec{};
    rec.kind = c.kind;
    // Only the parameters belonging to the case's kind are filled; the other set stays zero.
    tKVGLOWPARAMS& p = c.kind == KVSHADOWGLOW_SHADOW ? rec.shadow : rec.glow;
    std::memcpy(p.colour, c.colour, sizeof p.colour);
    p.intensity = c.intensity;
    p.flags = c.flags;
    const tKVMOTIONQUAD quad = MotionTestQuadAt(0, 0, 4, 1);
    const RECT r{0, 0, 4, 1};
    // Both images are a single row of 4 pixels at 4 bytes, hence the stride of 16.
    ASSERT_EQ(Motion_DrawShadowGlow(&dst[0][0], &r, 16, &drawing[0][0], &r, 16, 4, &rec, &quad), S_OK) << c.name;
    EXPECT_EQ((Bgra{dst[2][0], dst[2][1], dst[2][2], dst[2][3]}), c.expected) << c.name;
  }
  tKVSHADOWGLOW rec{};
  const RECT r{0, 0, 1, 1};
  BYTE px[4] = {};
  // A missing quad is refused with an error instead of falling back to the rectangle.
  EXPECT_EQ(Motion_DrawShadowGlow(px, &r, 4, px, &r, 4, 4, &rec, nullptr), E_INVALIDARG);
}

TEST(ShadowGlow, QuadTurnedBy45DegreesMeasuresItsUprightSize) {
  // Turned by 45 degrees, a 40 x 10 quad spreads over (40 + 10) x 0.707, about 35.4, which is why
  // the first check asks for more than 30.
  tKVMOTIONQUAD q = MotionTestQuadAt(0, 0, 40, 10);
  Quad_Rotate(&q, M_PI / 4, nullptr);
  EXPECT_GT(Quad_WidthExtent(&q), 30.0f);  // the turned spread
  // Turning back by the stored angle relies on Quad_Rotate recording the turn in the quad. The
  // tolerance below allows for float rounding.
  Quad_Rotate(&q, -q.angle, nullptr);
  EXPECT_NEAR(Quad_WidthExtent(&q), 40.0f, 1e-3);
  EXPECT_NEAR(Quad_HeightExtent(&q), 10.0f, 1e-3);
}

TEST(ShadowGlow, LevelsTableRampsBetweenItsBlackAndWhitePoints) {
  BYTE t[256];
  // Entry 229 is 0.898 of full scale, below the black point of 0.9, and gives 0. Entry 242 is
  // 0.949, about halfway up the ramp, near 125. The function answers 1 when it fills the table and
  // 0 for a null one.
  ASSERT_EQ(Levels_BuildTable(KVLEVELS_TABLE8, 0.9, 1.0, 0.0, 1.0, 1.0, t), 1);
  EXPECT_EQ(t[229], 0);
  EXPECT_GT(t[242], 100);
  EXPECT_EQ(t[255], 255);
  EXPECT_EQ(Levels_BuildTable(KVLEVELS_TABLE8, 0, 1, 0, 1, 1, nullptr), 0);
}

}  // namespace
