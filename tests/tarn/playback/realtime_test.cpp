// Steady-state mixing work allocates nothing and never waits: the kernels,
// the pan laws, the envelope-shaped track-to-bus step over the track's ring,
// and reader requests the cache serves.
#include <gtest/gtest.h>

#include "mix_fixture.h"
#include "platform/threads/rtprobe.h"
#include "playback/kernels.h"
#include "playback/panlaw.h"
#include "playback/trackmix.h"
#include "reader_fixture.h"
#include "support/rt_alloc_probe.h"

namespace {

// Both tests do whatever may allocate or block first, such as filling buffers, adding envelopes or
// reading the block in. They then reset the probe, run 1000 rounds inside a PlatRtSpan and read
// the totals once the span has closed. Setup moved into the span would count against the code
// under test.
class MixRealTime : public tarn_test::MixTest {};

TEST_F(MixRealTime, KernelsLawsAndTheTrackStepAllocateNothing) {
  const LONG block = 512;
  // The last round starts at frame 999 * 8 = 7992 and needs 512 more, 8504 in all, within the 8512
  // filled.
  FillBuffer(1000 * 8 + block);
  AddEnvelope(KVENV_VOLUME, {{0, 1.0f, 4}, {tarn_test::kQuarterTicks / 4, 0.5f, 1}});
  AddEnvelope(KVENV_PAN, {{0, 1.0f, 1}, {tarn_test::kQuarterTicks / 8, -1.0f, 1}});
  std::vector<float> out(2 * block), scratch(2 * block);
  const float gains[2] = {0.5f, 0.7f};
  tKVGAINREC rec{0.5f, 0.7f, -0.3f, 0.2f, 0.5f, 0, 0x3F};
  Plat_RtProbeReset();
  {
    PlatRtSpan span;
    for (int i = 0; i < 1000; ++i) {
      float m[4];
      PanLaw_Matrix(&rec, m, static_cast<DWORD>(i % 5), KVSPK_FRONTPAIR);
      Kernel_Matrix(out.data(), source.data(), block, m, TRUE);
      Kernel_Gain(out.data(), source.data(), block, gains, FALSE);
      void* data;
      LONG run;
      ASSERT_EQ(ring->GetReadPointer(i * 8, &data, &run), S_OK);
      ASSERT_EQ(Track_MixIntoBus(nullptr, track, KVMIXBUS_AUDIO, 0, 1, 0, 0, &format, out.data(), scratch.data(),
                                 i * 8, 0, block, 0.8f, 1),
                1);
    }
  }
  const PlatRtProbeCounts counts = Plat_RtProbeTotals();
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.waits, 0u);
}

class ReaderRealTime : public tarn_test::ReaderFixture {};

TEST_F(ReaderRealTime, RequestsTheCacheServesAllocateNothing) {
  WriteAudio(20000);
  tarn_test::FakeStream s;
  Bind(s, 20000);
  Make();
  HRESULT hr;
  // Kept referenced through the loop, so the block cannot be reused for other data while the
  // rounds expect it.
  tKVREADBLOCK* warm = Reader_Request(1, reader, &s.stream, KVREAD_DIRECT, 0, 1, &hr);
  ASSERT_NE(warm, nullptr);
  ASSERT_EQ(Block_WaitRead(warm, INFINITE), S_OK);
  Plat_RtProbeReset();
  {
    PlatRtSpan span;
    for (int i = 0; i < 1000; ++i) {
      // Frames 0 to 99 take 600 bytes, all inside the one warm block.
      tKVREADBLOCK* b = Reader_Request(1, reader, &s.stream, KVREAD_DIRECT, i % 100, 1, &hr);
      ASSERT_EQ(b, warm);
      Block_Release(b);
    }
  }
  const PlatRtProbeCounts counts = Plat_RtProbeTotals();
  EXPECT_EQ(counts.allocations, 0u);
  EXPECT_EQ(counts.waits, 0u);
  Block_Release(warm);
}

}  // namespace
