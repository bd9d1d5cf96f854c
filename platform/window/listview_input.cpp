// The list view's mouse and keyboard: selection by click, Ctrl and Shift,
// drags started on an item, keyboard navigation and type-ahead, label
// editing in an Edit child, and info tips.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gdi.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/input.h"
#include "platform/window/listlike_internal.h"
#include "platform/window/listview_internal.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/scrollbar.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {


bool Multi(HWND h) { return !(PlatStyleOf(h) & LVS_SINGLESEL); }

// Selects only `item` (none for -1), gives it the focus and makes it the mark.
void SelectSole(HWND h, LvState* st, int item) {
  // LvSetState is called only for items that are selected now, and `item` itself is skipped so it
  // isn't cleared and then set again.
  for (int i = 0; i < LvCount(st); ++i)
    if (i != item && (st->items[i].state & LVIS_SELECTED)) LvSetState(h, st, i, 0, LVIS_SELECTED);
  // For -1 the focus and the mark keep their old values, so a later Shift+click still extends from
  // the old mark.
  if (item >= 0) {
    LvSetState(h, st, item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    st->mark = item;
  }
}

// Selects every item between the two ends, in either direction, and leaves st->mark alone so the
// range can be redrawn from the same anchor. With the mark at 5, Shift+click on 2 selects 2 to 5;
// Shift+click on 7 then selects 5 to 7 and clears 2 to 4.
void SelectRange(HWND h, LvState* st, int from, int to, bool keepOthers) {
  const int lo = std::min(from, to), hi = std::max(from, to);
  for (int i = 0; i < LvCount(st); ++i) {
    const bool in = i >= lo && i <= hi;
    if (in) LvSetState(h, st, i, LVIS_SELECTED, LVIS_SELECTED);
    else if (!keepOthers && (st->items[i].state & LVIS_SELECTED)) LvSetState(h, st, i, 0, LVIS_SELECTED);
  }
  // The focus goes to the moving end, not to the higher index, because Target() steps from it on
  // the next key.
  LvSetState(h, st, to, LVIS_FOCUSED, LVIS_FOCUSED);
}

int SelectedCount(const LvState* st) {
  return static_cast<int>(std::count_if(st->items.begin(), st->items.end(),
                                        [](const LvItem& it) { return (it.state & LVIS_SELECTED) != 0; }));
}

// `item` may be -1 for a click on empty space; lParam then stays 0.
void NotifyClick(HWND h, UINT code, int item, int sub, POINT p, WPARAM keys) {
  NMITEMACTIVATE nm{};
  nm.iItem = item;
  nm.iSubItem = sub;
  nm.ptAction = p;
  LvState* st = LvStateOf(h);
  if (st && item >= 0 && item < LvCount(st)) nm.lParam = st->items[item].param;
  nm.uKeyFlags = ((keys & MK_CONTROL) ? 1U : 0U) | ((keys & MK_SHIFT) ? 2U : 0U);
  LvNotify(h, code, &nm.hdr);
}

void ListviewInputEndEdit(HWND list, bool commit) { LvEndEdit(list, LvStateOf(list), commit); }

// False once `ending` is set, so an edit that is being closed no longer counts as active.
bool ListviewInputEditing(HWND list, HWND edit) {
  LvState* st = LvStateOf(list);
  return st && st->edit == edit && !st->ending;
}

// Stands in front of the Edit's own procedure, kept in st->editProc. LvEndEdit clears that field
// only after DestroyWindow, so the Edit's last messages still reach its own procedure.
LRESULT CALLBACK LabelEditProc(HWND edit, UINT m, WPARAM w, LPARAM l) {
  HWND list = GetParent(edit);
  LvState* st = list ? LvStateOf(list) : nullptr;
  if (!st || !st->editProc) return DefWindowProcW(edit, m, w, l);
  return PlatLabelEditMessage(edit, m, w, l, st->editProc, list, ListviewInputEndEdit, ListviewInputEditing);
}

int Target(HWND h, LvState* st, WPARAM vk) {
  const int n = LvCount(st);
  if (n == 0) return -1;
  const int from = st->focus >= 0 ? st->focus : 0;
  if (st->focus < 0 && vk != VK_END && vk != VK_NEXT) return 0;
  const DWORD view = LvView(h);
  const int rpc = LvRowsPerColumn(h, st), cpr = LvCellsPerRow(h, st), page = LvPerPage(h, st);
  int to = from;
  switch (vk) {
    // Icon view fills rows, so up and down move by a row's worth of cells. With 4 cells per row,
    // Down from 6 gives 10 and Right gives 7. In the list layout Left and Right jump a column
    // instead: with 10 rows, Right from 6 gives 16.
    case VK_UP: to = from - (view == LVS_ICON ? cpr : 1); break;
    case VK_DOWN: to = from + (view == LVS_ICON ? cpr : 1); break;
    case VK_LEFT:
      if (view == LVS_REPORT) return -2;
      to = from - (view == LVS_ICON ? 1 : rpc);
      break;
    case VK_RIGHT:
      if (view == LVS_REPORT) return -2;
      to = from + (view == LVS_ICON ? 1 : rpc);
      break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_PRIOR:
      if (view == LVS_REPORT) {
        // The first Page Up goes to the top row shown, the next goes back a page less one row.
        // With top 20 and a page of 10, 25 goes to 20, and 20 goes to 11.
        const int firstShown = st->top;
        to = from > firstShown ? firstShown : from - (page - 1);
      } else {
        to = from - page;
      }
      break;
    case VK_NEXT:
      if (view == LVS_REPORT) {
        // The mirror of Page Up: with top 20 and a page of 10, 25 goes to 29, and 29 goes to 38.
        // The min keeps the last row within a list that doesn't fill the page.
        const int lastShown = std::min(n - 1, st->top + page - 1);
        to = from < lastShown ? lastShown : from + (page - 1);
      } else {
        to = from + page;
      }
      break;
    default: return -1;
  }
  // Steps past an end stop at that end: with 10 items, 7 + 4 = 11 becomes 9. The early return for
  // an empty list keeps the upper bound from falling below 0.
  return std::clamp(to, 0, n - 1);
}

}  // namespace

