// Bounded UTF-16 string helpers and code-page conversions into fixed buffers.
#pragma once

#include "platform/types.h"

extern "C" {
PLATAPI LPWSTR KvStrCopy(LPWSTR dst, LPCWSTR src);
// Copies at most n - 1 characters and always terminates; n below 1 does
// nothing.
PLATAPI LPWSTR KvStrCopyN(LPWSTR dst, LPCWSTR src, int n);
// As KvStrCopyN, returning the destination's length afterwards.
PLATAPI int KvStrCopyNGetLength(LPWSTR dst, LPCWSTR src, int n);
PLATAPI int KvStrCopyNGetLength2(LPWSTR dst, LPCWSTR src, int n);
PLATAPI int KvStrLen(LPCWSTR s);
PLATAPI int KvStrCmp(LPCWSTR a, LPCWSTR b);
PLATAPI int KvStrCmpI(LPCWSTR a, LPCWSTR b);
// ANSI code page to UTF-16 into at most n characters (terminated); the
// number of characters written without the terminator, 0 on failure.
PLATAPI int KvMultiByteToWideN(LPWSTR dst, LPCSTR src, int n);
// UTF-16 to the ANSI code page into at most n bytes (terminated).
PLATAPI int KvWideToAnsiN(LPSTR dst, LPCWSTR src, int n);
}
