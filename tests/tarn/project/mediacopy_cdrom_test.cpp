// A media file on a CD-ROM is copied into the project's temporary space
// below the disc's serial number, once, and only from a CD-ROM drive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files/faultinject.h"
#include "platform/files/pathmap.h"
#include "platform/files/volume.h"
#include "platform/unicode.h"
#include "project/mediacopy.h"
#include "project/projcurrent.h"
#include "support/test_env.h"
#include "tests/tarn/project/project_fixture.h"

namespace mediacopycdromtest {

class CdRomCopyTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    std::filesystem::create_directories(dir.file("disc/songs"));
    std::filesystem::create_directories(dir.file("temp"));
    tarn_test::WriteFile(dir.file("disc/songs/a.wav"), "disc bytes");
    setenv("TARN_DRIVE_Q", dir.file("disc").c_str(), 1);
    lstrcpynW(project->tempFolder, (dir.winPath("temp") + u"\\").c_str(), KVPROJECT_PATHCHARS);
    Project_SetCurrent(project);
  }
  void TearDown() override {
    Project_SetCurrent(nullptr);
    Plat_SetDriveTypeOverride(u'Q', 0);
    unsetenv("TARN_DRIVE_Q");
    ProjectTest::TearDown();
  }
  tarn_test::TempDir dir;
};

TEST_F(CdRomCopyTest, CopiesOnceBelowTheSerialAndOnlyFromADisc) {
  WCHAR local[260];
  // A fixed drive: nothing is done.
  Plat_SetDriveTypeOverride(u'Q', DRIVE_FIXED);
  EXPECT_EQ(Media_CopyFromCdRom(u"Q:\\songs\\a.wav", local, 260), 1);
  EXPECT_EQ(local[0], 0);
  Plat_SetDriveTypeOverride(u'Q', DRIVE_CDROM);
  EXPECT_EQ(Media_CopyFromCdRom(u"Q:\\songs\\missing.wav", local, 260), 1);
  ASSERT_EQ(Media_CopyFromCdRom(u"Q:\\songs\\a.wav", local, 260), S_OK);
  DWORD serial = 0;
  ASSERT_TRUE(GetVolumeInformationW(u"Q:\\", nullptr, 0, &serial, nullptr, nullptr, nullptr, 0));
  const std::string expected = dir.file("temp/" + std::to_string(serial) + "/songs/a.wav");
  EXPECT_EQ(Plat_LinuxPathOf(local), expected);
  EXPECT_EQ(tarn_test::ReadFile(expected), "disc bytes");
  EXPECT_EQ(std::filesystem::last_write_time(expected), std::filesystem::last_write_time(dir.file("disc/songs/a.wav")));
  // A second use finds the copy and leaves it alone.
  tarn_test::WriteFile(expected, "kept");
  ASSERT_EQ(Media_CopyFromCdRom(u"Q:\\songs\\a.wav", local, 260), S_OK);
  EXPECT_EQ(tarn_test::ReadFile(expected), "kept");
  // An output too small for the local path is refused.
  WCHAR tiny[8];
  EXPECT_EQ(Media_CopyFromCdRom(u"Q:\\songs\\a.wav", tiny, 8), E_INVALIDARG);
}

}  // namespace mediacopycdromtest
