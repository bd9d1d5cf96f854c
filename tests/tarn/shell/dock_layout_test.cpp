// The dock layout as it is stored: byte for byte, at its offsets as an
// outside reader sees them, and the rules of reading it back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "shell/dock/dock_layout.h"
#include "support/test_env.h"

namespace {

// Writes a sample layout to bytes, reads it back and compares the result, then checks how wrong
// sizes and bad fields are handled. The sample's slot and group values are derived from their
// index, so a field taken from the wrong place shows up as a wrong number. The byte buffer is
// where writer and reader meet, and a Python script reads the same bytes independently of the C++
// structs. Further tests cover the default layout, the order in which views open and the metric
// store.
tKVDOCKLAYOUT DockLayoutTest_Sample() {
  tKVDOCKLAYOUT l{};
  l.frame.length = 44;
  l.frame.showCmd = SW_SHOWMAXIMIZED;
  l.frame.rcNormalPosition = RECT{10, 20, 1010, 720};
  l.dockSize = 333;
  l.dockMinimized = TRUE;
  l.applyPlacement = TRUE;
  for (int g = 0; g < KVDOCK_GROUPS; ++g) l.groups[g] = RECT{g, 100 + g, 200 + g, 300 + g};
  // Starts at 1 because slot 0's bytes share their place with the last group rectangles; the slot
  // zero test below relies on this.
  for (int s = 1; s < KVDOCK_FIXED_SLOTS; ++s) {
    tKVDOCKSLOTPLACEMENT& p = l.slots[s];
    p.commandId = s % 2 ? Dock_SlotCommand(s) : 0;
    p.state = s % 4;
    // The group number sits in the high word, the flag in the low word. Slot 3 gets group 4; slot
    // 9 gets 9 % 10 + 1 = 10, the highest number the reader accepts.
    p.dockPosition = s % 3 == 0 ? ((static_cast<DWORD>(s % 10) + 1) << 16) | KVDOCK_POS_IN_GROUP : 0;
    p.groupSlot = Dock_MakeSlot(s % 2, s, s == 3);
    p.dockedWidth = 100 + s;
    // Negative on purpose: slot 5 must come back as -5, which fails if the height is treated as
    // unsigned.
    p.dockedHeight = -s;
    p.placement.length = 44;
    p.placement.showCmd = SW_SHOWNORMAL;
    p.placement.rcNormalPosition = RECT{s, s * 2, s * 3, s * 4};
  }
  return l;
}

TEST(ShellDockLayout, RoundTripsByteForByte) {
  BYTE first[KVDOCK_LAYOUT_BYTES], second[KVDOCK_LAYOUT_BYTES];
  Dock_LayoutToBytes(DockLayoutTest_Sample(), first);
  tKVDOCKLAYOUT read{};
  ASSERT_TRUE(Dock_LayoutFromBytes(first, KVDOCK_LAYOUT_BYTES, &read));
  // Writing the read copy again exposes a field that reading drops, since it would be zero in the
  // second buffer. Two fields swapped alike in both directions would still pass here; the offset
  // test catches that.
  Dock_LayoutToBytes(read, second);
  EXPECT_EQ(std::memcmp(first, second, KVDOCK_LAYOUT_BYTES), 0);
  EXPECT_EQ(read.slots[5].dockedHeight, -5);
  EXPECT_EQ(read.slots[9].dockPosition >> 16, 10u);
}

TEST(ShellDockLayout, AnOutsideReaderFindsTheFieldsAtTheirOffsets) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  tarn_test::TempDir dir;
  BYTE bytes[KVDOCK_LAYOUT_BYTES];
  Dock_LayoutToBytes(DockLayoutTest_Sample(), bytes);
  // The length is passed explicitly because the bytes contain zeros, where a plain C string would
  // end.
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("layout.bin"),
                                   std::string(reinterpret_cast<char*>(bytes), KVDOCK_LAYOUT_BYTES)));
  // Frame placement length and show command, the dock area's values, group
  // 1's and group 10's rectangles, slot 3's command, docked size and its
  // placement's length and normal rectangle.
  std::string script =
      "import struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "print(len(b), struct.unpack_from('<3I',b,0)[0], struct.unpack_from('<3I',b,0)[2],"
      " *struct.unpack_from('<i3I',b,44), *struct.unpack_from('<4i',b,60), *struct.unpack_from('<4i',b,204),"
      " struct.unpack_from('<I',b,160+3*72)[0], *struct.unpack_from('<2i',b,160+3*72+16),"
      " struct.unpack_from('<I',b,160+3*72+24)[0], *struct.unpack_from('<4i',b,160+3*72+24+28))\n";
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("read.py"), script));
  FILE* p = popen(("python3 " + dir.file("read.py") + " " + dir.file("layout.bin")).c_str(), "r");
  ASSERT_NE(p, nullptr);
  // Zero-filled, so a script that prints nothing leaves an empty string and the comparison below
  // fails cleanly.
  char line[512] = {};
  fgets(line, sizeof line, p);
  pclose(p);
  // Rectangles of 16 bytes start at 60, slots of 72 bytes are counted from 160, and 160 + 13 * 72
  // = 1096. Slot 3 starts at 376; its placement lies 24 further on, the normal rectangle 28 into
  // that. The newline is Python's, which fgets keeps.
  EXPECT_EQ(std::string(line),
            "1096 44 3 333 1 0 1 0 100 200 300 9 109 209 309 40413 103 -3 44 3 6 9 12\n");
}

