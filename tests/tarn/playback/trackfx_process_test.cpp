// Track effects while a project plays: the track graph path with latency
// and tails, the direct path, a crashing plug-in, an installed LADSPA
// plug-in with and without a gain envelope, and blocks that allocate
// nothing.
#include <gtest/gtest.h>
#include <fenv.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/files/pathmap.h"
#include "platform/ladspa/ladspa_ids.h"
#include "platform/threads/rtprobe.h"
#include "playback/enginehost.h"
#include "playback/trackfx_process.h"
#include "tests/tarn/playback/trackgraph_fixture.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"
#include "tests/tarn/tracks/fxfake.h"
#include "tracks/envelope.h"
#include "tracks/tempomap.h"
#include "tracks/trackfx.h"

namespace {

constexpr CLSID kFxPlayA{0x6F3D0001, 0x77, 0x88, {9, 9, 8, 8, 7, 7, 6, 6}};
constexpr CLSID kFxPlayB{0x6F3D0002, 0x77, 0x88, {9, 9, 8, 8, 7, 7, 6, 6}};

std::vector<std::string>& FxPlayReports() {
  static std::vector<std::string> reports;
  return reports;
}
void FxPlayHook(const char* area, const char* text) { FxPlayReports().push_back(std::string(area) + ": " + text); }

class TrackFxPlay : public tarn_test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    fxtest::RegisterKit();
    for (const CLSID* c : {&kFxPlayA, &kFxPlayB}) {
      fxfake::Register(*c);
      nodes[c == &kFxPlayA ? 0 : 1] = tKVPLUGIN_LIST_NODE{};
    }
    nodes[0].next = &nodes[1];
    nodes[0].flags = nodes[1].flags = KVPLUGIN_TRACK;
    nodes[0].clsid = kFxPlayA;
    nodes[1].clsid = kFxPlayB;
    TrackFx_SetPlugInList(nodes);
    FxPlayReports().clear();
    oldHook = Plat_SetDiagnosticHook(&FxPlayHook);
    stream = AddStream(kFrames);
    track = AddTrack(KVTRACKTYPE_ONESHOT, stream, 0, tarn_test::GraphSlot{});
  }
  void TearDown() override {
    Message(1, 0);
    Plat_SetDiagnosticHook(oldHook);
    TrackFx_SetPlugInList(nullptr);
    fxfake::ResetAll();
    GraphTest::TearDown();
  }
  std::vector<float> Main(LONG block, LONG total) { return Play(block, total, false).bus[0]; }
  void Add(REFCLSID clsid) { ASSERT_EQ(Track_AddFxByClsid(project, track, clsid), S_OK); }
  IFxKitControl* Kit(LONG index) {
    IFxKitControl* control = nullptr;
    Track_GetFxEntry(track, index)->filter->QueryInterface(IID_IFxKitControl, reinterpret_cast<void**>(&control));
    if (control) control->Release();  // the entry keeps the object
    return control;
  }
  static void ExpectScaled(const std::vector<float>& wet, const std::vector<float>& dry, float gain, size_t from = 0) {
    ASSERT_EQ(wet.size(), dry.size());
    bool audible = false;
    for (size_t i = from; i < dry.size(); ++i) {
      audible |= dry[i] != 0.0f;
      ASSERT_NEAR(wet[i], dry[i] * gain, 1e-5f) << "sample " << i;
    }
    EXPECT_TRUE(audible);
  }

  static constexpr LONGLONG kFrames = 8192;
  tarn_test::FakeStream* stream = nullptr;
  tKVTRACK* track = nullptr;
  tKVPLUGIN_LIST_NODE nodes[2];
  PLAT_DIAGNOSTIC_HOOK oldHook = nullptr;
};

TEST_F(TrackFxPlay, LatencyIsCaughtUpAndAccounted) {
  const std::vector<float> dry = Main(512, 4096);
  Add(CLSID_FxKitLatency);
  Kit(0)->SetGain(1.0f);
  const std::vector<float> wet = Main(512, 4096);
  ASSERT_NE(track->mixer.fxGraph, nullptr);
  // The graph gives each block back one block later; the fill renders ahead
  // by that much, so the mix hears the processed audio in place.
  ExpectScaled(wet, dry, 1.0f);
  EXPECT_EQ(TrackPlay_Get(track)->effectLatency, 512);
  EXPECT_EQ(TrackPlay_Get(track)->renderedPosition, 4096);
}

