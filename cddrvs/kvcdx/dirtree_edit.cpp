// Editing a tree the way a user arranges a disc: adding disk items with their
// contents, copying and moving entries, counting below a path and checking
// that every source can still be read. The questions are message boxes
// without an owner on the calling thread.
#include <cstring>

#include "cddrvs/kvcdx/dirtree.h"
#include "platform/files/file.h"
#include "platform/threads/handle.h"
#include "platform/files/findfile.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"

namespace {

UINT64 DtEdSize(const WIN32_FIND_DATAW& found) {
  return (static_cast<UINT64>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

HRESULT DtEdScanFolder(tagDIR_TREE* tree, tagDIR_ENTRY* folder, LPCWSTR diskFolder) {
  WCHAR pattern[DT_PATH_CHARS];
  KvPrintF(pattern, DT_PATH_CHARS, u"%s\\*.*", diskFolder);
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) {
    DtSetMessage(tree, IDS_DT_NOTFOUND, pattern);
    return KVERR_FILEOPEN;
  }
  HRESULT hr = S_OK;
  do {
    // Dot names: the two relative entries and the items kept hidden by name.
    if (found.cFileName[0] == u'.') continue;
    if (lstrlenW(diskFolder) + lstrlenW(found.cFileName) + 1 >= DT_PATH_CHARS) {
      DtSetMessage(tree, IDS_DT_TOOLONG, diskFolder, found.cFileName);
      hr = KVERR_BADFILENAME;
      break;
    }
    WCHAR path[DT_PATH_CHARS];
    KvPrintF(path, DT_PATH_CHARS, u"%s\\%s", diskFolder, found.cFileName);
    tagDIR_ENTRY* entry = nullptr;
    bool folderItem = (found.dwFileAttributes & DT_ATTR_DIRECTORY) != 0;
    hr = DtAllocateDirectoryEntry(tree, folder, nullptr, found.cFileName, folderItem ? nullptr : path, 0,
                                  folderItem ? 0 : DtEdSize(found), found.dwFileAttributes, FALSE, &entry);
    if (SUCCEEDED(hr) && folderItem) hr = DtEdScanFolder(tree, entry, path);
  } while (SUCCEEDED(hr) && FindNextFileW(find, &found));
  FindClose(find);
  if (FAILED(hr)) return hr;
  return tree->Caps.pfnSortEntry ? tree->Caps.pfnSortEntry(tree->pFileSystem, folder) : S_OK;
}

void DtEdCount(const tagDIR_ENTRY* entry, DWORD* folders, DWORD* files, UINT64* bytes) {
  if (DtIsFolder(entry)) {
    ++*folders;
  } else {
    ++*files;
    *bytes += entry->qwSize;
  }
  for (LONG i = 0; i < DtChildCount(entry); ++i) DtEdCount(DtChild(entry, i), folders, files, bytes);
}

}  // namespace

extern "C" HRESULT DtAddEntryToDirTree(tagDIR_TREE* tree, tagDIR_ENTRY* entry, LPCWSTR diskPath) {
  if (!tree || !entry || !diskPath) return E_INVALIDARG;
  DtSetLastErrorString(tree, nullptr);
  tagDIR_ENTRY* folder = DtIsFolder(entry) ? entry : entry->pParent;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(diskPath, &found);
  if (find == INVALID_HANDLE_VALUE) {
    DtSetMessage(tree, IDS_DT_NOTFOUND, diskPath);
    return KVERR_FILEOPEN;
  }
  FindClose(find);
  // The clash test compares long names: an alias would miss a long-named twin.
  LPCWSTR name = KvGetFileNamePtrW(diskPath);
  if (tagDIR_ENTRY* existing = DtGetLocalDirEntry(folder, name)) {
    if (DtAskMessage(IDS_DT_REPLACE, MB_YESNO | MB_ICONQUESTION, existing->szLongName) != IDYES) {
      DtSetMessage(tree, IDS_DT_REPLACE, existing->szLongName);
      return KVCD_E_DECLINED;
    }
    DtDeleteDirEntry(tree, existing);
  }
  bool folderItem = (found.dwFileAttributes & DT_ATTR_DIRECTORY) != 0;
  tagDIR_ENTRY* added = nullptr;
  HRESULT hr = DtAllocateDirectoryEntry(tree, folder, nullptr, name, folderItem ? nullptr : diskPath, 0,
                                        folderItem ? 0 : DtEdSize(found), found.dwFileAttributes, TRUE, &added);
  if (FAILED(hr) || !folderItem) return hr;
  hr = DtEdScanFolder(tree, added, diskPath);
  if (FAILED(hr)) DtSetMessage(tree, IDS_DT_NOTFOUND, diskPath);
  return hr;
}

namespace {

// Copies `source` under `folder`; `top` is the copy the whole operation
// made first. A folder copied into itself or one of its own subfolders
// meets that copy among what it copies: it is left out, so the copy holds
// what the folder held before (copying it too would go on until the tree
// paths grew too long).
HRESULT DtCopyEntryOnce(tagDIR_TREE* tree, tagDIR_ENTRY* folder, tagDIR_ENTRY* source, tagDIR_ENTRY** top) {
  // The source may lie inside the folder: take what is copied before adding.
  tagDIR_ENTRY copy = *source;
  tagDIR_ENTRY* made = nullptr;
  HRESULT hr = DtAllocateDirectoryEntry(tree, folder, copy.szShortName[0] ? copy.szShortName : nullptr,
                                        copy.szLongName, copy.szSourcePath[0] ? copy.szSourcePath : nullptr,
                                        copy.qwSourceOffset, copy.qwSize, copy.dwAttributes, TRUE, &made);
  if (FAILED(hr)) return hr;
  if (!*top) *top = made;
  if (!DtIsFolder(source)) return hr;
  LONG count = DtChildCount(source);
  for (LONG i = 0; i < count && SUCCEEDED(hr); ++i) {
    if (DtChild(source, i) == *top) continue;
    hr = DtCopyEntryOnce(tree, made, DtChild(source, i), top);
  }
  return hr;
}

}  // namespace

extern "C" HRESULT DtCopyDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* folder, tagDIR_ENTRY* source) {
  if (!tree || !folder || !source) return E_INVALIDARG;
  tagDIR_ENTRY* top = nullptr;
  return DtCopyEntryOnce(tree, folder, source, &top);
}

