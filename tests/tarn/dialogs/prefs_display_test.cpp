// The colour picker's fields (held values, a luminance that keeps hue and
// saturation as Python's colorsys reads them, the preview function, alpha
// without the control's alpha part) and the Display page over a picker of
// the test's own: Cancel and the same colour change nothing, a new colour
// reaches the live record on OK, the trackbars, Default All; the real
// picker run modally from the page, a colour typed into it, then Cancel or
// OK.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/prefs/colorpicker.h"
#include "dialogs/prefs/prefs_display.h"
#include "dialogs/prefsheet.h"
#include "platform/modules/module.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/message.h"
#include "platform/window/propsheet.h"
#include "platform/window/wnd.h"
#include "tarnk/controls/colorpick.h"
#include "tarnk/controls/kvcontrols.h"
#include "tarnk/controls/valuecontrol.h"

namespace {

// The preview callback is a lambda without captures, so it finds the running test's list through
// this pointer. SetUp sets it before a dialog can open.
std::vector<KVDIBPIXEL>* g_colorPickerHeard = nullptr;

// Runs the picker's dialog procedure without its modal loop, so a test can send messages and read
// the request between steps. The dialog gets the address of request_, which is why the request is
// a member that outlives the window.
class ColorPickerDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override { g_colorPickerHeard = &heard_; }
  void TearDown() override {
    // A test may have destroyed its dialog already, so the handle is checked first. The list
    // pointer is cleared only afterwards, so a preview call made while the window closes would
    // still have a list to write to.
    if (dialog_ && IsWindow(dialog_)) DestroyWindow(dialog_);
    g_colorPickerHeard = nullptr;
  }
  HWND Open(KVDIBPIXEL colour, DWORD flags = 0) {
    // Each call builds the request anew, so no colour or flag is left over from an earlier dialog
    // in the same test.
    request_ = tKVCOLORPICKREQUEST{colour, 0, [](LPARAM, KVDIBPIXEL c) { g_colorPickerHeard->push_back(c); }, 0, flags};
    dialog_ = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_COLORPICKER), nullptr,
                                 ColorPicker_DlgProc, reinterpret_cast<LPARAM>(&request_));
    return dialog_;
  }
  // Types into a field and leaves it.
  void Type(UINT id, const char16_t* text) {
    SetDlgItemTextW(dialog_, static_cast<int>(id), text);
    // Setting the text moves no focus, so the notification is sent by hand: the field's id in the
    // low word and EN_KILLFOCUS in the high word, with the field's window as lParam.
    SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, static_cast<int>(id))));
  }
  std::u16string Field(UINT id) {
    // The buffer starts zeroed, so an id without a control gives an empty string and fails the
    // comparison instead of showing garbage.
    WCHAR text[32] = {};
    GetDlgItemTextW(dialog_, static_cast<int>(id), text, 32);
    return text;
  }

  tKVCOLORPICKREQUEST request_{};
  std::vector<KVDIBPIXEL> heard_;
  HWND dialog_ = nullptr;
};

TEST_F(ColorPickerDialog, FieldsAreHeldToTheirRangesAndRewritten) {
  struct Case {
    UINT field;
    const char16_t* typed;
    const char16_t* shown;
    // A pointer to member lets one loop check whichever component the row's field edits, both in
    // the request and in the previewed colour.
    float KVDIBPIXEL::*component;
    float want;
  };
  // The fields run from 0 to 255 and the components from 0 to 1. So 300 is held to 255 and stored
  // as 1, -5 is held to 0, and 51 is stored as 51 / 255 = 0.2.
  const Case cases[] = {
      {IDC_COLORPICKER_RED, u"300", u"255.0", &KVDIBPIXEL::red, 1.0f},
      {IDC_COLORPICKER_RED, u"-5", u"0.0", &KVDIBPIXEL::red, 0.0f},
      {IDC_COLORPICKER_GREEN, u"51", u"51.0", &KVDIBPIXEL::green, 0.2f},
      {IDC_COLORPICKER_ALPHA, u"0", u"0.0", &KVDIBPIXEL::alpha, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed, c.typed + std::char_traits<char16_t>::length(c.typed)));
    ASSERT_NE(Open(KVDIBPIXEL{0.5f, 0.5f, 0.5f, 1.0f}), nullptr);
    // Drops whatever was heard while the dialog opened, so the count below belongs to the typed
    // value alone.
    heard_.clear();
    Type(c.field, c.typed);
    EXPECT_EQ(Field(c.field), c.shown);
    EXPECT_NEAR(request_.colour.*c.component, c.want, 1e-6);
    ASSERT_EQ(heard_.size(), 1u) << "the caller previews each typed value";
    EXPECT_NEAR(heard_[0].*c.component, c.want, 1e-6);
    // An empty field changes nothing and tells nobody.
    Type(c.field, u"");
    EXPECT_EQ(heard_.size(), 1u);
    // Every row starts from a fresh dialog on the same grey. The handle is cleared so that
    // TearDown does not act on a window that is gone.
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }
}

