// The engine library across processes: a device module's end and a device
// program's end of a link, the one mixer process, and the stand-in device
// playing a sine. The library is loaded as a module, as hosts load it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/lasterror.h"
#include "platform/modules/module.h"
#include "platform/registry/registry.h"
#include "platform/rewire/rewire.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tests/fixtures/rewirestandin/rwstandin_protocol.h"
#include "tests/platform/rewire/rwpeer_process.h"

namespace {

std::string RwEngineTest_Library() { return tarn_test::BuildDir() + "/bin/ReWire.dll"; }
std::string RwEngineTest_Fixtures() { return tarn_test::BuildDir() + "/tests/fixtures/rewire/"; }

// The cast is unchecked: T has to match the real signature of the export, and a name the library
// lacks gives a null pointer that must not be called.
template <typename T>
T RwEngineTest_Entry(HMODULE lib, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(lib, name));
}

// Every test has its own scope of named objects, and the library loaded.
class RwEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the library is loaded and before a peer is spawned, because the peer is handed a
    // copy of this environment and has to use the same scope. The process id keeps test runs going
    // on at the same time apart.
    setenv("TARN_REWIRE_SCOPE", ("en" + std::to_string(getpid())).c_str(), 1);
    lib_ = LoadLibraryW(Plat_FromUtf8(RwEngineTest_Library()).c_str());
    ASSERT_NE(lib_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp has failed, so there may be no library to
    // free.
    if (lib_) FreeLibrary(lib_);
  }
  template <typename T>
  T Entry(const char* name) {
    return RwEngineTest_Entry<T>(lib_, name);
  }
  HMODULE lib_ = nullptr;
};

// The bytes depend on both the message and the position, so a lost, swapped or shifted piece
// shows. The i * 3 part alone repeats every 256 bytes; adding i >> 8 makes neighbouring 256-byte
// stretches differ. For index 1, byte 0 is 131 and byte 256 is 131 + 768 + 1 = 900, kept as 132.
std::vector<uint8_t> RwEngineTest_Message(uint32_t index, uint32_t size) {
  std::vector<uint8_t> m(size);
  for (uint32_t i = 0; i < size; ++i) m[i] = static_cast<uint8_t>(index * 131 + i * 3 + (i >> 8));
  return m;
}

// 10,000 messages of 1 to 8,192 bytes go to the program and come back on
// both channels: each arrives whole and in order.
TEST_F(RwEngine, TenThousandMessagesEachWayArriveWholeAndInOrder) {
  auto create = Entry<RWDComCreateImp_t>("RWDComCreateImp");
  auto destroy = Entry<RWDComDestroyImp_t>("RWDComDestroyImp");
  auto check = Entry<RWDComCheckConnectionImp_t>("RWDComCheckConnectionImp");
  auto send = Entry<RWDComSendImp_t>("RWDComSendImp");
  auto readMessage = Entry<RWDComReadImp_t>("RWDComReadImp");
  auto wait = Entry<RWDComWaitImp_t>("RWDComWaitImp");
  RwChannelRecord records[2] = {{12, RW_MAX_MESSAGE, RW_MAX_MESSAGE}, {12, RW_MAX_MESSAGE, RW_MAX_MESSAGE}};
  RwLinkHandle link = nullptr;
  ASSERT_EQ(create("ECHO", 2, records, &link), RW_OK);
  RwPeerProcess peer({"echo", "ECHO"});
  // The peer's line is awaited before the connection is checked; without it the check would race
  // with the peer's start.
  ASSERT_EQ(peer.ReadLine(), "ready");
  EXPECT_EQ(check(link), RW_CONNECTED);

  constexpr uint32_t kMessages = 10000;
  // A fixed seed gives the same sizes on every run, so a failure at a given message can be
  // repeated.
  std::mt19937 rng(78);
  std::vector<uint32_t> sizes(kMessages);
  // Sizes start at 1 because a read reports size 0 when no message is waiting. The two extremes
  // are then pinned below rather than left to chance.
  for (auto& s : sizes) s = 1 + rng() % RW_MAX_MESSAGE;
  sizes[0] = 1;
  sizes[1] = RW_MAX_MESSAGE;
  std::vector<uint8_t> got(RW_MAX_MESSAGE);
  uint32_t sent = 0, received[2] = {0, 0};
  // Each round tries one send and one read per channel. Sending everything first would not work:
  // the echoes would fill the way back while nobody read them. The loop ends on what was received,
  // 5,000 messages on each channel.
  while (received[0] + received[1] < kMessages) {
    bool progress = false;
    if (sent < kMessages) {
      auto m = RwEngineTest_Message(sent, sizes[sent]);
      int32_t code = send(link, sent % 2, sizes[sent], m.data());
      ASSERT_TRUE(code == RW_OK || code == RW_NO_ROOM) << code;
      // On RW_NO_ROOM the counter stays, so the next round builds the same message again and
      // retries it on the same channel. Order is kept and nothing is skipped.
      if (code == RW_OK) ++sent, progress = true;
    }
    for (uint32_t channel = 0; channel < 2; ++channel) {
      uint16_t size = 0;
      ASSERT_EQ(readMessage(link, channel, &size, got.data()), RW_OK);
      if (size == 0) continue;
      // Channel c carries the messages whose index has parity c.
      uint32_t index = received[channel] * 2 + channel;
      // With three messages already taken from channel 1, the next one must be number 3 * 2 + 1 =
      // 7. Checking against that index proves the order as well as the content.
      ASSERT_EQ(size, sizes[index]) << "message " << index;
      auto m = RwEngineTest_Message(index, sizes[index]);
      ASSERT_TRUE(std::equal(m.begin(), m.end(), got.begin())) << "message " << index;
      ++received[channel];
      progress = true;
    }
    // Only a round that neither sent nor received waits. The connection is checked first, so a
    // peer that has died fails the test instead of leaving it looping.
    if (!progress) {
      ASSERT_EQ(check(link), RW_CONNECTED);
      wait(link, 50);
    }
  }
  EXPECT_EQ(destroy(link), RW_OK);
}

