// The explorer control on the headless window layer: the settings record
// and its stored form (with a seeded mutation run over the reader), the
// creation checks, the walk to a folder with the list filled and sorted,
// the notifications a musician's actions send, the stepwise walk on the
// worker, and the tree splitter's clamps.
#include "tarnk/browse/explorer/expwindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/win32.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "support/test_env.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/browse/favorites.h"
#include "tarnk/core/containers/list.h"

namespace {

std::vector<UINT> g_expWinCodes;
std::vector<std::u16string> g_expWinOpened;
UINT g_expWinCommand = 0;
// What the parent answers, by notification code (0 when not named), and what it saw.
std::map<UINT, LRESULT> g_expWinAnswers;
std::u16string g_expWinPreviewed, g_expWinTitle, g_expWinRenameFrom, g_expWinRenameTo;
std::vector<std::u16string> g_expWinDeleting;
UINT g_expWinDeleteKind = 0;

LRESULT CALLBACK ExpWinTest_ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NOTIFY && w == 1074) {
    auto* n = reinterpret_cast<tKVEXPNOTIFY*>(l);
    g_expWinCodes.push_back(n->code);
    if (n->code == KVEXPN_OPEN) {
      auto* list = static_cast<tKVLIST*>(n->pointer);
      for (LONG i = 0; i < list->count; ++i) g_expWinOpened.emplace_back(static_cast<tKVEXPFILE*>(list->items)[i].path);
    }
    if (n->code == KVEXPN_COMMAND) g_expWinCommand = n->command;
    if (n->code == KVEXPN_PREVIEW || n->code == KVEXPN_SEQUENCENEXT)
      g_expWinPreviewed = static_cast<tKVEXPPREVIEW*>(n->pointer)->playing->path;
    if (n->code == KVEXPN_TITLE) g_expWinTitle = static_cast<LPCWSTR>(n->pointer);
    if (n->code == KVEXPN_RENAME) {
      g_expWinRenameFrom = static_cast<tKVEXPRENAME*>(n->pointer)->oldPath;
      g_expWinRenameTo = static_cast<tKVEXPRENAME*>(n->pointer)->newPath;
      // The parent that answers "done" renames it itself.
      if (g_expWinAnswers[n->code] == KVEXPANSWER_DONE) MoveFileW(g_expWinRenameFrom.c_str(), g_expWinRenameTo.c_str());
    }
    if (n->code == KVEXPN_BEFOREDELETE) {
      g_expWinDeleteKind = n->command;
      g_expWinDeleting.clear();
      if (n->command == KVEXPOP_ONE) {
        g_expWinDeleting.emplace_back(static_cast<tKVEXPOPITEM*>(n->pointer)->path);
      } else {
        auto* list = static_cast<tKVLIST*>(n->pointer);
        for (LONG i = 0; i < list->count; ++i) g_expWinDeleting.emplace_back(static_cast<tKVEXPOPITEM*>(list->items)[i].path);
      }
      // The parent that answers "done" deletes them itself.
      if (g_expWinAnswers[n->code] == KVEXPANSWER_DONE)
        for (const auto& path : g_expWinDeleting) DeleteFileW(path.c_str());
    }
    return g_expWinAnswers.count(n->code) ? g_expWinAnswers[n->code] : 0;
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
    g_expWinAnswers.clear();
    g_expWinPreviewed.clear();
    g_expWinTitle.clear();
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
  HWND Make(tKVEXPSETTINGS* s, int width = 600, DWORD controlStyle = 0x24D0) {
    return CreateWindowExW(0, KVEXPLORER_CLASS, u"", WS_CHILD | WS_VISIBLE | controlStyle, 0, 0, width, 400, parent_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(1074)), nullptr, s);
  }
  HWND List() { return GetDlgItem(explorer_, KVEXP_PANE_LIST); }
  int RowNamed(const char16_t* name) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = name;
    return static_cast<int>(SendMessageW(List(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
  }
  void SelectOnly(int row) {
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMW select{};
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&select));
  }
  // A notification of the list pane, as the list view sends it.
  template <typename T>
  void FromList(T& record, UINT code) {
    record.hdr.hwndFrom = List();
    record.hdr.idFrom = KVEXP_PANE_LIST;
    record.hdr.code = code;
    SendMessageW(explorer_, WM_NOTIFY, KVEXP_PANE_LIST, reinterpret_cast<LPARAM>(&record));
  }
  void Key(WORD vk) {
    NMLVKEYDOWN key{};
    key.wVKey = vk;
    FromList(key, LVN_KEYDOWN);
  }
  void Rename(const char16_t* from, const char16_t* to) {
    NMLVDISPINFOW edit{};
    edit.item.iItem = RowNamed(from);
    std::u16string text = to;
    edit.item.pszText = text.data();
    FromList(edit, LVN_ENDLABELEDITW);
  }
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
  // A window over the storage with these flags, walked to a folder below Recordings.
  bool OpenAt(DWORD flags, const char16_t* below) {
    tKVEXPSETTINGS s{};
    s.storage = storage_;
    s.flags = flags;
    explorer_ = Make(&s);
    return explorer_ && KvExplorer_GoTo(explorer_, Tree(below).c_str(), FALSE);
  }
  HWND TreeView() { return GetDlgItem(explorer_, KVEXP_PANE_TREE); }
  HTREEITEM Node(UINT how, HTREEITEM from = nullptr) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(TreeView(), TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
  }
  std::u16string NodeText(HTREEITEM node) {
    WCHAR text[MAX_PATH] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = node;
    it.pszText = text;
    it.cchTextMax = MAX_PATH;
    SendMessageW(TreeView(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return text;
  }
  HTREEITEM ChildNamed(HTREEITEM parent, const char16_t* name) {
    for (HTREEITEM c = Node(TVGN_CHILD, parent); c; c = Node(TVGN_NEXT, c))
      if (NodeText(c) == name) return c;
    return nullptr;
  }
  // A notification of the tree pane, as the tree view sends it.
  template <typename T>
  LRESULT FromTree(T& record, UINT code) {
    record.hdr.hwndFrom = TreeView();
    record.hdr.idFrom = KVEXP_PANE_TREE;
    record.hdr.code = code;
    return SendMessageW(explorer_, WM_NOTIFY, KVEXP_PANE_TREE, reinterpret_cast<LPARAM>(&record));
  }
  LRESULT TreeEdit(HTREEITEM node, const char16_t* text, UINT code = TVN_ENDLABELEDITW) {
    NMTVDISPINFOW edit{};
    edit.item.hItem = node;
    std::u16string copy = text ? text : u"";
    edit.item.pszText = text ? copy.data() : nullptr;
    return FromTree(edit, code);
  }
  void Select(HTREEITEM node) { SendMessageW(TreeView(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node)); }
  void AlsoSelect(int row) {
    LVITEMW also{};
    also.state = also.stateMask = LVIS_SELECTED;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&also));
  }
  int RowImage(int row) {
    LVITEMW it{};
    it.mask = LVIF_IMAGE;
    it.iItem = row;
    SendMessageW(List(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return it.iImage;
  }
  // One of the program's preview messages, through the storage.
  HRESULT PreviewMessage(UINT message, INT_PTR index = 0, HWND window = nullptr) {
    _EXPMSG m{};
    m.message = message;
    m.window = window ? window : explorer_;
    m.index = index;
    return storage_->Message(&m);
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
  // The summary strip asks for the file's summary and regions (40).
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_SELCHANGE, KVEXPN_PREVIEWSTOP, KVEXPN_FILEINFO, KVEXPN_OPEN}));
  EXPECT_EQ(g_expWinOpened, std::vector<std::u16string>{root_ + u"\\a\\zz.wav"});

  // A typed path with patterns goes there and keeps only what matches.
  const std::u16string typed = root_ + u"\\a\\Z*.WAV";
  ASSERT_TRUE(KvExplorer_GoToTypedPath(explorer_, typed.c_str()));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"b", u"b2", u"zz.wav"}));
}

