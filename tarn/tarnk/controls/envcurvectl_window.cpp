// The envelope curve control's class, messages, mouse and keys.
#include <algorithm>
#include <cstring>

#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/window.h"
#include "platform/threads/timeapi.h"
#include "platform/window/dialog.h"
#include "platform/window/menu.h"
#include "tarnk/controls/envcurvectl.h"
#include "tarnk/core/language/langimages.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// Registers the window class and turns window messages into changes of the curve, the selection
// and the view. Each window keeps a pointer to its record in its extra bytes; creation builds the
// record and WM_DESTROY frees it. A mouse drag runs from EnvOnPress, which picks the drag mode
// from what was hit, through EnvOnMove to EnvOnRelease, with the mouse capture and the mode bits
// as shared state. Handlers that turn pixels into points call EnvSyncView beforehand, since hit
// tests depend on its mapping. Owners set points, range and looks through the KVECM messages.
constexpr int kEnvGridColour = 140;
constexpr int kEnvCursorPoint = 4, kEnvCursorValue = 6, kEnvCursorMove = 8;

// Shared by every control: only one is pressed at a time.
DWORD g_envPressTick = 0;
// Set once a drag has passed the start threshold and kept until a new drag begins, so returning
// near the start does not stop it.
bool g_envMoved = false;

// Gives null for a missing or locked curve, which turns the mouse, key and menu handlers into
// no-ops for it.
tKVENVCURVE* EnvCurrent(tKVENVCURVECTL* ctl) {
  tKVENVCURVE* c = EnvCtl_Curve(&ctl->view, ctl->view.current);
  return c && !(c->flags & KVENVCURVE_LOCKED) ? c : nullptr;
}

// No erase is asked for, as painting fills its whole bitmap anyway.
void EnvRedraw(tKVENVCURVECTL* ctl) { InvalidateRect(ctl->window, &ctl->view.area, FALSE); }

void EnvSetCursor(int id) {
  if (HCURSOR cursor = KvGetUICursor(id)) SetCursor(cursor);
}

// The view's mapping as painting sets it: the client area, start 0, the
// whole length across.
void EnvSyncView(tKVENVCURVECTL* ctl) {
  GetClientRect(ctl->window, &ctl->client);
  ctl->view.area = ctl->client;
  ctl->view.start = 0;
  ctl->view.span = ctl->view.length;
}

// Makes a curve and hands it to the view's list, which holds only the pointer. A reset must leave
// exactly one point; any other count is taken as a failure, and the curve is freed here because
// the list does not have it.
tKVENVCURVE* EnvNewCurve(tKVENVCURVEVIEW* view) {
  tKVENVCURVE* c = EnvCurve_Create();
  if (!c) return nullptr;
  c->view = view;
  EnvCtl_ResetCurve(c);
  if (EnvCurve_Count(c) != 1 || FAILED(KvList_InsertPtr(view->curves, -1, c))) {
    EnvCurve_Free(c);
    return nullptr;
  }
  return c;
}

// Also used on a record that was only partly built, hence the null tests. The curves are freed one
// by one before the list that holds their pointers.
void EnvFree(tKVENVCURVECTL* ctl) {
  tKVENVCURVEVIEW& v = ctl->view;
  if (v.drag) {
    if (v.drag->tooltip) DestroyWindow(v.drag->tooltip);
    GlobalFree(v.drag);
  }
  if (v.curves) {
    for (LONG i = 0; i < v.curves->count; ++i) EnvCurve_Free(EnvCtl_Curve(&v, i));
    KvList_Destroy(v.curves);
  }
  if (ctl->background) DeleteObject(ctl->background);
  LocalFree(ctl);
}

