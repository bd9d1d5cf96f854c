// The colour dialog: a record of the wrong size is refused, a scripted
// answer chooses or cancels, and the initial colour stays on a cancel.
#include <gtest/gtest.h>

#include "platform/window/choosecolor.h"
#include "platform/window/modal.h"

TEST(ChooseColour, ScriptedAnswersChooseOrCancel) {
  COLORREF custom[16] = {};
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc - 1;
  cc.lpCustColors = custom;
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_FALSE(ChooseColorW(nullptr));
  cc.lStructSize = sizeof cc;
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  cc.rgbResult = RGB(1, 2, 3);
  Plat_PushModalAnswer(PlatModalKind::Dialog, -1);
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(1, 2, 3));
  Plat_PushModalAnswer(PlatModalKind::Dialog, RGB(9, 8, 7));
  EXPECT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(9, 8, 7));
  Plat_ClearModalAnswers();
}
