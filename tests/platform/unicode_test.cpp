/*
 * Checks conversion between UTF-16 and UTF-8 or code page 1252, and the string helpers beside it:
 * size queries, short buffers, bounded copies and comparison without regard to case.
 */
#include <gtest/gtest.h>

#include "platform/lasterror.h"
#include "platform/unicode.h"

namespace {

TEST(Unicode, Utf8RoundTripsAllPlanes) {
  std::u16string text = u"Loop \u00E9\u4E2D \U0001F3B5 end";
  EXPECT_EQ(Plat_FromUtf8(Plat_ToUtf8(text)), text);
  // The surrogate pair must become one four-byte sequence, not two of three bytes.
  EXPECT_EQ(Plat_ToUtf8(u"\U0001F3B5"), "\xF0\x9F\x8E\xB5");
}

TEST(Unicode, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(Plat_FromUtf8("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(Plat_FromUtf8("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong '/'
  WCHAR out[8];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(Unicode, Cp1252TableAndUnmappable) {
  // 0x81 has no character in the code page and passes through as U+0081.
  EXPECT_EQ(Plat_FromAnsi("\x80\x99\xE9\x81"), u"\u20AC\u2122\u00E9\u0081");
  EXPECT_EQ(Plat_ToAnsi(u"\u20AC\u00E9\u4E2D"), "\x80\xE9?");
  BOOL used = FALSE;
  char out[4];
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"\u4E2D", 1, out, 4, "#", &used), 1);
  EXPECT_EQ(out[0], '#');
  EXPECT_TRUE(used);
}

TEST(Unicode, SizeQueryAndShortBuffer) {
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);  // terminator counted
  WCHAR small[2];
  // Three letters and the terminator need four units; with room for two the call returns 0.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Unicode, BoundedCopyAlwaysTerminates) {
  WCHAR buf[4];
  // The count includes the terminator, so 4 leaves room for three letters.
  lstrcpynW(buf, u"abcdef", 4);
  EXPECT_EQ(std::u16string(buf), u"abc");
  lstrcpynW(buf, nullptr, 4);
  EXPECT_EQ(buf[0], 0);
}

TEST(Unicode, CaseInsensitiveCompareCoversLatin1AndCyrillic) {
  EXPECT_EQ(lstrcmpiW(u"RunDLL32.EXE", u"rundll32.exe"), 0);
  EXPECT_EQ(lstrcmpiW(u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);
  EXPECT_EQ(lstrcmpiW(u"\u0416", u"\u0436"), 0);
  EXPECT_LT(lstrcmpiW(u"abc", u"ABD"), 0);
  EXPECT_GT(lstrcmpW(u"b", u"a"), 0);
  // Only three characters are compared, so x against y is never reached.
  EXPECT_EQ(Plat_CompareNoCase(u"ABCx", u"abcy", 3), 0);
}

}  // namespace
