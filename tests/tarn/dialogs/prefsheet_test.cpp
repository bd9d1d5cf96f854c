// The Preferences sheet over a live record of the test's own: the start
// page, the Editing page's tempo bounds, Apply then Cancel, what an applied
// change is told to, and editing applications picked with Browse.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/editorapps_page.h"
#include "dialogs/prefs_editing.h"
#include "dialogs/prefsheet.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/edit.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "prefs/editorapps.h"
#include "prefs/prefids.h"
#include "shell/appstate.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"

namespace {

// What Prefs_Apply told, in order.
struct PrefSheetTestLog {
  // One entry per service call, appended in the order the calls arrive.
  std::vector<std::string> calls;
  // What the message service returns. IDNO by default, so a test that expects a restart has to ask
  // for IDYES itself.
  int answer = IDNO;
  // Matches the whole text and ignores how often or in what order a call came.
  bool Has(const std::string& call) const {
    for (const std::string& c : calls)
      if (c == call) return true;
    return false;
  }
};
// The services are plain function pointers and cannot carry the fixture, so they find its log
// here. Set in SetUp and null again after TearDown, so a service may run only in between.
PrefSheetTestLog* g_prefSheetTestLog = nullptr;

void PrefSheetTest_Note(const char* call) { g_prefSheetTestLog->calls.push_back(call); }

// Filled by position: the entries must keep the order of the members of tKVPREFSAPPLYSERVICES. The
// null slots are services this test does not record.
const tKVPREFSAPPLYSERVICES kPrefSheetTestServices = {
    []() -> BOOL { return FALSE; },
    []() { PrefSheetTest_Note("saveRecent"); },
    []() { PrefSheetTest_Note("loadRecent"); },
    nullptr,
    nullptr,
    []() { PrefSheetTest_Note("reader"); },
    []() { PrefSheetTest_Note("skin"); },
    []() { PrefSheetTest_Note("trackView"); },
    nullptr,
    nullptr,
    []() { PrefSheetTest_Note("tempoSlider"); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](int, DWORD) { PrefSheetTest_Note("trackColour"); },
    [](UINT id, UINT) -> int {
      // The id goes into the text in decimal, so message 1326 is logged as "message 1326", the
      // form the cases look for.
      g_prefSheetTestLog->calls.push_back("message " + std::to_string(id));
      return g_prefSheetTestLog->answer;
    },
    []() { PrefSheetTest_Note("restartNow"); },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](BOOL keep) { PrefSheetTest_Note(keep ? "portsKeptOpen" : "portsClosed"); },
};

