// Dragging items: from the file list and the folder tree, inside the
// explorer (copy, move or reorder through the storage) and out to the
// parent, which judges and takes what is dropped outside. The explorer
// captures the mouse and draws the drag image itself; drags that start
// outside reach it through messages 1558 to 1560.
#include "tarnk/browse/explorer/expwindow_internal.h"
#include "tarnk/core/ui/uicursor.h"

namespace tarnexp {

namespace {

// Runs a drag as a small state machine on the explorer record: mouseMode is 2 while it lasts, and
// keyFlags holds the modifier keys, the last judgement and what is currently drawn. Drag_Begin or
// Exp_RegionBeginDrag starts it, Exp_DragMove and Exp_DragKeys give feedback, and Exp_DragDrop or
// Exp_DragCancel ends it. Drag_Judge decides for feedback and drop alike and leaves the choice
// between copy and move in keyFlags, so it must run last before an operation. Outside drags use
// the same judge and highlights without entering mode 2.
constexpr UINT kExpNfyDragStart = 1, kExpNfyDragOver = 2, kExpNfyDrop = 3, kExpNfyDragCancel = 4,
               kExpNfyRightPressed = 5, kExpNfyDragLeft = 20, kExpNfyDragEntered = 21, kExpNfyDropChoice = 19,
               kExpNfyOwnDrag = 17;
constexpr DWORD kExpDropFlag = 1;

// A place items may land: an item record and how the storage finds its path.
struct ExpDropTarget {
  // Null means there is no target; callers test this before they use the other fields.
  const tKVEXPITEM* item = nullptr;
  tKVLIST* list = nullptr;
  LONG index = 0;
  std::u16string treePath;
};

// Steps by the list's own itemSize; `i` must be below the list's count.
tKVEXPFILE* Drag_File(tKVLIST* list, LONG i) {
  return reinterpret_cast<tKVEXPFILE*>(static_cast<BYTE*>(list->items) + i * list->itemSize);
}

// The position of the last message, not of the cursor now. The casts to short keep the sign, as
// monitors left of or above the primary have negative coordinates.
POINT Drag_MessagePoint() {
  const DWORD at = GetMessagePos();
  return POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
}

// Replaces only the two modifier bits; the bits that describe the running drag survive.
void Drag_ReadKeys(tKVEXPLORER* e) {
  e->keyFlags &= ~(EXPDRAG_SHIFT | EXPDRAG_CTRL);
  if (GetKeyState(VK_SHIFT) < 0) e->keyFlags |= EXPDRAG_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) e->keyFlags |= EXPDRAG_CTRL;
}

bool Drag_MoveOnly(const tKVEXPLORER* e) { return (e->style & KVEXPS_MOVEONLY) || e->storageDecidesMoves; }

// Ctrl copies, unless this window only ever moves.
bool Drag_Copying(const tKVEXPLORER* e) { return (e->keyFlags & EXPDRAG_CTRL) && !Drag_MoveOnly(e); }

void Drag_SetCursor(tKVEXPLORER* e, int id) {
  // Skips a cursor that is already set. Starting a drag zeroes feedbackCursor so that the first
  // cursor gets through.
  if (id == e->feedbackCursor) return;
  e->feedbackCursor = id;
  SetCursor(KvGetUICursor(id));
}

// Painting under a visible drag image would leave traces, so callers hide it, paint and then
// restore the former state.
void Drag_ShowImage(tKVEXPLORER* e, bool show) {
  if (!e->dragImage || e->dragImageShown == show) return;
  ImageList_DragShowNolock(show ? TRUE : FALSE);
  e->dragImageShown = show;
}

void Drag_MoveImage(tKVEXPLORER* e, POINT screen) {
  if (!e->dragImage) return;
  ScreenToClient(e->window, &screen);
  ImageList_DragMove(screen.x, screen.y);
}

// Leaves the window and ends the drag before the image list is destroyed. The null pointer
// afterwards makes a second call do nothing.
void Drag_EndImage(tKVEXPLORER* e) {
  if (!e->dragImage) return;
  ImageList_DragLeave(e->window);
  ImageList_EndDrag();
  ImageList_Destroy(e->dragImage);
  e->dragImage = nullptr;
  e->dragImageShown = false;
}

void Drag_RedrawRow(tKVEXPLORER* e, int row) {
  // The left field carries the requested part into the message and comes back as a coordinate.
  RECT label{LVIR_LABEL, 0, 0, 0}, icon{LVIR_ICON, 0, 0, 0};
  SendMessageW(e->list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&label));
  SendMessageW(e->list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&icon));
  RECT both{};
  UnionRect(&both, &label, &icon);
  InvalidateRect(e->list, &both, TRUE);
  // Paints at once, while the caller still has the drag image hidden.
  UpdateWindow(e->list);
}

void Drag_SetRowHighlight(tKVEXPLORER* e, int row, bool on) {
  LVITEMW s{};
  s.stateMask = LVIS_DROPHILITED;
  s.state = on ? LVIS_DROPHILITED : 0;
  SendMessageW(e->list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&s));
  Drag_RedrawRow(e, row);
}

void Drag_ClearListHighlight(tKVEXPLORER* e) {
  // Each search starts behind the row found before, and -1 starts at the top; every highlighted
  // row is cleared, not just dropRow.
  for (int row = -1; (row = static_cast<int>(SendMessageW(e->list, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                          LVNI_DROPHILITED))) >= 0;)
    Drag_SetRowHighlight(e, row, false);
  e->dropRow = -1;
}

