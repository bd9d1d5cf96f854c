// The list view ("SysListView32"): its items, columns and the LVM_ messages.
// The columns' titles, widths and display order live in the header child;
// the list keeps which sub-item each column shows.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/listview_internal.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/scrollbar.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Implements the list view's window procedure and the data changes behind it. ListViewProc fetches
// the LvState kept in the window's extra bytes and passes each message to a helper, which changes
// the items or columns, notifies the parent and then repaints or lays out again. Item state goes
// through LvSetState, which keeps focus and single selection consistent and lets the parent
// refuse. The header child reports back through WM_NOTIFY, and colSub has to stay parallel to its
// items. Notifications run parent code that may alter the list, so indices are checked again after
// some of them.
constexpr int kWheelRows = 3;

// WPARAM is unsigned, so a negative int cast to it becomes huge and fails the same single
// comparison.
bool ValidItem(const LvState* st, WPARAM w) { return w < st->items.size(); }

// Capacity counts the terminator: "hello" into a capacity of 4 leaves "hel" and a zero. A null
// buffer or a capacity below 1 is left untouched.
void CopyOut(const std::u16string& text, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

// LPSTR_TEXTCALLBACKW is a marker, not an address of text, so it must be recognised before any
// string is built from the pointer. A null text is stored as empty.
void SetSubText(LvSub& sub, LPCWSTR text) {
  sub.callback = text == LPSTR_TEXTCALLBACKW;
  sub.text = sub.callback || !text ? std::u16string() : std::u16string(text);
}

// Grows the vector on demand, so a reference obtained earlier to another sub-item of this item may
// dangle after the call.
LvSub& SubOf(LvItem& it, int sub) {
  if (static_cast<int>(it.subs.size()) <= sub) it.subs.resize(static_cast<size_t>(sub) + 1);
  return it.subs[static_cast<size_t>(sub)];
}

// Where an item goes in a sorted list: after the items that compare equal.
int SortedPosition(HWND h, LvState* st, const std::u16string& text) {
  const bool down = (PlatStyleOf(h) & LVS_SORTDESCENDING) != 0;
  // The binary search relies on the items already being in this order. Inserting "b" into a, b, b,
  // c gives index 3, behind its equals, so equal items keep their order of insertion.
  auto it = std::upper_bound(st->items.begin(), st->items.end(), text, [&](const std::u16string& t, const LvItem& x) {
    const std::u16string other = x.subs.empty() ? std::u16string() : x.subs[0].text;
    const int c = lstrcmpiW(t.c_str(), other.c_str());
    return down ? c > 0 : c < 0;
  });
  return static_cast<int>(it - st->items.begin());
}

// Moves index-valued fields after an insertion (delta 1) or deletion (-1) at `at`.
void ShiftIndices(LvState* st, int at, int delta) {
  for (int* index : {&st->focus, &st->mark, &st->editItem}) {
    if (*index < 0) continue;
    // With the focus at 4, an insertion at 4 moves it to 5, a deletion at 2 moves it to 3, and a
    // deletion at 4 clears it to -1.
    if (delta < 0 && *index == at) *index = -1;
    else if (*index >= at) *index += delta;
  }
}

// Only whole items can be inserted, hence the demand for sub-item 0. The result is the index
// actually used, which in a sorted list can differ from the one asked for.
LRESULT InsertItem(HWND h, LvState* st, const LVITEMW* in) {
  if (!in || in->iSubItem != 0 || in->iItem < 0) return -1;
  LvItem it;
  it.subs.resize(1);
  if (in->mask & LVIF_TEXT) SetSubText(it.subs[0], in->pszText);
  if (in->mask & LVIF_IMAGE) it.image = in->iImage;
  if (in->mask & LVIF_PARAM) it.param = in->lParam;
  if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
  // State image 1 is the empty box, so a new item starts unchecked.
  if (st->exStyle & LVS_EX_CHECKBOXES) it.state |= INDEXTOSTATEIMAGEMASK(1);
  // The requested state is held back until the item is in the list, because LvSetState needs a
  // valid index to enforce the focus and selection rules and to send its notices.
  const UINT wantState = (in->mask & LVIF_STATE) ? (in->state & in->stateMask) : 0;
  // An index beyond the end appends: asking for 100 in a list of 3 inserts at 3.
  int at = std::min(in->iItem, LvCount(st));
  if (PlatStyleOf(h) & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) at = SortedPosition(h, st, it.subs[0].text);
  if (st->edit) LvEndEdit(h, st, true);
  st->items.insert(st->items.begin() + at, std::move(it));
  // Follows the insertion at once, so that the parent sees correct focus, mark and edit indices
  // when the notice below reaches it.
  ShiftIndices(st, at, 1);
  LvNotifyItem(h, LVN_INSERTITEM, at, 0, POINT{});
  if (wantState) LvSetState(h, st, at, wantState, wantState);
  InvalidateRect(h, nullptr, TRUE);
  LvUpdateScroll(h, st);
  return at;
}

// Fields not named in the mask stay as they are. Parameter, indent and state belong to the whole
// item and are ignored for a sub-item above 0.
LRESULT SetItem(HWND h, LvState* st, const LVITEMW* in) {
  if (!in || !ValidItem(st, static_cast<WPARAM>(in->iItem)) || in->iSubItem < 0) return FALSE;
  LvItem& it = st->items[static_cast<size_t>(in->iItem)];
  if (in->iSubItem > 0) {
    if (in->mask & LVIF_TEXT) SetSubText(SubOf(it, in->iSubItem), in->pszText);
    if (in->mask & LVIF_IMAGE) SubOf(it, in->iSubItem).image = in->iImage;
  } else {
    if (in->mask & LVIF_TEXT) SetSubText(it.subs[0], in->pszText);
    if (in->mask & LVIF_IMAGE) it.image = in->iImage;
    if (in->mask & LVIF_PARAM) it.param = in->lParam;
    if (in->mask & LVIF_INDENT) it.indent = in->iIndent;
    // Goes through LvSetState rather than writing the bits, so a refusal by the parent makes the
    // whole message fail, although the fields above have already been stored.
    if ((in->mask & LVIF_STATE) && !LvSetState(h, st, in->iItem, in->state, in->stateMask)) return FALSE;
  }
  LvInvalidateItem(h, st, in->iItem);
  return TRUE;
}

LRESULT GetItem(HWND h, LvState* st, LVITEMW* out) {
  if (!out || !ValidItem(st, static_cast<WPARAM>(out->iItem)) || out->iSubItem < 0) return FALSE;
  LvItem& it = st->items[static_cast<size_t>(out->iItem)];
  if (out->mask & LVIF_TEXT) {
    // A sub-item that was never set has no entry in subs and so counts as ordinary, not callback,
    // text.
    const bool callback = out->iSubItem < static_cast<int>(it.subs.size()) && it.subs[out->iSubItem].callback;
    // If the caller's pointer is itself the callback marker there is no buffer to fill, and the
    // field is left as it is.
    if (callback && out->pszText != LPSTR_TEXTCALLBACKW) CopyOut(LvText(h, st, out->iItem, out->iSubItem), out->pszText, out->cchTextMax);
    else if (!callback) CopyOut(LvText(h, st, out->iItem, out->iSubItem), out->pszText, out->cchTextMax);
  }
  if (out->mask & LVIF_IMAGE) {
    // Sub-item 0 keeps its image in the item itself; the others keep theirs in subs, and -1 stands
    // for one that was never stored.
    out->iImage = out->iSubItem == 0 ? it.image
                                     : (out->iSubItem < static_cast<int>(it.subs.size()) ? it.subs[out->iSubItem].image : -1);
  }
  if (out->iSubItem == 0) {
    if (out->mask & LVIF_PARAM) out->lParam = it.param;
    if (out->mask & LVIF_STATE) out->state = it.state & out->stateMask;
    if (out->mask & LVIF_INDENT) out->iIndent = it.indent;
  }
  return TRUE;
}

void DeleteItem(HWND h, LvState* st, int item) {
  // Ended while editItem still names this item. An edit on another item goes on, and ShiftIndices
  // corrects its index.
  if (st->edit && st->editItem == item) LvEndEdit(h, st, false);
  // Sent before the erase, so the notice can still carry the item's parameter, which the parent
  // may need to free.
  LvNotifyItem(h, LVN_DELETEITEM, item, 0, POINT{});
  if (!ValidItem(st, static_cast<WPARAM>(item))) return;  // the parent deleted it meanwhile
  st->items.erase(st->items.begin() + item);
  ShiftIndices(st, item, -1);
  // Keeps the first visible position inside the shortened list; with no items left it becomes 0.
  st->top = std::min(st->top, std::max(0, LvCount(st) - 1));
  InvalidateRect(h, nullptr, TRUE);
  LvUpdateScroll(h, st);
}

void DeleteAll(HWND h, LvState* st) {
  if (st->edit) LvEndEdit(h, st, false);
  // A non-zero answer means the parent does not want a notice for each item. The items stay in
  // place until the notices are done, since LvNotifyItem reads their parameters.
  const bool quiet = LvNotifyItem(h, LVN_DELETEALLITEMS, -1, 0, POINT{}) != 0;
  if (!quiet)
    for (int i = 0; i < LvCount(st); ++i) LvNotifyItem(h, LVN_DELETEITEM, i, 0, POINT{});
  st->items.clear();
  st->focus = st->mark = -1;
  st->top = 0;
  InvalidateRect(h, nullptr, TRUE);
  LvUpdateScroll(h, st);
}

LRESULT InsertColumn(HWND h, LvState* st, WPARAM w, const LVCOLUMNW* in) {
  if (!in || !st->header) return -1;
  // A position past the last column appends. This is the header item's index, not its place on
  // screen, which LVCF_ORDER sets separately.
  const int at = static_cast<int>(std::min<WPARAM>(w, st->colSub.size()));
  HDITEMW hd{};
  hd.mask = HDI_FORMAT | HDI_WIDTH;
  hd.fmt = HDF_STRING | ((in->mask & LVCF_FMT) ? (in->fmt & LVCFMT_JUSTIFYMASK) : LVCFMT_LEFT);
  if (at == 0) hd.fmt = (hd.fmt & ~HDF_JUSTIFYMASK) | HDF_LEFT;  // the first column is always left aligned
  hd.cxy = (in->mask & LVCF_WIDTH) ? in->cx : 10;
  if ((in->mask & LVCF_TEXT) && in->pszText) {
    hd.mask |= HDI_TEXT;
    hd.pszText = in->pszText;
  }
  if (in->mask & LVCF_ORDER) {
    hd.mask |= HDI_ORDER;
    hd.iOrder = in->iOrder;
  }
  const LRESULT r = SendMessageW(st->header, HDM_INSERTITEMW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&hd));
  // If the header refuses, colSub is left alone, so both keep the same number of columns.
  if (r < 0) return -1;
  // Without LVCF_SUBITEM the column shows the sub-item equal to its position. Existing columns
  // keep their sub-items: inserting at 1 into {0, 1} without the flag gives {0, 1, 1}.
  st->colSub.insert(st->colSub.begin() + at, (in->mask & LVCF_SUBITEM) ? in->iSubItem : at);
  LvLayout(h, st);
  InvalidateRect(h, nullptr, TRUE);
  return r;
}

