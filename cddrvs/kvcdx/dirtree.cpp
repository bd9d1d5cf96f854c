// The directory tree's life, its entries, lookup and the binding to a disc
// file system. One thread at a time uses a tree; only the last error text is
// locked, so a dialog can read it while a burn thread works.
#include <cstdlib>
#include <cstring>

#include "cddrvs/kvcdx/dirtree.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "platform/files/findfile.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/format.h"

namespace {

// Keeps the folders and files of a disc image as a tree of entries and drives a disc file system
// through the callbacks in tree->Caps. Creating an entry links it to its parent, updates the
// tree's counters, registers a file's source and runs the prepare callback; removal undoes these
// steps. The usual order is create the tree, bind a file system, add entries and prepare the tree,
// then unprepare, unbind and destroy. Operations clear the tree's error text on entry, so what
// remains afterwards belongs to the latest one.
constexpr DWORD kDtChildListFlags = KVLIST_OWNSITEMS | KVLIST_ANYTHREAD;

HRESULT DtTreeCreateChildList(tKVLIST** out) { return KvList_CreateExZ(out, sizeof(void*), 0, 0, kDtChildListFlags, 0, 0, 0); }

void DtTreeClearError(tagDIR_TREE* tree) { DtSetLastErrorString(tree, nullptr); }

// Length of the entry's tree path ("ROOT\A\B").
int DtTreePathLength(const tagDIR_ENTRY* entry) {
  int n = 0;
  // Each entry below the root adds one for its backslash: "ROOT\A\B" gives 4 + 2 + 2 = 8.
  for (const tagDIR_ENTRY* e = entry; e; e = e->pParent) n += lstrlenW(e->szLongName) + (e->pParent ? 1 : 0);
  return n;
}

// A missing text fits; otherwise the length must leave room for the terminator in a DT_PATH_CHARS
// field.
bool DtTreeFits(LPCWSTR text) { return !text || lstrlenW(text) < DT_PATH_CHARS; }

// Unprepares the subtree through the file system, preorder.
void DtTreeUnprepareSubtree(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  // Only entries marked as prepared are handed back, and the result is ignored so that a removal
  // can run to its end. DtUnprepareDirEntry is the variant that reports failures.
  if (tree->Caps.pfnUnprepareEntry && (entry->dwState & DTSTATE_PREPARED))
    tree->Caps.pfnUnprepareEntry(tree->pFileSystem, entry);
  for (LONG i = 0; i < DtChildCount(entry); ++i) DtTreeUnprepareSubtree(tree, DtChild(entry, i));
}

// Takes the subtree's files out of the counters and the source index and
// frees every folder's children list (which frees the child records).
void DtTreeReleaseSubtree(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  if (!DtIsFolder(entry)) {
    tree->dwFileCount--;
    tree->qwTotalBytes -= entry->qwSize;
    DtReleaseEntrySource(tree, entry);
    return;
  }
  for (LONG i = 0; i < DtChildCount(entry); ++i) DtTreeReleaseSubtree(tree, DtChild(entry, i));
  // The root keeps its list object, emptied, and stays in dwFolderCount, so the tree can be filled
  // again.
  if (entry == tree->pRoot) {
    if (entry->pChildren) KvList_DeleteList(entry->pChildren, 0, -1, TRUE);
    return;
  }
  if (entry->pChildren) KvList_Destroy(entry->pChildren);
  entry->pChildren = nullptr;
  tree->dwFolderCount--;
}

void DtTreeRenumberFrom(tagDIR_ENTRY* folder, LONG index) {
  // nIndex mirrors the position in the parent's list. After removing index 2 of five children,
  // those at 3 and 4 have moved to 2 and 3 and must be told so.
  for (LONG i = index; i < DtChildCount(folder); ++i) DtChild(folder, i)->nIndex = i;
}

// Removes the entry and its subtree; the root stays, emptied.
void DtFreeDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  tagDIR_ENTRY* parent = entry->pParent;
  LONG index = entry->nIndex;
  // The callbacks walk the children, so they run before the release step destroys the children
  // lists.
  DtTreeUnprepareSubtree(tree, entry);
  DtTreeReleaseSubtree(tree, entry);
  // The root has no parent and skips this. The range check keeps an index of -1 from reaching the
  // list.
  if (parent && parent->pChildren && index >= 0 && index < parent->pChildren->count) {
    // The list owns its records, so this frees the entry itself; pointers to it are dead
    // afterwards.
    KvList_DeleteList(parent->pChildren, index, 1, FALSE);
    DtTreeRenumberFrom(parent, index);
  }
}

