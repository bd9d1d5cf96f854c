// SAFEARRAY: one block holding a hidden kind word, the descriptor with its
// bounds, and a separate block for the elements.
#include "platform/com/safearray.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/unknown.h"

namespace {

// The element kind sits before the descriptor, where callers never look.
struct SafeArrayBlock {
  VARTYPE vt;
  // This has room for one bound only; further bounds run on past the struct, so SafeArrayCreate
  // sizes the block by hand. Callers get a pointer to this member, and the block is found again by
  // stepping back its offset.
  alignas(alignof(SAFEARRAY)) unsigned char descriptor[sizeof(SAFEARRAY)];
};

// Zero marks a kind that is not offered, and SafeArrayCreate refuses it. A new kind must also fit
// the buffer in SafeArrayPutElement and, if it owns something, needs handling in the copy, free
// and destroy code.
size_t SafeArray_ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I2: return sizeof(SHORT);
    case VT_I4: return sizeof(LONG);
    case VT_R8: return sizeof(double);
    case VT_DATE: return sizeof(DATE);
    case VT_BOOL: return sizeof(VARIANT_BOOL);
    case VT_BSTR: return sizeof(BSTR);
    case VT_UNKNOWN: return sizeof(IUnknown*);
    default: return 0;
  }
}

USHORT SafeArray_Features(VARTYPE vt) {
  USHORT f = FADF_HAVEVARTYPE;
  if (vt == VT_BSTR) f |= FADF_BSTR;
  if (vt == VT_UNKNOWN) f |= FADF_UNKNOWN;
  return f;
}

// SAFEARRAY already includes one bound, so three dimensions add two more. A count of 0 would wrap
// around, but SafeArrayCreate turns it away first.
size_t SafeArray_DescriptorBytes(UINT dims) { return sizeof(SAFEARRAY) + (dims - 1) * sizeof(SAFEARRAYBOUND); }

VARTYPE SafeArray_Kind(const SAFEARRAY* psa) {
  const auto* base = reinterpret_cast<const unsigned char*>(psa) - offsetof(SafeArrayBlock, descriptor);
  return reinterpret_cast<const SafeArrayBlock*>(base)->vt;
}

// The product fits a ULONG because SafeArrayCreate caps the total size; an empty dimension makes
// it 0.
ULONG SafeArray_Count(const SAFEARRAY* psa) {
  ULONG n = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
  return n;
}

// The element's place, or null for an index outside its bounds.
unsigned char* SafeArray_ElementAt(SAFEARRAY* psa, const LONG* indices) {
  // The stride is how many elements one step in the current dimension skips. With 3 elements from
  // 0 in the right-most dimension and 2 from 1 in the next, indices {2, 2} give 2 * 1 + 1 * 3 = 5,
  // the last of six.
  ULONG offset = 0, stride = 1;
  for (USHORT d = 0; d < psa->cDims; ++d) {
    const SAFEARRAYBOUND& b = psa->rgsabound[d];
    // Widened because an index of 2147483647 less a lower bound of -1 does not fit a LONG.
    const long long at = static_cast<long long>(indices[d]) - b.lLbound;
    if (at < 0 || at >= static_cast<long long>(b.cElements)) return nullptr;
    offset += static_cast<ULONG>(at) * stride;
    stride *= b.cElements;
  }
  return static_cast<unsigned char*>(psa->pvData) + static_cast<size_t>(offset) * psa->cbElements;
}

void SafeArray_FreeElement(VARTYPE vt, unsigned char* element) {
  if (vt == VT_BSTR) {
    BSTR s = nullptr;
    std::memcpy(&s, element, sizeof s);
    SysFreeString(s);
  } else if (vt == VT_UNKNOWN) {
    IUnknown* u = nullptr;
    std::memcpy(&u, element, sizeof u);
    if (u) u->Release();
  }
  // Clearing the slot means a second call finds null instead of a pointer already given up.
  std::memset(element, 0, SafeArray_ElementSize(vt));
}

// Copies one element out of `from` into `to`, duplicating what it owns.
HRESULT SafeArray_CopyElement(VARTYPE vt, const void* from, void* to) {
  if (vt == VT_BSTR) {
    BSTR s = nullptr;
    std::memcpy(&s, from, sizeof s);
    // Going by SysStringLen keeps null characters inside the string; a null string stays null and
    // is no error.
    BSTR copy = s ? SysAllocStringLen(s, SysStringLen(s)) : nullptr;
    if (s && !copy) return E_OUTOFMEMORY;
    std::memcpy(to, &copy, sizeof copy);
    return S_OK;
  }
  if (vt == VT_UNKNOWN) {
    IUnknown* u = nullptr;
    std::memcpy(&u, from, sizeof u);
    // The memcpy below copies the pointer itself; this reference belongs to that copy.
    if (u) u->AddRef();
  }
  std::memcpy(to, from, SafeArray_ElementSize(vt));
  return S_OK;
}

}  // namespace

