/*
 * Appends to and upper-cases null-terminated wide strings in place, handing a null destination
 * straight back, and supplies two dialog hooks with fixed results.
 */
#include "tarnk/fxhost/kvutil.h"

#include "platform/unicode.h"

LPWSTR KvStrCatW(LPWSTR dst, LPCWSTR src) {
  if (!dst || !src) return dst;
  LPWSTR end = dst;
  while (*end) ++end;
  while ((*end++ = *src++) != 0) {
  }
  return dst;
}

LPWSTR KvStrUpperW(LPWSTR s) {
  if (!s) return s;
  for (LPWSTR p = s; *p; ++p) *p = Plat_ToUpperW(*p);
  return s;
}

BOOL KvGraph_ChooserStub(IKvFilterWrapper*, CLSID, LPCWSTR) { return TRUE; }

LONG KvGraph_ZeroStub(LONG_PTR) { return 0; }
