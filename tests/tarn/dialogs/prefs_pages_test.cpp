// The General, Internal, Keyboard and Other pages in the real sheet over a
// live record of the test's own: rows that store their inverse, the
// recent-list length held at Apply, Default All and Cancel, the Internal
// page's filter, the Keyboard page's bindings kept on Cancel and stored on
// OK, the Other page's counts held to 1..999.
#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/prefs/prefgrid.h"
#include "dialogs/prefs/prefs_general.h"
#include "dialogs/prefs/prefs_internal.h"
#include "dialogs/prefs/prefs_other.h"
#include "dialogs/prefsheet.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/edit.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "prefs/prefids.h"
#include "shell/hotkey2.h"
#include "shell/keys.h"
#include "shell/keyspage.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/controls/spread.h"

namespace {

// The keepPortsOpen lambda captures nothing, so it reaches the running test's told_ through this
// pointer. It is set in SetUp and cleared in TearDown after the services are detached; the lambda
// uses it without a null check, so that order matters.
std::vector<std::string>* g_prefsGeneralTold = nullptr;

// The lambda is called on the spot, so the table can be const and still have one member set by
// name. The rest stay zero from the braces.
const tKVPREFSAPPLYSERVICES kPrefsGeneralServices = [] {
  tKVPREFSAPPLYSERVICES s{};
  s.keepPortsOpen = [](BOOL keep) { g_prefsGeneralTold->push_back(keep ? "keep open" : "close"); };
  return s;
}();

// Each test owns a live record that the sheet is opened over. Edits are looked for in
// sheet_->pPrefs, the sheet's working copy, and in live_ only after OK or Apply, so most tests
// compare the two.
class PrefsPages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    // A fresh copy of the defaults, so one test's edits reach neither the next test nor
    // g_kvPrefsDefaults.
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    g_prefsGeneralTold = &told_;
    Prefs_SetApplyServices(&kPrefsGeneralServices);
  }
  void TearDown() override {
    // The sheet goes first, while live_, the services and told_ that it may use are still in
    // place.
    Close();
    Prefs_SetApplyServices(nullptr);
    g_prefsGeneralTold = nullptr;
  }
  // Returns the current page, or null when the sheet or the page was not made, so one ASSERT_NE on
  // the result covers both. The Internal page's tests pass TRUE for shift.
  HWND Open(UINT id, BOOL shift = FALSE) {
    window_ = Prefs_BeginSheet(nullptr, live_.get(), id, shift, &sheet_);
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  // May run twice, once in the test and again from TearDown: the nulled members leave the second
  // call with no window to destroy and a null sheet to end. The sheet is not ended at OK or Cancel
  // because tests still read its flags afterwards.
  void Close() {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    window_ = nullptr;
    sheet_ = nullptr;
  }
  // SendMessageW returns after the sheet has handled the button, so a test can check the result on
  // the next line.
  void Press(int id) { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // Text typed into a box (the box tells its page as typing does).
  void Type(int id, const char16_t* text) {
    SetDlgItemTextW(page_, id, text);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(page_, id)));
  }
  // The check list tells its owner of a click on row `row` (code 20).
  void Click(UINT row, UINT code = KVPREFGRID_NOTIFY_TOGGLE) {
    // Zeroed first, so the fields the test does not set hold no stray values.
    tKVSPREADNOTIFY n{};
    n.hdr.hwndFrom = GetDlgItem(page_, IDC_GENERAL_LIST);
    n.hdr.idFrom = IDC_GENERAL_LIST;
    n.hdr.code = code;
    n.row = row;
    SendMessageW(page_, WM_NOTIFY, IDC_GENERAL_LIST, reinterpret_cast<LPARAM>(&n));
  }
  // Reads the tick as the list shows it, not the stored field, so a row that displays the opposite
  // of its setting can be checked. The cell text is fetched but not used.
  bool Ticked(UINT row) {
    WCHAR text[128];
    BOOL ticked = FALSE;
    PrefGrid_CellText(GetDlgItem(page_, IDC_GENERAL_LIST), row, 0, text, 128, &ticked);
    return ticked != FALSE;
  }

  std::unique_ptr<tKVPREFS> live_;
  std::vector<std::string> told_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

