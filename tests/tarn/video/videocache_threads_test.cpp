// The thumbnail cache with its worker thread: synchronous lookups, nearest
// and stale frames after a resize, the adaptive limit, wants already cached,
// and a frame the worker cannot render.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "tarnk/imaging/dib.h"
#include "video/videocache.h"

namespace {

constexpr int64_t kVcacheTestRefusedFrame = 666;

// Atomic because the callbacks may run on the worker thread while the test thread reads the
// totals.
struct VcacheTestCounts {
  std::atomic<int> renders{0};
  std::atomic<int> notices{0};
};

// The count goes up before the refusal, so a refused frame counts as a render too.
BOOL VcacheTestRender(void* context, DWORD low, DWORD high, BITMAPINFOHEADER* dib, void* bits, DWORD) {
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined;
  // high 1 and low 0 give 4294967296.
  const int64_t frame = int64_t((uint64_t(high) << 32) | low);
  static_cast<VcacheTestCounts*>(context)->renders++;
  if (frame == kVcacheTestRefusedFrame) return FALSE;
  const WORD value = WORD(frame);
  std::memcpy(bits, &value, sizeof value);
  (void)dib;
  return TRUE;
}

void VcacheTestNotify(void* argument, DWORD_PTR) { static_cast<VcacheTestCounts*>(argument)->notices++; }

tKVVIDEOCACHEREQ VcacheTestReq(int64_t frame, int search = KVCACHE_EXACT, int urgent = 0) {
  return tKVVIDEOCACHEREQ{frame, search, urgent, 0, 0};
}

class VideoCacheThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VideoCache_Start(), S_OK);
    ASSERT_EQ(VideoCache_CreateInstance(&cache, 12), S_OK);
    // Both callbacks get the same `counts`, which is a member of the fixture and so outlives the
    // instance destroyed in TearDown.
    VideoCache_SetCallbacks(cache, &VcacheTestRender, &counts, &VcacheTestNotify, &counts, 1, 200);
    VideoCache_SetFrameSize(cache, 8, 6);
  }
  void TearDown() override {
    // The instance goes first, while the cache service it was created under is still running.
    LONG guard = 0;
    VideoCache_DestroyInstance(cache, &guard);
    VideoCache_Stop();
  }
  // The frame, waited for: it comes back as the first pixel.
  int64_t Fetch(int64_t frame, int search = KVCACHE_EXACT, BOOL wait = TRUE) {
    tKVVIDEOCACHEBUF* b = nullptr;
    const tKVVIDEOCACHEREQ r = VcacheTestReq(frame, search);
    // Any answer but S_OK becomes -1, with no buffer to release; the tests ask only for frames
    // from 0 up, so -1 is unambiguous.
    if (VideoCache_Lookup(cache, &r, &b, wait) != S_OK) return -1;
    // Read before the release, after which the buffer belongs to the cache again.
    const int64_t held = b->frame;
    VideoCache_ReleaseBuffer(cache, b);
    return held;
  }
  tKVVIDEOCACHE* cache = nullptr;
  VcacheTestCounts counts;
};

TEST_F(VideoCacheThreads, WaitingLookupsHitsAndMisses) {
  EXPECT_EQ(Fetch(90), 90);
  EXPECT_EQ(counts.notices.load(), 1) << "the waiting caller is told once";
  tKVVIDEOCACHESTATS s = VideoCache_GetStats(cache);
  EXPECT_EQ(s.misses, 1);
  EXPECT_EQ(Fetch(90), 90);
  s = VideoCache_GetStats(cache);
  EXPECT_EQ(s.hits, 1);
  // One miss and one hit make two lookups, so the time spent waiting for the first frame adds
  // none.
  EXPECT_EQ(s.lookups, 2);
  EXPECT_EQ(Fetch(91, KVCACHE_EXACT, FALSE), -1) << "without waiting a miss answers at once";
  // A frame the worker cannot render ends the wait instead of polling on.
  tKVVIDEOCACHEBUF* b = nullptr;
  const tKVVIDEOCACHEREQ refused = VcacheTestReq(kVcacheTestRefusedFrame);
  EXPECT_EQ(VideoCache_Lookup(cache, &refused, &b, TRUE), S_FALSE);
  EXPECT_EQ(b, nullptr);
}

TEST_F(VideoCacheThreads, NearestLookupsAndStaleFramesAfterAResize) {
  ASSERT_EQ(Fetch(90), 90);
  ASSERT_EQ(Fetch(105), 105);
  struct Case {
    int search;
    int64_t expected;
  };
  // Frame 100 is not cached: 90 lies 10 below and 105 lies 5 above, so the nearest is 105.
  for (const Case& c : {Case{KVCACHE_BEFORE, 90}, Case{KVCACHE_AFTER, 105}, Case{KVCACHE_NEAREST, 105}}) {
    EXPECT_EQ(Fetch(100, c.search, FALSE), c.expected) << "mode " << c.search;
  }
  // Both cached frames were rendered at 8 x 6, so the new size makes them stale without dropping
  // them.
  VideoCache_SetFrameSize(cache, 16, 12);
  EXPECT_EQ(Fetch(90, KVCACHE_EXACT, FALSE), -1) << "a stale copy is not the frame";
  tKVVIDEOCACHEBUF* b = nullptr;
  const tKVVIDEOCACHEREQ near = VcacheTestReq(90, KVCACHE_NEAREST);
  ASSERT_EQ(VideoCache_Lookup(cache, &near, &b, FALSE), S_OK);
  EXPECT_TRUE(b->stale);
  EXPECT_EQ(b->frame, 90);
  // The stale copy already carries the new width, so only its flag tells it from a fresh render.
  EXPECT_EQ(b->dib->biWidth, 16);
  EXPECT_EQ(VideoCache_ReleaseBuffer(cache, b), S_OK);
  EXPECT_EQ(VideoCache_ReleaseBuffer(cache, b), E_INVALIDARG) << "released twice";
  EXPECT_EQ(Fetch(90), 90) << "rendered again at the new size";
}

TEST_F(VideoCacheThreads, CommittedWantsRaiseTheLimitAndSkipCachedFrames) {
  ASSERT_EQ(Fetch(3), 3);
  // Taken after frame 3 is rendered, so the difference at the end covers only what the wants and
  // the fetches below cause.
  const int before = counts.renders.load();
  for (int64_t f = 0; f < 20; ++f) {
    const tKVVIDEOCACHEREQ w = VcacheTestReq(f);
    VideoCache_AddWant(cache, &w);
  }
  VideoCache_CommitWants(cache);
  EXPECT_EQ(VideoCache_GetMaxBuffers(cache), 28);
  // A frame dropped and rendered again would push the count past 19, so this also shows that all
  // 20 fit under the raised limit.
  for (int64_t f = 0; f < 20; ++f) EXPECT_EQ(Fetch(f), f);
  EXPECT_EQ(counts.renders.load() - before, 19) << "frame 3 was cached already";
}

}  // namespace
