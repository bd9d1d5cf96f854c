// Meterloom measure arithmetic and bookkeeping: measure indexes from pixels
// and samples, the marker bar's visible measures (the "Downbeat" box, step
// doubling, the picked marker kept among the drawn), doubling and halving
// limits, tempo and downbeat edits keeping the selection's direction and
// the current measure in range, and a length of 0 dividing nothing.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/meterloom/meterloom.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "tarnk/core/ui/uicolour.h"
#include "trackview/trackview.h"
#include "trackview/variantview.h"

namespace {

constexpr LONGLONG kSecond = 10'000'000;

// A type-2 view 1,000 pixels wide over 100 s of 44.1 kHz media: downbeat at
// 1 s, measures of 2 s (120 BPM).
struct MeterloomTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVMETERLOOM rec{};
  tKVTVPANE* bar = nullptr;

  void SetUp() override {
    TrackView_InitData(&view, nullptr);
    view.meterloom = &rec;
    view.tool = 5;  // the time selection stays a selection
    view.mediaLoaded = TRUE;
    view.paneRecords[0].rect = RECT{0, 30, 1000, 200};
    view.mapWidth = 1000;
    view.visibleStart = 0;
    view.visibleLength = 100 * kSecond;
    view.projectEnd = 100 * kSecond;
    bar = view.panes[KVTV_PANE_MARKERS];
    bar->rect = RECT{0, 0, 1000, 20};
    bar->width = 1000;
    bar->height = 20;
    rec.downbeat = kSecond;
    rec.measureLength = 2 * kSecond;
    rec.mediaLength = 100 * kSecond;
    rec.sampleRate = 44100;
    rec.step = KVMETERLOOM_STEP_INSPECT;
    rec.lastMeasure = Meterloom_LastMeasureOf(&rec);
  }
};

TEST_F(MeterloomTest, MeasureIndexesFromPixelsAndSamples) {
  // 100,000 units a pixel: x 10 is the downbeat, each measure 20 pixels.
  EXPECT_EQ(Meterloom_MeasureAtX(&view, 5), -1);
  EXPECT_EQ(Meterloom_MeasureAtX(&view, 10), 0);
  EXPECT_EQ(Meterloom_MeasureAtX(&view, 29), 0);
  EXPECT_EQ(Meterloom_MeasureAtX(&view, 30), 1);
  // 0.3 s before measure 3 (7 s) belongs to it; 0.5 s before to measure 2.
  struct Case {
    double seconds;
    LONG measure;
  } const cases[] = {{6.7, 3}, {6.5, 2}, {7.0, 3}, {0.6, 0}, {0.7, 0}, {0.55, -1}};
  for (const Case& c : cases) {
    const LONGLONG samples = static_cast<LONGLONG>(c.seconds * 44100);
    EXPECT_EQ(Meterloom_MeasureAtSample(&view, &samples), c.measure) << c.seconds;
  }
  LONGLONG out = -5;
  EXPECT_EQ(Meterloom_MeasureToSample(&view, &out, 3), 3);
  EXPECT_EQ(out, 7 * 44100);
  out = -5;
  EXPECT_EQ(Meterloom_MeasureToSample(&view, &out, -1), -1);
  EXPECT_EQ(out, -5);
  // A length of 0 divides nothing.
  rec.measureLength = 0;
  EXPECT_EQ(Meterloom_MeasureAtX(&view, 500), -1);
  const LONGLONG samples = 44100 * 10;
  EXPECT_EQ(Meterloom_MeasureAtSample(&view, &samples), -1);
  EXPECT_EQ(Meterloom_LastMeasureOf(&rec), 0);
  EXPECT_DOUBLE_EQ(Meterloom_TempoOf(0), 120.0);
}