LRESULT SetColumn(HWND h, LvState* st, WPARAM w, const LVCOLUMNW* in) {
  if (!in || w >= st->colSub.size()) return FALSE;
  // The header's mask is built up from the caller's, so attributes that were not mentioned keep
  // their values.
  HDITEMW hd{};
  if (in->mask & LVCF_FMT) {
    hd.mask |= HDI_FORMAT;
    // Column 0 stays left aligned whatever is asked, as in InsertColumn.
    hd.fmt = HDF_STRING | (w == 0 ? HDF_LEFT : (in->fmt & LVCFMT_JUSTIFYMASK));
  }
  if (in->mask & LVCF_WIDTH) {
    hd.mask |= HDI_WIDTH;
    hd.cxy = in->cx;
  }
  if ((in->mask & LVCF_TEXT) && in->pszText) {
    hd.mask |= HDI_TEXT;
    hd.pszText = in->pszText;
  }
  if (in->mask & LVCF_ORDER) {
    hd.mask |= HDI_ORDER;
    hd.iOrder = in->iOrder;
  }
  if (in->mask & LVCF_SUBITEM) st->colSub[w] = in->iSubItem;
  SendMessageW(st->header, HDM_SETITEMW, w, reinterpret_cast<LPARAM>(&hd));
  LvLayout(h, st);
  InvalidateRect(h, nullptr, TRUE);
  return TRUE;
}

