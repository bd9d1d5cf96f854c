// Audio through chains of kit plug-ins, compared sample for sample with the
// same float operations and the kernel's conversions done here.
#include <gtest/gtest.h>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/dsp/kernels/copy.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Builds a graph that ends in a receiver, adds kit plug-ins, plays a generated signal in blocks of
// 441 stereo frames and compares what arrives with values computed in the test. The comparison is
// exact, so the expected samples go through the same operations in the same order as in the chain.
// Plug-ins, gains and bypass settings are in place before playing starts. The graph is a local of
// each test and so goes away before the fixture's receiver and COM scope.
class FxChain : public ::testing::Test {
 protected:
  void SetUp() override { fxtest::RegisterKit(); }
  fxtest::ComScope com_;
  fxtest::Receiver out_;
};

// Gains run from 0.75 upwards in steps of 0.01, so the longest chain ends near 1.06 and the signal
// doesn't simply fade out.
TEST_F(FxChain, GainChainsAreBitExact) {
  for (int length : {1, 8, 32}) {
    SCOPED_TRACE(length);
    // A receiver of its own for each length keeps the samples of the previous round out of the
    // comparison.
    fxtest::Receiver out;
    auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
    std::vector<float> gains;
    for (int i = 0; i < length; ++i) {
      gains.push_back(0.75f + 0.01f * static_cast<float>(i));
      auto w = fxtest::Add(graph.get(), CLSID_FxKitGain);
      fxtest::SetGain(w.get(), gains.back());
    }
    const auto signal = fxtest::Signal(441 * 2 * 5);
    fxtest::Play(graph.get(), signal, 2, 441);
    std::vector<float> expected = signal;
    // Multiplies by one gain after another, as the chain does. Folding the gains into one product
    // first would round differently and break the exact match.
    for (float& s : expected)
      for (float g : gains) s *= g;
    EXPECT_EQ(out.samples, expected);
    graph->Stop(FALSE);
    graph->Disconnect();
  }
}

TEST_F(FxChain, EmptyChainPassesBlocksFlaggedAsAfterRun) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  const auto signal = fxtest::Signal(441 * 2 * 3);
  fxtest::Play(graph.get(), signal, 2, 441);
  EXPECT_EQ(out_.samples, signal);
  // Three blocks arrive, and the first alone carries flag 1.
  EXPECT_EQ(out_.flags, (std::vector<LONG>{1, 0, 0}));
}

TEST_F(FxChain, DeliverBeforeRunIsRefused) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  BYTE* data = nullptr;
  LONG bytes = 0;
  ASSERT_EQ(graph->GetBuffer(&data, &bytes), S_OK);
  // A buffer can be had before the graph runs, but handing it on is refused. The 8 bytes are one
  // stereo float frame.
  EXPECT_EQ(graph->Deliver(data, 8, 0, 0, FALSE), E_UNEXPECTED);
}

TEST_F(FxChain, SixteenBitPlugInInFloatChainConvertsBothWays) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  auto gain = fxtest::Add(graph.get(), CLSID_FxKitGain);
  fxtest::SetGain(gain.get(), 0.5f);
  auto pcm = fxtest::Add(graph.get(), CLSID_FxKitPcm16);
  WAVEFORMATEX in{};
  ASSERT_EQ(pcm->GetValue(KVWRAP_VALUE_INPUT_TYPE0 + 1, &in), S_OK);  // the negotiated type
  // Tag 1 is integer PCM and tag 3 is IEEE float, so the plug-in was given 16-bit input although
  // the chain itself is float.
  EXPECT_EQ(in.wFormatTag, 1);
  EXPECT_EQ(in.wBitsPerSample, 16);

  const auto signal = fxtest::Signal(441 * 2 * 4);
  fxtest::Play(graph.get(), signal, 2, 441);

  const WAVEFORMATEX f = fxtest::FloatStereo();
  const WAVEFORMATEX p16 = fxtest::Format(1, 2, 44100, 16);
  std::vector<float> expected = signal;
  // Follows the signal's path step by step: gain in float, conversion to 16 bits, inversion by the
  // plug-in, conversion back to float. Both conversions use the kernel, so their rounding matches
  // the chain's.
  for (float& s : expected) s *= 0.5f;
  std::vector<SHORT> pcmBlock(expected.size());
  ASSERT_EQ(KvAudio_Copy(&p16, pcmBlock.data(), &f, expected.data(), static_cast<LONG>(expected.size() / 2), 1.0f),
            S_OK);
  // Negating -32768 gives 32768, which doesn't fit a SHORT and is held at 32767; 100 simply
  // becomes -100.
  for (SHORT& s : pcmBlock) s = static_cast<SHORT>(std::min(32767, -static_cast<int>(s)));
  ASSERT_EQ(KvAudio_Copy(&f, expected.data(), &p16, pcmBlock.data(), static_cast<LONG>(expected.size() / 2), 1.0f),
            S_OK);
  EXPECT_EQ(out_.samples, expected);
}

