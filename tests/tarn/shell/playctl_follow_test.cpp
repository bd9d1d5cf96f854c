// The play-position follower on the real transport and the manual clock:
// a start installs it in the main loop and puts the track view's cursor at
// the start, each round moves the cursor with the transport (at the edit
// tempo during a live tempo edit), a stop stops the cursor, and the first
// round without activity hands the main loop back to the view refresh.
#include <gtest/gtest.h>

#include <vector>

#include "shell/playctl_follow.h"
#include "playback/playctl_internal.h"
#include "shell/appstate.h"
#include "tests/tarn/playback/transport_fixture.h"

namespace {

constexpr int64_t kSecond = tarn_test::kTransportSecond;
constexpr int64_t kTicksPerSecond = 49152;  // 120 BPM: two quarters of 24,576 ticks

struct ViewLog {
  std::vector<std::pair<void*, int64_t>> cursors;
  std::vector<void*> follows, videoTracks, stops, resets;
  int previews = 0;
};
ViewLog* g_log = nullptr;

class PlayCtlFollow : public tarn_test::TransportFixture {
 protected:
  void SetUp() override {
    TransportFixture::SetUp();
    App_SetTimedCallback(nullptr, 0, nullptr);
    g_log = &log_;
    tKVFOLLOWVIEWS views{};
    views.trackView = &view_;
    views.setPlayCursor = [](void* v, int64_t p) { g_log->cursors.emplace_back(v, p); };
    views.stopPlayCursor = [](void* v) { g_log->stops.push_back(v); };
    views.followPlayCursor = [](void* v) { g_log->follows.push_back(v); };
    views.invalidateVideoTrack = [](void* v) { g_log->videoTracks.push_back(v); };
    views.resetPreviewCursor = [](void* v) { g_log->resets.push_back(v); };
    views.invalidateVideoPreview = [](int what, int flag) { g_log->previews += what == 2 && flag == 0; };
    PlayCtl_SetFollowViews(&views);
  }
  void TearDown() override {
    PlayCtl_SetFollowViews(nullptr);
    App_SetTimedCallback(nullptr, 0, nullptr);
    App_State().projectWord = 0;
    g_log = nullptr;
    TransportFixture::TearDown();
  }
  // One round of the main loop's periodic callback.
  int Round() { return App_State().timed(App_State().timedContext); }

  ViewLog log_;
  int view_ = 0;
};

TEST_F(PlayCtlFollow, FollowsAPlayRunAndHandsTheLoopBackWhenItEnds) {
  ASSERT_EQ(App_State().timed, nullptr);
  ASSERT_EQ(PlayCtl_StartPlayback(project_, kSecond, -1, -1, -1, 1, 0, 1.0), S_OK);
  ASSERT_TRUE(PlayCtl_IsFollowing());
  ASSERT_EQ(log_.cursors.size(), 1u);
  EXPECT_EQ(log_.cursors[0], std::make_pair(static_cast<void*>(&view_), kTicksPerSecond));

  clock_.AdvanceMs(500);
  EXPECT_EQ(Round(), 1);
  EXPECT_EQ(log_.cursors.back().second, kTicksPerSecond * 3 / 2);
  EXPECT_EQ(log_.follows, std::vector<void*>{&view_});
  EXPECT_EQ(log_.videoTracks, std::vector<void*>{&view_});
  EXPECT_EQ(log_.previews, 1);

  PlayCtl_StopPlayback(project_, -1, 1);
  EXPECT_EQ(log_.stops, std::vector<void*>{&view_});
  EXPECT_NE(App_State().projectWord.load() & 0x10000, 0u);
  const size_t moves = log_.cursors.size();
  EXPECT_EQ(Round(), 0);  // nothing runs: it removes itself
  EXPECT_EQ(log_.cursors.size(), moves);
  EXPECT_FALSE(PlayCtl_IsFollowing());
  EXPECT_NE(App_State().timed, nullptr);  // the view refresh timer is back
}

TEST_F(PlayCtlFollow, ALiveTempoEditKeepsTheCursorAtTheEditTempo) {
  UseLiveTempoEdits();
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
  clock_.AdvanceMs(1000);
  ASSERT_EQ(PlayCtl_BeginLiveTempoEdit(project_, 0), S_OK);
  SetTempo(1000000);  // 60 BPM while the handle is dragged
  Round();
  EXPECT_EQ(log_.cursors.back().second, kTicksPerSecond);
  ASSERT_EQ(PlayCtl_ApplyLiveTempoEdit(project_), S_OK);
  PlayCtl_StopPlayback(project_, -1, 1);
}

TEST_F(PlayCtlFollow, FollowMessagesAndPreviewStarts) {
  // Follow on and off from the transport (on the GUI thread).
  EXPECT_EQ(PlayCtl_TransportCallback(nullptr, 11, nullptr, 0, nullptr, 0), S_OK);
  EXPECT_TRUE(PlayCtl_IsFollowing());
  EXPECT_EQ(PlayCtl_TransportCallback(nullptr, 13, nullptr, 0, nullptr, 0), S_OK);
  EXPECT_FALSE(PlayCtl_IsFollowing());
  // A preview start resets its owner's cursor and starts following.
  int owner = 0;
  PlayCtl_Context().previewOwner = &owner;
  DWORD f = 0x20000000;
  EXPECT_EQ(PlayCtl_TransportCallback(nullptr, 0x8001, &f, 0, nullptr, 0), S_OK);
  EXPECT_EQ(log_.resets, std::vector<void*>{&owner});
  EXPECT_TRUE(PlayCtl_IsFollowing());
  PlayCtl_Context().previewOwner = nullptr;
  controller_.state = 0;
  // Without a track view the follower keeps running without moving cursors.
  PlayCtl_SetFollowViews(nullptr);
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
  EXPECT_EQ(Round(), 1);
  EXPECT_EQ(log_.cursors.size(), 0u);
  PlayCtl_StopPlayback(project_, -1, 1);
}

}  // namespace