// Row, the field it shows, whether it shows the field's inverse.
TEST_F(PrefsPages, GeneralRowsTurnOverTheirSettingAndTheInverseRowsStoreTheOpposite) {
  struct Case {
    UINT row;
    BOOL tKVPREFS::*field;
    bool inverse;
  };
  // With hideSplash FALSE, row 1 shows ticked; a click stores TRUE and the row shows unticked. Row
  // 0 has no inverse: FALSE shows unticked, and a click stores TRUE and ticks it.
  const Case cases[] = {
      {0, &tKVPREFS::reopenLastProject, false},
      {1, &tKVPREFS::hideSplash, true},  // "Show logo splash screen on startup"
      {7, &tKVPREFS::keepAudioPortsOpen, true},  // "Close audio and MIDI ports ..."
      {9, &tKVPREFS::renderLargeWaveAsW64, false},
      {25, &tKVPREFS::postGrooveSnapping, false},
  };
  // Every case starts from a new record and a new sheet. The record is replaced only after the
  // previous round's Close, as the sheet was given a raw pointer to it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    told_.clear();
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    (*live_).*c.field = FALSE;
    ASSERT_NE(Open(KVPREFPAGE_GENERAL), nullptr);
    ASSERT_NE(GetDlgItem(page_, IDC_GENERAL_LIST), nullptr);
    EXPECT_EQ(Ticked(c.row), c.inverse) << "shown before the click";
    Click(c.row);
    // The click has reached the working copy here; the live field stays FALSE until OK is pressed
    // below.
    EXPECT_EQ(sheet_->pPrefs->*c.field, TRUE);
    EXPECT_EQ(Ticked(c.row), !c.inverse);
    EXPECT_TRUE(sheet_->fDirty);
    EXPECT_EQ((*live_).*c.field, FALSE) << "nothing before OK";
    Press(IDOK);
    EXPECT_EQ((*live_).*c.field, TRUE);
    Close();
  }
}

// The mixer hears "Keep Audio Ports Open" at Apply, and only when it changed.
TEST_F(PrefsPages, UntickingRowEightKeepsThePortsOpenAndTellsTheEngineAtApply) {
  live_->keepAudioPortsOpen = FALSE;
  ASSERT_NE(Open(KVPREFPAGE_GENERAL), nullptr);
  EXPECT_TRUE(Ticked(7)) << "ports closed in the background shows ticked";
  // A click on an unrelated row gives Apply something to commit while the ports setting stays as
  // it was.
  Click(0);
  Press(ID_APPLY_NOW);
  EXPECT_TRUE(told_.empty()) << "another row changed nothing of the ports";
  // Row 7 shows the inverse, so unticking it turns keepAudioPortsOpen from FALSE to TRUE.
  Click(7);
  Press(ID_APPLY_NOW);
  // The whole log is compared, so the two Applies together must have told the engine exactly once.
  EXPECT_EQ(told_, std::vector<std::string>{"keep open"});
  EXPECT_TRUE(live_->keepAudioPortsOpen);
}

TEST_F(PrefsPages, TheRecentListLengthIsHeldAtApplyAndItsBoxFollowsTheSwitch) {
  ASSERT_NE(Open(KVPREFPAGE_GENERAL), nullptr);
  // Type sends the change notice but no focus loss, which is why the working copy still has the
  // default length below.
  Type(IDC_GENERAL_RECENT_COUNT, u"15");
  EXPECT_TRUE(sheet_->fDirty) << "typing a different number marks the sheet";
  EXPECT_EQ(sheet_->pPrefs->maxRecentFiles, g_kvPrefsDefaults.maxRecentFiles) << "stored when the box is left";
  // OK is pressed without the test sending EN_KILLFOCUS, so the typed 15 must be picked up and
  // held to 9 by the commit itself.
  Press(IDOK);
  EXPECT_EQ(live_->maxRecentFiles, 9u) << "15 typed, held to 9";
  // Open overwrites window_ and sheet_, so the first sheet has to be closed before the second is
  // opened.
  Close();

  live_->enableRecentFilesMenu = TRUE;
  ASSERT_NE(Open(KVPREFPAGE_GENERAL), nullptr);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_GENERAL_RECENT_COUNT)));
  // CheckDlgButton changes the box without telling the page, so the click notice is sent by hand
  // on the next line.
  CheckDlgButton(page_, IDC_GENERAL_RECENT, BST_UNCHECKED);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_GENERAL_RECENT, BN_CLICKED), 0);
  EXPECT_FALSE(sheet_->pPrefs->enableRecentFilesMenu);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_GENERAL_RECENT_COUNT)));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_GENERAL_RECENT_SPIN)));
}

