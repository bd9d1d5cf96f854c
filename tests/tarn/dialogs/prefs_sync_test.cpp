// The Sync page and its advanced sheet over a fake engine: ports that are
// gone, in-use words kept for another user of the port, the typed slack and
// delay rules, the advanced pages shown for the ports chosen, advanced OK
// surviving the main sheet's Cancel, and advanced Cancel giving the working
// copy back without running any of the apply's fan-out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/prefs/prefs_sync.h"
#include "dialogs/prefsheet.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/message.h"
#include "platform/window/propsheet.h"
#include "tarnk/controls/kvcontrols.h"
#include "tests/tarn/dialogs/prefs_snap.h"

namespace {

// Holds what the engine callbacks read and record. They are plain function pointers and cannot
// capture, so they reach this object through g_syncTest. The calls land in heard in the order they
// were made, which lets a test compare the whole sequence.
struct SyncTestEngine {
  std::vector<std::u16string> outputs{u"Out 1", u"Out 2"};
  std::vector<std::u16string> inputs{u"In 1"};
  std::vector<std::string> heard;
  std::function<void(HWND sheet)> advanced;  // what the user does in the advanced sheet
  std::vector<UINT> advancedPages;  // the pages' dialog ids
};
SyncTestEngine* g_syncTest = nullptr;

// Fills at most capacity entries and returns how many it wrote. Ids run on from firstId: outputs
// start at 0 and inputs at 40, so a test can tell an input's id from its place in the list.
int SyncTest_List(const std::vector<std::u16string>& names, tKVSYNCPORT* ports, int capacity, LONG firstId) {
  int n = 0;
  for (const std::u16string& name : names) {
    if (n >= capacity) break;
    ports[n] = tKVSYNCPORT{};
    lstrcpynW(ports[n].name, name.c_str(), KVSYNC_NAMECHARS);
    ports[n].id = firstId + n;
    ++n;
  }
  return n;
}

const tKVSYNCPAGEENGINE kSyncTestEngine = {
    [](tKVSYNCPORT* ports, int capacity) { return SyncTest_List(g_syncTest->outputs, ports, capacity, 0); },
    [](tKVSYNCPORT* ports, int capacity) { return SyncTest_List(g_syncTest->inputs, ports, capacity, 40); },
    []() -> BOOL { return FALSE; },
    [](BOOL output, LONG id, BOOL inUse) {
      // Gives entries such as "out 1 off" for the second output being released.
      g_syncTest->heard.push_back(std::string(output ? "out " : "in ") + std::to_string(id) + (inUse ? " on" : " off"));
    },
    []() { g_syncTest->heard.push_back("reopen"); },
    [](BOOL changed) { g_syncTest->heard.push_back(changed ? "sync" : "refresh"); },
    [](const PROPSHEETHEADERW* header) -> INT_PTR {
      // The header is const, so the flag is added to a copy. With PSH_MODELESS PropertySheetW
      // returns the window at once and runs no message loop of its own, which leaves the sheet
      // free for the test's script to drive.
      PROPSHEETHEADERW h = *header;
      h.dwFlags |= PSH_MODELESS;
      HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&h));
      if (!sheet) return -1;
      g_syncTest->advancedPages.clear();
      // The pages name their dialogs by resource id, so the template pointer itself holds the
      // number.
      for (UINT i = 0; i < h.nPages; ++i)
        g_syncTest->advancedPages.push_back(static_cast<UINT>(reinterpret_cast<ULONG_PTR>(h.ppsp[i].pszTemplate)));
      if (g_syncTest->advanced) g_syncTest->advanced(sheet);
      // The script may have left the sheet standing, and the page's call must not return while it
      // exists.
      if (IsWindow(sheet)) DestroyWindow(sheet);
      // OK and Cancel both end here with 1, so the return value does not tell the page which of
      // them was pressed.
      return 1;
    },
};

// Logs the apply services' calls, apart from the engine's calls in heard, so a test can show that
// an apply did not run at all.
std::vector<std::string>* g_syncTestApplies = nullptr;

