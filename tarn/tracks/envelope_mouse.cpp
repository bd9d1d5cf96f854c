// The envelope editor's mouse and keys: points, segments and selections
// dragged (Ctrl: fine steps with time locked, Alt: value locked), points
// added with Shift, double clicks that reset or delete, the rubber band,
// Esc, Delete and the selection keys. Every change is one undo step.
#include <algorithm>
#include <cstdlib>

#include "platform/window/input.h"
#include "platform/window/message.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/rect.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"
#include "tracks/envelope_edit.h"
#include "tracks/envelope_menu.h"

namespace {

// The largest LONG, so the band's loop in EmRelease is in practice ended by the point count alone.
constexpr int kEmMaxRubberPoints = 0x7FFFFFFF;

LONG EmCount(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }
// Needs an envelope that has a list. EmCount answers 0 without one, so test a count or an index
// against it first.
tKVENVPOINT* EmPoints(const tKVENVELOPE* e) { return static_cast<tKVENVPOINT*>(e->points->items); }
tKVENVHOST* EmHost(const tKVENVELOPESET* set) { return set ? static_cast<tKVENVHOST*>(set->host) : nullptr; }
// GetKeyState sets the top bit of a SHORT while a key is down, which makes it negative. It tells
// the state as of the message being handled, not the key's position right now.
bool EmKey(int key) { return GetKeyState(key) < 0; }

// The press's state beside the host binding's fields: the last position a
// step used, the value under the mouse then, the press's time, whether a
// move has been taken.
struct EmDrag {
  // last, lastTick and lastValue advance with every step taken, because selection drags and Ctrl's
  // fine travel work with differences from the previous step.
  POINT last{};
  LONGLONG lastTick = 0;
  float lastValue = 0.0f;
  // In GetMessageTime's milliseconds; EmMove compares it with the time of later moves.
  DWORD pressTime = 0;
  bool moved = false;
};
// One instance serves all sets, as only one mouse drag can run at a time. EmPress resets it, so
// nothing carries over from the drag before.
EmDrag g_emDrag;

// Clearing the pointer makes a second call harmless: both EmTakeSnapshot and EmEndDrag call this
// whether or not a snapshot exists.
void EmFreeSnapshot(tKVENVHOST* host) {
  if (host->snapshot) KvList_Destroy(host->snapshot);
  host->snapshot = nullptr;
}

// Copies the points as they are before the drag. EmRelease compares against the copy to decide on
// an undo step, and Esc puts it back.
void EmTakeSnapshot(tKVENVHOST* host, const tKVENVELOPE* e) {
  EmFreeSnapshot(host);
  // Points held in place, as the envelope holds them.
  if (FAILED(KvList_CreateExZ(&host->snapshot, sizeof(tKVENVPOINT), std::max<LONG>(1, EmCount(e)), 64,
                              KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0, 0)))
    return;
  // An empty envelope is skipped because it may have no list, which EmPoints would dereference.
  if (EmCount(e) > 0) KvList_InsertList(host->snapshot, 0, EmPoints(e), EmCount(e));
}

// With no snapshot to compare, the answer is "changed", so that the undo step is kept rather than
// lost. Counts are compared first, which keeps the loop's index inside both lists. Values are
// compared exactly: a drag brought back to precisely where it began leaves no step.
bool EmDiffersFromSnapshot(const tKVENVHOST* host, const tKVENVELOPE* e) {
  if (!host->snapshot) return true;
  if (host->snapshot->count != EmCount(e)) return true;
  const auto* a = static_cast<const tKVENVPOINT*>(host->snapshot->items);
  const tKVENVPOINT* b = EmPoints(e);
  for (LONG i = 0; i < EmCount(e); ++i)
    if (a[i].position != b[i].position || a[i].value != b[i].value || a[i].curve != b[i].curve) return true;
  return false;
}

// Swaps the contents and keeps the list object, so pointers to e->points stay valid. A point added
// by the press goes too, since the snapshot was taken before it.
void EmRestoreSnapshot(tKVENVHOST* host, tKVENVELOPE* e) {
  if (!host->snapshot || !e->points) return;
  KvList_DeleteList(e->points, 0, EmCount(e), FALSE);
  KvList_InsertList(e->points, 0, host->snapshot->items, host->snapshot->count);
}

void EmRedraw(tKVENVELOPESET* set) {
  tKVENVHOST* host = EmHost(set);
  if (host && host->window) InvalidateRect(host->window, &set->rect, FALSE);
}

// With capture, moves and the button's release arrive even when the mouse leaves the window.
void EmCapture(tKVENVHOST* host) {
  if (host->window) SetCapture(host->window);
}

// For a host without a window both sides can be null and compare equal, so its drags go on as long
// as no window of this thread holds the capture.
bool EmCaptured(const tKVENVHOST* host) { return GetCapture() == host->window; }

// Neither releases the capture nor closes the undo step; callers do both first. It must also come
// after any use of the snapshot or the drag flags, which it clears.
void EmEndDrag(tKVENVELOPESET* set, tKVENVHOST* host) {
  host->dragFlags &= ~(KVENVDRAG_SELECTION | KVENVDRAG_POINT | KVENVDRAG_SEGMENT | KVENVDRAG_BAND);
  host->grabbedPoint = -1;
  host->bandCorner = POINT{-1, -1};
  EmFreeSnapshot(host);
  EnvEdit_RemoveTip(set);
}

// The value one pixel of fine travel moves: a unit for integer and
// enumeration parameters, the whole range for a switch, else a thousandth.
double EmFineStep(const tKVENVELOPE* e) {
  if (e->id >= KVENV_FIRSTPARAM && e->id <= KVENV_LASTPARAM) {
    if (e->paramType == 0 || e->paramType == 3) return 1.0;
    if (e->paramType == 2) return static_cast<double>(e->max) - e->min;
  }
  // A range of 0 to 2 gives 0.002 a pixel, so 100 pixels of travel change the value by 0.2.
  return (static_cast<double>(e->max) - e->min) / 1000.0;
}

// The envelope position under the mouse for this move: fine steps with
// Ctrl (time locked), time locked with Ctrl+Alt, the value with Alt.
void EmPosition(tKVENVELOPESET* set, tKVENVHOST* host, tKVENVELOPE* e, int x, int y, LONGLONG* tick, float* value,
                bool* timeLocked) {
  const bool ctrl = EmKey(VK_CONTROL), alt = EmKey(VK_MENU);
  // grabOffset keeps a grabbed point at its distance from the mouse instead of jumping under it.
  // The right and bottom edges are exclusive, hence the 1 taken off. The clamps need a rect that
  // is not empty, which EnvEdit_WndProc checks.
  LONG px = std::clamp<LONG>(x + host->grabOffset.x, set->rect.left, set->rect.right - 1);
  LONG py = std::clamp<LONG>(y + host->grabOffset.y, set->rect.top, set->rect.bottom - 1);
  EnvEdit_XYToPoint(set, e, px, py, tick, value);
  *timeLocked = ctrl;
  // With both keys held neither branch runs: the value follows the mouse directly and only the
  // time stays locked.
  if (ctrl && !alt) {
    // Screen y grows downwards, so moving up raises the value: from 0.5, three pixels up at a step
    // of 0.001 give 0.503. The unclamped y is used, so fine travel continues beyond the lane's
    // edges.
    const double v = g_emDrag.lastValue - (y - g_emDrag.last.y) * EmFineStep(e);
    *value = static_cast<float>(std::clamp(v, static_cast<double>(e->min), static_cast<double>(e->max)));
  } else if (alt && !ctrl) {
    *value = g_emDrag.lastValue;
  }
  // EmMove stores this tick back as lastTick, so the time stays frozen for as long as Ctrl is
  // held.
  if (*timeLocked) *tick = g_emDrag.lastTick;
}

void EmMovePoint(tKVENVELOPESET* set, tKVENVELOPE* e, LONG index, LONGLONG tick, float value, bool timeLocked) {
  if (index < 0 || index >= EmCount(e)) return;
  tKVENVPOINT* p = EmPoints(e);
  p[index].value = std::clamp(value, e->min, e->max);
  // Point 0 is the anchor and changes only its value, never its time.
  if (index == 0 || timeLocked) return;
  // Snapped as the host snaps, unless Shift is held.
  const tKVENVMENUSERVICES* services = EnvEdit_MenuServices();
  // The service works on ticks that include the set's origin, while points are relative to it. If
  // it rounded to multiples of 480, tick 400 with origin 100 would become 500, then 480, and end
  // as 380.
  if (services && services->snapTick && !EmKey(VK_SHIFT)) tick = services->snapTick(tick + set->origin) - set->origin;
  // Strictly between its neighbours; the last one up to the end limit.
  LONGLONG lo = p[index - 1].position + 1;
  LONGLONG hi = index + 1 < EmCount(e) ? p[index + 1].position - 1 : set->endLimit;
  // std::clamp is undefined when lo exceeds hi. That occurs when the neighbours leave no free
  // tick, or when the point before the last lies at or past endLimit; the point then goes one tick
  // after its predecessor.
  if (hi < lo) hi = lo;
  p[index].position = std::clamp(tick, lo, hi);
}

// Starts one of four drags and leaves its flag for EmMove and EmRelease to act on. Except for the
// band, it also opens an undo step that the release or Esc must close.
LRESULT EmPress(tKVENVELOPESET* set, tKVENVHOST* host, int x, int y, bool shift, bool fromDoubleClick) {
  LONG point = -1;
  POINT offset{};
  const int hit = EnvEdit_HitTestEx(set, x, y, -1, &point, &offset);
  tKVENVELOPE* e = EnvEdit_GetCurrentEnvelope(set);
  if (!e || x < set->rect.left || x >= set->rect.right) return 0;
  // Moves and the release work on the active envelope, so the pressed one becomes active here.
  // This may clear the selection, so it comes before the branches below that set one.
  EnvEdit_SetActive(set, set->currentIndex);
  g_emDrag = EmDrag{};
  g_emDrag.last = POINT{x, y};
  g_emDrag.pressTime = GetMessageTime();
  host->grabOffset = POINT{0, 0};
  // A press on nothing starts the rubber band. It returns before any undo step is opened, which is
  // why the band's release closes none.
  if (hit == KVENVHIT_NONE) {
    set->selectionFirst = -1;
    set->selectionCount = 0;
    host->bandCorner = POINT{x, y};
    host->dragOrigin = POINT{x, y};
    host->dragFlags |= KVENVDRAG_BAND;
    EmCapture(host);
    EmRedraw(set);
    return 1;
  }
  // The undo record and the snapshot precede the insertion below, so that undo and Esc both take
  // the new point away again.
  EnvEdit_BeginUndo(set, KVENVEDIT_UNDOKIND);
  EnvEdit_RecordUndo(set);
  EmTakeSnapshot(host, e);
  EnvEdit_XYToPoint(set, e, x, y, &g_emDrag.lastTick, &g_emDrag.lastValue);
  if (hit != KVENVHIT_POINT && (shift || fromDoubleClick)) {
    const LONG added = Envelope_InsertPointOnCurve(set, e, g_emDrag.lastTick);
    // No point could be added: the step just opened is closed as unchanged and no drag begins, as
    // neither flag nor capture is set.
    if (added < 0) {
      EmFreeSnapshot(host);
      EnvEdit_EndUnchanged(set);
      return 1;
    }
    EnvEdit_AfterEdit(set, e, 1);
    host->dragFlags |= KVENVDRAG_POINT;
    point = added;
  } else if (hit == KVENVHIT_SEGMENT) {
    // The segment's two end points become a temporary selection, so that EnvEdit_MoveSelection can
    // move them together. After the last point there is only one: with 4 points, segment 1 selects
    // points 1 and 2, segment 3 just point 3. EmRelease clears it again.
    set->selectionFirst = point;
    set->selectionCount = point + 1 < EmCount(e) ? 2 : 1;
    host->dragFlags |= KVENVDRAG_SEGMENT;
  } else if (hit == KVENVHIT_SELECTED) {
    host->dragFlags |= KVENVDRAG_SELECTION;
  } else {
    host->dragFlags |= KVENVDRAG_POINT;
    host->grabOffset = POINT{-offset.x, -offset.y};
  }
  // Point drags start from the point's own value rather than the one under the mouse. Otherwise
  // Alt, which holds lastValue, would lock the point to a slightly different value.
  if (host->dragFlags & KVENVDRAG_POINT) g_emDrag.lastValue = EmPoints(e)[point].value;
  host->grabbedPoint = point;
  host->dragOrigin = POINT{x, y};
  EmCapture(host);
  EmRedraw(set);
  return 1;
}

// Returns 0 for moves that belong to no drag. Otherwise it works out the wanted position, applies
// it by the kind of drag and stores it as the base of the next step.
LRESULT EmMove(tKVENVELOPESET* set, tKVENVHOST* host, int x, int y) {
  tKVENVELOPE* e = EnvEdit_GetActiveEnvelope(set);
  if (!e || !EmCaptured(host)) return 0;
  if (host->dragFlags & KVENVDRAG_BAND) {
    host->bandCorner = POINT{std::clamp<int>(x, set->rect.left, set->rect.right),
                             std::clamp<int>(y, set->rect.top, set->rect.bottom)};
    EmRedraw(set);
    return 1;
  }
  if (!(host->dragFlags & (KVENVDRAG_SELECTION | KVENVDRAG_POINT | KVENVDRAG_SEGMENT))) return 0;
  // Small moves just after the press are a shaky click, not a drag.
  if (!g_emDrag.moved) {
    // With a double click time of 500 ms this is 333 ms. Once it has passed, even a one pixel move
    // counts, and once a move is taken the test is not made again.
    const DWORD soon = GetDoubleClickTime() * 2 / 3;
    const bool small = std::abs(x - host->dragOrigin.x) < GetSystemMetrics(SM_CXDRAG) &&
                       std::abs(y - host->dragOrigin.y) < GetSystemMetrics(SM_CYDRAG);
    // Unsigned subtraction stays right when the millisecond counter wraps. Ignored moves leave
    // g_emDrag.last untouched, so the first step taken covers the whole way from the press.
    if (small && static_cast<DWORD>(GetMessageTime()) - g_emDrag.pressTime < soon) return 1;
    g_emDrag.moved = true;
  }
  LONGLONG tick = 0;
  float value = 0;
  bool timeLocked = false;
  EmPosition(set, host, e, x, y, &tick, &value, &timeLocked);
  if (host->dragFlags & KVENVDRAG_POINT) {
    EmMovePoint(set, e, host->grabbedPoint, tick, value, timeLocked);
  } else if (host->dragFlags & KVENVDRAG_SELECTION) {
    // Selections move by the difference from the previous step, single points to an absolute
    // position.
    EnvEdit_MoveSelection(set, e, timeLocked ? 0 : tick - g_emDrag.lastTick, value - g_emDrag.lastValue,
                          g_emDrag.lastValue, FALSE);
  } else {
    // A lone point is measured from its own value and so heads for the value at the mouse: at 0.4
    // with the mouse at 0.7 the change is 0.3. Two points share the mouse's change since the last
    // step, which keeps their difference. Segments never move in time.
    const bool one = set->selectionCount == 1 && set->selectionFirst >= 0 && set->selectionFirst < EmCount(e);
    const float reference = one ? EmPoints(e)[set->selectionFirst].value : g_emDrag.lastValue;
    EnvEdit_MoveSelection(set, e, 0, value - reference, reference, FALSE);
  }
  // Stored only after the edit, which still needed the previous step's values.
  g_emDrag.last = POINT{x, y};
  g_emDrag.lastTick = tick;
  g_emDrag.lastValue = value;
  EnvEdit_AfterEdit(set, e, 1);
  EmRedraw(set);
  return 1;
}

LRESULT EmRelease(tKVENVELOPESET* set, tKVENVHOST* host) {
  if (!EmCaptured(host)) return 0;
  if (host->window) ReleaseCapture();
  tKVENVELOPE* e = EnvEdit_GetActiveEnvelope(set);
  if (host->dragFlags & KVENVDRAG_BAND) {
    // The band can be drawn in any direction, so its corners are sorted first.
    const LONG left = std::min(host->dragOrigin.x, host->bandCorner.x), right = std::max(host->dragOrigin.x, host->bandCorner.x);
    const LONG top = std::min(host->dragOrigin.y, host->bandCorner.y), bottom = std::max(host->dragOrigin.y, host->bandCorner.y);
    LONG first = -1, count = 0;
    for (LONG i = 0; e && i < EmCount(e) && count < kEmMaxRubberPoints; ++i) {
      const POINT p = EnvEdit_PointToXY(set, e, i, TRUE);
      if (p.x < left || p.x > right || p.y < top || p.y > bottom) continue;
      if (first < 0) first = i;
      // A selection is one unbroken run, so points between two hits are included even if they lie
      // outside the band: hits at 2 and 5 give first 2 and count 4. No hit leaves -1 and 0, which
      // clears the selection.
      count = i - first + 1;
    }
    set->selectionFirst = first;
    set->selectionCount = count;
  } else if (host->dragFlags & (KVENVDRAG_SELECTION | KVENVDRAG_POINT | KVENVDRAG_SEGMENT)) {
    // A plain click changes nothing and so ends without an undo step.
    if (e && EmDiffersFromSnapshot(host, e)) EnvEdit_EndChanged(set);
    else EnvEdit_EndUnchanged(set);
    if (host->dragFlags & KVENVDRAG_SEGMENT) {
      set->selectionFirst = -1;
      set->selectionCount = 0;
    }
  }
  EmEndDrag(set, host);
  EmRedraw(set);
  return 1;
}

LRESULT EmDoubleClick(tKVENVELOPESET* set, tKVENVHOST* host, int x, int y, bool shift) {
  LONG point = -1;
  POINT offset{};
  const int hit = EnvEdit_HitTestEx(set, x, y, -1, &point, &offset);
  tKVENVELOPE* e = EnvEdit_GetCurrentEnvelope(set);
  if (!e) return 0;
  // Handled as a press that adds a point, so the new point can be dragged until the button is
  // released; that release closes the undo step.
  if (hit == KVENVHIT_SEGMENT) return EmPress(set, host, x, y, true, true);
  if (hit != KVENVHIT_POINT && hit != KVENVHIT_SELECTED) return 0;
  EnvEdit_SetActive(set, set->currentIndex);
  // Unlike a press, this edit opens and closes its undo step here, with no drag in between.
  EnvEdit_BeginUndo(set, KVENVEDIT_UNDOKIND);
  EnvEdit_RecordUndo(set);
  // The anchor is never deleted: Shift resets it like any double click.
  if (shift && point > 0) Envelope_DeletePoint(set, e, point);
  else if (point >= 0 && point < EmCount(e)) EmPoints(e)[point].value = e->def;
  EnvEdit_AfterEdit(set, e, 1);
  EnvEdit_EndChanged(set);
  EmRedraw(set);
  return 1;
}

// The same edit inside its own undo step; unchanged ends without a step.
template <typename Edit>
void EmStep(tKVENVELOPESET* set, tKVENVELOPE* e, Edit edit) {
  // The edit runs at once, between recording and closing, so its lambda may capture by reference.
  // Its result decides whether a step remains.
  EnvEdit_BeginUndo(set, KVENVEDIT_UNDOKIND);
  EnvEdit_RecordUndo(set);
  if (edit()) {
    EnvEdit_AfterEdit(set, e, 1);
    EnvEdit_EndChanged(set);
  } else {
    EnvEdit_EndUnchanged(set);
  }
  EmRedraw(set);
}

}  // namespace

