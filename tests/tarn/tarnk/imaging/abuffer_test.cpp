// The polygon rasterizer: coverage (whole, half, shared edges, flat edges,
// bands), the choice of texture sampler, the pixel blend's modes, its
// agreement with the polygon's area and with ImageMagick's perspective
// distortion, and a 2160-line target with thousands of fragments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/test_env.h"
#include "tarnk/imaging/abuffer.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

using imagingtest::DibPtr;
using imagingtest::MakeDib;
using imagingtest::Px32;

// Px32 addresses four bytes a pixel, so this serves the 32-bit formats only. Colours are given in
// memory order, blue first: Fill(red.get(), 0, 0, 255, 255) makes opaque red.
void Fill(const BITMAPINFOHEADER* dib, BYTE b, BYTE g, BYTE r, BYTE a) {
  for (LONG y = 0; y < dib->biHeight; ++y) {
    for (LONG x = 0; x < dib->biWidth; ++x) {
      BYTE* p = Px32(dib, x, y);
      p[0] = b;
      p[1] = g;
      p[2] = r;
      p[3] = a;
    }
  }
}

// A rasterizer on the heap (it is large) with a frame over a target and its sources.
struct Raster {
  std::unique_ptr<A_Buffer> buffer = std::make_unique<A_Buffer>();
  // Being a member, the frame outlives Begin, so the address handed to BeginFrame stays valid
  // through DrawPoly and EndFrame. A test can also change one field and call BeginFrame again, as
  // the one with 33 sources does.
  tA_BUFFER_PARAM frame{};
  Raster() { buffer->Init(); }
  // With the defaults the nearest texel is copied at full strength. The result is BeginFrame's
  // own: 1 for an accepted frame, 0 for a refused one.
  int Begin(BITMAPINFOHEADER* target, std::initializer_list<BITMAPINFOHEADER*> sources, DWORD quality = 0,
            int mode = 0, float opacity = 1.0f) {
    // One Raster serves several frames in a test, so sources and count left by the previous frame
    // are cleared first. The caller keeps the list within the sources array; the lists here hold
    // two at most.
    frame = tA_BUFFER_PARAM{};
    frame.target = target;
    int i = 0;
    for (BITMAPINFOHEADER* s : sources) frame.sources[i++] = s;
    frame.sourceCount = i;
    frame.renderState = KV3DRS_AFFINE;
    frame.quality = quality;
    frame.blend = {16, mode, opacity, nullptr};
    return buffer->BeginFrame(&frame);
  }
};

// A polygon from corners (x, y), texture corners (0,0), (1,0), (1,1), (0,1)
// for four corners.
KV3DPOLY Poly(std::initializer_list<std::pair<float, float>> corners, int texture = 0) {
  // These are fractions of the picture. DrawPoly rewrites them as texels in the polygon it is
  // given, so a polygon is built or copied afresh for each draw.
  static const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  KV3DPOLY p{};
  int i = 0;
  for (auto [x, y] : corners) {
    p.vertices[i] = {x, y, 1.0f, 1.0f, uv[i % 4][0], uv[i % 4][1], 1.0f};
    ++i;
  }
  p.vertexCount = i;
  p.textureIndex = texture;
  return p;
}

