// Dragging items in the explorer control on the headless window layer, with
// the mouse injected as the captured window gets it: drops on folders of the
// same file system move, on another (a tmpfs) copy; on empty list space only
// Ctrl copies; leaving and re-entering is told to the parent; losing the
// capture cancels; a drop the program forwards can make shortcuts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "platform/window/listview.h"
#include "platform/window/treeview.h"
#include "support/test_env.h"
#include "tarnk/browse/explorer/expitems.h"
#include "tarnk/browse/explorer/expstorage.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/browse/explorer/expwindow_internal.h"
#include "tarnk/core/containers/list.h"

namespace {

// Codes in the order they arrived. SetUp empties this, and a test may empty it again halfway so
// that its later checks see just what followed.
std::vector<UINT> g_expDragCodes;
// The parent's reply by notification code. A code without an entry is answered with 0, except code
// 1, which gets 15.
std::map<UINT, LRESULT> g_expDragAnswers;
// Paths taken out of notification 3's list, copied as strings so that the checks don't depend on
// that list after the handler returns.
std::vector<std::u16string> g_expDragDropped;

// Stands in for the program around the explorer. It reacts to WM_NOTIFY from id 1074, the child id
// OpenAt gives the explorer. The code is read into a local first, because the reply to
// notification 19 is written over n->code and the lookup at the end still needs the original one.
LRESULT CALLBACK ExpDragTest_ParentProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NOTIFY && w == 1074) {
    auto* n = reinterpret_cast<tKVEXPNOTIFY*>(l);
    const UINT code = n->code;
    g_expDragCodes.push_back(code);
    if (code == 3 && n->pointer) {
      auto* list = static_cast<tKVLIST*>(n->pointer);
      for (LONG i = 0; i < list->count; ++i) g_expDragDropped.emplace_back(static_cast<tKVEXPFILE*>(list->items)[i].path);
    }
    // Notification 19: the parent's choice is written over the code.
    if (code == 19 && g_expDragAnswers.count(19)) n->code = static_cast<UINT>(g_expDragAnswers[19]);
    // Without an entry, code 1 must not fall through to the usual 0: that is the answer
    // ARefusedStartLeavesNoDrag uses to refuse a drag, and no other test could then begin one.
    if (code == 1) return g_expDragAnswers.count(1) ? g_expDragAnswers[1] : 15;
    return g_expDragAnswers.count(code) ? g_expDragAnswers[code] : 0;
  }
  return DefWindowProcW(hwnd, msg, w, l);
}

// A storage callback that marks every listed item as one to reorder, and
// records the reorder it is asked for.
bool g_expDragReordering = false;
// Starts at -1 so that "no reorder was asked for" differs from 0, which means a drop with no rows
// after the line.
INT_PTR g_expDragRowsAfter = -1;
LONG g_expDragReordered = 0;
// Returns 1 when it has handled the message and filled in *result, and 0 to leave the message
// alone. Listing is handled by sending the same message to the storage again and then marking the
// items that come back.
int ExpDragTest_Reorder(CExpStorageFS* storage, _EXPMSG* m, DWORD_PTR, HRESULT* result) {
  if (m->message == EXPMSG_REORDER) {
    g_expDragRowsAfter = m->index;
    g_expDragReordered = m->items ? m->items->count : 0;
    m->value = 0;
    *result = S_OK;
    return 1;
  }
  // The flag is set while the nested Message call below runs, so a callback reached from there
  // returns 0 and lets the storage list its items. Without it the two would call each other
  // without end.
  if (m->message != EXPMSG_ENUMCHILDREN || g_expDragReordering) return 0;
  g_expDragReordering = true;
  *result = storage->Message(m);
  g_expDragReordering = false;
  auto* list = reinterpret_cast<tKVLIST*>(m->value);
  // Marking starts at index 1, so item 0 keeps its attributes. A null list skips the loop.
  for (LONG i = 1; list && i < list->count; ++i) KvExpItem_At(list, i)->attributes |= EXPATTR_DRAGKEYFLAG;
  return 1;
}

