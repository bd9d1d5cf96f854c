// The track-at-once dialog over an image drive, driven by messages: the
// control states by action, three burns, a test write and closing the disc.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cddrvs/kvcdx/burn_test_support.h"
#include "cddrvs/kvcdx/cdx_test_support.h"
#include "platform/msgbox.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/hooks.h"
#include "platform/window/message.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "support/test_env.h"
#include "tarnk/controls/kvcontrols.h"

namespace {

// The steps a test wants done while the dialog is open. A test sets it just before KvTAOX_Dialog.
// The timer takes it out before running it, so each script runs once.
std::function<void(HWND)> g_taoScript;
// The dialog found by the hook, and also the mark that it has been found. Every test puts it back
// to null after the dialog, because the hook ignores any window while it is set.
HWND g_taoDialog = nullptr;
HHOOK g_taoHook = nullptr;
// The texts of the message boxes raised so far, in order. They outlive a single test, so tests
// that count boxes clear the list first.
std::vector<std::u16string> g_taoBoxes;

// Runs the script from the dialog's own message loop. A timer with no window repeats until it is
// killed, so it is killed first. The script is moved out and the global set to null before the
// call, because burning and erasing dispatch messages while the script is still running, and
// neither the hook nor a further tick may then start it again.
void CALLBACK TaoDlgTestTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (g_taoScript) {
    auto script = std::move(g_taoScript);
    g_taoScript = nullptr;
    script(g_taoDialog);
  }
}

// Watches sent messages for the first window that is being shown and has a control 1146, which is
// how the dialog is told from other windows. The script is not run here, inside the show message,
// but left to a timer, so it starts once the dialog's loop is dispatching. The message structure
// is read only after the code has been found to be HC_ACTION.
LRESULT CALLBACK TaoDlgTestHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && g_taoScript && !g_taoDialog && m->message == WM_SHOWWINDOW && m->wParam &&
      GetDlgItem(m->hwnd, 1146)) {
    g_taoDialog = m->hwnd;
    SetTimer(nullptr, 0, 0, TaoDlgTestTimer);
  }
  return CallNextHookEx(g_taoHook, code, wParam, lParam);
}

// Stands in for the message box: it keeps a copy of the text and answers OK at once, so that no
// modal box stops the script.
int TaoDlgTestBox(HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_taoBoxes.push_back(text);
  return IDOK;
}

// Picks a row of the action list the way a user would. CB_SETCURSEL sends no notification to the
// parent, so CBN_SELCHANGE is sent by hand. Without it the dialog would not learn of the new
// action.
void TaoDlgTestAction(HWND dialog, int action) {
  SendMessageW(GetDlgItem(dialog, 204), CB_SETCURSEL, static_cast<WPARAM>(action), 0);
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(204, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, 204)));
}

bool TaoDlgTestOn(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

}  // namespace

