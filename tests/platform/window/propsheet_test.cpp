// Property sheets: pages from in-memory templates behind the tab strip,
// their notifications, Apply enabled by a change, and a page that refuses
// to be left.
#include "platform/window/propsheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/unicode.h"
#include "platform/window.h"
#include "tests/platform/window/win_support.h"

namespace {

// A page template: no controls, the caption as its title.
std::vector<WORD> SheetPageTemplate(const char16_t* caption) {
  std::vector<WORD> t;
  auto dword = [&](DWORD d) {
    t.push_back(LOWORD(d));
    t.push_back(HIWORD(d));
  };
  dword(WS_CHILD | WS_CAPTION | DS_SETFONT);
  dword(0);
  t.push_back(0);  // no controls
  for (int v : {0, 0, 120, 60}) t.push_back(static_cast<WORD>(v));
  t.push_back(0);
  t.push_back(0);
  for (const char16_t* c = caption; *c; ++c) t.push_back(*c);
  t.push_back(0);
  t.push_back(8);
  for (const char16_t* c = u"MS Shell Dlg"; *c; ++c) t.push_back(*c);
  t.push_back(0);
  return t;
}

struct SheetLog {
  std::vector<std::string> events;
  bool refuseLeaving = false;
};
SheetLog g_sheetLog;

INT_PTR CALLBACK LoggingPage(HWND page, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_INITDIALOG && msg != WM_NOTIFY) return FALSE;  // asking its title sends WM_GETTEXT
  WCHAR title[32] = {};
  GetWindowTextW(page, title, 32);
  std::string name(title, title + lstrlenW(title));
  if (msg == WM_INITDIALOG) {
    auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
    g_sheetLog.events.push_back("init " + name + " " + std::to_string(psp->lParam));
    return TRUE;
  }
  auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
  switch (n->hdr.code) {
    case PSN_SETACTIVE: g_sheetLog.events.push_back("active " + name); break;
    case PSN_KILLACTIVE:
      g_sheetLog.events.push_back("leave " + name);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, g_sheetLog.refuseLeaving);
      break;
    case PSN_APPLY: g_sheetLog.events.push_back("apply " + name + (n->lParam ? " ok" : "")); break;
    case PSN_RESET: g_sheetLog.events.push_back("reset " + name); break;
    default: return FALSE;
  }
  return TRUE;
}

std::function<void(HWND)> g_sheetDrive;
void CALLBACK DriveSheet(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = FindWindowW(WC_DIALOG, u"Sheet Test");
  if (!sheet) return;
  KillTimer(nullptr, id);
  auto drive = std::move(g_sheetDrive);
  drive(sheet);
}

INT_PTR RunSheet(DWORD flags, UINT start, std::function<void(HWND)> drive) {
  static const std::vector<WORD> one = SheetPageTemplate(u"One"), two = SheetPageTemplate(u"Two");
  PROPSHEETPAGEW pages[2] = {};
  for (int i = 0; i < 2; ++i) {
    pages[i].dwSize = sizeof(PROPSHEETPAGEW);
    pages[i].dwFlags = PSP_DLGINDIRECT;
    pages[i].pResource = reinterpret_cast<LPCDLGTEMPLATEW>((i == 0 ? one : two).data());
    pages[i].pfnDlgProc = LoggingPage;
    pages[i].lParam = 10 + i;
  }
  PROPSHEETHEADERW h{};
  h.dwSize = sizeof h;
  h.dwFlags = PSH_PROPSHEETPAGE | flags;
  h.pszCaption = u"Sheet Test";
  h.nPages = 2;
  h.nStartPage = start;
  h.ppsp = pages;
  g_sheetDrive = std::move(drive);
  SetTimer(nullptr, 0, 10, DriveSheet);
  return PropertySheetW(&h);
}

