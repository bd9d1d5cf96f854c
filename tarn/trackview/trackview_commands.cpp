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

namespace {

constexpr DWORD kTvCmdDirty = 0x4;
constexpr DWORD_PTR kTvCmdFailSentence = 8;
constexpr int kTvCmdEnvelopeTool = 3;
constexpr DWORD kTvCmdFirstBusSendId = 4;
constexpr int kTvCmdTimeSelectionTool = 5;

// Command ids the view answers.
enum : UINT {
  kCmdSelectToEnd = 992,
  kCmdOpen = 40101,
  kCmdCut = 40203,
  kCmdCopy = 40204,
  kCmdPaste = 40205,
  kCmdTrim = 40206,
  kCmdDelete = 40207,
  kCmdPasteRepeat = 40213,
  kCmdSplitAlt = 40235,
  kCmdInsertTime = 40236,
  kCmdFitToTime = 40237,
  kCmdZoomToLoop = 40404,
  kCmdSnapFirst = 40503,
  kCmdSnapLast = 40505,
  kCmdGridFirst = 40510,
  kCmdGridLast = 40528,
  kCmdRulerFirst = 40550,
  kCmdRulerLast = 40568,
  kCmdPreferences = 40591,
  kCmdEventProps = 41101,
  kCmdSplit = 41114,
  kCmdTrimAlt = 41115,
  kCmdJoin = 41116,
  kCmdRename = 41159,
  kCmdPasteTrack = 41169,
  kCmdTimeMarker = 41300,
  kCmdMarker = 41304,
  kCmdRegion = 41307,
  kCmdBusArea = 41425,
  kCmdScrollToFocus = 41424,
  kCmdEnvToggleFirst = 41448,
  kCmdEnvToggleLast = 41451,
  kCmdShowFxEnvFirst = 41475,
  kCmdShowFxEnvLast = 41506,
  kCmdShowBusEnvFirst = 41550,
  kCmdShowBusEnvLast = 41575,
  kCmdTempoChange = 41602,
  kCmdKeyChange = 41603,
  kCmdTempoKeySig = 41604,
  kCmdTimeSig = 41608,
  kCmdVolume = 41650,
  kCmdPan = 41651,
  kCmdFxEnvFirst = 41675,
  kCmdFxEnvLast = 41706,
  kCmdBusEnvFirst = 41750,
  kCmdBusEnvLast = 41775,
  kCmdSetTimeAtCursor = 42859,
  kCmdEventPropsAlt = 42889,
  kCmdInsertCommand = 42911,
  kCmdRepaintBuffer = 42923,
  kCmdAudioProps = 42936,
  kCmdDoubleLoop = 42949,
  kCmdHalveLoop = 42950,
  kCmdShiftLoopLeft = 42951,
  kCmdShiftLoopRight = 42952,
  kCmdPitchFirst = 50666,
  kCmdPitchLast = 50668,
  kCmdCutEnvelope = 50675,
  kCmdCopyEnvelope = 50676,
  kCmdPasteEnvelope = 50677,
  kCmdDeleteEnvelope = 50678,
  kCmdCrossfades = 50705,
  kCmdSelectInChopper = 50767,
  kCmdSelectAllOnTrack = 50774,
  kCmdFxAutomation = 51010,
  kCmdInsertMidiTrack = 51021,
  kCmdInsertFolder = 51110,
  kCmdPasteAtPlay = 51112,
  kCmdInsertAtPlay = 51113,
  kCmdCdTrackMarker = 61061,
};

bool TvCmd_In(UINT id, UINT first, UINT last) { return id >= first && id <= last; }

void TvCmd_Repaint(tKVTRACKVIEW* view) {
  TrackView_MarkForRepaint(view);
  if (view->window) TrackView_Invalidate(view, 0);
}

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
  tKVBUSAREA* area = BusArea_State(view);
  if (!area || area->focusedBus < 0 || area->focusedBus >= static_cast<int>(area->buses.size())) return nullptr;
  return area->buses[static_cast<size_t>(area->focusedBus)];
}

tKVTRACK* TvCmd_FocusTrack(const tKVTRACKVIEW* view) {
  return view->focusTrack >= 0 ? TrackView_GetRowTrack(view, view->focusTrack) : nullptr;
}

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
  if (length > 0) TrackView_TrimToRange(view, start, start + length, 65);
}

