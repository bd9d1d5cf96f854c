// The frame's main track view: created with the frame, answering the
// program's settings for it, and hooked into the transport, the host-time
// service and the rewire host so that they see its cursor and loop.
#include "shell/trackview_frame.h"

#include "midi4/hosttime.h"
#include "mixer/synthprops.h"
#include "playback/playctl.h"
#include "playback/enginehost.h"
#include "playback/rewiremode.h"
#include "playback/suspend.h"
#include "prefs/prefs.h"
#include "project/appupdate.h"
#include "project/newmiditrack.h"
#include "project/project.h"
#include "res/commandids.h"
#include "shell/appstate.h"
#include "shell/commands.h"
#include "shell/frame.h"
#include "shell/playctl_follow.h"
#include "shell/timebars_frame.h"
#include "shell/trackview_transport.h"
#include "shell/videopreview.h"
#include "trackview/envtool_clip.h"
#include "trackview/busheader.h"
#include "trackview/clipboard.h"
#include "trackview/cmdmarkerdlg.h"
#include "trackview/timebars.h"
#include "trackview/timedlg_commands.h"
#include "trackview/eventarea.h"
#include "trackview/tracklist_commands.h"
#include "trackview/tracklist.h"
#include "shell/timedisplay.h"
#include "trackview/markerbar.h"
#include "trackview/scrollbar.h"
#include "trackview/videotrack.h"
#include "trackview/trackview.h"
#include "trackview/trackview_commands.h"
#include "shell/toolbar.h"
#include "platform/window/commctrl.h"
#include "platform/shell/help.h"

