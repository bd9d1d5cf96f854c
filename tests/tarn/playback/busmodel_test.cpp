// The bus model: limits, routing, re-routing on removal, soft synths with
// extra outputs, and every edit undone and redone through the mixer records.
#include "playback/busmodel.h"

#include <cmath>

#include "prefs/prefs.h"
#include "project/undo/undocmd.h"
#include "host/job.h"
#include "tests/tarn/playback/busmodel_fixture.h"

namespace {

using busfix::BusModelTest;
using busfix::FakeSynth;

constexpr LONG kToMain = static_cast<LONG>(0x80000000u);
LONG ToBus(DWORD k) { return static_cast<LONG>(0x80000000u | k); }

TEST_F(BusModelTest, LimitsGiveOneAndLeaveNoUndoStep) {
  for (DWORD i = 0; i < KVBUS_MAXAUDIO; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  for (DWORD i = 0; i < KVBUS_MAXEFFECT; ++i)
    ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
  EXPECT_EQ(Project_GetBusListCount(project), static_cast<LONG>(2 + KVBUS_MAXAUDIO + KVBUS_MAXEFFECT));
  const DWORD steps = Steps();
  const size_t buses = mixer->live.size();
  EXPECT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, TRUE), 1);
  EXPECT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, TRUE), 1);
  EXPECT_EQ(ProjectAddBus(project, KVBUS_MAIN, nullptr, nullptr, TRUE), E_FAIL);
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(mixer->live.size(), buses);
  EXPECT_EQ(Count(0), KVBUS_MAXAUDIO);
  EXPECT_EQ(Count(1), KVBUS_MAXEFFECT);
  // The list is named and ordered by the finisher: Bus Z is the last audio bus.
  EXPECT_EQ(static_cast<busfix::FakeBus*>(Project_GetAudioBus(project, 25))->name, u"Bus Z");
}

