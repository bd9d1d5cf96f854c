// The tab control's mouse and keyboard input: scroll buttons, selection,
// reordering by dragging, the insertion index and the insertion mark.
#include <cstdlib>

#include "platform/window.h"
#include "platform/window/metrics.h"
#include "tarnk/controls/tabcontrol_internal.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// The kernel's arrow with a left-right double arrow beside it.
constexpr int kDragCursor = 17;
// An odd width has a middle pixel; Tab_ShowInsertMark sets the caret at x - 1 to put that pixel on
// x.
constexpr int kInsertMarkWidth = 3;

// Moves the tab at `from` to `to`, the tabs in between shifting by one.
void MoveTab(tKVTABCTRL* rec, int from, int to) {
  if (from == to) return;
  const tKVTABITEM moving = rec->tabs[from];
  const int step = to > from ? 1 : -1;
  // Moving 1 to 3 in A B C D pulls C and D down one place and then writes B last, giving A C D B.
  // Both indexes must be valid, as nothing is checked here.
  for (int i = from; i != to; i += step) rec->tabs[i] = rec->tabs[i + step];
  rec->tabs[to] = moving;
}

// Call this after MoveTab. The layout is redone first because the rectangles must follow the new
// order, then the moved tab is selected by its new index, since rec->selected still names its old
// place.
void AfterReorder(HWND hwnd, tKVTABCTRL* rec, int index) {
  Tab_Layout(hwnd, rec, false);
  SendMessageW(hwnd, KVTCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  InvalidateRect(hwnd, nullptr, TRUE);
}

void GiveFocusBack(tKVTABCTRL* rec) {
  HWND back = rec->focusBeforeDrag;
  // Cleared before SetFocus, which sends messages at once and could lead back into this code.
  rec->focusBeforeDrag = nullptr;
  if (back && IsWindow(back)) SetFocus(back);
}

// Scrolls by one tab; true when the first visible tab changed.
void ScrollOneTab(HWND hwnd, tKVTABCTRL* rec, int direction) {
  // With five tabs and the last one first in view, a step right gives 5, is clamped back to 4 and
  // changes nothing.
  int first = rec->firstVisible + direction;
  if (first < 0) first = 0;
  if (rec->count && first > static_cast<int>(rec->count) - 1) first = static_cast<int>(rec->count) - 1;
  if (first == rec->firstVisible) return;
  rec->firstVisible = first;
  Tab_Position(hwnd, rec, false);
}

void PressScrollButton(HWND hwnd, tKVTABCTRL* rec, POINT pt) {
  DWORD held = 0, pushed = 0;
  if (PtInRect(&rec->leftButton, pt) && (rec->scroll & KVTC_SCROLL_CANLEFT)) {
    ScrollOneTab(hwnd, rec, -1);
    held = KVTC_SCROLL_LEFTHELD, pushed = KVTC_SCROLL_LEFTPUSHED;
  } else if (PtInRect(&rec->rightButton, pt) && (rec->scroll & KVTC_SCROLL_CANRIGHT)) {
    ScrollOneTab(hwnd, rec, 1);
    held = KVTC_SCROLL_RIGHTHELD, pushed = KVTC_SCROLL_RIGHTPUSHED;
  } else {
    return;
  }
  // Held marks the button that owns the capture until release, while pushed follows whether the
  // pointer is over it. The scrolling itself is done once, on the press.
  rec->scroll |= held | pushed;
  rec->mouseState = KVTC_MOUSE_BUTTON;
  SetCapture(hwnd);
  Tab_Refresh(hwnd, rec, TRUE);
}

void PressTabArea(HWND hwnd, tKVTABCTRL* rec, POINT pt) {
  if (rec->flags & KVTCF_REC_FOCUSONCLICK) SetFocus(hwnd);
  const int hit = Tab_HitTest(rec, pt.x, pt.y);
  bool boxHit = false;
  if (rec->checkBoxes && hit >= 0) {
    const RECT& r = rec->tabs[hit].rect;
    // With a tab starting at 50 and a strip 20 high, the box takes x from 50 to 66.
    boxHit = pt.x > r.left - 1 && pt.x < r.left + rec->stripHeight - 3;
  }
  if (boxHit) {
    // A click on the box neither selects the tab nor changes its check value here; the parent is
    // told the current value.
    Tab_Notify(hwnd, KVTCN_CHECKCLICK, hit, static_cast<int>(rec->tabs[hit].check));
  } else {
    if (hit >= 0 && hit != rec->selected) Tab_Select(hwnd, rec, hit);
    // Sent for a press outside the box even when the tab was already selected or no tab was hit.
    Tab_NotifyCommand(hwnd, rec);
  }
  rec->dragStartX = pt.x;
  rec->dragStartY = pt.y;
  // Compared after Tab_Select, so a single press can both select a tab and start dragging it.
  const bool onSelected = !boxHit && Tab_HasSelection(rec) && hit == rec->selected;
  rec->mouseState = rec->reorder && onSelected ? KVTC_MOUSE_PRESSED : KVTC_MOUSE_ELSEWHERE;
  SetCapture(hwnd);
}

void OnLeftDown(HWND hwnd, tKVTABCTRL* rec, POINT pt) {
  // Everything from the left button's edge rightwards belongs to the buttons, so a press on a
  // disabled one is swallowed and does not reach a tab beneath.
  if ((rec->scroll & KVTC_SCROLL_ANY) && pt.x >= rec->leftButton.left) {
    PressScrollButton(hwnd, rec, pt);
    return;
  }
  PressTabArea(hwnd, rec, pt);
}

void StartDrag(HWND hwnd, tKVTABCTRL* rec) {
  const RECT& r = rec->tabs[rec->selected].rect;
  rec->mouseState = KVTC_MOUSE_DRAGGING;
  rec->dragOrigin = rec->selected;
  // The grab offsets keep the pointer's place within the tab. A press at 70 on a tab from 50 to
  // 110 gives a left offset of 20 and a right offset of -40.
  rec->grabLeft = rec->dragStartX - r.left;
  rec->grabTop = rec->dragStartY - r.top;
  rec->grabRight = rec->dragStartX - r.right;
  rec->grabBottom = rec->dragStartY - r.bottom;
  SetCursor(KvGetUICursor(kDragCursor));
  // SetFocus returns the window that had the focus, which GiveFocusBack restores when the drag
  // ends or is cancelled.
  rec->focusBeforeDrag = SetFocus(hwnd);
}

// Swaps with a neighbour once the dragged tab's edge would pass the neighbour's far edge. With a
// right offset of -40 and a right neighbour ending at 150, that happens when x exceeds 110. One
// call moves one place at most; later mouse moves carry the tab further.
void DragMove(HWND hwnd, tKVTABCTRL* rec, int x) {
  if (!Tab_HasSelection(rec)) return;
  const int sel = rec->selected;
  int to = sel;
  if (sel > 0 && x < rec->tabs[sel - 1].rect.left + rec->grabLeft)
    to = sel - 1;
  else if (static_cast<UINT>(sel) + 1 < rec->count && x > rec->tabs[sel + 1].rect.right + rec->grabRight)
    to = sel + 1;
  if (to == sel) return;
  MoveTab(rec, sel, to);
  AfterReorder(hwnd, rec, to);
}

void OnMouseMove(HWND hwnd, tKVTABCTRL* rec, POINT pt) {
  if (GetCapture() != hwnd) return;
  switch (rec->mouseState) {
    case KVTC_MOUSE_BUTTON: {
      const bool left = rec->scroll & KVTC_SCROLL_LEFTHELD;
      const RECT& button = left ? rec->leftButton : rec->rightButton;
      const DWORD pushed = left ? KVTC_SCROLL_LEFTPUSHED : KVTC_SCROLL_RIGHTPUSHED;
      const bool inside = PtInRect(&button, pt);
      // Repaints only when the pointer enters or leaves the held button, not on every move.
      if (inside != ((rec->scroll & pushed) != 0)) {
        rec->scroll ^= pushed;
        Tab_Refresh(hwnd, rec, TRUE);
      }
      break;
    }
    case KVTC_MOUSE_PRESSED: {
      // Half the system drag width, rounded up: 4 gives 2, so the drag starts at a distance of 3
      // in either direction.
      const int threshold = (GetSystemMetrics(SM_CXDRAG) + 1) / 2;
      if (std::abs(pt.x - rec->dragStartX) > threshold || std::abs(pt.y - rec->dragStartY) > threshold)
        if (Tab_HasSelection(rec)) StartDrag(hwnd, rec);
      break;
    }
    case KVTC_MOUSE_DRAGGING:
      if (rec->reorder) DragMove(hwnd, rec, pt.x);
      break;
    default:
      break;
  }
}

void OnLeftUp(HWND hwnd, tKVTABCTRL* rec) {
  if (GetCapture() != hwnd) return;
  const int state = rec->mouseState;
  // Set to idle before ReleaseCapture, which sends WM_CAPTURECHANGED at once; the old state is
  // kept in a local for the decisions below.
  rec->mouseState = KVTC_MOUSE_IDLE;
  if (state == KVTC_MOUSE_BUTTON) {
    const bool wasPushed = rec->scroll & (KVTC_SCROLL_LEFTPUSHED | KVTC_SCROLL_RIGHTPUSHED);
    rec->scroll &= ~(KVTC_SCROLL_LEFTHELD | KVTC_SCROLL_RIGHTHELD | KVTC_SCROLL_LEFTPUSHED | KVTC_SCROLL_RIGHTPUSHED);
    ReleaseCapture();
    if (wasPushed) Tab_Refresh(hwnd, rec, TRUE);
    return;
  }
  ReleaseCapture();
  if (state != KVTC_MOUSE_DRAGGING) return;
  GiveFocusBack(rec);
  // The order has already changed during the drag, so this reports only the net result; a tab
  // brought back to its origin sends nothing.
  if (rec->selected != rec->dragOrigin) Tab_Notify(hwnd, KVTCN_MOVED, rec->dragOrigin, rec->selected);
}

}  // namespace