class PrefsSync : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    g_syncTest = &engine_;
    g_syncTestApplies = &applies_;
    SyncPage_SetEngine(&kSyncTestEngine);
    tKVPREFSAPPLYSERVICES s{};
    s.applySyncSettings = []() { g_syncTestApplies->push_back("applied"); };
    s.reloadSkin = []() { g_syncTestApplies->push_back("skin"); };
    // A question is logged and answered No, so no message box blocks the test.
    s.message = [](UINT id, UINT) -> int {
      g_syncTestApplies->push_back("message " + std::to_string(id));
      return IDNO;
    };
    Prefs_SetApplyServices(&s);
  }
  void TearDown() override {
    // Tests may end with the sheet still open. The window is destroyed while the engine and both
    // logs are still in place, because a page may call them on its way out.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    SyncPage_SetEngine(nullptr);
    Prefs_SetApplyServices(nullptr);
    g_syncTest = nullptr;
    g_syncTestApplies = nullptr;
  }
  HWND Open() {
    window_ = Prefs_BeginSheet(nullptr, live_.get(), KVPREFPAGE_SYNC, FALSE, &sheet_);
    // Without a window the page is null as well, so the tests' single check on Open covers both
    // failures.
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  // The item with that text; null for the first, "(None)".
  void Choose(UINT combo, const char16_t* text) {
    HWND c = GetDlgItem(page_, static_cast<int>(combo));
    // The start index -1 makes the search run over the whole list from its first item.
    const LRESULT at =
        text ? SendMessageW(c, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)) : 0;
    // A failed ASSERT leaves only Choose; the calling test carries on, with the failure recorded.
    ASSERT_NE(at, CB_ERR);
    SendMessageW(c, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(combo, CBN_SELCHANGE), reinterpret_cast<LPARAM>(c));
  }
  // Returns an empty string when nothing is selected. The buffer is large enough because
  // SyncTest_List cuts names to the same KVSYNC_NAMECHARS.
  std::u16string Shown(UINT combo) {
    WCHAR text[KVSYNC_NAMECHARS] = {};
    HWND c = GetDlgItem(page_, static_cast<int>(combo));
    const LRESULT sel = SendMessageW(c, CB_GETCURSEL, 0, 0);
    if (sel != CB_ERR) SendMessageW(c, CB_GETLBTEXT, static_cast<WPARAM>(sel), reinterpret_cast<LPARAM>(text));
    return text;
  }
  // The window is the one that handles the command: the page for its own buttons, the sheet for OK
  // and Cancel.
  void Press(HWND window, int id) { SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

  std::unique_ptr<tKVPREFS> live_;
  SyncTestEngine engine_;
  std::vector<std::string> applies_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

// Results are in units of 100 ns, so 10000000 is one second. The slack lies between 4 frames and 1
// s. It is not rounded between those bounds: 0.5 s is 12.5 frames at 25 fps and is still expected
// as 5000000. The delay goes down to a whole frame: 2.02 s at 24 fps is 48.48 frames, so 48
// frames, or 20000000.
TEST(PrefsSyncTimes, TypedSlackAndDelayAreHeldToWholeFrames) {
  struct Case {
    DWORD format;
    double typed;
    LONGLONG slack, delay;
  };
  const Case cases[] = {
      {3, 0.1, 1600000, 10000000},  // 25 fps: 4 frames are 160 ms; 1 s the least delay
      {3, 7.0, 10000000, 50000000},  // slack held to 1 s, delay to the frames of 5 s
      {3, 0.5, 5000000, 10000000},
      {4, 2.02, 10000000, 20000000},  // 24 fps: 2.02 s rounds down to 48 frames
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " " << c.typed);
    EXPECT_EQ(Sync_TypedSlack(c.format, c.typed), c.slack);
    EXPECT_EQ(Sync_TypedDelay(c.format, c.typed), c.delay);
  }
  // 50000000 units are 5 s, and 5 * 25 fps gives 125 frames.
  EXPECT_EQ(Sync_TimeFrames(3, 50000000), 125);
}

