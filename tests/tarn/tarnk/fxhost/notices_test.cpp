// Automation notices to the graph's host callback, and plug-ins that throw
// or fault while they process.
#include <gtest/gtest.h>

#include "tests/tarn/tarnk/fxhost/fxtest_support.h"

namespace {

// Keeps the notices in arrival order. The graph holds a bare pointer to this object as its
// context, so it must outlive the registration; both tests declare it before the graph, which is
// therefore destroyed first.
struct Notices {
  struct Notice {
    UINT code;
    DWORD node;
    LONGLONG duration;
    DWORD flags;
  };
  std::vector<Notice> seen;
  // Returned for KVHOST_CB_AUTOMATION alone. With S_FALSE the plug-in is turned down, and neither
  // block nor gone notices are expected for it.
  HRESULT answerToAutomation = S_OK;

  static HRESULT Callback(IKVGraphBuilder*, UINT code, void* context, DWORD node, IMediaParams* params,
                          IMediaParamInfo* info, LONGLONG, LONGLONG duration, DWORD flags) {
    auto* self = static_cast<Notices*>(context);
    if (code <= KVHOST_CB_BLOCK) {
      EXPECT_NE(params, nullptr);
      EXPECT_NE(info, nullptr);
    }
    self->seen.push_back({code, node, duration, flags});
    return code == KVHOST_CB_AUTOMATION ? self->answerToAutomation : S_OK;
  }
  size_t Count(UINT code) const {
    return static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [&](const Notice& n) { return n.code == code; }));
  }
};

class FxNotices : public ::testing::Test {
 protected:
  void SetUp() override { fxtest::RegisterKit(); }
  fxtest::ComScope com_;
  fxtest::Receiver out_;
};

TEST_F(FxNotices, OnlyPlugInsWithMediaParametersAreAnnounced) {
  struct Case {
    HRESULT answer;
    size_t blockNotices;
  } cases[] = {{S_OK, 2}, {S_FALSE, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Notices notices;
    notices.answerToAutomation = c.answer;
    auto graph = fxtest::MakeGraph(&out_, fxtest::FloatStereo());
    graph->SetHostCallback(&Notices::Callback, &notices);
    fxtest::Add(graph.get(), CLSID_FxKitGain);
    fxtest::Add(graph.get(), CLSID_FxKitParams);
    EXPECT_EQ(notices.Count(KVHOST_CB_AUTOMATION), 1u);
    // 1764 samples over 2 channels are 882 frames, or two blocks of 441, hence two block notices
    // for the one announced plug-in.
    fxtest::Play(graph.get(), fxtest::Signal(441 * 2 * 2), 2, 441);
    EXPECT_EQ(notices.Count(KVHOST_CB_BLOCK), c.blockNotices);
    for (const auto& n : notices.seen) {
      // Nodes count from 0 in chain order, so a notice for the gain plug-in would carry 0.
      EXPECT_EQ(n.node, 1u);
      if (n.code == KVHOST_CB_BLOCK) {
        // 441 frames at 44100 Hz last 10 ms, which is 100000 units of 100 ns.
        EXPECT_EQ(n.duration, 100000);
      }
    }
    graph->Stop(FALSE);
    graph->Disconnect();
    // Emptied first, so that the count below sees only what taking the callback away sends to the
    // old one.
    notices.seen.clear();
    graph->SetHostCallback(nullptr, nullptr);
    EXPECT_EQ(notices.Count(KVHOST_CB_AUTOMATIONGONE), c.answer == S_OK ? 1u : 0u);
  }
}

TEST_F(FxNotices, SurroundGraphsFlagEveryNotice) {
  Notices notices;
  auto graph = fxtest::MakeGraph(&out_, fxtest::Format(3, 6, 44100, 32));
  graph->SetHostCallback(&Notices::Callback, &notices);
  fxtest::Add(graph.get(), CLSID_FxKitParams);
  fxtest::Play(graph.get(), fxtest::Signal(441 * 6), 6, 441);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(notices.seen.empty());
  for (const auto& n : notices.seen) EXPECT_TRUE(n.flags & KVHOST_FLAG_SURROUND);
}

TEST_F(FxNotices, ThrowingOrFaultingPlugInLeavesTheChainRunning) {
  for (DWORD fault : {FXKIT_FAULT_THROW, FXKIT_FAULT_SEGV}) {
    SCOPED_TRACE(fault);
    fxtest::Receiver out;
    auto graph = fxtest::MakeGraph(&out, fxtest::FloatStereo());
    auto faulty = fxtest::Add(graph.get(), CLSID_FxKitFaulty);
    auto after = fxtest::Add(graph.get(), CLSID_FxKitGain);
    fxtest::SetGain(after.get(), 0.5f);
    PlatComPtr<IFxKitControl> control;
    ASSERT_EQ(faulty->QueryFilterInterface(IID_IFxKitControl, control.putVoid()), S_OK);
    // A block that did go through this plug-in would come out at 0.25 * 0.5 = 0.125 of the signal
    // instead of 0.5.
    control->SetGain(0.25f);
    control->SetFault(fault);
    const auto signal = fxtest::Signal(441 * 2);
    // The block it faulted on passes it by; so does every later one, since
    // calling into state the fault interrupted is not safe.
    fxtest::Play(graph.get(), signal, 2, 441);
    // With the fault switched off, a second block that still skips the plug-in shows that the
    // graph remembers the failure.
    control->SetFault(FXKIT_FAULT_NONE);
    BYTE* data = nullptr;
    LONG bytes = 0;
    ASSERT_EQ(graph->GetBuffer(&data, &bytes), S_OK);
    std::memcpy(data, signal.data(), signal.size() * sizeof(float));
    ASSERT_EQ(graph->Deliver(data, static_cast<LONG>(signal.size() * sizeof(float)), 0, 0, FALSE), S_OK);
    std::vector<float> expected = signal;
    expected.insert(expected.end(), signal.begin(), signal.end());
    for (float& s : expected) s *= 0.5f;
    EXPECT_EQ(out.samples, expected);
    // The one block counted is the one it faulted on; the second never reached it.
    EXPECT_EQ(control->ReceivedBlocks(), 1);
    graph->Stop(FALSE);
    graph->Disconnect();
  }
}

}  // namespace
