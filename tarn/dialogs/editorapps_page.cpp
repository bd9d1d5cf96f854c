// The editing-application controls: each change goes into the sheet's
// working copy and marks the sheet changed; a picked program is recognised
// (our own editor gets its product name and kind) before it is kept.
#include "dialogs/editorapps_page.h"

#include "dialogs/prefsheet.h"
#include "platform/unicode.h"
#include "platform/window/edit.h"
#include "prefs/editorapps.h"
#include "shell/strings.h"
#include "tarnk/browse/filedlg.h"
#include "tarnk/core/ui/dlgfont.h"

namespace {

constexpr UINT kEditAppsTitleId = 1352;
constexpr UINT kEditAppsFilterId = 1350;
constexpr int kEditAppsCount = 3;

// One program slot: its four control ids and accessors to its three preference fields, so the same
// code serves every slot. The accessors return pointers into the record they are given, and
// writing through them changes that record.
struct tKVEDITAPPFIELDS {
  UINT pathId, browseId, nameId, clearId;
  LPWSTR (*path)(tKVPREFS*);
  LPWSTR (*name)(tKVPREFS*);
  LONG* (*kind)(tKVPREFS*);
};

const tKVEDITAPPFIELDS kEditAppsSlots[kEditAppsCount] = {
    {IDC_EDITAPP1_PATH, IDC_EDITAPP1_BROWSE, IDC_EDITAPP1_NAME, IDC_EDITAPP1_CLEAR,
     [](tKVPREFS* p) -> LPWSTR { return p->externalEditor1; }, [](tKVPREFS* p) -> LPWSTR { return p->editor1Name; },
     [](tKVPREFS* p) -> LONG* { return &p->editor1Type; }},
    {IDC_EDITAPP2_PATH, IDC_EDITAPP2_BROWSE, IDC_EDITAPP2_NAME, IDC_EDITAPP2_CLEAR,
     [](tKVPREFS* p) -> LPWSTR { return p->externalEditor2; }, [](tKVPREFS* p) -> LPWSTR { return p->editor2Name; },
     [](tKVPREFS* p) -> LONG* { return &p->editor2Type; }},
    {IDC_EDITAPP3_PATH, IDC_EDITAPP3_BROWSE, IDC_EDITAPP3_NAME, IDC_EDITAPP3_CLEAR,
     [](tKVPREFS* p) -> LPWSTR { return p->editor3Exe; }, [](tKVPREFS* p) -> LPWSTR { return p->editor3Name; },
     [](tKVPREFS* p) -> LONG* { return &p->editor3Type; }},
};

// Replaces the file dialog when set; null means EditApps_FileDialog.
KVEDITAPPPICKPROC g_editAppsPicker = nullptr;

// The kind alone decides whether a slot is filled: at 0 or below both texts show empty and the
// name and clear controls are disabled, whatever the path holds. Setting the name makes its edit
// control send EN_CHANGE, which can reach EditorApps_OnCommand during this call, so the record
// must be complete before it.
void EditApps_ShowSlot(HWND page, tKVPREFS* prefs, const tKVEDITAPPFIELDS& slot) {
  const bool present = *slot.kind(prefs) > 0;
  SetDlgItemTextW(page, slot.pathId, present ? slot.path(prefs) : u"");
  SetDlgItemTextW(page, slot.nameId, present ? slot.name(prefs) : u"");
  EnableWindow(GetDlgItem(page, slot.nameId), present);
  EnableWindow(GetDlgItem(page, slot.clearId), present);
}

BOOL EditApps_FileDialog(HWND owner, LPWSTR path, int capacity) {
  WCHAR filter[128];
  // At most 125 characters are copied, which leaves room in the 128 units for the second zero
  // written below.
  lstrcpynW(filter, App_String(kEditAppsFilterId), 126);
  const int length = lstrlenW(filter);
  filter[length + 1] = 0;  // a double-null list once the tabs are turned into separators
  // The zero test comes after the step forward, so the loop passes the separators it has just
  // written and stops only at the old terminator. "Programs\t*.exe" becomes "Programs", a zero,
  // "*.exe" and two zeros.
  for (WCHAR* c = filter; *c; ++c)
    if (*c == u'\t') *c = 0;
  return SUCCEEDED(KvSelectFileDlg(owner, App_String(kEditAppsTitleId), path, capacity, filter, nullptr, nullptr, 0,
                                   nullptr, 0, 1));
}

// Works on copies of the path and name and writes the record only when all tests have passed, so a
// cancelled or refused pick leaves the slot as it was. True means the slot changed and the caller
// must mark the sheet.
bool EditApps_Browse(HWND page, tKVPREFS* prefs, const tKVEDITAPPFIELDS& slot) {
  WCHAR picked[KVPREFS_PATHCHARS];
  lstrcpynW(picked, slot.path(prefs), KVPREFS_PATHCHARS);
  KVEDITAPPPICKPROC pick = g_editAppsPicker ? g_editAppsPicker : EditApps_FileDialog;
  if (!pick(page, picked, KVPREFS_PATHCHARS)) return false;
  // The comparison ignores case, so picking the same program again is no change and a name the
  // user typed is kept.
  if (lstrcmpiW(picked, slot.path(prefs)) == 0) return false;
  WCHAR name[KVEDITOR_NAMECHARS];
  lstrcpynW(name, slot.name(prefs), KVEDITOR_NAMECHARS);
  const LONG kind = EditorApp_Detect(0, picked, name, prefs->autodetectKVEditors);
  // A kind of 0 or below would read as an empty slot, so such a program is refused.
  if (kind <= 0) return false;
  lstrcpynW(slot.path(prefs), picked, KVPREFS_PATHCHARS);
  lstrcpynW(slot.name(prefs), name, KVEDITOR_NAMECHARS);
  *slot.kind(prefs) = kind;
  EditApps_ShowSlot(page, prefs, slot);
  return true;
}

}  // namespace

