// The instrument host's driver through its plug-in file, as the kernel's
// MIDI driver manager drives it: the folder scan probes every library in a
// child (one that crashes its child is marked failed), instruments are
// offered and opened, the settings cache keeps every record.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/com/proppage.h"
#include "platform/files/pathmap.h"
#include "platform/msgbox.h"
#include "platform/registry/registry_store.h"
#include "platform/window.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/listview.h"
#include "softsynths/vstsynths/vstidriver.h"
#include "tests/support/test_env.h"
#include "tests/softsynths/vstsynths/vsti_support.h"

namespace {

using namespace kvvsti;

TEST(VstiSettings, FrameSizeIsHeldToItsRange) {
  const struct {
    DWORD stored;
    int64_t units;
  } cases[] = {{0, 60000}, {5000, 20000000}, {0xFFFFFFFFu, 10000}, {1, 10000}, {2000, 20000000}, {25, 250000}};
  for (const auto& c : cases) EXPECT_EQ(VstiFrameSizeFromSetting(c.stored), c.units) << c.stored;
}

class VstiDriverScan : public ::testing::Test {
 protected:
  void SetUp() override {
    registry_ = std::make_unique<tarn_test::TempDir>();
    Plat_RegistrySetFolder(registry_->path().c_str());
    ASSERT_EQ(KvMetric_Open(&root_, u"VstiDriverTest", 0x05000000, nullptr), S_OK);
    for (const char* v : {"six", "mono", "effect", "badmagic"})
      std::filesystem::copy_file(vsti_test::FakePath(v), plugins_.file(std::string("fake_") + v + ".so"));
    std::filesystem::copy_file(tarn_test::BuildDir() + "/tests/fixtures/vstcrash.so", plugins_.file("crash.so"));
    const char* old = std::getenv("VST_PATH");
    hadPath_ = old != nullptr;
    if (old) oldPath_ = old;
    module_ = dlopen((tarn_test::BinDir() + "/MIDI Drivers/kvvstisynth.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (hadPath_)
      setenv("VST_PATH", oldPath_.c_str(), 1);
    else
      unsetenv("VST_PATH");
    KvMetric_Close(root_);
    Plat_RegistrySetFolder(nullptr);
    // The plug-in file stays loaded: instruments may keep its callback.
  }
  // A driver as the kernel makes it, initialised over `folder`.
  IKvSoftSynthClass* Driver(const std::string& folder) {
    setenv("VST_PATH", folder.c_str(), 1);
    auto create = reinterpret_cast<KVMIDIDRIVERCREATEPROC>(dlsym(module_, KV_MIDIDRIVER_ENTRY));
    IKvSoftSynthDriver* driver = nullptr;
    EXPECT_EQ(create(&driver), S_OK);
    IKvSoftSynthClass* synth = nullptr;
    EXPECT_EQ(driver->QueryInterface(IID_IKvSoftSynthClass, reinterpret_cast<void**>(&synth)), S_OK);
    driver->Release();
    EXPECT_EQ(synth->GetSynthKind(), KVSYNTH_KIND_VST);
    EXPECT_EQ(synth->Initialize(reinterpret_cast<DWORD_PTR>(root_), nullptr), S_OK);
    return synth;
  }
  std::vector<std::u16string> Offered(IKvSoftSynthClass* driver) {
    std::vector<std::u16string> names;
    for (DWORD i = 0;; ++i) {
      tKVSYNTHDEVICEINFO info{};
      info.mask = KVSYNTH_STR_ALL;
      if (driver->GetDeviceInfo(i, &info) != S_OK) break;
      EXPECT_EQ(info.kind, KVSYNTH_KIND_VST);
      EXPECT_EQ(info.mask & (KVSYNTH_ID1_VALID | KVSYNTH_ID2_VALID), KVSYNTH_ID1_VALID | KVSYNTH_ID2_VALID);
      EXPECT_EQ(info.id1, 1234u);
      names.push_back(info.texts[1] ? info.texts[1] : u"");
      KvDeviceInfo_FreeStrings(&info);
    }
    return names;
  }
  // The cached records, in order: (file title, flags, product text).
  std::vector<VstiPlugInRecord> Cached() {
    std::vector<VstiPlugInRecord> out;
    HKVMETRIC plugs = nullptr;
    if (FAILED(KvMetric_OpenSubKey(&plugs, root_, u"VSTi Synth\\Plugs"))) return out;
    const DWORD count = KvGetMetric(plugs, 1002);
    for (DWORD i = 0; i < count; ++i) {
      unsigned char bytes[kVstiRecordBytes];
      DWORD got = 0;
      KvGetMetricBinaryEx(plugs, 2000 + static_cast<LONG>(i), bytes, sizeof bytes, &got);
      VstiPlugInRecord r{};
      EXPECT_TRUE(VstiRecordFromBytes(bytes, got, &r));
      out.push_back(r);
    }
    KvMetric_Close(plugs);
    return out;
  }

  std::unique_ptr<tarn_test::TempDir> registry_;
  tarn_test::TempDir plugins_;
  HKVMETRIC root_ = nullptr;
  void* module_ = nullptr;
  bool hadPath_ = false;
  std::string oldPath_;
};

TEST_F(VstiDriverScan, ScanOutlivesACrashingLibraryOffersInstrumentsAndCachesRecords) {
  IKvSoftSynthClass* driver = Driver(plugins_.path());
  const std::vector<std::u16string> offered = Offered(driver);
  EXPECT_EQ(offered, (std::vector<std::u16string>{u"Main L/Main R", u"Mono Out"}));
  tKVSYNTHDEVICEINFO past{};
  EXPECT_EQ(driver->GetDeviceInfo(2, &past), S_FALSE);
  EXPECT_EQ(driver->GetDeviceInfo(0xFFFFFFFFu, &past), S_FALSE);

  // Opening by the record the driver gave.
  tKVSYNTHDEVICEINFO info{};
  info.mask = KVSYNTH_STR_ALL;
  ASSERT_EQ(driver->GetDeviceInfo(1, &info), S_OK);
  void* opened = nullptr;
  EXPECT_EQ(driver->OpenDevice(&info, &opened), S_OK);
  ASSERT_NE(opened, nullptr);
  auto* device = static_cast<IKvSoftSynthDevice*>(opened);
  WCHAR name[64] = {};
  device->GetName(name, 64);
  EXPECT_EQ(std::u16string(name), u"Mono Out");
  device->Release();
  info.id2 = 0x1234;  // another unique id matches nothing
  EXPECT_EQ(driver->OpenDevice(&info, &opened), S_FALSE);
  KvDeviceInfo_FreeStrings(&info);
  driver->Release();

  // Failed first, instruments by name, then what is no instrument.
  const std::vector<VstiPlugInRecord> cached = Cached();
  ASSERT_EQ(cached.size(), 5u);
  EXPECT_EQ(cached[0].flags & kVstiRecFailed, kVstiRecFailed);
  EXPECT_EQ(std::u16string(cached[0].product), u"FAILED");
  EXPECT_EQ(std::u16string(cached[0].name), u"crash");
  EXPECT_EQ(std::u16string(cached[1].name), u"Main L/Main R");
  EXPECT_EQ(cached[1].flags, kVstiRecEnabled);
  EXPECT_EQ(cached[1].uniqueId, 0x466B5336u);
  for (int i = 3; i < 5; ++i) {
    EXPECT_TRUE(cached[i].flags & kVstiRecNotSynth) << i;
    EXPECT_FALSE(cached[i].flags & kVstiRecEnabled) << i;
  }
  // In the order found: the wrong magic, then the effect.
  EXPECT_EQ(std::u16string(cached[3].name), u"Not a VST Instrument.");
  EXPECT_EQ(cached[3].flags & kVstiRecNotVst, kVstiRecNotVst);
  EXPECT_EQ(std::u16string(cached[4].name), u"Main L");
  EXPECT_EQ(cached[4].flags & kVstiRecNotVst, 0u);

  // With nothing in the folders the list is what the cache holds.
  tarn_test::TempDir empty;
  driver = Driver(empty.path());
  EXPECT_EQ(Offered(driver), offered);
  driver->Release();
  EXPECT_EQ(Cached().size(), 5u);
}

UINT VstiFpState(HWND list, int row) {
  return static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK)) >> 12;
}

void VstiFpCheck(HWND list, int row, bool on) {
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

TEST_F(VstiDriverScan, FoldersPageOffersAndWithdrawsInstruments) {
  IKvSoftSynthClass* driver = Driver(plugins_.path());
  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(driver->CreatePropertyPage(IID_IPropertyPage, page.putVoid()), S_OK);
  IUnknown* object = driver;
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 480, 340, nullptr, nullptr, nullptr, nullptr);
  const RECT rect{0, 0, 460, 320};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  HWND pane = GetWindow(parent, GW_CHILD);
  HWND list = GetDlgItem(pane, 1236);
  ASSERT_NE(list, nullptr);
  WCHAR folder[260] = {};
  GetWindowTextW(GetDlgItem(pane, 1230), folder, 260);
  EXPECT_EQ(std::u16string(folder), Plat_FromUtf8(plugins_.path()));

  // The failed library is listed unchecked; effects and wrong magics not at all.
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(VstiFpState(list, 0), 1u);
  EXPECT_EQ(VstiFpState(list, 1), 2u);
  EXPECT_EQ(VstiFpState(list, 2), 2u);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  // Status icons: failed to load, then ready.
  ASSERT_NE(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0), 0);
  for (auto [row, image] : {std::pair{0, 5}, std::pair{1, 4}, std::pair{2, 4}}) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.iImage, image) << row;
  }

  VstiFpCheck(list, 2, false);
  EXPECT_EQ(Offered(driver), (std::vector<std::u16string>{u"Main L/Main R"}));
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  VstiFpCheck(list, 0, true);  // the failed one cannot be offered
  EXPECT_EQ(VstiFpState(list, 0), 1u);

  // An instrument in use snaps back.
  tKVSYNTHDEVICEINFO info{};
  info.mask = KVSYNTH_STR_ALL;
  ASSERT_EQ(driver->GetDeviceInfo(0, &info), S_OK);
  void* opened = nullptr;
  ASSERT_EQ(driver->OpenDevice(&info, &opened), S_OK);
  KvDeviceInfo_FreeStrings(&info);
  VstiFpCheck(list, 1, false);
  EXPECT_EQ(VstiFpState(list, 1), 2u);
  EXPECT_EQ(Offered(driver).size(), 1u);

  // Refresh asks first; the default answer, No, changes nothing.
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(1246, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(pane, 1246)));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  EXPECT_EQ(VstiFpState(list, 2), 1u);

  // Answered Yes: the refresh rescans, telling each library it adds; a
  // failed library is tried again and, failing again, stays unchecked.
  const PLAT_MSGBOX_HOOK old = Plat_SetMessageBoxHook([](HWND, LPCWSTR, LPCWSTR, UINT) { return IDYES; });
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(1246, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(pane, 1246)));
  WCHAR status[128] = {};
  GetWindowTextW(GetDlgItem(pane, 1240), status, 128);
  EXPECT_EQ(std::u16string(status).rfind(u"Adding ", 0), 0u) << std::string(Plat_ToUtf8(status));
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  VstiFpCheck(list, 0, true);
  EXPECT_EQ(VstiFpState(list, 0), 1u);
  Plat_SetMessageBoxHook(old);

  // A second folder, taken when the page is applied: a library under a name
  // already listed is not added again, a new one is.
  tarn_test::TempDir more;
  std::filesystem::copy_file(vsti_test::FakePath("mono"), more.file("fake_mono.so"));
  std::filesystem::copy_file(vsti_test::FakePath("six"), more.file("other_six.so"));
  SetWindowTextW(GetDlgItem(pane, 1232), Plat_FromUtf8(more.path()).c_str());
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 4);
  WCHAR path[260] = {};
  int fromMore = 0;
  for (int row = 0; row < 4; ++row) {
    LVITEMW item{};
    item.iSubItem = 3;
    item.pszText = path;
    item.cchTextMax = 260;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    fromMore += std::u16string(path).find(u"other_six") != std::u16string::npos ? 1 : 0;
  }
  EXPECT_EQ(fromMore, 1);

  page->Deactivate();
  page->SetObjects(0, nullptr);
  DestroyWindow(parent);
  page = nullptr;
  static_cast<IKvSoftSynthDevice*>(opened)->Release();
  driver->Release();
}

