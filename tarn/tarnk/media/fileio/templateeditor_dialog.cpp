// The template editor's dialog: initialisation, the template list and
// description, and the Save, Delete, OK and Cancel commands.
#include <algorithm>
#include <cstring>

#include "platform/unicode.h"
#include "platform/window/combobox.h"
#include "platform/window/commctrl.h"
#include "platform/window/dialog.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/text/messagebox.h"
#include "tarnk/core/text/numbers.h"
#include "tarnk/core/ui/dlgcontrols.h"
#include "tarnk/core/ui/wndcenter.h"
#include "tarnk/media/fileio/fiomanager.h"
#include "tarnk/media/fileio/templateeditor.h"

namespace {

// Commands that arrive while a dialog initialises are not acted on.
LONG g_initialising = 0;

// Size in characters, terminating null included, shared by names, descriptions and typed text; 259
// characters fit. Buffers given to TemplateName must be this large.
constexpr int kName = 260;

// Null until WM_INITDIALOG has stored the pointer, and messages can arrive before that, so callers
// check the result.
tKVTEMPEDIT* Editor(HWND dialog) { return reinterpret_cast<tKVTEMPEDIT*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

LPCWSTR String(UINT id) { return KvGetString(KVLANG_KERNEL, id); }

void Message(tKVTEMPEDIT* e, UINT id, LPCWSTR name = nullptr) {
  KvMsgBoxId(KVLANG_KERNEL, e->dialog, MB_ICONEXCLAMATION, id, name);
}

// The typed text (at most 259 characters) and the template name: the text
// without its leading backslashes.
struct Typed {
  WCHAR text[kName] = {};
  // This points into the object's own buffer, so a copied Typed would still refer to the first
  // one; hand it on by reference. Typing \Mine leaves \Mine in text and makes name Mine.
  LPCWSTR name = text;
  explicit Typed(const tKVTEMPEDIT* e) {
    GetWindowTextW(e->templateList, text, kName);
    while (*name == u'\\') ++name;
  }
};

// The comparison respects case, so a name that differs from a built-in one only in case is not
// built in. A failed query also answers no.
bool IsBuiltInName(const tKVTEMPEDIT* e, LPCWSTR text) {
  DWORD count = 0;
  if (FAILED(e->rendererClass->GetBuiltInCount(&count))) return false;
  for (DWORD i = 0; i < count; ++i) {
    WCHAR name[kName] = {};
    if (SUCCEEDED(e->rendererClass->GetBuiltInName(i, name, kName)) && !lstrcmpW(name, text)) return true;
  }
  return false;
}

// Stripping is done on a copy, so the typed name itself keeps its spaces.
bool IsBlank(LPCWSTR name) {
  WCHAR copy[kName];
  lstrcpynW(copy, name, kName);
  return KvStripWhiteSpace(copy) == 0;
}

// On failure the count is 0, and loops that start behind the built-in templates then go over the
// whole list.
DWORD BuiltInCount(const tKVTEMPEDIT* e) {
  DWORD count = 0;
  return SUCCEEDED(e->rendererClass->GetBuiltInCount(&count)) ? count : 0;
}

DWORD TemplateCount(const tKVTEMPEDIT* e) {
  DWORD count = 0;
  return SUCCEEDED(e->manager->GetTemplateCount(e->rendererPosition, &count)) ? count : 0;
}

bool TemplateName(const tKVTEMPEDIT* e, DWORD index, LPWSTR name) {
  // Emptied first because some callers use the buffer without looking at the result.
  name[0] = 0;
  return SUCCEEDED(e->manager->GetTemplateName(e->rendererPosition, index, name, kName));
}

// The provider's data kept for a template name, or its defaults when it
// keeps none (*kept tells which); the number of bytes filled.
DWORD SavedProviderData(const tKVTEMPEDIT* e, LPCWSTR name, BYTE* buffer, bool* kept = nullptr) {
  DWORD size = e->providerDataSize;
  bool found = SUCCEEDED(e->provider->LoadTemplateData(e->rendererClass, name, buffer, &size));
  if (!found) {
    // The size goes in as capacity and comes back as bytes filled, so it is set again before the
    // second call; the failed load may have changed it.
    size = e->providerDataSize;
    e->provider->GetDefaultData(buffer, &size);
  }
  if (kept) *kept = found;
  // The reported size is capped at the buffer's capacity, so callers can use it as a length within
  // the buffer.
  return std::min(size, e->providerDataSize);
}

// Besides returning the size, this refreshes e->providerData from the provider, so whatever the
// buffer held before is replaced.
DWORD CurrentProviderData(const tKVTEMPEDIT* e) {
  DWORD size = e->providerDataSize;
  e->provider->GetData(e->providerData, &size);
  return std::min(size, e->providerDataSize);
}

// Nothing would change by saving: the page, the renderer, the name, the
// description and the provider's data are as the template holds them.
bool Unchanged(const tKVTEMPEDIT* e, const Typed& typed) {
  IKvTemplatePage* page = KvTempEdit_ShownPage(e);
  // Only an exact S_FALSE counts as a clean page. An error code, or no page at all, is taken as a
  // change, so that edits are not silently skipped.
  if (!page || page->IsPageDirty() != S_FALSE) return false;
  if (e->manager->RendererQuery(e->rendererClass) != 1) return false;
  WCHAR name[kName];
  // The full typed text is compared, so a leading backslash alone already makes the name differ.
  if (!TemplateName(e, e->currentTemplate, name) || lstrcmpW(typed.text, name)) return false;
  WCHAR shown[kName] = {};
  WCHAR saved[kName] = {};
  GetWindowTextW(e->descriptionBox, shown, kName);
  e->manager->GetTemplateDescription(e->rendererPosition, e->currentTemplate, saved, kName);
  if (lstrcmpW(shown, saved)) return false;
  if (!e->provider) return true;
  // Must come before the comparison below, which reads the buffer this call fills.
  DWORD size = CurrentProviderData(e);
  auto* kept = static_cast<BYTE*>(KvGlobalAllocPtr(e->providerDataSize));
  if (!kept) return false;
  DWORD keptSize = SavedProviderData(e, typed.name, kept);
  // Only the saved length is compared. With 40 bytes saved and 48 current, equal first 40 bytes
  // count as unchanged; with 48 saved and 40 current the data counts as changed.
  bool same = keptSize <= size && !std::memcmp(kept, e->providerData, keptSize);
  KvGlobalFreePtr(kept);
  return same;
}

// Hands the page's edits to the renderer. It has to succeed before SaveAs, which reads the
// settings from the renderer; callers stop when it fails.
bool ApplyShownPage(const tKVTEMPEDIT* e) {
  IKvTemplatePage* page = KvTempEdit_ShownPage(e);
  return page && SUCCEEDED(page->Apply());
}

// Writes the renderer's settings as a template file under the name, and the
// provider's data beside it.
void SaveAs(tKVTEMPEDIT* e, LPCWSTR name, LPCWSTR description) {
  // The name and description travel inside the renderer's own stream record: it is fetched, filled
  // in, restored to the renderer and then released. SaveTemplate and StoreTemplateData below are
  // given no name of their own, so this must happen first.
  KVFIOSTREAMINFO* record = nullptr;
  if (SUCCEEDED(e->rendererClass->GetStreamInfo(&record)) && record) {
    lstrcpynW(record->name, name, kName);
    lstrcpynW(record->description, description, kName);
    e->rendererClass->RestoreStreamInfo(record);
    e->rendererClass->FreeStreamInfo(record);
  }
  e->manager->SaveTemplate(e->rendererClass, nullptr, 0);
  if (e->provider) {
    DWORD size = CurrentProviderData(e);
    e->provider->StoreTemplateData(e->rendererClass, nullptr, e->providerData, size);
  }
}

// Saving or deleting can shift positions, so the template is looked up again by name; if it is not
// found, template 0 becomes the current one.
void FollowSavedTemplate(tKVTEMPEDIT* e, LPCWSTR typed) {
  DWORD index = 0;
  if (FAILED(e->manager->FindTemplateIndex(e->rendererClass, typed, &index))) index = 0;
  e->currentTemplate = index;
}

void SelectListEntryOf(const tKVTEMPEDIT* e, DWORD index) {
  int n = static_cast<int>(SendMessageW(e->templateList, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    // Entries are matched by their stored template index, because the position in the list can
    // differ from it. Without a match the selection stays as it was.
    if (static_cast<DWORD>(SendMessageW(e->templateList, CB_GETITEMDATA, i, 0)) == index) {
      SendMessageW(e->templateList, CB_SETCURSEL, i, 0);
      return;
    }
  }
}

BOOL OnInitDialog(HWND dialog, tKVTEMPEDIT* e) {
  e->dialog = dialog;
  // Stored before any page or window is created, so that later messages to the dialog find the
  // editor.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(e));
  e->templateList = GetDlgItem(dialog, KVTEMPEDIT_IDC_TEMPLATES);
  e->descriptionBox = GetDlgItem(dialog, KVTEMPEDIT_IDC_DESCRIPTION);
  GetWindowRect(dialog, &e->dialogRect);
  KvDlgGetControlRect(dialog, e->templateList, 0, &e->templateListRect);
  KvDlgGetControlRect(dialog, e->descriptionBox, 0, &e->descriptionRect);
  // The starting size is taken before the pages and run-time windows are built, as the base for
  // the layout.
  e->startWidth = e->width = e->dialogRect.right - e->dialogRect.left;
  e->startHeight = e->height = e->dialogRect.bottom - e->dialogRect.top;
  // If there are no pages or their windows cannot be created, the dialog still opens, but with an
  // empty template list and no shown page.
  if (KvTempEdit_BuildPages(e) > 0 && KvTempEdit_CreateWindows(e)) {
    KvTempEdit_LabelTabs(e);
    KvTempEdit_FillTemplateList(e);
    KvTempEdit_ShowPage(e, 0);
  }
  KvWndCenter(dialog, nullptr, nullptr, 0x8001);
  // Tab order: list, description, the page, the tabs.
  const UINT keep = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
  if (e->siteWindow) SetWindowPos(e->siteWindow, e->descriptionBox, 0, 0, 0, 0, keep);
  if (e->tabControl) SetWindowPos(e->tabControl, e->siteWindow, 0, 0, 0, 0, keep);
  return TRUE;
}

void OnDestroy(tKVTEMPEDIT* e) {
  if (e->siteWindow) DestroyWindow(e->siteWindow);
  if (e->tabControl) DestroyWindow(e->tabControl);
  if (e->toolbar) DestroyWindow(e->toolbar);
  // Cleared so that no stale handles remain in the editor block, which outlives the dialog.
  // FreeEditor calls KvTempEdit_FreePages once more later, so that function has to bear a second
  // call.
  e->siteWindow = e->tabControl = e->toolbar = nullptr;
  KvTempEdit_FreePages(e);
}

void OnCommand(tKVTEMPEDIT* e, int id, int code) {
  switch (id) {
    case KVTEMPEDIT_IDC_TEMPLATES:
      if (code == CBN_SELCHANGE) KvTempEdit_OnSelectTemplate(e);
      break;
    case KVTEMPEDIT_CMD_SAVE:
      KvTempEdit_OnSave(e);
      // The refill also follows a refused save; it then puts the current template's name and
      // description back in place of what was typed.
      KvTempEdit_FillTemplateList(e);
      break;
    case KVTEMPEDIT_CMD_DELETE:
      KvTempEdit_OnDelete(e);
      KvTempEdit_FillTemplateList(e);
      break;
    case IDOK:
      KvTempEdit_OnOK(e);
      break;
    case IDCANCEL:
      // While a template list is dropped down, the first Cancel only closes it. The 0 passed to
      // EndDialog is what KvTempEdit_Run takes as Cancel.
      if (!KvDlgUndropComboBox(nullptr)) EndDialog(e->dialog, 0);
      break;
    case KVTEMPEDIT_IDC_TABS:
      // The tab control reports the chosen tab's page index as the code.
      if (static_cast<DWORD>(code) != e->currentPage) KvTempEdit_ShowPage(e, static_cast<DWORD>(code));
      break;
  }
}

void OnNotify(const NMHDR* header) {
  if (!header || header->code != TTN_GETDISPINFOW) return;
  // The tooltip expects its text to be written into the notification structure itself, hence the
  // cast that removes const. The text field holds 80 characters.
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(const_cast<NMHDR*>(header));
  UINT id = header->idFrom == KVTEMPEDIT_CMD_SAVE     ? KVTEMPEDIT_IDS_SAVETIP
            : header->idFrom == KVTEMPEDIT_CMD_DELETE ? KVTEMPEDIT_IDS_DELETETIP
                                                      : 0;
  if (id) lstrcpynW(info->szText, String(id), 80);
}

}  // namespace

INT_PTR CALLBACK KvTempEdit_DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      g_initialising = 1;
      BOOL result = OnInitDialog(dialog, reinterpret_cast<tKVTEMPEDIT*>(lParam));
      g_initialising = 0;
      return result;
    }
    case WM_COMMAND:
      if (!g_initialising)
        if (tKVTEMPEDIT* e = Editor(dialog)) OnCommand(e, LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_NOTIFY:
      OnNotify(reinterpret_cast<const NMHDR*>(lParam));
      return 0;
    case WM_DESTROY:
      if (tKVTEMPEDIT* e = Editor(dialog)) OnDestroy(e);
      return 0;
  }
  return 0;
}

