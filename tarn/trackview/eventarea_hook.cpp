// The event area's hook: keys resolved through the view's key bindings and
// the key-binding layer's commands, run as transport, cursor, focus, edit,
// track, marker, tempo and time-field commands. Beside it the view's media
// keys and the focus moves between its panes.
#include "host/services.h"
#include "media/mediarefresh.h"
#include "platform/window/input.h"
#include "platform/window/sysmessages.h"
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

// Turns keys and key commands into view actions. TrackView_EventAreaHook resolves a key press,
// including two-key chords, to a command, or takes a command that is already resolved, and passes
// it to Hook_Run. That tries the commands allowed during a drag first, and the rest only when no
// drag runs. A nonzero result means the input was taken; 0 lets the caller try elsewhere, as
// TrackView_OnKeyCommand does when it goes from the focused pane to the events pane.
constexpr DWORD kHookChordUpdate = 0x20000u;
constexpr DWORD kHookPeaksUpdate = 0x200u;
// The Shift bit of a key-binding command's wParam.
constexpr WPARAM kHookShiftBit = 1u << 17;

// Both ends are included. The callers depend on the numeric order of the command ids, so
// renumbering or inserting ids changes what these ranges cover.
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
  // A nonzero result from stop means something was playing, and the toggle ends there. The second
  // argument tells stop whether a drag is running.
  if (q->stop && q->stop(view, view->dragMode != 0 ? 1 : 0)) return;
  if (q->play) q->play(view, shift || command == KVCMD_TRANSPORT_TOGGLE_PLAY_FROM_START ? 1 : 0);
}

// A negative focusTrack means no track has the focus, which gives null.
tKVTRACK* Hook_FocusTrack(const tKVTRACKVIEW* view) {
  return view->focusTrack >= 0 ? TrackView_GetRowTrack(view, view->focusTrack) : nullptr;
}

// Commands that run while a drag runs too; TRUE when taken.
BOOL Hook_AnyDrag(tKVTRACKVIEW* view, UINT command, bool shift) {
  // Transport commands go to the frame window, with this view's window as the sender in lParam,
  // and count as taken even when there is no frame.
  if (Hook_In(command, KVCMD_TRANSPORT_PLAY, KVCMD_TRANSPORT_PLAY_FROM_START) || command == KVCMD_TRANSPORT_RECORD ||
      command == KVCMD_TRANSPORT_LOOP_PLAYBACK || command == KVCMD_TRANSPORT_PLAY_IN_REVERSE) {
    Hook_ToFrame(view, command);
    return TRUE;
  }
  if (command == KVCMD_TRANSPORT_PLAY_TOGGLE || command == KVCMD_TRANSPORT_TOGGLE_PLAY_FROM_START) {
    Hook_TogglePlay(view, command, shift);
    return TRUE;
  }
  if (Hook_In(command, KVCMD_CURSOR_TO_MARKER1, KVCMD_CURSOR_TO_MARKER10)) {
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
    // The loop region becomes the time selection through the view's own setter, which is allowed
    // in mid-drag.
    TrackView_SetSelection(view, start, length);
    return TRUE;
  }
  return FALSE;
}

// These commands are passed on unchanged to TrackView_ExecuteCommand. A command listed here never
// reaches the range tests and the switch in Hook_NoDrag, because this test comes first.
bool Hook_IsEditCommand(UINT c) {
  static constexpr UINT kEdit[] = {KVCMD_EDIT_SELECT_EVENTS_TO_END,
                                   KVCMD_EDIT_CROP,
                                   KVCMD_EDIT_PASTE_REPEAT,
                                   KVCMD_EDIT_EVENT_PROPERTIES,
                                   KVCMD_EDIT_EVENT_REVERSE,
                                   KVCMD_EDIT_SPLIT,
                                   KVCMD_EDIT_JOIN,
                                   KVCMD_INSERT_ENVELOPE_TRACK_VOLUME,
                                   KVCMD_INSERT_ENVELOPE_TRACK_PAN,
                                   KVCMD_EDIT_PITCH_SHIFT_UP,
                                   KVCMD_EDIT_PITCH_SHIFT_DOWN,
                                   KVCMD_EDIT_FADE_OVERLAPPING_EVENTS,
                                   KVCMD_EDIT_EVENT_GAIN_INCREASE,
                                   KVCMD_EDIT_EVENT_GAIN_DECREASE,
                                   KVCMD_EDIT_EVENT_SELECT_IN_CHOPPER,
                                   KVCMD_EDIT_SELECT_ALL_ON_TRACK,
                                   KVCMD_EDIT_EVENT_QUICK_FADE_EDGES,
                                   KVCMD_EDIT_PASTE_AT_PLAY_CURSOR,
                                   KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR};
  for (UINT e : kEdit)
    if (e == c) return true;
  return Hook_In(c, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME_CREATE_IF_MISSING, KVCMD_VIEW_ENVELOPE_TRACK_PAN) ||
         Hook_In(c, KVCMD_EDIT_SELECTION_DOUBLE, KVCMD_EDIT_SELECTION_SHIFT_RIGHT);
}

