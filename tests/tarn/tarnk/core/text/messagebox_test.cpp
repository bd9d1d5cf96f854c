/*
 * Checks how a kernel message box gets its answer: from a no-UI reporter, from an installed hook,
 * from the platform box or from a button in the kernel's own dialog. Reporter, hook and platform
 * box are plain callbacks here, so they leave what they saw in file-level globals, which the
 * fixture clears before each test. Tests of the real dialog arm a timer and then open the box; the
 * timer fires inside the modal loop, finds the dialog by its caption and presses buttons through
 * messages. That caption is the title given in SetUp, so the two must stay the same.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "platform/window/menu.h"
#include "tarnk/core/text/messagebox.h"

namespace {

using S = std::u16string;

std::vector<S> g_reported;
void CALLBACK Report(LPCWSTR text) { g_reported.push_back(text); }

struct Seen {
  HWND owner;
  S text;
  S caption;
  UINT flags;
};
std::vector<Seen> g_seen;
// What Record hands back to the kernel. IDYES becomes the caller's answer, while -1 lets the box
// go on to the platform.
int g_answer = 0;
int CALLBACK Record(LPVOID, HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
  // A null caption gets a marker text of its own, so a test can tell a caption that was not given
  // from an empty one. Null text becomes an empty string because a string cannot be built from a
  // null pointer.
  g_seen.push_back({owner, text ? text : u"", caption ? caption : u"<null>", flags});
  return g_answer;
}

// What the platform box was asked, when a box falls through to it.
std::vector<S> g_platformBoxes;
// Answers IDOK whatever the buttons are, so IDOK from a Yes/No box shows that the answer came from
// here.
int PlatformBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_platformBoxes.push_back(text);
  return IDOK;
}

class KvMsgBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test"));
    // The previous hook is kept so that TearDown can put it back for tests outside this fixture.
    old_ = Plat_SetMessageBoxHook(PlatformBox);
    // The kernel's own box is a dialog only once boxes are windows.
    Plat_ShowMessageBoxWindows(TRUE);
    g_reported.clear();
    g_seen.clear();
    g_platformBoxes.clear();
    g_answer = 0;
  }
  void TearDown() override {
    KvMsgBoxSetHook(nullptr, nullptr);
    Plat_SetMessageBoxHook(old_);
    Plat_ShowMessageBoxWindows(FALSE);
  }
  PLAT_MSGBOX_HOOK old_ = nullptr;
};

TEST_F(KvMsgBoxTest, NoUiAnswersWithTheDefaultButton) {
  ASSERT_TRUE(KvMsgBoxSetNoUIHook(Report));
  // index is the zero-based default button within the set that type selects. The plain numbers 7
  // and 15 must answer like an OK box.
  struct Case {
    UINT type;
    UINT index;
    int answer;
  } cases[] = {
      {MB_OK, 0, IDOK},           {MB_OKCANCEL, 1, IDCANCEL}, {MB_ABORTRETRYIGNORE, 2, IDIGNORE},
      {MB_YESNOCANCEL, 0, IDYES}, {MB_YESNO, 1, IDNO},        {MB_RETRYCANCEL, 0, IDRETRY},
      {7, 0, IDOK},               {KVMB_YESYESALLNOCANCEL, 1, KVID_YESTOALL},
      {KVMB_YESNODELETE, 2, KVID_DELETE}, {KVMB_YESNONOALLCANCEL, 2, KVID_NOTOALL},
      {KVMB_YESYESALLNONOALLCANCEL, 3, KVID_NOTOALL}, {15, 0, IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    g_reported.clear();
    // The index goes into the bits that the MB_DEFBUTTON flags use: index 2 gives 0x200, which is
    // MB_DEFBUTTON3, and in an Abort/Retry/Ignore box that picks Ignore.
    EXPECT_EQ(KvMessageBox(nullptr, u"Save changes?", nullptr, c.type | (c.index << 8)), c.answer);
    EXPECT_EQ(g_reported, std::vector<S>{u"Save changes?"});
  }
  EXPECT_TRUE(g_platformBoxes.empty());

  // A default button the set does not have: reported, and the box shows.
  g_reported.clear();
  // MB_DEFBUTTON3 is index 2, but a Yes/No set ends at index 1. IDOK is no button of that set, so
  // it can come only from PlatformBox.
  EXPECT_EQ(KvMessageBox(nullptr, u"Delete?", nullptr, MB_YESNO | MB_DEFBUTTON3), IDOK);
  ASSERT_EQ(g_reported.size(), 2u);
  EXPECT_EQ(g_reported[1], u"Invalid Message Box parameter...User intervention is needed!!!!");
  EXPECT_EQ(g_platformBoxes, std::vector<S>{u"Delete?"});
}

using KvMsgBoxThreads = KvMsgBoxTest;

// The alias gives these tests a suite name of their own on the same fixture. SetUp has already
// called KvMsgBoxSetAppData on the test's thread, and from then on a hook set by another thread is
// refused.
TEST_F(KvMsgBoxThreads, HooksAndAnswersBelongToTheOwnerThread) {
  // Starts as TRUE so that the FALSE expected below must come from the call. The same goes for -5
  // in the second half.
  BOOL fromOther = TRUE;
  std::thread([&] { fromOther = KvMsgBoxSetNoUIHook(Report); }).join();
  EXPECT_FALSE(fromOther);
  ASSERT_TRUE(KvMsgBoxSetNoUIHook(Report));
  // Boxes of other threads count as answered with 0, and nothing is reported.
  int other = -5;
  std::thread([&] { other = KvMessageBox(nullptr, u"x", nullptr, MB_YESNO); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_TRUE(g_reported.empty());
}

TEST_F(KvMsgBoxTest, HookSeesTheCaptionAsGiven) {
  ASSERT_TRUE(KvMsgBoxSetHook(Record, nullptr));
  g_answer = -1;  // falls through to the box
  // KVMB_NOOWNER reaches the hook as a null owner. The hook's -1 is not taken as an answer, so the
  // IDOK is PlatformBox's.
  EXPECT_EQ(KvMessageBox(KVMB_NOOWNER, u"t", nullptr, MB_OK), IDOK);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].caption, u"<null>");  // the hook sees the caption as given
  EXPECT_EQ(g_seen[0].owner, nullptr);
  EXPECT_EQ(g_platformBoxes.size(), 1u);
}

TEST_F(KvMsgBoxTest, FormattedTextsAndOutsideText) {
  ASSERT_TRUE(KvMsgBoxSetHook(Record, nullptr));
  g_answer = IDYES;
  // Only the format is expanded, and only once: the %s inside the file name argument must come out
  // unchanged.
  EXPECT_EQ(KvMsgBox(nullptr, MB_YESNO, u"Replace %s?", u"100%s.wav"), IDYES);
  // The hook's IDYES is passed on even for an OK box, so its answer is not checked against the
  // button set.
  EXPECT_EQ(KvMsgBox(nullptr, MB_OK, u"%d takes", 3), IDYES);
  EXPECT_EQ(KvMsgBox(nullptr, MB_OK, u"No conversions here"), IDYES);
  EXPECT_EQ(KvMsgBoxId(KVLANG_KERNEL, nullptr, MB_OK, 48303), IDYES);
  ASSERT_EQ(g_seen.size(), 4u);
  EXPECT_EQ(g_seen[0].text, u"Replace 100%s.wav?");
  EXPECT_EQ(g_seen[0].flags, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(g_seen[1].text, u"3 takes");
  EXPECT_EQ(g_seen[2].text, u"No conversions here");
  EXPECT_EQ(g_seen[3].text, u"-Inf.");

  // The kernel's own box: details travel with the text, between markers.
  g_seen.clear();
  // The arguments after the format belong to the message alone. The details text is taken
  // literally, so its %s survives.
  EXPECT_EQ(KvMsgBox_Custom(nullptr, MB_OK | KVMB_DETAILS, u"at 100%s.wav", u"Render of %s failed.", u"Mix"), IDYES);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].text, u"Render of Mix failed.\r\n-----DETAILS START-----\r\nat 100%s.wav\r\n-----DETAILS END-----");
  // The kernel's own box fills in the application title before the hook sees it, unlike
  // KvMessageBox, which passes a null caption on as null.
  EXPECT_EQ(g_seen[0].caption, u"Tarn Test");
  // Asked-for details or check state missing: nothing is shown.
  EXPECT_EQ(KvMsgBox_Custom(nullptr, MB_OK | KVMB_DETAILS, nullptr, u"x"), 0);
  // KvMsgBox_Custom has no parameter for the check state, so asking it for a check box cannot be
  // met. KvMsgBox_CustomEx has one, and the next call passes null for it.
  EXPECT_EQ(KvMsgBox_Custom(nullptr, MB_OK | KVMB_CHECKBOX, nullptr, u"x"), 0);
  EXPECT_EQ(KvMsgBox_CustomEx(nullptr, MB_OK | KVMB_CHECKBOX, nullptr, nullptr, nullptr, u"x"), 0);
  // Still one entry: the three refused boxes never reached the hook, which would have answered
  // IDYES instead of 0.
  EXPECT_EQ(g_seen.size(), 1u);
}

// Drives the kernel's own box from a timer while its modal loop runs.
std::function<void(HWND)> g_drive;
// Ticks until the dialog exists. The timer is killed before the driver runs, so a later tick
// cannot drive the same box twice.
void CALLBACK DriveBox(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = FindWindowW(WC_DIALOG, u"Tarn Test");
  if (!box) return;
  KillTimer(nullptr, id);
  g_drive(box);
}

// The timer must be armed before the box opens, because the call blocks until the box ends and
// only its modal loop delivers the ticks. A driver therefore has to press an ending button, or
// this does not return. A null state selects KvMsgBox_Custom, any other KvMsgBox_CustomEx.
int ShowDriven(std::function<void(HWND)> drive, UINT flags, LPCWSTR details, int* state) {
  g_drive = std::move(drive);
  // With no window, the system picks the timer id and passes it to DriveBox, which needs it for
  // KillTimer.
  SetTimer(nullptr, 0, 10, DriveBox);
  return state ? KvMsgBox_CustomEx(nullptr, flags, details, nullptr, state, u"Keep %d takes?", 3)
               : KvMsgBox_Custom(nullptr, flags, details, u"Keep %d takes?", 3);
}

// SendMessageW returns after the dialog has handled the click, so a driver can check the effect on
// its next line.
void Press(HWND box, int id) { SendMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

S Text(HWND w) {
  WCHAR t[128] = {};
  GetWindowTextW(w, t, 128);
  return t;
}

TEST_F(KvMsgBoxTest, OwnBoxButtonsEscapeAndCheckBox) {
  // OK only: Escape answers OK.
  EXPECT_EQ(ShowDriven([](HWND box) { Press(box, IDCANCEL); }, MB_OK, nullptr, nullptr), IDOK);

  // Yes/No: Escape is ignored, the Close item greyed; the buttons end it.
  std::vector<S> captions;
  UINT closeState = 0;
  EXPECT_EQ(ShowDriven(
                [&](HWND box) {
                  for (int id : {IDYES, IDNO}) captions.push_back(Text(GetDlgItem(box, id)));
                  // Read inside the driver because the box and its system menu are gone once
                  // ShowDriven returns.
                  closeState = GetMenuState(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND);
                  EXPECT_EQ(Text(GetDlgItem(box, KVMB_IDC_TEXT)), u"Keep 3 takes?");
                  // IDCANCEL is the command a dialog gets for Escape.
                  Press(box, IDCANCEL);
                  EXPECT_TRUE(IsWindow(box));
                  Press(box, IDNO);
                },
                MB_YESNO, nullptr, nullptr),
            IDNO);
  EXPECT_EQ(captions, (std::vector<S>{u"&Yes", u"&No"}));
  EXPECT_NE(closeState & MF_GRAYED, 0u);

  // The kernel's sets: Yes to All ends with its own id.
  EXPECT_EQ(ShowDriven([](HWND box) { Press(box, KVID_YESTOALL); }, KVMB_YESYESALLNONOALLCANCEL, nullptr, nullptr),
            KVID_YESTOALL);

  // The check box's state is written back for every ending button.
  for (int ending : {IDYES, IDNO, IDCANCEL}) {
    SCOPED_TRACE(ending);
    // Starts unchecked, so the 1 expected below can come only from the box writing back the check
    // that the driver set.
    int state = 0;
    int result = ShowDriven(
        [ending](HWND box) {
          EXPECT_EQ(Text(GetDlgItem(box, KVMB_IDC_CHECK)), u"Do no&t show this message again.");
          SendDlgItemMessageW(box, KVMB_IDC_CHECK, BM_SETCHECK, BST_CHECKED, 0);
          Press(box, ending);
        },
        MB_YESNOCANCEL | KVMB_CHECKBOX, nullptr, &state);
    EXPECT_EQ(result, ending);
    EXPECT_EQ(state, 1);
  }
}

TEST_F(KvMsgBoxTest, OwnBoxDetailsPaneOpensAndCloses) {
  int closed = 0, open = 0;
  S openCaption, closedCaption, shown;
  EXPECT_EQ(ShowDriven(
                [&](HWND box) {
                  RECT r;
                  GetWindowRect(box, &r);
                  closed = r.bottom - r.top;
                  // Read before the pane is first opened, so the details control must exist and
                  // hold its text even while closed.
                  shown = Text(GetDlgItem(box, KVMB_IDC_DETAILS));
                  Press(box, KVMB_IDC_DETAILSBUTTON);
                  GetWindowRect(box, &r);
                  open = r.bottom - r.top;
                  openCaption = Text(GetDlgItem(box, KVMB_IDC_DETAILSBUTTON));
                  Press(box, KVMB_IDC_DETAILSBUTTON);
                  closedCaption = Text(GetDlgItem(box, KVMB_IDC_DETAILSBUTTON));
                  Press(box, IDOK);
                },
                MB_OK | KVMB_DETAILS, u"100%s.wav: no such file", nullptr),
            IDOK);
  EXPECT_EQ(shown, u"100%s.wav: no such file");
  EXPECT_GT(open, closed);
  EXPECT_EQ(openCaption, u"No &Details");
  EXPECT_EQ(closedCaption, u"&Details >>");
}

TEST(KvEllipsis, ShortensToFit) {
  HDC dc = CreateCompatibleDC(nullptr);
  // Text widths depend on the selected font, so it has to be in place before measuring. The
  // functions under test measure through the same dc.
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SIZE four{}, all{};
  GetTextExtentPoint32W(dc, u"abcd...", 7, &four);
  GetTextExtentPoint32W(dc, u"abcdefgh", 8, &all);

  WCHAR text[32] = u"abcdefgh";
  EXPECT_TRUE(KvCalcStringEllipsis(dc, text, 32, all.cx + 2));
  EXPECT_EQ(S(text), u"abcdefgh");
  // The limit is the measured width of "abcd..." plus two pixels, too little for a fifth letter,
  // so the result is exact whatever the font.
  EXPECT_TRUE(KvCalcStringEllipsis(dc, text, 32, four.cx + 2));
  EXPECT_EQ(S(text), u"abcd...");

  WCHAR tail[32] = u"abcdefgh";
  // Letters are dropped from the front here. How many remain depends on their widths, so only the
  // dots and the last letter are checked.
  EXPECT_TRUE(KvCalcStringEllipsisFromEnd(dc, tail, 32, four.cx + 2));
  EXPECT_EQ(S(tail).substr(0, 3), u"...");
  EXPECT_EQ(S(tail).back(), u'h');

  // Nothing fits, or the buffer is too small for "...": unchanged.
  WCHAR tiny[32] = u"abcdefgh";
  EXPECT_FALSE(KvCalcStringEllipsis(dc, tiny, 32, 3));
  EXPECT_EQ(S(tiny), u"abcdefgh");
  // The shortened text always fits its buffer.
  WCHAR small[9] = u"abcdefgh";
  // The size passed is 6 although the array holds 9. Five characters and the terminator are then
  // the limit, not the width: two letters plus three dots.
  EXPECT_TRUE(KvCalcStringEllipsis(dc, small, 6, all.cx));
  EXPECT_EQ(S(small), u"ab...");
  DeleteDC(dc);
}

}  // namespace
