/*
 * Turns a SYSTEMTIME into United States English date or time text, with sizes and errors handled
 * the Win32 way. Both entry points take the same path: DateFmt_Time picks the caller's time or the
 * local clock, the fields are range-checked, snprintf builds the text on the stack, and
 * DateFmt_Out measures or widens it. The date check must come before formatting, because month and
 * weekday index the name tables. Failures return 0 with the last error set.
 */
#include "platform/datefmt.h"

#include <cstdio>
#include <string>

#include "platform/lasterror.h"
#include "platform/threads/timeapi.h"

namespace {

constexpr const char* kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

bool DateFmt_Valid(const SYSTEMTIME& t) {
  // February is held at its leap length and the return line takes the 29th back in common years:
  // 1900 refuses it, 2000 accepts it. The month is checked first because it indexes this table.
  static constexpr int kLength[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 || t.wYear < 1601 || t.wYear > 30827) return false;
  const bool leap = (t.wYear % 4 == 0 && t.wYear % 100 != 0) || t.wYear % 400 == 0;
  return t.wDay <= kLength[t.wMonth - 1] && (t.wMonth != 2 || leap || t.wDay <= 28);
}

// The day of the week from the date itself; callers' wDayOfWeek is not trusted.
int DateFmt_Weekday(const SYSTEMTIME& t) {
  // January and February count with the year before, so a leap day falls at the end of the counted
  // year. For 1 March 2024: 2024 + 506 - 20 + 5 + 2 + 1 = 2518, and 2518 % 7 = 5, Friday.
  static constexpr int kOffset[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  const int y = t.wYear - (t.wMonth < 3 ? 1 : 0);
  return (y + y / 4 - y / 100 + y / 400 + kOffset[t.wMonth - 1] + t.wDay) % 7;
}

int DateFmt_Out(const std::string& text, LPWSTR out, int size) {
  const int need = static_cast<int>(text.size()) + 1;
  // A size of 0 only asks for the length, so out may be null: "2/29/2024" answers 10.
  if (size == 0) return need;
  if (!out || size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
  out[text.size()] = 0;
  return need;
}

bool DateFmt_Time(const SYSTEMTIME* time, LPCWSTR format, int size, SYSTEMTIME* t) {
  if (format || size < 0) return false;
  if (time) *t = *time;
  else GetLocalTime(t);
  return true;
}

}  // namespace

int GetDateFormatW(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int size) {
  SYSTEMTIME t{};
  if (!DateFmt_Time(time, format, size, &t) || !DateFmt_Valid(t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char text[64];
  if (flags & DATE_LONGDATE)
    std::snprintf(text, sizeof text, "%s, %s %u, %u", kDays[DateFmt_Weekday(t)], kMonths[t.wMonth - 1], t.wDay,
                  t.wYear);
  else
    std::snprintf(text, sizeof text, "%u/%u/%u", t.wMonth, t.wDay, t.wYear);
  return DateFmt_Out(text, out, size);
}

int GetTimeFormatW(LCID, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out, int size) {
  SYSTEMTIME t{};
  if (!DateFmt_Time(time, format, size, &t) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Hours 0 and 12 both show as 12, told apart by AM and PM; 13 shows as 1 PM.
  const unsigned hour = t.wHour % 12 == 0 ? 12 : t.wHour % 12;
  const char* half = t.wHour < 12 ? "AM" : "PM";
  char text[32];
  if (flags & TIME_NOSECONDS) std::snprintf(text, sizeof text, "%u:%02u %s", hour, t.wMinute, half);
  else std::snprintf(text, sizeof text, "%u:%02u:%02u %s", hour, t.wMinute, t.wSecond, half);
  return DateFmt_Out(text, out, size);
}
