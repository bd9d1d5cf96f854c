// The tree view's rows on screen: geometry, hit-testing, painting (lines,
// buttons, images and labels), scrolling, mouse and keys, label editing.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/gdi.h"
#include "platform/threads/clock.h"
#include "platform/unicode.h"
#include "platform/window/dialog.h"
#include "platform/window/edit.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "platform/window/scrollbar.h"
#include "platform/window/treeview_internal.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Turns rows into pixels and back, paints them, and translates mouse and key input into selection,
// expansion, drags and label edits. PartsOf lays out a single row, and painting, hit-testing,
// label editing and drag images share its rectangles, so what is drawn and what is clicked agree.
// Row numbers index the list from TvRows, and st->top is the one drawn at y 0. A button press is
// only recorded in TvState; a later move turns it into a drag or the release turns it into a
// click. Notifications run the parent's code, which may delete items or the window, hence the
// repeated checks of st->live and TvStateOf.
constexpr int kButtonSize = 9;
constexpr int kLabelPad = 2;

// The fallback is a stock object and st->font is only borrowed, so callers select the result but
// do not delete it.
HFONT FontOf(TvState* st) {
  return st->font ? st->font : reinterpret_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// Gives 0 for a missing list or a failed query, which makes the column vanish from the layout.
int IconWidth(HIMAGELIST list) {
  int cx = 0, cy = 0;
  return list && ImageList_GetIconSize(list, &cx, &cy) ? cx : 0;
}

// TVS_LINESATROOT alone is not enough: without lines or buttons there would be nothing to put in
// the extra column.
bool RootHasLines(HWND h) {
  const DWORD s = PlatStyleOf(h);
  return (s & TVS_LINESATROOT) && (s & (TVS_HASLINES | TVS_HASBUTTONS));
}

// Left edge of the cell holding an item's button (and the line to it).
int ButtonCellLeft(HWND h, TvState* st, const TvNode* n) {
  // With an indent of 19 and root lines, depth 0 gives 0 and depth 1 gives 19. Without root lines
  // depth 0 gives -19, which puts the cell outside the client area and lets the item's content
  // start at x 0.
  return (TvDepth(n) + (RootHasLines(h) ? 1 : 0) - 1) * st->indent;
}

struct RowParts {
  RECT row, button, stateIcon, icon, label;
};

int TextWidth(HWND h, TvState* st, const std::u16string& text) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, FontOf(st));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return size.cx;
}

// Lays the parts out from left to right by advancing x. The row is an index into the full list,
// not a screen line: with top 3 and height 18, row 5 spans y 36 to 54. Rows scrolled out of view
// get coordinates outside the client area. Each call measures the item's text.
RowParts PartsOf(HWND h, TvState* st, TvNode* n, int row) {
  RowParts p{};
  RECT client{};
  GetClientRect(h, &client);
  const int ih = TvItemHeight(h, st);
  const int y = (row - st->top) * ih;
  p.row = RECT{0, y, client.right, y + ih};
  const int cell = ButtonCellLeft(h, st, n);
  const int mid = cell + st->indent / 2, midY = y + ih / 2;
  // The halves round down to 4 and the right edge is exclusive, so the box runs from mid - 4 to
  // mid + 5, nine pixels centred on mid.
  p.button = RECT{mid - kButtonSize / 2, midY - kButtonSize / 2, mid + kButtonSize / 2 + 1, midY + kButtonSize / 2 + 1};
  int x = cell + st->indent;
  // Space is taken per item: one without a state image has its icon and label further left than a
  // sibling that has one.
  const int stateW = ((n->state & TVIS_STATEIMAGEMASK) && st->images[TVSIL_STATE]) ? IconWidth(st->images[TVSIL_STATE]) : 0;
  p.stateIcon = RECT{x, y, x + stateW, y + ih};
  x += stateW;
  const int iconW = IconWidth(st->images[TVSIL_NORMAL]);
  p.icon = RECT{x, y, x + iconW, y + ih};
  // The gap belongs to neither rectangle; TvHitTest reports it as label because it lies right of
  // the icon and left of the label's end.
  x += iconW + (iconW ? 2 : 0);
  p.label = RECT{x, y, x + TextWidth(h, st, TvText(h, st, n)) + 2 * kLabelPad, y + ih};
  return p;
}

