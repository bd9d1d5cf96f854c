/*
 * Checks the two MIDI event queues, a heap and a list, through the interface they share. The
 * parameterised tests run on both queues, and the others pin down what is particular to one of
 * them. Tests insert packed messages or MPEVENT records and read them back either by walking with
 * a mask of event kinds or as MIDI messages. A walk gives an entry, which names the event for
 * edits and deletes, and a cursor, which leads to the next event. Events inserted with
 * InsertNewEvent stay out of walks until the pass flags are cleared.
 */
#include "tarnk/fxhost/midi/eventqueue.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/taskmem.h"
#include "platform/com/unknown.h"

namespace {

// Owns the single reference that the create function hands out. A copy would release it a second
// time, so the helpers take the raw pointer instead.
struct QueueHolder {
  IKvZUVAEventQueue* q = nullptr;
  ~QueueHolder() {
    if (q) q->Release();
  }
  IKvZUVAEventQueue* operator->() const { return q; }
};

// Packs the status into the low byte and the data bytes above it: status 0xB0 with 7 and 2 gives
// 0x0207B0. Messages with one data byte leave d2 at 0.
KVMIDIEVENT QueueMsg(DWORD time, BYTE status, BYTE d1, BYTE d2 = 0) {
  KVMIDIEVENT e{};
  e.time = time;
  e.message = status | (DWORD(d1) << 8) | (DWORD(d2) << 16);
  return e;
}

// Walks a queue with the mask and records (kind, time, d0) of each event.
struct QueueSeen {
  // The kind decides what the bytes hold: a program number is in d0 for MPEVENT_PROGRAM but in d2
  // for MPEVENT_BANKPROGRAM.
  DWORD kind;
  LONGLONG time;
  BYTE d0, d1, d2;
  bool operator==(const QueueSeen&) const = default;
};

// Takes the event by value so that a test can pass a temporary, while InsertMIDIEvent needs an
// address.
HRESULT QueuePut(IKvZUVAEventQueue* q, KVMIDIEVENT e, DWORD port, DWORD tag) { return q->InsertMIDIEvent(&e, port, tag); }

std::vector<QueueSeen> QueueWalk(IKvZUVAEventQueue* q, DWORD mask) {
  std::vector<QueueSeen> seen;
  void* entry = nullptr;
  MPEVENT ev{};
  DWORD_PTR cursor = 0;
  HRESULT hr = q->GetFirstEvent(&entry, &ev, &cursor, mask);
  while (hr == S_OK && entry) {
    seen.push_back({ev.kind, ev.time, ev.bytes[0], ev.bytes[1], ev.bytes[2]});
    // A walk hands out its own copy of a long event's data, so each event is freed before ev is
    // filled again.
    MPEvent_FreeData(&ev);
    // A cursor of 0 means nothing follows. The count ends the loop after 101 events should a
    // broken queue keep returning entries.
    if (!cursor || seen.size() > 100) break;
    hr = q->GetNextEvent(&entry, &ev, &cursor, mask);
  }
  return seen;
}

std::vector<DWORD> QueueTimes(IKvZUVAEventQueue* q, DWORD mask) {
  std::vector<DWORD> t;
  for (const auto& s : QueueWalk(q, mask)) t.push_back(static_cast<DWORD>(s.time));
  return t;
}

// The data pointer stays null, so such an event has no block to hand over or free.
MPEVENT QueueNote(LONGLONG time, BYTE key) {
  MPEVENT ev{};
  ev.kind = MPEVENT_NOTE;
  ev.time = time;
  ev.bytes[0] = key;
  ev.bytes[1] = 100;
  ev.length = 10;
  return ev;
}

class EventQueues : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // True selects the heap queue, in its time-ordered mode, and false the list queue; tests
    // branch on GetParam() where the two differ.
    ASSERT_EQ(GetParam() ? NUV_CreateEventQueue2(&q.q, 32) : NUV_CreateEventQueue(&q.q, 1), S_OK);
  }
  QueueHolder q;
};

