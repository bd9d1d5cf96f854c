// The run's record of transients per media file: a second loop of the same
// file takes the first one's transients without analysing, builds the same
// markers and segments, and a changed file, another beat count or a loop
// with stored transients is never served from the record.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "tarnk/loops/analysis.h"
#include "tests/tarn/tarnk/loops/loop_test_util.h"
#include "tracks/media.h"
#include "tracks/media_transients.h"

namespace {

using looptest::TestLoop;

// One beat's click every half second, louder on the bar, stereo 16-bit.
std::vector<int16_t> Clicks() { return looptest::ClickPcm16(8, 22050, 44100, 2); }

struct Progress {
  std::atomic<int> calls{0};
  static HRESULT Count(void* self, float) {
    static_cast<Progress*>(self)->calls++;
    return S_OK;
  }
};

void Load(TestLoop& loop, const std::vector<int16_t>& pcm, DWORD beats = 8) {
  loop.SetPcm16(pcm, 2, 44100);
  loop.SetBeats(beats);
}

template <typename T>
std::vector<T> Items(const tKVLIST* list) {
  if (!list) return {};
  const auto* p = static_cast<const T*>(list->items);
  return std::vector<T>(p, p + list->count);
}

// Transients, markers and segment bounds of a loop, compared bytewise.
void ExpectSameAnalysis(tKVLOOP* a, tKVLOOP* b) {
  const auto ta = Items<tKVTRANSIENT>(a->stretch2.transients), tb = Items<tKVTRANSIENT>(b->stretch2.transients);
  ASSERT_EQ(ta.size(), tb.size());
  EXPECT_EQ(std::memcmp(ta.data(), tb.data(), ta.size() * sizeof(tKVTRANSIENT)), 0);
  const auto ma = Items<tKVSTRETCHMARKER>(a->stretch2.markers), mb = Items<tKVSTRETCHMARKER>(b->stretch2.markers);
  ASSERT_EQ(ma.size(), mb.size());
  EXPECT_EQ(std::memcmp(ma.data(), mb.data(), ma.size() * sizeof(tKVSTRETCHMARKER)), 0);
  const auto sa = Items<tKVFADESEGMENT>(a->segments), sb = Items<tKVFADESEGMENT>(b->segments);
  ASSERT_EQ(sa.size(), sb.size());
  for (size_t i = 0; i < sa.size(); ++i) {
    EXPECT_EQ(sa[i].start, sb[i].start);
    EXPECT_EQ(sa[i].length, sb[i].length);
    EXPECT_EQ(sa[i].shift, sb[i].shift);
  }
}

class MediaTransientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MediaTransients_Clear();
    SetPath(u"C:\\loops\\clicks.wav");
    media_.fileTime = {0x1234u, 0x5678u};
  }
  void TearDown() override { MediaTransients_Clear(); }
  void SetPath(const char16_t* path) {
    size_t i = 0;
    for (; path[i]; ++i) media_.path[i] = path[i];
    media_.path[i] = 0;
  }
  tKVMEDIA media_{};
};

TEST_F(MediaTransientsTest, ASecondLoopOfTheFileTakesTheTransientsWithoutAnalysing) {
  const std::vector<int16_t> pcm = Clicks();
  TestLoop plain, first, second;
  Load(plain, pcm);
  Load(first, pcm);
  Load(second, pcm);
  ASSERT_EQ(loop_CreateFadeSegments2(plain.get(), nullptr, nullptr), S_OK);
  ASSERT_GT(plain->stretch2.transients->count, 2);

  Progress one, two;
  ASSERT_EQ(MediaTransients_CreateFadeSegments(&media_, first.get(), Progress::Count, &one), S_OK);
  ASSERT_EQ(MediaTransients_CreateFadeSegments(&media_, second.get(), Progress::Count, &two), S_OK);
  EXPECT_GT(one.calls.load(), 0) << "the first loop is analysed";
  EXPECT_EQ(two.calls.load(), 0) << "the second loop is not";
  EXPECT_EQ(MediaTransients_Count(), 1);
  ExpectSameAnalysis(plain.get(), first.get());
  ExpectSameAnalysis(plain.get(), second.get());

  // A project saved before its loops were analysed reads back empty lists:
  // they are served from the record too.
  TestLoop stored;
  Load(stored, pcm);
  looptest::SetEmptyStretchLists(stored.get());
  Progress three;
  ASSERT_EQ(MediaTransients_CreateFadeSegments(&media_, stored.get(), Progress::Count, &three), S_OK);
  EXPECT_EQ(three.calls.load(), 0);
  ExpectSameAnalysis(plain.get(), stored.get());
}