void TvCmd_Split(tKVTRACKVIEW* view) {
  LONGLONG start = 0, length = 0;
  TrackView_GetTimeSelection(view, &start, &length);
  TrackView_SplitSelectedAt(view, start, length);
}

// The commands of the table; FALSE when the id is none of them.
BOOL TvCmd_RunTable(tKVTRACKVIEW* view, UINT id, const tKVTVCMDCONTEXT* context) {
  const bool envelopeTool = view->tool == kTvCmdEnvelopeTool;
  tKVTRACK* contextTrack = context ? context->track : nullptr;
  if (TvCmd_In(id, kCmdFxEnvFirst, kCmdFxEnvLast) || TvCmd_In(id, kCmdBusEnvFirst, kCmdBusEnvLast)) {
    // From the frame's menus no track comes along: the focus track is meant.
    TvCmd_ToggleTrackEnvelope(view, contextTrack ? contextTrack : TvCmd_FocusTrack(view), id);
    return TRUE;
  }
  if (TvCmd_In(id, kCmdSnapFirst, kCmdSnapLast) || TvCmd_In(id, kCmdGridFirst, kCmdGridLast)) {
    TvCmd_ToFrame(id);
    return TRUE;
  }
  if (TvCmd_In(id, kCmdEnvToggleFirst, kCmdEnvToggleLast)) {
    const bool volume = id == kCmdEnvToggleFirst || id == kCmdEnvToggleFirst + 2;
    TvCmd_ToggleTrackEnvelope(view, contextTrack ? contextTrack : TvCmd_FocusTrack(view),
                              volume ? kCmdVolume : kCmdPan);
    TvCmd_Repaint(view);
    return TRUE;
  }
  if (TvCmd_In(id, kCmdShowFxEnvFirst, kCmdShowFxEnvLast) || TvCmd_In(id, kCmdShowBusEnvFirst, kCmdShowBusEnvLast)) {
    // The kinds shown: sends to the buses from id 4, assignable effects from id 65.
    const DWORD kind = id >= kCmdShowBusEnvFirst ? kTvCmdFirstBusSendId + (id - kCmdShowBusEnvFirst)
                                                 : KVENV_FIRSTFXBUS + (id - kCmdShowFxEnvFirst);
    Envelope_SetShown(kind, Envelope_IsShown(kind, nullptr) ? FALSE : TRUE);
    TvCmd_Repaint(view);
    return TRUE;
  }
  switch (id) {
    case kCmdSelectToEnd: TrackView_SelectEventsToEnd(view); return TRUE;
    case kCmdOpen:
    case kCmdPreferences:
    case kCmdInsertMidiTrack:
    case kCmdInsertFolder: TvCmd_ToFrame(id); return TRUE;
    case kCmdCut:
    case kCmdCutEnvelope:
      if (envelopeTool) EnvelopeTool_ClipboardMessage(view, WM_CUT, 0, 0);
      else TrackView_Cut(view, FALSE);
      return TRUE;
    case kCmdCopy:
    case kCmdCopyEnvelope:
      if (envelopeTool) EnvelopeTool_ClipboardMessage(view, WM_COPY, 0, 0);
      else TrackView_Copy(view, FALSE);
      return TRUE;
    case kCmdPaste:
    case kCmdPasteEnvelope:
    case kCmdPasteRepeat: {
      const int count = id == kCmdPasteRepeat ? -1 : 1;
      if (envelopeTool) EnvelopeTool_ClipboardMessage(view, 0x7F07, count < 0 ? 1 : 0, 0);
      else TrackView_PasteAtCursor(view, FALSE, count);
      return TRUE;
    }
    case kCmdPasteTrack: TrackView_PasteAtCursor(view, FALSE, 1); return TRUE;
    case kCmdPasteAtPlay: TrackView_PasteAtPlayCursor(view); return TRUE;
    case kCmdDelete:
    case kCmdDeleteEnvelope:
      if (envelopeTool) EnvelopeTool_ClipboardMessage(view, WM_CLEAR, 0, 0);
      else TrackView_DeleteSelectedEvents(view);
      return TRUE;
    case kCmdTrim:
    case kCmdTrimAlt:
      if (view->tool == kTvCmdTimeSelectionTool) TvCmd_Trim(view);
      return TRUE;
    case kCmdSplitAlt:
    case kCmdSplit: TvCmd_Split(view); return TRUE;
    case kCmdJoin: TrackView_JoinSelected(view); return TRUE;
    case kCmdInsertTime: TrackView_InsertTimeCommand(view); return TRUE;
    case kCmdFitToTime: TrackView_FitToTime(view); return TRUE;
    case kCmdCrossfades: TrackView_CrossfadeSelected(view); return TRUE;
    case kCmdInsertAtPlay: TrackView_InsertEventAtPlayCursor(view); return TRUE;
    case kCmdZoomToLoop: TrackView_ZoomToRange(view, TRUE); return TRUE;
    case kCmdRename: {
      tKVTRACK* track = contextTrack ? contextTrack : TvCmd_FocusTrack(view);
      if (track) TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, id, 0, track, TvCmd_RowOfTrack(view, track));
      return TRUE;
    }
    case kCmdScrollToFocus:
      if (TvCmd_FocusRow(view) >= 0) TrackList_ScrollRowIntoView(view, TvCmd_FocusRow(view), FALSE);
      return TRUE;
    case kCmdVolume:
    case kCmdPan:
      TvCmd_ToggleTrackEnvelope(view, contextTrack ? contextTrack : TvCmd_FocusTrack(view), id);
      TvCmd_Repaint(view);
      return TRUE;
    case kCmdTempoChange:
    case kCmdKeyChange:
    case kCmdTempoKeySig:
    case kCmdTimeSig: TvCmd_TempoInsert(view, id); return TRUE;
    case kCmdAudioProps:
      if (view->project) Project_ShowAudioProperties(view->project);
      return TRUE;
    case kCmdDoubleLoop:
    case kCmdHalveLoop:
    case kCmdShiftLoopLeft:
    case kCmdShiftLoopRight:
      if (id == kCmdDoubleLoop) TrackView_DoubleLoopSelection(view);
      else if (id == kCmdHalveLoop) TrackView_HalveLoopSelection(view);
      else if (id == kCmdShiftLoopLeft) TrackView_ShiftLoopSelectionLeft(view);
      else TrackView_ShiftLoopSelectionRight(view);
      TrackView_SetFocusPane(view, KVTV_PANE_EVENTS);
      return TRUE;
    case kCmdSelectAllOnTrack: {
      int row = context && context->track ? TvCmd_RowOfTrack(view, context->track) : TvCmd_FocusRow(view);
      if (row >= 0) TrackView_SelectRowEvents(view, row);
      return TRUE;
    }
    default: return FALSE;
  }
}