void EnvEdit_SetActive(tKVENVELOPESET* set, LONG index) {
  if (!set || !set->envelopes || index < 0 || index >= set->envelopes->count) return;
  tKVENVHOST* host = EmHost(set);
  // A selection holds point indexes of the active envelope and would mean other points in a new
  // one. Setting the same index again keeps it, so pressing a selected point can drag the whole
  // group.
  if (set->activeIndex != index) {
    set->activeIndex = index;
    set->selectionFirst = -1;
    set->selectionCount = 0;
    EmRedraw(set);
  }
  if (host && host->getFocusedSet && host->setFocusedSet && host->getFocusedSet() != set) {
    host->setFocusedSet(set);
    // The whole window is redrawn, since the set that loses the focus lies outside this set's
    // rect.
    if (host->window) InvalidateRect(host->window, nullptr, FALSE);
  }
  // Only one set holds a selection at a time, so the previous holder's is cleared before this set
  // takes over. The step is skipped if the host lacks either callback.
  if (host && host->getSelectionSet && host->setSelectionSet && host->getSelectionSet() != set) {
    if (tKVENVELOPESET* previous = host->getSelectionSet()) {
      previous->selectionFirst = -1;
      previous->selectionCount = 0;
    }
    host->setSelectionSet(set);
  }
}

