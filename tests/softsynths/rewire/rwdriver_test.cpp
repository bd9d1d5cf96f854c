// The ReWire mixer driver class: the refusal when it cannot be the mixer,
// the device list against the saved settings, and its worker.
#include "softsynths/rewire/rwdriver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>

#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"
#include "tests/fixtures/rewirestandin/rwstandin_protocol.h"
#include "tests/platform/rewire/rwpeer_process.h"

namespace {

std::u16string RwDriverTest_Path(const std::string& relative) {
  return Plat_FromUtf8(tarn_test::BuildDir() + "/" + relative);
}

// A settings key of the test's own, an engine scope of its own, and the
// stand-in device registered with the engine.
class RwDriver : public ::testing::Test {
 protected:
  // The process id goes into both the engine scope and the settings version, so test processes
  // running side by side do not share either.
  void SetUp() override {
    setenv("TARN_REWIRE_SCOPE", ("dr" + std::to_string(getpid())).c_str(), 1);
    version_ = static_cast<DWORD>(getpid());
    ASSERT_EQ(KvMetric_Open(&parent_, kProduct, version_, u"Soft Synths"), S_OK);
  }
  void TearDown() override {
    KvMetric_Close(parent_);
    KvMetric_DeleteAll(kProduct, version_);
    // Only tests that called RegisterStandIn hold a library load of their own, and just these undo
    // it.
    if (registered_) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(RW_REGISTRY_KEY) + u"\\" + StandInName()).c_str());
      ReWireLib_Unload();
    }
    ReWireLib_SetLibraryPath(nullptr);
    EXPECT_FALSE(ReWireLib_IsLoaded());
  }
  void RegisterStandIn() {
    ReWireLib_SetLibraryPath(RwDriverTest_Path("bin/ReWire.dll").c_str());
    ASSERT_EQ(ReWireLib_Load(), RW_OK);
    // Set as soon as the load succeeds, so teardown still unloads the library if the registration
    // below fails.
    registered_ = true;
    std::string module =
        Plat_ToAnsi(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/rewire/rwstandin.dll"));
    auto registerDevice = reinterpret_cast<RWPRegisterDeviceImp_t>(ReWireLib_GetProc("RWPRegisterDeviceImp"));
    ASSERT_EQ(registerDevice(module.c_str()), RW_OK);
  }
  static std::u16string StandInName() { return Plat_FromUtf8(StandIn_Name()); }
  // SUCCEEDED also accepts S_FALSE, the answer of a driver that was refused the mixer role, so
  // callers check Flags for the real outcome. The caller owns the reference and must release it.
  KvReWireMixerDriver* NewDriver() {
    auto* d = new KvReWireMixerDriver();
    EXPECT_TRUE(SUCCEEDED(d->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr)));
    return d;
  }
  // The result points into the caller's list, so it is good only while that list lives and is not
  // reassigned; null means no device has that name.
  static const KvRwListedDevice* Find(const std::vector<KvRwListedDevice>& list, const std::u16string& name) {
    for (const KvRwListedDevice& d : list)
      if (d.description.deviceName == name) return &d;
    return nullptr;
  }
  static constexpr const char16_t* kProduct = u"TARN ReWire Driver Test";
  DWORD version_ = 0;
  HKVMETRIC parent_ = nullptr;
  bool registered_ = false;
};

TEST_F(RwDriver, WhenItCannotBeTheMixerItSaysSoAndOpensNothing) {
  struct Case {
    const char* library;
    // The exact value expected of the three masked flags. Neither row has kRwDrvOpen, so a driver
    // that opened anyway would fail the comparison.
    DWORD flags;
  } cases[] = {
      // The debug fake answers as if another process were the mixer.
      {"tests/fixtures/rewirefakes/debug/ReWireDebug.dll", kRwDrvUnavailable},
      {"tests/fixtures/rewirefakes/v2/ReWire.dll", kRwDrvUnavailable | kRwDrvUnusable},
  };
  for (const Case& c : cases) {
    ReWireLib_SetLibraryPath(RwDriverTest_Path(c.library).c_str());
    auto* d = new KvReWireMixerDriver();
    EXPECT_EQ(d->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_FALSE) << c.library;
    EXPECT_EQ(d->Flags() & (kRwDrvUnavailable | kRwDrvUnusable | kRwDrvOpen), c.flags) << c.library;
    tKVSYNTHDEVICEINFO info{};
    EXPECT_EQ(d->GetDeviceInfo(0, &info), KVERR_NOTENABLED);
    // Starts non-null on purpose: the null check below then proves that a refused OpenDevice
    // clears the caller's pointer.
    void* device = &info;
    EXPECT_EQ(d->OpenDevice(&info, &device), S_FALSE);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(d->IsClosed(), 1u);
    EXPECT_EQ(d->QueryClose(), S_OK);
    d->Release();
    EXPECT_FALSE(ReWireLib_IsLoaded()) << c.library;
  }
  // The values were written; the device records were left alone.
  HKVMETRIC devices = nullptr;
  HKVMETRIC mixer = nullptr;
  ASSERT_EQ(KvMetric_OpenSubKey(&mixer, parent_, u"ReWire Mixer"), S_OK);
  EXPECT_EQ(KvGetMetric(mixer, kRwValueVersion), 2u);
  ASSERT_EQ(KvMetric_OpenSubKey(&devices, mixer, u"Devices"), S_OK);
  // A missing count, rather than a count of zero, shows that a refused start did not save an empty
  // list.
  EXPECT_NE(KvDoesMetricExist(devices, kRwValueDeviceCount, REG_DWORD), S_OK);
  KvMetric_Close(devices);
  KvMetric_Close(mixer);
}

