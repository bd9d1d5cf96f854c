// Interlace copy and field merge against numpy row averages, in place and
// into another picture, and their refusals.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tarnk/imageproc/fields.h"
#include "tests/tarn/tarnk/imageproc/picture_ops_reference.h"
#include "tests/tarn/tarnk/imaging/imaging_test_util.h"

namespace {

using imagingtest::DibPtr;
using imagingtest::MakeDib;
using imagingtest::Px32;

// Checks KvDibCopyInterlace and KvDibMergeFields on small pictures, against numpy row averages or
// simple line rules. FieldsRandom fills a source from a seed, the call writes to another DIB or
// back to the same one, and FieldsTopDown flattens the result for comparison. Interlace copy keeps
// one field's lines and rebuilds the others from their neighbours, while the merge copies one
// field's lines and leaves the rest of the destination alone.
std::vector<BYTE> FieldsTopDown(const BITMAPINFOHEADER* dib) {
  std::vector<BYTE> out;
  for (LONG y = 0; y < dib->biHeight; ++y) out.insert(out.end(), Px32(dib, 0, y), Px32(dib, 0, y) + 4 * dib->biWidth);
  return out;
}

DibPtr FieldsRandom(LONG w, LONG h, unsigned seed) {
  DibPtr dib = MakeDib(KVPT_RGBA32, w, h);
  std::mt19937 rng(seed);
  for (LONG y = 0; y < h; ++y) {
    for (LONG i = 0; i < 4 * w; ++i) Px32(dib.get(), 0, y)[i] = BYTE(rng());
  }
  return dib;
}

TEST(Fields, CopyInterlaceMatchesNumpyInPlaceAndIntoAnotherPicture) {
  struct Case {
    LONG w, h;
  };
  // The heights cover even and odd line counts, a single line with no neighbour, and two lines,
  // where a rebuilt line has just one.
  for (const Case c : {Case{3, 4}, Case{5, 5}, Case{2, 1}, Case{6, 2}}) {
    DibPtr src = FieldsRandom(c.w, c.h, unsigned(c.w * 31 + c.h));
    const std::vector<BYTE> before = FieldsTopDown(src.get());
    // The two jobs ask for field 0 and then field 1, and the results come back joined. The slice
    // for a field therefore starts at field * size.
    const std::vector<BYTE> want = picref::Run("fields", c.w, c.h, before, "0 / 1");
    const size_t size = before.size();
    for (int field = 0; field < 2; ++field) {
      SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " field " << field);
      const std::vector<BYTE> expect(want.begin() + field * size, want.begin() + (field + 1) * size);
      DibPtr other = MakeDib(KVPT_RGBA32, c.w, c.h), same = MakeDib(KVPT_RGBA32, c.w, c.h);
      ASSERT_EQ(KvDibCopyInterlace(other.get(), nullptr, nullptr, 0, src.get(), nullptr, nullptr, 0, field, 3), S_OK);
      EXPECT_EQ(FieldsTopDown(other.get()), expect);
      for (LONG y = 0; y < c.h; ++y) {
        std::copy(before.begin() + y * c.w * 4, before.begin() + (y + 1) * c.w * 4, Px32(same.get(), 0, y));
      }
      // Source and destination are the same DIB here, and the result must still equal the one made
      // from an untouched source.
      ASSERT_EQ(KvDibCopyInterlace(same.get(), nullptr, nullptr, 0, same.get(), nullptr, nullptr, 0, field,
                                   0x1000003),
                S_OK);
      EXPECT_EQ(FieldsTopDown(same.get()), expect);
    }
  }
}

