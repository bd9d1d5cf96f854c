// The audio driver list, the built-in wave models and the device manager
// over virtual device sets and the fixture plug-ins.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devices_support.h"
#include "platform/com/unknown.h"
#include "platform/sound/alsa_pcm.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/devices/devicemanager.h"
#include "tarnk/devices/driverlist.h"
#include "tarnk/devices/mmemodel.h"
#include "tarnk/devices/mmresult.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/engine/imixer.h"

namespace {

using devices_test::DeviceTest;
using devices_test::Wave;

// The mapper is the one model here that needs no device. Asking for all six kinds over an empty
// device set therefore leaves id 0 alone, while a filled set adds only the kinds its devices fit.
constexpr DWORD kAllBuiltIns =
    KVDL_SOUNDMAPPER | KVDL_CLASSIC | KVDL_MULTIPORT | KVDL_STEREO | KVDL_WDM | KVDL_SURROUNDMAPPER;

// Gives the ids in walk order, duplicates kept, so one comparison checks both the sorting and the
// contents. Next hands out a referenced model and each round gives that reference back.
std::vector<DWORD> ModelIds(IKvAudioDriverList* list) {
  std::vector<DWORD> ids;
  PlatComPtr<IKvEnumAudioDriverClasses> walk;
  EXPECT_EQ(list->EnumDrivers(walk.put()), S_OK);
  IKvAudioDriverClass* model = nullptr;
  while (walk->Next(1, &model, nullptr) == S_OK) {
    // No test expects an id of 99, so a model that leaves the value unwritten shows up in the
    // comparison.
    DWORD id = 99;
    model->GetModelId(&id);
    ids.push_back(id);
    model->Release();
  }
  return ids;
}

// The device set and the plug-in folder must be in place before this call. The result of Init is
// not checked because an empty list answers S_FALSE, which some callers want; they judge the list
// by its walk.
PlatComPtr<IKvAudioDriverList> MakeList(DWORD flags) {
  PlatComPtr<IKvAudioDriverList> list;
  EXPECT_EQ(KvDevices_CreateAudioDriverList(IID_IKvAudioDriverList, list.putVoid()), S_OK);
  list->Init(flags);
  return list;
}

// A model that refuses the walk gives an empty vector, the same as a model without outputs. The
// callers compare with the full list of expected names, so the two cases need no telling apart
// there.
std::vector<std::u16string> OutputNames(IKvAudioDriverClass* model) {
  std::vector<std::u16string> names;
  PlatComPtr<IKvEnumWaveOutputs> walk;
  if (model->EnumOutputs(walk.put()) != S_OK) return names;
  IKvWaveOutput* out = nullptr;
  while (walk->Next(1, &out, nullptr) == S_OK) {
    // Cleared anew for each device: a GetName that wrote nothing would add an empty name, not
    // repeat the one before.
    WCHAR name[260] = {};
    out->GetName(name, 260);
    names.push_back(name);
    out->Release();
  }
  return names;
}

// The input side of OutputNames, with the same order, ownership and empty result on refusal.
std::vector<std::u16string> InputNames(IKvAudioDriverClass* model) {
  std::vector<std::u16string> names;
  PlatComPtr<IKvEnumWaveInputs> walk;
  if (model->EnumInputs(walk.put()) != S_OK) return names;
  IKvWaveInput* in = nullptr;
  while (walk->Next(1, &in, nullptr) == S_OK) {
    WCHAR name[260] = {};
    in->GetName(name, 260);
    names.push_back(name);
    in->Release();
  }
  return names;
}

// A wave with the ids the WDM test is made on a version of 0x500, which is 5.0 with the major
// number in the high byte. Outputs count as WDM with product 100 and inputs with 101, so passing
// the other direction's product makes a near miss.
PlatVirtualWave WdmWave(const char16_t* name, WORD product, UINT version = 0x500) {
  PlatVirtualWave w = Wave(name);
  w.manufacturer = 1;
  w.product = product;
  w.driverVersion = version;
  return w;
}

class DriverList : public DeviceTest {};

TEST_F(DriverList, ModelsSortMapperFirstThenAscendingWithThePlugins) {
  PlatVirtualSoundConfig config;
  // Neither wave carries WDM ids, so although KVDL_WDM is among the flags no WDM model appears in
  // the expected ids.
  config.waveOut.push_back(Wave(u"Speakers"));
  config.waveOut.push_back(Wave(u"Ten", 10));
  Install(config);
  UseFixturePlugins();
  auto list = MakeList(kAllBuiltIns);
  // Built in: 0, 11 (the surround mapper on the wave mapper), 1, 4 (the
  // 10-channel device), 6. Plug-ins: 13 and one with id 0, which sorts after
  // the built-in 0; the plug-in answering 1 and the one without an entry
  // point leave no trace.
  EXPECT_EQ(ModelIds(list.get()), (std::vector<DWORD>{0, 0, 11, 1, 4, 6, 13}));
}

// WDM devices of driver version 5.0 (by the ids their caps report) belong to
// the WDM model; older WDM versions and other drivers to the stereo model;
// the WDM model counts no input of the quirk table.
TEST_F(DriverList, WdmIdsSplitTheDevicesBetweenTheStereoAndWdmModels) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  config.waveOut.push_back(WdmWave(u"WDM Out", 100));
  // Each of these two outputs differs from "WDM Out" in one value, the version here and the
  // product on the next line. Either difference alone moves the device to the stereo model.
  config.waveOut.push_back(WdmWave(u"WDM Older", 100, 0x400));
  config.waveOut.push_back(WdmWave(u"WDM Wrong Product", 101));
  config.waveIn.push_back(Wave(u"Line In"));
  config.waveIn.push_back(WdmWave(u"WDM In", 101));
  // Its ids are right for a WDM input, but its name is in the quirk table. It is left out of both
  // the WDM and the stereo model and shows up only in the classic one, which takes every device.
  config.waveIn.push_back(WdmWave(u"Emagic EMI 2|6 (WDM)", 101));
  Install(config);
  NoPlugins();
  struct Case {
    AUDIODRVMODEL id;
    std::vector<std::u16string> outputs;
    // The expected answer of GetCounts, kept beside the names because the count and the walk are
    // separate calls that have to agree.
    DWORD inputs;
    std::vector<std::u16string> inputNames;
  } cases[] = {
      {KVDRV_WDM, {u"WDM Out"}, 1, {u"WDM In"}},
      {KVDRV_STEREOWAVE, {u"Speakers", u"WDM Older", u"WDM Wrong Product"}, 1, {u"Line In"}},
      {KVDRV_CLASSICWAVE, {u"Speakers", u"WDM Out", u"WDM Older", u"WDM Wrong Product"}, 3,
       {u"Line In", u"WDM In", u"Emagic EMI 2|6 (WDM)"}},
  };
  // The models are made directly, not through the driver list, so no sorting or flag has a part in
  // the result. The creation must be asserted, since a failure would leave a null pointer for the
  // calls after it.
  for (const Case& c : cases) {
    IKvAudioDriverClass* model = nullptr;
    ASSERT_EQ(kvdevices::CreateMmeModel(c.id, &model), S_OK) << c.id;
    DWORD outputs = 0, inputs = 0;
    model->GetCounts(&outputs, &inputs);
    EXPECT_EQ(outputs, c.outputs.size()) << c.id;
    EXPECT_EQ(inputs, c.inputs) << c.id;
    EXPECT_EQ(OutputNames(model), c.outputs) << c.id;
    EXPECT_EQ(InputNames(model), c.inputNames) << c.id;
    model->Release();
  }
}

