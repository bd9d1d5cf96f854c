/*
 * Shows which program would run for a linked project and returns the user's choice. The caller's
 * record travels as the dialog parameter: the initialiser fills the controls from it, and the
 * procedure keeps its pointer in the dialog to write the check box back on closing. The record
 * must therefore outlive the dialog.
 */
#include "tarnk/browse/launchdlg.h"

#include <initializer_list>

#include "platform/window/dialog.h"
#include "platform/window/wnd.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/ui/versiontext.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

constexpr int kLaunchDlgVersionChars = 512;

// The read's result is not checked; the buffer starts empty, so a read that writes nothing leaves
// the field blank.
void LaunchDlg_VersionText(HWND dialog, int id, LPCWSTR application, LPCWSTR name) {
  WCHAR text[kLaunchDlgVersionChars] = {};
  KvVersion_GetString(application, name, text, kLaunchDlgVersionChars);
  SetDlgItemTextW(dialog, id, text);
}

// A program of this maker carries the three language strings in its
// version resource.
bool LaunchDlg_IsKnown(LPCWSTR application) {
  // One missing or empty string is enough for "no". The answer only fills a field and does not
  // affect whether Run is offered.
  for (LPCWSTR name : {u"KvCharSet", u"KvLangName", u"KvLangID"}) {
    WCHAR text[260] = {};
    if (FAILED(KvVersion_GetString(application, name, text, 260)) || !text[0]) return false;
  }
  return true;
}

// Label and value are switched together so that no caption stands beside a hidden field.
void LaunchDlg_ShowRow(HWND dialog, int label, int value, bool shown) {
  for (int id : {label, value}) ShowWindow(GetDlgItem(dialog, id), shown ? SW_SHOW : SW_HIDE);
}

void LaunchDlg_Init(HWND dialog, const tKVLAUNCHDLG* d) {
  if (d->title) SetWindowTextW(dialog, d->title);
  LaunchDlg_VersionText(dialog, KVLAUNCHDLG_NAME, d->application, u"FileDescription");
  LaunchDlg_VersionText(dialog, KVLAUNCHDLG_VERSION, d->application, u"FileVersion");
  LaunchDlg_VersionText(dialog, KVLAUNCHDLG_COMPANY, d->application, u"CompanyName");
  SetDlgItemTextW(dialog, KVLAUNCHDLG_PATH, d->application);
  SetDlgItemTextW(dialog, KVLAUNCHDLG_ARGUMENTS, d->arguments);
  SetDlgItemTextW(dialog, KVLAUNCHDLG_OPENS, d->embedded ? u"as embedded" : u"by reference");
  SetDlgItemTextW(dialog, KVLAUNCHDLG_PROJECT, d->project);
  LaunchDlg_ShowRow(dialog, KVLAUNCHDLG_PROJECTLABEL, KVLAUNCHDLG_PROJECT, !d->embedded);
  SetDlgItemTextW(dialog, KVLAUNCHDLG_CREATOR, d->creator ? d->creator : u"");
  LaunchDlg_ShowRow(dialog, KVLAUNCHDLG_CREATORLABEL, KVLAUNCHDLG_CREATOR, d->creator != nullptr);
  SetDlgItemTextW(dialog, KVLAUNCHDLG_CLASS, d->windowClass ? d->windowClass : u"");
  LaunchDlg_ShowRow(dialog, KVLAUNCHDLG_CLASSLABEL, KVLAUNCHDLG_CLASS, d->windowClass != nullptr);
  SetDlgItemTextW(dialog, KVLAUNCHDLG_KNOWN, LaunchDlg_IsKnown(d->application) ? u"yes" : u"no");
  LaunchDlg_ShowRow(dialog, KVLAUNCHDLG_SECURITYLABEL, KVLAUNCHDLG_SECURITY, false);
  CheckDlgButton(dialog, KVLAUNCHDLG_NOTAGAIN, d->doNotShowAgain ? BST_CHECKED : BST_UNCHECKED);
  HWND run = GetDlgItem(dialog, IDOK);
  ShowWindow(run, d->offerRun ? SW_SHOW : SW_HIDE);
  // Hiding a button does not disable it, so both are done.
  EnableWindow(run, d->offerRun);
  KvWndCenter(dialog, GetParent(dialog), nullptr, 0x8001);
}

// Returning FALSE leaves a message to the dialog manager's default handling; TRUE marks it as
// dealt with.
INT_PTR CALLBACK LaunchDlg_Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored first, so that later WM_COMMAND messages can reach the caller's record.
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    LaunchDlg_Init(dialog, reinterpret_cast<const tKVLAUNCHDLG*>(lParam));
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  const int id = LOWORD(wParam);
  if (id != IDOK && id != IDCANCEL) return FALSE;
  auto* d = reinterpret_cast<tKVLAUNCHDLG*>(GetWindowLongPtrW(dialog, DWLP_USER));
  // Run only while it is offered: Enter cannot run what the dialog only shows.
  if (id == IDOK && (!d || !d->offerRun)) return TRUE;
  // Saved on Cancel as well as Run, so declining can still carry "do not ask again".
  if (d) d->doNotShowAgain = IsDlgButtonChecked(dialog, KVLAUNCHDLG_NOTAGAIN) == BST_CHECKED;
  EndDialog(dialog, id == IDOK ? 1 : 0);
  return TRUE;
}

}  // namespace

// -1 for a null record matches the failure value of a dialog that could not be made, so callers
// should test for 1 rather than nonzero.
INT_PTR LaunchDlg_Run(HWND owner, tKVLAUNCHDLG* dialog) {
  if (!dialog) return -1;
  return KvDialogBoxParam(KVLANG_KERNEL, MAKEINTRESOURCEW(KVLAUNCHDLG_IDD), owner, LaunchDlg_Proc,
                          reinterpret_cast<LPARAM>(dialog));
}
