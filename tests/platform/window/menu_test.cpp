// Menus: objects built by calls and from compiled templates, item lookup
// and item information, popup menus driven by injected mouse and keys, the
// menu bar of a window, scripted answers and the look of an open popup.
#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "fixtures/menumodule/menumodule_ids.h"
#include "platform/gdi.h"
#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "platform/modules/resource.h"
#include "platform/window/menu.h"
#include "platform/window/menu_internal.h"
#include "support/test_env.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/platform/modules/resource_bytes.h"
#include "tests/platform/window/win_support.h"

namespace {

using namespace win_test;

constexpr DWORD kInvalidData = 13;

// Steps run one per WM_ENTERIDLE of an open menu; a script that runs out
// ends the menu, so no test can hang in it.
std::deque<std::function<void()>> g_steps;
int g_idles = 0;
// Owner-drawn items: the size answered and the drawing seen.
UINT g_drawState = 0, g_drawCount = 0;
ULONG_PTR g_drawData = 0;
HWND g_drawMenu = nullptr;

bool MenuHandler(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_ENTERIDLE && wParam == MSGF_MENU) {
    ++g_idles;
    if (g_steps.empty()) {
      EndMenu();
    } else {
      auto step = std::move(g_steps.front());
      g_steps.pop_front();
      step();
      // Another idle turn comes even when the step gave the menu no input.
      PostMessageW(hwnd, WM_NULL, 0, 0);
    }
  } else if (msg == WM_MEASUREITEM) {
    auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
    mis->itemWidth = 80;
    mis->itemHeight = 30;
    *result = TRUE;
    return true;
  } else if (msg == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (dis->CtlType == ODT_MENU) {
      g_drawState = dis->itemState;
      g_drawData = dis->itemData;
      g_drawMenu = dis->hwndItem;
      ++g_drawCount;
    }
    *result = TRUE;
    return true;
  }
  return false;
}

POINT Center(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

void MenuKey(UINT vk) {
  Plat_InjectKey(vk, true);
  Plat_InjectKey(vk, false);
}

// Clicks the centre of an item of a menu that is open.
void ClickItem(HWND owner, HMENU menu, UINT index) {
  RECT r;
  ASSERT_TRUE(GetMenuItemRect(owner, menu, index, &r)) << "item " << index << " is not shown";
  POINT p = Center(r);
  Plat_InjectClick(p.x, p.y, 0);
}

void HoverItem(HWND owner, HMENU menu, UINT index) {
  RECT r;
  ASSERT_TRUE(GetMenuItemRect(owner, menu, index, &r));
  POINT p = Center(r);
  Plat_InjectMouseMove(p.x, p.y);
}

std::vector<WPARAM> WParamsOf(UINT msg, HWND hwnd) {
  std::vector<WPARAM> out;
  for (const Logged& l : Log())
    if (l.msg == msg && l.hwnd == hwnd) out.push_back(l.wParam);
  return out;
}

// Open, Save (grayed), Recent > {One, Two}, a separator and Exit.
HMENU MakeFilePopup(HMENU* recentOut = nullptr) {
  HMENU file = CreatePopupMenu(), recent = CreatePopupMenu();
  AppendMenuW(recent, MF_STRING, ID_RECENT_ONE, u"One");
  AppendMenuW(recent, MF_STRING, ID_RECENT_TWO, u"Two");
  AppendMenuW(file, MF_STRING, ID_FILE_OPEN, u"&Open\tCtrl+O");
  AppendMenuW(file, MF_STRING | MF_GRAYED, ID_FILE_SAVE, u"&Save");
  AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"&Recent");
  AppendMenuW(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(file, MF_STRING, ID_FILE_EXIT, u"E&xit");
  if (recentOut) *recentOut = recent;
  return file;
}

// Pixels of a colour inside a screen rectangle of a window.
int PixelsOf(HWND hwnd, const RECT& screen, COLORREF colour) {
  RECT w;
  GetWindowRect(hwnd, &w);
  HDC dc = GetWindowDC(hwnd);
  int n = 0;
  for (int y = screen.top; y < screen.bottom; ++y)
    for (int x = screen.left; x < screen.right; ++x) n += GetPixel(dc, x - w.left, y - w.top) == colour;
  ReleaseDC(hwnd, dc);
  return n;
}

// A bar of File and Edit (Undo, Paste).
HMENU MakeBar(HMENU* editOut) {
  HMENU edit = CreatePopupMenu();
  AppendMenuW(edit, MF_STRING, ID_EDIT_UNDO, u"&Undo");
  AppendMenuW(edit, MF_STRING, ID_EDIT_PASTE, u"&Paste");
  HMENU bar = CreateMenu();
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(MakeFilePopup()), u"&File");
  AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), u"&Edit");
  *editOut = edit;
  return bar;
}

std::u16string MenuText(HMENU menu, UINT item, UINT flags) {
  WCHAR buf[64];
  int n = GetMenuStringW(menu, item, buf, 64, flags);
  return std::u16string(buf, static_cast<size_t>(n));
}

// Popup menu windows of this process.
int PopupWindows() {
  int n = 0;
  EnumWindows(
      [](HWND h, LPARAM count) {
        WCHAR cls[32] = {};
        GetClassNameW(h, cls, 32);
        if (std::u16string(cls) == u"PlatMenuPopup") ++*reinterpret_cast<int*>(count);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&n));
  return n;
}

std::string ModulePath() { return tarn_test::BuildDir() + "/tests/fixtures/menumodule.so"; }

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    Plat_ClearModalAnswers();
    g_steps.clear();
    g_idles = 0;
    SetHandler(MenuHandler);
    owner_ = MakeTop(100, 100, 300, 200);
    SetActiveWindow(owner_);
    SetFocus(owner_);
    Pump();
    ClearLog();
  }
  void TearDown() override {
    g_steps.clear();
    Plat_ClearModalAnswers();
    Reset();
  }
  UINT Track(HMENU menu, UINT flags = TPM_RETURNCMD, int x = 50, int y = 50) {
    return static_cast<UINT>(TrackPopupMenuEx(menu, flags, x, y, owner_, nullptr));
  }
  HWND owner_ = nullptr;
};

