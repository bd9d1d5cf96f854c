// The track list over a real project and undo history, without a window:
// slider values and their texts, focus and selection, the height ladder,
// the column's width, a group slider drag as one undo step, and the
// repairs after an audio bus is removed.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "docked/trackicon.h"
#include "playback/trackmix.h"
#include "platform/window/menu.h"
#include "prefs/prefs.h"
#include "project/buses.h"
#include "project/project_maintenance.h"
#include "project/tracklist.h"
#include "project/tracklist_items.h"
#include "project/undo/undo.h"
#include "project/undo/undojournal.h"
#include "project/groovepool_edits.h"
#include "shell/keys.h"
#include "tracks/groove_region.h"
#include "trackview/clipboard.h"
#include "support/test_env.h"
#include "tarnk/core/ui/uifont.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/tarn/project/project_fixture.h"
#include "tracks/envelope.h"
#include "tracks/track.h"
#include "tracks/tracktree.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_commands.h"
#include "trackview/tracklist_menus.h"
#include "trackview/trackview.h"

namespace {

std::string TlTestText(const WCHAR* s) {
  std::string out;
  for (; *s; ++s) out += static_cast<char>(*s);
  return out;
}

// Five audio tracks of 100 pixels over an event area 400 high at y 50.
class TrackListTest : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    savedPrefs = g_kvPrefs;
    UndoJournal_Destroy(project);
    ASSERT_EQ(UndoJournal_Create(project, dir.winPath().c_str()), S_OK);
    journal = Project_GetUndoManager(project);
    view = std::make_unique<tKVTRACKVIEW>();
    TrackView_InitData(view.get(), nullptr);
    view->panes[KVTV_PANE_TRACKLIST]->ops = &g_kvTvTrackListPane;
    ASSERT_EQ(g_kvTvTrackListPane.create(view.get(), view->panes[KVTV_PANE_TRACKLIST], 0), 1);
    for (int i = 0; i < 5; ++i) {
      WCHAR name[8] = {static_cast<WCHAR>(u'a' + i), 0};
      ASSERT_EQ(Project_AddTrackAt(&tracks[i], project, KVSTREAM_AUDIO, -1, name), S_OK);
      Track_SetFlags(tracks[i], 0, KVTRACKF_MINIMIZED | KVTRACKF_SELECTED);
      tracks[i]->height = 100;
    }
    view->project = project;
    view->paneRecords[0].rect = RECT{200, 50, 800, 450};
    view->vExtent = view->mapHeight = 400;
    view->visibleLength = 1000;
    TrackView_LayoutRows(view.get());
    for (int r = 0; r < 5; ++r) TrackHeader_EnsureControls(view.get(), r);
  }
  void TearDown() override {
    g_kvTvTrackListPane.create(view.get(), view->panes[KVTV_PANE_TRACKLIST], 1);
    g_kvPrefs = savedPrefs;
    ProjectTest::TearDown();
  }
  std::string Selected() {
    std::string s;
    for (int r = 0; r < 5; ++r) s += TrackList_RowSelected(view.get(), r) ? '1' : '0';
    return s;
  }
  DWORD Steps() const { return UndoFile_GetStepCount(&journal->undo); }
  void Undo(bool undo) {
    ASSERT_EQ(UndoJournal_MoveStep(journal, undo ? &journal->undo : &journal->redo,
                                   undo ? &journal->redo : &journal->undo, nullptr),
              S_OK);
  }
  // A thumb drag on a row's slider to a value: press, track, release.
  void Drag(int row, int to) {
    tKVTRACKBAR* tb = &TrackList_State(view.get())->headers[row]->trackbar;
    TrackHeader_SliderProc(tb, row, reinterpret_cast<LPARAM>(view.get()), KVSB_BEGIN, 0);
    TrackbarInst_Message(tb, KVVM_SETPOS, FALSE, to);
    TrackHeader_SliderProc(tb, row, reinterpret_cast<LPARAM>(view.get()), SB_THUMBTRACK, to);
    TrackHeader_SliderProc(tb, row, reinterpret_cast<LPARAM>(view.get()), SB_THUMBPOSITION, to);
    TrackHeader_SliderProc(tb, row, reinterpret_cast<LPARAM>(view.get()), SB_ENDSCROLL, 0);
  }

  tarn_test::TempDir dir;
  tKVUNDOJOURNAL* journal = nullptr;
  std::unique_ptr<tKVTRACKVIEW> view;
  tKVTRACK* tracks[5] = {};
  tKVPREFS savedPrefs{};
};

TEST_F(TrackListTest, SliderValuesReadAndStoreInTheirUnitsWithTheirTexts) {
  struct Case {
    int mode;
    float volume, pan;
    int value;
    const char* text;
  };
  const Case cases[] = {
      {KVTLM_VOLUME, 1.0f, 0.0f, 0, "0.0 dB"},     {KVTLM_VOLUME, 0.0f, 0.0f, -600, "-Inf."},
      {KVTLM_VOLUME, 0.5f, 0.0f, -60, "-6.0 dB"},  {KVTLM_PAN, 1.0f, 0.333f, 33, "33 % R"},
      {KVTLM_PAN, 1.0f, -0.005f, 0, "Center"},     {KVTLM_PAN, 1.0f, -0.5f, -50, "50 % L"},
  };
  tKVTRACK* t = tracks[0];
  for (const Case& c : cases) {
    t->mixer.volume = c.volume;
    t->mixer.mix[0] = c.pan;
    WCHAR text[32];
    TrackHeader_ValueText(t, c.mode, text, 32);
    EXPECT_EQ(TlTestText(text), c.text) << c.mode << " " << c.volume << " " << c.pan;
    EXPECT_EQ(TrackHeader_GetSliderValue(t, c.mode), c.value);
  }
  WCHAR text[32];
  TrackHeader_ValueText(nullptr, KVTLM_PAN, text, 32);
  EXPECT_EQ(TlTestText(text), "Center");
  TrackHeader_ModeText(t, KVTLM_BUSSEND + 2, text, 32);
  EXPECT_EQ(TlTestText(text), "Bus C: -Inf.");

  // Both the floor and one below it store silence; values are clamped, never refused.
  t->mixer.volume = 1.0f;
  EXPECT_EQ(TrackHeader_SetSliderValue(t, KVTLM_VOLUME, -601), 1);
  EXPECT_EQ(t->mixer.volume, 0.0f);
  EXPECT_EQ(TrackHeader_SetSliderValue(t, KVTLM_VOLUME, -600), 0);  // unchanged
  EXPECT_EQ(TrackHeader_SetSliderValue(t, KVTLM_VOLUME, 900), 1);
  EXPECT_EQ(TrackHeader_GetSliderValue(t, KVTLM_VOLUME), 120);
  EXPECT_EQ(TrackHeader_SetSliderValue(t, KVTLM_PAN, -250), 1);
  EXPECT_FLOAT_EQ(t->mixer.mix[0], -1.0f);
  // A mode the track does not have reads 0 and stores nothing.
  EXPECT_EQ(TrackHeader_GetSliderValue(t, 1000), 0);
  EXPECT_EQ(TrackHeader_SetSliderValue(t, 1000, 5), 0);
}

