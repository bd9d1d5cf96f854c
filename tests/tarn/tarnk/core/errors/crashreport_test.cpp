// Memory dumps, the exception report, and crash reports of a child process
// that faults inside a module.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "platform/virtualmem.h"
#include "support/test_env.h"
#include "tarnk/core/errors/errorhandler.h"

// POSIX leaves the declaration of this variable to the program; RunCrashChild copies it into the
// child's environment.
extern char** environ;

namespace {

// Splits at CR LF and drops whatever follows the last one, so "a\r\nb" gives just "a". A dump line
// counts here only when it is properly ended.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(KvDump, HexLinesOfEightBytes) {
  // Ten bytes make one full line and one short one. 126 is the last printable ASCII character and
  // 127 is not printable, so the pair checks the upper edge of what the text column shows.
  const char bytes[10] = {'T', 'a', 'r', 'n', 0, 1, '~', 127, 'o', 'k'};
  char out[512];
  // The returned length leaves out the terminator, as strlen does.
  int n = KvErrorHandler_DumpHex(out, sizeof out, bytes, 10);
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 2u);
  char address[32];
  // The prefix is a space, sixteen hex digits, a colon and a space, 19 characters in all. That is
  // why the other checks cut a line with substr(19).
  std::snprintf(address, sizeof address, " %016llX: ", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(bytes)));
  EXPECT_EQ(lines[0], std::string(address) + "54 61 72 6E 00 01 7E 7F Tarn..~.");
  // Two bytes, six blank positions, two characters.
  EXPECT_EQ(lines[1].substr(19), "6F 6B                   ok");

  // The count is in DWORDs, so 2 covers eight of the ten bytes. Each is read as a little-endian
  // number: 54 61 72 6E prints as 6E726154.
  KvErrorHandler_DumpHexDWords(out, sizeof out, bytes, 2);
  EXPECT_NE(std::string(out).find(": 6E726154 7F7E0100 \r\n"), std::string::npos) << out;
}

TEST(KvDump, UnreadableMemoryIsShownNotTouched) {
  // One committed page followed by a reserved one that cannot be read.
  const size_t page = 4096;
  // Both pages are reserved in one call so that they are adjacent; only the first is committed
  // below, and a read that runs past it would fault.
  auto* region = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(region, nullptr);
  ASSERT_NE(VirtualAlloc(region, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
  // The last eight bytes of the readable page: a 16-byte dump from here crosses the page border
  // exactly between its two lines.
  std::memset(region + page - 8, 'A', 8);
  char out[512];
  KvErrorHandler_DumpHex(out, sizeof out, region + page - 8, 16);
  auto lines = Lines(out);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(19), "41 41 41 41 41 41 41 41 AAAAAAAA");
  EXPECT_EQ(lines[1].substr(19), ".. .. .. .. .. .. .. .. ........");
  // Starts four bytes before the border, so the first DWORD can be read and the second cannot. The
  // line must go on with dots instead of ending there.
  KvErrorHandler_DumpHexDWords(out, sizeof out, region + page - 4, 2);
  EXPECT_NE(std::string(out).find(": 41414141 ........ "), std::string::npos) << out;
  // MEM_RELEASE takes the base address of the reservation and a size of 0, and frees both pages
  // together.
  VirtualFree(region, 0, MEM_RELEASE);
}

TEST(KvDump, NeverWritesPastTheRoomGiven) {
  // A full line is 19 + 24 + 8 + 2 = 53 characters, so 64 bytes need eight lines or 424
  // characters. Even the largest size here is too small, and each call has to cut the dump.
  const char bytes[64] = {};
  for (int size : {0, 1, 10, 59, 61, 200}) {
    SCOPED_TRACE(size);
    // Sixteen guard characters follow the room given; a write past the end changes a '#'.
    std::vector<char> out(static_cast<size_t>(size) + 16, '#');
    int n = KvErrorHandler_DumpHex(out.data(), size, bytes, 64);
    // The length has to leave room for the terminator. For size 0 the limit becomes 1, so the
    // result may not be above 0.
    EXPECT_LT(n, std::max(size, 1));
    for (size_t i = static_cast<size_t>(size); i < out.size(); ++i) ASSERT_EQ(out[i], '#');
  }
}

TEST(KvDump, ReportOfARaisedExceptionHasItsSections) {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  // The address of a real kernel function, so that the module lookup finds a loaded module to name
  // and there is code to dump.
  record.ExceptionAddress = reinterpret_cast<void*>(&KvErrorHandler_DumpHex);
  record.NumberParameters = 2;
  // For an access violation the first parameter tells the kind of access, 1 for a write, and the
  // second the address touched. They appear as "WRITE:0x10".
  record.ExceptionInformation[0] = 1;
  record.ExceptionInformation[1] = 0x10;
  // There is no context record, yet the register, code and stack sections are still expected
  // below.
  EXCEPTION_POINTERS pointers{&record, nullptr};
  char out[KVERR_REPORT_SIZE];
  // A section mask of 0 yields all the sections checked below, while the later call names a single
  // one.
  KvErrorHandler_DumpExceptionRecord(out, sizeof out, "Mixer", &pointers, 0);
  std::string report = out;
  // rfind with position 0 can match at the start only, which makes it a test for a prefix.
  EXPECT_EQ(report.rfind("Exception 0xC0000005 (access violation) WRITE:0x10 IP:0x", 0), 0u) << report;
  EXPECT_NE(report.find("In Module 'tarn50k.so' at Address 0x"), std::string::npos) << report;
  EXPECT_NE(report.find("Thread: Mixer ID=0x"), std::string::npos);
  EXPECT_NE(report.find("Registers:\r\n RAX="), std::string::npos);
  EXPECT_NE(report.find("Bytes at CS:RIP:\r\n"), std::string::npos);
  EXPECT_NE(report.find("Stack Dump:\r\n"), std::string::npos);
  EXPECT_EQ(report.find('/'), std::string::npos) << "no folder paths in a report";

  // Only the sections asked for.
  KvErrorHandler_DumpExceptionRecord(out, sizeof out, nullptr, &pointers, KVERR_SECTION_THREAD);
  // Without a thread name nothing stands between the two spaces, and the ID still follows.
  EXPECT_EQ(std::string(out).rfind("Thread:  ID=0x", 0), 0u) << out;
  EXPECT_EQ(std::string(out).find("Exception"), std::string::npos);
}

// Runs the crash child with its state folder in `state`; returns its exit
// status and standard error.
int RunCrashChild(const std::string& state, const std::string& extra, std::string* err) {
  tarn_test::TempDir tmp;
  std::string program = tarn_test::BuildDir() + "/tests/fixtures/crashchild_fixture";
  // The child gets the module's path in Windows form, as UTF-8.
  std::string module = Plat_ToUtf8(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/crashfault.so"));
  std::string errFile = tmp.file("stderr.txt");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Standard error goes to a file, so the child cannot block on a full pipe while the parent sits
  // in waitpid.
  posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The inherited XDG_STATE_HOME is skipped below; with two entries of that name, the child could
  // pick the wrong folder.
  std::vector<std::string> env = {"XDG_STATE_HOME=" + state};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "XDG_STATE_HOME=", 15) != 0) env.push_back(*e);
  // The pointers are taken only once env is complete, because a push_back that reallocates env
  // would leave them dangling.
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {program.data(), module.data()};
  std::string extraArg = extra;
  if (!extra.empty()) argv.push_back(extraArg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // If the spawn fails the status stays -1, which WIFEXITED does not take for a normal exit, so
  // the caller's check fails.
  int status = -1;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  *err = tarn_test::ReadFile(errFile);
  return status;
}

// With the error code given, a folder that cannot be opened yields an empty list and not an
// exception; the caller's check of the count then reports it.
std::vector<std::string> ReportFiles(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(folder, ec)) files.push_back(e.path().string());
  return files;
}

