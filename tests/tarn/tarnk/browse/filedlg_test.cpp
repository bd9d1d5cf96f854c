// The kernel's file and folder dialogs over real folders, driven from a
// thread timer that finds the dialog by its title: the chosen path, the
// starting folder and proposed name, refused capacities, cancel codes, the
// filter index written back only when asked, and the hook's table.
#include "tarnk/browse/filedlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/modules/module.h"
#include "platform/msgbox.h"
#include "platform/shell/browsefolder.h"
#include "platform/shell/help.h"
#include "platform/win32.h"
#include "platform/window/sysmessages.h"
#include "platform/window/treeview.h"
#include "support/test_env.h"
#include "tarnk/browse/folderdlg.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/text/messagebox.h"

namespace {

// The timer finds the dialog by this text alone, so no other top-level window may carry it while a
// test runs.
constexpr const char16_t* kFileDlgTestTitle = u"Kernel dialog under test";
std::function<void(HWND)> g_fileDlgDrive;
int g_fileDlgBoxes = 0;

// Stands in for the message box and counts the calls, so a test can tell that the question was
// asked and how often.
int FileDlgTest_AnswerNo(HWND, LPCWSTR, LPCWSTR, UINT) {
  ++g_fileDlgBoxes;
  return IDNO;
}

// Runs inside the modal loop of the dialog under test, which dispatches the thread's timer
// messages. Until both a dialog and a drive exist it returns with the timer still running and
// tries again at the next tick.
void CALLBACK FileDlgTest_Timer(HWND, UINT, UINT_PTR id, DWORD) {
  HWND dlg = FindWindowW(nullptr, kFileDlgTestTitle);
  if (!dlg) dlg = FindWindowW(nullptr, u"Browse for Folder");  // the title there is a label
  if (!dlg || !g_fileDlgDrive) return;
  // The timer is stopped before the drive runs, so a message loop started by the drive cannot
  // enter it a second time. Moving the function into a local keeps it alive while it runs, even if
  // the global is set again.
  KillTimer(nullptr, id);
  auto drive = std::move(g_fileDlgDrive);
  drive(dlg);
}

// SendMessageW returns only after the dialog has handled the click, so the caller can check the
// effect on the next line.
void FileDlgTest_Press(HWND dlg, int id) {
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
}

std::u16string FileDlgTest_Text(HWND dlg, int id) {
  WCHAR text[MAX_PATH] = {};
  GetDlgItemTextW(dlg, id, text, MAX_PATH);
  return text;
}

// Must come before the call that opens the dialog, since that call blocks until the drive has
// closed it. Without a window the id 0 is ignored and a new one is made, which the callback
// receives and uses to stop the timer.
void FileDlgTest_Run(std::function<void(HWND)> drive) {
  g_fileDlgDrive = std::move(drive);
  SetTimer(nullptr, 0, 10, FileDlgTest_Timer);
}

class KernelFileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    tarn_test::WriteFile(dir_.file("kick.wav"), "x");
    tarn_test::WriteFile(dir_.file("notes.txt"), "x");
  }
  // The drives capture locals of the test by reference. Clearing the global means that a timer
  // left over from a failed test finds nothing to run.
  void TearDown() override { g_fileDlgDrive = nullptr; }

  // Pairs of label and pattern, each ended by a zero; the literal's own terminator adds the second
  // zero that closes the list.
  static constexpr const char16_t* kFilter = u"Audio\0*.wav\0All Files\0*.*\0";
  tarn_test::TempDir dir_;
};

