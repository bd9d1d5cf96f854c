// The handheld export's dialog: the rendered file's name, the players found
// on removable drives and the MP3 templates good enough for them. Export
// checks the name, asks before overwriting a file on the player and makes
// sure the MP3 renderer is there.
#include <string>

#include "host/services.h"
#include "platform/debugapi.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/volume.h"
#include "platform/modules/module.h"
#include "platform/msgbox.h"
#include "platform/shell/help.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "platform/window/combobox.h"
#include "platform/window/dialog.h"
#include "platform/window/sysmessages.h"
#include "project/render.h"
#include "shell/strings.h"
#include "tarnk/browse/fiowizard.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/language/langdialogs.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/media/fileio/fiointerfaces.h"
#include "video/handheld.h"

namespace {

// Runs the modal dialog that fills the export record. Handheld_RunDialog passes the record as the
// init parameter, and Handheld_Init keeps it in the dialog's window data, where the procedure
// finds it for later messages. The two fill functions load the lists and tell whether they found
// real entries; Export is enabled only when both did. Handheld_OnExport reads the controls back
// into the record: a rejected name, path or overwrite keeps the dialog open, while the renderer
// lookup decides how it closes.
constexpr UINT kHandheldTemplatesNone = 3783;  // "No Templates were found for MP3"
constexpr UINT kHandheldDevicesNone = 3784;    // "None found"
constexpr UINT kHandheldBadName = 3785;        // "%s\nThe above file name is invalid."
constexpr UINT kHandheldCaption = 3786;        // "Export current project to Vellin"
constexpr UINT kHandheldOverwrite = 3787;      // "A file with that name already exists on the Vellin ..."
constexpr UINT kHandheldOverwriteCaption = 3788;  // "File Already Exists"
constexpr DWORD kHandheldCenterFlags = 32769;
constexpr DWORD kHandheldAttributeAudioBitRate = 3;
constexpr _FioWizardContext_ kHandheldWizardContext = 3;
constexpr INT_PTR kHandheldExport = 1;
constexpr INT_PTR kHandheldNoExport = 2;

tKVHANDHELDEXPORT* Handheld_Record(HWND dialog) {
  // Null until Handheld_Init has stored the record; commands can arrive before that, which is why
  // the procedure tests for null.
  return reinterpret_cast<tKVHANDHELDEXPORT*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void Handheld_AddRow(HWND combo, LPCWSTR text) {
  SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// The selected row's text into `out` (empty when nothing is selected).
void Handheld_SelectedText(HWND combo, LPWSTR out, int length) {
  out[0] = 0;
  const LRESULT row = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  if (row < 0) return;
  // The reported length leaves out the terminator, so a text as long as the buffer would overrun
  // it by one; such a text is skipped and the result stays empty.
  if (SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(row), 0) >= length) return;
  SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(out));
}

bool Handheld_IsFolder(LPCWSTR path) {
  const DWORD a = GetFileAttributesW(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so a missing path would
  // pass for a folder without the first test.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool Handheld_IsFile(LPCWSTR path) {
  const DWORD a = GetFileAttributesW(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

void Handheld_Init(HWND dialog, tKVHANDHELDEXPORT* record) {
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(record));
  KvWndCenter(dialog, GetParent(dialog), nullptr, kHandheldCenterFlags);
  Handheld_DefaultFileName(record);
  SetDlgItemTextW(dialog, KVHANDHELD_NAME, record->fileName);
  const BOOL templates = Handheld_FillTemplateList(GetDlgItem(dialog, KVHANDHELD_TEMPLATE));
  const BOOL devices = Handheld_FillDeviceList(GetDlgItem(dialog, KVHANDHELD_DEVICE));
  // An empty list still shows a row with a message, so the row count cannot decide this; the
  // results of the fill functions do.
  EnableWindow(GetDlgItem(dialog, IDOK), templates && devices);
}

// Export: the name checked and completed, an existing file on the player
// overwritten only when the user says so, and the MP3 renderer found.
void Handheld_OnExport(HWND dialog, tKVHANDHELDEXPORT* record) {
  // Enter reaches here with Export disabled too: without a player or a
  // template there is nothing to export to.
  if (!IsWindowEnabled(GetDlgItem(dialog, IDOK))) return;
  // With Export enabled, both selections are real entries, since the message rows are added only
  // to lists that found nothing.
  Handheld_SelectedText(GetDlgItem(dialog, KVHANDHELD_TEMPLATE), record->templateName, KVHANDHELD_CHARS);
  Handheld_SelectedText(GetDlgItem(dialog, KVHANDHELD_DEVICE), record->deviceRoot, KVHANDHELD_CHARS);
  HWND nameEdit = GetDlgItem(dialog, KVHANDHELD_NAME);
  WCHAR name[KVHANDHELD_CHARS] = {};
  GetWindowTextW(nameEdit, name, KVHANDHELD_CHARS);
  if (!name[0]) {
    SetFocus(nameEdit);
    return;
  }
  // The name is checked before the extension is added, so the message shows exactly what the user
  // typed.
  if (!KvValidateFileName(name, FALSE)) {
    // The extra 64 characters leave room for the wording around a name of full length.
    WCHAR text[KVHANDHELD_CHARS + 64];
    KvFormatWithText(text, static_cast<int>(sizeof text / sizeof text[0]), App_String(kHandheldBadName), name);
    KvMessageBox(dialog, text, App_String(kHandheldCaption), MB_OK | MB_ICONEXCLAMATION);
    SetFocus(nameEdit);
    return;
  }
  Handheld_WithExtension(name, KVHANDHELD_CHARS);
  lstrcpynW(record->fileName, name, KVHANDHELD_CHARS);
  // The completed name is shown at once, so it is visible if a later step keeps the dialog open. A
  // second Export finds the extension there and does not add it again.
  SetWindowTextW(nameEdit, name);
  WCHAR path[MAX_PATH];
  // Fails when the whole path does not fit. With a root such as "E:\" the part before the name
  // takes 3 + 21 + 1 = 25 characters, which leaves 234 for the name and its extension.
  if (FAILED(Handheld_DevicePath(record, path, MAX_PATH))) {
    SetFocus(nameEdit);
    return;
  }
  // The question appears only when the file exists, and every answer but Yes returns to the name
  // field with nothing submitted.
  if (Handheld_IsFile(path) && KvMessageBox(dialog, App_String(kHandheldOverwrite), App_String(kHandheldOverwriteCaption),
                                            MB_YESNO | MB_ICONQUESTION) != IDYES) {
    SetFocus(nameEdit);
    return;
  }
  const HRESULT found = Handheld_FindMp3Class(&record->rendererClass);
  // The lookup has already stored the class position, which tells the wizard what to install. The
  // dialog stays open afterwards, so the user can press Export again.
  if (found == KVERR_FORMATPLUGININIT) {
    KvShowFioInstallWizard(dialog, Render_GetFileIOManager(), static_cast<DWORD>(record->rendererClass), FALSE,
                           kHandheldWizardContext, 0);
    return;
  }
  // Any other lookup failure closes the dialog as if cancelled, and Handheld_ExportCommand then
  // submits no job.
  EndDialog(dialog, SUCCEEDED(found) ? kHandheldExport : kHandheldNoExport);
}

}  // namespace

BOOL Handheld_FillDeviceList(HWND combo) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  // A drive without a medium must not stop the list with a box.
  const UINT errorMode = SetErrorMode(SEM_FAILCRITICALERRORS);
  BOOL found = FALSE;
  for (WCHAR letter = u'C'; letter <= u'Z'; ++letter) {
    const WCHAR root[] = {letter, u':', u'\\', 0};
    // The drive type is tested first, so fixed and network drives are passed over without a folder
    // lookup.
    if (GetDriveTypeW(root) != DRIVE_REMOVABLE) continue;
    WCHAR folder[MAX_PATH];
    // A player is recognised by its audio folder alone; a removable drive without that folder is
    // not listed.
    if (FAILED(Handheld_AudioFolder(root, folder, MAX_PATH)) || !Handheld_IsFolder(folder)) continue;
    // The row's text is the root itself, which Handheld_OnExport reads back as the start of the
    // target path.
    Handheld_AddRow(combo, root);
    found = TRUE;
  }
  // The error mode belongs to the whole process, so the earlier one is put back as soon as the
  // drives have been tried.
  SetErrorMode(errorMode);
  if (!found) Handheld_AddRow(combo, App_String(kHandheldDevicesNone));
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  return found;
}

BOOL Handheld_FillTemplateList(HWND combo) {
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  BOOL found = FALSE;
  IKvFileIOManager* manager = Render_GetFileIOManager();
  LONG mp3 = -1;
  PlatComPtr<IKvFioTemplates> templates;
  PlatComPtr<IKvRenderFileClass> renderer;
  DWORD count = 0;
  // A class whose plug-in still has to be installed lists what it has.
  const HRESULT lookup = Handheld_FindMp3Class(&mp3);
  // The tests run from left to right and each relies on those before it: the position must be
  // valid before the class is fetched, and the count is filled last.
  if (manager && mp3 >= 0 && (SUCCEEDED(lookup) || lookup == KVERR_FORMATPLUGININIT) &&
      SUCCEEDED(manager->QueryInterface(IID_IKvFioTemplates, templates.putVoid())) && templates &&
      SUCCEEDED(manager->GetRendererClass(renderer.put(), mp3)) && renderer &&
      SUCCEEDED(manager->GetTemplateCount(mp3, &count))) {
    for (DWORD i = 0; i < count; ++i) {
      ULONGLONG bitRate = 0;
      // A template that does not report its bit rate is left out like one that is too low: 128000
      // is listed, 64000 is not, and exactly 96000 is.
      if (FAILED(templates->TemplateQuery1(renderer.get(), i, reinterpret_cast<DWORD_PTR>(&bitRate), sizeof bitRate,
                                           kHandheldAttributeAudioBitRate)) ||
          bitRate < KVHANDHELD_MIN_BITRATE)
        continue;
      WCHAR name[KVHANDHELD_CHARS] = {};
      // The render job finds its template by this name, so a template whose name cannot be read is
      // not offered.
      if (FAILED(manager->GetTemplateName(mp3, i, name, KVHANDHELD_CHARS))) continue;
      Handheld_AddRow(combo, name);
      found = TRUE;
    }
  }
  if (!found) Handheld_AddRow(combo, App_String(kHandheldTemplatesNone));
  // Selects the first template, or the message row when there is none.
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  return found;
}

INT_PTR CALLBACK Handheld_ExportDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVHANDHELDEXPORT* record = Handheld_Record(dialog);
  switch (msg) {
    case WM_INITDIALOG: Handheld_Init(dialog, reinterpret_cast<tKVHANDHELDEXPORT*>(lParam)); return TRUE;
    case WM_HELP: {
      const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
      if (info) KvHelp_ContextPopupHelp(0, dialog, 0, info->iCtrlId, nullptr, nullptr);
      return TRUE;
    }
    case WM_COMMAND:
      if (!record) return FALSE;
      switch (LOWORD(wParam)) {
        case KVHANDHELD_NAME:
          // Keeps the record in step when the field loses focus; Handheld_OnExport reads the field
          // again, so Enter pressed inside it works on the current text.
          if (HIWORD(wParam) == EN_KILLFOCUS)
            GetDlgItemTextW(dialog, KVHANDHELD_NAME, record->fileName, KVHANDHELD_CHARS);
          return TRUE;
        case IDOK: Handheld_OnExport(dialog, record); return TRUE;
        case IDCANCEL: EndDialog(dialog, kHandheldNoExport); return TRUE;
        default: return FALSE;
      }
    default: return FALSE;
  }
}

INT_PTR Handheld_RunDialog(HWND owner, tKVHANDHELDEXPORT* record) {
  if (!record) return kHandheldNoExport;
  const LPARAM param = reinterpret_cast<LPARAM>(record);
  // With a host language set, the dialog is created through it; otherwise the template comes from
  // the program's own module. Both ways use the same procedure and pass the same record.
  if (HKVLANG lang = Host_Language())
    return KvDialogBoxParam(lang, MAKEINTRESOURCEW(KVHANDHELD_DIALOG), owner, Handheld_ExportDlgProc, param);
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(KVHANDHELD_DIALOG), owner,
                         Handheld_ExportDlgProc, param);
}
