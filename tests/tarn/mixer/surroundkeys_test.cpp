// Surround pan keyframes as a list and through a row's keyframe host:
// adding on the path, completing partners, normalising ticks, the current
// keyframe, deleting and retyping with partners, and the lane's height.
#include "mixer/surroundkeys.h"

#include <vector>

#include "platform/gdi.h"
#include "playback/surroundpath.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "project/projprefs.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/tarn/mixer/mixstate_fixture.h"

namespace {

// Minimal host that hands the EnvelopeHost functions the envelope set and project a test gives it.
// Both pointers are borrowed and not freed here, so they must outlive the host. ShowsKeys answers
// TRUE and OpenPanner does nothing, so no window is involved.
class SkTestHost : public SurroundKeyHost {
 public:
  SkTestHost(tKVENVELOPESET* s, tKVPROJECT* p) : set(s), project(p) {}
  void OpenPanner(POINT) override {}
  tKVENVELOPESET* EnvelopeSet() override { return set; }
  tKVPROJECT* Project() override { return project; }
  BOOL ShowsKeys() override { return TRUE; }
  tKVENVELOPESET* set;
  tKVPROJECT* project;
};

// Gives each test a fresh track and a pointer to the envelopes inside it. set points into the
// track, so it is usable only as long as the track lives.
class SurroundKeysTest : public MixStateTest {
 protected:
  void SetUp() override {
    MixStateTest::SetUp();
    track = Track(u"Keys");
    set = &track->envelopes;
  }
  // Reads the positions of one envelope in stored order. A missing envelope gives an empty vector,
  // so a lost partner shows up as a failed comparison and not as a crash.
  static std::vector<LONGLONG> Ticks(tKVENVELOPESET* s, DWORD id) {
    std::vector<LONGLONG> out;
    tKVENVELOPE* e = EnvEdit_FindEnvelope(s, id);
    for (LONG i = 0; e && i < e->points->count; ++i) out.push_back(static_cast<tKVENVPOINT*>(e->points->items)[i].position);
    return out;
  }
  // Looks the envelope up without a null or range check. The caller must know that the envelope
  // exists and has a point i.
  static tKVENVPOINT& Point(tKVENVELOPESET* s, DWORD id, LONG i) {
    return static_cast<tKVENVPOINT*>(EnvEdit_FindEnvelope(s, id)->points->items)[i];
  }
  tKVTRACK* track = nullptr;
  tKVENVELOPESET* set = nullptr;
};

TEST_F(SurroundKeysTest, InsertingBetweenKeyframesKeepsThePath) {
  AddEnvelope(set, KVENV_PAN, {{0, -1.0f}, {1000, 1.0f}});  // x from 1 to -1
  AddEnvelope(set, KVENV_FRONTREAR, {{0, 0.0f}, {1000, 0.5f}});
  AddEnvelope(set, KVENV_CENTRE, {{0, 1.0f}, {1000, 0.2f}});
  float x = 0, y = 0, s = 0;
  // The path is sampled before the insertion, and the new points are compared with that sample, so
  // the test fixes no interpolation formula of its own.
  ASSERT_EQ(SurroundKeys_EvaluateAt(set, &x, &y, &s, 400), S_OK);
  EXPECT_EQ(SurroundKeys_InsertAt(set, 400), 1);
  EXPECT_EQ(Ticks(set, KVENV_CENTRE), (std::vector<LONGLONG>{0, 400, 1000}));
  // The pan envelope stores x with its sign flipped, while front/rear and smoothness are stored as
  // they are.
  EXPECT_FLOAT_EQ(Point(set, KVENV_PAN, 1).value, -x);
  EXPECT_FLOAT_EQ(Point(set, KVENV_FRONTREAR, 1).value, y);
  EXPECT_FLOAT_EQ(Point(set, KVENV_CENTRE, 1).value, s);
  float x2 = 0, y2 = 0;
  // Sampling again after the insertion shows that splitting the segment did not bend the path at
  // that tick. The smoothness pointer may be null when the caller does not need it.
  ASSERT_EQ(SurroundKeys_EvaluateAt(set, &x2, &y2, nullptr, 400), S_OK);
  EXPECT_NEAR(x2, x, 1e-4);
  EXPECT_NEAR(y2, y, 1e-4);
  // With keyframes at 0, 400 and 1000, tick 999 still lies in segment 1, which starts at 400. A
  // keyframe's own tick belongs to the segment it starts, so 1000 gives 2.
  EXPECT_EQ(SurroundKeys_FindSegment(set, 999), 1);
  EXPECT_EQ(SurroundKeys_FindSegment(set, 1000), 2);
}

TEST_F(SurroundKeysTest, InsertingWithoutKeyframesAndCompleting) {
  EXPECT_EQ(SurroundKeys_InsertAt(set, 10), 0);  // no keyframe envelope at all
  // 0 is also the answer for a set without keyframes, so the result alone does not show that a
  // segment exists.
  EXPECT_EQ(SurroundKeys_FindSegment(set, 10), 0);
  AddEnvelope(set, KVENV_FRONTREAR, {{0, 0.5f}});
  EXPECT_EQ(SurroundKeys_InsertAt(set, 10), 1);
  EXPECT_EQ(Ticks(set, KVENV_FRONTREAR), (std::vector<LONGLONG>{0, 10}));
  // A pan path alone gains its partners with points at its keyframes.
  tKVENVELOPESET* other = &Track(u"Path")->envelopes;
  AddEnvelope(other, KVENV_PAN, {{0, 0.0f}, {300, 0.5f}, {900, -0.5f}});
  // The last argument is the front/rear value for the points that are made. Smoothness points get
  // 1.0 whatever that argument is.
  SurroundKeys_Complete(project, other, 0.25f);
  EXPECT_EQ(Ticks(other, KVENV_FRONTREAR), (std::vector<LONGLONG>{0, 300, 900}));
  EXPECT_EQ(Ticks(other, KVENV_CENTRE), (std::vector<LONGLONG>{0, 300, 900}));
  EXPECT_FLOAT_EQ(Point(other, KVENV_FRONTREAR, 2).value, 0.25f);
  EXPECT_FLOAT_EQ(Point(other, KVENV_CENTRE, 1).value, 1.0f);
}

TEST_F(SurroundKeysTest, NormalisingLeavesTicksStrictlyIncreasing) {
  struct Case {
    // Ticks are sorted first, then each one that does not exceed its predecessor moves to one past
    // it. The comparison uses the predecessor as already moved: 100, 100, 100 becomes 100, 101,
    // 102. In the last case only the second 51 has to move, to 52.
    std::vector<LONGLONG> in, out;
  } cases[] = {{{100, 100, 200}, {100, 101, 200}},
               {{100, 100, 100}, {100, 101, 102}},
               {{200, 100, 100}, {100, 101, 200}},
               {{0, 50, 51, 51}, {0, 50, 51, 52}}};
  SkTestHost host(set, project);
  for (const Case& c : cases) {
    // Empties the set so that a case does not start with the envelopes of the one before it.
    EnvEdit_FreeEnvelopes(set);
    std::vector<std::pair<LONGLONG, float>> pts;
    for (LONGLONG t : c.in) pts.push_back({t, 0.0f});
    for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) AddEnvelope(set, id, pts);
    EnvelopeHost_Normalize(&host);
    for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE}) EXPECT_EQ(Ticks(set, id), c.out) << id;
  }
}