// Each test gets a heap copy of the default preferences as its live record, a fresh log and the
// recording services. Tests of the sheet go through Open, Type and Press; sheet_, window_ and
// page_ always mean the sheet opened last.
class PrefSheet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    g_prefSheetTestLog = &log_;
    Prefs_SetApplyServices(&kPrefSheetTestServices);
  }
  void TearDown() override {
    // The loops destroy their windows themselves and leave the old handle in window_, hence the
    // IsWindow test.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    // After the window and before live_ is freed with the fixture, as the sheet points to that
    // record. sheet_ is null here when a test ended its own sheet or never opened one.
    Prefs_EndSheet(sheet_);
    Prefs_SetApplyServices(nullptr);
    EditorApps_SetPicker(nullptr);
    g_prefSheetTestLog = nullptr;
  }
  // Returns the page shown first, or null when no window was made. It overwrites sheet_ and
  // window_, so a test that opens several sheets must end each one before the next.
  HWND Open(UINT id, BOOL shift = FALSE) {
    window_ = Prefs_BeginSheet(nullptr, live_.get(), id, shift, &sheet_);
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  // Types into a box and leaves it (or only types).
  void Type(int id, const char16_t* text, bool leave = true) {
    SetDlgItemTextW(page_, id, text);
    // Setting the text does not move the focus, so the notice of leaving is sent by hand. Without
    // it the number stays typed but not committed.
    if (leave) SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(page_, id)));
  }
  int Shown(int id) { return static_cast<int>(GetDlgItemInt(page_, id, nullptr, TRUE)); }
  // Goes to the sheet's own window, for OK, Cancel and Apply; buttons on the page are sent to
  // page_ instead.
  void Press(int id) { SendMessageW(window_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

  std::unique_ptr<tKVPREFS> live_;
  PrefSheetTestLog log_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

TEST_F(PrefSheet, AnUnknownOrHiddenPageOpensTheFirstPage) {
  // 101 (Internal) is there only with Shift held; 0 and 4242 are no page.
  // The pages the table has, in its order (the Internal page needs Shift).
  std::vector<UINT> made;
  // Leaves out the table's last entry, the Internal page, and entries without a dialog procedure,
  // which get no page.
  for (int i = 0; i < KVPREFS_PAGES - 1; ++i)
    if (Prefs_PageTable()[i].proc) made.push_back(Prefs_PageTable()[i].dialogId);
  ASSERT_GE(made.size(), 2u);
  // Were Editing missing from the table, this would be made.size(), an index no page has, and its
  // case would fail.
  const LRESULT editing = std::find(made.begin(), made.end(), static_cast<UINT>(KVPREFPAGE_EDITING)) - made.begin();
  struct Case {
    UINT id;
    LRESULT index;
  };
  for (const Case c : {Case{0u, 0}, Case{101u, 0}, Case{4242u, 0}, Case{KVPREFPAGE_EDITING, editing}}) {
    SCOPED_TRACE(c.id);
    ASSERT_NE(Open(c.id), nullptr);
    EXPECT_EQ(SendMessageW(window_, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(page_), 0), c.index);
    ASSERT_EQ(sheet_->cPages, static_cast<int>(made.size()));
    for (size_t i = 0; i < made.size(); ++i) EXPECT_EQ(sheet_->pageIds[i], made[i]) << i;
    EXPECT_EQ(sheet_->pPrefsLive, live_.get());
    EXPECT_FALSE(sheet_->fDirty) << "filling the page is no change";
    // The window goes before its sheet, and sheet_ is cleared so that TearDown does not end the
    // same sheet twice.
    DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    sheet_ = nullptr;
  }
}

TEST_F(PrefSheet, ShiftListsNamedRowsWithSingleSeparators) {
  ASSERT_NE(Open(KVPREFPAGE_INTERNAL, TRUE), nullptr);
  // Stops the test here on a short list, before the rows are read by index.
  ASSERT_GT(sheet_->cRows, 300);
  EXPECT_NE(sheet_->pRows[0]->name[0], 0) << "a separator never comes first";
  // A row with an empty name is a separator; starting at 1 lets each row be compared with the one
  // before it.
  for (int i = 1; i < sheet_->cRows; ++i)
    EXPECT_FALSE(sheet_->pRows[i]->name[0] == 0 && sheet_->pRows[i - 1]->name[0] == 0) << i;
}

TEST_F(PrefSheet, TempoBoundsAreClampedAndKeptInOrderOnLeaving) {
  struct Case {
    LONG low, high;
    int box;
    const char16_t* typed;
    LONG wantLow, wantHigh;
  };
  const Case cases[] = {
      {70, 200, IDC_EDITING_TEMPO_MIN, u"20", 40, 200},
      {70, 200, IDC_EDITING_TEMPO_MAX, u"500", 70, 300},
      {70, 120, IDC_EDITING_TEMPO_MIN, u"150", 150, 150},  // the maximum is raised
      {150, 200, IDC_EDITING_TEMPO_MAX, u"120", 120, 120}, // the minimum is lowered
      {70, 200, IDC_EDITING_TEMPO_MIN, u"abc", 70, 200},   // no number: the stored one
  };
  for (const Case& c : cases) {
    // Copies exactly three characters: for "20" the third is the terminator. A typed text of one
    // character would be read past its end.
    SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " typed " << std::string(c.typed, c.typed + 3));
    // The bounds go into the live record before Open, because the sheet edits a copy of it.
    live_->tempoRangeLow = c.low;
    live_->tempoRangeHigh = c.high;
    ASSERT_NE(Open(KVPREFPAGE_EDITING), nullptr);
    Type(c.box, c.typed);
    EXPECT_EQ(sheet_->pPrefs->tempoRangeLow, c.wantLow);
    EXPECT_EQ(sheet_->pPrefs->tempoRangeHigh, c.wantHigh);
    EXPECT_EQ(Shown(IDC_EDITING_TEMPO_MIN), c.wantLow);
    EXPECT_EQ(Shown(IDC_EDITING_TEMPO_MAX), c.wantHigh);
    EXPECT_EQ(live_->tempoRangeLow, c.low) << "nothing reaches the live record before Apply";
    DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    sheet_ = nullptr;
  }
}

TEST_F(PrefSheet, ApplyThenCancelKeepsWhatWasApplied) {
  ASSERT_NE(Open(KVPREFPAGE_EDITING), nullptr);
  Type(IDC_EDITING_TEMPO_MIN, u"90");
  EXPECT_TRUE(sheet_->fDirty);
  Press(ID_APPLY_NOW);
  EXPECT_EQ(live_->tempoRangeLow, 90);
  EXPECT_TRUE(sheet_->fApplied);
  EXPECT_FALSE(sheet_->fDirty);
  EXPECT_TRUE(log_.Has("tempoSlider"));
  EXPECT_FALSE(log_.Has("skin")) << "a tempo range is no skin change";

  // A typed number not yet left is committed by Apply, and Cancel throws
  // away only what came after the last Apply.
  Type(IDC_EDITING_TEMPO_MIN, u"100", false);
  Press(IDCANCEL);
  EXPECT_EQ(live_->tempoRangeLow, 90);
  // The 100 never reached the working copy either. The sheet can still be read after Cancel
  // because only TearDown ends it.
  EXPECT_EQ(sheet_->pPrefs->tempoRangeLow, 90);
  // A property sheet without its own modal loop reports that it was closed by answering this
  // message with null; the window itself still exists.
  EXPECT_EQ(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0), 0) << "the sheet is done";
}

