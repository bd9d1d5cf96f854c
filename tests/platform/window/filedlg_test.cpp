// The open and save dialogs over a real folder: filters, folders, the
// hook's child template and its notices in order, the chosen path, and the
// checks before a name is taken.
#include "platform/window/filedlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/win32.h"
#include "platform/window/listview.h"
#include "support/test_env.h"
#include "list_support.h"
#include "win_support.h"

namespace {

// Runs the open and save dialogs modally and drives them from inside their own message loop. Each
// test puts a script in g_drive and starts a thread timer; DriveDialog waits until Hook has
// recorded its child window, then runs the script once against that window's parent, the dialog.
// The script works by sent messages and keeps what it sees in locals, which the test checks after
// the call returns. It has to end by closing the dialog, or the call keeps waiting. A second
// dialog in one test needs g_hookWindow cleared first.
std::vector<UINT> g_notices;
HWND g_hookWindow = nullptr;
bool g_refuseFileOk = false;
std::u16string g_pathAtFileOk;
std::function<void(HWND)> g_drive;

UINT_PTR CALLBACK Hook(HWND child, UINT msg, WPARAM, LPARAM l) {
  if (msg == WM_INITDIALOG) {
    g_hookWindow = child;
    return TRUE;
  }
  if (msg != WM_NOTIFY) return FALSE;
  // All notices are read as OFNOTIFYW, but only the NMHDR at its start is used, so the extra
  // fields do not matter here.
  auto* nm = reinterpret_cast<OFNOTIFYW*>(l);
  g_notices.push_back(nm->hdr.code);
  if (nm->hdr.code == CDN_FILEOK) {
    WCHAR path[MAX_PATH] = {};
    SendMessageW(nm->hdr.hwndFrom, CDM_GETFILEPATH, MAX_PATH, reinterpret_cast<LPARAM>(path));
    g_pathAtFileOk = path;
    // A dialog procedure answers a notice through DWLP_MSGRESULT and returns TRUE to say it has
    // done so; a nonzero result to CDN_FILEOK keeps the dialog open.
    SetWindowLongPtrW(child, DWLP_MSGRESULT, g_refuseFileOk);
    return TRUE;
  }
  return FALSE;
}

void CALLBACK DriveDialog(HWND, UINT, UINT_PTR id, DWORD) {
  if (!g_hookWindow) return;
  // Stopped before the script runs, so that a tick dispatched meanwhile cannot come back here and
  // call g_drive after it was moved out.
  KillTimer(nullptr, id);
  auto drive = std::move(g_drive);
  drive(GetParent(g_hookWindow));
}

// A child template with one static control (id 500).
std::vector<WORD> ChildTemplate() {
  std::vector<WORD> t;
  auto dword = [&](DWORD d) {
    t.push_back(LOWORD(d));
    t.push_back(HIWORD(d));
  };
  auto text = [&](const char16_t* s) {
    for (; *s; ++s) t.push_back(*s);
    t.push_back(0);
  };
  // DS_SETFONT promises the point size and face name pushed after the title; without it they would
  // be read as the start of the first control.
  dword(WS_CHILD | DS_CONTROL | DS_SETFONT);
  dword(0);
  t.push_back(1);
  for (int v : {0, 0, 200, 20}) t.push_back(static_cast<WORD>(v));
  t.push_back(0);
  t.push_back(0);
  text(u"");
  t.push_back(8);
  text(u"MS Shell Dlg");
  // Each control record must begin on a DWORD boundary, so an odd count of words gets one word of
  // padding.
  if (t.size() % 2) t.push_back(0);
  dword(WS_CHILD | WS_VISIBLE);
  dword(0);
  for (int v : {5, 5, 100, 8}) t.push_back(static_cast<WORD>(v));
  t.push_back(500);
  // 0xFFFF announces a predefined class by number instead of by name; 0x0082 is the static
  // control.
  t.push_back(0xFFFF);
  t.push_back(0x0082);
  text(u"Extra");
  t.push_back(0);
  return t;
}

std::vector<std::u16string> Listed(HWND dlg) { return list_test::ListViewLabels(GetDlgItem(dlg, lst1)); }

// Sent, not posted, so the dialog has dealt with the click when this returns and the script can
// look at the outcome at once.
void Press(HWND dlg, int id) { SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id))); }

