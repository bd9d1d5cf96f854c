// Dialogs driven by injected keys and mouse clicks: tab order, groups, the
// default button, Escape, mnemonics, the modal loop and scripted answers;
// and how a small dialog looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "dialog_support.h"
#include "fixtures/dlgmodule/dlgmodule_ids.h"
#include "tests/platform/gdi/gdi_support.h"
#include "support/test_env.h"
#include "win_support.h"

using namespace dlg_test;

namespace {

// Drives dialogs and message boxes with injected keys and clicks and checks focus, commands,
// results and looks. For a modeless dialog a test injects input, calls Pump and then reads the
// focus, the styles or what RecordingProc gathered. A modal call returns only when its dialog
// ends, so there the test sets g_onIdle beforehand and IdleHandler runs it inside the loop. The
// fixtures build on each other: DialogInput loads the module with the templates, DialogModal adds
// an owner and the idle hook, and MessageBoxWindow has message boxes shown as dialogs.
void PressKey(UINT vk) {
  Plat_InjectKey(vk, true);
  Plat_InjectKey(vk, false);
}

class DialogInput : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorded().clear();
    SetEndOnCommand(false);
    module_ = LoadDialogModule();
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // The dialog goes before the module whose template it was made from. A test may have closed it
    // already, hence the IsWindow check.
    if (dlg_ && IsWindow(dlg_)) DestroyWindow(dlg_);
    if (module_) FreeLibrary(module_);
    // An answer left unused would otherwise end a dialog in a later test.
    Plat_ClearModalAnswers();
    win_test::SetHandler(nullptr);
    win_test::Reset();
  }
  // The options dialog, shown and pumped.
  HWND Options() {
    // The handle is kept in dlg_ so that TearDown destroys the dialog.
    dlg_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, RecordingProc, 0);
    ShowWindow(dlg_, SW_SHOW);
    Pump(dlg_);
    return dlg_;
  }
  int FocusId() { return GetDlgCtrlID(GetFocus()); }
  HMODULE module_ = nullptr;
  HWND dlg_ = nullptr;
};

TEST_F(DialogInput, TabWalksTheTabStopsBothWays) {
  HWND dlg = Options();
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(FocusId(), IDC_NAME);
  std::vector<int> order;
  // The dialog has eight tab stops, so eight presses visit each once and end where they began,
  // which also shows the wrap at the end.
  for (int i = 0; i < 8; ++i) {
    PressKey(VK_TAB);
    Pump(dlg);
    order.push_back(FocusId());
  }
  EXPECT_EQ(order, (std::vector<int>{IDC_COUNT, IDC_LOUD, IDC_LOW, IDC_MID, IDC_HIGH, IDOK, IDCANCEL, IDC_NAME}));
  // Shift stays down for the whole Tab press, which turns the direction round: from the name field
  // back over the start to Cancel.
  Plat_InjectKey(VK_SHIFT, true);
  PressKey(VK_TAB);
  Plat_InjectKey(VK_SHIFT, false);
  Pump(dlg);
  EXPECT_EQ(FocusId(), IDCANCEL);
  // Tabbing into an edit field selects its text.
  SetDlgItemTextW(dlg, IDC_NAME, u"abc");
  PressKey(VK_TAB);
  Pump(dlg);
  // The start values differ from the expected 0 and 3, so a message that wrote nothing would be
  // noticed.
  DWORD a = 9, b = 9;
  SendDlgItemMessageW(dlg, IDC_NAME, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 3u);
  // Disabled and hidden controls are passed over.
  EnableWindow(GetDlgItem(dlg, IDC_COUNT), FALSE);
  ShowWindow(GetDlgItem(dlg, IDC_LOUD), SW_HIDE);
  // Going forward from the name field skips the disabled count and the hidden check box and lands
  // on the first radio button; the next call goes the same way back.
  EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, IDC_NAME), FALSE), GetDlgItem(dlg, IDC_LOW));
  EXPECT_EQ(GetNextDlgTabItem(dlg, GetDlgItem(dlg, IDC_LOW), TRUE), GetDlgItem(dlg, IDC_NAME));
}

