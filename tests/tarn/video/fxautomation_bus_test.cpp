// A bus effect's automation on the real engine bus and chain: the installed
// stereo amplifier on a bus follows the gain envelope of the bus's envelope
// node from the first block, from the first block after a seek and on every
// pass of a loop, with blocks that allocate nothing; a plug-in announced
// before the bus had its node is automated from the next start; the states
// end with the plug-in or with the node, letting go of the plug-in's editor
// write-back, which puts the editor's moves on the bus's envelope.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "host/services.h"
#include "platform/files/pathmap.h"
#include "platform/ladspa/ladspa_ids.h"
#include "platform/threads/thread.h"
#include "platform/threads/rtprobe.h"
#include "playback/mixerstate.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"
#include "tracks/envelope.h"
#include "tracks/tempomap.h"
#include "trackview/busheader.h"
#include "trackview/trackview.h"
#include "video/fxautomation.h"
#include "video/fxautomation_bus.h"

namespace {

constexpr DWORD kBusFxBlock = 256;
constexpr LONG kBusFxRamp = 8192;   // frames the gain takes from 0 to 1
constexpr float kBusFxLevel = 0.5f;  // what the bus's tracks play

class BusFxAutomation : public ::testing::Test {
 protected:
  void SetUp() override {
    fxtest::RegisterKit();
    project = Project_Create();
    Project_SetCurrent(project);
    BusEnvHolder_InstallNodeKind();
    graph = std::make_unique<graph_test::Graph>(1, kBusFxBlock);
    bus = graph->buses[1];
    graph->client.levels[0] = 0.0f;
    graph->client.levels[1] = kBusFxLevel;
    graph->ctx.busAutomation = &FxAutomation_BusCallback;
  }
  void TearDown() override {
    Bus_RemoveAttachment(bus, KVBUSNODE_ENVELOPES);
    graph.reset();
    BusEnvHolder_UninstallNodeKind();
    Project_SetCurrent(nullptr);
    Project_Destroy(project, 0);
  }
  tKVBUSENVHOLDER* AttachHolder() {
    HRESULT hr = E_FAIL;
    tKVBUSENVHOLDER* holder = BusEnvHolder_Create(nullptr, bus, &hr);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(Bus_AddAttachment(bus, &holder->node), S_OK);
    return holder;
  }
  // Effect 0's first parameter rising from 0 to 1 over the ramp, then held.
  static void AddGainRamp(tKVBUSENVHOLDER* holder) {
    const LONGLONG end = Project_TimeToTicks(static_cast<LONGLONG>(kBusFxRamp / 44100.0 * 1e7 + 0.5));
    const tKVENVPOINT points[2] = {{0, 0.0f, KVENVCURVE_LINEAR}, {end, 1.0f, KVENVCURVE_HOLD}};
    tKVENVELOPE* gain = nullptr;
    ASSERT_EQ(Envelope_Create(&gain, 0.0f, 1.0f, 1.0f, KVENV_FIRSTPARAM, 2, points), S_OK);
    gain->fxIndex = 0;
    gain->fxParam = 0;
    ASSERT_EQ(EnvEdit_AddEnvelope(&holder->envelopes, gain, -1), S_OK);
  }
  void AddPlugIn(REFCLSID clsid) {
    PlatComPtr<IUnknown> chain;
    ASSERT_EQ(bus->GetEffectChain(chain.put()), S_OK);
    PlatComPtr<IKVGraphBuilder> builder;
    ASSERT_EQ(chain->QueryInterface(IID_IKVGraphBuilder, builder.putVoid()), S_OK);
    PlatComPtr<IBaseFilter> filter;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.putVoid()), S_OK);
    ASSERT_EQ(builder->AddFilter(filter.get(), nullptr), S_OK);
  }
  static bool AmplifierInstalled() { return access("/usr/lib/ladspa/cmt.so", R_OK) == 0; }
  void AddAmplifier() {
    const CLSID amp = Plat_LadspaClassId(1068, "amp_stereo");
    fxtest::RegisterClass(amp, Plat_LinuxToWinPath(tarn_test::BinDir() + "/Effect Plug-Ins/kvladspa.dll"));
    AddPlugIn(amp);
  }
  // Left samples of `blocks` blocks pulled from the output.
  std::vector<float> PlayBlocks(int blocks) {
    std::vector<float> left, out;
    for (int i = 0; i < blocks; ++i) {
      EXPECT_EQ(graph->Pull(out, kBusFxBlock), S_OK);
      for (size_t f = 0; f < out.size(); f += 2) left.push_back(out[f]);
    }
    return left;
  }
  // The largest distance of `left` (starting at `first`) from the level at
  // the ramp's gain; the amplifier takes a new gain every few frames.
  static double WorstAgainstRamp(const std::vector<float>& left, LONG first) {
    double worst = 0;
    for (size_t i = 0; i < left.size(); ++i) {
      const double gain = std::min(1.0, static_cast<double>(first + static_cast<LONG>(i)) / kBusFxRamp);
      worst = std::max(worst, std::fabs(left[i] - kBusFxLevel * gain));
    }
    return worst;
  }
  void SeekTo(int64_t frame) {
    PlatCriticalSectionLock hold(&graph->ctx.lock);
    graph->buses[0]->SeekTo(frame);
  }

  fxtest::ComScope com;
  tKVPROJECT* project = nullptr;
  std::unique_ptr<graph_test::Graph> graph;
  kvengine::CKvMixerBus* bus = nullptr;
};

