// The program on the display (Xvfb in CI), on a copy of the demonstration
// project:
// - File > Save As... with "Copy all media with project" checked writes the
//   project into another folder with its three WAV files beside it, and the
//   copy renders what the original renders, sample for sample;
// - with autosave every 2 s, an unchanged project is never written; a
//   marker inserted in the track view is, within a few seconds; a second
//   running instance is not offered that file; after the first instance is
//   killed the next start asks once, and Yes opens 00000000.restored.trn
//   holding the marker.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file.h"
#include "platform/files/pathmap.h"
#include "platform/unicode.h"
#include "project/chunkstream.h"
#include "project/project.h"
#include "project/projfile.h"
#include "support/test_env.h"
#include "tarnk/core/containers/list.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_PROJSAVE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_PROJSAVE_SANITIZED 1
#endif
#endif

namespace {

// The name box, the copy-media box and the Save button inside the dialog.
constexpr int kProgramSaveAsNameX = 270, kProgramSaveAsNameY = 257;
constexpr int kProgramSaveAsSaveX = 405, kProgramSaveAsSaveY = 257;
constexpr int kProgramSaveAsCopyX = 20, kProgramSaveAsCopyY = 330;

std::string ProgramProjSave_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_PROJSAVE_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) return "xdotool is not installed";
  return {};
}

void ProgramProjSave_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void ProgramProjSave_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string ProgramProjSave_Window(const std::string& pattern, int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null");
    if (size_t nl = id.find('\n'); nl != std::string::npos) id.resize(nl);
    if (!id.empty()) return id;
    ProgramProjSave_Pause(200);
  }
  return {};
}

// The program's message box: a window with the bare product name, narrower
// than the frame, which carries that name too until its project is set.
std::string ProgramProjSave_MessageBox(int seconds) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    const std::string out = ProgramTest_Run("xdotool search --onlyvisible --name '^Halvern TARN Pro$' 2>/dev/null");
    for (size_t at = 0; at < out.size();) {
      size_t end = out.find('\n', at);
      if (end == std::string::npos) end = out.size();
      const std::string id = out.substr(at, end - at);
      at = end + 1;
      if (id.empty()) continue;
      const std::string shape = ProgramTest_Run("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
      const size_t w = shape.find("WIDTH=");
      const int width = w == std::string::npos ? 0 : std::atoi(shape.c_str() + w + 6);
      if (width > 0 && width < 900) return id;
    }
    ProgramProjSave_Pause(200);
  }
  return {};
}

template <class Done>
bool ProgramProjSave_WaitFor(int seconds, Done done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (done()) return true;
    ProgramProjSave_Pause(200);
  }
  return done();
}

struct ProgramProjSaveProcess {
  pid_t pid = 0;
  ~ProgramProjSaveProcess() { Kill(); }
  void Kill() {
    if (pid <= 0) return;
    int status = 0;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
  }
};

std::string ProgramProjSave_MakeDemo(tarn_test::TempDir& dir) {
  const int made = std::system(("mkdir '" + dir.file("demo") + "' && '" + tarn_test::BuildDir() + "/tools/tarndemo' '" +
                                dir.file("demo") + "' >/dev/null 2>&1")
                                   .c_str());
  return made == 0 ? dir.file("demo/demo.trn") : std::string();
}

std::string ProgramProjSave_Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c < 0x80 ? c : '?');
  return out;
}

// Renders the project without a window; the WAV's path or "" on failure.
std::string ProgramProjSave_Render(tarn_test::TempDir& dir, const std::string& project, const std::string& name) {
  tarn_test::TempDir home;
  const std::string out = dir.file(name);
  const std::string run = "HOME='" + home.path() + "' TARN_REGISTRY_DIR='" + home.file("registry") + "' '" +
                          tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + out +
                          "' >/dev/null 2>&1";
  return std::system(run.c_str()) == 0 ? out : std::string();
}

struct ProgramProjSaveRect {
  int x, y, w, h;
};

// The darkest grey (0 black .. 1 white, as Rec. 709 luma) of `crop` in a
// shot of the window; -1 when no shot could be taken.
double ProgramProjSave_Darkest(const std::string& window, const ProgramProjSaveRect& crop) {
  const ProgramScreen part = ProgramScreen_GrabWindow(window).Crop(crop.x, crop.y, crop.w, crop.h);
  if (!part.ok()) return -1;
  double darkest = 1;
  for (int row = 0; row < part.height; ++row)
    for (int col = 0; col < part.width; ++col) {
      const uint32_t c = part.At(col, row);
      darkest = std::min(darkest, ProgramScreen_Grey(c));
    }
  return darkest;
}