TEST(Fields, FourLinesWithFieldOneRebuildLinesOneAndThreeTruncating) {
  DibPtr dib = MakeDib(KVPT_RGBA32, 1, 4);
  // The 50 and 90 sit on the lines to be rebuilt, so either value surviving would show that an old
  // line leaked through.
  const BYTE lines[4] = {1, 50, 2, 90};
  for (LONG y = 0; y < 4; ++y) std::fill(Px32(dib.get(), 0, y), Px32(dib.get(), 0, y) + 4, lines[y]);
  ASSERT_EQ(KvDibCopyInterlace(dib.get(), nullptr, nullptr, 0, dib.get(), nullptr, nullptr, 0, 1, 3), S_OK);
  EXPECT_EQ(Px32(dib.get(), 0, 0)[0], 1);
  EXPECT_EQ(Px32(dib.get(), 0, 1)[0], 1);  // (1 + 2) >> 1
  EXPECT_EQ(Px32(dib.get(), 0, 2)[0], 2);
  EXPECT_EQ(Px32(dib.get(), 0, 3)[2], 2);  // the last line copies its one neighbour
}

TEST(Fields, SubpixelRectanglesAndConversionToAnotherType) {
  DibPtr src = FieldsRandom(4, 4, 9);
  DibPtr dst = MakeDib(KVPT_RGB24, 8, 8);
  // The rectangles count in 1/16384 of a pixel, so d covers pixels 2 to 6 of the 8 x 8 picture in
  // both directions.
  const RECT s{0, 0, 4 * 16384, 4 * 16384}, d{2 * 16384, 2 * 16384, 6 * 16384, 6 * 16384};
  ASSERT_EQ(KvDibCopyInterlace(dst.get(), nullptr, &d, 0, src.get(), nullptr, &s, 0, 1, 0x1000003), S_OK);
  const std::vector<BYTE> want = picref::Run("fields", 4, 4, FieldsTopDown(src.get()), "1");
  for (LONG y = 0; y < 4; ++y) {
    // Skips two rows and two pixels of three bytes each to reach the corner of d. The loop below
    // compares three channels, since RGB24 has no alpha.
    const BYTE* row = imagingtest::Row(dst.get(), y + 2) + 3 * 2;
    for (LONG x = 0; x < 4; ++x) {
      for (int c = 0; c < 3; ++c) EXPECT_EQ(row[3 * x + c], want[(y * 4 + x) * 4 + c]) << x << "," << y;
    }
  }
}

TEST(Fields, RefusesMismatchedSizesAndTypes) {
  DibPtr a = MakeDib(KVPT_RGBA32, 4, 4), b = MakeDib(KVPT_RGBA32, 4, 3);
  const RECT r1{0, 0, 2, 2}, r2{0, 0, 3, 2};
  EXPECT_EQ(KvDibCopyInterlace(a.get(), nullptr, &r1, 0, a.get(), nullptr, &r2, 0, 1, 3), E_NOTIMPL);
  EXPECT_EQ(KvDibMergeFields(a.get(), nullptr, 0, b.get(), nullptr, 0, 1, 3), E_NOTIMPL);
  // An empty rectangle on both sides is success with nothing to do, unlike the unequal sizes
  // above.
  const RECT empty{1, 1, 1, 1};
  EXPECT_EQ(KvDibCopyInterlace(a.get(), nullptr, &empty, 0, a.get(), nullptr, &empty, 0, 1, 3), S_OK);
}

TEST(Fields, MergeCopiesTheFieldsLinesForOddAndEvenHeights) {
  struct Case {
    LONG h;
    int field;
  };
  for (const Case c : {Case{5, 1}, Case{5, 0}, Case{4, 1}, Case{4, 0}, Case{1, 0}}) {
    SCOPED_TRACE(testing::Message() << "height " << c.h << " field " << c.field);
    DibPtr src = FieldsRandom(3, c.h, 5), dst = MakeDib(KVPT_RGBA32, 3, c.h);
    ASSERT_EQ(KvDibMergeFields(dst.get(), nullptr, 0, src.get(), nullptr, 0, c.field, 3), S_OK);
    for (LONG y = 0; y < c.h; ++y) {
      const bool copied = (y % 2 == 0) == (c.field == 1);
      const std::vector<BYTE> s(Px32(src.get(), 0, y), Px32(src.get(), 0, y) + 12);
      const std::vector<BYTE> d(Px32(dst.get(), 0, y), Px32(dst.get(), 0, y) + 12);
      EXPECT_EQ(d, copied ? s : std::vector<BYTE>(12, 0)) << "line " << y;
    }
  }
}

}  // namespace