void SheetCommand(HWND sheet, int id) { SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

TEST(PropertySheet, PagesHearOfShowingLeavingApplyAndOk) {
  g_sheetLog = {};
  bool applyAtFirst = true, applyAfterChange = false, applyAfterApply = true, contextHelp = false;
  INT_PTR r = RunSheet(0, 1, [&](HWND sheet) {
    HWND apply = GetDlgItem(sheet, ID_APPLY_NOW);
    applyAtFirst = IsWindowEnabled(apply);
    contextHelp = (GetWindowLongPtrW(sheet, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) != 0;
    SendMessageW(sheet, PSM_SETCURSEL, 0, 0);
    SendMessageW(sheet, PSM_CHANGED, 0, 0);
    applyAfterChange = IsWindowEnabled(apply);
    SheetCommand(sheet, ID_APPLY_NOW);
    applyAfterApply = IsWindowEnabled(apply);
    SheetCommand(sheet, IDOK);
  });
  EXPECT_EQ(r, 1);
  EXPECT_FALSE(applyAtFirst);
  EXPECT_TRUE(applyAfterChange);
  EXPECT_FALSE(applyAfterApply);
  EXPECT_TRUE(contextHelp);
  const std::vector<std::string> expected = {
      "init Two 11", "active Two", "leave Two",  "init One 10", "active One", "leave One", "apply One",
      "apply Two",   "leave One",  "apply One ok", "apply Two ok"};
  EXPECT_EQ(g_sheetLog.events, expected);
}

TEST(PropertySheet, APageThatRefusesIsNotLeftAndCancelResets) {
  g_sheetLog = {};
  bool stayed = false, noApply = false;
  INT_PTR r = RunSheet(PSH_NOAPPLYNOW | PSH_NOCONTEXTHELP, 0, [&](HWND sheet) {
    noApply = GetDlgItem(sheet, ID_APPLY_NOW) == nullptr &&
              !(GetWindowLongPtrW(sheet, GWL_EXSTYLE) & WS_EX_CONTEXTHELP);
    g_sheetLog.refuseLeaving = true;
    SendMessageW(sheet, PSM_SETCURSEL, 1, 0);
    SheetCommand(sheet, IDOK);  // refused too: the page keeps the sheet open
    HWND page = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
    WCHAR title[8] = {};
    GetWindowTextW(page, title, 8);
    stayed = std::u16string(title) == u"One";
    g_sheetLog.refuseLeaving = false;
    SheetCommand(sheet, IDCANCEL);
  });
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(stayed);
  EXPECT_TRUE(noApply);
  const std::vector<std::string> expected = {"init One 10", "active One", "leave One", "leave One", "reset One"};
  EXPECT_EQ(g_sheetLog.events, expected);
}

// Wizard pages: Next and Back answers scripted per page title; the last
// page offers Finish; Cancel is asked first.
struct WizardScript {
  std::vector<std::string> events;
  LRESULT nextAnswer = 0;   // PSN_WIZNEXT's answer (then back to 0)
  LRESULT backAnswer = 0;   // PSN_WIZBACK's answer (then back to 0)
  BOOL refuseCancel = FALSE;
};
WizardScript g_wizard;

INT_PTR CALLBACK WizardPage(HWND page, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_NOTIFY) return msg == WM_INITDIALOG;
  WCHAR title[32] = {};
  GetWindowTextW(page, title, 32);
  const std::string name(title, title + lstrlenW(title));
  auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
  LRESULT answer = 0;
  switch (n->hdr.code) {
    case PSN_SETACTIVE:
      g_wizard.events.push_back("active " + name);
      SendMessageW(GetParent(page), PSM_SETWIZBUTTONS, 0,
                   name == "Three" ? PSWIZB_BACK | PSWIZB_FINISH : name == "One" ? PSWIZB_NEXT : PSWIZB_BACK | PSWIZB_NEXT);
      break;
    case PSN_KILLACTIVE: g_wizard.events.push_back("leave " + name); break;
    case PSN_WIZNEXT:
      g_wizard.events.push_back("next " + name);
      answer = std::exchange(g_wizard.nextAnswer, 0);
      break;
    case PSN_WIZBACK:
      g_wizard.events.push_back("back " + name);
      answer = std::exchange(g_wizard.backAnswer, 0);
      break;
    case PSN_WIZFINISH: g_wizard.events.push_back("finish " + name); break;
    case PSN_QUERYCANCEL:
      g_wizard.events.push_back("querycancel " + name);
      answer = g_wizard.refuseCancel;
      break;
    case PSN_RESET: g_wizard.events.push_back("reset " + name); break;
    default: return FALSE;
  }
  SetWindowLongPtrW(page, DWLP_MSGRESULT, answer);
  return TRUE;
}

struct ThreePages {
  std::vector<WORD> templates[3] = {SheetPageTemplate(u"One"), SheetPageTemplate(u"Two"), SheetPageTemplate(u"Three")};
  PROPSHEETPAGEW pages[3] = {};
  PROPSHEETHEADERW header{};
  explicit ThreePages(DWORD flags) {
    for (int i = 0; i < 3; ++i) {
      pages[i].dwSize = sizeof(PROPSHEETPAGEW);
      pages[i].dwFlags = PSP_DLGINDIRECT;
      pages[i].pResource = reinterpret_cast<LPCDLGTEMPLATEW>(templates[i].data());
      pages[i].pfnDlgProc = WizardPage;
    }
    header.dwSize = sizeof header;
    header.dwFlags = PSH_PROPSHEETPAGE | flags;
    header.pszCaption = u"Sheet Test";
    header.nPages = 3;
    header.ppsp = pages;
  }
  // A page's id: the address of its template in memory.
  LRESULT Id(int i) const { return reinterpret_cast<LRESULT>(pages[i].pResource); }
};

int CurrentIndex(HWND sheet) {
  const LRESULT page = SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0);
  return static_cast<int>(SendMessageW(sheet, PSM_HWNDTOINDEX, static_cast<WPARAM>(page), 0));
}