HRESULT DtTreeCallEntry(tagDIR_TREE* tree, DTFSENTRYPROC proc, tagDIR_ENTRY* entry) {
  // A callback that is not set counts as success, which lets the tree work with no file system
  // bound, when Caps is all zero.
  if (!proc) return S_OK;
  DtTreeClearError(tree);
  return proc(tree->pFileSystem, entry);
}

// Cuts the blanks at the end of a text in place.
void DtTreeTrimTrailingBlanks(LPWSTR text) {
  // "A  " becomes "A", and a name of blanks alone becomes empty, which DtBuildTreeFromList then
  // refuses.
  int n = lstrlenW(text);
  while (n > 0 && text[n - 1] == u' ') text[--n] = 0;
}

}  // namespace

void DtSetLastErrorString(tagDIR_TREE* tree, LPCWSTR text) {
  if (!tree) return;
  PlatCriticalSectionLock lock(&tree->csLastError);
  if (!text) {
    tree->szLastError[0] = 0;
    return;
  }
  lstrcpynW(tree->szLastError, text, DT_ERROR_CHARS);
  tree->szLastError[DT_ERROR_CHARS - 1] = 0;
}

void DtSetMessage(tagDIR_TREE* tree, UINT id, LPCWSTR a, LPCWSTR b) {
  WCHAR text[DT_ERROR_CHARS];
  // A string that cannot be found becomes an empty format, and missing arguments become empty
  // texts, so the formatter gets no null pointer.
  LPCWSTR format = KvGetString(KvCdx_Lang(), id);
  KvPrintF(text, DT_ERROR_CHARS, format ? format : u"", a ? a : u"", b ? b : u"");
  DtSetLastErrorString(tree, text);
}

int DtAskMessage(UINT id, UINT type, LPCWSTR a) {
  WCHAR text[DT_ERROR_CHARS];
  LPCWSTR format = KvGetString(KvCdx_Lang(), id);
  KvPrintF(text, DT_ERROR_CHARS, format ? format : u"", a ? a : u"");
  // Returns the message box's own result, which tells the caller which button was pressed.
  return MessageBoxW(nullptr, text, KvCdx_Caption(), type);
}

extern "C" HRESULT DtCreateDirectoryTree(tagDIR_TREE** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* tree = static_cast<tagDIR_TREE*>(calloc(1, sizeof(tagDIR_TREE)));
  if (!tree) return E_OUTOFMEMORY;
  // Must come before the root is allocated, because that call already clears the error text under
  // this lock.
  InitializeCriticalSection(&tree->csLastError);
  tree->FileSystemType = FILE_SYSTEM_NONE;
  HRESULT hr = DtAllocateDirectoryEntry(tree, nullptr, DT_ROOT_NAME, DT_ROOT_NAME, nullptr, 0, 0, DT_ATTR_DIRECTORY,
                                        FALSE, &tree->pRoot);
  if (SUCCEEDED(hr)) {
    hr = KvList_CreateExZ(&tree->pSourceNodes, sizeof(void*), 0, 0, kDtChildListFlags, 0, 0, 0);
    if (FAILED(hr)) DtSetMessage(tree, IDS_DT_NOMEMORY);
  }
  if (FAILED(hr)) {
    DtDestroyDirectoryTree(tree);
    return hr;
  }
  *out = tree;
  return S_OK;
}

// Frees the entries and the tree but does not unbind a file system: a bound tree goes through
// KvCdiDeinitializeFileSystem first, as DropTree in databurn.cpp does. Files are released while
// the source index still exists, since releasing them updates it.
extern "C" HRESULT DtDestroyDirectoryTree(tagDIR_TREE* tree) {
  if (!tree) return S_OK;
  if (tagDIR_ENTRY* root = tree->pRoot) {
    DtTreeUnprepareSubtree(tree, root);
    DtTreeReleaseSubtree(tree, root);
    // The release step only empties the root's list. The list and the root record, which came from
    // calloc and not from a parent's list, are freed here.
    if (root->pChildren) KvList_Destroy(root->pChildren);
    free(root);
  }
  DtFreeSourceNodes(tree->pSourceNodes);
  DeleteCriticalSection(&tree->csLastError);
  free(tree);
  return S_OK;
}

