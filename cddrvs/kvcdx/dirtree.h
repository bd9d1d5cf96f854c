// The directory tree of a disc image: the folders and files of a data disc,
// Video CD or DVD folder before it is burned, an index of the files' source
// paths, and the binding to one disc file system (ISO 9660, UDF, Video CD)
// that lays the tree out and streams the image.
//
// dirtree.cpp holds the tree's life, entries, lookup and binding,
// dirtree_names.cpp the short names and text helpers, dirtree_source.cpp the
// source-path index, dirtree_edit.cpp the editing operations that ask the
// user questions.
#pragma once

#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/cd/cdfilestream.h"
#include "platform/threads/critical_section.h"
#include "platform/types.h"
#include "tarnk/core/containers/list.h"

// Characters of every name and path field, the terminator included.
#define DT_PATH_CHARS 260
#define DT_ERROR_CHARS 512
#define DT_ENTRY_SIGNATURE 0xFACEFEEDu
#define DT_ROOT_NAME u"ROOT"

// Windows attributes the tree reads.
#define DT_ATTR_HIDDEN 0x02u
#define DT_ATTR_DIRECTORY 0x10u

// Entry states.
#define DTSTATE_OFFSET 0x00000001u      // qwSourceOffset is meaningful
#define DTSTATE_PADDED 0x00000008u      // dwPadSectors zero sectors follow the data
#define DTSTATE_PADDING 0x00000010u     // the padding is being produced
#define DTSTATE_SHORTNAME 0x00000020u   // the short name has been built
#define DTSTATE_DUPLICATE 0x00000040u   // the long name duplicates a sibling's
#define DTSTATE_PREPARED 0x80000000u    // the file system's per-entry data exists

// Tree flags.
#define DTTREE_BULK 0x00000001u  // entries are not prepared as they are added

// Results of the tree.
#define KVCD_E_DECLINED static_cast<HRESULT>(0x80030050u)

// Messages of the tree (string resources of the library).
#define IDS_DT_TEMPFILE 1500
#define IDS_DT_INUSE 1501
#define IDS_DT_CANTREAD 1502
#define IDS_DT_NOMEMORY 1503
#define IDS_DT_NOTFOUND 1504
#define IDS_DT_TOOLONG 1505
#define IDS_DT_REPLACE 1506
#define IDS_DT_OWNSUBFOLDER 1507
#define IDS_DT_FOLDERDATA 1508
#define IDS_DT_FILEEXISTS 1509
#define IDS_DT_FILEDATA 1510

struct tagDIR_TREE;
struct tagDIR_ENTRY;

struct DT_SOURCE_NODE {
  DT_SOURCE_NODE* pParent;
  WCHAR szName[DT_PATH_CHARS];
  tKVLIST* pChildren;            // DT_SOURCE_NODE items, owned
  tagDIR_ENTRY* pFirstPlaced;    // the first entry whose data was placed for this source
  LONG nRefs;
};

struct tagDIR_ENTRY {
  DWORD dwSignature;             // DT_ENTRY_SIGNATURE
  DWORD cbSize;                  // sizeof(tagDIR_ENTRY)
  DWORD dwAttributes;
  WCHAR szShortName[DT_PATH_CHARS];
  WCHAR szLongName[DT_PATH_CHARS];
  tKVLIST* pChildren;            // folders: tagDIR_ENTRY items, owned; null for files
  DWORD dwState;                 // DTSTATE_*
  tagDIR_ENTRY* pParent;
  INT32 nIndex;                  // position in the parent's children; -1 for the root
  WCHAR szSourcePath[DT_PATH_CHARS];
  UINT64 qwSourceOffset;
  UINT64 qwSize;
  DWORD dwPadSectors;
  DWORD dwPadSectorsDone;
  DT_SOURCE_NODE* pSourceNode;
  void* pFileSystemData;
  void* pUserData;
};

