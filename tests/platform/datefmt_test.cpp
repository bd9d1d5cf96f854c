// Dates and times as the program shows them: the long date with its
// weekday worked out from the date, the 12-hour time, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "platform/datefmt.h"
#include "platform/lasterror.h"

namespace {

using S = std::u16string;

TEST(DateFormat, LongDateAndTimeInTheirEnglishForms) {
  // The hours cover both ends of the 12-hour clock: 0 is shown as 12 AM, 12 as 12 PM, and 21 as 9
  // PM.
  const struct {
    WORD year, month, day, hour, minute, second;
    const char16_t* date;
    const char16_t* time;
  } cases[] = {
      {2026, 12, 15, 21, 47, 5, u"Tuesday, December 15, 2026", u"9:47:05 PM"},
      {2000, 2, 29, 0, 0, 0, u"Tuesday, February 29, 2000", u"12:00:00 AM"},
      {1601, 1, 1, 12, 30, 59, u"Monday, January 1, 1601", u"12:30:59 PM"},
  };
  for (const auto& c : cases) {
    SYSTEMTIME t{};
    t.wYear = c.year, t.wMonth = c.month, t.wDay = c.day, t.wHour = c.hour, t.wMinute = c.minute,
    t.wSecond = c.second;
    // Day 3 is Wednesday, while the expected texts say Tuesday or Monday, so copying this field
    // would fail each case.
    t.wDayOfWeek = 3;  // not trusted
    WCHAR out[64];
    EXPECT_GT(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE, &t, nullptr, out, 64), 0);
    EXPECT_EQ(S(out), c.date);
    EXPECT_GT(GetTimeFormatW(LOCALE_SYSTEM_DEFAULT, 0, &t, nullptr, out, 64), 0);
    EXPECT_EQ(S(out), c.time);
  }
  SYSTEMTIME bad{};
  // 1900 divides by 100 but not by 400, so it had no February 29; 2000, used above, did.
  bad.wYear = 1900, bad.wMonth = 2, bad.wDay = 29;
  WCHAR out[8];
  EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE, &bad, nullptr, out, 8), 0);
  SYSTEMTIME ok{};
  ok.wYear = 2026, ok.wMonth = 1, ok.wDay = 1;
  // With no buffer the call returns the size needed: "Thursday, January 1, 2026" has 25
  // characters, and the terminating zero makes 26.
  EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE, &ok, nullptr, nullptr, 0), 26);
  EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, DATE_LONGDATE, &ok, nullptr, out, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(GetDateFormatW(LOCALE_SYSTEM_DEFAULT, 0, &ok, u"yyyy", out, 8), 0);
}

}  // namespace
