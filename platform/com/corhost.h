// The managed-code runtime host ("mscoree.dll"), as far as a host program
// uses it: bind the runtime, start it, make an application domain and
// create an object of a named class of a named assembly there.
//
// This platform has no managed runtime. Its domains create the object of a
// class registered for COM under the class's full name as programmatic name
// (HKEY_CLASSES_ROOT\<class name>\CLSID), whose InprocServer32 key names the
// assembly in its "Assembly" value and the absolute path of the module that
// serves the class in its default value. The object is the module's own COM
// object, handed out as an IUnknown.
#pragma once

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/types.h"

inline constexpr CLSID CLSID_CorRuntimeHost = {0xCB2F6723, 0xAB3A, 0x11D2, {0x9C, 0x40, 0x00, 0xC0, 0x4F, 0xA3, 0x0A, 0x3E}};
inline constexpr IID IID_ICorRuntimeHost = {0xCB2F6722, 0xAB3A, 0x11D2, {0x9C, 0x40, 0x00, 0xC0, 0x4F, 0xA3, 0x0A, 0x3E}};
inline constexpr IID IID__AppDomain = {0x05F696DC, 0x2B29, 0x3663, {0xAD, 0x8B, 0xC4, 0x38, 0x9C, 0xF2, 0xA7, 0x13}};
inline constexpr IID IID__ObjectHandle = {0xEA675B47, 0x64E0, 0x3B5F, {0x9B, 0xE7, 0xF7, 0xDC, 0x29, 0x90, 0x73, 0x0D}};

// The runtime was not started, or its domain was unloaded.
#define HOST_E_CLRNOTAVAILABLE static_cast<HRESULT>(0x80131023u)
#define COR_E_APPDOMAINUNLOADED static_cast<HRESULT>(0x80131014u)
// No class of that name is registered.
#define COR_E_TYPELOAD static_cast<HRESULT>(0x80131522u)
// The class is registered for another assembly.
#define COR_E_FILENOTFOUND static_cast<HRESULT>(0x80070002u)

// A created object, unwrapped into a VARIANT of type VT_UNKNOWN that the
// caller clears.
struct _ObjectHandle : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Unwrap(VARIANT* pRetVal) = 0;
};
PLAT_INTERFACE(_ObjectHandle, IID__ObjectHandle, IUnknown);

struct _AppDomain : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(BSTR assemblyName, BSTR typeName, _ObjectHandle** pRetVal) = 0;
};
PLAT_INTERFACE(_AppDomain, IID__AppDomain, IUnknown);

struct ICorRuntimeHost : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // The domain as an IUnknown that answers _AppDomain. No evidence is taken.
  virtual HRESULT STDMETHODCALLTYPE CreateDomain(LPCWSTR pwzFriendlyName, IUnknown* pIdentityArray,
                                                 IUnknown** pAppDomain) = 0;
  // Objects already made stay usable; the domain makes no more.
  virtual HRESULT STDMETHODCALLTYPE UnloadDomain(IUnknown* pAppDomain) = 0;
};
PLAT_INTERFACE(ICorRuntimeHost, IID_ICorRuntimeHost, IUnknown);

extern "C" {
// Any version and build flavour bind the one runtime of this platform.
// CLASS_E_CLASSNOTAVAILABLE for a class other than the runtime host.
PLATAPI HRESULT STDMETHODCALLTYPE CorBindToRuntimeEx(LPCWSTR pwszVersion, LPCWSTR pwszBuildFlavor,
                                                     DWORD startupFlags, REFCLSID rclsid, REFIID riid, LPVOID* ppv);
}
typedef HRESULT(STDMETHODCALLTYPE* PFN_CorBindToRuntimeEx)(LPCWSTR, LPCWSTR, DWORD, REFCLSID, REFIID, LPVOID*);