// Follows symbolic links, and counts any failure of stat as "not there".
bool ExpDragTest_Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Each test gets a fresh folder holding a/b, a/aa.wav and a/zz.wav, a storage rooted at it, and a
// visible parent window. The explorer itself comes from OpenAt, which must run before any helper
// that uses the list, the tree or the mouse. Drags are built from messages: BeginOn starts one,
// Mouse moves or ends it, and the results are read from the disk and from the recorded
// notifications.
class ExplorerDrag : public ::testing::Test {
 protected:
  // The window class is registered once for all the tests, before the first SetUp creates a parent
  // from it.
  static void SetUpTestSuite() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ExpDragTest_ParentProc;
    wc.lpszClassName = u"ExpDragTestParent";
    RegisterClassW(&wc);
  }
  void SetUp() override {
    g_expDragCodes.clear();
    g_expDragAnswers.clear();
    g_expDragDropped.clear();
    std::filesystem::create_directories(dir_.file("a/b"));
    tarn_test::WriteFile(dir_.file("a/aa.wav"), "x");
    tarn_test::WriteFile(dir_.file("a/zz.wav"), std::string(3000, 'x'));
    root_ = dir_.winPath();
    // Takes the last character off the folder's path before it is used as the root.
    root_.pop_back();
    storage_ = static_cast<CExpStorageFS*>(GetCExpStorageFS(nullptr, 0, nullptr));
    // This is the test's own reference, given back at the end of TearDown.
    storage_->AddRef();
    _EXPMSG m{};
    m.message = EXPMSG_SETROOT;
    m.path = u"Recordings";
    // root_ is a member, so the buffer stays valid for the whole test.
    m.buffer = root_.data();
    storage_->Message(&m);
    // The parent is 900 by 600 and the explorer 600 by 400, which leaves room for points inside
    // the parent but outside the explorer.
    parent_ = CreateWindowExW(0, u"ExpDragTestParent", u"", WS_POPUP | WS_VISIBLE, 0, 0, 900, 600, nullptr, nullptr,
                              nullptr, nullptr);
  }
  void TearDown() override {
    // Clears the key state so that a Ctrl held by one test can't turn the next test's drop into a
    // copy.
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    if (explorer_) DestroyWindow(explorer_);
    DestroyWindow(parent_);
    // The count reaches 0 only if the explorer has given back its references too, so both windows
    // must be destroyed before this.
    EXPECT_EQ(storage_->Release(), 0u);
  }
  // Call this before OpenAt: the rows get their mark while the folder is being listed. It also
  // resets the two reorder records, which SetUp leaves alone.
  void UseReorderingStorage() {
    storage_->callback = ExpDragTest_Reorder;
    g_expDragRowsAfter = -1;
    g_expDragReordered = 0;
  }
  // The text in below starts with a backslash and is added to the name given to the root: u"\\a"
  // opens the desktop label followed by \Recordings\a. False means that either the window or the
  // navigation failed.
  bool OpenAt(const char16_t* below) {
    tKVEXPSETTINGS s{};
    s.storage = storage_;
    s.flags = 0x4 | 0x20;  // tree shown, details view
    // For a child window the menu argument is its id. It has to stay 1074, or
    // ExpDragTest_ParentProc ignores the notifications.
    explorer_ = CreateWindowExW(0, KVEXPLORER_CLASS, u"", WS_CHILD | WS_VISIBLE | 0x24D0, 0, 0, 600, 400, parent_,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(1074)), nullptr, &s);
    return explorer_ &&
           KvExplorer_GoTo(explorer_, (std::u16string(storage_->desktopLabel) + u"\\Recordings" + below).c_str(), FALSE);
  }
  HWND List() { return GetDlgItem(explorer_, KVEXP_PANE_LIST); }
  HWND TreeView() { return GetDlgItem(explorer_, KVEXP_PANE_TREE); }
  // Searches from the top of the list and gives -1 when no row has that name, so check the result
  // before taking a point from it.
  int RowNamed(const char16_t* name) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = name;
    return static_cast<int>(SendMessageW(List(), LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
  }
  // A screen point in the middle of a row's label.
  POINT RowPoint(int row) {
    // The list view reads from left which part of the row is wanted, then overwrites the whole
    // rectangle with the answer.
    RECT r{LVIR_LABEL, 0, 0, 0};
    SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(List(), &p);
    return p;
  }
  // Halfway across and 10 pixels above the bottom edge. This is empty space as long as the few
  // rows of the test folder end above it.
  POINT EmptyListPoint() {
    RECT r{};
    GetClientRect(List(), &r);
    POINT p{r.right / 2, r.bottom - 10};
    ClientToScreen(List(), &p);
    return p;
  }
  HTREEITEM Node(UINT how, HTREEITEM from = nullptr) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(TreeView(), TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(from)));
  }
  std::u16string NodeText(HTREEITEM node) {
    // Zeroed first, so a failed query gives an empty name.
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
    // Expanding comes first because a tree view gives no rectangle for an item under a collapsed
    // parent, and NodePoint is used on the result.
    SendMessageW(TreeView(), TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    for (HTREEITEM c = Node(TVGN_CHILD, parent); c; c = Node(TVGN_NEXT, c))
      if (NodeText(c) == name) return c;
    return nullptr;
  }
  POINT NodePoint(HTREEITEM node) {
    RECT r{};
    std::memcpy(&r, &node, sizeof node);  // the item goes in, its rectangle comes out
    // TRUE asks for the rectangle of the text alone, so the middle falls on the label and not on
    // the indentation beside it.
    SendMessageW(TreeView(), TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r));
    POINT p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(TreeView(), &p);
    return p;
  }
  // Presses on a row (selecting only it) and begins dragging it as the list view does.
  void BeginOn(int row, bool right = false) {
    // Row -1 addresses all rows: a zero state under the LVIS_SELECTED mask deselects each of them.
    // Then the one row is selected and focused, so the drag carries a single file.
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    LVITEMW select{};
    select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&select));
    NMLISTVIEW begin{};
    begin.hdr.hwndFrom = List();
    begin.hdr.idFrom = KVEXP_PANE_LIST;
    begin.hdr.code = right ? LVN_BEGINRDRAG : LVN_BEGINDRAG;
    begin.iItem = row;
    SendMessageW(explorer_, WM_NOTIFY, KVEXP_PANE_LIST, reinterpret_cast<LPARAM>(&begin));
  }
  // The mouse as the explorer, holding the capture, gets it.
  void Mouse(UINT msg, POINT screen) {
    // Mouse messages carry client coordinates of the window that receives them, so even a point
    // over the list or tree is converted for the explorer. Outside it the values may be negative
    // or beyond its size.
    POINT c = screen;
    ScreenToClient(explorer_, &c);
    SendMessageW(explorer_, msg, msg == WM_MOUSEMOVE ? MK_LBUTTON : 0, MAKELPARAM(c.x, c.y));
  }
  // The move comes first so that the drag has seen the target before the button is released there.
  void DragTo(POINT screen) {
    Mouse(WM_MOUSEMOVE, screen);
    Mouse(WM_LBUTTONUP, screen);
  }
  void HoldCtrl(bool down) {
    // SetKeyboardState replaces the whole table, so other keys become released as well. The high
    // bit, 0x80, marks a key as down.
    BYTE keys[256] = {};
    if (down) keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
  }
  // The drag's notifications among the others (focus, selection).
  std::vector<UINT> DragCodes() {
    // Keeps codes 1 to 9 and 19 to 21 in their order of arrival.
    std::vector<UINT> out;
    for (UINT c : g_expDragCodes)
      if ((c >= 1 && c <= 9) || (c >= 19 && c <= 21)) out.push_back(c);
    return out;
  }
  size_t Count(UINT code) {
    size_t n = 0;
    for (UINT c : g_expDragCodes) n += c == code;
    return n;
  }

  tarn_test::TempDir dir_;
  std::u16string root_;
  CExpStorageFS* storage_ = nullptr;
  HWND parent_ = nullptr;
  // Null until OpenAt runs, which is why TearDown tests it before destroying it.
  HWND explorer_ = nullptr;
};

