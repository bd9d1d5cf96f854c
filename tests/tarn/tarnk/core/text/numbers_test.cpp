/*
 * Checks number texts in both directions: writers that group digits and round decimals, and
 * parsers that read a value from the start of a text and report through `end` where they stopped.
 * The expected texts use a comma for grouping and a dot for decimals, so the fixture loads the
 * international settings before each test. The remaining tests cover the search for a small
 * fraction close to a ratio and the helpers that trim, replace and escape names.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "tarnk/core/language/locale.h"
#include "tarnk/core/text/numbers.h"

namespace {

using S = std::u16string;

class NumbersTest : public ::testing::Test {
 protected:
  void SetUp() override { KvLang_GetInternationals(nullptr, 0); }
};

TEST_F(NumbersTest, LocalisedWriters) {
  struct Case {
    const WCHAR* in;
    int mode;  // 0 number, 1 decimal, 2 grouped decimal (-1), 3 grouped decimal (2)
    const WCHAR* out;
  } cases[] = {
      {u"-1234567", 0, u"-1,234,567"}, {u"007", 0, u"007"},        {u"   42", 0, u"   42"},
      {u"+1234", 0, u"+1,234"},         {u"0", 0, u"0"},            {u"1234.5", 2, u"1,234.5"},
      {u"1234.5", 3, u"1,234.50"},     {u"1234.567", 3, u"1,234.57"}, {u"999.995", 3, u"1,000.00"},
      {u"1234.5", 1, u"1234.5"},       {u"0.25", 1, u"0.25"},       {u"-0.5", 2, u"-0.5"},
  };
  for (const Case& c : cases) {
    WCHAR out[64];
    // Mode 2 passes -1, which keeps the decimals as given: 1234.5 becomes 1,234.5. Mode 3 passes
    // 2, which pads or rounds to two places, and a carry runs into the whole part: 999.995 becomes
    // 1,000.00.
    int n = c.mode == 0   ? KvFormatNumber(c.in, out, 64)
            : c.mode == 1 ? KvFormatDecimalNumber(c.in, out, 64)
                          : KvFormatGroupDecimalNumber(c.in, out, 64, c.mode == 2 ? -1 : 2);
    EXPECT_EQ(S(out), c.out) << c.mode;
    EXPECT_EQ(n, static_cast<int>(S(c.out).size()));
  }
  WCHAR small[5];
  // Room for five means four characters and the terminator, so 1,234,567 is cut to "1,23". The
  // result is the length written, not the length needed.
  EXPECT_EQ(KvFormatNumber(u"1234567", small, 5), 4);
  EXPECT_EQ(S(small), u"1,23");
}

TEST_F(NumbersTest, IntegersAndDoubles) {
  WCHAR out[64];
  // INT_MIN has no positive counterpart in 32 bits, so a writer that simply negated it would
  // overflow.
  KvLongToText(INT_MIN, out, TRUE);
  EXPECT_EQ(S(out), u"-2,147,483,648");
  KvLongToText(0, out, TRUE);
  EXPECT_EQ(S(out), u"0");
  KvDWordToText(4294967295u, out, FALSE);
  EXPECT_EQ(S(out), u"4294967295");
  // The low half comes first: 0 and INT_MIN together make the smallest 64-bit value.
  KvLongLongToText(0, INT_MIN, out, TRUE);
  EXPECT_EQ(S(out), u"-9,223,372,036,854,775,808");
  KvDWordLongToText(0xFFFFFFFFu, 0xFFFFFFFFu, out, FALSE);
  EXPECT_EQ(S(out), u"18446744073709551615");
  // Besides plain rounding, the cases hold three rules: a negative value that rounds to zero loses
  // its sign, twelve requested decimals are cut to nine, and NaN is written as zero.
  struct D {
    double v;
    int decimals;
    BOOL group;
    const WCHAR* text;
  } doubles[] = {{2.346, 2, FALSE, u"2.35"}, {2.344, 2, FALSE, u"2.34"}, {-0.004, 2, FALSE, u"0.00"},
                 {1.5, 12, FALSE, u"1.500000000"}, {-1234.5, 1, TRUE, u"-1,234.5"}, {7, 0, FALSE, u"7"},
                 {NAN, 2, FALSE, u"0.00"}};
  for (const D& d : doubles) {
    KvDoubleToText(out, d.v, d.decimals, d.group);
    EXPECT_EQ(S(out), d.text) << d.v;
  }
  // The lowest byte is the first character: 0x57 is W and 0x45 is E.
  KvFourCCToString(0x45564157u, out);
  EXPECT_EQ(S(out), u"WAVE");
  // A zero byte is written as a dot, so it does not end the text early.
  KvFourCCToString(0x45004157u, out);
  EXPECT_EQ(S(out), u"WA.E");
}

TEST_F(NumbersTest, Parsers) {
  LPCWSTR end = nullptr;
  // Without a digit to read, the default 7 comes back.
  EXPECT_EQ(KvTextToDWordTokenEx(u"abc", 7, 0, 10, &end), 7u);
  // Leading blanks and grouping commas are skipped, and reading stops at the x.
  const WCHAR* t = u"  12,345x";
  EXPECT_EQ(KvTextToDWordTokenEx(t, 7, 0, 100000, &end), 12345u);
  EXPECT_EQ(*end, u'x');
  EXPECT_EQ(KvTextToDWordToken(u"-5", &end), 0u);
  EXPECT_EQ(KvTextToLongToken(u"-5", &end), -5);
  EXPECT_EQ(KvTextToLongTokenEx(u"-500", 0, -100, 100, &end), -100);
  EXPECT_EQ(KvTextToLongLongToken(u"-9,000,000,000", &end), -9000000000LL);
  EXPECT_EQ(KvTextToDWordLongToken(u"18446744073709551615", &end), 18446744073709551615ull);
  const WCHAR* h = u" 0X1fz";
  EXPECT_EQ(KvHexToDWordToken(h, &end), 31u);
  EXPECT_EQ(*end, u'z');
  EXPECT_EQ(KvHexToDWordLongToken(u"ffffffffff", &end), 0xffffffffffull);
  EXPECT_EQ(KvHexToDWordTokenEx(u"zz", 9, 0, 100, &end), 9u);
  EXPECT_DOUBLE_EQ(KvTextToDoubleToken(u"1,234.5", &end, TRUE), 1234.5);
  EXPECT_DOUBLE_EQ(KvTextToDoubleToken(u"-0.25", &end, FALSE), -0.25);
  EXPECT_DOUBLE_EQ(KvTextToDoubleTokenEx(u"5000", 1, 0, 100, &end, TRUE), 100);
  // The default itself is held to the range: 1 lies below the minimum 2, so 2 comes back.
  EXPECT_DOUBLE_EQ(KvTextToDoubleTokenEx(u"x", 1, 2, 100, &end, TRUE), 2);
}

TEST_F(NumbersTest, RationalApproximation) {
  LONG p = 0, q = 0;
  double err = 1;
  // With TRUE the exact pair comes back although both numbers exceed the limit of 22. With FALSE
  // the limit holds, and 0.91875 becomes 11/12, about 0.9167.
  EXPECT_TRUE(KvRatApprox(44100.0 / 48000.0, 22, TRUE, &p, &q, &err));
  EXPECT_EQ(p, 44100);
  EXPECT_EQ(q, 48000);
  EXPECT_EQ(err, 0.0);
  EXPECT_TRUE(KvRatApprox(44100.0 / 48000.0, 22, FALSE, &p, &q, &err));
  EXPECT_EQ(p, 11);
  EXPECT_EQ(q, 12);
  // 0.01 lies nearer to 0 than to 1/22, and no fraction is given. 0.03 is nearer to 1/22, about
  // 0.045, and succeeds.
  EXPECT_FALSE(KvRatApprox(0.01, 22, FALSE, &p, &q, &err));
  EXPECT_TRUE(KvRatApprox(0.03, 22, FALSE, &p, &q, &err));
  EXPECT_EQ(p, 1);
  EXPECT_EQ(q, 22);
  // 3.5 is exactly 7/2, but the numerator is held to the limit as well, so 2/1 is the result.
  EXPECT_TRUE(KvRatApprox(3.5, 2, FALSE, &p, &q, &err));
  EXPECT_EQ(p, 2);
  EXPECT_EQ(q, 1);
  EXPECT_TRUE(KvRatApprox(-0.75, 100, FALSE, &p, &q, &err));
  EXPECT_EQ(p, -3);
  EXPECT_EQ(q, 4);
  EXPECT_FALSE(KvRatApprox(0.5, 0, FALSE, &p, &q, &err));
}

TEST_F(NumbersTest, NameHelpers) {
  WCHAR text[] = u"  a b  ";
  EXPECT_EQ(KvStripWhiteSpace(text), 3);
  EXPECT_EQ(S(text), u"a b");
  EXPECT_EQ(KvStringReplaceChars(text, u' ', u'_'), 3);
  EXPECT_EQ(S(text), u"a_b");
  WCHAR out[16];
  // A name made only of blanks gives null instead of an empty name.
  EXPECT_EQ(KvPrepareName(u"   ", out, 16), nullptr);
  EXPECT_EQ(KvPrepareName(u"  Kick  ", out, 16), out);
  EXPECT_EQ(S(out), u"Kick");
  EXPECT_EQ(KvFixNameForMenu(out, u"Drum & Bass", 16), 12);
  EXPECT_EQ(S(out), u"Drum && Bass");
  // Doubling the ampersand would need four places with the terminator. The pair is not split, so
  // the text ends after the a.
  EXPECT_EQ(KvFixNameForMenu(out, u"a&b", 3), 1);
  EXPECT_EQ(S(out), u"a");
}

}  // namespace