KV3DPOLY Rect(float x0, float y0, float x1, float y1, int texture = 0) {
  return Poly({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, texture);
}

TEST(ABuffer, AlignedRectangleCopiesTexelsWithFullWeight) {
  DibPtr src = MakeDib(KVPT_RGBA32, 8, 6);
  for (LONG y = 0; y < 6; ++y) {
    for (LONG x = 0; x < 8; ++x) {
      BYTE* p = Px32(src.get(), x, y);
      // Blue depends on x alone and green on y alone, and their largest values, 210 and 200, fit a
      // byte. A texel taken from a wrong column or line therefore compares unequal.
      p[0] = BYTE(x * 30);
      p[1] = BYTE(y * 40);
      p[2] = BYTE(7 * x + 11 * y);
      p[3] = 255;
    }
  }
  DibPtr dst = MakeDib(KVPT_RGBA32, 12, 10);
  // No texel can equal this background, because the texels' alpha is 255. A pixel missed inside or
  // written outside the rectangle shows.
  Fill(dst.get(), 9, 9, 9, 9);
  Raster r;
  ASSERT_EQ(r.Begin(dst.get(), {src.get()}), 1);
  KV3DPOLY poly = Rect(2, 3, 10, 9);
  // The last two arguments are source texels per target pixel. The rectangle is as large as the
  // picture, 8 by 6, so both are 1 and pixel (9, 8) must show texel (7, 5).
  r.buffer->DrawPoly(&poly, 1.0, 1.0);
  EXPECT_EQ(poly.vertices[2].u, 8.0f);  // texels now (nearest: the width)
  EXPECT_EQ(poly.vertices[2].v, 6.0f);
  r.buffer->EndFrame();
  for (LONG y = 0; y < 10; ++y) {
    for (LONG x = 0; x < 12; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const BYTE* got = Px32(dst.get(), x, y);
      const bool inside = x >= 2 && x < 10 && y >= 3 && y < 9;
      const BYTE* want = inside ? Px32(src.get(), x - 2, y - 3) : nullptr;
      const BYTE background[4] = {9, 9, 9, 9};
      EXPECT_EQ(imagingtest::Hex(got, 4), imagingtest::Hex(want ? want : background, 4));
    }
  }
}

TEST(ABuffer, CoverageWeightsFlatEdgesAndBands) {
  DibPtr src = MakeDib(KVPT_RGBA32, 1, 1);
  Fill(src.get(), 200, 200, 200, 200);
  DibPtr dst = MakeDib(KVPT_RGBA32, 8, 8);
  Raster r;
  // The right half of pixel (0, 0) over a background of 100: the blend
  // weighs the background by 1024 - 724 and adds the 512-sample share.
  Fill(dst.get(), 100, 100, 100, 100);
  ASSERT_EQ(r.Begin(dst.get(), {src.get()}), 1);
  KV3DPOLY half = Rect(0.5f, 0, 3, 1);
  r.buffer->DrawPoly(&half, 1, 1);
  r.buffer->EndFrame();
  // 100 * 300 >> 10 is 29 and 200 * 512 >> 10 is 100, so 129 is expected. An even mix would give
  // 150; the weights 300 and 512 do not add up to 1024.
  EXPECT_EQ(Px32(dst.get(), 0, 0)[0], ((100 * (1024 - 724)) >> 10) + ((200 * 512) >> 10));
  EXPECT_EQ(Px32(dst.get(), 1, 0)[0], 200);
  EXPECT_EQ(Px32(dst.get(), 0, 1)[0], 100);

  struct Case {
    const char* what;
    KV3DPOLY poly;
    // Fragments are counted for each band of a line, whether or not the band ends up visible.
    int fragments;
  };
  const Case cases[] = {
      {"whole lines: one fragment a line", Rect(1, 2, 5, 5), 3},
      {"flat edges only", Poly({{1, 2}, {6, 2.01f}, {3, 2.012f}}), 0},
      // A vertex strictly inside line 3 cuts it in two bands.
      {"vertex inside a line", Poly({{1, 2}, {5, 2}, {5, 3.5f}, {1, 5}}), 4},
      {"vertex on a line boundary", Poly({{1, 2}, {5, 2}, {5, 4}, {1, 5}}), 3},
      // Taken from the pool, then dropped by the clip.
      {"wholly right of the target", Rect(9, 1, 12, 3), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(r.Begin(dst.get(), {src.get()}), 1);
    KV3DPOLY poly = c.poly;
    r.buffer->DrawPoly(&poly, 1, 1);
    // The count belongs to the current frame: one Raster runs all the cases, and their numbers do
    // not add up from case to case.
    EXPECT_EQ(r.buffer->FragmentCount(), c.fragments);
    r.buffer->EndFrame();
  }
}

TEST(ABuffer, SharedEdgesAreCountedOnceAndSumsStayInAByte) {
  // Two triangles of a square, red and blue, split by its diagonal: every
  // pixel on the diagonal shows both in shares adding up to one pixel.
  DibPtr red = MakeDib(KVPT_RGBA32, 2, 2), blue = MakeDib(KVPT_RGBA32, 2, 2);
  Fill(red.get(), 0, 0, 255, 255);
  Fill(blue.get(), 255, 0, 0, 255);
  DibPtr dst = MakeDib(KVPT_RGBA32, 8, 8);
  Raster r;
  ASSERT_EQ(r.Begin(dst.get(), {red.get(), blue.get()}), 1);
  // Both triangles have the edge from (0, 0) to (8, 8). Each picture is a single colour, so the
  // texture corners a triangle happens to get from Poly make no difference.
  KV3DPOLY upper = Poly({{0, 0}, {8, 0}, {8, 8}}, 0), lower = Poly({{0, 0}, {8, 8}, {0, 8}}, 1);
  r.buffer->DrawPoly(&upper, 1, 1);
  r.buffer->DrawPoly(&lower, 1, 1);
  r.buffer->EndFrame();
  for (LONG i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const BYTE* p = Px32(dst.get(), i, i);
    // Both colours are required, because a diagonal pixel given wholly to one triangle would still
    // pass the check of the sum.
    EXPECT_GT(p[2], 0);
    EXPECT_GT(p[0], 0);
    // Two exact halves give 255 * 512 >> 10 = 127 each, 254 together.
    EXPECT_GE(p[0] + p[2], 252);  // truncation of each share, at most 2
    EXPECT_LE(p[0] + p[2], 255);
  }
  // A wholly covering fragment and a partial one on one pixel: the sums are
  // kept at 255 instead of wrapping.
  DibPtr white = MakeDib(KVPT_RGBA32, 1, 1);
  Fill(white.get(), 255, 255, 255, 255);
  Fill(dst.get(), 0, 0, 0, 0);
  ASSERT_EQ(r.Begin(dst.get(), {white.get()}), 1);
  KV3DPOLY whole = Rect(0, 0, 4, 2), part = Rect(1.5f, 0, 4, 2);
  r.buffer->DrawPoly(&whole, 1, 1);
  r.buffer->DrawPoly(&part, 1, 1);
  r.buffer->EndFrame();
  // In column 1 the whole rectangle gives 255 and the half covered by the other gives 127. Their
  // sum, 382, would wrap to 126 in a byte.
  EXPECT_EQ(Px32(dst.get(), 1, 0)[0], 255);
}

TEST(ABuffer, SamplerChoice) {
  // The frame has neither target nor sources: the render state, the quality and the two steps are
  // enough for the choice.
  tA_BUFFER_PARAM f{};
  struct Case {
    const char* what;
    KV3DRENDERSTATE state;
    DWORD quality;
    double sx, sy;
    KVABSAMPLER want;
  };
  const DWORD area = KVAB_ALLOW_AREA, cubic = KVAB_ALLOW_CUBIC;
  // A step above 1 reduces the picture, one below 1 enlarges it. Area sampling needs its flag and
  // a step beyond 1.25; one such axis is enough, as 1.3 by 1.0 shows. With one axis enlarged and
  // the other slightly reduced, the combined sampler needs both flags, otherwise bilinear is
  // taken. Quality 2 stays with the nearest texel even when both flags are set.
  const Case cases[] = {
      {"perspective", KV3DRS_PERSPECTIVE, 0, 1, 1, &A_Buffer::SamplePerspective},
      {"low quality", KV3DRS_AFFINE, 2 | area | cubic, 3, 3, &A_Buffer::SampleNearest},
      {"reduced by 1.25 exactly", KV3DRS_AFFINE, 4 | area, 1.25, 1.25, &A_Buffer::SampleBilinear},
      {"reduced by more", KV3DRS_AFFINE, 4 | area, 1.3, 1.0, &A_Buffer::SampleArea},
      {"reduced, area not allowed", KV3DRS_AFFINE, 4 | cubic, 2, 2, &A_Buffer::SampleBilinear},
      {"enlarged", KV3DRS_AFFINE, 4 | cubic, 0.5, 0.5, &A_Buffer::SampleCubic},
      {"one axis each way", KV3DRS_AFFINE, 4 | area | cubic, 0.5, 1.1, &A_Buffer::SampleCubicArea},
      {"one axis each way, no area", KV3DRS_AFFINE, 4 | cubic, 0.5, 1.1, &A_Buffer::SampleBilinear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.renderState = c.state;
    f.quality = c.quality;
    // The steps are passed in fixed point with 16384 for 1.0. The limit of 1.25 is exactly 20480,
    // so that case tests the boundary itself; 1.3 becomes 21299.
    EXPECT_EQ(A_Buffer::ChooseSampler(&f, int32_t(c.sx * 16384), int32_t(c.sy * 16384)), c.want);
  }
}

TEST(ABuffer, BilinearReachesTheLastTexelAndServesOneTexelPictures) {
  DibPtr one = MakeDib(KVPT_RGBA32, 1, 1);
  Fill(one.get(), 10, 20, 30, 255);
  DibPtr dst = MakeDib(KVPT_RGBA32, 4, 4);
  Raster r;
  ASSERT_EQ(r.Begin(dst.get(), {one.get()}, 4), 1);
  // The picture is stretched over 16 pixels, yet its extent of w - 1 is zero, so each of them
  // reads at texel 0.
  KV3DPOLY poly = Rect(0, 0, 4, 4);
  r.buffer->DrawPoly(&poly, 0.25, 0.25);
  EXPECT_EQ(poly.vertices[2].u, 0.0f);  // the bilinear extent is w - 1
  r.buffer->EndFrame();
  // Hex puts a space after each byte, the last one included, so the expected string ends in one.
  EXPECT_EQ(imagingtest::Hex(Px32(dst.get(), 3, 3), 4), "0A 14 1E FF ");

  // A two-texel ramp drawn 1:1: the right column reads texel 0 at its right
  // end, so it shows texel 1 only through the weight.
  DibPtr ramp = MakeDib(KVPT_RGBA32, 3, 1);
  Fill(ramp.get(), 0, 0, 0, 255);
  for (LONG x = 0; x < 3; ++x) Px32(ramp.get(), x, 0)[0] = BYTE(x * 100);
  ASSERT_EQ(r.Begin(dst.get(), {ramp.get()}, 4), 1);
  // The texels are 0, 100 and 200, and an extent of 2 is spread over 3 pixels, so u moves by 2/3 a
  // pixel, starting at 0. Column 1 reads 100 * 2/3 = 66, and column 2, at u = 4/3, reads 100 +
  // 100/3 = 133.
  KV3DPOLY wide = Rect(0, 0, 3, 1);
  r.buffer->DrawPoly(&wide, 1, 1);
  r.buffer->EndFrame();
  EXPECT_EQ(Px32(dst.get(), 0, 0)[0], 0);
  EXPECT_EQ(Px32(dst.get(), 1, 0)[0], 66);  // u = 2/3 texel
  EXPECT_EQ(Px32(dst.get(), 2, 0)[0], 133);
}

TEST(ABuffer, RefusesFramesAndPolygonsItCannotDraw) {
  DibPtr src = MakeDib(KVPT_RGBA32, 2, 2), dst = MakeDib(KVPT_RGBA32, 4, 4);
  DibPtr grey = MakeDib(KVPT_GRAY8, 2, 2), wide = MakeDib(KVPT_RGBA64, 2, 2);
  Raster r;
  EXPECT_EQ(r.buffer->BeginFrame(nullptr), 0);
  EXPECT_EQ(r.Begin(dst.get(), {}), 0);
  // The unsuitable picture comes second, which shows that BeginFrame looks beyond the first
  // source.
  EXPECT_EQ(r.Begin(dst.get(), {src.get(), grey.get()}), 0);
  EXPECT_EQ(r.Begin(dst.get(), {wide.get()}), 0);
  ASSERT_EQ(r.Begin(dst.get(), {src.get()}), 1);
  // The frame was accepted a moment ago, so the count is the one possible cause of the refusal.
  r.frame.sourceCount = 33;
  EXPECT_EQ(r.buffer->BeginFrame(&r.frame), 0);
  ASSERT_EQ(r.Begin(dst.get(), {src.get()}), 1);
  KV3DPOLY two = Rect(0, 0, 4, 4);
  two.vertexCount = 2;
  KV3DPOLY many = Rect(0, 0, 4, 4);
  many.vertexCount = 37;
  // The frame has a single source, so index 1 is the first one past the end.
  KV3DPOLY otherSource = Rect(0, 0, 4, 4, 1);
  KV3DPOLY negative = Rect(0, 0, 4, 4, -1);
  for (KV3DPOLY* p : {&two, &many, &otherSource, &negative}) r.buffer->DrawPoly(p, 1, 1);
  // A refused polygon takes no fragment and leaves the frame usable: the triangle below is drawn
  // in the same one.
  EXPECT_EQ(r.buffer->FragmentCount(), 0);
  KV3DTRIANGLE triangle{{{0, 0, 1, 1, 0, 0, 1}, {4, 0, 1, 1, 1, 0, 1}, {0, 4, 1, 1, 0, 1, 1}}, 0};
  r.buffer->DrawTriangle(&triangle);
  EXPECT_EQ(r.buffer->FragmentCount(), 4);
  r.buffer->EndFrame();
}

TEST(ABuffer, ThePixelBlendByMode) {
  tKVDIBXCHGPARAMS texture{}, background{};
  tKVDIBBLENDPARAMS blend{};
  blend.mode = 1;
  ASSERT_EQ(KvXCHGGetFunctionPointers(KVPT_RGBA32, KVPT_RGBA32, 35, &texture, &blend), S_OK);
  ASSERT_EQ(KvXCHGGetFunctionPointers(KVPT_RGBA32, KVPT_RGBA32, 35, &background, &blend), S_OK);
  struct Case {
    const char* what;
    int mode;
    // Full opacity is 16384 and full weight is 1024.
    int32_t opacity, weight;
    BYTE s[4];  // blue, green, red, alpha
    BYTE want[4];
  };
  // Background (100, 150, 200, 128) throughout.
  const Case cases[] = {
      {"copy ignores the opacity", 0, 8192, 1024, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"copy, partial cover", 0, 16384, 512, {10, 10, 10, 10}, {60, 85, 110, 74}},
      {"add, alpha too", 1, 16384, 1024, {100, 100, 100, 100}, {200, 250, 255, 228}},
      {"add, half strength", 1, 8192, 1024, {100, 100, 100, 100}, {150, 200, 250, 178}},
      {"subtract keeps alpha", 2, 16384, 1024, {50, 200, 50, 100}, {50, 0, 150, 128}},
      {"multiply", 3, 16384, 1024, {255, 0, 128, 255}, {100, 0, 100, 128}},
      {"source alpha, opaque", 4, 16384, 1024, {1, 2, 3, 255}, {1, 2, 3, 255}},
      {"source alpha, clear", 4, 16384, 1024, {1, 2, 3, 0}, {100, 150, 200, 128}},
      {"no such mode", 42, 16384, 1024, {1, 2, 3, 4}, {100, 150, 200, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BYTE pixel[4] = {100, 150, 200, 128};
    // This is the only pointer to the pixel, so WritePixel finds the background through it as well
    // as storing the result there.
    texture.writePtr = pixel;
    const tKVCOMPOSITEPARAMS params{16, c.mode, float(c.opacity) / 16384, nullptr};
    // The colours go in red first, while the table lists them blue first.
    A_Buffer::WritePixel(&params, c.opacity, &texture, &background, c.weight, c.s[2], c.s[1], c.s[0], c.s[3]);
    EXPECT_EQ(imagingtest::Hex(pixel, 4), imagingtest::Hex(c.want, 4));
    // The pointer moves on one pixel in each case, even for the unknown mode that leaves the pixel
    // alone; a caller walking along a line depends on that.
    EXPECT_EQ(texture.writePtr, pixel + 4);
  }
}

TEST(ABuffer, SummedCoverageIsThePolygonsArea) {
  DibPtr white = MakeDib(KVPT_RGBA32, 1, 1);
  Fill(white.get(), 255, 255, 255, 255);
  DibPtr dst = MakeDib(KVPT_RGBA32, 64, 48);
  Raster r;
  // Both shapes lie wholly inside the 64 by 48 target, so clipping takes nothing from the sum.
  const std::pair<float, float> shapes[][4] = {
      {{5.3f, 4.7f}, {50.2f, 9.1f}, {44.6f, 40.35f}, {9.9f, 35.2f}},
      {{31.5f, 1.25f}, {60.75f, 24.5f}, {31.5f, 46.5f}, {2.2f, 24.5f}},
  };
  for (const auto& shape : shapes) {
    // Over black the background adds nothing, so a byte divided by 255 is the covered share of its
    // pixel. Pixels left by the previous shape would be counted too.
    Fill(dst.get(), 0, 0, 0, 0);
    ASSERT_EQ(r.Begin(dst.get(), {white.get()}), 1);
    KV3DPOLY poly = Poly({shape[0], shape[1], shape[2], shape[3]});
    r.buffer->DrawPoly(&poly, 1, 1);
    r.buffer->EndFrame();
    double sum = 0, area = 0, perimeter = 0;
    for (LONG y = 0; y < 48; ++y) {
      for (LONG x = 0; x < 64; ++x) sum += Px32(dst.get(), x, y)[0] / 255.0;
    }
    for (int i = 0; i < 4; ++i) {
      const auto [x0, y0] = shape[i];
      const auto [x1, y1] = shape[(i + 1) % 4];
      // Cross products of successive corners add up to twice the area, with a sign that depends on
      // the direction of travel; hence the fabs and the halving below. For the second shape this
      // gives about 1,325 pixels, with a tolerance near 1.2.
      area += double(x0) * y1 - double(x1) * y0;
      perimeter += std::hypot(x1 - x0, y1 - y0);
    }
    area = std::fabs(area) / 2;
    // Each edge pixel loses at most a byte's truncation and its samples'
    // rounding: under a 128th of a pixel per pixel of edge.
    EXPECT_NEAR(sum, area, perimeter / 128) << "area " << area;
  }
}

TEST(ABuffer, RotatedQuadMatchesImageMagickPerspectiveDistort) {
  tarn_test::TempDir dir;
  const LONG sw = 64, sh = 48, dw = 160, dh = 120;
  DibPtr src = MakeDib(KVPT_RGB32, sw, sh);
  // The sizes in this header, in the one for our picture and in the viewport option are literals
  // and must follow sw, sh, dw and dh. PAM stores red first, so the bytes are appended in reverse.
  std::string pam = "P7\nWIDTH 64\nHEIGHT 48\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
  for (LONG y = 0; y < sh; ++y) {
    for (LONG x = 0; x < sw; ++x) {
      BYTE* p = Px32(src.get(), x, y);
      p[0] = BYTE(128 + 100 * std::sin(0.2 * x) * std::cos(0.15 * y));
      p[1] = BYTE(x * 4);
      p[2] = BYTE(y * 5);
      p[3] = 0;
      pam += char(p[2]);
      pam += char(p[1]);
      pam += char(p[0]);
    }
  }
  tarn_test::WriteFile(dir.file("src.pam"), pam);
  DibPtr dst = MakeDib(KVPT_RGB32, dw, dh);
  // The source turned by 20 degrees and enlarged 1.5 times about the target's centre.
  const double angle = 20 * 3.14159265358979 / 180, scale = 1.5;
  std::pair<float, float> corners[4];
  const double sx[4] = {0, double(sw), double(sw), 0}, sy[4] = {0, 0, double(sh), double(sh)};
  std::string points;
  for (int i = 0; i < 4; ++i) {
    const double x = (sx[i] - sw / 2.0) * scale, y = (sy[i] - sh / 2.0) * scale;
    // The first corner is (-48, -36) from the centre after scaling, and the turn takes it to about
    // (47.2, 9.8). The corners keep the order of Poly's texture corners.
    corners[i] = {float(dw / 2.0 + x * std::cos(angle) - y * std::sin(angle)),
                  float(dh / 2.0 + x * std::sin(angle) + y * std::cos(angle))};
    points += std::to_string(sx[i]) + "," + std::to_string(sy[i]) + " " + std::to_string(corners[i].first) + "," +
              std::to_string(corners[i].second) + " ";
  }
  Raster r;
  ASSERT_EQ(r.Begin(dst.get(), {src.get()}, 4), 1);
  KV3DPOLY poly = Poly({corners[0], corners[1], corners[2], corners[3]});
  // Enlarging 1.5 times means stepping 2/3 of a texel for each target pixel.
  r.buffer->DrawPoly(&poly, 1 / scale, 1 / scale);
  r.buffer->EndFrame();
  std::string ours = "P7\nWIDTH 160\nHEIGHT 120\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
  for (LONG y = 0; y < dh; ++y) {
    for (LONG x = 0; x < dw; ++x) {
      const BYTE* p = Px32(dst.get(), x, y);
      ours += char(p[2]);
      ours += char(p[1]);
      ours += char(p[0]);
    }
  }
  tarn_test::WriteFile(dir.file("ours.pam"), ours);
  // The Triangle filter interpolates linearly, the counterpart of the bilinear sampler used above.
  const std::string distort = "/usr/bin/convert " + dir.file("src.pam") +
                              " -virtual-pixel black -define distort:viewport=160x120+0+0 -filter Triangle"
                              " -distort Perspective '" +
                              points + "' " + dir.file("im.png");
  // ImageMagick is a requirement here: without it the test fails rather than being skipped.
  ASSERT_EQ(std::system(distort.c_str()), 0);
  // The edges differ in how each side anti-aliases; judge the middle.
  const std::string crop = " -crop 60x40+50+40 +repage ";
  // The crop is centred on (80, 60) and lies wholly inside the turned picture. compare prints its
  // figure on stderr, hence the redirection.
  const std::string psnr = imagingtest::RunCapture(
      "/usr/bin/convert " + dir.file("ours.pam") + crop + dir.file("a.png") + " && /usr/bin/convert " +
      dir.file("im.png") + crop + dir.file("b.png") + " && /usr/bin/compare -metric PSNR " + dir.file("a.png") +
      " " + dir.file("b.png") + " null: 2>&1");
  // 34 dB is a root mean square difference of about 5 levels out of 255. Text that does not start
  // with a number is read as 0 and fails too.
  EXPECT_GT(std::atof(psnr.c_str()), 34.0) << psnr;
}

TEST(ABuffer, TallTargetsManyFragmentsAndTheLastColumn) {
  // 300 quads side by side across 17 lines near the bottom of a 2160-line
  // target: 5,100 fragments, 300 on each line, every one drawn.
  const LONG W = 3840, H = 2160;
  // The gaps and the pixel beside the edge are expected to be 0 without a Fill, so the test relies
  // on MakeDib returning zeroed pixels.
  DibPtr dst = MakeDib(KVPT_RGB32, W, H);
  DibPtr a = MakeDib(KVPT_RGB32, 1, 1), b = MakeDib(KVPT_RGB32, 1, 1);
  Fill(a.get(), 10, 20, 30, 0);
  Fill(b.get(), 40, 50, 60, 0);
  Raster r;
  ASSERT_EQ(r.Begin(dst.get(), {a.get(), b.get()}), 1);
  for (int i = 0; i < 300; ++i) {
    // Each quad is 10 columns wide in a pitch of 12, which leaves two empty columns, and the
    // colours alternate. A fragment lost or put in a neighbour's place is thus noticed.
    KV3DPOLY quad = Rect(float(i * 12), 2140, float(i * 12 + 10), 2157, i % 2);
    r.buffer->DrawPoly(&quad, 1, 1);
  }
  // Half of the last column, on a line of its own.
  KV3DPOLY edge = Rect(W - 0.5f, 100, W + 5.0f, 101);
  r.buffer->DrawPoly(&edge, 1, 1);
  EXPECT_EQ(r.buffer->FragmentCount(), 300 * 17 + 1);
  r.buffer->EndFrame();
  for (LONG y : {2140L, 2150L, 2156L}) {
    for (int i = 0; i < 300; ++i) {
      SCOPED_TRACE(testing::Message() << "quad " << i << " line " << y);
      // Column 5 of the pitch is inside the quad and column 11 in the gap. The lines tested are
      // the first, a middle and the last of the 17.
      const BYTE* p = Px32(dst.get(), i * 12 + 5, y);
      ASSERT_EQ(p[0], i % 2 ? 40 : 10);
      ASSERT_EQ(Px32(dst.get(), i * 12 + 11, y)[0], 0);
    }
  }
  EXPECT_EQ(Px32(dst.get(), W - 1, 100)[0], (10 * 512) >> 10);
  EXPECT_EQ(Px32(dst.get(), W - 2, 100)[0], 0);
  // The pool keeps its grown blocks: the next frame is drawn as well.
  ASSERT_EQ(r.Begin(dst.get(), {a.get(), b.get()}), 1);
  // These two lines at the very bottom were not touched by the first frame, so the 40 read below
  // can only come from this one.
  KV3DPOLY again = Rect(0, 2158, 4, 2160, 1);
  r.buffer->DrawPoly(&again, 1, 1);
  r.buffer->EndFrame();
  EXPECT_EQ(Px32(dst.get(), 2, 2159)[0], 40);
}

}  // namespace