// Selects at the press, then records the item, button and point that LvMouseMove needs to detect a
// drag and LvButtonUp needs to finish the click. `button` is 1 for left and 2 for right.
void LvButtonDown(HWND h, LvState* st, LPARAM l, WPARAM keys, int button, bool dbl) {
  if (st->edit) LvEndEdit(h, st, true);
  // Read before SetFocus, so a click that only brings the focus to the list can't count as the
  // second click that edits a label.
  const bool hadFocus = GetFocus() == h;
  if (!hadFocus) SetFocus(h);
  LVHITTESTINFO hit{};
  hit.pt = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  const int item = LvHitTest(h, st, &hit, false);
  const bool ctrl = (keys & MK_CONTROL) != 0, shift = (keys & MK_SHIFT) != 0;
  st->deferSole = false;
  // On empty space the click is reported at the press itself, since no press is recorded for
  // LvButtonUp to act on. Ctrl or Shift keeps the selection.
  if (item < 0) {
    if (!ctrl && !shift) SelectSole(h, st, -1);
    if (dbl) NotifyClick(h, button == 1 ? NM_DBLCLK : NM_RDBLCLK, -1, 0, hit.pt, keys);
    else NotifyClick(h, button == 1 ? NM_CLICK : NM_RCLICK, -1, 0, hit.pt, keys);
    return;
  }
  // A press on an item's check box turns it over; so does a quick second
  // press, which arrives as a double-click.
  if (button == 1 && (st->exStyle & LVS_EX_CHECKBOXES) && hit.flags == LVHT_ONITEMSTATEICON) {
    // The state image index sits in the bits from 12 up: 0x2000 gives 2, which turns into 1. An
    // index of 0 or 1 turns into 2.
    const UINT image = (st->items[item].state & LVIS_STATEIMAGEMASK) >> 12;
    LvSetState(h, st, item, INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2), LVIS_STATEIMAGEMASK);
  }
  const LvItem& it = st->items[item];
  // Must be worked out before the branches below, which may make this item the sole selection
  // themselves.
  st->pressWasSole = hadFocus && (it.state & LVIS_SELECTED) && st->focus == item && SelectedCount(st) == 1;
  if (button == 2) {
    // A right press on a selected item moves only the focus, so a multiple selection survives for
    // whatever the parent does with it.
    if (!(it.state & LVIS_SELECTED)) SelectSole(h, st, item);
    else LvSetState(h, st, item, LVIS_FOCUSED, LVIS_FOCUSED);
  } else if (ctrl && Multi(h)) {
    LvSetState(h, st, item, (it.state & LVIS_SELECTED) ? LVIS_FOCUSED : LVIS_SELECTED | LVIS_FOCUSED,
               LVIS_SELECTED | LVIS_FOCUSED);
    st->mark = item;
  } else if (shift && Multi(h)) {
    // Without a mark the range is just the pressed item.
    SelectRange(h, st, st->mark >= 0 ? st->mark : item, item, false);
  } else if ((it.state & LVIS_SELECTED) && SelectedCount(st) > 1) {
    // This press may start a drag of the whole selection, so the others stay selected for now.
    // LvButtonUp narrows it to this item if the button comes up over it with no drag.
    LvSetState(h, st, item, LVIS_FOCUSED, LVIS_FOCUSED);
    st->deferSole = true;
  } else {
    SelectSole(h, st, item);
  }
  LvEnsureVisible(h, st, item);
  if (dbl) {
    // The second press selects as the first did, then activates.
    st->deferSole = false;
    NotifyClick(h, button == 1 ? NM_DBLCLK : NM_RDBLCLK, item, hit.iSubItem, hit.pt, keys);
    // The parent may have destroyed the list while handling the double-click. Returning before a
    // press is recorded also means this press starts no drag.
    if (button == 1 && IsWindow(h)) NotifyClick(h, LVN_ITEMACTIVATE, item, hit.iSubItem, hit.pt, keys);
    return;
  }
  st->pressItem = item;
  st->pressButton = button;
  st->pressAt = hit.pt;
  // Capture keeps moves and the release coming here even when the pointer leaves the window.
  SetCapture(h);
}

