// The program on the display: on the demonstration project the musician
// opens Tools > Burn Track-at-Once Audio CD..., burns the project onto the
// blank CD-R of an image drive and closes the disc. The disc holds one audio
// track of the project's length whose samples are those of the window-less
// -RENDERAS mix.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "cddrvs/kvcdx/kvcdxburn.h"
#include "platform/cd/cdimagedrive.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "prefs/prefs.h"
#include "support/test_env.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_CDBURN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_CDBURN_SANITIZED 1
#endif
#endif

namespace {

std::string ProgramCdBurn_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_CDBURN_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v cd-info >/dev/null 2>&1 && "
                  "command -v bchunk >/dev/null 2>&1") != 0)
    return "xdotool, cd-info or bchunk is not installed";
  return {};
}

std::string ProgramCdBurn_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

// Waits (at most `seconds` of real time) until `done` holds.
template <class Done>
bool ProgramCdBurn_WaitFor(Done done, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

size_t ProgramCdBurn_Size(const std::string& path) {
  std::error_code e;
  const auto n = std::filesystem::file_size(path, e);
  return e ? 0 : static_cast<size_t>(n);
}

// An image drive in the program's registry: a blank CD-R whose images go
// into `folder`; the burn's remembered options render the temporary image
// first, in `temp`.
bool ProgramCdBurn_AddImageDrive(tarn_test::TempDir& dir, const std::string& folder, const std::string& temp) {
  const std::string before = Plat_RegistryFolder();
  std::filesystem::create_directories(dir.file("registry"));
  Plat_RegistrySetFolder(dir.file("registry").c_str());
  HKEY key = nullptr;
  bool ok = RegCreateKeyExW(HKEY_CURRENT_USER, KVCDIMAGE_KEY u"\\Drive1", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr) == 0;
  const std::u16string winFolder = dir.winPath(folder);
  if (ok) {
    ok = RegSetValueExW(key, u"Folder", 0, REG_SZ, reinterpret_cast<const BYTE*>(winFolder.c_str()),
                        static_cast<DWORD>((winFolder.size() + 1) * sizeof(char16_t))) == 0 &&
         RegSetValueExW(key, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"Image CD-R"), 22) == 0;
    RegFlushKey(key);
    RegCloseKey(key);
  }
  HKEY prefs = nullptr;
  ok = ok && RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvern Media Software\\TARN Pro\\5.0\\Metrics", 0,
                             nullptr, 0, KEY_ALL_ACCESS, nullptr, &prefs, nullptr) == 0;
  if (ok) {
    // Stored settings of another version would give way to the defaults.
    const DWORD options = KVTAOX_OPT_TEMPIMAGE, version = KVPREFS_VERSION;
    const std::u16string tempFolder = dir.winPath(temp);
    ok = RegSetValueExW(prefs, u"10000", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&version), 4) == 0 &&
         RegSetValueExW(prefs, u"10475", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&options), 4) == 0 &&
         RegSetValueExW(prefs, u"S10043", 0, REG_SZ, reinterpret_cast<const BYTE*>(tempFolder.c_str()),
                        static_cast<DWORD>((tempFolder.size() + 1) * sizeof(char16_t))) == 0;
    RegFlushKey(prefs);
    RegCloseKey(prefs);
  }
  Plat_RegistrySetFolder(before.c_str());
  return ok;
}

