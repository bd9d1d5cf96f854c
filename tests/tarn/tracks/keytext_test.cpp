// Key, note and measure texts: the tables the tempo and key bars show and
// read back, under both namings.
#include "tracks/keytext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/files/file.h"
#include "platform/lasterror.h"
#include "prefs/prefs.h"
#include "tests/support/test_env.h"
#include "tracks/tempomap.h"

namespace {

// These tests call the text functions directly and check both the return value and the text left
// in the caller's buffer. The naming depends on one global, g_kvPrefs.languageIdentifier: the
// fixture sets it before each test and clears it afterwards, and tests that need German switch it
// midway. The last test leaves the tables behind and creates real files in a temporary folder.
std::u16string KeyTextStr(const WCHAR* s) { return std::u16string(s); }

class KeyTextTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLanguage(u"enu"); }
  void TearDown() override { SetLanguage(u""); }
  static void SetLanguage(const char16_t* id) {
    int i = 0;
    for (; id[i]; ++i) g_kvPrefs.languageIdentifier[i] = id[i];
    // The terminator makes a shorter identifier replace a longer one completely: "enu" written
    // over "deutsch" reads as "enu".
    g_kvPrefs.languageIdentifier[i] = 0;
  }
};

TEST_F(KeyTextTest, KeyTextsUnderBothNamings) {
  WCHAR buf[16];
  // Keys run from 48 for C to 59 for B, and the return value counts the characters written.
  EXPECT_EQ(KeyToText(buf, 16, 59), 1);
  EXPECT_EQ(KeyTextStr(buf), u"B");
  EXPECT_EQ(KeyToText(buf, 16, 49), 2);
  EXPECT_EQ(KeyTextStr(buf), u"C#");
  // One past the last key fails, yet the buffer still gets a placeholder that can be shown.
  EXPECT_EQ(KeyToText(buf, 16, 60), E_FAIL);
  EXPECT_EQ(KeyTextStr(buf), u"???");
  EXPECT_EQ(KeyToText(buf, 16, KVTEMPO_NOKEY), 4);
  EXPECT_EQ(KeyTextStr(buf), u"None");
  EXPECT_EQ(KeyToText(buf, 2, 49), 1);  // cut to the buffer, terminated
  EXPECT_EQ(KeyTextStr(buf), u"C");

  SetLanguage(u"DeU");  // compared without regard to case
  EXPECT_TRUE(KeyText_IsGerman());
  EXPECT_EQ(KeyToText(buf, 16, 59), 1);
  EXPECT_EQ(KeyTextStr(buf), u"H");
  // German naming turns 59 into "H", but 58 is still written "Bb" here, although KeyTextToKey
  // reads a German "B" as 58.
  EXPECT_EQ(KeyTextStr(NoteNameAt(58, 0, TRUE)), u"Bb");
  EXPECT_EQ(KeyTextStr(NoteNameAt(59, 0, TRUE)), u"H");
  // The whole identifier has to match; sharing the first letters with "deu" is not enough.
  SetLanguage(u"deutsch");
  EXPECT_FALSE(KeyText_IsGerman());
}

TEST_F(KeyTextTest, KeyTextToKeyTable) {
  struct Row {
    const char16_t* text;
    bool german;
    DWORD key;
  };
  // Accidentals wrap inside 48 to 59: "Cb" is 48 - 1, expected as 59, and "B#" is 59 + 1, expected
  // as 48. Text without a key name, such as "xyz" or an English "H", gives 0.
  const Row rows[] = {
      {u"", false, 0},      {u"C", false, 48},    {u"C#", false, 49},   {u"Cb", false, 59},
      {u"B#", false, 48},   {u"C A", false, 57},  {u"B", false, 59},    {u"H", false, 0},
      {u"B", true, 58},     {u"H", true, 59},     {u"b", false, 59},    {u"Eb", false, 51},
      {u"None", false, 127}, {u"xyz", false, 0},  {u"c#b", false, 49},  {u"f#", false, 54},
      {u"H#", true, 48},
  };
  for (const Row& r : rows) {
    SetLanguage(r.german ? u"deu" : u"enu");
    EXPECT_EQ(KeyTextToKey(r.text), r.key) << std::string(r.text, r.text + KeyTextStr(r.text).size())
                                           << (r.german ? " german" : "");
  }
}

