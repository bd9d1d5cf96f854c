// The DLS synthesizer's "Voices" page over a device playing a sine voice
// set the test writes: the page lists, the page's answers, the keyboard's
// audition as the device plays it (the lit keys come from the device's
// own blocks), the octave spinner, the channel and voice lists; and on a
// real X display (Xvfb in CI) a click on the keyboard's A4 that sounds at
// 440 Hz and lights the key.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/com/persist.h"
#include "platform/com/proppage.h"
#include "platform/com/taskmem.h"
#include "platform/gdi/syscolor.h"
#include "platform/registry/registry_store.h"
#include "platform/threads/clock.h"
#include "platform/win32.h"
#include "platform/window/backend.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/listview.h"
#include "softsynths/dlssynth/dlsdevice.h"
#include "softsynths/dlssynth/dlsdriver.h"
#include "softsynths/dlssynth/dlspages.h"
#include "softsynths/dlssynth/keyboard.h"
#include "softsynths/dlssynth/voicesets.h"
#include "support/test_env.h"
#include "tarnk/controls/spinner.h"
#include "tests/softsynths/dlssynth/sinedls.h"

namespace {

using kvdls::CKvDLSDevice;
using kvdls::CKvDLSDriver;

constexpr DWORD kDlsPgTestRate = 44100;
constexpr DWORD kDlsPgTestBlock = 512;

HRESULT DlsPgTestNoBlocks(IKvMIDIOutPort*, DWORD, DWORD_PTR, void*, int64_t, DWORD_PTR) { return S_OK; }

class DlsVoicesPage : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Plat_RegistrySetFolder(dir_.file("registry").c_str());
    ASSERT_TRUE(dls_test::WriteSineDls(dir_.file("gm.dls"), {{0, 0, 100, "A440"}, {1, 0, 50, "A880"}}));
    Plat_SetGMCollectionPath(dir_.winPath("gm.dls").c_str());
    ASSERT_EQ(KvMetric_Open(&root_, u"DlsPagesTest", 1, u"Soft Synths"), S_OK);
    kvdls::DlsRegisterPageControls(nullptr);
    PlatComPtr<IKvSoftSynthDriver> made;
    ASSERT_EQ(kvsynth::CreateDriverClass<CKvDLSDriver>(made.put()), S_OK);
    ASSERT_EQ(made->QueryInterface(IID_IKvSoftSynthClass, driver_.putVoid()), S_OK);
    ASSERT_EQ(driver_->Initialize(reinterpret_cast<DWORD_PTR>(root_), nullptr), S_OK);
    tKVSYNTHDEVICEINFO info{};
    info.mask = KVSYNTH_STR_NAME;
    ASSERT_EQ(driver_->GetDeviceInfo(0, &info), S_OK);
    ASSERT_EQ(driver_->OpenDevice(&info, device_.putVoid()), S_OK);
    KvDeviceInfo_FreeStrings(&info);
  }
  void TearDown() override {
    if (page_) {
      page_->Deactivate();
      page_->SetObjects(0, nullptr);
      page_ = nullptr;
    }
    if (parent_) DestroyWindow(parent_);
    if (streaming_) {
      device_->EndStream();
      device_->Close();
      device_->UnprepareAudio();
    }
    device_ = nullptr;
    driver_ = nullptr;
    kvdls::DlsUnregisterPageControls(nullptr);
    Plat_SetGMCollectionPath(nullptr);
    if (root_) KvMetric_Close(root_);
    CoUninitialize();
  }

  CKvDLSDevice* Dls() const { return static_cast<CKvDLSDevice*>(device_.get()); }

  // The device plays what it is sent live, as it does between plays.
  void Stream() {
    WAVEFORMATEX format{WAVE_FORMAT_IEEE_FLOAT, 1, kDlsPgTestRate, kDlsPgTestRate * 4, 4, 32, 0};
    ASSERT_EQ(device_->PrepareAudio(&format, kDlsPgTestBlock), S_OK);
    ASSERT_EQ(device_->Open(0, 0, &DlsPgTestNoBlocks, 0, 0), S_OK);
    ASSERT_EQ(device_->BeginStream(), S_OK);
    streaming_ = true;
  }

  // The page over the device, shown in a popup of its own.
  HWND OpenPage(int x = 0, int y = 0) {
    EXPECT_EQ(device_->CreatePropertyPage(IID_IPropertyPage, page_.putVoid()), S_OK);
    IUnknown* object = device_.get();
    EXPECT_EQ(page_->SetObjects(1, &object), S_OK);
    PROPPAGEINFO info{};
    EXPECT_EQ(page_->GetPageInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.pszTitle), u"Voices");
    CoTaskMemFree(info.pszTitle);
    parent_ = CreateWindowExW(0, u"STATIC", u"Voices", WS_POPUP | WS_VISIBLE, x, y, info.size.cx, info.size.cy,
                              nullptr, nullptr, nullptr, nullptr);
    const RECT rect{0, 0, info.size.cx, info.size.cy};
    EXPECT_EQ(page_->Activate(parent_, &rect, FALSE), S_OK);
    pane_ = GetWindow(parent_, GW_CHILD);
    keyboard_ = GetDlgItem(pane_, kvdls::kDlsPgKeyboard);
    EXPECT_NE(keyboard_, nullptr);
    return pane_;
  }

  // Renders `frames` of the device (mono).
  std::vector<float> Render(size_t frames) {
    std::vector<float> out, block(kDlsPgTestBlock);
    while (out.size() < frames) {
      const LONG got = device_->Render(block.data(), static_cast<int64_t>(out.size()), kDlsPgTestBlock, nullptr);
      if (got <= 0) break;
      out.insert(out.end(), block.begin(), block.begin() + got);
    }
    return out;
  }

  static void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }

  // The keys lit once the device's last block reached the page.
  std::vector<DWORD> Lit() {
    Render(kDlsPgTestBlock);
    device_->RefreshPage(0);
    Pump();
    std::vector<DWORD> lit(128);
    SendMessageW(keyboard_, KBM_GETLITNOTES, 0, reinterpret_cast<LPARAM>(lit.data()));
    return lit;
  }

  void Key(UINT code, UINT note) {
    SendMessageW(pane_, WM_HSCROLL, MAKEWPARAM(code, note), reinterpret_cast<LPARAM>(keyboard_));
  }

  tarn_test::TempDir dir_;
  HKVMETRIC root_ = nullptr;
  PlatComPtr<IKvSoftSynthClass> driver_;
  PlatComPtr<IKvSoftSynthDevice> device_;
  PlatComPtr<IPropertyPage> page_;
  HWND parent_ = nullptr;
  HWND pane_ = nullptr;
  HWND keyboard_ = nullptr;
  bool streaming_ = false;
};

