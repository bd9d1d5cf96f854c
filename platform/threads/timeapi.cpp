/*
 * Converts between clock readings, file times and calendar fields, and suspends threads. Times are
 * counts of 100-nanosecond units since 1601, which are split into days and seconds of the day; the
 * two civil-date helpers turn days into dates and back, using years that begin in March. Local
 * time is UTC plus the zone's offset, added before the split. Sleep waits on the system when the
 * clock is real and polls when it is manual.
 */
#include "platform/threads/timeapi.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

#include "platform/lasterror.h"
#include "platform/threads/clock.h"
#include "platform/threads/rtprobe.h"

namespace {

constexpr int64_t kUnitsPerSecond = 10000000;
constexpr int64_t kSecondsPerDay = 86400;
// 1601-01-01 as days since 0000-03-01 in the proleptic Gregorian calendar
// (the origin of the civil-date arithmetic below).
constexpr int64_t kDaysTo1601 = 584694;

// Days since 0000-03-01 for a civil date (years are proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months of the previous year, which puts the leap day at the end
  // of the year.
  y -= m <= 2;
  // Plain division rounds down only for non-negative years; the caller here passes 1601 or later.
  const int64_t era = y / 400;
  const int64_t yoe = y - era * 400;
  // The fraction gives the days before a month counted from March: 0 for March, 31 for April, 61
  // for May.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days. For 1601-01-01 the year becomes 1600, so era is 4, yoe 0 and doy
  // 306, giving 4 * 146097 + 306 = 584694, the value of kDaysTo1601.
  return era * 146097 + doe;
}

// The inverse of DaysFromCivil, for z >= 0.
void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  const int64_t era = z / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: for doe 146096 it gives year 399, where 400 would come out without it.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month counted from March: day 30 gives 0 (March), day 31 gives 1 (April).
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int64_t y, int64_t m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, as it indexes the table.
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Expects units below 2^63, which keeps the year at 30828 or less and so within a WORD.
SYSTEMTIME SystemTimeFromUnits(uint64_t units) {
  const uint64_t seconds = units / kUnitsPerSecond;
  const int64_t days = static_cast<int64_t>(seconds / kSecondsPerDay);
  const int64_t secOfDay = static_cast<int64_t>(seconds % kSecondsPerDay);
  int64_t y, m, d;
  CivilFromDays(days + kDaysTo1601, &y, &m, &d);
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(m);
  st.wDay = static_cast<WORD>(d);
  // 1601-01-01 was a Monday; Sunday is 0.
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);
  st.wHour = static_cast<WORD>(secOfDay / 3600);
  st.wMinute = static_cast<WORD>(secOfDay / 60 % 60);
  st.wSecond = static_cast<WORD>(secOfDay % 60);
  // Whatever is left below a millisecond is dropped, so a round trip through SYSTEMTIME can lose
  // precision.
  st.wMilliseconds = static_cast<WORD>(units / 10000 % 1000);
  return st;
}

// Offset of local time from UTC, in seconds, at the given Unix time.
int64_t LocalOffsetSeconds(time_t at) {
  tm local;
  // If the zone lookup fails, local time is taken to be UTC.
  if (!localtime_r(&at, &local)) return 0;
  return local.tm_gmtoff;
}

int64_t CurrentLocalOffsetUnits() {
  const int64_t now = Plat_SystemTime100ns();
  const time_t unixNow = static_cast<time_t>((now - kPlatUnixEpochAsFileTime) / kUnitsPerSecond);
  return LocalOffsetSeconds(unixNow) * kUnitsPerSecond;
}

BOOL FailInvalidParameter() {
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

// Moves a file time by an offset; fails when the result leaves the valid
// range.
BOOL ShiftFileTime(const FILETIME* in, int64_t offset, LPFILETIME out) {
  if (!in || !out) return FailInvalidParameter();
  const int64_t v = static_cast<int64_t>(Plat_FileTimeToU64(*in));
  if (v < 0) return FailInvalidParameter();
  int64_t shifted;
  // Half past midnight on 1601-01-01 moved back one hour would be negative, so it fails, and *out
  // keeps its old value.
  if (__builtin_add_overflow(v, offset, &shifted) || shifted < 0) return FailInvalidParameter();
  *out = Plat_U64ToFileTime(static_cast<ULONGLONG>(shifted));
  return TRUE;
}

}  // namespace

