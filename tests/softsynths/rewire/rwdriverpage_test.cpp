// The ReWire driver page: what it says about the mixer role, the devices
// with their check boxes, and a device in use that keeps its box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <string>

#include "platform/com/proppage.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/listview.h"
#include "softsynths/rewire/rwdriver.h"
#include "support/test_env.h"
#include "tests/fixtures/rewirestandin/rwstandin_protocol.h"

namespace {

UINT RwDpTest_State(HWND list, int row) {
  return static_cast<UINT>(SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(row), LVIS_STATEIMAGEMASK)) >> 12;
}

void RwDpTest_Check(HWND list, int row, bool on) {
  LVITEMW item{};
  item.stateMask = LVIS_STATEIMAGEMASK;
  item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

bool RwDpTest_Shown(HWND control) { return (GetWindowLongW(control, GWL_STYLE) & WS_VISIBLE) != 0; }

std::u16string RwDpTest_Text(HWND pane, int id) {
  WCHAR text[200] = {};
  GetWindowTextW(GetDlgItem(pane, id), text, 200);
  return text;
}

class RwDriverPage : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TARN_REWIRE_SCOPE", ("dp" + std::to_string(getpid())).c_str(), 1);
    version_ = static_cast<DWORD>(getpid());
    ASSERT_EQ(KvMetric_Open(&parent_, kProduct, version_, u"Soft Synths"), S_OK);
  }
  void ClosePage() {
    if (page_) {
      page_->Deactivate();
      page_->SetObjects(0, nullptr);
      page_ = nullptr;
    }
    if (parent_window_) DestroyWindow(parent_window_);
    parent_window_ = nullptr;
    if (driver_) driver_->Release();
    driver_ = nullptr;
  }
  void TearDown() override {
    ClosePage();
    KvMetric_Close(parent_);
    KvMetric_DeleteAll(kProduct, version_);
    if (registered_) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::u16string(RW_REGISTRY_KEY) + u"\\" + Plat_FromUtf8(StandIn_Name())).c_str());
      ReWireLib_Unload();
    }
    ReWireLib_SetLibraryPath(nullptr);
  }
  void UseLibrary(const std::string& relative) {
    ReWireLib_SetLibraryPath(Plat_FromUtf8(tarn_test::BuildDir() + "/" + relative).c_str());
  }
  void RegisterStandIn() {
    UseLibrary("bin/ReWire.dll");
    ASSERT_EQ(ReWireLib_Load(), RW_OK);
    registered_ = true;
    const std::string module =
        Plat_ToAnsi(Plat_LinuxToWinPath(tarn_test::BuildDir() + "/tests/fixtures/rewire/rwstandin.dll"));
    auto registerDevice = reinterpret_cast<RWPRegisterDeviceImp_t>(ReWireLib_GetProc("RWPRegisterDeviceImp"));
    ASSERT_EQ(registerDevice(module.c_str()), RW_OK);
  }
  // The driver's page, shown; its pane.
  HWND ShowPage() {
    driver_ = new KvReWireMixerDriver();
    driver_->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr);
    EXPECT_EQ(driver_->CreatePropertyPage(IID_IPropertyPage, page_.putVoid()), S_OK);
    if (!page_) return nullptr;
    IUnknown* object = static_cast<IKvSoftSynthClass*>(driver_);
    EXPECT_EQ(page_->SetObjects(1, &object), S_OK);
    parent_window_ = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 480, 340, nullptr, nullptr, nullptr, nullptr);
    const RECT rect{0, 0, 460, 320};
    EXPECT_EQ(page_->Activate(parent_window_, &rect, FALSE), S_OK);
    return GetWindow(parent_window_, GW_CHILD);
  }
  static constexpr const char16_t* kProduct = u"TARN ReWire Page Test";
  DWORD version_ = 0;
  HKVMETRIC parent_ = nullptr;
  bool registered_ = false;
  KvReWireMixerDriver* driver_ = nullptr;
  PlatComPtr<IPropertyPage> page_;
  HWND parent_window_ = nullptr;
};

TEST_F(RwDriverPage, SaysWhetherTheProgramIsTheMixer) {
  struct Case {
    const char* library;
    const char16_t* status;
    bool listShown, listEnabled, refreshShown, refreshEnabled;
  } cases[] = {
      {"bin/ReWire.dll", u"TARN is a ReWire Mixer Application", true, true, true, false},
      // The debug fake answers as if another program were the mixer.
      {"tests/fixtures/rewirefakes/debug/ReWireDebug.dll",
       u"TARN is not a ReWire Mixer Application. Another ReWire Mixer Application is running.", true, false, true,
       true},
      {"tests/fixtures/rewirefakes/v2/ReWire.dll", u"No ReWire devices are installed on this system.", false, false,
       false, true},
  };
  for (const Case& c : cases) {
    UseLibrary(c.library);
    HWND pane = ShowPage();
    ASSERT_NE(pane, nullptr) << c.library;
    EXPECT_EQ(RwDpTest_Text(pane, 1249), c.status) << c.library;
    HWND list = GetDlgItem(pane, 1236);
    HWND refresh = GetDlgItem(pane, 1246);
    EXPECT_EQ(RwDpTest_Shown(list), c.listShown) << c.library;
    EXPECT_EQ(IsWindowEnabled(list) != FALSE, c.listEnabled) << c.library;
    EXPECT_EQ(RwDpTest_Shown(refresh), c.refreshShown) << c.library;
    EXPECT_EQ(IsWindowEnabled(refresh) != FALSE, c.refreshEnabled) << c.library;
    if (c.refreshShown && c.refreshEnabled) {
      // Refresh asks first; the default answer, Cancel, changes nothing.
      SendMessageW(pane, WM_COMMAND, MAKEWPARAM(1246, BN_CLICKED), reinterpret_cast<LPARAM>(refresh));
      EXPECT_EQ(RwDpTest_Text(pane, 1249), c.status);
    }
    ClosePage();
  }
}

