// Non-shared mode: the object map of a private folder of plug-in DLLs, and
// creation straight from a DLL's class objects.
#include "tarnk/imageproc/vfx/vfxobjectmap.h"

#include <cstring>
#include <string>

#include "platform/com/classfactory.h"
#include "platform/files/file.h"
#include "platform/files/findfile.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/language/lang.h"

namespace {

// Process-wide, as the host's callers expect; not guarded (see the header).
struct VfxObjectMapState {
  // The folder is kept with its trailing slash. The key is borrowed from the caller: clearing the
  // state forgets it without closing it.
  WCHAR folder[MAX_PATH] = {};
  tKVLIST* map = nullptr;
  HKVMETRIC key = nullptr;
  BOOL exclusive = FALSE;
};
VfxObjectMapState g_vfxObjectMapState;

// Destroys the list and puts the fields back to shared mode. The module handles in the items are
// not freed, so DLLs that were listed stay loaded.
void VfxObjectMapClear() {
  if (g_vfxObjectMapState.map) KvList_Destroy(g_vfxObjectMapState.map);
  g_vfxObjectMapState = VfxObjectMapState{};
}

// Plug-ins load by absolute path only: a relative folder would depend on
// the process's current folder.
bool VfxObjectMapIsAbsolute(LPCWSTR path) {
  // The tests run left to right and stop at the first mismatch, so a short string is not read past
  // its zero. "C:\x" and "C:/x" pass; "C:x" and "\x" do not.
  const bool drive = ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
                     path[1] == u':' && (path[2] == u'\\' || path[2] == u'/');
  const bool unc = path[0] == u'\\' && path[1] == u'\\';
  return drive || unc;
}

// Does not read text[max], so unterminated text is fine up to that length.
size_t VfxObjectMapLength(LPCWSTR text, size_t max) {
  size_t n = 0;
  while (n < max && text[n]) ++n;
  return n;
}

// One enumerator call of whichever form the DLL offers.
struct VfxObjectMapEnumerator {
  KVVFX_ENUMOBJECTS2W wide2 = nullptr;
  KVVFX_ENUMOBJECTS2A ansi2 = nullptr;
  KVVFX_ENUMOBJECTSW wide = nullptr;
  KVVFX_ENUMOBJECTSA ansi = nullptr;

  // Sets exactly one pointer on success. The forms that take host text are looked for only when
  // there is some, and the wide form goes before the ANSI one each time.
  bool Choose(HMODULE module, bool withHostText) {
    if (withHostText) {
      wide2 = reinterpret_cast<KVVFX_ENUMOBJECTS2W>(GetProcAddress(module, "DllEnumObjects2W"));
      if (!wide2) ansi2 = reinterpret_cast<KVVFX_ENUMOBJECTS2A>(GetProcAddress(module, "DllEnumObjects2"));
      if (wide2 || ansi2) return true;
    }
    wide = reinterpret_cast<KVVFX_ENUMOBJECTSW>(GetProcAddress(module, "DllEnumObjectsW"));
    if (!wide) ansi = reinterpret_cast<KVVFX_ENUMOBJECTSA>(GetProcAddress(module, "DllEnumObjects"));
    return wide || ansi;
  }

  LONG Call(DWORD index, tKVVIDEOOBJECTMAPITEM* item, LPCWSTR hostText, DWORD word1, DWORD word2) const {
    WCHAR hostWide[KVVFX_OBJECTNAME_CHARS] = {};
    char hostAnsi[KVVFX_OBJECTNAME_CHARS] = {};
    char nameAnsi[KVVFX_OBJECTNAME_CHARS] = {};
    if (hostText) {
      // The enumerators take a writable pointer, so they get a copy. At most 259 characters go
      // into the zeroed array of 260, which keeps it terminated.
      std::memcpy(hostWide, hostText, VfxObjectMapLength(hostText, KVVFX_OBJECTNAME_CHARS - 1) * sizeof(WCHAR));
      WideCharToMultiByte(CP_ACP, 0, hostWide, -1, hostAnsi, sizeof hostAnsi - 1, nullptr, nullptr);
    }
    // With no enumerator chosen the nonzero result ends the listing at once.
    LONG result = 1;
    if (wide2) {
      result = wide2(index, &item->category, &item->clsid, item->name, KVVFX_OBJECTNAME_CHARS, hostWide, word1, word2);
    } else if (ansi2) {
      result = ansi2(index, &item->category, &item->clsid, nameAnsi, KVVFX_OBJECTNAME_CHARS, hostAnsi, word1, word2);
    } else if (wide) {
      result = wide(index, &item->category, &item->clsid, item->name, KVVFX_OBJECTNAME_CHARS);
    } else if (ansi) {
      result = ansi(index, &item->category, &item->clsid, nameAnsi, KVVFX_OBJECTNAME_CHARS);
    }
    if (result == 0 && (ansi2 || ansi)) {
      // The conversion reads up to the terminating zero, so one has to be there even if the DLL
      // filled the whole buffer.
      nameAnsi[KVVFX_OBJECTNAME_CHARS - 1] = 0;
      MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, nameAnsi, -1, item->name, KVVFX_OBJECTNAME_CHARS);
    }
    item->name[KVVFX_OBJECTNAME_CHARS - 1] = 0;
    return result;
  }
};

}  // namespace

