// Plug-in entries: reading registrations and the plug-ins folder, loading a
// plug-in DLL by its absolute path, creating and describing its kind objects.
#include "tarnk/media/fileio/fioentry.h"

#include <cstring>

#include "platform/com/classfactory.h"
#include "platform/com/guid.h"
#include "platform/com/unknown.h"
#include "platform/diagnostics.h"
#include "platform/files/fileattr.h"
#include "platform/files/findfile.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/fileio/fiocache.h"
#include "tarnk/media/fileio/fiomanager.h"

// The order is fixed: the KVFIO_KIND_ constants and the loops over an entry's kinds index this
// table and entry->kinds alike. A row gives the access bit, whether the kind is tested against the
// high half of the application level, the interface to create, and the cache value names for
// extensions and class id.
const tKVFIOKINDINFO g_fioKinds[4] = {
    {KVFIO_ACCESS_READER, false, &IID_IKvReadFileClass, u"ExtReader", u"Reader"},
    {KVFIO_ACCESS_RENDERER, true, &IID_IKvRenderFileClass, u"ExtRenderer", u"Renderer"},
    {KVFIO_ACCESS_EDITOR, true, &IID_IKvEditFileClass, u"ExtEditor", u"Editor"},
    {KVFIO_ACCESS_NETREADER, false, &IID_IKvNetReadFileClass, u"ExtNetReader", u"NetReader"},
};

namespace {

// The last six bytes are left zero in these tables because Fio_Match10 compares just the first
// ten, so a table row covers all class ids that share those ten bytes.
#define G(d1, d2, d3, a, b, c, d, e, f, g, h) {d1, d2, d3, {a, b, c, d, e, f, g, h}}
const GUID kSkipList[] = {
    G(0xB50802D8, 0x9917, 0x11D3, 0x8A, 0xB7, 0, 0, 0, 0, 0, 0), G(0xFBBDA1DC, 0x3D4B, 0x11D4, 0x8B, 0x33, 0, 0, 0, 0, 0, 0),
    G(0xC70B096E, 0x3E7E, 0x4F62, 0x8E, 0x1A, 0, 0, 0, 0, 0, 0), G(0x00ADFBF2, 0x9D28, 0x11D3, 0xBB, 0x2E, 0, 0, 0, 0, 0, 0),
    G(0xF95CD890, 0x9D37, 0x11D3, 0xBB, 0x2E, 0, 0, 0, 0, 0, 0), G(0xD6C9703A, 0x3257, 0x11D4, 0x8B, 0x2F, 0, 0, 0, 0, 0, 0),
    G(0x52EEE45E, 0xD508, 0x11D3, 0x8A, 0xC5, 0, 0, 0, 0, 0, 0), G(0xB014DC30, 0xE11C, 0x4BB0, 0x91, 0x1A, 0, 0, 0, 0, 0, 0),
    G(0x3FA1F53B, 0x94DE, 0x4FA2, 0x96, 0x4E, 0, 0, 0, 0, 0, 0), G(0xDDDB20E0, 0x9EAE, 0x11D3, 0xBB, 0x2E, 0, 0, 0, 0, 0, 0),
    G(0xBED0EF76, 0x8D70, 0x11D3, 0xBB, 0x2C, 0, 0, 0, 0, 0, 0), G(0x2C518B09, 0x194C, 0x41DC, 0xAB, 0x2F, 0, 0, 0, 0, 0, 0),
    G(0xE0859D08, 0x1DF5, 0x4E63, 0x80, 0xDE, 0, 0, 0, 0, 0, 0), G(0x72961476, 0x42F6, 0x4C58, 0xAE, 0x29, 0, 0, 0, 0, 0, 0),
    G(0x1A25D1F1, 0x3EDA, 0x4A4D, 0xA5, 0xE3, 0, 0, 0, 0, 0, 0),
};
const GUID kAlwaysStarted[] = {
    G(0xDDDB20E0, 0x9EAE, 0x11D3, 0xBB, 0x2E, 0, 0, 0, 0, 0, 0),
    G(0x85CB92DF, 0x8309, 0x42F2, 0xAD, 0x61, 0, 0, 0, 0, 0, 0),
    G(0x4A5BFB35, 0x1417, 0x4785, 0x9E, 0x4E, 0, 0, 0, 0, 0, 0),
};
#undef G

bool InTable(const GUID& clsid, const GUID* table, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (Fio_Match10(clsid, table[i])) return true;
  return false;
}

// KVFIO_FLAG_NOFORCEDLOAD wins over the table, so entry->flags must be filled in before this is
// called.
void ApplyAlwaysStarted(tKVFIOPLUGIN* entry) {
  if (Fio_IsAlwaysStarted(entry->clsid) && !(entry->flags & KVFIO_FLAG_NOFORCEDLOAD))
    entry->flags |= KVFIO_FLAG_LOADATSTART;
}

// *out keeps its value on failure, so callers either set a default beforehand or test the result.
bool ReadDwordExact(HKEY key, LPCWSTR name, DWORD* out) {
  DWORD type = 0, value = 0, size = sizeof(value);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != 4)
    return false;
  *out = value;
  return true;
}