TEST(ProgramCdBurn, BurnsTheProjectTrackAtOnceAndClosesTheDisc) {
  if (std::string why = ProgramCdBurn_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' '" + dir.file("cd") + "' '" + dir.file("temp") + "' && '" + tarn_test::BuildDir() +
                         "/tools/tarndemo' '" + dir.file("demo") + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_TRUE(ProgramCdBurn_AddImageDrive(dir, "cd", "temp"));
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string frame = ProgramCdBurn_Window("^demo\\.trn - ", 60);
  if (frame.empty()) {
    stop();
    FAIL() << "the project did not open";
  }
  // A frame that shows its title may not take keys yet on a loaded machine: ask again.
  std::string dialog;
  for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
    std::system(("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+t sleep 0.5 key b").c_str());
    dialog = ProgramCdBurn_Window("^Burn Track-at-Once Audio CD$", 8);
  }
  if (dialog.empty()) {
    stop();
    FAIL() << "Tools > Burn Track-at-Once Audio CD... showed no dialog";
  }
  const std::string bin = dir.file("cd/image.bin"), cue = dir.file("cd/image.cue");
  // "Burn audio" (the first action), then Start. A dialog just shown may not
  // take keys yet: asked again until the burn has begun (its temporary image
  // appears); a Start pressed while it runs meets a disabled button.
  auto begun = [&] {
    std::error_code e;
    for (const auto& f : std::filesystem::directory_iterator(dir.file("temp"), e))
      if (f.path().filename().string().rfind("taotemp", 0) == 0) return true;
    return ProgramCdBurn_Size(cue) > 0;
  };
  bool started = false;
  for (int attempt = 0; attempt < 4 && !started; ++attempt) {
    std::system(("xdotool key --window " + dialog + " alt+a Home sleep 0.3 key --window " + dialog + " alt+s").c_str());
    started = ProgramCdBurn_WaitFor(begun, 10);
  }
  if (!started || !ProgramCdBurn_WaitFor([&] { return ProgramCdBurn_Size(cue) > 0; }, 120)) {
    stop();
    FAIL() << "the burn wrote no track";
  }
  const long burned = ProgramTest_ModifiedAt(cue);
  // The track went through the temporary image, which holds the whole mix.
  const size_t image = ProgramCdBurn_Size(dir.file("temp/taotemp.dat"));
  // "Close disc" (the fourth action), then Start; closing writes the sheets again.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a later mtime than the burn's
  bool closed = false;
  for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
    std::system(("xdotool key --window " + dialog + " alt+a Home Down Down Down sleep 0.3 key --window " + dialog +
                 " alt+s")
                    .c_str());
    closed = ProgramCdBurn_WaitFor([&] { return ProgramTest_ModifiedAt(cue) != burned; }, 30);
  }
  stop();
  ASSERT_TRUE(closed) << "Close disc did not close the session";
  EXPECT_EQ(image, 4u * 1612799);
  // The window-less render of the same project.
  const std::string reference = dir.file("reference.wav");
  tarn_test::TempDir home;
  const std::string run = "HOME='" + home.path() + "' TARN_REGISTRY_DIR='" + home.file("registry") + "' '" +
                          tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + reference +
                          "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);

  const std::string info = ProgramTest_Run("cd '" + dir.file("cd") + "' && cd-info --no-device-info --cue-file image.cue 2>&1");
  // One audio track after the 2 s pregap; the lead-out after the project's
  // length in whole sectors.
  EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
  EXPECT_EQ(info.find("  2: "), std::string::npos) << info;
  EXPECT_NE(info.find("170: 00:38:43  002743 leadout"), std::string::npos) << info;
  ProgramTest_Run("cd '" + dir.file("cd") + "' && bchunk image.bin image.cue part >/dev/null 2>&1");
  const std::string compare =
      tarn_test::PythonCommand() +
      " -c \"import sys, wave, array\n"
      "w = wave.open(sys.argv[1]); ref = w.readframes(w.getnframes()); n = w.getnframes()\n"
      "cd = open(sys.argv[2], 'rb').read()\n"
      "sectors = -(-n // 588)\n"
      "a = array.array('h', ref); b = array.array('h', cd[:len(ref)])\n"
      "step = max((abs(x - y) for x, y in zip(a, b)), default=0)\n"
      "pad = cd[len(ref):].count(0) == len(cd) - len(ref)\n"
      "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), n, len(cd) == sectors * 2352, pad, step)\" '" +
      reference + "' '" + dir.file("cd/part01.cdr") + "'";
  const std::string verdict = ProgramTest_Run(compare);
  // The demo runs 1,612,799 frames (36.57 s), 2,743 sectors with the last
  // one padded with silence; every sample is the render's.
  EXPECT_EQ(verdict, "44100 2 2 1612799 True True 0\n") << info;
}

}  // namespace

