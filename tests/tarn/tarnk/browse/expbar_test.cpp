// The explorer control's top band on the headless window layer: a typed
// address with wildcard patterns filters the folder it names and reads back
// with them, ".." climbs; the toolbar's button set follows the control
// style, Delete and Add to My Favorites follow the selection, and Auto
// Preview keeps its check when the toolbar is rebuilt for a new parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/window/comboboxex.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "platform/shell/wnet.h"
#include "support/test_env.h"
#include "tarnk/browse/explorer/expstorage.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/core/containers/list.h"

namespace {

// What the parent answers to notification 40: a summary and these regions
// (held by pointer, as the program's marker lists hold them).
std::vector<std::vector<BYTE>> g_expBarRegions;
// Every notification code from the control in order of arrival, so that tests can count them.
std::vector<UINT> g_expBarCodes;
// Copies of the entries in dropped lists, which can be read after the control has finished with
// its list.
std::vector<tKVEXPFILE> g_expBarDropped;

// A record is the fixed part up to the name, then the name with its terminator: "Verse" adds 6
// characters. When the outer vector grows it moves the inner ones without moving their bytes.
void ExpBarTest_AddRegion(ULONGLONG start, ULONGLONG length, const std::u16string& name) {
  std::vector<BYTE> record(offsetof(tKVEXPREGION, name) + (name.size() + 1) * sizeof(WCHAR));
  auto* r = reinterpret_cast<tKVEXPREGION*>(record.data());
  r->start = start;
  r->length = length;
  std::memcpy(r->name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  g_expBarRegions.push_back(std::move(record));
}

// Plays the program's side of the control's notifications. 1074 is the child id that Open gives
// the explorer; other messages get the default handling.
LRESULT CALLBACK ExpBarTest_ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NOTIFY && w == 1074) {
    auto* n = reinterpret_cast<tKVEXPNOTIFY*>(l);
    g_expBarCodes.push_back(n->code);
    if (n->code == KVEXPN_FILEINFO) {
      auto* request = static_cast<tKVEXPREGIONREQUEST*>(n->pointer);
      lstrcpynW(request->text, u"WAV loop, 2 regions", MAX_PATH);
      // The summary is always given, but a list is created just when a test has added regions.
      // With none the pointer stays as it came, and the control has nothing to give back.
      if (!g_expBarRegions.empty()) {
        KvList_CreateExZ(&request->regions, sizeof(void*), 8, 8, 0, 0, 0, 0);
        for (auto& r : g_expBarRegions) {
          // The list's items are pointers, so the address of a pointer is passed. Position -1
          // appends, which keeps the order in which the test added the regions.
          void* p = r.data();
          KvList_InsertOne(request->regions, -1, &p);
        }
      }
    }
    if (n->code == KVEXPN_FILEINFODONE) {
      auto* request = static_cast<tKVEXPREGIONREQUEST*>(n->pointer);
      // This side created the list, so it destroys it when the control is done. The records stay,
      // as they belong to g_expBarRegions and the list was made without KVLIST_OWNSITEMS.
      if (request->regions) KvList_Destroy(request->regions);
      request->regions = nullptr;
    }
    if (n->code == 3 && n->pointer) {
      auto* list = static_cast<tKVLIST*>(n->pointer);
      for (LONG i = 0; i < list->count; ++i) g_expBarDropped.push_back(static_cast<tKVEXPFILE*>(list->items)[i]);
    }
    // The control asks for a button's tool tip here; the text is cut to 80 characters with its
    // terminator.
    if (n->code == 13) lstrcpynW(static_cast<LPWSTR>(n->pointer), n->id == 40031 ? u"Up One Level" : u"?", 80);
    if (n->code == 1) return 15;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

class ExplorerBand : public ::testing::Test {
 protected:
  // The class is registered once for the suite; one test also creates a second parent from it.
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ExpBarTest_ParentProc;
    wc.lpszClassName = u"ExpBarTestParent";
    RegisterClassW(&wc);
  }
  void SetUp() override {
    g_expBarRegions.clear();
    g_expBarCodes.clear();
    g_expBarDropped.clear();
    // Folder a holds a subfolder and three files of different types, so that a pattern can tell
    // them apart.
    std::filesystem::create_directories(dir_.file("a/b"));
    for (const char* name : {"a/aa.wav", "a/x.aif", "a/y.mid"}) tarn_test::WriteFile(dir_.file(name), "x");
    root_ = dir_.winPath();
    // The path ends in a backslash, which is taken off before it becomes the root.
    root_.pop_back();
    storage_ = static_cast<CExpStorageFS*>(GetCExpStorageFS(nullptr, 0, nullptr));
    // The test's own reference, which keeps the storage alive after the control is gone.
    storage_->AddRef();
    _EXPMSG m{};
    m.message = EXPMSG_SETROOT;
    // The temporary directory now stands below the desktop under the name Recordings, the name
    // GoTo puts into its paths.
    m.path = u"Recordings";
    m.buffer = root_.data();
    storage_->Message(&m);
    parent_ = CreateWindowExW(0, u"ExpBarTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 900, 600, nullptr, nullptr,
                              nullptr, nullptr);
  }
  void TearDown() override {
    // The explorer goes first: it may hold references to the storage, and the count checked below
    // would include them.
    if (explorer_) DestroyWindow(explorer_);
    DestroyWindow(parent_);
    // A count of zero shows that the control gave back each reference it took.
    EXPECT_EQ(storage_->Release(), 0u);
  }
  // The settings start out zeroed, so whatever a test does not pass, such as the column widths,
  // reaches the control as 0. They are a local variable and last just for this call.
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
    // The full path begins with the desktop's label, so "\a" becomes the label followed by
    // "\Recordings\a".
    return KvExplorer_GoTo(explorer_, (std::u16string(storage_->desktopLabel) + u"\\Recordings" + below).c_str(), FALSE);
  }
  HWND List() { return GetDlgItem(explorer_, KVEXP_PANE_LIST); }
  HWND Address() { return GetDlgItem(explorer_, KVEXP_PANE_ADDRESS); }
  HWND Toolbar() { return GetDlgItem(explorer_, KVEXP_PANE_TOOLBAR); }
  // The names are sorted here, so tests compare what is listed and not the order on screen.
  // Folders are included.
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
    // No keys are sent. The explorer gets the notification that the bar would send after Enter,
    // with a new selection of -1 because the text was typed and not picked from the drop-down.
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
  // Reads the text of the bar's selected item, which is where the control puts the current folder
  // and its patterns.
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
  // Gives the label of the tree's current node, not its path.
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
  // Separators are listed as 0, so the expected rows also show how the buttons are grouped.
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
  // The name must be in the list: a failed search gives -1, and that index would select every row.
  void SelectRow(const char16_t* name) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = name;
    const int row = static_cast<int>(SendMessageW(List(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    // Clears the selection on all rows first, since setting a state on one row leaves the others
    // selected and would make it a multiple selection.
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMW select{};
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&select));
  }

