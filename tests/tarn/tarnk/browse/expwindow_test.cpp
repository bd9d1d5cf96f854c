// The explorer control on the headless window layer: the settings record
// and its stored form (with a seeded mutation run over the reader), the
// creation checks, the walk to a folder with the list filled and sorted,
// the notifications a musician's actions send, the stepwise walk on the
// worker, and the tree splitter's clamps.
#include "tarnk/browse/explorer/expwindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/win32.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "support/test_env.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/core/containers/list.h"

namespace {

std::vector<UINT> g_expWinCodes;
std::vector<std::u16string> g_expWinOpened;
UINT g_expWinCommand = 0;

LRESULT CALLBACK ExpWinTest_ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NOTIFY && w == 1074) {
    auto* n = reinterpret_cast<tKVEXPNOTIFY*>(l);
    g_expWinCodes.push_back(n->code);
    if (n->code == KVEXPN_OPEN) {
      auto* list = static_cast<tKVLIST*>(n->pointer);
      for (LONG i = 0; i < list->count; ++i) g_expWinOpened.emplace_back(static_cast<tKVEXPFILE*>(list->items)[i].path);
    }
    if (n->code == KVEXPN_COMMAND) g_expWinCommand = n->command;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

void ExpWinTest_Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

class ExplorerWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ExpWinTest_ParentProc;
    wc.lpszClassName = u"ExpWinTestParent";
    RegisterClassW(&wc);
  }
  void SetUp() override {
    g_expWinCodes.clear();
    g_expWinOpened.clear();
    g_expWinCommand = 0;
    std::system(("mkdir -p '" + dir_.file("a/b/c") + "' '" + dir_.file("a/b2") + "'").c_str());
    tarn_test::WriteFile(dir_.file("a/zz.wav"), std::string(3000, 'x'));
    tarn_test::WriteFile(dir_.file("a/aa.wav"), "x");
    root_ = dir_.winPath();
    root_.pop_back();
    storage_ = static_cast<CExpStorageFS*>(GetCExpStorageFS(nullptr, 0, nullptr));
    storage_->AddRef();
    _EXPMSG m{};
    m.message = EXPMSG_SETROOT;
    m.path = u"Recordings";
    m.buffer = root_.data();
    storage_->Message(&m);
    parent_ = CreateWindowExW(0, u"ExpWinTestParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr, nullptr,
                              nullptr, nullptr);
  }
  void TearDown() override {
    if (explorer_) DestroyWindow(explorer_);
    DestroyWindow(parent_);
    ExpWinTest_Pump();
    EXPECT_EQ(storage_->Release(), 0u);
  }
  HWND Make(tKVEXPSETTINGS* s, int width = 600) {
    return CreateWindowExW(0, KVEXPLORER_CLASS, u"", WS_CHILD | WS_VISIBLE | 0x24D0, 0, 0, width, 400, parent_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(1074)), nullptr, s);
  }
  HWND List() { return GetDlgItem(explorer_, KVEXP_PANE_LIST); }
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
    return out;
  }
  std::u16string Tree(const char16_t* rest) { return std::u16string(storage_->desktopLabel) + u"\\Recordings" + rest; }

  tarn_test::TempDir dir_;
  std::u16string root_;
  CExpStorageFS* storage_ = nullptr;
  HWND parent_ = nullptr;
  HWND explorer_ = nullptr;
};