extern "C" SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  const size_t element = SafeArray_ElementSize(vt);
  if (!element || cDims == 0 || cDims > 0xFFFF || !rgsabound) return nullptr;
  unsigned long long count = 1;
  for (UINT d = 0; d < cDims; ++d) {
    count *= rgsabound[d].cElements;
    // Checking after each dimension keeps the product from wrapping, since the size so far is
    // below 2^31 when the next 32-bit length multiplies it. An empty dimension makes the count 0,
    // and later ones then pass.
    if (count * element > 0x7FFFFFFFull) return nullptr;
  }
  const size_t bytes = offsetof(SafeArrayBlock, descriptor) + SafeArray_DescriptorBytes(cDims);
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (!block) return nullptr;
  reinterpret_cast<SafeArrayBlock*>(block)->vt = vt;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + offsetof(SafeArrayBlock, descriptor));
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = SafeArray_Features(vt);
  psa->cbElements = static_cast<ULONG>(element);
  // Stored right-most dimension first.
  for (UINT d = 0; d < cDims; ++d) psa->rgsabound[d] = rgsabound[cDims - 1 - d];
  // An empty array still gets room for one element, because calloc of zero may return null and
  // would look like a lack of memory.
  psa->pvData = std::calloc(count ? static_cast<size_t>(count) : 1, element);
  if (!psa->pvData) {
    std::free(block);
    return nullptr;
  }
  return psa;
}

extern "C" SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

extern "C" HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks) return DISP_E_ARRAYISLOCKED;
  const VARTYPE vt = SafeArray_Kind(psa);
  const ULONG count = SafeArray_Count(psa);
  auto* data = static_cast<unsigned char*>(psa->pvData);
  for (ULONG i = 0; i < count && (vt == VT_BSTR || vt == VT_UNKNOWN); ++i)
    SafeArray_FreeElement(vt, data + static_cast<size_t>(i) * psa->cbElements);
  std::free(psa->pvData);
  // calloc returned the start of the block, not psa, so free must get that start.
  std::free(reinterpret_cast<unsigned char*>(psa) - offsetof(SafeArrayBlock, descriptor));
  return S_OK;
}

extern "C" UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

extern "C" UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

extern "C" HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  *pvt = SafeArray_Kind(psa);
  return S_OK;
}

extern "C" HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  // Bounds are stored right-most first while nDim counts from the left: with three dimensions,
  // nDim 1 reads rgsabound[2].
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

extern "C" HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  // A lower bound of 1 with 5 elements gives 5; an empty dimension gives one less than its lower
  // bound.
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

extern "C" HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  // Each access needs its own SafeArrayUnaccessData, as SafeArrayDestroy refuses while the count
  // is above 0.
  ++psa->cLocks;
  *ppvData = psa->pvData;
  return S_OK;
}

extern "C" HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (!psa->cLocks) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

extern "C" HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  unsigned char* element = SafeArray_ElementAt(psa, rgIndices);
  if (!element) return DISP_E_BADINDEX;
  const VARTYPE vt = SafeArray_Kind(psa);
  // A string or interface is handed by value, not by its address.
  const void* from = (vt == VT_BSTR || vt == VT_UNKNOWN) ? static_cast<const void*>(&pv) : pv;
  // Only plain kinds can fail here. For a string or interface, `from` is the address of pv, so a
  // null pv stores a null element.
  if (!from) return E_INVALIDARG;
  unsigned char fresh[sizeof(double)] = {};
  // The copy comes before the old element is freed, so a failure leaves the array as it was, and
  // putting back the interface already held cannot drop its last reference too early.
  HRESULT hr = SafeArray_CopyElement(vt, from, fresh);
  if (FAILED(hr)) return hr;
  SafeArray_FreeElement(vt, element);
  std::memcpy(element, fresh, psa->cbElements);
  return S_OK;
}

extern "C" HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  unsigned char* element = SafeArray_ElementAt(psa, rgIndices);
  if (!element) return DISP_E_BADINDEX;
  return SafeArray_CopyElement(SafeArray_Kind(psa), element, pv);
}