namespace {

// The message box the burn asks its questions in, by the program's name.
std::string ProgramCdBurn_Question(int seconds) { return ProgramCdBurn_Window("^Halvern TARN Pro$", seconds); }

TEST(ProgramCdBurn, BurnsTheProjectDiscAtOnceWithCdText) {
  if (std::string why = ProgramCdBurn_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  if (std::system("command -v cdrdao >/dev/null 2>&1 && command -v cueprint >/dev/null 2>&1 && "
                  "command -v cuebreakpoints >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "cdrdao, cueprint or cuebreakpoints is not installed";
  tarn_test::TempDir dir;
  // The demo with three CD track markers, a catalogue, a title and an artist.
  ASSERT_EQ(std::system(("mkdir '" + dir.file("demo") + "' '" + dir.file("cd") + "' '" + dir.file("temp") + "' && '" +
                         tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.file("demo") + "' --cd >/dev/null 2>&1")
                            .c_str()),
            0);
  const std::string project = dir.file("demo/demo.trn");
  ASSERT_TRUE(ProgramCdBurn_AddImageDrive(dir, "cd", "temp"));
  const pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  ASSERT_NE(pid, 0);
  auto stop = [&] {
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  };
  const std::string frame = ProgramCdBurn_Window("^demo\\.trn - ", 60);
  if (frame.empty()) {
    stop();
    FAIL() << "the project did not open";
  }
  // Tools > Burn Disc-at-Once Audio CD... ("d" first reaches it, Return takes it).
  std::string dialog;
  for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
    std::system(("xdotool key --window " + frame + " " + ProgramTest_EscapeIfMenu() + "alt+t sleep 0.5 key d sleep 0.2 key Return").c_str());
    dialog = ProgramCdBurn_Window("^Burn Disc-at-Once Audio CD$", 8);
  }
  if (dialog.empty()) {
    stop();
    FAIL() << "Tools > Burn Disc-at-Once Audio CD... showed no dialog";
  }
  // "Test first, then burn CDs" (the radio after "Burn CDs"), "Write CD Text", OK.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  std::system(("xdotool key --window " + dialog + " alt+b sleep 0.2 key Down sleep 0.2 key alt+w sleep 0.2 key Return").c_str());
  const std::string cue = dir.file("cd/image.cue");
  // The test pass, then the burn; then the question whether to burn another.
  std::string question;
  if (ProgramCdBurn_WaitFor([&] { return ProgramCdBurn_Size(cue) > 0; }, 180)) question = ProgramCdBurn_Question(60);
  const size_t image = ProgramCdBurn_Size(dir.file("temp/daotemp.dat"));
  bool answered = false;
  for (int attempt = 0; attempt < 3 && !question.empty() && !answered; ++attempt) {
    std::system(("xdotool key --window " + question + " n").c_str());
    answered = ProgramCdBurn_WaitFor([&] { return ProgramCdBurn_Question(1).empty(); }, 5);
  }
  stop();
  ASSERT_FALSE(question.empty()) << "the burn wrote no disc or asked nothing";
  EXPECT_TRUE(answered) << "No to another disc did not end the run";
  // The image holds the 2 s before track 1 and the project to its last CD frame.
  EXPECT_EQ(image, 4u * (88200 + 2743 * 588));

  const std::string folder = "cd '" + dir.file("cd") + "' && ";
  const std::string info = ProgramTest_Run(folder + "cd-info --no-device-info --cue-file image.cue 2>&1");
  // Tracks at 0 s, 8 s (bar 5) and 22.853 s (bar 13, after the tempo change), after the 2 s pregap.
  EXPECT_NE(info.find("  1: 00:02:00  000000 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("  2: 00:10:00  000600 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("  3: 00:24:64  001714 audio"), std::string::npos) << info;
  EXPECT_NE(info.find("170: 00:38:43  002743 leadout"), std::string::npos) << info;
  EXPECT_NE(info.find("0724384960650"), std::string::npos) << info;
  for (const char* text : {"Demo Disc", "Tarn Players", "Intro", "Groove", "Outro"})
    EXPECT_NE(info.find(text), std::string::npos) << text << "\n" << info;
  const std::string toc = ProgramTest_Run(folder + "cdrdao show-toc image.toc 2>&1");
  EXPECT_NE(toc.find("CATALOG NUMBER: 0724384960650"), std::string::npos) << toc;
  // cdrdao counts from track 1's start, after the pregap; the same sectors.
  for (const char* start : {"START  00:00:00(     0)", "START  00:08:00(   600)", "START  00:22:64(  1714)",
                            "END    00:36:43(  2743)"})
    EXPECT_NE(toc.find(start), std::string::npos) << start << "\n" << toc;
  EXPECT_EQ(toc.find("TRACK  4"), std::string::npos) << toc;
  const std::string breaks = ProgramTest_Run(folder + "cuebreakpoints image.cue 2>&1");
  EXPECT_EQ(breaks, "0:08.00\n0:22.64\n") << breaks;
  const std::string printed = ProgramTest_Run(folder + "cueprint -d '%T|%P\\n' -t '%n %t\\n' image.cue 2>&1");
  EXPECT_EQ(printed, "Demo Disc|Tarn Players\n1 Intro\n2 Groove\n3 Outro\n") << printed;

  // The window-less render of the same project, against each burned track.
  const std::string reference = dir.file("reference.wav");
  tarn_test::TempDir home;
  const std::string run = "HOME='" + home.path() + "' TARN_REGISTRY_DIR='" + home.file("registry") + "' '" +
                          tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + reference +
                          "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);
  ProgramTest_Run(folder + "bchunk image.bin image.cue part >/dev/null 2>&1");
  const std::string compare =
      tarn_test::PythonCommand() +
      " -c \"import sys, wave\n"
      "w = wave.open(sys.argv[1]); ref = w.readframes(w.getnframes())\n"
      "out = []\n"
      "for i, (a, b) in enumerate([(0, 600), (600, 1714), (1714, 2743)]):\n"
      "  cd = open(sys.argv[2] + '/part%02d.cdr' % (i + 1), 'rb').read()\n"
      "  want = ref[a * 2352:b * 2352]\n"
      "  want += bytes((b - a) * 2352 - len(want))\n"
      "  out.append(str(cd == want))\n"
      "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), ' '.join(out))\" '" +
      reference + "' '" + dir.file("cd") + "'";
  EXPECT_EQ(ProgramTest_Run(compare), "44100 2 2 True True True\n") << info;
}

}  // namespace

namespace {

// Extra preferences in the program's registry: DWORDs and texts by id.
bool ProgramCdExtract_Prefs(tarn_test::TempDir& dir, DWORD autoName, const std::u16string& extractFolder) {
  const std::string before = Plat_RegistryFolder();
  Plat_RegistrySetFolder(dir.file("registry").c_str());
  HKEY prefs = nullptr;
  bool ok = RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvern Media Software\\TARN Pro\\5.0\\Metrics", 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &prefs, nullptr) == 0;
  if (ok) {
    ok = RegSetValueExW(prefs, u"10290", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&autoName), 4) == 0 &&
         RegSetValueExW(prefs, u"S10079", 0, REG_SZ, reinterpret_cast<const BYTE*>(extractFolder.c_str()),
                        static_cast<DWORD>((extractFolder.size() + 1) * sizeof(char16_t))) == 0;
    RegFlushKey(prefs);
    RegCloseKey(prefs);
  }
  Plat_RegistrySetFolder(before.c_str());
  return ok;
}

// A disc of three tracks (4, 6 and 8 seconds, every sector different) in
// an image drive, extractions going to "rips", and the demonstration project
// open; the program started with the virtual sound devices.
struct ProgramCdBox {
  int x, y, w, h;
};

struct ProgramCdExtract {
  tarn_test::TempDir dir;
  std::string bin;
  std::string project;
  pid_t pid = 0;
  std::string frame;

  bool Start() {
    std::filesystem::create_directories(dir.file("cd"));
    std::filesystem::create_directories(dir.file("rips"));
    std::filesystem::create_directories(dir.file("temp"));
    bin.assign(18 * 75 * 2352, '\0');
    for (size_t i = 0; i < bin.size(); i += 2) {
      const unsigned v = static_cast<unsigned>(i / 2352) * 2654435761u + static_cast<unsigned>(i * 40503u);
      bin[i] = static_cast<char>(v >> 8);
      bin[i + 1] = static_cast<char>(v >> 19);
    }
    tarn_test::WriteFile(dir.file("cd/image.bin"), bin);
    tarn_test::WriteFile(dir.file("cd/image.cue"),
                         "FILE \"image.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                         "  TRACK 02 AUDIO\n    INDEX 01 00:04:00\n  TRACK 03 AUDIO\n    INDEX 01 00:10:00\n");
    if (std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                     dir.file("demo") + "' >/dev/null 2>&1")
                        .c_str()) != 0)
      return false;
    project = dir.file("demo/demo.trn");
    if (!ProgramCdBurn_AddImageDrive(dir, "cd", "temp") || !ProgramCdExtract_Prefs(dir, 1, dir.winPath("rips")))
      return false;
    setenv("TARN_SOUND_BACKEND", "virtual", 1);
    pid = ProgramTest_Start(dir, {"-OPEN:" + project});
    unsetenv("TARN_SOUND_BACKEND");
    if (!pid) return false;
    frame = ProgramCdBurn_Window("^demo\\.trn - ", 60);
    return !frame.empty();
  }
  ~ProgramCdExtract() {
    if (!pid) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // File > Extract Audio from CD... ("c" reaches Close first, again the extraction).
  std::string OpenDialog() {
    std::string dialog;
    for (int attempt = 0; attempt < 4 && dialog.empty(); ++attempt) {
      std::system(("xdotool key --window " + frame +
                   " " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key c sleep 0.2 key c sleep 0.2 key Return")
                      .c_str());
      dialog = ProgramCdBurn_Window("^Extract Audio from CD$", 8);
    }
    // The dialog reads the disc's table of contents as it opens.
    if (!dialog.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return dialog;
  }
  // The dialog's pixels in `box` as a picture file of their own.
  bool Shot(const std::string& dialog, const ProgramCdBox& box, const std::string& name) {
    return ProgramScreen_GrabWindow(dialog).Crop(box.x, box.y, box.w, box.h).Save(dir.file(name));
  }
  // Whether two such files hold the same picture, pixel for pixel.
  bool Same(const std::string& a, const std::string& b) {
    const ProgramScreen x = ProgramScreen_Load(dir.file(a)), y = ProgramScreen_Load(dir.file(b));
    return ProgramScreen_Differs(x, y) == 0;
  }
};

// The text of the extraction dialog's "&Play" button (inside its focus
// frame), its list's first row, and its rows 2 and 3.
constexpr ProgramCdBox kProgramCdPlayBox{366, 125, 36, 11};
constexpr ProgramCdBox kProgramCdRow1Box{20, 94, 300, 11};
constexpr ProgramCdBox kProgramCdRowsBox{20, 108, 300, 28};

// File > Extract Audio from CD... on a disc of three tracks: tracks 2 and 3
// chosen in the list with the keyboard (their rows in the selection colour),
// OK: two WAV files named for the disc, each the track's bytes as bchunk and
// cd-paranoia read them, and the project gains a track on each.
TEST(ProgramCdBurn, ExtractsTwoTracksIntoWavFilesTheProjectGainsAsTracks) {
  if (std::string why = ProgramCdBurn_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  if (std::system("command -v cd-paranoia >/dev/null 2>&1 && command -v soxi >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "cd-paranoia or soxi is not installed";
  ProgramCdExtract run;
  ASSERT_TRUE(run.Start()) << "the project did not open";
  const std::string dialog = run.OpenDialog();
  ASSERT_FALSE(dialog.empty()) << "File > Extract Audio from CD... showed no dialog";
  // The share of the selection colour's pixels in a box of the list: those
  // within 8% of full scale of #0A246A (the root of the channels' mean
  // squared difference).
  auto highlighted = [&](const ProgramCdBox& box, const std::string& name) {
    if (!run.Shot(dialog, box, name)) return -1.0;
    const ProgramScreen part = ProgramScreen_Load(run.dir.file(name));
    if (!part.ok()) return -1.0;
    const long selected = part.CountWhere([](uint32_t c) {
      const int r = int(c >> 16 & 0xFF) - 0x0A, g = int(c >> 8 & 0xFF) - 0x24, b = int(c & 0xFF) - 0x6A;
      return (r * r + g * g + b * b) / 3.0 <= (0.08 * 255) * (0.08 * 255);
    });
    return double(selected) / (double(part.width) * part.height);
  };
  // The list ("Tracks to e&xtract:"), its second row, then the third as well;
  // asked again while a loaded machine has not shown the choice yet.
  double rows = 0;
  for (int attempt = 0; attempt < 5 && rows <= 0.6; ++attempt) {
    std::system(("xdotool key --window " + dialog +
                 " alt+x sleep 0.2 key Home sleep 0.2 key Down sleep 0.2 key shift+Down sleep 0.5")
                    .c_str());
    rows = highlighted(kProgramCdRowsBox, "rows.png");
  }
  const double row1 = highlighted(kProgramCdRow1Box, "row1.png");
  EXPECT_GT(rows, 0.6) << "rows 2 and 3 are not shown selected";
  EXPECT_LT(row1, 0.02) << "row 1 is shown selected";
  // OK (the default button) from the next control; again while the dialog stays.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::system(("xdotool key --window " + dialog + " Tab sleep 0.2 key Return").c_str());
    if (!ProgramCdBurn_WaitFor([&] { return ProgramTest_Run("xdotool search --name '^Extract Audio from CD$' 2>/dev/null").empty(); }, 5))
      continue;
    break;
  }
  auto ripped = [&] {
    std::vector<std::string> files;
    std::error_code e;
    for (const auto& f : std::filesystem::directory_iterator(run.dir.file("rips"), e))
      if (f.path().extension() == ".wav") files.push_back(f.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
  };
  const bool done = ProgramCdBurn_WaitFor(
      [&] { return ripped().size() == 2 && ProgramCdBurn_Size(run.dir.file("rips") + "/" + ripped()[1]) > 0; }, 60);
  ASSERT_TRUE(done) << "two tracks were not extracted";
  const std::vector<std::string> files = ripped();
  ASSERT_EQ(files.size(), 2u);
  // Both files opened into the project: the saved project uses them as media.
  auto names = [&] {
    const std::string saved = tarn_test::ReadFile(run.project);
    int found = 0;
    for (const std::string& f : files) {
      std::string wide;
      for (char c : f) wide += std::string{c, '\0'};
      if (saved.find(wide) != std::string::npos) ++found;
    }
    return found;
  };
  // Ctrl+S straight away: the frame has the keys again once the CD windows
  // are gone, and Save is not left greyed by the busy spell.
  const bool saved = ProgramCdBurn_WaitFor(
      [&] {
        std::system(("xdotool key --window " + run.frame + " ctrl+s").c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return names() == 2;
      },
      60);
  EXPECT_TRUE(saved) << "the saved project does not use both extracted files: "
                     << ProgramTest_Run("xdotool getwindowname " + run.frame);
  EXPECT_NE(files[0].find("-Track02-1.wav"), std::string::npos) << files[0];
  EXPECT_NE(files[1].find("-Track03-1.wav"), std::string::npos) << files[1];
  EXPECT_TRUE(std::filesystem::exists(run.dir.file("rips/" + files[0].substr(0, files[0].size() - 4) + ".kvk")))
      << "peaks";
  // What cd-paranoia reads from the same image, without its WAV head.
  ProgramTest_Run("cd '" + run.dir.file("cd") + "' && cd-paranoia -q -d image.cue -r 2 two.raw >/dev/null 2>&1; "
                  "cd-paranoia -q -d image.cue -r 3 three.raw >/dev/null 2>&1");
  const std::string two = tarn_test::ReadFile(run.dir.file("rips/" + files[0]));
  const std::string three = tarn_test::ReadFile(run.dir.file("rips/" + files[1]));
  ASSERT_EQ(two.size(), 46u + 450 * 2352);
  ASSERT_EQ(three.size(), 46u + 600 * 2352);
  EXPECT_TRUE(two.substr(46) == run.bin.substr(300 * 2352, 450 * 2352));
  EXPECT_TRUE(three.substr(46) == run.bin.substr(750 * 2352, 600 * 2352));
  const std::string paranoia2 = tarn_test::ReadFile(run.dir.file("cd/two.raw"));
  const std::string paranoia3 = tarn_test::ReadFile(run.dir.file("cd/three.raw"));
  EXPECT_TRUE(two.substr(46) == paranoia2) << "cd-paranoia read " << paranoia2.size() << " bytes";
  EXPECT_TRUE(three.substr(46) == paranoia3) << "cd-paranoia read " << paranoia3.size() << " bytes";
  EXPECT_EQ(ProgramTest_Run("soxi -s '" + run.dir.file("rips/" + files[0]) + "'"), std::to_string(450 * 588) + "\n");
}

// Play in the extraction dialog previews the chosen track: the button reads
// "&Stop" while it plays and "&Play" again once the 4 s track has ended; a
// close asked meanwhile leaves the frame open.
TEST(ProgramCdBurn, PlayPreviewsTheChosenTrackAndTheFrameStaysOpen) {
  if (std::string why = ProgramCdBurn_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  ProgramCdExtract run;
  ASSERT_TRUE(run.Start()) << "the project did not open";
  const std::string dialog = run.OpenDialog();
  ASSERT_FALSE(dialog.empty()) << "File > Extract Audio from CD... showed no dialog";
  // The first row chosen; the button still reads "&Play".
  std::system(("xdotool key --window " + dialog + " alt+x sleep 0.2 key Down sleep 0.5").c_str());
  ASSERT_TRUE(run.Shot(dialog, kProgramCdPlayBox, "play.png"));
  std::system(("xdotool key --window " + dialog + " alt+p").c_str());
  const bool stopShown = ProgramCdBurn_WaitFor(
      [&] { return run.Shot(dialog, kProgramCdPlayBox, "stop.png") && !run.Same("play.png", "stop.png"); }, 10);
  EXPECT_TRUE(stopShown) << "Play did not turn into Stop";
  // The frame ignores a close asked while the CD dialog runs.
  std::system((tarn_test::PythonCommand() + " '" + tarn_test::DataDir() + "/../tarn/video/x_close_window.py' " +
               run.frame)
                  .c_str());
  const bool playAgain = ProgramCdBurn_WaitFor(
      [&] { return run.Shot(dialog, kProgramCdPlayBox, "again.png") && run.Same("play.png", "again.png"); }, 30);
  EXPECT_TRUE(playAgain) << "the button did not read Play again at the track's end";
  EXPECT_FALSE(ProgramCdBurn_Window("^Extract Audio from CD$", 2).empty()) << "the dialog went away";
  EXPECT_EQ(kill(run.pid, 0), 0) << "the program ended";
}

}  // namespace
