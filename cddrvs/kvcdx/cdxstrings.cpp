// The library's strings.
#include "cddrvs/kvcdx/cdxstrings.h"

#include "cddrvs/kvcdx/kvcdx.h"
#include "platform/modules/resource.h"

int CdxString(UINT id, LPWSTR out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  HKVLANG lang = KvCdx_Lang();
  int n = lang ? KvLoadString(lang, id, out, size) : LoadStringW(KvCdx_Instance(), id, out, size);
  // Either loader's zero or negative answer ends as an empty string and length 0, so callers never
  // see a negative.
  if (n <= 0) out[0] = 0;
  return n > 0 ? n : 0;
}