HWND Parent(HWND h) { return GetParent(h); }

// Callers pass the point where the button went down, not where the mouse is now, so the parent
// learns which spot of the item was grabbed.
LRESULT NotifyDrag(HWND h, UINT code, TvNode* n, POINT at) {
  NMTREEVIEWW nm{};
  nm.itemNew.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  nm.itemNew.hItem = TvHandle(n);
  nm.itemNew.state = n->state;
  nm.itemNew.lParam = n->param;
  nm.ptDrag = at;
  return TvNotify(h, code, &nm.hdr);
}

void TreeviewViewEndEdit(HWND tree, bool commit) { TvEndEdit(tree, TvStateOf(tree), commit); }

// Turns false as soon as TvEndEdit sets `ending`, so focus and destroy messages that the teardown
// itself causes do not count as a live edit.
bool TreeviewViewEditing(HWND tree, HWND edit) {
  TvState* st = TvStateOf(tree);
  return st && st->edit == edit && !st->ending;
}

// Needs the edit control's former procedure from st->editProc. TvEndEdit clears that only after
// DestroyWindow, so the control's last messages still reach it.
LRESULT CALLBACK TreeEditProc(HWND edit, UINT m, WPARAM w, LPARAM l) {
  HWND tree = Parent(edit);
  TvState* st = tree ? TvStateOf(tree) : nullptr;
  if (!st || !st->editProc) return DefWindowProcW(edit, m, w, l);
  return PlatLabelEditMessage(edit, m, w, l, st->editProc, tree, TreeviewViewEndEdit, TreeviewViewEditing);
}

}  // namespace

// Measured once from the font and the normal image height, then cached. A change of font or images
// takes effect here only after itemHeight is set back to 0.
int TvItemHeight(HWND h, TvState* st) {
  if (st->itemHeight > 0) return st->itemHeight;
  int cx = 0, cy = 0;
  if (st->images[TVSIL_NORMAL]) ImageList_GetIconSize(st->images[TVSIL_NORMAL], &cx, &cy);
  st->itemHeight = PlatListRowHeight(h, FontOf(st), cy);
  return st->itemHeight;
}

// Counts whole rows: 100 pixels at height 18 give 5. The minimum of 1 matters in a tiny window,
// where a page of 0 would make TvEnsureVisible scroll past the wanted row.
int TvVisibleCount(HWND h, TvState* st) { return std::max(1, PlatClientHeight(h) / TvItemHeight(h, st)); }

// False means a collapsed ancestor hides the item, and then *r is left untouched. True does not
// mean on screen, since the row may be scrolled out of view.
bool TvItemRect(HWND h, TvState* st, TvNode* n, bool textOnly, RECT* r) {
  const int row = TvRowOf(st, n);
  if (row < 0) return false;
  const RowParts p = PartsOf(h, st, n, row);
  *r = textOnly ? p.label : p.row;
  return true;
}

// Outside the client area the result is null and the flags may combine, such as above and to the
// left. Inside, exactly one flag is set.
TvNode* TvHitTest(HWND h, TvState* st, POINT p, UINT* flags) {
  RECT client{};
  GetClientRect(h, &client);
  UINT f = 0;
  if (p.x < 0) f |= TVHT_TOLEFT;
  if (p.x >= client.right) f |= TVHT_TORIGHT;
  if (p.y < 0) f |= TVHT_ABOVE;
  if (p.y >= client.bottom) f |= TVHT_BELOW;
  TvNode* hit = nullptr;
  if (!f) {
    const auto& rows = TvRows(st);
    // With top 3 and height 18, y 40 falls in row 3 + 2 = 5.
    const int row = st->top + p.y / TvItemHeight(h, st);
    if (row >= 0 && row < static_cast<int>(rows.size())) {
      hit = rows[static_cast<size_t>(row)];
      const RowParts parts = PartsOf(h, st, hit, row);
      // The same conditions as in TvPaint; if they drift apart, clicks would hit buttons that are
      // not drawn.
      const bool buttonShown = (PlatStyleOf(h) & TVS_HASBUTTONS) && TvHasButton(h, st, hit) &&
                               (TvDepth(hit) > 0 || RootHasLines(h));
      // The button is tested first because it lies inside the indent. Two extra pixels on each
      // side make the target 13 wide, and y is not checked, so the full row height counts. The
      // later tests rely on the edges rising from left to right; a part of zero width cannot
      // match.
      if (buttonShown && p.x >= parts.button.left - 2 && p.x < parts.button.right + 2) f = TVHT_ONITEMBUTTON;
      else if (p.x < parts.stateIcon.left) f = TVHT_ONITEMINDENT;
      else if (p.x < parts.stateIcon.right) f = TVHT_ONITEMSTATEICON;
      else if (p.x < parts.icon.right) f = TVHT_ONITEMICON;
      else if (p.x < parts.label.right) f = TVHT_ONITEMLABEL;
      else f = TVHT_ONITEMRIGHT;
    } else {
      f = TVHT_NOWHERE;
    }
  }
  if (flags) *flags = f;
  return hit;
}