// All three entries end in .dll, so the extension alone cannot tell them apart: one is a real
// plug-in, one a directory and one a text file. The scan has to pass over the last two and still
// load the first.
TEST_F(DriverList, TheScanLoadsOnlyRegularFilesThatAreLibraries) {
  Install({});
  tarn_test::TempDir folder;
  std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/audiodrivers/audiodriver_good.dll",
                             folder.file("good.dll"));
  std::filesystem::create_directory(folder.file("folder.dll"));
  tarn_test::WriteFile(folder.file("junk.dll"), "not a library");
  KvDevices_SetDriverFolderForTests(Plat_LinuxToWinPath(folder.path()).c_str());
  // With no flags there is no built-in model, not even the mapper, so the 13 can only have come
  // from the copied plug-in.
  auto list = MakeList(0);
  EXPECT_EQ(ModelIds(list.get()), std::vector<DWORD>{13});
}

TEST_F(DriverList, WithoutPluginsOrDevicesOnlyTheMapperIsLeft) {
  Install({});
  NoPlugins();
  auto list = MakeList(kAllBuiltIns);
  EXPECT_EQ(ModelIds(list.get()), std::vector<DWORD>{0});
  auto empty = MakeList(KVDL_CLASSIC);
  EXPECT_TRUE(ModelIds(empty.get()).empty());
  // A second Init on the same object, because MakeList dropped the first answer. An empty list is
  // reported as S_FALSE, which is still a success code, so a caller that only looks for failure
  // would not notice it.
  EXPECT_EQ(empty->Init(KVDL_CLASSIC), S_FALSE);
}