// The order in which the parent hears a musician's actions: a folder
// chosen, a file selected and previewed, Space, the context menu, a rename
// (by the storage, refused, or to its own name), a deletion the parent does
// itself, and the focus coming and going.
TEST_F(ExplorerWindow, TheParentHearsAMusiciansActionsInOrder) {
  tKVEXPSETTINGS s{};
  s.storage = storage_;
  s.flags = KVEXPF_TREE | KVEXPF_DETAILS | KVEXPF_AUTOPREVIEW;
  explorer_ = Make(&s);
  ASSERT_NE(explorer_, nullptr);
  ASSERT_TRUE(KvExplorer_GoTo(explorer_, Tree(u"\\a").c_str(), FALSE));
  ASSERT_GE(g_expWinCodes.size(), 2u);
  EXPECT_EQ(std::vector<UINT>(g_expWinCodes.end() - 2, g_expWinCodes.end()),
            (std::vector<UINT>{KVEXPN_TITLE, KVEXPN_FOLDER}));
  EXPECT_EQ(g_expWinTitle, u"Exploring - " + root_ + u"\\a");
  WCHAR title[MAX_PATH] = {};
  GetWindowTextW(explorer_, title, MAX_PATH);
  EXPECT_EQ(std::u16string(title), g_expWinTitle);

  // A file selected: the counts, the preview stops, and when the delay has
  // passed (the window's timer 4, fired here) the file plays.
  g_expWinCodes.clear();
  SelectOnly(RowNamed(u"zz.wav"));
  SendMessageW(explorer_, WM_TIMER, 4, 0);
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_SELCHANGE, KVEXPN_PREVIEWSTOP, KVEXPN_FILEINFO, KVEXPN_PREVIEW}));
  EXPECT_EQ(g_expWinPreviewed, root_ + u"\\a\\zz.wav");
  // Space stops; when nothing was playing (the parent answers 0) it plays again at once.
  g_expWinCodes.clear();
  g_expWinPreviewed.clear();
  Key(VK_SPACE);
  g_expWinAnswers[KVEXPN_PREVIEWSTOP] = 1;
  Key(VK_SPACE);
  g_expWinAnswers.clear();
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_PREVIEWSTOP, KVEXPN_PREVIEW, KVEXPN_PREVIEWSTOP}));
  // A folder selected (the file let go first) is not previewed, however long one waits.
  g_expWinCodes.clear();
  SelectOnly(RowNamed(u"b"));
  SendMessageW(explorer_, WM_TIMER, 4, 0);
  EXPECT_EQ(g_expWinCodes,
            (std::vector<UINT>{KVEXPN_SELCHANGE, KVEXPN_PREVIEWSTOP, KVEXPN_SELCHANGE, KVEXPN_PREVIEWSTOP}));
  // The context menu: the preview stops first.
  g_expWinCodes.clear();
  NMITEMACTIVATE click{};
  FromList(click, NM_RCLICK);
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_PREVIEWSTOP, KVEXPN_LISTMENU}));

  // Renames: the storage does it (keeping the extension), the parent refuses
  // one, and a row renamed to its own name sends nothing.
  g_expWinCodes.clear();
  Rename(u"aa.wav", u"beat");
  EXPECT_EQ(g_expWinCodes, std::vector<UINT>{KVEXPN_RENAME});
  EXPECT_EQ(g_expWinRenameFrom, root_ + u"\\a\\aa.wav");
  EXPECT_EQ(g_expWinRenameTo, root_ + u"\\a\\beat");
  EXPECT_FALSE(tarn_test::ReadFile(dir_.file("a/beat.wav")).empty());
  EXPECT_GE(RowNamed(u"beat.wav"), 0);
  g_expWinAnswers[KVEXPN_RENAME] = KVEXPANSWER_NOCONFIRM;  // 2: refused
  Rename(u"beat.wav", u"kept.wav");
  EXPECT_FALSE(tarn_test::ReadFile(dir_.file("a/beat.wav")).empty());
  EXPECT_LT(RowNamed(u"kept.wav"), 0);
  g_expWinCodes.clear();
  Rename(u"beat.wav", u"beat.wav");
  EXPECT_TRUE(g_expWinCodes.empty());

  // Deleting two files the parent deletes itself: 54 with a list of both,
  // the folder read again, then 55.
  g_expWinCodes.clear();
  g_expWinAnswers[KVEXPN_BEFOREDELETE] = KVEXPANSWER_DONE;
  SelectOnly(RowNamed(u"beat.wav"));
  LVITEMW also{};
  also.state = also.stateMask = LVIS_SELECTED;
  SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(RowNamed(u"zz.wav")), reinterpret_cast<LPARAM>(&also));
  g_expWinCodes.clear();
  Key(VK_DELETE);
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_PREVIEWSTOP, KVEXPN_BEFOREDELETE, KVEXPN_DELETED}));
  EXPECT_EQ(g_expWinDeleteKind, static_cast<UINT>(KVEXPOP_LIST));
  EXPECT_EQ(g_expWinDeleting.size(), 2u);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"b", u"b2"}));

  // The focus: 51 as the window (and its pane) get it, 52 as it leaves.
  SetFocus(parent_);
  g_expWinCodes.clear();
  SetFocus(explorer_);
  SetFocus(parent_);
  ASSERT_FALSE(g_expWinCodes.empty());
  EXPECT_EQ(g_expWinCodes.front(), static_cast<UINT>(KVEXPN_BLUR));  // the window itself hands the focus to its pane
  EXPECT_NE(std::find(g_expWinCodes.begin(), g_expWinCodes.end(), static_cast<UINT>(KVEXPN_FOCUS)), g_expWinCodes.end());
}

