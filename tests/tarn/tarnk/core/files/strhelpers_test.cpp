/*
 * Checks the bounded string copies, the comparisons, the code page conversions and two rectangle
 * helpers on small local buffers. A count given to a copy or a conversion includes the terminator,
 * so a count of n leaves at most n - 1 characters. Several tests reuse one buffer across calls, so
 * that old content shows where a call wrote nothing.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarnk/core/files/recthelpers.h"
#include "tarnk/core/files/strhelpers.h"

namespace {

TEST(KvStrCopyN, BoundsAndAlwaysTerminates) {
  WCHAR buf[8];
  // The filler shows how far a call writes: with a count of 1 only buf[0] changes and buf[1] keeps
  // its '#'.
  std::fill(std::begin(buf), std::end(buf), u'#');
  KvStrCopyN(buf, u"abc", 0);
  EXPECT_EQ(buf[0], u'#');  // n 0 leaves the destination untouched
  KvStrCopyN(buf, u"abc", 1);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], u'#');
  KvStrCopyN(buf, u"abcdef", 4);
  EXPECT_EQ(std::u16string(buf), u"abc");
  KvStrCopyN(buf, u"ab", 8);
  EXPECT_EQ(std::u16string(buf), u"ab");
}

TEST(KvStrCopyNGetLength, ReturnsResultingLength) {
  WCHAR buf[8] = u"keep";
  // Ten characters against a count of 8 leave seven plus the terminator, which just fills buf.
  EXPECT_EQ(KvStrCopyNGetLength(buf, u"abcdefghij", 8), 7);
  EXPECT_EQ(std::u16string(buf), u"abcdefg");
  EXPECT_EQ(KvStrCopyNGetLength2(buf, u"xy", 8), 2);
  EXPECT_EQ(KvStrCopyNGetLength(buf, u"abc", -1), 0);
  EXPECT_EQ(std::u16string(buf), u"xy");  // nothing copied
  EXPECT_EQ(KvStrCopyNGetLength(nullptr, u"abc", 4), 0);
}

TEST(KvStr, LengthAndComparisons) {
  EXPECT_EQ(KvStrLen(nullptr), 0);
  EXPECT_EQ(KvStrLen(u"four"), 4);
  WCHAR buf[8];
  EXPECT_EQ(KvStrCopy(buf, u"copy"), buf);
  EXPECT_EQ(std::u16string(buf), u"copy");
  EXPECT_EQ(KvStrCmp(u"abc", u"abc"), 0);
  EXPECT_LT(KvStrCmp(u"ABC", u"abc"), 0);
  EXPECT_GT(KvStrCmp(u"abcd", u"abc"), 0);
  EXPECT_EQ(KvStrCmpI(u"Hello", u"hELLO"), 0);
  // Ignoring case puts 'a' before 'B', although by code value 'B' (0x42) comes before 'a' (0x61).
  EXPECT_LT(KvStrCmpI(u"apple", u"Banana"), 0);
  EXPECT_GT(KvStrCmpI(u"b", u"A"), 0);
}

TEST(KvCodePage, ConvertsIntoBoundedBuffers) {
  WCHAR wide[4];
  // Four bytes need five elements with the terminator, so the '!' is dropped and 3 is returned.
  EXPECT_EQ(KvMultiByteToWideN(wide, "\xE9t\xE9!", 4), 3);
  EXPECT_EQ(std::u16string(wide), u"\u00E9t\u00E9");
  EXPECT_EQ(KvMultiByteToWideN(wide, "", 4), 0);
  EXPECT_EQ(wide[0], 0);
  char ansi[4];
  EXPECT_EQ(KvWideToAnsiN(ansi, u"\u20ACuro", 4), 3);
  EXPECT_EQ(std::string(ansi), "\x80ur");
  EXPECT_EQ(KvWideToAnsiN(ansi, u"", 4), 0);
  EXPECT_EQ(ansi[0], 0);
  EXPECT_EQ(KvWideToAnsiN(ansi, u"x", 0), 0);
}

TEST(KvRect, PointInRectEdgesAndInflate) {
  RECT r{10, 20, 30, 40};
  EXPECT_TRUE(KvIsPointInRect(&r, 10, 20));   // left and top inside
  EXPECT_FALSE(KvIsPointInRect(&r, 30, 25));  // right outside
  EXPECT_FALSE(KvIsPointInRect(&r, 15, 40));  // bottom outside
  EXPECT_TRUE(KvIsPointInRect(&r, 29, 39));
  // The negative dy shrinks the height: top goes from 20 to 23 and bottom from 40 to 37.
  EXPECT_EQ(KvInflateRectXY(&r, 2, -3), &r);
  EXPECT_EQ(r.left, 8);
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.top, 23);
  EXPECT_EQ(r.bottom, 37);
}

}  // namespace