TEST_F(DriverList, ModelsTakeTheirDevices) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  config.waveOut.push_back(Wave(u"Ten", 10));
  config.waveOut.push_back(Wave(u"Delta 66", 2));
  // A channel count of 0xFFFF does not make a multi-port device: this wave goes to the stereo
  // model and adds no port pairs to the list further down.
  config.waveOut.push_back(Wave(u"Any", 0xFFFF));
  Install(config);
  NoPlugins();
  struct Case {
    AUDIODRVMODEL id;
    std::vector<std::u16string> outputs;
  } cases[] = {
      {KVDRV_CLASSICWAVE, {u"Speakers", u"Ten", u"Delta 66", u"Any"}},
      // Plain stereo: not the 10-channel device; "Delta 66" reports 2 here.
      {KVDRV_STEREOWAVE, {u"Speakers", u"Delta 66", u"Any"}},
      {KVDRV_SOUNDMAPPER, {u"Speakers"}},
  };
  // The classic model takes all four devices, whatever their channels, so a device can belong to
  // it and to the stereo or multi-port model at once. The mapper has one output, which carries the
  // first device's name.
  for (const Case& c : cases) {
    IKvAudioDriverClass* model = nullptr;
    ASSERT_EQ(kvdevices::CreateMmeModel(c.id, &model), S_OK) << c.id;
    EXPECT_EQ(OutputNames(model), c.outputs) << c.id;
    model->Release();
  }
  // The multi-port model: the 10-channel device, and "Delta 66" as the
  // 6-channel device it is; one device each, named ports per pair.
  IKvAudioDriverClass* multi = nullptr;
  ASSERT_EQ(kvdevices::CreateMmeModel(KVDRV_MULTIPORT, &multi), S_OK);
  PlatComPtr<IKvEnumMultiPortDevices> devices;
  // This model is walked on two levels, first its devices and then the outputs of each. An output
  // is one stereo pair, so 10 channels give five ports and 6 channels give three, eight names in
  // all.
  ASSERT_EQ(multi->EnumDevices(devices.put()), S_OK);
  std::vector<std::u16string> ports;
  IKvMultiPortDevice* device = nullptr;
  while (devices->Next(1, &device, nullptr) == S_OK) {
    PlatComPtr<IKvEnumWaveOutputs> walk;
    device->EnumOutputs(walk.put());
    IKvWaveOutput* out = nullptr;
    while (walk->Next(1, &out, nullptr) == S_OK) {
      WCHAR name[260] = {};
      out->GetName(name, 260);
      ports.push_back(name);
      out->Release();
    }
    // The inner walk and its outputs are finished with before the device's own reference is given
    // back.
    device->Release();
  }
  EXPECT_EQ(ports, (std::vector<std::u16string>{u"Ten 1/2", u"Ten 3/4", u"Ten 5/6", u"Ten 7/8", u"Ten 9/10",
                                                 u"Delta 66 1/2", u"Delta 66 3/4", u"Delta 66 5/6"}));
  multi->Release();
  IKvAudioDriverClass* wdm = nullptr;
  // A model that finds no device of its kind is not created at all; the call fails instead of
  // returning an empty model.
  EXPECT_EQ(kvdevices::CreateMmeModel(KVDRV_WDM, &wdm), E_OUTOFMEMORY);  // no WDM device here
}

