/*
 * Checks conversions between frame counts, hour:minute:second:frame labels, typed text and times
 * in units of 100 nanoseconds, where one second is 10,000,000. The kind stored in a value selects
 * its frame rate and labelling, so it has to be set before a conversion fills in the rest. Values
 * cover one day: going past the last frame, or below the first, wraps around. The long tests
 * convert there and back so that two conversions check each other.
 */
#include <gtest/gtest.h>

#include <string>

#include "tarnk/core/text/format.h"
#include "tarnk/core/text/smpte.h"

namespace {

_smpteval V(LONG kind, LONG h, LONG m, LONG s, LONG f) { return _smpteval{kind, h, m, s, f, 0}; }

std::string Str(const _smpteval& v) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d:%02d", static_cast<int>(v.hours), static_cast<int>(v.minutes),
                static_cast<int>(v.seconds), static_cast<int>(v.frames));
  return b;
}

_smpteval FromCount(LONG kind, DWORD count) {
  _smpteval v = V(kind, 0, 0, 0, 0);
  KVSMPTE_FrameCountToSMPTE(&v, count);
  return v;
}

TEST(SmpteTest, DropFrameLabels) {
  // Kind 2 skips labels 00 and 01 at the start of each minute except every tenth, so count 1800 is
  // 00:01:00:02. Ten minutes then hold 18000 - 9 * 2 = 17982 frames and a day 2589408, at which
  // the label returns to zero.
  struct Case {
    DWORD count;
    const char* label;
  } cases[] = {{0, "00:00:00:00"},     {1799, "00:00:59:29"},     {1800, "00:01:00:02"},
               {17982, "00:10:00:00"}, {107892, "01:00:00:00"},   {2589407, "23:59:59:29"},
               {2589408, "00:00:00:00"}};
  for (const Case& c : cases) EXPECT_EQ(Str(FromCount(2, c.count)), c.label) << c.count;
  // The skipped label 00:01:00:00 is accepted and counts like 00:01:00:02, the first one that
  // exists in that minute.
  _smpteval a = V(2, 0, 1, 0, 0), b = V(2, 0, 1, 0, 2);
  EXPECT_EQ(KVSMPTE_SMPTEToFrameCount(&a), 1800u);
  EXPECT_EQ(KVSMPTE_SMPTEToFrameCount(&b), 1800u);
  _smpteval bad = V(7, 1, 0, 0, 0);
  EXPECT_EQ(KVSMPTE_SMPTEToFrameCount(&bad), 0u);
}

// Every label of a 29.97 drop-frame day: count -> label -> text -> label ->
// count, and stepping by one frame walks the same labels in order.
TEST(SmpteTest, ExhaustiveDropFrameRoundTrip) {
  // Moves only by single-frame increments, beside labels computed afresh from the count, so a slip
  // in either shows at the first frame where they differ.
  _smpteval step = V(2, 0, 0, 0, 0);
  for (DWORD count = 0; count < 2589408; ++count) {
    _smpteval v = FromCount(2, count);
    ASSERT_FALSE(v.frames < 2 && v.seconds == 0 && v.minutes % 10 != 0) << count;
    ASSERT_EQ(KVSMPTE_SMPTECompare(&v, &step), 0) << count << " " << Str(v) << " " << Str(step);
    WCHAR text[32];
    KvPrintF(text, 32, u"%02u:%02u:%02u;%02u", v.hours, v.minutes, v.seconds, v.frames);
    // Filled with nines so that a field the parser leaves alone would spoil the count.
    _smpteval parsed = V(2, 9, 9, 9, 9);
    ASSERT_EQ(KVSMPTE_TextToSMPTE(text, &parsed), 0);
    ASSERT_EQ(KVSMPTE_SMPTEToFrameCount(&parsed), count) << Str(v);
    KVSMPTE_IncrementByFrame(&step, 0);
  }
  EXPECT_EQ(Str(step), "00:00:00:00");
}

