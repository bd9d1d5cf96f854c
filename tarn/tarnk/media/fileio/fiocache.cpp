// The plug-in cache under HKEY_LOCAL_MACHINE: one class entry per plug-in
// class and one per-DLL entry per folder plug-in.
#include "tarnk/media/fileio/fiocache.h"

#include <cstring>

#include "platform/com/guid.h"
#include "platform/registry/registry.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/settings/reghelpers.h"

namespace {

// Appends the parts one after another in a buffer of length characters. The end is measured again
// for each part, and once just the terminator's place is left further parts are dropped, so an
// overlong key path is cut without an error being reported.
void Join(LPWSTR out, int length, std::initializer_list<LPCWSTR> parts) {
  out[0] = 0;
  for (LPCWSTR part : parts) {
    int n = KvStrLen(out);
    if (n < length - 1) KvStrCopyN(out + n, part, length - n);
  }
}

void DllName(LPCWSTR path, LPWSTR out, int length) { KvGetFileNameWithoutPathOrExtension(path, out, length); }

}  // namespace

DWORD Fio_CurrentLangId() { return KvLang_GetLCID(KVLANG_KERNEL); }

bool Fio_RegReadString(HKEY key, LPCWSTR value, LPWSTR out, DWORD bytes) {
  DWORD type = 0, size = bytes;
  std::memset(out, 0, bytes);
  if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(out), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    std::memset(out, 0, bytes);
    return false;
  }
  // Registry strings may be stored without a terminator, so the last character is forced to zero;
  // with 260 bytes that is index 129. The buffer must therefore hold at least one WCHAR.
  out[bytes / sizeof(WCHAR) - 1] = 0;
  return true;
}

// *out is written only for a four-byte REG_DWORD; otherwise the caller's value stays.
bool Fio_RegReadDword(HKEY key, LPCWSTR value, DWORD* out) {
  DWORD type = 0, data = 0, size = 4;
  if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != 4)
    return false;
  *out = data;
  return true;
}

// The stored size counts the terminator: a text of 3 characters is written as 8 bytes.
void Fio_RegWriteString(HKEY key, LPCWSTR value, LPCWSTR text) {
  RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>((KvStrLen(text) + 1) * sizeof(WCHAR)));
}

void Fio_RegWriteDword(HKEY key, LPCWSTR value, DWORD data) {
  RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
}

// Release, release-with-beta and folder plug-ins share one root, and a source not listed in the
// switch gets the Internal root. A null or empty application key leaves its path component out.
void Fio_CacheRoot(LPCWSTR appKey, KVFIO_SOURCE source, LPWSTR out, int length) {
  LPCWSTR base;
  switch (source) {
    case KVFIO_SOURCE_BETA: base = u"Software\\Halvern Media Software Beta"; break;
    case KVFIO_SOURCE_RELEASE_WITH_BETA:
    case KVFIO_SOURCE_RELEASE:
    case KVFIO_SOURCE_FOLDER: base = u"Software\\Halvern Media Software"; break;
    default: base = u"Software\\Halvern Media Software Internal"; break;
  }
  if (appKey && *appKey)
    Join(out, length, {base, u"\\", appKey, u"\\File Format Cache"});
  else
    Join(out, length, {base, u"\\File Format Cache"});
}

BOOL Fio_ReadCacheEntry(LPCWSTR appKey, tKVFIOPLUGIN* entry, LPCWSTR clsidText, DWORD mask) {
  WCHAR root[300], path[360];
  Fio_CacheRoot(appKey, entry->source, root, 300);
  Join(path, 360, {root, u"\\", clsidText});
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  // The file's current time goes into the entry even when the cached values turn out to be
  // invalid; EntriesFromCache compares it afterwards.
  entry->modTime = KvDosGetDateTimeUTC(entry->path);
  DWORD cached = 0;
  BOOL result = 0;
  // A change of either the DLL's time or the kernel language makes the whole class entry invalid,
  // and its strings are then not read.
  if (Fio_RegReadDword(key, u"ModTime", &cached) && cached == entry->modTime &&
      Fio_RegReadDword(key, u"LangID", &entry->langId) && entry->langId == Fio_CurrentLangId()) {
    WCHAR text[130];
    if (Fio_RegReadString(key, u"DialogName", text, 260)) {
      Fio_StrFree(&entry->dialogName);
      entry->dialogName = Fio_StrDup(text);
      result = 1;
    }
    if (Fio_RegReadString(key, u"PreloadModules", text, 260)) {
      // A list already taken from the registration has priority over the cached one.
      if (!entry->preloadModules) entry->preloadModules = Fio_StrDup(text);
      result = 1;
    }
    for (DWORD k = 0; k < 4; ++k) {
      if (!Fio_KindOffered(entry, k, mask)) continue;
      if (Fio_RegReadString(key, g_fioKinds[k].extValue, text, 260)) {
        Fio_StrFree(&entry->kinds[k].extensions);
        entry->kinds[k].extensions = Fio_StrDup(text);
      } else {
        // One offered kind without cached extensions invalidates the entry, and nothing later in
        // the loop sets the result back to 1. A missing class id, in contrast, leaves the result
        // alone.
        result = 0;
      }
      if (Fio_RegReadString(key, g_fioKinds[k].clsidValue, text, 260))
        CLSIDFromString(text, &entry->kinds[k].clsid);
    }
  }
  RegCloseKey(key);
  return result;
}

