// Each new page's edit, confirmed with OK, stored with Prefs_Save and read
// into a fresh record with Prefs_Load: what the page wrote is a setting the
// registry keeps, under the id the page meant.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/prefs/prefgrid.h"
#include "dialogs/prefs/prefs_audio.h"
#include "dialogs/prefs/prefs_display.h"
#include "dialogs/prefs/prefs_folders.h"
#include "dialogs/prefs/prefs_general.h"
#include "dialogs/prefs/prefs_internal.h"
#include "dialogs/prefs/prefs_midi.h"
#include "dialogs/prefs/prefs_other.h"
#include "dialogs/prefs/prefs_sync.h"
#include "dialogs/prefs/prefs_video.h"
#include "dialogs/prefsheet.h"
#include "platform/modules/module.h"
#include "platform/registry/registry_store.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/message.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/controls/spread.h"

namespace {

int RoundTrip_PickRed(HWND, KVDIBPIXEL* colour, LPARAM, KVCOLORPICKCHANGE, UINT, DWORD) {
  *colour = KVDIBPIXEL{0, 0, 1.0f, 1.0f};
  return 0;
}

int RoundTrip_Outputs(tKVSYNCPORT* ports, int capacity) {
  if (capacity < 1) return 0;
  ports[0] = tKVSYNCPORT{};
  lstrcpynW(ports[0].name, u"Clock Port", KVSYNC_NAMECHARS);
  return 1;
}
const tKVSYNCPAGEENGINE kRoundTripSync = {RoundTrip_Outputs, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const tKVVIDEOPAGEDEVICES kRoundTripNoVideo = {};
// No driver models and no MIDI ports: the Audio page's numbers and the MIDI
// page's automatic routing are settings of the record all the same.
HRESULT RoundTrip_NoModels(IEnumDriverModel** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT RoundTrip_NoDevice(DWORD, LPCWSTR, DWORD, DWORD) { return S_OK; }
const tKVAUDIOPAGEENGINE kRoundTripAudio = {RoundTrip_NoModels, RoundTrip_NoDevice, nullptr};
const tKVMIDIPAGEENGINE kRoundTripMidi = {
    [](tKVMIDIPAGEMODEL* m) -> HRESULT {
      *m = tKVMIDIPAGEMODEL{};
      return S_OK;
    },
    [](const tKVMIDIPAGEMODEL*) -> HRESULT { return S_OK; },
    [](HMENU, HWND, POINT) -> UINT { return 0; },
};

void RoundTrip_Command(HWND page, UINT id, UINT code) {
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(page, static_cast<int>(id))));
}
void RoundTrip_Type(HWND page, UINT id, const char16_t* text) {
  SetDlgItemTextW(page, static_cast<int>(id), text);
  RoundTrip_Command(page, id, EN_CHANGE);
}
void RoundTrip_Choose(HWND page, UINT id, WPARAM item) {
  SendDlgItemMessageW(page, static_cast<int>(id), CB_SETCURSEL, item, 0);
  RoundTrip_Command(page, id, CBN_SELCHANGE);
}

class PrefsRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("temp"));
    std::filesystem::create_directories(dir_.file("record"));
    Plat_RegistrySetFolder(dir_.file("registry").c_str());
    ASSERT_EQ(KvMetric_Open(&root_, u"RoundTrip", 0x05000000, nullptr), S_OK);
    Prefs_SetApplyServices(nullptr);
    DisplayPage_SetPicker(RoundTrip_PickRed);
    SyncPage_SetEngine(&kRoundTripSync);
    VideoPage_SetDevices(&kRoundTripNoVideo);
    AudioPage_SetEngine(&kRoundTripAudio);
    MidiPage_SetEngine(&kRoundTripMidi);
  }
  void TearDown() override {
    DisplayPage_SetPicker(nullptr);
    SyncPage_SetEngine(nullptr);
    VideoPage_SetDevices(nullptr);
    AudioPage_SetEngine(nullptr);
    MidiPage_SetEngine(nullptr);
    KvMetric_Close(root_);
    Plat_RegistrySetFolder(nullptr);
  }
  tarn_test::TempDir dir_;
  HKVMETRIC root_ = nullptr;
};

