// The program itself as the ReWire device of a test mixer on the display:
// the mixer opens TarnReWire through the engine library and asks it to
// launch its program, which starts as "tarn50 -REWIREDEVICE" beside the
// driver and reopens the last project (the demo); what the host's play
// brings on Master-L/R is the project's own render. Started by a script as
// "tarn50 -NOWINDOW -REWIREDEVICE" with the demo, it serves the host the
// same way without a window.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/registry/registry_store.h"
#include "platform/modules/module.h"
#include "platform/rewire/rewire.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tarn/prefs/prefs.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/startup/kernelstate.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PROGRAM_RWLAUNCH_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PROGRAM_RWLAUNCH_SANITIZED 1
#endif
#endif

namespace {

constexpr uint32_t kRwProgRate = 44100;
constexpr uint32_t kRwProgFrames = 512;
constexpr uint32_t kRwProgChannels = 10;
// What the proof plays: the demo's first 2 s, well inside its first tempo.
constexpr uint32_t kRwProgBatches = 2 * kRwProgRate / kRwProgFrames + 1;

std::string RwProg_Quote(const std::string& s) { return "'" + s + "'"; }

// The program started by the test, ended (and waited for) when it goes.
class RwProgProcess {
 public:
  RwProgProcess(const std::vector<std::string>& arguments, const std::string& home) {
    std::string exe = tarn_test::BinDir() + "/tarn50";
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "HOME=", 5) != 0 && std::strncmp(*e, "TARN_SOUND_BACKEND=", 19) != 0) env.push_back(*e);
    env.push_back("HOME=" + home);
    env.push_back("TARN_SOUND_BACKEND=virtual");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {exe};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  ~RwProgProcess() {
    if (pid_ <= 0 || Exited()) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  bool Exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = -1;
    return true;
  }
  // Waits, at most `seconds` of real time, for the program to end.
  bool WaitExit(int seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < limit) {
      if (Exited()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  int Code() const { return code_; }

 private:
  pid_t pid_ = -1;
  int code_ = -1;
};

// One batch of the host: the requested channels' buffers, pre-filled with a
// value the device must overwrite.
struct RwProgBatch {
  std::vector<std::vector<float>> audio =
      std::vector<std::vector<float>>(kRwProgChannels, std::vector<float>(kRwProgFrames, 7.0f));
  RwEvent events[16]{};
  RwDriveInBlock in{};
  RwDriveOutBlock out{};
  RwProgBatch(uint32_t playMode, int32_t position) {
    in.size = sizeof in;
    in.events = {sizeof(RwEventList), 24, 0, 0, nullptr};
    RwBit_Set(in.requestedChannels, 0);
    RwBit_Set(in.requestedChannels, 1);
    for (uint32_t c = 0; c < kRwProgChannels; ++c) in.buffers[c] = audio[c].data();
    in.position = position;
    in.frames = kRwProgFrames;
    in.playMode = playMode;
    in.tempo = 120000;
    in.numerator = 4;
    in.denominator = 4;
    out.size = sizeof out;
    out.events = {sizeof(RwEventList), 24, 0, 16, events};
  }
  bool Served() const { return RwBit_Test(out.servedChannels, 0) && RwBit_Test(out.servedChannels, 1); }
};

// The program that the device's panel entry started: a child of this
// process whose command line holds "-REWIREDEVICE"; its pid (0 when none)
// and its arguments.
pid_t RwProg_Launched(std::vector<std::string>* arguments) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = tarn_test::ReadFile(entry.path().string() + "/stat");
    const size_t at = stat.rfind(')');
    int ppid = 0;
    char state = 0;
    if (at == std::string::npos || std::sscanf(stat.c_str() + at + 1, " %c %d", &state, &ppid) != 2 ||
        ppid != getpid() || state == 'Z')
      continue;
    const std::string line = tarn_test::ReadFile(entry.path().string() + "/cmdline");
    if (line.find("-REWIREDEVICE") == std::string::npos) continue;
    arguments->clear();
    for (size_t from = 0; from < line.size();) {
      size_t end = line.find('\0', from);
      if (end == std::string::npos) end = line.size();
      arguments->push_back(line.substr(from, end - from));
      from = end + 1;
    }
    return static_cast<pid_t>(std::stoi(id));
  }
  return 0;
}

