// Typing into a time field: which value each field code edits, how the
// selection follows (a moved end keeps the length where it fits, a leftward
// selection stays leftward), what is refused (text that does not parse, a
// cancel, a field too narrow, an unknown code) and where the edit opens.
#include <gtest/gtest.h>

#include <string>

#include "tarnk/core/ui/uifont.h"
#include "trackview/timebars.h"
#include "trackview/timedisplay_pane.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

namespace {

// Drives TimeDisplay_BeginEdit with no real edit box: two scripted ruler services stand in for the
// in-place edit and for the Time window lookup, and both work through g_tdEdit. Type loads the
// text to enter and calls BeginEdit, the scripted edit notes where it was opened and with what
// text, and the tests then read view.cursor and view.selection. The pane must be created and laid
// out first, because an edit opens over the rectangles the layout gives the fields. Positions are
// written in bars of four quarter notes.
constexpr LONGLONG kBar = 4LL * KVTEMPO_TICKSPERQUARTER;

// The scripted edit: what it was shown and where, and what the musician types.
struct TdEditScript {
  // With accept false the scripted edit returns 0, as a cancelled one does.
  bool opened = false, accept = true;
  HWND parent = nullptr;
  RECT rect{};
  int font = 0;
  std::u16string shown, typed;
  // Null means there is no Time window, which is how each test starts.
  HWND timeWindow = nullptr;
  RECT timeField{};
};
TdEditScript g_tdEdit;

// text goes both ways: it arrives holding the field's present value and leaves holding what was
// typed, so shown has to be taken before the copy. The place and the shown text are recorded even
// for an edit that is then cancelled.
int TdEditTest_Edit(HWND parent, const RECT* rect, int font, LPWSTR text, int capacity) {
  g_tdEdit.opened = true;
  g_tdEdit.parent = parent;
  g_tdEdit.rect = *rect;
  g_tdEdit.font = font;
  g_tdEdit.shown = text;
  if (!g_tdEdit.accept) return 0;
  const size_t n = std::min<size_t>(g_tdEdit.typed.size(), static_cast<size_t>(capacity));
  g_tdEdit.typed.copy(text, n);
  text[n] = 0;
  return 1;
}

HWND TdEditTest_TimeWindow(RECT* field) {
  *field = g_tdEdit.timeField;
  return g_tdEdit.timeWindow;
}

struct TimeDisplayEditTest : ::testing::Test {
  tKVTRACKVIEW view{};
  tKVTVPANE* pane = nullptr;
  tKVRULERSERVICES ruler{};

