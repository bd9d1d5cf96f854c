// CreateProcessW: splitting by the Windows rules, the program looked up
// beside our own, the child's handle, its end and its exit code.
#include "platform/shell/createprocess.h"
#include "platform/shell/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/threads/handle.h"
#include "platform/crash.h"
#include "platform/lasterror.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "platform/unicode.h"
#include "support/test_env.h"

namespace {

// Checks command line splitting on its own, then starts real children through the runner and
// judges them by their exit codes. Start fills a StartedChild, whose WaitCode waits for the end
// and whose destructor cleans up. The fixture module's entries make a child exit with a computed
// code, set an event, crash or hang.
std::u16string EntryModule() {
  return Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/plugins/rundllentry.dll");
}

struct StartedChild {
  BOOL ok = FALSE;
  DWORD error = 0;
  PROCESS_INFORMATION pi{};
  // A test that stops early may leave its child running, so it is ended and waited for before both
  // handles are closed. Nothing is touched when the start failed, as there are no handles then.
  ~StartedChild() {
    if (!ok) return;
    DWORD code = 0;
    if (GetExitCodeProcess(pi.hProcess, &code) && code == STILL_ACTIVE) TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 10000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  DWORD WaitCode() {
    // The wait comes first because a running process reports STILL_ACTIVE instead of its exit
    // code.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    return code;
  }
};

// The line is taken by value because CreateProcessW wants a buffer it may write to.
void Start(StartedChild* c, std::u16string line, LPCWSTR app = nullptr) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  c->ok = CreateProcessW(app, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si,
                         &c->pi);
  // Read straight after the call, before anything else can replace the last error.
  c->error = c->ok ? 0 : GetLastError();
}

}  // namespace

TEST(CommandLineSplit, FollowsTheWindowsRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> args;
  } cases[] = {
      {u"", {}},
      {u"  prog  a\tb  ", {u"prog", u"a", u"b"}},
      {u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
      {u"C:\\dir\\prog.exe a\\b", {u"C:\\dir\\prog.exe", u"a\\b"}},
      {u"p \"a b\" c", {u"p", u"a b", u"c"}},
      {u"p a\"b c\"d", {u"p", u"ab cd"}},
      {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
      {u"p a\\\\\"b c\"", {u"p", u"a\\b c"}},
      {u"p \"say \"\"hi\"\"\"", {u"p", u"say \"hi\""}},
      {u"p \"\" x", {u"p", u"", u"x"}},
      {u"p \"unterminated arg", {u"p", u"unterminated arg"}},
      {u"\"C:\\a\\\" b", {u"C:\\a\\", u"b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Plat_SplitCommandLine(c.line.c_str()), c.args) << Plat_ToUtf8(c.line);
}

TEST(CommandLineSplit, RoundTripsTheJoinedLine) {
  std::vector<std::u16string> args{u"tarn50", u"a b.prj", u"say \"hi\"", u"", u"plain"};
  EXPECT_EQ(Plat_SplitCommandLine(Plat_JoinCommandLine(args).c_str()), args);
}

TEST(CreateProcess, RunsAModuleEntryInTheRunnerBesideTheProgram) {
  // The numbers arrive as separate arguments, quoting removed.
  StartedChild c;
  Start(&c, u"RunDLL32.exe \"" + EntryModule() + u"\",ExitWith 1 2 \"3\"");
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_NE(GetProcessId(c.pi.hProcess), 0u);
  // The expected codes fit ten times the number of arguments plus their sum: 3 * 10 + 6 = 36 here,
  // 15 for a lone 5. A lost argument would therefore change the result.
  EXPECT_EQ(c.WaitCode(), 36u);
  // The thread handle is waitable too and already signalled.
  EXPECT_EQ(WaitForSingleObject(c.pi.hThread, 0), WAIT_OBJECT_0);

  StartedChild decorated;
  // The entry is given with its stdcall decoration and the runner without its extension; both must
  // still be found.
  Start(&decorated, u"rundll32 " + EntryModule() + u",_ExitWith@16 5");
  ASSERT_TRUE(decorated.ok);
  EXPECT_EQ(decorated.WaitCode(), 15u);
}

TEST(CreateProcess, ChildSetsANamedEvent) {
  // Auto-reset and initially unsignalled, so the wait below can only be met by the child setting
  // the event by name.
  HANDLE e = CreateEventW(nullptr, FALSE, FALSE, u"TarnTest_CreateProcess_Event");
  ASSERT_NE(e, nullptr);
  StartedChild c;
  Start(&c, u"RunDLL32.exe " + EntryModule() + u",SetEventNamed TarnTest_CreateProcess_Event");
  ASSERT_TRUE(c.ok);
  EXPECT_EQ(WaitForSingleObject(e, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(c.WaitCode(), 0u);
  CloseHandle(e);
}

TEST(CreateProcess, CrashAndTerminationGiveTheirCodes) {
  StartedChild crash;
  Start(&crash, u"RunDLL32.exe " + EntryModule() + u",Crash");
  ASSERT_TRUE(crash.ok);
  EXPECT_EQ(crash.WaitCode(), 3u);

  StartedChild hang;
  Start(&hang, u"RunDLL32.exe " + EntryModule() + u",Hang");
  ASSERT_TRUE(hang.ok);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(hang.pi.hProcess, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
  // A zero timeout only asks for the state, confirming through the handle that the child still
  // runs.
  EXPECT_EQ(WaitForSingleObject(hang.pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(TerminateProcess(hang.pi.hProcess, 77));
  EXPECT_EQ(hang.WaitCode(), 77u);
  // Ending a process that has already ended must fail.
  EXPECT_FALSE(TerminateProcess(hang.pi.hProcess, 1));
}

TEST(CreateProcess, RefusesWhatItCannotFindOrRun) {
  // A missing entry or a module not named by its full path ends the runner
  // with 1; nothing is searched for.
  StartedChild noEntry;
  Start(&noEntry, u"RunDLL32.exe " + EntryModule() + u",NoSuchEntry");
  // The start itself succeeds, since the runner was found; the bad entry shows only in its exit
  // code.
  ASSERT_TRUE(noEntry.ok);
  EXPECT_EQ(noEntry.WaitCode(), 1u);
  StartedChild relative;
  Start(&relative, u"RunDLL32.exe rundllentry.dll,ExitWith 4");
  ASSERT_TRUE(relative.ok);
  EXPECT_EQ(relative.WaitCode(), 1u);

  // Programs: not beside ours, a relative folder, nothing at all.
  for (std::u16string line : {u"no_such_program.exe a", u"..\\bin\\RunDLL32.exe", u"   "}) {
    StartedChild c;
    Start(&c, line);
    EXPECT_FALSE(c.ok) << Plat_ToUtf8(line);
  }
  StartedChild missing;
  Start(&missing, u"no_such_program.exe");
  EXPECT_EQ(missing.error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(CreateProcess, ApplicationNameNamesTheProgramByPath) {
  std::u16string runner = Plat_LinuxToWinPath(tarn_test::BinDir() + "/RunDLL32.exe");
  StartedChild c;
  // The program comes from the separate path, so the first word of the line is not looked up, yet
  // it still takes the program name's place before the arguments.
  Start(&c, u"anything " + EntryModule() + u",ExitWith 2", runner.c_str());
  ASSERT_TRUE(c.ok) << c.error;
  EXPECT_EQ(c.WaitCode(), 12u);
}
