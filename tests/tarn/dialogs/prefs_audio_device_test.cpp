// The Audio page over the real engine and the manual clock: with two
// virtual outputs the classic driver's combos take a choice, the sound
// mapper's port picked there switches the model, and Apply reopens the
// output with the new buffering (a previewed tone comes out behind 0.5 s
// of queued frames instead of 0.1 s). With a ReWire mixer open in this
// process the in-tree ReWire driver is listed, and its own settings page,
// hosted by Advanced..., marks the sheet changed once a setting changed.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/prefs/driverpage.h"
#include "dialogs/prefs/prefs_audio.h"
#include "dialogs/prefsheet.h"
#include "playback/audioconfigapply.h"
#include "platform/files/pathmap.h"
#include "platform/modules/module.h"
#include "platform/rewire/rewire.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/message.h"
#include "platform/window/propsheet.h"
#include "platform/window/scrollbar.h"
#include "project/buses.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/engine/engine.h"
#include "tests/tarn/dialogs/engine_device_fixture.h"

namespace {

constexpr DWORD kAudioDeviceRate = 44100;

// Half a second of a 440 Hz tone at half scale, 16-bit stereo.
std::string AudioDevice_Tone() {
  const uint32_t frames = kAudioDeviceRate / 2, bytes = frames * 4;
  std::string wav;
  auto word = [&](uint32_t v, int size) {
    for (int i = 0; i < size; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  wav += "RIFF";
  word(36 + bytes, 4);
  wav += "WAVEfmt ";
  word(16, 4);
  word(1, 2);
  word(2, 2);
  word(kAudioDeviceRate, 4);
  word(kAudioDeviceRate * 4, 4);
  word(4, 2);
  word(16, 2);
  wav += "data";
  word(bytes, 4);
  for (uint32_t i = 0; i < frames; ++i) {
    const auto v = static_cast<int16_t>(16384.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / kAudioDeviceRate));
    word(static_cast<uint16_t>(v), 2);
    word(static_cast<uint16_t>(v), 2);
  }
  return wav;
}

// The engine started as the program starts it: the first project adopts
// the default audio configuration.
class AudioPageEngineTest : public tarn_test::EngineDeviceTest {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    EngineDeviceTest::SetUp();
    if (HasFatalFailure()) return;
    Project_InitAudioConfig(&project_->audioConfig);
    ASSERT_EQ(Project_AdoptAudioConfig(project_, nullptr), S_OK);
    Prefs_SetApplyServices(nullptr);
    AudioPage_SetEngine(nullptr);
  }
  void TearDown() override {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    EngineDeviceTest::TearDown();
  }
  // The sheet on the Audio page over the program's own record.
  HWND Open() {
    window_ = Prefs_BeginSheet(nullptr, &g_kvPrefs, KVPREFPAGE_AUDIO, FALSE, &sheet_);
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  std::u16string ComboText(int id, LRESULT item = -1) {
    HWND combo = GetDlgItem(page_, id);
    if (item < 0) item = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    WCHAR text[128] = {};
    if (item >= 0) SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text));
    return text;
  }
  bool ApplyEnabled() { return IsWindowEnabled(GetDlgItem(window_, ID_APPLY_NOW)) != 0; }

  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

// "Speakers" logs its opens and closes; "Headphones" gives the classic
// driver a second port.
class PrefsAudioDevice : public AudioPageEngineTest {
 protected:
  void Prepare(PlatVirtualSoundConfig* config, std::string*) override {
    config->waveOut[0].openLog = log_.file("speakers.log");
    PlatVirtualWave phones;
    phones.name = u"Headphones";
    config->waveOut.push_back(phones);
  }
  // How often "Speakers" was opened so far.
  size_t Opens() {
    const std::string text = tarn_test::ReadFile(log_.file("speakers.log"));
    size_t n = 0;
    for (size_t at = 0; (at = text.find("open ", at)) != std::string::npos; at += 5) ++n;
    return n;
  }
  // The tone loaded and previewed: the seconds "Speakers" played before
  // the tone came out, or -1 when it did not within `ms` of the clock. The
  // tone waits behind what the output held queued when it started.
  double ToneDelay(int ms) {
    const size_t from = sound_->Captured(0).size();
    if (PreviewPlayer_Load(dir_.winPath("tone.wav").c_str()) != S_OK) return -1;
    PreviewPlayer_PlayDefault();
    const bool heard = RunUntilPeak(ms, 8000, from) > 8000;
    PreviewPlayer_Stop(TRUE);
    if (!heard) return -1;
    const std::vector<BYTE> bytes = sound_->Captured(0);
    for (size_t i = from & ~static_cast<size_t>(3); i + 1 < bytes.size(); i += 4) {
      const int v = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
      if (v > 8000 || v < -8000) return static_cast<double>(i - from) / 4 / kAudioDeviceRate;
    }
    return -1;
  }
  tarn_test::TempDir log_;
};

TEST_F(PrefsAudioDevice, APortOfAnotherModelSwitchesTheModelAndApplyReopensTheOutputWithTheNewBuffering) {
  ASSERT_TRUE(tarn_test::WriteFile(dir_.file("tone.wav"), AudioDevice_Tone()));
  ASSERT_EQ(g_kvPrefs.mixerBuffer, 1000000);
  const double before = ToneDelay(400);
  ASSERT_GE(before, 0) << "the classic driver's output played nothing";
  EXPECT_NEAR(before, 0.1, 0.01) << "the output holds 0.1 s";

  ASSERT_NE(Open(), nullptr);
  const std::u16string mapper = ComboText(IDC_AUDIO_MODEL, 0);
  ASSERT_NE(ComboText(IDC_AUDIO_MODEL), mapper) << "the classic driver is the model in use";
  // The mapper's one port, then the classic driver's two: the combo takes
  // a choice, as the classic driver has more than one port.
  HWND front = GetDlgItem(page_, IDC_AUDIO_FRONT);
  ASSERT_EQ(SendMessageW(front, CB_GETCOUNT, 0, 0), 3);
  ASSERT_TRUE(IsWindowEnabled(front));
  SendMessageW(front, CB_SETCURSEL, 0, 0);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_AUDIO_FRONT, CBN_SELCHANGE), reinterpret_cast<LPARAM>(front));
  EXPECT_EQ(sheet_->pPrefs->mixerDriverModel, static_cast<LONG>(KVDRV_SOUNDMAPPER));
  EXPECT_EQ(ComboText(IDC_AUDIO_MODEL), mapper) << "the device type follows the port";
  HWND buffer = GetDlgItem(page_, IDC_AUDIO_BUFFER);
  SendMessageW(page_, WM_HSCROLL, MAKEWPARAM(SB_BOTTOM, 0), reinterpret_cast<LPARAM>(buffer));
  EXPECT_EQ(sheet_->pPrefs->mixerBuffer, 5000000);
  EXPECT_EQ(g_kvPrefs.mixerDriverModel, static_cast<LONG>(KVDRV_CLASSICWAVE)) << "nothing applied before Apply";
  ASSERT_TRUE(ApplyEnabled());

  const size_t opened = Opens();
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(ID_APPLY_NOW, BN_CLICKED), 0);
  EXPECT_FALSE(ApplyEnabled());
  EXPECT_EQ(g_kvPrefs.mixerDriverModel, static_cast<LONG>(KVDRV_SOUNDMAPPER));
  EXPECT_EQ(g_kvPrefs.mixerBuffer, 5000000);
  AUDIODRVMODEL running = KVDRV_CLASSICWAVE;
  ASSERT_EQ(Mixer_GetDriverModelandName(&running, nullptr, 0), S_OK);
  EXPECT_EQ(running, KVDRV_SOUNDMAPPER) << "the engine's mixer runs the new model";
  EXPECT_GT(Opens(), opened) << "Apply reopened the output";

  const double after = ToneDelay(1500);
  ASSERT_GE(after, 0) << "the output played nothing after Apply";
  EXPECT_NEAR(after, 0.5, 0.01) << "the output holds 0.5 s";
}

