// The dialog class and its default procedure, and the helpers that reach a
// dialog's items by id.
#include <climits>
#include <mutex>
#include <string>

#include "platform/gdi.h"
#include "platform/lasterror.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/edit.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Messages for a dialog reach DefDlgProcW, which offers them to the procedure stored at
// DWLP_DLGPROC and hands those it declines to DefaultHandling. The dialog's state is a heap record
// attached as a window property, from WM_NCCREATE until WM_NCDESTROY frees it. Focus changes go
// through WM_NEXTDLGCTL, so the dialog procedure sees them, and then through FocusControl, which
// also updates the default button's look. The remaining functions find an item by id and read, set
// or message it.
constexpr WCHAR kStateProp[] = u"Plat.DialogState";

// Messages whose dialog-procedure answer is the result itself rather than
// DWLP_MSGRESULT.
bool AnswersDirectly(UINT msg) {
  switch (msg) {
    case WM_INITDIALOG:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return true;
    default: return false;
  }
}

// True for deeper descendants too, so a control inside a nested dialog can be saved and focused.
bool IsOwnChild(HWND dlg, HWND h) { return h && h != dlg && IsChild(dlg, h); }

// Where the focus goes when the dialog gets it back.
void RestoreFocus(HWND dlg, PlatDlgState* st) {
  // The saved control may have been destroyed or disabled since it was remembered, so it is
  // checked again before use.
  HWND to = st && IsOwnChild(dlg, st->savedFocus) && IsWindowEnabled(st->savedFocus) ? st->savedFocus : nullptr;
  // A null start matches no item, so the search begins at the first control and finds the first
  // usable tab stop.
  if (!to) to = GetNextDlgTabItem(dlg, nullptr, FALSE);
  if (to) SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(to), TRUE);
  else SetFocus(dlg);  // nothing to type into: the dialog takes the keys
}

HWND DefaultButton(HWND dlg, PlatDlgState* st) {
  return st && st->hasDefId ? GetDlgItem(dlg, static_cast<int>(st->defId)) : nullptr;
}

UINT CodeOf(HWND h) { return h ? static_cast<UINT>(SendMessageW(h, WM_GETDLGCODE, 0, 0)) : 0; }

