// Frame pools: growth up to three times the base count of busy records and
// the diagnostics past it, records without images, cropping clones, and
// lent frames handed back to their stream.
#include <gtest/gtest.h>

#include <vector>

#include "tests/tarn/video/video_fixture.h"
#include "video/framepool.h"

namespace {

using videotest::SolidStream;

// Drives frame pools directly, acquiring and releasing records and checking use counts, flags,
// sizes and ownership. A pool made with base count 10 may grow to 3 * 10 = 30 busy records; the
// next request throws and fills the diagnostics with the picture size and record count. Releasing
// a record makes it available again, and for a lent one also returns the frame to its stream.
// Pools live on the stack here, so each test pairs FramePool_Init with FramePool_Destroy.
TEST(FramePool, GrowsToThirtyBusyRecordsThenRecordsTheExhaustion) {
  tKVFRAMEPOOL pool;
  ASSERT_EQ(FramePool_Init(&pool, 0, 10, KVPT_RGBA32, 8, 6, 0, VideoFrame_ReleaseRequest), S_OK);
  tKVVIDEODIAG diag{};
  std::vector<tKVFRAMEBUF*> busy;
  for (int i = 0; i < 30; ++i) busy.push_back(FramePool_Acquire(&pool, TRUE, &diag));
  EXPECT_EQ(FramePool_RecordCount(&pool), 30);
  EXPECT_EQ(diag.code, S_OK);
  EXPECT_THROW(FramePool_Acquire(&pool, TRUE, &diag), KvFramePoolExhausted);
  EXPECT_EQ(diag.code, E_OUTOFMEMORY);
  EXPECT_EQ(diag.width, 8);
  EXPECT_EQ(diag.height, 6);
  EXPECT_EQ(diag.records, 30);
  // A released record is handed out again without growth.
  VideoFrame_Release(busy[4]);
  EXPECT_EQ(FramePool_Acquire(&pool, TRUE, &diag), busy[4]);
  EXPECT_EQ(FramePool_RecordCount(&pool), 30);
  FramePool_Destroy(&pool);
}

TEST(FramePool, PoolWithoutSizeHandsOutRecordsWithoutImages) {
  tKVFRAMEPOOL pool;
  // Width and height of 0 make a pool of bare records, the kind that carries frames lent by a
  // stream.
  ASSERT_EQ(FramePool_Init(&pool, 2, 7, KVPT_RGBA32, 0, 0, 0, VideoFrame_ReleaseRequest), S_OK);
  tKVFRAMEBUF* r = FramePool_Acquire(&pool, FALSE, nullptr);
  EXPECT_EQ(r->image, nullptr);
  EXPECT_EQ(r->bits, nullptr);
  EXPECT_EQ(pool.bytesInUse, 0u);
  FramePool_Destroy(&pool);
}

TEST(FramePool, CloneIntoSmallerRecordsKeepsTheTopLeftPart) {
  tKVFRAMEPOOL big, small;
  ASSERT_EQ(FramePool_Init(&big, 0, 2, KVPT_RGBA32, 720, 480, 0, VideoFrame_ReleaseRequest), S_OK);
  ASSERT_EQ(FramePool_Init(&small, 0, 2, KVPT_RGBA32, 640, 480, 0, VideoFrame_ReleaseRequest), S_OK);
  // The source is 720 wide and the copy 640, so column 639 is the last one kept and 640 the first
  // one dropped. The two get different blues to catch a shift by one.
  tKVFRAMEBUF* src = FramePool_Acquire(&big, TRUE, nullptr);
  videotest::FillRecord(src, {1, 2, 3, 255});
  *videotest::RecordPixel(src, 639, 0) = 77;
  *videotest::RecordPixel(src, 640, 0) = 99;
  src->flags |= KVFRAME_TRANSPARENT;
  // Cloning also consumes its source: the record goes back to its pool, so the caller must not
  // release it again.
  tKVFRAMEBUF* copy = FramePool_Clone(&small, src, nullptr, nullptr);
  EXPECT_EQ(copy->image->biWidth, 640);
  EXPECT_EQ(videotest::PixelOf(copy, 639, 0)[0], 77);
  EXPECT_EQ(videotest::PixelOf(copy, 0, 479), (videotest::Bgra{1, 2, 3, 255}));
  EXPECT_TRUE(copy->flags & KVFRAME_TRANSPARENT);
  EXPECT_EQ(src->useCount, 0) << "the source goes back to its pool";
  FramePool_Destroy(&big);
  FramePool_Destroy(&small);
}

TEST(FramePool, ReleasingALentRecordHandsTheFrameBack) {
  tKVFRAMEPOOL pass;
  ASSERT_EQ(FramePool_Init(&pass, 0, 7, KVPT_RGBA32, 0, 0, 0, VideoFrame_ReleaseRequest), S_OK);
  auto* stream = new SolidStream(4, 4, 25.0, 10);
  tKVFRAMEBUF* r = FramePool_Acquire(&pass, FALSE, nullptr);
  // Ties the record to the stream without a real read, so the single return counted below can only
  // come from the release.
  VideoFrame_SetLent(r, stream);
  r->flags |= KVFRAME_TRANSPARENT | KVFRAME_DIRECT;
  EXPECT_TRUE(FramePool_HasOwner(&pass, stream));
  VideoFrame_Release(r);
  EXPECT_EQ(stream->returned, 1);
  EXPECT_EQ(r->flags & KVFRAME_LENTBITS, 0u);
  EXPECT_EQ(r->owner, nullptr);
  EXPECT_EQ(r->useCount, 0);
  // With the owner cleared, the pool no longer counts the stream as having frames out.
  EXPECT_FALSE(FramePool_HasOwner(&pass, stream));
  stream->Release();
  FramePool_Destroy(&pass);
}

}  // namespace
