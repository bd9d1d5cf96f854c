/*
 * Checks position texts for a range of display formats, written from and parsed back to times in
 * units of 100 nanoseconds. The format number in _kvposfmt selects the notation, and the other
 * fields supply the rates needed to convert. Fmt fills those fields with one fixed set, so the
 * expected numbers in all the tests rest on it. The last test works in musical ticks instead of
 * time.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarnk/core/language/locale.h"
#include "tarnk/core/text/timetext.h"

namespace {

using S = std::u16string;

// At tempo 120 a beat lasts half a second, or 5,000,000 units. With four beats of 960 ticks, a
// measure is 3840 ticks.
_kvposfmt Fmt(LONG format) {
  _kvposfmt f{};
  f.format = format;
  f.sampleRate = 44100;
  f.frameRate = 24;
  f.tempo = 120;
  f.beatUnit = 4;
  f.beatsPerMeasure = 4;
  f.ticksPerQuarter = 960;
  return f;
}

S Text(LONG format, LONGLONG time, DWORD flags = 0) {
  _kvposfmt f = Fmt(format);
  WCHAR out[64];
  int n = KvNanoTimeToTextEx(out, 64, &f, time, flags);
  // Each conversion also checks that the returned length excludes the terminator.
  EXPECT_EQ(n, static_cast<int>(S(out).size()));
  return out;
}

TEST(TimeTextTest, Writers) {
  KvLang_GetInternationals(nullptr, 0);
  // Flag 1 drops the fraction, so 1.500 becomes 1, and flag 2 counts measures from 0. In format 16
  // one second is 24 frames, written as 1+8 with 16 frames to the first number. Format 8 shows
  // 60.06 seconds as 00:01:00;02, because that is drop-frame count 1800.
  struct Case {
    LONG format;
    LONGLONG time;
    DWORD flags;
    const WCHAR* text;
  } cases[] = {
      {1, 36610000000LL, 0, u"01:01:01.000"}, {1, 36610000000LL, 1, u"01:01:01"}, {2, 15000000, 0, u"1.500"},
      {2, 15000000, 1, u"1"},                 {0, 10000000, 0, u"44,100"},       {5, 0, 0, u"1.1.000"},
      {5, 5000000, 0, u"1.2.000"},            {5, 5000000, 2, u"0.1.000"},       {13, 5000000, 0, u"0.1.000"},
      {16, 10000000, 0, u"1+8"},              {15, 10000000, 0, u"0+24"},        {11, -1234, 0, u"-1,234"},
      {12, 1234, 0, u"123"},                  {7, 10000000, 0, u"00:00:01:00"},  {8, 600600000, 0, u"00:01:00;02"},
      {17, 10000000, 0, u"00:00:01:00"},      {14, 10000000, 0, u"2.000"},       {99, 77, 0, u"77"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.format, c.time, c.flags), c.text) << c.format;
  // Room for four means three characters and the terminator, so -123,456 is cut to "-12".
  WCHAR small[4];
  _kvposfmt f = Fmt(11);
  KvNanoTimeToTextEx(small, 4, &f, -123456, 0);
  EXPECT_EQ(S(small), u"-12");
}

TEST(TimeTextTest, Parsers) {
  _kvposfmt f = Fmt(11);
  LPCWSTR end = nullptr;
  // Text without a number gives the default 42, and so does empty text. A number outside the range
  // is held to its limit.
  EXPECT_EQ(KvTextToNanoTimeTokenEx(u"abc", &f, FALSE, 42, 0, 1000, &end), 42);
  EXPECT_EQ(KvTextToNanoTimeTokenEx(u"", &f, FALSE, 42, 0, 1000, &end), 42);
  EXPECT_EQ(KvTextToNanoTimeTokenEx(u"5000", &f, FALSE, 42, 0, 1000, &end), 1000);
  EXPECT_EQ(KvTextToNanoTimeToken(u"-1,234", &f, FALSE, &end), -1234);
  // Results are in milliseconds. With FALSE the part after the last separator is a fraction of a
  // second, so 1:30 is 1.30 seconds. With TRUE, as in the last of these calls, it is whole
  // seconds.
  EXPECT_EQ(KvTextToTimeToken(u"1:30", &f, FALSE, &end), 1300);
  EXPECT_EQ(KvTextToTimeToken(u"90", &f, FALSE, &end), 90000);
  EXPECT_EQ(KvTextToTimeToken(u"0 5", &f, FALSE, &end), 500);
  EXPECT_EQ(KvTextToTimeToken(u"1:01:01.5", &f, FALSE, &end), 3661500);
  EXPECT_EQ(KvTextToTimeToken(u"1:01:01", &f, TRUE, &end), 3661000);
  _kvposfmt drop = Fmt(8);
  _smpteval label{2, 0, 1, 0, 2, 0};
  // Label ;00 is skipped in this minute and reads as ;02.
  EXPECT_EQ(KvTextToNanoTimeToken(u"00:01:00;00", &drop, FALSE, &end), KVSMPTE_SMPTEToNanos(&label));
  _kvposfmt clock = Fmt(1);
  EXPECT_EQ(KvTextToNanoTimeToken(u"01:01:01.000", &clock, FALSE, &end), 36610000000LL);
  _kvposfmt samples = Fmt(0);
  EXPECT_EQ(KvTextToNanoTimeToken(u"44,100", &samples, FALSE, &end), 10000000);
  _kvposfmt music = Fmt(5);
  EXPECT_EQ(KvTextToNanoTimeToken(u"1.2.000", &music, FALSE, &end), 5000000);
  _kvposfmt feet = Fmt(16);
  EXPECT_EQ(KvTextToNanoTimeToken(u"1+8", &feet, FALSE, &end), 10000000);
  _kvposfmt secs = Fmt(2);
  // The offset is added when reading: 1.5 seconds plus an offset of 1 second gives 25,000,000.
  secs.offset = 10000000;
  EXPECT_EQ(KvTextToNanoTimeToken(u"1.5", &secs, FALSE, &end), 25000000);
  EXPECT_EQ(Text(2, 0), u"0.000");
}

TEST(TimeTextTest, Ticks) {
  _kvposfmt f = Fmt(5);
  WCHAR out[32];
  // 4800 ticks are one measure of 3840 and one beat of 960. Counting from 1, that is measure 2,
  // beat 2.
  KvTicksToText(out, 32, &f, 4800, TRUE, FALSE, 1);
  EXPECT_EQ(S(out), u"2.2.000");
  // One beat before the start is beat 4 of measure -1, as there is no measure 0 when counting from
  // 1. The second TRUE leaves out the ticks.
  KvTicksToText(out, 32, &f, -960, TRUE, TRUE, 1);
  EXPECT_EQ(S(out), u"-1.4");
  LONG m, b, t;
  // The text counts from 1, but the measure and beat handed back count from 0.
  EXPECT_EQ(KvTextToMeasuresBeatsTicks(u"2.2.000", &f, TRUE, 1, &m, &b, &t), 4800);
  EXPECT_EQ(m, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(KvTextToTicks(u"1.1.480", &f, TRUE, 1), 480);
}

}  // namespace
