// A plug-in dragged out of the plug-in manager onto a track in the running
// program on a real X display: Ctrl+Alt+1 shows the manager, the keyboard
// walks its tree to cmt's one-pole low-pass under Third Party, and the
// mouse drags it onto the Drums row of the demo. Saved, the window-less
// render of the project has far less above 6 kHz than the demo's; Ctrl+Z
// and another save give the demo's render back. A package of the same
// low-pass, dragged from Packaged Chains, does the same as Drums' chain.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "mixer/trackfxpackage.h"
#include "platform/com/com.h"
#include "platform/com/guid.h"
#include "platform/files/pathmap.h"
#include "platform/ladspa/ladspa_ids.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "support/test_env.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/fxhost/fxapi.h"
#include "tarnk/fxhost/fxpackages.h"
#include "tests/tarn/shell/program_start.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_PLUGINDROP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_PLUGINDROP_SANITIZED 1
#endif
#endif

namespace {

constexpr const char* kPdLadspa = "/usr/lib/ladspa";
// The tree's selected row, and where the Drums row of the demo stands.
const char* const kPdSelected = "10,36,106";
constexpr int kPdDrumsX = 700, kPdDrumsY = 122;
// The column read through the manager's labels, and the rows it spans
// docked under the track view of a 1280 x 1024 screen.
constexpr int kPdLabelX = 104, kPdTreeTop = 580, kPdTreeBottom = 980;
// The manager's tab at the foot of the docked group.
constexpr const char* kPdManagerTab = "52 994";

std::string Pd_SkipReason() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return "no X display";
#ifdef PROGRAM_PLUGINDROP_SANITIZED
  return "sanitized build";
#endif
  if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1 && "
                  "command -v sox >/dev/null 2>&1") != 0)
    return "xdotool, ImageMagick or sox is not installed";
  if (std::system((std::string("test -f ") + kPdLadspa + "/cmt.so").c_str()) != 0) return "cmt is not installed";
  return {};
}

void Pd_Xdo(const std::string& args) { std::system(("xdotool " + args + " >/dev/null 2>&1").c_str()); }
void Pd_Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The pixel (x, y) as "r,g,b"; empty off the screen.
std::string Pd_Pixel(const ProgramScreen& screen, int x, int y) {
  if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return {};
  const uint32_t c = screen.At(x, y);
  return ProgramScreen_Rgb(c);
}

// The middle of the tree's selected row, -1 when none shows.
int Pd_SelectedRow(const std::string& shot) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  int first = -1, last = -1;
  for (int y = kPdTreeTop; y <= kPdTreeBottom; y += 2)
    if (Pd_Pixel(screen, kPdLabelX, y) == kPdSelected) {
      if (first < 0) first = y;
      last = y;
    }
  return first < 0 ? -1 : (first + last) / 2;
}

// The first white row of the tree below the track view: the manager shows.
int Pd_TreeTop(const std::string& shot) {
  const ProgramScreen screen = ProgramScreen_Load(shot);
  for (int y = 570; y <= 700; y += 2)
    if (Pd_Pixel(screen, 300, y) == "255,255,255" && Pd_Pixel(screen, 300, y + 40) == "255,255,255") return y;
  return -1;
}

template <class F>
bool Pd_WaitFor(const std::string& shot, F ok, int seconds = 30) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < limit) {
    if (ProgramTest_Shot(shot) && ok()) return true;
    Pd_Pause(200);
  }
  return false;
}

std::string Pd_WaitWindow(const std::string& pattern) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit) {
    std::string id = ProgramTest_Run("xdotool search --name '" + pattern + "' 2>/dev/null | head -1");
    if (!id.empty()) return id.substr(0, id.find('\n'));
    Pd_Pause(200);
  }
  return {};
}

bool Pd_Save(const std::string& frame, const std::string& project) {
  const long before = ProgramTest_ModifiedAt(project);
  Pd_Pause(1100);  // a new second for the file's time
  Pd_Xdo("windowfocus " + frame + " sleep 0.3 key ctrl+s");
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ProgramTest_ModifiedAt(project) == before && std::chrono::steady_clock::now() < limit) Pd_Pause(100);
  return ProgramTest_ModifiedAt(project) != before;
}