TEST_F(PrefsRoundTrip, EachPagesEditSurvivesOkSaveAndAFreshLoad) {
  const std::u16string record = dir_.winPath("record");
  struct Case {
    const char* what;
    UINT page;
    std::function<void(HWND)> edit;
    std::function<bool(const tKVPREFS&)> kept;
  };
  const Case cases[] = {
      {"General row 8", KVPREFPAGE_GENERAL,
       [](HWND page) {
         tKVSPREADNOTIFY n{};
         n.hdr = NMHDR{GetDlgItem(page, IDC_GENERAL_LIST), IDC_GENERAL_LIST, KVPREFGRID_NOTIFY_TOGGLE};
         n.row = 7;
         SendMessageW(page, WM_NOTIFY, IDC_GENERAL_LIST, reinterpret_cast<LPARAM>(&n));
       },
       [](const tKVPREFS& p) { return p.keepAudioPortsOpen == TRUE; }},
      {"General recent files", KVPREFPAGE_GENERAL,
       [](HWND page) { RoundTrip_Type(page, IDC_GENERAL_RECENT_COUNT, u"7"); },
       [](const tKVPREFS& p) { return p.maxRecentFiles == 7; }},
      {"Other loops", KVPREFPAGE_OTHER,
       [](HWND page) {
         RoundTrip_Type(page, IDC_OTHER_LOOPS, u"12");
         RoundTrip_Command(page, IDC_OTHER_LOOPS, EN_KILLFOCUS);
       },
       [](const tKVPREFS& p) { return p.previewLoopRepeats == 12; }},
      {"Display track colour", KVPREFPAGE_DISPLAY,
       [](HWND page) { RoundTrip_Command(page, IDC_DISPLAY_TRACK_COLOR, BN_CLICKED); },
       [](const tKVPREFS& p) { return p.trackColours[0] == RGB(255, 0, 0); }},
      {"Folders record", KVPREFPAGE_FOLDERS,
       [&](HWND page) {
         RoundTrip_Command(page, IDC_FOLDERS_SEPARATE, BN_CLICKED);
         SetDlgItemTextW(page, IDC_FOLDERS_RECORD, record.c_str());
         RoundTrip_Command(page, IDC_FOLDERS_RECORD, CBN_KILLFOCUS);
       },
       [&](const tKVPREFS& p) { return std::u16string(p.recordedMediaPath) == record && !p.useSingleMediaPath; }},
      {"Sync clock port", KVPREFPAGE_SYNC, [](HWND page) { RoundTrip_Choose(page, IDC_SYNC_CLOCK_OUT, 1); },
       [](const tKVPREFS& p) { return std::u16string(p.mclkOutputDeviceName) == u"Clock Port"; }},
      {"Video frame numbers", KVPREFPAGE_VIDEO, [](HWND page) { RoundTrip_Choose(page, IDC_VIDEO_FRAMENUMS, 2); },
       [](const tKVPREFS& p) { return p.drawVideoFrameNums && p.videoFrameNumFormat == 1; }},
      {"Audio loop bound and fade", KVPREFPAGE_AUDIO,
       [](HWND page) {
         SetDlgItemTextW(page, IDC_AUDIO_LOOP_HIGH, u"12.5");
         RoundTrip_Command(page, IDC_AUDIO_LOOP_HIGH, EN_KILLFOCUS);
         SetDlgItemTextW(page, IDC_AUDIO_FADE_TIME, u"25");
         RoundTrip_Command(page, IDC_AUDIO_FADE_TIME, EN_KILLFOCUS);
       },
       [](const tKVPREFS& p) { return p.loopLengthLimit == 12500 && p.edgeFadeTime == 25 * 10000LL; }},
      {"MIDI automatic routing", KVPREFPAGE_MIDI,
       [](HWND page) {
         CheckDlgButton(page, IDC_MIDI_AUTOROUTE, BST_CHECKED);
         RoundTrip_Command(page, IDC_MIDI_AUTOROUTE, BN_CLICKED);
       },
       [](const tKVPREFS& p) { return p.routeMIDIInputAutomatically != 0; }},
      {"Internal grid", KVPREFPAGE_INTERNAL,
       [](HWND page) {
         tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
         InternalPage_Filter(page, sheet, u"Maximum Recent Files");
         HWND grid = GetDlgItem(page, IDC_INTERNAL_GRID);
         tKVSPREADSOURCE src{};
         SendMessageW(grid, 0x0418, 0, reinterpret_cast<LPARAM>(&src));
         src.setCell(&src, 0, 1, 0, reinterpret_cast<LPARAM>(u"3"));
         NMHDR n{grid, IDC_INTERNAL_GRID, KVPREFGRID_NOTIFY_CHANGED};
         SendMessageW(page, WM_NOTIFY, IDC_INTERNAL_GRID, reinterpret_cast<LPARAM>(&n));
       },
       [](const tKVPREFS& p) { return p.maxRecentFiles == 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto live = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    lstrcpynW(live->tempFilesRoot, dir_.winPath("temp").c_str(), KVPREFS_PATHCHARS);
    tKVPREFSHEET* sheet = nullptr;
    HWND window = Prefs_BeginSheet(nullptr, live.get(), c.page, c.page == KVPREFPAGE_INTERNAL, &sheet);
    ASSERT_NE(window, nullptr);
    HWND page = reinterpret_cast<HWND>(SendMessageW(window, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(page, nullptr);
    c.edit(page);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    DestroyWindow(window);
    Prefs_EndSheet(sheet);
    EXPECT_TRUE(c.kept(*live)) << "OK reached the live record";
    ASSERT_EQ(Prefs_Save(live.get(), root_), 1);
    auto fresh = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    Prefs_Load(fresh.get(), root_, FALSE);
    EXPECT_TRUE(c.kept(*fresh)) << "a fresh load read it back";
  }
}

}  // namespace
