// Effect packages: named effect chains kept for the current user under
// "Software\DirectShow\Presets\FX Packages\", one sub-key per package id;
// a chain of up to 256 bytes in the value "Stream", a larger one in a
// ".kvg" file whose path "Stream" holds.
#pragma once

#include "platform/com/persist.h"
#include "tarnk/fxhost/fxapi.h"

// The package record is the graph's user record: id, name, type, flags.
typedef tKVGRAPHUSERRECORD tKVFXPACKAGE;

inline constexpr IID IID_IKvEnumFXPackages = {0x7357A77B, 0xAC8D, 0x11D2, {0x87, 0x3C, 0x00, 0xC0, 0x4F, 0x8E, 0xF3, 0x5F}};

struct IKvEnumFXPackages : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, tKVFXPACKAGE* records, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(ULONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IKvEnumFXPackages** out) = 0;
};
PLAT_INTERFACE(IKvEnumFXPackages, IID_IKvEnumFXPackages, IUnknown);

extern "C" {
KVAPI LONG FXPackage_OpenPackageRegKey(GUID id, HKEY* key, BOOL create);
KVAPI HRESULT FXPackage_GetPackageInfo(GUID id, tKVFXPACKAGE* record);
KVAPI HRESULT FXPackage_GetPackageCount(void* ignored, DWORD* count);
KVAPI LONG FXPackage_GetDefaultSavePath(LPWSTR buffer, DWORD length);
KVAPI LONG FXPackage_SetDefaultSavePath(LPCWSTR path);
KVAPI LONG FXPackage_BuildPath(GUID id, LPWSTR path, DWORD ignored);
KVAPI HRESULT FXPackage_SavePackage(IPersistStreamInit* graph, tKVFXPACKAGE* record);
KVAPI HRESULT FXPackage_SavePackageData(const BYTE* bytes, DWORD count, tKVFXPACKAGE* record, LPCWSTR extension);
KVAPI HRESULT FXPackage_LoadPackage(IPersistStreamInit* graph, const tKVFXPACKAGE* record, BOOL clearOnFailure,
                                    BOOL reportErrors);
KVAPI HRESULT FXPackage_LoadPackageData(IStream* stream, tKVFXPACKAGE* record);
KVAPI HRESULT FXPackage_RenamePackage(const tKVFXPACKAGE* record);
KVAPI HRESULT FXPackage_DeletePackage(const GUID* id);
KVAPI HRESULT FXPackage_CreateEnumerator(IKvEnumFXPackages** out);
}