TEST(TrackListPitch, PitchTextShowsWholeAndHalfSemitones) {
  struct Case {
    float pitch;
    const char* text;
  };
  const Case cases[] = {{1.5f, "+1.5"}, {-2.0f, "-2"}, {0.0f, ""}, {3.0f, "+3"}, {-0.5f, "-0.5"}};
  tKVTRACK track{};
  for (const Case& c : cases) {
    track.pitch = c.pitch;
    WCHAR text[16] = {};
    Track_FormatPitch(&track, text, 16);
    EXPECT_EQ(TlTestText(text), c.text) << c.pitch;
  }
}

TEST_F(TrackListTest, FocusClampsAndSelectionFollowsTheModes) {
  TrackList_SetFocusTrack(view.get(), 9, 0, TRUE);
  EXPECT_EQ(view->focusTrack, 4);
  TrackList_SetFocusTrack(view.get(), -3, 0, TRUE);
  EXPECT_EQ(view->focusTrack, 0);
  // Click row 4, Shift+click row 2: rows 2..4 only; Ctrl+Shift+click row 0 adds 0..4.
  TrackList_SetFocusTrack(view.get(), 4, 0, TRUE);
  TrackList_SetFocusTrack(view.get(), 2, 1, TRUE);
  EXPECT_EQ(Selected(), "00111");
  TrackList_SetFocusTrack(view.get(), 0, 2, TRUE);  // Ctrl toggles and moves the anchor
  EXPECT_EQ(Selected(), "10111");
  TrackList_SetFocusTrack(view.get(), 1, 4, TRUE);  // a plain press on an unselected row
  EXPECT_EQ(Selected(), "01000");
  TrackList_SetFocusTrack(view.get(), 3, 3, TRUE);  // Ctrl+Shift adds the range from the anchor
  EXPECT_EQ(Selected(), "01110");
  TrackList_SetFocusTrack(view.get(), 2, 4, TRUE);  // a selected row keeps the selection
  EXPECT_EQ(Selected(), "01110");
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_DOWN, TRUE), 1);
  EXPECT_EQ(view->focusTrack, 3);
  EXPECT_EQ(Selected(), "00110");
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_END, FALSE), 1);
  EXPECT_EQ(Selected(), "00001");
  BOOL more = TRUE;
  EXPECT_EQ(TrackList_GetSingleSelectedTrack(view.get(), &more), tracks[4]);
  EXPECT_FALSE(more);
}

TEST_F(TrackListTest, HeightLadderStepsAndMinimizing) {
  EXPECT_EQ(TrackList_PageHeight(view.get()), 400);
  EXPECT_EQ(TrackList_HeightStepUp(400, 100), 133);
  EXPECT_EQ(TrackList_HeightStepDown(400, 100), 80);
  EXPECT_EQ(TrackList_HeightStepUp(400, 400), 400);
  EXPECT_LE(TrackList_HeightStepDown(400, 30), 24);
  TrackList_ChangeAllHeights(view.get(), 1, FALSE);
  EXPECT_EQ(tracks[0]->height, 133u);
  TrackList_ChangeAllHeights(view.get(), -1, FALSE);
  EXPECT_EQ(tracks[3]->height, 100u);
  // One pixel less from 25 minimizes.
  for (tKVTRACK* t : tracks) t->height = 25;
  TrackView_LayoutRows(view.get());
  TrackList_ChangeAllHeights(view.get(), -1, TRUE);
  EXPECT_TRUE(tracks[0]->flags & KVTRACKF_MINIMIZED);
  // A row height at 24 or below minimizes; heights stay within 24..500.
  TrackList_SetRowHeight(view.get(), 1, 700, FALSE);
  EXPECT_EQ(tracks[1]->height, 500u);
  EXPECT_FALSE(tracks[1]->flags & KVTRACKF_MINIMIZED);
  TrackList_SetRowHeight(view.get(), 1, 20, FALSE);
  EXPECT_TRUE(tracks[1]->flags & KVTRACKF_MINIMIZED);
}

TEST_F(TrackListTest, TheColumnWidthCollapsesBelowTwelveAndKeepsRoomForEvents) {
  tKVTVPANE* pane = view->panes[KVTV_PANE_TRACKLIST];
  auto layoutWidth = [&](int viewWidth) {
    RECT remaining{0, 0, viewWidth, 300};
    g_kvTvTrackListPane.layout(view.get(), pane, &remaining);
    return static_cast<int>(pane->rect.right - pane->rect.left);
  };
  TrackList_SetWidth(view.get(), 11, TRUE);
  EXPECT_EQ(TrackList_State(view.get())->userWidth, 3);
  TrackList_SetWidth(view.get(), 11, FALSE);
  EXPECT_TRUE(g_kvPrefs.trackListCollapsed);
  TrackList_SetWidth(view.get(), 12, FALSE);
  EXPECT_EQ(layoutWidth(1000), 17);
  EXPECT_FALSE(g_kvPrefs.trackListCollapsed);
  EXPECT_EQ(g_kvPrefs.trackListWidth, 12);
  TrackList_SetWidth(view.get(), 600, FALSE);
  EXPECT_EQ(layoutWidth(500), 400);  // the view's width less 100
  TrackList_State(view.get())->userWidth = -5;
  EXPECT_EQ(layoutWidth(1000), 7);
  // Collapse and restore come back to the remembered width.
  TrackList_SetWidth(view.get(), 180, FALSE);
  TrackList_ToggleCollapsed(view.get());
  EXPECT_EQ(TrackList_State(view.get())->userWidth, 3);
  TrackList_ToggleCollapsed(view.get());
  EXPECT_EQ(TrackList_State(view.get())->userWidth, 180);
  // A remembered width of 3 or less opens the next column at 250.
  g_kvPrefs.trackListWidth = 3;
  g_kvPrefs.trackListCollapsed = FALSE;
  tKVTRACKVIEW other{};
  TrackView_InitData(&other, nullptr);
  ASSERT_EQ(g_kvTvTrackListPane.create(&other, other.panes[KVTV_PANE_TRACKLIST], 0), 1);
  EXPECT_EQ(TrackList_State(&other)->userWidth, 250);
  g_kvTvTrackListPane.create(&other, other.panes[KVTV_PANE_TRACKLIST], 1);
}

