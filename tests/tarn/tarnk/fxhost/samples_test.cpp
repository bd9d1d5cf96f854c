// The sample pool, its allocator proxies and the samples they hand out.
#include <gtest/gtest.h>

#include <cstring>

#include "tarnk/fxhost/samples.h"

namespace {

// Checks how a CKvSamplePool sizes, grows and hands out its buffers, and how allocator proxies and
// samples behave on top of it. The tests set properties or create a proxy, commit where buffers
// are needed, then take samples directly or through the proxy and give them back with Release. The
// proxies feed their requests into the pool's shared properties, so a call on one can change what
// the pool reports. Outstanding tells whether the samples taken have come home.
ALLOCATOR_PROPERTIES Props(LONG buffers, LONG bytes, LONG align = 4, LONG prefix = 0) {
  return ALLOCATOR_PROPERTIES{buffers, bytes, align, prefix};
}

TEST(FxSamplePool, CommitRoundsBuffersUpToWholeBlocks) {
  CKvSamplePool pool(nullptr);
  pool.SetProperties(Props(2, 1024), Props(2, 1024));
  CKvAllocatorProxy* a = pool.CreateAllocator(0, Props(3, 1024));
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(pool.Commit(), S_OK);
  // The proxy asks for 3 buffers and a block holds 2, so two blocks are made and the pool ends up
  // with 4 buffers, not 3.
  EXPECT_EQ(pool.BlockCount(), 2);
  EXPECT_EQ(pool.BufferProperties().cBuffers, 4);
}

TEST(FxSamplePool, TakingMoreThanItHoldsAddsABlockInsteadOfWaiting) {
  CKvSamplePool pool(nullptr);
  pool.SetProperties(Props(2, 256), Props(2, 256));
  ASSERT_EQ(pool.Commit(), S_OK);
  std::vector<CKvMediaSample*> taken;
  // The committed block holds 2 buffers, so the third GetSample finds none free. The pool then
  // adds a second block of 2, giving 4 buffers with 3 in use, and the call returns without any
  // sample being released first.
  for (int i = 0; i < 3; ++i) taken.push_back(pool.GetSample());
  for (auto* s : taken) ASSERT_NE(s, nullptr);
  EXPECT_EQ(pool.BlockCount(), 2);
  EXPECT_EQ(pool.BufferProperties().cBuffers, 4);
  EXPECT_EQ(pool.Outstanding(), 3);
  for (auto* s : taken) s->Release();
  EXPECT_EQ(pool.Outstanding(), 0);
}

TEST(FxSamplePool, GrownBuffersSplitIntoBlockSizedSubSamples) {
  CKvSamplePool pool(nullptr);
  // The first set gives the 1024-byte block size and the second the grown buffer of 4096 bytes, so
  // each sample carries 4096 / 1024 = 4 sub-samples.
  pool.SetProperties(Props(2, 1024), Props(2, 4096));
  ASSERT_EQ(pool.Commit(), S_OK);
  CKvMediaSample* sample = pool.GetSample();
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->SubSampleCount(), 4);
  sample->SetSizeForUse(4096);
  ASSERT_EQ(sample->SetActualDataLength(2500), S_OK);
  sample->SetDiscontinuity(TRUE);
  REFERENCE_TIME start = 100, end = 200;
  sample->SetTime(&start, &end);

  IMediaSample** subs = nullptr;
  LONG count = 0;
  ASSERT_EQ(sample->Split(&subs, &count), S_OK);
  ASSERT_EQ(count, 3);
  // 2500 bytes fill two whole parts and leave 2500 - 2048 = 452 for the third. The fourth
  // sub-sample would be empty, so Split leaves it out.
  const LONG lengths[] = {1024, 1024, 452};
  BYTE* parent = nullptr;
  sample->GetPointer(&parent);
  for (LONG i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(subs[i]->GetActualDataLength(), lengths[i]);
    // Only the first part carries the discontinuity, so one break is not seen three times. The
    // times are not divided: every part reports the parent's full 100 to 200.
    EXPECT_EQ(subs[i]->IsDiscontinuity(), i == 0 ? S_OK : S_FALSE);
    REFERENCE_TIME s = 0, e = 0;
    EXPECT_EQ(subs[i]->GetTime(&s, &e), S_OK);
    EXPECT_EQ(s, 100);
    EXPECT_EQ(e, 200);
    BYTE* data = nullptr;
    subs[i]->GetPointer(&data);
    EXPECT_EQ(data, parent + 1024 * i);
  }
  // Each sub-sample's last release goes back to the parent, which then
  // returns to the pool with its own.
  for (LONG i = 0; i < count; ++i) subs[i]->Release();
  // The sub-samples are back, but the reference from GetSample still holds the parent, so it
  // counts as outstanding until its own Release.
  EXPECT_EQ(pool.Outstanding(), 1);
  sample->Release();
  EXPECT_EQ(pool.Outstanding(), 0);
}