TEST_F(DialogInput, TabGoesIntoChildDialogsThatHoldControls) {
  Template outer(true, WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 160, 100, u"Outer");
  outer.Item(0x81, u"", 10, WS_TABSTOP, 4, 4, 60, 12).Item(0x80, u"OK", IDOK, WS_TABSTOP, 4, 80, 40, 14);
  dlg_ = CreateDialogIndirectParamW(nullptr, outer.get(), nullptr, RecordingProc, 0);
  ASSERT_NE(dlg_, nullptr);
  // DS_CONTROL makes the page part of its parent's tab order. It also takes the caption away,
  // which the style check below confirms.
  Template inner(true, WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_SETFONT, 70, 4, 80, 60, u"");
  inner.Item(0x81, u"", 21, WS_TABSTOP, 0, 0, 60, 12).Item(0x81, u"", 22, WS_TABSTOP, 0, 16, 60, 12);
  HWND page = CreateDialogIndirectParamW(nullptr, inner.get(), dlg_, RecordingProc, 0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(GetWindowLongW(page, GWL_STYLE) & WS_CAPTION, 0);
  // Sets a known starting point, whatever had the focus once the page was made.
  SendMessageW(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg_, 10)), TRUE);
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) {
    PressKey(VK_TAB);
    Pump(dlg_);
    order.push_back(FocusId());
  }
  // The page was created after the outer controls, so its two fields come after OK and before the
  // wrap to field 10.
  EXPECT_EQ(order, (std::vector<int>{IDOK, 21, 22, 10}));
  EXPECT_EQ(GetNextDlgGroupItem(dlg_, GetDlgItem(page, 21), FALSE), GetDlgItem(page, 22));
}

TEST_F(DialogInput, EnterPressesTheDefaultButtonAndEscapeCancels) {
  HWND dlg = Options();
  ASSERT_EQ(FocusId(), IDC_NAME);
  PressKey(VK_RETURN);
  Pump(dlg);
  PressKey(VK_ESCAPE);
  Pump(dlg);
  EXPECT_EQ(Commands(), (std::vector<int>{IDOK, IDCANCEL}));
  // A new default button takes Enter; a focused push button takes it first.
  Recorded().clear();
  // Besides storing the id, this message must swap the two buttons' styles, which the next checks
  // read.
  SendMessageW(dlg, DM_SETDEFID, IDCANCEL, 0);
  EXPECT_EQ(SendMessageW(dlg, DM_GETDEFID, 0, 0), MAKELRESULT(IDCANCEL, DC_HASDEFID));
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dlg, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dlg, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  PressKey(VK_RETURN);
  Pump(dlg);
  // With TRUE as lParam, wParam is the window that gets the focus, not a direction.
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDOK)), TRUE);
  // The focused push button looks like the default while it has the focus.
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dlg, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dlg, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  PressKey(VK_RETURN);
  Pump(dlg);
  // The first Enter came from the edit field and went to the new default, Cancel; the second went
  // to the focused OK button.
  EXPECT_EQ(Commands(), (std::vector<int>{IDCANCEL, IDOK}));
  // Keys an edit field wants stay with it.
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDC_NAME)), TRUE);
  Plat_InjectChar(u'x');
  // The left arrow would move the focus between controls if the edit field did not claim it.
  PressKey(VK_LEFT);
  Pump(dlg);
  EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_NAME)), u"x");
  // With the focus off the push buttons, the default look goes back to Cancel, the id set with
  // DM_SETDEFID.
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dlg, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dlg, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
  EXPECT_EQ(FocusId(), IDC_NAME);
}

