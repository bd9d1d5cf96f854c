// The surround panner's hooks: axis-lock and LFE buttons of its toolbar,
// the data-source tables over fake track and bus operations, and a deleted
// track leaving the panner empty.
#include <gtest/gtest.h>

#include <memory>

#include "platform/window/commctrl.h"
#include "shell/surroundpan.h"
#include "shell_support.h"
#include "tarnk/controls/pan.h"

namespace {

// Tests the surround panner with recording fakes behind its service table. SetUp builds a frame, a
// pan control and the toolbar around one panner, then installs the fakes, which keep their values
// in two globals because they ignore the object pointer they are given. Toolbar commands change
// the axis lock or the LFE flag, while the operation tables carry positions out to the fakes and
// placements back into the panner. TearDown withdraws the services and detaches the panner before
// the frame is destroyed.
struct SurroundTestFake {
  float x = 0, y = 0, centre = 0;
  UINT channels = 0;
  int calls = 0;
} g_surroundTestTrack, g_surroundTestBus;

void SurroundTestTrackPos(void*, float x, float y) {
  g_surroundTestTrack.x = x;
  g_surroundTestTrack.y = y;
  ++g_surroundTestTrack.calls;
}
// Fills in just two fields, so whatever else the placement holds afterwards was put there by the
// caller. The smoothness check depends on this.
void SurroundTestTrackGet(void*, tKVSURROUNDPLACEMENT* out) {
  out->x = g_surroundTestTrack.x;
  out->channels = g_surroundTestTrack.channels;
}
void SurroundTestBusGet(void*, tKVSURROUNDPLACEMENT* out) { out->channels = g_surroundTestBus.channels; }

class ShellSurroundPan : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = std::make_unique<shell_test::ShellFixture>();
    panner_.window = fixture_->frameWindow();
    // A child window's id travels in the menu parameter. The panner is given its parent window and
    // not this handle, so the id is the link between the two.
    pan_ = CreateWindowExW(0, KVPAN_CLASS, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 120, 120, panner_.window,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(KVSURROUNDPAN_PAN_ID)), nullptr, nullptr);
    ASSERT_NE(pan_, nullptr);
    SurroundPan_Attach(&panner_);
    ASSERT_NE(SurroundPan_CreateToolbar(&panner_, panner_.window), nullptr);
    tKVSURROUNDSERVICES services{};
    services.trackSetPosition = SurroundTestTrackPos;
    services.trackGetPlacement = SurroundTestTrackGet;
    services.busGetPlacement = SurroundTestBusGet;
    SurroundPan_SetServices(&services);
    // The globals outlive a test, so each one starts from zeroed fakes.
    g_surroundTestTrack = g_surroundTestBus = SurroundTestFake{};
  }
  void TearDown() override {
    SurroundPan_SetServices(nullptr);
    SurroundPan_Attach(nullptr);
    fixture_.reset();
  }
  // For a command the toolbar does not have, TB_GETSTATE answers -1, which has every bit set, so a
  // missing button counts as hidden.
  bool Visible(UINT command) {
    return !(SendMessageW(panner_.toolbar, TB_GETSTATE, command, 0) & TBSTATE_HIDDEN);
  }
  // Answers 0 for free, 1 for X only and 2 for Y only, or -1 when no axis button is visible.
  int VisibleAxis() {
    int shown = -1, count = 0;
    const UINT axes[] = {KVSURROUNDPAN_CMD_FREE, KVSURROUNDPAN_CMD_X_ONLY, KVSURROUNDPAN_CMD_Y_ONLY};
    for (int i = 0; i < 3; ++i)
      if (Visible(axes[i])) {
        shown = i;
        ++count;
      }
    EXPECT_EQ(count, 1) << "exactly one axis button";
    return shown;
  }

  std::unique_ptr<shell_test::ShellFixture> fixture_;
  tKVSURROUNDPANNER panner_{};
  HWND pan_ = nullptr;
};

TEST_F(ShellSurroundPan, TheVisibleAxisButtonCyclesTheLock) {
  const UINT axes[] = {KVSURROUNDPAN_CMD_FREE, KVSURROUNDPAN_CMD_X_ONLY, KVSURROUNDPAN_CMD_Y_ONLY};
  // Pressing the visible button moves on to the next lock, and the fourth step shows the wrap from
  // 2 back to 0.
  const int expected[] = {0, 1, 2, 0};
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(VisibleAxis(), expected[step]);
    // The pan control must report the same number as the button shown, so the two are checked
    // against each other at each step.
    EXPECT_EQ(SendMessageW(pan_, 0x60D, 0, 0), expected[step]);
    EXPECT_TRUE(SurroundPan_OnToolbarCommand(&panner_, axes[expected[step]]));
  }
  EXPECT_FALSE(SurroundPan_OnToolbarCommand(&panner_, 40103));
}

