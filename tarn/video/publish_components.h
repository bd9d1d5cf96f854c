// The two outside components the program publishes and fetches media
// through: the publishing component ("kvpublish.dll") and the net-media
// component ("kvnetmedia.dll"), each a module in the program's folder whose
// class object is asked for straight from the module. Only the methods the
// program calls are declared, in their interface order.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "tarnk/core/settings/metric.h"

inline constexpr CLSID CLSID_KvPublish = {0x7DC0472B, 0xA26D, 0x4484, {0x8F, 0x82, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};
inline constexpr IID IID_IKvPublish = {0xD9220463, 0x345D, 0x42A8, {0xBB, 0x70, 0xCB, 0x3B, 0x6F, 0x68, 0x97, 0x64}};
inline constexpr CLSID CLSID_KvNetMedia = {0x02048F40, 0xD0B8, 0x4041, {0x9A, 0x3E, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};
inline constexpr IID IID_IKvNetMedia = {0x3BBE42FB, 0x5F0C, 0x44CD, {0x86, 0xC8, 0xD5, 0xA4, 0xF5, 0x88, 0xC3, 0xB9}};

#define KVPUBLISH_MODULE u"kvpublish.dll"
#define KVNETMEDIA_MODULE u"kvnetmedia.dll"

struct IKvPublish : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR settingsPath, HKVMETRIC settings, LPCWSTR productName) = 0;
  // Five optional texts, each a buffer and its length in characters (in:
  // room, out: written): the site's name, the toolbar image file, the hot
  // toolbar image file, a fourth text and the wizard's banner image file.
  virtual HRESULT STDMETHODCALLTYPE GetInfo(LPWSTR siteName, DWORD* siteNameLength, LPWSTR toolbarImage,
                                            DWORD* toolbarImageLength, LPWSTR hotToolbarImage,
                                            DWORD* hotToolbarImageLength, LPWSTR fourth, DWORD* fourthLength,
                                            LPWSTR bannerImage, DWORD* bannerImageLength) = 0;
  // The site's restrictions as XML in a block of the COM task allocator,
  // which the caller frees.
  virtual HRESULT STDMETHODCALLTYPE GetRestrictions(HWND owner, DWORD* byteCount, BYTE** bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Publish(HWND owner, LPCWSTR mediaPath, LPCWSTR metadata) = 0;
  virtual HRESULT STDMETHODCALLTYPE Setup(HWND owner) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIcon(HICON icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLanguage(DWORD lcid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHostVersion(DWORD major, DWORD minor, DWORD build) = 0;
};
PLAT_INTERFACE(IKvPublish, IID_IKvPublish, IUnknown);

struct IKvNetMedia : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR settingsPath, HKVMETRIC settings, LPCWSTR productName) = 0;
  // On success `files` holds the downloaded files' full paths, each ended by
  // a NUL, the list ended by an empty one. `extensions` lists the readable
  // extensions, each followed by "|".
  virtual HRESULT STDMETHODCALLTYPE Run(HWND owner, LPWSTR files, DWORD* filesLength, LPCWSTR extensions,
                                        LPCWSTR startFolder, DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetIcon(HICON icon) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLanguage(DWORD lcid) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetHostVersion(DWORD major, DWORD minor, DWORD build) = 0;
};
PLAT_INTERFACE(IKvNetMedia, IID_IKvNetMedia, IUnknown);