TEST_F(DialogInput, ArrowsMoveThroughAutoRadioGroupCheckingAsTheyGo) {
  HWND dlg = Options();
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDC_LOW)), TRUE);
  std::vector<int> focus, checked;
  // From the low button, three steps down reach middle, high and low again; one step up then wraps
  // to high.
  for (UINT vk : {VK_DOWN, VK_DOWN, VK_DOWN, VK_UP}) {
    PressKey(vk);
    Pump(dlg);
    focus.push_back(FocusId());
    // Ends as the id of the one checked button, 0 if none is checked, or -1 if more than one is.
    // With low and middle both checked it goes from 0 to the low id and then to -1.
    int on = 0;
    for (int id : {IDC_LOW, IDC_MID, IDC_HIGH})
      if (IsDlgButtonChecked(dlg, id)) on = on ? -1 : id;
    checked.push_back(on);
  }
  // The group ends at OK (WS_GROUP) and goes round.
  EXPECT_EQ(focus, (std::vector<int>{IDC_MID, IDC_HIGH, IDC_LOW, IDC_HIGH}));
  // Equal lists mean that each arrow checked the button it reached and cleared the one it left.
  EXPECT_EQ(checked, focus);
  // The checked radio button is the group's only tab stop now.
  EXPECT_FALSE(GetWindowLongW(GetDlgItem(dlg, IDC_LOW), GWL_STYLE) & WS_TABSTOP);
  EXPECT_TRUE(GetWindowLongW(GetDlgItem(dlg, IDC_HIGH), GWL_STYLE) & WS_TABSTOP);
  // OK opens a group of its own, and Cancel is the next control in it.
  EXPECT_EQ(GetNextDlgGroupItem(dlg, GetDlgItem(dlg, IDOK), FALSE), GetDlgItem(dlg, IDCANCEL));
}

TEST_F(DialogInput, MnemonicsClickButtonsAndLabelsFocusTheirField) {
  HWND dlg = Options();
  // OK takes no characters, so the letters typed next are looked up as mnemonics.
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDOK)), TRUE);
  Plat_InjectChar(u'L');
  Pump(dlg);
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_LOUD), static_cast<UINT>(BST_CHECKED));
  // A mnemonic moves the focus to the button as well as clicking it.
  EXPECT_EQ(FocusId(), IDC_LOUD);
  Plat_InjectChar(u'h');
  Pump(dlg);
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_HIGH), static_cast<UINT>(BST_CHECKED));
  Plat_InjectChar(u'n');  // "&Name:" hands the focus to the edit field after it
  Pump(dlg);
  EXPECT_EQ(FocusId(), IDC_NAME);
  // In the edit field the same letter is typed.
  Plat_InjectChar(u'l');
  Pump(dlg);
  EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_NAME)), u"l");
  // The box is still checked, so the typed letter did not click it a second time.
  EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_LOUD), static_cast<UINT>(BST_CHECKED));
}

// Modal runs: the owner's WM_ENTERIDLE is where the test acts.
HWND g_owner = nullptr;
// Starts as true, so finding it false proves that the hook ran while the owner was disabled.
bool g_ownerWasEnabled = true;
// Counts the owner's idle messages from dialogs. It is 0 after a call that never entered the modal
// loop.
int g_idle = 0;
// A plain function pointer, so hooks cannot capture anything and must hand their findings back
// through globals.
void (*g_onIdle)(HWND dlg) = nullptr;

// Runs the hook inside a modal loop, where the dialog is up and waiting for input. It only
// watches: returning false leaves each message unclaimed.
bool IdleHandler(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT*) {
  // The count is the last condition, so it goes up only for the owner's dialog idle messages. Just
  // the first one acts; the loop may go idle again after the injected input, and that input must
  // not be repeated.
  if (h == g_owner && m == WM_ENTERIDLE && w == MSGF_DIALOGBOX && g_idle++ == 0) {
    g_ownerWasEnabled = IsWindowEnabled(g_owner) != FALSE;
    if (g_onIdle) g_onIdle(reinterpret_cast<HWND>(l));
  }
  return false;
}

class DialogModal : public DialogInput {
 protected:
  void SetUp() override {
    // The base fixture loads the module first, and its TearDown also takes off the handler set
    // below.
    DialogInput::SetUp();
    g_owner = win_test::MakeTop(50, 50, 400, 300);
    g_idle = 0;
    g_ownerWasEnabled = true;
    g_onIdle = nullptr;
    win_test::SetHandler(IdleHandler);
  }
};