TEST_F(ExplorerDrag, AFileDroppedOnAFolderOfTheSameFileSystemIsMoved) {
  ASSERT_TRUE(OpenAt(u"\\a"));
  const int row = RowNamed(u"aa.wav");
  ASSERT_GE(row, 0);
  BeginOn(row);
  EXPECT_EQ(GetCapture(), explorer_);
  const int b = RowNamed(u"b");
  ASSERT_GE(b, 0);
  // Sent apart from the release so that the highlight can be checked while the drag is still going
  // on.
  Mouse(WM_MOUSEMOVE, RowPoint(b));
  // The folder under the cursor shows as the drop target.
  EXPECT_EQ(SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_DROPHILITED), b);
  Mouse(WM_LBUTTONUP, RowPoint(b));
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("a/b/aa.wav")));
  EXPECT_FALSE(ExpDragTest_Exists(dir_.file("a/aa.wav")));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_DROPHILITED), -1);
  // The parent heard the start and the drop with the dragged file.
  ASSERT_EQ(Count(1), 1u);
  // The recorded path is the one the file had before the move.
  ASSERT_EQ(g_expDragDropped.size(), 1u);
  EXPECT_EQ(g_expDragDropped[0], dir_.winPath("a/aa.wav"));
}

TEST_F(ExplorerDrag, AFileDroppedOnATreeFolderOfAnotherFileSystemIsCopied) {
  struct statfs fs {};
  // Whether a drop moves or copies depends on the two file systems, so the test needs two
  // different ones. On a single one the file would be moved and the last check would fail.
  if (statfs("/dev/shm", &fs) != 0 || fs.f_type != 0x01021994) GTEST_SKIP() << "no tmpfs at /dev/shm";
  struct statfs here {};
  statfs(dir_.path().c_str(), &here);
  if (here.f_type == fs.f_type) GTEST_SKIP() << "the test folder is on a tmpfs too";
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string shm = "/dev/shm/tarn-expdrag-" + std::to_string(getpid());
  std::filesystem::create_directories(shm);
  // The link makes the other file system's folder appear as a child of a in the tree. The drop
  // must go by where the link leads, not by where the link lies.
  std::filesystem::create_directory_symlink(shm, dir_.file("a/shm"));
  ASSERT_TRUE(OpenAt(u"\\a"));
  HTREEITEM a = Node(TVGN_CARET);
  HTREEITEM target = ChildNamed(a, u"shm");
  ASSERT_TRUE(target);
  BeginOn(RowNamed(u"aa.wav"));
  Mouse(WM_MOUSEMOVE, NodePoint(target));
  EXPECT_EQ(Node(TVGN_DROPHILITE), target);
  Mouse(WM_LBUTTONUP, NodePoint(target));
  EXPECT_TRUE(ExpDragTest_Exists(shm + "/aa.wav"));
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("a/aa.wav")));
  std::filesystem::remove_all(shm);
}