void Drag_ClearTreeHighlight(tKVEXPLORER* e) {
  if (Exp_Next(e->tree, TVGN_DROPHILITE, nullptr)) SendMessageW(e->tree, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
}

void Drag_ClearHighlight(tKVEXPLORER* e) {
  Drag_ClearListHighlight(e);
  Drag_ClearTreeHighlight(e);
  e->keyFlags &= ~kExpDragHighlight;
}

void Drag_HighlightRow(tKVEXPLORER* e, int row) {
  Drag_SetRowHighlight(e, row, true);
  e->dropRow = row;
  e->keyFlags |= kExpDragHighlight;
}

void Drag_HighlightNode(tKVEXPLORER* e, HTREEITEM node) {
  SendMessageW(e->tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(node));
  e->keyFlags |= kExpDragHighlight;
}

// Gives -1 over empty space, which the callers treat as the folder being shown or as no target.
int Drag_ListRow(tKVEXPLORER* e, POINT screen) {
  LVHITTESTINFO hit{};
  hit.pt = screen;
  ScreenToClient(e->list, &hit.pt);
  return static_cast<int>(SendMessageW(e->list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
}

HTREEITEM Drag_TreeNode(tKVEXPLORER* e, POINT screen) {
  TVHITTESTINFO hit{};
  hit.pt = screen;
  ScreenToClient(e->tree, &hit.pt);
  auto node = reinterpret_cast<HTREEITEM>(SendMessageW(e->tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
  // The hit test also names a node when the point is beside its label; only the icon, label or
  // state image counts here.
  return (hit.flags & TVHT_ONITEM) ? node : nullptr;
}

const tKVEXPITEM* Drag_RowItem(tKVEXPLORER* e, int row) {
  LVITEMW it{};
  it.mask = LVIF_PARAM;
  it.iItem = row;
  if (row < 0 || !SendMessageW(e->list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it))) return nullptr;
  return reinterpret_cast<const tKVEXPITEM*>(it.lParam);
}

ExpDropTarget Drag_RowTarget(tKVEXPLORER* e, int row) {
  ExpDropTarget t;
  t.item = Drag_RowItem(e, row);
  if (!t.item || !e->listNode) return ExpDropTarget{};
  t.list = Exp_NodeList(e->tree, e->listNode);
  t.index = Exp_IndexOf(t.list, t.item);
  // A row's tree path is that of the node whose list is shown plus the row's own name.
  t.treePath = Exp_TreePath(e, e->listNode) + u"\\" + KvExpItem_Name(t.item);
  return t;
}

ExpDropTarget Drag_NodeTarget(tKVEXPLORER* e, HTREEITEM node) {
  ExpDropTarget t;
  if (!node) return t;
  t.item = Exp_NodeItem(e, node);
  // The node's own list header records its index in the parent's list, and `list` is therefore the
  // parent's. Without a header the index falls back to 0.
  const tKVEXPNODEHEADER* h = Exp_Header(Exp_NodeList(e->tree, node));
  t.list = Exp_ParentList(e, node);
  t.index = h ? h->index : 0;
  t.treePath = Exp_TreePath(e, node);
  if (!t.item) return ExpDropTarget{};
  return t;
}

bool Drag_IsFolder(const tKVEXPITEM* item) { return item && (item->attributes & EXPATTR_CONTAINER); }

// A folder that is itself among the dragged items.
bool Drag_IsDragged(tKVLIST* sources, const tKVEXPITEM* target) {
  // Items are the same when their kindData is equal; a target without kindData matches nothing.
  for (LONG i = 0; sources && target && target->kindData && i < sources->count; ++i)
    if (Drag_File(sources, i)->kindData == reinterpret_cast<DWORD_PTR>(target->kindData)) return true;
  return false;
}

// Whether the items may land on the target; sets the copy and accept flags.
bool Drag_Judge(tKVEXPLORER* e, tKVLIST* sources, const tKVEXPITEM* target) {
  // Bits from the previous target must not leak into this judgement, since cursor and operation
  // are chosen from them afterwards.
  e->keyFlags &= ~(EXPDRAG_ALLOWED | EXPDRAG_COPY);
  if (!target) {
    // Even without a target the copy bit follows Ctrl.
    if (Drag_Copying(e)) e->keyFlags |= EXPDRAG_COPY;
    return false;
  }
  // A storage with its own judge gets the keys, the shown folder and the highlighted tree folder.
  // If it fails the message, the plain question below decides.
  if (e->storageJudgesDrops) {
    tKVEXPDRAGSTATE state{};
    state.keyFlags = e->keyFlags;
    lstrcpynW(state.treeSelectedPath, Exp_NodeFilePath(e, e->listNode).c_str(), MAX_PATH);
    lstrcpynW(state.treeDropHighlightPath, Exp_NodeFilePath(e, Exp_Next(e->tree, TVGN_DROPHILITE, nullptr)).c_str(),
              MAX_PATH);
    _EXPMSG m{};
    m.message = EXPMSG_DROPEFFECT;
    m.items = sources;
    m.index = reinterpret_cast<INT_PTR>(target);
    m.value = reinterpret_cast<DWORD_PTR>(&state);
    if (SUCCEEDED(Exp_Send(e, m))) {
      // Takes back only the allow and copy bits, so the storage cannot disturb the drag's other
      // state.
      e->keyFlags = (e->keyFlags & ~(EXPDRAG_ALLOWED | EXPDRAG_COPY)) | (state.keyFlags & (EXPDRAG_ALLOWED | EXPDRAG_COPY));
      // A window that only moves overrides a copy the storage asked for.
      if (Drag_MoveOnly(e)) e->keyFlags &= ~EXPDRAG_COPY;
      return (e->keyFlags & EXPDRAG_ALLOWED) != 0;
    }
  }
  const bool copy = Drag_Copying(e);
  _EXPMSG m{};
  m.message = copy ? EXPMSG_CANDROPON : EXPMSG_CANDROPONOTHER;
  m.items = sources;
  m.index = reinterpret_cast<INT_PTR>(target);
  // A storage that cannot tell lets the drop go ahead, but a folder never
  // moves into itself.
  const bool ok = SUCCEEDED(Exp_Send(e, m)) ? m.value != 0 : (copy || !Drag_IsDragged(sources, target));
  e->keyFlags |= (copy ? EXPDRAG_COPY : 0u) | (ok ? EXPDRAG_ALLOWED : 0u);
  return ok;
}

// Valid only after Drag_Judge, which sets the copy bit this reads.
int Drag_AcceptCursor(const tKVEXPLORER* e) { return (e->keyFlags & EXPDRAG_COPY) ? kExpCursorCopy : kExpCursorMove; }

// Runs on every mouse move over the list and does the costly part only when the row or the keys
// changed; `force` skips that test.
void Drag_ListFeedback(tKVEXPLORER* e, POINT screen, bool force) {
  Drag_ReadKeys(e);
  e->keyFlags |= EXPDRAG_OVERLIST;
  const int row = Drag_ListRow(e, screen);
  const DWORD keys = e->keyFlags & (EXPDRAG_SHIFT | EXPDRAG_CTRL);
  if (!force && row == e->lastListHit && keys == e->lastKeys) {
    if (row < 0) Drag_SetCursor(e, Drag_Copying(e) ? kExpCursorCopy : kExpCursorNoDrop);
    return;
  }
  e->lastListHit = row;
  e->lastTreeHit = nullptr;
  e->lastKeys = keys;
  // Remembered so that the image comes back only if it was visible before the rows were repainted.
  const bool shown = e->dragImageShown;
  Drag_ShowImage(e, false);
  Drag_ClearHighlight(e);
  const tKVEXPITEM* target = row >= 0 ? Drag_RowItem(e, row) : nullptr;
  // Over empty space the target is null and the judge answers false, so row -1 never gets
  // highlighted.
  if (Drag_Judge(e, e->sourceList, target)) {
    Drag_HighlightRow(e, row);
    Drag_SetCursor(e, Drag_AcceptCursor(e));
  } else {
    // Ctrl over empty space shows the copy cursor because Exp_DragDrop can then copy into the
    // folder shown.
    Drag_SetCursor(e, row < 0 && Drag_Copying(e) ? kExpCursorCopy : kExpCursorNoDrop);
  }
  Drag_ShowImage(e, shown);
}

void Drag_TreeFeedback(tKVEXPLORER* e, POINT screen, bool force) {
  Drag_ReadKeys(e);
  e->keyFlags &= ~EXPDRAG_OVERLIST;
  HTREEITEM node = Drag_TreeNode(e, screen);
  const DWORD keys = e->keyFlags & (EXPDRAG_SHIFT | EXPDRAG_CTRL);
  // A lastListHit of -2 means the cursor was not over the list, as opposed to -1 for its empty
  // space. Coming from the list therefore always judges again.
  if (!force && e->lastListHit == -2 && node == e->lastTreeHit && keys == e->lastKeys) return;
  e->lastListHit = -2;
  e->lastTreeHit = node;
  e->lastKeys = keys;
  const bool shown = e->dragImageShown;
  Drag_ShowImage(e, false);
  Drag_ClearHighlight(e);
  // The folder under the cursor shows as the target whether or not it takes the items.
  if (node) Drag_HighlightNode(e, node);
  // The highlight has to be set already, since Drag_Judge sends the highlighted node's path to the
  // storage.
  if (node && Drag_Judge(e, e->sourceList, Exp_NodeItem(e, node))) Drag_SetCursor(e, Drag_AcceptCursor(e));
  else Drag_SetCursor(e, Drag_Copying(e) ? kExpCursorCopy : kExpCursorNoDrop);
  Drag_ShowImage(e, shown);
}

// The insertion line: a 2-pixel band drawn and erased by inverting.
void Drag_InvertLine(tKVEXPLORER* e, int y) {
  RECT rc{};
  GetClientRect(e->list, &rc);
  HDC dc = GetDC(e->list);
  HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  // Inverting twice restores the pixels, so the same call draws and erases. For y = 40 it covers
  // the pixel rows 39 and 40.
  PatBlt(dc, 0, y - 1, rc.right, 2, PATINVERT);
  SelectObject(dc, old);
  ReleaseDC(e->list, dc);
}

// Inverts the remembered position again, so insertLine must be exactly where the line was drawn;
// -1 means none is on screen.
void Drag_EraseLine(tKVEXPLORER* e) {
  if (e->insertLine < 0) return;
  const bool shown = e->dragImageShown;
  Drag_ShowImage(e, false);
  Drag_InvertLine(e, e->insertLine);
  Drag_ShowImage(e, shown);
  e->insertLine = -1;
}

int Drag_RowTop(tKVEXPLORER* e, int row) {
  RECT r{LVIR_BOUNDS, 0, 0, 0};
  SendMessageW(e->list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
  return r.top;
}

// Taken once when the drag starts. An empty list gives 0 for both limits.
void Drag_InsertLimits(tKVEXPLORER* e) {
  const int rows = static_cast<int>(SendMessageW(e->list, LVM_GETITEMCOUNT, 0, 0));
  e->insertTop = rows > 0 ? Drag_RowTop(e, 0) : 0;
  RECT last{LVIR_BOUNDS, 0, 0, 0};
  if (rows > 0) SendMessageW(e->list, LVM_GETITEMRECT, static_cast<WPARAM>(rows - 1), reinterpret_cast<LPARAM>(&last));
  e->insertBottom = rows > 0 ? last.bottom : e->insertTop;
  e->insertLine = -1;
}

void Drag_MoveLine(tKVEXPLORER* e, POINT screen) {
  POINT c = screen;
  ScreenToClient(e->list, &c);
  const int row = Drag_ListRow(e, screen);
  // The line sits on the upper edge of the row under the cursor. With three rows of 18 pixels from
  // 20 on, the limits are 20 and 74: a point at 45 is in the second row and gives 38, one below
  // the rows gives 74.
  const int y = c.y < e->insertTop ? e->insertTop : (row >= 0 ? Drag_RowTop(e, row) : e->insertBottom);
  if (y != e->insertLine) {
    // The old line goes first, because insertLine can remember only one position.
    Drag_EraseLine(e);
    const bool shown = e->dragImageShown;
    Drag_ShowImage(e, false);
    Drag_InvertLine(e, y);
    Drag_ShowImage(e, shown);
    e->insertLine = y;
  }
  Drag_SetCursor(e, kExpCursorLine);
}

// Sends the parent its own list with the point in screen coordinates; the answer means acceptance,
// ownership or a cursor, depending on the code.
LRESULT Drag_Notify(tKVEXPLORER* e, UINT code, POINT at, bool withStorage = true) {
  tKVEXPNOTIFY n{};
  n.code = code;
  n.x = at.x;
  n.y = at.y;
  n.pointer = e->parentList;
  if (withStorage) n.storage = e->storage.get();
  return Exp_Notify(e, n);
}

// The parent answered 0 to a notification that carried the list: it stays ours to free.
void Drag_HandOver(tKVEXPLORER* e, LRESULT answer) {
  if (!answer && e->parentList) KvList_Destroy(e->parentList);
  // Forgotten in both cases: after a nonzero answer the list belongs to the parent.
  e->parentList = nullptr;
}

void Drag_FreeSources(tKVEXPLORER* e) {
  if (e->sourceList) KvList_Destroy(e->sourceList);
  e->sourceList = nullptr;
}

// The file path the storage gives for the target; empty when it writes nothing.
std::u16string Drag_TargetPath(tKVEXPLORER* e, const ExpDropTarget& t) {
  WCHAR path[MAX_PATH] = {};
  _EXPMSG m{};
  m.message = EXPMSG_GETFILEPATH;
  m.items = t.list;
  m.index = t.index;
  m.path = t.treePath.c_str();
  m.buffer = path;
  Exp_Send(e, m);
  return path;
}

// Needs a target with an item. The path is copied into a MAX_PATH buffer and cut there if it is
// longer.
HRESULT Drag_Operate(tKVEXPLORER* e, UINT operation, tKVLIST* items, const ExpDropTarget& t, DWORD flags) {
  std::u16string path = Drag_TargetPath(e, t);
  WCHAR buffer[MAX_PATH] = {};
  lstrcpynW(buffer, path.c_str(), MAX_PATH);
  _EXPMSG m{};
  m.message = operation;
  m.items = items;
  m.value = reinterpret_cast<DWORD_PTR>(t.item->kindData);
  m.buffer = buffer;
  m.path = t.treePath.c_str();
  m.flags = flags;
  return Exp_Send(e, m);
}

bool Drag_IsDetails(tKVEXPLORER* e) { return (GetWindowLongPtrW(e->list, GWL_STYLE) & LVS_TYPEMASK) == LVS_REPORT; }

// The drag begins with the entries in `entries` (the first is the focused one).
void Drag_Begin(tKVEXPLORER* e, const std::vector<tKVEXPFILE>& entries, bool right, bool fromList, HIMAGELIST image,
                POINT hot) {
  const POINT at = Drag_MessagePoint();
  // Two separate lists: the parent may empty or keep the first, while the second stays with the
  // explorer for feedback and drops inside.
  e->parentList = Exp_EntryList(entries);
  e->sourceList = Exp_EntryList(entries);
  if (!e->parentList || !e->sourceList) {
    if (image) ImageList_Destroy(image);
    Exp_DragFree(e);
    return;
  }
  bool reorder = false;
  for (const auto& f : entries) reorder = reorder || (f.attributes & EXPATTR_DRAGKEYFLAG);
  // One entry with the reorder attribute is enough for an insertion line, but only when the drag
  // starts in the list.
  e->keyFlags = (right ? kExpDragRight : 0u) | (reorder && fromList ? kExpDragInsertLine : 0u);
  // Right-button codes are the left ones plus 5, so a start is 1 or 6. An answer of 0 forbids the
  // drag.
  if (!Drag_Notify(e, right ? kExpNfyDragStart + 5 : kExpNfyDragStart, at)) {
    if (image) ImageList_Destroy(image);
    Exp_DragFree(e);
    return;
  }
  // A list the parent emptied is let go; the drag goes on without it.
  if (e->parentList && !e->parentList->count) {
    KvList_Destroy(e->parentList);
    e->parentList = nullptr;
  }
  e->feedbackCursor = 0;
  e->mouseMode = 2;
  // Values no real hit leaves behind together, so the first mouse move is judged and not taken for
  // a repeat.
  e->lastListHit = -2;
  e->lastTreeHit = nullptr;
  int cursor = kExpCursorNoDrop;
  // An insertion line needs rows below each other, so outside the details view the drag becomes an
  // ordinary one.
  if ((e->keyFlags & kExpDragInsertLine) && !Drag_IsDetails(e)) e->keyFlags &= ~kExpDragInsertLine;
  if (e->keyFlags & kExpDragInsertLine) {
    Drag_InsertLimits(e);
    cursor = kExpCursorLine;
  } else if (fromList) {
    e->keyFlags |= EXPDRAG_FROMLIST | EXPDRAG_OVERLIST;
    Drag_ReadKeys(e);
    const bool ok = Drag_Judge(e, e->sourceList, Drag_RowItem(e, Drag_ListRow(e, at)));
    // A refusal shows the no-drop cursor only while the parent still has a list.
    cursor = !ok && e->parentList ? kExpCursorNoDrop : Drag_AcceptCursor(e);
  } else {
    Drag_ReadKeys(e);
    const bool ok = Drag_Judge(e, e->sourceList, Exp_NodeItem(e, Drag_TreeNode(e, at)));
    cursor = !ok && e->parentList ? kExpCursorNoDrop : Drag_AcceptCursor(e);
  }
  // Read before the first change, so that drop and cancel can put it back.
  e->savedCursor = GetCursor();
  Drag_SetCursor(e, cursor);
  SetFocus(fromList ? e->list : e->tree);
  if (image) {
    // From here the explorer owns the image, and Drag_EndImage destroys it.
    e->dragImage = image;
    ImageList_BeginDrag(image, 0, hot.x, hot.y);
    POINT c = at;
    ScreenToClient(e->window, &c);
    ImageList_DragEnter(e->window, c.x, c.y);
    e->dragImageShown = true;
  }
  // Set in advance, as the drag starts inside; otherwise the first move would report an entry.
  e->keyFlags |= kExpDragInside;
  SetCapture(e->window);
}

// The drag image of a row or a node and its hot spot (the start point).
HIMAGELIST Drag_Image(HWND control, UINT message, WPARAM which, POINT start, POINT* hot) {
  POINT origin{};
  auto image = reinterpret_cast<HIMAGELIST>(SendMessageW(control, message, which, reinterpret_cast<LPARAM>(&origin)));
  ScreenToClient(control, &start);
  *hot = POINT{start.x - origin.x, start.y - origin.y};
  return image;
}

}  // namespace

// Asks the storage two questions whose answers shape later drags. Anything but S_OK with a nonzero
// value counts as no.
void Exp_DragQueryStorage(tKVEXPLORER* e) {
  _EXPMSG list{};
  list.message = EXPMSG_QUERYDROPLIST;
  e->storageDecidesMoves = Exp_Send(e, list) == S_OK && list.value;
  _EXPMSG tree{};
  tree.message = EXPMSG_QUERYDROPTREE;
  e->storageJudgesDrops = Exp_Send(e, tree) == S_OK && tree.value;
}

// Frees both lists and the image and goes back to idle. Pointers are nulled on the way, so calling
// it twice is harmless.
void Exp_DragFree(tKVEXPLORER* e) {
  if (e->parentList) KvList_Destroy(e->parentList);
  e->parentList = nullptr;
  Drag_FreeSources(e);
  Drag_EndImage(e);
  e->keyFlags = 0;
  e->mouseMode = 0;
}

void Exp_ListBeginDrag(tKVEXPLORER* e, bool right) {
  Exp_StopPreview(e);
  std::vector<tKVEXPFILE> entries = Exp_SelectedEntries(e, false);
  if (entries.empty()) return;
  const int focused = static_cast<int>(SendMessageW(e->list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].row == focused) {
      entries[i].flags |= EXPFILE_FOCUSED;
      // Brings the focused entry to the front and keeps the order of the others: with the focus on
      // C, A B C D becomes C A B D.
      std::rotate(entries.begin(), entries.begin() + static_cast<long>(i), entries.begin() + static_cast<long>(i) + 1);
      break;
    }
  // Without this style the explorer starts no drag of its own and only passes the list on, with
  // code 17 or 18 for the right button.
  if (!(e->style & KVEXPS_OWNDRAG)) {
    // The parent drags by itself.
    tKVEXPNOTIFY n{};
    n.code = right ? kExpNfyOwnDrag + 1 : kExpNfyOwnDrag;
    const POINT at = Drag_MessagePoint();
    n.x = at.x;
    n.y = at.y;
    n.pointer = Exp_EntryList(entries);
    n.storage = e->storage.get();
    // An answer of 0 means the parent did not take the list.
    if (n.pointer && !Exp_Notify(e, n)) KvList_Destroy(static_cast<tKVLIST*>(n.pointer));
    return;
  }
  std::vector<int> rows;
  for (const auto& f : entries) rows.push_back(f.row);
  POINT hot{};
  HIMAGELIST image = Exp_ListDragImage(e, rows, Drag_MessagePoint(), &hot);
  Drag_Begin(e, entries, right, true, image, hot);
}

void Exp_TreeBeginDrag(tKVEXPLORER* e, HTREEITEM node, bool right) {
  const tKVEXPITEM* item = Exp_NodeItem(e, node);
  if (!item || !(e->style & KVEXPS_OWNDRAG)) return;
  tKVEXPFILE f{};
  lstrcpynW(f.path, Exp_NodeFilePath(e, node).c_str(), MAX_PATH);
  // A node without a file path has nothing that could be dropped elsewhere.
  if (!f.path[0]) return;
  f.kindData = reinterpret_cast<DWORD_PTR>(item->kindData);
  f.attributes = item->attributes;
  f.flags = EXPFILE_FOCUSED;
  // No list row stands behind a dragged node.
  f.row = -1;
  POINT hot{};
  HIMAGELIST image = Drag_Image(e->tree, TVM_CREATEDRAGIMAGE, 0, Drag_MessagePoint(), &hot);
  Drag_Begin(e, {f}, right, false, image, hot);
}

void Exp_RegionBeginDrag(tKVEXPLORER* e, bool right) {
  Exp_StopPreview(e);
  const std::vector<tKVEXPFILE> entries = Exp_RegionEntries(e, true, -1);
  if (entries.empty()) return;
  const POINT at = Drag_MessagePoint();
  e->parentList = Exp_EntryList(entries);
  e->sourceList = Exp_EntryList(entries);
  e->keyFlags = kExpDragRegion | (right ? kExpDragRight : 0u);
  // If either list could not be made the parent is not asked, and the 0 takes the same way out as
  // a refusal.
  const LRESULT answer = e->parentList && e->sourceList
                             ? Drag_Notify(e, right ? kExpNfyDragStart + 5 : kExpNfyDragStart, at)
                             : 0;
  if (!answer) {
    Exp_DragFree(e);
    return;
  }
  // Regions never land inside the explorer: the cursor is the parent's.
  e->feedbackCursor = 0;
  e->mouseMode = 2;
  e->savedCursor = GetCursor();
  // The parent's answer to the start serves as the cursor number.
  Drag_SetCursor(e, static_cast<int>(answer));
  SetFocus(e->regions);
  SetCapture(e->window);
}

// Chooses by the window under the cursor: list and tree give feedback, other parts of the explorer
// refuse, and outside the parent decides. Capture brings the moves here even beyond the window.
void Exp_DragMove(tKVEXPLORER* e, POINT screen) {
  if (e->mouseMode != 2) return;
  HWND under = WindowFromPoint(screen);
  const bool inside = under && (under == e->window || IsChild(e->window, under));
  if (inside && !(e->keyFlags & kExpDragRegion)) {
    Drag_ShowImage(e, true);
    if (under == e->list) {
      if (e->keyFlags & kExpDragInsertLine) Drag_MoveLine(e, screen);
      else Drag_ListFeedback(e, screen, false);
    } else if (under == e->tree) {
      // Reordering works within the list only, so over the tree the line just disappears.
      if (e->keyFlags & kExpDragInsertLine) Drag_EraseLine(e);
      else Drag_TreeFeedback(e, screen, false);
    } else {
      Drag_EraseLine(e);
      if (e->keyFlags & kExpDragHighlight) {
        Drag_ShowImage(e, false);
        Drag_ClearHighlight(e);
        Drag_ShowImage(e, true);
      }
      // Forgetting the last hit makes a return to the same row or node draw its highlight again.
      e->lastListHit = -2;
      e->lastTreeHit = nullptr;
      Drag_SetCursor(e, kExpCursorNoDrop);
    }
    Drag_MoveImage(e, screen);
    // Sent on the crossing only, as the flag is still clear then; the way out below mirrors it.
    if (!(e->keyFlags & kExpDragInside)) Drag_Notify(e, kExpNfyDragEntered, screen);
    e->keyFlags |= kExpDragInside;
    return;
  }
  Drag_EraseLine(e);
  // Outside the explorer the cursor alone gives feedback, though the image still follows so that
  // it reappears in the right place.
  Drag_ShowImage(e, false);
  Drag_MoveImage(e, screen);
  if (e->keyFlags & kExpDragInside) Drag_Notify(e, kExpNfyDragLeft, screen);
  e->keyFlags &= ~kExpDragInside;
  if (e->keyFlags & kExpDragHighlight) Drag_ClearHighlight(e);
  e->lastListHit = -2;
  e->lastTreeHit = nullptr;
  const bool rightDrag = (e->keyFlags & kExpDragRight) != 0;
  const LRESULT answer = e->parentList ? Drag_Notify(e, rightDrag ? kExpNfyDragOver + 5 : kExpNfyDragOver, screen) : 0;
  // The parent answers with a cursor number; 0, or a list it emptied earlier, gives the no-drop
  // cursor.
  Drag_SetCursor(e, answer ? static_cast<int>(answer) : kExpCursorNoDrop);
}

void Exp_DragDrop(tKVEXPLORER* e, POINT screen) {
  if (e->mouseMode != 2) return;
  const bool rightDrag = (e->keyFlags & kExpDragRight) != 0;
  Drag_EraseLine(e);
  HWND under = WindowFromPoint(screen);
  // Narrower than the test in Exp_DragMove: only list and tree take drops, and regions never do.
  const bool inside = !(e->keyFlags & kExpDragRegion) && under && (under == e->list || under == e->tree);
  // The image goes before the highlights, so that the rows are repainted with nothing drawn over
  // them.
  Drag_EndImage(e);
  Drag_ClearHighlight(e);
  SetCursor(e->savedCursor);
  // Idle before the capture goes, so that losing it cancels nothing.
  e->mouseMode = 0;
  ReleaseCapture();
  // The parent hears of the drop wherever it happens, and before the explorer acts on it. The work
  // below uses sourceList, which this does not touch.
  if (e->parentList)
    Drag_HandOver(e, Drag_Notify(e, rightDrag ? kExpNfyDrop + 5 : kExpNfyDrop, screen));
  ExpDropTarget target;
  if (inside && under == e->list) {
    if (e->keyFlags & kExpDragInsertLine) {
      POINT c = screen;
      ScreenToClient(e->list, &c);
      const int rows = static_cast<int>(SendMessageW(e->list, LVM_GETITEMCOUNT, 0, 0));
      const int row = Drag_ListRow(e, screen);
      const int index = c.y < e->insertTop ? 0 : (row >= 0 ? row : rows);
      _EXPMSG m{};
      m.message = EXPMSG_REORDER;
      m.items = e->sourceList;
      // Counts from the end: with 10 rows and the line above row 3 the storage gets 7, above the
      // first row 10, and below the last 0.
      m.index = rows - index;
      if (Exp_Send(e, m) == S_OK && m.value) Exp_Rebuild(e);
    } else {
      Drag_ReadKeys(e);
      e->keyFlags |= EXPDRAG_OVERLIST;
      const int row = Drag_ListRow(e, screen);
      // Judged anew, because the keys may have changed since the last feedback; the copy bit set
      // here selects the operation below.
      if (row >= 0 && Drag_Judge(e, e->sourceList, Drag_RowItem(e, row))) {
        target = Drag_RowTarget(e, row);
      } else if (Drag_Copying(e)) {
        // Into the folder shown only as a copy: moving there would move nothing.
        ExpDropTarget here = Drag_NodeTarget(e, e->listNode);
        if (here.item && Drag_Judge(e, e->sourceList, here.item) && (e->keyFlags & EXPDRAG_COPY)) target = here;
      }
    }
  } else if (inside && under == e->tree) {
    Drag_ReadKeys(e);
    e->keyFlags &= ~EXPDRAG_OVERLIST;
    HTREEITEM node = Drag_TreeNode(e, screen);
    // The storage compares against the folder under the cursor.
    if (node) SendMessageW(e->tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(node));
    if (node && Drag_Judge(e, e->sourceList, Exp_NodeItem(e, node))) target = Drag_NodeTarget(e, node);
    Drag_ClearTreeHighlight(e);
  }
  // The right button performs no copy or move here; with a valid target the view is only read
  // again.
  if (target.item && !rightDrag) {
    Drag_Operate(e, (e->keyFlags & EXPDRAG_COPY) ? EXPMSG_COPY : EXPMSG_MOVE, e->sourceList, target, kExpDropFlag);
    Exp_Rebuild(e);
  } else if (target.item) {
    Exp_Rebuild(e);
  }
  // Only now, since the operation above still reads this list.
  Drag_FreeSources(e);
  e->keyFlags = 0;
}

void Exp_DragCancel(tKVEXPLORER* e) {
  if (e->mouseMode != 2) return;
  // Idle before ReleaseCapture, as in Exp_DragDrop, so that losing the capture does not cancel a
  // second time.
  e->mouseMode = 0;
  SetCursor(e->savedCursor);
  ReleaseCapture();
  Drag_EndImage(e);
  // Follows Drag_EndImage so that the line is inverted on the bare list, with no image over it.
  Drag_EraseLine(e);
  if (e->parentList) {
    const bool rightDrag = (e->keyFlags & kExpDragRight) != 0;
    // The only notification of a drag sent without the storage. It also settles who frees the
    // parent's list.
    Drag_HandOver(e, Drag_Notify(e, rightDrag ? kExpNfyDragCancel + 5 : kExpNfyDragCancel, Drag_MessagePoint(), false));
  }
  Drag_FreeSources(e);
  // Must precede the reset of keyFlags, as it changes a bit there itself.
  Drag_ClearHighlight(e);
  e->keyFlags = 0;
}

// Tells the parent that the right button went down during a left-button drag; a right-button drag
// ignores it.
void Exp_DragRightDown(tKVEXPLORER* e) {
  if (e->mouseMode == 2 && !(e->keyFlags & kExpDragRight)) Drag_Notify(e, kExpNfyRightPressed, Drag_MessagePoint());
}

// Pressing or releasing a modifier moves no mouse, so the feedback is forced at the cursor's
// present position.
void Exp_DragKeys(tKVEXPLORER* e) {
  if (e->mouseMode != 2) return;
  POINT at{};
  GetCursorPos(&at);
  HWND under = WindowFromPoint(at);
  if (e->keyFlags & kExpDragInsertLine) return;
  if (under == e->list) Drag_ListFeedback(e, at, true);
  else if (under == e->tree) Drag_TreeFeedback(e, at, true);
}

// `which` is a node handle for the tree, where 0 clears the mark, and a row number for the list,
// where a negative one only clears.
void Exp_MarkDropTarget(tKVEXPLORER* e, bool tree, LPARAM which) {
  if (tree) {
    SendMessageW(e->tree, TVM_SELECTITEM, TVGN_DROPHILITE, which);
    return;
  }
  Drag_ClearListHighlight(e);
  if (which >= 0) Drag_HighlightRow(e, static_cast<int>(which));
}

namespace {

// Where an outside drag would land: a folder row, else the folder shown;
// in the tree the node under the point. Highlights a folder target.
ExpDropTarget Drag_OutsideTarget(tKVEXPLORER* e, POINT screen, bool highlight) {
  HWND under = WindowFromPoint(screen);
  if (under == e->list) {
    Drag_ClearTreeHighlight(e);
    const int row = Drag_ListRow(e, screen);
    Drag_ClearListHighlight(e);
    // A row that is no folder does not count; the drop then means the folder the list shows.
    if (row >= 0 && Drag_IsFolder(Drag_RowItem(e, row))) {
      if (highlight) Drag_HighlightRow(e, row);
      return Drag_RowTarget(e, row);
    }
    return Drag_NodeTarget(e, e->listNode);
  }
  if (under == e->tree) {
    Drag_ClearListHighlight(e);
    HTREEITEM node = Drag_TreeNode(e, screen);
    if (node && highlight) Drag_HighlightNode(e, node);
    // Beside the nodes `node` is null, and the target comes back empty.
    return Drag_NodeTarget(e, node);
  }
  Drag_ClearHighlight(e);
  return ExpDropTarget{};
}

}  // namespace

LRESULT Exp_OutsideDragOver(tKVEXPLORER* e, tKVLIST* items, POINT screen) {
  // The explorer's own drag passing back through the program is its own business.
  if (e->mouseMode == 2) return e->feedbackCursor ? e->feedbackCursor : kExpCursorNoDrop;
  // No items means there is nothing to judge, so the marks of an earlier call are cleared.
  if (!items) {
    Drag_ClearHighlight(e);
    e->keyFlags &= ~(EXPDRAG_COPY | kExpDragHighlight | EXPDRAG_ALLOWED);
    e->feedbackCursor = kExpCursorNoDrop;
    return 0;
  }
  Drag_ReadKeys(e);
  e->keyFlags &= ~EXPDRAG_FROMLIST;
  HWND under = WindowFromPoint(screen);
  if (under == e->list) {
    e->keyFlags |= EXPDRAG_OVERLIST;
    const int row = Drag_ListRow(e, screen);
    // The row is already highlighted and judged, so the stored cursor is the answer without asking
    // the storage again.
    if (row >= 0 && row == e->dropRow && e->feedbackCursor) return e->feedbackCursor;
  } else {
    e->keyFlags &= ~EXPDRAG_OVERLIST;
  }
  const ExpDropTarget t = Drag_OutsideTarget(e, screen, true);
  int cursor = kExpCursorNoDrop;
  if (t.item && Drag_Judge(e, items, t.item)) cursor = Drag_AcceptCursor(e);
  e->feedbackCursor = cursor;
  return cursor;
}

LRESULT Exp_OutsideDrop(tKVEXPLORER* e, tKVLIST* items, POINT screen, bool dropFlag) {
  // A drag of the explorer's own ends through Exp_DragDrop, not here.
  if (e->mouseMode == 2) return 0;
  Drag_ClearHighlight(e);
  Drag_ReadKeys(e);
  e->keyFlags &= ~EXPDRAG_FROMLIST;
  if (WindowFromPoint(screen) == e->list) e->keyFlags |= EXPDRAG_OVERLIST;
  else e->keyFlags &= ~EXPDRAG_OVERLIST;
  // Finds the target by the same rules as the drag-over, but draws no highlight.
  const ExpDropTarget t = items ? Drag_OutsideTarget(e, screen, false) : ExpDropTarget{};
  if (t.item && Drag_Judge(e, items, t.item)) {
    UINT operation = (e->keyFlags & EXPDRAG_COPY) ? EXPMSG_COPY : EXPMSG_MOVE;
    if (e->style & KVEXPS_ASKDROP) {
      RECT r{};
      GetWindowRect(e->window, &r);
      POINT at = Drag_MessagePoint();
      // When the last message came from outside the window, the choice is offered at the window's
      // upper left corner.
      if (!PtInRect(&r, at)) at = POINT{r.left, r.top};
      tKVEXPNOTIFY n{};
      n.code = kExpNfyDropChoice;
      n.x = at.x;
      n.y = at.y;
      n.pointer = items;
      n.storage = e->storage.get();
      Exp_Notify(e, n);
      // The parent writes its choice over the code: 11, 12, 21, or 0 when the user cancelled.
      operation = n.code;
    }
    // Any other code, such as 0 for a cancel, does nothing.
    if (operation == EXPMSG_COPY || operation == EXPMSG_MOVE || operation == EXPMSG_MAKESHORTCUTS) {
      Drag_Operate(e, operation, items, t, dropFlag ? kExpDropFlag : 0u);
      Exp_Rebuild(e);
    }
  }
  Drag_ClearHighlight(e);
  e->feedbackCursor = kExpCursorNoDrop;
  return 0;
}

// Reports the item under a screen point and returns 1, or returns 0 and leaves `out` untouched
// when nothing is there.
LRESULT Exp_HitTest(tKVEXPLORER* e, POINT screen, tKVEXPHITTEST* out) {
  if (!out) return 0;
  // Goes by the pane's rectangle, so a pane covered by another window still counts; a hidden one
  // does not.
  const auto inside = [&](HWND pane) {
    RECT r{};
    return pane && IsWindowVisible(pane) && GetWindowRect(pane, &r) && PtInRect(&r, screen);
  };
  ExpDropTarget t;
  HTREEITEM node = nullptr;
  int row = -1;
  if (inside(e->list)) {
    row = Drag_ListRow(e, screen);
    // Empty space stands for the folder the list shows.
    if (row >= 0) t = Drag_RowTarget(e, row);
    else t = Drag_NodeTarget(e, node = e->listNode);
  } else if (inside(e->tree)) {
    // `node` is set on the way, so that it can be reported along with the target.
    t = Drag_NodeTarget(e, node = Drag_TreeNode(e, screen));
  }
  if (!t.item || !t.list) return 0;
  out->list = t.list;
  out->index = t.index;
  out->node = node;
  // Stays -1 for the tree and for the list's empty space; over a row it is `node` that stays null.
  out->row = row;
  if (out->path) {
    // Emptied first, so that a storage that writes nothing leaves an empty path and no old text.
    out->path[0] = 0;
    _EXPMSG m{};
    m.message = EXPMSG_GETFILEPATH;
    m.items = t.list;
    m.index = t.index;
    m.path = t.treePath.c_str();
    m.buffer = out->path;
    Exp_Send(e, m);
  }
  return 1;
}

}  // namespace tarnexp