// A ReWire mixer of this process, opened before the engine starts: the
// engine's driver list then loads the in-tree ReWire driver from the
// program's "Audio Hardware Drivers", and the driver finds the mixer
// running and the program's device open in it.
class PrefsAudioReWire : public AudioPageEngineTest {
 protected:
  void Prepare(PlatVirtualSoundConfig*, std::string* driverFolder) override {
    // The link's named objects are this run's own.
    setenv("TARN_REWIRE_SCOPE", ("pad" + std::to_string(getpid())).c_str(), 1);
    *driverFolder = tarn_test::BinDir() + "/Audio Hardware Drivers";
    engine_ = LoadLibraryW(Plat_FromUtf8(tarn_test::BinDir() + "/ReWire.dll").c_str());
    ASSERT_NE(engine_, nullptr);
    const std::string module = Plat_ToAnsi(Plat_LinuxToWinPath(*driverFolder + "/TarnReWire.dll"));
    ASSERT_EQ(Entry<RWPRegisterDeviceImp_t>("RWPRegisterDeviceImp")(module.c_str()), RW_OK);
    RwOpenBlock block{sizeof(RwOpenBlock), {sizeof(RwAudioBlock), kAudioDeviceRate, 512}};
    ASSERT_EQ(Entry<RWM2OpenImp_t>("RWM2OpenImp")(RW_MIXER_API_VERSION, &block), RW_OK);
    mixerOpen_ = true;
    int32_t count = 0;
    ASSERT_EQ(Entry<RWM2GetDeviceCountImp_t>("RWM2GetDeviceCountImp")(&count), RW_OK);
    auto info = std::make_unique<RwDeviceInfoBlock>();
    int32_t index = -1;
    for (int32_t i = 0; i < count && index < 0; ++i) {
      std::memset(info.get(), 0, sizeof *info);
      info->size = sizeof *info;
      if (Entry<RWM2GetDeviceInfoImp_t>("RWM2GetDeviceInfoImp")(i, info.get()) == RW_OK &&
          std::string(info->name) == "TARN Pro 5.0")
        index = i;
    }
    ASSERT_GE(index, 0) << "the mixer does not list the program's device";
    ASSERT_EQ(Entry<RWM2OpenDeviceImp_t>("RWM2OpenDeviceImp")(index, &device_), RW_OK);
  }
  void TearDown() override {
    AudioPageEngineTest::TearDown();
    if (device_) Entry<RWM2CloseDeviceImp_t>("RWM2CloseDeviceImp")(device_);
    if (mixerOpen_) Entry<RWM2CloseImp_t>("RWM2CloseImp")();
    if (engine_) FreeLibrary(engine_);
    unsetenv("TARN_REWIRE_SCOPE");
  }
  template <typename T>
  T Entry(const char* name) {
    return reinterpret_cast<T>(GetProcAddress(engine_, name));
  }

