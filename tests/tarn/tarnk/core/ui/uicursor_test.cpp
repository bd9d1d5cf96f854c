/*
 * Checks that cursor ids resolve to shared system cursors, to a kernel resource, or to the arrow
 * when neither exists. Results are compared as handles, which works because loading a predefined
 * system cursor again gives the same handle.
 */
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/window/input.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

HCURSOR Arrow() { return LoadCursorW(nullptr, IDC_ARROW); }

TEST(UICursor, SystemIds) {
  EXPECT_EQ(KvGetUICursor(32512), Arrow());
  EXPECT_EQ(KvGetUICursor(32649), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(KvGetUICursor(32644), LoadCursorW(nullptr, IDC_SIZEWE));
  EXPECT_EQ(KvGetUICursor(32516), LoadCursorW(nullptr, IDC_UPARROW));
  // Between and beyond the two groups: the arrow.
  for (int id : {32517, 32641, 32652, 40000}) EXPECT_EQ(KvGetUICursor(id), Arrow()) << id;
}

TEST(UICursor, IdsWithoutACursorGiveTheArrow) {
  // 150 is past the program's 50 ids; 18 and 100 have no resource here.
  for (int id : {150, 0, -1, 18, 56, 57, 99, 100, 149}) EXPECT_EQ(KvGetUICursor(id), Arrow()) << id;
}

TEST(UICursor, TheKernelsLeftRightArrowIsLoadedOnce) {
  // The first request loads the resource; the second below must return the same handle rather than
  // load another copy.
  HCURSOR cursor = KvGetUICursor(KVCURSOR_ARROW_LEFTRIGHT);
  ASSERT_NE(cursor, nullptr);
  EXPECT_NE(cursor, Arrow());
  EXPECT_EQ(KvGetUICursor(KVCURSOR_ARROW_LEFTRIGHT), cursor);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 0u);
  EXPECT_EQ(info.yHotspot, 0u);
  BITMAP mask{};
  ASSERT_EQ(GetObjectW(info.hbmMask, sizeof mask, &mask), static_cast<int>(sizeof mask));
  EXPECT_EQ(mask.bmWidth, 32);
  // GetIconInfo creates new bitmaps that belong to the caller, so both are deleted here; the
  // cursor itself stays with the module that keeps it.
  if (info.hbmMask) DeleteObject(info.hbmMask);
  if (info.hbmColor) DeleteObject(info.hbmColor);
}

}  // namespace
