// The main view's command dispatcher (owner slot 1) and its executor. The
// frame's forwarded commands, the view's context menus and the edit tools
// all end here, so each command has one implementation whatever its source.
#include "trackview/trackview_commands.h"

#include "dialogs/projprops.h"
#include "docked/chopper.h"
#include "docked/eventprops/eventprops.h"
#include "host/services.h"
#include "shell/exteditor.h"
#include "platform/msgbox.h"
#include "project/project.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tracks/envelope_shown.h"
#include "tracks/track.h"
#include "trackview/busheader.h"
#include "trackview/clipboard.h"
#include "trackview/envtool_clip.h"
#include "trackview/eventarea.h"
#include "trackview/markerbar.h"
#include "trackview/tempobar.h"
#include "trackview/timebars.h"
#include "trackview/timedlg_commands.h"
#include "trackview/tracklist.h"
#include "trackview/tracklist_commands.h"
#include "trackview/tracklist_menus.h"
#include "trackview/trackview_evedits.h"
#include "res/commandids.h"

namespace {

// The project's dirty bit that TrackView_ExecuteCommand sets after each command it runs.
constexpr DWORD kTvCmdDirty = 0x4;
constexpr DWORD_PTR kTvCmdFailSentence = 8;
// The tool value under which cut, copy, paste and delete go to the envelope tool's clipboard
// handler instead of acting on events.
constexpr int kTvCmdEnvelopeTool = 3;
// Added to a bus command's offset from the first one: offset 0 gives kind 4, offset 2 gives kind
// 6.
constexpr DWORD kTvCmdFirstBusSendId = 4;
// Crop and trim act only while the view's tool has this value.
constexpr int kTvCmdTimeSelectionTool = 5;


// Both ends count as inside. A range test is only right while the ids between its two ends belong
// to the same group, so renumbering commands can change where they go.
bool TvCmd_In(UINT id, UINT first, UINT last) { return id >= first && id <= last; }

// The mark is set even while the view has no window; only the invalidation needs one.
void TvCmd_Repaint(tKVTRACKVIEW* view) {
  TrackView_MarkForRepaint(view);
  if (view->window) TrackView_Invalidate(view, 0);
}

// Sends the bare id with a zero high word and waits until the frame has handled it. Without a
// frame window the command is dropped.
void TvCmd_ToFrame(UINT command) {
  if (HWND frame = Host_FrameWindow()) SendMessageW(frame, WM_COMMAND, command, 0);
}

int TvCmd_FocusRow(const tKVTRACKVIEW* view) { return view->focusTrack; }

// The context's event, else the first selected one.
tKVEVENT* TvCmd_ContextEvent(const tKVTRACKVIEW* view, const tKVTVCMDCONTEXT* context) {
  if (context && context->event) return context->event;
  return view->selectedEvents.empty() ? nullptr : view->selectedEvents.front();
}

// The bus row holding the focus in the bus area; null without one.
IKVMixerIn* TvCmd_FocusedBus(tKVTRACKVIEW* view) {
  // The index is checked against the current bus list, so a missing area, a negative focus or one
  // past the end all give null. Callers pass that null on to the bus command.
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || area->focusedBus < 0 || area->focusedBus >= static_cast<int>(area->buses.size())) return nullptr;
  return area->buses[static_cast<size_t>(area->focusedBus)];
}

// A negative focus row means that no track has the focus, and callers must expect null.
tKVTRACK* TvCmd_FocusTrack(const tKVTRACKVIEW* view) {
  return view->focusTrack >= 0 ? TrackView_GetRowTrack(view, view->focusTrack) : nullptr;
}

// Searches the rows from the top by pointer, since a context carries the track and not its index.
// Gives -1 when no row shows the track.
int TvCmd_RowOfTrack(const tKVTRACKVIEW* view, const tKVTRACK* track) {
  const LONG n = TrackView_GetTrackCount(view);
  for (LONG i = 0; i < n; ++i)
    if (TrackView_GetRowTrack(view, i) == track) return static_cast<int>(i);
  return -1;
}

// An envelope shown or hidden on a track. The command names the envelope;
// the track list's commands know which kind each one means (and tell a
// failure).
void TvCmd_ToggleTrackEnvelope(tKVTRACKVIEW* view, tKVTRACK* track, UINT id) {
  if (!track) return;
  // The row is looked up afresh here and may be -1; the track pointer is passed beside it.
  TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, id, 0, track, TvCmd_RowOfTrack(view, track));
  if (view->window) TrackView_Invalidate(view, 0);
}

