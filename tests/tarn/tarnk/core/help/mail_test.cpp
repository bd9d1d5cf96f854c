// Web pages and mail: page codes become the maker's addresses, outside
// addresses open only when they are web or mail addresses, and mails reach
// the mail program's argument vector with the window handed back as it was.
#include "tarnk/core/help/mail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/modules/module.h"
#include "platform/shell/shellexec.h"
#include "platform/window.h"
#include "support/test_env.h"

namespace {

std::vector<std::vector<std::string>> g_mailLaunched;
// What the recorder returns to its caller: 0 counts as started, an SE_ERR value as a failed start.
int g_mailLaunchAnswer = 0;
// While the mail program runs, the window is disabled and holds the capture.
bool g_mailWindowDisabled = false;
HWND g_mailCapture = nullptr;
// The window whose state the recorder samples; null outside a test, which makes the recorder skip
// the check.
HWND g_mailWindow = nullptr;

// Records the arguments and also the window's state at the moment of the launch. This is the only
// point where the disabled window and the capture can be seen, since both are undone before the
// mail call returns.
int RecordMailLaunch(const char* const* argv) {
  std::vector<std::string> args;
  for (; *argv; ++argv) args.push_back(*argv);
  g_mailLaunched.push_back(args);
  if (g_mailWindow) g_mailWindowDisabled = !IsWindowEnabled(g_mailWindow);
  g_mailCapture = GetCapture();
  return g_mailLaunchAnswer;
}

LRESULT CALLBACK MailTestProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

// Gives each test a visible window to act as the owner and swaps in the recorder. The globals are
// reset here because they carry over from one test to the next.
class Mail : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = Plat_SetShellLauncher(RecordMailLaunch);
    g_mailLaunched.clear();
    g_mailLaunchAnswer = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = MailTestProc;
    wc.lpszClassName = u"KvMailTestWindow";
    // The class stays registered between tests in one process. The result is not checked, so a
    // repeated registration does no harm and the existing class serves.
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"KvMailTestWindow", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr);
    g_mailWindow = window_;
  }
  void TearDown() override {
    Plat_SetShellLauncher(old_);
    // Cleared before the window is destroyed, so that the recorder never asks about a dead handle.
    g_mailWindow = nullptr;
    DestroyWindow(window_);
  }
  // The shell's open calls return a number dressed as an HINSTANCE: above 32 means success, and
  // lower values are error codes.
  static ULONG_PTR Opened(HINSTANCE h) { return reinterpret_cast<ULONG_PTR>(h); }

  HWND window_ = nullptr;
  PLAT_SHELL_LAUNCHER old_ = nullptr;
};

TEST_F(Mail, PageCodesOpenTheMakersPages) {
  const struct {
    int code;
    const char* address;
  } cases[] = {
      {KVWEB_NEWS, "https://www.example.com/productinfo.asp?Place=News"},
      {KVWEB_FAQ, "https://www.example.com/productinfo.asp?Place=FAQ"},
      {KVWEB_SUPPORT, "https://www.example.com/productinfo.asp?Place=Support"},
      {KVWEB_HOME, "https://www.example.com/productinfo.asp?Place=Home"},
      {KVWEB_ENCODER, "https://www.example.com/productinfo.asp?Product=Encoder"},
  };
  for (const auto& c : cases) {
    g_mailLaunched.clear();
    // The page code travels in the same parameter that otherwise takes an address string;
    // KVWEB_PAGE does the wrapping.
    EXPECT_GT(Opened(Internet_BrowseWebPage(window_, KVWEB_PAGE(c.code))), 32u) << c.code;
    ASSERT_EQ(g_mailLaunched.size(), 1u);
    EXPECT_EQ(g_mailLaunched[0], (std::vector<std::string>{"xdg-open", c.address}));
  }
}

