// The recent-folder list kept in the registry: order, length, duplicates
// and how folders are told apart.
#include "dialogs/recentfolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/registry_store.h"
#include "platform/window/combobox.h"
#include "platform/window/wnd.h"
#include "support/test_env.h"
#include "tarnk/core/settings/metric.h"

namespace {

constexpr LPCWSTR kList = u"Recent Test";

// Each test builds its own registry_ folder, so every list starts empty. SetUp points the registry
// there before the test body runs, and TearDown detaches it before the member is destroyed.
class RecentFolders : public ::testing::Test {
 protected:
  void SetUp() override { Plat_RegistrySetFolder(registry_.path().c_str()); }
  void TearDown() override { Plat_RegistrySetFolder(nullptr); }

  // Reads the slots straight from the registry rather than through the list code. Asking for one
  // slot more than the expected entries also checks that nothing follows them. If the key can't be
  // opened the result has no elements, so a comparison with a filled vector fails.
  std::vector<std::u16string> Slots(DWORD count) {
    std::vector<std::u16string> out;
    HKVMETRIC metric = nullptr;
    if (FAILED(KvMetric_Open(&metric, u"TARN Pro", 0x05000109, kList))) return out;
    for (DWORD i = 0; i < count; ++i) {
      WCHAR text[260] = {};
      KvGetMetricStringEx(metric, static_cast<LONG>(KVMRU_FIRST_SLOT + i), text, 260, u"", TRUE);
      out.emplace_back(text);
    }
    KvMetric_Close(metric);
    return out;
  }
  // Writes to the same key that Slots reads, so it has to run before the adds it is meant to
  // limit.
  void SetLength(DWORD length) {
    HKVMETRIC metric = nullptr;
    ASSERT_EQ(KvMetric_Open(&metric, u"TARN Pro", 0x05000109, kList), S_OK);
    KvSetMetric(metric, KVMRU_LENGTH_SLOT, length);
    KvMetric_Close(metric);
  }
  static std::u16string Folder(int n) {
    const std::string digits = std::to_string(n);
    return u"Z:\\music\\f" + std::u16string(digits.begin(), digits.end());
  }

  tarn_test::TempDir registry_;
};

TEST_F(RecentFolders, NewestFirstWithoutDuplicatesUpToTheListLength) {
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(KvAddMRUNames(kList, Folder(i).c_str()), 1);
  EXPECT_EQ(Slots(4), (std::vector<std::u16string>{Folder(3), Folder(2), Folder(1), u""}));
  // A listed folder moves to the top; the ones above it move down one.
  KvAddMRUNames(kList, Folder(1).c_str());
  EXPECT_EQ(Slots(4), (std::vector<std::u16string>{Folder(1), Folder(3), Folder(2), u""}));
  // The same folder written another way is still the same folder.
  KvAddMRUNames(kList, u"Z:/music/f2\\");
  // The latest spelling replaces the stored one, and the folder moves up instead of being listed
  // twice.
  EXPECT_EQ(Slots(4), (std::vector<std::u16string>{u"Z:/music/f2\\", Folder(1), Folder(3), u""}));
  // Sixteen folders into the default fifteen slots: the oldest goes.
  for (int i = 4; i <= 16; ++i) KvAddMRUNames(kList, Folder(i).c_str());
  // The list was f2, f1, f3. Thirteen more adds put f16 to f4 in slots 0 to 12, f2 in 13 and f1 in
  // 14, which pushes f3 out.
  const auto slots = Slots(16);
  EXPECT_EQ(slots[0], Folder(16));
  EXPECT_EQ(slots[14], Folder(1));
  EXPECT_EQ(slots[15], u"");
  for (const auto& s : slots) EXPECT_NE(s, Folder(3)) << "dropped from the end";
}

TEST_F(RecentFolders, FoldersDifferingOnlyInCaseAreTwoFoldersHere) {
  // The file system tells them apart, so the list keeps both.
  KvAddMRUNames(kList, u"Z:\\music\\Loops");
  KvAddMRUNames(kList, u"Z:\\music\\loops");
  EXPECT_EQ(Slots(3), (std::vector<std::u16string>{u"Z:\\music\\loops", u"Z:\\music\\Loops", u""}));
  // Drive Z: stands for the root, and neither the slash style nor a trailing separator counts.
  EXPECT_TRUE(Mru_SamePath(u"Z:\\a\\b", u"/a/b/"));
  EXPECT_FALSE(Mru_SamePath(u"Z:\\a\\B", u"Z:\\a\\b"));
}

TEST_F(RecentFolders, ALengthOfZeroKeepsNothing) {
  SetLength(0);
  // The call still returns 1, so its result does not tell whether the folder was stored.
  EXPECT_EQ(KvAddMRUNames(kList, Folder(1).c_str()), 1);
  EXPECT_EQ(Slots(1), std::vector<std::u16string>{u""});
}

TEST_F(RecentFolders, TheComboListsEntriesAndOnlyExistingFoldersAreAdded) {
  tarn_test::TempDir real;
  std::filesystem::create_directory(real.path() + "/sub");
  HWND combo = CreateWindowExW(0, u"ComboBox", nullptr, WS_POPUP | CBS_DROPDOWNLIST, 0, 0, 100, 100, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(combo, nullptr);
  Mru_AddFolder(combo, kList, real.winPath("missing").c_str());
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0);
  Mru_AddFolder(combo, kList, real.winPath("sub").c_str());
  // Added last, so the parent folder must come out at index 0.
  Mru_AddFolder(combo, kList, real.winPath().c_str());
  ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
  // CB_GETLBTEXT is given no buffer size, so the array must hold the whole path and its
  // terminator.
  WCHAR first[260] = {};
  SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
  EXPECT_EQ(std::u16string(first), real.winPath());
  DestroyWindow(combo);
}

}  // namespace