// The tempo bar's insertion at the cursor.
void TvCmd_TempoInsert(tKVTRACKVIEW* view, UINT command) {
  TempoBar_OnCommand(view, view->panes[KVTV_PANE_TEMPO], command, nullptr, -1, TRUE);
}

// Trim to the time selection.
void TvCmd_Trim(tKVTRACKVIEW* view) {
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  // An empty selection trims nothing. The range wants an end, not a length: start 1000 with length
  // 500 trims to 1000 through 1500.
  if (length > 0) TrackView_TrimToRange(view, start, start + length, 65);
}

void TvCmd_Split(tKVTRACKVIEW* view) {
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  // Unlike the trim, the split also goes ahead with a length of 0, so a bare cursor position
  // reaches it too.
  TrackView_SplitSelectedAt(view, start, length);
}

// The commands of the table; FALSE when the id is none of them.
BOOL TvCmd_RunTable(tKVTRACKVIEW* view, UINT id, const tKVTVCMDCONTEXT* context) {
  // TRUE here means that the id belongs to the table, not that something changed: a missing track
  // or the wrong tool still gives TRUE, which keeps TrackView_ExecuteCommand from trying its later
  // stages. The range tests come before the switch, so an id inside one of them never reaches a
  // case below.
  const bool envelopeTool = view->tool == kTvCmdEnvelopeTool;
  tKVTRACK* contextTrack = context ? context->track : nullptr;
  if (TvCmd_In(id, KVCMD_TRACK_COMMANDS_FIRST, KVCMD_TRACK_COMMANDS_LAST) ||
      TvCmd_In(id, KVCMD_TRACK_COMMANDS2_FIRST, KVCMD_TRACK_COMMANDS2_LAST)) {
    // From the frame's menus no track comes along: the focus track is meant.
    TvCmd_ToggleTrackEnvelope(view, contextTrack ? contextTrack : TvCmd_FocusTrack(view), id);
    return TRUE;
  }
  // Snapping and grid spacing are not kept here; the frame gets the id unchanged.
  if (TvCmd_In(id, KVCMD_OPTIONS_SNAP_ENABLE, KVCMD_OPTIONS_SNAP_LAST) ||
      TvCmd_In(id, KVCMD_OPTIONS_GRID_SPACING_FIRST, KVCMD_OPTIONS_GRID_SPACING_LAST)) {
    TvCmd_ToFrame(id);
    return TRUE;
  }
  if (TvCmd_In(id, KVCMD_VIEW_ENVELOPE_TRACK_VOLUME_CREATE_IF_MISSING, KVCMD_VIEW_ENVELOPE_TRACK_PAN)) {
    // In this range the first id and the one two above it mean volume, the others pan. They are
    // translated to the two insert commands, so the track list sees the same ids as from the
    // insert menu.
    const bool volume = id == KVCMD_VIEW_ENVELOPE_TRACK_VOLUME_CREATE_IF_MISSING ||
                        id == KVCMD_VIEW_ENVELOPE_TRACK_VOLUME_CREATE_IF_MISSING + 2;
    TvCmd_ToggleTrackEnvelope(view, contextTrack ? contextTrack : TvCmd_FocusTrack(view),
                              volume ? KVCMD_INSERT_ENVELOPE_TRACK_VOLUME : KVCMD_INSERT_ENVELOPE_TRACK_PAN);
    // The toggle has only invalidated the window; this also marks the view for repaint, and does
    // so even when no track was found.
    TvCmd_Repaint(view);
    return TRUE;
  }
  if (TvCmd_In(id, KVCMD_TOOLBAR_SHOW_FX_1_ENVELOPES, KVCMD_TOOLBAR_SHOW_FX_ENVELOPES_LAST) ||
      TvCmd_In(id, KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES, KVCMD_TOOLBAR_SHOW_BUS_ENVELOPES_LAST)) {
    // The kinds shown: sends to the buses from id 4, assignable effects from id 65.
    const DWORD kind = id >= KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES
                           ? kTvCmdFirstBusSendId + (id - KVCMD_TOOLBAR_SHOW_BUS_A_ENVELOPES)
                           : KVENV_FIRSTFXBUS + (id - KVCMD_TOOLBAR_SHOW_FX_1_ENVELOPES);
    // Flips the setting for the whole kind; neither the context's track nor the focus track plays
    // a part.
    Envelope_SetShown(kind, Envelope_IsShown(kind, nullptr) ? FALSE : TRUE);
    TvCmd_Repaint(view);
    return TRUE;
  }
  switch (id) {
    case KVCMD_EDIT_SELECT_EVENTS_TO_END: TrackView_SelectEventsToEnd(view); return TRUE;
    case KVCMD_FILE_OPEN:
    case KVCMD_OPTIONS_PREFERENCES:
    case KVCMD_INSERT_MIDI_TRACK:
    case KVCMD_INSERT_FOLDER_TRACK: TvCmd_ToFrame(id); return TRUE;
    case KVCMD_EDIT_CUT:
    case KVCMD_EDIT_CUT_ENVELOPE:
      // The tool decides what is cut, not the id: the envelope variant of the command still cuts
      // events when another tool is active. Copy, paste and delete follow the same rule.
      if (envelopeTool) EnvelopeTool_ClipboardMessage(view, WM_CUT, 0, 0);
      else TrackView_Cut(view, FALSE);
      return TRUE;
    case KVCMD_EDIT_COPY:
    case KVCMD_EDIT_COPY_ENVELOPE:
      if (envelopeTool) EnvelopeTool_ClipboardMessage(view, WM_COPY, 0, 0);
      else TrackView_Copy(view, FALSE);
      return TRUE;
    case KVCMD_EDIT_PASTE:
    case KVCMD_EDIT_PASTE_ENVELOPE:
    case KVCMD_EDIT_PASTE_REPEAT: {
      // Repeat is told by a count of -1 to the event paste, but by a first argument of 1 to the
      // envelope tool; a plain paste gives 1 and 0.
      const int count = id == KVCMD_EDIT_PASTE_REPEAT ? -1 : 1;
      if (envelopeTool) EnvelopeTool_ClipboardMessage(view, 0x7F07, count < 0 ? 1 : 0, 0);
      else TrackView_PasteAtCursor(view, FALSE, count);
      return TRUE;
    }
    // Does not look at the tool, so it reaches the view's own paste even while the envelope tool
    // is active.
    case KVCMD_EDIT_PASTE_TRACKS: TrackView_PasteAtCursor(view, FALSE, 1); return TRUE;
    case KVCMD_EDIT_PASTE_AT_PLAY_CURSOR: TrackView_PasteAtPlayCursor(view); return TRUE;
    case KVCMD_EDIT_DELETE:
    case KVCMD_EDIT_DELETE_ENVELOPE:
      if (envelopeTool) EnvelopeTool_ClipboardMessage(view, WM_CLEAR, 0, 0);
      else TrackView_DeleteSelectedEvents(view);
      return TRUE;
    case KVCMD_EDIT_CROP:
    case KVCMD_EDIT_TRIM_ALT:
      // With another tool the command is used up without effect.
      if (view->tool == kTvCmdTimeSelectionTool) TvCmd_Trim(view);
      return TRUE;
    case KVCMD_EDIT_SPLIT_ALT:
    case KVCMD_EDIT_SPLIT: TvCmd_Split(view); return TRUE;
    case KVCMD_EDIT_JOIN: TrackView_JoinSelected(view); return TRUE;
    case KVCMD_INSERT_TIME: TrackView_InsertTimeCommand(view); return TRUE;
    case KVCMD_EDIT_FIT_TO_TIME: TrackView_FitToTime(view); return TRUE;
    case KVCMD_EDIT_FADE_OVERLAPPING_EVENTS: TrackView_CrossfadeSelected(view); return TRUE;
    case KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR: TrackView_InsertEventAtPlayCursor(view); return TRUE;
    case KVCMD_VIEW_ZOOM_TO_LOOP: TrackView_ZoomToRange(view, TRUE); return TRUE;
    case KVCMD_RENAME: {
      // The track under the menu goes before the focus track; with neither, nothing is renamed.
      tKVTRACK* track = contextTrack ? contextTrack : TvCmd_FocusTrack(view);
      if (track) TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, id, 0, track, TvCmd_RowOfTrack(view, track));
      return TRUE;
    }
    case KVCMD_TRACK_VIEW_SCROLL_TO_FOCUS:
      // A negative row means no focus, and there is nothing to scroll to.
      if (TvCmd_FocusRow(view) >= 0) TrackList_ScrollRowIntoView(view, TvCmd_FocusRow(view), FALSE);
      return TRUE;
    case KVCMD_INSERT_ENVELOPE_TRACK_VOLUME:
    case KVCMD_INSERT_ENVELOPE_TRACK_PAN:
      TvCmd_ToggleTrackEnvelope(view, contextTrack ? contextTrack : TvCmd_FocusTrack(view), id);
      TvCmd_Repaint(view);
      return TRUE;
    case KVCMD_INSERT_TEMPO_CHANGE:
    case KVCMD_INSERT_KEY_CHANGE:
    case KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE:
    case KVCMD_INSERT_TIME_SIGNATURE: TvCmd_TempoInsert(view, id); return TRUE;
    case KVCMD_CONFIGURE:
      if (view->project) Project_ShowAudioProperties(view->project);
      return TRUE;
    case KVCMD_EDIT_SELECTION_DOUBLE:
    case KVCMD_EDIT_SELECTION_HALVE:
    case KVCMD_EDIT_SELECTION_SHIFT_LEFT:
    case KVCMD_EDIT_SELECTION_SHIFT_RIGHT:
      if (id == KVCMD_EDIT_SELECTION_DOUBLE) TrackView_DoubleLoopSelection(view);
      else if (id == KVCMD_EDIT_SELECTION_HALVE) TrackView_HalveLoopSelection(view);
      else if (id == KVCMD_EDIT_SELECTION_SHIFT_LEFT) TrackView_ShiftLoopSelectionLeft(view);
      else TrackView_ShiftLoopSelectionRight(view);
      // All four loop changes move the focus to the event pane. That matters for what follows,
      // because TrackView_ExecuteCommand runs the per-event commands only while that pane has the
      // focus.
      TrackView_SetFocusPane(view, KVTV_PANE_EVENTS);
      return TRUE;
    case KVCMD_EDIT_SELECT_ALL_ON_TRACK: {
      // The focus row is used only when the context has no track. A context track that is not
      // among the rows gives -1 and selects nothing, rather than falling back to the focus row.
      int row = context && context->track ? TvCmd_RowOfTrack(view, context->track) : TvCmd_FocusRow(view);
      if (row >= 0) TrackView_SelectRowEvents(view, row);
      return TRUE;
    }
    // Hands the id on to TvCmd_TrackCommand.
    default: return FALSE;
  }
}

