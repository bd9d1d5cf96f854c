// The program on the display (Xvfb in CI): a Render As of the demonstration
// project shows the "Rendering" window; when the file is written it stays
// open, its bar full, until Close ends it; with its close-on-complete box
// set the next render's window closes by itself. Cancel in the window of an
// hour-long project's render ends it and leaves no file behind. Tools >
// Render to New Track renders the mix into a file that becomes a fourth
// track; cancelled, it leaves neither file nor track. Open and Open Folder
// of the finished window hand the file and its folder to the desktop's
// opener.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <thread>

#include "platform/files/file.h"
#include "platform/files/pathmap.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_RENDERPROG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_RENDERPROG_SANITIZED 1
#endif
#endif

namespace {

// Inside the Render As dialog: the name box and Save.
constexpr int kRenderProgNameX = 270, kRenderProgNameY = 257;
constexpr int kRenderProgSaveX = 405, kRenderProgSaveY = 257;
// Inside the progress window (its caption included): Close, the check box,
// and a row through the bar away from its percentage text.
constexpr int kRenderProgCloseX = 255, kRenderProgCloseY = 135;
constexpr int kRenderProgCheckX = 20, kRenderProgCheckY = 112;
constexpr int kRenderProgBarY = 52, kRenderProgBarLeftX = 20, kRenderProgBarRightX = 285;
constexpr int kRenderProgOpenX = 37, kRenderProgFolderX = 125;

std::string RenderProg_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_RENDERPROG_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0)
    return "xdotool or sox is not installed";
  return {};
}

std::string RenderProg_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

bool RenderProg_Gone(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null").empty()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

bool RenderProg_WaitForMix(const std::string& file) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    std::string d = ProgramTest_Run("soxi -d '" + file + "' 2>/dev/null");
    if (d.rfind("00:00:36.57", 0) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return false;
}

// The pixel of a window's picture (a shot ProgramTest_ShotOf wrote) as
// "r,g,b" (0-255); empty when the shot cannot be read.
std::string RenderProg_Pixel(const std::string& png, int x, int y) {
  return ProgramScreen_PixelOf(png, x, y);
}

// Whether a pixel is dark: its Rec. 709 luma at most 35% of full scale.
bool RenderProg_IsDark(uint32_t c) {
  return ProgramScreen_Grey(c) <= 0.35;
}

bool RenderProg_IsFill(const std::string& rgb) {
  int r = 255, g = 255, b = 0;
  if (std::sscanf(rgb.c_str(), "%d,%d,%d", &r, &g, &b) != 3) return false;
  return r < 80 && g < 80 && b > 90;  // the bar's dark blue
}

void RenderProg_Click(const std::string& window, int x, int y) {
  std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
               " sleep 0.2 click 1")
                  .c_str());
}

// File > Render As..., `name`, Save.
bool RenderProg_RenderAs(const std::string& frame, const std::string& name) {
  std::string dialog;
  for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
    std::system(("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key r").c_str());
    dialog = RenderProg_Window("^Render As$", 8);
  }
  if (dialog.empty()) return false;
  // The window found first may be one the dialog replaces as it settles.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  dialog = RenderProg_Window("^Render As$", 8);
  if (dialog.empty()) return false;
  // The click and the key in one run: a key sent apart may reach the box
  // before it has the focus.
  std::system(("xdotool mousemove --window " + dialog + " " + std::to_string(kRenderProgNameX) + " " +
               std::to_string(kRenderProgNameY) + " sleep 0.2 click 1 key End")
                  .c_str());
  for (int i = 0; i < 12; ++i) std::system("xdotool key BackSpace");
  // Key by key, without the extension, which the dialog adds. The names'
  // letters are no control's mnemonic in the dialog, so keys that arrive
  // before the name box has the focus change nothing (a "v" there checked
  // "Save each track as a separate file"); and no "f": the frame's F
  // shortcut takes that key even from the name box.
  const std::string typed = name.ends_with(".wav") ? name.substr(0, name.size() - 4) : name;
  std::string keys;
  for (char ch : typed) keys += ch == '.' ? std::string(" period") : std::string(" ") + ch;
  std::system(("xdotool key --delay 40" + keys).c_str());
  RenderProg_Click(dialog, kRenderProgSaveX, kRenderProgSaveY);
  return true;
}