void LvMouseMove(HWND h, LvState* st, LPARAM l) {
  const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  // One TrackMouseEvent request gives one hover, so `tracking` stops a new request on each move
  // until LvShowInfoTip clears it.
  if ((st->exStyle & LVS_EX_INFOTIP) && !st->tracking) {
    TRACKMOUSEEVENT tme{sizeof tme, TME_HOVER | TME_LEAVE, h, HOVER_DEFAULT};
    st->tracking = TrackMouseEvent(&tme) != FALSE;
  }
  if (st->tip && st->tipItem >= 0) {
    LVHITTESTINFO hit{};
    hit.pt = p;
    if (LvHitTest(h, st, &hit, false) != st->tipItem) LvHideInfoTip(st);
  }
  if (!st->pressButton || st->pressItem < 0) return;
  // Going beyond the limit on either axis is enough. If SM_CXDRAG is 4, a shift of 4 pixels is
  // still a click and 5 is a drag.
  if (std::abs(p.x - st->pressAt.x) <= GetSystemMetrics(SM_CXDRAG) &&
      std::abs(p.y - st->pressAt.y) <= GetSystemMetrics(SM_CYDRAG))
    return;
  // A drag: the parent takes over from here.
  const int item = st->pressItem, button = st->pressButton;
  // The press is forgotten and the capture released before the parent is told, because its handler
  // may run a drag with a capture of its own. The later release then finds no matching press in
  // LvButtonUp.
  st->pressButton = 0;
  st->pressItem = -1;
  st->deferSole = false;
  if (GetCapture() == h) ReleaseCapture();
  LvNotifyItem(h, button == 1 ? LVN_BEGINDRAG : LVN_BEGINRDRAG, item, 0, st->pressAt);
}

void LvButtonUp(HWND h, LvState* st, LPARAM l, int button) {
  // Drops a release with no matching press, such as the one after a drag has begun.
  if (st->pressButton != button) return;
  const int item = st->pressItem;
  const bool wasSole = st->pressWasSole;
  st->pressButton = 0;
  st->pressItem = -1;
  if (GetCapture() == h) ReleaseCapture();
  LVHITTESTINFO hit{};
  hit.pt = POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  const int over = LvHitTest(h, st, &hit, false);
  if (st->deferSole) {
    st->deferSole = false;
    if (over == item) SelectSole(h, st, item);
  }
  // Names the item that was pressed, even if the pointer slid onto another within the drag limit;
  // the point and subitem are those of the release.
  NotifyClick(h, button == 1 ? NM_CLICK : NM_RCLICK, item, hit.iSubItem, hit.pt, 0);
  // A second click on the one selected item's label edits it.
  if (button == 1 && wasSole && over == item && (hit.flags & LVHT_ONITEMLABEL) && (PlatStyleOf(h) & LVS_EDITLABELS))
    LvEditLabel(h, st, item);
}

