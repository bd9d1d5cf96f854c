// Each new page's edit, confirmed with OK, stored with Prefs_Save and read
// into a fresh record with Prefs_Load: what the page wrote is a setting the
// registry keeps, under the id the page meant. The Keyboard page's bindings
// go to the key-binding file instead, written as the program writes it.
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
#include "shell/hotkey2.h"
#include "shell/keys.h"
#include "shell/keyspage.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/controls/spread.h"

namespace {

// Answers the Display page's colour choice at once, so no dialog waits for a user. The third
// member is red: its 1.0f is what the Display case later expects as RGB(255, 0, 0).
int RoundTrip_PickRed(HWND, KVDIBPIXEL* colour, LPARAM, KVCOLORPICKCHANGE, UINT, DWORD) {
  *colour = KVDIBPIXEL{0, 0, 1.0f, 1.0f};
  return 0;
}

// Reports a single output port. The capacity test comes first because ports[0] may not be written
// when the caller has no room.
int RoundTrip_Outputs(tKVSYNCPORT* ports, int capacity) {
  if (capacity < 1) return 0;
  ports[0] = tKVSYNCPORT{};
  lstrcpynW(ports[0].name, u"Clock Port", KVSYNC_NAMECHARS);
  return 1;
}
// Only the first of the seven entries, the output list, is filled. The Sync case still chooses a
// port and confirms with OK, so it runs those steps with the other entries null.
const tKVSYNCPAGEENGINE kRoundTripSync = {RoundTrip_Outputs, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const tKVVIDEOPAGEDEVICES kRoundTripNoVideo = {};
// No driver models and no MIDI ports: the Audio page's numbers and the MIDI
// page's automatic routing are settings of the record all the same.
HRESULT RoundTrip_NoModels(IEnumDriverModel** out) {
  *out = nullptr;
  // The failure is returned with the out pointer already cleared, so the caller cannot pick up a
  // stale enumerator.
  return E_NOINTERFACE;
}
HRESULT RoundTrip_NoDevice(DWORD, LPCWSTR, DWORD, DWORD) { return S_OK; }
const tKVAUDIOPAGEENGINE kRoundTripAudio = {RoundTrip_NoModels, RoundTrip_NoDevice, nullptr};
// The first call hands the page an empty model and reports success, the second accepts whatever is
// written back, and the menu call answers 0 without showing anything.
const tKVMIDIPAGEENGINE kRoundTripMidi = {
    [](tKVMIDIPAGEMODEL* m) -> HRESULT {
      *m = tKVMIDIPAGEMODEL{};
      return S_OK;
    },
    [](const tKVMIDIPAGEMODEL*) -> HRESULT { return S_OK; },
    [](HMENU, HWND, POINT) -> UINT { return 0; },
};

// Sends the page the WM_COMMAND a control would send its parent, with the control's handle in
// lParam. SendMessageW returns after the handler has run, so a test can look at the result on its
// next line.
void RoundTrip_Command(HWND page, UINT id, UINT code) {
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(page, static_cast<int>(id))));
}
// The text goes in before EN_CHANGE is reported, because the page's handler reads the control.
void RoundTrip_Type(HWND page, UINT id, const char16_t* text) {
  SetDlgItemTextW(page, static_cast<int>(id), text);
  RoundTrip_Command(page, id, EN_CHANGE);
}
// CB_SETCURSEL does not notify the parent, so the selection change has to be reported by hand.
// Items count from 0.
void RoundTrip_Choose(HWND page, UINT id, WPARAM item) {
  SendDlgItemMessageW(page, static_cast<int>(id), CB_SETCURSEL, item, 0);
  RoundTrip_Command(page, id, CBN_SELCHANGE);
}

// Keeps the registry and the folders the cases use under one temporary directory, and puts small
// fake engines behind the pages so that no real device is needed.
class PrefsRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("temp"));
    std::filesystem::create_directories(dir_.file("record"));
    // The registry folder has to be set before KvMetric_Open, or root_ would be opened outside the
    // test's directory.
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
    // The setters change state that outlasts the fixture, so what SetUp installed is taken out
    // again for the tests that follow in the same process.
    DisplayPage_SetPicker(nullptr);
    SyncPage_SetEngine(nullptr);
    VideoPage_SetDevices(nullptr);
    AudioPage_SetEngine(nullptr);
    MidiPage_SetEngine(nullptr);
    // The key is closed while the registry still points at the test's folder, the reverse of the
    // order in SetUp.
    KvMetric_Close(root_);
    Plat_RegistrySetFolder(nullptr);
  }
  tarn_test::TempDir dir_;
  HKVMETRIC root_ = nullptr;
};