TEST_F(PrefSheet, OkCommitsATypedNumberNotYetLeft) {
  ASSERT_NE(Open(KVPREFPAGE_EDITING), nullptr);
  // Leaving the box lets the typed bound win: 120 typed as the maximum of 150..200 gives 120..120.
  // OK with the box not yet left keeps the minimum: 30 is held to 40, then raised to 70.
  Type(IDC_EDITING_TEMPO_MAX, u"30", false);
  Press(IDOK);
  EXPECT_EQ(live_->tempoRangeHigh, 70) << "held to 40..300, then raised to the minimum";
  EXPECT_EQ(live_->tempoRangeLow, 70);
}

TEST_F(PrefSheet, DefaultAllResetsThePageOwnSettings) {
  // All three values are set away from what the button should restore, so a setting it missed
  // would show.
  live_->tempoRangeLow = 100;
  live_->tempoRangeHigh = 110;
  live_->autodetectKVEditors = FALSE;
  ASSERT_NE(Open(KVPREFPAGE_EDITING), nullptr);
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_EDITING_DEFAULT_ALL, BN_CLICKED), 0);
  EXPECT_EQ(sheet_->pPrefs->tempoRangeLow, g_kvPrefsDefaults.tempoRangeLow);
  EXPECT_EQ(sheet_->pPrefs->tempoRangeHigh, g_kvPrefsDefaults.tempoRangeHigh);
  EXPECT_TRUE(sheet_->pPrefs->autodetectKVEditors);
  EXPECT_EQ(IsDlgButtonChecked(page_, IDC_EDITAPP_AUTODETECT), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(Shown(IDC_EDITING_TEMPO_MIN), g_kvPrefsDefaults.tempoRangeLow);
  EXPECT_TRUE(sheet_->fDirty);
}

// What each kind of change reaches.
TEST_F(PrefSheet, ApplyTellsOnlyWhatChanged) {
  struct Case {
    const char* name;
    void (*change)(tKVPREFS*);
    int answer;
    std::vector<std::string> told, notTold;
  };
  const Case cases[] = {
      {"default tempo", [](tKVPREFS* p) { p->defaultTempo += 1; }, IDNO, {"tempoSlider", "trackView"}, {"skin", "reader"}},
      {"track colour", [](tKVPREFS* p) { p->trackColours[3] ^= 0xFF; }, IDNO, {"skin", "trackColour"}, {"tempoSlider"}},
      {"recent files", [](tKVPREFS* p) { p->maxRecentFiles += 1; }, IDNO, {"saveRecent", "loadRecent"}, {"skin"}},
      {"restart, Yes", [](tKVPREFS* p) { p->themeSupport = !p->themeSupport; }, IDYES, {"message 1326", "restartNow"}, {}},
      {"restart, No", [](tKVPREFS* p) { p->themeSupport = !p->themeSupport; }, IDNO, {"message 1326"}, {"restartNow"}},
      {"plug-in setting", [](tKVPREFS* p) { p->useMicrosoftDVCodec = !p->useMicrosoftDVCodec; }, IDNO, {"message 2366"}, {"restartNow"}},
  };
  // The live record carries over from case to case. That works because the changes are relative
  // (one more, bits flipped, a flag inverted), so each working copy differs from the live record;
  // the two restart cases flip themeSupport there and back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so g_prefSheetTestLog still points to the log in use.
    log_ = PrefSheetTestLog{};
    log_.answer = c.answer;
    auto working = std::make_unique<tKVPREFS>(*live_);
    c.change(working.get());
    Prefs_Apply(working.get(), live_.get());
    // Compares the whole record, so a field that was not carried over fails the case whichever
    // field it is.
    EXPECT_EQ(memcmp(working.get(), live_.get(), sizeof(tKVPREFS)), 0) << "the live record is the working copy";
    for (const std::string& call : c.told) EXPECT_TRUE(log_.Has(call)) << call;
    for (const std::string& call : c.notTold) EXPECT_FALSE(log_.Has(call)) << call;
  }
}

