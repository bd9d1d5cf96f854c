// Autosave and recovery: when an autosave is due on the manual clock, the
// job writing the instance's file aside with the backup rule, an unchanged
// project never written, the running instances found in the process list,
// and which files recovery offers (only those whose lock is free).
#include "dialogs/autosave.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/msgbox.h"
#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/threads/process.h"
#include "platform/unicode.h"
#include "prefs/prefs.h"
#include "project/project_maintenance.h"
#include "project/projfile.h"
#include "project/undo/undojournal.h"
#include "shell/appstate.h"
#include "support/test_env.h"
#include "tests/tarn/project/projsave_fixture.h"

namespace {

std::vector<std::u16string> g_autosaveAsked;
int g_autosaveAnswer = IDNO;
int AutosaveTest_Box(HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_autosaveAsked.push_back(text);
  return g_autosaveAnswer;
}

bool AutosaveTest_Exists(const std::string& path) { return std::ifstream(path).good(); }

std::string AutosaveTest_Name(DWORD id, const char* suffix) {
  char name[40];
  std::snprintf(name, sizeof name, "%08x.%s", id, suffix);
  return name;
}

class AutosaveTest : public projsavetest::ProjSaveTest {
 protected:
  void SetUp() override {
    ProjSaveTest::SetUp();
    saved_ = std::make_unique<tKVPREFS>(g_kvPrefs);
    lstrcpynW(g_kvPrefs.defaultProjectFolder, folder_.winPath().c_str(), KVPREFS_PATHCHARS);
    g_kvPrefs.autosaveEnabled = TRUE;
    g_kvPrefs.msAutoSaveInterval = 300000;
    g_kvPrefs.createBackups = FALSE;
    previousBox_ = Plat_SetMessageBoxHook(AutosaveTest_Box);
    g_autosaveAsked.clear();
    g_autosaveAnswer = IDNO;
  }
  void TearDown() override {
    Autosave_DeleteFiles();
    Plat_SetMessageBoxHook(previousBox_);
    g_kvPrefs = *saved_;
    ProjSaveTest::TearDown();
  }
  // An autosave file left by process `id`, with its lock file when asked.
  std::string Leave(DWORD id, bool withLock) {
    const std::string file = folder_.file(AutosaveTest_Name(id, "autosave.trn"));
    tarn_test::WriteFile(file, "project");
    if (withLock) tarn_test::WriteFile(file + ".lock", "");
    return file;
  }
  std::string OwnFile() const { return folder_.file(AutosaveTest_Name(GetCurrentProcessId(), "autosave.trn")); }

