// The open list: classification of a fixture set from bytes only, the
// one-project rule, and the recent-projects list in the registry and menu.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window/modal.h"
#include "project/projsave.h"
#include "host/job.h"
#include "platform/window/menu.h"
#include "project/projprefs.h"
#include "project/recent.h"
#include "shell/appstate.h"
#include "shell/openlist.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/settings/metric.h"
#include "res/commandids.h"

namespace openlisttest {

std::string OpenTest_Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A minimal module with an export table naming `entry`.
std::string OpenTest_Module(const char* entry) {
  std::string b(0x400, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  auto put32 = [&](size_t at, uint32_t v) { b.replace(at, 4, OpenTest_Le32(v)); };
  auto put16 = [&](size_t at, uint16_t v) {
    b[at] = char(v);
    b[at + 1] = char(v >> 8);
  };
  put32(60, 0x40);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  put16(0x40 + 6, 1);       // one section
  put16(0x40 + 20, 0xE0);   // optional header size (PE32)
  const size_t opt = 0x40 + 24;
  put16(opt, 0x10B);
  put32(opt + 92, 16);      // data directories
  put32(opt + 96, 0x1000);  // export table RVA
  put32(opt + 100, 0x100);
  const size_t section = opt + 0xE0;
  put32(section + 8, 0x200);    // virtual size
  put32(section + 12, 0x1000);  // virtual address
  put32(section + 16, 0x200);   // raw size
  put32(section + 20, 0x200);   // raw pointer
  // Export directory at file 0x200: one name at RVA 0x1040 via the list at 0x1030.
  put32(0x200 + 24, 1);
  put32(0x200 + 32, 0x1030);
  put32(0x230, 0x1040);
  b.replace(0x240, std::strlen(entry) + 1, std::string(entry) + '\0');
  return b;
}

class OpenListTest : public ::testing::Test {
 protected:
  std::u16string Write(const std::string& name, const std::string& bytes) {
    tarn_test::WriteFile(dir.file(name), bytes);
    return dir.winPath(name);
  }
  tarn_test::TempDir dir;
};

TEST_F(OpenListTest, ClassifiesFixtureSetFromBytes) {
  std::string zipHead = OpenTest_Le32(0x04034B50u) + std::string(60, '\0');
  const struct {
    const char* name;
    std::string bytes;
    DWORD kind;
  } cases[] = {
      {"a.trn-zip", zipHead, KVOPEN_KIND_ZIPPEDPROJECT},
      {"b.zip", zipHead, KVOPEN_KIND_ZIP},
      {"c.trn", "RIFF" + OpenTest_Le32(4) + "TARN", KVOPEN_KIND_OLDERPROJECT},
      {"d.cda", "anything", KVOPEN_KIND_CDTRACK},
      {"e.dll", OpenTest_Module("DllRegisterServer"), KVOPEN_KIND_PLUGIN},
      {"f.dll", OpenTest_Module("SomethingElse"), KVOPEN_KIND_PROGRAM},
      {"g.kvk", "peaks", KVOPEN_KIND_PEAKS},
      {"h.DLS", "dls", KVOPEN_KIND_DLS},
      {"i.kvk", zipHead, KVOPEN_KIND_ZIPPEDPROJECT},
  };
  for (const auto& c : cases) {
    DWORD kind = 0;
    EXPECT_EQ(File_ClassifyForOpen(Write(c.name, c.bytes).c_str(), &kind), S_OK) << c.name;
    EXPECT_EQ(kind, c.kind) << c.name;
  }
  DWORD kind = 0;
  EXPECT_EQ(File_ClassifyForOpen(dir.winPath("missing.trn").c_str(), &kind), KVERR_FILEOPEN);
  EXPECT_EQ(kind, KVOPEN_KIND_UNRECOGNISED);
}

TEST_F(OpenListTest, ExportTableChecksStayInBounds) {
  std::string good = OpenTest_Module("DllRegisterServer");
  EXPECT_TRUE(File_ExportsSelfRegistration(reinterpret_cast<const BYTE*>(good.data()), good.size()));
  // Every cut of the module must be answered without reading past it.
  for (size_t cut = 0; cut < good.size(); cut += 7) {
    std::string part = good.substr(0, cut);
    File_ExportsSelfRegistration(reinterpret_cast<const BYTE*>(part.data()), part.size());
  }
  std::string hostile = good;
  hostile.replace(0x200 + 24, 4, OpenTest_Le32(0x7FFFFFFF));  // name count
  EXPECT_FALSE(File_ExportsSelfRegistration(reinterpret_cast<const BYTE*>(hostile.data()), hostile.size()));
  hostile = good;
  hostile.replace(0x40 + 6, 2, std::string("\xFF\xFF", 2));  // section count
  EXPECT_FALSE(File_ExportsSelfRegistration(reinterpret_cast<const BYTE*>(hostile.data()), hostile.size()));
}

TEST_F(OpenListTest, OneProjectOfAKindGoesFirst) {
  tKVLIST* list = nullptr;
  const std::u16string media = Write("m.bin", "plain");
  ASSERT_EQ(OpenList_AddEx(&list, media.c_str(), 0, 0, -1, 0, 0, KVOPEN_KIND_AUDIO, 0, FALSE), S_OK);
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\p1.trn", 0, 0, -1, 0, 0, KVOPEN_KIND_PROJECT, 0, FALSE), S_OK);
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\p2.trn", 0, 0, -1, 0, 0, KVOPEN_KIND_PROJECT, 0, FALSE), S_OK);
  ASSERT_EQ(OpenList_Count(list), 2);
  EXPECT_EQ(std::u16string(OpenList_At(list, 0)->path), u"Z:\\p1.trn");
  // Allowed, a second one goes first; another project kind always goes first.
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\p3.trn", 0, 0, -1, 0, 0, KVOPEN_KIND_PROJECT, 0, TRUE), S_OK);
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\old.trn", 0, 0, -1, 0, 0, KVOPEN_KIND_OLDERPROJECT, 0, FALSE), S_OK);
  ASSERT_EQ(OpenList_Count(list), 4);
  EXPECT_EQ(std::u16string(OpenList_At(list, 0)->path), u"Z:\\old.trn");
  EXPECT_EQ(std::u16string(OpenList_At(list, 1)->path), u"Z:\\p3.trn");
  // Normalising keeps the first project only and drops the unrecognised.
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\x", 0, 0, -1, 0, 0, KVOPEN_KIND_UNRECOGNISED, 0, FALSE), S_OK);
  DWORD bits = 0;
  ASSERT_EQ(OpenList_Normalize(list, TRUE, &bits, TRUE), S_OK);
  EXPECT_EQ(bits & (1u << (KVOPEN_KIND_PROJECT - 1)), 1u << (KVOPEN_KIND_PROJECT - 1));
  ASSERT_EQ(OpenList_Count(list), 2);
  EXPECT_EQ(OpenList_At(list, 0)->kind, KVOPEN_KIND_OLDERPROJECT);
  EXPECT_EQ(OpenList_At(list, 1)->kind, KVOPEN_KIND_AUDIO);
  // A range given by the caller is flagged.
  tKVLIST* ranged = nullptr;
  ASSERT_EQ(OpenList_AddEx(&ranged, media.c_str(), 0, 10, -1, 0x10000, 0, KVOPEN_KIND_AUDIO, 0, FALSE), S_OK);
  EXPECT_EQ(OpenList_At(ranged, 0)->flags, KVOPEN_F_RANGE | 0x10000u);
  OpenList_Destroy(ranged);
  OpenList_Destroy(list);
}

std::vector<std::u16string>& OpenTest_Log() {
  static std::vector<std::u16string> log;
  return log;
}
HRESULT OpenTest_Older(LPCWSTR path) {
  OpenTest_Log().push_back(std::u16string(u"older ") + path);
  return S_OK;
}
HRESULT OpenTest_Track(LPCWSTR path, const tKVOPENENTRY*) {
  OpenTest_Log().push_back(std::u16string(u"track ") + path);
  return S_OK;
}
HRESULT OpenTest_RunNow(tKVJOB* job, BOOL) {
  job->result = job->run(job, 0);
  const HRESULT finished = job->run(job, 1);
  ProjJobs_NoteResult(finished);
  Job_Free(job);
  return S_OK;
}

TEST_F(OpenListTest, ProjectOpensFirstThenTheFilesDroppedWithIt) {
  tKVOPENHOOKS hooks{};
  hooks.openOlderProject = OpenTest_Older;
  hooks.addFileAsNewTrack = OpenTest_Track;
  OpenList_SetHooks(&hooks);
  ProjJobs_SetRunner(OpenTest_RunNow);
  OpenTest_Log().clear();
  tKVLIST* list = nullptr;
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\a.wav", 0, 0, -1, 0, 0, KVOPEN_KIND_AUDIO, 0, FALSE), S_OK);
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\old.trn", 0, 0, -1, 0, 0, KVOPEN_KIND_OLDERPROJECT, 0, FALSE), S_OK);
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\b.mid", 0, 0, -1, 0, 0, KVOPEN_KIND_MIDI, 0, FALSE), S_OK);
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\c.kvk", 0, 0, -1, 0, 0, KVOPEN_KIND_PEAKS, 0, FALSE), S_OK);
  // Peak files are recognised but not opened by the list.
  EXPECT_EQ(OpenList_Open(list, 0, 0), KVERR_UNSUPPORTEDFORMAT);
  EXPECT_EQ(OpenTest_Log(), (std::vector<std::u16string>{u"older Z:\\old.trn", u"track Z:\\a.wav", u"track Z:\\b.mid"}));
  EXPECT_EQ(OpenList_Open(nullptr, 0, 0), 1);
  OpenList_Destroy(list);
  ProjJobs_SetRunner(nullptr);
  OpenList_SetHooks(nullptr);
}

TEST_F(OpenListTest, ModulesAreLoadedOnlyAfterTheUserChose) {
  tKVLIST* list = nullptr;
  const std::u16string module = Write("plugin.dll", OpenTest_Module("DllRegisterServer"));
  ASSERT_EQ(OpenList_Add(&list, module.c_str(), nullptr), S_OK);
  ASSERT_EQ(OpenList_AddEx(&list, u"Z:\\other.exe", 0, 0, -1, 0, 0, KVOPEN_KIND_PROGRAM, 0, FALSE), S_OK);
  ASSERT_EQ(OpenList_At(list, 0)->kind, KVOPEN_KIND_PLUGIN);
  // Cancel: the entry is handled and nothing is loaded.
  Plat_ClearModalAnswers();
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDCANCEL);
  EXPECT_EQ(OpenList_RegisterPlugins(list, nullptr), S_OK);
  ASSERT_EQ(OpenList_Count(list), 1);
  EXPECT_EQ(OpenList_At(list, 0)->kind, KVOPEN_KIND_PROGRAM);
  Plat_ClearModalAnswers();
  OpenList_Destroy(list);
}

class RecentListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KvMetric_Open(&root, u"TARN Recent Test", 1, nullptr), S_OK);
    for (LONG i = 0; i < 18; ++i) KvDeleteMetric(root, 1000 + i, 0);
    menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 100, u"&Open");
    mru.root = root;
    mru.menu = menu;
    mru.enabled = TRUE;
    mru.fullPaths = TRUE;
    mru.maximum = 3;
  }
  void TearDown() override {
    Mru_Save(&mru);
    KvMetric_CloseAndDeleteKey(root);
    DestroyMenu(menu);
  }
  std::u16string Item(LONG i) {
    WCHAR text[300] = {};
    GetMenuStringW(menu, KVCMD_FILE_RECENT_FIRST + i, text, 300, MF_BYCOMMAND);
    return text;
  }
  HKVMETRIC root = nullptr;
  HMENU menu = nullptr;
  tKVMRU mru{};
  tarn_test::TempDir dir;
};