TEST_F(TrackListTest, ASliderDragOnOneOfThreeSelectedTracksIsOneStepThatUndoReverses) {
  const float volumes[5] = {1.0f, 0.5f, 1.0f, 3.98f, 1.0f};  // 0.0, -6.0, 0.0, +12.0 dB
  for (int i = 0; i < 5; ++i) tracks[i]->mixer.volume = volumes[i];
  TrackList_SetFocusTrack(view.get(), 1, 0, TRUE);
  TrackList_SetFocusTrack(view.get(), 3, 1, TRUE);  // rows 1..3 selected
  ASSERT_EQ(Selected(), "01110");
  for (int r = 0; r < 5; ++r) TrackHeader_LoadSlider(view.get(), r);
  const DWORD before = Steps();
  Drag(2, 30);  // row 2 from 0.0 dB by +30
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(TrackHeader_GetSliderValue(tracks[2], KVTLM_VOLUME), 30);
  EXPECT_EQ(TrackHeader_GetSliderValue(tracks[1], KVTLM_VOLUME), -30);
  EXPECT_EQ(TrackHeader_GetSliderValue(tracks[3], KVTLM_VOLUME), 120);  // clamped at the top
  EXPECT_EQ(tracks[0]->mixer.volume, 1.0f);                            // not selected
  EXPECT_EQ(tracks[4]->mixer.volume, 1.0f);
  Undo(true);
  for (int i = 0; i < 5; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(Project_GetTrackList(project)->items)[i];
    EXPECT_FLOAT_EQ(t->mixer.volume, volumes[i]) << i;
  }
  Undo(false);
  tKVTRACK* redone = static_cast<tKVTRACK**>(Project_GetTrackList(project)->items)[2];
  EXPECT_EQ(TrackHeader_GetSliderValue(redone, KVTLM_VOLUME), 30);
}

TEST_F(TrackListTest, ADragOnAnUnselectedTrackMovesItAloneAndANullDragRecordsNothing) {
  TrackList_SetFocusTrack(view.get(), 0, 0, TRUE);
  for (int r = 0; r < 5; ++r) TrackHeader_LoadSlider(view.get(), r);
  const DWORD before = Steps();
  Drag(4, -600);
  EXPECT_EQ(tracks[4]->mixer.volume, 0.0f);
  EXPECT_EQ(tracks[0]->mixer.volume, 1.0f);
  EXPECT_EQ(Steps(), before + 1);
  WCHAR text[32];
  TrackHeader_ValueText(tracks[4], KVTLM_VOLUME, text, 32);
  EXPECT_EQ(TlTestText(text), "-Inf.");
  // A press and release where the thumb already is.
  Drag(3, 0);
  EXPECT_EQ(Steps(), before + 1);
  // Two key steps on the same track fold into one step.
  tKVTRACKBAR* tb = &TrackList_State(view.get())->headers[0]->trackbar;
  TrackHeader_SliderProc(tb, 0, reinterpret_cast<LPARAM>(view.get()), SB_LINEDOWN, 0);
  TrackHeader_SliderProc(tb, 0, reinterpret_cast<LPARAM>(view.get()), SB_LINEDOWN, 0);
  EXPECT_EQ(Steps(), before + 2);
  EXPECT_EQ(TrackHeader_GetSliderValue(tracks[0], KVTLM_VOLUME), 2);  // Right steps up
}

TEST_F(TrackListTest, RemovingAnAudioBusMovesOutputsSendsAndEnvelopesAndRepairsTheMode) {
  tKVTRACK* t = tracks[0];
  t->mixer.outputBus = 2;  // bus B
  tracks[1]->mixer.outputBus = 1;  // bus A, removed
  const float levelB = 0.5f, levelC = 0.25f;
  std::memcpy(&t->mixer.assigns[2].words[0], &levelB, sizeof levelB);
  std::memcpy(&t->mixer.assigns[3].words[0], &levelC, sizeof levelC);
  tKVENVELOPE* env = nullptr;
  float min = 0, max = 0, def = 0;
  Envelope_RangeOf(KVENV_MAINSEND + 3, &min, &max, &def);
  tKVENVPOINT point{0, def, KVENVCURVE_LINEAR};
  ASSERT_EQ(Envelope_Create(&env, min, max, def, KVENV_MAINSEND + 3, 1, &point), S_OK);
  ASSERT_EQ(EnvEdit_AddEnvelope(&t->envelopes, env, -1), S_OK);
  TrackList_SetSliderMode(view.get(), KVTLM_BUSSEND + 2);  // bus C of three
  TrackList_OnBusRemoved(view.get(), 0, 3, FALSE);
  EXPECT_EQ(t->mixer.outputBus, 1);
  EXPECT_EQ(tracks[1]->mixer.outputBus, 0);
  float moved = 0;
  std::memcpy(&moved, &t->mixer.assigns[1].words[0], sizeof moved);
  EXPECT_EQ(moved, levelB);
  std::memcpy(&moved, &t->mixer.assigns[2].words[0], sizeof moved);
  EXPECT_EQ(moved, levelC);
  EXPECT_NE(EnvEdit_FindEnvelope(&t->envelopes, KVENV_MAINSEND + 2), nullptr);
  EXPECT_EQ(EnvEdit_FindEnvelope(&t->envelopes, KVENV_MAINSEND + 3), nullptr);
  EXPECT_EQ(TrackList_State(view.get())->sliderMode, KVTLM_BUSSEND + 1);
  // The last bus gone: the shared mode goes back to volume.
  TrackList_RepairBusSendMode(view.get(), 1);
  EXPECT_EQ(TrackList_State(view.get())->sliderMode, KVTLM_VOLUME);

  // Effect bus 0 of two removed: the send to FX 2 becomes FX 1's and its
  // mode follows; the freed last send is post-volume and silent.
  const float fx2 = 0.75f;
  std::memcpy(&t->mixer.sends[1].words[0], &fx2, sizeof fx2);
  TrackList_SetSliderMode(view.get(), KVTLM_FXSEND + 1);
  TrackList_OnFxBusRemoved(view.get(), 0, 2);
  std::memcpy(&moved, &t->mixer.sends[0].words[0], sizeof moved);
  EXPECT_EQ(moved, fx2);
  std::memcpy(&moved, &t->mixer.sends[KVTRACK_EFFECTBUSES - 1].words[0], sizeof moved);
  EXPECT_EQ(moved, 0.0f);
  EXPECT_TRUE(t->mixer.sends[KVTRACK_EFFECTBUSES - 1].flags & KVSENDF_POSTFADER);
  EXPECT_EQ(TrackList_State(view.get())->sliderMode, KVTLM_FXSEND);
}

