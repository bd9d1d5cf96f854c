// Rotation and perspective rotation.
#include "tarnk/imageproc/rotate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

using namespace imagingtest;

namespace {

// Checks plain and perspective rotation on small pictures whose outcome can be worked out by hand.
// Identity supplies neutral settings that the plain rotation tests pass as they are or vary, while
// the perspective settings are filled in by the tests themselves. Sources hold either a running
// byte pattern or one constant value. Where outsideMode is 1, what the destination held before the
// call is part of the expected result.
tKVDIBROTATE Identity(LONG cx, LONG cy) {
  tKVDIBROTATE r{};
  r.dstCenterX = r.srcCenterX = cx;
  r.dstCenterY = r.srcCenterY = cy;
  r.scaleX = r.scaleY = r.scaleXDivisor = r.aspect = 1.0f;
  return r;
}

void Fill(BITMAPINFOHEADER* dib) {
  BYTE* p = KvDibGetBits(dib);
  // The step of 7 is odd, so values repeat only after 256 bytes and a pixel shifted by a column or
  // a row shows up in a byte comparison.
  for (DWORD i = 0; i < dib->biSizeImage; ++i) p[i] = BYTE(i * 7 + 3);
}

TEST(DibRotate, IdentityCopiesTheSource) {
  for (DWORD flags : {0u, 0x10u}) {
    DibPtr src = MakeDib(28, 6, 5), dst = MakeDib(28, 6, 5);
    Fill(src.get());
    const tKVDIBROTATE r = Identity(3, 2);
    ASSERT_EQ(KvDibRotate(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &r, flags), S_OK);
    // With angle 0, scale 1 and equal centres the copy must be exact to the byte, under both flag
    // values.
    EXPECT_EQ(std::memcmp(KvDibGetBits(dst.get()), KvDibGetBits(src.get()), src->biSizeImage), 0) << flags;
    tKVDIBPERSPROTATE p{};
    p.dstCenterX = p.srcCenterX = 3;
    p.dstCenterY = p.srcCenterY = 2;
    p.scaleX = p.scaleY = p.scaleXFactor = 1.0f;
    DibPtr pd = MakeDib(28, 6, 5);
    ASSERT_EQ(KvDibPerspRotate(pd.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &p, flags), S_OK);
    EXPECT_EQ(std::memcmp(KvDibGetBits(pd.get()), KvDibGetBits(src.get()), src->biSizeImage), 0) << flags;
  }
}

TEST(DibRotate, UncoveredCornersShowTheBackgroundOrKeepTheDestination) {
  DibPtr src = MakeDib(28, 8, 8), dst = MakeDib(28, 8, 8);
  for (LONG y = 0; y < 8; ++y) {
    for (LONG x = 0; x < 8; ++x) std::memset(Px32(src.get(), x, y), 200, 4);
  }
  tKVDIBROTATE r = Identity(4, 4);
  // At 45 degrees the turned square reaches only 4 pixels from the centre along the picture's
  // diagonals. Pixel (7, 7) is about 4.2 away and (0, 0) about 5.7, so both corners lie outside
  // the source.
  r.angle = float(M_PI / 4);
  r.background[0] = 1.0f;  // red
  r.background[3] = 1.0f;
  ASSERT_EQ(KvDibRotate(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &r, 3), S_OK);
  // Pixels are stored blue, green, red, alpha, so red, given first in background, comes out as the
  // third byte.
  EXPECT_EQ(Hex(Px32(dst.get(), 0, 0), 4), "00 00 FF FF ");
  EXPECT_EQ(Hex(Px32(dst.get(), 7, 7), 4), "00 00 FF FF ");
  EXPECT_NEAR(Px32(dst.get(), 4, 4)[0], 200, 1);  // truncated bilinear weights
  DibPtr keep = MakeDib(28, 8, 8);
  for (LONG y = 0; y < 8; ++y) {
    for (LONG x = 0; x < 8; ++x) std::memset(Px32(keep.get(), x, y), 17, 4);
  }
  // Now uncovered pixels must keep the 17 already in the destination, although the background
  // colour is still set.
  r.outsideMode = 1;
  ASSERT_EQ(KvDibRotate(keep.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &r, 3), S_OK);
  EXPECT_EQ(Px32(keep.get(), 0, 0)[0], 17);
  EXPECT_NEAR(Px32(keep.get(), 4, 4)[0], 200, 1);
  // Softening with width 0 mixes nothing.
  DibPtr soft = MakeDib(28, 8, 8);
  const tKVDIBROTATE plain = Identity(4, 4);
  tKVDIBROTATE keepMode = plain;
  keepMode.outsideMode = 1;
  ASSERT_EQ(KvDibRotate(soft.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &keepMode, 0xF000), S_OK);
  EXPECT_EQ(Px32(soft.get(), 0, 0)[0], 200);
  // Width 2 fades the low-x edge into the destination.
  ASSERT_EQ(KvDibRotate(soft.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &keepMode,
                        0x4000 | (2u << 16) | 0x10),
            S_OK);
  EXPECT_EQ(Px32(soft.get(), 0, 3)[0], 200);  // it mixed 200 with 200
  EXPECT_EQ(KvDibRotate(soft.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, nullptr, 0), E_POINTER);
  BYTE bad[52] = {};
  // A depth of 3 is not a supported pixel format and must be turned down with E_NOTIMPL.
  reinterpret_cast<BITMAPINFOHEADER*>(bad)->biBitCount = 3;
  EXPECT_EQ(KvDibRotate(soft.get(), nullptr, nullptr, 0, reinterpret_cast<BITMAPINFOHEADER*>(bad), nullptr, nullptr,
                        0, &plain, 0),
            E_NOTIMPL);
}

TEST(DibRotate, OnePixelWidePerspectiveDestinationIsDrawn) {
  DibPtr src = MakeDib(27, 4, 4), dst = MakeDib(27, 1, 4);
  Fill(src.get());
  tKVDIBPERSPROTATE p{};
  p.perspCenterX = 2;
  p.perspCenterY = 2;
  p.tiltHorizontal = 0.3f;
  p.tiltVertical = 0.2f;
  p.scaleX = p.scaleY = p.scaleXFactor = 1.0f;
  // A destination one pixel wide has no second column from which a step along the row could be
  // measured, yet the call must succeed with both tilts set.
  EXPECT_EQ(KvDibPerspRotate(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &p, 3), S_OK);
  // Scales below 0.001 act as 0.001; a zero aspect counts as 1.
  tKVDIBROTATE r = Identity(0, 0);
  r.scaleX = 0;
  r.aspect = 0;
  EXPECT_EQ(KvDibRotate(dst.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, &r, 3), S_OK);
}

}  // namespace