// Over ALSA the models list what ALSA's walk over the cards finds: the
// default PCM as the mapper's port, then every card's playback devices by
// card and PCM name; capture devices are the inputs. With no card nothing
// is listed (the mapper alone is left, without a port).
TEST_F(DriverList, OverAlsaTheModelsListTheCardsAlsaFinds) {
  // The variable is taken out for this test so that the host's setting cannot affect the result.
  // Its text is copied first, because the pointer from getenv may no longer be good after
  // unsetenv.
  const char* pcms = std::getenv("TARN_ALSA_PCMS");
  const std::string savedPcms = pcms ? pcms : "";
  unsetenv("TARN_ALSA_PCMS");
  NoPlugins();
  // The expected names join the two strings of an entry with a colon, as in "HDA Intel PCH: HDMI
  // 0". One card may appear more than once, with a different PCM number each time.
  std::vector<PlatAlsaCardPcm> playback = {{0, 0, "HDA Intel PCH", "ALC892 Analog"},
                                           {0, 3, "HDA Intel PCH", "HDMI 0"},
                                           {2, 0, "USB Audio CODEC", "USB Audio"}};
  std::vector<PlatAlsaCardPcm> capture = {{2, 0, "USB Audio CODEC", "USB Audio"}};
  int walks = 0;
  Plat_SetSoundBackend(Plat_MakeAlsaBackendOver([&](bool input) {
    ++walks;
    return input ? capture : playback;
  }));
  // Checked before any model exists: both directions have been walked by the time the backend is
  // set.
  EXPECT_EQ(walks, 2) << "one walk per direction";
  struct Case {
    AUDIODRVMODEL id;
    std::vector<std::u16string> outputs;
    std::vector<std::u16string> inputs;
  } cases[] = {
      {KVDRV_CLASSICWAVE,
       {u"Default Device", u"HDA Intel PCH: ALC892 Analog", u"HDA Intel PCH: HDMI 0", u"USB Audio CODEC: USB Audio"},
       {u"Default Device", u"USB Audio CODEC: USB Audio"}},
      {KVDRV_SOUNDMAPPER, {u"Default Device"}, {u"Default Device"}},
  };
  // The mapper shows only the default port in each direction, while the classic model puts that
  // port first and the cards' devices after it.
  for (const Case& c : cases) {
    IKvAudioDriverClass* model = nullptr;
    ASSERT_EQ(kvdevices::CreateMmeModel(c.id, &model), S_OK) << c.id;
    EXPECT_EQ(OutputNames(model), c.outputs) << c.id;
    EXPECT_EQ(InputNames(model), c.inputs) << c.id;
    model->Release();
  }

  // The cards were walked while the first backend was being put in place, so the emptied lists
  // need a new backend to take effect.
  playback.clear();
  capture.clear();
  Plat_SetSoundBackend(Plat_MakeAlsaBackendOver([&](bool input) { return input ? capture : playback; }));
  auto list = MakeList(KVDL_SOUNDMAPPER | KVDL_CLASSIC);
  EXPECT_EQ(ModelIds(list.get()), std::vector<DWORD>{0}) << "no card: no classic model";
  // Here pcms only tells whether the variable was set at all; the value comes from the copy. If it
  // was unset before, it stays unset.
  if (pcms) setenv("TARN_ALSA_PCMS", savedPcms.c_str(), 1);
}