// Track commands that need the context's track; TRUE when handled.
BOOL TvCmd_TrackCommand(tKVTRACKVIEW* view, UINT id, const tKVTVCMDCONTEXT* context) {
  if (!context || !context->track) return FALSE;
  if (TvCmd_In(id, 40140, 40143)) {
    if (view->project) Project_OpenMediaInEditor(view->project, static_cast<int>(id - 40140));
    return TRUE;
  }
  const bool withRow = !TvCmd_In(id, 50881, 51000);
  const bool known = id == 41152 || id == 41153 || id == 41155 || id == 41158 || id == 51001 || id == 51002 ||
                     id == kCmdFxAutomation || id == 51013 || id == 51014 || !withRow;
  if (!known) return FALSE;
  const int row = withRow ? TvCmd_RowOfTrack(view, context->track) : -1;
  return TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, id, 0, context->track, row) == 0;
}

}  // namespace

void TrackView_ExecuteCommand(tKVTRACKVIEW* view, tKVTVPANE*, UINT id, const tKVTVCMDCONTEXT* context) {
  if (!view) return;
  if (!TvCmd_RunTable(view, id, context) && !TvCmd_TrackCommand(view, id, context)) {
    if (view->focusPane == KVTV_PANE_EVENTS) {
      if (id == kCmdSelectInChopper)
        Chopper_SelectEvent(TvCmd_ContextEvent(view, context));
      else if (id == kCmdEventProps || id == kCmdEventPropsAlt)
        EventProps_ShowOrToggle(FALSE);
      else if (!view->selectedEvents.empty())
        TrackView_RunEventCommand(view, id);
    } else if (TvCmd_In(id, kCmdPitchFirst, kCmdPitchLast)) {
      TrackView_OnCommand(view, KVTV_PANE_TRACKLIST, id, 0, nullptr, -1);
    }
  }
  if (view->project) Project_SetDirty(view->project, kTvCmdDirty);
}