TEST_F(PrefsPages, GeneralDefaultAllAndCancel) {
  // Negating the default makes sure the live value differs from it, whatever the default is, so
  // the reset below is a visible change.
  live_->hideSplash = !g_kvPrefsDefaults.hideSplash;
  live_->keepAudioPortsOpen = !g_kvPrefsDefaults.keepAudioPortsOpen;
  live_->maxRecentFiles = 2;
  live_->tempoRangeLow = 90;  // another page's setting
  ASSERT_NE(Open(KVPREFPAGE_GENERAL), nullptr);
  // The reset touches the working copy and the controls; live_ keeps its own values, which is what
  // the checks after Cancel rely on.
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_GENERAL_DEFAULT_ALL, BN_CLICKED), 0);
  EXPECT_EQ(sheet_->pPrefs->hideSplash, g_kvPrefsDefaults.hideSplash);
  EXPECT_EQ(sheet_->pPrefs->keepAudioPortsOpen, g_kvPrefsDefaults.keepAudioPortsOpen);
  EXPECT_EQ(GetDlgItemInt(page_, IDC_GENERAL_RECENT_COUNT, nullptr, FALSE), g_kvPrefsDefaults.maxRecentFiles);
  EXPECT_EQ(sheet_->pPrefs->tempoRangeLow, 90) << "Default All keeps to its page";
  EXPECT_TRUE(sheet_->fDirty);
  Press(IDCANCEL);
  EXPECT_EQ(live_->hideSplash, !g_kvPrefsDefaults.hideSplash) << "Cancel throws the defaults away";
  EXPECT_EQ(live_->maxRecentFiles, 2u);
  EXPECT_FALSE(sheet_->fDirty);
}

// --- Internal page ---

std::u16string PrefsPages_Lower(std::u16string s) {
  // Works on one UTF-16 unit at a time, which is enough for comparing with the plain letters of
  // "midi".
  for (char16_t& c : s) c = static_cast<char16_t>(std::towlower(c));
  return s;
}

// Reads the grid through its messages, so the tests see the rows as filtered. A row with an empty
// name is taken as a separator between groups.
class PrefsInternal : public PrefsPages {
 protected:
  HWND Grid() { return GetDlgItem(page_, IDC_INTERNAL_GRID); }
  // Counts the rows now shown, separators included; a filter changes it.
  UINT Rows() { return static_cast<UINT>(SendMessageW(Grid(), KVPREFGRID_ROWCOUNT, 0, 0)); }
  std::u16string Name(UINT row) {
    WCHAR text[256];
    PrefGrid_CellText(Grid(), row, 0, text, 256);
    return text;
  }
  // Goes through Type, so the page filters on the box's change notice as it does for a user.
  void Filter(const char16_t* text) { Type(IDC_INTERNAL_FILTER, text); }
};

TEST_F(PrefsInternal, TheFilterShowsMatchingRowsWithSeparatorsOnlyBetweenGroups) {
  ASSERT_NE(Open(KVPREFPAGE_INTERNAL, TRUE), nullptr);
  const UINT all = Rows();
  // With no filter the grid must show as many rows as the sheet holds, which makes "all" a sound
  // base for the later counts.
  ASSERT_EQ(static_cast<int>(all), sheet_->cRows);
  // A row well inside the list is current; the filter keeps it when it can.
  UINT midiRow = 0;
  // Takes the first "midi" row past index 10. Zero stands for "none found", which the next
  // assertion rejects.
  for (UINT i = 0; i < all && !midiRow; ++i)
    if (PrefsPages_Lower(Name(i)).find(u"midi") != std::u16string::npos && i > 10) midiRow = i;
  ASSERT_GT(midiRow, 0u);
  // The name is kept instead of the index, because filtering renumbers the rows.
  const std::u16string current = Name(midiRow);
  SendMessageW(Grid(), KVPREFGRID_SETCURRENT, midiRow, 1);

  // Mixed case on purpose: the filter must match without regard to case.
  Filter(u"MiDi");
  const UINT shown = Rows();
  // Rows must remain, or shown - 1 below would wrap round as an unsigned number.
  ASSERT_GT(shown, 2u);
  ASSERT_LT(shown, all);
  EXPECT_FALSE(Name(0).empty()) << "no separator at the top";
  EXPECT_FALSE(Name(shown - 1).empty()) << "none at the end";
  for (UINT i = 0; i < shown; ++i) {
    const std::u16string name = Name(i);
    // A separator must follow a named row. Together with the checks on the first and last rows,
    // this leaves separators only between groups.
    if (name.empty()) EXPECT_FALSE(Name(i - 1).empty()) << "two separators at " << i;
    else EXPECT_NE(PrefsPages_Lower(name).find(u"midi"), std::u16string::npos) << i;
  }
  // The low word of the answer is the current row; its name must be the one chosen before
  // filtering.
  EXPECT_EQ(Name(LOWORD(SendMessageW(Grid(), KVPREFGRID_GETCURRENT, 0, 0))), current);

  Filter(u"no setting is called this");
  EXPECT_EQ(Rows(), 0u);
  Filter(u"");
  EXPECT_EQ(Rows(), all);
  EXPECT_FALSE(sheet_->fDirty) << "filtering is no change";
}