TEST_F(ExplorerDrag, OnEmptyListSpaceOnlyCtrlCopiesIntoTheFolderShown) {
  ASSERT_TRUE(OpenAt(u"\\a"));
  // Counts regular files, so folder b is left out: 2 at the start, 3 after the copy. The copy's
  // name is not checked, since the original keeps its own in the same folder.
  auto files = [&] {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.file("a"))) n += entry.is_regular_file();
    return n;
  };
  BeginOn(RowNamed(u"zz.wav"));
  DragTo(EmptyListPoint());
  EXPECT_EQ(files(), 2u) << "a drop on empty space without Ctrl did something";
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("a/zz.wav")));
  BeginOn(RowNamed(u"zz.wav"));
  // Ctrl goes down after the drag has begun and stays down through the release, so the drag has to
  // look at the key while it runs and not just at its start.
  HoldCtrl(true);
  DragTo(EmptyListPoint());
  HoldCtrl(false);
  EXPECT_EQ(files(), 3u) << "Ctrl did not copy the file into the folder shown";
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("a/zz.wav")));
}

// Message 1546 names what lies under a point: a row's file, the folder the
// list shows on its empty space, a tree folder; nothing outside the panes.
TEST_F(ExplorerDrag, AHitTestNamesTheFileOrFolderUnderAPoint) {
  ASSERT_TRUE(OpenAt(u"\\a"));
  // Lends the message a local buffer for the path and sets out->path back to null before
  // returning, so that the caller isn't left with a pointer to a dead array. An empty string means
  // nothing was found.
  const auto hit = [&](POINT p, tKVEXPHITTEST* out) {
    WCHAR path[MAX_PATH] = {};
    *out = tKVEXPHITTEST{};
    out->path = path;
    const LRESULT found = SendMessageW(explorer_, KVEXPM_HITTEST, MAKEWPARAM(p.x, p.y), reinterpret_cast<LPARAM>(out));
    const std::u16string text = found ? std::u16string(path) : std::u16string();
    out->path = nullptr;
    return text;
  };
  tKVEXPHITTEST out{};
  const int row = RowNamed(u"zz.wav");
  ASSERT_GE(row, 0);
  EXPECT_EQ(hit(RowPoint(row), &out), dir_.winPath("a") + u"\\zz.wav");
  EXPECT_EQ(out.row, row);
  EXPECT_EQ(out.node, nullptr);
  ASSERT_TRUE(out.list);
  EXPECT_GE(out.index, 0);
  // A folder's path is accepted with or without a trailing backslash, so these are cut off before
  // comparing.
  std::u16string folder = hit(EmptyListPoint(), &out);
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  EXPECT_EQ(folder, dir_.winPath("a"));
  // Empty space still names a folder, so row -1 is what tells it apart from a hit on a row.
  EXPECT_EQ(out.row, -1);
  HTREEITEM recordings = Node(TVGN_CARET);
  ASSERT_TRUE(recordings);
  HTREEITEM b = ChildNamed(recordings, u"b");
  ASSERT_TRUE(b);
  folder = hit(NodePoint(b), &out);
  while (!folder.empty() && folder.back() == u'\\') folder.pop_back();
  EXPECT_EQ(folder, dir_.winPath("a") + u"\\b");
  EXPECT_EQ(out.node, b);
  RECT all{};
  GetWindowRect(explorer_, &all);
  EXPECT_EQ(hit(POINT{all.right + 50, all.bottom + 50}, &out), u"");
}

