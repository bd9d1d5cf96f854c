// Dialogs made from templates (compiled resources and memory), the damaged
// templates refused, and the item helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "fixtures/dlgmodule/dlgmodule_ids.h"
#include "platform/gdi/resimage.h"
#include "platform/window/dialog_internal.h"
#include "win_support.h"

using namespace dlg_test;

namespace {

// Loads the fixture module afresh for each test. A test stores its dialog in dlg_, so that it is
// destroyed even when an ASSERT leaves the test early.
class Dialog : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorded().clear();
    module_ = LoadDialogModule();
    ASSERT_NE(module_, nullptr);
  }
  void TearDown() override {
    // IsWindow is needed because some tests destroy dlg_ themselves and leave the old handle in
    // it. The window goes before the module it was made from.
    if (dlg_ && IsWindow(dlg_)) DestroyWindow(dlg_);
    if (module_) FreeLibrary(module_);
    win_test::Reset();
  }
  // Returns a copy, so a test can overwrite bytes without touching the loaded resource. The id
  // must exist in the module: the lookup's result is used unchecked.
  std::vector<BYTE> ResourceBytes(int id) {
    HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(id), RT_DIALOG);
    auto* p = static_cast<const BYTE*>(LockResource(LoadResource(module_, r)));
    return std::vector<BYTE>(p, p + SizeofResource(module_, r));
  }
  HMODULE module_ = nullptr;
  HWND dlg_ = nullptr;
};

std::u16string ClassOf(HWND h) {
  WCHAR buf[64] = {};
  GetClassNameW(h, buf, 64);
  return buf;
}

TEST_F(Dialog, CompiledTemplateMakesItsControlsInDialogUnitsOfItsFont) {
  dlg_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, RecordingProc, 77);
  ASSERT_NE(dlg_, nullptr);
  EXPECT_EQ(ClassOf(dlg_), u"#32770");
  EXPECT_EQ(TextOf(dlg_), u"Options");
  EXPECT_EQ(ClassOf(GetDlgItem(dlg_, IDC_LABEL)), u"Static");
  EXPECT_EQ(ClassOf(GetDlgItem(dlg_, IDC_NAME)), u"Edit");
  EXPECT_EQ(ClassOf(GetDlgItem(dlg_, IDC_LOUD)), u"Button");
  EXPECT_EQ(TextOf(GetDlgItem(dlg_, IDC_LOUD)), u"&Loud");
  EXPECT_EQ(GetDlgCtrlID(GetDlgItem(dlg_, IDOK)), IDOK);
  EXPECT_EQ(GetWindowLongW(dlg_, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME, WS_EX_DLGMODALFRAME);

  // The font of the template, given to the dialog procedure first and then
  // to every control; the units are measured from it.
  ASSERT_GE(Recorded().size(), 2u);
  // The procedure sees WM_SETFONT before WM_INITDIALOG, so the font is read from the first record
  // and the start parameter from the last.
  EXPECT_EQ(Recorded()[0].msg, static_cast<UINT>(WM_SETFONT));
  HFONT font = reinterpret_cast<HFONT>(Recorded()[0].wParam);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(dlg_, WM_GETFONT, 0, 0)), font);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendDlgItemMessageW(dlg_, IDC_NAME, WM_GETFONT, 0, 0)), font);
  WCHAR face[LF_FACESIZE] = {};
  HDC dc = CreateCompatibleDC(nullptr);
  // The face is read back through a memory DC. The old font is selected again before DeleteDC, so
  // the dialog's font isn't left selected in a DC being deleted.
  HGDIOBJ old = SelectObject(dc, font);
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, old);
  DeleteDC(dc);
  EXPECT_EQ(std::u16string(face), u"MS Shell Dlg");

  // WM_INITDIALOG last, with the parameter and the first tab stop.
  EXPECT_EQ(Recorded().back().msg, static_cast<UINT>(WM_INITDIALOG));
  EXPECT_EQ(Recorded().back().lParam, 77);
  EXPECT_EQ(reinterpret_cast<HWND>(Recorded().back().wParam), GetDlgItem(dlg_, IDC_NAME));

  // Edges in dialog units, not a position and size: the control is 100 wide and 14 high. With a
  // base width of 6 pixels, for example, the left edge would be 40 * 6 / 4 = 60.
  RECT expect{40, 7, 140, 21};
  ASSERT_TRUE(MapDialogRect(dlg_, &expect));
  RECT got;
  GetWindowRect(GetDlgItem(dlg_, IDC_NAME), &got);
  // Passing the rectangle as two points turns both corners from screen into client coordinates,
  // the ones MapDialogRect's result is compared in.
  MapWindowPoints(nullptr, dlg_, reinterpret_cast<POINT*>(&got), 2);
  EXPECT_EQ(got.left, expect.left);
  EXPECT_EQ(got.top, expect.top);
  EXPECT_EQ(got.right, expect.right);
  EXPECT_EQ(got.bottom, expect.bottom);
  // The template's 180 by 120 units describe the client area, so the frame and caption must come
  // on top of them.
  RECT client, size{0, 0, 180, 120};
  MapDialogRect(dlg_, &size);
  GetClientRect(dlg_, &client);
  EXPECT_EQ(client.right, size.right);
  EXPECT_EQ(client.bottom, size.bottom);
  // Not WS_VISIBLE in the template: made hidden.
  EXPECT_FALSE(IsWindowVisible(dlg_));
  // The low word is the default button's id, the high word the flag saying there is one.
  EXPECT_EQ(SendMessageW(dlg_, DM_GETDEFID, 0, 0), MAKELRESULT(IDOK, DC_HASDEFID));
}