TEST_P(EventQueues, AnEventAPlugInAddsIsHiddenFromItsOwnWalkUntilTheFlagsAreCleared) {
  ASSERT_EQ(QueuePut(q.q, QueueMsg(10, 0x90, 60, 100), 0, 0), S_OK);
  ASSERT_EQ(QueuePut(q.q, QueueMsg(30, 0x90, 62, 100), 0, 0), S_OK);
  void* entry = nullptr;
  MPEVENT ev{};
  DWORD_PTR cursor = 0;
  ASSERT_EQ(q->GetFirstEvent(&entry, &ev, &cursor, MPEVENT_NOTE), S_OK);
  MPEVENT added = QueueNote(20, 61);
  ASSERT_EQ(q->InsertNewEvent(entry, &added), S_OK);
  // The event at 20 is already in the queue here. Both walks use the same mask, so the flag clear
  // between them is what brings it into view.
  EXPECT_EQ(QueueTimes(q.q, MPEVENT_NOTE), (std::vector<DWORD>{10, 30}));
  ASSERT_EQ(q->ClearEventFlags(KVQ_STATE_PASS), S_OK);
  EXPECT_EQ(QueueTimes(q.q, MPEVENT_NOTE), (std::vector<DWORD>{10, 20, 30}));
}

TEST_P(EventQueues, DeletedEventsAreSkippedAndDrainedAway) {
  for (DWORD t : {1u, 2u, 3u}) ASSERT_EQ(QueuePut(q.q, QueueMsg(t, 0xB0, 7, BYTE(t)), 5, 6), S_OK);
  void* entry = nullptr;
  MPEVENT ev{};
  DWORD_PTR cursor = 0;
  ASSERT_EQ(q->GetFirstEvent(&entry, &ev, &cursor, MPEVENT_CONTROLLER), S_OK);
  EXPECT_EQ(ev.port, 5u);
  EXPECT_EQ(ev.tag, 6u);
  ASSERT_EQ(q->DeleteEvent(entry), S_OK);
  // The list accepts a second delete and still answers GetEvent for the entry, although walks and
  // reads pass over it.
  EXPECT_EQ(q->DeleteEvent(entry), GetParam() ? E_QUEUE_NOENTRY : S_OK) << "the heap queue refuses a deleted entry";
  EXPECT_EQ(q->GetEvent(entry, &ev, MPEVENT_CONTROLLER), GetParam() ? E_QUEUE_NOENTRY : S_OK);
  EXPECT_EQ(QueueTimes(q.q, MPEVENT_CONTROLLER), (std::vector<DWORD>{2, 3}));
  KVMIDIEVENT out{};
  // TRUE takes the event out of the queue. Time 1 was deleted, so the first read gives 2, the next
  // gives 3, and the third finds the queue empty and returns S_FALSE.
  ASSERT_EQ(q->ReadMIDIEvent(0, &out, TRUE), S_OK);
  EXPECT_EQ(out.time, 2u);
  EXPECT_EQ(out.message, QueueMsg(2, 0xB0, 7, 2).message);
  KVZUVAPROCESS info{};
  ASSERT_EQ(q->GetQueueInfo(&info), S_OK);
  EXPECT_EQ(info.start, 3);
  EXPECT_EQ(info.queue, q.q);
  ASSERT_EQ(q->ReadMIDIEvent(0, &out, TRUE), S_OK);
  EXPECT_EQ(q->ReadMIDIEvent(0, &out, TRUE), S_FALSE);
}

TEST_P(EventQueues, SetEventDataRewritesTheMessage) {
  ASSERT_EQ(QueuePut(q.q, QueueMsg(4, 0x91, 60, 90), 0, 0), S_OK);
  void* entry = nullptr;
  MPEVENT ev{};
  DWORD_PTR cursor = 0;
  ASSERT_EQ(q->GetFirstEvent(&entry, &ev, &cursor, MPEVENT_NOTE), S_OK);
  ev.bytes[0] = 72;
  ASSERT_EQ(q->SetEventData(entry, &ev), S_OK);
  KVMIDIEVENT out{};
  ASSERT_EQ(q->ReadMIDIEvent(0, &out, FALSE), S_OK);
  // The key 72 is 0x48 and replaces the old 60, while 90 (0x5A) and the status 0x91 stay. The mask
  // leaves out the top byte, which is not part of the message.
  EXPECT_EQ(out.message & 0xFFFFFF, 0x5A4891u);
  // The read above passed FALSE, so the entry is still queued, and the heap's refusal concerns the
  // changed kind, not a missing entry.
  if (GetParam()) {
    ev.kind = MPEVENT_CONTROLLER;
    EXPECT_EQ(q->SetEventData(entry, &ev), E_QUEUE_KIND);
  }
}

