// Save As for a project on the real save dialog: the name first offered,
// the name's extension and the copy-media box following the type, the box
// kept on for a zipped project's media, and cancel.
#include "dialogs/projsavedlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/win32.h"
#include "platform/window/filedlg.h"
#include "project/projcurrent.h"
#include "project/projsave.h"
#include "support/test_env.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Checks the offered names on plain strings, then runs the whole save dialog with a scripted user.
// Run stores a callback and calls ProjectSaveDlg_Run, which opens the dialog through
// ProjSaveTest_Show. That function puts a hook in front of the dialog's own and starts a timer
// before the blocking GetSaveFileNameW; the hook notes the pane, and the timer then hands dialog
// and pane to the callback. The callback must end by pressing OK or Cancel, or Run does not
// return. Hook and timer share their state through globals, so one dialog can run at a time.
TEST(ProjectSaveDlgNames, TheNameOfferedAndItsKind) {
  struct Case {
    const char16_t* path;
    BOOL zipped;
    const char16_t* name;
    int kind;
  };
  // A known project extension is kept or swapped, whatever its case, so Song.TRN stays as typed.
  // Another extension counts as part of the name: Song.mid becomes Song.mid.trn.
  const Case cases[] = {
      {u"", FALSE, u"Untitled.trn", KVPROJSAVE_KIND_PROJECT},
      {u"", TRUE, u"Untitled.trn-zip", KVPROJSAVE_KIND_ZIPPED},
      {u"C:\\songs\\Song.trn", FALSE, u"Song.trn", KVPROJSAVE_KIND_PROJECT},
      {u"C:\\songs\\Song.TRN", FALSE, u"Song.TRN", KVPROJSAVE_KIND_PROJECT},
      {u"C:\\songs\\Song.trn", TRUE, u"Song.trn-zip", KVPROJSAVE_KIND_ZIPPED},
      {u"C:\\songs\\Song.trn-zip", TRUE, u"Song.trn-zip", KVPROJSAVE_KIND_ZIPPED},
      {u"C:\\songs\\Song", TRUE, u"Song.trn-zip", KVPROJSAVE_KIND_ZIPPED},
      {u"C:\\songs\\Song.mid", FALSE, u"Song.mid.trn", KVPROJSAVE_KIND_PROJECT},
  };
  for (const Case& c : cases) {
    WCHAR name[260];
    int kind = 0;
    ProjectSaveDlg_StartName(c.path, c.zipped, name, 260, &kind);
    EXPECT_EQ(std::u16string(name), c.name) << std::string(c.name, c.name + lstrlenW(c.name));
    EXPECT_EQ(kind, c.kind);
  }
}

TEST(ProjectSaveDlgNames, ReplacingTheExtensionTouchesOnlyTheFileName) {
  struct Case {
    const char16_t* name;
    const char16_t* extension;
    const char16_t* result;
  };
  // The dot in my.folder must not be taken for the start of an extension, and in a.b.trn just the
  // part after the last dot is replaced.
  const Case cases[] = {{u"song.trn", u".trn-zip", u"song.trn-zip"},
                        {u"song.trn-zip", u".trn", u"song.trn"},
                        {u"song", u".trn", u"song.trn"},
                        {u"C:\\my.folder\\song", u".trn", u"C:\\my.folder\\song.trn"},
                        {u"a.b.trn", u".trn-zip", u"a.b.trn-zip"}};
  for (const Case& c : cases) {
    WCHAR name[260];
    lstrcpynW(name, c.name, 260);
    ProjectSaveDlg_ReplaceExtension(name, 260, c.extension);
    EXPECT_EQ(std::u16string(name), c.result);
  }
  // No room: the name stays as it was.
  WCHAR small[10] = u"song.trn";
  // The result would need 13 characters with its terminator and the buffer holds 10. The name must
  // not be cut short, since a truncated extension would name another kind of file.
  ProjectSaveDlg_ReplaceExtension(small, 10, u".trn-zip");
  EXPECT_EQ(std::u16string(small), u"song.trn");
}

std::vector<std::u16string> g_projSaveAsked;
// Stands in for the message box, which would otherwise wait for a user, and keeps the text for the
// test to compare.
int ProjSaveTest_Box(HWND, LPCWSTR text, LPCWSTR, UINT) {
  g_projSaveAsked.push_back(text);
  return IDOK;
}

// Null until the pane gets WM_INITDIALOG; the timer takes a non-null value as the sign that the
// dialog can be driven.
HWND g_projSavePane = nullptr;
LPOFNHOOKPROC g_projSaveHook = nullptr;
std::function<void(HWND dialog, HWND pane)> g_projSaveDrive;

