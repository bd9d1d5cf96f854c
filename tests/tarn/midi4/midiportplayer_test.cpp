// The port player and the emit step: queued events reach a port in time
// order inside each buffer, owed note-offs follow their notes, the loop is
// unrolled into one continuous timeline without gaps or doubles, and the
// stop resets exactly what was changed.
#include <gtest/gtest.h>

#include <vector>

#include "midi4/midipump.h"
#include "tests/tarn/midi4/midi_fixture.h"
#include "tracks/tempomap.h"

namespace portplayertest {

constexpr DWORD kBpm120 = 500000;
// Times in these tests are in units of 100 ns: 120 BPM gives a quarter of half a second, which is
// 5,000,000 units and 24576 ticks. One tick is therefore not a whole number of time units, so the
// tests mostly stay on simple fractions of a quarter.
constexpr LONGLONG kQuarter = 24576;
constexpr LONGLONG kQuarterTime = 5'000'000;  // 120 BPM

// A short send leaves data empty; a long send stores message 0 and its bytes in data, so a sysex
// shows up as 0 in Messages().
struct Sent {
  LONGLONG time;
  DWORD message;
  std::vector<BYTE> data;
};

struct FakePort : IKvMidiPlayerOutput {
  std::vector<Sent> sent;
  // Both send methods compare this with the number already stored before adding theirs, so 1 lets
  // one send through and fails the next. A refused send leaves no trace in sent. The default of -1
  // turns refusal off.
  int refuseAfter = -1;  // refuse every send once this many went through
  HRESULT SendShort(LONGLONG time, DWORD message) override {
    if (refuseAfter >= 0 && static_cast<int>(sent.size()) >= refuseAfter) return E_FAIL;
    sent.push_back({time, message, {}});
    return S_OK;
  }
  HRESULT SendLong(LONGLONG time, const BYTE* data, DWORD length) override {
    if (refuseAfter >= 0 && static_cast<int>(sent.size()) >= refuseAfter) return E_FAIL;
    sent.push_back({time, 0, std::vector<BYTE>(data, data + length)});
    return S_OK;
  }
  std::vector<DWORD> Messages() const {
    std::vector<DWORD> m;
    for (const Sent& s : sent) m.push_back(s.message);
    return m;
  }
};

// Stands in for the engine behind the player. A negative track selects the engine's own counter;
// other tracks index arrays of four without a bounds check, so tests must stay within tracks 0 to
// 3.
struct FakeOwner : IKvMidiPlayerOwner {
  LONG queued[4] = {};
  LONG engineQueued = 0;
  LONGLONG offset[4] = {};
  BOOL bound = FALSE;
  int loopChanges = 0;
  void CountQueued(LONG track, LONG delta) override { (track < 0 ? engineQueued : queued[track]) += delta; }
  LONG QueuedCount(LONG track) override { return track < 0 ? engineQueued : queued[track]; }
  LONGLONG PlayOffset(LONG track) override { return track < 0 ? 0 : offset[track]; }
  // The play offset is what puts a track's events into a later pass of the loop; taking a pass
  // back lowers it by one loop length.
  void TakeBackLoopPass(LONG track, LONGLONG loopTicks) override { offset[track] -= loopTicks; }
  void PrepareQueuedEvent(LONG, void*, tKVMIDIEVENT*) override {}
  void LoopChanged(CKvMidiPortPlayer*) override { ++loopChanges; }
  BOOL BoundNoteOffsToLoop() override { return bound; }
  // Nothing is queued on request here, so a test must queue all its events before it runs the
  // buffers that play them.
  void Refill(CKvMidiPortPlayer*, LONG) override {}
  BOOL ProcessOutputEvent(LONG, tKVMIDIEVENT*) override { return TRUE; }
  void ProcessPlugins(CKvMidiPortPlayer*, LONGLONG, LONGLONG) override {}
};

// Packs the status in the low byte, then note and velocity: NoteOn(0, 60) is 0x643C90. The top
// byte stays zero, which matters because AddNoteOff reads a release velocity from it.
DWORD NoteOn(BYTE ch, BYTE note, BYTE vel = 100) { return 0x90u | ch | note << 8 | vel << 16; }
DWORD NoteOff(BYTE ch, BYTE note) { return 0x80u | ch | note << 8; }

class MidiPortPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TempoMapInit(&map, kBpm120, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
    ASSERT_EQ(player.Init(), S_OK);
  }
  void TearDown() override { TempoMapFreeEvents(&map); }

