// Frame_OnCommand: the shell performs window, view and mode commands itself
// and calls the owning subsystem for the rest; a failure is reported once.
#include "shell/commands.h"

#include "platform/window/sysmessages.h"
#include "playback/enginehost.h"
#include "project/project.h"
#include "project/undo/undocmd.h"
#include "shell/aboutbox.h"
#include "shell/appstate.h"
#include "shell/dock/dock.h"
#include "shell/frame.h"
#include "shell/job.h"
#include "shell/openlist.h"
#include "shell/standins/neighbours.h"
#include "shell/timedisplay.h"
#include "shell/toolbar.h"
#include "shell/webpages.h"
#include "tarnk/core/help/help.h"
#include "tarnk/core/errors/errorhandler.h"

namespace {

constexpr HRESULT kInfoToShow = static_cast<HRESULT>(0x0004E005);
constexpr DWORD kAppWordToolbar = 0x4;
constexpr int kCommandsTimeSlot = 12;

tKVSHELLMODES g_modes{FALSE, FALSE, FALSE, 4095, TRUE, TRUE, TRUE, FALSE, 0, 0};

bool IsTrackCommand(UINT id) { return (id >= 41675 && id <= 41706) || (id >= 41750 && id <= 41775); }

bool TrackViewHasFocus(tKVFRAME* frame) {
  HWND focus = GetFocus();
  return frame->trackViewWindow && (focus == frame->trackViewWindow || IsChild(frame->trackViewWindow, focus));
}

void SendToFocus(UINT msg, WPARAM wParam = 0) {
  if (HWND focus = GetFocus()) SendMessageW(focus, msg, wParam, 0);
}

void Toggle(BOOL& value) {
  value = !value;
  App_PostAppUpdate(kAppWordToolbar);
}

struct CommandOutcome {
  HRESULT result = 1;  // nothing to report
  DWORD context = 0;
};

// Window commands of the View menu: from the menu they toggle the view,
// from keys they show and focus it.
void ShowSlotView(tKVFRAME* frame, int slot, UINT code) {
  if (slot == 0) {
    if (frame->trackViewWindow) SetFocus(frame->trackViewWindow);
    frame->activeViewId = KVFRAME_ID_TRACKVIEW;
    return;
  }
  if (slot == kCommandsTimeSlot) {
    TimeDisplay_Show(code == KVCMD_FROM_MENU, FALSE);
    return;
  }
  DockView_Show(frame, slot, code == KVCMD_FROM_MENU);
}

void RunShellCommand(tKVFRAME* frame, UINT id, UINT code, CommandOutcome& out) {
  tKVAPPSTATE& s = App_State();
  switch (id) {
    case IDCANCEL:
      Job_RequestCancel();
      Job_WaitAll();
      return;
    case 40100:
      out.context = 16;
      if (Project_AskSaveChanges(TRUE, 0))
        out.result = Project_FileNew(!(GetKeyState(VK_SHIFT) & 0x8000));
      App_PostAppUpdate(kAppWordToolbar);
      return;
    case 40102:
    case 40128:
      out.context = 16;
      if (Project_AskSaveChanges(TRUE, 0)) out.result = Project_FileNew(FALSE);
      return;
    case 40103:
      out.context = 23;
      out.result = Frame_FileSave(frame);
      return;
    case 40104:
      out.context = 23;
      out.result = Frame_FileSaveAs(frame);
      return;
    case 40113:
      PostMessageW(frame->frameWindow, WM_CLOSE, 0, 0);
      return;
    case 40203: case 41167: case 50675: SendToFocus(WM_CUT); return;
    case 40204: case 41168: case 50676: SendToFocus(WM_COPY); return;
    case 40205: case 41169: case 50677: SendToFocus(WM_PASTE); return;
    case 40207: case 41152: case 50678: SendToFocus(WM_CLEAR); return;
    case 40208:
      if (TrackViewHasFocus(frame))
        SendMessageW(GetFocus(), 32521, (GetKeyState(VK_SHIFT) & 0x8000) ? 1 : 0, 0);
      return;
    case 40215: Toggle(g_modes.lockEnvelopes); return;
    case 40216: Toggle(g_modes.rippleEdits); return;
    case 40410: ShowSlotView(frame, 0, code); return;
    case 40425: Frame_MinimizeDockArea(frame, TRUE); return;
    case 40454: Frame_MinimizeDockArea(frame, FALSE); return;
    case 40426: Frame_ToggleStatusBar(frame); return;
    case 40430: Toolbar_Show(0); return;
    case 40590: Toolbar_CustomizeMain(); return;
    case 40909: App_ShowAboutBox(frame->frameWindow); return;
    case 40452: Frame_NextView(frame); return;
    case 40453: Frame_PreviousView(frame); return;
    case 40503:
      g_modes.snapping = !g_modes.snapping;
      App_PostAppUpdate(0x4004);
      return;
    case 40504:
      g_modes.snapping = TRUE;
      g_modes.snapMask = g_modes.snapMask == 1 ? 4095 : 1;
      App_PostAppUpdate(0x4004);
      return;
    case 42937:
      App_SetMode(APPMODE_FORCE_ALLOC_FAIL, !App_HasMode(APPMODE_FORCE_ALLOC_FAIL));
      return;
    case KVUNDOCMD_UNDO:
    case KVUNDOCMD_REDO:
    case KVUNDOCMD_UNDOALL:
    case KVUNDOCMD_CLEARHISTORY:
      out.result = UndoCmd_Execute(id, 0);
      return;
    case KVUNDOCMD_HISTORYUNDO:
    case KVUNDOCMD_HISTORYREDO:
      // The history list's notification code counts the steps.
      out.result = UndoCmd_Execute(id == KVUNDOCMD_HISTORYUNDO ? KVUNDOCMD_UNDO : KVUNDOCMD_REDO, code);
      return;
    case 51150:
      App_SetMode(APPMODE_FX_BYPASS, !App_HasMode(APPMODE_FX_BYPASS));
      Engine_SetFxBypass(App_HasMode(APPMODE_FX_BYPASS));
      App_PostAppUpdate(kAppWordToolbar);
      return;
    case 50748: Toggle(g_modes.showTimeRuler); return;
    case 50827: Toggle(g_modes.showVideoTrack); return;
    case 50877: Toggle(g_modes.showBusTracks); return;
    case 51151: Toggle(g_modes.fullSizeGrooveStrips); return;
    case 50615:
    case 50616:
      g_modes.editTool = (g_modes.editTool + (id == 50615 ? 1 : 8)) % 9;
      out.result = TrackView_SetEditTool(frame->trackView, g_modes.editTool);
      App_PostAppUpdate(kAppWordToolbar);
      return;
    default:
      break;
  }
  if (id >= 40220 && id <= 40228) {
    g_modes.editTool = static_cast<int>(id - 40220);
    out.result = TrackView_SetEditTool(frame->trackView, g_modes.editTool);
    App_PostAppUpdate(kAppWordToolbar);
    return;
  }
  if (id >= 50662 && id <= 50665) {
    int colour = static_cast<int>(id - 50662);
    if (colour != g_modes.skinColour) {
      g_modes.skinColour = colour;
      App_PostAppUpdate(kAppWordToolbar);
      InvalidateRect(frame->frameWindow, nullptr, TRUE);
    }
    return;
  }
  if (LPCWSTR page = App_WebPageOfCommand(id)) {
    out.result = App_BrowseWebPage(frame->frameWindow, page);
    return;
  }
  if (id == 40900) {
    KvHelp_ContextHelp(1, frame->frameWindow, 0, 0, nullptr);
    return;
  }
  // A recent project: the open list reports its own failures.
  if (Mru_OnCommand(id, nullptr)) return;
  int slot = Dock_SlotOfCommand(id);
  if (slot >= 0) {
    ShowSlotView(frame, slot, code);
    return;
  }
  if (id >= 40910 && id <= 40912) {
    if (tKVDOCKWND* active = Frame_FindDockedWindow(frame, frame->activeViewId))
      if (active->container) SendMessageW(active->container, WM_SYSCOMMAND, id, 0);
    return;
  }
  (void)s;
}

}  // namespace

