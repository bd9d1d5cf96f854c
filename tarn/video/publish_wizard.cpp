// The publish wizard's dialog: the site's banner and the two routes (the
// current project in one of the site's formats, or a file of the user's),
// Browse, Preview Now, the details pane, and Next, which renders or checks
// what will be published.
#include "video/publish_wizard.h"

#include <memory>

#include "host/job.h"
#include "host/services.h"
#include "platform/files/fileattr.h"
#include "platform/gdi.h"
#include "platform/gdi/resimage.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/sysmessages.h"
#include "platform/window/winuser.h"
#include "platform/window/wnd.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/render.h"
#include "tarnk/browse/filedlg.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "video/publish_components.h"
#include "video/publish_filecheck.h"
#include "video/publish_host.h"
#include "video/publish_restrictions.h"

namespace {

// Runs one modal showing of the publish dialog over a state that outlives it. Wizard_Init fills
// the controls, Wizard_Command sends each control's command to its handler, and the two route
// handlers enable what their route can use. Next either keeps the existing publish file or has a
// new render prepared, records which in lastAnswer and ends the dialog with IDOK; the prepared
// render is still pending at that point. The banner bitmap belongs to a single showing, in a
// WizardWindow on PublishWizard_Run's stack.
constexpr UINT kWizardStringNoTemplates = 1807;  // "Technical difficulties -- Unable to load proper templates."
constexpr UINT kWizardStringReuse = 1808;        // the question whether to publish the last render again
constexpr UINT kWizardStringCurrent = 1813;      // "(Current Project)"
constexpr UINT kWizardStringCaption = 2003;      // "Publish to %s"
constexpr UINT kWizardStringHideDetails = 2004;  // "No &Details..."
constexpr UINT kWizardStringShowDetails = 2005;  // "&Details..."
constexpr UINT kWizardStringBrowse = 2006;       // "Browse for file"
constexpr UINT kWizardStringRenderedAs = 2007;   // "Rendered As: "
constexpr UINT kWizardStringSize = 2008;         // "Size: "
constexpr UINT kWizardStringKb = 2009;           // " KB"
constexpr int kWizardDescriptionChars = 1024;
constexpr DWORD kWizardCentreFlags = KVWNDCENTER_PARENT | KVWNDCENTER_UPPER_THIRD;
constexpr LONGLONG kWizardBytesPerKb = 1024;

// Pairs of control id and help id, equal here. The {0, 0} pair marks the end, since the help call
// is given no count.
constexpr tKVHELPMAP kWizardHelp[] = {
    {KVPUBLISH_RADIO_PROJECT, KVPUBLISH_RADIO_PROJECT}, {KVPUBLISH_RADIO_FILE, KVPUBLISH_RADIO_FILE},
    {KVPUBLISH_TEMPLATES, KVPUBLISH_TEMPLATES},         {KVPUBLISH_FILES, KVPUBLISH_FILES},
    {KVPUBLISH_LOOPONLY, KVPUBLISH_LOOPONLY},           {KVPUBLISH_BROWSE, KVPUBLISH_BROWSE},
    {KVPUBLISH_PREVIEW, KVPUBLISH_PREVIEW},             {KVPUBLISH_DETAILS, KVPUBLISH_DETAILS},
    {0, 0}};

// What one showing of the dialog holds.
struct WizardWindow {
  // Null when no banner was loaded. WM_DESTROY deletes it, because a static control does not free
  // a bitmap handed to it with STM_SETIMAGE.
  HBITMAP banner;
};

tKVPUBLISHWIZARD& Wizard() { return PublishWizard_State(); }

// An empty path means there is no publish file. The disk is asked on every call, because the file
// can disappear between two Publish commands or while the dialog is open.
BOOL Wizard_FileExists() {
  return Wizard().publishFile[0] && GetFileAttributesW(Wizard().publishFile) != INVALID_FILE_ATTRIBUTES;
}

// Zero stands both for no project and for an empty one, so callers test for more than zero before
// they offer the project route.
LONGLONG Wizard_ProjectLength() {
  tKVPROJECT* project = Host_CurrentProject();
  return project ? Project_GetLengthTime(project) : 0;
}

void Wizard_Enable(HWND dialog, std::initializer_list<int> ids, BOOL on) {
  for (int id : ids) EnableWindow(GetDlgItem(dialog, id), on);
}

// The class and template of the selected list entry; FALSE without one.
BOOL Wizard_Selected(HWND dialog, LONG* rendererClass, LONG* templateIndex, LRESULT* index = nullptr) {
  HWND combo = GetDlgItem(dialog, KVPUBLISH_TEMPLATES);
  const LRESULT at = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  // Stored before the test, so the caller gets -1 (CB_ERR) when nothing is selected.
  if (index) *index = at;
  if (at < 0) return FALSE;
  PublishWizard_UnpackItem(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(at), 0), rendererClass,
                           templateIndex, nullptr);
  return TRUE;
}

