// A marker's text is its name, a colon and its comment. Inside the name a
// tab is written as two tabs and a colon as a tab and a colon, so that the
// first lone colon always ends the name.
#include "tarnk/core/errors/kvresult.h"
#include "trackview/trackview.h"

namespace {

void TvMText_Put(LPWSTR out, int capacity, int* at, WCHAR c) {
  if (*at < capacity - 1) out[(*at)++] = c;
}

void TvMText_End(LPWSTR out, int capacity, int at) {
  if (out && capacity > 0) out[at < capacity ? at : capacity - 1] = 0;
}

}  // namespace

void MarkerText_Split(LPWSTR name, int nameCapacity, LPWSTR comment, int commentCapacity, LPCWSTR text) {
  int n = 0, c = 0;
  const WCHAR* p = text ? text : u"";
  for (; *p; ++p) {
    if (*p == u'\t' && (p[1] == u'\t' || p[1] == u':')) {
      ++p;
      if (name) TvMText_Put(name, nameCapacity, &n, *p);
      continue;
    }
    if (*p == u':') {
      ++p;
      break;
    }
    if (name) TvMText_Put(name, nameCapacity, &n, *p);
  }
  for (; *p && comment; ++p) TvMText_Put(comment, commentCapacity, &c, *p);
  TvMText_End(name, nameCapacity, n);
  TvMText_End(comment, commentCapacity, c);
}

HRESULT MarkerText_Join(LPWSTR out, int capacity, LPCWSTR name, LPCWSTR comment) {
  if (!out || capacity <= 0) return E_INVALIDARG;
  name = name ? name : u"";
  comment = comment ? comment : u"";
  long long needed = 2;
  for (const WCHAR* p = name; *p; ++p) needed += (*p == u'\t' || *p == u':') ? 2 : 1;
  for (const WCHAR* p = comment; *p; ++p) ++needed;
  if (needed > capacity) return E_INVALIDARG;
  int at = 0;
  for (const WCHAR* p = name; *p; ++p) {
    if (*p == u'\t' || *p == u':') out[at++] = u'\t';
    out[at++] = *p;
  }
  out[at++] = u':';
  for (const WCHAR* p = comment; *p; ++p) out[at++] = *p;
  out[at] = 0;
  return S_OK;
}
