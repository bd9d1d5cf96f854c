// Another process asks the running frame whether it has a project open.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

#include "platform/files/fullpath.h"
#include "platform/unicode.h"
#include "project/project.h"
#include "shell_support.h"
#include "support/test_env.h"

extern char** environ;

namespace {

// Runs the request fixture and serves the frame's messages until it ends;
// its exit code.
int ShellAskFromAnotherProcess(const std::string& path, const char* code) {
  std::string exe = tarn_test::BuildDir() + "/tests/fixtures/openrequest_fixture";
  std::string arg = path, codeArg = code;
  char* args[] = {exe.data(), arg.data(), codeArg.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, args, environ) != 0) return -1;
  int status = 0;
  for (int i = 0; i < 2000; ++i) {
    shell_test::PumpAll();
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -3;
}

TEST(ShellSecondProcess, TheOpenProjectsFrameAnswersAndComesForward) {
  shell_test::ShellFixture fixture;
  tKVAPPSTATE& s = App_State();
  s.project = Project_Create();
  ASSERT_NE(s.project, nullptr);
  lstrcpynW(Project_GetFilePath(s.project), u"Z:\\Songs\\Song.trn", 260);
  Project_SetUntitled(s.project, 0);
  HWND other = CreateWindowExW(0, u"Static", u"other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  SetForegroundWindow(other);
  struct Case {
    const char* path;
    const char* code;
    int exit;
  } cases[] = {
      {"Z:\\Songs\\Song.trn", "28", 0},
      {"Z:\\Songs\\song.trn", "28", 1},  // the file layer tells case apart
  };
  for (const Case& c : cases) {
    SetForegroundWindow(other);
    EXPECT_EQ(ShellAskFromAnotherProcess(c.path, c.code), c.exit) << c.path << " " << c.code;
    EXPECT_EQ(GetForegroundWindow() == fixture.frameWindow(), c.exit == 0) << c.path << " " << c.code;
  }
  // A second start from this desktop names the project as its shell does.
  ASSERT_GT(GetFullPathNameW(u"/Songs/Song.trn", 260, Project_GetFilePath(s.project), nullptr), 0u);
  SetForegroundWindow(other);
  EXPECT_EQ(ShellAskFromAnotherProcess("/Songs/Song.trn", "28"), 0);
  EXPECT_EQ(GetForegroundWindow(), fixture.frameWindow());
  DestroyWindow(other);
  Project_Destroy(s.project, 1);
  s.project = nullptr;
}

}  // namespace
