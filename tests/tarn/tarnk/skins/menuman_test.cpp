// The menu manager: items turn owner-drawn while their popup is open and
// come back plain, accelerator text, foreign owner-drawn items, measuring
// and drawing.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi/resimage.h"
#include "platform/win32.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tarnk/skins/menuman.h"

namespace {

// Gives the manager fixed answers: command 101 has image 0, command 102 has the accelerator
// Ctrl+Shift+F5, and other commands have neither. The counter shows how often the manager asked
// for the menu state.
class TestMenuManager : public CKvMenuManager {
 public:
  int MenuMan_GetImageIndex(UINT command) override { return command == 101 ? 0 : -1; }
  void MenuMan_InitMenuState(HWND, HMENU menu) override {
    ++initCalls;
    lastMenu = menu;
  }
  BOOL MenuMan_GetAcceleratorInfo(UINT command, ACCEL* accel) override {
    if (command != 102) return FALSE;
    accel->fVirt = FVIRTKEY | FCONTROL | FSHIFT;
    accel->key = VK_F5;
    accel->cmd = 102;
    return TRUE;
  }
  int initCalls = 0;
  HMENU lastMenu = nullptr;
};

std::u16string MmItemText(HMENU menu, UINT pos) {
  WCHAR text[260] = {};
  GetMenuStringW(menu, pos, text, 260, MF_BYPOSITION);
  return text;
}

// Reads type and item data by position. While the popup is open, the data of a converted item is a
// pointer to the manager's tKVMENUITEMREC.
UINT MmItemType(HMENU menu, UINT pos, ULONG_PTR* data = nullptr) {
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof(mii);
  mii.fMask = MIIM_FTYPE | MIIM_DATA;
  GetMenuItemInfoW(menu, pos, TRUE, &mii);
  if (data) *data = mii.dwItemData;
  return mii.fType;
}

class MenuManager : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests address these items by position: 0 has an image, 1 an old accelerator after a
    // backspace, 2 is the separator, 3 has its accelerator after a tab, and 4 is drawn by someone
    // else.
    popup_ = CreatePopupMenu();
    AppendMenuW(popup_, MF_STRING, 101, u"&Open");
    AppendMenuW(popup_, MF_STRING, 102, u"&Refresh\bF5");
    AppendMenuW(popup_, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup_, MF_STRING, 103, u"Cut\tCtrl+X");
    // With MF_OWNERDRAW the last argument is not text but the item data, here a value that is easy
    // to recognise later.
    AppendMenuW(popup_, MF_OWNERDRAW, 104, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x5150)));
    ASSERT_EQ(mm_.MenuMan_Init(), S_OK);
    _kvmenuman_info info;
    // A default _kvmenuman_info leaves the manager turned off, so this has to be set.
    info.enabled = 1;
    mm_.MenuMan_SetInfo(&info);
  }
  void TearDown() override {
    // The test font is a process-wide switch that some tests turn on, so it is turned off after
    // each one.
    Plat_GdiUseTestFont(FALSE);
    mm_.MenuMan_DeInit();
    DestroyMenu(popup_);
  }
  // Goes through the same entry as a real owner window. The result stays -1 unless the manager
  // writes one, and handled tells whether it took the message.
  LRESULT Send(UINT msg, WPARAM w, LPARAM l, BOOL* handled) {
    LRESULT r = -1;
    *handled = mm_.MenuMan_HandleMessage(nullptr, msg, w, l, &r);
    return r;
  }
  TestMenuManager mm_;
  HMENU popup_ = nullptr;
};

