// The Track Properties waveform view's mouse and menu: hit codes around the
// loop region, a click on its edge landing exactly on the edge, a triple
// click selecting the whole media, a drag selecting time, the right-click
// state, and the context menu's items by media, loop region and page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "docked/trackprops/trackprops.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "prefs/prefs.h"
#include "shell/exteditor.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"

namespace {

DWORD g_tpiClock = 1000;
DWORD TpiClock() { return g_tpiClock; }
BOOL TpiNoSnap(DWORD* mode) {
  *mode = 0;
  return FALSE;
}
const tKVTVSERVICES kTpiServices = {nullptr, nullptr, nullptr, nullptr, nullptr,  nullptr, nullptr,
                                    nullptr, nullptr, TpiClock, nullptr, nullptr, TpiNoSnap};

constexpr LONGLONG kMedia = 400'000;  // 1,000 units a pixel over 400 pixels

// A waveform view 400 pixels wide over a media of 400,000 units with the
// loop region 100,000..200,000; snapping off.
struct TrackPropsInputTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVTVPANE* pane = nullptr;

  void SetUp() override {
    TrackView_SetServices(&kTpiServices);
    ASSERT_EQ(TrackProps_SetupView(&view, 1, 0), 0);
    pane = view.panes[KVTV_PANE_EVENTS];
    ASSERT_EQ(pane->ops, &g_kvTrackPropsWavePane);
    pane->rect = RECT{0, 0, 400, 100};
    pane->width = 400;
    pane->height = 100;
    view.mapWidth = 400;
    view.visibleStart = 0;
    view.visibleLength = kMedia;
    view.projectEnd = kMedia;
    view.loopStart = 100'000;
    view.loopLength = 100'000;
    view.dragThresholdX = view.dragThresholdY = 2;
  }
  void TearDown() override { TrackView_SetServices(nullptr); }

  DWORD Hit(int x) { return TrackProps_WaveformHitTest(&view, pane, x, 10); }
  void Mouse(UINT code, int x, WPARAM keys = 0) {
    view.hotCode = (view.dragMode == 0 && code != WM_MOUSEMOVE) ? Hit(x) : view.hotCode;
    TrackProps_WaveformMouse(&view, pane, code, keys, MAKELPARAM(x, 10));
  }
};