// The messages and commands a program drives the window with.
TEST_F(ExplorerWindow, MessagesAndCommandsActOnTheShownFolder) {
  tKVEXPSETTINGS s{};
  s.storage = storage_;
  s.flags = KVEXPF_TREE | KVEXPF_DETAILS;
  explorer_ = Make(&s);
  ASSERT_NE(explorer_, nullptr);
  ASSERT_TRUE(KvExplorer_GoTo(explorer_, Tree(u"\\a").c_str(), FALSE));
  EXPECT_EQ(SendMessageW(explorer_, KVEXPM_QUERY60000, 0, 12345), 60000);
  SendMessageW(explorer_, WM_COMMAND, 40045, 0);
  EXPECT_EQ(g_expWinCommand, 40045u);

  // 1550: the folder worked in.
  tKVLIST* got = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&got, sizeof(tKVEXPFILE), 4, 4, KVLIST_INPLACE, 0, 0, 0), S_OK);
  void* id = nullptr;
  EXPECT_EQ(SendMessageW(explorer_, KVEXPM_GETFOLDER, reinterpret_cast<WPARAM>(&id), reinterpret_cast<LPARAM>(got)), 1);
  EXPECT_EQ(SendMessageW(explorer_, KVEXPM_GETFOLDER, 0, 0), 0);
  ASSERT_EQ(got->count, 1);
  EXPECT_EQ(std::u16string(static_cast<tKVEXPFILE*>(got->items)[0].path), root_ + u"\\a");
  EXPECT_NE(id, nullptr);
  KvList_Destroy(got);

  // 1548: a file that appeared in the shown folder shows; an empty path rebuilds.
  tarn_test::WriteFile(dir_.file("a/new.wav"), "x");
  const std::u16string added = root_ + u"\\a\\new.wav";
  SendMessageW(explorer_, KVEXPM_PATHCHANGED, 0, reinterpret_cast<LPARAM>(added.c_str()));
  EXPECT_GE(RowNamed(u"new.wav"), 0);
  std::remove(dir_.file("a/new.wav").c_str());
  SendMessageW(explorer_, KVEXPM_PATHCHANGED, 0, 0);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"b", u"b2", u"aa.wav", u"zz.wav"}));

  // 1555: the named files are selected, and the parent hears how many.
  tKVLIST* paths = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&paths, sizeof(void*), 4, 4, KVLIST_OWNSITEMS, 0, 0, 0), S_OK);
  const std::u16string zz = root_ + u"\\a\\ZZ.wav";
  KvList_AllocAndInsertItem(paths, zz.c_str(), static_cast<DWORD>((zz.size() + 1) * 2), -1, nullptr);
  g_expWinCodes.clear();
  SendMessageW(explorer_, KVEXPM_SELECTFILES, 0, reinterpret_cast<LPARAM>(paths));
  KvList_Destroy(paths);
  EXPECT_EQ(SendMessageW(List(), LVM_GETSELECTEDCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), RowNamed(u"zz.wav"));
  // The parent hears the count, then the list takes the focus.
  const auto told = std::find(g_expWinCodes.begin(), g_expWinCodes.end(), static_cast<UINT>(KVEXPN_SELCHANGE));
  ASSERT_NE(told, g_expWinCodes.end());
  EXPECT_EQ(GetFocus(), List());

  // 1556 twice: numbered new folders, in the tree and the list.
  SendMessageW(explorer_, KVEXPM_NEWFOLDER, 0, 0);
  SendMessageW(explorer_, KVEXPM_NEWFOLDER, 0, 0);
  EXPECT_GE(RowNamed(u"New Folder"), 0);
  EXPECT_GE(RowNamed(u"New Folder (2)"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("a/New Folder (2)")));

  // Views: list, then details again; the list view's style follows.
  auto view = [&] { return GetWindowLongPtrW(List(), GWL_STYLE) & LVS_TYPEMASK; };
  SendMessageW(explorer_, WM_COMMAND, KVEXPCMD_LIST, 0);
  EXPECT_EQ(view(), LVS_LIST);
  SendMessageW(explorer_, WM_COMMAND, KVEXPCMD_LARGEICONS, 0);  // not allowed here: list view
  EXPECT_EQ(view(), LVS_LIST);
  SendMessageW(explorer_, WM_COMMAND, KVEXPCMD_DETAILS, 0);
  EXPECT_EQ(view(), LVS_REPORT);
  tKVEXPSETTINGS now{};
  SendMessageW(explorer_, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&now));
  EXPECT_EQ(now.flags & (KVEXPF_DETAILS | KVEXPF_LIST), KVEXPF_DETAILS);

  // 1539: new settings, a start folder; the tree is built again and goes there.
  tKVEXPSETTINGS again{};
  again.storage = storage_;
  again.flags = KVEXPF_TREE | KVEXPF_LIST;
  lstrcpynW(again.startFolder, (root_ + u"\\a\\b").c_str(), 260);
  SendMessageW(explorer_, KVEXPM_SETSETTINGS, 0, reinterpret_cast<LPARAM>(&again));
  EXPECT_EQ(Rows(), std::vector<std::u16string>{u"c"});
  EXPECT_EQ(view(), LVS_LIST);
  tKVEXPSETTINGS none{};
  SendMessageW(explorer_, KVEXPM_SETSETTINGS, 0, reinterpret_cast<LPARAM>(&none));  // no storage: nothing changes
  EXPECT_EQ(Rows(), std::vector<std::u16string>{u"c"});
}