void TvUpdateScroll(HWND h, TvState* st) {
  // The range maximum is inclusive, hence the size minus one. With 20 rows and a page of 5 the bar
  // stops at 19 - 5 + 1 = 15, the same limit TvSetTop clamps to.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, static_cast<int>(TvRows(st).size()) - 1),
                static_cast<UINT>(TvVisibleCount(h, st)), st->top, 0};
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

void TvSetTop(HWND h, TvState* st, int top) {
  top = std::clamp(top, 0, std::max(0, static_cast<int>(TvRows(st).size()) - TvVisibleCount(h, st)));
  if (top == st->top) return;
  // The edit control is a child window placed over the label's old position, so the edit is
  // committed before the rows move beneath it.
  if (st->edit) TvEndEdit(h, st, true);
  st->top = top;
  InvalidateRect(h, nullptr, TRUE);
  TvUpdateScroll(h, st);
}

// Opens the collapsed ancestors from the nearest upwards, stopping at st->root, which is not a
// real item. If the row is still hidden after that, nothing scrolls. Otherwise it scrolls as
// little as possible: row 12 with a page of 5 gives top 8, so it becomes the last whole row.
void TvEnsureVisible(HWND h, TvState* st, TvNode* n) {
  for (TvNode* p = n->parent; p && p != &st->root; p = p->parent)
    if (!(p->state & TVIS_EXPANDED)) TvExpand(h, st, p, TVE_EXPAND);
  const int row = TvRowOf(st, n);
  if (row < 0) return;
  const int page = TvVisibleCount(h, st);
  if (row < st->top) TvSetTop(h, st, row);
  else if (row >= st->top + page) TvSetTop(h, st, row - page + 1);
}

