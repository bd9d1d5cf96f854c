// Save As for a project: the name and folder first offered, the two kinds
// in the type list, and the pane's copy-media box, which follows the type.
#include "dialogs/projsavedlg.h"

#include "dialogs/mediasavedlg.h"
#include "dialogs/renderdlg.h"
#include "host/services.h"
#include "platform/modules/module.h"
#include "platform/modules/resource.h"
#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/filedlg.h"
#include "platform/window/sysmessages.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/projsave.h"
#include "shell/appservices.h"
#include "shell/appstate.h"
#include "shell/strings.h"
#include "tarnk/browse/dlgalign.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/settings/metric.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

// Runs the system's Save As dialog with an extra pane and gives back the path, the kind of file
// and whether media are copied. ProjectSaveDlg_Run prepares the folder, name and type list, then
// passes a tKVPROJSAVECHOICE from its own stack through the dialog's custom data. The hook keeps
// that pointer as the pane's window data and updates the record while the user works; Run reads it
// once the dialog has closed. The order of the type list, plain first and zipped second, is relied
// on by the filter, the start index and the hook.
constexpr UINT kSaveDlgUntitled = 1160;
constexpr UINT kSaveDlgMustCopy = 1055;
constexpr UINT kSaveDlgPlainName = 2655, kSaveDlgPlainPattern = 2656;
constexpr UINT kSaveDlgZippedName = 2666, kSaveDlgZippedPattern = 2667;
constexpr LONG kSaveDlgFolderValue = 3900;
constexpr int kSaveDlgFolderList = 1120, kSaveDlgTypeList = 1136, kSaveDlgNameBox = 1152;
constexpr int kSaveDlgNameChars = 260;
constexpr int kSaveDlgFilterChars = 512;

const WCHAR kSaveDlgPlainExt[] = u".trn";
const WCHAR kSaveDlgZippedExt[] = u".trn-zip";

KVPROJSAVEDLGSHOWPROC g_projSaveShow = nullptr;

BOOL ProjSaveDlg_SystemShow(OPENFILENAMEW* ofn) { return GetSaveFileNameW(ofn); }

// Compares without regard to case, so "SONG.TRN" ends with ".trn". A text shorter than the tail
// never matches.
bool ProjSaveDlg_EndsWith(LPCWSTR text, LPCWSTR tail) {
  const int n = lstrlenW(text), m = lstrlenW(tail);
  return n >= m && lstrcmpiW(text + n - m, tail) == 0;
}

// A project kept zipped (opened from one, or last saved as one), or read
// with its media inside: its media live only in the temporary folder.
BOOL ProjSaveDlg_MediaOnlyInside() {
  return Project_GetZippedMode() || Project_HasFilePath(Project_GetCurrent()) || Project_GetEmbeddedMedia();
}

// Narrower than ProjSaveDlg_MediaOnlyInside: a project that merely has embedded media does not
// count here, so it is offered as a plain project with the copy box forced on.
BOOL ProjSaveDlg_ZippedState() { return Project_GetZippedMode() || Project_HasFilePath(Project_GetCurrent()); }

tKVPROJSAVECHOICE* ProjSaveDlg_Choice(HWND pane) {
  return reinterpret_cast<tKVPROJSAVECHOICE*>(GetWindowLongPtrW(pane, DWLP_USER));
}

// The selected type: 0 the plain project, 1 the zipped one.
int ProjSaveDlg_SelectedType(HWND pane) {
  const LRESULT i = SendDlgItemMessageW(GetParent(pane), kSaveDlgTypeList, CB_GETCURSEL, 0, 0);
  return i == 1 ? 1 : 0;
}

// A plain project leaves the box to the user, ticked at first if the project is zipped or the
// choice says so. A zipped one shows it ticked and disabled, since its media go inside in any
// case. The user's own choice in copyMedia is not touched, so it returns when the type goes back
// to plain.
void ProjSaveDlg_UpdateCheckBox(HWND pane, const tKVPROJSAVECHOICE* choice) {
  HWND box = GetDlgItem(pane, KVPROJSAVEDLG_COPYMEDIA);
  BOOL enabled = FALSE, checked = FALSE;
  if (choice->kind == KVPROJSAVE_KIND_PROJECT) {
    enabled = TRUE;
    checked = ProjSaveDlg_ZippedState() || choice->copyMedia;
  } else if (choice->kind == KVPROJSAVE_KIND_ZIPPED) {
    checked = TRUE;
  }
  EnableWindow(box, enabled);
  CheckDlgButton(pane, KVPROJSAVEDLG_COPYMEDIA, checked ? BST_CHECKED : BST_UNCHECKED);
}

