// The fetch pump with real MIDI tracks and their stream sinks: a track's
// notes reach the port in order, a locate inside a clip chases the state
// before it, a clip's end puts back what it changed, and a loop plays every
// pass once, without gap.
#include <gtest/gtest.h>

#include <vector>

#include "midi4/midipump.h"
#include "midi4/midisink.h"
#include "midi4/miditrackpump.h"
#include "tests/tarn/midi4/midi_track_fixture.h"
#include "tests/tarn/midi4/transposer_plugin.h"
#include "tracks/tempomap.h"

namespace trackpumptest {

constexpr DWORD kBpm120 = 500000;
constexpr LONGLONG kQuarter = 24576;
// At 120 bpm a quarter lasts 500,000 microseconds, or 5,000,000 units of 100 ns. Ticks and times
// are therefore converted at 24,576 to 5,000,000 throughout these tests.
constexpr LONGLONG kQuarterTime = 5'000'000;

// The defaulted comparison lets a test compare the whole recorded sequence, order included, with
// one EXPECT_EQ.
struct Sent {
  LONGLONG time;
  DWORD message;
  bool operator==(const Sent&) const = default;
};

struct RecordingPort : IKvMidiPlayerOutput {
  std::vector<Sent> sent;
  HRESULT SendShort(LONGLONG time, DWORD message) override {
    sent.push_back({time, message});
    return S_OK;
  }
  std::vector<std::vector<BYTE>> longs;
  HRESULT SendLong(LONGLONG time, const BYTE* data, DWORD length) override {
    // A long message leaves a 0xF0 marker among the short ones, so its place in the order is kept,
    // while its bytes go to `longs` as a copy that does not depend on the caller's buffer.
    sent.push_back({time, 0xF0});
    longs.emplace_back(data, data + length);
    return S_OK;
  }
};

// Stands for the port the tracks play through; it answers no interface, so
// what the tracks send straight to their output goes nowhere.
struct PortKey : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // References are not counted: the object is a fixture member or a test's local, and has to
  // outlive whatever holds a pointer to it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
};

// Status in the low byte, then the two data bytes: Msg(0x90, 60, 100) is 0x643C90.
DWORD Msg(BYTE status, BYTE d1, BYTE d2) { return status | d1 << 8 | static_cast<DWORD>(d2) << 16; }

class MidiTrackPumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(TempoMapInit(&map, kBpm120, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
    ASSERT_EQ(player.Init(), S_OK);
    ASSERT_EQ(pump.Reserve(), S_OK);
    // The port's address is the link between tracks and player: AddTrack is given the same
    // `portKey`, and a player serves the tracks registered under its port.
    player.port = static_cast<IUnknown*>(&portKey);
  }
  void TearDown() override {
    // Lets go of the tracks and their sinks while the track and the tempo map still exist.
    pump.Clear();
    TempoMapFreeEvents(&map);
  }

  // The track's data and one clip of `clipTicks` from 0, then a gap.
  void Play(std::vector<miditest::Ev> events, LONGLONG clipTicks) {
    track.Attach([&](miditest::Stream& s) {
      for (const miditest::Ev& e : events) s.Insert(1, e);
    });
    // Two segments describe one clip: the first gets the sink, the second has none and starts at
    // `clipTicks`, which is what ends the clip.
    std::vector<KvMidiSegment> segments(2);
    IUnknown* made = nullptr;
    ASSERT_EQ(track->CreateSink(&made), S_OK);
    made->QueryInterface(IID_IKVMidiStreamSink, segments[0].sink.putVoid());
    // The segment holds its own reference from QueryInterface, so the one from CreateSink can be
    // given back.
    made->Release();
    segments[1].startTick = clipTicks;
    ASSERT_EQ(pump.AddTrack(0, track.get(), &portKey, std::move(segments)), S_OK);
  }
  void SetLoop(LONGLONG startTicks, LONGLONG lengthTicks) {
    tKVMIDITRANSPORT loop{};
    // Both fields carry ticks here in spite of their names; `kind` tells the player how to read
    // them.
    loop.startFrames = startTicks;
    loop.lengthFrames = lengthTicks;
    loop.looping = 1;
    loop.kind = kKvMidiTransportTicks;
    player.ApplyTransportInfo(&map, loop);
    // The loop is handed over in two steps, first the transport data and then this commit.
    player.CommitLoop();
  }
  // Plays `count` windows back to back, as a host would ask for them. Buffers(0, 0.75, 8) covers
  // quarters 0 to 6. ComputeWindow comes first because it fills in the tick fields; then the
  // tracks are serviced, the plug-ins see the queued events, and the result is emitted. A plug-in
  // pass after Emit would come too late to change what was sent.
  void Buffers(double fromQuarter, double quarters, int count) {
    for (int i = 0; i < count; ++i) {
      KvMidiWindow w;
      w.startTime = static_cast<LONGLONG>((fromQuarter + i * quarters) * kQuarterTime);
      w.lengthTime = static_cast<LONGLONG>(quarters * kQuarterTime);
      MidiPump_ComputeWindow(&player, &map, &w);
      pump.ServiceRequests(&player, w.startTicks, w.startTime, nullptr);
      MidiPump_PluginPass(&player, w);
      MidiPump_Emit(&player, &port, &map, w);
    }
  }

  // Members are destroyed in reverse order: the track and the player go before the pump the player
  // points to, and `portKey`, which does not count references, goes last.
  PortKey portKey;
  KvTarn_TempoMap map{};
  KvMidiTrackPump pump;
  CKvMidiPortPlayer player{&pump};
  RecordingPort port;
  miditest::Track track;
};

TEST_F(MidiTrackPumpTest, ATracksNotesReachThePortInOrder) {
  Play({miditest::Short(0, 0x90, 60, 100, kQuarter / 2), miditest::Short(kQuarter, 0x90, 62, 100, kQuarter / 2),
        miditest::Short(2 * kQuarter, 0x90, 64, 100, kQuarter / 2)},
       4 * kQuarter);
  EXPECT_EQ(pump.Locate(&player, 0), 1);
  Buffers(0, 1, 5);
  // Each note lasts half a quarter, so its note-off follows 2,500,000 units later, as status 0x80
  // with velocity 0.
  const std::vector<Sent> expected = {
      {0, Msg(0x90, 60, 100)},
      {kQuarterTime / 2, Msg(0x80, 60, 0)},
      {kQuarterTime, Msg(0x90, 62, 100)},
      {kQuarterTime + kQuarterTime / 2, Msg(0x80, 62, 0)},
      {2 * kQuarterTime, Msg(0x90, 64, 100)},
      {2 * kQuarterTime + kQuarterTime / 2, Msg(0x80, 64, 0)},
  };
  EXPECT_EQ(port.sent, expected);
  // The fifth window lies past the clip's end at four quarters; by then nothing of the track may
  // still be waiting.
  EXPECT_EQ(pump.Find(0)->queued, 0);
}

TEST_F(MidiTrackPumpTest, ALocateInsideAClipChasesTheStateBeforeIt) {
  Play({miditest::Short(0, 0xB0, 7, 50), miditest::Short(2 * kQuarter, 0x90, 64, 100, kQuarter / 2)}, 4 * kQuarter);
  // Starts one quarter in, past the volume controller at tick 0. Its value is still needed, so it
  // is sent at the locate time, 5,000,000, and not at its own time.
  pump.Locate(&player, kQuarter);
  Buffers(1, 1, 2);
  ASSERT_GE(port.sent.size(), 2u);
  EXPECT_EQ(port.sent[0], (Sent{kQuarterTime, Msg(0xB0, 7, 50)}));
  EXPECT_EQ(port.sent[1], (Sent{2 * kQuarterTime, Msg(0x90, 64, 100)}));
}