// Where two files first differ, for a failure's message.
std::string ProgramProjSave_FirstDifference(const std::string& a, const std::string& b) {
  const std::string x = tarn_test::ReadFile(a), y = tarn_test::ReadFile(b);
  if (x == y) return "same";
  size_t at = 0;
  while (at < x.size() && at < y.size() && x[at] == y[at]) ++at;
  return std::to_string(x.size()) + " and " + std::to_string(y.size()) + " bytes, first differing at byte " +
         std::to_string(at);
}

// The dialog's parts as pixels: the copy-media box's inside, the name box's
// text, and the whole box with its edge (drawn once the dialog is laid out).
constexpr ProgramProjSaveRect kProgramSaveAsCopyInside{17, 326, 8, 8};
constexpr ProgramProjSaveRect kProgramSaveAsCopyEdge{15, 324, 12, 12};
constexpr ProgramProjSaveRect kProgramSaveAsNameText{186, 251, 170, 10};

// File > Save As..., pressed until the dialog shows laid out (its copy box
// drawn and the proposed name in the name box); empty when it never did.
std::string ProgramProjSave_OpenSaveAs(const std::string& frame) {
  std::string dialog;
  ProgramProjSave_WaitFor(90, [&] {
    // Keys through the server's keyboard, not sent to the window: a sent
    // Alt+F could leave the desktop layer taking the next real F typed in
    // the name box for one already held.
    ProgramProjSave_Xdo("windowfocus --sync " + frame + " key " + ProgramTest_EscapeIfMenu() + "alt+f sleep 0.5 key a");
    dialog = ProgramProjSave_Window("^Save As$", 8);
    return !dialog.empty() && ProgramProjSave_WaitFor(20, [&] {
      return ProgramProjSave_Darkest(dialog, kProgramSaveAsCopyEdge) < 0.5 &&
             ProgramProjSave_Darkest(dialog, kProgramSaveAsNameText) < 0.5;
    });
  });
  return dialog;
}

// A click at the dialog's (x, y), given again until `done` holds; false
// when it never did.
template <class Done>
bool ProgramProjSave_ClickUntil(const std::string& dialog, int x, int y, Done done) {
  return ProgramProjSave_WaitFor(60, [&] {
    ProgramProjSave_Xdo("mousemove --sync --window " + dialog + " " + std::to_string(x) + " " + std::to_string(y) +
                        " click 1");
    return ProgramProjSave_WaitFor(5, done);
  });
}