TEST_F(MeterloomTest, DoublingAndHalvingStopAtTheirLimits) {
  struct Case {
    LONGLONG length;
    int factor;
    bool changed;
  } const cases[] = {
      {29'999'999, 2, true},  {30'000'000, 2, false}, {16'000'000, -2, true},
      {15'999'999, -2, false}, {8'000'000, -2, false},
  };
  for (const Case& c : cases) {
    rec.measureLength = c.length;
    EXPECT_EQ(Meterloom_ScaleMeasure(&rec, c.factor) != FALSE, c.changed) << c.length << " " << c.factor;
    const LONGLONG expected = !c.changed ? c.length : c.factor == 2 ? c.length * 2 : c.length / 2;
    EXPECT_EQ(rec.measureLength, expected);
  }
  // Doubling that would end the measure past the media is refused too.
  rec.mediaLength = rec.downbeat + 3 * kSecond;
  rec.measureLength = 2 * kSecond;
  EXPECT_FALSE(Meterloom_ScaleMeasure(&rec, 2));
  EXPECT_EQ(Meterloom_ClampMeasure(0), KVMETERLOOM_MIN_MEASURE);
  EXPECT_EQ(Meterloom_ClampMeasure(90'000'000), KVMETERLOOM_MAX_MEASURE);
}

TEST_F(MeterloomTest, TheMarkerBarDrawsMeasuresClearOfTheDownbeatBoxBelowTheEnd) {
  // 20 s over 1,000 pixels: 100 pixels a measure, the downbeat at x 50.
  // E = D + 3.5 M: markers 1 to 3.
  view.visibleLength = 20 * kSecond;
  rec.mediaLength = rec.downbeat + 7 * kSecond;
  LONG step = 0, end = 0, phase = 0;
  EXPECT_EQ(MeasureBar_VisibleMeasures(&view, bar, &rec, &step, &end, &phase), 1);
  EXPECT_EQ(end, 4);
  EXPECT_EQ(step, 1);
  // A box reaching over the first measure mark: the first marker is the second.
  rec.downbeatBox = RECT{50, 0, 160, 20};
  EXPECT_EQ(MeasureBar_VisibleMeasures(&view, bar, &rec, &step, &end, &phase), 2);
  rec.downbeatBox = RECT{50, 0, 140, 20};
  EXPECT_EQ(MeasureBar_VisibleMeasures(&view, bar, &rec, &step, &end, &phase), 1);
  // A zero visible length shows nothing.
  view.visibleLength = 0;
  EXPECT_EQ(MeasureBar_VisibleMeasures(&view, bar, &rec, &step, &end, &phase), 0);
  EXPECT_EQ(end, 0);
}

TEST_F(MeterloomTest, CrowdedMarkersAreThinnedByDoublingAndThePickedOneStaysDrawn) {
  // Zoomed out so a measure is 2 pixels: every 2^k-th measure.
  view.visibleLength = 1000 * kSecond;
  rec.mediaLength = 1000 * kSecond;
  const int marker = MeasureBar_MarkerWidth();
  LONG step = 0, end = 0, phase = 0;
  const LONG first = MeasureBar_VisibleMeasures(&view, bar, &rec, &step, &end, &phase);
  EXPECT_GT(step, 1);
  EXPECT_EQ(step & (step - 1), 0);
  EXPECT_GE(step * 2, 2 * marker);  // step measures of 2 pixels span two markers
  EXPECT_LT(step, 2 * marker);
  EXPECT_EQ(first, 1);
  // Picking measure 6 brings the drawn sequence onto it.
  rec.picked = TRUE;
  LONGLONG samples = 0;
  Meterloom_MeasureToSample(&view, &samples, 6);
  rec.pickedSamples = samples;
  const LONG moved = MeasureBar_VisibleMeasures(&view, bar, &rec, &step, &end, &phase);
  EXPECT_EQ((6 - moved) % step, 0);
  EXPECT_LE(moved, 6);
}