namespace {

// Bits of the application update word that the handlers below pass to App_PostAppUpdate. They are
// OR-ed into one word, so each has to keep a bit of its own. kTvFrameVideoChanged is tested
// against the separate project word instead.
constexpr DWORD kTvFrameUpdateToolbar = 0x4;
constexpr DWORD kTvFrameUpdateTime = 0x2;
// The project word of a changed video.
constexpr DWORD kTvFrameVideoChanged = 0x20000;
// The grid setting the grid-spacing commands chose (a note value; 0 the ruler's marks).
int g_tvFrameGrid = -4;

// The chosen spacing counts only while snapping is on and bit 0 of the snap mask is set; otherwise
// the answer is 1. With g_tvFrameGrid at -4, a mask of 3 gives -4 (3 & 1 is 1), while a mask of 2
// gives 1.
int TvFrame_GridSetting() {
  const tKVSHELLMODES& modes = Frame_Modes();
  return modes.snapping && (modes.snapMask & 1) ? g_tvFrameGrid : 1;
}
// The mask is written even when snapping is off, so a caller has to look at the returned flag
// before using it. A null `mode` asks for the flag alone.
BOOL TvFrame_Snapping(DWORD* mode) {
  const tKVSHELLMODES& modes = Frame_Modes();
  if (mode) *mode = modes.snapMask;
  return modes.snapping;
}
// A preference that is not above zero falls back to 8 pixels: 0 gives 8, 12 gives 12.
int TvFrame_SnapWidth() { return g_kvPrefs.snapWidthInPixels > 0 ? static_cast<int>(g_kvPrefs.snapWidthInPixels) : 8; }

BOOL TvFrame_Recording() { return PlayCtl_IsRecording(); }
BOOL TvFrame_HasRecordInputs() { return Engine_HasRecordInputs(); }

BOOL TvFrame_ShowBusTracks() { return Frame_Modes().showBusTracks; }

// Track rows have no envelope lane of their own; a surround-panned track's
// keyframes take a lane at the row's bottom.
void TvFrame_RowLaneHeights(tKVTRACKVIEW*, tKVTRACK* track, int rowPixels, int* envelope, int* keyframe) {
  *envelope = 0;
  *keyframe = static_cast<int>(TrackView_TrackKeyframeLaneHeight(track, rowPixels));
}

// Entries match the fields of tKVTVSERVICES by position alone, so a field added or moved there
// needs the same change here. The null slots are services this frame does not supply.
const tKVTVSERVICES kTvFrameServices = {
    nullptr, nullptr, nullptr, TvFrame_SnapWidth, TvFrame_GridSetting, nullptr, nullptr, nullptr,
    App_SetIdleCallback, nullptr, nullptr, TvFrame_RowLaneHeights, TvFrame_Snapping, TvFrame_ShowBusTracks,
};

// Owner slots of the main view.
void TvFrame_SelectionChanged(tKVTRACKVIEW* view, DWORD) {
  // The transport gets the new cursor before the tool, the preview and the posted update react to
  // it.
  PlayCtl_SetViewCursor(view->cursor);
  // The Envelope tool selects the points under the new time selection.
  if (view->tool == KVTV_TOOL_ENVELOPE) EnvelopeTool_SelectRange(view);
  // The video preview shows the frame at the new cursor and its sizes.
  VideoPreview_Invalidate(2, 0);
  // One post carries all three bits; the time and toolbar bits alone make 0x2 | 0x4 = 0x6.
  App_PostAppUpdate(kTvFrameUpdateTime | kTvFrameUpdateToolbar | KVAPPUPDATE_VIDEOENVELOPES);
}
// Start and length go to the transport even with the loop off; the third argument is what tells it
// whether they apply.
void TvFrame_LoopChanged(tKVTRACKVIEW* view, int) {
  PlayCtl_SetViewLoop(view->loopStart, view->loopLength, TrackView_IsLoopOn(view));
  App_PostAppUpdate(kTvFrameUpdateToolbar);
}
// The text follows the view's own position format. No short form is made: shortText becomes an
// empty string, so it must point to room for at least one character.
void TvFrame_PositionText(tKVTRACKVIEW* view, LONGLONG time, LPWSTR text, LPWSTR shortText) {
  TrackView_TicksToText(view, text, time, view->posFormat.format, 0);
  shortText[0] = 0;
}
// A tooltip of the view asks for its command's text.
LRESULT TvFrame_Notify(tKVTRACKVIEW*, UINT, LPARAM header) {
  auto* info = reinterpret_cast<NMTTDISPINFOW*>(header);
  if (!info || info->hdr.code != TTN_GETDISPINFOW) return 0;
  // Zeroed so that the copy below ends at once, with an empty tooltip, if no text is written for
  // the command.
  WCHAR text[256] = {};
  Frame_GetCommandText(static_cast<int>(info->hdr.idFrom), text, 256);
  int n = 0;
  // szText holds 80 characters, so the copy stops at 79 to leave room for the terminator. A
  // command text of 100 characters shows its first 79.
  for (; n < 79 && text[n]; ++n) info->szText[n] = text[n];
  info->szText[n] = 0;
  // The tooltip must point at the structure's own buffer, because the local `text` is gone once
  // this handler returns.
  info->lpszText = info->szText;
  return 0;
}
// Help for a point: the first pane under it answers.
LRESULT TvFrame_Help(tKVTRACKVIEW* view, UINT, WPARAM, LPARAM lParam) {
  const auto* info = reinterpret_cast<const HELPINFO*>(lParam);
  // Only help asked for the view's own window is answered; a request for another window, such as a
  // child control, returns 0.
  if (!info || !view->window || info->hItemHandle != view->window) return 0;
  POINT p = info->MousePos;
  // HELPINFO gives the mouse in screen coordinates, while the pane rectangles are tested in client
  // coordinates.
  ScreenToClient(view->window, &p);
  for (tKVTVPANE* pane : view->panes) {
    if (!pane || !PtInRect(&pane->rect, p)) continue;
    if (pane->ops && pane->ops->help) pane->ops->help(view, pane, p.x, p.y);
    // A pane without a help handler still ends the search and counts as an answer, so panes later
    // in the array are not tried.
    return 1;
  }
  return 0;
}
// Focus: the bus area's focus follows the focus pane; the frame learns the
// view is the active one.
void TvFrame_Focus(tKVTRACKVIEW* view, int pane, int code) {
  if (code == 1) {
    // Focus on the track list leaves the flag as it was; any other pane sets it anew. Moving from
    // the buses to the track list keeps it TRUE, and moving on to a ruler makes it FALSE.
    if (pane != KVTV_PANE_TRACKLIST) view->busAreaFocus = pane == KVTV_PANE_BUSES;
  } else if (code == 3) {
    if (tKVFRAME* frame = Frame_Context()) Frame_SetActiveView(frame, KVFRAME_ID_TRACKVIEW);
  }
}
void TvFrame_VerticalScroll(tKVTRACKVIEW* view, int start, int extent, DWORD flags) {
  TrackList_VerticalScroll(view, start, extent, flags);
}
// Filled by position like the services table. Slots that need nothing from the frame point
// straight at the track view's and track list's functions; TrackView_Create attaches the table to
// the view.
const tKVTVOWNEROPS kTvFrameOwner = {
    TvFrame_Help, TrackView_DispatchCommand, TvFrame_Notify, TrackView_ClipboardMessage, nullptr, nullptr, nullptr,
    TvFrame_Focus,
    TvFrame_SelectionChanged,
    TvFrame_LoopChanged, TvFrame_PositionText, nullptr, nullptr, TrackList_Zoom, TrackList_AmplitudeZoom,
    TvFrame_VerticalScroll, TrackList_SetHeightZoomLevel,
};

// The play-position follower's calls.
void TvFrame_SetPlayCursor(void* view, int64_t ticks) {
  auto* v = static_cast<tKVTRACKVIEW*>(view);
  // The follower table has no start call, so the first position to arrive puts the view into its
  // playing state before the position is set.
  if (!TrackView_IsPlaying(v)) TrackView_PlaybackStarted(v, ticks);
  TrackView_SetPlayPosition(v, ticks, FALSE);
}
void TvFrame_StopPlayCursor(void* view) {
  TrackView_PlaybackStopped(static_cast<tKVTRACKVIEW*>(view));
  // Stopped, the preview goes back to the frame at the cursor.
  VideoPreview_Invalidate(2, 0);
  App_PostAppUpdate(KVAPPUPDATE_VIDEOENVELOPES);
}

// The host-time service's view.
LONGLONG TvFrame_HtCursor(void* view) { return static_cast<tKVTRACKVIEW*>(view)->cursor; }
void TvFrame_HtSetCursor(void* view, LONGLONG ticks, int) {
  TrackView_SetCursor(static_cast<tKVTRACKVIEW*>(view), ticks, KVTVSEL_SEEK);
  TrackView_ScrollPage(static_cast<tKVTRACKVIEW*>(view), 15);
}
void TvFrame_HtLoop(void* view, LONGLONG* start, LONGLONG* length) {
  TrackView_GetLoopRegion(static_cast<tKVTRACKVIEW*>(view), start, length);
}
BOOL TvFrame_HtLoopOn(void* view) { return TrackView_IsLoopOn(static_cast<tKVTRACKVIEW*>(view)); }
// Only the start is used; the length asked for is ignored and the view keeps its present visible
// length, so the call scrolls without changing the zoom.
void TvFrame_HtScroll(void* view, LONGLONG start, LONGLONG) {
  auto* v = static_cast<tKVTRACKVIEW*>(view);
  // The visible range excludes its end. With visibleStart 1000 and visibleLength 500, a start of
  // 1499 scrolls nothing, while 1500 makes the range begin at 1500.
  if (start < v->visibleStart || start >= v->visibleStart + v->visibleLength)
    TrackView_SetVisibleRange(v, start, v->visibleLength, KVTVR_PROGRAMMATIC);
}
void TvFrame_HtToggleLoop(void* view) { TrackView_ToggleLoop(static_cast<tKVTRACKVIEW*>(view)); }

// The rewire host's view: always the main view.
void TvFrame_RwSetCursor(LONGLONG ticks, DWORD) {
  if (tKVTRACKVIEW* v = TrackView_Main()) TrackView_SetCursor(v, ticks, KVTVSEL_SEEK);
}
void TvFrame_RwEnsureVisible() {
  if (tKVTRACKVIEW* v = TrackView_Main()) TrackView_ScrollPage(v, 15);
}
// Without a main view the loop reads as off.
BOOL TvFrame_RwLoopOn() { return TrackView_Main() && TrackView_IsLoopOn(TrackView_Main()); }
void TvFrame_RwToggleLoop() {
  if (tKVTRACKVIEW* v = TrackView_Main()) TrackView_ToggleLoop(v);
}
void TvFrame_RwSetLoop(LONGLONG start, LONGLONG length, int on) { TrackView_MainSetLoop(start, length, on); }
// Without a main view neither output is written, so the caller has to set both beforehand.
void TvFrame_RwGetLoop(LONGLONG* start, LONGLONG* length) {
  if (tKVTRACKVIEW* v = TrackView_Main()) TrackView_GetLoopRegion(v, start, length);
}
LONGLONG TvFrame_RwCursor() { return TrackView_Main() ? TrackView_Main()->cursor : 0; }
LONGLONG TvFrame_RwPlayPosition() { return TrackView_Main() ? TrackView_Main()->playPosition : 0; }

// The main view's owner is the frame: a soft synth's or ReWire device's
// play or stop request becomes the frame's own transport command.
void TvFrame_RwOwnerCommand(UINT command) {
  tKVFRAME* frame = Frame_Context();
  // Posted rather than sent: the call returns at once and the command runs later from the frame's
  // message loop.
  if (frame && frame->frameWindow) PostMessageW(frame->frameWindow, WM_COMMAND, command, 0);
}
void TvFrame_RwNotifyOwner(int) { TvFrame_RwOwnerCommand(KVCMD_TRANSPORT_PLAY); }
void TvFrame_RwCallOwner(int play) { TvFrame_RwOwnerCommand(play ? KVCMD_TRANSPORT_PLAY : KVCMD_TRANSPORT_STOP); }

const tKVREWIREVIEW kTvFrameRewire = {
    TvFrame_RwNotifyOwner, TvFrame_RwCallOwner, TvFrame_RwSetCursor, TvFrame_RwEnsureVisible, nullptr, TvFrame_RwLoopOn,
    TvFrame_RwToggleLoop, TvFrame_RwSetLoop, TvFrame_RwGetLoop, TvFrame_RwCursor, TvFrame_RwPlayPosition,
};

// The follower and the host-time service receive this view's pointer, while the rewire functions
// look up TrackView_Main() on each call. The view must therefore be the main one before this runs,
// and TvFrame_RemoveHooks must run before it is deleted.
void TvFrame_InstallHooks(tKVTRACKVIEW* view) {
  // Zeroed first, so a callback not assigned below stays null.
  tKVFOLLOWVIEWS follow{};
  follow.trackView = view;
  follow.setPlayCursor = TvFrame_SetPlayCursor;
  follow.stopPlayCursor = TvFrame_StopPlayCursor;
  // The preview's status bar shows the measured display rate while playing.
  follow.invalidateVideoPreview = [](int part, int flag) { VideoPreview_Invalidate(part, DWORD(flag)); };
  follow.forwardToSynthWindow = SynthPropsWnd_ForwardPlaying;
  follow.invalidateVideoTrack = [](void* v) { TrackView_InvalidateVideoTrack(static_cast<tKVTRACKVIEW*>(v)); };
  PlayCtl_SetFollowViews(&follow);
  const tKVHOSTTIMEVIEW hostTime{view,          TvFrame_HtCursor, TvFrame_HtSetCursor, TvFrame_HtLoop,
                                 TvFrame_HtLoopOn, TvFrame_HtScroll, TvFrame_HtToggleLoop};
  HostTime_SetTrackView(&hostTime);
  ReWire_SetView(&kTvFrameRewire);
}

void TvFrame_RemoveHooks() {
  PlayCtl_SetFollowViews(nullptr);
  HostTime_SetTrackView(nullptr);
  ReWire_SetView(nullptr);
}

}  // namespace