// The cast keeps the low 32 bits. Unsigned subtraction still gives the right interval across one
// wrap: 0x10 - 0xFFFFFFF0 is 32 ms.
extern "C" DWORD GetTickCount() { return static_cast<DWORD>(Plat_NowMs()); }

extern "C" ULONGLONG GetTickCount64() { return static_cast<ULONGLONG>(Plat_NowMs()); }

extern "C" BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FailInvalidParameter();
  count->QuadPart = Plat_Now100ns();
  return TRUE;
}

extern "C" BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FailInvalidParameter();
  // Must match the unit of Plat_Now100ns, which the counter returns unscaled.
  frequency->QuadPart = kUnitsPerSecond;
  return TRUE;
}

extern "C" void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (time) *time = Plat_U64ToFileTime(static_cast<ULONGLONG>(Plat_SystemTime100ns()));
}

extern "C" void GetSystemTime(LPSYSTEMTIME time) {
  if (time) *time = SystemTimeFromUnits(static_cast<uint64_t>(Plat_SystemTime100ns()));
}

extern "C" void GetLocalTime(LPSYSTEMTIME time) {
  if (!time) return;
  const int64_t now = Plat_SystemTime100ns();
  const time_t unixNow = static_cast<time_t>((now - kPlatUnixEpochAsFileTime) / kUnitsPerSecond);
  *time = SystemTimeFromUnits(static_cast<uint64_t>(now + LocalOffsetSeconds(unixNow) * kUnitsPerSecond));
}

extern "C" BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime) {
  if (!fileTime || !systemTime) return FailInvalidParameter();
  const ULONGLONG v = Plat_FileTimeToU64(*fileTime);
  if (v >= 0x8000000000000000ULL) return FailInvalidParameter();
  *systemTime = SystemTimeFromUnits(v);
  return TRUE;
}

extern "C" BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME fileTime) {
  if (!st || !fileTime) return FailInvalidParameter();
  // The month is tested before DaysInMonth uses it as an index. Year 30827 is the last that fits
  // wholly below 2^63 units.
  if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 || st->wSecond > 59 ||
      st->wMilliseconds > 999)
    return FailInvalidParameter();
  // 1970-01-01 gives 134774 days, hence 11644473600 seconds.
  const int64_t days = DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kDaysTo1601;
  const int64_t seconds = days * kSecondsPerDay + st->wHour * 3600 + st->wMinute * 60 + st->wSecond;
  *fileTime = Plat_U64ToFileTime(static_cast<ULONGLONG>(seconds * kUnitsPerSecond + st->wMilliseconds * 10000LL));
  return TRUE;
}

extern "C" BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime) {
  return ShiftFileTime(fileTime, CurrentLocalOffsetUnits(), localFileTime);
}

extern "C" BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime) {
  // Undoes FileTimeToLocalFileTime as long as the offset has not changed between the two calls.
  return ShiftFileTime(localFileTime, -CurrentLocalOffsetUnits(), fileTime);
}

extern "C" LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  const ULONGLONG x = Plat_FileTimeToU64(*a);
  const ULONGLONG y = Plat_FileTimeToU64(*b);
  // Compared rather than subtracted, since a 64-bit difference would not fit in a LONG.
  return x < y ? -1 : x > y ? 1 : 0;
}

extern "C" void Sleep(DWORD ms) {
  // Comes before the zero test, so Sleep(0) is noted as well.
  Plat_RtProbeNoteWait(PlatRtWait::Sleep);
  if (ms == 0) {
    sched_yield();
    return;
  }
  if (!Plat_ClockIsReal()) {
    // A manual clock only moves when a test advances it: poll it.
    const int64_t deadline = Plat_NowMs() + ms;
    // Polls every millisecond of real time. An interrupted nanosleep merely brings the next test
    // forward, so its result is ignored.
    const timespec pollStep{0, 1000000};
    while ((ms == INFINITE || Plat_NowMs() < deadline) && !Plat_ClockIsReal()) nanosleep(&pollStep, nullptr);
    // The test put the real clock back: a timed sleep counts as over.
    if (ms != INFINITE) return;
  }
  if (ms == INFINITE) {
    // nanosleep returns after a day or on a signal; the loop resumes the wait either way.
    for (;;) {
      const timespec day{86400, 0};
      nanosleep(&day, nullptr);
    }
  }
  timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
  // On a signal nanosleep stores the time still to go, so the retry finishes the sleep instead of
  // starting it again.
  while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}