// Takes the kind from the type list, then gives the typed name that type's extension: "song.trn"
// becomes "song.trn-zip" when the zipped type is picked.
void ProjSaveDlg_UpdateExtension(HWND pane, tKVPROJSAVECHOICE* choice) {
  HWND dialog = GetParent(pane);
  choice->kind = ProjSaveDlg_SelectedType(pane) ? KVPROJSAVE_KIND_ZIPPED : KVPROJSAVE_KIND_PROJECT;
  WCHAR extension[kSaveDlgNameChars];
  FileTypeCombo_GetExtension(extension, GetDlgItem(dialog, kSaveDlgTypeList));
  // Without an extension the name stays as it is, but the kind above has already been updated.
  if (!extension[0]) return;
  WCHAR name[kSaveDlgNameChars] = {};
  GetDlgItemTextW(dialog, kSaveDlgNameBox, name, kSaveDlgNameChars);
  ProjectSaveDlg_ReplaceExtension(name, kSaveDlgNameChars, extension);
  SetDlgItemTextW(dialog, kSaveDlgNameBox, name);
  // A name typed without an extension gets the type's.
  SendMessageW(dialog, CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(extension + 1));
}

// The extension step comes first because it sets choice->kind, which the check box step reads.
void ProjSaveDlg_OnTypeChange(HWND pane, tKVPROJSAVECHOICE* choice) {
  ProjSaveDlg_UpdateExtension(pane, choice);
  ProjSaveDlg_UpdateCheckBox(pane, choice);
}

void ProjSaveDlg_OnInit(HWND pane, const OPENFILENAMEW* ofn) {
  auto* choice = reinterpret_cast<tKVPROJSAVECHOICE*>(ofn->lCustData);
  SetWindowLongPtrW(pane, DWLP_USER, reinterpret_cast<LONG_PTR>(choice));
  // Selecting by message sends no change notification, so the type change is run by hand on the
  // next line.
  SendDlgItemMessageW(GetParent(pane), kSaveDlgTypeList, CB_SETCURSEL, choice->kind == KVPROJSAVE_KIND_ZIPPED ? 1 : 0, 0);
  ProjSaveDlg_OnTypeChange(pane, choice);
  KvAlignControlToOtherControl(nullptr, kSaveDlgFolderList, pane, KVPROJSAVEDLG_COPYMEDIA, KVALIGN_LEFT, nullptr);
}

void ProjSaveDlg_OnCopyMediaClicked(HWND pane, tKVPROJSAVECHOICE* choice) {
  const BOOL checked = IsDlgButtonChecked(pane, KVPROJSAVEDLG_COPYMEDIA) == BST_CHECKED;
  // Clearing the box would leave a plain project pointing at media that exist only inside the
  // zipped or embedded source. The tick is therefore put back and the user told why.
  if (!checked && ProjSaveDlg_MediaOnlyInside()) {
    KvMessageBox(GetParent(pane), App_String(kSaveDlgMustCopy), nullptr, MB_OK | MB_ICONEXCLAMATION);
    CheckDlgButton(pane, KVPROJSAVEDLG_COPYMEDIA, BST_CHECKED);
    choice->copyMedia = TRUE;
    return;
  }
  choice->copyMedia = checked;
}

// 1 keeps the dialog open.
LRESULT ProjSaveDlg_OnFileOk(HWND pane, UINT message, WPARAM wparam, LPARAM lparam, tKVPROJSAVECHOICE* choice) {
  // The shared check: an open list or an over-long name keeps the dialog.
  if (FileDlg_PlainHookProc(pane, message, wparam, lparam)) return 1;
  // Read once more on acceptance, so the result follows the list as it stands when the dialog
  // closes.
  choice->kind = ProjSaveDlg_SelectedType(pane) ? KVPROJSAVE_KIND_ZIPPED : KVPROJSAVE_KIND_PROJECT;
  return 0;
}

// The folder comes from the project's path if there is one, else from the one remembered by the
// last save, else it is the documents folder.
void ProjSaveDlg_StartFolder(LPCWSTR path, LPWSTR folder, int size) {
  folder[0] = 0;
  if (path && path[0]) {
    lstrcpynW(folder, path, size);
    LPWSTR name = KvGetFileNamePtrW(folder);
    // The name pointer lies inside `folder`, so ending the string there leaves just the folder
    // part.
    if (name) *name = 0;
    return;
  }
  if (Host_Root()) KvGetMetricStringEx(Host_Root(), kSaveDlgFolderValue, folder, size, u"", FALSE);
  if (!folder[0]) Path_GetDocumentsFolder(folder, size);
}