TEST_F(RecentListTest, AddMoveRemoveAndStore) {
  ASSERT_EQ(Mru_Load(&mru), S_OK);
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  Mru_Add(&mru, u"Z:\\a.trn");
  Mru_Add(&mru, u"Z:\\b&c.trn");
  Mru_Add(&mru, u"Z:\\A.TRN");  // already listed: keeps its place
  ASSERT_EQ(mru.count, 2);
  EXPECT_EQ(Item(0), u"&1 Z:\\b&&c.trn");
  EXPECT_EQ(Item(1), u"&2 Z:\\a.trn");
  EXPECT_EQ(GetMenuItemCount(menu), 4);  // Open, separator, two items
  Mru_Add(&mru, u"Z:\\c.trn");
  Mru_Add(&mru, u"Z:\\d.trn");  // full: the oldest drops out
  ASSERT_EQ(mru.count, 3);
  EXPECT_EQ(std::u16string(mru.entries[2].path), u"Z:\\b&c.trn");
  // Choosing a missing file removes it.
  EXPECT_NE(Mru_OpenItem(&mru, 1), S_OK);
  ASSERT_EQ(mru.count, 2);
  EXPECT_EQ(Mru_Remove(&mru, u"Z:\\nothere.trn"), E_FAIL);
  // Stored, then a slot without its marker ends the list when read back.
  Mru_Save(&mru);
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  WCHAR text[300];
  KvGetMetricStringEx(root, 1000, text, 300, u"", TRUE);
  EXPECT_EQ(std::u16string(text), u"Z:\\d.trn");
  EXPECT_EQ(KvGetMetricEx(root, 1001, 0, 0xFFFFFFFFu, 0), KVMRU_MARKER);
  KvSetMetric(root, 1003, 401);
  ASSERT_EQ(Mru_Load(&mru), S_OK);
  EXPECT_EQ(mru.count, 1);
  // Without full paths only the name shows.
  mru.fullPaths = FALSE;
  WCHAR shown[300];
  Mru_ItemText(&mru, 0, shown, 300);
  EXPECT_EQ(std::u16string(shown), u"&1 d.trn");
}


