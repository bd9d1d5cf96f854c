// The event area's hook: keys resolved through the view's key bindings and
// the key-binding layer's commands, run as transport, cursor, focus, edit,
// track, marker, tempo and time-field commands. Beside it the view's media
// keys and the focus moves between its panes.
#include "host/services.h"
#include "media/mediarefresh.h"
#include "platform/window/input.h"
#include "prefs/prefs.h"
#include "project/project.h"
#include "project/projlock.h"
#include "res/commandids.h"
#include "shell/keys.h"
#include "trackview/busheader.h"
#include "trackview/eventarea.h"
#include "trackview/markerbar.h"
#include "trackview/tempobar.h"
#include "trackview/timebars.h"
#include "trackview/timedisplay_pane.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_commands.h"
#include "tracks/media.h"
#include "trackview/trackview_commands.h"
#include "trackview/trackview_evedits.h"

namespace {

constexpr UINT kHookKeyDown = 256;
constexpr DWORD kHookChordUpdate = 0x20000u;
constexpr DWORD kHookPeaksUpdate = 0x200u;
// Modifier bits of a key-binding command's wParam.
constexpr WPARAM kHookShiftBit = 1u << 17;
constexpr WPARAM kHookCtrlBit = 1u << 18;

bool Hook_In(UINT id, UINT first, UINT last) { return id >= first && id <= last; }

bool Hook_BusHeaderFocus(tKVTRACKVIEW* view) { return view->busArea && view->busArea->busFocus; }

void Hook_ToFrame(tKVTRACKVIEW* view, UINT command) {
  if (HWND frame = Host_FrameWindow())
    SendMessageW(frame, WM_COMMAND, command, reinterpret_cast<LPARAM>(view->window));
}

// Play toggles: stop, and when nothing played, start.
void Hook_TogglePlay(tKVTRACKVIEW* view, UINT command, bool shift) {
  const tKVTVQUERYOPS* q = view->queries;
  if (!q) return;
  if (q->stop && q->stop(view, view->dragMode != 0 ? 1 : 0)) return;
  if (q->play) q->play(view, shift || command == 40317 ? 1 : 0);
}

tKVTRACK* Hook_FocusTrack(const tKVTRACKVIEW* view) {
  return view->focusTrack >= 0 ? TrackView_GetRowTrack(view, view->focusTrack) : nullptr;
}

// Commands that run while a drag runs too; TRUE when taken.
BOOL Hook_AnyDrag(tKVTRACKVIEW* view, UINT command, bool shift) {
  if (Hook_In(command, 40301, 40308) || command == 40310 || command == 40314 || command == 40315) {
    Hook_ToFrame(view, command);
    return TRUE;
  }
  if (command == 40316 || command == 40317) {
    Hook_TogglePlay(view, command, shift);
    return TRUE;
  }
  if (Hook_In(command, 41310, 41319)) {
    TrackView_RulerCommand(view, view->panes[KVTV_PANE_MARKERS], command, nullptr, nullptr);
    return TRUE;
  }
  // A nudge during a drag moves the pointer, so the drag follows it.
  if (command == KVCMD_TRACK_VIEW_NUDGE_LEFT_BY_PIXELS || command == KVCMD_TRACK_VIEW_NUDGE_RIGHT_BY_PIXELS) {
    TrackView_NudgeSelectedEvents(view, command == KVCMD_TRACK_VIEW_NUDGE_LEFT_BY_PIXELS ? -1 : 1, 0);
    return TRUE;
  }
  if (command == KVCMD_EDIT_SELECT_LOOP) {
    LONGLONG start = 0, length = 0;
    TrackView_GetLoopRegion(view, &start, &length);
    TrackView_SetSelection(view, start, length);
    return TRUE;
  }
  return FALSE;
}

bool Hook_IsEditCommand(UINT c) {
  static constexpr UINT kEdit[] = {992,   40206, 40213, 41101, 41108, 41114, 41116, 41650, 41651, 50666,
                                   50667, 50705, 50743, 50744, 50767, 50774, 50788, 51112, 51113};
  for (UINT e : kEdit)
    if (e == c) return true;
  return Hook_In(c, 41448, 41451) || Hook_In(c, 42949, 42952);
}

bool Hook_IsTrackCommand(UINT c) {
  static constexpr UINT kTrack[] = {5309, 20839, 41153, 41155, 41158, 50669, 50747, 51013, 51014, 51159};
  for (UINT t : kTrack)
    if (t == c) return true;
  return Hook_In(c, 40140, 40142);
}

bool Hook_IsFrameCommand(UINT c) {
  static constexpr UINT kFrame[] = {40216, 40220, 40221, 40222, 40224, 40225, 40226, 40227, 40228, 40400,
                                    40401, 40402, 42900, 42901, 50615, 50616, 50877, 51021};
  for (UINT f : kFrame)
    if (f == c) return true;
  return false;
}

// The cursor to a time with length 0, then into view.
void Hook_CursorTo(tKVTRACKVIEW* view, LONGLONG time, DWORD flags) {
  TrackView_SetCursorAndSelection(view, time, 0, flags);
  TrackView_ScrollPage(view, 15);
}

// Commands that need no drag; TRUE when taken.
BOOL Hook_NoDrag(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, bool shift) {
  const bool extend = shift || (command & 1);
  if (Hook_IsEditCommand(command)) {
    TrackView_ExecuteCommand(view, pane, command, nullptr);
    return TRUE;
  }
  if (Hook_IsTrackCommand(command)) {
    TrackView_OnCommand(view, KVTV_PANE_EVENTS, command, 0, Hook_FocusTrack(view), view->focusTrack);
    return TRUE;
  }
  if (Hook_IsFrameCommand(command)) {
    TrackView_FrameCommand(view, command);
    return TRUE;
  }
  if (Hook_In(command, 30100, 30107)) {
    const bool frames = command >= 30102 && command <= 30103 ? true : command >= 30106;
    const int dir = command < 30104 ? -1 : 1;
    // Pixel steps leave the transport alone; frame steps seek.
    TrackView_MoveCursorByPixels(view, dir, extend, frames ? TRUE : FALSE);
    return TRUE;
  }
  if (Hook_In(command, 30108, 30111)) {
    TrackView_MoveCursorBy(view, command < 30110 ? -100 : 100, extend, TRUE);
    return TRUE;
  }
  if (Hook_In(command, 30112, 30115)) {
    LONGLONG end = view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
    Hook_CursorTo(view, command < 30114 ? 0 : end, extend ? 0x11u : 0x1u);
    return TRUE;
  }
  if (Hook_In(command, 30116, 30119)) {
    TrackView_GoToEdge(view, command < 30118 ? -1 : 1, extend, FALSE);
    return TRUE;
  }
  if (Hook_In(command, 30120, 30123)) {
    BOOL found = FALSE;
    const LONGLONG t = TrackView_FindSnapMarker(view, view->cursor, command < 30122 ? -1 : 1, &found);
    if (found) Hook_CursorTo(view, t, extend ? KVTVSEL_EXTEND : 0);
    return TRUE;
  }
  if (Hook_In(command, 30124, 30127)) {
    const LONGLONG t = Track_StepSegmentBoundary(view, view->focusTrack, view->cursor, command < 30126 ? -1 : 1);
    Hook_CursorTo(view, t, extend ? KVTVSEL_EXTEND : 0);
    return TRUE;
  }
  if (Hook_In(command, 30128, 30131)) {
    TrackView_JumpToMarker(view, command < 30130 ? -1 : 1, extend);
    return TRUE;
  }
  if (Hook_In(command, 41602, 41604) || command == 41608) {
    TempoBar_OnCommand(view, view->panes[KVTV_PANE_TEMPO], command, nullptr, -1, TRUE);
    return TRUE;
  }
  const bool main = view == TrackView_Main();
  switch (command) {
    case KVCMD_EDIT_SELECTION_MARK_IN: TrackView_SetLoopStartHere(view); return TRUE;
    case KVCMD_EDIT_SELECTION_MARK_OUT: TrackView_SetLoopEndHere(view); return TRUE;
    case KVCMD_TRACK_VIEW_FOCUS_TO_NEXT:
    case KVCMD_TRACK_VIEW_FOCUS_TO_PREV:
      TrackView_MoveFocus(view, command == KVCMD_TRACK_VIEW_FOCUS_TO_NEXT && !shift);
      return TRUE;
    case KVCMD_CURSOR_TO_CENTER: TrackView_CenterOnCursor(view); return TRUE;
    case KVCMD_EDIT_SELECTION_SWAP_CURSOR: TrackView_SwapSelectionEnds(view); return TRUE;
    case KVCMD_TRACK_VIEW_ZOOM_DEFAULT_TRACK_HEIGHT: TrackList_ChangeAllHeights(view, 0, FALSE); return TRUE;
    case KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT:
    case KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT_BY1:
      TrackList_ChangeAllHeights(view, -1, command == KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT_BY1);
      return TRUE;
    case KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT:
    case KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT_BY1:
      TrackList_ChangeAllHeights(view, 1, command == KVCMD_TRACK_VIEW_ZOOM_MORE_TRACK_HEIGHT_BY1);
      return TRUE;
    case KVCMD_VIEW_REBUILD_AUDIO_PEAKS: TrackView_RebuildPeaks(view); return TRUE;
    case KVCMD_EDIT_SELECTION_START_TICKS:
    case KVCMD_EDIT_SELECTION_END:
    case KVCMD_EDIT_SELECTION_LENGTH:
      TimeDisplay_BeginEdit(view, (command - KVCMD_EDIT_SELECTION_START_TICKS + 1) | (main ? 0x8000u : 0u));
      return TRUE;
    case KVCMD_EDIT_SELECTION_START_TIME: TimeDisplay_BeginEdit(view, 15u | (main ? 0x8000u : 0u)); return TRUE;
    case KVCMD_INSERT_TIME_MARKER:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_TIMEMARKERS], command, nullptr, nullptr);
      return TRUE;
    case KVCMD_INSERT_MARKER:
    case KVCMD_INSERT_REGION:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_MARKERS], command, nullptr, nullptr);
      return TRUE;
    case KVCMD_INSERT_COMMAND:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_COMMANDS], command, nullptr, nullptr);
      return TRUE;
    case KVCMD_INSERT_CD_TRACK_MARKER:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_CDTRACKS], command, nullptr, nullptr);
      return TRUE;
    default: return FALSE;
  }
}

