// The track view's own scroll bars: where the elements go as the bar
// shrinks, the thumb at the ends of the range (never dividing by an empty
// scroll), what a point hits, held buttons repeating on the clock, thumb
// and handle drags, the Zoom Tool button, and how the bars look.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/gdi_support.h"
#include "platform/threads/clock.h"
#include "platform/window.h"
#include "trackview/scrollbar.h"
#include "trackview/trackview.h"

namespace {

// System sizes of this platform: every scroll-bar metric is 16 pixels.
const tKVSBMETRICS kSbtMetrics{16, 16, 16, 16, 16};
// r = t + 2z + 2a + 6 of those sizes.
constexpr int kSbtRoom = 16 + 2 * 16 + 2 * 16 + 6;

TEST(ScrollBarLayout, ZoomButtonsCornerAndArrowsGiveWayAsTheBarShrinks) {
  struct Case {
    int length;
    DWORD flags;
    bool zoom, corner, arrows;
  } const cases[] = {
      {400, 3, true, true, true},
      {kSbtRoom + 16, 3, true, true, true},
      {kSbtRoom + 15, 3, true, false, true},  // no room for the corner as well
      {kSbtRoom, 3, true, false, true},
      {kSbtRoom - 1, 3, false, false, true},  // no zoom buttons under t + 2z + 2a + 6
      {48, 3, false, false, true},            // arrows while t + 2a fits
      {47, 3, false, false, false},
      {400, 3 | KVSB_NOZOOM, false, true, true},
      {400, 0, true, false, true},
  };
  for (const Case& c : cases) {
    tKVTVSCROLLBAR bar{};
    ScrollBar_LayoutAlong(&bar, c.flags, 0, c.length, TRUE, kSbtMetrics);
    EXPECT_EQ(bar.zoomOutStart > bar.zoomInStart, c.zoom) << c.length;
    EXPECT_EQ(bar.cornerStart < c.length, c.corner) << c.length;
    EXPECT_EQ(bar.trackStart > 0, c.arrows) << c.length;
    if (c.zoom) {
      EXPECT_EQ(bar.handleStart - bar.zoomInStart, 16);
      EXPECT_EQ(bar.zoomOutStart - bar.handleStart, 6) << "the handle between the zoom buttons";
    }
    EXPECT_GE(bar.trackLength, 1);
  }
  // Vertical: arrows need 2a + 12, the extra top buttons 3a + 12 (exclusive).
  tKVTVSCROLLBAR v{};
  ScrollBar_LayoutAlong(&v, KVSB_EXTRA1FLAG | KVSB_EXTRA2FLAG, 100, 100 + 61, FALSE, kSbtMetrics);
  EXPECT_EQ(v.extra1End, 116);
  EXPECT_EQ(v.extra2End, 132);
  EXPECT_EQ(v.trackStart, 148);
  ScrollBar_LayoutAlong(&v, KVSB_EXTRA1FLAG, 100, 100 + 60, FALSE, kSbtMetrics);
  EXPECT_EQ(v.extra1End, 100) << "3a + 12 is not enough";
  ScrollBar_LayoutAlong(&v, 0, 0, 43, FALSE, kSbtMetrics);
  EXPECT_EQ(v.trackStart, 0) << "no arrows under 2a + 12";
  EXPECT_EQ(v.trackLength, 43);
}

TEST(ScrollBarThumb, AShortThumbIsTwelvePixelsAndEndsAtTheTrackEndWhenScrolledToTheEnd) {
  tKVTVSCROLLBAR bar{};
  ScrollBar_LayoutAlong(&bar, 0, 0, 300, FALSE, kSbtMetrics);
  const int end = bar.trackEnd;
  ScrollBar_PlaceThumb(&bar, FALSE, 100000, 100000 - 10, 10);
  EXPECT_EQ(bar.thumb.bottom, end);
  EXPECT_EQ(bar.thumb.bottom - bar.thumb.top, 12);
  ScrollBar_PlaceThumb(&bar, FALSE, 100000, 0, 10);
  EXPECT_EQ(bar.thumb.top, bar.trackStart) << "at the start it grows downwards";
  EXPECT_EQ(bar.thumb.bottom - bar.thumb.top, 12);
  // Nothing left to scroll (R - v = 0) on a track shorter than a thumb: no
  // division, the thumb stays within the track.
  ScrollBar_LayoutAlong(&bar, 0, 0, 10, FALSE, kSbtMetrics);
  for (LONGLONG start : {0LL, 50LL, 100LL}) {
    ScrollBar_PlaceThumb(&bar, FALSE, 100, start, 100);
    EXPECT_GE(bar.thumb.top, bar.trackStart) << start;
    EXPECT_LE(bar.thumb.bottom, bar.trackEnd) << start;
  }
  // Horizontal: 12 pixels past the mapped end, cut at the track end, the
  // left edge kept 8 pixels inside it.
  tKVTVSCROLLBAR h{};
  ScrollBar_LayoutAlong(&h, 3, 0, 400, TRUE, kSbtMetrics);
  ScrollBar_PlaceThumb(&h, TRUE, 1000, 0, 100);
  EXPECT_EQ(h.thumb.left, h.trackStart);
  EXPECT_EQ(h.thumb.right, h.trackStart + (h.trackLength * 100 + 500) / 1000 + 12);
  EXPECT_FALSE(h.thumbCut);
  ScrollBar_PlaceThumb(&h, TRUE, 1000, 1000, 0);
  EXPECT_EQ(h.thumb.left, h.trackEnd - 12);
  ScrollBar_PlaceThumb(&h, TRUE, 0, 0, 0);
  EXPECT_EQ(h.thumb.left, h.trackStart) << "an empty range fills the track";
  EXPECT_EQ(h.thumb.right, h.trackEnd);
}

TEST(ScrollBarHit, EveryElementAnswersItsCodeWithEdgeZonesOnlyOnGrippedThumbs) {
  tKVTVSCROLLBAR bar{};
  ScrollBar_LayoutAlong(&bar, 3, 0, 400, TRUE, kSbtMetrics);
  ScrollBar_PlaceThumb(&bar, TRUE, 1000, 500, 200);
  const int l = bar.thumb.left, r = bar.thumb.right;
  struct Case {
    int x;
    DWORD gripped, plain;
  } const cases[] = {
      {0, KVSB_ARROW_BACK, KVSB_ARROW_BACK},
      {l - 7, KVSB_PAGE_BACK, KVSB_PAGE_BACK},
      {l - 6, KVSB_THUMB_START, KVSB_PAGE_BACK},
      {l + 5, KVSB_THUMB_START, KVSB_THUMB},
      {(l + r) / 2, KVSB_THUMB, KVSB_THUMB},
      {r - 6, KVSB_THUMB_END, KVSB_THUMB},
      {r + 5, KVSB_THUMB_END, KVSB_PAGE_ON},
      {r + 6, KVSB_PAGE_ON, KVSB_PAGE_ON},
      {bar.trackEnd, KVSB_ARROW_ON, KVSB_ARROW_ON},
      {bar.zoomInStart, KVSB_ZOOM_IN, KVSB_ZOOM_IN},
      {bar.handleStart + 5, KVSB_HANDLE, KVSB_HANDLE},
      {bar.zoomOutStart, KVSB_ZOOM_OUT, KVSB_ZOOM_OUT},
      {399, KVSB_CORNER, KVSB_CORNER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ScrollBar_HitAlong(&bar, c.x, TRUE, FALSE), c.gripped) << c.x;
    EXPECT_EQ(ScrollBar_HitAlong(&bar, c.x, TRUE, TRUE), c.plain) << c.x;
  }
}

// The event area takes what the bars leave.
void SbtEventsLayout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* r) {
  pane->rect = *r;
  pane->width = r->right - r->left;
  pane->height = r->bottom - r->top;
}
const tKVTVPANEOPS kSbtEvents = {nullptr, SbtEventsLayout, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr};