bool Pd_Render(const std::string& project, const std::string& wav) {
  return std::system(("'" + tarn_test::BinDir() + "/tarn50' -NOWINDOW '-OPEN:" + project + "' '-RENDERAS:" + wav +
                      "' >/dev/null 2>&1")
                         .c_str()) == 0;
}

// RMS level in dB of the band above 6 kHz.
double Pd_HighBand(const std::string& wav) {
  const std::string stats = ProgramTest_Run("sox '" + wav + "' -n sinc 6k stats 2>&1");
  const size_t at = stats.find("RMS lev dB");
  return at == std::string::npos ? 0.0 : std::atof(stats.c_str() + at + 10);
}

// cmt's plug-ins are not track plug-ins: the setting lets any effect be a
// track insert, as a musician would tick it on the preferences page.
void Pd_AllowAnyFxOnTracks(tarn_test::TempDir& dir) {
  std::filesystem::create_directories(dir.file("registry"));
  const std::string before = Plat_RegistryFolder();
  Plat_RegistrySetFolder(dir.file("registry").c_str());
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Halvern Media Software\\TARN Pro\\5.0\\Metrics", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
    // The settings' version, else the stored settings are all reset.
    const DWORD version = 123, on = 1;
    RegSetValueExW(key, u"10000", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&version), sizeof version);
    RegSetValueExW(key, u"10260", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegFlushKey(key);
    RegCloseKey(key);
  }
  Plat_RegistrySetFolder(before.empty() ? nullptr : before.c_str());
}

// A package of one plug-in, cmt's one-pole low-pass, saved into the
// program's registry and a package folder the way the chain window saves
// one: the test process loads the LADSPA module and builds the chain.
bool Pd_SaveLowPassPackage(tarn_test::TempDir& dir) {
  std::filesystem::create_directories(dir.file("registry"));
  std::filesystem::create_directories(dir.file("packages"));
  const std::string before = Plat_RegistryFolder();
  Plat_RegistrySetFolder(dir.file("registry").c_str());
  setenv("LADSPA_PATH", kPdLadspa, 1);
  CoInitialize(nullptr);
  bool saved = false;
  const std::u16string server = Plat_LinuxToWinPath(tarn_test::BinDir() + "/Effect Plug-Ins/kvladspa.dll");
  if (HMODULE module = LoadLibraryW(server.c_str())) {
    const CLSID lowPass = Plat_LadspaClassId(1051, "lpf");
    WCHAR text[CHARS_IN_GUID];
    StringFromGUID2(lowPass, text, CHARS_IN_GUID);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(text) + u"\\InprocServer32").c_str(), 0,
                        nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
      RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                     static_cast<DWORD>((server.size() + 1) * sizeof(WCHAR)));
      RegCloseKey(key);
    }
    FXPackage_SetDefaultSavePath((dir.winPath("packages") + u"\\").c_str());
    {
      PlatComPtr<IKVGraphBuilder> graph;
      PlatComPtr<IKvFilterWrapper> node;
      PlatComPtr<IPersistStreamInit> persist;
      tKVFXPACKAGE record{};
      KvStrCopyN(record.name, u"Dull Drums", KVGRAPH_USER_NAME_CHARS);
      record.value2 = KVFXPACKAGE_TRACKUSE;
      saved = SUCCEEDED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid())) && graph &&
              SUCCEEDED(graph->InitNew()) && graph->AddPlugIn(lowPass, nullptr, node.put(), nullptr) == S_OK &&
              SUCCEEDED(graph->QueryInterface(IID_IPersistStreamInit, persist.putVoid())) &&
              FXPackage_SavePackage(persist.get(), &record) == S_OK;
    }
    FreeLibrary(module);
  }
  CoUninitialize();
  unsetenv("LADSPA_PATH");
  Plat_RegistrySetFolder(before.empty() ? nullptr : before.c_str());
  return saved;
}

