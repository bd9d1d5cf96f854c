// Property sheets: pages from in-memory templates behind the tab strip,
// their notifications, Apply enabled by a change, and a page that refuses
// to be left.
#include "platform/window/propsheet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "platform/window.h"
#include "tests/platform/window/win_support.h"

namespace {

// A page template: no controls, the caption as its title.
std::vector<WORD> SheetPageTemplate(const char16_t* caption) {
  std::vector<WORD> t;
  // Each DWORD is split low word first, which is how it lies in little-endian memory, so the
  // vector's data can be passed as a DLGTEMPLATE. The order of the pushes is the layout: style,
  // extended style, item count, position and size, then the variable part.
  auto dword = [&](DWORD d) {
    t.push_back(LOWORD(d));
    t.push_back(HIWORD(d));
  };
  dword(WS_CHILD | WS_CAPTION | DS_SETFONT);
  dword(0);
  t.push_back(0);  // no controls
  for (int v : {0, 0, 120, 60}) t.push_back(static_cast<WORD>(v));
  // Two empty entries, for no menu and the default dialog class. They must stand before the title
  // even though they are empty.
  t.push_back(0);
  t.push_back(0);
  for (const char16_t* c = caption; *c; ++c) t.push_back(*c);
  t.push_back(0);
  // DS_SETFONT in the style promises a point size and a face name after the title. Without them
  // the reader of the template would run past its end.
  t.push_back(8);
  for (const char16_t* c = u"MS Shell Dlg"; *c; ++c) t.push_back(*c);
  t.push_back(0);
  return t;
}

struct SheetLog {
  // One line for each message heard, in order of arrival, such as "init Two 11" or "leave One".
  std::vector<std::string> events;
  // The answer to PSN_KILLACTIVE: true keeps the sheet on its current page.
  bool refuseLeaving = false;
};
// Global because the dialog procedure is a plain callback. Each test clears it before it opens a
// sheet.
SheetLog g_sheetLog;

// Both pages share this procedure and are told apart by their window title. The early return for
// other messages matters: GetWindowTextW sends WM_GETTEXT back to this same window, which would
// otherwise ask for the title again without end.
INT_PTR CALLBACK LoggingPage(HWND page, UINT msg, WPARAM, LPARAM lParam) {
  if (msg != WM_INITDIALOG && msg != WM_NOTIFY) return FALSE;  // asking its title sends WM_GETTEXT
  WCHAR title[32] = {};
  GetWindowTextW(page, title, 32);
  // Narrows each character to a char, which is enough for the ASCII titles used here.
  std::string name(title, title + lstrlenW(title));
  if (msg == WM_INITDIALOG) {
    // A page's WM_INITDIALOG brings its PROPSHEETPAGEW, so the lParam set in RunSheet (10 or 11)
    // can be logged.
    auto* psp = reinterpret_cast<PROPSHEETPAGEW*>(lParam);
    g_sheetLog.events.push_back("init " + name + " " + std::to_string(psp->lParam));
    return TRUE;
  }
  auto* n = reinterpret_cast<PSHNOTIFY*>(lParam);
  switch (n->hdr.code) {
    case PSN_SETACTIVE: g_sheetLog.events.push_back("active " + name); break;
    case PSN_KILLACTIVE:
      g_sheetLog.events.push_back("leave " + name);
      // A dialog procedure's own return value says just that the message was handled. The answer
      // to the notification travels through DWLP_MSGRESULT, where nonzero means stay.
      SetWindowLongPtrW(page, DWLP_MSGRESULT, g_sheetLog.refuseLeaving);
      break;
    // The lParam of PSHNOTIFY is nonzero when OK caused the apply and zero for the Apply button,
    // hence the " ok" suffix.
    case PSN_APPLY: g_sheetLog.events.push_back("apply " + name + (n->lParam ? " ok" : "")); break;
    case PSN_RESET: g_sheetLog.events.push_back("reset " + name); break;
    default: return FALSE;
  }
  return TRUE;
}

std::function<void(HWND)> g_sheetDrive;
// PropertySheetW does not return until the sheet closes, so the test's steps run from this timer,
// inside the sheet's own message loop. Ticks that come before the window exists do nothing and
// wait for the next one.
void CALLBACK DriveSheet(HWND, UINT, UINT_PTR id, DWORD) {
  HWND sheet = FindWindowW(WC_DIALOG, u"Sheet Test");
  if (!sheet) return;
  // The timer goes before the steps run. They may pump messages, and a second tick would call a
  // function that has already been moved away.
  KillTimer(nullptr, id);
  auto drive = std::move(g_sheetDrive);
  drive(sheet);
}

// Runs a two-page sheet to its end and returns what PropertySheetW gave, 1 after OK and 0 after
// Cancel in these tests. The drive function must close the sheet, or this call does not return.
INT_PTR RunSheet(DWORD flags, UINT start, std::function<void(HWND)> drive) {
  // The pages point straight into these vectors. They are static, so they are built once and
  // outlive every sheet.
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
  // Must be set before the modal call below. With no window the system picks the timer's id, and
  // DriveSheet receives that id to stop it.
  SetTimer(nullptr, 0, 10, DriveSheet);
  return PropertySheetW(&h);
}

void SheetCommand(HWND sheet, int id) { SendMessageW(sheet, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }

TEST(PropertySheet, PagesHearOfShowingLeavingApplyAndOk) {
  g_sheetLog = {};
  // Each flag starts at the opposite of what is expected, so a drive function that did not run
  // would fail the test.
  bool applyAtFirst = true, applyAfterChange = false, applyAfterApply = true, contextHelp = false;
  INT_PTR r = RunSheet(0, 1, [&](HWND sheet) {
    HWND apply = GetDlgItem(sheet, ID_APPLY_NOW);
    applyAtFirst = IsWindowEnabled(apply);
    contextHelp = (GetWindowLongPtrW(sheet, GWL_EXSTYLE) & WS_EX_CONTEXTHELP) != 0;
    // The sheet opened on page 1, "Two". Page "One" is created at this first visit, which is why
    // "init One 10" comes after "leave Two" in the log.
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
  // Apply first asks the current page, One, whether it can be left, then tells both created pages
  // in page order. OK repeats the same three steps, with " ok" on the apply lines.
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
    // Set after the sheet is up and lifted again before Cancel, so it covers exactly the page
    // change and the OK.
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
  // The two "leave One" lines are the refused page change and the refused OK. No apply follows a
  // refusal, and Two is absent because it was not created.
  const std::vector<std::string> expected = {"init One 10", "active One", "leave One", "leave One", "reset One"};
  EXPECT_EQ(g_sheetLog.events, expected);
}

}  // namespace
