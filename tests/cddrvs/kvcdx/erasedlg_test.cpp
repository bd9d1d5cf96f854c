// The erase dialog and its disc loop, driven by messages: the dialog's
// controls through a window hook, the questions through the message-box hook.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/cdx_test_support.h"
#include "cddrvs/kvcdx/erasedlg.h"
#include "cddrvs/kvcdx/kvcdx.h"
#include "cddrvs/kvcdx/kvcdxburn.h"
#include "platform/cd/cdimagedrive.h"
#include "platform/cd/cdrecorder.h"
#include "platform/msgbox.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"

namespace {

// One run's script and its record, shared with both hooks through g_eraseScript. The window hook
// fills in the estimates and presses OK, the box hook logs the questions and hands out the
// answers, and the test reads the result once Run has returned.
struct EraseDlgScript {
  int drive = -1;
  std::u16string quickEstimate, fullEstimate;
  bool okEnabled = false;
  bool ran = false;
  std::vector<std::u16string> asked;   // the questions, in order
  std::vector<int> answers;            // answered in order; IDOK for the rest
  bool insertOnRetry = false;          // a blank disc goes in when asked for one
};
EraseDlgScript* g_eraseScript = nullptr;
HHOOK g_eraseHook = nullptr;

// Text past 63 characters is cut, since the buffer's 64 include the terminator.
std::u16string EraseDlgTestText(HWND dialog, int id) {
  WCHAR text[64] = {};
  GetDlgItemTextW(dialog, id, text, 64);
  return text;
}

// A WH_CALLWNDPROC hook sees a sent message before the window procedure does. This one waits for a
// window being shown that has a control 1041, which tells the erase dialog from other windows, and
// works its controls once per script.
LRESULT CALLBACK EraseDlgTestHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  EraseDlgScript* s = g_eraseScript;
  // The code is tested first because lParam is a CWPSTRUCT for HC_ACTION. The null script test
  // lets windows pass untouched while no run is set up.
  if (code == HC_ACTION && s && !s->ran && m->message == WM_SHOWWINDOW && m->wParam && GetDlgItem(m->hwnd, 1041)) {
    // Set before anything is sent, because the SendMessageW below comes back through this same
    // hook.
    s->ran = true;
    s->quickEstimate = EraseDlgTestText(m->hwnd, 1041);
    // Sent rather than posted, so the click has been handled and the estimate changed by the time
    // the text is read again.
    SendMessageW(GetDlgItem(m->hwnd, 1037), BM_CLICK, 0, 0);
    s->fullEstimate = EraseDlgTestText(m->hwnd, 1041);
    s->okEnabled = IsWindowEnabled(GetDlgItem(m->hwnd, IDOK)) != FALSE;
    // Posted, so OK is handled from the dialog's message loop after the show message is done, not
    // in the middle of it.
    PostMessageW(m->hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  return CallNextHookEx(g_eraseHook, code, wParam, lParam);
}

// Stands in for the message box: logs the text and returns the scripted button, so the disc loop
// runs with nobody at the screen. It uses the script without a null test, so a run must have set
// one.
int EraseDlgTestBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
  EraseDlgScript* s = g_eraseScript;
  s->asked.push_back(text);
  // The disc goes in before the answer is returned, so the drive already holds it when the dialog
  // carries on.
  if (s->insertOnRetry && std::u16string(text).find(u"insert a valid disc") != std::u16string::npos)
    KvCdImage_InsertBlank(s->drive);
  // The question was just added, so its index is size - 1: the third question gets answers[2].
  // With one answer scripted, a second question falls through to IDOK.
  if (s->asked.size() <= s->answers.size()) return s->answers[s->asked.size() - 1];
  return IDOK;
}

}  // namespace

class EraseDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KvControls_Initialize(nullptr, FALSE);
    g_eraseHook = SetWindowsHookExW(WH_CALLWNDPROC, EraseDlgTestHook, nullptr, 0);
    previousBox_ = Plat_SetMessageBoxHook(EraseDlgTestBox);
  }
  // The box hook comes off before the script pointer is cleared, because it would use the pointer
  // unchecked.
  void TearDown() override {
    Plat_SetMessageBoxHook(previousBox_);
    UnhookWindowsHookEx(g_eraseHook);
    g_eraseScript = nullptr;
    KvCdImage_RemoveAll();
  }
  // Shows the dialog once over a single image drive and fills the script. Earlier drives are
  // removed first, so a test can call this again with another drive. The ASSERT leaves this
  // method, not the calling test, so the tests check the number of questions before they index
  // them.
  void Run(const tKVCDIMAGEDRIVE& drive, EraseDlgScript* script) {
    KvCdImage_RemoveAll();
    script->drive = KvCdImage_AddDrive(&drive);
    tKVLIST* recorders = nullptr;
    ASSERT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);
    _kverasextag record{};
    record.recorders = recorders;
    record.recorder.address[0] = -1;
    record.writeSpeed = 65535;
    g_eraseScript = script;
    // The dialog returns 0 in every run here, also after a failed erase or a cancel, so the
    // outcome has to be read from the questions.
    EXPECT_EQ(KvEraseX_Dialog(nullptr, &record), 0);
    EXPECT_EQ(record.options, KVERASEX_OPT_FULL);
    // The record began zeroed, so this name was filled in while the dialog ran.
    EXPECT_EQ(std::u16string(record.recorder.identB), u"Image Recorder");
    // Freed after the dialog, because the record points to this list.
    cdr_KillAutoFindDevices(recorders);
  }
  PLAT_MSGBOX_HOOK previousBox_ = nullptr;
};

