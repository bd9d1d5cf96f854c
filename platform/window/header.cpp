// The header control ("SysHeader32"): column buttons in a display order of
// their own, resized by their right divider and, with HDS_DRAGDROP, moved
// by dragging.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/input.h"
#include "platform/window/listbox_internal.h"
#include "platform/window/listview.h"
#include "platform/window/message.h"
#include "platform/window/rect.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

constexpr int kDividerGrip = 4;  // pixels each side of a divider that grab it
// Inset on both sides of the text: a column 100 pixels wide leaves 88 for it.
constexpr int kTextPad = 6;

struct HeaderItem {
  std::u16string text;
  int width = 0;
  int fmt = HDF_LEFT | HDF_STRING;
  LPARAM param = 0;
  // Negative means no image; PaintHeader draws one only from index 0 up.
  int image = -1;
};

// A press on a divider enters Track directly. A press on a button enters Press, which turns into
// Drag once the pointer has moved far enough sideways. Button release and loss of the capture both
// lead back to None.
enum class Mode { None, Press, Track, Drag };

// `order` is always a permutation of the indices of `items`, and every change to one must keep the
// other in step. With order {2, 0, 1}, item 2 is shown leftmost, then items 0 and 1.
struct HeaderState {
  std::vector<HeaderItem> items;
  std::vector<int> order;  // display position -> item index
  HFONT font = nullptr;
  HIMAGELIST images = nullptr;
  Mode mode = Mode::None;
  int item = -1;        // the item pressed, tracked or dragged
  int startX = 0;       // where the press began
  int startWidth = 0;   // the tracked item's width then
  int dropAt = -1;      // the display position a drag would move to
  // True while a pressed button is drawn sunken. It stays false without HDS_BUTTONS, and Release
  // sends a click only when it is true.
  bool pressedIn = false;
};

// The state pointer lives at offset 0 of the window's extra bytes, which PlatRegisterHeaderClass
// reserves.
HeaderState* HeaderStateOf(HWND h) { return reinterpret_cast<HeaderState*>(GetWindowLongPtrW(h, 0)); }

