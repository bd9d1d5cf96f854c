/*
 * Exercises a stream in memory, first its editing and then its reading. Edits insert, replace and
 * delete events and blocks, and are checked for event order, renumbered node and block indices,
 * and a length in whole bars. Reading starts with Seek, which sets the position and takes a kind
 * mask; ReadAll then collects events up to a limit, merged over the blocks and shifted by a
 * growing offset as the loop repeats. The loop is on by default, so tests that read accepted
 * events to the end turn it off first.
 */
#include <gtest/gtest.h>

#include "midi4/midistream.h"
#include "tests/tarn/midi4/midi_fixture.h"

using namespace miditest;

namespace {

// Ticks in a quarter note and in a bar of four quarters.
constexpr LONGLONG kQuarter = 24576;
constexpr LONGLONG kBar = 98304;

TEST(MidiStream, EmptyStreamHasConductorAndFirstTrackAndOneBar) {
  Stream s;
  ASSERT_EQ(s->GetBlockCount(), 2);
  EXPECT_EQ(std::u16string(s.Block(0)->name), u"Conductor");
  EXPECT_EQ(s.Block(0)->channel, -1);
  EXPECT_EQ(std::u16string(s.Block(1)->name), u"Track 1");
  EXPECT_EQ(s.Block(1)->channel, 0);
  EXPECT_EQ(s->GetLengthTicks(), kBar);
  LONGLONG start = -1, length = -1;
  s->GetLoop(&start, &length);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(length, kBar);
  EXPECT_FALSE(s->IsLoopOff());
  EXPECT_TRUE(s->IsNotFromFileData());
  EXPECT_EQ(s->GetKind(), 2);
  // Starts out non-null so that the check below proves that an index past the end clears the
  // result.
  tKVMIDIBLOCK* none = reinterpret_cast<tKVMIDIBLOCK*>(1);
  EXPECT_EQ(s->GetBlock(2, &none), S_FALSE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(s->DeleteBlock(-1), S_FALSE);
}

// At one tick, long messages stand before notes and notes before other short messages. Within a
// group, a new long message or control goes in front of its equals, while a new note goes behind
// them. In the first case 0xB0 is alone, 0x90 is then put before it, and 0xF0 before both.
TEST(MidiStream, EventsAtOneTickStandLongFirstThenShortByKind) {
  struct Case {
    const char* name;
    std::vector<Ev> in;
    std::vector<BYTE> order;
  };
  const Case cases[] = {
      {"control, note, sysex", {Short(5, 0xB0, 7, 1), Short(5, 0x90, 60, 1, 10), Long(5, {0xF0, 1, 0xF7})},
       {0xF0, 0x90, 0xB0}},
      {"sysex stays first", {Long(5, {0xF0, 1, 0xF7}), Short(5, 0xB0, 7, 1), Short(5, 0x90, 60, 1, 10)},
       {0xF0, 0x90, 0xB0}},
      {"two sysex reverse", {Long(5, {0xF0, 1}), Long(5, {0xF7, 2})}, {0xF7, 0xF0}},
      {"two controls reverse", {Short(5, 0xB0, 1, 1), Short(5, 0xB1, 2, 2)}, {0xB1, 0xB0}},
      {"two notes in order", {Short(5, 0x90, 60, 1, 1), Short(5, 0x91, 62, 1, 1)}, {0x90, 0x91}},
      {"times first", {Short(9, 0xB0), Short(1, 0xC0), Short(5, 0x90, 1, 1, 1)}, {0xC0, 0x90, 0xB0}},
  };
  for (const Case& c : cases) {
    Stream s;
    for (const Ev& e : c.in) s.Insert(1, e);
    EXPECT_EQ(s.Kinds(1), c.order) << c.name;
    tKVMIDIBLOCK* b = s.Block(1);
    // The count in the block and the count of its event array are separate fields that must agree
    // after each edit.
    EXPECT_EQ(b->eventCount, b->events->count) << c.name;
    for (LONG i = 0; i < b->events->count; ++i) {
      EXPECT_EQ(MidiBlock_Node(b, i)->index, static_cast<DWORD>(i)) << c.name;
      EXPECT_EQ(MidiBlock_Event(b, i)->block, 1u) << c.name;
    }
  }
}

TEST(MidiStream, GivenPositionWinsAndBlockIndicesFollowBlockEdits) {
  Stream s;
  s.Insert(1, Short(100, 0xB0));
  // Tick 0 lies before the event at 100, yet the given position decides. Since 5 is past the
  // single event, the new one lands at 1.
  EXPECT_EQ(s.Insert(1, Short(0, 0xC0), 5), 1);  // beyond the count appends
  tKVMIDIBLOCK templ{};
  LONG at = 0;
  ASSERT_EQ(s->InsertBlock(&at, &templ), S_OK);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(templ.index, 0);
  // The new block pushes Track 1 from 1 to 2, and the block index held in its events must follow.
  // Deleting the new block brings them back to 1.
  EXPECT_EQ(MidiBlock_Event(s.Block(2), 0)->block, 2u);
  ASSERT_EQ(s->DeleteBlock(0), S_OK);
  EXPECT_EQ(MidiBlock_Event(s.Block(1), 1)->block, 1u);
  // InsertEvent takes a block that belongs to the stream; one built outside it is refused.
  tKVMIDIBLOCK foreign{};
  LONG pos = -1;
  EXPECT_EQ(s->InsertEvent(&pos, &foreign, Short(0, 0x90).get()), E_INVALIDARG);
}

// Since 7919 and 5000 share no factor, the product modulo 5000 gives each number from 0 to 4999
// once, so the 5000 times are scrambled but all different.
TEST(MidiStream, ManyEventsStayOrderedAcrossHeapBuffers) {
  Stream s;
  // Enough events that the heap carves several buffers; times in a scrambled order.
  for (DWORD i = 0; i < 5000; ++i) s.Insert(1, Short((i * 7919u) % 5000u * 10u, 0xB0, 7, 1));
  tKVMIDIBLOCK* b = s.Block(1);
  ASSERT_EQ(b->events->count, 5000);
  for (LONG i = 1; i < b->events->count; ++i) ASSERT_LE(MidiBlock_Event(b, i - 1)->time, MidiBlock_Event(b, i)->time);
  // Working from the back keeps a deletion from shifting the positions still to be deleted. The
  // odd ones go, 4999 down to 1, which leaves 2500.
  for (LONG i = 4999; i >= 0; i -= 2) ASSERT_EQ(s->DeleteEvent(i, b), S_OK);
  EXPECT_EQ(b->eventCount, 2500);
  for (LONG i = 0; i < b->events->count; ++i) EXPECT_EQ(MidiBlock_Node(b, i)->index, static_cast<DWORD>(i));
  EXPECT_EQ(s->DeleteEvent(2500, b), S_FALSE);
}

TEST(MidiStream, LengthIsWholeBarsOfTheLatestEnd) {
  struct Case {
    DWORD time, duration;
    LONGLONG length;
  };
  // The end is time plus duration, rounded up to whole bars: 98304 fits one bar exactly and 98305
  // needs two. The last case needs a 64-bit sum: 0xFFFFFFFF + 2 is 4294967297, or 43690.7 bars,
  // whereas a sum wrapped at 32 bits would be 1 and give a single bar.
  const Case cases[] = {
      {0, 1, kBar}, {0, 98305, 2 * kBar}, {98304, 0, kBar}, {98305, 0, 2 * kBar}, {0xFFFFFFFFu, 2, 43691 * kBar},
  };
  for (const Case& c : cases) {
    Stream s;
    s.Insert(1, Short(c.time, 0x90, 60, 100, c.duration));
    EXPECT_EQ(s->GetLengthTicks(), c.length) << c.time << "+" << c.duration;
  }
  // Deleting the last-ending note shortens the length, never below one bar.
  Stream s;
  s.Insert(1, Short(0, 0x90, 60, 100, 10));
  // Ends ten ticks past the third bar line, so a fourth bar is counted.
  s.Insert(1, Short(10, 0x90, 60, 100, 3 * kBar));
  EXPECT_EQ(s->GetLengthTicks(), 4 * kBar);
  ASSERT_EQ(s->DeleteEvent(1, s.Block(1)), S_OK);
  EXPECT_EQ(s->GetLengthTicks(), kBar);
  ASSERT_EQ(s->DeleteEvent(0, s.Block(1)), S_OK);
  EXPECT_EQ(s->GetLengthTicks(), kBar);
  // Deleting a block that held the latest end forgets it.
  s.Insert(1, Short(0, 0x90, 60, 100, 5 * kBar));
  EXPECT_EQ(s->GetLengthTicks(), 5 * kBar);
  ASSERT_EQ(s->DeleteBlock(1), S_OK);
  EXPECT_EQ(s->GetLengthTicks(), kBar);
}

TEST(MidiStream, ReplacedEventMovesToItsNewTime) {
  Stream s;
  // The data byte works as a name for the event, so that firstBytes can show an order as a list of
  // these numbers.
  s.Insert(1, Short(10, 0xB0, 1));  // 0
  s.Insert(1, Short(20, 0xB0, 2));  // 1
  s.Insert(1, Short(20, 0xB0, 3));  // in front of 2 at tick 20
  s.Insert(1, Short(30, 0xB0, 4));
  tKVMIDIBLOCK* b = s.Block(1);
  auto firstBytes = [&] {
    std::vector<int> out;
    for (LONG i = 0; i < b->events->count; ++i) out.push_back((MidiBlock_Event(b, i)->message >> 8) & 0x7F);
    return out;
  };
  ASSERT_EQ(firstBytes(), (std::vector<int>{1, 3, 2, 4}));
  // Later: in front of the events already at the new tick.
  LONG pos = 0;
  // Going from tick 10 to 20 puts event 1 in front of 3 and 2, which is where it already stands,
  // so its position doesn't change.
  ASSERT_EQ(s->ReplaceEvent(&pos, b, Short(20, 0xB0, 1).get()), S_OK);
  EXPECT_EQ(pos, 0);
  EXPECT_EQ(firstBytes(), (std::vector<int>{1, 3, 2, 4}));
  pos = 3;
  ASSERT_EQ(s->ReplaceEvent(&pos, b, Short(20, 0xB0, 4).get()), S_OK);
  EXPECT_EQ(firstBytes(), (std::vector<int>{1, 3, 2, 4}));  // earlier: behind those at 20
  EXPECT_EQ(pos, 3);
  pos = 0;
  // Event 4 has moved to tick 20 as well, so three events now lie before 25. The replaced one goes
  // from 0 to 3, and pos reports the new place.
  ASSERT_EQ(s->ReplaceEvent(&pos, b, Short(25, 0xB0, 1).get()), S_OK);
  EXPECT_EQ(pos, 3);
  EXPECT_EQ(firstBytes(), (std::vector<int>{3, 2, 4, 1}));
  for (LONG i = 0; i < b->events->count; ++i) EXPECT_EQ(MidiBlock_Node(b, i)->index, static_cast<DWORD>(i));
  pos = 9;
  EXPECT_EQ(s->ReplaceEvent(&pos, b, Short(0, 0xB0).get()), S_FALSE);
  // A longer note moves the end of the stream.
  pos = 0;
  // The event stays at tick 20 but now lasts two bars, so it ends 20 ticks into the third.
  ASSERT_EQ(s->ReplaceEvent(&pos, b, Short(20, 0x90, 60, 1, 2 * kBar).get()), S_OK);
  EXPECT_EQ(s->GetLengthTicks(), 3 * kBar);
}

TEST(MidiStream, ReplacedLongEventKeepsOrChangesItsNode) {
  Stream s;
  s.Insert(1, Short(0, 0xB0));
  const LONG at = s.Insert(1, Long(50, {0xF0, 1, 2, 0xF7}));
  tKVMIDIBLOCK* b = s.Block(1);
  tKVMIDINODE* before = MidiBlock_Node(b, at);
  LONG pos = at;
  // Four bytes replace four, so the event keeps its node and a pointer to that node still leads to
  // it.
  ASSERT_EQ(s->ReplaceEvent(&pos, b, Long(50, {0xF0, 9, 9, 0xF7}).get()), S_OK);
  EXPECT_EQ(MidiBlock_Node(b, pos), before);
  EXPECT_EQ(MidiEvent_Bytes(*MidiBlock_Event(b, pos))[1], 9);
  std::vector<BYTE> big(300, 0x11);
  big[0] = 0xF0;
  // With 300 bytes the event gets another node at the same position. A node pointer held across a
  // replacement may therefore no longer be the event's.
  ASSERT_EQ(s->ReplaceEvent(&pos, b, Long(50, big).get()), S_OK);
  EXPECT_EQ(pos, at);
  EXPECT_NE(MidiBlock_Node(b, pos), before);
  EXPECT_EQ(MidiEvent_LongLength(*MidiBlock_Event(b, pos)), 300u);
  EXPECT_EQ(MidiEvent_Bytes(*MidiBlock_Event(b, pos))[299], 0x11);
}

// The search steps from the given position towards the time and stops before passing it. From 0 to
// time 35 it goes over 10 and 20 and stops at 30, because 40 is too late; from 3 to time 15 it
// stops at 20, because 10 is too early. A time beyond the events ends at the last or first one.
// S_FALSE means that the position was left alone, being right already or out of range.
TEST(MidiStream, LocateTimeStepsToTheTime) {
  Stream s;
  for (DWORD t : {10u, 20u, 30u, 40u}) s.Insert(1, Short(t, 0xB0));
  tKVMIDIBLOCK* b = s.Block(1);
  struct Case {
    LONG from;
    DWORD time;
    HRESULT hr;
    LONG to;
  };
  const Case cases[] = {{0, 35, S_OK, 2}, {3, 15, S_OK, 1}, {1, 20, S_FALSE, 1}, {0, 99, S_OK, 3}, {3, 0, S_OK, 0},
                        {7, 10, S_FALSE, 7}};
  for (const Case& c : cases) {
    LONG pos = c.from;
    EXPECT_EQ(s->LocateTime(&pos, b, Short(c.time, 0xB0).get()), c.hr) << c.from << "->" << c.time;
    EXPECT_EQ(pos, c.to) << c.from << "->" << c.time;
  }
}

TEST(MidiStream, ChannelMaskCountsShortChannelMessages) {
  Stream s;
  s.Insert(0, Short(0, 0x93, 60, 1, 1));
  s.Insert(1, Short(0, 0xBF, 7, 1));
  s.Insert(1, Long(0, {0xF0, 0x95}));
  s.Insert(1, Short(0, 0xF8));
  // Channel 3 from 0x93 gives bit 3, and channel 15 from 0xBF gives bit 15. The 0x95 inside the
  // long message and the channel-less 0xF8 add nothing.
  EXPECT_EQ(s->GetChannelMask(), 0x8008);
}

// Reading.

TEST(MidiStreamRead, BlocksMergeInTimeWithTheLowerBlockFirstOnATie) {
  Stream s;
  // Block 1 gets its event at tick 100 first, so the expected order can't come from the order of
  // insertion.
  s.Insert(1, Short(100, 0x91, 1, 1, 1));
  s.Insert(0, Short(100, 0x90, 1, 1, 1));
  s.Insert(1, Short(50, 0xB1));
  s.Insert(0, Short(200, 0xB0));
  // With the loop on, ReadAll would go round until its limit of ten.
  ASSERT_EQ(s->SetLoop(FALSE, nullptr, nullptr), S_OK);
  s->Seek(0, KVMIDIREAD_ALL);
  EXPECT_EQ(ReadAll(s.get(), 10),
            (std::vector<Read>{{50, 1, 0xB1}, {100, 0, 0x90}, {100, 1, 0x91}, {200, 0, 0xB0}}));
}

TEST(MidiStreamRead, LoopRepeatsTheRegionWithGrowingOffsets) {
  Stream s;
  s.Insert(1, Short(kQuarter, 0x90, 60, 100, 10));
  s->Seek(0, KVMIDIREAD_ALL);
  EXPECT_EQ(ReadAll(s.get(), 3), (std::vector<Read>{{kQuarter, 1, 0x90}, {kQuarter + kBar, 1, 0x90},
                                                     {kQuarter + 2 * kBar, 1, 0x90}}));
  // Seeking into the second pass starts from the position taken modulo the loop.
  s->Seek(kBar + kQuarter + 1, KVMIDIREAD_ALL);
  const tKVMIDIEVENT* e = nullptr;
  LONGLONG off = 0;
  ASSERT_EQ(s->ReadEvent(&e, &off, FALSE, KVMIDIREAD_ALL), S_OK);
  EXPECT_EQ(off, kBar);
}

TEST(MidiStreamRead, EventAtTheLoopEndIsOfferedButAdvancingOntoItWraps) {
  Stream s;
  s.Insert(1, Short(0, 0xB0, 1));
  // Both events have the same status, so the times must tell them apart: if this one were read
  // too, the list would be 0, kBar, kBar.
  s.Insert(1, Short(kBar, 0xB0, 2));  // at the loop end, which is the stream's end
  const LONGLONG start = 0, length = kBar;
  s->SetLoop(TRUE, &start, &length);
  s->Seek(0, KVMIDIREAD_ALL);
  // Reading steps from 0 onto kBar, which wraps: only the first event repeats.
  EXPECT_EQ(ReadAll(s.get(), 3), (std::vector<Read>{{0, 1, 0xB0}, {kBar, 1, 0xB0}, {2 * kBar, 1, 0xB0}}));
}

TEST(MidiStreamRead, BlockWhollyBeforeTheLoopGivesNothingAfterWrapping) {
  Stream s;
  s.Insert(0, Short(10, 0xB0));
  s.Insert(1, Short(2 * kBar + 5, 0x90, 1, 1, 1));  // three bars long
  const LONGLONG start = kBar, length = 2 * kBar;
  s->SetLoop(TRUE, &start, &length);
  // Position 0 stands for the loop's start here, so the event at 2 * kBar + 5 is reported one bar
  // earlier, at kBar + 5, and then two bars later on each pass. Block 0's event at tick 10 lies
  // before the region and never shows up.
  s->Seek(0, KVMIDIREAD_ALL);
  EXPECT_EQ(ReadAll(s.get(), 3), (std::vector<Read>{{kBar + 5, 1, 0x90}, {3 * kBar + 5, 1, 0x90},
                                                     {5 * kBar + 5, 1, 0x90}}));
}

TEST(MidiStreamRead, LoopSettingsAreClampedToTheStream) {
  struct Case {
    LONGLONG start, length;
    LONGLONG wantStart, wantLength;
  };
  const Case cases[] = {
      {5 * kBar, 2 * kQuarter, 2 * kBar - kQuarter, kQuarter},  // start past the end
      {kQuarter, 100, kQuarter, kQuarter},                      // shorter than a quarter widens
      {kQuarter, 9 * kBar, kQuarter, 2 * kBar - kQuarter},      // end beyond the length
      {-1, -1, 0, 2 * kBar},                                    // both kept
  };
  // The event just past the first bar makes the stream two bars long. A start of five bars is
  // pulled back to a quarter before the end, which leaves room for the shortest loop, and the
  // length is then cut to that quarter.
  for (const Case& c : cases) {
    Stream s;
    s.Insert(1, Short(kBar + 1, 0xB0));
    s->SetLoop(TRUE, &c.start, &c.length);
    LONGLONG start = 0, length = 0;
    s->GetLoop(&start, &length);
    EXPECT_EQ(start, c.wantStart) << c.start << "/" << c.length;
    EXPECT_EQ(length, c.wantLength) << c.start << "/" << c.length;
  }
}

TEST(MidiStreamRead, KindMaskAndFilterRefuseEvents) {
  Stream s;
  s.Insert(0, Long(0, {0xFF, 0x51, 0x07, 0xA1, 0x20}));
  s.Insert(1, Long(1, {0xF0, 1, 0xF7}));
  s.Insert(1, Short(2, 0x90, 60, 1, 1));
  s.Insert(1, Short(3, 0xB3, 121, 0));
  s.Insert(1, Short(4, 0xB3, 7, 0));
  s.Insert(1, Short(5, 0xF8));
  s->SetLoop(FALSE, nullptr, nullptr);
  auto kinds = [&](DWORD mask) {
    s->Seek(0, mask);
    std::vector<BYTE> out;
    for (const Read& r : ReadAll(s.get(), 10, mask)) out.push_back(r.status);
    return out;
  };
  EXPECT_EQ(kinds(KVMIDIREAD_ALL), (std::vector<BYTE>{0xFF, 0xF0, 0x90, 0xB3, 0xB3, 0xF8}));
  // The mask lists the kinds to let through, but 0xF8 passes with both of the narrower masks; the
  // filter's realtime bit is what stops it.
  EXPECT_EQ(kinds(KVMIDIREAD_CHANNEL | KVMIDIREAD_SYSEX), (std::vector<BYTE>{0xF0, 0x90, 0xB3, 0xB3, 0xF8}));
  EXPECT_EQ(kinds(KVMIDIREAD_META), (std::vector<BYTE>{0xFF, 0xF8}));
  tKVMIDIFILTER f{};
  // Filter bits name what to drop, the reverse of the read mask. Controller 121 is a channel mode
  // message and goes, while controller 7 stays, so one 0xB3 is left.
  f.kinds = KVMIDIFILTER_CHANNELMODE | KVMIDIFILTER_SYSEX | KVMIDIFILTER_REALTIME;
  s->SetFilter(f);
  EXPECT_EQ(kinds(KVMIDIREAD_ALL), (std::vector<BYTE>{0xFF, 0x90, 0xB3}));
  f = {};
  // Bit 3 drops both 0xB3 events. The note is on channel 0, and messages without a channel aren't
  // affected.
  f.channels = 1u << 3;
  s->SetFilter(f);
  EXPECT_EQ(kinds(KVMIDIREAD_ALL), (std::vector<BYTE>{0xFF, 0xF0, 0x90, 0xF8}));
}

TEST(MidiStreamRead, SourceSetBitsFollowTheIdentifier) {
  struct Case {
    DWORD source;
    int word, bit;
  };
  // The word is the source divided by 64 and the bit is the remainder: 130 = 2 * 64 + 2.
  const Case cases[] = {{0, 0, 0}, {64, 1, 0}, {255, 3, 63}, {130, 2, 2}};
  for (const Case& c : cases) {
    tKVMIDIFILTER f{};
    f.sources[c.word] = 1ull << c.bit;
    EXPECT_TRUE(MidiFilter_HasSource(f, c.source)) << c.source;
    EXPECT_FALSE(MidiFilter_HasSource(f, c.source + 1)) << c.source;
  }
  tKVMIDIFILTER all{};
  for (auto& w : all.sources) w = ~0ull;
  // The four words cover sources 0 to 255, so 256 isn't in the set even with all bits on.
  EXPECT_FALSE(MidiFilter_HasSource(all, 256));
  // In use, the set drops the events of that source.
  Stream s;
  miditest::Ev e = Short(0, 0xB0);
  e.rec()->source = 64;
  s.Insert(1, e);
  s.Insert(1, Short(1, 0xB1));
  all = {};
  all.sources[1] = 1;
  all.sourcesInUse = 1;
  s->SetFilter(all);
  s->SetLoop(FALSE, nullptr, nullptr);
  s->Seek(0, KVMIDIREAD_ALL);
  EXPECT_EQ(ReadAll(s.get(), 5), (std::vector<Read>{{1, 1, 0xB1}}));
}

// A read callback that accepts with 1 and refuses with 0; a null event counts as refused.
LONG STDMETHODCALLTYPE OnlyNotes(void*, const tKVMIDIEVENT* e, DWORD*) {
  return e && MidiEvent_IsNoteOn(*e) ? 1 : 0;
}

TEST(MidiStreamRead, CallbackDecidesAndAllRefusedEndsTheRead) {
  Stream s;
  s.Insert(1, Short(0, 0xB0));
  s.Insert(1, Short(10, 0x90, 1, 1, 1));
  s->SetCallback(OnlyNotes, nullptr);
  s->Seek(0, KVMIDIREAD_ALL);
  EXPECT_EQ(ReadAll(s.get(), 2), (std::vector<Read>{{10, 1, 0x90}, {kBar + 10, 1, 0x90}}));
  // With the loop on and every event refused, reading ends instead of circling.
  Stream none;
  none.Insert(1, Short(0, 0xB0));
  none->SetCallback(OnlyNotes, nullptr);
  none->Seek(0, KVMIDIREAD_ALL);
  EXPECT_TRUE(ReadAll(none.get(), 2).empty());
}

TEST(MidiStreamRead, ClonesReadIndependentlyOverSharedData) {
  Stream s;
  s.Insert(1, Short(10, 0xB0));
  s.Insert(1, Short(20, 0xB1));
  IKVMidiStream* clone = nullptr;
  ASSERT_EQ(s->Clone(&clone), S_OK);
  IKVMidiStream* second = nullptr;
  ASSERT_EQ(clone->Clone(&second), S_OK);  // a clone's clone is the parent's
  EXPECT_EQ(CKvMidiStream::From(second)->GetBlockCount(), 2);
  second->Release();
  s->SetLoop(FALSE, nullptr, nullptr);  // reaches the clone too
  s->Seek(0, KVMIDIREAD_ALL);
  // Parent and clone keep separate positions: the clone starts past tick 10, and running it to its
  // end doesn't move the parent, which goes on at 20.
  clone->Seek(15, KVMIDIREAD_ALL);
  EXPECT_EQ(ReadAll(s.get(), 1), (std::vector<Read>{{10, 1, 0xB0}}));
  EXPECT_EQ(ReadAll(clone, 5), (std::vector<Read>{{20, 1, 0xB1}}));
  EXPECT_EQ(ReadAll(s.get(), 5), (std::vector<Read>{{20, 1, 0xB1}}));
  // Edits through the clone change the shared data.
  LONG pos = -1;
  tKVMIDIBLOCK* b = nullptr;
  ASSERT_EQ(CKvMidiStream::From(clone)->GetBlock(1, &b), S_OK);
  ASSERT_EQ(CKvMidiStream::From(clone)->InsertEvent(&pos, b, Short(30, 0xB2).get()), S_OK);
  EXPECT_EQ(s.Block(1)->events->count, 3);
  // Loading through a clone is refused, although editing through it is allowed.
  EXPECT_EQ(CKvMidiStream::From(clone)->Load(Mem(std::vector<BYTE>{0, 0, 0, 0}).get(), TRUE), E_UNEXPECTED);
  clone->Release();
  s->SetLoop(TRUE, nullptr, nullptr);  // the released clone has left the list
  EXPECT_FALSE(s->IsLoopOff());
}

}  // namespace