// Column orders: stored for eight sets (one never set reads 0, 1, ..., 23),
// read back with the shown set's order taken from the list, and applied at
// once in details view where the window keeps orders.
TEST_F(ExplorerWindow, ColumnOrdersAreKeptPerSetAndAppliedInDetailsView) {
  tKVEXPSETTINGS s{};
  s.storage = storage_;
  s.flags = KVEXPF_TREE | KVEXPF_DETAILS;
  explorer_ = Make(&s, 600, 0x24D0 | KVEXPS_COLUMNORDER);
  ASSERT_NE(explorer_, nullptr);
  ASSERT_TRUE(KvExplorer_GoTo(explorer_, Tree(u"\\a").c_str(), FALSE));
  const int columns = static_cast<int>(
      SendMessageW(reinterpret_cast<HWND>(SendMessageW(List(), LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
  ASSERT_GE(columns, 3);
  LONG orders[KVEXP_LAYOUTS][KVEXP_LAYOUTCOLUMNS] = {};
  for (int c = 0; c < columns; ++c) orders[0][c] = c;
  std::swap(orders[0][0], orders[0][2]);  // the shown set (file folders)
  orders[3][0] = 5;
  orders[3][1] = 4;
  SendMessageW(explorer_, KVEXPM_SETCOLUMNORDERS, 0, reinterpret_cast<LPARAM>(orders));
  int shown[KVEXP_LAYOUTCOLUMNS] = {};
  ASSERT_TRUE(SendMessageW(List(), LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(columns), reinterpret_cast<LPARAM>(shown)));
  EXPECT_EQ(shown[0], 2);
  EXPECT_EQ(shown[2], 0);
  LONG back[KVEXP_LAYOUTS][KVEXP_LAYOUTCOLUMNS] = {};
  SendMessageW(explorer_, KVEXPM_GETCOLUMNORDERS, 0, reinterpret_cast<LPARAM>(back));
  EXPECT_EQ(back[0][0], 2);
  EXPECT_EQ(back[3][0], 5);
  EXPECT_EQ(back[3][1], 4);
  EXPECT_EQ(back[5][1], 1);  // never set: the natural order
  EXPECT_EQ(back[5][23], 23);
  // An order naming a column twice is kept but not applied.
  orders[0][0] = 0;
  orders[0][1] = 2;
  orders[0][2] = 2;
  SendMessageW(explorer_, KVEXPM_SETCOLUMNORDERS, 0, reinterpret_cast<LPARAM>(orders));
  SendMessageW(List(), LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(columns), reinterpret_cast<LPARAM>(shown));
  EXPECT_EQ(shown[0], 2);
}

// Sequence previews: the selected files play in turn, each moved on by the
// program's report that the last one ended (1045), and the program starts,
// stops and switches them through the storage.
TEST_F(ExplorerWindow, ASequencePreviewPlaysTheSelectedFilesInTurn) {
  // The program's control bits include the sequence style.
  ASSERT_TRUE(OpenAt(KVEXPF_TREE | KVEXPF_DETAILS | KVEXPF_AUTOPREVIEW | KVEXPF_SEQUENCE, u"\\a"));
  const int playingImage = storage_->iconBase + EXPIMG_PREVIEWING;
  const std::u16string aa = root_ + u"\\a\\aa.wav", zz = root_ + u"\\a\\zz.wav";
  SelectOnly(RowNamed(u"aa.wav"));
  AlsoSelect(RowNamed(u"zz.wav"));
  // The sequence delay passes (timer 4): the first file plays, its row marked.
  g_expWinCodes.clear();
  SendMessageW(explorer_, WM_TIMER, 4, 0);
  EXPECT_EQ(g_expWinCodes, std::vector<UINT>{KVEXPN_SEQUENCENEXT});
  EXPECT_EQ(g_expWinPreviewed, aa);
  EXPECT_EQ(RowImage(RowNamed(u"aa.wav")), playingImage);
  // Ctrl+Enter opens the file that plays, not the selection.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  Key(VK_RETURN);
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(g_expWinOpened, std::vector<std::u16string>{aa});
  // Each report moves on; after the last of several the sequence ends, and
  // a late report does nothing.
  EXPECT_EQ(PreviewMessage(EXPMSG_PREVIEWNEXT), S_OK);
  EXPECT_EQ(g_expWinPreviewed, zz);
  EXPECT_NE(RowImage(RowNamed(u"aa.wav")), playingImage);
  EXPECT_EQ(RowImage(RowNamed(u"zz.wav")), playingImage);
  PreviewMessage(EXPMSG_PREVIEWNEXT);
  PreviewMessage(EXPMSG_PREVIEWNEXT);
  EXPECT_EQ(g_expWinCodes,
            (std::vector<UINT>{KVEXPN_SEQUENCENEXT, KVEXPN_OPEN, KVEXPN_SEQUENCENEXT, KVEXPN_PREVIEWSTOP}));
  EXPECT_NE(RowImage(RowNamed(u"zz.wav")), playingImage);

  // Space with nothing playing starts the sequence again from its first file
  // after the delay.
  g_expWinCodes.clear();
  Key(VK_SPACE);
  SendMessageW(explorer_, WM_TIMER, 4, 0);
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_PREVIEWSTOP, KVEXPN_SEQUENCENEXT}));
  EXPECT_EQ(g_expWinPreviewed, aa);

  // 1047 stops quietly with 0 and tells the parent with 1; 1048 starts at
  // once with the file still waiting, under the name it was given meanwhile;
  // 1049 (the program's player stopped) resets the row and tells the parent.
  Rename(u"zz.wav", u"yy");
  g_expWinCodes.clear();
  EXPECT_EQ(PreviewMessage(EXPMSG_STOPPREVIEW, 0), S_OK);
  EXPECT_NE(RowImage(RowNamed(u"aa.wav")), playingImage);
  PreviewMessage(EXPMSG_STOPPREVIEW, 1);
  PreviewMessage(EXPMSG_STARTPREVIEW);
  EXPECT_EQ(RowImage(RowNamed(u"yy.wav")), playingImage);
  PreviewMessage(EXPMSG_PREVIEWSTOPPED);
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_PREVIEWSTOP, KVEXPN_SEQUENCENEXT, KVEXPN_PREVIEWSTOP}));
  EXPECT_EQ(g_expWinPreviewed, root_ + u"\\a\\yy.wav");
  for (int row = 0; row < 4; ++row) EXPECT_NE(RowImage(row), playingImage) << row;

  // 1046 switches back to single-file previews: one selected file plays as
  // notification 10, and 1046 with 1 brings the sequence back.
  EXPECT_EQ(PreviewMessage(EXPMSG_SETSEQUENCEPREVIEW, 0), S_OK);
  SelectOnly(RowNamed(u"yy.wav"));
  g_expWinCodes.clear();
  SendMessageW(explorer_, WM_TIMER, 4, 0);
  EXPECT_EQ(g_expWinCodes, std::vector<UINT>{KVEXPN_PREVIEW});
  EXPECT_EQ(g_expWinPreviewed, root_ + u"\\a\\yy.wav");
  // A click on the row again plays it again once the delay has passed.
  NMITEMACTIVATE click{};
  click.iItem = RowNamed(u"yy.wav");
  FromList(click, NM_CLICK);
  SendMessageW(explorer_, WM_TIMER, 4, 0);
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_PREVIEW, KVEXPN_PREVIEW}));
  PreviewMessage(EXPMSG_SETSEQUENCEPREVIEW, 1);
  g_expWinCodes.clear();
  SendMessageW(explorer_, WM_COMMAND, KVEXPCMD_STARTPREVIEW, 0);  // a lone file that played plays again
  EXPECT_EQ(g_expWinCodes, (std::vector<UINT>{KVEXPN_SEQUENCENEXT}));

  // A window that is no explorer is refused.
  EXPECT_EQ(PreviewMessage(EXPMSG_PREVIEWNEXT, 0, parent_), E_INVALIDARG);
}