// Every message goes on to the dialog's own hook with its answer returned, so the code under test
// behaves as it would without the test.
UINT_PTR CALLBACK ProjSaveTest_Hook(HWND pane, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITDIALOG) g_projSavePane = pane;
  return g_projSaveHook(pane, msg, w, l);
}

void CALLBACK ProjSaveTest_Timer(HWND, UINT, UINT_PTR id, DWORD) {
  if (!g_projSavePane) return;
  // Stopped before the callback runs: a message loop entered from there could otherwise fire the
  // timer again and drive the dialog twice.
  KillTimer(nullptr, id);
  auto drive = std::move(g_projSaveDrive);
  // The hook receives the child pane, while the name field, type list and buttons belong to its
  // parent.
  drive(GetParent(g_projSavePane), g_projSavePane);
}

// The system's dialog, with the test's hook in front of the dialog's own.
BOOL ProjSaveTest_Show(OPENFILENAMEW* ofn) {
  // A test may run the dialog twice; a pane left from the first run would let the timer fire on a
  // destroyed window.
  g_projSavePane = nullptr;
  g_projSaveHook = ofn->lpfnHook;
  ofn->lpfnHook = ProjSaveTest_Hook;
  // Set before the blocking call, whose message loop delivers the ticks. Without a window the
  // system picks the timer's id, which the callback receives and uses to stop it.
  SetTimer(nullptr, 0, 10, ProjSaveTest_Timer);
  return GetSaveFileNameW(ofn);
}

// What the user sees at one moment. The type is the list's zero-based index: 0 for a plain
// project, 1 for a zipped one.
struct PaneState {
  std::u16string name;
  LRESULT type;
  bool enabled, checked;
};

PaneState ProjSaveTest_State(HWND dialog, HWND pane) {
  WCHAR name[260] = {};
  GetDlgItemTextW(dialog, edt1, name, 260);
  return {name, SendDlgItemMessageW(dialog, cmb1, CB_GETCURSEL, 0, 0),
          IsWindowEnabled(GetDlgItem(pane, KVPROJSAVEDLG_COPYMEDIA)) != FALSE,
          IsDlgButtonChecked(pane, KVPROJSAVEDLG_COPYMEDIA) == BST_CHECKED};
}

void ProjSaveTest_ChooseType(HWND dialog, int type) {
  SendDlgItemMessageW(dialog, cmb1, CB_SETCURSEL, static_cast<WPARAM>(type), 0);
  // CB_SETCURSEL sends no notification, so without this message the dialog would not learn of the
  // new type.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dialog, cmb1)));
}

void ProjSaveTest_ClickBox(HWND pane) {
  HWND box = GetDlgItem(pane, KVPROJSAVEDLG_COPYMEDIA);
  const bool checked = IsDlgButtonChecked(pane, KVPROJSAVEDLG_COPYMEDIA) == BST_CHECKED;
  // The box changes before the click is reported, as an automatic check box does. The handler thus
  // sees the new state and can put it back, which the zipped project's test relies on.
  CheckDlgButton(pane, KVPROJSAVEDLG_COPYMEDIA, checked ? BST_UNCHECKED : BST_CHECKED);
  SendMessageW(pane, WM_COMMAND, MAKEWPARAM(KVPROJSAVEDLG_COPYMEDIA, BN_CLICKED), reinterpret_cast<LPARAM>(box));
}

void ProjSaveTest_Press(HWND dialog, int id) {
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

class ProjectSaveDlgRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ProjectSaveDlg_SetDialogShow(ProjSaveTest_Show);
    previousBox_ = Plat_SetMessageBoxHook(ProjSaveTest_Box);
    g_projSaveAsked.clear();
    // The choice outlives a single dialog, so it is cleared here and in TearDown to keep one
    // test's click from becoming the next one's starting state.
    Project_SetCopyMediaChoice(FALSE);
  }
  void TearDown() override {
    Plat_SetMessageBoxHook(previousBox_);
    ProjectSaveDlg_SetDialogShow(nullptr);
    Project_SetZippedMode(FALSE);
    Project_SetCopyMediaChoice(FALSE);
  }
  HRESULT Run(const std::u16string& start, std::function<void(HWND, HWND)> drive) {
    // The path is both input and output: the offered name comes from it and the chosen path
    // replaces it.
    lstrcpynW(path_, start.c_str(), 260);
    g_projSaveDrive = std::move(drive);
    return ProjectSaveDlg_Run(path_, 260, &kind_, &copyMedia_);
  }
  tarn_test::TempDir dir_;
  PLAT_MSGBOX_HOOK previousBox_ = nullptr;
  WCHAR path_[260] = {};
  int kind_ = 0;
  BOOL copyMedia_ = FALSE;
};

