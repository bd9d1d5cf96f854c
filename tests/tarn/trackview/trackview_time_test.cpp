// The view's arithmetic without a window: time mapping, grid lengths, the
// zoom ladder, the visible range, the selection history and the loop-based
// selections.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "trackview/trackview.h"

namespace {

// Kept as a LONGLONG so that the note and measure lengths built from it below are worked out in 64
// bits.
constexpr LONGLONG kTvtQuarter = KVTEMPO_TICKSPERQUARTER;

// A view 1,000 pixels wide at 1,000 ticks per pixel over a long timeline, its
// event area starting at x 100, with the Time Selection tool so that
// selections are kept.
struct TrackViewTimeTest : ::testing::Test {
  tKVTRACKVIEW view{};
  // TrackView_InitData runs first because the fields set after it would otherwise be at its mercy.
  // The pane's width (1100 - 100) and mapWidth must agree: the x mapping takes its origin from the
  // rectangle's left edge and its scale from visibleLength / mapWidth, here 1,000 ticks per pixel.
  void SetUp() override {
    TrackView_InitData(&view, nullptr);
    view.paneRecords[0].rect = RECT{100, 20, 1100, 400};
    view.mapWidth = 1000;
    view.mapHeight = 380;
    view.projectEnd = 100'000'000;
    view.visibleStart = 0;
    view.visibleLength = 1'000'000;
    view.tool = 5;
  }
};

TEST_F(TrackViewTimeTest, MappingRoundsClampsAndAnswersMinusOneWithoutALength) {
  // The mapping adds half a pixel and then cuts toward zero, so pixel 100 is wider than the
  // others. Time 500 gives 0.5 + 0.5 = 1 and x 101, while -1499 gives -1.499 + 0.5 = -0.999, which
  // is cut to 0 and stays at 100. Only from -1500 on does x become 99. Times far outside stop at
  // the KVTV_X limits.
  struct Case {
    LONGLONG time;
    int x;
  } const cases[] = {
      {0, 100}, {499, 100}, {500, 101}, {1'000'000, 1100}, {-499, 100}, {-1499, 100}, {-1501, 99},
      {LLONG_MAX / 4, KVTV_X_MAX}, {-(LLONG_MAX / 4), KVTV_X_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(TrackView_XAtTime(&view, c.time), c.x) << c.time;
  EXPECT_EQ(TrackView_TimeAtX(&view, 100), 0);
  EXPECT_EQ(TrackView_TimeAtX(&view, 350), 250'000);
  // Rounding up puts any time past a pixel's start on the next pixel: ticks 1 and 1000 both give
  // 101.
  EXPECT_EQ(TrackView_XAtTimeCeil(&view, 1), 101);
  EXPECT_EQ(TrackView_XAtTimeCeil(&view, 1000), 101);
  EXPECT_EQ(TrackView_PixelsToTicks(&view, 3), 3000);
  EXPECT_EQ(TrackView_TicksToPixels(&view, 2499), 2);
  view.visibleLength = 0;
  EXPECT_EQ(TrackView_XAtTime(&view, 5), -1);
  EXPECT_EQ(TrackView_XAtTimeCeil(&view, 5), -1);
}

// The extended-precision mapping, written out: the pixel every pane must
// agree on, whichever arithmetic the view uses.
int TvtReferenceX(const tKVTRACKVIEW& v, LONGLONG time, bool ceil) {
  const long double length = static_cast<long double>(v.visibleLength);
  const long double product = static_cast<long double>(time - v.visibleStart) * v.mapWidth;
  // The rounding-up form adds length - 1 before dividing, the integer idiom for a ceiling; the
  // other form adds half a pixel.
  const long double q = ceil ? (length + product - 1) / length : product / length + 0.5L;
  // Cuts toward zero on both sides, as an integer division does. A plain floor would shift the
  // results left of the visible start by one pixel.
  const long double t = q < 0 ? std::ceil(q) : std::floor(q);
  // Clamped while still a long double, because converting a value outside int's range is
  // undefined.
  return static_cast<int>(std::clamp<long double>(v.paneRecords[0].rect.left + t, KVTV_X_MIN, KVTV_X_MAX));
}

TEST_F(TrackViewTimeTest, MappingMatchesTheExtendedFormulaOnPixelBoundariesAndFarOut) {
  // Lengths that divide evenly, odd ones (quotients near half pixels), a
  // prime, and one past the integer path's bounds.
  const LONGLONG lengths[] = {1'000'000, 999'999, 3, 7'919, LONGLONG{1} << 61};
  const int widths[] = {1000, 1, 1921};
  for (const LONGLONG length : lengths) {
    for (const int width : widths) {
      view.visibleLength = length;
      view.mapWidth = width;
      // A start other than zero, so that a mapping that forgot to subtract it would not match.
      view.visibleStart = 12'345;
      // Times on and beside every pixel's half-way point, both sides of the
      // start, and far beyond the view.
      for (LONGLONG px = -40; px <= 40; ++px) {
        // The divisions below cut off fractions, so a computed time may fall just short of the
        // true boundary. With length 999,999 and width 1000 the first half-way point is 499.9995,
        // stored as 499; the nudge of 1 reaches 500, where the pixel changes.
        for (const LONGLONG nudge : {LONGLONG{-1}, LONGLONG{0}, LONGLONG{1}}) {
          // (k * length / d) where it fits in 64 bits; for the longest
          // length most pixels' times do not, and those are left out.
          const auto part = [&](LONGLONG k, LONGLONG d, std::vector<LONGLONG>* times) {
            LONGLONG p = 0;
            // Short lengths multiply first to keep precision, as k is at most 81 in size and the
            // product fits. Long ones divide first and are dropped beyond 2^62, which leaves room
            // for adding the start and the nudge.
            if (length < (LONGLONG{1} << 40))
              p = k * length / d;
            else if (__builtin_mul_overflow(k, length / d, &p) || p > (LONGLONG{1} << 62) || p < -(LONGLONG{1} << 62))
              return;
            times->push_back(view.visibleStart + p + nudge);
          };
          std::vector<LONGLONG> times{view.visibleStart + px * (LONGLONG{1} << 35) + nudge};
          // An odd numerator over twice the width gives px + 1/2 pixels, where rounding to nearest
          // changes. The call after it gives whole pixels, where rounding up changes.
          part(2 * px + 1, LONGLONG{2} * width, &times);
          part(px, width, &times);
          for (const LONGLONG time : times) {
            ASSERT_EQ(TrackView_XAtTime(&view, time), TvtReferenceX(view, time, false))
                << "length " << length << " width " << width << " time " << time;
            ASSERT_EQ(TrackView_XAtTimeCeil(&view, time), TvtReferenceX(view, time, true))
                << "length " << length << " width " << width << " time " << time;
          }
        }
      }
    }
  }
}

TEST_F(TrackViewTimeTest, GridCodesGiveNoteLengthsAndAMeasureOfTheSignature) {
  view.posFormat.beatsPerMeasure = 7;
  view.posFormat.beatUnit = 8;
  const LONGLONG whole = 4 * kTvtQuarter;
  // From -4 on, the code one below a plain note gives two thirds of it, a triplet: -4 is whole / 4
  // and -5 is whole / 6. Negative codes outside the set, such as -1 and -7, give one tick,
  // positive codes are tick counts themselves, and 0 takes defaultGrid, or one tick while that is
  // unset.
  struct Case {
    int code;
    double ticks;
  } const cases[] = {
      {-2, 7.0 * kTvtQuarter}, {-3, whole / 2.0}, {-4, whole / 4.0}, {-5, whole / 6.0}, {-8, whole / 8.0},
      {-9, whole / 12.0}, {-16, whole / 16.0}, {-17, whole / 24.0}, {-32, whole / 32.0}, {-33, whole / 48.0},
      {-64, whole / 64.0}, {-65, whole / 96.0}, {-1, 1.0}, {-7, 1.0}, {480, 480.0}, {0, 1.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(TrackView_GridTicks(&view, c.code, nullptr), c.ticks) << c.code;
  view.defaultGrid = 960;
  EXPECT_DOUBLE_EQ(TrackView_GridTicks(&view, 0, nullptr), 960.0);
  // Absolute time: a quarter is 600,000,000 / tempo units.
  view.absoluteTime = 1;
  // 600,000,000 / 120 gives the 5,000,000 expected for a quarter, code -4.
  view.posFormat.tempo = 120;
  EXPECT_DOUBLE_EQ(TrackView_GridTicks(&view, -4, nullptr), 5'000'000.0);
}

TEST_F(TrackViewTimeTest, TheLadderStepsByHalvesAndSaturatesAtItsDeepestLevels) {
  // These are visible lengths for the whole 1000-pixel view, so level 0 is one tick per pixel.
  // Even levels double the length and odd ones lie half-way: level 4 is 4000, level 5 is 6000,
  // level 6 is 8000.
  const LONGLONG perPixel[] = {1000, 1500, 2000, 3000, 4000, 6000, 8000, 12000};
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(TrackView_LengthForLevel(&view, n), perPixel[n]) << n;
    EXPECT_EQ(TrackView_LevelForLength(&view, perPixel[n]), n) << n;
  }
  EXPECT_EQ(TrackView_LengthForLevel(&view, -1), 1000);
  // Deep levels stop at the project end instead of overflowing.
  for (int n : {100, 124, 125, 200, INT_MAX}) EXPECT_EQ(TrackView_LengthForLevel(&view, n), view.projectEnd) << n;
  // The whole project counts one level above its length's.
  view.projectEnd = 12000;
  EXPECT_EQ(TrackView_LevelForLength(&view, 12000), 8);
  // The search must end even for the longest length. LLONG_MAX / 1000 is about 2^53, and two
  // levels per doubling put it near level 106.
  const int top = TrackView_LevelForLength(&view, LLONG_MAX);
  EXPECT_GT(top, 100);
  EXPECT_LT(top, 128);
}

TEST_F(TrackViewTimeTest, TheVisibleRangeKeepsWithinTheTimelineAndAnEmptyTimelineCollapsesIt) {
  // The range would end at 100,400,000, past the project end, so the start moves back to
  // 99,500,000 and the length is kept.
  TrackView_SetVisibleRange(&view, 99'900'000, 500'000, KVTVR_PROGRAMMATIC);
  EXPECT_EQ(view.visibleStart, 99'500'000);
  EXPECT_EQ(view.visibleLength, 500'000);
  TrackView_SetVisibleRange(&view, -5, 10, KVTVR_PROGRAMMATIC);
  EXPECT_EQ(view.visibleStart, 0);
  EXPECT_EQ(view.visibleLength, 1000) << "one tick per pixel at least";
  view.absoluteTime = 1;
  // In absolute time the shortest range is 11 units per pixel, so 1000 pixels give 11,000.
  TrackView_SetVisibleRange(&view, 0, 10, KVTVR_PROGRAMMATIC);
  EXPECT_EQ(view.visibleLength, 11'000);
  TrackView_SetProjectLength(&view, 0);
  EXPECT_EQ(view.visibleStart, 0);
  EXPECT_EQ(view.visibleLength, 0);
  // A user scroll stops following and the return after playback.
  view.absoluteTime = 0;
  TrackView_SetProjectLength(&view, 10'000'000);
  // Set beforehand so that its clearing shows. The call below passes 0 instead of
  // KVTVR_PROGRAMMATIC, which is what marks it as the user's.
  view.state |= KVTVS_RETURNAFTERPLAY;
  TrackView_SetVisibleRange(&view, 1000, view.visibleLength / 2, 0);
  EXPECT_TRUE(view.state & KVTVS_USERSCROLLED);
  EXPECT_FALSE(view.state & KVTVS_RETURNAFTERPLAY);
}

TEST_F(TrackViewTimeTest, ZoomSpecialsReachTheWholeProjectAndOneTickPerPixel) {
  // Starts between the two extremes, so that each special zoom has something to change;
  // TrackView_Zoom answers FALSE when the view is already at the limit.
  TrackView_SetVisibleRange(&view, 0, 4000 * 1000, KVTVR_PROGRAMMATIC);
  EXPECT_TRUE(TrackView_Zoom(&view, KVTV_ZOOM_WHOLE, 0));
  EXPECT_EQ(view.visibleLength, view.projectEnd);
  EXPECT_TRUE(TrackView_Zoom(&view, KVTV_ZOOM_ONETICK, 0));
  EXPECT_EQ(view.visibleLength, 1000);
  EXPECT_FALSE(TrackView_Zoom(&view, -5, 0)) << "already at the ladder's foot";
  EXPECT_TRUE(TrackView_Zoom(&view, 1000, 0));
  EXPECT_EQ(view.zoomLevel, view.maxZoomLevel);
}

TEST_F(TrackViewTimeTest, TheSixthSelectionReplacesTheOldestAndRepeatsAreNotRemembered) {
  for (int i = 1; i <= 6; ++i) TrackView_SetCursorAndSelection(&view, i * 1000, 500, 0);
  TrackView_SetCursorAndSelection(&view, 0, 0, 0);
  EXPECT_EQ(view.history.count, 5);
  // Entries hold 2000..6000; the first (1000) was overwritten by the sixth.
  for (int i = 0; i < KVTV_HISTORY; ++i) EXPECT_NE(view.history.start[i], 1000) << i;
  // The count is already full at 5 and could not show a sixth entry, so the write position is what
  // reveals whether the repeat was stored.
  const int write = view.history.write;
  TrackView_SetCursorAndSelection(&view, 6000, 500, 0);
  TrackView_SetCursorAndSelection(&view, 0, 0, 0);
  EXPECT_EQ(view.history.write, write) << "6000 is remembered already";
  TrackView_PreviousSelection(&view);
  EXPECT_NE(view.selection, 0);
}

TEST_F(TrackViewTimeTest, SelectionsClampToTheTimelineAndTheDrawToolMakesThemTheLoop) {
  // Moving the start from -50 to 0 does not shorten the selection, whereas one running past the
  // project end is cut to the 10 ticks left.
  TrackView_SetCursorAndSelection(&view, -50, 100, 0);
  EXPECT_EQ(view.cursor, 0);
  EXPECT_EQ(view.selection, 100);
  TrackView_SetCursorAndSelection(&view, view.projectEnd - 10, 100, 0);
  EXPECT_EQ(view.selection, 10);
  view.tool = 0;
  TrackView_SetCursorAndSelection(&view, 3000, 4000, 0);
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(view.loopStart, 3000);
  EXPECT_EQ(view.loopLength, 4000);
}

TEST_F(TrackViewTimeTest, LoopSelectionsHalveOnlyFromFourTicksAndTheRegionIsNeverNegative) {
  // A negative length extends left from the given time: 1000 - 400 makes the region 600 to 1000.
  TrackView_SetLoopRegion(&view, 1000, -400, FALSE);
  EXPECT_EQ(view.loopStart, 600);
  EXPECT_EQ(view.loopLength, 400);
  view.loopLength = 3;
  TrackView_HalveLoopSelection(&view);
  EXPECT_EQ(view.selection, 0) << "under 4 ticks nothing halves";
  view.loopLength = 400;
  TrackView_HalveLoopSelection(&view);
  EXPECT_EQ(view.cursor, 600);
  EXPECT_EQ(view.selection, 200);
  // Moves one loop length on, 600 + 400 = 1000, and selects the full 400 again, not the halved
  // 200.
  TrackView_ShiftLoopSelectionRight(&view);
  EXPECT_EQ(view.cursor, 1000);
  EXPECT_EQ(view.selection, 400);
  TrackView_DoubleLoopSelection(&view);
  EXPECT_EQ(view.selection, 2 * view.loopLength);
}

TEST_F(TrackViewTimeTest, TheGridSettingOfTheSpacingCommands) {
  // The results are codes for TrackView_GridTicks, where 0 means the default grid. The command
  // just past the last spacing, 40529, also answers 0.
  EXPECT_EQ(TrackView_GridSettingOfCommand(40515), 0);
  EXPECT_EQ(TrackView_GridSettingOfCommand(40519), -4);
  EXPECT_EQ(TrackView_GridSettingOfCommand(40528), -65);
  EXPECT_EQ(TrackView_GridSettingOfCommand(40529), 0);
}

}  // namespace

#include "project/project.h"
#include "tracks/tempomap.h"

namespace {

// 4/4 from the start, 7/8 from two and a half measures in (the third measure
// is cut short and still counts whole), 3/4 later.
TEST(TrackViewTimeText, MeasuresCountAcrossSignatureChangesBothWays) {
  tKVTRACKVIEW view{};
  TrackView_InitData(&view, nullptr);
  tKVPROJECT* project = Project_Create();
  ASSERT_NE(project, nullptr);
  view.project = project;
  KvTarn_TempoMap* map = Project_GetTempoMap(project);
  // In quarters, a 4/4 measure is 4 and a 7/8 measure 3.5. The changes therefore fall at 10 and
  // 17: measures 1 to 3 are 4/4, 4 and 5 are 7/8, and 3/4 begins with measure 6.
  const LONGLONG bar44 = 4 * kTvtQuarter, bar78 = 7 * kTvtQuarter / 2;
  const LONGLONG change78 = 2 * bar44 + bar44 / 2, change34 = change78 + 2 * bar78;
  ASSERT_EQ(TempoMapSetEvent(map, change78, 0, 0, KVTEMPO_TIMESIG(7, 8)), S_OK);
  ASSERT_EQ(TempoMapSetEvent(map, change34, 0, 0, KVTEMPO_TIMESIG(3, 4)), S_OK);
  // Brings the map up to date with both new events before any time is converted.
  TempoMapRecalc(map);
  // A beat follows the signature's unit: in 7/8 half a quarter past measure 5's start is already
  // beat 2. The last time is 5 quarters into 3/4, a measure of 3 and 2 beats more, so 7.3.
  struct Case {
    LONGLONG time;
    const char16_t* text;
  } const cases[] = {
      {0, u"1.1.000"},
      {bar44 + kTvtQuarter, u"2.2.000"},
      {change78, u"4.1.000"},
      {change78 + bar78 + kTvtQuarter / 2, u"5.2.000"},
      {change34, u"6.1.000"},
      {change34 + 3 * kTvtQuarter + 2 * kTvtQuarter, u"7.3.000"},
  };
  for (const Case& c : cases) {
    WCHAR text[40];
    TrackView_TicksToText(&view, text, c.time, 0, 0);
    EXPECT_EQ(std::u16string(text), std::u16string(c.text)) << c.time;
    EXPECT_EQ(TrackView_TextToTicks(&view, c.text, 0), c.time) << c.time;
  }
  // Cleared first so that the view does not keep a pointer to the destroyed project.
  view.project = nullptr;
  Project_Destroy(project, 0);
}

}  // namespace
