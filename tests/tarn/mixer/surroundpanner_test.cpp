// The surround panner: the field's speaker levels, wedges, level lines and
// keyframe dots on a memory canvas; its edits of tracks and buses (LFE
// toggle, pan model, centre and smoothness rows) as undo steps, a project
// bus's toggle reversed by Undo and Redo.
#include "mixer/surroundpanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/menu.h"
#include "prefs/prefids.h"
#include "project/buses.h"
#include "project/projcurrent.h"
#include "project/projprefs.h"
#include "project/tracklist.h"
#include "tests/platform/gdi/gdi_support.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/dock/dock_views.h"
#include "shell/frame.h"
#include "tests/tarn/mixer/mixstate_fixture.h"
#include "tests/tarn/playback/busmodel_fixture.h"
#include "tests/tarn/mixer/window_help.h"
#include "tests/tarn/shell/shell_support.h"

namespace {

// Levels: front left, front right, back right, back left, centre.
TEST(SurroundPannerField, SpeakerLevelsFollowThePositionAndTheMask) {
  // The corners map to the level index: x -1 is left, y 1 is front. A loudestLevel of -1 means
  // that only the index is checked, because the peak depends on the pan model.
  struct Case {
    double x, y;
    DWORD model, mask;
    int loudest;       // index of the loudest level
    double loudestLevel;
  } cases[] = {
      {-1, 1, KVPANMODEL_ADDCHANNELS, 0x37, 0, 1.0},
      {1, 1, KVPANMODEL_ADDCHANNELS, 0x37, 1, 1.0},
      {1, -1, KVPANMODEL_ADDCHANNELS, 0x37, 2, 1.0},
      {-1, -1, KVPANMODEL_ADDCHANNELS, 0x37, 3, 1.0},
      {-1, 1, KVPANMODEL_CONSTANTPOWER, 0x37, 0, -1},
      {-1, -1, KVPANMODEL_BALANCE3DB, 0x37, 3, -1},
  };
  for (const Case& c : cases) {
    double levels[5] = {};
    SurroundPan_SpeakerLevels(levels, c.x, c.y, 0.0, c.model, c.mask);
    // Finds the index of the highest level. The comparison is strict, so on a tie the lower index
    // wins.
    int loudest = 0;
    for (int i = 1; i < 5; ++i)
      if (levels[i] > levels[loudest]) loudest = i;
    EXPECT_EQ(loudest, c.loudest) << c.x << "," << c.y << " model " << c.model;
    if (c.loudestLevel >= 0) {
      EXPECT_NEAR(levels[loudest], c.loudestLevel, 1e-6);
    }
    for (int i = 0; i < 5; ++i) {
      if (i != loudest) {
        // In a corner the other speakers must stay below about a tenth of the loudest one, for
        // example under 0.1 when that one is at 1.0.
        EXPECT_LT(levels[i], levels[loudest] * 0.1 + 1e-9) << "speaker " << i;
      }
    }
  }
  // A speaker the mask leaves out gets no level, whatever the position.
  double levels[5] = {};
  // 0x36 is 0x37 without its lowest bit, the front left speaker. The position is the front left
  // corner, where the full mask gave that speaker 1.0.
  SurroundPan_SpeakerLevels(levels, -1, 1, 0.0, KVPANMODEL_ADDCHANNELS, 0x36);
  EXPECT_EQ(levels[0], 0.0);
}

TEST(SurroundPannerField, ColourBlendsPerChannelInEightBitSteps) {
  // Results are cut down, not rounded: halfway from 0 to 255 is 127.5 and gives 127. At t 0.2 the
  // red channel falls from 255 to 204 while the green one rises from 0 to 51.
  struct Case {
    COLORREF a, b;
    double t;
    COLORREF out;
  } cases[] = {
      {RGB(10, 20, 30), RGB(200, 100, 0), 0.0, RGB(10, 20, 30)},
      {RGB(0, 0, 0), RGB(255, 255, 255), 1.0, RGB(255, 255, 255)},
      {RGB(0, 0, 0), RGB(255, 255, 255), 0.5, RGB(127, 127, 127)},
      {RGB(255, 0, 100), RGB(0, 255, 100), 0.2, RGB(204, 51, 100)},
      {RGB(12, 34, 56), RGB(12, 34, 56), 0.7, RGB(12, 34, 56)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SurroundPan_ColorBlend(c.a, c.b, c.t), c.out) << std::hex << c.a << " " << c.b << " " << c.t;
}

// A wedge at the canvas's top-left corner opening into it (45 degrees, a
// quarter): level 1 fills it to its radius, 0.5 to the reference arc, 0
// leaves only the outer wedge.
TEST(SurroundPannerField, AWedgeFillsTheAreaOfItsLevel) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const COLORREF pan = RGB(0x76, 0x8C, 0x80);
  const COLORREF outer = SurroundPan_ColorBlend(face, pan, 0.125);
  // The inner colour is blended from the outer wedge's colour and not from the face, because the
  // inner wedge lies on top of the outer one.
  const COLORREF inner = SurroundPan_ColorBlend(outer, pan, 0.2);
  const double r = 40.0;
  // Points on the wedge's middle line (the diagonal) at a distance.
  auto at = [](double d) { return static_cast<int>(d / std::sqrt(2.0)); };
  struct Case {
    double level;
    double innerTo;  // the inner wedge reaches this far
  } cases[] = {{1.0, 40.0}, {0.5, std::sqrt(800.0)}, {0.0, 0.0}};
  // The level sets the area, which grows with the square of the radius. The inner wedge therefore
  // reaches r times the root of the level: 40 * sqrt(0.5) = sqrt(800), about 28.3.
  for (const Case& c : cases) {
    gdi_test::MemCanvas canvas(60, 60, face);
    SurroundPanner_DrawWedge(canvas.dc, 0, 0, r, c.level, 45.0, 90.0);
    SCOPED_TRACE(c.level);
    // Samples are taken 4 pixels inside and 3 pixels outside the arc, clear of its edge. Level 0
    // has no inner wedge to sample.
    if (c.innerTo > 4) {
      EXPECT_EQ(canvas.at(at(c.innerTo - 4), at(c.innerTo - 4)), inner);
    }
    // At level 1 the inner wedge already ends at the full radius, so the face follows it. At lower
    // levels the outer wedge follows.
    EXPECT_EQ(canvas.at(at(c.innerTo + 3), at(c.innerTo + 3)), c.level >= 1.0 ? face : outer);
    // Pixel (55, 55) is about 78 from the corner, well past the radius of 40.
    EXPECT_EQ(canvas.at(55, 55), face) << "beyond the radius";
    EXPECT_NE(canvas.at(at(20), at(20)), face);
  }
  // The reference arc of level 0.5 is drawn on top in its own colour.
  gdi_test::MemCanvas canvas(60, 60, face);
  SurroundPanner_DrawWedge(canvas.dc, 0, 0, r, 0.0, 45.0, 90.0);
  const int ref = static_cast<int>(std::lround(std::sqrt(800.0)));
  bool arc = false;
  // Rounding can put the arc a pixel nearer or further, so distances 27 to 29 are tried and one
  // match is enough.
  for (int d = -1; d <= 1; ++d) arc |= canvas.at(at(ref + d), at(ref + d)) == SurroundPan_ColorBlend(face, pan, 0.4);
  EXPECT_TRUE(arc);
}

// A 200-pixel field at (0, 0).
SurroundPanState PannerState(double x, double y, DWORD speakers) {
  // Value initialisation leaves the fields not set here, such as centre and smoothness, at zero.
  SurroundPanState s{};
  s.x = static_cast<float>(x);
  s.y = static_cast<float>(y);
  s.speakers = speakers;
  return s;
}

TEST(SurroundPannerField, OnlyTheMaskedSpeakersGetWedges) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const RECT field{0, 0, 200, 200};
  struct Case {
    DWORD speakers;
    bool centre, frontLeft;
  } cases[] = {{0x37, true, true}, {0x33, false, true}, {0x36, true, false}};
  // 0x33 is 0x37 without the centre bit 0x4, and 0x36 is 0x37 without the front left bit 0x1. The
  // back right speaker is in all three masks, so its wedge shows that painting took place.
  for (const Case& c : cases) {
    gdi_test::MemCanvas canvas(200, 200, face);
    SurroundPanner_PaintFieldFor(canvas.dc, field, PannerState(0, 0, c.speakers), 99, nullptr, 0);
    SCOPED_TRACE(c.speakers);
    // Inside each wedge, clear of the figures and the grid lines.
    EXPECT_EQ(canvas.at(75, 8) != face, c.centre) << "centre wedge";
    EXPECT_EQ(canvas.at(20, 30) != face, c.frontLeft) << "front left wedge";
    EXPECT_NE(canvas.at(180, 170), face) << "back right wedge";
  }
}