TEST_F(BusModelTest, RoutingRefusesWhatTheTablesCannotHold) {
  for (int i = 0; i < 2; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
  struct Case {
    LONG index, routing;
    DWORD type;
    HRESULT expected;
  } cases[] = {
      {0, -1, KVBUS_MAIN, 1},             // a main bus needs a hardware port
      {0, -5, KVBUS_PREVIEW, 1},
      {2, ToBus(2), KVBUS_AUDIO, 1},      // a bus to itself
      {3, kToMain, KVBUS_AUDIO, 1},       // past the audio bus count
      {0, kToMain, KVBUS_AUDIO, 1},       // audio buses count from 1
      {1, 0, KVBUS_EFFECT, 1},            // past the effect bus count
      {-1, 0, KVBUS_EFFECT, 1},
      {0, 0, KVBUS_SYNTH, 1},             // no synth yet
      {0, 0, 6, E_UNEXPECTED},
      {2, ToBus(1), KVBUS_AUDIO, S_OK},
      {0, 2, KVBUS_EFFECT, S_OK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Project_SetBusRouting(project, c.index, c.routing, c.type, 3, FALSE), c.expected)
        << c.index << " " << c.type;
  EXPECT_EQ(project->audioConfig.props.busPorts[1], ToBus(1));
  EXPECT_EQ(mixer->Bus(KVBUS_AUDIO, 1)->Output(), ToBus(1));
  EXPECT_EQ(project->audioConfig.fxBusPorts[0], 2);
  // The main bus's centre pair has its own slot.
  const LONG before[3] = {project->audioConfig.props.mainBusPorts[0], project->audioConfig.props.mainBusPorts[1],
                          project->audioConfig.props.mainBusPorts[2]};
  ASSERT_EQ(Project_SetBusRouting(project, 0, 3, KVBUS_MAIN, 12, FALSE), S_OK);
  EXPECT_EQ(project->audioConfig.props.mainBusPorts[0], before[0]);
  EXPECT_EQ(project->audioConfig.props.mainBusPorts[1], 3);
  EXPECT_EQ(project->audioConfig.props.mainBusPorts[2], before[2]);
  EXPECT_EQ(mixer->Bus(KVBUS_MAIN, 0)->Output(12), 3);
}

TEST_F(BusModelTest, RemovingABusReroutesWhatFedIt) {
  for (int i = 0; i < 4; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
  ASSERT_EQ(Project_SetBusRouting(project, 3, ToBus(2), KVBUS_AUDIO, 3, FALSE), S_OK);  // C to B
  ASSERT_EQ(Project_SetBusRouting(project, 4, ToBus(3), KVBUS_AUDIO, 3, FALSE), S_OK);  // D to C
  ASSERT_EQ(Project_SetBusRouting(project, 0, 3, KVBUS_EFFECT, 3, FALSE), S_OK);        // FX 1 to C
  ASSERT_EQ(Project_SetBusRouting(project, 1, 2, KVBUS_EFFECT, 3, FALSE), S_OK);        // FX 2 to B
  const DWORD steps = Steps();

  ASSERT_EQ(Project_RemoveBus(project, 2, KVBUS_AUDIO, TRUE), S_OK);
  const tKVAUDIOCONFIG& c = project->audioConfig;
  EXPECT_EQ(Count(0), 3u);
  EXPECT_EQ(c.props.busPorts[0], kToMain);   // A
  EXPECT_EQ(c.props.busPorts[1], kToMain);   // C fed B: the main bus
  EXPECT_EQ(c.props.busPorts[2], ToBus(2));  // D fed C, now bus B
  EXPECT_EQ(c.fxBusPorts[0], 2);             // FX 1 follows C to B
  EXPECT_EQ(c.fxBusPorts[1], 0);             // FX 2 fed B: the main bus
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Project_GetBusListCount(project), 2 + 3 + 2);
  EXPECT_EQ(Project_RemoveBus(project, 4, KVBUS_AUDIO, TRUE), 1) << "no bus D any more";
  EXPECT_EQ(Project_RemoveBus(project, 2, KVBUS_EFFECT, TRUE), 1);
  EXPECT_EQ(Project_RemoveBus(project, 0, KVBUS_MAIN, TRUE), 1);
  EXPECT_EQ(Steps(), steps + 1);

  Step(true);
  EXPECT_EQ(Count(0), 4u);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_AUDIO), 4);
  EXPECT_EQ(c.props.busPorts[2], ToBus(2));
  EXPECT_EQ(c.props.busPorts[3], ToBus(3));
  EXPECT_EQ(mixer->Bus(KVBUS_AUDIO, 3)->Output(), ToBus(3));
  EXPECT_EQ(c.fxBusPorts[0], 3);
  Step(false);
  EXPECT_EQ(Count(0), 3u);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_AUDIO), 3);
  EXPECT_EQ(c.props.busPorts[2], ToBus(2));
  EXPECT_EQ(mixer->Bus(KVBUS_AUDIO, 2)->Output(), ToBus(2));
}

TEST_F(BusModelTest, ASynthWithExtraOutputsGoesAsOne) {
  auto* big = new FakeSynth(7, 2);
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, big, FALSE), S_OK);
  big->Release();
  EXPECT_EQ(Count(2), 3u);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_SYNTH, nullptr, nullptr, FALSE), S_OK);  // the default synth
  ASSERT_EQ(Count(2), 4u);
  ASSERT_EQ(Project_SetBusRouting(project, 3, 0, KVBUS_SYNTH, 3, FALSE), S_OK);
  project->audioConfig.synthPorts[3] = 5;  // a value that must move down with its synth
  // Removing through an extra output removes its owner and all its outputs.
  ASSERT_EQ(Project_RemoveBus(project, 2, KVBUS_SYNTH, TRUE), S_OK);
  EXPECT_EQ(Count(2), 1u);
  EXPECT_EQ(project->audioConfig.synthPorts[0], 5);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_SYNTH), 1);
  EXPECT_EQ(Project_GetBusListCount(project), 3);
  EXPECT_NE(Dirty() & KVPROJCHANGE_SYNTHS, 0u);
}