// The picker is a plain function too, so its answer and the sign that it ran are kept in globals.
bool g_prefSheetPickCalled = false;
std::u16string g_prefSheetPick;
BOOL PrefSheetTest_Pick(HWND, LPWSTR path, int capacity) {
  g_prefSheetPickCalled = true;
  // An empty path stands for the user cancelling the picker.
  if (g_prefSheetPick.empty()) return FALSE;
  // Cuts a path that is too long to capacity - 1 characters and always ends it with a null.
  lstrcpynW(path, g_prefSheetPick.c_str(), capacity);
  return TRUE;
}

TEST_F(PrefSheet, BrowsingRecognisesOurEditorAndClearEmptiesTheSlot) {
  tarn_test::TempDir dir;
  // The file holds a single byte, so its contents cannot tell which editor it is.
  std::ofstream(dir.file("kilnmark60.exe")) << "x";
  EditorApps_SetPicker(PrefSheetTest_Pick);
  live_->autodetectKVEditors = FALSE;
  ASSERT_NE(Open(KVPREFPAGE_EDITING), nullptr);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_EDITAPP2_NAME)));

  // Cancelling the picker changes nothing.
  g_prefSheetPick.clear();
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_EDITAPP2_BROWSE, BN_CLICKED), 0);
  // Shows that the button did reach the picker; otherwise the clean sheet below would prove
  // nothing.
  EXPECT_TRUE(g_prefSheetPickCalled);
  EXPECT_FALSE(sheet_->fDirty);

  g_prefSheetPick = dir.winPath("kilnmark60.exe");
  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_EDITAPP2_BROWSE, BN_CLICKED), 0);
  EXPECT_EQ(sheet_->pPrefs->editor2Type, KVEDITOR_V6);
  EXPECT_EQ(std::u16string(sheet_->pPrefs->editor2Name), u"Kilnmark 6.0");
  WCHAR shown[80] = {};
  GetDlgItemTextW(page_, IDC_EDITAPP2_NAME, shown, 80);
  EXPECT_EQ(std::u16string(shown), u"Kilnmark 6.0");
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_EDITAPP2_NAME)));
  EXPECT_TRUE(sheet_->fDirty);

  SendMessageW(page_, WM_COMMAND, MAKEWPARAM(IDC_EDITAPP2_CLEAR, BN_CLICKED), 0);
  EXPECT_EQ(sheet_->pPrefs->editor2Type, 0);
  EXPECT_EQ(sheet_->pPrefs->externalEditor2[0], 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_EDITAPP2_NAME)));
  EXPECT_EQ(live_->editor2Type, g_kvPrefsDefaults.editor2Type) << "the live record waits for Apply";
}

}  // namespace

namespace {

// Tab and Shift+Tab as the modal loop hands them to the sheet (its own
// dialog-message question): from where the sheet puts the focus the keys
// walk through its controls and the page's, and back.
TEST_F(PrefSheet, TabMovesBetweenThePageControls) {
  ASSERT_NE(Open(KVPREFPAGE_EDITING), nullptr);
  ShowWindow(window_, SW_SHOW);
  // A key message for Tab does not say whether Shift is held, so the thread's keyboard state is
  // changed instead. The high bit (0x80) means down; the other keys keep their state.
  auto shift = [](bool down) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = down ? 0x80 : 0;
    SetKeyboardState(keys);
  };
  // Sends one Tab from the control that has the focus and returns the control that has it
  // afterwards. Shift is let go again before returning, so the next plain Tab moves forward.
  auto tab = [&](bool back) {
    MSG m{};
    m.hwnd = GetFocus();
    m.message = WM_KEYDOWN;
    m.wParam = VK_TAB;
    if (back) shift(true);
    EXPECT_TRUE(App_IsDialogMessage(window_, &m, TRUE));
    if (back) shift(false);
    return GetFocus();
  };
  // From where the sheet puts the focus when it opens.
  HWND start = GetFocus();
  ASSERT_TRUE(start && IsChild(window_, start));
  HWND second = tab(false);
  EXPECT_NE(second, start) << "Tab left the focus where it was";
  EXPECT_TRUE(IsChild(window_, second));
  HWND third = tab(false);
  EXPECT_NE(third, second);
  // Going back from the third control must land on the second, which shows that both directions
  // walk the same order.
  EXPECT_EQ(tab(true), second) << "Shift+Tab did not come back";
}

}  // namespace