// The tree's own label edit renames a folder as the list would (the parent
// hears 62 and may refuse or do it), and Delete in the tree deletes the
// selected folder (54, the storage, 55) with the list following.
TEST_F(ExplorerWindow, TheTreeRenamesAndDeletesItsFolders) {
  ASSERT_TRUE(OpenAt(KVEXPF_TREE | KVEXPF_DETAILS, u"\\a\\b"));
  HTREEITEM b = Node(TVGN_CARET);
  ASSERT_EQ(NodeText(b), u"b");
  HTREEITEM a = Node(TVGN_PARENT, b);
  auto selectedFolder = [&] {
    tKVEXPSETTINGS got{};
    SendMessageW(explorer_, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&got));
    return std::u16string(got.startFolder);
  };
  // The desktop cannot be renamed; a folder can.
  EXPECT_EQ(TreeEdit(Node(TVGN_ROOT), u"", TVN_BEGINLABELEDITW), TRUE);
  EXPECT_EQ(TreeEdit(b, u"", TVN_BEGINLABELEDITW), FALSE);

  // By the storage: the folder, the node and the current path follow.
  g_expWinCodes.clear();
  TreeEdit(b, u"beats");
  EXPECT_EQ(g_expWinCodes, std::vector<UINT>{KVEXPN_RENAME});
  EXPECT_EQ(g_expWinRenameFrom, root_ + u"\\a\\b");
  EXPECT_EQ(g_expWinRenameTo, root_ + u"\\a\\beats");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("a/beats/c")));
  EXPECT_EQ(NodeText(b), u"beats");
  EXPECT_EQ(selectedFolder(), root_ + u"\\a\\beats");
  EXPECT_EQ(Rows(), std::vector<std::u16string>{u"c"});
  // Its own name and a cancelled edit send nothing; a refusal changes nothing.
  g_expWinCodes.clear();
  TreeEdit(b, u"beats");
  TreeEdit(b, nullptr);
  EXPECT_TRUE(g_expWinCodes.empty());
  g_expWinAnswers[KVEXPN_RENAME] = KVEXPANSWER_NOCONFIRM;
  TreeEdit(b, u"kept");
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("a/beats")));
  EXPECT_EQ(NodeText(b), u"beats");
  // The parent renames it itself: the tree is read again and the user stays in the folder.
  g_expWinAnswers[KVEXPN_RENAME] = KVEXPANSWER_DONE;
  TreeEdit(b, u"drums");
  g_expWinAnswers.clear();
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("a/drums")));
  ASSERT_NE(Node(TVGN_CARET), nullptr);
  EXPECT_EQ(NodeText(Node(TVGN_CARET)), u"drums");
  EXPECT_EQ(Rows(), std::vector<std::u16string>{u"c"});

  // A folder renamed in the tree while the list shows its parent: the row follows.
  a = Node(TVGN_PARENT, Node(TVGN_CARET));
  Select(a);
  TreeEdit(ChildNamed(a, u"b2"), u"bass");
  EXPECT_GE(RowNamed(u"bass"), 0);
  EXPECT_LT(RowNamed(u"b2"), 0);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"bass", u"drums", u"aa.wav", u"zz.wav"}));

  // Delete in the tree on the selected folder (the list showing it): 54 for
  // that one folder, the storage deletes it without asking again, the parent
  // folder is read again and selected, then 55.
  Select(ChildNamed(a, u"drums"));
  g_expWinCodes.clear();
  g_expWinAnswers[KVEXPN_BEFOREDELETE] = KVEXPANSWER_NOCONFIRM;
  NMTVKEYDOWN del{};
  del.wVKey = VK_DELETE;
  EXPECT_EQ(FromTree(del, TVN_KEYDOWN), 1);
  EXPECT_EQ(g_expWinDeleteKind, static_cast<UINT>(KVEXPOP_ONE));
  EXPECT_EQ(g_expWinDeleting, std::vector<std::u16string>{root_ + u"\\a\\drums"});
  EXPECT_FALSE(std::filesystem::exists(dir_.file("a/drums")));
  ASSERT_FALSE(g_expWinCodes.empty());
  EXPECT_EQ(g_expWinCodes.back(), static_cast<UINT>(KVEXPN_DELETED));
  EXPECT_EQ(NodeText(Node(TVGN_CARET)), u"a");
  EXPECT_EQ(ChildNamed(Node(TVGN_CARET), u"drums"), nullptr);
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"bass", u"aa.wav", u"zz.wav"}));

  // Command 40034 with the focus in the tree deletes its selected folder.
  a = Node(TVGN_CARET);
  Select(ChildNamed(a, u"bass"));
  SetFocus(TreeView());
  SendMessageW(explorer_, WM_COMMAND, KVEXPCMD_DELETE, 0);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("a/bass")));
  EXPECT_EQ(Rows(), (std::vector<std::u16string>{u"aa.wav", u"zz.wav"}));

  // Several files of the list through the storage: both go, their folder stays.
  SelectOnly(RowNamed(u"aa.wav"));
  AlsoSelect(RowNamed(u"zz.wav"));
  Key(VK_DELETE);
  EXPECT_FALSE(std::filesystem::exists(dir_.file("a/aa.wav")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("a/zz.wav")));
  EXPECT_TRUE(Rows().empty());
}

