// The transport controller over the real transport on the manual clock: state
// bits from the transport's messages, starts with the loop clamp, stops,
// seeks, and the messages posted to the main frame from other threads.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/threads/clock.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/playctl.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/transport.h"
#include "tracks/tempomap.h"
#include "transport_fixture.h"

namespace {

constexpr int64_t kPlayCtlSecond = tarn_test::kTransportSecond;

class PlayCtl : public tarn_test::TransportFixture {
 protected:
  std::vector<std::pair<UINT, WPARAM>> Posted() {
    std::vector<std::pair<UINT, WPARAM>> out;
    MSG msg;
    while (PeekMessageW(&msg, frame_, kPlayCtlMsgEndReached, kPlayCtlMsgRefresh, PM_REMOVE))
      out.emplace_back(msg.message, msg.wParam);
    return out;
  }
  int64_t Time(int64_t ticks) { return TempoMapTicksToTime(Project_GetTempoMap(project_), ticks); }
};

TEST_F(PlayCtl, StartAndStopNotificationsSetTheStateBits) {
  struct Case {
    DWORD startFlags;
    DWORD state;
  } cases[] = {
      {0x20000000, kPlayCtlPlaying},
      {0x30000000, kPlayCtlPlaying | kPlayCtlRecording},
      {0x30800000, kPlayCtlPlaying | kPlayCtlMonitoring},  // monitoring, not recording
      {0x10800000, kPlayCtlMonitoring},
  };
  for (const Case& c : cases) {
    controller_.state = 0;
    DWORD f = c.startFlags;
    EXPECT_EQ(PlayCtl_TransportCallback(nullptr, 1, &f, 0, nullptr, 0), S_OK);
    EXPECT_EQ(controller_.state.load(), c.state) << std::hex << c.startFlags;
  }
  controller_.state = kPlayCtlPlaying | kPlayCtlRecording;
  DWORD f = 0x10000000;
  PlayCtl_TransportCallback(nullptr, 7, &f, 0, nullptr, 0);
  EXPECT_EQ(controller_.state.load(), kPlayCtlPlaying);
  EXPECT_TRUE(PlayCtl_IsActive());
  EXPECT_FALSE(PlayCtl_IsIdle());
  // Probes and unknown messages.
  EXPECT_EQ(PlayCtl_TransportCallback(nullptr, 0, nullptr, 0, nullptr, 0), KVERR_NOTENABLED);
  EXPECT_EQ(PlayCtl_TransportCallback(nullptr, 0x1234, nullptr, 0, nullptr, 0), E_NOTIMPL);
  EXPECT_TRUE(Posted().empty());  // all on the GUI thread
}

// The kernel-thread side, in its own suite for the thread sanitizer run.
class PlayCtlThreads : public PlayCtl {};

TEST_F(PlayCtlThreads, KernelThreadMessagesArePostedToTheMainFrame) {
  std::thread kernel([] {
    EXPECT_EQ(PlayCtl_TransportCallback(nullptr, 8, nullptr, 0, nullptr, 0), E_NOTIMPL);
    DWORD f = 0x20000000;
    PlayCtl_TransportCallback(nullptr, 1, &f, 0, nullptr, 0);
    PlayCtl_TransportCallback(nullptr, 7, &f, 0, nullptr, 0);
  });
  kernel.join();
  EXPECT_EQ(Posted(), (std::vector<std::pair<UINT, WPARAM>>{
                          {kPlayCtlMsgEndReached, 0}, {kPlayCtlMsgStarted, 0x20000000}, {kPlayCtlMsgStopped, 0x20000000}}));
  // A stop still being handled keeps a new start out.
  EXPECT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), 1);
  PlayCtl_HandleFrameMessage(kPlayCtlMsgStopped, 0x20000000, 0);
  EXPECT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
}