TEST_F(DialogModal, ClickOnAButtonEndsTheModalLoopWithItsResult) {
  // Makes a command end the dialog, with the command's id as the result of the modal call.
  SetEndOnCommand(true);
  g_onIdle = [](HWND dlg) {
    POINT p = CentreOf(GetDlgItem(dlg, IDCANCEL));
    Plat_InjectClick(p.x, p.y, 0);
  };
  INT_PTR r = DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_OPTIONS), g_owner, RecordingProc, 3);
  EXPECT_EQ(r, IDCANCEL);
  // The owner is disabled while the dialog runs, and must be enabled and active again once the
  // call returns.
  EXPECT_FALSE(g_ownerWasEnabled);
  EXPECT_TRUE(IsWindowEnabled(g_owner));
  EXPECT_EQ(GetActiveWindow(), g_owner);
  // #32770 is the window class of dialogs, so this checks that none with that title is left.
  EXPECT_EQ(FindWindowW(u"#32770", u"Options"), nullptr);
  ASSERT_FALSE(Recorded().empty());
  EXPECT_EQ(Commands(), std::vector<int>{IDCANCEL});
}

TEST_F(DialogModal, EnterInTheModalLoopPressesTheDefaultButton) {
  SetEndOnCommand(true);
  g_onIdle = [](HWND) { PressKey(VK_RETURN); };
  Template t(false, WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME, 10, 10, 100, 40, u"Ask");
  // "No" is the template's default button, but "Yes" is the first tab stop and so gets the focus.
  // A focused push button takes Enter before the default does.
  t.Item(0x80, u"Yes", IDYES, BS_PUSHBUTTON | WS_TABSTOP, 5, 20, 40, 14)
      .Item(0x80, u"No", IDNO, BS_DEFPUSHBUTTON | WS_TABSTOP, 50, 20, 40, 14);
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.get(), g_owner, RecordingProc, 0), IDYES)
      << "the first tab stop has the focus and takes Enter";
  Recorded().clear();
  // The hook acts only when the count is 0. Without this the second dialog would get no key and
  // the call would not return.
  g_idle = 0;
  g_onIdle = [](HWND dlg) {
    SendMessageW(dlg, WM_NEXTDLGCTL, 0, 0);  // to "No"
    PressKey(VK_RETURN);
  };
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.get(), g_owner, RecordingProc, 0), IDNO);
}

TEST_F(DialogModal, ScriptedAnswerEndsTheDialogAfterItsInit) {
  // The answer is stored before the call, which takes it instead of waiting for input.
  Plat_PushModalAnswer(PlatModalKind::Dialog, 42);
  INT_PTR r = DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_OPTIONS), g_owner, RecordingProc, 8);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(Plat_ModalAnswersUsed(PlatModalKind::Dialog), 1);
  EXPECT_EQ(g_idle, 0) << "no loop ran";
  ASSERT_FALSE(Recorded().empty());
  // The dialog is still created and initialised with the caller's parameter, and WM_INITDIALOG is
  // the last message recorded.
  EXPECT_EQ(Recorded().back().msg, static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(Recorded().back().lParam, 8);
  EXPECT_TRUE(IsWindowEnabled(g_owner));
  EXPECT_EQ(FindWindowW(u"#32770", u"Options"), nullptr);
}

TEST_F(DialogModal, TheDesktopAsOwnerStaysEnabled) {
  Plat_PushModalAnswer(PlatModalKind::Dialog, IDOK);
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), GetDesktopWindow(), RecordingProc, 0), IDOK);
  // A modal dialog disables its owner, but the desktop must be spared.
  EXPECT_TRUE(IsWindowEnabled(GetDesktopWindow()));
  // A dialog made only to be measured, with the desktop as its parent.
  dlg_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), GetDesktopWindow(), RecordingProc, 0);
  ASSERT_NE(dlg_, nullptr);
  RECT r;
  GetWindowRect(dlg_, &r);
  EXPECT_GT(r.right - r.left, 100);
}

TEST_F(DialogModal, EndDialogFromInitEndsWithoutALoop) {
  auto endAtOnce = [](HWND dlg, UINT msg, WPARAM, LPARAM) -> INT_PTR {
    // Ending the dialog while it is still being initialised must keep the result 7 and skip the
    // loop.
    if (msg == WM_INITDIALOG) EndDialog(dlg, 7);
    return FALSE;
  };
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), g_owner, endAtOnce, 0), 7);
  EXPECT_EQ(g_idle, 0);
  // Without a dialog to end, the call reports failure.
  EXPECT_FALSE(EndDialog(nullptr, 1));
}

