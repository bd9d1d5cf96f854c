/*
 * Checks the kernel's version number, the check a client makes against it, and the module details
 * recorded at attach. The fixture swaps the message box for a recorder, so the check's refusals
 * can be read back as text, caption and type without a window. Each fixture test starts with an
 * empty record, and the earlier hook returns afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "tarnk/kernel/kernel.h"

namespace {

struct Box {
  std::u16string text, caption;
  UINT type;
};
std::vector<Box> g_boxes;

int RecordBox(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  g_boxes.push_back({text, caption, type});
  return IDOK;
}

class KernelVersion : public ::testing::Test {
 protected:
  void SetUp() override {
    g_boxes.clear();
    old_ = Plat_SetMessageBoxHook(RecordBox);
  }
  void TearDown() override { Plat_SetMessageBoxHook(old_); }
  PLAT_MSGBOX_HOOK old_ = nullptr;
};

// The low word 0x0109 is 256 + 9 = 265, the build.
TEST_F(KernelVersion, VersionIsFiveZeroBuild265) { EXPECT_EQ(KvKernel_GetVersion(), 0x05000109u); }

TEST_F(KernelVersion, MatchingClientPassesSilently) {
  EXPECT_EQ(KvKernel_CheckVersion(nullptr, "x", 0x05000109, 3, 0), S_OK);
  // A client that asks for an older build passes too; the requirement is a minimum.
  EXPECT_EQ(KvKernel_CheckVersion(nullptr, "x", 0x05000000, 3, 0), S_OK);
  EXPECT_TRUE(g_boxes.empty());
}

TEST_F(KernelVersion, NewerRequirementSaysKernelTooOld) {
  // 0x010A is build 266, one more than the kernel has.
  EXPECT_EQ(KvKernel_CheckVersion(nullptr, "x", 0x0500010A, 3, 0), E_FAIL);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text, u"The version of the Halvern Kernel is too old.");
  EXPECT_EQ(g_boxes[0].caption, u"Halvern Kernel");
  EXPECT_EQ(g_boxes[0].type, static_cast<UINT>(MB_ICONINFORMATION));
}

TEST_F(KernelVersion, OtherInterfaceKindNamesTheClient) {
  // The version suffices here; the 2 in place of 3 alone causes the refusal.
  EXPECT_EQ(KvKernel_CheckVersion(nullptr, "x", 0x05000109, 2, 0), E_FAIL);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].text,
            u"The version of the Halvern Kernel is incompatible with the following client:\n\nx.");
}

TEST_F(KernelVersion, ClientNameIsConvertedFromAnsiAndBounded) {
  // Of the 300 characters 127 survive, the accented one and 126 n's, and the closing full stop
  // still follows the cut name.
  std::string longName(300, 'n');
  longName[0] = '\xE9';  // e acute in Windows-1252
  EXPECT_EQ(KvKernel_CheckVersion(nullptr, longName.c_str(), 0x05000109, 1, 0), E_FAIL);
  ASSERT_EQ(g_boxes.size(), 1u);
  std::u16string expected = u"The version of the Halvern Kernel is incompatible with the following client:\n\n";
  expected += u'\u00E9';
  expected += std::u16string(126, u'n');
  expected += u".";
  EXPECT_EQ(g_boxes[0].text, expected);
}

TEST(KernelAttach, LibraryIsAttachedWithItsModuleHandle) {
  tKVKERNELSTATE* st = KvKernel_State();
  ASSERT_NE(st->module, nullptr);
  EXPECT_EQ(st->module, Plat_ModuleFromAddress(reinterpret_cast<const void*>(&KvKernel_GetVersion)));
  EXPECT_FALSE(st->insideRunDll32);
  EXPECT_EQ(st->program, GetModuleHandleW(nullptr));
  EXPECT_GE(KvKernelGetThreadCount(), 1);
}

}  // namespace
