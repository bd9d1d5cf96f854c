// The missing-media questions on the window system: the choice carried
// from one file to the next, a cancelled search going back to the
// question, a search through a drive whose first find OK takes, and the
// error question growing to its reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/mediasearch.h"
#include "dialogs/missingmedia.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "platform/window/listview.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "project/projsave.h"
#include "support/test_env.h"

namespace {

// What each dialog showed and what the hook answers.
struct MissingMediaScript {
  int checkedAtStart = 0;  // Missing Media's checked option when shown
  int choose = 0;          // the option the hook checks before its answer
  int answer = IDOK;
  bool searchThroughX = false;  // the search dialog picks X: and searches
  bool cancelOwnerAfterSearch = false;
  std::u16string lookIn;        // the look-in entry searched
  std::u16string firstFolder;   // "In Folder" of the first result
  std::u16string errorText;
  int okTop = 0;  // the error question's OK button, in its client
};
MissingMediaScript g_missingScript;
HHOOK g_missingHook = nullptr;

void MissingMediaTest_OnShown(HWND dialog) {
  MissingMediaScript& s = g_missingScript;
  if (GetDlgItem(dialog, KVMISSINGMEDIA_PATH)) {
    for (int id = KVMISSINGMEDIA_SEARCH; id <= KVMISSINGMEDIA_IGNOREALL; ++id)
      if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) s.checkedAtStart = id;
    if (s.choose) CheckRadioButton(dialog, KVMISSINGMEDIA_SEARCH, KVMISSINGMEDIA_IGNOREALL, s.choose);
    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(s.answer), 0);
  } else if (GetDlgItem(dialog, KVMEDIASEARCH_LOOKIN)) {
    const LRESULT items = SendDlgItemMessageW(dialog, KVMEDIASEARCH_LOOKIN, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 1; i < items; ++i) {
      WCHAR text[KVMEDIASEARCH_CHARS] = {};
      SendDlgItemMessageW(dialog, KVMEDIASEARCH_LOOKIN, CB_GETLBTEXT, static_cast<WPARAM>(i),
                          reinterpret_cast<LPARAM>(text));
      if (std::u16string(text).find(u"X:") == std::u16string::npos) continue;
      SendDlgItemMessageW(dialog, KVMEDIASEARCH_LOOKIN, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
      s.lookIn = text;
    }
    PostMessageW(dialog, WM_COMMAND, s.searchThroughX ? KVMEDIASEARCH_NOW : IDCANCEL, 0);
    if (s.cancelOwnerAfterSearch) PostMessageW(GetParent(dialog), WM_COMMAND, IDCANCEL, 0);
  } else if (GetDlgItem(dialog, KVMEDIAERROR_PATH)) {
    WCHAR text[600] = {};
    GetDlgItemTextW(dialog, KVMEDIAERROR_TEXT, text, 600);
    s.errorText = text;
    RECT ok{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
    POINT at{ok.left, ok.top};
    ScreenToClient(dialog, &at);
    s.okTop = at.y;
    if (s.choose) CheckRadioButton(dialog, KVMEDIAERROR_REPLACE, KVMEDIAERROR_IGNORE, s.choose);
    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(s.answer), 0);
  }
}

// The search's end reaches the dialog as a posted notice, which a hook on
// sent messages never sees; the dialog then enables Search Now again, sent
// to the button: the rows are in, and OK takes the first.
void MissingMediaTest_OnSearchEnded(HWND dialog) {
  LVITEMW cell{};
  WCHAR folder[KVMEDIASEARCH_CHARS] = {};
  cell.iSubItem = 1;
  cell.pszText = folder;
  cell.cchTextMax = KVMEDIASEARCH_CHARS;
  SendDlgItemMessageW(dialog, KVMEDIASEARCH_RESULTS, LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&cell));
  g_missingScript.firstFolder = folder;
  PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

LRESULT CALLBACK MissingMediaTest_Hook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && m->message == WM_SHOWWINDOW && m->wParam) MissingMediaTest_OnShown(m->hwnd);
  if (code == HC_ACTION && m->message == WM_ENABLE && m->wParam && GetDlgCtrlID(m->hwnd) == KVMEDIASEARCH_NOW &&
      GetDlgItem(GetParent(m->hwnd), KVMEDIASEARCH_LOOKIN))
    MissingMediaTest_OnSearchEnded(GetParent(m->hwnd));
  return CallNextHookEx(g_missingHook, code, wParam, lParam);
}

class MissingMediaDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    g_missingScript = {};
    g_missingHook = SetWindowsHookExW(WH_CALLWNDPROC, MissingMediaTest_Hook, nullptr, 0);
    setenv("TARN_DRIVE_X", dir.path().c_str(), 1);
  }
  void TearDown() override {
    UnhookWindowsHookEx(g_missingHook);
    unsetenv("TARN_DRIVE_X");
  }
  INT_PTR Ask(UINT templateId, std::u16string* chosen, tKVMISSINGASK* ask) {
    WCHAR buffer[260];
    lstrcpynW(buffer, chosen->c_str(), 260);
    const INT_PTR answer = MissingMedia_Run(templateId, u"Z:\\gone\\drums.wav", buffer, 260, ask);
    *chosen = buffer;
    return answer;
  }
  tarn_test::TempDir dir;
};