// Track commands that need the context's track; TRUE when handled.
BOOL TvCmd_TrackCommand(tKVTRACKVIEW* view, UINT id, const tKVTVCMDCONTEXT* context) {
  // There is no fallback to the focus track here, so a command that came without a track goes on
  // to the pane-dependent stage.
  if (!context || !context->track) return FALSE;
  // The editor's index is the distance from the first id: the first gives 0, the next 1.
  if (TvCmd_In(id, KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1, KVCMD_EDIT_IN_EDITOR3)) {
    if (view->project)
      Project_OpenMediaInEditor(view->project, static_cast<int>(id - KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1));
    return TRUE;
  }
  // Commands of the effect envelope range are sent with row -1; the others get the track's real
  // row.
  const bool withRow = !TvCmd_In(id, KVCMD_FX_AUTOMATION_ENVELOPE_FIRST, KVCMD_FX_AUTOMATION_ENVELOPE_LAST);
  // Only the ids listed here may reach the track list. A new track command must be added, or it is
  // taken for an event command.
  const bool known = id == KVCMD_TRACK_DELETE || id == KVCMD_TRACK_VIEW_TRACK_TOGGLE_MUTE ||
                     id == KVCMD_TRACK_VIEW_TRACK_TOGGLE_SOLO || id == KVCMD_TRACK_DUPLICATE ||
                     id == KVCMD_FX_AUTOMATION_SHOW_ALL || id == KVCMD_FX_AUTOMATION_HIDE_ALL ||
                     id == KVCMD_FX_AUTOMATION || id == KVCMD_TRACK_VIEW_TRACK_SHOW_PREV_FX_ENVELOPE ||
                     id == KVCMD_TRACK_VIEW_TRACK_SHOW_NEXT_FX_ENVELOPE || !withRow;
  if (!known) return FALSE;
  const int row = withRow ? TvCmd_RowOfTrack(view, context->track) : -1;
  // A result of 0 from the track list means handled. Anything else becomes FALSE, and the caller
  // tries the id further.
  return TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, id, 0, context->track, row) == 0;
}

}  // namespace