TEST_F(BusModelTest, EachEditUndoesAndRedoes) {
  ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, TRUE), S_OK);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, TRUE), S_OK);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, TRUE), S_OK);
  ASSERT_EQ(Project_SetBusRouting(project, 2, 1, KVBUS_AUDIO, 3, TRUE), S_OK);
  ASSERT_EQ(Steps(), 4u);
  struct Expect {
    DWORD audio, fx;
    LONG routeB;
  };
  const Expect after[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, kToMain}, {2, 1, kToMain}, {2, 1, 1}};
  auto check = [&](const Expect& e, const char* when) {
    EXPECT_EQ(Count(0), e.audio) << when;
    EXPECT_EQ(Count(1), e.fx) << when;
    EXPECT_EQ(mixer->GetPortCount(KVBUS_AUDIO), static_cast<LONG>(e.audio)) << when;
    EXPECT_EQ(mixer->GetPortCount(KVBUS_EFFECT), static_cast<LONG>(e.fx)) << when;
    if (e.audio == 2) {
      EXPECT_EQ(project->audioConfig.props.busPorts[1], e.routeB) << when;
      EXPECT_EQ(mixer->Bus(KVBUS_AUDIO, 1)->Output(), e.routeB) << when;
    }
  };
  for (int i = 3; i >= 0; --i) {
    Step(true);
    check(after[i], "undo");
  }
  for (int i = 1; i <= 4; ++i) {
    Step(false);
    check(after[i], "redo");
  }
}

TEST_F(BusModelTest, ASynthComesBackWithItsIdentityAndState) {
  auto* synth = new FakeSynth(7, 1);
  synth->state = 42;
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, synth, TRUE), S_OK);
  synth->Release();
  ASSERT_EQ(Count(2), 2u);
  ASSERT_EQ(Project_RemoveBus(project, 0, KVBUS_SYNTH, TRUE), S_OK);
  EXPECT_EQ(Count(2), 0u);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_SYNTH), 0);
  Step(true);
  EXPECT_EQ(Count(2), 2u);
  ASSERT_EQ(mixer->GetPortCount(KVBUS_SYNTH), 2);
  auto* back = static_cast<FakeSynth*>(mixer->Bus(KVBUS_SYNTH, 0)->synth);
  EXPECT_EQ(back->identity, 7u);
  EXPECT_EQ(back->state, 42u);
  Step(true);
  EXPECT_EQ(Count(2), 0u);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_SYNTH), 0);
}

TEST_F(BusModelTest, AFailingMixerLeavesTablesAndNoStep) {
  mixer->failAdds = true;
  EXPECT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, TRUE), E_FAIL);
  EXPECT_EQ(Count(0), 0u);
  EXPECT_EQ(Steps(), 0u);
  BusModel_SetMixerForTests(nullptr);
  EXPECT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, TRUE), E_UNEXPECTED) << "no engine, no mixer";
}

TEST_F(BusModelTest, MatchesRoutingByType) {
  ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
  IKVMixerIn* audio = Project_GetAudioBus(project, 0);
  IKVMixerIn* fx = Project_GetFxBus(project, 0);
  EXPECT_TRUE(Project_BusMatchesRouting(project, audio));
  project->audioConfig.props.busPorts[0] = 1;
  EXPECT_FALSE(Project_BusMatchesRouting(project, audio));
  EXPECT_TRUE(Project_BusMatchesRouting(project, fx));
  project->audioConfig.fxBusPorts[0] = 1;
  EXPECT_FALSE(Project_BusMatchesRouting(project, fx));
  EXPECT_FALSE(Project_BusMatchesRouting(project, Project_GetMainBus(project)));
}

// The undo job itself applies what a moved mixer record left pending.
TEST_F(BusModelTest, TheUndoJobAppliesWhatItsStepsLeftPending) {
  ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, TRUE), S_OK);
  ASSERT_EQ(mixer->GetPortCount(KVBUS_AUDIO), 1);
  tKVUNDOJOB* job = UndoJob_Create(project, KVCMD_EDIT_UNDO, 1);
  ASSERT_NE(job, nullptr);
  job->job.result = UndoJob_Run(&job->job, 0);
  ASSERT_EQ(job->job.result, S_OK);
  UndoJob_Run(&job->job, 1);
  Job_Free(&job->job);
  EXPECT_EQ(Count(0), 0u);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_AUDIO), 0) << "the mixer follows without a further call";
}