void KvTempEdit_FillTemplateList(tKVTEMPEDIT* e) {
  HWND list = e->templateList;
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  // A failed count reads as 0, so the list is then disabled and the description cleared.
  DWORD count = TemplateCount(e);
  EnableWindow(list, count != 0);
  if (!count) {
    KvTempEdit_UpdateDescription(e);
    return;
  }
  int chosen = -1;
  for (DWORD i = 0; i < count; ++i) {
    // With the filter word set, a template whose property 9 is 2 is left out, while 0 or 1 stays
    // listed.
    if (e->context5 && e->manager->GetTemplateProperty(e->rendererPosition, i, 9, nullptr, 0) > 1) continue;
    WCHAR name[kName];
    if (!TemplateName(e, i, name)) continue;
    int item = static_cast<int>(SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name)));
    if (item < 0) continue;
    // Each entry carries its template index, since the two numberings part once a template is
    // skipped: if template 1 of 0, 1 and 2 is left out, template 2 sits at position 1.
    SendMessageW(list, CB_SETITEMDATA, item, i);
    // An index of -1 means that no template was chosen yet; it becomes the first one.
    if (e->currentTemplate == static_cast<DWORD>(-1)) e->currentTemplate = 0;
    if (i == e->currentTemplate) chosen = item;
  }
  // The first entry is selected when the current template was filtered out or its name could not
  // be read.
  SendMessageW(list, CB_SETCURSEL, chosen < 0 ? 0 : chosen, 0);
  KvTempEdit_UpdateDescription(e);
  if (e->provider) KvTempEdit_LoadProviderData(e);
}

