// The shell's folder browser (SHBrowseForFolderW) and the item lists it
// hands back. An item list here names one of three things: the desktop (the
// empty list), "Computer" (the drives; no file-system path), or a folder by
// its Windows-form path. Lists are allocated with the task allocator: the
// receiver frees them with ILFree, CoTaskMemFree or the IMalloc that
// SHGetMalloc gives.
#pragma once

#include "platform/com/unknown.h"
#include "platform/types.h"
#include "platform/window/winuser.h"

#pragma pack(push, 1)
struct SHITEMID {
  USHORT cb;  // the size of this item, cb included; 0 ends the list
  BYTE abID[1];
};
struct ITEMIDLIST {
  SHITEMID mkid;
};
#pragma pack(pop)
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef ITEMIDLIST* PIDLIST_ABSOLUTE;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

#define CSIDL_DRIVES 0x0011

inline constexpr IID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct IMalloc : IUnknown {
  virtual void* STDMETHODCALLTYPE Alloc(SIZE_T cb) = 0;
  virtual void* STDMETHODCALLTYPE Realloc(void* pv, SIZE_T cb) = 0;
  virtual void STDMETHODCALLTYPE Free(void* pv) = 0;
  virtual SIZE_T STDMETHODCALLTYPE GetSize(void* pv) = 0;  // (SIZE_T)-1: not known
  virtual int STDMETHODCALLTYPE DidAlloc(void* pv) = 0;    // -1: not known
  virtual void STDMETHODCALLTYPE HeapMinimize() = 0;
};
PLAT_INTERFACE(IMalloc, IID_IMalloc, IUnknown);
typedef IMalloc* LPMALLOC;

typedef int(CALLBACK* BFFCALLBACK)(HWND dialog, UINT msg, LPARAM l, LPARAM data);

struct BROWSEINFOW {
  HWND hwndOwner;
  PCIDLIST_ABSOLUTE pidlRoot;  // NULL: the desktop
  LPWSTR pszDisplayName;       // out, MAX_PATH characters: the chosen item's name
  LPCWSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
};
typedef BROWSEINFOW* LPBROWSEINFOW;

#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_DONTGOBELOWDOMAIN 0x0002
#define BIF_STATUSTEXT 0x0004  // not with BIF_NEWDIALOGSTYLE
#define BIF_RETURNFSANCESTORS 0x0008
#define BIF_EDITBOX 0x0010
#define BIF_VALIDATE 0x0020
#define BIF_NEWDIALOGSTYLE 0x0040  // a dialog that can be resized

// To the callback.
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2  // lParam: the item list
#define BFFM_VALIDATEFAILEDW 4  // lParam: the text typed; nonzero keeps the browser open
// To the browser.
#define BFFM_ENABLEOK (WM_USER + 101)       // lParam: nonzero enables OK
#define BFFM_SETSELECTIONW (WM_USER + 103)  // wParam TRUE: lParam is a path; FALSE: an item list
#define BFFM_SETSTATUSTEXTW (WM_USER + 104)
#define BFFM_SETOKTEXT (WM_USER + 105)

// The browser's controls, for code that drives it.
#define PLAT_BFF_TITLE 0x3742
#define PLAT_BFF_STATUS 0x3743
#define PLAT_BFF_TREE 0x3741
#define PLAT_BFF_EDIT 0x3744

extern "C" {
// Runs the browser modally; the chosen item's list, or NULL when the user
// cancels (or a typed path fails validation and the callback lets it close).
PLATAPI PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
// The folder's path (MAX_PATH characters); FALSE and an empty path for an
// item without one (Computer).
PLATAPI BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);
// CSIDL_DESKTOP, CSIDL_DRIVES or any folder SHGetFolderPathW knows.
PLATAPI HRESULT SHGetSpecialFolderLocation(HWND owner, int folder, PIDLIST_ABSOLUTE* list);
PLATAPI HRESULT SHGetMalloc(LPMALLOC* malloc);
PLATAPI void ILFree(PIDLIST_ABSOLUTE list);
}

// Our own: the list naming a Windows-form folder path; NULL when out of memory.
PLATAPI PIDLIST_ABSOLUTE Plat_IdListFromPath(LPCWSTR path);
// True for the list SHGetSpecialFolderLocation gives for CSIDL_DRIVES.
PLATAPI bool Plat_IdListIsComputer(PCIDLIST_ABSOLUTE list);