// Folder of a path, without its last backslash.
void FolderOf(LPCWSTR path, LPWSTR out, int length) {
  KvStrCopyN(out, path, length);
  LPWSTR name = KvGetFileNamePtrW(out);
  // The file name pointer equals the start when the path has no folder part; stepping back from
  // there would write before the buffer.
  if (name > out) name[-1] = 0;
}

// A plug-in that cannot be used is passed over; the user must still be told
// why its formats are missing. format takes the module's path, then a code.
void ReportPlugin(LPCWSTR format, LPCWSTR path, DWORD code = 0) {
  WCHAR text[700];
  KvPrintF(text, 700, format, path, code);
  Plat_ReportDiagnosticW("fileio", text);
}

// Loads a module by absolute path; exceptions raised while it loads count as
// a failed load.
HMODULE LoadAbsolute(LPCWSTR path, bool* raised) {
  *raised = false;
  // A refused path returns null with *raised still false, so callers treat it like a module that
  // did not load.
  if (!Fio_IsSafePluginPath(path)) return nullptr;
  try {
    return LoadLibraryW(path);
  } catch (...) {
    *raised = true;
    return nullptr;
  }
}

// Each token is a file name inside the plug-in's folder; names that would
// reach out of it are refused.
bool PreloadTokenAllowed(LPCWSTR token) {
  if (!*token) return false;
  for (LPCWSTR p = token; *p; ++p)
    if (*p == u'\\' || *p == u'/' || *p == u':') return false;
  return !(token[0] == u'.' && (token[1] == 0 || (token[1] == u'.' && token[2] == 0)));
}

// Splits a semicolon-separated list and calls fn with a full path per accepted token, until fn
// returns false. For the folder C:\P the list "a;;b.ax" gives C:\P\a.DLL and C:\P\b.ax: the empty
// token is passed over, and .DLL is added to a name without a dot. Loading and unloading both use
// this walk, so they arrive at the same paths.
template <class Fn>
void ForEachPreloadPath(LPCWSTR folder, LPCWSTR list, Fn fn) {
  WCHAR copy[260];
  // Tokens are cut by writing terminators into the text, so the walk needs its own copy; the
  // entry's list must stay whole for the unloading.
  KvStrCopyN(copy, list, 260);
  LPWSTR token = copy;
  while (token && *token) {
    LPWSTR next = token;
    while (*next && *next != u';') ++next;
    bool more = *next == u';';
    *next = 0;
    if (PreloadTokenAllowed(token)) {
      WCHAR path[520];
      KvStrCopyN(path, folder, 260);
      int n = KvStrLen(path);
      KvStrCopyN(path + n, u"\\", 520 - n);
      n = KvStrLen(path);
      KvStrCopyN(path + n, token, 520 - n);
      bool hasDot = false;
      for (LPCWSTR p = token; *p; ++p) hasDot |= *p == u'.';
      if (!hasDot) {
        n = KvStrLen(path);
        KvStrCopyN(path + n, u".DLL", 520 - n);
      }
      if (!fn(path)) return;
    }
    token = more ? next + 1 : nullptr;
  }
}

// 1 without a list, 0 when every token was tried, E_UNEXPECTED when loading
// raised an exception.
HRESULT LoadPreloadModules(LPCWSTR folder, LPCWSTR list) {
  if (!list || !*list) return S_FALSE;
  HRESULT hr = S_OK;
  ForEachPreloadPath(folder, list, [&](LPCWSTR path) {
    bool raised = false;
    // The handle is not kept, since UnloadPreloadModules finds the module again by its path. A
    // module that merely fails to load does not stop the walk or change the result.
    LoadAbsolute(path, &raised);
    if (raised) {
      ReportPlugin(u"the module %s, preloaded for a plug-in, raised an exception while loading", path);
      hr = E_UNEXPECTED;
    }
    return !raised;
  });
  return hr;
}