TEST(ProgramProjSave, SaveAsWithCopiedMediaWritesAProjectThatRendersTheSame) {
  if (std::string why = ProgramProjSave_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = ProgramProjSave_MakeDemo(dir);
  ASSERT_FALSE(project.empty());
  // The original's render before the program ever opened it.
  const std::string original = ProgramProjSave_Render(dir, project, "original.wav");
  ASSERT_FALSE(original.empty());
  std::filesystem::create_directories(dir.file("other"));
  ProgramProjSaveProcess program{ProgramTest_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(program.pid, 0);
  const std::string frame = ProgramProjSave_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  // Its media opened and their peaks built before the copy is made.
  ProgramTest_WaitForIdle(program.pid, std::chrono::seconds(60));
  const std::string dialog = ProgramProjSave_OpenSaveAs(frame);
  ASSERT_FALSE(dialog.empty()) << "File > Save As... showed no dialog";

  // Each click is given again until the dialog shows it took.
  ASSERT_TRUE(ProgramProjSave_ClickUntil(dialog, kProgramSaveAsCopyX, kProgramSaveAsCopyY, [&] {
    const double inside = ProgramProjSave_Darkest(dialog, kProgramSaveAsCopyInside);
    return inside >= 0 && inside < 0.5;
  })) << "\"Copy all media with project\" did not turn checked";
  // The name box, emptied: its proposed name goes.
  std::string erase = "key --delay 20 End";
  for (int i = 0; i < 12; ++i) erase += " BackSpace";
  ASSERT_TRUE(ProgramProjSave_WaitFor(60, [&] {
    ProgramProjSave_Xdo("mousemove --sync --window " + dialog + " " + std::to_string(kProgramSaveAsNameX) + " " +
                        std::to_string(kProgramSaveAsNameY) + " click 1");
    ProgramProjSave_Xdo(erase);
    return ProgramProjSave_WaitFor(5, [&] { return ProgramProjSave_Darkest(dialog, kProgramSaveAsNameText) > 0.9; });
  })) << "the name box was not emptied";
  // Typed with '/': the display's keyboard map may have no backslash.
  std::string target = ProgramProjSave_Utf8(dir.winPath("other") + u"\\copy.trn");
  std::replace(target.begin(), target.end(), '\\', '/');
  ProgramProjSave_Xdo("type --delay 20 '" + target + "'");
  ASSERT_TRUE(ProgramProjSave_WaitFor(30, [&] {
    const double text = ProgramProjSave_Darkest(dialog, kProgramSaveAsNameText);
    return text >= 0 && text < 0.5;
  })) << "the typed name did not show";
  // Save: the dialog goes, the copy is written and becomes the project.
  ASSERT_TRUE(ProgramProjSave_ClickUntil(dialog, kProgramSaveAsSaveX, kProgramSaveAsSaveY,
                                         [&] { return ProgramProjSave_Window("^Save As$", 1).empty(); }))
      << "Save did not close the dialog";
  const std::string copy = dir.file("other/copy.trn");
  const bool saved = ProgramProjSave_WaitFor(60, [&] {
    return std::filesystem::exists(copy) && ProgramProjSave_Window("^copy\\.trn - ", 1) != "";
  });
  // What the program showed and wrote instead, for a failure's report.
  const std::string shown = saved ? "" : ProgramTest_Run("xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null");
  const std::string written = saved ? "" : ProgramTest_Run("find '" + dir.file("") + "' -newer '" + project + "' 2>/dev/null");
  program.Kill();
  ASSERT_TRUE(saved) << "no copy.trn was saved (was the typed name " << target << " taken whole?)\nwindows:\n"
                     << shown << "written:\n" << written;
  for (const char* wav : {"bell.wav", "chords.wav", "drums.wav"})
    EXPECT_EQ(ProgramProjSave_FirstDifference(dir.file(std::string("demo/") + wav),
                                              dir.file(std::string("other/") + wav)),
              "same")
        << wav << " was not copied as it is";

  const std::string copied = ProgramProjSave_Render(dir, copy, "copy.wav");
  const std::string again = ProgramProjSave_Render(dir, project, "again.wav");
  ASSERT_FALSE(copied.empty());
  ASSERT_FALSE(again.empty());
  const std::string compare = tarn_test::PythonCommand() +
                              " -c \"import sys, wave\n"
                              "a, b = (wave.open(p) for p in sys.argv[1:3])\n"
                              "same = a.getparams()[:4] == b.getparams()[:4] and "
                              "a.readframes(a.getnframes()) == b.readframes(b.getnframes())\n"
                              "print('same' if same else 'different')\" '";
  EXPECT_EQ(ProgramTest_Run(compare + original + "' '" + copied + "'"), "same\n")
      << "the copy renders otherwise: " << ProgramProjSave_FirstDifference(original, copied);
  // The program left the original as it found it.
  EXPECT_EQ(ProgramTest_Run(compare + original + "' '" + again + "'"), "same\n")
      << "the original renders otherwise after the session: " << ProgramProjSave_FirstDifference(original, again);
}

// The registry file's checksum (CRC-32, as zlib computes it).
unsigned ProgramProjSave_Crc32(const std::string& text) {
  unsigned c = 0xFFFFFFFFu;
  for (unsigned char b : text) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

// Preferences of the test's registry: the record's version (else every
// setting is reset), autosave on, every 2,000 ms.
void ProgramProjSave_AutosaveRegistry(tarn_test::TempDir& dir) {
  std::filesystem::create_directories(dir.file("registry"));
  const std::string text =
      "TARN-REGISTRY 1\n"
      "generation 1\n"
      "next-id 6\n"
      "key 0 0 0 \"\"\n"
      "key 1 1 0 \"Software\"\n"
      "key 2 2 0 \"Halvern Media Software\"\n"
      "key 3 3 0 \"TARN Pro\"\n"
      "key 4 4 0 \"5.0\"\n"
      "key 5 5 0 \"Metrics\"\n"
      "value \"10000\" 4 dword:0000007b\n"
      "value \"10277\" 4 dword:00000001\n"
      "value \"10444\" 4 dword:000007d0\n";
  char end[24];
  std::snprintf(end, sizeof end, "end %08x\n", ProgramProjSave_Crc32(text));
  tarn_test::WriteFile(dir.file("registry/HKCU.reg"), text + end);
  // The default project folder lies in the documents folder: the test's own.
  std::filesystem::create_directories(dir.file("config"));
  std::filesystem::create_directories(dir.file("Documents"));
  tarn_test::WriteFile(dir.file("config/user-dirs.dirs"), "XDG_DOCUMENTS_DIR=\"" + dir.file("Documents") + "\"\n");
}

// Starts the program with the test's documents folder.
pid_t ProgramProjSave_Start(tarn_test::TempDir& dir, std::vector<std::string> arguments = {}) {
  const char* before = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = before ? before : "";
  setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
  const pid_t pid = ProgramTest_Start(dir, std::move(arguments));
  if (before)
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
  return pid;
}

std::string ProgramProjSave_AutosaveOf(tarn_test::TempDir& dir, pid_t pid) {
  char name[40];
  std::snprintf(name, sizeof name, "%08x.autosave.trn", static_cast<unsigned>(pid));
  return dir.file(std::string("Documents/TARN Pro 5.0 Projects/") + name);
}

LONG ProgramProjSave_Markers(const std::string& file) {
  HANDLE h = CreateFileW(Plat_LinuxToWinPath(file).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return -1;
  tKVPROJECT* project = Project_Create();
  CKvChunkStream stream;
  ChunkStream_ConstructOnFile(&stream, h);
  const HRESULT loaded = project ? ProjFile_Load(h, &stream, project, 0, nullptr) : E_OUTOFMEMORY;
  ChunkStream_Destruct(&stream);
  CloseHandle(h);
  LONG markers = -1;
  if (SUCCEEDED(loaded)) markers = Project_GetMarkerList(project) ? Project_GetMarkerList(project)->count : 0;
  if (project) Project_Destroy(project, 0);
  return markers;
}

TEST(ProgramProjSave, AKilledInstancesAutosaveIsOfferedOnceAndRestored) {
  if (std::string why = ProgramProjSave_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  const std::string project = ProgramProjSave_MakeDemo(dir);
  ASSERT_FALSE(project.empty());
  ProgramProjSave_AutosaveRegistry(dir);
  ProgramProjSaveProcess first{ProgramProjSave_Start(dir, {"-OPEN:" + project})};
  ASSERT_NE(first.pid, 0);
  const std::string frame = ProgramProjSave_Window("^demo\\.trn - ", 60);
  ASSERT_FALSE(frame.empty()) << "the project did not open";
  ProgramTest_WaitForIdle(first.pid, std::chrono::seconds(20));
  const std::string autosave = ProgramProjSave_AutosaveOf(dir, first.pid);
  // Unchanged: never written, however many intervals pass.
  ProgramProjSave_Pause(5000);
  EXPECT_FALSE(std::filesystem::exists(autosave)) << "an unchanged project was autosaved";

  // A marker at the cursor, with the track view focused.
  ProgramProjSave_Xdo("mousemove 640 1010");
  ProgramProjSave_Xdo("key --window " + frame + " m");
  ASSERT_TRUE(ProgramProjSave_WaitFor(30, [&] { return std::filesystem::exists(autosave); }))
      << "the changed project was not autosaved";
  ProgramProjSave_Pause(1000);
  EXPECT_EQ(ProgramProjSave_Markers(autosave), 1);

  // A second instance while the first runs: nothing is offered.
  {
    ProgramProjSaveProcess second{ProgramProjSave_Start(dir)};
    ASSERT_NE(second.pid, 0);
    ProgramTest_WaitForIdle(second.pid, std::chrono::seconds(30));
    EXPECT_EQ(ProgramProjSave_MessageBox(3), "") << "a running instance's file was offered";
  }

  // The first instance dies; the next start asks, and Yes restores.
  first.Kill();
  ProgramProjSaveProcess third{ProgramProjSave_Start(dir)};
  ASSERT_NE(third.pid, 0);
  const std::string question = ProgramProjSave_MessageBox(60);
  ASSERT_FALSE(question.empty()) << "the recovery was not offered";
  ProgramProjSave_Xdo("key --window " + question + " Return");
  const std::string restored = dir.file("Documents/TARN Pro 5.0 Projects/00000000.restored.trn");
  EXPECT_FALSE(ProgramProjSave_Window("^00000000\\.restored\\.trn - ", 60).empty()) << "the restored copy did not open";
  third.Kill();
  EXPECT_FALSE(std::filesystem::exists(autosave)) << "the recovered file was kept, to be offered again";
  EXPECT_EQ(ProgramProjSave_Markers(restored), 1);
}

}  // namespace
