// Docked windows shown as modal dialogs over the disabled frame.
#include <cstring>
#include <vector>

#include "platform/window/dialog.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"

namespace {

// Has no DS_SETFONT bit (0x40), so the template ends after the title with no font data.
constexpr DWORD kModalStyle = 0x80CC2081;
// Raised just before a dialog's message loop and lowered after it, so a modal dock opened from
// another counts 2.
int g_modalDepth = 0;

// Messages sent before WM_INITDIALOG find DWLP_USER still 0 and end at the null test; afterwards
// the dock record is reached through it.
INT_PTR CALLBACK ModalDockProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* dock = reinterpret_cast<tKVDOCKWND*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    dock = reinterpret_cast<tKVDOCKWND*>(lParam);
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    dock->container = dlg;
    // SetWindowPos sends WM_SIZE back into this procedure, so DWLP_USER and the container must
    // already be set.
    SetWindowPos(dlg, nullptr, dock->floatLeft, dock->floatTop, dock->floatWidth, dock->floatHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    if (dock->ops && dock->ops->recreated) dock->ops->recreated(dock, dlg);
    if (dock->ops && dock->ops->wndProc) dock->ops->wndProc(dock, msg, wParam, lParam);
    return TRUE;
  }
  if (!dock) return FALSE;
  // The link is cut at the window's last message; the record outlives the dialog and is freed by
  // Dock_RunModal.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(dlg, DWLP_USER, 0);
    dock->container = nullptr;
    return FALSE;
  }
  if (msg == WM_SIZE && dock->view) {
    SetWindowPos(dock->view, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (dock->ops && dock->ops->wndProc) {
    // The window's own handler sees OK and Cancel first: a nonzero result keeps the dialog open, 0
    // ends it with that command as the result.
    LRESULT r = dock->ops->wndProc(dock, msg, wParam, lParam);
    if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) && !r) {
      EndDialog(dlg, LOWORD(wParam));
      return TRUE;
    }
    return r != 0;
  }
  if (msg == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    EndDialog(dlg, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int Dock_ModalDepth() { return g_modalDepth; }

INT_PTR Dock_RunModal(DWORD flags, void* owner, const tKVDOCKOPS* ops, LPCWSTR title, WINDOWPLACEMENT* placement,
                      int id, DWORD privateSize, LPARAM param) {
  // Allocation works on a copy, so the caller's placement stays as it was; null gives an all-zero
  // one.
  WINDOWPLACEMENT local{};
  if (placement) local = *placement;
  tKVDOCKWND* dock = Dock_AllocWindow(flags, owner, ops, &local, id, privateSize, param);
  if (!dock) return -1;
  // The template: header, no menu, default class, the title; the size is
  // set in pixels once the dialog exists.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  // The header takes 18 bytes, that is 9 words; its control count stays 0.
  DLGTEMPLATE head{};
  head.style = kModalStyle;
  std::memcpy(words.data(), &head, sizeof head);
  words.push_back(0);
  words.push_back(0);
  for (LPCWSTR p = title; p && *p; ++p) words.push_back(static_cast<WORD>(*p));
  words.push_back(0);
  HWND parent = dock->frame ? dock->frame->frameWindow : nullptr;
  ++g_modalDepth;
  INT_PTR result = DialogBoxIndirectParamW(App_State().instance, reinterpret_cast<LPCDLGTEMPLATEW>(words.data()),
                                           parent, ModalDockProc, reinterpret_cast<LPARAM>(dock));
  --g_modalDepth;
  if (dock->ops && dock->ops->destroy) dock->ops->destroy(dock);
  ::operator delete(dock);
  return result;
}