TEST_F(RecentListTest, ProgramListFollowsProjectsAndIsStoredAtExit) {
  ProjPrefs_SetDword(kPrefEnableRecentFilesMenu, 1);
  ProjPrefs_SetDword(kPrefShowFullPathsForRecentFiles, 1);
  ProjPrefs_SetDword(kPrefMaxRecentFiles, 4);
  KvSetMetricString(root, 1000, u"Z:\\stored.trn");
  KvSetMetric(root, 1001, KVMRU_MARKER);
  HKVMETRIC const previousRoot = App_State().root;
  App_State().root = root;
  ASSERT_EQ(Mru_AttachFrame(menu), S_OK);
  EXPECT_EQ(Item(0), u"&1 Z:\\stored.trn");
  // What the project layer opens or saves joins the list at the top.
  Project_AddToRecentList(u"Z:\\saved.trn-zip");
  EXPECT_EQ(Item(0), u"&1 Z:\\saved.trn-zip");
  EXPECT_EQ(Item(1), u"&2 Z:\\stored.trn");
  // A command past the list's entries is the list's, and fails.
  HRESULT chosen = S_OK;
  EXPECT_TRUE(Mru_OnCommand(KVCMD_FILE_RECENT_FIRST + 3, &chosen));
  EXPECT_EQ(chosen, E_FAIL);
  EXPECT_FALSE(Mru_OnCommand(KVCMD_FILE_RECENT_FIRST - 1, &chosen));
  // A change of the list's settings stores it and reads it back under them;
  // other settings leave it alone.
  EXPECT_EQ(Mru_ApplySettings(), S_FALSE);
  ProjPrefs_SetDword(kPrefMaxRecentFiles, 1);
  ProjPrefs_SetDword(kPrefShowFullPathsForRecentFiles, 0);
  EXPECT_EQ(Mru_ApplySettings(), S_OK);
  EXPECT_EQ(Mru_Program()->count, 1);
  EXPECT_EQ(Item(0), u"&1 saved.trn-zip");
  EXPECT_EQ(GetMenuItemCount(menu), 3);  // the menu's own item, the separator, one entry
  ProjPrefs_SetDword(kPrefMaxRecentFiles, 4);
  EXPECT_EQ(Mru_ApplySettings(), S_OK);
  EXPECT_EQ(Mru_Program()->count, 1) << "what the shorter list dropped is gone";
  Mru_DetachFrame();
  EXPECT_EQ(Mru_ApplySettings(), S_FALSE);
  // Stored at exit; the project layer's hook is gone with the frame.
  WCHAR text[300];
  KvGetMetricStringEx(root, 1000, text, 300, u"", TRUE);
  EXPECT_EQ(std::u16string(text), u"Z:\\saved.trn-zip");
  EXPECT_EQ(GetMenuItemCount(menu), 1);
  Project_AddToRecentList(u"Z:\\later.trn");
  EXPECT_EQ(Mru_Program()->count, 0);
  App_State().root = previousRoot;
  ProjPrefs_Reset();
}

}  // namespace openlisttest