void TvPaint(HWND h, HDC dc) {
  TvState* st = TvStateOf(h);
  RECT client{};
  GetClientRect(h, &client);
  const COLORREF bk = st && st->bk != CLR_DEFAULT ? st->bk : GetSysColor(COLOR_WINDOW);
  HBRUSH brush = CreateSolidBrush(bk);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
  if (!st) return;
  const DWORD style = PlatStyleOf(h);
  HGDIOBJ oldFont = SelectObject(dc, FontOf(st));
  SetBkMode(dc, TRANSPARENT);
  HPEN linePen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ oldPen = SelectObject(dc, linePen);
  const auto& rows = TvRows(st);
  const int ih = TvItemHeight(h, st);
  // The division drops a partly visible last row, so the loop goes beyond it and lets the window
  // clip the rest; the minimum keeps it inside the list.
  const int last = std::min(static_cast<int>(rows.size()), st->top + client.bottom / ih + 2);
  for (int row = st->top; row < last; ++row) {
    TvNode* n = rows[static_cast<size_t>(row)];
    const RowParts p = PartsOf(h, st, n, row);
    // A top-level item without root lines has its cell left of the client area, so neither lines
    // nor a button are drawn for it.
    const int depthShown = TvDepth(n) > 0 || RootHasLines(h);
    const int midX = (p.button.left + p.button.right) / 2, midY = (p.row.top + p.row.bottom) / 2;
    if ((style & TVS_HASLINES) && depthShown) {
      // Up to the parent (or the previous sibling), across to the item, and down when siblings follow.
      MoveToEx(dc, midX, p.row.top, nullptr);
      LineTo(dc, midX, n == n->parent->kids.front().get() && n->parent == &st->root ? midY : midY + 1);
      MoveToEx(dc, midX, midY, nullptr);
      LineTo(dc, p.stateIcon.left, midY);
      if (n != n->parent->kids.back().get()) {
        MoveToEx(dc, midX, midY, nullptr);
        LineTo(dc, midX, p.row.bottom);
      }
      // Ancestors' lines pass through this row where they have later siblings.
      int x = midX - st->indent;
      // Each step up the tree is one indent to the left. At depth 2 with root lines and indent 19,
      // midX is 47 and the ancestors' lines stand at 28 and 9. The loop ends at the hidden root,
      // which has no parent.
      for (TvNode* a = n->parent; a && a->parent && x >= 0; a = a->parent, x -= st->indent) {
        if (a != a->parent->kids.back().get()) {
          MoveToEx(dc, x, p.row.top, nullptr);
          LineTo(dc, x, p.row.bottom);
        }
      }
    }
    if ((style & TVS_HASBUTTONS) && depthShown && TvHasButton(h, st, n)) {
      RECT b = p.button;
      FillRect(dc, &b, GetSysColorBrush(COLOR_WINDOW));
      FrameRect(dc, &b, GetSysColorBrush(COLOR_GRAYTEXT));
      HPEN signPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
      HGDIOBJ before = SelectObject(dc, signPen);
      MoveToEx(dc, b.left + 2, midY, nullptr);
      // LineTo leaves out its end point: for a box from 43 to 52 this paints 45 to 49, centred on
      // 47.
      LineTo(dc, b.right - 2, midY);
      // The second stroke turns the minus into a plus for a collapsed item.
      if (!(n->state & TVIS_EXPANDED)) {
        MoveToEx(dc, midX, b.top + 2, nullptr);
        LineTo(dc, midX, b.bottom - 2);
      }
      // A pen must not be deleted while it is selected into a DC, so the earlier one goes back
      // first.
      SelectObject(dc, before);
      DeleteObject(signPen);
    }
    // State 0x2000 yields 2, which draws image 1 of the list; 0 draws nothing.
    const UINT stateImage = (n->state & TVIS_STATEIMAGEMASK) >> 12;
    if (stateImage && st->images[TVSIL_STATE])
      ImageList_Draw(st->images[TVSIL_STATE], static_cast<int>(stateImage) - 1, dc, p.stateIcon.left, p.row.top,
                     ILD_TRANSPARENT);
    if (st->images[TVSIL_NORMAL])
      ImageList_Draw(st->images[TVSIL_NORMAL], n == st->selected ? n->selImage : n->image, dc, p.icon.left,
                     p.row.top, ILD_TRANSPARENT);
    const bool selectedShown = n == st->selected && (st->hasFocus || (style & TVS_SHOWSELALWAYS));
    const bool lit = selectedShown || (n->state & TVIS_DROPHILITED);
    // A selected item in an unfocused tree with TVS_SHOWSELALWAYS is lit but not strong, giving a
    // grey bar with the ordinary text colour. A drop target gets the full highlight regardless of
    // focus.
    const bool strong = (n->state & TVIS_DROPHILITED) || st->hasFocus;
    RECT label = p.label;
    if (lit) FillRect(dc, &label, GetSysColorBrush(strong ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
    SetTextColor(dc, lit && strong ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                   : (st->text != CLR_DEFAULT ? st->text : GetSysColor(COLOR_WINDOWTEXT)));
    const std::u16string text = TvText(h, st, n);
    RECT textRect{label.left + kLabelPad, label.top, label.right, label.bottom};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if (n == st->selected && st->hasFocus) DrawFocusRect(dc, &label);
  }
  SelectObject(dc, oldPen);
  DeleteObject(linePen);
  SelectObject(dc, oldFont);
}

void TvButtonDown(HWND h, TvState* st, LPARAM l, int button, bool dbl) {
  if (st->edit) TvEndEdit(h, st, true);
  // Read before SetFocus, because a click that merely brings the focus back must not count as a
  // second click on the selected item and open the label editor.
  const bool hadFocus = GetFocus() == h;
  if (!hadFocus) SetFocus(h);
  const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  UINT flags = 0;
  TvNode* n = TvHitTest(h, st, p, &flags);
  NMHDR note{};
  if (dbl) {
    // A nonzero answer from the parent suppresses the toggle. Button 1 is the left one; other
    // values are reported as the right.
    if (TvNotify(h, button == 1 ? NM_DBLCLK : NM_RDBLCLK, &note)) return;
    if (n && button == 1 && (flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON))) TvExpand(h, st, n, TVE_TOGGLE);
    return;
  }
  // Nothing is recorded for empty space, so TvButtonUp would stay silent; the click is therefore
  // reported on the press.
  if (!n || !(flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON | TVHT_ONITEMRIGHT | TVHT_ONITEMINDENT))) {
    TvNotify(h, button == 1 ? NM_CLICK : NM_RCLICK, &note);
    return;
  }
  // Buttons act on the press and leave the selection to TvExpand; with no press stored, neither a
  // drag nor a click notification follows.
  if (flags & TVHT_ONITEMBUTTON) {
    if (button == 1) TvExpand(h, st, n, TVE_TOGGLE);
    return;
  }
  // The indent and the space right of the label belong to the item only under TVS_FULLROWSELECT.
  if (!(flags & TVHT_ONITEM) && !(PlatStyleOf(h) & TVS_FULLROWSELECT)) {
    TvNotify(h, button == 1 ? NM_CLICK : NM_RCLICK, &note);
    return;
  }
  st->pressWasSelected = hadFocus && n == st->selected;
  st->pressNode = n;
  st->pressButton = button;
  st->pressAt = p;
  // Keeps moves and the release coming here even when the mouse leaves the window.
  SetCapture(h);
}

