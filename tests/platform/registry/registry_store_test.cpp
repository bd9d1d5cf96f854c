/*
 * Exercises the registry through its Win32 calls and then checks the text file beneath them,
 * HKCU.reg or HKLM.reg in a temporary folder. The tests write that file directly, damage it, or
 * let child processes and threads compete for it, then read settings back through the API.
 * Pointing the store at its folder again makes the next registry call load from disk, so a value
 * read after that is known to have been saved. Damaged files are expected to turn up under a
 * .corrupt name, with a report on standard error.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/diagnostics_internal.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "support/test_env.h"

extern char** environ;

namespace {

// Gives each test a store in a folder of its own. The folder object is a member, so it exists
// before SetUp and is destroyed after TearDown has pointed the store elsewhere.
class RegistryStore : public ::testing::Test {
 protected:
  void SetUp() override {
    Plat_ResetDiagnostics();  // each test sees its own reports on standard error
    Plat_RegistrySetFolder(dir_.path().c_str());
  }
  void TearDown() override { Plat_RegistrySetFolder(nullptr); }
  // Setting the same folder again drops what was loaded. The file is read at the next registry
  // call, not here, which is why tests start capturing standard error after calling this.
  void Reload() { Plat_RegistrySetFolder(dir_.path().c_str()); }

  // Creates the key and any missing parents, so the path need not exist. The first error is
  // returned, and the key is closed even when setting the value fails.
  static LONG SetDword(HKEY base, const char16_t* path, const char16_t* name, DWORD v) {
    HKEY k;
    LONG r = RegCreateKeyExW(base, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr);
    if (r != ERROR_SUCCESS) return r;
    r = RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(k);
    return r;
  }
  // Accepts REG_DWORD data only. A missing key and a missing value both come back as
  // ERROR_FILE_NOT_FOUND.
  static LONG GetDword(HKEY base, const char16_t* path, const char16_t* name, DWORD* v) {
    DWORD cb = 4;
    return RegGetValueW(base, path, name, RRF_RT_REG_DWORD, nullptr, v, &cb);
  }

  // extension() is just the part from the last dot, so numbered copies such as HKCU.reg.2.corrupt
  // are found as well.
  std::vector<std::string> CorruptFiles() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().extension() == ".corrupt") found.push_back(e.path().filename().string());
    return found;
  }

  tarn_test::TempDir dir_;
};

std::string Fixture() { return tarn_test::BuildDir() + "/tests/fixtures/regwriter/regwriter"; }

// The argument pointers borrow from args, which stays alive until posix_spawn returns. args[0]
// must be a full path, as PATH is not searched. Callers check for a result above 0 before waiting,
// because waitpid(-1) would wait for any child.
pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// A child ended by a signal gives -1, so a crash cannot pass for exit code 0.
int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(RegistryStore, FileIsVersionedTextWithOneLinePerKeyAndValue) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Fmt", u"Count", 42), ERROR_SUCCESS);
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Fmt", 0, KEY_SET_VALUE, &k), ERROR_SUCCESS);
  const char16_t text[] = u"h\u00E9\"";
  // sizeof includes the terminator: four UTF-16 units, 8 bytes. The file shows it as \0 after the
  // escaped quote, so the stored length survives a round trip.
  ASSERT_EQ(RegSetValueExW(k, u"S", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  const BYTE bin[] = {0x00, 0xAB};
  ASSERT_EQ(RegSetValueExW(k, u"B", 0, REG_BINARY, bin, 2), ERROR_SUCCESS);
  RegCloseKey(k);

  std::string file = tarn_test::ReadFile(dir_.file("HKCU.reg"));
  EXPECT_EQ(file.substr(0, 16), "TARN-REGISTRY 1\n");
  EXPECT_NE(file.find("generation "), std::string::npos);
  EXPECT_NE(file.find(" 1 "), std::string::npos);
  EXPECT_NE(file.find("\"Software\"\n"), std::string::npos);
  EXPECT_NE(file.find("value \"Count\" 4 dword:0000002a\n"), std::string::npos);
  EXPECT_NE(file.find("value \"S\" 1 str:\"h\xC3\xA9\\\"\\0\"\n"), std::string::npos);
  EXPECT_NE(file.find("value \"B\" 3 hex:00ab\n"), std::string::npos);
  ASSERT_GT(file.size(), 13u);
  // The last line is "end ", eight hex digits of checksum and a newline: 4 + 8 + 1 = 13 bytes.
  EXPECT_EQ(file.compare(file.size() - 13, 4, "end "), 0);
  // Nothing of the write is left lying about.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("HKCU.reg.tmp")));
  EXPECT_FALSE(std::filesystem::exists(dir_.file("HKLM.reg")));
}

TEST_F(RegistryStore, DamagedFilesAreSetAsideNotLoaded) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Keep", u"v", 1), ERROR_SUCCESS);
  const std::string good = tarn_test::ReadFile(dir_.file("HKCU.reg"));
  std::string flipped = good;
  // "dword:" is 6 characters and the last of its 8 digits is at offset 6 + 7 = 13. Flipping the
  // low bit turns '1' into '0', which is still well-formed text, so only the checksum can tell.
  flipped[flipped.find("dword:") + 13] ^= 1;  // one bit of the value
  const std::string damaged[] = {
      "garbage\n",
      good.substr(0, good.size() - 20),  // cut short
      flipped,
      "TARN-REGISTRY 99\n",
      "",
  };
  for (const auto& bytes : damaged) {
    SCOPED_TRACE(bytes.substr(0, 20));
    // With an older copy present the next one would get a numbered name, and the comparison below
    // would read the wrong file.
    std::filesystem::remove(dir_.file("HKCU.reg.corrupt"));
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file("HKCU.reg"), bytes));
    Reload();
    Plat_ResetDiagnostics();  // the same damage met again is a new event here
    testing::internal::CaptureStderr();
    DWORD v = 0;
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Keep", u"v", &v), ERROR_FILE_NOT_FOUND);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("HKCU.reg is damaged"), std::string::npos) << err;
    EXPECT_EQ(tarn_test::ReadFile(dir_.file("HKCU.reg.corrupt")), bytes);
    // The root starts empty and takes writes again.
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Keep", u"v", 2), ERROR_SUCCESS);
    // Loading again shows that the write reached the file and that the new file is accepted.
    Reload();
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Keep", u"v", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
  }
  // Other roots are untouched by one root's damage.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("HKLM.reg.corrupt")));
}

// A store file as a hostile or damaged writer might leave it, with a valid
// checksum: `keys` nested levels below the root, a value at the bottom.
std::string StoreText(size_t levels, uint64_t nextId) {
  // The number d fills the first two fields of each key line, with 0 for the root. StoreText(2, 3)
  // writes the root, "key 1 1 0", "key 2 2 0" and then the value, which belongs to the key line
  // just before it.
  std::string text = "TARN-REGISTRY 1\ngeneration 7\nnext-id " + std::to_string(nextId) + "\nkey 0 0 0 \"\"\n";
  for (size_t d = 1; d <= levels; ++d) text += "key " + std::to_string(d) + " " + std::to_string(d) + " 0 \"k\"\n";
  text += "value \"v\" 4 dword:00000005\n";
  // CRC-32 in its reflected form, over everything before the end line. It has to be right, or the
  // file would be refused for its checksum and the tests would never reach the limits they are
  // about.
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : text) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  char end[24];
  std::snprintf(end, sizeof end, "end %08x\n", crc ^ 0xFFFFFFFFu);
  return text + end;
}

// Matches the keys written by StoreText: 3 levels give k\k\k, and 0 gives an empty path.
std::u16string NestedPath(size_t levels) {
  std::u16string path;
  for (size_t d = 0; d < levels; ++d) path += d ? u"\\k" : u"k";
  return path;
}

TEST_F(RegistryStore, NestingIsCappedWhereTheStoreCanReadIt) {
  // At the cap the store loads and takes writes; a file nested 20,000 deep
  // is set aside and the program can still start and write.
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("HKCU.reg"), StoreText(kRegMaxDepth, kRegMaxDepth + 1)));
  Reload();
  DWORD v = 0;
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, NestedPath(kRegMaxDepth).c_str(), u"v", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Software", u"w", 1), ERROR_SUCCESS);
  // One level more cannot be created, so no write makes a file the store refuses.
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, NestedPath(kRegMaxDepth + 1).c_str(), u"v", 1), ERROR_INVALID_PARAMETER);
  Reload();
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software", u"w", &v), ERROR_SUCCESS);
  EXPECT_TRUE(CorruptFiles().empty());

  // The first depth is just over the cap. The second is deep enough to trouble a loader that
  // recursed once per level before checking.
  for (size_t levels : {kRegMaxDepth + 1, size_t{20000}}) {
    SCOPED_TRACE(levels);
    // The next id is one above the last key's number, so depth is the only thing wrong with the
    // file.
    const std::string deep = StoreText(levels, levels + 1);
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file("HKCU.reg"), deep));
    Reload();
    testing::internal::CaptureStderr();
    // This write is the first call to meet the bad file. It must set the file aside, report it and
    // still succeed on an empty root.
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Software", u"w", 2), ERROR_SUCCESS);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("nested too deep"), std::string::npos) << err;
    Reload();
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software", u"w", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 2u);
  }
}

TEST_F(RegistryStore, KeyIdsNearTheEndOfTheirRangeKeepEverySetting) {
  // A counter at UINT64_MAX wraps to 0 when incremented, and 0 is the root's number. The second
  // value is the first one past the largest permitted id. The file itself uses only 0 to 3, so
  // there are plenty of free ids.
  for (uint64_t nextId : {UINT64_MAX, kRegMaxKeyId + 1}) {
    SCOPED_TRACE(nextId);
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file("HKCU.reg"), StoreText(3, nextId)));
    Reload();
    // New keys after the largest id: the file written must load again.
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\New", u"n", 9), ERROR_SUCCESS);
    // A second new key is needed because the id after the first one must be usable too.
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Newer", u"n", 10), ERROR_SUCCESS);
    Reload();
    DWORD v = 0;
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"k\\k\\k", u"v", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 5u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Newer", u"n", &v), ERROR_SUCCESS);
    EXPECT_EQ(v, 10u);
    EXPECT_TRUE(CorruptFiles().empty());
  }
}

// The number goes before the extension and starts at 2. Without it each new copy would take the
// place of the last, and the user's earlier settings would be lost.
TEST_F(RegistryStore, EverySetAsideCopyIsKept) {
  const std::string damaged[] = {"first damage\n", "second damage\n", "third damage\n"};
  for (const auto& bytes : damaged) {
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file("HKCU.reg"), bytes));
    Reload();
    testing::internal::CaptureStderr();
    EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Software", u"w", 1), ERROR_SUCCESS);
    // Ends the capture and drops the text; the damage reports are expected here.
    testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("HKCU.reg.corrupt")), damaged[0]);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("HKCU.reg.2.corrupt")), damaged[1]);
  EXPECT_EQ(tarn_test::ReadFile(dir_.file("HKCU.reg.3.corrupt")), damaged[2]);
}

TEST_F(RegistryStore, SeesWritesOfAnotherProcess) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Shared", u"mine", 7), ERROR_SUCCESS);
  DWORD v = 0;
  // This process now holds a loaded copy, so the reads after the child's write must notice that it
  // is out of date.
  ASSERT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Shared", u"mine", &v), ERROR_SUCCESS);
  // The arguments are folder, command, name prefix and count: this writes other0 to other2, each
  // holding its own number.
  pid_t pid = Spawn({Fixture(), dir_.path(), "write", "other", "3"});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(WaitExit(pid), 0);
  // No reload asked for: the store notices the newer file by itself, and
  // keeps this process's earlier write.
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Shared", u"other2", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Shared", u"mine", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 7u);
}

// One file holds the whole root, so a process that saved from an old copy would wipe out the
// other's values. The total of 2 * 100 = 200 would then fall short.
TEST_F(RegistryStore, TwoProcessesWritingOneStoreKeepBothWrites) {
  constexpr int kCount = 100;
  pid_t a = Spawn({Fixture(), dir_.path(), "write", "a", std::to_string(kCount)});
  pid_t b = Spawn({Fixture(), dir_.path(), "write", "b", std::to_string(kCount)});
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(WaitExit(a), 0);
  EXPECT_EQ(WaitExit(b), 0);
  Reload();
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 2u * kCount);
  for (const char* p : {"a", "b"}) {
    for (int n = 0; n < kCount; ++n) {
      // 0xFFFF lies outside 0 to 99, so a query that left v alone could not pass, as a start of 0
      // would for n = 0.
      DWORD v = 0xFFFF, cb = 4;
      std::u16string name = Plat_FromUtf8(p + std::to_string(n));
      ASSERT_EQ(RegQueryValueExW(k, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &cb), ERROR_SUCCESS)
          << p << n;
      EXPECT_EQ(v, static_cast<DWORD>(n));
    }
  }
  RegCloseKey(k);
  EXPECT_TRUE(CorruptFiles().empty());
}

TEST_F(RegistryStore, SurvivesAWriterKilledAtRandomMoments) {
  // The fixed seed repeats the same delays on each run, though where a kill lands still depends on
  // timing.
  std::mt19937 rng(20261213);
  DWORD previous = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    const std::string before = tarn_test::ReadFile(dir_.file("HKCU.reg"));
    pid_t pid = Spawn({Fixture(), dir_.path(), "loop"});
    ASSERT_GT(pid, 0);
    // Once the writer is under way (its first write of this round is in),
    // kill it at a random moment.
    for (int waited = 0; waited < 20000 && tarn_test::ReadFile(dir_.file("HKCU.reg")) == before; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Up to 60 ms, so that kills fall at different points of the writer's cycle.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 60000));
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    // Until waitpid the process id cannot be reused, so the kill reaches this child or nothing. A
    // writer that had already exited shows up here as not signalled.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself";

    Reload();
    // Opening the key loads the file, so any complaint about a half-written store would appear in
    // this capture.
    testing::internal::CaptureStderr();
    HKEY k;
    LONG r = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Loop", 0, KEY_READ, &k);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.empty()) << err;
    EXPECT_TRUE(CorruptFiles().empty());
    if (r == ERROR_FILE_NOT_FOUND && previous == 0) continue;  // killed before its first write
    ASSERT_EQ(r, ERROR_SUCCESS);
    // Before its first step the writer has only made the key.
    DWORD counter = 0, cb = 4;
    r = RegQueryValueExW(k, u"Counter", nullptr, nullptr, reinterpret_cast<BYTE*>(&counter), &cb);
    // A missing counter is acceptable only while no earlier round has recorded one; after that it
    // would mean a lost setting.
    ASSERT_TRUE(r == ERROR_SUCCESS || (r == ERROR_FILE_NOT_FOUND && previous == 0)) << r;
    std::vector<BYTE> blob(4096);
    cb = 4096;
    r = RegQueryValueExW(k, u"Blob", nullptr, nullptr, blob.data(), &cb);
    // No blob and no counter means the kill came between making the key and the first blob.
    if (r == ERROR_FILE_NOT_FOUND && counter == 0) {
      RegCloseKey(k);
      continue;
    }
    ASSERT_EQ(r, ERROR_SUCCESS);
    ASSERT_EQ(cb, 4096u);
    DWORD blobStep;
    std::memcpy(&blobStep, blob.data(), 4);
    // The blob is written first: it is the counter's step or the next one,
    // and whole.
    EXPECT_TRUE(blobStep == counter || blobStep == counter + 1) << blobStep << " " << counter;
    // The first 4 bytes hold the step and the other 4092 repeat its low byte, 0x2C for step 300. A
    // mixture of two neighbouring steps would therefore show.
    for (size_t i = 4; i < blob.size(); ++i) ASSERT_EQ(blob[i], static_cast<BYTE>(blobStep & 0xFF)) << i;
    // The folder is kept between rounds, so a smaller counter would mean that a finished write was
    // undone.
    EXPECT_GE(counter, previous);
    // Each step key that survived holds its own step; keys are made after
    // the counter is written.
    WCHAR name[32];
    for (DWORD i = 0;; ++i) {
      DWORD cch = 32;
      if (RegEnumKeyExW(k, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      DWORD n = 0;
      // The name is one letter followed by the step number. cch holds the length without the
      // terminator and is an input too, so it is set back to 32 on each pass.
      DWORD step = static_cast<DWORD>(std::stoul(Plat_ToUtf8(std::u16string(name + 1, cch - 1))));
      EXPECT_LE(step, counter);
      // The key is made, then given its value: a kill between the two
      // leaves it without one.
      if (GetDword(k, name, u"n", &n) == ERROR_SUCCESS) {
        EXPECT_EQ(n, step);
      }
    }
    RegCloseKey(k);
    previous = counter;
  }
  // Keeps the test from passing when every round took one of the early exits above.
  EXPECT_GT(previous, 0u) << "the writer never got to write";
}

// Threads of one process share the store; each write lands.
class RegistryStoreThreads : public RegistryStore {};

TEST_F(RegistryStoreThreads, ConcurrentWritersInOneProcess) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it. Four threads write 25 distinct
    // names each, t0-0 to t3-24, so the file must hold 100 values.
    threads.emplace_back([t] {
      for (DWORD n = 0; n < 25; ++n) {
        std::u16string name = Plat_FromUtf8("t" + std::to_string(t) + "-" + std::to_string(n));
        EXPECT_EQ(SetDword(HKEY_LOCAL_MACHINE, u"Software\\Threads", name.c_str(), n), ERROR_SUCCESS);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Counts what was saved, not what is in memory.
  Reload();
  HKEY k;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Threads", 0, KEY_READ, &k), ERROR_SUCCESS);
  DWORD values = 0;
  RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                   nullptr);
  EXPECT_EQ(values, 100u);
  RegCloseKey(k);
}

TEST_F(RegistryStore, WriteFailureLeavesTheStoreAsItWas) {
  ASSERT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Ro", u"v", 1), ERROR_SUCCESS);
  // A folder where the next file would be written makes the write fail.
  std::filesystem::create_directory(dir_.file("HKCU.reg.tmp"));
  // Both a changed value and a new key must be refused. No reload comes before the checks below,
  // so they show that the copy in memory was not left ahead of the file.
  EXPECT_NE(SetDword(HKEY_CURRENT_USER, u"Software\\Ro", u"v", 2), ERROR_SUCCESS);
  EXPECT_NE(SetDword(HKEY_CURRENT_USER, u"Software\\Ro\\New", u"v", 2), ERROR_SUCCESS);
  DWORD v = 0;
  EXPECT_EQ(GetDword(HKEY_CURRENT_USER, u"Software\\Ro", u"v", &v), ERROR_SUCCESS);
  EXPECT_EQ(v, 1u);
  HKEY k;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Ro\\New", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  std::filesystem::remove(dir_.file("HKCU.reg.tmp"));
  // With the obstacle gone the same write works, so a failure does not leave the store stuck.
  EXPECT_EQ(SetDword(HKEY_CURRENT_USER, u"Software\\Ro", u"v", 3), ERROR_SUCCESS);
}

}  // namespace
