// The services record: what the model asks reaches whoever installed the
// record (here a scripted answerer), the built-in answers stand when nobody
// did, and the shell's record answers from the application's state.
#include "host/services.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "shell/appstate.h"
#include "tests/tarn/project/project_fixture.h"

namespace {

// A user who answers from a script and remembers what was asked.
struct ScriptedUser {
  struct Ask {
    std::u16string text, caption;
    UINT type;
  };
  std::vector<int> answers;
  std::vector<Ask> asked;
  std::vector<DWORD> appUpdates;
};
ScriptedUser* g_user = nullptr;

int ScriptedBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  g_user->asked.push_back({text ? text : u"", caption ? caption : u"", type});
  if (g_user->answers.empty()) return IDCANCEL;
  const int answer = g_user->answers.front();
  g_user->answers.erase(g_user->answers.begin());
  return answer;
}

class HostServicesTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    g_user = &user;
    tKVHOSTSERVICES fake{};
    fake.messageBox = ScriptedBox;
    fake.postAppUpdate = [](DWORD bits) { g_user->appUpdates.push_back(bits); };
    Host_SetServices(&fake);
  }
  void TearDown() override {
    App_InstallHostServices();  // the next test finds the program's answers again
    g_user = nullptr;
    ProjectTest::TearDown();
  }
  ScriptedUser user;
};

TEST_F(HostServicesTest, TheModelsQuestionsReachTheInstalledAnswerer) {
  tKVLIST* points = nullptr;
  ASSERT_EQ(GrooveData_CreatePoints(&points), S_OK);
  const tKVGROOVEDATA data{4 * 24576, 0, points};
  tKVGROOVEREC* added = nullptr;
  ASSERT_EQ(GroovePool_AddLocked(project, u"Straight", &data, &added), S_OK);

  tKVGROOVEREC* found = nullptr;
  user.answers = {IDNO, IDYES};
  EXPECT_EQ(GroovePool_ConfirmReplace(project, u"Straight", &found), KVERR_CANCELLED);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GroovePool_ConfirmReplace(project, u"Straight", &found), S_OK);
  EXPECT_EQ(found, added);
  ASSERT_EQ(user.asked.size(), 2u);
  EXPECT_EQ(user.asked[0].caption, u"Groove Pool");
  EXPECT_EQ(user.asked[0].text, u"Straight already exists.\n\nDo you want to replace it?");
  EXPECT_EQ(user.asked[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  KvList_Destroy(points);  // the pool keeps its own copy
}

TEST_F(HostServicesTest, UpdatesPostedByTheModelReachTheInstalledRecord) {
  tKVTIMESETTINGS settings = *Project_GetTimeSettings(project);
  Project_SetTimeSettings(project, &settings);  // the time display must redraw
  ASSERT_EQ(user.appUpdates.size(), 1u);
  EXPECT_NE(user.appUpdates[0], 0u);
}

// Without a host the answers are the quiet ones, and the host layer keeps the
// current project itself.
TEST_F(HostServicesTest, WithoutAHostTheBuiltInAnswersStand) {
  Host_SetServices(nullptr);
  EXPECT_EQ(Host_FrameWindow(), nullptr);
  EXPECT_EQ(Host_Frame(), nullptr);
  EXPECT_EQ(Host_Mode(), 0u);
  EXPECT_FALSE(Host_HasMode(APPMODE_NOWINDOW));
  EXPECT_EQ(Host_Root(), nullptr);
  EXPECT_EQ(Host_Language(), nullptr);
  EXPECT_EQ(std::u16string(Host_DisplayName()), u"");
  EXPECT_EQ(std::u16string(Host_String(1)), u"");
  EXPECT_EQ(Host_ProjectUpdateWord(), nullptr);
  Host_PostAppUpdate(1);  // dropped, no crash
  Host_RefreshAll();
  Host_UpdateStatus();
  Host_SetCurrentProject(project);
  EXPECT_EQ(Host_CurrentProject(), project);
  EXPECT_EQ(Project_GetCurrent(), project);
  Host_SetCurrentProject(nullptr);
  EXPECT_EQ(Project_GetCurrent(), nullptr);
}

// The shell's record reads and writes the application's state.
TEST_F(HostServicesTest, TheShellsRecordAnswersFromTheApplicationState) {
  App_InstallHostServices();
  tKVAPPSTATE& s = App_State();
  const HWND savedFrame = s.frameWindow;
  const DWORD savedMode = s.mode;
  tKVPROJECT* const savedProject = s.project;
  s.frameWindow = reinterpret_cast<HWND>(0x1234);
  s.mode = APPMODE_NOWINDOW;
  EXPECT_EQ(Host_FrameWindow(), reinterpret_cast<HWND>(0x1234));
  EXPECT_TRUE(Host_HasMode(APPMODE_NOWINDOW));
  Host_SetMode(APPMODE_EXIT, true);
  EXPECT_EQ(s.mode, static_cast<DWORD>(APPMODE_NOWINDOW | APPMODE_EXIT));
  Project_SetCurrentRecord(project);
  EXPECT_EQ(s.project, project);
  EXPECT_EQ(Host_ProjectUpdateWord(), &s.projectWord);
  s.frameWindow = savedFrame;
  s.mode = savedMode;
  s.project = savedProject;
}

}  // namespace