TEST_F(KernelFileDialogs, TypedNameAndEnterReturnTheFullPathAndTheIndexOnlyWhenAsked) {
  struct Case {
    bool withIndex;
    int showTypes;
  };
  for (Case c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.withIndex);
    WCHAR file[MAX_PATH] = {};
    const std::u16string start = dir_.winPath();  // ends in '\'
    // copy writes no terminator; the zero-filled buffer supplies it.
    start.copy(file, start.size());
    DWORD index = 2;
    std::u16string folderShown, nameShown;
    bool typesVisible = true, labelVisible = true;
    // Reads the folder, name and visible controls before typing anything, as they show what the
    // dialog made of the initial buffer. The captured locals are still alive because
    // KvSelectFileDlg returns only after the drive has run.
    FileDlgTest_Run([&](HWND dlg) {
      WCHAR folder[MAX_PATH] = {};
      SendMessageW(dlg, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
      folderShown = folder;
      nameShown = FileDlgTest_Text(dlg, edt1);
      typesVisible = IsWindowVisible(GetDlgItem(dlg, cmb1));
      labelVisible = IsWindowVisible(GetDlgItem(dlg, stc2));
      SetDlgItemTextW(dlg, edt1, u"kick.wav");
      FileDlgTest_Press(dlg, IDOK);
    });
    const HRESULT hr = KvSelectFileDlg(nullptr, kFileDlgTestTitle, file, MAX_PATH, kFilter,
                                       c.withIndex ? &index : nullptr, nullptr, 0, nullptr, 0, c.showTypes);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(std::u16string(file), dir_.winPath() + u"kick.wav");
    EXPECT_EQ(folderShown, dir_.winPath());  // a trailing '\': all of it is the folder, no name proposed
    EXPECT_EQ(nameShown, u"");
    EXPECT_EQ(typesVisible, c.showTypes != 0);
    EXPECT_EQ(labelVisible, c.showTypes != 0);
    EXPECT_EQ(index, 2u);  // the user stayed on the second filter
  }
}

TEST_F(KernelFileDialogs, CancelLeavesBufferAndIndexAndBadCapacitiesAreRefused) {
  // Larger than the greatest accepted capacity, so the refused value MAX_PATH + 8 still describes
  // memory that exists.
  WCHAR file[MAX_PATH + 8] = {};
  const std::u16string start = dir_.winPath() + u"take";
  start.copy(file, start.size());
  DWORD index = 1;
  std::u16string proposed;
  FileDlgTest_Run([&](HWND dlg) {
    proposed = FileDlgTest_Text(dlg, edt1);
    FileDlgTest_Press(dlg, IDCANCEL);
  });
  EXPECT_EQ(KvGetFileNameForWriteDlg(nullptr, kFileDlgTestTitle, file, MAX_PATH, kFilter, &index, nullptr, 0,
                                     nullptr, 0, 1),
            E_FAIL);
  // Without a trailing backslash the last part of the path is a proposed name: the folder followed
  // by "take" gives "take" in the edit field.
  EXPECT_EQ(proposed, u"take");
  EXPECT_EQ(std::u16string(file), start);
  EXPECT_EQ(index, 1u);

  // Nothing shows for these: no timer is needed.
  for (int capacity : {0, MAX_PATH + 1, MAX_PATH + 8})
    EXPECT_EQ(KvSelectFileDlg(nullptr, kFileDlgTestTitle, file, capacity, kFilter, &index, nullptr, 0, nullptr,
                              0, 1),
              E_INVALIDARG)
        << capacity;
  EXPECT_EQ(KvSelectFileDlg(nullptr, kFileDlgTestTitle, nullptr, MAX_PATH, kFilter, &index, nullptr, 0, nullptr,
                            0, 1),
            E_INVALIDARG);
  // An initial text that does not end within the capacity.
  std::u16string(MAX_PATH, u'a').copy(file, MAX_PATH);
  // All MAX_PATH characters are now 'a', so the first zero lies just beyond the stated capacity
  // and the text counts as unterminated.
  EXPECT_EQ(KvGetFileNameForWriteDlg(nullptr, kFileDlgTestTitle, file, MAX_PATH, kFilter, &index, nullptr, 0,
                                     nullptr, 0, 1),
            E_INVALIDARG);
}

