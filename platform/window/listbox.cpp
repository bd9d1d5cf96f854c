// The "ListBox" control: items kept in order (or sorted), one, several or a
// range of them selected by mouse and keyboard, scrolled a whole item at a
// time with the window's own vertical bar.
#include "platform/window/listbox.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window/dialog_internal.h"
#include "platform/window/input.h"
#include "platform/window/listbox_internal.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/scrollbar.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Runs the list box window and offers combo boxes a few helpers for the list they drop down.
// ListBoxProc creates an LbState at WM_NCCREATE, keeps its pointer in the window's extra bytes and
// frees it at WM_NCDESTROY. LB_ messages go to ListMessage, while mouse and keyboard input goes to
// Press, Drag, KeyDown and Char, which change the selection, scroll, redraw and then notify. A
// single-selection list keeps its choice in LbState::cur and the other modes use the flag in each
// Item; IsSelected hides the difference. SetTop and SetLeft clamp the scroll position and refresh
// the bars, and Paint draws from the resulting top item.
struct Item {
  std::u16string text;
  ULONG_PTR data = 0;
  bool sel = false;
  int height = 0;  // variable owner-drawn items only
};

// One per window. The style is not copied here but read afresh through PlatStyleOf; the two bar
// flags are the exception, taken once at creation.
struct LbState {
  std::vector<Item> items;
  // -1 means nothing is selected. That equals LB_ERR, so LB_GETCURSEL can return the field as it
  // is.
  int cur = -1;  // the selection of a single-selection list
  // The item with the focus rectangle, and where the keyboard moves from. It is 0 in an empty list
  // as well, so check the count before using it as an index.
  int caret = 0;
  // The fixed end of a Shift or drag range; the caret is the moving end.
  int anchor = 0;
  int top = 0;
  // Stands in until WM_CREATE measures the real height. Lists with variable heights use
  // Item::height instead.
  int itemHeight = 16;
  HFONT font = nullptr;
  bool focused = false;
  // True from a press until the button goes up or the capture is lost. It stays false in
  // LBS_MULTIPLESEL lists, so those never drag.
  bool tracking = false;
  bool redraw = true;
  bool vscroll = false;  // the bar goes and comes back; the style bit goes with it
  bool hscroll = false;
  int extent = 0;  // the width the items scroll through sideways (pixels)
  int left = 0;    // how far they are scrolled sideways
  HWND combo = nullptr;
  std::u16string typed;
  int64_t typedAt = 0;
};

// Type-ahead letters typed within this time of each other make one prefix.
constexpr int64_t kTypeAheadMs = 1000;
// Items scrolled for each full wheel notch.
constexpr int kWheelLines = 3;

// The combo box whose list is being made on this thread.
thread_local HWND t_creatingFor = nullptr;

// Null until WM_NCCREATE has stored the pointer and again after WM_NCDESTROY, so callers outside
// the window procedure must check it.
LbState* LbStateOf(HWND h) { return reinterpret_cast<LbState*>(GetWindowLongPtrW(h, 0)); }
bool OwnerDraw(DWORD s) { return (s & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
bool Variable(DWORD s) { return (s & LBS_OWNERDRAWVARIABLE) != 0; }
// A list that draws itself always holds strings. An owner-drawn one without LBS_HASSTRINGS holds
// just the caller's data value, which then serves for sorting, searching and LB_GETTEXT.
bool HasStrings(DWORD s) { return !OwnerDraw(s) || (s & LBS_HASSTRINGS); }
bool Multi(DWORD s) { return (s & LBS_MULTIPLESEL) != 0; }
// LBS_MULTIPLESEL wins when both bits are set, so exactly one of Multi, Extended and Single holds
// for a style.
bool Extended(DWORD s) { return !Multi(s) && (s & LBS_EXTENDEDSEL); }
bool Single(DWORD s) { return !(s & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)); }
int Count(const LbState* st) { return static_cast<int>(st->items.size()); }
// A negative index turns into a huge unsigned number, so this one comparison rejects both ends of
// the range.
bool Valid(const LbState* st, WPARAM i) { return static_cast<size_t>(i) < st->items.size(); }

// Who hears of the list: its parent, or the combo box it serves.
HWND Owner(HWND h, const LbState* st) { return st->combo ? GetParent(st->combo) : GetParent(h); }
UINT CtlType(const LbState* st) { return st->combo ? ODT_COMBOBOX : ODT_LISTBOX; }
UINT CtlId(HWND h, const LbState* st) { return static_cast<UINT>(GetDlgCtrlID(st->combo ? st->combo : h)); }
HWND ItemHwnd(HWND h, const LbState* st) { return st->combo ? st->combo : h; }

void Notify(HWND h, const LbState* st, int code) {
  // A plain list needs LBS_NOTIFY for selection changes and double-clicks; focus and out-of-space
  // codes go out regardless. A combo box hears everything.
  if (!st->combo && (code == LBN_SELCHANGE || code == LBN_DBLCLK) && !(PlatStyleOf(h) & LBS_NOTIFY)) return;
  // Notifications go to the combo box itself, whereas the owner-draw messages sent through Owner
  // go to the combo box's parent.
  HWND to = st->combo ? st->combo : GetParent(h);
  if (to)
    SendMessageW(to, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), static_cast<WORD>(code)), reinterpret_cast<LPARAM>(h));
}

void Redraw(HWND h, const LbState* st) {
  if (st->redraw) InvalidateRect(h, nullptr, TRUE);
}

int ClientHeight(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  return r.bottom - r.top;
}

// With variable heights i must be a valid index, since the item is read unchecked. With a fixed
// height the items are not touched and i can be anything.
int HeightOf(HWND h, const LbState* st, int i) {
  return Variable(PlatStyleOf(h)) ? st->items[static_cast<size_t>(i)].height : st->itemHeight;
}

