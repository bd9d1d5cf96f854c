// The start-up splash: when it shows, where, how long it stays (driven by
// the manual clock), and its looks.
#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "shell/splash.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/pngio.h"
#include "tests/platform/gdi/gdi_support.h"
#include "tests/tarn/shell/shell_support.h"

namespace {

// Checks the splash window's whole life: the conditions for creating it, its place on the desktop,
// the ways it closes and its painted picture. The splash handle in the application state is the
// shared evidence, set while a splash is up and null once it has gone. Time passes only through
// After, which moves a manual clock and then pumps messages so that due timers fire. SetUp has to
// open the language module and switch the modes first, since the fixture starts in no-window mode,
// where no splash appears.
class ShellSplash : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Plat_SetClock(&clock_);
    tKVAPPSTATE& s = App_State();
    ASSERT_EQ(KvLang_Open(&s.lang, s.instance, 0, 0), S_OK);
    App_SetMode(APPMODE_NOWINDOW, false);
    App_SetMode(APPMODE_SPLASH, true);
    wp_.length = sizeof wp_;
    wp_.showCmd = SW_SHOWNORMAL;
    wp_.rcNormalPosition = RECT{0, 0, 800, 600};
  }
  void TearDown() override {
    // The splash goes while its clock and language module still exist; the clock is put back last,
    // before the clock_ member it points to is destroyed.
    App_HideSplash();
    tKVAPPSTATE& s = App_State();
    if (s.lang) KvLang_Close(s.lang);
    s.lang = nullptr;
    Plat_SetClock(previous_);
  }
  // Moves the clock on and runs the timers that came due.
  void After(int ms) {
    // The clock jumps the whole step before any message is handled, so timers see only the end
    // time. A test that needs steps in between has to call After repeatedly.
    clock_.AdvanceMs(ms);
    shell_test::PumpAll();
  }
  // Made without a frame, and declared first so that it is destroyed last, after TearDown has
  // cleared the language handle.
  shell_test::ShellFixture fixture_{false};
  PlatManualClock clock_{10000 * 10000LL};
  PlatClock* previous_ = nullptr;
  WINDOWPLACEMENT wp_{};
};