// Within 40 frames' worth of the ramp (the plug-in reads its gain every 32).
constexpr double kBusFxTolerance = kBusFxLevel * 40.0 / kBusFxRamp;

TEST_F(BusFxAutomation, TheBusAmplifierFollowsItsGainEnvelopeFromTheFirstBlock) {
  if (!AmplifierInstalled()) GTEST_SKIP() << "cmt is not installed";
  AddGainRamp(AttachHolder());
  AddAmplifier();
  ASSERT_NE(FxAutomation_FindBusState(bus, 0), nullptr) << "the amplifier was not announced";
  graph->Prepare();
  const std::vector<float> left = PlayBlocks(2 * kBusFxRamp / kBusFxBlock);
  EXPECT_LT(WorstAgainstRamp(left, 0), kBusFxTolerance);
  EXPECT_NEAR(left.back(), kBusFxLevel, 1e-6) << "the last point's value is held";
}

TEST_F(BusFxAutomation, AfterASeekTheFirstBlockHasTheGainOfItsNewPlace) {
  if (!AmplifierInstalled()) GTEST_SKIP() << "cmt is not installed";
  AddGainRamp(AttachHolder());
  AddAmplifier();
  graph->Prepare();
  PlayBlocks(2 * kBusFxRamp / kBusFxBlock);  // the gain now stands at 1
  SeekTo(kBusFxRamp / 4);
  const std::vector<float> left = PlayBlocks(4);
  EXPECT_LT(WorstAgainstRamp(left, kBusFxRamp / 4), kBusFxTolerance);
}

TEST_F(BusFxAutomation, APlugInAnnouncedBeforeTheBusHadItsNodeIsAutomatedFromTheNextStart) {
  if (!AmplifierInstalled()) GTEST_SKIP() << "cmt is not installed";
  AddAmplifier();
  tKVBUSENVHOLDER* holder = AttachHolder();
  AddGainRamp(holder);
  EXPECT_EQ(FxAutomation_FindBusState(bus, 0), nullptr);
  graph->Prepare();
  EXPECT_NE(FxAutomation_FindBusState(bus, 0), nullptr);
  const std::vector<float> left = PlayBlocks(kBusFxRamp / kBusFxBlock);
  EXPECT_LT(WorstAgainstRamp(left, 0), kBusFxTolerance);
}

// A loop over the ramp's first half: every pass starts again from gain 0,
// though the chain's own time runs on.
TEST_F(BusFxAutomation, EveryPassOfALoopReplaysItsPartOfTheRamp) {
  if (!AmplifierInstalled()) GTEST_SKIP() << "cmt is not installed";
  AddGainRamp(AttachHolder());
  AddAmplifier();
  constexpr LONG kLoopFrames = kBusFxRamp / 2;
  _tag_looppoint& loop = graph->ctx.TransportLoop();
  loop.startFrames = 0;
  loop.lengthFrames = kLoopFrames;
  loop.startTime = 0;
  loop.lengthTime = static_cast<int64_t>(kLoopFrames / 44100.0 * 1e7 + 0.5);
  loop.looping = 1;
  loop.kind = 2;
  graph->Prepare();
  const std::vector<float> left = PlayBlocks(3 * kLoopFrames / kBusFxBlock);
  for (int pass = 0; pass < 3; ++pass) {
    const std::vector<float> one(left.begin() + pass * kLoopFrames, left.begin() + (pass + 1) * kLoopFrames);
    EXPECT_LT(WorstAgainstRamp(one, 0), kBusFxTolerance) << "pass " << pass;
  }
}

