// The MIDI page's rules (column texts, enabling and disabling with their
// routes, Default All) and the page over a fake engine: the lists, a tick,
// and Apply handing flags and routes to the ports even after the Audio
// page's apply cleared the sheet's shared word; the page as drawn.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "dialogs/prefs/prefs_audio.h"
#include "dialogs/prefs/prefs_midi.h"
#include "dialogs/prefsheet.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/listview.h"
#include "platform/window/menu.h"
#include "platform/window/message.h"
#include "tarnk/controls/kvcontrols.h"
#include "tests/tarn/dialogs/prefs_snap.h"

namespace {

// Only the first field is set, which is enough to tell ports apart. The number must not be 0,
// because an all-zero GUID in a route means no route.
GUID MidiTest_Guid(BYTE n) {
  GUID g{};
  g.Data1 = n;
  return g;
}

tKVMIDIPAGEPORT MidiTest_Port(const char16_t* name, BYTE n) {
  tKVMIDIPAGEPORT p{};
  lstrcpynW(p.name, name, KVMIDIPAGE_NAMECHARS);
  p.guid = MidiTest_Guid(n);
  return p;
}

// Two playback ports and two inputs; input "In A" is routed to both playback ports.
tKVMIDIPAGEMODEL MidiTest_Model() {
  // Routes are kept per playback port: routes[k] holds the GUID of the input that feeds port k.
  // Both hold 10 here, so In A feeds Out 1 and Out 2 while In B feeds nothing.
  tKVMIDIPAGEMODEL m{};
  m.outputs = {MidiTest_Port(u"Out 1", 1), MidiTest_Port(u"Out 2", 2)};
  m.inputs = {MidiTest_Port(u"In A", 10), MidiTest_Port(u"In B", 11)};
  m.outputEnabled[0] = m.outputEnabled[1] = 1;
  m.inputEnabled[0] = m.inputEnabled[1] = 1;
  m.routes[0] = m.routes[1] = MidiTest_Guid(10);
  return m;
}

// Fixed words, so the expected column texts do not depend on the program's resources. The last one
// is the suffix for an input with more than one route.
const tKVMIDIPAGETEXTS kMidiTestTexts = {u"(Not Enabled)", u"None", u"Auto", u"..."};

std::u16string MidiTest_Output(const tKVMIDIPAGEMODEL& m, size_t k) {
  WCHAR text[64];
  MidiModel_OutputText(m, k, kMidiTestTexts, text, 64);
  return text;
}
std::u16string MidiTest_Input(const tKVMIDIPAGEMODEL& m, size_t j, bool autoRouting = false) {
  WCHAR text[64];
  MidiModel_InputText(m, j, autoRouting, kMidiTestTexts, text, 64);
  return text;
}

TEST(PrefsMidiModel, ColumnTextsFollowFlagsAndRoutes) {
  tKVMIDIPAGEMODEL m = MidiTest_Model();
  EXPECT_EQ(MidiTest_Output(m, 0), u"In A");
  EXPECT_EQ(MidiTest_Input(m, 0), u"Out 1...") << "a second route shows \"...\"";
  EXPECT_EQ(MidiTest_Input(m, 1), u"None");
  // With automatic routing on, an input that has no route of its own reads "Auto" where it would
  // read "None".
  EXPECT_EQ(MidiTest_Input(m, 1, true), u"Auto");
  // Clearing the second route leaves In A with one playback port, so the suffix disappears.
  m.routes[1] = GUID{};
  EXPECT_EQ(MidiTest_Input(m, 0), u"Out 1");
  EXPECT_EQ(MidiTest_Output(m, 1), u"None");
  m.routes[1] = MidiTest_Guid(99);  // an input no longer there
  EXPECT_EQ(MidiTest_Output(m, 1), u"None");
  // The flag wins over the route: the slot still holds the unknown GUID, yet the text says the
  // port is not enabled.
  m.outputEnabled[1] = 0;
  EXPECT_EQ(MidiTest_Output(m, 1), u"(Not Enabled)");
}

TEST(PrefsMidiModel, DisablingAPortRemovesItsRoutes) {
  tKVMIDIPAGEMODEL m = MidiTest_Model();
  // The result tells whether anything changed, so setting a flag to the value it already has gives
  // false.
  EXPECT_FALSE(MidiModel_SetInputEnabled(m, 0, true)) << "already enabled";
  // Both routes hold In A's GUID, so disabling this one input must clear both. A route left behind
  // would name an input that is switched off.
  EXPECT_TRUE(MidiModel_SetInputEnabled(m, 0, false));
  EXPECT_TRUE(MidiModel_IsZero(m.routes[0]));
  EXPECT_TRUE(MidiModel_IsZero(m.routes[1]));
  EXPECT_EQ(MidiTest_Output(m, 0), u"None");
  EXPECT_EQ(MidiTest_Input(m, 0), u"(Not Enabled)");

  m = MidiTest_Model();
  // A playback port owns just its own slot, so disabling Out 2 leaves Out 1's route alone.
  EXPECT_TRUE(MidiModel_SetOutputEnabled(m, 1, false));
  EXPECT_TRUE(MidiModel_IsZero(m.routes[1]));
  EXPECT_FALSE(MidiModel_IsZero(m.routes[0]));
  EXPECT_EQ(MidiTest_Input(m, 0), u"Out 1");
  // KVMIDIPAGE_SLOTS is one past the last valid index. The call must refuse it rather than write
  // outside the arrays.
  EXPECT_FALSE(MidiModel_SetOutputEnabled(m, KVMIDIPAGE_SLOTS, true)) << "no slot past the last";

  // Out 1 is still enabled and routed at this point, so the checks see both its flag and its route
  // being cleared.
  MidiModel_DefaultAll(m);
  EXPECT_EQ(MidiTest_Output(m, 0), u"(Not Enabled)");
  EXPECT_TRUE(MidiModel_IsZero(m.routes[0]));
}

// The fake engine: the model it hands out and the applies it was given.
struct MidiTestEngine {
  tKVMIDIPAGEMODEL offered{};
  // Holds a copy of each model handed over, so tests can count the applies and look at the
  // contents after the sheet has closed.
  std::vector<tKVMIDIPAGEMODEL> applied;
  UINT choose = 0;                  // the command the menu answers
  std::vector<std::u16string> menu;  // its items, "*" before a marked one
};
MidiTestEngine* g_midiTestEngine = nullptr;

// The page's way to the ports: read the model, apply the model, show a menu. The menu entry writes
// down the items and returns the command set in advance, so no popup waits for a user.
const tKVMIDIPAGEENGINE kMidiTestEngineTable = {
    [](tKVMIDIPAGEMODEL* m) -> HRESULT {
      *m = g_midiTestEngine->offered;
      return S_OK;
    },
    [](const tKVMIDIPAGEMODEL* m) -> HRESULT {
      g_midiTestEngine->applied.push_back(*m);
      return S_OK;
    },
    [](HMENU menu, HWND, POINT) -> UINT {
      g_midiTestEngine->menu.clear();
      for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        WCHAR text[96] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 96, MF_BYPOSITION);
        // GetMenuState packs several flags into one value, so the check mark is masked out before
        // the item is recorded with its "*".
        const bool marked = (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_CHECKED) != 0;
        g_midiTestEngine->menu.push_back((marked ? u"*" : u"") + std::u16string(text));
      }
      return g_midiTestEngine->choose;
    },
};

