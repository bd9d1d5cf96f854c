// The ReWire driver page: what it says about the mixer role, the devices
// with their check boxes, and a device in use that keeps its box.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <cstdlib>
#include <thread>
#include <string>

#include "platform/com/proppage.h"
#include "platform/com/stream.h"
#include "platform/files/pathmap.h"
#include "platform/registry/registry.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/listview.h"
#include "platform/window/backend.h"
#include "platform/threads/clock.h"
#include "platform/window/scrollbar.h"
#include "softsynths/dlssynth/keyboard.h"
#include "softsynths/rewire/rwdevice.h"
#include "softsynths/rewire/rwdriver.h"
#include "softsynths/rewire/rwkeydisplay.h"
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
  // The stand-in's first soft synth as the host opens it; null when it
  // cannot.
  IKvSoftSynthDevice* OpenStandInSynth() {
    const std::u16string name = Plat_FromUtf8(StandIn_Name());
    tKVSYNTHDEVICEINFO info{};
    info.mask = KVSYNTH_STR_ALL;
    for (DWORD i = 0; driver_->GetDeviceInfo(i, &info) == S_OK; ++i) {
      if (info.texts[2] && name == info.texts[2]) break;
      KvDeviceInfo_FreeStrings(&info);
    }
    void* opened = nullptr;
    EXPECT_EQ(driver_->OpenDevice(&info, &opened), S_OK);
    KvDeviceInfo_FreeStrings(&info);
    return static_cast<IKvSoftSynthDevice*>(opened);
  }
  // The driver, started, with the stand-in's soft synth open and its page
  // made for it; the soft synth.
  IKvSoftSynthDevice* OpenStandInPage() {
    RegisterStandIn();
    driver_ = new KvReWireMixerDriver();
    EXPECT_EQ(driver_->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
    IKvSoftSynthDevice* out = OpenStandInSynth();
    if (!out) return nullptr;
    EXPECT_EQ(out->CreatePropertyPage(IID_IPropertyPage, page_.putVoid()), S_OK);
    IUnknown* object = out;
    EXPECT_EQ(page_->SetObjects(1, &object), S_OK);
    return out;
  }
  // The page shown in a window of `style` at (x, y); its pane.
  HWND ActivateIn(DWORD style, int x, int y, int width, int height) {
    parent_window_ = CreateWindowExW(0, u"STATIC", u"ReWire", style, x, y, width, height, nullptr, nullptr, nullptr,
                                     nullptr);
    const RECT rect{0, 0, width - 20, height - 20};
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
  IKvSoftSynthDevice* device = OpenStandInSynth();
  ASSERT_NE(device, nullptr);
  RwDpTest_Check(list, row, false);
  EXPECT_EQ(RwDpTest_State(list, row), 2u);
  EXPECT_TRUE(driver_->Devices()[static_cast<size_t>(row)].enabled());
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
  IKvSoftSynthDevice* out = OpenStandInPage();
  ASSERT_NE(out, nullptr);
  const std::u16string name = Plat_FromUtf8(StandIn_Name());
  HWND pane = ActivateIn(WS_POPUP, 0, 0, 480, 340);
  HWND list = GetDlgItem(pane, 1298);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(RwDpTest_Text(pane, 1299), name + u"'s available MIDI Ports");
  ASSERT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 3);
  const char16_t* rows[3][4] = {{u"1", u"Synth: Chan 1", u"0 - 127", u"1, 7, 10 - 11"},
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

namespace {

uint32_t RwDpTest_Range(HWND keyboard) { return static_cast<uint32_t>(SendMessageW(keyboard, KBM_GETRANGE, 0, 0)); }

uint32_t RwDpTest_Lit(HWND keyboard, uint32_t note) {
  DWORD lit[128] = {};
  SendMessageW(keyboard, KBM_GETLITNOTES, 0, reinterpret_cast<LPARAM>(lit));
  return lit[note];
}

// The keys due are posted to the page as 0x8002; handled, the keyboard
// shows them. False when nothing was posted.
bool RwDpTest_TakeKeys(HWND pane) {
  MSG msg;
  bool posted = false;
  while (PeekMessageW(&msg, pane, kRwDevicePageKeys, kRwDevicePageKeys, PM_REMOVE)) {
    posted = true;
    DispatchMessageW(&msg);
  }
  return posted;
}


// The device page's keyboard: four octaves of a port that takes every note
// under a scroll bar, a drum port's own range without one; a key played
// goes through the device's drive and comes back lit when it is due.
TEST_F(RwDriverPage, TheDevicePageKeyboardScrollsPlaysAndShowsTheKeysSent) {
  KeybrdInitialize(nullptr, u"KvReWire_Keyboard_Class");
  IKvSoftSynthDevice* out = OpenStandInPage();
  ASSERT_NE(out, nullptr);
  HWND pane = ActivateIn(WS_POPUP, 0, 0, 480, 410);
  HWND keyboard = GetDlgItem(pane, 1283);
  HWND scroll = GetDlgItem(pane, 1296);
  ASSERT_NE(keyboard, nullptr);
  ASSERT_NE(scroll, nullptr);

  // "Synth: Chan 1" takes every note: octave 4, four octaves, under the
  // scroll bar.
  EXPECT_TRUE(RwDpTest_Shown(keyboard));
  EXPECT_TRUE(RwDpTest_Shown(scroll));
  EXPECT_EQ(RwDpTest_Range(keyboard), 48u | 95u << 16);
  struct Step {
    UINT code;
    UINT thumb;
    uint32_t first;
  };
  const Step steps[] = {{SB_PAGEDOWN, 0, 60}, {SB_LINEUP, 0, 59},   {SB_PAGEUP, 0, 47},  {SB_PAGEUP, 0, 35},
                        {SB_THUMBPOSITION, 5, 5}, {SB_PAGEUP, 0, 0}, {SB_LINEUP, 0, 0}, {SB_THUMBTRACK, 79, 79},
                        {SB_PAGEDOWN, 0, 79},     {SB_LINEDOWN, 0, 79}};
  for (const Step& s : steps) {
    SendMessageW(pane, WM_HSCROLL, MAKEWPARAM(s.code, s.thumb), reinterpret_cast<LPARAM>(scroll));
    EXPECT_EQ(RwDpTest_Range(keyboard), s.first | (s.first + 47) << 16) << s.code << " " << s.thumb;
  }
  SendMessageW(pane, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 48), reinterpret_cast<LPARAM>(scroll));

  // "Kit" uses 36 to 51: all of it, without the scroll bar.
  HWND list = GetDlgItem(pane, 1298);
  LVITEMW select{};
  select.stateMask = LVIS_SELECTED;
  select.state = LVIS_SELECTED;
  SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
  EXPECT_TRUE(RwDpTest_Shown(keyboard));
  EXPECT_FALSE(RwDpTest_Shown(scroll));
  EXPECT_EQ(RwDpTest_Range(keyboard), 36u | 51u << 16);
  SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  EXPECT_EQ(RwDpTest_Range(keyboard), 48u | 95u << 16) << "the octave is remembered";

  // Played on the manual clock: the note goes out with the next drive and
  // lights its key once due; a second key releases the first, letting go
  // releases the second.
  PlatManualClock clock(Plat_Now100ns());
  PlatClock* real = Plat_SetClock(&clock);
  RwDpTest_TakeKeys(pane);
  struct Press {
    WPARAM wParam;
    uint32_t lit60, lit64;
  };
  const Press presses[] = {{MAKEWPARAM(SB_THUMBTRACK, 60), 1, 0},
                           {MAKEWPARAM(SB_THUMBTRACK, 64), 0, 1},
                           {MAKEWPARAM(SB_THUMBPOSITION, 64), 0, 0}};
  for (const Press& p : presses) {
    SendMessageW(pane, WM_HSCROLL, p.wParam, reinterpret_cast<LPARAM>(keyboard));
    KvReWireDriver_Poll(driver_);
    clock.AdvanceMs(1000);
    EXPECT_TRUE(RwDpTest_TakeKeys(pane)) << "no keys were posted to the page";
    EXPECT_EQ(RwDpTest_Lit(keyboard, 60), p.lit60) << HIWORD(p.wParam);
    EXPECT_EQ(RwDpTest_Lit(keyboard, 64), p.lit64) << HIWORD(p.wParam);
  }
  Plat_SetClock(real);

  // A project putting the port configuration back tells the open page,
  // which rebuilds its list and keyboard.
  IStream* stream = nullptr;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &stream), S_OK);
  ASSERT_EQ(out->SaveState(stream), S_OK);
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  MSG notice;
  while (PeekMessageW(&notice, pane, kRwDevicePagePorts, kRwDevicePagePorts, PM_REMOVE)) {
  }
  EXPECT_EQ(out->LoadState(stream), S_OK);
  stream->Release();
  ASSERT_TRUE(PeekMessageW(&notice, pane, kRwDevicePagePorts, kRwDevicePagePorts, PM_REMOVE));
  EXPECT_EQ(notice.wParam, 1u);
  DispatchMessageW(&notice);
  EXPECT_EQ(RwDpTest_Range(keyboard), 48u | 95u << 16);
  ClosePage();
  out->Disconnect();
  out->Release();
}

