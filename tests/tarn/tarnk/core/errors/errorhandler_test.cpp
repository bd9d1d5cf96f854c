// Error texts, the details record and error boxes (answered by a hook, as
// windows, and on standard error).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/tokens.h"
#include "tarnk/core/text/messagebox.h"

// Named, so its helpers never meet the message box tests' in one unity batch.
namespace errorhandler_test {
namespace {

using S = std::u16string;

// One box as the hook saw it. The strings are copies, so they can be checked after the box call
// has returned.
struct Seen {
  S text;
  S caption;
  UINT flags;
};
// Global because the hook is a plain function and is installed with a null data pointer. SetUp
// empties it for each test.
std::vector<Seen> g_seen;
// Takes the place of the box: notes what would be shown and answers IDOK at once. Null texts are
// stored as empty ones, since a string cannot be built from null.
int CALLBACK Record(LPVOID, HWND, LPCWSTR text, LPCWSTR caption, UINT flags) {
  g_seen.push_back({text ? text : u"", caption ? caption : u"", flags});
  return IDOK;
}

// Each test starts with the recording hook in place and no details lines. Both outlive a test, so
// TearDown removes the hook and clears the record again.
class ErrorHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    // The caption "Tarn Test" is also what DriveBox looks for and what the standard error test
    // expects in brackets.
    KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test");
    KvMsgBoxSetHook(Record, nullptr);
    KvErrorHandler_DetailsInit();
    g_seen.clear();
  }
  void TearDown() override {
    KvMsgBoxSetHook(nullptr, nullptr);
    KvErrorHandler_DetailsInit();
  }
};

TEST_F(ErrorHandler, TextsAreSentenceThenReason) {
  struct Case {
    // Either an operation number or, cast to an integer, a pointer to the caller's own sentence.
    // Number 99 gets the same general sentence as 0.
    DWORD_PTR operation;
    HRESULT code;
    LPCWSTR argument;
    S expected;
  };
  const Case cases[] = {
      {0, KVERR_CANCELLED, nullptr,
       u"An error occurred during the current operation.\n\nThe operation was cancelled by the user."},
      {5, KVERR_DISKFULL, u"C:\\a.prj",
       u"An error occurred while loading the project file C:\\a.prj.\n\nThe disk is full. Please free some space and "
       u"try again."},
      {99, KVERR_DISKFULL, nullptr,
       u"An error occurred during the current operation.\n\nThe disk is full. Please free some space and try again."},
      // No reason in the table: the code in hexadecimal.
      {0, static_cast<HRESULT>(KVERR_LAST - 1), nullptr,
       u"An error occurred during the current operation.\n\nError 0x8004e1fe (message missing)"},
      // A sentence of the caller's own; an outside text is never a format.
      {reinterpret_cast<DWORD_PTR>(u"Rendering %s failed."), KVERR_DISKFULL, u"100%s.wav",
       u"Rendering 100%s.wav failed.\n\nThe disk is full. Please free some space and try again."},
      // A reason's "%s" has no argument here: it stays as written.
      {0, KVERR_FILEINUSE, u"x.wav",
       u"An error occurred during the current operation.\n\nThe file '%s' is in use by another operation."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.code));
    // Copying into a string makes the comparison go by characters and not by address.
    EXPECT_EQ(S(KvErrorHandler_GetErrorMessage(c.operation, c.code, c.argument)), c.expected);
  }
}