TEST_F(Dialog, ClassicTemplateIsCentredOnTheScreenWithItsMenu) {
  dlg_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), nullptr, RecordingProc, 0);
  ASSERT_NE(dlg_, nullptr);
  HMENU menu = GetMenu(dlg_);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 0), static_cast<UINT>(IDCANCEL));
  RECT client, size{0, 0, 100, 50};
  GetClientRect(dlg_, &client);
  MapDialogRect(dlg_, &size);
  EXPECT_EQ(client.bottom, size.bottom) << "the menu bar is outside the template's size";
  // The icon named by the template, the control sized to it.
  HWND note = GetDlgItem(dlg_, IDC_NOTE);
  // LoadIconW gives the same shared handle for the same resource, so comparing handles is enough
  // to identify the icon.
  HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(IDI_NOTE));
  EXPECT_EQ(SendMessageW(note, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(icon));
  RECT nr;
  GetClientRect(note, &nr);
  EXPECT_EQ(nr.right, 32);
  EXPECT_EQ(nr.bottom, 32);
  EXPECT_EQ(TextOf(GetDlgItem(dlg_, IDC_LABEL)), u"Plain");
  // The mask keeps the static control's type bits and drops the window style bits such as
  // WS_CHILD.
  EXPECT_EQ(GetWindowLongW(GetDlgItem(dlg_, IDC_LABEL), GWL_STYLE) & SS_TYPEMASK, SS_CENTER);
  RECT r;
  GetWindowRect(dlg_, &r);
  SIZE screen = Plat_ScreenSize();
  // One pixel of slack, since both halvings round: a 101 pixel wide window can't sit exactly in
  // the middle of an even screen width.
  EXPECT_LE(std::abs((r.left + r.right) / 2 - screen.cx / 2), 1);
  EXPECT_LE(std::abs((r.top + r.bottom) / 2 - screen.cy / 2), 1);
}

TEST_F(Dialog, InMemoryTemplatesOfBothFormsMakeTheSameDialog) {
  for (bool ex : {false, true}) {
    SCOPED_TRACE(ex ? "DLGTEMPLATEEX" : "DLGTEMPLATE");
    Recorded().clear();
    Template t(ex, WS_POPUP | WS_CAPTION | DS_SETFONT | WS_VISIBLE, 20, 20, 120, 60, u"Memory");
    // The label has no WS_TABSTOP, so the edit field 11 is the first tab stop although it is the
    // second item. Both ways to name a class are used, by atom and by string.
    t.Item(0x82, u"Label", 10, SS_RIGHT, 4, 4, 60, 8)
        .Item(0x81, u"text", 11, WS_TABSTOP | WS_BORDER, 4, 16, 60, 12)
        .Item(u"button", u"Go", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 70, 40, 40, 14);
    dlg_ = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, RecordingProc, 5);
    ASSERT_NE(dlg_, nullptr);
    EXPECT_TRUE(IsWindowVisible(dlg_));
    EXPECT_EQ(TextOf(dlg_), u"Memory");
    EXPECT_EQ(TextOf(GetDlgItem(dlg_, 11)), u"text");
    // The template says "button"; the class name comes back as it was registered, so class lookup
    // must ignore case.
    EXPECT_EQ(ClassOf(GetDlgItem(dlg_, IDOK)), u"Button");
    // Returning TRUE from WM_INITDIALOG puts the focus on the first tab stop.
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg_, 11));
    // Destroyed inside the loop, so the next form starts without the previous dialog. After the
    // last pass dlg_ holds a dead handle, which TearDown checks for.
    DestroyWindow(dlg_);
  }
}