TEST_F(ProjectSaveDlgRun, ThePlainProjectsBoxFollowsTheTypeAndItsChoiceComesBack) {
  std::vector<PaneState> seen;
  const HRESULT hr = Run(dir_.winPath("song.trn"), [&](HWND dialog, HWND pane) {
    seen.push_back(ProjSaveTest_State(dialog, pane));
    ProjSaveTest_ClickBox(pane);
    // Going to zipped and back shows that the forced check on the zipped type does not lose the
    // user's own click.
    ProjSaveTest_ChooseType(dialog, 1);
    seen.push_back(ProjSaveTest_State(dialog, pane));
    ProjSaveTest_ChooseType(dialog, 0);
    seen.push_back(ProjSaveTest_State(dialog, pane));
    ProjSaveTest_Press(dialog, IDOK);
  });
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, u"song.trn");
  EXPECT_EQ(seen[0].type, 0);
  EXPECT_TRUE(seen[0].enabled);
  EXPECT_FALSE(seen[0].checked);  // the last save's choice
  EXPECT_EQ(seen[1].name, u"song.trn-zip");
  EXPECT_FALSE(seen[1].enabled);  // a zipped project holds its media
  EXPECT_TRUE(seen[1].checked);
  EXPECT_EQ(seen[2].name, u"song.trn");
  EXPECT_TRUE(seen[2].enabled);
  EXPECT_TRUE(seen[2].checked);  // the click is kept
  EXPECT_TRUE(g_projSaveAsked.empty());
  EXPECT_EQ(kind_, KVPROJSAVE_KIND_PROJECT);
  EXPECT_TRUE(copyMedia_);
  EXPECT_EQ(std::u16string(path_), dir_.winPath("song.trn"));
}

TEST_F(ProjectSaveDlgRun, AZippedProjectsMediaAreAlwaysCopiedAndTheZippedTypeComesBack) {
  // With zipped mode on, the dialog opens on the zipped type and offers song.trn-zip although the
  // path says song.trn.
  Project_SetZippedMode(TRUE);
  std::vector<PaneState> seen;
  HRESULT hr = Run(dir_.winPath("song.trn"), [&](HWND dialog, HWND pane) {
    seen.push_back(ProjSaveTest_State(dialog, pane));
    ProjSaveTest_ChooseType(dialog, 0);
    seen.push_back(ProjSaveTest_State(dialog, pane));
    ProjSaveTest_ClickBox(pane);  // unchecking is refused
    seen.push_back(ProjSaveTest_State(dialog, pane));
    ProjSaveTest_Press(dialog, IDOK);
  });
  ASSERT_EQ(hr, S_OK);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, u"song.trn-zip");
  EXPECT_EQ(seen[0].type, 1);
  EXPECT_FALSE(seen[0].enabled);
  EXPECT_TRUE(seen[0].checked);
  EXPECT_EQ(seen[1].name, u"song.trn");
  EXPECT_TRUE(seen[1].enabled);
  EXPECT_TRUE(seen[1].checked);
  // The click cleared the box and the dialog checked it again, after the one message compared
  // below.
  EXPECT_TRUE(seen[2].checked);
  ASSERT_EQ(g_projSaveAsked.size(), 1u);
  EXPECT_EQ(g_projSaveAsked[0],
            u"You must copy the media when saving a normal TARN Project from an TARN Project with embedded media.");
  EXPECT_EQ(kind_, KVPROJSAVE_KIND_PROJECT);
  EXPECT_TRUE(copyMedia_);
  EXPECT_EQ(std::u16string(path_), dir_.winPath("song.trn"));

  // Kept zipped: the zipped kind.
  hr = Run(dir_.winPath("song.trn-zip"), [&](HWND dialog, HWND) { ProjSaveTest_Press(dialog, IDOK); });
  ASSERT_EQ(hr, S_OK);
  EXPECT_EQ(kind_, KVPROJSAVE_KIND_ZIPPED);
  EXPECT_TRUE(copyMedia_);
  EXPECT_EQ(std::u16string(path_), dir_.winPath("song.trn-zip"));
}

TEST_F(ProjectSaveDlgRun, CancelAnswersTheUsersCancelAndKeepsThePath) {
  // An arbitrary value, so that a kind written despite the cancel would show.
  kind_ = 7;
  const HRESULT hr = Run(dir_.winPath("song.trn"), [&](HWND dialog, HWND) { ProjSaveTest_Press(dialog, IDCANCEL); });
  EXPECT_EQ(hr, KVERR_CANCELLED);
  EXPECT_EQ(kind_, 7);
  EXPECT_EQ(std::u16string(path_), dir_.winPath("song.trn"));
}

}  // namespace