void LvKeyDown(HWND h, LvState* st, WPARAM vk) {
  NMLVKEYDOWN nm{};
  nm.wVKey = static_cast<WORD>(vk);
  LvNotify(h, LVN_KEYDOWN, &nm.hdr);
  // The parent's handler may have destroyed the list or its state, so `st` can't be used until
  // this is checked.
  if (!IsWindow(h) || LvStateOf(h) != st) return;
  const bool ctrl = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0;
  switch (vk) {
    case VK_F2:
      if ((PlatStyleOf(h) & LVS_EDITLABELS) && st->focus >= 0) LvEditLabel(h, st, st->focus);
      return;
    case VK_RETURN: {
      NMHDR note{};
      LvNotify(h, NM_RETURN, &note);
      if (st->focus >= 0) NotifyClick(h, LVN_ITEMACTIVATE, st->focus, 0, POINT{}, 0);
      return;
    }
    case VK_SPACE:
      if (st->focus < 0) return;
      // Ctrl+Space toggles the focused item; plain Space only adds it, leaving other selected
      // items alone. Both move the mark there.
      if (ctrl && Multi(h)) {
        const bool on = (st->items[st->focus].state & LVIS_SELECTED) != 0;
        LvSetState(h, st, st->focus, on ? 0 : LVIS_SELECTED, LVIS_SELECTED);
      } else {
        LvSetState(h, st, st->focus, LVIS_SELECTED, LVIS_SELECTED);
      }
      st->mark = st->focus;
      return;
    default: break;
  }
  const int to = Target(h, st, vk);
  if (to == -2) {  // sideways in report view scrolls
    SendMessageW(h, WM_HSCROLL, vk == VK_LEFT ? SB_LINEUP : SB_LINEDOWN, 0);
    return;
  }
  if (to < 0) return;
  // Shift extends from the mark, and Ctrl with it keeps items outside the range. Ctrl alone moves
  // just the focus, which lets Ctrl+Space pick scattered items.
  if (shift && Multi(h)) SelectRange(h, st, st->mark >= 0 ? st->mark : to, to, ctrl);
  else if (ctrl && Multi(h)) LvSetState(h, st, to, LVIS_FOCUSED, LVIS_FOCUSED);
  else SelectSole(h, st, to);
  LvEnsureVisible(h, st, to);
}

void LvChar(HWND h, LvState* st, WCHAR ch) {
  const int n = LvCount(st);
  std::u16string prefix;
  bool stepPast = false;
  if (n == 0 || !PlatTypeAheadAdd(&st->typeAhead, ch, &prefix, &stepPast)) return;
  // Searches the text of column 0. If nothing matches, the selection and focus stay as they are.
  const int found = PlatTypeAheadFind(n, st->focus, stepPast, prefix, [&](int i) { return LvText(h, st, i, 0); });
  if (found < 0) return;
  SelectSole(h, st, found);
  LvEnsureVisible(h, st, found);
}

// Returns the new Edit, or null when the index is out of range, the parent refuses, or the window
// can't be created.
HWND LvEditLabel(HWND h, LvState* st, int item) {
  if (item < 0 || item >= LvCount(st)) return nullptr;
  // The state has room for one edit only, so an earlier one is committed first.
  if (st->edit) LvEndEdit(h, st, true);
  if (GetFocus() != h) SetFocus(h);
  LvEnsureVisible(h, st, item);
  std::u16string text = LvText(h, st, item, 0);
  NMLVDISPINFOW info{};
  info.item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_STATE;
  info.item.iItem = item;
  info.item.pszText = text.data();
  info.item.cchTextMax = static_cast<int>(text.size()) + 1;
  info.item.lParam = st->items[item].param;
  info.item.state = st->items[item].state;
  // A nonzero answer from the parent forbids the edit.
  if (LvNotify(h, LVN_BEGINLABELEDITW, &info.hdr)) return nullptr;
  // The handler may have destroyed the list or deleted items, so both are checked again before the
  // item is measured.
  if (!IsWindow(h) || item >= LvCount(st)) return nullptr;
  RECT r = LvItemRect(h, st, item, LVIR_LABEL);
  RECT client{};
  GetClientRect(h, &client);
  // Cut at the client edge first, then widened to at least 40. In a client 180 wide, a label from
  // 160 to 300 is cut to 160–180 and then becomes 160–200, running past the edge.
  r.right = std::min(r.right, client.right);
  if (r.right - r.left < 40) r.right = r.left + 40;
  HWND edit = CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r.left,
                              r.top, r.right - r.left, r.bottom - r.top, h, nullptr, nullptr, nullptr);
  if (!edit) return nullptr;
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(st->font ? st->font : GetStockObject(DEFAULT_GUI_FONT)), 0);
  SendMessageW(edit, EM_LIMITTEXT, 259, 0);
  st->edit = edit;
  st->editItem = item;
  st->editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LabelEditProc)));
  // Comes after edit, editItem and editProc are set, so messages caused by the focus change find
  // complete state in LabelEditProc.
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  return edit;
}

