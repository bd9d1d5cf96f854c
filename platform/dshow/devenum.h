// The system device enumerator (CLSID_SystemDeviceEnum): monikers of the
// devices of a category, each with a property bag naming the device. Only
// the video-input category has members here: the system's V4L2 capture
// devices, by name. Tests replace that list with their own.
#pragma once

#include <string>
#include <vector>

#include "platform/com/bstr.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "platform/types.h"

inline constexpr CLSID CLSID_SystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_VideoInputDeviceCategory = {
    0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_ICreateDevEnum = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IEnumMoniker = {0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct IErrorLog;
struct IBindCtx;

struct IPropertyBag : IUnknown {
  // E_INVALIDARG for a name the bag does not hold.
  virtual HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) = 0;
  virtual HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) = 0;
};
PLAT_INTERFACE(IPropertyBag, IID_IPropertyBag, IUnknown);

// A device's moniker: binding it to storage gives its property bag. The
// persistence and naming slots keep their places and answer E_NOTIMPL.
struct IMoniker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE IsDirty() { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Load(IUnknown*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE Save(IUnknown*, BOOL) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE GetSizeMax(uint64_t*) { return E_NOTIMPL; }
  virtual HRESULT STDMETHODCALLTYPE BindToObject(IBindCtx*, IMoniker*, REFIID, void** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE BindToStorage(IBindCtx* context, IMoniker* left, REFIID iid, void** out) = 0;
};
PLAT_INTERFACE(IMoniker, IID_IMoniker, IUnknown);

struct IEnumMoniker : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, IMoniker** items, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumMoniker** out) = 0;
};
PLAT_INTERFACE(IEnumMoniker, IID_IEnumMoniker, IUnknown);

struct ICreateDevEnum : IUnknown {
  // S_FALSE with no enumerator when the category has no device.
  virtual HRESULT STDMETHODCALLTYPE CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD flags) = 0;
};
PLAT_INTERFACE(ICreateDevEnum, IID_ICreateDevEnum, IUnknown);

// The names of the system's video capture devices, in device-node order.
PLATAPI std::vector<std::u16string> Plat_ListVideoCaptureDevices();
// Tests: the names the video-input category lists instead of the system's
// (null puts the system's back).
PLATAPI void Plat_SetVideoCaptureDevicesForTests(const std::vector<std::u16string>* names);
