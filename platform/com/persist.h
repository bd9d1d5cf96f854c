// Persistence interfaces: an object names its class (IPersist) and saves
// itself into and loads itself from a stream (IPersistStream,
// IPersistStreamInit); a class id is written to a stream as 16 bytes.
// ISpecifyPropertyPages lists the property pages of an object.
#pragma once

#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "platform/types.h"

inline constexpr IID IID_IPersist = {0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersistStreamInit = {0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
inline constexpr IID IID_ISpecifyPropertyPages = {0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

struct IPersist : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) = 0;
};
PLAT_INTERFACE(IPersist, IID_IPersist, IUnknown);

struct IPersistStream : IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) = 0;
};
PLAT_INTERFACE(IPersistStream, IID_IPersistStream, IPersist);

struct IPersistStreamInit : IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* stream, BOOL clearDirty) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE InitNew() = 0;
};
PLAT_INTERFACE(IPersistStreamInit, IID_IPersistStreamInit, IPersist);

inline constexpr IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// An object saved to and loaded from a file by name.
struct IPersistFile : IPersist {
  virtual HRESULT STDMETHODCALLTYPE IsDirty() = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(LPCWSTR fileName, DWORD mode) = 0;
  // A null name saves to the file last loaded or saved.
  virtual HRESULT STDMETHODCALLTYPE Save(LPCWSTR fileName, BOOL remember) = 0;
  virtual HRESULT STDMETHODCALLTYPE SaveCompleted(LPCWSTR fileName) = 0;
  // The name in memory from CoTaskMemAlloc; S_FALSE (and a default) when none.
  virtual HRESULT STDMETHODCALLTYPE GetCurFile(LPWSTR* fileName) = 0;
};
PLAT_INTERFACE(IPersistFile, IID_IPersistFile, IPersist);

// A counted array of GUIDs whose array the receiver frees with CoTaskMemFree.
struct CAUUID {
  ULONG cElems;
  GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPages(CAUUID* pages) = 0;
};
PLAT_INTERFACE(ISpecifyPropertyPages, IID_ISpecifyPropertyPages, IUnknown);

extern "C" {
// Writes the class id as 16 bytes in memory order; the stream's result.
PLATAPI HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);
// Reads 16 bytes into the class id; STG_E_READFAULT when fewer arrive.
PLATAPI HRESULT ReadClassStm(IStream* stream, CLSID* clsid);
}