TEST_F(MeterloomTest, TempoAndDownbeatEditsKeepTheSelectionsDirectionAndTheMeasureInRange) {
  rec.currentMeasure = 10;
  TrackView_SetCursorAndSelection(&view, rec.downbeat + 10 * rec.measureLength, rec.measureLength, 0);
  // 100 BPM: 2.4 s measures, the selection forward over measure 10.
  Meterloom_SetTempo(&view, 100.0, FALSE);
  EXPECT_EQ(rec.measureLength, 24'000'000);
  EXPECT_EQ(view.cursor, rec.downbeat + 10 * 24'000'000LL);
  EXPECT_EQ(view.selection, 24'000'000);
  EXPECT_EQ(view.state & KVTVS_SELDRAG, 0u);  // the flag comes back as it was
  // A leftward selection stays leftward: from the measure's end back.
  TrackView_SetCursorAndSelection(&view, view.cursor + view.selection, -view.selection, 0);
  Meterloom_SetTempo(&view, 120.0, TRUE);
  EXPECT_EQ(view.cursor, rec.downbeat + 11 * 20'000'000LL);
  EXPECT_EQ(view.selection, -20'000'000);
  // A tempo past the limits stores a length within them.
  Meterloom_SetTempo(&view, 1000.0, FALSE);
  EXPECT_EQ(rec.measureLength, KVMETERLOOM_MIN_MEASURE);
  Meterloom_SetTempo(&view, 120.0, FALSE);
  // The downbeat moved so far that fewer measures remain: the current one
  // drops to the new last one.
  Meterloom_SetDownbeat(&view, 90 * kSecond, FALSE);
  EXPECT_EQ(rec.lastMeasure, 4);
  EXPECT_EQ(rec.currentMeasure, 4);
  // Without loaded media nothing changes.
  view.mediaLoaded = FALSE;
  Meterloom_SetTempo(&view, 60.0, FALSE);
  EXPECT_EQ(rec.measureLength, 20'000'000);
}

TEST_F(MeterloomTest, TheInspectedMeasureIsClampedAndZeroLengthShowsTheDefaultTempo) {
  EXPECT_EQ(Meterloom_SetMeasure(&view, 5, FALSE), 1);
  EXPECT_EQ(rec.currentMeasure, 5);
  EXPECT_EQ(view.cursor, rec.downbeat + 5 * rec.measureLength);
  EXPECT_EQ(view.selection, rec.measureLength);
  EXPECT_EQ(Meterloom_SetMeasure(&view, 5, FALSE), 0);
  EXPECT_EQ(Meterloom_SetMeasure(&view, 1000, TRUE), 1);
  EXPECT_EQ(rec.currentMeasure, rec.lastMeasure);
  EXPECT_EQ(Meterloom_SetMeasure(&view, -3, FALSE), 1);
  EXPECT_EQ(rec.currentMeasure, 0);
  // Only the inspection step selects measures.
  rec.step = KVMETERLOOM_STEP_MEASURE;
  EXPECT_EQ(Meterloom_SetMeasure(&view, 2, FALSE), 0);
  EXPECT_DOUBLE_EQ(Meterloom_ShowTempo(&view, FALSE), 120.0);
  rec.measureLength = 0;
  EXPECT_DOUBLE_EQ(Meterloom_ShowTempo(&view, TRUE), 120.0);
  EXPECT_DOUBLE_EQ(view.meterTempo, 120.0);
  // The step view by step.
  tKVTRACKVIEW other{};
  rec.views[KVMETERLOOM_STEP_MEASURE] = &other;
  EXPECT_EQ(Meterloom_GetStepView(&rec), &other);
  rec.step = 7;
  EXPECT_EQ(Meterloom_GetStepView(&rec), nullptr);
}

TEST_F(MeterloomTest, ThePlayOrCursorPositionIsThePlayPositionOnlyWhileFollowingPlayback) {
  view.cursor = 123;
  view.playPosition = 456;
  EXPECT_EQ(TrackView_GetPlayOrCursorPos(&view), 123);
  view.state |= KVTVS_PLAYING;
  EXPECT_EQ(TrackView_GetPlayOrCursorPos(&view), 456);
  view.state |= KVTVS_USERSCROLLED;
  EXPECT_EQ(TrackView_GetPlayOrCursorPos(&view), 123);
}