// Appends nothing when the manager is missing or the call fails, so an unknown template leaves the
// text as it was.
void Wizard_AppendDescription(std::u16string& text, LONG rendererClass, LONG templateIndex) {
  IKvFileIOManager* manager = Render_GetFileIOManager();
  WCHAR description[kWizardDescriptionChars] = {};
  if (manager && SUCCEEDED(manager->GetTemplateDescription(rendererClass, static_cast<DWORD>(templateIndex),
                                                           description, kWizardDescriptionChars))) {
    // Terminates the text even if the description filled the whole buffer.
    description[kWizardDescriptionChars - 1] = 0;
    text += description;
  }
}

// Describes the selected template on the project route, else the publish file. An empty project
// falls through to the file even while its radio button is checked, and without a file the pane is
// cleared.
void Wizard_UpdateDetails(HWND dialog) {
  std::u16string text;
  LONG rendererClass = 0, templateIndex = 0;
  const tKVPUBLISHWIZARD& s = Wizard();
  if (IsDlgButtonChecked(dialog, KVPUBLISH_RADIO_PROJECT) == BST_CHECKED && Wizard_ProjectLength() > 0) {
    if (Wizard_Selected(dialog, &rendererClass, &templateIndex))
      Wizard_AppendDescription(text, rendererClass, templateIndex);
  } else if (Wizard_FileExists()) {
    // A file of the user's has no recorded template, so the "Rendered As" part is for temporary
    // renders.
    if (!s.userFile) {
      text += Host_String(kWizardStringRenderedAs);
      text += s.choiceText;
      // Collected in a string of its own, so the line breaks are added only when there is a
      // description to set off.
      std::u16string description;
      Wizard_AppendDescription(description, s.choiceClass, s.choiceTemplate);
      if (!description.empty()) text += u"\r\n" + description + u"\r\n";
    }
    WIN32_FILE_ATTRIBUTE_DATA data{};
    LONGLONG bytes = 0;
    // If the file vanished after the existence test, the size stays 0 and is shown as such.
    if (GetFileAttributesExW(s.publishFile, GetFileExInfoStandard, &data))
      bytes = static_cast<LONGLONG>((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    // Integer division rounds down: 2047 bytes show as 1 KB, 1023 bytes as 0 KB.
    const LONGLONG kb = bytes / kWizardBytesPerKb;
    WCHAR number[32] = {};
    // The number goes in as its low and high 32 bits; the high half stays 0 below 4 TiB.
    KvLongLongToText(static_cast<DWORD>(kb & 0xFFFFFFFF), static_cast<LONG>(kb >> 32), number, FALSE);
    text += Host_String(kWizardStringSize);
    text += number;
    text += Host_String(kWizardStringKb);
  }
  SetDlgItemTextW(dialog, KVPUBLISH_DETAILTEXT, text.c_str());
}

// The pane below the buttons: shown, the dialog reaches past the details.
void Wizard_ShowDetails(HWND dialog, BOOL shown) {
  RECT window{}, bottom{};
  GetWindowRect(dialog, &window);
  GetWindowRect(GetDlgItem(dialog, shown ? KVPUBLISH_DETAILTEXT : IDOK), &bottom);
  const int unit = HIWORD(GetDialogBaseUnits());
  // Both rectangles are in screen coordinates, so their difference is a height. With the window's
  // top at 100, the control's bottom at 500 and a unit of 16, the dialog becomes 500 - 100 + 16 =
  // 416 high. The width and position stay.
  SetWindowPos(dialog, nullptr, 0, 0, window.right - window.left, bottom.bottom - window.top + unit,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(GetDlgItem(dialog, KVPUBLISH_DETAILTEXT), shown ? SW_SHOW : SW_HIDE);
  if (shown) Wizard_UpdateDetails(dialog);
  // The button's text names what the next click does, so it is the opposite of the present state.
  SetDlgItemTextW(dialog, KVPUBLISH_DETAILS, Host_String(shown ? kWizardStringHideDetails : kWizardStringShowDetails));
}

// The project radio button must be checked before this runs, because Wizard_UpdateDetails reads it
// to choose its text. An empty project turns off Next and Preview.
void Wizard_OnProjectRoute(HWND dialog) {
  Wizard_UpdateDetails(dialog);
  if (Wizard_ProjectLength() > 0)
    Wizard_Enable(dialog, {KVPUBLISH_TEMPLATES, KVPUBLISH_LOOPONLY, IDOK, KVPUBLISH_PREVIEW}, TRUE);
  else
    Wizard_Enable(dialog, {IDOK, KVPUBLISH_PREVIEW}, FALSE);
  Wizard_Enable(dialog, {KVPUBLISH_FILES, KVPUBLISH_BROWSE}, FALSE);
}

// Next and Preview need a file that exists, while Browse is enabled either way so that the user
// can pick one. As on the project route, the radio button has to be set first.
void Wizard_OnFileRoute(HWND dialog) {
  Wizard_UpdateDetails(dialog);
  const BOOL exists = Wizard_FileExists();
  if (exists) Wizard_Enable(dialog, {KVPUBLISH_FILES, IDOK, KVPUBLISH_PREVIEW}, TRUE);
  else Wizard_Enable(dialog, {IDOK, KVPUBLISH_PREVIEW}, FALSE);
  Wizard_Enable(dialog, {KVPUBLISH_BROWSE}, TRUE);
  Wizard_Enable(dialog, {KVPUBLISH_TEMPLATES, KVPUBLISH_LOOPONLY}, FALSE);
}

// The file entry of the second route: its name, or the current project's
// text for a temporary render.
void Wizard_ShowFileEntry(HWND dialog) {
  HWND files = GetDlgItem(dialog, KVPUBLISH_FILES);
  // Cleared first, so the box holds exactly one entry. Selecting it with CB_SETCURSEL sends no
  // CBN_SELCHANGE and so does not switch the route.
  SendMessageW(files, CB_RESETCONTENT, 0, 0);
  const tKVPUBLISHWIZARD& s = Wizard();
  LPCWSTR text = s.userFile ? KvGetFileNamePtrW(s.publishFile) : Host_String(kWizardStringCurrent);
  SendMessageW(files, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  SendMessageW(files, CB_SETCURSEL, 0, 0);
}

// The site's name and banner; FALSE when the component does not give them.
BOOL Wizard_ShowSite(HWND dialog, WizardWindow* w) {
  CPublishHost* host = PublishHost_Get();
  if (!host || !host->publisher) return FALSE;
  WCHAR site[MAX_PATH] = {}, banner[MAX_PATH] = {};
  DWORD siteLength = MAX_PATH, bannerLength = MAX_PATH;
  if (FAILED(host->publisher->GetInfo(site, &siteLength, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, banner,
                                      &bannerLength)))
    return FALSE;
  // Terminated by force, in case the component filled either buffer completely.
  site[MAX_PATH - 1] = banner[MAX_PATH - 1] = 0;
  WCHAR caption[2 * MAX_PATH];
  KvPrintF(caption, 2 * MAX_PATH, Host_String(kWizardStringCaption), site);
  SetWindowTextW(dialog, caption);
  // The banner is a path on disk. If it cannot be loaded the handle is null, and the picture
  // control keeps its own size and place.
  w->banner = static_cast<HBITMAP>(LoadImageW(nullptr, banner, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  HWND picture = GetDlgItem(dialog, KVPUBLISH_BANNER);
  if (w->banner && picture) {
    SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(w->banner));
    BITMAP size{};
    GetObjectW(w->banner, sizeof size, &size);
    RECT r{};
    GetWindowRect(picture, &r);
    // SetWindowPos places a child in client coordinates, but GetWindowRect gives screen ones. With
    // the right edge at 400 after mapping and a bitmap 300 wide, the left edge goes to (400 - 300)
    // / 2 = 50.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    // Centred between the dialog's left edge and the picture's right edge.
    SetWindowPos(picture, nullptr, (r.right - size.bmWidth) / 2, r.top, size.bmWidth, size.bmHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return TRUE;
}

BOOL Wizard_Init(HWND dialog, WizardWindow* w) {
  // Stored before anything can end the dialog, so WM_DESTROY finds the banner to delete.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(w));
  if (Wizard_ShowSite(dialog, w)) {
    const HRESULT filled = PublishWizard_FillTemplates(GetDlgItem(dialog, KVPUBLISH_TEMPLATES),
                                                       PublishWizard_ProjectKind(Host_CurrentProject()));
    // Only this result ends the dialog before it is shown. Other failures, and a site that gives
    // no information, still let it open, since a file can be published without the template list.
    if (filled == KVERR_NOTEMPLATE) {
      KvMsgBox(Host_FrameWindow(), MB_ICONINFORMATION, u"%s", Host_String(kWizardStringNoTemplates));
      EndDialog(dialog, 0);
      return TRUE;
    }
  }
  // The opening route is the project whenever it has any length; otherwise it is the file route,
  // with Browse left enabled.
  if (Wizard_ProjectLength() > 0) {
    Wizard_Enable(dialog, {KVPUBLISH_FILES, KVPUBLISH_BROWSE}, FALSE);
    CheckRadioButton(dialog, KVPUBLISH_RADIO_PROJECT, KVPUBLISH_RADIO_FILE, KVPUBLISH_RADIO_PROJECT);
  } else {
    Wizard_Enable(dialog, {KVPUBLISH_TEMPLATES, IDOK, KVPUBLISH_PREVIEW, KVPUBLISH_LOOPONLY}, FALSE);
    if (!Wizard_FileExists()) Wizard_Enable(dialog, {KVPUBLISH_FILES}, FALSE);
    CheckRadioButton(dialog, KVPUBLISH_RADIO_PROJECT, KVPUBLISH_RADIO_FILE, KVPUBLISH_RADIO_FILE);
  }
  // A file left from an earlier showing can be published at once, so this turns the buttons back
  // on after the file route turned them off.
  if (Wizard_FileExists()) {
    Wizard_ShowFileEntry(dialog);
    Wizard_Enable(dialog, {IDOK, KVPUBLISH_PREVIEW}, TRUE);
  }
  CheckDlgButton(dialog, KVPUBLISH_LOOPONLY, g_kvPrefs.renderLoopOnly ? BST_CHECKED : BST_UNCHECKED);
  // The focus is set here, and the FALSE returned below keeps the dialog manager from moving it to
  // the first control.
  SetFocus(dialog);
  // Centring comes before the pane is shown or hidden; Wizard_ShowDetails then changes the height
  // without moving the top left corner.
  KvWndCenter(dialog, Host_FrameWindow(), nullptr, kWizardCentreFlags);
  Wizard_ShowDetails(dialog, Wizard().detailsShown);
  return FALSE;
}

void Wizard_Browse(HWND dialog) {
  std::unique_ptr<WCHAR[]> filter(PublishWizard_BuildBrowseFilter());
  WCHAR file[MAX_PATH] = {};
  // The buffer goes in holding the last folder with a trailing slash and comes back holding the
  // chosen path.
  lstrcpynW(file, g_kvPrefs.lastOpenFolder, MAX_PATH);
  if (file[0]) KvAddSlashToPathName(file, MAX_PATH);
  DWORD filterIndex = 1;
  // A failed call returns before any state changes, so an earlier temporary render stays
  // available.
  if (FAILED(KvSelectFileDlg(dialog, Host_String(kWizardStringBrowse), file, MAX_PATH, filter ? filter.get() : u"",
                             &filterIndex, Host_Root(), 0, nullptr, 0, 1)))
    return;
  tKVPUBLISHWIZARD& s = Wizard();
  KvGetPathNameFromFilePath(file, g_kvPrefs.lastOpenFolder, KVPREFS_PATHCHARS);
  // Must come before publishFile and userFile are overwritten: it works from them, and the
  // temporary file's path would otherwise be lost with the file still on disk.
  PublishWizard_DeleteTempFile();
  lstrcpynW(s.publishFile, file, MAX_PATH);
  s.userFile = TRUE;
  // No template stands behind this file, so a later Next on the project route renders anew instead
  // of offering it.
  s.choiceIndex = -1;
  Wizard_ShowFileEntry(dialog);
  Wizard_Enable(dialog, {KVPUBLISH_RADIO_FILE, KVPUBLISH_FILES, IDOK, KVPUBLISH_PREVIEW}, TRUE);
  Wizard_Enable(dialog, {KVPUBLISH_TEMPLATES, KVPUBLISH_LOOPONLY}, FALSE);
  CheckRadioButton(dialog, KVPUBLISH_RADIO_PROJECT, KVPUBLISH_RADIO_FILE, KVPUBLISH_RADIO_FILE);
  // Runs after the radio button is switched, because the pane's text depends on it.
  Wizard_UpdateDetails(dialog);
}

// Next with the project route: the last render again when nothing changed,
// else a new temporary render. FALSE keeps the dialog open.
BOOL Wizard_NextProject(HWND dialog) {
  tKVPUBLISHWIZARD& s = Wizard();
  tKVPROJECT* project = Host_CurrentProject();
  LONG rendererClass = 0, templateIndex = 0;
  LRESULT index = -1;
  const BOOL selected = Wizard_Selected(dialog, &rendererClass, &templateIndex, &index);
  // Only a file rendered here for this choice may stand in for a new render.
  int answer = IDNO;
  // The question is asked only if the file still exists, was rendered here, matches the selected
  // class and template, and the project is unchanged since the snapshot. Class and template are
  // compared, not the list position.
  if (Wizard_FileExists() && !s.userFile && selected && s.choiceIndex != -1 && rendererClass == s.choiceClass &&
      templateIndex == s.choiceTemplate && !PublishWizard_ProjectChanged(project))
    answer = KvMsgBox(dialog, MB_YESNOCANCEL | MB_ICONQUESTION, u"%s", Host_String(kWizardStringReuse));
  // Cancel goes back to the dialog with nothing changed. IDNO, whether answered or left from the
  // start because nothing was asked, goes on to a new render.
  if (answer == IDCANCEL) return FALSE;
  if (answer == IDYES) {
    s.lastAnswer = KVPUBLISH_ANSWER_KEEP;
    return TRUE;
  }
  // The previous temporary render goes before the new one is prepared, so if preparing then fails
  // there is no old render left to reuse. A file of the user's is not deleted.
  PublishWizard_DeleteTempFile();
  LONGLONG start = 0, length = 0;
  PublishWizard_PublishRange(project, &start, &length);
  WCHAR path[MAX_PATH] = {};
  const HRESULT hr = PublishWizard_PrepareRender(dialog, start, length, path, FALSE);
  // Compared with S_OK and not tested with SUCCEEDED, because S_FALSE also counts as success but
  // means that no template was selected.
  if (hr == S_OK) {
    lstrcpynW(s.publishFile, path, MAX_PATH);
    s.userFile = FALSE;
    // Taken while the project is as it will be rendered; the next Next compares against it to
    // decide whether this file may be reused.
    PublishWizard_TakeSnapshot(project, &s.snapshot);
    s.choiceIndex = static_cast<LONG>(index);
    // The entry's text is copied now because the combo box goes away with the dialog, while the
    // details pane of a later showing still needs it.
    SendMessageW(GetDlgItem(dialog, KVPUBLISH_TEMPLATES), CB_GETLBTEXT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(s.choiceText));
    s.choiceClass = rendererClass;
    s.choiceTemplate = templateIndex;
    s.lastAnswer = KVPUBLISH_ANSWER_RENDER;
    return TRUE;
  }
  // After these results the user can choose again, so the dialog stays open. Any other failure
  // closes it with 0.
  if (hr == S_FALSE || hr == E_ABORT || hr == KVERR_FORMATPLUGININIT) return FALSE;
  PublishWizard_DeleteTempFile();
  // The FALSE that follows makes Wizard_Next return at once, so its own EndDialog with IDOK does
  // not replace this 0.
  EndDialog(dialog, 0);
  return FALSE;
}

void Wizard_Next(HWND dialog) {
  if (IsDlgButtonChecked(dialog, KVPUBLISH_RADIO_PROJECT) == BST_CHECKED) {
    if (!Wizard_NextProject(dialog)) return;
  } else {
    // Set before the check; if the check refuses the file the dialog stays open, and the next Next
    // sets the answer again.
    Wizard().lastAnswer = KVPUBLISH_ANSWER_KEEP;
    if (!PublishWizard_CheckFile(dialog, Wizard().publishFile)) return;
  }
  EndDialog(dialog, IDOK);
}

void Wizard_Cancel(HWND dialog) {
  // A running job is stopped and waited for before the deletion, since it could still hold the
  // file open. With no job running, the temporary render is kept for a later showing.
  if (Job_IsBusy()) {
    Job_RequestCancel();
    Job_WaitAll();
    PublishWizard_DeleteTempFile();
  }
  EndDialog(dialog, 0);
}

// The notification code is not looked at, so any notification from a combo box, not just a new
// selection, makes its route the current one. The radio button is set before the route handler
// reads it.
void Wizard_Command(HWND dialog, int id) {
  switch (id) {
    case KVPUBLISH_TEMPLATES:
      CheckRadioButton(dialog, KVPUBLISH_RADIO_PROJECT, KVPUBLISH_RADIO_FILE, KVPUBLISH_RADIO_PROJECT);
      Wizard_OnProjectRoute(dialog);
      return;
    case KVPUBLISH_FILES:
      CheckRadioButton(dialog, KVPUBLISH_RADIO_PROJECT, KVPUBLISH_RADIO_FILE, KVPUBLISH_RADIO_FILE);
      Wizard_OnFileRoute(dialog);
      return;
    case KVPUBLISH_RADIO_PROJECT: Wizard_OnProjectRoute(dialog); return;
    case KVPUBLISH_RADIO_FILE: Wizard_OnFileRoute(dialog); return;
    // Flips the preference on each click; it matches the check mark because Wizard_Init sets the
    // box from the same preference.
    case KVPUBLISH_LOOPONLY: g_kvPrefs.renderLoopOnly = !g_kvPrefs.renderLoopOnly; return;
    case KVPUBLISH_DETAILS:
      Wizard().detailsShown = !Wizard().detailsShown;
      Wizard_ShowDetails(dialog, Wizard().detailsShown);
      return;
    case KVPUBLISH_BROWSE: Wizard_Browse(dialog); return;
    case KVPUBLISH_PREVIEW: PublishWizard_Preview(dialog); return;
    case IDOK: Wizard_Next(dialog); return;
    case IDCANCEL: Wizard_Cancel(dialog); return;
    default: return;
  }
}

INT_PTR CALLBACK PublishWizard_DlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: return Wizard_Init(dialog, reinterpret_cast<WizardWindow*>(lParam));
    case WM_COMMAND: Wizard_Command(dialog, LOWORD(wParam)); return TRUE;
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (info) KvHelp_ContextPopupHelp(0, dialog, 0, info->iCtrlId, kWizardHelp, nullptr);
      return TRUE;
    }
    case WM_DESTROY: {
      // Null if the window is destroyed before WM_INITDIALOG stored the pointer.
      auto* w = reinterpret_cast<WizardWindow*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (w && w->banner) DeleteObject(w->banner);
      if (w) w->banner = nullptr;
      return FALSE;
    }
    default: return FALSE;
  }
}

}  // namespace

INT_PTR PublishWizard_Run(HWND owner) {
  // Can live on the stack because both calls below are modal and return after the dialog is gone.
  // The dialog procedure receives its address as lParam.
  WizardWindow w{};
  const LPARAM param = reinterpret_cast<LPARAM>(&w);
  // With a language loaded the dialog comes from it, otherwise from the program's own resources
  // under the same id.
  if (HKVLANG lang = Host_Language())
    return KvDialogBoxParam(lang, MAKEINTRESOURCEW(KVPUBLISH_DIALOG), owner, PublishWizard_DlgProc, param);
  return DialogBoxParamW(Host_Instance(), MAKEINTRESOURCEW(KVPUBLISH_DIALOG), owner, PublishWizard_DlgProc, param);
}