// Commands matched here act on the focused track, which Hook_NoDrag looks up and passes on
// together with its row.
bool Hook_IsTrackCommand(UINT c) {
  static constexpr UINT kTrack[] = {KVCMD_TRACK_PROPERTIES_EDIT_SOURCE_PROJECT,
                                    KVCMD_TRACK_PROPERTIES_ADD_TO_GROOVE_POOL,
                                    KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE,
                                    KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO,
                                    KVCMD_TRACK_DUPLICATE,
                                    KVCMD_TRACK_USE_ORIGINAL_TEMPO,
                                    KVCMD_TRACK_PROPERTIES_REPLACE,
                                    KVCMD_TRACK_VIEW_TRACK_SHOW_PREV_FX_ENVELOPE,
                                    KVCMD_TRACK_VIEW_TRACK_SHOW_NEXT_FX_ENVELOPE,
                                    KVCMD_TRACK_REMOVE_GROOVE};
  for (UINT t : kTrack)
    if (t == c) return true;
  return Hook_In(c, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR3);
}

// Commands for the frame window; Hook_NoDrag sends them there through TrackView_FrameCommand.
bool Hook_IsFrameCommand(UINT c) {
  static constexpr UINT kFrame[] = {KVCMD_OPTIONS_RIPPLE_EDITS,
                                    KVCMD_EDIT_TOOL_DRAW,
                                    KVCMD_EDIT_TOOL_PAINT,
                                    KVCMD_EDIT_TOOL_ERASE,
                                    KVCMD_EDIT_TOOL_SELECTION,
                                    KVCMD_EDIT_TOOL_TIME_SELECTION,
                                    KVCMD_EDIT_TOOL_ZOOM,
                                    KVCMD_EDIT_TOOL_GROOVE,
                                    KVCMD_EDIT_TOOL_GROOVE_ERASE,
                                    KVCMD_VIEW_ZOOM_NORMAL,
                                    KVCMD_VIEW_ZOOM_OVERVIEW,
                                    KVCMD_VIEW_ZOOM_EDIT,
                                    KVCMD_TOOLS_RENDER_TO_NEW_TRACK,
                                    KVCMD_TOOLS_PREVIEW_IN_PLAYER,
                                    KVCMD_EDIT_TOOL_NEXT,
                                    KVCMD_EDIT_TOOL_PREV,
                                    KVCMD_VIEW_BUS_TRACKS,
                                    KVCMD_INSERT_MIDI_TRACK};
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
  // In the cursor ranges below, the odd ids are the extending forms, so the low bit does the same
  // as a held Shift. The ids must keep that parity.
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
  if (Hook_In(command, KVCMD_CURSOR_TO_LEFT_BY_PIXEL, KVCMD_CURSOR_TO_RIGHT_BY_FRAME_EXTEND)) {
    // The ids run left by pixel, left by frame, right by pixel, right by frame, each followed by
    // its extending form. Frame steps are therefore two separate stretches, while the direction
    // needs a single comparison.
    const bool frames = Hook_In(command, KVCMD_CURSOR_TO_LEFT_BY_FRAME, KVCMD_CURSOR_TO_LEFT_BY_FRAME_EXTEND) ||
                        command >= KVCMD_CURSOR_TO_RIGHT_BY_FRAME;
    const int dir = command < KVCMD_CURSOR_TO_RIGHT_BY_PIXEL ? -1 : 1;
    // Pixel steps leave the transport alone; frame steps seek.
    TrackView_MoveCursorByPixels(view, dir, extend, frames ? TRUE : FALSE);
    return TRUE;
  }
  if (Hook_In(command, KVCMD_CURSOR_TO_LEFT_BY_GRID, KVCMD_CURSOR_TO_RIGHT_BY_GRID_EXTEND)) {
    TrackView_MoveCursorBy(view, command < KVCMD_CURSOR_TO_RIGHT_BY_GRID ? -100 : 100, extend, TRUE);
    return TRUE;
  }
  if (Hook_In(command, KVCMD_CURSOR_TO_HOME, KVCMD_CURSOR_TO_END_EXTEND)) {
    // The project's own length is preferred; the view's stored end serves only when no project is
    // open.
    LONGLONG end = view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
    // Home goes to 0 and End to the length, and both seek. The marker and edit jumps below pass no
    // seek flag.
    Hook_CursorTo(view, command < KVCMD_CURSOR_TO_END ? 0 : end, KVTVSEL_SEEK | (extend ? KVTVSEL_EXTEND : 0));
    return TRUE;
  }
  if (Hook_In(command, KVCMD_CURSOR_TO_LOOP_HOME, KVCMD_CURSOR_TO_LOOP_END_EXTEND)) {
    TrackView_GoToEdge(view, command < KVCMD_CURSOR_TO_LOOP_END ? -1 : 1, extend, FALSE);
    return TRUE;
  }
  if (Hook_In(command, KVCMD_CURSOR_TO_LEFT_BY_MARKER, KVCMD_CURSOR_TO_RIGHT_BY_MARKER_EXTEND)) {
    BOOL found = FALSE;
    const LONGLONG t =
        TrackView_FindSnapMarker(view, view->cursor, command < KVCMD_CURSOR_TO_RIGHT_BY_MARKER ? -1 : 1, &found);
    // Without a marker in that direction the cursor stays where it is, yet the command counts as
    // taken and is not offered to another handler.
    if (found) Hook_CursorTo(view, t, extend ? KVTVSEL_EXTEND : 0);
    return TRUE;
  }
  if (Hook_In(command, KVCMD_CURSOR_TO_LEFT_BY_EDIT, KVCMD_CURSOR_TO_RIGHT_BY_EDIT_EXTEND)) {
    // The boundaries searched are those of the focused track's row, so the same key can land
    // elsewhere after the focus moves.
    const LONGLONG t = Track_StepSegmentBoundary(view, view->focusTrack, view->cursor,
                                                 command < KVCMD_CURSOR_TO_RIGHT_BY_EDIT ? -1 : 1);
    Hook_CursorTo(view, t, extend ? KVTVSEL_EXTEND : 0);
    return TRUE;
  }
  if (Hook_In(command, KVCMD_CURSOR_TO_LEFT_BY_CD_TRACK, KVCMD_CURSOR_TO_RIGHT_BY_CD_TRACK_EXTEND)) {
    TrackView_JumpToMarker(view, command < KVCMD_CURSOR_TO_RIGHT_BY_CD_TRACK ? -1 : 1, extend);
    return TRUE;
  }
  if (Hook_In(command, KVCMD_INSERT_TEMPO_CHANGE, KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE) ||
      command == KVCMD_INSERT_TIME_SIGNATURE) {
    // The tempo pane is passed explicitly, so these inserts work whichever pane has the focus.
    TempoBar_OnCommand(view, view->panes[KVTV_PANE_TEMPO], command, nullptr, -1, TRUE);
    return TRUE;
  }
  const bool main = view == TrackView_Main();
  switch (command) {
    case KVCMD_EDIT_SELECTION_MARK_IN: TrackView_SetLoopStartHere(view); return TRUE;
    case KVCMD_EDIT_SELECTION_MARK_OUT: TrackView_SetLoopEndHere(view); return TRUE;
    case KVCMD_TRACK_VIEW_FOCUS_TO_NEXT:
    case KVCMD_TRACK_VIEW_FOCUS_TO_PREV:
      // Shift reverses the next command, while the previous command goes backwards with or without
      // it.
      TrackView_MoveFocus(view, command == KVCMD_TRACK_VIEW_FOCUS_TO_NEXT && !shift);
      return TRUE;
    case KVCMD_CURSOR_TO_CENTER: TrackView_CenterOnCursor(view); return TRUE;
    case KVCMD_EDIT_SELECTION_SWAP_CURSOR: TrackView_SwapSelectionEnds(view); return TRUE;
    case KVCMD_TRACK_VIEW_ZOOM_DEFAULT_TRACK_HEIGHT: TrackList_ChangeAllHeights(view, 0, FALSE); return TRUE;
    case KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT:
    case KVCMD_TRACK_VIEW_ZOOM_LESS_TRACK_HEIGHT_BY1:
      // The last argument is true only for the BY1 form, which is the one difference between the
      // two commands; the sign gives the direction.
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
      // The field number comes from the command's distance to the first id: the start field gives
      // 1, and an id two higher gives 3. The three ids must stay consecutive. Bit 0x8000 is added
      // when this is the main view.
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
    // Not taken, so Hook_Run returns 0 and the caller may offer the command elsewhere.
    default: return FALSE;
  }
}

