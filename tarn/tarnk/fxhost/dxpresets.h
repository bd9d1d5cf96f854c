// Presets of DirectX plug-ins: per plug-in class under the current user's
// "Software\DirectShow\Presets\" (or "Software\DXTransform\Presets\" when
// `transform` is set); up to 256 bytes in the registry, more in ".dxp" files.
#pragma once

#include "platform/com/unknown.h"
#include "tarnk/kvapi.h"

extern "C" {
KVAPI LONG KvDSFilter_SetDefaultSavePath(LPCWSTR path, BOOL transform);
KVAPI LONG KvDSFilter_GetDefaultSavePath(LPWSTR buffer, DWORD length, BOOL transform);
KVAPI HRESULT KvDSFilter_GetPresetCount(IUnknown* plugIn, DWORD* count, BOOL transform);
KVAPI HRESULT KvDSFilter_GetPresetName(IUnknown* plugIn, DWORD index, LPWSTR name, DWORD* length, BOOL transform);
KVAPI HRESULT KvDSFilter_LoadPreset(IUnknown* plugIn, LPCWSTR name, BOOL transform);
KVAPI HRESULT KvDSFilter_SavePreset(IUnknown* plugIn, LPCWSTR name, BOOL transform);
KVAPI HRESULT KvDSFilter_DeletePreset(IUnknown* plugIn, LPCWSTR name, BOOL transform);
}
