// Placement input: picking and dragging items, adding one by double-click,
// the reset menu, key nudges and Tab walking, focus, blink and cursors, and
// the window class.
#include "platform/win32.h"
#include "tarnk/controls/placement_internal.h"
#include "tarnk/core/language/lang.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/ui/uicursor.h"
#include "tarnk/core/ui/wndclass.h"

namespace {

constexpr UINT kPliResetString = 48471;

// The high bit of GetKeyState means the key is down; the low bit is only the toggle state.
bool PliDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// All four borders count as inside, so even a rectangle of zero width can be hit on its one
// column.
bool PliInside(RECT r, POINT pt) { return pt.x >= r.left && pt.x <= r.right && pt.y >= r.top && pt.y <= r.bottom; }

// Whether item i is hit at `pt`; the drag offset it would take.
bool PliHit(const tKVPLACEMENT* p, LONG i, POINT pt, POINT* offset) {
  const tKVPLACEITEM& item = *Pl_Item(p, i);
  if (!item.selectable) return false;
  if (PliInside(Pl_Extent(p, item), pt)) {
    // The offset is the distance from the item's point to the mouse. PliMove subtracts it, so an
    // item grabbed off its centre does not jump.
    POINT at = Pl_Point(p, item);
    *offset = POINT{pt.x - at.x, pt.y - at.y};
    return true;
  }
  RECT box;
  int edge = 0;
  // An arrow box does not lie around the item's point, so the offset is zero and the first move
  // brings the point to the mouse itself.
  if (Pl_ArrowBox(p, item, &box, &edge) && PliInside(box, pt)) {
    *offset = POINT{0, 0};
    return true;
  }
  return false;
}

// The selected item first, then from the last index down.
LONG PliFind(const tKVPLACEMENT* p, POINT pt, POINT* offset) {
  LONG count = Pl_Count(p);
  // Trying the selection first keeps it in hand when other items overlap it. The range test covers
  // an empty list and a selection left over from a longer one.
  if (p->selected >= 0 && p->selected < count && PliHit(p, p->selected, pt, offset)) return p->selected;
  for (LONG i = count - 1; i >= 0; --i)
    if (PliHit(p, i, pt, offset)) return i;
  return -1;
}

LONG PliLastSelectable(const tKVPLACEMENT* p) {
  for (LONG i = Pl_Count(p) - 1; i >= 0; --i)
    if (Pl_Item(p, i)->selectable) return i;
  return -1;
}

LONG PliFirstSelectable(const tKVPLACEMENT* p) {
  for (LONG i = 0; i < Pl_Count(p); ++i)
    if (Pl_Item(p, i)->selectable) return i;
  return -1;
}

// The next selectable item after `from` (backwards: before it), or -1.
LONG PliStep(const tKVPLACEMENT* p, LONG from, bool backwards) {
  // Does not wrap round; callers decide what reaching the end means.
  for (LONG i = backwards ? from - 1 : from + 1; i >= 0 && i < Pl_Count(p); i += backwards ? -1 : 1)
    if (Pl_Item(p, i)->selectable) return i;
  return -1;
}

void PliNotifyPicked(tKVPLACEMENT* p) {
  if (p->selected < 0 || p->selected >= Pl_Count(p)) return;
  // Nothing has moved, so the same copy serves as the item before and after.
  tKVPLACEITEM item = *Pl_Item(p, p->selected);
  Pl_Notify(p, KVPN_PICKED, p->selected, item, item);
}

void PliSetCursor(const tKVPLACEMENT* p) {
  UINT id = p->cursors[2];
  if (p->dragging) {
    id = p->cursors[0];
  } else {
    POINT pt;
    // WM_SETCURSOR carries no mouse position, so it is fetched and converted to client coordinates
    // here.
    GetCursorPos(&pt);
    ScreenToClient(p->hwnd, &pt);
    POINT offset;
    if (PliFind(p, pt, &offset) >= 0) id = p->cursors[1];
  }
  SetCursor(KvGetUICursor(static_cast<int>(id)));
}

// A press on an item selects it and starts a drag; on empty space only a double-click does more
// than take the focus, namely add an item.
void PliPress(tKVPLACEMENT* p, POINT pt, bool doubleClick) {
  SetFocus(p->hwnd);
  POINT offset{0, 0};
  LONG hit = PliFind(p, pt, &offset);
  if (hit >= 0) {
    p->selected = hit;
    p->dragOffset = offset;
    p->dragging = 1;
    // Kept as the "before" of each move notification and as what Escape restores.
    p->dragStart = *Pl_Item(p, hit);
    // With the capture, moves and the button release still arrive when the mouse leaves the
    // window.
    SetCapture(p->hwnd);
    InvalidateRect(p->hwnd, nullptr, FALSE);
    PliNotifyPicked(p);
    PliSetCursor(p);
    return;
  }
  if (!doubleClick) return;
  const RECT& f = p->client;
  int w = f.right - f.left, h = f.bottom - f.top;
  tKVPLACEITEM item;
  // Pixels become fractions of the field: x = 50 in a width of 200 gives 0.25. A field without
  // extent uses the middle instead of dividing by zero.
  Pl_DefaultItem(&item, w ? static_cast<double>(pt.x - f.left) / w : 0.5, h ? static_cast<double>(pt.y - f.top) / h : 0.5);
  bool added = Pl_Append(p, item);
  // The selection moves to the last selectable item even if the append was refused, and falls back
  // to 0 when there is none.
  LONG last = PliLastSelectable(p);
  p->selected = last < 0 ? 0 : last;
  if (!added) return;
  InvalidateRect(p->hwnd, nullptr, FALSE);
  LONG index = Pl_Count(p) - 1;
  Pl_Notify(p, KVPN_ADDED, index, *Pl_Item(p, index), *Pl_Item(p, index));
}

// With a width of 200, the mouse at 53 and an offset of 3, the item lands on 50 / 200 = 0.25.
// Without its clamp flag an item may leave the range 0 to 1.
void PliMove(tKVPLACEMENT* p, POINT pt) {
  if (!p->dragging || p->selected < 0 || p->selected >= Pl_Count(p)) return;
  tKVPLACEITEM* item = Pl_Item(p, p->selected);
  const RECT& f = p->client;
  int w = f.right - f.left, h = f.bottom - f.top;
  int x = pt.x - p->dragOffset.x - f.left, y = pt.y - p->dragOffset.y - f.top;
  if (item->clamp) {
    x = x < 0 ? 0 : (x > w ? w : x);
    y = y < 0 ? 0 : (y > h ? h : y);
  }
  item->x = w ? static_cast<double>(x) / w : 0.0;
  item->y = h ? static_cast<double>(y) / h : 0.0;
  // The "before" item is the one from the start of the drag, not from the previous move, so the
  // owner sees the whole distance each time.
  Pl_Notify(p, KVPN_MOVED, p->selected, p->dragStart, *Pl_Item(p, p->selected));
  InvalidateRect(p->hwnd, nullptr, FALSE);
}

// Also runs when the button goes up without a drag, for instance after Escape ended it; then no
// notification is sent, but the capture is still released.
void PliRelease(tKVPLACEMENT* p) {
  if (p->dragging && p->selected >= 0 && p->selected < Pl_Count(p)) {
    p->dragStart = *Pl_Item(p, p->selected);
    InvalidateRect(p->hwnd, nullptr, FALSE);
    PliNotifyPicked(p);
  }
  p->dragging = 0;
  ReleaseCapture();
  InvalidateRect(p->hwnd, nullptr, FALSE);
  SetFocus(p->hwnd);
}

// Empties the list whatever its size and puts back one default item in the middle, so index 0 is
// valid for the selection and the notification.
void PliReset(tKVPLACEMENT* p) {
  KvList_DeleteList(p->items, 0, Pl_Count(p), FALSE);
  tKVPLACEITEM item;
  Pl_DefaultItem(&item, 0.5, 0.5);
  KvList_InsertOne(p->items, 0, &item);
  p->selected = 0;
  InvalidateRect(p->hwnd, nullptr, FALSE);
  Pl_Notify(p, KVPN_RESET, 0, item, item);
}

void PliRightPress(tKVPLACEMENT* p, POINT pt) {
  // Ends a running drag and leaves the item where it is; unlike Escape, this restores nothing.
  p->dragging = 0;
  tKVPLACEITEM blank;
  Pl_DefaultItem(&blank, 0.5, 0.5);
  if (p->flags & KVPF_OWNERMENU) {
    // Index 0 and the blank item are only fillers: the message says that a right click happened,
    // not which item was under it.
    Pl_Notify(p, KVPN_RIGHTCLICK, 0, blank, blank);
    return;
  }
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  LPCWSTR text = KvGetString(KVLANG_KERNEL, kPliResetString);
  AppendMenuW(menu, MF_STRING, KVPLACEMENT_RESETCMD, text && text[0] ? text : u"Reset");
  // TrackPopupMenu expects screen coordinates.
  ClientToScreen(p->hwnd, &pt);
  // TPM_RETURNCMD hands back the chosen command directly, and 0 when the menu is dismissed.
  UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, 0, p->hwnd, nullptr));
  DestroyMenu(menu);
  if (chosen == KVPLACEMENT_RESETCMD) PliReset(p);
}

