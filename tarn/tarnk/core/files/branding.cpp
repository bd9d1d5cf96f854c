/*
 * Serves branding values and pictures out of a data file in the module's folder. KvOem_Init finds
 * that file, makes a work folder and extracts just the settings file; the getters then read the
 * extracted copy through ReadValue and share ReadNumber, ReadText and ReadFileName for defaults
 * and error codes. The splash and icon getters unpack the whole archive when they are called. The
 * section name and the picture loaders are globals shared by all handles, while the paths belong
 * to the handle, which KvOem_Done must close to remove its folder.
 */
#include "tarnk/core/files/branding.h"

#include <new>

#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/files/profile.h"
#include "platform/files/tempfile.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/imaging/jpegio.h"
#include "tarnk/imaging/pngio.h"
#include "tarnk/media/archive/archive2.h"
#include "tarnk/media/archive/zipreader.h"

namespace {

constexpr int kValueChars = MAX_PATH;  // values up to 259 characters
constexpr WCHAR kFallbackSection[] = u"oem";

// The section named by the most recent KvOem_Init (GUI thread only).
WCHAR g_oemSection[kValueChars];

// Fits KvLoadJpegDib to the loader signature by turning its error code into NULL.
BITMAPINFOHEADER* LoadJpegFile(LPCWSTR path) {
  BITMAPINFOHEADER* dib = nullptr;
  if (FAILED(KvLoadJpegDib(nullptr, path, KVJPEG_LOAD_FILE, &dib))) return nullptr;
  return dib;
}

KVOEM_PICTURELOADER g_jpegLoader = LoadJpegFile;
KVOEM_PICTURELOADER g_pngLoader = KvLoadDiskPngDib;

// Copies text cut to the buffer; nothing for a size below 1.
void CopyCut(LPWSTR out, int size, LPCWSTR text) { KvStrCopyN(out, text ? text : u"", size); }

// The key's value from the named section, else from "oem"; false when
// missing or empty.
bool ReadValue(HKVOEM oem, LPCWSTR key, LPWSTR value) {
  value[0] = 0;
  if (g_oemSection[0])
    GetPrivateProfileStringW(g_oemSection, key, u"", value, kValueChars, oem->settingsPath);
  // An empty value counts as missing, so a bare "name=" in the named section falls through to the
  // one in "oem". The buffer must hold kValueChars characters.
  if (!value[0]) GetPrivateProfileStringW(kFallbackSection, key, u"", value, kValueChars, oem->settingsPath);
  return value[0] != 0;
}

// Blanks are skipped before the prefix is looked at, so " 0x1F" still goes to the hexadecimal
// reader and gives 31; text without the prefix goes to the other one.
DWORD ParseNumber(LPCWSTR text) {
  while (KvIsSpace(*text)) ++text;
  if (text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) return KvHexToDWordToken(text, nullptr);
  return KvTextToDWordToken(text, nullptr);
}

// Writes out in every case, so callers must have checked that it is not NULL; a missing value
// gives the default together with E_FAIL.
HRESULT ReadNumber(HKVOEM oem, LPCWSTR key, DWORD* out, DWORD def) {
  WCHAR value[kValueChars];
  if (!oem || !ReadValue(oem, key, value)) {
    *out = def;
    return E_FAIL;
  }
  *out = ParseNumber(value);
  return S_OK;
}

// The default is written along with the error code whenever there is a buffer, so a caller may use
// the text without looking at the result. A value too long for the buffer is cut and still counts
// as success.
HRESULT ReadText(HKVOEM oem, LPCWSTR key, LPWSTR out, int size, LPCWSTR def) {
  if (!oem || !out || size <= 0) {
    if (out && size > 0) CopyCut(out, size, def);
    return E_INVALIDARG;
  }
  WCHAR value[kValueChars];
  if (!ReadValue(oem, key, value)) {
    CopyCut(out, size, def);
    return E_FAIL;
  }
  CopyCut(out, size, value);
  return S_OK;
}

// A value without room for its terminator in the buffer gives an empty text
// instead of a cut one: a cut file name would name another file.
HRESULT ReadFileName(HKVOEM oem, LPCWSTR key, LPWSTR out, int size, LPCWSTR def) {
  if (!oem || !out || size <= 0) return E_INVALIDARG;
  WCHAR value[kValueChars];
  if (!ReadValue(oem, key, value)) {
    CopyCut(out, size, def);
    return E_FAIL;
  }
  // The size includes the terminator: a value of 8 characters needs a size of 9, and with 8 it is
  // refused.
  if (lstrlenW(value) >= size) {
    out[0] = 0;
    return KVERR_BUFFERTOOSMALL;
  }
  CopyCut(out, size, value);
  return S_OK;
}

// Names of pictures in the archive become paths in the work folder: only
// a plain file name may, never one that leads elsewhere.
bool IsPlainFileName(LPCWSTR name) {
  if (!name[0] || lstrcmpW(name, u".") == 0 || lstrcmpW(name, u"..") == 0) return false;
  // Separators could lead into another folder and a colon could name a drive; control characters
  // are refused as well.
  for (LPCWSTR c = name; *c; ++c)
    if (*c == u'\\' || *c == u'/' || *c == u':' || *c < 0x20) return false;
  return true;
}

// Tries the zip reader first and falls back to CArchive2 when either opening or extracting fails,
// so the error a caller sees is always the one from CArchive2.
HRESULT ExtractAll(HKVOEM oem) {
  tKVZIP* zip = nullptr;
  HRESULT hr = KvZip_Open(oem->dataFile, 0, &zip);
  if (SUCCEEDED(hr)) {
    hr = KvZip_ExtractAll(zip, oem->workFolder, FALSE, nullptr);
    KvZip_Close(zip);
    if (SUCCEEDED(hr)) return hr;
  }
  CArchive2 archive;
  hr = archive.Open(oem->dataFile, KVARC_MODE_READ, nullptr);
  if (FAILED(hr)) return hr;
  hr = archive.ExtractAll(oem->workFolder, KVARC_EXTRACT_REPLACE);
  archive.Close();
  return hr;
}

HRESULT ExtractSettings(HKVOEM oem) {
  // Plain joining works only because the work folder ends with its backslash. The path is kept in
  // the handle, as ReadValue reads from it and KvOem_Done deletes it.
  KvPrintF(oem->settingsPath, MAX_PATH, u"%s%s", oem->workFolder, oem->settingsName);
  tKVZIP* zip = nullptr;
  HRESULT hr = KvZip_Open(oem->dataFile, 0, &zip);
  if (SUCCEEDED(hr)) {
    hr = KvZip_ExtractFile(zip, oem->settingsName, oem->settingsPath, FALSE, nullptr);
    KvZip_Close(zip);
    if (SUCCEEDED(hr)) return hr;
  }
  CArchive2 archive;
  hr = archive.Open(oem->dataFile, KVARC_MODE_READ, nullptr);
  if (FAILED(hr)) return hr;
  hr = archive.ExtractEntry(oem->settingsName, oem->workFolder, KVARC_EXTRACT_REPLACE);
  archive.Close();
  // Success from the archive is accepted only if the file is really on disk; otherwise KvOem_Init
  // would succeed and the getters would find no values.
  if (SUCCEEDED(hr) && GetFileAttributesW(oem->settingsPath) == INVALID_FILE_ATTRIBUTES) hr = KVERR_NOTFOUND;
  return hr;
}

HRESULT Open(HKVOEM oem, LPCWSTR dataFile, LPCWSTR settingsFile, HINSTANCE module) {
  WCHAR modulePath[MAX_PATH], folder[MAX_PATH], base[MAX_PATH];
  if (!KvGetModuleFileName(module, modulePath, MAX_PATH)) return E_FAIL;
  KvGetPathNameFromFilePath(modulePath, folder, MAX_PATH);
  KvAddSlashToPathName(folder, MAX_PATH);
  KvGetFileNameWithoutPathOrExtension(modulePath, base, MAX_PATH);
  WCHAR name[MAX_PATH];
  if (dataFile) KvStrCopyN(name, dataFile, MAX_PATH);
  else KvPrintF(name, MAX_PATH, u"%s.oemdat", base);
  KvPrintF(oem->dataFile, MAX_PATH, u"%s%s", folder, name);
  if (settingsFile) KvStrCopyN(oem->settingsName, settingsFile, MAX_PATH);
  else KvPrintF(oem->settingsName, MAX_PATH, u"%s.ini", base);
  DWORD attributes = GetFileAttributesW(oem->dataFile);
  // Checked before the work folder is made, so a program without branding leaves nothing to clean
  // up.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return E_FAIL;
  // A fresh private folder: a fixed name under the shared temporary
  // folder could be planted beforehand by another user.
  WCHAR prefix[MAX_PATH];
  KvGetTempPath(MAX_PATH, prefix);
  WCHAR prefixed[MAX_PATH];
  KvPrintF(prefixed, MAX_PATH, u"%s%s.", prefix, KvGetFileNamePtrW(oem->dataFile));
  if (!Plat_CreatePrivateFolder(prefixed, oem->workFolder, MAX_PATH)) return KVERR_FILECREATE;
  HRESULT hr = ExtractSettings(oem);
  // The caller deletes the handle on failure and KvOem_Done never sees it, so the folder has to go
  // here.
  if (FAILED(hr)) KvDeleteDirectory(oem->workFolder, nullptr, TRUE);
  return hr;
}

}  // namespace

