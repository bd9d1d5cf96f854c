// Event sources: the chain a description builds, failed builds, rebuilds,
// and what the media read, reverse and resample nodes hand on.
#include <gtest/gtest.h>

#include <vector>

#include "eventsource_fixture.h"
#include "playback/eventsource_internal.h"

namespace tarn_test {
namespace {

// One row of the chain table: the media format, output channels and description values that go in,
// then the nodes expected in chain order. Both vectors need one entry per node, because the test
// compares their lengths with the count the source reports.
struct SourceChainCase {
  const char* name;
  DWORD mediaRate;
  WORD mediaChannels;
  WORD outChannels;
  double rate;
  double stretch;
  bool loop;
  std::vector<INT32> kinds;
  // A ratio is output rate over media rate times the size of the rate factor: 44100 / (22050 *
  // 0.5) gives 4.0 for the half-rate media played at -0.5.
  std::vector<double> ratios;  // per node, 0 for nodes that are not resamplers
};

// The node count returned by EventSource_GetChain cuts both arrays to length, so it must lie
// between 0 and 8. A null ratios pointer skips the second copy.
std::vector<INT32> SourceChainKinds(const CEventSource& s, std::vector<double>* ratios) {
  INT32 kinds[8] = {};
  double r[8] = {};
  const LONG n = EventSource_GetChain(&s, kinds, r, 8);
  if (ratios) ratios->assign(r, r + n);
  return std::vector<INT32>(kinds, kinds + n);
}

}  // namespace

// The table also fixes node order: a resampler with a ratio below 1 comes before the stretch, and
// one above 1 comes after it. The loop rows carry a stretch of 120.0 yet expect no stretch node.
TEST(EventSourceChain, DescriptionsBuildTheChainsTheirRatesAndStretchAsk) {
  const std::vector<SourceChainCase> cases = {
      {"plain", 44100, 2, 2, 1.0, 0.0, false, {KVNODE_MEDIAREAD}, {0}},
      {"backwards", 44100, 2, 2, -1.0, 0.0, false, {KVNODE_MEDIAREAD, KVNODE_REVERSE}, {0, 0}},
      {"double speed", 44100, 2, 2, 2.0, 0.0, false, {KVNODE_MEDIAREAD, KVNODE_RESAMPLE}, {0, 0.5}},
      {"double speed stretched",
       44100, 2, 2, 2.0, 1.5, false,
       {KVNODE_MEDIAREAD, KVNODE_RESAMPLE, KVNODE_STRETCH},
       {0, 0.5, 0}},
      {"half-rate media stretched",
       22050, 2, 2, 1.0, 1.5, false,
       {KVNODE_MEDIAREAD, KVNODE_STRETCH, KVNODE_RESAMPLE},
       {0, 0, 2.0}},
      {"stretch exactly 1", 44100, 2, 2, 1.0, 1.0, false, {KVNODE_MEDIAREAD}, {0}},
      {"stretch 0", 44100, 2, 2, 1.0, 0.0, false, {KVNODE_MEDIAREAD}, {0}},
      {"stretch 0.999", 44100, 2, 2, 1.0, 0.999, false, {KVNODE_MEDIAREAD, KVNODE_STRETCH}, {0, 0}},
      {"mono into stereo", 44100, 1, 2, 1.0, 0.0, false, {KVNODE_MEDIAREAD, KVNODE_MONOSPREAD}, {0, 0}},
      {"stereo into 5.1", 44100, 2, 6, 1.0, 0.0, false, {KVNODE_MEDIAREAD}, {0}},
      {"mono half-rate backwards slow",
       22050, 1, 2, -0.5, 0.0, false,
       {KVNODE_MEDIAREAD, KVNODE_REVERSE, KVNODE_RESAMPLE, KVNODE_MONOSPREAD},
       {0, 0, 4.0, 0}},
      {"loop", 44100, 2, 2, 1.0, 120.0, true, {KVNODE_LOOP}, {0}},
      {"loop backwards", 44100, 2, 2, -1.0, 120.0, true, {KVNODE_LOOP, KVNODE_REVERSE}, {0, 0}},
  };
  FakeStream stream;
  stream.SetFrames(1000);
  alignas(8) BYTE loopStorage[64] = {};  // never read by a build
  for (const SourceChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is shared by all rows, so its format has to be rewritten before each build.
    SetStreamFormat(stream, c.mediaChannels, c.mediaRate);
    tKVSOURCEDESC d = SourceTestDesc(&stream.stream, SourceFloatFormat(c.outChannels), c.rate, c.stretch);
    // A loop pointer that is set makes the chain start with the loop node in place of the media
    // read.
    if (c.loop) d.loop = reinterpret_cast<tKVLOOP*>(loopStorage);
    CEventSource s;
    ASSERT_EQ(EventSource_Build(&s, &d), S_OK);
    std::vector<double> ratios;
    EXPECT_EQ(SourceChainKinds(s, &ratios), c.kinds);
    // This has to stop the test on a mismatch, since the next loop indexes both vectors by the
    // same i.
    ASSERT_EQ(ratios.size(), c.ratios.size());
    for (size_t i = 0; i < ratios.size(); ++i) EXPECT_DOUBLE_EQ(ratios[i], c.ratios[i]) << "node " << i;
    EventSource_Destruct(&s);
  }
}

// Every source is first built from a good description, so the test shows that a failed build
// withdraws the earlier chain rather than leaving it ready to render.
TEST(EventSourceChain, ANodeThatCannotStartFailsTheBuildAndTheSourceIsNeverRendered) {
  struct FailCase {
    const char* name;
    WAVEFORMATEX out;
    double rate;
    double stretch;
    INT32 method;
    HRESULT expected;
  };
  const FailCase cases[] = {
      // The stretch has no 24-bit working form.
      {"stretch of 24-bit output", SourceTestFormat(kTagPcm, 2, 44100, 24), 1.0, 1.5, 4, E_FAIL},
      {"no copy kernel", SourceTestFormat(0x7777, 2, 44100, 32), 1.0, 0.0, 4, E_NOTIMPL},
      {"stretch method past the table", SourceFloatFormat(), 1.0, 1.5, 19, E_INVALIDARG},
      {"rate factor 0", SourceFloatFormat(), 0.0, 0.0, 4, E_INVALIDARG},
  };
  FakeStream stream;
  stream.SetFrames(1000);
  // The scratch pair is made by hand because this test does not use the reader fixture; all cases
  // share it.
  tKVSOURCESCRATCH* scratch = nullptr;
  ASSERT_EQ(SourceScratch_Create(0, FALSE, &scratch), S_OK);
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    CEventSource s;
    tKVSOURCEDESC good = SourceTestDesc(&stream.stream, SourceFloatFormat());
    ASSERT_EQ(EventSource_Build(&s, &good), S_OK);
    tKVSOURCEDESC d = SourceTestDesc(&stream.stream, c.out, c.rate, c.stretch);
    // SourceTestDesc has already set method 4, so the row's own method must be written after it.
    d.stretchMethod = c.method;
    EXPECT_EQ(EventSource_Build(&s, &d), c.expected);
    EXPECT_EQ(s.built, 0);
    // Starting from a non-null pointer proves that the failing render itself clears the output.
    void* out = &s;
    EXPECT_EQ(EventSource_Render(&s, scratch, 0, 64, KVSOURCE_READ_WAIT, &out), E_UNEXPECTED);
    EXPECT_EQ(out, nullptr);
    // The caller's comparison never mistakes the failed piece for built.
    EXPECT_NE(EventSource_Update(&s, &d), S_FALSE);
    // Destruct runs here on a source whose last build failed, so it has to accept that state.
    EventSource_Destruct(&s);
  }
  SourceScratch_Destroy(&scratch);
}

