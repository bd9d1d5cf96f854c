// Numbers to text in the user's locale (digit grouping, decimal separator)
// and back, hexadecimal and four-character codes, and small name helpers.
// Writers without a size argument write at most 64 characters.
#pragma once

#include "platform/types.h"

extern "C" {
PLATAPI int KvFormatNumber(LPCWSTR number, LPWSTR out, int size);
PLATAPI int KvFormatDecimalNumber(LPCWSTR number, LPWSTR out, int size);
PLATAPI int KvFormatGroupDecimalNumber(LPCWSTR number, LPWSTR out, int size, int decimals);
PLATAPI int KvLongToText(LONG value, LPWSTR out, BOOL group);
PLATAPI int KvDWordToText(DWORD value, LPWSTR out, BOOL group);
PLATAPI int KvDWordLongToText(DWORD low, DWORD high, LPWSTR out, BOOL group);
PLATAPI int KvLongLongToText(DWORD low, LONG high, LPWSTR out, BOOL group);
PLATAPI int KvDoubleToText(LPWSTR out, double value, int decimals, BOOL group);
PLATAPI WCHAR KvFourCCToString(DWORD code, LPWSTR out);

PLATAPI DWORD KvTextToDWordToken(LPCWSTR text, LPCWSTR* end);
PLATAPI DWORD KvTextToDWordTokenEx(LPCWSTR text, DWORD def, DWORD minimum, DWORD maximum, LPCWSTR* end);
PLATAPI ULONGLONG KvTextToDWordLongToken(LPCWSTR text, LPCWSTR* end);
PLATAPI ULONGLONG KvTextToDWordLongTokenEx(LPCWSTR text, ULONGLONG def, ULONGLONG minimum, ULONGLONG maximum,
                                           LPCWSTR* end);
PLATAPI LONG KvTextToLongToken(LPCWSTR text, LPCWSTR* end);
PLATAPI LONG KvTextToLongTokenEx(LPCWSTR text, LONG def, LONG minimum, LONG maximum, LPCWSTR* end);
PLATAPI LONGLONG KvTextToLongLongToken(LPCWSTR text, LPCWSTR* end);
PLATAPI LONGLONG KvTextToLongLongTokenEx(LPCWSTR text, LONGLONG def, LONGLONG minimum, LONGLONG maximum, LPCWSTR* end);
PLATAPI DWORD KvHexToDWordToken(LPCWSTR text, LPCWSTR* end);
PLATAPI DWORD KvHexToDWordTokenEx(LPCWSTR text, DWORD def, DWORD minimum, DWORD maximum, LPCWSTR* end);
PLATAPI ULONGLONG KvHexToDWordLongToken(LPCWSTR text, LPCWSTR* end);
PLATAPI ULONGLONG KvHexToDWordLongTokenEx(LPCWSTR text, ULONGLONG def, ULONGLONG minimum, ULONGLONG maximum,
                                          LPCWSTR* end);
PLATAPI double KvTextToDoubleToken(LPCWSTR text, LPCWSTR* end, BOOL localised);
PLATAPI double KvTextToDoubleTokenEx(LPCWSTR text, double def, double minimum, double maximum, LPCWSTR* end,
                                     BOOL localised);

PLATAPI BOOL KvRatApprox(double value, LONG limit, BOOL useRateTable, LONG* numerator, LONG* denominator,
                         double* error);
PLATAPI int KvStringReplaceChars(LPWSTR text, WCHAR from, WCHAR to);
PLATAPI int KvStripWhiteSpace(LPWSTR text);
PLATAPI LPWSTR KvPrepareName(LPCWSTR name, LPWSTR out, int size);
PLATAPI int KvFixNameForMenu(LPWSTR out, LPCWSTR name, int size);
}

bool KvIsSpace(WCHAR c);
