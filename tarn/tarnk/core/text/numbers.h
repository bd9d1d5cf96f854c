// Numbers to text in the user's locale (digit grouping, decimal separator)
// and back, hexadecimal and four-character codes, and small name helpers.
// Writers without a size argument write at most 64 characters.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// Declares conversions both ways between number text and values, plus small text helpers, with C
// linkage. The number formatters return the count of characters written and expect '.' as the
// decimal point in text they are given. The parsers report where reading stopped through end,
// which may be null. The plain parsers return what they read; the Ex forms put def in place of
// unreadable text and then hold the result between minimum and maximum.
KVAPI int KvFormatNumber(LPCWSTR number, LPWSTR out, int size);
KVAPI int KvFormatDecimalNumber(LPCWSTR number, LPWSTR out, int size);
KVAPI int KvFormatGroupDecimalNumber(LPCWSTR number, LPWSTR out, int size, int decimals);
KVAPI int KvLongToText(LONG value, LPWSTR out, BOOL group);
KVAPI int KvDWordToText(DWORD value, LPWSTR out, BOOL group);
KVAPI int KvDWordLongToText(DWORD low, DWORD high, LPWSTR out, BOOL group);
KVAPI int KvLongLongToText(DWORD low, LONG high, LPWSTR out, BOOL group);
KVAPI int KvDoubleToText(LPWSTR out, double value, int decimals, BOOL group);
// out needs 5 characters; the fourth one is returned.
KVAPI WCHAR KvFourCCToString(DWORD code, LPWSTR out);

KVAPI DWORD KvTextToDWordToken(LPCWSTR text, LPCWSTR* end);
KVAPI DWORD KvTextToDWordTokenEx(LPCWSTR text, DWORD def, DWORD minimum, DWORD maximum, LPCWSTR* end);
KVAPI ULONGLONG KvTextToDWordLongToken(LPCWSTR text, LPCWSTR* end);
KVAPI ULONGLONG KvTextToDWordLongTokenEx(LPCWSTR text, ULONGLONG def, ULONGLONG minimum, ULONGLONG maximum,
                                         LPCWSTR* end);
KVAPI LONG KvTextToLongToken(LPCWSTR text, LPCWSTR* end);
KVAPI LONG KvTextToLongTokenEx(LPCWSTR text, LONG def, LONG minimum, LONG maximum, LPCWSTR* end);
KVAPI LONGLONG KvTextToLongLongToken(LPCWSTR text, LPCWSTR* end);
KVAPI LONGLONG KvTextToLongLongTokenEx(LPCWSTR text, LONGLONG def, LONGLONG minimum, LONGLONG maximum, LPCWSTR* end);
KVAPI DWORD KvHexToDWordToken(LPCWSTR text, LPCWSTR* end);
KVAPI DWORD KvHexToDWordTokenEx(LPCWSTR text, DWORD def, DWORD minimum, DWORD maximum, LPCWSTR* end);
KVAPI ULONGLONG KvHexToDWordLongToken(LPCWSTR text, LPCWSTR* end);
KVAPI ULONGLONG KvHexToDWordLongTokenEx(LPCWSTR text, ULONGLONG def, ULONGLONG minimum, ULONGLONG maximum,
                                        LPCWSTR* end);
KVAPI double KvTextToDoubleToken(LPCWSTR text, LPCWSTR* end, BOOL localised);
KVAPI double KvTextToDoubleTokenEx(LPCWSTR text, double def, double minimum, double maximum, LPCWSTR* end,
                                   BOOL localised);

// Pairs from the rate table are not held to limit. The output pointers may be null.
KVAPI BOOL KvRatApprox(double value, LONG limit, BOOL useRateTable, LONG* numerator, LONG* denominator,
                       double* error);
// Returns the length of the text, not a count of replacements.
KVAPI int KvStringReplaceChars(LPWSTR text, WCHAR from, WCHAR to);
KVAPI int KvStripWhiteSpace(LPWSTR text);
// Returns null when nothing but white space was given; name and out must be separate buffers.
KVAPI LPWSTR KvPrepareName(LPCWSTR name, LPWSTR out, int size);
KVAPI int KvFixNameForMenu(LPWSTR out, LPCWSTR name, int size);
}

bool KvIsSpace(WCHAR c);