// KvTAOX_Dialog returns only once the dialog is closed, so the script set below does all the work
// inside that call and the checks come after it. The script only collects values, and they are
// compared with the expected ones at the end.
TEST(TaoDialog, ThreeBurnsATestWriteThenCloseDiscGiveAThreeTrackDisc) {
  KvControls_Initialize(nullptr, FALSE);
  tarn_test::TempDir dir;
  tKVCDIMAGEDRIVE drive{};
  std::u16string folder = dir.winPath();
  memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
  // Ten bytes are the four 2-byte characters of the name and its terminator. The folder above is
  // copied without one and relies on the zeroed structure.
  memcpy(drive.imageName, u"disc", 10);
  drive.driveLetter = -1;
  KvCdImage_RemoveAll();
  KvCdImage_AddDrive(&drive);
  tKVLIST* recorders = nullptr;
  ASSERT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);

  // A CD sector holds 588 frames of 4 bytes, so these are exactly 320 and 301 sectors. Whole
  // sectors need no padding, which lets the image size be compared with the audio size directly:
  // 320 * 2352 = 752,640 bytes.
  const std::string whole = burn_test::Audio(588 * 320, 11), selection = burn_test::Audio(588 * 301, 12);
  burn_test::Source source(whole, selection);
  std::u16string image = dir.winPath("taotemp.dat");
  // The record keeps a pointer to this buffer, so it has to live until the dialog has returned.
  WCHAR imagePath[260] = {};
  memcpy(imagePath, image.data(), image.size() * sizeof(WCHAR));
  _kvtaoxburntag record{};
  record.recorders = recorders;
  record.recorder.address[0] = -1;
  record.writeSpeed = 12345;  // not offered: "Max"
  record.audio = &source;
  record.features = KVTAOX_FEATURE_SELECTION | KVTAOX_FEATURE_TEMPIMAGE;
  record.imagePath = imagePath;
  record.action = 7;  // unknown: the first action

  // Whether each control is enabled under one action. The order of the members is the order of the
  // braces in the script and in the table of expected rows, so all three have to change together.
  struct States {
    bool start, erase, close, eject, selection;
  };
  std::vector<States> byAction;
  std::vector<size_t> binSizes;
  // Both start as the opposite of what is expected, so a script that did not get this far fails
  // the test.
  bool startAfterClose = true, closeOfferedBlank = true;
  // Captures the test's locals by reference. That holds because the script is run and finished
  // within KvTAOX_Dialog, while they are still alive.
  g_taoScript = [&](HWND d) {
    CheckDlgButton(d, 1003, BST_UNCHECKED);
    for (int a = 0; a < 5; ++a) {
      TaoDlgTestAction(d, a);
      byAction.push_back({TaoDlgTestOn(d, IDOK), TaoDlgTestOn(d, 1004), TaoDlgTestOn(d, 1002), TaoDlgTestOn(d, 1003),
                          TaoDlgTestOn(d, 215)});
    }
    // Row 3 is closing the disc. Its Start state is taken now, while the disc is still blank, to
    // be set against the state after the burns.
    closeOfferedBlank = byAction[3].start;
    TaoDlgTestAction(d, KVTAOX_ACTION_BURN);
    for (int i = 0; i < 3; ++i) {
      // A sent click returns when the dialog has handled it, the whole burn included, so the size
      // read next is that of a finished track.
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      binSizes.push_back(std::filesystem::file_size(dir.file("disc.bin")));
    }
    TaoDlgTestAction(d, KVTAOX_ACTION_TEST);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    binSizes.push_back(std::filesystem::file_size(dir.file("disc.bin")));
    TaoDlgTestAction(d, KVTAOX_ACTION_CLOSE);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // The close action is still selected, but the disc has been closed by now, so Start should be
    // off again.
    startAfterClose = TaoDlgTestOn(d, IDOK);
    // Leaves the close box checked as the dialog ends, to show that the record's options are taken
    // from the boxes at that time. No click is sent for it, since only the final state counts.
    CheckDlgButton(d, 1002, BST_CHECKED);
    // Posted, not sent: the script returns first, then the loop finds the Cancel and ends the
    // dialog.
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  g_taoHook = SetWindowsHookExW(WH_CALLWNDPROC, TaoDlgTestHook, nullptr, 0);
  PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook(TaoDlgTestBox);
  EXPECT_EQ(KvTAOX_Dialog(nullptr, &record), 0);
  Plat_SetMessageBoxHook(previous);
  UnhookWindowsHookEx(g_taoHook);
  // Clears the mark of the found dialog. If it stayed set, the hook would pass over the next
  // test's dialog, its script would not run and nothing would close it.
  g_taoDialog = nullptr;
  // The record points at this list, so it is freed only after the dialog has returned.
  cdr_KillAutoFindDevices(recorders);

  EXPECT_TRUE(g_taoBoxes.empty()) << std::string(g_taoBoxes.empty() ? "" : "a box was shown");
  // Stops here if the script did not run, since the loop below indexes five rows.
  ASSERT_EQ(byAction.size(), 5u);
  // A blank CD-R: burning and testing, no erasing, nothing to close.
  const States want[] = {{true, false, true, true, true},
                         {true, false, true, true, true},
                         {true, false, false, false, true},
                         {false, false, false, true, false},
                         {false, false, false, true, false}};
  for (int a = 0; a < 5; ++a) {
    EXPECT_EQ(byAction[a].start, want[a].start) << a;
    EXPECT_EQ(byAction[a].erase, want[a].erase) << a;
    EXPECT_EQ(byAction[a].close, want[a].close) << a;
    EXPECT_EQ(byAction[a].eject, want[a].eject) << a;
    EXPECT_EQ(byAction[a].selection, want[a].selection) << a;
  }
  EXPECT_FALSE(closeOfferedBlank);
  ASSERT_EQ(binSizes.size(), 4u);
  // The first track adds just its audio, 752,640 bytes. Its pause takes no room in the file.
  EXPECT_EQ(binSizes[0], whole.size());
  // In numbers, 3 * 752,640 + 2 * 352,800 = 2,963,520 bytes.
  EXPECT_EQ(binSizes[2], 3 * whole.size() + 2 * 150 * 2352);  // with the 2 s pregaps before tracks 2 and 3
  EXPECT_EQ(binSizes[3], binSizes[2]);  // the test write left the image alone
  EXPECT_FALSE(startAfterClose);
  // The record went in with the unknown action 7 and comes back with the one selected last.
  EXPECT_EQ(record.action, static_cast<DWORD>(KVTAOX_ACTION_CLOSE));
  // An exact comparison, so it also shows that neither eject nor selection was set.
  EXPECT_EQ(record.options, KVTAOX_OPT_CLOSE);
  EXPECT_EQ(std::u16string(record.recorder.identB), u"Image Recorder");
  // The speed was not among those offered, yet the value comes back as it went in because nothing
  // else was chosen.
  EXPECT_EQ(record.writeSpeed, 12345u);

  // cd-info lists each track on a line that starts with its number, so a line for 3 and none for 4
  // means three tracks.
  std::string info = cdx_test::Run("cd '" + dir.path() + "' && cd-info --no-device-info --cue-file disc.cue");
  EXPECT_NE(info.find("  3: "), std::string::npos) << info;
  EXPECT_EQ(info.find("  4: "), std::string::npos) << info;
  // bchunk cuts the image at the cue sheet's track starts into part01.cdr and so on. Each piece
  // has to equal the source exactly, which a pause left at the end or start of a track would
  // spoil.
  cdx_test::Run("cd '" + dir.path() + "' && bchunk disc.bin disc.cue part");
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(tarn_test::ReadFile(dir.file("part0" + std::to_string(i) + ".cdr")) == whole) << i;
  KvCdImage_RemoveAll();
}