// The view's mouse over 100 s on 1,000 pixels (0.1 s a pixel; the downbeat
// at x 10, measures of 20 pixels).
struct BeatViewTest : MeterloomTest {
  tKVTVPANE* area = nullptr;
  void SetUp() override {
    MeterloomTest::SetUp();
    area = view.panes[KVTV_PANE_EVENTS];
    area->width = 1000;
    area->height = 170;
    view.dragThresholdX = view.dragThresholdY = 2;
    TrackView_SetCursorAndSelection(&view, rec.downbeat, rec.measureLength, 0);
  }
  void Mouse(UINT code, int x, WPARAM keys = 0) {
    if (code == WM_LBUTTONDOWN || code == WM_RBUTTONDOWN) view.hotCode = BeatView_HitTest(&view, area, x, 50);
    BeatView_OnMouse(&view, area, code, keys, MAKELPARAM(x, 50));
  }
};

TEST_F(BeatViewTest, AClickPicksTheMeasureUnderItAndCtrlArrowsStepThroughThem) {
  EXPECT_EQ(BeatView_HitTest(&view, area, 10, 50), 253u);
  EXPECT_EQ(BeatView_HitTest(&view, area, 20, 50), 255u);
  EXPECT_EQ(BeatView_HitTest(&view, area, 30, 50), 254u);
  EXPECT_EQ(BeatView_HitTest(&view, area, 40, 50), 0u);
  Mouse(WM_LBUTTONDOWN, 125);  // 12.5 s: measure 5
  Mouse(WM_LBUTTONUP, 125);
  EXPECT_EQ(rec.currentMeasure, 5);
  EXPECT_EQ(view.cursor, rec.downbeat + 5 * rec.measureLength);
  EXPECT_EQ(view.selection, rec.measureLength);
  struct Key {
    WPARAM key;
    BOOL ctrl, shift;
    LONG measure;
  } const keys[] = {{VK_RIGHT, TRUE, FALSE, 6}, {VK_RIGHT, TRUE, TRUE, 14}, {VK_LEFT, TRUE, FALSE, 13},
                    {VK_END, TRUE, FALSE, 48},  {VK_HOME, TRUE, FALSE, 0},  {VK_RIGHT, TRUE, FALSE, 1},
                    {'W', FALSE, FALSE, 0},     {VK_LEFT, TRUE, FALSE, 0}};
  for (const Key& k : keys) {
    EXPECT_TRUE(BeatView_MeasureKey(&view, k.key, k.ctrl, k.shift));
    EXPECT_EQ(rec.currentMeasure, k.measure) << k.key;
    EXPECT_EQ(view.cursor, rec.downbeat + k.measure * rec.measureLength);
  }
  EXPECT_FALSE(BeatView_MeasureKey(&view, VK_RIGHT, FALSE, FALSE));
}