TEST(ExplorerSettings, ZerosReadAsDefaultsAndTheStoredFormHoldsNoPointers) {
  tKVEXPSETTINGS s{};
  KvExpSettings_Normalise(&s);
  EXPECT_EQ(s.previewDelay, 1000u);
  EXPECT_EQ(s.sequenceDelay, 1000u);
  for (const auto& layout : s.layouts) {
    EXPECT_EQ(layout.widths[0], 100);
    EXPECT_EQ(layout.widths[23], 100);
    EXPECT_EQ(layout.sortKey, 1);
  }
  EXPECT_EQ(s.regionWidths[3], 80u);

  s.flags = KVEXPF_TREE | KVEXPF_SEQUENCE;
  s.storage = reinterpret_cast<IExpStorage*>(static_cast<uintptr_t>(0x1122334455667788ull));
  s.extensions = reinterpret_cast<tKVLIST*>(static_cast<uintptr_t>(0x99));
  s.filter = reinterpret_cast<KVEXPFILTERPROC>(static_cast<uintptr_t>(0x98));
  s.patterns = reinterpret_cast<tKVLIST*>(static_cast<uintptr_t>(0x97));
  s.treeWidth = 180;
  s.layouts[2].sortKey = -3;
  lstrcpynW(s.startFolder, u"X:\\Music", 260);
  BYTE stored[KVEXPSETTINGS_BYTES];
  KvExpSettings_Store(&s, stored);
  for (size_t at : {4u, 1552u, 1556u, 1560u})
    EXPECT_EQ(stored[at] | stored[at + 1] | stored[at + 2] | stored[at + 3], 0) << at;
  EXPECT_EQ(stored[0], KVEXPF_TREE);  // the sequence flag is never stored
  EXPECT_EQ(stored[12], 180);
  EXPECT_EQ(stored[28 + 2 * 52 + 48], 0xFD);  // -3, little-endian
  EXPECT_EQ(stored[512], 'X');
  tKVEXPSETTINGS back{};
  ASSERT_EQ(KvExpSettings_Load(stored, sizeof stored, &back), S_OK);
  EXPECT_EQ(back.storage, nullptr);
  EXPECT_EQ(back.patterns, nullptr);
  EXPECT_EQ(back.filter, nullptr);
  EXPECT_EQ(back.layouts[2].sortKey, -3);
  EXPECT_EQ(std::u16string(back.startFolder), u"X:\\Music");
  EXPECT_EQ(KvExpSettings_Load(stored, sizeof stored - 1, &back), E_INVALIDARG);

  // Seeded mutations of a stored record: every read gives a terminated
  // start folder, no pointers and a pane id in range.
  uint32_t state = 1564;
  for (int round = 0; round < 300; ++round) {
    BYTE bytes[KVEXPSETTINGS_BYTES];
    std::memcpy(bytes, stored, sizeof bytes);
    for (int k = 0; k < 1 + round % 40; ++k) {
      state = state * 1103515245u + 12345u;
      bytes[(state >> 8) % sizeof bytes] = static_cast<BYTE>(state >> 24);
    }
    ASSERT_EQ(KvExpSettings_Load(bytes, sizeof bytes, &back), S_OK);
    ASSERT_EQ(back.storage, nullptr);
    ASSERT_EQ(back.extensions, nullptr);
    ASSERT_LE(back.focusPane, 6u);
    ASSERT_EQ(back.startFolder[259], 0);
  }
}

TEST_F(ExplorerWindow, CreationNeedsSettingsAndAStorage) {
  EXPECT_EQ(Make(nullptr), nullptr);
  tKVEXPSETTINGS s{};
  EXPECT_EQ(Make(&s), nullptr);
  s.storage = storage_;
  explorer_ = Make(&s);
  ASSERT_NE(explorer_, nullptr);
  EXPECT_EQ(SendMessageW(explorer_, KVEXPM_QUERY60000, 0, 12345), 60000);
  tKVEXPSETTINGS got{};
  SendMessageW(explorer_, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&got));
  EXPECT_EQ(got.storage, static_cast<IExpStorage*>(storage_));
  EXPECT_EQ(got.previewDelay, 1000u);
  EXPECT_FALSE(got.flags & KVEXPF_TREE);  // a storage that browses paths keeps the caller's flags: no tree asked for
  SendMessageW(explorer_, WM_COMMAND, 40045, 0);
  EXPECT_EQ(g_expWinCommand, 40045u);
}