// Every case runs the same path: a sheet opened on its page, the edit, OK, a check of the live
// record, a save, and the same check on a record loaded afresh. Both records start from the
// defaults, so a new case must pick a value that differs from its default; otherwise kept would
// hold even if nothing had been stored.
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
         // Rows count from 0, so 7 is the eighth row.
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
         // The typed number is followed by the loss of focus, as when a user leaves the field.
         RoundTrip_Command(page, IDC_OTHER_LOOPS, EN_KILLFOCUS);
       },
       [](const tKVPREFS& p) { return p.previewLoopRepeats == 12; }},
      {"Display track colour", KVPREFPAGE_DISPLAY,
       [](HWND page) { RoundTrip_Command(page, IDC_DISPLAY_TRACK_COLOR, BN_CLICKED); },
       [](const tKVPREFS& p) { return p.trackColours[0] == RGB(255, 0, 0); }},
      {"Folders record", KVPREFPAGE_FOLDERS,
       [&](HWND page) {
         // Separate folders are chosen before the record folder is entered; kept checks both
         // results, the path and the cleared useSingleMediaPath.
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
         // The typed 12.5 is kept in thousandths, as 12500, and the typed 25 is kept as 25 * 10000
         // = 250000. Both fields are taken over on EN_KILLFOCUS.
         SetDlgItemTextW(page, IDC_AUDIO_LOOP_HIGH, u"12.5");
         RoundTrip_Command(page, IDC_AUDIO_LOOP_HIGH, EN_KILLFOCUS);
         SetDlgItemTextW(page, IDC_AUDIO_FADE_TIME, u"25");
         RoundTrip_Command(page, IDC_AUDIO_FADE_TIME, EN_KILLFOCUS);
       },
       [](const tKVPREFS& p) { return p.loopLengthLimit == 12500 && p.edgeFadeTime == 25 * 10000LL; }},
      {"MIDI automatic routing", KVPREFPAGE_MIDI,
       [](HWND page) {
         // CheckDlgButton sets the mark without telling the page, so the click is reported
         // separately.
         CheckDlgButton(page, IDC_MIDI_AUTOROUTE, BST_CHECKED);
         RoundTrip_Command(page, IDC_MIDI_AUTOROUTE, BN_CLICKED);
       },
       [](const tKVPREFS& p) { return p.routeMIDIInputAutomatically != 0; }},
      {"Internal grid", KVPREFPAGE_INTERNAL,
       [](HWND page) {
         tKVPREFSHEET* sheet = PrefsPage_Sheet(page);
         // Filtering by the setting's name brings it to a known place in the grid, which lets the
         // fixed cell position below reach it.
         InternalPage_Filter(page, sheet, u"Maximum Recent Files");
         HWND grid = GetDlgItem(page, IDC_INTERNAL_GRID);
         tKVSPREADSOURCE src{};
         // The grid fills src in answer to this message; until then its setCell pointer is null
         // and must not be called.
         SendMessageW(grid, 0x0418, 0, reinterpret_cast<LPARAM>(&src));
         src.setCell(&src, 0, 1, 0, reinterpret_cast<LPARAM>(u"3"));
         // The cell was written through the source and not by typing, so the test itself sends the
         // page the change notice.
         NMHDR n{grid, IDC_INTERNAL_GRID, KVPREFGRID_NOTIFY_CHANGED};
         SendMessageW(page, WM_NOTIFY, IDC_INTERNAL_GRID, reinterpret_cast<LPARAM>(&n));
       },
       [](const tKVPREFS& p) { return p.maxRecentFiles == 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own live record, so one page's edit cannot satisfy another page's check:
    // two cases write maxRecentFiles, one with 7 and one with 3.
    auto live = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    lstrcpynW(live->tempFilesRoot, dir_.winPath("temp").c_str(), KVPREFS_PATHCHARS);
    tKVPREFSHEET* sheet = nullptr;
    HWND window = Prefs_BeginSheet(nullptr, live.get(), c.page, c.page == KVPREFPAGE_INTERNAL, &sheet);
    ASSERT_NE(window, nullptr);
    HWND page = reinterpret_cast<HWND>(SendMessageW(window, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(page, nullptr);
    c.edit(page);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The window goes before the sheet record, since the pages reach that record through
    // PrefsPage_Sheet while they exist.
    DestroyWindow(window);
    Prefs_EndSheet(sheet);
    // Checking here, before the save, tells a page that lost its edit from a store that did.
    EXPECT_TRUE(c.kept(*live)) << "OK reached the live record";
    ASSERT_EQ(Prefs_Save(live.get(), root_), 1);
    auto fresh = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    Prefs_Load(fresh.get(), root_, FALSE);
    EXPECT_TRUE(c.kept(*fresh)) << "a fresh load read it back";
  }
}

// The bindings live outside the record: an Assign confirmed with OK is in
// the file the program writes at exit (Keys_SaveAll writes the same tables
// to the program's own folder), and a fresh load of that file has it.
TEST_F(PrefsRoundTrip, AKeyboardAssignmentSurvivesOkTheBindingFileAndAFreshLoad) {
  // Nothing has written this file yet, and the load must still succeed.
  const std::u16string file = dir_.winPath("keyboard.ini");
  ASSERT_EQ(Keys_LoadAllFrom(file.c_str()), S_OK);
  // The page opens on the Global context, the table in which the free key is looked up and the
  // result is checked.
  KeysPage_SetKeptContext(KVKEYS_GLOBAL);
  // A failed ASSERT returns from the test at once; the destructor frees the tables on that path
  // too.
  struct FreeKeys {
    ~FreeKeys() { Keys_FreeAll(); }
  } freeKeys;
  // A function key no Global binding uses with all three modifiers.
  constexpr WORD kModifiers = KVKEY_CTRL | KVKEY_ALT | KVKEY_SHIFT;
  // 0x70 to 0x87 are the virtual keys F1 to F24. If all are taken the loop ends at 0x88 and the
  // next assertion stops the test.
  WORD key = 0x70;
  while (key < 0x88 && Keys_FindBinding(Keys_Table(KVKEYS_GLOBAL), key, 0, kModifiers)) ++key;
  ASSERT_LT(key, 0x88);

  auto live = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
  tKVPREFSHEET* sheet = nullptr;
  HWND window = Prefs_BeginSheet(nullptr, live.get(), KVPREFPAGE_KEYBOARD, FALSE, &sheet);
  ASSERT_NE(window, nullptr);
  HWND page = reinterpret_cast<HWND>(SendMessageW(window, PSM_GETCURRENTPAGEHWND, 0, 0));
  ASSERT_NE(page, nullptr);
  HWND hotkey = GetDlgItem(page, IDC_KEYS_HOTKEY);
  const tKVHOTKEY2KEY typed{key, kModifiers};
  // Setting the key by message is followed by the change notice, on which the page decides whether
  // Assign is enabled.
  SendMessageW(hotkey, KVHKM_SETKEY, 0, reinterpret_cast<LPARAM>(&typed));
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_KEYS_HOTKEY, KVHKN_CHANGED), reinterpret_cast<LPARAM>(hotkey));
  // The test picks no command itself; it relies on the page having one selected when it opens.
  ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_KEYS_ASSIGN))) << "a key and a command are chosen";
  RoundTrip_Command(page, IDC_KEYS_ASSIGN, BN_CLICKED);
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  DestroyWindow(window);
  Prefs_EndSheet(sheet);
  const tKVKEYBIND* bound = Keys_FindBinding(Keys_Table(KVKEYS_GLOBAL), key, 0, kModifiers);
  ASSERT_NE(bound, nullptr) << "OK reached the live bindings";
  // The command is copied because bound points into a table that Keys_FreeAll is about to release.
  const WORD command = bound->command;
  ASSERT_NE(command, 0);

  ASSERT_EQ(Keys_SaveAllTo(file.c_str()), S_OK);
  // With the tables emptied first, the binding found after the load can have come only from the
  // file.
  Keys_FreeAll();
  ASSERT_EQ(Keys_LoadAllFrom(file.c_str()), S_OK);
  const tKVKEYBIND* loaded = Keys_FindBinding(Keys_Table(KVKEYS_GLOBAL), key, 0, kModifiers);
  ASSERT_NE(loaded, nullptr) << "a fresh load read the binding back";
  EXPECT_EQ(loaded->command, command);
}

}  // namespace