extern "C" LPCWSTR DtGetCommonRootPath(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return a;
  LPCWSTR lastEnd = a;
  int i = 0;
  for (;; ++i) {
    bool aEnds = a[i] == 0 || a[i] == u'\\';
    bool bEnds = b[i] == 0 || b[i] == u'\\';
    if (aEnds && bEnds) {
      lastEnd = a + i;
      if (!a[i] || !b[i]) return lastEnd;
      continue;
    }
    if (a[i] != b[i]) return lastEnd;
  }
}

extern "C" HRESULT DtReparentDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* target, LPCWSTR targetPath,
                                      tagDIR_ENTRY* entry, LPCWSTR entryPath) {
  if (!tree || !target || !entry || !targetPath || !entryPath || !entry->pParent) return E_INVALIDARG;
  DtSetLastErrorString(tree, nullptr);
  tagDIR_ENTRY* folder = DtIsFolder(target) ? target : target->pParent;
  if (DtIsFolder(entry) && *DtGetCommonRootPath(entryPath, targetPath) == 0) {
    DtSetMessage(tree, IDS_DT_OWNSUBFOLDER);
    return S_OK;
  }
  if (entry->pParent == folder) return KVS_NOTHINGDONE;
  tagDIR_ENTRY* existing = DtGetLocalDirEntry(folder, entry->szLongName);
  if (existing) {
    if (DtAskMessage(IDS_DT_REPLACE, MB_YESNO | MB_ICONQUESTION, existing->szLongName) != IDYES) {
      DtSetMessage(tree, IDS_DT_REPLACE, existing->szLongName);
      return KVCD_E_DECLINED;
    }
    DtDeleteDirEntry(tree, existing);
  }
  // The record itself moves between the lists, so the file system's
  // per-entry data and the source marks keep pointing at it; the file system
  // lays the entry out afresh in its new folder.
  bool bound = tree->Caps.pfnUnprepareEntry && tree->pFileSystem;
  if (bound) KV_RETURN_IF_FAILED(DtUnprepareDirEntry(tree, entry));
  tagDIR_ENTRY* oldFolder = entry->pParent;
  LONG oldIndex = entry->nIndex;
  LONG newIndex = folder->pChildren->count;
  HRESULT hr = KvList_MoveItemsBetweenHeapLists(folder->pChildren, newIndex, oldFolder->pChildren, oldIndex, 1);
  if (FAILED(hr)) {
    DtSetMessage(tree, IDS_DT_NOMEMORY);
    if (bound) DtPrepareAllDirEntries(tree, entry);
    return hr;
  }
  entry->dwState &= ~DTSTATE_SHORTNAME;
  entry->pParent = folder;
  entry->nIndex = newIndex;
  for (LONG i = oldIndex; i < DtChildCount(oldFolder); ++i) DtChild(oldFolder, i)->nIndex = i;
  if (bound) hr = DtPrepareAllDirEntries(tree, entry);
  return hr;
}

extern "C" HRESULT DtGetFileCountAndSize(tagDIR_TREE* tree, LPWSTR path, DWORD* folders, DWORD* files,
                                         UINT64* bytes) {
  if (!tree || !path || !folders || !files || !bytes) return E_INVALIDARG;
  tagDIR_ENTRY* entry = nullptr;
  KV_RETURN_IF_FAILED(DtGetDirEntry(tree, path, FALSE, &entry));
  DtEdCount(entry, folders, files, bytes);
  return S_OK;
}

extern "C" HRESULT DtPrepareDirectoryTree(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  if (!tree || !entry) return E_INVALIDARG;
  if (DtIsFolder(entry)) {
    for (LONG i = 0; i < DtChildCount(entry); ++i) KV_RETURN_IF_FAILED(DtPrepareDirectoryTree(tree, DtChild(entry, i)));
    return S_OK;
  }
  for (;;) {
    HANDLE file = CreateFileW(entry->szSourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return S_OK;
    }
    int answer = DtAskMessage(IDS_DT_INUSE, MB_ABORTRETRYIGNORE | MB_ICONWARNING, entry->szSourcePath);
    if (answer == IDRETRY) continue;
    if (answer == IDIGNORE) return S_OK;
    DtSetMessage(tree, IDS_DT_CANTREAD, entry->szSourcePath);
    return KVERR_FILEREAD;
  }
}
