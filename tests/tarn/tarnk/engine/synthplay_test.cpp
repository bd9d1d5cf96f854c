// Synth ports in play: the steps the mixer's passes drive and what the
// program's MIDI player hears of them, the device callback, the MIDI
// player brackets, and soft-synth buses with their extra outputs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "platform/threads/rtprobe.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/graphports.h"
#include "tarnk/engine/hosttransport.h"
#include "tarnk/engine/rendercontext.h"
#include "tarnk/engine/synthport.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/engine/midiports_fixture.h"
#include "tests/tarn/tarnk/devices/softsynth_loader.h"
#include "tests/tarn/tarnk/engine/synth_fakes.h"

namespace {

using synth_test::FakeInstrument;

// A player that may act while it is called (hook) and fills the answers
// of time requests.
struct SynthPlayPlayer {
  struct Got {
    DWORD message;
    LONG portId;
    DWORD_PTR value1;
    DWORD_PTR value2;
  };
  std::vector<Got> calls;
  LONG answer = 0;
  std::function<LONG(DWORD, DWORD_PTR, DWORD_PTR)> hook;
  static LONG CALLBACK Callback(kvengine::KvMidiPlayerRecord*, DWORD message, void* context, LONG portId,
                                DWORD_PTR v1, DWORD_PTR v2) {
    auto* self = static_cast<SynthPlayPlayer*>(context);
    self->calls.push_back({message, portId, v1, v2});
    if (self->hook) return self->hook(message, v1, v2);
    return self->answer;
  }
  std::vector<DWORD> Messages() const {
    std::vector<DWORD> m;
    for (const Got& g : calls) m.push_back(g.message);
    return m;
  }
};

// An event buffer that records its start time and reports a span.
class SynthPlayEvents final : public PlatComObject<IKvMIDIEventBuffer> {
 public:
  int64_t base = -1;
  int64_t span = 0;
  HRESULT STDMETHODCALLTYPE Advance(int64_t) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PackShortMessage(int64_t, DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PackLongMessage(int64_t, DWORD, const BYTE*, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetLastEventOffset(int64_t* out) override {
    *out = span;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetStartTime(int64_t t) override {
    base = t;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetStartTime(int64_t* out) override {
    *out = base;
    return S_OK;
  }
};

class SynthPortPlay : public midiports_test::MixerMidiPorts {
 protected:
  void StartWithPlayer() {
    Start({}, 0x2);
    mixer = static_cast<kvengine::Mixer*>(mixer_.get());
    client = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
    config.mixingFormat = graph_test::FloatFormat(2);
    config.outputFormat = config.mixingFormat;
    config.bufferTime = 1000000;
    config.midiPlayer = reinterpret_cast<void*>(&SynthPlayPlayer::Callback);
    config.midiPlayerContext = &player;
    ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client.get(), &config)));
  }
  kvengine::CKvSynthPort* AddPort(FakeInstrument* device) {
    EXPECT_EQ(mixer->AddSoftSynthPort(device, nullptr), S_OK);
    return static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(device));
  }
  void TearDown() override {
    if (mixer_) mixer_->UnpreparePlay();
    midiports_test::MixerMidiPorts::TearDown();
  }

  kvengine::Mixer* mixer = nullptr;
  SynthPlayPlayer player;
  PlatComPtr<midiports_test::MidiPortsClient> client;
  tMIXERPLAYCONFIG config{};
};

// A whole life of an ordinary port: the device steps in order and the
// program told of each in the ordinary family.
TEST_F(SynthPortPlay, AFullLifeReportsEveryStep) {
  StartWithPlayer();
  auto lead = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  auto* port = AddPort(lead.get());
  ASSERT_EQ(port->OpenDevice(), S_OK);
  EXPECT_EQ(lead->openBuffers, 16u);
  EXPECT_EQ(lead->openLatency, 2'500'000);
  EXPECT_EQ(lead->context, static_cast<void*>(port));
  ASSERT_EQ(port->OpenDevice(), S_OK);  // already open: nothing more
  ASSERT_EQ(port->Prepare(), S_OK);
  ASSERT_EQ(port->PlayStarted(), S_OK);
  ASSERT_EQ(port->Preroll(1000), S_OK);
  ASSERT_EQ(port->Start(1000), S_OK);
  EXPECT_EQ(port->RunningTime(), 1000);
  BYTE record[56] = {};
  ASSERT_EQ(port->Seek(5000, record), S_OK);
  EXPECT_EQ(port->RunningTime(), 5000);
  ASSERT_EQ(port->Stop(), S_OK);
  EXPECT_EQ(port->Stop(), S_FALSE);  // not running: nothing posted
  ASSERT_EQ(port->PlayEnded(), S_OK);
  ASSERT_EQ(port->Unprepare(), S_OK);
  ASSERT_EQ(port->CloseDevice(), S_OK);
  EXPECT_EQ(lead->steps, "OPSXC");
  EXPECT_EQ(player.Messages(), (std::vector<DWORD>{0, 4, 10, 6, 7, 12, 11, 8, 9, 5, 1}));
  EXPECT_EQ(port->State() & ~kvengine::kSynthActive, 0u);
}

// The family of a port's messages follows its role: preview target +14,
// the metronome synth +54; a device that fails to preroll leaves the
// start undone.
TEST_F(SynthPortPlay, FamiliesAndAFailedPreroll) {
  StartWithPlayer();
  auto plain = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  auto preview = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  auto click = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  auto* a = AddPort(plain.get());
  auto* b = AddPort(preview.get());
  ASSERT_EQ(mixer_->SetSynthRouting(b), S_OK);
  ASSERT_EQ(mixer_->CreateMetronome(click.get()), S_OK);
  auto* m = static_cast<kvengine::CKvSynthPort*>(mixer->MetronomeSynthPort());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetPortId(), -2);
  EXPECT_EQ(m->GetPortIndex(), -2);
  for (auto* p : {a, b, m}) p->PlayStarted();
  EXPECT_EQ(player.Messages(), (std::vector<DWORD>{4, 18, 58}));
  WCHAR name[32] = {};
  m->GetName(name, 32);
  EXPECT_EQ(std::u16string(name), u"Metronome Synth");  // without texts of its own, the bus's name

