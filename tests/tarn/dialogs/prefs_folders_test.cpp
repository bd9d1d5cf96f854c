// The Folders page over a chooser, message box and free space of the
// test's own: the temporary-files root refused inside this run's folder
// (whole path components, as the file system compares them) or on a full
// drive, a typed record folder stored on OK, the single/separate switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/prefs/prefs_folders.h"
#include "dialogs/prefsheet.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/message.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"

namespace {

// What the page meets outside itself: the folder the chooser gives, the run folder and the free
// space. Tests change these fields between steps and read the message ids the page asked for.
struct FoldersTestWorld {
  std::u16string pick;  // empty: the chooser is cancelled
  std::u16string run;
  // Far above the 1000 KB that the page asks for, so tests that are not about space never meet
  // that refusal.
  DWORD freeKb = 100000;
  std::vector<UINT> messages;
};
FoldersTestWorld* g_foldersTest = nullptr;

// The page's outside calls, answered without any window: chooser, message box, free space and run
// folder. The lambdas capture nothing and reach the test through g_foldersTest.
const tKVFOLDERSPAGESERVICES kFoldersTestServices = {
    [](HWND, LPCWSTR, LPWSTR folder, UINT capacity) -> HRESULT {
      // S_FALSE is a success code, so a cancel differs from S_OK only by its value, and the buffer
      // is left untouched.
      if (g_foldersTest->pick.empty()) return S_FALSE;
      lstrcpynW(folder, g_foldersTest->pick.c_str(), static_cast<int>(capacity));
      return S_OK;
    },
    [](HWND, UINT id) -> int {
      g_foldersTest->messages.push_back(id);
      return IDOK;
    },
    [](LPCWSTR) -> DWORD { return g_foldersTest->freeKb; },
    []() -> LPCWSTR { return g_foldersTest->run.c_str(); },
};

class PrefsFolders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    // run2 shares the first letters of run without lying inside it, which a plain prefix
    // comparison would get wrong.
    for (const char* d : {"run", "run2", "root", "record"}) std::filesystem::create_directories(dir_.file(d));
    world_.run = dir_.winPath("run");
    g_foldersTest = &world_;
    FoldersPage_SetServices(&kFoldersTestServices);
    Prefs_SetApplyServices(nullptr);
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    // A known root outside the run folder, set before the sheet opens, so a refused choice shows
    // as this value still in place.
    lstrcpynW(live_->tempFilesRoot, dir_.winPath("root").c_str(), KVPREFS_PATHCHARS);
  }
  void TearDown() override {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    FoldersPage_SetServices(nullptr);
    g_foldersTest = nullptr;
  }
  HWND Open() {
    window_ = Prefs_BeginSheet(nullptr, live_.get(), KVPREFPAGE_FOLDERS, FALSE, &sheet_);
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  void Command(UINT id, UINT code) {
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(page_, static_cast<int>(id))));
  }
  tarn_test::TempDir dir_;
  FoldersTestWorld world_;
  std::unique_ptr<tKVPREFS> live_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

