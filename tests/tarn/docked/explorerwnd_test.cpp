// The docked Explorer on a headless frame: shown in view slot 1 with its
// control, a first start's view, a MIDI file opened from the control going
// to the open list, the state kept in the preferences when it closes and
// read back when it opens again.
#include "docked/explorerwnd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/job.h"
#include "platform/win32.h"
#include "platform/window/listview.h"
#include "prefs/prefs.h"
#include "project/projsave.h"
#include "shell/openlist.h"
#include "support/test_env.h"
#include "tarn/shell/shell_support.h"
#include "tarnk/browse/explorer/expwindow.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/settings/reghelpers.h"

namespace {

std::vector<std::u16string> g_expWndTracks;

HRESULT ExpWndTest_Track(LPCWSTR path, const tKVOPENENTRY*) {
  g_expWndTracks.emplace_back(path);
  return S_OK;
}

HRESULT ExpWndTest_RunNow(tKVJOB* job, BOOL) {
  job->result = job->run(job, 0);
  const HRESULT finished = job->run(job, 1);
  ProjJobs_NoteResult(finished);
  Job_Free(job);
  return S_OK;
}

class DockedExplorer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KvMetric_Open(&metric_, u"DockedExplorerTest", 1, nullptr), S_OK);
    App_State().root = metric_;
    tKVOPENHOOKS hooks{};
    hooks.addFileAsNewTrack = ExpWndTest_Track;
    OpenList_SetHooks(&hooks);
    ProjJobs_SetRunner(ExpWndTest_RunNow);
    g_expWndTracks.clear();
  }
  void TearDown() override {
    Explorer_Show(TRUE);
    shell_test::PumpAll();
    ProjJobs_SetRunner(nullptr);
    OpenList_SetHooks(nullptr);
    App_State().root = nullptr;
    KvMetric_Close(metric_);
    KvMetric_DeleteAll(u"DockedExplorerTest", 1);
  }
  HKVMETRIC metric_ = nullptr;
  shell_test::ShellFixture shell_;
  tarn_test::TempDir dir_;
};

