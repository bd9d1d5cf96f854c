// The envelope control's window: host messages, the mouse (point, selection,
// marker and band drags), the keyboard and painting.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/gdi.h"
#include "platform/sound/system_sounds.h"
#include "platform/window.h"
#include "platform/window/dialog.h"
#include "tarnk/controls/envcurvectl.h"
#include "tarnk/controls/envelope.h"
#include "tarnk/core/ui/uibrush.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/core/ui/uicursor.h"

namespace {

// Turns window messages into edits of a tKVENVELOPE that is stored in the window's extra bytes
// from WM_CREATE to WM_DESTROY. A left press picks one of several drags by setting a field such as
// dragPoint, band, markerDrag or selectionDrag, and captures the mouse. EnvlMove then advances
// that drag, and EnvlRelease, EnvlRightPress or EnvlEscape finish it through EnvlEndDrag. The
// point rules themselves are left to the Env_ functions. Changes reach the host as posted
// messages, so it handles them after the current call has returned.
constexpr int kEnvlGridColour = 140, kEnvlMarkerColour = 141;
constexpr int kEnvlCursorPoint = 4, kEnvlCursorAdd = 5;
constexpr int kEnvlHit = 5;

// Null before EnvlCreate has stored the pointer and again after EnvlDestroy; EnvlProc then falls
// back to default handling.
tKVENVELOPE* EnvlOf(HWND h) { return reinterpret_cast<tKVENVELOPE*>(GetWindowLongPtrW(h, 0)); }

void EnvlBeep() { MessageBeep(0); }

void EnvlPost(HWND to, UINT msg, LPARAM l) {
  if (to) PostMessageW(to, msg, 0, l);
}

// Packs two values into the low and high word, so 1 and 3 give 0x00030001. Only 16 bits of each
// survive; an index of -1 arrives as 0xFFFF.
LPARAM EnvlRange(LONG first, LONG last) {
  return static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(static_cast<WORD>(first), static_cast<WORD>(last))));
}

void EnvlRedraw(tKVENVELOPE* e, bool erase = false) {
  InvalidateRect(e->window, nullptr, erase);
  // With erase set the control is repainted before the call returns; otherwise painting waits for
  // the message queue.
  if (erase) UpdateWindow(e->window);
}

// The hit box is half open, from 5 pixels before the point to 4 after it. Where boxes overlap, the
// lowest index wins.
LONG EnvlHitPoint(const tKVENVELOPE* e, POINT m) {
  for (DWORD i = 0; i < e->count; ++i) {
    POINT p = Env_ToPixel(e, e->points[i]);
    if (p.x - kEnvlHit <= m.x && m.x < p.x + kEnvlHit && p.y - kEnvlHit <= m.y && m.y < p.y + kEnvlHit)
      return static_cast<LONG>(i);
  }
  return -1;
}

// The segment under the mouse (its end point's index), or -1.
LONG EnvlHitLine(const tKVENVELOPE* e, POINT m) {
  for (DWORD i = 1; i < e->count; ++i) {
    POINT b = Env_ToPixel(e, e->points[i]);
    // Points are ordered by x, so the first one right of the mouse ends the only segment that can
    // be hit.
    if (b.x <= m.x) continue;
    POINT a = Env_ToPixel(e, e->points[i - 1]);
    if (b.x == a.x) return -1;  // a vertical segment has no slope to follow
    // Height of the line in the mouse's column. From (0,100) to (50,50) at x 10 it is 90, so y 85
    // to 95 counts as a hit.
    double y = a.y + std::trunc(static_cast<double>(m.x - a.x) * (b.y - a.y) / (b.x - a.x));
    return std::fabs(m.y - y) <= kEnvlHit ? static_cast<LONG>(i) : -1;
  }
  return -1;
}

// Scales to the width minus one, so a marker at xMax falls on the last visible column: width 201,
// range 0..100 and marker 50 give 100.
LONG EnvlMarkerPixel(const tKVENVELOPE* e) {
  if (e->xMax == e->xMin) return e->plot.right;
  return static_cast<LONG>(static_cast<LONGLONG>(e->marker - e->xMin) * (e->plot.right - e->plot.left - 1) /
                           (e->xMax - e->xMin));
}

bool EnvlOnMarker(const tKVENVELOPE* e, POINT m) {
  LONG x = EnvlMarkerPixel(e);
  return e->markerOn && x - 2 <= m.x && m.x < x + 2 && e->plot.top <= m.y && m.y < e->plot.bottom;
}

POINT EnvlClampToPlot(const tKVENVELOPE* e, POINT p) {
  // The inner max keeps the upper bound from falling below the lower one in an empty plot, which
  // std::clamp does not allow.
  return POINT{std::clamp<LONG>(p.x, e->plot.left, std::max(e->plot.left, e->plot.right - 1)),
               std::clamp<LONG>(p.y, e->plot.top, std::max(e->plot.top, e->plot.bottom - 1))};
}