TEST_F(TrackFxPlay, GraphTailPlaysOnAfterTheDryAudio) {
  Add(CLSID_FxKitTail);
  const LONG total = static_cast<LONG>(kFrames) + 8192;
  const std::vector<float> wet = Main(512, total);
  float tail = 0.0f;
  for (size_t i = 2 * static_cast<size_t>(kFrames); i < wet.size(); ++i) tail = std::max(tail, std::fabs(wet[i]));
  EXPECT_GT(tail, 0.0f);
  EXPECT_EQ(TrackPlay_Get(track)->audioEnd, kTrackPlayNone);  // a graph is never reported finished
}

TEST_F(TrackFxPlay, DirectChainScalesAndEndsAfterItsTail) {
  const std::vector<float> dry = Main(512, 4096);
  Add(kFxPlayA);
  Add(kFxPlayB);
  fxfake::Register(kFxPlayB).gain = 0.5f;
  fxfake::Register(kFxPlayB).tail = 3;
  Track_SetFxBypass(track, 1, FALSE);
  static_cast<fxfake::Plugin*>(Track_GetFxEntry(track, 1)->plugIn)->SetGain(0.5f);
  const std::vector<float> wet = Main(512, 4096);
  EXPECT_EQ(track->mixer.fxGraph, nullptr);
  ExpectScaled(wet, dry, 0.25f);
  fxfake::Calls& a = fxfake::Register(kFxPlayA).calls;
  EXPECT_EQ(a.start.load(), 1);
  EXPECT_GT(a.setTempo.load(), 0);
  EXPECT_DOUBLE_EQ(a.lastTempo, 120.0);
  // Past the media (a gap from its end) the plug-in asks for three more
  // blocks before it is done.
  tKVSEGMENT gap{};
  gap.startTime = tarn_test::GraphTime(kFrames);
  gap.kind = KVSEGKIND_ONESHOT;
  gap.slot1.eventId = gap.slot2.eventId = -1;
  ASSERT_EQ(KvList_InsertOne(track->segments, track->segments->count - 1, &gap), S_OK);
  Main(512, static_cast<LONG>(kFrames) + 8 * 512);
  const LONGLONG end = TrackPlay_Get(track)->audioEnd;
  ASSERT_NE(end, kTrackPlayNone);
  EXPECT_GE(end, kFrames + 3 * 512);
  EXPECT_LE(end, kFrames + 5 * 512);
}

TEST_F(TrackFxPlay, BypassedEffectIsStoppedAndPassedBy) {
  Add(kFxPlayA);
  const std::vector<float> dry0 = Main(512, 2048);
  Track_SetFxBypass(track, 0, TRUE);
  fxfake::Calls& a = fxfake::Register(kFxPlayA).calls;
  const LONG processed = a.process.load();
  Main(512, 2048);
  EXPECT_EQ(a.process.load(), processed);
  EXPECT_GE(a.stop.load(), 1);
  EXPECT_EQ(Track_GetFxEntry(track, 0)->flags & KVFXF_TRANSIENT, 0u);
}

TEST_F(TrackFxPlay, ACrashingPlugInIsSkippedFromThenOn) {
  const std::vector<float> dry = Main(512, 4096);
  Add(kFxPlayB);
  Add(kFxPlayA);
  fxfake::Register(kFxPlayB).faultOnProcess = true;
  const std::vector<float> wet = Main(512, 4096);
  ExpectScaled(wet, dry, 0.5f);  // A alone
  fxfake::Calls& b = fxfake::Register(kFxPlayB).calls;
  EXPECT_EQ(b.process.load(), 1);
  EXPECT_EQ(Track_GetFxEntry(track, 0)->faulted, 1u);
  ASSERT_FALSE(FxPlayReports().empty());
  EXPECT_EQ(FxPlayReports()[0].rfind("TrackFx: Process", 0), 0u) << FxPlayReports()[0];
  // Calling into what the fault interrupted is not safe: it stays out, even
  // across a new start, until the entry is made again.
  fxfake::Register(kFxPlayB).faultOnProcess = false;
  Main(512, 2048);
  EXPECT_EQ(b.process.load(), 1);
  EXPECT_EQ(b.stop.load(), 0);
}