void UnloadPreloadModules(LPCWSTR folder, LPCWSTR list) {
  ForEachPreloadPath(folder, list, [](LPCWSTR path) {
    // FreeLibrary gives back one reference, the one taken by LoadPreloadModules. A module that did
    // not load then is not found here and is skipped.
    if (HMODULE m = GetModuleHandleW(path)) FreeLibrary(m);
    return true;
  });
}

// Fills an entry from its registration key and decides whether it is usable. On false the entry
// may be partly filled and may already own a preload list, so the caller has to destroy it with
// Fio_DestroyEntry.
bool ReadRegistration(CKvFileIOManager* manager, HKEY key, LPCWSTR keyName, tKVFIOPLUGIN* entry) {
  if (FAILED(CLSIDFromString(keyName, &entry->clsid)) || Fio_IsSkipped(entry->clsid)) return false;
  for (auto& k : entry->kinds) k.state = KVFIO_STATE_NONE;
  ReadDwordExact(key, u"Access", &entry->access);
  ReadDwordExact(key, u"StreamType", &entry->streamType);
  bool hasPath = Fio_RegReadString(key, u"Path", entry->path, 520);
  WCHAR preload[260];
  if (Fio_RegReadString(key, u"PreloadModules", preload, 520)) entry->preloadModules = Fio_StrDup(preload);
  if (!hasPath && !entry->preloadModules) return false;
  // Without a usable absolute Path no file is opened for the plug-in.
  if (!hasPath || !Fio_IsSafePluginPath(entry->path) || !KvDoesFileExist(entry->path)) return false;
  // A missing AppLevel becomes all bits set, so the plug-in passes the caller's test against any
  // non-zero mask.
  if (!ReadDwordExact(key, u"AppLevel", &entry->appLevel)) entry->appLevel = 0xFFFFFFFF;
  if (!ReadDwordExact(key, u"Flags", &entry->flags)) entry->flags = 0;
  ApplyAlwaysStarted(entry);
  // Without a valid cache entry the plug-in is marked for loading at start, and stale makes
  // Fio_CommitEntry write a new cache entry later.
  if (!Fio_ReadCacheEntry(manager->appKey(), entry, keyName, manager->mask())) {
    entry->flags |= KVFIO_FLAG_LOADATSTART;
    entry->stale = 1;
  }
  return true;
}

// Lets a folder plug-in take precedence over a registration of the same class. This works only if
// the folder scan has filled the list before the registrations are read into it.
bool HasFolderEntry(tKVLIST* entries, const GUID& clsid) {
  for (LONG i = 0; i < Fio_Count(entries); ++i) {
    tKVFIOPLUGIN* e = Fio_At(entries, i);
    if (e->source == KVFIO_SOURCE_FOLDER && Fio_Match10(e->clsid, clsid)) return true;
  }
  return false;
}

