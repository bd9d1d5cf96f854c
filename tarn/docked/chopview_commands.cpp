// The chopper view's commands: inserting the selection into the project at
// the main view's cursor, the musical and custom lengths of the selection
// and the arrow, moving and resizing the selection, chopping it to a file.
#include <algorithm>

#include "dialogs/customlength.h"
#include "docked/chopper.h"
#include "platform/win32.h"
#include "playback/chop.h"
#include "prefs/prefs.h"
#include "res/commandids.h"
#include "project/project.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "shell/exteditor.h"
#include "shell/frame.h"
#include "shell/openlist.h"
#include "tracks/event.h"
#include "tracks/media.h"
#include "tracks/track.h"
#include "tracks/track_time.h"
#include "trackview/clipboard.h"
#include "trackview/cliplist.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tracks/tempomap.h"

namespace {

// "&Sync with Selection" of the arrow's menu: the arrow takes the selection's length.

// Whether the arrow follows the selection; for the process, never saved.
// It starts linked, so that inserts lay the selection end to end.
BOOL g_chopLinked = TRUE;

// Commands the chopper view gives its own meaning.

constexpr LONGLONG kChopQuarter = KVTEMPO_TICKSPERQUARTER;
// A measure of four quarters, then the note values down to a 64th triplet.
constexpr LONGLONG kChopLengths[KVCHOPPER_LENGTHS] = {
    4 * kChopQuarter, 2 * kChopQuarter, kChopQuarter,     kChopQuarter * 2 / 3, kChopQuarter / 2,  kChopQuarter / 3,
    kChopQuarter / 4, kChopQuarter / 6, kChopQuarter / 8, kChopQuarter / 12,    kChopQuarter / 16, kChopQuarter / 24};

// Every tick and time conversion in the chopper uses this tempo. The fallback covers a null view
// as well as a tempo of zero or below, so the converters get a positive number. At 120 a quarter
// lasts 5,000,000 units of 100 ns.
double ChopView_Tempo(const tKVTRACKVIEW* chop) { return chop && chop->absoluteTempo > 0 ? chop->absoluteTempo : 120.0; }

LONGLONG ChopView_Abs(LONGLONG v) { return v < 0 ? -v : v; }

// Sets the selection's length keeping its start; the arrow follows while linked.
void ChopView_SetSelectionLength(tKVTRACKVIEW* view, LONGLONG length) {
  // A negative selection means that the cursor sits at the right edge, so the left edge is worked
  // out first. Cursor 900 with selection -300 gives start 600, and the new selection then runs
  // forward from there.
  LONGLONG start = view->cursor;
  if (view->selection < 0) start += view->selection;
  TrackView_SetCursorAndSelection(view, start, length, KVTVSEL_SEEK);
  // The field is written directly because ChopView_SetArrowLength calls back into this function
  // while linked, and the two would recurse without end. The marks in the main view are not
  // refreshed here, so callers do that themselves.
  if (tKVCHOPPERWND* self = Chopper_Record(); self && self->view == view && g_chopLinked) self->arrowLength = length;
}

// The link works in both directions: while it is on, a new arrow length also resizes the
// selection. Negative lengths become zero before they reach either of them.
void ChopView_SetArrowLength(LONGLONG length) {
  tKVCHOPPERWND* self = Chopper_Record();
  if (!self) return;
  self->arrowLength = std::max<LONGLONG>(length, 0);
  if (g_chopLinked && self->view) ChopView_SetSelectionLength(self->view, self->arrowLength);
  Chopper_UpdateMainMarks();
}

}  // namespace

// Takes a snapshot of the chopper's state, so that inserting, copying and dragging out work on one
// passed value instead of reading the live record. Without a record the value goes back before the
// view and track are filled in.
tKVCHOPINSERT ChopView_CurrentInsert() {
  tKVCHOPPERWND* self = Chopper_Record();
  tKVCHOPINSERT in{};
  if (!self) return in;
  in.chop = self->view;
  in.track = Chopper_GetTrack();
  in.arrowLength = self->arrowLength;
  in.linked = g_chopLinked;
  in.main = TrackView_Main();
  in.noQuickFades = g_kvPrefs.noQuickfadesOnChopperEvents;
  return in;
}

