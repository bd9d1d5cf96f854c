// VARIANT, the tagged value of automation calls, and the argument block of
// IDispatch::Invoke. Only the kinds the program passes are named: strings,
// 16- and 32-bit integers, doubles and dates, booleans, interface pointers,
// arrays and references to a VARIANT.
#pragma once

#include "platform/com/bstr.h"
#include "platform/types.h"

struct IDispatch;
struct IUnknown;
struct SAFEARRAY;

typedef unsigned short VARTYPE;
typedef short VARIANT_BOOL;
// Days since 30 December 1899, the fraction the time of day.
typedef double DATE;
#define VARIANT_TRUE static_cast<VARIANT_BOOL>(-1)
#define VARIANT_FALSE static_cast<VARIANT_BOOL>(0)

#define VT_EMPTY 0
#define VT_I2 2
#define VT_I4 3
#define VT_R8 5
#define VT_DATE 7
#define VT_BSTR 8
#define VT_DISPATCH 9
#define VT_BOOL 11
#define VT_VARIANT 12
#define VT_UNKNOWN 13
#define VT_ARRAY 0x2000
#define VT_BYREF 0x4000

struct VARIANT {
  VARTYPE vt;
  WORD reserved1, reserved2, reserved3;
  union {
    LONG lVal;
    SHORT iVal;
    double dblVal;
    DATE date;
    BSTR bstrVal;
    VARIANT_BOOL boolVal;
    IDispatch* pdispVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
    VARIANT* pvarVal;
    void* pad[2];
  };
};

typedef LONG DISPID;
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4

#define DISP_E_UNKNOWNINTERFACE static_cast<HRESULT>(0x80020001u)
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003u)
#define DISP_E_BADPARAMCOUNT static_cast<HRESULT>(0x8002000Eu)

// Arguments in reverse order: the last argument first.
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

extern "C" {
PLATAPI void VariantInit(VARIANT* v);
// Frees what the value owns (a string, an interface reference, an array) and
// leaves it empty. A reference (VT_BYREF) owns nothing.
PLATAPI HRESULT VariantClear(VARIANT* v);
}
