// Event sources on a device thread: once prepared, a thousand blocks in
// which the piece changes every few blocks and a seek happens allocate
// nothing; two threads render their sources at once, each with its own
// scratch, and get what one thread alone gets.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "eventsource_fixture.h"
#include "platform/threads/rtprobe.h"

namespace tarn_test {
namespace {

// The pieces a track plays in turn: plain, faster, stretched, backwards,
// slower and stretched.
std::vector<tKVSOURCEDESC> RealtimePieces(tKVMEDIASTREAM* stream) {
  const WAVEFORMATEX out = SourceFloatFormat();
  std::vector<tKVSOURCEDESC> pieces = {
      SourceTestDesc(stream, out, 1.0),        SourceTestDesc(stream, out, 1.5),
      SourceTestDesc(stream, out, 1.0, 1.25),  SourceTestDesc(stream, out, -1.0),
      SourceTestDesc(stream, out, 0.75, 0.8),
  };
  for (size_t i = 0; i < pieces.size(); ++i) {
    pieces[i].pieceKey = static_cast<LONGLONG>(i + 1);
    pieces[i].startTime = SourceTimeOf(5000 + 1000 * static_cast<LONGLONG>(i), 44100);
  }
  return pieces;
}

}  // namespace

TEST_F(EventSourceReaderFixture, PreparedSourcesAllocateNothingWhilePiecesChangeAndPlaybackSeeks) {
  constexpr LONG kBlock = 512;
  const std::vector<tKVSOURCEDESC> pieces = RealtimePieces(&stream.stream);
  tKVSOURCEPREPARE prepare{};
  prepare.outputFormat = SourceFloatFormat();
  prepare.stretchMethod = pieces[2].stretchMethod;
  prepare.maxChannels = 2;
  prepare.maxMediaRate = 44100;
  ASSERT_EQ(EventSource_Prepare(&source, &prepare), S_OK);
  // The GUI thread sizes the scratch for the widest chain and loads the
  // media once, as playback's preparation does.
  DWORD bytes = 0;
  void* data = nullptr;
  for (const tKVSOURCEDESC& d : pieces) {
    ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
    for (const LONGLONG at : {0LL, 20000LL}) {
      const DWORD need = EventSource_GetScratchBytes(&source, at, kBlock);
      bytes = need > bytes ? need : bytes;
    }
  }
  // The bound the graph reserves with covers every chain of the pieces.
  EXPECT_GE(SourceScratch_BytesFor(&prepare, kBlock), bytes);
  ASSERT_EQ(SourceScratch_Reserve(scratch, SourceScratch_BytesFor(&prepare, kBlock)), S_OK);
  // The read-ahead holds the blocks of the whole media, one after another.
  std::vector<tKVREADBLOCK*> held;
  for (LONGLONG f = 0; f < kFrames;) {
    HRESULT hr = S_OK;
    tKVREADBLOCK* b = Reader_Request(1, reader, &stream.stream, KVREAD_DIRECT, f, 0, &hr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(Block_WaitRead(b, 5000), S_OK);
    held.push_back(b);
    ASSERT_GT(b->firstFrame + b->validFrames, f);
    f = b->firstFrame + b->validFrames;
  }

  Plat_RtProbeReset();
  LONGLONG position = 0;
  HRESULT worst = S_OK;
  {
    PlatRtSpan span;
    for (int block = 0; block < 1000; ++block) {
      if (block == 500) position = 12000;  // a seek
      const tKVSOURCEDESC& d = pieces[(block / 7) % pieces.size()];
      const HRESULT built = EventSource_Update(&source, &d);
      if (FAILED(built)) worst = built;
      const HRESULT hr = EventSource_Render(&source, scratch, position % 20000, kBlock, KVSOURCE_READ_WAIT, &data);
      if (FAILED(hr)) worst = hr;
      position += kBlock;
    }
  }
  EXPECT_EQ(worst, S_OK);
  EXPECT_EQ(Plat_RtProbeTotals().allocations, 0u);
  Plat_RtProbeReset();
  EventSource_Reset(&source);
  for (tKVREADBLOCK* b : held) Block_Release(b);
}

// Two device threads, each with its own scratch pair, render at once.
class EventSourceThreads : public EventSourceReaderFixture {};

TEST_F(EventSourceThreads, TwoPullingThreadsRenderAtOnceWithTheirOwnScratch) {
  constexpr LONG kBlock = 256;
  constexpr int kBlocks = 40;
  const std::vector<tKVSOURCEDESC> pieces = RealtimePieces(&stream.stream);
  const tKVSOURCEDESC* mine[2] = {&pieces[1], &pieces[2]};
  // What each source renders alone.
  std::vector<float> alone[2];
  for (int t = 0; t < 2; ++t) {
    CEventSource s;
    ASSERT_EQ(EventSource_Build(&s, mine[t]), S_OK);
    void* data = nullptr;
    for (int b = 0; b < kBlocks; ++b) {
      ASSERT_EQ(EventSource_Render(&s, scratch, b * kBlock, kBlock, KVSOURCE_READ_WAIT, &data), S_OK);
      const float* f = static_cast<const float*>(data);
      alone[t].insert(alone[t].end(), f, f + kBlock * 2);
    }
    EventSource_Destruct(&s);
  }
  std::vector<float> together[2];
  HRESULT results[2] = {E_FAIL, E_FAIL};
  auto pull = [&](int t) {
    CEventSource s;
    tKVSOURCESCRATCH* own = nullptr;
    results[t] = SourceScratch_Create(0, FALSE, &own);
    if (SUCCEEDED(results[t])) results[t] = EventSource_Build(&s, mine[t]);
    void* data = nullptr;
    for (int b = 0; b < kBlocks && SUCCEEDED(results[t]); ++b) {
      results[t] = EventSource_Render(&s, own, b * kBlock, kBlock, KVSOURCE_READ_WAIT, &data);
      const float* f = static_cast<const float*>(data);
      if (SUCCEEDED(results[t])) together[t].insert(together[t].end(), f, f + kBlock * 2);
    }
    EventSource_Destruct(&s);
    SourceScratch_Destroy(&own);
  };
  std::thread a(pull, 0), b(pull, 1);
  a.join();
  b.join();
  for (int t = 0; t < 2; ++t) {
    EXPECT_EQ(results[t], S_OK);
    EXPECT_EQ(together[t], alone[t]) << "thread " << t;
  }
}

}  // namespace tarn_test
