// The mixer's MIDI port lists: a mixer made by the device manager gets one
// MIDI input port per MIDI input device of the MIDI driver manager, and
// the program walks both lists with the enumerators.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/threads/thread.h"
#include "tarnk/devices/devicemanager.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/playconfig.h"
#include "tarnk/engine/rendercontext.h"
#include "tarnk/engine/synthport.h"
#include "tests/tarn/tarnk/devices/devices_support.h"
#include "tests/tarn/tarnk/engine/graph_fakes.h"
#include "tests/tarn/tarnk/engine/midiports_fixture.h"
#include "tests/tarn/tarnk/engine/synth_fakes.h"

namespace {

using midiports_test::MidiPortsClient;
using midiports_test::MidiPortsPlayer;
using midiports_test::MixerMidiPorts;

TEST_F(MixerMidiPorts, TheMidiSideGivesTheMixerAPortPerInputDevice) {
  // Classic wave driver and the built-in MIDI driver.
  Start({u"Keys", u"Pads"}, 0x2 | 0x200);
  PlatComPtr<IKvMIDIDriverManager> midi;
  EXPECT_EQ(manager_->QueryInternalInterface(IID_IKvMIDIDriverManager, midi.putVoid()), S_OK);
  EXPECT_EQ(OutPortNames(), (std::vector<std::u16string>{u"Keys", u"Pads"}));
  // The plain MIDI output gets a synth port the program sends into; the
  // port answers for the output itself.
  PlatComPtr<IEnumMIDIMixerIn> in;
  ASSERT_EQ(mixer_->EnumMixerMIDIIn(in.put()), S_OK);
  PlatComPtr<IKvSynthPort> synth;
  ULONG fetched = 7;
  ASSERT_EQ(in->Next(1, synth.put(), &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  WCHAR name[64] = {};
  synth->GetName(name, 64);
  EXPECT_EQ(std::u16string(name), u"Synth Out");
  PlatComPtr<IKvMIDIOutPort> output;
  ASSERT_EQ(synth->QueryInterface(IID_IKvMIDIOutPort, output.putVoid()), S_OK);
  EXPECT_EQ(in->Skip(1), S_FALSE);

  // A live note leaves alone: the output's note slot would take a time for
  // a note length and send a stray note-off later.
  auto* port = static_cast<kvengine::CKvSynthPort*>(synth.get());
  ASSERT_EQ(port->OpenDevice(), S_OK);
  ASSERT_EQ(synth->SendShortMessage(30'000'000, 0x7F3C90), S_OK);
  ASSERT_EQ(synth->SendShortMessage(30'000'000, 0x0007B0), S_OK);
  clock_.AdvanceMs(5000);
  // The output's thread sends them: waited for (real time, bounded), not
  // guessed at with a fixed number of yields.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (sound_->MidiCaptured(0).size() < 2 && std::chrono::steady_clock::now() < limit) SwitchToThread();
  const auto sent = sound_->MidiCaptured(0);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, (std::vector<BYTE>{0x90, 0x3C, 0x7F}));
  EXPECT_EQ(sent[1].bytes, (std::vector<BYTE>{0xB0, 0x07, 0x00}));
  EXPECT_EQ(port->CloseDevice(), S_OK);
}

TEST_F(MixerMidiPorts, WithoutTheMidiBitsThereIsNoManagerAndNoPort) {
  Start({u"Keys"}, 0x2);
  PlatComPtr<IKvMIDIDriverManager> midi;
  EXPECT_EQ(manager_->QueryInternalInterface(IID_IKvMIDIDriverManager, midi.putVoid()), E_NOINTERFACE);
  EXPECT_TRUE(OutPortNames().empty());
}

TEST_F(MixerMidiPorts, EnumeratorNextAndSkipAtTheEnds) {
  Start({u"A", u"B", u"C"}, 0x2 | 0x200);
  PlatComPtr<IEnumMIDIMixerOut> walk;
  ASSERT_EQ(mixer_->EnumMixerMIDIOut(walk.put()), S_OK);
  PlatComPtr<IUnknown> same;
  EXPECT_EQ(walk->QueryInterface(IID_IEnumMIDIMixerOut, same.putVoid()), S_OK);
  IKVMixerMIDIOut* ports[4] = {};
  auto releaseAll = [&](ULONG n) {
    for (ULONG i = 0; i < n; ++i) ports[i]->Release();
  };

  // With a count above one, the fetched value given is also a limit.
  ULONG fetched = 2;
  EXPECT_EQ(walk->Next(4, ports, &fetched), S_OK);
  EXPECT_EQ(fetched, 2u);
  releaseAll(fetched);
  EXPECT_EQ(walk->Next(4, ports, nullptr), E_POINTER);
  fetched = 4;
  EXPECT_EQ(walk->Next(4, ports, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  releaseAll(fetched);
  EXPECT_EQ(walk->Next(1, ports, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);

  struct Step {
    ULONG skip;
    HRESULT result;
    ULONG left;  // ports a following walk still fetches
  };
  const Step steps[] = {{0, S_OK, 3}, {2, S_OK, 1}, {3, S_FALSE, 0}, {9, S_FALSE, 0}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.skip);
    EXPECT_EQ(walk->Reset(), S_OK);
    EXPECT_EQ(walk->Skip(s.skip), s.result);
    fetched = 4;
    walk->Next(4, ports, &fetched);
    EXPECT_EQ(fetched, s.left);
    releaseAll(fetched);
  }
  IKvMixerMidiEnum<IKVMixerMIDIOut>* clone = nullptr;
  EXPECT_EQ(walk->Clone(&clone), E_NOTIMPL);
  EXPECT_EQ(clone, nullptr);
}

TEST_F(MixerMidiPorts, AnEnumeratorKeepsItsMixer) {
  Start({u"Keys"}, 0x2 | 0x200);
  PlatComPtr<IEnumMIDIMixerOut> walk;
  ASSERT_EQ(mixer_->EnumMixerMIDIOut(walk.put()), S_OK);
  mixer_ = nullptr;  // the program lets the mixer go first
  IKVMixerMIDIOut* port = nullptr;
  ASSERT_EQ(walk->Next(1, &port, nullptr), S_OK);
  WCHAR name[16] = {};
  port->GetName(name, 16);
  EXPECT_EQ(std::u16string(name), u"Keys");
  port->Release();
}

// Soft synths join the list the program sends into: active unless their
// information says otherwise, numbered in order, found by their device and
// removed again.
TEST_F(MixerMidiPorts, SoftSynthPortsComeAndGo) {
  Start({}, 0x2);
  auto* mixer = static_cast<kvengine::Mixer*>(mixer_.get());
  auto lead = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto pad = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  pad->inactive = 1;
  ASSERT_EQ(mixer->AddSoftSynthPort(lead.get(), nullptr), S_OK);
  ASSERT_EQ(mixer->AddSoftSynthPort(pad.get(), nullptr), S_OK);
  EXPECT_EQ(mixer->AddSoftSynthPort(nullptr, nullptr), E_POINTER);

  PlatComPtr<IEnumMIDIMixerIn> walk;
  ASSERT_EQ(mixer_->EnumMixerMIDIIn(walk.put()), S_OK);
  IKvSynthPort* ports[2] = {};
  ULONG fetched = 2;
  ASSERT_EQ(walk->Next(2, ports, &fetched), S_OK);
  ASSERT_EQ(fetched, 2u);
  EXPECT_EQ(ports[0]->GetPortId(), 0);
  EXPECT_EQ(ports[1]->GetPortId(), 1);
  EXPECT_EQ(ports[0]->IsInactive(), S_OK);     // active
  EXPECT_EQ(ports[1]->IsInactive(), S_FALSE);  // its information asked for inactive
  EXPECT_EQ(mixer->FindMIDIPortByDevice(pad.get()), ports[1]);

  // The program's note reaches the instrument through its port.
  ports[0]->SendShortMessage(10'000'000, 0x7F4590);
  ASSERT_EQ(lead->calls.size(), 1u);
  EXPECT_EQ(lead->calls[0].message, 0x7F4590u);
  const PlatComPtr<IKvSynthPort> leadPort(ports[0]);
  for (IKvSynthPort* p : ports) p->Release();

  auto stranger = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  EXPECT_EQ(mixer->RemoveSoftSynthPort(stranger.get()), S_FALSE);
  EXPECT_EQ(mixer->RemoveSoftSynthPort(lead.get()), S_OK);
  EXPECT_EQ(mixer->FindMIDIPortByDevice(lead.get()), nullptr);
  // The mixer's reference went with the port; ours is the last.
  leadPort->AddRef();
  EXPECT_EQ(leadPort->Release(), 1u);
  // The enumerator made before walks the live list, which is shorter now.
  walk->Reset();
  fetched = 2;
  EXPECT_EQ(walk->Next(2, ports, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  ports[0]->Release();
}

// A synth port reports its play states to the program's MIDI player
// callback in its role's family; the mixer fills the record from a block
// information record and holds back the messages that are not the player's.
TEST_F(MixerMidiPorts, SynthPortsReportToTheMidiPlayer) {
  Start({}, 0x2);
  auto* mixer = static_cast<kvengine::Mixer*>(mixer_.get());
  MidiPortsPlayer player;
  auto client = PlatComPtr<MidiPortsClient>::Adopt(new MidiPortsClient);
  tMIXERPLAYCONFIG config{};
  config.mixingFormat = graph_test::FloatFormat(2);
  config.outputFormat = config.mixingFormat;
  config.bufferTime = 1000000;
  config.midiPlayer = reinterpret_cast<void*>(&MidiPortsPlayer::Callback);
  config.midiPlayerContext = &player;
  ASSERT_TRUE(SUCCEEDED(mixer_->PreparePlay(client.get(), &config)));

  auto lead = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  ASSERT_EQ(mixer->AddSoftSynthPort(lead.get(), nullptr), S_OK);
  auto* port = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(lead.get()));
  ASSERT_EQ(port->Prepare(), S_OK);
  ASSERT_EQ(port->Unprepare(), S_OK);
  port->SetPreviewTarget(TRUE);
  ASSERT_EQ(port->Prepare(), S_OK);
  // A refusal of the program undoes the preparation.
  port->Unprepare();
  player.answer = E_FAIL;
  EXPECT_EQ(port->Prepare(), E_FAIL);
  EXPECT_EQ(port->State() & kvengine::kSynthPrepared, 0u);
  player.answer = 0;
  port->SetActive(FALSE);
  EXPECT_EQ(port->Prepare(), E_UNEXPECTED);

  std::vector<DWORD> messages;
  for (auto& c : player.calls) messages.push_back(c.message);
  EXPECT_EQ(messages, (std::vector<DWORD>{0, 1, 14, 15, 14, 15}));
  ASSERT_FALSE(player.calls.empty());
  EXPECT_EQ(player.calls[0].portId, 0);
  EXPECT_EQ(player.calls[0].record.size, 160u);
  EXPECT_EQ(player.calls[0].record.mixer, mixer_.get());
  EXPECT_EQ(player.calls[0].record.loopStart, -1);
  EXPECT_EQ(player.calls[0].record.loopLength, -1);

  // Messages that are not the player's go nowhere.
  player.calls.clear();
  for (DWORD m : {28u, 29u, 34u, 40u, 52u, 68u})
    EXPECT_EQ(mixer->PostMIDIPlayerMessage(port, m, 0, 0, 0, nullptr, 0, nullptr), 0);
  EXPECT_TRUE(player.calls.empty());

  // A block information record with tempo, value and loop.
  kvengine::KvBlockInfo info{};
  info.Put<DWORD>(0x04, 0x10 | 0x20 | 0x40);
  info.Put<double>(0x60, 120.0);
  info.Put<int64_t>(0x68, 777);
  info.Put<DWORD>(0x70, 9);
  info.Put<DWORD>(0x8c, 5);
  info.Put<int64_t>(0xa0, 1000);
  info.Put<int64_t>(0xa8, 4000);
  const DWORD_PTR four[4] = {1, 2, 3, 4};
  player.answer = 42;
  EXPECT_EQ(mixer->PostMIDIPlayerMessage(port, 12, 0, 0, 0x1, four, 66, &info), 42);
  ASSERT_EQ(player.calls.size(), 1u);
  const auto& r = player.calls[0].record;
  EXPECT_EQ(r.flags, 0x1u | 0x1000 | 0x2000 | 0x4000 | 0x20000);
  EXPECT_EQ(r.tempo, 120.0);
  EXPECT_EQ(r.infoSignature, 777);
  EXPECT_EQ(r.infoTicksPerQuarter, 9u);
  EXPECT_EQ(r.loopStart, 1000);
  EXPECT_EQ(r.loopLength, 3000);
  EXPECT_EQ(r.infoTickLoopOn, 5u);
  EXPECT_EQ(r.loopValue, 66u);
  EXPECT_EQ(r.values[3], 4u);
  EXPECT_EQ(r.port, static_cast<IKvSynthPort*>(port));
  mixer_->UnpreparePlay();
}

// The MIDI preview target moves between the mixer's synth ports; the old
// one loses the preview role, and a port from elsewhere is refused.
TEST_F(MixerMidiPorts, PreviewTargetMovesBetweenSynthPorts) {
  Start({}, 0x2);
  auto* mixer = static_cast<kvengine::Mixer*>(mixer_.get());
  IKvSynthPort* none = reinterpret_cast<IKvSynthPort*>(1);
  EXPECT_EQ(mixer_->GetSynthPort(&none), S_FALSE);
  EXPECT_EQ(none, nullptr);

  auto a = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  auto b = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  ASSERT_EQ(mixer->AddSoftSynthPort(a.get(), nullptr), S_OK);
  ASSERT_EQ(mixer->AddSoftSynthPort(b.get(), nullptr), S_OK);
  auto* pa = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(a.get()));
  auto* pb = static_cast<kvengine::CKvSynthPort*>(mixer->FindMIDIPortByDevice(b.get()));

  ASSERT_EQ(mixer_->SetSynthRouting(pa), S_OK);
  EXPECT_EQ(pa->State() & kvengine::kSynthPreviewTarget, kvengine::kSynthPreviewTarget);
  EXPECT_EQ(mixer->MidiState() & 0x80, 0u);  // not prepared
  pb->Prepare();
  ASSERT_EQ(mixer_->SetSynthRouting(pb), S_OK);
  EXPECT_EQ(pa->State() & kvengine::kSynthPreviewTarget, 0u);
  EXPECT_EQ(pb->State() & kvengine::kSynthPreviewTarget, kvengine::kSynthPreviewTarget);
  EXPECT_EQ(mixer->MidiState() & 0x80, 0x80u);
  PlatComPtr<IKvSynthPort> got;
  EXPECT_EQ(mixer_->GetSynthPort(got.put()), S_OK);
  EXPECT_EQ(got.get(), static_cast<IKvSynthPort*>(pb));

  auto stray = PlatComPtr<kvengine::CKvSynthPort>::Adopt(new kvengine::CKvSynthPort(nullptr, a.get(), 9));
  EXPECT_EQ(mixer_->SetSynthRouting(stray.get()), E_INVALIDARG);
  EXPECT_EQ(stray->State() & kvengine::kSynthPreviewTarget, 0u);
  // Null falls back to the preview synth, which this mixer does not have.
  EXPECT_EQ(mixer_->SetSynthRouting(nullptr), S_OK);
  EXPECT_EQ(pb->State() & kvengine::kSynthPreviewTarget, 0u);
  EXPECT_EQ(mixer_->GetSynthPort(got.put()), S_FALSE);
}

}  // namespace