BOOL ChopView_IsLinked() { return g_chopLinked; }
// Changes only the flag. The arrow keeps its length until something sets it, whereas the link
// command in ChopView_OnCommand also copies the selection's length when it turns the link on.
void ChopView_SetLinked(BOOL linked) { g_chopLinked = linked ? TRUE : FALSE; }

// The index is a command's distance from the first id of its group, so the table's order must
// match the order of the ids. Index 0 is four quarters, 2 is one quarter, and an index outside the
// table gives 0.
LONGLONG ChopView_MusicalLength(int index) {
  return index >= 0 && index < KVCHOPPER_LENGTHS ? kChopLengths[index] : 0;
}

// Turns the signed selection into a left edge and a positive length. Cursor 30,000,000 with
// selection -10,000,000 gives start 20,000,000 and length 10,000,000, which is two quarters at
// 120. Any output may be null, and on FALSE none is written. An empty range still returns TRUE, so
// callers must test the length or ticks themselves.
BOOL ChopView_RangeOf(const tKVTRACKVIEW* chop, tKVTRACK* track, BOOL wholeIfEmpty, LONGLONG* ticks, LONGLONG* start,
                      LONGLONG* length, LONGLONG* mediaOffset) {
  if (!chop || !track) return FALSE;
  LONGLONG s = chop->cursor, l = chop->selection;
  if (l < 0) {
    s += l;
    l = -l;
  }
  // Only a caller that asks for it gets the whole media in place of an empty selection, and the
  // cursor's position is then ignored. Inserting asks for this; copying, dragging and saving to a
  // file do not.
  if (l == 0 && wholeIfEmpty) {
    s = 0;
    l = ChopView_MediaLength(chop, track);
  }
  const double tempo = ChopView_Tempo(chop);
  // The offset's unit depends on the track: ticks for MIDI, time for the rest. For the loop type
  // it is counted from one loop length in, so it is negative inside the first loop: start
  // 5,000,000 with a loop of 20,000,000 gives -15,000,000.
  LONGLONG offset = s;
  if (track->streamKind == KVSTREAM_MIDI) offset = TimeToTicksAtBpm(tempo, s);
  else if (track->type == KVTRACKTYPE_METERLOOMED) offset = s - Track_GetLoopLength100ns(track);
  if (ticks) *ticks = TimeToTicksAtBpm(tempo, l);
  if (start) *start = s;
  if (length) *length = l;
  if (mediaOffset) *mediaOffset = offset;
  return TRUE;
}

// Unlike ChopView_RangeOf, this writes zero to each output it was given when there is no chopper
// or track. An empty selection stays empty here and is not widened to the whole media.
void ChopView_GetInsertRange(LONGLONG* ticks, LONGLONG* start, LONGLONG* length, LONGLONG* mediaOffset) {
  tKVCHOPPERWND* self = Chopper_Record();
  if (!ChopView_RangeOf(self ? self->view : nullptr, Chopper_GetTrack(), FALSE, ticks, start, length, mediaOffset)) {
    if (ticks) *ticks = 0;
    if (start) *start = 0;
    if (length) *length = 0;
    if (mediaOffset) *mediaOffset = 0;
  }
}

