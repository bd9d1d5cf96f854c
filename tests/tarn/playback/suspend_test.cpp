// Suspending and resuming the transport: restarts where the run stopped,
// nested levels, balanced device activation, and restarts at the same
// musical place after a tempo change.
#include "transport_fixture.h"

namespace {

using tarn_test::kTransportSecond;

class Suspend : public tarn_test::TransportFixture {};

BOOL g_suspendTestSyncArmed = FALSE;
int g_suspendTestSyncToggles = 0;

TEST_F(Suspend, ResumeRestartsWhereItStoppedInsideTheLoop) {
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, 2 * kTransportSecond, 2 * kTransportSecond, 1, 1, 1.0), S_OK);
  clock_.AdvanceMs(3000);
  ASSERT_EQ(Position(), 3 * kTransportSecond);
  Transport_SuspendEx();
  EXPECT_FALSE(PlayCtl_IsPlaying());
  EXPECT_TRUE(PlayCtl_IsSuspended());
  EXPECT_EQ(Transport_ResumeEx(0), S_OK);
  EXPECT_TRUE(PlayCtl_IsPlaying());
  EXPECT_FALSE(PlayCtl_IsSuspended());
  EXPECT_EQ(Position(), 3 * kTransportSecond);
  _tag_looppoint loop{};
  ASSERT_EQ(controller_.transport->GetLoop(&loop), S_OK);
  EXPECT_EQ(loop.startTime, 2 * kTransportSecond);
  EXPECT_EQ(loop.lengthTime, 2 * kTransportSecond);
  EXPECT_TRUE(loop.looping);
  // Still inside the loop: one more second wraps back to 2 s.
  clock_.AdvanceMs(1500);
  EXPECT_EQ(Position(), 5 * kTransportSecond / 2);
  EXPECT_EQ(mixer_.activations, (std::vector<DWORD>{0, 1}));
}

TEST_F(Suspend, NestedLevelsRestartOnlyAtTheLastAndActivationStaysBalanced) {
  struct Case {
    const char* name;
    int levels;
    int lastOnlyDrop;
    bool plays;
  } cases[] = {
      {"two levels", 2, 0, true},
      {"three levels", 3, 0, true},
      {"dropped at the last level", 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mixer_.activations.clear();
    ASSERT_EQ(PlayCtl_StartPlayback(project_, kTransportSecond, -1, -1, -1, 1, 0, 1.0), S_OK);
    for (int i = 0; i < c.levels; ++i) Transport_SuspendEx();
    for (int i = 1; i < c.levels; ++i) {
      EXPECT_EQ(Transport_ResumeEx(0), 1);
      EXPECT_FALSE(PlayCtl_IsPlaying());
    }
    Transport_ResumeEx(c.lastOnlyDrop);
    EXPECT_EQ(PlayCtl_IsPlaying() != FALSE, c.plays);
    EXPECT_FALSE(PlayCtl_IsSuspended());
    // One deactivation, one reactivation, whatever the depth.
    EXPECT_EQ(mixer_.activations, (std::vector<DWORD>{0, 1}));
    EXPECT_EQ(host_->activationCount, 1);
    PlayCtl_StopPlayback(project_, -1, 1);
  }
  // A resume without a suspension changes nothing.
  EXPECT_EQ(Transport_ResumeEx(0), 1);
  EXPECT_FALSE(PlayCtl_IsPlaying());
}

TEST_F(Suspend, RecordingDeactivatesTheDeviceBeforeMarkingItForReactivation) {
  controller_.state = kPlayCtlRecording;
  Transport_SuspendEx();
  EXPECT_EQ(mixer_.activations, (std::vector<DWORD>{0}));
  controller_.state = 0;
  Transport_ResumeEx(0);
  EXPECT_EQ(mixer_.activations, (std::vector<DWORD>{0, 1}));
  EXPECT_EQ(host_->activationCount, 1);
  EXPECT_FALSE(PlayCtl_IsPlaying());  // a recording is not restarted as playback
}

TEST_F(Suspend, TempoChangeRestartsAtTheSameBeat) {
  // 120 BPM: beat 8 is at 4 s; at 60 BPM it is at 8 s.
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
  clock_.AdvanceMs(4000);
  PlayCtl_SaveTempoPositions(project_);
  EXPECT_FALSE(PlayCtl_IsPlaying());
  SetTempo(1000000);
  EXPECT_EQ(PlayCtl_RestoreTempoPositions(project_), S_OK);
  EXPECT_TRUE(PlayCtl_IsPlaying());
  EXPECT_EQ(Position(), 8 * kTransportSecond);
}

TEST_F(Suspend, LiveTempoEditReseeksToTheSameBeat) {
  UseLiveTempoEdits();
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
  clock_.AdvanceMs(4000);
  EXPECT_EQ(PlayCtl_BeginLiveTempoEdit(project_, 0), S_OK);
  SetTempo(1000000);
  EXPECT_EQ(PlayCtl_ApplyLiveTempoEdit(project_), S_OK);
  EXPECT_FALSE(PlayCtl_GetLiveTempoEdit(nullptr, nullptr));
  EXPECT_TRUE(PlayCtl_IsPlaying());
  EXPECT_EQ(Position(), 8 * kTransportSecond);
  // Without an open edit nothing happens.
  EXPECT_EQ(PlayCtl_ApplyLiveTempoEdit(project_), 1);
  TempoMap_SetHost(nullptr);
}

TEST_F(Suspend, ArmedExternalSyncIsDisarmedAndArmedAgain) {
  const tKVSYNCHOOKS hooks = {[]() -> BOOL { return g_suspendTestSyncArmed; },
                              []() -> HRESULT {
                                g_suspendTestSyncArmed = !g_suspendTestSyncArmed;
                                ++g_suspendTestSyncToggles;
                                return S_OK;
                              }};
  PlayCtl_SetSyncHooks(&hooks);
  g_suspendTestSyncArmed = TRUE;
  g_suspendTestSyncToggles = 0;
  Transport_SuspendEx();
  EXPECT_FALSE(g_suspendTestSyncArmed);
  Transport_ResumeEx(0);
  EXPECT_TRUE(g_suspendTestSyncArmed);
  EXPECT_EQ(g_suspendTestSyncToggles, 2);
  EXPECT_FALSE(PlayCtl_IsPlaying());  // sync was armed, nothing played
  PlayCtl_SetSyncHooks(nullptr);
}

}  // namespace