TEST_F(Dialog, ShellFontSizeAndEmptyDialogs) {
  // 0x7FFF points: the message-box font, not a giant one.
  Template shell(true, WS_POPUP | DS_SETFONT | WS_VISIBLE, 0, 0, 40, 40, u"Shell", 0x7FFF);
  dlg_ = CreateDialogIndirectParamW(nullptr, shell.get(), nullptr, RecordingProc, 0);
  ASSERT_NE(dlg_, nullptr);
  Template eight(true, WS_POPUP | DS_SETFONT, 0, 0, 40, 40, u"Eight", 8);
  HWND other = CreateDialogIndirectParamW(nullptr, eight.get(), nullptr, RecordingProc, 0);
  ASSERT_NE(other, nullptr);
  // The same 40 units mapped through both dialogs: equal pixel sizes mean that 0x7FFF led to the
  // same base units as 8 points.
  RECT a{0, 0, 40, 40}, b{0, 0, 40, 40};
  MapDialogRect(dlg_, &a);
  MapDialogRect(other, &b);
  EXPECT_EQ(a.right, b.right);
  EXPECT_EQ(a.bottom, b.bottom);
  DestroyWindow(other);
  // Without controls the dialog itself takes the keys.
  EXPECT_EQ(GetFocus(), dlg_);
  // A font given later stays the caller's; the template's goes with the
  // dialog.
  HFONT given = CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
  // Must be read before WM_SETFONT, after which WM_GETFONT would answer with the new font.
  HFONT own = reinterpret_cast<HFONT>(SendMessageW(dlg_, WM_GETFONT, 0, 0));
  SendMessageW(dlg_, WM_SETFONT, reinterpret_cast<WPARAM>(given), 0);
  DestroyWindow(dlg_);
  LOGFONTW lf;
  // GetObjectW serves as a probe here: it returns a byte count for a live font and 0 for a deleted
  // one.
  EXPECT_GT(GetObjectW(given, sizeof lf, &lf), 0);
  EXPECT_EQ(GetObjectW(own, sizeof lf, &lf), 0);
  DeleteObject(given);
}

TEST_F(Dialog, DamagedTemplatesAreRefused) {
  // Every truncation of a compiled template fails cleanly; the whole reads.
  for (int id : {IDD_OPTIONS, IDD_CLASSIC}) {
    std::vector<BYTE> bytes = ResourceBytes(id);
    PlatDlgTemplate t;
    // The whole template has to parse first, otherwise the refusals below would prove nothing
    // about the cuts.
    ASSERT_TRUE(PlatParseDialogTemplate(bytes.data(), bytes.size(), &t));
    // Cuts run from 0 to one byte short of the full size, so the empty template and the loss of
    // just the last byte are both covered.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
      ASSERT_FALSE(PlatParseDialogTemplate(bytes.data(), cut, &t)) << "cut at " << cut;
  }
  // A count the template cannot hold.
  std::vector<BYTE> bytes = ResourceBytes(IDD_OPTIONS);
  // Offset 16 is the item count of the extended form, as in Template::countOffset(). The two bytes
  // claim 65535 items while the data still holds the original few.
  bytes[16] = 0xFF;
  bytes[17] = 0xFF;
  PlatDlgTemplate t;
  EXPECT_FALSE(PlatParseDialogTemplate(bytes.data(), bytes.size(), &t));

  // Unknown control classes fail the dialog (and leave no window behind).
  Template bad(false, WS_POPUP | DS_SETFONT, 0, 0, 50, 50, u"Bad");
  // 0x99 lies outside the predefined class atoms, which run from 0x80 to 0x85.
  bad.Item(0x99, u"?", 1, 0, 0, 0, 10, 10);
  SetLastError(0);
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, bad.get(), nullptr, RecordingProc, 0), nullptr);
  // Looks for a leftover by dialog class and title, since the failed call gives no handle to
  // check.
  EXPECT_EQ(FindWindowW(u"#32770", u"Bad"), nullptr);
  Template unknown(true, WS_POPUP, 0, 0, 50, 50, u"Unknown");
  unknown.Item(u"NoSuchClass", u"", 1, 0, 0, 0, 10, 10);
  EXPECT_EQ(CreateDialogIndirectParamW(nullptr, unknown.get(), nullptr, RecordingProc, 0), nullptr);
  // Failure is -1 here and null for the create calls, because a modal call returns the value given
  // to EndDialog.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, unknown.get(), nullptr, RecordingProc, 0), -1);
  // A template that is not in the module.
  EXPECT_EQ(CreateDialogParamW(module_, MAKEINTRESOURCEW(999), nullptr, RecordingProc, 0), nullptr);
  EXPECT_EQ(DialogBoxParamW(module_, MAKEINTRESOURCEW(999), nullptr, RecordingProc, 0), -1);
}

