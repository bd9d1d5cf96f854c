// The plug-in tempo service and the effect host object built on it.
#include <gtest/gtest.h>

#include "playback/fxhostfactory.h"
#include "playback/fxtempo.h"
#include "playback/rewiremode.h"
#include "project/projcurrent.h"
#include "shell/appstate.h"
#include "project/buses.h"
#include "tests/tarn/playback/trackgraph_fixture.h"
#include "tests/tarn/tracks/fxfake.h"
#include "tarnk/engine/rendercontext.h"
#include "tracks/tempomap.h"

namespace {

// One quarter is 24576 ticks: the tests below expect 49152 ticks for a second at 120 BPM, which
// holds two quarters.
constexpr LONGLONG kFxQuarter = KVTEMPO_TICKSPERQUARTER;
// Service times count 100 ns units, so 10000000 of them make one second.
constexpr LONGLONG kFxSecond = 10000000;

class FxTempoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tempo is given in microseconds per quarter: 500000 is 120 BPM, in 4/4 from tick 0.
    ASSERT_EQ(TempoMapInit(&map, 500000, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
    ASSERT_EQ(FxTempo_Startup(nullptr), S_OK);
    ASSERT_EQ(FxTempo_Update(&map), S_OK);
    // The tests go on reading s after later updates, so they rely on FxTempo_Update refreshing the
    // snapshot in place. Only a new Startup calls for a new FxTempo_Get.
    s = FxTempo_Get();
  }
  void TearDown() override {
    // The driver model outlives the tempo service, so it has to be reset here or fixed mode would
    // carry over into the next test.
    ReWire_Reset();
    FxTempo_Shutdown();
    TempoMapFreeEvents(&map);
  }
  // An edit made with TempoMapSetEvent shows in s only after both steps: the recalculation of the
  // map, then the copy into the snapshot. This map belongs to no current project, so nothing does
  // the second step by itself.
  void Rebuild() {
    ASSERT_EQ(TempoMapRecalc(&map), S_OK);
    ASSERT_EQ(FxTempo_Update(&map), S_OK);
  }
  KvTarn_TempoMap map{};
  FxTempoSnapshot* s = nullptr;
};

TEST_F(FxTempoTest, ConvertsAtTheMapsTempo) {
  EXPECT_EQ(FxTempo_TimeToTicks(s, kFxSecond), 49152);
  EXPECT_EQ(FxTempo_TicksToTime(s, kFxQuarter), 5000000);
  ASSERT_EQ(TempoMapSetEvent(&map, 4 * kFxQuarter, 1000000, 0, 0), S_OK);  // 60 BPM from beat 4 (2 s)
  Rebuild();
  // The first 2 s at 120 BPM give 4 quarters and the third second at 60 BPM gives one more. The
  // other way round, 6 quarters are 2 s plus two quarters of 1 s each.
  EXPECT_EQ(FxTempo_TimeToTicks(s, 3 * kFxSecond), 5 * kFxQuarter);
  EXPECT_EQ(FxTempo_TicksToTime(s, 6 * kFxQuarter), 4 * kFxSecond);
}

TEST_F(FxTempoTest, MeterChangesCarryTheirMeasures) {
  // A zero tempo in an event means no tempo change. Measures count from 0, so eight quarters of
  // 4/4 fill measures 0 and 1 and the 3/4 begins measure 2.
  ASSERT_EQ(TempoMapSetEvent(&map, 8 * kFxQuarter, 0, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
  ASSERT_EQ(TempoMapSetEvent(&map, 14 * kFxQuarter, 0, 0, KVTEMPO_TIMESIG(6, 8)), S_OK);
  Rebuild();
  EXPECT_EQ(FxTempo_MeterCount(s), 3);
  LONG measure = -1, num = 0, den = 0;
  FxTempo_GetMeter(s, 1, &measure, &num, &den);
  EXPECT_EQ(measure, 2);
  EXPECT_EQ(num, 3);
  FxTempo_GetMeter(s, 2, &measure, &num, &den);
  EXPECT_EQ(measure, 4);  // two measures of 3/4 after measure 2
  EXPECT_EQ(den, 8);
  // Measures count from 0 but beats from 1, and a beat is the meter's denominator. Tick 9 quarters
  // lies one quarter into the 3/4 that starts at 8, hence measure 2, beat 2. In the fourth case
  // three quarters fill one 6/8 measure and the eighth left over makes measure 5, beat 2.
  const struct {
    LONGLONG tick;
    LONG measure, beat;
    LONGLONG remainder;
  } cases[] = {{9 * kFxQuarter, 2, 2, 0},
               {3 * kFxQuarter + 100, 0, 4, 100},
               {14 * kFxQuarter + 5 * kFxQuarter / 2, 4, 6, 0},  // 6/8 counts eighths
               {14 * kFxQuarter + 3 * kFxQuarter + kFxQuarter / 2, 5, 2, 0},
               {14 * kFxQuarter + kFxQuarter / 2 + 5, 4, 2, 5}};
  // One hint serves all cases while the ticks go back and forth (9 quarters, then 3, then 16.5),
  // so a hint left by a later position must not spoil the answer for an earlier one.
  LONG hint = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tick);
    LONG m = 0, b = 0;
    LONGLONG r = -1;
    FxTempo_MeasureBeatAt(s, c.tick, &m, &b, &r, &hint);
    EXPECT_EQ(m, c.measure);
    EXPECT_EQ(b, c.beat);
    EXPECT_EQ(r, c.remainder);
    // Converting back must give the very tick, remainder included.
    EXPECT_EQ(FxTempo_TicksAt(s, m, b, r, &hint), c.tick);
  }
  // The last argument is only where the search starts: from index 2 it must find its way back to
  // 0, and from 0 forward to 2. A tick right on a change, here 8 quarters, already belongs to the
  // new meter.
  EXPECT_EQ(FxTempo_MeterIndexAt(s, 0, 2), 0);
  EXPECT_EQ(FxTempo_MeterIndexAt(s, 8 * kFxQuarter, 0), 1);
  EXPECT_EQ(FxTempo_MeterIndexAt(s, 100 * kFxQuarter, 0), 2);
}

TEST_F(FxTempoTest, TempoQueriesClampTheirIndex) {
  ASSERT_EQ(TempoMapSetEvent(&map, 4 * kFxQuarter, 1000000, 0, 0), S_OK);
  ASSERT_EQ(TempoMapSetEvent(&map, 8 * kFxQuarter, 400000, 0, 0), S_OK);
  Rebuild();
  EXPECT_EQ(FxTempo_TempoCount(s), 3);
  LONGLONG tick = 0;
  double bpm = 0;
  // Index 99 is past the three tempos and yields the last one: 60000000 / 400000 = 150 BPM at
  // quarter 8.
  FxTempo_GetTempo(s, 99, &tick, &bpm);
  EXPECT_EQ(tick, 8 * kFxQuarter);
  EXPECT_DOUBLE_EQ(bpm, 150.0);
  FxTempo_GetTempo(s, 0, &tick, &bpm);
  EXPECT_EQ(tick, 0);
  EXPECT_DOUBLE_EQ(bpm, 120.0);
  // Quarter 5 lies between the changes at 4 and 8, so the answer is 1 although the search starts
  // at 2.
  EXPECT_EQ(FxTempo_TempoIndexAt(s, 5 * kFxQuarter, 2), 1);
}

TEST_F(FxTempoTest, FixedModeAnswers120UnlessTheHostSendsATempo) {
  ASSERT_EQ(TempoMapSetEvent(&map, 4 * kFxQuarter, 1000000, 0, 0), S_OK);
  Rebuild();
  kvengine::_tmixercb request{};
  request.requestFlags = kvengine::kCbTempoValid;
  request.tempo = 90.0;
  // E_UNEXPECTED comes back here, where the tempo is ignored, and also below in fixed mode, where
  // it is taken. The result therefore doesn't tell the two apart; only the snapshot does.
  EXPECT_EQ(FxTempo_SetHostTempo(&request), E_UNEXPECTED);
  double bpm = 0;
  FxTempo_GetTempo(s, 1, nullptr, &bpm);
  EXPECT_DOUBLE_EQ(bpm, 60.0);  // outside fixed mode nothing changed
  FxTempo_SetFixedMode(TRUE);
  // Fixed mode hides both tempos of the map behind a single one. It starts at 120, so the 90 BPM
  // sent earlier was not kept for later.
  EXPECT_EQ(FxTempo_TempoCount(s), 1);
  FxTempo_GetTempo(s, 0, nullptr, &bpm);
  EXPECT_DOUBLE_EQ(bpm, 120.0);
  EXPECT_EQ(FxTempo_TimeToTicks(s, kFxSecond), 49152);
  EXPECT_EQ(FxTempo_SetHostTempo(&request), E_UNEXPECTED);
  FxTempo_GetTempo(s, 0, nullptr, &bpm);
  EXPECT_DOUBLE_EQ(bpm, 90.0);
  LONG measure = -1, num = 0, den = 0;
  // Fixed mode has one meter, so index 3 is clamped to it: 4/4 from measure 0.
  FxTempo_GetMeter(s, 3, &measure, &num, &den);
  EXPECT_EQ(measure, 0);
  EXPECT_EQ(num, 4);
  EXPECT_EQ(den, 4);
}

// The host's time signature comes with its tempo; a meter no beat count
// can use (a zero or oversized word from the peer) is not taken, and a
// repeated switch-on keeps what the host sent.
TEST_F(FxTempoTest, FixedModeTakesTheHostsMeter) {
  struct Case {
    uint32_t numerator, denominator;
    LONG wantNumerator, wantDenominator;
  };
  const Case cases[] = {{6, 8, 6, 8}, {7, 16, 7, 16}, {0, 8, 4, 4}, {3, 0, 4, 4}, {0x10000, 4, 4, 4}};
  for (const Case& c : cases) {
    // Switching on again while on would keep the previous case's meter. Going through off makes
    // each case start from 4/4, which is also what a refused meter must leave behind.
    FxTempo_SetFixedMode(FALSE);
    FxTempo_SetFixedMode(TRUE);
    kvengine::_tmixercb request{};
    request.requestFlags = kvengine::kCbSignatureValid;
    // The signature packs the denominator into the high 32 bits and the numerator into the low 32,
    // so 6/8 is 8 << 32 | 6.
    request.infoSignature = static_cast<int64_t>(uint64_t{c.denominator} << 32 | c.numerator);
    EXPECT_EQ(FxTempo_SetHostTempo(&request), E_UNEXPECTED);
    LONG measure = -1, num = 0, den = 0;
    FxTempo_GetMeter(s, 0, &measure, &num, &den);
    EXPECT_EQ(num, c.wantNumerator) << c.numerator << "/" << c.denominator;
    EXPECT_EQ(den, c.wantDenominator) << c.numerator << "/" << c.denominator;
  }
  // 6/8 in force: tick 7 x 8th is measure 1, beat 2.
  kvengine::_tmixercb request{};
  request.requestFlags = kvengine::kCbSignatureValid | kvengine::kCbTempoValid;
  request.tempo = 100.0;
  request.infoSignature = static_cast<int64_t>(uint64_t{8} << 32 | 6);
  FxTempo_SetHostTempo(&request);
  // A second switch-on without a switch-off: the 6/8 and the 100 BPM checked below must survive
  // it.
  FxTempo_SetFixedMode(TRUE);
  LONG measure = -1, beat = -1;
  LONGLONG rest = -1;
  FxTempo_MeasureBeatAt(s, 7 * kFxQuarter / 2, &measure, &beat, &rest, nullptr);
  EXPECT_EQ(measure, 1);
  EXPECT_EQ(beat, 2);
  double bpm = 0;
  FxTempo_GetTempo(s, 0, nullptr, &bpm);
  EXPECT_DOUBLE_EQ(bpm, 100.0);
  // Outside fixed mode the host's meter changes nothing.
  FxTempo_SetFixedMode(FALSE);
  request.infoSignature = static_cast<int64_t>(uint64_t{4} << 32 | 3);
  FxTempo_SetHostTempo(&request);
  FxTempo_SetFixedMode(TRUE);
  LONG num = 0, den = 0;
  FxTempo_GetMeter(s, 0, &measure, &num, &den);
  // Back to 4/4: neither the 3/4 sent while fixed mode was off nor the earlier 6/8 outlives the
  // switch-off.
  EXPECT_EQ(num, 4);
  EXPECT_EQ(den, 4);
}

// Fixed mode follows the driver model the mixer runs on, also for a service
// started after the switch.
TEST_F(FxTempoTest, FixedModeFollowsTheDriverModel) {
  // The second tempo makes the mode visible in the count: 2 when the map answers, 1 in fixed mode.
  ASSERT_EQ(TempoMapSetEvent(&map, 4 * kFxQuarter, 1000000, 0, 0), S_OK);
  Rebuild();
  EXPECT_EQ(FxTempo_TempoCount(s), 2);
  // Recording the driver model is enough to change the mode; no FxTempo_Update follows.
  EngineHost_SetDriverModelRecord(kReWireDriverModel, u"Host");
  EXPECT_EQ(FxTempo_TempoCount(s), 1);
  FxTempo_Shutdown();
  ASSERT_EQ(FxTempo_Startup(nullptr), S_OK);
  // The old pointer ended with the Shutdown, so the snapshot has to be fetched again.
  s = FxTempo_Get();
  EXPECT_EQ(FxTempo_TempoCount(s), 1);
  EngineHost_SetDriverModelRecord(1, u"Device");
  // The restarted service has not been given the map yet, so leaving fixed mode needs an update
  // before the map's two tempos can show.
  ASSERT_EQ(FxTempo_Update(&map), S_OK);
  EXPECT_EQ(FxTempo_TempoCount(s), 2);
  EngineHost_SetDriverModelRecord(kReWireDriverModel, u"Host");
  // The reset leaves fixed mode too, and the map's tempos are back without another update.
  ReWire_Reset();
  EXPECT_EQ(FxTempo_TempoCount(s), 2);
}

// The host object over a running play graph with a loop.
class FxHostTest : public tarn_test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    // Registers the fake effect class that CoCreateInstance makes below. With offerSink set, the
    // effect has a sink for the host to attach to.
    fxfake::Register(kHostClass).offerSink = true;
    ASSERT_EQ(TempoMapInit(&map, 500000, KVTEMPO_NOKEY, KVTEMPO_TIMESIG(4, 4)), S_OK);
    ASSERT_EQ(FxTempo_Startup(nullptr), S_OK);
    ASSERT_EQ(FxTempo_Update(&map), S_OK);
  }
  void TearDown() override {
    // Undoes SetUp in reverse order, so the service is gone before its map is freed and the graph
    // goes last.
    FxTempo_Shutdown();
    TempoMapFreeEvents(&map);
    fxfake::ResetAll();
    GraphTest::TearDown();
  }
  PlatComPtr<IFxHostLink> NewHost() {
    // Adopt takes over the reference that FxHost_GetFactory hands out. A failed creation is
    // reported with EXPECT because gtest's ASSERT cannot return from a function that has a result.
    auto factory = PlatComPtr<IFxHostFactoryEx>::Adopt(FxHost_GetFactory());
    PlatComPtr<IFxHostLink> host;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFxHost, host.putVoid(), 1), S_OK);
    return host;
  }
  static constexpr CLSID kHostClass{0x6F3C0001, 0x55, 0x66, {1, 1, 2, 2, 3, 3, 4, 4}};
  KvTarn_TempoMap map{};
};