extern "C" HRESULT KvCdiInitializeFileSystem(const tagFILE_SYSTEM_CAPS* caps, tagFILE_SYSTEM_TYPE type,
                                             tagDIR_TREE* tree, HWND owner) {
  if (!caps || !tree || type == FILE_SYSTEM_NONE || !caps->pfnInitialize) return E_INVALIDARG;
  // A tree holds one file system at a time, so the old one is unbound first; if that fails, it
  // stays bound and the new one is not started.
  if (tree->pFileSystem) KV_RETURN_IF_FAILED(KvCdiDeinitializeFileSystem(tree));
  DtTreeClearError(tree);
  HRESULT hr = caps->pfnInitialize(&tree->pFileSystem, owner);
  if (FAILED(hr)) return hr;
  // The callbacks are taken over only after initialization succeeded, so a failed start leaves
  // none of the new ones in Caps.
  tree->Caps = *caps;
  tree->FileSystemType = type;
  tree->hWndOwner = owner;
  // Entries that were in the tree before the binding are prepared now. If this fails the file
  // system stays bound, and the caller still has to unbind it.
  return DtPrepareAllDirEntries(tree, tree->pRoot);
}

extern "C" HRESULT KvCdiDeinitializeFileSystem(tagDIR_TREE* tree) {
  if (!tree || !tree->pFileSystem) return S_OK;
  // Entries are handed back while the file system still exists. An error here or in the next step
  // returns with the binding intact.
  KV_RETURN_IF_FAILED(DtUnprepareDirEntry(tree, tree->pRoot));
  if (tree->Caps.pfnDeinitialize) {
    DtTreeClearError(tree);
    KV_RETURN_IF_FAILED(tree->Caps.pfnDeinitialize(tree->pFileSystem));
  }
  tree->pFileSystem = nullptr;
  tree->FileSystemType = FILE_SYSTEM_NONE;
  // With the callbacks cleared, later entry calls do nothing until another file system is bound.
  memset(&tree->Caps, 0, sizeof tree->Caps);
  return S_OK;
}

extern "C" HRESULT DtAllocateDirectoryEntry(tagDIR_TREE* tree, tagDIR_ENTRY* parent, LPCWSTR shortName,
                                            LPCWSTR longName, LPCWSTR sourcePath, UINT64 sourceOffset, UINT64 size,
                                            DWORD attributes, BOOL sortParent, tagDIR_ENTRY** out) {
  if (out) *out = nullptr;
  if (!tree || !longName || (parent && !DtIsFolder(parent))) return E_INVALIDARG;
  DtTreeClearError(tree);
  // The fields are fixed: longer names, sources or tree paths are refused
  // rather than cut, so no two entries end up with one cut name.
  if (!DtTreeFits(shortName) || !DtTreeFits(longName) || !DtTreeFits(sourcePath) ||
      (parent && DtTreePathLength(parent) + 1 + lstrlenW(longName) >= DT_PATH_CHARS))
    return KVERR_BADFILENAME;

  tagDIR_ENTRY* entry = nullptr;
  if (parent) {
    LONG index = -1;
    HRESULT hr = KvList_AllocAndInsertItem(parent->pChildren, nullptr, sizeof(tagDIR_ENTRY), -1, &index);
    if (FAILED(hr)) {
      DtSetMessage(tree, IDS_DT_NOMEMORY);
      return hr;
    }
    entry = DtChild(parent, index);
    // The record comes from the list's allocator, so it is zeroed before use; the root's comes
    // zeroed from calloc.
    memset(entry, 0, sizeof *entry);
    entry->nIndex = index;
  } else {
    entry = static_cast<tagDIR_ENTRY*>(calloc(1, sizeof(tagDIR_ENTRY)));
    if (!entry) {
      DtSetMessage(tree, IDS_DT_NOMEMORY);
      return E_OUTOFMEMORY;
    }
    // -1 marks an entry that sits in no list.
    entry->nIndex = -1;
  }
  entry->dwSignature = DT_ENTRY_SIGNATURE;
  entry->cbSize = sizeof(tagDIR_ENTRY);
  entry->pParent = parent;
  entry->dwAttributes = attributes;
  if (shortName) lstrcpynW(entry->szShortName, shortName, DT_PATH_CHARS);
  lstrcpynW(entry->szLongName, longName, DT_PATH_CHARS);

  HRESULT hr = S_OK;
  if (DtIsFolder(entry)) {
    hr = DtTreeCreateChildList(&entry->pChildren);
    tree->dwFolderCount++;  // counted even on failure: the removal below uncounts it
  } else {
    if (sourcePath) lstrcpynW(entry->szSourcePath, sourcePath, DT_PATH_CHARS);
    entry->qwSize = size;
    if (sourceOffset) {
      entry->qwSourceOffset = sourceOffset;
      entry->dwState |= DTSTATE_OFFSET;
    }
    // Counted before the source is registered, so that the removal after a failure subtracts what
    // was added.
    tree->qwTotalBytes += size;
    tree->dwFileCount++;
    hr = DtRegisterEntrySource(tree, entry);
  }
  if (FAILED(hr)) DtSetMessage(tree, IDS_DT_NOMEMORY);
  // A tree with DTTREE_BULK set skips the callback here, and the new entry stays unprepared until
  // a later prepare call.
  if (SUCCEEDED(hr) && !(tree->dwFlags & DTTREE_BULK)) hr = DtTreeCallEntry(tree, tree->Caps.pfnPrepareEntry, entry);
  if (SUCCEEDED(hr) && sortParent && parent) hr = DtTreeCallEntry(tree, tree->Caps.pfnSortEntry, parent);
  if (FAILED(hr)) {
    if (parent) {
      // Sorting may have moved it; find it again before removing it.
      entry->nIndex = KvList_FindSpecificItemRange(parent->pChildren, 0, -1, entry);
      DtFreeDirEntry(tree, entry);
    } else {
      // A failed root is not yet tree->pRoot, as out is filled only on success. The release step
      // therefore treats it like an ordinary folder, destroying its list and taking it out of the
      // count.
      DtTreeReleaseSubtree(tree, entry);
      free(entry);
    }
    return hr;
  }
  if (out) *out = entry;
  return hr;
}

