// The Track Properties window on a headless frame, floating: message 1565
// gives it its default size, and each one after that switches between the
// full available size and the default.
#include <gtest/gtest.h>

#include <algorithm>

#include "docked/trackprops/trackprops.h"
#include "shell/dock/dock.h"
#include "tarn/shell/shell_support.h"
#include "tarnk/core/ui/uifont.h"

namespace {

class TrackPropsWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TrackProps_Show(nullptr, TRUE);
    shell_test::PumpAll();
  }
  SIZE Client() {
    RECT r{};
    GetClientRect(TrackProps_Window(), &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }
  shell_test::ShellFixture shell_;
};

TEST_F(TrackPropsWindowTest, MessageFifteenSixtyFiveTogglesTheDefaultAndTheFullSize) {
  ASSERT_EQ(TrackProps_Show(nullptr, FALSE), 1);
  ASSERT_NE(TrackProps_Window(), nullptr);
  shell_test::PumpAll();
  // Floating, as a window with no saved place opens outside a dock.
  tKVDOCKWND* dock = shell_.frame()->slots[KVTRACKPROPS_DOCKSLOT];
  ASSERT_NE(dock, nullptr);
  Dock_ChangeState(dock, KVDOCK_STATE_FLOATING, 0, 0, FALSE);
  shell_test::PumpAll();
  SendMessageW(TrackProps_Window(), KVTRACKPROPS_MSG_DEFAULTSIZE, 0, 0);
  RECT desk{};
  GetClientRect(GetDesktopWindow(), &desk);
  const SIZE* unit = KvGetUIFontSize(100);
  const int aw = std::max(1, static_cast<int>(desk.right - desk.left) - 10 * (unit ? unit->cx : 8));
  const int ah = std::max(1, static_cast<int>(desk.bottom - desk.top) - 8 * (unit ? unit->cy : 16));
  const SIZE normal{aw * 2 / 3, std::min(ah, aw * 2 / 3 / 2)};
  const SIZE full{aw, std::min(ah, aw / 2)};
  EXPECT_EQ(Client().cx, normal.cx);
  EXPECT_EQ(Client().cy, normal.cy);
  for (const SIZE& want : {full, normal, full}) {
    SendMessageW(TrackProps_Window(), KVTRACKPROPS_MSG_DEFAULTSIZE, 0, 0);
    EXPECT_EQ(Client().cx, want.cx);
    EXPECT_EQ(Client().cy, want.cy);
  }
  // No track selected: nothing shown and no pages.
  EXPECT_EQ(TrackProps_GetTrack(), nullptr);
  EXPECT_EQ(TrackProps_Audio(), nullptr);
}

}  // namespace