// The program's process ends without disconnecting: the device side sees
// the link lost (and keeps saying so), and may go on; the next program
// connects to a fresh channel.
TEST_F(RwEngine, AKilledProgramShowsAsLostAndTheDeviceGoesOn) {
  auto create = Entry<RWDComCreateImp_t>("RWDComCreateImp");
  auto destroy = Entry<RWDComDestroyImp_t>("RWDComDestroyImp");
  auto check = Entry<RWDComCheckConnectionImp_t>("RWDComCheckConnectionImp");
  auto send = Entry<RWDComSendImp_t>("RWDComSendImp");
  RwChannelRecord records[1] = {{12, 64, 64}};
  RwLinkHandle link = nullptr;
  ASSERT_EQ(create("KILL", 1, records, &link), RW_OK);
  EXPECT_EQ(check(link), RW_NOT_CONNECTED);
  {
    RwPeerProcess peer({"hold", "KILL"});
    ASSERT_EQ(peer.ReadLine(), "ready");
    EXPECT_EQ(check(link), RW_CONNECTED);
    uint8_t byte = 1;
    EXPECT_EQ(send(link, 0, 1, &byte), RW_OK);
    // Kill returns only after the process has been reaped, so the checks that follow cannot run
    // while the program is still alive.
    peer.Kill();
  }
  EXPECT_EQ(check(link), RW_CONNECTION_LOST);
  EXPECT_EQ(check(link), RW_CONNECTION_LOST);
  // The device side keeps its old handle: the next program connects to the same link without
  // another create.
  RwPeerProcess again({"echo", "KILL"});
  ASSERT_EQ(again.ReadLine(), "ready");
  EXPECT_EQ(check(link), RW_CONNECTED);
  EXPECT_EQ(destroy(link), RW_OK);
}