TEST_F(SurroundKeysTest, CurrentDeleteAndRetypeCarryThePartners) {
  SkTestHost host(set, project);
  // No keyframes gives -1, while keyframes of which none is current give their count, 3 below. A
  // caller has to test both ends before using the result as an index.
  EXPECT_EQ(EnvelopeHost_GetCurrent(&host), -1);
  AddKeyframes(set, {0, 100, 200}, 0.0f, 0.0f);
  EXPECT_EQ(EnvelopeHost_GetCurrent(&host), 3);  // none is current
  EnvelopeHost_SetCurrent(&host, 1);
  EXPECT_EQ(EnvelopeHost_GetCurrent(&host), 1);
  EXPECT_EQ(Point(set, KVENV_CENTRE, 1).flags & KVENVPTF_CURRENT, KVENVPTF_CURRENT);
  EXPECT_EQ(Point(set, KVENV_CENTRE, 0).flags & KVENVPTF_CURRENT, 0u);

  const LONG slow = kKeyframeSlow;
  // 150 still lies between the neighbours at 0 and 200, so the moved keyframe keeps index 1 for
  // the checks that follow.
  const LONGLONG moved = 150;
  const BOOL selected = TRUE;
  EXPECT_EQ(EnvelopeHost_SetKey(&host, 1, &slow, &moved, &selected, nullptr), 1);
  // Index 7 is past the three keyframes, which is reported as 0.
  EXPECT_EQ(EnvelopeHost_SetKey(&host, 7, &slow, nullptr, nullptr, nullptr), 0);
  LONG type = -1;
  LONGLONG tick = 0;
  BOOL isSelected = FALSE;
  // The outputs start with values that differ from the expected ones. This rectangle is not empty,
  // so finding it empty afterwards proves that the call wrote it.
  RECT rect{1, 2, 3, 4};
  EXPECT_EQ(EnvelopeHost_GetKeyframe(&host, 1, &type, &tick, &isSelected, &rect, nullptr), 1);
  EXPECT_EQ(type, kKeyframeSlow);
  EXPECT_EQ(tick, 150);
  EXPECT_TRUE(isSelected);
  EXPECT_TRUE(IsRectEmpty(&rect));
  for (DWORD id : {KVENV_FRONTREAR, KVENV_CENTRE}) {
    EXPECT_EQ(Point(set, id, 1).position, 150) << id;
    // The keyframe type is stored as a curve on the points, and the partners must carry the same
    // one.
    EXPECT_EQ(Point(set, id, 1).curve, KVENVCURVE_SLOW) << id;
  }

  // The first keyframe is refused even though others remain. The next call removes the one moved
  // to 150, leaving 0 and 200 in all three envelopes.
  EXPECT_EQ(EnvelopeHost_DeleteKey(&host, 0), 0);  // the first keyframe stays
  EXPECT_EQ(EnvelopeHost_DeleteKey(&host, 1), 1);
  for (DWORD id : {KVENV_PAN, KVENV_FRONTREAR, KVENV_CENTRE})
    EXPECT_EQ(Ticks(set, id), (std::vector<LONGLONG>{0, 200})) << id;
  EXPECT_EQ(EnvelopeHost_GetKeyframeCount(&host), 2);
}