void Tab_Mouse(HWND hwnd, tKVTABCTRL* rec, UINT msg, WPARAM, LPARAM lParam) {
  // These macros keep the sign, which matters because captured moves left of or above the window
  // have negative coordinates.
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_LBUTTONDOWN:
      OnLeftDown(hwnd, rec, pt);
      break;
    case WM_MOUSEMOVE:
      OnMouseMove(hwnd, rec, pt);
      break;
    case WM_LBUTTONUP:
      OnLeftUp(hwnd, rec);
      break;
    case WM_RBUTTONUP: {
      const int hit = Tab_HitTest(rec, pt.x, pt.y);
      if (hit >= 0) Tab_Notify(hwnd, KVTCN_RCLICK, hit, 0);
      break;
    }
    default:
      break;
  }
}

bool Tab_CancelDrag(HWND hwnd, tKVTABCTRL* rec) {
  if (!rec->reorder || rec->mouseState != KVTC_MOUSE_DRAGGING || GetCapture() != hwnd) return false;
  rec->mouseState = KVTC_MOUSE_IDLE;
  ReleaseCapture();
  GiveFocusBack(rec);
  if (Tab_HasSelection(rec) && rec->dragOrigin >= 0 && static_cast<UINT>(rec->dragOrigin) < rec->count) {
    // The drag moved one tab in single steps, so a single move back to its origin restores the
    // whole order. No KVTCN_MOVED is sent from here.
    MoveTab(rec, rec->selected, rec->dragOrigin);
    AfterReorder(hwnd, rec, rec->dragOrigin);
  }
  return true;
}