// The client y of item i's top edge (negative above the top item).
int ItemTop(HWND h, const LbState* st, int i) {
  // With top 5 and 16-pixel items, item 3 lies at (3 - 5) * 16 = -32. Variable heights must be
  // summed instead, and just one of the two loops below runs, depending on which side of the top
  // item i is.
  if (!Variable(PlatStyleOf(h))) return (i - st->top) * st->itemHeight;
  int y = 0;
  for (int k = st->top; k < i; ++k) y += HeightOf(h, st, k);
  for (int k = i; k < st->top; ++k) y -= HeightOf(h, st, k);
  return y;
}

// Items wholly shown from `from` down (at least one).
int FullyVisibleFrom(HWND h, const LbState* st, int from) {
  int room = ClientHeight(h), n = 0;
  for (int i = from; i < Count(st); ++i) {
    room -= HeightOf(h, st, i);
    if (room < 0) break;
    ++n;
  }
  // Past the end there is nothing to count, so the number comes from the room alone: 100 pixels of
  // 16-pixel items give 6. An empty list thus still has a sensible page size.
  if (!Variable(PlatStyleOf(h)) && from >= Count(st)) n = room / std::max(1, st->itemHeight);
  return std::max(1, n);
}

// The top index that shows the last item at the bottom.
int MaxTop(HWND h, const LbState* st) {
  // Walks back from the end while whole items still fit. Ten 16-pixel items in 100 pixels leave
  // room for six, so the result is 4.
  int room = ClientHeight(h), top = Count(st);
  while (top > 0 && room - HeightOf(h, st, top - 1) >= 0) room -= HeightOf(h, st, --top);
  // If even the last item is taller than the client, the walk never starts and top equals the
  // count; this brings it back to the last index, or to 0 in an empty list.
  return std::min(top, std::max(0, Count(st) - 1));
}

int ClientWidth(HWND h) {
  RECT r;
  GetClientRect(h, &r);
  return r.right - r.left;
}

void UpdateScroll(HWND h, const LbState* st) {
  UINT keep = (PlatStyleOf(h) & LBS_DISABLENOSCROLL) ? SIF_DISABLENOSCROLL : 0;
  if (st->vscroll) {
    // The range end is inclusive, hence the count less one. Ten items with a page of 6 let the bar
    // travel to 9 - 6 + 1 = 4, the same limit MaxTop gives.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | keep, 0, std::max(0, Count(st) - 1),
                  static_cast<UINT>(FullyVisibleFrom(h, st, st->top)), st->top, 0};
    SetScrollInfo(h, SB_VERT, &si, st->redraw);
  }
  if (st->hscroll) {
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | keep, 0, std::max(0, st->extent - 1),
                  static_cast<UINT>(std::max(1, ClientWidth(h))), st->left, 0};
    SetScrollInfo(h, SB_HORZ, &si, st->redraw);
  }
}

void SetLeft(HWND h, LbState* st, int left) {
  // With an extent of 300 and a client 200 wide, left stays within 0 to 100. An extent no wider
  // than the client pins it to 0.
  left = std::clamp(left, 0, std::max(0, st->extent - ClientWidth(h)));
  if (left != st->left) {
    st->left = left;
    Redraw(h, st);
  }
  UpdateScroll(h, st);
}

void SetTop(HWND h, LbState* st, int top) {
  // Callers may pass any position. Passing the current top is the way to bring it back into range
  // after the count, the heights or the window size changed.
  top = std::clamp(top, 0, MaxTop(h, st));
  if (top != st->top) {
    st->top = top;
    Redraw(h, st);
  }
  // Runs even when top stays put, because the range or page size may have changed.
  UpdateScroll(h, st);
}

// Scrolls until item i is wholly shown (or, with `partial`, shown at all).
void ShowItem(HWND h, LbState* st, int i, bool partial = false) {
  if (!Valid(st, static_cast<WPARAM>(i))) return;
  int top = st->top;
  if (i < top) {
    top = i;
  } else {
    int limit = ClientHeight(h);
    // Drops items off the top one by one until item i fits. With 16-pixel items in 100 pixels,
    // going from top 0 to item 8 stops at top 3, where its bottom is 5 * 16 + 16 = 96. An item
    // taller than the client ends up at the top.
    while (top < i) {
      int y = 0;
      for (int k = top; k < i; ++k) y += HeightOf(h, st, k);
      int bottom = partial ? y + 1 : y + HeightOf(h, st, i);
      if (bottom <= limit) break;
      ++top;
    }
  }
  SetTop(h, st, top);
}

// Answers -1 above the client and below the last item. The search starts at the top item, so items
// scrolled off are not found.
int ItemAt(HWND h, const LbState* st, int y) {
  if (y < 0) return -1;
  int acc = 0;
  for (int i = st->top; i < Count(st); ++i) {
    acc += HeightOf(h, st, i);
    if (y < acc) return i;
  }
  return -1;
}

bool IsSelected(HWND h, const LbState* st, int i) {
  return Single(PlatStyleOf(h)) ? i == st->cur : st->items[static_cast<size_t>(i)].sel;
}

// Taken before and after a change caused by input, so that LBN_SELCHANGE is sent only if the
// selection really differs.
std::vector<bool> Selection(HWND h, const LbState* st) {
  std::vector<bool> v(st->items.size());
  for (int i = 0; i < Count(st); ++i) v[static_cast<size_t>(i)] = IsSelected(h, st, i);
  return v;
}

