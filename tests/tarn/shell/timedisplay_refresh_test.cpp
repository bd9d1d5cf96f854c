// The time display's texts by kind and the refresh that shows them only
// when something changed.
#include <gtest/gtest.h>

#include <string>

#include "platform/unicode.h"
#include "shell/timedisplay.h"
#include "tests/tarn/shell/shell_support.h"

namespace {

// Checks how the time display turns its sources into text, then how a refresh decides whether
// there is anything new to show. Times are counted in ten-millionths of a second. The first test
// calls the text function directly with one set of sources per case; the second installs a fake
// source, changes it between refreshes and reads the display's shared state. Source, preferences
// and state belong to the whole program, so that test puts them back at its end.
constexpr LONGLONG kTdSecond = 10000000;

TEST(TimeDisplayTexts, EachKindFromItsSource) {
  tKVTIMESOURCES src{};
  lstrcpynW(src.cursorMain, u"1.1.000", 64);
  lstrcpynW(src.cursorSecond, u"00:00:00", 64);
  // The two rates differ on purpose: a fifth of a second is frame 5 at 25 fps but would be frame 6
  // at 30.
  src.outRate = 30;
  src.mtcInRate = 25;
  src.beatsPerMeasure = 3;
  struct Case {
    const char* what;
    int kind;
    void (*set)(tKVTIMESOURCES*);
    const char16_t* main;
  } cases[] = {
      {"cursor", KVTIME_CURSOR, [](tKVTIMESOURCES*) {}, u"1.1.000"},
      {"nothing received", KVTIME_MTC_IN, [](tKVTIMESOURCES*) {}, u"00:00:00:00"},
      {"received at 25 fps", KVTIME_MTC_IN,
       [](tKVTIMESOURCES* s) {
         s->mtcInValid = TRUE;
         s->mtcInTime = 61 * kTdSecond + kTdSecond / 5;
       },
       u"00:01:01:05"},
      {"time code out stopped: minus the offset", KVTIME_MTC_OUT,
       [](tKVTIMESOURCES* s) { s->offset = 3600 * kTdSecond; }, u"-01:00:00:00"},
      {"time code out running", KVTIME_MTC_OUT,
       [](tKVTIMESOURCES* s) {
         s->mtcOutRunning = TRUE;
         // Running, the offset is added: 2 s plus 1 s gives 3 s. In the stopped case above, the
         // offset alone appears, negated.
         s->position = 2 * kTdSecond;
         s->offset = kTdSecond;
       },
       u"00:00:03:00"},
      {"clock stopped shows the start", KVTIME_CLOCK_OUT, [](tKVTIMESOURCES* s) { s->clockTicks24 = 999; }, u"1.1.00"},
      {"clock running in 3/4", KVTIME_CLOCK_OUT,
       [](tKVTIMESOURCES* s) {
         s->clockRunning = TRUE;
         // 103 ticks are four whole beats and 7 ticks. Beat index 4 in 3/4 is measure index 1,
         // beat index 1, and both are counted from 1 in the text.
         s->clockTicks24 = 4 * 24 + 7;  // the fifth beat: measure 2, beat 2
       },
       u"2.2.07"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case changes its own copy, so nothing carries over to the next.
    tKVTIMESOURCES s = src;
    c.set(&s);
    WCHAR main[64], second[64];
    TimeDisplay_Texts(c.kind, s, main, second);
    EXPECT_EQ(std::u16string(main), c.main);
    EXPECT_EQ(std::u16string(second), c.kind == KVTIME_CURSOR ? u"00:00:00" : u"");
  }
}

tKVTIMESOURCES g_tdTestSource;
void TdTestSource(tKVTIMESOURCES* s) { *s = g_tdTestSource; }

TEST(TimeDisplayTexts, RefreshShowsOnlyChanges) {
  shell_test::ShellFixture fixture;
  const TIMEDISPLAYSOURCE previous = TimeDisplay_SetSource(TdTestSource);
  tKVTIMEPREFS* prefs = TimeDisplay_Prefs();
  const tKVTIMEPREFS savedPrefs = *prefs;
  prefs->kind = KVTIME_MTC_OUT;
  g_tdTestSource = tKVTIMESOURCES{};
  g_tdTestSource.outRate = 30;
  EXPECT_TRUE(TimeDisplay_Refresh(TRUE));
  EXPECT_EQ(std::u16string(TimeDisplay_State()->main), u"00:00:00:00");
  EXPECT_FALSE(TimeDisplay_Refresh(FALSE)) << "nothing new";
  // The main text stays the same here, so a refresh that compared only the time would miss this
  // change.
  g_tdTestSource.status = KVSYNC_MTC_OUT;
  EXPECT_TRUE(TimeDisplay_Refresh(FALSE)) << "the status changed";
  EXPECT_EQ(std::u16string(TimeDisplay_State()->status), u"Enabled");
  g_tdTestSource.mtcOutRunning = TRUE;
  g_tdTestSource.position = kTdSecond;
  EXPECT_TRUE(TimeDisplay_Refresh(FALSE));
  EXPECT_EQ(std::u16string(TimeDisplay_State()->main), u"00:00:01:00");
  // A kind chosen meanwhile is applied.
  prefs->kind = KVTIME_CLOCK_OUT;
  EXPECT_TRUE(TimeDisplay_Refresh(FALSE));
  EXPECT_EQ(TimeDisplay_State()->kind, KVTIME_CLOCK_OUT);
  EXPECT_EQ(std::u16string(TimeDisplay_State()->label), u"MIDI Clock Out");
  *prefs = savedPrefs;
  TimeDisplay_SetSource(previous);
  *TimeDisplay_State() = tKVTIMEDISPLAY{};
}

}  // namespace