int EnvEdit_WndProc(tKVENVELOPESET* set, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVENVHOST* host = EmHost(set);
  if (!host || IsRectEmpty(&set->rect)) return 0;
  // During a captured drag, positions left of or above the window are negative. Without the cast
  // to short, -5 would arrive as 65531.
  const int x = static_cast<short>(LOWORD(lParam)), y = static_cast<short>(HIWORD(lParam));
  switch (msg) {
    // The system cancels mouse modes this way, for instance when a dialog opens; a running drag is
    // undone just as with Esc.
    case WM_CANCELMODE: return EnvEdit_OnKey(set, VK_ESCAPE, TRUE);
    case WM_MOUSEMOVE: return static_cast<int>(EmMove(set, host, x, y));
    case WM_LBUTTONDOWN: return static_cast<int>(EmPress(set, host, x, y, (wParam & MK_SHIFT) != 0, false));
    case WM_LBUTTONUP: return static_cast<int>(EmRelease(set, host));
    case WM_LBUTTONDBLCLK: return static_cast<int>(EmDoubleClick(set, host, x, y, (wParam & MK_SHIFT) != 0));
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: return EnvEdit_RightPress(set, x, y, wParam);
    default: return 0;
  }
}

// Returns 1 for a key it has used and 0 for one the caller may pass on, including editing keys
// pressed without a fitting selection.
int EnvEdit_OnKey(tKVENVELOPESET* set, UINT key, BOOL down) {
  tKVENVHOST* host = EmHost(set);
  if (!set || !host || !down) return 0;
  tKVENVELOPE* e = EnvEdit_GetActiveEnvelope(set);
  const bool ctrl = EmKey(VK_CONTROL), shift = EmKey(VK_SHIFT);
  const bool selection = set->selectionCount > 0 && set->selectionFirst >= 0;
  switch (key) {
    case VK_ESCAPE: {
      const bool dragging = (host->dragFlags & (KVENVDRAG_SELECTION | KVENVDRAG_POINT | KVENVDRAG_SEGMENT)) != 0;
      // Without a drag Esc is the transport's.
      if (!dragging && !(host->dragFlags & KVENVDRAG_BAND)) return 0;
      // Without the capture EmMove and EmRelease ignore what the mouse sends afterwards.
      if (host->window && GetCapture() == host->window) ReleaseCapture();
      if (dragging && e) {
        // Must come before EmEndDrag, which frees the snapshot. A band skips both lines, having
        // changed no points and opened no step.
        EmRestoreSnapshot(host, e);
        EnvEdit_EndUnchanged(set);
      }
      EmEndDrag(set, host);
      EnvEdit_AfterEdit(set, e, 1);
      EmRedraw(set);
      return 1;
    }
    case VK_DELETE:
      if (!e || !selection) return 0;
      EmStep(set, e, [&] { return EnvEdit_DeleteSelectedPoints(e, set) != 0; });
      return 1;
    case 'A':
      if (!ctrl || !e) return 0;
      // Ctrl+A toggles: any existing selection is cleared, otherwise all points are selected.
      set->selectionFirst = selection ? -1 : 0;
      set->selectionCount = selection ? 0 : EmCount(e);
      EmRedraw(set);
      return 1;
    case VK_HOME:
    case VK_END:
      if (!shift || !selection || !e) return 0;
      // Shift+End extends to the last point: with 10 points and first 4 the count becomes 6.
      if (key == VK_END) set->selectionCount = EmCount(e) - set->selectionFirst;
      else {
        // The count grows before the start is reset, as it needs the old start: first 4 with count
        // 2 becomes first 0 with count 6.
        set->selectionCount += set->selectionFirst;
        set->selectionFirst = 0;
      }
      EmRedraw(set);
      return 1;
    case VK_LEFT:
    case VK_RIGHT:
      if (!ctrl || !selection || !e) return 0;
      // Moves the selection by a single tick. If nothing moved, EmStep leaves no undo step.
      EmStep(set, e, [&] { return EnvEdit_MoveSelection(set, e, key == VK_LEFT ? -1 : 1, 0.0f, 1.0f, TRUE) != 0; });
      return 1;
    case VK_UP:
    case VK_DOWN:
      if (!ctrl || !selection || !e) return 0;
      // Gain selections of differing values scale by 0.999 or 1.001.
      EmStep(set, e, [&] { return EnvEdit_MoveSelection(set, e, 0, key == VK_UP ? -0.001f : 0.001f, 1.0f, FALSE) != 0; });
      return 1;
    default: return 0;
  }
}