LRESULT GetColumn(LvState* st, WPARAM w, LVCOLUMNW* out) {
  if (!out || w >= st->colSub.size()) return FALSE;
  HDITEMW hd{};
  hd.mask = HDI_FORMAT | HDI_WIDTH | HDI_ORDER;
  if (out->mask & LVCF_TEXT) {
    hd.mask |= HDI_TEXT;
    // The header writes the title straight into the caller's buffer, limited by the caller's own
    // capacity.
    hd.pszText = out->pszText;
    hd.cchTextMax = out->cchTextMax;
  }
  SendMessageW(st->header, HDM_GETITEMW, w, reinterpret_cast<LPARAM>(&hd));
  if (out->mask & LVCF_FMT) out->fmt = hd.fmt & HDF_JUSTIFYMASK;
  if (out->mask & LVCF_WIDTH) out->cx = hd.cxy;
  if (out->mask & LVCF_SUBITEM) out->iSubItem = st->colSub[w];
  if (out->mask & LVCF_ORDER) out->iOrder = hd.iOrder;
  return TRUE;
}

int StringWidth(HWND h, LvState* st, const std::u16string& text) {
  HDC dc = GetDC(h);
  // Measures in the list's own font, or the default GUI font when none was set. The old font is
  // selected back before the DC is released.
  HGDIOBJ old = SelectObject(dc, st->font ? st->font : GetStockObject(DEFAULT_GUI_FONT));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return size.cx;
}

LRESULT SetColumnWidth(HWND h, LvState* st, WPARAM w, int width) {
  if (LvView(h) == LVS_LIST) return FALSE;  // one shared column width there; ours is fixed
  if (w >= st->colSub.size()) return FALSE;
  // Both automatic widths are negative codes, so they have to be resolved before the clamp to 0
  // below.
  if (width == LVSCW_AUTOSIZE || width == LVSCW_AUTOSIZE_USEHEADER) {
    const int sub = st->colSub[w];
    int widest = 0;
    for (int i = 0; i < LvCount(st); ++i) widest = std::max(widest, StringWidth(h, st, LvText(h, st, i, sub)));
    // A margin of 12 pixels is added to the widest text; the title further down gets 16.
    widest += 12;
    // An empty list has no first row to measure its icon cell on.
    if (sub == 0 && LvCount(st) > 0) {
      RECT icon = LvSubItemRect(h, st, 0, static_cast<int>(w), LVIR_ICON), cell = LvSubItemRect(h, st, 0, static_cast<int>(w), LVIR_BOUNDS);
      // The first column's text begins after the icon. Row 0 stands in for all rows: a cell
      // starting at 0 with an icon ending at 20 adds 20.
      widest += icon.right - cell.left;
    }
    if (width == LVSCW_AUTOSIZE_USEHEADER) {
      WCHAR title[260] = {};
      HDITEMW hd{};
      hd.mask = HDI_TEXT;
      hd.pszText = title;
      hd.cchTextMax = 260;
      SendMessageW(st->header, HDM_GETITEMW, w, reinterpret_cast<LPARAM>(&hd));
      widest = std::max(widest, StringWidth(h, st, title) + 16);
    }
    width = widest;
  }
  HDITEMW hd{};
  hd.mask = HDI_WIDTH;
  hd.cxy = std::max(0, width);
  // Nothing is laid out here; OnHeaderNotify does that when the header reports HDN_ITEMCHANGEDW.
  SendMessageW(st->header, HDM_SETITEMW, w, reinterpret_cast<LPARAM>(&hd));
  return TRUE;
}

// Tells the two sort messages apart: byIndex hands the comparison item indices, otherwise it gets
// the items' parameters.
struct SortCall {
  PFNLVCOMPARE compare;
  LPARAM param;
  bool byIndex;
};