TEST_F(KeyTextTest, NoteTexts) {
  WCHAR buf[16];
  int octave = 1;
  EXPECT_EQ(NoteToText(buf, 16, 69, &octave, FALSE), S_OK);
  EXPECT_EQ(KeyTextStr(buf), u"A4");
  EXPECT_EQ(NoteToText(buf, 16, 60, &octave, FALSE), S_OK);
  EXPECT_EQ(KeyTextStr(buf), u"C4");
  // A null octave pointer leaves the octave digit off, and TRUE picks the flat spelling, "Db"
  // instead of "C#".
  EXPECT_EQ(NoteToText(buf, 16, 61, nullptr, TRUE), S_OK);
  EXPECT_EQ(KeyTextStr(buf), u"Db");
  // Note 0 reads as "None", not as a C.
  EXPECT_EQ(NoteToText(buf, 16, 0, &octave, FALSE), S_OK);
  EXPECT_EQ(KeyTextStr(buf), u"None");
  EXPECT_EQ(NoteToText(buf, 16, 128, &octave, FALSE), E_FAIL);
  EXPECT_EQ(KeyTextStr(buf), u"Error");
  // 50 lies 2 above a C; 2 - 3 is -1, and adding 12 gives 11, the B. In the next check 11 + 1 is
  // 12, which wraps to C.
  EXPECT_EQ(KeyTextStr(NoteNameAt(50, -3, FALSE)), u"B");  // made non-negative
  EXPECT_EQ(KeyTextStr(NoteNameAt(59, 1, FALSE)), u"C");

  struct Row {
    const char16_t* text;
    LONG note;
  };
  // Reading counts from C0 as 0, so "C4" is 4 * 12 = 48, while the calls above write 60 as "C4".
  // "G10" is 120 + 7 = 127, the top of the range; "A12" would be 153, so the caller's fallback
  // comes back.
  const Row rows[] = {{u"C4", 48}, {u"  C#2", 25}, {u"Eb1", 15}, {u"bE1", 15}, {u"b", 11}, {u"bb3", 47},
                      {u"Cb0", 11}, {u"G10", 127}, {u"A12", -7}, {u"xyz", -7}, {u"", -7}};
  for (const Row& r : rows) {
    LPCWSTR end = nullptr;
    // The fallback -7 is no valid note, so it cannot be mistaken for a parsed one.
    EXPECT_EQ(TextToNote(r.text, -7, &end), r.note) << static_cast<int>(r.note);
    EXPECT_NE(end, nullptr);
  }
}

// The separators are the formatter's measure and beat settings (both "."
// by default).
TEST_F(KeyTextTest, MeasureTexts) {
  WCHAR buf[64];
  TicksToMeasureText(0, buf, 64);
  EXPECT_EQ(KeyTextStr(buf), u"1.1.000");
  // A measure is 98304 ticks, a beat 24576, and the last field counts units of 32 ticks, so the 16
  // left over vanish.
  TicksToMeasureText(98304 + 24576 + 16, buf, 64);
  EXPECT_EQ(KeyTextStr(buf), u"2.2.000");
  // The tick count exceeds 32 bits, and 767 is the last unit before the next beat, as 24576 / 32
  // is 768.
  TicksToMeasureText(98304LL * 100000 + 24576 * 3 + 767 * 32, buf, 64);
  EXPECT_EQ(KeyTextStr(buf), u"100001.4.767");
  TicksToMeasureText32(buf, 64, 98304 + 64);
  EXPECT_EQ(KeyTextStr(buf), u"2.1.002");
  TicksToMeasureTextZero(buf, 64, 98304 + 64);
  EXPECT_EQ(KeyTextStr(buf), u"1.0.002");
  // With 960 ticks to the quarter, 4801 is one measure of 3840, one beat of 960 and 1 tick.
  TicksToMeasureTextAt(buf, 64, 4 * 960 + 961, 960);
  EXPECT_EQ(KeyTextStr(buf), u"2.2.001");
}