void TvMouseMove(HWND h, TvState* st, LPARAM l) {
  if (!st->pressButton || !st->pressNode) return;
  const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  // Movement up to and including the system's drag distance, on both axes, still counts as a
  // click.
  if (std::abs(p.x - st->pressAt.x) <= GetSystemMetrics(SM_CXDRAG) &&
      std::abs(p.y - st->pressAt.y) <= GetSystemMetrics(SM_CYDRAG))
    return;
  TvNode* n = st->pressNode;
  const int button = st->pressButton;
  // Forgetting the press before any notification goes out prevents a second drag from nested
  // moves, and makes TvButtonUp ignore the release that ends this one.
  st->pressButton = 0;
  st->pressNode = nullptr;
  if (GetCapture() == h) ReleaseCapture();
  if (PlatStyleOf(h) & TVS_DISABLEDRAGDROP) return;
  // The dragged item is selected first, as a click would have done.
  if (button == 1) TvSelect(h, st, n, TVC_BYMOUSE);
  // The selection notifications may have led the parent to delete the item, so its address is
  // looked up before NotifyDrag reads from it.
  if (st->live.count(n)) NotifyDrag(h, button == 1 ? TVN_BEGINDRAGW : TVN_BEGINRDRAGW, n, st->pressAt);
}

void TvButtonUp(HWND h, TvState* st, LPARAM l, int button) {
  if (st->pressButton != button) return;
  TvNode* n = st->pressNode;
  const bool wasSelected = st->pressWasSelected;
  st->pressButton = 0;
  st->pressNode = nullptr;
  if (GetCapture() == h) ReleaseCapture();
  NMHDR note{};
  // A nonzero answer means the parent handled the click, and then neither selection nor label
  // editing happens.
  if (TvNotify(h, button == 1 ? NM_CLICK : NM_RCLICK, &note)) return;
  if (!n || !st->live.count(n)) return;
  UINT flags = 0;
  const TvNode* over = TvHitTest(h, st, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)}, &flags);
  if (button == 1) {
    // The item that was pressed is selected, even if the button came up elsewhere; only the label
    // edit below needs the release over the same item.
    TvSelect(h, st, n, TVC_BYMOUSE);
    if (wasSelected && over == n && (flags & TVHT_ONITEMLABEL) && (PlatStyleOf(h) & TVS_EDITLABELS))
      TvEditLabel(h, st, n);
  }
}

