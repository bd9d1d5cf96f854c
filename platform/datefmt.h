// Dates and times as text in a locale's own form. Only the forms the
// program shows are known: the long and short date and the time with
// seconds, in the English (United States) pictures for every locale.
#pragma once

#include "platform/locale.h"
#include "platform/types.h"

#define DATE_SHORTDATE 0x00000001
#define DATE_LONGDATE 0x00000002
#define TIME_NOSECONDS 0x00000002

extern "C" {
// Characters written with the terminator (or needed, with size 0). A null
// time means now; a picture of its own (format) is not supported and gives
// ERROR_INVALID_PARAMETER, as does an impossible date.
PLATAPI int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                           int size);
PLATAPI int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                           int size);
}
