// Help files: localised paths, topics opened in the browser through the
// shell's launcher, popups, and the HTML Help binding's fall-back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "platform/shell/helppopup.h"
#include "platform/shell/shellexec.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "support/test_env.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/lang.h"

namespace {

using S = std::u16string;

// Holds one argument vector per launch. It is global because the launcher hook is a plain function
// that cannot reach the fixture; tests clear it before they count launches.
std::vector<std::vector<std::string>> g_launched;
// Takes the place of the shell's launcher, so no browser starts. It walks argv up to its null end
// and keeps copies of the strings; the 0 it returns counts as a successful start.
int Record(const char* const* argv) {
  std::vector<std::string> args;
  for (; *argv; ++argv) args.push_back(*argv);
  g_launched.push_back(args);
  return 0;
}

// Each test gets its own folder with a help index, its pages and the recording launcher. The
// previous launcher is kept in old_ and put back in TearDown, so later tests are not affected.
class Help : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = Plat_SetShellLauncher(Record);
    for (const char* sub : {"help/pages", "prog"}) std::filesystem::create_directories(dir_.file(sub));
    g_launched.clear();
    // The index is plain text: [Map] ties a context number to a page or web address, with a
    // default entry for unknown numbers, and [Popups] ties a number to a popup's text.
    tarn_test::WriteFile(dir_.file("help/Tarn.chm"),
                         "[Map]\n100=intro.html\n101=pages/mix ing.html\n200=https://example.org/a?b=1&c=2\n"
                         "300=../outside.html\n301=/etc/passwd\n302=link.html\n400=http://example.org/plain\n"
                         "default=start.html\n[Popups]\n7=Drag loops onto a track.\n");
    // outside.html really exists, so topic 300 is refused for where the page lies and not because
    // it is missing.
    for (const char* page : {"help/intro.html", "help/start.html", "help/pages/mix ing.html", "outside.html"})
      tarn_test::WriteFile(dir_.file(page), "<html></html>");
    // By its name link.html lies inside the help folder; only following the link shows that its
    // target is outside.
    std::filesystem::create_symlink(dir_.file("outside.html"), dir_.file("help/link.html"));
    index_ = Plat_LinuxToWinPath(dir_.file("help/Tarn.chm"));
  }
  void TearDown() override { Plat_SetShellLauncher(old_); }
  std::string Url(const std::string& page) { return "file://" + dir_.file(page); }

  tarn_test::TempDir dir_;
  S index_;
  PLAT_SHELL_LAUNCHER old_ = nullptr;
};

TEST_F(Help, TopicsOpenTheirPagesByTable) {
  // Without the HTML Help control, HTML Help fails quietly.
  Plat_HideSystemModuleName(u"HHCTRL.OCX", TRUE);
  EXPECT_FALSE(KvHelp_ContextHelp(KVHELP_HTMLHELP, nullptr, 100, HH_HELP_CONTEXT, index_.c_str()));
  Plat_HideSystemModuleName(u"HHCTRL.OCX", FALSE);
  EXPECT_TRUE(g_launched.empty());

  struct Case {
    DWORD id;
    std::string argument;  // empty: refused
  };
  // A page's URL has its space written as %20, while the https address is handed on unchanged,
  // with its query.
  const Case cases[] = {
      {100, Url("help/intro.html")},
      {101, Url("help/pages/mix%20ing.html")},
      {999, Url("help/start.html")},  // not in the map: the default page
      {200, "https://example.org/a?b=1&c=2"},
      {300, ""},  // outside the index's folder
      {301, ""},
      {302, ""},  // a link leading out of it
      {400, ""},  // not https
  };
  // Both kinds of help read the same index and must give the same results; only the command
  // constant differs.
  for (int kind : {KVHELP_HTMLHELP, KVHELP_WINHELP}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(kind) + " " + std::to_string(c.id));
      g_launched.clear();
      BOOL shown = KvHelp_ContextHelp(kind, nullptr, c.id, kind == KVHELP_HTMLHELP ? HH_HELP_CONTEXT : HELP_CONTEXT,
                                      index_.c_str());
      if (c.argument.empty()) {
        EXPECT_FALSE(shown);
        EXPECT_TRUE(g_launched.empty());
        continue;
      }
      EXPECT_TRUE(shown);
      // This must stop the test on failure, because the next line reads element 0.
      ASSERT_EQ(g_launched.size(), 1u);
      EXPECT_EQ(g_launched[0], (std::vector<std::string>{"xdg-open", c.argument}));
    }
  }
  // The stored path serves when none is given; quitting does nothing.
  KvHelp_SetHelpFilePath(KVHELP_WINHELP, index_.c_str());
  g_launched.clear();
  // The null path makes the call use the path stored just above. It adds the one launch counted
  // below; HELP_QUIT then reports success without adding another.
  EXPECT_TRUE(KvHelp_ContextHelp(KVHELP_WINHELP, nullptr, 100, HELP_CONTEXT, nullptr));
  EXPECT_TRUE(KvHelp_ContextHelp(KVHELP_WINHELP, nullptr, 0, HELP_QUIT, nullptr));
  EXPECT_EQ(g_launched.size(), 1u);
  // The stored path outlives this test's folder, so it is emptied again.
  KvHelp_SetHelpFilePath(KVHELP_WINHELP, u"");
  // Even HELP_QUIT fails when the file named for it does not exist.
  EXPECT_FALSE(KvHelp_ContextHelp(KVHELP_WINHELP, nullptr, 0, HELP_QUIT, u"C:\\no\\such.hlp"));
  EXPECT_FALSE(KvHelp_ContextHelp(2, nullptr, 100, 0, index_.c_str()));
}