// A resolved command with its pass-through Shift.
LRESULT Hook_Run(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT command, bool shift) {
  if (Hook_AnyDrag(view, command, shift)) return 1;
  // During a drag the remaining commands are refused, so that none of them edits what the drag is
  // working on.
  if (view->dragMode != 0) return 0;
  return Hook_NoDrag(view, pane, command, shift) ? 1 : 0;
}

}  // namespace

void TrackView_FrameCommand(tKVTRACKVIEW* view, UINT command) { Hook_ToFrame(view, command); }

LRESULT TrackView_EventAreaHook(tKVTRACKVIEW* view, tKVTVPANE* pane, UINT code, WPARAM wParam, LPARAM lParam) {
  if (!view) return 0;
  if (code == WM_KEYDOWN) {
    tKVKEYCHORD& chord = Keys_Chord();
    // A half-finished chord continues only in the window where it began; in another window this
    // key starts afresh.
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
    // The chord is over, whether this key completed it or not, so it must not affect the next key.
    // A chord pending in another window is left alone.
    if (chord.pending && chord.window == view->window) Keys_ClearChord();
    // Unbound keys go on to the view's own key table.
    if (command == static_cast<WORD>(wParam) || command == 0) return command == 0 ? 1 : 0;
    return Hook_Run(view, pane, command, shift != FALSE);
  }
  if (code == KVTV_HOOK_KEYCOMMAND) {
    const UINT command = LOWORD(wParam);
    // The command sits in the low word of wParam and the Shift state in a bit above it, so the two
    // do not collide.
    return Hook_Run(view, pane, command, (wParam & kHookShiftBit) != 0);
  }
  return 0;
}

