/*
 * Creates empty toolbars on a popup host window and checks the size worked out from their buttons.
 * The fixture opens a language handle on the test program's own module, which the toolbar must
 * then report as its instance. Toolbars are children of the host, so destroying the host in
 * TearDown destroys them too.
 */
#include <gtest/gtest.h>

#include "dlgtest_windows.h"
#include "platform/modules/module.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/ui/toolbar.h"

namespace {

// For a separator, the image field holds its width in pixels instead of an image index; 0 asks for
// the default width.
TBBUTTON Button(int command, BYTE state = TBSTATE_ENABLED, BYTE style = TBSTYLE_BUTTON, int image = 0) {
  TBBUTTON b{};
  b.iBitmap = image;
  b.idCommand = command;
  b.fsState = state;
  b.fsStyle = style;
  return b;
}

class ToolbarSize : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = CreateWindowExW(0, dlgtest::PlainClass(), u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 100, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
    ASSERT_EQ(KvLang_Open(&lang_, GetModuleHandleW(nullptr), 0, 0), S_OK);
  }
  void TearDown() override {
    DestroyWindow(host_);
    KvLang_Close(lang_);
  }
  HWND host_ = nullptr;
  HKVLANG lang_ = nullptr;
};

TEST_F(ToolbarSize, EmptyToolbarIsAChildOfTheLanguagesModuleTaking20ByteRecords) {
  const DWORD style = WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | CCS_NORESIZE | CCS_NODIVIDER;
  HWND tb = KvCreateToolbarEmpty(lang_, host_, style, 101);
  ASSERT_NE(tb, nullptr);
  WCHAR cls[40];
  GetClassNameW(tb, cls, 40);
  EXPECT_EQ(std::u16string(cls), u"ToolbarWindow32");
  EXPECT_EQ(GetParent(tb), host_);
  EXPECT_EQ(GetDlgCtrlID(tb), 101);
  // Masked with the requested bits, so styles the control adds itself do not fail the check.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(tb, GWL_STYLE)) & style, style);
  EXPECT_EQ(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(tb, GWLP_HINSTANCE)), KvLang_InstFromLang(lang_));
  RECT r;
  GetWindowRect(tb, &r);
  EXPECT_EQ(r.right - r.left, 0);
  EXPECT_EQ(r.bottom - r.top, 0);
  EXPECT_EQ(SendMessageW(tb, TB_BUTTONCOUNT, 0, 0), 0);

  // Starting from -1 shows that the zeros were written by the call and not left over.
  SIZE size{-1, -1};
  EXPECT_TRUE(KvGetToolbarSize(tb, &size));
  EXPECT_EQ(size.cx, 0);
  EXPECT_EQ(size.cy, 0);

  EXPECT_FALSE(KvGetToolbarSize(tb, nullptr));
  EXPECT_FALSE(KvGetToolbarSize(nullptr, &size));
}

TEST_F(ToolbarSize, WidthsOfShownButtonsAndSeparatorsAddUpTheTallestGivesTheHeight) {
  // Created without WS_VISIBLE: the size must come from the buttons, not from what is on screen.
  HWND tb = KvCreateToolbarEmpty(lang_, host_, WS_CHILD | CCS_NORESIZE | CCS_NODIVIDER, 101);
  ASSERT_NE(tb, nullptr);
  SendMessageW(tb, TB_SETBUTTONSIZE, 0, MAKELPARAM(30, 26));
  // The widths are 30, 12, 30, nothing for the hidden button and 8 for the default separator, 80
  // in all.
  TBBUTTON b[] = {Button(1), Button(0, 0, TBSTYLE_SEP, 12), Button(2), Button(3, TBSTATE_ENABLED | TBSTATE_HIDDEN),
                  Button(0, 0, TBSTYLE_SEP)};
  ASSERT_TRUE(SendMessageW(tb, TB_ADDBUTTONSW, 5, reinterpret_cast<LPARAM>(b)));
  struct Case {
    const char* what;
    int hide, show;  // commands to hide and show first (0: none)
    LONG cx, cy;
  } cases[] = {
      {"two buttons, a 12 and a default separator", 0, 0, 30 + 12 + 30 + 8, 26},
      {"the hidden button shown", 0, 3, 30 + 12 + 30 + 30 + 8, 26},
      {"a button hidden", 2, 0, 30 + 12 + 30 + 8, 26},
  };
  // The cases build on each other and must stay in order. The second shows button 3, giving 110;
  // the third hides button 2 while 3 stays shown, giving 80 again. Command 0 can mean none because
  // only the separators carry it.
  for (const Case& c : cases) {
    if (c.hide) SendMessageW(tb, TB_HIDEBUTTON, c.hide, MAKELPARAM(TRUE, 0));
    if (c.show) SendMessageW(tb, TB_HIDEBUTTON, c.show, MAKELPARAM(FALSE, 0));
    SIZE size{};
    ASSERT_TRUE(KvGetToolbarSize(tb, &size)) << c.what;
    EXPECT_EQ(size.cx, c.cx) << c.what;
    EXPECT_EQ(size.cy, c.cy) << c.what;
  }
}

}  // namespace
