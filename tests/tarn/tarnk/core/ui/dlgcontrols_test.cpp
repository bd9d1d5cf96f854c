/*
 * Runs the dialog control helpers on real windows and checks where the windows end up and what the
 * helpers return. The fixture creates a top-level window at a known place, and each test adds its
 * own child controls. WindowEdges gives screen positions, so an expected value is the parent's
 * origin plus the child's position. Missing control ids are mixed in to show that the helpers
 * report or skip them.
 */
#include <gtest/gtest.h>

#include "dlgtest_windows.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "tarnk/core/ui/dlgcontrols.h"

namespace {

using dlgtest::E;
using dlgtest::Edges;
using dlgtest::WindowEdges;

// The base SetUp must run before the window is created. The client area starts at the window's own
// corner, (100, 50), which the expected edges below rely on.
class DlgControls : public dlgtest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    dlg_ = Top(100, 50, 400, 300);
  }
  HWND dlg_ = nullptr;
};

TEST_F(DlgControls, MoveAndSizeByDeltas) {
  HWND plain = Child(dlg_, u"STATIC", 10, 20, 30, 100, 40);
  HWND framed = Child(dlg_, u"STATIC", 11, 20, 100, 100, 40, WS_BORDER);
  EXPECT_TRUE(KvDlgDeltaControlMove(dlg_, 10, 5, -7));
  // The control sits at (20, 30) in a window at (100, 50). Moved by 5 and -7 its corner is at 125
  // and 73, with the size still 100 by 40.
  EXPECT_EQ(WindowEdges(plain), (Edges{125, 73, 225, 113}));
  EXPECT_FALSE(KvDlgDeltaControlMove(dlg_, 99, 5, 5));

  EXPECT_TRUE(KvDlgDeltaControlSize(dlg_, 10, 10, -10));
  EXPECT_EQ(WindowEdges(plain), (Edges{125, 73, 235, 103}));
  // A bordered control ends at its client size plus the deltas.
  RECT client{};
  GetClientRect(framed, &client);
  // Makes sure that the border takes up space here. If client and window size were equal, the next
  // check would prove nothing.
  ASSERT_LT(client.right, 100);
  EXPECT_TRUE(KvDlgDeltaControlSize(dlg_, 11, 0, 0));
  EXPECT_EQ(WindowEdges(framed), (Edges{120, 150, 120 + client.right, 150 + client.bottom}));
  EXPECT_FALSE(KvDlgDeltaControlSize(dlg_, 99, 1, 1));
}

TEST_F(DlgControls, EnableShowAndRadioGroups) {
  for (int id = 1; id <= 4; ++id) Child(dlg_, u"BUTTON", id, 10, 20 * id, 80, 16, BS_AUTORADIOBUTTON);
  // No control has the id 77. It must be passed over without harm to the others.
  const int some[] = {2, 3, 77};
  KvDlgEnableControls(dlg_, some, 3, FALSE);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg_, 1)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg_, 2)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg_, 3)));
  KvDlgEnableControls(dlg_, some, 1, TRUE);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg_, 2)));

  // Hiding and showing controls must not change which window is active.
  HWND active = GetActiveWindow();
  KvDlgShowControls(dlg_, some, 2, FALSE);
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg_, 2)));
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg_, 3)));
  KvDlgShowControls(dlg_, some, 2, TRUE);
  EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg_, 3)));
  EXPECT_EQ(GetActiveWindow(), active);

  EXPECT_EQ(KvDlgWhichRadioButton(dlg_, 1, 4, -1), -1);
  CheckRadioButton(dlg_, 1, 4, 3);
  EXPECT_EQ(KvDlgWhichRadioButton(dlg_, 1, 4, -1), 3);
  // Button 3 is the checked one but lies outside 1 to 2, so the default 9 comes back.
  EXPECT_EQ(KvDlgWhichRadioButton(dlg_, 1, 2, 9), 9);
  EXPECT_EQ(KvDlgWhichRadioButton(dlg_, 4, 1, 9), 9);  // first above last
}

