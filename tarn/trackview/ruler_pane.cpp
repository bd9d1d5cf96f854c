// The rulers as panes of the track view: their strip of the layout, the
// mouse (a left drag scrolls the view with the content following the
// mouse, a right click shows the time-format menu), the format commands
// and the display offset typed at the cursor.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "project/project.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tracks/tempomap.h"

namespace {

constexpr int kRulerPaneFont = 110;
constexpr int kRulerPaneEditFont = 100;
constexpr int kRulerPaneCursor = 110;
constexpr int kRulerPaneModePressed = 1;
constexpr int kRulerPaneModeScrolling = 4;
constexpr DWORD kRulerPaneDragFlag = 0x400;
constexpr int kRulerPaneMaxShift = 16384;
constexpr int kRulerPaneEditChars = 40;
constexpr int kRulerPaneEditWidthChars = 16;
constexpr DWORD kRulerPaneHelpBeats = 37660;
constexpr DWORD kRulerPaneHelpTime = 37600;
constexpr UINT kRulerPaneHelpCommand = 8;

const tKVRULERSERVICES* g_rulerPaneServices = nullptr;
// Stands in while no services are set. Its members are all null, so users test the single function
// they need and not the table.
const tKVRULERSERVICES kRulerPaneNoServices{};

const tKVRULERSERVICES& RulerPane_Services() {
  return g_rulerPaneServices ? *g_rulerPaneServices : kRulerPaneNoServices;
}

int RulerPane_FontHeight() {
  const SIZE* s = KvGetUIFontSize(kRulerPaneFont);
  // 13 pixels is the fallback height when the font's size is not available.
  return s ? static_cast<int>(s->cy) : 13;
}

BOOL RulerPane_TimeRulerShown() {
  const tKVRULERSERVICES& s = RulerPane_Services();
  // Without the service the time ruler counts as shown.
  return s.timeRulerShown ? s.timeRulerShown() : TRUE;
}

// Cuts the pane's strip off the area and shrinks the area by it: from the bottom with
// KVRULER_BOTTOM, otherwise from the top. A height of 0 leaves the area's size unchanged. Only
// left and top of the pane's rectangle are set here.
void RulerPane_Take(tKVTVPANE* pane, RECT* area, int height) {
  pane->width = std::max<int>(1, area->right - area->left);
  pane->height = height;
  pane->rect.left = area->left;
  if (pane->flags & KVRULER_BOTTOM) {
    area->bottom -= height;
    pane->rect.top = area->bottom;
  } else {
    pane->rect.top = area->top;
    area->top += height;
  }
}

int RulerPane_Height(const RECT* area, BOOL shown) {
  const int h = RulerPane_FontHeight();
  // With a 13-pixel font the ruler takes 19 pixels, but only if at least 20 are free, so one
  // always remains for the other panes. A height of 0 hides it, and the paint functions return at
  // once.
  return shown && area->bottom - area->top >= h + 7 ? h + 6 : 0;
}

void RulerPane_Release(tKVTRACKVIEW* view) {
  // Capture held by another window is left alone.
  if (view->window && GetCapture() == view->window) ReleaseCapture();
}

void RulerPane_EndDrag(tKVTRACKVIEW* view) {
  TrackView_StopAutoScroll(view);
  view->state &= ~kRulerPaneDragFlag;
  view->dragMode = 0;
}

// The content follows the mouse; outside the pane the view scrolls by itself.
void RulerPane_DragStep(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int y) {
  if (x < pane->rect.left || x > pane->rect.right) {
    const RECT& inner = TrackView_EventRect(view);
    TrackView_StartAutoScroll(view, x, y, &inner, nullptr, KVTVAS_HORIZONTAL | KVTVAS_UPDATE);
    return;
  }
  // The distance is old minus new position: moving the mouse 10 pixels right gives -10 and shows
  // earlier content. The clamp bounds the distance of a single step.
  const int dx = std::clamp(static_cast<int>(view->mouseDown.x) - x, -kRulerPaneMaxShift, kRulerPaneMaxShift);
  TrackView_ScrollByPixels(view, dx, 0);
  // The anchor moves along with the mouse, so each step scrolls only by the distance since the
  // last one.
  view->mouseDown = POINT{x, y};
}

void RulerPane_ContextMenu(tKVTRACKVIEW* view, BOOL timeRuler) {
  const tKVRULERSERVICES& s = RulerPane_Services();
  if (!s.popupMenu) return;
  // The current format is passed as a menu command, counted from the first format command. The
  // clamp keeps an odd stored value inside the menu's range.
  const UINT chosen = s.popupMenu(
      view, KVCMD_VIEW_RULER_FORMAT_SAMPLES + static_cast<UINT>(std::clamp<LONG>(view->posFormat.format, 0, 18)),
      view == TrackView_Main(), view->menuPoint);
  if (chosen == KVCMD_OPTIONS_SET_TIME_AT_CURSOR ||
      (chosen >= KVCMD_VIEW_RULER_FORMAT_SAMPLES && chosen <= KVCMD_VIEW_RULER_FORMAT_LAST)) {
    // Setting the time at the cursor goes to the time ruler even when the menu was opened on
    // another ruler.
    if (timeRuler || chosen == KVCMD_OPTIONS_SET_TIME_AT_CURSOR)
      TimeRuler_OnCommand(view, view->panes[KVTV_PANE_RULER2], chosen);
    else Ruler_SetTimeFormat(view, view->panes[KVTV_PANE_RULER1], chosen);
  }
}

LRESULT RulerPane_Input(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy, BOOL timeRuler) {
  // The casts to short keep the sign. While the mouse is captured, coordinates can be negative:
  // 0xFFF6 must read as -10, not 65526.
  const int x = static_cast<short>(LOWORD(xy)), y = static_cast<short>(HIWORD(xy));
  const BOOL captured = view->window && GetCapture() == view->window;
  switch (code) {
    case KVTV_INPUT_CONTEXTMENU: RulerPane_ContextMenu(view, timeRuler); return 0;
    case WM_LBUTTONDOWN:
      if (keys & MK_RBUTTON) return 0;
      view->mouseDown = POINT{x, y};
      view->dragMode = kRulerPaneModePressed;
      view->state |= kRulerPaneDragFlag;
      if (view->window) SetCapture(view->window);
      return 0;
    case WM_MOUSEMOVE:
      // A view without a window cannot hold the capture, so its moves are let through; otherwise
      // moves without capture are ignored.
      if (!captured && view->window) return 0;
      // The first move only changes the mode. The anchor stays at the press point, so the next
      // move scrolls by the whole distance since the press.
      if (view->dragMode == kRulerPaneModePressed) {
        TrackView_Invalidate(view, KVTVI_ALL);
        view->dragMode = kRulerPaneModeScrolling;
      } else if (view->dragMode == kRulerPaneModeScrolling && (view->state & kRulerPaneDragFlag)) {
        RulerPane_DragStep(view, pane, x, y);
      }
      return 0;
    case WM_LBUTTONUP:
      // A button release that does not belong to a ruler drag must not end another mode or release
      // its capture.
      if (view->dragMode != kRulerPaneModePressed && view->dragMode != kRulerPaneModeScrolling) return 0;
      RulerPane_Release(view);
      RulerPane_EndDrag(view);
      TrackView_Invalidate(view, KVTVI_ALL);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      if (keys & MK_LBUTTON) return 0;
      if (view->window) SetCapture(view->window);
      TrackView_EnterScrollMode(view);
      return 0;
    case WM_RBUTTONUP:
      if (keys & MK_LBUTTON) return 0;
      RulerPane_Release(view);
      // The only ruler without this menu is a musical one outside the main view.
      if (timeRuler || !(pane->flags & KVRULER_MUSICAL) || view == TrackView_Main())
        TrackView_ShowContextMenu(view, x, y, pane->id, TRUE);
      return 0;
    case KVTV_INPUT_CANCEL:
      RulerPane_EndDrag(view);
      RulerPane_Release(view);
      return 0;
    default: return 0;
  }
}

BOOL RulerPane_HasDigit(LPCWSTR text) {
  for (; *text; ++text)
    if (*text >= u'0' && *text <= u'9') return TRUE;
  return FALSE;
}

DWORD RulerPane_Cursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD) { return kRulerPaneCursor; }