// Whether process `pid` still runs (the platform reaps the children it
// started).
bool RwProg_Running(pid_t pid) {
  const std::string stat = tarn_test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t at = stat.rfind(')');
  return at != std::string::npos && at + 2 < stat.size() && stat[at + 2] != 'Z';
}

class ProgramReWireDeviceLaunch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("TARN_REWIRE_SCOPE", ("prl" + std::to_string(getpid())).c_str(), 1); }
  void SetUp() override {
#ifdef PROGRAM_RWLAUNCH_SANITIZED
    GTEST_SKIP() << "sanitized build";
#endif
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    // The launched program inherits this process's environment: its home,
    // its settings (which the engine here shares), its sound to the
    // virtual device and SDL drawing in software, given back at the end.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"HOME", home_.path()},
             {"TARN_REGISTRY_DIR", home_.file("registry")},
             {"TARN_SOUND_BACKEND", "virtual"},
             {"SDL_RENDER_DRIVER", "software"},
             {"SDL_FRAMEBUFFER_ACCELERATION", "0"}}) {
      const char* was = std::getenv(name.c_str());
      saved_.push_back({name, was ? std::optional<std::string>(was) : std::nullopt});
      setenv(name.c_str(), value.c_str(), 1);
    }
    lib_ = LoadLibraryW(Plat_FromUtf8(tarn_test::BinDir() + "/ReWire.dll").c_str());
    ASSERT_NE(lib_, nullptr);
  }
  // The program's settings: the last project it had open is `project`,
  // which it reopens at start (its preference to do so is on by default).
  void SetLastProject(const std::string& project) {
    // This process's registry is the program's from here on (the engine's
    // device registration too); the end of the test gives it back.
    Plat_RegistrySetFolder(home_.file("registry").c_str());
    HKVMETRIC root = nullptr;
    ASSERT_EQ(KvMetric_Open(&root, u"TARN Pro", KVKERNEL_VERSION, nullptr), S_OK);
    auto prefs = std::make_unique<tKVPREFS>();
    Prefs_Load(prefs.get(), root, FALSE);
    const std::u16string path = Plat_LinuxToWinPath(project);
    ASSERT_LT(path.size(), std::size(prefs->lastOpenProject));
    std::memset(prefs->lastOpenProject, 0, sizeof prefs->lastOpenProject);
    std::memcpy(prefs->lastOpenProject, path.c_str(), path.size() * sizeof(char16_t));
    EXPECT_EQ(Prefs_Save(prefs.get(), root), 1);
    KvMetric_Close(root);
  }
  // The test mixer opens the engine and the program's device.
  void OpenDevice() {
    std::string module =
        Plat_ToAnsi(Plat_LinuxToWinPath(tarn_test::BinDir() + "/Audio Hardware Drivers/TarnReWire.dll"));
    ASSERT_EQ(Entry<RWPRegisterDeviceImp_t>("RWPRegisterDeviceImp")(module.c_str()), RW_OK);
    RwOpenBlock block{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), kRwProgRate, kRwProgFrames}};
    ASSERT_EQ(Entry<RWM2OpenImp_t>("RWM2OpenImp")(RW_MIXER_API_VERSION, &block), RW_OK);
    opened_ = true;
    int32_t count = 0;
    ASSERT_EQ(Entry<RWM2GetDeviceCountImp_t>("RWM2GetDeviceCountImp")(&count), RW_OK);
    auto info = std::make_unique<RwDeviceInfoBlock>();
    int32_t index = -1;
    for (int32_t i = 0; i < count && index < 0; ++i) {
      std::memset(info.get(), 0, sizeof *info);
      info->size = sizeof *info;
      if (Entry<RWM2GetDeviceInfoImp_t>("RWM2GetDeviceInfoImp")(i, info.get()) == RW_OK &&
          std::string(info->name) == "TARN Pro 5.0")
        index = i;
    }
    ASSERT_GE(index, 0);
    ASSERT_EQ(Entry<RWM2OpenDeviceImp_t>("RWM2OpenDeviceImp")(index, &device_), RW_OK);
  }
  void TearDown() override {
    if (program_ > 0 && RwProg_Running(program_)) kill(program_, SIGKILL);
    if (device_) Entry<RWM2CloseDeviceImp_t>("RWM2CloseDeviceImp")(device_);
    if (opened_) Entry<RWM2CloseImp_t>("RWM2CloseImp")();
    if (lib_) FreeLibrary(lib_);
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    Plat_RegistrySetFolder(nullptr);
  }
  template <typename T>
  T Entry(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(lib_, name));
  }
  int32_t Drive(RwProgBatch& batch) {
    return Entry<RWM2DriveAudioImp_t>("RWM2DriveAudioImp")(device_, &batch.in, &batch.out);
  }
  // Waits until the program has connected to the device while `running`
  // holds, at most `seconds` of real time.
  template <class Running>
  bool WaitConnectedWhile(int seconds, Running running) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < limit && running()) {
      Entry<RWM2IdleImp_t>("RWM2IdleImp")();
      uint8_t launched = 0;
      if (Entry<RWM2IsPanelAppLaunchedImp_t>("RWM2IsPanelAppLaunchedImp")(device_, &launched) == RW_OK && launched)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Whether process `pid` shows a window whose title matches `name`.
  static bool ShowsWindow(pid_t pid, const std::string& name) {
    const std::string command = "xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '" +
                                name + "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    if (!p) return false;
    char line[64];
    const bool found = fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return found;
  }
  // Drives the device stopped, as an idle host does, until `done` holds;
  // at most `seconds` of real time.
  template <class Done>
  bool WaitStoppedUntil(int seconds, Done done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < limit && RwProg_Running(program_)) {
      RwProgBatch stopped(RW_PLAY_STOPPED, 0);
      Drive(stopped);
      Entry<RWM2IdleImp_t>("RWM2IdleImp")();
      if (std::chrono::steady_clock::now() >= next) {
        if (done()) return true;
        next = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // The demo rendered by the program with -RENDERAS into `rendered`.
  void RenderDemo(const std::string& demo, const std::string& rendered, const std::string& home) {
    RwProgProcess render({"-NOWINDOW", "-OPEN:" + demo, "-RENDERAS:" + rendered}, home);
    ASSERT_TRUE(render.Started());
    ASSERT_TRUE(render.WaitExit(300));
    ASSERT_EQ(render.Code(), 0);
  }
  // The host plays from its start at 120 BPM (512 frames are 512 × 15,360 /
  // 22,050 host ticks), and stays at the start until the program has joined
  // (its mixer is ready some time after it opened the project): at most two
  // minutes of real time. What Master-L/R bring must equal `rendered`.
  void PlayTheStartAndMatch(const std::string& rendered, tarn_test::TempDir& dir) {
    std::vector<float> played;
    uint32_t sounding = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (sounding < kRwProgBatches && (sounding > 0 || std::chrono::steady_clock::now() < limit)) {
      RwProgBatch batch(RW_PLAY_RUNNING, static_cast<int32_t>(int64_t{sounding} * kRwProgFrames * 15360 / 22050));
      ASSERT_EQ(Drive(batch), RW_OK);
      bool sounds = sounding > 0;
      for (uint32_t n = 0; n < kRwProgFrames && batch.Served(); ++n)
        sounds |= batch.audio[0][n] != 0.0f || batch.audio[1][n] != 0.0f;
      if (!sounds) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      ASSERT_TRUE(batch.Served()) << "batch " << sounding;
      for (uint32_t n = 0; n < kRwProgFrames; ++n) {
        played.push_back(batch.audio[0][n]);
        played.push_back(batch.audio[1][n]);
      }
      ++sounding;
    }
    ASSERT_EQ(sounding, kRwProgBatches) << "the program did not play along";
    {
      std::ofstream raw(dir.file("played.raw"), std::ios::binary);
      raw.write(reinterpret_cast<const char*>(played.data()), static_cast<std::streamsize>(played.size() * 4));
    }
    const std::string check = tarn_test::PythonCommand() + " " +
                              RwProg_Quote(tarn_test::DataDir() + "/../kaudio/audiodrvs/ReWire/rw_render_match.py") +
                              " " + RwProg_Quote(rendered) + " " + RwProg_Quote(dir.file("played.raw"));
    EXPECT_EQ(std::system(check.c_str()), 0);
  }
  // The host asks the program to quit and drives the device stopped until
  // `running` says it ended, at most two minutes of real time.
  template <class Running>
  bool QuitAndWaitForEnd(Running running) {
    if (Entry<RWM2QuitPanelAppImp_t>("RWM2QuitPanelAppImp")(device_) != RW_OK) return false;
    const auto quitLimit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (running() && std::chrono::steady_clock::now() < quitLimit) {
      RwProgBatch stopped(RW_PLAY_STOPPED, 0);
      Drive(stopped);
      Entry<RWM2IdleImp_t>("RWM2IdleImp")();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return !running();
  }

  tarn_test::TempDir home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  HMODULE lib_ = nullptr;
  RwDeviceHandle device_ = nullptr;
  bool opened_ = false;
  pid_t program_ = 0;
};

// The host launches the program through the device: it starts by its
// absolute path beside the driver's folder with "-REWIREDEVICE" alone,
// reopens the demo, and the demo played by the host through it equals the
// demo rendered by the program with -RENDERAS, once aligned; the host's
// quit request then ends the program.
TEST_F(ProgramReWireDeviceLaunch, TheHostLaunchesTheProgramWhosePlayBringsTheDemosRender) {
  tarn_test::TempDir dir;
  const std::string demo = tarn_test::BuildDir() + "/demo/demo.trn";
  const std::string rendered = dir.file("render.wav");
  ASSERT_NO_FATAL_FAILURE(RenderDemo(demo, rendered, dir.path()));
  SetLastProject(demo);
  OpenDevice();
  ASSERT_NE(device_, nullptr);
  ASSERT_EQ(Entry<RWM2LaunchPanelAppImp_t>("RWM2LaunchPanelAppImp")(device_), RW_OK);
  std::vector<std::string> arguments;
  program_ = RwProg_Launched(&arguments);
  ASSERT_GT(program_, 0) << "the device's launch started no program";
  EXPECT_EQ(arguments, (std::vector<std::string>{Plat_ToUtf8(Plat_LinuxToWinPath(tarn_test::BinDir() + "/tarn50")),
                                                 "-REWIREDEVICE"}));
  ASSERT_TRUE(WaitConnectedWhile(300, [&] { return RwProg_Running(program_); })) << "the launched program never connected";
  // The musician presses play once the program shows the demo in its title;
  // until then the host's transport stands and it drives the device as a
  // stopped host does.
  ASSERT_TRUE(WaitStoppedUntil(180, [&] { return ShowsWindow(program_, "demo"); }))
      << "the launched program did not show the demo";
  ASSERT_NO_FATAL_FAILURE(PlayTheStartAndMatch(rendered, dir));
  // The host asks the program to quit; it ends on its own.
  EXPECT_TRUE(QuitAndWaitForEnd([&] { return RwProg_Running(program_); }))
      << "the program did not end on the host's quit request";
}

// A script starts the program as the device without a window, with the demo
// on its command line: it shows nothing, stays running while the host
// needs it, plays the demo's render on the host's play and ends on the
// host's quit request with a clean exit.
TEST_F(ProgramReWireDeviceLaunch, AWindowLessDeviceProgramPlaysTheDemosRenderAndEndsOnTheHostsQuit) {
  tarn_test::TempDir dir;
  const std::string demo = tarn_test::BuildDir() + "/demo/demo.trn";
  const std::string rendered = dir.file("render.wav");
  ASSERT_NO_FATAL_FAILURE(RenderDemo(demo, rendered, dir.path()));
  OpenDevice();
  ASSERT_NE(device_, nullptr);
  RwProgProcess program({"-NOWINDOW", "-REWIREDEVICE", "-OPEN:" + demo}, home_.path());
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(WaitConnectedWhile(300, [&] { return !program.Exited(); }))
      << "the window-less program never connected (exit code " << program.Code() << ")";
  ASSERT_NO_FATAL_FAILURE(PlayTheStartAndMatch(rendered, dir));
  EXPECT_FALSE(ShowsWindow(program.Pid(), ".")) << "the window-less program showed a window";
  ASSERT_TRUE(QuitAndWaitForEnd([&] { return !program.Exited(); }))
      << "the window-less program did not end on the host's quit request";
  EXPECT_EQ(program.Code(), 0);
}

}  // namespace