  // The whole message word is overwritten after the event is built, so callers pass status and
  // data bytes already packed. A failed assertion here leaves this helper but does not stop the
  // calling test.
  void Queue(DWORD time, DWORD message, DWORD duration = 0, LONG track = 0) {
    miditest::Ev e = miditest::Short(time, 0);
    e.rec()->message = message;
    e.rec()->duration = duration;
    ASSERT_EQ(player.QueueEvent(*e.get(), 0, 0x7FFFFFFF, track, nullptr, FALSE), S_OK);
  }
  // Applying the transport block merely stages the loop; without CommitLoop the player's active
  // block would stay as it was.
  void SetLoop(LONGLONG startTicks, LONGLONG lengthTicks) {
    tKVMIDITRANSPORT loop{};
    loop.startFrames = startTicks;
    loop.lengthFrames = lengthTicks;
    loop.looping = 1;
    loop.kind = kKvMidiTransportTicks;
    player.ApplyTransportInfo(&map, loop);
    player.CommitLoop();
  }
  // One buffer of `quarters` quarter notes from `startQuarter`.
  HRESULT Buffer(double startQuarter, double quarters) {
    KvMidiWindow w;
    w.startTime = static_cast<LONGLONG>(startQuarter * kQuarterTime);
    w.lengthTime = static_cast<LONGLONG>(quarters * kQuarterTime);
    // The caller supplies start and length; ComputeWindow fills in the rest, including the endTime
    // checked below. The steps run in this order because the plugin pass and the emit both take
    // the finished window.
    MidiPump_ComputeWindow(&player, &map, &w);
    MidiPump_PluginPass(&player, w);
    const HRESULT hr = MidiPump_Emit(&player, &port, &map, w);
    // Looks just at the sends this buffer added. The window is half open: a send at its start
    // belongs to it, one at its end belongs to the next buffer.
    for (size_t i = checked; i < port.sent.size(); ++i) {
      EXPECT_GE(port.sent[i].time, w.startTime) << i;
      EXPECT_LT(port.sent[i].time, w.endTime) << i;
    }
    checked = port.sent.size();
    return hr;
  }

  KvTarn_TempoMap map{};
  FakeOwner owner;
  // The player is built with the owner's address, so owner must be declared before it; that also
  // makes the owner outlive the player.
  CKvMidiPortPlayer player{&owner};
  FakePort port;
  // Index of the first send whose time has not yet been checked against its buffer's window.
  size_t checked = 0;
};

TEST_F(MidiPortPlayerTest, QueuedEventsReachThePortInOrderInsideEachBuffer) {
  // Queued out of order; the track's counter follows the queue.
  Queue(kQuarter, 0xB0 | 7 << 8 | 90 << 16);
  Queue(0, 0xC0 | 5 << 8);
  Queue(2 * kQuarter, 0xB0 | 10 << 8 | 64 << 16);
  EXPECT_EQ(owner.queued[0], 3);

  // The event exactly at the window's end waits for the next buffer.
  EXPECT_EQ(Buffer(0, 1), KVS_MORETOPLAY);
  EXPECT_EQ(port.Messages(), (std::vector<DWORD>{0xC0 | 5 << 8}));
  EXPECT_EQ(port.sent[0].time, 0);
  // The window runs from quarter 1 up to quarter 3 and takes both remaining events. With the queue
  // then empty the result is S_OK rather than KVS_MORETOPLAY, and a further buffer that sends
  // nothing reports KVS_NOTHINGTOPLAY.
  EXPECT_EQ(Buffer(1, 2), S_OK);
  EXPECT_EQ(port.Messages().size(), 3u);
  EXPECT_EQ(port.sent[1].time, kQuarterTime);
  EXPECT_EQ(port.sent[2].time, 2 * kQuarterTime);
  EXPECT_EQ(owner.queued[0], 0);
  EXPECT_EQ(Buffer(3, 1), KVS_NOTHINGTOPLAY);
}

