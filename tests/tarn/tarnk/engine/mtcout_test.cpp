// MIDI time code output on the virtual MIDI output and the manual clock:
// quarter-frame rates, drop-frame counting, relocation backwards, full-frame
// messages, the bytes decoded by mido, and a timer that allocates nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/threads/mmtimer.h"
#include "platform/threads/rtprobe.h"
#include "support/test_env.h"
#include "tarnk/engine/mtcout.h"
#include "tests/tarn/tarnk/devices/devices_support.h"

namespace {

using kvengine::SyncOutAdvance;

class MtcOutput : public devices_test::DeviceTest {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig c;
    PlatVirtualMidi out;
    out.name = u"Time Code Out";
    c.midiOut.push_back(out);
    Install(c);
    h_ = syncoutAllocHandle();
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    syncoutFreeHandle(h_);
    devices_test::DeviceTest::TearDown();
  }
  void Configure(DWORD kind, DWORD hh, DWORD mm, DWORD ss, DWORD ff) {
    syncoutSetParam(h_, KVSYNCOUT_KIND, kind);
    syncoutSetParam(h_, KVSYNCOUT_PERIOD, 4);
    syncoutSetParam(h_, KVSYNCOUT_RESOLUTION, 2);
    syncoutSetParam(h_, KVSYNCOUT_HOURS, hh);
    syncoutSetParam(h_, KVSYNCOUT_MINUTES, mm);
    syncoutSetParam(h_, KVSYNCOUT_SECONDS, ss);
    syncoutSetParam(h_, KVSYNCOUT_FRAMES, ff);
  }
  // Moves the manual clock on, letting the timer fire on the way.
  void Run(int64_t ms) {
    for (int64_t done = 0; done < ms;) {
      const int64_t step = std::min<int64_t>(100, ms - done);
      clock_.AdvanceMs(step);
      Plat_TimersDrain();
      done += step;
    }
  }
  int QuarterFrames() {
    int n = 0;
    for (const auto& e : sound_->MidiCaptured(0))
      if (!e.bytes.empty() && e.bytes[0] == 0xF1) ++n;
    return n;
  }
  _smpteval Code() {
    _smpteval v;
    kvengine::SyncOutReadTimeCode(h_, &v);
    return v;
  }

  HKVSYNCOUT h_ = nullptr;
};

TEST(MtcAdvance, CountsFramesWithDropFrameLabels) {
  struct Case {
    LONG kind, h, m, s, f;
    DWORD by;
    LONG eh, em, es, ef;
  } cases[] = {
      {2, 0, 0, 59, 28, 2, 0, 1, 0, 2},    // a minute not a multiple of ten drops 0 and 1
      {2, 0, 9, 59, 28, 2, 0, 10, 0, 0},   // the tenth minute keeps them
      {2, 0, 0, 59, 29, 1, 0, 1, 0, 2},
      {3, 0, 0, 0, 24, 1, 0, 0, 1, 0},     // 25 fps wraps after 24
      {4, 0, 59, 59, 22, 2, 1, 0, 0, 0},   // 24 fps
      {1, 23, 59, 59, 29, 1, 0, 0, 0, 0},  // hours wrap after 23
  };
  for (const Case& c : cases) {
    _smpteval v{c.kind, c.h, c.m, c.s, c.f, 0};
    SyncOutAdvance(&v, c.by);
    EXPECT_EQ((std::vector<LONG>{v.hours, v.minutes, v.seconds, v.frames}),
              (std::vector<LONG>{c.eh, c.em, c.es, c.ef}))
        << "kind " << c.kind << " from " << c.h << ":" << c.m << ":" << c.s << ":" << c.f;
  }
}

TEST_F(MtcOutput, SendsQuarterFramesAtTheFormatsExactRate) {
  ASSERT_EQ(syncoutOpen(h_, 0), 0u);
  struct Case {
    DWORD kind;
    int exact30;
    int64_t ms;
    int expected;
  } cases[] = {
      {3, 1, 1000, 100},     // 25 fps
      {2, 1, 25000, 2997},   // 29.97 drop frame: 119.88 per second
      {4, 1, 1000, 96},      // 24 fps
      {1, 1, 1000, 120},     // exact 30
      {1, 0, 4004, 480},     // 30-frame counting at the 29.97 rate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " exact " << c.exact30);
    Configure(c.kind, 0, 0, 0, 0);
    const int before = QuarterFrames();
    ASSERT_EQ(syncoutStartSmpte(h_, 0, c.exact30), 0);
    Run(c.ms);
    EXPECT_EQ(QuarterFrames() - before, c.expected);
    EXPECT_EQ(syncoutStopSmpte(h_), 0);
  }
  EXPECT_EQ(Plat_TimerPeriodRequests(), 0u);
}