// The push button with the focus looks like the default (Enter presses
// it); otherwise the dialog's default button does.
void ShowDefault(HWND dlg, PlatDlgState* st, HWND focus) {
  // Only the look follows the focus. The stored default id stays as it is, so the default button
  // gets its look back once the focus moves to something other than a push button.
  HWND look = (CodeOf(focus) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) ? focus : DefaultButton(dlg, st);
  // The old look is removed first so that two buttons never end up marked. Only direct children
  // are visited, which is why the step below also requires the dialog to be the parent.
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (c != look && (CodeOf(c) & DLGC_DEFPUSHBUTTON)) SendMessageW(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  if (look && GetParent(look) == dlg && (CodeOf(look) & DLGC_UNDEFPUSHBUTTON))
    SendMessageW(look, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// Gives the control the focus, selecting an edit field's text.
void FocusControl(HWND dlg, PlatDlgState* st, HWND to) {
  if (!to) return;
  SetFocus(to);
  // Handlers run by SetFocus may move the focus elsewhere, so the text is selected only if the
  // control really kept it. The range 0 to -1 selects everything.
  if (GetFocus() == to && (CodeOf(to) & DLGC_HASSETSEL)) SendMessageW(to, EM_SETSEL, 0, -1);
  if (st) {
    st->savedFocus = to;
    ShowDefault(dlg, st, to);
  }
}

void SetDefId(HWND dlg, PlatDlgState* st, UINT id) {
  st->defId = id;
  st->hasDefId = true;
  HWND focus = GetFocus();
  ShowDefault(dlg, st, IsOwnChild(dlg, focus) ? focus : nullptr);
}

LRESULT DefaultHandling(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  PlatDlgState* st = PlatDialogState(dlg);
  switch (msg) {
    case WM_NCCREATE:
      // An existing record is kept, as replacing it would leak it and lose its contents.
      if (!GetPropW(dlg, kStateProp)) SetPropW(dlg, kStateProp, new PlatDlgState);
      return DefWindowProcW(dlg, msg, wParam, lParam);
    case WM_NCDESTROY:
      if (st) {
        // Ends the modal loop even when the dialog is destroyed directly. This must happen before
        // the record holding the pointer is deleted.
        if (st->modalDone) *st->modalDone = true;
        if (st->ownedFont) DeleteObject(st->ownedFont);
        RemovePropW(dlg, kStateProp);
        delete st;
      }
      return DefWindowProcW(dlg, msg, wParam, lParam);
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(dlg, &r);
      // Sent to the dialog itself so that its procedure can supply the background brush; if it
      // declines, the case below answers.
      auto brush = reinterpret_cast<HBRUSH>(SendMessageW(dlg, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(dlg)));
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush ? brush : GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORMSGBOX:
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_SETFONT:
      // Only the handle in use changes. ownedFont still names the template's font, so a font set
      // by a caller is not deleted with the dialog.
      if (st) st->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    case WM_GETFONT: return st ? reinterpret_cast<LRESULT>(st->font) : 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND f = GetFocus();
        // Remembered here so that RestoreFocus can return to the same control on the next
        // activation.
        if (st && IsOwnChild(dlg, f)) st->savedFocus = f;
      } else if (!HIWORD(wParam)) {
        RestoreFocus(dlg, st);
      }
      return 0;
    case WM_SETFOCUS: RestoreFocus(dlg, st); return 0;
    case WM_SHOWWINDOW:
      if (!wParam && st && IsOwnChild(dlg, GetFocus())) st->savedFocus = GetFocus();
      return DefWindowProcW(dlg, msg, wParam, lParam);
    case WM_CLOSE: {
      // Closing is Cancel, when Cancel is there to press (or nothing names it).
      HWND cancel = GetDlgItem(dlg, IDCANCEL);
      // A disabled Cancel button blocks closing. The command is posted, so WM_CLOSE returns before
      // the dialog acts on it.
      if (!cancel || IsWindowEnabled(cancel))
        PostMessageW(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_NEXTDLGCTL: {
      HWND to;
      // With a nonzero low word in lParam, wParam is the control's handle; otherwise it is a
      // direction, nonzero meaning the previous tab stop.
      if (LOWORD(lParam)) to = reinterpret_cast<HWND>(wParam);
      else to = GetNextDlgTabItem(dlg, GetFocus(), wParam != 0);
      if (!to || !IsOwnChild(dlg, to)) return 0;
      // A hidden dialog takes its focus when it is first activated.
      if (IsWindowVisible(dlg)) FocusControl(dlg, st, to);
      else if (st) st->savedFocus = to;
      return 0;
    }
    case DM_GETDEFID:
      // The high word tells a stored id from none, so Enter falls back to IDOK when the result is
      // 0.
      if (st && st->hasDefId) return MAKELRESULT(st->defId, DC_HASDEFID);
      return 0;
    case DM_SETDEFID:
      if (st) SetDefId(dlg, st, static_cast<UINT>(wParam));
      return TRUE;
    case WM_GETDLGCODE: return 0;
    default: return DefWindowProcW(dlg, msg, wParam, lParam);
  }
}

LRESULT CALLBACK DialogClassProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefDlgProcW(h, m, w, l); }

int ItemText(HWND dlg, int id, std::u16string* out) {
  HWND item = GetDlgItem(dlg, id);
  if (!item) return -1;
  int n = GetWindowTextLengthW(item);
  out->assign(static_cast<size_t>(n) + 1, u'\0');
  // The extra element holds the terminator. The string is then cut to the length actually copied,
  // which may be less than the length announced.
  n = GetWindowTextW(item, out->data(), n + 1);
  out->resize(static_cast<size_t>(n));
  return n;
}

}  // namespace

PlatDlgState* PlatDialogState(HWND dlg) {
  return dlg && IsWindow(dlg) ? static_cast<PlatDlgState*>(GetPropW(dlg, kStateProp)) : nullptr;
}

void PlatRegisterDialogClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // DLGWINDOWEXTRA reserves the window bytes behind DWLP_DLGPROC and DWLP_MSGRESULT, which
    // DefDlgProcW reads and writes for each dialog.
    PlatRegisterSystemClass(WC_DIALOG, DialogClassProc, CS_DBLCLKS | CS_SAVEBITS, DLGWINDOWEXTRA,
                            LoadCursorW(nullptr, IDC_ARROW), nullptr);
    PlatRegisterButtonClass();
    PlatRegisterStaticClass();
  });
}