TEST_F(FxHostTest, FactoryRefusesWhatItDoesNotMake) {
  auto factory = PlatComPtr<IFxHostFactoryEx>::Adopt(FxHost_GetFactory());
  ASSERT_TRUE(factory);
  void* out = nullptr;
  // The last argument must be 1, as in NewHost. The factory also makes an object only when asked
  // for IID_IFxHost; the tempo and meter interfaces are reached from there by QueryInterface.
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFxHost, &out, 0), E_NOINTERFACE);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFxTempo, &out, 1), E_NOINTERFACE);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFxHost, nullptr, 1), E_POINTER);
  // Host, meter and viaMeter are references to one object, so the count rises by one and falls
  // back only when the block has released them all.
  const LONG live = FxHost_LiveObjects();
  {
    PlatComPtr<IFxHostLink> host = NewHost();
    EXPECT_EQ(FxHost_LiveObjects(), live + 1);
    PlatComPtr<IFxMeter> meter;
    EXPECT_EQ(host->QueryInterface(IID_IFxMeter, meter.putVoid()), S_OK);
    PlatComPtr<IUnknown> viaMeter;
    EXPECT_EQ(meter->QueryInterface(IID_IFxHost, viaMeter.putVoid()), S_OK);
    EXPECT_EQ(meter->QueryInterface(IID_IFxHostSink, viaMeter.putVoid()), E_NOINTERFACE);
  }
  EXPECT_EQ(FxHost_LiveObjects(), live);
}

