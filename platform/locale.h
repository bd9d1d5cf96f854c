// The user's and the system's locale, from the locale settings of the
// environment (LC_ALL, then LC_MESSAGES, then LANG, as "de_DE.UTF-8"); a
// locale the table below does not know, or "C"/"POSIX", is English (United
// States). Only the English language name is answered.
#pragma once

#include "platform/types.h"

typedef DWORD LCTYPE;

#define LOCALE_SYSTEM_DEFAULT 0x0800
#define LOCALE_USER_DEFAULT 0x0400
#define LOCALE_SENGLANGUAGE 0x00001001

#define LCID_INSTALLED 0x00000001
#define LCID_SUPPORTED 0x00000002

extern "C" {
// Characters written with the terminator (or needed, with size 0); 0 with
// ERROR_INVALID_PARAMETER for an unknown locale, ERROR_INVALID_FLAGS for
// another kind of information, ERROR_INSUFFICIENT_BUFFER when it does not
// fit.
PLATAPI int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int size);
// TRUE for a locale of the table (every known locale counts as installed).
PLATAPI BOOL IsValidLocale(LCID locale, DWORD flags);
}