TEST_F(MidiPortPlayerTest, LateEventsAreDroppedNotSentLate) {
  Queue(0, 0xC0 | 1 << 8);
  Queue(kQuarter, 0xC0 | 2 << 8);
  // The window starts at tick 12288, so the event at tick 0 has already passed and is discarded,
  // while the one at 24576 plays. The discarded event must also leave the owner's count, or the
  // track would seem to have something queued forever.
  EXPECT_EQ(Buffer(0.5, 1), S_OK);
  EXPECT_EQ(port.Messages(), (std::vector<DWORD>{0xC0 | 2 << 8}));
  EXPECT_EQ(owner.queued[0], 0);
}

TEST_F(MidiPortPlayerTest, NoteOnsOweTheirNoteOffsInTimeOrder) {
  // A short note ends in the same buffer, after its note-on; a long one
  // ends in a later buffer.
  Queue(0, NoteOn(0, 60), kQuarter / 4);
  // Starts at tick 12288 and lasts 49152, so its note-off falls at tick 61440, or 2.5 quarters:
  // past the first two buffers and in the middle of the third.
  Queue(kQuarter / 2, NoteOn(0, 64), 2 * kQuarter);
  EXPECT_EQ(Buffer(0, 1), KVS_MORETOPLAY);
  EXPECT_EQ(port.Messages(), (std::vector<DWORD>{NoteOn(0, 60), NoteOff(0, 60), NoteOn(0, 64)}));
  EXPECT_EQ(port.sent[1].time, kQuarterTime / 4);
  // Nothing due in this buffer: the owed note-off waits without counting as sent.
  EXPECT_EQ(Buffer(1, 1), KVS_NOTHINGTOPLAY);
  EXPECT_EQ(port.sent.size(), 3u);
  EXPECT_EQ(Buffer(2, 1), S_OK);
  EXPECT_EQ(port.Messages().back(), NoteOff(0, 64));
  EXPECT_EQ(port.sent.back().time, 2 * kQuarterTime + kQuarterTime / 2);
}

TEST_F(MidiPortPlayerTest, ReleaseVelocityInTheTopByteBecomesTheNoteOffVelocity) {
  EXPECT_EQ(player.AddNoteOff(*miditest::Short(10, 0x93, 62, 100, 5).get()), S_OK);
  tKVMIDIEVENT with{};
  with.time = 10;
  // The velocity of the note-off travels in bits 24 to 31 of the note-on and moves down to bits 16
  // to 23: 0x55643E93 yields 0x553E83. With a zero top byte, as in the first event, the note-off
  // has velocity 0.
  with.message = NoteOn(3, 62) | 0x55u << 24;
  with.duration = 5;
  EXPECT_EQ(player.AddNoteOff(with), S_OK);
  ASSERT_EQ(player.NoteOffs().size(), 2u);
  EXPECT_EQ(player.NoteOffs()[0].message, NoteOff(3, 62));
  EXPECT_EQ(player.NoteOffs()[1].message, NoteOff(3, 62) | 0x55u << 16);
  EXPECT_EQ(player.NoteOffs()[1].time, 15u);
  EXPECT_EQ(player.NoteOffs()[1].duration, 0u);
}

TEST_F(MidiPortPlayerTest, ANoteWithoutLengthIsHeldOrBoundedByThePreference) {
  struct Case {
    BOOL bound;
    DWORD expected;
  } cases[] = {{FALSE, kKvMidiHeldNoteOff}, {TRUE, 1000 + kKvMidiSixteenthTicks}};
  for (const Case& c : cases) {
    // A fresh player for each case keeps the owed list to one entry, so index 0 is this case's
    // note-off. The preference is set after Init and must still take effect when the note-off is
    // added.
    CKvMidiPortPlayer p(&owner);
    ASSERT_EQ(p.Init(), S_OK);
    owner.bound = c.bound;
    tKVMIDIEVENT on{};
    on.time = 1000;
    on.message = NoteOn(0, 60);
    ASSERT_EQ(p.AddNoteOff(on), S_OK);
    EXPECT_EQ(p.NoteOffs()[0].time, c.expected) << c.bound;
  }
}

