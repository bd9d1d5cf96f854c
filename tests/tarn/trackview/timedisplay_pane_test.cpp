// The time display pane: fields giving way with the pane's width, the
// texts of cursor, selection and playback, the buttons' press and click
// (none when released outside), the repeat timing of Skip, and the pane as
// drawn (golden image).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trackview/timedisplay_pane.h"
#include "platform/gdi/gdi_support.h"
#include "tarnk/core/errors/kvresult.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

namespace {

std::vector<std::pair<UINT, UINT>> g_tdPaneSent;
void TdPaneTest_Command(tKVTRACKVIEW*, UINT id, UINT code) { g_tdPaneSent.emplace_back(id, code); }

struct TimeDisplayPaneTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVTVPANE* pane = nullptr;
  tKVTDSERVICES services{};

  void SetUp() override {
    g_tdPaneSent.clear();
    services.command = TdPaneTest_Command;
    TimeDisplayPane_SetServices(&services);
    TrackView_InitData(&view, nullptr);
    view.projectEnd = 40 * KVTEMPO_TICKSPERQUARTER;
    pane = view.panes[KVTV_PANE_TIMEDISPLAY];
    pane->ops = &g_kvTimeDisplayPane;
    ASSERT_EQ(pane->ops->create(&view, pane, 0), 1);
    Lay(1000);
  }
  void TearDown() override {
    pane->ops->create(&view, pane, 1);
    TimeDisplayPane_SetServices(nullptr);
  }
  void Lay(int width) {
    RECT remaining{0, 0, width, 300};
    pane->ops->layout(&view, pane, &remaining);
  }
  tKVTDSTATE* S() { return TimeDisplay_State(&view); }
  static bool Shown(const RECT& r) { return r.right > r.left; }
  std::u16string Texts() {
    WCHAR a[64], b[64], c[64];
    TimeDisplay_FieldTexts(&view, a, b, c);
    return std::u16string(a) + u"|" + b + u"|" + c;
  }
};

TEST_F(TimeDisplayPaneTest, FieldsGiveWayWithTheWidthFromTheLengthFieldOn) {
  ASSERT_TRUE(Shown(S()->start) && Shown(S()->end) && Shown(S()->length));
  const int f = S()->length.right - S()->length.left;
  const int inset = 1000 - S()->length.right;  // half a character each side
  // Each field asks for room for itself and those still to come; the gaps
  // between the fields count against that room.
  struct Case {
    int width;
    bool start, end, length;
  } const cases[] = {
      {1000, true, true, true},
      {2 * inset + 4 * f, false, true, false},
      {2 * inset + 4 * f - 1, true, false, false},
      {2 * inset + 3 * f, true, false, false},
      {2 * inset + 3 * f - 1, false, false, false},
  };
  for (const Case& c : cases) {
    Lay(c.width);
    EXPECT_EQ(Shown(S()->start), c.start) << c.width;
    EXPECT_EQ(Shown(S()->end), c.end) << c.width;
    EXPECT_EQ(Shown(S()->length), c.length) << c.width;
  }
  pane->flags |= KVTD_HIDESTART | KVTD_HIDEEND | KVTD_HIDELENGTH;
  Lay(1000);
  EXPECT_FALSE(Shown(S()->start) || Shown(S()->end) || Shown(S()->length));
  // Buttons fill from the left; the default list has eight and three separators.
  pane->flags = 0;
  Lay(1000);
  RECT play{};
  EXPECT_EQ(TimeDisplay_GetButtonRect(&view, 40301, &play), S_OK);
  EXPECT_GT(play.right, play.left);
  EXPECT_EQ(TimeDisplay_GetButtonRect(&view, 40999, &play), KVERR_NOTFOUND);
}

TEST_F(TimeDisplayPaneTest, TheFieldsShowTheCursorOrTheSelectionAndOnlyThePlayPositionWhileFollowing) {
  view.cursor = 0;
  view.selection = 0;
  const std::u16string cursorOnly = Texts();
  EXPECT_EQ(cursorOnly.find(u"||"), cursorOnly.size() - 2) << "no end and no length without a selection";
  view.cursor = 8 * KVTEMPO_TICKSPERQUARTER;
  view.selection = -4LL * KVTEMPO_TICKSPERQUARTER;  // leftward: turned round
  const std::u16string selected = Texts();
  EXPECT_EQ(selected.rfind(u"|"), selected.size() - selected.substr(selected.rfind(u"|")).size());
  EXPECT_EQ(selected.find(u"||"), std::u16string::npos) << "start, end and length all shown";
  view.state |= KVTVS_PLAYING;
  view.playPosition = 0;
  EXPECT_EQ(Texts(), cursorOnly) << "while following: the play position alone";
  view.state |= KVTVS_USERSCROLLED;
  EXPECT_EQ(Texts(), selected);
}