void Tab_Key(HWND hwnd, tKVTABCTRL* rec, UINT vk) {
  const UINT count = rec->count;
  // No selection, -1, becomes the largest UINT. Adding 1 wraps it to 0, so the right and down keys
  // then land on the first tab.
  const UINT sel = static_cast<UINT>(rec->selected);
  UINT next = sel;
  switch (vk) {
    case VK_LEFT:
    case VK_UP:
    case VK_PRIOR:
      if (!count) return;
      // With no selection this lands on the last tab.
      next = rec->selected < 0 ? count - 1 : (sel + count - 1) % count;
      break;
    case VK_RIGHT:
    case VK_DOWN:
    case VK_NEXT:
      if (!count) return;
      next = (sel + 1) % count;
      break;
    case VK_HOME:
      next = 0;
      break;
    case VK_END:
      // With no tabs this wraps to the same value as no selection, and the comparison with sel
      // below ends the call.
      next = count - 1;
      break;
    case VK_SPACE:
    case 'B':
      if (rec->checkBoxes && Tab_HasSelection(rec))
        Tab_Notify(hwnd, KVTCN_CHECKCLICK, rec->selected, static_cast<int>(rec->tabs[rec->selected].check));
      return;
    case VK_ESCAPE:
      if (GetCapture() != hwnd) return;
      if (rec->reorder) {
        // Sent as a message so that Escape takes the same path as a cancel coming from the system.
        SendMessageW(hwnd, WM_CANCELMODE, 0, 0);
        return;
      }
      next = 0;
      break;
    default:
      // Key 1 means index 0 and key 3 index 2, while key 0 wraps to the value of no selection.
      if (vk >= '0' && vk <= '9')
        next = vk - '1';
      else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        next = vk - VK_NUMPAD0 - 1;
      else
        return;
      break;
  }
  if (next == sel) return;
  SendMessageW(hwnd, KVTCM_SETCURSEL, next, 0);
  Tab_NotifyCommand(hwnd, rec);
}