HFONT FontOf(HeaderState* st) {
  return st->font ? st->font : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// A hidden header reports 0, so HDM_LAYOUT takes nothing from the parent's area. Otherwise a line
// height of 15 gives 21.
int HeaderHeight(HWND h, HeaderState* st) {
  if (PlatStyleOf(h) & HDS_HIDDEN) return 0;
  return PlatFontLineHeight(h, FontOf(st)) + 6;
}

int Count(const HeaderState* st) { return static_cast<int>(st->items.size()); }

// Adds up widths in display order until it meets the item. With widths 50, 80, 30 and order {2, 0,
// 1}, item 0 spans 30 to 80. An index not in `order` gives an empty rectangle.
RECT ItemRect(HWND h, HeaderState* st, int index) {
  RECT client{};
  GetClientRect(h, &client);
  int left = 0;
  for (int pos : st->order) {
    if (pos == index) return RECT{left, 0, left + st->items[pos].width, client.bottom};
    left += st->items[pos].width;
  }
  return RECT{};
}

// The item under x and whether x is on a divider (the item to its left).
UINT HitTest(HWND h, HeaderState* st, POINT p, int* item) {
  RECT client{};
  GetClientRect(h, &client);
  *item = -1;
  if (p.y < 0) return HHT_ABOVE;
  if (p.y >= client.bottom) return HHT_BELOW;
  if (p.x < 0) return HHT_TOLEFT;
  int left = 0;
  for (size_t k = 0; k < st->order.size(); ++k) {
    const int index = st->order[k];
    const int right = left + st->items[index].width;
    // The divider is tested before the body, so it wins where the two overlap. With a first item
    // 100 wide, x = 50 is its body, while 97 and 103 are both its divider, although 103 lies over
    // the next item.
    if (std::abs(p.x - right) <= kDividerGrip) {
      // A zero-width item after this divider is opened from its left side.
      *item = index;
      return HHT_ONDIVIDER;
    }
    if (p.x >= left && p.x < right) {
      *item = index;
      return HHT_ONHEADER;
    }
    left = right;
  }
  // Right of the last item but still inside the control is "nowhere"; only a point past the client
  // area is "to the right".
  return p.x < client.right ? HHT_NOWHERE : HHT_TORIGHT;
}

// The result is the parent's answer. For notices that ask first, such as HDN_ITEMCHANGINGW or
// HDN_BEGINTRACKW, callers take nonzero as a refusal.
LRESULT Notify(HWND h, UINT code, int item, int button, HDITEMW* record) {
  NMHEADERW nm{};
  nm.iItem = item;
  nm.iButton = button;
  nm.pitem = record;
  return PlatSendNotify(h, code, &nm.hdr);
}

// Changes an item's fields after asking the parent (HDN_ITEMCHANGINGW);
// false when it refused.
bool ChangeItem(HWND h, HeaderState* st, int index, const HDITEMW& in) {
  // The parent sees a copy. The item's fields are taken from `in`, so edits the parent makes to
  // the record do not reach the item.
  HDITEMW copy = in;
  if (Notify(h, HDN_ITEMCHANGINGW, index, 0, &copy)) return false;
  // Taken after the notice, since a handler that inserts an item could move the vector's storage.
  HeaderItem& it = st->items[index];
  if ((in.mask & HDI_TEXT) && in.pszText) it.text = in.pszText;
  if (in.mask & HDI_WIDTH) it.width = std::max(0, in.cxy);
  if (in.mask & HDI_FORMAT) it.fmt = in.fmt;
  if (in.mask & HDI_LPARAM) it.param = in.lParam;
  if (in.mask & HDI_IMAGE) it.image = in.iImage;
  // `iOrder` is the final position, counted after the item has left its old place. Moving item 0
  // of {0, 1, 2} to 2 gives {1, 2}, then {1, 2, 0}. After the erase the largest allowed value is
  // exactly the end; values out of range are ignored.
  if ((in.mask & HDI_ORDER) && in.iOrder >= 0 && in.iOrder < Count(st)) {
    st->order.erase(std::find(st->order.begin(), st->order.end(), index));
    st->order.insert(st->order.begin() + in.iOrder, index);
  }
  InvalidateRect(h, nullptr, TRUE);
  Notify(h, HDN_ITEMCHANGEDW, index, 0, &copy);
  return true;
}

LRESULT InsertItem(HWND h, HeaderState* st, WPARAM w, const HDITEMW* in) {
  if (!in) return -1;
  HeaderItem it;
  // LPSTR_TEXTCALLBACKW is a marker and not a readable string, so it must be ruled out before the
  // copy; such an item starts with empty text.
  if ((in->mask & HDI_TEXT) && in->pszText && in->pszText != LPSTR_TEXTCALLBACKW) it.text = in->pszText;
  if (in->mask & HDI_WIDTH) it.width = std::max(0, in->cxy);
  if (in->mask & HDI_FORMAT) it.fmt = in->fmt;
  if (in->mask & HDI_LPARAM) it.param = in->lParam;
  if (in->mask & HDI_IMAGE) it.image = in->iImage;
  // Clamped while still unsigned, so a huge index appends instead of turning negative in the cast.
  const int at = std::min(static_cast<int>(std::min<WPARAM>(w, 0x7FFFFFFF)), Count(st));
  st->items.insert(st->items.begin() + at, std::move(it));
  // Items from `at` on have moved up by one, so their entries in `order` must follow before the
  // new one goes in. Inserting at 1 into {2, 0, 1} gives {3, 0, 2}, and without HDI_ORDER then {3,
  // 1, 0, 2}.
  for (int& o : st->order)
    if (o >= at) ++o;
  int orderAt = at;
  if ((in->mask & HDI_ORDER) && in->iOrder >= 0) orderAt = std::min(in->iOrder, Count(st) - 1);
  orderAt = std::min(orderAt, static_cast<int>(st->order.size()));
  st->order.insert(st->order.begin() + orderAt, at);
  InvalidateRect(h, nullptr, TRUE);
  return at;
}

// Fills only the fields the mask asks for. Text goes into the caller's buffer and is cut to fit:
// with cchTextMax 4, "Width" becomes "Wid" and a terminator.
LRESULT GetItem(HeaderState* st, WPARAM w, HDITEMW* out) {
  if (!out || w >= st->items.size()) return FALSE;
  const HeaderItem& it = st->items[w];
  if ((out->mask & HDI_TEXT) && out->pszText && out->cchTextMax > 0) {
    const size_t n = std::min(it.text.size(), static_cast<size_t>(out->cchTextMax - 1));
    std::copy_n(it.text.data(), n, out->pszText);
    out->pszText[n] = 0;
  }
  if (out->mask & HDI_WIDTH) out->cxy = it.width;
  if (out->mask & HDI_FORMAT) out->fmt = it.fmt;
  if (out->mask & HDI_LPARAM) out->lParam = it.param;
  if (out->mask & HDI_IMAGE) out->iImage = it.image;
  if (out->mask & HDI_ORDER) {
    out->iOrder = static_cast<int>(std::find(st->order.begin(), st->order.end(), static_cast<int>(w)) -
                                   st->order.begin());
  }
  return TRUE;
}

// The caller must have checked `index`. The item's own entry leaves `order` before the others
// shift down: deleting item 0 from {2, 0, 1} gives {2, 1}, then {1, 0}. Shifting first would leave
// two zeros, and the search could remove the wrong one.
void DeleteItem(HWND h, HeaderState* st, int index) {
  st->items.erase(st->items.begin() + index);
  st->order.erase(std::find(st->order.begin(), st->order.end(), index));
  for (int& o : st->order)
    if (o > index) --o;
  InvalidateRect(h, nullptr, TRUE);
}

// The display position a drag released at x would move the item to.
int DropPosition(HeaderState* st, int x) {
  // The result is a gap between 0 and the item count, with the dragged item still counted in its
  // place. The middle of each item decides: for widths 100 and 60, x = 40 gives 0, 70 gives 1 and
  // 140 gives 2.
  int left = 0;
  for (size_t k = 0; k < st->order.size(); ++k) {
    const int width = st->items[st->order[k]].width;
    if (x < left + width / 2) return static_cast<int>(k);
    left += width;
  }
  return static_cast<int>(st->order.size());
}

// The triangle is centred 10 pixels from the right edge and reaches 4 to each side. The null pen
// keeps Polygon from adding an outline.
void SortArrow(HDC dc, const RECT& r, bool up) {
  const int cx = r.right - 10, cy = (r.top + r.bottom) / 2;
  POINT pts[3];
  if (up) {
    pts[0] = {cx - 4, cy + 2};
    pts[1] = {cx + 4, cy + 2};
    pts[2] = {cx, cy - 2};
  } else {
    pts[0] = {cx - 4, cy - 2};
    pts[1] = {cx + 4, cy - 2};
    pts[2] = {cx, cy + 2};
  }
  HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(COLOR_BTNSHADOW));
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, pts, 3);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
}