void Sort(HWND h, LvState* st, const SortCall& call) {
  if (!call.compare) return;
  if (st->edit) LvEndEdit(h, st, false);
  // Sorting a list of indices leaves the items in place while the parent's comparison runs, so the
  // indices it receives stay valid for looking items up.
  std::vector<int> order(st->items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // Stable, so items that compare equal keep their earlier order.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const LPARAM x = call.byIndex ? a : st->items[a].param, y = call.byIndex ? b : st->items[b].param;
    return call.compare(x, y, call.param) < 0;
  });
  std::vector<LvItem> sorted;
  sorted.reserve(order.size());
  // The inverse of order, from old index to new. With order {2, 0, 1}, where is {1, 2, 0}, and a
  // focus on old item 2 moves to 0.
  std::vector<int> where(order.size());
  for (size_t k = 0; k < order.size(); ++k) {
    where[static_cast<size_t>(order[k])] = static_cast<int>(k);
    sorted.push_back(std::move(st->items[static_cast<size_t>(order[k])]));
  }
  st->items = std::move(sorted);
  if (st->focus >= 0) st->focus = where[static_cast<size_t>(st->focus)];
  if (st->mark >= 0) st->mark = where[static_cast<size_t>(st->mark)];
  InvalidateRect(h, nullptr, TRUE);
}

LRESULT FindItem(HWND h, LvState* st, WPARAM w, const LVFINDINFOW* find) {
  if (!find) return -1;
  const int n = LvCount(st);
  // The search begins after the given item; -1 starts it at item 0.
  const int start = static_cast<int>(static_cast<INT_PTR>(w)) + 1;
  // With 5 items and start item 2, a plain search visits 3 and 4; with LVFI_WRAP it visits 3, 4,
  // 0, 1, 2, ending on the start item itself.
  const int span = (find->flags & LVFI_WRAP) ? n : n - std::max(0, start);
  for (int k = 0; k < span; ++k) {
    const int i = (std::max(0, start) + k) % std::max(1, n);
    if (find->flags & LVFI_PARAM) {
      if (st->items[i].param == find->lParam) return i;
      // A search by parameter takes precedence: the text is then never compared, even if a string
      // flag is set too.
      continue;
    }
    if (!(find->flags & (LVFI_STRING | LVFI_PARTIAL)) || !find->psz) continue;
    const std::u16string text = LvText(h, st, i, 0), want = find->psz;
    if (find->flags & LVFI_PARTIAL) {
      if (text.size() >= want.size() && lstrcmpiW(text.substr(0, want.size()).c_str(), want.c_str()) == 0) return i;
    } else if (lstrcmpiW(text.c_str(), want.c_str()) == 0) {
      return i;
    }
  }
  return -1;
}

// Each requested state must be present, so combined flags narrow the search, and no state flags at
// all match every item.
bool Matches(const LvItem& it, UINT flags) {
  if ((flags & LVNI_SELECTED) && !(it.state & LVIS_SELECTED)) return false;
  if ((flags & LVNI_FOCUSED) && !(it.state & LVIS_FOCUSED)) return false;
  if ((flags & LVNI_CUT) && !(it.state & LVIS_CUT)) return false;
  if ((flags & LVNI_DROPHILITED) && !(it.state & LVIS_DROPHILITED)) return false;
  return true;
}

LRESULT NextItem(HWND h, LvState* st, int start, UINT flags) {
  const int n = LvCount(st);
  int step = 1;
  if (flags & (LVNI_ABOVE | LVNI_BELOW | LVNI_TOLEFT | LVNI_TORIGHT)) {
    if (start < 0 || start >= n) return -1;
    const DWORD view = LvView(h);
    // The index distance between neighbours across the layout. A report has one item per row, so n
    // + 1 leads out of range and a sideways search finds nothing.
    const int across = view == LVS_ICON ? LvCellsPerRow(h, st) : view == LVS_REPORT ? n + 1 : LvRowsPerColumn(h, st);
    if (flags & LVNI_ABOVE) step = view == LVS_ICON ? -across : -1;
    else if (flags & LVNI_BELOW) step = view == LVS_ICON ? across : 1;
    else if (flags & LVNI_TOLEFT) step = view == LVS_ICON ? -1 : -across;
    else step = view == LVS_ICON ? 1 : across;
    // With 4 icons per row, searching below item 5 tries 9, then 13, and so on to the end. The
    // start item itself is never returned.
    for (int i = start + step; i >= 0 && i < n; i += step)
      if (Matches(st->items[i], flags)) return i;
    return -1;
  }
  // Asking for the focus alone needs no scan, since st->focus mirrors the state bit. It is found
  // only when it lies after start; further flags lead to the scan below.
  if (flags == LVNI_FOCUSED) {
    return st->focus > start ? st->focus : -1;
  }
  for (int i = std::max(0, start + 1); i < n; ++i)
    if (Matches(st->items[i], flags)) return i;
  return -1;
}

// The state images of LVS_EX_CHECKBOXES: an empty box (1) and a checked one (2).
HIMAGELIST LvMakeCheckBoxes() {
  constexpr int kLvCheckSize = 16;
  HIMAGELIST list = ImageList_Create(kLvCheckSize, kLvCheckSize, ILC_COLOR32, 2, 0);
  if (!list) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The order matters: the first image becomes state image 1 and the second state image 2, because
  // state image numbers start at 1 and 0 means none.
  for (UINT checked : {0u, static_cast<UINT>(DFCS_CHECKED)}) {
    HBITMAP image = CreateCompatibleBitmap(screen, kLvCheckSize, kLvCheckSize);
    HGDIOBJ old = SelectObject(dc, image);
    RECT all{0, 0, kLvCheckSize, kLvCheckSize};
    FillRect(dc, &all, GetSysColorBrush(COLOR_WINDOW));
    RECT box{1, 1, kLvCheckSize - 1, kLvCheckSize - 1};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | checked);
    // The bitmap must leave the DC before the image list can copy it.
    SelectObject(dc, old);
    ImageList_Add(list, image, nullptr);
    DeleteObject(image);
  }
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return list;
}