TEST_F(FxHostTest, AnswersTempoAndMeterWhileAttached) {
  // An event at tick 0 replaces the opening 4/4 by 6/8; its zero tempo leaves the 120 BPM in
  // place.
  ASSERT_EQ(TempoMapSetEvent(&map, 0, 0, 0, KVTEMPO_TIMESIG(6, 8)), S_OK);
  ASSERT_EQ(TempoMapRecalc(&map), S_OK);
  ASSERT_EQ(FxTempo_Update(&map), S_OK);
  PlatComPtr<IBaseFilter> effect;
  ASSERT_EQ(CoCreateInstance(kHostClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, effect.putVoid()), S_OK);
  PlatComPtr<IFxHostLink> host = NewHost();
  ASSERT_EQ(host->Attach(effect.get()), S_OK);
  // Attaching hands the host to the effect's sink, and Detach must take it away again.
  EXPECT_NE(fxfake::AsPlugin(effect.get())->sink_.host, nullptr);
  PlatComPtr<IFxTempo> tempo;
  PlatComPtr<IFxMeter> meter;
  ASSERT_EQ(host->QueryInterface(IID_IFxTempo, tempo.putVoid()), S_OK);
  ASSERT_EQ(host->QueryInterface(IID_IFxMeter, meter.putVoid()), S_OK);
  // One quarter of 24576 ticks lasts 500 ms at 120 BPM.
  EXPECT_EQ(tempo->TicksToMilliseconds(24576), 500);
  EXPECT_EQ(tempo->MillisecondsToTicks(1000), 49152);
  LONG tick = -1, bpm100 = 0;
  EXPECT_EQ(tempo->GetTempo(0, &tick, &bpm100), S_OK);
  // The interface gives the tempo in hundredths of a BPM, so 120 BPM reads 12000.
  EXPECT_EQ(bpm100, 12000);
  EXPECT_EQ(tempo->GetTempo(0, nullptr, &bpm100), E_POINTER);
  LONG measure = -1, num = 0, code = 0;
  EXPECT_EQ(meter->GetMeter(1, &measure, &num, &code), S_OK);
  EXPECT_EQ(num, 6);
  // The denominator is returned as a power of two: 3 stands for 2^3 = 8.
  EXPECT_EQ(code, 3);
  EXPECT_EQ(meter->MeasureBeatAt(0, &measure, nullptr, &num), E_POINTER);
  EXPECT_EQ(host->Detach(), S_OK);
  EXPECT_EQ(fxfake::AsPlugin(effect.get())->sink_.host, nullptr);
  // Without a sink the host stays detached and only keeps positions.
  fxfake::Register(kHostClass).offerSink = false;
  EXPECT_EQ(host->Attach(effect.get()), 1);
  EXPECT_EQ(host->Position(0), 1);
  EXPECT_EQ(host->Times(0, kFxSecond), S_OK);
  EXPECT_EQ(host->Stopped(), 1);
}