TEST_F(MidiPortPlayerTest, BoundedNoteOfALaterPassEndsAtTheLoopEnd) {
  owner.bound = TRUE;
  SetLoop(0, 4 * kQuarter);
  // Unrolled, the second pass starts at 4 quarters: a note one quarter
  // before its end lasting two quarters is cut at the loop end.
  tKVMIDIEVENT on{};
  on.time = static_cast<DWORD>(7 * kQuarter);
  on.message = NoteOn(0, 60);
  on.duration = static_cast<DWORD>(2 * kQuarter);
  ASSERT_EQ(player.AddNoteOff(on), S_OK);
  // The note runs from quarter 7 to quarter 9 on the unrolled timeline. The second pass covers
  // quarters 4 to 8, so the note-off moves back to quarter 8, tick 196608.
  EXPECT_EQ(player.NoteOffs()[0].time, static_cast<DWORD>(8 * kQuarter));
  // A note of the first pass keeps its length.
  tKVMIDIEVENT first = on;
  first.time = static_cast<DWORD>(3 * kQuarter);
  ASSERT_EQ(player.AddNoteOff(first), S_OK);
  // Quarter 3 plus two quarters is 5, past the loop end at 4, yet it is not cut. The list is kept
  // in time order, so this later addition comes before the note-off at quarter 8.
  EXPECT_EQ(player.NoteOffs()[0].time, static_cast<DWORD>(5 * kQuarter));
}

TEST_F(MidiPortPlayerTest, TimeToTicksUnrollsTheLoop) {
  SetLoop(kQuarter, 2 * kQuarter);
  // Just before the loop end: inside the loop, offsets untouched.
  EXPECT_EQ(player.TimeToTicks(&map, 3 * kQuarterTime - 1), TempoMapTimeToTicks(&map, 3 * kQuarterTime - 1));
  EXPECT_EQ(player.tickOffset, 0);
  // At the loop end: both offsets move one loop on, and the timeline runs on.
  EXPECT_EQ(player.TimeToTicks(&map, 3 * kQuarterTime), 3 * kQuarter);
  EXPECT_EQ(player.tickOffset, 2 * kQuarter);
  EXPECT_EQ(player.timeOffset, 2 * kQuarterTime);
  LONG wraps = 0;
  // SongTicks folds the unrolled position back into the song: quarter 3 is one loop length past
  // the start, so it is quarter 1 again.
  EXPECT_EQ(player.SongTicks(3 * kQuarter, &wraps), kQuarter);
  EXPECT_EQ(player.TicksToTime(&map, 4 * kQuarter), 4 * kQuarterTime);
  // Negative before the loop, zero inside it, positive from its end on. Quarter 3 is already
  // outside, which makes the loop end exclusive.
  EXPECT_EQ(player.LoopRelation(0), -1);
  EXPECT_EQ(player.LoopRelation(2 * kQuarter), 0);
  EXPECT_GT(player.LoopRelation(3 * kQuarter), 0);
}