// View.Plug-InExplorer docks the manager under the track view, in a tab
// beside the mixer's (Alt+3) here: alone in the dock area it does not show
// until the area is laid out again. The first row of its tree, -1 when it
// did not show.
// From the keyboard both views are shown, never toggled, so keys a loaded
// machine lost are given again.
int Pd_OpenManager(const std::string& frame, const std::string& shot) {
  Pd_Pause(1500);
  int top = -1;
  for (int round = 0; round < 3 && top < 0; ++round) {
    Pd_Xdo("windowfocus " + frame + " sleep 0.3 key alt+3");
    Pd_Pause(2000);
    Pd_Xdo("key Escape sleep 0.3 key ctrl+alt+1");
    Pd_WaitFor(
        shot,
        [&] {
          top = Pd_TreeTop(shot);
          if (top < 0) Pd_Xdo("mousemove " + std::string(kPdManagerTab) + " sleep 0.2 click 1 sleep 1");
          return top >= 0;
        },
        20);
  }
  return top;
}

// The tree's row at `row` dragged onto the Drums row.
void Pd_DragOntoDrums(int row) {
  Pd_Xdo("mousemove 130 " + std::to_string(row) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove 138 " +
         std::to_string(row - 6) + " sleep 0.1 mousemove 150 " + std::to_string(row - 30) +
         " sleep 0.1 mousemove 400 400 sleep 0.1 mousemove " + std::to_string(kPdDrumsX - 20) + " " +
         std::to_string(kPdDrumsY + 10) + " sleep 0.1 mousemove " + std::to_string(kPdDrumsX) + " " +
         std::to_string(kPdDrumsY) + " sleep 0.3 mouseup 1");
}