void KvOem_SetPictureLoaders(KVOEM_PICTURELOADER jpeg, KVOEM_PICTURELOADER png) {
  g_jpegLoader = jpeg ? jpeg : LoadJpegFile;
  g_pngLoader = png ? png : KvLoadDiskPngDib;
}

extern "C" HRESULT KvOem_Init(HKVOEM* out, LPCWSTR section, LPCWSTR dataFile, LPCWSTR settingsFile,
                              HINSTANCE module) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Kept outside the handle: a later KvOem_Init also changes the section that handles already open
  // read from.
  KvStrCopyN(g_oemSection, section ? section : u"", kValueChars);
  auto* oem = new (std::nothrow) tKVOEM{};
  if (!oem) return E_OUTOFMEMORY;
  HRESULT hr = Open(oem, dataFile, settingsFile, module);
  if (FAILED(hr)) {
    delete oem;
    return hr;
  }
  *out = oem;
  return S_OK;
}

extern "C" HRESULT KvOem_Done(HKVOEM oem) {
  if (!oem) return S_OK;
  DeleteFileW(oem->settingsPath);
  // The handle starts zeroed, so an empty name means no folder was made; the test keeps an empty
  // path away from the directory removal.
  if (oem->workFolder[0]) KvDeleteDirectory(oem->workFolder, nullptr, TRUE);
  delete oem;
  return S_OK;
}