TEST_F(MidiPortPlayerTest, LoopWrapPlaysEachPassOnceWithoutGap) {
  SetLoop(0, 2 * kQuarter);
  // Two passes of a two-quarter loop with a note on every quarter; the
  // second pass carries its play offset.
  for (LONG pass = 0; pass < 2; ++pass) {
    // The offset must be set before queueing, since the same song ticks 0 and 24576 are queued in
    // both passes. With an offset of 49152 the second pass lands on quarters 2 and 3. Its notes
    // have other numbers, so a doubled or missing pass shows in the list.
    owner.offset[0] = pass * 2 * kQuarter;
    Queue(0, NoteOn(0, static_cast<BYTE>(60 + 2 * pass)), kQuarter / 2);
    Queue(static_cast<DWORD>(kQuarter), NoteOn(0, static_cast<BYTE>(61 + 2 * pass)), kQuarter / 2);
  }
  // Buffers of three quarters of a quarter straddle the loop end.
  for (int i = 0; i < 6; ++i) Buffer(i * 0.75, 0.75);
  std::vector<DWORD> ons;
  std::vector<LONGLONG> times;
  for (const Sent& s : port.sent)
    if ((s.message & 0xF0) == 0x90) {
      ons.push_back((s.message >> 8) & 0x7F);
      times.push_back(s.time);
    }
  EXPECT_EQ(ons, (std::vector<DWORD>{60, 61, 62, 63}));
  EXPECT_EQ(times, (std::vector<LONGLONG>{0, kQuarterTime, 2 * kQuarterTime, 3 * kQuarterTime}));
  // Four note-ons and four note-offs; a ninth send would mean something was doubled at the wrap.
  EXPECT_EQ(port.sent.size(), 8u);
}