// Python's colorsys judges hue, lightness and saturation of the result.
TEST_F(ColorPickerDialog, LuminanceOnPureRedKeepsHueAndSaturation) {
  // The components stand in the order blue, green, red, alpha, so this is pure red at alpha 0.6.
  // Its lightness is the mean of the largest and smallest component, (1 + 0) / 2 = 0.5, which the
  // luminance field shows.
  ASSERT_NE(Open(KVDIBPIXEL{0.0f, 0.0f, 1.0f, 0.6f}), nullptr);
  EXPECT_EQ(Field(IDC_COLORPICKER_LUMINANCE), u"0.5");
  // At full saturation a lightness of 0.75 keeps the largest component at 1 and lifts the others
  // to 0.5, since (1 + 0.5) / 2 = 0.75. Red therefore still shows 255.0, and green shows 0.5 * 255
  // = 127.5.
  Type(IDC_COLORPICKER_LUMINANCE, u"0.75");
  const KVDIBPIXEL c = request_.colour;
  EXPECT_NEAR(c.alpha, 0.6f, 1e-6) << "alpha is carried over";
  EXPECT_EQ(Field(IDC_COLORPICKER_RED), u"255.0");
  EXPECT_EQ(Field(IDC_COLORPICKER_GREEN), u"127.5");
  char command[160];
  // Doubled percent signs come out single, which leaves Python its own format string and %
  // operator, while the three %.6f take the colour here. rgb_to_hls returns hue, lightness,
  // saturation, the order in which they are read back.
  std::snprintf(command, sizeof command,
                "python3 -c \"import colorsys; print('%%.4f %%.4f %%.4f' %% colorsys.rgb_to_hls(%.6f, %.6f, %.6f))\"",
                c.red, c.green, c.blue);
  FILE* p = popen(command, "r");
  ASSERT_NE(p, nullptr);
  double h = -1, l = -1, s = -1;
  // Without python3 nothing arrives on the pipe, so fewer than three values are read and the test
  // skips. The pipe is closed before that decision, and the field checks above have already run.
  const int read = std::fscanf(p, "%lf %lf %lf", &h, &l, &s);
  pclose(p);
  if (read != 3) GTEST_SKIP() << "python3 is not installed";
  EXPECT_NEAR(h, 0.0, 1e-4);
  EXPECT_NEAR(l, 0.75, 1e-4);
  EXPECT_NEAR(s, 1.0, 1e-4);
}

TEST_F(ColorPickerDialog, WithoutTheControlsAlphaTheAlphaFieldStillWorks) {
  ASSERT_NE(Open(KVDIBPIXEL{0, 0, 0, 1.0f}, KVCOLORPICKER_NOALPHA), nullptr);
  HWND control = GetDlgItem(dialog_, IDC_COLORPICKER_CONTROL);
  ASSERT_NE(control, nullptr);
  Type(IDC_COLORPICKER_ALPHA, u"51");
  EXPECT_NEAR(request_.colour.alpha, 0.2f, 1e-6);
  KVDIBPIXEL shown{};
  SendMessageW(control, KVCPM_GETCOLOR, 0, reinterpret_cast<LPARAM>(&shown));
  EXPECT_NEAR(shown.alpha, 0.2f, 1e-6) << "the control shows the field's colour";
}

// --- Display page ---

struct DisplayTestPicker {
  // 0 stands for OK and 1 for Cancel, so a test that sets no answer gets a cancelled picker.
  int answer = 1;
  KVDIBPIXEL give{};
  KVDIBPIXEL offered{};
  UINT title = 0;
  DWORD flags = 0;
  int calls = 0;
};
DisplayTestPicker* g_displayTestPicker = nullptr;

