// The driver's device side in a test mixer: the engine library loads
// TarnReWire from the registry, and the link peer (a second process) serves
// the batches as the program would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kaudio/audiodrvs/ReWire/rwlinkblock.h"
#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/rewire/rewire.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tests/fixtures/rewiredriver/rwlinkpeer_signal.h"
#include "tests/kaudio/audiodrvs/ReWire/rwfake_engine.h"

extern char** environ;

namespace {

constexpr uint32_t kRwHostRate = 44100;
constexpr uint32_t kRwHostFrames = 512;
constexpr uint32_t kRwHostChannels = 10;  // six fixed, two extra stereo, two extra mono
constexpr float kRwHostUntouched = 7.0f;

// The link peer with a pipe to its input and one from its output; killed
// when it goes.
class RwHostPeer {
 public:
  RwHostPeer() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string path = tarn_test::BuildDir() + "/tests/fixtures/rewire/rwlinkpeer";
    std::string folder = Plat_ToUtf8(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/bin")) + "\\";
    std::vector<char*> argv = {path.data(), folder.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~RwHostPeer() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    Kill();
  }
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(fromChild_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  std::string Say(const std::string& line) {
    std::string s = line + "\n";
    if (write(toChild_, s.data(), s.size()) != static_cast<ssize_t>(s.size())) return "";
    return ReadLine();
  }
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

// One drive: every channel's host buffer filled with a value the device
// must not leave behind where it writes.
struct RwHostBatch {
  std::vector<std::vector<float>> audio =
      std::vector<std::vector<float>>(kRwHostChannels, std::vector<float>(kRwHostFrames, kRwHostUntouched));
  RwEvent events[16]{};
  RwDriveInBlock in{};
  RwDriveOutBlock out{};
  explicit RwHostBatch(std::initializer_list<uint32_t> channels, int32_t position = 0) {
    in.size = sizeof in;
    in.events = {sizeof(RwEventList), 24, 0, 0, nullptr};
    for (uint32_t c : channels) RwBit_Set(in.requestedChannels, c);
    for (uint32_t c = 0; c < kRwHostChannels; ++c) in.buffers[c] = audio[c].data();
    in.position = position;
    in.frames = kRwHostFrames;
    in.tempo = 120000;
    in.numerator = 4;
    in.denominator = 4;
    out.size = sizeof out;
    out.events = {sizeof(RwEventList), 24, 0, 16, events};
  }
  // The peer's signal on the requested channels and nothing else.
  ::testing::AssertionResult HoldsSignal() const {
    for (uint32_t c = 0; c < kRwHostChannels; ++c) {
      bool requested = RwBit_Test(in.requestedChannels, c);
      if (requested != RwBit_Test(out.servedChannels, c)) return ::testing::AssertionFailure() << "served " << c;
      for (uint32_t n = 0; n < kRwHostFrames; ++n) {
        float want = requested ? RwLinkPeer_Sample(c, in.position, n) : kRwHostUntouched;
        if (audio[c][n] != want)
          return ::testing::AssertionFailure() << "channel " << c << " frame " << n << ": " << audio[c][n];
      }
    }
    return ::testing::AssertionSuccess();
  }
};

class RwDriverHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("TARN_REWIRE_SCOPE", ("drv" + std::to_string(getpid())).c_str(), 1);
  }
  void SetUp() override {
    lib_ = LoadLibraryW(Plat_FromUtf8(tarn_test::BuildDir() + "/bin/ReWire.dll").c_str());
    ASSERT_NE(lib_, nullptr);
    std::string module = Plat_ToAnsi(
        Plat_LinuxToWinPath(tarn_test::BuildDir() + "/bin/Audio Hardware Drivers/TarnReWire.dll"));
    ASSERT_EQ(Entry<RWPRegisterDeviceImp_t>("RWPRegisterDeviceImp")(module.c_str()), RW_OK);
    RwOpenBlock block{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), kRwHostRate, kRwHostFrames}};
    ASSERT_EQ(Entry<RWM2OpenImp_t>("RWM2OpenImp")(RW_MIXER_API_VERSION, &block), RW_OK);
    int32_t count = 0;
    ASSERT_EQ(Entry<RWM2GetDeviceCountImp_t>("RWM2GetDeviceCountImp")(&count), RW_OK);
    info_ = std::make_unique<RwDeviceInfoBlock>();
    for (int32_t i = 0; i < count && index_ < 0; ++i) {
      std::memset(info_.get(), 0, sizeof *info_);
      info_->size = sizeof *info_;
      if (Entry<RWM2GetDeviceInfoImp_t>("RWM2GetDeviceInfoImp")(i, info_.get()) == RW_OK &&
          std::string(info_->name) == "TARN Pro 5.0")
        index_ = i;
    }
    ASSERT_GE(index_, 0);
    ASSERT_EQ(Entry<RWM2OpenDeviceImp_t>("RWM2OpenDeviceImp")(index_, &device_), RW_OK);
  }
  void TearDown() override {
    if (device_) Entry<RWM2CloseDeviceImp_t>("RWM2CloseDeviceImp")(device_);
    Entry<RWM2CloseImp_t>("RWM2CloseImp")();
    if (lib_) FreeLibrary(lib_);
  }
  template <typename T>
  T Entry(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(lib_, name));
  }
  int32_t Drive(RwHostBatch& batch) {
    return Entry<RWM2DriveAudioImp_t>("RWM2DriveAudioImp")(device_, &batch.in, &batch.out);
  }
  // Starts the peer and drives until it has said that it serves.
  void Connect(RwHostPeer& peer) {
    ASSERT_EQ(peer.ReadLine(), "ready 10 512 44100");
  }

  HMODULE lib_ = nullptr;
  RwDeviceHandle device_ = nullptr;
  int32_t index_ = -1;
  std::unique_ptr<RwDeviceInfoBlock> info_;
};

