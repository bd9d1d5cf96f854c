// The field grid as a modal or modeless dialog: a title line, the grid in
// the group box's place, Apply and Cancel.
#include <new>

#include "platform/memory.h"
#include "platform/win32.h"
#include "tarnk/controls/viewfield.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/startup/kernelstate.h"
#include "tarnk/core/ui/dlgtemplate.h"
#include "tarnk/core/ui/wndcenter.h"

namespace {

constexpr UINT kVfDlgCommitEdit = 0x0430;
constexpr UINT kVfDlgEditNotTaken = 0x042F;
constexpr UINT kVfDlgBeforeEdit = 4;

// Handed to VfDlgInit through the dialog's init parameter. Even where the struct is copied, its
// pointers are not followed: the record, the field table, the second record and `data` must
// outlive the dialog.
struct VfDlgParams {
  LPCWSTR title;
  void* record;
  const _kvviewfield* fields;
  UINT count;
  const void* second;
  void* data;
  KVVIEWFIELDDLGPROC proc;
  BOOL modeless;
};

const tKVDLGDESC kVfDlgDesc = {WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 4, 0, 0, 300, 180,
                               0, 0, reinterpret_cast<UINT_PTR>(u"Debug"), 0, 0};
// The group box is a placeholder: VfDlgInit reads its rectangle, destroys it and creates the grid
// there under the same id.
const tKVDLGCTLDESC kVfDlgControls[] = {
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 190, 160, 50, 14, IDOK, KVDLG_BUTTON,
     reinterpret_cast<UINT_PTR>(u"&Apply")},
    {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 244, 160, 50, 14, IDCANCEL, KVDLG_BUTTON,
     reinterpret_cast<UINT_PTR>(u"&Cancel")},
    {WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 6, 6, 288, 8, KVVF_DLG_TITLE, KVDLG_STATIC, 0},
    {WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 6, 15, 288, 140, KVVF_DLG_GRID, KVDLG_BUTTON, 0},
};

// Null until VfDlgInit has stored the pointer, so messages sent before WM_INITDIALOG, such as
// WM_SETFONT, see no parameters.
VfDlgParams* VfDlgOf(HWND dialog) { return reinterpret_cast<VfDlgParams*>(GetWindowLongPtrW(dialog, DWLP_USER)); }

// EndDialog merely hides a modeless dialog, which has to be destroyed instead. For a modeless
// dialog `p` is freed during DestroyWindow and must not be used afterwards.
void VfDlgEnd(HWND dialog, const VfDlgParams* p, INT_PTR result) {
  if (p && p->modeless)
    DestroyWindow(dialog);
  else
    EndDialog(dialog, result);
}

BOOL VfDlgInit(HWND dialog, VfDlgParams* given) {
  VfDlgParams* p = given;
  if (given->modeless) {
    // The caller's words may not outlive the call: the dialog keeps a copy.
    p = static_cast<VfDlgParams*>(LocalAlloc(LPTR, sizeof(VfDlgParams)));
    if (!p) {
      DestroyWindow(dialog);
      return FALSE;
    }
    *p = *given;
  }
  // Stored before the grid is created, because VfDlgProc ignores grid notifications while it has
  // no parameters.
  SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(p));
  KvWndCenter(dialog, GetWindow(dialog, GW_OWNER), nullptr, KVWNDCENTER_CENTER);
  SetDlgItemTextW(dialog, KVVF_DLG_TITLE, p->title ? p->title : u"");
  HWND box = GetDlgItem(dialog, KVVF_DLG_GRID);
  RECT place{};
  if (box) {
    GetWindowRect(box, &place);
    // A window rectangle is in screen coordinates, a child is created in client coordinates; the
    // two points are the rectangle's corners.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
    // Removed before the grid is created, so that the shared id leads to the grid from then on.
    DestroyWindow(box);
  }
  HWND grid = KvViewField_CreateSpread(dialog, &place, KVVF_DLG_GRID, p->record, p->fields, p->count, p->second);
  if (grid) SetFocus(grid);
  return FALSE;  // the focus is set
}

INT_PTR CALLBACK VfDlgProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
  VfDlgParams* p = VfDlgOf(dialog);
  switch (msg) {
    case WM_INITDIALOG: return VfDlgInit(dialog, reinterpret_cast<VfDlgParams*>(lParam));
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // The edit is committed while the grid still exists; the message is sent, not posted, so
        // the value is stored before the dialog ends.
        SendDlgItemMessageW(dialog, KVVF_DLG_GRID, kVfDlgCommitEdit, 0, 0);
        VfDlgEnd(dialog, p, IDOK);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        VfDlgEnd(dialog, p, IDCANCEL);
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE: VfDlgEnd(dialog, p, IDCANCEL); return TRUE;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<NMHDR*>(lParam);
      if (!p || !n || n->idFrom != KVVF_DLG_GRID) return FALSE;
      // The hook comes first, and a non-zero answer stops the handling here.
      if (p->proc && p->proc(p->record, p->fields, p->count, p->data, n)) return TRUE;
      // When the hook leaves the start of an edit alone, the grid is told so by a message back to
      // it.
      if (n->code == kVfDlgBeforeEdit) SendMessageW(n->hwndFrom, kVfDlgEditNotTaken, 0, 0);
      return TRUE;
    }
    case WM_DESTROY:
      // The modal form's parameters live on its caller's stack, so just the modeless copy is
      // freed. The slot is cleared first, so later messages find null.
      if (p && p->modeless) {
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        LocalFree(p);
      }
      return FALSE;
    default: return FALSE;
  }
}

HINSTANCE VfDlgInstance(HWND owner) {
  return owner ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE)) : KvKernel_State()->module;
}

}  // namespace

extern "C" INT_PTR KvViewField_DialogBoxEx(HWND owner, LPCWSTR title, void* record, const _kvviewfield* fields,
                                           UINT count, const void* second, void* data, KVVIEWFIELDDLGPROC proc) {
  LPDLGTEMPLATEW tmpl = KvCreateDialogTemplate(KVLANG_KERNEL, &kVfDlgDesc, kVfDlgControls);
  if (!tmpl) return -1;
  // A stack object is enough, since the modal call does not return before the dialog has ended.
  VfDlgParams params{title, record, fields, count, second, data, proc, FALSE};
  const INT_PTR r =
      DialogBoxIndirectParamW(VfDlgInstance(owner), tmpl, owner, VfDlgProc, reinterpret_cast<LPARAM>(&params));
  GlobalFree(tmpl);
  return r;
}

extern "C" HWND KvViewField_ShowDialog(HWND owner, LPCWSTR title, void* record, const _kvviewfield* fields, UINT count,
                                       const void* second, void* data, KVVIEWFIELDDLGPROC proc) {
  LPDLGTEMPLATEW tmpl = KvCreateDialogTemplate(KVLANG_KERNEL, &kVfDlgDesc, kVfDlgControls);
  if (!tmpl) return nullptr;
  // This local lasts long enough: WM_INITDIALOG runs inside the creation call, and VfDlgInit makes
  // its copy there.
  VfDlgParams params{title, record, fields, count, second, data, proc, TRUE};
  HWND dialog =
      CreateDialogIndirectParamW(VfDlgInstance(owner), tmpl, owner, VfDlgProc, reinterpret_cast<LPARAM>(&params));
  GlobalFree(tmpl);
  // The template lacks WS_VISIBLE, so a modeless dialog has to be shown explicitly.
  if (dialog) ShowWindow(dialog, SW_SHOW);
  return dialog;
}