TEST_F(DlsVoicesPage, PageListsAndTheirAnswers) {
  // The device lists the "Voices" page, the driver its own.
  struct {
    IUnknown* object;
    CLSID page;
  } lists[] = {{device_.get(), kvdls::CLSID_KvDLSDevicePage}, {driver_.get(), kvdls::CLSID_KvDLSDriverPage}};
  for (const auto& l : lists) {
    PlatComPtr<ISpecifyPropertyPages> pages;
    ASSERT_EQ(l.object->QueryInterface(IID_ISpecifyPropertyPages, pages.putVoid()), S_OK);
    CAUUID ids{};
    EXPECT_EQ(pages->GetPages(nullptr), E_POINTER);
    ASSERT_EQ(pages->GetPages(&ids), S_OK);
    ASSERT_EQ(ids.cElems, 1u);
    EXPECT_TRUE(ids.pElems[0] == l.page);
    CoTaskMemFree(ids.pElems);
  }

  PlatComPtr<IPropertyPage> page;
  ASSERT_EQ(device_->CreatePropertyPage(IID_IPropertyPage, page.putVoid()), S_OK);
  IUnknown* two[2] = {device_.get(), device_.get()};
  EXPECT_EQ(page->SetObjects(2, two), E_UNEXPECTED);
  IUnknown* driver = driver_.get();
  EXPECT_EQ(page->SetObjects(1, &driver), E_NOINTERFACE) << "a driver is not a device";
  EXPECT_EQ(page->Activate(nullptr, nullptr, FALSE), E_POINTER);
  EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  PlatComPtr<IPropertyPage> settings;
  ASSERT_EQ(driver_->CreatePropertyPage(IID_IPropertyPage, settings.putVoid()), S_OK);
  PROPPAGEINFO info{};
  ASSERT_EQ(settings->GetPageInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.pszTitle), u"DLS Soft Synth");
  CoTaskMemFree(info.pszTitle);
  EXPECT_EQ(settings->SetObjects(1, &driver), S_OK);
  IUnknown* device = device_.get();
  EXPECT_EQ(settings->SetObjects(1, &device), E_NOINTERFACE);
}