TEST_F(BeatViewTest, DraggingInsideAMeasureOrItsEdgeChangesTheMeasureLength) {
  Mouse(WM_LBUTTONDOWN, 112);
  Mouse(WM_LBUTTONUP, 112);
  ASSERT_EQ(rec.currentMeasure, 5);
  // Pressed in the measure's left half, dragged 1 s right: its start moves
  // 1 s, so each of the five measures before it grows by 0.2 s.
  Mouse(WM_LBUTTONDOWN, 116);
  ASSERT_EQ(view.hotCode, 255u);
  Mouse(WM_MOUSEMOVE, 126, MK_LBUTTON);
  EXPECT_EQ(rec.measureLength, 22'000'000);
  Mouse(WM_LBUTTONUP, 126);
  EXPECT_EQ(view.cursor, rec.downbeat + 5 * 22'000'000LL);
  EXPECT_EQ(view.selection, 22'000'000);
  EXPECT_EQ(view.drawnDownbeat, rec.downbeat);
  // On the first measure the drag moves the downbeat.
  EXPECT_TRUE(BeatView_MeasureKey(&view, VK_HOME, TRUE, FALSE));
  const LONGLONG x0 = 10 + 11;  // inside measure 0 (1 s .. 3.2 s)
  Mouse(WM_LBUTTONDOWN, static_cast<int>(x0));
  Mouse(WM_MOUSEMOVE, static_cast<int>(x0) + 5, MK_LBUTTON);
  EXPECT_EQ(rec.downbeat, 15'000'000);
  Mouse(WM_LBUTTONUP, static_cast<int>(x0) + 5);
  // The measure's end edge dragged to 5 s: one measure from 1.5 s is 3.5 s.
  const int end = VariantView_TimeToX(&view, rec.downbeat + rec.measureLength);
  Mouse(WM_LBUTTONDOWN, end);
  ASSERT_EQ(view.hotCode, 254u);
  Mouse(WM_MOUSEMOVE, 50, MK_LBUTTON);
  EXPECT_EQ(rec.measureLength, 35'000'000);
  Mouse(WM_LBUTTONUP, 50);
  EXPECT_EQ(view.state & KVTVS_SELDRAG, 0u);
}

TEST_F(BeatViewTest, TheRightButtonDragsTheMeasureTooAndARightClickChangesNothing) {
  Mouse(WM_LBUTTONDOWN, 112);
  Mouse(WM_LBUTTONUP, 112);
  ASSERT_EQ(rec.currentMeasure, 5);
  // A right click inside the measure, and one outside it: nothing moves.
  Mouse(WM_RBUTTONDOWN, 116, MK_RBUTTON);
  Mouse(WM_RBUTTONUP, 116);
  Mouse(WM_RBUTTONDOWN, 300, MK_RBUTTON);
  Mouse(WM_MOUSEMOVE, 320, MK_RBUTTON);
  Mouse(WM_RBUTTONUP, 320);
  EXPECT_EQ(rec.measureLength, 20'000'000);
  EXPECT_EQ(rec.currentMeasure, 5);
  // Within twice the drag distance a right press is still a click.
  Mouse(WM_RBUTTONDOWN, 116, MK_RBUTTON);
  Mouse(WM_MOUSEMOVE, 119, MK_RBUTTON);
  EXPECT_EQ(rec.measureLength, 20'000'000);
  // Dragged on, 1 s right of the press: as the left button's drag.
  Mouse(WM_MOUSEMOVE, 126, MK_RBUTTON);
  EXPECT_EQ(rec.measureLength, 22'000'000);
  // The left button does not end a right drag; the right one does.
  Mouse(WM_LBUTTONUP, 126, MK_RBUTTON);
  EXPECT_NE(view.state & KVTVS_SELDRAG, 0u);
  Mouse(WM_RBUTTONUP, 126);
  EXPECT_EQ(view.state & KVTVS_SELDRAG, 0u);
  EXPECT_EQ(view.selection, 22'000'000);
}

// The bar painted into a bitmap 1,000 pixels wide and 20 high.
struct MeasureBarPaintTest : MeterloomTest {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  void SetUp() override {
    MeterloomTest::SetUp();
    bar->ops = &g_kvMeasureBarPane;
    bar->flags |= 0x8000100u;
    view.showMarkers = 1;
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, 1000, 20);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
  }
  void TearDown() override {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Columns where a marker's colour starts, left to right.
  std::vector<int> MarkerColumns() {
    std::vector<int> xs;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    bool inside = false;
    for (int x = rec.downbeatBox.right + 1; x < 1000; ++x) {
      const bool marked = GetPixel(dc, x, 12) != face;
      if (marked && !inside) xs.push_back(x);
      inside = marked;
    }
    return xs;
  }
};

