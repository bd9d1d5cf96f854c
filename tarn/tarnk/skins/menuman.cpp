// The menu manager's object, fonts, messages and the swap of popup items
// between plain and owner-drawn.
#include <algorithm>

#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/skins/menuman.h"

namespace {

// Swaps the items of a popup to owner-drawn when it opens and back to plain when it closes.
// MenuMan_HandleMessage drives this: the opening message lets the deriving window set item states,
// then AddButtons gives each eligible item a heap record with its saved settings, text and image
// index; the closing message has FreeButtons restore the item and free the record. The list of
// live records is what tells the manager's items from those of others. Fonts have a separate life
// between MenuMan_Init and MenuMan_DeInit, and are rebuilt when system settings change.
const WCHAR kMenuBackspace = 0x08;

// at is the index of the terminator, kept across calls so that parts can be chained. Text that
// does not fit is cut: size 260 holds at most 259 characters and the closing zero.
void MmAppend(WCHAR* text, int size, int* at, const WCHAR* part) {
  for (; *part && *at < size - 1; ++part) text[(*at)++] = *part;
  text[*at] = 0;
}

}  // namespace

CKvMenuManager::CKvMenuManager()
    : m_columnWidth(20),
      m_minItemHeight(19),
      m_imageWidth(18),
      m_imageHeight(17),
      m_reserved(0),
      m_inAccelerator(0),
      m_font(nullptr),
      m_boldFont(nullptr),
      m_fontIsBold(0) {}

// Fonts belong to MenuMan_DeInit; records still out are freed here so an
// object destroyed with a popup open leaks nothing.
CKvMenuManager::~CKvMenuManager() {
  for (tKVMENUITEMREC* rec : m_records) GlobalFree(rec);
}

int CKvMenuManager::MenuMan_GetImageIndex(UINT) { return -1; }
void CKvMenuManager::MenuMan_InitMenuState(HWND, HMENU) {}
BOOL CKvMenuManager::MenuMan_GetAcceleratorInfo(UINT, ACCEL*) { return FALSE; }

HRESULT CKvMenuManager::MenuMan_Init() {
  // Either font counts as initialised, so after a failure on the bold font MenuMan_DeInit must run
  // before another try.
  if (m_font || m_boldFont) return KVERR_COMPONENTINIT;
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof(ncm);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(ncm), &ncm, 0);
  LOGFONTW lf = ncm.lfMenuFont;
  m_font = CreateFontIndirectW(&lf);
  if (!m_font) return KVERR_RESOURCESLOW;
  // A system menu font that is already bold cannot be made to stand out by weight; the flag then
  // makes DrawMenuText paint the default item twice instead.
  if (lf.lfWeight < FW_BOLD) {
    lf.lfWeight = FW_BOLD;
    m_fontIsBold = 0;
  } else {
    m_fontIsBold = 1;
  }
  m_boldFont = CreateFontIndirectW(&lf);
  return m_boldFont ? S_OK : KVERR_RESOURCESLOW;
}

void CKvMenuManager::MenuMan_DeInit() {
  if (m_font) DeleteObject(m_font);
  if (m_boldFont) DeleteObject(m_boldFont);
  m_font = m_boldFont = nullptr;
}

void CKvMenuManager::MenuMan_SetInfo(const _kvmenuman_info* info) {
  if (!info) return;
  m_info = *info;
  m_imageWidth = m_info.items.width;
  m_imageHeight = m_info.items.height;
  // Missing sizes are taken from the first image in the list, so an info without width and height
  // still centres its images properly.
  if (m_info.items.normal && (m_imageWidth <= 0 || m_imageHeight <= 0)) {
    IMAGEINFO ii{};
    if (ImageList_GetImageInfo(m_info.items.normal, 0, &ii)) {
      m_imageWidth = ii.rcImage.right - ii.rcImage.left;
      m_imageHeight = ii.rcImage.bottom - ii.rcImage.top;
    }
  }
}

int CKvMenuManager::MenuMan_TranslateAccelerator(HWND hwnd, HACCEL table, MSG* msg) {
  // TranslateAcceleratorW sends its menu messages before it returns, so the flag covers exactly
  // those and MenuMan_HandleMessage leaves the popups plain.
  m_inAccelerator = 1;
  int r = TranslateAcceleratorW(hwnd, table, msg);
  m_inAccelerator = 0;
  return r;
}

