/*
 * Checks how a track's sinks play, chase, filter and transpose, and how they stay in step with the
 * track that made them. A test attaches events to a track, wraps a sink from CreateSink, then sets
 * its place with Seek or prepares a chase list for a position. ReadSink and ReadChase turn what
 * comes back into lists of tick and message that are compared whole. Playing and chasing keep
 * separate places, so one can be moved without the other. Unless a test sets another loop, the
 * data repeats after 98304 ticks. Whether program changes are chased as state is a setting outside
 * the sinks, so the fixture puts it back after each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "midi4/midichase.h"
#include "midi4/midisink.h"
#include "midi4/miditrack.h"
#include "tests/tarn/midi4/midi_fixture.h"
#include "tests/tarn/midi4/midi_track_fixture.h"

using namespace miditest;

namespace {

// A sink of a track, released at the end of the test.
class Sink {
 public:
  // EXPECT is used because gtest's ASSERT macros return from the function and do not compile in a
  // constructor.
  explicit Sink(const Track& t) {
    IUnknown* u = nullptr;
    EXPECT_EQ(t->CreateSink(&u), S_OK);
    if (u) {
      EXPECT_EQ(u->QueryInterface(IID_IKVMidiStreamSink, reinterpret_cast<void**>(&s_)), S_OK);
      // The queried interface holds its own reference, so the one from CreateSink is dropped here
      // and s_ is left with the single reference that the destructor gives back.
      u->Release();
    }
  }
  ~Sink() {
    if (s_) s_->Release();
  }
  IKVMidiStreamSink* operator->() const { return s_; }
  IKVMidiStreamSink* get() const { return s_; }
  // Hands the reference to the caller, who must release it. With s_ null the destructor no longer
  // does.
  IKVMidiStreamSink* Take() {
    IKVMidiStreamSink* s = s_;
    s_ = nullptr;
    return s;
  }

 private:
  IKVMidiStreamSink* s_ = nullptr;
};

struct At {
  LONGLONG at;
  DWORD message;
  bool operator==(const At&) const = default;
};
// Lets gtest print a mismatch with the message in hex. The stream goes back to decimal so that the
// next tick is not printed in hex.
std::ostream& operator<<(std::ostream& o, const At& a) { return o << "{" << a.at << ", " << std::hex << a.message << std::dec << "}"; }

// Reads at most the given number of events, since a looping stream need not run out. The count is
// tested before the read, so no event beyond the last one returned is consumed and a later call
// goes on right after it. The delta is the offset of the loop pass: an event at 100 in the second
// pass comes out as 98304 + 100.
std::vector<At> ReadSink(IKVMidiStreamSink* s, int most) {
  std::vector<At> out;
  const tKVMIDIEVENT* e = nullptr;
  LONGLONG delta = 0;
  while (most-- > 0 && s->ReadEvent(&e, &delta) == S_OK)
    out.push_back({static_cast<LONGLONG>(e->time) + delta, e->message});
  return out;
}

// The chase list as (event time, message); every entry carries the chase position as its delta.
std::vector<At> ReadChase(IKVMidiStreamSink* s) {
  // The event's own tick is kept here without the delta, so expected lists give the place in the
  // data where the state was set. Reading runs to the end of the list; ResetChaseRead is needed
  // before the same entries can be read again.
  std::vector<At> out;
  const tKVMIDIEVENT* e = nullptr;
  LONGLONG delta = -1;
  while (s->ReadChaseEvent(&e, &delta) == S_OK) {
    EXPECT_EQ(delta, s->GetChasePosition());
    out.push_back({static_cast<LONGLONG>(e->time), e->message});
  }
  EXPECT_TRUE(s->IsChaseDone());
  return out;
}

class MidiSinkTest : public ::testing::Test {
 protected:
  void TearDown() override { MidiChase_SetProgramChangesAsState(FALSE); }
  // Events of channel 0 in the track's block 1.
  void Fill(std::vector<Ev> events) {
    track_.Attach([&](Stream& s) {
      for (const Ev& e : events) s.Insert(1, e);
    });
  }
  // Outlives the sinks a test holds as locals, which are released when the test body ends.
  Track track_;
};

TEST_F(MidiSinkTest, ReadsItsOwnCloneInOrderAcrossTheLoop) {
  Fill({Short(0, 0x90, 60, 100, 100), Short(24576, 0xB0, 1, 5), Short(73728, 0x90, 62, 100, 100)});
  Sink a(track_), b(track_);
  // 49152 lies between the events at 24576 and 73728, so the read starts at 73728 and goes on into
  // the next pass: 98304 + 0, 98304 + 24576, 98304 + 73728.
  ASSERT_EQ(a->Seek(49152), S_OK);
  EXPECT_EQ(a->GetNextEventTime(), 73728);
  EXPECT_EQ(a->GetNextEventTime(), 73728);  // a peek does not move on
  const std::vector<At> expected = {{73728, Msg(0x90, 62, 100)},
                                    {98304, Msg(0x90, 60, 100)},
                                    {98304 + 24576, Msg(0xB0, 1, 5)},
                                    {98304 + 73728, Msg(0x90, 62, 100)}};
  EXPECT_EQ(ReadSink(a.get(), 4), expected);
  // Another sink of the same track keeps its own place.
  ASSERT_EQ(b->Seek(0), S_OK);
  EXPECT_EQ(ReadSink(b.get(), 1), (std::vector<At>{{0, Msg(0x90, 60, 100)}}));

  IKVMidiStream* reading = nullptr;
  ASSERT_EQ(a->GetStream(&reading, FALSE), S_OK);
  IKVMidiStream* further = nullptr;
  ASSERT_EQ(a->GetStream(&further, TRUE), S_OK);
  // Both references are still held here, so differing addresses do mean two separate streams.
  EXPECT_NE(further, reading);
  further->Release();
  reading->Release();
  EXPECT_EQ(a->Reserved4(), E_NOINTERFACE);
  EXPECT_EQ(a->Reserved5(), E_NOTIMPL);
  EXPECT_EQ(a->Reserved20(), S_OK);
}

TEST_F(MidiSinkTest, SinkFilterAndTrackFilterBothApply) {
  Fill({Short(10, 0x90, 60, 100, 5), Short(20, 0x91, 61, 100, 5), Short(30, 0x92, 62, 100, 5)});
  Sink s(track_);
  tKVMIDIFILTER f{};
  // A set bit refuses its channel: bit 1 drops the 0x91 event and lets the others through.
  f.channels = 1u << 1;
  ASSERT_EQ(s->SetFilter(&f), S_OK);
  tKVMIDIFILTER back{};
  ASSERT_EQ(s->GetFilter(&back), S_OK);
  EXPECT_EQ(back.channels, f.channels);
  // The track's own filter word refuses channel index 2.
  const DWORD word = 1u << (16 + 2);
  // Written after the sink was made and without notifying it, so the sink has to take the track's
  // word into account when it seeks or reads. With channels 1 and 2 refused, only the event at 10
  // is left, once per pass.
  std::memcpy(const_cast<BYTE*>(track_.obj()->ChannelSettings()), &word, 4);
  s->Seek(0);
  EXPECT_EQ(ReadSink(s.get(), 2), (std::vector<At>{{10, Msg(0x90, 60, 100)}, {98304 + 10, Msg(0x90, 60, 100)}}));
}

TEST_F(MidiSinkTest, ChaseKeepsTheLatestStateAndReplaysOrderedMessages) {
  struct Case {
    const char* name;
    std::vector<Ev> events;
    LONGLONG position;
    BOOL programsAsState;
    std::vector<At> expected;
  };
  // Notes are not chased, nor is anything after the position: with 1000, the volume at 2000 stays
  // out. For state such as volume, pitch bend or one key's pressure the latest value wins, while
  // parameter selections, data entry and system exclusive are replayed. A long message carries its
  // byte count in the low bits, hence the 3. Positions wrap at the loop: 98304 + 1000 chases to
  // 1000 and misses the event at 5000, and 98304 itself chases to 0 and finds nothing.
  const Case cases[] = {
      {"three volumes give the last",
       {Short(100, 0xB0, 7, 10), Short(200, 0xB0, 7, 20), Short(300, 0xB0, 7, 30), Short(400, 0x90, 60, 90, 10),
        Short(2000, 0xB0, 7, 99)},
       1000,
       FALSE,
       {{300, Msg(0xB0, 7, 30)}}},
      {"parameter selections in order, the data entry after them",
       {Short(50, 0xB0, 7, 90), Short(100, 0xB0, 101, 0), Short(110, 0xB0, 100, 0), Short(110, 0xB0, 6, 2)},
       1000,
       FALSE,
       {{50, Msg(0xB0, 7, 90)}, {100, Msg(0xB0, 101, 0)}, {110, Msg(0xB0, 100, 0)}, {110, Msg(0xB0, 6, 2)}}},
      {"programs replayed in order",
       {Short(100, 0xC0, 5), Short(200, 0xC0, 7)},
       1000,
       FALSE,
       {{100, Msg(0xC0, 5)}, {200, Msg(0xC0, 7)}}},
      {"programs chased as state",
       {Short(100, 0xC0, 5), Short(200, 0xC0, 7)},
       1000,
       TRUE,
       {{200, Msg(0xC0, 7)}}},
      {"pressures, pitch bend and system exclusive",
       {Short(100, 0xE0, 0, 70), Short(110, 0xD0, 30), Short(120, 0xA0, 60, 40), Short(130, 0xA0, 60, 45),
        Long(140, {0xF0, 0x43, 0xF7}), Short(150, 0xE0, 0, 72)},
       1000,
       FALSE,
       {{130, Msg(0xA0, 60, 45)}, {140, KVMIDIMSG_LONG | 3u}, {110, Msg(0xD0, 30)}, {150, Msg(0xE0, 0, 72)}}},
      {"a whole number of loops sends nothing",
       {Short(100, 0xB0, 7, 10)},
       98304,
       FALSE,
       {}},
      {"a position past the loop chases within it",
       {Short(100, 0xB0, 7, 10), Short(5000, 0xB0, 7, 50)},
       98304 + 1000,
       FALSE,
       {{100, Msg(0xB0, 7, 10)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the chase is prepared and again for each case, so the TRUE of one case does not
    // reach the next.
    MidiChase_SetProgramChangesAsState(c.programsAsState);
    Track t;
    t.Attach([&](Stream& s) {
      for (const Ev& e : c.events) s.Insert(1, e);
    });
    Sink s(t);
    ASSERT_EQ(s->PrepareChase(c.position, TRUE), S_OK);
    std::vector<At> got = ReadChase(s.get());
    // Entries at one tick keep their order; across ticks they are sorted by time.
    std::vector<At> want = c.expected;
    // A plain sort could swap the two entries at 110, where controller 100 must stay ahead of
    // controller 6, because a data entry applies to the parameter selected before it.
    std::stable_sort(want.begin(), want.end(), [](const At& a, const At& b) { return a.at < b.at; });
    EXPECT_EQ(got, want);
    ASSERT_EQ(s->ResetChaseRead(), S_OK);
    // Reading does not use the list up: after the reset it is done at once only if it was empty.
    EXPECT_EQ(s->IsChaseDone(), want.empty() ? TRUE : FALSE);
  }
}

TEST_F(MidiSinkTest, ChaseMovesForwardIncrementallyAndRebuildsGoingBack) {
  Fill({Short(100, 0xB0, 7, 10), Long(3000, {0xF0, 0x01, 0xF7}), Short(5000, 0xB0, 7, 50),
        Short(5000, 0x90, 60, 90, 10)});
  Sink s(track_);
  ASSERT_EQ(s->PrepareChase(1000, FALSE), S_OK);
  EXPECT_EQ(ReadChase(s.get()), (std::vector<At>{{100, Msg(0xB0, 7, 10)}}));
  // Moving on from 1000 adds the later events to the list already built, so the volume of 100
  // stays in front of the one at 5000. Replayed in order they still end on 50.
  ASSERT_EQ(s->PrepareChase(6000, FALSE), S_OK);
  s->ResetChaseRead();
  EXPECT_EQ(ReadChase(s.get()),
            (std::vector<At>{{100, Msg(0xB0, 7, 10)}, {3000, KVMIDIMSG_LONG | 3u}, {5000, Msg(0xB0, 7, 50)}}));
  EXPECT_EQ(s->GetChasePosition(), 6000);

  // Built at 6000 from scratch the list holds only the later volume; going
  // back to 2000 must bring the earlier one back, not leave the channel without one.
  ASSERT_EQ(s->PrepareChase(6000, TRUE), S_OK);
  ASSERT_EQ(s->PrepareChase(2000, FALSE), S_OK);
  s->ResetChaseRead();
  EXPECT_EQ(ReadChase(s.get()), (std::vector<At>{{100, Msg(0xB0, 7, 10)}}));
  ASSERT_EQ(s->PrepareChase(0, FALSE), S_OK);
  EXPECT_TRUE(s->IsChaseDone());
  EXPECT_EQ(s->GetChasePosition(), 0);
}

TEST_F(MidiSinkTest, ChaseLeavesTheReadPlaceLoopAndFilterAsTheyWere) {
  Fill({Short(100, 0xB0, 7, 10), Short(200, 0x90, 60, 90, 10), Short(300, 0xB0, 7, 30)});
  Sink s(track_);
  tKVMIDIFILTER f{};
  f.kinds = KVMIDIFILTER_PITCHBEND;
  s->SetFilter(&f);
  ASSERT_EQ(s->Seek(0), S_OK);
  // Leaves the read place between 100 and 200, so a chase to 250 that moved it would skip the note
  // at 200 in the next read.
  ASSERT_EQ(ReadSink(s.get(), 1), (std::vector<At>{{100, Msg(0xB0, 7, 10)}}));
  ASSERT_EQ(s->PrepareChase(250, FALSE), S_OK);
  EXPECT_EQ(ReadSink(s.get(), 3), (std::vector<At>{{200, Msg(0x90, 60, 90)},
                                                   {300, Msg(0xB0, 7, 30)},
                                                   {98304 + 100, Msg(0xB0, 7, 10)}}));
  tKVMIDIFILTER back{};
  s->GetFilter(&back);
  EXPECT_EQ(back.kinds, KVMIDIFILTER_PITCHBEND);
}

TEST_F(MidiSinkTest, OutgoingEventsTakeTheSinkTransposeAndFeedItsResetSequence) {
  Fill({});
  Sink s(track_);
  // Channel 16 stands for all channels at once, except index 9, which stays at 0 even when it is
  // addressed directly below.
  s->SetTranspose(16, 7);
  EXPECT_EQ(s->GetTranspose(0), 7);
  EXPECT_EQ(s->GetTranspose(9), 0);
  s->SetTranspose(9, 3);
  EXPECT_EQ(s->GetTranspose(9), 0);
  s->SetTranspose(1, -70);
  struct Case {
    DWORD in;
    DWORD out;
  };
  // Note and key pressure numbers move and are held within 0 to 127: 60 + 7 gives 67, 125 + 7
  // stops at 127, 20 - 70 stops at 0. Controller and pitch bend data bytes are left alone.
  for (const Case& c : {Case{Msg(0x90, 60, 90), Msg(0x90, 67, 90)}, Case{Msg(0xA0, 125, 9), Msg(0xA0, 127, 9)},
                        Case{Msg(0x91, 20, 90), Msg(0x91, 0, 90)}, Case{Msg(0x99, 36, 90), Msg(0x99, 36, 90)},
                        Case{Msg(0xB0, 64, 127), Msg(0xB0, 64, 127)}, Case{Msg(0xE2, 0, 80), Msg(0xE2, 0, 80)}}) {
    Ev e = Short(0, 0);
    e.rec()->message = c.in;
    MidiStreamSink_PrepareOutgoing(s.get(), e.rec());
    EXPECT_EQ(e.rec()->message, c.out) << std::hex << c.in;
  }
  // The sink remembers what went out: the bend on channel 2 calls for a return to centre (high
  // byte 0x40) and the pedal for a release. The notes add nothing, and S_FALSE marks the end.
  tKVMIDIEVENT r{};
  ASSERT_EQ(s->GetResetEvent(&r), S_OK);
  EXPECT_EQ(r.message, Msg(0xE2, 0, 0x40));
  ASSERT_EQ(s->GetResetEvent(&r), S_OK);
  EXPECT_EQ(r.message, Msg(0xB0, 64, 0));
  EXPECT_EQ(s->GetResetEvent(&r), S_FALSE);
}

TEST_F(MidiSinkTest, TrackKeepsItsSinksCurrent) {
  Fill({Short(100, 0xB0, 7, 10)});
  Sink s(track_);
  ASSERT_EQ(s->PrepareChase(1000, FALSE), S_OK);
  ASSERT_FALSE(s->IsChaseDone());

  // A new stream reaches the sink: its chase starts over and it reads the new data.
  track_.Attach([](Stream& st) { st.Insert(1, Short(500, 0x91, 40, 90, 10)); });
  EXPECT_TRUE(s->IsChaseDone());
  s->Seek(0);
  EXPECT_EQ(ReadSink(s.get(), 1), (std::vector<At>{{500, Msg(0x91, 40, 90)}}));

  // Loop and filter settings of the track go to its sinks.
  const LONGLONG start = 0, length = 24576;
  // The sink already exists, so the shorter loop has to reach it through the track: the second
  // pass now begins at 24576, not 98304.
  track_->SetLoop(TRUE, &start, &length);
  s->Seek(0);
  EXPECT_EQ(ReadSink(s.get(), 2), (std::vector<At>{{500, Msg(0x91, 40, 90)}, {24576 + 500, Msg(0x91, 40, 90)}}));
  tKVMIDIFILTER f{};
  f.channels = 1u << 1;
  track_->SetFilter(&f);
  tKVMIDIFILTER back{};
  s->GetFilter(&back);
  EXPECT_EQ(back.channels, f.channels);

  // While playing the player is asked to refresh; stopped, the sinks refresh at once.
  track_->StartPlay();
  track_.obj()->NotifySinks(TRUE, FALSE);
  DWORD mask = 0;
  track_->GetOutputMask(&mask, nullptr);
  EXPECT_EQ(mask & KVMIDIOUTMASK_SINKS, KVMIDIOUTMASK_SINKS);
  track_->StopPlay();
  // Gives the sink a chase position other than 0, so that the 0 read below shows the refresh took
  // place.
  s->PrepareChase(1000, FALSE);
  track_.obj()->NotifySinks(FALSE, TRUE);
  track_->GetOutputMask(&mask, nullptr);
  EXPECT_EQ(mask & KVMIDIOUTMASK_SINKS, 0u);
  EXPECT_EQ(s->GetChasePosition(), 0);
  s->GetFilter(&back);
  EXPECT_EQ(back.channels, 0);  // a refreshed sink starts with an open filter
}

TEST_F(MidiSinkTest, SinksAndTrackMayGoInEitherOrder) {
  Fill({Short(100, 0x90, 60, 90, 10)});
  {
    Sink gone(track_);  // released first: leaves the track's list
  }
  const LONGLONG start = 0;
  track_->SetLoop(TRUE, &start, nullptr);  // would touch a freed sink if it were still listed
  IKVMidiStreamSink* kept = nullptr;
  {
    Track other;
    other.Attach([](Stream& st) { st.Insert(1, Short(100, 0x92, 50, 90, 10)); });
    Sink s(other);
    // The sink is destroyed before the track at the end of this block, so without Take its
    // reference would be gone and nothing would outlive the track.
    kept = s.Take();
  }
  // The track is gone; the sink reads on from its own clone.
  kept->Seek(0);
  EXPECT_EQ(ReadSink(kept, 1), (std::vector<At>{{100, Msg(0x92, 50, 90)}}));
  kept->Release();

  Track empty;
  Sink none(empty);  // a track without data makes a sink that reads nothing
  // S_FALSE counts as success for SUCCEEDED, so a caller has to compare with S_OK to notice that
  // there is nothing to read.
  EXPECT_EQ(none->Seek(0), S_FALSE);
  EXPECT_EQ(none->GetNextEventTime(), -1);
  EXPECT_EQ(none->PrepareChase(100, FALSE), S_FALSE);
  EXPECT_TRUE(none->IsChaseDone());
}

}  // namespace
