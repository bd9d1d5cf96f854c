// Track envelope commands over a real project with an undo journal: one
// track or the selected ones, each command one step; the shown masks the
// toggle keeps; the surround pan triple made at the panner's position and
// taken away together; kinds a track cannot take.
#include "mixer/trackenvelopes.h"

#include <gtest/gtest.h>

#include "mixer/mixstate.h"
#include "project/projcurrent.h"
#include "project/tracklist_items.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_shown.h"
#include "tracks/track.h"

namespace {

// Three audio tracks, the first two selected.
class TrackEnvelopesTest : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    Envelope_GetShownMasks(&maskA, &maskB);
    Envelope_SetShownMasks(0xFFFFFFFFu, 0xFFFFFFFFu);
    for (int i = 0; i < 3; ++i) {
      WCHAR name[2] = {static_cast<WCHAR>(u'a' + i), 0};
      ASSERT_EQ(Project_AddTrackAt(&tracks[i], project, KVSTREAM_AUDIO, -1, name), S_OK);
      Track_SetFlags(tracks[i], i < 2 ? KVTRACKF_SELECTED : 0, KVTRACKF_SELECTED);
    }
  }
  void TearDown() override {
    Envelope_SetShownMasks(maskA, maskB);
    BusModelTest::TearDown();
  }
  bool Has(int t, DWORD id) { return EnvEdit_FindEnvelope(&tracks[t]->envelopes, id) != nullptr; }

  DWORD maskA = 0, maskB = 0;
  tKVTRACK* tracks[3] = {};
};

TEST_F(TrackEnvelopesTest, OneTrackOrTheSelectionEachInOneStep) {
  DWORD steps = Steps();
  // The unselected track alone.
  ASSERT_EQ(Track_InsertEnvelope(project, tracks[2], KVENV_VOLUME), S_OK);
  EXPECT_TRUE(Has(2, KVENV_VOLUME));
  EXPECT_FALSE(Has(0, KVENV_VOLUME));
  EXPECT_EQ(Steps(), ++steps);
  EXPECT_EQ(Track_InsertEnvelope(project, tracks[2], KVENV_VOLUME), S_FALSE);
  EXPECT_EQ(Steps(), steps) << "nothing to do, no step";
  // A selected track stands for the selection.
  EXPECT_TRUE(Track_LacksEnvelope(project, tracks[0], KVENV_VOLUME));
  ASSERT_EQ(Track_InsertEnvelope(project, tracks[0], KVENV_VOLUME), S_OK);
  EXPECT_TRUE(Has(0, KVENV_VOLUME));
  EXPECT_TRUE(Has(1, KVENV_VOLUME));
  EXPECT_EQ(Steps(), ++steps);
  EXPECT_TRUE(Track_HasEnvelope(project, nullptr, KVENV_VOLUME));
  EXPECT_FALSE(Track_LacksEnvelope(project, nullptr, KVENV_VOLUME));
  // One Undo takes both away; the lone track keeps its own.
  Step(true);
  EXPECT_FALSE(Has(0, KVENV_VOLUME));
  EXPECT_FALSE(Has(1, KVENV_VOLUME));
  EXPECT_TRUE(Has(2, KVENV_VOLUME));
  Step(false);
  ASSERT_EQ(Track_RemoveEnvelope(project, nullptr, KVENV_VOLUME), S_OK);
  EXPECT_FALSE(Has(0, KVENV_VOLUME));
  EXPECT_FALSE(Has(1, KVENV_VOLUME));
  EXPECT_TRUE(Has(2, KVENV_VOLUME));
  EXPECT_EQ(Track_RemoveEnvelope(project, nullptr, KVENV_VOLUME), S_FALSE);
}

// A selection where some tracks already have the envelope: the others get
// it in one step that Undo takes back from them alone.
TEST_F(TrackEnvelopesTest, TheSelectionInsertLeavesTracksThatHaveTheEnvelope) {
  // Tracks 1 and 2 get theirs alone (unselected), then all three are selected.
  Track_SetFlags(tracks[1], 0, KVTRACKF_SELECTED);
  ASSERT_EQ(Track_InsertEnvelope(project, tracks[1], KVENV_PAN), S_OK);
  ASSERT_EQ(Track_InsertEnvelope(project, tracks[2], KVENV_PAN), S_OK);
  EXPECT_FALSE(Has(0, KVENV_PAN));
  Track_SetFlags(tracks[1], KVTRACKF_SELECTED, KVTRACKF_SELECTED);
  Track_SetFlags(tracks[2], KVTRACKF_SELECTED, KVTRACKF_SELECTED);
  const DWORD steps = Steps();
  // Only track 0 lacks it now.
  ASSERT_TRUE(SUCCEEDED(Track_InsertEnvelope(project, nullptr, KVENV_PAN)));
  EXPECT_TRUE(Has(0, KVENV_PAN));
  EXPECT_EQ(Steps(), steps + 1);
  Step(true);
  EXPECT_FALSE(Has(0, KVENV_PAN));
  EXPECT_TRUE(Has(1, KVENV_PAN));
}