// One process at a time is the mixer: a second one is told code 7 and sees
// the mixer running; once the first gives the role up, it gets it.
TEST_F(RwEngine, ASecondMixerProcessIsRefusedUntilTheFirstCloses) {
  auto open = Entry<RWM2OpenImp_t>("RWM2OpenImp");
  auto close = Entry<RWM2CloseImp_t>("RWM2CloseImp");
  auto running = Entry<RWIsReWireMixerAppRunningImp_t>("RWIsReWireMixerAppRunningImp");
  RwOpenBlock block{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), 44100, 2048}};
  ASSERT_EQ(open(RW_MIXER_API_VERSION, &block), RW_OK);
  // A second open by the process that already holds the role has its own code, distinct from the
  // RW_MIXER_RUNNING given further down when another process holds it.
  EXPECT_EQ(open(RW_MIXER_API_VERSION, &block), RW_ALREADY_OPEN);
  RwPeerProcess second({"mixer"});
  ASSERT_EQ(second.ReadLine(), "ready");
  second.Say("open");
  // The peer answers with the code from its open, then the running flag as it sees it.
  EXPECT_EQ(second.ReadLine(), "7 1");
  ASSERT_EQ(close(), RW_OK);
  // Starting from 9 means that a call which succeeds without writing the flag cannot pass for an
  // answer of 0.
  uint8_t flag = 9;
  EXPECT_EQ(running(&flag), RW_OK);
  EXPECT_EQ(flag, 0);
  second.Say("open");
  EXPECT_EQ(second.ReadLine(), "1 0");
  EXPECT_EQ(running(&flag), RW_OK);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(open(RW_MIXER_API_VERSION, &block), RW_MIXER_RUNNING);
  // A mixer process that ends leaves the role to the next.
  second.Kill();
  // The killed peer never closed the mixer, so this succeeds only if the end of its process
  // released the role.
  EXPECT_EQ(open(RW_MIXER_API_VERSION, &block), RW_OK);
  EXPECT_EQ(close(), RW_OK);
}

// The stand-in device registered for one test, and the mixer open.
class RwStandInMixer : public RwEngine {
 protected:
  void SetUp() override {
    RwEngine::SetUp();
    modulePath_ = Plat_ToAnsi(Plat_LinuxToWinPath(RwEngineTest_Fixtures() + "rwstandin.dll"));
    ASSERT_EQ(Entry<RWPRegisterDeviceImp_t>("RWPRegisterDeviceImp")(modulePath_.c_str()), RW_OK);
  }
  // The test's own registration goes; others' of the same module stay.
  void TearDown() override {
    // The result is ignored because a test may have stopped before opening the mixer. The close
    // has to come while the library is still loaded, as its entry is looked up there.
    Entry<RWM2CloseImp_t>("RWM2CloseImp")();
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, DeviceKey().c_str());
    RwEngine::TearDown();
  }
  // The test's settings go into the same key that TearDown deletes, so none of them reaches the
  // next test.
  static std::u16string DeviceKey() { return std::u16string(RW_REGISTRY_KEY) + u"\\" + Plat_FromUtf8(StandIn_Name()); }
  void SetConfig(const char16_t* value, DWORD v) {
    std::u16string key = DeviceKey();
    HKEY k = nullptr;
    // Creating a key that exists just opens it, so this works on the key made by the registration
    // and can be repeated to change a value.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(k, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), sizeof v), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // Opens the mixer and answers the stand-in's index.
  int32_t OpenMixer() {
    RwOpenBlock block{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), kRate, kFrames}};
    EXPECT_EQ(Entry<RWM2OpenImp_t>("RWM2OpenImp")(RW_MIXER_API_VERSION, &block), RW_OK);
    int32_t count = 0;
    EXPECT_EQ(Entry<RWM2GetDeviceCountImp_t>("RWM2GetDeviceCountImp")(&count), RW_OK);
    auto info = std::make_unique<RwDeviceInfoBlock>();
    // Other devices may be registered too, so the index is found by name rather than assumed.
    for (int32_t i = 0; i < count; ++i) {
      // The block is cleared and its size set again for each device, so nothing from the previous
      // one remains, and the size is what the call checks before filling it.
      std::memset(info.get(), 0, sizeof *info);
      info->size = sizeof *info;
      if (Entry<RWM2GetDeviceInfoImp_t>("RWM2GetDeviceInfoImp")(i, info.get()) == RW_OK &&
          std::string(info->name) == StandIn_Name())
        return i;
    }
    // Not found; callers must check for a negative index before using it.
    return -1;
  }
  static constexpr uint32_t kRate = 44100;
  static constexpr uint32_t kFrames = 2048;
  std::string modulePath_;
};