TEST_F(ExplorerDrag, LeavingAndComingBackIsToldAndLosingTheCaptureCancels) {
  ASSERT_TRUE(OpenAt(u"\\a"));
  BeginOn(RowNamed(u"aa.wav"));
  // (800, 500) lies in the 900 by 600 parent but beyond the 600 by 400 explorer.
  POINT outside{800, 500};
  ClientToScreen(parent_, &outside);
  g_expDragAnswers[2] = 16;
  // Emptied after the drag has begun, so the start notification isn't in the sequence compared
  // below.
  g_expDragCodes.clear();
  Mouse(WM_MOUSEMOVE, outside);
  Mouse(WM_MOUSEMOVE, RowPoint(RowNamed(u"zz.wav")));
  EXPECT_EQ(DragCodes(), (std::vector<UINT>{20, 2, 21}));
  // Another window takes the mouse: the drag ends with notification 4 and moves nothing.
  SetCapture(parent_);
  // Leaves the mouse with no owner, so the parent doesn't keep it for the rest of the test.
  ReleaseCapture();
  EXPECT_EQ(DragCodes().back(), 4u);
  // A release that arrives after the cancel must not count as a drop.
  Mouse(WM_LBUTTONUP, RowPoint(RowNamed(u"b")));
  EXPECT_EQ(Count(3), 0u);
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("a/aa.wav")));
}

TEST_F(ExplorerDrag, ARefusedStartLeavesNoDrag) {
  ASSERT_TRUE(OpenAt(u"\\a"));
  // Replaces the default answer of 15, so this start is turned down.
  g_expDragAnswers[1] = 0;
  BeginOn(RowNamed(u"aa.wav"));
  EXPECT_EQ(GetCapture(), nullptr);
  // Sent although no drag is on: the explorer must not drop anything because of a stray button
  // release.
  Mouse(WM_LBUTTONUP, RowPoint(RowNamed(u"b")));
  EXPECT_EQ(Count(3), 0u);
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("a/aa.wav")));
}