// Tries three stages in order and stops at the first that takes the id: the table, the commands
// that need the context's track, then whatever the focused pane makes of it.
void TrackView_ExecuteCommand(tKVTRACKVIEW* view, tKVTVPANE*, UINT id, const tKVTVCMDCONTEXT* context) {
  if (!view) return;
  if (!TvCmd_RunTable(view, id, context) && !TvCmd_TrackCommand(view, id, context)) {
    if (view->focusPane == KVTV_PANE_EVENTS) {
      // Chopper and properties are tested before the selection because they run with nothing
      // selected; the remaining event commands need at least one selected event.
      if (id == KVCMD_EDIT_EVENT_SELECT_IN_CHOPPER) Chopper_SelectEvent(TvCmd_ContextEvent(view, context));
      else if (id == KVCMD_EDIT_EVENT_PROPERTIES || id == KVCMD_EDIT_EVENT_PROPERTIES_ALT)
        EventProps_ShowOrToggle(FALSE);
      else if (!view->selectedEvents.empty())
        TrackView_RunEventCommand(view, id);
    } else if (TvCmd_In(id, KVCMD_EDIT_PITCH_SHIFT_UP, KVCMD_EDIT_PITCH_RESET)) {
      // Outside the event pane the pitch commands go to the track list with no track and row -1.
      TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, id, 0, nullptr, -1);
    }
  }
  // Reached whichever stage took the command, or none, so an early return added above would leave
  // the project unmarked.
  if (view->project) Project_SetDirty(view->project, kTvCmdDirty);
}