void KvTempEdit_UpdateDescription(tKVTEMPEDIT* e) {
  // Without a selected entry there is no template to describe, so the box is emptied and disabled.
  if (SendMessageW(e->templateList, CB_GETCURSEL, 0, 0) == CB_ERR) {
    SetWindowTextW(e->descriptionBox, u"");
    EnableWindow(e->descriptionBox, FALSE);
    return;
  }
  EnableWindow(e->descriptionBox, TRUE);
  WCHAR text[kName] = {};
  if (FAILED(e->manager->GetTemplateDescription(e->rendererPosition, e->currentTemplate, text, kName))) text[0] = 0;
  SetWindowTextW(e->descriptionBox, text);
}

void KvTempEdit_LoadProviderData(tKVTEMPEDIT* e) {
  WCHAR name[kName];
  TemplateName(e, e->currentTemplate, name);
  bool kept = false;
  // Loads straight into the editor's shared buffer, replacing the data there, and SetData below
  // passes the same bytes on to the provider.
  DWORD size = SavedProviderData(e, name, e->providerData, &kept);
  // A template file starts out with the defaults; built-in templates never
  // keep provider data.
  if (!kept && !IsBuiltInName(e, name)) e->provider->StoreTemplateData(e->rendererClass, name, e->providerData, size);
  e->provider->SetData(e->providerData, size);
}

