// The "ComboBox" control: a selection field (drawn by the box, or an "Edit"
// child) and a list box, shown below the field (CBS_SIMPLE) or dropped down
// as a popup on the screen. The list holds the items; the box keeps the
// field in step with the list's selection and speaks CBN_ to its parent.
#include "platform/window/combobox.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/gdi.h"
#include "platform/window/backend.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/edit.h"
#include "platform/window/input.h"
#include "platform/window/listbox_internal.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

constexpr int kEditId = 1001;
constexpr WCHAR kComboProp[] = u"PlatComboOfList";

// One per box, made in WM_NCCREATE and freed in WM_NCDESTROY. listProc and editProc are the
// children's own procedures, which the box's replacements call for whatever they do not handle.
struct CbState {
  HWND list = nullptr, edit = nullptr;
  WNDPROC listProc = nullptr, editProc = nullptr;
  HFONT font = nullptr;
  int fieldHeight = 0;    // the selection field's item height
  int droppedHeight = 0;  // the box with its dropped list, as created
  bool dropped = false;
  bool focused = false;  // the focus is on the box, its edit or its list
  // Set while the list's scroll bar has the mouse, so the loss of capture does not close the list.
  bool scrolling = false;
  // The selection when the list dropped, or the last one reported or set since. Close goes back to
  // it on cancel and compares with it on OK.
  int selAtDrop = -1;
};

// Null before WM_NCCREATE and after WM_NCDESTROY, so callers reached from messages must check it.
CbState* CbStateOf(HWND h) { return reinterpret_cast<CbState*>(GetWindowLongPtrW(h, 0)); }
DWORD Kind(HWND h) {
  // The low two style bits hold the kind; a box created with neither is treated as simple.
  DWORD k = PlatStyleOf(h) & 3;
  return k ? k : CBS_SIMPLE;
}
HWND ComboOf(HWND listOrEdit) {
  // A dropped list is a popup, so its parent is not a way back to the box and it carries the box's
  // handle as a property. The edit has no such property and is found through its parent.
  HANDLE c = GetPropW(listOrEdit, kComboProp);
  return c ? static_cast<HWND>(c) : GetParent(listOrEdit);
}

int CurSel(const CbState* st) { return static_cast<int>(SendMessageW(st->list, LB_GETCURSEL, 0, 0)); }

// Three pixels above and three below the item; Layout and PaintField use the same inset.
int ClosedHeight(const CbState* st) { return st->fieldHeight + 6; }

// The field with its edge (client coordinates) and the button beside it.
RECT FieldRect(HWND h, const CbState* st) {
  RECT c;
  GetClientRect(h, &c);
  if (Kind(h) == CBS_SIMPLE) return RECT{0, 0, c.right, ClosedHeight(st)};
  // The button takes the right end: with a client width of 120 and a scroll bar 17 wide, the field
  // ends at 101 and the button runs from 101 to 118.
  return RECT{0, 0, c.right - GetSystemMetrics(SM_CXVSCROLL) - 2, c.bottom};
}
RECT ButtonRect(HWND h) {
  RECT c;
  GetClientRect(h, &c);
  return RECT{c.right - 2 - GetSystemMetrics(SM_CXVSCROLL), 2, c.right - 2, c.bottom - 2};
}