// Stands in for the modal picker and returns at once. It is a plain function, so it reaches the
// test's answers and records through the global pointer.
int DisplayTest_Pick(HWND, KVDIBPIXEL* colour, LPARAM, KVCOLORPICKCHANGE, UINT titleId, DWORD flags) {
  DisplayTestPicker& p = *g_displayTestPicker;
  ++p.calls;
  // Taken before the colour is overwritten below, so the test sees what the page handed in.
  p.offered = *colour;
  p.title = titleId;
  p.flags = flags;
  *colour = p.give;  // a cancelled picker may have shown other colours
  return p.answer;
}

// Opens the real sheet on the Display page. Edits go to the sheet's own record, sheet_->pPrefs,
// and reach live_ on OK, so the tests compare the two records to see how far a change has come.
class PrefsDisplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { KvControls_Initialize(GetModuleHandleW(nullptr), FALSE); }
  void SetUp() override {
    live_ = std::make_unique<tKVPREFS>(g_kvPrefsDefaults);
    g_displayTestPicker = &picker_;
    DisplayPage_SetPicker(DisplayTest_Pick);
    Prefs_SetApplyServices(nullptr);
  }
  void TearDown() override {
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    Prefs_EndSheet(sheet_);
    DisplayPage_SetPicker(nullptr);
    g_displayTestPicker = nullptr;
  }
  HWND Open() {
    window_ = Prefs_BeginSheet(nullptr, live_.get(), KVPREFPAGE_DISPLAY, FALSE, &sheet_);
    // Page controls belong to the page window inside the sheet, so its handle is fetched for the
    // commands. It stays null when no sheet was made, which the tests' ASSERT_NE catches.
    page_ = window_ ? reinterpret_cast<HWND>(SendMessageW(window_, PSM_GETCURRENTPAGEHWND, 0, 0)) : nullptr;
    return page_;
  }
  void Command(UINT id, UINT code) {
    SendMessageW(page_, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(page_, static_cast<int>(id))));
  }
  void Choose(UINT combo, int item) {
    // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE a user's choice would cause is
    // sent afterwards.
    SendDlgItemMessageW(page_, static_cast<int>(combo), CB_SETCURSEL, static_cast<WPARAM>(item), 0);
    Command(combo, CBN_SELCHANGE);
  }
  std::unique_ptr<tKVPREFS> live_;
  DisplayTestPicker picker_;
  tKVPREFSHEET* sheet_ = nullptr;
  HWND window_ = nullptr;
  HWND page_ = nullptr;
};

TEST_F(PrefsDisplay, ThePickerChangesOnlyTheChosenColourAndOnlyOnOk) {
  // Three different bytes, so a page that swapped red and blue would fail the checks on the
  // offered colour.
  live_->envelopeColours[3] = RGB(0x10, 0x20, 0x30);
  ASSERT_NE(Open(), nullptr);
  Choose(IDC_DISPLAY_ENVELOPE, 3);
  EXPECT_EQ(sheet_->displayEnvelope, 3);

  // Cancel, whatever the picker showed meanwhile.
  picker_.answer = 1;
  // White differs from the stored colour, so a page that took the value despite the cancel would
  // be caught.
  picker_.give = KVDIBPIXEL{1, 1, 1, 1};
  Command(IDC_DISPLAY_ENVELOPE_COLOR, BN_CLICKED);
  EXPECT_EQ(picker_.calls, 1);
  EXPECT_NEAR(picker_.offered.red, 0x10 / 255.0f, 1e-6);
  EXPECT_NEAR(picker_.offered.blue, 0x30 / 255.0f, 1e-6);
  EXPECT_EQ(picker_.offered.alpha, 1.0f);
  EXPECT_EQ(picker_.title, 16460u);
  EXPECT_EQ(picker_.flags, 0x100u);
  EXPECT_EQ(sheet_->pPrefs->envelopeColours[3], RGB(0x10, 0x20, 0x30));
  EXPECT_FALSE(sheet_->fDirty);

  // OK with the same colour is no change.
  picker_.answer = 0;
  // The way through floats must bring back the same bytes: 0x10 becomes 16 / 255, and times 255
  // plus a half that is 16.5, cut to 16.
  picker_.give = picker_.offered;
  Command(IDC_DISPLAY_ENVELOPE_COLOR, BN_CLICKED);
  EXPECT_FALSE(sheet_->fDirty);

  // A new colour: components times 255 plus a half, held to a byte.
  picker_.give = KVDIBPIXEL{0.5f, 2.0f, -1.0f, 1.0f};
  Command(IDC_DISPLAY_ENVELOPE_COLOR, BN_CLICKED);
  // Blue 0.5 gives 127.5 + 0.5 = 128, green 2.0 is held to 255 and red -1.0 to 0. The picker's
  // order is blue first, while RGB takes red first.
  const DWORD want = RGB(0, 255, 128);
  EXPECT_EQ(sheet_->pPrefs->envelopeColours[3], want);
  EXPECT_EQ(sheet_->pPrefs->envelopeColours[2], live_->envelopeColours[2]);
  EXPECT_TRUE(sheet_->fDirty);

  // The track button edits the chosen track colour.
  Choose(IDC_DISPLAY_TRACK, 7);
  picker_.give = KVDIBPIXEL{0, 0, 1.0f, 1.0f};
  Command(IDC_DISPLAY_TRACK_COLOR, BN_CLICKED);
  EXPECT_EQ(picker_.title, 18109u);
  EXPECT_EQ(sheet_->pPrefs->trackColours[7], RGB(255, 0, 0));
  // Until here the checks looked at the sheet's record. OK must carry both edits, envelope and
  // track, to the live one.
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  EXPECT_EQ(live_->envelopeColours[3], want);
  EXPECT_EQ(live_->trackColours[7], RGB(255, 0, 0));
}

