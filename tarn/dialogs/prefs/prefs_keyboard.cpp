// The Keyboard page passes everything to the key-binding editor, which keeps
// its own state in the dialog's user word; the sheet's block goes in a
// window property instead.
#include "dialogs/prefs/prefs_keyboard.h"

#include <cstring>

#include "dialogs/prefsheet.h"
#include "platform/window/wnd.h"
#include "shell/keyspage.h"

namespace {

// Wraps the key-binding editor's dialog procedure as a page of the sheet: messages go on to
// KeysPage_DlgProc, and this code adds the sheet's duties around it. Changed bindings are tracked
// by fKeysChanged and applied by the editor, while changed settings are tracked by fDirty and
// applied through Prefs_Apply. The sheet is found by a window property set while the page is
// initialized.
constexpr LPCWSTR kKeyboardProp = u"KvKeyboardSheet";

tKVPREFSHEET* Keyboard_Sheet(HWND page) { return reinterpret_cast<tKVPREFSHEET*>(GetPropW(page, kKeyboardProp)); }

// The editor's own answer to a sheet notification.
LRESULT Keyboard_Pass(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  KeysPage_DlgProc(page, msg, wParam, lParam);
  return GetWindowLongPtrW(page, DWLP_MSGRESULT);
}

LRESULT Keyboard_OnNotify(HWND page, tKVPREFSHEET* sheet, WPARAM wParam, LPARAM lParam) {
  const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
  switch (hdr->code) {
    case PSN_SETACTIVE:
      Keyboard_Pass(page, WM_NOTIFY, wParam, lParam);
      Prefs_SetLastPage(KVPREFPAGE_KEYBOARD);
      return 0;
    case PSN_KILLACTIVE:
      Keyboard_Pass(page, WM_NOTIFY, wParam, lParam);
      return 0;
    case PSN_APPLY: {
      LRESULT result = PSNRET_NOERROR;
      // The editor is asked to apply only when fKeysChanged is set, and its answer then becomes
      // the page's. The settings below go by their own flag, since edits from other pages share
      // the same working copy.
      if (sheet->fKeysChanged) {
        result = Keyboard_Pass(page, WM_NOTIFY, wParam, lParam);
        sheet->fKeysChanged = FALSE;
      }
      if (sheet->fDirty) {
        Prefs_Apply(sheet->pPrefs, sheet->pPrefsLive);
        sheet->fDirty = FALSE;
        sheet->fApplied = TRUE;
      }
      return result;
    }
    case PSN_RESET:
      Keyboard_Pass(page, WM_NOTIFY, wParam, lParam);
      sheet->fKeysChanged = FALSE;
      memcpy(static_cast<void*>(sheet->pPrefs), sheet->pPrefsLive, sizeof(tKVPREFS));
      Prefs_Validate(sheet->pPrefs);
      sheet->fDirty = FALSE;
      return 0;
    default:
      Keyboard_Pass(page, WM_NOTIFY, wParam, lParam);
      return 0;
  }
}

}  // namespace

INT_PTR CALLBACK KeyboardPage_DlgProc(HWND page, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) {
    // The editor is initialized last, so that its own state is what remains in the user word; its
    // return value tells the dialog manager whether to set the focus.
    tKVPREFSHEET* sheet = PrefsPage_Init(page, reinterpret_cast<const PROPSHEETPAGEW*>(lParam));
    SetPropW(page, kKeyboardProp, sheet);
    return KeysPage_DlgProc(page, msg, wParam, lParam);
  }
  tKVPREFSHEET* sheet = Keyboard_Sheet(page);
  switch (msg) {
    case WM_COMMAND:
      if (sheet && HIWORD(wParam) == BN_CLICKED) {
        const UINT id = LOWORD(wParam);
        // Marks the bindings as changed on the click itself, before the editor handles it.
        // PSM_CHANGED enables the Apply button; fDirty is left alone, as no setting in the working
        // copy has changed.
        if (id == IDC_KEYS_ASSIGN || id == IDC_KEYS_REMOVE || id == IDC_KEYS_DEFAULTS || id == IDC_KEYS_IMPORT) {
          sheet->fKeysChanged = TRUE;
          SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
        }
      }
      return KeysPage_DlgProc(page, msg, wParam, lParam);
    case WM_NOTIFY: {
      const auto* hdr = reinterpret_cast<const NMHDR*>(lParam);
      // Only the sheet's own notifications are the page's; the editor's
      // controls talk to the editor.
      if (!sheet || hdr->hwndFrom != GetParent(page)) return KeysPage_DlgProc(page, msg, wParam, lParam);
      SetWindowLongPtrW(page, DWLP_MSGRESULT, Keyboard_OnNotify(page, sheet, wParam, lParam));
      return TRUE;
    }
    case WM_DESTROY:
      // The page drops its link to the sheet but does not free the block, which other pages use
      // too.
      RemovePropW(page, kKeyboardProp);
      return KeysPage_DlgProc(page, msg, wParam, lParam);
    default: return KeysPage_DlgProc(page, msg, wParam, lParam);
  }
}