typedef HRESULT (*DTFSINITPROC)(void** context, HWND owner);
typedef HRESULT (*DTFSCONTEXTPROC)(void* context);
typedef HRESULT (*DTFSPREPARETREEPROC)(void* context, tagDIR_TREE* tree, BOOL noPregap, DWORD option);
typedef HRESULT (*DTFSENTRYPROC)(void* context, tagDIR_ENTRY* entry);
typedef DWORD (*DTFSREADPROC)(void* context, void* buffer, DWORD bytes);

struct tagFILE_SYSTEM_CAPS {
  DWORD cbSize;                  // sizeof(tagFILE_SYSTEM_CAPS)
  DWORD dwReserved;
  DTFSINITPROC pfnInitialize;
  DTFSCONTEXTPROC pfnDeinitialize;
  DTFSPREPARETREEPROC pfnPrepareTree;
  DTFSCONTEXTPROC pfnUnprepareTree;
  DTFSENTRYPROC pfnPrepareEntry;
  DTFSENTRYPROC pfnUnprepareEntry;
  DTFSREADPROC pfnReadImage;
  DTFSENTRYPROC pfnSortEntry;
};

enum tagFILE_SYSTEM_TYPE : INT32 {
  FILE_SYSTEM_NONE = -1,
  FILE_SYSTEM_ISO9660 = 0,
  FILE_SYSTEM_UDF = 1,
  FILE_SYSTEM_VIDEO_CD = 2,
};

struct tagDIR_TREE {
  tagDIR_ENTRY* pRoot;
  tKVLIST* pSourceNodes;         // top level of the source-path index
  DWORD dwFlags;                 // DTTREE_*
  DWORD dwImageSectors;          // laid-out image, 2048-byte sectors
  DWORD dwFileCount;
  DWORD dwFolderCount;           // the root counts
  UINT64 qwTotalBytes;
  tagFILE_SYSTEM_CAPS Caps;
  tagFILE_SYSTEM_TYPE FileSystemType;
  void* pFileSystem;
  HWND hWndOwner;
  WCHAR szLastError[DT_ERROR_CHARS];
  CRITICAL_SECTION csLastError;
};

// One item of DtBuildTreeFromList (in place).
struct DT_LIST_ITEM {
  WCHAR szSourcePath[DT_PATH_CHARS];
  WCHAR szDiscPath[DT_PATH_CHARS];  // relative to the root, one optional leading backslash
};

extern "C" {
// Life and binding.
KVCDXAPI HRESULT DtCreateDirectoryTree(tagDIR_TREE** out);
KVCDXAPI HRESULT DtDestroyDirectoryTree(tagDIR_TREE* tree);
KVCDXAPI HRESULT KvCdiInitializeFileSystem(const tagFILE_SYSTEM_CAPS* caps, tagFILE_SYSTEM_TYPE type,
                                           tagDIR_TREE* tree, HWND owner);
KVCDXAPI HRESULT KvCdiDeinitializeFileSystem(tagDIR_TREE* tree);

// Building.
KVCDXAPI HRESULT DtAllocateDirectoryEntry(tagDIR_TREE* tree, tagDIR_ENTRY* parent, LPCWSTR shortName,
                                          LPCWSTR longName, LPCWSTR sourcePath, UINT64 sourceOffset, UINT64 size,
                                          DWORD attributes, BOOL sortParent, tagDIR_ENTRY** out);
KVCDXAPI HRESULT DtBuildTreeFromList(tagDIR_TREE* tree, tKVLIST* items);

// Lookup.
KVCDXAPI HRESULT DtGetDirEntry(tagDIR_TREE* tree, LPWSTR path, BOOL parentOfFile, tagDIR_ENTRY** out);
KVCDXAPI tagDIR_ENTRY* DtGetLocalDirEntry(tagDIR_ENTRY* folder, LPCWSTR name);
// `text` holds DT_PATH_CHARS characters; a longer path is cut.
KVCDXAPI HRESULT DtGetDirEntryPath(tagDIR_ENTRY* entry, LPWSTR text);
KVCDXAPI void DtGetLastErrorString(tagDIR_TREE* tree, LPWSTR text, int size);

// Editing.
KVCDXAPI HRESULT DtDeleteDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* entry);
KVCDXAPI HRESULT DtAddEntryToDirTree(tagDIR_TREE* tree, tagDIR_ENTRY* entry, LPCWSTR diskPath);
KVCDXAPI HRESULT DtCopyDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* folder, tagDIR_ENTRY* source);
KVCDXAPI LPCWSTR DtGetCommonRootPath(LPCWSTR a, LPCWSTR b);
KVCDXAPI HRESULT DtReparentDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* target, LPCWSTR targetPath,
                                    tagDIR_ENTRY* entry, LPCWSTR entryPath);
