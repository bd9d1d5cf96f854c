// The MIDI engine's sync output on the manual clock: the time code's rate,
// quarter-frame pieces and full frames sent to an engine output, the clock's
// interval, song position pointers and timing clocks, and the refusals
// without an output.
#include <gtest/gtest.h>

#include <vector>

#include "host/services.h"
#include "midi4/midisyncout.h"
#include "platform/threads/clock.h"
#include "platform/threads/mmtimer.h"
#include "project/projprefs.h"
#include "tests/tarn/midi4/engine_fixture.h"
#include "tracks/tempomap.h"

namespace {

using miditest::MidiEngineTest;

class SyncOutTest : public MidiEngineTest {
 protected:
  // The manual clock is installed before the base fixture sets up the engine, so the engine never
  // runs on real time here. The tempo of 500000 microseconds a quarter in 4/4 makes a quarter
  // 5000000 units of 100 ns and a bar two seconds, which the expected values below rely on.
  void SetUp() override {
    Plat_SetClock(&clock_);
    MidiEngineTest::SetUp();
    UseProject();
    ASSERT_EQ(TempoMapInit(Project_GetTempoMap(project_), 500000, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
    ASSERT_EQ(TempoMapRecalc(Project_GetTempoMap(project_)), S_OK);
    ASSERT_EQ(engine_->QueryInterface(IID_IKvMidiSync, reinterpret_cast<void**>(&sync_)), S_OK);
  }
  // Both outputs are turned off and the interface is released while the engine and the manual
  // clock still exist; the clock goes last because it is a member of this fixture.
  void TearDown() override {
    sync_->EnableClock(FALSE);
    sync_->EnableTimecode(FALSE);
    sync_->Release();
    MidiEngineTest::TearDown();
    Plat_SetClock(nullptr);
  }
  // The time code to Synth A in a frame kind, the clock to Synth B.
  void Configure(DWORD kind, BOOL alwaysOpen, BOOL sendSpp = TRUE) {
    ProjPrefs_SetString(kPrefMtcOutputDeviceName, u"Synth A");
    ProjPrefs_SetDword(kPrefMtcOutputSMPTEFormat, kind);
    ProjPrefs_SetInt64(kPrefMtcOutputOffset, 0);
    ProjPrefs_SetDword(kPrefMtcOutputAlwaysOpen, alwaysOpen);
    ProjPrefs_SetDword(kPrefMtcOutputSendFFMsgs, 0);
    ProjPrefs_SetString(kPrefMclkOutputDeviceName, u"Synth B");
    ProjPrefs_SetDword(kPrefMclkOutputStartMsg, 0xFA);
    ProjPrefs_SetDword(kPrefMclkOutputStartSPP, 0);
    ProjPrefs_SetDword(kPrefMclkOutputSendSPP, sendSpp);
    // The outputs take up the preferences written above at this call.
    ASSERT_EQ(sync_->ApplySettings(), S_OK);
  }
  // Advances in small steps and drains the timers after each one, so that callbacks run close to
  // their due times instead of all at the end. A time that isn't a multiple of the step is rounded
  // up.
  void Run(int64_t ms, int64_t step = 2) {
    for (int64_t done = 0; done < ms; done += step) {
      clock_.AdvanceMs(step);
      Plat_TimersDrain();
    }
  }
  static std::vector<BYTE> QuarterFrameData(const miditest::EngOut& out) {
    std::vector<BYTE> data;
    for (const auto& s : out.shorts)
      if ((s.message & 0xFF) == 0xF1) data.push_back(static_cast<BYTE>(s.message >> 8));
    return data;
  }
  // Compares the whole message, so a status byte matches only when the data bytes are zero.
  static int Count(const miditest::EngOut& out, DWORD message) {
    int n = 0;
    for (const auto& s : out.shorts) n += s.message == message;
    return n;
  }

  PlatManualClock clock_{0};
  IKvMidiSync* sync_ = nullptr;
};

TEST_F(SyncOutTest, WithoutOutputsNothingCanBeEnabled) {
  // The case differs from the \"Synth A\" that Configure uses, which is enough to leave the output
  // unconfigured.
  ProjPrefs_SetString(kPrefMtcOutputDeviceName, u"synth a");  // names match exactly
  ProjPrefs_SetString(kPrefMclkOutputDeviceName, u"");
  ASSERT_EQ(sync_->ApplySettings(), S_OK);
  EXPECT_EQ(sync_->CanGenerateTimecode(), KVS_NOTCONFIGURED);
  EXPECT_EQ(sync_->EnableTimecode(TRUE), KVS_NOTCONFIGURED);
  EXPECT_EQ(sync_->CanGenerateClock(), KVS_NOTCONFIGURED);
  EXPECT_EQ(sync_->EnableClock(TRUE), KVS_NOTCONFIGURED);
  EXPECT_EQ(sync_->GetTimecodeState(), S_FALSE);
  EXPECT_EQ(sync_->GetClockState(), S_FALSE);
  // Not enabled: the transport's calls send nothing.
  EXPECT_EQ(sync_->Start(0), S_FALSE);
  EXPECT_TRUE(synthA_.shorts.empty());
  EXPECT_TRUE(synthB_.shorts.empty());
}

TEST_F(SyncOutTest, TimeCodeSendsQuarterFramesAtTheFrameRate) {
  // Four quarter-frame messages are sent per frame, so 25 frames a second give 100 messages.
  struct Case {
    DWORD kind;
    int perSecond;
  } cases[] = {{KVSMPTE_25, 100}, {KVSMPTE_24, 96}, {KVSMPTE_30, 120}};
  for (const Case& c : cases) {
    synthA_.shorts.clear();
    Configure(c.kind, FALSE);
    ASSERT_EQ(sync_->EnableTimecode(TRUE), S_OK);
    EXPECT_EQ(sync_->GetTimecodeState(), S_OK);
    ASSERT_EQ(sync_->Start(0), S_OK);
    Run(1000, 4);
    EXPECT_EQ(static_cast<int>(QuarterFrameData(synthA_).size()), c.perSecond) << c.kind;
    sync_->Stop();
    ASSERT_EQ(sync_->EnableTimecode(FALSE), S_OK);
  }
  // A nonzero count would mean that a timer period requested for the output was not given back.
  EXPECT_EQ(Plat_TimerPeriodRequests(), 0u);
}

TEST_F(SyncOutTest, TimeCodePiecesCarryTheCodeAndTheRate) {
  Configure(KVSMPTE_30, FALSE);
  ASSERT_EQ(sync_->EnableTimecode(TRUE), S_OK);
  ASSERT_EQ(sync_->Start(0), S_OK);
  Run(100, 4);
  const std::vector<BYTE> data = QuarterFrameData(synthA_);
  ASSERT_GE(data.size(), 8u);
  // 00:00:00:00 at 30 fps: pieces 0-6 zero, the hours piece with the rate bits.
  const std::vector<BYTE> first(data.begin(), data.begin() + 8);
  // The high nibble numbers the piece. The last one, 0x76, is piece 7 with the rate code 3 for 30
  // fps shifted left by one and an hour of zero. Eight pieces take two frames to send, which is
  // why the following cycle shows frame 2.
  EXPECT_EQ(first, (std::vector<BYTE>{0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x76}));
  // The next cycle shows frame 2.
  EXPECT_EQ(data[8], 0x02);
}

TEST_F(SyncOutTest, FullFrameAtALocateShowsTheCodeWithItsRate) {
  Configure(KVSMPTE_25, TRUE);
  ASSERT_EQ(sync_->EnableTimecode(TRUE), S_OK);
  // Drops anything sent on enabling, so that the one long message counted below is the locate's.
  synthA_.longs.clear();
  _smpteval code{KVSMPTE_25, 1, 2, 3, 4, 0};
  ASSERT_EQ(sync_->Locate(KVSMPTE_SMPTEToNanos(&code)), S_OK);
  ASSERT_EQ(synthA_.longs.size(), 1u);
  // The byte 0x21 holds the rate code 1 for 25 fps in bits 5 and 6 and the hour 1 below it;
  // minutes, seconds and frames follow.
  EXPECT_EQ(synthA_.longs[0], (std::vector<BYTE>{0xF0, 0x7F, 0x7F, 0x01, 0x01, 0x21, 0x02, 0x03, 0x04, 0xF7}));
  EXPECT_EQ(sync_->GetTimecodeTime(), KVSMPTE_SMPTEToNanos(&code));
}

TEST_F(SyncOutTest, TimeCodeFollowsTheTransportsLoop) {
  Configure(KVSMPTE_25, FALSE);
  ASSERT_EQ(sync_->EnableTimecode(TRUE), S_OK);
  _tag_looppoint loop{};
  loop.startTime = 0;
  loop.lengthTime = 5000000;  // half a second
  loop.looping = 1;
  engine_->SetHostTransportInfo(&loop);
  ASSERT_EQ(sync_->Start(0), S_OK);
  Run(1200, 4);
  // Without the loop the time would reach about 12000000 after 1.2 seconds. The bound is the
  // half-second loop plus a tenth of a second of slack.
  EXPECT_LT(sync_->GetTimecodeTime(), loop.lengthTime + 1000000);
}

TEST_F(SyncOutTest, ClockIntervalAndSongPositionAtTheTempo) {
  // A quarter of 5000000 units divided by 24 clocks, with the fraction dropped.
  EXPECT_EQ(CKvMidiClockGenerator::IntervalAt(0), 208333);
  struct Case {
    // The position counts sixteenths, split into two 7-bit bytes with the lower one first. 33
    // quarters are 132 sixteenths, or 1 * 128 + 4, giving 0x04 and then 0x01 after the status
    // 0xF2.
    LONGLONG quarters;
    DWORD message;
  } cases[] = {{0, 0x0000F2}, {4, 0x0010F2}, {32, 0x0100F2}, {33, 0x0104F2}};
  for (const Case& c : cases)
    EXPECT_EQ(CKvMidiClockGenerator::SongPositionMessage(c.quarters * 5000000), c.message) << c.quarters;
}

LONGLONG SyncOutTest_OneSecondShown() { return 10000000; }

TEST_F(SyncOutTest, ClockStartsAtThePositionTheTimeDisplayShows) {
  // The display shows positions one second early: a start at 3 s is 2 s, bar 2.
  const tKVHOSTSERVICES saved = Host_Services();
  // A copy of the current table with one entry changed, so the other services keep working.
  tKVHOSTSERVICES services = saved;
  services.timeDisplayOffset = SyncOutTest_OneSecondShown;
  Host_SetServices(&services);
  Configure(KVSMPTE_25, FALSE);
  ASSERT_EQ(sync_->EnableClock(TRUE), S_OK);
  synthB_.shorts.clear();
  const HRESULT started = sync_->Start(30000000);
  // Restored before the result is asserted, because a failing ASSERT leaves the test at once and
  // the changed table would stay in place.
  Host_SetServices(&saved);
  ASSERT_EQ(started, S_OK);
  ASSERT_GE(synthB_.shorts.size(), 2u);
  // Two seconds are four quarters or 16 sixteenths, hence 0x10. The position must come before the
  // start message, so that the receiver starts from there.
  EXPECT_EQ(synthB_.shorts[0].message, 0x0010F2u);
  EXPECT_EQ(synthB_.shorts[1].message, 0xFAu);
}

TEST_F(SyncOutTest, ClockSendsTwentyFourClocksAQuarterOnceStarted) {
  Configure(KVSMPTE_25, FALSE);
  ASSERT_EQ(sync_->EnableClock(TRUE), S_OK);
  EXPECT_EQ(sync_->GetClockState(), S_OK);
  ASSERT_FALSE(synthB_.shorts.empty());
  EXPECT_EQ(synthB_.shorts[0].message, 0xF2u);  // the song position at enabling
  synthB_.shorts.clear();
  ASSERT_EQ(sync_->Start(20000000), S_OK);  // at 2 s: bar 2
  ASSERT_GE(synthB_.shorts.size(), 2u);
  EXPECT_EQ(synthB_.shorts[0].message, 0x0010F2u);
  EXPECT_EQ(synthB_.shorts[1].message, 0xFAu);
  // The first timing clock isn't lost by clearing here: it is sent while Run drains the timers,
  // and so is part of the 49.
  synthB_.shorts.clear();
  Run(1000);
  // Two quarters a second at 120 BPM: 48 clocks, plus the one at the start.
  EXPECT_EQ(Count(synthB_, 0xF8), 49);
  // Started at 2 s and run for 1 s. The tolerance is just over one clock interval of 208333.
  EXPECT_NEAR(static_cast<double>(sync_->GetClockPosition()), 30000000.0, 210000.0);
  synthB_.shorts.clear();
  ASSERT_EQ(sync_->Stop(), S_OK);
  // Stopping sends the song position first and the stop message after it.
  ASSERT_GE(synthB_.shorts.size(), 2u);
  EXPECT_EQ(synthB_.shorts[0].message, 0xF2u);
  EXPECT_EQ(synthB_.shorts[1].message, 0xFCu);
  ASSERT_EQ(sync_->EnableClock(FALSE), S_OK);
  EXPECT_EQ(Plat_TimerPeriodRequests(), 0u);
}

}  // namespace
