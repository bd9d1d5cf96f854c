// The placement control's record: creation and end, the item list within
// its minimum and maximum counts, notifications and the control messages.
#include <cstring>

#include "platform/win32.h"
#include "tarnk/controls/placement_internal.h"

namespace {

// Owns the control's record from creation to destruction and applies the control messages to it.
// Pl_Create stores the record in the window's extra slot, where Pl_Record finds it, and Pl_Destroy
// clears that slot. Messages enter through Pl_Message and reach PlrControlMessage. Items are added
// through Pl_Append, which enforces the maximum, and each removal is followed by PlrKeepSelection
// so that the selected index does not run past the list. Notifications hand the record itself to
// the owner.
constexpr UINT kPlrDragCursor = 55;
constexpr UINT kPlrItemCursor = 54;
constexpr UINT kPlrArrowCursor = 32512;
constexpr int kPlrMaxRounds = 1000;

// The selected index stays within the list.
void PlrKeepSelection(tKVPLACEMENT* p) {
  // With selection 4 and three items left, the selection becomes 2. An empty list gives 0, not -1,
  // so readers must still compare it with the count.
  LONG last = Pl_Count(p) - 1;
  if (p->selected > last) p->selected = last < 0 ? 0 : last;
}

LRESULT PlrAdd(tKVPLACEMENT* p, const tKVPLACEITEM* given) {
  tKVPLACEITEM item;
  // A null item, or one with a coordinate outside 0..1 or NaN, is replaced entirely by a default
  // item at the centre; it is not clamped. The result is 0 whether or not anything was added.
  if (given && given->x >= 0.0 && given->x <= 1.0 && given->y >= 0.0 && given->y <= 1.0) item = *given;
  else Pl_DefaultItem(&item, 0.5, 0.5);
  if (Pl_Append(p, item)) InvalidateRect(p->hwnd, nullptr, FALSE);
  return 0;
}

LRESULT PlrSetCount(tKVPLACEMENT* p, WPARAM wParam) {
  LONG wanted = static_cast<LONG>(wParam);
  LONG target = wanted;
  // The minimum is applied last, so it wins over a smaller maximum; Pl_Append then refuses at the
  // maximum and the loop ends there.
  if (target > p->maxCount) target = p->maxCount;
  if (target < p->minCount) target = p->minCount;
  tKVPLACEITEM item;
  Pl_DefaultItem(&item, 0.5, 0.5);
  // Each round adds or removes one item, so a single call changes the count by at most 1000. The
  // returned count tells what was reached.
  for (int round = 0; round < kPlrMaxRounds && Pl_Count(p) != target; ++round) {
    LONG count = Pl_Count(p);
    if (count > target) {
      // Deletes from the wanted count on; below the minimum, from the end.
      LONG at = wanted < count ? (wanted < 0 ? 0 : wanted) : count - 1;
      // Later items move down after each delete, so the index can stay put: going from 5 to 2
      // deletes index 2 three times and keeps items 0 and 1.
      KvList_DeleteList(p->items, at, 1, FALSE);
    } else if (!Pl_Append(p, item)) {
      break;
    }
  }
  PlrKeepSelection(p);
  return Pl_Count(p);
}

LRESULT PlrControlMessage(tKVPLACEMENT* p, UINT msg, WPARAM wParam, LPARAM lParam) {
  LONG index = static_cast<LONG>(wParam);
  // Computed for every message, but meaningful only where wParam is an item index.
  bool valid = index >= 0 && index < Pl_Count(p);
  switch (msg) {
    case KVPM_GETCOUNT: return Pl_Count(p);
    case KVPM_ADDITEM: return PlrAdd(p, reinterpret_cast<const tKVPLACEITEM*>(lParam));
    case KVPM_SETITEM: {
      auto* item = reinterpret_cast<tKVPLACEITEM*>(lParam);
      if (!valid || !item) return 0;
      // An out-of-range kind is corrected in the sender's own item before the copy, so the sender
      // sees the change too.
      if (item->kind > KVPK_HIDDEN) item->kind = KVPK_CIRCLE;
      *Pl_Item(p, index) = *item;
      // Forces a terminator, so the stored label ends within its array whatever the sender
      // supplied.
      Pl_Item(p, index)->label[129] = 0;
      return 1;
    }
    case KVPM_GETITEM: {
      auto* out = reinterpret_cast<tKVPLACEITEM*>(lParam);
      if (!valid || !out) return 0;
      *out = *Pl_Item(p, index);
      return 1;
    }
    case KVPM_GETSELECTED: return p->selected;
    case KVPM_DELETEITEM:
      if (valid && Pl_Count(p) > p->minCount) {
        Pl_Delete(p, index);
        InvalidateRect(p->hwnd, nullptr, FALSE);
      }
      return 0;
    case KVPM_SETMAXCOUNT: {
      LONG most = static_cast<LONG>(wParam);
      // A negative or too large maximum means the full capacity. Surplus items are cut from the
      // end: 10 items with a maximum of 6 lose the four from index 6 on.
      p->maxCount = most < 0 || most > KVPLACEMENT_MAXITEMS ? KVPLACEMENT_MAXITEMS : most;
      if (Pl_Count(p) > p->maxCount) KvList_DeleteList(p->items, p->maxCount, Pl_Count(p) - p->maxCount, FALSE);
      PlrKeepSelection(p);
      return Pl_Count(p);
    }
    case KVPM_SETMINCOUNT: {
      LONG least = static_cast<LONG>(wParam);
      p->minCount = least < 0 ? 0 : least;
      tKVPLACEITEM item;
      Pl_DefaultItem(&item, 0.5, 0.5);
      // Stops early when Pl_Append refuses, so a minimum of 5 under a maximum of 3 leaves 3 items.
      while (Pl_Count(p) < p->minCount && Pl_Append(p, item)) {
      }
      return Pl_Count(p);
    }
    // Setting an item, a count limit, the count or the flags does not invalidate the window; the
    // sender asks for the repaint with this message.
    case KVPM_REDRAW: InvalidateRect(p->hwnd, nullptr, FALSE); return 0;
    case KVPM_SETCOUNT: return PlrSetCount(p, wParam);
    case KVPM_SELECT:
      if (valid) {
        p->selected = index;
        InvalidateRect(p->hwnd, nullptr, FALSE);
      }
      return 0;
    case KVPM_SETXSTEPS:
    case KVPM_SETYSTEPS: {
      double* steps = msg == KVPM_SETXSTEPS ? p->xSteps : p->ySteps;
      // Steps arrive in thousandths of the field: 10 and 50 give 0.01 and 0.05, the values set at
      // creation. The first is read as unsigned, the second as signed.
      steps[0] = static_cast<UINT>(wParam) / 1000.0;
      steps[1] = static_cast<INT>(lParam) / 1000.0;
      return 0;
    }
    case KVPM_GETCURSORS:
      // The sender's buffer must hold the whole cursor array.
      if (lParam) std::memcpy(reinterpret_cast<UINT*>(lParam), p->cursors, sizeof p->cursors);
      return 1;
    case KVPM_SETCURSORS:
      if (lParam) std::memcpy(p->cursors, reinterpret_cast<const UINT*>(lParam), sizeof p->cursors);
      return 1;
    case KVPM_GETFLAGS:
      if (lParam) *reinterpret_cast<DWORD*>(lParam) = p->flags;
      return 1;
    // Replaces all the flags, so a sender changing one must read the others first and pass them
    // back.
    case KVPM_SETFLAGS: p->flags = static_cast<DWORD>(wParam); return 1;
    default: return 0;
  }
}

}  // namespace