TEST_F(PrefsSync, APortThatIsGoneShowsNoneAndForgetsItsName) {
  // The fake engine lists only Out 1 and Out 2, so this name matches no port, while the clock's
  // name does.
  lstrcpynW(live_->mtcOutputDeviceName, u"Unplugged", KVPREFS_PATHCHARS);
  lstrcpynW(live_->mclkOutputDeviceName, u"Out 2", KVPREFS_PATHCHARS);
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_SYNC_MTC_OUT, CB_GETCURSEL, 0, 0), 0) << "\"(None)\"";
  // The name is cleared in the sheet's working copy, which is the record the page edits.
  EXPECT_EQ(sheet_->pPrefs->mtcOutputDeviceName[0], 0);
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_SYNC_MTC_OUT_RATE, CB_GETCOUNT, 0, 0), 1) << "only \"(None)\"";
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page_, IDC_SYNC_MTC_OUT_RATE)));
  EXPECT_EQ(Shown(IDC_SYNC_CLOCK_OUT), u"Out 2");
  // The clock port alone is enough to keep the Advanced button enabled.
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page_, IDC_SYNC_ADVANCED)));
}

TEST_F(PrefsSync, GivingUpAPortTheClockAlsoUsesKeepsItInUse) {
  // With no control surface on an output, the clock and the time code are the only users left to
  // share Out 2.
  live_->ctrlSurfaceOutputDevice = -1;
  ASSERT_NE(Open(), nullptr);
  Choose(IDC_SYNC_CLOCK_OUT, u"Out 2");
  Choose(IDC_SYNC_MTC_OUT, u"Out 2");
  // Drops the entries from the setup choices, so the comparison sees one change at a time.
  engine_.heard.clear();
  Choose(IDC_SYNC_MTC_OUT, u"Out 1");
  EXPECT_EQ(engine_.heard, (std::vector<std::string>{"out 0 on"})) << "Out 2 stays in use for the clock";
  engine_.heard.clear();
  // Nothing else uses Out 1, so this time the release is reported.
  Choose(IDC_SYNC_MTC_OUT, nullptr);
  EXPECT_EQ(engine_.heard, (std::vector<std::string>{"out 0 off"}));
  EXPECT_EQ(sheet_->pPrefs->mtcOutputDevice, -1);
  Choose(IDC_SYNC_MTC_IN, u"In 1");
  // 40 is the id the engine gave In 1; its position among the inputs would be 0.
  EXPECT_EQ(sheet_->pPrefs->mtcInputDevice, 40) << "an input is stored by its id";
  EXPECT_EQ(SendDlgItemMessageW(page_, IDC_SYNC_MTC_IN_RATE, CB_GETCOUNT, 0, 0), 5);
  engine_.heard.clear();
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(engine_.heard, (std::vector<std::string>{"reopen", "sync"}));
  EXPECT_EQ(std::u16string(live_->mclkOutputDeviceName), u"Out 2");
  EXPECT_EQ(std::u16string(live_->mtcInputDeviceName), u"In 1");
}

TEST_F(PrefsSync, AClockPortAloneGivesOneAdvancedPageWhoseOkOutlivesTheMainCancel) {
  ASSERT_NE(Open(), nullptr);
  Choose(IDC_SYNC_CLOCK_OUT, u"Out 1");
  // The script has to be set before Advanced is pressed, since the engine runs it inside that
  // press. By the time Press returns, the advanced sheet is gone.
  engine_.advanced = [&](HWND advanced) {
    HWND page = reinterpret_cast<HWND>(SendMessageW(advanced, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(page, nullptr);
    CheckDlgButton(page, IDC_SYNCCLK_START, BST_CHECKED);
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_SYNCCLK_START, BN_CLICKED), 0);
    Press(advanced, IDOK);
  };
  Press(page_, IDC_SYNC_ADVANCED);
  EXPECT_EQ(engine_.advancedPages, std::vector<UINT>{IDD_SYNC_CLOCK_OUT});
  EXPECT_EQ(live_->mclkOutputStartMsg, 250u) << "advanced OK applies at once";
  // The main Cancel drops the working copy but must not undo what the advanced OK has already put
  // in the live record.
  Press(window_, IDCANCEL);
  EXPECT_EQ(live_->mclkOutputStartMsg, 250u);
}