// Extended selection: anchor..to selected, the rest cleared unless kept.
void SelectRange(LbState* st, int from, int to, bool keepOthers) {
  // Swaps local copies, so the caller's anchor stays where it is when the range runs upwards.
  if (from > to) std::swap(from, to);
  for (int i = 0; i < Count(st); ++i) {
    bool in = i >= from && i <= to;
    if (in) st->items[static_cast<size_t>(i)].sel = true;
    else if (!keepOthers) st->items[static_cast<size_t>(i)].sel = false;
  }
}

HFONT FontOf(const LbState* st) {
  return st->font ? st->font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

int FontHeight(HWND h, const LbState* st) { return PlatFontLineHeight(h, st->font); }

UINT MeasureItem(HWND h, const LbState* st, int index, ULONG_PTR data) {
  // The height is preset to the font's, which is what an owner that leaves the structure alone
  // gets.
  MEASUREITEMSTRUCT mis{CtlType(st), CtlId(h, st), static_cast<UINT>(index), 0,
                        static_cast<UINT>(FontHeight(h, st)), data};
  RECT r;
  GetClientRect(h, &r);
  mis.itemWidth = static_cast<UINT>(r.right - r.left);
  if (HWND owner = Owner(h, st)) SendMessageW(owner, WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
  // The same 1 to 255 range that LB_SETITEMHEIGHT accepts. A zero height would stop hit testing
  // and painting from advancing.
  return std::clamp<UINT>(mis.itemHeight, 1, 255);
}

void DeleteItemNote(HWND h, const LbState* st, int i) {
  const Item& it = st->items[static_cast<size_t>(i)];
  // A list that draws its own items stays silent unless the item carries data the owner may want
  // to release. The item must still be in the list when this runs.
  if (!OwnerDraw(PlatStyleOf(h)) && it.data == 0) return;
  DELETEITEMSTRUCT dis{CtlType(st), CtlId(h, st), static_cast<UINT>(i), ItemHwnd(h, st), it.data};
  if (HWND owner = Owner(h, st)) SendMessageW(owner, WM_DELETEITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Sorted position: after the items that compare equal or lower.
int SortedPlace(HWND h, const LbState* st, const Item& item) {
  DWORD s = PlatStyleOf(h);
  int lo = 0, hi = Count(st);
  HWND owner = Owner(h, st);
  // Binary search, so the list must already be in order. Placing "b" into a, b, b, c compares with
  // index 2 (equal, so lo becomes 3), then index 3 (lower, so hi becomes 3), and returns 3.
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    const Item& other = st->items[static_cast<size_t>(mid)];
    int c;
    if (HasStrings(s)) {
      c = lstrcmpiW(item.text.c_str(), other.text.c_str());
    } else {
      // The new item has no index yet, hence -1 for its id; the owner compares the two data
      // values. Without an owner the items count as equal and the new one goes last.
      COMPAREITEMSTRUCT cis{CtlType(st), CtlId(h, st), ItemHwnd(h, st), static_cast<UINT>(-1), item.data,
                            static_cast<UINT>(mid), other.data, 0};
      c = owner ? static_cast<int>(SendMessageW(owner, WM_COMPAREITEM, cis.CtlID, reinterpret_cast<LPARAM>(&cis)))
                : 0;
    }
    if (c < 0) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

LRESULT Insert(HWND h, LbState* st, int at, LPARAM l, bool sorted) {
  DWORD s = PlatStyleOf(h);
  try {
    Item item;
    if (HasStrings(s)) {
      if (l) item.text = reinterpret_cast<LPCWSTR>(l);
    } else {
      item.data = static_cast<ULONG_PTR>(l);
    }
    // The sorted place overrides the index passed in. LB_INSERTSTRING asks for no sorting, so it
    // can put an item out of order even in an LBS_SORT list.
    if (sorted) at = SortedPlace(h, st, item);
    // A negative index appends, which is how LB_ADDSTRING works without sorting.
    if (at < 0) at = Count(st);
    if (at > Count(st)) return LB_ERR;
    // The owner measures with what it gave: its data, or its string.
    if (Variable(s)) item.height = static_cast<int>(MeasureItem(h, st, at, static_cast<ULONG_PTR>(l)));
    st->items.insert(st->items.begin() + at, std::move(item));
  } catch (const std::bad_alloc&) {
    Notify(h, st, LBN_ERRSPACE);
    return LB_ERRSPACE;
  }
  // Keeps the same item selected when one goes in before it: cur 3 becomes 4 after an insert at 2.
  // An empty selection of -1 is never moved, as at is not negative here.
  if (st->cur >= at) ++st->cur;
  // The count already includes the new item. The first item of an empty list must leave the caret
  // at 0, or it would point past the end.
  if (Count(st) > 1 && st->caret >= at) ++st->caret;
  if (Count(st) > 1 && st->anchor >= at) ++st->anchor;
  UpdateScroll(h, st);
  Redraw(h, st);
  return at;
}

LRESULT Delete(HWND h, LbState* st, WPARAM w) {
  if (!Valid(st, w)) return LB_ERR;
  int i = static_cast<int>(w);
  // Sent before the erase, while the index and the data still belong to the item.
  DeleteItemNote(h, st, i);
  st->items.erase(st->items.begin() + i);
  if (st->cur == i) st->cur = -1;
  else if (st->cur > i) --st->cur;
  // Indexes past the deleted item move down one, and the clamp covers deletion at the end: with
  // five items and the caret at 4, deleting 4 leaves it at 3. An emptied list gives 0.
  auto shift = [&](int& v) {
    if (v > i) --v;
    v = std::clamp(v, 0, std::max(0, Count(st) - 1));
  };
  shift(st->caret);
  shift(st->anchor);
  SetTop(h, st, st->top);
  Redraw(h, st);
  return Count(st);
}

void Reset(HWND h, LbState* st) {
  // Each owner note goes out while the items are still in place. WM_DESTROY comes through here
  // too, so the owner can release its data before the window is gone.
  for (int i = 0; i < Count(st); ++i) DeleteItemNote(h, st, i);
  st->items.clear();
  st->cur = -1;
  st->caret = st->anchor = st->top = 0;
  UpdateScroll(h, st);
  Redraw(h, st);
}

// Prefix (or whole-text) search from after `start`, wrapping round.
LRESULT Find(HWND h, const LbState* st, WPARAM start, LPARAM l, bool exact) {
  int n = Count(st);
  if (n == 0) return LB_ERR;
  DWORD s = PlatStyleOf(h);
  int from = static_cast<int>(static_cast<LONG_PTR>(static_cast<INT_PTR>(start)));
  // -1 or an index out of range starts at item 0, because the loop looks first at the item after
  // `from`.
  if (from < -1 || from >= n) from = -1;
  std::u16string want = HasStrings(s) && l ? std::u16string(reinterpret_cast<LPCWSTR>(l)) : u"";
  // Running k up to n tests the start item last: five items from 3 are tried as 4, 0, 1, 2, 3.
  for (int k = 1; k <= n; ++k) {
    int i = (from + k) % n;
    const Item& it = st->items[static_cast<size_t>(i)];
    bool hit;
    if (!HasStrings(s)) {
      hit = it.data == static_cast<ULONG_PTR>(l);
    } else if (exact) {
      hit = lstrcmpiW(it.text.c_str(), want.c_str()) == 0;
    } else {
      std::u16string head = it.text.substr(0, want.size());
      // The length check rejects items shorter than the prefix. An empty prefix matches the first
      // item tried.
      hit = head.size() == want.size() && lstrcmpiW(head.c_str(), want.c_str()) == 0;
    }
    if (hit) return i;
  }
  return LB_ERR;
}

// Moves the caret as a key or type-ahead asks, selecting as the mode does.
void MoveCaret(HWND h, LbState* st, int to) {
  if (Count(st) == 0) return;
  // Callers may overshoot: KeyDown passes the caret plus or minus a page without checking the
  // ends.
  to = std::clamp(to, 0, Count(st) - 1);
  DWORD s = PlatStyleOf(h);
  std::vector<bool> before = Selection(h, st);
  bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
  st->caret = to;
  if (Single(s)) {
    st->cur = to;
  } else if (Extended(s)) {
    // Shift stretches the range from the unmoved anchor, and Ctrl with it keeps the other items.
    // Ctrl alone moves the caret only, as does any move in an LBS_MULTIPLESEL list, leaving Space
    // to toggle.
    if (shift) {
      SelectRange(st, st->anchor, to, ctrl);
    } else if (!ctrl) {
      st->anchor = to;
      SelectRange(st, to, to, false);
    }
  }
  ShowItem(h, st, to);
  Redraw(h, st);
  // Comes last because the handler may do anything, even destroy the list and its state; nothing
  // reads st afterwards.
  if (Selection(h, st) != before) Notify(h, st, LBN_SELCHANGE);
}

void KeyDown(HWND h, LbState* st, WPARAM vk) {
  DWORD s = PlatStyleOf(h);
  if (s & LBS_WANTKEYBOARDINPUT) {
    HWND owner = Owner(h, st);
    // The owner's reply decides: -2 means it dealt with the key, 0 or more is the item to move to,
    // and -1 lets the normal handling below go on.
    LRESULT r = owner ? SendMessageW(owner, WM_VKEYTOITEM, MAKEWPARAM(static_cast<WORD>(vk), st->caret),
                                     reinterpret_cast<LPARAM>(h))
                      : -1;
    if (r == -2) return;
    if (r >= 0) {
      MoveCaret(h, st, static_cast<int>(r));
      return;
    }
  }
  int n = Count(st);
  if (n == 0) return;
  // One item less than a full page, so an item stays in view as a landmark: six visible items page
  // by five.
  int page = std::max(1, FullyVisibleFrom(h, st, st->top) - 1);
  // With nothing selected in a single-selection list, -1 makes the first Down or Up land on item
  // 0.
  int from = Single(s) && st->cur < 0 ? -1 : st->caret;
  int to;
  switch (vk) {
    case VK_UP: to = from < 0 ? 0 : from - 1; break;
    case VK_DOWN: to = from + 1; break;
    case VK_PRIOR: to = std::max(0, from) - page; break;
    case VK_NEXT: to = std::max(0, from) + page; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = n - 1; break;
    case VK_SPACE:
      if (Multi(s) || (Extended(s) && GetKeyState(VK_CONTROL) < 0)) {
        Item& it = st->items[static_cast<size_t>(st->caret)];
        it.sel = !it.sel;
        st->anchor = st->caret;
        Redraw(h, st);
        Notify(h, st, LBN_SELCHANGE);
      }
      return;
    default: return;
  }
  MoveCaret(h, st, to);
}

void Char(HWND h, LbState* st, WCHAR ch) {
  DWORD s = PlatStyleOf(h);
  // Without strings there is no text to match, so the owner may pick the item for the character if
  // the list asks for keyboard input.
  if (!HasStrings(s)) {
    if (!(s & LBS_WANTKEYBOARDINPUT)) return;
    HWND owner = Owner(h, st);
    LRESULT r = owner ? SendMessageW(owner, WM_CHARTOITEM, MAKEWPARAM(ch, st->caret), reinterpret_cast<LPARAM>(h))
                      : -1;
    if (r >= 0) MoveCaret(h, st, static_cast<int>(r));
    return;
  }
  // Control characters are not typed text. Outside single selection Space belongs to KeyDown,
  // which uses it to toggle.
  if (ch < u' ' || (ch == u' ' && !Single(s))) return;
  int64_t now = Plat_NowMs();
  if (now - st->typedAt > kTypeAheadMs) st->typed.clear();
  st->typedAt = now;
  st->typed += ch;
  // The same letter again steps through the items it starts.
  bool repeat = std::all_of(st->typed.begin(), st->typed.end(), [&](char16_t c) { return c == st->typed[0]; });
  std::u16string want = repeat ? st->typed.substr(0, 1) : st->typed;
  // Find starts after `start`. A repeated letter passes the caret and so moves on to the next
  // match, while a growing prefix passes one less and may stay: on item 4, "be" starts at 3 and
  // tries 4 first.
  int start = Count(st) == 0 ? -1 : st->caret - (repeat ? 0 : 1);
  // Nothing is selected yet, so the first letter must be able to match item 0.
  if (Single(s) && st->cur < 0 && repeat) start = -1;
  LRESULT i = Find(h, st, static_cast<WPARAM>(static_cast<INT_PTR>(start)), reinterpret_cast<LPARAM>(want.c_str()),
                   false);
  if (i >= 0) MoveCaret(h, st, static_cast<int>(i));
}

void Press(HWND h, LbState* st, LPARAM l, WPARAM keys, bool dbl) {
  // The list of a combo box leaves the focus where it is.
  if (GetFocus() != h && !st->combo) SetFocus(h);
  int i = ItemAt(h, st, GET_Y_LPARAM(l));
  if (i < 0) return;
  DWORD s = PlatStyleOf(h);
  std::vector<bool> before = Selection(h, st);
  if (Single(s)) {
    st->cur = i;
  } else if (Multi(s)) {
    st->items[static_cast<size_t>(i)].sel = !st->items[static_cast<size_t>(i)].sel;
  } else if (keys & MK_SHIFT) {
    // The anchor is not moved, so further Shift clicks all stretch from the same item.
    SelectRange(st, st->anchor, i, (keys & MK_CONTROL) != 0);
  } else if (keys & MK_CONTROL) {
    st->items[static_cast<size_t>(i)].sel = !st->items[static_cast<size_t>(i)].sel;
    st->anchor = i;
  } else {
    st->anchor = i;
    SelectRange(st, i, i, false);
  }
  st->caret = i;
  st->tracking = !Multi(s);
  // With the capture held, moves and the release arrive even when the pointer leaves the list.
  if (st->tracking) SetCapture(h);
  ShowItem(h, st, i);
  Redraw(h, st);
  if (Selection(h, st) != before) Notify(h, st, LBN_SELCHANGE);
  // The handler of the change above may have destroyed the list, and its state with it, so the
  // window is checked before st is used again.
  if (dbl && IsWindow(h)) Notify(h, st, LBN_DBLCLK);
}

// A drag with the button held: the selection follows the pointer.
void Drag(HWND h, LbState* st, LPARAM l) {
  if (!st->tracking || Count(st) == 0) return;
  int y = GET_Y_LPARAM(l), i;
  // A pointer above the client goes one item past the top, and one below it goes one past the last
  // whole item, so each further mouse move scrolls by about an item.
  if (y < 0) i = std::max(0, st->top - 1);
  else if (y >= ClientHeight(h)) i = std::min(Count(st) - 1, st->top + FullyVisibleFrom(h, st, st->top));
  else i = ItemAt(h, st, y);
  // The pointer is inside the client but under the last item.
  if (i < 0) i = Count(st) - 1;
  if (i == st->caret) return;
  std::vector<bool> before = Selection(h, st);
  DWORD s = PlatStyleOf(h);
  if (Single(s)) st->cur = i;
  else SelectRange(st, st->anchor, i, GetKeyState(VK_CONTROL) < 0);
  st->caret = i;
  ShowItem(h, st, i);
  Redraw(h, st);
  if (Selection(h, st) != before) Notify(h, st, LBN_SELCHANGE);
}

// Where a scroll code moves a bar's position (SB_LINELEFT and the other
// sideways codes share the values of the upright ones).
int ScrollTarget(HWND h, int bar, WORD code, int pos, int line, int page, int end) {
  // The results are not limited to the valid range; SetTop and SetLeft clamp them. That is why the
  // item count or the full extent will do as the end position.
  switch (code) {
    case SB_LINEUP: return pos - line;
    case SB_LINEDOWN: return pos + line;
    case SB_PAGEUP: return pos - page;
    case SB_PAGEDOWN: return pos + page;
    case SB_TOP: return 0;
    case SB_BOTTOM: return end;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
      // Asks the bar for the thumb position because the message itself carries just 16 bits of it.
      SCROLLINFO si{sizeof si, SIF_TRACKPOS, 0, 0, 0, 0, 0};
      GetScrollInfo(h, bar, &si);
      return si.nTrackPos;
    }
    default: return pos;
  }
}

// Upright by items; sideways by eight pixels a line and the client width a
// page.
void Scroll(HWND h, LbState* st, int bar, WORD code) {
  if (bar == SB_VERT) {
    int page = std::max(1, FullyVisibleFrom(h, st, st->top) - 1);
    SetTop(h, st, ScrollTarget(h, bar, code, st->top, 1, page, Count(st)));
  } else {
    SetLeft(h, st, ScrollTarget(h, bar, code, st->left, 8, std::max(1, ClientWidth(h)), st->extent));
  }
}

void DrawText(HWND h, HDC dc, const std::u16string& text, RECT r) {
  r.left += 2;
  const UINT fmt = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
  if (!(PlatStyleOf(h) & LBS_USETABSTOPS) || text.find(u'\t') == std::u16string::npos) {
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, fmt);
    return;
  }
  // Default stops every eight average characters.
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // At least 1, as the tab arithmetic below divides by it.
  int stop = std::max<int>(1, tm.tmAveCharWidth * 8);
  int x = r.left;
  size_t at = 0;
  // Equality lets a trailing tab finish with one empty part.
  while (at <= text.size()) {
    size_t tab = text.find(u'\t', at);
    std::u16string part = text.substr(at, tab == std::u16string::npos ? std::u16string::npos : tab - at);
    RECT pr{x, r.top, r.right, r.bottom};
    DrawTextW(dc, part.c_str(), static_cast<int>(part.size()), &pr, fmt);
    if (tab == std::u16string::npos) break;
    SIZE ext{0, 0};
    GetTextExtentPoint32W(dc, part.c_str(), static_cast<int>(part.size()), &ext);
    // Moves to the next stop strictly beyond the text. With stops 64 apart, text ending at 70
    // continues at (70 / 64 + 1) * 64 = 128, and text ending exactly at 64 also goes on to 128.
    x = r.left + ((x - r.left + ext.cx) / stop + 1) * stop;
    at = tab + 1;
  }
}

void Paint(HWND h, LbState* st, HDC dc) {
  RECT client;
  GetClientRect(h, &client);
  DWORD s = PlatStyleOf(h);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  // The whole background is filled here because WM_ERASEBKGND does nothing but report success.
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  HGDIOBJ oldFont = SelectObject(dc, FontOf(st));
  SetBkMode(dc, TRANSPARENT);
  int y = 0;
  for (int i = st->top; i < Count(st) && y < client.bottom; ++i) {
    int ih = HeightOf(h, st, i);
    // As wide as the client or the extent, whichever is larger, then shifted: extent 300, client
    // 200 and left 50 give -50 to 250, so the highlight reaches the right edge.
    RECT r{-st->left, y, std::max<int>(client.right, st->extent) - st->left, y + ih};
    y += ih;
    const Item& it = st->items[static_cast<size_t>(i)];
    bool sel = IsSelected(h, st, i);
    bool focus = st->focused && i == st->caret;
    if (OwnerDraw(s)) {
      // The owner draws everything, selection and focus included, guided by the state bits; the
      // default drawing below is skipped.
      DRAWITEMSTRUCT dis{CtlType(st), CtlId(h, st), static_cast<UINT>(i), ODA_DRAWENTIRE,
                         (sel ? ODS_SELECTED : 0u) | (focus ? ODS_FOCUS : 0u) | (enabled ? 0u : ODS_DISABLED),
                         ItemHwnd(h, st), dc, r, it.data};
      if (HWND owner = Owner(h, st)) SendMessageW(owner, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
      continue;
    }
    if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : sel ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawText(h, dc, it.text, r);
    if (focus) DrawFocusRect(dc, &r);
  }
  SelectObject(dc, oldFont);
}

// Without LBS_NOINTEGRALHEIGHT the client shows whole items only.
void IntegralHeight(HWND h, const LbState* st, WINDOWPOS* wp) {
  DWORD s = PlatStyleOf(h);
  // Leaves the size alone when it is not changing, when the style opts out, or when items vary in
  // height and no multiple exists.
  if ((wp->flags & SWP_NOSIZE) || (s & LBS_NOINTEGRALHEIGHT) || Variable(s) || st->itemHeight <= 0) return;
  RECT win, client;
  GetWindowRect(h, &win);
  GetClientRect(h, &client);
  int frame = (win.bottom - win.top) - client.bottom;
  int inner = wp->cy - frame;
  if (inner <= st->itemHeight) return;
  // Rounds down to whole items: cy 110 with a frame of 4 and 16-pixel items leaves 106, so six
  // items fit and cy becomes 4 + 96 = 100. A client of one item or less is left as it was.
  wp->cy = frame + inner / st->itemHeight * st->itemHeight;
}

LRESULT CopyText(const LbState* st, DWORD s, WPARAM w, LPARAM l) {
  if (!Valid(st, w)) return LB_ERR;
  const Item& it = st->items[w];
  // A list without strings hands out the data value itself, and the length reported is its size in
  // bytes.
  if (!HasStrings(s)) {
    if (l) std::memcpy(reinterpret_cast<void*>(l), &it.data, sizeof it.data);
    return sizeof it.data;
  }
  // LB_GETTEXTLEN passes 0 to get the length alone. The message carries no buffer size, so the
  // caller must provide room for the text and its terminator.
  if (l) {
    auto* out = reinterpret_cast<LPWSTR>(l);
    std::copy(it.text.begin(), it.text.end(), out);
    out[it.text.size()] = 0;
  }
  return static_cast<LRESULT>(it.text.size());
}

LRESULT ListMessage(HWND h, LbState* st, UINT m, WPARAM w, LPARAM l) {
  DWORD s = PlatStyleOf(h);
  switch (m) {
    case LB_ADDSTRING: return Insert(h, st, -1, l, (s & LBS_SORT) != 0);
    case LB_INSERTSTRING: return Insert(h, st, static_cast<int>(static_cast<INT_PTR>(w)), l, false);
    case LB_DELETESTRING: return Delete(h, st, w);
    case LB_RESETCONTENT: Reset(h, st); return LB_OKAY;
    case LB_GETCOUNT: return Count(st);
    case LB_GETTEXT: return CopyText(st, s, w, l);
    case LB_GETTEXTLEN: return CopyText(st, s, w, 0);
    case LB_GETCURSEL:
      if (Single(s)) return st->cur;
      return Count(st) ? st->caret : LB_ERR;
    case LB_SETCURSEL: {
      if (!Single(s)) return LB_ERR;
      auto i = static_cast<int>(static_cast<INT_PTR>(w));
      // Clearing the selection also answers LB_ERR, the same value as a bad index.
      if (i == -1) {
        st->cur = -1;
        Redraw(h, st);
        return LB_ERR;
      }
      if (!Valid(st, w)) return LB_ERR;
      // Caret and anchor follow, so keyboard moves go on from here. No notification is sent for a
      // change made by message.
      st->cur = st->caret = st->anchor = i;
      ShowItem(h, st, i);
      Redraw(h, st);
      return i;
    }
    case LB_GETSEL:
      if (!Valid(st, w)) return LB_ERR;
      return IsSelected(h, st, static_cast<int>(w)) ? 1 : 0;
    case LB_SETSEL: {
      if (Single(s)) return LB_ERR;
      auto i = static_cast<int>(static_cast<INT_PTR>(l));
      // -1 applies to the whole list and leaves caret and anchor alone.
      if (i == -1) {
        for (Item& it : st->items) it.sel = w != 0;
      } else if (Valid(st, static_cast<WPARAM>(i))) {
        st->items[static_cast<size_t>(i)].sel = w != 0;
        st->caret = st->anchor = i;
      } else {
        return LB_ERR;
      }
      Redraw(h, st);
      return LB_OKAY;
    }
    case LB_GETSELCOUNT:
      if (Single(s)) return LB_ERR;
      return std::count_if(st->items.begin(), st->items.end(), [](const Item& it) { return it.sel; });
    case LB_GETSELITEMS: {
      if (Single(s)) return LB_ERR;
      auto* out = reinterpret_cast<int*>(l);
      int n = 0;
      // w is the capacity of the caller's array in items; the copy stops when it is full, and the
      // number written is returned.
      for (int i = 0; i < Count(st) && static_cast<WPARAM>(n) < w && out; ++i)
        if (st->items[static_cast<size_t>(i)].sel) out[n++] = i;
      return n;
    }
    case LB_SETITEMDATA:
      if (!Valid(st, w)) return LB_ERR;
      st->items[w].data = static_cast<ULONG_PTR>(l);
      return LB_OKAY;
    case LB_GETITEMDATA: return Valid(st, w) ? static_cast<LRESULT>(st->items[w].data) : LB_ERR;
    case LB_FINDSTRING: return Find(h, st, w, l, false);
    case LB_FINDSTRINGEXACT: return Find(h, st, w, l, true);
    case LB_SELECTSTRING: {
      if (!Single(s)) return LB_ERR;
      LRESULT i = Find(h, st, w, l, false);
      if (i >= 0) ListMessage(h, st, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return i;
    }
    case LB_GETTOPINDEX: return st->top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list too. SetTop may still settle on a smaller index than
      // asked for, so that the last page stays full.
      if (!Valid(st, w) && !(w == 0 && st->items.empty())) return LB_ERR;
      SetTop(h, st, static_cast<int>(w));
      return LB_OKAY;
    case LB_GETITEMRECT: {
      if (!Valid(st, w) || !l) return LB_ERR;
      RECT client;
      GetClientRect(h, &client);
      int y = ItemTop(h, st, static_cast<int>(w));
      *reinterpret_cast<RECT*>(l) = RECT{0, y, client.right, y + HeightOf(h, st, static_cast<int>(w))};
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
      if (st->items.empty()) return MAKELRESULT(0, 1);
      RECT client;
      GetClientRect(h, &client);
      bool outside = x < 0 || x >= client.right || y < 0 || y >= client.bottom;
      // Points outside map to a nearby item: the top one above the client, the last one below the
      // items. The high word of the result is 1 for them.
      int i = y < 0 ? st->top : ItemAt(h, st, y);
      if (i < 0) {
        i = Count(st) - 1;
        outside = true;
      }
      return MAKELRESULT(i, outside ? 1 : 0);
    }
    case LB_SETITEMHEIGHT: {
      int ih = LOWORD(l);
      if (ih <= 0 || ih > 255) return LB_ERR;
      if (Variable(s)) {
        if (!Valid(st, w)) return LB_ERR;
        st->items[w].height = ih;
      } else {
        st->itemHeight = ih;
      }
      // New heights change how many items fit, so the top index has to be clamped again.
      SetTop(h, st, st->top);
      Redraw(h, st);
      return LB_OKAY;
    }
    case LB_GETITEMHEIGHT:
      if (Variable(s)) return Valid(st, w) ? st->items[w].height : LB_ERR;
      return st->itemHeight;
    case LB_SETCARETINDEX:
      if (!Valid(st, w)) return LB_ERR;
      st->caret = static_cast<int>(w);
      ShowItem(h, st, st->caret, l != 0);
      Redraw(h, st);
      return LB_OKAY;
    case LB_GETCARETINDEX: return st->caret;
    case LB_SETANCHORINDEX:
      if (!Valid(st, w)) return LB_ERR;
      st->anchor = static_cast<int>(w);
      return LB_OKAY;
    case LB_GETANCHORINDEX: return st->anchor;
    case LB_GETHORIZONTALEXTENT: return st->extent;
    case LB_SETHORIZONTALEXTENT:
      st->extent = static_cast<int>(std::min<WPARAM>(w, 0x7FFF));
      SetLeft(h, st, st->left);
      return 0;
    default: return LB_ERR;
  }
}

LRESULT CALLBACK ListBoxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  LbState* st = LbStateOf(h);
  if (!st && m != WM_NCCREATE) return DefWindowProcW(h, m, w, l);
  // Codes in this range never reach DefWindowProcW; those ListMessage has no case for get LB_ERR.
  if (m >= LB_ADDSTRING && m <= LB_ITEMFROMPOINT) return st ? ListMessage(h, st, m, w, l) : LB_ERR;
  switch (m) {
    case WM_NCCREATE:
      st = new LbState;
      st->combo = t_creatingFor;
      st->vscroll = (reinterpret_cast<LPCREATESTRUCTW>(l)->style & WS_VSCROLL) != 0;
      st->hscroll = (reinterpret_cast<LPCREATESTRUCTW>(l)->style & WS_HSCROLL) != 0;
      // Cleared as soon as it is claimed, so another list box created while this one is still
      // being set up does not take itself for the combo box's list.
      t_creatingFor = nullptr;
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(st));
      return DefWindowProcW(h, m, w, l);
    case WM_CREATE: {
      DWORD s = PlatStyleOf(h);
      st->itemHeight = (s & LBS_OWNERDRAWFIXED) ? static_cast<int>(MeasureItem(h, st, 0, 0)) : FontHeight(h, st);
      RECT wr;
      GetWindowRect(h, &wr);
      // Sets the window to the size it already has, so that WM_WINDOWPOSCHANGING runs
      // IntegralHeight now that the item height is known.
      SetWindowPos(h, nullptr, 0, 0, wr.right - wr.left, wr.bottom - wr.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      UpdateScroll(h, st);
      return 0;
    }
    case WM_DESTROY:
      if (st) Reset(h, st);
      return DefWindowProcW(h, m, w, l);
    case WM_NCDESTROY:
      delete st;
      // Later messages then find no state and go to DefWindowProcW.
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, m, w, l);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      // Owner-drawn items keep the height their owner gave.
      if (!OwnerDraw(PlatStyleOf(h))) st->itemHeight = FontHeight(h, st);
      SetTop(h, st, st->top);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETREDRAW:
      st->redraw = w != 0;
      // Changes made while drawing was off updated the state without repainting, so bars and
      // client are both brought up to date.
      if (st->redraw) {
        UpdateScroll(h, st);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_WINDOWPOSCHANGING:
      if (st && l) IntegralHeight(h, st, reinterpret_cast<WINDOWPOS*>(l));
      return DefWindowProcW(h, m, w, l);
    case WM_SIZE:
      SetTop(h, st, st->top);
      SetLeft(h, st, st->left);
      return 0;
    case WM_SETFOCUS:
      st->focused = true;
      Redraw(h, st);
      Notify(h, st, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      st->focused = false;
      Redraw(h, st);
      Notify(h, st, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN: Press(h, st, l, w, false); return 0;
    case WM_LBUTTONDBLCLK: Press(h, st, l, w, true); return 0;
    case WM_MOUSEMOVE: Drag(h, st, l); return 0;
    case WM_LBUTTONUP:
      if (st->tracking) {
        // Cleared first, since ReleaseCapture sends WM_CAPTURECHANGED back to this window.
        st->tracking = false;
        ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED: st->tracking = false; return 0;
    case WM_MOUSEWHEEL:
      // A delta of 120 moves up three items and -240 moves down six. Smaller deltas divide to 0
      // and do nothing.
      SetTop(h, st, st->top - GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * kWheelLines);
      return 0;
    case WM_VSCROLL: Scroll(h, st, SB_VERT, LOWORD(w)); return 0;
    case WM_HSCROLL: Scroll(h, st, SB_HORZ, LOWORD(w)); return 0;
    case WM_KEYDOWN: KeyDown(h, st, w); return 0;
    case WM_CHAR: Char(h, st, static_cast<WCHAR>(w)); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      Paint(h, st, dc);
      EndPaint(h, &ps);
      return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

int PlatFontLineHeight(HWND h, HFONT font) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // The caller's font must not stay selected when the DC is given back.
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return std::max<int>(1, tm.tmHeight);
}

HWND PlatCreateComboList(HWND combo, DWORD style, DWORD exStyle, HWND parent) {
  // WM_NCCREATE arrives inside CreateWindowExW on this same thread, so the variable carries the
  // combo box into the new list's state.
  t_creatingFor = combo;
  HWND lb = CreateWindowExW(exStyle, WC_LISTBOXW, u"", style, 0, 0, 10, 10, parent,
                            parent ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(1000)) : nullptr, nullptr, nullptr);
  // Covers a creation that failed before WM_NCCREATE could claim the value.
  t_creatingFor = nullptr;
  return lb;
}

void PlatListBoxHighlight(HWND lb, int index) {
  LbState* st = LbStateOf(lb);
  if (!st || !Single(PlatStyleOf(lb))) return;
  // An index out of range clears the highlight; the caret then stays where it was. Unlike input,
  // this never sends LBN_SELCHANGE.
  if (!Valid(st, static_cast<WPARAM>(index))) index = -1;
  if (index == st->cur) return;
  st->cur = index;
  if (index >= 0) {
    st->caret = index;
    ShowItem(lb, st, index);
  }
  Redraw(lb, st);
}

int PlatListBoxContentHeight(HWND lb) {
  LbState* st = LbStateOf(lb);
  if (!st) return 0;
  int sum = 0;
  // Adds up every item, scrolled off or not, and leaves out the window's frame.
  for (int i = 0; i < Count(st); ++i) sum += HeightOf(lb, st, i);
  return sum;
}

void PlatRegisterListBoxClass() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The extra bytes hold the LbState pointer that LbStateOf reads, and without CS_DBLCLKS no
    // WM_LBUTTONDBLCLK would arrive.
    PlatRegisterSystemClass(WC_LISTBOXW, ListBoxProc, CS_DBLCLKS, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW),
                            nullptr);
  });
}