// Returning -1 from WM_CREATE makes the creation of the window fail.
LRESULT EnvOnCreate(HWND hwnd, const CREATESTRUCTW* cs) {
  // The memory comes zeroed, so EnvFree can tell which parts were never made.
  auto* ctl = static_cast<tKVENVCURVECTL*>(LocalAlloc(LPTR, sizeof(tKVENVCURVECTL)));
  if (!ctl) return -1;
  ctl->window = hwnd;
  ctl->gridColour = KvGetUIColor(kEnvGridColour);
  // A count below 1 makes painting use the middle and quarter lines.
  ctl->vDivisions = ctl->hDivisions = -1;
  ctl->enabled = 1;
  ctl->view.length = 100000;
  ctl->view.selFirst = -1;
  // Everything after the instance is checked too: a control without its
  // curve or drag record would fault at the first message.
  bool ok = SUCCEEDED(KvList_CreateExZ(&ctl->view.curves, sizeof(void*), 64, 64, KVLIST_ANYTHREAD, 0, 0, 0)) &&
            EnvNewCurve(&ctl->view) != nullptr;
  if (ok) ctl->view.drag = static_cast<tKVENVCURVEDRAG*>(GlobalAlloc(GPTR, sizeof(tKVENVCURVEDRAG)));
  if (!ok || !ctl->view.drag) {
    // The window does not hold the pointer yet, so the WM_DESTROY that follows finds no record and
    // frees nothing twice.
    EnvFree(ctl);
    return -1;
  }
  ctl->view.drag->window = hwnd;
  ctl->view.drag->dragPoint = -1;
  // From here on messages reach the handlers, which use the drag record without testing it.
  SetWindowLongPtrW(hwnd, 0, reinterpret_cast<LONG_PTR>(ctl));
  EnvTip_Create(ctl, cs ? cs->hInstance : nullptr);
  if (cs && cs->lpszName) SetWindowTextW(hwnd, cs->lpszName);
  EnvSyncView(ctl);
  return 0;
}

// Decides what a drag will move: a point, a segment, the selection or a rubber band. With
// forceShift a press on the line adds a point, as with the Shift key.
void EnvOnPress(tKVENVCURVECTL* ctl, WPARAM keys, POINT m, bool forceShift) {
  SetFocus(ctl->window);
  EnvTip_Hide(ctl);
  tKVENVCURVE* c = EnvCurrent(ctl);
  if (!c) return;
  tKVENVCURVEVIEW& v = ctl->view;
  tKVENVCURVEDRAG& d = *v.drag;
  EnvSyncView(ctl);
  if (v.highlighted != v.current) {
    v.highlighted = v.current;
    EnvRedraw(ctl);
  }
  if (m.x < v.area.left || m.x > v.area.right) return;
  const bool shift = forceShift || (keys & MK_SHIFT);
  POINT grab{};
  // The hit test fills in the offset from the mouse to the spot that was hit, so the point does
  // not jump to the pointer when the drag begins.
  LONG hit = EnvCtl_HitPoint(&v, c, m, &grab);
  int cursor = kEnvCursorPoint;
  if (hit >= 0) {
    bool selected = EnvCtl_IsSelected(&v, c, v.current, hit);
    // The old drag kind is cleared from the low bits before the new one is set, while higher bits
    // stay as they are.
    d.mode = (d.mode & ~0x7u) | (selected ? KVECD_SELECTION : KVECD_POINT);
    cursor = selected ? kEnvCursorMove : kEnvCursorPoint;
  } else if ((hit = EnvCtl_HitLine(&v, c, m, &grab)) >= 0) {
    bool selected = EnvCtl_IsSelected(&v, c, v.current, hit);
    if (shift) {
      // The point is added at the spot on the line and then dragged like any single point.
      LONG added = EnvCtl_AddOnCurve(&v, c, POINT{m.x + grab.x, m.y + grab.y});
      if (added < 0) return;
      hit = added;
      EnvRedraw(ctl);
      d.mode = (d.mode & ~0x7u) | KVECD_POINT;
    } else if (!selected) {
      d.mode = (d.mode & ~0x7u) | KVECD_SEGMENT;
      // The two ends of the segment become a temporary selection. With 4 points a hit on 1 selects
      // points 1 and 2; a hit on 3, the last, selects only that one.
      v.selFirst = hit;
      v.selCount = hit + 1 < EnvCurve_Count(c) ? 2 : 1;
      cursor = kEnvCursorValue;
    } else {
      d.mode = (d.mode & ~0x7u) | KVECD_SELECTION;
      cursor = kEnvCursorMove;
    }
  } else {
    v.selFirst = -1;
    v.selCount = 0;
    d.anchor = m;
    // A negative x tells painting that there is no band to draw yet.
    d.bandCorner.x = -1;
    d.mode = (d.mode & ~0xFu) | KVECD_BAND;
    SetCapture(ctl->window);
    EnvRedraw(ctl);
    return;
  }
  d.dragPoint = hit;
  d.grabOffset = grab;
  // The anchor is the spot that was hit, not the mouse position, so it can be compared with later
  // targets that have the same offset added.
  d.anchor = POINT{m.x + grab.x, m.y + grab.y};
  g_envPressTick = GetTickCount();
  g_envMoved = false;
  SetCapture(ctl->window);
  EnvSetCursor(cursor);
}

