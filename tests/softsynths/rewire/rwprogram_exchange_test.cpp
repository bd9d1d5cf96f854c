// The program on both ends of ReWire: the mixer host's soft synth (the
// plug-in's driver, as the program loads it) opens the program's own device
// "TARN Pro 5.0", and the program started with -REWIREDEVICE plays a sine
// into it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "softsynths/rewire/rwdriver.h"
#include "softsynths/rewire/rwsettings.h"
#include "tarnk/core/settings/metric.h"
#include "support/test_env.h"

extern char** environ;

namespace {

constexpr DWORD kRwXRate = 44100;
constexpr DWORD kRwXFrames = 2048;
constexpr const char16_t* kRwXDevice = u"TARN Pro 5.0";

// The program, killed and waited for when the test ends.
class RwXProgram {
 public:
  RwXProgram(const std::vector<std::string>& arguments, const std::string& home) {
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
  ~RwXProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool Running() {
    int status = 0;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// Frequency from the first and last rising zero crossings, interpolated.
double RwX_Frequency(const std::vector<float>& x) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings < 2 ? 0 : (crossings - 1) * kRwXRate / (last - first);
}

class RwProgramExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARN_REWIRE_SCOPE", ("rx" + std::to_string(getpid())).c_str(), 1);
    version_ = static_cast<DWORD>(getpid());
    ASSERT_EQ(KvMetric_Open(&parent_, kProduct, version_, u"Soft Synths"), S_OK);
    ReWireLib_SetLibraryPath(Plat_FromUtf8(tarn_test::BinDir() + "/ReWire.dll").c_str());
    ASSERT_EQ(ReWireLib_Load(), RW_OK);
    const std::string module =
        Plat_ToAnsi(Plat_LinuxToWinPath(tarn_test::BinDir() + "/Audio Hardware Drivers/TarnReWire.dll"));
    auto registerDevice = reinterpret_cast<RWPRegisterDeviceImp_t>(ReWireLib_GetProc("RWPRegisterDeviceImp"));
    ASSERT_NE(registerDevice, nullptr);
    ASSERT_EQ(registerDevice(module.c_str()), RW_OK);
  }
  void TearDown() override {
    KvMetric_Close(parent_);
    KvMetric_DeleteAll(kProduct, version_);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(RW_REGISTRY_KEY) + u"\\" + kRwXDevice).c_str());
    ReWireLib_Unload();
    ReWireLib_SetLibraryPath(nullptr);
  }
  // The record of the program's first output (Master-L/R).
  static bool FindMaster(KvReWireMixerDriver* d, tKVSYNTHDEVICEINFO* out) {
    for (DWORD i = 0; i < 128; ++i) {
      tKVSYNTHDEVICEINFO info{};
      info.mask = KVSYNTH_STR_ALL;
      if (d->GetDeviceInfo(i, &info) != S_OK) return false;
      if (info.texts[2] && std::u16string(kRwXDevice) == info.texts[2]) {
        *out = info;
        return true;
      }
      KvDeviceInfo_FreeStrings(&info);
    }
    return false;
  }
  static constexpr const char16_t* kProduct = u"TARN ReWire Exchange Test";
  DWORD version_ = 0;
  HKVMETRIC parent_ = nullptr;
};

TEST_F(RwProgramExchange, TheProgramAsDevicePlaysASineIntoTheMixerHost) {
  if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
  tarn_test::TempDir dir;
  const std::string sine = dir.file("sine.wav");
  // One bar at 120 BPM: the program plays it as a loop at its own pace.
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + sine + "' synth 2 sine 440 vol 0.5").c_str()), 0);

  // The program's own device is listed only when the settings ask for it.
  HKVMETRIC mixerKey = nullptr;
  ASSERT_EQ(KvMetric_OpenSubKey(&mixerKey, parent_, u"ReWire Mixer"), S_OK);
  KvSetMetric(mixerKey, kRwValueIncludeOwn, 1);
  KvMetric_Close(mixerKey);
  // Released on every way out: a driver left open keeps the mixer role.
  auto d = PlatComPtr<KvReWireMixerDriver>::Adopt(new KvReWireMixerDriver());
  ASSERT_EQ(d->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
  tKVSYNTHDEVICEINFO master{};
  ASSERT_TRUE(FindMaster(d.get(), &master));
  PlatComPtr<IKvSoftSynthDevice> out;
  const HRESULT opened = d->OpenDevice(&master, out.putVoid());
  KvDeviceInfo_FreeStrings(&master);
  ASSERT_EQ(opened, S_OK);
  struct Closer {
    IKvSoftSynthDevice* out;
    ~Closer() {
      out->StopAudio();
      out->UnprepareAudio();
      out->Disconnect();
    }
  } closer{out.get()};
  WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 2, kRwXRate, kRwXRate * 8, 8, 32, 0};
  ASSERT_EQ(out->PrepareAudio(&format, kRwXFrames), S_OK);
  ASSERT_EQ(out->SeekAudio(0), S_OK);
  ASSERT_EQ(out->StartAudio(0), S_OK);

  // The device is open: the program started as its device plays the sine
  // once it has connected (at most five minutes of real time for a slow,
  // sanitized start; each silent block costs no waiting on the host's side).
  RwXProgram program({"-NOWINDOW", "-REWIREDEVICE", "-OPEN:" + sine}, dir.path());
  std::vector<float> block(kRwXFrames * 2), left, right;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  int64_t at = 0;
  while (left.size() < 8 * kRwXFrames && std::chrono::steady_clock::now() < limit && program.Running()) {
    const LONG got = out->Render(block.data(), at, kRwXFrames, nullptr);
    at += kRwXFrames;
    bool sounds = false;
    for (DWORD f = 0; got > 0 && f < kRwXFrames; ++f) sounds |= block[2 * f] != 0.0f;
    if (!sounds && left.empty()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    for (DWORD f = 0; f < kRwXFrames; ++f) {
      left.push_back(block[2 * f]);
      right.push_back(block[2 * f + 1]);
    }
  }
  ASSERT_EQ(left.size(), 8 * kRwXFrames) << "the program's sine never reached the mixer host";
  // Past the first block, where the sound may begin mid-way: A4 on both sides.
  const std::vector<float> steadyLeft(left.begin() + kRwXFrames, left.end());
  const std::vector<float> steadyRight(right.begin() + kRwXFrames, right.end());
  for (const auto* side : {&steadyLeft, &steadyRight}) {
    const double f = RwX_Frequency(*side);
    EXPECT_NEAR(1200.0 * std::log2(f / 440.0), 0.0, 10.0) << f << " Hz";
    float peak = 0;
    for (float v : *side) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
  }
}

}  // namespace