// A selection ending in a MIDI track, which takes no audio envelope: the
// audio tracks before it keep theirs in one undoable step, and the insert
// counts as done. The MIDI track has no audio mixer to record: a mixer
// record of it would fail and take the whole undo history with it.
TEST_F(TrackEnvelopesTest, ASelectionEndingInAMidiTrackIsOneUndoableStep) {
  tKVTRACK* midi = nullptr;
  ASSERT_EQ(Project_AddTrackAt(&midi, project, KVSTREAM_MIDI, -1, u"m"), S_OK);
  Track_SetFlags(midi, KVTRACKF_SELECTED, KVTRACKF_SELECTED);
  const DWORD steps = Steps();
  EXPECT_EQ(Track_InsertEnvelope(project, nullptr, KVENV_VOLUME), S_OK);
  EXPECT_TRUE(Has(0, KVENV_VOLUME));
  EXPECT_TRUE(Has(1, KVENV_VOLUME));
  EXPECT_EQ(EnvEdit_FindEnvelope(&midi->envelopes, KVENV_VOLUME), nullptr);
  EXPECT_EQ(Steps(), steps + 1);
  Step(true);
  EXPECT_FALSE(Has(0, KVENV_VOLUME));
  EXPECT_FALSE(Has(1, KVENV_VOLUME));

  // The MIDI track alone in the selection: nothing done, no step.
  Track_SetFlags(tracks[0], 0, KVTRACKF_SELECTED);
  Track_SetFlags(tracks[1], 0, KVTRACKF_SELECTED);
  EXPECT_EQ(Track_InsertEnvelope(project, nullptr, KVENV_VOLUME), S_FALSE);
  EXPECT_EQ(Steps(), steps);
}

TEST_F(TrackEnvelopesTest, TheToggleShowsAHiddenKindHidesOrRemovesAShownOne) {
  Envelope_SetShown(KVENV_VOLUME, FALSE);
  ASSERT_FALSE(Envelope_IsShown(KVENV_VOLUME, nullptr));
  // Hidden and missing: shown and inserted.
  ASSERT_EQ(Track_ToggleEnvelope(project, tracks[2], KVENV_VOLUME, 0), S_OK);
  EXPECT_TRUE(Envelope_IsShown(KVENV_VOLUME, nullptr));
  EXPECT_TRUE(Has(2, KVENV_VOLUME));
  // Shown and present with the hide flag: hidden, kept.
  ASSERT_EQ(Track_ToggleEnvelope(project, tracks[2], KVENV_VOLUME, KVTRACKENV_HIDE), S_OK);
  EXPECT_FALSE(Envelope_IsShown(KVENV_VOLUME, nullptr));
  EXPECT_TRUE(Has(2, KVENV_VOLUME));
  // Hidden and present: only shown again.
  const DWORD steps = Steps();
  ASSERT_EQ(Track_ToggleEnvelope(project, tracks[2], KVENV_VOLUME, 0), S_OK);
  EXPECT_TRUE(Envelope_IsShown(KVENV_VOLUME, nullptr));
  EXPECT_TRUE(Has(2, KVENV_VOLUME));
  EXPECT_EQ(Steps(), steps);
  // Shown and present: removed.
  ASSERT_EQ(Track_ToggleEnvelope(project, tracks[2], KVENV_VOLUME, 0), S_OK);
  EXPECT_FALSE(Has(2, KVENV_VOLUME));
  // Never-insert leaves a missing envelope missing.
  ASSERT_EQ(Track_ToggleEnvelope(project, tracks[2], KVENV_VOLUME, KVTRACKENV_NOINSERT), S_OK);
  EXPECT_FALSE(Has(2, KVENV_VOLUME));
  // Id 33 shares id 1's bit, and showing 1 shows the surround triple.
  Envelope_SetShown(KVENV_PAN, FALSE);
  EXPECT_FALSE(Envelope_IsShown(33, nullptr));
  EXPECT_FALSE(Envelope_IsShown(KVENV_CENTRE, nullptr));
  Envelope_SetShown(KVENV_PAN, TRUE);
  EXPECT_TRUE(Envelope_IsShown(33, nullptr));
  EXPECT_TRUE(Envelope_IsShown(KVENV_FRONTREAR, nullptr));
  EXPECT_TRUE(Envelope_IsShown(KVENV_CENTRE, nullptr));
}