// The host sees the device's name, its ten channels and their pairs.
TEST_F(RwDriverHost, TheMixerListsTheDeviceWithItsChannels) {
  EXPECT_EQ(info_->channelCount, kRwHostChannels);
  const char* names[kRwHostChannels] = {"Master-L",        "Master-R",        "Rear-L",      "Rear-R",     "Center",
                                        "LFE",             "Stereo Port A-L", "Stereo Port A-R", "Mono Port 1",
                                        "Mono Port 2"};
  for (uint32_t i = 0; i < kRwHostChannels; ++i) EXPECT_STREQ(info_->channelNames[i], names[i]) << i;
  EXPECT_EQ(info_->defaultChannels[0], 3u);
  EXPECT_EQ(info_->stereoPairs[0], 0xFu);
  EXPECT_EQ(info_->outgoingCapacity, 512u);
  EXPECT_EQ(info_->versionCode, 1000000u);
}

// Without a program the requested channels are silent and nothing is
// served; the others are left alone.
TEST_F(RwDriverHost, WithoutTheProgramRequestedChannelsAreSilent) {
  RwHostBatch batch({0, 1, 8});
  ASSERT_EQ(Drive(batch), RW_OK);
  for (uint32_t c = 0; c < kRwHostChannels; ++c) {
    float want = (c == 0 || c == 1 || c == 8) ? 0.0f : kRwHostUntouched;
    EXPECT_EQ(batch.audio[c][0], want) << c;
    EXPECT_EQ(batch.audio[c][kRwHostFrames - 1], want) << c;
  }
  for (uint32_t w : batch.out.servedChannels) EXPECT_EQ(w, 0u);
}

// 10,000 batches each carry the program's audio for their own position on
// exactly the requested channels.
TEST_F(RwDriverHost, TenThousandBatchesArriveBitExactOnRequestedChannels) {
  RwHostPeer peer;
  Connect(peer);
  for (uint32_t i = 0; i < 10000; ++i) {
    RwHostBatch batch({0, 1, 2 + i % 8}, static_cast<int32_t>(i * kRwHostFrames));
    ASSERT_EQ(Drive(batch), RW_OK);
    ASSERT_TRUE(batch.HoldsSignal()) << "batch " << i;
  }
}