tKVCDIMAGEDRIVE EraseDlgTestDrive(const tarn_test::TempDir& dir) {
  tKVCDIMAGEDRIVE drive{};
  std::u16string folder = dir.winPath();
  // No terminator is copied; the zeroed structure supplies it, as long as the path is shorter than
  // the field.
  memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
  // Six bytes are three 16-bit characters: r, w and the terminator.
  memcpy(drive.imageName, u"rw", 6);
  drive.mediaKind = KVCDKIND_CDRW;
  drive.ejectMs = 1;  // counts as a second, ended early by the disc leaving
  drive.driveLetter = -1;
  return drive;
}


// Takes the loop through two discs. The first is refused as blank and ejected, the empty drive
// then leads to the insert question, the box hook puts a blank disc in, and that one is erased.
TEST_F(EraseDlgTest, ABlankDiscAnsweredNoIsEjectedAndAnotherDiscIsErased) {
  tarn_test::TempDir dir;
  EraseDlgScript script;
  script.insertOnRetry = true;
  // Blank: No. Another disc: Yes. Insert one: OK. Blank: Yes. Another: No.
  script.answers = {IDNO, IDYES, IDOK, IDYES, IDNO};
  // An image of one audio track before: afterwards cd-info finds none.
  std::ofstream(dir.file("rw.cue")) << "FILE \"rw.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
  // 300 raw sectors of 2352 bytes, four seconds of audio at 75 sectors a second. The drive still
  // reports its disc as blank, as the first question shows; these files are here to show that the
  // erase rewrites the image.
  std::ofstream(dir.file("rw.bin")) << std::string(300 * 2352, '\1');
  // Run from inside the folder, because the sheet names rw.bin without a path.
  const std::string before = cdx_test::Run("cd '" + dir.path() + "' && cd-info --no-device-info --cue-file rw.cue");
  Run(EraseDlgTestDrive(dir), &script);
  EXPECT_TRUE(script.okEnabled);
  EXPECT_NE(script.quickEstimate, script.fullEstimate);
  EXPECT_EQ(script.quickEstimate, u"1:00");
  EXPECT_EQ(script.fullEstimate, u"10:00");
  // Fatal on a wrong count, since the checks below index up to asked[4].
  ASSERT_EQ(script.asked.size(), 5u);
  EXPECT_NE(script.asked[0].find(u"already blank"), std::u16string::npos);
  EXPECT_NE(script.asked[1].find(u"erase another disc"), std::u16string::npos);
  EXPECT_NE(script.asked[2].find(u"insert a valid disc"), std::u16string::npos);
  EXPECT_NE(script.asked[3].find(u"already blank"), std::u16string::npos);
  EXPECT_NE(script.asked[4].find(u"erase another disc"), std::u16string::npos);
  tKVCDIMAGESTATS stats{};
  KvCdImage_GetStats(script.drive, &stats);
  // One eject for each of the two discs: the one refused and the one erased.
  EXPECT_EQ(stats.ejects, 2u);
  EXPECT_NE(before.find("Track List (1 - 1)"), std::string::npos) << before;
  const std::string after = cdx_test::Run("cd '" + dir.path() + "' && cd-info --no-device-info --cue-file rw.cue");
  EXPECT_NE(after.find("Track List (1 - 0)"), std::string::npos) << after;  // blank: no tracks
  EXPECT_EQ(after.find("audio"), std::string::npos) << after;
  EXPECT_EQ(std::filesystem::file_size(dir.file("rw.bin")), 0u);
}

// Both runs end early, but differently. A write failure shows an error box as the second question
// and the loop ends without offering another disc; cancelling the request for a disc ends it with
// no further box.
TEST_F(EraseDlgTest, AFailedEraseReachesTheErrorBoxAndACancelledWaitDoesNot) {
  tarn_test::TempDir dir;
  tKVCDIMAGEDRIVE failing = EraseDlgTestDrive(dir);
  failing.failures = KVCDIMAGE_FAIL_WRITEAT;
  EraseDlgScript script;
  script.answers = {IDYES};  // erase the blank disc
  Run(failing, &script);
  // The blank question and the error box. The second has no scripted answer and gets IDOK.
  ASSERT_EQ(script.asked.size(), 2u);
  EXPECT_NE(script.asked[1].find(u"could not write"), std::u16string::npos) << std::string(script.asked[1].begin(), script.asked[1].end());

  tKVCDIMAGEDRIVE closed = EraseDlgTestDrive(dir);
  closed.mediaKind = KVCDKIND_CDR;
  closed.failures = KVCDIMAGE_FAIL_CLOSED;
  EraseDlgScript cancelled;
  cancelled.answers = {IDCANCEL};
  Run(closed, &cancelled);
  ASSERT_EQ(cancelled.asked.size(), 1u);  // no error box for a cancel
  EXPECT_NE(cancelled.asked[0].find(u"insert a valid disc"), std::u16string::npos);
}

// The eject step's wait: a recorder's eject time up to a second, 0 among
// them, counts as a second; longer ones stand.
TEST(EraseDlgEject, EjectTimesUpToASecondCountAsASecond) {
  // 1000 and 1001 sit on either side of the limit: 1001 is the first value here that has to come
  // back unchanged rather than as 1000.
  const struct {
    DWORD reported, waited;
  } cases[] = {{0, 1000}, {1, 1000}, {1000, 1000}, {1001, 1001}, {2000, 2000}};
  for (const auto& c : cases) EXPECT_EQ(EraseDlg_EjectWaitMs(c.reported), c.waited) << c.reported;
}