// Adds each listed file, creating the folders of its disc path on the way. For "\Music\A\x.wav"
// the leading backslash is skipped, "Music" and "A" are found or created, and "x.wav" is left as
// the file name. The first failure stops the walk and leaves the earlier entries in the tree, so
// the caller discards it, as BuildTree does.
extern "C" HRESULT DtBuildTreeFromList(tagDIR_TREE* tree, tKVLIST* items) {
  if (!tree || !items) return E_INVALIDARG;
  DtTreeClearError(tree);
  for (LONG i = 0; i < items->count; ++i) {
    // Walked in a copy: the caller's item stays as it was given.
    const auto* given = reinterpret_cast<DT_LIST_ITEM*>(static_cast<BYTE*>(items->items) + i * items->itemSize);
    DT_LIST_ITEM copy = *given;
    DT_LIST_ITEM* item = &copy;
    item->szSourcePath[DT_PATH_CHARS - 1] = 0;
    item->szDiscPath[DT_PATH_CHARS - 1] = 0;
    LPWSTR at = item->szDiscPath;
    if (*at == u'\\') ++at;
    tagDIR_ENTRY* folder = tree->pRoot;
    for (;;) {
      LPWSTR slash = at;
      while (*slash && *slash != u'\\') ++slash;
      if (!*slash) break;
      *slash = 0;
      DtTreeTrimTrailingBlanks(at);
      HRESULT hr = S_OK;
      // The lookup ignores case, so "Music\a" and "MUSIC\b" share the folder that was created
      // first.
      tagDIR_ENTRY* next = *at ? DtGetLocalDirEntry(folder, at) : nullptr;
      if (!*at) hr = E_INVALIDARG;                   // an empty folder name cannot be burned
      else if (next && !DtIsFolder(next)) hr = KVERR_FILEEXISTS;  // a file already holds the name
      else if (!next)
        hr = DtAllocateDirectoryEntry(tree, folder, nullptr, at, nullptr, 0, 0, DT_ATTR_DIRECTORY, FALSE, &next);
      if (FAILED(hr)) {
        WCHAR shown[DT_PATH_CHARS];
        // The working copy is cut at this folder's backslash, so the message takes the whole path
        // from the caller's item.
        lstrcpynW(shown, given->szDiscPath, DT_PATH_CHARS);
        DtSetMessage(tree, IDS_DT_FOLDERDATA, shown);
        return hr;
      }
      *slash = u'\\';
      folder = next;
      at = slash + 1;
    }
    WIN32_FIND_DATAW found{};
    // Proves that the source exists and supplies its size and attributes in one call.
    HANDLE find = FindFirstFileW(item->szSourcePath, &found);
    if (find == INVALID_HANDLE_VALUE) {
      DtSetMessage(tree, IDS_DT_NOTFOUND, item->szSourcePath);
      return KVERR_FILEOPEN;
    }
    FindClose(find);
    if (DtGetLocalDirEntry(folder, at)) {
      DtSetMessage(tree, IDS_DT_FILEEXISTS, at);
      return KVERR_FILEEXISTS;
    }
    // Joins the two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    UINT64 size = (static_cast<UINT64>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    // The directory bit is masked off because this last part of the path is entered as a file.
    HRESULT hr = DtAllocateDirectoryEntry(tree, folder, nullptr, at, item->szSourcePath, 0, size,
                                          found.dwFileAttributes & ~DT_ATTR_DIRECTORY, FALSE, nullptr);
    if (FAILED(hr)) {
      DtSetMessage(tree, IDS_DT_FILEDATA, item->szSourcePath);
      return hr;
    }
  }
  return S_OK;
}