void Layout(HWND h, CbState* st) {
  RECT f = FieldRect(h, st);
  // A simple box needs the inset on the right as well. In the other kinds the field already stops
  // at the button.
  if (st->edit) SetWindowPos(st->edit, nullptr, 3, 3, f.right - 3 - (Kind(h) == CBS_SIMPLE ? 3 : 0),
                             f.bottom - 6, SWP_NOZORDER | SWP_NOACTIVATE);
  // A popup list is not placed here; Open works out its place each time it drops.
  if (Kind(h) == CBS_SIMPLE && st->list) {
    RECT c;
    GetClientRect(h, &c);
    SetWindowPos(st->list, nullptr, 0, f.bottom, c.right, std::max(0, static_cast<int>(c.bottom - f.bottom)),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Resize(HWND h, CbState* st) {
  if (Kind(h) != CBS_SIMPLE) {
    RECT w;
    GetWindowRect(h, &w);
    // This passes through WM_WINDOWPOSCHANGING with exactly the closed height, so the remembered
    // dropped height is left as it is.
    SetWindowPos(h, nullptr, 0, 0, w.right - w.left, ClosedHeight(st), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Layout(h, st);
  InvalidateRect(h, nullptr, TRUE);
}

std::u16string ItemText(const CbState* st, int i) {
  LRESULT n = SendMessageW(st->list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  // A negative length means there is no such item. Without LBS_HASSTRINGS the list keeps just a
  // value per item, which must not be read as text.
  if (n < 0 || !(PlatStyleOf(st->list) & LBS_HASSTRINGS)) return {};
  // One extra character takes the terminator that LB_GETTEXT writes; it is cut off again below.
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  SendMessageW(st->list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  return s;
}

// The field shows the list's selection.
void SyncText(HWND h, CbState* st) {
  int i = CurSel(st);
  std::u16string t = i >= 0 ? ItemText(st, i) : u"";
  if (st->edit) {
    SetWindowTextW(st->edit, t.c_str());
    SendMessageW(st->edit, EM_SETSEL, 0, -1);
  } else {
    // Stored by the default procedure directly. The box's own WM_SETTEXT would look the text up in
    // the list, set the selection and come back here.
    DefWindowProcW(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
  InvalidateRect(h, nullptr, TRUE);
}

RECT DroppedScreenRect(HWND h, const CbState* st) {
  RECT w;
  GetWindowRect(h, &w);
  int room = std::max(0, st->droppedHeight - ClosedHeight(st));
  RECT wr, cr;
  GetWindowRect(st->list, &wr);
  GetClientRect(st->list, &cr);
  // What the list's border adds to its client height.
  int frame = (wr.bottom - wr.top) - cr.bottom;
  int item = static_cast<int>(SendMessageW(st->list, LB_GETITEMHEIGHT, 0, 0));
  int content = std::max(item, PlatListBoxContentHeight(st->list)) + frame;
  // At least one item, at most the whole content, otherwise the room asked for at creation. With
  // room 176, items of 16 and a frame of 2, five items give 82, and twenty, needing 322, give 176.
  int height = std::clamp(room, item + frame, std::max(item + frame, content));
  SIZE screen = Plat_ScreenSize();
  // The list goes above the box only if it does not fit below and does fit above.
  if (w.bottom + height > screen.cy && w.top - height >= 0) return RECT{w.left, w.top - height, w.right, w.top};
  return RECT{w.left, w.bottom, w.right, w.bottom + height};
}

void Open(HWND h, CbState* st) {
  if (st->dropped || Kind(h) == CBS_SIMPLE) return;
  // The parent may fill the list in this notification, so the selection and the size are read
  // after it. It may also destroy the box, hence the check that follows.
  PlatNotifyParent(h, CBN_DROPDOWN);
  if (!IsWindow(h)) return;
  st->selAtDrop = CurSel(st);
  RECT r = DroppedScreenRect(h, st);
  SetWindowPos(st->list, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  st->dropped = true;
  PlatListBoxHighlight(st->list, st->selAtDrop);
  // With the capture, a press anywhere reaches the list's procedure, which closes the list when
  // the press is outside it.
  SetCapture(st->list);
  InvalidateRect(h, nullptr, TRUE);
}

// Closes the list; `code` is CBN_SELENDOK, CBN_SELENDCANCEL or 0 (closed by
// a program).
void Close(HWND h, CbState* st, int code) {
  if (!st->dropped) return;
  // Pointer moves and typing may have moved the highlight, so cancelling puts it back first.
  if (code == CBN_SELENDCANCEL) PlatListBoxHighlight(st->list, st->selAtDrop);
  if (code) PlatNotifyParent(h, code);
  // The parent's handler may have destroyed the box or closed the list already.
  if (!IsWindow(h) || !st->dropped) return;
  // Cleared before the capture is released: the resulting WM_CAPTURECHANGED would otherwise come
  // back here as a cancel.
  st->dropped = false;
  if (GetCapture() == st->list) ReleaseCapture();
  ShowWindow(st->list, SW_HIDE);
  InvalidateRect(h, nullptr, TRUE);
  PlatNotifyParent(h, CBN_CLOSEUP);
  // Reported only when the choice differs from the one at the drop. Arrow keys in the dropped list
  // have been reported already and moved selAtDrop along, so they are not reported twice.
  if (code == CBN_SELENDOK && IsWindow(h) && CurSel(st) != st->selAtDrop) {
    SyncText(h, st);
    PlatNotifyParent(h, CBN_SELCHANGE);
  }
}

void FocusIn(HWND h, CbState* st) {
  // The focus can reach the box and then its edit; the parent hears of it once.
  if (st->focused) return;
  st->focused = true;
  InvalidateRect(h, nullptr, TRUE);
  PlatNotifyParent(h, CBN_SETFOCUS);
}

void FocusOut(HWND h, CbState* st, HWND to) {
  // Moves among the box, its edit and its list are not a loss of focus. A null window, when the
  // focus goes to none of the thread's windows, is one.
  if (!st->focused || (to && (to == h || to == st->edit || to == st->list))) return;
  st->focused = false;
  Close(h, st, CBN_SELENDCANCEL);
  InvalidateRect(h, nullptr, TRUE);
  PlatNotifyParent(h, CBN_KILLFOCUS);
}

// While the list is dropped, Enter and Escape close it rather than the
// dialog; Tab still moves on (and the focus leaving closes the list).
LRESULT DroppedKeys(const CbState* st, LPARAM l) {
  const MSG* msg = reinterpret_cast<const MSG*>(l);
  if (!st->dropped || !msg || msg->message != WM_KEYDOWN) return 0;
  // DLGC_WANTMESSAGE makes the dialog code pass this key on to the control instead of pressing a
  // default or cancel button.
  return msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE ? DLGC_WANTMESSAGE : 0;
}

// Bit 29 of a key message's parameter is set while Alt is down; the key state covers messages that
// lack it.
bool AltDown(LPARAM l) { return (l & (1 << 29)) || GetKeyState(VK_MENU) < 0; }

// Keys of the box, from itself or from its edit. True when used.
bool Key(HWND h, CbState* st, WPARAM vk, bool sys, LPARAM l) {
  if (sys) {
    // Of the system keys, Alt with Up or Down is used, and toggles the list. The rest return false
    // and go on to the caller's default handling.
    if ((vk != VK_DOWN && vk != VK_UP) || !AltDown(l) || Kind(h) == CBS_SIMPLE) return false;
    if (st->dropped) Close(h, st, CBN_SELENDOK);
    else Open(h, st);
    return true;
  }
  switch (vk) {
    case VK_F4:
      if (Kind(h) == CBS_SIMPLE) return false;
      if (st->dropped) Close(h, st, CBN_SELENDOK);
      else Open(h, st);
      return true;
    case VK_RETURN:
      // With the list closed, Enter and Escape are left to the caller.
      if (!st->dropped) return false;
      Close(h, st, CBN_SELENDOK);
      return true;
    case VK_ESCAPE:
      if (!st->dropped) return false;
      Close(h, st, CBN_SELENDCANCEL);
      return true;
    case VK_HOME:
    case VK_END:
      // In an edit, Home and End move the text caret, so they go to the list only when there is
      // none.
      if (st->edit) return false;
      [[fallthrough]];
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
      // The list moves its selection and tells the box (LBN_SELCHANGE).
      SendMessageW(st->list, WM_KEYDOWN, vk, l);
      return true;
    default: return false;
  }
}

void PaintField(HWND h, CbState* st, HDC dc) {
  RECT c;
  GetClientRect(h, &c);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  const DWORD kind = Kind(h);
  // A simple box paints just its field, since the list child covers the area below.
  RECT edge = kind == CBS_SIMPLE ? FieldRect(h, st) : c;
  FillRect(dc, &edge, GetSysColorBrush(enabled || kind == CBS_DROPDOWNLIST ? COLOR_WINDOW : COLOR_BTNFACE));
  DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
  if (kind == CBS_SIMPLE) return;
  RECT b = ButtonRect(h);
  DrawFrameControl(dc, &b, DFC_SCROLL,
                   DFCS_SCROLLCOMBOBOX | (st->dropped ? DFCS_PUSHED : 0u) | (enabled ? 0u : DFCS_INACTIVE));
  // In the other kinds the edit child paints the text.
  if (kind != CBS_DROPDOWNLIST) return;
  RECT f = FieldRect(h, st);
  RECT item{3, 3, f.right - 1, f.bottom - 3};
  // While the list is dropped it shows the highlight, so the field does not.
  const bool hot = st->focused && !st->dropped;
  int sel = CurSel(st);
  if (PlatStyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    // With no selection the item id is -1 cast to unsigned and the item data is 0; the parent's
    // drawing code must expect that.
    DRAWITEMSTRUCT dis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(h)), static_cast<UINT>(sel), ODA_DRAWENTIRE,
                       ODS_COMBOBOXEDIT | (hot ? ODS_SELECTED | ODS_FOCUS : 0u) | (enabled ? 0u : ODS_DISABLED),
                       h, dc, item,
                       sel >= 0 ? static_cast<ULONG_PTR>(SendMessageW(st->list, LB_GETITEMDATA, sel, 0)) : 0};
    // The parent draws the whole item, so the text, highlight and focus rectangle below are
    // skipped.
    if (HWND p = GetParent(h)) SendMessageW(p, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return;
  }
  if (hot) FillRect(dc, &item, GetSysColorBrush(COLOR_HIGHLIGHT));
  HGDIOBJ old = SelectObject(dc, st->font ? st->font : GetStockObject(SYSTEM_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  std::u16string t = sel >= 0 ? ItemText(st, sel) : u"";
  RECT tr{item.left + 2, item.top, item.right, item.bottom};
  DrawTextW(dc, t.c_str(), static_cast<int>(t.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  if (hot) DrawFocusRect(dc, &item);
}

// The box's list: a dropped list follows the pointer and closes on a click;
// a simple box's list leaves the focus in the edit.
LRESULT CALLBACK ComboListProc(HWND lb, UINT m, WPARAM w, LPARAM l) {
  HWND h = ComboOf(lb);
  CbState* st = h ? CbStateOf(h) : nullptr;
  if (!st) return DefWindowProcW(lb, m, w, l);
  WNDPROC base = st->listProc;
  if (Kind(h) == CBS_SIMPLE) {
    if ((m == WM_LBUTTONDOWN || m == WM_LBUTTONDBLCLK) && GetFocus() != st->edit) SetFocus(st->edit);
    return CallWindowProcW(base, lb, m, w, l);
  }
  POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  RECT c;
  GetClientRect(lb, &c);
  const bool inside = PtInRect(&c, p) != FALSE;
  switch (m) {
    // A click in the popup must not activate it, or the focus would leave the box and close the
    // list.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_MOUSEMOVE:
      if (st->dropped && inside) {
        LRESULT hit = SendMessageW(lb, LB_ITEMFROMPOINT, 0, l);
        // A nonzero high word means the point is on no item; otherwise the low word is the item's
        // index.
        if (!HIWORD(hit)) PlatListBoxHighlight(lb, LOWORD(hit));
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!st->dropped) return 0;
      if (inside) {
        LRESULT hit = SendMessageW(lb, LB_ITEMFROMPOINT, 0, l);
        // Pressing only highlights. The choice is made when the button goes up over an item.
        if (!HIWORD(hit)) PlatListBoxHighlight(lb, LOWORD(hit));
        return 0;
      }
      POINT s = p;
      ClientToScreen(lb, &s);
      RECT wr;
      GetWindowRect(lb, &wr);
      // Inside the window but outside its client area means the border or the scroll bar.
      if (PtInRect(&wr, s)) {
        // The list's own scroll bar: its mouse loop runs, then the list
        // takes the mouse back.
        st->scrolling = true;
        ReleaseCapture();
        LPARAM sl = MAKELPARAM(static_cast<WORD>(s.x), static_cast<WORD>(s.y));
        LRESULT ht = SendMessageW(lb, WM_NCHITTEST, 0, sl);
        // With the capture held, the system sends client messages only, so the hit test and the
        // non-client press are made by hand.
        SendMessageW(lb, WM_NCLBUTTONDOWN, static_cast<WPARAM>(ht), sl);
        st->scrolling = false;
        // The box may have gone away or closed during the scroll bar's loop.
        if (IsWindow(h) && st->dropped) SetCapture(lb);
        return 0;
      }
      Close(h, st, CBN_SELENDCANCEL);
      return 0;
    }
    case WM_LBUTTONUP:
      // Letting go outside the list or below its last item keeps it open. This also covers the
      // release of the click that opened the list, which arrives here because of the capture.
      if (st->dropped && inside && HIWORD(SendMessageW(lb, LB_ITEMFROMPOINT, 0, l)) == 0) Close(h, st, CBN_SELENDOK);
      return 0;
    case WM_CAPTURECHANGED:
      // Another window has taken the mouse. The list taking its own capture again does not count.
      if (st->dropped && !st->scrolling && reinterpret_cast<HWND>(l) != lb) Close(h, st, CBN_SELENDCANCEL);
      return 0;
    default: return CallWindowProcW(base, lb, m, w, l);
  }
}

// The box's edit: list keys go to the box; focus moves are the box's.
LRESULT CALLBACK ComboEditProc(HWND e, UINT m, WPARAM w, LPARAM l) {
  HWND h = ComboOf(e);
  CbState* st = h ? CbStateOf(h) : nullptr;
  if (!st) return DefWindowProcW(e, m, w, l);
  WNDPROC base = st->editProc;
  switch (m) {
    case WM_GETDLGCODE:
      // The edit's own answer is kept and extended, so a dialog leaves the arrows to the box.
      return CallWindowProcW(base, e, m, w, l) | DLGC_WANTARROWS | DroppedKeys(st, l);
    case WM_KEYDOWN:
      if (Key(h, st, w, false, l)) return 0;
      break;
    case WM_SYSKEYDOWN:
      if (Key(h, st, w, true, l)) return 0;
      break;
    case WM_CHAR:
      // These characters follow keys that are the box's or the dialog's business, so the edit does
      // not get them.
      if (w == u'\r' || w == 27 || w == u'\t') return 0;
      break;
    case WM_SETFOCUS: {
      // The edit handles the focus first, so it is in its focused state when the parent is
      // notified.
      LRESULT r = CallWindowProcW(base, e, m, w, l);
      FocusIn(h, st);
      return r;
    }
    case WM_KILLFOCUS: {
      LRESULT r = CallWindowProcW(base, e, m, w, l);
      FocusOut(h, st, reinterpret_cast<HWND>(w));
      return r;
    }
    default: break;
  }
  return CallWindowProcW(base, e, m, w, l);
}

void Create(HWND h, CbState* st, const CREATESTRUCTW* cs) {
  const DWORD style = PlatStyleOf(h), kind = Kind(h);
  if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
    // Item id -1 asks the parent for the field's height. The font's line height is the answer if
    // the parent leaves it alone, and the result is held within 1 to 255.
    MEASUREITEMSTRUCT mis{ODT_COMBOBOX, static_cast<UINT>(GetDlgCtrlID(h)), static_cast<UINT>(-1), 0,
                          static_cast<UINT>(PlatFontLineHeight(h, nullptr)), 0};
    if (HWND p = GetParent(h)) SendMessageW(p, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    st->fieldHeight = static_cast<int>(std::clamp<UINT>(mis.itemHeight, 1, 255));
  } else {
    st->fieldHeight = PlatFontLineHeight(h, nullptr) + 2;
  }
  // The height asked for at creation includes the dropped list; Resize at the end shrinks the
  // window to the field alone.
  st->droppedHeight = cs->cy;
  DWORD ls = WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE));
  if (style & CBS_SORT) ls |= LBS_SORT;
  // An owner-drawn list holds strings only on request; any other list always does.
  if ((style & CBS_HASSTRINGS) || !(style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))) ls |= LBS_HASSTRINGS;
  if (kind == CBS_SIMPLE) st->list = PlatCreateComboList(h, ls | WS_CHILD | WS_VISIBLE | WS_BORDER, 0, h);
  else
    st->list = PlatCreateComboList(h, ls | WS_POPUP | WS_BORDER, WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                                   nullptr);
  if (st->list) {
    // The replacement procedure finds the box through this property, so it is set before the
    // procedure is put in.
    SetPropW(st->list, kComboProp, h);
    st->listProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(st->list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboListProc)));
  }
  if (kind != CBS_DROPDOWNLIST) {
    DWORD es = WS_CHILD | WS_VISIBLE | ((style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0);
    st->edit = CreateWindowExW(0, u"Edit", cs->lpszName ? cs->lpszName : u"", es, 0, 0, 10, 10, h,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kEditId)), nullptr, nullptr);
    if (st->edit)
      st->editProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(st->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ComboEditProc)));
  }
  // Gives the children their real places; the edit was created at a nominal 10 by 10.
  Resize(h, st);
}

LRESULT SetItemHeight(HWND h, CbState* st, WPARAM w, LPARAM l) {
  int ih = LOWORD(l);
  if (ih <= 0 || ih > 255) return CB_ERR;
  // Index -1 means the selection field, which changes the box's own height. Other indices go to
  // the list.
  if (static_cast<INT_PTR>(w) == -1) {
    st->fieldHeight = ih;
    Resize(h, st);
    return CB_OKAY;
  }
  return SendMessageW(st->list, LB_SETITEMHEIGHT, w, l) == LB_ERR ? CB_ERR : CB_OKAY;
}

LRESULT ComboMessage(HWND h, CbState* st, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case CB_ADDSTRING: return SendMessageW(st->list, LB_ADDSTRING, w, l);
    case CB_INSERTSTRING: return SendMessageW(st->list, LB_INSERTSTRING, w, l);
    case CB_DELETESTRING: {
      // Compared before the deletion, which can shift the indices or clear the selection.
      bool wasSel = CurSel(st) == static_cast<int>(static_cast<INT_PTR>(w));
      LRESULT r = SendMessageW(st->list, LB_DELETESTRING, w, l);
      // Text in an edit may be the user's own, so it stays when its item goes.
      if (r >= 0 && wasSel && !st->edit) SyncText(h, st);
      return r;
    }
    case CB_RESETCONTENT:
      SendMessageW(st->list, LB_RESETCONTENT, 0, 0);
      SyncText(h, st);
      return CB_OKAY;
    case CB_GETCOUNT: return SendMessageW(st->list, LB_GETCOUNT, 0, 0);
    case CB_GETLBTEXT: return SendMessageW(st->list, LB_GETTEXT, w, l);
    case CB_GETLBTEXTLEN: return SendMessageW(st->list, LB_GETTEXTLEN, w, l);
    case CB_GETITEMDATA: return SendMessageW(st->list, LB_GETITEMDATA, w, l);
    case CB_SETITEMDATA: return SendMessageW(st->list, LB_SETITEMDATA, w, l);
    case CB_FINDSTRING: return SendMessageW(st->list, LB_FINDSTRING, w, l);
    case CB_FINDSTRINGEXACT: return SendMessageW(st->list, LB_FINDSTRINGEXACT, w, l);
    case CB_GETCURSEL: return CurSel(st);
    case CB_SETCURSEL: {
      LRESULT r = SendMessageW(st->list, LB_SETCURSEL, w, 0);
      // Clearing with -1 makes the list answer with an error although it worked, so the field is
      // brought in step in that case too.
      if (r >= 0 || static_cast<INT_PTR>(w) == -1) {
        SyncText(h, st);
        // A choice made by the program becomes the new starting point, so closing the list does
        // not report it as the user's.
        st->selAtDrop = CurSel(st);
      }
      return r;
    }
    case CB_SELECTSTRING: {
      LRESULT r = SendMessageW(st->list, LB_SELECTSTRING, w, l);
      if (r >= 0) SyncText(h, st);
      return r;
    }
    case CB_SHOWDROPDOWN:
      if (w) Open(h, st);
      else Close(h, st, 0);
      return TRUE;
    case CB_GETDROPPEDSTATE: return st->dropped ? TRUE : FALSE;
    case CB_LIMITTEXT:
      if (!st->edit) return CB_ERR;
      SendMessageW(st->edit, EM_LIMITTEXT, w, 0);
      return TRUE;
    case CB_SETEDITSEL:
      if (!st->edit) return CB_ERR;
      // Both ends are sign-extended from 16 bits: 0xFFFF becomes -1, which the edit takes as no
      // selection at the start and as the text's end at the end.
      SendMessageW(st->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<INT_PTR>(static_cast<short>(LOWORD(l)))),
                   static_cast<short>(HIWORD(l)));
      return TRUE;
    case CB_GETEDITSEL:
      if (!st->edit) return CB_ERR;
      return SendMessageW(st->edit, EM_GETSEL, w, l);
    case CB_SETITEMHEIGHT: return SetItemHeight(h, st, w, l);
    case CB_GETITEMHEIGHT:
      if (static_cast<INT_PTR>(w) == -1) return st->fieldHeight;
      return SendMessageW(st->list, LB_GETITEMHEIGHT, w, 0);
    case CB_GETDROPPEDCONTROLRECT: {
      if (!l) return CB_ERR;
      RECT r;
      GetWindowRect(h, &r);
      // Gives the height reserved for the dropped box, not the possibly shorter one
      // DroppedScreenRect would show.
      if (Kind(h) != CBS_SIMPLE) r.bottom = r.top + std::max(st->droppedHeight, ClosedHeight(st));
      *reinterpret_cast<RECT*>(l) = r;
      return TRUE;
    }
    default: return CB_ERR;
  }
}

// What the list and the edit tell the box.
void ChildCommand(HWND h, CbState* st, WORD code, HWND from) {
  if (from == st->list) {
    if (code == LBN_SELCHANGE) {
      SyncText(h, st);
      // Reported right below, so it becomes the value that Close compares with and that a cancel
      // returns to.
      if (st->dropped) st->selAtDrop = CurSel(st);
      PlatNotifyParent(h, CBN_SELCHANGE);
    } else if (code == LBN_DBLCLK) {
      PlatNotifyParent(h, CBN_DBLCLK);
    } else if (code == static_cast<WORD>(LBN_ERRSPACE)) {
      PlatNotifyParent(h, CBN_ERRSPACE);
    }
  } else if (from == st->edit && code == EN_CHANGE) {
    PlatNotifyParent(h, CBN_EDITUPDATE);
    PlatNotifyParent(h, CBN_EDITCHANGE);
    // Either notification may have destroyed the box.
    if (IsWindow(h) && st->dropped) {
      int n = GetWindowTextLengthW(st->edit);
      std::u16string t(static_cast<size_t>(n) + 1, u'\0');
      GetWindowTextW(st->edit, t.data(), n + 1);
      // Starting at -1 searches from the first item for one that begins with the typed text. It is
      // only highlighted; the edit keeps what was typed.
      LRESULT i = SendMessageW(st->list, LB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(t.c_str()));
      if (i >= 0) PlatListBoxHighlight(st->list, static_cast<int>(i));
    }
  }
}

LRESULT CALLBACK ComboBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  CbState* st = CbStateOf(h);
  if (!st && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
  // The box's own messages form one range of numbers. Without a list they fail here, so
  // ComboMessage can rely on having one.
  if (m >= CB_GETEDITSEL && m <= CB_FINDSTRINGEXACT) return st && st->list ? ComboMessage(h, st, m, w, l) : CB_ERR;
  switch (m) {
    case WM_NCCREATE:
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new CbState));
      return DefWindowProcW(h, m, w, l);
    case WM_CREATE:
      Create(h, st, reinterpret_cast<const CREATESTRUCTW*>(l));
      // Returning -1 makes the creation fail, as a box cannot work without its list. A missing
      // edit is tolerated.
      return st->list ? 0 : -1;
    case WM_DESTROY:
      if (st->dropped) Close(h, st, 0);
      // The children outlive the box's state: they go back to their own
      // procedures so that they still free theirs.
      if (st->edit) SetWindowLongPtrW(st->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(st->editProc));
      if (st->list) {
        SetWindowLongPtrW(st->list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(st->listProc));
        // A popup list is not a child, so it is not destroyed along with the box.
        if (Kind(h) != CBS_SIMPLE) DestroyWindow(st->list);
      }
      // The state lives on until WM_NCDESTROY; with these null, late box messages answer CB_ERR.
      st->list = st->edit = nullptr;
      return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY:
      delete st;
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, m, w, l);
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(l);
      // Asked heights count the dropped list: the box keeps its field's.
      if (st && st->list && wp && !(wp->flags & SWP_NOSIZE) && Kind(h) != CBS_SIMPLE && wp->cy != ClosedHeight(st)) {
        // With a closed height of 24, asking for 200 keeps 200 for the drop and makes the window
        // 24 high. Asking for 10 also gives 24 but leaves the dropped height alone.
        if (wp->cy > ClosedHeight(st)) st->droppedHeight = wp->cy;
        wp->cy = ClosedHeight(st);
      }
      return DefWindowProcW(h, m, w, l);
    }
    case WM_SIZE: Layout(h, st); return 0;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      if (st->edit) SendMessageW(st->edit, WM_SETFONT, w, l);
      SendMessageW(st->list, WM_SETFONT, w, l);
      // An owner-drawn field keeps the height its parent measured.
      if (!(PlatStyleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)))
        st->fieldHeight = PlatFontLineHeight(h, st->font) + 2;
      Resize(h, st);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETTEXT:
      if (st->edit) return SendMessageW(st->edit, m, w, l);
      // Without an edit the text can only be that of an item, so setting it selects the exact
      // match and fails when there is none.
      if (LRESULT i = SendMessageW(st->list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), l); i >= 0) {
        ComboMessage(h, st, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
        return TRUE;
      }
      return CB_ERR;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      if (st && st->edit) return SendMessageW(st->edit, m, w, l);
      return DefWindowProcW(h, m, w, l);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | DroppedKeys(st, l);
    case WM_SETFOCUS:
      if (st->edit) {
        // The edit's procedure calls FocusIn. The box's own WM_KILLFOCUS names the edit as the
        // receiver, so FocusOut ignores it.
        SetFocus(st->edit);
        SendMessageW(st->edit, EM_SETSEL, 0, -1);
      } else {
        FocusIn(h, st);
      }
      return 0;
    case WM_KILLFOCUS: FocusOut(h, st, reinterpret_cast<HWND>(w)); return 0;
    case WM_ENABLE:
      if (st->edit) EnableWindow(st->edit, static_cast<BOOL>(w));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      HWND target = st->edit ? st->edit : h;
      if (GetFocus() != target) SetFocus(target);
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      RECT b = ButtonRect(h);
      // A box without an edit opens from a click anywhere on it; with one, only the button does
      // it, so that clicks can place the text caret.
      if (Kind(h) == CBS_DROPDOWNLIST || (Kind(h) == CBS_DROPDOWN && PtInRect(&b, p))) {
        if (st->dropped) Close(h, st, CBN_SELENDOK);
        else Open(h, st);
      }
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (st->dropped) return SendMessageW(st->list, m, w, l);
      // With the list closed, each wheel message moves the selection by one item, whatever its
      // distance.
      Key(h, st, GET_WHEEL_DELTA_WPARAM(w) > 0 ? VK_UP : VK_DOWN, false, 0);
      return 0;
    case WM_KEYDOWN:
      if (!Key(h, st, w, false, l)) return DefWindowProcW(h, m, w, l);
      return 0;
    case WM_SYSKEYDOWN:
      if (!Key(h, st, w, true, l)) return DefWindowProcW(h, m, w, l);
      return 0;
    case WM_CHAR:
      // Type-ahead in the list chooses the item.
      if (!st->edit && w >= u' ') SendMessageW(st->list, WM_CHAR, w, l);
      return 0;
    case WM_COMMAND:
      ChildCommand(h, st, HIWORD(w), reinterpret_cast<HWND>(l));
      return 0;
    // Claims the background is done: PaintField fills the field itself, which avoids a flash
    // between erasing and painting.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      PaintField(h, st, dc);
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

void PlatRegisterComboBoxClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The extra bytes hold the CbState pointer, and CS_DBLCLKS is what makes the double-click
    // messages handled above arrive.
    PlatRegisterSystemClass(WC_COMBOBOXW, ComboBoxProc, CS_DBLCLKS, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW),
                            nullptr);
  });
}