TEST_F(KernelFileDialogs, ABareNameIsProposedAndTheSaveDialogAsksBeforeReplacing) {
  WCHAR file[MAX_PATH] = u"kick.wav";
  std::u16string proposed;
  FileDlgTest_Run([&](HWND dlg) {
    proposed = FileDlgTest_Text(dlg, edt1);
    FileDlgTest_Press(dlg, IDCANCEL);
  });
  EXPECT_EQ(KvGetFileNameForWriteDlg(nullptr, kFileDlgTestTitle, file, MAX_PATH, kFilter, nullptr, nullptr, 0,
                                     nullptr, 0, 1),
            E_FAIL);
  EXPECT_EQ(proposed, u"kick.wav");

  // Replacing an existing file is asked first; "No" keeps the dialog open.
  g_fileDlgBoxes = 0;
  PLAT_MSGBOX_HOOK old = Plat_SetMessageBoxHook(FileDlgTest_AnswerNo);
  const std::u16string start = dir_.winPath() + u"kick.wav";
  start.copy(file, start.size());
  // The buffer has already been through one dialog and copy adds no terminator, so the end is
  // written explicitly.
  file[start.size()] = 0;
  bool stillOpen = false;
  // The first press runs the whole question inside SendMessageW, with the hook answering "No", so
  // IsWindow then tells whether the dialog survived. The cancel after it is needed to end the
  // modal loop; without it the call would not return.
  FileDlgTest_Run([&](HWND dlg) {
    FileDlgTest_Press(dlg, IDOK);
    stillOpen = IsWindow(dlg);
    FileDlgTest_Press(dlg, IDCANCEL);
  });
  EXPECT_EQ(KvGetFileNameForWriteDlg(nullptr, kFileDlgTestTitle, file, MAX_PATH, kFilter, nullptr, nullptr, 0,
                                     nullptr, 0, 1),
            E_FAIL);
  Plat_SetMessageBoxHook(old);
  EXPECT_EQ(g_fileDlgBoxes, 1);
  EXPECT_TRUE(stillOpen);
}

TEST(KernelFileDialogHook, HelpRequestsOnlyReachTheDialogForControlNine) {
  HELPINFO info{};
  info.cbSize = sizeof info;
  // Zero lets the dialog go on to handle the message itself, while a nonzero result from the hook
  // stops it there. Only control 9 gets zero.
  for (auto [control, result] : {std::pair{9, 0u}, std::pair{1136, 1u}, std::pair{1, 1u}}) {
    info.iCtrlId = control;
    EXPECT_EQ(KvFileDlg_HookProc(nullptr, WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), result) << control;
  }
  // The record starts uninitialised, so the fields checked below can be relied on only because the
  // init call writes them.
  OPENFILENAMEW record;
  WCHAR buffer[16];
  KvInitOpenFileNameRecord(&record, buffer, 16);
  EXPECT_EQ(record.lStructSize, sizeof(OPENFILENAMEW));
  EXPECT_EQ(record.Flags, 0x80004u);
  EXPECT_EQ(record.nFilterIndex, 1u);
  EXPECT_EQ(record.lpstrFile, buffer);
  EXPECT_EQ(record.lpfnHook, nullptr);
}

class KernelFolderDialog : public ::testing::Test {
 protected:
  void SetUp() override { std::system(("mkdir -p '" + dir_.file("takes") + "'").c_str()); }
  void TearDown() override { g_fileDlgDrive = nullptr; }
  tarn_test::TempDir dir_;
};

