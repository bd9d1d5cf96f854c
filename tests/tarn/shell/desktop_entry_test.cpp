// The desktop's launcher the build writes for its program: it starts this
// build's program with the files the desktop opens, shows the program's icon
// and claims the project files' type.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace {

TEST(ShellDesktopEntry, TheLauncherStartsThisBuildsProgramWithItsIconAndTypes) {
  const std::string dir = tarn_test::BuildDir() + "/desktop";
  const std::string entry = tarn_test::ReadFile(dir + "/tarn50.desktop");
  ASSERT_FALSE(entry.empty()) << "the build writes " << dir << "/tarn50.desktop";
  const std::string exec = "\nExec=" + tarn_test::BinDir() + "/tarn50 %F\n";
  EXPECT_NE(entry.find(exec), std::string::npos) << entry;
  for (const char* line : {"\nIcon=tarn50\n", "\nStartupWMClass=tarn50\n", "\nType=Application\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  EXPECT_NE(entry.find("application/x-tarn-project;"), std::string::npos);
  EXPECT_NE(entry.find("audio/x-wav;"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir + "/tarn50.png"));
  const std::string types = tarn_test::ReadFile(dir + "/tarn50-project.xml");
  EXPECT_NE(types.find("<glob pattern=\"*.trn\"/>"), std::string::npos) << types;
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(("desktop-file-validate '" + dir + "/tarn50.desktop'").c_str()), 0);
  }
}

}  // namespace