TEST_F(TrackPropsInputTest, HitCodesAroundTheLoopRegionUseAFourPixelZoneAtMostAThirdOfTheRegion) {
  struct Case {
    int x;
    DWORD code;
  } const cases[] = {
      {90, 0},     {96, KVTVH_SELSTART},  {100, KVTVH_SELSTART}, {104, KVTVH_SELSTART}, {105, KVTVH_SELINSIDE},
      {150, KVTVH_SELINSIDE}, {195, KVTVH_SELINSIDE}, {196, KVTVH_SELEND}, {204, KVTVH_SELEND}, {205, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Hit(c.x), c.code) << c.x;
  // A region of 6 pixels: the zone shrinks to 2 pixels so the inside stays.
  view.loopLength = 6'000;
  EXPECT_EQ(Hit(102), KVTVH_SELSTART);
  EXPECT_EQ(Hit(103), KVTVH_SELINSIDE);
  EXPECT_EQ(Hit(104), KVTVH_SELEND);
  // No region: no codes; the edges show the sizing cursor.
  view.loopLength = 0;
  EXPECT_EQ(Hit(100), 0u);
  EXPECT_EQ(TrackProps_WaveformCursor(&view, pane, (3u << 16) | KVTVH_SELSTART), 13u);
  EXPECT_EQ(TrackProps_WaveformCursor(&view, pane, KVTVH_SELINSIDE), 0u);
}

TEST_F(TrackPropsInputTest, AClickNearARegionEdgeLandsExactlyOnTheEdge) {
  Mouse(WM_LBUTTONDOWN, 102);
  Mouse(WM_LBUTTONUP, 102);
  EXPECT_EQ(view.cursor, 100'000);
  EXPECT_EQ(view.selection, 0);
  EXPECT_EQ(view.dragMode, 0);
  Mouse(WM_LBUTTONDOWN, 197);
  Mouse(WM_LBUTTONUP, 197);
  EXPECT_EQ(view.cursor, 200'000);
  // Elsewhere the click time itself.
  Mouse(WM_LBUTTONDOWN, 300);
  Mouse(WM_LBUTTONUP, 300);
  EXPECT_EQ(view.cursor, 300'000);
}

TEST_F(TrackPropsInputTest, AThirdClickRightAfterADoubleClickSelectsTheWholeMedia) {
  view.loopLength = 0;
  Mouse(WM_LBUTTONDOWN, 300);
  Mouse(WM_LBUTTONUP, 300);
  Mouse(WM_LBUTTONDBLCLK, 300);
  Mouse(WM_LBUTTONUP, 300);
  g_tpiClock += 100;
  Mouse(WM_LBUTTONDOWN, 301);
  Mouse(WM_LBUTTONUP, 301);
  EXPECT_EQ(view.cursor, 0);
  EXPECT_EQ(view.selection, kMedia);
  // Long after the double click a press is a plain click again.
  Mouse(WM_LBUTTONDBLCLK, 300);
  Mouse(WM_LBUTTONUP, 300);
  g_tpiClock += 5000;
  Mouse(WM_LBUTTONDOWN, 250);
  Mouse(WM_LBUTTONUP, 250);
  EXPECT_EQ(view.cursor, 250'000);
  EXPECT_EQ(view.selection, 0);
}

TEST_F(TrackPropsInputTest, ADragOutsideTheRegionSelectsTimeAndARightClickInsideItAsksForTheMenuState) {
  view.loopLength = 0;
  Mouse(WM_LBUTTONDOWN, 250);
  Mouse(WM_MOUSEMOVE, 252, MK_LBUTTON);  // within twice the threshold: still a click
  EXPECT_EQ(view.dragMode, 16);
  Mouse(WM_MOUSEMOVE, 320, MK_LBUTTON);
  EXPECT_EQ(view.dragMode, 17);
  Mouse(WM_LBUTTONUP, 320);
  EXPECT_EQ(view.dragMode, 0);
  const LONGLONG lo = std::min(view.cursor, view.cursor + view.selection);
  const LONGLONG hi = std::max(view.cursor, view.cursor + view.selection);
  EXPECT_EQ(lo, 250'000);
  EXPECT_EQ(hi, 320'000);
  // A right press while the left is held is refused; alone it arms the menu.
  Mouse(WM_RBUTTONDOWN, 150, MK_LBUTTON);
  EXPECT_EQ(view.dragMode, 0);
  Mouse(WM_RBUTTONDOWN, 150, MK_RBUTTON);
  EXPECT_EQ(view.dragMode, 1);
  // A small move is measured from this press, not the earlier one.
  Mouse(WM_MOUSEMOVE, 152, MK_RBUTTON);
  EXPECT_EQ(view.dragMode, 1);
  // Cancel mode drops it.
  TrackProps_WaveformMouse(&view, pane, KVTV_INPUT_CANCEL, 0, 0);
  EXPECT_EQ(view.dragMode, 0);
}

TEST_F(TrackPropsInputTest, KeyCommandsStepTheCursorAPixelAndLeaveWhatTheyDoNotKnow) {
  view.cursor = 100'000;
  EXPECT_TRUE(TrackProps_WaveformCommand(&view, 30104, FALSE));
  EXPECT_EQ(view.cursor, 101'000);
  EXPECT_TRUE(TrackProps_WaveformCommand(&view, 30100, FALSE));
  EXPECT_EQ(view.cursor, 100'000);
  EXPECT_EQ(view.selection, 0);
  // The odd commands extend the selection.
  EXPECT_TRUE(TrackProps_WaveformCommand(&view, 30105, FALSE));
  EXPECT_EQ(std::min(view.cursor, view.cursor + view.selection), 100'000);
  EXPECT_EQ(view.selection < 0 ? -view.selection : view.selection, 1'000);
  EXPECT_FALSE(TrackProps_WaveformCommand(&view, 40210, FALSE));
  EXPECT_FALSE(TrackProps_WaveformCommand(&view, 30003, FALSE));
}

TEST_F(TrackPropsInputTest, WithoutMediaTheWholePaneIsHatchedAsPastTheEnd) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 400, 100);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  pane->ops->paint(&view, pane, dc, nullptr);
  const COLORREF face = GetSysColor(COLOR_BTNFACE), shadow = GetSysColor(COLOR_BTNSHADOW);
  const COLORREF mean = RGB((GetRValue(face) + GetRValue(shadow) + 1) / 2, (GetGValue(face) + GetGValue(shadow) + 1) / 2,
                            (GetBValue(face) + GetBValue(shadow) + 1) / 2);
  int meanPixels = 0, hatchPixels = 0;
  for (int x = 100; x < 300; ++x) {
    const COLORREF c = GetPixel(dc, x, 50);
    meanPixels += c == mean;
    hatchPixels += c == RGB(0x80, 0x80, 0x80);
  }
  EXPECT_GT(meanPixels, 100);
  EXPECT_GT(hatchPixels, 10);
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The menu resource's items, built by hand.
HMENU WaveMenu() {
  HMENU popup = CreatePopupMenu();
  AppendMenuW(popup, MF_STRING, 41304, u"Insert &Marker");
  AppendMenuW(popup, MF_STRING, 41307, u"Insert &Region");
  AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(popup, MF_STRING, 40404, u"&Zoom to Loop Region");
  AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(popup, MF_STRING, 50740, u"&Save");
  AppendMenuW(popup, MF_STRING, 50746, u"Save &As...");
  return popup;
}

bool Greyed(HMENU menu, UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_GRAYED) != 0; }

TEST_F(TrackPropsInputTest, TheMenuFollowsMediaLoopRegionPageAndEditors) {
  WCHAR names[3][KVPREFS_PATHCHARS];
  lstrcpynW(names[0], g_kvPrefs.editor1Name, KVPREFS_PATHCHARS);
  lstrcpynW(names[1], g_kvPrefs.editor2Name, KVPREFS_PATHCHARS);
  lstrcpynW(names[2], g_kvPrefs.editor3Name, KVPREFS_PATHCHARS);
  lstrcpynW(g_kvPrefs.editor1Name, u"Wavecut", KVPREFS_PATHCHARS);
  g_kvPrefs.editor2Name[0] = 0;
  lstrcpynW(g_kvPrefs.editor3Name, u"Grain", KVPREFS_PATHCHARS);
  struct Case {
    BOOL media, loop, stretch;
  } const cases[] = {{TRUE, TRUE, FALSE}, {TRUE, FALSE, FALSE}, {TRUE, TRUE, TRUE}, {FALSE, TRUE, FALSE}};
  for (const Case& c : cases) {
    view.loopLength = c.loop ? 100'000 : 0;
    HMENU menu = WaveMenu();
    TrackProps_PrepareWaveformMenu(menu, &view, c.media, c.stretch);
    const bool hasRegion = GetMenuState(menu, 41307, MF_BYCOMMAND) != static_cast<UINT>(-1);
    EXPECT_EQ(hasRegion, !c.stretch);
    EXPECT_EQ(Greyed(menu, 40404), !c.media || !c.loop);
    for (UINT id : {41304u, 50740u, 50746u, 40141u, 40143u}) EXPECT_EQ(Greyed(menu, id), !c.media) << id;
    // Editors with a name only, after a separator.
    EXPECT_EQ(GetMenuState(menu, 40142, MF_BYCOMMAND), static_cast<UINT>(-1));
    WCHAR text[64] = {};
    GetMenuStringW(menu, 40141, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text).rfind(u"Edit in Wavecut", 0), 0u) << std::string(text, text + 20);
    GetMenuStringW(menu, 40143, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::u16string(text).rfind(u"Edit in Grain", 0), 0u);
    const int count = GetMenuItemCount(menu);
    EXPECT_EQ(GetMenuItemID(menu, count - 3), 0u);  // the separator before them
    DestroyMenu(menu);
  }
  lstrcpynW(g_kvPrefs.editor1Name, names[0], KVPREFS_PATHCHARS);
  lstrcpynW(g_kvPrefs.editor2Name, names[1], KVPREFS_PATHCHARS);
  lstrcpynW(g_kvPrefs.editor3Name, names[2], KVPREFS_PATHCHARS);
}

}  // namespace
