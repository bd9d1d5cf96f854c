// The save job and the save commands: a failure or a crash at any moment of
// a save leaves the previous file whole; backups; refused targets; the
// save-changes question.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "host/services.h"
#include "platform/files/fileattr.h"
#include "platform/files/file.h"
#include "platform/files/volume.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "tests/tarn/project/projsave_fixture.h"

namespace projsavetest {
namespace {

// Runs saves, opens and File New on real files in a temporary directory, with scripted message box
// answers and injected file faults, then compares the bytes on disk and the project's state. The
// fixture's runner finishes a job before the command returns and answers S_OK whatever the job
// did, so a job's failure is read from ProjJobs_LastResultKind (0 done, 2 failed), not from the
// command's result. Retitle changes the summary title, which makes two generations differ in their
// bytes. Answers must be queued before the command that asks for them, since the question comes up
// inside that call.
bool ProjSaveTest_Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Works in two passes for each backup setting: a save without a failure counts the write calls,
// then one save is run for each single call that can fail. The project holds generation 1
// throughout the second pass while the file holds generation 0, so a save that wrongly got through
// would show up as changed bytes.
TEST_F(ProjSaveTest, FailureAtEveryWriteFlushAndRenameLeavesTheTargetAsItWas) {
  for (DWORD backups : {0u, 1u}) {
    SCOPED_TRACE(backups ? "with backups" : "without backups");
    ProjPrefs_SetDword(kPrefCreateBackups, backups);
    Retitle(0);
    ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
    const std::string before = tarn_test::ReadFile(TargetFile());
    ASSERT_FALSE(before.empty());

    Retitle(1);
    // Call number 0 matches no call, so nothing fails and this save only counts its writes. The
    // count sets the upper end of the fault list below.
    Plat_FailNthFileOp(PlatFileFault::Write, 0);
    ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
    const int writes = Plat_FileOpCalls(PlatFileFault::Write);
    const std::string after = tarn_test::ReadFile(TargetFile());
    ASSERT_NE(after, before);
    ASSERT_GT(writes, 3);
    // Puts generation 0 back by hand and drops the backup the counting save may have made.
    // Otherwise the check for a missing -bak file would fail in the first fault round. Removing a
    // name that does not exist is no error.
    std::filesystem::remove(TargetFile());
    std::filesystem::remove(TargetFile() + "-bak");
    ASSERT_TRUE(tarn_test::WriteFile(TargetFile(), before));

    struct Fault {
      PlatFileFault op;
      int nth;
    };
    std::vector<Fault> faults = {{PlatFileFault::Flush, 1}, {PlatFileFault::Rename, 1}};
    // Calls are numbered from 1, so with 5 counted writes this adds write faults 1 to 5 after the
    // one flush and the one rename.
    for (int i = 1; i <= writes; ++i) faults.push_back({PlatFileFault::Write, i});
    for (const Fault& f : faults) {
      SCOPED_TRACE(testing::Message() << "operation " << static_cast<int>(f.op) << " call " << f.nth);
      // Clears the previous round's fault and counts first, so that exactly one call fails in each
      // save.
      Plat_ResetFileFaults();
      Plat_FailNthFileOp(f.op, f.nth);
      ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
      EXPECT_EQ(ProjJobs_LastResultKind(), 2);
      EXPECT_EQ(tarn_test::ReadFile(TargetFile()), before);
      EXPECT_FALSE(ProjSaveTest_Exists(TargetFile() + ".saving"));
      // Holds with backups on as well: a failed save must not leave a backup behind, even when the
      // rename is the step that failed.
      EXPECT_FALSE(ProjSaveTest_Exists(TargetFile() + "-bak"));
    }
    Plat_ResetFileFaults();
    std::filesystem::remove(TargetFile() + ".tmp");
    std::filesystem::remove(TargetFile());
  }
}

TEST_F(ProjSaveTest, WithBackupsTwoSavesLeaveTheContentsBeforeTheSecondAsBak) {
  ProjPrefs_SetDword(kPrefCreateBackups, 1);
  Retitle(0);
  ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
  const std::string first = tarn_test::ReadFile(TargetFile());
  // The first save had no earlier file to keep, so no backup is expected yet.
  EXPECT_FALSE(ProjSaveTest_Exists(TargetFile() + "-bak"));
  Retitle(1);
  ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
  const std::string second = tarn_test::ReadFile(TargetFile());
  ASSERT_NE(first, second);
  EXPECT_EQ(tarn_test::ReadFile(TargetFile() + "-bak"), first);
  EXPECT_FALSE(ProjSaveTest_Exists(TargetFile() + ".tmp"));
  EXPECT_EQ(Project_GetChangedSinceSave(project), 0u);
  EXPECT_EQ(std::u16string(project->filePath), Target());
  // The saved file opens again as the same project.
  tKVPROJECT* loaded = Project_Create();
  EXPECT_EQ(projfiletest::LoadFrom(loaded, Target()), S_OK);
  EXPECT_EQ(std::u16string(KvSummary_GetItemText(&loaded->summary, 0x4D414E49u)), u"Song B");
  Project_Destroy(loaded, 0);
}

// The parent compares the file with two reference images, so this relies on a save of the same
// title giving the same bytes each time. The seed fixes the save counts and delays, but the exact
// moment of the kill still depends on scheduling.
TEST_F(ProjSaveTest, SaveKilledAtRandomMomentsLeavesTheOldOrTheNewFileWhole) {
  Retitle(0);
  ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
  const std::string a = tarn_test::ReadFile(TargetFile());
  Retitle(1);
  ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
  const std::string b = tarn_test::ReadFile(TargetFile());
  ASSERT_NE(a, b);
  std::mt19937 random(27);
  for (int round = 0; round < 7; ++round) {
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Saves A and B in turn on this one thread and reports each save.
      close(pipeEnds[0]);
      // The child never leaves this loop normally: it ends by the kill, or by _exit when the pipe
      // breaks. Returning instead would run the rest of the test and the fixture's teardown a
      // second time, on the directory shared with the parent.
      for (int generation = 0;; ++generation) {
        Retitle(generation % 2);
        Project_SaveNow(project, Target().c_str());
        const char tick = 1;
        if (write(pipeEnds[1], &tick, 1) != 1) _exit(1);
      }
    }
    // With the parent's copy of the write end closed, a child that dies early makes read return 0
    // and the assertion fail, where the parent would otherwise wait forever.
    close(pipeEnds[1]);
    const int saves = 1 + static_cast<int>(random() % 3);
    char tick = 0;
    // One byte arrives after each finished save. After 2 bytes, for example, the child has
    // completed two saves and is at work on the third or a later one.
    for (int i = 0; i < saves; ++i) ASSERT_EQ(read(pipeEnds[0], &tick, 1), 1);
    // Lands somewhere inside the next save.
    volatile unsigned spin = 0;
    // The counter is volatile so that the compiler keeps the loop; its length, 0 to 199,999 steps,
    // varies the moment of the kill.
    for (unsigned i = random() % 200000; i > 0; --i) spin = spin + 1;
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so that nothing writes to the file while it is read.
    waitpid(child, &status, 0);
    close(pipeEnds[0]);
    const std::string now = tarn_test::ReadFile(TargetFile());
    EXPECT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

TEST_F(ProjSaveTest, RefusedTargetsShowTheirMessageAndWriteNothing) {
  std::filesystem::create_directories(dir.file("TARN Pro Temp 1"));
  App_SetTempFolder(dir.winPath("TARN Pro Temp 1").c_str());
  ProjPrefs_SetString(kPrefTempFilesRoot, dir.winPath().c_str());
  struct Case {
    const char* name;
    UINT driveType;
    std::string file;
  };
  // A drive type of 0 means no override: the last case must be refused for its folder alone, on an
  // ordinary drive.
  const Case cases[] = {
      {"CD-ROM", DRIVE_CDROM, "song.trn"},
      {"RAM disk", DRIVE_RAMDISK, "song.trn"},
      {"no root", DRIVE_NO_ROOT_DIR, "song.trn"},
      {"temporary folder", 0, "TARN Pro Temp 1/song.trn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plat_ResetFileFaults();
    const std::u16string target = dir.winPath(c.file);
    if (c.driveType) Plat_SetDriveTypeOverride(target[0], c.driveType);
    Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
    EXPECT_EQ(Project_SaveTo(project, target.c_str(), FALSE, 0), S_OK);
    // A refusal also returns S_OK, so it shows only in the one message used and the absent file.
    // The clearing below restarts this count for the next case.
    EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 1);
    EXPECT_FALSE(ProjSaveTest_Exists(dir.file(c.file)));
    Plat_ClearModalAnswers();
  }
}

// The dialog hook's signature has no room for test data, so the path to choose is passed through
// this global. Set it before the save that opens the dialog.
std::u16string g_projSaveTestChoice;
// Stands in for the Save As dialog. It copies the chosen path, cut to the caller's buffer size and
// terminated, reports the project kind and leaves the last argument as the caller set it.
HRESULT ProjSaveTest_Choose(tKVPROJECT*, LPWSTR path, int size, int* kind, BOOL*) {
  lstrcpynW(path, g_projSaveTestChoice.c_str(), size);
  *kind = KVPROJSAVE_KIND_PROJECT;
  return S_OK;
}

TEST_F(ProjSaveTest, ReadOnlyTargetsAskOnceAndRefuseASecondReadOnlyChoice) {
  ASSERT_TRUE(tarn_test::WriteFile(TargetFile(), "old"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("other.trn"), "other"));
  SetFileAttributesW(Target().c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesW(dir.winPath("other.trn").c_str(), FILE_ATTRIBUTE_READONLY);
  Project_SetDefaultPath(project, Target().c_str());
  ProjSave_SetSaveAsDialog(ProjSaveTest_Choose);

  // No: nothing saved.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  EXPECT_EQ(Project_Save(project, nullptr, 0, FALSE, 0), S_OK);
  EXPECT_EQ(tarn_test::ReadFile(TargetFile()), "old");
  // Yes, then another read-only file: refused.
  g_projSaveTestChoice = dir.winPath("other.trn");
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDOK);
  EXPECT_EQ(Project_Save(project, nullptr, 0, FALSE, 0), S_OK);
  // The count runs on through the test: one question answered No, then the second question and the
  // refusal message.
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 3);
  EXPECT_EQ(tarn_test::ReadFile(dir.file("other.trn")), "other");
  // Yes, then a writable name: saved there.
  g_projSaveTestChoice = dir.winPath("copy.trn");
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  EXPECT_EQ(Project_Save(project, nullptr, 0, FALSE, 0), S_OK);
  EXPECT_EQ(std::u16string(project->filePath), dir.winPath("copy.trn"));
  EXPECT_TRUE(ProjSaveTest_Exists(dir.file("copy.trn")));
  SetFileAttributesW(Target().c_str(), 0);
  SetFileAttributesW(dir.winPath("other.trn").c_str(), 0);
}

TEST_F(ProjSaveTest, SaveChangesQuestionIsAskedAgainAfterAFailedSave) {
  Project_SetDefaultPath(project, Target().c_str());
  Project_SetCurrent(project);
  // Yes, the save fails; asked again, Yes saves.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  // Both answers are queued up front because the repeated question comes within the same call.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDYES);
  // Only the first rename fails, so the second attempt goes through.
  Plat_FailNthFileOp(PlatFileFault::Rename, 1);
  EXPECT_EQ(Project_QuerySave(1), 1);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 2);
  EXPECT_TRUE(ProjSaveTest_Exists(TargetFile()));
  EXPECT_FALSE(Project_NeedsSave(project));
  // Saved: no question at all.
  EXPECT_EQ(Project_QuerySave(1), 1);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::MessageBox), 2);
  // Cancel stops, No goes on without saving.
  Project_SetChangedSinceSave(project, 1);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDCANCEL);
  // A result of 0 tells the caller to stop, 1 to go on.
  EXPECT_EQ(Project_QuerySave(1), 0);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  EXPECT_EQ(Project_QuerySave(0), 1);
  EXPECT_TRUE(Project_NeedsSave(project));
}

}  // namespace
}  // namespace projsavetest