// Returns the index before which a dropped tab would go, the tab count for a place after the last,
// or -1 outside the strip.
int Tab_DropIndex(HWND hwnd, const tKVTABCTRL* rec, int x, int y) {
  RECT client;
  GetClientRect(hwnd, &client);
  const POINT pt{x, y};
  if ((rec->scroll & KVTC_SCROLL_ANY) && x >= rec->leftButton.left && PtInRect(&client, pt))
    return static_cast<int>(rec->count);
  if (x < client.left || y < client.top || y >= client.bottom) return -1;
  // The middle of a tab decides: for one from 50 to 110, x = 79 goes before it and x = 80 is left
  // to the next tab.
  for (UINT i = 0; i < rec->count; ++i)
    if ((rec->tabs[i].rect.left + rec->tabs[i].rect.right) / 2 > x) return static_cast<int>(i);
  return x < client.right ? static_cast<int>(rec->count) : -1;
}

int Tab_ShowInsertMark(HWND hwnd, tKVTABCTRL* rec, int index) {
  const int previous = rec->insertMark;
  if (index == previous) return previous;
  // The mark is the system caret, of which a message queue has only one, so the old mark is
  // destroyed before another is made.
  if (previous >= 0) {
    HideCaret(hwnd);
    DestroyCaret();
    rec->insertMark = -1;
  }
  // A negative index only hides the mark. The return value is the earlier index, which lets a
  // caller put it back.
  if (index < 0) return previous;
  RECT client;
  GetClientRect(hwnd, &client);
  const tKVTABITEM* tabs = rec->tabs;
  int x;
  if (!rec->count)
    x = (rec->pieceWidth + client.left) / 2;
  else if (index == 0)
    x = (tabs[0].rect.left + client.left) / 2;
  else if (static_cast<UINT>(index) >= rec->count)
    x = (tabs[rec->count - 1].rect.right + rec->totalWidth) / 2;
  else
    x = (tabs[index].rect.left + tabs[index - 1].rect.right) / 2;
  // Keeps the mark just left of the scroll buttons when the tab edge lies beneath them.
  if ((rec->scroll & KVTC_SCROLL_SHOWN) && x > rec->leftButton.left - 2) x = rec->leftButton.left - 2;
  // On failure insertMark is still -1, which matches a strip without a mark.
  if (!CreateCaret(hwnd, nullptr, kInsertMarkWidth, client.bottom - client.top)) return previous;
  SetCaretPos(x - 1, 0);
  ShowCaret(hwnd);
  rec->insertMark = index;
  return previous;
}
