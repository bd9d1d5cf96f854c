// The folder browser over a real folder: preselection by path, branches read
// when opened, the callback's notices, the name field with validation, OK
// refused on Computer, and the item lists it hands back.
#include "platform/shell/browsefolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/com/taskmem.h"
#include "platform/files/shellfolder.h"
#include "platform/win32.h"
#include "platform/window/treeview.h"
#include "support/test_env.h"
#include "win_support.h"

namespace {

// One callback notice as recorded. The defaulted equality lets a test compare message and text
// together, and BFFM_INITIALIZED is stored with an empty text.
struct BrowseTestNotice {
  UINT msg;
  std::u16string text;  // the selected path, or the typed text
  bool operator==(const BrowseTestNotice&) const = default;
};

// Notices are kept in arrival order. The timer procedure takes no context pointer, so the tests,
// the callback and the timer share these globals. SetUp resets all but g_browseDrive, which a test
// assigns before it starts the timer.
std::vector<BrowseTestNotice> g_browseNotices;
std::u16string g_browsePreselect;
// The callback's answer to BFFM_VALIDATEFAILEDW: nonzero keeps the browser open, 0 lets it close.
int g_browseValidateAnswer = 1;
HWND g_browseDialog = nullptr;
std::function<void(HWND)> g_browseDrive;

// Stores the dialog's handle on every call, which is what lets BrowseTestDrive start its work,
// then records the three messages the tests look at.
int CALLBACK BrowseTestCallback(HWND dlg, UINT msg, LPARAM l, LPARAM) {
  g_browseDialog = dlg;
  if (msg == BFFM_INITIALIZED) {
    // Recorded before the preselection is sent, because selecting a folder can call back with
    // BFFM_SELCHANGED before SendMessageW returns, and the tests expect this notice first.
    g_browseNotices.push_back({msg, u""});
    if (!g_browsePreselect.empty())
      SendMessageW(dlg, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(g_browsePreselect.c_str()));
  } else if (msg == BFFM_SELCHANGED) {
    // Zeroed, so a selection without a path, such as Computer, is recorded as an empty string.
    WCHAR path[MAX_PATH] = {};
    SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(l), path);
    g_browseNotices.push_back({msg, path});
  } else if (msg == BFFM_VALIDATEFAILEDW) {
    g_browseNotices.push_back({msg, reinterpret_cast<LPCWSTR>(l)});
    return g_browseValidateAnswer;
  }
  return 0;
}

// SHBrowseForFolderW does not return until the dialog closes, so a test's steps run from a thread
// timer that the dialog's message loop dispatches. Ticks with no dialog handle stored do nothing.
void CALLBACK BrowseTestDrive(HWND, UINT, UINT_PTR id, DWORD) {
  if (!g_browseDialog) return;
  // The timer is killed before the steps run, so a step that pumps messages cannot start them a
  // second time.
  KillTimer(nullptr, id);
  auto drive = std::move(g_browseDrive);
  drive(g_browseDialog);
}

// The press is sent, not posted: when this returns the dialog has handled it, and the caller can
// test IsWindow at once.
void BrowseTestPress(HWND dlg, int id) {
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

// Finds the tree's caret item, then asks for its text by handle. The buffer is zeroed, so no
// selection gives an empty string.
std::u16string BrowseTestSelectedText(HWND dlg) {
  HWND tree = GetDlgItem(dlg, PLAT_BFF_TREE);
  WCHAR text[MAX_PATH] = {};
  TVITEMW it{};
  it.mask = TVIF_TEXT | TVIF_HANDLE;
  it.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  it.pszText = text;
  it.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
  return text;
}

std::u16string BrowseTestPathOf(PCIDLIST_ABSOLUTE list) {
  WCHAR path[MAX_PATH] = {};
  SHGetPathFromIDListW(list, path);
  return path;
}

class FolderBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    g_browseNotices.clear();
    g_browsePreselect.clear();
    g_browseValidateAnswer = 1;
    g_browseDialog = nullptr;
    // The tree on disk is takes/best, takes/loop.wav and mixes. The wave file is there to show
    // that files stay out of the browser.
    std::system(("mkdir -p '" + dir_.file("takes/best") + "' '" + dir_.file("mixes") + "'").c_str());
    tarn_test::WriteFile(dir_.file("takes/loop.wav"), "x");
  }
  void TearDown() override { win_test::Reset(); }

  // The record points into the fixture's name_, so it must not outlive the test. pidlRoot stays
  // null unless a test sets it.
  BROWSEINFOW Record(UINT flags) {
    BROWSEINFOW bi{};
    bi.lpszTitle = u"Choose a folder";
    bi.pszDisplayName = name_;
    bi.ulFlags = flags;
    bi.lpfn = BrowseTestCallback;
    return bi;
  }

  tarn_test::TempDir dir_;
  WCHAR name_[MAX_PATH] = {};
};