// Calls fn(name) for every sub-key of parent, in index order. Names are
// class ids in braces; a longer name (over 40 characters) is no plug-in and
// is passed over, so that a stray key cannot hide the plug-ins after it.
template <class Fn>
void ForEachSubKey(HKEY parent, Fn fn) {
  WCHAR keyName[41];
  for (DWORD index = 0;; ++index) {
    // The call overwrites the length with the name's size, so it must be reset to the buffer size
    // on each pass. A class id in braces has 38 characters and fits.
    DWORD nameLength = 41;
    LSTATUS status = RegEnumKeyExW(parent, index, keyName, &nameLength, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;
    if (status != ERROR_SUCCESS) return;
    // The keys are enumerated by index, so fn must not add or delete sub-keys of parent, or names
    // could be missed or repeated.
    fn(static_cast<LPCWSTR>(keyName));
  }
}

// A new entry of a class of a folder DLL, as its module object or its cache
// entry describes it; its kinds are not created yet.
tKVFIOPLUGIN* NewFolderEntry(LPCWSTR name, LPCWSTR dllPath, const GUID& clsid, DWORD access, DWORD streamType,
                             DWORD appLevel, DWORD flags) {
  tKVFIOPLUGIN* entry = Fio_AllocEntry();
  if (!entry) return nullptr;
  KvStrCopyN(entry->name, name, 260);
  KvStrCopyN(entry->path, dllPath, 260);
  entry->source = KVFIO_SOURCE_FOLDER;
  entry->clsid = clsid;
  entry->access = access;
  entry->streamType = streamType;
  entry->appLevel = appLevel;
  entry->flags = flags;
  // The two copies part ways later: flags collects bits such as KVFIO_FLAG_LOADATSTART, while
  // moduleFlags keeps the reported value for the cache.
  entry->moduleFlags = flags;
  return entry;
}

// Takes over the entry in either case: the list holds it, or it is destroyed when the insertion
// fails. Callers must not use the pointer afterwards.
void Append(tKVLIST* entries, tKVFIOPLUGIN* entry) {
  if (FAILED(KvList_InsertPtr(entries, -1, entry))) Fio_DestroyEntry(entry);
}

// Loads the DLL through a temporary entry, asks its module object for the classes it offers, and
// adds a stale entry per usable class. The per-DLL cache key is written later, when such an entry
// is committed. A DLL that yields no class gets a minimal key at once, so the next scan need not
// load it again.
LONG RegisterFolderDll(CKvFileIOManager* manager, tKVLIST* entries, LPCWSTR dllPath, LPCWSTR folderName,
                       LPCWSTR root, DWORD modTime) {
  Fio_DeleteDllEntry(root, folderName);
  tKVFIOPLUGIN* temp = Fio_AllocEntry();
  if (!temp) return 0;
  KvStrCopyN(temp->path, dllPath, 260);
  temp->source = KVFIO_SOURCE_FOLDER;
  temp->clsid = CLSID_KvFioModule;
  PlatComPtr<IKvFioModule> module;
  HRESULT hr = Fio_CreateInstance(temp, IID_IKvFioModule, module.putVoid());
  LONG added = 0;
  // The count stays 0 when the module object cannot be created, does not start or cannot tell its
  // class count; all these cases end in the branch that writes the minimal key.
  DWORD count = 0;
  if (SUCCEEDED(hr) && module) {
    HRESULT init = module->Init(manager->appId(), manager->word1(), manager->word2());
    if (FAILED(init))
      ReportPlugin(u"the plug-in module %s did not start (0x%08X)", dllPath, static_cast<DWORD>(init));
    else if (FAILED(module->GetClassCount(&count)))
      count = 0;
  }
  if (count > 0) {
    PlatComPtr<IKvFioModulePreload> preload;
    module->QueryInterface(IID_IKvFioModulePreload, preload.putVoid());
    for (DWORD i = 0; i < count; ++i) {
      GUID clsid{};
      WCHAR name[256] = {};
      DWORD access = 0, streamType = 0, appLevel = 0, u1 = 0, u2 = 0, u3 = 0, u4 = 0, flags = 0;
      if (FAILED(module->GetClassInfo(i, &clsid, name, 256, &access, &streamType, &appLevel, &u1, &u2, &u3, &u4,
                                      &flags)))
        continue;
      // The name comes from plug-in code, so its termination is enforced before it is copied.
      name[255] = 0;
      LPWSTR preloadList = nullptr;
      if (preload) {
        DWORD length = 0;
        // The first call asks for the length and the second fills the buffer, which has one more
        // character for the terminator. If the second call fails the list is dropped and the class
        // is still registered.
        if (SUCCEEDED(preload->GetPreloadModules(i, nullptr, &length)) && length > 0) {
          preloadList = static_cast<LPWSTR>(KvGlobalAllocPtr((length + 1) * sizeof(WCHAR)));
          if (!preloadList) break;
          DWORD got = length + 1;
          if (FAILED(preload->GetPreloadModules(i, preloadList, &got))) Fio_StrFree(&preloadList);
        }
      }
      if (Fio_IsSkipped(clsid)) {
        Fio_StrFree(&preloadList);
        Fio_WriteMinimalDllEntry(root, folderName, modTime, dllPath);
        continue;
      }
      tKVFIOPLUGIN* entry = NewFolderEntry(name, dllPath, clsid, access, streamType, appLevel, flags);
      if (!entry) {
        Fio_StrFree(&preloadList);
        continue;
      }
      // The entry owns the list from here on; the paths above that leave the loop body earlier
      // free it themselves.
      entry->preloadModules = preloadList;
      entry->modTime = modTime;
      ApplyAlwaysStarted(entry);
      // Nothing is cached for this class yet, so it is loaded at start whatever the always-started
      // table says.
      entry->flags |= KVFIO_FLAG_LOADATSTART;
      entry->stale = 1;
      entry->committed = 0;
      Append(entries, entry);
      ++added;
    }
  } else {
    Fio_WriteMinimalDllEntry(root, folderName, modTime, dllPath);
  }
  // The module object and then the factory are released before the temporary entry. That entry was
  // given no strings, kinds or preload modules, so its block can be freed directly.
  module = nullptr;
  PlatComClear(temp->factory);
  KvGlobalFreePtr(temp);
  return added;
}

// Entries of a folder DLL from its per-DLL cache key.
LONG EntriesFromCache(CKvFileIOManager* manager, tKVLIST* entries, HKEY dllKey, LPCWSTR dllPath, DWORD modTime) {
  LONG added = 0;
  ForEachSubKey(dllKey, [&](LPCWSTR keyName) {
    GUID clsid;
    if (FAILED(CLSIDFromString(keyName, &clsid)) || Fio_IsSkipped(clsid)) return;
    HKEY key;
    if (RegOpenKeyExW(dllKey, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    WCHAR name[64] = {};
    Fio_RegReadString(key, nullptr, name, 128);
    DWORD access, flags, streamType, appLevel;
    bool good = ReadDwordExact(key, u"Access", &access) && ReadDwordExact(key, u"Flags", &flags) &&
                ReadDwordExact(key, u"StreamType", &streamType) && ReadDwordExact(key, u"AppLevel", &appLevel);
    RegCloseKey(key);
    if (!good || !(appLevel & manager->mask())) return;
    tKVFIOPLUGIN* entry = NewFolderEntry(name, dllPath, clsid, access, streamType, appLevel, flags);
    if (!entry) return;
    DWORD cachedTime = modTime;
    // Fio_ReadCacheEntry puts the file's present time into the entry, so the second test notices a
    // DLL that changed after the scan took modTime. The entry is kept in either case, but is then
    // loaded at start and written again.
    if (!Fio_ReadCacheEntry(manager->appKey(), entry, keyName, manager->mask()) || entry->modTime != cachedTime) {
      entry->flags |= KVFIO_FLAG_LOADATSTART;
      entry->stale = 1;
    }
    ApplyAlwaysStarted(entry);
    Append(entries, entry);
    ++added;
  });
  return added;
}

}  // namespace

// Ten bytes cover Data1, Data2, Data3 and the first two bytes of Data4. Ids that differ only in
// the last six bytes count as the same.
bool Fio_Match10(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, 10) == 0; }
bool Fio_IsSkipped(const GUID& clsid) { return InTable(clsid, kSkipList, std::size(kSkipList)); }
bool Fio_IsAlwaysStarted(const GUID& clsid) { return InTable(clsid, kAlwaysStarted, std::size(kAlwaysStarted)); }

// Two conditions must hold: the access bit of the kind, and a bit common to the plug-in's level
// and the mask in the half that belongs to the kind. With level 0x00010001 and mask 0x00000001 the
// shared value is 1, so a reader is offered but a renderer is not.
bool Fio_KindOffered(const tKVFIOPLUGIN* entry, DWORD kind, DWORD mask) {
  const tKVFIOKINDINFO& info = g_fioKinds[kind];
  if (!(entry->access & info.access)) return false;
  DWORD shared = entry->appLevel & mask;
  return info.highHalf ? (shared & 0xFFFF0000u) != 0 : (shared & 0xFFFFu) != 0;
}

bool Fio_IsSafePluginPath(LPCWSTR path) {
  if (!path) return false;
  // Accepts a drive path such as C:\x or a path starting with two backslashes. The tests run from
  // left to right and stop at the terminator, so short strings are not read past their end.
  bool absolute = (path[0] && path[1] == u':' && path[2] == u'\\') || (path[0] == u'\\' && path[1] == u'\\');
  if (!absolute) return false;
  // No "." or ".." component anywhere.
  LPCWSTR start = path;
  // Components are measured between separators, and the last one is tested at the terminator
  // before the loop ends. In C:\a\..\b.dll the second folder has length 2 and is refused, while a
  // name such as a..b has length 4 and passes.
  for (LPCWSTR p = path;; ++p) {
    if (*p == u'\\' || *p == u'/' || *p == 0) {
      size_t n = static_cast<size_t>(p - start);
      if ((n == 1 && start[0] == u'.') || (n == 2 && start[0] == u'.' && start[1] == u'.')) return false;
      if (*p == 0) break;
      start = p + 1;
    }
  }
  return true;
}

// Cuts the copy at maxChars characters without reporting it. Null text and a failed allocation
// both return null, and the copy has to be released with Fio_StrFree.
LPWSTR Fio_StrDup(LPCWSTR text, int maxChars) {
  if (!text) return nullptr;
  int n = KvStrLen(text);
  if (n > maxChars) n = maxChars;
  LPWSTR copy = static_cast<LPWSTR>(KvGlobalAllocPtr(static_cast<DWORD>((n + 1) * sizeof(WCHAR))));
  if (copy) {
    std::memcpy(copy, text, n * sizeof(WCHAR));
    copy[n] = 0;
  }
  return copy;
}

// Clearing the pointer makes a second call harmless and marks the string as missing, which
// CreateKind takes as a request to ask the class object again.
void Fio_StrFree(LPWSTR* text) {
  if (*text) KvGlobalFreePtr(*text);
  *text = nullptr;
}

tKVFIOPLUGIN* Fio_AllocEntry() {
  auto* entry = static_cast<tKVFIOPLUGIN*>(KvGlobalAllocPtr(sizeof(tKVFIOPLUGIN)));
  if (entry) entry->size = sizeof(tKVFIOPLUGIN);
  return entry;
}

void Fio_DestroyEntry(tKVFIOPLUGIN* entry) {
  if (!entry) return;
  for (auto& k : entry->kinds) Fio_StrFree(&k.extensions);
  Fio_StrFree(&entry->dialogName);
  // The preload references are given back only if preloadDone says that the list was walked to its
  // end. This needs both the path, for the folder, and the list itself, so it comes before the
  // list is freed.
  if (entry->preloadModules && entry->preloadDone) {
    WCHAR folder[260];
    FolderOf(entry->path, folder, 260);
    UnloadPreloadModules(folder, entry->preloadModules);
  }
  Fio_StrFree(&entry->preloadModules);
  for (auto& k : entry->kinds) PlatComClear(k.object);
  PlatComClear(entry->factory);
  KvGlobalFreePtr(entry);
}

HRESULT Fio_CreatePtrList(tKVLIST** list, DWORD flags) {
  return KvList_CreateExZ(list, sizeof(void*), 0, 0, flags, 0, 0, 0);
}

// Adds the registered plug-ins below root to entries and returns how many were accepted. A class
// already present from the plug-ins folder is passed over, as is one whose application level
// shares no bit with the manager's mask.
LONG Fio_ReadRegistrations(CKvFileIOManager* manager, LPCWSTR root, tKVLIST* entries, KVFIO_SOURCE source) {
  HKEY rootKey;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, root, 0, KEY_READ, &rootKey) != ERROR_SUCCESS) return 0;
  LONG added = 0;
  ForEachSubKey(rootKey, [&](LPCWSTR keyName) {
    GUID clsid;
    if (SUCCEEDED(CLSIDFromString(keyName, &clsid)) && HasFolderEntry(entries, clsid)) return;
    HKEY key;
    if (RegOpenKeyExW(rootKey, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    tKVFIOPLUGIN* entry = Fio_AllocEntry();
    if (entry) {
      WCHAR name[64] = {};
      Fio_RegReadString(key, nullptr, name, 128);
      KvStrCopyN(entry->name, name, 260);
      entry->source = source;
      if (ReadRegistration(manager, key, keyName, entry) && (entry->appLevel & manager->mask())) {
        Append(entries, entry);
        ++added;
      } else {
        Fio_DestroyEntry(entry);
      }
    }
    RegCloseKey(key);
  });
  RegCloseKey(rootKey);
  return added;
}

// Looks for plug-ins in sub-folders of "FileIO Plug-Ins", where a folder X must contain X.dll. A
// DLL whose cache key still matches is described from the registry; otherwise it is loaded and
// registered anew.
LONG Fio_ScanPluginFolder(CKvFileIOManager* manager, tKVLIST* entries) {
  WCHAR folder[260];
  // The address of this very function identifies the module that contains this code, so the folder
  // is sought next to that module and not next to the program that loaded it.
  if (!KvGetModulePath(Plat_ModuleFromAddress(reinterpret_cast<const void*>(&Fio_ScanPluginFolder)), folder, 260))
    return 0;
  KvAddSlashToPathName(folder, 260);
  int n = KvStrLen(folder);
  KvStrCopyN(folder + n, u"FileIO Plug-Ins", 260 - n);
  WCHAR root[300];
  Fio_CacheRoot(manager->appKey(), KVFIO_SOURCE_FOLDER, root, 300);

  WCHAR pattern[270];
  KvStrCopyN(pattern, folder, 260);
  n = KvStrLen(pattern);
  KvStrCopyN(pattern + n, u"\\*", 270 - n);
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  LONG added = 0;
  do {
    LPCWSTR sub = found.cFileName;
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !KvStrCmp(sub, u".") || !KvStrCmp(sub, u".."))
      continue;
    WCHAR dll[260];
    KvStrCopyN(dll, folder, 260);
    for (LPCWSTR part : {u"\\", sub, u"\\", sub, u".dll"}) {
      int len = KvStrLen(dll);
      KvStrCopyN(dll + len, part, 260 - len);
    }
    if (!KvDoesFileExist(dll)) continue;
    DWORD modTime = KvDosGetDateTimeUTC(dll);
    WCHAR keyPath[560];
    KvStrCopyN(keyPath, root, 300);
    int len = KvStrLen(keyPath);
    KvStrCopyN(keyPath + len, u"\\", 560 - len);
    len = KvStrLen(keyPath);
    KvStrCopyN(keyPath + len, sub, 560 - len);
    HKEY dllKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_READ, &dllKey) != ERROR_SUCCESS) {
      added += RegisterFolderDll(manager, entries, dll, sub, root, modTime);
      continue;
    }
    DWORD cachedTime = 0;
    if (!ReadDwordExact(dllKey, u"ModTime", &cachedTime)) cachedTime = 0;
    WCHAR cachedPath[260] = {};
    if (!Fio_RegReadString(dllKey, u"Path", cachedPath, 520)) cachedPath[0] = 0;
    // Either a changed time or a moved DLL makes the cached description unusable; paths are
    // compared without regard to case. A missing value was replaced by 0 or an empty text above,
    // which normally forces a mismatch.
    if (cachedTime != modTime || KvStrCmpI(cachedPath, dll) != 0) {
      // RegisterFolderDll deletes and may recreate this same key, and Windows does not let a
      // deleted key be recreated while a handle to it is open.
      RegCloseKey(dllKey);
      added += RegisterFolderDll(manager, entries, dll, sub, root, modTime);
      continue;
    }
    added += EntriesFromCache(manager, entries, dllKey, dll, modTime);
    RegCloseKey(dllKey);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return added;
}