  HWND Regions() { return GetDlgItem(explorer_, KVEXP_PANE_REGIONS); }
  std::vector<std::u16string> RegionColumn(int column) {
    std::vector<std::u16string> out;
    const int n = static_cast<int>(SendMessageW(Regions(), LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      WCHAR text[MAX_PATH] = {};
      LVITEMW it{};
      it.iSubItem = column;
      it.pszText = text;
      it.cchTextMax = MAX_PATH;
      SendMessageW(Regions(), LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
      out.emplace_back(text);
    }
    return out;
  }
  // Sends the explorer the notification that a click on a column header causes.
  void ClickHeader(int column) {
    NMLISTVIEW click{};
    click.hdr.hwndFrom = Regions();
    click.hdr.idFrom = KVEXP_PANE_REGIONS;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iSubItem = column;
    SendMessageW(explorer_, WM_NOTIFY, KVEXP_PANE_REGIONS, reinterpret_cast<LPARAM>(&click));
  }
  std::u16string Summary() {
    WCHAR text[MAX_PATH] = {};
    GetWindowTextW(GetDlgItem(explorer_, KVEXP_PANE_SUMMARY), text, MAX_PATH);
    return text;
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
  // The rectangle is mapped as two points, from the screen into the explorer's client area.
  MapWindowPoints(nullptr, explorer_, reinterpret_cast<POINT*>(&list), 2);
  EXPECT_GT(list.top, 10);
  EXPECT_LT(list.top, 60);
  Type(dir_.winPath("a") + u"\\*.WAV;*.aif");
  // The patterns filter files, not folders, so b stays while y.mid goes. The extension is typed as
  // WAV, matches aa.wav and reads back in lower case.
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
  // Works out the last part of the temporary path: for "C:\tmp\x\" with 9 characters the search
  // starts at 7, finds the backslash at 6 and leaves "x".
  EXPECT_EQ(SelectedNode(), std::u16string(dir_.winPath()).substr(0, dir_.winPath().size() - 1).substr(
                                std::u16string(dir_.winPath()).find_last_of(u'\\', dir_.winPath().size() - 2) + 1));
  Type(u"a");
  EXPECT_EQ(SelectedNode(), u"a");
}

// A network path typed into the bar is found through the network: under
// Network Neighborhood when the computer stands there, else through Entire
// Network by its group; an unknown computer changes nothing.
const PLATNETNODE kExpBarShares[] = {{u"\\\\studio\\loops", u"Net", u"Drum loops", RESOURCEDISPLAYTYPE_SHARE, nullptr},
                                     {nullptr, nullptr, nullptr, 0, nullptr}};
// The computer is in capitals here and typed in small letters below, so the search must ignore
// case.
const PLATNETNODE kExpBarComputers[] = {{u"\\\\STUDIO", u"Net", u"The studio", RESOURCEDISPLAYTYPE_SERVER, kExpBarShares},
                                        {nullptr, nullptr, nullptr, 0, nullptr}};
const PLATNETNODE kExpBarDomains[] = {{u"FARAWAY", u"Net", nullptr, RESOURCEDISPLAYTYPE_DOMAIN, kExpBarComputers},
                                      {nullptr, nullptr, nullptr, 0, nullptr}};
// The tables run from network to group to computer to share. Each one points to the table defined
// before it and ends with an empty row.
const PLATNETNODE kExpBarNetwork[] = {{nullptr, u"Net", nullptr, RESOURCEDISPLAYTYPE_NETWORK, kExpBarDomains},
                                      {nullptr, nullptr, nullptr, 0, nullptr}};

TEST_F(ExplorerBand, ANetworkPathIsFoundThroughTheNetwork) {
  // The network has to be in place before the control is opened and searches it.
  Plat_SetNetworkScript(kExpBarNetwork);
  // The whole namespace, not the test's client root.
  storage_->Release();
  // TearDown releases whatever storage_ holds, so the replacement needs a reference of its own
  // just as in SetUp.
  storage_ = static_cast<CExpStorageFS*>(GetCExpStorageFS(nullptr, 0, nullptr));
  storage_->AddRef();
  ASSERT_TRUE(Open(0x24D0));
  Type(u"\\\\studio\\loops");
  EXPECT_EQ(SelectedNode(), u"loops");
  Type(u"\\\\nowhere\\takes");
  EXPECT_EQ(SelectedNode(), u"loops") << "an unknown computer changes nothing";
  // The script is not tied to the fixture and would otherwise be seen by later tests.
  Plat_SetNetworkScript(nullptr);
}

TEST_F(ExplorerBand, TheToolbarsButtonsFollowTheControlStyle) {
  struct Case {
    DWORD style;
    std::vector<int> commands;
  };
  // Single style bits can be read off the rows: 0x0281 adds 0x0200 to the first style and loses
  // 40047 with its separator, while 0x0481 adds 0x0400 and loses 40033, 40034 and 40047.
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
    // Cleared so that TearDown does not destroy the last window a second time.
    explorer_ = nullptr;
  }
}

TEST_F(ExplorerBand, DeleteAndFavouritesFollowTheSelection) {
  ASSERT_TRUE(Open(0x0081));
  ASSERT_TRUE(GoTo(u"\\a"));
  // The buttons depend on the focus as well as on the selection, so the list must have it before a
  // row is chosen.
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
  // The focus was on the list, not on the explorer itself, so the explorer is told of the loss
  // directly.
  SendMessageW(explorer_, WM_KILLFOCUS, 0, 0);
  EXPECT_FALSE(Enabled(KVEXPCMD_DELETE));
  EXPECT_FALSE(Enabled(KVEXPCMD_ADDFAVORITES));
  EXPECT_FALSE(Enabled(KVEXPCMD_NEWFOLDER));
}

TEST_F(ExplorerBand, ToolTipsComeFromTheParent) {
  ASSERT_TRUE(Open(0x24D0));
  NMTTDISPINFOW tip{};
  tip.hdr.hwndFrom = reinterpret_cast<HWND>(SendMessageW(Toolbar(), TB_GETTOOLTIPS, 0, 0));
  tip.hdr.idFrom = KVEXPCMD_UP;
  tip.hdr.code = TTN_GETDISPINFOW;
  // The request passes through the control to the parent as code 13, and the parent's answer comes
  // back in lpszText.
  SendMessageW(explorer_, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&tip));
  ASSERT_NE(tip.lpszText, nullptr);
  EXPECT_EQ(std::u16string(tip.lpszText), u"Up One Level");
}

TEST_F(ExplorerBand, AutoPreviewKeepsItsCheckWhenTheParentChanges) {
  // Flag 0x2 is added to the usual flags so that Auto Preview starts out checked.
  ASSERT_TRUE(Open(0x24D0, 0x4 | 0x20 | 0x2));
  EXPECT_TRUE(SendMessageW(Toolbar(), TB_ISBUTTONCHECKED, KVEXPCMD_AUTOPREVIEW, 0));
  HWND other = CreateWindowExW(0, u"ExpBarTestParent", u"", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  SendMessageW(explorer_, KVEXPM_SETPARENT, 0, reinterpret_cast<LPARAM>(other));
  ASSERT_TRUE(Toolbar());
  EXPECT_TRUE(SendMessageW(Toolbar(), TB_ISBUTTONCHECKED, KVEXPCMD_AUTOPREVIEW, 0));
  // The separators count too, as Commands lists them as 0.
  EXPECT_EQ(Commands().size(), 10u);
  DestroyWindow(other);
}

TEST_F(ExplorerBand, AFileWithoutRegionsSaysSoAndItsSummaryShows) {
  ASSERT_TRUE(Open(0x24D0, 0x4 | 0x20 | 0x8 | 0x10));
  ASSERT_TRUE(GoTo(u"\\a"));
  SelectRow(u"aa.wav");
  EXPECT_EQ(RegionColumn(0), std::vector<std::u16string>{u"No regions to display"});
  // The text is the parent's own and is shown as it stands; the control does not compare it with
  // the regions it was given.
  EXPECT_EQ(Summary(), u"WAV loop, 2 regions");
  // Nothing was handed over, so nothing is given back.
  EXPECT_EQ(std::count(g_expBarCodes.begin(), g_expBarCodes.end(), KVEXPN_FILEINFODONE), 0);
  // Two files selected empty both panes.
  LVITEMW all{};
  all.state = all.stateMask = LVIS_SELECTED;
  // Index -1 means all rows, so the folder b and the three files are all selected.
  SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&all));
  EXPECT_TRUE(RegionColumn(0).empty());
  EXPECT_EQ(Summary(), u"");
}

