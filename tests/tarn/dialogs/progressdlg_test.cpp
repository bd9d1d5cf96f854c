// The progress dialog and the wait popup: the percentage (a range of 0
// counting as 1), Cancel kept until reset, the write-buffer bar at 0 % when
// its range is set, calls on a window without state answering cancelled,
// and both windows as they are drawn (golden images).
#include "dialogs/progressdlg.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "tarnk/controls/kvcontrols.h"
#include "tests/tarn/dialogs/prefs_snap.h"

namespace {

// Drives the progress dialog through its calls and reads the result back from its child controls,
// so the tests judge the text and visibility a user would get. Each test puts the dialog it
// creates in dialog_; the helpers work on that handle and TearDown closes it, so a helper called
// before Progress_Create has no window to ask. The control library is initialized once for the
// suite, ahead of the first test. The last test compares the windows with golden images instead of
// asking the controls.
class ProgressDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  // Runs after a failed creation too, with dialog_ still null, so it depends on Progress_Close
  // accepting null.
  void TearDown() override { Progress_Close(dialog_); }
  std::u16string Text(int id) {
    WCHAR text[64] = {};
    GetWindowTextW(GetDlgItem(dialog_, id), text, 64);
    return text;
  }
  // Reads the control's own style bit. IsWindowVisible would also need the parent to be visible,
  // and the first two tests never call ShowWindow on the dialog.
  bool Shown(int id) { return (GetWindowLongW(GetDlgItem(dialog_, id), GWL_STYLE) & WS_VISIBLE) != 0; }
  void PressCancel() { SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); }

  PrefsTestTexts texts_;
  HWND dialog_ = nullptr;
};

TEST_F(ProgressDialog, PercentagesAndTheWriteBuffer) {
  dialog_ = Progress_Create(nullptr, u"Rendering", 0, TRUE);
  ASSERT_NE(dialog_, nullptr);
  EXPECT_EQ(Text(IDC_PROGRESS_TEXT), u"Rendering");
  EXPECT_TRUE(Shown(IDCANCEL));
  EXPECT_FALSE(Shown(IDC_PROGRESS_REMAINING));
  EXPECT_FALSE(Shown(IDC_PROGRESS_BUFFER));
  // A range of 0 counts as 1: the position itself times 100.
  EXPECT_FALSE(Progress_SetPos(dialog_, 5));
  EXPECT_EQ(Text(IDC_PROGRESS_BAR), u"500 %");
  EXPECT_FALSE(Progress_SetRange(dialog_, 400));
  EXPECT_EQ(Text(IDC_PROGRESS_BAR), u"0 %");
  Progress_SetPos(dialog_, 300);
  EXPECT_EQ(Text(IDC_PROGRESS_BAR), u"75 %");
  // A position whose product with 100 leaves 32 bits.
  Progress_SetRange(dialog_, 2000000000);
  Progress_SetPos(dialog_, 1000000000);
  // The product is 100,000,000,000. Wrapped to 32 bits it would be 1,215,752,192, which divided by
  // the range gives 0 % instead of 50 %.
  EXPECT_EQ(Text(IDC_PROGRESS_BAR), u"50 %");

  Progress_ShowWriteBuffer(dialog_, TRUE);
  EXPECT_TRUE(Shown(IDC_PROGRESS_BUFFER));
  EXPECT_TRUE(Shown(IDC_PROGRESS_BUFFER_LABEL));
  EXPECT_FALSE(Progress_SetRange2(dialog_, 8));
  EXPECT_EQ(Text(IDC_PROGRESS_BUFFER), u"0 %");
  Progress_SetPos2(dialog_, 6);
  EXPECT_EQ(Text(IDC_PROGRESS_BUFFER), u"75 %");
  Progress_ShowRemaining(dialog_, TRUE);
  Progress_SetRemainingText(dialog_, u"01:30");
  EXPECT_EQ(Text(IDC_PROGRESS_REMAINING), u"01:30");
}

TEST_F(ProgressDialog, CancelStaysUntilResetAndAWindowWithoutStateAnswersCancelled) {
  dialog_ = Progress_Create(nullptr, u"", 10, FALSE);
  ASSERT_NE(dialog_, nullptr);
  EXPECT_FALSE(Shown(IDCANCEL));
  PressCancel();
  // The second press shows that Cancel sets a flag and does not toggle it.
  PressCancel();
  EXPECT_TRUE(Progress_IsCancelled(dialog_));
  // The answer of a position update is the cancel flag, so a working loop can report progress and
  // learn of a cancel in one call.
  EXPECT_TRUE(Progress_SetPos(dialog_, 1));
  EXPECT_TRUE(IsWindow(dialog_)) << "Cancel leaves the dialog to its caller";
  Progress_ResetCancel(dialog_);
  EXPECT_FALSE(Progress_IsCancelled(dialog_));
  EXPECT_FALSE(Progress_SetPos(dialog_, 2));

  HWND plain = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  for (BOOL cancelled : {Progress_SetPos(plain, 1), Progress_SetRange(plain, 1), Progress_SetPos2(plain, 1),
                         Progress_SetRange2(plain, 1)})
    EXPECT_TRUE(cancelled);
  DestroyWindow(plain);
  Progress_Close(nullptr);
}

TEST_F(ProgressDialog, TheDialogWithItsWriteBufferAndTheWaitPopupAsDrawn) {
  dialog_ = Progress_Create(nullptr, u"Writing the disc", 100, TRUE);
  ASSERT_NE(dialog_, nullptr);
  Progress_SetPos(dialog_, 40);
  Progress_ShowWriteBuffer(dialog_, TRUE);
  // The range goes first because setting it puts the bar back to 0 %; 3 of 4 is then drawn as 75
  // %.
  Progress_SetRange2(dialog_, 4);
  Progress_SetPos2(dialog_, 3);
  ShowWindow(dialog_, SW_SHOW);
  PrefsTest_ExpectGolden(dialog_, "progress_writebuffer");

  HWND popup = WaitPopup_Show(nullptr, u"Scanning for CD devices...");
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(IsWindowVisible(popup));
  EXPECT_NE(GetForegroundWindow(), popup) << "shown without taking the focus";
  PrefsTest_ExpectGolden(popup, "waitpopup");
  DestroyWindow(popup);
}

}  // namespace