INSTANTIATE_TEST_SUITE_P(HeapAndList, EventQueues, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Heap" : "List"; });

TEST(HeapEventQueue, ArrivalOrderWithFlag64AndTimeOrderOtherwise) {
  for (DWORD flags : {64u, 32u, 16u}) {
    QueueHolder q;
    ASSERT_EQ(NUV_CreateEventQueue2(&q.q, flags), S_OK);
    // The key is set to the same number as the time, so the first data byte also tells which event
    // a walk returned.
    for (DWORD t : {30u, 10u, 20u, 10u}) ASSERT_EQ(QueuePut(q.q, QueueMsg(t, 0x90, BYTE(t), 1), 0, 0), S_OK);
    EXPECT_EQ(QueueTimes(q.q, MPEVENT_NOTE),
              flags == 64 ? (std::vector<DWORD>{30, 10, 20, 10}) : (std::vector<DWORD>{10, 10, 20, 30}))
        << flags;
    ASSERT_EQ(q->SortEvents(), S_OK);
    EXPECT_EQ(QueueWalk(q.q, MPEVENT_NOTE)[1].d0, 10) << "sorting keeps equal times in arrival order";
    KVZUVAPROCESS info{};
    q->GetQueueInfo(&info);
    EXPECT_EQ(info.start, 0) << "the earliest time starts at 0";
    EXPECT_EQ(info.end, 30);
  }
}

TEST(HeapEventQueue, PortAndTagFiltersLetOnlyTheirWordsThrough) {
  QueueHolder q;
  ASSERT_EQ(NUV_CreateEventQueue2(&q.q, 32), S_OK);
  // Times 0 to 3 get ports 0, 1, 0, 1 and tags 0 to 3, so port 1 leaves times 1 and 3.
  for (DWORD i = 0; i < 4; ++i) ASSERT_EQ(QueuePut(q.q, QueueMsg(i, 0x90, 60, 1), i % 2, i), S_OK);
  const DWORD port1[] = {1};
  KVZUVAFILTER ports{1, port1};
  ASSERT_EQ(q->SetFilters(&ports, nullptr), S_OK);
  EXPECT_EQ(QueueTimes(q.q, MPEVENT_NOTE), (std::vector<DWORD>{1, 3}));
  // A tag filter reads only its own count of words, at most 128.
  std::vector<DWORD> tags(300, 99);
  tags[0] = 3;
  // Tag 1 belongs to the event at time 1 but lies beyond the first 128 words, so that event must
  // stay hidden. The filler 99 matches no event.
  tags[200] = 1;
  KVZUVAFILTER tagFilter{300, tags.data()};
  ASSERT_EQ(q->SetFilters(nullptr, &tagFilter), S_OK);
  EXPECT_EQ(QueueTimes(q.q, MPEVENT_NOTE), (std::vector<DWORD>{3}));
  ASSERT_EQ(q->SetFilters(nullptr, nullptr), S_OK);
  EXPECT_EQ(QueueTimes(q.q, MPEVENT_NOTE).size(), 4u);
}

TEST(HeapEventQueue, LongEventsAreCopiedOutAndConvertedOnRead) {
  QueueHolder q;
  ASSERT_EQ(NUV_CreateEventQueue2(&q.q, 64), S_OK);
  MPEVENT meta{};
  meta.kind = MPEVENT_META;
  meta.time = 7;
  meta.length = 4;
  // Allocated with CoTaskMemAlloc because the queue takes the block over on a successful insert;
  // the test must not free it afterwards.
  meta.data = static_cast<BYTE*>(CoTaskMemAlloc(4));
  const BYTE tempo[] = {0x51, 0x07, 0xA1, 0x20};
  std::memcpy(meta.data, tempo, 4);
  ASSERT_EQ(q->InsertEvent(&meta), S_OK);  // the queue owns the block now
  void* entry = nullptr;
  MPEVENT ev{};
  DWORD_PTR cursor = 0;
  ASSERT_EQ(q->GetFirstEvent(&entry, &ev, &cursor, MPEVENT_META), S_OK);
  ASSERT_NE(ev.data, meta.data) << "walks hand out a copy";
  EXPECT_EQ(0, std::memcmp(ev.data, tempo, 4));
  MPEvent_FreeData(&ev);
  KVMIDIEVENT* events = nullptr;
  LONG count = 0;
  ASSERT_EQ(q->ReadMIDIEvents(0, &events, &count, TRUE), S_OK);
  ASSERT_EQ(count, 1);
  // The length in the message is 5, one more than the four bytes that were inserted.
  EXPECT_EQ(events->message, KVMIDIEVENT_LONG | 5);
  CoTaskMemFree(events);
}

TEST(HeapEventQueue, WalksBackwardFromTheCursor) {
  QueueHolder q;
  ASSERT_EQ(NUV_CreateEventQueue2(&q.q, 32), S_OK);
  for (DWORD t : {1u, 2u, 3u}) ASSERT_EQ(QueuePut(q.q, QueueMsg(t, 0x90, 60, 1), 0, 0), S_OK);
  void* entry = nullptr;
  MPEVENT ev{};
  DWORD_PTR cursor = 0;
  ASSERT_EQ(q->GetFirstEvent(&entry, &ev, &cursor, MPEVENT_NOTE), S_OK);
  ASSERT_EQ(q->GetNextEvent(&entry, &ev, &cursor, MPEVENT_NOTE), S_OK);
  ASSERT_EQ(ev.time, 2);
  // The cursor already points past the event just returned. The first backward step therefore
  // gives the entry at the cursor, time 3, and only the second gives time 2 again.
  DWORD_PTR back = cursor;  // the entry at time 3
  ASSERT_EQ(q->GetPrevEvent(&entry, &ev, &back, MPEVENT_NOTE), S_OK);
  EXPECT_EQ(ev.time, 3);
  ASSERT_EQ(q->GetPrevEvent(&entry, &ev, &back, MPEVENT_NOTE), S_OK);
  EXPECT_EQ(ev.time, 2);
  // A cursor of 0 is refused rather than starting over, which is why QueueWalk tests it before it
  // asks for the next event.
  DWORD_PTR none = 0;
  EXPECT_EQ(q->GetNextEvent(&entry, &ev, &none, MPEVENT_NOTE), E_QUEUE_NOENTRY);
  ASSERT_EQ(q->Flush(-1), S_OK);
  EXPECT_TRUE(QueueWalk(q.q, 0xFFFFFFFF).empty()) << "the heap queue flushes whatever the time";
}

TEST(ListEventQueue, BankSelectsFoldIntoTheProgramChange) {
  QueueHolder q;
  ASSERT_EQ(NUV_CreateEventQueue(&q.q, 1), S_OK);
  // The program change arrives before its bank selects at the same time, so SortEvents has to move
  // it behind them before they can fold together.
  ASSERT_EQ(QueuePut(q.q, QueueMsg(5, 0xC2, 9), 0, 0), S_OK);
  ASSERT_EQ(QueuePut(q.q, QueueMsg(5, 0xB2, 32, 3), 0, 0), S_OK);
  ASSERT_EQ(QueuePut(q.q, QueueMsg(5, 0xB2, 0, 1), 0, 0), S_OK);
  // Gives the second bank select the two following items it needs to fold; with only the program
  // change after it, it would stay a controller.
  ASSERT_EQ(QueuePut(q.q, QueueMsg(6, 0x92, 60, 1), 0, 0), S_OK);
  ASSERT_EQ(q->SortEvents(), S_OK);
  // Each of the two bank selects answers with the whole group: controller 0 gives 1, controller 32
  // gives 3 and the program is 9. That is why the same event appears twice.
  EXPECT_EQ(QueueWalk(q.q, MPEVENT_BANKPROGRAM),
            (std::vector<QueueSeen>{{MPEVENT_BANKPROGRAM, 5, 1, 3, 9}, {MPEVENT_BANKPROGRAM, 5, 1, 3, 9}}));
  EXPECT_EQ(QueueWalk(q.q, MPEVENT_PROGRAM), (std::vector<QueueSeen>{{MPEVENT_PROGRAM, 5, 9, 0, 0}}));
  EXPECT_EQ(QueueWalk(q.q, MPEVENT_CONTROLLER).size(), 0u) << "bank selects answer the bank mask only";

  // A bank select with fewer than two items after it stays a controller.
  QueueHolder tail;
  ASSERT_EQ(NUV_CreateEventQueue(&tail.q, 1), S_OK);
  ASSERT_EQ(QueuePut(tail.q, QueueMsg(1, 0xB0, 0, 4), 0, 0), S_OK);
  ASSERT_EQ(QueuePut(tail.q, QueueMsg(2, 0xC0, 7), 0, 0), S_OK);
  EXPECT_EQ(QueueWalk(tail.q, MPEVENT_BANKPROGRAM).front().kind, MPEVENT_CONTROLLER);
}

TEST(ListEventQueue, BankProgramEditsAndInsertsUseThreeItems) {
  QueueHolder q;
  ASSERT_EQ(NUV_CreateEventQueue(&q.q, 1), S_OK);
  MPEVENT bp{};
  bp.kind = MPEVENT_BANKPROGRAM;
  bp.time = 8;
  bp.channel = 1;
  bp.bytes[0] = 2;
  bp.bytes[1] = 3;
  bp.bytes[2] = 4;
  ASSERT_EQ(q->InsertNewEvent(nullptr, &bp), S_OK);
  ASSERT_EQ(q->ClearEventFlags(KVQ_STATE_PASS), S_OK);
  // Only the first event is compared: of the three items, just the first bank select has two items
  // after it and folds.
  EXPECT_EQ(QueueWalk(q.q, MPEVENT_BANKPROGRAM).front(), (QueueSeen{MPEVENT_BANKPROGRAM, 8, 2, 3, 4}));
  void* entry = nullptr;
  MPEVENT ev{};
  DWORD_PTR cursor = 0;
  ASSERT_EQ(q->GetFirstEvent(&entry, &ev, &cursor, MPEVENT_BANKPROGRAM), S_OK);
  ev.bytes[0] = 5;
  ev.bytes[1] = 6;
  ev.bytes[2] = 7;
  // One edit through the first entry has to reach all three items, the two bank selects and the
  // program change.
  ASSERT_EQ(q->SetEventData(entry, &ev), S_OK);
  EXPECT_EQ(QueueWalk(q.q, MPEVENT_BANKPROGRAM).front(), (QueueSeen{MPEVENT_BANKPROGRAM, 8, 5, 6, 7}))
      << "both bank selects take the new bank";
  MPEVENT system{};
  system.kind = MPEVENT_SYSTEM;
  EXPECT_EQ(q->InsertNewEvent(nullptr, &system), E_QUEUE_KIND);
  KVMIDIEVENT* events = nullptr;
  LONG count = 0;
  // The list queue does not offer reading in one batch; the heap queue does.
  EXPECT_EQ(q->ReadMIDIEvents(0, &events, &count, FALSE), E_NOTIMPL);
}

TEST(ListEventQueue, FlushWithANegativeTimeKeepsTheItems) {
  QueueHolder q;
  ASSERT_EQ(NUV_CreateEventQueue(&q.q, 1), S_OK);
  ASSERT_EQ(QueuePut(q.q, QueueMsg(1, 0x90, 60, 1), 0, 0), S_OK);
  ASSERT_EQ(q->Flush(-1), S_OK);
  EXPECT_EQ(QueueWalk(q.q, MPEVENT_NOTE).size(), 1u);
  // Time 0 empties the queue even though the event lies at time 1, so 0 does not act as an upper
  // limit.
  ASSERT_EQ(q->Flush(0), S_OK);
  EXPECT_TRUE(QueueWalk(q.q, MPEVENT_NOTE).empty());
  // An entry pointer that is not an item is refused, not written through.
  KVMIDIEVENT stray{};
  EXPECT_EQ(q->DeleteEvent(&stray), E_QUEUE_NOENTRY);
}

TEST(EventQueueIdentity, AnswersItsTwoNamesOnly) {
  QueueHolder q;
  ASSERT_EQ(NUV_CreateEventQueue2(&q.q, 0), S_OK);
  void* p = nullptr;
  EXPECT_EQ(q->QueryInterface(IID_INUVEventQueue, &p), S_OK);
  // A successful QueryInterface adds a reference, which has to be given back here; QueueHolder
  // releases only the one from creation.
  static_cast<IUnknown*>(p)->Release();
  const IID other = {0x0958ECA6, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};
  EXPECT_EQ(q->QueryInterface(other, &p), E_NOINTERFACE);
}

}  // namespace