TEST_F(ShellSurroundPan, ExactlyOneLfeButtonShowsCheckedWhileLfeOnly) {
  // Three passes see the flag clear, set and clear again, since each pass ends by pressing the
  // visible button.
  for (int flag = 0; flag < 3; ++flag) {
    SCOPED_TRACE(flag);
    const bool lfe = panner_.source.lfeOnly != FALSE;
    EXPECT_NE(Visible(KVSURROUNDPAN_CMD_LFE_ON), Visible(KVSURROUNDPAN_CMD_LFE_OFF));
    EXPECT_EQ(Visible(KVSURROUNDPAN_CMD_LFE_ON), lfe);
    EXPECT_EQ((SendMessageW(panner_.toolbar, TB_GETSTATE, KVSURROUNDPAN_CMD_LFE_ON, 0) & TBSTATE_CHECKED) != 0, lfe);
    SurroundPan_OnToolbarCommand(&panner_, lfe ? KVSURROUNDPAN_CMD_LFE_ON : KVSURROUNDPAN_CMD_LFE_OFF);
  }
}

TEST_F(ShellSurroundPan, TablesReachTheTrackAndBusOperations) {
  int track = 0, bus = 0;
  panner_.source = tKVSURROUNDSOURCE{KVSURROUNDPAN_TRACK, &track, FALSE};
  const tKVSURROUNDPANOPS* ops = SurroundPan_TrackOps();
  EXPECT_EQ(ops->setPosition(&panner_.source, 0.5f, -0.25f), 0);
  EXPECT_FLOAT_EQ(g_surroundTestTrack.y, -0.25f);
  g_surroundTestTrack.channels = KVSURROUNDPAN_LFE_ONLY;
  // A leftover value that the fake never overwrites; it can only become 0 if the refresh clears
  // the placement first.
  panner_.placement.smoothness = 0.7f;
  ops->refresh(&panner_.source, &panner_);
  EXPECT_FLOAT_EQ(panner_.placement.x, 0.5f);
  EXPECT_FLOAT_EQ(panner_.placement.smoothness, 0.0f) << "zeroed before it is filled";
  EXPECT_TRUE(panner_.source.lfeOnly);
  EXPECT_TRUE(Visible(KVSURROUNDPAN_CMD_LFE_ON));
  EXPECT_EQ(ops->answerZero(&panner_.source), 0);

  g_surroundTestBus.channels = KVSURROUNDPAN_LFE_ONLY;
  EXPECT_TRUE(SurroundPan_BusIsLfeOnly(&bus));
  g_surroundTestBus.channels = 0x3F;
  EXPECT_FALSE(SurroundPan_BusIsLfeOnly(&bus));
  // This source starts with the flag set and is not the panner's own, so the refresh has to clear
  // it in the source it is handed.
  tKVSURROUNDSOURCE busSource{KVSURROUNDPAN_BUS, &bus, TRUE};
  SurroundPan_BusOps()->refresh(&busSource, &panner_);
  EXPECT_FALSE(busSource.lfeOnly);

  // The track goes: the panner shows nothing and its refresh does nothing.
  SurroundPan_OnTrackDeleted(&bus);
  EXPECT_EQ(panner_.source.kind, KVSURROUNDPAN_TRACK) << "another object: nothing changes";
  SurroundPan_OnTrackDeleted(&track);
  EXPECT_EQ(panner_.source.kind, KVSURROUNDPAN_NONE);
  EXPECT_EQ(panner_.source.object, nullptr);
  // The two checks cover different calls: the count rises only in the position setter, while a
  // refresh that got through would show by replacing the 0.9.
  const int calls = g_surroundTestTrack.calls;
  panner_.placement.x = 0.9f;
  ops->refresh(&panner_.source, &panner_);
  ops->setPosition(&panner_.source, 0, 0);
  EXPECT_FLOAT_EQ(panner_.placement.x, 0.9f);
  EXPECT_EQ(g_surroundTestTrack.calls, calls);
}

}  // namespace