TEST_F(BusFxAutomation, StatesEndWithTheirPlugInOrWithTheNodeAndOutliveAnUndoneNode) {
  const LONG live = FxAutomation_LiveUICallbacks();
  tKVBUSENVHOLDER* holder = AttachHolder();
  // The chain goes: its plug-in's state goes with it, and the list with
  // its last state; the node stays.
  AddPlugIn(CLSID_FxKitParams);
  ASSERT_NE(FxAutomation_FindBusState(bus, 0), nullptr);
  EXPECT_EQ(FxAutomation_LiveUICallbacks(), live + 1);
  EXPECT_EQ(bus->SetEffectChain(nullptr), S_OK);
  EXPECT_EQ(holder->fxStates, nullptr);
  EXPECT_EQ(FxAutomation_LiveUICallbacks(), live);

  // The node read back in place of the bus's own (an undo step) keeps the
  // states the chain announced.
  AddPlugIn(CLSID_FxKitParams);
  tFXAUTOSTATE* announced = FxAutomation_FindBusState(bus, 0);
  ASSERT_NE(announced, nullptr);
  PlatComPtr<IStream> saved;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, saved.put()), S_OK);
  const DWORD kind = KVBUSNODE_ENVELOPES;
  ASSERT_EQ(saved->Write(&kind, sizeof kind, nullptr), S_OK);
  ASSERT_EQ(BusEnvHolder_Save(holder, saved.get()), S_OK);
  LARGE_INTEGER zero{};
  saved->Seek(zero, STREAM_SEEK_SET, nullptr);
  tKVBUSATTACHMENT* read = nullptr;
  ASSERT_EQ(BusNode_Read(saved.get(), bus, 0, FALSE, &read), S_OK);
  ASSERT_NE(read, &holder->node);
  EXPECT_EQ(FxAutomation_FindBusState(bus, 0), announced);
  EXPECT_EQ(FxAutomation_LiveUICallbacks(), live + 1);

  // The node goes while the plug-in stays: the plug-in lets go of the
  // write-back.
  EXPECT_EQ(Bus_RemoveAttachment(bus, KVBUSNODE_ENVELOPES), S_OK);
  EXPECT_EQ(FxAutomation_LiveUICallbacks(), live);
}

// The chain's blocks hand segments over without allocating or waiting.
TEST_F(BusFxAutomation, AutomatedBlocksAllocateNothingAndNeverWait) {
  AddGainRamp(AttachHolder());
  AddPlugIn(CLSID_FxKitParams);
  graph->Prepare();
  PlayBlocks(4);
  std::vector<float> out;
  ASSERT_EQ(graph->Pull(out, kBusFxBlock), S_OK);  // the test's own buffer, sized outside the spans
  graph->client.logging = false;                    // and the fake tracks' log, which grows
  Plat_RtProbeReset();
  for (int i = 0; i < 16; ++i) {
    PlatRtSpan span;
    ASSERT_EQ(graph->Pull(out, kBusFxBlock), S_OK);
  }
  EXPECT_EQ(Plat_RtProbeTotals().allocations, 0u);
  EXPECT_EQ(Plat_RtProbeTotals().waits, 0u);
}

// A move in the plug-in's own editor becomes a point at the track view's
// cursor on the bus's envelope, clamped to the envelope's range.
TEST_F(BusFxAutomation, MovesInThePlugInsEditorBecomePointsOnTheBusEnvelope) {
  const tKVHOSTSERVICES saved = Host_Services();
  tKVHOSTSERVICES services = saved;
  services.guiThreadId = [] { return GetCurrentThreadId(); };
  Host_SetServices(&services);
  tKVTRACKVIEW view{};
  TrackView_InitData(&view, nullptr);
  view.project = project;
  view.cursor = 960;
  TrackView_SetMain(&view);
  tKVBUSENVHOLDER* holder = AttachHolder();
  tKVENVELOPE* gain = nullptr;
  ASSERT_EQ(Envelope_Create(&gain, 0.0f, 2.0f, 1.0f, KVENV_FIRSTPARAM, 0, nullptr), S_OK);
  gain->fxIndex = 0;
  gain->fxParam = 0;
  ASSERT_EQ(EnvEdit_AddEnvelope(&holder->envelopes, gain, -1), S_OK);
  AddPlugIn(CLSID_FxKitParams);
  IMediaParamsUICallback* ui = FxAutomation_UICallback(FxAutomation_FindBusState(bus, 0));
  ASSERT_NE(ui, nullptr) << "the plug-in holds the host's callback";
  DWORD index = 0;
  float value = 5.0f;
  EXPECT_EQ(ui->ParamsBeginCapture(1, &index), 0);
  EXPECT_EQ(ui->ParamsChanged(1, &index, &value), 0);
  bool found = false;
  for (LONG i = 0; gain->points && i < gain->points->count; ++i) {
    const tKVENVPOINT& p = static_cast<const tKVENVPOINT*>(gain->points->items)[i];
    if (p.position == 960) found = p.value == 2.0f;
  }
  EXPECT_TRUE(found) << "no point of 2.0 at the cursor";
  TrackView_SetMain(nullptr);
  Host_SetServices(&saved);
}

TEST_F(BusFxAutomation, RequestsAboveTheLastAreRefused) {
  EXPECT_EQ(FxAutomation_BusCallback(nullptr, bus, 9, 0, nullptr, nullptr, 0, 0, 0), E_UNEXPECTED);
  EXPECT_EQ(FxAutomation_BusCallback(nullptr, bus, 8, 0, nullptr, nullptr, 0, 0, 0), 1);
}

}  // namespace