// Deleting a favourite in My Favorites' list removes the favourite (the
// storage finds it by its record's index) and leaves its folder alone.
TEST_F(ExplorerWindow, DeletingAFavouriteRemovesOnlyTheFavourite) {
  tKVLIST* favourites = nullptr;
  ASSERT_EQ(KvExpFav_CreateList(&favourites, 4), S_OK);
  KvExpFav_Append(favourites, (u"*" + root_ + u"\\a*").c_str(), u"Here");
  _EXPMSG set{};
  set.message = EXPMSG_SETFAVORITES;
  set.items = favourites;
  ASSERT_EQ(storage_->Message(&set), S_OK);
  ASSERT_TRUE(OpenAt(KVEXPF_TREE | KVEXPF_DETAILS, u""));
  ASSERT_TRUE(KvExplorer_GoTo(explorer_, (std::u16string(storage_->desktopLabel) + u"\\*My Favorites*").c_str(), FALSE));
  ASSERT_EQ(Rows(), std::vector<std::u16string>{u"Here"});
  SelectOnly(0);
  g_expWinAnswers[KVEXPN_BEFOREDELETE] = KVEXPANSWER_NOCONFIRM;
  Key(VK_DELETE);
  KvList_DeleteList(favourites, 0, -1, TRUE);
  _EXPMSG get{};
  get.message = EXPMSG_GETFAVORITES;
  get.items = favourites;
  ASSERT_EQ(storage_->Message(&get), S_OK);
  EXPECT_EQ(favourites->count, 0);
  KvList_Destroy(favourites);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("a/b")));
  EXPECT_TRUE(Rows().empty());
}