// Walks a path that begins with the root's name. The parts are cut in place and restored, so path
// must be writable. Names are compared with case, unlike in DtGetLocalDirEntry. If a part is
// missing, the result is KVERR_NOTFOUND and out receives the deepest entry reached; if the root's
// name does not match, out is left untouched.
extern "C" HRESULT DtGetDirEntry(tagDIR_TREE* tree, LPWSTR path, BOOL parentOfFile, tagDIR_ENTRY** out) {
  if (!tree || !path || !out) return E_INVALIDARG;
  DtTreeClearError(tree);
  LPWSTR at = path;
  LPWSTR end = at;
  while (*end && *end != u'\\') ++end;
  WCHAR saved = *end;
  *end = 0;
  bool rootMatches = lstrcmpW(at, tree->pRoot->szLongName) == 0;
  *end = saved;
  if (!rootMatches) {
    DtSetMessage(tree, IDS_DT_NOTFOUND, path);
    return E_INVALIDARG;
  }
  tagDIR_ENTRY* entry = tree->pRoot;
  HRESULT hr = S_OK;
  while (*end) {
    at = end + 1;
    end = at;
    while (*end && *end != u'\\') ++end;
    saved = *end;
    *end = 0;
    tagDIR_ENTRY* next = nullptr;
    for (LONG i = 0; i < DtChildCount(entry) && !next; ++i)
      if (lstrcmpW(DtChild(entry, i)->szLongName, at) == 0) next = DtChild(entry, i);
    // Set while the part is still cut off, so the message names just the missing part and not the
    // rest of the path.
    if (!next) DtSetMessage(tree, IDS_DT_NOTFOUND, at);
    *end = saved;
    if (!next) {
      hr = KVERR_NOTFOUND;
      break;
    }
    entry = next;
  }
  // With parentOfFile set, "ROOT\A\x.txt" yields the folder A, while a path that ends at a folder
  // yields that folder.
  if (parentOfFile && !DtIsFolder(entry) && entry->pParent) entry = entry->pParent;
  *out = entry;
  return hr;
}

extern "C" tagDIR_ENTRY* DtGetLocalDirEntry(tagDIR_ENTRY* folder, LPCWSTR name) {
  if (!folder || !name) return nullptr;
  for (LONG i = 0; i < DtChildCount(folder); ++i)
    if (lstrcmpiW(DtChild(folder, i)->szLongName, name) == 0) return DtChild(folder, i);
  return nullptr;
}