TEST_F(ExplorerDrag, AForwardedDropOnAFolderDoesWhatTheParentChose) {
  ASSERT_TRUE(OpenAt(u"\\a"));
  // The file lies beside folder a, not in it, so it is no row of the list shown, and the explorer
  // knows it just through the forwarded items.
  tarn_test::WriteFile(dir_.file("elsewhere.wav"), "y");
  tKVLIST* items = nullptr;
  // The list belongs to the test: the same one serves the hover and all three drops, and is
  // destroyed at the end.
  ASSERT_EQ(KvList_CreateExZ(&items, sizeof(tKVEXPFILE), 4, 4, KVLIST_INPLACE, 0, 0, 0), S_OK);
  tKVEXPFILE f{};
  lstrcpynW(f.path, dir_.winPath("elsewhere.wav").c_str(), MAX_PATH);
  KvList_InsertOne(items, -1, &f);
  const POINT b = RowPoint(RowNamed(u"b"));
  const LPARAM at = MAKELPARAM(b.x, b.y);
  // Over a folder row: highlighted, and a cursor that takes it.
  const LRESULT cursor = SendMessageW(explorer_, KVEXPM_DRAGOVER, reinterpret_cast<WPARAM>(items), at);
  EXPECT_TRUE(cursor == 15 || cursor == 16) << cursor;
  EXPECT_EQ(SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_DROPHILITED), RowNamed(u"b"));
  // A hover without items ends the forwarded drag: the answer is 0 and the highlight goes away.
  EXPECT_EQ(SendMessageW(explorer_, KVEXPM_DRAGOVER, 0, at), 0);
  EXPECT_EQ(SendMessageW(List(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_DROPHILITED), -1);
  // The user cancels the choice: nothing happens.
  g_expDragAnswers[19] = 0;
  // The answer 0 is written over the notification's code, and the drop must then leave b as it
  // was.
  SendMessageW(explorer_, KVEXPM_DROP, reinterpret_cast<WPARAM>(items), at);
  EXPECT_EQ(Count(19), 1u);
  EXPECT_FALSE(ExpDragTest_Exists(dir_.file("a/b/elsewhere.wav")));
  // Create shortcuts.
  g_expDragAnswers[19] = 21;
  SendMessageW(explorer_, KVEXPM_DROP, reinterpret_cast<WPARAM>(items), at);
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("a/b/Shortcut to elsewhere.wav.lnk")));
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("elsewhere.wav")));
  // Copy.
  g_expDragAnswers[19] = 11;
  SendMessageW(explorer_, KVEXPM_DROP, reinterpret_cast<WPARAM>(items), MAKELPARAM(b.x, b.y));
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("a/b/elsewhere.wav")));
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("elsewhere.wav")));
  KvList_Destroy(items);
}

TEST_F(ExplorerDrag, RowsMarkedForReorderingDropOnTheInsertionLine) {
  UseReorderingStorage();
  ASSERT_TRUE(OpenAt(u"\\a"));
  const int rows = static_cast<int>(SendMessageW(List(), LVM_GETITEMCOUNT, 0, 0));
  // Folder b and the two sound files.
  ASSERT_EQ(rows, 3);
  const int zz = RowNamed(u"zz.wav");
  BeginOn(zz);
  // Dropped on the first row: the line lies above it, with every row after it.
  DragTo(RowPoint(0));
  // Just zz.wav was selected, so one item is handed over. With the line above row 0, all 3 rows
  // count as lying after it.
  EXPECT_EQ(g_expDragReordered, 1);
  EXPECT_EQ(g_expDragRowsAfter, rows);
  // Below the last row: none after it.
  BeginOn(zz);
  DragTo(EmptyListPoint());
  // 0 also proves that the second drop was reported, since the first one left 3 here.
  EXPECT_EQ(g_expDragRowsAfter, 0);
  // Nothing was copied or moved.
  EXPECT_TRUE(ExpDragTest_Exists(dir_.file("a/zz.wav")));
  EXPECT_FALSE(ExpDragTest_Exists(dir_.file("a/b/zz.wav")));
}