TEST_F(KeyTextTest, TimeSignaturesAndMenuIds) {
  WCHAR buf[16];
  EXPECT_EQ(TimeSigToText(buf, 16, KVTEMPO_TIMESIG(7, 8)), 3);
  EXPECT_EQ(KeyTextStr(buf), u"7/8");
  EXPECT_EQ(TimeSigToText(nullptr, 16, KVTEMPO_TIMESIG(7, 8)), 0);
  // The order matters: an entry's index is its menu id minus 50855.
  const DWORD menu[] = {KVTEMPO_TIMESIG(2, 4), KVTEMPO_TIMESIG(3, 4), KVTEMPO_TIMESIG(4, 4), KVTEMPO_TIMESIG(5, 4),
                        KVTEMPO_TIMESIG(7, 4), KVTEMPO_TIMESIG(9, 4), KVTEMPO_TIMESIG(5, 8), KVTEMPO_TIMESIG(6, 8),
                        KVTEMPO_TIMESIG(7, 8), KVTEMPO_TIMESIG(9, 8)};
  for (UINT i = 0; i < 10; ++i) {
    EXPECT_EQ(TimeSigFromMenuId(50855 + i), menu[i]);
    EXPECT_EQ(TimeSigToMenuId(menu[i]), 50855 + i);
  }
  EXPECT_EQ(TimeSigFromMenuId(50865), KVTEMPO_TIMESIG(4, 4));
  EXPECT_EQ(TimeSigFromMenuId(50854), KVTEMPO_TIMESIG(4, 4));
  // A signature the menu does not list maps to an id outside the ten.
  EXPECT_EQ(TimeSigToMenuId(KVTEMPO_TIMESIG(12, 8)), 50875u);
}

TEST_F(KeyTextTest, SemitonesAndSteps) {
  EXPECT_EQ(ScaleBySemitones(0, 1000), 1000);
  EXPECT_EQ(ScaleBySemitones(12, 1000), 2000);
  EXPECT_EQ(ScaleBySemitones(-12, 1000), 500);
  EXPECT_EQ(ScaleBySemitones(7, 65536), 98193);
  EXPECT_EQ(ScaleBySemitones(-5, 65536), 98193 / 2);  // a fourth down is a fifth up, an octave lower
  // An octave and a fifth: 1000 * 2 * 1.4983 is about 2996.6, so doubling an already rounded 1498
  // to 2996 would not pass.
  EXPECT_EQ(ScaleBySemitones(19, 1000), 2997);
  const DWORD record[4] = {0, 100, 0, 2};
  EXPECT_EQ(PowerOfTwoStep(400, record), 1u);    // c = 100 < 175
  // The 175 is not yet below the limit, so a second halving follows, and two halvings make the
  // step 4.
  EXPECT_EQ(PowerOfTwoStep(1400, record), 4u);   // 350 -> 175 -> 87
  const DWORD zero[4] = {};
  EXPECT_EQ(PowerOfTwoStep(1400, zero), 1u);
}

TEST_F(KeyTextTest, UniqueFileNamesAreCreatedExclusively) {
  tarn_test::TempDir dir;
  const std::u16string folder = dir.winPath();
  WCHAR first[MAX_PATH];
  WCHAR second[MAX_PATH];
  ASSERT_EQ(MakeUniqueFileName(first, MAX_PATH, nullptr, folder.c_str(), u"Take %d.wav"), S_OK);
  ASSERT_EQ(MakeUniqueFileName(second, MAX_PATH, nullptr, folder.c_str(), u"Take %d.wav"), S_OK);
  EXPECT_NE(KeyTextStr(first), KeyTextStr(second));
  // The names are taken: each file exists already, so a second writer
  // asking for a new name never gets it.
  for (const WCHAR* name : {first, second}) {
    const std::u16string n = KeyTextStr(name);
    const std::string path = dir.file(std::string(n.begin(), n.end()));
    FILE* f = std::fopen(path.c_str(), "r");
    EXPECT_NE(f, nullptr) << path;
    if (f) std::fclose(f);
  }
  // A folder that does not exist is an error, not an endless search.
  const std::u16string missing = dir.winPath("missing");
  EXPECT_TRUE(FAILED(MakeUniqueFileName(first, MAX_PATH, nullptr, missing.c_str(), u"Take %d.wav")));
}

}  // namespace
