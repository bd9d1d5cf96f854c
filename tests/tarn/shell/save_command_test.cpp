// The frame's File Save and Save As commands and the save-changes question
// on close write the project through the project's own save job.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/unicode.h"
#include "platform/files/file.h"
#include "platform/msgbox.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projfile.h"
#include "project/projsave.h"
#include "shell/appstate.h"
#include "shell/commands.h"
#include "host/job.h"
#include "shell_support.h"
#include "support/test_env.h"

namespace {

// Drives the frame's File Save, Save As and close paths on a real project and judges them by the
// files left in a temporary folder. A test gives the project a path with Title, sends a command or
// WM_CLOSE to the frame, then checks the folder, the project's changed state and the recorded
// message boxes. The menu commands save through a job, so Job_WaitAll has to come between the
// command and the checks. A plain function installed with ProjSave_SetSaveAsDialog stands in for
// the Save As dialog.
class ShellSaveCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Job_StartThread(nullptr));
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_SetCurrent(project_);
    App_State().project = project_;
  }
  void TearDown() override {
    // A save still running could be using the project, so jobs are drained and the thread stopped
    // before anything is torn down.
    Job_WaitAll();
    Job_StopThread(nullptr);
    ProjSave_SetSaveAsDialog(nullptr);
    App_State().project = nullptr;
    if (Project_GetCurrent() == project_) Project_SetCurrent(nullptr);
    Project_Destroy(project_, 0);
  }
  // A titled project whose path is `name` in the test folder, changed since
  // its last save.
  void Title(const std::string& name) {
    const std::u16string path = dir_.winPath(name);
    lstrcpynW(project_->filePath, path.c_str(), KVPROJECT_PATHCHARS);
    project_->untitled = 0;
    Project_SetChangedSinceSave(project_, 1);
  }
  // The file is a whole project file of the current format.
  bool IsProjectFile(const std::string& name) {
    const std::u16string path = dir_.winPath(name);
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    ULONGLONG body = 0;
    // Evaluated left to right: the file-id check fills body, so the size is tested only after that
    // check has passed. For the header call, 0 is the accepted result.
    const bool ok = ProjFile_CheckFileId(f, &body) && body > 0 && ProjFile_HasCurrentHeader(f) == 0;
    CloseHandle(f);
    return ok;
  }
  int FilesInFolder() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) n += e.is_regular_file() ? 1 : 0;
    return n;
  }

  shell_test::ShellFixture fixture_;
  tarn_test::TempDir dir_;
  tKVPROJECT* project_ = nullptr;
};

TEST_F(ShellSaveCommand, FileSaveWritesTheProjectOverTheOldFileAndLeavesNothingAside) {
  Title("song.trn");
  // This text is no project file, so IsProjectFile can pass later only if the content was
  // replaced.
  tarn_test::WriteFile(dir_.file("song.trn"), "an older file");
  EXPECT_EQ(Frame_OnCommand(fixture_.frame(), 40103, nullptr, 0), 0);
  Job_WaitAll();
  EXPECT_TRUE(IsProjectFile("song.trn"));
  EXPECT_FALSE(Project_NeedsSave(project_));
  EXPECT_EQ(FilesInFolder(), 1) << "the file written aside was renamed over the target";
  EXPECT_TRUE(shell_test::Boxes().empty());
}

HRESULT ShellSave_ChooseOther(tKVPROJECT*, LPWSTR path, int size, int* kind, BOOL* copyMedia) {
  // Beside the project's current file.
  const std::u16string current(path);
  // The text up to and including the last backslash is kept: "Z:\a\song.trn" becomes
  // "Z:\a\other.trn". Without a backslash, npos + 1 wraps to 0 and the bare name remains.
  const std::u16string p = current.substr(0, current.find_last_of(u'\\') + 1) + u"other.trn";
  lstrcpynW(path, p.c_str(), size);
  *kind = KVPROJSAVE_KIND_PROJECT;
  *copyMedia = FALSE;
  return S_OK;
}

// S_FALSE is a success code, so SUCCEEDED() cannot tell this answer from S_OK; the output
// parameters stay untouched.
HRESULT ShellSave_Cancel(tKVPROJECT*, LPWSTR, int, int*, BOOL*) { return S_FALSE; }

TEST_F(ShellSaveCommand, SaveAsAsksForTheNameAndACancelledDialogWritesNothing) {
  Title("song.trn");
  ProjSave_SetSaveAsDialog(ShellSave_Cancel);
  EXPECT_EQ(Frame_OnCommand(fixture_.frame(), 40104, nullptr, 0), 0);
  Job_WaitAll();
  // Title sets the path in memory only, so song.trn was never on disk and the expected count is 0,
  // not 1.
  EXPECT_EQ(FilesInFolder(), 0);
  EXPECT_TRUE(Project_NeedsSave(project_));

  ProjSave_SetSaveAsDialog(ShellSave_ChooseOther);
  EXPECT_EQ(Frame_OnCommand(fixture_.frame(), 40104, nullptr, 0), 0);
  Job_WaitAll();
  EXPECT_TRUE(IsProjectFile("other.trn"));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("song.trn")));
  EXPECT_TRUE(shell_test::Boxes().empty());
}

TEST_F(ShellSaveCommand, ClosingWithChangesSavesWhenTheUserSaysYes) {
  Title("song.trn");
  // The question is not asked in no-window mode.
  App_SetMode(APPMODE_NOWINDOW, false);
  shell_test::SetBoxAnswer(IDYES);
  SendMessageW(fixture_.frameWindow(), WM_CLOSE, 0, 0);
  shell_test::PumpAll();
  // Restored ahead of the assertions, because a failing ASSERT leaves the test body at once.
  App_SetMode(APPMODE_NOWINDOW, true);
  ASSERT_FALSE(shell_test::Boxes().empty());
  EXPECT_NE(shell_test::Boxes()[0].text.find(u"save changes"), std::u16string::npos);
  EXPECT_TRUE(IsProjectFile("song.trn"));
  EXPECT_EQ(App_State().frameWindow, nullptr) << "the frame closes after the save";
}

}  // namespace