TEST_F(TrackListTest, CuttingTheAudioBusesClearsWhatWentToTheRemovedOnes) {
  tKVTRACK* t = tracks[0];
  t->mixer.outputBus = 3;          // bus C goes
  tracks[1]->mixer.outputBus = 2;  // bus B stays
  const float level = 0.5f;
  std::memcpy(&t->mixer.assigns[2].words[0], &level, sizeof level);
  std::memcpy(&t->mixer.assigns[3].words[0], &level, sizeof level);
  t->mixer.assigns[3].flags |= KVSENDF_POSTFADER;
  for (DWORD id : {KVENV_MAINSEND + 2, KVENV_MAINSEND + 3}) {
    tKVENVELOPE* env = nullptr;
    float min = 0, max = 0, def = 0;
    Envelope_RangeOf(id, &min, &max, &def);
    tKVENVPOINT point{0, def, KVENVCURVE_LINEAR};
    ASSERT_EQ(Envelope_Create(&env, min, max, def, id, 1, &point), S_OK);
    ASSERT_EQ(EnvEdit_AddEnvelope(&t->envelopes, env, -1), S_OK);
  }
  TrackList_SetSliderMode(view.get(), KVTLM_BUSPAN + 2);  // bus C's pan

  TrackList_OnBusCountReduced(view.get(), 2);
  EXPECT_EQ(t->mixer.outputBus, 0);
  EXPECT_EQ(tracks[1]->mixer.outputBus, 2);
  float kept = 0, cleared = 1;
  std::memcpy(&kept, &t->mixer.assigns[2].words[0], sizeof kept);
  std::memcpy(&cleared, &t->mixer.assigns[3].words[0], sizeof cleared);
  EXPECT_EQ(kept, level);
  EXPECT_EQ(cleared, 0.0f);
  EXPECT_FALSE(t->mixer.assigns[3].flags & KVSENDF_POSTFADER);
  EXPECT_NE(EnvEdit_FindEnvelope(&t->envelopes, KVENV_MAINSEND + 2), nullptr);
  EXPECT_EQ(EnvEdit_FindEnvelope(&t->envelopes, KVENV_MAINSEND + 3), nullptr);
  EXPECT_EQ(TrackList_State(view.get())->sliderMode, KVTLM_BUSPAN + 1);
  TrackList_OnBusCountReduced(view.get(), 0);
  EXPECT_EQ(tracks[1]->mixer.outputBus, 0);
  EXPECT_EQ(TrackList_State(view.get())->sliderMode, KVTLM_VOLUME);
}

// The height zoom level is the first visible row's height above 24: a step
// moves every row by the levels' difference, the outermost minimizes all,
// the preset gives the default height; the amplitude zoom stays in 0..24.
TEST_F(TrackListTest, HeightZoomLevelsMoveEveryRowAndAmplitudeZoomStaysInRange) {
  TrackList_RefreshScroll(view.get());
  ASSERT_EQ(view->vZoomLevel, 76);
  EXPECT_EQ(TrackList_Zoom(view.get(), 0, 10), 1);
  for (tKVTRACK* t : tracks) EXPECT_EQ(t->height, 90u);
  EXPECT_EQ(view->vZoomLevel, 66);
  EXPECT_EQ(TrackList_Zoom(view.get(), 0, -20), 1);
  EXPECT_EQ(tracks[4]->height, 110u);
  g_kvPrefs.defaultTrackHeight = 64;
  TrackList_RefreshScroll(view.get());
  EXPECT_EQ(TrackList_Zoom(view.get(), 0, KVTV_ZOOM_PRESET), 1);
  EXPECT_EQ(tracks[2]->height, 64u);
  EXPECT_EQ(TrackList_Zoom(view.get(), 0, KVTV_ZOOM_WHOLE), 1);
  for (tKVTRACK* t : tracks) EXPECT_TRUE(t->flags & KVTRACKF_MINIMIZED);
  EXPECT_EQ(view->vZoomLevel, 0);
  EXPECT_EQ(TrackList_Zoom(view.get(), 0, 5), 0);  // all minimized, nothing below
  EXPECT_EQ(TrackList_Zoom(view.get(), 0, 0), 0);

  struct Amp {
    int delta, level;
  };
  const Amp amps[] = {{-3, 3}, {0, 3}, {-100, 24}, {1, 23}, {KVTV_ZOOM_WHOLE, 0}, {50, 0},
                      {KVTV_ZOOM_ONETICK, 24}, {KVTV_ZOOM_PRESET, 0}};
  for (const Amp& a : amps) {
    TrackList_AmplitudeZoom(view.get(), a.delta);
    EXPECT_EQ(view->ampZoomLevel, a.level) << a.delta;
  }
}

