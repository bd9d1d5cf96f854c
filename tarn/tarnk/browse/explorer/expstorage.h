// The explorer's storage: every question the explorer control asks about
// the namespace it shows, and every change it makes, goes as one message
// record through IExpStorage. The file-system storage answers them over
// the drives, folders, favourites and (when there is one) the network.
#pragma once

#include "platform/com/unknown.h"
#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

struct tKVLIST;
struct CExpStorageFS;

inline constexpr IID IID_IExpStorage = {0x36AB925D, 0x079A, 0x11D2, {0x8F, 0x84, 0x00, 0x00, 0xB4, 0x52, 0x9B, 0x0F}};

// Message ids.
enum : UINT {
  EXPMSG_QUERYCAPS = 0,
  EXPMSG_ENUMCHILDREN = 1,
  EXPMSG_GETFILEPATH = 2,
  EXPMSG_GETIMAGELIST = 3,
  EXPMSG_FREEITEM = 4,
  EXPMSG_RENAME = 8,
  EXPMSG_DELETE = 9,
  EXPMSG_NEWFOLDER = 10,
  EXPMSG_COPY = 11,
  EXPMSG_MOVE = 12,
  EXPMSG_QUERYDROPLIST = 13,
  EXPMSG_QUERYDROPTREE = 14,
  EXPMSG_DROPEFFECT = 15,
  EXPMSG_GETCOLUMNS = 16,
  EXPMSG_COMPARE = 17,
  EXPMSG_CANDROPON = 18,
  EXPMSG_CANDROPONOTHER = 19,
  EXPMSG_ADDFAVORITE = 20,
  EXPMSG_MAKESHORTCUTS = 21,
  EXPMSG_SETROOT = 22,
  EXPMSG_QUERYFULLROW = 23,
  EXPMSG_GETFAVORITES = 1024,
  EXPMSG_SETFAVORITES = 1025,
  EXPMSG_GETCOMPUTERPATH = 1026,
  EXPMSG_GETNETWORKPATH = 1027,
  EXPMSG_GETENTIRENETWORKPATH = 1028,
  EXPMSG_FINDCOMPUTER = 1029,
  EXPMSG_GETPARENTPATH = 1030,
  EXPMSG_QUERYLISTOWNERDRAW = 1031,
  EXPMSG_REORDER = 1032,
  EXPMSG_LISTCLICK = 1033,
  EXPMSG_QUERYTREELINES = 1034,
  EXPMSG_DRAWITEM = 1035,
  EXPMSG_MEASUREITEM = 1036,
  EXPMSG_QUERYTOOLBARSET = 1039,
  EXPMSG_CANEXPAND = 1040,
  EXPMSG_DRIVEADDED = 1041,
  EXPMSG_CANEXPANDKIND = 1042,
  EXPMSG_QUERYCUSTOMDRAW = 1043,
  EXPMSG_GETICONS = 1044,
  EXPMSG_PREVIEWNEXT = 1045,
  EXPMSG_SETSEQUENCEPREVIEW = 1046,
  EXPMSG_STOPPREVIEW = 1047,
  EXPMSG_STARTPREVIEW = 1048,
  EXPMSG_PREVIEWSTOPPED = 1049,
  EXPMSG_SETRELATEDFILES = 1050,
};

// Answers beside the HRESULTs.
#define EXPRESULT_CANNOTLIST 3
#define EXPRESULT_RENAMEREFUSED 5
#define EXPRESULT_NOTCREATED 82
#define EXPRESULT_NAMETAKEN 183
#define EXPRESULT_ABORTED 995

struct _EXPMSG {
  UINT message;
  HWND window;
  tKVLIST* items;   // item records (or paths, or file entries)
  INT_PTR index;    // an index, or (messages 15, 18, 19) the target item record
  DWORD_PTR value;  // a value or pointer in, or the answer out
  LPCWSTR path;
  LPWSTR buffer;    // at least 260 characters when out
  DWORD flags;
};

struct _initexpstorage {
  HIMAGELIST images;  // the client's 16x16 images for the storage's own kinds
  LPCWSTR desktopName;
  LPCWSTR documentsName;
  LPCWSTR favoritesName;
  LPCWSTR networkName;
  LPCWSTR systemName;
  LPCWSTR fileColumns;
  LPCWSTR driveColumns;
  LPCWSTR networkColumns;
};

// Nonzero when the callback handled the message; the storage then answers *result.
typedef int (*EXPSTORAGECALLBACK)(CExpStorageFS* storage, _EXPMSG* message, DWORD_PTR context, HRESULT* result);

struct IExpStorage : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Message(_EXPMSG* message) = 0;
};
PLAT_INTERFACE(IExpStorage, IID_IExpStorage, IUnknown);

// Node kinds.
enum : DWORD {
  EXPKIND_DESKTOP = 1,
  EXPKIND_COMPUTER = 2,
  EXPKIND_DOCUMENTS = 3,
  EXPKIND_NETHOOD = 4,
  EXPKIND_FAVORITES = 5,
  EXPKIND_FAVORITE = 6,
  EXPKIND_DRIVE = 7,
  EXPKIND_FILE = 8,
  EXPKIND_ENTIRENET = 9,
  EXPKIND_PROVIDER = 10,
  EXPKIND_DOMAIN = 11,
  EXPKIND_NETCOMPUTER = 12,
  EXPKIND_SHARE = 13,
  EXPKIND_ROOT = 14,
};

// Item attribute flags above the file attributes.
#define EXPATTR_CONTAINER 0x10000u
#define EXPATTR_HASSUBFOLDERS 0x20000u
#define EXPATTR_SPECIAL 0x40000u
#define EXPATTR_NOTFILESYSTEM 0x80000u
#define EXPATTR_NORENAME 0x100000u
#define EXPATTR_DRAGKEYFLAG 0x200000u

