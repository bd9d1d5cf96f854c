// Mail through the desktop's mail program: the argument vector handed to
// the launcher, and the messages refused before anything starts.
#include "platform/shell/mapi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell/shellexec.h"
#include "support/test_env.h"

namespace {

// Swaps the process launcher for a recorder, so MAPISendMail does its full work but no mail
// program starts. RecordMail stores each argument vector in g_mails and answers with
// g_mailLaunchResult, where 0 means started. Both are globals that outlive a test, so the fixture
// resets them before each one and puts the old launcher back afterwards. One test compares whole
// vectors; the other expects refused messages to leave g_mails empty.
std::vector<std::vector<std::string>> g_mails;
int g_mailLaunchResult = 0;
int RecordMail(const char* const* argv) {
  std::vector<std::string> args;
  // The vector ends with a null pointer. The strings are copied because they belong to the caller.
  for (; *argv; ++argv) args.push_back(*argv);
  g_mails.push_back(args);
  return g_mailLaunchResult;
}

class Mapi : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = Plat_SetShellLauncher(RecordMail);
    g_mails.clear();
    g_mailLaunchResult = 0;
    tarn_test::WriteFile(dir_.file("song mix.wav"), "RIFF");
    // Builds the Windows form of the attachment's path, so /tmp/x becomes Z:\tmp\x. The expected
    // --attach argument is the Linux form again, which checks the mapping back.
    path_ = std::string("Z:") + dir_.file("song mix.wav");
    for (char& c : path_)
      if (c == '/') c = '\\';
  }
  void TearDown() override { Plat_SetShellLauncher(old_); }

  tarn_test::TempDir dir_;
  std::string path_;
  PLAT_SHELL_LAUNCHER old_ = nullptr;
};

TEST_F(Mapi, MessagesBecomeOneArgumentPerText) {
  char subject[] = "Loop \xE9t\xE9";  // ANSI (Windows-1252) "été"
  char body[] = "line one\r\nline two";
  char to[] = "ann@example.org";
  char cc[] = "bob@example.org";
  char* pathText = path_.data();
  // A position of all ones is MAPI's way to say that the attachment has no place within the body
  // text.
  MapiFileDesc file{0, 0, static_cast<ULONG>(-1), pathText, nullptr, nullptr};
  MapiRecipDesc recips[] = {{0, MAPI_TO, nullptr, to, 0, nullptr}, {0, MAPI_CC, nullptr, cc, 0, nullptr}};

  // An empty message still starts the program, with no arguments. Each \xE9 byte of the subject
  // must arrive as the UTF-8 pair C3 A9. The To address is listed first but comes last in the
  // vector, as a bare argument after --cc and its value.
  struct Case {
    const char* name;
    MapiMessage message;
    std::vector<std::string> argv;
  } cases[] = {
      {"empty", {}, {"xdg-email"}},
      {"subject and attachment",
       {0, subject, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 1, &file},
       {"xdg-email", "--subject", "Loop \xC3\xA9t\xC3\xA9", "--attach", dir_.file("song mix.wav")}},
      {"recipients and body",
       {0, nullptr, body, nullptr, nullptr, nullptr, 0, nullptr, 2, recips, 0, nullptr},
       {"xdg-email", "--body", "line one\r\nline two", "--cc", "bob@example.org", "ann@example.org"}},
  };
  for (auto& c : cases) {
    // Cleared for each case, so the size of 1 below counts this message alone.
    g_mails.clear();
    EXPECT_EQ(MAPISendMail(0, 0, &c.message, MAPI_LOGON_UI | MAPI_DIALOG, 0), static_cast<ULONG>(SUCCESS_SUCCESS))
        << c.name;
    ASSERT_EQ(g_mails.size(), 1u) << c.name;
    EXPECT_EQ(g_mails[0], c.argv) << c.name;
  }
}

TEST_F(Mapi, RefusedMessagesStartNothing) {
  // To addresses are passed as bare arguments, so one with a leading dash would be read as an
  // option.
  char dash[] = "-oProxyCommand=evil";
  // A line break could add a header of its own, here a Bcc.
  char newline[] = "ann@example.org\nBcc: all@example.org";
  char empty[] = "";
  char missing[] = "Z:\\no\\such\\file.wav";
  MapiRecipDesc dashRecip{0, MAPI_TO, nullptr, dash, 0, nullptr};
  MapiRecipDesc newlineRecip{0, MAPI_TO, nullptr, newline, 0, nullptr};
  MapiRecipDesc emptyRecip{0, MAPI_TO, nullptr, empty, 0, nullptr};
  // MAPI's recipient classes run from 0 to 3. The address is empty too, yet the class error is
  // expected, so the class is judged first.
  MapiRecipDesc badClass{0, 7, nullptr, empty, 0, nullptr};
  MapiFileDesc missingFile{0, 0, 0, missing, nullptr, nullptr};
  struct Case {
    const char* name;
    MapiMessage message;
    ULONG result;
  } cases[] = {
      {"option-like address", {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1, &dashRecip, 0, nullptr},
       MAPI_E_INVALID_RECIPS},
      {"line break", {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1, &newlineRecip, 0, nullptr},
       MAPI_E_INVALID_RECIPS},
      {"empty address", {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1, &emptyRecip, 0, nullptr},
       MAPI_E_INVALID_RECIPS},
      {"recipient class", {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 1, &badClass, 0, nullptr},
       MAPI_E_BAD_RECIPTYPE},
      {"missing attachment", {0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 1, &missingFile},
       MAPI_E_ATTACHMENT_NOT_FOUND},
  };
  for (auto& c : cases) EXPECT_EQ(MAPISendMail(0, 0, &c.message, MAPI_DIALOG, 0), c.result) << c.name;
  EXPECT_EQ(MAPISendMail(0, 0, nullptr, MAPI_DIALOG, 0), static_cast<ULONG>(MAPI_E_INVALID_MESSAGE));
  // Nothing was cleared in between, so this covers the refusals above together.
  EXPECT_TRUE(g_mails.empty());

  // A mail program that cannot be started.
  g_mailLaunchResult = SE_ERR_NOASSOC;
  // An empty message is accepted, as the first test shows, so the failure can only come from the
  // launcher's answer.
  MapiMessage plain{};
  EXPECT_EQ(MAPISendMail(0, 0, &plain, MAPI_DIALOG, 0), static_cast<ULONG>(MAPI_E_FAILURE));
}

}  // namespace