TEST_F(RwDriverPage, ACheckBoxOffersADeviceUnlessItsSynthIsInUse) {
  RegisterStandIn();
  HWND pane = ShowPage();
  ASSERT_NE(pane, nullptr);
  HWND list = GetDlgItem(pane, 1236);
  const std::u16string name = Plat_FromUtf8(StandIn_Name());
  int row = -1;
  const int rows = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < rows; ++i) {
    WCHAR text[64] = {};
    LVITEMW item{};
    item.iSubItem = 1;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    if (name == text) row = i;
  }
  ASSERT_GE(row, 0);
  WCHAR version[32] = {};
  LVITEMW item{};
  item.iSubItem = 2;
  item.pszText = version;
  item.cchTextMax = 32;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  EXPECT_EQ(std::u16string(version), u"ReWire 2.0");
  EXPECT_EQ(RwDpTest_State(list, row), 2u);
  EXPECT_EQ(page_->IsPageDirty(), S_FALSE);

  // Unchecked: the device closes and is no longer offered.
  RwDpTest_Check(list, row, false);
  EXPECT_EQ(page_->IsPageDirty(), S_OK);
  EXPECT_FALSE(driver_->Devices()[static_cast<size_t>(row)].enabled());
  EXPECT_EQ(driver_->Devices()[static_cast<size_t>(row)].handle, nullptr);
  EXPECT_TRUE(driver_->Flags() & kRwDrvChanged);
  RwDpTest_Check(list, row, true);
  ASSERT_NE(driver_->Devices()[static_cast<size_t>(row)].handle, nullptr);

  // A device whose soft synth is open keeps its box.
  tKVSYNTHDEVICEINFO info{};
  info.mask = KVSYNTH_STR_ALL;
  for (DWORD i = 0; driver_->GetDeviceInfo(i, &info) == S_OK; ++i) {
    if (info.texts[2] && name == info.texts[2]) break;
    KvDeviceInfo_FreeStrings(&info);
  }
  void* opened = nullptr;
  ASSERT_EQ(driver_->OpenDevice(&info, &opened), S_OK);
  KvDeviceInfo_FreeStrings(&info);
  RwDpTest_Check(list, row, false);
  EXPECT_EQ(RwDpTest_State(list, row), 2u);
  EXPECT_TRUE(driver_->Devices()[static_cast<size_t>(row)].enabled());
  auto* device = static_cast<IKvSoftSynthDevice*>(opened);
  device->Disconnect();
  device->Release();
}

std::u16string RwDpTest_Cell(HWND list, int row, int column) {
  WCHAR text[64] = {};
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = text;
  item.cchTextMax = 64;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  return text;
}

// Waits, at most 20 s of real time (a second process starts or ends), for
// the page's program button to show `checked`.
bool RwDpTest_WaitButton(HWND pane, bool checked) {
  HWND toolbar = GetDlgItem(pane, 1293);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < limit) {
    SendMessageW(pane, 0x8001, 0, 0);
    if ((SendMessageW(toolbar, TB_ISBUTTONCHECKED, 200, 0) != 0) == checked) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(RwDriverPage, TheDevicePageListsThePortsAndOpensAndClosesTheProgram) {
  RegisterStandIn();
  driver_ = new KvReWireMixerDriver();
  ASSERT_EQ(driver_->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
  const std::u16string name = Plat_FromUtf8(StandIn_Name());
  tKVSYNTHDEVICEINFO info{};
  info.mask = KVSYNTH_STR_ALL;
  for (DWORD i = 0; driver_->GetDeviceInfo(i, &info) == S_OK; ++i) {
    if (info.texts[2] && name == info.texts[2]) break;
    KvDeviceInfo_FreeStrings(&info);
  }
  void* opened = nullptr;
  ASSERT_EQ(driver_->OpenDevice(&info, &opened), S_OK);
  KvDeviceInfo_FreeStrings(&info);
  auto* out = static_cast<IKvSoftSynthDevice*>(opened);
  ASSERT_EQ(out->CreatePropertyPage(IID_IPropertyPage, page_.putVoid()), S_OK);
  IUnknown* object = out;
  ASSERT_EQ(page_->SetObjects(1, &object), S_OK);
  parent_window_ = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 480, 340, nullptr, nullptr, nullptr, nullptr);
  const RECT rect{0, 0, 460, 320};
  ASSERT_EQ(page_->Activate(parent_window_, &rect, FALSE), S_OK);
  HWND pane = GetWindow(parent_window_, GW_CHILD);
  HWND list = GetDlgItem(pane, 1298);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(RwDpTest_Text(pane, 1299), name + u"'s available MIDI Ports");
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  const char16_t* rows[3][4] = {{u"1", u"Lead", u"0 - 127", u"1, 7, 10 - 11"},
                                {u"1", u"Kit", u"Triggers", u"None"},
                                {u"10", u"Drums: Chan 10", u"Triggers", u"None"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(RwDpTest_Cell(list, r, c), rows[r][c]) << r << "," << c;

  // The program button starts the device program in a second process and
  // shows it running; pressed again, the program quits.
  EXPECT_TRUE(RwDpTest_WaitButton(pane, false));
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(200, BN_CLICKED), 0);
  EXPECT_TRUE(RwDpTest_WaitButton(pane, true)) << "the device program did not start";
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(200, BN_CLICKED), 0);
  EXPECT_TRUE(RwDpTest_WaitButton(pane, false)) << "the device program did not quit";
  ClosePage();
  out->Disconnect();
  out->Release();
}

}  // namespace