void LvEndEdit(HWND h, LvState* st, bool commit) {
  // The notification, SetFocus and DestroyWindow below can all take the focus from the Edit and
  // lead back here; `ending` makes such a nested call do nothing.
  if (!st->edit || st->ending) return;
  st->ending = true;
  HWND edit = st->edit;
  const int item = st->editItem;
  std::u16string text = PlatWindowText(edit);
  NMLVDISPINFOW info{};
  info.item.mask = LVIF_TEXT;
  info.item.iItem = item;
  // A null text pointer tells the parent that the edit was cancelled.
  info.item.pszText = commit ? text.data() : nullptr;
  info.item.cchTextMax = static_cast<int>(text.size()) + 1;
  if (item >= 0 && item < LvCount(st)) info.item.lParam = st->items[item].param;
  // Noted before the parent runs, so the list takes the focus back only if the Edit had it when
  // the edit ended.
  const bool hadFocus = GetFocus() == edit;
  const LRESULT accept = LvNotify(h, LVN_ENDLABELEDITW, &info.hdr);
  if (IsWindow(h) && LvStateOf(h) == st) {
    // The item count is tested again because the handler may have deleted items. Text that comes
    // from a callback isn't stored here, as the parent supplies it.
    if (commit && accept && item >= 0 && item < LvCount(st) && !st->items[item].subs[0].callback) {
      st->items[item].subs[0].text = text;
      LvInvalidateItem(h, st, item);
    }
    st->edit = nullptr;
    st->editItem = -1;
    if (hadFocus) SetFocus(h);
    DestroyWindow(edit);
    st->editProc = nullptr;
    st->ending = false;
  }
}

void LvHideInfoTip(LvState* st) {
  if (!st->tip) return;
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = GetParent(st->tip) ? GetParent(st->tip) : nullptr;
  SendMessageW(st->tip, TTM_TRACKACTIVATE, FALSE, 0);
  // LvMouseMove compares the pointer with the tip's item only while this is 0 or more.
  st->tipItem = -1;
}

void LvShowInfoTip(HWND h, LvState* st, POINT p) {
  // The hover request has been used up, so this is cleared ahead of the early returns; otherwise
  // the next move wouldn't ask for another.
  st->tracking = false;
  if (!(st->exStyle & LVS_EX_INFOTIP)) return;
  LVHITTESTINFO hit{};
  hit.pt = p;
  const int item = LvHitTest(h, st, &hit, true);
  if (item < 0) return;
  WCHAR buffer[1024] = {};
  NMLVGETINFOTIPW info{};
  info.pszText = buffer;
  info.cchTextMax = 1024;
  info.iItem = item;
  info.iSubItem = hit.iSubItem;
  info.lParam = st->items[item].param;
  LvNotify(h, LVN_GETINFOTIPW, &info.hdr);
  // The buffer starts zeroed, so a parent that writes nothing gets no tip.
  if (!IsWindow(h) || !buffer[0]) return;
  // The tip window is made on first need and reused; later calls only change its text and
  // position.
  if (!st->tip) {
    st->tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0,
                              0, 0, h, nullptr, nullptr, nullptr);
    if (!st->tip) return;
    TOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = h;
    ti.uId = 1;
    ti.lpszText = buffer;
    SendMessageW(st->tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  }
  TOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
  // hwnd and uId together identify the tool, so they must equal the pair registered with
  // TTM_ADDTOOLW.
  ti.hwnd = h;
  ti.uId = 1;
  ti.lpszText = buffer;
  SendMessageW(st->tip, TTM_SETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&ti));
  // Placed below and to the right of the pointer: (100, 50) gives (112, 70). Tracking positions
  // are in screen coordinates, hence the conversion.
  POINT at{p.x + 12, p.y + 20};
  ClientToScreen(h, &at);
  SendMessageW(st->tip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(st->tip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  st->tipItem = item;
}