// Keeps a copy of the points for EnvlEscape to restore. If the allocation fails the drag still
// works, but Escape has nothing to put back.
void EnvlSave(tKVENVELOPE* e) {
  delete[] e->saved;
  e->saved = new (std::nothrow) POINT[e->count];
  e->savedCount = e->saved ? e->count : 0;
  if (e->saved) std::memcpy(e->saved, e->points, e->count * sizeof(POINT));
}

void EnvlDropSaved(tKVENVELOPE* e) {
  delete[] e->saved;
  e->saved = nullptr;
  e->savedCount = 0;
}

bool EnvlCaptured(const tKVENVELOPE* e) { return GetCapture() == e->window; }

// Targets are tried in a fixed order: point, marker, line, then empty space. A point on the marker
// or on a line is therefore always the one picked up.
void EnvlPress(tKVENVELOPE* e, POINT m, bool dbl) {
  SetFocus(e->window);
  LONG hit = EnvlHitPoint(e, m);
  if (hit >= 0) {
    if (dbl) {
      if (!Env_DeletePoint(e, hit)) return EnvlBeep();
      EnvlRedraw(e, true);
      // Sends the single index of the deleted point, not a packed range as the drags do.
      EnvlPost(e->notifyWindow, KVEM_NOTIFY, static_cast<LPARAM>(static_cast<SHORT>(hit)));
      return;
    }
    if (e->selFirst >= 0 && hit >= e->selFirst && hit <= e->selLast) {
      EnvlSave(e);
      e->selectionDrag = 1;
      e->anchor = m;
      SetCursor(LoadCursorW(nullptr, IDC_SIZEALL));
    } else if (Env_IsLocked(e, hit)) {
      return EnvlBeep();
    } else {
      EnvlSave(e);
      e->dragPoint = hit;
      SetCursor(KvGetUICursor(kEnvlCursorPoint));
    }
    SetCapture(e->window);
    return;
  }
  if (dbl) return;
  if (EnvlOnMarker(e, m)) {
    e->markerDrag = 1;
    // During a marker drag bandCorner.x holds the marker's provisional column. The marker itself
    // changes only in EnvlRelease.
    e->bandCorner.x = EnvlMarkerPixel(e);
    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
    SetCapture(e->window);
    EnvlRedraw(e);
    return;
  }
  LONG seg = EnvlHitLine(e, m);
  if (seg >= 0) {
    // When minimum and capacity are equal no point can be added, so the line is dragged as a whole
    // instead.
    if (e->minCount == e->capacity) {
      // A fixed count: the press takes the segment's two points along.
      e->selFirst = seg - 1;
      e->selLast = seg;
      // Tells EnvlEndDrag that this selection exists only for the drag and must be cleared with
      // it.
      e->segmentSelected = 1;
      EnvlSave(e);
      e->selectionDrag = 1;
      e->anchor = m;
      EnvlRedraw(e);
    } else {
      LONG added = Env_AddAtPixel(e, m);
      if (added < 0) return EnvlBeep();
      // Saved after the insertion, so Escape returns the new point to where it was added and does
      // not remove it.
      EnvlSave(e);
      e->dragPoint = added;
      EnvlRedraw(e);
    }
    SetCapture(e->window);
    return;
  }
  e->selFirst = e->selLast = -1;
  e->band = 1;
  e->anchor = m;
  // A negative corner means the mouse has not moved yet; EnvlPaint draws no band until EnvlMove
  // sets a real one.
  e->bandCorner = POINT{-1, -1};
  SetCapture(e->window);
  EnvlRedraw(e);
}

// Moves one point to the mouse. Unlike a moved selection it never pushes neighbours out; it stops
// beside them.
void EnvlDragPoint(tKVENVELOPE* e, POINT m) {
  const LONG i = e->dragPoint;
  if (i < 0 || i >= static_cast<LONG>(e->count)) return;
  POINT u = Env_ToUnit(e, EnvlClampToPlot(e, m));
  const LONG last = static_cast<LONG>(e->count) - 1;
  // The first and last points move only vertically with the mouse.
  if (i == 0 || i == last) u.x = e->points[i].x;
  if (const tKVENVLIMIT* lim = Env_LimitOf(e, i)) {
    if (lim->yOn) u.y = std::clamp(u.y, lim->yMin, std::max(lim->yMin, lim->yMax));
    if (lim->xOn) u.x = std::clamp(u.x, lim->xMin, std::max(lim->xMin, lim->xMax));
  }
  // Applied after the point's own limits, so the order of the points wins over them. Between
  // neighbours at 20 and 40, x stays within 21..39.
  if (i > 0 && i < last) u.x = std::clamp(u.x, e->points[i - 1].x + 1, std::max(e->points[i - 1].x + 1, e->points[i + 1].x - 1));
  e->points[i] = u;
  EnvlRedraw(e);
}