TEST(KeyframeLane, RowsKeepTwentyFourPixels) {
  // Each case is handle height, row height and result. The lane gets what the row has beyond 24
  // pixels, at most the handle height and at least 0: 30 - 24 = 6, 100 - 24 = 76 is cut to 11, and
  // 10 - 24 is raised to 0.
  const LONG cases[][3] = {{11, 30, 6}, {11, 100, 11}, {11, 24, 0}, {11, 10, 0}, {0, 30, 0}};
  for (const auto& c : cases) EXPECT_EQ(KeyframeLane_FitHeight(c[0], c[1]), c[2]) << c[0] << " in " << c[1];
  EXPECT_EQ(KeyframeLane_HandleInset(10, TRUE), 9);
  EXPECT_EQ(KeyframeLane_HandleInset(10, FALSE), 8);
  const LONG full = KeyframeLane_HandleSize(TRUE);
  EXPECT_EQ(full % 2, 0);
  // The final OR makes the small size odd. A full size of 14, say, gives 14 / 2 + 1 = 8, which
  // becomes 9.
  EXPECT_EQ(KeyframeLane_HandleSize(FALSE), (full / 2 + 1) | 1);
}

// A 9 x 9 diamond at (10, 10) on a grey bitmap: the type's colour inside
// (fast and slow take each other's setting), a white core when selected,
// only an outline for a ghost.
TEST(KeyframeLane, HandlesAreFilledInTheirTypesColours) {
  // The preferences are global, so they are copied here and put back at the end, or later tests
  // would draw with these colours.
  const tKVPREFS saved = g_kvPrefs;
  g_kvPrefs.keyframeLinearColor = RGB(10, 20, 30);
  g_kvPrefs.keyframeFastColor = RGB(200, 0, 0);
  g_kvPrefs.keyframeSlowColor = RGB(0, 200, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(20, 20, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  const COLORREF grey = RGB(128, 128, 128);
  struct Case {
    LONG type;
    BOOL selected, ghost;
    COLORREF centre;
  };
  const Case cases[] = {
      {kKeyframeLinear, FALSE, FALSE, RGB(10, 20, 30)},
      {kKeyframeFast, FALSE, FALSE, RGB(0, 200, 0)},
      {kKeyframeSlow, FALSE, FALSE, RGB(200, 0, 0)},
      {kKeyframeLinear, TRUE, FALSE, RGB(255, 255, 255)},
      {kKeyframeLinear, FALSE, TRUE, grey},
  };
  for (const Case& c : cases) {
    RECT all{0, 0, 20, 20};
    // Repainting the whole bitmap for each case matters most for the ghost: the selected handle
    // before it leaves a white centre, which would hide that the ghost fills nothing.
    HBRUSH fill = CreateSolidBrush(grey);
    FillRect(dc, &all, fill);
    DeleteObject(fill);
    KeyframeLane_DrawHandle(dc, 10, 10, 9, 9, c.type, c.selected, FALSE, c.ghost);
    EXPECT_EQ(GetPixel(dc, 10, 10), c.centre) << c.type << " " << c.selected << " " << c.ghost;
    EXPECT_EQ(GetPixel(dc, 2, 2), grey) << "outside the diamond";
    if (!c.ghost) {
      // A handle 9 pixels wide reaches 4 pixels either side of its centre, so its left corner is
      // at 10 - 4 = 6.
      EXPECT_EQ(GetPixel(dc, 6, 10), GetSysColor(COLOR_3DDKSHADOW)) << "the left corner's outline";
    }
  }
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  g_kvPrefs = saved;
}

// A row of handles as the lane draws them, full and small: each type, a
// selected one, the current one and a ghost.
TEST(KeyframeLane, HandlesLookLikeTheirGolden) {
  const tKVPREFS saved = g_kvPrefs;
  // Fixed colours keep the golden independent of the preferences in force.
  g_kvPrefs.keyframeLinearColor = RGB(10, 20, 30);
  g_kvPrefs.keyframeFastColor = RGB(200, 0, 0);
  g_kvPrefs.keyframeSlowColor = RGB(0, 200, 0);
  gdi_test::MemCanvas c(160, 40, RGB(128, 128, 128));
  const struct {
    LONG type;
    BOOL selected, current, ghost;
  } handles[] = {{kKeyframeLinear, FALSE, FALSE, FALSE}, {kKeyframeFast, FALSE, FALSE, FALSE},
                 {kKeyframeSlow, FALSE, FALSE, FALSE},   {kKeyframeLinear, TRUE, FALSE, FALSE},
                 {kKeyframeLinear, FALSE, TRUE, FALSE},  {kKeyframeLinear, FALSE, FALSE, TRUE}};
  for (int full = 0; full < 2; ++full) {
    const LONG size = KeyframeLane_HandleSize(full ? TRUE : FALSE);
    for (int i = 0; i < 6; ++i) {
      const auto& h = handles[i];
      // Columns are 26 pixels apart, so the sixth handle is centred at 12 + 130 = 142 on the
      // 160-pixel canvas. Small handles are in the upper row at y 10, full ones in the lower at y
      // 30.
      KeyframeLane_DrawHandle(c.dc, 12 + 26 * i, 10 + 20 * full, size, size, h.type, h.selected, h.current, h.ghost);
    }
  }
  gdi_test::ExpectGolden("keyframe_handles", c);
  g_kvPrefs = saved;
}

// A project that becomes surround: a track with x keyframes only gets its
// y and smoothness partners and, while the lane is shown, room for it.
TEST_F(SurroundKeysTest, CompletingAProjectFitsLanesAndAddsPartners) {
  ProjPrefs_SetDword(kPrefFrameFlags1, ProjPrefs_GetDword(kPrefFrameFlags1) | 0x2);
  track->height = 24;
  Track_SetFlags(track, 0, 0x10000);
  AddEnvelope(set, KVENV_PAN, {{0, -0.5f}, {100, 0.5f}});
  tKVTRACK* plain = Track(u"Plain");
  plain->height = 24;
  Project_CompleteSurroundKeys(project);
  EXPECT_EQ(Ticks(set, KVENV_FRONTREAR), (std::vector<LONGLONG>{0, 100}));
  EXPECT_EQ(Ticks(set, KVENV_CENTRE), (std::vector<LONGLONG>{0, 100}));
  // A row of 24 pixels leaves the lane nothing, as KeyframeLane_FitHeight shows, so the track
  // grows by one small handle.
  EXPECT_EQ(static_cast<LONG>(track->height), KeyframeLane_HandleSize(FALSE) + 24);
  EXPECT_EQ(plain->height, 24u);  // no keyframes: left as it was
  EXPECT_EQ(EnvEdit_FindEnvelope(&plain->envelopes, KVENV_FRONTREAR), nullptr);
}

}  // namespace
