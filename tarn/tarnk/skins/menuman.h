// Owner-drawn popup menus: while a popup is open its items are owner-drawn
// in the program's style (image column, bold default item, right-aligned
// accelerator, embossed disabled items); at every other time they are plain.
// A window derives from CKvMenuManager, supplies images, menu state and
// accelerators, and passes its messages to MenuMan_HandleMessage.
#pragma once

#include <vector>

#include "platform/gdi/imagelist.h"
#include "platform/types.h"
#include "platform/window/accel.h"
#include "platform/window/menu.h"
#include "platform/window/winuser.h"
#include "tarnk/kvapi.h"

struct _kvmmskin_buttonimage {
  DWORD reserved = 0;
  int width = 0;
  int height = 0;
  HIMAGELIST normal = nullptr;
  HIMAGELIST hot = nullptr;  // the selected item
  HIMAGELIST disabled = nullptr;
};

struct _kvmenuman_info {
  DWORD enabled = 0;                // non-zero turns owner drawing on
  _kvmmskin_buttonimage items;      // command images
  _kvmmskin_buttonimage checkmarks; // image 0 the check mark, 1 the radio mark
};

// What an item carries in its item data while its popup is open.
struct tKVMENUITEMREC {
  WCHAR text[260];  // text, then 0x08 and the accelerator text
  int image;        // index in the item image lists, -1 none
  MENUITEMINFOW saved;
};

class KVAPI CKvMenuManager {
 public:
  CKvMenuManager();
  virtual ~CKvMenuManager();

  // The deriving window's answers; the base has no images, no state and no
  // accelerators.
  virtual int MenuMan_GetImageIndex(UINT command);
  virtual void MenuMan_InitMenuState(HWND hwnd, HMENU menu);
  virtual BOOL MenuMan_GetAcceleratorInfo(UINT command, ACCEL* accel);

  // Creates the menu fonts: KVERR_COMPONENTINIT when they exist, KVERR_RESOURCESLOW when one
  // cannot be made.
  HRESULT MenuMan_Init();
  void MenuMan_DeInit();
  void MenuMan_SetInfo(const _kvmenuman_info* info);
  HFONT GetMenuFont(BOOL bold) const { return bold ? m_boldFont : m_font; }
  // Popups that an accelerator opens stay plain.
  int MenuMan_TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg);
  BOOL MenuMan_HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  BOOL OnMeasureItem(MEASUREITEMSTRUCT* mis);
  BOOL OnDrawItem(const DRAWITEMSTRUCT* dis);
  void AddButtons(HMENU menu, int flag);
  void FreeButtons(HMENU menu, int flag);
  static void RefreshMenus(HMENU menu);
  static int AcceleratorToString(const ACCEL* accel, WCHAR* text, int size);
  static UINT VkToScanCode(UINT vk);
  static LPARAM VkToLParam(UINT vk, BOOL extended);

  _kvmenuman_info m_info;
  int m_columnWidth;
  int m_minItemHeight;
  int m_imageWidth;
  int m_imageHeight;
  DWORD m_reserved;
  DWORD m_inAccelerator;
  HFONT m_font;
  HFONT m_boldFont;
  DWORD m_fontIsBold;

 private:
  // The records this manager handed out: item data is trusted only when it
  // is one of them.
  tKVMENUITEMREC* OwnRecord(ULONG_PTR data) const;
  void DrawItemImage(HDC dc, const RECT& box, int index, const _kvmmskin_buttonimage& images, bool selected,
                     bool grayed, bool checked);
  void DrawMenuText(HDC dc, RECT box, const WCHAR* text, COLORREF colour, bool isDefault);
  std::vector<tKVMENUITEMREC*> m_records;
};

// A checked item's mark from a bitmap (the system check mark when null),
// with a sunken edge when the box is wider than the bitmap.
KVAPI void Draw3DCheckmark(HDC dc, const RECT* box, BOOL selected, HBITMAP bitmap);