// Decides whether Tab walks the items or leaves the control. With items 0, 2 and 5 selectable, Tab
// on 2 is kept and PliKeyDown steps to 5; Tab on 5 returns 0, so the dialog moves the focus on.
// Shift+Tab does the same at the first item. During a drag Tab is kept, and PliKeyDown ignores it.
LRESULT PliDialogCode(const tKVPLACEMENT* p, const MSG* m) {
  bool tabDown = m && m->message == WM_KEYDOWN && m->wParam == VK_TAB;
  if (p->dragging || !tabDown) return DLGC_WANTALLKEYS;
  if (PliDown(VK_SHIFT)) {
    LONG first = PliFirstSelectable(p);
    return first < 0 || p->selected <= first ? 0 : DLGC_WANTALLKEYS;
  }
  LONG last = PliLastSelectable(p);
  return last < 0 || p->selected >= last ? 0 : DLGC_WANTALLKEYS;
}

void PliFocusByTab(tKVPLACEMENT* p) {
  // A Tab key still held down marks focus that came from the keyboard; focus from a mouse press
  // keeps the current selection.
  if (p->dragging || !PliDown(VK_TAB) || Pl_Count(p) == 0) return;
  LONG pick;
  // Entering backwards starts at the last selectable item, so that walking goes on in the same
  // direction.
  if (PliDown(VK_SHIFT)) {
    LONG last = Pl_Count(p) - 1;
    pick = Pl_Item(p, last)->selectable ? last : PliStep(p, last, true);
  } else {
    pick = Pl_Item(p, 0)->selectable ? 0 : PliStep(p, 0, false);
  }
  if (pick < 0) return;
  p->selected = pick;
  InvalidateRect(p->hwnd, nullptr, FALSE);
  PliNotifyPicked(p);
}