// The first matching test wins, so the order of the blocks matters. Rulers, markers, buses and the
// transport are served directly; what is left goes through TrackView_ExecuteCommand, the only path
// here that itself sets the dirty bit.
LRESULT TrackView_DispatchCommand(tKVTRACKVIEW* view, WPARAM wParam, LPARAM lParam) {
  if (!view) return 0;
  const UINT id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  // The track list's header buttons send their code with the row.
  if (id < KVCMD_EDIT_SELECT_EVENTS_TO_END) return TrackView_OwnerCommand(view, id, lParam);
  // For these ids lParam is a track pointer, so a sender must pass a live track or 0. With 0 the
  // table falls back to the focus track.
  if (TvCmd_In(id, KVCMD_TRACK_COMMANDS_FIRST, KVCMD_TRACK_COMMANDS_LAST) ||
      TvCmd_In(id, KVCMD_TRACK_COMMANDS2_FIRST, KVCMD_TRACK_COMMANDS2_LAST)) {
    const tKVTVCMDCONTEXT context{code, nullptr, reinterpret_cast<tKVTRACK*>(lParam), nullptr};
    TrackView_ExecuteCommand(view, view->panes[KVTV_PANE_EVENTS], id, &context);
    return 0;
  }
  if (TvCmd_In(id, KVCMD_TRANSPORT_PLAY, KVCMD_TRANSPORT_PLAY_IN_REVERSE)) {
    // Passes on both parameters whole, notification code included, where TvCmd_ToFrame would send
    // the id alone.
    if (HWND frame = Host_FrameWindow()) SendMessageW(frame, WM_COMMAND, wParam, lParam);
    return 0;
  }
  if (TvCmd_In(id, KVCMD_VIEW_RULER_FORMAT_SAMPLES, KVCMD_VIEW_RULER_FORMAT_LAST) ||
      id == KVCMD_OPTIONS_SET_TIME_AT_CURSOR) {
    // Ruler formats and setting the time at the cursor go straight to the second ruler pane, past
    // the executor.
    TimeRuler_OnCommand(view, view->panes[KVTV_PANE_RULER2], id);
    return 0;
  }
  switch (id) {
    // Each kind of marker has its own pane, and the pane passed must match the command.
    case KVCMD_INSERT_TIME_MARKER:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_TIMEMARKERS], id, nullptr, nullptr);
      return 0;
    case KVCMD_INSERT_MARKER:
    case KVCMD_INSERT_REGION:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_MARKERS], id, nullptr, nullptr);
      return 0;
    case KVCMD_INSERT_COMMAND:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_COMMANDS], id, nullptr, nullptr);
      return 0;
    case KVCMD_INSERT_CD_TRACK_MARKER:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_CDTRACKS], id, nullptr, nullptr);
      return 0;
    case KVCMD_BUS_AREA_SHOW_FOCUSED:
      TrackView_BusCommand(view, view->panes[KVTV_PANE_BUSES], id, 0, nullptr);
      return 0;
    case KVCMD_INSERT_ENVELOPE_TRACK_VOLUME:
    case KVCMD_INSERT_ENVELOPE_TRACK_PAN:
    case KVCMD_FX_AUTOMATION: {
      // The same ids serve buses and tracks. While the bus area has the focus, the focused bus is
      // meant and lParam is ignored; otherwise lParam is the track, and for volume and pan a 0
      // means the focus track.
      if (view->busAreaFocus) {
        TrackView_BusCommand(view, view->panes[KVTV_PANE_BUSES], id, 0, TvCmd_FocusedBus(view));
        return 0;
      }
      const tKVTVCMDCONTEXT context{code, nullptr, reinterpret_cast<tKVTRACK*>(lParam), nullptr};
      TrackView_ExecuteCommand(view, view->panes[KVTV_PANE_EVENTS], id, &context);
      return 0;
    }
    case KVCMD_VIDEO_FRAME_READY:
      // While fast drawing is on, the notice is dropped without a repaint. Returning here also
      // keeps arriving video frames from marking the project dirty.
      if (!(view->state & KVTVS_FASTDRAW)) TrackView_Invalidate(view, 0x8010);
      return 0;
    default: break;
  }
  // With no context the table uses the focus track, the track commands decline, and event commands
  // work on the selection.
  TrackView_ExecuteCommand(view, view->panes[KVTV_PANE_EVENTS], id, nullptr);
  return 0;
}