void RulerPane_TimeHelp(tKVTRACKVIEW* view, tKVTVPANE*, int, int) {
  KvHelp_ContextHelp(KVHELP_HTMLHELP, view->window, kRulerPaneHelpTime, kRulerPaneHelpCommand, nullptr);
}

// Where the format goes: the program's default (all of it from the main
// view; an editor keeps the default's display offset) and the project.
void RulerPane_Publish(tKVTRACKVIEW* view) {
  const tKVRULERSERVICES& s = RulerPane_Services();
  if (s.formatChanged) s.formatChanged(view, &view->posFormat, view != TrackView_Main());
}

}  // namespace

// Only the pointer is kept, so the table must live as long as the rulers use it. Passing null goes
// back to the empty table.
void Ruler_SetServices(const tKVRULERSERVICES* services) { g_rulerPaneServices = services; }
const tKVRULERSERVICES& Ruler_Services() { return RulerPane_Services(); }

void Ruler_Layout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* area) { RulerPane_Take(pane, area, RulerPane_Height(area, TRUE)); }

void TimeRuler_Layout(tKVTRACKVIEW*, tKVTVPANE* pane, RECT* area) {
  // Has to be set before RulerPane_Take, which reads it to choose the side; painting later uses
  // the same flag to place ticks and text.
  pane->flags |= KVRULER_BOTTOM;
  RulerPane_Take(pane, area, RulerPane_Height(area, RulerPane_TimeRulerShown()));
}

