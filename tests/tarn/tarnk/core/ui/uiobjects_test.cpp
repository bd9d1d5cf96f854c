/*
 * Checks the lifetime of the kept fonts, brushes, pens and cursors across a system colour change
 * and a shutdown. GetObjectType serves as the probe, since it gives 0 for a handle that no longer
 * names a GDI object.
 */
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/window/input.h"
#include "platform/window/winuser.h"
#include "tarnk/kernel/kernel.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/uifont.h"
#include "tarnk/core/ui/uiobjects.h"

namespace {

TEST(UIObjects, ASystemColourChangeKeepsTheFonts) {
  HFONT font = KvGetUIFont(100);
  KvKernel_UserPrefChanges(nullptr, WM_SYSCOLORCHANGE, 0, 0);
  EXPECT_EQ(KvGetUIFont(100), font);
  EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
}

TEST(UIObjects, ShutdownReleasesWhatWasKeptAndShowsTheArrow) {
  HFONT font = KvGetUIFont(104);
  HBRUSH brush = KvGetUIBrush(10001);
  HPEN pen = KvGetUIPenWithStyle(136, KVUIPEN_PALE);
  ASSERT_NE(KvGetUICursor(KVCURSOR_ARROW_LEFTRIGHT), nullptr);
  // The kept cursor is made the current one, so that termination has to put the arrow in its
  // place.
  SetCursor(KvGetUICursor(KVCURSOR_ARROW_LEFTRIGHT));
  KvUIObjects_Terminate();
  // The old handles are probed before anything is requested again, because GDI may reuse the value
  // of a deleted handle.
  EXPECT_EQ(GetObjectType(font), 0u);
  EXPECT_EQ(GetObjectType(brush), 0u);
  EXPECT_EQ(GetObjectType(pen), 0u);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));
  // Later requests make them again.
  EXPECT_EQ(GetObjectType(KvGetUIFont(104)), static_cast<DWORD>(OBJ_FONT));
  EXPECT_EQ(GetObjectType(KvGetUIBrush(10001)), static_cast<DWORD>(OBJ_BRUSH));
  EXPECT_EQ(GetObjectType(KvGetUIPenWithStyle(136, KVUIPEN_PALE)), static_cast<DWORD>(OBJ_PEN));
}

}  // namespace