TEST_F(TrackEnvelopesTest, SurroundPanIsThreeEnvelopesFromThePannersPosition) {
  project->audioConfig.props.channelCount = 6;
  Track_SetSurroundPosition(tracks[2], 0.25f, -0.5f);
  // A centre envelope already there: the step still holds the other two.
  ASSERT_EQ(Track_CreateEnvelope(project, &tracks[2]->envelopes, KVSTREAM_AUDIO, KVENV_CENTRE), S_OK);
  const DWORD steps = Steps();
  ASSERT_EQ(Track_InsertEnvelope(project, tracks[2], KVENV_PAN), S_OK);
  ASSERT_TRUE(Has(2, KVENV_PAN));
  ASSERT_TRUE(Has(2, KVENV_FRONTREAR));
  ASSERT_TRUE(Has(2, KVENV_CENTRE));
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(EnvEdit_FindEnvelope(&tracks[2]->envelopes, KVENV_PAN), 0, 1), 0.25f);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(EnvEdit_FindEnvelope(&tracks[2]->envelopes, KVENV_FRONTREAR), 0, 1), -0.5f);
  EXPECT_EQ(Steps(), steps + 1);
  ASSERT_EQ(Track_RemoveEnvelope(project, tracks[2], KVENV_CENTRE), S_OK);
  EXPECT_FALSE(Has(2, KVENV_PAN));
  EXPECT_FALSE(Has(2, KVENV_FRONTREAR));
  EXPECT_FALSE(Has(2, KVENV_CENTRE));
}

TEST_F(TrackEnvelopesTest, KindsATrackCannotTakeMakeNothing) {
  struct Case {
    DWORD kind, id;
    HRESULT result;
  } const cases[] = {
      {KVSTREAM_AUDIO, 32, S_FALSE},        // video opacity on audio
      {KVSTREAM_AUDIO, 64, S_FALSE},
      {KVSTREAM_VIDEO, KVENV_VOLUME, S_FALSE},
      {KVSTREAM_VIDEO, 32, S_OK},
      {KVSTREAM_AUDIO, 31, E_INVALIDARG},   // outside the range table
      {KVSTREAM_AUDIO, 100, E_INVALIDARG},
      {KVSTREAM_AUDIO, 34, S_OK},
  };
  for (const Case& c : cases) {
    tKVENVELOPESET set{};
    set.selectionFirst = -1;
    EXPECT_EQ(Track_CreateEnvelope(project, &set, c.kind, c.id), c.result) << c.id;
    EXPECT_EQ(EnvEdit_FindEnvelope(&set, c.id) != nullptr, c.result == S_OK) << c.id;
    EnvEdit_FreeEnvelopes(&set);
  }
  const DWORD steps = Steps();
  EXPECT_EQ(Track_InsertEnvelope(project, tracks[2], 32), S_FALSE);
  EXPECT_FALSE(Has(2, 32));
  EXPECT_EQ(Steps(), steps);
}

}  // namespace

namespace {

// A new track envelope has no end: a point placed far into the song stays
// where it was put and is drawn there.
TEST_F(TrackEnvelopesTest, AnInsertedEnvelopeTakesPointsAnywhereInTheSong) {
  ASSERT_EQ(Track_InsertEnvelope(project, tracks[2], KVENV_VOLUME), S_OK);
  tKVENVELOPESET* set = &tracks[2]->envelopes;
  tKVENVELOPE* env = EnvEdit_FindEnvelope(set, KVENV_VOLUME);
  ASSERT_NE(env, nullptr);
  const LONG index = Envelope_InsertPoint(set, env, 500'000, 0.5f, FALSE);
  ASSERT_GT(index, 0);
  set->rect = RECT{0, 0, 1000, 100};
  set->viewStart = 0;
  set->viewLength = 1'000'000;
  EXPECT_EQ(EnvEdit_PointToXY(set, env, index, TRUE).x, 500);
  EXPECT_EQ(static_cast<const tKVENVPOINT*>(env->points->items)[index].position, 500'000);
}

}  // namespace
