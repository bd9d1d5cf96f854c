// VARIANT values: clearing frees what the value owns.
#include "platform/com/variant.h"

#include <cstring>

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"
#include "platform/com/unknown.h"

extern "C" void VariantInit(VARIANT* v) {
  if (v) std::memset(v, 0, sizeof *v);
}

extern "C" HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (v->vt == VT_BSTR) SysFreeString(v->bstrVal);
  if (v->vt == VT_DISPATCH && v->pdispVal) v->pdispVal->Release();
  if (v->vt == VT_UNKNOWN && v->punkVal) v->punkVal->Release();
  // VT_ARRAY and VT_BYREF are flag bits combined with an element type: an array of strings is
  // 0x2008, which fails the equality tests above, so only the array itself is destroyed here.
  if ((v->vt & VT_ARRAY) && !(v->vt & VT_BYREF)) SafeArrayDestroy(v->parray);
  std::memset(v, 0, sizeof *v);
  return S_OK;
}
