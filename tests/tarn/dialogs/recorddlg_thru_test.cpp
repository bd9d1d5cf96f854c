// The Record dialog's MIDI thru list on a virtual device set with one
// loopback output and one input: what it lists with and without automatic
// routing, the automatic route a choice makes, and the output a MIDI take's
// track is given.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dialogs/recorddlg_thru.h"
#include "midi4/autothru.h"
#include "platform/files/pathmap.h"
#include "platform/sound/backend.h"
#include "platform/sound/virtual_sound.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "playback/enginehost.h"
#include "playback/midiports.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projprefs.h"
#include "support/test_env.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/devices/imididrivers.h"
#include "tarnk/engine/engine.h"
#include "tarnk/engine/enginetypes.h"
#include "tarnk/engine/midiinport.h"
#include "tarnk/engine/midiportenum.h"
#include "tarnk/engine/synthport.h"

namespace {

std::vector<std::u16string> ThruNames(const std::vector<RecordThruEntry>& list) {
  std::vector<std::u16string> names;
  for (const RecordThruEntry& e : list) names.push_back(e.name);
  return names;
}

class RecordThru : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjPrefs_Reset();
    PlatVirtualSoundConfig config;
    PlatVirtualWave speakers;
    speakers.name = u"Speakers";
    config.waveOut.push_back(speakers);
    PlatVirtualMidi out;
    out.name = u"Loop Out";
    out.loopTo = 0;
    config.midiOut.push_back(out);
    PlatVirtualMidi in;
    in.name = u"Loop In";
    config.midiIn.push_back(in);
    sound_ = Plat_InstallVirtualSound(config);
    KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(empty_.path()).c_str());
    frame_ = CreateWindowExW(0, u"Static", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    project_ = Project_Create();
    ASSERT_NE(project_, nullptr);
    Project_SetCurrent(project_);
    ProjPrefs_SetDword(kPrefMixerDriverModel, KVDRV_CLASSICWAVE);
    ASSERT_EQ(Engine_Startup(0x30000000u, 0x10000u | 3u | 0x1300u, frame_), S_OK);
    const BYTE on[1] = {1};
    Engine_SetMidiPortFlags(on, 1, on, 1);
    ASSERT_EQ(EngineHost_BuildMidiPorts(), S_OK);
    PlatComPtr<IEnumMIDIMixerOut> walk;
    ASSERT_EQ(EngineHost_Get()->Mixer()->EnumMixerMIDIOut(walk.put()), S_OK);
    ASSERT_EQ(walk->Next(1, input_.put(), nullptr), S_OK);
  }
  void TearDown() override {
    MidiEngine_ResetPorts();
    input_ = nullptr;
    Engine_Shutdown();
    Project_SetCurrent(nullptr);
    if (project_) Project_Destroy(project_, 0);
    DestroyWindow(frame_);
    KvDevices_SetDriverFolderForTests(nullptr);
    Plat_SetSoundBackend(nullptr);
    ProjPrefs_Reset();
  }
  // Makes the input the loopback output's thru source.
  void EchoInput() {
    PlatComPtr<IKvMIDIOutPort> device;
    PlatComPtr<IKvMIDIInput> source;
    ASSERT_EQ(Engine_GetMidiOut(0)->QueryInterface(IID_IKvMIDIOutPort, device.putVoid()), S_OK);
    ASSERT_EQ(input_->QueryDeviceInterface(IID_IKvMIDIInput, source.putVoid()), S_OK);
    device->SetSink(source.get());
  }
  tarn_test::TempDir empty_;
  std::shared_ptr<PlatVirtualSound> sound_;
  HWND frame_ = nullptr;
  tKVPROJECT* project_ = nullptr;
  PlatComPtr<IKVMixerMIDIOut> input_;
};

// Automatic routing lists every output; choosing one makes it the engine's
// automatic route, which the next filling shows chosen; "(None)" empties it.
TEST_F(RecordThru, AutomaticRoutingListsTheOutputsAndRoutesTheChoice) {
  // The loopback output as each listed port of the engine: every one of
  // them, by name, with its place in the engine's list.
  std::vector<RecordThruEntry> list = Record_ListThruOutputs(input_.get(), TRUE);
  ASSERT_EQ(static_cast<LONG>(list.size()), Engine_GetMidiOutCount());
  ASSERT_FALSE(list.empty());
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].name, u"Loop Out");
    EXPECT_EQ(list[i].index, static_cast<LONG>(i));
    EXPECT_EQ(list[i].output.get(), Engine_GetMidiOut(static_cast<LONG>(i)));
  }
  EXPECT_EQ(Record_ThruPreselect(list, TRUE), -1);

  Record_ApplyThruChoice(&list[0], TRUE, FALSE);
  PlatComPtr<IKvSynthPort> first = PlatComPtr<IKvSynthPort>::Adopt(MidiEngine_GetFirstPort());
  EXPECT_EQ(first.get(), list[0].output.get());
  EXPECT_EQ(Record_ThruPreselect(Record_ListThruOutputs(input_.get(), TRUE), TRUE), 0);
  // Without automatic routing nothing is preselected from the routes.
  EXPECT_EQ(Record_ThruPreselect(list, FALSE), -1);

  Record_ApplyThruChoice(nullptr, TRUE, FALSE);
  first = PlatComPtr<IKvSynthPort>::Adopt(MidiEngine_GetFirstPort());
  EXPECT_EQ(first.get(), nullptr);
}

// Without automatic routing only the outputs echoing the selected input are
// listed, and a choice there leaves the automatic routes alone.
TEST_F(RecordThru, ManualRoutingListsTheOutputsEchoingTheInput) {
  EXPECT_TRUE(Record_ListThruOutputs(input_.get(), FALSE).empty());
  EXPECT_TRUE(Record_ListThruOutputs(nullptr, FALSE).empty());
  EchoInput();
  std::vector<RecordThruEntry> list = Record_ListThruOutputs(input_.get(), FALSE);
  ASSERT_EQ(ThruNames(list), std::vector<std::u16string>{u"Loop Out"});
  Record_ApplyThruChoice(&list[0], FALSE, FALSE);
  PlatComPtr<IKvSynthPort> first = PlatComPtr<IKvSynthPort>::Adopt(MidiEngine_GetFirstPort());
  EXPECT_EQ(first.get(), nullptr);
}

// The new MIDI track plays on the chosen output's index; "(None)" gives 0.
TEST(RecordThruTarget, TheChosenOutputsIndexOrZero) {
  RecordThruEntry entry;
  entry.index = 3;
  EXPECT_EQ(Record_ThruTarget(&entry), 3);
  EXPECT_EQ(Record_ThruTarget(nullptr), 0);
}

}  // namespace