TEST_F(MidiTrackPumpTest, AClipThatEndsPutsBackWhatItChangedAtItsEnd) {
  // A pitch bend held past the clip's end.
  Play({miditest::Short(kQuarter, 0xE0, 0, 0x60)}, 2 * kQuarter);
  pump.Locate(&player, 0);
  Buffers(0, 1, 3);
  // Exactly two messages: the bend itself, and the return to the centre value 0x40 at the clip's
  // end, two quarters in, though the data has no such event.
  ASSERT_EQ(port.sent.size(), 2u);
  EXPECT_EQ(port.sent[0], (Sent{kQuarterTime, Msg(0xE0, 0, 0x60)}));
  EXPECT_EQ(port.sent[1], (Sent{2 * kQuarterTime, Msg(0xE0, 0, 0x40)}));
}

TEST_F(MidiTrackPumpTest, ALoopPlaysEveryPassOnceWithoutGap) {
  Play({miditest::Short(0, 0x90, 60, 100, kQuarter / 2), miditest::Short(kQuarter, 0x90, 62, 100, kQuarter / 2)},
       4 * kQuarter);
  SetLoop(0, 2 * kQuarter);
  // Eight buffers of 0.75 make six quarters, three passes of a loop two quarters long.
  pump.Locate(&player, 0);
  // Buffers of three quarters of a quarter straddle every loop end.
  Buffers(0, 0.75, 8);
  // Note-offs are recorded too; leaving them out keeps the comparison to when each pass starts its
  // notes.
  std::vector<Sent> ons;
  for (const Sent& s : port.sent)
    if ((s.message & 0xF0) == 0x90) ons.push_back(s);
  const std::vector<Sent> expected = {
      {0, Msg(0x90, 60, 100)},
      {kQuarterTime, Msg(0x90, 62, 100)},
      {2 * kQuarterTime, Msg(0x90, 60, 100)},
      {3 * kQuarterTime, Msg(0x90, 62, 100)},
      {4 * kQuarterTime, Msg(0x90, 60, 100)},
      {5 * kQuarterTime, Msg(0x90, 62, 100)},
  };
  EXPECT_EQ(ons, expected);
  // The pump reads ahead: later passes wait queued at their unrolled times.
  ASSERT_NE(player.PeekEvent(), nullptr);
  // Six quarters have been played, so the next queued event belongs to the fourth pass or later
  // and carries a time that runs on instead of falling back to the loop's start.
  EXPECT_GE(static_cast<LONGLONG>(player.PeekEvent()->event.time), 6 * kQuarter);
}

TEST_F(MidiTrackPumpTest, ALoopSetWhilePlayingRestartsTheTrackInStep) {
  Play({miditest::Short(0, 0x90, 60, 100, kQuarter / 2), miditest::Short(kQuarter, 0x90, 62, 100, kQuarter / 2),
        miditest::Short(2 * kQuarter, 0x90, 64, 100, kQuarter / 2),
        miditest::Short(3 * kQuarter, 0x90, 65, 100, kQuarter / 2)},
       4 * kQuarter);
  pump.Locate(&player, 0);
  Buffers(0, 1, 2);
  // The loop arrives while the third quarter's note waits in the queue: the
  // track drops it and plays the loop's start in its place.
  SetLoop(0, 2 * kQuarter);
  // The request stays pending on the track until the next buffer services it, so it is visible
  // here and must be gone after the two buffers that follow.
  DWORD mask = 0;
  track->GetOutputMask(&mask, nullptr);
  EXPECT_NE(mask & KVMIDIOUTMASK_RESTART3, 0u);
  Buffers(2, 1, 2);
  std::vector<Sent> ons;
  for (const Sent& s : port.sent)
    if ((s.message & 0xF0) == 0x90) ons.push_back(s);
  // At two quarters the clip itself has note 64. The loop's first note, 60, sounds there, and 64
  // must not appear.
  const std::vector<Sent> expected = {
      {0, Msg(0x90, 60, 100)},
      {kQuarterTime, Msg(0x90, 62, 100)},
      {2 * kQuarterTime, Msg(0x90, 60, 100)},
      {3 * kQuarterTime, Msg(0x90, 62, 100)},
  };
  EXPECT_EQ(ons, expected);
  track->GetOutputMask(&mask, nullptr);
  EXPECT_EQ(mask & KVMIDIOUTMASK_RESTART3, 0u);
}

