// Sites and services: IObjectWithSite lets a host hand an object the site it
// lives in; IServiceProvider lets the object ask that site for services by id.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"

inline constexpr IID IID_IServiceProvider = {0x6D5140C1, 0x7436, 0x11CE, {0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA}};
inline constexpr IID IID_IObjectWithSite = {0xFC4801A3, 0x2BA9, 0x11CF, {0xA2, 0x29, 0x00, 0xAA, 0x00, 0x3D, 0x73, 0x52}};

struct IServiceProvider : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryService(REFGUID service, REFIID riid, void** out) = 0;
};
PLAT_INTERFACE(IServiceProvider, IID_IServiceProvider, IUnknown);

struct IObjectWithSite : IUnknown {
  // The object keeps a reference to the site (null drops it).
  virtual HRESULT STDMETHODCALLTYPE SetSite(IUnknown* site) = 0;
  // E_FAIL without a site.
  virtual HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** out) = 0;
};
PLAT_INTERFACE(IObjectWithSite, IID_IObjectWithSite, IUnknown);