TEST_F(Menus, ItemsAreFoundByPositionAndByCommandThroughPopups) {
  HMENU recent;
  HMENU file = MakeFilePopup(&recent);
  HMENU bar = CreateMenu();
  ASSERT_TRUE(AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), u"&File"));
  EXPECT_EQ(GetMenuItemCount(bar), 1);
  EXPECT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  EXPECT_EQ(GetMenuItemID(bar, 0), static_cast<UINT>(-1));  // a popup item
  EXPECT_EQ(GetMenuItemID(file, 4), static_cast<UINT>(ID_FILE_EXIT));
  EXPECT_EQ(GetMenuItemID(file, 9), static_cast<UINT>(-1));
  EXPECT_EQ(MenuText(bar, ID_RECENT_TWO, MF_BYCOMMAND), u"Two");  // two levels down
  EXPECT_EQ(GetMenuStringW(bar, ID_FILE_OPEN, nullptr, 0, MF_BYCOMMAND), 12);

  // Check marks and enabling answer the previous state, -1 for no item.
  EXPECT_EQ(CheckMenuItem(bar, ID_RECENT_ONE, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_UNCHECKED));
  EXPECT_EQ(CheckMenuItem(bar, ID_RECENT_ONE, MF_BYCOMMAND | MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
  EXPECT_EQ(CheckMenuItem(bar, 4242, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(-1));
  EXPECT_EQ(EnableMenuItem(bar, ID_FILE_SAVE, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(bar, ID_FILE_SAVE, MF_BYCOMMAND | MF_DISABLED), MF_ENABLED);
  EXPECT_EQ(EnableMenuItem(bar, 4242, MF_BYCOMMAND | MF_GRAYED), -1);
  EXPECT_EQ(GetMenuState(bar, ID_FILE_SAVE, MF_BYCOMMAND), static_cast<UINT>(MF_DISABLED));
  EXPECT_EQ(GetMenuState(file, 2, MF_BYPOSITION), (2u << 8) | MF_POPUP);  // two items below
  EXPECT_EQ(GetMenuState(file, 3, MF_BYPOSITION) & MF_SEPARATOR, static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuState(bar, 4242, MF_BYCOMMAND), static_cast<UINT>(-1));

  // By command, an insertion goes into the popup that holds the item.
  ASSERT_TRUE(InsertMenuW(bar, ID_RECENT_TWO, MF_BYCOMMAND | MF_STRING, 77, u"Between"));
  EXPECT_EQ(GetMenuItemID(recent, 1), 77u);
  ASSERT_TRUE(ModifyMenuW(bar, 77, MF_BYCOMMAND | MF_STRING | MF_CHECKED, 78, u"Changed"));
  EXPECT_EQ(MenuText(recent, 1, MF_BYPOSITION), u"Changed");
  EXPECT_EQ(GetMenuState(recent, 78, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  EXPECT_FALSE(InsertMenuW(bar, 4242, MF_BYCOMMAND, 1, u"x"));

  // A popup never goes inside itself.
  EXPECT_FALSE(AppendMenuW(recent, MF_POPUP, reinterpret_cast<UINT_PTR>(bar), u"Loop"));
  EXPECT_FALSE(AppendMenuW(recent, MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"Self"));

  // RemoveMenu keeps the submenu, DeleteMenu destroys it, DestroyMenu takes
  // the whole tree.
  ASSERT_TRUE(RemoveMenu(file, 2, MF_BYPOSITION));
  EXPECT_TRUE(IsMenu(recent));
  ASSERT_TRUE(InsertMenuW(file, 2, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(recent), u"&Recent"));
  ASSERT_TRUE(DeleteMenu(bar, ID_FILE_EXIT, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuItemCount(file), 4);
  ASSERT_TRUE(DeleteMenu(file, 2, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(recent));
  HMENU again = CreatePopupMenu();
  AppendMenuW(file, MF_POPUP, reinterpret_cast<UINT_PTR>(again), u"Again");
  ASSERT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_FALSE(IsMenu(file));
  EXPECT_FALSE(IsMenu(again));
  EXPECT_EQ(GetMenuItemCount(bar), -1);
  EXPECT_FALSE(DestroyMenu(bar));
}

TEST_F(Menus, ItemInformationRoundTrips) {
  HMENU m = CreatePopupMenu(), sub = CreatePopupMenu();
  auto* bitmap = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(0x5001));
  auto* checked = reinterpret_cast<HBITMAP>(static_cast<uintptr_t>(0x5003));
  WCHAR text[] = u"&Tempo\tT";
  MENUITEMINFOW in{};
  in.cbSize = sizeof in;
  in.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING | MIIM_DATA | MIIM_SUBMENU | MIIM_CHECKMARKS | MIIM_BITMAP;
  in.fType = MFT_STRING | MFT_RADIOCHECK;
  in.fState = MFS_CHECKED | MFS_DEFAULT;
  in.wID = 321;
  in.dwTypeData = text;
  in.dwItemData = 0xABCD;
  in.hSubMenu = sub;
  in.hbmpChecked = checked;
  in.hbmpItem = bitmap;
  ASSERT_TRUE(InsertMenuItemW(m, 0, TRUE, &in));

  MENUITEMINFOW out{};
  out.cbSize = sizeof out;
  out.fMask = in.fMask;
  WCHAR buf[32];
  out.dwTypeData = buf;
  out.cch = 32;
  ASSERT_TRUE(GetMenuItemInfoW(m, 0, TRUE, &out));
  EXPECT_EQ(out.fType, in.fType);
  EXPECT_EQ(out.fState, in.fState);
  EXPECT_EQ(out.wID, 321u);
  EXPECT_EQ(std::u16string(buf), u"&Tempo\tT");
  EXPECT_EQ(out.cch, 8u);
  EXPECT_EQ(out.dwItemData, 0xABCDu);
  EXPECT_EQ(out.hSubMenu, sub);
  EXPECT_EQ(out.hbmpChecked, checked);
  EXPECT_EQ(out.hbmpUnchecked, nullptr);
  EXPECT_EQ(out.hbmpItem, bitmap);

  // The text's length without a buffer; what fits with a short one.
  out.fMask = MIIM_STRING;
  out.dwTypeData = nullptr;
  out.cch = 0;
  ASSERT_TRUE(GetMenuItemInfoW(m, 321, FALSE, &out));
  EXPECT_EQ(out.cch, 8u);
  out.dwTypeData = buf;
  out.cch = 4;
  ASSERT_TRUE(GetMenuItemInfoW(m, 321, FALSE, &out));
  EXPECT_EQ(std::u16string(buf), u"&Te");
  EXPECT_EQ(out.cch, 3u);

  // Changes touch only what the mask names.
  MENUITEMINFOW set{};
  set.cbSize = sizeof set;
  set.fMask = MIIM_STATE;
  set.fState = MFS_GRAYED;
  ASSERT_TRUE(SetMenuItemInfoW(m, 0, TRUE, &set));
  EXPECT_EQ(GetMenuState(m, 0, MF_BYPOSITION) & 0xFF, static_cast<UINT>(MF_GRAYED | MF_DISABLED | MF_POPUP));
  EXPECT_EQ(MenuText(m, 0, MF_BYPOSITION), u"&Tempo\tT");

  // Legacy MIIM_TYPE: a bitmap item keeps its bitmap in dwTypeData; an
  // owner-drawn one its data.
  set.fMask = MIIM_TYPE;
  set.fType = MFT_BITMAP;
  set.dwTypeData = reinterpret_cast<LPWSTR>(bitmap);
  ASSERT_TRUE(SetMenuItemInfoW(m, 0, TRUE, &set));
  out.fMask = MIIM_TYPE;
  out.dwTypeData = buf;
  out.cch = 32;
  ASSERT_TRUE(GetMenuItemInfoW(m, 0, TRUE, &out));
  EXPECT_EQ(out.fType, static_cast<UINT>(MFT_BITMAP));
  EXPECT_EQ(reinterpret_cast<HBITMAP>(out.dwTypeData), bitmap);
  ASSERT_TRUE(AppendMenuW(m, MF_OWNERDRAW, 55, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(0x77))));
  out.fMask = MIIM_DATA | MIIM_FTYPE;
  ASSERT_TRUE(GetMenuItemInfoW(m, 55, FALSE, &out));
  EXPECT_EQ(out.dwItemData, 0x77u);
  EXPECT_EQ(out.fType, static_cast<UINT>(MFT_OWNERDRAW));

  // Bad sizes and missing items fail.
  out.cbSize = 12;
  EXPECT_FALSE(GetMenuItemInfoW(m, 0, TRUE, &out));
  out.cbSize = sizeof out;
  EXPECT_FALSE(GetMenuItemInfoW(m, 9, TRUE, &out));
  EXPECT_FALSE(SetMenuItemInfoW(m, 999, FALSE, &set));
  DestroyMenu(m);
}

TEST_F(Menus, RadioGroupsAndDefaultItems) {
  HMENU m = CreatePopupMenu(), sub = CreatePopupMenu();
  for (UINT id : {40001u, 40002u, 40004u}) AppendMenuW(m, MF_STRING, id, u"Range");
  AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"Sub");
  AppendMenuW(sub, MF_STRING, 50, u"Inner");
  AppendMenuW(sub, MF_STRING | MF_GRAYED, 51, u"Gray");

  // Ids of the range that are missing do no harm.
  ASSERT_TRUE(CheckMenuRadioItem(m, 40001, 40009, 40004, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuState(m, 40004, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  ASSERT_TRUE(CheckMenuRadioItem(m, 40001, 40009, 40002, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuState(m, 40002, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(m, 40004, MF_BYCOMMAND), 0u);
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_FTYPE;
  GetMenuItemInfoW(m, 40002, FALSE, &info);
  EXPECT_EQ(info.fType & MFT_RADIOCHECK, static_cast<UINT>(MFT_RADIOCHECK));
  ASSERT_TRUE(CheckMenuRadioItem(m, 0, 1, 0, MF_BYPOSITION));
  EXPECT_EQ(GetMenuState(m, 0, MF_BYPOSITION), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(m, 40002, MF_BYCOMMAND), 0u);
  EXPECT_FALSE(CheckMenuRadioItem(m, 1, 2, 3, MF_BYCOMMAND));

  EXPECT_EQ(GetMenuDefaultItem(m, FALSE, 0), static_cast<UINT>(-1));
  ASSERT_TRUE(SetMenuDefaultItem(m, 40004, FALSE));
  EXPECT_EQ(GetMenuDefaultItem(m, FALSE, 0), 40004u);
  EXPECT_EQ(GetMenuDefaultItem(m, TRUE, 0), 2u);
  ASSERT_TRUE(SetMenuDefaultItem(m, 3, TRUE));  // the popup: only one default
  EXPECT_EQ(GetMenuState(m, 40004, MF_BYCOMMAND) & MF_DEFAULT, 0u);
  EXPECT_EQ(GetMenuDefaultItem(m, TRUE, 0), 3u);
  ASSERT_TRUE(SetMenuDefaultItem(sub, 51, FALSE));
  // The submenu's default is grayed: the popup item itself answers.
  EXPECT_EQ(GetMenuDefaultItem(m, TRUE, GMDI_GOINTOPOPUPS), 3u);
  EXPECT_EQ(GetMenuDefaultItem(m, FALSE, GMDI_GOINTOPOPUPS | GMDI_USEDISABLED), 51u);
  ASSERT_TRUE(SetMenuDefaultItem(m, static_cast<UINT>(-1), FALSE));
  EXPECT_EQ(GetMenuDefaultItem(m, TRUE, 0), static_cast<UINT>(-1));
  EXPECT_FALSE(SetMenuDefaultItem(m, 999, FALSE));
  DestroyMenu(m);
}

class MenuTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(Plat_LinuxToWinPath(ModulePath()).c_str());
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override { FreeLibrary(module_); }
  std::vector<BYTE> Bytes(int id) {
    HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(id), RT_MENU);
    const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(module_, r)));
    return std::vector<BYTE>(p, p + SizeofResource(module_, r));
  }
  HMODULE module_ = nullptr;
};

TEST_F(MenuTemplates, MenuAndMenuExLoadFromTheModule) {
  HMENU m = LoadMenuW(module_, MAKEINTRESOURCEW(IDM_CLASSIC));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(GetMenuItemCount(m), 3);
  EXPECT_EQ(MenuText(m, 0, MF_BYPOSITION), u"&File");
  EXPECT_EQ(MenuText(m, 1, MF_BYPOSITION), u"&Edit");
  EXPECT_EQ(GetMenuState(m, 2, MF_BYPOSITION), static_cast<UINT>(MF_HELP));
  HMENU file = GetSubMenu(m, 0);
  ASSERT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(MenuText(file, 0, MF_BYPOSITION), u"&Open...\tCtrl+O");
  EXPECT_EQ(GetMenuItemID(file, 0), static_cast<UINT>(ID_FILE_OPEN));
  EXPECT_EQ(GetMenuState(m, ID_FILE_SAVE, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
  EXPECT_EQ(GetMenuState(m, ID_RECENT_TWO, MF_BYCOMMAND), static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(file, 3, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
  EXPECT_EQ(GetMenuItemID(file, 4), static_cast<UINT>(ID_FILE_EXIT));
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(m, 1)), 2);
  DestroyMenu(m);

  HMENU ex = LoadMenuW(module_, MAKEINTRESOURCEW(IDM_EXTENDED));
  ASSERT_NE(ex, nullptr);
  ASSERT_EQ(GetMenuItemCount(ex), 2);
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE | MIIM_STATE;
  ASSERT_TRUE(GetMenuItemInfoW(ex, 0, TRUE, &info));
  EXPECT_EQ(info.wID, 500u);  // MENUEX popups carry ids
  HMENU view = info.hSubMenu;
  ASSERT_EQ(GetMenuItemCount(view), 3);
  ASSERT_TRUE(GetMenuItemInfoW(ex, ID_VIEW_GRID, FALSE, &info));
  EXPECT_EQ(info.fType, static_cast<UINT>(MFT_RADIOCHECK));
  EXPECT_EQ(info.fState, static_cast<UINT>(MFS_CHECKED));
  ASSERT_TRUE(GetMenuItemInfoW(view, 1, TRUE, &info));
  EXPECT_EQ(info.fType, static_cast<UINT>(MFT_SEPARATOR));
  EXPECT_EQ(GetMenuDefaultItem(view, FALSE, 0), static_cast<UINT>(-1));  // the default is grayed
  EXPECT_EQ(GetMenuDefaultItem(view, FALSE, GMDI_USEDISABLED), static_cast<UINT>(ID_VIEW_ZOOM));
  EXPECT_EQ(MenuText(ex, ID_PLAY, MF_BYCOMMAND), u"&Play");
  DestroyMenu(ex);

  EXPECT_EQ(LoadMenuW(module_, MAKEINTRESOURCEW(999)), nullptr);
}

TEST_F(MenuTemplates, AClassMenuIsLoadedForWindowsGivenNone) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = module_;
  wc.lpszClassName = u"MenuTemplatesClassMenu";
  wc.lpszMenuName = MAKEINTRESOURCEW(IDM_CLASSIC);
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND top = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, nullptr,
                             module_, nullptr);
  ASSERT_NE(top, nullptr);
  HMENU bar = GetMenu(top);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(MenuText(bar, 0, MF_BYPOSITION), u"&File");
  // A menu given at creation wins; a child's menu argument is its id.
  HMENU own = CreateMenu();
  HWND other = CreateWindowExW(0, wc.lpszClassName, u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr, own,
                               module_, nullptr);
  EXPECT_EQ(GetMenu(other), own);
  HWND child = CreateWindowExW(0, wc.lpszClassName, u"", WS_CHILD, 0, 0, 20, 20, top,
                               reinterpret_cast<HMENU>(7), module_, nullptr);
  EXPECT_EQ(GetDlgCtrlID(child), 7);
  DestroyWindow(other);
  DestroyWindow(top);
  EXPECT_FALSE(IsMenu(bar)) << "the window's menu goes with it";
  UnregisterClassW(wc.lpszClassName, module_);
}

TEST_F(MenuTemplates, DamagedTemplatesAreRefused) {
  for (int id : {IDM_CLASSIC, IDM_EXTENDED}) {
    std::vector<BYTE> t = Bytes(id);
    ASSERT_GT(t.size(), 16u);
    HMENU whole = Plat_LoadMenuTemplate(t.data(), t.size());
    ASSERT_NE(whole, nullptr);
    DestroyMenu(whole);
    const size_t header = id == IDM_CLASSIC ? 4 : 8;
    // Every cut short of the end is refused; the bare header is an empty menu.
    for (size_t n = 0; n < t.size(); ++n) {
      std::vector<BYTE> cut(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(n));
      SetLastError(0);
      HMENU m = Plat_LoadMenuTemplate(cut.data(), cut.size());
      if (n == header) {
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(GetMenuItemCount(m), 0);
        DestroyMenu(m);
        continue;
      }
      EXPECT_EQ(m, nullptr) << "template " << id << " cut at " << n;
      if (m) {
        DestroyMenu(m);
      } else if (n > 0) {
        EXPECT_EQ(GetLastError(), kInvalidData);
      }
    }
    HMENU fromMemory = LoadMenuIndirectW(t.data());
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(GetMenuItemCount(fromMemory), id == IDM_CLASSIC ? 3 : 2);
    DestroyMenu(fromMemory);
    std::vector<BYTE> version = t;
    version[0] = 7;
    EXPECT_EQ(Plat_LoadMenuTemplate(version.data(), version.size()), nullptr);
  }
  // Popups nested without end.
  auto nested = [](int depth) {
    tarn_test::LeBytes b;
    b.W(0).W(0);
    for (int k = 0; k < depth; ++k) b.W(MF_POPUP | MF_END).S(u"p");
    b.W(MF_END).W(9).S(u"leaf");
    return b.b;
  };
  std::vector<BYTE> fine = nested(10), deep = nested(40);
  HMENU m = Plat_LoadMenuTemplate(fine.data(), fine.size());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(MenuText(m, 9, MF_BYCOMMAND), u"leaf");
  DestroyMenu(m);
  EXPECT_EQ(Plat_LoadMenuTemplate(deep.data(), deep.size()), nullptr);
  EXPECT_EQ(Plat_LoadMenuTemplate(nullptr, 0), nullptr);
}

TEST_F(Menus, PopupTrackedWithTheMouseReturnsTheClickedCommand) {
  HMENU m = MakeFilePopup();
  g_steps = {[&] { ClickItem(owner_, m, 4); }};
  EXPECT_EQ(Track(m), static_cast<UINT>(ID_FILE_EXIT));
  EXPECT_EQ(LoggedOf({WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_UNINITMENUPOPUP, WM_EXITMENULOOP}, owner_),
            (std::vector<UINT>{WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_UNINITMENUPOPUP, WM_EXITMENULOOP}));
  std::vector<WPARAM> selects = WParamsOf(WM_MENUSELECT, owner_);
  ASSERT_GE(selects.size(), 2u);
  EXPECT_EQ(LOWORD(selects.front()), ID_FILE_EXIT);
  EXPECT_EQ(selects.back(), MAKEWPARAM(0, 0xFFFF));  // the menu closed
  // Nothing is left on the screen or holding the input.
  EXPECT_EQ(PopupWindows(), 0);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(GetFocus(), owner_);
  DestroyMenu(m);
}

TEST_F(Menus, DisabledItemsAreNotChosenAndOutsideClicksDismiss) {
  HMENU m = MakeFilePopup();
  g_steps = {[&] { ClickItem(owner_, m, 1); },  // grayed: the menu stays
             [&] {
               RECT r;
               EXPECT_TRUE(GetMenuItemRect(owner_, m, 1, &r));
               ClickItem(owner_, m, 3);  // a separator: nothing either
             },
             [&] { Plat_InjectClick(1200, 1000, 0); }};
  EXPECT_EQ(Track(m), 0u);
  EXPECT_TRUE(g_steps.empty());
  // Enter on a grayed item does nothing; Escape dismisses.
  g_steps = {[] {
               MenuKey(VK_DOWN);
               MenuKey(VK_DOWN);
               MenuKey(VK_RETURN);
             },
             [] { MenuKey(VK_ESCAPE); }};
  EXPECT_EQ(Track(m), 0u);
  EXPECT_TRUE(g_steps.empty());
  DestroyMenu(m);
}

TEST_F(Menus, KeysWalkTheItemsAndCascadeIntoSubmenus) {
  HMENU recent;
  HMENU m = MakeFilePopup(&recent);
  // Down three times passes the grayed item and stops on Recent; Right
  // opens it with its first item selected; Down and Enter choose Two.
  g_steps = {[] {
               MenuKey(VK_DOWN);
               MenuKey(VK_DOWN);
               MenuKey(VK_DOWN);
               MenuKey(VK_RIGHT);
             },
             [&] {
               RECT parent, child;
               ASSERT_TRUE(GetMenuItemRect(owner_, m, 2, &parent));
               ASSERT_TRUE(GetMenuItemRect(owner_, recent, 0, &child));
               EXPECT_GE(child.left, parent.right - 8);  // beside the item that opened it
               EXPECT_NEAR(child.top, parent.top, 4);
               MenuKey(VK_DOWN);
               MenuKey(VK_RETURN);
             }};
  EXPECT_EQ(Track(m), static_cast<UINT>(ID_RECENT_TWO));
  // Left closes a submenu again; Up wraps to the last item.
  g_steps = {[] {
               MenuKey(VK_DOWN);
               MenuKey(VK_DOWN);
               MenuKey(VK_DOWN);
               MenuKey(VK_RIGHT);
             },
             [] { MenuKey(VK_LEFT); },
             [&] {
               RECT r;
               EXPECT_FALSE(GetMenuItemRect(owner_, recent, 0, &r));
               std::vector<WPARAM> closed = WParamsOf(WM_UNINITMENUPOPUP, owner_);
               ASSERT_FALSE(closed.empty());
               EXPECT_EQ(closed.back(), reinterpret_cast<WPARAM>(recent));
               MenuKey(VK_UP);
               MenuKey(VK_UP);
               MenuKey(VK_UP);
               MenuKey(VK_RETURN);
             }};
  EXPECT_EQ(Track(m), static_cast<UINT>(ID_FILE_EXIT));
  // A mnemonic chooses at once.
  g_steps = {[] { Plat_InjectChar(u'X'); }};
  EXPECT_EQ(Track(m), static_cast<UINT>(ID_FILE_EXIT));
  // The mouse cascades too: hovering opens the submenu.
  g_steps = {[&] { HoverItem(owner_, m, 2); }, [&] { ClickItem(owner_, recent, 0); }};
  EXPECT_EQ(Track(m), static_cast<UINT>(ID_RECENT_ONE));
  WPARAM popupInit = 0;
  for (const Logged& l : Log())
    if (l.msg == WM_INITMENUPOPUP && l.wParam == reinterpret_cast<WPARAM>(recent)) popupInit = l.lParam;
  EXPECT_EQ(LOWORD(popupInit), 2u);  // the submenu's place in its parent
  DestroyMenu(m);
}

TEST_F(Menus, CommandsArePostedWithoutReturnCmdAndPopupsStayOnTheScreen) {
  HMENU m = MakeFilePopup();
  g_steps = {[&] { ClickItem(owner_, m, 0); }};
  EXPECT_EQ(Track(m, 0), static_cast<UINT>(TRUE));
  EXPECT_TRUE(WParamsOf(WM_COMMAND, owner_).empty());  // not before the call returns
  Pump();
  EXPECT_EQ(WParamsOf(WM_COMMAND, owner_), (std::vector<WPARAM>{ID_FILE_OPEN}));

  SIZE screen = Plat_ScreenSize();
  struct Case {
    UINT flags;
    POINT at;
  } cases[] = {{TPM_RIGHTALIGN | TPM_BOTTOMALIGN, {20, 20}},
               {TPM_LEFTALIGN | TPM_TOPALIGN, {screen.cx - 5, screen.cy - 5}},
               {TPM_CENTERALIGN | TPM_VCENTERALIGN, {screen.cx / 2, screen.cy / 2}}};
  for (const Case& c : cases) {
    RECT first{}, last{};
    g_steps = {[&] {
      GetMenuItemRect(owner_, m, 0, &first);
      GetMenuItemRect(owner_, m, 4, &last);
    }};
    Track(m, TPM_RETURNCMD | c.flags, c.at.x, c.at.y);
    EXPECT_GE(first.left, 0) << c.flags;
    EXPECT_GE(first.top, 0) << c.flags;
    EXPECT_LE(last.right, screen.cx) << c.flags;
    EXPECT_LE(last.bottom, screen.cy) << c.flags;
    if (c.flags & TPM_CENTERALIGN) {
      EXPECT_NEAR((first.left + first.right) / 2, c.at.x, 4);
    }
  }

  // A popup keeps off the rectangle it is told to leave free.
  TPMPARAMS params{sizeof(TPMPARAMS), RECT{40, 40, 200, 60}};
  RECT first{};
  g_steps = {[&] { GetMenuItemRect(owner_, m, 0, &first); }};
  TrackPopupMenuEx(m, TPM_RETURNCMD | TPM_VERTICAL, 50, 45, owner_, &params);
  EXPECT_GE(first.top, 60);
  g_steps = {[&] { GetMenuItemRect(owner_, m, 0, &first); }};
  TrackPopupMenuEx(m, TPM_RETURNCMD, 50, 45, owner_, &params);
  EXPECT_GE(first.left, 200);
  DestroyMenu(m);
}

TEST_F(Menus, ScriptedAnswersShowNothing) {
  HMENU m = MakeFilePopup();
  Plat_PushModalAnswer(PlatModalKind::Menu, ID_FILE_OPEN);
  EXPECT_EQ(Track(m), static_cast<UINT>(ID_FILE_OPEN));
  EXPECT_EQ(g_idles, 0);
  EXPECT_EQ(PopupWindows(), 0);
  EXPECT_EQ(WParamsOf(WM_INITMENUPOPUP, owner_), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(m)}));
  EXPECT_EQ(WParamsOf(WM_UNINITMENUPOPUP, owner_), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(m)}));

  Plat_PushModalAnswer(PlatModalKind::Menu, ID_FILE_EXIT);
  EXPECT_EQ(Track(m, 0), static_cast<UINT>(TRUE));
  Pump();
  EXPECT_EQ(WParamsOf(WM_COMMAND, owner_), (std::vector<WPARAM>{ID_FILE_EXIT}));

  // 0 is a dismissed menu; TPM_NONOTIFY tells the owner nothing.
  ClearLog();
  Plat_PushModalAnswer(PlatModalKind::Menu, 0);
  EXPECT_EQ(Track(m, 0), static_cast<UINT>(TRUE));
  Pump();
  EXPECT_TRUE(WParamsOf(WM_COMMAND, owner_).empty());
  ClearLog();
  Plat_PushModalAnswer(PlatModalKind::Menu, ID_FILE_OPEN);
  EXPECT_EQ(Track(m, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON), static_cast<UINT>(ID_FILE_OPEN));
  Pump();
  EXPECT_TRUE(LoggedOf({WM_COMMAND, WM_INITMENUPOPUP, WM_INITMENU, WM_ENTERMENULOOP}, owner_).empty());
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Menu), 4);
  EXPECT_EQ(g_idles, 0);
  DestroyMenu(m);
}