TEST(PropertySheet, AWizardWalksBackAndNextToFinish) {
  g_wizard = {};
  ThreePages three(PSH_WIZARD);
  std::vector<int> visited;
  bool backAtFirst = true, finishShown = false, nextHidden = false, noTabs = false;
  g_sheetDrive = [&](HWND sheet) {
    noTabs = GetDlgItem(sheet, ID_PSTABS) == nullptr && GetDlgItem(sheet, IDOK) == nullptr;
    backAtFirst = IsWindowEnabled(GetDlgItem(sheet, ID_PSBACK));
    SheetCommand(sheet, ID_PSNEXT);
    visited.push_back(CurrentIndex(sheet));
    g_wizard.nextAnswer = -1;  // the second page keeps the user there once
    SheetCommand(sheet, ID_PSNEXT);
    visited.push_back(CurrentIndex(sheet));
    SheetCommand(sheet, ID_PSNEXT);
    visited.push_back(CurrentIndex(sheet));
    finishShown = IsWindowVisible(GetDlgItem(sheet, ID_PSFINISH)) && IsWindowEnabled(GetDlgItem(sheet, ID_PSFINISH));
    nextHidden = !IsWindowVisible(GetDlgItem(sheet, ID_PSNEXT));
    g_wizard.backAnswer = three.Id(0);  // Back from the last page jumps to the first
    SheetCommand(sheet, ID_PSBACK);
    visited.push_back(CurrentIndex(sheet));
    SendMessageW(sheet, PSM_SETCURSELID, 0, three.Id(2));
    visited.push_back(CurrentIndex(sheet));
    SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_FINISH, 0);  // posted: ends the loop when it is taken
  };
  SetTimer(nullptr, 0, 10, DriveSheet);
  EXPECT_EQ(PropertySheetW(&three.header), 1);
  EXPECT_FALSE(backAtFirst);
  EXPECT_TRUE(noTabs);
  EXPECT_EQ(visited, (std::vector<int>{1, 1, 2, 0, 2}));
  EXPECT_TRUE(finishShown);
  EXPECT_TRUE(nextHidden);
  const std::vector<std::string> expected = {
      "active One", "next One",  "leave One",   "active Two", "next Two",    "next Two",
      "leave Two",  "active Three", "back Three", "leave Three", "active One", "leave One",
      "active Three", "leave Three", "finish Three"};
  EXPECT_EQ(g_wizard.events, expected);
}

TEST(PropertySheet, AModelessSheetAnswersItsQueriesAndStaysUntilDestroyed) {
  g_wizard = {};
  ThreePages three(PSH_MODELESS | PSH_PROPTITLE);
  HWND sheet = reinterpret_cast<HWND>(PropertySheetW(&three.header));
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(IsWindowVisible(sheet));
  WCHAR caption[64] = {};
  GetWindowTextW(sheet, caption, 64);
  EXPECT_EQ(std::u16string(caption), u"Properties for Sheet Test");
  HWND first = reinterpret_cast<HWND>(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(first), 0), 0);
  EXPECT_EQ(SendMessageW(sheet, PSM_INDEXTOID, 2, 0), three.Id(2));
  EXPECT_EQ(SendMessageW(sheet, PSM_IDTOINDEX, 0, three.Id(1)), 1);
  EXPECT_EQ(SendMessageW(sheet, PSM_INDEXTOHWND, 0, 0), reinterpret_cast<LRESULT>(first));
  EXPECT_TRUE(SendMessageW(sheet, PSM_SETCURSELID, 0, three.Id(1)));
  EXPECT_EQ(CurrentIndex(sheet), 1);
  EXPECT_FALSE(SendMessageW(sheet, PSM_SETCURSELID, 0, 12345));  // no such page
  EXPECT_EQ(SendMessageW(sheet, PSM_HWNDTOINDEX, reinterpret_cast<WPARAM>(sheet), 0), -1);
  // Cancel asks the page first; refused, the sheet stays.
  g_wizard.refuseCancel = TRUE;
  SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  win_test::Pump();
  EXPECT_NE(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), 0);
  g_wizard.refuseCancel = FALSE;
  SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
  win_test::Pump();
  EXPECT_EQ(SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0), 0);  // done: the owner destroys it now
  EXPECT_TRUE(IsWindow(sheet));
  EXPECT_TRUE(DestroyWindow(sheet));
  const std::vector<std::string> expected = {"active One", "leave One", "active Two", "querycancel Two",
                                             "querycancel Two", "reset One", "reset Two"};
  EXPECT_EQ(g_wizard.events, expected);
}

}  // namespace