// A step up to a page or more makes every row one page high and keeps the
// heights; minimize-all then gives the rows their heights back.
TEST_F(TrackListTest, StepsToAPageMaximizeAndMinimizeAllRestores) {
  for (tKVTRACK* t : tracks) t->height = 300;
  TrackList_RefreshScroll(view.get());
  TrackList_ChangeAllHeights(view.get(), 1, FALSE);
  EXPECT_TRUE(view->state & KVTVS_FIXEDROWS);
  EXPECT_EQ(TrackNode_RowHeight(tracks[0]->treeNode, view->uniformRowHeight), 400);
  EXPECT_EQ(tracks[0]->height, 300u);
  EXPECT_FALSE(TrackList_IsMinimizeAllOn(view.get()));
  TrackList_ToggleMinimizeAll(view.get(), TRUE);
  EXPECT_FALSE(view->state & KVTVS_FIXEDROWS);
  EXPECT_FALSE(tracks[0]->flags & KVTRACKF_MINIMIZED);
  EXPECT_EQ(tracks[0]->height, 300u);
  TrackList_ToggleMinimizeAll(view.get(), TRUE);
  EXPECT_TRUE(TrackList_IsMinimizeAllOn(view.get()));
}

// Focus moves that leave the page scroll by whole rows; Page Down moves by
// the rows that fit into a page.
TEST_F(TrackListTest, FocusOutsideThePageScrollsByWholeRows) {
  TrackList_RefreshScroll(view.get());
  TrackList_SetFocusTrack(view.get(), 4, 0, TRUE);
  EXPECT_EQ(view->vStart, 100);
  EXPECT_EQ(view->firstRow, 1);
  TrackList_SetFocusTrack(view.get(), 0, 0, TRUE);
  EXPECT_EQ(view->vStart, 0);
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_NEXT, FALSE), 1);
  EXPECT_EQ(view->focusTrack, 4);
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_PRIOR, FALSE), 1);
  EXPECT_EQ(view->focusTrack, 0);
  EXPECT_EQ(TrackList_OnKeyCommand(view.get(), 30187), 1);  // End, extending
  EXPECT_EQ(Selected(), "11111");
  EXPECT_EQ(TrackList_OnKeyCommand(view.get(), 30180), 1);  // Up
  EXPECT_EQ(Selected(), "00010");
  int height = 0;
  EXPECT_EQ(TrackList_RowTopByIndex(view.get(), 3, &height), 300);
  EXPECT_EQ(height, 100);
  TrackList_FixFocusAfterMove(view.get(), 3, 9);
  EXPECT_EQ(view->focusTrack, 4);
}

// Rows drawn beside the event area map x and ticks as the area does; the
// bus area keeps a default row above it and a line of text in it.
TEST_F(TrackListTest, TheEventAreasMappingAndTheBusAreasLimits) {
  view->visibleStart = 1000;
  view->visibleLength = 1200;  // over the area's 600 pixels from x 200
  struct Map {
    int x;
    LONGLONG ticks;
  };
  const Map maps[] = {{200, 1000}, {500, 1600}, {800, 2200}, {100, 800}};
  for (const Map& m : maps) {
    EXPECT_EQ(TrackList_XToTicks(view.get(), m.x), m.ticks) << m.x;
    EXPECT_EQ(TrackList_TicksToX(view.get(), m.ticks), m.x) << m.ticks;
  }
  EXPECT_EQ(TrackList_TicksToX(view.get(), 1000000000), 16383);
  view->visibleLength = 0;
  EXPECT_EQ(TrackList_TicksToX(view.get(), 1000), -1);

  g_kvPrefs.defaultTrackHeight = 64;
  g_kvPrefs.busTrackRulerHeight = 95;  // 100 with the band
  TrackView_SetBusAreaHeight(view.get(), 1000, FALSE);
  EXPECT_EQ(g_kvPrefs.busTrackRulerHeight, 400 + 100 - 64 - 5) << "a default row stays above";
  TrackView_SetBusAreaHeight(view.get(), 0, FALSE);
  EXPECT_EQ(g_kvPrefs.busTrackRulerHeight, KvGetUIFontSize(110)->cy + 8) << "a line of text stays";
}

std::string TlTestOrder(tKVPROJECT* project) {
  std::string order;
  const tKVTRACKNODE* root = Project_GetTrackTree(project);
  for (LONG i = 0; i < static_cast<LONG>(root->rows->count); ++i) {
    const auto* node = static_cast<tKVTRACKNODE**>(root->rows->items)[i];
    order += node->track ? TlTestText(node->track->name) : "?";
  }
  return order;
}

// A header pressed and dragged below row 3 moves the selected tracks there
// in one undo step; a press released in place moves nothing and records
// nothing.
TEST_F(TrackListTest, DraggingHeadersMovesTheSelectedTracksInOneStep) {
  ASSERT_EQ(TlTestOrder(project), "abcde");
  tKVTVPANE* pane = view->panes[KVTV_PANE_TRACKLIST];
  auto send = [&](UINT msg, int y, WPARAM keys) {
    TrackHeader_OnInput(view.get(), pane, msg, keys, MAKELPARAM(300, y));
  };
  TrackList_SetFocusTrack(view.get(), 1, 0, TRUE);
  TrackList_SetFocusTrack(view.get(), 0, 2, TRUE);  // rows 0 and 1, focus on 0
  view->hotRow = 0;
  view->hotCode = KVTLH_NAME;
  const DWORD before = Steps();
  send(WM_LBUTTONDOWN, 60, MK_LBUTTON);
  send(WM_LBUTTONUP, 60, 0);
  EXPECT_EQ(Steps(), before);
  EXPECT_EQ(TlTestOrder(project), "abcde");
  TrackList_SetFocusTrack(view.get(), 1, 2, TRUE);  // row 1 back in
  ASSERT_EQ(Selected(), "11000");
  view->hotRow = 0;
  send(WM_LBUTTONDOWN, 60, MK_LBUTTON | MK_SHIFT);
  send(WM_MOUSEMOVE, 200, MK_LBUTTON | MK_SHIFT);
  send(WM_MOUSEMOVE, 440, MK_LBUTTON | MK_SHIFT);  // the lower quarter of row 3
  EXPECT_EQ(TrackList_State(view.get())->dropIndex, 4);
  send(WM_LBUTTONUP, 440, MK_SHIFT);
  EXPECT_EQ(TlTestOrder(project), "cdabe");
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(TrackList_State(view.get())->dropIndex, -1);
  EXPECT_EQ(TrackView_GetRowTrack(view.get(), view->focusTrack)->name[0], u'a');
  Undo(true);
  EXPECT_EQ(TlTestOrder(project), "abcde");
  Undo(false);
  EXPECT_EQ(TlTestOrder(project), "cdabe");
}

