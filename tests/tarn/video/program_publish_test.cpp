// The program on the display (Xvfb in CI) with the fixture site's
// components in its folder (a copy of the program's folder of the test's
// own): the Publish button names the site, File > Publish... opens the
// wizard on the site's formats, Next renders the demonstration project and
// the site receives the whole mix; File > Get Media from the Web... asks
// the media site for the readable kinds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/registry/registry_store.h"
#include "project/render.h"
#include "support/test_env.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "tests/tarn/shell/program_start.h"
#include "tests/tarn/tarnk/media/fileio/fileio_test_util.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_PUBLISH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_PUBLISH_SANITIZED 1
#endif
#endif

namespace program_publish_test {

constexpr GUID kWaveId = {0xBB9E52AD, 0xA6A5, 0x11D3, {0x8C, 0xCB, 0x00, 0xAA, 0x00, 0x6B, 0xA2, 0xBA}};

std::string SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_PUBLISH_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0)
    return "xdotool or sox is not installed";
  return {};
}

// The program's folder as the build lays it out, with the two components
// beside the program: the program itself linked (its own path is its
// folder), everything else pointed to.
std::string MakeProgramFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(tarn_test::BinDir())) {
    const fs::path to = fs::path(folder) / entry.path().filename();
    std::error_code ec;
    if (entry.path().filename() == "tarn50") {
      fs::create_hard_link(entry.path(), to, ec);
      if (ec) fs::copy_file(entry.path(), to, ec);
    } else {
      fs::create_symlink(entry.path(), to, ec);
    }
  }
  for (const char* component : {"kvpublish.dll", "kvnetmedia.dll"}) {
    std::error_code ec;
    fs::create_symlink(tarn_test::BuildDir() + "/tests/fixtures/publish/" + component, fs::path(folder) / component, ec);
  }
  return folder + "/tarn50";
}

// The WAV writer has no templates of its own: one is saved where the
// program will read it.
void SaveWaveTemplate(tarn_test::TempDir& dir) {
  Plat_RegistrySetFolder(dir.file("registry").c_str());
  IKvFileIOManager* m = nullptr;
  ASSERT_EQ(KvFileIO_CreateFileIOManagerKeyedEx(&m, nullptr, 0, 0, 0x100010, u"Test", 0, nullptr, u"TARN Test"), S_OK);
  IKvRenderFileClass* wave = nullptr;
  ASSERT_EQ(m->GetRendererClassById(&wave, &kWaveId), S_OK);
  fileio_test::SaveTemplateAs(m, wave, u"705 kbps, 44,100 Hz, Mono", 44100);
  wave->Release();
  m->Uninitialise();
  m->Release();
  Plat_RegistrySetFolder(nullptr);
}

bool WaitForFile(const std::string& path, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

bool WaitForLog(const std::string& path, const std::string& line, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (tarn_test::ReadFile(path).find(line) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

TEST(ProgramPublish, PublishSendsTheRenderedProjectToTheSite) {
  if (std::string why = SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string program = MakeProgramFolder(dir.file("program"));
  std::filesystem::create_directories(dir.file("site"));
  std::filesystem::create_directories(dir.file("data"));
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("site.xml"),
                                   "<site><enabledformats><format><id>{BB9E52AD-A6A5-11D3-8CCB-00AA006BA2BA}</id>"
                                   "</format></enabledformats></site>"));
  const std::string dataBefore = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
  SaveWaveTemplate(dir);
  setenv("PUBLISHSITE_DIR", dir.file("site").c_str(), 1);
  setenv("PUBLISHSITE_RESTRICTIONS", dir.file("site.xml").c_str(), 1);
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")}, program);
  unsetenv("PUBLISHSITE_DIR");
  unsetenv("PUBLISHSITE_RESTRICTIONS");
  if (dataBefore.empty()) unsetenv("XDG_DATA_HOME");
  else setenv("XDG_DATA_HOME", dataBefore.c_str(), 1);
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string frame = ProgramTest_WaitWindow("^demo\\.trn - ", 60);
  if (frame.empty()) {
    stop();
    FAIL() << "the project did not open";
  }
  const std::string log = dir.file("site/calls.log");
  EXPECT_NE(tarn_test::ReadFile(log).find("publish Initialize"), std::string::npos) << "the component was not started";
  // A frame that shows its title may not take keys yet on a loaded machine: ask again.
  std::string wizard;
  for (int attempt = 0; attempt < 4 && wizard.empty(); ++attempt) {
    std::system(("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key u").c_str());
    wizard = ProgramTest_WaitWindow("^Publish to Fixture Site$", 8);
  }
  if (wizard.empty()) {
    stop();
    FAIL() << "File > Publish... showed no wizard";
  }
  // Next is the default button.
  std::system(("xdotool windowfocus " + wizard + " sleep 0.3 key Return").c_str());
  const bool published = WaitForFile(dir.file("site/demo1.wav.meta"), 120);
  if (!published) {
    stop();
    FAIL() << "the site received nothing; its log:\n" << tarn_test::ReadFile(log);
  }
  std::string seconds = ProgramTest_Run("soxi -D '" + dir.file("site/demo1.wav") + "' 2>/dev/null");
  EXPECT_NEAR(std::atof(seconds.c_str()), 36.57, 0.02) << "the whole mix";
  EXPECT_EQ(ProgramTest_Run("soxi -c '" + dir.file("site/demo1.wav") + "' 2>/dev/null"), "1\n") << "the site's template";
  const std::string calls = tarn_test::ReadFile(log);
  EXPECT_LT(calls.find("publish Setup"), calls.find("publish GetRestrictions"));
  EXPECT_LT(calls.find("publish GetRestrictions"), calls.find("publish Publish"));
  // Get Media from the Web reaches the media site; a key a loaded machine
  // lost is given again.
  bool asked = false;
  for (int attempt = 0; attempt < 4 && !asked; ++attempt) {
    std::system(("xdotool windowfocus " + frame + " sleep 0.3 key --window " + frame + " Escape alt+f sleep 0.5 key m")
                    .c_str());
    asked = WaitForLog(log, "netmedia Run ", 8);
  }
  stop();
  ASSERT_TRUE(asked) << "File > Get Media from the Web... did not ask the media site";
  const std::string all = tarn_test::ReadFile(log);
  const size_t run = all.find("netmedia Run ");
  EXPECT_NE(all.substr(run, all.find('\n', run) - run).find(".wav|"), std::string::npos);
}

}  // namespace program_publish_test