TEST(SurroundPannerField, EachPanModelLooksLikeItsGolden) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  // 0 to 4 are the models the pan model menu offers. 9 is not among them, so the painter also has
  // to cope with a number that has no menu entry.
  for (LONG model : {0, 1, 2, 3, 4, 9}) {
    gdi_test::MemCanvas canvas(160, 160, face);
    SurroundPanner_PaintFieldFor(canvas.dc, RECT{0, 0, 160, 160}, PannerState(-0.4, 0.5, 0x37), model, nullptr, 0);
    gdi_test::ExpectGoldenFuzzy("surroundpanner_model" + std::to_string(model), canvas, 10, 40);
  }
}

// Keys along a line across the field (x from -0.9 in steps of 0.36, y 0.3)
// with the cursor on key 1: dots fade out towards 1.8 keys either side and
// none are drawn further away.
TEST(SurroundPannerField, PathDotsReachNoFurtherThanOnePointEightKeys) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const RECT field{0, 0, 200, 200};
  tKVENVELOPESET keys{};
  std::vector<tKVENVPOINT> xs, ys, ss;
  for (int k = 0; k < 6; ++k) {
    // The pan envelope holds x with its sign flipped, hence the outer minus.
    xs.push_back(tKVENVPOINT{k * 1000LL, -(-0.9f + 0.36f * k), KVENVCURVE_LINEAR});
    ys.push_back(tKVENVPOINT{k * 1000LL, 0.3f, KVENVCURVE_LINEAR});
    ss.push_back(tKVENVPOINT{k * 1000LL, 0.0f, KVENVCURVE_LINEAR});
  }
  for (auto [id, points] : {std::pair{KVENV_PAN, &xs}, std::pair{KVENV_FRONTREAR, &ys}, std::pair{KVENV_CENTRE, &ss}}) {
    float min = 0, max = 0, def = 0;
    Envelope_RangeOf(id, &min, &max, &def);
    tKVENVELOPE* e = nullptr;
    // The value range is asked for by envelope id, since the three envelopes do not have to share
    // one.
    ASSERT_EQ(Envelope_Create(&e, min, max, def, id, static_cast<LONG>(points->size()), points->data()), S_OK);
    ASSERT_EQ(EnvEdit_AddEnvelope(&keys, e, -1), S_OK);
  }
  // No speakers means no wedges, which leaves the face colour under the dots for the colour check
  // further down.
  const SurroundPanState shown = PannerState(0, 0, 0);
  gdi_test::MemCanvas plain(200, 200, face), dotted(200, 200, face);
  SurroundPanner_PaintFieldFor(plain.dc, field, shown, KVPANMODEL_ADDCHANNELS, nullptr, 1000);
  // Both canvases get the same painting except for the keys, so a pixel that differs belongs to a
  // dot.
  SurroundPanner_PaintFieldFor(dotted.dc, field, shown, KVPANMODEL_ADDCHANNELS, &keys, 1000);
  // These start values stand for no difference found, and they fail the first two checks below if
  // no dots are drawn.
  int first = 200, last = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x)
      if (plain.at(x, y) != dotted.at(x, y)) first = std::min(first, x), last = std::max(last, x);
  // Key k sits at pixel 10 + 36 k; the reach is 1.8 keys from key 1.
  EXPECT_LE(first, 10 + 3) << "the dots start at key 0";
  EXPECT_GE(last, 46 + 36) << "and run past key 2";
  // The cursor's key is at pixel 46 and 1.8 * 36 is cut to 64, so with 3 pixels for the dot's own
  // size the limit is 113.
  EXPECT_LE(last, 46 + static_cast<int>(1.8 * 36) + 3) << "but stop 1.8 keys from the cursor";
  // The dot at the cursor has the near colour; one further on is paler.
  const COLORREF nearColour = SurroundPan_ColorBlend(face, GetSysColor(COLOR_BTNTEXT), 0.8);
  bool nearSeen = false;
  // The dot at the cursor is expected near pixel (46, 70): y 0.3 lies at (1 - 0.3) / 2 of the
  // 200-pixel height. The search covers a small box around it.
  for (int y = 60; y < 80 && !nearSeen; ++y)
    for (int x = 40; x < 52 && !nearSeen; ++x) nearSeen = dotted.at(x, y) == nearColour;
  EXPECT_TRUE(nearSeen);
  // The set is a local variable that no project owns, so its envelopes have to be freed here.
  EnvEdit_FreeEnvelopes(&keys);
}

