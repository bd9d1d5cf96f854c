/*
 * Loads a real plug-in through the Windows-style module calls and checks handles, exports,
 * reference counts and error codes. The plug-in reports its attach, detach and refusal by writing
 * to a log file named in an environment variable, so the log shows whether its code ran and how
 * often. The fixture sets up the folder and that variable before each plug-in test, and they must
 * be in place before the load. The last test needs no plug-in and looks at the running program.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/files/pathmap.h"
#include "support/test_env.h"

namespace {

using tarn_test::TempDir;

// Copies the test plug-in into a "MIDI Drivers" folder of its own, as the
// kernel finds its plug-ins.
class PluginModule : public ::testing::Test {
 protected:
  // Each test gets a new folder and therefore an empty log. The log's path is exported last, but
  // still before the test body can load anything.
  void SetUp() override {
    std::filesystem::create_directory(dir_.file("MIDI Drivers"));
    std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/plugins/testplugin.dll",
                               dir_.file("MIDI Drivers/testplugin.dll"));
    log_ = dir_.file("log.txt");
    setenv("TARN_TEST_PLUGIN_LOG", log_.c_str(), 1);
  }
  // The refusal switch is cleared here too, though one test alone sets it, so a failed assertion
  // there cannot make later loads fail.
  void TearDown() override {
    unsetenv("TARN_TEST_PLUGIN_LOG");
    unsetenv("TARN_TEST_PLUGIN_REFUSE");
  }
  std::u16string pluginPath() const { return dir_.winPath("MIDI Drivers/testplugin.dll"); }
  // Reads the file anew on each call. The tests expect an empty string as long as no plug-in code
  // has run.
  std::string log() const { return tarn_test::ReadFile(log_); }

  TempDir dir_;
  std::string log_;
};

TEST_F(PluginModule, LoadsFromItsFolderAndRunsAttachAndDetach) {
  HMODULE m = LoadLibraryW(pluginPath().c_str());
  ASSERT_NE(m, nullptr) << GetLastError();
  EXPECT_EQ(log(), "attach\n");

  using SelfFn = HINSTANCE (*)();
  auto self = reinterpret_cast<SelfFn>(GetProcAddress(m, "TestPlugin_Self"));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self(), m);  // the entry point got the module's own handle
  // The module stays loaded after a failed lookup, and the error names the missing export, not the
  // module.
  EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  WCHAR path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(m, path, MAX_PATH), 0u);
  EXPECT_EQ(std::u16string(path), pluginPath());
  EXPECT_EQ(GetModuleHandleW(u"testplugin.dll"), m);

  // A second load only counts; the entry point runs once.
  EXPECT_EQ(LoadLibraryW(pluginPath().c_str()), m);
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(log(), "attach\n");
  // Two loads need two frees. The first brought the count from 2 to 1 and logged nothing; this one
  // reaches 0 and runs the detach, after which the handle is dead.
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(log(), "attach\ndetach\n");
  EXPECT_FALSE(FreeLibrary(m));
}

TEST_F(PluginModule, RefusedAttachFailsTheLoad) {
  // Has to be set before the load, since the entry point runs inside LoadLibraryW.
  setenv("TARN_TEST_PLUGIN_REFUSE", "1", 1);
  EXPECT_EQ(LoadLibraryW(pluginPath().c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(log(), "refuse\n");
  // A refused module must not stay registered under its name.
  EXPECT_EQ(GetModuleHandleW(u"testplugin.dll"), nullptr);
}

TEST_F(PluginModule, CodeLoadsOnlyByAbsolutePathOrFromTheProgramFolder) {
  SetLastError(0);
  // The file exists in the test's folder, but a relative path is not searched for there, so the
  // load fails as if it were missing.
  EXPECT_EQ(LoadLibraryW(u"MIDI Drivers\\testplugin.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(LoadLibraryW(u"testplugin.dll"), nullptr);  // not beside the test program
  EXPECT_EQ(LoadLibraryW(dir_.winPath("missing.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(log(), "");
}

// Damaged module files fail to load; none may take the process down.
TEST_F(PluginModule, DamagedModuleFilesFailToLoad) {
  const std::string whole = tarn_test::ReadFile(dir_.file("MIDI Drivers/testplugin.dll"));
  // The copy cut at 4096 bytes must really lose something, so the whole file has to be larger.
  ASSERT_GT(whole.size(), 4096u);
  std::string otherClass = whole;
  // Byte 4 of an ELF file holds its class. The rest stays intact, so this case fails on the class
  // alone.
  otherClass[4] = 1;  // ELFCLASS32
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"cut after its headers", whole.substr(0, 4096)},
      {"only the magic", whole.substr(0, 4)},
      {"of another class", otherClass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(tarn_test::WriteFile(dir_.file("broken.dll"), c.bytes));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(dir_.winPath("broken.dll").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    // A failed load must leave no entry behind, or the next round, which reuses the same file
    // name, could find the old one.
    EXPECT_EQ(GetModuleHandleW(u"broken.dll"), nullptr);
  }
  EXPECT_EQ(log(), "");
}

TEST_F(PluginModule, LoadedAsDataFileRunsNoCode) {
  HMODULE m = LoadLibraryExW(pluginPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(log(), "");
  // A module mapped as data offers no functions, though the same name resolves after a normal
  // load. Its resources can still be reached.
  EXPECT_EQ(GetProcAddress(m, "TestPlugin_Self"), nullptr);
  const BYTE* data = nullptr;
  size_t size = 0;
  EXPECT_TRUE(Plat_ModuleResources(m, &data, &size));
  EXPECT_TRUE(FreeLibrary(m));
  EXPECT_EQ(log(), "");
}

TEST(ProgramModule, HandleAndPathOfTheRunningProgram) {
  HMODULE exe = GetModuleHandleW(nullptr);
  ASSERT_NE(exe, nullptr);
  WCHAR path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  ASSERT_GT(n, 0u);
  // Drive Z: stands for the root of the Linux file system, so the path can be mapped back and
  // looked up on disk.
  EXPECT_EQ(std::u16string(path, 3), u"Z:\\");
  std::string linux_path;
  ASSERT_TRUE(Plat_WinToLinuxPath(path, &linux_path));
  EXPECT_TRUE(std::filesystem::exists(linux_path));
  // A short buffer truncates, terminates and says so.
  WCHAR small[4];
  // Room for 4 takes "Z:\" and the terminator. The result equals the buffer size, which together
  // with the last error marks the path as cut short.
  EXPECT_EQ(GetModuleFileNameW(nullptr, small, 4), 4u);
  EXPECT_EQ(small[3], 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

}  // namespace