// Continues the drag that EnvOnPress began: first the start threshold, then the band, then the
// change to the curve, and last the tip.
void EnvOnMove(tKVENVCURVECTL* ctl, POINT m) {
  tKVENVCURVEVIEW& v = ctl->view;
  tKVENVCURVEDRAG& d = *v.drag;
  if (GetCapture() != ctl->window || !(d.mode & (KVECD_SELECTION | KVECD_POINT | KVECD_SEGMENT | KVECD_BAND)))
    return;
  if (!g_envMoved) {
    // With a double click time of 500 ms this is 333 ms. Within that time, small movements are
    // ignored so that a click does not shift a point; after it, or beyond the system's drag
    // distance, the drag starts.
    DWORD wait = GetDoubleClickTime() * 4 / 3 / 2;
    int drag = GetSystemMetrics(SM_CXDRAG);
    if (GetTickCount() - g_envPressTick < wait && std::abs(m.x - d.anchor.x) < drag &&
        std::abs(m.y - d.anchor.y) < drag)
      return;
    g_envMoved = true;
  }
  if (d.mode & KVECD_BAND) {
    // Kept at 0 or above because a negative x means that no band exists.
    d.bandCorner = POINT{std::max<LONG>(0, m.x), std::max<LONG>(0, m.y)};
    EnvRedraw(ctl);
    return;
  }
  tKVENVCURVE* c = EnvCurrent(ctl);
  if (!c || d.dragPoint < 0 || d.dragPoint >= EnvCurve_Count(c)) return;
  POINT t{std::clamp(m.x + d.grabOffset.x, v.area.left, v.area.right),
          std::clamp(m.y + d.grabOffset.y, v.area.top, v.area.bottom)};
  LONGLONG pos;
  double value;
  EnvCtl_PixelToPoint(&v, c, t.x, t.y, &pos, &value);
  tKVENVCURVEPT* pts = EnvCurve_Points(c);
  // A hold segment is level and depends on its own point alone, so dragging it changes just that
  // point's value.
  const bool holdSegment = (d.mode & KVECD_SEGMENT) && pts[d.dragPoint].curve == ENVCURVE_HOLD;
  if (d.mode & KVECD_SELECTION) {
    LONGLONG prevPos;
    double prevValue;
    // The selection moves by the difference between the last target and the new one, both
    // converted to curve units. The anchor then advances, so each message adds only its own step.
    EnvCtl_PixelToPoint(&v, c, d.anchor.x, d.anchor.y, &prevPos, &prevValue);
    d.anchor = t;
    LONG before = v.selFirst;
    EnvCtl_MoveSelection(&v, c, pos - prevPos, value - prevValue, true);
    // If the selected run changed places in the list, the dragged point's index moves by the same
    // number.
    d.dragPoint += v.selFirst - before;
  } else if ((d.mode & KVECD_SEGMENT) && !holdSegment) {
    d.anchor.y = t.y;
    // The step brings the first selected point to the mouse's value: from 0.2 to a target of 0.5
    // it is 0.3. Positions stay.
    if (v.selFirst >= 0) EnvCtl_MoveSelection(&v, c, 0, value - EnvCurve_Points(c)[v.selFirst].value, false);
  } else {
    LONG i = d.dragPoint;
    pts[i].value = static_cast<float>(value);
    // The first point keeps its position and changes only in value.
    if (i > 0 && !holdSegment) {
      LONG n = EnvCurve_Count(c);
      // The point stays strictly between its neighbours, which keeps the list in order. With
      // neighbours at 100 and 200 it can go from 101 to 199; the last point may go up to the full
      // length.
      LONGLONG lo = pts[i - 1].position + 1;
      LONGLONG hi = i + 1 < n ? pts[i + 1].position - 1 : v.length;
      pts[i].position = std::max(lo, std::min(pos, hi));
    }
  }
  // What the tip describes follows the drag: a moving run shows the target
  // with the dragged segment's value there, a reshaped segment its first
  // point, a single point itself. It sits further down while a run moves.
  const LONG n = EnvCurve_Count(c);
  if (d.dragPoint >= 0 && d.dragPoint < n) {
    // A copy, so the adjustments below affect only the tip and not the curve.
    tKVENVCURVEPT described = EnvCurve_Points(c)[d.dragPoint];
    if (d.mode & KVECD_SELECTION) {
      described.position = pos;
      described.value = static_cast<float>(EnvCurve_ValueInSegment(c, d.dragPoint, pos));
    } else if ((d.mode & KVECD_SEGMENT) && !holdSegment && v.selFirst >= 0 && v.selFirst < n) {
      described = EnvCurve_Points(c)[v.selFirst];
      described.value = static_cast<float>(v.selCount > 1 ? EnvCurve_ValueInSegment(c, d.dragPoint, described.position)
                                                          : value);
    }
    // 18 pixels below the target for a single point, 26 for a segment or a selection.
    int below = 18 + ((d.mode & (KVECD_SELECTION | KVECD_SEGMENT)) ? 8 : 0);
    EnvTip_Describe(ctl, POINT{EnvCtl_PositionToX(&v, described.position), t.y + below}, &described);
  }
  EnvRedraw(ctl);
}