// Runs the panner's edit functions on a record without opening a window. The project has to be
// current and the panner's services installed before an edit.
class SurroundPannerEdits : public MixStateTest {
 protected:
  void SetUp() override {
    MixStateTest::SetUp();
    Project_SetCurrent(project);
    SurroundPanner_Install();
    record = SurroundPannerRecord{};
    ProjPrefs_SetDword(kPrefTrackSpeakerWord, 0x37);
  }
  // The services and the current project are cleared before the base class takes its state down,
  // so nothing global still refers to the project by then.
  void TearDown() override {
    SurroundPan_SetServices(nullptr);
    Project_SetCurrent(nullptr);
    MixStateTest::TearDown();
  }
  // Fills the record for a track: the source with its LFE state, a copy of the track operations,
  // and the shown state read through those operations. Edits compare with the shown state, so call
  // this after the track has been set up.
  void Target(tKVTRACK* t) {
    record.hooks.source = tKVSURROUNDSOURCE{KVSURROUNDPAN_TRACK, t, t->mixer.speakerWord == KVSPEAKER_LFE};
    record.ops = *SurroundPan_TrackOps();
    tKVSURROUNDPLACEMENT p{};
    record.ops.getPlacement(&record.hooks.source, &p);
    record.shown = SurroundPanState{p.x, p.y, p.centre, p.smoothness, p.channels, static_cast<DWORD>(p.mode)};
  }
  SurroundPannerRecord record{};
};