KVCDXAPI HRESULT DtGetFileCountAndSize(tagDIR_TREE* tree, LPWSTR path, DWORD* folders, DWORD* files,
                                       UINT64* bytes);
KVCDXAPI HRESULT DtPrepareDirectoryTree(tagDIR_TREE* tree, tagDIR_ENTRY* entry);

// Preparation through the bound file system.
KVCDXAPI HRESULT DtPrepareDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* entry);
KVCDXAPI HRESULT DtPrepareAllDirEntries(tagDIR_TREE* tree, tagDIR_ENTRY* entry);
KVCDXAPI HRESULT DtUnprepareDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* entry);
KVCDXAPI HRESULT DtSortDirEntry(tagDIR_TREE* tree, tagDIR_ENTRY* folder);
KVCDXAPI HRESULT DtPrepareDirTree(tagDIR_TREE* tree, BOOL noPregap, DWORD option);
KVCDXAPI HRESULT DtUnprepareDirTree(tagDIR_TREE* tree);
KVCDXAPI HRESULT DtBuildShortNames(tagDIR_TREE* tree, tagDIR_ENTRY* folder, BOOL recurse);

// Text helpers; none writes a terminator, each answers what it wrote.
KVCDXAPI int DtGetMultiByteFromTstring(LPSTR out, DWORD limit, LPCWSTR text);
KVCDXAPI int DtGetTstringFromMultiByte(LPWSTR out, DWORD limit, LPCSTR text);
KVCDXAPI int DtGetWideCharFromTstring(LPWSTR out, DWORD limit, LPCWSTR text);
KVCDXAPI int DtGetTstringFromWideChar(LPWSTR out, DWORD limit, LPCWSTR text);
KVCDXAPI void DtSwapEndianWideChar(LPWSTR text, DWORD count);
}

// Inside the library.
void DtSetLastErrorString(tagDIR_TREE* tree, LPCWSTR text);
// Formats message `id` with up to two texts into the tree's last error.
void DtSetMessage(tagDIR_TREE* tree, UINT id, LPCWSTR a = nullptr, LPCWSTR b = nullptr);
// Asks the user message `id` (a box of `type`, no owner); answers the button.
int DtAskMessage(UINT id, UINT type, LPCWSTR a);
HRESULT DtRegisterEntrySource(tagDIR_TREE* tree, tagDIR_ENTRY* entry);
void DtReleaseEntrySource(tagDIR_TREE* tree, tagDIR_ENTRY* entry);
void DtResetSourceMarks(tagDIR_ENTRY* entry);
void DtFreeSourceNodes(tKVLIST* nodes);
inline LONG DtChildCount(const tagDIR_ENTRY* e) { return e->pChildren ? e->pChildren->count : 0; }
inline tagDIR_ENTRY* DtChild(const tagDIR_ENTRY* e, LONG i) {
  return static_cast<tagDIR_ENTRY**>(e->pChildren->items)[i];
}
inline bool DtIsFolder(const tagDIR_ENTRY* e) { return (e->dwAttributes & DT_ATTR_DIRECTORY) != 0; }