LRESULT TrackView_OnKeyCommand(tKVTRACKVIEW* view, WPARAM command, LPARAM data) {
  if (!view) return 0;
  // The mask keeps the index within 0..15.
  tKVTVPANE* focus = view->panes[view->focusPane & 0xF];
  if (focus && focus->ops && focus->ops->hook)
    if (LRESULT r = focus->ops->hook(view, focus, KVTV_HOOK_KEYCOMMAND, command, data)) return r;
  // The events pane has already had its turn as the focused pane, so calling its hook again would
  // offer it the same command twice.
  if (view->focusPane == KVTV_PANE_EVENTS) return 0;
  tKVTVPANE* events = view->panes[KVTV_PANE_EVENTS];
  return events && events->ops && events->ops->hook ? events->ops->hook(view, events, KVTV_HOOK_KEYCOMMAND, command, data)
                                                      : 0;
}

LRESULT TrackView_OnAppCommand(tKVTRACKVIEW* view, WPARAM, LPARAM lParam) {
  // With the preference off, 0 leaves the media keys to other handling.
  if (!view || !g_kvPrefs.multimediaKeys) return 0;
  const tKVTVQUERYOPS* q = view->queries;
  const int appCommand = GET_APPCOMMAND_LPARAM(lParam);
  switch (appCommand) {
    case APPCOMMAND_MEDIA_NEXTTRACK:
    case APPCOMMAND_MEDIA_PREVIOUSTRACK: {
      const LONG count = TrackView_GetTrackCount(view);
      if (count <= 0) return 1;
      int row = view->focusTrack + (appCommand == APPCOMMAND_MEDIA_NEXTTRACK ? 1 : -1);
      // Clamped to the existing rows: with 5 tracks, next from row 4 stays at 4, and previous from
      // row 0 stays at 0. With no focus (-1), next gives row 0.
      row = row < 0 ? 0 : row >= count ? static_cast<int>(count - 1) : row;
      TrackList_SetFocusTrack(view, row, 0, TRUE);
      return 1;
    }
    case APPCOMMAND_MEDIA_STOP:
      if (q && q->stop) q->stop(view, 0);
      return 1;
    case APPCOMMAND_MEDIA_PLAY_PAUSE:
      if (!q) return 1;
      if (TrackView_IsPlaying(view)) {
        // Pause passes 1 to stop where the Stop key passes 0, which lets the callback tell the two
        // apart.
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
    // The write lock covers only the walk over the media; it is released before the update is
    // posted and the view is brought up to date.
    ProjectLock hold(project, ProjectLock::kWrite);
    tKVMEDIAMAP* map = Project_GetMediaMap(project);
    const LONG count = MediaPool_GetCount(map);
    for (LONG i = 0; i < count; ++i)
      if (tKVMEDIA* media = MediaMap_EntryAt(map, i)) Media_RefreshStreams(media);
  }
  Host_PostAppUpdate(kHookPeaksUpdate);
  // Done before the clamping below, which reads view->projectEnd and needs the current length.
  TrackView_UpdateProjectLength(view);
  TrackView_CollectSelectedEvents(view);
  const LONGLONG end = view->projectEnd;
  LONGLONG cursor = view->cursor < 0 ? 0 : view->cursor > end ? end : view->cursor;
  LONGLONG selEnd = cursor + view->selection;
  // The selection's far end is clamped rather than its length, which also handles negative
  // selections. With an end of 1000, cursor 900 and selection 300 leave 100; cursor 100 and
  // selection -200 leave -100.
  selEnd = selEnd < 0 ? 0 : selEnd > end ? end : selEnd;
  TrackView_SetCursorAndSelection(view, cursor, selEnd - cursor, 0);
}

// With room for buses, forward goes from events to buses to track list and back to events.
// Backwards goes from events to track list, then a bus header, then buses, then events. Without
// that room the focus just alternates between track list and events.
void TrackView_MoveFocus(tKVTRACKVIEW* view, BOOL forward) {
  if (!view) return;
  const bool busRoom = view->panes[KVTV_PANE_BUSES]->height > 0;
  switch (view->focusPane) {
    case KVTV_PANE_TRACKLIST:
      if (!busRoom) {
        TrackView_SetFocusPane(view, KVTV_PANE_EVENTS);
      } else if (Hook_BusHeaderFocus(view)) {
        // The bus headers are part of the track list pane, so going forward from one returns to
        // the focused track without changing panes.
        if (forward) TrackList_SetFocusTrack(view, view->focusTrack, 4, TRUE);
        else TrackView_SetFocusPane(view, KVTV_PANE_BUSES);
      } else if (forward) {
        TrackView_SetFocusPane(view, KVTV_PANE_EVENTS);
      } else {
        // Backwards the bus header of the hot bus row takes the keys.
        const tKVBUSAREA* area = view->busArea;
        // The hot bus is taken first, then the last focused one, and bus 0 when the view has no
        // bus area.
        TrackView_FocusBus(view, area && area->hotBus >= 0 ? area->hotBus : area ? area->focusedBus : 0);
      }
      return;
    case KVTV_PANE_BUSES: TrackView_SetFocusPane(view, forward ? KVTV_PANE_TRACKLIST : KVTV_PANE_EVENTS); return;
    default:
      // Reached from the events pane and from panes not named above, so the focus moves on from
      // those as well.
      TrackView_SetFocusPane(view, forward && busRoom ? KVTV_PANE_BUSES : KVTV_PANE_TRACKLIST);
      return;
  }
}