void KvTempEdit_OnSelectTemplate(tKVTEMPEDIT* e) {
  int item = static_cast<int>(SendMessageW(e->templateList, CB_GETCURSEL, 0, 0));
  // Without a selected entry there is no stored index to read.
  if (item == CB_ERR) return;
  DWORD chosen = static_cast<DWORD>(SendMessageW(e->templateList, CB_GETITEMDATA, item, 0));
  // Selecting loads the template into the renderer. The current index moves only after success, so
  // it keeps naming the template to go back to.
  if (SUCCEEDED(e->manager->SelectTemplateByIndex(e->rendererPosition, chosen))) {
    e->currentTemplate = chosen;
  } else {
    // The list and the renderer are both put back on the previous template before the question
    // appears, so answering Cancel leaves them in step.
    SelectListEntryOf(e, e->currentTemplate);
    e->manager->SelectTemplateByIndex(e->rendererPosition, e->currentTemplate);
    WCHAR name[kName];
    TemplateName(e, chosen, name);
    // The message names the template that failed to load; OK deletes it together with the
    // provider's data for it.
    if (KvMsgBoxId(KVLANG_KERNEL, e->dialog, MB_OKCANCEL | MB_ICONEXCLAMATION, KVTEMPEDIT_IDS_CANTLOAD, name) == IDOK) {
      e->manager->DeleteTemplate(e->rendererClass, name);
      if (e->provider) e->provider->DropTemplateData(e->rendererClass, name);
      DWORD count = TemplateCount(e);
      // Keeps the index within the shortened list: with 4 templates left, a current index of 4
      // becomes 3. An empty list leaves it alone, since count - 1 would wrap around.
      if (count && e->currentTemplate > count - 1) e->currentTemplate = count - 1;
      e->manager->SelectTemplateByIndex(e->rendererPosition, e->currentTemplate);
      KvTempEdit_TemplateChanged(e);
      KvTempEdit_FillTemplateList(e);
    }
  }
  KvTempEdit_UpdateDescription(e);
  if (e->provider) KvTempEdit_LoadProviderData(e);
  KvTempEdit_TemplateChanged(e);
}

