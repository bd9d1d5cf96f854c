// The registration writer: the writing side of the registrations the
// file-format manager reads at start-up.
#include "tarnk/media/fileio/fioregister.h"

#include "platform/com/guid.h"
#include "platform/lasterror.h"
#include "platform/registry/registry.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/media/fileio/fiocache.h"

namespace {

// Writes and removes one registry key per plug-in class, named by its class id, below the root key
// given here. KeyPath builds the same path for both directions, so what RegisterFileFormatClass
// creates is what UnregisterFileFormatClass deletes. The keys lie under HKEY_LOCAL_MACHINE, so the
// caller needs the right to write there. A registration that fails midway leaves the values
// written so far in place.
constexpr WCHAR kRoot[] = u"Software\\Halvern Media Software\\File Formats 2";

// Turns a positive Win32 code into a failure HRESULT, for example 5 into 0x80070005; zero and
// negative values pass unchanged.
HRESULT FromWin32(LONG code) { return code > 0 ? static_cast<HRESULT>(0x80070000u | (code & 0xFFFF)) : code; }

// The buffer behind out must hold 300 characters, since each copy is limited by what remains of
// that size.
void KeyPath(REFCLSID clsid, LPWSTR out) {
  // A class id in braces takes 38 characters plus the terminator, so 40 is enough.
  WCHAR text[40];
  StringFromGUID2(clsid, text, 40);
  KvStrCopyN(out, kRoot, 300);
  int n = KvStrLen(out);
  KvStrCopyN(out + n, u"\\", 300 - n);
  n = KvStrLen(out);
  KvStrCopyN(out + n, text, 300 - n);
}

LONG SetString(HKEY key, LPCWSTR name, LPCWSTR text) {
  // The size is in bytes and includes the terminator: "ab" is stored as (2 + 1) * 2 = 6 bytes.
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                        static_cast<DWORD>((KvStrLen(text) + 1) * sizeof(WCHAR)));
}

// Deletes a key with all its sub-keys; a key that does not open counts as
// deleted.
HRESULT DeleteTree(HKEY parent, LPCWSTR name) {
  // An empty name would open the parent itself, and the loop below would then delete the parent's
  // other sub-keys.
  if (!name || !*name) return E_FAIL;
  HKEY key;
  if (RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return S_OK;
  WCHAR sub[256];
  for (;;) {
    DWORD length = 256;
    if (RegEnumKeyExW(key, 0, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    DeleteTree(key, sub);
  }
  RegCloseKey(key);
  // RegDeleteKeyW does not remove a key that still has sub-keys, which is why they go first.
  RegDeleteKeyW(parent, name);
  return S_OK;
}

}  // namespace

extern "C" HRESULT RegisterFileFormatClass(HMODULE module, REFCLSID clsid, LPCWSTR name, DWORD, DWORD, DWORD access,
                                           DWORD streamType, DWORD appLevel, DWORD, DWORD flags, DWORD,
                                           LPCWSTR preloadModules) {
  WCHAR path[300];
  KeyPath(clsid, path);
  HKEY key;
  // Opens the key if it already exists, so registering a class again overwrites its values.
  LONG st = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (st != ERROR_SUCCESS) return FromWin32(st);
  st = SetString(key, nullptr, name ? name : u"");
  if (st != ERROR_SUCCESS) {
    RegCloseKey(key);
    return FromWin32(st);
  }
  WCHAR file[260];
  if (!KvGetModuleFileName(module, file, 260)) {
    RegCloseKey(key);
    return FromWin32(static_cast<LONG>(GetLastError()));
  }
  st = SetString(key, u"Path", file);
  if (st != ERROR_SUCCESS) {
    RegCloseKey(key);
    return FromWin32(st);
  }
  Fio_RegWriteDword(key, u"Flags", flags);
  Fio_RegWriteDword(key, u"Access", access);
  Fio_RegWriteDword(key, u"StreamType", streamType);
  if (appLevel) Fio_RegWriteDword(key, u"AppLevel", appLevel);
  if (preloadModules) {
    st = SetString(key, u"PreloadModules", preloadModules);
    if (st != ERROR_SUCCESS) {
      RegCloseKey(key);
      return FromWin32(st);
    }
  } else {
    // Removes a list left by an earlier registration of the same class.
    RegDeleteValueW(key, u"PreloadModules");
  }
  RegCloseKey(key);
  return S_OK;
}

extern "C" HRESULT RegisterFileFormatClassSimple(HMODULE module, REFCLSID clsid, LPCWSTR name, DWORD access,
                                                 DWORD streamType, DWORD appLevel) {
  return RegisterFileFormatClass(module, clsid, name, 0, 0, access, streamType, appLevel, 0, 0, 1033, nullptr);
}

extern "C" HRESULT UnregisterFileFormatClass(REFCLSID clsid) {
  WCHAR path[300];
  KeyPath(clsid, path);
  DeleteTree(HKEY_LOCAL_MACHINE, path);
  HKEY root;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRoot, 0, KEY_READ, &root) == ERROR_SUCCESS) {
    WCHAR sub[64];
    DWORD length = 64;
    bool empty = RegEnumKeyExW(root, 0, sub, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS;
    RegCloseKey(root);
    // Drops the root once no class is registered below it.
    if (empty) RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRoot);
  }
  return S_OK;
}
