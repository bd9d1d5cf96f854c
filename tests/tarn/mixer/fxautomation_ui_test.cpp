// Moves in a plug-in's own editor written back into its envelopes: a
// capture's changes become points at the track view's cursor, clamped to
// the envelope's range, in one undo step taken before the first change; a
// switched-off envelope takes nothing, and nothing is written off the GUI
// thread or without a track view. The callback object goes with the
// plug-in.
#include <gtest/gtest.h>

#include "project/project.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "support/test_env.h"
#include "tests/tarn/tarnk/fxhost/fxtest_support.h"
#include "host/services.h"
#include "mixer/plugintree.h"
#include "platform/threads/thread.h"
#include "trackview/trackview.h"
#include "tracks/envelope.h"
#include "tracks/track.h"
#include "tracks/trackfx.h"
#include "video/fxautomation.h"

namespace {

DWORD FxAutoUiGuiThread() { return GetCurrentThreadId(); }

class FxAutomationUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    fxtest::RegisterKit();
    PlugInList_Set(nullptr);
    saved = Host_Services();
    tKVHOSTSERVICES services = saved;
    services.guiThreadId = FxAutoUiGuiThread;
    Host_SetServices(&services);
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"Guitar"), S_OK);
    ASSERT_EQ(Track_AddFxByClsid(project, track, CLSID_FxKitParams), S_OK);
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.cursor = 960;
    TrackView_SetMain(&view);
  }
  void TearDown() override {
    TrackView_SetMain(nullptr);
    Project_Destroy(project, 0);
    Host_SetServices(&saved);
    PlugInList_Free();
    CoUninitialize();
  }
  tKVENVELOPE* AddEnvelope(DWORD param, float min, float max) {
    tKVENVELOPE* e = nullptr;
    EXPECT_EQ(Envelope_Create(&e, min, max, min, KVENV_FIRSTPARAM + param, 0, nullptr), S_OK);
    e->fxIndex = 0;
    e->fxParam = param;
    EXPECT_EQ(EnvEdit_AddEnvelope(&track->envelopes, e, -1), S_OK);
    return e;
  }
  IMediaParamsUICallback* Callback() { return FxAutomation_UICallback(&Track_GetFxEntry(track, 0)->automation); }
  DWORD Steps() { return UndoFile_GetStepCount(&Project_GetUndoManager(project)->undo); }
  static bool HasPoint(const tKVENVELOPE* e, LONGLONG tick, float value) {
    for (LONG i = 0; i < e->points->count; ++i) {
      const tKVENVPOINT& p = static_cast<const tKVENVPOINT*>(e->points->items)[i];
      if (p.position == tick) return p.value == value;
    }
    return false;
  }

  tarn_test::TempDir dir;
  tKVHOSTSERVICES saved{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  tKVTRACKVIEW view{};
};

TEST_F(FxAutomationUiTest, ACapturesMovesBecomePointsAtTheCursorInOneUndoStep) {
  ASSERT_NE(Callback(), nullptr) << "the plug-in holds the host's callback";
  tKVENVELOPE* gain = AddEnvelope(0, 0.0f, 2.0f);
  tKVENVELOPE* drive = AddEnvelope(1, 0.0f, 10.0f);
  const DWORD before = Steps();
  DWORD both[2] = {0, 1};
  float values[2] = {1.5f, 25.0f};
  IMediaParamsUICallback* ui = Callback();
  EXPECT_EQ(ui->ParamsBeginCapture(2, both), 0);
  EXPECT_EQ(ui->ParamsChanged(2, both, values), 0);
  EXPECT_TRUE(HasPoint(gain, 960, 1.5f));
  EXPECT_TRUE(HasPoint(drive, 960, 10.0f)) << "clamped to the envelope's range";
  // More moves in the same capture, the cursor elsewhere: no new step.
  view.cursor = 1920;
  values[0] = 0.25f;
  EXPECT_EQ(ui->ParamsChanged(1, both, values), 0);
  EXPECT_TRUE(HasPoint(gain, 1920, 0.25f));
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(ui->ParamsEndCapture(2, both), 0);
  // The next capture is a step of its own.
  EXPECT_EQ(ui->ParamsBeginCapture(1, both), 0);
  values[0] = 2.0f;
  EXPECT_EQ(ui->ParamsChanged(1, both, values), 0);
  EXPECT_EQ(Steps(), before + 2);
}

TEST_F(FxAutomationUiTest, NothingIsWrittenWhereItMustNotBe) {
  tKVENVELOPE* gain = AddEnvelope(0, 0.0f, 2.0f);
  DWORD index = 0;
  float value = 1.0f;
  IMediaParamsUICallback* ui = Callback();
  ASSERT_NE(ui, nullptr);
  const DWORD before = Steps();
  // Switched off.
  gain->flags |= KVENVF_BYPASSED;
  EXPECT_EQ(ui->ParamsChanged(1, &index, &value), 0);
  EXPECT_FALSE(HasPoint(gain, 960, 1.0f));
  gain->flags &= ~KVENVF_BYPASSED;
  // No track view.
  TrackView_SetMain(nullptr);
  EXPECT_EQ(ui->ParamsChanged(1, &index, &value), 0);
  EXPECT_FALSE(HasPoint(gain, 960, 1.0f));
  TrackView_SetMain(&view);
  // Not the GUI thread.
  tKVHOSTSERVICES other = Host_Services();
  other.guiThreadId = [] { return DWORD(1); };
  Host_SetServices(&other);
  EXPECT_EQ(ui->ParamsChanged(1, &index, &value), 0);
  EXPECT_FALSE(HasPoint(gain, 960, 1.0f));
  EXPECT_EQ(Steps(), before);
  // A parameter without an envelope: nothing, not even an undo step.
  tKVHOSTSERVICES gui = Host_Services();
  gui.guiThreadId = FxAutoUiGuiThread;
  Host_SetServices(&gui);
  DWORD mode = 3;
  EXPECT_EQ(ui->ParamsChanged(1, &mode, &value), 0);
  EXPECT_EQ(Steps(), before);
}

TEST_F(FxAutomationUiTest, TheCallbackAnswersItsOwnInterfacesAndGoesWithThePlugIn) {
  IMediaParamsUICallback* ui = Callback();
  ASSERT_NE(ui, nullptr);
  void* out = nullptr;
  EXPECT_EQ(ui->QueryInterface(IID_IMediaParamsUICallback, &out), S_OK);
  EXPECT_EQ(out, ui);
  ui->Release();
  EXPECT_EQ(ui->QueryInterface(IID_IMediaParams, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(ui->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  const LONG live = FxAutomation_LiveUICallbacks();
  ASSERT_EQ(Track_RemoveFx(project, track, 0), S_OK);
  EXPECT_EQ(FxAutomation_LiveUICallbacks(), live - 1);
}

}  // namespace