TEST(KvCrashReport, FaultInAModuleOnANamedThreadLeavesAPrivateReport) {
  // Both ways of starting the child have to end with the same kind of report. An empty string
  // passes no extra argument at all.
  for (const char* extra : {"", "nodebugcheck"}) {
    SCOPED_TRACE(extra);
    // A new state folder for each run, so that exactly one report is expected in it.
    tarn_test::TempDir state;
    std::string err;
    int status = RunCrashChild(state.path(), extra, &err);
    ASSERT_TRUE(WIFEXITED(status)) << err;
    // The child has to end by itself with status 99; death by the fault's signal would already
    // fail WIFEXITED.
    EXPECT_EQ(WEXITSTATUS(status), 99) << err;

    const std::string folder = state.path() + "/tarn/crashes";
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    auto files = ReportFiles(folder);
    ASSERT_EQ(files.size(), 1u);
    // lstat does not follow links, so a symbolic link in place of the report would fail the
    // regular file check.
    ASSERT_EQ(lstat(files[0].c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string name = files[0].substr(folder.size() + 1);
    EXPECT_EQ(name.rfind("crash-", 0), 0u);
    EXPECT_NE(name.find("Z-"), std::string::npos);

    // Standard error names the file; the box went there too (no windows).
    EXPECT_NE(err.find("Crash report saved in " + files[0]), std::string::npos) << err;
    EXPECT_NE(err.find("[Crash Child]"), std::string::npos) << err;

    const std::string report = tarn_test::ReadFile(files[0]);
    for (const char* section : {"Caption: Crash Child\r\n", "Version: Version 5.0 (Build 265)\r\n",
                                "Exception 0xC0000005 (access violation) WRITE:0x10 IP:0x",
                                "In Module 'crashfault.so' at Address 0x", "Thread: Worker ID=0x", "Registers:\r\n",
                                " RIP=", " CS=", "Bytes at CS:RIP:\r\n", "Stack Dump:\r\n"})
      EXPECT_NE(report.find(section), std::string::npos) << section << "\n" << report;
    EXPECT_EQ(report.find('/'), std::string::npos) << report;
    // An empty HOME is skipped, because find("") returns 0 and the check would fail on any report.
    if (const char* home = std::getenv("HOME"); home && *home) {
      EXPECT_EQ(report.find(home), std::string::npos);
    }
  }
}

}  // namespace
