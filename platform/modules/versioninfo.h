// Version information of module files: the VS_VERSIONINFO resource, read
// without running the module, and queries into it.
#pragma once

#include "platform/types.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52);

#define VS_FFI_SIGNATURE 0xFEEF04BDu
#define VS_FFI_STRUCVERSION 0x00010000u
#define VS_FFI_FILEFLAGSMASK 0x0000003Fu
#define VS_FF_DEBUG 0x00000001u
#define VS_FF_PRERELEASE 0x00000002u
#define VS_FF_PATCHED 0x00000004u
#define VS_FF_PRIVATEBUILD 0x00000008u
#define VS_FF_INFOINFERRED 0x00000010u
#define VS_FF_SPECIALBUILD 0x00000020u
#define VOS_UNKNOWN 0x00000000u
#define VOS_NT 0x00040000u
#define VOS__WINDOWS32 0x00000004u
#define VOS_NT_WINDOWS32 0x00040004u
#define VFT_UNKNOWN 0x00000000u
#define VFT_APP 0x00000001u
#define VFT_DLL 0x00000002u
#define VS_VERSION_INFO 1

extern "C" {
// Size of the file's version resource; 0 (ERROR_RESOURCE_TYPE_NOT_FOUND) when
// it has none. `handle` (optional) is set to 0.
PLATAPI DWORD GetFileVersionInfoSizeW(LPCWSTR file, LPDWORD handle);
// Copies the version resource into `data`. A smaller buffer receives the
// first `length` bytes, with the block's own length cut to match, so that
// queries never read past it.
PLATAPI BOOL GetFileVersionInfoW(LPCWSTR file, DWORD handle, DWORD length, LPVOID data);
// "\" gives the VS_FIXEDFILEINFO; "\StringFileInfo\040904B0\FileVersion" a
// string (length in characters, with the terminator);
// "\VarFileInfo\Translation" the language and code page pairs (length in
// bytes). Names are matched without regard to case. Pointers point into
// `block`.
PLATAPI BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
}
