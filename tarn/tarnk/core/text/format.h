// The kernel's formatter. '%' opens a conversion printed as printf prints it,
// '$' the same conversion in the user's locale, "$(Name)" inserts a named
// token. Every call writes within the buffer it is given (size in
// characters, terminator included) and always terminates when size > 0.
//
// Text that holds outside data (file names, reasons from elsewhere) must not
// be used as a format: insert it with "%s", or expand only its named tokens
// with KvExpandTokens.
#pragma once

#include <cstdarg>

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI int KvVPrintF(LPWSTR out, int size, LPCWSTR format, va_list args);
KVAPI int KvPrintF(LPWSTR out, int size, LPCWSTR format, ...);
// Copies text, replacing only "$(Name)" tokens; '%' and other '$' stay as
// they are.
KVAPI int KvExpandTokens(LPWSTR out, int size, LPCWSTR text);
// FormatMessage-style inserts: %1..%99 (optionally %n!s!) take the string
// arguments in order of their numbers; %% is '%', %n a line break.
KVAPI int KvComposeStr(LPWSTR out, int size, LPCWSTR source, ...);
KVAPI LPCWSTR KvGetLabeledStringFixed(LONG value, int decimals, LONG floor, LPCWSTR label);
KVAPI LPCWSTR KvGetLabeledStringFloat(double value, int decimals, double floor, LPCWSTR label);
}

extern "C" {
// Whether the text holds '%' or '$' (what the window and box wrappers format).
KVAPI BOOL KvHasFormatChars(LPCWSTR text);
// Fills a sentence that takes one outside text: each "%s" receives text (only
// the first; later ones get nothing), "%%" is '%', "$(Name)" tokens expand,
// and every other '%' or '$' stays as it is. Nothing in text is ever read
// as a format.
KVAPI int KvFormatWithText(LPWSTR out, int size, LPCWSTR sentence, LPCWSTR text);
}