// Gives the chosen spacing whether or not snapping is on, unlike TvFrame_GridSetting, which
// answers 1 while grid snapping is off.
LONGLONG TrackView_FrameGridSetting() { return g_tvFrameGrid; }

// Works in three stages: the class, services and queries first, then the view's data, tables and
// panes, and last the window. The frame and the main-view pointer learn of the view only once the
// window exists, so a failure returns null with frame->trackView unchanged.
HWND TrackView_Create(tKVFRAME* frame, int id) {
  static bool s_tvFrameRegistered = false;
  // Registration is done once per process. A failed attempt leaves the flag false, so the next
  // creation tries again.
  if (!s_tvFrameRegistered) s_tvFrameRegistered = TrackViewRegisterClass(App_State().instance) != FALSE;
  TrackView_SetServices(&kTvFrameServices);
  TrackView_SetRecordQueries(TvFrame_Recording, TvFrame_HasRecordInputs);
  TrackList_SetTimeDisplayDraw(TimeDisplay_PaintEmbedded);
  TimeBars_InstallFrameServices();
  auto* view = new (std::nothrow) tKVTRACKVIEW;
  if (!view) return nullptr;
  TrackView_InitData(view, frame);
  TrackView_SetTables(view, &kTvFrameOwner, TrackView_FrameQueries());
  TrackView_SetupPanes(view, g_kvTvEventTools);
  // These replace the operations of panes that TrackView_SetupPanes must already have made; the
  // entries are used here without a null check.
  view->panes[KVTV_PANE_TRACKLIST]->ops = &g_kvTvTrackListPane;
  view->panes[KVTV_PANE_BUSES]->ops = &g_kvTvBusAreaPane;
  view->panes[KVTV_PANE_HSCROLL]->ops = &g_kvTvTimeScrollPane;
  view->panes[KVTV_PANE_VSCROLL]->ops = &g_kvTvRowScrollPane;
  view->panes[KVTV_PANE_BUSSCROLL]->ops = &g_kvTvBusScrollPane;
  view->panes[KVTV_PANE_VIDEO]->ops = &g_kvTvVideoPane;
  view->project = Project_GetCurrent();
  // CreateWindowExW sends the window its creation messages before it returns and passes `view`
  // along with them, so the tables, panes and project have to be in place by now. For a child
  // window the menu argument carries the id. The size starts at zero and has to be set by a later
  // layout.
  HWND window = CreateWindowExW(0, u"Corvane_TrackView", u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                frame->frameWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, view);
  if (!window) {
    delete view;
    return nullptr;
  }
  frame->trackView = view;
  TrackView_SetMain(view);
  TrackView_SetProject(view, Project_GetCurrent());
  // Comes after TrackView_SetMain because the rewire functions reach the view through
  // TrackView_Main().
  TvFrame_InstallHooks(view);
  return window;
}

