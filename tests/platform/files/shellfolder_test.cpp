// The application-data folder follows the user's environment.
#include "platform/files/shellfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Walks a table of XDG_DATA_HOME and HOME pairs through SHGetFolderPathW. An absolute data path
// wins and loses its trailing slash, otherwise .local/share below an absolute HOME is used,
// otherwise the call fails. Each row sets or unsets both variables before the call, and the saved
// values go back in at the end.
TEST(ShellFolder, AppDataFollowsTheEnvironment) {
  std::string savedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  bool hadData = std::getenv("XDG_DATA_HOME") != nullptr;

  const struct {
    const char* data;
    const char* home;
    HRESULT hr;
    std::u16string folder;
  } cases[] = {
      {"/srv/data", "/home/ann", S_OK, u"Z:\\srv\\data"},
      {"/srv/data/", "/home/ann", S_OK, u"Z:\\srv\\data"},
      {nullptr, "/home/ann", S_OK, u"Z:\\home\\ann\\.local\\share"},
      {"relative", "/home/ann", S_OK, u"Z:\\home\\ann\\.local\\share"},
      {nullptr, nullptr, E_FAIL, u""},
      {nullptr, "relative", E_FAIL, u""},
  };
  for (const auto& c : cases) {
    if (c.data) setenv("XDG_DATA_HOME", c.data, 1);
    else unsetenv("XDG_DATA_HOME");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    // The buffer starts non-empty, so the E_FAIL rows, which expect an empty string, prove that a
    // failing call clears it.
    WCHAR path[MAX_PATH] = u"x";
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), c.hr) << (c.data ? c.data : "(unset)");
    EXPECT_EQ(std::u16string(path), c.folder);
  }
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005 /* my documents */, nullptr, 0, path), E_INVALIDARG);

  if (hadData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  setenv("HOME", savedHome.c_str(), 1);
}

}  // namespace
