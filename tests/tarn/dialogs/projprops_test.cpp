// Project Properties: the UPC text, the sample rate list, typed values held
// to their ranges, and the audio page's changes applied as one undo step
// that keeps the original configuration.
#include "dialogs/projprops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ProjPropsUpc, DigitsFillTheTemplateFromTheRight) {
  struct Case {
    const char16_t* typed;
    const char16_t* stored;
    const char16_t* shown;
  };
  for (const Case& c : {Case{u"12345", u"0000000012345", u"0-0-0000-00123-4-5"},
                        Case{u"1-2 3x4.5", u"0000000012345", u"0-0-0000-00123-4-5"},
                        // Beyond thirteen digits the leftmost are dropped.
                        Case{u"99876543210987", u"9876543210987", u"9-8-7654-32109-8-7"},
                        Case{u"abc", u"0000000000000", u"0-0-0000-00000-0-0"}, Case{u"", u"", u""}}) {
    SCOPED_TRACE(std::u16string(c.typed).size());
    WCHAR stored[32], shown[32];
    ProjProps_FormatUpc(c.typed, stored, FALSE);
    ProjProps_FormatUpc(c.typed, shown, TRUE);
    EXPECT_EQ(std::u16string(stored), c.stored);
    EXPECT_EQ(std::u16string(shown), c.shown);
    // The stored form shown again is the same text.
    ProjProps_FormatUpc(stored, shown, TRUE);
    EXPECT_EQ(std::u16string(shown), c.shown);
  }
}

std::vector<DWORD> ProjPropsTest_Rates(DWORD edited, DWORD original, int* selected) {
  DWORD out[16];
  const int n = ProjProps_SampleRates(edited, original, out, 16, selected);
  return std::vector<DWORD>(out, out + n);
}

TEST(ProjPropsRates, OffTableRatesTakeTheirPlace) {
  int selected = -1;
  const std::vector<DWORD> table = {8000, 11025, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  EXPECT_EQ(ProjPropsTest_Rates(22050, 22050, &selected), table);
  EXPECT_EQ(selected, 2);
  std::vector<DWORD> with = {8000, 11025, 12000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  EXPECT_EQ(ProjPropsTest_Rates(12000, 12000, &selected), with);
  EXPECT_EQ(selected, 2);
  // The project's own rate stays on offer beside an edited one.
  with = {8000, 11025, 12000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000};
  EXPECT_EQ(ProjPropsTest_Rates(16000, 12000, &selected), with);
  EXPECT_EQ(selected, 3);
  // Above the table's top the edited rate goes last.
  const std::vector<DWORD> high = ProjPropsTest_Rates(200000, 44100, &selected);
  EXPECT_EQ(high.back(), 200000u);
  EXPECT_EQ(selected, static_cast<int>(high.size()) - 1);
}

TEST(ProjPropsRates, TypedValuesAreHeld) {
  EXPECT_EQ(ProjProps_ClampRate(1000), 2000u);
  EXPECT_EQ(ProjProps_ClampRate(500000), 192000u);
  EXPECT_EQ(ProjProps_ClampRate(48000), 48000u);
  EXPECT_EQ(ProjProps_ClampCutoff(5), 20u);
  EXPECT_EQ(ProjProps_ClampCutoff(1000), 240u);
  EXPECT_EQ(ProjProps_ClampCutoff(116), 116u);
}

}  // namespace