TEST(PrefsFoldersPaths, InsideComparesWholeComponentsAndKeepsCase) {
  tarn_test::TempDir dir;
  const std::u16string run = dir.winPath("run");
  struct Case {
    std::u16string path;
    bool inside;
  };
  const Case cases[] = {
      {run, true},
      {run + u"\\", true},
      {run + u"\\undo\\x", true},
      {dir.winPath("run2"), false},  // shares the run folder's letters only
      {dir.winPath("RUN"), false},   // another folder where case counts
      {dir.winPath(), false},
      {u"", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FoldersPage_IsInside(c.path.c_str(), run.c_str()), c.inside)
        << std::string(c.path.begin(), c.path.end());
}

TEST_F(PrefsFolders, TheTemporaryRootIsRefusedInsideThisRunsFolderOrOnAFullDrive) {
  struct Case {
    const char* what;
    std::u16string pick;
    DWORD freeKb;
    std::vector<UINT> messages;
    bool stored;
  };
  // 1372 refuses a root inside the run folder and 1995 one with too little space. 999 KB is
  // refused and 1000 KB accepted, which pins the limit. An accepted folder brings message 1373,
  // and a cancel brings none.
  const Case cases[] = {
      {"this run's folder", dir_.winPath("run"), 100000, {1372}, false},
      {"inside it", dir_.winPath("run") + u"\\x", 100000, {1372}, false},
      {"999 KB free", dir_.winPath("run2"), 999, {1995}, false},
      {"a sibling with its letters", dir_.winPath("run2"), 1000, {1373}, true},
      {"cancelled", u"", 100000, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world_.pick = c.pick;
    world_.freeKb = c.freeKb;
    world_.messages.clear();
    ASSERT_NE(Open(), nullptr);
    Command(IDC_FOLDERS_TEMP_BROWSE, BN_CLICKED);
    EXPECT_EQ(world_.messages, c.messages);
    EXPECT_EQ(std::u16string(sheet_->pPrefs->tempFilesRoot), c.stored ? c.pick : dir_.winPath("root"));
    EXPECT_EQ(sheet_->fDirty != FALSE, c.stored);
    // Each row needs a new sheet, since an accepted root would leave the record changed. No row
    // presses OK, so live_ keeps its root for the next one. The handles are cleared because
    // TearDown would otherwise close them a second time.
    DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    window_ = nullptr;
    sheet_ = nullptr;
  }
}

TEST_F(PrefsFolders, ATypedRecordFolderIsStoredOnOkAndTheSwitchEnablesItsRows) {
  // Set explicitly, so the test does not depend on the default of the switch.
  live_->useSingleMediaPath = TRUE;
  ASSERT_NE(Open(), nullptr);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_FOLDERS_SINGLE_PATH)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_FOLDERS_RECORD)));
  // CheckDlgButton changes the mark without telling the page, so the click is sent separately. The
  // page then swaps which group of rows is enabled.
  CheckDlgButton(page_, IDC_FOLDERS_SEPARATE, BST_CHECKED);
  Command(IDC_FOLDERS_SEPARATE, BN_CLICKED);
  EXPECT_FALSE(sheet_->pPrefs->useSingleMediaPath);
  for (UINT id : {IDC_FOLDERS_SINGLE_PATH, IDC_FOLDERS_SINGLE_BROWSE})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, static_cast<int>(id)))) << id;
  for (UINT id : {IDC_FOLDERS_RECORD, IDC_FOLDERS_RECORD_BROWSE, IDC_FOLDERS_RENDER, 1781})
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, static_cast<int>(id)))) << id;

  const std::u16string typed = dir_.winPath("record");
  // The text alone stores nothing. Leaving the combo box hands it to the sheet's record, and OK
  // then copies that to the live one.
  SetDlgItemTextW(page_, IDC_FOLDERS_RECORD, typed.c_str());
  Command(IDC_FOLDERS_RECORD, CBN_KILLFOCUS);
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(std::u16string(live_->recordedMediaPath), typed);
  EXPECT_FALSE(live_->useSingleMediaPath);
}

TEST_F(PrefsFolders, BrowseFillsTheComboAndDefaultAllRestoresTheFolders) {
  ASSERT_NE(Open(), nullptr);
  // The chosen folder ends in a backslash, and the check below expects it to be stored exactly as
  // given.
  world_.pick = dir_.winPath("record") + u"\\";
  Command(IDC_FOLDERS_RECORD_BROWSE, BN_CLICKED);
  EXPECT_EQ(std::u16string(sheet_->pPrefs->recordedMediaPath), world_.pick);
  HWND combo = GetDlgItem(page_, IDC_FOLDERS_RECORD);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2) << "\"<Project>\" and the chosen folder";
  EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_FOLDERS_DEFAULT_ALL, BN_CLICKED), 0);
  // The defaults leave folders empty that validation fills in, so the expected value goes through
  // the same repair. Comparing with the raw defaults would fail.
  auto factory = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
  Prefs_Validate(factory.get());  // the folder repairs fill the empty ones
  EXPECT_EQ(std::u16string(sheet_->pPrefs->recordedMediaPath), std::u16string(factory->recordedMediaPath));
  EXPECT_EQ(sheet_->pPrefs->useSingleMediaPath, g_kvPrefsDefaults.useSingleMediaPath);
}

}  // namespace