tKVSHELLMODES& Frame_Modes() { return g_modes; }

BOOL Frame_IsCommandAvailable(tKVFRAME* frame, UINT id) {
  // The commands RunShellCommand runs by their own case.
  static constexpr UINT kRun[] = {
      IDCANCEL, 40100, 40102, 40103, 40104, 40113, 40128, 40203, 40204, 40205, 40207, 40208, 40215, 40216,
      40410, 40425, 40426, 40430, 40452, 40453, 40454, 40503, 40504, 40590, 40900, 40909, 41152, 41167,
      41168, 41169, 42937, 50615, 50616, 50675, 50676, 50677, 50678, 50748, 50827, 50877, 51150, 51151,
      KVUNDOCMD_UNDO, KVUNDOCMD_REDO, KVUNDOCMD_UNDOALL, KVUNDOCMD_CLEARHISTORY, KVUNDOCMD_HISTORYUNDO,
      KVUNDOCMD_HISTORYREDO,
  };
  for (UINT run : kRun)
    if (run == id) return TRUE;
  // The track view decides about its own commands.
  if (IsTrackCommand(id)) return TRUE;
  if ((id >= 40220 && id <= 40228) || (id >= 50662 && id <= 50665) || (id >= 40910 && id <= 40912)) return TRUE;
  if (App_WebPageOfCommand(id)) return TRUE;
  if (const tKVMRU* mru = Mru_Program(); mru && id >= KVMRU_FIRSTCOMMAND && id < KVMRU_FIRSTCOMMAND + static_cast<UINT>(mru->count))
    return TRUE;
  const int slot = Dock_SlotOfCommand(id);
  if (slot == kCommandsTimeSlot) return TRUE;
  if (slot >= 0) return DockView_CanShow(slot);
  (void)frame;
  return FALSE;
}