// Erasing cannot be cancelled: Cancel pressed meanwhile only says so. The
// time needed reads the source's sectors with the 2 s pause ahead of it.
TEST(TaoDialog, EraseRefusesCancelAndTheTimeNeededCountsThePause) {
  KvControls_Initialize(nullptr, FALSE);
  tarn_test::TempDir dir;
  tKVCDIMAGEDRIVE drive{};
  std::u16string folder = dir.winPath();
  memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
  drive.mediaKind = KVCDKIND_CDRW;
  // Makes the erase last a while, so that the Cancel waiting in the queue is dispatched before it
  // ends.
  drive.eraseMs = 300;
  drive.driveLetter = -1;
  KvCdImage_RemoveAll();
  KvCdImage_AddDrive(&drive);
  tKVLIST* recorders = nullptr;
  ASSERT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);
  // 1,000 frames: 300 sectors at least, and 150 more: 6 s. 1,000,000
  // frames: 1,701 + 150 sectors, 24 s 51 frames, rounded up.
  burn_test::Source source(std::string(1000 * 4, '\0'), std::string(1000000 * 4, '\0'));
  _kvtaoxburntag record{};
  record.recorders = recorders;
  record.audio = &source;
  record.features = KVTAOX_FEATURE_SELECTION;
  record.action = KVTAOX_ACTION_ERASE;
  std::u16string shortNeed, longNeed;
  // Boxes kept from earlier tests would spoil the count of one below.
  g_taoBoxes.clear();
  g_taoScript = [&](HWND d) {
    WCHAR text[64];
    GetDlgItemTextW(d, 1140, text, 64);
    shortNeed = text;
    // CheckDlgButton changes the box without telling the dialog. The click sent next makes it work
    // out the time again for the selection, which is the source's second string.
    CheckDlgButton(d, 215, BST_CHECKED);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(215, BN_CLICKED), 0);
    GetDlgItemTextW(d, 1140, text, 64);
    longNeed = text;
    CheckDlgButton(d, 1003, BST_UNCHECKED);
    // The order matters: the Cancel is put in the queue before Start is sent. The script does not
    // return to the loop in between, so the first code to find it is the erase, which dispatches
    // messages while it waits.
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);  // seen while erasing
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);  // idle: closes
  };
  g_taoHook = SetWindowsHookExW(WH_CALLWNDPROC, TaoDlgTestHook, nullptr, 0);
  PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook(TaoDlgTestBox);
  EXPECT_EQ(KvTAOX_Dialog(nullptr, &record), 0);
  Plat_SetMessageBoxHook(previous);
  UnhookWindowsHookEx(g_taoHook);
  g_taoDialog = nullptr;
  cdr_KillAutoFindDevices(recorders);
  KvCdImage_RemoveAll();

  // A disc plays 75 sectors a second: 450 / 75 is 6 exactly, and 1,851 / 75 is 24.68, which is
  // shown as 25.
  EXPECT_EQ(shortNeed, u"6 second(s)");
  EXPECT_EQ(longNeed, u"25 second(s)");
  // One box in all: the Cancel during the erase raised it, and the one sent when idle closed the
  // dialog without a word.
  ASSERT_EQ(g_taoBoxes.size(), 1u);
  EXPECT_NE(g_taoBoxes[0].find(u"cannot be canceled"), std::u16string::npos);
  EXPECT_EQ(record.options, KVTAOX_OPT_SELECTION);
}