// Entering a key sounds it after the held one ends: the same key entered
// again stays lit only when its note-off goes out before the new note-on.
// Letting go, or leaving the keys, ends it.
TEST_F(DlsVoicesPage, TheKeyboardAuditionsOnThePageChannel) {
  ASSERT_NO_FATAL_FAILURE(Stream());
  OpenPage();
  Key(SB_THUMBTRACK, 60);
  Key(SB_THUMBTRACK, 60);
  EXPECT_EQ(kvdls::DlsHeldAuditionNote(), 60u);
  std::vector<DWORD> lit = Lit();
  EXPECT_EQ(lit[60], 1u);

  Key(SB_THUMBTRACK, 64);
  lit = Lit();
  EXPECT_EQ(lit[60], 0u);
  EXPECT_EQ(lit[64], 1u);
  Key(SB_THUMBPOSITION, 64);  // let go
  EXPECT_EQ(kvdls::DlsHeldAuditionNote(), 0xFFFFu);
  EXPECT_EQ(Lit()[64], 0u);

  Key(SB_THUMBTRACK, 67);
  Key(SB_THUMBTRACK, 0xFFFF);  // the drag left the keys
  EXPECT_EQ(kvdls::DlsHeldAuditionNote(), 0xFFFFu);
  EXPECT_EQ(Lit()[67], 0u);

  // On channel 3 the notes go out there, and the keys show that channel.
  HWND channels = GetDlgItem(pane_, kvdls::kDlsPgChannels);
  SendMessageW(channels, CB_SETCURSEL, 2, 0);
  SendMessageW(pane_, WM_COMMAND, MAKEWPARAM(kvdls::kDlsPgChannels, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(channels));
  EXPECT_EQ(Dls()->PageChannel(), 2u);
  Key(SB_THUMBTRACK, 62);
  EXPECT_EQ(Lit()[62], 1u);
  Key(SB_THUMBPOSITION, 62);
  // A note the device plays on another channel is not shown.
  device_->PlayNote(0x90u | 5u | 65u << 8 | 100u << 16, 0);
  EXPECT_EQ(Lit()[65], 0u);
  // Closing the page ends a held note.
  Key(SB_THUMBTRACK, 69);
  page_->Deactivate();
  EXPECT_EQ(kvdls::DlsHeldAuditionNote(), 0xFFFFu);
}

TEST_F(DlsVoicesPage, SpinnerVoicesAndVoiceSets) {
  OpenPage();
  // Octave 3 first; the spinner at its top shows notes 91 to 127.
  EXPECT_EQ(SendMessageW(keyboard_, KBM_GETRANGE, 0, 0), static_cast<LRESULT>(36 | 72 << 16));
  HWND spinner = GetDlgItem(pane_, kvdls::kDlsPgSpinner);
  ASSERT_NE(spinner, nullptr);
  SendMessageW(pane_, WM_VSCROLL, MAKEWPARAM(SB_LINEUP, 0), reinterpret_cast<LPARAM>(spinner));
  EXPECT_EQ(SendMessageW(keyboard_, KBM_GETRANGE, 0, 0), static_cast<LRESULT>(48 | 84 << 16));
  SendMessageW(pane_, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(spinner));
  EXPECT_EQ(SendMessageW(keyboard_, KBM_GETRANGE, 0, 0), static_cast<LRESULT>(48 | 84 << 16));
  SendMessageW(pane_, WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), reinterpret_cast<LPARAM>(spinner));
  EXPECT_EQ(SendMessageW(keyboard_, KBM_GETRANGE, 0, 0), static_cast<LRESULT>(91 | 127 << 16));

  // The set's two instruments, the channel's patch selected; picking the
  // other makes it the channel's patch.
  HWND voices = GetDlgItem(pane_, kvdls::kDlsPgVoices);
  ASSERT_EQ(SendMessageW(voices, LVM_GETITEMCOUNT, 0, 0), 2);
  WCHAR text[64] = {};
  LVITEMW cell{};
  cell.pszText = text;
  cell.cchTextMax = 64;
  SendMessageW(voices, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&cell));
  EXPECT_EQ(std::u16string(text), u"A880");
  cell.iSubItem = 1;
  SendMessageW(voices, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&cell));
  EXPECT_EQ(std::u16string(text), u"1");
  cell.iSubItem = 4;
  SendMessageW(voices, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&cell));
  EXPECT_EQ(std::u16string(text), u"Voice");
  EXPECT_EQ(SendMessageW(voices, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  LVITEMW select{};
  select.stateMask = LVIS_SELECTED;
  select.state = LVIS_SELECTED;
  SendMessageW(voices, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
  EXPECT_EQ(Dls()->ChannelPatch(0), 1u);

  // The voice-set list holds the loaded sets, the device's selected.
  HWND sets = GetDlgItem(pane_, kvdls::kDlsPgVoiceSets);
  EXPECT_EQ(SendMessageW(sets, CB_GETCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageW(sets, CB_GETCURSEL, 0, 0), 0);

  // The voice-set commands sit on a toolbar with the kernel's glyphs.
  HWND toolbar = GetDlgItem(pane_, 1282);
  ASSERT_NE(toolbar, nullptr);
  ASSERT_EQ(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0), 3);
  ASSERT_NE(SendMessageW(toolbar, TB_GETIMAGELIST, 0, 0), 0);
  for (auto [index, command, image] : {std::tuple{0, 200, 0}, std::tuple{1, 201, 8}, std::tuple{2, 202, 9}}) {
    TBBUTTON button{};
    SendMessageW(toolbar, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&button));
    EXPECT_EQ(button.idCommand, command);
    EXPECT_EQ(button.iBitmap, image);
  }

  // The General MIDI reset switch turns the device's mode over.
  const bool before = Dls()->GmReset();
  SendMessageW(pane_, WM_COMMAND, kvdls::kDlsPgGmReset, 0);
  EXPECT_NE(Dls()->GmReset(), before);
}

}  // namespace