// Offers no driver models, so the Audio page can be opened and applied in these tests without
// sound hardware.
HRESULT MidiTest_NoModels(IEnumDriverModel** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}
HRESULT MidiTest_NoDevice(DWORD, LPCWSTR, DWORD, DWORD) { return S_OK; }
const tKVAUDIOPAGEENGINE kMidiTestAudioEngine = {MidiTest_NoModels, MidiTest_NoDevice, nullptr};

// The list copies the text into the buffer named in the structure. The row travels in wParam and
// the column in iSubItem.
std::u16string MidiTest_Cell(HWND list, int item, int column) {
  WCHAR text[64] = {};
  LVITEMW it{};
  it.iSubItem = column;
  it.pszText = text;
  it.cchTextMax = 64;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
  return text;
}

// State image 2 is the ticked box and 1 the empty one. The mask limits the change to that image,
// so selection and focus stay as they are.
void MidiTest_Tick(HWND list, int item, bool on) {
  LVITEMW it{};
  it.stateMask = LVIS_STATEIMAGEMASK;
  it.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&it));
}

// Opens the real sheet on the MIDI page over the fake engine. A test fills engine_.offered before
// Open, because the page reads its ports from there, and looks at engine_.applied after OK.
class PrefsMidi : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    g_midiTestEngine = &engine_;
    MidiPage_SetEngine(&kMidiTestEngineTable);
    AudioPage_SetEngine(&kMidiTestAudioEngine);
    Prefs_SetApplyServices(nullptr);
  }
  void TearDown() override {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    MidiPage_SetEngine(nullptr);
    AudioPage_SetEngine(nullptr);
    g_midiTestEngine = nullptr;
  }
  HWND Open() {
    window_ = Prefs_BeginSheet(nullptr, live_.get(), KVPREFPAGE_MIDI, FALSE, &sheet_);
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  void Press(int id) { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // A right click on an item's cell, as the list tells it.
  void RightClick(int listId, int item, int column) {
    // The page is told directly, without a mouse position: the item and column in this structure
    // decide which port's menu it builds.
    NMITEMACTIVATE n{};
    n.hdr.hwndFrom = GetDlgItem(page_, listId);
    n.hdr.idFrom = static_cast<UINT_PTR>(listId);
    n.hdr.code = NM_RCLICK;
    n.iItem = item;
    n.iSubItem = column;
    SendMessageW(page_, WM_NOTIFY, n.hdr.idFrom, reinterpret_cast<LPARAM>(&n));
  }

  std::unique_ptr<tKVPREFS> live_;
  MidiTestEngine engine_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

TEST_F(PrefsMidi, TheListsShowThePortsTheirTicksAndRoutes) {
  engine_.offered = MidiTest_Model();
  engine_.offered.inputEnabled[1] = 0;
  ASSERT_NE(Open(), nullptr);
  HWND outputs = GetDlgItem(page_, IDC_MIDI_OUTPUTS), inputs = GetDlgItem(page_, IDC_MIDI_INPUTS);
  EXPECT_EQ(MidiTest_Cell(outputs, 0, 0), u"Out 1");
  EXPECT_EQ(MidiTest_Cell(outputs, 1, 1), u"In A");
  EXPECT_EQ(MidiTest_Cell(inputs, 0, 1), u"Out 1...");
  EXPECT_EQ(MidiTest_Cell(inputs, 1, 1), u"(Not Enabled)");
  // In B was switched off in the model, so its row must carry the empty box, state image 1.
  EXPECT_EQ(SendMessageW(inputs, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  EXPECT_FALSE(sheet_->fDirty) << "filling the lists is no change";
}

// The page in the real sheet: ticks, a second route's "..." and an input
// not enabled, as drawn.
TEST_F(PrefsMidi, ThePageAsDrawn) {
  PrefsTestTexts texts;
  engine_.offered = MidiTest_Model();
  engine_.offered.inputEnabled[1] = 0;
  ASSERT_NE(Open(), nullptr);
  ShowWindow(window_, SW_SHOW);
  PrefsTest_ExpectGolden(window_, "prefs_midi");
}

TEST_F(PrefsMidi, NoPortOfTheDriverTypeDisablesTheLists) {
  // Nothing was put into engine_.offered, so the page gets a model without ports. Each list is
  // then disabled, and the playback list holds a single placeholder row.
  ASSERT_NE(Open(), nullptr);
  HWND outputs = GetDlgItem(page_, IDC_MIDI_OUTPUTS);
  EXPECT_EQ(MidiTest_Cell(outputs, 0, 0), u"(None)");
  EXPECT_EQ(MidiTest_Cell(outputs, 0, 1), u"(Not Enabled)");
  EXPECT_FALSE(IsWindowEnabled(outputs));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_MIDI_INPUTS)));
}

TEST_F(PrefsMidi, UntickingAnInputReachesThePortsAfterTheAudioPageApplied) {
  engine_.offered = MidiTest_Model();
  ASSERT_NE(Open(), nullptr);
  // The Audio page is made too: it applies first and clears the shared word.
  SendMessageW(window_, PSM_SETCURSEL, 0, 0);
  // Going to the first page creates it, and coming back makes the MIDI page current again. Both
  // pages now take part when OK is pressed.
  SendMessageW(window_, PSM_SETCURSEL, 1, 0);
  HWND inputs = GetDlgItem(page_, IDC_MIDI_INPUTS);
  // Setting the state through the list makes it notify the page by itself, so no command is sent
  // here. The playback list must follow at once, as In A fed its first port.
  MidiTest_Tick(inputs, 0, false);
  EXPECT_TRUE(sheet_->fDirty);
  EXPECT_EQ(MidiTest_Cell(GetDlgItem(page_, IDC_MIDI_OUTPUTS), 0, 1), u"None");
  Press(IDOK);
  // Exactly one apply: none would mean the change was lost with the shared word, two that the
  // ports were set twice.
  ASSERT_EQ(engine_.applied.size(), 1u);
  const tKVMIDIPAGEMODEL& sent = engine_.applied[0];
  EXPECT_EQ(sent.inputEnabled[0], 0);
  EXPECT_EQ(sent.outputEnabled[0], 1);
  EXPECT_TRUE(MidiModel_IsZero(sent.routes[0]));
  EXPECT_TRUE(MidiModel_IsZero(sent.routes[1]));
}

TEST_F(PrefsMidi, AutoRoutingAndDefaultAll) {
  engine_.offered = MidiTest_Model();
  // The routes are cleared because "Auto" appears only for an input without a route of its own.
  engine_.offered.routes[0] = engine_.offered.routes[1] = GUID{};
  ASSERT_NE(Open(), nullptr);
  HWND inputs = GetDlgItem(page_, IDC_MIDI_INPUTS);
  CheckDlgButton(page_, IDC_MIDI_AUTOROUTE, BST_CHECKED);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_MIDI_AUTOROUTE, BN_CLICKED), 0);
  EXPECT_TRUE(sheet_->pPrefs->routeMIDIInputAutomatically);
  EXPECT_EQ(MidiTest_Cell(inputs, 0, 1), u"Auto");
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_MIDI_DEFAULT_ALL, BN_CLICKED), 0);
  // Default All switches the ports off, and that text takes precedence over "Auto" although
  // automatic routing stays on.
  EXPECT_EQ(MidiTest_Cell(inputs, 0, 1), u"(Not Enabled)");
  EXPECT_EQ(SendMessageW(inputs, LVM_GETITEMSTATE, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
  Press(IDOK);
  EXPECT_TRUE(live_->routeMIDIInputAutomatically);
  ASSERT_EQ(engine_.applied.size(), 1u);
  EXPECT_EQ(engine_.applied[0].outputEnabled[0], 0);
}

TEST_F(PrefsMidi, RightClicksRouteInputsToPlaybackPorts) {
  engine_.offered = MidiTest_Model();
  // Out 2 starts without a route, so its menu must mark "None" and In A feeds only Out 1.
  engine_.offered.routes[1] = GUID{};
  ASSERT_NE(Open(), nullptr);
  HWND outputs = GetDlgItem(page_, IDC_MIDI_OUTPUTS), inputs = GetDlgItem(page_, IDC_MIDI_INPUTS);

  // Playback port 2: "None" marked, then the enabled inputs; In B chosen.
  engine_.choose = IDM_MIDI_ROUTE_FIRST + 1;
  RightClick(IDC_MIDI_OUTPUTS, 1, 1);
  EXPECT_EQ(engine_.menu, (std::vector<std::u16string>{u"*None", u"Device &1  (In A)", u"Device &2  (In B)"}));
  EXPECT_EQ(MidiTest_Cell(outputs, 1, 1), u"In B");
  EXPECT_EQ(MidiTest_Cell(inputs, 1, 1), u"Out 2");
  EXPECT_TRUE(sheet_->fDirty);

  // Input A's menu marks the playback ports it feeds; choosing Out 2 routes it there too.
  engine_.choose = IDM_MIDI_ROUTE_FIRST + 1;
  RightClick(IDC_MIDI_INPUTS, 0, 1);
  EXPECT_EQ(engine_.menu, (std::vector<std::u16string>{u"*Device &1  (Out 1)", u"Device &2  (Out 2)"}));
  EXPECT_EQ(MidiTest_Cell(inputs, 0, 1), u"Out 1...");
  EXPECT_EQ(MidiTest_Cell(inputs, 1, 1), u"None");
  // Choosing a marked one removes that route.
  engine_.choose = IDM_MIDI_ROUTE_FIRST;
  RightClick(IDC_MIDI_INPUTS, 0, 1);
  EXPECT_EQ(MidiTest_Cell(outputs, 0, 1), u"None");
  EXPECT_EQ(MidiTest_Cell(inputs, 0, 1), u"Out 2");

  // The port-name column, and a disabled port, open no menu.
  engine_.menu.clear();
  RightClick(IDC_MIDI_OUTPUTS, 0, 0);
  MidiTest_Tick(outputs, 0, false);
  RightClick(IDC_MIDI_OUTPUTS, 0, 1);
  EXPECT_TRUE(engine_.menu.empty());

  Press(IDOK);
  ASSERT_EQ(engine_.applied.size(), 1u);
  // The arguments are the playback port and then the input, both counted from 0. The route chosen
  // by menu must reach the engine along with the flag unticked afterwards.
  EXPECT_TRUE(MidiModel_Routes(engine_.applied[0], 1, 0)) << "Out 2 echoes In A";
  EXPECT_EQ(engine_.applied[0].outputEnabled[0], 0);
}

}  // namespace
