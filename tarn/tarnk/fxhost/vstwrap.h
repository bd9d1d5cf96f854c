// The VST wrapper component's interfaces as the kernel uses them. The
// component ("kvvstwrap.dll" beside the program) presents each VST effect
// as a plug-in class of its own and keeps its own cache of them; the kernel
// asks it for a VST list object and joins that list with the effect
// plug-in list.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "platform/window/winuser.h"
#include "tarnk/kvapi.h"

inline constexpr IID IID_IKvVstWrapper = {0x2B2B6AA8, 0xF726, 0x40E9, {0xB2, 0xD4, 0x90, 0xDA, 0x50, 0xB4, 0x09, 0x45}};
inline constexpr CLSID CLSID_KvVstWrapper = {0x5B01B6EB, 0x8A9E, 0x4BB6, {0x8F, 0x55, 0x7D, 0x89, 0xE5, 0x97, 0x7B, 0xAD}};
inline constexpr IID IID_IKvVstList = {0x2B2B6AA9, 0xF726, 0x40E9, {0xB2, 0xD4, 0x90, 0xDA, 0x50, 0xB4, 0x09, 0x45}};

#define KVVST_WRAPPER_FILE u"kvvstwrap.dll"
#define KVVST_CACHE_FORMAT u"Software\\Halvern Media Software\\%s\\%d.%d\\Metrics\\VstCache"
// Longest name the kernel hands to a rename.
#define KVVST_NAME_CHARS 63

// One item of the VST list: a single CoTaskMemAlloc block whose name points
// into the same block.
struct KVVSTLISTITEM {
  CLSID clsid;
  LPCWSTR name;
};

struct IKvVstList : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Reserved3() = 0;
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, KVVSTLISTITEM** item, ULONG* fetched) = 0;
  // Rewrites a class id saved under another id of a wrapped plug-in.
  virtual HRESULT STDMETHODCALLTYPE MapClsid(CLSID* clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reserved6() = 0;
  virtual HRESULT STDMETHODCALLTYPE Select(REFCLSID clsid) = 0;
  virtual HRESULT STDMETHODCALLTYPE Rename(LPCWSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFlags(DWORD* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFlags(DWORD flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsVst(REFCLSID clsid) = 0;
};
PLAT_INTERFACE(IKvVstList, IID_IKvVstList, IUnknown);

struct IKvVstWrapper : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR appName, LPCWSTR appTitle, LPCWSTR cachePath) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreatePage(REFIID iid, void** page) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateVstList(IKvVstList** list, BOOL rescan, HWND owner, DWORD reserved) = 0;
};
PLAT_INTERFACE(IKvVstWrapper, IID_IKvVstWrapper, IUnknown);
