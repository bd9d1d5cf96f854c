// The extended combo box: an owner-drawn "ComboBox" child that fills the
// control, whose entries this control draws with their image and indent,
// and whose edit field it watches for the begin and end of editing.
#include "platform/window/comboboxex.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/gdi.h"
#include "platform/window.h"
#include "platform/window/commctrl_internal.h"
#include "platform/window/listbox_internal.h"
#include "platform/window/wndclass_internal.h"

namespace {

constexpr int kCbexIndentPixels = 10;
constexpr WCHAR kCbexProp[] = u"PlatComboBoxEx";
constexpr UINT kCbexLastComboMessage = 0x0165;  // the last CB_ message

// Holds what the inner box has no place for. The text isn't here: the inner box keeps it and
// CbexEntryText reads it back. An image of -1 draws nothing, and a negative selImage falls back to
// image.
struct CbexEntry {
  int image = -1;
  int selImage = -1;
  int overlay = 0;
  int indent = 0;
  LPARAM param = 0;
};

// One control's state, made in WM_CREATE, freed in WM_NCDESTROY and reached through the window's
// extra bytes. combo stays null while the inner box is being created, which is how ComboBoxExProc
// tells that phase apart.
struct CbexState {
  HWND combo = nullptr;
  // Null for CBS_DROPDOWNLIST; the text and focus code then falls back to combo.
  HWND edit = nullptr;
  WNDPROC editProc = nullptr;
  // Borrowed from the caller: neither CBEM_SETIMAGELIST nor WM_NCDESTROY destroys it.
  HIMAGELIST images = nullptr;
  // Entry i must describe string i of the inner box, so an insert or delete has to change both.
  std::vector<CbexEntry> entries;  // in the inner box's order
  // The height asked for with the list open. The window itself is held at the closed height, so
  // the larger number is remembered here for WM_SIZE.
  int droppedHeight = 0;
  bool editing = false;
  bool changed = false;  // the edit field was typed in since editing began
  std::u16string textAtBegin;
};

CbexState* CbexStateOf(HWND h) { return reinterpret_cast<CbexState*>(GetWindowLongPtrW(h, 0)); }

// The extra character makes room for the terminator, and the last resize cuts the string to the
// count really copied.
std::u16string CbexWindowText(HWND w) {
  std::u16string s(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, u'\0');
  s.resize(static_cast<size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
  return s;
}

// An index the inner box rejects gives a negative length, and so an empty string.
std::u16string CbexEntryText(const CbexState* st, int index) {
  const LRESULT n = SendMessageW(st->combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (n < 0) return {};
  std::u16string s(static_cast<size_t>(n) + 1, u'\0');
  SendMessageW(st->combo, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<size_t>(n));
  return s;
}

// The signed type matters: a WPARAM of -1 turns negative here instead of into a huge index.
bool CbexValid(const CbexState* st, INT_PTR index) { return index >= 0 && index < static_cast<INT_PTR>(st->entries.size()); }

// Sent while the entry still exists, so the parent can release whatever lParam refers to. The mask
// leaves out CBEIF_TEXT because no text is sent.
void CbexNotifyDeleted(HWND h, CbexState* st, int index) {
  NMCOMBOBOXEXW nm{};
  nm.ceItem.mask = CBEIF_IMAGE | CBEIF_SELECTEDIMAGE | CBEIF_OVERLAY | CBEIF_INDENT | CBEIF_LPARAM;
  nm.ceItem.iItem = index;
  const CbexEntry& e = st->entries[static_cast<size_t>(index)];
  nm.ceItem.iImage = e.image;
  nm.ceItem.iSelectedImage = e.selImage;
  nm.ceItem.iOverlay = e.overlay;
  nm.ceItem.iIndent = e.indent;
  nm.ceItem.lParam = e.param;
  PlatSendNotify(h, CBEN_DELETEITEM, &nm.hdr);
}

// Copies only the fields the mask names: an insert keeps CbexEntry's defaults for the rest, a set
// keeps the old values. A negative indent becomes 0.
void CbexApply(CbexEntry* e, const COMBOBOXEXITEMW* in) {
  if (in->mask & CBEIF_IMAGE) e->image = in->iImage;
  if (in->mask & CBEIF_SELECTEDIMAGE) e->selImage = in->iSelectedImage;
  if (in->mask & CBEIF_OVERLAY) e->overlay = in->iOverlay;
  if (in->mask & CBEIF_INDENT) e->indent = std::max(0, in->iIndent);
  if (in->mask & CBEIF_LPARAM) e->param = in->lParam;
}

LRESULT CbexInsert(CbexState* st, const COMBOBOXEXITEMW* in) {
  if (!in) return CB_ERR;
  // A negative index or one past the end appends: with 3 entries, 7 becomes 3.
  const INT_PTR at = in->iItem < 0 || in->iItem > static_cast<INT_PTR>(st->entries.size())
                         ? static_cast<INT_PTR>(st->entries.size())
                         : in->iItem;
  LPCWSTR text = (in->mask & CBEIF_TEXT) && in->pszText ? in->pszText : u"";
  // The string goes in first, so a refusal leaves entries untouched.
  const LRESULT index = SendMessageW(st->combo, CB_INSERTSTRING, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(text));
  if (index < 0) return CB_ERR;
  CbexEntry e;
  CbexApply(&e, in);
  // Uses the index the inner box returned, not the one asked for, so both lists agree on the
  // position.
  st->entries.insert(st->entries.begin() + index, e);
  return index;
}

LRESULT CbexSet(CbexState* st, const COMBOBOXEXITEMW* in) {
  if (!in) return FALSE;
  if (in->iItem == -1) {  // the edit field
    if ((in->mask & CBEIF_TEXT) && in->pszText) SetWindowTextW(st->edit ? st->edit : st->combo, in->pszText);
    return TRUE;
  }
  if (!CbexValid(st, in->iItem)) return FALSE;
  CbexApply(&st->entries[static_cast<size_t>(in->iItem)], in);
  if ((in->mask & CBEIF_TEXT) && in->pszText) {
    // The inner box keeps the text: replace the entry, keeping the selection.
    const LRESULT sel = SendMessageW(st->combo, CB_GETCURSEL, 0, 0);
    // Goes straight to the inner box and not through CbexDelete, because the entry lives on: its
    // image, indent and param stay, and the parent gets no CBEN_DELETEITEM.
    SendMessageW(st->combo, CB_DELETESTRING, static_cast<WPARAM>(in->iItem), 0);
    SendMessageW(st->combo, CB_INSERTSTRING, static_cast<WPARAM>(in->iItem), reinterpret_cast<LPARAM>(in->pszText));
    if (sel == in->iItem) SendMessageW(st->combo, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
  }
  // The inner box doesn't know about images and indents, so a change to them shows only if a
  // repaint is asked for.
  InvalidateRect(st->combo, nullptr, TRUE);
  return TRUE;
}

LRESULT CbexGet(CbexState* st, COMBOBOXEXITEMW* out) {
  if (!out) return FALSE;
  std::u16string text;
  // For the edit field only the text is filled in; the other members stay as the caller left them.
  if (out->iItem == -1) {
    text = st->edit ? CbexWindowText(st->edit) : CbexWindowText(st->combo);
  } else {
    if (!CbexValid(st, out->iItem)) return FALSE;
    const CbexEntry& e = st->entries[static_cast<size_t>(out->iItem)];
    if (out->mask & CBEIF_IMAGE) out->iImage = e.image;
    if (out->mask & CBEIF_SELECTEDIMAGE) out->iSelectedImage = e.selImage;
    if (out->mask & CBEIF_OVERLAY) out->iOverlay = e.overlay;
    if (out->mask & CBEIF_INDENT) out->iIndent = e.indent;
    if (out->mask & CBEIF_LPARAM) out->lParam = e.param;
    text = CbexEntryText(st, static_cast<int>(out->iItem));
  }
  if ((out->mask & CBEIF_TEXT) && out->pszText && out->cchTextMax > 0) {
    // cchTextMax counts the terminator: "hello" with room for 4 comes back as "hel".
    const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(out->cchTextMax) - 1);
    std::copy_n(text.c_str(), n, out->pszText);
    out->pszText[n] = 0;
  }
  return TRUE;
}

void CbexDelete(HWND h, CbexState* st, int index) {
  CbexNotifyDeleted(h, st, index);
  // The parent's handler runs inside the notification and may destroy the control or remove
  // entries, so both are checked again.
  if (!IsWindow(h) || !CbexValid(st, index)) return;
  st->entries.erase(st->entries.begin() + index);
  SendMessageW(st->combo, CB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

// Works from the last entry down, so nothing has to shift and the parent hears of each entry.
void CbexDeleteAll(HWND h, CbexState* st) {
  while (!st->entries.empty() && IsWindow(h)) CbexDelete(h, st, static_cast<int>(st->entries.size()) - 1);
}

// The taller of text line and icon, plus 2 pixels: a 16-pixel line with 20-pixel icons gives 22.
// Without an image list cy stays 0 and the font decides.
int CbexItemHeight(HWND h, const CbexState* st) {
  int cx = 0, cy = 0;
  if (st->images) ImageList_GetIconSize(st->images, &cx, &cy);
  return std::max(PlatFontLineHeight(h, nullptr), cy) + 2;
}

void CbexDraw(CbexState* st, const DRAWITEMSTRUCT* dis) {
  const bool selected = (dis->itemState & ODS_SELECTED) != 0;
  const bool field = (dis->itemState & ODS_COMBOBOXEDIT) != 0;
  RECT r = dis->rcItem;
  FillRect(dis->hDC, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  // The background is filled before this test, so a selection field with no entry (itemID -1) is
  // still cleared.
  if (static_cast<int>(dis->itemID) < 0 || !CbexValid(st, static_cast<INT_PTR>(dis->itemID))) return;
  const CbexEntry& e = st->entries[dis->itemID];
  // The selection field ignores the indent. With r.left 0 and indent 2, x is 22 in the list but 2
  // in the field; a 16-pixel icon then puts the text at 42 or 22.
  int x = r.left + 2 + (field ? 0 : e.indent * kCbexIndentPixels);
  if (st->images) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(st->images, &cx, &cy);
    const int image = selected && e.selImage >= 0 ? e.selImage : e.image;
    if (image >= 0)
      ImageList_Draw(st->images, image, dis->hDC, x, r.top + (r.bottom - r.top - cy) / 2,
                     ILD_TRANSPARENT);
    // Advances even if the entry has no image, so that texts of equal indent line up.
    x += cx + 4;
  }
  const std::u16string text = CbexEntryText(st, static_cast<int>(dis->itemID));
  HGDIOBJ old = SelectObject(dis->hDC, reinterpret_cast<HFONT>(SendMessageW(st->combo, WM_GETFONT, 0, 0)));
  SetBkMode(dis->hDC, TRANSPARENT);
  SetTextColor(dis->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  RECT tr{x, r.top, r.right, r.bottom};
  DrawTextW(dis->hDC, text.c_str(), static_cast<int>(text.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  if (old) SelectObject(dis->hDC, old);
}

// Editing: begins when the field takes the focus or is typed in, ends with
// Enter, Esc, the drop-down or the focus leaving; the parent hears both.
void CbexBeginEdit(HWND h, CbexState* st) {
  // Focus and typing both lead here, so a second call during one edit must not reset textAtBegin
  // or notify again.
  if (st->editing) return;
  st->editing = true;
  st->changed = false;
  st->textAtBegin = CbexWindowText(st->edit);
  NMHDR nm{};
  PlatSendNotify(h, CBEN_BEGINEDIT, &nm);
}

void CbexEndEdit(HWND h, CbexState* st, int why) {
  if (!st->editing) return;
  // Cleared before the parent is told: if its handler moves the focus, the nested WM_KILLFOCUS
  // finds nothing left to end.
  st->editing = false;
  NMCBEENDEDITW nm{};
  const std::u16string text = CbexWindowText(st->edit);
  // The flag catches typing that ended in the same text; the comparison catches changes that came
  // without WM_CHAR, such as SetWindowTextW.
  nm.fChanged = st->changed || text != st->textAtBegin;
  // Searches from the start of the list; CB_ERR (-1) tells the parent that the text matches no
  // entry.
  nm.iNewSelection = static_cast<int>(SendMessageW(st->combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>(text.c_str())));
  // Longer text is cut to fit szText; nm was zeroed, so the terminator is already there.
  const size_t n = std::min<size_t>(text.size(), CBEMAXSTRLEN - 1);
  std::copy_n(text.c_str(), n, nm.szText);
  nm.iWhy = why;
  PlatSendNotify(h, CBEN_ENDEDITW, &nm.hdr);
}

// Stands in front of the edit field's own procedure and finds its control through the window
// property, since the edit's direct parent is the inner box.
LRESULT CALLBACK CbexEditProc(HWND edit, UINT m, WPARAM w, LPARAM l) {
  auto* h = static_cast<HWND>(GetPropW(edit, kCbexProp));
  CbexState* st = h ? CbexStateOf(h) : nullptr;
  if (!st || !st->editProc) return DefWindowProcW(edit, m, w, l);
  const WNDPROC base = st->editProc;
  switch (m) {
    case WM_SETFOCUS: {
      // The edit field handles the focus change first, then the parent is notified.
      const LRESULT r = CallWindowProcW(base, edit, m, w, l);
      CbexBeginEdit(h, st);
      return r;
    }
    case WM_KILLFOCUS: {
      const LRESULT r = CallWindowProcW(base, edit, m, w, l);
      if (IsWindow(h)) CbexEndEdit(h, st, CBENF_KILLFOCUS);
      return r;
    }
    case WM_KEYDOWN:
      if (w == VK_RETURN) {
        CbexEndEdit(h, st, CBENF_RETURN);
        return 0;
      }
      // With the list dropped down, Esc goes on to the edit field's own procedure and doesn't
      // cancel the edit.
      if (w == VK_ESCAPE && !SendMessageW(st->combo, CB_GETDROPPEDSTATE, 0, 0)) {
        // Copied first, because the parent's handler may begin a new edit and overwrite
        // textAtBegin. The notification still reports the typed text; only afterwards is the old
        // text put back.
        const std::u16string before = st->textAtBegin;
        CbexEndEdit(h, st, CBENF_ESCAPE);
        SetWindowTextW(edit, before.c_str());
        return 0;
      }
      break;
    case WM_CHAR:
      // Enter and Esc were dealt with at WM_KEYDOWN, so their characters must not start a new
      // edit.
      if (w == u'\r' || w == 27) return 0;
      // After Enter the focus stays, so the next character begins a fresh edit. changed is set
      // after this call, which clears it.
      CbexBeginEdit(h, st);
      st->changed = true;
      break;
    case WM_NCDESTROY: RemovePropW(edit, kCbexProp); break;
    default: break;
  }
  return CallWindowProcW(base, edit, m, w, l);
}

bool CbexCreate(HWND h, const CREATESTRUCTW* cs) {
  auto* st = new (std::nothrow) CbexState();
  if (!st) return false;
  // Stored before the inner box is created, because that box sends WM_MEASUREITEM to this window
  // during its creation. If creation fails, WM_NCDESTROY frees the state.
  SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(st));
  st->droppedHeight = cs->cy;
  const DWORD kinds = CBS_SIMPLE | CBS_DROPDOWN | CBS_DROPDOWNLIST;
  // Only these styles pass through. CBS_SORT is dropped, so entries stay where they were inserted,
  // and CBS_HASSTRINGS makes the inner box keep the text.
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPSIBLINGS | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS |
                      (cs->style & (kinds | CBS_AUTOHSCROLL | CBS_NOINTEGRALHEIGHT | CBS_DISABLENOSCROLL));
  st->combo = CreateWindowExW(0, u"ComboBox", u"", style, 0, 0, cs->cx, cs->cy, h, cs->hMenu, cs->hInstance, nullptr);
  if (!st->combo) return false;
  st->edit = GetWindow(st->combo, GW_CHILD);
  if (st->edit && (cs->style & 3) == CBS_DROPDOWNLIST) st->edit = nullptr;
  if (st->edit) {
    // Set before the procedure is swapped, so CbexEditProc can find the control from its first
    // message on.
    SetPropW(st->edit, kCbexProp, h);
    st->editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(st->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CbexEditProc)));
  }
  RECT inner{};
  GetWindowRect(st->combo, &inner);
  // Shrinks the control to the inner box's closed height. Asked for 200 with a closed box of 24,
  // it becomes 24 high while droppedHeight stays 200.
  SetWindowPos(h, nullptr, 0, 0, cs->cx, inner.bottom - inner.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

// The messages for the inner box: the CB_ range and its text and font.
bool CbexForwarded(UINT m) {
  return (m >= CB_GETEDITSEL && m <= kCbexLastComboMessage) || m == WM_SETTEXT || m == WM_GETTEXT || m == WM_GETTEXTLENGTH || m == WM_SETFONT || m == WM_GETFONT;
}

LRESULT CbexMessage(HWND h, CbexState* st, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case CBEM_INSERTITEMW: return CbexInsert(st, reinterpret_cast<const COMBOBOXEXITEMW*>(l));
    case CBEM_SETITEMW: return CbexSet(st, reinterpret_cast<const COMBOBOXEXITEMW*>(l));
    case CBEM_GETITEMW: return CbexGet(st, reinterpret_cast<COMBOBOXEXITEMW*>(l));
    case CBEM_DELETEITEM: {
      if (!CbexValid(st, static_cast<INT_PTR>(w))) return CB_ERR;
      CbexDelete(h, st, static_cast<int>(w));
      return static_cast<LRESULT>(st->entries.size());
    }
    // Not forwarded: emptying the inner box alone would leave entries behind and tell the parent
    // nothing.
    case CB_RESETCONTENT: CbexDeleteAll(h, st); return CB_OKAY;
    // Item data is the entry's param, the same value that CBEIF_LPARAM reads and writes; the inner
    // box's own item data isn't used.
    case CB_GETITEMDATA: return CbexValid(st, static_cast<INT_PTR>(w)) ? st->entries[w].param : CB_ERR;
    case CB_SETITEMDATA:
      if (!CbexValid(st, static_cast<INT_PTR>(w))) return CB_ERR;
      st->entries[w].param = l;
      return TRUE;
    case CB_ADDSTRING:
    case CB_INSERTSTRING: return CB_ERR;  // entries come with CBEM_INSERTITEMW
    case CBEM_SETIMAGELIST: {
      HIMAGELIST old = st->images;
      st->images = reinterpret_cast<HIMAGELIST>(l);
      const int height = CbexItemHeight(h, st);
      // Index -1 sets the selection field's height; index 0 sets that of all list items, which are
      // of one height in a CBS_OWNERDRAWFIXED box.
      SendMessageW(st->combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), height);
      SendMessageW(st->combo, CB_SETITEMHEIGHT, 0, height);
      return reinterpret_cast<LRESULT>(old);
    }
    case CBEM_GETIMAGELIST: return reinterpret_cast<LRESULT>(st->images);
    case CBEM_GETCOMBOCONTROL: return reinterpret_cast<LRESULT>(st->combo);
    case CBEM_GETEDITCONTROL: return reinterpret_cast<LRESULT>(st->edit);
    case CBEM_HASEDITCHANGED: return st->editing && st->changed;
    default: return SendMessageW(st->combo, m, w, l);
  }
}

LRESULT CALLBACK ComboBoxExProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  CbexState* st = CbexStateOf(h);
  switch (m) {
    case WM_CREATE: return CbexCreate(h, reinterpret_cast<const CREATESTRUCTW*>(l)) ? 0 : -1;
    case WM_NCDESTROY:
      delete st;
      SetWindowLongPtrW(h, 0, 0);
      return DefWindowProcW(h, m, w, l);
    default: break;
  }
  // Messages such as WM_NCCREATE arrive before WM_CREATE has made the state.
  if (!st) return DefWindowProcW(h, m, w, l);
  if (!st->combo) {
    // The inner box is being made: it measures its entries before it exists here.
    if (m == WM_MEASUREITEM) {
      reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = static_cast<UINT>(CbexItemHeight(h, st));
      return TRUE;
    }
    return DefWindowProcW(h, m, w, l);
  }
  switch (m) {
    // A parent gets WM_DESTROY before its children go, so the inner box still answers while the
    // entries are deleted.
    case WM_DESTROY: CbexDeleteAll(h, st); return 0;
    case WM_SIZE: {
      RECT inner{};
      GetWindowRect(st->combo, &inner);
      // Only a new width is passed on. The height given is the dropped one, since a combo box's
      // size includes its list.
      if (inner.right - inner.left != LOWORD(l))
        SetWindowPos(st->combo, nullptr, 0, 0, LOWORD(l), std::max<int>(st->droppedHeight, HIWORD(l)),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_WINDOWPOSCHANGING: {
      // The control is as high as its closed box; a taller size is the drop-down's.
      auto* wp = reinterpret_cast<WINDOWPOS*>(l);
      RECT inner{};
      GetWindowRect(st->combo, &inner);
      // A request for 300 with a closed box of 24 stores 300 and lets the window become 24.
      if (!(wp->flags & SWP_NOSIZE) && wp->cy > inner.bottom - inner.top) {
        st->droppedHeight = wp->cy;
        wp->cy = inner.bottom - inner.top;
      }
      return DefWindowProcW(h, m, w, l);
    }
    case WM_SETFOCUS: SetFocus(st->edit ? st->edit : st->combo); return 0;
    case WM_ENABLE: EnableWindow(st->combo, static_cast<BOOL>(w)); return 0;
    case WM_MEASUREITEM: reinterpret_cast<MEASUREITEMSTRUCT*>(l)->itemHeight = static_cast<UINT>(CbexItemHeight(h, st)); return TRUE;
    case WM_DRAWITEM: CbexDraw(st, reinterpret_cast<const DRAWITEMSTRUCT*>(l)); return TRUE;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(l) == st->combo) {
        // The edit is ended first, so the parent gets CBEN_ENDEDITW before CBN_DROPDOWN.
        if (HIWORD(w) == CBN_DROPDOWN && st->editing) CbexEndEdit(h, st, CBENF_DROPDOWN);
        // The notification goes on under this control's id and handle, so the parent never deals
        // with the inner box.
        if (HWND parent = GetParent(h))
          return SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), HIWORD(w)), reinterpret_cast<LPARAM>(h));
      }
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      if (HWND parent = GetParent(h)) return SendMessageW(parent, m, w, l);
      return DefWindowProcW(h, m, w, l);
    case WM_ERASEBKGND: return 1;
    default: break;
  }
  // CB_ messages lie below WM_USER and need the range test; control messages from WM_USER up go to
  // CbexMessage, which hands unknown ones to the inner box.
  if (m >= WM_USER || CbexForwarded(m)) return CbexMessage(h, st, m, w, l);
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

void PlatRegisterComboBoxExClass() {
  // The extra bytes hold the CbexState pointer at offset 0, where CbexStateOf reads it.
  PlatRegisterSystemClass(WC_COMBOBOXEXW, ComboBoxExProc, 0, sizeof(LONG_PTR), LoadCursorW(nullptr, IDC_ARROW), nullptr);
}