// Returns the position after the step, in ticks, or -1 when there is nothing to work with. With
// insert FALSE no event is made, but the step is still taken, which is how the commands that move
// the main cursor work.
LONGLONG ChopView_InsertInto(const tKVCHOPINSERT& in, BOOL insert, BOOL backwards, BOOL atPlayCursor) {
  if (!in.chop || !in.track || !in.main) return -1;
  // Remembered for the step below. With an empty selection a linked arrow would be zero long, and
  // the cursor would not advance past the piece just inserted.
  const BOOL whole = in.chop->selection == 0;
  LONGLONG ticks = 0, start = 0, length = 0, offset = 0;
  ChopView_RangeOf(in.chop, in.track, TRUE, &ticks, &start, &length, &offset);
  if (ticks <= 0) return -1;
  tKVTRACKVIEW* main = in.main;
  LONGLONG t = main->cursor;
  // When nothing is playing, the edit cursor stands in for the play position. Either one is
  // snapped here, while the plain cursor above is taken as it is.
  if (atPlayCursor) t = TrackView_SnapTime(main, nullptr, (main->state & KVTVS_PLAYING) ? main->playPosition : main->cursor);
  tKVPROJECT* project = in.track->project ? in.track->project : main->project;
  if (insert && project) {
    // The track's events are recorded before the first edit, so the undo step holds their earlier
    // state. The block has no early return, so Undo_End is reached even when the event cannot be
    // created.
    Undo_Begin(project, KVCHOPPER_UNDO_INSERT, u"Insert Chopper Selection");
    Undo_RecordTrack(project, in.track, kUndoKindTrackEvents, 0);
    // One-shot tracks measure their events in time: the piece keeps its own.
    const BOOL inTime = Track_KeepsTimeLengths(in.track);
    // The chopper's tempo says nothing about how many project ticks a fixed time covers, so for
    // such tracks the span is measured from position t on the track itself.
    const LONGLONG covered = inTime ? Track_TimeSpanToTicks(in.track, t, length) : ticks;
    Event_EditRange(project, in.track, t, t + covered, -1, FALSE);
    Track_SortEvents(in.track);
    tKVEVENT* event = nullptr;
    if (SUCCEEDED(Event_Create(&event, project, in.track, t, covered, offset)) && event) {
      // Event_Create was given the span in ticks, so on a track that keeps time lengths the field
      // is replaced with the selection's time.
      if (inTime) event->length = length;
      if (in.noQuickFades) event->flags |= KVEVENTF_NOEDGEFADES;
      Undo_MarkChanged(project);
    }
    Undo_End(project, 0);
  }
  const double tempo = ChopView_Tempo(in.chop);
  // While linked, the selection is read afresh instead of the stored arrow length, which may lag
  // behind it. Its sign is dropped because a selection can run leftwards from the cursor.
  const LONGLONG arrow = in.linked ? ChopView_Abs(in.chop->selection) : in.arrowLength;
  const LONGLONG step = whole ? ticks : TimeToTicksAtBpm(tempo, arrow);
  // Stepping back stops at the project's start: position 480 with a step of 960 gives 0, not -480.
  const LONGLONG next = std::max<LONGLONG>(backwards ? t - step : t + step, 0);
  // This also runs when nothing was inserted, so moving the cursor alone can lengthen the project.
  if (next > main->projectEnd) TrackView_SetProjectLength(main, next);
  if (!atPlayCursor) {
    TrackView_SetCursorAndSelection(main, next, 0, KVTVSEL_SEEK);
    if (main->window) TrackView_EnsureCursorVisible(main, FALSE);
  }
  return next;
}

void ChopView_Insert(BOOL insert, BOOL backwards, BOOL atPlayCursor) {
  ChopView_InsertInto(ChopView_CurrentInsert(), insert, backwards, atPlayCursor);
}

