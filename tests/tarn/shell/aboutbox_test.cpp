// Help > About shows the kernel's about box under the program's name, with
// the general, computer and text pages.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "platform/window/propsheet.h"
#include "shell/aboutbox.h"
#include "shell_support.h"

namespace {
// A timer callback works the modal about box, because the command that opens it does not return
// until the box closes. The callback leaves the title and page count in globals, which the test
// reads afterwards.
std::u16string g_aboutSeenTitle;
int g_aboutSeenPages = 0;

void CALLBACK AboutTestDrive(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = FindWindowW(WC_DIALOG, u"About Tarn Shell Test");
  if (!sheet) return;
  KillTimer(nullptr, id);
  WCHAR title[64] = {};
  GetWindowTextW(sheet, title, 64);
  g_aboutSeenTitle = title;
  // Selecting a page past the last one returns zero, so the index where the loop stops is the
  // number of pages.
  for (g_aboutSeenPages = 0; SendMessageW(sheet, PSM_SETCURSEL, g_aboutSeenPages, 0); ++g_aboutSeenPages) {
  }
  SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}
}  // namespace

TEST(ShellAbout, HelpAboutShowsTheProgramsAboutBox) {
  shell_test::ShellFixture fixture;
  lstrcpynW(App_State().displayName, u"Tarn Shell Test", 64);
  lstrcpynW(App_State().versionText, u"Version 5.0", 64);
  g_aboutSeenTitle.clear();
  SetTimer(nullptr, 0, 10, AboutTestDrive);
  SendMessageW(fixture.frameWindow(), WM_COMMAND, 40909, 0);
  EXPECT_EQ(g_aboutSeenTitle, u"About Tarn Shell Test");
  EXPECT_EQ(g_aboutSeenPages, 3);
}
