// The chopper view: a track view whose time axis is the shown track's media
// time (100 ns). Its set-up, the owner and query tables, the event area
// (the media's waveform, the selection, the mouse) and the keys.
#include <algorithm>
#include <vector>

#include "docked/chopper.h"
#include "platform/gdi.h"
#include "platform/win32.h"
#include "playback/playctl.h"
#include "playback/previewctl.h"
#include "playback/trackgraph.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/exteditor.h"
#include "shell/frame.h"
#include "shell/keys.h"
#include "tarnk/core/text/timetext.h"
#include "res/commandids.h"
#include "shell/appservices.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/eventarea.h"
#include "trackview/paintlist.h"
#include "trackview/timebars.h"
#include "trackview/clipboard.h"
#include "trackview/trackview.h"

namespace {

// The event area's tool slot in the chopper view.
constexpr int kChopViewTool = 5;
// The pane the arrow strip takes (the main view's region bar).
constexpr int kChopArrowPane = 10;
// Hit codes of the selection: its start edge, its end edge, inside.
constexpr DWORD kChopHitStart = 253, kChopHitEnd = 254, kChopHitInside = 255;
// Drag modes.
constexpr int kChopIdle = 0, kChopPressed = 1, kChopDragOut = 4, kChopPressedTime = 16, kChopTimeDrag = 17;
// The right button pressed inside the selection, and its drag-out.
constexpr int kChopRightPressed = 2, kChopRightDragOut = 5;
// The cursor over the chopper while its selection is dragged out.
constexpr WORD kChopDragCursor = 15;
constexpr UINT kChopContextMenu = 959;
constexpr UINT kChopMenuFlags = 2;  // TPM_RIGHTBUTTON

tKVTRACK* ChopView_Track() { return Chopper_GetTrack(); }

// A create callback must return nonzero: ChopView_Setup takes zero as failure and throws the whole
// view away. The event area has nothing to allocate, so it just succeeds.
int ChopArea_Create(tKVTRACKVIEW*, tKVTVPANE*, int destroy) {
  (void)destroy;
  return 1;
}

// Takes the rectangle as it stands and does not shrink it, unlike the arrow strip's layout, which
// cuts its own height off the top. mapWidth stays at 1 or more even when the pane has no width.
void ChopArea_Layout(tKVTRACKVIEW* view, tKVTVPANE* pane, RECT* remaining) {
  pane->rect = *remaining;
  pane->width = remaining->right - remaining->left;
  pane->height = remaining->bottom - remaining->top;
  view->mapWidth = std::max(pane->width, 1);
}

// Names the part of the selection under x; the height of the pointer does not matter. Without a
// selection, or with a pane of no width, there is nothing to hit and the result is 0.
DWORD ChopView_HitTest(tKVTRACKVIEW* view, tKVTVPANE* pane, int x, int) {
  if (view->selection == 0 || pane->width <= 0) return 0;
  // The selection length is signed, with the cursor at the end where it began. Cursor 500 with
  // selection -200 becomes start 300, length 200, so the tests below can assume start comes first.
  LONGLONG start = view->cursor, length = view->selection;
  if (length < 0) {
    start += length;
    length = -length;
  }
  // The grab zone is four pixels expressed in media time, rounded to the nearest unit. With
  // 10,000,000 units visible over 1000 pixels it is (40,000,000 + 500) / 1000 = 40,000 units, or 4
  // ms.
  LONGLONG zone = (view->visibleLength * 4 + pane->width / 2) / std::max(pane->width, 1);
  // A third of the length is the most each edge may claim, so a short selection keeps a middle
  // that can be dragged out. At length 90,000 the zone is at most 30,000, which leaves the middle
  // 30,000 as inside.
  zone = std::min(zone, length / 3);
  const LONGLONG t = TrackView_TimeAtX(view, x);
  if (t >= start - zone && t <= start + zone) return kChopHitStart;
  if (t >= start + length - zone && t <= start + length + zone) return kChopHitEnd;
  if (t > start && t < start + length) return kChopHitInside;
  return 0;
}

// The waveform of the visible part of the media, one peak column a pixel.
void ChopArea_PaintWave(tKVTRACKVIEW* view, tKVMEDIA* media, const RECT& area, HDC dc) {
  tKVMEDIASTREAM* stream = Media_FindStream(media, KVMEDIASTREAM_AUDIO);
  const auto* format = stream ? reinterpret_cast<const WAVEFORMATEX*>(stream->format) : nullptr;
  // The sample rate and the visible length must be positive before the conversions below mean
  // anything. An unknown format or an empty stream simply leaves the background.
  if (!format || format->nSamplesPerSec == 0 || stream->length <= 0 || view->visibleLength <= 0) return;
  // Columns stop at the end of the media or of the pane, whichever comes first.
  const int right = std::min<int>(area.right, TrackView_XAtTime(view, stream->length));
  const int columns = right - area.left;
  if (columns <= 0) return;
  const LONGLONG rate = format->nSamplesPerSec;
  // Media time becomes a sample frame index: 5,000,000 units (half a second) at 44,100 Hz gives
  // frame 22,050.
  const LONGLONG first = view->visibleStart * rate / 10'000'000;
  const LONGLONG frames = TrackView_TimeAtX(view, right) * rate / 10'000'000 - first;
  const int channels = std::clamp<int>(format->nChannels, 1, 2);
  // Two values for each channel in each column: 800 columns of stereo take 3200 entries. They
  // start at zero.
  std::vector<SHORT> peaks(static_cast<size_t>(columns) * static_cast<size_t>(channels) * 2, 0);
  // At least one frame is asked for, even when zoomed in so far that the range rounds down to
  // none. The result may be fewer columns than requested, and the body rectangle is then narrowed
  // to what was filled.
  const int filled = TrackView_ReadPeaks(stream, first, std::max<LONGLONG>(frames, 1), columns, peaks.data());
  if (filled <= 0) return;
  const RECT body{area.left, area.top, area.left + filled, area.bottom};
  const LONG scale = TrackView_WaveformFullScale(view->ampZoomLevel);
  TrackView_PaintBodyLines(dc, peaks.data(), &body, channels, filled, scale, RGB(64, 128, 208), scale, TRUE);
}

// Paints in layers, and the order matters: background, waveform, inverted selection, the area past
// the media, then the cursor on top. Inverting needs the waveform already drawn so that it shows
// through the selection. The clip rectangle is not used, so the whole area is redrawn each time.
void ChopArea_Paint(tKVTRACKVIEW* view, tKVTVPANE* pane, HDC dc, const RECT* clip) {
  RECT area = pane->rect;
  FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
  tKVTRACK* track = ChopView_Track();
  // Offline media and tracks that are not audio get no waveform, but the selection and the cursor
  // are still drawn over the plain background.
  if (track && track->media && !(track->media->flags & KVMEDIA_OFFLINE) && track->streamKind == KVSTREAM_AUDIO)
    ChopArea_PaintWave(view, track->media, area, dc);
  // The selection over the media.
  if (view->selection != 0) {
    LONGLONG start = view->cursor, length = view->selection;
    if (length < 0) {
      start += length;
      length = -length;
    }
    // The ends are cut to the pane because the selection may reach beyond the visible time. One
    // scrolled wholly out of view ends with right not above left and is skipped.
    RECT sel{std::max<LONG>(TrackView_XAtTime(view, start), area.left), area.top,
             std::min<LONG>(TrackView_XAtTime(view, start + length), area.right), area.bottom};
    if (sel.right > sel.left) InvertRect(dc, &sel);
  }
  // Right of the media: hatched.
  const int end = TrackView_XAtTime(view, view->projectEnd);
  if (end < area.right) {
    // The left side is held at the pane's edge for the case where the media's end has been
    // scrolled off to the left.
    RECT rest{std::max<LONG>(end, area.left), area.top, area.right, area.bottom};
    FillRect(dc, &rest, GetSysColorBrush(COLOR_BTNSHADOW));
  }
  // The cursor.
  const int cx = TrackView_XAtTime(view, view->cursor);
  if (cx >= area.left && cx < area.right) {
    RECT line{cx, area.top, cx + 1, area.bottom};
    FillRect(dc, &line, GetSysColorBrush(COLOR_WINDOWTEXT));
  }
  (void)clip;
}

// Just the two edges get a cursor of their own; the inside of the selection yields 0, as a miss
// does.
DWORD ChopArea_Cursor(tKVTRACKVIEW*, tKVTVPANE*, DWORD hit) { return hit == kChopHitStart || hit == kChopHitEnd ? 13 : 0; }

// Holding Shift turns snapping off: GetKeyState returns a negative value while the key is down.
LONGLONG ChopView_SnapTime(tKVTRACKVIEW* view, LONGLONG t) {
  return GetKeyState(VK_SHIFT) < 0 ? t : TrackView_SnapTime(view, nullptr, t);
}

// Menu 959 at the screen point: what needs a selection is grayed without
// one, the editing applications follow; the chosen command runs as the
// chopper's own.
void ChopView_ContextMenu(tKVTRACKVIEW* view, int screenX, int screenY) {
  HMENU menu = UI_LoadPopupMenu(kChopContextMenu, 0);
  if (!menu) return;
  // EnableMenuItem looks the items up by command id, so their places in the menu can change
  // freely.
  const UINT state = MF_BYCOMMAND | (view->selection == 0 ? MF_GRAYED : MF_ENABLED);
  for (UINT id : {static_cast<UINT>(KVCMD_EDIT_COPY), static_cast<UINT>(KVCMD_VIEW_ZOOM_TO_LOOP),
                  static_cast<UINT>(KVCMD_CHOPPER_CHOP_TO_NEW_TRACK)})
    EnableMenuItem(menu, id, state);
  Snap_UpdateMenu(menu, view);
  // The grid preference is handed over as a low and a high 32-bit half; a value of 0x100000002
  // would go as 2 and 1.
  const ULONGLONG grid = static_cast<ULONGLONG>(g_kvPrefs.chopperGrid);
  Snap_CheckGridMenu(menu, static_cast<DWORD>(grid), static_cast<DWORD>(grid >> 32));
  Frame_AppendRecentItems(menu, 0);
  tKVLIST* const keys[1] = {Keys_Table(KVKEYS_CHOPPER)};
  Keys_AppendKeyNamesToMenu(menu, keys, 1, TRUE);
  const POINT at{screenX, screenY};
  // The point must be in screen coordinates. A result of 0 means that no command was chosen.
  const UINT command = UI_TrackPopupMenu(view->window, menu, &at, kChopMenuFlags);
  if (command) ChopView_OnCommand(view, KVTV_PANE_EVENTS, command, 0);
}

// Runs the drags as a state machine on dragMode. A press records the hit and the point, a move
// past the threshold turns the press into a drag-out or a time drag, and the release finishes it
// or treats it as a click. The left and right buttons have separate modes, and each ignores the
// other's messages while the other one is dragging.
LRESULT ChopView_OnMouse(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM keys, LPARAM l) {
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  switch (code) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // A left press during a right-button drag must not overwrite the mode, the hit code or the
      // press point which that drag still needs.
      if (view->dragMode == kChopRightPressed || view->dragMode == kChopRightDragOut) return 0;
      TrackView_EnterScrollMode(view);
      const DWORD hit = ChopView_HitTest(view, pane, x, y);
      // The hit is fixed at the press. Later moves and the release go by this code and not by what
      // lies under the pointer then.
      view->hotCode = hit;
      view->mouseDown = POINT{x, y};
      if (code == WM_LBUTTONDBLCLK) {
        // A double click selects the whole media. The mode goes idle so that the button release
        // that follows is not taken for a click, which would collapse the new selection.
        TrackView_SetSelection(view, 0, view->projectEnd);
        view->dragMode = kChopIdle;
      } else {
        // A press inside may become a drag-out of the piece; a press anywhere else, the edges
        // included, may start a new selection.
        view->dragMode = hit == kChopHitInside ? kChopPressed : kChopPressedTime;
      }
      SetCapture(view->window);
      return 0;
    }
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      // Inside the selection the right button drags the piece out too.
      if (view->dragMode != kChopIdle || (keys & MK_LBUTTON)) return 0;
      TrackView_EnterScrollMode(view);
      view->hotCode = ChopView_HitTest(view, pane, x, y);
      view->mouseDown = POINT{x, y};
      // A right press outside the selection leaves the mode idle and takes no capture, so its
      // release only opens the menu.
      if (view->hotCode == kChopHitInside) {
        view->dragMode = kChopRightPressed;
        SetCapture(view->window);
      }
      return 0;
    case WM_MOUSEMOVE:
      // A move counts only while the button that started the drag is still held.
      if (view->dragMode == kChopRightPressed || view->dragMode == kChopRightDragOut) {
        if (!(keys & MK_RBUTTON)) return 0;
      } else if (!(keys & MK_LBUTTON)) {
        return 0;
      }
      if ((view->dragMode == kChopPressed || view->dragMode == kChopRightPressed) && view->hotCode == kChopHitInside) {
        // The right button has to travel twice as far, since a small slip during a right click
        // should still open the menu. With a threshold of 4, the left button starts the drag at 5
        // pixels and the right one at 9.
        const int distance = view->dragThresholdX * ((keys & MK_RBUTTON) ? 2 : 1);
        if (std::abs(x - view->mouseDown.x) > distance || std::abs(y - view->mouseDown.y) > distance) {
          // The mode changes only if the drag-out really begins. If it is refused, the mode stays
          // pressed and the next move past the threshold tries again.
          const int dragging = view->dragMode == kChopRightPressed ? kChopRightDragOut : kChopDragOut;
          if (ChopView_BeginDragOut(view)) view->dragMode = dragging;
        }
      }
      // Not an else branch: the move that begins the drag also handles its first position.
      if (view->dragMode == kChopDragOut || view->dragMode == kChopRightDragOut) {
        // Over the chopper itself nothing takes the piece; elsewhere the
        // frame asks the view under the pointer.
        const POINT at{x, y};
        if (PtInRect(&pane->rect, at))
          SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(kChopDragCursor)));
        else
          ChopView_DragOutTo(view, x, y);
        return 0;
      }
      // Sideways movement alone starts a selection, and it must exceed twice the threshold: 9
      // pixels for a threshold of 4. The selection is anchored where the button went down, so the
      // distance already covered is not lost.
      if (view->dragMode == kChopPressedTime && std::abs(x - view->mouseDown.x) > 2 * view->dragThresholdX) {
        TrackView_BeginSelectionAt(view, FALSE, view->mouseDown.x, 0);
        view->dragMode = kChopTimeDrag;
      }
      if (view->dragMode == kChopTimeDrag) TrackView_DragSelectionTo(view, x, y, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      // The right-button drag ends with its own button, so the capture has to survive a left
      // release.
      if (view->dragMode == kChopRightPressed || view->dragMode == kChopRightDragOut) return 0;
      if (view->dragMode == kChopDragOut) {
        const POINT at{x, y};
        // TRUE is also what the cancel input passes, so letting go over the chopper itself ends
        // the drag as a cancel does.
        ChopView_EndDragOut(view, PtInRect(&pane->rect, at) != FALSE, x, y);
      } else if (view->dragMode == kChopTimeDrag) {
        TrackView_EndSelectionDrag(view, x, y);
        TrackView_FinishSelectionDrag(view, FALSE);
      } else if (view->dragMode == kChopPressed || view->dragMode == kChopPressedTime) {
        LONGLONG start = view->cursor, length = view->selection;
        if (length < 0) {
          start += length;
          length = -length;
        }
        LONGLONG t = TrackView_TimeAtX(view, x);
        // A click in an edge's grab zone aims at the edge itself and not at the pixel's time. The
        // result is then snapped, and clamped last so that snapping cannot carry it outside the
        // media.
        if (view->hotCode == kChopHitStart) t = start;
        else if (view->hotCode == kChopHitEnd) t = start + length;
        t = std::clamp<LONGLONG>(ChopView_SnapTime(view, t), 0, view->projectEnd);
        // Shift keeps the cursor as the anchor and stretches the selection to the click, with a
        // sign: cursor 1000 and a click at 400 give -600. Since Shift also turns snapping off,
        // this end lands exactly where clicked.
        if (keys & MK_SHIFT) TrackView_SetCursorAndSelection(view, view->cursor, t - view->cursor, KVTVSEL_SEEK);
        else TrackView_SetCursorAndSelection(view, t, 0, KVTVSEL_SEEK);
      }
      // The mode is idle before the capture goes, because ReleaseCapture sends WM_CAPTURECHANGED
      // before it returns.
      view->dragMode = kChopIdle;
      if (GetCapture() == view->window) ReleaseCapture();
      TrackView_StopAutoScroll(view);
      return 0;
    }
    case WM_RBUTTONUP: {
      if (keys & MK_LBUTTON) return 0;
      // Kept in a local because the mode is reset before the menu test below, which has to tell a
      // plain click from a finished drag-out.
      const int mode = view->dragMode;
      if (mode == kChopRightDragOut) {
        const POINT at{x, y};
        ChopView_EndDragOut(view, PtInRect(&pane->rect, at) != FALSE, x, y);
      }
      if (mode == kChopRightPressed || mode == kChopRightDragOut) {
        view->dragMode = kChopIdle;
        if (GetCapture() == view->window) ReleaseCapture();
        TrackView_StopAutoScroll(view);
      }
      // A plain right click opens the menu.
      if (mode == kChopIdle || mode == kChopRightPressed)
        TrackView_ShowContextMenu(view, x, y, (static_cast<DWORD>(KVTV_PANE_EVENTS) << 16) | ChopView_HitTest(view, pane, x, y),
                                  TRUE);
      return 0;
    }
    // Here the coordinates are used as a screen point, whereas the button and move messages are
    // compared with the pane's rectangle.
    case KVTV_INPUT_CONTEXTMENU: ChopView_ContextMenu(view, x, y); return 0;
    case KVTV_INPUT_CANCEL:
      // TRUE gives the selection drag up; the normal release passes FALSE.
      if (view->dragMode == kChopTimeDrag) TrackView_FinishSelectionDrag(view, TRUE);
      if (view->dragMode == kChopDragOut || view->dragMode == kChopRightDragOut) ChopView_EndDragOut(view, TRUE, x, y);
      view->dragMode = kChopIdle;
      return 0;
    case KVTV_INPUT_AUTOSCROLL:
      // While scrolling, the pointer may lie outside the pane. Its x is held at the pane's edge,
      // so the drag goes on at the edge of the visible time: x 950 in a pane ending at 800 counts
      // as 800.
      if (view->dragMode == kChopDragOut || view->dragMode == kChopRightDragOut) {
        const int cx = std::clamp<int>(x, pane->rect.left, pane->rect.right);
        ChopView_DragOutTo(view, cx, y);
      } else if (view->dragMode == kChopTimeDrag) {
        const int cx = std::clamp<int>(x, pane->rect.left, pane->rect.right);
        TrackView_DragSelectionTo(view, cx, y, FALSE);
      }
      return 0;
    default: return 0;
  }
}

