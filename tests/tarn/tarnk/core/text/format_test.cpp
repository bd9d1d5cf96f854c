/*
 * Checks the kernel's text formatter, its named tokens and the helpers built around them. In a
 * format, % introduces plain conversions and $ those that follow the user's locale, while $(name)
 * inserts a registered token or groups a literal number. Separators come from the locale in force,
 * which LocaleScope replaces for a while. Further tests make sure that inserted data is not read
 * as a format and that output stays inside its buffer.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "tarnk/core/language/locale.h"
#include "tarnk/core/language/tokens.h"
#include "tarnk/core/text/format.h"

namespace {

// Formats into a large buffer and also checks that the returned count equals the length of the
// text, so each use tests both.
template <class... A>
std::u16string F(const char16_t* format, A... args) {
  WCHAR buf[1024];
  int n = KvPrintF(buf, 1024, format, args...);
  EXPECT_EQ(n, static_cast<int>(std::u16string(buf).size()));
  return buf;
}

// Switches the user locale for one test and restores English afterwards.
struct LocaleScope {
  explicit LocaleScope(const WCHAR* thousand, const WCHAR* decimal) {
    tKVUSERLOCALE l = {1031, 0x0407, 49, u"Deutsch", u"German", u"Deutschland", u"Germany", u"-", thousand, decimal,
                       u"3;0", 2, 1, u":", u";", 0};
    // The order matters: the locale is set first, and KvLang_GetInternationals then reads the
    // separators again from it. The destructor repeats both steps for the default locale.
    KvLocale_SetUserLocale(&l);
    KvLang_GetInternationals(nullptr, 0);
  }
  ~LocaleScope() {
    KvLocale_SetUserLocale(nullptr);
    KvLang_GetInternationals(nullptr, 0);
  }
};

class FormatTest : public ::testing::Test {
 protected:
  // Reads the separators afresh, so that a test does not depend on what an earlier one left
  // behind.
  void SetUp() override { KvLang_GetInternationals(nullptr, 0); }
};

TEST_F(FormatTest, EscapesAndTokens) {
  EXPECT_EQ(F(u"100%%"), u"100%");
  EXPECT_EQ(F(u"$$5"), u"$5");
  EXPECT_EQ(F(u"$%"), u"%");
  EXPECT_EQ(F(u"$(SMPTE.Whole)"), u":");
  EXPECT_EQ(F(u"$(smpte.whole)"), u":");
  // An unknown name or a missing closing bracket is printed as it stands, so a mistake stays
  // visible in the text.
  EXPECT_EQ(F(u"$(NoSuchToken)"), u"$(NoSuchToken)");
  EXPECT_EQ(F(u"x$(Abc"), u"x$(Abc");
  EXPECT_EQ(F(u"$(1234567)"), u"1,234,567");
  EXPECT_EQ(F(u"$(1234.50)"), u"1,234.50");
  EXPECT_EQ(F(u"$(12"), u"$(12");
  // A lone $ at the end comes out as a percent sign, just as a lone % does.
  EXPECT_EQ(F(u"ends in $"), u"ends in %");
  EXPECT_EQ(F(u"ends in %"), u"ends in %");
  EXPECT_EQ(F(u""), u"");
  EXPECT_EQ(F(u"$(MusicTime.Label)"), u"ms.bt.tk");
  EXPECT_EQ(F(u"$(SMPTE.Label.Drop)"), u"hr:mn:sc,fr");
  EXPECT_EQ(F(u"$(SMPTE.Label.NonDrop.Full)"), u"hours:minutes:seconds.frames");
}

TEST_F(FormatTest, Conversions) {
  EXPECT_EQ(F(u"$d", -1234567), u"-1,234,567");
  EXPECT_EQ(F(u"%d", -1234567), u"-1234567");
  // The magnitude of the smallest integer does not fit in an int, so the sign needs care.
  EXPECT_EQ(F(u"%d", INT32_MIN), u"-2147483648");
  EXPECT_EQ(F(u"$d", INT32_MIN), u"-2,147,483,648");
  EXPECT_EQ(F(u"%05d", 42), u"00042");
  // A field filled with zeros is not grouped, even with $.
  EXPECT_EQ(F(u"$05d", 42), u"00042");
  // The width applies to the digits before grouping: 1234567 is padded to eight places, and the
  // two commas then make the text ten characters long.
  EXPECT_EQ(F(u"$8d", 1234567), u" 1,234,567");
  EXPECT_EQ(F(u"$u", 4000000000u), u"4,000,000,000");
  EXPECT_EQ(F(u"%x/%X/%o", 255u, 255u, 8u), u"ff/FF/10");
  EXPECT_EQ(F(u"%08x", 0x8004e0feu), u"8004e0fe");
  // z prints an integer with implied decimals: 123456 with precision 2 is 1234.56, and -35 with
  // precision 1 is -3.5.
  EXPECT_EQ(F(u"$.2z", 123456), u"1,234.56");
  EXPECT_EQ(F(u"%.2z", 123456), u"1234.56");
  EXPECT_EQ(F(u"%z", 7), u"7");
  EXPECT_EQ(F(u"$.1z", -35), u"-3.5");
  EXPECT_EQ(F(u"$f", 1234.5), u"1,234.500000");
  // Unlike f, the g and e conversions are not grouped by $.
  EXPECT_EQ(F(u"$g", 1234.5), u"1234.5");
  EXPECT_EQ(F(u"$e", 1234.5), u"1.234500e+03");
  EXPECT_EQ(F(u"%.3f", 2.0), u"2.000");
  EXPECT_EQ(F(u"%I64d", int64_t{-5000000000}), u"-5000000000");
  EXPECT_EQ(F(u"$I64u", uint64_t{10000000000}), u"10,000,000,000");
  // The second argument shows that a 64-bit value is taken whole from the argument list, so what
  // follows stays in step.
  EXPECT_EQ(F(u"%I64d|%d", int64_t{1} << 40, 7), u"1099511627776|7");
  // These forms print separators and take no argument, so the 0 is not used.
  EXPECT_EQ(F(u"%!:%!.%!,", 0), u":.,");
  EXPECT_EQ(F(u"%!x"), u"x");
  EXPECT_EQ(F(u"%&:%&."), u"..");
  EXPECT_EQ(F(u"a%:b%,c%*d"), u"a:b,c.d");
  EXPECT_EQ(F(u"[%s|%-5s|%5s|%.2s]", u"ab", u"ab", u"ab", u"abc"), u"[ab|ab   |   ab|ab]");
  EXPECT_EQ(F(u"%c%c", int{u'o'}, int{u'k'}), u"ok");
  // A null string prints as a fixed text and is not read.
  EXPECT_EQ(F(u"%s", static_cast<const WCHAR*>(nullptr)), u"(null)");
}

TEST_F(FormatTest, CommaLocale) {
  // With a point for thousands and a comma for decimals, % swaps only the decimal sign, while $
  // uses both.
  LocaleScope de(u".", u",");
  EXPECT_EQ(F(u"%.2z", 123456), u"1234,56");
  EXPECT_EQ(F(u"$.2z", 123456), u"1.234,56");
  EXPECT_EQ(F(u"$(1234567)"), u"1.234.567");
  EXPECT_EQ(F(u"$f", 0.5), u"0,500000");
}

TEST_F(FormatTest, SameSeparatorsAreMadeDistinct) {
  {
    // If both signs were equal, 1,234 could be read two ways. The thousands sign is kept and the
    // decimal sign changes: two commas give a decimal point, two points a decimal comma.
    LocaleScope both(u",", u",");
    WCHAR t[8];
    EXPECT_EQ(KvGetInat(KVINAT_DECIMAL, t), 1);
    EXPECT_EQ(std::u16string(t), u".");
  }
  {
    LocaleScope both(u".", u".");
    WCHAR t[8];
    EXPECT_EQ(KvGetInat(KVINAT_DECIMAL, t), 1);
    EXPECT_EQ(std::u16string(t), u",");
  }
}

// Outside data inserted with %s is never read as a format, and
// KvFormatWithText never reads its text as one either.
TEST_F(FormatTest, OutsideDataPrintsLiterally) {
  const WCHAR* hostile[] = {u"100%s.wav", u"%n%n%n%s%s%s", u"$(SMPTE.Whole)%d$d", u"%I64d%.999f%99999d", u"$", u"%"};
  for (const WCHAR* h : hostile) {
    EXPECT_EQ(F(u"File %s here", h), u"File " + std::u16string(h) + u" here");
    WCHAR out[256];
    // Only the first %s takes the text. A second one prints nothing, %d stays as it is, and tokens
    // and doubled percent signs in the format itself are still replaced.
    KvFormatWithText(out, 256, u"The file '%s' is in use. %s %d $(SMPTE.Drop) 5%%", h);
    EXPECT_EQ(std::u16string(out), u"The file '" + std::u16string(h) + u"' is in use.  %d , 5%");
  }
  WCHAR out[64];
  // Only registered tokens are expanded here. Even $(12), which KvPrintF would turn into a number,
  // stays as written.
  KvExpandTokens(out, 64, u"100%s.wav $(SMPTE.Whole) $d $(12)");
  EXPECT_EQ(std::u16string(out), u"100%s.wav : $d $(12)");
}

TEST_F(FormatTest, StaysWithinItsBuffer) {
  WCHAR buf[12];
  // The array has one element more than the largest size passed, so buf[11] shows any write past
  // the end.
  for (int size = 0; size <= 11; ++size) {
    for (auto& c : buf) c = u'#';
    int n = KvPrintF(buf, size, u"%s-$d-$(SMPTE.Label.Drop.Full)", u"abcdefgh", 123456);
    EXPECT_EQ(buf[11], u'#') << size;
    if (size > 0) {
      // The full text is longer than each size tried, so the result is cut to size - 1 characters
      // and a terminator. With size 0 nothing is written.
      EXPECT_EQ(n, size - 1);
      EXPECT_EQ(buf[size - 1], 0);
    } else {
      EXPECT_EQ(buf[0], u'#');
    }
  }
  // Widths beyond the work buffer are held to it.
  WCHAR big[2048];
  int n = KvPrintF(big, 2048, u"%99999d|%.99999f|%-3000s|", 1, 1.0, u"x");
  // A count below 2047 means the text was shortened by the limit on fields, not by the end of this
  // buffer.
  EXPECT_LT(n, 2047);
}

TEST_F(FormatTest, RandomFormatsNeverOverrun) {
  // A fixed seed, so a failing round can be run again with the same formats.
  std::mt19937 rng(1234);
  const char16_t pieces[] = u"%$()dsuxzf!&:.,*I64-+ 0123456789abc";
  for (int round = 0; round < 20000; ++round) {
    std::u16string fmt;
    // At most 23 characters, and a conversion takes at least two, so the 24 arguments passed below
    // are more than enough.
    int len = static_cast<int>(rng() % 24);
    // The terminator is left out of the choice, because a zero would end the format early.
    for (int i = 0; i < len; ++i) fmt += pieces[rng() % (sizeof pieces / 2 - 1)];
    // Every conversion gets a pointer-sized integer slot, which is what the
    // pointer conversions and the 64-bit ones read; doubles come from their
    // own registers and read whatever is there.
    WCHAR out[40];
    out[39] = u'#';
    KvPrintF(out, 39, fmt.c_str(), u"s1", u"s2", u"s3", u"s4", u"s5", u"s6", u"s7", u"s8", u"s9", u"s10", u"s11",
             u"s12", u"s13", u"s14", u"s15", u"s16", u"s17", u"s18", u"s19", u"s20", u"s21", u"s22", u"s23", u"s24");
    ASSERT_EQ(out[39], u'#') << round;
  }
}

TEST(TokenTest, AddReplaceDelete) {
  EXPECT_TRUE(KvPrintF_AddToken(u"Test.Token", u"one"));
  // Names ignore case, so this replaces the value of the first token and does not add a second.
  EXPECT_TRUE(KvPrintF_AddToken(u"test.token", u"two"));
  EXPECT_EQ(F(u"$(TEST.TOKEN)"), u"two");
  // An empty value is still a registered token: it expands to nothing, while an unknown name would
  // stay visible.
  EXPECT_TRUE(KvPrintF_AddToken(u"Test.Empty", u""));
  EXPECT_EQ(F(u"<$(Test.Empty)>"), u"<>");
  EXPECT_TRUE(KvPrintF_DeleteToken(u"TEST.token"));
  EXPECT_FALSE(KvPrintF_DeleteToken(u"Test.Token"));
  EXPECT_FALSE(KvPrintF_DeleteToken(u"Never.Registered"));
  EXPECT_EQ(F(u"$(Test.Token)"), u"$(Test.Token)");
  // The registry outlives the test, so the remaining token is taken out again.
  KvPrintF_DeleteToken(u"Test.Empty");
}

}  // namespace

namespace {

TEST(FormatHelpersTest, LabelsAndComposedText) {
  KvLang_GetInternationals(nullptr, 0);
  // A value at the minimum, the third argument, prints as minus infinity without its unit. Other
  // values get their decimals and the label.
  EXPECT_EQ(std::u16string(KvGetLabeledStringFixed(-600, 1, -600, u" dB")), u"-Inf.");
  EXPECT_EQ(std::u16string(KvGetLabeledStringFixed(-35, 1, -600, u" dB")), u"-3.5 dB");
  EXPECT_EQ(std::u16string(KvGetLabeledStringFloat(1234.56, 2, 0, u" Hz")), u"1,234.56 Hz");
  // With no decimals the value is cut, so 12.9 gives 12. A null label adds nothing.
  EXPECT_EQ(std::u16string(KvGetLabeledStringFloat(12.9, 0, 0, nullptr)), u"12");
  // The 30 decimals asked for are held to nine, so 5 becomes 0.000000005.
  EXPECT_EQ(std::u16string(KvGetLabeledStringFixed(5, 30, 0, u"x")), u"0.000000005x");
  WCHAR out[64];
  // Inserts are numbered, so the text may use its arguments in any order. The result is the length
  // without the terminator.
  EXPECT_EQ(KvComposeStr(out, 64, u"%2 before %1!s! 100%%", u"one", u"two"), 19);
  EXPECT_EQ(std::u16string(out), u"two before one 100%");
  EXPECT_TRUE(KvHasFormatChars(u"a$b"));
  EXPECT_FALSE(KvHasFormatChars(u""));
}

}  // namespace