void EnvOnRelease(tKVENVCURVECTL* ctl, POINT m) {
  tKVENVCURVEVIEW& v = ctl->view;
  tKVENVCURVEDRAG& d = *v.drag;
  // Without the capture there is no drag of this control to finish.
  if (GetCapture() != ctl->window) return;
  ReleaseCapture();
  tKVENVCURVE* c = EnvCurrent(ctl);
  if (!c) return;
  if (d.mode & KVECD_BAND) {
    // The band may be drawn in any direction, so its corners are sorted first.
    RECT band{std::min(d.anchor.x, m.x), std::min(d.anchor.y, m.y), std::max(d.anchor.x, m.x),
              std::max(d.anchor.y, m.y)};
    // A selection is one unbroken run, so points between the first and last hit are included even
    // if they lie outside the band. Hits on 2 and 5 select points 2 to 5, a count of 4.
    LONG first = -1, last = -1;
    for (LONG i = 0; i < EnvCurve_Count(c); ++i) {
      POINT p = EnvCtl_PointToPixel(&v, c, i);
      // Right and bottom are exclusive, so a click without movement gives an empty band and
      // selects nothing.
      if (p.x >= band.left && p.x < band.right && p.y >= band.top && p.y < band.bottom) {
        if (first < 0) first = i;
        last = i;
      }
    }
    v.selFirst = first;
    v.selCount = first < 0 ? 0 : static_cast<DWORD>(last - first + 1);
    EnvRedraw(ctl);
  } else if (d.mode & KVECD_SEGMENT) {
    // The segment's two points were selected only for the drag. A dragged selection, in contrast,
    // stays selected.
    v.selFirst = -1;
    v.selCount = 0;
    EnvRedraw(ctl);
  }
  d.mode &= ~0x1Fu;
  d.dragPoint = -1;
}