TEST_F(DlgControls, RectanglesAndHitTests) {
  HWND c = Child(dlg_, u"STATIC", 7, 20, 30, 100, 40);
  // Start with values that fit no result, so that a rectangle left unwritten is noticed. On
  // failure it must come back as zeros.
  RECT r{1, 2, 3, 4};
  EXPECT_TRUE(KvDlgGetControlRect(dlg_, nullptr, 7, &r));
  EXPECT_EQ(E(r), (Edges{20, 30, 120, 70}));
  r = RECT{1, 2, 3, 4};
  EXPECT_TRUE(KvDlgGetControlRect(dlg_, c, 12345, &r));  // the window given wins over the id
  EXPECT_EQ(E(r), (Edges{20, 30, 120, 70}));
  r = RECT{1, 2, 3, 4};
  EXPECT_FALSE(KvDlgGetControlRect(dlg_, nullptr, 8, &r));
  EXPECT_EQ(E(r), (Edges{0, 0, 0, 0}));

  // With inClient the point is in client coordinates of the dialog, otherwise on the screen. The
  // control covers 20 to 120 and 30 to 70, with the right and bottom edges outside. On the screen
  // it starts at (120, 80), so 219 is its last column and 220 is out.
  struct Case {
    int x, y;
    BOOL inClient, inside;
  } cases[] = {
      {20, 30, TRUE, TRUE},     {119, 69, TRUE, TRUE},    {120, 50, TRUE, FALSE},  {50, 70, TRUE, FALSE},
      {19, 30, TRUE, FALSE},    {120, 80, FALSE, TRUE},   {219, 119, FALSE, TRUE}, {220, 119, FALSE, FALSE},
      {20, 30, FALSE, FALSE},
  };
  for (const Case& k : cases)
    EXPECT_EQ(KvIsMouseInControl(dlg_, 7, k.x, k.y, k.inClient), k.inside) << k.x << "," << k.y << " " << k.inClient;
  EXPECT_FALSE(KvIsMouseInControl(dlg_, 8, 20, 30, TRUE));
}

TEST_F(DlgControls, UndropClosesTheFocusedComboBoxList) {
  HWND list = Child(dlg_, u"COMBOBOX", 20, 10, 10, 120, 150, CBS_DROPDOWNLIST);
  HWND editable = Child(dlg_, u"ComboBox", 21, 150, 10, 120, 150, CBS_DROPDOWN);
  HWND edit = Child(dlg_, u"EDIT", 22, 10, 200, 120, 20);
  for (HWND cb : {list, editable}) {
    SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Bass"));
    SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Drums"));
  }

  SetFocus(list);
  EXPECT_FALSE(KvDlgUndropComboBox(dlg_));  // not dropped
  SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_TRUE(SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
  // Works without a dialog, because the focus alone leads to the combo box.
  EXPECT_TRUE(KvDlgUndropComboBox(nullptr));
  EXPECT_FALSE(SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));

  // The editable box's edit field holds the focus.
  SetFocus(editable);
  SendMessageW(editable, CB_SHOWDROPDOWN, TRUE, 0);
  ASSERT_TRUE(SendMessageW(editable, CB_GETDROPPEDSTATE, 0, 0));
  // The focus has gone to the edit field inside the combo box, so the helper must look at the
  // parent of the focused window as well.
  ASSERT_NE(GetFocus(), editable);
  ASSERT_EQ(GetParent(GetFocus()), editable);
  EXPECT_TRUE(KvDlgUndropComboBox(dlg_));
  EXPECT_FALSE(SendMessageW(editable, CB_GETDROPPEDSTATE, 0, 0));

  // An edit field of the dialog itself is no combo box's.
  SendMessageW(editable, CB_SHOWDROPDOWN, TRUE, 0);
  SetFocus(edit);
  EXPECT_FALSE(KvDlgUndropComboBox(dlg_));
}

TEST_F(DlgControls, HookDialogsLineUpWithTheirMainDialog) {
  HWND main = Top(100, 100, 500, 400);
  Child(main, u"STATIC", 1, 40, 20, 300, 20);
  HWND hook = Child(main, dlgtest::PlainClass(), 0, 10, 200, 200, 100);
  HWND own = Child(hook, u"STATIC", 2, 5, 10, 50, 30);

  EXPECT_TRUE(KvLineupHookWithMainDialog(hook, nullptr));
  // The hook dialog keeps its left edge, 100 + 10, and is widened to the right edge of the main
  // dialog, 100 + 500.
  EXPECT_EQ(WindowEdges(hook), (Edges{110, 300, 600, 400}));
  EXPECT_TRUE(KvLineupHookWithMainDialog(hook, main));  // already reaches it
  EXPECT_EQ(WindowEdges(hook), (Edges{110, 300, 600, 400}));

  EXPECT_TRUE(KvSetHorizHookControlPos(hook, nullptr, 2, 1));
  // Left and right are taken from control 1 of the main dialog: 100 + 40 and 300 more. Top and
  // bottom stay as they were.
  EXPECT_EQ(WindowEdges(own), (Edges{140, 310, 440, 340}));
  EXPECT_FALSE(KvSetHorizHookControlPos(hook, main, 2, 99));
}

}  // namespace