// Tools > Render to New Track..., its writer's proposed name taken with
// Return.
bool RenderProg_RenderToNewTrack(const std::string& frame) {
  std::string dialog;
  for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
    std::system(("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+t sleep 0.5 key r").c_str());
    dialog = RenderProg_Window("^Render to New Track$", 8);
  }
  if (dialog.empty()) return false;
  std::this_thread::sleep_for(std::chrono::seconds(1));
  dialog = RenderProg_Window("^Render to New Track$", 8);
  if (dialog.empty()) return false;
  // A Return the dialog took before it had the focus is given again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::system(("xdotool key --window " + dialog + " Return 2>/dev/null").c_str());
    if (RenderProg_Gone("^Render to New Track$", 10)) return true;
  }
  return false;
}

// The file under `dir` whose name ends in `suffix` ("" when none).
std::string RenderProg_Find(const std::string& dir, const std::string& suffix) {
  std::string found = ProgramTest_Run("find '" + dir + "' -name 'New track 1" + suffix + "' 2>/dev/null");
  if (size_t nl = found.find('\n'); nl != std::string::npos) found.resize(nl);
  return found;
}

// The saved project's tracks' media paths.
std::vector<std::u16string> RenderProg_SavedMedia(const std::string& path) {
  std::vector<std::u16string> media;
  HANDLE h = CreateFileW(Plat_LinuxToWinPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return media;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  tKVLIST* list = SUCCEEDED(loaded) ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; list && i < list->count; ++i) {
    const tKVTRACK* t = static_cast<tKVTRACK**>(list->items)[i];
    media.push_back(t->media ? t->media->path : u"");
  }
  if (project) Project_Destroy(project, 0);
  return media;
}

// The demonstration project (tarndemo with `flag`, none when empty) opened
// in the program; 0 when it could not be started.
pid_t RenderProg_Start(tarn_test::TempDir& dir, const std::string& flag) {
  if (std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                   dir.file("demo") + "' " + flag + " >/dev/null 2>&1")
                      .c_str()) != 0)
    return 0;
  if (std::system(("mkdir -p '" + dir.file("config") + "' '" + dir.file("Documents") + "'").c_str()) != 0) return 0;
  if (!tarn_test::WriteFile(dir.file("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"" + dir.file("Documents") + "\"\n"))
    return 0;
  // The desktop's opener is one that notes what it was given.
  if (std::system(("mkdir -p '" + dir.file("bin") + "'").c_str()) != 0) return 0;
  if (!tarn_test::WriteFile(dir.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" +
                                                           dir.file("opened.txt") + "'\n") ||
      std::system(("chmod +x '" + dir.file("bin/xdg-open") + "'").c_str()) != 0)
    return 0;
  const std::string configBefore = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
  const std::string pathBefore = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  setenv("PATH", (dir.file("bin") + ":" + pathBefore).c_str(), 1);
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + dir.file("demo/demo.trn")});
  setenv("XDG_CONFIG_HOME", configBefore.c_str(), 1);
  setenv("PATH", pathBefore.c_str(), 1);
  return pid;
}

