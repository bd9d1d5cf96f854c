// The BUTTON and STATIC controls outside the dialog manager's keys:
// owner-drawn buttons, statics that notify, and images.
#include <gtest/gtest.h>

#include <vector>

#include "dialog_support.h"
#include "support/test_env.h"
#include "win_support.h"

using namespace dlg_test;

namespace {

// Puts seven BUTTON and STATIC controls of different styles into one dialog and checks how they
// draw, notify and hold images. ControlsProc plays the dialog's part: it paints the owner-drawn
// button, notes each requested state in g_drawStates and keeps every WM_COMMAND in g_notes. Both
// lists are emptied before the dialog is made, so they also hold what happened while it was being
// shown. Tests inject input, call Pump so that the dialog handles it, and then read the lists.
std::vector<UINT> g_drawStates;
std::vector<std::pair<int, int>> g_notes;  // id, code

INT_PTR CALLBACK ControlsProc(HWND, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DRAWITEM) {
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (dis->CtlType == ODT_BUTTON) g_drawStates.push_back(dis->itemState);
    FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_HIGHLIGHT));
    return TRUE;
  }
  if (msg == WM_COMMAND) g_notes.emplace_back(LOWORD(wParam), HIWORD(wParam));
  // TRUE for WM_INITDIALOG lets the dialog manager place the first focus; FALSE for the rest asks
  // for its default handling.
  return msg == WM_INITDIALOG;
}

class DialogControls : public ::testing::Test {
 protected:
  void SetUp() override {
    g_drawStates.clear();
    g_notes.clear();
    Template t(true, WS_POPUP | WS_VISIBLE | DS_SETFONT, 0, 0, 160, 80, u"Controls");
    // In a dialog template, class 0x80 is BUTTON and 0x82 is STATIC. Items 5 and 6 both contain
    // "&x", but only item 6 may react to that letter.
    t.Item(0x80, u"", 1, BS_OWNERDRAW | WS_TABSTOP, 4, 4, 40, 14)
        .Item(0x82, u"Peak", 2, SS_NOTIFY | SS_CENTER, 4, 24, 40, 8)
        .Item(0x82, u"", 3, SS_ICON, 50, 4, 20, 20)
        .Item(0x82, u"", 4, SS_BITMAP, 80, 4, 20, 20)
        .Item(0x82, u"A&&B &x", 5, SS_NOPREFIX, 4, 40, 60, 8)
        .Item(0x80, u"&x box", 6, BS_AUTO3STATE | WS_TABSTOP, 4, 52, 60, 10)
        .Item(0x80, u"Pic", 7, BS_PUSHBUTTON | BS_BITMAP, 100, 40, 40, 20);
    dlg_ = CreateDialogIndirectParamW(nullptr, t.get(), nullptr, ControlsProc, 0);
    ASSERT_NE(dlg_, nullptr);
    Pump(dlg_);
  }
  void TearDown() override {
    if (IsWindow(dlg_)) DestroyWindow(dlg_);
    win_test::Reset();
  }
  HWND dlg_ = nullptr;
};

TEST_F(DialogControls, OwnerDrawnButtonIsDrawnByTheDialogAndClickedByMouse) {
  // An owner-drawn button reports neither flag, so the dialog manager does not restyle it as a
  // default button, which would overwrite its owner-draw type.
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 1, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON), 0);
  ASSERT_FALSE(g_drawStates.empty());
  HWND b = GetDlgItem(dlg_, 1);
  POINT p = CentreOf(b);
  // Forgets the drawing done while the dialog was shown, so the states below come from the mouse
  // press.
  g_drawStates.clear();
  Plat_InjectMouseMove(p.x, p.y);
  Plat_InjectMouseButton(0, true);
  Pump(dlg_);
  ASSERT_FALSE(g_drawStates.empty());
  EXPECT_EQ(g_drawStates.back() & (ODS_SELECTED | ODS_FOCUS), static_cast<UINT>(ODS_SELECTED | ODS_FOCUS));
  // Released outside: no click.
  Plat_InjectMouseMove(p.x + 200, p.y);
  Plat_InjectMouseButton(0, false);
  Pump(dlg_);
  EXPECT_TRUE(g_notes.empty());
  // Dragging off the button must also have redrawn it as not pressed.
  EXPECT_EQ(g_drawStates.back() & ODS_SELECTED, 0u);
  Plat_InjectClick(p.x, p.y, 0);
  Pump(dlg_);
  // Exactly one notice, so the press that was dragged away left none behind.
  EXPECT_EQ(g_notes, (std::vector<std::pair<int, int>>{{1, BN_CLICKED}}));
  // Space clicks the focused button too; a disabled one takes nothing.
  Plat_InjectKey(VK_SPACE, true);
  Plat_InjectKey(VK_SPACE, false);
  Pump(dlg_);
  EXPECT_EQ(g_notes.size(), 2u);
  EnableWindow(b, FALSE);
  SendMessageW(b, BM_CLICK, 0, 0);
  // Still the two clicks from the mouse and the space bar; BM_CLICK on the disabled button added
  // nothing.
  EXPECT_EQ(g_notes.size(), 2u);
}

