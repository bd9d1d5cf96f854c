// The filter mapper: which registered filters have input and output pins of
// given media types, answered from the registry. Filters registered with the
// mapper are the instances of the legacy filter category; their pins and
// merit come from their legacy registration under the class key ("Pins"
// with each pin's "Direction" and "Types\{major}\{subtype}", "Merit").
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/dshow/dshow.h"
#include "platform/types.h"

inline constexpr CLSID CLSID_FilterMapper = {0xE436EBB2, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterMapper = {0x56A868A3, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IEnumRegFilters = {0x56A868A4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
// The legacy filter category, under whose "Instance" key the mapper's
// filters are registered.
inline constexpr CLSID CLSID_LegacyAmFilterCategory = {
    0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

#define MERIT_PREFERRED 0x800000u
#define MERIT_NORMAL 0x600000u
#define MERIT_UNLIKELY 0x400000u
#define MERIT_DO_NOT_USE 0x200000u

struct REGFILTER {
  CLSID Clsid;
  LPWSTR Name;
};

struct IEnumRegFilters : IUnknown {
  // Each record comes in one CoTaskMemAlloc block (its name inside it); the
  // caller frees it with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, REGFILTER** filters, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumRegFilters** out) = 0;
};
PLAT_INTERFACE(IEnumRegFilters, IID_IEnumRegFilters, IUnknown);

// Registering through the mapper is not offered (E_NOTIMPL): filters are
// registered by their own servers' registry entries.
struct IFilterMapper : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterFilter(CLSID clsid, LPCWSTR name, DWORD merit) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterFilterInstance(CLSID clsid, LPCWSTR name, CLSID* instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPin(CLSID filter, LPCWSTR name, BOOL rendered, BOOL output, BOOL zero,
                                                BOOL many, CLSID connectsToFilter, LPCWSTR connectsToPin) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterPinType(CLSID filter, LPCWSTR pin, CLSID majorType, CLSID subType) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilter(CLSID filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterFilterInstance(CLSID instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterPin(CLSID filter, LPCWSTR name) = 0;
  // Filters of at least the merit with (when asked) an input pin and an
  // output pin each registered for the types; GUID_NULL as a subtype, asked
  // or registered, matches any subtype.
  virtual HRESULT STDMETHODCALLTYPE EnumMatchingFilters(IEnumRegFilters** out, DWORD merit, BOOL inputNeeded,
                                                        CLSID inMajor, CLSID inSub, BOOL render, BOOL outputNeeded,
                                                        CLSID outMajor, CLSID outSub) = 0;
};
PLAT_INTERFACE(IFilterMapper, IID_IFilterMapper, IUnknown);

// One registered pin of a filter's legacy registration, its type keys by
// their stored names: each major type key with its subtype keys.
struct PlatFilterPin {
  bool directionValid = false;  // "Direction" is a 4-byte REG_DWORD
  DWORD direction = 0;          // 0 input, 1 output
  std::vector<std::pair<std::u16string, std::vector<std::u16string>>> types;
};

// The pins under HKEY_CLASSES_ROOT "CLSID\<class key>\Pins"; false when the
// class key or its "Pins" key does not open.
PLATAPI bool Plat_ReadFilterPins(const std::u16string& classKeyName, std::vector<PlatFilterPin>* pins);