TEST_F(PrefsInternal, AValueEditedInTheGridReachesTheLiveRecordOnOk) {
  ASSERT_NE(Open(KVPREFPAGE_INTERNAL, TRUE), nullptr);
  // The filter leaves a single row, so the setting is row 0 in the setCell calls below.
  Filter(u"Maximum Recent Files");
  ASSERT_EQ(Rows(), 1u);
  tKVSPREADSOURCE src{};
  // The grid fills src with its data source, and the test then writes cells through the same
  // callback. src starts zeroed, so a message that goes unanswered leaves setCell null for the
  // assertion to catch.
  SendMessageW(Grid(), 0x0418, 0, reinterpret_cast<LPARAM>(&src));
  ASSERT_NE(src.setCell, nullptr);
  // Zero means the write was refused: column 2 holds the default. Column 1 holds the value and
  // answers non-zero.
  EXPECT_EQ(src.setCell(&src, 0, 2, 0, reinterpret_cast<LPARAM>(u"3")), 0u) << "the default column is not edited";
  EXPECT_NE(src.setCell(&src, 0, 1, 0, reinterpret_cast<LPARAM>(u"40")), 0u);
  // The cell was written by calling setCell directly, so the test sends the change notice to the
  // page itself.
  NMHDR n{Grid(), IDC_INTERNAL_GRID, KVPREFGRID_NOTIFY_CHANGED};
  SendMessageW(page_, WM_NOTIFY, IDC_INTERNAL_GRID, reinterpret_cast<LPARAM>(&n));
  EXPECT_TRUE(sheet_->fDirty);
  // The typed 40 is already held to 9 in the working copy, before OK.
  EXPECT_EQ(sheet_->pPrefs->maxRecentFiles, 9u) << "validated as the grid stores it";
  Press(IDOK);
  EXPECT_EQ(live_->maxRecentFiles, 9u);
}

// --- Keyboard page ---

class PrefsKeyboard : public PrefsPages {
 protected:
  // The key bindings are global state, so they are loaded before a sheet opens. The test writes no
  // keyboard.ini first, and the load must still answer S_OK.
  void SetUp() override {
    PrefsPages::SetUp();
    ASSERT_EQ(Keys_LoadAllFrom(dir_.winPath("keyboard.ini").c_str()), S_OK);
    KeysPage_SetKeptContext(0);
  }
  // The base closes the sheet before the bindings are freed, since the Keyboard page works on
  // them.
  void TearDown() override {
    PrefsPages::TearDown();
    Keys_FreeAll();
  }
  // A free key typed into the capture control, the first listed command
  // chosen, then Assign.
  void Assign() {
    HWND hotkey = GetDlgItem(page_, IDC_KEYS_HOTKEY);
    const tKVHOTKEY2KEY key{key_, kModifiers};
    SendMessageW(hotkey, KVHKM_SETKEY, 0, reinterpret_cast<LPARAM>(&key));
    // The key is set by message, so the change notice is sent by hand. No command is chosen here;
    // the enabled Assign button shows that the page already has one.
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_KEYS_HOTKEY, KVHKN_CHANGED), reinterpret_cast<LPARAM>(hotkey));
    ASSERT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_KEYS_ASSIGN))) << "a key and a command are chosen";
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_KEYS_ASSIGN, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(page_, IDC_KEYS_ASSIGN)));
  }
  // Looks in the live table, not in the sheet's edits, so it answers whether an assignment has
  // been committed.
  bool Bound() { return Keys_FindBinding(Keys_Table(0), key_, 0, kModifiers) != nullptr; }
  // A function key no Global binding uses with all three modifiers.
  void ChooseFreeKey() {
    // Tries F1 (0x70) to F24 (0x87) and stops at the first free one: with 0x70 and 0x71 taken,
    // key_ ends as 0x72.
    for (key_ = 0x70; key_ < 0x88 && Bound(); ++key_) {
    }
  }
  static constexpr WORD kModifiers = KVKEY_CTRL | KVKEY_ALT | KVKEY_SHIFT;
  WORD key_ = 0x70;
  tarn_test::TempDir dir_;
};

