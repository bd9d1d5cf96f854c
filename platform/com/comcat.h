// The component category manager: which classes implement or require which
// categories, read from the registry as class registrations write it:
// HKEY_CLASSES_ROOT\CLSID\{class}\Implemented Categories\{category} and
// ...\Required Categories\{category}. Create it with CoCreateInstance of
// CLSID_StdComponentCategoriesMgr and ask for ICatInformation.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

typedef GUID CATID;
typedef const CATID& REFCATID;

inline constexpr CLSID CLSID_StdComponentCategoriesMgr = {
    0x0002E005, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ICatInformation = {0x0002E013, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumGUID = {0x0002E000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// A walk over GUIDs (classes or categories).
struct IEnumGUID : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, GUID* items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumGUID** out) = 0;
};
PLAT_INTERFACE(IEnumGUID, IID_IEnumGUID, IUnknown);
typedef IEnumGUID IEnumCLSID;
typedef IEnumGUID IEnumCATID;

struct IEnumCATEGORYINFO;

struct ICatInformation : IUnknown {
  // Category descriptions are not kept: E_NOTIMPL.
  virtual HRESULT STDMETHODCALLTYPE EnumCategories(LCID lcid, IEnumCATEGORYINFO** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCategoryDesc(REFCATID category, LCID lcid, LPWSTR* description) = 0;
  // Classes implementing at least one of the implemented categories and
  // requiring none outside the required ones; a count of ULONG(-1) leaves
  // that test out. In the registry's key order.
  virtual HRESULT STDMETHODCALLTYPE EnumClassesOfCategories(ULONG implementedCount, const CATID implemented[],
                                                            ULONG requiredCount, const CATID required[],
                                                            IEnumCLSID** out) = 0;
  // S_OK when the class passes the same test, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE IsClassOfCategories(REFCLSID clsid, ULONG implementedCount,
                                                        const CATID implemented[], ULONG requiredCount,
                                                        const CATID required[]) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumImplCategoriesOfClass(REFCLSID clsid, IEnumCATID** out) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumReqCategoriesOfClass(REFCLSID clsid, IEnumCATID** out) = 0;
};
PLAT_INTERFACE(ICatInformation, IID_ICatInformation, IUnknown);
