// The in-place edit on a headless frame: how each way of ending it answers
// and what it leaves in the caller's buffer, driven by messages a helper
// window posts once the edit's loop runs.
#include "shell/inplaceedit.h"

#include <gtest/gtest.h>

#include <string>

#include "shell_support.h"

namespace {

constexpr UINT kInPlaceTestId = 4711;
constexpr UINT kInPlaceTestGo = WM_APP + 17;

struct InPlaceTestStep {
  const char16_t* typed;  // text put into the edit, null for none
  UINT message;           // then posted: to the edit (keys) or to the parent
  WPARAM wParam;
  bool toEdit;
};
InPlaceTestStep g_inPlaceStep;
HWND g_inPlaceParent;

LRESULT CALLBACK InPlaceTest_DriverProc(HWND window, UINT msg, WPARAM w, LPARAM l) {
  if (msg != kInPlaceTestGo) return DefWindowProcW(window, msg, w, l);
  HWND edit = GetDlgItem(g_inPlaceParent, kInPlaceTestId);
  if (!edit) return 0;
  if (g_inPlaceStep.typed) SetWindowTextW(edit, g_inPlaceStep.typed);
  PostMessageW(g_inPlaceStep.toEdit ? edit : g_inPlaceParent, g_inPlaceStep.message, g_inPlaceStep.wParam, 0);
  return 0;
}

TEST(ShellInPlaceEdit, EachWayOfEndingAnswersAndCopiesAsItShould) {
  shell_test::ShellFixture fixture;
  g_inPlaceParent = fixture.frameWindow();
  ASSERT_NE(g_inPlaceParent, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = InPlaceTest_DriverProc;
  wc.lpszClassName = u"InPlaceTestDriver";
  RegisterClassW(&wc);
  HWND driver = CreateWindowExW(0, u"InPlaceTestDriver", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(driver, nullptr);
  struct Case {
    InPlaceTestStep step;
    int capacity;
    int result;
    const char16_t* text;
  };
  const Case cases[] = {
      {{u"Snare", WM_KEYDOWN, VK_RETURN, true}, 32, 1, u"Snare"},
      {{u"Snare", WM_KEYDOWN, VK_TAB, true}, 32, 1, u"Snare"},
      {{u"Snare", WM_KEYDOWN, VK_ESCAPE, true}, 32, 2, u"Kick"},
      {{u"Snare", WM_CANCELMODE, 0, false}, 32, 0, u"Kick"},
      {{u"Snare", WM_MOUSEWHEEL, 0, false}, 32, 0, u"Kick"},
      {{u"Snare", WM_LBUTTONDOWN, 0, false}, 32, 1, u"Snare"},  // a click beside the edit
      {{u"Snare", WM_KEYDOWN, VK_RETURN, true}, 4, 1, u"Sna"},   // never past the caller's buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step.message * 1000 + c.step.wParam);
    g_inPlaceStep = c.step;
    char16_t text[32] = u"Kick";
    PostMessageW(driver, kInPlaceTestGo, 0, 0);
    const RECT r{10, 10, 210, 40};
    EXPECT_EQ(UI_InPlaceEdit(g_inPlaceParent, kInPlaceTestId, &r, nullptr, text, c.capacity), c.result);
    EXPECT_EQ(std::u16string(text), c.text);
    EXPECT_EQ(GetDlgItem(g_inPlaceParent, kInPlaceTestId), nullptr) << "the edit is left behind";
  }
  char16_t text[4] = u"x";
  EXPECT_EQ(UI_InPlaceEdit(nullptr, kInPlaceTestId, nullptr, nullptr, text, 4), 0);
  DestroyWindow(driver);
  UnregisterClassW(u"InPlaceTestDriver", nullptr);
}

}  // namespace
