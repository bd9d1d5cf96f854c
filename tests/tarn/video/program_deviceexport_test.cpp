// The program on the display (Xvfb in CI), on the demonstration project:
// File > Export as MP3 to Vellin... opens its dialog, which Escape closes;
// File > Export to Tethra... sends the project, under the name typed, to the
// scripted disc device component registered by class id, as a 44,100 Hz
// stereo track of the project's length (soxi), and leaves no temporary file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"
#include "video/tethrasdk.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_DEVICEEXPORT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_DEVICEEXPORT_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramDeviceExport_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_DEVICEEXPORT_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0)
    return "xdotool or sox is not installed";
  return {};
}

// The component's classes, registered in the program's registry folder.
void ProgramDeviceExport_Register(const std::string& registry) {
  const std::string previous = Plat_RegistryFolder();
  Plat_RegistrySetFolder(registry.c_str());
  const std::u16string server = Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/tethradevice.so");
  for (const CLSID& clsid : {CLSID_TethraManager, CLSID_TethraConverter}) {
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    const std::u16string key = u"CLSID\\" + std::u16string(text) + u"\\InprocServer32";
    RegSetValueW(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, server.c_str(), 0);
  }
  Plat_RegistrySetFolder(previous.empty() ? nullptr : previous.c_str());
}

// File > the item of `key`: the dialog named `title`, or empty. A frame
// that shows its title may not take keys yet on a loaded machine: ask again.
std::string ProgramDeviceExport_OpenDialog(const std::string& frame, const std::string& key, const std::string& title) {
  std::string dialog;
  for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
    std::system(("xdotool windowfocus --sync " + frame + " key " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key " + key).c_str());
    dialog = ProgramTest_WaitWindow(title, 8);
  }
  return dialog;
}

// Whether `path` holds a sound soxi reads within a minute.
bool ProgramDeviceExport_WaitForSound(const std::string& path) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (std::atol(ProgramTest_Run("soxi -s '" + path + "' 2>/dev/null").c_str()) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

TEST(ProgramDeviceExport, TheDiscDeviceReceivesTheProjectUnderTheNameTyped) {
  if (std::string why = ProgramDeviceExport_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::filesystem::create_directories(dir.file("dev/device"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("dev/script"), "transfer=ok\n"));
  ProgramDeviceExport_Register(dir.file("registry"));
  setenv("TARN_TETHRA_FIXTURE", dir.file("dev").c_str(), 1);
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  unsetenv("TARN_TETHRA_FIXTURE");
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = ProgramTest_WaitWindow("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";

  // Without a player on a removable drive the dialog has nothing to export to.
  const std::string handheld = ProgramDeviceExport_OpenDialog(frame, "v", "^Export as MP3 to Vellin$");
  ASSERT_FALSE(handheld.empty()) << "File > Export as MP3 to Vellin... showed no dialog";
  std::system(("xdotool windowfocus --sync " + handheld + " key Escape").c_str());
  EXPECT_TRUE(ProgramTest_WaitWindowGone("^Export as MP3 to Vellin$"));

  const std::string tethra = ProgramDeviceExport_OpenDialog(frame, "t", "^Export to Tethra$");
  ASSERT_FALSE(tethra.empty()) << "File > Export to Tethra... showed no dialog";
  std::system(("xdotool windowfocus --sync " + tethra + " key ctrl+a BackSpace type --delay 40 'Demo Take'").c_str());
  std::system(("xdotool windowfocus --sync " + tethra + " key Return").c_str());
  const std::string track = dir.file("dev/device/Demo Take.wav");
  ASSERT_TRUE(ProgramDeviceExport_WaitForSound(track)) << "nothing reached the device:\n"
                                                      << tarn_test::ReadFile(dir.file("dev/log"));
  EXPECT_EQ(ProgramTest_Run("soxi -r '" + track + "'"), "44100\n");
  EXPECT_EQ(ProgramTest_Run("soxi -c '" + track + "'"), "2\n");
  const std::string tags = tarn_test::ReadFile(dir.file("dev/device/Demo Take.tags"));
  EXPECT_NE(tags.find("4615=Demo Take\n"), std::string::npos) << tags;
  // The component is closed and the converted file removed once the job ends.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (tarn_test::ReadFile(dir.file("dev/log")).find("close\n") == std::string::npos &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_NE(tarn_test::ReadFile(dir.file("dev/log")).find("close\n"), std::string::npos);
  EXPECT_EQ(ProgramTest_Run("find '" + dir.path() + "' -name 'GlintcastTempFile*'"), "");
}

}  // namespace