// The resampler's prime count serves as evidence: it stays put while the source is kept and drops
// to 0 when the source is rebuilt.
TEST_F(EventSourceReaderFixture, AnEqualDescriptionKeepsTheSourceAndAnyChangedWordRebuildsIt) {
  // Rate 2.0 is chosen because it puts a resampler into the chain; at rate 1.0 there would be no
  // counter to watch.
  tKVSOURCEDESC d = SourceTestDesc(&stream.stream, SourceFloatFormat(), 2.0);
  ASSERT_EQ(EventSource_Update(&source, &d), S_OK);
  void* out = nullptr;
  ASSERT_EQ(EventSource_Render(&source, scratch, 1000, 256, KVSOURCE_READ_WAIT, &out), S_OK);
  // This reference is read again after the rebuild below, so it relies on the node storage staying
  // in place across builds.
  const CResampleNode& resampler = source.nodes->resample[0];
  // Rendering began at 1000 rather than 0, so the resampler had earlier frames to prime from.
  ASSERT_EQ(resampler.Primes(), 1);
  // The copy has another address but equal contents, so S_FALSE shows that the contents are
  // compared.
  tKVSOURCEDESC same = d;
  EXPECT_EQ(EventSource_Update(&source, &same), S_FALSE);
  // Position 1256 is 1000 + 256, exactly where the last block ended, so this read is no jump.
  ASSERT_EQ(EventSource_Render(&source, scratch, 1256, 256, KVSOURCE_READ_WAIT, &out), S_OK);
  EXPECT_EQ(resampler.Primes(), 1) << "the kept source continued without a reset";
  tKVSOURCEDESC quality = d;
  quality.resampleQuality = 2;
  EXPECT_EQ(EventSource_Update(&source, &quality), S_OK);
  EXPECT_EQ(resampler.Primes(), 0) << "rebuilt";
}