TEST_F(FxHostTest, ALoopIsToldOnceItsEndIsPassed) {
  tKVPLAYGRAPH* g = PlayGraph_Get();
  ASSERT_NE(g, nullptr);
  project->audioConfig.props.sampleRate = 48000;
  WAVEFORMATEX f{};
  Project_GetWaveFormat(project, &f);
  ASSERT_EQ(f.nSamplesPerSec, 48000u);
  g->loop.looping = 1;
  // The loop runs from 2 s to 4 s, which at 120 BPM is quarter 4 to quarter 8, the pair expected
  // from the sink.
  g->loop.startFrames = 2 * f.nSamplesPerSec;
  g->loop.lengthFrames = 2 * f.nSamplesPerSec;
  PlatComPtr<IBaseFilter> effect;
  ASSERT_EQ(CoCreateInstance(kHostClass, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, effect.putVoid()), S_OK);
  auto& sink = fxfake::AsPlugin(effect.get())->sink_;
  PlatComPtr<IFxHostLink> host = NewHost();
  ASSERT_EQ(host->Attach(effect.get()), S_OK);
  EXPECT_EQ(host->Position(0), S_OK);
  const std::pair<LONG, LONG> loop{4 * kFxQuarter, 8 * kFxQuarter};
  const LONGLONG block = kFxSecond / 2;
  // loopsSeen[k] is the number of loop calls after k half-second blocks, hence 17 entries for 16
  // blocks.
  size_t loopsSeen[17] = {};
  for (int i = 0; i < 16; ++i) {
    host->Times(i * block, (i + 1) * block);
    loopsSeen[i + 1] = sink.loops.size();
  }
  // Eight blocks end exactly on the loop end, and only the ninth goes past it. Each further pass
  // takes four blocks, so the second call comes with block 13 and a third would need a block 17.
  EXPECT_EQ(loopsSeen[8], 0u);  // 4 s of blocks so far: the end not yet passed by a call
  EXPECT_EQ(loopsSeen[9], 1u);
  EXPECT_EQ(loopsSeen[12], 1u);
  EXPECT_EQ(loopsSeen[13], 2u);  // 2 s more
  ASSERT_FALSE(sink.loops.empty());
  EXPECT_EQ(sink.loops[0], loop);
  EXPECT_EQ(host->Stopped(), S_OK);
  ASSERT_EQ(sink.stops.size(), 1u);
  EXPECT_EQ(sink.stops[0], 8 * kFxQuarter);  // 8 s played, two 2 s passes wrapped
  host->Detach();
  g->loop = _tag_looppoint{};
}

}  // namespace