// One drive of the stand-in: the channels asked for, the notes given.
struct RwStandInBlock {
  // The 7.0 fill lies outside what the sine or silence would write, so an untouched channel can be
  // told from one set to zero. The length matches the 2048 frames asked for below.
  std::vector<std::vector<float>> audio = std::vector<std::vector<float>>(6, std::vector<float>(2048, 7.0f));
  RwEvent in[8]{};
  RwEvent out[64]{};
  RwDriveInBlock drive{};
  RwDriveOutBlock result{};
  // The drive and result blocks point into this object's own arrays, so use it where it was built:
  // a copy would still point at the original's events. At most eight notes may be given, the
  // length of the input array, as the loop does not check.
  RwStandInBlock(std::initializer_list<uint32_t> channels, std::initializer_list<std::pair<uint8_t, uint8_t>> notes) {
    drive.size = sizeof drive;
    drive.events = {sizeof(RwEventList), 24, 0, 8, in};
    // Channels become bits: {0, 1} gives 0x3 in the first word and {4} gives 0x10, the same form
    // in which the served channels come back.
    for (uint32_t c : channels) RwBit_Set(drive.requestedChannels, c);
    // Every buffer is supplied, asked for or not, so that a write to an unrequested channel would
    // be seen.
    for (uint32_t c = 0; c < 6; ++c) drive.buffers[c] = audio[c].data();
    for (auto [status, note] : notes) {
      auto* m = reinterpret_cast<RwMidiEvent*>(&in[drive.events.count++]);
      *m = RwMidiEvent{RW_EVENT_MIDI, 0, 0, 0, 0, 0, status, note, static_cast<uint16_t>(status == 0x90 ? 100 : 0), 0};
    }
    drive.frames = 2048;
    drive.tempo = 120000;
    result.size = sizeof result;
    result.events = {sizeof(RwEventList), 24, 0, 64, out};
  }
};

// The frequency of a sine from its upward zero crossings.
double RwEngineTest_Frequency(const std::vector<float>& x, double rate) {
  double first = -1, last = -1;
  // Starts at -1 because the first crossing only opens the measurement: n crossings enclose n - 1
  // whole cycles.
  int cycles = -1;
  for (size_t i = 1; i < x.size(); ++i)
    if (x[i - 1] < 0 && x[i] >= 0) {
      // Places the crossing between the two samples by a straight line. From -0.25 to 0.75 it
      // falls a quarter of a step after the earlier sample.
      double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = t;
      last = t;
      ++cycles;
    }
  // Twenty cycles over 2004.5 samples at 44100 give about 440.01 Hz. With fewer than two crossings
  // the answer is 0, which becomes minus infinity in cents and fails the comparison.
  return cycles > 0 ? cycles * rate / (last - first) : 0;
}

// There are 1200 cents to an octave, so the tolerance of 10 used below is about 2.5 Hz at 440 Hz.
double RwEngineTest_Cents(double f, double target) { return 1200 * std::log2(f / target); }

TEST_F(RwStandInMixer, TheDeviceProgramPlaysASineWhileItsNoteSounds) {
  int32_t index = OpenMixer();
  ASSERT_GE(index, 0);
  RwDeviceHandle device = nullptr;
  ASSERT_EQ(Entry<RWM2OpenDeviceImp_t>("RWM2OpenDeviceImp")(index, &device), RW_OK);
  auto launched = Entry<RWM2IsPanelAppLaunchedImp_t>("RWM2IsPanelAppLaunchedImp");
  auto drive = Entry<RWM2DriveAudioImp_t>("RWM2DriveAudioImp");
  // Set to 1 so that the 0 expected next must have been written by the call.
  uint8_t up = 1;
  EXPECT_EQ(launched(device, &up), RW_OK);
  EXPECT_EQ(up, 0);
  {
    // Before the program runs, the asked-for channels are silence.
    RwStandInBlock idle({0, 1}, {{0x90, 69}});
    ASSERT_EQ(drive(device, &idle.drive, &idle.result), RW_OK);
    EXPECT_EQ(idle.audio[0][100], 0.0f);
    EXPECT_EQ(idle.result.servedChannels[0], 0u);
  }
  ASSERT_EQ(Entry<RWM2LaunchPanelAppImp_t>("RWM2LaunchPanelAppImp")(device), RW_OK);
  // Launching does not wait for the program to be ready, so it is polled every 20 ms for at most 5
  // seconds.
  for (int i = 0; i < 250 && !up; ++i) {
    Sleep(20);
    launched(device, &up);
  }
  ASSERT_EQ(up, 1) << "the device program did not start";

  RwStandInBlock on({0, 1}, {{0x90, 69}});
  ASSERT_EQ(drive(device, &on.drive, &on.result), RW_OK);
  EXPECT_EQ(on.result.servedChannels[0], 0x3u);
  EXPECT_NEAR(RwEngineTest_Cents(RwEngineTest_Frequency(on.audio[0], kRate), 440.0), 0.0, 10.0);
  EXPECT_EQ(on.audio[0], on.audio[1]);
  EXPECT_EQ(on.audio[4][100], 7.0f) << "a channel not asked for is left alone";

  RwStandInBlock off({0, 1, 4}, {{0x80, 69}});
  ASSERT_EQ(drive(device, &off.drive, &off.result), RW_OK);
  // The note-off is at the start of the block, so the whole block must be silent. Channel 4 was
  // asked for as well and must be zeroed, not left at 7.0.
  for (uint32_t c : {0u, 1u, 4u})
    EXPECT_TRUE(std::all_of(off.audio[c].begin(), off.audio[c].end(), [](float v) { return v == 0.0f; })) << c;

  // Note 81 is twelve semitones above 69, so its frequency doubles to 880 Hz, here on channel 4
  // alone.
  RwStandInBlock mono({4}, {{0x90, 81}});
  ASSERT_EQ(drive(device, &mono.drive, &mono.result), RW_OK);
  EXPECT_EQ(mono.result.servedChannels[0], 0x10u);
  EXPECT_NEAR(RwEngineTest_Cents(RwEngineTest_Frequency(mono.audio[4], kRate), 880.0), 0.0, 10.0);

  ASSERT_EQ(Entry<RWM2QuitPanelAppImp_t>("RWM2QuitPanelAppImp")(device), RW_OK);
  for (int i = 0; i < 250 && up; ++i) {
    Sleep(20);
    launched(device, &up);
  }
  EXPECT_EQ(up, 0) << "the device program did not quit";
  EXPECT_EQ(Entry<RWM2CloseDeviceImp_t>("RWM2CloseDeviceImp")(device), RW_OK);
}