TEST_F(Dialog, ItemTextAndNumbersRoundTrip) {
  dlg_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, RecordingProc, 0);
  ASSERT_NE(dlg_, nullptr);
  EXPECT_TRUE(SetDlgItemTextW(dlg_, IDC_NAME, u"Bass ♪"));
  WCHAR buf[16];
  // The count is in UTF-16 units without the terminator: four letters, a space and the note make
  // 6.
  EXPECT_EQ(GetDlgItemTextW(dlg_, IDC_NAME, buf, 16), 6u);
  EXPECT_EQ(std::u16string(buf), u"Bass ♪");
  // Room for 4 units means three characters and the terminator, so the text is cut to "Bas".
  EXPECT_EQ(GetDlgItemTextW(dlg_, IDC_NAME, buf, 4), 3u);
  EXPECT_EQ(std::u16string(buf), u"Bas");
  EXPECT_FALSE(SetDlgItemTextW(dlg_, 4242, u"x"));
  EXPECT_EQ(GetDlgItemTextW(dlg_, 4242, buf, 16), 0u);
  // The buffer still held "Bas", so this shows that a missing control empties it.
  EXPECT_EQ(buf[0], 0);

  // The value travels as a UINT, 0xFFFFFFFB for -5; the last argument decides whether it is
  // written with a sign.
  SetDlgItemInt(dlg_, IDC_COUNT, static_cast<UINT>(-5), TRUE);
  EXPECT_EQ(TextOf(GetDlgItem(dlg_, IDC_COUNT)), u"-5");
  SetDlgItemInt(dlg_, IDC_COUNT, 0xFFFFFFFFu, FALSE);
  EXPECT_EQ(TextOf(GetDlgItem(dlg_, IDC_COUNT)), u"4294967295");

  struct Case {
    const char16_t* text;
    BOOL isSigned;
    BOOL ok;
    UINT value;
  } cases[] = {
      {u"123", FALSE, TRUE, 123},
      {u"  -45 ", TRUE, TRUE, static_cast<UINT>(-45)},
      {u"+7", TRUE, TRUE, 7},
      {u"-45", FALSE, FALSE, 0},
      {u"12a", TRUE, FALSE, 0},
      {u"1 2", TRUE, FALSE, 0},
      {u"", TRUE, FALSE, 0},
      {u"-", TRUE, FALSE, 0},
      {u"4294967295", FALSE, TRUE, 4294967295u},
      {u"4294967296", FALSE, FALSE, 0},
      {u"99999999999999999999", FALSE, FALSE, 0},
      {u"2147483647", TRUE, TRUE, 2147483647u},
      {u"2147483648", TRUE, FALSE, 0},
      {u"-2147483648", TRUE, TRUE, 0x80000000u},
      {u"-2147483649", TRUE, FALSE, 0},
  };
  // The cases sit on both sides of each limit: 4294967295 fits unsigned and one more fails, and
  // signed values run from -2147483648 to 2147483647. Blanks around the number are accepted, but
  // blanks or letters inside it make the call fail with 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    SetDlgItemTextW(dlg_, IDC_NAME, c.text);
    // 2 is neither TRUE nor FALSE, so a call that left the flag unwritten would fail the check
    // below.
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(dlg_, IDC_NAME, &ok, c.isSigned), c.value);
    EXPECT_EQ(ok, c.ok);
  }
  // Starts as TRUE so that the missing control has to clear it; the returned 0 alone could be a
  // real value.
  BOOL ok = TRUE;
  EXPECT_EQ(GetDlgItemInt(dlg_, 4242, &ok, TRUE), 0u);
  EXPECT_FALSE(ok);
}