TEST_F(RwDriver, AnotherMixerProcessKeepsItOutUntilItEnds) {
  // Each reply is read before going on, so the other process has answered its open before the
  // driver here tries.
  RwPeerProcess first({"mixer"});
  ASSERT_EQ(first.ReadLine(), "ready");
  first.Say("open");
  ASSERT_EQ(first.ReadLine(), "1 0");
  ReWireLib_SetLibraryPath(RwDriverTest_Path("bin/ReWire.dll").c_str());
  auto* d = new KvReWireMixerDriver();
  EXPECT_EQ(d->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_FALSE);
  EXPECT_EQ(d->Flags() & (kRwDrvUnavailable | kRwDrvUnusable | kRwDrvOpen), kRwDrvUnavailable);
  tKVSYNTHDEVICEINFO info{};
  EXPECT_EQ(d->GetDeviceInfo(0, &info), KVERR_NOTENABLED);
  void* device = nullptr;
  EXPECT_EQ(d->OpenDevice(&info, &device), S_FALSE);
  // Once the first mixer is gone, a refresh makes this one the mixer.
  first.Kill();
  // The same object tries again, without a new Initialize. The first mixer was killed, so its role
  // has to lapse with the process and not through an orderly close.
  EXPECT_EQ(d->Start(true), S_OK);
  EXPECT_EQ(d->Flags() & (kRwDrvUnavailable | kRwDrvOpen), kRwDrvOpen);
  EXPECT_EQ(d->IsClosed(), 0u);
  d->Release();
}