TEST_F(Menus, OwnerDrawnItemsAreMeasuredAndDrawnByTheOwner) {
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, 1, u"Plain");
  AppendMenuW(m, MF_OWNERDRAW | MF_CHECKED, 2, reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(0x1234)));
  g_drawCount = 0;
  g_steps = {[&] {
               RECT r;
               ASSERT_TRUE(GetMenuItemRect(owner_, m, 1, &r));
               EXPECT_EQ(r.bottom - r.top, 30);
               EXPECT_GT(g_drawCount, 0u);
               EXPECT_EQ(g_drawState & ODS_SELECTED, 0u);
               MenuKey(VK_DOWN);
               MenuKey(VK_DOWN);
             },
             [] { MenuKey(VK_RETURN); }};
  EXPECT_EQ(Track(m), 2u);
  EXPECT_EQ(g_drawData, 0x1234u);
  EXPECT_EQ(g_drawMenu, reinterpret_cast<HWND>(m));
  EXPECT_EQ(g_drawState, static_cast<UINT>(ODS_SELECTED | ODS_CHECKED));
  DestroyMenu(m);
}

TEST_F(Menus, TheMenuBarReservesItsHeightAndOpensItsPopupsOnClicks) {
  RECT before;
  GetClientRect(owner_, &before);
  HMENU edit;
  HMENU bar = MakeBar(&edit);
  AppendMenuW(bar, MF_STRING, ID_HELP, u"&Help");
  ASSERT_TRUE(SetMenu(owner_, bar));
  EXPECT_EQ(GetMenu(owner_), bar);
  RECT after;
  GetClientRect(owner_, &after);
  EXPECT_EQ(before.bottom - after.bottom, GetSystemMetrics(SM_CYMENU));
  EXPECT_EQ(before.right, after.right);

  RECT item, window;
  ASSERT_TRUE(GetMenuItemRect(owner_, bar, 1, &item));
  GetWindowRect(owner_, &window);
  POINT origin{0, 0};
  ClientToScreen(owner_, &origin);
  EXPECT_GE(item.top, window.top + GetSystemMetrics(SM_CYCAPTION));  // below the caption
  EXPECT_LE(item.bottom, origin.y);                                 // above the client area
  POINT c = Center(item);
  EXPECT_EQ(SendMessageW(owner_, WM_NCHITTEST, 0, MAKELPARAM(c.x, c.y)), HTMENU);

  // The frame draws the bar's items.
  SendMessageW(owner_, WM_NCPAINT, 1, 0);
  EXPECT_GT(PixelsOf(owner_, item, GetSysColor(COLOR_MENUTEXT)), 0);
  EXPECT_EQ(PixelsOf(owner_, item, GetSysColor(COLOR_HIGHLIGHT)), 0);

  // A click on "Edit" highlights it and opens its popup below the item; a
  // click in the popup chooses.
  g_steps = {[&] {
    EXPECT_GT(PixelsOf(owner_, item, GetSysColor(COLOR_HIGHLIGHT)), 0);
    RECT first;
    ASSERT_TRUE(GetMenuItemRect(owner_, edit, 0, &first));
    EXPECT_NEAR(first.top, item.bottom + 3, 3);
    ClickItem(owner_, edit, 1);
  }};
  Plat_InjectClick(c.x, c.y, 0);
  Pump();
  EXPECT_EQ(WParamsOf(WM_INITMENU, owner_), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(bar)}));
  EXPECT_EQ(WParamsOf(WM_INITMENUPOPUP, owner_), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(edit)}));
  EXPECT_EQ(WParamsOf(WM_COMMAND, owner_), (std::vector<WPARAM>{ID_EDIT_PASTE}));

  // A command on the bar itself runs when the button comes up over it.
  ClearLog();
  ASSERT_TRUE(GetMenuItemRect(owner_, bar, 2, &item));
  c = Center(item);
  Plat_InjectMouseMove(c.x, c.y);
  Plat_InjectMouseButton(0, true);
  g_steps = {[] { Plat_InjectMouseButton(0, false); }};
  Pump();
  EXPECT_EQ(WParamsOf(WM_COMMAND, owner_), (std::vector<WPARAM>{ID_HELP}));

  // The bar goes with its window.
  DestroyWindow(owner_);
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_FALSE(IsMenu(edit));
}

