// The MIDI metronome: accents per meter, all notes off before the first
// click, clicks through a loop without gap, and the locate that finds the
// grid again.
#include <gtest/gtest.h>

#include <vector>

#include "midi4/midimetronome.h"
#include "tracks/tempomap.h"

namespace metronometest {

constexpr DWORD kBpm120 = 500000;
constexpr LONGLONG kQuarter = 24576;
constexpr LONGLONG kQuarterTime = 5'000'000;

struct Click {
  LONGLONG time;
  DWORD message;
  bool operator==(const Click&) const = default;
};

struct ClickPort : IKvMidiPlayerOutput {
  std::vector<Click> sent;
  HRESULT SendShort(LONGLONG time, DWORD message) override {
    sent.push_back({time, message});
    return S_OK;
  }
  HRESULT SendLong(LONGLONG, const BYTE*, DWORD) override { return S_OK; }
  std::vector<BYTE> Velocities() const {
    std::vector<BYTE> v;
    for (const Click& c : sent)
      if ((c.message & 0xF0) == 0x90) v.push_back(static_cast<BYTE>(c.message >> 16));
    return v;
  }
  std::vector<LONGLONG> ClickTimes() const {
    std::vector<LONGLONG> v;
    for (const Click& c : sent)
      if ((c.message & 0xF0) == 0x90) v.push_back(c.time);
    return v;
  }
};

// A new engine's metronome, switched on or off.
KvMidiMetronomeState Metronome(LONG enabled) {
  KvMidiMetronomeState m{};
  m.enabled = enabled;
  m.nextClick = -1;
  m.channel = 9;
  m.note = 77;
  m.notesOffValue = 127;
  m.sendNotesOff = 1;
  return m;
}

TEST(MidiMetronome, AccentsFollowTheMeter) {
  struct Case {
    DWORD numerator, denominator;
    std::vector<BYTE> bar;
  } cases[] = {
      {4, 4, {127, 48, 64, 48}},
      {3, 4, {127, 48, 48}},
      {6, 8, {127, 48, 48, 64, 48, 48}},
      {7, 8, {127, 48, 48, 48, 48, 48, 48}},
  };
  for (const Case& c : cases) {
    KvTarn_TempoMap map{};
    ASSERT_EQ(TempoMapInit(&map, kBpm120, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(c.numerator, c.denominator)), S_OK);
    KvMidiMetronomeState m = Metronome(1);
    ClickPort port;
    const LONGLONG barTime = TempoMapTicksToTime(&map, 4 * kQuarter * c.numerator / c.denominator);
    // A bar in blocks of a quarter of a quarter note.
    for (LONGLONG t = 0; t < barTime; t += kQuarterTime / 4)
      EXPECT_EQ(MidiMetronome_Block(&m, &map, &port, t, std::min(kQuarterTime / 4, barTime - t)), KVS_MORETOPLAY);
    EXPECT_EQ(port.Velocities(), c.bar) << c.numerator << "/" << c.denominator;
    TempoMapFreeEvents(&map);
  }
}

class MidiMetronomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TempoMapInit(&map, kBpm120, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
    m = Metronome(0);
  }
  void TearDown() override { TempoMapFreeEvents(&map); }
  void Blocks(LONGLONG from, LONGLONG length, int count) {
    for (int i = 0; i < count; ++i) MidiMetronome_Handle(&m, &map, kMidiMetronomeBlock, nullptr, from + i * length, &port, length);
  }
  KvTarn_TempoMap map{};
  KvMidiMetronomeState m;
  ClickPort port;
};

TEST_F(MidiMetronomeTest, OffItSendsNothingAndTheFirstBlockEndsHeldNotesOnChannel10) {
  EXPECT_EQ(MidiMetronome_Block(&m, &map, &port, 0, kQuarterTime), KVS_NOTHINGTOPLAY);
  EXPECT_TRUE(port.sent.empty());
  m.enabled = 1;
  MidiMetronome_Handle(&m, &map, kMidiMetronomeStart, nullptr, 0, nullptr, 0);
  Blocks(0, kQuarterTime, 2);
  const std::vector<Click> expected = {
      {0, 0xB9u | 123u << 8 | 127u << 16},
      {0, 0x99u | 77u << 8 | 127u << 16},
      {kQuarterTime, 0x99u | 77u << 8 | 48u << 16},
  };
  EXPECT_EQ(port.sent, expected);
}