TEST_F(DialogControls, StaticsNotifyAndHoldImagesOfTheirKind) {
  POINT p = CentreOf(GetDlgItem(dlg_, 2));
  Plat_InjectClick(p.x, p.y, 0);
  Pump(dlg_);
  EXPECT_EQ(g_notes, (std::vector<std::pair<int, int>>{{2, STN_CLICKED}}));

  BYTE andBits[4 * 16] = {}, xorBits[4 * 16];
  // And bits of 0 with xor bits of 1 give a solid white icon.
  std::fill(std::begin(xorBits), std::end(xorBits), 0xFF);
  ICONINFO ii{TRUE, 0, 0, CreateBitmap(16, 16, 1, 1, andBits), CreateBitmap(16, 16, 1, 1, xorBits)};
  HICON icon = CreateIconIndirect(&ii);
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, nullptr);
  // STM_SETIMAGE returns the image held before, which is none here.
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 3, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon)), 0);
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 3, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(icon));
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 3, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 3, STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << "an icon static holds no bitmap";
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 4, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
  EXPECT_EQ(SendDlgItemMessageW(dlg_, 4, STM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
  UpdateWindow(dlg_);  // both images paint
  // The images are taken out before they are destroyed, so that neither control is left holding a
  // dead handle.
  SendDlgItemMessageW(dlg_, 3, STM_SETICON, 0, 0);
  SendDlgItemMessageW(dlg_, 4, STM_SETIMAGE, IMAGE_BITMAP, 0);
  DestroyIcon(icon);
  DeleteObject(bitmap);
  // CreateIconIndirect copies both bitmaps, so the test still owns them after the icon is gone.
  DeleteObject(ii.hbmMask);
  DeleteObject(ii.hbmColor);
}

TEST_F(DialogControls, BitmapButtonsShowTheirImage) {
  // Pixels of a 32-bit bitmap are laid out as 0x00RRGGBB, so this is pure red.
  std::vector<uint32_t> red(8 * 8, 0x00FF0000);
  HBITMAP bitmap = CreateBitmap(8, 8, 1, 32, red.data());
  HWND b = GetDlgItem(dlg_, 7);
  EXPECT_EQ(SendMessageW(b, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)), 0);
  EXPECT_EQ(SendMessageW(b, BM_GETIMAGE, IMAGE_BITMAP, 0), reinterpret_cast<LRESULT>(bitmap));
  UpdateWindow(dlg_);
  tarn_test::TempDir dir;
  ASSERT_TRUE(Plat_SaveWindowPng(dlg_, dir.winPath("b.png").c_str()));
  RECT r;
  GetWindowRect(b, &r);
  RECT d;
  GetWindowRect(dlg_, &d);
  // Both rectangles are in screen coordinates. Taking off the dialog's corner gives a place in the
  // saved picture, here the middle of the button, where the image is centred.
  int x = (r.left + r.right) / 2 - d.left, y = (r.top + r.bottom) / 2 - d.top;
  EXPECT_EQ(win_test::PixelOfPng(dir.file("b.png"), x, y), "255,0,0");
  // Three pixels in from the corner is past the button's edge but still outside the 8 by 8 image.
  EXPECT_EQ(win_test::PixelOfPng(dir.file("b.png"), r.left - d.left + 3, r.top - d.top + 3), "212,208,200")
      << "the button face around it";
  SendMessageW(b, BM_SETIMAGE, IMAGE_BITMAP, 0);
  DeleteObject(bitmap);
}

TEST_F(DialogControls, NoPrefixLabelsHaveNoMnemonicAndThreeStateBoxesCycle) {
  // The focus goes to a button, which takes no typed text, so the letter is looked up as a
  // mnemonic.
  SendMessageW(dlg_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg_, 1)), TRUE);
  Plat_InjectChar(u'x');
  Pump(dlg_);
  // The label's "&x" is text; the check box's "&x" is its mnemonic.
  EXPECT_EQ(IsDlgButtonChecked(dlg_, 6), static_cast<UINT>(BST_CHECKED));
  std::vector<UINT> states;
  for (int i = 0; i < 3; ++i) {
    SendDlgItemMessageW(dlg_, 6, BM_CLICK, 0, 0);
    states.push_back(IsDlgButtonChecked(dlg_, 6));
  }
  // The mnemonic left the box checked, so three clicks pass through the other two states and come
  // back to checked.
  EXPECT_EQ(states, (std::vector<UINT>{BST_INDETERMINATE, BST_UNCHECKED, BST_CHECKED}));
}

}  // namespace