TEST_F(ExplorerWindow, AWalkFillsTheListSortsByColumnAndOpensWhatIsDoubleClicked) {
  tKVEXPSETTINGS s{};
  s.storage = storage_;
  s.flags = KVEXPF_TREE | KVEXPF_DETAILS;
  explorer_ = Make(&s);
  ASSERT_NE(explorer_, nullptr);
  ASSERT_TRUE(KvExplorer_GoTo(explorer_, Tree(u"\\a").c_str(), FALSE));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"b", u"b2", u"aa.wav", u"zz.wav"}));
  EXPECT_EQ(g_expWinCodes.back(), static_cast<UINT>(KVEXPN_FOLDER));
  // The Size column, clicked twice: descending, folders last, and the header says so.
  for (int i = 0; i < 2; ++i) {
    NMLISTVIEW click{};
    click.hdr.hwndFrom = List();
    click.hdr.idFrom = KVEXP_PANE_LIST;
    click.hdr.code = LVN_COLUMNCLICK;
    click.iSubItem = 1;
    SendMessageW(explorer_, WM_NOTIFY, KVEXP_PANE_LIST, reinterpret_cast<LPARAM>(&click));
  }
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"zz.wav", u"aa.wav", u"b2", u"b"}));
  HWND header = reinterpret_cast<HWND>(SendMessageW(List(), LVM_GETHEADER, 0, 0));
  HDITEMW column{};
  column.mask = HDI_FORMAT;
  SendMessageW(header, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&column));
  EXPECT_TRUE(column.fmt & HDF_SORTDOWN);

  // Selecting a file tells the parent; a double click opens it.
  g_expWinCodes.clear();
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(List(), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  NMITEMACTIVATE dbl{};
  dbl.hdr.hwndFrom = List();
  dbl.hdr.idFrom = KVEXP_PANE_LIST;
  dbl.hdr.code = NM_DBLCLK;
  SendMessageW(explorer_, WM_NOTIFY, KVEXP_PANE_LIST, reinterpret_cast<LPARAM>(&dbl));
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_SELCHANGE, KVEXPN_OPEN}));
  EXPECT_EQ(g_expWinOpened, std::vector<std::u16string>{root_ + u"\\a\\zz.wav"});

  // A typed path with patterns goes there and keeps only what matches.
  const std::u16string typed = root_ + u"\\a\\Z*.WAV";
  ASSERT_TRUE(KvExplorer_GoToTypedPath(explorer_, typed.c_str()));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"b", u"b2", u"zz.wav"}));
}

TEST_F(ExplorerWindow, AStepwiseWalkOverThreeLevelsPostsThreeCompletionsAndLeavesNoWorker) {
  tKVEXPSETTINGS s{};
  s.storage = storage_;
  s.flags = KVEXPF_TREE;
  explorer_ = Make(&s);
  ASSERT_NE(explorer_, nullptr);
  // Desktop, Recordings and a are enumerated on the worker; b is where it arrives.
  ASSERT_TRUE(KvExplorer_GoTo(explorer_, Tree(u"\\a\\b").c_str(), TRUE));
  EXPECT_FALSE(IsWindowEnabled(explorer_));
  LONG steps = 0;
  BOOL running = TRUE;
  // Each completion is a posted message: wait for messages (a bounded wait
  // each) until the walk is over.
  for (int i = 0; i < 600; ++i) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    KvExplorer_GetWalkInfo(explorer_, &steps, &running);
    if (!running && IsWindowEnabled(explorer_)) break;
  }
  EXPECT_EQ(steps, 3);
  EXPECT_FALSE(running);
  EXPECT_TRUE(IsWindowEnabled(explorer_));
  EXPECT_EQ(Rows(), std::vector<std::u16string>{u"c"});
}

TEST_F(ExplorerWindow, TheSplitterIsClampedAndAShrunkTreeGetsItsWidthBack) {
  tKVEXPSETTINGS s{};
  s.storage = storage_;
  s.flags = KVEXPF_TREE;
  s.treeWidth = 300;
  explorer_ = Make(&s, 600);
  ASSERT_NE(explorer_, nullptr);
  const int f = GetSystemMetrics(SM_CXFRAME);
  auto treeWidth = [&] {
    tKVEXPSETTINGS got{};
    SendMessageW(explorer_, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&got));
    RECT rc{};
    GetWindowRect(GetDlgItem(explorer_, KVEXP_PANE_TREE), &rc);
    return std::pair<int, int>(rc.right - rc.left, got.treeWidth);
  };
  KvExplorer_MoveSplitter(explorer_, 5);
  EXPECT_EQ(treeWidth().first, 32);
  KvExplorer_MoveSplitter(explorer_, 5000);
  EXPECT_EQ(treeWidth().first, 600 - f - 32);
  KvExplorer_MoveSplitter(explorer_, 300);
  MoveWindow(explorer_, 0, 0, 200, 400, TRUE);
  EXPECT_EQ(treeWidth(), std::make_pair(200 - f - 32, 300));  // narrowed, the wanted width kept
  MoveWindow(explorer_, 0, 0, 300, 400, TRUE);
  EXPECT_EQ(treeWidth().first, 300 - f - 32);
  MoveWindow(explorer_, 0, 0, 700, 400, TRUE);
  EXPECT_EQ(treeWidth(), std::make_pair(300, 300));
}

}  // namespace