extern "C" HRESULT KvOem_GetBuild(HKVOEM oem, DWORD* build, DWORD def) {
  if (!oem || !build) {
    if (build) *build = def;
    return E_INVALIDARG;
  }
  return ReadNumber(oem, u"build", build, def);
}

extern "C" HRESULT KvOem_HasLogo(HKVOEM oem, BOOL* has) {
  if (!oem || !has) return E_INVALIDARG;
  WCHAR value[kValueChars];
  *has = ReadValue(oem, u"logo", value) ? TRUE : FALSE;
  // E_FAIL here only means that no logo is named; the flag is set either way.
  return *has ? S_OK : E_FAIL;
}

extern "C" HRESULT KvOem_GetLogoDib(HKVOEM oem, int, BITMAPINFOHEADER** dib) {
  if (!oem || !dib) return E_INVALIDARG;
  *dib = nullptr;
  return KVERR_NOTFOUND;
}

extern "C" HRESULT KvOem_GetMarquee(HKVOEM oem, LPWSTR out, int size, LPCWSTR def) {
  return ReadText(oem, u"marquee", out, size, def);
}
extern "C" HRESULT KvOem_GetOemName(HKVOEM oem, LPWSTR out, int size, LPCWSTR def) {
  return ReadText(oem, u"name", out, size, def);
}
extern "C" HRESULT KvOem_GetCompanyName(HKVOEM oem, LPWSTR out, int size, LPCWSTR def) {
  return ReadText(oem, u"company", out, size, def);
}
extern "C" HRESULT KvOem_GetExitPage(HKVOEM oem, LPWSTR out, int size, LPCWSTR def) {
  return ReadText(oem, u"exitpage", out, size, def);
}

extern "C" HRESULT KvOem_GetString(HKVOEM oem, LPCWSTR key, LPWSTR out, int size, LPCWSTR def) {
  // Refused here because GetPrivateProfileStringW takes a NULL key as a request for the list of
  // all key names in the section.
  if (!key || !*key) {
    if (out && size > 0) CopyCut(out, size, def);
    return E_INVALIDARG;
  }
  return ReadText(oem, key, out, size, def);
}

extern "C" HRESULT KvOem_GetUrl(HKVOEM oem, int which, LPWSTR out, int size, LPCWSTR def) {
  if (which != 0 && which != 1) {
    if (out && size > 0) CopyCut(out, size, def);
    return E_INVALIDARG;
  }
  return ReadText(oem, which == 0 ? u"homeurl" : u"brandurl", out, size, def);
}