TEST_F(PrefsSync, AdvancedCancelGivesTheWorkingCopyTheLiveValuesWithoutApplying) {
  lstrcpynW(live_->mtcInputDeviceName, u"In 1", KVPREFS_PATHCHARS);
  // Format 3 is 25 fps, so the typed values below give the results worked out in the time test
  // above.
  live_->mtcInputSMPTEFormat = 3;
  ASSERT_NE(Open(), nullptr);
  // Another page's change that an apply in reverse would act on.
  sheet_->pPrefs->themeSupport = !live_->themeSupport;
  // Flipping bits guarantees a value that differs from the live one, whatever the default colour
  // is.
  sheet_->pPrefs->trackColours[0] ^= 0xFF;
  engine_.advanced = [&](HWND advanced) {
    HWND page = reinterpret_cast<HWND>(SendMessageW(advanced, PSM_GETCURRENTPAGEHWND, 0, 0));
    ASSERT_NE(page, nullptr);
    SetDlgItemTextW(page, IDC_SYNCIN_SLACK, u"0.1");
    // The page takes the typed time when the field loses focus: 0.1 s is raised to 4 frames,
    // 1600000.
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_SYNCIN_SLACK, EN_KILLFOCUS), 0);
    EXPECT_EQ(sheet_->pPrefs->mtcInputFreeWheelSlack, 1600000);
    SetDlgItemTextW(page, IDC_SYNCIN_DELAY, u"7");
    SendMessageW(page, WM_COMMAND, MAKEWPARAM(IDC_SYNCIN_DELAY, EN_KILLFOCUS), 0);
    // The typed 7 s is held to 5 s.
    EXPECT_EQ(sheet_->pPrefs->mtcInputFrameOffSet, 50000000);
    EXPECT_TRUE(sheet_->fDirty);
    Press(advanced, IDCANCEL);
  };
  Press(page_, IDC_SYNC_ADVANCED);
  // The streamed text is evaluated only if the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(applies_.empty()) << applies_.front();
  EXPECT_EQ(sheet_->pPrefs->mtcInputFreeWheelSlack, live_->mtcInputFreeWheelSlack);
  EXPECT_EQ(sheet_->pPrefs->mtcInputFrameOffSet, live_->mtcInputFrameOffSet);
  // The whole working copy goes back to the live values, including the change made as if on
  // another page, and the sheet no longer counts as changed.
  EXPECT_EQ(sheet_->pPrefs->themeSupport, live_->themeSupport);
  EXPECT_FALSE(sheet_->fDirty);
}

// The three advanced pages, each with a port chosen, as they are drawn.
TEST_F(PrefsSync, TheThreeAdvancedPagesAsDrawn) {
  // The texts are set up before the sheet opens, so the dialogs are built with the strings the
  // golden images show.
  PrefsTestTexts texts;
  lstrcpynW(live_->mtcInputDeviceName, u"In 1", KVPREFS_PATHCHARS);
  lstrcpynW(live_->mtcOutputDeviceName, u"Out 1", KVPREFS_PATHCHARS);
  lstrcpynW(live_->mclkOutputDeviceName, u"Out 2", KVPREFS_PATHCHARS);
  live_->mtcInputSMPTEFormat = 3;
  ASSERT_NE(Open(), nullptr);
  engine_.advanced = [&](HWND advanced) {
    // The picture is copied from the window's surface, so the sheet has to be visible.
    ShowWindow(advanced, SW_SHOW);
    const char* goldens[] = {"prefs_sync_mtcin", "prefs_sync_mtcout", "prefs_sync_clock"};
    for (int i = 0; i < 3; ++i) {
      // The index follows the page order checked at the end: time code in, time code out, clock.
      SendMessageW(advanced, PSM_SETCURSEL, static_cast<WPARAM>(i), 0);
      PrefsTest_ExpectGolden(advanced, goldens[i]);
    }
    Press(advanced, IDCANCEL);
  };
  Press(page_, IDC_SYNC_ADVANCED);
  EXPECT_EQ(engine_.advancedPages, (std::vector<UINT>{IDD_SYNC_MTC_IN, IDD_SYNC_MTC_OUT, IDD_SYNC_CLOCK_OUT}));
}

}  // namespace