void EnvlMove(tKVENVELOPE* e, POINT m, WPARAM keys) {
  if (e->positionWindow) {
    // The readout prefers the dragged point, then a point under the mouse, and otherwise shows the
    // mouse position itself.
    LONG shown = e->dragPoint >= 0 ? e->dragPoint : EnvlHitPoint(e, m);
    POINT u = shown >= 0 && shown < static_cast<LONG>(e->count) ? e->points[shown] : Env_ToUnit(e, m);
    u.x = std::clamp(u.x, e->xMin, e->xMax);
    u.y = std::clamp(u.y, e->yMin, e->yMax);
    EnvlPost(e->positionWindow, KVEM_POSITION, EnvlRange(u.x, u.y));
    if ((e->dragPoint >= 0 || e->selectionDrag) && !e->notifyAtEndOnly) {
      LONG a = e->selFirst > 0 ? e->selFirst : e->dragPoint, b = e->selFirst > 0 ? e->selLast : e->dragPoint;
      EnvlPost(e->notifyWindow, KVEM_NOTIFY, EnvlRange(a, b));
    }
  }
  // Without the capture no drag is running, and there is nothing more to do than the readout.
  if (!EnvlCaptured(e)) return;
  if (e->dragPoint >= 0) {
    EnvlDragPoint(e, m);
  } else if (e->band) {
    e->bandCorner = EnvlClampToPlot(e, m);
    EnvlRedraw(e);
  } else if (e->markerDrag) {
    e->bandCorner.x = EnvlClampToPlot(e, m).x;
    EnvlRedraw(e);
  } else if (e->selectionDrag) {
    POINT now = Env_ToUnit(e, m), before = Env_ToUnit(e, e->anchor);
    if (Env_MoveSelection(e, now.x - before.x, now.y - before.y, (keys & MK_CONTROL) != 0)) EnvlRedraw(e);
    // The anchor advances on an axis only once a whole unit was crossed, so small movements add
    // up. At 4 pixels per unit with the anchor at 8, pixels 9 to 11 give no step; 12 gives one
    // unit and becomes the new anchor.
    if (now.x != before.x) e->anchor.x = m.x;
    if (now.y != before.y) e->anchor.y = m.y;
  }
}

// Common end of every drag. It keeps a selection the user made and clears only the temporary one
// of a dragged line.
void EnvlEndDrag(tKVENVELOPE* e) {
  e->dragPoint = -1;
  e->band = 0;
  e->selectionDrag = 0;
  e->markerDrag = 0;
  if (e->segmentSelected) e->selFirst = e->selLast = -1;
  e->segmentSelected = 0;
  if (EnvlCaptured(e)) ReleaseCapture();
}

void EnvlRelease(tKVENVELOPE* e, POINT m) {
  if (!EnvlCaptured(e)) return;
  // From here the drag is final and can no longer be undone with Escape.
  EnvlDropSaved(e);
  if (e->markerDrag) {
    // The marker takes its new value only now, and points to its right are cut off for good. Only
    // x matters, so y is passed as 0.
    e->marker = std::clamp(Env_ToUnit(e, POINT{m.x, 0}).x, e->xMin, e->xMax);
    Env_CutAtMarker(e);
    EnvlEndDrag(e);
    EnvlRedraw(e, true);
    EnvlPost(e->markerWindow, KVEM_MARKERWINDOW, e->marker);
    return;
  }
  if (e->band) {
    // The corners are sorted so that the band works in whichever direction it was drawn.
    RECT r{std::min(e->anchor.x, m.x), std::min(e->anchor.y, m.y), std::max(e->anchor.x, m.x),
           std::max(e->anchor.y, m.y)};
    e->selFirst = e->selLast = -1;
    for (DWORD i = 0; i < e->count; ++i) {
      POINT p = Env_ToPixel(e, e->points[i]);
      // Points are ordered by x, so none after this one can be inside.
      if (p.x > r.right) break;
      if (p.x < r.left || p.y < r.top || p.y > r.bottom) continue;
      // A selection is one run of indices. If points 1 and 3 are in the band and 2 lies above it,
      // all three end up selected.
      if (e->selFirst < 0) e->selFirst = static_cast<LONG>(i);
      e->selLast = static_cast<LONG>(i);
    }
    EnvlEndDrag(e);
    EnvlRedraw(e);
    return;
  }
  // Read before EnvlEndDrag, which resets dragPoint and may clear the selection.
  LONG a = e->selFirst > 0 ? e->selFirst : e->dragPoint, b = e->selFirst > 0 ? e->selLast : e->dragPoint;
  EnvlPost(e->notifyWindow, KVEM_NOTIFY, EnvlRange(a, b));
  EnvlEndDrag(e);
  EnvlRedraw(e);
}

