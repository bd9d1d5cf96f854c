// Keyboard navigation in dialogs: tab order, groups, the default button,
// Escape and mnemonics.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/unicode.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/wnd.h"

namespace {

std::vector<HWND> Children(HWND dlg) {
  std::vector<HWND> out;
  for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
  return out;
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }

// Visible by its own style: a hidden dialog's controls count too.
bool Usable(HWND h) { return (StyleOf(h) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE; }

DWORD ExStyleOf(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)); }

// The dialog's controls in tab order; the controls of a child that holds
// controls itself (WS_EX_CONTROLPARENT, a DS_CONTROL dialog) stand in its
// place.
void CollectItems(HWND parent, std::vector<HWND>* out) {
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    if ((ExStyleOf(c) & WS_EX_CONTROLPARENT) && Usable(c)) CollectItems(c, out);
    else out->push_back(c);
  }
}
std::vector<HWND> Items(HWND dlg) {
  std::vector<HWND> out;
  CollectItems(dlg, &out);
  return out;
}

// The item that holds `h` (NULL when none).
HWND ItemOf(const std::vector<HWND>& items, HWND h) {
  while (h && std::find(items.begin(), items.end(), h) == items.end())
    h = (StyleOf(h) & WS_CHILD) ? GetParent(h) : nullptr;
  return h;
}

// The next (or previous) child after `from`, going round; `from` may be -1.
HWND Cycle(const std::vector<HWND>& kids, ptrdiff_t from, bool previous, bool (*ok)(HWND)) {
  const auto n = static_cast<ptrdiff_t>(kids.size());
  for (ptrdiff_t step = 1; step <= n; ++step) {
    ptrdiff_t i = from < 0 ? (previous ? n - step : step - 1) : ((from + (previous ? -step : step)) % n + n) % n;
    if (ok(kids[static_cast<size_t>(i)])) return kids[static_cast<size_t>(i)];
  }
  return nullptr;
}

ptrdiff_t IndexOf(const std::vector<HWND>& kids, HWND h) {
  auto it = std::find(kids.begin(), kids.end(), h);
  return it == kids.end() ? -1 : it - kids.begin();
}

UINT DlgCode(HWND h, MSG* m) {
  return h ? static_cast<UINT>(SendMessageW(h, WM_GETDLGCODE, m ? m->wParam : 0, reinterpret_cast<LPARAM>(m))) : 0;
}

void Command(HWND dlg, int id, HWND ctl) {
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
}

// Enter: the focused push button, else the default button, else IDOK.
void PressDefault(HWND dlg, HWND focus) {
  UINT code = DlgCode(focus, nullptr);
  if (focus && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
    if (IsWindowEnabled(focus)) Command(dlg, GetDlgCtrlID(focus), focus);
    return;
  }
  LRESULT def = SendMessageW(dlg, DM_GETDEFID, 0, 0);
  int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
  HWND button = GetDlgItem(dlg, id);
  if (!button || IsWindowEnabled(button)) Command(dlg, id, button);
}

// Moves the focus within a group by an arrow key; auto radio buttons are
// checked as the focus reaches them.
void MoveInGroup(HWND dlg, HWND item, bool previous) {
  HWND to = GetNextDlgGroupItem(dlg, item, previous);
  if (!to || to == item) return;
  SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(to), TRUE);
  if ((DlgCode(to, nullptr) & DLGC_RADIOBUTTON) && (StyleOf(to) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
    SendMessageW(to, BM_CLICK, 0, 0);
}

// The control whose mnemonic is `ch`, searching from after the focus.
bool Mnemonic(HWND dlg, HWND focusItem, WCHAR ch) {
  std::vector<HWND> kids = Items(dlg);
  if (kids.empty()) return false;
  WCHAR want = Plat_ToLowerW(ch);
  ptrdiff_t from = IndexOf(kids, focusItem);
  const auto n = static_cast<ptrdiff_t>(kids.size());
  for (ptrdiff_t step = 1; step <= n; ++step) {
    HWND c = kids[static_cast<size_t>(((from < 0 ? -1 : from) + step + n) % n)];
    if (!Usable(c) || PlatMnemonicOf(c) != want) continue;
    UINT code = DlgCode(c, nullptr);
    if (code & DLGC_STATIC) {
      // A label hands the focus to the control after it.
      HWND next = GetNextDlgTabItem(dlg, c, FALSE);
      if (next) SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
      return true;
    }
    if (code & DLGC_BUTTON) {
      if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
        SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
      SendMessageW(c, BM_CLICK, 0, 0);
      return true;
    }
    SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(c), TRUE);
    return true;
  }
  return false;
}

}  // namespace

