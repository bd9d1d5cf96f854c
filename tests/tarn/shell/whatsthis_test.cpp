// What's This mode in the frame: the help cursor, the capture and the
// checked toolbar button while it is on; Esc, a menu command and a toolbar
// click end it, the command's help shown instead of the command.
#include <gtest/gtest.h>

#include <memory>

#include "platform/files/pathmap.h"
#include "platform/shell/help.h"
#include "platform/shell/helppopup.h"
#include "platform/unicode.h"
#include "platform/window/commctrl.h"
#include "res/commandids.h"
#include "shell/commands.h"
#include "shell/toolbar.h"
#include "shell/whatsthis.h"
#include "shell_support.h"
#include "support/test_env.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// Each test builds its own shell and a small help file in a temporary directory. The frame modes
// and the help path are reached without the fixture, so TearDown restores the one and empties the
// other before the shell goes.
class ShellWhatsThis : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_ = std::make_unique<shell_test::ShellFixture>();
    modes_ = Frame_Modes();
    // Entry 40103 is the text that the click on the Save button must bring up in the last test.
    tarn_test::WriteFile(dir_.file("Tarn.chm"), "[Map]\ndefault=start.html\n[Popups]\n40103=Saves the project.\n");
    KvHelp_SetHelpFilePath(KVHELP_HTMLHELP, Plat_LinuxToWinPath(dir_.file("Tarn.chm")).c_str());
  }
  void TearDown() override {
    // The popup of the click test is still open and holds the mouse; left alone it would reach
    // into the next test.
    if (HWND popup = FindWindowW(PLAT_HELPPOPUP_CLASS, nullptr)) DestroyWindow(popup);
    KvHelp_SetHelpFilePath(KVHELP_HTMLHELP, u"");
    Frame_Modes() = modes_;
    fixture_.reset();
  }
  HWND Frame() { return fixture_->frameWindow(); }
  void Command(UINT id) { SendMessageW(Frame(), WM_COMMAND, id, 0); }
  bool WhatsThisChecked() {
    // The button's check follows the mode through the frame's posted updates, so these are run
    // before the state is read.
    Frame_ProcessPostedUpdates(fixture_->frame(), 0x4, 0, TRUE);
    return (SendMessageW(Toolbar_MainToolbar(), TB_GETSTATE, KVCMD_HELP_WHATS_THIS, 0) & TBSTATE_CHECKED) != 0;
  }
  // Checks each trace of the mode by itself, so that a failure names the part that stayed behind.
  void ExpectModeOff() {
    EXPECT_EQ(fixture_->frame()->contextHelpMode, 0u);
    EXPECT_EQ(GetCursor(), KvGetUICursor(32512)) << "the arrow is back";
    // Another window may hold the mouse by now: after a click on a toolbar button it is the help
    // popup.
    EXPECT_NE(GetCapture(), Frame()) << "the frame let the mouse go";
    EXPECT_EQ(App_State().idle, nullptr) << "the key filter is gone";
    EXPECT_FALSE(WhatsThisChecked());
  }

  std::unique_ptr<shell_test::ShellFixture> fixture_;
  tarn_test::TempDir dir_;
  tKVSHELLMODES modes_{};
};

TEST_F(ShellWhatsThis, TheCommandShowsTheHelpCursorUntilEsc) {
  Command(40430);  // the main toolbar
  ASSERT_NE(Toolbar_MainToolbar(), nullptr);
  Command(KVCMD_HELP_WHATS_THIS);
  EXPECT_EQ(GetCursor(), KvGetUICursor(KVWHATSTHIS_CURSOR));
  EXPECT_EQ(GetCapture(), Frame());
  EXPECT_EQ(App_State().idle, &WhatsThis_FilterKeyMsg);
  EXPECT_TRUE(WhatsThisChecked());
  // Keys meant for other windows go to the frame while the mode is on.
  MSG key{};
  // A made-up handle is enough, as the test looks at nothing but the handle the filter puts in its
  // place.
  key.hwnd = reinterpret_cast<HWND>(0x1234);
  key.message = WM_KEYDOWN;
  WhatsThis_FilterKeyMsg(&key, fixture_->frame());
  EXPECT_EQ(key.hwnd, Frame());
  SendMessageW(Frame(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Frame()), HTCLIENT);
  EXPECT_EQ(GetCursor(), KvGetUICursor(KVWHATSTHIS_CURSOR));
  SendMessageW(Frame(), WM_KEYDOWN, VK_ESCAPE, 0);
  ExpectModeOff();
  // Esc opens no popup, so here the mouse must be entirely free.
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ShellWhatsThis, AMenuCommandOpensItsTopicInsteadOfRunning) {
  // The neighbours mark the edges of a range: 41550 and 41575 lead to topic 3200, while 41549 and
  // 41576, one step outside, have no topic and give 0.
  const struct {
    UINT command;
    DWORD topic;
  } topics[] = {{41550, 3200}, {41575, 3200}, {41549, 0}, {41576, 0},    {7794, 11550},
                {7795, 11600}, {40118, 1450}, {41706, 3801}, {8499, 11950}, {KVCMD_FILE_SAVE, 0}};
  for (const auto& t : topics) EXPECT_EQ(WhatsThis_TopicOfCommand(t.command), t.topic) << t.command;
  EXPECT_EQ(WhatsThis_TopicOfSysCommand(SC_CLOSE), 1055u);
  EXPECT_EQ(WhatsThis_TopicOfSysCommand(0xF160), 1055u);

  // The command would toggle this mode, so an unchanged value shows that it did not run.
  const BOOL ripple = Frame_Modes().rippleEdits;
  Command(KVCMD_HELP_WHATS_THIS);
  Command(KVCMD_OPTIONS_RIPPLE_EDITS);
  EXPECT_EQ(Frame_Modes().rippleEdits, ripple) << "the command is explained, not carried out";
  ExpectModeOff();
  Command(KVCMD_HELP_WHATS_THIS);
  SendMessageW(Frame(), WM_ACTIVATEAPP, FALSE, 0);
  EXPECT_EQ(fixture_->frame()->contextHelpMode, 0u) << "switching away ends the mode";
}

TEST_F(ShellWhatsThis, AClickOnAToolbarButtonShowsItsPopupText) {
  Command(40430);
  HWND toolbar = Toolbar_MainToolbar();
  ASSERT_NE(toolbar, nullptr);
  ShowWindow(Frame(), SW_SHOW);
  shell_test::PumpAll();
  RECT save{};
  ASSERT_EQ(Toolbar_GetMainButtonRect(fixture_->frame(), KVCMD_FILE_SAVE, &save), S_OK);
  POINT at{(save.left + save.right) / 2, (save.top + save.bottom) / 2};
  // The button's rectangle is in toolbar coordinates, but the frame holds the capture in this mode
  // and takes the click in its own client coordinates.
  MapWindowPoints(toolbar, Frame(), &at, 1);
  Command(KVCMD_HELP_WHATS_THIS);
  SendMessageW(Frame(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  ExpectModeOff();
  HWND popup = FindWindowW(PLAT_HELPPOPUP_CLASS, nullptr);
  ASSERT_NE(popup, nullptr);
  WCHAR text[64] = {};
  GetWindowTextW(popup, text, 64);
  EXPECT_EQ(std::u16string(text), u"Saves the project.");
  EXPECT_EQ(GetCapture(), popup) << "the popup holds the mouse until the next click";
}

}  // namespace
