// The start-up warning when the temporary files' drive runs out of room.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "prefs/prefs_lowdisk.h"
#include "support/test_env.h"

namespace {

std::vector<std::u16string> g_lowDiskBoxes;
UINT g_lowDiskType = 0;

int PrefsLowDisk_RecordBox(HWND, LPCWSTR text, LPCWSTR, UINT type) {
  g_lowDiskBoxes.emplace_back(text ? text : u"");
  g_lowDiskType = type;
  return IDOK;
}

class PrefsLowDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    g_lowDiskBoxes.clear();
    previous_ = Plat_SetMessageBoxHook(PrefsLowDisk_RecordBox);
  }
  void TearDown() override { Plat_SetMessageBoxHook(previous_); }
  PLAT_MSGBOX_HOOK previous_ = nullptr;
  tarn_test::TempDir dir_;
};

TEST_F(PrefsLowDisk, ReserveIsAThousandKilobytesBeyondTheSpare) {
  struct Case {
    ULONGLONG freeBytes, spareBytes;
    BOOL keeps;
  } cases[] = {
      {1000 * 1024, 0, TRUE},
      {1000 * 1024 - 1, 0, FALSE},
      {2000 * 1024, 1000 * 1024, TRUE},
      {2000 * 1024, 1001 * 1024, FALSE},
      {10 * 1024, ~0ull, FALSE},  // a spare beyond the free space does not wrap
      {~0ull, ~0ull, FALSE},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Prefs_FreeSpaceKeepsReserve(c.freeBytes, c.spareBytes), c.keeps) << c.freeBytes << " " << c.spareBytes;
}

TEST_F(PrefsLowDisk, AFullDriveWarnsOnceNamingTheRootAndARoomyOneStaysQuiet) {
  const std::u16string root = dir_.winPath() + u"\\";
  EXPECT_FALSE(Prefs_WarnIfTempDriveLow(root.c_str(), 0));
  EXPECT_TRUE(g_lowDiskBoxes.empty());
  // No drive has room to spare beyond every byte there is.
  EXPECT_TRUE(Prefs_WarnIfTempDriveLow(root.c_str(), ~0ull));
  ASSERT_EQ(g_lowDiskBoxes.size(), 1u);
  EXPECT_NE(g_lowDiskBoxes[0].find(u"getting low on space"), std::u16string::npos);
  EXPECT_NE(g_lowDiskBoxes[0].find(root), std::u16string::npos);
  EXPECT_EQ(g_lowDiskType & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
  // An empty root or a drive that cannot be asked is not warned about.
  EXPECT_FALSE(Prefs_WarnIfTempDriveLow(u"", ~0ull));
  EXPECT_FALSE(Prefs_WarnIfTempDriveLow(u"Q:\\no\\such\\drive\\", ~0ull));
  EXPECT_EQ(g_lowDiskBoxes.size(), 1u);
}

}  // namespace
