// Frame_OnCommand: the shell performs window, view and mode commands itself
// and calls the owning subsystem for the rest; a failure is reported once.
#include "shell/commands.h"

#include "dialogs/prefs_program.h"
#include "dialogs/projprops.h"
#include "dialogs/renderas.h"
#include "media/loopexport.h"
#include "project/project_queries.h"
#include "project/render_request.h"
#include "dialogs/prefsheet.h"
#include "platform/window/sysmessages.h"
#include "playback/enginehost.h"
#include "playback/syncctl.h"
#include "project/appupdate.h"
#include "project/project.h"
#include "project/softsynths.h"
#include "project/undo/undocmd.h"
#include "res/commandids.h"
#include "shell/aboutbox.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "host/job.h"
#include "shell/openlist.h"
#include "shell/standins/neighbours.h"
#include "shell/startpage_show.h"
#include "shell/timedisplay.h"
#include "shell/toolbar.h"
#include "shell/tutorial.h"
#include "shell/webpages.h"
#include "shell/whatsthis.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/errors/errorhandler.h"
#include "shell/trackview_frame.h"
#include "shell/videopreview.h"
#include "trackview/trackview_commands.h"
#include "trackview/tracklist.h"
#include "trackview/trackview.h"
#include "video/cdglue.h"
#include "video/handheld.h"
#include "video/tethra.h"
#include "video/publish_host.h"