// Ids 11 and 12 rank just after 0 and before 1, and the others follow by number. So 12 against 1
// gives -1 although 12 is greater, and 13 against 5 gives 1. Equal ids compare as 0, so this
// function does not decide between a built-in model and a plug-in with the same id.
TEST(DriverModels, SortComparisonAndQuirks) {
  struct Case {
    DWORD a, b;
    int expected;
  } cases[] = {{0, 11, -1}, {11, 0, 1}, {11, 12, -1}, {12, 1, -1}, {1, 12, 1},
               {4, 13, -1}, {13, 5, 1}, {0, 0, 0},   {6, 6, 0}};
  for (const Case& c : cases) EXPECT_EQ(kvdevices::CompareDriverModels(c.a, c.b), c.expected) << c.a << " " << c.b;
  EXPECT_EQ(kvdevices::QuirkChannels(u"Delta 66"), 6);
  EXPECT_EQ(kvdevices::QuirkChannels(u"Emagic EMI 2|6 (WDM)"), 6);
  EXPECT_EQ(kvdevices::QuirkChannels(u"Multichannel Delta-1010 (2)"), 10);
  // The lookup minds upper and lower case, and 0 means the name is not in the table.
  EXPECT_EQ(kvdevices::QuirkChannels(u"delta 66"), 0);
  EXPECT_TRUE(kvdevices::IsWdm50(1, 100, 0x500, false));
  EXPECT_TRUE(kvdevices::IsWdm50(1, 101, 0x500, true));
  // The version has to be exactly 5.0: 0x501 is newer and still refused. The last argument is true
  // for an input, which decides whether product 101 or 100 is wanted.
  EXPECT_FALSE(kvdevices::IsWdm50(1, 100, 0x501, false));
  EXPECT_FALSE(kvdevices::IsWdm50(2, 100, 0x500, false));
}

// The time is in units of 100 ns and is shared out over the count before the limits apply. 1000000
// is 100 ms, which over 4 gives 25; 20000 is 2 ms, which over 4 gives half a millisecond and is
// raised to 5. A count of 0 gives the lower limit instead of a division by zero.
TEST(DriverModels, ThreadPeriodIsHeldBetween5And10000Ms) {
  struct Case {
    int64_t time;
    DWORD count;
    DWORD period;
  } cases[] = {{20000, 4, 5}, {1000000, 4, 25}, {4000000000LL, 2, 10000}, {1000000, 0, 5}, {0, 4, 5}};
  for (const Case& c : cases) EXPECT_EQ(kvdevices::ModelThreadPeriodMs(c.time, c.count), c.period) << c.time;
}

// Several codes share a result, 1 with 4, 8 with 32 and 3 with 33, so the multimedia code cannot
// be recovered from the HRESULT.
TEST(DriverModels, MultimediaResultsMapToOneHResultEach) {
  struct Case {
    MMRESULT mm;
    HRESULT hr;
  } cases[] = {{0, S_OK},
               {1, static_cast<HRESULT>(0x80040964)},
               {4, static_cast<HRESULT>(0x80040964)},
               {2, static_cast<HRESULT>(0x800404B0)},
               {6, static_cast<HRESULT>(0x80040037)},
               {7, E_OUTOFMEMORY},
               {8, KVERR_UNSUPPORTEDMEDIATYPE},
               {32, KVERR_UNSUPPORTEDMEDIATYPE},
               {3, E_UNEXPECTED},
               {33, E_UNEXPECTED}};
  for (const Case& c : cases) EXPECT_EQ(KvDevices_MMResultToHResult(c.mm), c.hr) << c.mm;
}