namespace {

TEST_F(FxHostTest, TheCurrentProjectsTempoEditsReachTheSnapshot) {
  ASSERT_EQ(FxTempo_Update(&project->tempoMap), S_OK);
  const LONG before = FxTempo_TempoCount(FxTempo_Get());
  ASSERT_EQ(TempoMapSetEvent(&project->tempoMap, 4 * kFxQuarter, 1000000, 0, 0), S_OK);
  // Recalculating the current project's map updates the snapshot by itself, with no
  // FxTempo_Update.
  ASSERT_EQ(TempoMapRecalc(&project->tempoMap), S_OK);
  EXPECT_EQ(FxTempo_TempoCount(FxTempo_Get()), before + 1);
  // Another map (not the current project's) leaves it alone.
  ASSERT_EQ(TempoMapSetEvent(&map, 2 * kFxQuarter, 600000, 0, 0), S_OK);
  ASSERT_EQ(TempoMapRecalc(&map), S_OK);
  EXPECT_EQ(FxTempo_TempoCount(FxTempo_Get()), before + 1);
}

TEST_F(FxHostTest, AnotherProjectBecomingCurrentRebuildsTheSnapshot) {
  ASSERT_EQ(FxTempo_Update(&project->tempoMap), S_OK);
  tKVPROJECT* other = Project_Create();
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(TempoMapSetEvent(&other->tempoMap, 4 * kFxQuarter, 1000000, 0, 0), S_OK);
  ASSERT_EQ(TempoMapSetEvent(&other->tempoMap, 8 * kFxQuarter, 0, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
  ASSERT_EQ(TempoMapRecalc(&other->tempoMap), S_OK);
  const LONG before = FxTempo_TempoCount(FxTempo_Get());
  // App_State returns the shared object itself, so both words are copied here and written back at
  // the end, leaving later tests nothing of the project switches.
  tKVAPPSTATE& app = App_State();
  const DWORD appWord = app.appWord.load(), projectWord = app.projectWord.load();
  Project_SetCurrent(other);
  // The snapshot follows the switch alone: the other project brings its second tempo and its 3/4,
  // and switching back drops both.
  EXPECT_EQ(FxTempo_TempoCount(FxTempo_Get()), before + 1);
  EXPECT_EQ(FxTempo_MeterCount(FxTempo_Get()), 2);
  Project_SetCurrent(project);
  EXPECT_EQ(FxTempo_TempoCount(FxTempo_Get()), before);
  EXPECT_EQ(FxTempo_MeterCount(FxTempo_Get()), 1);
  Project_SetCurrentRecord(project);
  app.appWord = appWord;
  app.projectWord = projectWord;
  // Destroyed only now that the fixture's project is current again.
  Project_Destroy(other, 0);
}

}  // namespace
