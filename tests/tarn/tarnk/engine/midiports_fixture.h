// A mixer made by the device manager over the virtual device set, with
// the built-in MIDI driver's ports, and a recording MIDI player callback:
// the fixture of the MIDI port list and synth port tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "tarnk/devices/devicemanager.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiplayer.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/mixer.h"
#include "tarnk/engine/playconfig.h"
#include "tests/tarn/tarnk/devices/devices_support.h"

namespace midiports_test {

class MixerMidiPorts : public devices_test::DeviceTest {
 protected:
  // A classic wave output and MIDI inputs of the given names.
  // `loopTo`: the input the output's messages arrive at (-1 none).
  void Start(std::vector<std::u16string> inputs, DWORD flags, int loopTo = -1) {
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
    out.loopTo = loopTo;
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

// What the program's MIDI player callback receives.
struct MidiPortsPlayer {
  struct Got {
    DWORD message;
    LONG portId;
    kvengine::KvMidiPlayerRecord record;
  };
  std::vector<Got> calls;
  LONG answer = 0;
  static LONG CALLBACK Callback(kvengine::KvMidiPlayerRecord* record, DWORD message, void* context, LONG portId,
                                DWORD_PTR, DWORD_PTR) {
    auto* self = static_cast<MidiPortsPlayer*>(context);
    self->calls.push_back({message, portId, *record});
    return self->answer;
  }
};

class MidiPortsClient final : public PlatComObject<IMixerClient> {
 public:
  HRESULT STDMETHODCALLTYPE Notify(const KvMixerEvent* e) override {
    if (e && e->kind == 10) midiPortNotices.push_back(e->object);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProperty(REFGUID, DWORD, DWORD, DWORD, const void*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetProperty(REFGUID, DWORD, DWORD, DWORD, void*) override { return E_NOTIMPL; }
  // The objects of the MIDI port notices (kind 10), in order.
  std::vector<void*> midiPortNotices;
};

}  // namespace midiports_test
