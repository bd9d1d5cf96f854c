// The tree view ("SysTreeView32"): its items, expansion with children on
// demand, selection and the TVM_ messages.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/dialog.h"
#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/paint.h"
#include "platform/window/scrollbar.h"
#include "platform/window/treeview_internal.h"
#include "platform/window/wnd.h"
#include "platform/window/wndclass_internal.h"

namespace {

// Text that does not fit is cut and still terminated: "abcdef" with a capacity of 4 becomes "abc"
// plus the zero. A missing buffer or a capacity of 0 or less writes nothing.
void CopyOut(const std::u16string& text, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return;
  const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
  std::copy_n(text.data(), n, out);
  out[n] = 0;
}

void FillItem(HWND h, TvState* st, TvNode* n, TVITEMW* out) {
  out->hItem = TvHandle(n);
  // The caller may pass the callback marker in place of a buffer; it is not a real address and
  // must not be written through.
  if ((out->mask & TVIF_TEXT) && out->pszText != LPSTR_TEXTCALLBACKW) CopyOut(TvText(h, st, n), out->pszText, out->cchTextMax);
  if (out->mask & TVIF_IMAGE) out->iImage = n->image;
  if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = n->selImage;
  if (out->mask & TVIF_PARAM) out->lParam = n->param;
  // A state mask of 0 is read as a request for all state bits.
  if (out->mask & TVIF_STATE) out->state = n->state & (out->stateMask ? out->stateMask : 0xFFFFFFFF);
  // Loaded children count as 1 however many there are. With none loaded, the value given through
  // TVIF_CHILDREN is returned, so a parent can declare children before inserting them.
  if (out->mask & TVIF_CHILDREN) out->cChildren = n->kids.empty() ? (n->children == 0 ? 0 : n->children) : 1;
}

// The record a notification carries about one item.
TVITEMW Describe(TvNode* n) {
  TVITEMW it{};
  // Selection changes can lack an old or a new item; that side of the notification is then all
  // zeros, with a null handle.
  if (!n) return it;
  it.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  it.hItem = TvHandle(n);
  it.state = n->state;
  it.lParam = n->param;
  return it;
}

// Returns the parent's reply. For the "-ING" notifications a nonzero reply refuses the change, and
// TvExpand and TvSelect act on it.
LRESULT NotifyTree(HWND h, UINT code, UINT action, TvNode* oldNode, TvNode* newNode, POINT at = POINT{}) {
  NMTREEVIEWW nm{};
  nm.action = action;
  nm.itemOld = Describe(oldNode);
  nm.itemNew = Describe(newNode);
  nm.ptDrag = at;
  return TvNotify(h, code, &nm.hdr);
}

void ApplyItem(TvState* st, TvNode* n, const TVITEMW& in) {
  if (in.mask & TVIF_TEXT) {
    // With the callback marker no text is stored, and TvText asks the parent whenever the text is
    // needed.
    n->textCallback = in.pszText == LPSTR_TEXTCALLBACKW;
    n->text = n->textCallback || !in.pszText ? std::u16string() : std::u16string(in.pszText);
  }
  if (in.mask & TVIF_IMAGE) n->image = in.iImage;
  if (in.mask & TVIF_SELECTEDIMAGE) n->selImage = in.iSelectedImage;
  if (in.mask & TVIF_PARAM) n->param = in.lParam;
  if (in.mask & TVIF_CHILDREN) n->children = in.cChildren;
  if (in.mask & TVIF_STATE) {
    // Selection and expansion go through their own paths.
    const UINT mask = in.stateMask & ~(TVIS_SELECTED | TVIS_EXPANDED);
    // Bits outside the mask keep their value. A mask of TVIS_SELECTED and TVIS_BOLD changes just
    // the bold bit, because the line above strips selection.
    n->state = (n->state & ~mask) | (in.state & mask);
  }
  // Makes the next TvRows call rebuild its cached list.
  st->dirty = true;
}

LRESULT Insert(HWND h, TvState* st, const TVINSERTSTRUCTW* in) {
  if (!in) return 0;
  // A null parent or TVI_ROOT means the hidden root node, so top-level items have a parent like
  // the others. An unknown handle fails the insert.
  TvNode* parent = (!in->hParent || in->hParent == TVI_ROOT) ? &st->root : TvNodeOf(st, in->hParent);
  if (!parent) return 0;
  auto node = std::make_unique<TvNode>();
  // The raw pointer is taken before ownership moves into the parent's list; it doubles as the
  // item's handle and stays valid while the node lives, even if the list is reallocated.
  TvNode* n = node.get();
  n->parent = parent;
  ApplyItem(st, n, in->item);
  auto& kids = parent->kids;
  size_t at = kids.size();
  if (in->hInsertAfter == TVI_FIRST) {
    at = 0;
  } else if (in->hInsertAfter == TVI_SORT) {
    // Finds the first child that sorts after the new one, which presumes the siblings are already
    // in order. Equal texts go behind existing ones: "b" inserted into "a", "b", "c" lands at
    // index 2.
    at = 0;
    while (at < kids.size() && lstrcmpiW(kids[at]->text.c_str(), n->text.c_str()) <= 0) ++at;
  } else if (in->hInsertAfter && in->hInsertAfter != TVI_LAST) {
    // An insert-after handle that is not a child of this parent leaves the index at the end, so
    // the item is appended.
    for (size_t k = 0; k < kids.size(); ++k)
      if (TvHandle(kids[k].get()) == in->hInsertAfter) at = k + 1;
  }
  kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
  // From here on TvNodeOf accepts the handle. The set has to match the nodes in the tree:
  // insertion adds to it and ForgetSubtree removes.
  st->live.insert(n);
  st->dirty = true;
  InvalidateRect(h, nullptr, TRUE);
  TvUpdateScroll(h, st);
  return reinterpret_cast<LRESULT>(TvHandle(n));
}

// A node counts as within itself, which is why TvExpand adds its own inequality tests where it
// means strict descendants.
bool Within(const TvNode* n, const TvNode* ancestor) {
  for (; n; n = n->parent)
    if (n == ancestor) return true;
  return false;
}

// Descendants go first. A node is announced while still in the live set, so the parent can query
// the item and free what its lParam refers to. The nodes are not freed here; the caller removes
// them from their list afterwards. The root is neither announced nor in the set.
void ForgetSubtree(HWND h, TvState* st, TvNode* n) {
  for (auto& kid : n->kids) ForgetSubtree(h, st, kid.get());
  if (n != &st->root) {
    NotifyTree(h, TVN_DELETEITEMW, 0, n, nullptr);
    st->live.erase(n);
  }
}

void Delete(HWND h, TvState* st, TvNode* n) {
  // A label edit inside the subtree is closed before its node goes away, and the other pointers
  // into the subtree are cleared for the same reason.
  if (st->edit && st->editNode && Within(st->editNode, n)) TvEndEdit(h, st, false);
  // Worked out while the parent chain is intact; the selection is reset and announced once the
  // item notifications are done.
  const bool lostSelection = st->selected && Within(st->selected, n);
  if (st->dropHilite && Within(st->dropHilite, n)) st->dropHilite = nullptr;
  if (st->pressNode && Within(st->pressNode, n)) st->pressNode = nullptr;
  ForgetSubtree(h, st, n);
  if (lostSelection) {
    st->selected = nullptr;
    NotifyTree(h, TVN_SELCHANGEDW, TVC_UNKNOWN, nullptr, nullptr);
  }
  if (n == &st->root) {
    // The root is part of the control state and is not freed; removing its children empties the
    // tree.
    st->root.kids.clear();
  } else {
    auto& siblings = n->parent->kids;
    siblings.erase(std::find_if(siblings.begin(), siblings.end(), [&](const auto& k) { return k.get() == n; }));
  }
  // This must come before the TvRows call below, because the cached rows still hold pointers to
  // the nodes just freed.
  st->dirty = true;
  // Keeps the top row on an existing one: with top 8 and 5 rows left it becomes 4, and an empty
  // tree gives 0.
  st->top = std::clamp(st->top, 0, std::max(0, static_cast<int>(TvRows(st).size()) - 1));
  InvalidateRect(h, nullptr, TRUE);
  TvUpdateScroll(h, st);
}

// Null or the root gives null, as does a step past either end. Top-level items work too, since
// their parent is the root node.
TvNode* Sibling(TvNode* n, int step) {
  if (!n || !n->parent) return nullptr;
  auto& kids = n->parent->kids;
  for (size_t k = 0; k < kids.size(); ++k) {
    if (kids[k].get() != n) continue;
    const std::ptrdiff_t to = static_cast<std::ptrdiff_t>(k) + step;
    return to >= 0 && to < static_cast<std::ptrdiff_t>(kids.size()) ? kids[static_cast<size_t>(to)].get() : nullptr;
  }
  return nullptr;
}

LRESULT NextItem(HWND h, TvState* st, UINT code, HTREEITEM item) {
  TvNode* n = TvNodeOf(st, item);
  // The reference shows the cached rows of this moment; nothing in this function changes the tree,
  // so it stays valid to the end.
  const auto& rows = TvRows(st);
  TvNode* out = nullptr;
  switch (code) {
    case TVGN_ROOT: out = st->root.kids.empty() ? nullptr : st->root.kids.front().get(); break;
    case TVGN_CARET: out = st->selected; break;
    case TVGN_DROPHILITE: out = st->dropHilite; break;
    case TVGN_FIRSTVISIBLE: out = st->top < static_cast<int>(rows.size()) ? rows[st->top] : nullptr; break;
    // This is the last row of the expanded tree, which may lie below the window's lower edge.
    case TVGN_LASTVISIBLE: out = rows.empty() ? nullptr : rows.back(); break;
    case TVGN_NEXT: out = Sibling(n, 1); break;
    case TVGN_PREVIOUS: out = Sibling(n, -1); break;
    // The hidden root is not exposed, so a top-level item has no parent as far as callers can see.
    case TVGN_PARENT: out = n && n->parent != &st->root ? n->parent : nullptr; break;
    case TVGN_CHILD:
      if (!item || item == TVI_ROOT) out = st->root.kids.empty() ? nullptr : st->root.kids.front().get();
      else if (n && !n->kids.empty()) out = n->kids.front().get();
      break;
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
      // "Visible" here means that every ancestor is expanded, not that the row is on screen. An
      // item under a collapsed one has row -1 and no visible neighbour.
      const int row = n ? TvRowOf(st, n) : -1;
      if (row < 0) break;
      const int to = row + (code == TVGN_NEXTVISIBLE ? 1 : -1);
      if (to >= 0 && to < static_cast<int>(rows.size())) out = rows[static_cast<size_t>(to)];
      break;
    }
    default: break;
  }
  (void)h;
  return reinterpret_cast<LRESULT>(out ? TvHandle(out) : nullptr);
}