// On a point it restores the default value, or deletes the point with Shift unless it is the
// first. On the line it adds a point.
void EnvOnDoubleClick(tKVENVCURVECTL* ctl, WPARAM keys, POINT m) {
  tKVENVCURVE* c = EnvCurrent(ctl);
  EnvSyncView(ctl);
  if (!c || m.x < ctl->view.area.left || m.x > ctl->view.area.right) return;
  LONG hit = EnvCtl_HitPoint(&ctl->view, c, m, nullptr);
  if (hit >= 0) {
    if ((keys & MK_SHIFT) && hit > 0)
      EnvCtl_DeletePoint(&ctl->view, c, hit);
    else
      EnvCurve_Points(c)[hit].value = c->defaultValue;
    EnvRedraw(ctl);
  } else if (EnvCtl_HitLine(&ctl->view, c, m, nullptr) >= 0) {
    // Handled as a press, so the new point can be dragged at once while the button is held.
    EnvOnPress(ctl, keys, m, true);
  }
}

void EnvOnMenu(tKVENVCURVECTL* ctl, WPARAM keys, POINT m) {
  // No menu while the left button is down, as a drag may be going on.
  if (keys & MK_LBUTTON) return;
  tKVENVCURVE* c = EnvCurrent(ctl);
  if (!c) return;
  tKVENVCURVEVIEW& v = ctl->view;
  EnvSyncView(ctl);
  if (v.highlighted != v.current) {
    v.highlighted = v.current;
    EnvRedraw(ctl);
  }
  LONG point = EnvCtl_HitPoint(&v, c, m, nullptr);
  bool onPoint = point >= 0;
  // Off the points, the index is that of the segment under the mouse.
  if (!onPoint) point = EnvCtl_HitLine(&v, c, m, nullptr);
  if (point < 0) return;
  HMENU menu = EnvCtl_BuildMenu(&v, c, point, onPoint);
  if (!menu) return;
  POINT screen = m;
  ClientToScreen(ctl->window, &screen);
  // The choice comes back as the result, 0 if the menu was dismissed, and no command message is
  // sent.
  UINT command = static_cast<UINT>(
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x, screen.y, 0, ctl->window, nullptr));
  DestroyMenu(menu);
  // The client position is passed on, not the screen one, since adding a point and placing the
  // edit box both work in client coordinates.
  if (command && EnvCtl_ApplyCommand(&v, c, point, command, m)) EnvRedraw(ctl);
}

// The top bit of the key state marks a held key, which makes the value negative.
bool EnvKeyDown(int vk) { return GetKeyState(vk) < 0; }