// In a surround project every audio header carries a pan control: a square
// beside two-line rows (the slider stops in front of it), a small button on
// one-line rows; a drag on it moves the track in one undo step.
TEST_F(TrackListTest, SurroundHeadersCarryAPanWhoseDragIsOneStep) {
  tKVTRACKLISTSTATE* state = TrackList_State(view.get());
  EXPECT_FALSE(state->headers[0]->panControl);  // stereo: none
  project->audioConfig.props.channelCount = 6;
  for (int r = 0; r < 5; ++r) TrackHeader_EnsureControls(view.get(), r);
  tKVTRACKHEADER* h = state->headers[0].get();
  ASSERT_TRUE(h->panControl);
  const RECT two{200, 50, 495, 150}, one{200, 150, 495, 174};
  TrackHeader_Layout(view.get(), 0, &two);
  TrackHeader_Layout(view.get(), 1, &one);
  EXPECT_FALSE(h->smallPan);
  EXPECT_EQ(h->pan.right - h->pan.left, h->pan.bottom - h->pan.top);
  EXPECT_GE(h->pan.right - h->pan.left, 43);
  EXPECT_LE(h->slider.right, h->pan.left);
  EXPECT_LE(h->solo.right, h->pan.left);
  EXPECT_TRUE(state->headers[1]->smallPan);

  tracks[0]->mixer.mix[0] = tracks[0]->mixer.mix[1] = 0.0f;
  tracks[0]->mixer.speakerWord = 0x3F;  // every 5.1 speaker sounds
  TrackHeader_LoadPanControl(view.get(), 0);
  const RECT puck = h->panControl->puckRect;
  const int cx = (puck.left + puck.right) / 2, cy = (puck.top + puck.bottom) / 2;
  view->hotRow = 0;
  view->hotCode = KVTLH_PAN;
  tKVTVPANE* pane = view->panes[KVTV_PANE_TRACKLIST];
  const DWORD before = Steps();
  TrackHeader_OnInput(view.get(), pane, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(cx, cy));
  TrackHeader_OnInput(view.get(), pane, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(cx + 5, cy));
  TrackHeader_OnInput(view.get(), pane, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(cx + 10, cy));
  TrackHeader_OnInput(view.get(), pane, WM_LBUTTONUP, 0, MAKELPARAM(cx + 10, cy));
  EXPECT_GT(tracks[0]->mixer.mix[0], 0.05f);
  EXPECT_EQ(tracks[0]->mixer.speakerWord, 0x3Fu);  // LFE kept, no mask step
  EXPECT_EQ(Steps(), before + 1);
  EXPECT_EQ(state->dragState, 0);
  const float dragged = tracks[0]->mixer.mix[0];
  Undo(true);
  tKVTRACK* back = static_cast<tKVTRACK**>(Project_GetTrackList(project)->items)[0];
  EXPECT_EQ(back->mixer.mix[0], 0.0f);
  Undo(false);
  back = static_cast<tKVTRACK**>(Project_GetTrackList(project)->items)[0];
  EXPECT_EQ(back->mixer.mix[0], dragged);
  EXPECT_EQ(back->mixer.speakerWord, 0x3Fu);
  Undo(true);
  back = static_cast<tKVTRACK**>(Project_GetTrackList(project)->items)[0];
  // Keypad 3 of the pan keys: the focus track goes to the right front corner.
  TrackHeader_LoadPanControl(view.get(), 0);
  TrackList_SetFocusTrack(view.get(), 0, 0, FALSE);
  EXPECT_EQ(TrackList_OnKeyCommand(view.get(), 30203), 1);
  EXPECT_FLOAT_EQ(back->mixer.mix[0], 1.0f);
  EXPECT_FLOAT_EQ(back->mixer.mix[1], -1.0f);
}

// Headers as painted: a row tall enough for two lines (name and buttons,
// then the slider's mode box and slider) and a one-line row (everything on
// the name's line), muted and soloed, the first with the focus.
TEST_F(TrackListTest, OneAndTwoLineHeadersLookLikeTheirGolden) {
  Track_SetFlags(tracks[1], KVTRACKF_MUTE | KVTRACKF_SOLO, KVTRACKF_MUTE | KVTRACKF_SOLO);
  view->focusTrack = 0;
  gdi_test::MemCanvas c(320, 80, GetSysColor(COLOR_BTNFACE));
  const RECT rows[2] = {RECT{2, 2, 318, 46}, RECT{2, 50, 318, 72}};
  for (int row = 0; row < 2; ++row) {
    TrackHeader_Layout(view.get(), row, &rows[row]);
    TrackHeader_Paint(c.dc, view.get(), row);
  }
  gdi_test::ExpectGolden("tracklist_headers", c);
}

}  // namespace

namespace {

// A folder row with its open/close button above a surround project's
// headers: a two-line row with the square pan control, a one-line row with
// the pan's small button.
TEST_F(TrackListTest, FolderAndSurroundHeadersLookLikeTheirGolden) {
  tKVTRACKNODE* folder = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"Strings", &folder), S_OK);
  tKVTRACKNODE* root = Project_GetTrackTree(project);
  ASSERT_EQ(TrackNode_SetParent(folder, root, 0, TRUE), S_OK);
  ASSERT_EQ(TrackNode_SetParent(tracks[0]->treeNode, folder, 0, TRUE), S_OK);
  ASSERT_EQ(TrackNode_SetParent(tracks[1]->treeNode, folder, 1, TRUE), S_OK);
  Project_RefreshTrackTree(project);
  project->audioConfig.props.channelCount = 6;
  for (tKVTRACK* t : tracks) t->mixer.speakerWord = 0x3F;
  tracks[0]->mixer.mix[0] = 0.5f;
  TrackView_LayoutRows(view.get());
  for (int r = 0; r < 3; ++r) TrackHeader_EnsureControls(view.get(), r);
  gdi_test::MemCanvas c(320, 130, GetSysColor(COLOR_BTNFACE));
  const RECT rows[3] = {RECT{2, 2, 318, 26}, RECT{2, 28, 318, 100}, RECT{2, 102, 318, 126}};
  for (int row = 0; row < 3; ++row) {
    TrackHeader_Layout(view.get(), row, &rows[row]);
    TrackHeader_Paint(c.dc, view.get(), row);
  }
  // The rows are the folder and what it holds, in the order shown.
  EXPECT_EQ(TrackView_GetTrackCount(view.get()), 6);
  EXPECT_EQ(TrackView_GetRow(view.get(), 0), folder);
  EXPECT_EQ(TrackView_GetRowTrack(view.get(), 1), tracks[0]);
  EXPECT_EQ(TrackView_GetRowTrack(view.get(), 3), tracks[2]);
  gdi_test::ExpectGolden("tracklist_folder_surround", c);
}

}  // namespace