TEST_F(DockedExplorer, ItOpensWhatTheUserOpensAndKeepsItsStateAcrossOpenings) {
  ASSERT_NE(shell_.frame(), nullptr);
  ASSERT_NE(Explorer_Storage(), nullptr);
  EXPECT_EQ(Explorer_GetBrowser(), nullptr);
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  HWND browser = Explorer_GetBrowser();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(GetDlgCtrlID(browser), KVEXPLORER_CONTROLID);
  EXPECT_EQ(Explorer_Show(FALSE), 1);  // brought forward, not made again
  EXPECT_EQ(Explorer_GetBrowser(), browser);
  EXPECT_TRUE(Explorer_IsEnabled());
  tKVEXPSETTINGS first{};
  SendMessageW(browser, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&first));
  // A first start: media files only, Auto Preview, the tree and the summary.
  EXPECT_EQ(first.flags & 0x1F, 0x17u);

  // Media files only: the MIDI file shows, the text file does not; opened,
  // the MIDI file goes to the open list.
  tarn_test::WriteFile(dir_.file("song.mid"), std::string("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xFF\x2F\0", 26));
  tarn_test::WriteFile(dir_.file("notes.txt"), "x");
  std::u16string folder = dir_.winPath();
  folder.pop_back();
  SendMessageW(browser, KVEXPM_BROWSETO, 0, reinterpret_cast<LPARAM>(folder.c_str()));
  HWND list = GetDlgItem(browser, KVEXP_PANE_LIST);
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1);
  LVITEMW select{};
  select.state = select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  NMITEMACTIVATE dbl{};
  dbl.hdr.hwndFrom = list;
  dbl.hdr.idFrom = KVEXP_PANE_LIST;
  dbl.hdr.code = NM_DBLCLK;
  SendMessageW(browser, WM_NOTIFY, KVEXP_PANE_LIST, reinterpret_cast<LPARAM>(&dbl));
  EXPECT_EQ(g_expWndTracks, std::vector<std::u16string>{folder + u"\\song.mid"});

  // A rename in the list takes the file's side files along; a name that is
  // taken is refused with a message and changes nothing.
  tarn_test::WriteFile(dir_.file("song.mid.kvk"), "peaks");
  tarn_test::WriteFile(dir_.file("taken.mid"), "x");
  auto rename = [&](const char16_t* from, const char16_t* to) {
    LVFINDINFOW find{};
    find.flags = LVFI_STRING;
    find.psz = from;
    NMLVDISPINFOW edit{};
    edit.hdr.hwndFrom = list;
    edit.hdr.idFrom = KVEXP_PANE_LIST;
    edit.hdr.code = LVN_ENDLABELEDITW;
    edit.item.iItem = static_cast<int>(
        SendMessageW(list, LVM_FINDITEMW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    std::u16string text = to;
    edit.item.pszText = text.data();
    SendMessageW(browser, WM_NOTIFY, KVEXP_PANE_LIST, reinterpret_cast<LPARAM>(&edit));
  };
  SendMessageW(browser, KVEXPM_PATHCHANGED, 0, 0);
  rename(u"song.mid", u"beat.mid");
  EXPECT_TRUE(shell_test::Boxes().empty());
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("beat.mid.kvk")), "peaks");
  EXPECT_TRUE(tarn_test::ReadFile(dir_.file("song.mid.kvk")).empty());
  EXPECT_FALSE(tarn_test::ReadFile(dir_.file("beat.mid")).empty());
  shell_test::Boxes().clear();
  rename(u"beat.mid", u"taken.mid");
  EXPECT_FALSE(tarn_test::ReadFile(dir_.file("beat.mid")).empty());
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("beat.mid.kvk")), "peaks");
  EXPECT_EQ(shell_test::Boxes().size(), 1u);
  // A name typed without its extension: where extensions are hidden it keeps
  // the file's own; where they show, the change is asked about (No here).
  shell_test::Boxes().clear();
  rename(u"beat.mid", u"drum");
  if (KvIsExplorerFileExtHidden()) {
    EXPECT_EQ(tarn_test::ReadFile(dir_.file("drum.mid.kvk")), "peaks");
    EXPECT_TRUE(shell_test::Boxes().empty());
  } else {
    EXPECT_EQ(tarn_test::ReadFile(dir_.file("beat.mid.kvk")), "peaks");
    EXPECT_EQ(shell_test::Boxes().size(), 1u);
  }

  // Closed: the state is stored; opened again it comes back, in the same folder.
  KvExplorer_MoveSplitter(browser, 123);
  ASSERT_EQ(Explorer_Show(TRUE), 1);
  shell_test::PumpAll();
  EXPECT_EQ(Explorer_GetBrowser(), nullptr);
  BYTE stored[KVEXPSETTINGS_BYTES] = {};
  DWORD bytes = 0;
  ASSERT_EQ(KvGetMetricBinaryEx(metric_, KVEXPLORER_METRIC_STATE, stored, sizeof stored, &bytes), S_OK);
  EXPECT_EQ(bytes, static_cast<DWORD>(KVEXPSETTINGS_BYTES));
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  browser = Explorer_GetBrowser();
  ASSERT_NE(browser, nullptr);
  tKVEXPSETTINGS again{};
  SendMessageW(browser, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&again));
  EXPECT_EQ(again.treeWidth, 123);
  EXPECT_EQ(std::u16string(again.startFolder), folder);
  // A stored state of another size is not read: the next opening starts afresh.
  ASSERT_EQ(Explorer_Show(TRUE), 1);
  shell_test::PumpAll();
  const BYTE shortState[100] = {0xFF, 0xFF};
  ASSERT_EQ(KvSetMetricBinary(metric_, KVEXPLORER_METRIC_STATE, shortState, sizeof shortState), S_OK);
  ASSERT_EQ(Explorer_Show(FALSE), 1);
  browser = Explorer_GetBrowser();
  ASSERT_NE(browser, nullptr);
  tKVEXPSETTINGS fresh{};
  SendMessageW(browser, KVEXPM_GETSETTINGS, 0, reinterpret_cast<LPARAM>(&fresh));
  EXPECT_EQ(fresh.flags & 0x1F, 0x17u);
  EXPECT_EQ(fresh.treeWidth, first.treeWidth);

  // A changed preference reaches the storage: side files move with their media.
  auto* storage = static_cast<CExpStorageFS*>(Explorer_Storage());
  const BOOL related = g_kvPrefs.explorerHandlesRelatedFiles;
  g_kvPrefs.explorerHandlesRelatedFiles = !related;
  Explorer_ApplyRelatedFilesPref();
  EXPECT_EQ(storage->relatedFiles, related ? 0u : 1u);
  g_kvPrefs.explorerHandlesRelatedFiles = related;
  Explorer_ApplyRelatedFilesPref();
  EXPECT_EQ(storage->relatedFiles, related ? 1u : 0u);
}

}  // namespace