// A view of 600 x 300 with the time and rows bars, on a manual clock.
struct ScrollBarViewTest : ::testing::Test {
  tKVTRACKVIEW view{};
  HWND window = nullptr;
  PlatManualClock clock{0};
  PlatClock* before = nullptr;

  void SetUp() override {
    before = Plat_SetClock(&clock);
    ASSERT_TRUE(TrackViewRegisterClass(nullptr));
    TrackView_InitData(&view, nullptr);
    view.panes[KVTV_PANE_HSCROLL]->flags = 3;
    view.panes[KVTV_PANE_HSCROLL]->ops = &g_kvTvTimeScrollPane;
    view.panes[KVTV_PANE_VSCROLL]->ops = &g_kvTvRowScrollPane;
    view.panes[KVTV_PANE_EVENTS]->ops = &kSbtEvents;
    for (int tool : {0, KVSB_ZOOM_TOOL}) view.tools[tool] = &kSbtEvents;
    view.widthReserve = 0;
    view.projectEnd = 1'000'000;
    view.visibleLength = 100'000;
    window = CreateWindowExW(0, u"Corvane_TrackView", u"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 300, nullptr, nullptr,
                             nullptr, &view);
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(600, 300));
    TrackView_SetVisibleRange(&view, 0, 100'000, KVTVR_PROGRAMMATIC);
  }
  void TearDown() override {
    if (window) DestroyWindow(window);
    Plat_SetClock(before);
  }
  tKVTVPANE* Bar(int index) { return view.panes[index]; }
  tKVTVSCROLLBAR& Rec(int index) { return *ScrollBar_Of(&view, Bar(index)); }
  int BarY() { return Bar(KVTV_PANE_HSCROLL)->rect.top + 8; }
  void Mouse(UINT msg, int x, int y) {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) TrackView_HitTest(&view, x, y);
    SendMessageW(window, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(x, y));
  }
  // Moves the clock on and lets the timers fire.
  void Tick(int ms) {
    clock.AdvanceMs(ms);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
};

