// Dropped-file blocks as the desktop hands them over.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory.h"
#include "platform/shell/drop.h"

namespace {

// Builds drop blocks, through the platform helper or by hand in movable global memory, and reads
// them back with the shell's drag query calls. A hand-made block is filled while locked, unlocked,
// and then its handle is used directly as the HDROP. Each test ends with DragFinish, which frees
// the block.
TEST(ShellDropBlock, NamesComeBackInOrderAndCutToTheBuffer) {
  HDROP drop = Plat_CreateDropBlock({u"C:\\a.wav", u"D:\\long name.mid"}, POINT{3, 4});
  ASSERT_NE(drop, nullptr);
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  EXPECT_EQ(DragQueryFileW(drop, 1, nullptr, 0), 16u);
  WCHAR small[5];
  // A buffer of 5 holds 4 characters and the terminator, and the count returned leaves the
  // terminator out.
  EXPECT_EQ(DragQueryFileW(drop, 1, small, 5), 4u);
  EXPECT_EQ(std::u16string(small), u"D:\\l");
  EXPECT_EQ(DragQueryFileW(drop, 2, small, 5), 0u);
  POINT pt{};
  EXPECT_TRUE(DragQueryPoint(drop, &pt));
  EXPECT_EQ(pt.x, 3);
  EXPECT_EQ(pt.y, 4);
  DragFinish(drop);
}

TEST(ShellDropBlock, EightBitNamesAndBlocksWithoutTheirEndAreRead) {
  const char names[] = "a.wav\0b.wav";  // no final empty name
  // The names take 12 bytes with the literal's own terminator; allocating and copying 11 makes the
  // block end right after the last letter of b.wav.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + sizeof names - 1);
  auto* base = static_cast<BYTE*>(GlobalLock(mem));
  DROPFILES head{sizeof(DROPFILES), {0, 0}, FALSE, FALSE};
  std::memcpy(base, &head, sizeof head);
  std::memcpy(base + sizeof head, names, sizeof names - 1);
  GlobalUnlock(mem);
  HDROP drop = reinterpret_cast<HDROP>(mem);
  EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
  WCHAR buf[16];
  DragQueryFileW(drop, 1, buf, 16);
  EXPECT_EQ(std::u16string(buf), u"b.wav");
  DragFinish(drop);
}

TEST(ShellDropBlock, AnOffsetOutsideTheBlockGivesNoNames) {
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + 8);
  auto* head = static_cast<DROPFILES*>(GlobalLock(mem));
  // The names would start at byte 4096, far beyond the header and its 8 spare bytes.
  head->pFiles = 4096;
  head->fWide = TRUE;
  GlobalUnlock(mem);
  EXPECT_EQ(DragQueryFileW(reinterpret_cast<HDROP>(mem), 0xFFFFFFFFu, nullptr, 0), 0u);
  DragFinish(reinterpret_cast<HDROP>(mem));
}

}  // namespace
