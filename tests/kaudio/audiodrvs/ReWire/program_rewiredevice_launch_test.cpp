// The program itself as the ReWire device of a test mixer: the mixer opens
// TarnReWire through the engine library, the program runs window-less with
// "-REWIREDEVICE" and the demo project, and what the host's play brings on
// Master-L/R is the project's own render.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/rewire/rewire.h"
#include "platform/unicode.h"
#include "support/test_env.h"

extern char** environ;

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

class RwProgramDevice : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { setenv("TARN_REWIRE_SCOPE", ("prg" + std::to_string(getpid())).c_str(), 1); }
  void SetUp() override {
    // The test's own registry, given back when it ends (the suite's other
    // tests keep theirs).
    if (const char* was = std::getenv("TARN_REGISTRY_DIR")) savedRegistry_ = was;
    setenv("TARN_REGISTRY_DIR", registry_.path().c_str(), 1);
    lib_ = LoadLibraryW(Plat_FromUtf8(tarn_test::BinDir() + "/ReWire.dll").c_str());
    ASSERT_NE(lib_, nullptr);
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
    if (device_) Entry<RWM2CloseDeviceImp_t>("RWM2CloseDeviceImp")(device_);
    if (opened_) Entry<RWM2CloseImp_t>("RWM2CloseImp")();
    if (lib_) FreeLibrary(lib_);
    if (savedRegistry_.empty())
      unsetenv("TARN_REGISTRY_DIR");
    else
      setenv("TARN_REGISTRY_DIR", savedRegistry_.c_str(), 1);
  }
  template <typename T>
  T Entry(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(lib_, name));
  }
  int32_t Drive(RwProgBatch& batch) {
    return Entry<RWM2DriveAudioImp_t>("RWM2DriveAudioImp")(device_, &batch.in, &batch.out);
  }
  // Waits until the program has connected to the device, at most `seconds`
  // of real time (a sanitized program starts slowly).
  bool WaitConnected(RwProgProcess& program, int seconds) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < limit && !program.Exited()) {
      Entry<RWM2IdleImp_t>("RWM2IdleImp")();
      uint8_t launched = 0;
      if (Entry<RWM2IsPanelAppLaunchedImp_t>("RWM2IsPanelAppLaunchedImp")(device_, &launched) == RW_OK && launched)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  tarn_test::TempDir registry_;
  std::string savedRegistry_;
  HMODULE lib_ = nullptr;
  RwDeviceHandle device_ = nullptr;
  bool opened_ = false;
};

// The demo played by the host through the program equals the demo rendered
// by the program with -RENDERAS, once aligned; the host's quit request then
// ends the program.
TEST_F(RwProgramDevice, TheHostsPlayBringsTheDemosRenderAndItsQuitEndsTheProgram) {
  tarn_test::TempDir dir;
  const std::string demo = tarn_test::BuildDir() + "/demo/demo.trn";
  const std::string rendered = dir.file("render.wav");
  {
    RwProgProcess render({"-NOWINDOW", "-OPEN:" + demo, "-RENDERAS:" + rendered}, dir.path());
    ASSERT_TRUE(render.Started());
    ASSERT_TRUE(render.WaitExit(300));
    ASSERT_EQ(render.Code(), 0);
  }
  OpenDevice();
  ASSERT_NE(device_, nullptr);
  RwProgProcess program({"-NOWINDOW", "-REWIREDEVICE", "-OPEN:" + demo}, dir.path());
  ASSERT_TRUE(program.Started());
  ASSERT_TRUE(WaitConnected(program, 300)) << "the program never connected (exit " << program.Code() << ")";
  // The host plays from its start at 120 BPM (512 frames are 512 × 15,360 /
  // 22,050 host ticks), and stays at the start until the program has joined
  // (its mixer is ready some time after it connected): at most a minute of
  // real time for a slow, sanitized start.
  std::vector<float> played;
  uint32_t sounding = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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

  // The host asks the program to quit; it ends on its own.
  ASSERT_EQ(Entry<RWM2QuitPanelAppImp_t>("RWM2QuitPanelAppImp")(device_), RW_OK);
  for (int i = 0; i < 50 && !program.Exited(); ++i) {
    RwProgBatch stopped(RW_PLAY_STOPPED, 0);
    Drive(stopped);
    Entry<RWM2IdleImp_t>("RWM2IdleImp")();
    if (program.WaitExit(1)) break;
  }
  EXPECT_TRUE(program.WaitExit(60)) << "the program did not end on the host's quit request";
  EXPECT_EQ(program.Code(), 0);
}

}  // namespace