void ProjSaveDlg_RememberFolder(LPCWSTR path) {
  WCHAR folder[kSaveDlgNameChars];
  lstrcpynW(folder, path, kSaveDlgNameChars);
  LPWSTR name = KvGetFileNamePtrW(folder);
  if (name) *name = 0;
  if (Host_Root() && folder[0]) KvSetMetricString(Host_Root(), kSaveDlgFolderValue, folder);
}

}  // namespace

void ProjectSaveDlg_SetDialogShow(KVPROJSAVEDLGSHOWPROC show) { g_projSaveShow = show; }

// Only dots after the folder part count, so "a.b\song" gets the extension appended and keeps its
// folder. In "my.song" the ".song" is what gets replaced.
void ProjectSaveDlg_ReplaceExtension(LPWSTR name, int size, LPCWSTR extension) {
  if (!name || size <= 0 || !extension) return;
  LPWSTR file = KvGetFileNamePtrW(name);
  if (!file) file = name;
  LPWSTR dot = nullptr;
  for (LPWSTR c = file; *c; ++c)
    if (*c == u'.') dot = c;
  LPWSTR end = dot ? dot : file + lstrlenW(file);
  const int used = static_cast<int>(end - name);
  // For "song.trn" and ".trn-zip", `used` is 4 and the extension 8, so `size` must be at least 13
  // to leave room for the closing null.
  if (used + lstrlenW(extension) >= size) return;  // no room: the name stays as typed
  lstrcpynW(end, extension, size - used);
}

// "C:\x\song.trn" gives "song.trn" for a plain project and "song.trn-zip" for a zipped one. An
// empty path starts from the language's untitled name, or "Untitled" when that string is missing.
void ProjectSaveDlg_StartName(LPCWSTR path, BOOL zippedState, LPWSTR name, int size, int* kind) {
  name[0] = 0;
  if (path && path[0]) {
    LPCWSTR file = KvGetFileNamePtrW(path);
    lstrcpynW(name, file ? file : path, size);
  } else {
    LPCWSTR untitled = App_String(kSaveDlgUntitled);
    lstrcpynW(name, untitled && untitled[0] ? untitled : u"Untitled", size);
  }
  if (zippedState) {
    *kind = KVPROJSAVE_KIND_ZIPPED;
    if (ProjSaveDlg_EndsWith(name, kSaveDlgPlainExt))
      ProjectSaveDlg_ReplaceExtension(name, size, kSaveDlgZippedExt);
    else if (!ProjSaveDlg_EndsWith(name, kSaveDlgZippedExt))
      KvSafeStrCat(name, kSaveDlgZippedExt, size);
  } else {
    *kind = KVPROJSAVE_KIND_PROJECT;
    if (!ProjSaveDlg_EndsWith(name, kSaveDlgPlainExt)) KvSafeStrCat(name, kSaveDlgPlainExt, size);
  }
}

// `pane` is the child dialog made from the template; the Save As dialog itself, with the type list
// and name box, is its parent.
UINT_PTR CALLBACK ProjectSaveDlg_HookProc(HWND pane, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    ProjSaveDlg_OnInit(pane, reinterpret_cast<const OPENFILENAMEW*>(lparam));
    return TRUE;
  }
  tKVPROJSAVECHOICE* choice = ProjSaveDlg_Choice(pane);
  // Messages that come before WM_INITDIALOG has stored the record are left to the system.
  if (!choice) return FALSE;
  switch (message) {
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lparam);
      if (hdr->code == CDN_TYPECHANGE) {
        ProjSaveDlg_OnTypeChange(pane, choice);
      } else if (hdr->code == CDN_FILEOK) {
        // The system reads the answer to CDN_FILEOK from DWLP_MSGRESULT, not from the hook's
        // return value alone: non-zero there keeps the dialog open.
        SetWindowLongPtrW(pane, DWLP_MSGRESULT, ProjSaveDlg_OnFileOk(pane, message, wparam, lparam, choice));
        return TRUE;
      } else if (hdr->code == CDN_INITDONE) {
        // Centred only now, when the system has finished arranging the dialog's controls around
        // the pane.
        KvWndCenter(GetParent(pane), Host_FrameWindow(), nullptr, KVWNDCENTER_PARENT | 1);
      }
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wparam) == KVPROJSAVEDLG_COPYMEDIA && HIWORD(wparam) == BN_CLICKED) {
        ProjSaveDlg_OnCopyMediaClicked(pane, choice);
        return TRUE;
      }
      return FALSE;
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lparam);
      if (info) KvHelp_ContextPopupHelp(0, pane, 0, info->iCtrlId, nullptr, nullptr);
      return TRUE;
    }
    case WM_CONTEXTMENU: return TRUE;
    default: return FALSE;
  }
}