void Pl_DefaultItem(tKVPLACEITEM* item, double x, double y) {
  // Zeroing leaves an empty label, no edge arrow and an empty extent, which makes Pl_Extent use
  // the margin-based square.
  std::memset(item, 0, sizeof *item);
  item->x = x;
  item->y = y;
  item->kind = KVPK_SQUARE;
  item->selectable = 1;
  item->ownerValue = -1;
  item->ownerScale = 1.0f;
  item->red = item->green = 0.5f;
  item->blue = 0.0f;
  item->textColour = RGB(255, 255, 255);
  item->size = 1.0f;
  item->clamp = 1;
}

bool Pl_Append(tKVPLACEMENT* p, const tKVPLACEITEM& item) {
  if (!p->items || Pl_Count(p) >= p->maxCount) return false;
  return SUCCEEDED(KvList_InsertOne(p->items, Pl_Count(p), &item));
}

// Checks neither the index nor the minimum count; the caller does both, as KVPM_DELETEITEM shows.
void Pl_Delete(tKVPLACEMENT* p, LONG index) {
  KvList_DeleteList(p->items, index, 1, FALSE);
  PlrKeepSelection(p);
}

void Pl_Notify(tKVPLACEMENT* p, UINT code, INT index, const tKVPLACEITEM& before, const tKVPLACEITEM& after) {
  // The items may be the record's own copies: take them before overwriting.
  tKVPLACEITEM b = before, a = after;
  p->hdr.hwndFrom = p->hwnd;
  p->hdr.code = code;
  p->index = index;
  p->before = b;
  p->after = a;
  HWND to = p->owner ? p->owner : GetParent(p->hwnd);
  // The receiver gets the live record, with the notification header in `hdr`. Without an owner or
  // parent the record is still updated but nothing is sent.
  if (to) SendMessageW(to, WM_NOTIFY, p->hdr.idFrom, reinterpret_cast<LPARAM>(p));
}

