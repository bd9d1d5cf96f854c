// The animation control exists, so a dialog holding one is made; it plays
// no clip and says so.
#include "platform/window/animate.h"

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "win_support.h"

namespace {

TEST(AnimateControl, IsMadeAndRefusesClipsItCannotRead) {
  HWND top = win_test::MakeTop(0, 0, 200, 100, WS_POPUP | WS_VISIBLE);
  HWND anim = CreateWindowExW(0, ANIMATE_CLASSW, u"", WS_CHILD | WS_VISIBLE | ACS_CENTER | ACS_TRANSPARENT, 10, 10,
                              32, 32, top, reinterpret_cast<HMENU>(static_cast<INT_PTR>(248)), nullptr, nullptr);
  ASSERT_TRUE(anim);
  EXPECT_FALSE(SendMessageW(anim, ACM_OPENW, 0, reinterpret_cast<LPARAM>(u"clip.avi")));
  EXPECT_FALSE(SendMessageW(anim, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF)));
  EXPECT_FALSE(SendMessageW(anim, ACM_ISPLAYING, 0, 0));
  win_test::Reset();
}

}  // namespace