// A folder plug-in gets two records: a key named after its DLL with a sub-key per class, which the
// folder scan reads, and the class entry that Fio_ReadCacheEntry reads. Plug-ins from other
// sources get just the class entry. A key that cannot be created ends the writing silently, so the
// cache may stay incomplete.
void Fio_WriteCacheEntry(LPCWSTR appKey, tKVFIOPLUGIN* entry) {
  WCHAR root[300], clsidText[40], path[360];
  Fio_CacheRoot(appKey, entry->source, root, 300);
  StringFromGUID2(entry->clsid, clsidText, 40);
  HKEY key;
  if (entry->source == KVFIO_SOURCE_FOLDER) {
    WCHAR dll[260];
    DllName(entry->path, dll, 260);
    Join(path, 360, {root, u"\\", dll});
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return;
    Fio_RegWriteDword(key, u"LangID", entry->langId);
    Fio_RegWriteDword(key, u"ModTime", entry->modTime);
    Fio_RegWriteString(key, u"Path", entry->path);
    HKEY classKey;
    LSTATUS st = RegCreateKeyExW(key, clsidText, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classKey, nullptr);
    RegCloseKey(key);
    if (st != ERROR_SUCCESS) return;
    Fio_RegWriteString(classKey, nullptr, entry->name);
    // moduleFlags holds the flags as the module reported them. By now entry->flags may also carry
    // KVFIO_FLAG_LOADATSTART, which was added for this run and would otherwise come back from the
    // cache.
    Fio_RegWriteDword(classKey, u"Flags", entry->moduleFlags);
    Fio_RegWriteDword(classKey, u"Access", entry->access);
    Fio_RegWriteDword(classKey, u"StreamType", entry->streamType);
    if (entry->appLevel) Fio_RegWriteDword(classKey, u"AppLevel", entry->appLevel);
    RegCloseKey(classKey);
  }
  Join(path, 360, {root, u"\\", clsidText});
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  Fio_RegWriteDword(key, u"LangID", entry->langId);
  Fio_RegWriteString(key, u"Path", entry->path);
  // The time is taken from the file again, because Fio_ReadCacheEntry will compare the stored
  // value with the file's time.
  entry->modTime = KvDosGetDateTimeUTC(entry->path);
  Fio_RegWriteDword(key, u"ModTime", entry->modTime);
  if (entry->dialogName) Fio_RegWriteString(key, u"DialogName", entry->dialogName);
  if (entry->preloadModules) Fio_RegWriteString(key, u"PreloadModules", entry->preloadModules);
  for (DWORD k = 0; k < 4; ++k) {
    const tKVFIOKIND& kind = entry->kinds[k];
    if (!(entry->access & g_fioKinds[k].access) || !kind.extensions) continue;
    Fio_RegWriteString(key, g_fioKinds[k].extValue, kind.extensions);
    // A zero Data1 is taken to mean that the kind has no class id to store.
    if (kind.clsid.Data1) {
      WCHAR text[40];
      StringFromGUID2(kind.clsid, text, 40);
      Fio_RegWriteString(key, g_fioKinds[k].clsidValue, text);
    }
  }
  RegCloseKey(key);
}

// Writes a stale entry at most once, since committed blocks later calls. The language is set just
// before writing because Fio_ReadCacheEntry accepts the entry only under that same language.
void Fio_CommitEntry(LPCWSTR appKey, tKVFIOPLUGIN* entry) {
  if (entry->committed) return;
  if (entry->stale) {
    entry->langId = Fio_CurrentLangId();
    Fio_WriteCacheEntry(appKey, entry);
  }
  entry->committed = 1;
}

// Records a DLL without adding a class sub-key. While its time and path still match, a folder scan
// finds no classes under such a key and need not load the DLL to learn that.
void Fio_WriteMinimalDllEntry(LPCWSTR root, LPCWSTR name, DWORD modTime, LPCWSTR dllPath) {
  WCHAR path[560];
  Join(path, 560, {root, u"\\", name});
  KvRegDeleteKey(HKEY_LOCAL_MACHINE, path);
  HKEY key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  Fio_RegWriteDword(key, u"LangID", Fio_CurrentLangId());
  Fio_RegWriteDword(key, u"ModTime", modTime);
  Fio_RegWriteString(key, u"Path", dllPath);
  RegCloseKey(key);
}

BOOL Fio_DeleteDllEntry(LPCWSTR root, LPCWSTR name) {
  WCHAR path[560];
  Join(path, 560, {root, u"\\", name});
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  // The handle served to test that the key exists; it is closed first so that it does not keep the
  // key open during the deletion.
  RegCloseKey(key);
  return KvRegDeleteKey(HKEY_LOCAL_MACHINE, path) == ERROR_SUCCESS;
}