  HMODULE engine_ = nullptr;
  RwDeviceHandle device_ = nullptr;
  bool mixerOpen_ = false;
};

// The driver's page inside the Advanced dialog, driven from the dialog's
// modal loop: once it shows, the stereo-port field is given a value and
// left, then OK is pressed.
constexpr int kAudioReWireStereoField = 1251;
struct AudioReWireScript {
  HHOOK hook = nullptr;
  bool changeValue = false;
  std::u16string shown;
  int pages = 0;
};
AudioReWireScript* g_audioReWireScript = nullptr;

HWND AudioReWire_Pane(HWND dialog) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (GetDlgItem(child, kAudioReWireStereoField)) return child;
  return nullptr;
}

LRESULT CALLBACK AudioReWire_Hook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  AudioReWireScript& s = *g_audioReWireScript;
  HWND pane = nullptr;
  if (code == HC_ACTION && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, IDC_DRIVERPAGE_LINE) &&
      (pane = AudioReWire_Pane(m->hwnd)) != nullptr) {
    ++s.pages;
    HWND field = GetDlgItem(pane, kAudioReWireStereoField);
    WCHAR text[32] = {};
    GetWindowTextW(field, text, 32);
    s.shown = text;
    const int ports = std::atoi(Plat_ToUtf8(text).c_str());
    const std::u16string typed = s.changeValue ? Plat_FromUtf8(std::to_string(ports + 1)) : s.shown;
    SetWindowTextW(field, typed.c_str());
    SendMessageW(pane, WM_COMMAND, MAKEWPARAM(kAudioReWireStereoField, EN_KILLFOCUS), reinterpret_cast<LPARAM>(field));
    PostMessageW(m->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  return CallNextHookEx(s.hook, code, wParam, lParam);
}

TEST_F(PrefsAudioReWire, TheDriversOwnPageHostedByAdvancedMarksThePageChangedOnceASettingChanged) {
  AudioReWireScript script;
  g_audioReWireScript = &script;
  script.hook = SetWindowsHookExW(WH_CALLWNDPROC, AudioReWire_Hook, nullptr, 0);
  ASSERT_NE(script.hook, nullptr);
  struct Unhook {
    ~Unhook() {
      UnhookWindowsHookEx(g_audioReWireScript->hook);
      g_audioReWireScript = nullptr;
    }
  } unhook;
  // The driver's model chosen as the program's device type.
  g_kvPrefs.mixerDriverModel = static_cast<LONG>(KVDRV_HOSTDEVICE);
  for (const bool change : {false, true}) {
    SCOPED_TRACE(change ? "a new value" : "the value it had");
    script.changeValue = change;
    script.pages = 0;
    ASSERT_NE(Open(), nullptr);
    AUDIODRVMODEL listed = 0;
    HWND models = GetDlgItem(page_, IDC_AUDIO_MODEL);
    auto* model = reinterpret_cast<IMixerDriverModel*>(
        SendMessageW(models, CB_GETITEMDATA, static_cast<WPARAM>(SendMessageW(models, CB_GETCURSEL, 0, 0)), 0));
    ASSERT_NE(model, nullptr);
    model->GetModelId(&listed);
    ASSERT_EQ(listed, KVDRV_HOSTDEVICE) << "the ReWire driver is not listed";
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_AUDIO_ADVANCED))) << "the driver offers no page";
    ASSERT_FALSE(ApplyEnabled());
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_AUDIO_ADVANCED, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page_, IDC_AUDIO_ADVANCED)));
    ASSERT_EQ(script.pages, 1) << "Advanced... showed no page of the driver's";
    EXPECT_FALSE(script.shown.empty());
    EXPECT_EQ(ApplyEnabled(), change);
    EXPECT_EQ(sheet_->fDirty != 0, change);
    EXPECT_EQ(sheet_->fDeviceChanged != 0, change);
    EXPECT_EQ((sheet_->dwEngineChange & KVPREFS_ENGINE_BUFFERING) != 0, change);
    DestroyWindow(window_);
    window_ = nullptr;
    Prefs_EndSheet(sheet_);
    sheet_ = nullptr;
  }
}

}  // namespace