TEST_F(ScrollBarViewTest, AHeldArrowRepeatsEvery75MsOnlyWhileThePointerStaysOnIt) {
  const tKVTVSCROLLBAR& bar = Rec(KVTV_PANE_HSCROLL);
  const int x = bar.trackEnd + 4;  // the right arrow
  Mouse(WM_LBUTTONDOWN, x, BarY());
  EXPECT_EQ(view.visibleStart, 5'000) << "a twentieth of the visible length at once";
  EXPECT_EQ(bar.pressed, KVSB_ARROW_ON);
  Tick(74);
  EXPECT_EQ(view.visibleStart, 5'000);
  Tick(1);
  EXPECT_EQ(view.visibleStart, 10'000);
  Tick(75);
  EXPECT_EQ(view.visibleStart, 15'000);
  // Off the arrow (more than 10 pixels across the bar) the steps pause and
  // the arrow no longer looks pushed; back on it they go on.
  Mouse(WM_MOUSEMOVE, x, BarY() - 30);
  EXPECT_EQ(bar.pressed, 0u);
  Tick(150);
  EXPECT_EQ(view.visibleStart, 15'000);
  Mouse(WM_MOUSEMOVE, x, BarY() + 9);
  Tick(75);
  EXPECT_EQ(view.visibleStart, 20'000);
  Mouse(WM_LBUTTONUP, x, BarY());
  EXPECT_EQ(view.repeatTimer, 0u);
  EXPECT_EQ(view.dragMode, 0);
  Tick(300);
  EXPECT_EQ(view.visibleStart, 20'000) << "nothing after the release";
  EXPECT_FALSE(TrackView_StopRepeatTimer(&view)) << "no timer left to kill";
}

TEST_F(ScrollBarViewTest, AHeldZoomButtonStopsRepeatingWhenAStepChangesNothing) {
  const tKVTVSCROLLBAR& bar = Rec(KVTV_PANE_HSCROLL);
  const int level = view.zoomLevel;
  Mouse(WM_LBUTTONDOWN, bar.zoomOutStart + 3, BarY());
  EXPECT_EQ(view.zoomLevel, level + 1);
  for (int i = 0; i < 40 && view.repeatTimer; ++i) Tick(75);
  EXPECT_EQ(view.zoomLevel, view.maxZoomLevel);
  EXPECT_EQ(view.repeatTimer, 0u) << "the press ended at the widest zoom";
  Mouse(WM_LBUTTONUP, bar.zoomOutStart + 3, BarY());
  // Zooming out at the widest level drops the press at once.
  Mouse(WM_LBUTTONDOWN, bar.zoomOutStart + 3, BarY());
  EXPECT_EQ(view.dragMode, 0);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ScrollBarViewTest, ThumbDragsScrollAndItsEdgesZoomWithinTheRange) {
  const tKVTVSCROLLBAR& bar = Rec(KVTV_PANE_HSCROLL);
  ScrollBar_UpdateThumb(&view, Bar(KVTV_PANE_HSCROLL));
  const int middle = (bar.thumb.left + bar.thumb.right) / 2;
  const LONGLONG perPixel = bar.range / bar.trackLength;
  Mouse(WM_LBUTTONDOWN, middle, BarY());
  Mouse(WM_MOUSEMOVE, middle + 50, BarY());
  EXPECT_NEAR(static_cast<double>(view.visibleStart), 50.0 * bar.range / bar.trackLength, 1.0);
  EXPECT_EQ(view.visibleLength, 100'000);
  Mouse(WM_MOUSEMOVE, middle + 5000, BarY());
  EXPECT_EQ(view.visibleStart, view.projectEnd - view.visibleLength) << "no further than the end";
  Mouse(WM_LBUTTONUP, middle + 5000, BarY());
  TrackView_SetVisibleRange(&view, 200'000, 100'000, KVTVR_PROGRAMMATIC);
  ScrollBar_UpdateThumb(&view, Bar(KVTV_PANE_HSCROLL));
  // The end edge: the start stays, the end follows, never past the range.
  const int right = bar.thumb.right - 2;
  Mouse(WM_LBUTTONDOWN, right, BarY());
  Mouse(WM_MOUSEMOVE, right + 20, BarY());
  EXPECT_EQ(view.visibleStart, 200'000);
  EXPECT_NEAR(static_cast<double>(view.visibleLength), 100'000.0 + 20 * perPixel, 2.0 * perPixel);
  Mouse(WM_MOUSEMOVE, right + 5000, BarY());
  EXPECT_EQ(view.visibleStart + view.visibleLength, view.projectEnd);
  Mouse(WM_LBUTTONUP, right + 5000, BarY());
  // The start edge keeps the end and leaves at least ten ticks a pixel.
  TrackView_SetVisibleRange(&view, 200'000, 100'000, KVTVR_PROGRAMMATIC);
  ScrollBar_UpdateThumb(&view, Bar(KVTV_PANE_HSCROLL));
  const int left = bar.thumb.left + 2;
  Mouse(WM_LBUTTONDOWN, left, BarY());
  Mouse(WM_MOUSEMOVE, left + 5000, BarY());
  const LONGLONG least = 10LL * (TrackView_EventRect(&view).right - TrackView_EventRect(&view).left);
  EXPECT_EQ(view.visibleLength, least);
  EXPECT_EQ(view.visibleStart + view.visibleLength, 300'000);
  Mouse(WM_LBUTTONUP, left + 5000, BarY());
}

TEST_F(ScrollBarViewTest, TheZoomToolButtonTogglesTheZoomToolAndADoubleClickRestoresTheTool) {
  const tKVTVSCROLLBAR& bar = Rec(KVTV_PANE_HSCROLL);
  const int x = bar.cornerStart + 4;
  Mouse(WM_LBUTTONDOWN, x, BarY());
  Mouse(WM_LBUTTONUP, x, BarY());
  EXPECT_EQ(view.tool, KVSB_ZOOM_TOOL);
  Mouse(WM_LBUTTONDOWN, x, BarY());
  Mouse(WM_LBUTTONUP, x, BarY());
  EXPECT_EQ(view.tool, 0);
  // Released off the button: nothing.
  Mouse(WM_LBUTTONDOWN, x, BarY());
  Mouse(WM_LBUTTONUP, x - 200, BarY());
  EXPECT_EQ(view.tool, 0);
  Mouse(WM_LBUTTONDOWN, x, BarY());
  Mouse(WM_LBUTTONUP, x, BarY());
  Mouse(WM_LBUTTONDBLCLK, x, BarY());
  EXPECT_EQ(view.tool, 0);
  EXPECT_EQ(view.visibleLength, view.projectEnd) << "zoomed fully out";
}

TEST_F(ScrollBarViewTest, TheRowsBarScrollsByPagesAndDragsWithItsThumb) {
  view.totalRowHeight = 2000;
  view.vExtent = 200;
  view.vStart = 0;
  const tKVTVSCROLLBAR& bar = Rec(KVTV_PANE_VSCROLL);
  ScrollBar_UpdateThumb(&view, Bar(KVTV_PANE_VSCROLL));
  const int x = Bar(KVTV_PANE_VSCROLL)->rect.left + 7;
  Mouse(WM_LBUTTONDOWN, x, bar.thumb.bottom + 20);
  EXPECT_EQ(view.vStart, 200) << "a page is the visible height";
  Mouse(WM_LBUTTONUP, x, bar.thumb.bottom + 20);
  ScrollBar_UpdateThumb(&view, Bar(KVTV_PANE_VSCROLL));
  const int middle = (bar.thumb.top + bar.thumb.bottom) / 2;
  Mouse(WM_LBUTTONDOWN, x, middle);
  Mouse(WM_MOUSEMOVE, x, middle + 10000);
  EXPECT_EQ(view.vStart, view.totalRowHeight - view.vExtent) << "no further than the last page";
  Mouse(WM_LBUTTONUP, x, middle + 10000);
}

TEST_F(ScrollBarViewTest, TheBarsLookAsBefore) {
  view.totalRowHeight = 2000;
  view.vExtent = 200;
  view.vStart = 300;
  TrackView_SetVisibleRange(&view, 250'000, 100'000, KVTVR_PROGRAMMATIC);
  const tKVTVPANE* h = Bar(KVTV_PANE_HSCROLL);
  gdi_test::MemCanvas canvas(600, 300, RGB(255, 0, 255));
  const RECT clip{0, 0, 600, 300};
  for (int index : {KVTV_PANE_HSCROLL, KVTV_PANE_VSCROLL}) Bar(index)->ops->paint(&view, Bar(index), canvas.dc, &clip);
  // The plus and the minus in black on the zoom buttons; the corner's magnifier.
  const tKVTVSCROLLBAR& bar = Rec(KVTV_PANE_HSCROLL);
  const int cy = h->rect.top + h->height / 2;
  const int plus = (bar.zoomInStart + bar.handleStart) / 2, minus = (bar.zoomOutStart + bar.cornerStart) / 2;
  EXPECT_EQ(canvas.at(plus, cy - 2), RGB(0, 0, 0)) << "the plus has an upright stroke";
  EXPECT_NE(canvas.at(minus, cy - 2), RGB(0, 0, 0)) << "the minus has none";
  EXPECT_EQ(canvas.at(minus, cy), RGB(0, 0, 0));
  gdi_test::ExpectGolden("trackview_scrollbars", canvas);
}

}  // namespace