// A plug-in faulting inside the track graph is skipped for that block and
// passed by from then on, while the rest of the chain plays; a new start
// builds the chain again and calls it again.
TEST_F(TrackFxPlay, APlugInFaultingInsideTheTrackGraphIsPassedBy) {
  const std::vector<float> dry = Main(512, 4096);
  Add(CLSID_FxKitFaulty);
  Add(CLSID_FxKitGain);
  Kit(0)->SetGain(0.25f);
  Kit(1)->SetGain(0.5f);
  for (const DWORD fault : {FXKIT_FAULT_SEGV, FXKIT_FAULT_THROW}) {
    SCOPED_TRACE(fault);
    FxPlayReports().clear();
    Kit(0)->SetFault(fault);
    const LONG before = Kit(0)->ReceivedBlocks();
    const std::vector<float> wet = Main(512, 4096);
    ASSERT_NE(track->mixer.fxGraph, nullptr);
    ExpectScaled(wet, dry, 0.5f);  // the gain after it alone, every block
    EXPECT_EQ(Kit(0)->ReceivedBlocks(), before + 1);
    ASSERT_EQ(FxPlayReports().size(), 1u);
    EXPECT_NE(FxPlayReports()[0].find("Receive"), std::string::npos) << FxPlayReports()[0];
  }
  Kit(0)->SetFault(FXKIT_FAULT_NONE);
  ExpectScaled(Main(512, 4096), dry, 0.125f);
}

// The mixer-wide "Bypass All Audio FX" state, as the engine host's mixer keeps it.
class BypassMixer final : public PlatComObject<IKVMixer> {
 public:
  HRESULT STDMETHODCALLTYPE SetFxBypass(DWORD on) override {
    bypass = on != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsFxBypassOff() override { return bypass ? S_OK : S_FALSE; }
  bool bypass = false;
};

// Bypassing all audio effects passes the tracks' own chains by, on the
// direct path and in the track graph, and a graph turned off while it holds
// frames back leaves the dry audio in time from that block on.
TEST_F(TrackFxPlay, BypassAllAudioFxPassesTheTracksChainsBy) {
  BypassMixer mixer;
  mixer.AddRef();
  EngineHost_Create()->SetMixer(&mixer);
  const std::vector<float> dry = Main(512, 4096);
  const struct {
    const char* name;
    const CLSID* clsid;
  } cases[] = {{"direct", &kFxPlayA}, {"graph", &CLSID_FxKitLatency}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    while (Track_GetFxCount(track) > 0) ASSERT_EQ(Track_RemoveFx(project, track, 0), S_OK);
    Add(*c.clsid);
    if (c.clsid == &CLSID_FxKitLatency) Kit(0)->SetGain(0.5f);
    ASSERT_EQ(Engine_SetFxBypass(TRUE), S_OK);
    ExpectScaled(Main(512, 4096), dry, 1.0f);
    ASSERT_EQ(Engine_SetFxBypass(FALSE), S_OK);
    ExpectScaled(Main(512, 4096), dry, 0.5f);
  }
  // Turned on in the middle of playback, with the graph 512 frames behind.
  std::vector<float> wet;
  Message(6, 0);
  for (LONG at = 0; at < 4096; at += 512) {
    if (at == 2048) Engine_SetFxBypass(TRUE);
    Message(11, at);
    const std::vector<float> v = Pull(22, 0, at, 512);
    wet.insert(wet.end(), v.begin(), v.end());
  }
  EXPECT_EQ(TrackPlay_Get(track)->effectLatency, 0);
  ExpectScaled(wet, dry, 1.0f, 2048 * 2);
  Engine_SetFxBypass(FALSE);
  EngineHost_Get()->SetMixer(nullptr);
  EngineHost_Destroy();
}

TEST_F(TrackFxPlay, ResetFpuParanoiaPutsTheRoundingBackBeforeEachCall) {
  Add(kFxPlayA);
  fxfake::Register(kFxPlayA).leaveRoundingUp = true;
  const struct {
    DWORD paranoia;
    int seen;
  } cases[] = {{1, FE_TONEAREST}, {0, FE_UPWARD}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.paranoia);
    ProjPrefs_SetDword(kPrefResetFPUParanoia, c.paranoia);
    Main(512, 1024);  // the plug-in leaves the rounding up after each block
    EXPECT_EQ(fxfake::Register(kFxPlayA).calls.roundingAtProcess, c.seen);
    fesetround(FE_TONEAREST);
  }
}

