// The arithmetic of the Custom Length and Paste Repeat dialogs: the unit a
// length first shows in, the result rounded to a tick, a signature of no
// beats counting as four, and the clamps applied to what is typed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "dialogs/customlength.h"
#include "dialogs/pasterepeat.h"
#include "prefs/prefs.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "trackview/clipboard.h"

namespace {

TEST(CustomLength, ALengthShowsInTheFirstShorterUnit) {
  struct Case {
    LONGLONG length;
    int beats;
    int unit;
    double count;
  };
  const Case cases[] = {
      {24576, 4, 3, 1.5},             // a quarter: 1.500 Quarter Note Triplets
      {1000, 4, 11, 1000.0 / 1024},   // below every unit: 0.977 64th Note Triplets
      {0, 4, 0, 1.0},                 // nothing: 1.000 Measures
      {98304, 4, 1, 2.0},             // one 4/4 measure: 2.000 Half Notes
      {147456, 4, 0, 1.5},            // one and a half measures
      {98304, 3, 0, 98304.0 / 73728}, // in 3/4 a measure is shorter
  };
  for (const Case& c : cases) {
    int unit = -1;
    double count = -1;
    CustomLength_Pick(c.length, c.beats, &unit, &count);
    EXPECT_EQ(unit, c.unit) << c.length;
    EXPECT_NEAR(count, c.count, 1e-9) << c.length;
  }
  int unit = -1;
  double count = 0;
  CustomLength_Pick(1000, 4, &unit, &count);
  char shown[16];
  std::snprintf(shown, sizeof shown, "%.3f", count);
  EXPECT_STREQ(shown, "0.977");
}

TEST(CustomLength, TheResultIsRoundedAndAMeasureOfNoBeatsIsFourQuarters) {
  EXPECT_EQ(CustomLength_Result(1.5, 0, 4), 147456);
  EXPECT_EQ(CustomLength_Result(0.0, 2, 4), 0);
  EXPECT_EQ(CustomLength_Result(0.977, 11, 4), 1000);  // 1000.448 rounds down
  EXPECT_EQ(CustomLength_Result(1.0, 0, 0), 98304);
  EXPECT_EQ(NoteUnit_Ticks(0, 0), 98304);
  EXPECT_EQ(NoteUnit_Ticks(0, 7), 7 * 24576);
  EXPECT_EQ(NoteUnit_Ticks(12, 4), 0);
  EXPECT_EQ(NoteUnit_StringId(1), 61240u);
  // What is typed stays within what the spinner allows.
  EXPECT_EQ(CustomLength_ClampCount(-3.0), 0.0);
  EXPECT_EQ(CustomLength_ClampCount(250.0), 100.0);
  EXPECT_EQ(CustomLength_ClampCount(std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(CustomLength_ClampCount(2.5), 2.5);
}

TEST(PasteRepeat, TypedValuesAreClampedAsTheSpinnersClamp) {
  struct CountCase {
    LONG typed, maximum, kept;
  };
  const CountCase counts[] = {{0, 100, 1}, {-4, 100, 1}, {7, 100, 7}, {500, 100, 100}, {100, 100, 100}};
  for (const CountCase& c : counts) EXPECT_EQ(PasteRepeat_ClampCount(c.typed, c.maximum), c.kept) << c.typed;
  struct EveryCase {
    double typed, kept;
  };
  // The every spinner's own range ends at 100, but typed values up to 65,536 stand.
  const EveryCase every[] = {{0.5, 1.0}, {70000.0, 65536.0}, {250.25, 250.25}, {-2.0, 1.0}, {1.0, 1.0}};
  for (const EveryCase& c : every) EXPECT_EQ(PasteRepeat_ClampEvery(c.typed), c.kept) << c.typed;
  EXPECT_EQ(PasteRepeat_ClampEvery(std::numeric_limits<double>::quiet_NaN()), 1.0);
}

TEST(PasteRepeat, TheDialogNeedsAllFourValues) {
  LONG count = 3;
  double spacing = 0;
  BOOL endToEnd = TRUE;
  int unit = 0;
  EXPECT_EQ(PasteRepeat_Dialog(nullptr, nullptr, &spacing, &endToEnd, &unit), 1);
  EXPECT_EQ(PasteRepeat_Dialog(nullptr, &count, &spacing, nullptr, &unit), 1);
  EXPECT_EQ(count, 3);
  EXPECT_NE(CustomLength_Show(nullptr, nullptr), 0);
}

// The track view's question goes through the dialog: the remembered count
// shows, a typed one comes back with the rest kept; Cancel changes nothing.
std::u16string g_pasteRepeatShown;
int g_pasteRepeatAnswer = IDOK;
HHOOK g_pasteRepeatHook = nullptr;

LRESULT CALLBACK PasteRepeatTestHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, KVPASTEREPEAT_COUNT)) {
    WCHAR text[32] = {};
    GetDlgItemTextW(m->hwnd, KVPASTEREPEAT_COUNT, text, 32);
    g_pasteRepeatShown = text;
    SetDlgItemTextW(m->hwnd, KVPASTEREPEAT_COUNT, u"5");
    PostMessageW(m->hwnd, WM_COMMAND, g_pasteRepeatAnswer, 0);
  }
  return CallNextHookEx(g_pasteRepeatHook, code, wParam, lParam);
}

TEST(PasteRepeat, TheTrackViewsQuestionGoesThroughTheDialog) {
  const DWORD savedMaximum = g_kvPrefs.pasteRepeatMaximumCount;
  g_kvPrefs.pasteRepeatMaximumCount = 100;
  g_pasteRepeatHook = SetWindowsHookExW(WH_CALLWNDPROC, PasteRepeatTestHook, nullptr, 0);
  for (const int answer : {IDOK, IDCANCEL}) {
    g_pasteRepeatAnswer = answer;
    g_pasteRepeatShown.clear();
    tKVPASTEREPEAT values{3, 2.0 * 98304, 0, TRUE};
    const BOOL ok = PasteRepeat_Ask(nullptr, &values);
    EXPECT_EQ(g_pasteRepeatShown, u"3") << "the remembered count is not shown";
    EXPECT_EQ(ok, answer == IDOK ? TRUE : FALSE);
    EXPECT_EQ(values.count, answer == IDOK ? 5u : 3u);
    EXPECT_EQ(values.endToEnd, TRUE);
    EXPECT_EQ(values.format, 0);
  }
  UnhookWindowsHookEx(g_pasteRepeatHook);
  g_kvPrefs.pasteRepeatMaximumCount = savedMaximum;
}

}  // namespace