  tarn_test::TempDir folder_;
  std::unique_ptr<tKVPREFS> saved_;
  PLAT_MSGBOX_HOOK previousBox_ = nullptr;
};

TEST_F(AutosaveTest, TheFileIsNamedByTheProcessIdInTheDefaultProjectFolder) {
  WCHAR name[260];
  ASSERT_TRUE(Autosave_FileName(0x1A2B, name, 260));
  EXPECT_EQ(std::u16string(name), folder_.winPath("00001a2b.autosave.trn"));
  WCHAR lock[270];
  ASSERT_TRUE(Autosave_LockName(name, lock, 270));
  EXPECT_EQ(std::u16string(lock), folder_.winPath("00001a2b.autosave.trn.lock"));
  // A folder too long for the name gives none rather than a cut one.
  EXPECT_FALSE(Autosave_FileName(0x1A2B, name, 20));
}

TEST_F(AutosaveTest, DueOnlyAfterTheIntervalAndNeverOutsideTheRunningProgram) {
  PlatManualClock clock(0);
  PlatClock* previous = Plat_SetClock(&clock);
  Autosave_SetLastTime(0);
  clock.SetMs(1000);
  EXPECT_EQ(Autosave_IsDue(), 0);  // within the interval
  clock.SetMs(300001);
  // Past the interval, but the program has not started a frame: not due,
  // and the time stays so the next turn asks again.
  EXPECT_EQ(Autosave_IsDue(), 0);
  EXPECT_EQ(Autosave_GetLastTime(), 0u);
  g_kvPrefs.autosaveEnabled = FALSE;
  EXPECT_EQ(Autosave_IsDue(), 0);
  g_kvPrefs.autosaveEnabled = TRUE;
  // A last time ahead of the counter (it wrapped) starts over from 0.
  Autosave_SetLastTime(0xFFFFF000u);
  EXPECT_EQ(Autosave_IsDue(), 0);
  EXPECT_EQ(Autosave_GetLastTime(), 0u);
  Plat_SetClock(previous);
}

TEST_F(AutosaveTest, AnUnchangedProjectIsNeverWrittenAndAChangedOneIsWrittenWholeWithItsBackup) {
  tarn_test::TempDir undoFolder;
  ASSERT_EQ(UndoJournal_Create(project, (undoFolder.winPath() + u"\\").c_str()), S_OK);
  struct JournalGone {
    tKVPROJECT* project;
    ~JournalGone() { UndoJournal_Destroy(project); }
  } journalGone{project};
  Project_ClearUndoEditMark(project);
  EXPECT_EQ(Autosave_Start(project), 1);
  EXPECT_FALSE(AutosaveTest_Exists(OwnFile()));

  g_kvPrefs.createBackups = TRUE;
  Project_GetUndoManager(project)->changesNoted = 1;
  Retitle(1);
  ASSERT_EQ(Autosave_Start(project), S_OK);
  ASSERT_TRUE(AutosaveTest_Exists(OwnFile()));
  EXPECT_EQ(Project_GetUndoEditMark(project), 0u);  // read and cleared
  EXPECT_FALSE(AutosaveTest_Exists(OwnFile() + ".saving"));
  EXPECT_TRUE(AutosaveTest_Exists(OwnFile() + ".lock"));
  const std::string first = tarn_test::ReadFile(OwnFile());
  // The project is not renamed by its autosave.
  EXPECT_EQ(std::u16string(project->filePath).find(u"autosave"), std::u16string::npos);

  Project_GetUndoManager(project)->changesNoted = 1;
  Retitle(2);
  ASSERT_EQ(Autosave_Start(project), S_OK);
  EXPECT_EQ(tarn_test::ReadFile(OwnFile() + "-bak"), first);
  EXPECT_NE(tarn_test::ReadFile(OwnFile()), first);

  // A normal exit leaves none of the three.
  Autosave_DeleteFiles();
  for (const char* tail : {"", "-bak", ".lock"}) EXPECT_FALSE(AutosaveTest_Exists(OwnFile() + tail)) << tail;
}

// A zipped project keeps its media inside its zip and names them bare;
// its autosave is opened from the autosave folder and must name them whole.
TEST_F(AutosaveTest, AZippedProjectsAutosaveNamesItsMediaWhole) {
  tarn_test::TempDir undoFolder;
  ASSERT_EQ(UndoJournal_Create(project, (undoFolder.winPath() + u"\\").c_str()), S_OK);
  struct JournalGone {
    tKVPROJECT* project;
    ~JournalGone() { UndoJournal_Destroy(project); }
  } journalGone{project};
  const std::u16string media = u"C:\\Extracted\\Song\\kick-drum.wav";
  projfiletest::AddTrack(project, KVSTREAM_AUDIO, 0, media.c_str());
  project->zipped = 1;
  Project_GetUndoManager(project)->changesNoted = 1;
  Retitle(1);
  ASSERT_EQ(Autosave_Start(project), S_OK);
  project->zipped = 0;
  const std::string bytes = tarn_test::ReadFile(OwnFile());
  const std::string whole(reinterpret_cast<const char*>(media.data()), media.size() * sizeof(char16_t));
  EXPECT_NE(bytes.find(whole), std::string::npos) << "the media path was not stored whole";
  // An ordinary save of the zipped project still names them bare.
  EXPECT_FALSE(Project_UsesBareNames(nullptr));
  project->zipped = 1;
  EXPECT_TRUE(Project_UsesBareNames(project));
  project->zipped = 0;
}

TEST_F(AutosaveTest, TheProcessListFindsThisProgramAndTheWalkStopsWhenAsked) {
  std::vector<DWORD> instances;
  ASSERT_EQ(Process_ListInstances(&instances), S_OK);
  EXPECT_NE(std::find(instances.begin(), instances.end(), GetCurrentProcessId()), instances.end());
  for (auto walk : {Process_EnumeratePsapi, Process_EnumerateToolhelp}) {
    int calls = 0;
    EXPECT_NE(walk(
                  [](LPCWSTR, DWORD, void* context) {
                    ++*static_cast<int*>(context);
                    return 0;
                  },
                  &calls),
              0);
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(AutosaveTest, RecoveryOffersOnlyAFileWhoseLockIsFreeAndDecliningDeletesIt) {
  // Held by a running instance: its lock is taken.
  const std::string held = Leave(0x0000beef, true);
  HANDLE lock = CreateFileW(folder_.winPath(AutosaveTest_Name(0x0000beef, "autosave.trn.lock")).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(LockFile(lock, 0, 0, 1, 0));
  // Without a lock file nothing tells whether its instance runs.
  const std::string unknown = Leave(0x0000cafe, false);
  EXPECT_EQ(Autosave_RecoverAtStartup(), 1);
  EXPECT_TRUE(g_autosaveAsked.empty());
  EXPECT_TRUE(AutosaveTest_Exists(held));
  EXPECT_TRUE(AutosaveTest_Exists(unknown));

  // Its instance is gone: asked once; No deletes it, so it is not asked again.
  CloseHandle(lock);
  EXPECT_EQ(Autosave_RecoverAtStartup(), 1);
  ASSERT_EQ(g_autosaveAsked.size(), 1u);
  EXPECT_EQ(g_autosaveAsked[0],
            u"Your last session wasn't completed properly.  Would you like to restore from the last Autosaved project?");
  EXPECT_FALSE(AutosaveTest_Exists(held));
  EXPECT_FALSE(AutosaveTest_Exists(held + ".lock"));
  EXPECT_EQ(Autosave_RecoverAtStartup(), 1);
  EXPECT_EQ(g_autosaveAsked.size(), 1u);

  // Switched off: nothing is looked at.
  Leave(0x0000f00d, true);
  g_kvPrefs.autosaveEnabled = FALSE;
  EXPECT_EQ(Autosave_RecoverAtStartup(), 1);
  EXPECT_EQ(g_autosaveAsked.size(), 1u);
}

}  // namespace