TEST_F(MidiTrackPumpTest, ALoopChangeOnOnePortLeavesAnotherPortsTracksPlaying) {
  Play({miditest::Short(0, 0x90, 60, 100, kQuarter / 2)}, 4 * kQuarter);
  // A second track on another port, with its own player.
  PortKey otherKey;
  // Both players share one pump, so only the port tells their tracks apart.
  CKvMidiPortPlayer other{&pump};
  ASSERT_EQ(other.Init(), S_OK);
  other.port = &otherKey;
  miditest::Track second;
  second.Attach([](miditest::Stream& s) { s.Insert(1, miditest::Short(0, 0x90, 64, 100, kQuarter / 2)); });
  std::vector<KvMidiSegment> segments(2);
  IUnknown* made = nullptr;
  ASSERT_EQ(second->CreateSink(&made), S_OK);
  made->QueryInterface(IID_IKVMidiStreamSink, segments[0].sink.putVoid());
  made->Release();
  segments[1].startTick = 4 * kQuarter;
  ASSERT_EQ(pump.AddTrack(1, second.get(), &otherKey, std::move(segments)), S_OK);
  pump.Locate(&player, 0);
  pump.Locate(&other, 0);
  // Taken before the loop change, as the figure that servicing the other port must leave
  // untouched.
  const LONG queuedBefore = pump.Find(1)->queued;

  // Acts on `player` alone; `other` has no loop set.
  SetLoop(0, 2 * kQuarter);
  DWORD mine = 0, theirs = 0;
  track->GetOutputMask(&mine, nullptr);
  second->GetOutputMask(&theirs, nullptr);
  EXPECT_NE(mine & KVMIDIOUTMASK_RESTART3, 0u);
  EXPECT_EQ(theirs & KVMIDIOUTMASK_RESTART3, 0u) << "the other port's track restarts too";
  // Rendering the other port keeps what its track queued.
  KvMidiWindow w;
  w.lengthTime = kQuarterTime / 4;
  MidiPump_ComputeWindow(&other, &map, &w);
  pump.ServiceRequests(&other, w.startTicks, w.startTime, nullptr);
  EXPECT_EQ(pump.Find(1)->queued, queuedBefore);
  // The pump is a fixture member and outlives this test's locals, so the second track has to be
  // taken out before `second` and `otherKey` are destroyed.
  pump.RemoveTracksOf(&otherKey);
}

TEST_F(MidiTrackPumpTest, TheTracksPlugInsChangeWhatReachesThePort) {
  Play({miditest::Short(0, 0x90, 60, 100, kQuarter / 2), miditest::Short(0, 0xB0, 7, 90),
        miditest::Short(kQuarter, 0x90, 62, 100, kQuarter / 2)},
       4 * kQuarter);
  const _zuvareginfo transposer = MidiTest_TransposerRecord();
  ASSERT_EQ(track->AddPlugin(&transposer), S_OK);
  pump.Locate(&player, 0);
  Buffers(0, 1, 3);
  const BYTE up = kTransposerSteps;
  // At time 0 the controller comes before the note although it was inserted after it. The
  // note-offs carry the shifted pitch; with the written pitch the sounding note would never be
  // ended.
  const std::vector<Sent> expected = {
      {0, Msg(0xB0, 7, 90)},
      {0, Msg(0x90, 60 + up, 100)},
      {kQuarterTime / 2, Msg(0x80, 60 + up, 0)},
      {kQuarterTime, Msg(0x90, 62 + up, 100)},
      {kQuarterTime + kQuarterTime / 2, Msg(0x80, 62 + up, 0)},
  };
  EXPECT_EQ(port.sent, expected) << "notes move, controllers stay, and note-offs follow their notes";
  EXPECT_EQ(pump.Find(0)->queued, 0);
  // Without its plug-in the track plays as written.
  ASSERT_EQ(track->RemovePlugin(0), S_OK);
  port.sent.clear();
  // Goes back to the start so that the same first quarter is played again, now without the
  // plug-in; index 0 is the controller and index 1 the note at its written pitch.
  pump.Locate(&player, 0);
  Buffers(0, 1, 1);
  ASSERT_FALSE(port.sent.empty());
  EXPECT_EQ(port.sent[1], (Sent{0, Msg(0x90, 60, 100)}));
}