TEST_F(Menus, AltAndF10EnterTheMenuBarFromTheKeyboard) {
  HMENU edit;
  HMENU bar = MakeBar(&edit);
  ASSERT_TRUE(SetMenu(owner_, bar));
  Pump();

  // F10 selects "File"; Right moves to "Edit", Down opens it, Enter chooses.
  g_steps = {[] {
               MenuKey(VK_RIGHT);
               MenuKey(VK_DOWN);
             },
             [] { MenuKey(VK_RETURN); }};
  MenuKey(0x79);  // F10
  Pump();
  EXPECT_EQ(WParamsOf(WM_COMMAND, owner_), (std::vector<WPARAM>{ID_EDIT_UNDO}));

  // Alt with E opens "Edit"; P chooses Paste.
  ClearLog();
  g_steps = {[] { Plat_InjectChar(u'p'); }};
  Plat_InjectKey(VK_MENU, true);
  Plat_InjectKey('E', true);
  Plat_InjectKey('E', false);
  Plat_InjectKey(VK_MENU, false);
  Pump();
  EXPECT_EQ(WParamsOf(WM_COMMAND, owner_), (std::vector<WPARAM>{ID_EDIT_PASTE}));

  // Alt pressed and released alone enters the bar too; Escape leaves.
  ClearLog();
  g_steps = {[] { MenuKey(VK_ESCAPE); }};
  MenuKey(VK_MENU);
  Pump();
  EXPECT_EQ(WParamsOf(WM_INITMENU, owner_), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(bar)}));
  EXPECT_TRUE(WParamsOf(WM_COMMAND, owner_).empty());
  EXPECT_EQ(GetFocus(), owner_);
}