// The schedule alone: only the page's bus and channel, each key when it is
// due, all-notes-off clearing every key, and nothing past its room.
TEST(RwKeySchedule, KeysComeDueInOrderAndAllNotesOffClearsThem) {
  RwEvent events[6] = {};
  auto midi = [&](int i, int32_t frame, uint16_t bus, uint16_t channel, uint16_t status, uint16_t d1, uint16_t d2) {
    RwMidiEvent m{};
    m.type = RW_EVENT_MIDI;
    m.frameOffset = frame;
    m.bus = bus;
    m.channel = channel;
    m.status = status;
    m.data1 = d1;
    m.data2 = d2;
    std::memcpy(&events[i], &m, sizeof m);
  };
  midi(0, 0, 1, 2, 0x90, 60, 100);
  midi(1, 441, 1, 2, 0x90, 62, 100);  // 10 ms in at 44.1 kHz
  midi(2, 0, 1, 3, 0x90, 70, 100);    // another channel
  midi(3, 882, 1, 2, 0x90, 60, 0);    // note-on at velocity 0: off
  midi(4, 882, 1, 2, 0xE0, 0, 64);    // pitch bend: not shown
  midi(5, 1323, 1, 2, 0xB0, 123, 0);  // all notes off
  RwEventList list{sizeof(RwEventList), sizeof(RwEvent), 6, 6, events};
  RwKeySchedule schedule;
  EXPECT_EQ(schedule.ScheduleBlock(list, 1, 2, 44100, 1000, 5), 4u);
  uint32_t keys[128] = {};
  keys[40] = 1;
  struct Due {
    int64_t now;
    bool changed;
    uint32_t k60, k62, k40;
    size_t waiting;
  };
  const Due table[] = {{1004, false, 0, 0, 1, 4}, {1005, true, 1, 0, 1, 3}, {1015, true, 1, 1, 1, 2},
                       {1025, true, 0, 1, 1, 1},  {1035, true, 0, 0, 0, 0}, {1100, false, 0, 0, 0, 0}};
  for (const Due& d : table) {
    EXPECT_EQ(schedule.ApplyDue(d.now, keys), d.changed) << d.now;
    EXPECT_EQ(keys[60], d.k60) << d.now;
    EXPECT_EQ(keys[62], d.k62) << d.now;
    EXPECT_EQ(keys[40], d.k40) << d.now;
    EXPECT_EQ(schedule.Waiting(), d.waiting) << d.now;
  }
  RwEvent many[RwKeySchedule::kRoom + 8];
  for (size_t i = 0; i < std::size(many); ++i) {
    RwMidiEvent m{};
    m.type = RW_EVENT_MIDI;
    m.status = 0x90;
    m.data1 = 60;
    m.data2 = 1;
    std::memcpy(&many[i], &m, sizeof m);
  }
  RwEventList full{sizeof(RwEventList), sizeof(RwEvent), static_cast<uint32_t>(std::size(many)),
                   static_cast<uint32_t>(std::size(many)), many};
  EXPECT_EQ(schedule.ScheduleBlock(full, 0, 0, 44100, 0, 0), RwKeySchedule::kRoom);
}