BOOL CKvMenuManager::MenuMan_HandleMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  LRESULT dummy = 0;
  if (!result) result = &dummy;
  HMENU popup = reinterpret_cast<HMENU>(wParam);
  // For the two popup messages the high word of lParam is set for the window menu, which is
  // therefore left to the system.
  bool mayDraw = m_info.enabled && !m_inAccelerator && HIWORD(lParam) == 0;
  switch (msg) {
    case WM_INITMENUPOPUP:
      // Must come before AddButtons, which saves each item's state; FreeButtons later writes that
      // saved state back.
      MenuMan_InitMenuState(hwnd, popup);
      if (mayDraw) AddButtons(popup, 1);
      *result = 0;
      return TRUE;
    case WM_UNINITMENUPOPUP:
      if (mayDraw) FreeButtons(popup, 1);
      *result = 0;
      return TRUE;
    case WM_MEASUREITEM:
      // FALSE tells the caller that the item is not drawn here, so the message can go on to the
      // item's own owner.
      if (!OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) return FALSE;
      *result = 0;
      return TRUE;
    case WM_DRAWITEM:
      if (!OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return FALSE;
      *result = 0;
      return TRUE;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
      if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) {
        if (HMENU bar = GetMenu(hwnd)) {
          // The old fonts have to go first, since MenuMan_Init refuses to run while one exists.
          // The message still returns FALSE so that the window can respond to it as well.
          MenuMan_DeInit();
          MenuMan_Init();
          RefreshMenus(bar);
          DrawMenuBar(hwnd);
        }
      }
      return FALSE;
    default: return FALSE;
  }
}

tKVMENUITEMREC* CKvMenuManager::OwnRecord(ULONG_PTR data) const {
  auto* rec = reinterpret_cast<tKVMENUITEMREC*>(data);
  if (!rec) return nullptr;
  // The value is only compared with the list and not dereferenced, so item data set by other code
  // can be passed in freely.
  return std::find(m_records.begin(), m_records.end(), rec) != m_records.end() ? rec : nullptr;
}

void CKvMenuManager::AddButtons(HMENU menu, int flag) {
  if (flag <= 0 || !menu) return;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    WCHAR text[260] = {};
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STATE | MIIM_DATA | MIIM_STRING | MIIM_CHECKMARKS |
                MIIM_BITMAP;
    mii.dwTypeData = text;
    mii.cch = 260;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mii)) continue;
    if (mii.fType & MFT_BITMAP) continue;
    // Already ours (a popup shown twice without closing): leave it.
    if ((mii.fType & MFT_OWNERDRAW) && OwnRecord(mii.dwItemData)) continue;
    auto* rec = static_cast<tKVMENUITEMREC*>(GlobalAlloc(GPTR, sizeof(tKVMENUITEMREC)));
    if (!rec) continue;
    rec->saved = mii;
    // The pointer refers to the local text buffer, which ends with this pass of the loop;
    // FreeButtons supplies rec->text instead.
    rec->saved.dwTypeData = nullptr;
    rec->image = -1;
    // An item that another owner draws gets a record just to keep its data, which measuring and
    // drawing hand back; its text stays empty and its image -1.
    if (!(mii.fType & MFT_OWNERDRAW)) {
      ACCEL accel{};
      bool hasKey = !(mii.fType & MFT_SEPARATOR) && MenuMan_GetAcceleratorInfo(mii.wID, &accel) && accel.key;
      int at = 0;
      if (hasKey) {
        // Copying stops at an earlier 0x08 because FreeButtons writes the combined text back to
        // the item. Without the cut, "Open" would gain one more accelerator text at each opening.
        for (const WCHAR* p = text; *p && *p != kMenuBackspace && at < 259; ++p) rec->text[at++] = *p;
        rec->text[at] = 0;
        WCHAR keyText[128] = {};
        AcceleratorToString(&accel, keyText, 128);
        WCHAR sep[2] = {kMenuBackspace, 0};
        MmAppend(rec->text, 260, &at, sep);
        MmAppend(rec->text, 260, &at, keyText);
      } else if (!(mii.fType & MFT_SEPARATOR)) {
        MmAppend(rec->text, 260, &at, text);
      }
      rec->image = MenuMan_GetImageIndex(mii.wID);
    }
    // Listed before the item carries the pointer, because OwnRecord accepts listed records only.
    m_records.push_back(rec);
    MENUITEMINFOW set{};
    set.cbSize = sizeof(set);
    set.fMask = MIIM_FTYPE | MIIM_DATA;
    // The other type bits are kept, so a separator or radio item can still be recognised while it
    // is owner-drawn.
    set.fType = mii.fType | MFT_OWNERDRAW;
    set.dwItemData = reinterpret_cast<ULONG_PTR>(rec);
    SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &set);
  }
}