TEST_F(FolderBrowser, PreselectsByPathReadsBranchesWhenOpenedAndReturnsTheHighlightedFolder) {
  // The trailing backslash must not matter: the notice expected below carries the path without it.
  g_browsePreselect = dir_.winPath("takes") + u"\\";
  BROWSEINFOW bi = Record(BIF_RETURNONLYFSDIRS);
  std::u16string highlighted, title;
  int kidsBefore = -1, kidsAfter = -1;
  // Capturing by reference works because the steps run while SHBrowseForFolderW is still on this
  // function's stack.
  g_browseDrive = [&](HWND dlg) {
    highlighted = BrowseTestSelectedText(dlg);
    WCHAR text[64] = {};
    GetDlgItemTextW(dlg, PLAT_BFF_TITLE, text, 64);
    title = text;
    // "takes" was opened on the way down to it; its own branch is read only when it opens.
    HWND tree = GetDlgItem(dlg, PLAT_BFF_TREE);
    auto takes = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    kidsBefore = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(takes)) ? 1 : 0;
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(takes));
    auto best = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(takes)));
    // 1 needs a first child with no next sibling; were loop.wav listed beside "best", this would
    // be 0.
    kidsAfter = best && !SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(best)) ? 1 : 0;
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(best));
    BrowseTestPress(dlg, IDOK);
  };
  // Started before the browser, since the next call blocks until a step closes the dialog.
  SetTimer(nullptr, 0, 10, BrowseTestDrive);
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(BrowseTestPathOf(chosen), dir_.winPath("takes") + u"\\best");
  EXPECT_EQ(std::u16string(name_), u"best");
  EXPECT_EQ(highlighted, u"takes");
  EXPECT_EQ(title, u"Choose a folder");
  EXPECT_EQ(kidsBefore, 0);
  EXPECT_EQ(kidsAfter, 1);  // "best" only: files are not listed
  ASSERT_GE(g_browseNotices.size(), 3u);
  EXPECT_EQ(g_browseNotices.front(), (BrowseTestNotice{BFFM_INITIALIZED, u""}));
  // Only the last two selections are checked by position, so extra notices before the preselection
  // do no harm.
  EXPECT_EQ(g_browseNotices[g_browseNotices.size() - 2], (BrowseTestNotice{BFFM_SELCHANGED, dir_.winPath("takes")}));
  EXPECT_EQ(g_browseNotices.back(), (BrowseTestNotice{BFFM_SELCHANGED, dir_.winPath("takes") + u"\\best"}));
  // The returned item list belongs to the caller.
  ILFree(chosen);
}

TEST_F(FolderBrowser, ComputerHasNoPathSoOkIsRefusedAndCancelAnswersNull) {
  PIDLIST_ABSOLUTE root = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &root), S_OK);
  BROWSEINFOW bi = Record(BIF_RETURNONLYFSDIRS);
  bi.pidlRoot = root;
  // Each flag starts at the opposite of what is expected, so steps that never ran would fail the
  // test.
  bool okEnabled = true, stillOpen = false, okOnDrive = false;
  std::u16string top;
  g_browseDrive = [&](HWND dlg) {
    top = BrowseTestSelectedText(dlg);
    okEnabled = IsWindowEnabled(GetDlgItem(dlg, IDOK));
    // The command goes straight to the dialog, so it arrives although the OK button is disabled;
    // the dialog itself has to refuse it.
    BrowseTestPress(dlg, IDOK);  // refused: Computer is no folder
    stillOpen = IsWindow(dlg);
    SendMessageW(dlg, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"Z:\\"));
    okOnDrive = IsWindowEnabled(GetDlgItem(dlg, IDOK));
    BrowseTestPress(dlg, IDCANCEL);
  };
  SetTimer(nullptr, 0, 10, BrowseTestDrive);
  EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
  EXPECT_EQ(top, u"Computer");
  EXPECT_FALSE(okEnabled);
  EXPECT_TRUE(stillOpen);
  EXPECT_TRUE(okOnDrive);
  EXPECT_EQ(std::u16string(name_), u"");
  ILFree(root);
}