tKVLIST* KvVfx_ObjectMap() { return g_vfxObjectMapState.map; }
// The key counts only together with a map, so the cache and the object list change mode at the
// same time.
HKVMETRIC KvVfx_NonSharedKey() { return g_vfxObjectMapState.map ? g_vfxObjectMapState.key : nullptr; }
BOOL KvVfx_NonSharedExclusive() { return g_vfxObjectMapState.exclusive; }

HRESULT KvVideoPlugin_EnumDllObjects(tKVLIST* map, LPCWSTR path, LPCWSTR hostText, DWORD hostWord1,
                                     DWORD hostWord2) {
  // A file that cannot be loaded counts as a DLL without objects, so it does not stop the scan of
  // the folder.
  HMODULE module = LoadLibraryW(path);
  if (!module) return S_OK;
  VfxObjectMapEnumerator enumerate;
  if (!enumerate.Choose(module, hostText != nullptr)) {
    FreeLibrary(module);
    return S_OK;
  }
  // An optional export, called before the first enumerator call so that the language is set when
  // the names are fetched.
  if (auto setLcid = reinterpret_cast<KVVFX_SETLCID>(GetProcAddress(module, "DllSetLCID"))) {
    setLcid(KvLang_GetLCID(KVLANG_KERNEL));
  }
  // The DLL stays loaded: its class objects are asked for later.
  HRESULT hr = S_OK;
  for (DWORD index = 0;; ++index) {
    tKVVIDEOOBJECTMAPITEM item{};
    if (enumerate.Call(index, &item, hostText, hostWord1, hostWord2) != 0) break;
    item.module = module;
    // On failure the items appended so far remain in the map; KvVideoPlugin_SetToNonSharedMode
    // then discards the whole map.
    hr = KvList_InsertList(map, -1, &item, 1);
    if (FAILED(hr)) break;
  }
  return hr;
}

HRESULT KvVideoPlugin_SetToNonSharedMode(LPCWSTR folder, HKVMETRIC key, BOOL exclusive, LPCWSTR hostText,
                                         DWORD hostWord1, DWORD hostWord2) {
  // The previous mode ends before the arguments are checked, so a rejected call leaves the host in
  // shared mode.
  VfxObjectMapClear();
  if (!folder) return S_OK;
  if (!VfxObjectMapIsAbsolute(folder) || !key) return E_INVALIDARG;
  HRESULT hr = KvList_CreateExZ(&g_vfxObjectMapState.map, sizeof(tKVVIDEOOBJECTMAPITEM), 0, 0,
                                KVLIST_INPLACE | KVLIST_ANYTHREAD, 0, 0, 0);
  if (FAILED(hr)) {
    VfxObjectMapClear();
    return hr;
  }
  // Two places stay free for the slash and the zero: with MAX_PATH 260, 258 characters plus both
  // fill the buffer.
  const size_t n = VfxObjectMapLength(folder, MAX_PATH - 2);
  std::memcpy(g_vfxObjectMapState.folder, folder, n * sizeof(WCHAR));
  KvAddSlashToPathName(g_vfxObjectMapState.folder, MAX_PATH);
  g_vfxObjectMapState.key = key;
  g_vfxObjectMapState.exclusive = exclusive;

  // The stored folder ends in a slash, so the pattern and the file paths are plain concatenations.
  std::u16string pattern = std::u16string(g_vfxObjectMapState.folder) + u"*.DLL";
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return S_OK;  // an empty map
  hr = S_OK;
  do {
    // In a do-while loop, continue jumps to the condition, so the next file is still fetched.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::u16string path = std::u16string(g_vfxObjectMapState.folder) + found.cFileName;
    hr = KvVideoPlugin_EnumDllObjects(g_vfxObjectMapState.map, path.c_str(), hostText, hostWord1, hostWord2);
    if (FAILED(hr)) {
      FindClose(search);
      // One failed append undoes the mode as a whole instead of leaving a partial map in use.
      VfxObjectMapClear();
      return hr;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return hr;
}

// S_FALSE passes SUCCEEDED while *out is null, so callers must compare with S_OK before using the
// object. The context argument is ignored: creation always happens in this process.
HRESULT KvCoCreateInstanceFromObjectMap(const CLSID* clsid, IUnknown* outer, DWORD, const IID* iid, void** out,
                                        tKVLIST* map) {
  if (!clsid || !iid || !out) return E_POINTER;
  *out = nullptr;
  if (!map) map = g_vfxObjectMapState.map;
  if (!map || map->count == 0) return S_FALSE;
  const auto* items = static_cast<const tKVVIDEOOBJECTMAPITEM*>(map->items);
  const tKVVIDEOOBJECTMAPITEM* item = nullptr;
  // Stops at the first match, so of two DLLs offering the same class the one listed earlier wins.
  for (LONG i = 0; i < map->count && !item; ++i) {
    if (items[i].clsid == *clsid) item = &items[i];
  }
  if (!item || !item->module) return S_FALSE;
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(item->module, "DllGetClassObject"));
  if (!getClassObject) return S_FALSE;
  PlatComPtr<IClassFactory> factory;
  HRESULT hr = getClassObject(*clsid, IID_IClassFactory, factory.putVoid());
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(outer, *iid, out);
  // A class factory may leave something in *out when it fails; callers get null instead.
  if (FAILED(hr)) *out = nullptr;
  return hr;
}
