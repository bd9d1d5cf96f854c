// The track graph: blocks processed in place, a chain that runs dry, the
// probe and the tail measurement.
#include <gtest/gtest.h>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/trackgraph.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Exercises a track graph that processes the caller's block in place, including a chain that has
// no output ready yet. The fixture creates the track graph, AddKit puts plug-ins into its chain,
// and the tests then call Init and Start before ProcessInPlace, or use Probe and MeasureTail
// instead. DryNotices records the flag of each output notice, so a test can count how often the
// chain ran dry.
struct DryNotices {
  std::vector<LONG> flags;
  static LONG Notify(IKvTrkGraph*, UINT code, void* context, LONG flag) {
    if (code == KVTRK_NOTIFY_OUTPUT) static_cast<DryNotices*>(context)->flags.push_back(flag);
    return 0;
  }
};

// Holds one track graph per test. Tests that need several call TearDown themselves and create the
// next, so TearDown has to cope with a track graph that was never started or initialized.
class FxTrackGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    fxtest::RegisterKit();
    ASSERT_EQ(KvMixer_CreateTrackGraph(track_.put()), S_OK);
  }
  // Detaches the callback first, then stops, drops the chain and uninitializes. The early return
  // covers a failed creation, where there is nothing to undo.
  void TearDown() override {
    if (!track_) return;
    track_->SetHostCallback(nullptr, nullptr);
    track_->Stop();
    track_->SetGraph(nullptr);
    track_->Uninit();
  }
  PlatComPtr<IKVGraphBuilder> Graph() {
    PlatComPtr<IKVGraphBuilder> graph;
    EXPECT_EQ(track_->GetGraph(graph.put()), S_OK);
    return graph;
  }
  // Sets the gain on the filter before adding it, so the chain never holds the plug-in with
  // another value.
  void AddKit(REFCLSID clsid, float gain) {
    PlatComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid()), S_OK);
    PlatComPtr<IFxKitControl> control;
    filter->QueryInterface(IID_IFxKitControl, control.putVoid());
    control->SetGain(gain);
    ASSERT_EQ(Graph()->AddFilter(filter.get(), nullptr), S_OK);
  }
  fxtest::ComScope com_;
  PlatComPtr<IKvTrkGraph> track_;
};

TEST_F(FxTrackGraph, CallsBeforeInitAreRefused) {
  float block[8] = {};
  EXPECT_EQ(track_->ProcessInPlace(block, 0, 4, FALSE, FALSE), E_UNEXPECTED);
  EXPECT_EQ(track_->Start(0), E_UNEXPECTED);
  EXPECT_EQ(track_->Read(block, 4), E_UNEXPECTED);
  // Uninit is the exception: with nothing to undo it reports S_FALSE instead of an error.
  EXPECT_EQ(track_->Uninit(), S_FALSE);
}

TEST_F(FxTrackGraph, InPlaceChainGivesEveryBlockBackAtOnce) {
  const WAVEFORMATEX format = fxtest::FloatStereo();
  ASSERT_EQ(track_->Init(&format, 100000, nullptr, FALSE), S_OK);
  AddKit(CLSID_FxKitGain, 0.5f);
  ASSERT_EQ(track_->Start(0), S_OK);
  // Uneven lengths, one of them only 7 frames, show that a block need not match a fixed size. The
  // return value is the number of frames given back, here all of them.
  for (LONG frames : {441, 1000, 7}) {
    SCOPED_TRACE(frames);
    auto block = fxtest::Signal(static_cast<size_t>(frames) * 2);
    auto expected = block;
    for (float& s : expected) s *= 0.5f;
    EXPECT_EQ(track_->ProcessInPlace(block.data(), 0, frames, FALSE, FALSE), frames);
    EXPECT_EQ(block, expected);
  }
}