TEST_F(EventSourceReaderFixture, MediaReadsGiveZerosBeforeTheStartAndWrapLoopMedia) {
  // Output in the media's own format: frames come through unchanged.
  const WAVEFORMATEX out = SourceTestFormat(kTagPcm, 2, 44100, 24);
  tKVSOURCEDESC d = SourceTestDesc(&stream.stream, out);
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  void* data = nullptr;
  // Positions -100 to 199 straddle the media start: 100 frames of silence, then media frames 0 to
  // 199.
  ASSERT_EQ(EventSource_Render(&source, scratch, -100, 300, KVSOURCE_READ_WAIT, &data), S_OK);
  const BYTE* p = static_cast<const BYTE*>(data);
  EXPECT_TRUE(AllZero(p, 100 * kReaderFrameBytes));
  ExpectMediaFrames(p + 100 * kReaderFrameBytes, 0, 200, 1);

  // Inside one loaded block the frames are handed on from the block itself.
  ASSERT_EQ(EventSource_Render(&source, scratch, 10, 100, KVSOURCE_READ_WAIT, &data), S_OK);
  ExpectMediaFrames(static_cast<const BYTE*>(data), 10, 100, 1);
  // A pointer outside both scratch buffers shows that no copy was made.
  EXPECT_NE(data, static_cast<void*>(scratch->aligned[0]));
  EXPECT_NE(data, static_cast<void*>(scratch->aligned[1]));

  // Past the end without loop media: silence; with it: frame 0 follows.
  ASSERT_EQ(EventSource_Render(&source, scratch, kFrames - 50, 100, KVSOURCE_READ_WAIT, &data), S_OK);
  // The media has 40000 frames, so the first 50 output frames are media frames 39950 to 39999 and
  // the other 50 lie past the end.
  ExpectMediaFrames(static_cast<const BYTE*>(data), kFrames - 50, 50, 1);
  EXPECT_TRUE(AllZero(static_cast<const BYTE*>(data) + 50 * kReaderFrameBytes, 50 * kReaderFrameBytes));
  d.loopMedia = 1;
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  ASSERT_EQ(EventSource_Render(&source, scratch, kFrames - 50, 100, KVSOURCE_READ_WAIT, &data), S_OK);
  ExpectMediaFrames(static_cast<const BYTE*>(data), kFrames - 50, 50, 1);
  ExpectMediaFrames(static_cast<const BYTE*>(data) + 50 * kReaderFrameBytes, 0, 50, 1);
}

TEST_F(EventSourceReaderFixture, ReversedPiecesPlayBackFromTheFrameBeforeTheirStart) {
  const WAVEFORMATEX out = SourceTestFormat(kTagPcm, 2, 44100, 24);
  tKVSOURCEDESC d = SourceTestDesc(&stream.stream, out, -1.0);
  d.startTime = SourceTimeOf(1000, 44100);
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  // The start time is truncated to 226757 units of 100 ns, which converts back to about 999.998
  // frames; the build must therefore round to reach 1000, as cutting off the fraction would give
  // 999.
  ASSERT_EQ(source.mediaStartFrame, 1000);
  void* data = nullptr;
  // Position 0 yields media frames 999 down to 960, and position 300 yields 699 down to 660.
  for (const LONGLONG p : {0LL, 300LL}) {
    ASSERT_EQ(EventSource_Render(&source, scratch, p, 40, KVSOURCE_READ_WAIT, &data), S_OK);
    // Output frame p + i is media frame start - p - 1 - i.
    ExpectMediaFrames(static_cast<const BYTE*>(data), 1000 - p - 1, 40, -1);
  }
}