extern "C" HRESULT KvOem_GetUDATFile(HKVOEM oem, LPWSTR out, int size, LPCWSTR def) {
  return ReadFileName(oem, u"udatfile", out, size, def);
}
extern "C" HRESULT KvOem_GetIntroProject(HKVOEM oem, LPWSTR out, int size, LPCWSTR def) {
  return ReadFileName(oem, u"introproject", out, size, def);
}

// With a NULL handle this and the next four getters store the default and return E_FAIL, where
// KvOem_GetBuild returns E_INVALIDARG.
extern "C" HRESULT KvOem_GetExitPageWidth(HKVOEM oem, DWORD* value, DWORD def) {
  return value ? ReadNumber(oem, u"exitpagewidth", value, def) : E_INVALIDARG;
}
extern "C" HRESULT KvOem_GetExitPageHeight(HKVOEM oem, DWORD* value, DWORD def) {
  return value ? ReadNumber(oem, u"exitpageheight", value, def) : E_INVALIDARG;
}
extern "C" HRESULT KvOem_GetExitPageTimer(HKVOEM oem, DWORD* value, DWORD def) {
  return value ? ReadNumber(oem, u"exitpagetimer", value, def) : E_INVALIDARG;
}
extern "C" HRESULT KvOem_GetGlobalPageWidth(HKVOEM oem, DWORD* value, DWORD def) {
  return value ? ReadNumber(oem, u"globalpagewidth", value, def) : E_INVALIDARG;
}
extern "C" HRESULT KvOem_GetGlobalPageHeight(HKVOEM oem, DWORD* value, DWORD def) {
  return value ? ReadNumber(oem, u"globalpageheight", value, def) : E_INVALIDARG;
}

extern "C" HRESULT KvOem_GetDWORD(HKVOEM oem, LPCWSTR key, DWORD* value, DWORD def) {
  if (!oem || !value || !key || !*key) {
    if (value) *value = def;
    return E_INVALIDARG;
  }
  return ReadNumber(oem, key, value, def);
}

extern "C" HRESULT KvOem_GetUINT(HKVOEM oem, LPCWSTR key, UINT* value, UINT def) {
  DWORD v = def;
  // Reads through a DWORD because the pointer types differ; a NULL value is passed on as NULL so
  // that KvOem_GetDWORD still rejects it.
  HRESULT hr = KvOem_GetDWORD(oem, key, value ? &v : nullptr, def);
  if (value) *value = v;
  return hr;
}

extern "C" HRESULT KvOem_GetSplashDib(HKVOEM oem, BITMAPINFOHEADER** dib) {
  if (!oem || !dib) return E_INVALIDARG;
  WCHAR name[kValueChars];
  if (!ReadValue(oem, u"splash", name)) return E_FAIL;
  // Checked before the name is joined to the work folder and before anything is unpacked.
  if (!IsPlainFileName(name)) return KVERR_BADFILENAME;
  KV_RETURN_IF_FAILED(ExtractAll(oem));
  // Folder and name have at most 259 characters each, so 518 and the terminator fit into the 520.
  WCHAR path[MAX_PATH * 2];
  KvPrintF(path, MAX_PATH * 2, u"%s%s", oem->workFolder, name);
  LPCWSTR extension = KvGetFileNameExtensionPtrW(name);
  if (extension && Plat_CompareNoCase(extension, u".jpg") == 0) *dib = g_jpegLoader(path);
  else if (extension && Plat_CompareNoCase(extension, u".png") == 0) *dib = g_pngLoader(path);
  return S_OK;
}

// The path given out is good only until KvOem_Done, which removes the folder with the file in it.
// Each successful call unpacks the archive again.
extern "C" HRESULT KvOem_GetAppIconFilename(HKVOEM oem, LPWSTR out, int size, LPCWSTR def) {
  if (!oem || !out || size <= 0) return E_INVALIDARG;
  WCHAR name[kValueChars];
  if (!ReadValue(oem, u"appicon", name)) {
    CopyCut(out, size, def);
    return E_FAIL;
  }
  // A name that is not plain is treated like a missing one, with the default written, but has its
  // own error code.
  if (!IsPlainFileName(name)) {
    CopyCut(out, size, def);
    return KVERR_BADFILENAME;
  }
  KV_RETURN_IF_FAILED(ExtractAll(oem));
  WCHAR path[MAX_PATH * 2];
  KvPrintF(path, MAX_PATH * 2, u"%s%s", oem->workFolder, name);
  CopyCut(out, size, path);
  return S_OK;
}