TEST_F(MenuManager, PopupItemsAreOwnerDrawnOnlyWhileOpen) {
  // SetUp has already called Init; a second call without DeInit is refused and leaves the manager
  // working.
  EXPECT_EQ(mm_.MenuMan_Init(), KVERR_COMPONENTINIT);
  BOOL handled = FALSE;
  Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup_), 0, &handled);
  EXPECT_TRUE(handled);
  EXPECT_EQ(mm_.initCalls, 1);
  // The separator at position 2 is converted too. Item 4 is left out because it was owner-drawn
  // from the start.
  for (UINT i = 0; i < 4; ++i) EXPECT_TRUE(MmItemType(popup_, i) & MFT_OWNERDRAW) << i;
  ULONG_PTR data = 0;
  MmItemType(popup_, 1, &data);
  const auto* rec = reinterpret_cast<const tKVMENUITEMREC*>(data);
  ASSERT_NE(rec, nullptr);
  // The old accelerator text is cut at the backspace; ours follows it, with
  // the modifiers in the order Ctrl, Shift.
  WCHAR ctrl[32] = {}, shift[32] = {}, f5[32] = {};
  // Key names depend on the keyboard layout, so the expected text is built from the system's names
  // and not written out. In English it is "&Refresh", a backspace and "Ctrl+Shift+F5".
  GetKeyNameTextW(static_cast<LONG>(CKvMenuManager::VkToLParam(VK_CONTROL, FALSE)), ctrl, 32);
  GetKeyNameTextW(static_cast<LONG>(CKvMenuManager::VkToLParam(VK_SHIFT, FALSE)), shift, 32);
  GetKeyNameTextW(static_cast<LONG>(CKvMenuManager::VkToLParam(VK_F5, FALSE)), f5, 32);
  ASSERT_NE(ctrl[0], 0);
  std::u16string want = std::u16string(u"&Refresh\b") + ctrl + u"+" + shift + u"+" + f5;
  EXPECT_EQ(std::u16string(rec->text), want);
  MmItemType(popup_, 0, &data);
  EXPECT_EQ(reinterpret_cast<const tKVMENUITEMREC*>(data)->image, 0);

  // A foreign owner-drawn item is measured by its owner, with its own data.
  MmItemType(popup_, 4, &data);
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ODT_MENU;
  mis.itemData = data;
  // FALSE leaves the measuring to the owner, and the struct now carries the owner's 0x5150 for it
  // to read.
  EXPECT_FALSE(mm_.OnMeasureItem(&mis));
  EXPECT_EQ(mis.itemData, 0x5150u);
  // Data that is not one of ours is never read.
  mis.itemData = 0x1234;
  EXPECT_FALSE(mm_.OnMeasureItem(&mis));

  Send(WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(popup_), 0, &handled);
  for (UINT i = 0; i < 4; ++i) EXPECT_FALSE(MmItemType(popup_, i) & MFT_OWNERDRAW) << i;
  EXPECT_TRUE(MmItemType(popup_, 4, &data) & MFT_OWNERDRAW);
  // The owner gets its data back unchanged; it would misread anything else as its own.
  EXPECT_EQ(data, 0x5150u);
  // Only the type is undone on closing. The accelerator text written on opening stays in the menu.
  EXPECT_EQ(MmItemText(popup_, 1), want);
  EXPECT_EQ(MmItemText(popup_, 3), u"Cut\tCtrl+X");
}

TEST_F(MenuManager, AcceleratorAndWindowMenusStayPlain) {
  BOOL handled = FALSE;
  // The window menu.
  Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup_), MAKELPARAM(0, 1), &handled);
  EXPECT_FALSE(MmItemType(popup_, 0) & MFT_OWNERDRAW);
  // Turned off.
  _kvmenuman_info off;
  mm_.MenuMan_SetInfo(&off);
  Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup_), 0, &handled);
  EXPECT_FALSE(MmItemType(popup_, 0) & MFT_OWNERDRAW);
  // Both messages reached MenuMan_InitMenuState although no item was converted, so the owner can
  // still update its menu states.
  EXPECT_EQ(mm_.initCalls, 2);
}