TEST_F(SurroundPannerEdits, LfeOnlyIsOneUndoStepEachWay) {
  tKVTRACK* t = Track(u"Sub");
  t->mixer.speakerWord = 0x37;
  Target(t);
  EXPECT_TRUE(SurroundPanner_ToggleLfe(&record));
  EXPECT_EQ(t->mixer.speakerWord, KVSPEAKER_LFE);
  EXPECT_TRUE(record.hooks.source.lfeOnly);
  EXPECT_EQ(Steps(), 1u);
  // The kind number tells the edits apart: 104 for this one, 100 for a track's pan model.
  EXPECT_EQ(NewestKind(), 104u);
  // Move(true) undoes one step and Move(false) redoes it.
  Move(true);
  EXPECT_EQ(t->mixer.speakerWord, 0x37u) << "undo gives the speakers back";
  Move(false);
  EXPECT_EQ(t->mixer.speakerWord, KVSPEAKER_LFE);
  // Back from LFE only: the default track speakers, in a step of its own.
  t->mixer.speakerWord = KVSPEAKER_LFE;
  // A default that differs from the track's earlier 0x37 shows where the speakers come from: the
  // toggle back reads the preference and does not restore what the track had before.
  ProjPrefs_SetDword(kPrefTrackSpeakerWord, 0x33);
  EXPECT_TRUE(SurroundPanner_ToggleLfe(&record));
  EXPECT_EQ(t->mixer.speakerWord, 0x33u);
  EXPECT_FALSE(record.hooks.source.lfeOnly);
  EXPECT_EQ(Steps(), 2u);
}