// The audio must be the same in both modes; what differs is whether the bypassed plug-in still
// sees the blocks. Without skipping it receives all three, with skipping none.
TEST_F(FxChain, BypassWithAndWithoutSkipping) {
  struct Case {
    BOOL skip;
    LONG receivedBlocks;
  } cases[] = {{FALSE, 3}, {TRUE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.skip);
    fxtest::Receiver out;
    auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
    auto first = fxtest::Add(graph.get(), CLSID_FxKitGain);
    auto bypassed = fxtest::Add(graph.get(), CLSID_FxKitGain);
    fxtest::SetGain(first.get(), 0.5f);
    fxtest::SetGain(bypassed.get(), 0.25f);
    graph->SetSkipBypassed(c.skip);
    ASSERT_EQ(bypassed->SetBypass(TRUE), S_OK);
    EXPECT_EQ(bypassed->IsBypassed(), S_OK);
    DWORD value = 0;
    EXPECT_EQ(bypassed->GetValue(KVWRAP_VALUE_BYPASS, &value), S_OK);
    EXPECT_EQ(value, 1u);
    const auto signal = fxtest::Signal(441 * 2 * 3);
    fxtest::Play(graph.get(), signal, 2, 441);
    std::vector<float> expected = signal;
    // Holds the first gain alone; a bypass that failed would show as an extra factor of 0.25.
    for (float& s : expected) s *= 0.5f;
    EXPECT_EQ(out.samples, expected);
    PlatComPtr<IFxKitControl> control;
    ASSERT_EQ(bypassed->QueryFilterInterface(IID_IFxKitControl, control.putVoid()), S_OK);
    EXPECT_EQ(control->ReceivedBlocks(), c.receivedBlocks);
  }
}

TEST_F(FxChain, BypassAllPassesInputAndEndsWhenOnePlugInReturns) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  auto a = fxtest::Add(graph.get(), CLSID_FxKitGain);
  auto b = fxtest::Add(graph.get(), CLSID_FxKitGain);
  fxtest::SetGain(a.get(), 0.5f);
  fxtest::SetGain(b.get(), 0.5f);
  // Selecting state 2 puts the whole chain on bypass, so the signal comes out unchanged instead of
  // at a quarter of its level.
  ASSERT_EQ(graph->SelectState(2), S_OK);
  DWORD all = 0;
  ASSERT_EQ(graph->GetProperty(KVGRAPH_PROP_BYPASSALL, &all), S_OK);
  EXPECT_EQ(all, 1u);
  const auto signal = fxtest::Signal(441 * 2 * 2);
  fxtest::Play(graph.get(), signal, 2, 441);
  EXPECT_EQ(out_.samples, signal);

  // Bringing one plug-in back clears the chain-wide property, while the other plug-in keeps its
  // own bypass.
  ASSERT_EQ(a->SetBypass(FALSE), S_OK);
  ASSERT_EQ(graph->GetProperty(KVGRAPH_PROP_BYPASSALL, &all), S_OK);
  EXPECT_EQ(all, 0u);
  EXPECT_EQ(b->IsBypassed(), S_OK);
}

TEST_F(FxChain, LatencyPlugInDeliversOneBlockLate) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  auto late = fxtest::Add(graph.get(), CLSID_FxKitLatency);
  fxtest::SetGain(late.get(), 2.0f);
  const auto signal = fxtest::Signal(441 * 2 * 4);
  fxtest::Play(graph.get(), signal, 2, 441);
  // One block of 882 samples is still inside the plug-in when the comparison is made, so three of
  // the four blocks are expected, with no silence standing in for the missing one. Stopping the
  // graph comes after the check for that reason.
  std::vector<float> expected(signal.begin(), signal.end() - 441 * 2);
  for (float& s : expected) s *= 2.0f;
  EXPECT_EQ(out_.samples, expected);
  graph->Stop(FALSE);
}

TEST_F(FxChain, TailPlugInFollowsItsRecursion) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  fxtest::Add(graph.get(), CLSID_FxKitTail);
  const auto signal = fxtest::Signal(441 * 2 * 3);
  fxtest::Play(graph.get(), signal, 2, 441);
  std::vector<float> expected = signal;
  float last[2] = {};
  for (size_t i = 0; i < expected.size(); ++i) {
    // Each output is the input plus half the previous output of the same channel; i % 2 picks the
    // channel. An input of 1, 0, 0 on one channel gives 1, 0.5, 0.25. The state runs on across
    // block borders.
    last[i % 2] = expected[i] + 0.5f * last[i % 2];
    expected[i] = last[i % 2];
  }
  EXPECT_EQ(out_.samples, expected);
}

TEST_F(FxChain, OwnAllocatorSamplesArriveWrapped) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  auto own = fxtest::Add(graph.get(), CLSID_FxKitOwnAllocator);
  fxtest::SetGain(own.get(), 0.5f);
  const auto signal = fxtest::Signal(441 * 2 * 6);
  fxtest::Play(graph.get(), signal, 2, 441);
  std::vector<float> expected = signal;
  for (float& s : expected) s *= 0.5f;
  // Comparing the full vector also catches a block that is lost, repeated or out of order among
  // the six.
  EXPECT_EQ(out_.samples, expected);
}

TEST_F(FxChain, SurroundChainRefusesAPlugInThatWantsOtherFormats) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::Format(3, 6, 44100, 32));
  PlatComPtr<IKvFilterWrapper> w;
  EXPECT_EQ(graph->AddPlugIn(CLSID_FxKitPcm16, nullptr, w.put(), nullptr), KVERR_PLUGINSMEDIATYPE);
  // Starts at -1 so that a property call that writes nothing can't pass for a count of 0.
  LONG count = -1;
  graph->GetProperty(KVGRAPH_PROP_COUNT, &count);
  EXPECT_EQ(count, 0);
}

// Checks the negotiation and plays no audio: the channel count drops to one while the format stays
// float.
TEST_F(FxChain, MonoOnlyPlugInInStereoChainGetsMono) {
  auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
  auto mono = fxtest::Add(graph.get(), CLSID_FxKitMono);
  WAVEFORMATEX in{};
  ASSERT_EQ(mono->GetValue(KVWRAP_VALUE_INPUT_TYPE0 + 1, &in), S_OK);
  EXPECT_EQ(in.nChannels, 1);
  EXPECT_EQ(in.wFormatTag, 3);
}

}  // namespace