namespace projsavetest {
namespace {

// Adds nothing to the save fixture; it gives the open tests their own suite name with the same
// fakes and job runner.
class ProjOpenTest : public ProjSaveTest {};

// Suspensions of the audio device by a project's open or File New, and the
// resumes that answer them: the device's activation is counted, so every
// suspension needs exactly one resume, whatever the open's outcome.
struct ProjOpenDeviceCount {
  // Static, because the service callbacks are lambdas without captures and have no other way to
  // reach the counters.
  static inline int suspended = 0;
  static inline int resumed = 0;
};

TEST_F(ProjOpenTest, EveryOpenAndFileNewResumesTheDeviceItSuspended) {
  const tKVHOSTSERVICES saved = Host_Services();
  // Starts as a copy of the installed services, so only the two device calls are replaced.
  tKVHOSTSERVICES counting = saved;
  counting.stopAll = [](int deactivate) {
    // A stop that leaves the device active needs no resume and is not counted.
    if (deactivate) ++ProjOpenDeviceCount::suspended;
    return 0;
  };
  counting.resumeDevice = [] { ++ProjOpenDeviceCount::resumed; };
  Host_SetServices(&counting);
  ProjOpenDeviceCount::suspended = ProjOpenDeviceCount::resumed = 0;
  ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
  tKVPROJECT* current = Project_Create();
  Project_SetCurrent(current);
  EXPECT_EQ(Project_Open(dir.winPath("missing.trn").c_str(), 0), S_OK);  // fails in its job
  EXPECT_EQ(Project_Open(Target().c_str(), 0), S_OK);
  EXPECT_EQ(Project_FileNew(FALSE), S_OK);
  // One each for the failed open, the successful open and File New.
  EXPECT_EQ(ProjOpenDeviceCount::suspended, 3);
  EXPECT_EQ(ProjOpenDeviceCount::resumed, 3);
  // Project_SetCurrent hands back the project that was current, and the test destroys it here; the
  // fixture's teardown only takes care of its own project.
  Project_Destroy(Project_SetCurrent(nullptr), 0);
  Host_SetServices(&saved);
}

TEST_F(ProjOpenTest, OpenMakesTheFileCurrentAndAFailedOpenKeepsThePrevious) {
  Retitle(1);
  ASSERT_EQ(Project_SaveTo(project, Target().c_str(), FALSE, 0), S_OK);
  // A current project with unsaved changes: Cancel keeps it.
  tKVPROJECT* current = Project_Create();
  Project_SetCurrent(current);
  Project_SetChangedSinceSave(current, 1);
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDCANCEL);
  // Cancelling is reported by the command itself, unlike the missing file below, which fails
  // inside the job and still returns S_OK.
  EXPECT_EQ(Project_Open(Target().c_str(), 0), KVERR_CANCELLED);
  EXPECT_EQ(Project_GetCurrent(), current);
  // No: a missing file fails and the current project stays.
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDNO);
  EXPECT_EQ(Project_Open(dir.winPath("missing.trn").c_str(), 0), S_OK);
  EXPECT_EQ(ProjJobs_LastResultKind(), 2);
  EXPECT_EQ(Project_GetCurrent(), current);
  // The file opens and becomes current; the previous project is destroyed.
  Project_SetChangedSinceSave(current, 0);
  EXPECT_EQ(Project_Open(Target().c_str(), 0), S_OK);
  EXPECT_EQ(ProjJobs_LastResultKind(), 0);
  tKVPROJECT* opened = Project_GetCurrent();
  // The earlier project is already gone, so its pointer may only be compared, not followed.
  ASSERT_NE(opened, current);
  EXPECT_EQ(std::u16string(opened->filePath), Target());
  EXPECT_EQ(std::u16string(KvSummary_GetItemText(&opened->summary, 0x4D414E49u)), u"Song B");
  EXPECT_EQ(opened->untitled, 0u);
  EXPECT_FALSE(Project_NeedsSave(opened));
  EXPECT_EQ(opened->dirty, &App_State().projectWord);
  // File/New replaces it with an untitled project.
  EXPECT_EQ(Project_FileNew(FALSE), S_OK);
  EXPECT_NE(Project_GetCurrent(), opened);
  EXPECT_EQ(Project_GetCurrent()->untitled, 1u);
  Project_Destroy(Project_SetCurrent(nullptr), 0);
}

}  // namespace
}  // namespace projsavetest
