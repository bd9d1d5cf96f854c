// A mixer MIDI input port over the virtual loopback input: the filter, the
// stamps while listening (message 48) and on the transport's line after
// Start (message 49), activity levels, a port without a client, and a
// feeder racing the dispatcher.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sound/midi_devices.h"
#include "platform/threads/thread.h"
#include "tarnk/devices/midiinput.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/mixer.h"
#include "tests/tarn/tarnk/devices/devices_support.h"

namespace {

template <class F>
bool MidiInSpin(F done) {
  for (int i = 0; i < 2000000; ++i) {
    if (done()) return true;
    SwitchToThread();
  }
  return done();
}

void MidiInSettle() {
  for (int i = 0; i < 20000; ++i) SwitchToThread();
}

struct MidiInProgram {
  struct Got {
    DWORD message;
    int64_t time;
    std::vector<BYTE> bytes;
  };
  std::mutex lock;
  std::vector<Got> events;
  std::atomic<int> count{0};
  static LONG CALLBACK Callback(IKVMixer*, DWORD message, void* context, DWORD_PTR a4, DWORD_PTR, DWORD,
                                const GUID*, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    auto* self = static_cast<MidiInProgram*>(context);
    if (message != kvengine::kMidiMsgListenEvents && message != kvengine::kMidiMsgPlayEvents) return 0;
    const auto* buffer = reinterpret_cast<const kvengine::KvMidiInBuffer*>(a4);
    DWORD at = 0;
    kvengine::KvMidiInBuffer::Event e{};
    std::lock_guard<std::mutex> hold(self->lock);
    while (buffer->Read(at, e)) {
      self->events.push_back({message, e.time, std::vector<BYTE>(e.bytes, e.bytes + e.count)});
      self->count.fetch_add(1);
    }
    return 0;
  }
  std::vector<Got> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return std::move(events);
  }
};

class MidiInPortTest : public devices_test::DeviceTest {
 protected:
  void SetUp() override {
    PlatVirtualSoundConfig c;
    PlatVirtualMidi in;
    in.name = u"Keys";
    c.midiIn.push_back(in);
    Install(c);
    device_ = new kvdevices::CKvMMEMIDIIn(0);
    ASSERT_EQ(device_->Init(), S_OK);
    port_ = new kvengine::CKvMIDIInputPort(nullptr, device_, 0);
    port_->SetClient(&MidiInProgram::Callback, &program_);
    ASSERT_EQ(port_->SetActive(TRUE), S_OK);
    ASSERT_EQ(port_->Open(), S_OK);
    ASSERT_EQ(port_->Arm(), S_OK);
    ASSERT_EQ(port_->AddLongBuffers(), S_OK);
    ASSERT_EQ(port_->StartInput(), S_OK);
    ASSERT_EQ(port_->Listen(), S_OK);
  }
  void TearDown() override {
    port_->StopListening();
    port_->StopInput();
    port_->Disarm();
    port_->Close();
    port_->Release();
    device_->Release();
    DeviceTest::TearDown();
  }
  void Feed(std::initializer_list<BYTE> bytes) {
    const std::vector<BYTE> b(bytes);
    sound_->FeedMidi(0, b.data(), b.size());
    Plat_MidiInDrain(device_->Handle());  // delivered at this manual time
  }
  // Lets the dispatcher's 10 ms pass until `n` events have reached the program.
  bool Deliver(int n) {
    for (int i = 0; i < 50 && program_.count.load() < n; ++i) {
      clock_.AdvanceMs(10);
      MidiInSpin([&] { return program_.count.load() >= n; });
    }
    return program_.count.load() >= n;
  }

  kvdevices::CKvMMEMIDIIn* device_ = nullptr;
  kvengine::CKvMIDIInputPort* port_ = nullptr;
  MidiInProgram program_;
};