HRESULT ProjectSaveDlg_Run(LPWSTR path, int size, int* kind, BOOL* copyMedia) {
  if (!path || size <= 0 || !kind || !copyMedia) return E_INVALIDARG;
  // Another program may not write the file while it is chosen, but this
  // one must be able to replace it; the lock comes back when it was held.
  const BOOL wasLocked = App_ReleaseProjectFileLock();
  tKVPROJSAVECHOICE choice{};
  WCHAR file[kSaveDlgNameChars] = {};
  WCHAR folder[kSaveDlgNameChars] = {};
  ProjSaveDlg_StartFolder(path, folder, kSaveDlgNameChars);
  ProjectSaveDlg_StartName(path, ProjSaveDlg_ZippedState(), file, kSaveDlgNameChars, &choice.kind);
  choice.copyMedia = ProjSaveDlg_MediaOnlyInside() || Project_GetCopyMediaChoice();
  // Keeps the flag in step with the kind from the start, and it stays set if the user then
  // switches to the plain type.
  if (choice.kind == KVPROJSAVE_KIND_ZIPPED) choice.copyMedia = TRUE;

  WCHAR filter[kSaveDlgFilterChars] = {};
  // The plain pair goes in before the zipped one; ProjSaveDlg_SelectedType and nFilterIndex take
  // the first entry as plain.
  FileDlg_ReaderTypeFilter(App_String(kSaveDlgPlainName), App_String(kSaveDlgPlainPattern), filter, kSaveDlgFilterChars);
  FileDlg_ReaderTypeFilter(App_String(kSaveDlgZippedName), App_String(kSaveDlgZippedPattern), filter, kSaveDlgFilterChars);
  // The system wants the filter's names and patterns separated by nulls, which string functions
  // could not append past, so the bars are replaced last.
  FileDlg_BarsToNulls(filter);

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Host_FrameWindow();
  HKVLANG lang = Host_Language();
  HINSTANCE templates = lang ? KvFindResInstance(lang, MAKEINTRESOURCEW(KVPROJSAVEDLG_PANE), RT_DIALOG) : nullptr;
  // The pane comes from the language's module when that has one, otherwise from the program
  // itself.
  ofn.hInstance = templates ? templates : GetModuleHandleW(nullptr);
  ofn.lpstrFilter = filter;
  // This index counts from 1, while the combo box selection used in the hook counts from 0.
  ofn.nFilterIndex = choice.kind == KVPROJSAVE_KIND_ZIPPED ? 2 : 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = kSaveDlgNameChars;
  ofn.lpstrInitialDir = folder[0] ? folder : nullptr;
  // The default extension is given without its dot, hence the step past the first character.
  ofn.lpstrDefExt = choice.kind == KVPROJSAVE_KIND_ZIPPED ? kSaveDlgZippedExt + 1 : kSaveDlgPlainExt + 1;
  ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK |
              OFN_OVERWRITEPROMPT;
  ofn.lCustData = reinterpret_cast<LPARAM>(&choice);
  ofn.lpfnHook = ProjectSaveDlg_HookProc;
  ofn.lpTemplateName = MAKEINTRESOURCEW(KVPROJSAVEDLG_PANE);

  const BOOL chosen = (g_projSaveShow ? g_projSaveShow : ProjSaveDlg_SystemShow)(&ofn);
  // Done before the cancel check, so the lock returns whether or not a file was chosen. Only a
  // zipped current project takes it again.
  if (wasLocked && ProjSaveDlg_ZippedState()) {
    if (tKVPROJECT* current = Project_GetCurrent()) App_HoldProjectFileLock(Project_GetFilePath(current));
  }
  if (!chosen) return KVERR_CANCELLED;
  *kind = choice.kind;
  *copyMedia = choice.kind == KVPROJSAVE_KIND_ZIPPED ? TRUE : choice.copyMedia;
  lstrcpynW(path, file, size);
  ProjSaveDlg_RememberFolder(file);
  return choice.result;
}

HRESULT ProjectSaveDlg_Ask(tKVPROJECT* project, LPWSTR path, int size, int* kind, BOOL* copyMedia) {
  WCHAR start[kSaveDlgNameChars] = {};
  // An untitled project's file lies in the temporary folder: offer a name, not it.
  if (project && !Project_IsUntitled(project)) lstrcpynW(start, Project_GetFilePath(project), kSaveDlgNameChars);
  else if (!project && path) lstrcpynW(start, path, kSaveDlgNameChars);
  HRESULT hr = ProjectSaveDlg_Run(start, kSaveDlgNameChars, kind, copyMedia);
  // The caller's path changes only on success; after a cancel it still holds what it held before.
  if (hr == S_OK) lstrcpynW(path, start, size);
  return hr;
}