namespace {

// Left closes an open folder and, on a closed one, goes to the previous
// folder; Right opens a closed folder and, on an open one, goes to the next.
TEST_F(TrackListTest, LeftAndRightOpenCloseAndWalkTheFolders) {
  tKVTRACKNODE* root = Project_GetTrackTree(project);
  tKVTRACKNODE* first = nullptr;
  tKVTRACKNODE* second = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"One", &first), S_OK);
  ASSERT_EQ(TrackNode_SetParent(first, root, 0, TRUE), S_OK);
  ASSERT_EQ(TrackNode_SetParent(tracks[0]->treeNode, first, 0, TRUE), S_OK);
  ASSERT_EQ(TrackNode_CreateFolder(project, u"Two", &second), S_OK);
  ASSERT_EQ(TrackNode_SetParent(second, root, -1, TRUE), S_OK);
  ASSERT_EQ(TrackNode_SetParent(tracks[4]->treeNode, second, 0, TRUE), S_OK);
  Project_RefreshTrackTree(project);
  TrackView_LayoutRows(view.get());  // One a b c d Two e
  ASSERT_EQ(TrackView_GetRow(view.get(), 5), second);
  TrackList_SetFocusTrack(view.get(), 5, 0, FALSE);
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_RIGHT, FALSE), 1);  // open, no folder after it
  EXPECT_EQ(view->focusTrack, 5);
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_LEFT, FALSE), 1);
  EXPECT_TRUE(TrackNode_IsCollapsed(second));
  EXPECT_EQ(view->focusTrack, 5);
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_LEFT, FALSE), 1);  // closed: on to the previous folder
  EXPECT_EQ(TrackView_GetRow(view.get(), view->focusTrack), first);
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_RIGHT, FALSE), 1);  // open: on to the next folder
  EXPECT_EQ(TrackView_GetRow(view.get(), view->focusTrack), second);
  EXPECT_EQ(TrackList_OnKey(view.get(), VK_RIGHT, FALSE), 1);
  EXPECT_FALSE(TrackNode_IsCollapsed(second));
}

// The header's menu: a track's row gets the track's popup, a folder's the
// folder's, the empty area the header's own. "Pas&te Track" follows the
// view's clipboard, "Re&move Groove From Track" a track's groove regions
// (and removing them is one undo step), the Trackview keys' names stand
// beside the items, and a folder offers no Duplicate.
TEST_F(TrackListTest, TheHeaderMenuFollowsTheRowTheClipboardAndTheGrooveAndNamesTheKeys) {
  tKVTRACKNODE* folder = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"Folder", &folder), S_OK);
  ASSERT_EQ(TrackNode_SetParent(folder, Project_GetTrackTree(project), -1, TRUE), S_OK);
  Project_RefreshTrackTree(project);
  TrackView_LayoutRows(view.get());  // a b c d e Folder
  EXPECT_EQ(TrackHeader_ContextPopup(view.get(), 0), 0u);
  EXPECT_EQ(TrackHeader_ContextPopup(view.get(), 5), 9u);
  EXPECT_EQ(TrackHeader_ContextPopup(view.get(), -1), 1u);
  tKVLIST* keys = nullptr;
  ASSERT_EQ(Keys_CreateTable(&keys), S_OK);
  ASSERT_EQ(Keys_InsertDefaults(keys, Keys_GetDefaultTable(u"Trackview")), S_OK);
  tKVLIST* const previous = Keys_Table(KVKEYS_TRACKVIEW);
  Keys_Table(KVKEYS_TRACKVIEW) = keys;
  auto menu = [] {
    HMENU m = CreatePopupMenu();
    AppendMenuW(m, MF_STRING, 41158, u"D&uplicate Track");
    AppendMenuW(m, MF_STRING, 41169, u"Pas&te Track");
    AppendMenuW(m, MF_STRING, 51159, u"Re&move Groove From Track");
    AppendMenuW(m, MF_STRING, 51021, u"Insert &MIDI Track");
    return m;
  };
  auto greyed = [](HMENU m, UINT id) { return (GetMenuState(m, id, MF_BYCOMMAND) & MF_GRAYED) != 0; };
  HMENU plain = menu();
  TrackHeader_PrepareContextMenu(view.get(), 0, plain, 0, tracks[0]);
  EXPECT_TRUE(greyed(plain, 41169)) << "no tracks on the clipboard";
  EXPECT_TRUE(greyed(plain, 51159)) << "no groove on the track";
  WCHAR text[64] = {};
  GetMenuStringW(plain, 51021, text, 64, MF_BYCOMMAND);
  EXPECT_EQ(TlTestText(text), std::string("Insert &MIDI Track\bCtrl+Alt+Q"));
  DestroyMenu(plain);
  // The track copied as a track by the view's window, and a groove region on it.
  ASSERT_TRUE(TrackViewRegisterClass(nullptr));
  HWND window = CreateWindowExW(0, u"Corvane_TrackView", u"", WS_POPUP, 0, 0, 600, 300, nullptr, nullptr, nullptr,
                                view.get());
  ASSERT_NE(window, nullptr);
  view->window = window;
  view->focusPane = KVTV_PANE_TRACKLIST;
  Track_SetFlags(tracks[0], KVTRACKF_SELECTED, KVTRACKF_SELECTED);
  ASSERT_EQ(TrackView_Copy(view.get(), TRUE), S_OK);
  tKVGROOVEREC* groove = nullptr;
  ASSERT_EQ(GroovePool_NewGroove(project, &groove), S_OK);
  tKVGROOVEREGION* region = nullptr;
  ASSERT_EQ(Track_AddGrooveRegion(&region, project, tracks[0], 0, 24576, groove, FALSE), S_OK);
  HMENU ready = menu();
  TrackHeader_PrepareContextMenu(view.get(), 0, ready, 0, tracks[0]);
  EXPECT_FALSE(greyed(ready, 41169));
  EXPECT_FALSE(greyed(ready, 51159));
  DestroyMenu(ready);
  HMENU folders = menu();
  TrackHeader_PrepareContextMenu(view.get(), 0, folders, 9, nullptr);
  EXPECT_EQ(GetMenuState(folders, 41158, MF_BYCOMMAND), static_cast<UINT>(-1)) << "a folder is not duplicated";
  DestroyMenu(folders);
  const DWORD steps = Steps();
  EXPECT_EQ(TrackView_OnCommand(view.get(), KVTV_PANE_TRACKLIST, 51159, 0, tracks[0], 0), 0);
  EXPECT_EQ(tracks[0]->grooveRegions->count, 0);
  EXPECT_EQ(Steps(), steps + 1);
  Undo(true);
  EXPECT_EQ(tracks[0]->grooveRegions->count, 1);
  Keys_Table(KVKEYS_TRACKVIEW) = previous;
  KvList_Destroy(keys);
  if (OpenClipboard(nullptr)) {
    EmptyClipboard();
    CloseClipboard();
  }
  TrackView_FreeClipList(view.get());
  DestroyWindow(window);
  view->window = nullptr;
}

