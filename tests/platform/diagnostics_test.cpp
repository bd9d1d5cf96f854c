// The diagnostics sink: each text once, on standard error and in the log
// under the state folder, no more than the rate limit allows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/diagnostics.h"
#include "platform/diagnostics_internal.h"
#include "platform/files/pathmap.h"
#include "platform/threads/clock.h"
#include "support/test_env.h"

namespace {

// The hook is a plain function without a context argument, so the list it fills has to be reached
// through a global. It points to the running test's seen_ and is null between tests.
std::vector<std::string>* g_seen = nullptr;

void Seen(const char* area, const char* text) { g_seen->push_back(std::string(area) + ": " + text); }

// Keeps only lines that end in a newline: "a\nb\nc" gives a and b. A last line cut off before its
// newline is therefore missing from the count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) lines.push_back(text.substr(at, end - at));
  return lines;
}

class Diagnostics : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv("XDG_STATE_HOME")) savedState_ = v;
    if (const char* v = std::getenv("HOME")) savedHome_ = v;
    setenv("XDG_STATE_HOME", dir_.file("state").c_str(), 1);
    Plat_ResetDiagnostics();
    g_seen = &seen_;
  }
  void TearDown() override {
    // The hook goes before g_seen is cleared, because Seen writes through that pointer. The clock
    // goes too: a test's PlatManualClock is a local of its body and is already destroyed here.
    Plat_SetDiagnosticHook(nullptr);
    Plat_SetClock(nullptr);
    setenv("XDG_STATE_HOME", savedState_.c_str(), 1);
    setenv("HOME", savedHome_.c_str(), 1);
    Plat_ResetDiagnostics();
    g_seen = nullptr;
  }

  std::string LogText() { return tarn_test::ReadFile(dir_.file("state/tarn/tarn.log")); }

  tarn_test::TempDir dir_;
  std::vector<std::string> seen_;
  std::string savedState_, savedHome_;
};

