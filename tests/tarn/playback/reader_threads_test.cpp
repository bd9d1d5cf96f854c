// The asynchronous audio reader: pool sizing, direct reads aligned to
// sectors (also the last partial one), silence beyond the data without a
// read, thread reads, flushes that cancel, the priority of planned reads,
// failures recorded as damaged, and the stream block reader.
#include <gtest/gtest.h>

#include <thread>

#include "reader_fixture.h"

namespace {

using tarn_test::FakeStream;
using tarn_test::kReaderFrameBytes;
using tarn_test::kReaderHeader;

// Runs the reader against fake streams, mostly by one course: write the file, bind a stream,
// request a block, wait for it, check its status and bytes, release it. The request's own result
// and the block's status are checked apart, since a queued read can fail long after the request
// returned. Where timing matters, Reader_Hold or the stream's gate keeps reads pending while the
// test looks at the queue.
class ReaderThreads : public tarn_test::ReaderFixture {};

TEST_F(ReaderThreads, PoolSizingFollowsTheSettingsAndItsClamps) {
  Make();
  EXPECT_EQ(reader->blockBytes, 98304u);
  // 682 whole blocks of 98304 bytes fit in 67108864.
  EXPECT_EQ(reader->maxBlocks, 682);
  EXPECT_EQ(reader->blocksPerStep, 32);
  // One step of 32 blocks is 3145728 bytes, short of 4194304, so a second is needed.
  EXPECT_EQ(reader->totalBlocks, 64);  // two growth steps reach the 4 MB minimum
  EXPECT_EQ(reader->slotCount, 32);
  Reader_Delete(&reader);
  struct Case {
    DWORD buffer, limit, slots;
    DWORD blockBytes;
    LONG maxBlocks, slotCount;
  };
  // Row one raises 1000 bytes to 4096, and 67108864 / 4096 gives 16384 blocks. Row two cuts the
  // block to 1048576 bytes and 200 slots to 64. In row three the limit has room for one block, yet
  // the maximum stays at 16, and zero slots remain zero.
  const Case cases[] = {
      {1000, 67108864, 32, 4096, 16384, 32},
      {5000000, 67108864, 200, 1048576, 64, 64},
      {98304, 100000, 0, 98304, 16, 0},
  };
  for (const Case& c : cases) {
    tKVREADERSETTINGS s;
    s.bufferBytes = c.buffer;
    s.poolLimitBytes = c.limit;
    // A minimum and a step of one byte still make one whole block, the total expected below.
    s.poolMinBytes = 1;
    s.poolGrowBytes = 1;
    s.maxOutstanding = c.slots;
    Make(s);
    EXPECT_EQ(reader->blockBytes, c.blockBytes);
    EXPECT_EQ(reader->maxBlocks, c.maxBlocks);
    EXPECT_EQ(reader->slotCount, c.slotCount);
    EXPECT_EQ(reader->totalBlocks, 1);
    Reader_Delete(&reader);
  }
}

TEST_F(ReaderThreads, DirectReadsAlignToSectorsAndEndWithTheData) {
  const LONGLONG frames = 40000;  // 240,044 bytes of data end mid-sector
  WriteAudio(frames);
  FakeStream s;
  Bind(s, frames);
  Make();
  // Frame 0 starts at byte 44 and frame 1000 at 6044, so the aligned read has to begin before the
  // wanted frame.
  for (LONGLONG frame : {LONGLONG{0}, LONGLONG{1000}, frames - 1}) {
    HRESULT hr = E_FAIL;
    tKVREADBLOCK* b = Reader_Request(1, reader, &s.stream, KVREAD_DIRECT, frame, 10, &hr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(Block_WaitRead(b, INFINITE), S_OK);
    EXPECT_EQ(b->status.load(), S_OK);
    const LONGLONG sectorOffset = static_cast<LONGLONG>(b->ov.u.s.Offset);
    EXPECT_EQ(sectorOffset % KVREADER_SECTOR, 0);
    tarn_test::ReaderFixture::ExpectFrame(b, frame);
    // Counted from the sector offset, the valid bytes stop at 44 + 240000 = 240044, which leaves
    // out the trailing chunk in the same sector.
    if (frame == frames - 1) {
      EXPECT_EQ(sectorOffset + b->validBytes, kReaderHeader + frames * kReaderFrameBytes);
      EXPECT_EQ(b->firstFrame + b->validFrames, frames);
    }
    // The same frame again comes from the cache.
    HRESULT again = E_FAIL;
    // The block is still held, so the hit adds a second reference, and each request needs its own
    // release.
    tKVREADBLOCK* cached = Reader_Request(1, reader, &s.stream, KVREAD_DIRECT, frame, 10, &again);
    EXPECT_EQ(cached, b);
    Block_Release(cached);
    Block_Release(b);
  }
  EXPECT_EQ(s.fake.opens.load(), s.fake.closes.load());
  EXPECT_EQ(Reader_GetOutstanding(reader), 0);
}

TEST_F(ReaderThreads, FramesBeyondTheDataAreSilenceWithoutARead) {
  WriteAudio(100);
  FakeStream s;
  Bind(s, 100);
  Make();
  HRESULT hr = E_FAIL;
  tKVREADBLOCK* b = Reader_Request(1, reader, &s.stream, KVREAD_DIRECT, 5000, 10, &hr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(Block_IsDone(b));
  EXPECT_EQ(b->firstFrame, 5000);
  EXPECT_EQ(b->slot.load(), nullptr);
  for (DWORD i = 0; i < b->capacity; ++i) ASSERT_EQ(b->data[i], 0) << i;
  EXPECT_EQ(s.fake.opens.load(), s.fake.closes.load());
  EXPECT_EQ(Reader_GetOutstanding(reader), 0);
  Block_Release(b);
}

TEST_F(ReaderThreads, PlannedReadsGoMostUrgentFirst) {
  WriteAudio(100000);
  FakeStream a, b, c;
  for (FakeStream* s : {&a, &b, &c}) Bind(*s, 100000);
  Make();
  // Held so that no read starts before all three are queued and the choice can be examined.
  Reader_Hold(reader, TRUE);
  HRESULT hr;
  tKVREADBLOCK* ba = Reader_Request(1, reader, &a.stream, KVREAD_DIRECT, 0, 5, &hr);
  // The lowest last number wins: 2 goes before 5 and 9, though this request is neither the first
  // made nor the lowest in the file.
  tKVREADBLOCK* bb = Reader_Request(1, reader, &b.stream, KVREAD_DIRECT, 50000, 2, &hr);
  tKVREADBLOCK* bc = Reader_Request(1, reader, &c.stream, KVREAD_DIRECT, 90000, 9, &hr);
  ASSERT_TRUE(ba && bb && bc);
  EXPECT_FALSE(Block_IsDone(bb));
  EXPECT_EQ(Reader_PickNext(reader), bb);
  Reader_Hold(reader, FALSE);
  ASSERT_EQ(Reader_Drain(reader, INFINITE), S_OK);
  for (auto [blk, frame] : {std::pair{ba, LONGLONG{0}}, std::pair{bb, LONGLONG{50000}}, std::pair{bc, LONGLONG{90000}}}) {
    EXPECT_TRUE(Block_IsDone(blk));
    tarn_test::ReaderFixture::ExpectFrame(blk, frame);
    Block_Release(blk);
  }
}

TEST_F(ReaderThreads, FailedReadsAreRecordedAsDamaged) {
  WriteAudio(1000);
  FakeStream direct, threaded;
  Bind(direct, 1000);
  direct.fake.claimedFrames = 100000;  // the span claims more than the file holds
  Bind(threaded, 1000);
  threaded.fake.direct = false;
  threaded.fake.failReads = true;
  Make();
  HRESULT hr;
  // Frame 50000 would start at byte 300044 of a file of 6058 bytes; the claimed span lets the
  // request through and the read itself fails.
  tKVREADBLOCK* past = Reader_Request(1, reader, &direct.stream, KVREAD_DIRECT, 50000, 1, &hr);
  ASSERT_NE(past, nullptr);
  Block_WaitRead(past, INFINITE);
  EXPECT_EQ(past->status.load(), KVERR_FILEREAD);
  tKVREADBLOCK* failed = Reader_Request(1, reader, &threaded.stream, KVREAD_THREAD, 0, 1, &hr);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(hr, S_FALSE);
  // The wait succeeds because the read is over; its failure shows only in the status.
  ASSERT_EQ(Block_WaitRead(failed, INFINITE), S_OK);
  EXPECT_EQ(failed->status.load(), KVERR_FILEREAD);
  Block_Release(past);
  Block_Release(failed);
  // Read now: the read interface's own result, and no block.
  EXPECT_EQ(Reader_Request(1, reader, &threaded.stream, KVREAD_NOW, 0, 1, &hr), nullptr);
  EXPECT_EQ(hr, E_FAIL);
}

TEST_F(ReaderThreads, AFlushCancelsQueuedReadsAndTheNextRequestReadsAgain) {
  WriteAudio(1000);
  FakeStream s;
  Bind(s, 1000);
  s.fake.direct = false;
  // A manual-reset event stays open once set, so the later read of frame 900 passes too.
  s.fake.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Make();
  HRESULT hr;
  tKVREADBLOCK* first = Reader_Request(1, reader, &s.stream, KVREAD_THREAD, 0, 1, &hr);
  tKVREADBLOCK* second = Reader_Request(1, reader, &s.stream, KVREAD_THREAD, 900, 1, &hr);
  ASSERT_TRUE(first && second);
  while (s.fake.frameReads.load() == 0) std::this_thread::yield();  // the thread holds the first read
  // Flushed from another thread, because this one must stay free to open the gate for the held
  // read.
  std::thread flusher([&] { Reader_Flush(reader, FALSE); });
  while (!reader->flushing.load()) std::this_thread::yield();
  // Opened only once the flush has begun; earlier, the first read could end normally and the
  // second could start.
  SetEvent(s.fake.gate);
  flusher.join();
  EXPECT_EQ(second->status.load(), KVERR_CANCELLED);
  EXPECT_EQ(first->status.load(), KVERR_CANCELLED);
  // The second request was never read, and the first counts as cancelled although its read ran to
  // the end.
  EXPECT_EQ(s.fake.frameReads.load(), 1);
  EXPECT_EQ(Reader_GetOutstanding(reader), 0);
  Block_Release(first);
  Block_Release(second);
  tKVREADBLOCK* again = Reader_Request(1, reader, &s.stream, KVREAD_THREAD, 900, 1, &hr);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(Block_WaitRead(again, INFINITE), S_OK);
  EXPECT_EQ(again->status.load(), S_OK);
  tarn_test::ReaderFixture::ExpectFrame(again, 900);
  EXPECT_EQ(s.fake.frameReads.load(), 2);
  Block_Release(again);
  // The reader goes first, so its thread cannot be waiting on the gate when the handle closes.
  Reader_Delete(&reader);
  CloseHandle(s.fake.gate);
}

TEST_F(ReaderThreads, TheStreamBlockReaderCopiesFramesUpToTheEnd) {
  WriteAudio(3000);
  FakeStream s;
  Bind(s, 3000);
  Make();
  CKvStreamBlockReader* r = CKvStreamBlockReader::Create(reader, &s.stream);
  ASSERT_NE(r, nullptr);
  std::vector<BYTE> buf(100 * kReaderFrameBytes);
  // A nonzero start value proves that a read at the very end writes 0.
  DWORD got = 99;
  EXPECT_EQ(r->Read(3000, 0, buf.data(), 100, &got), S_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(r->Read(2950, 0, buf.data(), 100, &got), S_OK);
  EXPECT_EQ(got, 50u);
  for (int k = 0; k < kReaderFrameBytes; ++k) EXPECT_EQ(buf[k], tarn_test::ReaderByteOf(2950, k));
  EXPECT_EQ(r->GetLength(), 3000);
  EXPECT_EQ(r->GetChannelIndex(), -1);
  r->Destroy(1);
}

}  // namespace
