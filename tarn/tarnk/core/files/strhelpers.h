// Bounded UTF-16 string helpers and code-page conversions into fixed buffers.
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI LPWSTR KvStrCopy(LPWSTR dst, LPCWSTR src);
// Copies at most n - 1 characters and always terminates; n below 1 does
// nothing.
KVAPI LPWSTR KvStrCopyN(LPWSTR dst, LPCWSTR src, int n);
// As KvStrCopyN, returning the destination's length afterwards.
KVAPI int KvStrCopyNGetLength(LPWSTR dst, LPCWSTR src, int n);
KVAPI int KvStrCopyNGetLength2(LPWSTR dst, LPCWSTR src, int n);
KVAPI int KvStrLen(LPCWSTR s);
KVAPI int KvStrCmp(LPCWSTR a, LPCWSTR b);
KVAPI int KvStrCmpI(LPCWSTR a, LPCWSTR b);
// ANSI code page to UTF-16 into at most n characters (terminated); the
// number of characters written without the terminator, 0 on failure.
KVAPI int KvMultiByteToWideN(LPWSTR dst, LPCSTR src, int n);
// UTF-16 to the ANSI code page into at most n bytes (terminated).
KVAPI int KvWideToAnsiN(LPSTR dst, LPCWSTR src, int n);
}
