/*
 * Copies, compares and measures UTF-16 strings and converts between them and the ANSI code page.
 * The bounded functions take the room in characters or bytes with the terminator included, and cut
 * text that does not fit. Both conversions build the whole converted string first, then share one
 * cutting step.
 */
#include "tarnk/core/files/strhelpers.h"

#include <string>

#include "platform/unicode.h"

extern "C" LPWSTR KvStrCopy(LPWSTR dst, LPCWSTR src) {
  LPWSTR d = dst;
  while ((*d++ = *src++) != 0) {
  }
  return dst;
}

extern "C" LPWSTR KvStrCopyN(LPWSTR dst, LPCWSTR src, int n) {
  if (n < 1) return dst;
  int i = 0;
  // A null source leaves an empty string. With n = 4, "abcdef" stops at i = 3 and becomes "abc".
  if (src)
    for (; i < n - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

extern "C" int KvStrCopyNGetLength(LPWSTR dst, LPCWSTR src, int n) {
  if (n < 0 || !dst) return 0;
  // With n = 0 nothing is copied and the length is that of the text already in dst, which must
  // then be terminated.
  if (n > 0) KvStrCopyN(dst, src, n);
  return KvStrLen(dst);
}

extern "C" int KvStrCopyNGetLength2(LPWSTR dst, LPCWSTR src, int n) { return KvStrCopyNGetLength(dst, src, n); }

extern "C" int KvStrLen(LPCWSTR s) {
  if (!s) return 0;
  int n = 0;
  while (s[n]) ++n;
  return n;
}

extern "C" int KvStrCmp(LPCWSTR a, LPCWSTR b) {
  for (;; ++a, ++b) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

extern "C" int KvStrCmpI(LPCWSTR a, LPCWSTR b) {
  for (;; ++a, ++b) {
    WCHAR ca = Plat_ToLowerW(*a), cb = Plat_ToLowerW(*b);
    // The size of the difference is returned, not -1 or 1, so callers should test the sign only.
    if (ca != cb) return static_cast<int>(ca) - static_cast<int>(cb);
    if (!ca) return 0;
  }
}

namespace {

template <class Ch>
int CopyBounded(Ch* dst, const std::basic_string<Ch>& text, int n) {
  int len = static_cast<int>(text.size()) < n - 1 ? static_cast<int>(text.size()) : n - 1;
  for (int i = 0; i < len; ++i) dst[i] = text[i];
  dst[len] = 0;
  return len;
}

}  // namespace

extern "C" int KvMultiByteToWideN(LPWSTR dst, LPCSTR src, int n) {
  if (!dst || n < 1) return 0;
  if (!src) {
    dst[0] = 0;
    return 0;
  }
  return CopyBounded(dst, Plat_FromAnsi(src), n);
}

extern "C" int KvWideToAnsiN(LPSTR dst, LPCWSTR src, int n) {
  if (!dst || n < 1) return 0;
  if (!src) {
    dst[0] = 0;
    return 0;
  }
  return CopyBounded(dst, Plat_ToAnsi(src), n);
}