TEST_F(PrefsKeyboard, CancelAfterAssignKeepsTheBindingsAndOkStoresThem) {
  ChooseFreeKey();
  ASSERT_FALSE(Bound());
  ASSERT_NE(Open(KVPREFPAGE_KEYBOARD), nullptr);
  Assign();
  // The assignment is pending in the sheet at this point; the live table gets it at OK.
  EXPECT_TRUE(sheet_->fKeysChanged);
  Press(IDCANCEL);
  EXPECT_FALSE(Bound()) << "Cancel leaves the live bindings";
  // The second half starts from a new sheet with the key still free, so the binding found at the
  // end can only come from OK.
  Close();

  ASSERT_NE(Open(KVPREFPAGE_KEYBOARD), nullptr);
  Assign();
  Press(IDOK);
  EXPECT_TRUE(Bound());
  EXPECT_FALSE(sheet_->fKeysChanged);
}

// --- Other page ---

TEST_F(PrefsPages, OtherCountsAreHeldToTheirRangeOnLeavingTheBox) {
  struct Case {
    UINT box;
    const char16_t* typed;
    LONG tKVPREFS::*field;
    LONG want;
  };
  // 0 is raised to 1, 5000 is lowered to 999 and 7 is kept. 99999999999 does not fit a 32-bit LONG
  // (at most 2147483647), so it must end at 999 and not wrap. The order matters: the last loops
  // case leaves the 999 checked after OK.
  const Case cases[] = {
      {IDC_OTHER_LOOPS, u"0", &tKVPREFS::previewLoopRepeats, 1},
      {IDC_OTHER_LOOPS, u"5000", &tKVPREFS::previewLoopRepeats, 999},
      {IDC_OTHER_ONESHOT, u"99999999999", &tKVPREFS::previewOneShotSeconds, 999},
      {IDC_OTHER_MEASURES, u"7", &tKVPREFS::previewMeterloomMeasures, 7},
  };
  live_->previewNotify = TRUE;
  ASSERT_NE(Open(KVPREFPAGE_OTHER), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
    SetDlgItemTextW(page_, c.box, c.typed);
    // The page is told that the box lost the focus, though the focus itself is not moved.
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(c.box, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(page_, c.box)));
    EXPECT_EQ(sheet_->pPrefs->*c.field, c.want);
    EXPECT_EQ(static_cast<LONG>(GetDlgItemInt(page_, c.box, nullptr, TRUE)), c.want) << "written back";
  }
  Press(IDOK);
  EXPECT_EQ(live_->previewLoopRepeats, 999);
  EXPECT_EQ(live_->previewMeterloomMeasures, 7);
}

TEST_F(PrefsPages, OtherSwitchDisablesTheRowsButKeepsTheirValues) {
  live_->previewNotify = TRUE;
  live_->previewOneShotSeconds = 12;
  ASSERT_NE(Open(KVPREFPAGE_OTHER), nullptr);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_OTHER_ONESHOT)));
  // As on the General page, the box is changed silently first and the click notice then makes the
  // page read it.
  CheckDlgButton(page_, IDC_OTHER_PREVIEW, BST_UNCHECKED);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_OTHER_PREVIEW, BN_CLICKED), 0);
  for (UINT id : {IDC_OTHER_LOOPS, IDC_OTHER_LOOPS_SPIN, IDC_OTHER_ONESHOT, IDC_OTHER_MEASURES_SPIN})
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, id))) << id;
  Press(IDOK);
  EXPECT_FALSE(live_->previewNotify);
  // The 12 seconds must outlast both the switching off and the commit, so they are there when the
  // switch is turned on again.
  EXPECT_EQ(live_->previewOneShotSeconds, 12);
}

}  // namespace