TEST_F(MidiTrackPumpTest, WhatPlugInsMoveBeyondTheWindowIsNotProcessedAgain) {
  Play({miditest::Short(0, 0x90, 60, 100, kQuarter / 4)}, 4 * kQuarter);
  const _zuvareginfo delayer = MidiTest_DelayerRecord();
  ASSERT_EQ(track->AddPlugin(&delayer), S_OK);
  pump.Locate(&player, 0);
  Buffers(0, 1, 4);
  // The plug-in moves the note from 0 to one and a half quarters, 7,500,000, beyond the first
  // window. Handled again in a later window it would move once more, to 15,000,000, which the four
  // buffers would still show.
  const LONGLONG at = kQuarterTime * 3 / 2;
  const std::vector<Sent> expected = {{at, Msg(0x90, 60, 100)}, {at + kQuarterTime / 4, Msg(0x80, 60, 0)}};
  EXPECT_EQ(port.sent, expected) << "moved once, in the window it came from";
}

TEST_F(MidiTrackPumpTest, ALateBufferStillEndsItsNotesAtTheWindowStart) {
  Play({miditest::Short(0, 0x90, 60, 100, kQuarter / 2)}, 4 * kQuarter);
  pump.Locate(&player, 0);
  // This window ends at a quarter of a quarter note, before the note-off at one half, so the note
  // is still sounding when the late buffer begins.
  Buffers(0, 0.25, 1);
  // The next buffer comes late: the note-off was due half a quarter ago.
  Buffers(1, 1, 1);
  const std::vector<Sent> expected = {{0, Msg(0x90, 60, 100)}, {kQuarterTime, Msg(0x80, 60, 0)}};
  EXPECT_EQ(port.sent, expected);
  // The overdue note-off was sent once, at the start of the late window, and no longer waits to be
  // sent again.
  EXPECT_TRUE(player.NoteOffs().empty());
}

TEST_F(MidiTrackPumpTest, QueueOrderAndStampsHoldAcrossTwoToThe32Ticks) {
  // A play that has run 2^32 ticks less 1,000: the second note lies past the
  // point where 32-bit tick times wrap.
  constexpr LONGLONG kStart = (1ll << 32) - 1000;
  const miditest::Ev first = miditest::Short(0, 0x90, 60, 100, 500);
  const miditest::Ev second = miditest::Short(2000, 0x90, 62, 100, 500);
  // Queued in the wrong order on purpose: the queue has to sort by its 64-bit `when`, the event's
  // own time plus the base `kStart`.
  ASSERT_EQ(player.QueueEvent(*second.get(), kStart, kStart + 4000, kKvMidiNoOffset, nullptr, FALSE), S_OK);
  ASSERT_EQ(player.QueueEvent(*first.get(), kStart, kStart + 4000, kKvMidiNoOffset, nullptr, FALSE), S_OK);
  ASSERT_EQ(player.OutQueue().size(), 2u);
  EXPECT_EQ(player.OutQueue()[0].when, kStart);
  EXPECT_EQ(player.OutQueue()[1].when, kStart + 2000);
  KvMidiWindow w;
  w.startTime = TempoMapTicksToTime(&map, kStart);
  w.lengthTime = TempoMapTicksToTime(&map, kStart + 4000) - w.startTime;
  MidiPump_ComputeWindow(&player, &map, &w);
  // The window was given as a time; it has to convert back to this very tick, or the first note
  // could fall outside it.
  ASSERT_EQ(w.startTicks, kStart);
  MidiPump_Emit(&player, &port, &map, w);
  const std::vector<Sent> expected = {
      {TempoMapTicksToTime(&map, kStart), Msg(0x90, 60, 100)},
      {TempoMapTicksToTime(&map, kStart + 500), Msg(0x80, 60, 0)},
      {TempoMapTicksToTime(&map, kStart + 2000), Msg(0x90, 62, 100)},
      {TempoMapTicksToTime(&map, kStart + 2500), Msg(0x80, 62, 0)},
  };
  EXPECT_EQ(port.sent, expected);
}