// Alt with a key taken before the default procedure sees it (an accelerator
// takes the press, a window with keys of its own the release) is not Alt
// alone: coming up, it leaves the bar alone.
TEST_F(Menus, AltWithAKeyAnAcceleratorTakesDoesNotEnterTheBar) {
  HMENU edit;
  HMENU bar = MakeBar(&edit);
  ASSERT_TRUE(SetMenu(owner_, bar));
  Pump();
  ClearLog();
  g_steps = {[] { MenuKey(VK_ESCAPE); }};  // leaves the bar should it open
  Plat_InjectKey(VK_MENU, true);
  Plat_InjectKey('4', true);
  Plat_InjectKey('4', false);
  Plat_InjectKey(VK_MENU, false);
  MSG m;
  int taken = 0;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if ((m.message == WM_SYSKEYDOWN || m.message == WM_SYSKEYUP) && m.wParam == '4') {
      ++taken;
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  EXPECT_EQ(taken, 2);
  EXPECT_TRUE(WParamsOf(WM_INITMENU, owner_).empty());
}

// Alt held with a letter, as a desktop keyboard sends it.
void MenuAltLetter(UINT letter) {
  Plat_InjectKey(VK_MENU, true);
  Plat_InjectKey(letter, true);
  Plat_InjectKey(letter, false);
  Plat_InjectKey(VK_MENU, false);
}

// The underlined letter inside an open menu: typed as a key (the character
// comes from the key), it opens its submenu or runs its item.
TEST_F(Menus, MnemonicsOpenSubmenusAndRunItemsInsideAnOpenMenu) {
  HMENU edit;
  HMENU bar = MakeBar(&edit);
  ASSERT_TRUE(SetMenu(owner_, bar));
  Pump();
  g_steps = {[] { MenuKey('R'); },  // "&Recent" opens its submenu
             [] {
               EXPECT_EQ(PopupWindows(), 2);
               MenuKey(VK_ESCAPE);  // back to "File"
             },
             [] {
               EXPECT_EQ(PopupWindows(), 1);
               MenuKey('X');  // "E&xit" runs
             }};
  MenuAltLetter('F');
  Pump();
  EXPECT_EQ(WParamsOf(WM_COMMAND, owner_), (std::vector<WPARAM>{ID_FILE_EXIT}));
  EXPECT_EQ(PopupWindows(), 0);
}

// Escape closes the open popup and leaves its title selected on the bar;
// Alt with a letter from there opens that menu as it does from the window,
// Alt alone leaves, and Alt with a letter works again afterwards.
TEST_F(Menus, AltWithALetterWorksAgainAfterEscape) {
  HMENU edit;
  HMENU bar = MakeBar(&edit);
  ASSERT_TRUE(SetMenu(owner_, bar));
  Pump();
  g_steps = {[] { MenuKey(VK_ESCAPE); },
             [&] {
               EXPECT_EQ(PopupWindows(), 0);
               EXPECT_EQ(PlatMenuBarSelection(owner_), 0) << "File stays selected on the bar";
               MenuAltLetter('E');
             },
             [] {
               EXPECT_EQ(PopupWindows(), 1);
               MenuKey('P');
             }};
  MenuAltLetter('F');
  Pump();
  EXPECT_EQ(WParamsOf(WM_COMMAND, owner_), (std::vector<WPARAM>{ID_EDIT_PASTE}));

  // Alt pressed and released alone on the selected bar leaves the menu.
  ClearLog();
  g_steps = {[] { MenuKey(VK_ESCAPE); }, [] { MenuKey(VK_MENU); }};
  MenuAltLetter('F');
  Pump();
  EXPECT_TRUE(WParamsOf(WM_COMMAND, owner_).empty());
  EXPECT_EQ(PlatMenuBarSelection(owner_), -1);
  EXPECT_EQ(GetFocus(), owner_);

  // And the next Alt+E opens Edit.
  ClearLog();
  g_steps = {[] { MenuKey('U'); }};
  MenuAltLetter('E');
  Pump();
  EXPECT_EQ(WParamsOf(WM_COMMAND, owner_), (std::vector<WPARAM>{ID_EDIT_UNDO}));
}

TEST_F(Menus, TheWindowMenuCarriesSystemCommands) {
  HMENU sys = GetSystemMenu(owner_, FALSE);
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(GetSystemMenu(owner_, FALSE), sys);
  EXPECT_EQ(GetMenuItemCount(sys), 7);
  EXPECT_EQ(MenuText(sys, SC_MOVE, MF_BYCOMMAND), u"&Move");
  EXPECT_EQ(MenuText(sys, SC_SIZE, MF_BYCOMMAND), u"&Size");
  // Alt with Space opens it; its command goes to the window as WM_SYSCOMMAND.
  Plat_PushModalAnswer(PlatModalKind::Menu, SC_CLOSE);
  Plat_InjectKey(VK_MENU, true);
  MenuKey(VK_SPACE);
  Plat_InjectKey(VK_MENU, false);
  Pump();
  ASSERT_EQ(WParamsOf(WM_INITMENUPOPUP, owner_), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(sys)}));
  std::vector<WPARAM> commands = WParamsOf(WM_SYSCOMMAND, owner_);
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands.back(), static_cast<WPARAM>(SC_CLOSE));
  EXPECT_FALSE(IsWindow(owner_));  // closed, and its window menu with it
  EXPECT_FALSE(IsMenu(sys));
}