LRESULT Ruler_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy) {
  return RulerPane_Input(view, pane, code, keys, xy, FALSE);
}

LRESULT TimeRuler_OnInput(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM xy) {
  return RulerPane_Input(view, pane, code, keys, xy, TRUE);
}

void Ruler_Help(tKVTRACKVIEW* view, tKVTVPANE* pane, int, int) {
  KvHelp_ContextHelp(KVHELP_HTMLHELP, view->window,
                     (pane->flags & KVRULER_MUSICAL) ? kRulerPaneHelpBeats : kRulerPaneHelpTime,
                     kRulerPaneHelpCommand, nullptr);
}

int Ruler_SetTimeFormat(tKVTRACKVIEW* view, tKVTVPANE*, UINT command) {
  // Returns 0 for commands that are not formats. The lower bound also keeps the unsigned
  // subtraction below from wrapping around.
  if (command < KVCMD_VIEW_RULER_FORMAT_SAMPLES || command > KVCMD_VIEW_RULER_FORMAT_LAST) return 0;
  view->posFormat.format = static_cast<LONG>(command - KVCMD_VIEW_RULER_FORMAT_SAMPLES);
  TrackView_Invalidate(view, KVTVI_ALL);
  RulerPane_Publish(view);
  return 1;
}

int TimeRuler_OnCommand(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command) {
  if (command == KVCMD_OPTIONS_SET_TIME_AT_CURSOR) {
    // The edit box belongs in the time ruler, so its pane is used whatever pane the command came
    // with.
    TimeRuler_SetTimeAtCursor(view, view->panes[KVTV_PANE_RULER2]);
    return 0;
  }
  return Ruler_SetTimeFormat(view, pane, command);
}