TEST_F(ErrorHandler, BoxShowsTheTextWithTokensOnlyAndWarnings) {
  // The reason text for KVERR_RESOURCEMISSING holds this token. The file name passed next contains
  // "%d", which must survive both the formatting and the token step.
  KvPrintF_AddToken(u"AppName", u"TARN Pro");
  EXPECT_EQ(KvErrorHandler_MsgBox(nullptr, MB_ICONHAND, reinterpret_cast<DWORD_PTR>(u"Opening %s failed."),
                                  KVERR_RESOURCEMISSING, u"100%d.wav", FALSE),
            IDOK);
  // The last argument TRUE puts "Warning: " before the sentence.
  EXPECT_EQ(KvErrorHandler_MsgBox(nullptr, MB_OK, 0, KVERR_DISKFULL, nullptr, TRUE), IDOK);
  // A cancel is never shown.
  EXPECT_EQ(KvErrorHandler_MsgBox(nullptr, MB_OK, 0, KVERR_CANCELLED, nullptr, FALSE), 1);
  // IDOK is also 1, so the return value alone cannot show that the cancel was skipped; the count
  // of two boxes does.
  ASSERT_EQ(g_seen.size(), 2u);
  // The file name shows as it is; the reason's token expands.
  EXPECT_EQ(g_seen[0].text.substr(0, 27), u"Opening 100%d.wav failed.\n\n");
  EXPECT_NE(g_seen[0].text.find(u"re-install TARN Pro as"), S::npos);
  // Equality, not a bit test: with no details recorded, no further flag may be added to the
  // caller's.
  EXPECT_EQ(g_seen[0].flags, static_cast<UINT>(MB_ICONHAND));
  EXPECT_EQ(g_seen[1].text.rfind(u"Warning: An error occurred", 0), 0u);
}

// Details lines from several threads.
class ErrorHandlerThreads : public ErrorHandler {};

TEST_F(ErrorHandlerThreads, DetailsBelongToOneThreadAndClearWithTheBox) {
  // The text is a format with arguments, and the first line sets the code that the whole record
  // belongs to.
  EXPECT_EQ(KvErrorHandler_DetailsAddString(KVERR_FILEREAD, u"reading %s at %d", u"a.wav", 44), S_OK);
  EXPECT_EQ(KvErrorHandler_GetLastError(), KVERR_FILEREAD);
  HRESULT otherCode = S_OK, sameCode = S_OK;
  // Joined at once, so the captured results can be read without a lock and the order of the lines
  // is certain.
  std::thread([&] {
    otherCode = KvErrorHandler_DetailsAddString(KVERR_FILEWRITE, u"other thread");
    sameCode = KvErrorHandler_DetailsAddString(KVERR_FILEREAD, u"same code, 100%% sure");
  }).join();
  // While a record is open, another thread is refused when it brings a different code but may add
  // a line under the same code.
  EXPECT_EQ(otherCode, E_FAIL);
  EXPECT_EQ(sameCode, S_OK);
  EXPECT_EQ(KvErrorHandler_DetailsAddString(KVERR_FILEREAD, nullptr), E_POINTER);

  // Showing the box uses up the record: it appends the lines, sets KVMB_DETAILS and clears the
  // record. The code need not match that of the lines, as the tests with KVERR_DISKFULL show.
  KvErrorHandler_MsgBox(nullptr, MB_OK, 0, KVERR_FILEREAD, nullptr, FALSE);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_NE(g_seen[0].flags & KVMB_DETAILS, 0u);
  // Lines stand in the order added, each ended by CR LF, and an empty line closes them. "%%" was
  // formatted to a single "%".
  EXPECT_NE(g_seen[0].text.find(u"-----DETAILS START-----\r\nreading a.wav at 44\r\nsame code, 100% sure\r\n\r\n"),
            S::npos);
  EXPECT_EQ(g_seen[0].text.find(u"other thread"), S::npos);
  // The record is clear: the next box has no details, another thread may
  // start a new record.
  EXPECT_EQ(KvErrorHandler_GetLastError(), S_OK);
  std::thread([&] { otherCode = KvErrorHandler_DetailsAddString(KVERR_FILEWRITE, u"new record"); }).join();
  EXPECT_EQ(otherCode, S_OK);
  // Clears the record that the other thread has just begun, so the next box on this thread has
  // nothing to append.
  KvErrorHandler_DetailsInit();
  KvErrorHandler_MsgBox(nullptr, MB_OK, 0, KVERR_FILEREAD, nullptr, FALSE);
  EXPECT_EQ(g_seen[1].flags & KVMB_DETAILS, 0u);
}

TEST_F(ErrorHandler, DetailsThatDoNotFitAreRefusedWhole) {
  S line(1000, u'x');
  int accepted = 0;
  while (KvErrorHandler_DetailsAddString(KVERR_FILEREAD, line.c_str()) == S_OK) ++accepted;
  // Eight lines take 8,016 characters and leave 176. The refused ninth must use none of them, so
  // "short" with its line end, seven characters, still fits.
  EXPECT_EQ(accepted, 8);  // 8 x 1002 characters fit below 8,192, a ninth does not
  EXPECT_EQ(KvErrorHandler_DetailsAddString(KVERR_FILEREAD, u"short"), S_OK);
}