TEST_F(TimeDisplayPaneTest, AButtonSendsPressAndClickButNothingWhenReleasedOutside) {
  RECT play{};
  ASSERT_EQ(TimeDisplay_GetButtonRect(&view, 40301, &play), S_OK);
  const int x = (play.left + play.right) / 2, y = (play.top + play.bottom) / 2;
  view.hotCode = TimeDisplay_HitTest(&view, pane, x, y);
  ASSERT_GE(view.hotCode & 0xFFFF, KVTD_HIT_BUTTON);
  pane->ops->input(&view, pane, WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
  pane->ops->input(&view, pane, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  const std::vector<std::pair<UINT, UINT>> click{{40301, KVTD_CODE_PRESSED}, {40301, KVTD_CODE_CLICK}};
  EXPECT_EQ(g_tdPaneSent, click);
  g_tdPaneSent.clear();
  pane->ops->input(&view, pane, WM_LBUTTONDOWN, 0, MAKELPARAM(x, y));
  pane->ops->input(&view, pane, WM_MOUSEMOVE, 0, MAKELPARAM(x, y + 200));
  pane->ops->input(&view, pane, WM_LBUTTONUP, 0, MAKELPARAM(x, y + 200));
  const std::vector<std::pair<UINT, UINT>> pressOnly{{40301, KVTD_CODE_PRESSED}};
  EXPECT_EQ(g_tdPaneSent, pressOnly);
}

TEST(TimeDisplayRepeatTest, SkipRepeatsAfterTheKeyboardDelayAtTheKeyboardRate) {
  struct Case {
    UINT delay, speed, first, period;
  } const cases[] = {{0, 31, 250, 66}, {1, 31, 1000, 66}, {3, 0, 2500, 800}, {7, 63, 2500, 66}};
  for (const Case& c : cases) {
    UINT first = 0, period = 0;
    TimeDisplay_RepeatTimes(c.delay, c.speed, &first, &period);
    EXPECT_EQ(first, c.first) << c.delay;
    EXPECT_EQ(period, c.period) << c.speed;
  }
}

// The pane as drawn (golden image): a selection's start, end and length in
// their sunken fields right of the transport buttons, Loop shown checked
// while the view loops and raised again when it stops.
TEST_F(TimeDisplayPaneTest, ThePaneAsDrawnWithASelectionAndLoopChecked) {
  RECT band{0, 0, 640, 60};
  pane->ops->layout(&view, pane, &band);
  ASSERT_GT(pane->height, 0);
  view.cursor = 8 * KVTEMPO_TICKSPERQUARTER;
  view.selection = 6 * KVTEMPO_TICKSPERQUARTER;
  view.state |= KVTVS_LOOP;
  gdi_test::MemCanvas canvas(640, pane->rect.bottom, GetSysColor(COLOR_WINDOW));
  const RECT all{0, 0, 640, pane->rect.bottom};
  pane->ops->paint(&view, pane, canvas.dc, &all);
  RECT loop{};
  ASSERT_EQ(TimeDisplay_GetButtonRect(&view, KVCMD_TRANSPORT_LOOP_PLAYBACK, &loop), S_OK);
  const COLORREF shadow = GetSysColor(COLOR_3DSHADOW), light = GetSysColor(COLOR_3DHILIGHT);
  EXPECT_EQ(canvas.at(loop.left + 2, loop.top), shadow) << "Loop sunken while looping";
  EXPECT_EQ(canvas.at(loop.left + 2, loop.bottom - 1), light);
  // Each field's text stands inside it: dark pixels right of its middle.
  for (const RECT* field : {&S()->start, &S()->end, &S()->length}) {
    ASSERT_GT(field->right, field->left);
    int ink = 0;
    for (int x = (field->left + field->right) / 2; x < field->right - 1; ++x)
      for (int y = field->top + 1; y < field->bottom - 1; ++y) ink += canvas.at(x, y) == GetSysColor(COLOR_BTNTEXT);
    EXPECT_GT(ink, 0) << "field at " << field->left;
  }
  gdi_test::ExpectGoldenFuzzy("timedisplay_pane", canvas, 10, 40);

  view.state &= ~KVTVS_LOOP;
  pane->ops->paint(&view, pane, canvas.dc, &all);
  EXPECT_EQ(canvas.at(loop.left + 2, loop.top), GetSysColor(COLOR_BTNFACE)) << "Loop flat when not looping";
}

}  // namespace