// The program's requests reach the host as events; messages too short for
// their fields are dropped.
TEST_F(RwDriverHost, ProgramRequestsBecomeHostEvents) {
  RwHostPeer peer;
  Connect(peer);
  ASSERT_EQ(peer.Say("locate 15360"), "ok");
  ASSERT_EQ(peer.Say("short"), "ok");
  ASSERT_EQ(peer.Say("loop 15360 46080 1"), "ok");
  RwHostBatch batch({0, 1});
  ASSERT_EQ(Drive(batch), RW_OK);
  ASSERT_EQ(batch.out.events.count, 2u);
  EXPECT_EQ(batch.events[0].type, RW_EVENT_MOVE);
  EXPECT_EQ(RwEvent_Word(batch.events[0], 0), 15360);
  EXPECT_EQ(batch.events[1].type, RW_EVENT_LOOP);
  EXPECT_EQ(RwEvent_Word(batch.events[1], 0), 15360);
  EXPECT_EQ(RwEvent_Word(batch.events[1], 1), 46080);
  EXPECT_EQ(batch.events[1].payload[8], 1);
}

// Runs a drive on a thread of its own while the manual clock moves in
// 100 ms steps; answers the manual time the drive took.
int64_t RwDriverHost_DriveOnManualClock(const std::function<void()>& drive, PlatManualClock& clock) {
  std::atomic<bool> done{false};
  int64_t start = clock.Now100ns();
  std::thread t([&] {
    drive();
    done = true;
  });
  while (!done) {
    clock.AdvanceMs(100);
    std::this_thread::yield();
  }
  t.join();
  return (clock.Now100ns() - start) / 10000;
}

// The program dies: the drive returns once 2 s of manual time have passed,
// leaving the host's buffers as they were; a new program takes over and the
// batches go on at their own positions.
TEST_F(RwDriverHost, AKilledProgramCostsOneTimeoutAndBatchesResumeInPlace) {
  {
    RwHostPeer peer;
    Connect(peer);
    RwHostBatch first({0, 1}, 0);
    ASSERT_EQ(Drive(first), RW_OK);
    ASSERT_TRUE(first.HoldsSignal());
    peer.Kill();
  }
  PlatManualClock clock;
  PlatClock* real = Plat_SetClock(&clock);
  RwHostBatch lost({0, 1}, 512);
  int64_t ms = RwDriverHost_DriveOnManualClock([&] { Drive(lost); }, clock);
  Plat_SetClock(real);
  EXPECT_GE(ms, 2000);
  EXPECT_EQ(lost.audio[0][0], kRwHostUntouched);
  EXPECT_EQ(lost.out.servedChannels[0], 0u);

  RwHostPeer second;
  Connect(second);
  for (int32_t i = 2; i < 6; ++i) {
    RwHostBatch batch({0, 1}, i * 512);
    ASSERT_EQ(Drive(batch), RW_OK);
    ASSERT_TRUE(batch.HoldsSignal()) << i;
  }
}

// A reply that comes after the device gave up on its batch is not taken for
// the next batch's: that batch still carries its own position's audio.
TEST_F(RwDriverHost, ALateReplyIsDroppedAndTheNextBatchKeepsItsPlace) {
  RwHostPeer peer;
  Connect(peer);
  RwHostBatch first({0, 1}, 0);
  ASSERT_EQ(Drive(first), RW_OK);
  ASSERT_TRUE(first.HoldsSignal());
  ASSERT_EQ(peer.Say("stall"), "ok");
  PlatManualClock clock;
  PlatClock* real = Plat_SetClock(&clock);
  RwHostBatch late({0, 1}, 512);
  int64_t ms = RwDriverHost_DriveOnManualClock([&] { Drive(late); }, clock);
  Plat_SetClock(real);
  EXPECT_GE(ms, 2000);
  EXPECT_EQ(late.audio[0][0], kRwHostUntouched);
  ASSERT_EQ(peer.Say("release"), "ok");
  for (int32_t i = 2; i < 5; ++i) {
    RwHostBatch batch({0, 1, 3}, i * 512);
    ASSERT_EQ(Drive(batch), RW_OK);
    ASSERT_TRUE(batch.HoldsSignal()) << i;
  }
}

}  // namespace