class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    g_notices.clear();
    g_hookWindow = nullptr;
    g_refuseFileOk = false;
    g_pathAtFileOk.clear();
    // notes.txt must be dropped by the first filter, while snare.WAV shows that *.wav matches in
    // either case.
    for (const char* f : {"kick.wav", "snare.WAV", "notes.txt", "more/deep.wav"}) {
      if (std::string(f).find('/') != std::string::npos) std::system(("mkdir -p '" + dir_.file("more") + "'").c_str());
      tarn_test::WriteFile(dir_.file(f), "x");
    }
  }
  void TearDown() override { win_test::Reset(); }

  // The record points into file_ and folder_, so it is good only while the fixture lives. file_ is
  // not cleared here, so a second record starts with the last path.
  OPENFILENAMEW Record(DWORD flags) {
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    // The written last \0 and the literal's own terminator make the double null that ends the
    // filter list.
    ofn.lpstrFilter = u"Audio Files\0*.wav;*.aif\0All Files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file_;
    ofn.nMaxFile = MAX_PATH;
    folder_ = dir_.winPath();
    ofn.lpstrInitialDir = folder_.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | flags;
    ofn.lpfnHook = Hook;
    return ofn;
  }

  tarn_test::TempDir dir_;
  std::u16string folder_;
  WCHAR file_[MAX_PATH] = {};
};