TEST_F(PrefsDisplay, TrackbarsSetTintAndSaturationAndDefaultAllRestoresThePage) {
  // Marks the live record, so the end of the test can tell Default All, which edits the sheet's
  // copy, from a change to the live colours.
  live_->trackColours[0] = 0x123456;
  ASSERT_NE(Open(), nullptr);
  HWND tint = GetDlgItem(page_, IDC_DISPLAY_TINT);
  // The position is set by message and the scroll notification then sent by hand. Page right moves
  // 20 to 25, which is stored as 25 / 100 = 0.25 and shown as "25".
  SendMessageW(tint, KVVM_SETPOS, TRUE, 20);
  SendMessageW(page_, WM_HSCROLL, 3 /* page right */, reinterpret_cast<LPARAM>(tint));
  EXPECT_NEAR(sheet_->pPrefs->skinTintB, 0.25f, 1e-6);
  WCHAR text[16] = {};
  GetDlgItemTextW(page_, IDC_DISPLAY_TINT_TEXT, text, 16);
  EXPECT_EQ(std::u16string(text), u"25");
  EXPECT_TRUE(sheet_->fDirty);
  Command(IDC_DISPLAY_DEFAULT_ALL, BN_CLICKED);
  EXPECT_EQ(sheet_->pPrefs->trackColours[0], g_kvPrefsDefaults.trackColours[0]);
  EXPECT_EQ(sheet_->pPrefs->skinTintB, g_kvPrefsDefaults.skinTintB);
  SendMessageW(window_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  EXPECT_EQ(live_->trackColours[0], 0x123456u) << "Cancel keeps the live colours";
}

// The real picker, driven from inside its modal loop: once it shows, its
// red field is read, a new red typed and left, then the answer pressed.
struct DisplayRealPicker {
  HHOOK hook = nullptr;
  WPARAM answer = IDCANCEL;
  std::u16string shownRed;
  // Counts the times the picker appeared, so a test can tell that its answer was really given and
  // not skipped.
  int shown = 0;
};
DisplayRealPicker* g_displayRealPicker = nullptr;

LRESULT CALLBACK DisplayTest_PickerHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  DisplayRealPicker& p = *g_displayRealPicker;
  // Other windows of the thread pass through here too. Only a window that is being shown (nonzero
  // wParam) and owns both picker controls is driven. The message is read only after the code is
  // known to be HC_ACTION.
  if (code == HC_ACTION && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, IDC_COLORPICKER_CONTROL) &&
      GetDlgItem(m->hwnd, IDC_COLORPICKER_RED)) {
    ++p.shown;
    WCHAR text[32] = {};
    GetDlgItemTextW(m->hwnd, IDC_COLORPICKER_RED, text, 32);
    p.shownRed = text;
    SetDlgItemTextW(m->hwnd, IDC_COLORPICKER_RED, u"200");
    SendMessageW(m->hwnd, WM_COMMAND, MAKEWPARAM(IDC_COLORPICKER_RED, EN_KILLFOCUS),
                 reinterpret_cast<LPARAM>(GetDlgItem(m->hwnd, IDC_COLORPICKER_RED)));
    // Posted, not sent: the dialog is only just being shown, so the answer waits in the queue
    // until its modal loop runs, after the new red has been taken.
    PostMessageW(m->hwnd, WM_COMMAND, MAKEWPARAM(p.answer, BN_CLICKED), 0);
  }
  return CallNextHookEx(p.hook, code, wParam, lParam);
}