TEST_F(SurroundPannerEdits, ATrackPanModelIsOneStepAndTheMenuMarksIt) {
  tKVTRACK* t = Track(u"Model");
  t->mixer.panType = KVPANMODEL_ADDCHANNELS;
  Target(t);
  // A refused edit must leave the journal alone. Setting the present model again and a number past
  // the last model, 4, both return false, and the step count stays at 0.
  EXPECT_FALSE(SurroundPanner_SetPanModel(&record.hooks.source, KVPANMODEL_ADDCHANNELS)) << "unchanged: no step";
  EXPECT_FALSE(SurroundPanner_SetPanModel(&record.hooks.source, 5)) << "no such model";
  EXPECT_EQ(Steps(), 0u);
  EXPECT_TRUE(SurroundPanner_SetPanModel(&record.hooks.source, KVPANMODEL_BALANCE3DB));
  EXPECT_EQ(t->mixer.panType, KVPANMODEL_BALANCE3DB);
  EXPECT_EQ(Steps(), 1u);
  EXPECT_EQ(NewestKind(), 100u);
  HMENU menu = SurroundPanner_BuildPanModelMenu(&record.hooks.source);
  ASSERT_NE(menu, nullptr);
  HMENU models = GetSubMenu(menu, 0);
  // The command id is the first model id plus the model number, so the checked entry 3 is the
  // model just set.
  EXPECT_EQ(GetMenuState(models, KVSPW_MODEL_FIRST + 3, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
  EXPECT_EQ(GetMenuState(models, KVSPW_MODEL_FIRST + 0, MF_BYCOMMAND) & (MF_CHECKED | MF_GRAYED), 0u);
  DestroyMenu(menu);
  // The menu is built from the source's state at the time of the call, so it has to be built again
  // to show the models greyed for LFE only.
  record.hooks.source.lfeOnly = TRUE;
  menu = SurroundPanner_BuildPanModelMenu(&record.hooks.source);
  for (UINT i = 0; i < 5; ++i)
    EXPECT_NE(GetMenuState(GetSubMenu(menu, 0), KVSPW_MODEL_FIRST + i, MF_BYCOMMAND) & MF_GRAYED, 0u);
  DestroyMenu(menu);
  Move(true);
  EXPECT_EQ(t->mixer.panType, KVPANMODEL_ADDCHANNELS);
  Move(false);
  EXPECT_EQ(t->mixer.panType, KVPANMODEL_BALANCE3DB);
  // Undo and redo move through the journal without adding to it, so there is still one step.
  EXPECT_EQ(Steps(), 1u);
}

TEST_F(SurroundPannerEdits, TheRowsStoreWhatTheyShow) {
  tKVTRACK* t = Track(u"Rows");
  // One keyframe gives the track a smoothness envelope, which is where the percentage is checked
  // below.
  AddKeyframes(&t->envelopes, {0}, 0.0f, 0.0f);
  Target(t);
  WCHAR text[32] = {};
  EXPECT_TRUE(SurroundPanner_SetSmoothnessPercent(&record, 37));
  // The stored value is a little above 37 / 100. Times 100 it is 37.0005, so the truncating cast
  // used for the text still gives 37.
  EXPECT_FLOAT_EQ(record.shown.smoothness, 0.370005f);
  tKVENVELOPE* smooth = EnvEdit_FindEnvelope(&t->envelopes, KVENV_CENTRE);
  ASSERT_NE(smooth, nullptr);
  EXPECT_FLOAT_EQ(Envelope_GetValueAt(smooth, 0, -1), 0.370005f) << "the keyframe at the cursor";
  SurroundPanner_SmoothnessText(static_cast<LONG>(record.shown.smoothness * 100.0f), text, 32);
  EXPECT_EQ(std::u16string(text), u"37 %");
  EXPECT_FALSE(SurroundPanner_SetSmoothnessPercent(&record, 37)) << "the same value again";

  // The row works in tenths of a decibel: -30 is -3.0 dB, a gain of 10 to the power -3/20, or
  // 0.70795.
  EXPECT_TRUE(SurroundPanner_SetCenterTenths(&record, -30));
  EXPECT_NEAR(t->mixer.mix[2], 0.70795, 1e-4);
  // -600 is the bottom of the row and stands for silence. The gain becomes exactly 0 and not the
  // 0.001 that -60 dB would give, and the text says -Inf.
  EXPECT_TRUE(SurroundPanner_SetCenterTenths(&record, -600));
  EXPECT_EQ(record.shown.center, 0.0f);
  EXPECT_EQ(t->mixer.mix[2], 0.0f);
  SurroundPanner_CenterText(-600, text, 32);
  EXPECT_EQ(std::u16string(text), u"-Inf.");
  SurroundPanner_CenterText(-30, text, 32);
  EXPECT_EQ(std::u16string(text), u"-3.0 dB");
  EXPECT_TRUE(SurroundPanner_SetCenterTenths(&record, 0));
  EXPECT_FLOAT_EQ(t->mixer.mix[2], 1.0f);
}

// A bus that keeps its pan record and pan model.
struct PannerBus : IKVMixerIn {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed because the bus lives on the test's stack: a balanced or unbalanced
  // Release must not destroy it.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  EBUSTYPE STDMETHODCALLTYPE GetBusType() override { return KVBUS_AUDIO; }
  DWORD_PTR STDMETHODCALLTYPE GetUserValue() override { return 1; }
  // Stores the whole record at once, so a caller that wants to change the speakers alone has to
  // pass the other values back as it read them.
  HRESULT STDMETHODCALLTYPE SetPanRecord(float x, float y, float a, float b, float c, DWORD s, DWORD m) override {
    values[0] = x, values[1] = y, values[2] = a, values[3] = b, values[4] = c, speakers = s, model = m;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPanRecord(float* x, float* y, float* a, float* b, float* c, DWORD* s,
                                         DWORD* m) override {
    // Any output may be null, so a caller can ask for the speakers alone.
    float* out[5] = {x, y, a, b, c};
    for (int i = 0; i < 5; ++i)
      if (out[i]) *out[i] = values[i];
    if (s) *s = speakers;
    if (m) *m = model;
    return S_OK;
  }
  DWORD STDMETHODCALLTYPE GetPanMode() override { return model; }
  HRESULT STDMETHODCALLTYPE SetPanMode(DWORD m) override {
    model = m;
    return S_OK;
  }
  // x, y, two values the program carries through, the centre.
  float values[5] = {0.0f, 0.0f, 0.25f, 0.0f, 1.0f};
  // The starting mask differs from both LFE only and the default 0x37, so each toggle changes it
  // visibly.
  DWORD speakers = 0x3F, model = 0;
};

// The bus records stand in for the mixer's: a step needs them written.
HRESULT PannerBus_Write(tKVUNDOJOURNAL*, IStream* stream, tKVUNDORECORD* header) {
  ULONG n = 0;
  // The object id alone is enough content for a step here, as this test does not undo.
  return stream->Write(&header->objectId, 4, &n);
}

TEST_F(SurroundPannerEdits, ABusTakesLfeOnlyAndItsPanModelInStepsOfTheirOwn) {
  const DWORD kinds[2] = {UndoFourCC("mxbg"), UndoFourCC("mxbe")};
  // The writers go in before the first edit, since a step is recorded through them. They are taken
  // out again at the end because the registry is shared beyond this test.
  for (DWORD k : kinds) UndoKinds_Register(tKVUNDOKIND{k, PannerBus_Write, nullptr});
  PannerBus bus;
  record.hooks.source = tKVSURROUNDSOURCE{KVSURROUNDPAN_BUS, &bus, FALSE};
  record.ops = *SurroundPan_BusOps();
  EXPECT_TRUE(SurroundPanner_ToggleLfe(&record));
  EXPECT_EQ(bus.speakers, KVSPEAKER_LFE);
  // This value starts at 0.25 and not 0, so a toggle that failed to carry it through would be
  // noticed.
  EXPECT_FLOAT_EQ(bus.values[2], 0.25f) << "the other values unchanged";
  EXPECT_EQ(bus.model, 0u);
  EXPECT_TRUE(record.hooks.source.lfeOnly);
  EXPECT_EQ(NewestKind(), 875u);
  // Back: the default track speakers, not the bus default.
  ProjPrefs_SetDword(kPrefNewBusPan4, 0x3);
  EXPECT_TRUE(SurroundPanner_ToggleLfe(&record));
  EXPECT_EQ(bus.speakers, 0x37u);
  EXPECT_EQ(SurroundPanner_PanModel(&record.hooks.source), 0);
  EXPECT_TRUE(SurroundPanner_SetPanModel(&record.hooks.source, KVPANMODEL_CONSTANTPOWER));
  EXPECT_EQ(bus.model, KVPANMODEL_CONSTANTPOWER);
  // As with tracks, the two edits have kinds of their own: 875 for LFE only and 871 for the pan
  // model.
  EXPECT_EQ(NewestKind(), 871u);
  EXPECT_EQ(Steps(), 3u);
  for (DWORD k : kinds) UndoKinds_Unregister(k);
}

// A bus of the project's mixer, whose state undo records and restores.
class SurroundPannerBusUndo : public busfix::BusModelTest {
 protected:
  void SetUp() override {
    BusModelTest::SetUp();
    // This preference is saved and put back in TearDown, after the services are gone and before
    // the base class cleans up.
    savedSpeakers_ = ProjPrefs_GetDword(kPrefTrackSpeakerWord);
    ProjPrefs_SetDword(kPrefTrackSpeakerWord, 0x37);
    Project_SetCurrent(project);
    SurroundPanner_Install();
  }
  void TearDown() override {
    SurroundPan_SetServices(nullptr);
    Project_SetCurrent(nullptr);
    ProjPrefs_SetDword(kPrefTrackSpeakerWord, savedSpeakers_);
    BusModelTest::TearDown();
  }
  // The speakers of the first audio bus as the project now holds it.
  DWORD Speakers() {
    // The bus is looked up anew on each call, so a check after undo does not lean on a pointer
    // taken before it.
    IKVMixerIn* bus = Project_GetAudioBus(project, 0);
    DWORD speakers = 0;
    // A missing bus counts as E_FAIL, which fails the expectation without calling through a null
    // pointer.
    EXPECT_EQ(bus ? bus->GetPanRecord(nullptr, nullptr, nullptr, nullptr, nullptr, &speakers, nullptr) : E_FAIL, S_OK);
    return speakers;
  }
  DWORD savedSpeakers_ = 0;
};

TEST_F(SurroundPannerBusUndo, ABusTakingLfeOnlyIsOneStepThatUndoAndRedoReverse) {
  ASSERT_EQ(ProjectAddBus(project, KVBUS_AUDIO, nullptr, nullptr, FALSE), S_OK);
  IKVMixerIn* bus = Project_GetAudioBus(project, 0);
  ASSERT_NE(bus, nullptr);
  const DWORD before = Speakers();
  // If the bus already were LFE only, the toggle would go the other way and the checks below would
  // mean nothing.
  ASSERT_NE(before, static_cast<DWORD>(KVSPEAKER_LFE));
  SurroundPannerRecord record{};
  record.hooks.source = tKVSURROUNDSOURCE{KVSURROUNDPAN_BUS, bus, FALSE};
  record.ops = *SurroundPan_BusOps();
  // Counted after the bus was added, so only the toggle's own step is measured.
  const DWORD steps = Steps();
  ASSERT_TRUE(SurroundPanner_ToggleLfe(&record));
  EXPECT_EQ(Speakers(), static_cast<DWORD>(KVSPEAKER_LFE));
  EXPECT_EQ(Steps(), steps + 1);
  // Step(true) undoes and Step(false) redoes. The toggle has to be reversed as a whole by a single
  // call.
  Step(true);
  EXPECT_EQ(Speakers(), before);
  Step(false);
  EXPECT_EQ(Speakers(), static_cast<DWORD>(KVSPEAKER_LFE));
}

// The panner window on a headless frame over a 5.1 project.
class SurroundPannerWindow : public SurroundPannerEdits {
 protected:
  void SetUp() override {
    SurroundPannerEdits::SetUp();
    shell_ = std::make_unique<shell_test::ShellFixture>();
    App_SetMode(APPMODE_NOWINDOW, false);
    Project_SetCurrent(project);
    // Both the surround mixer type and six channels are set, as the panner accepts a target only
    // in a surround project.
    project->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(KVMIXER_SURROUND);
    project->audioConfig.props.channelCount = 6;
  }
  void TearDown() override {
    // The dock window is destroyed while its frame still exists. The shell goes next, and the base
    // class with the project last.
    if (tKVDOCKWND* dock = shell_->frame()->slots[KVSURROUNDPANNER_DOCKSLOT]) Dock_DestroyWindow(dock);
    App_SetMode(APPMODE_NOWINDOW, true);
    shell_.reset();
    SurroundPannerEdits::TearDown();
  }
  static bool Shown(int id) {
    // The headless frame is never shown: the child's own visibility.
    HWND w = GetDlgItem(SurroundPanner_Window(), id);
    // Reads the control's own style bit, because IsWindowVisible also asks the parents and would
    // say no for each control under a hidden frame. A control that does not exist counts as not
    // shown.
    return w && (GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE);
  }
  static std::u16string Message() {
    LPCWSTR m = SurroundPanner_Message(SurroundPanner_Record());
    return m ? std::u16string(m) : std::u16string();
  }
  std::unique_ptr<shell_test::ShellFixture> shell_;
};

TEST_F(SurroundPannerWindow, TheViewSlotOpensItWithoutATargetAndTogglesItClosed) {
  ASSERT_EQ(DockView_Show(shell_->frame(), KVSURROUNDPANNER_DOCKSLOT, TRUE), S_OK);
  ASSERT_NE(SurroundPanner_Record(), nullptr);
  EXPECT_EQ(shell_->frame()->slots[KVSURROUNDPANNER_DOCKSLOT]->container, SurroundPanner_Window());
  EXPECT_EQ(std::u16string(SurroundPanner_Record()->caption), u"Panner");
  EXPECT_EQ(Message(), u"No Panner Selected");
  EXPECT_FALSE(Shown(KVSURROUNDPAN_PAN_ID));
  project->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(1);
  // The message follows the project's mixer type at the moment it is asked for, so no update is
  // needed in between.
  EXPECT_EQ(Message(), u"No Surround Project");
  // The same call on an open view closes it, which also clears the panner's record.
  DockView_Show(shell_->frame(), KVSURROUNDPANNER_DOCKSLOT, TRUE);
  EXPECT_EQ(SurroundPanner_Record(), nullptr);
}

TEST_F(SurroundPannerWindow, ATrackShowsItsRowsAndABusRetargetsTheWindow) {
  tKVTRACK* t = Track(u"Lead");
  // 0x33 lacks the bit 0x4 of the centre speaker, which is what hides the centre row.
  t->mixer.speakerWord = 0x33;  // no centre speaker
  t->mixer.mix[0] = -0.5f;
  ASSERT_EQ(SurroundPanner_OpenForTrack(t, nullptr, nullptr), S_OK);
  SurroundPannerRecord* p = SurroundPanner_Record();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::u16string(p->caption), u"Track Surround Panner");
  EXPECT_FLOAT_EQ(p->shown.x, -0.5f);
  EXPECT_TRUE(Shown(KVSURROUNDPAN_PAN_ID));
  EXPECT_EQ(Message(), u"");
  EXPECT_FALSE(Shown(KVSPW_CENTER_BAR)) << "the centre speaker is muted";
  EXPECT_FALSE(Shown(KVSPW_SMOOTH_BAR)) << "no keyframes";
  // The centre speaker back and a first keyframe: both rows appear.
  t->mixer.speakerWord = 0x37;
  AddKeyframes(&t->envelopes, {0}, -0.5f, 0.0f);
  // The track was changed behind the window's back, so the rows appear only once an update has
  // read it again.
  SurroundPanner_Update(TRUE);
  EXPECT_TRUE(Shown(KVSPW_CENTER_BAR));
  EXPECT_TRUE(Shown(KVSPW_SMOOTH_BAR));
  // LFE only hides the field and says so; one step.
  const DWORD steps = Steps();
  // The command toggles: sent while the track has its speakers, it switches to LFE only.
  // SendMessage returns after the command is handled, so the results can be checked at once.
  SendMessageW(SurroundPanner_Window(), WM_COMMAND, KVSURROUNDPAN_CMD_LFE_OFF, 0);
  EXPECT_EQ(t->mixer.speakerWord, KVSPEAKER_LFE);
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_FALSE(Shown(KVSURROUNDPAN_PAN_ID));
  EXPECT_EQ(Message(), u"LFE");
  // Another opener's track replaces the target in the same window.
  tKVTRACK* other = Track(u"Pad");
  ASSERT_EQ(SurroundPanner_OpenForTrack(other, nullptr, nullptr), S_OK);
  // Retargeting reuses the record, so the pointer p stays good for the rest of the test.
  EXPECT_EQ(SurroundPanner_Record(), p);
  EXPECT_EQ(p->hooks.source.object, other);
  // A bus that is not the project's is dropped at the next update.
  PannerBus stray;
  // Opening does not check that the bus belongs to the project, so it succeeds. The update below
  // compares it with the project's buses and clears the source.
  ASSERT_EQ(SurroundPanner_OpenForBus(&stray, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(p->caption), u"Bus Surround Panner");
  EXPECT_EQ(p->hooks.source.kind, KVSURROUNDPAN_BUS);
  SurroundPanner_Update(FALSE);
  EXPECT_EQ(p->hooks.source.kind, KVSURROUNDPAN_NONE);
  // A target is set again, as otherwise the change of mixer type would have nothing to drop.
  ASSERT_EQ(SurroundPanner_OpenForTrack(other, nullptr, nullptr), S_OK);
  // Leaving surround drops the target.
  project->audioConfig.props.mixerType = static_cast<EMIXERTYPE>(1);
  project->audioConfig.props.channelCount = 2;
  // The new mixer settings reach the panner through this call, which clears the source.
  SurroundPanner_OnMixerChange();
  EXPECT_EQ(p->hooks.source.kind, KVSURROUNDPAN_NONE);
  EXPECT_EQ(Message(), u"No Surround Project");
}

// Help in the panner: the rows' and the toolbar buttons' topics, the
// window's own for the pan field.
TEST_F(SurroundPannerWindow, HelpShowsTheTopicsOfTheRowsAndOfTheButtonUnderTheCursor) {
  ASSERT_EQ(SurroundPanner_OpenForTrack(Track(u"Lead"), nullptr, nullptr), S_OK);
  HWND window = SurroundPanner_Window();
  HWND toolbar = SurroundPanner_Record()->hooks.toolbar;
  ASSERT_NE(toolbar, nullptr);
  // The topics, and the ids a popup would show in their place.
  mixer_test::HelpProbe help({47005, 47010, 47015, 47020, 47025, KVSURROUNDPAN_PAN_ID, KVSPW_CENTER_LABEL,
                              KVSPW_CENTER_BAR, KVSPW_CENTER_TEXT, KVSPW_SMOOTH_LABEL, KVSPW_SMOOTH_BAR,
                              KVSPW_SMOOTH_TEXT, KVSURROUNDPAN_TOOLBAR_ID, KVSURROUNDPAN_CMD_FREE,
                              KVSURROUNDPAN_CMD_LFE_OFF});
  const struct {
    int control;
    DWORD topic;
  } controls[] = {
      {KVSURROUNDPAN_PAN_ID, 47005}, {KVSPW_CENTER_LABEL, 47020}, {KVSPW_CENTER_BAR, 47020},
      {KVSPW_CENTER_TEXT, 47020},    {KVSPW_SMOOTH_LABEL, 47025}, {KVSPW_SMOOTH_BAR, 47025},
      {KVSPW_SMOOTH_TEXT, 47025},
  };
  // Label, bar and value text of a row share one topic. The track has no keyframes, so its
  // smoothness row is hidden, but GetDlgItem still finds the controls and their help must work.
  for (const auto& c : controls) {
    SCOPED_TRACE(c.control);
    HWND control = GetDlgItem(window, c.control);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(help.ForControl(control), c.topic);
  }
  // The shown move-mode and LFE buttons.
  EXPECT_EQ(help.ForButton(toolbar, KVSURROUNDPAN_CMD_FREE), 47010u);
  EXPECT_EQ(help.ForButton(toolbar, KVSURROUNDPAN_CMD_LFE_OFF), 47015u);
}

// A deleted track is looked up, never read: the next update drops it.
TEST_F(SurroundPannerWindow, ATrackThatLeftTheProjectIsDropped) {
  tKVTRACK* t = Track(u"Gone");
  ASSERT_EQ(SurroundPanner_OpenForTrack(t, nullptr, nullptr), S_OK);
  ASSERT_EQ(Project_RemoveTrack(project, t, FALSE), S_OK);
  // Removing the track only takes it out of the project; this call frees it. From here on t is a
  // stale address that may be compared but not read.
  Project_FreeRemovedTracks(project);
  SurroundPanner_Update(FALSE);
  EXPECT_EQ(SurroundPanner_Record()->hooks.source.kind, KVSURROUNDPAN_NONE);
  EXPECT_EQ(Message(), u"No Panner Selected");
}

TEST(SurroundPannerKeys, XAndYLockTheirAxisOrFreeIt) {
  struct Case {
    UINT mode, key, after;
  } cases[] = {{0, 'X', 1}, {1, 'X', 0}, {2, 'X', 1}, {0, 'Y', 2}, {2, 'Y', 0}, {1, 'Y', 2}, {1, 'Q', 1}};
  // Mode 0 is free, 1 is set by X and 2 by Y. The key of the present lock frees it (1 and X give
  // 0), the other key switches over (2 and X give 1), and a different key such as Q leaves the
  // mode as it is.
  for (const Case& c : cases) EXPECT_EQ(SurroundPanner_KeyMoveMode(c.mode, c.key), c.after) << c.mode << " " << c.key;
}

}  // namespace