TEST_F(MenuManager, MeasuresAndDrawsItsItems) {
  BOOL handled = FALSE;
  Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup_), 0, &handled);
  ULONG_PTR data = 0;
  MmItemType(popup_, 3, &data);
  MEASUREITEMSTRUCT mis{};
  mis.CtlType = ODT_MENU;
  mis.itemData = data;
  Send(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis), &handled);
  EXPECT_TRUE(handled);
  int height = std::max(19, GetSystemMetrics(SM_CYMENU));
  EXPECT_GE(static_cast<int>(mis.itemHeight), height);
  // The width has to exceed two 20-pixel columns, which leaves room for text.
  EXPECT_GT(static_cast<int>(mis.itemWidth), 2 * 20);
  MmItemType(popup_, 2, &data);
  mis.itemData = data;
  mm_.OnMeasureItem(&mis);
  // A separator takes half the height of a menu line.
  EXPECT_EQ(static_cast<int>(mis.itemHeight), GetSystemMetrics(SM_CYMENU) / 2);

  // Drawn selected the whole item takes the highlight; unselected the
  // image column keeps the face colour and the rest the menu colour.
  Plat_GdiUseTestFont(TRUE);
  // The font switch comes before a fresh Init, so that what the manager sets up there uses the
  // test font. The popup is still open, and its item data is fetched again below.
  mm_.MenuMan_DeInit();
  mm_.MenuMan_Init();
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 200, 24);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  MmItemType(popup_, 3, &data);
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_MENU;
  dis.itemID = 103;
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = ODS_SELECTED;
  // For a menu item hwndItem holds the menu handle, not a window.
  dis.hwndItem = reinterpret_cast<HWND>(popup_);
  dis.hDC = dc;
  dis.rcItem = {0, 0, 200, 24};
  dis.itemData = data;
  EXPECT_TRUE(mm_.OnDrawItem(&dis));
  // The first point lies in the image column and the second near the right edge, both clear of the
  // text.
  EXPECT_EQ(GetPixel(dc, 5, 2), GetSysColor(COLOR_HIGHLIGHT));
  EXPECT_EQ(GetPixel(dc, 198, 1), GetSysColor(COLOR_HIGHLIGHT));
  // Some text was drawn in the highlight text colour.
  int textPixels = 0;
  // Starts right of the image column. The test asks for more than a few pixels and not for exact
  // shapes.
  for (int x = 24; x < 180; ++x)
    for (int y = 0; y < 24; ++y) textPixels += GetPixel(dc, x, y) == GetSysColor(COLOR_HIGHLIGHTTEXT);
  EXPECT_GT(textPixels, 10);
  // The same item is drawn over the selected one, so the background must be repainted in full for
  // both points to change.
  dis.itemState = 0;
  mm_.OnDrawItem(&dis);
  EXPECT_EQ(GetPixel(dc, 5, 2), GetSysColor(COLOR_3DFACE));
  EXPECT_EQ(GetPixel(dc, 198, 1), GetSysColor(COLOR_MENU));
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  Send(WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(popup_), 0, &handled);
}

// A checked item without an image and without check-mark images of the
// manager or bitmaps of its own shows the system's check mark, inked in the
// menu text colour whatever colour the DC was left with.
TEST_F(MenuManager, ACheckedPlainItemShowsTheSystemCheckMark) {
  HBITMAP system = LoadBitmapW(nullptr, MAKEINTRESOURCEW(32760));
  ASSERT_NE(system, nullptr) << "the system check-mark bitmap";
  BITMAP bm{};
  ASSERT_EQ(GetObjectW(system, sizeof bm, &bm), static_cast<int>(sizeof bm));
  // One bit a pixel means the bitmap has no colours of its own; a blit takes them from the DC.
  // That is why the text colour set below matters.
  EXPECT_EQ(bm.bmBitsPixel, 1);
  DeleteObject(system);  // the system's own: still there for the next load
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(32760)), system);

  BOOL handled = FALSE;
  CheckMenuItem(popup_, 103, MF_BYCOMMAND | MF_CHECKED);
  Send(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup_), 0, &handled);
  ULONG_PTR data = 0;
  MmItemType(popup_, 3, &data);
  gdi_test::MemCanvas canvas(200, 24);
  // A grey that is not the menu text colour. If the manager relied on the DC's colour, the mark
  // would come out grey and not be counted.
  SetTextColor(canvas.dc, RGB(200, 200, 200));
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_MENU;
  dis.itemID = 103;
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = ODS_CHECKED;
  dis.hwndItem = reinterpret_cast<HWND>(popup_);
  dis.hDC = canvas.dc;
  dis.rcItem = {0, 0, 200, 24};
  dis.itemData = data;
  // Counts pixels in the menu text colour in columns 0 to 20, the image column, so the item's text
  // does not add to it.
  auto inked = [&] {
    int n = 0;
    for (int x = 0; x < 21; ++x)
      for (int y = 0; y < 24; ++y) n += GetPixel(canvas.dc, x, y) == GetSysColor(COLOR_MENUTEXT);
    return n;
  };
  EXPECT_TRUE(mm_.OnDrawItem(&dis));
  EXPECT_GT(inked(), 12) << "no check mark in the image column";
  // Drawn again on the same canvas without the checked state, the item must also wipe the earlier
  // mark.
  dis.itemState = 0;
  EXPECT_TRUE(mm_.OnDrawItem(&dis));
  EXPECT_EQ(inked(), 0) << "an unchecked item shows a mark";
  Send(WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(popup_), 0, &handled);
}