void SetExStyle(HWND h, LvState* st, DWORD mask, DWORD style) {
  // A zero mask means all styles are replaced. Otherwise only the masked bits change: 0x5 with
  // mask 0x4 and style 0 becomes 0x1.
  if (!mask) mask = 0xFFFFFFFF;
  st->exStyle = (st->exStyle & ~mask) | (style & mask);
  // Check boxes are state images the list makes itself; every item starts
  // unchecked.
  if ((st->exStyle & LVS_EX_CHECKBOXES) && !st->images[LVSIL_STATE] && !st->checkBoxes) {
    st->checkBoxes = LvMakeCheckBoxes();
    st->images[LVSIL_STATE] = st->checkBoxes;
    for (LvItem& it : st->items)
      if (!(it.state & LVIS_STATEIMAGEMASK)) it.state |= INDEXTOSTATEIMAGEMASK(1);
  }
  if (st->header) {
    LONG hs = GetWindowLongW(st->header, GWL_STYLE);
    // Column dragging is carried out by the header, so the list's extended style is mirrored in
    // the header's own style.
    hs = (st->exStyle & LVS_EX_HEADERDRAGDROP) ? (hs | HDS_DRAGDROP) : (hs & ~HDS_DRAGDROP);
    SetWindowLongW(st->header, GWL_STYLE, hs);
  }
  st->rowHeight = 0;
  InvalidateRect(h, nullptr, TRUE);
}

LRESULT OnHeaderNotify(HWND h, LvState* st, WPARAM w, LPARAM l) {
  auto* nm = reinterpret_cast<NMHDR*>(l);
  HWND parent = GetParent(h);
  // Notices from other children are passed up unchanged. The cast to NMHEADERW below holds only
  // for those of the header.
  if (!nm || nm->hwndFrom != st->header) return parent ? SendMessageW(parent, WM_NOTIFY, w, l) : 0;
  // The parent hears of the header's notices too, and may refuse what asks.
  const LRESULT answer = parent ? SendMessageW(parent, WM_NOTIFY, w, l) : 0;
  auto* hn = reinterpret_cast<NMHEADERW*>(l);
  switch (nm->code) {
    case HDN_ITEMCLICKW:
      if (st->edit) LvEndEdit(h, st, true);
      {
        NMLISTVIEW lv{};
        // A column click concerns no item, hence -1; iSubItem carries the index of the clicked
        // column.
        lv.iItem = -1;
        lv.iSubItem = hn->iItem;
        LvNotify(h, LVN_COLUMNCLICK, &lv.hdr);
      }
      return 0;
    case HDN_BEGINTRACKW:
    case HDN_BEGINDRAG:
      if (st->edit) LvEndEdit(h, st, true);
      // The parent's answer goes back to the header, so that a refusal of tracking or dragging
      // takes effect.
      return answer;
    case HDN_ITEMCHANGEDW:
      InvalidateRect(h, nullptr, TRUE);
      // A changed width moves the cells and the horizontal extent, so the list is laid out anew
      // whatever the parent answered.
      LvLayout(h, st);
      return 0;
    default: return answer;
  }
}

void Scroll(HWND h, LvState* st, int bar, WORD code) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(h, bar, &si);
  // Only a report scrolls sideways by pixels; elsewhere positions count rows or columns.
  const bool pixels = bar == SB_HORZ && LvView(h) == LVS_REPORT;
  // In row or column units a page is one less than what fits, so one line stays in view: 10
  // visible rows give a step of 9. The minimum of 1 keeps paging moving in a tiny window.
  const int page = std::max(1, static_cast<int>(si.nPage) - (pixels ? 0 : 1));
  int pos = 0;
  if (!PlatScrollCodeTarget(h, bar, code, si.nPos, pixels ? 16 : 1, page, &pos)) return;
  if (pixels) LvSetScrollX(h, st, pos);
  else LvSetTop(h, st, pos);
}

// The view is part of the style, and top and scrollX are measured in units that depend on the
// view, so old positions would mean nothing in the new one.
void OnStyleChanged(HWND h, LvState* st) {
  if (st->edit) LvEndEdit(h, st, false);
  st->top = 0;
  st->scrollX = 0;
  st->rowHeight = 0;
  LvLayout(h, st);
  InvalidateRect(h, nullptr, TRUE);
}

void Create(HWND h, LvState* st) {
  DWORD hs = WS_CHILD | HDS_HORZ;
  if (!(PlatStyleOf(h) & LVS_NOSORTHEADER)) hs |= HDS_BUTTONS;
  // The list is the header's parent, which brings the header's notices to ListViewProc. Its size
  // starts at zero and is left to LvLayout.
  st->header = CreateWindowExW(0, WC_HEADERW, u"", hs, 0, 0, 0, 0, h, nullptr, nullptr, nullptr);
  LvLayout(h, st);
}

}  // namespace

// Null before WM_NCCREATE and after WM_NCDESTROY, so callers that can run at those times have to
// check.
LvState* LvStateOf(HWND h) { return reinterpret_cast<LvState*>(GetWindowLongPtrW(h, 0)); }
DWORD LvView(HWND h) { return PlatStyleOf(h) & LVS_TYPEMASK; }
int LvCount(const LvState* st) { return static_cast<int>(st->items.size()); }

LRESULT LvNotify(HWND h, UINT code, NMHDR* record) { return PlatSendNotify(h, code, record); }

LRESULT LvNotifyItem(HWND h, UINT code, int item, int sub, POINT at) {
  LvState* st = LvStateOf(h);
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.iSubItem = sub;
  nm.ptAction = at;
  // The parameter is filled in only for an existing item; notices about the whole list pass -1 and
  // carry 0.
  if (st && item >= 0 && item < LvCount(st)) nm.lParam = st->items[item].param;
  return LvNotify(h, code, &nm.hdr);
}

