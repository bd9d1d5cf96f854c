// The "Edit" control: one line of text with a selection, typed into from
// WM_CHAR, telling its parent EN_CHANGE.
#include "platform/window/edit.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/gdi.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/input.h"
#include "platform/window/listbox_internal.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Keeps a text field's selection, length limit and one undo step in a heap record whose pointer
// sits in the window's extra bytes, while the text itself stays with the window. EditProc receives
// the messages and passes edits to Replace, which cuts the new text to the limit, stores it and
// tells the parent through Changed; Undo stores and reports in the same way. The record exists
// from WM_NCCREATE to WM_NCDESTROY, so handlers must expect a null pointer outside that span.
// PlatRegisterSystemClasses makes the class known.
struct EditState {
  DWORD selStart = 0, selEnd = 0;
  DWORD limit = 30000;
  // One level of undo: the text and selection before the last change; an
  // undo swaps them back, so a second undo redoes.
  bool canUndo = false;
  std::u16string undoText;
  DWORD undoStart = 0, undoEnd = 0;
  bool typing = false;  // the last change was typed characters: more of them undo together
};

EditState* EditStateOf(HWND h) { return reinterpret_cast<EditState*>(GetWindowLongPtrW(h, 0)); }

void Changed(HWND h) {
  InvalidateRect(h, nullptr, TRUE);
  if (HWND p = GetParent(h))
    SendMessageW(p, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), EN_CHANGE), reinterpret_cast<LPARAM>(h));
}

// Puts `with` in place of the selection and leaves the caret after it. With `undoable` false the
// older snapshot stays, which is how a run of typed characters becomes one undo step.
void Replace(HWND h, EditState* st, const std::u16string& with, bool undoable) {
  std::u16string t = PlatWindowText(h);
  st->typing = false;
  if (undoable) {
    st->canUndo = true;
    st->undoText = t;
    st->undoStart = st->selStart;
    st->undoEnd = st->selEnd;
  }
  // Shift with the arrow keys can move selEnd below selStart, so the two are put in order: 5 and 3
  // give the range 3 to 5. The clamps keep t.replace from throwing on a start past the end.
  DWORD a = std::min(st->selStart, st->selEnd), b = std::max(st->selStart, st->selEnd);
  a = std::min<DWORD>(a, static_cast<DWORD>(t.size()));
  b = std::min<DWORD>(b, static_cast<DWORD>(t.size()));
  // The selected characters are about to go, so they don't count against the limit: limit 10, text
  // 8 and selection 3 leave room for 5. A text already over the limit gives 0 instead of a wrapped
  // unsigned difference.
  size_t room = st->limit > t.size() - (b - a) ? st->limit - (t.size() - (b - a)) : 0;
  std::u16string ins = with.substr(0, room);
  t.replace(a, b - a, ins);
  // Going straight to DefWindowProcW skips EditProc's own WM_SETTEXT case, which would drop the
  // undo snapshot just taken.
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  st->selStart = st->selEnd = a + static_cast<DWORD>(ins.size());
  Changed(h);
}

LRESULT Undo(HWND h, EditState* st) {
  if (!st || !st->canUndo) return FALSE;
  std::u16string now = PlatWindowText(h);
  DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(st->undoText.c_str()));
  std::swap(st->selStart, st->undoStart);
  std::swap(st->selEnd, st->undoEnd);
  st->undoText = std::move(now);
  Changed(h);
  return TRUE;
}

LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  EditState* st = EditStateOf(h);
  switch (m) {
    case WM_NCCREATE:
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new EditState));
      return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY:
      delete st;
      // Later messages then find null rather than the freed record.
      SetWindowLongPtrW(h, 0, 0);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_WANTARROWS | DLGC_HASSETSEL;
    // The parent hears when the field gains and loses the focus, after the
    // focus has moved, so a handler that reads or rewrites the field sees
    // it settled.
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      const LRESULT r = DefWindowProcW(h, m, w, l);
      if (HWND p = GetParent(h))
        SendMessageW(p, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), m == WM_SETFOCUS ? EN_SETFOCUS : EN_KILLFOCUS),
                     reinterpret_cast<LPARAM>(h));
      return r;
    }
    case WM_SETTEXT: {
      LRESULT r = DefWindowProcW(h, m, w, l);
      if (st) {
        st->selStart = st->selEnd = 0;
        st->canUndo = false;
        st->undoText.clear();
      }
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case EM_GETSEL:
      if (!st) return 0;
      if (w) *reinterpret_cast<DWORD*>(w) = st->selStart;
      if (l) *reinterpret_cast<DWORD*>(l) = st->selEnd;
      return MAKELRESULT(st->selStart, st->selEnd);
    case EM_SETSEL: {
      if (!st) return 0;
      auto n = static_cast<LONG_PTR>(GetWindowTextLengthW(h));
      // A negative or too large position means the end of the text, so EM_SETSEL with 0 and -1
      // selects from 0 to n.
      auto clampPos = [n](LONG_PTR v) { return static_cast<DWORD>(v < 0 || v > n ? n : v); };
      st->typing = false;
      if (static_cast<LONG_PTR>(w) == -1) {
        st->selStart = st->selEnd = clampPos(-1);
      } else {
        st->selStart = clampPos(static_cast<LONG_PTR>(w));
        st->selEnd = clampPos(l);
      }
      return 0;
    }
    case EM_REPLACESEL:
      if (st && l) Replace(h, st, reinterpret_cast<LPCWSTR>(l), w != 0);
      return 0;
    case EM_CANUNDO: return st && st->canUndo ? TRUE : FALSE;
    case EM_UNDO:
    case WM_UNDO: return Undo(h, st);
    case EM_LIMITTEXT:
      // Zero asks for the largest limit rather than for no input.
      if (st) st->limit = w ? static_cast<DWORD>(w) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT: return st ? st->limit : 0;
    case WM_CHAR: {
      if (!st || (GetWindowLongW(h, GWL_STYLE) & ES_READONLY)) return 0;
      auto c = static_cast<char16_t>(w);
      if (c == 8) {
        // With a bare caret, backspace first selects the character before it, and Replace then
        // deletes that as it would a selection.
        if (st->selStart == st->selEnd && st->selStart > 0) --st->selStart;
        Replace(h, st, u"", true);
      } else if (c >= 32) {
        if ((GetWindowLongW(h, GWL_STYLE) & ES_NUMBER) && (c < u'0' || c > u'9')) return 0;
        // Typing "abc" into an empty field keeps the snapshot from before "a", so one undo empties
        // it. The flag is set again after Replace because Replace clears it.
        const bool more = st->typing && st->selStart == st->selEnd;
        Replace(h, st, std::u16string(1, c), !more);
        st->typing = true;
      }
      return 0;
    }
    case WM_KEYDOWN: {
      if (!st) return 0;
      DWORD n = static_cast<DWORD>(GetWindowTextLengthW(h));
      bool shift = GetKeyState(VK_SHIFT) < 0;
      // selEnd is the moving end and selStart the anchor: shift leaves the anchor in place, and
      // without shift both meet at the new caret.
      DWORD caret = st->selEnd;
      if (w == VK_LEFT && caret > 0) --caret;
      else if (w == VK_RIGHT && caret < n) ++caret;
      else if (w == VK_HOME) caret = 0;
      else if (w == VK_END) caret = n;
      else if (w == VK_DELETE) {
        if (st->selStart == st->selEnd && st->selEnd < n) ++st->selEnd;
        Replace(h, st, u"", true);
        return 0;
      } else {
        return 0;
      }
      st->selEnd = caret;
      st->typing = false;
      if (!shift) st->selStart = caret;
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      std::u16string t = PlatWindowText(h);
      if (HFONT f = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0))) SelectObject(dc, f);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      r.left += 2;
      const bool multiline = (GetWindowLongW(h, GWL_STYLE) & ES_MULTILINE) != 0;
      DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &r,
                multiline ? DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX
                          : DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

void PlatRegisterSystemClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The extra window bytes hold the pointer EditStateOf reads at offset 0. Win32 names a system
    // colour as a class brush by its index plus one.
    PlatRegisterSystemClass(u"Edit", EditProc, CS_DBLCLKS, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_IBEAM),
                            reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
    PlatRegisterDialogClasses();
    PlatRegisterListBoxClass();
    PlatRegisterComboBoxClass();
  });
}