TEST_F(BusModelTest, TheReWireHostSynthIsFoundAmongTheSynths) {
  EXPECT_FALSE(Project_UsesReWireSynth(project));
  // The device type is the kind the device reports, not its own id words
  // (a ReWire device's id is its protocol version).
  auto* other = new FakeSynth(KVSYNTH_KIND_REWIRE, 0);
  other->kind = KVSYNTH_KIND_VST;
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, other, FALSE), S_OK);
  other->Release();
  EXPECT_FALSE(Project_UsesReWireSynth(project));
  auto* host = new FakeSynth(2, 0);
  host->kind = KVSYNTH_KIND_REWIRE;
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, host, FALSE), S_OK);
  host->Release();
  EXPECT_TRUE(Project_UsesReWireSynth(project));
}

// The mixer is held while the application is inactive, with the ports kept
// open, and let go when it comes back; nothing happens without the option,
// a device or with the hold already as wished.
TEST_F(BusModelTest, TheMixerIsHeldWhileTheApplicationIsInactive) {
  const BOOL keep = g_kvPrefs.keepAudioPortsOpen;
  mixer->driverName = u"Device";
  g_kvPrefs.keepAudioPortsOpen = FALSE;
  EXPECT_EQ(Project_HoldMixerWhenInactive(project, FALSE), 1);
  EXPECT_EQ(mixer->holds, 0);
  g_kvPrefs.keepAudioPortsOpen = TRUE;
  EXPECT_EQ(Project_HoldMixerWhenInactive(nullptr, FALSE), 1);
  EXPECT_EQ(Project_HoldMixerWhenInactive(project, TRUE), 1) << "not held: nothing to let go";
  EXPECT_EQ(Project_HoldMixerWhenInactive(project, FALSE), S_OK);
  EXPECT_EQ(mixer->holds, 1);
  EXPECT_EQ(Project_HoldMixerWhenInactive(project, FALSE), 1) << "held once only";
  EXPECT_EQ(mixer->holds, 1);
  EXPECT_EQ(Project_HoldMixerWhenInactive(project, TRUE), S_OK);
  EXPECT_EQ(mixer->holds, 0);
  // A ReWire host synth keeps the mixer as it is, though the call succeeds.
  auto* host = new FakeSynth(2, 0);
  host->kind = KVSYNTH_KIND_REWIRE;
  ASSERT_EQ(ProjectAddSoftSynth(project, nullptr, host, FALSE), S_OK);
  host->Release();
  EXPECT_EQ(Project_HoldMixerWhenInactive(project, FALSE), S_OK);
  EXPECT_EQ(mixer->holds, 0);
  mixer->driverName.clear();
  EXPECT_EQ(Project_HoldMixerWhenInactive(project, FALSE), 1) << "no device selected";
  g_kvPrefs.keepAudioPortsOpen = keep;
}

}  // namespace

namespace {

using busfix::FakeBus;

TEST_F(BusModelTest, AFaderMoveSetsTheFrontPairAndUndoes) {
  IKVMixerIn* main = Project_GetMainBus(project);
  ASSERT_NE(main, nullptr);
  auto* fake = static_cast<FakeBus*>(main);
  const double minusSix = std::pow(10.0, -0.3);
  for (double g : {0.9, 0.7, minusSix}) EXPECT_EQ(Bus_SetControlA(project, main, g, g, 0, 1), S_OK);
  EXPECT_EQ(Steps(), 1u);
  double pair[2] = {};
  ASSERT_EQ(main->GetChannelGains(pair, 3), S_OK);
  EXPECT_DOUBLE_EQ(pair[0], minusSix);
  EXPECT_DOUBLE_EQ(pair[1], minusSix);
  Step(true);
  EXPECT_DOUBLE_EQ(fake->gains[3][0], 1.0);
  // Without the engine's controls a fader changes nothing and says so.
  BusModel_Uninstall();
  EXPECT_EQ(Bus_SetControlA(project, main, 0.5, 0.5, 0, 0), E_NOTIMPL);
  EXPECT_EQ(Bus_SetControlB(project, main, 0.5, 0, 0), E_NOTIMPL);
  BusModel_Install();
}

}  // namespace
