// The mixer's MIDI port lists: a mixer made by the device manager gets one
// MIDI input port per MIDI input device of the MIDI driver manager, and
// the program walks both lists with the enumerators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "tarnk/devices/devicemanager.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/synthport.h"
#include "tests/tarn/tarnk/devices/devices_support.h"
#include "tests/tarn/tarnk/engine/synth_fakes.h"

namespace {

class MixerMidiPorts : public devices_test::DeviceTest {
 protected:
  // A classic wave output and MIDI inputs of the given names.
  void Start(std::vector<std::u16string> inputs, DWORD flags) {
    PlatVirtualSoundConfig c;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    c.waveOut.push_back(speakers);
    for (auto& name : inputs) {
      PlatVirtualMidi in;
      in.name = name;
      c.midiIn.push_back(in);
    }
    PlatVirtualMidi out;
    out.name = u"Synth Out";
    c.midiOut.push_back(out);
    Install(c);
    NoPlugins();
    KvDevices_SetMIDIDriverFolderForTests(Plat_LinuxToWinPath(empty_.path()).c_str());
    ASSERT_EQ(KvDevices_CreateDeviceManager(IID_IKvDeviceManager, manager_.putVoid()), S_OK);
    ASSERT_EQ(manager_->Init(flags), S_OK);
    PlatComPtr<IMixerDriverModel> model;
    ASSERT_EQ(manager_->GetDriverModel(1, nullptr, model.put()), S_OK);
    ASSERT_EQ(model->CreateMixer(mixer_.put(), KVMIXER_STEREO, 2, 0), S_OK);
  }
  void TearDown() override {
    mixer_ = nullptr;
    manager_ = nullptr;
    KvDevices_SetMIDIDriverFolderForTests(nullptr);
    devices_test::DeviceTest::TearDown();
  }
  std::vector<std::u16string> OutPortNames() {
    PlatComPtr<IEnumMIDIMixerOut> walk;
    EXPECT_EQ(mixer_->EnumMixerMIDIOut(walk.put()), S_OK);
    std::vector<std::u16string> names;
    IKVMixerMIDIOut* port = nullptr;
    while (walk && walk->Next(1, &port, nullptr) == S_OK) {
      WCHAR name[64] = {};
      port->GetName(name, 64);
      names.emplace_back(name);
      port->Release();
    }
    return names;
  }

  PlatComPtr<IKvDeviceManager> manager_;
  PlatComPtr<IKVMixer> mixer_;
};

TEST_F(MixerMidiPorts, TheMidiSideGivesTheMixerAPortPerInputDevice) {
  // Classic wave driver and the built-in MIDI driver.
  Start({u"Keys", u"Pads"}, 0x2 | 0x100);
  PlatComPtr<IKvMIDIDriverManager> midi;
  EXPECT_EQ(manager_->QueryInternalInterface(IID_IKvMIDIDriverManager, midi.putVoid()), S_OK);
  EXPECT_EQ(OutPortNames(), (std::vector<std::u16string>{u"Keys", u"Pads"}));
  // Synth ports are not made over the output devices yet: the list the
  // program sends into is empty.
  PlatComPtr<IEnumMIDIMixerIn> in;
  ASSERT_EQ(mixer_->EnumMixerMIDIIn(in.put()), S_OK);
  IKvSynthPort* synth = nullptr;
  ULONG fetched = 7;
  EXPECT_EQ(in->Next(1, &synth, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(in->Skip(0), S_FALSE);
}

TEST_F(MixerMidiPorts, WithoutTheMidiBitsThereIsNoManagerAndNoPort) {
  Start({u"Keys"}, 0x2);
  PlatComPtr<IKvMIDIDriverManager> midi;
  EXPECT_EQ(manager_->QueryInternalInterface(IID_IKvMIDIDriverManager, midi.putVoid()), E_NOINTERFACE);
  EXPECT_TRUE(OutPortNames().empty());
}

TEST_F(MixerMidiPorts, EnumeratorNextAndSkipAtTheEnds) {
  Start({u"A", u"B", u"C"}, 0x2 | 0x100);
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
  Start({u"Keys"}, 0x2 | 0x100);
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
  EXPECT_EQ(lead->calls[0].time, 10'000'000);
  for (IKvSynthPort* p : ports) p->Release();

  auto stranger = PlatComPtr<synth_test::FakeInstrument>::Adopt(new synth_test::FakeInstrument);
  EXPECT_EQ(mixer->RemoveSoftSynthPort(stranger.get()), S_FALSE);
  EXPECT_EQ(mixer->RemoveSoftSynthPort(lead.get()), S_OK);
  EXPECT_EQ(mixer->FindMIDIPortByDevice(lead.get()), nullptr);
  // The enumerator made before walks the live list, which is shorter now.
  walk->Reset();
  fetched = 2;
  EXPECT_EQ(walk->Next(2, ports, &fetched), S_OK);
  EXPECT_EQ(fetched, 1u);
  ports[0]->Release();
}

}  // namespace
