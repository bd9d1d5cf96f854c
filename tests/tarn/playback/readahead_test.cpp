// Media read-ahead: the window a pass covers at each speed, blocks released
// when the window leaves them, inaudible tracks, the transport loop and the
// per-track stagger.
#include <gtest/gtest.h>

#include <vector>

#include "playback/readahead.h"
#include "reader_fixture.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/engine/enginetypes.h"
#include "tracks/segments.h"

namespace tarn_test {
namespace {

constexpr DWORD kAheadRate = 44100;
constexpr LONGLONG kAheadFrames = 400000;
// Slot flags of pitch mode 3: the media plays at speed 1.
constexpr DWORD kAheadSpeedOne = 0x30;

}  // namespace

class ReadAheadFixture : public ReaderFixture {
 protected:
  void SetUp() override {
    WriteAudio(kAheadFrames);
    Bind(stream, kAheadFrames);
    stream.stream.length = kAheadFrames * 10000000LL / kAheadRate;
    Make();
    ASSERT_EQ(KvList_CreateExZ(&segments, sizeof(tKVSEGMENT), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0),
              S_OK);
    tKVSEGMENT seg[2] = {};
    seg[0].slot1.stream = &stream.stream;
    seg[0].slot1.pitchRatio = 1.0;
    seg[0].slot1.tempoValue = 1.0;
    seg[0].slot1.flags = kAheadSpeedOne;
    seg[0].slot2.eventId = -1;
    seg[1].startTime = KVSEGMENT_ENDTIME;  // the end marker
    ASSERT_EQ(KvList_InsertList(segments, 0, seg, 2), S_OK);
    for (tKVREADAHEADTRACK& t : states) {
      t = {};
      t.segmentCache[0] = t.segmentCache[1] = -1;
      ASSERT_EQ(ReadAhead_BeginList(&t.list, KVREADAHEAD_CLASS), S_OK);
    }
    pass.reader = reader;
    pass.outputFormat.nSamplesPerSec = kAheadRate;
    pass.outputFormat.nChannels = 2;
    pass.speed = 1.0;
    pass.readBehindMs = KVREADAHEAD_BEHIND_MS;
    pass.readAheadMs = KVREADAHEAD_AHEAD_MS;
  }
  void TearDown() override {
    for (tKVREADAHEADTRACK& t : states) ReadAhead_FreeTrack(&t);
    KvList_Destroy(segments);
    ReaderFixture::TearDown();
  }
  tKVREADAHEADENTRY Entry(int i) {
    tKVREADAHEADENTRY e{};
    e.state = &states[i];
    e.segments = segments;
    return e;
  }
  std::vector<tKVREADBLOCK*> Blocks(int i) {
    tKVLIST* list = states[i].list;
    std::vector<tKVREADBLOCK*> blocks;
    for (int k = 0; k < list->count; ++k) blocks.push_back(static_cast<tKVREADBLOCK**>(list->items)[k]);
    return blocks;
  }
  // Every frame of [lo, hi) lies in a listed block, and no block lies wholly
  // outside [lo - slack, hi + slack).
  void ExpectCovers(int i, LONGLONG lo, LONGLONG hi, LONGLONG slack) {
    const std::vector<tKVREADBLOCK*> blocks = Blocks(i);
    for (LONGLONG f = lo; f < hi; f += 97) {
      bool found = false;
      for (tKVREADBLOCK* b : blocks) found = found || (f >= b->firstFrame && f < b->firstFrame + b->validFrames);
      ASSERT_TRUE(found) << "frame " << f << " is not covered";
    }
    for (tKVREADBLOCK* b : blocks) {
      EXPECT_GT(b->firstFrame + b->validFrames, lo - slack) << "block at " << b->firstFrame;
      EXPECT_LT(b->firstFrame, hi + slack) << "block at " << b->firstFrame;
    }
  }
  LONGLONG BlockFrames() const { return static_cast<LONGLONG>(reader->blockBytes / kReaderFrameBytes); }