// Message boxes as dialogs.
class MessageBoxWindow : public DialogModal {
 protected:
  void SetUp() override {
    DialogModal::SetUp();
    Plat_ShowMessageBoxWindows(TRUE);
  }
  void TearDown() override {
    // The mode is not tied to the fixture, so it is switched off again for the tests that follow.
    Plat_ShowMessageBoxWindows(FALSE);
    DialogModal::TearDown();
  }
};

std::vector<std::u16string> g_buttons;
std::u16string g_text, g_title;

// Copies a message box's title, text and button captions into the globals. It has to run from the
// idle hook, because the box is gone once the call returns.
void ReadBox(HWND dlg) {
  g_buttons.clear();
  g_title = TextOf(dlg);
  // 0xFFFF is the id of the static that holds the message text.
  g_text = TextOf(GetDlgItem(dlg, 0xFFFF));
  // Goes through the children in window order and keeps those that call themselves buttons, which
  // leaves out the icon and the text.
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (SendMessageW(c, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) g_buttons.push_back(TextOf(c));
}

TEST_F(MessageBoxWindow, EnterAnswersWithTheDefaultButton) {
  g_onIdle = [](HWND dlg) {
    ReadBox(dlg);
    PressKey(VK_RETURN);
  };
  // MB_DEFBUTTON2 makes the second of Yes, No and Cancel the default, so Enter answers No.
  EXPECT_EQ(MessageBoxW(g_owner, u"Save the song?", u"TARN", MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2),
            IDNO);
  EXPECT_EQ(g_title, u"TARN");
  EXPECT_EQ(g_text, u"Save the song?");
  // The captions are read raw, with the "&" that marks the mnemonic.
  EXPECT_EQ(g_buttons, (std::vector<std::u16string>{u"&Yes", u"&No", u"Cancel"}));
  EXPECT_TRUE(IsWindowEnabled(g_owner));
}

TEST_F(MessageBoxWindow, EscapeAnswersCancelOrOkAndIsIgnoredOtherwise) {
  g_onIdle = [](HWND) { PressKey(VK_ESCAPE); };
  EXPECT_EQ(MessageBoxW(g_owner, u"Go on?", u"TARN", MB_OKCANCEL), IDCANCEL);
  // Lets the hook act again for the next box in the same test.
  g_idle = 0;
  // A lone OK button also stands for closing the box, so Escape answers OK.
  EXPECT_EQ(MessageBoxW(g_owner, u"Done.", u"TARN", MB_OK | MB_ICONINFORMATION), IDOK);
  // Without Cancel (or a lone OK) Escape does nothing; Enter then answers.
  g_idle = 0;
  g_onIdle = [](HWND) {
    PressKey(VK_ESCAPE);
    PressKey(VK_RETURN);
  };
  // Yes is the default here, so this answer comes from the Enter that follows the ignored Escape.
  EXPECT_EQ(MessageBoxW(g_owner, u"Replace?", u"TARN", MB_YESNO | MB_ICONEXCLAMATION), IDYES);
}

RECT g_icon, g_textRect, g_client;
std::vector<RECT> g_buttonRects;

// Gives a control's rectangle in the dialog's client coordinates. The rectangle is mapped as two
// points, its top left and bottom right corners, from the screen (the null window) to the dialog.
RECT InDialog(HWND dlg, HWND c) {
  RECT r;
  GetWindowRect(c, &r);
  MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(MessageBoxWindow, PartsAreLaidOutAroundTheText) {
  g_onIdle = [](HWND dlg) {
    // With TARN_DIALOG_PNG set, the box is also saved to that path so that someone can look at it;
    // the checks do not depend on it.
    if (const char* out = std::getenv("TARN_DIALOG_PNG")) Plat_SaveWindowPng(dlg, Plat_LinuxToWinPath(out).c_str());
    g_buttonRects.clear();
    GetClientRect(dlg, &g_client);
    g_icon = InDialog(dlg, GetDlgItem(dlg, 20));
    g_textRect = InDialog(dlg, GetDlgItem(dlg, 0xFFFF));
    // Collected in the order they should stand from left to right, which the loop below relies on.
    for (int id : {IDABORT, IDRETRY, IDIGNORE}) g_buttonRects.push_back(InDialog(dlg, GetDlgItem(dlg, id)));
    // Ends the box from inside the loop without any key or click.
    EndDialog(dlg, IDIGNORE);
  };
  std::u16string text = u"The disc could not be written.\nThe drive reported a buffer underrun at 73%.";
  EXPECT_EQ(MessageBoxW(g_owner, text.c_str(), u"Burn", MB_ABORTRETRYIGNORE | MB_ICONHAND), IDIGNORE);
  EXPECT_EQ(g_icon.right - g_icon.left, g_icon.bottom - g_icon.top);
  EXPECT_LE(g_icon.right, g_textRect.left);
  ASSERT_EQ(g_buttonRects.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const RECT& b = g_buttonRects[i];
    // The buttons must clear whichever of the text and the icon reaches further down.
    EXPECT_GE(b.top, std::max(g_textRect.bottom, g_icon.bottom));
    EXPECT_EQ(b.top, g_buttonRects[0].top);
    EXPECT_LE(b.bottom, g_client.bottom);
    // The first button has no left neighbour to compare with.
    if (i) {
      EXPECT_GT(b.left, g_buttonRects[i - 1].right);
    }
  }
  // The row is centred and everything is inside.
  EXPECT_LE(std::abs(g_buttonRects[0].left - (g_client.right - g_buttonRects[2].right)), 2);
  EXPECT_LE(g_textRect.right, g_client.right);
  EXPECT_GT(g_icon.left, 0);
}

TEST_F(MessageBoxWindow, ScriptedAnswersAndTheNoWindowModeStay) {
  Plat_PushModalAnswer(PlatModalKind::MessageBox, IDRETRY);
  EXPECT_EQ(MessageBoxW(g_owner, u"Disc not ready.", u"TARN", MB_RETRYCANCEL | MB_ICONHAND), IDRETRY);
  EXPECT_EQ(g_idle, 0);
  Plat_ClearModalAnswers();
  // With the windows off and no scripted answer, the text goes to stderr and the default button is
  // the answer, here the second one, No.
  Plat_ShowMessageBoxWindows(FALSE);
  testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"No display.", u"TARN", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[TARN] No display.\n");
  EXPECT_EQ(g_idle, 0);
}

TEST_F(DialogInput, SmallDialogLooksAsBefore) {
  // The picture is compared with a stored one, so the text has to be drawn in the fixed test font.
  Plat_GdiUseTestFont(TRUE);
  Template t(false, WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME | WS_VISIBLE, 0, 0, 120, 76, u"Look");
  t.Item(0x82, u"&Tempo:", 10, SS_LEFT, 6, 6, 40, 8)
      .Item(0x82, u"", 11, SS_ETCHEDHORZ, 6, 18, 108, 2)
      .Item(0x80, u"Loop", 12, BS_AUTOCHECKBOX | WS_TABSTOP, 6, 22, 50, 10)
      .Item(0x80, u"Band", 13, BS_GROUPBOX, 60, 22, 54, 26)
      .Item(0x80, u"A", 14, BS_AUTORADIOBUTTON | WS_GROUP, 66, 32, 40, 10)
      .Item(0x80, u"OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 6, 56, 50, 14)
      .Item(0x80, u"Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 64, 56, 50, 14);
  dlg_ = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, RecordingProc, 0);
  ASSERT_NE(dlg_, nullptr);
  // Checks one box and one radio button so that both marks are part of the picture.
  CheckDlgButton(dlg_, 12, BST_CHECKED);
  CheckDlgButton(dlg_, 14, BST_CHECKED);
  UpdateWindow(dlg_);
  Pump(dlg_);
  tarn_test::TempDir dir;
  ASSERT_TRUE(Plat_SaveWindowPng(dlg_, dir.winPath("dialog.png").c_str()));
  // The font setting is shared, so it is switched back as soon as the picture is saved.
  Plat_GdiUseTestFont(FALSE);
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(gdi_test::ReadPng(dir.file("dialog.png"), px, w, h));
  // The canvas takes its size from the picture just read, so the copied pixels fill it exactly.
  gdi_test::MemCanvas canvas(w, h);
  std::copy(px.begin(), px.end(), canvas.bits);
  gdi_test::ExpectGolden("dialog_small", canvas);
}

}  // namespace
