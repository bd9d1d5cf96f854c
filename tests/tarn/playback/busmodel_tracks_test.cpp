// Removing buses through the bus model with the program's services: the
// track list repairs the tracks' outputs, sends and send envelopes and the
// headers' shared mode, inside the removal's one undo step.
#include <cstring>

#include "playback/trackmix.h"
#include "project/tracklist_items.h"
#include "shell/appstate.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tracks/envelope.h"
#include "tracks/track.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"

namespace {

float BmTracksLevel(const tKVBUSSLOT& slot) {
  float v = 0;
  std::memcpy(&v, &slot.words[0], sizeof v);
  return v;
}

void BmTracksSetLevel(tKVBUSSLOT* slot, float v) { std::memcpy(&slot->words[0], &v, sizeof v); }

void BmTracksAddEnvelope(tKVTRACK* track, DWORD id) {
  tKVENVELOPE* env = nullptr;
  float min = 0, max = 0, def = 0;
  Envelope_RangeOf(id, &min, &max, &def);
  tKVENVPOINT point{0, def, KVENVCURVE_LINEAR};
  ASSERT_EQ(Envelope_Create(&env, min, max, def, id, 1, &point), S_OK);
  ASSERT_EQ(EnvEdit_AddEnvelope(&track->envelopes, env, -1), S_OK);
}

// Two audio tracks shown by the main track view, over three audio buses and
// two effect buses.
class BusModelTracksTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    App_InstallHostServices();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(ProjectAddBus(project, KVBUS_EFFECT, nullptr, nullptr, FALSE), S_OK);
    for (int i = 0; i < 2; ++i) {
      WCHAR name[2] = {static_cast<WCHAR>(u'a' + i), 0};
      ASSERT_EQ(Project_AddTrackAt(&tracks[i], project, KVSTREAM_AUDIO, -1, name), S_OK);
    }
    view = std::make_unique<tKVTRACKVIEW>();
    TrackView_InitData(view.get(), nullptr);
    view->panes[KVTV_PANE_TRACKLIST]->ops = &g_kvTvTrackListPane;
    ASSERT_EQ(g_kvTvTrackListPane.create(view.get(), view->panes[KVTV_PANE_TRACKLIST], 0), 1);
    view->project = project;
    TrackView_SetMain(view.get());
  }
  void TearDown() override {
    TrackView_SetMain(nullptr);
    g_kvTvTrackListPane.create(view.get(), view->panes[KVTV_PANE_TRACKLIST], 1);
    BusModelTest::TearDown();
  }
  int Mode() const { return TrackList_State(view.get())->sliderMode; }

  std::unique_ptr<tKVTRACKVIEW> view;
  tKVTRACK* tracks[2] = {};
};

TEST_F(BusModelTracksTest, RemovingAnAudioBusRepairsTracksAndModeInOneUndoStep) {
  tKVTRACK* t = tracks[0];
  t->mixer.outputBus = 3;          // bus C
  tracks[1]->mixer.outputBus = 2;  // bus B, removed
  BmTracksSetLevel(&t->mixer.assigns[2], 0.5f);   // send to B
  BmTracksSetLevel(&t->mixer.assigns[3], 0.25f);  // send to C
  BmTracksAddEnvelope(t, KVENV_MAINSEND + 3);     // C's send envelope
  TrackList_SetSliderMode(view.get(), KVTLM_BUSSEND + 2);  // showing bus C
  const DWORD steps = Steps();

  ASSERT_EQ(Project_RemoveBus(project, 2, KVBUS_AUDIO, TRUE), S_OK);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(t->mixer.outputBus, 2) << "C is now B";
  EXPECT_EQ(tracks[1]->mixer.outputBus, 0) << "B's track goes to the main bus";
  EXPECT_EQ(BmTracksLevel(t->mixer.assigns[2]), 0.25f) << "the send to B is C's now";
  EXPECT_EQ(BmTracksLevel(t->mixer.assigns[3]), 0.0f);
  EXPECT_NE(EnvEdit_FindEnvelope(&t->envelopes, KVENV_MAINSEND + 2), nullptr);
  EXPECT_EQ(EnvEdit_FindEnvelope(&t->envelopes, KVENV_MAINSEND + 3), nullptr);
  EXPECT_EQ(Mode(), KVTLM_BUSSEND + 1) << "the mode follows to the last bus left";

  // Undo gives the tracks back their outputs, sends and envelopes.
  Step(true);
  EXPECT_EQ(Count(0), 3u);
  EXPECT_EQ(tracks[0]->mixer.outputBus, 3);
  EXPECT_EQ(tracks[1]->mixer.outputBus, 2);
  EXPECT_EQ(BmTracksLevel(tracks[0]->mixer.assigns[2]), 0.5f);
  EXPECT_NE(EnvEdit_FindEnvelope(&tracks[0]->envelopes, KVENV_MAINSEND + 3), nullptr);
}

TEST_F(BusModelTracksTest, RemovingEffectBusesMovesSendsAndEndsInVolumeMode) {
  tKVTRACK* t = tracks[0];
  BmTracksSetLevel(&t->mixer.sends[1], 0.75f);
  BmTracksAddEnvelope(t, KVENV_FIRSTFXBUS + 1);
  TrackList_SetSliderMode(view.get(), KVTLM_FXSEND + 1);

  ASSERT_EQ(Project_RemoveBus(project, 0, KVBUS_EFFECT, TRUE), S_OK);
  EXPECT_EQ(BmTracksLevel(t->mixer.sends[0]), 0.75f);
  EXPECT_NE(EnvEdit_FindEnvelope(&t->envelopes, KVENV_FIRSTFXBUS), nullptr);
  EXPECT_EQ(EnvEdit_FindEnvelope(&t->envelopes, KVENV_FIRSTFXBUS + 1), nullptr);
  EXPECT_EQ(Mode(), KVTLM_FXSEND);

  // Without undo records (no step is open) the history stays whole.
  const DWORD steps = Steps();
  ASSERT_EQ(Project_RemoveBus(project, 0, KVBUS_EFFECT, FALSE), S_OK);
  EXPECT_EQ(Steps(), steps);
  EXPECT_EQ(BmTracksLevel(t->mixer.sends[0]), 0.0f);
  EXPECT_TRUE(t->mixer.sends[0].flags & KVSENDF_POSTFADER);
  EXPECT_EQ(Mode(), KVTLM_VOLUME) << "no effect bus is left";
}

}  // namespace