void CKvMenuManager::FreeButtons(HMENU menu, int flag) {
  if (flag <= 0 || !menu) return;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_FTYPE | MIIM_DATA;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mii)) continue;
    if (mii.fType & MFT_BITMAP) continue;
    tKVMENUITEMREC* rec = OwnRecord(mii.dwItemData);
    if (!rec) continue;
    MENUITEMINFOW back = rec->saved;
    back.cbSize = sizeof(back);
    back.fMask = MIIM_FTYPE | MIIM_DATA | MIIM_ID | MIIM_STATE | MIIM_CHECKMARKS | MIIM_BITMAP;
    // Only items that were plain text get a string back; for separators and foreign owner-drawn
    // items the record holds none.
    if (!(rec->saved.fType & (MFT_OWNERDRAW | MFT_SEPARATOR))) {
      back.fMask |= MIIM_STRING;
      back.dwTypeData = rec->text;
      back.cch = static_cast<UINT>(lstrlenW(rec->text));
    }
    // The item is restored before the record is freed, so that no item is left pointing at
    // released memory.
    SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &back);
    m_records.erase(std::find(m_records.begin(), m_records.end(), rec));
    GlobalFree(rec);
  }
}

// Works through the submenus as well, writing each plain text item back with its own text and
// turning each separator into text and back again. Bitmap and owner-drawn items are not rewritten.
void CKvMenuManager::RefreshMenus(HMENU menu) {
  if (!menu) return;
  int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    MENUITEMINFOW mii{};
    WCHAR text[260] = {};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_FTYPE | MIIM_SUBMENU | MIIM_STRING | MIIM_ID;
    mii.dwTypeData = text;
    mii.cch = 260;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mii)) continue;
    // With MF_POPUP, ModifyMenuW expects the submenu's handle in place of the command id.
    UINT_PTR id = mii.hSubMenu ? reinterpret_cast<UINT_PTR>(mii.hSubMenu) : mii.wID;
    UINT popupFlag = mii.hSubMenu ? MF_POPUP : 0;
    if (mii.fType & MFT_SEPARATOR) {
      ModifyMenuW(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING, mii.wID, u"KV");
      ModifyMenuW(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_SEPARATOR, mii.wID, nullptr);
    } else if (!(mii.fType & (MFT_BITMAP | MFT_OWNERDRAW))) {
      ModifyMenuW(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING | popupFlag, id, text);
    }
    if (mii.hSubMenu) RefreshMenus(mii.hSubMenu);
  }
}

UINT CKvMenuManager::VkToScanCode(UINT vk) {
  UINT sc = MapVirtualKeyW(vk, 0);
  // A key without a scan code falls back to its virtual-key code.
  return sc ? sc : vk;
}

LPARAM CKvMenuManager::VkToLParam(UINT vk, BOOL extended) {
  // Builds the form GetKeyNameTextW reads: scan code in bits 16 to 23, extended flag in bit 24.
  // Scan code 0x1D gives 0x001D0000, or 0x011D0000 when extended.
  return static_cast<LPARAM>(((extended ? 0x100u : 0u) | (VkToScanCode(vk) & 0xFFu)) << 16);
}

// The outcome is in text; the return value is 0 on every path. Modifiers come in the fixed order
// of the table, so Ctrl, Shift and S read "Ctrl+Shift+S" where the keyboard layout uses those
// names.
int CKvMenuManager::AcceleratorToString(const ACCEL* accel, WCHAR* text, int size) {
  if (!text || size <= 0) return 0;
  text[0] = 0;
  if (!accel) return 0;
  int at = 0;
  WCHAR name[64];
  const struct {
    BYTE flag;
    UINT vk;
  } mods[] = {{FCONTROL, VK_CONTROL}, {FSHIFT, VK_SHIFT}, {FALT, VK_MENU}};
  for (const auto& m : mods) {
    if (!(accel->fVirt & m.flag)) continue;
    // Cleared for each key so that a failed name lookup adds nothing rather than the previous
    // name.
    name[0] = 0;
    GetKeyNameTextW(static_cast<LONG>(VkToLParam(m.vk, FALSE)), name, 64);
    MmAppend(text, size, &at, name);
    MmAppend(text, size, &at, u"+");
  }
  if (accel->fVirt & FVIRTKEY) {
    name[0] = 0;
    GetKeyNameTextW(static_cast<LONG>(VkToLParam(accel->key, (accel->fVirt & 0x40) != 0)), name, 64);
    MmAppend(text, size, &at, name);
  } else {
    WCHAR ch[2] = {accel->key, 0};
    CharUpperBuffW(ch, 1);
    MmAppend(text, size, &at, ch);
  }
  return 0;
}