namespace {
// A save the user declined (older-version question) is no error to report.
HRESULT Frame_SaveResult(HRESULT hr) { return hr == KVPROJ_E_CANCELLED ? S_OK : hr; }
}  // namespace

// The project's own save (the save job writes aside and keeps the backup
// copy when that preference is on); an untitled project asks for a name.
HRESULT Frame_FileSave(tKVFRAME*) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return S_OK;
  return Frame_SaveResult(Project_Save(project, nullptr, 0, FALSE, 0));
}

HRESULT Frame_FileSaveAs(tKVFRAME*) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return S_OK;
  return Frame_SaveResult(Project_Save(project, project->filePath, 0, TRUE, 0));
}

LRESULT Frame_OnCommand(tKVFRAME* frame, UINT id, HWND, UINT code) {
  if (IsTrackCommand(id)) {
    if (TrackViewHasFocus(frame)) TrackView_Command(id, frame->trackView);
    return 0;
  }
  CommandOutcome out;
  RunShellCommand(frame, id, code, out);
  HRESULT report = FAILED(out.result) ? out.result : KvErrorHandler_GetLastError();
  if (FAILED(report) || report == kInfoToShow)
    return KvErrorHandler_MsgBox(nullptr, 48, out.context, report, nullptr, !FAILED(out.result));
  return 0;
}

namespace {

// Activates the next open view by slot number in `step`'s direction,
// wrapping through the track view (slot 0).
void StepView(tKVFRAME* frame, int step) {
  int start = frame->activeViewId == KVFRAME_ID_TRACKVIEW ? 0 : frame->activeViewId;
  for (int i = 1; i <= KVFRAME_SLOTS; ++i) {
    int slot = ((start + step * i) % KVFRAME_SLOTS + KVFRAME_SLOTS) % KVFRAME_SLOTS;
    if (slot == 0) {
      Frame_SetActiveView(frame, KVFRAME_ID_TRACKVIEW);
      if (frame->trackViewWindow) SetFocus(frame->trackViewWindow);
      return;
    }
    if (tKVDOCKWND* d = frame->slots[slot]) {
      Frame_SetActiveView(frame, slot);
      if (d->view) SetFocus(d->view);
      return;
    }
  }
}

}  // namespace

void Frame_NextView(tKVFRAME* frame) { StepView(frame, 1); }
void Frame_PreviousView(tKVFRAME* frame) { StepView(frame, -1); }

void Frame_SetActiveView(tKVFRAME* frame, int id) { frame->activeViewId = id; }

tKVDOCKWND* Frame_FindDockedWindow(tKVFRAME* frame, int id) {
  if (id >= 0 && id < KVFRAME_SLOTS) return frame->slots[id];
  return nullptr;
}

void Frame_EnableAll(tKVFRAME* frame, BOOL enable) {
  if (frame->frameWindow) EnableWindow(frame->frameWindow, enable);
  App_SetMode(APPMODE_FRAME_DISABLED, !enable);
}

void Frame_UpdateAllWindows(tKVFRAME* frame) {
  if (frame->frameWindow) RedrawWindow(frame->frameWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}
