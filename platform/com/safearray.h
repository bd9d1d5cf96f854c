// SAFEARRAY: the self-describing array of automation calls, with its bounds
// per dimension and the owned elements of its kind. Strings and interface
// pointers put into an array are copied (a string) or referenced (an
// interface); destroying the array frees them.
//
// Kinds offered: VT_I2, VT_I4, VT_R8, VT_DATE, VT_BOOL, VT_BSTR, VT_UNKNOWN.
#pragma once

#include "platform/com/variant.h"
#include "platform/types.h"

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

// rgsabound[0] is the right-most (fastest varying) dimension; the array
// holds cDims bounds.
struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200

#define DISP_E_BADINDEX static_cast<HRESULT>(0x8002000Bu)
#define DISP_E_ARRAYISLOCKED static_cast<HRESULT>(0x8002000Du)

extern "C" {
// Bounds are given left-most dimension first; null for a kind not offered,
// no dimension or no memory. Elements start zeroed.
PLATAPI SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);
PLATAPI SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
// DISP_E_ARRAYISLOCKED while its data is accessed; null is S_OK.
PLATAPI HRESULT SafeArrayDestroy(SAFEARRAY* psa);
PLATAPI UINT SafeArrayGetDim(SAFEARRAY* psa);
PLATAPI UINT SafeArrayGetElemsize(SAFEARRAY* psa);
PLATAPI HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// nDim counts from 1 (the left-most dimension); DISP_E_BADINDEX outside.
PLATAPI HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
PLATAPI HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
PLATAPI HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
PLATAPI HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
// rgIndices[0] is the right-most dimension's index. A string element is
// copied in and out (the caller frees what it gets); an interface element
// gains a reference each way.
PLATAPI HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
PLATAPI HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
}