TEST_F(FolderBrowser, TypedNamesAreTakenBelowTheHighlightAndBadOnesAskTheCallback) {
  g_browsePreselect = dir_.winPath();
  BROWSEINFOW bi = Record(BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_VALIDATE | BIF_NEWDIALOGSTYLE);
  bool openAfterRefusal = false;
  g_browseDrive = [&](HWND dlg) {
    SetDlgItemTextW(dlg, PLAT_BFF_EDIT, u"nowhere");
    g_browseValidateAnswer = 1;  // keep the browser open
    BrowseTestPress(dlg, IDOK);
    openAfterRefusal = IsWindow(dlg) != FALSE;
    SetDlgItemTextW(dlg, PLAT_BFF_EDIT, u"mixes");
    // "mixes" is resolved below the preselected folder, the highlight at this point.
    BrowseTestPress(dlg, IDOK);
  };
  SetTimer(nullptr, 0, 10, BrowseTestDrive);
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&bi);
  ASSERT_NE(chosen, nullptr);
  EXPECT_TRUE(openAfterRefusal);
  EXPECT_EQ(BrowseTestPathOf(chosen), dir_.winPath("mixes"));
  EXPECT_EQ(std::u16string(name_), u"mixes");
  // The refusal is still the last notice, so taking "mixes" reported neither a selection nor a
  // failure.
  EXPECT_EQ(g_browseNotices.back(), (BrowseTestNotice{BFFM_VALIDATEFAILEDW, u"nowhere"}));
  CoTaskMemFree(chosen);

  // A callback that answers 0 lets the browser close with nothing chosen.
  g_browseNotices.clear();
  g_browseDrive = [&](HWND dlg) {
    SetDlgItemTextW(dlg, PLAT_BFF_EDIT, u"nowhere");
    g_browseValidateAnswer = 0;
    BrowseTestPress(dlg, IDOK);
  };
  // A new timer is needed because the first one killed itself when it ran its steps.
  SetTimer(nullptr, 0, 10, BrowseTestDrive);
  EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
  EXPECT_EQ(g_browseNotices.back(), (BrowseTestNotice{BFFM_VALIDATEFAILEDW, u"nowhere"}));
}

TEST(FolderBrowserItemLists, NameTheirFolderAndAnswerWithoutOneForComputer) {
  PIDLIST_ABSOLUTE computer = nullptr, desktop = nullptr;
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer), S_OK);
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
  // Starts as "x" to prove that a failed call empties the buffer.
  WCHAR path[MAX_PATH] = {u'x'};
  EXPECT_FALSE(SHGetPathFromIDListW(computer, path));
  EXPECT_EQ(path[0], 0);
  EXPECT_TRUE(Plat_IdListIsComputer(computer));
  WCHAR desktopDir[MAX_PATH] = {};
  // The desktop comparison is made only where the desktop directory can be resolved.
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, 0, desktopDir))) {
    EXPECT_TRUE(SHGetPathFromIDListW(desktop, path));
    EXPECT_EQ(std::u16string(path), std::u16string(desktopDir));
  }
  // The accented letters and the space must survive the trip from path to item list and back.
  PIDLIST_ABSOLUTE folder = Plat_IdListFromPath(u"Z:\\tmp\\d\u00e9j\u00e0 vu");
  EXPECT_TRUE(SHGetPathFromIDListW(folder, path));
  EXPECT_EQ(std::u16string(path), u"Z:\\tmp\\d\u00e9j\u00e0 vu");
  EXPECT_FALSE(Plat_IdListIsComputer(folder));
  EXPECT_FALSE(SHGetPathFromIDListW(nullptr, path));
  // The shell's allocator frees what the shell hands out.
  LPMALLOC malloc = nullptr;
  ASSERT_EQ(SHGetMalloc(&malloc), S_OK);
  // Item lists from both sources go through the allocator here, while the desktop's goes through
  // ILFree below.
  malloc->Free(folder);
  malloc->Free(computer);
  malloc->Release();
  ILFree(desktop);
}

}  // namespace
