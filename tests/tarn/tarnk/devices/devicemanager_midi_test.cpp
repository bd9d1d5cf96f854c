// The device manager's MIDI side: which Init bits build the MIDI driver
// manager and which of them reach it as its flags, judged by the fixture
// plug-ins it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "platform/sound/directmusic.h"
#include "tarnk/devices/devicemanager.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/imixer.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/synthport.h"
#include "tests/tarn/tarnk/devices/devices_support.h"

namespace {

class DeviceManagerMidi : public devices_test::DeviceTest {
 protected:
  void SetUp() override {
    // A wave output for the audio side; no system MIDI devices, so the
    // manager holds only plug-ins.
    PlatVirtualSoundConfig c;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    c.waveOut.push_back(speakers);
    Install(c);
    NoPlugins();
    const std::u16string folder = Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/mididrivers");
    KvDevices_SetMIDIDriverFolderForTests(folder.c_str());
  }
  void TearDown() override {
    KvDevices_SetMIDIDriverFolderForTests(nullptr);
    DeviceTest::TearDown();
  }
  // The drivers the manager built by Init(flags) keeps; "none" when there
  // is no MIDI driver manager.
  std::vector<std::u16string> Kept(DWORD flags) {
    PlatComPtr<IKvDeviceManager> dm;
    EXPECT_EQ(KvDevices_CreateDeviceManager(IID_IKvDeviceManager, dm.putVoid()), S_OK);
    EXPECT_EQ(dm->Init(flags), S_OK);
    PlatComPtr<IKvMIDIDriverManager> m;
    if (dm->QueryInternalInterface(IID_IKvMIDIDriverManager, m.putVoid()) != S_OK) return {u"none"};
    PlatComPtr<IKvEnumMIDIDrivers> e;
    EXPECT_EQ(m->EnumDrivers(e.put()), S_OK);
    std::vector<std::u16string> names;
    IKvSoftSynthDriver* d = nullptr;
    while (e->Next(1, &d, nullptr) == S_OK) {
      WCHAR name[64] = {};
      d->GetName(name, 64);
      names.push_back(name);
      d->Release();
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DeviceManagerMidi, InitBitsBecomeTheMidiManagersFlags) {
  using Names = std::vector<std::u16string>;
  struct Case {
    DWORD flags;
    Names kept;
  } const cases[] = {
      {0x2, {u"none"}},                                       // audio only
      {0x1000 | 0x10000, {u"Fixture 3.0", u"Fixture 3.0"}},  // soft synths of sub-kind 0
      {0x10000 | 0x200, {}},                                  // no soft synths without 0x1000
      {0x1000 | 0x100000, {u"Fixture 3.5"}},
      {0x1000 | 0x80000, {u"Fixture 3.5"}},
      {0x1000 | 0x40000 | 0x800, {u"Fixture 2.0", u"Fixture 3.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(Kept(c.flags), c.kept);
  }
}

}  // namespace

namespace {

// Each port of a mixer's walk by name, with whether it is active; the walk
// is released.
template <class Port, class Walk>
std::vector<std::pair<std::u16string, bool>> ActivePorts(Walk* walk) {
  std::vector<std::pair<std::u16string, bool>> seen;
  for (;;) {
    Port* port = nullptr;
    ULONG got = 0;
    if (walk->Next(1, &port, &got) != S_OK || !port) break;
    WCHAR text[64] = {};
    port->GetName(text, 64);
    seen.emplace_back(text, port->IsInactive() == S_OK);
    port->Release();
  }
  walk->Release();
  return seen;
}

// The manager's MIDI model records: port counts, names and the active
// flags the program keeps for the mixers it makes later.
TEST_F(DeviceManagerMidi, MidiRecordsKeepActivePortsAndNames) {
  PlatVirtualSoundConfig c;
  PlatVirtualWave speakers;
  speakers.name = u"Speakers";
  c.waveOut.push_back(speakers);
  for (const char16_t* n : {u"Out A", u"Out B"}) {
    PlatVirtualMidi out;
    out.name = n;
    c.midiOut.push_back(out);
  }
  PlatVirtualMidi in;
  in.name = u"In A";
  c.midiIn.push_back(in);
  Install(c);
  PlatComPtr<IKvDeviceManager> dm;
  ASSERT_EQ(KvDevices_CreateDeviceManager(IID_IKvDeviceManager, dm.putVoid()), S_OK);
  ASSERT_EQ(dm->Init(0x2 | 0x200), S_OK);
  PlatComPtr<IMixerDriverModel> model;
  ASSERT_EQ(dm->GetDriverModel(1, nullptr, model.put()), S_OK);

  // The built-in driver is the record with the two outputs.
  DWORD kind = 0;
  bool found = false;
  for (LONG i = 0; !found; ++i) {
    WCHAR name[64] = {};
    if (model->GetMIDIModelInfo(i, &kind, name, 64) != S_OK) break;
    LONG outputs = 0;
    found = dm->GetActiveMIDIPorts(kind, FALSE, nullptr, &outputs) == S_OK && outputs == 2;
  }
  ASSERT_TRUE(found);
  DWORD none = 0;
  EXPECT_EQ(model->GetMIDIModelInfo(99, &none, nullptr, 0), S_FALSE);

  // More flags than ports: only the ports' count is kept.
  const DWORD set[3] = {1, 0, 1};
  EXPECT_EQ(dm->SetActiveMIDIPorts(kind, FALSE, set, 3), S_OK);
  const DWORD one[1] = {1};
  EXPECT_EQ(dm->SetActiveMIDIPorts(kind, TRUE, one, 1), S_OK);
  DWORD got[4] = {9, 9, 9, 9};
  LONG count = 0;
  EXPECT_EQ(dm->GetActiveMIDIPorts(kind, FALSE, got, &count), S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(got[0], 1u);
  EXPECT_EQ(got[1], 0u);
  EXPECT_EQ(got[2], 9u);
  EXPECT_EQ(dm->GetActiveMIDIPorts(kind, TRUE, got, &count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(got[0], 1u);
  EXPECT_EQ(dm->SetActiveMIDIPorts(0x7777, FALSE, set, 3), S_FALSE);
  EXPECT_EQ(dm->GetActiveMIDIPorts(0x7777, FALSE, got, &count), S_FALSE);

  WCHAR name[64] = {};
  EXPECT_EQ(dm->GetMIDIPortName(kind, 1, FALSE, name, 64), S_OK);
  EXPECT_EQ(std::u16string(name), u"Out B");
  EXPECT_EQ(dm->GetMIDIPortName(kind, 5, FALSE, name, 64), S_FALSE);
  int index = 7;
  EXPECT_EQ(dm->FindMIDIPort(kind, &index, FALSE, u"Out B"), S_OK);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(dm->FindMIDIPort(kind, &index, TRUE, u"In A"), S_OK);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(dm->FindMIDIPort(kind, &index, FALSE, u"Out C"), S_FALSE);
  EXPECT_EQ(index, -1);

  EXPECT_EQ(model->SelectMIDIModel(0x7777), S_FALSE);
  DWORD selected = 0;
  EXPECT_EQ(model->GetSelectedMIDIModel(&selected, name, 64), S_FALSE);
  EXPECT_EQ(selected, 6u);
  ASSERT_EQ(model->SelectMIDIModel(kind), S_OK);
  EXPECT_EQ(model->GetSelectedMIDIModel(&selected, name, 64), S_OK);
  EXPECT_EQ(selected, kind);

  // A mixer made now starts the model's ports as the flags say; the ports
  // of the other models are off.
  PlatComPtr<IKVMixer> mixer;
  ASSERT_EQ(model->CreateMixer(mixer.put(), KVMIXER_STEREO, 2, 0), S_OK);
  using Seen = std::vector<std::pair<std::u16string, bool>>;
  IEnumMIDIMixerIn* outs = nullptr;
  ASSERT_EQ(mixer->EnumMixerMIDIIn(&outs), S_OK);
  Seen outputs;
  for (const auto& [n, on] : ActivePorts<IKvSynthPort>(outs))
    if (n == u"Out A" || n == u"Out B") outputs.emplace_back(n, on);
  std::sort(outputs.begin(), outputs.end());
  // Each device is listed once per flavour; only the chosen flavour's ports follow the flags.
  size_t onCount = 0;
  for (const auto& o : outputs) onCount += o.second ? 1 : 0;
  EXPECT_EQ(onCount, 1u);
  EXPECT_TRUE(std::find(outputs.begin(), outputs.end(), std::make_pair(std::u16string(u"Out A"), true)) !=
              outputs.end());
  IEnumMIDIMixerOut* ins = nullptr;
  ASSERT_EQ(mixer->EnumMixerMIDIOut(&ins), S_OK);
  size_t inputsOn = 0;
  for (const auto& i : ActivePorts<IKVMixerMIDIOut>(ins)) inputsOn += i.second ? 1 : 0;
  EXPECT_EQ(inputsOn, 1u);
}

}  // namespace

namespace {

// The flat MIDIMixer_ functions count and name the current mixer's active
// ports of a model, numbering only the active ones; without a mixer they
// answer none. The manager made its music object with the MIDI side.
TEST_F(DeviceManagerMidi, FlatPortFunctionsCountAndNameTheActivePorts) {
  PlatVirtualSoundConfig c;
  PlatVirtualWave speakers;
  speakers.name = u"Speakers";
  c.waveOut.push_back(speakers);
  for (const char16_t* n : {u"Out A", u"Out B"}) {
    PlatVirtualMidi out;
    out.name = n;
    c.midiOut.push_back(out);
  }
  for (const char16_t* n : {u"In A", u"In B"}) {
    PlatVirtualMidi in;
    in.name = n;
    c.midiIn.push_back(in);
  }
  Install(c);
  PlatComPtr<IKvDeviceManager> dm;
  ASSERT_EQ(KvDevices_CreateDeviceManager(IID_IKvDeviceManager, dm.putVoid()), S_OK);
  ASSERT_EQ(dm->Init(0x2 | 0x200), S_OK);
  PlatComPtr<IDirectMusic8> music;
  EXPECT_EQ(dm->QueryInternalInterface(IID_IDirectMusic8, music.putVoid()), S_OK);
  EXPECT_NE(music.get(), nullptr);
  PlatComPtr<IMixerDriverModel> model;
  ASSERT_EQ(dm->GetDriverModel(1, nullptr, model.put()), S_OK);
  DWORD kind = 0;
  bool found = false;
  for (LONG i = 0; !found; ++i) {
    WCHAR name[64] = {};
    if (model->GetMIDIModelInfo(i, &kind, name, 64) != S_OK) break;
    LONG outputs = 0;
    found = dm->GetActiveMIDIPorts(kind, FALSE, nullptr, &outputs) == S_OK && outputs == 2;
  }
  ASSERT_TRUE(found);
  const DWORD outsOn[2] = {0, 1}, insOn[2] = {1, 1};
  ASSERT_EQ(dm->SetActiveMIDIPorts(kind, FALSE, outsOn, 2), S_OK);
  ASSERT_EQ(dm->SetActiveMIDIPorts(kind, TRUE, insOn, 2), S_OK);
  ASSERT_EQ(model->SelectMIDIModel(kind), S_OK);
  PlatComPtr<IKVMixer> mixer;
  ASSERT_EQ(model->CreateMixer(mixer.put(), KVMIXER_STEREO, 2, 0), S_OK);

  WCHAR name[64] = {};
  EXPECT_EQ(MIDIMixer_NumInPorts(static_cast<EMIDIDRVMODEL>(kind)), 0);
  EXPECT_EQ(MIDIMixer_GetOutPortName(0, name, 64), S_FALSE) << "no current mixer";
  Mixer_SetActive(mixer.get());
  EXPECT_EQ(MIDIMixer_NumInPorts(static_cast<EMIDIDRVMODEL>(kind)), 1);
  EXPECT_EQ(MIDIMixer_NumOutPorts(static_cast<EMIDIDRVMODEL>(kind)), 2);
  EXPECT_EQ(MIDIMixer_NumInPorts(static_cast<EMIDIDRVMODEL>(0x7777)), 0);
  // Only active ports are numbered: the model's one output among them, with its model.
  std::vector<std::u16string> named;
  LONG outB = -1;
  for (LONG i = 0; i < 64; ++i) {
    name[0] = 0;
    if (MIDIMixer_GetOutPortName(i, name, 64) != S_OK) break;
    named.emplace_back(name);
    if (named.back() == u"Out B") outB = i;
  }
  EXPECT_EQ(std::count(named.begin(), named.end(), u"Out A"), 0);
  ASSERT_GE(outB, 0);
  EMIDIDRVMODEL got = static_cast<EMIDIDRVMODEL>(0);
  EXPECT_EQ(MIDIMixer_GetOutPortProps(outB, &got, nullptr, 0), S_OK);
  EXPECT_EQ(static_cast<DWORD>(got), kind);
  EXPECT_EQ(MIDIMixer_GetOutPortProps(static_cast<LONG>(named.size()), &got, name, 64), S_FALSE);
  EXPECT_EQ(MIDIMixer_GetOutPortProps(-1, nullptr, nullptr, 0), S_FALSE);
  Mixer_SetActive(static_cast<IKVMixer*>(nullptr));
}

// Without the MIDI side the manager makes no music object.
TEST_F(DeviceManagerMidi, AnAudioOnlyManagerHasNoMusicObject) {
  PlatComPtr<IKvDeviceManager> dm;
  ASSERT_EQ(KvDevices_CreateDeviceManager(IID_IKvDeviceManager, dm.putVoid()), S_OK);
  ASSERT_EQ(dm->Init(0x2), S_OK);
  PlatComPtr<IDirectMusic8> music;
  EXPECT_EQ(dm->QueryInternalInterface(IID_IDirectMusic8, music.putVoid()), E_NOINTERFACE);
}

}  // namespace

namespace {

// Ports the program still holds when their mixer goes keep working on their
// own: switching them and letting them go touches no freed mixer (run under
// the address sanitizer, a use after free fails here).
TEST_F(DeviceManagerMidi, PortsReleasedAfterTheirMixerRunClean) {
  PlatVirtualSoundConfig c;
  PlatVirtualWave speakers;
  speakers.name = u"Speakers";
  c.waveOut.push_back(speakers);
  PlatVirtualMidi out, in;
  out.name = u"Out A";
  in.name = u"In A";
  c.midiOut.push_back(out);
  c.midiIn.push_back(in);
  Install(c);
  PlatComPtr<IKvDeviceManager> dm;
  ASSERT_EQ(KvDevices_CreateDeviceManager(IID_IKvDeviceManager, dm.putVoid()), S_OK);
  ASSERT_EQ(dm->Init(0x2 | 0x200), S_OK);
  PlatComPtr<IMixerDriverModel> model;
  ASSERT_EQ(dm->GetDriverModel(1, nullptr, model.put()), S_OK);
  PlatComPtr<IKVMixer> mixer;
  ASSERT_EQ(model->CreateMixer(mixer.put(), KVMIXER_STEREO, 2, 0), S_OK);
  PlatComPtr<IEnumMIDIMixerIn> outs;
  PlatComPtr<IEnumMIDIMixerOut> ins;
  ASSERT_EQ(mixer->EnumMixerMIDIIn(outs.put()), S_OK);
  ASSERT_EQ(mixer->EnumMixerMIDIOut(ins.put()), S_OK);
  PlatComPtr<IKvSynthPort> synthPort;
  PlatComPtr<IKVMixerMIDIOut> inputPort;
  ULONG got = 0;
  ASSERT_EQ(outs->Next(1, synthPort.put(), &got), S_OK);
  ASSERT_EQ(ins->Next(1, inputPort.put(), &got), S_OK);
  outs = nullptr;
  ins = nullptr;
  mixer = nullptr;  // the mixer goes; the ports stay held

  EXPECT_TRUE(SUCCEEDED(synthPort->SetActive(TRUE)));
  EXPECT_TRUE(SUCCEEDED(synthPort->SetActive(FALSE)));
  EXPECT_TRUE(SUCCEEDED(inputPort->SetActive(TRUE)));
  EXPECT_TRUE(SUCCEEDED(inputPort->SetActive(FALSE)));
  WCHAR name[32] = {};
  EXPECT_EQ(synthPort->GetName(name, 32), S_OK);
  synthPort = nullptr;
  inputPort = nullptr;
}

}  // namespace