void EditorApps_SetPicker(KVEDITAPPPICKPROC picker) { g_editAppsPicker = picker; }

// Filling the name fields sends EN_CHANGE; the flag makes EditorApps_OnCommand ignore it, so
// opening the page does not mark the sheet changed.
void EditorApps_InitControls(HWND page, tKVPREFSHEET* sheet) {
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(sheet));
  tKVPREFS* prefs = sheet->pPrefs;
  const BOOL wasInitializing = sheet->fInitializing;
  sheet->fInitializing = TRUE;
  CheckDlgButton(page, IDC_EDITAPP_AUTODETECT, prefs->autodetectKVEditors ? BST_CHECKED : BST_UNCHECKED);
  for (const tKVEDITAPPFIELDS& slot : kEditAppsSlots) {
    SendDlgItemMessageW(page, slot.nameId, EM_LIMITTEXT, KVEDITOR_NAMECHARS, 0);
    EditApps_ShowSlot(page, prefs, slot);
  }
  KvDlgInitFont(page, nullptr);
  // The former value is put back rather than FALSE, because the caller may still be initializing
  // the sheet.
  sheet->fInitializing = wasInitializing;
}

// Answers 1 for the page's own controls, even when nothing changed, and 0 for an id it does not
// know.
int EditorApps_OnCommand(HWND page, UINT id, HWND, UINT code, tKVPREFSHEET* sheet) {
  tKVPREFS* prefs = sheet->pPrefs;
  if (id == IDC_EDITAPP_AUTODETECT) {
    // The new setting takes effect at the next pick, where EditApps_Browse passes it on; filled
    // slots are not detected again here.
    prefs->autodetectKVEditors = IsDlgButtonChecked(page, id) == BST_CHECKED;
    sheet->fCommitPending = TRUE;
    PrefsPage_MarkChanged(page, sheet);
    return 1;
  }
  for (const tKVEDITAPPFIELDS& slot : kEditAppsSlots) {
    if (id == slot.browseId) {
      if (EditApps_Browse(page, prefs, slot)) PrefsPage_MarkChanged(page, sheet);
      return 1;
    }
    if (id == slot.clearId) {
      // All three fields are emptied before the slot is shown, since the display is drawn from
      // them and the kind of 0 is what disables the controls.
      slot.path(prefs)[0] = 0;
      slot.name(prefs)[0] = 0;
      *slot.kind(prefs) = 0;
      EditApps_ShowSlot(page, prefs, slot);
      PrefsPage_MarkChanged(page, sheet);
      return 1;
    }
    if (id == slot.nameId) {
      // The name is read back on each edit and on leaving the field; its other notifications count
      // as handled but do nothing.
      if (code != EN_CHANGE && code != EN_KILLFOCUS) return 1;
      if (sheet->fInitializing) return 1;
      GetDlgItemTextW(page, id, slot.name(prefs), KVEDITOR_NAMECHARS);
      PrefsPage_MarkChanged(page, sheet);
      return 1;
    }
    // The path field is only a display: its text is not read back, and the path changes through
    // browse and clear alone.
    if (id == slot.pathId) return 1;
  }
  return 0;
}