// Insert > Folder Track: the folder lands after the focus row in the focus
// row's folder (at the root's end without a focus), takes the focus, and
// each insert is one undo step.
TEST_F(TrackListTest, InsertFolderFollowsTheFocusRowAndUndoesAsOneStep) {
  tKVTRACKNODE* root = Project_GetTrackTree(project);
  tKVTRACKNODE* outer = nullptr;
  ASSERT_EQ(TrackNode_CreateFolder(project, u"Outer", &outer), S_OK);
  ASSERT_EQ(TrackNode_SetParent(outer, root, -1, TRUE), S_OK);
  ASSERT_EQ(TrackNode_SetParent(tracks[4]->treeNode, outer, 0, TRUE), S_OK);
  Project_RefreshTrackTree(project);
  TrackView_LayoutRows(view.get());  // a b c d Outer e
  struct Case {
    const char* name;
    int focus;        // row before the insert, -1 none
    tKVTRACKNODE* parent;
    int row;          // the new folder's row
  } cases[] = {
      {"after a middle row", 1, root, 2},
      {"no focus: the root's end", -1, root, 6},
      {"inside the focus row's folder", 5, outer, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LONG rowsBefore = TrackView_GetTrackCount(view.get());
    const DWORD steps = Steps();
    if (c.focus >= 0) TrackList_SetFocusTrack(view.get(), c.focus, 0, FALSE);
    else view->focusTrack = -1;
    ASSERT_EQ(TrackList_InsertFolder(view.get()), S_OK);
    ASSERT_EQ(TrackView_GetTrackCount(view.get()), rowsBefore + 1);
    tKVTRACKNODE* made = TrackView_GetRow(view.get(), c.row);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(TrackNode_IsFolder(made));
    EXPECT_EQ(made->parent, c.parent);
    EXPECT_EQ(view->focusTrack, c.row);
    EXPECT_EQ(Steps(), steps + 1);
    Undo(true);
    TrackView_LayoutRows(view.get());
    EXPECT_EQ(TrackView_GetTrackCount(view.get()), rowsBefore) << "undo takes the folder away";
  }
  view->project = nullptr;
  EXPECT_EQ(TrackList_InsertFolder(view.get()), E_INVALIDARG);
  view->project = project;
}

// The automation selector lists a set's effect envelopes by effect in
// chain order, then Show All and Hide All, and always "F&X Automation...";
// its radio mark follows the shown envelope. The item it hangs on is
// greyed for a set with no automation.
TEST(TrackHeaderAutomationMenu, ListsTheEffectEnvelopesInChainOrderAndMarksTheShownOne) {
  tKVENVELOPESET set{};
  auto add = [&](DWORD id, LONG fxIndex) {
    tKVENVELOPE* e = nullptr;
    ASSERT_EQ(Envelope_Create(&e, 0.0f, 1.0f, 0.0f, id, 0, nullptr), S_OK);
    e->fxIndex = fxIndex;
    ASSERT_EQ(EnvEdit_AddEnvelope(&set, e, -1), S_OK);
  };
  auto ids = [](HMENU menu) {
    std::vector<UINT> out;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) out.push_back(GetMenuItemID(menu, i));
    return out;
  };
  add(KVENV_VOLUME, -1);
  HMENU host = CreatePopupMenu();
  AppendMenuW(host, MF_STRING, 51017, u"F&X Automation Envelopes");
  TrackHeader_AttachAutomationMenu(host, &set);
  EXPECT_TRUE(GetMenuState(host, 51017, MF_BYCOMMAND) & MF_GRAYED) << "no automation: greyed";
  DestroyMenu(host);

  add(130, 1);
  add(128, 0);
  add(131, 1);
  set.activeEffectId = 130;
  HMENU menu = TrackHeader_BuildAutomationMenu(&set);
  ASSERT_NE(menu, nullptr);
  const UINT separator = 0;
  EXPECT_EQ(ids(menu), (std::vector<UINT>{128 + 50753, 130 + 50753, 131 + 50753, separator, 51001, 51002, separator, 51010}));
  EXPECT_TRUE(GetMenuState(menu, 130 + 50753, MF_BYCOMMAND) & MF_CHECKED);
  EXPECT_FALSE(GetMenuState(menu, 51001, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(menu);
  set.activeEffectId = -1;  // all shown
  menu = TrackHeader_BuildAutomationMenu(&set);
  EXPECT_TRUE(GetMenuState(menu, 51001, MF_BYCOMMAND) & MF_CHECKED);
  DestroyMenu(menu);

  host = CreatePopupMenu();
  AppendMenuW(host, MF_STRING, 51017, u"F&X Automation Envelopes");
  TrackHeader_AttachAutomationMenu(host, &set);
  EXPECT_NE(GetSubMenu(host, 0), nullptr) << "the selector hangs on the item";
  DestroyMenu(host);
  EnvEdit_FreeEnvelopes(&set);
}

}  // namespace