// A right click on the caption opens the window menu there; one on the
// client area or a scroll bar does not.
TEST_F(Menus, ARightClickOnTheCaptionOpensTheWindowMenu) {
  HMENU sys = GetSystemMenu(owner_, FALSE);
  RECT wr;
  ASSERT_TRUE(GetWindowRect(owner_, &wr));
  const LPARAM caption = MAKELPARAM(wr.left + 60, wr.top + 8), client = MAKELPARAM(wr.left + 60, wr.top + 100);
  ASSERT_EQ(SendMessageW(owner_, WM_NCHITTEST, 0, caption), HTCAPTION);
  ASSERT_EQ(SendMessageW(owner_, WM_NCHITTEST, 0, client), HTCLIENT);
  Plat_PushModalAnswer(PlatModalKind::Menu, SC_RESTORE);
  SendMessageW(owner_, WM_NCRBUTTONUP, HTCAPTION, caption);
  Pump();
  EXPECT_EQ(WParamsOf(WM_INITMENUPOPUP, owner_), (std::vector<WPARAM>{reinterpret_cast<WPARAM>(sys)}));
  EXPECT_EQ(WParamsOf(WM_SYSCOMMAND, owner_), (std::vector<WPARAM>{SC_RESTORE}));

  ClearLog();
  SendMessageW(owner_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(owner_), client);
  SendMessageW(owner_, WM_NCRBUTTONUP, HTVSCROLL, caption);
  Pump();
  EXPECT_TRUE(WParamsOf(WM_INITMENUPOPUP, owner_).empty());
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Menu), 1);
}