TEST_F(KernelFolderDialog, PreselectedFolderComesBackWithItsSlashAndCancelIsTheCancelledCode) {
  WCHAR folder[MAX_PATH] = {};
  const std::u16string takes = dir_.winPath("takes");
  (takes + u"\\").copy(folder, takes.size() + 1);
  std::u16string selected;
  bool okEnabled = false;
  // The caret item is the selected folder. Its label is fetched through the item handle into a
  // local buffer, and it is only the last path component, "takes", not the full path.
  FileDlgTest_Run([&](HWND dlg) {
    HWND tree = GetDlgItem(dlg, PLAT_BFF_TREE);
    WCHAR text[MAX_PATH] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    it.pszText = text;
    it.cchTextMax = MAX_PATH;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    selected = text;
    okEnabled = IsWindowEnabled(GetDlgItem(dlg, IDOK));
    FileDlgTest_Press(dlg, IDOK);
  });
  ASSERT_EQ(KvSelectDirectoryDlgEx(nullptr, kFileDlgTestTitle, folder, MAX_PATH, 1, 1), S_OK);
  EXPECT_EQ(selected, u"takes");
  EXPECT_TRUE(okEnabled);
  EXPECT_EQ(std::u16string(folder), takes + u"\\");

  FileDlgTest_Run([&](HWND dlg) { FileDlgTest_Press(dlg, IDCANCEL); });
  // A cancelled folder dialog has its own code, where the file dialogs above answer E_FAIL.
  EXPECT_EQ(KvSelectDirectoryDlg(nullptr, kFileDlgTestTitle, folder, MAX_PATH), KVERR_CANCELLED);
}

TEST(KernelFolderDialogRules, ASmallCapacityIsRefusedAfterTheSlashIsGone) {
  WCHAR folder[MAX_PATH] = u"C:\\Work\\";
  // One character less than MAX_PATH is already refused. The buffer is changed all the same, so a
  // caller cannot count on its text being untouched after E_INVALIDARG.
  EXPECT_EQ(KvSelectDirectoryDlgEx(nullptr, kFileDlgTestTitle, folder, MAX_PATH - 1, 1, 0), E_INVALIDARG);
  EXPECT_EQ(std::u16string(folder), u"C:\\Work");
}

TEST(KernelFolderDialogRules, TheShellAnswersSixAndALibraryWithoutTheEntryAnswersZero) {
  // The version is packed into 64 bits with the major number in the top 16, so 6 followed by zeros
  // is 6 shifted left by 48.
  EXPECT_EQ(KvGetDllVersion(u"Shell32.dll"), 6ull << 48);
  WCHAR kernel[MAX_PATH] = {};
  // Takes the path of the module that holds KvGetDllVersion itself: one that exists but lacks the
  // version entry. The path after it names no library at all, and both give zero.
  GetModuleFileNameW(Plat_ModuleFromAddress(reinterpret_cast<const void*>(&KvGetDllVersion)), kernel, MAX_PATH);
  EXPECT_EQ(KvGetDllVersion(kernel), 0u);
  EXPECT_EQ(KvGetDllVersion(u"Z:\\no\\such.dll"), 0u);
}

TEST(KernelFolderDialogRules, AnInvalidTypedPathIsShownAndKeepsTheBrowserOpen) {
  std::u16string shown;
  UINT flags = 0;
  // The hook gets a single context pointer and its lambda can capture nothing, so both results
  // travel in one struct.
  struct Seen {
    std::u16string* text;
    UINT* flags;
  } seen{&shown, &flags};
  ASSERT_TRUE(KvMsgBoxSetAppData(nullptr, nullptr, u"Tarn Test"));
  KvMsgBoxSetHook(
      [](LPVOID context, HWND, LPCWSTR text, LPCWSTR, UINT f) -> int {
        auto* s = static_cast<Seen*>(context);
        *s->text = text;
        *s->flags = f;
        return IDOK;
      },
      &seen);
  // The callback is called directly, with no browser open. A nonzero answer to this message is
  // what tells the shell to keep its dialog up.
  EXPECT_EQ(KvFolderDlg_BrowseCallback(nullptr, BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(u"Q:\\nowhere"), 0),
            1);
  // The hook is removed before the test ends because its context points to a local.
  KvMsgBoxSetHook(nullptr, nullptr);
  EXPECT_EQ(shown, u"The path is invalid.\n\nQ:\\nowhere");
  EXPECT_EQ(flags & MB_ICONMASK, static_cast<UINT>(MB_ICONHAND));
}

}  // namespace