TEST(SmpteTest, EveryKindRoundTrips) {
  // Frames in 24 hours, indexed by kind; for example 25 * 86400 = 2160000 for kind 3. Entry 0 only
  // pads the table, since the loop starts at 1.
  const DWORD days[7] = {0, 2592000, 2589408, 2160000, 2073600, 2592000, 2073600};
  for (LONG kind = 1; kind <= 6; ++kind) {
    // 997 is prime and shares no factor with 24, 25 or 30, so the samples fall on varied frame and
    // second fields.
    for (DWORD count = 0; count < days[kind]; count += 997) {
      _smpteval v = FromCount(kind, count);
      ASSERT_EQ(KVSMPTE_SMPTEToFrameCount(&v), count) << kind;
      _smpteval back = V(kind, 0, 0, 0, 0);
      // The time is a whole number of units and may be rounded, yet it must still lead back to the
      // same frame.
      KVSMPTE_NanoToSMPTE(KVSMPTE_SMPTEToNanos(&v), &back);
      ASSERT_EQ(KVSMPTE_SMPTECompare(&v, &back), 0) << kind << " " << Str(v) << " " << Str(back);
    }
    _smpteval last = FromCount(kind, days[kind] - 1), next = last;
    KVSMPTE_IncrementByFrame(&next, 0);
    EXPECT_EQ(Str(next), "00:00:00:00") << kind;
    KVSMPTE_DeccrementByFrame(&next, 0);
    EXPECT_EQ(KVSMPTE_SMPTECompare(&next, &last), 0) << kind;
  }
}

TEST(SmpteTest, TimesAndArithmetic) {
  _smpteval one = V(1, 0, 0, 1, 0);
  EXPECT_EQ(KVSMPTE_SMPTEToFrameCount(&one), 30u);
  EXPECT_EQ(KVSMPTE_SMPTEToNanos(&one), 10000000);
  _smpteval v = V(5, 0, 0, 0, 0);
  // Kind 5 labels 30 frames to the second but runs at 30000/1001 frames per second, so the label
  // 00:00:01:00 falls at 1.001 seconds.
  KVSMPTE_NanoToSMPTE(10010000, &v);
  EXPECT_EQ(Str(v), "00:00:01:00");
  _smpteval d = V(2, 0, 0, 59, 29);
  KVSMPTE_IncrementByFrame(&d, 0);
  EXPECT_EQ(Str(d), "00:01:00:02");
  KVSMPTE_DeccrementByFrame(&d, 0);
  EXPECT_EQ(Str(d), "00:00:59:29");
  _smpteval z = V(1, 0, 0, 0, 0);
  KVSMPTE_DeccrementByFrame(&z, 0);
  EXPECT_EQ(Str(z), "23:59:59:29");
  _smpteval a = V(3, 0, 0, 0, 0), b = V(3, 0, 0, 0, 1);
  // Zero minus one frame wraps to the last frame of the day, which is number 24 at 25 frames per
  // second.
  KVSMPTE_SubtractSMPTE(&a, &b);
  EXPECT_EQ(Str(a), "23:59:59:24");
  _smpteval c = V(3, 23, 59, 59, 24), e = V(3, 0, 0, 0, 2);
  KVSMPTE_AddSMPTE(&c, &e);
  EXPECT_EQ(Str(c), "00:00:00:01");
  _smpteval h = V(1, 1, 0, 0, 0), i = V(1, 0, 59, 59, 29);
  EXPECT_EQ(KVSMPTE_SMPTECompare(&h, &i), 1);
  EXPECT_EQ(KVSMPTE_SMPTECompare(&i, &h), -1);
  _smpteval like = V(0, 0, 0, 1, 12);
  // The rate comes from the argument here, and kind is 0: one second and 12 of 24 frames make 1.5
  // seconds.
  EXPECT_EQ(KVSMPTE_SmpteLikeToNanos(24.0, &like), 15000000);
}

TEST(SmpteTest, ParsesTypedText) {
  // Fields fill from the right, so "5" is five frames. Excess carries upward at 25 frames: in
  // "12345678", 78 frames are three seconds and three frames, which turns 56 seconds into 59.
  // Hours wrap at 24. The result is 0, or the character at which reading stopped.
  struct Case {
    const WCHAR* text;
    const char* label;
    int result;
  } cases[] = {{u"1:2:3:4", "01:02:03:04", 0}, {u"1:2:", "00:01:02:00", 0},  {u"12345678", "12:34:59:03", 0},
               {u"5", "00:00:00:05", 0},       {u"  1 2 3 4  ", "01:02:03:04", 0}, {u"", "00:00:00:00", 0},
               {u"99:99:99:99", "04:40:42:24", 0}, {u"1:2:3:4:5", "01:02:03:04", u'5'}};
  for (const Case& c : cases) {
    // The sevens must all be replaced, even by empty text, while the kind has to survive because
    // the carry depends on it.
    _smpteval v = V(3, 7, 7, 7, 7);
    EXPECT_EQ(KVSMPTE_TextToSMPTE(c.text, &v), c.result);
    EXPECT_EQ(Str(v), c.label);
    EXPECT_EQ(v.kind, 3);
  }
}

}  // namespace