TEST_F(MeasureBarPaintTest, TheDownbeatBoxAndOneMarkerAMeasureOrEveryFewWhenCrowded) {
  // 20 s over 1,000 pixels: the downbeat at x 50, a measure every 100 pixels.
  view.visibleLength = 20 * kSecond;
  MeasureBar_Paint(&view, bar, dc, nullptr);
  ASSERT_GT(rec.downbeatBox.right, rec.downbeatBox.left);
  EXPECT_EQ(rec.downbeatBox.left, 50);
  EXPECT_EQ(GetPixel(dc, 50, 10), RGB(0, 0, 0)) << "the downbeat line";
  EXPECT_EQ(GetPixel(dc, rec.downbeatBox.right - 1, 1), KvGetUIColor(151)) << "the box's colour";
  const std::vector<int> xs = MarkerColumns();
  ASSERT_GE(xs.size(), 8u);
  for (size_t i = 1; i < xs.size(); ++i) EXPECT_EQ(xs[i] - xs[i - 1], 100);
  // 2,000 s over the bar: a measure a pixel; markers stand a power of two
  // of measures apart, at least two marker widths.
  view.visibleLength = 2000 * kSecond;
  rec.mediaLength = 2000 * kSecond;
  const RECT all{0, 0, 1000, 20};
  FillRect(dc, &all, GetSysColorBrush(COLOR_BTNFACE));
  MeasureBar_Paint(&view, bar, dc, nullptr);
  const std::vector<int> thin = MarkerColumns();
  ASSERT_GE(thin.size(), 4u);
  const int gap = thin[2] - thin[1];
  EXPECT_GE(gap, 2 * MeasureBar_MarkerWidth());
  EXPECT_EQ(gap & (gap - 1), 0) << gap;
}

TEST_F(MeasureBarPaintTest, DraggingAMarkerChangesTheMeasureLengthWithinItsLimits) {
  view.visibleLength = 20 * kSecond;
  MeasureBar_Paint(&view, bar, dc, nullptr);
  // The marker of measure 2 stands at x 250 (1 s + 2 x 2 s).
  const int x = 252;
  view.hotCode = MeasureBar_HitTest(&view, bar, x, 10);
  ASSERT_EQ(view.hotCode, 252u);
  ASSERT_TRUE(rec.picked);
  MeasureBar_OnMouse(&view, bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 10));
  // 100 pixels right: the marker at 7 s, measures of 3 s.
  MeasureBar_OnMouse(&view, bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x + 100, 10));
  EXPECT_EQ(rec.measureLength, 30'000'000);
  EXPECT_DOUBLE_EQ(view.meterTempo, 80.0);
  // Far left stops at 0.8 s, far right at 6 s.
  MeasureBar_OnMouse(&view, bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(0, 10));
  EXPECT_EQ(rec.measureLength, KVMETERLOOM_MIN_MEASURE);
  MeasureBar_OnMouse(&view, bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(999, 10));
  EXPECT_EQ(rec.measureLength, KVMETERLOOM_MAX_MEASURE);
  MeasureBar_OnMouse(&view, bar, WM_LBUTTONUP, 0, MAKELPARAM(999, 10));
  EXPECT_FALSE(rec.picked);
  EXPECT_EQ(view.state & KVTVS_SELDRAG, 0u);
  // The "Downbeat" box drags the downbeat, leaving room for one measure.
  view.hotCode = MeasureBar_HitTest(&view, bar, rec.downbeatBox.left + 2, 10);
  ASSERT_EQ(view.hotCode, 252u);
  ASSERT_FALSE(rec.picked);
  MeasureBar_OnMouse(&view, bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(52, 10));
  MeasureBar_OnMouse(&view, bar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(152, 10));
  EXPECT_EQ(rec.downbeat, 3 * kSecond);
  MeasureBar_OnMouse(&view, bar, WM_LBUTTONUP, 0, MAKELPARAM(152, 10));
  EXPECT_EQ(view.drawnDownbeat, 3 * kSecond);
}

}  // namespace