// Judges by the id alone and does not ask whether the command could run now.
BOOL TrackView_IsEditCommand(UINT id) {
  static constexpr UINT kForwarded[] = {KVCMD_EDIT_SELECT_EVENTS_TO_END,
                                        KVCMD_EDIT_CROP,
                                        KVCMD_EDIT_SPLIT_ALT,
                                        KVCMD_EDIT_EVENT_PROPERTIES,
                                        KVCMD_EDIT_EVENT_REVERSE,
                                        KVCMD_EDIT_SPLIT,
                                        KVCMD_EDIT_JOIN,
                                        KVCMD_EDIT_FADE_OVERLAPPING_EVENTS,
                                        KVCMD_EDIT_EVENT_SELECT_IN_CHOPPER,
                                        KVCMD_EDIT_SELECT_ALL_ON_TRACK,
                                        KVCMD_EDIT_EVENT_QUICK_FADE_EDGES,
                                        KVCMD_EDIT_PASTE_AT_PLAY_CURSOR,
                                        KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR,
                                        KVCMD_EDIT_EVENT_GAIN_INCREASE,
                                        KVCMD_EDIT_EVENT_GAIN_DECREASE,
                                        KVCMD_VIEW_ZOOM_TO_LOOP};
  for (UINT f : kForwarded)
    if (f == id) return TRUE;
  // Ends with the menu commands, so whatever TrackView_IsMenuCommand accepts is accepted here too;
  // a menu command needs no entry of its own in the list.
  return TvCmd_In(id, KVCMD_EDIT_PITCH_SHIFT_UP, KVCMD_EDIT_PITCH_RESET) ||
         TvCmd_In(id, KVCMD_EDIT_FADE_IN_LINEAR, KVCMD_EDIT_FADE_OUT_SHARP) || TrackView_IsMenuCommand(id);
}

BOOL TrackView_IsMenuCommand(UINT id) {
  // The ruler formats are tested as two ranges, so an id lying between them is not claimed here,
  // although TrackView_DispatchCommand routes the whole span up to KVCMD_VIEW_RULER_FORMAT_LAST.
  return TvCmd_In(id, KVCMD_VIEW_RULER_FORMAT_SAMPLES, KVCMD_VIEW_RULER_FORMAT_TIME_LAST) ||
         TvCmd_In(id, KVCMD_VIEW_RULER_FORMAT_FEETAND_FRAMES16MM, KVCMD_VIEW_RULER_FORMAT_AUDIO_CD_TIME) ||
         id == KVCMD_EDIT_SPLIT || id == KVCMD_EDIT_JOIN ||
         TvCmd_In(id, KVCMD_INSERT_TEMPO_CHANGE, KVCMD_INSERT_TEMPO_KEY_TIMESIGNATURE_CHANGE) ||
         id == KVCMD_INSERT_TIME_SIGNATURE ||
         TvCmd_In(id, KVCMD_EDIT_SELECTION_DOUBLE, KVCMD_EDIT_SELECTION_SHIFT_RIGHT) ||
         id == KVCMD_EDIT_FADE_OVERLAPPING_EVENTS || id == KVCMD_EDIT_PASTE_AT_PLAY_CURSOR ||
         id == KVCMD_EDIT_INSERT_EVENT_AT_PLAY_CURSOR;
}