// The hooks go first, so that the transport, host-time and rewire callbacks are detached before
// teardown. The window is destroyed while the view still exists, since DestroyWindow sends its
// messages synchronously, and the view is deleted last.
void TrackView_Destroy(tKVFRAME* frame) {
  tKVTRACKVIEW* view = frame->trackView;
  // Covers a creation that failed and a second call, as the pointer is cleared below.
  if (!view) return;
  TvFrame_RemoveHooks();
  CmdTemplates_SaveAndFree();
  if (view->window) DestroyWindow(view->window);
  TrackView_TeardownPanes(view);
  frame->trackView = nullptr;
  frame->trackViewWindow = nullptr;
  delete view;
}

void TrackView_OnFrameUpdate(tKVTRACKVIEW* view, DWORD appWord, DWORD projectWord) {
  if (!view) return;
  // A project that became current is bound before its changes are shown.
  if (view->project != Project_GetCurrent()) TrackView_SetProject(view, Project_GetCurrent());
  // The video strip comes and goes with the project's video.
  if (projectWord & kTvFrameVideoChanged) TrackView_Relayout(view);
  // Runs last, so the view reacts to the words with the current project bound and the panes
  // already laid out.
  TrackView_OnUpdate(view, appWord, projectWord);
}

BOOL TrackView_OnFrameCommand(tKVFRAME* frame, UINT id, UINT code) {
  tKVTRACKVIEW* view = frame->trackView;
  if (!view) return FALSE;
  // Transport commands are tried before the switch. The toolbar update is posted even if the
  // command changed nothing.
  if (TrackView_TransportCommand(view, id)) {
    App_PostAppUpdate(kTvFrameUpdateToolbar);
    return TRUE;
  }
  switch (id) {
    case KVTVFRAME_CMD_LOOP:
      TrackView_ToggleLoop(view);
      App_PostAppUpdate(kTvFrameUpdateToolbar);
      return TRUE;
    case KVTVFRAME_CMD_SKIP_BACK:
    case KVTVFRAME_CMD_SKIP_FORWARD:
      // Other notification codes are swallowed: the command still counts as handled, but the
      // cursor stays put.
      if (code == 2 || code == 42 || code == 0)
        TrackView_MoveCursorByPixels(view, id == KVTVFRAME_CMD_SKIP_BACK ? -100 : 100, FALSE, TRUE);
      return TRUE;
    case KVCMD_OPTIONS_SET_TIME_AT_CURSOR:
      TimeRuler_OnCommand(view, view->panes[KVTV_PANE_RULER2], id);
      return TRUE;
    case KVCMD_INSERT_TIME:
      TrackView_InsertTimeCommand(view);
      return TRUE;
    case KVCMD_INSERT_MIDI_TRACK:
      // Without a project the command is used up and does nothing.
      if (view->project) Project_AddMidiTrackFromNewFile(view->project, nullptr);
      return TRUE;
    case KVCMD_INSERT_FOLDER_TRACK:
      TrackList_InsertFolder(view);
      return TRUE;
    case KVCMD_INSERT_MARKER:
    case KVCMD_INSERT_REGION:
    case KVCMD_INSERT_TIME_MARKER:
    case KVCMD_INSERT_CD_TRACK_MARKER:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_MARKERS], id, nullptr, nullptr);
      return TRUE;
    case KVCMD_INSERT_COMMAND:
      TrackView_RulerCommand(view, view->panes[KVTV_PANE_COMMANDS], id, nullptr, nullptr);
      return TRUE;
    case KVCMD_EDIT_FIT_TO_TIME:
      TrackView_FitToTime(view);
      return TRUE;
    case KVTVFRAME_CMD_GO_START:
    case KVTVFRAME_CMD_GO_END: {
      // Without a project the view's own projectEnd stands in. A project length of 7680 ticks
      // sends Go to End to 7680, and Go to Start to 0.
      const LONGLONG end = view->project ? Project_GetLengthTicks(view->project) : view->projectEnd;
      TrackView_SetCursor(view, id == KVTVFRAME_CMD_GO_START ? 0 : end, KVTVSEL_SEEK);
      TrackView_ScrollPage(view, 15);
      return TRUE;
    }
    default:
      break;
  }
  // The ten marker commands must keep consecutive ids, KVCMD_CURSOR_TO_MARKER1 + 0 to + 9.
  if (id >= KVCMD_CURSOR_TO_MARKER1 && id <= KVCMD_CURSOR_TO_MARKER1 + 9) {
    TrackView_RulerCommand(view, view->panes[KVTV_PANE_MARKERS], id, nullptr, nullptr);
    return TRUE;
  }
  if (TrackView_IsTimeSigCommand(id)) {
    TrackView_TimeSigCommand(view, id);
    return TRUE;
  }
  if (id >= KVCMD_OPTIONS_GRID_SPACING_FIRST && id <= KVCMD_OPTIONS_GRID_SPACING_LAST) {
    // Stored before the view is told, because TvFrame_GridSetting and
    // TrackView_FrameCommandChecked both read this variable.
    g_tvFrameGrid = TrackView_GridSettingOfCommand(id);
    TrackView_SetGridInterval(view, g_tvFrameGrid);
    App_PostAppUpdate(kTvFrameUpdateToolbar | 0x4000);
    return TRUE;
  }
  return FALSE;
}

BOOL TrackView_FrameCommandChecked(tKVFRAME* frame, UINT id) {
  tKVTRACKVIEW* view = frame->trackView;
  if (!view) return FALSE;
  if (id == KVTVFRAME_CMD_LOOP) return TrackView_IsLoopOn(view);
  // Settings are compared rather than ids, so the item whose setting is -4 shows checked before a
  // grid command has ever run.
  if (id >= KVCMD_OPTIONS_GRID_SPACING_FIRST && id <= KVCMD_OPTIONS_GRID_SPACING_LAST)
    return TrackView_GridSettingOfCommand(id) == g_tvFrameGrid;
  return FALSE;
}