void KvTempEdit_OnSave(tKVTEMPEDIT* e) {
  Typed typed(e);
  // Names that may not be saved are refused before the check for changes, so the user is told even
  // when nothing was edited.
  if (!lstrcmpW(typed.name, String(KVTEMPEDIT_IDS_PROJECTDEFAULT))) return Message(e, KVTEMPEDIT_IDS_NOSAVEDEFAULT);
  if (!lstrcmpW(typed.name, String(KVTEMPEDIT_IDS_UNTITLED))) return Message(e, KVTEMPEDIT_IDS_NOSAVEUNTITLED);
  if (IsBuiltInName(e, typed.text)) return Message(e, KVTEMPEDIT_IDS_NOSAVEBUILTIN, typed.text);
  if (IsBlank(typed.name)) return Message(e, KVTEMPEDIT_IDS_NONAME);
  if (Unchanged(e, typed)) return;

  // A template file that would get the same file name is replaced only when
  // the user agrees.
  WCHAR wanted[kName];
  lstrcpynW(wanted, typed.text, kName);
  // The comparison uses file names, not template names: two names that differ only in characters
  // changed by KvValidateFileName would end up in the same file.
  KvValidateFileName(wanted, TRUE);
  // Template files are indexed after the built-in ones, so with 3 built-in templates and 5 in all,
  // only indexes 3 and 4 are checked.
  for (DWORD i = BuiltInCount(e), n = TemplateCount(e); i < n; ++i) {
    WCHAR name[kName];
    if (!TemplateName(e, i, name)) continue;
    WCHAR file[kName];
    lstrcpynW(file, name, kName);
    KvValidateFileName(file, TRUE);
    if (lstrcmpW(wanted, file)) continue;
    if (KvMsgBoxId(KVLANG_KERNEL, e->dialog, MB_OKCANCEL | MB_ICONQUESTION, KVTEMPEDIT_IDS_OVERWRITE, name) != IDOK)
      return;
    // The old template is deleted under its listed name, which can differ from the typed one. The
    // loop ends here because the deletion makes its count out of date.
    e->manager->DeleteTemplate(e->rendererClass, name);
    break;
  }
  if (!ApplyShownPage(e)) return;
  WCHAR description[kName] = {};
  // The description is read from the box, since the user may have changed it since the template
  // was loaded.
  GetWindowTextW(e->descriptionBox, description, kName);
  SaveAs(e, typed.name, description);
  KvTempEdit_TemplateChanged(e);
  FollowSavedTemplate(e, typed.text);
}