struct RenderProgStop {
  pid_t pid;
  ~RenderProgStop() {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
};

TEST(ProgramRenderProgress, TheWindowStaysFinishedUntilClosedOrClosesByItsBox) {
  if (std::string why = RenderProg_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const pid_t pid = RenderProg_Start(dir, "");
  ASSERT_NE(pid, 0);
  RenderProgStop stop{pid};
  const std::string frame = RenderProg_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  const std::string folder = dir.file("Documents/TARN Pro 5.0 Projects/");

  struct Case {
    const char* name;
    const char* file;
    bool checkBox;  // set the close-on-complete box in the finished window
    bool closesByItself;
  } cases[] = {
      {"Close ends the finished window", "dew.wav", false, false},
      {"the box set there", "wed.wav", true, false},
      {"the next render closes by itself", "web.wav", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(RenderProg_RenderAs(frame, c.file)) << "File > Render As... showed no dialog";
    ASSERT_TRUE(RenderProg_WaitForMix(folder + c.file))
        << "no 36.57 s file was written; the folder holds:\n" << ProgramTest_Run("ls -la '" + folder + "'");
    if (c.closesByItself) {
      EXPECT_TRUE(RenderProg_Gone("^Rendering$", 20)) << "the box was set: the window closes when done";
      continue;
    }
    const std::string progress = RenderProg_Window("^Rendering$", 20);
    ASSERT_FALSE(progress.empty()) << "the finished window stays";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string png = dir.file("progress.png");
    ProgramTest_ShotOf(progress, png);
    EXPECT_TRUE(RenderProg_IsFill(RenderProg_Pixel(png, kRenderProgBarLeftX, kRenderProgBarY)));
    EXPECT_TRUE(RenderProg_IsFill(RenderProg_Pixel(png, kRenderProgBarRightX, kRenderProgBarY)))
        << "the finished bar is full";
    if (c.checkBox) RenderProg_Click(progress, kRenderProgCheckX, kRenderProgCheckY);
    RenderProg_Click(progress, kRenderProgCloseX, kRenderProgCloseY);
    EXPECT_TRUE(RenderProg_Gone("^Rendering$", 10)) << "Close ends the window";
  }
}

TEST(ProgramRenderProgress, CancelEndsTheRenderAndLeavesNoFile) {
  if (std::string why = RenderProg_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const pid_t pid = RenderProg_Start(dir, "--long");
  ASSERT_NE(pid, 0);
  RenderProgStop stop{pid};
  const std::string frame = RenderProg_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  const std::string folder = dir.file("Documents/TARN Pro 5.0 Projects/");
  ASSERT_TRUE(RenderProg_RenderAs(frame, "bed.wav")) << "File > Render As... showed no dialog";
  const std::string progress = RenderProg_Window("^Rendering$", 30);
  ASSERT_FALSE(progress.empty()) << "the render showed no progress window";
  // The render is under way: its file is being written beside the name.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(folder + "bed.wav.tarnrender") && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_TRUE(std::filesystem::exists(folder + "bed.wav.tarnrender"))
      << "nothing was being written; the folder holds:\n" << ProgramTest_Run("ls -la '" + folder + "'");
  RenderProg_Click(progress, kRenderProgCloseX, kRenderProgCloseY);
  EXPECT_TRUE(RenderProg_Gone("^Rendering$", 30)) << "the cancelled render's window stayed";
  EXPECT_FALSE(std::filesystem::exists(folder + "bed.wav")) << "a cancelled render left its file";
  EXPECT_FALSE(std::filesystem::exists(folder + "bed.wav.tarnrender")) << "a cancelled render left its file";
}

TEST(ProgramRenderToNewTrack, TheMixBecomesATrack) {
  if (std::string why = RenderProg_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const pid_t pid = RenderProg_Start(dir, "");
  ASSERT_NE(pid, 0);
  RenderProgStop stop{pid};
  const std::string frame = RenderProg_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  ASSERT_TRUE(RenderProg_RenderToNewTrack(frame)) << "Tools > Render to New Track... did not start its render";
  // The file is opened into the project once written: the project changes.
  const std::string changed = RenderProg_Window("^demo\\.trn \\* - ", 90);
  ASSERT_FALSE(changed.empty()) << "no track was added";
  const std::string file = RenderProg_Find(dir.file(""), ".wav");
  ASSERT_FALSE(file.empty()) << "no rendered file";
  EXPECT_EQ(ProgramTest_Run("soxi -d '" + file + "' 2>/dev/null").rfind("00:00:36.57", 0), 0u) << "the whole mix";
  EXPECT_TRUE(RenderProg_Gone("^Rendering$", 20)) << "a render into the project closes its window when done";

  ProgramTest_WaitForIdle(pid, std::chrono::seconds(30));
  const std::string project = dir.file("demo/demo.trn");
  const long at = ProgramTest_ModifiedAt(project);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a save in the same second would not show
  std::system(("xdotool windowfocus --sync " + changed + " sleep 0.3 key ctrl+s").c_str());
  std::vector<std::u16string> media;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((ProgramTest_ModifiedAt(project) == at || (media = RenderProg_SavedMedia(project)).size() < 4) &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(media.size(), 4u) << "the saved project has no fourth track";
  const std::u16string name = u"New track 1.wav";
  EXPECT_TRUE(media[3].size() >= name.size() && media[3].compare(media[3].size() - name.size(), name.size(), name) == 0)
      << "the new track does not play the rendered file";
}

TEST(ProgramRenderToNewTrack, ACancelLeavesNeitherFileNorTrack) {
  if (std::string why = RenderProg_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const pid_t pid = RenderProg_Start(dir, "--long");
  ASSERT_NE(pid, 0);
  RenderProgStop stop{pid};
  const std::string frame = RenderProg_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  ASSERT_TRUE(RenderProg_RenderToNewTrack(frame)) << "Tools > Render to New Track... did not start its render";
  const std::string progress = RenderProg_Window("^Rendering$", 30);
  ASSERT_FALSE(progress.empty()) << "the render showed no progress window";
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (RenderProg_Find(dir.file(""), ".wav.tarnrender").empty() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_FALSE(RenderProg_Find(dir.file(""), ".wav.tarnrender").empty()) << "nothing was being written";
  RenderProg_Click(progress, kRenderProgCloseX, kRenderProgCloseY);
  EXPECT_TRUE(RenderProg_Gone("^Rendering$", 30)) << "the cancelled render's window stayed";
  ProgramTest_WaitForIdle(pid, std::chrono::seconds(30));
  EXPECT_EQ(RenderProg_Find(dir.file(""), ".wav*"), "") << "a cancelled render left its file";
  EXPECT_FALSE(RenderProg_Window("^demo\\.trn - ", 5).empty()) << "the project changed: a track was added";
  EXPECT_TRUE(RenderProg_Window("^demo\\.trn \\* - ", 1).empty()) << "the project changed: a track was added";
}

TEST(ProgramRenderProgress, OpenAndOpenFolderHandTheFileAndItsFolderToTheDesktop) {
  if (std::string why = RenderProg_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const pid_t pid = RenderProg_Start(dir, "");
  ASSERT_NE(pid, 0);
  RenderProgStop stop{pid};
  const std::string frame = RenderProg_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  const std::string folder = dir.file("Documents/TARN Pro 5.0 Projects/");

  struct Case {
    const char* name;
    const char* file;
    int buttonX;
    std::string opened;
  } cases[] = {
      {"Open", "dye.wav", kRenderProgOpenX, folder + "dye.wav"},
      {"Open Folder", "mew.wav", kRenderProgFolderX, folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file("opened.txt"));
    ASSERT_TRUE(RenderProg_RenderAs(frame, c.file)) << "File > Render As... showed no dialog";
    ASSERT_TRUE(RenderProg_WaitForMix(folder + c.file));
    const std::string progress = RenderProg_Window("^Rendering$", 20);
    ASSERT_FALSE(progress.empty()) << "the finished window stays";
    // The buttons are enabled in the finished state: wait for the button's
    // label to turn from grey to dark before clicking.
    const std::string png = dir.file("progress.png");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool enabled = false;
    while (!enabled && std::chrono::steady_clock::now() < limit) {
      // Kept on file too: the bar's pixel is read from it below.
      const ProgramScreen shot = ProgramScreen_GrabWindow(progress);
      shot.Save(png);
      enabled = shot.CountWhere(RenderProg_IsDark, c.buttonX - 20, 129, 40, 12) > 10;
      if (!enabled) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_TRUE(enabled) << "the button was not enabled in the finished window";
    EXPECT_TRUE(RenderProg_IsFill(RenderProg_Pixel(png, kRenderProgBarRightX, kRenderProgBarY)));
    RenderProg_Click(progress, c.buttonX, kRenderProgCloseY);
    EXPECT_TRUE(RenderProg_Gone("^Rendering$", 10)) << "the button ends the finished window";
    std::string opened;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((opened = ProgramTest_Run("cat '" + dir.file("opened.txt") + "' 2>/dev/null")).empty() &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    while (!opened.empty() && (opened.back() == '\n' || opened.back() == '/')) opened.pop_back();
    std::string wanted = c.opened;
    while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
    EXPECT_EQ(opened, wanted);
  }
}

}  // namespace