// The array is not cleared between calls, so each check also shows that all 27 entries are written
// every time. With 3 outputs entry 4 goes to output 1, since 4 modulo 3 is 1. With no outputs
// every entry is 0.
TEST(DeviceManagerMaps, ChannelMapsTakeTheOutputsInTurnOrOnlyTheFirst) {
  DWORD e[27];
  kvdevices::BuildChannelMapEntries(3, 0, e);
  for (DWORD i = 0; i < 27; ++i) EXPECT_EQ(e[i], i % 3);
  kvdevices::BuildChannelMapEntries(0, 0, e);
  for (DWORD v : e) EXPECT_EQ(v, 0u);
  // With 0x10000 only entry 0 has an output and the rest hold 0x80000000, a value no output number
  // here reaches. With 0x20000 every entry goes to output 0, however many outputs there are.
  kvdevices::BuildChannelMapEntries(4, 0x10000, e);
  EXPECT_EQ(e[0], 0u);
  for (DWORD i = 1; i < 27; ++i) EXPECT_EQ(e[i], 0x80000000u);
  kvdevices::BuildChannelMapEntries(4, 0x20000, e);
  for (DWORD v : e) EXPECT_EQ(v, 0u);
}

class DeviceManager : public DeviceTest {
 protected:
  // The manager is returned even when Init is expected to fail. Devices and the plug-in folder
  // have to be set up before the call.
  PlatComPtr<IKvDeviceManager> Make(DWORD flags, HRESULT expected = S_OK) {
    PlatComPtr<IKvDeviceManager> dm;
    EXPECT_EQ(KvDevices_CreateDeviceManager(IID_IKvDeviceManager, dm.putVoid()), S_OK);
    EXPECT_EQ(dm->Init(flags), expected);
    return dm;
  }
  // The name is kept with the id because several multi-port devices share id 4 and only their
  // names tell them apart.
  static std::vector<std::pair<DWORD, std::u16string>> Models(IKvDeviceManager* dm) {
    std::vector<std::pair<DWORD, std::u16string>> out;
    PlatComPtr<IEnumDriverModel> walk;
    EXPECT_EQ(dm->EnumDriverModels(walk.put()), S_OK);
    IMixerDriverModel* m = nullptr;
    while (walk->Next(1, &m, nullptr) == S_OK) {
      DWORD id = 0;
      WCHAR name[260] = {};
      m->GetModelId(&id);
      m->GetName(name, 260);
      out.emplace_back(id, name);
      m->Release();
    }
    return out;
  }
};

TEST_F(DeviceManager, HandsOutOneObjectPerEnabledDevice) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  config.waveOut.push_back(Wave(u"Ten", 10));
  config.waveOut.push_back(Wave(u"Eight", 8));
  Install(config);
  NoPlugins();
  // Mapper, classic, multi-port, stereo.
  auto dm = Make(0x1 | 0x2 | 0x8 | 0x20);
  const auto models = Models(dm.get());
  // Asserted because the lines below index the vector. The two multi-port devices count separately
  // here, whereas the driver list holds one model with id 4 for all of them.
  ASSERT_EQ(models.size(), 5u);
  EXPECT_EQ(models[0].first, 0u);
  EXPECT_EQ(models[1].first, 1u);
  EXPECT_EQ(models[2], (std::pair<DWORD, std::u16string>{4, u"Ten"}));
  EXPECT_EQ(models[3], (std::pair<DWORD, std::u16string>{4, u"Eight"}));
  EXPECT_EQ(models[4].first, 6u);

  // Models that exist once are found by id alone; devices by their name.
  PlatComPtr<IMixerDriverModel> classic;
  EXPECT_EQ(dm->GetDriverModel(1, u"whatever", classic.put()), S_OK);
  PlatComPtr<IMixerDriverModel> eight;
  EXPECT_EQ(dm->GetDriverModel(4, u"Eight", eight.put()), S_OK);
  PlatComPtr<IMixerDriverModel> none;
  // A failed lookup answers S_FALSE with a null pointer. That is a success code, so callers have
  // to compare with S_OK or look at the pointer.
  EXPECT_EQ(dm->GetDriverModel(4, u"Nine", none.put()), S_FALSE);
  EXPECT_EQ(none.get(), nullptr);

  // A disabled model hides itself.
  classic->SetEnabled(0);
  EXPECT_EQ(classic->IsEnabled(), S_FALSE);
  EXPECT_EQ(Models(dm.get()).size(), 4u);
  // The operations on a current model that nothing chooses answer "none".
  DWORD entries[27];
  EXPECT_EQ(dm->GetChannelMap(1, entries, 27), S_FALSE);
  PlatComPtr<IKVMixer> mixer;
  // Making a mixer without a current model is an error, while the two queries around it answer
  // S_FALSE. The name query does so even for a null buffer of length 0.
  EXPECT_EQ(dm->CreateMixer(mixer.put(), 1, 2, 1), E_UNEXPECTED);
  EXPECT_EQ(dm->GetSelectedDeviceName(nullptr, 0), S_FALSE);
}