void KvTempEdit_OnOK(tKVTEMPEDIT* e) {
  // While a template list is dropped down, the first OK only closes it and the dialog stays open.
  if (KvDlgUndropComboBox(nullptr)) return;
  Typed typed(e);
  // The project default, built-in and blank names cannot take a template file, so changed settings
  // under them go to the untitled template.
  bool untitled = !lstrcmpW(typed.name, String(KVTEMPEDIT_IDS_PROJECTDEFAULT)) || IsBuiltInName(e, typed.text) ||
                  IsBlank(typed.name);
  // Checked before any renaming: leaving an unedited built-in template with OK keeps it chosen and
  // writes nothing.
  if (Unchanged(e, typed)) {
    EndDialog(e->dialog, 1);
    return;
  }
  // OK never overwrites a template file: changed settings under an existing
  // name are kept as the untitled template instead.
  for (DWORD i = BuiltInCount(e), n = TemplateCount(e); !untitled && i < n; ++i) {
    WCHAR name[kName];
    if (TemplateName(e, i, name) && !lstrcmpW(name, typed.text)) untitled = true;
  }
  WCHAR description[kName] = {};
  GetWindowTextW(e->descriptionBox, description, kName);
  if (untitled) {
    LPCWSTR name = String(KVTEMPEDIT_IDS_UNTITLED);
    // Only one untitled template is kept, so the previous one is removed before the new one is
    // saved.
    e->manager->DeleteTemplate(e->rendererClass, name);
    lstrcpynW(typed.text, name, kName);
    // Moved back to the start of the buffer, since it may have been pointing past backslashes of
    // the replaced text. FollowSavedTemplate needs the new text to find the saved template.
    typed.name = typed.text;
    lstrcpynW(description, String(KVTEMPEDIT_IDS_UNTITLEDDESC), kName);
  }
  // If the page rejects its settings, the dialog stays open so that they can be corrected.
  if (!ApplyShownPage(e)) return;
  SaveAs(e, typed.name, description);
  FollowSavedTemplate(e, typed.text);
  EndDialog(e->dialog, 1);
}

void KvTempEdit_OnDelete(tKVTEMPEDIT* e) {
  Typed typed(e);
  // Deleting compares the full typed text, leading backslashes included, unlike the checks for
  // saving.
  if (!lstrcmpW(typed.text, String(KVTEMPEDIT_IDS_PROJECTDEFAULT))) return Message(e, KVTEMPEDIT_IDS_NODELETEDEFAULT);
  LPCWSTR untitled = String(KVTEMPEDIT_IDS_UNTITLED);
  if (!lstrcmpW(typed.text, untitled)) return Message(e, KVTEMPEDIT_IDS_NODELETEBUILTIN, untitled);
  if (IsBuiltInName(e, typed.text)) return Message(e, KVTEMPEDIT_IDS_NODELETEBUILTIN, typed.text);

  // The starting index is adjusted so that Cancel still returns to the same template: opened on 5,
  // deleting the current 3 moves it to 4, while deleting 5 itself makes it 0.
  if (SUCCEEDED(e->manager->DeleteTemplate(e->rendererClass, typed.text))) {
    if (e->provider) e->provider->DropTemplateData(e->rendererClass, typed.text);
    // The template the editor was opened with keeps its place in the list.
    if (e->currentTemplate == e->startingTemplate)
      e->startingTemplate = 0;
    else if (e->currentTemplate < e->startingTemplate)
      --e->startingTemplate;
  }
  // Template 0 becomes current whether or not the deletion succeeded; the renderer, the list, the
  // provider and the shown page then follow in turn.
  e->currentTemplate = 0;
  e->manager->SelectTemplateByIndex(e->rendererPosition, 0);
  SendMessageW(e->templateList, CB_SETCURSEL, 0, 0);
  if (e->provider) KvTempEdit_LoadProviderData(e);
  KvTempEdit_TemplateChanged(e);
}