TEST_F(ExplorerBand, RegionsShowTheirTimesAndSortByHeaderBothWays) {
  // The regions are added out of order by name, start and length, so that no sort can pass by
  // leaving them as they are. The empty name brings out the placeholder.
  ExpBarTest_AddRegion(20000000, 10000000, u"Verse");
  ExpBarTest_AddRegion(0, 5000000, u"");
  ExpBarTest_AddRegion(40000000, 2500000, u"Chorus");
  ASSERT_TRUE(Open(0x24D0, 0x4 | 0x20 | 0x8 | 0x10));
  ASSERT_TRUE(GoTo(u"\\a"));
  SelectRow(u"aa.wav");
  // Until a header is clicked the rows keep the parent's order.
  EXPECT_EQ(RegionColumn(0), (std::vector<std::u16string>{u"Verse", u"<unnamed region>", u"Chorus"}));
  EXPECT_EQ(std::count(g_expBarCodes.begin(), g_expBarCodes.end(), KVEXPN_FILEINFODONE), 1);
  const std::vector<std::u16string> starts = RegionColumn(1);
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_NE(starts[0], starts[1]);
  ClickHeader(0);
  // The placeholder sorts as ordinary text, and "<" comes before the letters. The second click on
  // the same header turns the order round.
  EXPECT_EQ(RegionColumn(0), (std::vector<std::u16string>{u"<unnamed region>", u"Chorus", u"Verse"}));
  ClickHeader(0);
  EXPECT_EQ(RegionColumn(0), (std::vector<std::u16string>{u"Verse", u"Chorus", u"<unnamed region>"}));
  // A different column starts in ascending order again, though the last sort was descending:
  // 2500000 comes before 5000000 and 10000000.
  ClickHeader(3);
  EXPECT_EQ(RegionColumn(0).front(), u"Chorus") << "the shortest length first";
}