TEST_F(ErrorHandler, WithoutWindowsTheBoxGoesToStandardError) {
  // The recording hook would answer the box itself, so it has to go before either real way of
  // showing one can be tested.
  KvMsgBoxSetHook(nullptr, nullptr);
  Plat_ShowMessageBoxWindows(FALSE);
  KvErrorHandler_DetailsAddString(KVERR_FILEREAD, u"line one");
  testing::internal::CaptureStderr();
  // Nobody can be asked, so the answer is the default button: the second one of a Yes/No box is
  // No.
  const int answer = KvErrorHandler_MsgBox(nullptr, MB_YESNO | MB_DEFBUTTON2, 0, KVERR_DISKFULL, nullptr, FALSE);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, IDNO);
  EXPECT_NE(err.find("[Tarn Test] An error occurred during the current operation."), std::string::npos) << err;
  EXPECT_NE(err.find("The disk is full."), std::string::npos);
  EXPECT_NE(err.find("line one"), std::string::npos);
}

// Drives a box from a timer while its modal loop runs.
std::function<void(HWND)> g_drive;
// Until the box exists the timer simply fires again. It is killed before g_drive runs, so messages
// handled while driving the box cannot start a second pass.
void CALLBACK DriveBox(HWND, UINT, UINT_PTR id, DWORD) {
  HWND box = FindWindowW(WC_DIALOG, u"Tarn Test");
  if (!box) return;
  KillTimer(nullptr, id);
  g_drive(box);
}

// Returns at most 2,047 characters; a longer text is cut.
S Text(HWND w) {
  WCHAR t[2048] = {};
  GetWindowTextW(w, t, 2048);
  return t;
}

TEST_F(ErrorHandler, AsAWindowTheBoxShowsTextAndDetails) {
  KvMsgBoxSetHook(nullptr, nullptr);
  Plat_ShowMessageBoxWindows(TRUE);
  KvErrorHandler_DetailsAddString(KVERR_FILEREAD, u"first line");
  KvErrorHandler_DetailsAddString(KVERR_FILEREAD, u"second line");
  S shown, details;
  bool paneOpened = false;
  // Runs inside the modal loop of the KvErrorHandler_MsgBox call below, so the locals captured by
  // reference are still alive.
  g_drive = [&](HWND box) {
    shown = Text(GetDlgItem(box, KVMB_IDC_TEXT));
    RECT closed, open;
    GetWindowRect(box, &closed);
    // SendMessage returns after the click has been handled, so the size and the details text read
    // next belong to the opened pane.
    SendMessageW(box, WM_COMMAND, MAKEWPARAM(KVMB_IDC_DETAILSBUTTON, BN_CLICKED), 0);
    GetWindowRect(box, &open);
    paneOpened = open.bottom - open.top > closed.bottom - closed.top;
    details = Text(GetDlgItem(box, KVMB_IDC_DETAILS));
    // Ends the modal loop; without it the call would not return. It comes last because the
    // controls have to be read while the box exists.
    SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  };
  // With no window given, the system picks the timer id. DriveBox receives that id and kills the
  // timer by it.
  SetTimer(nullptr, 0, 10, DriveBox);
  EXPECT_EQ(KvErrorHandler_MsgBox(nullptr, MB_ICONHAND, 0, KVERR_DISKFULL, nullptr, FALSE), IDOK);
  // TearDown does not reset this switch, so the test turns windows off again itself.
  Plat_ShowMessageBoxWindows(FALSE);
  EXPECT_EQ(shown, u"An error occurred during the current operation.\n\nThe disk is full. Please free some space and "
                   u"try again.");
  EXPECT_TRUE(paneOpened);
  // In a window the lines have a pane of their own, and the main text stays free of the details
  // block.
  EXPECT_EQ(details, u"first line\r\nsecond line\r\n");
  EXPECT_EQ(KvErrorHandler_GetLastError(), S_OK);
}

}  // namespace
}  // namespace errorhandler_test