void EnvlRightPress(tKVENVELOPE* e, POINT m, bool dbl) {
  if (EnvlCaptured(e)) {
    // The drag ends where it is.
    EnvlDropSaved(e);
    // Moved points stay where they are, while an unfinished marker drag is dropped and the marker
    // keeps its old value.
    EnvlEndDrag(e);
    EnvlRedraw(e);
    return;
  }
  if (dbl) return;
  LONG hit = EnvlHitPoint(e, m);
  if (hit < 0 || !Env_DeletePoint(e, hit)) return EnvlBeep();
  EnvlRedraw(e, true);
  EnvlPost(e->notifyWindow, KVEM_NOTIFY, EnvlRange(e->selFirst, hit));
}

void EnvlEscape(tKVENVELOPE* e) {
  // The capacity may have been lowered by a message during the drag, so a copy that no longer fits
  // is not restored. Band and marker drags save no copy and simply end.
  if (e->saved && e->savedCount <= e->capacity) {
    std::memcpy(e->points, e->saved, e->savedCount * sizeof(POINT));
    e->count = e->savedCount;
  }
  EnvlDropSaved(e);
  EnvlEndDrag(e);
  EnvlRedraw(e);
  // Both words read as 0xFFFF, so the message names no point.
  EnvlPost(e->notifyWindow, KVEM_NOTIFY, -1);
}