TEST_F(MtcOutput, EightQuarterFramesAdvanceTheCodeByTwoFrames) {
  Configure(3, 1, 2, 3, 4);
  ASSERT_EQ(syncoutStartSmpte(h_, 0, 1), 0);
  Run(80);  // eight quarter frames at 25 fps
  const _smpteval v = Code();
  EXPECT_EQ((std::vector<LONG>{v.hours, v.minutes, v.seconds, v.frames}), (std::vector<LONG>{1, 2, 3, 6}));
  // Id 9 is not a parameter.
  syncoutSetParam(h_, 9, 77);
  EXPECT_EQ(Code().frames, 6);
  syncoutStopSmpte(h_);
}

TEST_F(MtcOutput, APositionMovedBackSendsNothingUntilItPassesTheLastCount) {
  Configure(3, 0, 0, 0, 0);
  ASSERT_EQ(syncoutOpen(h_, 0), 0u);
  ASSERT_EQ(syncoutStartSmpte(h_, 10000000, 1), 0);  // at 1 s
  Run(1000);
  const int sent = QuarterFrames();
  EXPECT_EQ(sent, 100);
  EXPECT_EQ(kvengine::SyncOutCountedPosition(h_), 2000u);
  syncoutUpdatePosition(h_, 15000000, 600000000);  // back to 1.5 s
  Run(400);
  EXPECT_EQ(QuarterFrames(), sent);
  Run(200);  // 2.1 s: 10 quarter frames past the last count
  EXPECT_EQ(QuarterFrames(), sent + 10);
  // A step at least as large as the maximum step is not added.
  syncoutUpdatePosition(h_, 30000000, 500000);  // 3 s, steps below 50 ms
  Run(100);
  EXPECT_EQ(kvengine::SyncOutCountedPosition(h_), 3000u);
  syncoutStopSmpte(h_);
}

TEST_F(MtcOutput, MidoDecodesAnUnbrokenRunAcrossTheDroppedLabels) {
  ASSERT_EQ(syncoutOpen(h_, 0), 0u);
  Configure(2, 1, 0, 59, 20);
  syncoutSendFFrameMsg(h_);
  ASSERT_EQ(syncoutStartSmpte(h_, 0, 1), 0);
  Run(2000);
  syncoutStopSmpte(h_);
  Configure(3, 0, 9, 59, 24);
  syncoutSendFFrameMsg(h_);
  syncoutClose(h_);  // sends the full frame of where it stopped

  std::string lines;
  int sysex = 0;
  for (const auto& e : sound_->MidiCaptured(0)) {
    if (e.bytes[0] != 0xF0 && e.bytes[0] != 0xF1) continue;  // the reset's controller messages
    char b[4];
    for (BYTE x : e.bytes) {
      std::snprintf(b, sizeof b, "%02X", x);
      lines += b;
    }
    lines += "\n";
    if (e.bytes[0] == 0xF0) ++sysex;
  }
  ASSERT_EQ(sysex, 3);
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("mtc"), lines);
  const std::string cmd = "/usr/bin/python3 " + tarn_test::DataDir() + "/../tarn/tarnk/engine/mtc_check.py " +
                          dir.file("mtc") + " > " + dir.file("out") + " 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << tarn_test::ReadFile(dir.file("out"));
  // 2 s at 119.88 quarter frames per second; the first sequence names the
  // starting code, the run crosses 01:01:00 where 00 and 01 are skipped.
  EXPECT_EQ(tarn_test::ReadFile(dir.file("out")),
            "quarters 239\n"
            "codes 29\n"
            "first 01:00:59:20 rate 2\n"
            "last 01:01:01:18\n"
            "full 01:00:59:20/2\n"
            "full 00:09:59:24/1\n"
            "full 00:09:59:24/1\n");
}

TEST_F(MtcOutput, TheTimerAllocatesNothingInSteadyState) {
  // No device: what is measured is the handle's own work on the timer.
  Configure(2, 0, 0, 0, 0);
  ASSERT_EQ(syncoutStartSmpte(h_, 0, 1), 0);
  Run(200);
  Plat_RtProbeReset();
  Run(2000);
  const PlatRtProbeCounts c = Plat_RtProbeTotals();
  EXPECT_GE(c.spans, 400u);
  EXPECT_EQ(c.allocations, 0u);
  EXPECT_EQ(c.waits, 0u);
  EXPECT_EQ(kvengine::SyncOutCountedPosition(h_), 2200u);
  EXPECT_GT(Code().seconds, 0);
  syncoutStopSmpte(h_);
}

TEST(MtcOutputHandle, MissingHandleOrDeviceDoesNothing) {
  EXPECT_EQ(syncoutStartSmpte(nullptr, 0, 1), -1);
  EXPECT_EQ(syncoutStopSmpte(nullptr), -1);
  syncoutFreeHandle(nullptr);
  syncoutSendFFrameMsg(nullptr);
  syncoutUpdatePosition(nullptr, 0, 0);
  HKVSYNCOUT h = syncoutAllocHandle();
  syncoutSendFFrameMsg(h);  // not open: nothing to send on
  EXPECT_EQ(syncoutClose(h), 0u);
  syncoutFreeHandle(h);
}

}  // namespace
