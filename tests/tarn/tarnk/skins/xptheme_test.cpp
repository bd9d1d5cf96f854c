// The theme wrapper without a theme library, and its themed replacement of
// check boxes and radio buttons with a hand-filled record.
#include "tarnk/skins/xptheme.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32.h"

namespace {

// Fake theme functions stand in for the library's function pointers and log into these globals:
// the part and state of each draw, each closed handle, and a running count of opens. Two of the
// tests fill a record by hand, put it in force with XPTheme_SetInForce, call the wrapper and
// compare the log. The globals outlive a single test, so SetUp has to empty them.
std::vector<std::pair<int, int>> g_drawn;
std::vector<HTHEME> g_closed;
int g_opened = 0;

HRESULT WINAPI FakeDraw(HTHEME, HDC, int part, int state, const RECT*, const RECT*) {
  g_drawn.emplace_back(part, state);
  return S_OK;
}
HRESULT WINAPI FakeClose(HTHEME h) {
  g_closed.push_back(h);
  return S_OK;
}
// Counting before the cast makes the first handle 1, so no open looks like a failed one that
// returned null.
HTHEME WINAPI FakeOpen(HWND, LPCWSTR) { return reinterpret_cast<HTHEME>(static_cast<INT_PTR>(++g_opened)); }
BOOL WINAPI ThemeOn() { return TRUE; }
BOOL WINAPI ThemeOff() { return FALSE; }
DWORD WINAPI Props() { return KV_STAP_ALLOW_CONTROLS; }

class XPTheme : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&rec_, 0, sizeof rec_);
    g_drawn.clear();
    g_closed.clear();
    g_opened = 0;
  }
  void TearDown() override { XPTheme_Default(FALSE); }
  tKVXPTHEME rec_;
};

TEST_F(XPTheme, WithoutTheLibraryNothingIsThemed) {
  XPTheme_Default(TRUE);
  EXPECT_EQ(XPTheme_GetDefault(), nullptr);
  EXPECT_EQ(XPTheme_KernelRecord()->enabled, 1u);
  rec_.enabled = 1;
  // Set beforehand so that the zero expected below shows Initialize clearing the flag, not a value
  // left from SetUp.
  rec_.active = 1;
  EXPECT_EQ(XPTheme_Initialize(&rec_, nullptr, FALSE), 1);
  EXPECT_EQ(XPTheme_GetDefault(), nullptr);
  EXPECT_EQ(rec_.active, 0u);
  EXPECT_EQ(rec_.library, nullptr);
  EXPECT_FALSE(XPTheme_IsActive());
  EXPECT_EQ(XPTheme_Handle_WM_THEMECHANGED(nullptr, nullptr), 0);
  EXPECT_EQ(XPTheme_Cleanup(&rec_), 0);
}

// Checked adds 4 to the theme state: pushed is 3 and checked pushed 7, inactive is 4 and checked
// inactive 8. The part is 3 for a check box and 2 for a radio button.
TEST_F(XPTheme, FrameControlStatesMapToThemeParts) {
  rec_.active = 1;
  rec_.themes[KVTHEME_BUTTON] = reinterpret_cast<HTHEME>(9);
  rec_.DrawThemeBackground = FakeDraw;
  XPTheme_SetInForce(&rec_);
  struct Case {
    UINT state;
    int part, themeState;
  } cases[] = {
      {DFCS_BUTTONCHECK, 3, 1},
      {DFCS_BUTTONCHECK | DFCS_PUSHED, 3, 3},
      {DFCS_BUTTONCHECK | DFCS_CHECKED, 3, 5},
      {DFCS_BUTTONCHECK | DFCS_CHECKED | DFCS_PUSHED, 3, 7},
      {DFCS_BUTTONCHECK | DFCS_INACTIVE, 3, 4},
      {DFCS_BUTTONCHECK | DFCS_INACTIVE | DFCS_CHECKED, 3, 8},
      {DFCS_BUTTONRADIO | DFCS_CHECKED | DFCS_PUSHED, 2, 7},
  };
  const RECT r{0, 0, 13, 13};
  for (const Case& c : cases) {
    g_drawn.clear();
    EXPECT_EQ(XPTheme_DrawFrameControl(nullptr, &r, c.state), S_OK);
    ASSERT_EQ(g_drawn.size(), 1u);
    EXPECT_EQ(g_drawn[0], std::make_pair(c.part, c.themeState)) << std::hex << c.state;
  }
}

TEST_F(XPTheme, ThemeChangeClosesAndReopensTheHandles) {
  rec_.active = 1;
  rec_.library = reinterpret_cast<HMODULE>(1);  // never freed: Cleanup is not called
  rec_.themes[KVTHEME_BUTTON] = reinterpret_cast<HTHEME>(42);
  rec_.CloseThemeData = FakeClose;
  rec_.OpenThemeData = FakeOpen;
  rec_.IsThemeActive = ThemeOff;
  rec_.GetThemeAppProperties = Props;
  XPTheme_SetInForce(&rec_);
  // A null record means the one in force, which is why rec_ loses its handle here.
  XPTheme_Handle_WM_THEMECHANGED(nullptr, nullptr);
  EXPECT_EQ(g_closed, std::vector<HTHEME>{reinterpret_cast<HTHEME>(42)});
  EXPECT_EQ(rec_.active, 0u);
  EXPECT_EQ(rec_.themes[KVTHEME_BUTTON], nullptr);
  rec_.IsThemeActive = ThemeOn;
  XPTheme_Handle_WM_THEMECHANGED(&rec_, nullptr);
  EXPECT_EQ(rec_.active, 1u);
  // The count is not reset after the first change, so this total also shows that nothing was
  // opened while themes were off.
  EXPECT_EQ(g_opened, KVTHEME_COUNT);
  EXPECT_NE(rec_.themes[KVTHEME_EXPLORERBAR], nullptr);
}

}  // namespace