extern "C" LRESULT DefDlgProcW(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dlg, DWLP_DLGPROC));
  if (proc) {
    // Cleared so that a result left by an earlier message is not returned. Messages sent from
    // within the procedure clear it too, so a procedure must set it after its last send.
    SetWindowLongPtrW(dlg, DWLP_MSGRESULT, 0);
    INT_PTR handled = proc(dlg, msg, wParam, lParam);
    // The procedure may have destroyed the dialog, and its state with it.
    if (!IsWindow(dlg)) return 0;
    if (handled) return AnswersDirectly(msg) ? handled : GetWindowLongPtrW(dlg, DWLP_MSGRESULT);
    // FALSE is a real answer to WM_INITDIALOG, whereas 0 for a colour message means no brush and
    // goes on to the default one.
    if (AnswersDirectly(msg) && msg == WM_INITDIALOG) return 0;
  }
  return DefaultHandling(dlg, msg, wParam, lParam);
}

extern "C" BOOL SetDlgItemTextW(HWND dlg, int id, LPCWSTR text) {
  HWND item = GetDlgItem(dlg, id);
  return item ? SetWindowTextW(item, text) : FALSE;
}

extern "C" UINT GetDlgItemTextW(HWND dlg, int id, LPWSTR text, int max) {
  // Leaves the caller an empty string when the item does not exist.
  if (text && max > 0) text[0] = 0;
  HWND item = GetDlgItem(dlg, id);
  return item ? static_cast<UINT>(GetWindowTextW(item, text, max)) : 0;
}

extern "C" BOOL SetDlgItemInt(HWND dlg, int id, UINT value, BOOL isSigned) {
  // The same bits read either way: 0xFFFFFFFF becomes "-1" when signed and "4294967295" when not.
  std::string s = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemTextW(dlg, id, std::u16string(s.begin(), s.end()).c_str());
}

// Spaces around the number are allowed; anything else, or a number out of
// range, is no number.
extern "C" UINT GetDlgItemInt(HWND dlg, int id, BOOL* translated, BOOL isSigned) {
  // Set first so that each early return reports failure; this flag is what tells a failed read
  // from a genuine 0.
  if (translated) *translated = FALSE;
  std::u16string t;
  if (ItemText(dlg, id, &t) < 0) return 0;
  size_t i = 0, n = t.size();
  while (i < n && t[i] == u' ') ++i;
  bool negative = false;
  if (i < n && (t[i] == u'-' || t[i] == u'+')) {
    negative = t[i] == u'-';
    if (negative && !isSigned) return 0;
    ++i;
  }
  size_t digits = i;
  unsigned long long v = 0;
  for (; i < n && t[i] >= u'0' && t[i] <= u'9'; ++i) {
    v = v * 10 + static_cast<unsigned>(t[i] - u'0');
    // Checked after each digit, so v stays far below the 64-bit limit however long the text is.
    if (v > 0xFFFFFFFFull) return 0;
  }
  // No digits were read: the text is empty, blank or just a sign.
  if (i == digits) return 0;
  while (i < n && t[i] == u' ') ++i;
  // Text left over makes the whole field invalid: "12a" stops at index 2 of 3.
  if (i != n) return 0;
  if (isSigned) {
    // The negative range reaches one further: "-2147483648" is accepted, "2147483648" is not.
    if (negative ? v > static_cast<unsigned long long>(INT_MAX) + 1 : v > static_cast<unsigned long long>(INT_MAX))
      return 0;
    if (translated) *translated = TRUE;
    // Negated in 64 bits because 2147483648 does not fit an int. The result carries the signed
    // bits, so "-5" returns 0xFFFFFFFB.
    long long sv = negative ? -static_cast<long long>(v) : static_cast<long long>(v);
    return static_cast<UINT>(static_cast<int>(sv));
  }
  if (translated) *translated = TRUE;
  return static_cast<UINT>(v);
}

extern "C" LRESULT SendDlgItemMessageW(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dlg, id);
  return item ? SendMessageW(item, msg, wParam, lParam) : 0;
}

extern "C" BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
  HWND item = GetDlgItem(dlg, id);
  if (!item) return FALSE;
  SendMessageW(item, BM_SETCHECK, check, 0);
  return TRUE;
}

extern "C" UINT IsDlgButtonChecked(HWND dlg, int id) {
  // A missing item gives 0, the same as an unchecked button.
  return static_cast<UINT>(SendDlgItemMessageW(dlg, id, BM_GETCHECK, 0, 0));
}

extern "C" BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
  if (!IsWindow(dlg)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    int id = GetDlgCtrlID(c);
    // Both ends of the range are included. If `check` lies outside it, every button in the range
    // is cleared.
    if (id >= first && id <= last) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}