// All checks come before the clipboard is touched, so an empty selection returns S_FALSE and
// leaves the earlier contents in place.
HRESULT ChopView_CopyInto(const tKVCHOPINSERT& in) {
  if (!in.chop || !in.track || !in.main) return E_POINTER;
  LONGLONG ticks = 0, start = 0, length = 0, offset = 0;
  if (!ChopView_RangeOf(in.chop, in.track, FALSE, &ticks, &start, &length, &offset) || ticks <= 0) return S_FALSE;
  tKVCLIPLIST* own = TrackView_ClipList(in.main);
  if (!own) return E_OUTOFMEMORY;
  tKVCLIPITEM r{};
  r.kind = KVCLIP_EVENTS;
  r.streamKind = in.track->streamKind;
  r.trackNumber = static_cast<LONG>(in.track->number);
  r.trackId = static_cast<LONG>(in.track->id);
  r.eventFlags = in.noQuickFades ? KVEVENTF_NOEDGEFADES : 0;
  r.length = ticks;
  // One-shot events measure their length in time, as an insert makes them.
  if (Track_KeepsTimeLengths(in.track)) r.storedLength = length;
  r.pitch = 0.0;
  r.rate = 1.0;
  r.fade.gain = 1.0f;
  r.fade.inCurve = 2;
  r.fade.outCurve = -2;
  r.mediaOffset = offset;
  HWND owner = in.main->window;
  // EmptyClipboard sends WM_DESTROYCLIPBOARD to the previous owner, which may be this very window,
  // so the list is filled only afterwards. If the clipboard cannot be opened, the program's own
  // list still gets the item and the result is S_OK.
  const bool opened = owner && OpenClipboard(owner);
  if (opened) EmptyClipboard();
  ClipList_Clear(own);
  own->items.push_back(r);
  if (opened) {
    TrackView_ClaimClipboard(in.main);
    CloseClipboard();
  }
  return S_OK;
}

HRESULT ChopView_Copy() { return ChopView_CopyInto(ChopView_CurrentInsert()); }

// The buffer must hold KVCHOP_PATHCHARS characters, since no capacity is passed. It is written
// only on S_OK; any other result, an empty selection's E_FAIL included, leaves it as it was.
HRESULT ChopView_SaveSelectionAsFile(LPWSTR pathOut) {
  tKVCHOPPERWND* self = Chopper_Record();
  tKVTRACK* track = Chopper_GetTrack();
  LONGLONG ticks = 0, start = 0, length = 0, offset = 0;
  if (!self || !track || !ChopView_RangeOf(self->view, track, FALSE, &ticks, &start, &length, &offset) || length <= 0)
    return E_FAIL;
  WCHAR path[KVCHOP_PATHCHARS] = {};
  const HRESULT hr = Chop_SelectionToFile(self->view->window, track, start, length, ticks, path, KVCHOP_PATHCHARS);
  if (hr == S_OK && pathOut) lstrcpynW(pathOut, path, KVCHOP_PATHCHARS);
  return hr;
}

HRESULT Chopper_WriteSelectionToFile(LPWSTR path, int capacity) {
  if (!path || capacity <= 0) return E_INVALIDARG;
  // A full-sized buffer is needed here because ChopView_SaveSelectionAsFile may fill
  // KVCHOP_PATHCHARS characters, whatever capacity this caller has.
  WCHAR written[KVCHOP_PATHCHARS] = {};
  const HRESULT hr = ChopView_SaveSelectionAsFile(written);
  if (hr != S_OK) return hr;
  // A path that does not fit is refused rather than cut: a cut path names another file.
  if (lstrlenW(written) >= capacity) return E_INVALIDARG;
  lstrcpynW(path, written, capacity);
  return S_OK;
}

