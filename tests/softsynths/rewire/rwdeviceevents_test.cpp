// A ReWire device's drive on the host's side: play modes, and where its
// requests go depending on whether the host follows it.
#include "softsynths/rewire/rwdeviceevents.h"

#include <gtest/gtest.h>

namespace {

// Builds events, blocks and transports by hand and passes them through the two halves of a
// device's drive. RwDevice_FillTransport writes what the device is told before a block, and
// KvRwDevice_TakeEvents sorts what it answers into its own transport, the host's request queue or
// the incoming list. In both, the flag saying whether the host follows the device decides the
// result.
RwEvent RwDeviceEventsTest_Event(uint16_t type, int32_t w0 = 0) {
  RwEvent e{};
  e.type = type;
  RwEvent_SetWord(&e, 0, w0);
  return e;
}

TEST(RwDeviceEvents, PlayModeIsTwoOnTheFirstBlockThenOneAndZeroWhenStopped) {
  RwDriveInBlock in{};
  RwHostTransport host;
  host.position = 30720;
  host.tempo = 128.5;
  RwOwnTransport own;
  // Carries the play mode from one call to the next, which is how the first playing block is told
  // from later ones.
  uint32_t previous = RW_PLAY_STOPPED;
  uint32_t modes[4];
  bool playing[4] = {true, true, true, false};
  for (int i = 0; i < 4; ++i) {
    RwDevice_FillTransport(&in, true, playing[i], &previous, host, own, 292);
    modes[i] = in.playMode;
  }
  EXPECT_EQ(modes[0], RW_PLAY_STARTED);
  EXPECT_EQ(modes[1], RW_PLAY_RUNNING);
  EXPECT_EQ(modes[2], RW_PLAY_RUNNING);
  EXPECT_EQ(modes[3], RW_PLAY_STOPPED);
  // Tempo travels in thousandths: 128.5 becomes 128500. These values come from the last, stopped
  // call, so stopping still reports the host's tempo and position.
  EXPECT_EQ(in.tempo, 128500u);
  EXPECT_EQ(in.position, 30720);
  EXPECT_EQ(in.frames, 292u);

  // Not followed, the device gets its own tempo, and the playing flag of true is overruled.
  own.tempo = 90;
  RwDevice_FillTransport(&in, false, true, &previous, host, own, 292);
  EXPECT_EQ(in.frames, 0u) << "a device nobody follows renders nothing";
  EXPECT_EQ(in.playMode, RW_PLAY_STOPPED);
  EXPECT_EQ(in.tempo, 90000u);
}

TEST(RwDeviceEvents, RequestsGoToTheHostOnlyWhileFollowed) {
  RwEvent events[5] = {RwDeviceEventsTest_Event(RW_EVENT_TEMPO, 140000), RwDeviceEventsTest_Event(RW_EVENT_PLAY),
                       RwDeviceEventsTest_Event(RW_EVENT_STOP), RwDeviceEventsTest_Event(RW_EVENT_MIDI),
                       RwDeviceEventsTest_Event(RW_EVENT_PORTS_CHANGED)};
  RwDriveOutBlock out{};
  out.size = sizeof out;
  out.events = {sizeof(RwEventList), 24, 5, 5, events};

  RwOwnTransport own;
  RwRequestQueue requests;
  std::vector<RwEvent> incoming;
  KvRwDevice_TakeEvents(out, false, RW_PLAY_STOPPED, &own, &requests, &incoming);
  EXPECT_DOUBLE_EQ(own.tempo, 140.0) << "only the device's own tempo changes";
  EXPECT_TRUE(requests.Take().empty()) << "nothing reaches the host";
  ASSERT_EQ(incoming.size(), 2u);
  EXPECT_EQ(incoming[1].type, RW_EVENT_PORTS_CHANGED);

  // A fresh transport at the default 120 shows that a followed device's tempo request bypasses it.
  RwOwnTransport untouched;
  KvRwDevice_TakeEvents(out, true, RW_PLAY_STOPPED, &untouched, &requests, &incoming);
  std::vector<RwEvent> batch = requests.Take();
  ASSERT_EQ(batch.size(), 2u) << "tempo and play; stop only while playing";
  EXPECT_EQ(batch[0].type, RW_EVENT_TEMPO);
  EXPECT_EQ(batch[1].type, RW_EVENT_PLAY);
  EXPECT_DOUBLE_EQ(untouched.tempo, 120.0);

  // While running, play is the request dropped and stop the one kept. Exactly two show that Take
  // emptied the earlier batch.
  KvRwDevice_TakeEvents(out, true, RW_PLAY_RUNNING, &untouched, &requests, &incoming);
  batch = requests.Take();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[1].type, RW_EVENT_STOP);

  out.events.count = 99;  // a count past the list is held to its capacity
  // Emptied so that the size below counts this call alone.
  incoming.clear();
  KvRwDevice_TakeEvents(out, false, RW_PLAY_STOPPED, &own, &requests, &incoming);
  EXPECT_EQ(incoming.size(), 2u);
}

}  // namespace