TEST(ShellDockLayout, SlotZeroNeverOverwritesTheLastGroupRectangles) {
  tKVDOCKLAYOUT l = DockLayoutTest_Sample();
  l.slots[0].commandId = 0xDEADBEEF;
  l.slots[0].placement.length = 44;
  l.slots[0].placement.rcNormalPosition = RECT{-7, -7, -7, -7};
  BYTE bytes[KVDOCK_LAYOUT_BYTES];
  Dock_LayoutToBytes(l, bytes);
  tKVDOCKLAYOUT read{};
  ASSERT_TRUE(Dock_LayoutFromBytes(bytes, KVDOCK_LAYOUT_BYTES, &read));
  // Slot 0 would begin at byte 160, while the rectangles run from 60 up to 220. Index 6 covers
  // bytes 156 to 171, so it is the first one slot 0 could damage.
  for (int g = 6; g < KVDOCK_GROUPS; ++g) EXPECT_EQ(read.groups[g].left, g) << "group " << g + 1;
  EXPECT_EQ(read.slots[0].commandId, 0u);
  EXPECT_EQ(read.slots[0].placement.length, 0u);
  // Slot 0's tail beyond the last rectangle, where the right and bottom of -7 would have landed.
  for (int i = 220; i < 232; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
}

TEST(ShellDockLayout, OtherSizesAndBadFieldsGiveDefaults) {
  // One byte more than a layout, so the claimed size of 1097 stays inside the buffer.
  BYTE bytes[KVDOCK_LAYOUT_BYTES + 1];
  Dock_LayoutToBytes(DockLayoutTest_Sample(), bytes);
  tKVDOCKLAYOUT read{};
  for (DWORD size : {0u, 1095u, 1097u, 72u}) EXPECT_FALSE(Dock_LayoutFromBytes(bytes, size, &read)) << size;

  // A group number beyond ten goes back to the main area; a placement of
  // another length counts as nothing saved.
  BYTE* slot4 = bytes + 160 + 4 * 72;
  // Slot 4 has position 0 in the sample, so these two bytes make it group 11 with the flag set:
  // byte 8 is the low word, byte 10 the start of the high word.
  slot4[8] = KVDOCK_POS_IN_GROUP;
  slot4[10] = 11;
  slot4[24] = 40;
  ASSERT_TRUE(Dock_LayoutFromBytes(bytes, KVDOCK_LAYOUT_BYTES, &read));
  EXPECT_EQ(read.slots[4].dockPosition, 0u);
  EXPECT_EQ(read.slots[4].placement.length, 0u);
}

TEST(ShellDockLayout, TheDefaultMakesEveryViewATabOfTheMainArea) {
  WINDOWPLACEMENT frame{};
  frame.length = 44;
  frame.showCmd = SW_SHOWMAXIMIZED;
  tKVDOCKLAYOUT l{};
  Dock_BuildDefaultLayout(&l, &frame, 250, TRUE);
  EXPECT_EQ(l.frame.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  EXPECT_EQ(l.dockSize, 250);
  EXPECT_TRUE(l.dockOnSide);
  EXPECT_FALSE(l.dockMinimized);
  EXPECT_FALSE(l.applyPlacement);
  for (int s = 1; s < KVDOCK_FIXED_SLOTS; ++s) {
    EXPECT_EQ(l.slots[s].state & KVDOCK_STATE_MASK, static_cast<DWORD>(KVDOCK_STATE_GROUP));
    EXPECT_EQ(Dock_SlotTab(l.slots[s].groupSlot), static_cast<DWORD>(s - 1));
  }
  EXPECT_EQ(l.slots[11].dockedWidth, 446);
  EXPECT_EQ(l.slots[11].dockedHeight, 151);
  EXPECT_EQ(l.slots[8].dockedWidth, 430);
  EXPECT_EQ(l.slots[4].dockedHeight, 340);
  EXPECT_EQ(l.slots[1].dockedWidth, 500);
}

TEST(ShellDockLayout, ViewsOpenInSlotOrderThenTabsByGroupAndPosition) {
  tKVDOCKLAYOUT l{};
  auto set = [&](int slot, DWORD state, DWORD group, DWORD column, DWORD tab) {
    l.slots[slot].commandId = Dock_SlotCommand(slot);
    l.slots[slot].state = state;
    l.slots[slot].dockPosition = group << 16;
    l.slots[slot].groupSlot = Dock_MakeSlot(column, tab, false);
  };
  set(9, KVDOCK_STATE_FLOATING, 0, 0, 0);
  set(2, KVDOCK_STATE_DOCKED, 0, 0, 0);
  set(3, KVDOCK_STATE_GROUP, 2, 0, 1);
  set(5, KVDOCK_STATE_GROUP, 1, 1, 0);
  set(6, KVDOCK_STATE_GROUP, 1, 0, 2);
  set(7, KVDOCK_STATE_GROUP, 2, 0, 0);
  // Slots 2 and 9 are in no group and come first. Group 1 follows by column, slot 6 before slot 5
  // although its tab is higher, then group 2 by tab, slot 7 before slot 3.
  EXPECT_EQ(Dock_OpenOrder(l), (std::vector<UINT>{40412, 40419, 40416, 40415, 40417, 40413}));
}

TEST(ShellDockLayout, NamedLayoutsAndSinglePlacementsKeepTheirRules) {
  HKVMETRIC metric = nullptr;
  ASSERT_EQ(KvMetric_Open(&metric, u"TARN Dock Test", 0x05000109, nullptr), S_OK);
  tKVDOCKLAYOUT l = DockLayoutTest_Sample();
  // Cleared before saving, so the TRUE found after loading must come from the load itself.
  l.applyPlacement = FALSE;
  EXPECT_EQ(Dock_SaveNamedLayout(metric, 10, l), E_UNEXPECTED);
  EXPECT_EQ(Dock_SaveNamedLayout(metric, 3, l), S_OK);
  tKVDOCKLAYOUT read{};
  EXPECT_EQ(Dock_LoadNamedLayout(metric, 3, &read, nullptr, 0), S_OK);
  EXPECT_TRUE(read.applyPlacement) << "named layouts move the frame";
  EXPECT_EQ(read.dockSize, 333);
  EXPECT_EQ(Dock_LoadNamedLayout(metric, 4, &read, nullptr, 77), S_OK);
  EXPECT_EQ(read.dockSize, 77) << "missing: the default";

  tKVDOCKSLOTPLACEMENT one = DockLayoutTest_Sample().slots[5];
  one.state = KVDOCK_STATE_FLOATING | KVDOCK_TOOLBAR;
  ASSERT_EQ(Dock_SavePlacement(metric, 900, one), S_OK);
  tKVDOCKSLOTPLACEMENT back{};
  // Loading takes this record's toolbar bits as input, so it must be filled in before the call;
  // the stored KVDOCK_TOOLBAR is dropped.
  back.state = KVDOCK_TOOLBAR_ALLOWED;
  EXPECT_EQ(Dock_LoadPlacement(metric, 900, &back), S_OK);
  EXPECT_EQ(back.state, static_cast<DWORD>(KVDOCK_STATE_FLOATING | KVDOCK_TOOLBAR_ALLOWED)) << "the caller's toolbar bits";
  EXPECT_EQ(back.dockedWidth, 105);
  EXPECT_EQ(Dock_LoadPlacement(metric, 901, &back), 1) << "missing";
  BYTE shortValue[10] = {};
  KvSetMetricBinary(metric, 902, shortValue, sizeof shortValue);
  EXPECT_EQ(Dock_LoadPlacement(metric, 902, &back), 1) << "not 72 bytes";
  KvMetric_Close(metric);
  KvMetric_DeleteAll(u"TARN Dock Test", 0x05000109);
}

}  // namespace
