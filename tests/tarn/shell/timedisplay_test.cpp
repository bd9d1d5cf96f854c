// The time display: status texts, the digit count preference, layouts and
// its looks.
#include <gtest/gtest.h>

#include <string>

#include "platform/gdi.h"
#include "shell/timedisplay.h"
#include "tests/platform/gdi/gdi_support.h"

// Covers the time display from its texts to its pixels: which status a kind and its flags give,
// how the digit count and font are worked out for a rectangle, and how the result is painted. The
// last test follows the full path, from kind and texts through layout to paint, and the layout
// must come after the texts because it depends on their length.
TEST(TimeDisplay, StatusTextsByKindAndFlags) {
  // The cases fix the precedence for incoming time code: waiting wins over wrong format, and wrong
  // format over locked. Flags of another kind are ignored, and an unknown kind gives an empty
  // text.
  struct Case {
    int kind;
    DWORD flags;
    const char16_t* text;
  } cases[] = {
      {KVTIME_CURSOR, 0xFFFFFFFF, u""},
      {KVTIME_MTC_IN, KVSYNC_MTC_WAITING | KVSYNC_MTC_WRONG_FORMAT, u"Waiting..."},
      {KVTIME_MTC_IN, KVSYNC_MTC_WRONG_FORMAT | KVSYNC_MTC_LOCKED, u"Wrong Format"},
      {KVTIME_MTC_IN, KVSYNC_MTC_LOCKED, u"Locked"},
      {KVTIME_MTC_IN, 0, u"(Not Enabled)"},
      {KVTIME_MTC_OUT, KVSYNC_MTC_OUT, u"Enabled"},
      {KVTIME_MTC_OUT, KVSYNC_CLOCK_OUT, u"(Not Enabled)"},
      {KVTIME_CLOCK_OUT, KVSYNC_CLOCK_OUT, u"Enabled"},
      {7, 0, u""},
  };
  for (const Case& c : cases) {
    WCHAR text[65];
    TimeDisplay_StatusText(c.kind, c.flags, text, 65);
    EXPECT_EQ(std::u16string(text), c.text) << c.kind << " " << c.flags;
  }
  // Counts from 4 to 20 are accepted; 3, 21 and -1 all become 9.
  struct Digits {
    int pref, used;
  } digits[] = {{3, 9}, {4, 4}, {20, 20}, {21, 9}, {-1, 9}};
  for (const Digits& d : digits) {
    tKVTIMEPREFS prefs;
    prefs.minDigits = d.pref;
    EXPECT_EQ(TimeDisplay_MinDigits(&prefs), d.used);
    EXPECT_EQ(prefs.minDigits, d.used);  // the preference itself mended
  }
  EXPECT_EQ(TimeDisplay_DigitGroups(u"1234567"), 4);
  EXPECT_EQ(TimeDisplay_DigitGroups(u"12345678"), 3);
  EXPECT_EQ(TimeDisplay_DigitGroups(u""), 2);
}

TEST(TimeDisplay, LayoutsAndTheWrongFormatSwitch) {
  // On its side only when allowed and at least as tall as wide.
  tKVTIMELAYOUT v = TimeDisplay_Layout(RECT{0, 0, 40, 200}, 9, KVTIME_MTC_IN, 0, TRUE, 0);
  // Escapement is in tenths of a degree, so -900 is a quarter turn clockwise and the long side,
  // 200, becomes the line's width.
  EXPECT_EQ(v.escapement, -900);
  EXPECT_EQ(v.fontHeight, 40);
  EXPECT_EQ(v.fontWidth, 200 / 11);
  tKVTIMELAYOUT flat = TimeDisplay_Layout(RECT{0, 0, 40, 200}, 9, KVTIME_MTC_IN, 0, FALSE, 0);
  EXPECT_EQ(flat.escapement, 0);
  // In whole numbers 40 / 11 is 3, so the height is 18 although 200 is available.
  EXPECT_EQ(flat.fontHeight, 6 * (40 / 11));  // cut at six widths
  // Samples at the cursor need 13 places; the label takes at most a third.
  tKVTIMELAYOUT wide = TimeDisplay_Layout(RECT{0, 0, 300, 60}, 9, KVTIME_CURSOR, 0, FALSE, 30);
  EXPECT_EQ(wide.fontWidth, 300 / 15);
  // The label asks for 30, but a third of 60 is 20, which leaves 40 for the digits.
  EXPECT_EQ(wide.fontHeight, 40);
  EXPECT_EQ(wide.origin.y, 60);

  tKVTIMEPREFS prefs;
  // With chase on, the wrong-format flag alone moves the display from clock out to incoming time
  // code.
  prefs.chase = TRUE;
  tKVTIMEDISPLAY td{};
  TimeDisplay_SetKind(&td, KVTIME_CLOCK_OUT, prefs);
  EXPECT_EQ(std::u16string(td.label), u"MIDI Clock Out");
  TimeDisplay_SetTexts(&td, u"01:00:00:00", u"", KVSYNC_MTC_WRONG_FORMAT, &prefs);
  EXPECT_EQ(td.kind, KVTIME_MTC_IN);
  EXPECT_EQ(std::u16string(td.status), u"Wrong Format");
  // The text has 11 characters, more than the 9 digits kept as a minimum; the short "1.1"
  // afterwards falls back to 9.
  EXPECT_EQ(td.layoutLength, 11);
  TimeDisplay_SetTexts(&td, u"1.1", u"", 0, &prefs);
  EXPECT_EQ(td.layoutLength, 9);
}

TEST(TimeDisplay, Looks) {
  Plat_GdiUseTestFont(TRUE);
  gdi_test::MemCanvas c(200, 130);
  struct Look {
    RECT at;
    int kind;
    DWORD flags;
    BOOL vertical;
    const char16_t* text;
  } looks[] = {
      {{0, 0, 160, 40}, KVTIME_CURSOR, 0, FALSE, u"00:00:12.500"},
      {{0, 44, 160, 84}, KVTIME_MTC_IN, KVSYNC_MTC_WRONG_FORMAT, FALSE, u"01:00:00:00"},
      {{0, 88, 160, 128}, KVTIME_MTC_OUT, KVSYNC_MTC_OUT, FALSE, u"00:00:01:05"},
      {{164, 0, 196, 128}, KVTIME_CURSOR, 0, TRUE, u"1.1.000"},
  };
  for (const Look& l : looks) {
    tKVTIMEPREFS prefs;
    prefs.vertical = l.vertical;
    prefs.timeFormat = 1;
    tKVTIMEDISPLAY td{};
    TimeDisplay_SetKind(&td, l.kind, prefs);
    TimeDisplay_SetTexts(&td, l.text, u"", l.flags, &prefs);
    TimeDisplay_Relayout(&td, l.at, prefs);
    TimeDisplay_Paint(&td, prefs, c.dc, l.at);
    TimeDisplay_FreeGdi(&td);
  }
  Plat_GdiUseTestFont(FALSE);
  // The wrong-format look is red.
  EXPECT_EQ(c.at(150, 80), RGB(255, 0, 0));
  EXPECT_EQ(c.at(150, 36), GetSysColor(COLOR_BTNFACE));
  gdi_test::ExpectGolden("timedisplay_looks", c);
}