bool LvSetState(HWND h, LvState* st, int item, UINT state, UINT mask) {
  if (item < 0) {
    bool all = true;
    // The call stands left of the && so that every item is still processed after one has refused.
    for (int i = 0; i < LvCount(st); ++i) all = LvSetState(h, st, i, state, mask) && all;
    return all;
  }
  if (item >= LvCount(st)) return false;
  // One item only may have the focus; one only may be selected in a single-selection list.
  const UINT want = (st->items[item].state & ~mask) | (state & mask);
  if ((want & LVIS_FOCUSED) && st->focus >= 0 && st->focus != item)
    LvSetState(h, st, st->focus, 0, LVIS_FOCUSED);
  if ((want & LVIS_SELECTED) && (PlatStyleOf(h) & LVS_SINGLESEL)) {
    for (int i = 0; i < LvCount(st); ++i)
      if (i != item && (st->items[i].state & LVIS_SELECTED)) LvSetState(h, st, i, 0, LVIS_SELECTED);
  }
  // The calls above notify the parent, which may have deleted items, so the index is checked again
  // before it is used.
  if (item >= LvCount(st)) return false;
  LvItem& it = st->items[item];
  const UINT old = it.state;
  // No change means no notices, so setting the same state twice is silent.
  if (want == old) return true;
  NMLISTVIEW nm{};
  nm.iItem = item;
  nm.uNewState = want;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  nm.lParam = it.param;
  // A non-zero answer vetoes the change, and the item keeps its old state.
  if (LvNotify(h, LVN_ITEMCHANGING, &nm.hdr)) return false;
  if (item >= LvCount(st)) return false;
  // Indexed afresh rather than through it, since the parent may have changed the vector during the
  // notice.
  st->items[item].state = want;
  // Keeps st->focus equal to the item that carries LVIS_FOCUSED, or -1 when that item loses it.
  if (want & LVIS_FOCUSED) st->focus = item;
  else if (st->focus == item) st->focus = -1;
  LvInvalidateItem(h, st, item);
  nm = NMLISTVIEW{};
  nm.iItem = item;
  nm.uNewState = want;
  nm.uOldState = old;
  nm.uChanged = LVIF_STATE;
  nm.lParam = st->items[item].param;
  LvNotify(h, LVN_ITEMCHANGED, &nm.hdr);
  return true;
}