namespace {

// Turns a command id from the frame's menus, toolbar or keys into an action. Frame_OnCommand
// offers the id to the track view first, in two steps, and what is left goes to RunShellCommand,
// which writes its result and error context into a CommandOutcome that is then checked for
// reporting. Mode commands change the shared g_modes and post an app update so that toolbar states
// follow. Frame_IsCommandAvailable answers separately whether an id can run now, so its lists and
// ranges have to be kept in step with the dispatch code. View commands end in dock slots, where
// slot 0 stands for the track view.
constexpr int kCommandsTimeSlot = 12;
// Both numbers are slots as Dock_SlotOfCommand returns them. ShowSlotView and
// Frame_IsCommandAvailable compare against them, because these two views do not go through the
// DockView functions.
constexpr int kCommandsVideoSlot = 4;

// The values are positional, so their order has to follow the field order of tKVSHELLMODES; a
// field inserted there shifts the ones after it. 4095 is the same mask value that the grid-only
// snap command switches back to.
tKVSHELLMODES g_modes{FALSE, FALSE, FALSE, 4095, TRUE, TRUE, TRUE, FALSE, 0, 0};

// Two separate id ranges, both ends included. Routing in Frame_OnCommand and the availability
// check share this test, so a track command is treated alike in both.
bool IsTrackCommand(UINT id) { return (id >= KVCMD_TRACK_COMMANDS_FIRST && id <= KVCMD_TRACK_COMMANDS_LAST) || (id >= KVCMD_TRACK_COMMANDS2_FIRST && id <= KVCMD_TRACK_COMMANDS2_LAST); }

// True when the focus is on the track view or on a window inside it. The window is tested first:
// without that, a missing view and a missing focus would compare as equal null handles.
bool TrackViewHasFocus(tKVFRAME* frame) {
  HWND focus = GetFocus();
  return frame->trackViewWindow && (focus == frame->trackViewWindow || IsChild(frame->trackViewWindow, focus));
}

// Does nothing when no window of this thread has the focus. The message is sent, not posted, so
// the focused window has handled it by the time this returns.
void SendToFocus(UINT msg, WPARAM wParam = 0) {
  if (HWND focus = GetFocus()) SendMessageW(focus, msg, wParam, 0);
}

// Takes the mode field by reference and flips it before posting, so whoever handles the update
// reads the new value.
void Toggle(BOOL& value) {
  value = !value;
  App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
}

// The default 1 is a success code, so a case that leaves `result` alone reports no failure of its
// own. `context` goes to the error box to tell which operation failed, so cases set it before they
// call out.
struct CommandOutcome {
  HRESULT result = 1;  // nothing to report
  DWORD context = 0;
};

// Window commands of the View menu: from the menu they toggle the view,
// from keys they show and focus it.
void ShowSlotView(tKVFRAME* frame, int slot, UINT code) {
  if (slot == 0) {
    // The active view id changes even if the track view window does not exist yet; only the focus
    // depends on the window.
    if (frame->trackViewWindow) SetFocus(frame->trackViewWindow);
    frame->activeViewId = KVFRAME_ID_TRACKVIEW;
    return;
  }
  if (slot == kCommandsTimeSlot) {
    TimeDisplay_Show(code == KVCMD_FROM_MENU, FALSE);
    return;
  }
  if (slot == kCommandsVideoSlot) {
    VideoPreview_Toggle(frame, FALSE);
    return;
  }
  DockView_Show(frame, slot, code == KVCMD_FROM_MENU);
}

// Exact ids are matched by the switch first, then id ranges, web pages, help, recent projects and
// dock slots in turn. An id that nothing here claims falls out at the end with `out` unchanged.
// Failures leave through `out`; the error box is shown by Frame_OnCommand.
void RunShellCommand(tKVFRAME* frame, UINT id, UINT code, CommandOutcome& out) {
  tKVAPPSTATE& s = App_State();
  switch (id) {
    case IDCANCEL:
      // The request alone does not end a running job, so the wait follows it and the command
      // returns once the jobs are finished.
      Job_RequestCancel();
      Job_WaitAll();
      return;
    case KVCMD_FILE_NEW:
      out.context = 16;
      // If the user backs out of the save question, the result stays 1 and the project is kept.
      // The high bit of GetKeyState means Shift is held: Project_FileNew then gets FALSE, the same
      // argument the close and quick-new commands pass, and TRUE otherwise.
      if (Project_AskSaveChanges(TRUE, 0))
        out.result = Project_FileNew(!(GetKeyState(VK_SHIFT) & 0x8000));
      App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
      return;
    case KVCMD_FILE_CLOSE:
    case KVCMD_FILE_NEW_QUICK:
      out.context = 16;
      if (Project_AskSaveChanges(TRUE, 0)) out.result = Project_FileNew(FALSE);
      return;
    case KVCMD_FILE_OPEN:
      out.context = 22;
      out.result = Frame_FileOpen(frame);
      return;
    case KVCMD_FILE_SAVE:
      out.context = 23;
      out.result = Frame_FileSave(frame);
      return;
    case KVCMD_FILE_SAVE_AS:
      out.context = 23;
      out.result = Frame_FileSaveAs(frame);
      return;
    case KVCMD_FILE_PROPERTIES:
      ProjProps_ShowForProject(frame->frameWindow, Project_GetCurrent(), 0);
      return;
    case KVCMD_FILE_EXIT:
      // Posted so that this command returns before the frame starts to close; closing runs later
      // from the message loop.
      PostMessageW(frame->frameWindow, WM_CLOSE, 0, 0);
      return;
    case KVCMD_FILE_RENDER_AS:
      out.context = 23;
      out.result = RenderAs_Command(frame->frameWindow, Project_GetCurrent());
      return;
    case KVCMD_FILE_EXPORT_LOOPS:
      out.context = 23;
      out.result = Loops_Export(Project_GetCurrent());
      return;
    case KVCMD_TOOLS_RENDER_TO_NEW_TRACK:
      out.context = 23;
      out.result = Render_RenderToNewTrack(Project_GetCurrent(), 1, 1);
      return;
    case KVCMD_FILE_EXPORT_TO_VELLIN: {
      out.context = 23;
      const HRESULT hr = Handheld_ExportCommand(Project_GetCurrent(), 0, 1);
      // A cancelled dialog answers E_FAIL: nothing to report.
      if (hr != E_FAIL) out.result = hr;
      return;
    }
    case KVCMD_FILE_EXPORT_TO_TETHRA:
      // The export tells of its own failures; only a job it could not make is left.
      if (Tethra_ExportCommand(frame->frameWindow) == E_OUTOFMEMORY) out.result = E_OUTOFMEMORY;
      return;
    case KVCMD_TOOLS_BURN_TRACK_AT_ONCE:
    case KVCMD_TOOLS_BURN_DISC_AT_ONCE:
    case KVCMD_FILE_EXTRACT_AUDIO_FROM_CD: out.result = CdGlue_Command(frame->frameWindow, id); return;
    // Publishing reports its own failures.
    case KVCMD_FILE_PUBLISH: PublishHost_Publish(PublishHost_Get(), frame->frameWindow); return;
    case KVCMD_FILE_PUBLISH_SETUP: PublishHost_Setup(PublishHost_Get(), frame->frameWindow); return;
    case KVCMD_MENU_GET_MEDIA_FROM_THE_WEB:
    case KVCMD_FILE_GET_MEDIA_FROM_WEB: MediaFiles_OpenDlg(PublishHost_Get(), frame->frameWindow); return;
    case KVCMD_OPTIONS_PREFERENCES:
      Prefs_ShowProgram(frame->frameWindow, Prefs_LastPage());
      return;
    // The generators and the trigger answer 1 when they cannot change now.
    case KVCMD_SYNC_GENERATE_MTC:
    case KVCMD_SYNC_GENERATE_MIDI:
    case KVCMD_SYNC_LISTEN_TO_MTC: {
      // One project pointer serves all three toggles, and the id picks the function. Toolbar
      // states are refreshed afterwards even if the toggle was refused, so a button shows the real
      // state.
      tKVPROJECT* project = Project_GetCurrent();
      out.result = id == KVCMD_SYNC_GENERATE_MTC    ? Sync_ToggleTimecode(project)
                   : id == KVCMD_SYNC_GENERATE_MIDI ? Sync_ToggleClock(project)
                                                    : Sync_ToggleExternal(project);
      App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
      return;
    }
    case KVCMD_INSERT_SOFT_SYNTH:
      out.context = 0;
      if (tKVPROJECT* project = Project_GetCurrent()) {
        const HRESULT hr = SoftSynth_Insert(project, TRUE, TRUE);
        out.result = hr == S_FALSE ? S_OK : hr;  // a cancelled choice is no error
      }
      return;
    // The plain, track and envelope variants share one message in this and the next three lines,
    // so what is cut, copied, pasted or deleted depends on the window that has the focus, not on
    // the id.
    case KVCMD_EDIT_CUT: case KVCMD_EDIT_CUT_TRACKS: case KVCMD_EDIT_CUT_ENVELOPE: SendToFocus(WM_CUT); return;
    case KVCMD_EDIT_COPY: case KVCMD_EDIT_COPY_TRACKS: case KVCMD_EDIT_COPY_ENVELOPE: SendToFocus(WM_COPY); return;
    case KVCMD_EDIT_PASTE: case KVCMD_EDIT_PASTE_TRACKS: case KVCMD_EDIT_PASTE_ENVELOPE: SendToFocus(WM_PASTE); return;
    case KVCMD_EDIT_DELETE: case KVCMD_TRACK_DELETE: case KVCMD_EDIT_DELETE_ENVELOPE: SendToFocus(WM_CLEAR); return;
    case KVCMD_EDIT_PASTE_REPEAT:
    case KVCMD_EDIT_PASTE_INSERT:
      // wParam separates the two commands: 1 for repeat, 0 for insert. With the focus outside the
      // track view the command is dropped, so another control never receives this private message.
      if (TrackViewHasFocus(frame)) SendMessageW(GetFocus(), 32519, id == KVCMD_EDIT_PASTE_REPEAT ? 1 : 0, 0);
      return;
    case KVCMD_EDIT_SELECT_ALL:
      if (TrackViewHasFocus(frame))
        SendMessageW(GetFocus(), 32521, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
      return;
    case KVCMD_OPTIONS_LOCK_ENVELOPES_TO_EVENTS: Toggle(g_modes.lockEnvelopes); return;
    case KVCMD_OPTIONS_RIPPLE_EDITS: Toggle(g_modes.rippleEdits); return;
    case KVCMD_VIEW_FOCUS_TO_TRACK_VIEW: ShowSlotView(frame, 0, code); return;
    case KVCMD_VIEW_MINIMIZE_DOCK: Frame_MinimizeDockArea(frame, TRUE); return;
    case KVCMD_VIEW_TOGGLE_DOCK: Frame_MinimizeDockArea(frame, FALSE); return;
    case KVCMD_VIEW_STATUS_BAR: Frame_ToggleStatusBar(frame); return;
    case KVCMD_VIEW_TOOLBAR: Toolbar_Show(0); return;
    case KVCMD_OPTIONS_CUSTOMIZE_TOOLBAR: Toolbar_CustomizeMain(); return;
    case KVCMD_MENU_ABOUT_TARN_PRO_SOFTWARE: App_ShowAboutBox(frame->frameWindow); return;
    case KVCMD_VIEW_NEXT: Frame_NextView(frame); return;
    case KVCMD_VIEW_PREV: Frame_PreviousView(frame); return;
    case KVCMD_OPTIONS_SNAP_ENABLE:
      // The flag is flipped before the view is called, so the view already works with the new
      // snapping state. This case posts its own update because Toggle would leave out the snap
      // bit.
      g_modes.snapping = !g_modes.snapping;
      if (frame->trackView) TrackView_SetGridInterval(frame->trackView, 0);
      App_PostAppUpdate(KVAPPUPDATE_SNAP | KVAPPUPDATE_TOOLBARSTATES);
      return;
    case KVCMD_OPTIONS_SNAP_GRID_ONLY:
      // Choosing grid-only turns snapping on as well, and repeating it changes just the mask: 4095
      // becomes 1, the next time 1 becomes 4095, and snapping stays on throughout. A mask other
      // than 1 also goes to 1.
      g_modes.snapping = TRUE;
      g_modes.snapMask = g_modes.snapMask == 1 ? 4095 : 1;
      if (frame->trackView) TrackView_SetGridInterval(frame->trackView, 0);
      App_PostAppUpdate(KVAPPUPDATE_SNAP | KVAPPUPDATE_TOOLBARSTATES);
      return;
    case KVCMD_MENU_FORCE_ALLOCATION_FAILURES:
      App_SetMode(APPMODE_FORCE_ALLOC_FAIL, !App_HasMode(APPMODE_FORCE_ALLOC_FAIL));
      return;
    case KVCMD_EDIT_UNDO:
    case KVCMD_EDIT_REDO:
    case KVCMD_EDIT_UNDO_ALL:
    case KVCMD_EDIT_CLEAR_EDIT_HISTORY:
      // The four ids share one call, and UndoCmd_Execute tells them apart by the id passed on.
      out.result = UndoCmd_Execute(id, 0);
      return;
    // The history ids are mapped onto the plain undo and redo ids, with `code` as the second
    // argument where the plain commands pass 0. A code of 3 therefore asks for three steps.
    case KVCMD_EDIT_UNDO_HISTORY_UNDO:
    case KVCMD_EDIT_UNDO_HISTORY_REDO:
      // The history list's notification code counts the steps.
      out.result = UndoCmd_Execute(id == KVCMD_EDIT_UNDO_HISTORY_UNDO ? KVCMD_EDIT_UNDO : KVCMD_EDIT_REDO, code);
      return;
    case KVCMD_OPTIONS_BYPASS_ALL_AUDIO_FX:
      // The mode is flipped first and then read back for the engine, so the flag and the engine
      // get the same value.
      App_SetMode(APPMODE_FX_BYPASS, !App_HasMode(APPMODE_FX_BYPASS));
      Engine_SetFxBypass(App_HasMode(APPMODE_FX_BYPASS));
      App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
      return;
    case KVCMD_VIEW_SHOW_TIME_RULER:
      // Flipped before the relayout, which has to see the new value to size the strip.
      Toggle(g_modes.showTimeRuler);
      // The time ruler takes or gives back its strip at the next layout.
      if (frame->trackView) TrackView_Relayout(frame->trackView);
      return;
    case KVCMD_VIEW_MINIMIZE_ALL_TRACKS:
      if (frame->trackView) {
        // Rows change height here, so the focused track is scrolled back into view afterwards.
        TrackList_ToggleMinimizeAll(frame->trackView, TRUE);
        TrackList_ScrollRowIntoView(frame->trackView, frame->trackView->focusTrack, FALSE);
      }
      return;
    case KVCMD_VIEW_VIDEO_TRACK: Toggle(g_modes.showVideoTrack); return;
    case KVCMD_VIEW_BUS_TRACKS:
      Toggle(g_modes.showBusTracks);
      // The bus area takes or gives back its strip at the next layout.
      if (frame->trackView) TrackView_Relayout(frame->trackView);
      return;
    case KVCMD_VIEW_SHOW_GROOVE_STRIPS: Toggle(g_modes.fullSizeGrooveStrips); return;
    case KVCMD_EDIT_TOOL_NEXT:
    case KVCMD_EDIT_TOOL_PREV:
      // Steps through nine tools, 0 to 8, and wraps at both ends. Going back adds 8 instead of
      // subtracting 1, which is the same modulo 9 but never negative: from tool 0 it gives 8 % 9 =
      // 8, and forward from 8 gives 9 % 9 = 0.
      g_modes.editTool = (g_modes.editTool + (id == KVCMD_EDIT_TOOL_NEXT ? 1 : 8)) % 9;
      out.result = TrackView_SetEditTool(frame->trackView, g_modes.editTool);
      App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
      return;
    default:
      break;
  }
  if (id >= KVCMD_EDIT_TOOL_DRAW && id <= KVCMD_EDIT_TOOL_GROOVE_ERASE) {
    // The tool number is the distance from the draw command, so the command ids must stay
    // consecutive and in tool order. They must also agree with the nine tools that the next and
    // previous commands cycle through.
    g_modes.editTool = static_cast<int>(id - KVCMD_EDIT_TOOL_DRAW);
    out.result = TrackView_SetEditTool(frame->trackView, g_modes.editTool);
    App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
    return;
  }
  if (id >= KVCMD_SKIN_COLOUR_FIRST && id <= KVCMD_SKIN_COLOUR_LAST) {
    int colour = static_cast<int>(id - KVCMD_SKIN_COLOUR_FIRST);
    // Choosing the colour already in use costs no repaint, but the id still counts as handled.
    if (colour != g_modes.skinColour) {
      g_modes.skinColour = colour;
      App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
      InvalidateRect(frame->frameWindow, nullptr, TRUE);
    }
    return;
  }
  if (LPCWSTR page = App_WebPageOfCommand(id)) {
    out.result = App_BrowseWebPage(frame->frameWindow, page);
    return;
  }
  if (id == KVCMD_HELP_WHATS_THIS) {
    WhatsThis_Begin(frame);
    return;
  }
  if (id == KVCMD_HELP_CONTENTS) {
    KvHelp_ContextHelp(1, frame->frameWindow, 0, 0, nullptr);
    return;
  }
  if (id == KVCMD_MENU_SHOW_ME_HOW) {
    App_ShowStartPage(frame->frameWindow, KVSTARTPAGE_SHOWME);
    return;
  }
  // A recent project: the open list reports its own failures.
  if (Mru_OnCommand(id, nullptr)) return;
  int slot = Dock_SlotOfCommand(id);
  // A negative slot means the id is no view command. Slot 0 is valid and leads to the track view,
  // so the test must include zero.
  if (slot >= 0) {
    ShowSlotView(frame, slot, code);
    return;
  }
  if (id >= KVDOCK_CMD_FLOATING && id <= KVDOCK_CMD_TOOLBAR) {
    // These ids act on the active view: its container receives the id as a system command. If the
    // active id names no docked window, or that window has no container, the command ends here
    // without effect.
    if (tKVDOCKWND* active = Frame_FindDockedWindow(frame, frame->activeViewId))
      if (active->container) SendMessageW(active->container, WM_SYSCOMMAND, id, 0);
    return;
  }
  (void)s;
}

}  // namespace

// Hands out the live modes, not a copy. A caller that changes a field has to post the matching app
// update itself, since nothing here notices the write.
tKVSHELLMODES& Frame_Modes() { return g_modes; }

// Conditional commands are decided by their own tests; the table holds ids that are available
// unconditionally. A new case in RunShellCommand that is neither in the table nor covered by a
// later test stays unavailable, because the function ends in FALSE.
BOOL Frame_IsCommandAvailable(tKVFRAME* frame, UINT id) {
  // The commands RunShellCommand runs by their own case.
  static constexpr UINT kRun[] = {
      IDCANCEL, KVCMD_FILE_NEW, KVCMD_FILE_OPEN, KVCMD_FILE_CLOSE, KVCMD_FILE_SAVE, KVCMD_FILE_SAVE_AS, KVCMD_FILE_EXIT,
      KVCMD_FILE_PROPERTIES,
      KVCMD_FILE_NEW_QUICK, KVCMD_EDIT_CUT, KVCMD_EDIT_COPY, KVCMD_EDIT_PASTE, KVCMD_EDIT_DELETE,
      KVCMD_EDIT_SELECT_ALL, KVCMD_OPTIONS_LOCK_ENVELOPES_TO_EVENTS, KVCMD_OPTIONS_RIPPLE_EDITS,
      KVCMD_VIEW_FOCUS_TO_TRACK_VIEW, KVCMD_VIEW_MINIMIZE_DOCK, KVCMD_VIEW_STATUS_BAR, KVCMD_VIEW_TOOLBAR,
      KVCMD_VIEW_NEXT, KVCMD_VIEW_PREV, KVCMD_VIEW_TOGGLE_DOCK, KVCMD_OPTIONS_SNAP_ENABLE,
      KVCMD_OPTIONS_SNAP_GRID_ONLY, KVCMD_OPTIONS_CUSTOMIZE_TOOLBAR, KVCMD_HELP_CONTENTS, KVCMD_HELP_WHATS_THIS,
      KVCMD_MENU_SHOW_ME_HOW, KVCMD_MENU_ABOUT_TARN_PRO_SOFTWARE, KVCMD_TRACK_DELETE, KVCMD_EDIT_CUT_TRACKS, KVCMD_EDIT_COPY_TRACKS,
      KVCMD_EDIT_PASTE_TRACKS, KVCMD_MENU_FORCE_ALLOCATION_FAILURES, KVCMD_EDIT_TOOL_NEXT, KVCMD_EDIT_TOOL_PREV,
      KVCMD_EDIT_CUT_ENVELOPE, KVCMD_EDIT_COPY_ENVELOPE, KVCMD_EDIT_PASTE_ENVELOPE, KVCMD_EDIT_DELETE_ENVELOPE,
      KVCMD_EDIT_PASTE_REPEAT, KVCMD_EDIT_PASTE_INSERT,
      KVCMD_VIEW_SHOW_TIME_RULER, KVCMD_VIEW_VIDEO_TRACK, KVCMD_VIEW_BUS_TRACKS, KVCMD_OPTIONS_BYPASS_ALL_AUDIO_FX,
      KVCMD_VIEW_SHOW_GROOVE_STRIPS, KVCMD_VIEW_MINIMIZE_ALL_TRACKS, KVCMD_EDIT_UNDO, KVCMD_EDIT_REDO, KVCMD_EDIT_UNDO_ALL, KVCMD_EDIT_CLEAR_EDIT_HISTORY,
      KVCMD_EDIT_UNDO_HISTORY_UNDO, KVCMD_EDIT_UNDO_HISTORY_REDO, KVCMD_OPTIONS_PREFERENCES, KVCMD_FILE_RENDER_AS, KVCMD_TOOLS_RENDER_TO_NEW_TRACK,
      KVCMD_TOOLS_BURN_TRACK_AT_ONCE, KVCMD_FILE_EXTRACT_AUDIO_FROM_CD, KVCMD_SYNC_GENERATE_MTC, KVCMD_SYNC_GENERATE_MIDI,
      KVCMD_SYNC_LISTEN_TO_MTC, KVCMD_FILE_PUBLISH, KVCMD_FILE_PUBLISH_SETUP, KVCMD_MENU_GET_MEDIA_FROM_THE_WEB,
      KVCMD_FILE_GET_MEDIA_FROM_WEB, KVCMD_FILE_EXPORT_TO_VELLIN, KVCMD_FILE_EXPORT_TO_TETHRA,
  };
  // Matches the null test in RunShellCommand, where the insertion is skipped without a current
  // project.
  if (id == KVCMD_INSERT_SOFT_SYNTH) return Project_GetCurrent() != nullptr;
  if (id == KVCMD_FILE_EXPORT_LOOPS) return Project_HasLoopTracks(Project_GetCurrent());
  for (UINT run : kRun)
    if (run == id) return TRUE;
  // A disc burned at once needs CD track markers for its tracks.
  if (id == KVCMD_TOOLS_BURN_DISC_AT_ONCE) return CdGlue_HasTrackMarkers();
  // The track view decides about its own commands.
  if (IsTrackCommand(id)) return TRUE;
  // Only the view's existence counts here. Whether the focus lets the command through is decided
  // later, in Frame_OnCommand.
  if (TrackView_IsEditCommand(id)) return frame->trackView != nullptr;
  // The main track view's own frame commands.
  if (id == KVTVFRAME_CMD_LOOP || id == KVCMD_INSERT_TIME || id == KVCMD_EDIT_FIT_TO_TIME ||
      id == KVCMD_INSERT_MARKER || id == KVCMD_INSERT_REGION || id == KVCMD_INSERT_TIME_MARKER ||
      id == KVCMD_INSERT_CD_TRACK_MARKER || id == KVCMD_INSERT_COMMAND || id == KVCMD_INSERT_FOLDER_TRACK ||
      id == KVCMD_INSERT_MIDI_TRACK || (id >= KVCMD_CURSOR_TO_MARKER1 && id <= KVCMD_CURSOR_TO_MARKER1 + 9) ||
      (id >= KVTVFRAME_CMD_SKIP_BACK && id <= KVTVFRAME_CMD_SKIP_FORWARD) ||
      (id >= KVCMD_OPTIONS_GRID_SPACING_FIRST && id <= KVCMD_OPTIONS_GRID_SPACING_LAST))
    return frame->trackView != nullptr;
  // The same three ranges RunShellCommand handles after its switch; a range changed there has to
  // change here too.
  if ((id >= KVCMD_EDIT_TOOL_DRAW && id <= KVCMD_EDIT_TOOL_GROOVE_ERASE) ||
      (id >= KVCMD_SKIN_COLOUR_FIRST && id <= KVCMD_SKIN_COLOUR_LAST) ||
      (id >= KVDOCK_CMD_FLOATING && id <= KVDOCK_CMD_TOOLBAR))
    return TRUE;
  if (App_WebPageOfCommand(id)) return TRUE;
  // Only ids backed by a list entry are available: with three recent projects these are the first
  // id and the two after it, and with none the range is empty.
  if (const tKVMRU* mru = Mru_Program(); mru && id >= KVCMD_FILE_RECENT_FIRST && id < KVCMD_FILE_RECENT_FIRST + static_cast<UINT>(mru->count))
    return TRUE;
  const int slot = Dock_SlotOfCommand(id);
  // The time display and video preview can be shown at any time, while DockView_CanShow decides
  // for the remaining slots. A negative slot falls through to FALSE.
  if (slot == kCommandsTimeSlot || slot == kCommandsVideoSlot) return TRUE;
  if (slot >= 0) return DockView_CanShow(slot);
  (void)frame;
  return FALSE;
}

namespace {
// A save the user declined (older-version question) is no error to report.
HRESULT Frame_SaveResult(HRESULT hr) { return hr == KVERR_CANCELLED ? S_OK : hr; }
}  // namespace

// The project's own save (the save job writes aside and keeps the backup
// copy when that preference is on); an untitled project asks for a name.
HRESULT Frame_FileSave(tKVFRAME*) {
  tKVPROJECT* project = Project_GetCurrent();
  // Having no project counts as success, so the command ends without an error box.
  if (!project) return S_OK;
  return Frame_SaveResult(Project_Save(project, nullptr, 0, FALSE, 0));
}

HRESULT Frame_FileSaveAs(tKVFRAME*) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return S_OK;
  // Differs from Frame_FileSave in passing the current path and TRUE as the fourth argument. A
  // cancelled save becomes S_OK here as well, so Frame_OnCommand does not take it for a failure.
  return Frame_SaveResult(Project_Save(project, project->filePath, 0, TRUE, 0));
}

