// The video strip without a window: how far each drag may go, which frame a
// time shows, and completions that reach only the cache they were made for.
#include <gtest/gtest.h>

#include "trackview/trackview.h"
#include "trackview/videotrack.h"

namespace {

TEST(VideoTrackDrag, EachOperationIsLimitedByTheTimelineAndTheMedia) {
  // A video at ticks 1000..3000 of a media that starts at 500 and ends at 5000.
  constexpr LONGLONG S = 1000, E = 3000, m0 = 500, m1 = 5000;
  struct Case {
    int op;
    LONGLONG lo, hi;
  } const cases[] = {
      {kVtMove, -S, LLONG_MAX / 4},
      {kVtWindowMove, m0 - S, m1 - E - 1},
      {kVtContentShift, E - m1 + 1, S - m0},
      {kVtTrimStart, m0 - S, m1 - S - 1},
      {kVtTrimStartAlt, -S, E - S - 1},  // E - m1 + 1 lies below -S
      {kVtTrimEnd, 1 - (E - S), m1 - E - 1},
      {kVtTrimEndAlt, 1 - (E - S), S - m0},
  };
  for (const Case& c : cases) {
    LONGLONG lo = 0, hi = 0;
    ASSERT_TRUE(VideoTrack_DragRange(c.op, S, E, TRUE, m0, m1, &lo, &hi)) << c.op;
    EXPECT_EQ(lo, c.lo) << c.op;
    EXPECT_EQ(hi, c.hi) << c.op;
  }
  // A video showing the whole media cannot shift its content: no drag.
  LONGLONG lo = 0, hi = 0;
  EXPECT_FALSE(VideoTrack_DragRange(kVtContentShift, 0, 4501, TRUE, 0, 4500, &lo, &hi));
  // Without frames the media's limits are left open; a start trim may
  // still not pass the end (at most one tick is left).
  ASSERT_TRUE(VideoTrack_DragRange(kVtTrimStart, S, E, FALSE, 0, 0, &lo, &hi));
  EXPECT_EQ(hi, E - S - 1);
  EXPECT_EQ(lo, -S);
}

TEST(VideoTrackFrames, TheFrameAtATimeFollowsTheOffsetAndStaysWithinTheMedia) {
  tKVVTVIDEO v{};
  v.startTime = 10'000'000;  // 1 s
  v.length = 20'000'000;
  v.offset = 4'000'000;  // 0.4 s: frame 10
  v.rate = 25.0;
  v.firstFrame = 0;
  v.frameCount = 100;  // 4 s of media
  v.mediaLength = 40'000'000;
  struct Case {
    LONGLONG time;
    int64_t frame;
  } const cases[] = {
      {9'999'999, -1},            // before the video
      {10'000'000, 10},           // the offset's frame
      {10'400'000, 11},           // exactly one frame later, not rounded down
      {29'999'999, 60},
      {30'000'000, -1},           // the end is outside
  };
  for (const Case& c : cases) EXPECT_EQ(VideoTrack_FrameAtTime(nullptr, &v, v.rate, c.time), c.frame) << c.time;
  v.offset = 39'000'000;
  EXPECT_EQ(VideoTrack_FrameAtTime(nullptr, &v, v.rate, 29'000'000), 99) << "held at the media's last frame";
  EXPECT_EQ(VideoTrack_FrameAtTime(nullptr, &v, 0.0, 12'000'000), -1) << "no rate, no frames";
}

TEST(VideoTrackFrames, ACompletionForAViewThatIsGoneOrAnOldCacheReachesNothing) {
  tKVTRACKVIEW view{};
  TrackView_InitData(&view, nullptr);
  EXPECT_EQ(VideoTrack_Token(&view), 0) << "no cache yet";
  // A token nobody registered (a closed view) is dropped under the lock.
  EXPECT_FALSE(VideoTrack_PostCompletion((LPARAM(12345) << 32) | 7));
  // A completion whose token is not the view's current one changes nothing.
  VideoTrack_OnFrameReady(&view, (LPARAM(1) << 32) | 1);
  VideoTrack_Free(&view);
  EXPECT_EQ(view.videoStrip, nullptr);
}

}  // namespace