// Eight blocks of 333 frames are rendered end to end and kept, then compared with one render of
// all 2664 frames from a second source.
TEST_F(EventSourceReaderFixture, ContinuousReadsNeverResetTheResamplerAndAJumpPrimesItOnce) {
  tKVSOURCEDESC d = SourceTestDesc(&stream.stream, SourceFloatFormat(), 2.0);
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  const CResampleNode& resampler = source.nodes->resample[0];
  void* data = nullptr;
  LONGLONG position = 0;
  std::vector<float> pieces;
  for (int block = 0; block < 8; ++block, position += 333) {
    ASSERT_EQ(EventSource_Render(&source, scratch, position, 333, KVSOURCE_READ_WAIT, &data), S_OK);
    ASSERT_NE(data, nullptr);
    const float* f = static_cast<const float*>(data);
    // The samples are copied out at once because the returned pointer is only borrowed and later
    // renders reuse the same scratch.
    pieces.insert(pieces.end(), f, f + 333 * 2);
  }
  // A fresh converter at position 0 has no history to prime.
  EXPECT_EQ(resampler.Primes(), 0);
  // The blocks ended at 2664, so 5000 is a jump and primes the resampler; 5333 follows on from it
  // and must not prime again.
  ASSERT_EQ(EventSource_Render(&source, scratch, 5000, 333, KVSOURCE_READ_WAIT, &data), S_OK);
  ASSERT_EQ(EventSource_Render(&source, scratch, 5333, 333, KVSOURCE_READ_WAIT, &data), S_OK);
  EXPECT_EQ(resampler.Primes(), 1);

  // The block size does not change the samples.
  CEventSource whole;
  // A separate source starts with no resampler history, as the first one did at position 0.
  ASSERT_EQ(EventSource_Build(&whole, &d), S_OK);
  ASSERT_EQ(EventSource_Render(&whole, scratch, 0, 333 * 8, KVSOURCE_READ_WAIT, &data), S_OK);
  const float* f = static_cast<const float*>(data);
  for (size_t i = 0; i < pieces.size(); ++i) ASSERT_NEAR(f[i], pieces[i], 1e-6f) << "sample " << i;
  EventSource_Destruct(&whole);
}

TEST_F(EventSourceReaderFixture, RenderingNoFramesOnlySizesTheScratch) {
  tKVSOURCEDESC d = SourceTestDesc(&stream.stream, SourceFloatFormat(1), 1.0);
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  // A non-null start value makes the null check below meaningful.
  void* data = &source;
  ASSERT_EQ(EventSource_Render(&source, scratch, 0, 0, KVSOURCE_READ_WAIT, &data), S_OK);
  EXPECT_EQ(data, nullptr);
  // With no frames to deliver, the render must leave no read pending.
  EXPECT_EQ(Reader_GetOutstanding(reader), 0);
  // The flags are 0, so this render does not wait for media; only its success and the scratch size
  // are checked, not the samples.
  ASSERT_EQ(EventSource_Render(&source, scratch, 0, 4096, 0, &data), S_OK);
  // Mono float output takes 4 bytes a frame, so 4096 frames need at least 16384 bytes.
  EXPECT_GE(scratch->bytes, 4096u * 4u);
}

TEST_F(EventSourceReaderFixture, AZeroCopyReadOfABlockNotLoadedFailsUnlessTheCallerWaits) {
  // Output in the media's own format needs no conversion, which is what allows a read without a
  // copy.
  const WAVEFORMATEX out = SourceTestFormat(kTagPcm, 2, 44100, 24);
  tKVSOURCEDESC d = SourceTestDesc(&stream.stream, out);
  ASSERT_EQ(EventSource_Build(&source, &d), S_OK);
  Reader_Hold(reader, TRUE);  // nothing is issued: the block stays unloaded
  void* data = nullptr;
  const HRESULT noWait = EventSource_Render(&source, scratch, 20000, 64, 0, &data);
  // The hold must end before the waiting render below, which needs the block to be loaded.
  Reader_Hold(reader, FALSE);
  EXPECT_EQ(noWait, E_FAIL);
  ASSERT_EQ(EventSource_Render(&source, scratch, 20000, 64, KVSOURCE_READ_WAIT, &data), S_OK);
  ExpectMediaFrames(static_cast<const BYTE*>(data), 20000, 64, 1);
}

}  // namespace tarn_test