LRESULT Frame_OnCommand(tKVFRAME* frame, UINT id, HWND, UINT code) {
  // Track commands and the view's edit commands go to the focused view;
  // the view's menu commands (ruler formats, split, join, tempo changes)
  // reach it from anywhere.
  if (IsTrackCommand(id) || TrackView_IsEditCommand(id)) {
    // MAKEWPARAM packs the id and notification code as WM_COMMAND does. If there is no view, or
    // the focus is elsewhere and the id is no menu command of the view, nothing is dispatched, yet
    // the command still ends here and never reaches the shell's own cases.
    if (frame->trackView && (TrackViewHasFocus(frame) || TrackView_IsMenuCommand(id)))
      TrackView_DispatchCommand(frame->trackView, MAKEWPARAM(id, code), 0);
    return 0;
  }
  // The tutorial waits for some steps' commands.
  Tutorial_SendEvent(id);
  // A non-zero answer means the track view has done the work, so the shell must not run the same
  // id again. The tutorial has been told of the command by then, whichever side handles it.
  if (TrackView_OnFrameCommand(frame, id, code)) return 0;
  CommandOutcome out;
  RunShellCommand(frame, id, code, out);
  // The command's own failure wins; otherwise an error left in the error handler is picked up.
  // KVS_NOTCONFIGURED is tested by name because FAILED does not cover it. The last argument tells
  // the sources apart: with a result of 1 and a stored error it is true, with a failed result it
  // is false.
  HRESULT report = FAILED(out.result) ? out.result : KvErrorHandler_GetLastError();
  if (FAILED(report) || report == KVS_NOTCONFIGURED)
    return KvErrorHandler_MsgBox(nullptr, 48, out.context, report, nullptr, !FAILED(out.result));
  return 0;
}