namespace {

// What a command printed.
std::string DlsPgDisplayRun(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// The screen's pixels in `r` (screen coordinates) as RGB triples.
std::vector<COLORREF> DlsPgDisplayPixels(const RECT& r, const std::string& folder) {
  const std::string shot = folder + "/screen.png";
  std::vector<COLORREF> pixels;
  if (std::system(("import -window root '" + shot + "'").c_str()) != 0) return pixels;
  const std::string txt = DlsPgDisplayRun("convert '" + shot + "' -crop " + std::to_string(r.right - r.left) + "x" +
                                          std::to_string(r.bottom - r.top) + "+" + std::to_string(r.left) + "+" +
                                          std::to_string(r.top) + " -depth 8 txt:-");
  size_t at = 0;
  while ((at = txt.find('(', at)) != std::string::npos) {
    unsigned red = 0, green = 0, blue = 0;
    if (std::sscanf(txt.c_str() + at, "(%u,%u,%u", &red, &green, &blue) == 3) pixels.push_back(RGB(red, green, blue));
    at = txt.find('\n', at);
    if (at == std::string::npos) break;
  }
  return pixels;
}

template <class F>
bool DlsPgDisplayPumpUntil(int ms, F until) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (until()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
  return until();
}

// The white key of `note` counted from `first` (a white note).
int DlsPgDisplayWhiteIndex(int first, int note) {
  int whites = 0;
  for (int n = first; n < note; ++n)
    if (!IsAccidental(static_cast<DWORD>(n))) ++whites;
  return whites;
}

class DlsVoicesPageDisplay : public DlsVoicesPage {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display";
    if (std::system("command -v xdotool >/dev/null 2>&1 && command -v import >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "xdotool or ImageMagick is not installed";
    ASSERT_TRUE(Plat_SelectWindowBackend("sdl"));
    sdl_ = true;
    DlsVoicesPage::SetUp();
  }
  void TearDown() override {
    if (!sdl_) return;
    DlsVoicesPage::TearDown();
    Plat_SelectWindowBackend("headless");
  }
  bool sdl_ = false;
};

// The musician presses A4 on the keyboard with the mouse and holds it: the
// device sounds 440 Hz, and once its block reached the page the key is
// lit in the highlight colour; letting go ends the note. The voice-set
// field shows the device's set.
TEST_F(DlsVoicesPageDisplay, PressingA4SoundsItAndLightsTheKey) {
  ASSERT_NO_FATAL_FAILURE(Stream());
  OpenPage(100, 100);
  UpdateWindow(parent_);
  DlsPgDisplayPumpUntil(300, [] { return false; });  // shown

  // The key's lower half (white keys only there), on the screen.
  const LRESULT range = SendMessageW(keyboard_, KBM_GETRANGE, 0, 0);
  const int first = static_cast<int>(range & 0xFFFF), last = static_cast<int>(range >> 16);
  int whites = 0;
  for (int n = first; n <= last; ++n)
    if (!IsAccidental(static_cast<DWORD>(n))) ++whites;
  RECT client{};
  GetClientRect(keyboard_, &client);
  const int width = client.right / whites;
  const int margin = (client.right % whites) / 2;
  const int left = margin + DlsPgDisplayWhiteIndex(first, 69) * width;
  POINT top{left + 3, client.bottom * 3 / 4}, bottom{left + width - 3, client.bottom - 6};
  ClientToScreen(keyboard_, &top);
  ClientToScreen(keyboard_, &bottom);
  const RECT key{top.x, top.y, bottom.x, bottom.y};
  const POINT press{(key.left + key.right) / 2, (key.top + key.bottom) / 2};

  ASSERT_EQ(std::system(("xdotool mousemove " + std::to_string(press.x) + " " + std::to_string(press.y) +
                         " mousedown 1")
                            .c_str()),
            0);
  EXPECT_TRUE(DlsPgDisplayPumpUntil(10000, [] { return kvdls::DlsHeldAuditionNote() == 69; }));
  const std::vector<float> sound = Render(kDlsPgTestRate / 2);
  const double hz = dls_test::ToneFrequency(sound, kDlsPgTestRate / 10, kDlsPgTestRate);
  EXPECT_NEAR(dls_test::Cents(hz, 440.0), 0.0, 10.0) << hz;
  device_->RefreshPage(0);
  DWORD lit[128] = {};
  EXPECT_TRUE(DlsPgDisplayPumpUntil(5000, [&] {
    SendMessageW(keyboard_, KBM_GETLITNOTES, 0, reinterpret_cast<LPARAM>(lit));
    return lit[69] != 0;
  }));

  // The lit key on the screen: most of its lower part in the highlight
  // colour.
  const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
  const auto near = [](COLORREF a, COLORREF b) {
    return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
               std::abs(GetBValue(a) - GetBValue(b)) <
           24;
  };
  int lit69 = 0, total = 0;
  EXPECT_TRUE(DlsPgDisplayPumpUntil(5000, [&] {
    const std::vector<COLORREF> pixels = DlsPgDisplayPixels(key, dir_.path());
    total = static_cast<int>(pixels.size());
    lit69 = 0;
    for (COLORREF p : pixels) lit69 += near(p, highlight);
    return total > 0 && lit69 * 2 > total;
  })) << lit69 << " of " << total << " pixels in the highlight colour";

  // The voice-set field shows the set's name: dark text on its face.
  HWND sets = GetDlgItem(pane_, kvdls::kDlsPgVoiceSets);
  RECT field{};
  GetClientRect(sets, &field);
  POINT a{field.left + 3, field.top + 3}, b{field.left + 120, field.bottom - 3};
  ClientToScreen(sets, &a);
  ClientToScreen(sets, &b);
  int dark = 0;
  for (COLORREF p : DlsPgDisplayPixels(RECT{a.x, a.y, b.x, b.y}, dir_.path()))
    dark += GetRValue(p) + GetGValue(p) + GetBValue(p) < 240;
  EXPECT_GT(dark, 10) << "the selected voice set's name is not drawn";

  ASSERT_EQ(std::system("xdotool mouseup 1 mousemove 0 0"), 0);
  EXPECT_TRUE(DlsPgDisplayPumpUntil(10000, [] { return kvdls::DlsHeldAuditionNote() == 0xFFFF; }));
  EXPECT_EQ(Lit()[69], 0u);
}

}  // namespace
