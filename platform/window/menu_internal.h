// The menu layer's own records: menus and items, the lock they live under
// and the layout and drawing shared by the menu bar and popup menus. Not for
// callers outside platform/window.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/menu.h"

#ifndef VK_F10
#define VK_F10 0x79
#endif

struct PlatMenuItem {
  UINT type = MFT_STRING;  // MFT_*
  UINT state = 0;          // MFS_*
  UINT id = 0;
  HMENU sub = nullptr;
  HBITMAP checked = nullptr;
  HBITMAP unchecked = nullptr;
  ULONG_PTR data = 0;
  std::u16string text;
  HBITMAP bitmap = nullptr;  // MIIM_BITMAP, or the MFT_BITMAP item itself
  bool hasText = false;      // a NULL string is no text, not an empty one
};

struct PlatMenu {
  HMENU handle = nullptr;
  bool popup = false;
  std::vector<PlatMenuItem> items;
};
using PlatMenuRef = std::shared_ptr<PlatMenu>;

// The menu lock: menus and items. Never held while a window procedure runs.
std::recursive_mutex& PlatMenuLock();
// With the menu lock: the live menu, or NULL (ERROR_INVALID_MENU_HANDLE set).
PlatMenu* PlatMenuCheck(HMENU menu);
// A fresh handle of the window layer's handle space that no window has.
uintptr_t PlatNewObjectHandle();

// A copy of the items of a menu, for layout and drawing without the lock.
std::vector<PlatMenuItem> PlatMenuItems(HMENU menu);
// Whether an item can be chosen (not a separator, grayed or disabled).
bool PlatMenuItemEnabled(const PlatMenuItem& item);
// The character after the item's single '&' (lower case), or 0.
WCHAR PlatMenuMnemonic(const PlatMenuItem& item);

// Layout. Rectangles are relative to the popup window (or to the window
// rectangle for the bar). The owner is asked for owner-drawn sizes.
struct PlatMenuLayout {
  std::vector<RECT> items;
  SIZE size{0, 0};  // popup: the whole window; bar: the bar's height and width
};
PlatMenuLayout PlatLayoutPopup(HWND owner, HMENU menu);
PlatMenuLayout PlatLayoutBar(HWND owner, HMENU menu, int width);

// Drawing of one item (bar or popup) in its rectangle, selected or not.
void PlatDrawMenuItem(HDC dc, HWND owner, HMENU menu, const PlatMenuItem& item, const RECT& r, bool selected,
                      bool bar);
// A whole popup (border and items), `selected` the highlighted item or -1.
void PlatDrawPopup(HDC dc, HWND owner, HMENU menu, const PlatMenuLayout& layout, int selected);

// Menu bar (menu_bar.cpp): the bar's rectangle relative to the window
// rectangle (empty when the window has no bar), the height the bar of a
// window of the given width takes, its layout with the bar's screen origin,
// and the bar drawn into a window DC.
RECT PlatMenuBarRect(HWND hwnd);
int PlatMenuBarHeight(HWND hwnd, int windowWidth);
PlatMenuLayout PlatMenuBarLayout(HWND hwnd, POINT* screenOrigin);
void PlatMenuBarPaint(HWND hwnd, HDC windowDc);
// A window goes away: its bar menu and window menu are destroyed.
void PlatMenuWindowGone(HWND hwnd);
// Whether the menu is a window's window menu (and whose).
bool PlatIsSystemMenu(HMENU menu, HWND* owner);
// The window menu of a window when one was made, else NULL.
HMENU PlatExistingSystemMenu(HWND hwnd);

// Tracking (menu_track.cpp): the menu bar of `hwnd`, entered by the mouse
// at a screen point or by the keyboard (`key`: a mnemonic, ' ' for the
// window menu, or 0 to select the first item).
void PlatMenuBarTrackMouse(HWND hwnd, POINT screen);
void PlatMenuBarTrackKey(HWND hwnd, WCHAR key);
// A window's system menu opened by the mouse at a screen point.
void PlatMenuSystemTrackMouse(HWND hwnd, POINT screen);
// Alt pressed and released alone, F10 or Alt with a letter (WM_SYSKEYDOWN,
// WM_SYSKEYUP, WM_SYSCHAR reaching the default procedure) enter the menu
// bar of the window's top-level window through WM_SYSCOMMAND(SC_KEYMENU).
void PlatMenuSysKey(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// A key taken from the thread's queue: any key but Alt pressed while Alt is
// held makes the Alt no longer alone, even when an accelerator eats the key
// before the default procedure sees it.
void PlatMenuKeyTaken(UINT msg, WPARAM wParam);
// The highlighted item of the bar of `hwnd` while it is tracked, else -1.
int PlatMenuBarSelection(HWND hwnd);