bool EnvlDown(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

void EnvlKey(tKVENVELOPE* e, HWND h, WPARAM vk) {
  const bool shift = EnvlDown(VK_SHIFT), ctrl = EnvlDown(VK_CONTROL);
  const LONG last = static_cast<LONG>(e->count) - 1;
  const bool sel = e->selFirst >= 0;
  auto changed = [&] {
    EnvlRedraw(e);
    EnvlPost(e->notifyWindow, KVEM_NOTIFY, EnvlRange(e->selFirst, e->selLast));
  };
  switch (vk) {
    case VK_TAB:
      if (!ctrl) {
        // The control claims Tab in WM_GETDLGCODE, so it must ask the dialog itself to move the
        // focus.
        SendMessageW(GetParent(h), WM_NEXTDLGCTL, shift ? 1 : 0, 0);
      } else {
        // Ctrl+Tab steps one point and wraps around. With last 4, going back from 0 gives (0 + 4)
        // % 5 = 4, and going forward from 4 gives 0.
        LONG at = !sel ? (shift ? last : 0) : shift ? (e->selFirst + last) % (last + 1) : (e->selFirst + 1) % (last + 1);
        e->selFirst = e->selLast = at;
        e->growsLeft = 0;
        EnvlRedraw(e);
      }
      return;
    case VK_ESCAPE:
      if (EnvlCaptured(e)) EnvlEscape(e);
      else PostMessageW(GetParent(h), WM_KEYDOWN, vk, 0);
      return;
    case VK_END:
    case VK_HOME:
      if (shift && sel) {
        if (vk == VK_END) e->selLast = last;
        else e->selFirst = 0;
        EnvlRedraw(e);
      }
      return;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN:
      if (ctrl) {
        if (!sel) return;
        // Up is +1 here because units grow upward, while the pointer nudge below uses screen
        // pixels, where up is -1.
        LONG dx = vk == VK_LEFT ? -1 : vk == VK_RIGHT ? 1 : 0, dy = vk == VK_UP ? 1 : vk == VK_DOWN ? -1 : 0;
        Env_MoveSelection(e, dx, dy, TRUE);
        changed();
        return;
      }
      if (EnvlCaptured(e)) {
        // Nudge the pointer one pixel inside the control.
        POINT p;
        GetCursorPos(&p);
        RECT w;
        GetWindowRect(h, &w);
        p.x += vk == VK_LEFT ? -1 : vk == VK_RIGHT ? 1 : 0;
        p.y += vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : 0;
        // Moving the pointer produces a mouse move, so the running drag follows the keys pixel by
        // pixel.
        SetCursorPos(std::clamp<LONG>(p.x, w.left, w.right - 1), std::clamp<LONG>(p.y, w.top, w.bottom - 1));
        return;
      }
      if (shift && (vk == VK_LEFT || vk == VK_RIGHT)) {
        if (!sel) {
          // With nothing selected, Shift+Left starts at the last point and Shift+Right at the
          // first.
          e->selFirst = e->selLast = vk == VK_LEFT ? last : 0;
        } else if (e->selFirst == e->selLast && vk == VK_LEFT && !e->growsLeft) {
          // growsLeft records which end the keys move. From 3..3, Shift+Left gives 2..3, then
          // 1..3, and Shift+Right returns to 2..3.
          e->growsLeft = 1;
          e->selFirst = std::max<LONG>(0, e->selFirst - 1);
        } else if (e->growsLeft) {
          if (vk == VK_LEFT) e->selFirst = std::max<LONG>(0, e->selFirst - 1);
          else e->selFirst = std::min(e->selLast, e->selFirst + 1);
        } else {
          if (vk == VK_RIGHT) e->selLast = std::min(last, e->selLast + 1);
          else e->selLast = std::max(e->selFirst, e->selLast - 1);
        }
        EnvlRedraw(e);
      }
      return;
    case VK_INSERT:
      if (sel) {
        POINT p = Env_ToPixel(e, e->points[e->selLast]);
        // The new point is tried 10 pixels right of the last selected one and 1 pixel higher. When
        // the next point is farther away than that, the new one follows selLast directly and joins
        // the selection.
        if (Env_AddAtPixel(e, POINT{p.x + 10, p.y - 1}) >= 0) ++e->selLast;
        else EnvlBeep();
        EnvlRedraw(e, true);
        EnvlPost(e->notifyWindow, KVEM_NOTIFY, EnvlRange(e->selFirst, e->selLast));
      }
      return;
    case VK_DELETE: {
      // Packed before the deletion, because Env_DeleteSelection clears the selection.
      LPARAM range = EnvlRange(e->selFirst, e->selLast);
      if (!Env_DeleteSelection(e)) EnvlBeep();
      EnvlRedraw(e, true);
      EnvlPost(e->notifyWindow, KVEM_NOTIFY, range);
      return;
    }
    case 'A':
      if (ctrl) {
        if (shift) e->selFirst = e->selLast = -1;
        else e->selFirst = 0, e->selLast = last;
        EnvlRedraw(e);
      }
      return;
    default:
      return;
  }
}

// Composes the picture in an off-screen bitmap and copies it over in one step to avoid flicker. If
// the bitmap cannot be made, it draws straight to the target. A disabled control shows the
// background, grid and focus frame but no points or marker.
void EnvlPaint(tKVENVELOPE* e, HDC target) {
  RECT client;
  GetClientRect(e->window, &client);
  const int w = std::max<LONG>(client.right, 1), h = std::max<LONG>(client.bottom, 1);
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = dc ? CreateCompatibleBitmap(target, w, h) : nullptr;
  HDC draw = bitmap ? dc : target;
  HGDIOBJ oldBitmap = bitmap ? SelectObject(dc, bitmap) : nullptr;
  if (e->background) {
    HDC src = CreateCompatibleDC(draw);
    HGDIOBJ old = SelectObject(src, e->background);
    BITMAP bm{};
    GetObjectW(e->background, sizeof bm, &bm);
    StretchBlt(draw, 0, 0, w, h, src, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
    SelectObject(src, old);
    DeleteDC(src);
  } else {
    // A class background may be a system colour index plus one instead of a brush handle. Such
    // small values are turned into the matching system brush, which must not be deleted.
    HBRUSH back = reinterpret_cast<HBRUSH>(GetClassLongPtrW(e->window, GCLP_HBRBACKGROUND));
    if (reinterpret_cast<INT_PTR>(back) > 0 && reinterpret_cast<INT_PTR>(back) <= COLOR_MENUBAR + 1)
      back = GetSysColorBrush(static_cast<int>(reinterpret_cast<INT_PTR>(back)) - 1);
    FillRect(draw, &client, back ? back : GetSysColorBrush(COLOR_WINDOW));
  }
  const DWORD style = static_cast<DWORD>(GetWindowLongW(e->window, GWL_STYLE));
  if ((style & KVECS_GRIDMASK) != KVECS_NOGRID) {
    HPEN grid = CreatePen(PS_SOLID, 1, e->gridColour);
    HGDIOBJ old = SelectObject(draw, grid);
    EnvCtl_GridLines(draw, e->plot, e->hDivisions, style, true);
    EnvCtl_GridLines(draw, e->plot, e->vDivisions, style, false);
    if (e->diagonal) {
      HPEN dot = CreatePen(PS_DOT, 1, e->gridColour);
      SelectObject(draw, dot);
      MoveToEx(draw, e->plot.left, e->plot.bottom - 1, nullptr);
      LineTo(draw, e->plot.right - 1, e->plot.top);
      // The dotted pen has to leave the device context before it can be deleted.
      SelectObject(draw, grid);
      DeleteObject(dot);
    }
    SelectObject(draw, old);
    DeleteObject(grid);
  }
  if (GetFocus() == e->window) DrawFocusRect(draw, &e->plot);
  if (e->enabled) {
    if (e->markerOn) {
      HPEN pen = CreatePen(PS_SOLID, 2, KvGetUIColor(kEnvlMarkerColour));
      HGDIOBJ old = SelectObject(draw, pen);
      LONG x = e->markerDrag ? e->bandCorner.x : EnvlMarkerPixel(e);
      MoveToEx(draw, x, e->plot.bottom, nullptr);
      LineTo(draw, x, e->plot.top);
      SelectObject(draw, old);
      DeleteObject(pen);
    }
    // With a black pen this mode inverts what lies beneath, so the line also shows on a dark
    // background bitmap.
    int rop = SetROP2(draw, R2_NOTXORPEN);
    HGDIOBJ oldPen = SelectObject(draw, GetStockObject(BLACK_PEN));
    HGDIOBJ oldBrush = SelectObject(draw, GetStockObject(NULL_BRUSH));
    for (DWORD i = 0; i < e->count; ++i) {
      POINT p = Env_ToPixel(e, e->points[i]);
      // LineTo leaves out its end pixel, so the last point is drawn one pixel further to close the
      // gap.
      if (i == e->count - 1) ++p.x;
      if (i == 0) MoveToEx(draw, p.x, p.y, nullptr);
      else LineTo(draw, p.x, p.y);
    }
    HPEN selected = KvGetUIPenWithStyle(kEnvlMarkerColour, PS_SOLID);
    for (DWORD i = 0; i < e->count; ++i) {
      POINT p = Env_ToPixel(e, e->points[i]);
      bool inSel = e->selFirst >= 0 && static_cast<LONG>(i) >= e->selFirst && static_cast<LONG>(i) <= e->selLast;
      SelectObject(draw, inSel && selected ? static_cast<HGDIOBJ>(selected) : GetStockObject(BLACK_PEN));
      // Rectangle excludes its right and bottom edges; the extra 1 centres an 11 pixel square on
      // the point.
      Rectangle(draw, p.x - kEnvlHit, p.y - kEnvlHit, p.x + kEnvlHit + 1, p.y + kEnvlHit + 1);
    }
    if (e->band && e->bandCorner.x >= 0) {
      HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
      SelectObject(draw, dot);
      Rectangle(draw, std::min(e->anchor.x, e->bandCorner.x), std::min(e->anchor.y, e->bandCorner.y),
                std::max(e->anchor.x, e->bandCorner.x) + 1, std::max(e->anchor.y, e->bandCorner.y) + 1);
      SelectObject(draw, GetStockObject(BLACK_PEN));
      DeleteObject(dot);
    }
    SelectObject(draw, oldBrush);
    SelectObject(draw, oldPen);
    SetROP2(draw, rop);
  }
  if (bitmap) {
    BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    // The bitmap must be deselected before it can be deleted.
    SelectObject(dc, oldBitmap);
    DeleteObject(bitmap);
  }
  if (dc) DeleteDC(dc);
}

LRESULT EnvlCreate(HWND h) {
  auto* e = new (std::nothrow) tKVENVELOPE{};
  if (!e) return -1;
  e->window = h;
  e->gridColour = KvGetUIColor(kEnvlGridColour);
  e->vDivisions = e->hDivisions = -1;
  e->dragPoint = -1;
  e->selFirst = e->selLast = -1;
  e->enabled = 1;
  e->yMin = 0;
  e->yMax = 100;
  e->xMin = 0;
  e->xMax = 100;
  GetClientRect(h, &e->plot);
  // Stored before the messages below are sent, because EnvlProc finds the envelope through it. The
  // ranges are set even earlier, as the reset inside KVEM_SETCAPACITY uses them.
  SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(e));
  // Capacity comes first, since a minimum above it is refused. With both at 2, the control accepts
  // no new points until the host raises the capacity.
  if (SendMessageW(h, KVEM_SETCAPACITY, 0, 2) != 2 || SendMessageW(h, KVEM_SETMINCOUNT, 0, 2) != 2) return -1;
  return 0;
}

void EnvlDestroy(HWND h, tKVENVELOPE* e) {
  Env_Free(e);
  if (e->background) DeleteObject(e->background);
  // Cleared so that messages arriving after WM_DESTROY find no envelope and get default handling.
  SetWindowLongPtrW(h, 0, 0);
  delete e;
}

template <class T>
LRESULT EnvlSetRedraw(tKVENVELOPE* e, T& field, T value) {
  if (field != value) {
    field = value;
    EnvlRedraw(e);
  }
  return 0;
}

LRESULT CALLBACK EnvlProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE) return EnvlCreate(h);
  tKVENVELOPE* e = EnvlOf(h);
  if (!e) return DefWindowProcW(h, m, w, l);
  const POINT mouse{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
  // Read-only blocks keys and presses, but moves and releases still run, so a drag already under
  // way can finish.
  const bool inputOk = !e->readOnly;
  switch (m) {
    case WM_DESTROY: EnvlDestroy(h, e); return DefWindowProcW(h, m, w, l);
    // The plot is the whole client area, so its left and top are 0. Env_ToPixel depends on this,
    // as it does not add them.
    case WM_SIZE: GetClientRect(h, &e->plot); return DefWindowProcW(h, m, w, l);
    case WM_SETFOCUS:
    case WM_KILLFOCUS: EnvlRedraw(e); return DefWindowProcW(h, m, w, l);
    case WM_ENABLE: e->enabled = static_cast<DWORD>(w); EnvlRedraw(e, true); return DefWindowProcW(h, m, w, l);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      EnvlPaint(e, dc);
      EndPaint(h, &ps);
      return 0;
    }
    // Nothing is erased here because EnvlPaint covers the whole client area itself.
    case WM_ERASEBKGND: return 0;
    case WM_SETCURSOR: {
      // Outside the client area the default handling picks the cursor.
      if (LOWORD(l) != HTCLIENT) break;
      POINT p;
      GetCursorPos(&p);
      ScreenToClient(h, &p);
      LONG hit = EnvlHitPoint(e, p);
      if (hit >= 0) SetCursor(Env_IsLocked(e, hit) ? LoadCursorW(nullptr, IDC_ARROW) : KvGetUICursor(kEnvlCursorPoint));
      else if (EnvlHitLine(e, p) >= 0) SetCursor(KvGetUICursor(kEnvlCursorAdd));
      else if (EnvlOnMarker(e, p)) SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
      else SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      return 1;
    }
    case WM_SETFONT: e->font = reinterpret_cast<HFONT>(w); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e->font);
    case WM_GETDLGCODE: return GetFocus() == h ? (DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS) : DLGC_WANTARROWS;
    case WM_KEYDOWN:
      if (!inputOk) return EnvlBeep(), 0;
      EnvlKey(e, h, w);
      return 0;
    case WM_KEYUP:
      if (!inputOk) return EnvlBeep(), 0;
      if (w == VK_ESCAPE && EnvlCaptured(e)) EnvlRelease(e, POINT{0, 0});
      return 0;
    case WM_MOUSEMOVE: EnvlMove(e, mouse, w); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!inputOk) EnvlBeep();
      else EnvlPress(e, mouse, m == WM_LBUTTONDBLCLK);
      return DefWindowProcW(h, m, w, l);
    case WM_LBUTTONUP: EnvlRelease(e, mouse); return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      if (!inputOk) EnvlBeep();
      else EnvlRightPress(e, mouse, m == WM_RBUTTONDBLCLK);
      return DefWindowProcW(h, m, w, l);
    case WM_RBUTTONUP: return 1;
    case KVEM_RESET: Env_Reset(e); if (w) EnvlRedraw(e, true); return 1;
    case KVEM_SETCAPACITY: {
      if (!Env_SetCapacity(e, static_cast<DWORD>(l))) return 0;
      if (w) EnvlRedraw(e, true);
      return static_cast<LRESULT>(e->capacity);
    }
    case KVEM_GETCAPACITY: return static_cast<LRESULT>(e->capacity);
    case KVEM_GETPOINTS: {
      // Copies no more than the caller has room for and returns the number copied.
      DWORD n = std::min(static_cast<DWORD>(w), e->count);
      if (!l) return 0;
      std::memcpy(reinterpret_cast<POINT*>(l), e->points, n * sizeof(POINT));
      return static_cast<LRESULT>(n);
    }
    case KVEM_SETPOINTS: {
      DWORD n = Env_SetPoints(e, static_cast<DWORD>(w), reinterpret_cast<const POINT*>(l));
      if (n) EnvlRedraw(e, true);
      return static_cast<LRESULT>(n);
    }
    case KVEM_GETYMIN: return e->yMin;
    case KVEM_GETYMAX: return e->yMax;
    case KVEM_GETXMIN: return e->xMin;
    case KVEM_GETXMAX: return e->xMax;
    case KVEM_SETYMIN:
    case KVEM_SETYMAX:
    case KVEM_SETXMIN:
    case KVEM_SETXMAX: {
      LONG& field = m == KVEM_SETYMIN ? e->yMin : m == KVEM_SETYMAX ? e->yMax : m == KVEM_SETXMIN ? e->xMin : e->xMax;
      // Only the range changes; the points keep their units. The end points reach new x limits
      // with the next reset, KVEM_SETPOINTS or KVEM_NORMALISE.
      field = static_cast<LONG>(l);
      if (w) EnvlRedraw(e, true);
      return field;
    }
    case KVEM_SETBITMAP:
      // The control owns the bitmap and deletes the previous one, except when the same handle is
      // set again.
      if (e->background && e->background != reinterpret_cast<HBITMAP>(l)) DeleteObject(e->background);
      e->background = reinterpret_cast<HBITMAP>(l);
      EnvlRedraw(e);
      return 0;
    case KVEM_SETMINCOUNT:
      if (l < 2 || static_cast<DWORD>(l) > e->capacity) return 0;
      e->minCount = static_cast<DWORD>(l);
      if (w) EnvlRedraw(e, true);
      return static_cast<LRESULT>(e->minCount);
    case KVEM_GETMINCOUNT: return static_cast<LRESULT>(e->minCount);
    // Only a wParam of exactly 1 locks; other values unlock.
    case KVEM_LOCK: return Env_Lock(e, static_cast<LONG>(l), w == 1);
    case KVEM_NOTIFY:
      e->notifyAtEndOnly = static_cast<DWORD>(w);
      e->notifyWindow = reinterpret_cast<HWND>(l);
      return 1;
    case KVEM_LIMITYMIN:
    case KVEM_LIMITYMAX:
    case KVEM_LIMITXMIN:
    case KVEM_LIMITXMAX:
      // The four message numbers are consecutive in the order Env_SetLimit expects, so the
      // difference gives 0 to 3. Renumbering them would break this.
      return Env_SetLimit(e, static_cast<LONG>(w), static_cast<int>(m - KVEM_LIMITYMIN), static_cast<LONG>(l));
    case KVEM_UNLIMIT: return Env_RemoveLimit(e, static_cast<LONG>(w));
    case KVEM_POSITION: e->positionWindow = reinterpret_cast<HWND>(l); return 1;
    case KVEM_DIAGONAL: return EnvlSetRedraw(e, e->diagonal, static_cast<DWORD>(w));
    case KVEM_GRIDCOLOR: return EnvlSetRedraw(e, e->gridColour, static_cast<COLORREF>(l));
    case KVEM_BACKCOLOR: {
      HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(l));
      // The brush belongs to the window class, so other windows of the class paint with it too.
      // The old value is deleted only if it is a real brush and not a system colour index.
      HBRUSH old = reinterpret_cast<HBRUSH>(SetClassLongPtrW(h, GCLP_HBRBACKGROUND, reinterpret_cast<LONG_PTR>(brush)));
      if (reinterpret_cast<INT_PTR>(old) > COLOR_MENUBAR + 1) DeleteObject(old);
      EnvlRedraw(e);
      return 0;
    }
    case KVEM_VDIVISIONS: return EnvlSetRedraw(e, e->vDivisions, static_cast<LONG>(l));
    case KVEM_HDIVISIONS: return EnvlSetRedraw(e, e->hDivisions, static_cast<LONG>(l));
    case KVEM_XNEEDSCTRL: return EnvlSetRedraw(e, e->xNeedsCtrl, static_cast<DWORD>(w));
    case KVEM_READONLY: e->readOnly = static_cast<DWORD>(w); return 1;
    case KVEM_NORMALISE: Env_Normalise(e); EnvlRedraw(e); return 1;
    case KVEM_MARKERON:
      if ((w != 0) != (e->markerOn != 0)) {
        e->markerOn = w != 0;
        // Switching the marker on or off puts it at the right limit, so a host has to send
        // KVEM_SETMARKER after KVEM_MARKERON, not before.
        e->marker = e->xMax;
      }
      EnvlRedraw(e);
      return 0;
    case KVEM_SETMARKER:
      e->marker = static_cast<LONG>(l);
      if (e->markerOn) Env_CutAtMarker(e);
      EnvlRedraw(e);
      return 0;
    case KVEM_MARKERWINDOW: e->markerWindow = reinterpret_cast<HWND>(l); return 1;
    case KVEM_GETMARKER:
      if (l) *reinterpret_cast<LONG*>(l) = e->marker;
      return 0;
    default: break;
  }
  return DefWindowProcW(h, m, w, l);
}

}  // namespace

extern "C" BOOL EnvelopeInitialize(HINSTANCE module, LPCWSTR className) {
  WNDCLASSW wc{};
  // Double clicks are reported only with CS_DBLCLKS. The redraw flags repaint everything on a size
  // change, as all points scale with the window.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = EnvlProc;
  // Room for the envelope pointer that EnvlOf reads at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
  wc.lpszClassName = className;
  return RegisterClassW(&wc) != 0;
}

// Fails while windows of the class still exist, so they have to be destroyed first.
extern "C" BOOL EnvelopeTerminate(HINSTANCE module, LPCWSTR className) { return UnregisterClassW(className, module); }