TEST_F(RwDriver, ListsTheEnginesDevicesAndKeepsWhichTheUserEnabled) {
  RegisterStandIn();
  // A first run: the stand-in is new, enabled, opened and saved.
  KvReWireMixerDriver* d = NewDriver();
  EXPECT_EQ(d->Flags() & (kRwDrvOpen | kRwDrvUnavailable | kRwDrvChanged), kRwDrvOpen | kRwDrvChanged);
  EXPECT_EQ(d->IsClosed(), 0u);
  const KvRwListedDevice* mine = nullptr;
  // The list is kept in a local because `mine` points into it and is still read after the loop
  // below.
  std::vector<KvRwListedDevice> list = d->Devices();
  ASSERT_NE(mine = Find(list, StandInName()), nullptr);
  EXPECT_TRUE(mine->enabled());
  EXPECT_NE(mine->handle, nullptr);
  // Its outputs are what the host lists, named after the device.
  int found = 0;
  // The bound only stops a runaway enumeration; the normal end is the first S_FALSE, which also
  // leaves the kind at none.
  for (DWORD i = 0; i < 64; ++i) {
    tKVSYNTHDEVICEINFO info{};
    info.mask = KVSYNTH_STR_ALL;
    const HRESULT hr = d->GetDeviceInfo(i, &info);
    if (hr != S_OK) {
      EXPECT_EQ(hr, S_FALSE);
      EXPECT_EQ(info.kind, KVSYNTH_KIND_NONE);
      break;
    }
    EXPECT_EQ(info.kind, KVSYNTH_KIND_REWIRE);
    if (info.texts[2] && StandInName() == info.texts[2]) {
      ++found;
      EXPECT_EQ(info.id1, 2u);
      EXPECT_EQ(info.id2, -1);
      EXPECT_EQ(info.texts[0], nullptr);
      ASSERT_NE(info.texts[1], nullptr);
      // rfind with position 0 can match only at the start, so this is a prefix test.
      EXPECT_EQ(std::u16string(info.texts[1]).rfind(StandInName(), 0), 0u) << "output named after its device";
    }
    // The strings asked for through the mask belong to the caller and are freed on every round.
    KvDeviceInfo_FreeStrings(&info);
  }
  EXPECT_EQ(static_cast<size_t>(found), mine->outputs.size());
  EXPECT_GE(found, 2);
  EXPECT_EQ(d->QueryClose(), S_OK);
  d->Release();
  EXPECT_EQ(ReWireLib_LoadCount(), 1u);  // the test's own load remains

  // The user turns it off in the saved record and a stale device is listed:
  // the next start leaves the stand-in closed and drops the stale one.
  HKVMETRIC mixer = nullptr;
  HKVMETRIC devices = nullptr;
  ASSERT_EQ(KvMetric_OpenSubKey(&mixer, parent_, u"ReWire Mixer"), S_OK);
  ASSERT_EQ(KvMetric_OpenSubKey(&devices, mixer, u"Devices"), S_OK);
  const DWORD count = KvGetMetric(devices, kRwValueDeviceCount);
  ASSERT_GE(count, 1u);
  uint8_t record[kRwDeviceRecordBytes];
  for (DWORD i = 0; i < count; ++i) {
    ASSERT_EQ(KvGetMetricBinary(devices, kRwValueFirstDevice + static_cast<LONG>(i), record, sizeof record),
              sizeof record);
    RwSavedDevice saved;
    ASSERT_TRUE(RwDeviceRecord_Decode(record, sizeof record, &saved));
    if (saved.deviceName != StandInName()) continue;
    // Clears the enabled bit, as unticking the device would; the names stay, so the next start can
    // still match the record to the device.
    saved.flags = 0;
    RwDeviceRecord_Encode(saved, record);
    ASSERT_EQ(KvSetMetricBinary(devices, kRwValueFirstDevice + static_cast<LONG>(i), record, sizeof record), S_OK);
  }
  // Records are numbered from zero after kRwValueFirstDevice, so index `count` is the next free
  // place. With one device saved, the stale record goes to index 1 and the count becomes 2; the
  // next start must bring it back to 1.
  RwDeviceRecord_Encode(RwSavedDevice{u"Gone Rack", u"Gone Rack", u"", kRwDeviceEnabled}, record);
  ASSERT_EQ(KvSetMetricBinary(devices, kRwValueFirstDevice + static_cast<LONG>(count), record, sizeof record), S_OK);
  ASSERT_EQ(KvSetMetric(devices, kRwValueDeviceCount, count + 1), S_OK);
  KvMetric_Close(devices);

  d = NewDriver();
  list = d->Devices();
  // Looked up again because assigning the new list ended the old pointer's use.
  ASSERT_NE(mine = Find(list, StandInName()), nullptr);
  EXPECT_FALSE(mine->enabled());
  EXPECT_EQ(mine->handle, nullptr);
  EXPECT_EQ(Find(list, u"Gone Rack"), nullptr);
  EXPECT_TRUE(d->Flags() & kRwDrvChanged);
  d->Release();
  // Reopened to read what the second driver left behind; by its release the count must no longer
  // include the stale record.
  ASSERT_EQ(KvMetric_OpenSubKey(&devices, mixer, u"Devices"), S_OK);
  EXPECT_EQ(KvGetMetric(devices, kRwValueDeviceCount), count);
  KvMetric_Close(devices);
  KvMetric_Close(mixer);
}

TEST_F(RwDriver, ThePanelStartsTheDeviceProgramAndCloseQuitsIt) {
  RegisterStandIn();
  KvReWireMixerDriver* d = NewDriver();
  const std::vector<KvRwListedDevice> list = d->Devices();
  // One past the end stands for "not found", which the assertion after the loop rejects.
  size_t index = list.size();
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].description.deviceName == StandInName()) index = i;
  ASSERT_LT(index, list.size());
  EXPECT_FALSE(d->IsPanelAppLaunched(index));
  // The device program starts in a second process and connects.
  EXPECT_EQ(d->SetPanelApp(index, true, false, 10000), S_OK);
  EXPECT_TRUE(d->IsPanelAppLaunched(index));
  EXPECT_EQ(d->SetPanelApp(index, true, false, 10000), S_OK);  // already running
  // The first index past the list is refused with S_FALSE and starts nothing.
  EXPECT_EQ(d->SetPanelApp(list.size(), true, false, 10000), S_FALSE);

  // A quit waiting for the program while the driver closes: neither waits
  // on the other's lock, and both end.
  auto quit = std::async(std::launch::async, [&] { return d->SetPanelApp(index, false, false, 10000); });
  // Both calls are forced onto threads of their own, so either may get the lock first. The 30
  // second waits outlast the 10000 ms the quit is given, so a slow quit alone does not fail the
  // test.
  auto closed = std::async(std::launch::async, [&] { return d->Close(); });
  ASSERT_EQ(closed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  ASSERT_EQ(quit.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(closed.get(), S_OK);
  // The quit's result is not checked, since it depends on which call got there first. What must
  // hold in either order is checked next: the program is no longer running and the driver is
  // closed.
  quit.get();
  EXPECT_FALSE(d->IsPanelAppLaunched(index));
  EXPECT_EQ(d->IsClosed(), 1u);
  d->Release();
}

}  // namespace
