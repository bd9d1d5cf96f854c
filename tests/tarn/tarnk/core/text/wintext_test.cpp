/*
 * Checks the helpers that format a text and put it into a window, a dialog item or a multi-line
 * edit control. Both test windows share one window class whose procedure records the messages it
 * gets in a Control, so a test can check what was sent as well as the final text. The fixture
 * creates a popup with one child item and attaches the records after creation. The main rule
 * tested is that only the format is expanded: arguments holding % or $ sequences show as they are.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window.h"
#include "tarnk/core/language/tokens.h"
#include "tarnk/core/text/wintext.h"

namespace {

using S = std::u16string;

// A control that counts WM_SETTEXT and, as a multi-line edit control would,
// keeps a caret and inserts at it on EM_REPLACESEL.
struct Control {
  int setTexts = 0;
  // The wParam and lParam of each EM_SETSEL, in the order received.
  std::vector<std::pair<WPARAM, LPARAM>> selections;
  S text;
  size_t caret = 0;
};

LRESULT CALLBACK ControlProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Null until SetUp attaches a Control, so messages sent during creation go straight to the
  // default handling and are not counted.
  auto* c = reinterpret_cast<Control*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  if (c) switch (m) {
      // Recorded here and then passed on, so the window stores the text too and GetWindowTextW
      // agrees with the record.
      case WM_SETTEXT:
        ++c->setTexts;
        c->text = l ? reinterpret_cast<LPCWSTR>(l) : u"";
        c->caret = 0;
        break;
      case EM_SETSEL:
        c->selections.emplace_back(w, l);
        // Only the start of the selection moves the caret; a negative start or one past the end
        // leaves it where it was.
        c->caret = static_cast<LONG_PTR>(w) < 0 || w > c->text.size() ? c->caret : w;
        return 0;
      case EM_REPLACESEL: {
        S add = reinterpret_cast<LPCWSTR>(l);
        c->text.insert(c->caret, add);
        c->caret += add.size();
        // Stores the new text through the default procedure directly, so an insertion does not
        // count as a WM_SETTEXT.
        DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(c->text.c_str()));
        return 0;
      }
      default: break;
    }
  return DefWindowProcW(h, m, w, l);
}

class WinText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The static makes registration happen once per process; registering the same class name again
    // for the next test would fail.
    static const ATOM atom = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = ControlProc;
      wc.lpszClassName = u"KvWinTextControl";
      return RegisterClassW(&wc);
    }();
    ASSERT_NE(atom, 0);
    dialog_ = CreateWindowExW(0, u"KvWinTextControl", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    item_ = CreateWindowExW(0, u"KvWinTextControl", u"", WS_CHILD, 0, 0, 50, 20, dialog_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kItem)), nullptr, nullptr);
    ASSERT_NE(item_, nullptr);
    SetWindowLongPtrW(dialog_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&window_));
    SetWindowLongPtrW(item_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&control_));
  }
  // Destroying the popup destroys its child as well. The Control members are still alive at this
  // point, so messages sent during destruction can be recorded.
  void TearDown() override { DestroyWindow(dialog_); }
  static S TextOf(HWND h) {
    WCHAR buf[300];
    GetWindowTextW(h, buf, 300);
    return buf;
  }
  static constexpr int kItem = 5;
  HWND dialog_ = nullptr, item_ = nullptr;
  Control window_, control_;
};

TEST_F(WinText, WindowAndItemTexts) {
  EXPECT_EQ(KvSetWindowText(dialog_, u"Tempo %d BPM", 120), 13);
  EXPECT_EQ(TextOf(dialog_), u"Tempo 120 BPM");
  // Without a format the window's text is emptied, whereas the dialog item call below leaves the
  // item as it was.
  EXPECT_EQ(KvSetWindowText(dialog_, nullptr), 0);
  EXPECT_EQ(TextOf(dialog_), u"");

  // $d writes the number with grouping: nine characters for 1,234,567 and seven for " frames" make
  // 16.
  EXPECT_EQ(KvSetDlgItemText(dialog_, kItem, u"$d frames", 1234567), 16);
  EXPECT_EQ(TextOf(item_), u"1,234,567 frames");
  // A NULL format leaves the item alone; a missing item fails.
  EXPECT_EQ(KvSetDlgItemText(dialog_, kItem, nullptr), 0);
  EXPECT_EQ(TextOf(item_), u"1,234,567 frames");
  EXPECT_EQ(KvSetDlgItemText(dialog_, 99, u"x"), 0);

  // Texts longer than the format buffer pass whole when nothing is formatted.
  S longText(3000, u'a');
  // TextOf reads at most 299 characters, so the returned length is what is checked.
  EXPECT_EQ(KvSetWindowText(dialog_, longText.c_str()), 3000);
}

TEST_F(WinText, OutsideTextShowsAsItIsThroughEveryWrapper) {
  const WCHAR* file = u"100%s.wav";
  EXPECT_EQ(KvSetWindowText(dialog_, u"%s", file), 9);
  EXPECT_EQ(TextOf(dialog_), file);
  KvSetWindowText(dialog_, u"Open '%s'?", file);
  EXPECT_EQ(TextOf(dialog_), u"Open '100%s.wav'?");
  // A token name inside an argument is not looked up, and the lone $ stays too.
  KvSetDlgItemText(dialog_, kItem, u"%s", u"$(AppName) 50$");
  EXPECT_EQ(TextOf(item_), u"$(AppName) 50$");
  KvSetDlgItemTextNoFlash(dialog_, kItem, u"%s", file);
  EXPECT_EQ(TextOf(item_), file);
  // Empties the control first, because the final check compares its whole text.
  KvSetWindowText(item_, nullptr);
  KvMEditPrintF(item_, u"%s", file);
  // The '~' in the format suppresses the line break and disappears; the one in the argument is
  // ordinary text and stays.
  KvMEditPrintF(item_, u"~%s", u"~%d");
  EXPECT_EQ(control_.text, u"100%s.wav\r\n~%d");
}

TEST_F(WinText, NoFlashLeavesAnEqualTextUntouched) {
  ASSERT_EQ(KvSetDlgItemText(dialog_, kItem, u"Level %d dB", -6), 11);
  ASSERT_EQ(control_.setTexts, 1);
  // Equal text: nothing is sent, the current length comes back.
  EXPECT_EQ(KvSetDlgItemTextNoFlash(dialog_, kItem, u"Level %d dB", -6), 11);
  // The comparison uses the finished text, so a literal equal to the earlier formatted result also
  // sends nothing.
  EXPECT_EQ(KvSetDlgItemTextNoFlash(dialog_, kItem, u"Level -6 dB"), 11);
  EXPECT_EQ(control_.setTexts, 1);
  // Case counts; a changed text is set once.
  EXPECT_EQ(KvSetDlgItemTextNoFlash(dialog_, kItem, u"level -6 dB"), 11);
  EXPECT_EQ(control_.setTexts, 2);
  EXPECT_EQ(KvSetDlgItemTextNoFlash(dialog_, kItem, u"Level %d dB", -7), 11);
  EXPECT_EQ(control_.setTexts, 3);
  EXPECT_EQ(TextOf(item_), u"Level -7 dB");
  EXPECT_EQ(KvSetDlgItemTextNoFlash(dialog_, kItem, nullptr), 0);
  EXPECT_EQ(KvSetDlgItemTextNoFlash(dialog_, 99, u"x"), 0);
  EXPECT_EQ(control_.setTexts, 3);
}

TEST_F(WinText, EditAppendsWithOrWithoutALineBreak) {
  struct Case {
    const WCHAR* format;
    int value;
    int length;
    const WCHAR* appended;
  } cases[] = {
      {u"abc", 0, 3, u"abc\r\n"},        // plain text: a line break follows
      {u"~abc", 0, 3, u"abc"},           // one '~' suppresses it
      {u"~~abc", 0, 3, u"abc"},          // every leading '~' is dropped
      {u"a~b", 0, 3, u"a~b\r\n"},        // only leading ones count
      {u"~%d%%", 42, 3, u"42%"},         // the rest is always formatted
      {u"", 0, 0, u"\r\n"},
      {u"~", 0, 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format, c.format + S(c.format).size()));
    KvMEditPrintF(item_, u"~start ");
    // Drops the EM_SETSEL recorded for "start ", so that entry 0 below belongs to the call under
    // test.
    control_.selections.clear();
    // The length leaves out both the leading '~' characters and the added line break.
    EXPECT_EQ(KvMEditPrintF(item_, c.format, c.value), c.length);
    EXPECT_EQ(control_.text, S(u"start ") + c.appended);
    // The caret goes to the end before inserting.
    ASSERT_FALSE(control_.selections.empty());
    // Position 6 is the length of "start ".
    EXPECT_EQ(control_.selections[0].first, 6u);
    // A null format empties the control, so the next case does not append to this one's text.
    EXPECT_EQ(KvMEditPrintF(item_, nullptr), 0);
    EXPECT_EQ(control_.text, u"");
  }
  // Text is appended even when the caret was elsewhere.
  KvMEditPrintF(item_, u"one");
  // The caret now stands at the front, where the control would insert "two" if the helper did not
  // move it to the end first.
  SendMessageW(item_, EM_SETSEL, 0, 0);
  KvMEditPrintF(item_, u"two");
  EXPECT_EQ(control_.text, u"one\r\ntwo\r\n");
}

TEST_F(WinText, TextsFromStringIdsAndTokens) {
  ASSERT_TRUE(KvPrintF_AddToken(u"WinText.Name", u"Tarn"));
  KvSetWindowText(dialog_, u"$(WinText.Name) - %s", u"Song.tarn");
  EXPECT_EQ(TextOf(dialog_), u"Tarn - Song.tarn");
  // The fixture does not undo tokens, so the test removes its own.
  KvPrintF_DeleteToken(u"WinText.Name");
  // A string id that is missing gives an empty text.
  EXPECT_EQ(KvSetWindowTextId(KVLANG_KERNEL, dialog_, 65000), 0);
  EXPECT_EQ(TextOf(dialog_), u"");
  EXPECT_EQ(KvSetDlgItemTextId(KVLANG_KERNEL, dialog_, kItem, 65000), 0);
}

}  // namespace