TEST_F(MidiMetronomeTest, ClicksRunThroughALoopOfTwoBarsWithoutGap) {
  m.enabled = 1;
  tKVMIDITRANSPORT loop{};
  loop.startFrames = 4 * kQuarter;  // bar 2
  loop.lengthFrames = 8 * kQuarter;
  loop.looping = 1;
  loop.kind = kKvMidiTransportTicks;
  MidiMetronome_Handle(&m, &map, kMidiMetronomeStart, &loop, 0, nullptr, 0);
  // Blocks that do not line up with the beats, over two passes.
  const LONGLONG block = kQuarterTime * 3 / 5;
  Blocks(0, block, static_cast<int>(20 * kQuarterTime / block) + 1);
  std::vector<LONGLONG> times = port.ClickTimes();
  ASSERT_GE(times.size(), 20u);
  times.resize(20);
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], static_cast<LONGLONG>(i) * kQuarterTime) << i;
  // The loop start is a bar: the first click of every pass is a downbeat.
  const std::vector<BYTE> v = port.Velocities();
  EXPECT_EQ(v[4], 127);
  EXPECT_EQ(v[12], 127);
  EXPECT_EQ(v[13], 48);
}

TEST_F(MidiMetronomeTest, ALocateFindsTheGridAgain) {
  m.enabled = 1;
  Blocks(0, kQuarterTime, 1);
  port.sent.clear();
  MidiMetronome_Handle(&m, &map, kMidiMetronomeLocate, nullptr, 6 * kQuarterTime + kQuarterTime / 2, nullptr, 0);
  Blocks(6 * kQuarterTime + kQuarterTime / 2, kQuarterTime, 2);
  const std::vector<Click> expected = {
      {7 * kQuarterTime, 0x99u | 77u << 8 | 48u << 16},
      {8 * kQuarterTime, 0x99u | 77u << 8 | 127u << 16},
  };
  EXPECT_EQ(port.sent, expected);
}

TEST_F(MidiMetronomeTest, FixedTempoClicksAtItsOwnTempoAcrossATempoChange) {
  // The map halves its tempo after the first bar; the fixed tempo is 90 BPM.
  ASSERT_EQ(TempoMapSetEvent(&map, 4 * kQuarter, 1'000'000, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
  ASSERT_EQ(TempoMapRecalc(&map), S_OK);
  m.enabled = 1;
  KvMidiMetronomeMode fixed;
  fixed.timeMode = kKvMidiTransportTicks;
  fixed.bpm = 90.0;
  const LONGLONG beat = 600'000'000 / 90;  // 100-ns units of one quarter at 90 BPM
  const LONGLONG block = kQuarterTime / 3;  // blocks that do not line up with the beats
  for (LONGLONG t = 0; t < 9 * beat; t += block)
    EXPECT_EQ(MidiMetronome_Block(&m, &map, &port, t, block, &fixed), KVS_MORETOPLAY);
  std::vector<LONGLONG> times = port.ClickTimes();
  std::vector<BYTE> velocities = port.Velocities();
  ASSERT_GE(times.size(), 9u);
  times.resize(9);
  velocities.resize(9);
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], static_cast<double>(i) * 6e8 / 90.0, 1) << i;
  EXPECT_EQ(velocities, (std::vector<BYTE>{127, 48, 64, 48, 127, 48, 64, 48, 127}));
  EXPECT_EQ(m.nextClick, -1) << "the grid is found again at every block";

  // Its own meter when the record gives one; no tempo plays nothing.
  port.sent.clear();
  fixed.numerator = 3;
  fixed.denominator = 4;
  for (LONGLONG t = 0; t + block <= 4 * beat; t += block) MidiMetronome_Block(&m, &map, &port, t, block, &fixed);
  EXPECT_EQ(port.Velocities(), (std::vector<BYTE>{127, 48, 48, 127}));
  fixed.bpm = 0;
  EXPECT_EQ(MidiMetronome_Block(&m, &map, &port, 0, block, &fixed), KVS_NOTHINGTOPLAY);
}

}  // namespace metronometest