// One row drags the list view's own picture of it, several rows their
// outlines in dark grey; the hot spot sits right of the dragged row's icon,
// at the picture's bottom for one row and its middle for several.
TEST_F(ExplorerDrag, SeveralRowsDragTheirOutlines) {
  ASSERT_TRUE(OpenAt(u"\\a"));
  const int aa = RowNamed(u"aa.wav"), zz = RowNamed(u"zz.wav");
  ASSERT_GE(aa, 0);
  ASSERT_GE(zz, 0);
  // Gives the icon's rectangle and the union of icon and label, in list coordinates. The other
  // columns of the details view are not part of it.
  auto rowRect = [&](int row) {
    RECT icon{LVIR_ICON, 0, 0, 0}, label{LVIR_LABEL, 0, 0, 0}, whole{};
    SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&icon));
    SendMessageW(List(), LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&label));
    UnionRect(&whole, &icon, &label);
    return std::make_pair(icon, whole);
  };
  tarnexp::tKVEXPLORER* e = tarnexp::Exp_State(explorer_);
  ASSERT_NE(e, nullptr);
  const POINT start = RowPoint(zz);
  POINT startInList = start;
  ScreenToClient(List(), &startInList);

  POINT hot{};
  // The picture belongs to the caller, so each one made here is destroyed by the test.
  HIMAGELIST one = tarnexp::Exp_ListDragImage(e, {zz}, start, &hot);
  ASSERT_NE(one, nullptr);
  const auto [zzIcon, zzWhole] = rowRect(zz);
  int w = 0, h = 0;
  ImageList_GetIconSize(one, &w, &h);
  EXPECT_EQ(w, zzWhole.right - zzWhole.left);
  EXPECT_EQ(h, zzWhole.bottom - zzWhole.top);
  // The hot spot follows the cursor but stays right of the icon. With a row starting at 0 and an
  // icon ending at 20, a press at 60 gives 60 and a press at 5 would give 20.
  EXPECT_EQ(hot.x, std::max(startInList.x, zzIcon.right) - zzWhole.left);
  EXPECT_EQ(hot.y, h);
  ImageList_Destroy(one);

  // zz comes first as the dragged row, so the hot spot is still measured from its icon, now
  // against the left edge of both rows together.
  HIMAGELIST two = tarnexp::Exp_ListDragImage(e, {zz, aa}, start, &hot);
  ASSERT_NE(two, nullptr);
  const RECT aaWhole = rowRect(aa).second;
  RECT both{};
  UnionRect(&both, &zzWhole, &aaWhole);
  ImageList_GetIconSize(two, &w, &h);
  EXPECT_EQ(w, both.right - both.left);
  EXPECT_EQ(h, both.bottom - both.top);
  EXPECT_EQ(hot.x, std::max(startInList.x, zzIcon.right) - both.left);
  // Rows spanning 20 to 60 would give 40 - 20 = 20, half the picture's height.
  EXPECT_EQ(hot.y, (both.top + both.bottom) / 2 - both.top);
  // Drawn over a white sheet: each row's outline is dark grey, the space
  // inside it shows through.
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // Made from the screen's context because a new memory context starts with a monochrome bitmap,
  // on which the grey could not be told from black or white.
  HBITMAP sheet = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, sheet);
  RECT all{0, 0, w, h};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ImageList_Draw(two, 0, dc, 0, 0, ILD_TRANSPARENT);
  for (const RECT& r : {zzWhole, aaWhole}) {
    // Turns list coordinates into picture coordinates. The bottom of a rectangle is exclusive,
    // hence the - 1 below: a row from 20 to 40 in a picture starting at 20 has its edges at 0 and
    // 19, and its middle at 10.
    const int top = r.top - both.top, left = r.left - both.left;
    EXPECT_EQ(GetPixel(dc, left, top), RGB(0x40, 0x40, 0x40));
    EXPECT_EQ(GetPixel(dc, left + 5, r.bottom - both.top - 1), RGB(0x40, 0x40, 0x40));
    EXPECT_EQ(GetPixel(dc, left + 5, top + (r.bottom - r.top) / 2), RGB(0xFF, 0xFF, 0xFF));
  }
  // The old bitmap goes back in first, since a bitmap can't be deleted while it is selected into a
  // context.
  SelectObject(dc, old);
  DeleteObject(sheet);
  DeleteDC(dc);
  ImageList_Destroy(two);

  // A real drag of both rows carries that picture until it is cancelled.
  LVITEMW select{};
  // The rows are selected by hand here because BeginOn would leave just one of them selected.
  select.state = select.stateMask = LVIS_SELECTED;
  SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(aa), reinterpret_cast<LPARAM>(&select));
  select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(List(), LVM_SETITEMSTATE, static_cast<WPARAM>(zz), reinterpret_cast<LPARAM>(&select));
  NMLISTVIEW begin{};
  begin.hdr.hwndFrom = List();
  begin.hdr.idFrom = KVEXP_PANE_LIST;
  begin.hdr.code = LVN_BEGINDRAG;
  begin.iItem = zz;
  SendMessageW(explorer_, WM_NOTIFY, KVEXP_PANE_LIST, reinterpret_cast<LPARAM>(&begin));
  ASSERT_NE(e->dragImage, nullptr);
  ImageList_GetIconSize(e->dragImage, &w, &h);
  EXPECT_EQ(h, both.bottom - both.top);
  // Cancels the drag as the system would. The explorer lives on, so its state can still be read to
  // see that the picture is gone.
  SendMessageW(explorer_, WM_CANCELMODE, 0, 0);
  EXPECT_EQ(e->dragImage, nullptr);
}

}  // namespace