void PaintHeader(HWND h, HDC dc) {
  HeaderState* st = HeaderStateOf(h);
  RECT client{};
  GetClientRect(h, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  // Without state only the background can be drawn.
  if (!st) return;
  HGDIOBJ old = SelectObject(dc, FontOf(st));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  int left = 0;
  for (int index : st->order) {
    const HeaderItem& it = st->items[index];
    RECT r{left, 0, left + it.width, client.bottom};
    left = r.right;
    if (it.width <= 0) continue;
    const bool down = st->mode == Mode::Press && st->item == index && st->pressedIn;
    DrawEdge(dc, &r, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    RECT text{r.left + kTextPad, r.top, r.right - kTextPad, r.bottom};
    if (down) OffsetRect(&text, 1, 1);
    if (st->images && (it.fmt & HDF_IMAGE) && it.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(st->images, &cx, &cy);
      ImageList_Draw(st->images, it.image, dc, text.left, (r.top + r.bottom - cy) / 2, ILD_TRANSPARENT);
      text.left += cx + 2;
    }
    if (it.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
      SortArrow(dc, r, (it.fmt & HDF_SORTUP) != 0);
      // The arrow's left tip is 14 pixels from the item's edge. Together with the padding the text
      // ends 20 from it, which leaves a gap of 6.
      text.right -= 14;
    }
    UINT align = (it.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT    ? DT_RIGHT
                 : (it.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                                                            : DT_LEFT;
    DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &text,
              align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  // The drop mark is drawn last, over the buttons. A `dropAt` equal to the item count sums all
  // widths and puts it after the last item.
  if (st->mode == Mode::Drag && st->dropAt >= 0) {
    int x = 0;
    for (int k = 0; k < st->dropAt && k < Count(st); ++k) x += st->items[st->order[k]].width;
    RECT mark{x - 1, 0, x + 1, client.bottom};
    FillRect(dc, &mark, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  SelectObject(dc, old);
}

// Starts a gesture and takes the capture, so that moves and the release arrive even outside the
// control. The parent can refuse tracking. Without HDS_BUTTONS and HDS_DRAGDROP a press off the
// dividers does nothing.
void Press(HWND h, HeaderState* st, POINT p) {
  int item = -1;
  const UINT hit = HitTest(h, st, p, &item);
  if (item < 0) return;
  if (hit == HHT_ONDIVIDER) {
    if (Notify(h, HDN_BEGINTRACKW, item, 0, nullptr)) return;
    st->mode = Mode::Track;
    st->startWidth = st->items[item].width;
  } else if (PlatStyleOf(h) & (HDS_BUTTONS | HDS_DRAGDROP)) {
    st->mode = Mode::Press;
    st->pressedIn = (PlatStyleOf(h) & HDS_BUTTONS) != 0;
  } else {
    return;
  }
  st->item = item;
  st->startX = p.x;
  SetCapture(h);
  InvalidateRect(h, nullptr, TRUE);
}

void Move(HWND h, HeaderState* st, POINT p) {
  switch (st->mode) {
    case Mode::Track: {
      HDITEMW change{};
      change.mask = HDI_WIDTH;
      // Measured from the start of the press, so grabbing slightly beside the divider causes no
      // jump: start width 100, press at 98 and pointer at 130 give 132. Dragging far left stops at
      // 0.
      change.cxy = std::max(0, st->startWidth + p.x - st->startX);
      // A refusal skips this step only; tracking goes on with the next move.
      if (Notify(h, HDN_TRACKW, st->item, 0, &change)) return;
      ChangeItem(h, st, st->item, change);
      return;
    }
    case Mode::Press:
      if ((PlatStyleOf(h) & HDS_DRAGDROP) && std::abs(p.x - st->startX) > GetSystemMetrics(SM_CXDRAG)) {
        // If the parent refuses the drag, the mode stays Press, the button keeps following the
        // pointer below, and the next move past the threshold asks again.
        if (!Notify(h, HDN_BEGINDRAG, st->item, 0, nullptr)) {
          st->mode = Mode::Drag;
          st->dropAt = DropPosition(st, p.x);
          InvalidateRect(h, nullptr, TRUE);
          return;
        }
      }
      {
        RECT r = ItemRect(h, st, st->item);
        const bool in = PtInRect(&r, p) && (PlatStyleOf(h) & HDS_BUTTONS);
        if (in != st->pressedIn) {
          st->pressedIn = in;
          InvalidateRect(h, nullptr, TRUE);
        }
      }
      return;
    case Mode::Drag: {
      const int at = DropPosition(st, p.x);
      if (at != st->dropAt) {
        st->dropAt = at;
        InvalidateRect(h, nullptr, TRUE);
      }
      return;
    }
    case Mode::None: return;
  }
}

// The gesture is copied and the mode cleared before ReleaseCapture, which sends WM_CAPTURECHANGED
// back to this window at once; with the mode at None that handler does nothing.
void Release(HWND h, HeaderState* st, POINT p) {
  const Mode mode = st->mode;
  const int item = st->item;
  const bool pressedIn = st->pressedIn;
  st->mode = Mode::None;
  st->item = -1;
  if (GetCapture() == h) ReleaseCapture();
  InvalidateRect(h, nullptr, TRUE);
  // Messages handled during the gesture may have deleted items, so the index is checked again
  // before use.
  if (item < 0 || item >= Count(st)) return;
  if (mode == Mode::Track) {
    HDITEMW done{};
    done.mask = HDI_WIDTH;
    done.cxy = st->items[item].width;
    Notify(h, HDN_ENDTRACKW, item, 0, &done);
  } else if (mode == Mode::Press && pressedIn) {
    Notify(h, HDN_ITEMCLICKW, item, 0, nullptr);
  } else if (mode == Mode::Drag) {
    const int from = static_cast<int>(std::find(st->order.begin(), st->order.end(), item) - st->order.begin());
    int to = DropPosition(st, p.x);
    // In {0, 1, 2}, item 0 dropped at gap 2 ends at position 1, giving {1, 0, 2}. Gap 1 becomes 0,
    // its own place, and nothing changes.
    if (to > from) --to;  // the item leaves its own place first
    HDITEMW moved{};
    moved.mask = HDI_ORDER;
    moved.iOrder = to;
    if (!Notify(h, HDN_ENDDRAG, item, 0, &moved) && to != from) ChangeItem(h, st, item, moved);
  }
}

LRESULT CALLBACK HeaderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  HeaderState* st = PlatControlStateFor<HeaderState>(h, m);
  if (!st) return DefWindowProcW(h, m, w, l);
  switch (m) {
    case HDM_GETITEMCOUNT: return Count(st);
    case HDM_INSERTITEMW: return InsertItem(h, st, w, reinterpret_cast<const HDITEMW*>(l));
    case HDM_DELETEITEM:
      if (w >= st->items.size()) return FALSE;
      DeleteItem(h, st, static_cast<int>(w));
      return TRUE;
    case HDM_GETITEMW: return GetItem(st, w, reinterpret_cast<HDITEMW*>(l));
    case HDM_SETITEMW:
      if (!l || w >= st->items.size()) return FALSE;
      return ChangeItem(h, st, static_cast<int>(w), *reinterpret_cast<const HDITEMW*>(l));
    // Only computes the placement; the caller has to apply it. For a rectangle with top 0 and a
    // height of 21, the header gets 0 to 21 and the remaining area starts at 21.
    case HDM_LAYOUT: {
      auto* layout = reinterpret_cast<HDLAYOUT*>(l);
      if (!layout || !layout->prc || !layout->pwpos) return FALSE;
      const int height = HeaderHeight(h, st);
      *layout->pwpos = WINDOWPOS{h, nullptr, layout->prc->left, layout->prc->top,
                                 layout->prc->right - layout->prc->left, height, SWP_NOZORDER};
      layout->prc->top += height;
      return TRUE;
    }
    case HDM_HITTEST: {
      auto* info = reinterpret_cast<HDHITTESTINFO*>(l);
      if (!info) return -1;
      info->flags = HitTest(h, st, info->pt, &info->iItem);
      return info->iItem;
    }
    case HDM_GETITEMRECT:
      if (!l || w >= st->items.size()) return FALSE;
      *reinterpret_cast<RECT*>(l) = ItemRect(h, st, static_cast<int>(w));
      return TRUE;
    case HDM_SETIMAGELIST: {
      HIMAGELIST old = st->images;
      st->images = reinterpret_cast<HIMAGELIST>(l);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case HDM_GETIMAGELIST: return reinterpret_cast<LRESULT>(st->images);
    case HDM_ORDERTOINDEX: return w < st->order.size() ? st->order[w] : static_cast<LRESULT>(w);
    case HDM_GETORDERARRAY: {
      // The caller's array must have room for every item, so a count that differs is refused.
      if (!l || w != st->order.size()) return FALSE;
      std::copy(st->order.begin(), st->order.end(), reinterpret_cast<int*>(l));
      return TRUE;
    }
    case HDM_SETORDERARRAY: {
      if (!l || w != st->order.size()) return FALSE;
      const int* in = reinterpret_cast<const int*>(l);
      std::vector<int> order(in, in + w), check = order;
      // A sorted copy of a valid order reads 0, 1, 2 and so on. {2, 0, 1} passes; {0, 0, 2} fails
      // at k = 1 and leaves the old order untouched.
      std::sort(check.begin(), check.end());
      for (size_t k = 0; k < check.size(); ++k)
        if (check[k] != static_cast<int>(k)) return FALSE;  // not a permutation
      st->order = std::move(order);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case WM_LBUTTONDOWN: Press(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}); return 0;
    case WM_MOUSEMOVE: Move(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}); return 0;
    case WM_LBUTTONUP:
      if (st->mode != Mode::None) Release(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
      return 0;
    // The second press of a double click arrives here instead of as WM_LBUTTONDOWN, so it starts
    // no gesture.
    case WM_LBUTTONDBLCLK: {
      int item = -1;
      const UINT hit = HitTest(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, &item);
      if (item >= 0) Notify(h, hit == HHT_ONDIVIDER ? HDN_DIVIDERDBLCLICKW : HDN_ITEMDBLCLICKW, item, 0, nullptr);
      return 0;
    }
    // Losing the capture to another window cancels the gesture: a drag moves nothing and a press
    // sends no click, while a tracked item keeps the width reached so far.
    case WM_CAPTURECHANGED:
      if (st->mode != Mode::None && reinterpret_cast<HWND>(l) != h) {
        st->mode = Mode::None;
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      ScreenToClient(h, &p);
      int item = -1;
      // During tracking the sizing cursor stays even when the pointer is off the divider.
      if (st->mode == Mode::Track || HitTest(h, st, p, &item) == HHT_ONDIVIDER) {
        SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
        return TRUE;
      }
      return DefWindowProcW(h, m, w, l);
    }
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_PAINT: return PlatCommonControlPaint(h, w, PaintHeader);
    // PaintHeader fills the whole client area itself, so erasing first would only add flicker.
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

// The extra bytes hold the state pointer HeaderStateOf reads, and CS_DBLCLKS is what makes
// double-click messages arrive.
void PlatRegisterHeaderClass() {
  PlatRegisterSystemClass(WC_HEADERW, HeaderProc, CS_DBLCLKS, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW),
                          nullptr);
}