// Start refusals: audio one sector too long for the disc fails before a
// sector is written, and closing the disc cannot be cancelled either.
TEST(TaoDialog, OneSectorShortWritesNothingAndCloseDiscRefusesCancel) {
  KvControls_Initialize(nullptr, FALSE);
  burn_test::Source source(burn_test::Audio(588 * 320, 21));
  // One pass through the dialog: the first two members are its input, the rest its results. They
  // are copied here because the drive, the folder and the box list are gone or reused by the next
  // pass.
  struct Run {
    // The audio needs 320 sectors and its pause 150, 470 together. The first pass offers 469 and
    // the second 470, so the two sit on either side of the limit.
    DWORD freeSectors;
    bool closeAfter;
    std::vector<std::u16string> boxes;
    bool closeOffered = false;
    bool imageWritten = false;
    tKVCDIMAGESTATS stats{};
  } runs[] = {{320 + 150 - 1, false, {}}, {320 + 150, true, {}}};  // the track and its pause, less one; exactly
  for (Run& run : runs) {
    // A new folder for each pass, so a disc.bin found in it was written by that pass.
    tarn_test::TempDir dir;
    tKVCDIMAGEDRIVE drive{};
    std::u16string folder = dir.winPath();
    memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
    memcpy(drive.imageName, u"disc", 10);
    drive.driveLetter = -1;
    drive.freeSectors = run.freeSectors;
    KvCdImage_RemoveAll();
    const int index = KvCdImage_AddDrive(&drive);
    tKVLIST* recorders = nullptr;
    ASSERT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);
    _kvtaoxburntag record{};
    record.recorders = recorders;
    record.recorder.address[0] = -1;
    record.writeSpeed = 0;
    record.audio = &source;
    record.action = KVTAOX_ACTION_BURN;
    g_taoBoxes.clear();
    g_taoScript = [&](HWND d) {
      // The burn must leave the disc open here. The session counted at the end is then the one
      // closed by the close action, not by the burn.
      CheckDlgButton(d, 1002, BST_UNCHECKED);
      CheckDlgButton(d, 1003, BST_UNCHECKED);
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      if (run.closeAfter) {
        TaoDlgTestAction(d, KVTAOX_ACTION_CLOSE);
        // Closing is offered now that the disc holds a track, unlike on a blank disc.
        run.closeOffered = TaoDlgTestOn(d, IDOK);
        PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);  // seen while closing
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      }
      PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);  // idle: closes
    };
    g_taoHook = SetWindowsHookExW(WH_CALLWNDPROC, TaoDlgTestHook, nullptr, 0);
    PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook(TaoDlgTestBox);
    EXPECT_EQ(KvTAOX_Dialog(nullptr, &record), 0);
    Plat_SetMessageBoxHook(previous);
    UnhookWindowsHookEx(g_taoHook);
    g_taoDialog = nullptr;
    cdr_KillAutoFindDevices(recorders);
    run.boxes = g_taoBoxes;
    // The counters belong to the drive and have to be read before the drives are removed. The
    // image is likewise looked for before the folder goes at the end of the pass.
    KvCdImage_GetStats(index, &run.stats);
    run.imageWritten = std::filesystem::exists(dir.file("disc.bin"));
    KvCdImage_RemoveAll();
  }

  // No open at all: the space is checked before the recorder is opened, so a refused burn does not
  // touch the disc.
  EXPECT_EQ(runs[0].stats.opens, 0u);
  EXPECT_EQ(runs[0].stats.sectorsWritten, 0u);
  EXPECT_FALSE(runs[0].imageWritten);
  ASSERT_EQ(runs[0].boxes.size(), 1u);  // the error, nothing asked
  EXPECT_NE(runs[0].boxes[0].find(u"not enough free space"), std::u16string::npos);

  EXPECT_TRUE(runs[1].imageWritten);
  EXPECT_TRUE(runs[1].closeOffered);
  EXPECT_EQ(runs[1].stats.sessionsClosed, 1u);  // the Cancel did not stop it
  // The single box is the refused Cancel, so the burn that filled the last free sector raised
  // none.
  ASSERT_EQ(runs[1].boxes.size(), 1u);
  EXPECT_NE(runs[1].boxes[0].find(u"cannot be canceled"), std::u16string::npos);
}