void TvKeyDown(HWND h, TvState* st, WPARAM vk) {
  NMTVKEYDOWN nm{};
  nm.wVKey = static_cast<WORD>(vk);
  if (TvNotify(h, TVN_KEYDOWN, &nm.hdr)) return;
  // The parent may have destroyed the tree while handling the key, which would leave st dangling.
  if (!IsWindow(h) || TvStateOf(h) != st) return;
  const auto& rows = TvRows(st);
  if (rows.empty()) return;
  TvNode* n = st->selected;
  const int row = n ? TvRowOf(st, n) : -1;
  const int page = TvVisibleCount(h, st);
  // Fetches the rows anew and clamps the target, so movement stops at both ends. With no visible
  // selection row is -1, and Down then lands on row 0.
  auto go = [&](int to) {
    to = std::clamp(to, 0, static_cast<int>(TvRows(st).size()) - 1);
    TvSelect(h, st, TvRows(st)[static_cast<size_t>(to)], TVC_BYKEYBOARD);
  };
  switch (vk) {
    case VK_UP: go(row < 0 ? 0 : row - 1); return;
    case VK_DOWN: go(row + 1); return;
    // Moving by a page less one keeps a row of context: from row 10 with a page of 5 the selection
    // goes to 6.
    case VK_PRIOR: go(row - (page - 1)); return;
    case VK_NEXT: go(row + (page - 1)); return;
    case VK_HOME: go(0); return;
    case VK_END: go(static_cast<int>(rows.size()) - 1); return;
    case VK_LEFT:
      if (!n) return;
      // An open item closes first; the next press moves to the parent. Top-level items stay put,
      // since their parent is the hidden root.
      if (n->state & TVIS_EXPANDED) TvExpand(h, st, n, TVE_COLLAPSE);
      else if (n->parent != &st->root) TvSelect(h, st, n->parent, TVC_BYKEYBOARD);
      return;
    case VK_RIGHT:
      if (!n) return;
      if (!(n->state & TVIS_EXPANDED)) TvExpand(h, st, n, TVE_EXPAND);
      else if (!n->kids.empty()) TvSelect(h, st, n->kids.front().get(), TVC_BYKEYBOARD);
      return;
    case VK_ADD:
      if (n) TvExpand(h, st, n, TVE_EXPAND);
      return;
    case VK_SUBTRACT:
      if (n) TvExpand(h, st, n, TVE_COLLAPSE);
      return;
    case VK_F2:
      if (n && (PlatStyleOf(h) & TVS_EDITLABELS)) TvEditLabel(h, st, n);
      return;
    case VK_RETURN: {
      NMHDR note{};
      TvNotify(h, NM_RETURN, &note);
      return;
    }
    default: return;
  }
}

void TvChar(HWND h, TvState* st, WCHAR ch) {
  std::u16string prefix;
  bool stepPast = false;
  if (!PlatTypeAheadAdd(&st->typeAhead, ch, &prefix, &stepPast)) return;
  const auto& rows = TvRows(st);
  if (rows.empty()) return;
  // Stays -1 when nothing is selected or a collapsed ancestor hides the selection.
  const int from = st->selected ? TvRowOf(st, st->selected) : -1;
  const int found = PlatTypeAheadFind(static_cast<int>(rows.size()), from, stepPast, prefix,
                                      [&](int i) { return TvText(h, st, rows[static_cast<size_t>(i)]); });
  if (found >= 0) TvSelect(h, st, rows[static_cast<size_t>(found)], TVC_BYKEYBOARD);
}

