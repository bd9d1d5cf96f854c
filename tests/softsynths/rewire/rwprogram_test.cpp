// The programs behind ReWire devices: the known-program table, the
// registered folder, and what may be started.
#include "softsynths/rewire/rwprogram.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/rewire/rewire.h"
#include "platform/threads/handle.h"
#include "platform/threads/wait.h"
#include "platform/unicode.h"
#include "support/test_env.h"

namespace {

// A device name leads to a known vendor, then to a program file in the device's registered folder,
// and at last to a running process. The tests take these steps one by one: the table lookup alone,
// the search with and without a registry entry, and the start with paths that must be refused. The
// file tests share a temporary folder that is rebuilt for each of them.
TEST(RwProgram, KnownProgramsByTheirNames) {
  struct Case {
    const char16_t* device;
    const char16_t* vendor;  // null: not known
  } cases[] = {
      {u"Reason", u"Propellerhead Software"},
      {u"My ReBirth inside Reason 2", u"Propellerhead Software"},  // the first row wins
      {u"ReBirth RB-338", u"Propellerhead Software"},
      {u"Storm 3", u"Arturia"},
      {u"TARN Sequencer", u"Halvern Media Software"},
      {u"Sine Rack", nullptr},
  };
  for (const Case& c : cases) {
    const RwKnownProgram* p = RwProgram_Known(c.device);
    ASSERT_EQ(p != nullptr, c.vendor != nullptr) << Plat_ToUtf8(c.device);
    if (p) {
      EXPECT_EQ(std::u16string(p->vendor), c.vendor);
    }
  }
  // Both matching rows have the same vendor, so only the sub-key shows which one was chosen.
  EXPECT_EQ(std::u16string(RwProgram_Known(u"Reason and ReBirth")->subKey), u"Reason");
}

class RwProgramFiles : public ::testing::Test {
 protected:
  // The folder holds one program, reached through a link, and two decoys: a directory with a
  // program's extension and a plain text file.
  void SetUp() override {
    folder_ = "/tmp/t78-rwprogram-" + std::to_string(getpid());
    std::filesystem::create_directories(folder_ + "/Storm Folder.exe");
    std::filesystem::create_symlink(tarn_test::BuildDir() + "/tests/fixtures/rewire/rwpeer", folder_ + "/Storm Studio");
    std::ofstream(folder_ + "/plain.txt") << "not a program";
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(RW_REGISTRY_KEY) + u"\\Storm").c_str());
    std::filesystem::remove_all(folder_);
  }
  std::u16string Win(const std::string& name) { return Plat_LinuxToWinPath(folder_ + "/" + name); }
  std::string folder_;
};

TEST_F(RwProgramFiles, FindsTheProgramInTheRegisteredFolder) {
  std::u16string vendor, path;
  // The vendor comes from the table, so it is filled in even when no program is found.
  EXPECT_EQ(KvRwDevice_FindProgram(u"Storm", &vendor, &path), S_FALSE) << "not registered";
  EXPECT_EQ(vendor, u"Arturia");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::u16string(RW_REGISTRY_KEY) + u"\\Storm").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // No such file is created here: the search needs only the folder part of the registered path.
  std::u16string registered = Win("Storm.dll");
  // The size is in bytes and includes the terminator, at two bytes a character.
  RegSetValueExW(key, RW_DEVICE_PATH_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(registered.c_str()),
                 static_cast<DWORD>((registered.size() + 1) * 2));
  RegCloseKey(key);
  ASSERT_EQ(KvRwDevice_FindProgram(u"Storm", &vendor, &path), S_OK);
  EXPECT_EQ(path, Win("Storm Studio"));
  EXPECT_EQ(KvRwDevice_FindProgram(u"Sine Rack", &vendor, &path), S_FALSE);
  // The path still held the previous result, so an unknown device must clear it.
  EXPECT_TRUE(path.empty());
}

// Only an absolute path of a file that can run is started, in its folder.
TEST_F(RwProgramFiles, StartsOnlyAnExecutableFileByAbsolutePath) {
  struct Case {
    std::u16string path;
    HRESULT hr;
  } cases[] = {
      {Win("Storm Folder.exe"), S_FALSE},  // a folder
      {Win("plain.txt"), S_FALSE},         // not executable
      {Win("missing"), S_FALSE},
      {u"Storm Studio", S_FALSE},          // a bare name is never looked up
      {Win("Storm Studio"), S_OK},
  };
  for (const Case& c : cases) {
    HANDLE process = nullptr;
    EXPECT_EQ(RwProgram_Start(c.path, &process), c.hr) << Plat_ToUtf8(c.path);
    EXPECT_EQ(process != nullptr, c.hr == S_OK);
    if (process) {
      // A process handle is signaled when the process ends, so this waits up to ten seconds for
      // the program to finish before the handle is closed.
      EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0);
      CloseHandle(process);
    }
  }
}

}  // namespace