LRESULT Pl_Create(HWND hwnd, const CREATESTRUCTW* cs) {
  // The zeroed block supplies the starting values not set below, among them selection 0 and no
  // flags.
  auto* p = static_cast<tKVPLACEMENT*>(LocalAlloc(LPTR, sizeof(tKVPLACEMENT)));
  if (!p) return -1;
  // The slot is filled only after the list exists, so a failure here frees the record and leaves
  // no pointer behind.
  if (FAILED(KvList_CreateExZ(&p->items, sizeof(tKVPLACEITEM), 4, 16, KVLIST_INPLACE, 0, 0, 0))) {
    LocalFree(p);
    return -1;
  }
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(p));
  SetTimer(hwnd, KVPLACEMENT_BLINKTIMER, 500, nullptr);
  p->hwnd = hwnd;
  p->style = static_cast<DWORD>(cs->style);
  p->owner = GetParent(hwnd);
  GetClientRect(hwnd, &p->client);
  p->blink = 1;
  p->hdr.hwndFrom = hwnd;
  p->hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(hwnd));
  p->index = -1;
  Pl_DefaultItem(&p->before, 0.5, 0.5);
  Pl_DefaultItem(&p->after, 0.5, 0.5);
  Pl_DefaultItem(&p->dragStart, 0.5, 0.5);
  // Must precede the append: with the zeroed maximum, Pl_Append would refuse the first item.
  p->maxCount = KVPLACEMENT_MAXITEMS;
  Pl_Append(p, p->dragStart);
  int margin = (p->client.right - p->client.left) / 30;
  // A thirtieth of the width, held within 5 to 8 pixels: 100 wide gives 3 and so 5, 200 gives 6,
  // 300 gives 10 and so 8.
  p->margin = margin < 5 ? 5 : (margin > 8 ? 8 : margin);
  p->xSteps[0] = p->ySteps[0] = 0.01;
  p->xSteps[1] = p->ySteps[1] = 0.05;
  p->cursors[0] = kPlrDragCursor;
  p->cursors[1] = kPlrItemCursor;
  p->cursors[2] = kPlrArrowCursor;
  InvalidateRect(hwnd, nullptr, FALSE);
  return 0;
}

void Pl_Destroy(HWND hwnd) {
  tKVPLACEMENT* p = Pl_Record(hwnd);
  // The slot is empty when creation failed, and then there is nothing to release.
  if (!p) return;
  KillTimer(hwnd, KVPLACEMENT_BLINKTIMER);
  if (p->items) KvList_Destroy(p->items);
  LocalFree(p);
  SetWindowLongPtrW(hwnd, 0, 0);
}

LRESULT Pl_Message(tKVPLACEMENT* p, UINT msg, WPARAM wParam, LPARAM lParam, bool* handled) {
  *handled = msg >= WM_USER && msg < 0x8000;
  return *handled ? PlrControlMessage(p, msg, wParam, lParam) : 0;
}