TEST_F(MidiInPortTest, FilterAndStampsWhileListeningThenOnTheTransportLine) {
  clock_.AdvanceMs(3);
  Feed({0xFE, 0xF8, 0xF6, 0xB0, 0x7B, 0x00, 0xF3, 0x05, 0x90, 0x3C, 0x7F});
  ASSERT_TRUE(Deliver(2));
  clock_.AdvanceMs(30);
  MidiInSettle();
  std::vector<MidiInProgram::Got> got = program_.Take();
  ASSERT_EQ(got.size(), 2u);  // song select and the note; the rest dropped
  EXPECT_EQ(got[0].bytes[0], 0xF3);
  EXPECT_EQ(got[1].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x7F}));
  for (const auto& g : got) {
    EXPECT_EQ(g.message, kvengine::kMidiMsgListenEvents);
    EXPECT_EQ(g.time, 3 * 10000);  // the device's stamp in ms, times 10,000
  }
  float level = -1;
  DWORD flags = 9;
  EXPECT_EQ(port_->GetActivity(&level, &flags), S_OK);
  EXPECT_FLOAT_EQ(level, 1.0f);  // a note-on at velocity 127
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(port_->GetActivity(&level, &flags), S_OK);
  EXPECT_EQ(level, 0.0f);  // nothing new

  // Running from transport time S: stamps are S + the milliseconds since.
  const int64_t s = 50000000;
  const int64_t started = clock_.Now100ns();
  ASSERT_EQ(port_->Start(s, 0, nullptr), S_OK);
  clock_.AdvanceMs(7);
  // Counted before feeding: the dispatcher may deliver before Feed returns.
  const int before = program_.count.load();
  Feed({0xE0, 0x00, 0x40});
  ASSERT_TRUE(Deliver(before + 1));
  got = program_.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, kvengine::kMidiMsgPlayEvents);
  EXPECT_EQ(got[0].time, s + 7 * 10000);
  port_->GetActivity(&level, &flags);
  EXPECT_FLOAT_EQ(level, 32.0f / 127.0f);  // a pitch bend
  // A system-exclusive message lies on the same line.
  clock_.AdvanceMs(5);
  const int64_t sent = clock_.Now100ns() - started;
  const int beforeLong = program_.count.load();
  Feed({0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
  ASSERT_TRUE(Deliver(beforeLong + 1));
  got = program_.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, (std::vector<BYTE>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(got[0].time, s + sent);  // not the device's own stamp
  EXPECT_EQ(port_->Stop(0, 0, 0, 0), S_OK);
}

TEST_F(MidiInPortTest, WithoutAClientTheBuffersAreEmptiedAndNothingIsKept) {
  port_->SetClient(nullptr, nullptr);
  for (int i = 0; i < 5; ++i) Feed({0x90, 0x40, 0x40});
  for (int i = 0; i < 5; ++i) {
    clock_.AdvanceMs(10);
    MidiInSettle();
  }
  port_->SetClient(&MidiInProgram::Callback, &program_);
  Feed({0x80, 0x40, 0x00});
  ASSERT_TRUE(Deliver(1));
  clock_.AdvanceMs(20);
  MidiInSettle();
  const auto got = program_.Take();
  ASSERT_EQ(got.size(), 1u);  // only what came with a client
  EXPECT_EQ(got[0].bytes[0], 0x80);
}

// Closing takes the long buffers back from the device only under the
// mixer's option 0x800; otherwise the device keeps them until they are
// released (here by the port going).
TEST_F(MidiInPortTest, CloseTakesTheLongBuffersBackOnlyUnderTheMixersOption) {
  port_->StopListening();
  port_->StopInput();
  port_->Disarm();
  ASSERT_EQ(port_->Close(), S_OK);  // no mixer: taken back
  EXPECT_FALSE(port_->State() & kvengine::kMidiPortLongBuffers);
  kvengine::Mixer* mixer = kvengine::NewMixer(nullptr, nullptr, kvengine::MixerDriverSlot::DriverList);
  ASSERT_NE(mixer, nullptr);
  auto* port = new kvengine::CKvMIDIInputPort(mixer, device_, 0);
  ASSERT_EQ(port->SetActive(TRUE), S_OK);
  for (int option : {0, 1}) {
    ASSERT_EQ(mixer->SetOptionBits(option, 0), S_OK);
    ASSERT_EQ(port->Open(), S_OK);
    ASSERT_EQ(port->AddLongBuffers(), S_OK);
    ASSERT_TRUE(port->State() & kvengine::kMidiPortLongBuffers);
    ASSERT_EQ(port->Close(), S_OK);
    EXPECT_EQ((port->State() & kvengine::kMidiPortLongBuffers) != 0, option == 0) << option;
  }
  port->Release();
  mixer->Release();
}

// The device's thread packs while the dispatcher drains full buffers: no
// event is lost or delivered twice, and their order holds.
class MidiInPortThreads : public MidiInPortTest {};

TEST_F(MidiInPortThreads, FeederAndDispatcherHandOverEveryEvent) {
  constexpr int kEvents = 5000;
  std::thread feeder([&] {
    for (int i = 0; i < kEvents; ++i) {
      const DWORD msg = 0x90u | (static_cast<DWORD>(i & 0x7F) << 8) | (static_cast<DWORD>((i >> 7) & 0x7F) << 16);
      port_->OnDeviceMessage(MIM_DATA, msg, static_cast<DWORD_PTR>(i), 0, nullptr, 0);
    }
  });
  feeder.join();
  ASSERT_TRUE(Deliver(kEvents));
  const auto got = program_.Take();
  ASSERT_EQ(got.size(), static_cast<size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) {
    ASSERT_EQ(got[i].time, static_cast<int64_t>(i) * 10000) << i;
    ASSERT_EQ(got[i].bytes[1], i & 0x7F) << i;
  }
}

}  // namespace
