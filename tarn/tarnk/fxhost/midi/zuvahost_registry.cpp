// The host's registration readers: plug-in DLLs of the program's MIDI
// plug-in folder, the record of one class, and the two lists a chooser shows.
#include <cstring>

#include "platform/files/findfile.h"
#include "platform/modules/module.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/text/format.h"
#include "tarnk/fxhost/midi/zuvahost_internal.h"

namespace {

// Supplies plug-in registration records from one of two sources. Until LoadPlugInFolder has walked
// a folder, GetPlugInInfo and BuildPlugInLists read the registry; afterwards folderLoaded_ sends
// them to dlls_, the list of DLLs that were loaded and described themselves. BuildPlugInLists
// pairs that source with the client's records, so it needs a client to be set, while the other two
// methods do not.
constexpr LONG kZuvaListGrow = 8;

bool ZuvaIsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

// A folder the host may load code from: an absolute path inside the
// program's own folder, without "." or ".." steps that could lead out of it.
bool IsInsideProgramFolder(LPCWSTR folder) {
  WCHAR program[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
  // A result of MAX_PATH means the path was cut short, so it cannot serve as a prefix.
  if (n == 0 || n >= MAX_PATH) return false;
  // Keeps the last separator: C:\Prog\app.exe gives cut 8, the length of C:\Prog\.
  DWORD cut = n;
  while (cut > 0 && !ZuvaIsSeparator(program[cut - 1])) --cut;
  if (cut == 0) return false;
  const DWORD len = static_cast<DWORD>(KvStrLen(folder));
  const bool absolute = (len >= 3 && folder[1] == u':' && ZuvaIsSeparator(folder[2])) || (len >= 1 && ZuvaIsSeparator(folder[0]));
  if (!absolute) return false;
  // Compare the program's folder (with its separator) case-insensitively.
  for (DWORD i = 0; i < cut; ++i) {
    if (i >= len) return i + 1 == cut;  // the program's folder itself, without the trailing separator
    WCHAR a = program[i], b = folder[i];
    if (ZuvaIsSeparator(a) && ZuvaIsSeparator(b)) continue;
    // Folds just A to Z; other letters have to match exactly.
    if (a >= u'A' && a <= u'Z') a = static_cast<WCHAR>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<WCHAR>(b + 32);
    if (a != b) return false;
  }
  // Checks the steps below the program's folder one at a time. In Plug\..\x the second step has
  // length 2 and is refused, while a name such as ..a has length 3 and passes.
  for (DWORD i = cut; i < len;) {
    DWORD end = i;
    while (end < len && !ZuvaIsSeparator(folder[end])) ++end;
    const DWORD step = end - i;
    if ((step == 1 && folder[i] == u'.') || (step == 2 && folder[i] == u'.' && folder[i + 1] == u'.')) return false;
    i = end + 1;
  }
  return true;
}

}  // namespace

HRESULT KvZuvaHost::EnsureDllList() {
  // A later folder adds to the same list, since nothing here empties it.
  if (dlls_) return S_OK;
  return KvList_CreateExZ(&dlls_, sizeof(KVZUVADLLITEM), 0, kZuvaListGrow, KVLIST_INPLACE, 0, 0, 0);
}

HRESULT STDMETHODCALLTYPE KvZuvaHost::LoadPlugInFolder(LPCWSTR folder) {
  if (!folder) return E_POINTER;
  // Loading a DLL runs its code: only the program's own folder is trusted.
  if (!IsInsideProgramFolder(folder)) return E_ACCESSDENIED;
  KV_RETURN_IF_FAILED(EnsureDllList());
  WCHAR pattern[MAX_PATH];
  if (KvPrintF(pattern, MAX_PATH, u"%s\\*.dll", folder) >= MAX_PATH - 1) return E_INVALIDARG;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern, &found);
  HRESULT hr = S_OK;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // In this do-while, continue jumps to the FindNextFileW test, so the search still moves on.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      KVZUVADLLITEM item;
      std::memset(&item, 0, sizeof item);
      if (KvPrintF(item.info.path, KVZUVA_NAME_CHARS, u"%s\\%s", folder, found.cFileName) >= KVZUVA_NAME_CHARS - 1)
        continue;
      item.module = LoadLibraryW(item.info.path);
      if (!item.module) continue;
      auto create = reinterpret_cast<KVNUVPLUG_CREATEOBJECTPROC>(GetProcAddress(item.module, KVNUVPLUG_CREATEOBJECT));
      auto page = reinterpret_cast<KVNUVPLUG_CREATEPAGEPROC>(GetProcAddress(item.module, KVNUVPLUG_CREATEPAGE));
      auto info = reinterpret_cast<KVNUVPLUG_GETINFOPROC>(GetProcAddress(item.module, KVNUVPLUG_GETINFO));
      // A DLL without the entry points is not a plug-in: it leaves the result alone.
      if (create && page && info) {
        hr = info(&item.info.clsid, item.info.name, KVZUVA_NAME_CHARS, &item.info.type);
        item.info.name[KVZUVA_NAME_CHARS - 1] = 0;  // whatever the plug-in wrote
        if (SUCCEEDED(hr)) {
          item.info.type2 = item.info.type;
          item.info.kind = ZUVAREG_KIND_DLL;
          item.info.flags |= ZUVAREG_FROMDLL;
          item.info.createObject = create;
          item.info.createPage = page;
          hr = KvList_InsertList(dlls_, -1, &item, 1);
          // Skips FreeLibrary on purpose: the stored createObject and createPage point into the
          // module, which has to stay loaded as long as the list item is used.
          if (SUCCEEDED(hr)) continue;
        }
      }
      FreeLibrary(item.module);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
  // Set even when no DLL was found, so an empty folder gives empty results instead of falling back
  // to the registry.
  folderLoaded_ = TRUE;
  return hr;
}

