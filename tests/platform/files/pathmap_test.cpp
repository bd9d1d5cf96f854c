/*
 * Checks the mapping between Windows-style and Linux paths in both directions. Drive Z stands for
 * the Linux root, while another letter needs a TARN_DRIVE_ variable naming its folder. Paths that
 * cannot be mapped must be refused.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/lasterror.h"
#include "platform/files/pathmap.h"

namespace {

struct PathCase {
  std::u16string win;
  std::string linux_path;
};

TEST(PathMap, WindowsToLinuxTable) {
  const PathCase cases[] = {
      {u"Z:\\home\\ann\\loop.wav", "/home/ann/loop.wav"},
      {u"z:/home/ann/", "/home/ann/"},
      {u"Z:\\", "/"},
      {u"Z:", "/"},
      {u"Z:\\a\\\\b", "/a/b"},
      {u"\\tmp\\x", "/tmp/x"},
      {u"rel\\name.txt", "rel/name.txt"},
      {u"\\\\?\\Z:\\long\\path", "/long/path"},
      {u"Z:\\caf\u00E9", "/caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(Plat_WinToLinuxPath(c.win, &out)) << c.linux_path;
    EXPECT_EQ(out, c.linux_path);
  }
}

TEST(PathMap, LinuxNamesRoundTripThroughWindowsForm) {
  // These names hold what Windows forbids or UTF-16 cannot carry directly: reserved characters, a
  // backslash, a byte that is not UTF-8, and a private-use character that must not be mistaken for
  // an escaped one.
  const std::string names[] = {"/home/ann/My Loops/drum.wav", "/tmp/a:b*c?d\"e<f>g|h", "/tmp/back\\slash",
                               "/tmp/latin1-\xE9-byte", "/tmp/\xEF\x80\xBA-private", "/", "/tmp/folder/"};
  for (const auto& n : names) {
    std::u16string win = Plat_LinuxToWinPath(n);
    EXPECT_EQ(win.substr(0, 3), u"Z:\\");
    // No character that Windows forbids in a name survives into the name part.
    for (char16_t c : win.substr(3)) EXPECT_TRUE(c != u':' && c != u'*' && c != u'?' && c != u'|');
    std::string back;
    ASSERT_TRUE(Plat_WinToLinuxPath(win, &back));
    EXPECT_EQ(back, n);
  }
}

TEST(PathMap, OtherDrivesNeedASetting) {
  std::string out;
  unsetenv("TARN_DRIVE_C");
  EXPECT_FALSE(Plat_WinToLinuxPath(u"C:\\Windows", &out));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The setting's trailing slash must not be doubled when the rest of the path is joined on.
  setenv("TARN_DRIVE_C", "/srv/c/", 1);
  ASSERT_TRUE(Plat_WinToLinuxPath(u"c:\\Windows\\win.ini", &out));
  EXPECT_EQ(out, "/srv/c/Windows/win.ini");
  unsetenv("TARN_DRIVE_C");
}

TEST(PathMap, UncAndBadDrivesAreRefused) {
  std::string out;
  EXPECT_FALSE(Plat_WinToLinuxPath(u"\\\\server\\share\\x", &out));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_PATHNAME));
  EXPECT_FALSE(Plat_WinToLinuxPath(u"1:\\x", &out));
  // The explicit length keeps the zero inside the string; without it the path would end as "Z:\a",
  // which is valid.
  EXPECT_FALSE(Plat_WinToLinuxPath(std::u16string(u"Z:\\a\0b", 6), &out));
}

}  // namespace