// An open popup of an owner that hands its messages to the manager: the
// manager measures and draws every item (golden).
CKvMenuManager* g_mmOwnerManager = nullptr;
// Null means that no picture has been taken yet. MmOwnerProc allocates it, and the test deletes it
// and sets it back to null.
gdi_test::MemCanvas* g_mmShot = nullptr;
HMENU g_mmShotMenu = nullptr;

LRESULT CALLBACK MmOwnerProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  // The menu's modal loop sends WM_ENTERIDLE when its queue is empty. By then the popup has been
  // painted and can be copied.
  if (msg == WM_ENTERIDLE && w == MSGF_MENU) {
    if (!g_mmShot) {
      RECT r{};
      // The rectangle is in screen coordinates, so the centre of the first item leads to the
      // popup's window.
      GetMenuItemRect(hwnd, g_mmShotMenu, 0, &r);
      HWND popup = WindowFromPoint(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
      RECT box{};
      GetWindowRect(popup, &box);
      g_mmShot = new gdi_test::MemCanvas(box.right - box.left, box.bottom - box.top);
      // A window DC includes the border, which matches the size taken from GetWindowRect.
      HDC dc = GetWindowDC(popup);
      BitBlt(g_mmShot->dc, 0, 0, g_mmShot->w, g_mmShot->h, dc, 0, 0, SRCCOPY);
      ReleaseDC(popup, dc);
    }
    // Closes the popup so that TrackPopupMenu returns. Without it the test would wait in the menu
    // loop for input that does not come.
    EndMenu();
    return 0;
  }
  LRESULT result = 0;
  // The manager sees each message first, and only what it does not handle goes to the default
  // procedure.
  if (g_mmOwnerManager && g_mmOwnerManager->MenuMan_HandleMessage(hwnd, msg, w, l, &result)) return result;
  return DefWindowProcW(hwnd, msg, w, l);
}

TEST_F(MenuManager, AnOpenPopupIsDrawnByTheManager) {
  Plat_GdiUseTestFont(TRUE);
  mm_.MenuMan_DeInit();
  mm_.MenuMan_Init();
  _kvmenuman_info info;
  info.enabled = 1;
  mm_.MenuMan_SetInfo(&info);
  // A checked and a greyed item bring those two states into the golden picture.
  CheckMenuItem(popup_, 103, MF_BYCOMMAND | MF_CHECKED);
  EnableMenuItem(popup_, 101, MF_BYCOMMAND | MF_GRAYED);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = MmOwnerProc;
  wc.lpszClassName = u"MmTestOwner";
  RegisterClassExW(&wc);
  HWND owner = CreateWindowExW(0, u"MmTestOwner", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20, 20, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner);
  // Set after the window is created and cleared before it is destroyed, so the manager sees only
  // messages from the time of the popup.
  g_mmOwnerManager = &mm_;
  g_mmShotMenu = popup_;
  // Returns only after the popup has closed; the picture is taken inside this call by MmOwnerProc.
  TrackPopupMenu(popup_, TPM_RETURNCMD, 60, 60, 0, owner, nullptr);
  g_mmOwnerManager = nullptr;
  DestroyWindow(owner);
  UnregisterClassW(u"MmTestOwner", nullptr);
  // Closed again: the items are plain.
  EXPECT_EQ(MmItemType(popup_, 0) & MFT_OWNERDRAW, 0u);
  // Stops here if the idle message did not come, since the comparison below dereferences the
  // picture.
  ASSERT_NE(g_mmShot, nullptr);
  gdi_test::ExpectGoldenFuzzy("menuman_popup", *g_mmShot, 5, 20);
  delete g_mmShot;
  g_mmShot = nullptr;
}

}  // namespace