// The storage's own images, at iconBase + n.
enum : int {
  EXPIMG_DESKTOP = 0,
  EXPIMG_COMPUTER,
  EXPIMG_NETHOOD,
  EXPIMG_ENTIRENET,
  EXPIMG_PROVIDER,
  EXPIMG_DOMAIN,
  EXPIMG_NETCOMPUTER,
  EXPIMG_CDROM,
  EXPIMG_FAVORITE,
  EXPIMG_FAVORITEOPEN,
  EXPIMG_SHARE,
  EXPIMG_NOICON,
  EXPIMG_SPARE,
  EXPIMG_PREVIEWING,
  EXPIMG_COUNT
};

// The kind record (24 bytes; network kinds use only `kind`). Drives: number
// (0 = A), total and free bytes. Files and folders: size and last write.
struct tKVEXPKIND {
  DWORD kind;
  DWORD drive;
  ULONGLONG size;  // files: bytes (0-1024 count as 1024); drives: total bytes
  union {
    ULONGLONG freeBytes;
    FILETIME lastWrite;
  };
};

// An item record, held by pointer in an owning list: fixed fields, then the
// name and (when textLength is nonzero) the display text, tab-separated
// columns whose first is the label.
struct tKVEXPITEM {
  DWORD attributes;
  int icon;
  int openIcon;
  tKVEXPKIND* kindData;
  WORD nameLength;  // characters with the terminator
  WORD textLength;  // 0: the name is the label
  WCHAR text[1];
};

// The file entry handed between the explorer and the program (zero-filled).
struct tKVEXPFILE {
  WCHAR path[260];
  WCHAR target[260];
  DWORD played;
  DWORD_PTR kindData;  // the item's kind record, or (previews) 1 for the entry being previewed
  DWORD attributes;
  DWORD spare;
  DWORD flags;  // 0x20: the focused row of a dragged selection
  DWORD reserved;
  HWND listWindow;
  int row;
  // A region of the file (the region list's rows): flag 1, start and length
  // in 100-ns units.
  DWORD region;
  DWORD reserved2;
  ULONGLONG regionStart;
  ULONGLONG regionLength;
};
#define EXPFILE_FOCUSED 0x20u

// Drag key flags of the explorer window state.
#define EXPDRAG_COPY 0x4u
#define EXPDRAG_SHIFT 0x40u
#define EXPDRAG_CTRL 0x80u
#define EXPDRAG_ALLOWED 0x100u
#define EXPDRAG_FROMLIST 0x200u
#define EXPDRAG_OVERLIST 0x400u

// What message 15 reads of the window's state: the key flags, and the
// paths it compares for the volume test (filled by the window).
struct tKVEXPDRAGSTATE {
  DWORD keyFlags;
  WCHAR treeSelectedPath[260];     // file-system path of the tree's selected node
  WCHAR treeDropHighlightPath[260];  // of the tree's drop-highlighted node
};

#define EXPLABEL_CHARS 70

struct CExpStorageFS final : PlatComObject<IExpStorage> {
  int iconBase{};
  tKVLIST* favorites{};
  HIMAGELIST imageList{};
  int imageCount{};
  int folderIcon{};
  int folderOpenIcon{};
  WCHAR desktopLabel[EXPLABEL_CHARS]{};
  WCHAR documentsLabel[EXPLABEL_CHARS]{};
  WCHAR favoritesLabel[EXPLABEL_CHARS]{};
  WCHAR networkLabel[EXPLABEL_CHARS]{};
  WCHAR systemLabel[EXPLABEL_CHARS]{};
  WCHAR rootLabel[EXPLABEL_CHARS]{};
  WCHAR rootPath[260]{};
  WCHAR fileColumns[EXPLABEL_CHARS]{};
  WCHAR driveColumns[EXPLABEL_CHARS]{};
  WCHAR networkColumns[EXPLABEL_CHARS]{};
  EXPSTORAGECALLBACK callback{};
  DWORD_PTR callbackContext{};
  DWORD relatedFiles{};
  // Fixed at creation and only read afterwards, so the worker thread and
  // the GUI thread can both read them without a lock.
  WCHAR desktopPath[260]{};
  WCHAR documentsPath[260]{};
  WCHAR documentsTreePath[2 * EXPLABEL_CHARS + 2]{};
  WCHAR computerLabel[EXPLABEL_CHARS]{};
  WCHAR nethoodLabel[EXPLABEL_CHARS]{};
  WCHAR providerName[260]{};
  WCHAR domainName[260]{};
  // Shell icons taken into the image list, by type (see expicons.cpp).
  void* iconCache{};

  // Made with no reference: the creator takes the first.
  CExpStorageFS() : PlatComObject(0) {}
  // Only the storage's own id is answered, not IUnknown.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    return iid == IID_IExpStorage ? PlatComObject::QueryInterface(iid, out) : E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Message(_EXPMSG* message) override;

 private:
  // Frees the image list, the favourites and the icon cache with the storage.
  void OnLastRelease() override;
};

extern "C" {
// A new storage with a count of 0 (the creator calls AddRef once); null
// only when out of memory. `init` may be null.
KVAPI IExpStorage* GetCExpStorageFS(EXPSTORAGECALLBACK callback, DWORD_PTR context, const _initexpstorage* init);
// The common controls' copy of the list; null when the library or its
// ImageList_Duplicate cannot be had.
KVAPI HIMAGELIST KvImageList_Duplicate(HIMAGELIST list);
}