// The driver and device pages on a real X display (Xvfb in CI), used with
// the mouse through xdotool. Skipped without a display, xdotool or
// ImageMagick.
class RwDriverPageDisplay : public RwDriverPage {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "xdotool or ImageMagick is not installed";
    ASSERT_TRUE(Plat_SelectWindowBackend("sdl"));
    sdl_ = true;
    RwDriverPage::SetUp();
  }
  void TearDown() override {
    RwDriverPage::TearDown();
    if (sdl_) Plat_SelectWindowBackend("headless");
  }
  // The page shown on the screen at (100, 100); its pane.
  HWND Show() {
    HWND pane = ActivateIn(WS_POPUP | WS_VISIBLE, 100, 100, 480, 340);
    UpdateWindow(parent_window_);
    return pane;
  }
  bool sdl_ = false;
};

template <class F>
bool RwDpDisplay_PumpUntil(int ms, F until) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (until()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  return until();
}

// How many of the screen's pixels in `r` (screen coordinates) are dark.
int RwDpDisplay_Dark(const RECT& r) {
  tarn_test::TempDir dir;
  const std::string shot = dir.file("screen.png");
  if (std::system(("import -window root '" + shot + "'").c_str()) != 0) return -1;
  const std::string cmd = "convert '" + shot + "' -crop " + std::to_string(r.right - r.left) + "x" +
                          std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left) + "+" +
                          std::to_string(r.top) + " -depth 8 txt:- 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  int dark = 0;
  char line[256];
  while (fgets(line, sizeof line, p)) {
    unsigned red = 0, green = 0, blue = 0;
    const char* at = std::strchr(line, '(');
    if (line[0] != '#' && at && std::sscanf(at, "(%u,%u,%u", &red, &green, &blue) == 3 && red + green + blue < 240)
      ++dark;
  }
  pclose(p);
  return dark;
}