// Handles key commands only, with the command id in the low word of w. It goes the same way as a
// command from the context menu.
LRESULT ChopArea_Hook(tKVTRACKVIEW* view, tKVTVPANE*, UINT code, WPARAM w, LPARAM) {
  if (code != KVTV_HOOK_KEYCOMMAND) return 0;
  return ChopView_OnCommand(view, KVTV_PANE_EVENTS, static_cast<UINT>(w & 0xFFFF), 0);
}

// The entries are matched by position, so their order must follow the fields of tKVTVPANEOPS. A
// null entry means the event area does not supply that callback.
const tKVTVPANEOPS kChopAreaOps = {ChopArea_Create, ChopArea_Layout, ChopView_HitTest, ChopView_OnMouse,
                                   ChopArea_Paint,  ChopArea_Cursor, nullptr,          ChopArea_Hook,
                                   nullptr};

// Owner table.
LRESULT ChopOwner_Command(tKVTRACKVIEW* view, WPARAM id, LPARAM) {
  // The low word is the command and the high word goes along as the last argument. Unlike the key
  // hook and the menus, this uses the pane that has the focus.
  return ChopView_OnCommand(view, view->focusPane, LOWORD(id), HIWORD(id));
}

// Edit messages: Copy takes the chopper's selection; Paste and Undo act on
// the main view, where the events land.
LRESULT ChopOwner_Clipboard(tKVTRACKVIEW*, UINT msg, WPARAM wParam, LPARAM lParam) {
  tKVTRACKVIEW* main = TrackView_Main();
  switch (msg) {
    case WM_COPY: ChopView_Copy(); return 0;
    case WM_PASTE:
    case WM_UNDO: return main ? TrackView_ClipboardMessage(main, msg, wParam, lParam) : 0;
    default: return 0;
  }
}

