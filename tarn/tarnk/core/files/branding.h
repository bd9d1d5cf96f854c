// Branding data: an installation may carry "<program>.oemdat" beside the
// executable, a zip archive holding an INI settings file and the pictures it
// names. Each reader opens a handle, asks for values and closes it again;
// without the file nothing is branded and readers keep their defaults.
//
// Values are looked up in the section the most recent KvOem_Init named,
// then in "oem". The archive is unpacked into a private work folder of the
// handle (a fresh name under the temporary folder that only the user may
// enter), removed again by KvOem_Done.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVOEM {
  WCHAR dataFile[MAX_PATH];      // full path of the branding data file
  WCHAR settingsName[MAX_PATH];  // the settings file's entry in the archive
  WCHAR settingsPath[MAX_PATH];  // the extracted settings file
  WCHAR workFolder[MAX_PATH];    // with its closing '\'
};
typedef tKVOEM* HKVOEM;

extern "C" {
// E_INVALIDARG without out; E_FAIL when the module's path cannot be read or
// the data file does not exist; the archive's error when the settings
// cannot be extracted. On failure *out is NULL and no work folder is left.
KVAPI HRESULT KvOem_Init(HKVOEM* out, LPCWSTR section, LPCWSTR dataFile, LPCWSTR settingsFile, HINSTANCE module);
KVAPI HRESULT KvOem_Done(HKVOEM oem);

KVAPI HRESULT KvOem_GetBuild(HKVOEM oem, DWORD* build, DWORD def);
KVAPI HRESULT KvOem_HasLogo(HKVOEM oem, BOOL* has);
KVAPI HRESULT KvOem_GetLogoDib(HKVOEM oem, int index, BITMAPINFOHEADER** dib);
KVAPI HRESULT KvOem_GetMarquee(HKVOEM oem, LPWSTR out, int size, LPCWSTR def);
KVAPI HRESULT KvOem_GetOemName(HKVOEM oem, LPWSTR out, int size, LPCWSTR def);
KVAPI HRESULT KvOem_GetCompanyName(HKVOEM oem, LPWSTR out, int size, LPCWSTR def);
KVAPI HRESULT KvOem_GetString(HKVOEM oem, LPCWSTR key, LPWSTR out, int size, LPCWSTR def);
// which: 0 the home page, 1 the brand page.
KVAPI HRESULT KvOem_GetUrl(HKVOEM oem, int which, LPWSTR out, int size, LPCWSTR def);
KVAPI HRESULT KvOem_GetExitPage(HKVOEM oem, LPWSTR out, int size, LPCWSTR def);
// A value longer than size gives an empty text and KVERR_BUFFERTOOSMALL.
KVAPI HRESULT KvOem_GetUDATFile(HKVOEM oem, LPWSTR out, int size, LPCWSTR def);
KVAPI HRESULT KvOem_GetIntroProject(HKVOEM oem, LPWSTR out, int size, LPCWSTR def);
KVAPI HRESULT KvOem_GetExitPageWidth(HKVOEM oem, DWORD* value, DWORD def);
KVAPI HRESULT KvOem_GetExitPageHeight(HKVOEM oem, DWORD* value, DWORD def);
KVAPI HRESULT KvOem_GetExitPageTimer(HKVOEM oem, DWORD* value, DWORD def);
KVAPI HRESULT KvOem_GetGlobalPageWidth(HKVOEM oem, DWORD* value, DWORD def);
KVAPI HRESULT KvOem_GetGlobalPageHeight(HKVOEM oem, DWORD* value, DWORD def);
KVAPI HRESULT KvOem_GetUINT(HKVOEM oem, LPCWSTR key, UINT* value, UINT def);
KVAPI HRESULT KvOem_GetDWORD(HKVOEM oem, LPCWSTR key, DWORD* value, DWORD def);
// The "splash" picture (a ".jpg" or ".png" in the archive) as a packed
// DIB; *dib is NULL when it does not load.
KVAPI HRESULT KvOem_GetSplashDib(HKVOEM oem, BITMAPINFOHEADER** dib);
// The work folder's path of the "appicon" file.
KVAPI HRESULT KvOem_GetAppIconFilename(HKVOEM oem, LPWSTR out, int size, LPCWSTR def);
}

// The splash picture's loaders by extension (".jpg", ".png"); NULL restores
// the kernel's own. For tests.
typedef BITMAPINFOHEADER* (*KVOEM_PICTURELOADER)(LPCWSTR path);
void KvOem_SetPictureLoaders(KVOEM_PICTURELOADER jpeg, KVOEM_PICTURELOADER png);