// With a loaded folder the class id has to match exactly, and a hit overwrites the whole record,
// order and flags included. A miss returns S_FALSE and leaves the record as it was.
HRESULT STDMETHODCALLTYPE KvZuvaHost::GetPlugInInfo(_zuvareginfo* record) {
  if (!record) return E_UNEXPECTED;
  if (folderLoaded_) {
    for (LONG i = 0; dlls_ && i < dlls_->count; ++i) {
      const KVZUVADLLITEM& item = static_cast<KVZUVADLLITEM*>(dlls_->items)[i];
      if (item.info.clsid == record->clsid) {
        *record = item.info;
        return S_OK;
      }
    }
    return S_FALSE;
  }
  return KvZuva_FindRegisteredClass(record);
}

// The two list pointers in the request must be valid or null on entry, because they are destroyed
// first. After a failure both are null. The value and mask filter applies to the registry source
// alone; folder plug-ins are listed whatever their type.
HRESULT STDMETHODCALLTYPE KvZuvaHost::BuildPlugInLists(KVZUVALISTREQUEST* request, DWORD value, DWORD mask) {
  if (!request) return E_POINTER;
  KvList_Destroy(request->available);
  KvList_Destroy(request->inUse);
  request->available = request->inUse = nullptr;
  auto fail = [request](HRESULT hr) {
    KvList_Destroy(request->available);
    KvList_Destroy(request->inUse);
    request->available = request->inUse = nullptr;
    return hr;
  };
  HRESULT hr = KvList_CreateExZ(&request->available, sizeof(_zuvareginfo), 0, kZuvaListGrow, KVLIST_INPLACE, 0, 0, 0);
  if (SUCCEEDED(hr))
    hr = KvList_CreateExZ(&request->inUse, sizeof(_zuvareginfo), 0, kZuvaListGrow, KVLIST_INPLACE, 0, 0, 0);
  if (FAILED(hr)) return fail(hr);

  if (folderLoaded_) {
    for (LONG i = 0; dlls_ && i < dlls_->count; ++i) {
      _zuvareginfo& info = static_cast<KVZUVADLLITEM*>(dlls_->items)[i].info;
      // info refers to the item in dlls_, so the flag change stays there and is not limited to the
      // copy in the request.
      info.flags = (info.flags & ~ZUVAREG_CURRENTCLASS) | ZUVAREG_FROMDLL;
      hr = KvList_InsertList(request->available, -1, &info, 1);
      if (FAILED(hr)) return fail(hr);
    }
  } else {
    hr = KvZUVA_BuildPlugList(request->available, value, mask);
    if (FAILED(hr)) return fail(hr);
  }
  auto* available = static_cast<_zuvareginfo*>(request->available->items);
  // Replaces the kind the source wrote, such as ZUVAREG_KIND_DLL, with the one asked for.
  for (LONG i = 0; i < request->available->count; ++i) available[i].kind = request->kind;

  if (!client_) return fail(E_UNEXPECTED);
  for (DWORD index = 0;; ++index) {
    _zuvareginfo* record = nullptr;
    hr = client_->GetRecord(index, &record);
    if (FAILED(hr)) return fail(hr);
    if (hr != S_OK || !record) break;
    if (record->kind != request->kind) continue;
    // Searches back from the end, so equal orders keep the client's sequence: with 1, 3, 3 in the
    // list, a new 3 goes to position 3 and a new 2 to position 1. The items pointer is fetched
    // again for each record because an insertion may move the array.
    LONG at = request->inUse->count;
    auto* inUse = static_cast<_zuvareginfo*>(request->inUse->items);
    while (at > 0 && inUse[at - 1].order > record->order) --at;
    hr = KvList_InsertList(request->inUse, at, record, 1);
    if (FAILED(hr)) return fail(hr);
  }
  return S_OK;
}