// Does nothing while KVTVS_SELDRAG is set, which spares the main view a full repaint at every step
// of a drag. While linked, the unsigned selection length is also stored as the arrow's own, so the
// arrow keeps that length if the link is dropped.
void ChopOwner_SelectionChanged(tKVTRACKVIEW* view, DWORD) {
  if (view->state & KVTVS_SELDRAG) return;
  if (tKVCHOPPERWND* self = Chopper_Record(); self && ChopView_IsLinked()) {
    self->arrowLength = view->selection < 0 ? -view->selection : view->selection;
  }
  Chopper_UpdateMainMarks();
  Chopper_OnUpdate(0, 0);
  TrackView_Invalidate(view, KVTVI_PANE10);
}

void ChopOwner_LoopChanged(tKVTRACKVIEW*, int) { Chopper_UpdateMainMarks(); }

// Either buffer may be null if that form is not wanted; one that is given must have room for 64
// characters.
void ChopOwner_PositionText(tKVTRACKVIEW* view, LONGLONG time, LPWSTR text, LPWSTR shortText) {
  if (text) KvNanoTimeToText(text, 64, &view->posFormat, time, FALSE);
  if (shortText) KvNanoTimeToText(shortText, 64, &view->posFormat, time, TRUE);
}

const tKVTVOWNEROPS kChopOwner = {nullptr, ChopOwner_Command, nullptr, ChopOwner_Clipboard, nullptr, nullptr,
                                  nullptr, nullptr, ChopOwner_SelectionChanged, ChopOwner_LoopChanged,
                                  ChopOwner_PositionText, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void ChopQuery_Play(tKVTRACKVIEW* view, int fromStart) { ChopView_StartPreview(view, fromStart); }
int ChopQuery_Stop(tKVTRACKVIEW* view, int take) { return ChopView_StopPreview(view, take); }
void ChopQuery_Seek(tKVTRACKVIEW* view, LONGLONG) { ChopView_OnCursorMoved(view, -1); }
const tKVTVQUERYOPS kChopQueries = {ChopQuery_Play, ChopQuery_Stop, ChopQuery_Seek, nullptr,
                                    nullptr,        nullptr,        nullptr,        nullptr};

// The same operations fill each listed slot, so the event area behaves alike whichever of these
// tools is picked.
const tKVTVPANEOPS* const kChopTools[KVTV_TOOLS] = {&kChopAreaOps, &kChopAreaOps, &kChopAreaOps,
                                                    &kChopAreaOps, &kChopAreaOps, &kChopAreaOps,
                                                    &kChopAreaOps, &kChopAreaOps, &kChopAreaOps};

}  // namespace