TEST_F(MidiPortPlayerTest, SysexGoesWholeAndMetaNeverReachesThePort) {
  miditest::Ev sysex = miditest::Long(0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  // Meta events belong to MIDI files; on a wire the byte 0xFF means system reset, so it must not
  // be sent. It is queued ahead of the sysex at the same tick to show that skipping it does not
  // hold up what follows.
  miditest::Ev meta = miditest::Long(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  ASSERT_EQ(player.QueueEvent(*meta.get(), 0, 0x7FFFFFFF, 0, nullptr, FALSE), S_OK);
  ASSERT_EQ(player.QueueEvent(*sysex.get(), 0, 0x7FFFFFFF, 0, nullptr, FALSE), S_OK);
  EXPECT_EQ(Buffer(0, 1), S_OK);
  ASSERT_EQ(port.sent.size(), 1u);
  EXPECT_EQ(port.sent[0].data, (std::vector<BYTE>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
}

TEST_F(MidiPortPlayerTest, ARefusedSendKeepsTheEventForTheNextBuffer) {
  Queue(0, 0xC0 | 1 << 8);
  Queue(10, 0xC0 | 2 << 8);
  port.refuseAfter = 1;
  EXPECT_EQ(Buffer(0, 1), E_FAIL);
  EXPECT_EQ(port.sent.size(), 1u);
  // The refused event stays in the queue and in the owner's count; the one that went through has
  // been taken off both.
  EXPECT_EQ(owner.queued[0], 1);
  port.refuseAfter = -1;
  KvMidiWindow w;
  w.startTime = 0;
  w.lengthTime = kQuarterTime;
  MidiPump_ComputeWindow(&player, &map, &w);
  // Emitting the same window again sends just the event that was refused, so the first message
  // does not appear twice.
  EXPECT_EQ(MidiPump_Emit(&player, &port, &map, w), S_OK);
  EXPECT_EQ(port.Messages(), (std::vector<DWORD>{0xC0 | 1 << 8, 0xC0 | 2 << 8}));
}

TEST_F(MidiPortPlayerTest, DroppingATracksEventsAndPullingItsNoteOffs) {
  Queue(0, 0xC0, 0, 0);
  Queue(100, 0xC1, 0, 1);
  Queue(200, 0xC2, 0, 0);
  Queue(300, 0xC3, 0, 1);
  // Drops the track's events from the given tick on and returns how many went: of ticks 100 and
  // 300 on track 1, only 300 goes.
  EXPECT_EQ(player.DropQueuedEvents(1, 150), 1);
  EXPECT_EQ(owner.queued[1], 1);
  // A track of -1 means all tracks. From tick 50 on, ticks 100 and 200 go and the event at 0
  // stays.
  EXPECT_EQ(player.DropQueuedEvents(-1, 50), 2);
  EXPECT_EQ(player.OutQueue().size(), 1u);

  tKVMIDIEVENT on{};
  on.message = NoteOn(0, 60);
  on.duration = 1000;
  CKvMidiPortPlayer::SetTrackOf(on, 1);
  player.AddNoteOff(on);
  CKvMidiPortPlayer::SetTrackOf(on, 0);
  on.duration = 500;
  player.AddNoteOff(on);
  player.PullNoteOffs(1, 200);
  // Track 1's note-off moves from 1000 to 200 and so passes track 0's at 500, which keeps its
  // time. The list must stay in time order after the pull.
  EXPECT_EQ(player.NoteOffs()[0].time, 200u);
  EXPECT_EQ(player.NoteOffs()[1].time, 500u);
}

TEST_F(MidiPortPlayerTest, TransportBlocksAreStagedUntilCommitted) {
  SetLoop(0, 4 * kQuarter);
  // SetLoop may already have raised the count, so the checks below compare with this value and not
  // with zero.
  const int changes = owner.loopChanges;
  tKVMIDITRANSPORT same = player.active;
  player.ApplyTransportInfo(&map, same);
  tKVMIDITRANSPORT empty = same;
  empty.startFrames = kQuarter;
  empty.lengthFrames = 0;
  // Neither the block that is already active nor one without length is staged, and the owner is
  // not told of a change.
  player.ApplyTransportInfo(&map, empty);
  EXPECT_EQ(owner.loopChanges, changes);
  EXPECT_FALSE(player.changePending);

  // A block in time is converted to ticks; it waits for the commit.
  tKVMIDITRANSPORT moved{};
  moved.startTime = kQuarterTime;
  moved.lengthTime = 2 * kQuarterTime;
  moved.looping = 1;
  player.ApplyTransportInfo(&map, moved);
  // The owner hears of the change when it is staged, before the commit, while the active block
  // still holds the old loop.
  EXPECT_EQ(owner.loopChanges, changes + 1);
  EXPECT_EQ(player.active.startFrames, 0);
  player.CommitLoop();
  EXPECT_EQ(player.active.startFrames, kQuarter);
  EXPECT_EQ(player.active.lengthFrames, 2 * kQuarter);
}

TEST_F(MidiPortPlayerTest, TempoListAnswers120BeforeItsFirstEntry) {
  EXPECT_EQ(player.GetTempoAt(0), 120.0);
  ASSERT_EQ(player.SetTempoAt(1000, 90.0), S_OK);
  ASSERT_EQ(player.SetTempoAt(3000, 140.0), S_OK);
  // A second tempo at the same time replaces the first: 90 becomes 95.
  ASSERT_EQ(player.SetTempoAt(1000, 95.0), S_OK);
  EXPECT_EQ(player.GetTempoAt(999), 120.0);
  EXPECT_EQ(player.GetTempoAt(2000), 95.0);
  EXPECT_EQ(player.GetTempoAt(5000), 140.0);
  // Truncating at 2000 removes the entry at 3000, so the tempo from 1000 holds on; truncating at 0
  // removes that one too and the default of 120 returns.
  player.TruncateTempos(2000);
  EXPECT_EQ(player.GetTempoAt(5000), 95.0);
  player.TruncateTempos(0);
  EXPECT_EQ(player.GetTempoAt(5000), 120.0);
}

TEST_F(MidiPortPlayerTest, FlushSendsOwedNoteOffsAndEmptiesOnlyWhenAsked) {
  tKVMIDIEVENT on{};
  on.message = NoteOn(2, 50);
  player.AddNoteOff(on);  // held: no length
  // A held note has no end of its own, so the flush sends its note-off regardless of the time
  // stored for it. With FALSE the entry stays owed, and the second flush can empty the list.
  EXPECT_EQ(player.FlushNoteOffs(&port, 0, FALSE), S_OK);
  EXPECT_EQ(port.Messages(), (std::vector<DWORD>{NoteOff(2, 50)}));
  EXPECT_EQ(player.NoteOffs().size(), 1u);
  EXPECT_EQ(player.FlushNoteOffs(&port, 0, TRUE), S_OK);
  EXPECT_TRUE(player.NoteOffs().empty());
}

}  // namespace portplayertest