  FakeStream stream;
  FakeStream other;  // outlives the reader, which may still read it in TearDown
  tKVLIST* segments = nullptr;
  tKVREADAHEADTRACK states[2];
  tKVREADAHEADPASS pass{};
};

TEST_F(ReadAheadFixture, ThePassCoversReadBehindAndAheadScaledBySpeed) {
  struct WindowCase {
    double speed;
    LONGLONG lo, hi;  // the window around position 200,000
  };
  // 250 ms behind and 1,000 ms ahead at 44,100 Hz; backwards the ahead
  // setting leads; at speed 2 both double.
  const WindowCase cases[] = {
      {1.0, 200000 - 11025, 200000 - 11025 + 55125},
      {2.0, 200000 - 22050, 200000 - 22050 + 110250},
      {-1.0, 200000 - 44100, 200000 - 44100 + 55125},
  };
  for (const WindowCase& c : cases) {
    SCOPED_TRACE(c.speed);
    pass.speed = c.speed;
    pass.position = 200000;
    tKVREADAHEADENTRY e = Entry(0);
    ASSERT_EQ(ReadAhead_Schedule(&pass, &e, 1), S_OK);
    ExpectCovers(0, c.lo, c.hi, 2 * BlockFrames());
  }
}

TEST_F(ReadAheadFixture, BlocksTheWindowLeavesAreReleasedByTheNextPass) {
  pass.position = 100000;
  tKVREADAHEADENTRY e = Entry(0);
  ASSERT_EQ(ReadAhead_Schedule(&pass, &e, 1), S_OK);
  const std::vector<tKVREADBLOCK*> first = Blocks(0);
  ASSERT_FALSE(first.empty());
  for (tKVREADBLOCK* b : first) EXPECT_EQ(b->refs.load(), 1);
  ASSERT_EQ(Reader_Drain(reader, 5000), S_OK);

  // A seek: the window restarts at the new position.
  pass.position = 320000;
  ASSERT_EQ(ReadAhead_Schedule(&pass, &e, 1), S_OK);
  ExpectCovers(0, 320000 - 11025, 320000 - 11025 + 55125, 2 * BlockFrames());
  for (tKVREADBLOCK* b : Blocks(0)) EXPECT_GT(b->firstFrame + b->validFrames, 300000 - BlockFrames());
  for (tKVREADBLOCK* b : first) {
    if (b->firstFrame + b->validFrames < 290000) {
      EXPECT_EQ(b->refs.load(), 0) << "block at " << b->firstFrame;
    }
  }

  // A pass over the same window only re-marks: nothing is requested twice.
  const size_t held = Blocks(0).size();
  ASSERT_EQ(ReadAhead_Schedule(&pass, &e, 1), S_OK);
  EXPECT_EQ(Blocks(0).size(), held);
  for (tKVREADBLOCK* b : Blocks(0)) EXPECT_EQ(b->refs.load(), 1);
}

TEST_F(ReadAheadFixture, InaudibleAndExcludedTracksRequestNothing) {
  pass.position = 100000;
  tKVREADAHEADENTRY e[2] = {Entry(0), Entry(1)};
  e[0].inaudible = TRUE;
  states[1].excluded = 1;
  ASSERT_EQ(ReadAhead_Schedule(&pass, e, 2), S_OK);
  EXPECT_EQ(states[0].silentMark, 1);
  EXPECT_EQ(ReadAhead_Count(states[0].list), 0);
  EXPECT_EQ(ReadAhead_Count(states[1].list), 0);
}

TEST_F(ReadAheadFixture, AWindowCrossingTheLoopEndContinuesFromTheLoopStart) {
  _tag_looppoint loop{};
  loop.startFrames = 100000;
  loop.lengthFrames = 20000;
  loop.looping = 1;
  pass.loop = &loop;
  pass.position = 115000;
  tKVREADAHEADENTRY e = Entry(0);
  ASSERT_EQ(ReadAhead_Schedule(&pass, &e, 1), S_OK);
  // Nothing past the loop end is wanted; the loop start is.
  ExpectCovers(0, 100000, 120000, BlockFrames());
  for (tKVREADBLOCK* b : Blocks(0)) EXPECT_LT(b->firstFrame, 120000);

  pass.loop = nullptr;
  ASSERT_EQ(ReadAhead_Schedule(&pass, &e, 1), S_OK);
  ExpectCovers(0, 115000 - 11025, 115000 - 11025 + 55125, 2 * BlockFrames());
}

TEST_F(ReadAheadFixture, EarlierTracksLookFurtherAhead) {
  pass.position = 100000;
  pass.lookAhead = 10000000;  // one second: 44,100 frames shared out
  pass.extension = 512;
  tKVREADAHEADENTRY e[2] = {Entry(0), Entry(1)};
  ASSERT_EQ(ReadAhead_Schedule(&pass, e, 2), S_OK);
  EXPECT_EQ(states[0].horizon, 100000 + 512 + 44100);
  EXPECT_EQ(states[1].horizon, 100000 + 512 + 22050);
}

TEST_F(ReadAheadFixture, BlocksOfOneMediaDoNotStandInForAnotherMediasFrames) {
  // A second event, on other media, starts at frame 120,000 and plays the
  // same frame numbers the first one has just requested.
  Bind(other, kAheadFrames);
  other.stream.length = stream.stream.length;
  tKVSEGMENT second = static_cast<tKVSEGMENT*>(segments->items)[0];
  second.startTime = 120000LL * 10000000LL / kAheadRate;
  second.slot1.stream = &other.stream;
  second.slot1.mediaOffset = 90000LL * 10000000LL / kAheadRate;
  ASSERT_EQ(KvList_InsertList(segments, 1, &second, 1), S_OK);
  pass.position = 100000;
  tKVREADAHEADENTRY e = Entry(0);
  ASSERT_EQ(ReadAhead_Schedule(&pass, &e, 1), S_OK);
  bool first = false, later = false;
  const std::vector<tKVREADBLOCK*> blocks = Blocks(0);
  for (tKVREADBLOCK* b : blocks) {
    first = first || b->stream == &stream.stream;
    later = later || b->stream == &other.stream;
  }
  EXPECT_TRUE(first);
  EXPECT_TRUE(later);
}

TEST(ReadAheadSegmentSearch, TheLastSegmentStartingAtOrBeforeTheTimeWithinTheRange) {
  tKVLIST* list = nullptr;
  ASSERT_EQ(KvList_CreateExZ(&list, sizeof(tKVSEGMENT), 4, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0), S_OK);
  tKVSEGMENT seg[4] = {};
  const LONGLONG starts[4] = {0, 100, 100, 300};
  for (int i = 0; i < 4; ++i) seg[i].startTime = starts[i];
  ASSERT_EQ(KvList_InsertList(list, 0, seg, 4), S_OK);
  struct {
    LONGLONG time;
    LONG first, count, expected;
  } cases[] = {
      {-5, 0, 4, 0},   // before every segment: not below 0
      {50, 0, 4, 0},   {100, 0, 4, 2},  // equal starts: the last of them
      {299, 0, 4, 2},  {300, 0, 4, 3},  {1000, 0, 4, 3},
      {1000, 1, 2, 2},  // the range ends the search
      {150, 2, 2, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadAhead_SegmentIndexInRange(list, c.time, c.first, c.count), c.expected)
        << c.time << " in [" << c.first << ", +" << c.count << ")";
  KvList_Destroy(list);
}

}  // namespace tarn_test
