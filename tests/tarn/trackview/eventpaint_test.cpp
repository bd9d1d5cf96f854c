// The event painters' pieces: colour operations, the pitch and rate labels
// (a negative transposition, no key), loop-notch spacing, the peak helpers
// and the zero-length cases; and a paint of a real project's rows into a
// memory DC: bodies where the mapping puts them, none under 3 pixels, the
// selected colour, nothing painted outside the clip.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "project/tracklist_items.h"
#include "tracks/event.h"
#include "tracks/track.h"
#include "trackview/eventarea.h"

namespace {

TEST(EventPaintColour, BlendDarkenAndStateFollowTheirRules) {
  struct Case {
    COLORREF a, b;
    int w;
    COLORREF blended;
  };
  const Case cases[] = {
      {RGB(0, 0, 0), RGB(255, 255, 255), 128, RGB(128, 128, 128)},
      {RGB(0, 0, 0), RGB(255, 255, 255), 0, RGB(0, 0, 0)},
      {RGB(10, 20, 30), RGB(10, 20, 30), 200, RGB(10, 20, 30)},
      {RGB(255, 0, 0), RGB(0, 0, 255), 255, RGB(0, 0, 255)},
      {RGB(200, 100, 0), RGB(0, 0, 0), 64, RGB(150, 75, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(Color_Blend(c.a, c.b, c.w), c.blended) << c.w;
  // About halfway towards 33.
  EXPECT_EQ(Color_Darken(RGB(33, 33, 33)), RGB(33, 33, 33));
  EXPECT_EQ(Color_Darken(RGB(255, 0, 233)), RGB(143, 16, 132));
  // Saturation 0 leaves a grey; 1 leaves the colour.
  const COLORREF orange = RGB(224, 160, 64);
  EXPECT_EQ(Color_ScaleSaturation(orange, 1.0), orange);
  const COLORREF grey = Color_ScaleSaturation(orange, 0.0);
  EXPECT_EQ(GetRValue(grey), GetGValue(grey));
  EXPECT_EQ(GetGValue(grey), GetBValue(grey));
  // The state steps apply in order: red replaces, selected lightens it.
  EXPECT_EQ(Color_EventState(orange, FALSE, TRUE, FALSE, FALSE, FALSE), RGB(255, 0, 0));
  EXPECT_EQ(Color_EventState(orange, FALSE, TRUE, TRUE, FALSE, FALSE), RGB(255, 128, 128));
  EXPECT_EQ(TrackView_ResolveColour(0x0400000Fu), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(TrackView_ResolveColour(0x00404040u), RGB(0x40, 0x40, 0x40));
}

TEST(EventPaintLabel, PitchAndRateTexts) {
  struct Case {
    float eventPitch, trackPitch;
    BOOL withKey;
    DWORD key;
    const char16_t* text;
  };
  const Case cases[] = {
      {2.0f, 0.0f, FALSE, 0, u"+2"},
      {2.5f, 0.0f, FALSE, 0, u"+2.500"},
      {-3.0f, 1.0f, FALSE, 0, u"-2"},
      {0.0f, 5.0f, FALSE, 0, u""},  // the event adds no shift
      {2.0f, 0.0f, TRUE, 48, u"+2 (D)"},
      // A negative transposition below the key still names a key in the table.
      {-2.0f, 0.0f, TRUE, 48, u"-2 (A#)"},
      {-13.0f, 0.0f, TRUE, 48, u"-13 (B)"},
      // No project key: no name.
      {2.0f, 0.0f, TRUE, 127, u"+2"},
  };
  for (const Case& c : cases) {
    WCHAR text[64];
    TrackView_PitchLabelText(text, 64, c.eventPitch, c.trackPitch, c.withKey, c.key);
    EXPECT_EQ(std::u16string(text), c.text) << c.eventPitch << " " << c.key;
  }
  struct Rate {
    float rate;
    const char16_t* text;
  };
  const Rate rates[] = {{1.25f, u"+25.0%"}, {0.8f, u"-20.0%"}, {1.0f, u""}};
  for (const Rate& r : rates) {
    WCHAR text[64];
    TrackView_RateLabelText(text, 64, r.rate);
    EXPECT_EQ(std::u16string(text), r.text) << r.rate;
  }
}

TEST(EventPaintPieces, NotchesPeaksAndZeroLengths) {
  tKVTRACKVIEW view{};
  view.mapWidth = 100;
  view.visibleLength = 1'000;  // 10 ticks a pixel
  // Repeats 60 ticks apart are 6 pixels: notches; 50 ticks are not. A
  // body of 6 pixels has none.
  EXPECT_EQ(TrackView_FirstNotchTick(&view, 60, 0, 100, 20), 120);
  EXPECT_EQ(TrackView_FirstNotchTick(&view, 60, 0, 120, 20), 180);
  EXPECT_EQ(TrackView_FirstNotchTick(&view, 60, 30, 100, 20), 150);
  EXPECT_EQ(TrackView_FirstNotchTick(&view, 60, 500, 100, 20), 140) << "a source zero after the body";
  EXPECT_EQ(TrackView_FirstNotchTick(&view, 50, 0, 100, 20), -1);
  EXPECT_EQ(TrackView_FirstNotchTick(&view, 60, 0, 100, 6), -1);
  EXPECT_EQ(TrackView_FirstNotchTick(&view, 0, 0, 100, 20), -1);
  EXPECT_EQ(TrackView_TicksToPixelsCeil(&view, 11), 2);
  // A visible length of 0 maps nothing and divides by nothing.
  view.visibleLength = 0;
  EXPECT_EQ(TrackView_FirstNotchTick(&view, 60, 0, 100, 20), -1);
  EXPECT_EQ(TrackView_TicksToPixelsCeil(&view, 11), 0);
  EXPECT_EQ(TrackView_XAtTime(&view, 5), -1);
  // Full scales of the waveform zoom levels.
  const LONG scales[] = {0x8000, 0x6000, 0x4000, 0x3000};
  for (int z = 0; z < 4; ++z) EXPECT_EQ(TrackView_WaveformFullScale(z), scales[z]) << z;
  // Two mono columns stretched over four, then reversed.
  SHORT peaks[8] = {-1, 1, -2, 2, 0, 0, 0, 0};
  Peaks_Stretch(peaks, 2, 4, 1);
  const SHORT stretched[8] = {-1, 1, -1, 1, -2, 2, -2, 2};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(peaks[i], stretched[i]) << i;
  Peaks_Reverse(peaks, 4, 1);
  EXPECT_EQ(peaks[0], -2);
  EXPECT_EQ(peaks[7], 1);
}

// A 400 x 60 area over one audio track of 40 pixels; 100 ticks a pixel.
struct EventPaintTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVPROJECT* project = nullptr;
  tKVTRACK* track = nullptr;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;

  void SetUp() override {
    ProjPrefs_Reset();
    project = Project_Create();
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(Project_AddTrackAt(&track, project, KVSTREAM_AUDIO, -1, u"T"), S_OK);
    Track_SetFlags(track, 0, KVTRACKF_MINIMIZED);
    track->height = 40;
    TrackView_InitData(&view, nullptr);
    view.project = project;
    view.paneRecords[0].rect = RECT{0, 0, 400, 60};
    view.mapWidth = 400;
    view.visibleLength = 40'000;
    view.vExtent = view.mapHeight = 60;
    TrackView_LayoutRows(&view);
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateCompatibleBitmap(screen, 400, 60);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bitmap);
  }
  void TearDown() override {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    Project_Destroy(project, 0);
    ProjPrefs_Reset();
  }
  tKVEVENT* Add(LONGLONG start, LONGLONG length) {
    tKVEVENT* e = nullptr;
    EXPECT_EQ(Event_CreateSimple(&e, project, track, start, length), S_OK);
    return e;
  }
  void Paint(const RECT* clip = nullptr) { TrackView_PaintEventArea(&view, &view.paneRecords[0], dc, clip); }
};

TEST_F(EventPaintTest, BodiesLandWhereTheMappingPutsThem) {
  Add(10'000, 2'000);            // x 100..120
  tKVEVENT* b = Add(20'000, 3'000);  // x 200..230, selected
  Add(30'000, 200);              // 2 pixels: no body
  Add(35'000, 300);              // 3 pixels: a body
  b->flags |= KVEVENTF_SELECTED;
  view.selectedEvents = {b};
  view.cursor = 39'000;
  Paint();
  const COLORREF row = TrackView_ResolveColour(g_kvPrefs.emptyTrackColor);
  const COLORREF outline = TrackView_ResolveColour(g_kvPrefs.eventOutlineColor);
  const int y = 20;
  EXPECT_EQ(GetPixel(dc, 99, 8), row);
  EXPECT_EQ(GetPixel(dc, 100, 8), outline) << "the left outline column";
  EXPECT_EQ(GetPixel(dc, 110, 8), RGB(255, 255, 255)) << "an unselected body is white";
  EXPECT_EQ(GetPixel(dc, 119, 8), outline);
  EXPECT_EQ(GetPixel(dc, 120, 8), row);
  tKVEVENTPALETTE pal{};
  TrackView_GetEventPalette(static_cast<int>(track->colour), &pal);
  EXPECT_EQ(GetPixel(dc, 215, 8), Color_ScaleSaturation(pal.base, 0.6)) << "a selected body";
  EXPECT_EQ(GetPixel(dc, 301, y), row) << "under 3 pixels: no body";
  EXPECT_EQ(GetPixel(dc, 351, y), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 390, y), RGB(0, 0, 0)) << "the cursor line";
  // A clip paints only inside itself.
  const RECT clip{0, 0, 105, 60};
  SetBkColor(dc, RGB(1, 2, 3));
  const RECT all{0, 0, 400, 60};
  ExtTextOutW(dc, 0, 0, ETO_OPAQUE, &all, nullptr, 0, nullptr);
  Paint(&clip);
  EXPECT_EQ(GetPixel(dc, 102, 8), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 110, 8), RGB(1, 2, 3));
  // A visible length of 0: nothing divides by it.
  view.visibleLength = 0;
  Paint();
}

TEST_F(EventPaintTest, NarrowEventsShowAsTheirOutlineWhateverTheirState) {
  // Two pixels each, their ends rounding up to a third: drawn, all outline.
  Add(30'000, 230);                   // x 300..302
  tKVEVENT* selected = Add(31'000, 230);  // x 310..312
  Add(32'500, 230);                   // x 325..327, in the time selection
  Add(35'000, 300);                   // x 350..353: a body column between
  selected->flags |= KVEVENTF_SELECTED;
  view.selectedEvents = {selected};
  view.cursor = 32'000;
  view.selection = 2'000;  // x 320..340
  const COLORREF outline = TrackView_ResolveColour(g_kvPrefs.eventOutlineColor);
  const COLORREF row = TrackView_ResolveColour(g_kvPrefs.emptyTrackColor);
  Paint();
  for (int y = 0; y <= 38; ++y) {
    for (const int x : {300, 301, 310, 311, 325, 326, 350, 352}) EXPECT_EQ(GetPixel(dc, x, y), outline) << x << "," << y;
    EXPECT_EQ(GetPixel(dc, 302, y), row) << y;
    EXPECT_EQ(GetPixel(dc, 351, y), y == 0 || y == 38 ? outline : RGB(255, 255, 255)) << "the 3-pixel body, " << y;
  }
}

TEST_F(EventPaintTest, FadeInsOutsAndTheGainLine) {
  // x 100..140 with a linear fade-in over its first 20 pixels, a hold
  // fade-out (nothing drawn) and half gain.
  tKVEVENT* e = Add(10'000, 4'000);
  e->fade.gain = 0.5f;
  e->fade.fadeIn = 2'000;
  e->fade.inCurve = 1;
  e->fade.fadeOut = 1'000;
  e->fade.outCurve = 0;
  g_kvPrefs.showXFadeMode = 2;
  Paint();
  RECT band{};
  ASSERT_TRUE(TrackView_RowEventBand(&view, 0, &band));
  const int zeroY = TrackView_GainToY(band.top, band.bottom, 0.0f);
  const int halfY = TrackView_GainToY(band.top, band.bottom, 0.5f);
  const auto blackIn = [&](int x, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
      if (GetPixel(dc, x, y) == RGB(0, 0, 0)) return true;
    return false;
  };
  EXPECT_TRUE(blackIn(110, (zeroY + halfY) / 2 - 2, (zeroY + halfY) / 2 + 2)) << "the fade-in's middle";
  EXPECT_TRUE(blackIn(125, halfY, halfY)) << "the gain line";
  EXPECT_FALSE(blackIn(135, band.top + 2, band.bottom - 2)) << "a hold fade-out and no gain line under it";
  // With the gain line off only the fade shows.
  g_kvPrefs.showXFadeMode = 1;
  Paint();
  EXPECT_FALSE(blackIn(125, halfY, halfY));
  EXPECT_TRUE(blackIn(110, (zeroY + halfY) / 2 - 2, (zeroY + halfY) / 2 + 2));
}

}  // namespace