// A walk left half-way through a model's devices (a lookup that found what
// it wanted) does not make the next walk skip them.
TEST_F(DeviceManager, AWalkLeftHalfWayLeavesTheNextWholeAndResetStartsOver) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  config.waveOut.push_back(Wave(u"Ten", 10));
  config.waveOut.push_back(Wave(u"Eight", 8));
  Install(config);
  NoPlugins();
  auto dm = Make(0x1 | 0x2 | 0x8 | 0x20);
  const auto all = Models(dm.get());
  ASSERT_EQ(all.size(), 5u);
  PlatComPtr<IMixerDriverModel> ten;
  // The lookup stops at "Ten" with "Eight" of the same multi-port model still to come, which is
  // the half-way state the next walk must not inherit.
  ASSERT_EQ(dm->GetDriverModel(4, u"Ten", ten.put()), S_OK);
  EXPECT_EQ(Models(dm.get()), all);
  PlatComPtr<IEnumDriverModel> walk;
  ASSERT_EQ(dm->EnumDriverModels(walk.put()), S_OK);
  IMixerDriverModel* items[3] = {};
  ULONG got = 0;
  // Three items are the mapper, the classic model and "Ten", so this walk also halts between two
  // devices of one model. Reset then has to take back the place among the devices as well as the
  // place among the models, or a 4 would be missing from the ids.
  ASSERT_EQ(walk->Next(3, items, &got), S_OK);
  ASSERT_EQ(got, 3u);
  for (IMixerDriverModel* m : items) m->Release();
  ASSERT_EQ(walk->Reset(), S_OK);
  IMixerDriverModel* again = nullptr;
  std::vector<DWORD> ids;
  while (walk->Next(1, &again, nullptr) == S_OK) {
    DWORD id = 0;
    again->GetModelId(&id);
    ids.push_back(id);
    again->Release();
  }
  EXPECT_EQ(ids, (std::vector<DWORD>{0, 1, 4, 4, 6}));
}

TEST_F(DeviceManager, DeviceNamesByIndexAndFindByExactName) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  config.waveOut.push_back(Wave(u"Headphones"));
  Install(config);
  NoPlugins();
  auto dm = Make(0x2);
  WCHAR name[260] = u"untouched";
  EXPECT_EQ(dm->GetDeviceName(1, FALSE, name, 260), S_OK);
  EXPECT_EQ(std::u16string(name), u"Headphones");
  KvStrCopyN(name, u"untouched", 260);
  // Two devices have the indexes 0 and 1, so 2 is the first one past the end. The buffer keeps its
  // old text, which is why it is refilled just before.
  EXPECT_EQ(dm->GetDeviceName(2, FALSE, name, 260), S_FALSE);
  EXPECT_EQ(std::u16string(name), u"untouched");
  int index = 7;
  EXPECT_EQ(dm->FindDevice(&index, FALSE, u"Headphones"), S_OK);
  EXPECT_EQ(index, 1);
  // The name must match in case too. A miss overwrites the index with -1, so the earlier result
  // does not survive it.
  EXPECT_EQ(dm->FindDevice(&index, FALSE, u"headphones"), KVERR_NOTFOUND);
  EXPECT_EQ(index, -1);
}