// Works in three steps whose results stay in the entry: load the DLL, get its class factory,
// create the object. Later calls for other kinds of the same plug-in go straight to the factory.
// The result is E_FAIL when the DLL cannot be loaded.
HRESULT Fio_CreateInstance(tKVFIOPLUGIN* entry, REFIID iid, void** out) {
  HRESULT hr = E_FAIL;
  if (!entry->module) {
    // The DLL and its preload modules load by absolute path from the DLL's
    // own folder; the process's current folder is left alone.
    WCHAR folder[260];
    FolderOf(entry->path, folder, 260);
    bool raised = false;
    // The preload modules come first so that they are already in the process when the plug-in's
    // DLL is loaded. An exception in one of them abandons the plug-in before its own DLL is
    // touched.
    if (entry->preloadModules) {
      HRESULT pr = LoadPreloadModules(folder, entry->preloadModules);
      if (pr == E_UNEXPECTED) return E_UNEXPECTED;
      if (pr == 0) entry->preloadDone = 1;
    }
    entry->module = LoadAbsolute(entry->path, &raised);
    if (raised) {
      ReportPlugin(u"the plug-in module %s raised an exception while loading", entry->path);
      return E_UNEXPECTED;
    }
    if (!entry->module) ReportPlugin(u"the plug-in module %s did not load (error %u)", entry->path, GetLastError());
  }
  if (entry->module && !entry->factory) {
    auto get = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(entry->module, "DllGetClassObject"));
    hr = get ? get(entry->clsid, IID_IClassFactory, reinterpret_cast<void**>(&entry->factory)) : E_NOINTERFACE;
    // A success code without a factory is handled as a failure too. In that case hr itself stays a
    // success, so callers must test the returned object as well as the code.
    if (FAILED(hr) || !entry->factory) {
      WCHAR clsid[40], text[700];
      StringFromGUID2(entry->clsid, clsid, 40);
      KvPrintF(text, 700, u"the plug-in module %s does not make its class %s (0x%08X)", entry->path, clsid,
               static_cast<DWORD>(FAILED(hr) ? hr : E_NOINTERFACE));
      Plat_ReportDiagnosticW("fileio", text);
      FreeLibrary(entry->module);
      // With module and factory cleared, the next call loads the DLL again instead of using a
      // handle that was given back.
      entry->module = nullptr;
      entry->factory = nullptr;
    }
  }
  if (entry->factory) hr = entry->factory->CreateInstance(nullptr, iid, out);
  return hr;
}

