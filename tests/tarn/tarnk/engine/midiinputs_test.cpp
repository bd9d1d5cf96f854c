// The mixer's MIDI input ports through its play steps: the program's MIDI
// event callback hears each step in order, MIDI played into a loopback
// input reaches it on the transport's line while the ports run, and the
// port listens again after the stop.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/sound/midi_devices.h"
#include "platform/threads/thread.h"
#include "tarnk/devices/midiinput.h"
#include "tarnk/engine/midiinbuffer.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/engine/midiports_fixture.h"
#include "support/step_clock.h"

namespace {

constexpr DWORD kInputsPortNumber = 3;
constexpr int64_t kInputsStart = 20'000'000;  // 2 s on the transport's line

// What the program's MIDI event callback receives: each message, and the
// events of the buffers handed over with 48 and 49.
struct InputsClient {
  struct Event {
    DWORD message;
    int64_t time;
    std::vector<BYTE> bytes;
  };
  std::mutex lock;
  std::vector<DWORD> messages;
  std::vector<Event> events;
  DWORD port = 0;

  static LONG CALLBACK Callback(IKVMixer*, DWORD message, void* context, DWORD_PTR a4, DWORD_PTR, DWORD port,
                                const GUID*, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    auto* self = static_cast<InputsClient*>(context);
    std::lock_guard<std::mutex> hold(self->lock);
    self->messages.push_back(message);
    self->port = port;
    if ((message == kvengine::kMidiMsgListenEvents || message == kvengine::kMidiMsgPlayEvents) && a4) {
      const auto* buffer = reinterpret_cast<const kvengine::KvMidiInBuffer*>(a4);
      DWORD offset = 0;
      kvengine::KvMidiInBuffer::Event item{};
      while (buffer->Read(offset, item))
        self->events.push_back({message, item.time, std::vector<BYTE>(item.bytes, item.bytes + item.count)});
    }
    return 0;
  }
  std::vector<DWORD> Messages() {
    std::lock_guard<std::mutex> hold(lock);
    return messages;
  }
  size_t EventCount() {
    std::lock_guard<std::mutex> hold(lock);
    return events.size();
  }
};

class MixerMidiInputs : public midiports_test::MixerMidiPorts {
 protected:
  void SetUp() override {
    MixerMidiPorts::SetUp();
    // The output loops into the input: what it sends arrives at "Keys".
    Start({u"Keys"}, 0x2 | 0x200, 0);
    PlatComPtr<IEnumMIDIMixerOut> walk;
    ASSERT_EQ(mixer_->EnumMixerMIDIOut(walk.put()), S_OK);
    ASSERT_EQ(walk->Next(1, input_.put(), nullptr), S_OK);
    input_->SetPortNumber(kInputsPortNumber);
    ASSERT_EQ(input_->SetActive(TRUE), S_OK);
    PlatComPtr<IKvMIDIInput> device;
    ASSERT_EQ(input_->QueryDeviceInterface(IID_IKvMIDIInput, device.putVoid()), S_OK);
    device_ = static_cast<kvdevices::CKvMMEMIDIIn*>(device.get());
    client_ = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
    config_.mixingFormat = graph_test::FloatFormat(2);
    config_.outputFormat = devices_test::PcmFormat(2, 44100, 16);
    config_.bufferTime = 200000;
    config_.source = &graph_test::TrackClient::Callback;
    config_.sourceContext = &tracks_;
    config_.midiEvent = reinterpret_cast<void*>(&InputsClient::Callback);
    config_.midiEventContext = &inputs_;
    ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client_.get(), &config_)));
    ASSERT_EQ(mixer_->StartEngineStreams(), S_OK);
    ASSERT_EQ(midiOutOpen(&out_, 0, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_NOERROR));
  }
  void TearDown() override {
    if (out_) midiOutClose(out_);
    input_ = nullptr;
    if (mixer_) mixer_->UnpreparePlay();
    MixerMidiPorts::TearDown();
  }
  kvengine::CKvMIDIInputPort* Port() { return static_cast<kvengine::CKvMIDIInputPort*>(input_.get()); }
  void Play(DWORD message) {
    ASSERT_EQ(midiOutShortMsg(out_, message), static_cast<MMRESULT>(MMSYSERR_NOERROR));
    Plat_MidiInDrain(device_->Handle());
  }
  // Moves the port's 10 ms dispatcher until `n` events have reached the program.
  bool EventsReach(size_t n) {
    return tarn_test::StepClockUntil(clock_, 50, 10, [&] { return inputs_.EventCount() >= n; });
  }

  PlatComPtr<IKVMixerMIDIOut> input_;
  kvdevices::CKvMMEMIDIIn* device_ = nullptr;
  PlatComPtr<midiports_test::MidiPortsClient> client_;
  graph_test::TrackClient tracks_;
  InputsClient inputs_;
  tMIXERPLAYCONFIG config_{};
  HMIDIOUT out_ = nullptr;
};