// A resolved command with its pass-through Shift.
LRESULT Hook_Run(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, bool shift) {
  if (Hook_AnyDrag(view, command, shift)) return 1;
  if (view->dragMode != 0) return 0;
  return Hook_NoDrag(view, pane, command, shift) ? 1 : 0;
}

}  // namespace

void TrackView_FrameCommand(tKVTRACKVIEW* view, UINT command) { Hook_ToFrame(view, command); }

LRESULT TrackView_EventAreaHook(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam) {
  if (!view) return 0;
  if (code == kHookKeyDown) {
    tKVKEYCHORD& chord = Keys_Chord();
    DWORD pending = chord.window == view->window ? chord.pending : 0;
    WORD command = 0;
    BOOL shift = FALSE, ctrl = FALSE, alt = FALSE, repeat = FALSE;
    tKVLIST* table = Keys_Table(KVKEYS_TRACKVIEW);
    if (!table) return 0;
    Keys_ResolveBinding(table, static_cast<WORD>(wParam), lParam, &pending, &command, &shift, &ctrl, &alt, &repeat);
    if (pending) {
      // The first key of a chord: the next key completes it.
      Keys_SetChord(pending, table, view->window, nullptr);
      Host_PostAppUpdate(kHookChordUpdate);
      return 1;
    }
    if (chord.pending && chord.window == view->window) Keys_ClearChord();
    // Unbound keys go on to the view's own key table.
    if (command == static_cast<WORD>(wParam) || command == 0) return command == 0 ? 1 : 0;
    return Hook_Run(view, pane, command, shift != FALSE);
  }
  if (code == KVTV_HOOK_KEYCOMMAND) {
    const UINT command = LOWORD(wParam);
    return Hook_Run(view, pane, command, (wParam & kHookShiftBit) != 0);
  }
  return 0;
}