namespace {

// Replaces the kind's extension list and the entry's DialogName with what
// the class object reports.
void TakeDescription(tKVFIOPLUGIN* entry, tKVFIOKIND* kind, LPCWSTR ext, LPCWSTR dialogName) {
  // Marking the entry stale makes the following Fio_CommitEntry write the new texts to the cache.
  entry->stale = 1;
  Fio_StrFree(&kind->extensions);
  kind->extensions = Fio_StrDup(ext);
  Fio_StrFree(&entry->dialogName);
  entry->dialogName = Fio_StrDup(dialogName);
}

// Moves one kind from KVFIO_STATE_NONE to created or unavailable. Both outcomes are final for
// later calls, which return S_OK without trying again, so S_OK alone does not prove that the
// object exists.
template <class I>
HRESULT CreateKind(CKvFileIOManager* manager, tKVFIOPLUGIN* entry, DWORD kindIndex) {
  tKVFIOKIND* kind = &entry->kinds[kindIndex];
  if (kind->state != KVFIO_STATE_NONE) return S_OK;
  PlatComPtr<I> object;
  HRESULT hr = Fio_CreateInstance(entry, *g_fioKinds[kindIndex].iid, object.putVoid());
  if (FAILED(hr) || !object) {
    kind->state = KVFIO_STATE_UNAVAILABLE;
    return FAILED(hr) ? hr : E_FAIL;
  }
  PlatComPtr<IUnknown> unknown;
  // The object is kept as IUnknown so that all kinds fit the same field; Fio_GetKindClass asks it
  // for the specific interface again.
  hr = object->QueryInterface(IID_IUnknown, unknown.putVoid());
  if (SUCCEEDED(hr)) {
    if constexpr (!std::is_same_v<I, IKvNetReadFileClass>) hr = object->SetManager(manager->Main());
  }
  if (FAILED(hr)) {
    kind->state = KVFIO_STATE_UNAVAILABLE;
    return hr;
  }
  GUID clsid{};
  if (SUCCEEDED(object->GetClassID(&clsid))) {
    // A class id that differs from the cached one shows that the cache is out of date, so the
    // entry is marked for rewriting.
    if (std::memcmp(&clsid, &kind->clsid, sizeof(GUID)) != 0) entry->stale = 1;
    kind->clsid = clsid;
  }
  // An editor gets its position before it is asked for its description, readers and renderers get
  // theirs after it, and a net reader gets none.
  if constexpr (std::is_same_v<I, IKvEditFileClass>) object->SetPosition(kind->position);
  // One missing text is enough to ask, and the answer then replaces both. With both texts from the
  // cache the class object is not asked at all.
  if (!kind->extensions || !entry->dialogName) {
    WCHAR ext[260] = {}, dialogName[260] = {};
    HRESULT dr;
    if constexpr (std::is_same_v<I, IKvNetReadFileClass>)
      dr = object->GetDescription(nullptr, 0, ext, 260, nullptr, 0, dialogName, 260);
    else
      dr = object->GetDescription(nullptr, 0, ext, 260, dialogName, 260);
    ext[259] = dialogName[259] = 0;
    if (SUCCEEDED(dr)) TakeDescription(entry, kind, ext, dialogName);
  }
  if constexpr (std::is_same_v<I, IKvReadFileClass> || std::is_same_v<I, IKvRenderFileClass>)
    object->SetPosition(kind->position);
  // Detach hands the reference over to the entry, and Fio_DestroyEntry releases it.
  kind->object = unknown.Detach();
  kind->state = KVFIO_STATE_CREATED;
  return S_OK;
}

}  // namespace