TEST_F(ShellSplash, ShowsThePictureCentredAThirdDownForItsTime) {
  App_CreateSplash(&wp_);
  HWND splash = App_State().splash;
  ASSERT_NE(splash, nullptr);
  WCHAR name[32] = {};
  GetClassNameW(splash, name, 32);
  EXPECT_EQ(std::u16string(name), KVSPLASH_CLASS);
  EXPECT_EQ(GetWindowLongW(splash, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  RECT desk{}, r{};
  GetClientRect(GetDesktopWindow(), &desk);
  GetWindowRect(splash, &r);
  EXPECT_EQ(r.right - r.left, 480);
  EXPECT_EQ(r.bottom - r.top, 280);
  EXPECT_EQ(r.left, (desk.right - 480) / 2);
  EXPECT_EQ(r.top, (desk.bottom - 280) / 3);
  // A second request while one is up keeps the one.
  App_CreateSplash(&wp_);
  EXPECT_EQ(App_State().splash, splash);
  // 2999 ms and then 1 ms pin the limit: the window is still there just before 3000 ms and gone at
  // exactly 3000 ms.
  After(2999);
  EXPECT_TRUE(IsWindow(splash));
  After(1);
  EXPECT_FALSE(IsWindow(splash));
  EXPECT_EQ(App_State().splash, nullptr);
}

TEST_F(ShellSplash, KeptAliveItOutlivesItsTimeThenClosesWithin100Ms) {
  App_CreateSplash(&wp_);
  HWND splash = App_State().splash;
  ASSERT_NE(splash, nullptr);
  App_SetSplashKeepAlive(TRUE);
  After(3000);
  // The normal time is already over here. Ten more steps of 100 ms, each with its own pump, show
  // that the splash survives repeated timer runs and not just the first one.
  for (int i = 0; i < 10; ++i) After(100);
  EXPECT_TRUE(IsWindow(splash));
  App_SetSplashKeepAlive(FALSE);
  After(100);
  EXPECT_FALSE(IsWindow(splash));
}

TEST_F(ShellSplash, AClickClosesIt) {
  for (UINT button : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
    App_CreateSplash(&wp_);
    HWND splash = App_State().splash;
    ASSERT_NE(splash, nullptr);
    // SendMessageW calls the window procedure directly, so the window must be gone on return, with
    // no pump or clock step.
    SendMessageW(splash, button, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(IsWindow(splash)) << button;
    EXPECT_EQ(App_State().splash, nullptr);
  }
}

TEST_F(ShellSplash, NoSplashWithoutWindowsWishOrPicture) {
  struct Case {
    const char* why;
    bool noWindow, wanted, picture;
  } cases[] = {
      {"window-less run", true, true, true},
      {"hidden by the preference or NOLOGO", false, false, true},
      {"no picture", false, true, false},
  };
  // Each row fails exactly one of the three conditions, so a splash that appears points to the
  // check that was missed.
  for (const Case& c : cases) {
    App_SetMode(APPMODE_NOWINDOW, c.noWindow);
    App_SetMode(APPMODE_SPLASH, c.wanted);
    tKVAPPSTATE& s = App_State();
    HKVLANG lang = s.lang;
    // Without the language handle there is no source for the picture. The handle is put back below
    // so that the next row and TearDown's KvLang_Close still have it.
    if (!c.picture) s.lang = nullptr;
    App_CreateSplash(&wp_);
    EXPECT_EQ(s.splash, nullptr) << c.why;
    s.lang = lang;
  }
}

TEST_F(ShellSplash, PlacementKeepsToTheDesktop) {
  const SIZE size{480, 280};
  // Half the spare width goes to the left and a third of the spare height above: 1280 x 1024 gives
  // (1280 - 480) / 2 = 400 and (1024 - 280) / 3 = 248. The second area adds its own origin: 100 +
  // 260 = 360 and 50 + 620 / 3 = 50 + 206, rounded down. The empty area expects half the spare
  // space on both axes: 160 / 2 = 80 and 200 / 2 = 100.
  struct Case {
    RECT area;
    POINT at;
  } cases[] = {
      {{0, 0, 1280, 1024}, {400, 248}},
      {{100, 50, 1100, 950}, {360, 50 + 206}},
      {{0, 0, 0, 0}, {80, 100}},  // nothing measured: a 640 x 480 screen
  };
  for (const Case& c : cases) {
    RECT r = Splash_PlaceRect(c.area, size);
    EXPECT_EQ(r.left, c.at.x);
    EXPECT_EQ(r.top, c.at.y);
    EXPECT_EQ(r.right - r.left, 480);
    EXPECT_EQ(r.bottom - r.top, 280);
  }
}

TEST_F(ShellSplash, Looks) {
  BITMAPINFOHEADER* picture = nullptr;
  ASSERT_EQ(KvLoadPngDib(App_State().lang, MAKEINTRESOURCEW(KVPIC_SPLASH), 0, &picture), S_OK);
  // Fixed strings and the test font keep the image repeatable; changing any of them can invalidate
  // the stored golden picture.
  lstrcpynW(App_State().displayName, u"Halvern TARN", 64);
  lstrcpynW(App_State().versionText, u"Version 5.0", 64);
  Plat_GdiUseTestFont(TRUE);
  // The canvas starts in magenta so that a corner pixel the paint missed can be recognised.
  gdi_test::MemCanvas c(480, 280, RGB(255, 0, 255));
  Splash_Paint(c.dc, picture);
  Plat_GdiUseTestFont(FALSE);
  KvDibFree(picture, 0);
  EXPECT_NE(c.at(0, 0), RGB(255, 0, 255)) << "the picture covers the window";
  gdi_test::ExpectGolden("splash_looks", c);
}

TEST_F(ShellSplash, StepsBackWhileTheFrameStarts) {
  App_CreateSplash(&wp_);
  HWND splash = App_State().splash;
  ASSERT_NE(splash, nullptr);
  App_SetSplashTopmost(FALSE);
  EXPECT_EQ(GetWindowLongW(splash, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
  App_SetSplashTopmost(TRUE);
  EXPECT_EQ(GetWindowLongW(splash, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
  App_HideSplash();
  App_SetSplashTopmost(FALSE);  // no splash: nothing to do
}

}  // namespace