TEST_F(ExplorerBand, AZeroRegionColumnWidthShowsAndReportsEighty) {
  ASSERT_TRUE(Open(0x24D0, 0x4 | 0x20 | 0x8));
  // Open passes widths of 0, which the control replaces with 80 both on screen and in the settings
  // it reports.
  EXPECT_EQ(SendMessageW(Regions(), LVM_GETCOLUMNWIDTH, 2, 0), 80);
  tKVEXPSETTINGS out{};
  SendMessageW(explorer_, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&out));
  for (DWORD width : out.regionWidths) EXPECT_EQ(width, 80u);
}

TEST_F(ExplorerBand, ARegionDroppedOnTheFileListGoesToTheParentOnly) {
  ExpBarTest_AddRegion(10000000, 20000000, u"Intro");
  ASSERT_TRUE(Open(0x24D0, 0x4 | 0x20 | 0x8 | 0x10));
  ASSERT_TRUE(GoTo(u"\\a"));
  SelectRow(u"aa.wav");
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  // The region is selected before the drag begins, as a press of the mouse would have done.
  SendMessageW(Regions(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  NMLISTVIEW begin{};
  begin.hdr.hwndFrom = Regions();
  begin.hdr.idFrom = KVEXP_PANE_REGIONS;
  begin.hdr.code = LVN_BEGINDRAG;
  SendMessageW(explorer_, WM_NOTIFY, KVEXP_PANE_REGIONS, reinterpret_cast<LPARAM>(&begin));
  // From here on the explorer holds the mouse, so the move and the release are sent to it and not
  // to the list below the pointer.
  EXPECT_EQ(GetCapture(), explorer_);
  // Onto the folder row b of the file list.
  LVFINDINFOW find{};
  find.flags = LVFI_STRING;
  find.psz = u"b";
  const int b = static_cast<int>(SendMessageW(List(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
  // The message reads the wanted part from the left field and then overwrites the whole rectangle.
  RECT r{LVIR_LABEL, 0, 0, 0};
  SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(b), reinterpret_cast<LPARAM>(&r));
  POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  ClientToScreen(List(), &at);
  POINT c = at;
  // The point goes from the list through the screen to the explorer, whose client coordinates the
  // mouse messages use.
  ScreenToClient(explorer_, &c);
  SendMessageW(explorer_, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(c.x, c.y));
  SendMessageW(explorer_, WM_LBUTTONUP, 0, MAKELPARAM(c.x, c.y));
  ASSERT_EQ(g_expBarDropped.size(), 1u);
  // The first region is reported as 1, and its start and length arrive as the parent gave them.
  EXPECT_EQ(g_expBarDropped[0].region, 1u);
  EXPECT_EQ(g_expBarDropped[0].regionStart, 10000000u);
  EXPECT_EQ(g_expBarDropped[0].regionLength, 20000000u);
  EXPECT_EQ(std::u16string(g_expBarDropped[0].path), dir_.winPath("a/aa.wav"));
  EXPECT_TRUE(std::filesystem::exists(dir_.file("a/aa.wav")));
  // A file dropped on this folder row could be moved or copied into it; a region must leave the
  // disk as it was.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("a/b/aa.wav")));
}

}  // namespace