// Keys that break out of the switch end in a redraw; those that return leave the picture alone.
void EnvOnKey(tKVENVCURVECTL* ctl, WPARAM key, LPARAM lParam) {
  tKVENVCURVE* c = EnvCurrent(ctl);
  if (!c) return;
  tKVENVCURVEVIEW& v = ctl->view;
  tKVENVCURVEDRAG& d = *v.drag;
  EnvSyncView(ctl);
  const bool shift = EnvKeyDown(VK_SHIFT), ctrl = EnvKeyDown(VK_CONTROL);
  const LONG n = EnvCurve_Count(c);
  const bool hasSel = v.selFirst >= 0 && v.selCount > 0;
  const bool dragging = GetCapture() == ctl->window;
  switch (key) {
    case VK_TAB:
      // The control asks for the Tab key itself, so it must also move the focus on. A wParam of 1
      // goes to the previous control, 0 to the next.
      SendMessageW(GetParent(ctl->window), WM_NEXTDLGCTL, GetAsyncKeyState(VK_SHIFT) < 0 ? 1 : 0, 0);
      return;
    case VK_ESCAPE:
      // Passed to the parent, so that Escape can still act there, but not in the middle of a drag.
      if (!dragging) PostMessageW(GetParent(ctl->window), WM_KEYDOWN, key, lParam);
      return;
    case VK_END:
      // Extends the run to the last point: with 6 points and a start at 2 the count becomes 4.
      if (shift && hasSel) v.selCount = static_cast<DWORD>(n - v.selFirst);
      break;
    case VK_HOME:
      if (shift && hasSel) {
        // The count grows by the points before the run: start 2 and count 3 become 0 and 5. This
        // must come before the start is set to 0.
        v.selCount += static_cast<DWORD>(v.selFirst);
        v.selFirst = 0;
      }
      break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
      const int dx = key == VK_LEFT ? -1 : key == VK_RIGHT ? 1 : 0;
      const int dy = key == VK_UP ? -1 : key == VK_DOWN ? 1 : 0;
      if (ctrl) {
        // Left and right move the selection by one unit of position, up and down by 1.0 in value,
        // with up raising it.
        if (dx)
          EnvCtl_MoveSelection(&v, c, dx, 0, true);
        else
          EnvCtl_MoveSelection(&v, c, 0, dy < 0 ? 1.0 : -1.0, true);
      } else if (dragging) {
        // During a drag the arrows move the mouse pointer by one pixel, and the mouse message that
        // follows carries the drag on. A step that would leave the area is dropped.
        POINT p;
        GetCursorPos(&p);
        POINT client = p;
        ScreenToClient(ctl->window, &client);
        client.x += dx, client.y += dy;
        if (client.x >= v.area.left && client.x < v.area.right && client.y >= v.area.top && client.y < v.area.bottom)
          SetCursorPos(p.x + dx, p.y + dy);
      } else if (shift && dx < 0) {
        if (!hasSel) {
          v.selFirst = n - 1;
          v.selCount = 1;
        } else {
          // The flag remembers which end of the run moves. With one point selected the key
          // decides; after that the opposite key shrinks the run. From point 3, left selects 2 and
          // 3, and right then goes back to 3 alone.
          if (v.selCount == 1) d.mode |= KVECD_GROWLEFT;
          if (d.mode & KVECD_GROWLEFT) {
            if (v.selFirst > 0) --v.selFirst, ++v.selCount;
          } else {
            // The count is at least 2 here, since a single point has just switched to growing
            // left.
            --v.selCount;
          }
        }
      } else if (shift && dx > 0) {
        if (!hasSel) {
          v.selFirst = 0;
          v.selCount = 1;
        } else {
          if (v.selCount == 1) d.mode &= ~KVECD_GROWLEFT;
          if (!(d.mode & KVECD_GROWLEFT)) {
            if (v.selFirst + static_cast<LONG>(v.selCount) < n) ++v.selCount;
          } else {
            ++v.selFirst, --v.selCount;
          }
        }
      }
      break;
    }
    case VK_INSERT:
      if (hasSel) {
        // The new point is tried 10 pixels right of the last selected one and 1 pixel above it.
        POINT p = EnvCtl_PointToPixel(&v, c, v.selFirst + static_cast<LONG>(v.selCount) - 1);
        LONG at = EnvCtl_AddOnCurve(&v, c, POINT{p.x + 10, p.y - 1});
        // The selection grows only if the new point landed directly behind it.
        if (at > 0 && at == v.selFirst + static_cast<LONG>(v.selCount)) ++v.selCount;
      }
      break;
    case VK_DELETE:
      EnvCtl_DeleteSelection(&v, c);
      break;
    case 'A':
      // The letter alone does nothing and causes no redraw.
      if (!ctrl) return;
      if (hasSel) {
        v.selFirst = -1;
        v.selCount = 0;
      } else {
        v.selFirst = 0;
        v.selCount = static_cast<DWORD>(n);
      }
      break;
    default:
      return;
  }
  EnvRedraw(ctl);
}

// Gives the new limits to every curve and pulls existing points inside them: after a cut to length
// 500 a point at 700 lies at 500. The minimum must not be above the maximum, as std::clamp
// requires.
void EnvSetRange(tKVENVCURVECTL* ctl, const tKVENVCURVERANGE* r) {
  if (!r) return;
  tKVENVCURVEVIEW& v = ctl->view;
  v.length = r->length;
  for (LONG i = 0; i < v.curves->count; ++i) {
    tKVENVCURVE* c = EnvCtl_Curve(&v, i);
    c->minimum = r->minimum;
    c->maximum = r->maximum;
    c->defaultValue = r->defaultValue;
    for (LONG k = 0; k < EnvCurve_Count(c); ++k) {
      tKVENVCURVEPT& p = EnvCurve_Points(c)[k];
      p.position = std::clamp<LONGLONG>(p.position, 0, v.length);
      p.value = std::clamp(p.value, c->minimum, c->maximum);
    }
  }
}

