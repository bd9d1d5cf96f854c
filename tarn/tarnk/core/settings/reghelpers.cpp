/*
 * Reads and writes registry keys for COM server registration, a shared locale value and an
 * Explorer setting, and converts GUIDs to and from text. Registration writes a class key with its
 * server path below CLSID; unregistration hands that same key to the recursive tree removal, which
 * sizes its name buffer with the sub-key counter. Self-registration instead checks a module's
 * version resource, then loads the module and calls its own entry point. The functions share no
 * state, and each closes the keys it opens before it returns.
 */
#include "tarnk/core/settings/reghelpers.h"

#include <string>

#include "platform/com/guid.h"
#include "platform/modules/module.h"
#include "platform/modules/versioninfo.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/startup/osversion.h"
#include "tarnk/core/text/format.h"

namespace {

// KvGetLocale and KvSetLocale both use this path, so a value written by one is found by the other.
constexpr WCHAR kSharedKey[] = u"Software\\Halvern Media Software\\Shared Information";
// A key that cannot be deleted while it can still be opened would keep the
// tree removal going for ever; this bounds its passes.
constexpr int kMaxDeletePasses = 64;

// The result of -1 covers the string terminator too, which is how ReadHex stops at the end of a
// short text.
int HexDigit(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads exactly `digits` hexadecimal digits.
bool ReadHex(LPCWSTR& p, int digits, ULONGLONG* value) {
  // Sixteen digits are the most that fit in 64 bits; the callers here ask for 12 at most. Both p
  // and *value change only when every digit was valid.
  ULONGLONG v = 0;
  for (int i = 0; i < digits; ++i) {
    int d = HexDigit(p[i]);
    if (d < 0) return false;
    v = v * 16 + static_cast<ULONGLONG>(d);
  }
  p += digits;
  *value = v;
  return true;
}

}  // namespace

extern "C" LONG KvRegGetSubKeyCount(HKEY key, LPCWSTR subKey, DWORD* longest) {
  // Set before the key is opened, so a caller that ignores a failure still has a usable length of
  // 1.
  if (longest) *longest = 1;
  HKEY k = nullptr;
  if (RegOpenKeyExW(key, subKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return -1;
  DWORD count = 0, maxLen = 0;
  LSTATUS st = RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &count, &maxLen, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr);
  RegCloseKey(k);
  if (st != ERROR_SUCCESS) return -1;
  // The registry reports the length without a terminator, so a longest name of 10 characters gives
  // 11.
  if (longest) *longest = maxLen + 1;
  return static_cast<LONG>(count);
}

// Each pass deletes the sub-keys it can reach, then tries the key itself, and the loop ends once
// the key no longer opens. Sub-keys go through this same function, so the tree is removed from the
// leaves up. A key that is missing at the start gives the error of the failed open.
extern "C" LONG KvRegDeleteKey(HKEY key, LPCWSTR subKey) {
  LONG result = ERROR_SUCCESS;
  for (int pass = 0; pass < kMaxDeletePasses; ++pass) {
    DWORD longest = 1;
    LONG count = KvRegGetSubKeyCount(key, subKey, &longest);
    // A count of -1 enters here as well: the open below then normally fails and supplies the error
    // code to return.
    if (count != 0) {
      HKEY k = nullptr;
      LONG st = RegOpenKeyExW(key, subKey, 0, KEY_ALL_ACCESS, &k);
      if (st != ERROR_SUCCESS) return st;
      std::u16string name(longest + 1, u'\0');
      // Deleting while enumerating shifts the later sub-keys down, so one pass skips some. With A,
      // B, C and D, index 0 removes A, index 1 removes C and index 2 finds nothing; the next pass
      // removes B, and the third removes D. The outer loop is what makes the removal complete.
      for (LONG i = 0; i < count; ++i) {
        DWORD n = static_cast<DWORD>(name.size());
        if (RegEnumKeyExW(k, static_cast<DWORD>(i), name.data(), &n, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
          break;
        KvRegDeleteKey(k, name.c_str());
      }
      // The handle must be closed before the key is deleted, because a deleted registry key
      // lingers until its last handle is closed.
      RegCloseKey(k);
    }
    result = RegDeleteKeyW(key, subKey);
    HKEY probe = nullptr;
    if (RegOpenKeyExW(key, subKey, 0, KEY_READ, &probe) != ERROR_SUCCESS) return result;
    RegCloseKey(probe);
    // The key still opens although the deletion reported success, so running out of passes must
    // not return success.
    if (result == ERROR_SUCCESS) result = ERROR_ACCESS_DENIED;
  }
  return result;
}

// Finds out by trying: the caller has the right if a test key can be created below the machine's
// CurrentVersion key. The test key is deleted again straight away.
extern "C" BOOL KvIsPowerUser() {
  WCHAR path[260];
  KvPrintF(path, 260, u"SOFTWARE\\Microsoft\\%s\\CurrentVersion\\~KvTestLoginPrivilege",
           KvIsWin95() ? u"Windows" : u"Windows NT");
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return FALSE;
  RegCloseKey(k);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, path);
  return TRUE;
}

// Only the presence of the OLESelfRegister string counts; its content is not read. E_FAIL means
// there is no path or no version resource, E_NOTIMPL that the resource could not be read or lacks
// the mark.
extern "C" HRESULT KvSelfRegister_IsSupported(LPCWSTR modulePath) {
  if (!modulePath) return E_FAIL;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(modulePath, &handle);
  if (size == 0) return E_FAIL;
  std::string data(size, '\0');
  if (!GetFileVersionInfoW(modulePath, 0, size, data.data())) return E_NOTIMPL;
  WORD* translation = nullptr;
  UINT length = 0;
  // One translation entry is two WORDs, language then code page, hence the minimum of 4 bytes.
  // Only the first entry is used.
  if (!VerQueryValueW(data.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < 4)
    return E_NOTIMPL;
  WCHAR query[64];
  // Language 0x0409 with code page 0x04B0 gives \StringFileInfo\040904B0\OLESelfRegister.
  KvPrintF(query, 64, u"\\StringFileInfo\\%04X%04X\\OLESelfRegister", static_cast<unsigned>(translation[0]),
           static_cast<unsigned>(translation[1]));
  void* value = nullptr;
  if (!VerQueryValueW(data.data(), query, &value, &length)) return E_NOTIMPL;
  return S_OK;
}

extern "C" HRESULT KvSelfRegister_Register(LPCWSTR modulePath, BOOL unregister) {
  KV_RETURN_IF_FAILED(KvSelfRegister_IsSupported(modulePath));
  // With a full path, this flag makes the loader look for the module's dependencies in the
  // module's own directory rather than in that of the running program.
  HMODULE module = LoadLibraryExW(modulePath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return E_FAIL;
  typedef HRESULT (*EntryProc)();
  auto entry = reinterpret_cast<EntryProc>(GetProcAddress(module, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
  // The entry point's result is kept before the module is unloaded; a module without the entry
  // point gives E_NOTIMPL.
  HRESULT hr = entry ? entry() : E_NOTIMPL;
  FreeLibrary(module);
  return hr;
}

extern "C" HRESULT KvRegisterServer(HMODULE module, REFCLSID clsid, LPCWSTR description, BOOL registerIt) {
  WCHAR name[64];
  // The text has braces, unlike that of KvGuidToString, because class keys are named that way. It
  // takes 39 characters with its terminator.
  if (StringFromGUID2(clsid, name, 64) == 0) return E_FAIL;
  HKEY classes = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, KEY_ALL_ACCESS, &classes) != ERROR_SUCCESS &&
      RegCreateKeyExW(HKEY_CLASSES_ROOT, u"CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classes, nullptr) !=
          ERROR_SUCCESS)
    return E_FAIL;
  if (!registerIt) {
    // The result is not passed on, so unregistering a class that was never registered still
    // returns S_OK.
    KvRegDeleteKey(classes, name);
    RegCloseKey(classes);
    return S_OK;
  }
  HKEY cls = nullptr, server = nullptr;
  HRESULT hr = E_FAIL;
  if (RegCreateKeyExW(classes, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &cls, nullptr) == ERROR_SUCCESS) {
    hr = S_OK;
    // A null description leaves the class key's default value as it was.
    if (description)
      RegSetValueExW(cls, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(description),
                     static_cast<DWORD>((lstrlenW(description) + 1) * sizeof(WCHAR)));
    if (RegCreateKeyExW(cls, u"InProcServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &server, nullptr) ==
        ERROR_SUCCESS) {
      WCHAR path[MAX_PATH];
      if (KvGetModuleFileName(module, path, MAX_PATH) > 0)
        RegSetValueExW(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                       static_cast<DWORD>((lstrlenW(path) + 1) * sizeof(WCHAR)));
      static constexpr WCHAR kBoth[] = u"Both";
      // The size of a string value includes its terminator: five characters of two bytes make 10.
      RegSetValueExW(server, u"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(kBoth), sizeof kBoth);
      RegCloseKey(server);
    }
    RegCloseKey(cls);
  }
  RegCloseKey(classes);
  return hr;
}

// Expects groups of 8, 4, 4, 4 and 12 digits without braces. The GUID is written only after the
// whole text has been read, so a failure leaves it unchanged.
extern "C" HRESULT KvGuidFromString(LPCWSTR text, GUID* guid) {
  if (!text || !guid) return E_FAIL;
  LPCWSTR p = text;
  ULONGLONG d1, d2, d3, d4a, d4b;
  // The order of the tests matters: the first mismatch ends the expression, so a short text is
  // never read past its terminator.
  if (!ReadHex(p, 8, &d1) || *p++ != u'-' || !ReadHex(p, 4, &d2) || *p++ != u'-' || !ReadHex(p, 4, &d3) ||
      *p++ != u'-' || !ReadHex(p, 4, &d4a) || *p++ != u'-' || !ReadHex(p, 12, &d4b))
    return E_FAIL;
  guid->Data1 = static_cast<DWORD>(d1);
  guid->Data2 = static_cast<WORD>(d2);
  guid->Data3 = static_cast<WORD>(d3);
  // The fourth group is stored high byte first: C0A8 becomes C0, then A8.
  guid->Data4[0] = static_cast<BYTE>(d4a >> 8);
  guid->Data4[1] = static_cast<BYTE>(d4a);
  // The twelve digits hold six bytes, the first in the highest bits: i = 0 shifts by 40 and i = 5
  // by 0.
  for (int i = 0; i < 6; ++i) guid->Data4[2 + i] = static_cast<BYTE>(d4b >> (8 * (5 - i)));
  return S_OK;
}

extern "C" HRESULT KvGuidToString(REFGUID g, LPWSTR out, int size) {
  // With no room for output nothing is written, yet the call still succeeds. The full text needs
  // 37 characters with its terminator.
  if (!out || size < 1) return S_OK;
  KvPrintF(out, size, u"%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(g.Data1),
           static_cast<unsigned>(g.Data2), static_cast<unsigned>(g.Data3), g.Data4[0], g.Data4[1], g.Data4[2],
           g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return S_OK;
}

extern "C" DWORD KvGetLocale() {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSharedKey, 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
  DWORD type = 0, value = 0, size = sizeof value;
  LSTATUS st = RegQueryValueExW(k, u"Locale", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(k);
  // A missing value, another type or another size all read as 0, so a caller cannot tell them from
  // a stored 0.
  return st == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value ? value : 0;
}

// Creates the shared key when it is missing, so the caller needs write access to the machine's
// part of the registry.
extern "C" HRESULT KvSetLocale(DWORD value) {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedKey, 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
    return E_FAIL;
  LSTATUS st = RegSetValueExW(k, u"Locale", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(k);
  return st == ERROR_SUCCESS ? S_OK : E_FAIL;
}

extern "C" BOOL KvIsExplorerFileExtHidden() {
  HKEY k = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                    KEY_READ, &k) != ERROR_SUCCESS)
    return TRUE;
  // The answer is TRUE unless a DWORD of exactly 0 is read, so a missing or odd value counts as
  // hidden.
  DWORD type = 0, value = 1, size = sizeof value;
  LSTATUS st = RegQueryValueExW(k, u"HideFileExt", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(k);
  return !(st == ERROR_SUCCESS && type == REG_DWORD && size == sizeof value && value == 0);
}