void PliNudge(tKVPLACEMENT* p, WPARAM key) {
  if (p->selected < 0 || p->selected >= Pl_Count(p)) return;
  tKVPLACEITEM* item = Pl_Item(p, p->selected);
  // Index into the step pairs: 1 while Ctrl is held, 0 otherwise.
  int coarse = PliDown(VK_CONTROL) ? 1 : 0;
  p->dragStart = *item;
  switch (key) {
    case VK_PRIOR: item->y = 0.0; break;
    case VK_NEXT: item->y = 1.0; break;
    case VK_HOME: item->x = 0.0; break;
    case VK_END: item->x = 1.0; break;
    case VK_LEFT: item->x -= p->xSteps[coarse]; break;
    case VK_RIGHT: item->x += p->xSteps[coarse]; break;
    case VK_UP: item->y -= p->ySteps[coarse]; break;
    case VK_DOWN: item->y += p->ySteps[coarse]; break;
    // Other keys leave before the notification, so the owner hears only of movement keys.
    default: return;
  }
  // Keys keep the item on the field whatever its clamp flag.
  item->x = item->x < 0.0 ? 0.0 : (item->x > 1.0 ? 1.0 : item->x);
  item->y = item->y < 0.0 ? 0.0 : (item->y > 1.0 ? 1.0 : item->y);
  // Sent even when the limits kept the item in place, as with VK_LEFT at x = 0.
  Pl_Notify(p, KVPN_MOVED, p->selected, p->dragStart, *item);
  InvalidateRect(p->hwnd, nullptr, FALSE);
}