TEST_F(Mail, OnlyWebAndMailAddressesOpen) {
  // The scheme is compared without regard to case and must match as a whole, so "httpx" fails. A
  // bare "http:" with nothing after it is refused as well.
  const struct {
    const char16_t* address;
    bool opens;
  } cases[] = {
      {u"http://example.org/a b", true},
      {u"HTTPS://example.org/", true},
      {u"mailto:ann@example.org", true},
      {u"file:///etc/passwd", false},
      {u"javascript:alert(1)", false},
      {u"Z:\\bin\\sh", false},
      {u"httpx://example.org", false},
      {u"http:", false},
      {u"", false},
      {nullptr, false},
  };
  for (const auto& c : cases) {
    g_mailLaunched.clear();
    ULONG_PTR r = Opened(Internet_BrowseWebPage(window_, c.address));
    if (c.opens) {
      EXPECT_GT(r, 32u);
      EXPECT_EQ(g_mailLaunched.size(), 1u);
    } else {
      // A refusal has its own error code and must come before the launcher is called.
      EXPECT_EQ(r, static_cast<ULONG_PTR>(SE_ERR_ACCESSDENIED));
      EXPECT_TRUE(g_mailLaunched.empty());
    }
  }
}

TEST_F(Mail, MailsReachTheMailProgram) {
  tarn_test::TempDir dir;
  tarn_test::WriteFile(dir.file("mix.wav"), "RIFF");
  // The calls take the Windows form of the path, while the mail program must receive the Linux
  // path in its arguments.
  std::u16string path = dir.winPath("mix.wav");

  EXPECT_EQ(Internet_MailFile(window_, path.c_str(), u"mix.wav", u"My mix"), S_OK);
  EXPECT_EQ(Internet_SendMail(window_, u"Hello", u"Ann", u"ann@example.org"), S_OK);
  EXPECT_EQ(Internet_SendFeedback(window_, u"Crash"), S_OK);
  using V = std::vector<std::string>;
  ASSERT_EQ(g_mailLaunched.size(), 3u);
  EXPECT_EQ(g_mailLaunched[0], (V{"xdg-email", "--subject", "My mix", "--attach", dir.file("mix.wav")}));
  // The recipient's name, Ann, does not reach the command line; only the subject and the address
  // do.
  EXPECT_EQ(g_mailLaunched[1], (V{"xdg-email", "--subject", "Hello", "ann@example.org"}));
  EXPECT_EQ(g_mailLaunched[2], (V{"xdg-email", "--subject", "Crash", "support@example.com"}));
  // The recorder overwrites these two values at each launch, so they describe the feedback mail,
  // the last of the three.
  EXPECT_TRUE(g_mailWindowDisabled);
  EXPECT_EQ(g_mailCapture, window_);
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_EQ(GetCapture(), nullptr);

  // Addresses that the mail program would misread start nothing.
  g_mailLaunched.clear();
  // A leading '-' would be taken as an option, and the line break would add a second mail header.
  for (const char16_t* bad : {u"-oProxyCommand=x", u"ann@example.org\r\nBcc: b@example.org", u""})
    EXPECT_EQ(Internet_SendMail(window_, u"s", u"n", bad), E_FAIL);
  EXPECT_TRUE(g_mailLaunched.empty());
}

TEST_F(Mail, WithoutAMailProgramTheWindowComesBack) {
  // The launcher is reached once but reports that no program is associated, so the call fails and
  // must still enable the window and release the capture.
  g_mailLaunchAnswer = SE_ERR_NOASSOC;
  EXPECT_EQ(Internet_SendMail(window_, u"s", u"n", u"ann@example.org"), E_FAIL);
  EXPECT_EQ(g_mailLaunched.size(), 1u);
  EXPECT_TRUE(IsWindowEnabled(window_));
  EXPECT_EQ(GetCapture(), nullptr);

  g_mailLaunched.clear();
  g_mailLaunchAnswer = 0;
  // With this module hidden the mail fails before any launch, even though the recorder would now
  // answer with success. The name is shown again straight after, because the hiding would
  // otherwise last into later tests.
  Plat_HideSystemModuleName(u"MAPI32.DLL", TRUE);
  EXPECT_EQ(Internet_SendFeedback(window_, u"s"), E_FAIL);
  Plat_HideSystemModuleName(u"MAPI32.DLL", FALSE);
  EXPECT_TRUE(g_mailLaunched.empty());
  EXPECT_TRUE(IsWindowEnabled(window_));
}

}  // namespace