WCHAR PlatMnemonicOf(HWND ctl) {
  // Labels that ask for their '&' shown as written have none.
  WCHAR cls[16] = {};
  GetClassNameW(ctl, cls, 16);
  if (lstrcmpiW(cls, u"Static") == 0 && (GetWindowLongW(ctl, GWL_STYLE) & SS_NOPREFIX)) return 0;
  int n = GetWindowTextLengthW(ctl);
  std::u16string t(static_cast<size_t>(n) + 1, u'\0');
  t.resize(static_cast<size_t>(GetWindowTextW(ctl, t.data(), n + 1)));
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] != u'&') continue;
    if (t[i + 1] == u'&') {
      ++i;
      continue;
    }
    return Plat_ToLowerW(t[i + 1]);
  }
  return 0;
}

extern "C" HWND GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  if (!IsWindow(dlg)) return nullptr;
  std::vector<HWND> kids = Items(dlg);
  HWND item = ItemOf(kids, ctl);
  HWND found = Cycle(kids, IndexOf(kids, item), previous != FALSE,
                     [](HWND h) { return Usable(h) && (StyleOf(h) & WS_TABSTOP) != 0; });
  return found ? found : item;
}

extern "C" HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  if (!IsWindow(dlg)) return nullptr;
  std::vector<HWND> items = Items(dlg);
  HWND item = ItemOf(items, ctl);
  if (!item) return Cycle(items, -1, previous != FALSE, Usable);
  // Groups are made of siblings.
  std::vector<HWND> kids = Children(GetParent(item));
  ptrdiff_t at = IndexOf(kids, item);
  // The group runs from its WS_GROUP control up to the next one.
  ptrdiff_t start = at;
  while (start > 0 && !(StyleOf(kids[static_cast<size_t>(start)]) & WS_GROUP)) --start;
  ptrdiff_t end = at + 1;
  while (end < static_cast<ptrdiff_t>(kids.size()) && !(StyleOf(kids[static_cast<size_t>(end)]) & WS_GROUP)) ++end;
  std::vector<HWND> group(kids.begin() + start, kids.begin() + end);
  HWND found = Cycle(group, at - start, previous != FALSE, Usable);
  return found ? found : item;
}

extern "C" BOOL IsDialogMessageW(HWND dlg, LPMSG msg) {
  if (!msg || !IsWindow(dlg) || (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd))) return FALSE;
  HWND focus = GetFocus();
  HWND item = ItemOf(Items(dlg), focus);
  auto pass = [msg] {
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
  };
  if (msg->message == WM_KEYDOWN) {
    UINT code = msg->hwnd != dlg ? DlgCode(msg->hwnd, msg) : 0;
    if (code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) return pass();
    switch (msg->wParam) {
      case VK_TAB:
        if (code & DLGC_WANTTAB) return pass();
        if (GetKeyState(VK_CONTROL) < 0) return pass();
        SendMessageW(dlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0, 0);
        return TRUE;
      case VK_LEFT:
      case VK_UP:
      case VK_RIGHT:
      case VK_DOWN:
        if (code & DLGC_WANTARROWS) return pass();
        MoveInGroup(dlg, item, msg->wParam == VK_LEFT || msg->wParam == VK_UP);
        return TRUE;
      case VK_RETURN:
        PressDefault(dlg, focus && IsChild(dlg, focus) ? focus : nullptr);
        return TRUE;
      case VK_ESCAPE:
        Command(dlg, IDCANCEL, GetDlgItem(dlg, IDCANCEL));
        return TRUE;
      default: return pass();
    }
  }
  if (msg->message == WM_CHAR || msg->message == WM_SYSCHAR) {
    UINT code = msg->hwnd != dlg ? DlgCode(msg->hwnd, msg) : 0;
    bool wants = (code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0;
    auto ch = static_cast<WCHAR>(msg->wParam);
    if ((msg->message == WM_SYSCHAR || !wants) && ch > u' ' && Mnemonic(dlg, item, ch)) return TRUE;
    if (msg->message == WM_CHAR && !wants && (ch == u'\t' || ch == u'\r' || ch == 27)) return TRUE;
    return pass();
  }
  return pass();
}