void TimeRuler_SetTimeAtCursor(tKVTRACKVIEW* view, tKVTVPANE* pane) {
  const tKVRULERSERVICES& s = RulerPane_Services();
  // The ruler is shown and the view brought up to date first, because the edit box is placed from
  // the pane's rectangle and the cursor's x read further down.
  if (!RulerPane_TimeRulerShown() && s.frameCommand) s.frameCommand(KVCMD_VIEW_SHOW_TIME_RULER);
  TrackView_ScrollPage(view, 0);
  if (view->window) UpdateWindow(view->window);
  const KvTarn_TempoMap* map = view->project ? Project_GetTempoMap(view->project) : nullptr;
  const LONGLONG timeAtCursor = map ? TempoMapTicksToTime(map, view->cursor) : view->cursor;
  WCHAR text[kRulerPaneEditChars + 1];
  WCHAR before[kRulerPaneEditChars + 1];
  KvNanoTimeToText(text, kRulerPaneEditChars + 1, &view->posFormat, timeAtCursor, FALSE);
  // Keeps the text as it was offered, so that confirming it unchanged leaves the offset alone.
  // Comparing texts avoids taking the rounding of the printed time for an edit.
  std::copy(text, text + kRulerPaneEditChars + 1, before);
  const SIZE* font = KvGetUIFontSize(kRulerPaneFont);
  const int charWidth = font && font->cx > 0 ? static_cast<int>(font->cx) : 7;
  const int h = RulerPane_FontHeight();
  RECT box{TrackView_XAtTime(view, view->cursor), pane->rect.top + 1, 0, pane->rect.top + 1 + h + 2};
  box.right = box.left + kRulerPaneEditWidthChars * charWidth;
  // Near the right edge the box moves left as a whole, keeping its width of 16 characters.
  if (box.right > pane->rect.right - 2) {
    box.left -= box.right - (pane->rect.right - 2);
    box.right = pane->rect.right - 2;
  }
  const int accepted = s.inPlaceEdit ? s.inPlaceEdit(view, &box, kRulerPaneEditFont, text, kRulerPaneEditChars + 1) : 0;
  // The offset is changed from the main view only; elsewhere an accepted text has no effect.
  if (accepted && std::u16string_view(text) != std::u16string_view(before) && view == TrackView_Main()) {
    _kvposfmt plain = view->posFormat;
    // The typed text is parsed without the current offset, otherwise the old offset would be mixed
    // into the new one.
    plain.offset = 0;
    LPCWSTR end = nullptr;
    const LONGLONG parsed = KvTextToNanoTimeToken(text, &plain, FALSE, &end);
    // Text the parser cannot read at all keeps the offset as it was.
    if (end && end != text && RulerPane_HasDigit(text)) {
      // The offset is the real time minus the time to be shown: with the cursor at 10 s and 4 s
      // typed, it becomes 6 s, or 60,000,000 units.
      view->posFormat.offset = timeAtCursor - parsed;
      RulerPane_Publish(view);
    }
  }
  TrackView_Invalidate(view, KVTVI_ALL);
}

void TrackView_ScrollByPixels(tKVTRACKVIEW* view, int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  const long double width = std::max(1, view->mapWidth);
  // Pixels become view units at the current zoom: a visible length of 48000 over 800 pixels makes
  // 10 pixels 600 units. Long double lessens the rounding for long ranges, and a map width below 1
  // counts as 1.
  const LONGLONG dt =
      static_cast<LONGLONG>(std::floor(static_cast<long double>(view->visibleLength) * dx / width + 0.5L));
  TrackView_ScrollBy(view, dt, dy);
}

LONGLONG Ruler_SnapDownToGrid(LONGLONG position, const tKVTRACKVIEW* view) { return TrackView_SnapDown(position, view); }

// The entries are positional, so their order must match tKVTVPANEOPS. The beat and editor rulers
// share layout, input and help and differ only in painting; the time ruler has its own of each and
// shares just the cursor.
const tKVTVPANEOPS g_kvBeatRulerPane = {nullptr, Ruler_Layout, nullptr, Ruler_OnInput, Ruler_PaintBeats,
                                        RulerPane_Cursor, nullptr, nullptr, Ruler_Help};
const tKVTVPANEOPS g_kvTimeRulerPane = {nullptr, TimeRuler_Layout, nullptr, TimeRuler_OnInput, TimeRuler_Paint,
                                        RulerPane_Cursor, nullptr, nullptr, RulerPane_TimeHelp};
const tKVTVPANEOPS g_kvEditorRulerPane = {nullptr, Ruler_Layout, nullptr, Ruler_OnInput, EditorRuler_Paint,
                                          RulerPane_Cursor, nullptr, nullptr, Ruler_Help};