TEST_F(RwStandInMixer, DescribesTheDeviceAndPassesItsOpenCodeOn) {
  // Written before the mixer is opened, so that the description read afterwards carries it.
  SetConfig(u"Version Code", RW_DEVICE_VERSION_1);
  int32_t index = OpenMixer();
  ASSERT_GE(index, 0);
  auto info = std::make_unique<RwDeviceInfoBlock>();
  std::memset(info.get(), 0, sizeof *info);
  info->size = sizeof *info;
  ASSERT_EQ(Entry<RWM2GetDeviceInfoImp_t>("RWM2GetDeviceInfoImp")(index, info.get()), RW_OK);
  EXPECT_EQ(info->channelCount, 6u);
  EXPECT_STREQ(info->channelNames[2], "Aux L");
  EXPECT_EQ(info->stereoPairs[0], 0x3u);
  EXPECT_EQ(info->defaultChannels[0], 0x3u);
  EXPECT_EQ(info->versionCode, RW_DEVICE_VERSION_1);
  // A block that states too small a size is refused rather than partly filled.
  info->size = 12;
  EXPECT_EQ(Entry<RWM2GetDeviceInfoImp_t>("RWM2GetDeviceInfoImp")(index, info.get()), RW_INVALID_ARGUMENT);

  auto openDevice = Entry<RWM2OpenDeviceImp_t>("RWM2OpenDeviceImp");
  for (DWORD code : {6u, 7u, 9u, 101u}) {
    // The mixer stays open while the code changes, so each device open must pick up the value
    // current at that moment.
    SetConfig(u"Open Code", code);
    // Starts out non-null to show that a refused open clears the handle.
    RwDeviceHandle device = reinterpret_cast<RwDeviceHandle>(1);
    EXPECT_EQ(openDevice(index, &device), static_cast<int32_t>(code));
    EXPECT_EQ(device, nullptr);
  }
  SetConfig(u"Open Code", RW_OK);
  RwDeviceHandle device = nullptr;
  ASSERT_EQ(openDevice(index, &device), RW_OK);
  // Handles the mixer did not give out are refused.
  uint8_t up = 0;
  EXPECT_EQ(Entry<RWM2IsPanelAppLaunchedImp_t>("RWM2IsPanelAppLaunchedImp")(&up, &up), RW_INVALID_ARGUMENT);
  EXPECT_EQ(Entry<RWM2CloseDeviceImp_t>("RWM2CloseDeviceImp")(device), RW_OK);
  // Closing ends the handle's validity, so the same value is now refused like one never given out.
  EXPECT_EQ(Entry<RWM2CloseDeviceImp_t>("RWM2CloseDeviceImp")(device), RW_INVALID_ARGUMENT);
}

}  // namespace