TEST_F(TrackFxPlay, InstalledLadspaPlugInProcessesThePlayingTrack) {
  if (access("/usr/lib/ladspa/cmt.so", R_OK) != 0) GTEST_SKIP() << "cmt is not installed";
  const CLSID amp = Plat_LadspaClassId(1068, "amp_stereo");
  fxtest::RegisterClass(amp, Plat_LinuxToWinPath(tarn_test::BinDir() + "/Effect Plug-Ins/kvladspa.dll"));
  const std::vector<float> dry = Main(512, 4096);
  Add(amp);
  // Its saved state: the control count, then the gain.
  PlatComPtr<IPersistStream> persist;
  ASSERT_EQ(Track_GetFxEntry(track, 0)->filter->QueryInterface(IID_IPersistStream, persist.putVoid()), S_OK);
  PlatComPtr<IStream> state;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, state.put()), S_OK);
  const DWORD count = 1;
  const float gain = 0.5f;
  state->Write(&count, 4, nullptr);
  state->Write(&gain, 4, nullptr);
  LARGE_INTEGER zero{};
  state->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(persist->Load(state.get()), S_OK);
  const std::vector<float> wet = Main(512, 4096);
  ASSERT_NE(track->mixer.fxGraph, nullptr);
  ExpectScaled(wet, dry, 0.5f);
}

// A gain envelope rising from 0 to 1 over the first 8192 frames and held
// there: the installed amplifier follows it every few frames.
TEST_F(TrackFxPlay, AnInstalledPlugInFollowsItsGainEnvelope) {
  if (access("/usr/lib/ladspa/cmt.so", R_OK) != 0) GTEST_SKIP() << "cmt is not installed";
  const CLSID amp = Plat_LadspaClassId(1068, "amp_stereo");
  fxtest::RegisterClass(amp, Plat_LinuxToWinPath(tarn_test::BinDir() + "/Effect Plug-Ins/kvladspa.dll"));
  const std::vector<float> dry = Main(512, 8192);
  Add(amp);
  ASSERT_TRUE(FxEntry_HasParamInterfaces(Track_GetFxEntry(track, 0))) << "the gain is a media parameter";
  const LONGLONG end = Project_TimeToTicks(static_cast<LONGLONG>(8192 / 44100.0 * 1e7 + 0.5));
  const tKVENVPOINT points[2] = {{0, 0.0f, KVENVCURVE_LINEAR}, {end, 1.0f, KVENVCURVE_HOLD}};
  tKVENVELOPE* gain = nullptr;
  ASSERT_EQ(Envelope_Create(&gain, 0.0f, 1.0f, 1.0f, KVENV_FIRSTPARAM, 2, points), S_OK);
  gain->fxIndex = 0;
  gain->fxParam = 0;
  ASSERT_EQ(EnvEdit_AddEnvelope(&track->envelopes, gain, -1), S_OK);
  const std::vector<float> wet = Main(512, 8192);
  ASSERT_EQ(wet.size(), dry.size());
  // Stereo frames: the gain at frame f is f / 8192 within a step of frames.
  double worst = 0;
  bool audible = false;
  for (size_t i = 0; i < wet.size(); ++i) {
    const double f = static_cast<double>(i / 2);
    audible |= std::fabs(dry[i]) > 0.1f;
    worst = std::max(worst, std::fabs(wet[i] - dry[i] * f / 8192.0) / (std::fabs(dry[i]) + 1e-3));
  }
  EXPECT_TRUE(audible);
  EXPECT_LT(worst, 0.01) << "the amplifier did not follow the ramp";
}

TEST_F(TrackFxPlay, EightPlugInsAllocateNothingPerBlock) {
  for (int i = 0; i < 8; ++i) Add(i % 2 ? kFxPlayA : kFxPlayB);
  fxfake::Register(kFxPlayA).gain = fxfake::Register(kFxPlayB).gain = 1.0f;
  const LONG block = 256;
  std::vector<float> out(2 * block);
  ProjPrefs_SetDword(kPrefAlwaysWaitForDiskReads, 0);
  auto settle = [] { Reader_Drain(Reader_Get(), INFINITE); };
  Message(6, 0);
  LONGLONG at = 0;
  for (int i = 0; i < 8; ++i, at += block) {
    settle();
    Message(11, at);
    Message(22, at, out.data(), 0, block);
  }
  Plat_RtProbeReset();
  for (int i = 0; i < 24; ++i, at += block) {
    settle();
    PlatRtSpan span;
    Message(11, at);
    Message(22, at, out.data(), 0, block);
  }
  EXPECT_EQ(Plat_RtProbeTotals().allocations, 0u);
  EXPECT_EQ(fxfake::Register(kFxPlayA).calls.process.load(), 4 * 32);
}

}  // namespace