TEST_F(Menus, AnOpenPopupLooksLikeItsGolden) {
  Plat_GdiUseTestFont(TRUE);
  HMENU more = CreatePopupMenu();
  AppendMenuW(more, MF_STRING, 20, u"Inner");
  HMENU m = CreatePopupMenu();
  AppendMenuW(m, MF_STRING, 10, u"&Open\tCtrl+O");
  AppendMenuW(m, MF_STRING | MF_GRAYED, 11, u"&Save");
  AppendMenuW(m, MF_STRING | MF_CHECKED, 12, u"&Grid");
  AppendMenuW(m, MF_STRING, 13, u"&Snap");
  CheckMenuRadioItem(m, 13, 13, 13, MF_BYCOMMAND);
  AppendMenuW(m, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(m, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"&More");
  gdi_test::MemCanvas* canvas = nullptr;
  g_steps = {[] { MenuKey(VK_DOWN); },
             [&] {
               RECT r;
               ASSERT_TRUE(GetMenuItemRect(owner_, m, 0, &r));
               HWND popup = WindowFromPoint(Center(r));
               ASSERT_NE(popup, nullptr);
               RECT box;
               GetWindowRect(popup, &box);
               canvas = new gdi_test::MemCanvas(box.right - box.left, box.bottom - box.top);
               HDC dc = GetWindowDC(popup);
               BitBlt(canvas->dc, 0, 0, canvas->w, canvas->h, dc, 0, 0, SRCCOPY);
               ReleaseDC(popup, dc);
               // The selected item is in the highlight colour.
               EXPECT_EQ(canvas->at(r.left - box.left + 2, (r.top + r.bottom) / 2 - box.top),
                         GetSysColor(COLOR_HIGHLIGHT));
             }};
  Track(m, TPM_RETURNCMD, 40, 40);
  Plat_GdiUseTestFont(FALSE);
  ASSERT_NE(canvas, nullptr);
  gdi_test::ExpectGoldenFuzzy("menu_popup", *canvas, 5, 20);
  delete canvas;
  DestroyMenu(m);
}

}  // namespace