namespace {

// Activates the next open view by slot number in `step`'s direction,
// wrapping through the track view (slot 0).
void StepView(tKVFRAME* frame, int step) {
  // The track view has an id of its own, so it is mapped to slot 0 before any slot arithmetic.
  int start = frame->activeViewId == KVFRAME_ID_TRACKVIEW ? 0 : frame->activeViewId;
  // Starts one step away and covers as many steps as there are slots, so the starting slot comes
  // last. Slot 0 is met on the way at the latest, so the search ends there if no other view is
  // open.
  for (int i = 1; i <= KVFRAME_SLOTS; ++i) {
    // In C++ the remainder of a negative number is negative, hence the added slot count and second
    // modulo. One step back from slot 0 gives -1, then KVFRAME_SLOTS - 1, the last slot.
    int slot = ((start + step * i) % KVFRAME_SLOTS + KVFRAME_SLOTS) % KVFRAME_SLOTS;
    if (slot == 0) {
      Frame_SetActiveView(frame, KVFRAME_ID_TRACKVIEW);
      if (frame->trackViewWindow) SetFocus(frame->trackViewWindow);
      return;
    }
    if (tKVDOCKWND* d = frame->slots[slot]) {
      // The id is recorded before SetFocus, whose focus messages are handled during the call, so
      // their handlers already find the new active view. Empty slots are skipped by the test
      // above.
      Frame_SetActiveView(frame, slot);
      if (d->view) SetFocus(d->view);
      return;
    }
  }
}

}  // namespace

void Frame_NextView(tKVFRAME* frame) { StepView(frame, 1); }
void Frame_PreviousView(tKVFRAME* frame) { StepView(frame, -1); }

// Only records the id; moving the keyboard focus is left to the caller, as StepView does.
void Frame_SetActiveView(tKVFRAME* frame, int id) { frame->activeViewId = id; }

tKVDOCKWND* Frame_FindDockedWindow(tKVFRAME* frame, int id) {
  // The range check keeps ids that are no slot number from indexing the array. An empty slot gives
  // null as well, so callers must test the result.
  if (id >= 0 && id < KVFRAME_SLOTS) return frame->slots[id];
  return nullptr;
}

void Frame_EnableAll(tKVFRAME* frame, BOOL enable) {
  if (frame->frameWindow) EnableWindow(frame->frameWindow, enable);
  // The mode is recorded even when there is no frame window, and it is the inverse of `enable`.
  App_SetMode(APPMODE_FRAME_DISABLED, !enable);
}

void Frame_UpdateAllWindows(tKVFRAME* frame) {
  // Marks the frame and all its child windows for repainting without forcing it: the paint
  // messages arrive later, so the screen may still be old when this returns.
  if (frame->frameWindow) RedrawWindow(frame->frameWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}
