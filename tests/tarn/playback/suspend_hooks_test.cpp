// The transport's answers installed at start-up: the tempo map's fixed-tempo
// and live-edit queries, and the undo job's tempo bracket around a tempo
// step undone while the project plays.
#include "transport_fixture.h"

#include "playback/enginehost_suspend.h"
#include "playback/rewiremode.h"
#include "project/undo/undo.h"
#include "project/undo/undocmd.h"
#include "project/undo/undojournal.h"
#include "host/job.h"
#include "support/test_env.h"
#include "tracks/tempomap_internal.h"

namespace {

using tarn_test::kTransportSecond;

class SuspendHooks : public tarn_test::TransportFixture {
 protected:
  void SetUp() override {
    TransportFixture::SetUp();
    PlayCtl_InstallHooks();
  }
  void TearDown() override {
    PlayCtl_RemoveHooks();
    ReWire_Reset();
    TransportFixture::TearDown();
  }
  // As the job manager runs it: the GUI phase in between when asked for.
  static HRESULT RunUndoJob(tKVUNDOJOB* job) {
    HRESULT hr = UndoJob_Run(&job->job, 0);
    while (hr == KVJOB_S_CONTINUE_ON_GUI) {
      job->job.result = hr;
      const HRESULT gui = UndoJob_Run(&job->job, 1);
      if (FAILED(gui)) {
        hr = gui;
        break;
      }
      hr = UndoJob_Run(&job->job, 0);
    }
    job->job.result = hr;
    UndoJob_Run(&job->job, 1);
    Job_Free(&job->job);
    return hr;
  }
};

TEST_F(SuspendHooks, TheTempoMapAsksTheRunningTransport) {
  EXPECT_FALSE(TempoMapIsFixedTempo());
  EngineHost_SetDriverModelRecord(kReWireDriverModel, u"Host");
  EXPECT_TRUE(TempoMapIsFixedTempo());
  EngineHost_SetDriverModelRecord(1, u"Device");
  EXPECT_FALSE(TempoMapIsFixedTempo());

  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
  EXPECT_FALSE(TempoMap_IsLiveEdit());
  ASSERT_EQ(PlayCtl_BeginLiveTempoEdit(project_, 0), S_OK);
  EXPECT_TRUE(TempoMap_IsLiveEdit());
  SetTempo(1000000);
  ASSERT_EQ(PlayCtl_ApplyLiveTempoEdit(project_), S_OK);
  EXPECT_FALSE(TempoMap_IsLiveEdit());

  PlayCtl_RemoveHooks();
  EngineHost_SetDriverModelRecord(kReWireDriverModel, u"Host");
  EXPECT_FALSE(TempoMapIsFixedTempo());  // back to the defaults
}

TEST_F(SuspendHooks, UndoingATempoChangeWhilePlayingRestartsAtTheSameBeat) {
  tarn_test::TempDir dir;
  UndoJournal_Destroy(project_);
  ASSERT_EQ(UndoJournal_Create(project_, dir.winPath().c_str()), S_OK);
  // One step holding the map at 120 BPM, then the map goes to 60 BPM.
  ASSERT_EQ(Undo_Begin(project_, 19, nullptr), S_OK);
  ASSERT_EQ(Undo_RecordTempo(project_, 0, kUndoKindTempoHeader), S_OK);
  ASSERT_EQ(Undo_RecordTempo(project_, 0, kUndoKindTempoEvents), S_OK);
  SetTempo(1000000);
  Undo_MarkChanged(project_);
  ASSERT_EQ(Undo_End(project_, 0), S_OK);

  // Beat 8 at 60 BPM is 8 s; at 120 BPM it is 4 s.
  ASSERT_EQ(PlayCtl_StartPlayback(project_, 0, -1, -1, -1, 1, 0, 1.0), S_OK);
  clock_.AdvanceMs(8000);
  ASSERT_EQ(Position(), 8 * kTransportSecond);
  EXPECT_EQ(RunUndoJob(UndoJob_Create(project_, KVCMD_EDIT_UNDO, 1)), S_OK);
  EXPECT_EQ(TempoMapGetTempoAt(Project_GetTempoMap(project_), 0), 500000u);
  EXPECT_TRUE(PlayCtl_IsPlaying());
  EXPECT_FALSE(PlayCtl_IsSuspended());
  EXPECT_EQ(Position(), 4 * kTransportSecond);
  UndoJournal_Destroy(project_);
}

// A step that changes the project's mixer waits while the mixer is busy
// with the program's sources: it is undone with the mixer suspended.
TEST_F(SuspendHooks, AMixerStepIsUndoneWithTheBusyMixerSuspended) {
  tarn_test::TempDir dir;
  UndoJournal_Destroy(project_);
  ASSERT_EQ(UndoJournal_Create(project_, dir.winPath().c_str()), S_OK);
  for (const bool busy : {false, true}) {
    ASSERT_EQ(Undo_Begin(project_, 337, nullptr), S_OK);
    ASSERT_EQ(Undo_RecordMedia(project_, nullptr, kUndoKindMediaPool), S_OK);  // the media pool
    Undo_MarkChanged(project_);
    ASSERT_EQ(Undo_End(project_, 0), S_OK);
    mixer_.sourcesActive = busy;
    mixer_.suspends.clear();
    EXPECT_EQ(RunUndoJob(UndoJob_Create(project_, KVCMD_EDIT_UNDO, 1)), S_OK);
    const std::vector<int> expected = busy ? std::vector<int>{1, 0} : std::vector<int>{};
    EXPECT_EQ(mixer_.suspends, expected) << busy;
  }
  UndoJournal_Destroy(project_);
  PlayCtl_RemoveHooks();
  mixer_.sourcesActive = true;
  EXPECT_TRUE(Engine_IsMixerSlot9Set());
  host_->SetMixer(nullptr);
  EXPECT_FALSE(Engine_IsMixerSlot9Set());
  EXPECT_EQ(Engine_SetMixerSuspended(FALSE), E_UNEXPECTED);
  host_->SetMixer(&mixer_);
}

}  // namespace