// Tries all four kinds even if some fail, then commits once so that the cache entry has everything
// they reported. The returned code favours the reader's failure, then the editor's, the renderer's
// and last the net reader's. A failure code can therefore come back although some kinds were
// created.
HRESULT Fio_CreateKindObjects(CKvFileIOManager* manager, tKVFIOPLUGIN* entry) {
  HRESULT net = CreateKind<IKvNetReadFileClass>(manager, entry, KVFIO_KIND_NETREADER);
  HRESULT rend = CreateKind<IKvRenderFileClass>(manager, entry, KVFIO_KIND_RENDERER);
  HRESULT edit = CreateKind<IKvEditFileClass>(manager, entry, KVFIO_KIND_EDITOR);
  HRESULT read = CreateKind<IKvReadFileClass>(manager, entry, KVFIO_KIND_READER);
  HRESULT hr = FAILED(read) ? read : FAILED(edit) ? edit : FAILED(rend) ? rend : net;
  Fio_CommitEntry(manager->appKey(), entry);
  return hr;
}

HRESULT Fio_GetKindClass(CKvFileIOManager* manager, tKVFIOPLUGIN* entry, DWORD kind, void** out) {
  *out = nullptr;
  tKVFIOKIND* k = &entry->kinds[kind];
  HRESULT hr = S_OK;
  if (!k->object && k->state == KVFIO_STATE_NONE) hr = Fio_CreateKindObjects(manager, entry);
  // The object decides, not hr: the creation may have failed for another kind while this one
  // exists. A kind that was already found unavailable ends here with E_NOINTERFACE.
  if (!k->object) return FAILED(hr) ? hr : E_NOINTERFACE;
  return k->object->QueryInterface(*g_fioKinds[kind].iid, out);
}
