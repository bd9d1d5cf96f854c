// Menus: menu objects and their items, menu templates, the menu bar of a
// top-level window, popup menus tracked in a modal loop, and the window
// menu the move/size loop is reached from.
//
// Menu handles share the window layer's handle space (the process id in
// the upper half) without ever equalling a window handle. A menu may be
// used from any thread of the process.
#pragma once

#include "platform/types.h"
#include "platform/window/winuser.h"

// Item flags of AppendMenu, InsertMenu, ModifyMenu and the state queries.
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_SYSMENU 0x00002000L
#define MF_HELP 0x00004000L
#define MF_RIGHTJUSTIFY 0x00004000L
#define MF_MOUSESELECT 0x00008000L
#define MF_END 0x00000080L

#define MFT_STRING MF_STRING
#define MFT_BITMAP MF_BITMAP
#define MFT_MENUBARBREAK MF_MENUBARBREAK
#define MFT_MENUBREAK MF_MENUBREAK
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_RADIOCHECK 0x00000200L
#define MFT_SEPARATOR MF_SEPARATOR
#define MFT_RIGHTORDER 0x00002000L
#define MFT_RIGHTJUSTIFY MF_RIGHTJUSTIFY

#define MFS_GRAYED 0x00000003L
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_HILITE MF_HILITE
#define MFS_ENABLED MF_ENABLED
#define MFS_UNCHECKED MF_UNCHECKED
#define MFS_UNHILITE MF_UNHILITE
#define MFS_DEFAULT MF_DEFAULT

#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MIIM_STRING 0x00000040
#define MIIM_BITMAP 0x00000080
#define MIIM_FTYPE 0x00000100

#define GMDI_USEDISABLED 0x0001L
#define GMDI_GOINTOPOPUPS 0x0002L

// TrackPopupMenu(Ex)
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_HORIZONTAL 0x0000L
#define TPM_VERTICAL 0x0040L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
  HBITMAP hbmpItem;
};
typedef MENUITEMINFOW* LPMENUITEMINFOW;
typedef const MENUITEMINFOW* LPCMENUITEMINFOW;

struct TPMPARAMS {
  UINT cbSize;
  RECT rcExclude;
};
typedef TPMPARAMS* LPTPMPARAMS;

typedef void MENUTEMPLATEW;
typedef MENUTEMPLATEW* LPMENUTEMPLATEW;

extern "C" {
// Menu objects
PLATAPI HMENU CreateMenu();
PLATAPI HMENU CreatePopupMenu();
// Destroys the menu and, through the items, every submenu below it.
PLATAPI BOOL DestroyMenu(HMENU menu);
PLATAPI BOOL IsMenu(HMENU menu);

// Items. MF_BYCOMMAND finds an item by its command id in the menu or, depth
// first, in any popup below it; MF_BYPOSITION counts from 0 in the menu
// itself. Position -1 by position appends.
PLATAPI BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
PLATAPI BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
PLATAPI BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
PLATAPI BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
// DeleteMenu destroys the item's submenu; RemoveMenu keeps it.
PLATAPI BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
PLATAPI BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
PLATAPI int GetMenuItemCount(HMENU menu);
// The command id; -1 for a popup item or no item.
PLATAPI UINT GetMenuItemID(HMENU menu, int position);
PLATAPI HMENU GetSubMenu(HMENU menu, int position);
PLATAPI int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int max, UINT flags);
PLATAPI BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info);
PLATAPI BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info);
// The previous MF_CHECKED state, or -1 when there is no such item.
PLATAPI DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
PLATAPI BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// The previous MF_GRAYED | MF_DISABLED state, or -1 when there is no such item.
PLATAPI BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// The item's MF_ flags (for a popup item, the count of its items in the high
// byte), or -1 when there is no such item.
PLATAPI UINT GetMenuState(HMENU menu, UINT item, UINT flags);
PLATAPI BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition);
PLATAPI UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT flags);
// The screen rectangle of an item of a menu that is shown (the menu bar of
// `hwnd`, or an open popup).
PLATAPI BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect);

// Templates (MENU: version 0; MENUEX: version 1). LoadMenuW checks the
// template against the resource's size and refuses a damaged one.
PLATAPI HMENU LoadMenuIndirectW(const MENUTEMPLATEW* menuTemplate);
PLATAPI HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);

// The menu bar of a top-level window (destroyed with the window).
PLATAPI BOOL SetMenu(HWND hwnd, HMENU menu);
PLATAPI HMENU GetMenu(HWND hwnd);
PLATAPI BOOL DrawMenuBar(HWND hwnd);
// The window menu: Restore, Move, Size, Minimize, Maximize and Close, whose
// commands go to the window as WM_SYSCOMMAND.
PLATAPI HMENU GetSystemMenu(HWND hwnd, BOOL revert);

// Popup menus. Without TPM_RETURNCMD the chosen command is posted to the
// owner as WM_COMMAND and the result is TRUE; with it the command (0 when
// dismissed) is returned. TPM_NONOTIFY sends the owner nothing.
PLATAPI BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* reserved2);
PLATAPI BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
// Ends the menu being tracked on this thread.
PLATAPI BOOL EndMenu();
}

// A template of known size: refused (NULL, ERROR_INVALID_DATA) when an item
// runs past the end, popups nest too deeply or the version is unknown.
PLATAPI HMENU Plat_LoadMenuTemplate(const void* data, size_t size);