LRESULT TrackView_DispatchCommand(tKVTRACKVIEW* view, WPARAM wParam, LPARAM lParam) {
  if (!view) return 0;
  const UINT id = LOWORD(wParam);
  const WORD code = HIWORD(wParam);
  // The track list's header buttons send their code with the row.
  if (id < kCmdSelectToEnd) return TrackView_OwnerCommand(view, id, lParam);
  if (TvCmd_In(id, kCmdFxEnvFirst, kCmdFxEnvLast) || TvCmd_In(id, kCmdBusEnvFirst, kCmdBusEnvLast)) {
    const tKVTVCMDCONTEXT context{code, nullptr, reinterpret_cast<tKVTRACK*>(lParam), nullptr};
    TrackView_ExecuteCommand(view, view->panes[KVTV_PANE_EVENTS], id, &context);
    return 0;
  }
  if (TvCmd_In(id, 40301, 40315)) {
    if (HWND frame = Host_FrameWindow()) SendMessageW(frame, WM_COMMAND, wParam, lParam);
    return 0;
  }
  if (TvCmd_In(id, kCmdRulerFirst, kCmdRulerLast) || id == kCmdSetTimeAtCursor) {
    TimeRuler_OnCommand(view, view->panes[KVTV_PANE_RULER2], id);
    return 0;
  }
  switch (id) {
    case kCmdTimeMarker:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_TIMEMARKERS], id, nullptr, nullptr);
      return 0;
    case kCmdMarker:
    case kCmdRegion:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_MARKERS], id, nullptr, nullptr);
      return 0;
    case kCmdInsertCommand:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_COMMANDS], id, nullptr, nullptr);
      return 0;
    case kCmdCdTrackMarker:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_CDTRACKS], id, nullptr, nullptr);
      return 0;
    case kCmdBusArea:
      TrackView_BusCommand(view, view->panes[KVTV_PANE_BUSES], id, 0, nullptr);
      return 0;
    case kCmdVolume:
    case kCmdPan:
    case kCmdFxAutomation: {
      if (view->busAreaFocus) {
        TrackView_BusCommand(view, view->panes[KVTV_PANE_BUSES], id, 0, TvCmd_FocusedBus(view));
        return 0;
      }
      const tKVTVCMDCONTEXT context{code, nullptr, reinterpret_cast<tKVTRACK*>(lParam), nullptr};
      TrackView_ExecuteCommand(view, view->panes[KVTV_PANE_EVENTS], id, &context);
      return 0;
    }
    case kCmdRepaintBuffer:
      if (!(view->state & KVTVS_FASTDRAW)) TrackView_Invalidate(view, 0x8010);
      return 0;
    default: break;
  }
  TrackView_ExecuteCommand(view, view->panes[KVTV_PANE_EVENTS], id, nullptr);
  return 0;
}

BOOL TrackView_IsEditCommand(UINT id) {
  static constexpr UINT kForwarded[] = {kCmdSelectToEnd, kCmdTrim,         kCmdSplitAlt,   kCmdEventProps,
                                       41108,           kCmdSplit,        kCmdJoin,        kCmdCrossfades, kCmdSelectInChopper,
                                       kCmdSelectAllOnTrack, 50788,       kCmdPasteAtPlay, kCmdInsertAtPlay, 50743,
                                       50744,           kCmdZoomToLoop};
  for (UINT f : kForwarded)
    if (f == id) return TRUE;
  return TvCmd_In(id, kCmdPitchFirst, kCmdPitchLast) || TvCmd_In(id, 41275, 41284) || TrackView_IsMenuCommand(id);
}

BOOL TrackView_IsMenuCommand(UINT id) {
  return TvCmd_In(id, kCmdRulerFirst, 40562) || TvCmd_In(id, 40565, 40567) || id == kCmdSplit || id == kCmdJoin ||
         TvCmd_In(id, kCmdTempoChange, kCmdTempoKeySig) || id == kCmdTimeSig || TvCmd_In(id, kCmdDoubleLoop, kCmdShiftLoopRight) ||
         id == kCmdCrossfades || id == kCmdPasteAtPlay || id == kCmdInsertAtPlay;
}