// The help call returns only success or failure, so the popup is found through its window class.
// Null means that none is open.
HWND Popup() { return FindWindowW(PLAT_HELPPOPUP_CLASS, nullptr); }

TEST_F(Help, PopupsShowTheirTextUntilAKey) {
  // Each entry pairs a control id with a help context, and {0, 0} ends the table. Control 5 leads
  // to popup 7; control 6 has context 0, which means no help.
  const tKVHELPMAP map[] = {{5, 7}, {6, 0}, {0, 0}};
  EXPECT_FALSE(KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, nullptr, 7, -1, map, index_.c_str()));
  EXPECT_FALSE(KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, nullptr, 7, 5, nullptr, index_.c_str()));
  EXPECT_FALSE(KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, nullptr, 7, 6, map, index_.c_str()));  // context 0
  EXPECT_EQ(Popup(), nullptr);
  // Control 42 is not in the table, so the 7 passed as default context is used and the same text
  // appears.
  for (int control : {5, 42}) {  // in the map, and not (the default context)
    SCOPED_TRACE(control);
    ASSERT_TRUE(KvHelp_ContextPopupHelp(KVHELP_HTMLHELP, nullptr, 7, control, map, index_.c_str()));
    HWND popup = Popup();
    ASSERT_NE(popup, nullptr);
    WCHAR text[128] = {};
    GetWindowTextW(popup, text, 128);
    EXPECT_EQ(S(text), u"Drag loops onto a track.");
    SendMessageW(popup, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(IsWindow(popup));
  }
  // The default context is 0 here, so the popup can only come from the table's entry for control
  // 5. A mouse click closes it just as the key did.
  ASSERT_TRUE(KvHelp_ContextPopupHelp(KVHELP_WINHELP, nullptr, 0, 5, map, index_.c_str()));
  HWND popup = Popup();
  ASSERT_NE(popup, nullptr);
  SendMessageW(popup, WM_LBUTTONDOWN, 0, 0);
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_TRUE(g_launched.empty());
}

TEST_F(Help, PathsInTheUsersLanguage) {
  // A module file named Tarn.exe, loaded for its resources only.
  const std::string folder = dir_.file("prog/");
  // The help file's name is built from the module's file name, so a loadable fixture is copied
  // under the name Tarn.exe.
  tarn_test::WriteFile(folder + "Tarn.exe", tarn_test::ReadFile(tarn_test::BuildDir() + "/tests/fixtures/crashfault.so"));
  tarn_test::WriteFile(folder + "Tarnde_x.chm", "[Map]\n");
  HMODULE module = LoadLibraryExW(Plat_LinuxToWinPath(folder + "Tarn.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  const S winFolder = Plat_LinuxToWinPath(folder);
  WCHAR path[MAX_PATH];

  // No Tarn.chm exists yet, and the call still succeeds: it builds the name without requiring the
  // file.
  ASSERT_TRUE(KvHelp_CreateHelpFilePath(KVHELP_HTMLHELP, module, path, MAX_PATH));
  EXPECT_EQ(S(path), winFolder + u"Tarn.chm");  // English: no localised name
  // 0x0407 is German. Only Tarnde_x.chm is there at first, so it is chosen; once Tarndeu.chm
  // exists too, the three-letter name wins.
  ASSERT_TRUE(KvLang_UpdateKernelLCID(KVLANG_KERNEL, 0x0407, 0));
  ASSERT_TRUE(KvHelp_CreateHelpFilePath(KVHELP_HTMLHELP, module, path, MAX_PATH));
  EXPECT_EQ(S(path), winFolder + u"Tarnde_x.chm");
  tarn_test::WriteFile(folder + "Tarndeu.chm", "[Map]\n");
  ASSERT_TRUE(KvHelp_CreateHelpFilePath(KVHELP_HTMLHELP, module, path, MAX_PATH));
  EXPECT_EQ(S(path), winFolder + u"Tarndeu.chm");
  // The localised files are all .chm, so WinHelp falls back to the plain name with its own
  // extension.
  ASSERT_TRUE(KvHelp_CreateHelpFilePath(KVHELP_WINHELP, module, path, MAX_PATH));
  EXPECT_EQ(S(path), winFolder + u"Tarn.hlp");
  // The kernel's language is shared by the whole process, so it goes back to 1033, US English.
  KvLang_UpdateKernelLCID(KVLANG_KERNEL, 1033, 0);

  // No help file anywhere: empty and FALSE.
  EXPECT_FALSE(KvHelp_CreatePluginHelpFilePath(KVHELP_WINHELP, module, path, MAX_PATH, TRUE));
  // path still held the Tarn.hlp name from above, so this shows that a failed search empties the
  // buffer.
  EXPECT_EQ(S(path), u"");
  tarn_test::WriteFile(folder + "Tarn.chm", "[Map]\n");
  EXPECT_TRUE(KvHelp_CreatePluginHelpFilePath(KVHELP_HTMLHELP, module, path, MAX_PATH, FALSE));
  EXPECT_EQ(S(path), winFolder + u"Tarn.chm");
  FreeLibrary(module);
}

}  // namespace