TEST_F(FxTrackGraph, LatencyMakesTheChainDryOnce) {
  struct Case {
    BOOL passWhenDry;
    // The latency plug-in has nothing to give for the first block. The call then returns 0 frames,
    // or all 441 with the input passed through when passWhenDry is set.
    LONG firstResult;
  } cases[] = {{FALSE, 0}, {TRUE, 441}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passWhenDry);
    // Each case starts from a new track graph, since passWhenDry is fixed at Init and the dry
    // notice comes only once.
    TearDown();
    track_ = nullptr;
    ASSERT_EQ(KvMixer_CreateTrackGraph(track_.put()), S_OK);
    DryNotices notices;
    track_->SetNotify(&DryNotices::Notify, &notices);
    const WAVEFORMATEX format = fxtest::FloatStereo();
    ASSERT_EQ(track_->Init(&format, 100000, nullptr, c.passWhenDry), S_OK);
    AddKit(CLSID_FxKitLatency, 2.0f);
    ASSERT_EQ(track_->Start(0), S_OK);
    auto block = fxtest::Signal(441 * 2);
    const auto input = block;
    EXPECT_EQ(track_->ProcessInPlace(block.data(), 0, 441, FALSE, FALSE), c.firstResult);
    EXPECT_EQ(notices.flags, std::vector<LONG>{0});
    if (c.passWhenDry) {
      EXPECT_EQ(block, input);
      EXPECT_EQ(track_->ProcessInPlace(block.data(), 441, 441, FALSE, FALSE), 441);
      EXPECT_EQ(block, input);
    }
    // Still one notice, even after the second block in the pass-through case: later blocks don't
    // repeat it.
    EXPECT_EQ(notices.flags.size(), 1u);
  }
}

TEST_F(FxTrackGraph, ProbeTellsWhetherTheChainKeepsUp) {
  for (const CLSID* clsid : {&CLSID_FxKitGain, &CLSID_FxKitLatency}) {
    TearDown();
    track_ = nullptr;
    ASSERT_EQ(KvMixer_CreateTrackGraph(track_.put()), S_OK);
    const WAVEFORMATEX format = fxtest::FloatStereo();
    ASSERT_EQ(track_->Init(&format, 100000, nullptr, FALSE), S_OK);
    AddKit(*clsid, 1.0f);
    // Probe returns 1 when the chain falls behind, as with the latency plug-in, and 0 when output
    // keeps pace with input.
    EXPECT_EQ(track_->Probe(), *clsid == CLSID_FxKitLatency ? 1 : 0);
  }
}

TEST_F(FxTrackGraph, TailMeasurementRefusalsAndResults) {
  LONG tail = -1;
  const WAVEFORMATEX pcm = fxtest::Format(1, 2, 44100, 16);
  const WAVEFORMATEX slow = fxtest::Format(3, 2, 50, 32);
  const WAVEFORMATEX format = fxtest::FloatStereo();
  GUID reserved = GUID_NULL;
  // Each of these three calls differs from the accepted one below in a single argument: 16-bit
  // integer samples, a rate of 50, or a GUID that isn't null.
  EXPECT_EQ(track_->MeasureTail(reserved, &pcm, 100000, &tail, nullptr), E_UNEXPECTED);
  EXPECT_EQ(track_->MeasureTail(reserved, &slow, 100000, &tail, nullptr), E_UNEXPECTED);
  reserved.Data1 = 1;
  EXPECT_EQ(track_->MeasureTail(reserved, &format, 100000, &tail, nullptr), E_UNEXPECTED);

  Graph();  // an empty chain: no tail
  EXPECT_EQ(track_->MeasureTail(GUID_NULL, &format, 100000, &tail, nullptr), S_FALSE);
  // S_FALSE still writes the result: tail goes from -1 to 0.
  EXPECT_EQ(tail, 0);

  AddKit(CLSID_FxKitTail, 1.0f);
  EXPECT_EQ(track_->MeasureTail(GUID_NULL, &format, 100000, &tail, nullptr), S_OK);
  EXPECT_GT(tail, 0);
  // Halving brings the echo below one part in 16 million after 24 steps, so 64 is a roomy upper
  // bound.
  EXPECT_LT(tail, 64);  // the echo halves every frame
}

}  // namespace