// Message 1548 for a folder the list does not show reads only that folder's
// branch again: the rest of the tree (and the selection) stays as it was,
// and a selection inside the branch comes back to its folder.
TEST_F(ExplorerWindow, AChangeElsewhereReadsOnlyThatBranchAgain) {
  ASSERT_TRUE(OpenAt(KVEXPF_TREE | KVEXPF_DETAILS, u"\\a\\b2"));
  HTREEITEM b2 = Node(TVGN_CARET);
  HTREEITEM a = Node(TVGN_PARENT, b2);
  HTREEITEM b = ChildNamed(a, u"b");
  ASSERT_NE(b, nullptr);
  SendMessageW(TreeView(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(b));
  auto children = [&](HTREEITEM n) {
    std::vector<std::u16string> out;
    for (HTREEITEM c = Node(TVGN_CHILD, n); c; c = Node(TVGN_NEXT, c)) out.push_back(NodeText(c));
    return out;
  };
  ASSERT_EQ(children(b), std::vector<std::u16string>{u"c"});

  // A file in a folder new to b: b is read again (and stays open); the
  // selected folder keeps its node, and the parent hears nothing.
  std::system(("mkdir -p '" + dir_.file("a/b/new") + "'").c_str());
  const std::u16string added = root_ + u"\\a\\b\\new\\x.wav";
  g_expWinCodes.clear();
  SendMessageW(explorer_, KVEXPM_PATHCHANGED, 0, reinterpret_cast<LPARAM>(added.c_str()));
  EXPECT_EQ(children(b), (std::vector<std::u16string>{u"c", u"new"}));
  EXPECT_EQ(Node(TVGN_CARET), b2);
  EXPECT_EQ(ChildNamed(a, u"b2"), b2);
  EXPECT_TRUE(g_expWinCodes.empty());
  // Inside a folder the tree holds but never opened: nothing to read again.
  const std::u16string deep = root_ + u"\\a\\b\\c\\x.wav";
  SendMessageW(explorer_, KVEXPM_PATHCHANGED, 0, reinterpret_cast<LPARAM>(deep.c_str()));
  EXPECT_EQ(Node(TVGN_CARET), b2);

  // The selection inside the branch read again comes back to its folder.
  Select(ChildNamed(b, u"c"));
  tarn_test::WriteFile(dir_.file("a/b/c/take.wav"), "x");
  const std::u16string inB = root_ + u"\\a\\b\\y.wav";
  SendMessageW(explorer_, KVEXPM_PATHCHANGED, 0, reinterpret_cast<LPARAM>(inB.c_str()));
  ASSERT_NE(Node(TVGN_CARET), nullptr);
  EXPECT_EQ(NodeText(Node(TVGN_CARET)), u"c");
  EXPECT_EQ(Node(TVGN_PARENT, Node(TVGN_CARET)), b);
  EXPECT_EQ(Rows(), std::vector<std::u16string>{u"take.wav"});
}

TEST_F(ExplorerWindow, AStepwiseWalkOverThreeLevelsPostsThreeCompletionsAndLeavesNoWorker) {
  tKVEXPSETTINGS s{};
  s.storage = storage_;
  s.flags = KVEXPF_TREE;
  explorer_ = Make(&s);
  ASSERT_NE(explorer_, nullptr);
  // The desktop was opened at creation; Recordings, a and b are enumerated
  // on the worker; c is where it arrives.
  ASSERT_TRUE(KvExplorer_GoTo(explorer_, Tree(u"\\a\\b\\c").c_str(), TRUE));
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
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(g_expWinTitle, u"Exploring - " + root_ + u"\\a\\b\\c");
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

// The Views button steps through the four layouts and comes back to the
// first; with style 0x0080 it reaches only the tree. The region list and
// the summary strip each have their own command, and what is shown comes
// back through message 1538.
TEST_F(ExplorerWindow, TheViewCommandsShowTreeRegionsAndSummary) {
  struct Shown {
    bool tree, regions, summary;
    bool operator==(const Shown&) const = default;
  };
  auto shown = [&] {
    tKVEXPSETTINGS got{};
    SendMessageW(explorer_, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&got));
    // The parent is never shown: each pane's own visible style counts.
    auto on = [&](int pane) { return (GetWindowLongPtrW(GetDlgItem(explorer_, pane), GWL_STYLE) & WS_VISIBLE) != 0; };
    const bool tree = on(KVEXP_PANE_TREE), regions = on(KVEXP_PANE_REGIONS), summary = on(KVEXP_PANE_SUMMARY);
    EXPECT_EQ((got.flags & KVEXPF_TREE) != 0, tree);
    EXPECT_EQ((got.flags & KVEXPF_REGIONS) != 0, regions);
    return Shown{tree, regions, summary};
  };
  auto views = [&] { SendMessageW(explorer_, WM_COMMAND, KVEXPCMD_VIEWS, 0); };
  tKVEXPSETTINGS s{};
  s.storage = storage_;
  s.flags = KVEXPF_TREE | KVEXPF_SUMMARY;
  s.regionSplit = 250;
  explorer_ = Make(&s, 600, 0x2451);
  ASSERT_NE(explorer_, nullptr);
  EXPECT_EQ(shown(), (Shown{true, false, true}));
  const Shown cycle[] = {{true, true, true}, {false, true, true}, {false, false, true}, {true, false, true}};
  for (const Shown& next : cycle) {
    views();
    EXPECT_EQ(shown(), next);
  }
  SendMessageW(explorer_, WM_COMMAND, KVEXPCMD_REGIONLIST, 0);
  EXPECT_EQ(shown(), (Shown{true, true, true}));
  // The region list sits below the splitter, the file list ends above the strip.
  RECT list{}, regions{}, strip{};
  GetWindowRect(GetDlgItem(explorer_, KVEXP_PANE_LIST), &list);
  GetWindowRect(GetDlgItem(explorer_, KVEXP_PANE_REGIONS), &regions);
  GetWindowRect(GetDlgItem(explorer_, KVEXP_PANE_SUMMARY), &strip);
  EXPECT_EQ(list.bottom, strip.top);
  EXPECT_LT(strip.bottom, regions.top);
  SendMessageW(explorer_, WM_COMMAND, KVEXPCMD_SUMMARY, 0);
  EXPECT_EQ(shown(), (Shown{true, true, false}));
  DestroyWindow(explorer_);

  s.flags = KVEXPF_TREE | KVEXPF_REGIONS;
  explorer_ = Make(&s, 600, 0x24D0);
  ASSERT_NE(explorer_, nullptr);
  EXPECT_EQ(shown(), (Shown{true, true, false}));
  views();
  EXPECT_EQ(shown(), (Shown{false, true, false}));
  views();
  EXPECT_EQ(shown(), (Shown{true, true, false}));
  // Without a region list the command changes nothing.
  DestroyWindow(explorer_);
  s.flags = KVEXPF_TREE;
  explorer_ = Make(&s, 600, 0x2450);
  ASSERT_NE(explorer_, nullptr);
  SendMessageW(explorer_, WM_COMMAND, KVEXPCMD_REGIONLIST, 0);
  EXPECT_EQ(shown(), (Shown{true, false, false}));
}

}  // namespace