// Returns 1 for a command that belongs to the chopper, even if it had nothing to do, and 0 for one
// the caller should handle.
LRESULT ChopView_OnCommand(tKVTRACKVIEW* view, int, UINT command, UINT code) {
  if (!view) return 0;
  tKVCHOPPERWND* self = Chopper_Record();
  // The branches below use this left edge and positive length, so they need not care which way the
  // selection was drawn.
  LONGLONG start = view->cursor, length = view->selection;
  if (length < 0) {
    start += length;
    length = -length;
  }
  const double tempo = ChopView_Tempo(view);
  const LONGLONG end = view->projectEnd;
  if (command >= KVCMD_CHOPPER_SELECTION_LENGTH_MEASURE && command < KVCMD_CHOPPER_SELECTION_LENGTH_MEASURE + 12) {
    ChopView_SetSelectionLength(
        view, TicksToTimeAtBpm(tempo, ChopView_MusicalLength(static_cast<int>(command - KVCMD_CHOPPER_SELECTION_LENGTH_MEASURE))));
    Chopper_UpdateMainMarks();
    return 1;
  }
  if (command >= KVCMD_CHOPPER_ARROW_LENGTH_MEASURE && command < KVCMD_CHOPPER_ARROW_LENGTH_MEASURE + 12) {
    ChopView_SetArrowLength(
        TicksToTimeAtBpm(tempo, ChopView_MusicalLength(static_cast<int>(command - KVCMD_CHOPPER_ARROW_LENGTH_MEASURE))));
    return 1;
  }
  switch (command) {
    case KVCMD_EDIT_COPY: ChopView_Copy(); return 1;
    case KVCMD_CHOPPER_INSERT_SELECTION_AT_CURSOR:
    case KVCMD_CHOPPER_INSERT_SELECTION_UP_TO_CURSOR:
    case KVCMD_CHOPPER_INSERT_SELECTION_AT_PLAY_CURSOR:
      ChopView_Insert(TRUE, command == KVCMD_CHOPPER_INSERT_SELECTION_UP_TO_CURSOR,
                      command == KVCMD_CHOPPER_INSERT_SELECTION_AT_PLAY_CURSOR);
      return 1;
    case KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_RIGHT:
    case KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_LEFT:
      ChopView_Insert(FALSE, command == KVCMD_CHOPPER_MOVE_TRACK_VIEW_CURSOR_LEFT, FALSE);
      return 1;
    case KVCMD_CHOPPER_LINK_ARROW_TO_SELECTION:
      g_chopLinked = !g_chopLinked;
      // The selection already has this length, so only the arrow is set. Unlinking leaves the
      // arrow at its last length.
      if (g_chopLinked && self) self->arrowLength = length;
      Chopper_UpdateMainMarks();
      Chopper_OnUpdate(0, 0);
      return 1;
    case KVCMD_CHOPPER_SYNC_WITH_SELECTION: ChopView_SetArrowLength(length); return 1;
    case KVCMD_EDIT_SELECTION_DOUBLE: TrackView_DoubleLoopSelection(view); return 1;
    case KVCMD_EDIT_SELECTION_HALVE: TrackView_HalveLoopSelection(view); return 1;
    case KVCMD_EDIT_SELECTION_SHIFT_LEFT:
      TrackView_SetCursorAndSelection(view, std::max<LONGLONG>(0, start - length), length, KVTVSEL_SEEK);
      return 1;
    case KVCMD_EDIT_SELECTION_SHIFT_RIGHT:
      // The last allowed start is the end minus the length. The outer maximum matters when the
      // selection is longer than the media: end 1000 and length 1200 give -200, which becomes 0.
      TrackView_SetCursorAndSelection(view, std::max<LONGLONG>(0, std::min(start + length, end - length)), length,
                                      KVTVSEL_SEEK);
      return 1;
    case KVCMD_CHOPPER_DOUBLE_ARROW_LENGTH:
      if (self) ChopView_SetArrowLength(self->arrowLength * 2);
      return 1;
    case KVCMD_CHOPPER_HALVE_ARROW_LENGTH:
      if (self) ChopView_SetArrowLength(self->arrowLength / 2);
      return 1;
    case KVCMD_CHOPPER_SHIFT_ARROW_LEFT:
    case KVCMD_CHOPPER_SHIFT_ARROW_RIGHT: {
      if (!self) return 1;
      const LONGLONG by = command == KVCMD_CHOPPER_SHIFT_ARROW_LEFT ? -self->arrowLength : self->arrowLength;
      // Only the start is bounded here, and it may reach the very end. The inner maximum keeps the
      // upper bound from falling below zero, for which std::clamp is undefined.
      TrackView_SetCursorAndSelection(view, std::clamp<LONGLONG>(start + by, 0, std::max<LONGLONG>(end, 0)),
                                      length, KVTVSEL_SEEK);
      TrackView_EnsureCursorVisible(view, FALSE);
      return 1;
    }
    case KVCMD_CHOPPER_SELECTION_LENGTH_CUSTOM:
    case KVCMD_CHOPPER_ARROW_LENGTH_CUSTOM: {
      const BOOL arrow = command == KVCMD_CHOPPER_ARROW_LENGTH_CUSTOM;
      // The dialog edits musical ticks while the view stores time, so the value is converted on
      // the way in and back again. A nonzero result from the dialog changes nothing.
      LONGLONG ticks = TimeToTicksAtBpm(tempo, arrow && self ? self->arrowLength : length);
      if (CustomLength_Show(view->window, &ticks) != 0) return 1;
      if (arrow) ChopView_SetArrowLength(TicksToTimeAtBpm(tempo, ticks));
      else ChopView_SetSelectionLength(view, TicksToTimeAtBpm(tempo, ticks));
      Chopper_UpdateMainMarks();
      return 1;
    }
    case KVCMD_CHOPPER_CHOP_TO_NEW_TRACK: {
      WCHAR path[KVCHOP_PATHCHARS] = {};
      if (ChopView_SaveSelectionAsFile(path) == S_OK && path[0]) {
        OpenList_AddFileAsNewTrack(path, nullptr);
      }
      // The focus comes back to the chopper whether or not a file was made.
      if (view->window) SetFocus(view->window);
      return 1;
    }
    case KVCMD_VIEW_ZOOM_TO_LOOP:
      TrackView_ZoomToRange(view, TRUE);
      TrackView_Invalidate(view, KVTVI_ALL);
      return 1;
    case KVCMD_TRANSPORT_STEP_BACK:
      TrackView_SetCursor(view, 0, KVTVSEL_SEEK);
      TrackView_EnsureCursorVisible(view, FALSE);
      return 1;
    case KVCMD_TRANSPORT_STEP_FORWARD:
      TrackView_SetCursor(view, end, KVTVSEL_SEEK);
      TrackView_EnsureCursorVisible(view, FALSE);
      return 1;
    case KVCMD_OPTIONS_SNAP_ENABLE:
    case KVCMD_OPTIONS_SNAP_GRID_ONLY:
      // Snapping is the program's setting, shared with the main view.
      if (tKVFRAME* frame = Frame_Context(); frame && frame->frameWindow)
        SendMessageW(frame->frameWindow, WM_COMMAND, command, 0);
      return 1;
    case KVCMD_TRACK_PROPERTIES_EDIT_EDITOR1:
    case KVCMD_TRACK_PROPERTIES_EDIT_EDITOR2:
    case KVCMD_TRACK_PROPERTIES_EDIT_EDITOR3:
    case KVCMD_EDIT_IN_EDITOR3:
      if (tKVTRACK* track = Chopper_GetTrack())
        App_EditTrackMedia(view->window, track, track->media, view->cursor, view->selection, command);
      return 1;
    case KVCMD_TRANSPORT_PLAY:
    case KVCMD_TRANSPORT_PLAY_FROM_START:
      ChopView_StartPreview(view, command == KVCMD_TRANSPORT_PLAY_FROM_START);
      return 1;
    case KVCMD_TRANSPORT_STOP:
    case KVCMD_TRANSPORT_PAUSE: ChopView_StopPreview(view, 0); return 1;
    default: break;
  }
  // Grid spacing is kept in a preference of the chopper's own and applied to this view at once.
  if (command >= KVCMD_OPTIONS_GRID_SPACING_RULER_MARKS && command <= KVCMD_OPTIONS_GRID_SPACING_LAST) {
    const int setting = TrackView_GridSettingOfCommand(command);
    g_kvPrefs.chopperGrid = setting;
    TrackView_SetGridInterval(view, setting);
    TrackView_Invalidate(view, KVTVI_ALL);
    return 1;
  }
  (void)code;
  return 0;
}