// text must have room for DT_PATH_CHARS characters, because no size is passed.
extern "C" HRESULT DtGetDirEntryPath(tagDIR_ENTRY* entry, LPWSTR text) {
  if (!entry || !text) return E_INVALIDARG;
  // Built from the end: each ancestor's name goes in front.
  WCHAR built[DT_PATH_CHARS * 2];
  int at = DT_PATH_CHARS * 2 - 1;
  built[at] = 0;
  for (const tagDIR_ENTRY* e = entry; e; e = e->pParent) {
    int n = lstrlenW(e->szLongName);
    // Stops before the index could run below the start of the buffer; the text then lacks its
    // front part.
    if (at - n - 1 < 0) break;
    at -= n;
    memcpy(built + at, e->szLongName, n * sizeof(WCHAR));
    // For "ROOT\A" this puts "A" at the end, then the backslash before it, and the next round puts
    // "ROOT" in front.
    if (e->pParent) built[--at] = u'\\';
  }
  lstrcpynW(text, built + at, DT_PATH_CHARS);
  return S_OK;
}

extern "C" void DtGetLastErrorString(tagDIR_TREE* tree, LPWSTR text, int size) {
  if (!tree || !text || size < 1) return;
  PlatCriticalSectionLock lock(&tree->csLastError);
  // size counts the terminator too, and is capped at the length of the stored text's field.
  int n = size < DT_ERROR_CHARS ? size : DT_ERROR_CHARS;
  lstrcpynW(text, tree->szLastError, n);
  text[n - 1] = 0;
}

extern "C" HRESULT DtDeleteDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  if (!tree || !entry) return E_INVALIDARG;
  DtTreeClearError(tree);
  DtFreeDirEntry(tree, entry);
  if (entry != tree->pRoot) return S_OK;
  tree->dwImageSectors = 0;
  // The root survives its own deletion but was unprepared with the rest, so it is prepared again
  // for the entries to come.
  return DtTreeCallEntry(tree, tree->Caps.pfnPrepareEntry, entry);
}

extern "C" HRESULT DtPrepareDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  if (!tree || !entry) return E_INVALIDARG;
  DtTreeClearError(tree);
  return DtTreeCallEntry(tree, tree->Caps.pfnPrepareEntry, entry);
}

// Prepares parents before their children and stops at the first failure, leaving the entries done
// so far prepared. A missing tree gives S_FALSE, which still passes a SUCCEEDED test.
extern "C" HRESULT DtPrepareAllDirEntries(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  if (!tree) return S_FALSE;
  if (!entry) return E_INVALIDARG;
  HRESULT hr = DtTreeCallEntry(tree, tree->Caps.pfnPrepareEntry, entry);
  for (LONG i = 0; SUCCEEDED(hr) && i < DtChildCount(entry); ++i) hr = DtPrepareAllDirEntries(tree, DtChild(entry, i));
  return hr;
}

extern "C" HRESULT DtUnprepareDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* entry) {
  if (!tree) return S_FALSE;
  if (!entry) return E_INVALIDARG;
  // Called without a look at DTSTATE_PREPARED, so the callback may meet entries that were not
  // prepared. A failure ends the walk.
  HRESULT hr = DtTreeCallEntry(tree, tree->Caps.pfnUnprepareEntry, entry);
  for (LONG i = 0; SUCCEEDED(hr) && i < DtChildCount(entry); ++i) hr = DtUnprepareDirEntry(tree, DtChild(entry, i));
  return hr;
}

extern "C" HRESULT DtSortDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* folder) {
  if (!tree || !folder) return E_INVALIDARG;
  DtTreeClearError(tree);
  return DtTreeCallEntry(tree, tree->Caps.pfnSortEntry, folder);
}

extern "C" HRESULT DtPrepareDirTree(tagDIR_TREE* tree, BOOL noPregap, DWORD option) {
  if (!tree) return E_INVALIDARG;
  DtTreeClearError(tree);
  // The short names are made for the whole tree before the file system prepares it, and they are
  // made even when no callback is set.
  KV_RETURN_IF_FAILED(DtBuildShortNames(tree, tree->pRoot, TRUE));
  if (!tree->Caps.pfnPrepareTree) return S_OK;
  DtTreeClearError(tree);
  return tree->Caps.pfnPrepareTree(tree->pFileSystem, tree, noPregap, option);
}

extern "C" HRESULT DtUnprepareDirTree(tagDIR_TREE* tree) {
  if (!tree) return E_INVALIDARG;
  DtTreeClearError(tree);
  if (!tree->Caps.pfnUnprepareTree) return S_OK;
  // The marks on the sources are reset before the file system drops its prepared image; with no
  // callback bound they stay as they are.
  DtResetSourceMarks(tree->pRoot);
  return tree->Caps.pfnUnprepareTree(tree->pFileSystem);
}