TEST_F(PlayCtl, PlaysWithAnOpenEndAndEndReachedStopsWithoutMovingTheCursor) {
  ASSERT_EQ(PlayCtl_StartPlayback(project_, kPlayCtlSecond, 5000000, -1, -1, 1, 0, 1.0), S_OK);
  int64_t length = 0;
  controller_.transport->GetLength(&length);
  EXPECT_EQ(length, 0x7FFFFFFFFFFFFFFFLL);
  EXPECT_TRUE(PlayCtl_IsPlaying());
  clock_.AdvanceMs(500);
  EXPECT_EQ(Position(), kPlayCtlSecond * 3 / 2);
  PlayCtl_HandleFrameMessage(kPlayCtlMsgEndReached, 0, 0);
  EXPECT_FALSE(PlayCtl_IsPlaying());
  EXPECT_EQ(Position(), kPlayCtlSecond * 3 / 2);
  // Starting while recording is refused without touching the transport.
  controller_.state = kPlayCtlRecording;
  EXPECT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), KVS_NOTHINGDONE);
  EXPECT_EQ(Position(), kPlayCtlSecond * 3 / 2);
}

TEST_F(PlayCtl, LoopRegionClampsTheStart) {
  const int64_t loopStart = 2 * kPlayCtlSecond, loopLength = kPlayCtlSecond;
  struct Case {
    DWORD loopRegionOnly;
    int64_t start, expected;
  } cases[] = {
      // Clamped to the loop end, which the looping transport wraps to the loop start.
      {1, 5 * kPlayCtlSecond, loopStart},
      {1, 0, loopStart},
      {1, loopStart + 10, loopStart + 10},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    ProjPrefs_SetDword(kPrefLoopRegionOnly, c.loopRegionOnly);
    ASSERT_EQ(PlayCtl_StartPlayback(project_, c.start, -1, loopStart, loopLength, 1, 1, 1.0), S_OK);
    EXPECT_EQ(Position(), c.expected) << c.start;
    PlayCtl_StopPlayback(project_, -1, 1);
    ASSERT_FALSE(PlayCtl_IsPlaying());
  }
}

TEST_F(PlayCtl, TicksConvertThroughTheTempoMapAndALateStartLeavesTheLoopInactive) {
  _tag_looppoint loop;
  ASSERT_EQ(PlayCtl_BuildLoopPoint(project_, 4000, 960, 960, 2, 1, &loop), S_OK);
  EXPECT_EQ(loop.startTime, Time(960));
  EXPECT_EQ(loop.lengthTime, Time(1920) - Time(960));
  EXPECT_EQ(loop.looping, 0);
  EXPECT_EQ(loop.loopingCopy, 1);
  ASSERT_EQ(PlayCtl_BuildLoopPoint(project_, 100, 960, 960, 2, 1, &loop), S_OK);
  EXPECT_EQ(loop.looping, 1);
  EXPECT_EQ(PlayCtl_BuildLoopPoint(nullptr, 0, 0, 0, 1, 0, &loop), 1);  // no project

  ASSERT_EQ(PlayCtl_StartPlayback(project_, 480, -1, -1, -1, 2, 0, 1.0), S_OK);
  EXPECT_EQ(Position(), Time(480));
  // A seek in ticks lands at the converted time.
  ASSERT_EQ(PlayCtl_Seek(project_, 1920, -1, -1, -1, 2, 0), S_OK);
  EXPECT_EQ(Position(), Time(1920));
}

TEST_F(PlayCtl, SeekClampsAgainstTheLoopTheTransportHolds) {
  ProjPrefs_SetDword(kPrefLoopRegionOnly, 1);
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, 0, kPlayCtlSecond, 1, 1, 1.0), S_OK);
  // The view passes no loop of its own (-1, -1).
  ASSERT_EQ(PlayCtl_Seek(project_, 5 * kPlayCtlSecond, -1, -1, -1, 1, 1), S_OK);
  EXPECT_LE(Position(), kPlayCtlSecond);
}

}  // namespace