TEST_F(MidiTrackPumpTest, SystemExclusiveGoesThroughTheTracksPlugInsWhole) {
  const std::vector<BYTE> sysex = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
  Play({miditest::Long(kQuarter / 2, sysex), miditest::Short(kQuarter / 2, 0x90, 60, 100, kQuarter / 4)},
       4 * kQuarter);
  const _zuvareginfo logger = MidiTest_LoggerRecord();
  ASSERT_EQ(track->AddPlugin(&logger), S_OK);
  // The log is shared between tests, so entries from an earlier one must be dropped before this
  // run.
  MidiTest_Logged().clear();
  pump.Locate(&player, 0);
  Buffers(0, 1, 2);
  bool seen = false;
  // Kind and tick are both checked, so the message must reach the plug-in at the time it was
  // written for.
  for (const MidiTestLogged& l : MidiTest_Logged()) seen = seen || (l.kind == 0x10000 && l.time == kQuarter / 2);
  EXPECT_TRUE(seen) << "the plug-in saw the system-exclusive message";
  // One entry with identical bytes means the message came out neither split nor repeated.
  ASSERT_EQ(port.longs.size(), 1u);
  EXPECT_EQ(port.longs[0], sysex);
}

TEST_F(MidiTrackPumpTest, ABankSelectAndItsProgramChangeReachThePlugInsTogether) {
  // The window ends between the bank selects and the program change they
  // lead: the plug-ins are handed the three in one window.
  Play({miditest::Short(kQuarter - 2, 0xB0, 0, 1), miditest::Short(kQuarter - 1, 0xB0, 32, 2),
        miditest::Short(kQuarter, 0xC0, 5)},
       4 * kQuarter);
  const _zuvareginfo logger = MidiTest_LoggerRecord();
  ASSERT_EQ(track->AddPlugin(&logger), S_OK);
  MidiTest_Logged().clear();
  pump.Locate(&player, 0);
  Buffers(0, 1, 2);
  std::vector<LONGLONG> windows;
  for (const MidiTestLogged& l : MidiTest_Logged())
    if (l.kind == 0x100 || l.kind == 0x200 || l.kind == 0x8) windows.push_back(l.windowStart);
  // Without this check an empty log would let the loop below pass without testing anything.
  ASSERT_FALSE(windows.empty());
  for (LONGLONG start : windows) EXPECT_EQ(start, 0) << "split between windows";
  ASSERT_EQ(port.sent.size(), 3u);
  // The program change is handed to the plug-ins with the first window, yet goes out at its own
  // time, one quarter, in the second buffer.
  EXPECT_EQ(port.sent[2], (Sent{kQuarterTime, Msg(0xC0, 5, 0)}));
  for (int i = 0; i < 2; ++i) EXPECT_EQ(port.sent[i].message & 0xFF, 0xB0u);
}

}  // namespace trackpumptest
