// The program run without a window: everything it has to say goes to
// standard error, and its exit code tells a script whether it worked. (The
// refusal to render over the project is shown in-process by the render
// command's tests: each start of the program costs seconds under ASan.)
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace {

struct NoWindowRun {
  int code = -1;
  std::string output;
};

NoWindowRun NoWindow_Run(const std::string& arguments) {
  NoWindowRun run;
  const std::string command =
      "TARN_SOUND_BACKEND=virtual '" + tarn_test::BinDir() + "/tarn50' -NOWINDOW " + arguments + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  if (!p) return run;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p)) run.output += buffer;
  const int status = pclose(p);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ShellNoWindowRun, ABadSwitchIsNamedAndFails) {
  NoWindowRun run = NoWindow_Run("-BOGUS");
  EXPECT_EQ(run.code, 2) << run.output;
  EXPECT_NE(run.output.find("invalid argument"), std::string::npos) << run.output;
}

TEST(ShellNoWindowRun, AMissingProjectIsNamedAndFails) {
  tarn_test::TempDir dir;
  NoWindowRun run = NoWindow_Run("-OPEN:'" + dir.file("gone.trn") + "' -RENDERAS:'" + dir.file("out.wav") + "'");
  EXPECT_EQ(run.code, 2) << run.output;
  EXPECT_NE(run.output.find("gone.trn"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
}

}  // namespace