TEST(FxSamplePool, SampleRulesForLengthsAndTimes) {
  CKvSamplePool pool(nullptr);
  pool.SetProperties(Props(2, 512), Props(2, 512));
  ASSERT_EQ(pool.Commit(), S_OK);
  CKvMediaSample* sample = pool.GetSample();
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->SetActualDataLength(512), S_OK);
  EXPECT_TRUE(FAILED(sample->SetActualDataLength(513)));  // beyond the buffer
  EXPECT_TRUE(FAILED(sample->SetActualDataLength(-1)));
  // The two refused lengths, 513 and -1, leave the last accepted one in place.
  EXPECT_EQ(sample->GetActualDataLength(), 512);
  REFERENCE_TIME s = 0, e = 0;
  EXPECT_EQ(sample->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);
  REFERENCE_TIME t = 5;
  sample->SetTime(&t, &t);
  EXPECT_EQ(sample->GetTime(&s, &e), S_OK);
  // A null end time clears both times, even with a start given, and GetTime fails again as on a
  // fresh sample.
  sample->SetTime(&t, nullptr);
  EXPECT_EQ(sample->GetTime(&s, &e), VFW_E_SAMPLE_TIME_NOT_SET);
  sample->Release();
}

TEST(FxAllocatorProxy, MergesRequestsAndCapsBuffersAtFourMegabytes) {
  CKvSamplePool pool(nullptr);
  CKvAllocatorProxy* a = pool.CreateAllocator(0, Props(4, 8192, 8));
  ASSERT_NE(a, nullptr);
  ALLOCATOR_PROPERTIES actual{};
  ALLOCATOR_PROPERTIES small = Props(2, 4096, 8);
  ASSERT_EQ(a->SetProperties(&small, &actual), S_OK);
  // The larger request wins: 4096 does not shrink the 8192 asked for at creation.
  EXPECT_EQ(actual.cbBuffer, 8192);
  ALLOCATOR_PROPERTIES huge = Props(2, 5 * 1024 * 1024, 8);
  ASSERT_EQ(a->SetProperties(&huge, &actual), S_OK);
  // 5 MB is 5242880 bytes, above the cap, so the merged size stops at 0x400000 = 4194304. The call
  // still succeeds, and the caller learns of the cut only from the actual properties.
  EXPECT_EQ(actual.cbBuffer, 0x400000);
  ALLOCATOR_PROPERTIES got{};
  ASSERT_EQ(a->GetProperties(&got), S_OK);
  // The proxy goes on reporting its own 8192, while the capped size shows up in the pool's
  // properties.
  EXPECT_EQ(got.cbBuffer, 8192);
  EXPECT_EQ(pool.BufferProperties().cbBuffer, 0x400000);
}

TEST(FxAllocatorProxy, SampleSizeNeverExceedsItsBuffer) {
  CKvSamplePool pool(nullptr);
  pool.SetProperties(Props(2, 1024), Props(2, 1024));
  CKvAllocatorProxy* a = pool.CreateAllocator(0, Props(2, 1024));
  ASSERT_EQ(pool.Commit(), S_OK);
  // The merged size grows past the buffers already made.
  ALLOCATOR_PROPERTIES actual{};
  ALLOCATOR_PROPERTIES big = Props(2, 8192);
  a->SetProperties(&big, &actual);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(a->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  EXPECT_LE(sample->GetSize(), 8192);
  // The reported size must be usable in full: it is accepted as a data length here and then
  // written to the last byte, though the merged size has grown since Commit.
  EXPECT_EQ(sample->SetActualDataLength(sample->GetSize()), S_OK);
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  std::memset(data, 0x55, static_cast<size_t>(sample->GetSize()));  // ASan sees an overflow here
  sample->Release();
}

TEST(FxSamplePool, DataPointersLeadBackToTheirSample) {
  CKvSamplePool pool(nullptr);
  pool.SetProperties(Props(2, 256), Props(2, 256));
  CKvAllocatorProxy* a = pool.CreateAllocator(0, Props(2, 256));
  ASSERT_EQ(pool.Commit(), S_OK);
  BYTE* data = pool.GetBuffer(a);
  ASSERT_NE(data, nullptr);
  CKvMediaSample* sample = CKvSamplePool::SampleFromData(data);
  ASSERT_NE(sample, nullptr);
  BYTE* back = nullptr;
  sample->GetPointer(&back);
  EXPECT_EQ(back, data);
  // Only the exact start of a buffer leads back to a sample. A pointer 8 bytes further in gives
  // null, so callers must keep the pointer they were given.
  EXPECT_EQ(CKvSamplePool::SampleFromData(data + 8), nullptr);
  sample->Release();
}

}  // namespace