namespace {

LRESULT CALLBACK ListViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LvState* st = LvStateOf(h);
  switch (m) {
    case WM_NCCREATE:
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new LvState));
      return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY:
      if (st && !(PlatStyleOf(h) & LVS_SHAREIMAGELISTS))
        for (HIMAGELIST& list : st->images) {
          // The check box list usually sits in the state slot as well; forgetting it here prevents
          // a second destroy below. With shared image lists this loop is skipped, and the list's
          // own check boxes are still released afterwards.
          if (list == st->checkBoxes) st->checkBoxes = nullptr;
          if (list) ImageList_Destroy(list);
        }
      if (st && st->checkBoxes) ImageList_Destroy(st->checkBoxes);
      delete st;
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, m, w, l);
    default: break;
  }
  // Some messages arrive before WM_NCCREATE has stored the state, and others can follow its
  // deletion.
  if (!st) return DefWindowProcW(h, m, w, l);
  switch (m) {
    case WM_CREATE: Create(h, st); return 0;
    case WM_DESTROY:
      if (st->edit) LvEndEdit(h, st, false);
      if (st->tip) DestroyWindow(st->tip);
      st->tip = nullptr;
      // Done here rather than in WM_NCDESTROY, so the parent gets its deletion notices while the
      // state and the window still exist.
      DeleteAll(h, st);
      return 0;
    case LVM_GETITEMCOUNT: return LvCount(st);
    // Only reserves room for the items to come; the number of items does not change.
    case LVM_SETITEMCOUNT: st->items.reserve(w); return TRUE;
    case LVM_INSERTITEMW: return InsertItem(h, st, reinterpret_cast<const LVITEMW*>(l));
    case LVM_SETITEMW: return SetItem(h, st, reinterpret_cast<const LVITEMW*>(l));
    case LVM_GETITEMW: return GetItem(h, st, reinterpret_cast<LVITEMW*>(l));
    case LVM_SETITEMTEXTW: {
      auto* in = reinterpret_cast<LVITEMW*>(l);
      if (!in || !ValidItem(st, w)) return FALSE;
      // Works on a copy, so the caller's structure stays untouched while the index from w and a
      // text-only mask are put in.
      LVITEMW change = *in;
      change.mask = LVIF_TEXT;
      change.iItem = static_cast<int>(w);
      return SetItem(h, st, &change);
    }
    case LVM_GETITEMTEXTW: {
      auto* out = reinterpret_cast<LVITEMW*>(l);
      if (!out || !ValidItem(st, w)) return 0;
      const std::u16string text = LvText(h, st, static_cast<int>(w), out->iSubItem);
      CopyOut(text, out->pszText, out->cchTextMax);
      // Counts the characters actually copied: a 10-letter text in a buffer of 5 returns 4.
      return out->pszText && out->cchTextMax > 0 ? lstrlenW(out->pszText) : 0;
    }
    case LVM_DELETEITEM:
      if (!ValidItem(st, w)) return FALSE;
      DeleteItem(h, st, static_cast<int>(w));
      return TRUE;
    case LVM_DELETEALLITEMS: DeleteAll(h, st); return TRUE;
    case LVM_INSERTCOLUMNW: return InsertColumn(h, st, w, reinterpret_cast<const LVCOLUMNW*>(l));
    case LVM_SETCOLUMNW: return SetColumn(h, st, w, reinterpret_cast<const LVCOLUMNW*>(l));
    case LVM_GETCOLUMNW: return GetColumn(st, w, reinterpret_cast<LVCOLUMNW*>(l));
    case LVM_DELETECOLUMN:
      if (w >= st->colSub.size()) return FALSE;
      SendMessageW(st->header, HDM_DELETEITEM, w, 0);
      // Removes the same position the header just dropped, so later columns keep their sub-items.
      st->colSub.erase(st->colSub.begin() + static_cast<std::ptrdiff_t>(w));
      LvLayout(h, st);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case LVM_GETCOLUMNWIDTH:
      if (LvView(h) == LVS_LIST) return 120;
      return w < st->colSub.size() ? LvColumnWidth(st, static_cast<int>(w)) : 0;
    case LVM_SETCOLUMNWIDTH: return SetColumnWidth(h, st, w, static_cast<short>(LOWORD(l)));
    case LVM_GETHEADER: return reinterpret_cast<LRESULT>(st->header);
    case LVM_SETCOLUMNORDERARRAY: {
      // Only the display order changes. colSub is indexed by header item and needs no adjustment.
      const LRESULT r = SendMessageW(st->header, HDM_SETORDERARRAY, w, l);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case LVM_GETCOLUMNORDERARRAY: return SendMessageW(st->header, HDM_GETORDERARRAY, w, l);
    case LVM_SETITEMSTATE: {
      auto* in = reinterpret_cast<const LVITEMW*>(l);
      if (!in) return FALSE;
      const int item = static_cast<int>(static_cast<INT_PTR>(w));
      // Only the upper bound is tested, because -1 is a valid request to change all items.
      if (item >= LvCount(st)) return FALSE;
      return LvSetState(h, st, item, in->state, in->stateMask);
    }
    case LVM_GETITEMSTATE: return ValidItem(st, w) ? st->items[w].state & static_cast<UINT>(l) : 0;
    case LVM_GETNEXTITEM:
      return NextItem(h, st, static_cast<int>(static_cast<INT_PTR>(w)), static_cast<UINT>(LOWORD(l)));
    case LVM_GETSELECTEDCOUNT:
      return std::count_if(st->items.begin(), st->items.end(),
                           [](const LvItem& it) { return (it.state & LVIS_SELECTED) != 0; });
    case LVM_GETSELECTIONMARK: return st->mark;
    case LVM_SETSELECTIONMARK: {
      const int old = st->mark;
      st->mark = static_cast<int>(l) < LvCount(st) ? static_cast<int>(l) : -1;
      return old;
    }
    case LVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r || !ValidItem(st, w)) return FALSE;
      *r = LvItemRect(h, st, static_cast<int>(w), r->left);
      return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r || !ValidItem(st, w) || LvView(h) != LVS_REPORT) return FALSE;
      // Both inputs are saved first, since the answer overwrites the same rectangle: top names the
      // sub-item and left the part.
      const int sub = r->top, code = r->left;
      // Callers name a sub-item, while the geometry needs the column showing it; with colSub {0,
      // 2, 1}, sub-item 2 is column 1.
      const auto column = std::find(st->colSub.begin(), st->colSub.end(), sub);
      if (column == st->colSub.end()) return FALSE;
      const int c = static_cast<int>(column - st->colSub.begin());
      *r = sub == 0 ? LvItemRect(h, st, static_cast<int>(w), code) : LvSubItemRect(h, st, static_cast<int>(w), c, code);
      return TRUE;
    }
    case LVM_GETITEMPOSITION: {
      auto* p = reinterpret_cast<POINT*>(l);
      if (!p || !ValidItem(st, w)) return FALSE;
      const RECT r = LvItemRect(h, st, static_cast<int>(w), LVIR_BOUNDS);
      *p = POINT{r.left, r.top};
      return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
      auto* info = reinterpret_cast<LVHITTESTINFO*>(l);
      return info ? LvHitTest(h, st, info, m == LVM_SUBITEMHITTEST) : -1;
    }
    case LVM_ENSUREVISIBLE: LvEnsureVisible(h, st, static_cast<int>(w)); return TRUE;
    case LVM_SCROLL:
      if (LvView(h) == LVS_REPORT) {
        LvSetScrollX(h, st, st->scrollX + static_cast<int>(w));
        // The distance comes in pixels but rows move whole: 40 pixels at a row height of 17 scroll
        // 2 rows.
        LvSetTop(h, st, st->top + static_cast<int>(l) / LvRowHeight(h, st));
      } else if (LvView(h) == LVS_LIST) {
        LvSetTop(h, st, st->top + static_cast<int>(w) / 120);
      } else {
        LvSetTop(h, st, st->top + static_cast<int>(l) / std::max(1, LvRowHeight(h, st) * 3));
      }
      return TRUE;
    case LVM_GETTOPINDEX:
      // In list view top counts columns, so a top of 2 with 10 rows per column means item 20.
      return LvView(h) == LVS_REPORT ? st->top
             : LvView(h) == LVS_LIST ? st->top * LvRowsPerColumn(h, st)
                                     : 0;
    case LVM_GETCOUNTPERPAGE: return LvPerPage(h, st);
    case LVM_REDRAWITEMS:
      for (int i = static_cast<int>(w); i <= static_cast<int>(l) && i < LvCount(st); ++i) LvInvalidateItem(h, st, i);
      return TRUE;
    case LVM_UPDATE: LvInvalidateItem(h, st, static_cast<int>(w)); return TRUE;
    case LVM_ARRANGE: InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_SETIMAGELIST: {
      if (w > LVSIL_STATE) return 0;
      HIMAGELIST old = st->images[w];
      st->images[w] = reinterpret_cast<HIMAGELIST>(l);
      st->rowHeight = 0;
      LvUpdateScroll(h, st);
      InvalidateRect(h, nullptr, TRUE);
      // The previous list is handed back and not destroyed, so it is the caller's to release or
      // reuse.
      return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST: return w <= LVSIL_STATE ? reinterpret_cast<LRESULT>(st->images[w]) : 0;
    // CLR_DEFAULT stands for following the system colour, which is looked up at each query.
    case LVM_GETBKCOLOR: return st->bk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : st->bk;
    case LVM_SETBKCOLOR: st->bk = static_cast<COLORREF>(l); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_GETTEXTCOLOR: return st->text == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : st->text;
    case LVM_SETTEXTCOLOR: st->text = static_cast<COLORREF>(l); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_GETTEXTBKCOLOR: return st->textBk == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : st->textBk;
    case LVM_SETTEXTBKCOLOR: st->textBk = static_cast<COLORREF>(l); InvalidateRect(h, nullptr, TRUE); return TRUE;
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
      const DWORD old = st->exStyle;
      SetExStyle(h, st, static_cast<DWORD>(w), static_cast<DWORD>(l));
      return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE: return st->exStyle;
    // The comparison function arrives in l and its extra argument in w.
    case LVM_SORTITEMS: Sort(h, st, SortCall{reinterpret_cast<PFNLVCOMPARE>(l), static_cast<LPARAM>(w), false}); return TRUE;
    case LVM_SORTITEMSEX: Sort(h, st, SortCall{reinterpret_cast<PFNLVCOMPARE>(l), static_cast<LPARAM>(w), true}); return TRUE;
    case LVM_FINDITEMW: return FindItem(h, st, w, reinterpret_cast<const LVFINDINFOW*>(l));
    case LVM_GETSTRINGWIDTHW: return l ? StringWidth(h, st, reinterpret_cast<LPCWSTR>(l)) : 0;
    case LVM_EDITLABELW: {
      const int item = static_cast<int>(static_cast<INT_PTR>(w));
      if (item < 0) {
        if (st->edit) LvEndEdit(h, st, false);
        return 0;
      }
      return reinterpret_cast<LRESULT>(LvEditLabel(h, st, item));
    }
    case LVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(st->edit);
    case LVM_CREATEDRAGIMAGE:
      return reinterpret_cast<LRESULT>(LvCreateDragImage(h, st, static_cast<int>(w), reinterpret_cast<POINT*>(l)));
    case WM_NOTIFY: return OnHeaderNotify(h, st, w, l);
    case WM_SIZE: LvLayout(h, st); return DefWindowProcW(h, m, w, l);
    case WM_STYLECHANGED:
      // Changes to the extended window style do not affect the view and cause no reset.
      if (w == static_cast<WPARAM>(GWL_STYLE)) OnStyleChanged(h, st);
      return 0;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      st->rowHeight = 0;
      if (st->header) SendMessageW(st->header, WM_SETFONT, w, 0);
      LvLayout(h, st);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETFOCUS: {
      st->hasFocus = true;
      InvalidateRect(h, nullptr, TRUE);
      NMHDR nm{};
      LvNotify(h, NM_SETFOCUS, &nm);
      return 0;
    }
    case WM_KILLFOCUS: {
      st->hasFocus = false;
      InvalidateRect(h, nullptr, TRUE);
      NMHDR nm{};
      LvNotify(h, static_cast<UINT>(NM_KILLFOCUS), &nm);
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_VSCROLL: Scroll(h, st, SB_VERT, LOWORD(w)); return 0;
    case WM_HSCROLL: Scroll(h, st, SB_HORZ, LOWORD(w)); return 0;
    case WM_MOUSEWHEEL: {
      const int notches = GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA;
      if (LvView(h) == LVS_LIST) LvSetTop(h, st, st->top - notches);
      else LvSetTop(h, st, st->top - notches * (LvView(h) == LVS_REPORT ? kWheelRows : 1));
      return 0;
    }
    case WM_LBUTTONDOWN: LvButtonDown(h, st, l, w, 1, false); return 0;
    case WM_LBUTTONDBLCLK: LvButtonDown(h, st, l, w, 1, true); return 0;
    case WM_RBUTTONDOWN: LvButtonDown(h, st, l, w, 2, false); return 0;
    case WM_RBUTTONDBLCLK: LvButtonDown(h, st, l, w, 2, true); return 0;
    case WM_MOUSEMOVE: LvMouseMove(h, st, l); return 0;
    case WM_LBUTTONUP: LvButtonUp(h, st, l, 1); return 0;
    case WM_RBUTTONUP: LvButtonUp(h, st, l, 2); return 0;
    case WM_CAPTURECHANGED:
      // l is the window gaining the capture. When another one takes it, the button release may
      // never arrive, so the press is forgotten.
      if (reinterpret_cast<HWND>(l) != h) st->pressButton = 0;
      return 0;
    case WM_MOUSELEAVE:
      // Mouse tracking ends once the leave message is sent, so the flag is cleared to let it be
      // requested again.
      st->tracking = false;
      LvHideInfoTip(st);
      return 0;
    case WM_MOUSEHOVER: LvShowInfoTip(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}); return 0;
    case WM_KEYDOWN: LvKeyDown(h, st, w); return 0;
    case WM_CHAR: LvChar(h, st, static_cast<WCHAR>(w)); return 0;
    case WM_PAINT: return PlatCommonControlPaint(h, w, LvPaint);
    // Claims the background as erased, which leaves filling it to WM_PAINT and avoids flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

void PlatRegisterListViewClass() {
  // CS_DBLCLKS is what makes the double-click messages arrive, and the extra bytes hold the
  // LvState pointer at offset 0.
  PlatRegisterSystemClass(WC_LISTVIEWW, ListViewProc, CS_DBLCLKS, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW),
                          nullptr);
}