// Builds the view for the dock's private record and returns 0, or -1 on failure. The general
// set-up runs first, because the lines after it replace pane operations and flags it has put in
// place.
int ChopView_Setup(tKVDOCKWND* dock) {
  auto* self = static_cast<tKVCHOPPERWND*>(Dock_Private(dock));
  auto* view = new (std::nothrow) tKVTRACKVIEW;
  if (!view) return -1;
  TrackView_InitData(view, dock->frame);
  TrackView_SetTables(view, &kChopOwner, &kChopQueries);
  TrackView_SetupPanes(view, kChopTools);
  // Only the arrow strip, the ruler, the scroll bar and the media: the rest
  // stay empty.
  for (int i : {KVTV_PANE_TRACKLIST, KVTV_PANE_VSCROLL, KVTV_PANE_MARKERS, KVTV_PANE_TEMPO, KVTV_PANE_RULER2,
                KVTV_PANE_VIDEO, KVTV_PANE_TIMEDISPLAY, KVTV_PANE_TIMEMARKERS, 12, 13, KVTV_PANE_BUSSCROLL,
                KVTV_PANE_BUSES}) {
    view->panes[i]->ops = &g_kvTvEmptyPane;
    view->panes[i]->flags &= ~KVTVP_OVERLAYS;
  }
  view->panes[KVTV_PANE_RULER1]->ops = &g_kvEditorRulerPane;
  view->panes[kChopArrowPane]->ops = &g_kvChopArrowPane;
  view->panes[kChopArrowPane]->flags &= ~KVTVP_OVERLAYS;
  view->showMarkers = view->showSecondMarkers = view->showRegionBand = 0;
  view->tool = kChopViewTool;
  view->panes[KVTV_PANE_EVENTS]->ops = view->tools[kChopViewTool];
  view->project = nullptr;
  view->loopFollowsSelection = 1;
  // The format is copied once, so a later change in the main view does not arrive through this
  // line.
  if (tKVTRACKVIEW* main = TrackView_Main()) view->posFormat = main->posFormat;
  // An empty time range to begin with: ChopArea_PaintWave draws nothing while the visible length
  // is 0.
  view->visibleStart = view->visibleLength = 0;
  view->projectEnd = 0;
  // Starts at pane 1 and wraps round, so pane 0 is created last; with four panes the order would
  // be 1, 2, 3, 0.
  for (int i = 1; i <= KVTV_PANES; ++i) {
    tKVTVPANE* pane = view->panes[i % KVTV_PANES];
    if (pane->ops && pane->ops->create && !pane->ops->create(view, pane, 0)) {
      TrackView_TeardownPanes(view);
      delete view;
      return -1;
    }
  }
  // The record learns of the view only after every pane was created, so a failed set-up leaves no
  // pointer to a deleted view.
  self->view = view;
  self->arrowLength = 0;
  return 0;
}