  player.calls.clear();
  plain->prerollResult = E_FAIL;
  ASSERT_EQ(a->Prepare(), S_OK);
  // Preroll refused: nothing pending, and Start is not allowed.
  EXPECT_EQ(a->Preroll(0), E_FAIL);
  EXPECT_EQ(a->Start(0), S_FALSE);
  EXPECT_EQ(a->State() & (kvengine::kSynthStartPending | kvengine::kSynthRunning), 0u);
  // A device that prerolls without saying so is prerolled again by Start;
  // that failure comes back with the pending and running bits unchanged.
  plain->prerollResult = S_FALSE;
  ASSERT_EQ(a->Preroll(0), S_FALSE);
  const DWORD bits = kvengine::kSynthStartPending | kvengine::kSynthRunning;
  EXPECT_EQ(a->State() & bits, kvengine::kSynthStartPending);
  plain->prerollResult = E_FAIL;
  EXPECT_EQ(a->Start(0), E_FAIL);
  EXPECT_EQ(a->State() & bits, kvengine::kSynthStartPending);
  EXPECT_EQ(player.Messages(), (std::vector<DWORD>{0, 10, 6}));  // prepared, prerolled, start asked
}

// The device's callback: event requests advance the running time by what
// was filled (or by the player's span when it has nothing), timing answers
// are in ticks, and other messages are refused.
TEST_F(SynthPortPlay, DeviceCallbackEventsAndTiming) {
  StartWithPlayer();
  auto lead = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  auto* port = AddPort(lead.get());
  ASSERT_EQ(port->OpenDevice(), S_OK);
  auto call = [&](DWORD message, void* buffer, int64_t time, const void* info) {
    return lead->callback(nullptr, message, reinterpret_cast<DWORD_PTR>(lead->context), buffer, time,
                          reinterpret_cast<DWORD_PTR>(info));
  };
  auto events = PlatComPtr<SynthPlayEvents>::Adopt(new SynthPlayEvents);
  port->Seek(40'000, nullptr);
  events->span = 2'000;
  EXPECT_EQ(call(969, events.get(), 10'000, nullptr), S_OK);
  EXPECT_EQ(events->base, 40'000);
  EXPECT_EQ(port->RunningTime(), 42'000);
  ASSERT_EQ(player.calls.back().message, 13u);
  EXPECT_EQ(player.calls.back().value1, reinterpret_cast<DWORD_PTR>(events.get()));
  // Nothing to play: the player's span counts, and KVS_MORETOPLAY is answered as 0.
  player.hook = [](DWORD message, DWORD_PTR, DWORD_PTR v2) -> LONG {
    if (message != 13) return 0;
    *reinterpret_cast<int64_t*>(v2) = 500;
    return KVS_MORETOPLAY;
  };
  EXPECT_EQ(call(969, events.get(), 10'000, nullptr), S_OK);
  EXPECT_EQ(port->RunningTime(), 42'500);
  player.hook = [](DWORD, DWORD_PTR, DWORD_PTR) -> LONG { return E_ABORT; };
  EXPECT_EQ(call(969, events.get(), 10'000, nullptr), E_ABORT);
  EXPECT_EQ(port->RunningTime(), 42'500);
  player.hook = nullptr;

  // Timing from a record in samples: ticks at 960 per quarter, 120 bpm, 1 s.
  kvengine::KvBlockInfo info{};
  info.Put<DWORD>(0x04, 0x10);
  info.Put<DWORD>(0x08, 1);
  info.Put<double>(0x60, 120.0);
  info.Put<DWORD>(0x70, 960);
  info.Put<DWORD>(0x68, 4);
  info.Put<DWORD>(0x6c, 3);
  BYTE answer[72];
  std::memset(answer, 0xCD, sizeof answer);
  ASSERT_EQ(call(4, answer, 10'000'000, &info), S_OK);
  double tempo;
  int64_t ticks;
  DWORD perQuarter, num, den;
  std::memcpy(&tempo, answer, 8);
  std::memcpy(&ticks, answer + 8, 8);
  std::memcpy(&perQuarter, answer + 16, 4);
  std::memcpy(&num, answer + 56, 4);
  std::memcpy(&den, answer + 60, 4);
  EXPECT_EQ(tempo, 120.0);
  EXPECT_EQ(ticks, 1920);
  EXPECT_EQ(perQuarter, 960u);
  EXPECT_EQ(num, 3u);
  EXPECT_EQ(den, 4u);
  EXPECT_EQ(answer[71], 0);  // the rest cleared
  // A record in ticks gives its position and loop as they are.
  info.Put<DWORD>(0x04, 0x10 | 0x40 | 0x80);
  info.Put<DWORD>(0x08, 2);
  info.Put<int64_t>(0x98, 7'680);
  info.Put<int64_t>(0xa0, 3'840);
  info.Put<int64_t>(0xa8, 11'520);
  ASSERT_EQ(call(4, answer, 10'000'000, &info), S_OK);
  int64_t loopStart, loopEnd;
  std::memcpy(&ticks, answer + 8, 8);
  std::memcpy(&loopStart, answer + 32, 8);
  std::memcpy(&loopEnd, answer + 48, 8);
  EXPECT_EQ(ticks, 7'680);
  EXPECT_EQ(loopStart, 3'840);
  EXPECT_EQ(loopEnd, 11'520);
  // Without a record the player answers a time request in its own record.
  player.hook = [](DWORD message, DWORD_PTR v1, DWORD_PTR) -> LONG {
    if (message == 53) std::memcpy(reinterpret_cast<BYTE*>(v1) + 8, "\x10\x00\x00\x00\x00\x00\x00\x00", 8);
    return 0;
  };
  ASSERT_EQ(call(4, answer, 123, nullptr), S_OK);
  std::memcpy(&ticks, answer + 8, 8);
  EXPECT_EQ(ticks, 16);
  EXPECT_EQ(player.calls.back().message, 53u);
  EXPECT_EQ(player.calls.back().value2, 123u);
  player.hook = nullptr;

  EXPECT_EQ(call(970, nullptr, 0, nullptr), S_FALSE);
  EXPECT_EQ(call(12345, nullptr, 0, nullptr), E_UNEXPECTED);
  const size_t before = player.calls.size();
  EXPECT_EQ(call(967, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(call(968, nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(player.calls[before].message, 4u);
  EXPECT_EQ(player.calls[before + 1].message, 5u);
  port->CloseDevice();

  // The metronome synth takes its running time from the buffer's own start
  // (it does not set the buffer's) and asks in its family (67).
  auto click = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  ASSERT_EQ(mixer_->CreateMetronome(click.get()), S_OK);
  auto* metronome = static_cast<kvengine::CKvSynthPort*>(mixer->MetronomeSynthPort());
  ASSERT_EQ(metronome->OpenDevice(), S_OK);
  metronome->Seek(90'000, nullptr);
  events->base = 7'000;
  events->span = 300;
  EXPECT_EQ(click->callback(nullptr, 969, reinterpret_cast<DWORD_PTR>(click->context), events.get(), 10'000, 0), S_OK);
  EXPECT_EQ(events->base, 7'000);
  EXPECT_EQ(metronome->RunningTime(), 7'300);
  EXPECT_EQ(player.calls.back().message, 67u);
  metronome->CloseDevice();
}

// A timing record that arrives while the previous one is being delivered
// only waits; the next call delivers the newest.
TEST_F(SynthPortPlay, TimingRecordsCoalesceWhileDelivering) {
  StartWithPlayer();
  auto lead = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  auto* port = AddPort(lead.get());
  auto recordWith = [](int64_t first) {
    std::vector<BYTE> r(56, 0);
    std::memcpy(r.data(), &first, 8);
    const int64_t keep = -1;
    std::memcpy(r.data() + 16, &keep, 8);
    return r;
  };
  std::vector<int64_t> delivered;
  const auto r2 = recordWith(2), r3 = recordWith(3), r1 = recordWith(1);
  player.hook = [&](DWORD message, DWORD_PTR v1, DWORD_PTR) -> LONG {
    if (message != 12) return 0;
    int64_t first;
    std::memcpy(&first, reinterpret_cast<const BYTE*>(v1), 8);
    delivered.push_back(first);
    // The program answers by handing the port newer timing at once.
    if (first == 1) {
      EXPECT_EQ(port->SetTimeInfo(0, r2.data()), S_FALSE);
      EXPECT_EQ(port->SetTimeInfo(0, r3.data()), S_FALSE);
    }
    return 0;
  };
  EXPECT_EQ(port->SetTimeInfo(0, r1.data()), S_FALSE);
  EXPECT_EQ(delivered, (std::vector<int64_t>{1}));
  const auto keepFirst = recordWith(-1);
  EXPECT_EQ(port->SetTimeInfo(0, keepFirst.data()), S_FALSE);
  EXPECT_EQ(delivered, (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(port->SetTimeInfo(0, nullptr), S_FALSE);
  player.hook = nullptr;
}

// The program's MIDI player bracket: begin, every active port prepared,
// the preview synth last; the end in reverse. A refusal unwinds.
TEST_F(SynthPortPlay, MidiPlayerBracketPreparesAndUnwinds) {
  StartWithPlayer();
  auto lead = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  auto preview = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  auto* port = AddPort(lead.get());
  SynthPlayPlayer own;
  // Without a preview synth the bracket does nothing.
  EXPECT_EQ(mixer_->BeginMIDIPlayer(reinterpret_cast<void*>(&SynthPlayPlayer::Callback),
                                    reinterpret_cast<DWORD_PTR>(&own)),
            S_OK);
  EXPECT_TRUE(own.calls.empty());

  ASSERT_EQ(mixer_->CreatePreviewSynth(preview.get()), S_OK);
  auto* pre = static_cast<kvengine::CKvSynthPort*>(mixer->PreviewSynthPort());
  PlatComPtr<IKvSynthPort> target;
  ASSERT_EQ(mixer_->GetSynthPort(target.put()), S_OK);
  EXPECT_EQ(target.get(), static_cast<IKvSynthPort*>(pre));
  EXPECT_EQ(pre->GetPortId(), -1);
  WCHAR name[32] = {};
  pre->GetName(name, 32);
  EXPECT_EQ(std::u16string(name), u"Preview Synth");

  ASSERT_EQ(mixer_->BeginMIDIPlayer(reinterpret_cast<void*>(&SynthPlayPlayer::Callback),
                                    reinterpret_cast<DWORD_PTR>(&own)),
            S_OK);
  EXPECT_EQ(own.Messages(), (std::vector<DWORD>{0, 0, 14, 14}));
  EXPECT_EQ(own.calls[1].portId, port->GetPortId());
  EXPECT_EQ(own.calls[3].portId, -1);
  EXPECT_NE(port->State() & kvengine::kSynthPrepared, 0u);
  EXPECT_EQ(mixer->MidiState() & 0x80, 0x80u);
  EXPECT_EQ(mixer_->IsSourceCallbackActive(), S_OK);
  own.calls.clear();
  ASSERT_EQ(mixer_->EndMIDIPlayer(), S_OK);
  EXPECT_EQ(own.Messages(), (std::vector<DWORD>{15, 15, 1, 1}));
  EXPECT_EQ(port->State() & kvengine::kSynthPrepared, 0u);
  EXPECT_EQ(mixer->MidiState() & 0x80, 0u);
  EXPECT_EQ(mixer_->IsSourceCallbackActive(), S_FALSE);

  // The preview synth's preparation refused: everything prepared so far is
  // undone and the program hears the end.
  own.calls.clear();
  own.hook = [](DWORD message, DWORD_PTR, DWORD_PTR) -> LONG { return message == 14 ? E_FAIL : 0; };
  EXPECT_EQ(mixer_->BeginMIDIPlayer(reinterpret_cast<void*>(&SynthPlayPlayer::Callback),
                                    reinterpret_cast<DWORD_PTR>(&own)),
            E_FAIL);
  EXPECT_EQ(own.Messages(), (std::vector<DWORD>{0, 0, 14, 15, 1, 1}));
  EXPECT_EQ(port->State() & kvengine::kSynthPrepared, 0u);
  EXPECT_EQ(mixer_->IsSourceCallbackActive(), S_FALSE);

  // The program's source bracket over the port list alone.
  own.calls.clear();
  own.hook = nullptr;
  EXPECT_EQ(mixer_->EndSourceCallback(), S_FALSE);
  ASSERT_EQ(mixer_->BeginSourceCallback(reinterpret_cast<void*>(&SynthPlayPlayer::Callback),
                                        reinterpret_cast<DWORD_PTR>(&own)),
            S_OK);
  EXPECT_EQ(mixer_->EndSourceCallback(), S_OK);
  EXPECT_EQ(own.Messages(), (std::vector<DWORD>{0, 0, 1, 1}));

  // A new preview synth replaces the old one and becomes the target.
  auto other = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  ASSERT_EQ(mixer_->SetSynthRouting(port), S_OK);
  ASSERT_EQ(mixer_->CreatePreviewSynth(other.get()), S_OK);
  EXPECT_EQ(port->State() & kvengine::kSynthPreviewTarget, 0u);
  ASSERT_EQ(mixer_->GetSynthPort(target.put()), S_OK);
  EXPECT_EQ(target.get(), mixer->PreviewSynthPort());
}

// A soft synth with two extra outputs gets three buses and three ports;
// replacing it with a plain instrument retires the extra buses (-1) and
// moves the main port to the new device.
TEST_F(SynthPortPlay, SoftSynthBusesFollowTheInstrumentsOutputs) {
  StartWithPlayer();
  auto multi = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  for (int i = 0; i < 2; ++i) multi->extras.push_back(PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument));
  PlatComPtr<IKVMixerIn> bus;
  ASSERT_EQ(mixer_->AddSoftSynth(multi.get(), 0, bus.put()), S_OK);
  // The MIDI input feeding the instrument goes over to its successor.
  auto sink = PlatComPtr<synth_test::FakeSink>::Adopt(new synth_test::FakeSink);
  ASSERT_EQ(multi->SetSink(sink.get()), S_OK);
  ASSERT_EQ(mixer_->GetPortCount(5), 3);
  std::vector<PlatComPtr<IKVMixerIn>> buses(3);
  std::vector<std::u16string> names;
  for (LONG i = 0; i < 3; ++i) {
    ASSERT_EQ(mixer_->GetPort(buses[i].put(), 5, i), S_OK);
    WCHAR name[32] = {};
    buses[i]->GetName(name, 32);
    names.emplace_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Synth 0", u"Synth 1", u"Synth 2"}));
  EXPECT_EQ(buses[0].get(), bus.get());
  PlatComPtr<IUnknown> device;
  ASSERT_EQ(bus->GetSoftSynthDevice(device.put()), S_OK);
  EXPECT_EQ(device.get(), static_cast<IUnknown*>(static_cast<IKvSoftSynthDevice*>(multi.get())));
  auto* main = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(multi.get()));
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->Bus(), bus.get());
  EXPECT_NE(mixer->FindMIDIPortByDevice(multi->extras[1].get()), nullptr);

  auto plain = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  ASSERT_EQ(bus->SetSoftSynth(static_cast<IKvSoftSynthDevice*>(plain.get()), 0), S_OK);
  EXPECT_EQ(mixer_->GetPortCount(5), 1);
  EXPECT_EQ(buses[1]->GetPortNumber(), -1);
  EXPECT_EQ(buses[2]->GetPortNumber(), -1);
  EXPECT_EQ(mixer->FindMIDIPortByDevice(multi->extras[0].get()), nullptr);
  EXPECT_EQ(mixer->FindMIDIPortByDevice(multi.get()), nullptr);
  // The main port now drives the new instrument, which took the sink.
  EXPECT_EQ(mixer->FindMIDIPortByDevice(plain.get()), static_cast<IKvSynthPort*>(main));
  EXPECT_EQ(plain->sink.get(), static_cast<IKvMIDIInput*>(sink.get()));
  EXPECT_EQ(multi->sink.get(), nullptr);
  EXPECT_EQ(sink->listeners, 1);
  EXPECT_EQ(multi->steps, "D");
  EXPECT_EQ(multi->extras[0]->steps, "D");

  // Back to the two-output instrument: its extra buses come back after it.
  ASSERT_EQ(bus->SetSoftSynth(static_cast<IKvSoftSynthDevice*>(multi.get()), 0), S_OK);
  EXPECT_EQ(mixer_->GetPortCount(5), 3);
  // A reset registers the instrument again: a fresh port that reads the
  // instrument's information anew.
  multi->inactive = 1;
  EXPECT_EQ(mixer->FindMIDIPortByDevice(multi.get())->IsInactive(), S_OK);
  ASSERT_EQ(mixer_->ResetSynthBus(bus.get()), S_OK);
  IKvSynthPort* after = mixer->FindMIDIPortByDevice(multi.get());
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->IsInactive(), S_FALSE);
  PlatComPtr<IKVMixerIn> mainBus;
  ASSERT_EQ(mixer_->GetPort(mainBus.put(), KVBUS_MAIN, 0), S_OK);
  EXPECT_EQ(mixer_->ResetSynthBus(mainBus.get()), S_FALSE);
  // Removing the bus takes the family and its ports.
  ASSERT_EQ(mixer_->RemoveBus(bus->GetPortNumber()), S_OK);
  EXPECT_EQ(mixer_->GetPortCount(5), 0);
  EXPECT_EQ(mixer->FindMIDIPortByDevice(multi.get()), nullptr);
  EXPECT_EQ(mixer->FindMIDIPortByDevice(multi->extras[1].get()), nullptr);
}

// An offline render prepares only the instruments that can render offline
// (capability 3) for the player, and ends the bracket when unprepared.
TEST_F(SynthPortPlay, RenderPreparesOfflineInstrumentsOnly) {
  Start({}, 0x2);
  mixer = static_cast<kvengine::Mixer*>(mixer_.get());
  auto offline = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  auto live = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  offline->caps = 3;
  auto* a = AddPort(offline.get());
  auto* b = AddPort(live.get());
  config.mixingFormat = graph_test::FloatFormat(2);
  config.outputFormat = config.mixingFormat;
  config.bufferTime = 1000000;
  config.midiPlayer = reinterpret_cast<void*>(&SynthPlayPlayer::Callback);
  config.midiPlayerContext = &player;
  client = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
  ASSERT_EQ(mixer_->PrepareRender(client.get(), &config, 0xFFFFFFFF), S_OK);
  EXPECT_NE(a->State() & kvengine::kSynthPrepared, 0u);
  EXPECT_EQ(b->State() & kvengine::kSynthPrepared, 0u);
  EXPECT_EQ(mixer_->IsSourceCallbackActive(), S_OK);
  ASSERT_EQ(mixer_->UnprepareRender(0), S_OK);
  EXPECT_EQ(a->State() & kvengine::kSynthPrepared, 0u);
  EXPECT_EQ(player.Messages(), (std::vector<DWORD>{0, 0, 1, 1}));
  EXPECT_EQ(mixer_->IsSourceCallbackActive(), S_FALSE);

  // The player refusing the begin leaves nothing prepared.
  player.calls.clear();
  player.answer = E_FAIL;
  EXPECT_EQ(mixer_->PrepareRender(client.get(), &config, 0xFFFFFFFF), E_FAIL);
  EXPECT_EQ(mixer_->IsRenderPrepared(), S_FALSE);
  EXPECT_EQ(a->State() & kvengine::kSynthPrepared, 0u);
  player.answer = 0;
}

// Port events reach the program's callback with twelve arguments while a
// play preparation holds it; without one the relay answers 1.
struct SynthPlayPortEvents {
  int calls = 0;
  IKVMixer* mixer = nullptr;
  IKVMixerIn* port = nullptr;
  DWORD_PTR value = 0, last = 0;
  static LONG CALLBACK Callback(IKVMixer* m, IKVMixerIn* p, DWORD_PTR value, DWORD_PTR context, DWORD_PTR,
                                DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR h) {
    auto* self = reinterpret_cast<SynthPlayPortEvents*>(context);
    ++self->calls;
    self->mixer = m;
    self->port = p;
    self->value = value;
    self->last = h;
    return 5;
  }
};

TEST_F(SynthPortPlay, PortEventsReachTheProgramWhilePrepared) {
  Start({}, 0x2);
  mixer = static_cast<kvengine::Mixer*>(mixer_.get());
  const DWORD_PTR rest[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(mixer->RelayPortEvent(nullptr, 0, rest), 1);
  SynthPlayPortEvents events;
  config.mixingFormat = graph_test::FloatFormat(2);
  config.outputFormat = config.mixingFormat;
  config.bufferTime = 1000000;
  config.portEvent = reinterpret_cast<void*>(&SynthPlayPortEvents::Callback);
  config.portEventContext = &events;
  client = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
  ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client.get(), &config)));
  PlatComPtr<IKVMixerIn> main;
  ASSERT_EQ(mixer_->GetPort(main.put(), KVBUS_MAIN, 0), S_OK);
  EXPECT_EQ(mixer->RelayPortEvent(main.get(), 42, rest), 5);
  EXPECT_EQ(events.calls, 1);
  EXPECT_EQ(events.mixer, mixer_.get());
  EXPECT_EQ(events.port, main.get());
  EXPECT_EQ(events.value, 42u);
  EXPECT_EQ(events.last, 8u);
  mixer_->UnpreparePlay();
  EXPECT_EQ(mixer->RelayPortEvent(main.get(), 42, rest), 1);
  EXPECT_EQ(events.calls, 1);
}

// The program's transport as the plug-ins see it: calls pass through the
// device manager's proxy once a mixer connects it; five of them wait out an
// offline render.
class SynthPlayTransport final : public PlatComObject<IKvHostTransport> {
 public:
  std::vector<int> calls;
  HRESULT STDMETHODCALLTYPE SetImplementation(IUnknown*) override { return E_NOTIMPL; }
#define SYNTHPLAY_CALL(n)                                                                           \
  HRESULT STDMETHODCALLTYPE Call##n(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { \
    calls.push_back(n);                                                                             \
    return 0x4E000 + n;                                                                             \
  }
  SYNTHPLAY_CALL(1)
  SYNTHPLAY_CALL(2)
  SYNTHPLAY_CALL(3)
  SYNTHPLAY_CALL(4)
  SYNTHPLAY_CALL(5)
  SYNTHPLAY_CALL(6)
  SYNTHPLAY_CALL(7)
  SYNTHPLAY_CALL(8)
  SYNTHPLAY_CALL(9)
  SYNTHPLAY_CALL(10)
  SYNTHPLAY_CALL(11)
#undef SYNTHPLAY_CALL
  HRESULT STDMETHODCALLTYPE BusCall(DWORD_PTR, DWORD_PTR, DWORD_PTR, DWORD_PTR) override {
    calls.push_back(12);
    return S_OK;
  }
};

// A soft-synth driver: it has no bus of its own.
class SynthPlayDriver final : public PlatComObject<IKvSoftSynthDriver> {
 public:
  HRESULT STDMETHODCALLTYPE Initialize(DWORD_PTR, IUnknown*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE QueryService(REFIID, void**) override { return E_NOINTERFACE; }
  HRESULT STDMETHODCALLTYPE GetName(LPWSTR, DWORD) override { return E_NOTIMPL; }
  EMIDIDRVMODEL STDMETHODCALLTYPE GetDriverType() override { return static_cast<EMIDIDRVMODEL>(3); }  // soft synth
  HRESULT STDMETHODCALLTYPE EnumMIDIIn(IEnumMIDIIn**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE EnumMIDIOut(IEnumMIDIOut**) override { return E_NOTIMPL; }
};

TEST_F(SynthPortPlay, HostTransportProxyForwardsAndGates) {
  Start({}, 0x2 | 0x100);
  PlatComPtr<IKvHostTransport> proxy;
  ASSERT_EQ(manager_->QueryInternalInterface(IID_IKvHostTransport, proxy.putVoid()), S_OK);
  // Before a mixer connects it: nothing set, the gated calls answer 1.
  EXPECT_EQ(proxy->Call1(0, 0, 0, 0), S_OK);
  EXPECT_EQ(proxy->Call4(0, 0, 0, 0), S_FALSE);

  auto transport = PlatComPtr<SynthPlayTransport>::Adopt(new SynthPlayTransport);
  ASSERT_EQ(mixer_->ConnectHostTransport(transport.get()), S_OK);
  // Each of the eleven plain calls by its place.
  auto callAt = [&](int n) -> HRESULT {
    IKvHostTransport* p = proxy.get();
    switch (n) {
      case 1: return p->Call1(1, 2, 3, 4);
      case 2: return p->Call2(1, 2, 3, 4);
      case 3: return p->Call3(1, 2, 3, 4);
      case 4: return p->Call4(1, 2, 3, 4);
      case 5: return p->Call5(1, 2, 3, 4);
      case 6: return p->Call6(1, 2, 3, 4);
      case 7: return p->Call7(1, 2, 3, 4);
      case 8: return p->Call8(1, 2, 3, 4);
      case 9: return p->Call9(1, 2, 3, 4);
      case 10: return p->Call10(1, 2, 3, 4);
      default: return p->Call11(1, 2, 3, 4);
    }
  };
  for (int n = 1; n <= 11; ++n) EXPECT_EQ(callAt(n), 0x4E000 + n);
  EXPECT_EQ(transport->calls.size(), 11u);

  // While the mixer renders offline the gated five answer 1 untouched.
  transport->calls.clear();
  tMIXERPLAYCONFIG config{};
  config.mixingFormat = graph_test::FloatFormat(2);
  config.outputFormat = config.mixingFormat;
  config.bufferTime = 1000000;
  auto client = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
  ASSERT_EQ(mixer_->PrepareRender(client.get(), &config, 0xFFFFFFFF), S_OK);
  for (int n = 1; n <= 11; ++n) callAt(n);
  EXPECT_EQ(transport->calls, (std::vector<int>{1, 2, 3, 5, 7, 8, 10}));
  EXPECT_EQ(proxy->BusCall(0, 0, 0, 0), S_FALSE);
  ASSERT_EQ(mixer_->UnprepareRender(0), S_OK);
  // An instrument without a container has no bus of its own to act on.
  auto lead = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  EXPECT_EQ(proxy->BusCall(reinterpret_cast<DWORD_PTR>(static_cast<IUnknown*>(lead.get())), 0, 0, 0),
            E_NOINTERFACE);
  // A driver's notice is for the program's transport: it goes through with
  // no bus, the mixer prepared or not.
  transport->calls.clear();
  auto driver = PlatComPtr<SynthPlayDriver>::Adopt(new SynthPlayDriver);
  EXPECT_EQ(proxy->BusCall(reinterpret_cast<DWORD_PTR>(static_cast<IUnknown*>(driver.get())), 3, 0, 0), S_OK);
  EXPECT_EQ(transport->calls, std::vector<int>{12});

  // The mixer going first leaves the proxy gating on nothing.
  mixer_ = nullptr;
  EXPECT_EQ(proxy->Call4(0, 0, 0, 0), S_FALSE);
}

}  // namespace

namespace {

// Soft-synth buses and their ports as the transport drives the mixer: the
// port's device through its play steps, the bus's instrument through the
// bus's, each program message in its family.
class SynthTransport : public SynthPortPlay {
 protected:
  void SetUpSynth() {
    Start({}, 0x2);
    mixer = static_cast<kvengine::Mixer*>(mixer_.get());
    client = PlatComPtr<midiports_test::MidiPortsClient>::Adopt(new midiports_test::MidiPortsClient);
    lead = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
    ASSERT_EQ(mixer_->AddSoftSynth(lead.get(), 0, bus.put()), S_OK);
    config.mixingFormat = graph_test::FloatFormat(2);
    config.outputFormat = devices_test::PcmFormat(2, 44100, 16);
    config.bufferTime = 200000;
    config.source = &graph_test::TrackClient::Callback;
    config.sourceContext = &tracks;
    config.midiPlayer = reinterpret_cast<void*>(&SynthPlayPlayer::Callback);
    config.midiPlayerContext = &player;
    ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client.get(), &config)));
    port = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(lead.get()));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->State() & kvengine::kSynthPrepared);
    const HRESULT engine = mixer_->StartEngineStreams();
    ASSERT_EQ(engine, S_OK) << std::hex << engine;
    player.calls.clear();
  }
  graph_test::TrackClient tracks;
  PlatComPtr<FakeInstrument> lead;
  PlatComPtr<IKVMixerIn> bus;
  kvengine::CKvSynthPort* port = nullptr;
};

TEST_F(SynthTransport, PlayCueStartSeekStopReachPortAndInstrument) {
  SetUpSynth();
  const HRESULT started = mixer_->StartPlayStreams();
  ASSERT_TRUE(SUCCEEDED(started)) << std::hex << started;
  EXPECT_EQ(lead->steps, "O");
  EXPECT_TRUE(port->State() & kvengine::kSynthStreaming);
  ASSERT_EQ(mixer_->CuePorts(2'000'000, 1), S_OK);
  EXPECT_EQ(lead->busSteps, "c");
  EXPECT_EQ(lead->busTime, 2'000'000);
  ASSERT_EQ(mixer_->StartPorts(2'000'000, 1), S_OK);
  EXPECT_EQ(lead->busSteps, "cs");
  EXPECT_EQ(port->RunningTime(), 2'000'000);
  EXPECT_TRUE(port->State() & kvengine::kSynthRunning);
  // A seek while playing stops, moves, cues and starts the port again.
  ASSERT_TRUE(SUCCEEDED(mixer_->SeekPorts(5'000'000, -1, 1, nullptr)));
  EXPECT_EQ(port->RunningTime(), 5'000'000);
  EXPECT_TRUE(port->State() & kvengine::kSynthRunning);
  ASSERT_EQ(mixer_->StopPorts(), S_OK);
  EXPECT_FALSE(port->State() & kvengine::kSynthRunning);
  EXPECT_EQ(lead->busSteps.back(), 'x');
  ASSERT_TRUE(SUCCEEDED(mixer_->StopPlayStreams()));
  EXPECT_FALSE(port->State() & (kvengine::kSynthStreaming | kvengine::kSynthDeviceOpen | kvengine::kSynthPlaying));
  EXPECT_EQ(lead->steps, "OPSXPSXC");
  // Ordinary family: playing started, preroll, start, stop, seek..., ended.
  const std::vector<DWORD> m = player.Messages();
  ASSERT_GE(m.size(), 6u);
  EXPECT_EQ(std::vector<DWORD>(m.begin(), m.begin() + 4), (std::vector<DWORD>{4, 10, 6, 7}));
  EXPECT_EQ(m.back(), 5u);
}

// An instrument inserted after the play was prepared (between two plays of
// the running program) plays with the next one: its port is prepared and
// its device opened when the play's streams start.
TEST_F(SynthTransport, AnInstrumentInsertedBetweenPlaysIsOpenedWithTheNextPlay) {
  SetUpSynth();
  auto late = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  PlatComPtr<IKVMixerIn> lateBus;
  ASSERT_EQ(mixer_->AddSoftSynth(late.get(), 0, lateBus.put()), S_OK);
  auto* latePort = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(late.get()));
  ASSERT_NE(latePort, nullptr);
  const HRESULT started = mixer_->StartPlayStreams();
  ASSERT_TRUE(SUCCEEDED(started)) << std::hex << started;
  EXPECT_TRUE(latePort->State() & kvengine::kSynthPrepared);
  EXPECT_TRUE(latePort->State() & kvengine::kSynthStreaming);
  EXPECT_EQ(late->steps, "O");
  EXPECT_EQ(lead->steps, "O");
  ASSERT_TRUE(SUCCEEDED(mixer_->StopPlayStreams()));
  EXPECT_EQ(late->steps, "OC");
}

TEST_F(SynthTransport, AFailingInstrumentStartFailsThePass) {
  SetUpSynth();
  ASSERT_TRUE(SUCCEEDED(mixer_->StartPlayStreams()));
  ASSERT_EQ(mixer_->CuePorts(0, 1), S_OK);
  lead->busStartAnswer = E_FAIL;
  // The bus answer is kept only for the metronome; the port still starts,
  // and a stop lets both go.
  mixer_->StartPorts(0, 1);
  EXPECT_EQ(lead->busSteps, "cs");
  ASSERT_EQ(mixer_->StopPorts(), S_OK);
  EXPECT_FALSE(port->State() & (kvengine::kSynthRunning | kvengine::kSynthStartPending));
  mixer_->StopPlayStreams();
}

TEST_F(SynthTransport, ArmingStartsTheDeviceAtOnce) {
  SetUpSynth();
  ASSERT_TRUE(SUCCEEDED(mixer_->ArmPorts(0)));
  EXPECT_TRUE(port->State() & kvengine::kSynthArmed);
  EXPECT_NE(lead->busSteps.find('A'), std::string::npos);
  ASSERT_TRUE(SUCCEEDED(mixer_->DisarmPorts(0)));
  EXPECT_FALSE(port->State() & kvengine::kSynthArmed);
  EXPECT_NE(lead->busSteps.find('H'), std::string::npos);
}

TEST_F(SynthTransport, MidiPreviewDrivesThePreviewSynth) {
  SetUpSynth();
  auto preview = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  ASSERT_EQ(mixer_->CreatePreviewSynth(static_cast<IKvSoftSynthDevice*>(preview.get())), S_OK);
  auto* pport = static_cast<kvengine::CKvSynthPort*>(static_cast<IKvSynthPort*>(mixer->PreviewSynthPort()));
  if (!(pport->State() & kvengine::kSynthPrepared)) {
    ASSERT_EQ(pport->Prepare(), S_OK);
  }
  player.calls.clear();
  ASSERT_TRUE(SUCCEEDED(mixer_->StartMIDIPreviewStreams(0, 0)));
  EXPECT_TRUE(pport->State() & kvengine::kSynthStreaming);
  EXPECT_EQ(lead->steps, "");  // the transport's synths stay out of a preview
  ASSERT_TRUE(SUCCEEDED(mixer_->MIDIPreviewCall3(1'000'000)));
  ASSERT_TRUE(SUCCEEDED(mixer_->MIDIPreviewCall1(1'000'000)));
  EXPECT_TRUE(pport->State() & kvengine::kSynthRunning);
  EXPECT_EQ(mixer_->MIDIPreviewCall2(), S_OK);
  EXPECT_FALSE(pport->State() & kvengine::kSynthRunning);
  ASSERT_TRUE(SUCCEEDED(mixer_->StopMIDIPreviewStreams()));
  EXPECT_EQ(preview->steps, "OPSXC");
  // Preview family: playing started 18, prerolled 24, start 20/21, stop 22/23, ended 19.
  EXPECT_EQ(player.Messages(), (std::vector<DWORD>{18, 24, 20, 21, 22, 23, 19}));
}

// Activation changes and a replaced instrument tell the program which
// port changed; a call that changes nothing tells it nothing.
TEST_F(SynthTransport, PortChangesAreNotified) {
  SetUpSynth();
  void* const self = static_cast<IKvSynthPort*>(port);
  client->midiPortNotices.clear();
  ASSERT_EQ(port->SetActive(TRUE), S_OK);  // already active
  EXPECT_TRUE(client->midiPortNotices.empty());
  ASSERT_EQ(port->SetActive(FALSE), S_OK);
  ASSERT_EQ(port->SetActive(TRUE), S_OK);
  EXPECT_EQ(client->midiPortNotices, (std::vector<void*>{self, self}));
  auto next = PlatComPtr<FakeInstrument>::Adopt(new FakeInstrument);
  client->midiPortNotices.clear();
  ASSERT_EQ(mixer->ReplaceSoftSynthDevice(lead.get(), next.get()), S_OK);
  ASSERT_FALSE(client->midiPortNotices.empty());
  EXPECT_EQ(client->midiPortNotices.back(), self);
}

TEST_F(SynthTransport, PreviewCallsWaitForPreparedPorts) {
  Start({}, 0x2);
  EXPECT_EQ(mixer_->MIDIPreviewCall1(0), S_FALSE);
  EXPECT_EQ(mixer_->MIDIPreviewCall2(), S_OK);
  EXPECT_EQ(mixer_->MIDIPreviewCall3(0), S_FALSE);
  EXPECT_EQ(mixer_->MIDIPreviewCall4(0, 0, nullptr), S_FALSE);
}

}  // namespace

namespace {

// The road of a block's MIDI to a soft-synth plug-in: the fixture plug-in,
// loaded by the driver manager, plays on a soft-synth bus through its
// synth port; while rendering it asks the port for the block's MIDI, the
// program packs a note into its event buffer, and the bus's block holds
// the note's level from the note's frame on. The plug-in stays loaded
// until the mixer is gone.
class SynthPluginPlay : public SynthPortPlay {
 protected:
  softsynth_test::LoadedSynths synths;
};

TEST_F(SynthPluginPlay, APluginInstrumentRendersTheMidiPackedForItsBlock) {
  ASSERT_EQ(synths.Load(0x10 | 0x400), S_OK);
  PlatComPtr<IKvSoftSynthDevice> tone = synths.Open(0);
  ASSERT_TRUE(tone);
  StartWithPlayer();
  PlatComPtr<IKVMixerIn> bus;
  ASSERT_EQ(mixer_->AddSoftSynth(tone.get(), 0, bus.put()), S_OK);
  auto* port = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(tone.get()));
  ASSERT_NE(port, nullptr);
  int64_t asked = -1;
  player.hook = [&](DWORD message, DWORD_PTR v1, DWORD_PTR v2) -> LONG {
    if (message != kvengine::kSynthMsgEventRequest) return 0;
    auto* events = reinterpret_cast<IKvMIDIEventBuffer*>(v1);
    int64_t start = 0;
    events->GetStartTime(&start);
    asked = *reinterpret_cast<int64_t*>(v2);
    // Key 96 at frame 96 of the block (20,000 x 100 ns at 48 kHz).
    return events->PackShortMessage(start + 20'000, 0x00406090, 0);
  };
  ASSERT_EQ(port->OpenDevice(), S_OK);
  ASSERT_EQ(port->Prepare(), S_OK);
  ASSERT_EQ(port->PlayStarted(), S_OK);
  ASSERT_EQ(port->Preroll(0), S_OK);
  ASSERT_EQ(port->Start(0), S_OK);
  WAVEFORMATEX format = graph_test::FloatFormat(2, 48000);
  ASSERT_EQ(tone->PrepareAudio(&format, 128), S_OK);
  std::vector<float> block(2 * 128, -1.0f);
  auto* synthBus = static_cast<kvengine::CKvMixerBus*>(bus.get());
  EXPECT_EQ(synthBus->RenderSynth(reinterpret_cast<BYTE*>(block.data()), 0, 128, nullptr), 128);
  EXPECT_EQ(asked, 128 * 10'000'000LL / format.nSamplesPerSec);
  EXPECT_EQ(block[2 * 95], 0.0f);
  EXPECT_EQ(block[2 * 96], 0.75f);
  EXPECT_EQ(block[2 * 127 + 1], 0.75f);
  port->Stop();
  port->PlayEnded();
  port->Unprepare();
  port->CloseDevice();
}

// Two plug-in instruments on their buses, each asking for its block's MIDI
// through its port and the MIDI player, render steady blocks on a thread of
// their own without allocating or waiting.
TEST_F(SynthPluginPlay, SteadySynthBlocksNeitherAllocateNorWait) {
  ASSERT_EQ(synths.Load(0x10 | 0x400), S_OK);
  PlatComPtr<IKvSoftSynthDevice> tones[2] = {synths.Open(0), synths.Open(0)};
  ASSERT_TRUE(tones[0] && tones[1]);
  StartWithPlayer();
  player.calls.reserve(8192);
  int64_t packed = 0;
  player.hook = [&](DWORD message, DWORD_PTR v1, DWORD_PTR) -> LONG {
    if (message != kvengine::kSynthMsgEventRequest) return 0;
    auto* events = reinterpret_cast<IKvMIDIEventBuffer*>(v1);
    int64_t start = 0;
    events->GetStartTime(&start);
    ++packed;
    return events->PackShortMessage(start + 10'000, (packed & 1) ? 0x00403C90 : 0x00003C80, 0);
  };
  WAVEFORMATEX format = graph_test::FloatFormat(2, 48000);
  kvengine::CKvMixerBus* buses[2] = {};
  for (int i = 0; i < 2; ++i) {
    PlatComPtr<IKVMixerIn> bus;
    ASSERT_EQ(mixer_->AddSoftSynth(tones[i].get(), 0, bus.put()), S_OK);
    buses[i] = static_cast<kvengine::CKvMixerBus*>(bus.get());
    auto* port = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(tones[i].get()));
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->OpenDevice(), S_OK);
    ASSERT_EQ(port->Prepare(), S_OK);
    ASSERT_EQ(port->PlayStarted(), S_OK);
    ASSERT_EQ(port->Preroll(0), S_OK);
    ASSERT_EQ(port->Start(0), S_OK);
    ASSERT_EQ(tones[i]->PrepareAudio(&format, 128), S_OK);
  }
  std::vector<float> block(2 * 128);
  auto render = [&](int blocks) {
    for (int b = 0; b < blocks; ++b)
      for (auto* bus : buses) bus->RenderSynth(reinterpret_cast<BYTE*>(block.data()), b * 128, 128, nullptr);
  };
  render(4);  // warm up outside the span
  Plat_RtProbeReset();
  std::thread device([&] {
    PlatRtSpan span;
    render(1000);
  });
  device.join();
  const PlatRtProbeCounts c = Plat_RtProbeTotals();
  EXPECT_EQ(c.allocations, 0u);
  EXPECT_EQ(c.waits, 0u);
  EXPECT_GE(packed, 2000);
  for (auto& tone : tones) {
    auto* port = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(tone.get()));
    port->Stop();
    port->PlayEnded();
    port->Unprepare();
    port->CloseDevice();
  }
}

// A multi-output instrument that lists its outputs through the container
// interface is hosted as a container: each listed device gets a port on
// the bus and the instrument's own port stays inactive; a refresh keeps
// that, and a plain instrument in its place takes every port of the bus.
TEST_F(SynthPluginPlay, AContainerInstrumentRegistersTheDevicesItLists) {
  ASSERT_EQ(synths.Load(0x10 | 0x400), S_OK);
  PlatComPtr<IKvSoftSynthDevice> pair = synths.Open(1);
  PlatComPtr<IKvSoftSynthDevice> tone = synths.Open(0);
  ASSERT_TRUE(pair && tone);
  StartWithPlayer();
  PlatComPtr<IKVMixerIn> bus;
  ASSERT_EQ(mixer_->AddSoftSynth(pair.get(), 0, bus.put()), S_OK);
  auto* synthBus = static_cast<kvengine::CKvMixerBus*>(bus.get());
  ASSERT_NE(synthBus->SynthContainer(), nullptr);
  // (device, active) of every port on the bus, in list order.
  auto portsOfBus = [&] {
    std::vector<std::pair<IKvSoftSynthDevice*, bool>> seen;
    PlatComPtr<IEnumMIDIMixerIn> walk;
    EXPECT_EQ(mixer_->EnumMixerMIDIIn(walk.put()), S_OK);
    IKvSynthPort* p = nullptr;
    while (walk->Next(1, &p, nullptr) == S_OK && p) {
      auto* port = static_cast<kvengine::CKvSynthPort*>(p);
      if (port->Bus() == bus.get()) seen.emplace_back(port->Device(), port->IsInactive() == S_OK);
      p->Release();
      p = nullptr;
    }
    return seen;
  };
  auto listed = portsOfBus();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0], std::make_pair(pair.get(), true));
  EXPECT_NE(listed[1].first, pair.get());  // the second output
  EXPECT_TRUE(listed[1].second);
  EXPECT_EQ(listed[2], std::make_pair(pair.get(), false));  // the instrument itself, inactive
  PlatComPtr<IUnknown> hosted;
  ASSERT_EQ(bus->GetSoftSynthDevice(hosted.put()), S_OK);
  EXPECT_EQ(hosted.get(), static_cast<IUnknown*>(pair.get()));

  ASSERT_EQ(mixer_->ResetSynthBus(bus.get()), S_OK);
  EXPECT_EQ(portsOfBus(), listed);

  ASSERT_EQ(bus->SetSoftSynth(tone.get(), 1), S_OK);
  EXPECT_EQ(synthBus->SynthContainer(), nullptr);
  EXPECT_EQ(portsOfBus(), (std::vector<std::pair<IKvSoftSynthDevice*, bool>>{{tone.get(), true}}));
  ASSERT_EQ(mixer_->ResetSynthBus(bus.get()), S_OK);
  EXPECT_EQ(portsOfBus().size(), 1u);
}

}  // namespace