TEST_F(MediaTransientsTest, AChangedFileAnotherBeatCountOrStoredTransientsAreNotServed) {
  const std::vector<int16_t> pcm = Clicks();
  {
    TestLoop loop;
    Load(loop, pcm);
    ASSERT_EQ(MediaTransients_CreateFadeSegments(&media_, loop.get(), nullptr, nullptr), S_OK);
  }
  struct Case {
    const char* name;
    DWORD beats;
    DWORD timeLow;
    const char16_t* path;
  } cases[] = {
      {"the file written again", 8, 0x9999u, u"C:\\loops\\clicks.wav"},
      {"another beat count", 4, 0x1234u, u"C:\\loops\\clicks.wav"},
      {"another file", 8, 0x1234u, u"C:\\loops\\other.wav"},
  };
  LONG expected = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetPath(c.path);
    media_.fileTime.dwLowDateTime = c.timeLow;
    TestLoop plain, loop;
    Load(plain, pcm, c.beats);
    Load(loop, pcm, c.beats);
    ASSERT_EQ(loop_CreateFadeSegments2(plain.get(), nullptr, nullptr), S_OK);
    Progress p;
    ASSERT_EQ(MediaTransients_CreateFadeSegments(&media_, loop.get(), Progress::Count, &p), S_OK);
    EXPECT_GT(p.calls.load(), 0);
    EXPECT_EQ(MediaTransients_Count(), ++expected);
    ExpectSameAnalysis(plain.get(), loop.get());
  }

  // Transients the project stored are the loop's own: kept, not recorded.
  SetPath(u"C:\\loops\\clicks.wav");
  media_.fileTime.dwLowDateTime = 0x1234u;
  TestLoop own;
  Load(own, pcm);
  const tKVTRANSIENT mine = {1000, 2.0f, 0};
  own->stretch2.transients = looptest::MakeList<tKVTRANSIENT>({mine});
  ASSERT_EQ(MediaTransients_CreateFadeSegments(&media_, own.get(), nullptr, nullptr), S_OK);
  ASSERT_EQ(own->stretch2.transients->count, 1);
  EXPECT_EQ(static_cast<const tKVTRANSIENT*>(own->stretch2.transients->items)[0].position, 1000);
  EXPECT_EQ(MediaTransients_Count(), expected);
}

// A second thread asking for the file while the first analyses it waits for
// that result instead of analysing the file again.
TEST(MediaTransientsThreads, OneFileIsNeverAnalysedTwiceAtOnce) {
  MediaTransients_Clear();
  tKVMEDIA media{};
  media.path[0] = u'x';
  const std::vector<int16_t> pcm = Clicks();
  TestLoop first, second;
  Load(first, pcm);
  Load(second, pcm);

  struct Held {
    std::promise<void> started, release;
    bool signalled = false;
    std::shared_future<void> go{release.get_future().share()};
    static HRESULT Step(void* self, float) {
      auto* h = static_cast<Held*>(self);
      if (!h->signalled) {
        h->signalled = true;
        h->started.set_value();
        h->go.wait();
      }
      return S_OK;
    }
  } held;
  std::future<void> started = held.started.get_future();
  std::thread analyser([&] { MediaTransients_CreateFadeSegments(&media, first.get(), Held::Step, &held); });
  started.wait();  // the first thread is inside its analysis now
  Progress other;
  std::thread waiter([&] { MediaTransients_CreateFadeSegments(&media, second.get(), Progress::Count, &other); });
  held.release.set_value();
  analyser.join();
  waiter.join();
  EXPECT_EQ(other.calls.load(), 0);
  EXPECT_EQ(MediaTransients_Count(), 1);
  ExpectSameAnalysis(first.get(), second.get());
  MediaTransients_Clear();
}

}  // namespace