void PliKeyDown(tKVPLACEMENT* p, WPARAM key) {
  if (key == VK_TAB) {
    if (p->dragging) return;
    LONG next = PliStep(p, p->selected, PliDown(VK_SHIFT));
    // When no selectable item is left in that direction, the selection goes to index 0.
    p->selected = next < 0 ? 0 : next;
    // The list may be empty, in which case index 0 has no item to copy.
    if (p->selected < Pl_Count(p)) p->dragStart = *Pl_Item(p, p->selected);
    InvalidateRect(p->hwnd, nullptr, FALSE);
    PliNotifyPicked(p);
    return;
  }
  if (key == VK_ESCAPE) {
    if (!p->dragging || p->selected < 0 || p->selected >= Pl_Count(p)) return;
    *Pl_Item(p, p->selected) = p->dragStart;
    // The button is still down and the mouse captured; with the flag cleared PliMove ignores
    // further moves, and PliRelease gives up the capture later.
    p->dragging = 0;
    Pl_Notify(p, KVPN_MOVED, p->selected, p->dragStart, p->dragStart);
    InvalidateRect(p->hwnd, nullptr, FALSE);
    return;
  }
  PliNudge(p, key);
}

void PliBlink(tKVPLACEMENT* p) {
  // While focused the flag toggles with each timer tick. Without focus it settles at 1 with a
  // single repaint, and later ticks do nothing.
  if (GetFocus() == p->hwnd) {
    p->blink ^= 1;
    InvalidateRect(p->hwnd, nullptr, FALSE);
  } else if (p->blink == 0) {
    p->blink = 1;
    InvalidateRect(p->hwnd, nullptr, FALSE);
  }
}

// The macros keep the sign, which matters during a captured drag: 5 pixels left of the window is
// -5, where LOWORD would give 65531.
POINT PliPoint(LPARAM lParam) { return POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; }

LRESULT CALLBACK PlacementProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return Pl_Create(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
  tKVPLACEMENT* p = Pl_Record(hwnd);
  if (!p) return DefWindowProcW(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_DESTROY: Pl_Destroy(hwnd); return 0;
    case WM_SIZE: GetClientRect(hwnd, &p->client); return 0;
    // Erasing must stay off: the default WM_PAINT handling runs after Pl_Paint, and an erase at
    // that point would wipe out what was just drawn.
    case WM_ERASEBKGND: return 0;
    case WM_PAINT: {
      // A DC from GetDC is not clipped to the update region, so the whole field is drawn each
      // time.
      HDC dc = GetDC(hwnd);
      Pl_Paint(p, dc);
      ReleaseDC(hwnd, dc);
      break;  // default processing validates
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: PliPress(p, PliPoint(lParam), msg == WM_LBUTTONDBLCLK); return 0;
    case WM_MOUSEMOVE: PliMove(p, PliPoint(lParam)); return 0;
    case WM_LBUTTONUP: PliRelease(p); return 0;
    case WM_RBUTTONDOWN: PliRightPress(p, PliPoint(lParam)); return 0;
    // TRUE stops further processing, which would set the class cursor again.
    case WM_SETCURSOR: PliSetCursor(p); return TRUE;
    case WM_GETDLGCODE: return PliDialogCode(p, reinterpret_cast<const MSG*>(lParam));
    case WM_SETFOCUS: PliFocusByTab(p); return 0;
    case WM_KEYDOWN: PliKeyDown(p, wParam); return 0;
    case WM_TIMER:
      if (wParam == KVPLACEMENT_BLINKTIMER) PliBlink(p);
      return 0;
    default: break;
  }
  bool handled = false;
  LRESULT r = Pl_Message(p, msg, wParam, lParam, &handled);
  return handled ? r : DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

extern "C" BOOL PlacementInitialize(HINSTANCE instance, LPCWSTR className) {
  LPCWSTR name = className ? className : KVPLACEMENT_CLASS;
  WNDCLASSW existing{};
  // A class that is already registered counts as success, so repeated calls do no harm.
  if (GetClassInfoW(instance, name, &existing)) return TRUE;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PlacementProc;
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = instance;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = name;
  return RegisterClassExW(&wc) != 0;
}

extern "C" BOOL PlacementTerminate(HINSTANCE instance, LPCWSTR className) {
  return KvUnregisterClass(className ? className : KVPLACEMENT_CLASS, instance);
}