// Messages that come before the record is stored or after it is released go to the default
// handling. Many cases break rather than return, so the default handling runs after them as well.
LRESULT CALLBACK EnvWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_CREATE) return EnvOnCreate(hwnd, reinterpret_cast<const CREATESTRUCTW*>(lParam));
  tKVENVCURVECTL* ctl = EnvCtl_Record(hwnd);
  if (!ctl) return DefWindowProcW(hwnd, msg, wParam, lParam);
  tKVENVCURVEVIEW& v = ctl->view;
  // Meaningful for mouse messages only. The macros keep the sign, which matters when a captured
  // mouse is left of or above the window.
  const POINT m{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  switch (msg) {
    case WM_DESTROY:
      // Cleared before the record is freed, so a message arriving meanwhile finds no record
      // instead of a freed one.
      SetWindowLongPtrW(hwnd, 0, 0);
      EnvFree(ctl);
      break;
    case WM_SIZE:
      GetClientRect(hwnd, &ctl->client);
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS: {
      HDC dc = GetDC(hwnd);
      // The frame is drawn by inversion: the same call shows it on gaining the focus and removes
      // it on losing it. The rectangle must match the one used in painting.
      DrawFocusRect(dc, &ctl->client);
      ReleaseDC(hwnd, dc);
      break;
    }
    case WM_ENABLE:
      ctl->enabled = static_cast<DWORD>(wParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case WM_PAINT: {
      EnvSyncView(ctl);
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) EnvCtl_Paint(ctl, dc, &ps.rcPaint, ps.fErase);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // 0 reports the background as not erased, so BeginPaint sets the erase flag and painting
      // does the filling without flicker.
      return 0;
    case WM_SETCURSOR: {
      if (LOWORD(lParam) != HTCLIENT) break;
      tKVENVCURVE* c = EnvCurrent(ctl);
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(hwnd, &p);
      EnvSyncView(ctl);
      LONG seg;
      if (c && EnvCtl_HitPoint(&v, c, p, nullptr) >= 0)
        EnvSetCursor(kEnvCursorPoint);
      else if (c && (seg = EnvCtl_HitLine(&v, c, p, nullptr)) >= 0)
        EnvSetCursor(EnvCtl_IsSelected(&v, c, v.current, seg) ? kEnvCursorMove : kEnvCursorValue);
      else
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      // Stops further handling, which would otherwise put the class cursor back.
      return 1;
    }
    case WM_SETFONT:
      ctl->font = reinterpret_cast<HFONT>(wParam);
      break;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(ctl->font);
    case WM_GETDLGCODE:
      // Tab is requested because EnvOnKey moves the focus itself.
      return GetFocus() == hwnd ? (DLGC_WANTARROWS | DLGC_WANTTAB) : DLGC_WANTTAB;
    case WM_KEYDOWN:
      EnvOnKey(ctl, wParam, lParam);
      return 0;
    case WM_KEYUP:
      return 0;
    case WM_MOUSEMOVE:
      EnvOnMove(ctl, m);
      break;
    case WM_LBUTTONDOWN:
      EnvOnPress(ctl, wParam, m, false);
      break;
    case WM_LBUTTONUP:
      // The release is handled before the tip goes, and the tip is hidden even if there was no
      // drag.
      EnvOnRelease(ctl, m);
      EnvTip_Hide(ctl);
      break;
    case WM_LBUTTONDBLCLK:
      EnvOnDoubleClick(ctl, wParam, m);
      break;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      EnvOnMenu(ctl, wParam, m);
      break;
    case WM_RBUTTONUP:
      // Not passed on, since the default handling would turn it into a context menu message; the
      // menu was already shown on the press.
      return 1;
    case KVECM_RESET:
      v.selFirst = -1;
      v.selCount = 0;
      if (tKVENVCURVE* c = EnvCtl_Curve(&v, 0)) EnvCtl_ResetCurve(c);
      if (wParam) EnvRedraw(ctl);
      return 0;
    case KVECM_SETMAXPOINTS:
      for (LONG i = 0; i < v.curves->count; ++i) {
        tKVENVCURVE* c = EnvCtl_Curve(&v, i);
        c->maxPoints = static_cast<DWORD>(lParam);
        // At least one point is kept, even for a limit of 0, because a curve is expected to have a
        // first point.
        LONG keep = std::max<LONG>(1, static_cast<LONG>(lParam));
        if (EnvCurve_Count(c) > keep) KvList_DeleteList(c->points, keep, -1, FALSE);
      }
      if (wParam) EnvRedraw(ctl);
      return 0;
    case KVECM_GETPOINTS: {
      tKVENVCURVE* c = EnvCtl_Curve(&v, 0);
      if (!c || !lParam) return 0;
      // wParam is the room in the caller's array, counted in points. The result is the number
      // copied, which may be smaller.
      LONG count = std::min<LONG>(static_cast<LONG>(wParam), EnvCurve_Count(c));
      std::memcpy(reinterpret_cast<void*>(lParam), EnvCurve_Points(c), sizeof(tKVENVCURVEPT) * count);
      return count;
    }
    case KVECM_SETPOINTS: {
      tKVENVCURVE* c = EnvCtl_Curve(&v, 0);
      // A null array is accepted only together with a count of 0.
      if (!c || (wParam && !lParam)) return 0;
      KvList_DeleteList(c->points, 0, -1, FALSE);
      KvList_InsertList(c->points, -1, reinterpret_cast<const void*>(lParam), static_cast<LONG>(wParam));
      // The old selection's indices refer to points that are gone.
      v.selFirst = -1;
      v.selCount = 0;
      EnvRedraw(ctl);
      return EnvCurve_Count(c);
    }
    case KVECM_SETRANGE:
      EnvSetRange(ctl, reinterpret_cast<const tKVENVCURVERANGE*>(lParam));
      return 0;
    case KVECM_GETRANGE:
      // Only the length is written; the other fields of the caller's record stay as they were.
      if (lParam) reinterpret_cast<tKVENVCURVERANGE*>(lParam)->length = v.length;
      return 0;
    case KVECM_SETOWNER:
      v.drag->owner = reinterpret_cast<HWND>(lParam);
      return 1;
    case KVECM_SETBITMAP:
      // The control owns the bitmap it is given: it deletes it when another replaces it or when
      // the window goes, so the sender must not. Null removes the background.
      if (ctl->background) DeleteObject(ctl->background);
      ctl->background = reinterpret_cast<HBITMAP>(lParam);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case KVECM_SETCOLOR: {
      bool changed = false;
      for (LONG i = 0; i < v.curves->count; ++i) {
        tKVENVCURVE* c = EnvCtl_Curve(&v, i);
        // Collected over all curves, so setting the same colour again causes no redraw.
        changed |= c->colour != static_cast<COLORREF>(lParam);
        c->colour = static_cast<COLORREF>(lParam);
      }
      if (changed) EnvRedraw(ctl);
      return 0;
    }
    case KVECM_SETVDIVISIONS:
    case KVECM_SETHDIVISIONS: {
      // Both messages share this code; the reference picks the field to change.
      LONG& field = msg == KVECM_SETVDIVISIONS ? ctl->vDivisions : ctl->hDivisions;
      if (field != static_cast<LONG>(lParam)) {
        field = static_cast<LONG>(lParam);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Gives null until creation has stored the record and again once WM_DESTROY has cleared it, so
// callers have to test the result.
tKVENVCURVECTL* EnvCtl_Record(HWND hwnd) { return reinterpret_cast<tKVENVCURVECTL*>(GetWindowLongPtrW(hwnd, 0)); }

extern "C" BOOL EnvelopeCurveInitialize(HINSTANCE module, LPCWSTR className) {
  WNDCLASSW wc{};
  // CS_DBLCLKS is needed for double click messages to arrive at all, and the redraw styles repaint
  // everything on a size change because the drawing scales with the window.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = EnvWndProc;
  // Room for the record pointer that EnvCtl_Record reads at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = module;
  wc.hCursor = KvLoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = className;
  return RegisterClassW(&wc) != 0;
}

// Needs the same module and class name as the registration, and fails while a window of the class
// still exists.
extern "C" BOOL EnvelopeCurveTerminate(HINSTANCE module, LPCWSTR className) {
  return UnregisterClassW(className, module);
}