TEST_F(MissingMediaDialogs, TheLastChoiceOpensTheNextQuestionAndEachAnswerIsTold) {
  struct Step {
    int choose, answer;
    int checkedAtStart;
    INT_PTR result;
  };
  const Step steps[] = {
      {KVMISSINGMEDIA_IGNORE, IDOK, KVMISSINGMEDIA_SEARCH, KVMISSINGMEDIA_SKIP},
      {0, IDCANCEL, KVMISSINGMEDIA_IGNORE, KVMISSINGMEDIA_CANCEL},
      {KVMISSINGMEDIA_IGNOREALL, IDOK, KVMISSINGMEDIA_IGNORE, KVMISSINGMEDIA_SKIPALL},
      {0, IDOK, KVMISSINGMEDIA_IGNOREALL, KVMISSINGMEDIA_SKIPALL},
  };
  tKVMISSINGASK ask{nullptr, 5, 0};
  for (const Step& step : steps) {
    g_missingScript = {};
    g_missingScript.choose = step.choose;
    g_missingScript.answer = step.answer;
    std::u16string chosen = u"Z:\\gone\\drums.wav";
    EXPECT_EQ(Ask(KVMISSINGMEDIA_DIALOG, &chosen, &ask), step.result);
    EXPECT_EQ(g_missingScript.checkedAtStart, step.checkedAtStart);
    EXPECT_EQ(chosen, u"Z:\\gone\\drums.wav");  // unchanged unless a file was chosen
  }
}

TEST_F(MissingMediaDialogs, ACancelledSearchGoesBackToMissingMediaWithNothingChosen) {
  // The search is cancelled; Missing Media, still open, is then cancelled too.
  g_missingScript.cancelOwnerAfterSearch = true;
  tKVMISSINGASK ask{nullptr, 5, 0};
  std::u16string chosen = u"Z:\\gone\\drums.wav";
  EXPECT_EQ(Ask(KVMISSINGMEDIA_DIALOG, &chosen, &ask), KVMISSINGMEDIA_CANCEL);
  EXPECT_FALSE(g_missingScript.lookIn.empty()) << "the search was not shown";
  EXPECT_EQ(ask.choice, KVMISSINGMEDIA_SEARCH);
  EXPECT_EQ(chosen, u"Z:\\gone\\drums.wav");
}

TEST_F(MissingMediaDialogs, ASearchOfADriveFindsTheFileAndOkUsesIt) {
  std::filesystem::create_directories(dir.file("kit/old"));
  tarn_test::WriteFile(dir.file("kit/old/drums.wav"), "RIFF");
  g_missingScript.searchThroughX = true;
  tKVMISSINGASK ask{nullptr, 5, 0};
  std::u16string chosen = u"Z:\\gone\\drums.wav";
  EXPECT_EQ(Ask(KVMISSINGMEDIA_DIALOG, &chosen, &ask), KVMISSINGMEDIA_CHOSEN);
  EXPECT_NE(g_missingScript.lookIn.find(u"X:"), std::u16string::npos);
  EXPECT_EQ(g_missingScript.firstFolder, u"X:\\kit\\old");
  EXPECT_EQ(chosen, u"X:\\kit\\old\\drums.wav");
}

TEST_F(MissingMediaDialogs, TheErrorQuestionGrowsToItsReasonAndLeavesTheFileOffline) {
  int shortTop = 0;
  for (const std::u16string& reason : {std::u16string(u"The file is damaged."),
                                       std::u16string(40, u'w') + u" " + std::u16string(200, u'x')}) {
    g_missingScript = {};
    g_missingScript.choose = KVMEDIAERROR_IGNORE;
    tKVMISSINGASK ask{reason.c_str(), 5, 0};
    std::u16string chosen = u"Z:\\kit\\snare.wav";
    EXPECT_EQ(Ask(KVMEDIAERROR_DIALOG, &chosen, &ask), KVMEDIAERROR_SKIP);
    EXPECT_EQ(g_missingScript.errorText, reason);
    EXPECT_EQ(chosen, u"Z:\\kit\\snare.wav");
    if (!shortTop) shortTop = g_missingScript.okTop;
  }
  EXPECT_GT(g_missingScript.okTop, shortTop) << "a long reason did not move the buttons down";
  g_missingScript = {};
  g_missingScript.answer = IDCANCEL;
  tKVMISSINGASK ask{u"", 5, 0};
  std::u16string chosen = u"Z:\\kit\\snare.wav";
  EXPECT_EQ(Ask(KVMEDIAERROR_DIALOG, &chosen, &ask), IDCANCEL);
}

}  // namespace
