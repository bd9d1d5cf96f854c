// The program on the display (Xvfb in CI): on the demonstration project
// (a two-bar drum loop under a tempo map of 120 and then 140 BPM),
// File > Export Loops... and Save write the loop once per tempo into the
// Documents folder, at the lengths those tempos make (soxi) and with its
// loop information; a second export asks before replacing, and "Yes to All"
// replaces both files after one question.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/files/pathmap.h"
#include "support/test_env.h"
#include "tarnk/media/loopchunk.h"
#include "tests/tarn/shell/program_start.h"
#include "tracks/loopinfo.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_LOOPEXPORT_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_LOOPEXPORT_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramLoopExport_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_LOOPEXPORT_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0)
    return "xdotool or sox is not installed";
  return {};
}

std::string ProgramLoopExport_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

std::string ProgramLoopExport_Length(const std::string& file) {
  std::string out = ProgramTest_Run("soxi -D '" + file + "' 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Waits (at most a minute) until both files are written whole.
bool ProgramLoopExport_WaitForFiles(const std::string& at120, const std::string& at140) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramLoopExport_Length(at120) == "4.000000" && ProgramLoopExport_Length(at140) == "3.428571") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

// File > Export Loops...: the dialog's window, or empty. A frame that shows
// its title may not take keys yet on a loaded machine: ask again.
std::string ProgramLoopExport_OpenDialog(const std::string& frame) {
  std::string dialog;
  for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
    // Through the server's keyboard: keys sent to the window alone can leave
    // the desktop layer's idea of what is held behind the keyboard's.
    std::system(("xdotool windowfocus --sync " + frame + " key " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key e").c_str());
    dialog = ProgramLoopExport_Window("^Export Loops$", 8);
  }
  return dialog;
}

// Return in the dialog (its Save), given again while the dialog stays: a
// loaded machine may take the first before the dialog has the keyboard.
void ProgramLoopExport_Save(const std::string& dialog) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::system(("xdotool windowfocus --sync " + dialog + " key Return 2>/dev/null").c_str());
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
      if (ProgramTest_Run("xdotool search --onlyvisible --name '^Export Loops$' 2>/dev/null").empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}

TEST(ProgramLoopExport, EachTempoOfTheProjectGetsItsFileAndASecondExportAsksBeforeReplacing) {
  if (std::string why = ProgramLoopExport_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                         dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // The export folder starts as the Documents folder: the test's own.
  ASSERT_EQ(std::system(("mkdir -p '" + dir.file("config") + "' '" + dir.file("Documents") + "'").c_str()), 0);
  ASSERT_TRUE(tarn_test::WriteFile(dir.file("config/user-dirs.dirs"),
                                   "XDG_DOCUMENTS_DIR=\"" + dir.file("Documents") + "\"\n"));
  const std::string configBefore = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  setenv("XDG_CONFIG_HOME", configBefore.c_str(), 1);
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = ProgramLoopExport_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  std::string dialog = ProgramLoopExport_OpenDialog(frame);
  ASSERT_FALSE(dialog.empty()) << "File > Export Loops... showed no dialog";
  // Save: the folder box holds the Documents folder, the type list Wave.
  ProgramLoopExport_Save(dialog);

  const std::string at120 = dir.file("Documents/drums 120.000 BPM.wav");
  const std::string at140 = dir.file("Documents/drums 140.000 BPM.wav");
  ASSERT_TRUE(ProgramLoopExport_WaitForFiles(at120, at140))
      << "no 4 s file for 120 BPM and 3.43 s file for 140 BPM (eight beats each)";
  EXPECT_EQ(ProgramTest_Run("ls '" + dir.file("Documents") + "' | grep -c wav"), "2\n")
      << "only the loop track is exported, once per tempo";
  for (const std::string& file : {at120, at140}) {
    BYTE record[KVLOOPINFO_BYTES];
    ASSERT_EQ(KvLoopChunk_Read(Plat_LinuxToWinPath(file).c_str(), record), S_OK) << file;
    tKVLOOPINFO info{};
    LoopInfo_FromBytes(record, &info);
    EXPECT_EQ(info.beats, 8u) << file;
    EXPECT_EQ(info.flags & KVLOOP_ONESHOT, 0u) << file;
  }
  const long written = ProgramTest_ModifiedAt(at140);

  // Again: the first existing file is asked about; "Yes to All" replaces both.
  dialog = ProgramLoopExport_OpenDialog(frame);
  ASSERT_FALSE(dialog.empty()) << "File > Export Loops... showed no dialog the second time; windows shown:\n"
                               << ProgramTest_Run("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null");
  ProgramLoopExport_Save(dialog);
  const std::string question = ProgramLoopExport_Window("^Halvern TARN Pro$", 30);
  ASSERT_FALSE(question.empty()) << "no question before replacing the files";
  // "Yes to All", given again while this same question stays.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::system(("xdotool windowfocus --sync " + question + " key a 2>/dev/null").c_str());
    bool stays = true;
    for (int i = 0; i < 50 && stays; ++i) {
      stays = ProgramTest_Run("xdotool search --onlyvisible --name '^Halvern TARN Pro$' 2>/dev/null").find(question) !=
              std::string::npos;
      if (stays) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (!stays) break;
  }
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ProgramTest_ModifiedAt(at140) == written && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_NE(ProgramTest_ModifiedAt(at140), written) << "the second file was not replaced";
  EXPECT_TRUE(ProgramLoopExport_WaitForFiles(at120, at140));
  EXPECT_TRUE(ProgramLoopExport_Window("^Halvern TARN Pro$", 1).empty()) << "a second question after Yes to All";
}

}  // namespace