// Sets the hook for a scope.
struct DisplayPickerHookScope {
  explicit DisplayPickerHookScope(DisplayRealPicker* p) {
    g_displayRealPicker = p;
    // The global pointer is set first because the hook procedure uses it for every message it
    // sees. The destructor goes the other way and unhooks before clearing it.
    p->hook = SetWindowsHookExW(WH_CALLWNDPROC, DisplayTest_PickerHook, nullptr, 0);
  }
  ~DisplayPickerHookScope() {
    UnhookWindowsHookEx(g_displayRealPicker->hook);
    g_displayRealPicker = nullptr;
  }
};

// The caller's colour is written only when the picker closes with OK.
TEST_F(ColorPickerDialog, ShownModallyItGivesTheColourBackOnlyOnOk) {
  DisplayRealPicker picker;
  DisplayPickerHookScope scope(&picker);
  ASSERT_NE(picker.hook, nullptr);
  struct Case {
    WPARAM answer;
    int result;
    float red;
  };
  // Both rows type the same 200, so only the answer decides whether red stays 0.2 or becomes 200 /
  // 255. The picker opens showing 0.2 * 255 = 51.0.
  for (const Case c : {Case{IDCANCEL, 1, 0.2f}, Case{IDOK, 0, 200 / 255.0f}}) {
    SCOPED_TRACE(c.answer == IDOK ? "OK" : "Cancel");
    picker.answer = c.answer;
    KVDIBPIXEL colour{0.5f, 0.5f, 0.2f, 1.0f};  // blue, green, red, alpha
    EXPECT_EQ(ColorPicker_Show(nullptr, &colour, 0, nullptr, 0, 0), c.result);
    EXPECT_EQ(picker.shownRed, u"51.0");
    EXPECT_NEAR(colour.red, c.red, 1e-6);
    EXPECT_EQ(colour.green, 0.5f);
  }
  EXPECT_EQ(picker.shown, 2);
}

TEST_F(PrefsDisplay, CancelInTheRealPickerLeavesTheColourAndTheSheetClean) {
  DisplayPage_SetPicker(nullptr);
  DisplayRealPicker picker;
  DisplayPickerHookScope scope(&picker);
  ASSERT_NE(picker.hook, nullptr);
  live_->trackColours[0] = RGB(0x10, 0x20, 0x30);
  ASSERT_NE(Open(), nullptr);
  HWND apply = GetDlgItem(window_, ID_APPLY_NOW);
  // Apply must start disabled, or finding it disabled after the cancel would prove nothing.
  ASSERT_FALSE(IsWindowEnabled(apply));

  picker.answer = IDCANCEL;
  Command(IDC_DISPLAY_TRACK_COLOR, BN_CLICKED);
  ASSERT_EQ(picker.shown, 1) << "the picker did not show";
  EXPECT_EQ(picker.shownRed, u"16.0") << "the picker opens on the button's colour";
  EXPECT_EQ(sheet_->pPrefs->trackColours[0], RGB(0x10, 0x20, 0x30)) << "Cancel keeps the colour";
  EXPECT_FALSE(sheet_->fDirty);
  EXPECT_FALSE(IsWindowEnabled(apply)) << "Cancel leaves the sheet unchanged";

  // The same steps with OK: the typed red is the new colour and the sheet
  // is changed, so the Cancel above discarded a real edit.
  picker.answer = IDOK;
  Command(IDC_DISPLAY_TRACK_COLOR, BN_CLICKED);
  ASSERT_EQ(picker.shown, 2);
  // Only red was typed. Green and blue must come back from the picker's floats as the same bytes.
  EXPECT_EQ(sheet_->pPrefs->trackColours[0], RGB(200, 0x20, 0x30));
  EXPECT_TRUE(sheet_->fDirty);
  EXPECT_TRUE(IsWindowEnabled(apply));
}

}  // namespace