TEST_F(MixerMidiInputs, ThePlayStepsOpenArmPrepareStartAndStopTheInput) {
  using kvengine::kMidiPortInputStarted;
  using kvengine::kMidiPortQueue;
  using kvengine::kMidiPortRunning;
  // Opened with the play preparation.
  EXPECT_EQ(inputs_.Messages(), (std::vector<DWORD>{35}));
  ASSERT_TRUE(SUCCEEDED(mixer_->StartPlayStreams()));
  EXPECT_EQ(Port()->State() & (kMidiPortQueue | kMidiPortInputStarted), kMidiPortQueue | kMidiPortInputStarted);
  ASSERT_EQ(mixer_->CuePorts(kInputsStart, 1), S_OK);
  ASSERT_EQ(mixer_->StartPorts(kInputsStart, 1), S_OK);
  EXPECT_TRUE(Port()->State() & kMidiPortRunning);
  EXPECT_EQ(inputs_.Messages(), (std::vector<DWORD>{35, 40, 41, 37, 42, 43, 44, 45}));

  // Half a second into the run a note arrives: stamped on the transport's line.
  clock_.AdvanceMs(500);
  Play(0x644590);
  ASSERT_TRUE(EventsReach(1));
  {
    std::lock_guard<std::mutex> hold(inputs_.lock);
    EXPECT_EQ(inputs_.events[0].message, kvengine::kMidiMsgPlayEvents);
    EXPECT_EQ(inputs_.events[0].time, kInputsStart + 5'000'000);
    EXPECT_EQ(inputs_.events[0].bytes, (std::vector<BYTE>{0x90, 0x45, 0x64}));
    EXPECT_EQ(inputs_.port, kInputsPortNumber);
  }

  // The stop finishes the take (39) and the device goes on: armed, the
  // port listens, and what arrives then comes as listening events.
  ASSERT_EQ(mixer_->StopPorts(), S_OK);
  EXPECT_FALSE(Port()->State() & kMidiPortRunning);
  EXPECT_EQ(inputs_.Messages().back(), 39u);
  EXPECT_TRUE(Port()->State() & kMidiPortInputStarted);
  ASSERT_TRUE(SUCCEEDED(mixer_->ArmPorts(0)));
  Play(0x0000C0 | (19 << 8));
  ASSERT_TRUE(EventsReach(2));
  {
    std::lock_guard<std::mutex> hold(inputs_.lock);
    EXPECT_EQ(inputs_.events[1].message, kvengine::kMidiMsgListenEvents);
    // A short message reads back as its packed word's three bytes.
    EXPECT_EQ(inputs_.events[1].bytes, (std::vector<BYTE>{0xC0, 19, 0}));
  }
  ASSERT_TRUE(SUCCEEDED(mixer_->DisarmPorts(0)));

  // The streams' stop takes the queue down; the unpreparation closes the port.
  ASSERT_TRUE(SUCCEEDED(mixer_->StopPlayStreams()));
  EXPECT_EQ(Port()->State() & (kMidiPortQueue | kMidiPortInputStarted), 0u);
  EXPECT_EQ(inputs_.Messages().back(), 38u);
  ASSERT_EQ(mixer_->UnpreparePlay(), S_OK);
  EXPECT_EQ(inputs_.Messages().back(), 36u);
  EXPECT_FALSE(Port()->State() & kvengine::kMidiPortOpen);
}

// Another user holds the input's device: the input stays out of the run and
// the play goes on without it.
TEST_F(MixerMidiInputs, AnInputWhoseDeviceIsTakenStaysOutAndThePlayGoesOn) {
  sound_->FailOpens(false, true, 0, MMSYSERR_ALLOCATED, 1);
  ASSERT_EQ(mixer_->StartPlayStreams(), S_OK);
  EXPECT_EQ(Port()->State() & (kvengine::kMidiPortQueue | kvengine::kMidiPortInputStarted), 0u);
  ASSERT_EQ(mixer_->CuePorts(0, 1), S_OK);
  ASSERT_EQ(mixer_->StartPorts(0, 1), S_OK);
  EXPECT_FALSE(Port()->State() & kvengine::kMidiPortRunning);
  ASSERT_EQ(mixer_->StopPorts(), S_OK);
  ASSERT_TRUE(SUCCEEDED(mixer_->StopPlayStreams()));
  // The next run has the device again.
  ASSERT_EQ(mixer_->StartPlayStreams(), S_OK);
  EXPECT_TRUE(Port()->State() & kvengine::kMidiPortInputStarted);
  ASSERT_TRUE(SUCCEEDED(mixer_->StopPlayStreams()));
}

TEST_F(MixerMidiInputs, AnInactiveInputIsLeftAlone) {
  ASSERT_TRUE(SUCCEEDED(mixer_->StopPlayStreams()));
  ASSERT_EQ(mixer_->UnpreparePlay(), S_OK);
  inputs_.messages.clear();
  ASSERT_EQ(input_->SetActive(FALSE), S_OK);
  ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client_.get(), &config_)));
  ASSERT_TRUE(SUCCEEDED(mixer_->StartPlayStreams()));
  ASSERT_EQ(mixer_->CuePorts(0, 1), S_OK);
  ASSERT_EQ(mixer_->StartPorts(0, 1), S_OK);
  ASSERT_EQ(mixer_->StopPorts(), S_OK);
  ASSERT_TRUE(SUCCEEDED(mixer_->StopPlayStreams()));
  EXPECT_TRUE(inputs_.Messages().empty());
  EXPECT_EQ(Port()->State() & (kvengine::kMidiPortOpen | kvengine::kMidiPortQueue), 0u);
}

}  // namespace