TEST_F(Dialog, ButtonsKeepTheirCheckStates) {
  dlg_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, RecordingProc, 0);
  ASSERT_NE(dlg_, nullptr);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_LOUD), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_TRUE(CheckDlgButton(dlg_, IDC_LOUD, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_LOUD), static_cast<UINT>(BST_CHECKED));
  // Two-state boxes take "indeterminate" as checked.
  CheckDlgButton(dlg_, IDC_LOUD, BST_INDETERMINATE);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_LOUD), static_cast<UINT>(BST_CHECKED));
  // Clicking an automatic check box toggles it and tells the dialog.
  Recorded().clear();
  SendDlgItemMessageW(dlg_, IDC_LOUD, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_LOUD), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_EQ(Commands(), std::vector<int>{IDC_LOUD});

  // Takes the first and last id of a range, so the three radio buttons' ids must stay in order
  // with IDC_MID between the others.
  EXPECT_TRUE(CheckRadioButton(dlg_, IDC_LOW, IDC_HIGH, IDC_MID));
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_MID), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_LOW), static_cast<UINT>(BST_UNCHECKED));
  // An automatic radio button clears the others of its group.
  SendDlgItemMessageW(dlg_, IDC_HIGH, BM_CLICK, 0, 0);
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_HIGH), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDC_MID), static_cast<UINT>(BST_UNCHECKED));
  // Push buttons hold no check; their state shows the press.
  EXPECT_EQ(IsDlgButtonChecked(dlg_, IDOK), 0u);
  SendDlgItemMessageW(dlg_, IDOK, BM_SETSTATE, TRUE, 0);
  // Masked, because the state can carry other bits besides the press, such as the focus.
  EXPECT_EQ(SendDlgItemMessageW(dlg_, IDOK, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
}

TEST_F(Dialog, MessageResultAndUserDataLiveInTheWindow) {
  dlg_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), nullptr, RecordingProc, 0);
  ASSERT_NE(dlg_, nullptr);
  EXPECT_EQ(reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dlg_, DWLP_DLGPROC)), &RecordingProc);
  SetWindowLongPtrW(dlg_, DWLP_USER, 0x1234);
  EXPECT_EQ(GetWindowLongPtrW(dlg_, DWLP_USER), 0x1234);
  // A handled message answers with DWLP_MSGRESULT.
  SetWindowLongPtrW(dlg_, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(+[](HWND d, UINT m, WPARAM, LPARAM) -> INT_PTR {
                      // FALSE hands the message to the default dialog handling, which answers 0
                      // for WM_USER + 10. This procedure stays in place until the dialog is
                      // destroyed, so teardown messages take this path too.
                      if (m != WM_USER + 9) return FALSE;
                      // The result has to be stored before returning TRUE: the procedure's own
                      // return value just says the message was handled, and SendMessageW then gets
                      // the stored 99.
                      SetWindowLongPtrW(d, DWLP_MSGRESULT, 99);
                      return TRUE;
                    }));
  EXPECT_EQ(SendMessageW(dlg_, WM_USER + 9, 0, 0), 99);
  EXPECT_EQ(SendMessageW(dlg_, WM_USER + 10, 0, 0), 0);
}

TEST_F(Dialog, BaseUnitsComeFromTheFont) {
  // Width in the low word and height in the high word; a character cell is expected to be taller
  // than wide.
  LONG units = GetDialogBaseUnits();
  EXPECT_GT(LOWORD(units), 0);
  EXPECT_GT(HIWORD(units), LOWORD(units));
  dlg_ = CreateDialogParamW(module_, MAKEINTRESOURCEW(IDD_CLASSIC), nullptr, RecordingProc, 0);
  // Four horizontal units make one base width and eight vertical units one base height. So 4 and 8
  // map to exactly one base unit, and 8 and 16 to two, with no rounding to allow for.
  RECT r{4, 8, 8, 16};
  ASSERT_TRUE(MapDialogRect(dlg_, &r));
  SIZE base = PlatFontBaseUnits(reinterpret_cast<HFONT>(SendMessageW(dlg_, WM_GETFONT, 0, 0)));
  EXPECT_EQ(r.left, base.cx);
  EXPECT_EQ(r.top, base.cy);
  EXPECT_EQ(r.right, 2 * base.cx);
  EXPECT_EQ(r.bottom, 2 * base.cy);
  EXPECT_FALSE(MapDialogRect(nullptr, &r));
}

}  // namespace
