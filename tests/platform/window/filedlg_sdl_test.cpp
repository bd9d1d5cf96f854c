// The open dialog on the SDL2 display, typed into by xdotool as a user
// would: it lists the real folder through its filter, tells the hook its
// notices in order and returns the typed file's path.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "platform/win32.h"
#include "platform/window/filedlg.h"
#include "platform/window/listview.h"
#include "support/test_env.h"
#include "list_support.h"
#include "win_support.h"

namespace {

std::vector<UINT> g_sdlDlgNotices;
std::vector<std::u16string> g_sdlDlgListed;
std::string g_sdlDlgTitle;
std::u16string g_sdlDlgTitle16;
std::string g_sdlDlgStep;  // what the driver did last, for a failure's message
std::chrono::steady_clock::time_point g_sdlDlgGiveUp;
UINT_PTR g_sdlDlgDriver = 0, g_sdlDlgWatch = 0;  // killed when the dialog returns: no timer outlives the test

UINT_PTR CALLBACK SdlDlgHook(HWND, UINT msg, WPARAM, LPARAM l) {
  if (msg == WM_NOTIFY) g_sdlDlgNotices.push_back(reinterpret_cast<NMHDR*>(l)->code);
  return FALSE;
}

// The X window of the dialog, found by its title; empty until it is mapped.
std::string SdlDlgXWindow() {
  const std::string cmd = "timeout 10 xdotool search --name '^" + g_sdlDlgTitle + "$' 2>/dev/null | head -n 1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[32] = {};
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  std::string id(buf, n);
  while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
  return id;
}

// This run's dialog, by its title: nothing a dialog of an earlier run left
// behind is taken for it.
HWND SdlDlgWindow() { return FindWindowW(nullptr, g_sdlDlgTitle16.c_str()); }

// Cancels the dialog once the wait is over, so the test fails and never hangs.
bool SdlDlgGaveUp(UINT_PTR timer, const char* why) {
  if (std::chrono::steady_clock::now() < g_sdlDlgGiveUp) return false;
  KillTimer(nullptr, timer);
  g_sdlDlgStep += why;
  if (HWND dlg = SdlDlgWindow()) PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
  return true;
}

// Runs inside the dialog's modal loop until it has typed; keys go to the
// dialog's own X window (no focus or pointer shared with other tests).
void CALLBACK SdlDlgDrive(HWND, UINT, UINT_PTR id, DWORD) {
  if (SdlDlgGaveUp(id, "; the dialog never showed")) return;
  HWND dlg = SdlDlgWindow();
  if (!dlg) return;
  const std::string window = SdlDlgXWindow();
  if (window.empty()) return;  // not on the display yet: the next tick tries again
  KillTimer(nullptr, id);
  g_sdlDlgListed = list_test::ListViewLabels(GetDlgItem(dlg, lst1));
  g_sdlDlgStep = "typed into X window " + window;
  const std::string type = "timeout 20 xdotool type --window " + window + " --delay 30 'snare.wav'";
  const std::string enter = "timeout 20 xdotool key --window " + window + " Return";
  if (std::system(type.c_str()) != 0 || std::system(enter.c_str()) != 0) {
    g_sdlDlgStep = "xdotool failed";
    PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
    return;
  }
  // Enter arrives through the display; should it be lost, cancel once the wait is over.
  g_sdlDlgWatch =
      SetTimer(nullptr, 0, 200, [](HWND, UINT, UINT_PTR again, DWORD) { SdlDlgGaveUp(again, "; Enter never came"); });
}

TEST(SdlFileDialog, XdotoolTypesANameIntoTheOpenDialogThroughItsFilter) {
  std::string why;
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  if (!win_test::UseWindowBackend(win_test::kSdl, &why)) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  for (const char* f : {"kick.wav", "snare.wav", "notes.txt"}) tarn_test::WriteFile(dir.file(f), "x");
  const std::u16string folder = dir.winPath();
  static int run = 0;
  g_sdlDlgTitle = "Open take " + std::to_string(getpid()) + "-" + std::to_string(++run);
  g_sdlDlgTitle16 = Plat_FromUtf8(g_sdlDlgTitle);
  g_sdlDlgNotices.clear();
  g_sdlDlgListed.clear();
  g_sdlDlgStep.clear();
  WCHAR file[MAX_PATH] = {};
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = u"Audio Files\0*.wav\0All Files\0*.*\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrTitle = g_sdlDlgTitle16.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  ofn.lpfnHook = SdlDlgHook;
  g_sdlDlgGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  g_sdlDlgDriver = SetTimer(nullptr, 0, 100, SdlDlgDrive);
  const BOOL chosen = GetOpenFileNameW(&ofn);
  KillTimer(nullptr, g_sdlDlgDriver);
  if (g_sdlDlgWatch) KillTimer(nullptr, g_sdlDlgWatch);
  g_sdlDlgWatch = 0;
  EXPECT_TRUE(chosen) << g_sdlDlgStep;
  EXPECT_EQ(std::u16string(file), dir.winPath("snare.wav"));
  EXPECT_EQ(g_sdlDlgListed, (std::vector<std::u16string>{u"kick.wav", u"snare.wav"}));
  EXPECT_EQ(g_sdlDlgNotices, (std::vector<UINT>{CDN_INITDONE, CDN_FOLDERCHANGE, CDN_FILEOK}));
  win_test::Reset();
}

}  // namespace