LRESULT TrackView_OnKeyCommand(tKVTRACKVIEW* view, WPARAM command, LPARAM data) {
  if (!view) return 0;
  tKVTVPANE* focus = view->panes[view->focusPane & 0xF];
  if (focus && focus->ops && focus->ops->hook)
    if (LRESULT r = focus->ops->hook(view, focus, KVTV_HOOK_KEYCOMMAND, command, data)) return r;
  if (view->focusPane == KVTV_PANE_EVENTS) return 0;
  tKVTVPANE* events = view->panes[KVTV_PANE_EVENTS];
  return events && events->ops && events->ops->hook ? events->ops->hook(view, events, KVTV_HOOK_KEYCOMMAND, command, data)
                                                      : 0;
}

LRESULT TrackView_OnAppCommand(tKVTRACKVIEW* view, WPARAM, LPARAM lParam) {
  if (!view || !g_kvPrefs.multimediaKeys) return 0;
  const tKVTVQUERYOPS* q = view->queries;
  switch ((static_cast<DWORD>(lParam) >> 16) & 0x0FFF) {
    case 11:
    case 12: {
      const LONG count = TrackView_GetTrackCount(view);
      if (count <= 0) return 1;
      int row = view->focusTrack + (((static_cast<DWORD>(lParam) >> 16) & 0x0FFF) == 11 ? 1 : -1);
      row = row < 0 ? 0 : row >= count ? static_cast<int>(count - 1) : row;
      TrackList_SetFocusTrack(view, row, 0, TRUE);
      return 1;
    }
    case 13:
      if (q && q->stop) q->stop(view, 0);
      return 1;
    case 14:
      if (!q) return 1;
      if (TrackView_IsPlaying(view)) {
        if (q->stop) q->stop(view, 1);
      } else if (q->play) {
        q->play(view, 0);
      }
      return 1;
    default: return 0;
  }
}