// With two image drives, the one chosen in the drive list is the one written
// to; a choice that arrives while a burn runs neither closes the recorder
// under it nor moves the next burn.
TEST(TaoDialog, TheDriveChosenInTheListIsTheOneBurned) {
  KvControls_Initialize(nullptr, FALSE);
  burn_test::Source source(burn_test::Audio(588 * 300, 41));
  tarn_test::TempDir dir;
  KvCdImage_RemoveAll();
  // Both drives write to the same folder and differ by image name, so the file that appears tells
  // which drive was used.
  for (const char16_t* name : {u"one", u"two"}) {
    tKVCDIMAGEDRIVE drive{};
    std::u16string folder = dir.winPath();
    memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
    memcpy(drive.imageName, name, 8);
    drive.driveLetter = -1;
    KvCdImage_AddDrive(&drive);
  }
  tKVLIST* recorders = nullptr;
  ASSERT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);
  _kvtaoxburntag record{};
  record.recorders = recorders;
  record.recorder.address[0] = -1;
  record.audio = &source;
  record.action = KVTAOX_ACTION_BURN;
  g_taoBoxes.clear();
  // Neither value can pass for an expected one if the script does not run.
  LRESULT rows = 0, rowAfter = -1;
  g_taoScript = [&](HWND d) {
    CheckDlgButton(d, 1002, BST_UNCHECKED);
    CheckDlgButton(d, 1003, BST_UNCHECKED);
    HWND list = GetDlgItem(d, 1000);
    rows = SendMessageW(list, CB_GETCOUNT, 0, 0);
    // Row 0 is "none", so row 2 is the second drive, the one with address 1.
    SendMessageW(list, CB_SETCURSEL, 2, 0);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(1000, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // A choice of the first drive that reaches the dialog only while it burns.
    SendMessageW(list, CB_SETCURSEL, 1, 0);
    // The list already shows row 1, but the notice waits in the queue until the burn dispatches
    // messages. The dialog therefore hears of the choice while it cannot act on it.
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(1000, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // Read after the burn to see whether the dialog has put its own drive back in the list.
    rowAfter = SendMessageW(list, CB_GETCURSEL, 0, 0);
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  g_taoHook = SetWindowsHookExW(WH_CALLWNDPROC, TaoDlgTestHook, nullptr, 0);
  PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook(TaoDlgTestBox);
  EXPECT_EQ(KvTAOX_Dialog(nullptr, &record), 0);
  Plat_SetMessageBoxHook(previous);
  UnhookWindowsHookEx(g_taoHook);
  g_taoDialog = nullptr;
  cdr_KillAutoFindDevices(recorders);
  KvCdImage_RemoveAll();

  EXPECT_EQ(rows, 3);  // "none" and the two drives
  EXPECT_TRUE(g_taoBoxes.empty()) << (g_taoBoxes.empty() ? std::string() : std::string(g_taoBoxes[0].begin(), g_taoBoxes[0].end()));
  // Both burns on the second drive; the late choice was put back in the list.
  EXPECT_FALSE(std::filesystem::exists(dir.file("one.bin")));
  // Two tracks of 300 sectors and one pause before the second: 2 * 705,600 + 352,800 = 1,764,000
  // bytes.
  EXPECT_EQ(std::filesystem::file_size(dir.file("two.bin")), 2 * source.GetLength() * 4 + 150 * 2352);
  EXPECT_EQ(rowAfter, 2);
  EXPECT_EQ(record.recorder.address[0], 1);
}

// A closed CD-RW gives no free count (-1): "Burn audio" with Erase checked is
// offered, erases the disc and burns, with no space refusal.
TEST(TaoDialog, AClosedRewritableIsErasedAndBurnedDespiteNoFreeCount) {
  KvControls_Initialize(nullptr, FALSE);
  const std::string audio = burn_test::Audio(588 * 300, 51);
  burn_test::Source source(audio);
  tarn_test::TempDir dir;
  tKVCDIMAGEDRIVE drive{};
  std::u16string folder = dir.winPath();
  memcpy(drive.folder, folder.data(), folder.size() * sizeof(WCHAR));
  memcpy(drive.imageName, u"rw", 6);
  drive.mediaKind = KVCDKIND_CDRW;
  drive.driveLetter = -1;
  KvCdImage_RemoveAll();
  KvCdImage_AddDrive(&drive);
  tKVLIST* recorders = nullptr;
  ASSERT_EQ(cdr_AutoFindDevices(&recorders, 2), S_OK);
  _kvtaoxburntag record{};
  record.recorders = recorders;
  record.recorder.address[0] = -1;
  record.audio = &source;
  record.action = KVTAOX_ACTION_BURN;
  g_taoBoxes.clear();
  bool closedStartOff = false, closedStartWithErase = false;
  std::u16string closedText;
  g_taoScript = [&](HWND d) {
    CheckDlgButton(d, 1003, BST_UNCHECKED);
    CheckDlgButton(d, 1004, BST_UNCHECKED);
    // The first burn closes the disc, which brings about the state under test: a rewritable disc
    // that takes no further track.
    CheckDlgButton(d, 1002, BST_CHECKED);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);  // burns and closes the disc
    WCHAR text[96] = {};
    GetDlgItemTextW(d, 1142, text, 96);
    closedText = text;
    // With erasing off there is nothing Start could do on a closed disc.
    closedStartOff = !TaoDlgTestOn(d, IDOK);
    // The click has to follow the check, because the dialog reconsiders Start when it is notified.
    CheckDlgButton(d, 1004, BST_CHECKED);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(1004, BN_CLICKED), 0);
    closedStartWithErase = TaoDlgTestOn(d, IDOK);
    // The second burn leaves the disc open, so the count of closed sessions must stay at 1.
    CheckDlgButton(d, 1002, BST_UNCHECKED);
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);  // erases, then burns
    PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };
  g_taoHook = SetWindowsHookExW(WH_CALLWNDPROC, TaoDlgTestHook, nullptr, 0);
  PLAT_MSGBOX_HOOK previous = Plat_SetMessageBoxHook(TaoDlgTestBox);
  EXPECT_EQ(KvTAOX_Dialog(nullptr, &record), 0);
  Plat_SetMessageBoxHook(previous);
  UnhookWindowsHookEx(g_taoHook);
  g_taoDialog = nullptr;
  cdr_KillAutoFindDevices(recorders);
  tKVCDIMAGESTATS stats{};
  // The list was emptied before this drive was added, so it has index 0. Its counters are read
  // before it is removed.
  KvCdImage_GetStats(0, &stats);
  KvCdImage_RemoveAll();

  EXPECT_EQ(closedText, u"Closed RW disc");
  EXPECT_TRUE(closedStartOff);
  EXPECT_TRUE(closedStartWithErase);
  EXPECT_TRUE(g_taoBoxes.empty()) << (g_taoBoxes.empty() ? std::string() : std::string(g_taoBoxes[0].begin(), g_taoBoxes[0].end()));
  // One open for each click on Start: the erase and the burn of the second click share theirs.
  EXPECT_EQ(stats.opens, 2u);
  // The disc holds the second burn alone, open again.
  EXPECT_TRUE(tarn_test::ReadFile(dir.file("rw.bin")) == audio);
  EXPECT_EQ(stats.sessionsClosed, 1u);
}