// Plays the selection, or from the cursor to the media's end if nothing is selected. It returns
// silently without usable audio media or while recording, and sets the view's following flag only
// once the preview has started.
void ChopView_StartPreview(tKVTRACKVIEW* view, int fromStart) {
  tKVTRACK* track = ChopView_Track();
  if (!view || !track || !track->media || (track->media->flags & KVMEDIA_OFFLINE) || PlayCtl_IsRecording()) return;
  if (track->streamKind != KVSTREAM_AUDIO) return;
  tKVMEDIASTREAM* stream = Media_FindStream(track->media, KVMEDIASTREAM_AUDIO);
  // Other playback is stopped first, and a nonzero result from that gives up the preview.
  if (!stream || PlayCtl_StopAll(0) != 0) return;
  const LONGLONG end = stream->length;
  LONGLONG start = view->cursor, length = view->selection;
  if (length < 0) {
    start += length;
    length = -length;
  }
  if (fromStart) start = 0;
  // An empty selection plays from its start to the media's end.
  if (length == 0) length = end - start;
  BOOL loop = g_kvPrefs.chopperLoopPlay;
  LONGLONG loopStart = view->loopStart, loopLength = view->loopLength;
  // A loop under 100,000 units (10 ms) counts as none and is replaced by the whole stream. A loop
  // of 50,000 units, 5 ms, is therefore widened to run from 0 to the end.
  if (loop && (loopLength < 0 || loopLength < 100'000)) {
    loopStart = 0;
    loopLength = end;
  }
  // Playback starting behind the loop would never reach its end, so it runs once to the end of the
  // media. With a loop from 0 to 3 s, a start at 4 s and 10 s of media, the length becomes 6 s.
  if (loop && start > loopStart + loopLength) {
    loop = FALSE;
    length = end - start;
  }
  // Reached with nothing to play when the cursor stands at or past the end of the media.
  if (length <= 0) return;
  PlayCtl_SetPreviewContext(track);
  if (SUCCEEDED(PlayCtl_StartPreview(stream, view, start, length, loopStart, loopLength, loop, 1.0, 0, 0)))
    view->following = 1;
}

// Returns whether the view was following a preview before the call, so the flag is read before it
// is cleared. A null view is allowed and gives 0.
int ChopView_StopPreview(tKVTRACKVIEW* view, int takePosition) {
  (void)takePosition;
  const int following = view && view->following;
  if (view && PlayCtl_IsPreviewing()) {
    PlayCtl_StopPreview(1);
    AudioReader_CancelAll();
  }
  if (view) view->following = 0;
  return following;
}

// The seek query ends here without effect, so moving the cursor does not restart a running
// preview.
void ChopView_OnCursorMoved(tKVTRACKVIEW*, LONGLONG) {}

// Hands the lengths of the arrow and the selection to the main view as ticks, counted at the
// chopper's own tempo. Call it after anything that changes either length or the link between them.
void Chopper_UpdateMainMarks() {
  tKVCHOPPERWND* self = Chopper_Record();
  tKVTRACKVIEW* main = TrackView_Main();
  if (!self || !self->view || !Chopper_GetTrack()) return;
  // Without a positive tempo 120 BPM is assumed, where one beat lasts 5,000,000 units; a selection
  // of one second then marks two beats.
  const double tempo = self->view->absoluteTempo > 0 ? self->view->absoluteTempo : 120.0;
  const LONGLONG selection = self->view->selection < 0 ? -self->view->selection : self->view->selection;
  // The same choice as in ChopArrow_Current, so the main view's mark agrees with the arrow in the
  // strip.
  const LONGLONG arrow = ChopView_IsLinked() ? selection : self->arrowLength;
  if (main) {
    main->chopperArrowTicks = TimeToTicksAtBpm(tempo, arrow);
    main->chopperSelectionTicks = TimeToTicksAtBpm(tempo, selection);
    TrackView_Invalidate(main, KVTVI_ALL);
  }
  // The chopper's own tempo bar is redrawn even when there is no main view.
  TrackView_Invalidate(self->view, KVTVI_TEMPOBAR);
}