// The folder picker's OK, pressed once it shows.
void CALLBACK VstiFpPickerOk(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dlg = FindWindowW(nullptr, u"Browse for Folder");
  if (!dlg) return;
  KillTimer(nullptr, id);
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, IDOK)));
}

// Browse starts the folder picker at the second folder; the folder taken
// is set and scanned at once, so a library added there meanwhile is found.
TEST_F(VstiDriverScan, FoldersPageBrowseSetsAFolderAndScansIt) {
  IKvSoftSynthClass* driver = Driver(plugins_.path());
  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(driver->CreatePropertyPage(IID_IPropertyPage, page.putVoid()), S_OK);
  IUnknown* object = driver;
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  HWND parent = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 480, 340, nullptr, nullptr, nullptr, nullptr);
  const RECT rect{0, 0, 460, 320};
  ASSERT_EQ(page->Activate(parent, &rect, FALSE), S_OK);
  HWND pane = GetWindow(parent, GW_CHILD);
  HWND list = GetDlgItem(pane, 1236);
  tarn_test::TempDir more;
  SetWindowTextW(GetDlgItem(pane, 1234), Plat_LinuxToWinPath(more.path()).c_str());
  ASSERT_EQ(page->Apply(), S_OK);
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);

  std::filesystem::copy_file(vsti_test::FakePath("six"), more.file("other_six.so"));
  SetTimer(nullptr, 0, 10, VstiFpPickerOk);
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(1235, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(pane, 1235)));

  WCHAR shown[260] = {};
  GetWindowTextW(GetDlgItem(pane, 1234), shown, 260);
  EXPECT_EQ(std::u16string(shown), Plat_LinuxToWinPath(more.path()));
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 4) << "the chosen folder was scanned";
  EXPECT_EQ(page->IsPageDirty(), S_OK);

  page->Deactivate();
  page->SetObjects(0, nullptr);
  DestroyWindow(parent);
  page = nullptr;
  driver->Release();
}

}  // namespace