TEST_F(DeviceManager, InitFailsWithoutAnyModel) {
  Install({});
  NoPlugins();
  // An empty driver list answers S_FALSE, but the manager treats the same situation as a failure.
  Make(0x2, E_FAIL);
}

TEST_F(DeviceManager, ADriverModelMakesAMixerOverItsOutputs) {
  PlatVirtualSoundConfig config;
  config.waveOut.push_back(Wave(u"Speakers"));
  config.waveOut.push_back(Wave(u"Headphones"));
  Install(config);
  NoPlugins();
  auto dm = Make(0x2);
  PlatComPtr<IMixerDriverModel> classic;
  // A null name will do, because the classic model exists once and is found by its id.
  ASSERT_EQ(dm->GetDriverModel(1, nullptr, classic.put()), S_OK);
  PlatComPtr<IKVMixer> mixer;
  EXPECT_EQ(classic->CreateMixer(mixer.put(), 3, 2, 0), E_UNEXPECTED);  // type 3 is no mixer type
  ASSERT_EQ(classic->CreateMixer(mixer.put(), 2, 6, 1), S_OK);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_HARDWARE), 2);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_MAIN), 1);
  EXPECT_EQ(mixer->GetPortCount(KVBUS_SUB), 1);
  EXPECT_EQ(mixer->GetPortCount(6), 0);
  // Pairs 0, 1 and 2 of the 6 channels go to outputs 0, 1 and 1.
  PlatComPtr<IKVMixerIn> main;
  ASSERT_EQ(mixer->FindPort(main.put(), KVBUS_MAIN, 0), S_OK);
  LONG target = -2;
  // Each mask covers one pair of neighbouring channel bits: 0x3 is bits 0 and 1, 0xC bits 2 and 3,
  // 0x30 bits 4 and 5. The third pair has no output of its own and falls to the last one.
  for (DWORD mask : {0x3u, 0xCu, 0x30u}) {
    main->GetOutputNumber(&target, mask);
    EXPECT_EQ(target, mask == 0x3u ? 0 : 1) << mask;
  }
  WCHAR name[64] = {};
  main->GetName(name, 64);
  EXPECT_EQ(std::u16string(name), u"Master");
  AUDIODRVMODEL model = 99;
  mixer->GetDriverModelAndName(&model, name, 64);
  EXPECT_EQ(model, 1u);
  // The walk: 2 outputs, the main bus, the sub bus and the preview bus.
  PlatComPtr<IEnumKVMixerIn> walk;
  ASSERT_EQ(mixer->EnumPorts(walk.put()), S_OK);
  IKVMixerIn* ports[8] = {};
  ULONG fetched = 0;
  // There is room for more ports than exist, so the number fetched is the true total. It is
  // asserted before the fifth entry is used and limits the release loop.
  walk->Next(8, ports, &fetched);
  ASSERT_EQ(fetched, 5u);
  EXPECT_EQ(ports[4]->GetBusType(), static_cast<EBUSTYPE>(KVBUS_PREVIEW));
  for (ULONG i = 0; i < fetched; ++i) ports[i]->Release();
  EXPECT_EQ(mixer->SetPosition(-5), S_OK);
  // A negative position is accepted but not kept as given: -5 reads back as -1.
  EXPECT_EQ(mixer->GetPosition(), -1);
  EXPECT_EQ(mixer->GetInputName(name, 64, 8, 0), S_FALSE);
}

}  // namespace