HWND TvEditLabel(HWND h, TvState* st, TvNode* n) {
  if (!n) return nullptr;
  if (st->edit) TvEndEdit(h, st, true);
  if (GetFocus() != h) SetFocus(h);
  // Selection and scrolling come before the rectangle is taken, so the edit control opens where
  // the label finally stands.
  TvSelect(h, st, n, TVC_UNKNOWN);
  TvEnsureVisible(h, st, n);
  std::u16string text = TvText(h, st, n);
  NMTVDISPINFOW info{};
  info.item.mask = TVIF_HANDLE | TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
  info.item.hItem = TvHandle(n);
  info.item.pszText = text.data();
  info.item.cchTextMax = static_cast<int>(text.size()) + 1;
  info.item.lParam = n->param;
  info.item.state = n->state;
  // A nonzero answer refuses the edit, before any window has been created.
  if (TvNotify(h, TVN_BEGINLABELEDITW, &info.hdr)) return nullptr;
  if (!IsWindow(h) || !st->live.count(n)) return nullptr;
  RECT r{};
  if (!TvItemRect(h, st, n, true, &r)) return nullptr;
  RECT client{};
  GetClientRect(h, &client);
  // Leaves at least 40 pixels to type in beyond the label, and aims for 120 in all if the client
  // area has room. A label from 50 to 80 in a client 300 wide gives max(120, 170), so the right
  // edge is 170.
  r.right = std::max(r.right + 40, std::min<LONG>(client.right, r.left + 120));
  HWND edit = CreateWindowExW(0, u"Edit", text.c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, r.left,
                              r.top, r.right - r.left, r.bottom - r.top, h, nullptr, nullptr, nullptr);
  if (!edit) return nullptr;
  SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(st)), 0);
  SendMessageW(edit, EM_LIMITTEXT, 259, 0);
  st->edit = edit;
  st->editNode = n;
  // The old procedure is saved before the control gets the focus, so TreeEditProc can already pass
  // on the focus messages.
  st->editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TreeEditProc)));
  SetFocus(edit);
  SendMessageW(edit, EM_SETSEL, 0, -1);
  return edit;
}

void TvEndEdit(HWND h, TvState* st, bool commit) {
  if (!st->edit || st->ending) return;
  // Notifying the parent, moving the focus and destroying the control can all lead back here; this
  // flag makes those nested calls return at once.
  st->ending = true;
  HWND edit = st->edit;
  TvNode* n = st->editNode;
  std::u16string text = PlatWindowText(edit);
  NMTVDISPINFOW info{};
  info.item.mask = TVIF_HANDLE | TVIF_TEXT;
  info.item.hItem = TvHandle(n);
  // A null text tells the parent that the edit was cancelled; the notification goes out in both
  // cases.
  info.item.pszText = commit ? text.data() : nullptr;
  info.item.cchTextMax = static_cast<int>(text.size()) + 1;
  if (n && st->live.count(n)) info.item.lParam = n->param;
  const bool hadFocus = GetFocus() == edit;
  const LRESULT accept = TvNotify(h, TVN_ENDLABELEDITW, &info.hdr);
  // If the parent destroyed the tree, st may be gone, so nothing in it is touched, not even to
  // reset `ending`.
  if (!IsWindow(h) || TvStateOf(h) != st) return;
  // The new text is kept only if the parent answers nonzero and the item still exists. An item
  // with callback text stores none, since the parent supplies it.
  if (commit && accept && n && st->live.count(n) && !n->textCallback) {
    n->text = text;
    InvalidateRect(h, nullptr, TRUE);
  }
  st->edit = nullptr;
  st->editNode = nullptr;
  // Focus moves to the tree only if the edit control held it, so a user who clicked into another
  // window is not pulled back.
  if (hadFocus) SetFocus(h);
  DestroyWindow(edit);
  st->editProc = nullptr;
  st->ending = false;
}

HIMAGELIST TvCreateDragImage(HWND h, TvState* st, TvNode* n) {
  const int row = TvRowOf(st, n);
  if (row < 0) return nullptr;
  const RowParts p = PartsOf(h, st, n, row);
  // The picture starts at the icon and leaves out indent, button and state image; the minimum
  // width avoids an empty canvas.
  const int left = p.icon.left, width = std::max(1, static_cast<int>(p.label.right - left));
  const int height = TvItemHeight(h, st);
  PlatDragCanvas canvas = PlatDragCanvasBegin(h, width, height, FontOf(st));
  if (st->images[TVSIL_NORMAL]) ImageList_Draw(st->images[TVSIL_NORMAL], n->image, canvas.dc, 0, 0, ILD_TRANSPARENT);
  SetTextColor(canvas.dc, GetSysColor(COLOR_WINDOWTEXT));
  const std::u16string text = TvText(h, st, n);
  // Shifts the label from client to canvas coordinates: with a 16 pixel icon the text starts at 16
  // + 2 + 2 = 20.
  RECT textRect{p.label.left - left + kLabelPad, 0, width, height};
  DrawTextW(canvas.dc, text.c_str(), static_cast<int>(text.size()), &textRect, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  HIMAGELIST list = PlatDragCanvasFinish(&canvas);
  return list;
}