TEST_F(FileDialogs, OpenListsFiltersNavigatesAndReturnsThePathWithNoticesInOrder) {
  std::vector<WORD> child = ChildTemplate();
  OPENFILENAMEW ofn = Record(OFN_ENABLETEMPLATEHANDLE | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_ENABLESIZING);
  // With OFN_ENABLETEMPLATEHANDLE this field carries the template's memory, not a module, so the
  // vector has to outlive the call.
  ofn.hInstance = reinterpret_cast<HINSTANCE>(child.data());
  std::vector<std::u16string> first, all, inside;
  bool extraShown = false, readOnlyHidden = false;
  std::u16string folderAsked;
  g_drive = [&](HWND dlg) {
    extraShown = GetDlgItem(g_hookWindow, 500) != nullptr && IsWindowVisible(g_hookWindow);
    readOnlyHidden = !IsWindowVisible(GetDlgItem(dlg, chx1));
    first = Listed(dlg);
    // CB_SETCURSEL does not notify the parent, so the script sends CBN_SELCHANGE itself. Index 1
    // here counts from 0; nFilterIndex counts from 1 and comes back as 2.
    SendDlgItemMessageW(dlg, cmb1, CB_SETCURSEL, 1, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, cmb1)));
    all = Listed(dlg);
    // A typed folder name opens the folder.
    SetDlgItemTextW(dlg, edt1, u"more");
    Press(dlg, IDOK);
    inside = Listed(dlg);
    WCHAR folder[MAX_PATH] = {};
    SendMessageW(dlg, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    folderAsked = folder;
    // Selecting a file puts its name in the field; OK takes it.
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendDlgItemMessageW(dlg, lst1, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    Press(dlg, IDOK);
  };
  SetTimer(nullptr, 0, 10, DriveDialog);
  ASSERT_TRUE(GetOpenFileNameW(&ofn));
  EXPECT_TRUE(extraShown);
  EXPECT_TRUE(readOnlyHidden);
  EXPECT_EQ(first, (std::vector<std::u16string>{u"more", u"kick.wav", u"snare.WAV"}));
  EXPECT_EQ(all, (std::vector<std::u16string>{u"more", u"kick.wav", u"notes.txt", u"snare.WAV"}));
  EXPECT_EQ(inside, std::vector<std::u16string>{u"deep.wav"});
  const std::u16string expected = dir_.winPath("more") + u"\\deep.wav";
  EXPECT_EQ(folderAsked, dir_.winPath("more"));
  EXPECT_EQ(std::u16string(file_), expected);
  EXPECT_EQ(g_pathAtFileOk, expected);
  // The offset is where the name begins: "deep.wav" has 8 characters, so it starts 8 before the
  // end.
  EXPECT_EQ(ofn.nFileOffset, expected.size() - 8);
  EXPECT_EQ(std::u16string(file_ + ofn.nFileExtension), u"wav");
  EXPECT_EQ(ofn.nFilterIndex, 2u);
  // The first folder change belongs to opening, the second to entering "more"; the selection made
  // by message is reported just as a user's would be.
  EXPECT_EQ(g_notices, (std::vector<UINT>{CDN_INITDONE, CDN_FOLDERCHANGE, CDN_TYPECHANGE, CDN_FOLDERCHANGE,
                                          CDN_SELCHANGE, CDN_FILEOK}));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

int g_boxes = 0;
int g_boxAnswer = IDNO;
// Stands in for the message box, so no prompt waits for a user; it counts the prompts and gives
// the answer the script chose.
int BoxHook(HWND, LPCWSTR, LPCWSTR, UINT) {
  ++g_boxes;
  return g_boxAnswer;
}

TEST_F(FileDialogs, SaveAsksBeforeReplacingAndTheHookMayRefuse) {
  g_boxes = 0;
  PLAT_MSGBOX_HOOK old = Plat_SetMessageBoxHook(BoxHook);
  OPENFILENAMEW ofn = Record(OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY);
  ofn.lpstrDefExt = u"wav";
  int stillOpen = 0;
  g_drive = [&](HWND dlg) {
    SetDlgItemTextW(dlg, edt1, u"kick");  // the default extension makes it kick.wav, which exists
    g_boxAnswer = IDNO;
    Press(dlg, IDOK);
    stillOpen += IsWindow(dlg) ? 1 : 0;
    g_refuseFileOk = true;  // replacing agreed, but the hook keeps the dialog open
    g_boxAnswer = IDYES;
    Press(dlg, IDOK);
    stillOpen += IsWindow(dlg) ? 1 : 0;
    g_refuseFileOk = false;
    SetDlgItemTextW(dlg, edt1, u"new take");
    Press(dlg, IDOK);
  };
  SetTimer(nullptr, 0, 10, DriveDialog);
  ASSERT_TRUE(GetSaveFileNameW(&ofn));
  // One box for each press on the existing kick.wav; "new take" replaces nothing and asks nothing.
  EXPECT_EQ(g_boxes, 2);
  EXPECT_EQ(stillOpen, 2);
  EXPECT_EQ(std::u16string(file_), dir_.winPath("new take.wav"));
  // A typed '/' is a folder separator, as on the system's dialog.
  g_drive = [&](HWND dlg) {
    SetDlgItemTextW(dlg, edt1, u"more/later take");
    Press(dlg, IDOK);
  };
  SetTimer(nullptr, 0, 10, DriveDialog);
  // Left set, it would make DriveDialog run the script on the first dialog's window. The timer
  // fires only while messages are dispatched, so clearing it after SetTimer is early enough.
  g_hookWindow = nullptr;
  ASSERT_TRUE(GetSaveFileNameW(&ofn));
  Plat_SetMessageBoxHook(old);
  EXPECT_EQ(std::u16string(file_), dir_.winPath("more") + u"\\later take.wav");
}

TEST_F(FileDialogs, OpenRefusesAMissingFileAndCancelAnswersFalse) {
  g_boxes = 0;
  g_boxAnswer = IDOK;
  PLAT_MSGBOX_HOOK old = Plat_SetMessageBoxHook(BoxHook);
  OPENFILENAMEW ofn = Record(OFN_FILEMUSTEXIST);
  g_drive = [&](HWND dlg) {
    SetDlgItemTextW(dlg, edt1, u"missing.wav");
    Press(dlg, IDOK);
    Press(dlg, IDCANCEL);
  };
  SetTimer(nullptr, 0, 10, DriveDialog);
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  Plat_SetMessageBoxHook(old);
  EXPECT_EQ(g_boxes, 1);
  // Zero tells a cancel apart from a failure, since both make the call return FALSE.
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // A buffer too small for the path fails with its own error.
  ofn = Record(0);
  ofn.nMaxFile = 4;
  g_drive = [&](HWND dlg) {
    SetDlgItemTextW(dlg, edt1, u"kick.wav");
    Press(dlg, IDOK);
  };
  SetTimer(nullptr, 0, 10, DriveDialog);
  g_hookWindow = nullptr;
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
}

}  // namespace
