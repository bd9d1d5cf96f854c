// The explorer control's top band on the headless window layer: a typed
// address with wildcard patterns filters the folder it names and reads back
// with them, ".." climbs; the toolbar's button set follows the control
// style, Delete and Add to My Favorites follow the selection, and Auto
// Preview keeps its check when the toolbar is rebuilt for a new parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/window/comboboxex.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "support/test_env.h"
#include "tarnk/browse/explorer/expstorage.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/core/containers/list.h"

namespace {

LRESULT CALLBACK ExpBarTest_ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  return DefWindowProcW(hwnd, msg, w, l);
}

class ExplorerBand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ExpBarTest_ParentProc;
    wc.lpszClassName = u"ExpBarTestParent";
    RegisterClassW(&wc);
  }
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("a/b"));
    for (const char* name : {"a/aa.wav", "a/x.aif", "a/y.mid"}) tarn_test::WriteFile(dir_.file(name), "x");
    root_ = dir_.winPath();
    root_.pop_back();
    storage_ = static_cast<CExpStorageFS*>(GetCExpStorageFS(nullptr, 0, nullptr));
    storage_->AddRef();
    _EXPMSG m{};
    m.message = EXPMSG_SETROOT;
    m.path = u"Recordings";
    m.buffer = root_.data();
    storage_->Message(&m);
    parent_ = CreateWindowExW(0, u"ExpBarTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 900, 600, nullptr, nullptr,
                              nullptr, nullptr);
  }
  void TearDown() override {
    if (explorer_) DestroyWindow(explorer_);
    DestroyWindow(parent_);
    EXPECT_EQ(storage_->Release(), 0u);
  }
  bool Open(DWORD style, DWORD flags = 0x4 | 0x20, bool withPatterns = true) {
    tKVEXPSETTINGS s{};
    s.storage = storage_;
    s.flags = flags;
    if (withPatterns) KvList_CreateExZ(&s.patterns, sizeof(void*), 8, 8, KVLIST_OWNSITEMS, 0, 0, 0);
    explorer_ = CreateWindowExW(0, KVEXPLORER_CLASS, u"", WS_CHILD | WS_VISIBLE | style, 0, 0, 700, 400, parent_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(1074)), nullptr, &s);
    return explorer_ != nullptr;
  }
  bool GoTo(const char16_t* below) {
    return KvExplorer_GoTo(explorer_, (std::u16string(storage_->desktopLabel) + u"\\Recordings" + below).c_str(), FALSE);
  }
  HWND List() { return GetDlgItem(explorer_, KVEXP_PANE_LIST); }
  HWND Address() { return GetDlgItem(explorer_, KVEXP_PANE_ADDRESS); }
  HWND Toolbar() { return GetDlgItem(explorer_, KVEXP_PANE_TOOLBAR); }
  std::vector<std::u16string> Rows() {
    std::vector<std::u16string> out;
    const int n = static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      WCHAR text[MAX_PATH] = {};
      LVITEMW it{};
      it.iItem = i;
      it.mask = LVIF_TEXT;
      it.pszText = text;
      it.cchTextMax = MAX_PATH;
      SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
      out.emplace_back(text);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Enter in the address bar's edit field.
  void Type(const std::u16string& text) {
    NMCBEENDEDITW end{};
    end.hdr.hwndFrom = Address();
    end.hdr.idFrom = KVEXP_PANE_ADDRESS;
    end.hdr.code = CBEN_ENDEDITW;
    end.iWhy = CBENF_RETURN;
    end.fChanged = TRUE;
    end.iNewSelection = -1;
    lstrcpynW(end.szText, text.c_str(), CBEMAXSTRLEN);
    SendMessageW(explorer_, WM_NOTIFY, KVEXP_PANE_ADDRESS, reinterpret_cast<LPARAM>(&end));
  }
  std::u16string Shown() {
    WCHAR text[MAX_PATH] = {};
    const int index = static_cast<int>(SendMessageW(Address(), CB_GETCURSEL, 0, 0));
    COMBOBOXEXITEMW it{};
    it.mask = CBEIF_TEXT;
    it.iItem = index;
    it.pszText = text;
    it.cchTextMax = MAX_PATH;
    SendMessageW(Address(), CBEM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return text;
  }
  std::u16string SelectedNode() {
    HWND tree = GetDlgItem(explorer_, KVEXP_PANE_TREE);
    WCHAR text[MAX_PATH] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    it.pszText = text;
    it.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return text;
  }
  std::vector<int> Commands() {
    std::vector<int> out;
    const int n = static_cast<int>(SendMessageW(Toolbar(), TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      TBBUTTON b{};
      SendMessageW(Toolbar(), TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
      out.push_back(b.fsStyle & BTNS_SEP ? 0 : b.idCommand);
    }
    return out;
  }
  bool Enabled(int command) {
    return (SendMessageW(Toolbar(), TB_GETSTATE, static_cast<WPARAM>(command), 0) & TBSTATE_ENABLED) != 0;
  }
  void SelectRow(const char16_t* name) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = name;
    const int row = static_cast<int>(SendMessageW(List(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMW select{};
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&select));
  }

  tarn_test::TempDir dir_;
  std::u16string root_;
  CExpStorageFS* storage_ = nullptr;
  HWND parent_ = nullptr;
  HWND explorer_ = nullptr;
};

TEST_F(ExplorerBand, ATypedAddressWithPatternsFiltersTheFolderAndReadsBack) {
  ASSERT_TRUE(Open(0x24D0));
  ASSERT_TRUE(GoTo(u"\\a"));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"aa.wav", u"b", u"x.aif", u"y.mid"}));
  EXPECT_EQ(Shown(), u"a");
  // The bar is one line high above the panes, not its drop-down's height.
  RECT list{};
  GetWindowRect(List(), &list);
  MapWindowPoints(nullptr, explorer_, reinterpret_cast<POINT*>(&list), 2);
  EXPECT_GT(list.top, 10);
  EXPECT_LT(list.top, 60);
  Type(dir_.winPath("a") + u"\\*.WAV;*.aif");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"aa.wav", u"b", u"x.aif"}));
  EXPECT_EQ(Shown(), u"a\\*.wav;*.aif");
  // A pattern alone keeps the folder; a plain path clears the filter.
  Type(u"*.mid");
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"b", u"y.mid"}));
  Type(dir_.winPath("a"));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"aa.wav", u"b", u"x.aif", u"y.mid"}));
  EXPECT_EQ(Shown(), u"a");
  // ".." climbs to the folder above; a relative name goes down again.
  Type(u"..");
  EXPECT_EQ(SelectedNode(), std::u16string(dir_.winPath()).substr(0, dir_.winPath().size() - 1).substr(
                                std::u16string(dir_.winPath()).find_last_of(u'\\', dir_.winPath().size() - 2) + 1));
  Type(u"a");
  EXPECT_EQ(SelectedNode(), u"a");
}