TEST(ProgramPlugInDrop, ALowPassDraggedFromThePlugInManagerOntoDrumsIsHeardUntilUndone) {
  if (std::string why = Pd_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  for (const char* name : {"demo", "orig", "novst"})
    ASSERT_EQ(std::system(("mkdir -p '" + dir.file(name) + "'").c_str()), 0);
  for (const char* name : {"demo", "orig"})
    ASSERT_EQ(std::system(("'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.file(name) + "' >/dev/null 2>&1")
                              .c_str()),
              0);
  Pd_AllowAnyFxOnTracks(dir);
  setenv("LADSPA_PATH", kPdLadspa, 1);
  setenv("VST_PATH", dir.file("novst").c_str(), 1);
  const std::string project = dir.file("demo/demo.trn");
  Pd_Xdo("mousemove 640 560");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  unsetenv("LADSPA_PATH");
  unsetenv("VST_PATH");
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = Pd_WaitWindow("^demo\\.trn - ");
  ASSERT_FALSE(frame.empty()) << "the frame did not open the demo";
  const std::string shot = dir.file("shot.png");

  const int top = Pd_OpenManager(frame, shot);
  ASSERT_GE(top, 0) << "no plug-in manager under the track view";
  // The root's label, clicked, gives the tree the keyboard; the keys open
  // Audio FX and Third Party and go to the 24th plug-in there.
  Pd_Pause(500);
  Pd_Xdo("mousemove 60 " + std::to_string(top + 6) + " sleep 0.2 click 1 sleep 0.5 key Home sleep 0.2 key Right");
  std::string keys = "key Down sleep 0.2 key Right";
  for (int i = 0; i < 5; ++i) keys += " sleep 0.1 key Down";
  keys += " sleep 0.2 key Right";
  for (int i = 0; i < 24; ++i) keys += " sleep 0.05 key Down";
  Pd_Xdo(keys);
  int row = -1;
  ASSERT_TRUE(Pd_WaitFor(shot, [&] { return (row = Pd_SelectedRow(shot)) >= 0; })) << "no plug-in selected";

  Pd_DragOntoDrums(row);
  Pd_Pause(1500);
  ASSERT_TRUE(Pd_Save(frame, project)) << "Ctrl+S did not save the dropped plug-in";
  const std::string dropped = dir.file("dropped.wav"), orig = dir.file("orig.wav"), undone = dir.file("undone.wav");
  ASSERT_TRUE(Pd_Render(project, dropped));
  ASSERT_TRUE(Pd_Render(dir.file("orig/demo.trn"), orig));
  const double with = Pd_HighBand(dropped), without = Pd_HighBand(orig);
  EXPECT_LT(without, -10.0) << "the demo's high band was not measured";
  EXPECT_LE(with, without - 20.0) << "above 6 kHz: " << with << " dB with the dropped low-pass, " << without
                                  << " without";

  // One step: Ctrl+Z takes the plug-in off again.
  Pd_Xdo("windowfocus " + frame + " sleep 0.3 key ctrl+z");
  Pd_Pause(800);
  ASSERT_TRUE(Pd_Save(frame, project)) << "Ctrl+S did not save the undo";
  ASSERT_TRUE(Pd_Render(project, undone));
  EXPECT_NEAR(Pd_HighBand(undone), without, 1.0) << "the undo left the low-pass on Drums";
}

// A package of the low-pass dragged from Packaged Chains onto Drums makes
// the package Drums' chain in one undo step: the render loses its high
// band, and Ctrl+Z gives the demo's back.
TEST(ProgramPlugInDrop, ALowPassPackageDraggedOntoDrumsReplacesItsChainUntilUndone) {
  if (std::string why = Pd_SkipReason(); !why.empty()) GTEST_SKIP() << why;
  tarn_test::TempDir dir;
  for (const char* name : {"demo", "orig", "novst"})
    ASSERT_EQ(std::system(("mkdir -p '" + dir.file(name) + "'").c_str()), 0);
  for (const char* name : {"demo", "orig"})
    ASSERT_EQ(std::system(("'" + tarn_test::BuildDir() + "/tools/tarndemo' '" + dir.file(name) + "' >/dev/null 2>&1")
                              .c_str()),
              0);
  Pd_AllowAnyFxOnTracks(dir);
  ASSERT_TRUE(Pd_SaveLowPassPackage(dir)) << "the package was not saved";
  setenv("LADSPA_PATH", kPdLadspa, 1);
  setenv("VST_PATH", dir.file("novst").c_str(), 1);
  const std::string project = dir.file("demo/demo.trn");
  Pd_Xdo("mousemove 640 560");
  pid_t pid = ProgramTest_Start(dir, {"-OPEN:" + project});
  unsetenv("LADSPA_PATH");
  unsetenv("VST_PATH");
  ASSERT_NE(pid, 0);
  struct Stop {
    pid_t pid;
    ~Stop() {
      int status = 0;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } stop{pid};
  const std::string frame = Pd_WaitWindow("^demo\\.trn - ");
  ASSERT_FALSE(frame.empty()) << "the frame did not open the demo";
  const std::string shot = dir.file("shot.png");

  const int top = Pd_OpenManager(frame, shot);
  ASSERT_GE(top, 0) << "no plug-in manager under the track view";
  // The keys open Audio FX and Packaged Chains (the fourth of its sorted
  // folders) and go to the one package there.
  Pd_Pause(500);
  Pd_Xdo("mousemove 60 " + std::to_string(top + 6) + " sleep 0.2 click 1 sleep 0.5 key Home sleep 0.2 key Right");
  std::string keys = "key Down sleep 0.2 key Right";
  for (int i = 0; i < 4; ++i) keys += " sleep 0.1 key Down";
  keys += " sleep 0.2 key Right sleep 0.2 key Down";
  Pd_Xdo(keys);
  int row = -1;
  ASSERT_TRUE(Pd_WaitFor(shot, [&] { return (row = Pd_SelectedRow(shot)) >= 0; })) << "no package selected";

  Pd_DragOntoDrums(row);
  Pd_Pause(1500);
  ASSERT_TRUE(Pd_Save(frame, project)) << "Ctrl+S did not save the dropped package";
  const std::string dropped = dir.file("dropped.wav"), orig = dir.file("orig.wav"), undone = dir.file("undone.wav");
  ASSERT_TRUE(Pd_Render(project, dropped));
  ASSERT_TRUE(Pd_Render(dir.file("orig/demo.trn"), orig));
  const double with = Pd_HighBand(dropped), without = Pd_HighBand(orig);
  EXPECT_LT(without, -10.0) << "the demo's high band was not measured";
  EXPECT_LE(with, without - 20.0) << "above 6 kHz: " << with << " dB with the dropped package, " << without
                                  << " without";

  Pd_Xdo("windowfocus " + frame + " sleep 0.3 key ctrl+z");
  Pd_Pause(800);
  ASSERT_TRUE(Pd_Save(frame, project)) << "Ctrl+S did not save the undo";
  ASSERT_TRUE(Pd_Render(project, undone));
  EXPECT_NEAR(Pd_HighBand(undone), without, 1.0) << "the undo left the package on Drums";
}

}  // namespace