// What counts as the same report is area and text together. The second fileio report is dropped,
// while the same text under registry is new, so three reports give two lines.
TEST_F(Diagnostics, EachTextIsWrittenOnceToStandardErrorAndToTheLog) {
  testing::internal::CaptureStderr();
  Plat_ReportDiagnostic("fileio", "the plug-in module Z:\\p\\a.dll did not load");
  Plat_ReportDiagnostic("fileio", "the plug-in module Z:\\p\\a.dll did not load");
  Plat_ReportDiagnostic("registry", "the plug-in module Z:\\p\\a.dll did not load");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "tarn: fileio: the plug-in module Z:\\p\\a.dll did not load\n"
            "tarn: registry: the plug-in module Z:\\p\\a.dll did not load\n");

  std::vector<std::string> log = Lines(LogText());
  ASSERT_EQ(log.size(), 2u);
  // "YYYY-MM-DD HH:MM:SS area: text"
  EXPECT_EQ(log[0].substr(19), " fileio: the plug-in module Z:\\p\\a.dll did not load");
  // The stamp is 19 characters long, so the area starts after it. Index 4 is the dash after the
  // year and index 13 the colon after the hour, which checks its form without knowing the time.
  EXPECT_EQ(log[0][4], '-');
  EXPECT_EQ(log[0][13], ':');
  EXPECT_EQ(log[1].substr(19), " registry: the plug-in module Z:\\p\\a.dll did not load");

  struct stat st;
  ASSERT_EQ(stat(dir_.file("state/tarn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the state folder is made private";
}

// With a limit of L, faults 0 to L - 1 are shown and the other five passed over. The report at 59
// seconds is the sixth, hence the 6 in the summary. At 60 seconds a new minute starts, and the
// summary goes out before the new text, which makes L + 2 entries with the summary at index L.
TEST_F(Diagnostics, AtMostTheLimitPerMinuteAndThenHowManyWerePassedOver) {
  PlatManualClock clock(0);
  Plat_SetClock(&clock);
  Plat_SetDiagnosticHook(Seen);
  for (int i = 0; i < kPlatDiagnosticsPerMinute + 5; ++i)
    Plat_ReportDiagnostic("test", ("fault " + std::to_string(i)).c_str());
  ASSERT_EQ(seen_.size(), static_cast<size_t>(kPlatDiagnosticsPerMinute));
  EXPECT_EQ(seen_.back(), "test: fault " + std::to_string(kPlatDiagnosticsPerMinute - 1));

  clock.AdvanceMs(59 * 1000);
  Plat_ReportDiagnostic("test", "still in the same minute");
  EXPECT_EQ(seen_.size(), static_cast<size_t>(kPlatDiagnosticsPerMinute));

  clock.AdvanceMs(1000);
  Plat_ReportDiagnostic("test", "a new minute");
  ASSERT_EQ(seen_.size(), static_cast<size_t>(kPlatDiagnosticsPerMinute) + 2);
  EXPECT_EQ(seen_[kPlatDiagnosticsPerMinute], "diagnostics: 6 earlier reports were passed over to keep the log short");
  EXPECT_EQ(seen_.back(), "test: a new minute");

  // A text passed over was never reported, so it may still be.
  std::string passedOver = "fault " + std::to_string(kPlatDiagnosticsPerMinute);
  Plat_ReportDiagnostic("test", passedOver.c_str());
  EXPECT_EQ(seen_.back(), "test: " + passedOver);
}

TEST_F(Diagnostics, ControlCharactersCannotForgeLinesAndWideTextArrivesAsUtf8) {
  Plat_SetDiagnosticHook(Seen);
  // The newline and the byte 1 must each turn into a question mark, as a newline let through would
  // start a line of its own. The accented letter becomes two bytes of UTF-8, and the last
  // character, a surrogate pair in UTF-16, becomes four.
  Plat_ReportDiagnosticW("fileio", u"Z:\\loops\\bad\nname\x01 \u00e9\U0001F3B5.dll");
  Plat_ReportDiagnostic("a\rb", "x\ty");
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[0], "fileio: Z:\\loops\\bad?name? \xC3\xA9\xF0\x9F\x8E\xB5.dll");
  EXPECT_EQ(seen_[1], "a?b: x?y");
}

TEST_F(Diagnostics, LogFolderFollowsTheEnvironment) {
  struct Case {
    const char* state;
    const char* home;
    std::string path;
  } cases[] = {
      {"/var/tmp/s", "/home/ann", "/var/tmp/s/tarn/tarn.log"},
      {"", "/home/ann", "/home/ann/.local/state/tarn/tarn.log"},
      {"relative/state", "/home/ann", "/home/ann/.local/state/tarn/tarn.log"},
      {nullptr, "/home/ann", "/home/ann/.local/state/tarn/tarn.log"},
      {nullptr, nullptr, ""},
  };
  // Only an absolute XDG_STATE_HOME is used; an empty, relative or unset one falls back to
  // .local/state under HOME. With neither there is no log path, told by an empty string.
  for (const Case& c : cases) {
    if (c.state) setenv("XDG_STATE_HOME", c.state, 1);
    else unsetenv("XDG_STATE_HOME");
    if (c.home) setenv("HOME", c.home, 1);
    else unsetenv("HOME");
    EXPECT_EQ(Plat_DiagnosticsLogPath(), c.path) << (c.state ? c.state : "(unset)");
  }
}

// Files the program writes beside the log find its folder in the system's
// path form, made when missing; a buffer too short gets nothing.
TEST_F(Diagnostics, TheLogFolderInTheSystemsPathForm) {
  WCHAR folder[260] = {};
  ASSERT_GT(Plat_DiagnosticsFolderW(folder, 260), 0);
  EXPECT_EQ(std::u16string(folder), Plat_LinuxToWinPath(dir_.file("state/tarn")));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("state/tarn")));
  // Filled with an x beforehand, so the zero found afterwards shows that the call emptied the
  // buffer instead of leaving it alone.
  WCHAR tiny[4] = {u'x'};
  EXPECT_EQ(Plat_DiagnosticsFolderW(tiny, 4), 0);
  EXPECT_EQ(tiny[0], 0);
  unsetenv("XDG_STATE_HOME");
  unsetenv("HOME");
  EXPECT_EQ(Plat_DiagnosticsFolderW(folder, 260), 0);
}

TEST_F(Diagnostics, LongLogIsKeptAsTheOldOneAndANewOneBegun) {
  std::filesystem::create_directories(dir_.file("state/tarn"));
  // A log of 1 << 20 bytes, 1048576, is already long enough to be rolled by the next report. The
  // old text must survive whole under the .1 name, with the new line alone in tarn.log.
  std::string old(1 << 20, 'x');
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("state/tarn/tarn.log"), old));
  testing::internal::CaptureStderr();
  Plat_ReportDiagnostic("test", "after the roll");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("state/tarn/tarn.log.1")), old);
  std::vector<std::string> log = Lines(LogText());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].substr(19), " test: after the roll");
}

}  // namespace