void TrackView_RebuildPeaks(tKVTRACKVIEW* view) {
  if (!view) return;
  if (tKVPROJECT* project = view->project) {
    ProjectLock hold(project, ProjectLock::kWrite);
    tKVMEDIAMAP* map = Project_GetMediaMap(project);
    const LONG count = MediaPool_GetCount(map);
    for (LONG i = 0; i < count; ++i)
      if (tKVMEDIA* media = MediaMap_EntryAt(map, i)) Media_RefreshStreams(media);
  }
  Host_PostAppUpdate(kHookPeaksUpdate);
  TrackView_UpdateProjectLength(view);
  TrackView_CollectSelectedEvents(view);
  const LONGLONG end = view->projectEnd;
  LONGLONG cursor = view->cursor < 0 ? 0 : view->cursor > end ? end : view->cursor;
  LONGLONG selEnd = cursor + view->selection;
  selEnd = selEnd < 0 ? 0 : selEnd > end ? end : selEnd;
  TrackView_SetCursorAndSelection(view, cursor, selEnd - cursor, 0);
}

void TrackView_MoveFocus(tKVTRACKVIEW* view, BOOL forward) {
  if (!view) return;
  const bool busRoom = view->panes[KVTV_PANE_BUSES]->height > 0;
  switch (view->focusPane) {
    case KVTV_PANE_TRACKLIST:
      if (!busRoom) {
        TrackView_SetFocusPane(view, KVTV_PANE_EVENTS);
      } else if (Hook_BusHeaderFocus(view)) {
        if (forward) TrackList_SetFocusTrack(view, view->focusTrack, 4, TRUE);
        else TrackView_SetFocusPane(view, KVTV_PANE_BUSES);
      } else if (forward) {
        TrackView_SetFocusPane(view, KVTV_PANE_EVENTS);
      } else {
        // Backwards the bus header of the hot bus row takes the keys.
        const tKVBUSAREA* area = view->busArea;
        TrackView_FocusBus(view, area && area->hotBus >= 0 ? area->hotBus : area ? area->focusedBus : 0);
      }
      return;
    case KVTV_PANE_BUSES: TrackView_SetFocusPane(view, forward ? KVTV_PANE_TRACKLIST : KVTV_PANE_EVENTS); return;
    default:
      TrackView_SetFocusPane(view, forward && busRoom ? KVTV_PANE_BUSES : KVTV_PANE_TRACKLIST);
      return;
  }
}