// The screen rectangle of `row`'s part `code` in `list`.
RECT RwDpDisplay_ItemRect(HWND list, int row, int code) {
  RECT r{};
  r.left = code;
  SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ClientToScreen(list, &a);
  ClientToScreen(list, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

void RwDpDisplay_Click(POINT p) {
  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(p.x) + " " + std::to_string(p.y) +
                         " click 1 mousemove 0 0")
                            .c_str()),
            0);
}


// The musician offers the stand-in device with its check box: its row
// shows its name, its box empties and fills under the pointer, and the
// device closes and opens with it. Its soft synth's page then launches the
// device program with the toolbar button and quits it again.
TEST_F(RwDriverPageDisplay, TheMouseOffersADeviceAndLaunchesItsProgram) {
  RegisterStandIn();
  driver_ = new KvReWireMixerDriver();
  ASSERT_EQ(driver_->Initialize(reinterpret_cast<DWORD_PTR>(parent_), nullptr), S_OK);
  ASSERT_EQ(driver_->CreatePropertyPage(IID_IPropertyPage, page_.putVoid()), S_OK);
  IUnknown* driverObject = static_cast<IKvSoftSynthClass*>(driver_);
  ASSERT_EQ(page_->SetObjects(1, &driverObject), S_OK);
  HWND pane = Show();
  HWND list = GetDlgItem(pane, 1236);
  ASSERT_NE(list, nullptr);
  const std::u16string name = Plat_FromUtf8(StandIn_Name());
  int row = -1;
  for (int i = 0; i < static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); ++i)
    if (RwDpTest_Cell(list, i, 1) == name) row = i;
  ASSERT_GE(row, 0);
  ASSERT_EQ(RwDpTest_State(list, row), 2u) << "a first run offers every device";

  // The row shows its name once the window is on the screen.
  const RECT label = RwDpDisplay_ItemRect(list, row, LVIR_LABEL);
  RECT nameCell{};
  nameCell.top = 1;
  nameCell.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&nameCell));
  POINT nameAt{nameCell.left, nameCell.top};
  ClientToScreen(list, &nameAt);
  const RECT nameOnScreen{nameAt.x + 2, nameAt.y + 1, nameAt.x + 60, label.bottom - 1};
  EXPECT_TRUE(RwDpDisplay_PumpUntil(20000, [&] { return RwDpDisplay_Dark(nameOnScreen) > 10; }))
      << "the device's name never showed on its row";

  // Its box: a press empties it (the device closes), another fills it (the
  // device opens); the box's inside shows the check mark only when filled.
  const RECT icon = RwDpDisplay_ItemRect(list, row, LVIR_ICON);
  const RECT inside{icon.left - 12, icon.top + 4, icon.left - 4, icon.bottom - 4};
  const POINT box{icon.left - 8, (icon.top + icon.bottom) / 2};
  EXPECT_TRUE(RwDpDisplay_PumpUntil(5000, [&] { return RwDpDisplay_Dark(inside) > 3; })) << "no check mark shown";
  struct Press {
    UINT state;
    bool open;
  } presses[] = {{1, false}, {2, true}};
  for (const Press& p : presses) {
    RwDpDisplay_Click(box);
    EXPECT_TRUE(RwDpDisplay_PumpUntil(5000, [&] { return RwDpTest_State(list, row) == p.state; })) << p.state;
    EXPECT_EQ(driver_->Devices()[static_cast<size_t>(row)].handle != nullptr, p.open);
    EXPECT_EQ(driver_->Devices()[static_cast<size_t>(row)].enabled(), p.open);
    EXPECT_TRUE(RwDpDisplay_PumpUntil(5000, [&] { return (RwDpDisplay_Dark(inside) > 3) == p.open; }))
        << "the box does not show state " << p.state;
  }
  page_->Deactivate();
  page_->SetObjects(0, nullptr);
  page_ = nullptr;
  DestroyWindow(parent_window_);
  parent_window_ = nullptr;

  // The device's soft synth, as the host opens it, and its page's button.
  IKvSoftSynthDevice* out = OpenStandInSynth();
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->CreatePropertyPage(IID_IPropertyPage, page_.putVoid()), S_OK);
  IUnknown* synthObject = out;
  ASSERT_EQ(page_->SetObjects(1, &synthObject), S_OK);
  pane = Show();
  HWND toolbar = GetDlgItem(pane, 1293);
  ASSERT_NE(toolbar, nullptr);
  RECT button{};
  const LRESULT index = SendMessageW(toolbar, TB_COMMANDTOINDEX, 200, 0);
  ASSERT_GE(index, 0);
  SendMessageW(toolbar, TB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
  POINT launch{(button.left + button.right) / 2, (button.top + button.bottom) / 2};
  ClientToScreen(toolbar, &launch);
  RwDpDisplay_PumpUntil(500, [] { return false; });  // shown
  for (bool running : {true, false}) {
    RwDpDisplay_Click(launch);
    // A second process starts or ends: at most 20 s of real time.
    EXPECT_TRUE(RwDpDisplay_PumpUntil(20000, [&] {
      SendMessageW(pane, 0x8001, 0, 0);
      return (SendMessageW(toolbar, TB_ISBUTTONCHECKED, 200, 0) != 0) == running;
    })) << (running ? "the device program did not start" : "the device program did not quit");
  }
  ClosePage();
  out->Disconnect();
  out->Release();
}

}  // namespace