  void SetUp() override {
    g_tdEdit = TdEditScript{};
    ruler.inPlaceEditIn = TdEditTest_Edit;
    ruler.timeWindowField = TdEditTest_TimeWindow;
    Ruler_SetServices(&ruler);
    TrackView_InitData(&view, nullptr);
    // The limit a typed start is held to: 90 bars becomes 40.
    view.projectEnd = 40 * kBar;
    view.tool = 3;  // the Time Selection tool keeps a selection as typed
    pane = view.panes[KVTV_PANE_TIMEDISPLAY];
    pane->ops = &g_kvTimeDisplayPane;
    ASSERT_EQ(pane->ops->create(&view, pane, 0), 1);
    // A width of 1000 leaves room for the start, end and length fields; a field without width
    // would refuse its edit.
    RECT remaining{0, 0, 1000, 300};
    pane->ops->layout(&view, pane, &remaining);
  }
  void TearDown() override {
    pane->ops->create(&view, pane, 1);
    Ruler_SetServices(nullptr);
  }
  // The text the fields show for a position (measures, beats and ticks).
  std::u16string At(LONGLONG ticks) {
    WCHAR text[64];
    TimeDisplay_FormatTicks(&view, text, ticks, FALSE);
    return text;
  }
  // Clears opened so that it speaks for this call alone. The other records stay as the last opened
  // edit left them. The result is 1 when the edit changed something and 0 when it was refused,
  // cancelled or left the value as it was.
  int Type(UINT code, const std::u16string& text) {
    g_tdEdit.opened = false;
    g_tdEdit.typed = text;
    return TimeDisplay_BeginEdit(&view, code);
  }
};

TEST_F(TimeDisplayEditTest, EachFieldMovesTheSelectionAsTyped) {
  struct Case {
    const char* what;
    UINT code;
    // The selection is signed and runs from the cursor: cursor 6 bars with selection -2 bars
    // covers bars 4 to 6, so the cursor is then its end.
    LONGLONG cursor, selection;  // before
    LONGLONG typed;              // a position in ticks, typed as the fields show it
    // Example: 4 to 6 bars with the end typed as 3 keeps its length of 2 and becomes 1 to 3. With
    // the end typed as 1 there is no room for 2 bars, so it becomes 0 to 1.
    LONGLONG wantCursor, wantSelection;
  } const cases[] = {
      {"a start keeps the length", KVTDEDIT_START, 4 * kBar, 2 * kBar, 10 * kBar, 10 * kBar, 2 * kBar},
      {"an end before the start moves the selection to end there", KVTDEDIT_END, 4 * kBar, 2 * kBar, 3 * kBar,
       1 * kBar, 2 * kBar},
      {"an end shorter than the length selects from 0", KVTDEDIT_END, 4 * kBar, 2 * kBar, 1 * kBar, 0, 1 * kBar},
      {"a leftward selection stays leftward", KVTDEDIT_MAIN_END, 6 * kBar, -2 * kBar, 9 * kBar, 9 * kBar, -2 * kBar},
      {"a leftward selection too long for the end", KVTDEDIT_END, 6 * kBar, -2 * kBar, 1 * kBar, 1 * kBar, -1 * kBar},
      {"no selection: the end selects back to the cursor", KVTDEDIT_END, 4 * kBar, 0, 5 * kBar, 5 * kBar, -kBar},
      {"a start past the project's end stops there", KVTDEDIT_START, 4 * kBar, 0, 90 * kBar, 40 * kBar, 0},
      {"the Time window moves the cursor", KVTDEDIT_WINDOW_BEATS, 4 * kBar, kBar, 7 * kBar, 7 * kBar, kBar},
      {"the Time window keeps a leftward selection's length", KVTDEDIT_WINDOW_BEATS, 6 * kBar, -2 * kBar, 8 * kBar,
       8 * kBar, -2 * kBar},
  };
  // Not a real window: the scripted edit only stores the handle. The window codes need one, and a
  // field to open over.
  g_tdEdit.timeWindow = reinterpret_cast<HWND>(0x1234);
  g_tdEdit.timeField = RECT{0, 20, 400, 80};
  for (const Case& c : cases) {
    view.cursor = c.cursor;
    view.selection = c.selection;
    EXPECT_EQ(Type(c.code, At(c.typed)), 1) << c.what;
    EXPECT_EQ(view.cursor, c.wantCursor) << c.what;
    EXPECT_EQ(view.selection, c.wantSelection) << c.what;
  }
}

TEST_F(TimeDisplayEditTest, TheLengthFieldShowsAndTakesALength) {
  view.cursor = 4 * kBar;
  view.selection = 2 * kBar;
  WCHAR threeBars[64];
  // TRUE formats a length, where At passes FALSE for a position.
  TimeDisplay_FormatTicks(&view, threeBars, 3 * kBar, TRUE);
  EXPECT_EQ(Type(KVTDEDIT_LENGTH, threeBars), 1);
  WCHAR twoBars[64];
  TimeDisplay_FormatTicks(&view, twoBars, 2 * kBar, TRUE);
  EXPECT_EQ(g_tdEdit.shown, std::u16string(twoBars)) << "the edit starts from the length shown";
  // The start stays put and only the far end moves, from 6 to 7 bars.
  EXPECT_EQ(view.cursor, 4 * kBar);
  EXPECT_EQ(view.selection, 3 * kBar);
}

TEST_F(TimeDisplayEditTest, WhatDoesNotParseOrIsCancelledChangesNothing) {
  view.cursor = 4 * kBar;
  view.selection = 2 * kBar;
  EXPECT_EQ(Type(KVTDEDIT_START, u"abc"), 0);
  EXPECT_TRUE(g_tdEdit.opened);
  EXPECT_EQ(g_tdEdit.shown, At(4 * kBar)) << "the edit starts from the start shown";
  EXPECT_EQ(Type(KVTDEDIT_START, At(4 * kBar)), 0) << "an unchanged value";
  g_tdEdit.accept = false;
  EXPECT_EQ(Type(KVTDEDIT_START, At(kBar)), 0) << "a cancelled edit";
  // Accepting again, so that the next refusal can only come from the code itself.
  g_tdEdit.accept = true;
  EXPECT_EQ(Type(0x8004u, At(kBar)), 0);
  EXPECT_FALSE(g_tdEdit.opened) << "an unknown code opens nothing";
  // Checked once for the four refused edits above.
  EXPECT_EQ(view.cursor, 4 * kBar);
  EXPECT_EQ(view.selection, 2 * kBar);
  // "0" is a real zero: the start moves to the project's start.
  EXPECT_EQ(Type(KVTDEDIT_START, u"0"), 1);
  EXPECT_EQ(view.cursor, 0);
  EXPECT_EQ(view.selection, 2 * kBar);
}

TEST_F(TimeDisplayEditTest, TheEditOpensOverItsFieldOrTheTimeWindowsAndNotOverTooNarrowAField) {
  view.cursor = 4 * kBar;
  view.selection = 2 * kBar;
  const tKVTDSTATE* s = TimeDisplay_State(&view);
  Type(KVTDEDIT_MAIN_END, At(8 * kBar));
  EXPECT_EQ(g_tdEdit.parent, view.window);
  EXPECT_EQ(g_tdEdit.rect.left, s->end.left);
  EXPECT_EQ(g_tdEdit.rect.right, s->end.right);
  EXPECT_EQ(g_tdEdit.font, 100);
  // Without a Time window its fields open nothing.
  EXPECT_EQ(Type(KVTDEDIT_WINDOW_TIME, u"0"), 0);
  EXPECT_FALSE(g_tdEdit.opened);
  // The expected rectangles are built from the height of the edit's own font, so they hold
  // whatever size that font has.
  const SIZE* cell = KvGetUIFontSize(129);
  ASSERT_NE(cell, nullptr);
  const LONG h = cell->cy;
  g_tdEdit.timeWindow = reinterpret_cast<HWND>(0x1234);
  struct Case {
    UINT code;
    RECT field;
    // With h = 16 the first field is 640 wide and its edit 160, ending one pixel inside: 479 to
    // 639. In the 96 wide field the left edge would fall at -65, so the edit starts at 5 and runs
    // to 165, past the field. The time edit runs from 5 to 250.
    LONG left, right;
  } const cases[] = {
      {KVTDEDIT_WINDOW_BEATS, RECT{0, 20, 40 * h, 80}, 40 * h - 1 - 10 * h, 40 * h - 1},  // right-aligned
      {KVTDEDIT_WINDOW_BEATS, RECT{0, 20, 6 * h, 80}, 5, 5 + 10 * h},                     // does not fit: from x 5
      {KVTDEDIT_WINDOW_TIME, RECT{0, 20, 40 * h, 80}, 5, 5 + 15 * h + 5},
  };
  for (const Case& c : cases) {
    g_tdEdit.timeField = c.field;
    // Text that does not parse leaves the cursor alone; only the opening matters here.
    Type(c.code, u"abc");
    EXPECT_EQ(g_tdEdit.parent, g_tdEdit.timeWindow);
    EXPECT_EQ(g_tdEdit.font, 129);
    EXPECT_EQ(g_tdEdit.rect.left, c.left) << c.code;
    EXPECT_EQ(g_tdEdit.rect.right, c.right) << c.code;
    EXPECT_EQ(g_tdEdit.rect.top, 20);
  }
  EXPECT_EQ(g_tdEdit.shown.empty(), false) << "the Time window's field shows the cursor";
  // A pane field under 5 pixels wide is not edited.
  tKVTDSTATE* state = TimeDisplay_State(&view);
  // Narrows the field in the laid-out state itself, to 4 pixels; another layout call would set it
  // afresh.
  state->start.right = state->start.left + 4;
  EXPECT_EQ(Type(KVTDEDIT_START, At(kBar)), 0);
  EXPECT_FALSE(g_tdEdit.opened);
}

TEST_F(TimeDisplayEditTest, ACursorMovedOutOfSightIsBroughtATenthOfTheWayIn) {
  view.mapWidth = 100;
  view.visibleStart = 0;
  view.visibleLength = 10 * kBar;
  view.cursor = kBar;
  view.selection = 0;
  ASSERT_EQ(Type(KVTDEDIT_START, At(30 * kBar)), 1);
  EXPECT_EQ(view.cursor, 30 * kBar);
  // A tenth of the 10 bars shown is 1 bar, so the view starts at 29 and shows up to 39. That is
  // why 35 below needs no scroll.
  EXPECT_EQ(view.visibleStart, 30 * kBar - kBar);
  ASSERT_EQ(Type(KVTDEDIT_START, At(35 * kBar)), 1) << "inside the shown range nothing scrolls";
  EXPECT_EQ(view.visibleStart, 30 * kBar - kBar);
}

}  // namespace