void SortChildren(HWND h, TvState* st, TvNode* parent, PFNTVCOMPARE compare, LPARAM param, bool deep) {
  auto& kids = parent->kids;
  // Stable, so items that compare equal keep their order. The caller's function gets the two
  // lParam values plus its own parameter; without one the texts are compared, and an item with
  // callback text asks the parent during the sort.
  std::stable_sort(kids.begin(), kids.end(), [&](const auto& a, const auto& b) {
    if (compare) return compare(a->param, b->param, param) < 0;
    return lstrcmpiW(TvText(h, st, a.get()).c_str(), TvText(h, st, b.get()).c_str()) < 0;
  });
  if (deep)
    for (auto& kid : kids) SortChildren(h, st, kid.get(), compare, param, true);
  st->dirty = true;
  InvalidateRect(h, nullptr, TRUE);
}

LRESULT CALLBACK TreeViewProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  TvState* st = PlatControlStateFor<TvState>(h, m);
  // Messages that arrive while no state is attached to the window get default handling.
  if (!st) return DefWindowProcW(h, m, w, l);
  switch (m) {
    case WM_DESTROY:
      if (st->edit) TvEndEdit(h, st, false);
      // Deleting the root's contents sends TVN_DELETEITEMW for every item, so the parent can free
      // its data while the window still exists.
      Delete(h, st, &st->root);
      return 0;
    case TVM_INSERTITEMW: return Insert(h, st, reinterpret_cast<const TVINSERTSTRUCTW*>(l));
    case TVM_DELETEITEM: {
      auto item = reinterpret_cast<HTREEITEM>(l);
      // TvNodeOf does not know TVI_ROOT, so it is tested first; null or TVI_ROOT here deletes all
      // items.
      TvNode* n = (!item || item == TVI_ROOT) ? &st->root : TvNodeOf(st, item);
      if (!n) return FALSE;
      Delete(h, st, n);
      return TRUE;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(st->live.size());
    case TVM_EXPAND: {
      TvNode* n = TvNodeOf(st, reinterpret_cast<HTREEITEM>(l));
      return n && TvExpand(h, st, n, static_cast<UINT>(w));
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(l);
      if (!r) return FALSE;
      HTREEITEM item = nullptr;
      std::memcpy(&item, r, sizeof item);  // the item comes in where the rectangle goes back
      TvNode* n = TvNodeOf(st, item);
      return n && TvItemRect(h, st, n, w != 0, r);
    }
    case TVM_GETINDENT: return st->indent;
    case TVM_SETINDENT:
      // Indents below 8 pixels are raised to 8.
      st->indent = std::max(8, static_cast<int>(w));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    case TVM_GETIMAGELIST: return w <= TVSIL_STATE ? reinterpret_cast<LRESULT>(st->images[w]) : 0;
    case TVM_SETIMAGELIST: {
      // The value indexes the image list array and is unsigned, so this one comparison bounds it.
      if (w > TVSIL_STATE) return 0;
      HIMAGELIST old = st->images[w];
      st->images[w] = reinterpret_cast<HIMAGELIST>(l);
      // Zero is the value TVM_SETITEMHEIGHT stores for "none given", so a new image list discards
      // a height set by the caller; WM_SETFONT does the same.
      st->itemHeight = 0;
      InvalidateRect(h, nullptr, TRUE);
      TvUpdateScroll(h, st);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETNEXTITEM: return NextItem(h, st, static_cast<UINT>(w), reinterpret_cast<HTREEITEM>(l));
    case TVM_SELECTITEM: {
      auto item = reinterpret_cast<HTREEITEM>(l);
      TvNode* n = item ? TvNodeOf(st, item) : nullptr;
      // A null item is valid and clears the selection or drop highlight. A handle that is no
      // longer live fails, so it is not mistaken for null.
      if (item && !n) return FALSE;
      if (w == TVGN_CARET) return TvSelect(h, st, n, TVC_UNKNOWN);
      if (w == TVGN_DROPHILITE) {
        // The highlight is kept both as a pointer and as a state bit. The old item's bit is
        // cleared before the new one is set, which also works when both are the same item.
        if (st->dropHilite) st->dropHilite->state &= ~TVIS_DROPHILITED;
        st->dropHilite = n;
        if (n) n->state |= TVIS_DROPHILITED;
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      if (w == TVGN_FIRSTVISIBLE && n) {
        TvEnsureVisible(h, st, n);
        TvSetTop(h, st, TvRowOf(st, n));
        return TRUE;
      }
      return FALSE;
    }
    case TVM_GETITEMW: {
      auto* out = reinterpret_cast<TVITEMW*>(l);
      TvNode* n = out ? TvNodeOf(st, out->hItem) : nullptr;
      if (!n) return FALSE;
      FillItem(h, st, n, out);
      return TRUE;
    }
    case TVM_SETITEMW: {
      auto* in = reinterpret_cast<const TVITEMW*>(l);
      TvNode* n = in ? TvNodeOf(st, in->hItem) : nullptr;
      if (!n) return FALSE;
      ApplyItem(st, n, *in);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TVM_GETITEMSTATE: {
      TvNode* n = TvNodeOf(st, reinterpret_cast<HTREEITEM>(w));
      // The item comes in wParam and the mask of wanted bits in lParam.
      return n ? (n->state | (n == st->selected ? TVIS_SELECTED : 0)) & static_cast<UINT>(l) : 0;
    }
    case TVM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(st->edit);
    case TVM_EDITLABELW: return reinterpret_cast<LRESULT>(TvEditLabel(h, st, TvNodeOf(st, reinterpret_cast<HTREEITEM>(l))));
    case TVM_ENDEDITLABELNOW:
      if (!st->edit) return FALSE;
      // A nonzero wParam cancels the edit, so the flag passed on is its opposite.
      TvEndEdit(h, st, w == 0);
      return TRUE;
    case TVM_GETVISIBLECOUNT: return TvVisibleCount(h, st);
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(l);
      if (!info) return 0;
      TvNode* n = TvHitTest(h, st, info->pt, &info->flags);
      info->hItem = n ? TvHandle(n) : nullptr;
      return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_CREATEDRAGIMAGE: {
      TvNode* n = TvNodeOf(st, reinterpret_cast<HTREEITEM>(l));
      return reinterpret_cast<LRESULT>(n ? TvCreateDragImage(h, st, n) : nullptr);
    }
    case TVM_SORTCHILDREN: {
      auto item = reinterpret_cast<HTREEITEM>(l);
      TvNode* n = (!item || item == TVI_ROOT) ? &st->root : TvNodeOf(st, item);
      if (!n) return FALSE;
      SortChildren(h, st, n, nullptr, 0, w != 0);
      return TRUE;
    }
    case TVM_SORTCHILDRENCB: {
      auto* sort = reinterpret_cast<const TVSORTCB*>(l);
      if (!sort) return FALSE;
      TvNode* n = (!sort->hParent || sort->hParent == TVI_ROOT) ? &st->root : TvNodeOf(st, sort->hParent);
      if (!n) return FALSE;
      SortChildren(h, st, n, sort->lpfnCompare, sort->lParam, w != 0);
      return TRUE;
    }
    case TVM_ENSUREVISIBLE: {
      TvNode* n = TvNodeOf(st, reinterpret_cast<HTREEITEM>(l));
      if (!n) return FALSE;
      TvEnsureVisible(h, st, n);
      return TRUE;
    }
    case TVM_SETITEMHEIGHT: {
      // Read before the change, because the message returns the previous height.
      const int old = TvItemHeight(h, st);
      st->itemHeight = static_cast<int>(static_cast<INT_PTR>(w)) > 0 ? static_cast<int>(w) : 0;
      InvalidateRect(h, nullptr, TRUE);
      TvUpdateScroll(h, st);
      return old;
    }
    case TVM_GETITEMHEIGHT: return TvItemHeight(h, st);
    case TVM_SETBKCOLOR: {
      const COLORREF old = st->bk;
      st->bk = static_cast<COLORREF>(l);
      InvalidateRect(h, nullptr, TRUE);
      // The stored default marker is reported as 0xFFFFFFFF, which tells the caller that no colour
      // was set.
      return static_cast<LRESULT>(old == CLR_DEFAULT ? static_cast<COLORREF>(-1) : old);
    }
    case TVM_GETBKCOLOR: return static_cast<LRESULT>(st->bk == CLR_DEFAULT ? static_cast<COLORREF>(-1) : st->bk);
    case TVM_SETTEXTCOLOR: {
      const COLORREF old = st->text;
      st->text = static_cast<COLORREF>(l);
      InvalidateRect(h, nullptr, TRUE);
      return static_cast<LRESULT>(old == CLR_DEFAULT ? static_cast<COLORREF>(-1) : old);
    }
    case TVM_GETTEXTCOLOR: return static_cast<LRESULT>(st->text == CLR_DEFAULT ? static_cast<COLORREF>(-1) : st->text);
    case WM_SIZE: TvUpdateScroll(h, st); return DefWindowProcW(h, m, w, l);
    case WM_SETFONT:
      st->font = reinterpret_cast<HFONT>(w);
      st->itemHeight = 0;
      TvUpdateScroll(h, st);
      if (l) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(st->font);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      // Both focus messages share this path; the flag is updated and a repaint requested before
      // the parent is told.
      st->hasFocus = m == WM_SETFOCUS;
      InvalidateRect(h, nullptr, TRUE);
      NMHDR nm{};
      TvNotify(h, m == WM_SETFOCUS ? NM_SETFOCUS : static_cast<UINT>(NM_KILLFOCUS), &nm);
      return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_VSCROLL: {
      int pos = 0;
      // A line step is one row and a page is the visible row count, raised to at least 1 so that
      // paging moves even in a very low window.
      if (PlatScrollCodeTarget(h, SB_VERT, LOWORD(w), st->top, 1, std::max(1, TvVisibleCount(h, st)), &pos))
        TvSetTop(h, st, pos);
      return 0;
    }
    // One wheel notch is 120 and moves three rows: a delta of 120 lowers the top row by 3, and
    // -240 raises it by 6.
    case WM_MOUSEWHEEL: TvSetTop(h, st, st->top - GET_WHEEL_DELTA_WPARAM(w) / WHEEL_DELTA * 3); return 0;
    case WM_LBUTTONDOWN: TvButtonDown(h, st, l, 1, false); return 0;
    case WM_LBUTTONDBLCLK: TvButtonDown(h, st, l, 1, true); return 0;
    case WM_RBUTTONDOWN: TvButtonDown(h, st, l, 2, false); return 0;
    case WM_RBUTTONDBLCLK: TvButtonDown(h, st, l, 2, true); return 0;
    case WM_MOUSEMOVE: TvMouseMove(h, st, l); return 0;
    case WM_LBUTTONUP: TvButtonUp(h, st, l, 1); return 0;
    case WM_RBUTTONUP: TvButtonUp(h, st, l, 2); return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture to another window cancels the press in progress.
      if (reinterpret_cast<HWND>(l) != h) st->pressButton = 0;
      return 0;
    case WM_KEYDOWN: TvKeyDown(h, st, w); return 0;
    case WM_CHAR: TvChar(h, st, static_cast<WCHAR>(w)); return 0;
    case WM_PAINT: return PlatCommonControlPaint(h, w, TvPaint);
    case WM_ERASEBKGND: return 1;
    default: return DefWindowProcW(h, m, w, l);
  }
}

}  // namespace

TvState* TvStateOf(HWND h) { return reinterpret_cast<TvState*>(GetWindowLongPtrW(h, 0)); }

TvNode* TvNodeOf(TvState* st, HTREEITEM item) {
  auto* n = reinterpret_cast<TvNode*>(item);
  // The set is searched by pointer value, so a stale handle is rejected without being
  // dereferenced. Handles from messages have to pass through here before use.
  return n && st->live.count(n) ? n : nullptr;
}

int TvDepth(const TvNode* n) {
  // Starts at -1 to leave out the hidden root: a top-level item has depth 0, its child 1, and the
  // root itself -1.
  int d = -1;
  for (; n && n->parent; n = n->parent) ++d;
  return d;
}

bool TvHasButton(HWND h, TvState* st, TvNode* n) {
  (void)h;
  (void)st;
  // An item with a declared but still unloaded child list gets a button too, so the user can open
  // it and trigger loading.
  return !n->kids.empty() || n->children != 0;
}

// The returned list is the cache itself. It changes on the first call after dirty is set, so do
// not keep references or indexes across a change to the tree.
const std::vector<TvNode*>& TvRows(TvState* st) {
  if (!st->dirty) return st->rows;
  st->rows.clear();
  std::vector<TvNode*> stack;
  // Children are pushed in reverse so that the first comes off the stack first. With A expanded
  // over A1 and A2, then B, the stack is B, A; popping A pushes A2 and A1, and the rows are A, A1,
  // A2, B.
  for (auto it = st->root.kids.rbegin(); it != st->root.kids.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    TvNode* n = stack.back();
    stack.pop_back();
    st->rows.push_back(n);
    if (n->state & TVIS_EXPANDED)
      for (auto it = n->kids.rbegin(); it != n->kids.rend(); ++it) stack.push_back(it->get());
  }
  st->dirty = false;
  return st->rows;
}

int TvRowOf(TvState* st, const TvNode* n) {
  const auto& rows = TvRows(st);
  // A linear search; -1 means the item is hidden under a collapsed ancestor or is not in the tree.
  const auto it = std::find(rows.begin(), rows.end(), n);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

std::u16string TvText(HWND h, TvState* st, TvNode* n) {
  if (!n->textCallback) return n->text;
  // Zeroed, so a parent that does not answer yields an empty text.
  WCHAR buffer[260] = {};
  NMTVDISPINFOW info{};
  info.item.mask = TVIF_TEXT;
  info.item.hItem = TvHandle(n);
  info.item.pszText = buffer;
  info.item.cchTextMax = 260;
  info.item.lParam = n->param;
  TvNotify(h, TVN_GETDISPINFOW, &info.hdr);
  (void)st;
  // The parent may fill the buffer or point pszText at its own string, so the pointer is read back
  // from the record. The text is copied before returning, as the buffer ends with this call.
  return info.item.pszText && info.item.pszText != LPSTR_TEXTCALLBACKW ? std::u16string(info.item.pszText)
                                                                       : std::u16string();
}

LRESULT TvNotify(HWND h, UINT code, NMHDR* record) { return PlatSendNotify(h, code, record); }

bool TvExpand(HWND h, TvState* st, TvNode* n, UINT action) {
  // The low two bits hold collapse (1), expand (2) or toggle (3); flags such as TVE_COLLAPSERESET
  // sit above them.
  const UINT kind = action & 3;
  const bool open = (n->state & TVIS_EXPANDED) != 0;
  const bool wantOpen = kind == TVE_EXPAND || (kind == TVE_TOGGLE && !open);
  if (kind == 0) return false;
  // Expanding an open item succeeds and collapsing a closed one fails, both without notification.
  // A collapse with reset goes on even for a closed item, because it still has children to
  // discard.
  if (wantOpen == open && !(action & TVE_COLLAPSERESET)) return wantOpen ? true : false;
  if (wantOpen && n->kids.empty() && n->children == 0) return false;
  const UINT code = wantOpen ? TVE_EXPAND : TVE_COLLAPSE;
  // Only the first expansion, and every collapse, ask the parent (it fills children on demand then).
  const bool ask = !wantOpen || !(n->state & TVIS_EXPANDEDONCE);
  // The parent may insert the children while handling this, which is why the test for an empty
  // list comes again afterwards.
  if (ask && NotifyTree(h, TVN_ITEMEXPANDINGW, code, nullptr, n)) return false;
  // The handler may also have deleted the item, so the pointer must be checked before it is used
  // again.
  if (!st->live.count(n)) return false;
  if (st->edit && st->editNode && st->editNode != n && Within(st->editNode, n)) TvEndEdit(h, st, true);
  if (wantOpen) {
    n->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    if (n->kids.empty()) n->state &= ~TVIS_EXPANDED;  // nothing came: no button any more
    if (n->kids.empty()) n->children = 0;
  } else {
    n->state &= ~TVIS_EXPANDED;
    // A selection about to be hidden moves up to the collapsing item.
    if (st->selected && st->selected != n && Within(st->selected, n)) TvSelect(h, st, n, TVC_UNKNOWN);
    if (action & TVE_COLLAPSERESET) {
      // The children are announced and dropped from the live set before they are freed. Clearing
      // TVIS_EXPANDEDONCE below makes the next expansion ask the parent to fill the item again.
      for (auto& kid : n->kids) ForgetSubtree(h, st, kid.get());
      n->kids.clear();
      n->state &= ~TVIS_EXPANDEDONCE;
    }
  }
  st->dirty = true;
  // Fewer rows can leave the top too far down: with 10 rows, 6 visible and top 8, it becomes 4, so
  // the window is filled to its last row.
  st->top = std::clamp(st->top, 0, std::max(0, static_cast<int>(TvRows(st).size()) - TvVisibleCount(h, st)));
  InvalidateRect(h, nullptr, TRUE);
  TvUpdateScroll(h, st);
  if (ask) NotifyTree(h, TVN_ITEMEXPANDEDW, code, nullptr, n);
  return true;
}

bool TvSelect(HWND h, TvState* st, TvNode* n, UINT cause) {
  // Selecting the current item again sends no notification and just brings it into view.
  if (n == st->selected) {
    if (n) TvEnsureVisible(h, st, n);
    return true;
  }
  TvNode* old = st->selected;
  if (NotifyTree(h, TVN_SELCHANGINGW, cause, old, n)) return false;
  // The parent's handler can delete items. A lost new item ends the change, while a lost old one
  // is merely dropped from what follows.
  if (n && !st->live.count(n)) return false;
  if (old && !st->live.count(old)) old = nullptr;
  if (st->edit) TvEndEdit(h, st, true);
  if (old) old->state &= ~TVIS_SELECTED;
  // The pointer and the TVIS_SELECTED bit are changed together; ApplyItem refuses to touch that
  // bit so that they stay in step.
  st->selected = n;
  if (n) {
    n->state |= TVIS_SELECTED;
    // A selected item is shown: its ancestors open.
    for (TvNode* p = n->parent; p && p != &st->root; p = p->parent)
      if (!(p->state & TVIS_EXPANDED)) TvExpand(h, st, p, TVE_EXPAND);
    TvEnsureVisible(h, st, n);
  }
  InvalidateRect(h, nullptr, TRUE);
  NotifyTree(h, TVN_SELCHANGEDW, cause, old, n);
  return true;
}

void PlatRegisterTreeViewClass() {
  // CS_DBLCLKS is needed for the double-click messages handled above, and the extra bytes hold the
  // state pointer that TvStateOf reads.
  PlatRegisterSystemClass(WC_TREEVIEWW, TreeViewProc, CS_DBLCLKS, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW),
                          nullptr);
}