TEST_F(ExplorerBand, TheToolbarsButtonsFollowTheControlStyle) {
  struct Case {
    DWORD style;
    std::vector<int> commands;
  };
  const std::vector<Case> cases = {
      {0x0081, {40031, 40032, 0, 40033, 40034, 40035, 0, 40036, 40037, 40038, 0, 40047, 0, 40039}},
      {0x0281, {40031, 40032, 0, 40033, 40034, 40035, 0, 40036, 40037, 40038, 0, 40039}},
      {0x0481, {40031, 40032, 0, 40035, 0, 40036, 40037, 40038, 0, 40039}},
      {0x0400, {40031, 40032, 0, 40033, 40034, 0, 40039}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Open(c.style)) << std::hex << c.style;
    EXPECT_EQ(Commands(), c.commands) << std::hex << c.style;
    DestroyWindow(explorer_);
    explorer_ = nullptr;
  }
}

TEST_F(ExplorerBand, DeleteAndFavouritesFollowTheSelection) {
  ASSERT_TRUE(Open(0x0081));
  ASSERT_TRUE(GoTo(u"\\a"));
  SetFocus(List());
  SelectRow(u"aa.wav");
  EXPECT_TRUE(Enabled(KVEXPCMD_DELETE));
  EXPECT_FALSE(Enabled(KVEXPCMD_ADDFAVORITES)) << "a file cannot become a favourite";
  SelectRow(u"b");
  EXPECT_TRUE(Enabled(KVEXPCMD_DELETE));
  EXPECT_TRUE(Enabled(KVEXPCMD_ADDFAVORITES));
  EXPECT_TRUE(Enabled(KVEXPCMD_NEWFOLDER));
  // With the focus elsewhere all three are greyed.
  SetFocus(parent_);
  SendMessageW(explorer_, WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(Enabled(KVEXPCMD_DELETE));
  EXPECT_FALSE(Enabled(KVEXPCMD_ADDFAVORITES));
  EXPECT_FALSE(Enabled(KVEXPCMD_NEWFOLDER));
}

TEST_F(ExplorerBand, AutoPreviewKeepsItsCheckWhenTheParentChanges) {
  ASSERT_TRUE(Open(0x24D0, 0x4 | 0x20 | 0x2));
  EXPECT_TRUE(SendMessageW(Toolbar(), TB_ISBUTTONCHECKED, KVEXPCMD_AUTOPREVIEW, 0));
  HWND other = CreateWindowExW(0, u"ExpBarTestParent", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  SendMessageW(explorer_, KVEXPM_SETPARENT, 0, reinterpret_cast<LPARAM>(other));
  ASSERT_TRUE(Toolbar());
  EXPECT_TRUE(SendMessageW(Toolbar(), TB_ISBUTTONCHECKED, KVEXPCMD_AUTOPREVIEW, 0));
  EXPECT_EQ(Commands().size(), 10u);
  DestroyWindow(other);
}

}  // namespace
