// The frame's window procedure: the message table of the main window.
#include "dialogs/meterloom/meterloom.h"
#include "dialogs/autosave.h"
#include "docked/cratelog_host.h"
#include "docked/explorerwnd.h"
#include "docked/trackprops/trackprops.h"
#include "platform/gdi.h"
#include "platform/unicode.h"
#include "platform/shell/drop.h"
#include "platform/shell/help.h"
#include "platform/sound/system_sounds.h"
#include "platform/window/sysmessages.h"
#include "project/appupdate.h"
#include "res/commandids.h"
#include "shell/appskin.h"
#include "shell/appstate.h"
#include "shell/statusbar.h"
#include "shell/cmdline.h"
#include "shell/commands.h"
#include "shell/dock/dock_layout.h"
#include "shell/frame.h"
#include "video/cdextract.h"
#include "video/cdglue.h"
#include "tracks/media.h"
#include "host/job.h"
#include "media/proxy_media.h"
#include "playback/busmodel.h"
#include "playback/playctl.h"
#include "playback/rewiremode.h"
#include "prefs/prefs.h"
#include "project/cdburn.h"
#include "project/project.h"
#include "project/project_mediacheck.h"
#include "project/projsave.h"
#include "project/softsynths.h"
#include "shell/keys.h"
#include "shell/openlist.h"
#include "playback/enginehost.h"
#include "shell/standins/neighbours.h"
#include "shell/startpage_show.h"
#include "shell/strings.h"
#include "video/videodevices.h"
#include "shell/whatsthis.h"
#include "tarnk/core/ui/winplacement.h"
#include "tarnk/kernel/kernel.h"

// The media pool posts its proxy requests under its own name for the message.
static_assert(WM_FRAME_PROXIES == WM_MEDIAPOOL_PROXIES);

namespace {

constexpr WPARAM kWtsConsoleDisconnect = WTS_CONSOLE_DISCONNECT;
constexpr WPARAM kWtsRemoteDisconnect = 4;
constexpr int kSizeGripBox = 16;
constexpr LONG kFramePlacementMetric = 100;

tKVFRAME* FrameOf(HWND hwnd) { return reinterpret_cast<tKVFRAME*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

LRESULT OnNcHitTest(tKVFRAME* frame, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT hit = DefWindowProcW(hwnd, msg, wParam, lParam);
  if (frame->busyCount > 0 && hit == HTMENU) return HTERROR;
  frame->splitterHit = KVFRAME_HIT_NONE;
  if (hit != HTCLIENT) return hit;
  POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(hwnd, &pt);
  if (pt.x >= frame->clientWidth - kSizeGripBox && pt.y >= frame->clientHeight - kSizeGripBox) return HTBOTTOMRIGHT;
  if (frame->dockOnSide && pt.x >= frame->splitters[2] && pt.x < frame->splitters[3] && pt.y >= frame->bandHeight &&
      pt.y < frame->workBottom)
    frame->splitterHit = KVFRAME_HIT_SIDE;
  else if (pt.y >= frame->splitters[0] && pt.y < frame->splitters[1]) frame->splitterHit = KVFRAME_HIT_DOCK;
  else if (pt.y < frame->bandHeight) frame->splitterHit = KVFRAME_HIT_BAND;
  return hit;
}

void OnPaint(tKVFRAME* frame, HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client{};
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  // A shadow and a highlight line under the menu, and under the toolbars.
  RECT menuLine{0, 0, client.right, 2};
  DrawEdge(dc, &menuLine, BDR_SUNKENOUTER, BF_TOP | BF_BOTTOM);
  if (frame->bandHeight > 3) {
    RECT bandLine{0, frame->bandHeight - 3, client.right, frame->bandHeight - 1};
    DrawEdge(dc, &bandLine, BDR_SUNKENOUTER, BF_TOP | BF_BOTTOM);
  }
  if (!frame->dockOnSide) {
    RECT etch{0, frame->splitters[1] - 2, client.right, frame->splitters[1]};
    DrawEdge(dc, &etch, EDGE_ETCHED, BF_TOP);
  }
  RECT sunken = frame->trackViewRect;
  InflateRect(&sunken, -1, -1);
  DrawEdge(dc, &sunken, EDGE_SUNKEN, BF_RECT);
  EndPaint(hwnd, &ps);
}

LRESULT OnSetFocus(tKVFRAME* frame, HWND hwnd) {
  HWND focus = GetFocus();
  if (focus && focus != hwnd) return 0;
  if (frame->busyCount > 0 && frame->busyOverlay) {
    SetFocus(frame->busyOverlay);
  } else if (frame->rememberedFocus && IsWindow(frame->rememberedFocus)) {
    HWND w = frame->rememberedFocus;
    frame->rememberedFocus = nullptr;
    SetFocus(w);
  } else if (frame->trackViewWindow) {
    SetFocus(frame->trackViewWindow);
  }
  return 0;
}

void OnDestroy(tKVFRAME* frame, HWND hwnd) {
  tKVAPPSTATE& s = App_State();
  if (!App_HasMode(APPMODE_NOWINDOW) && s.root) {
    KvWindowPlacement(hwnd, s.root, kFramePlacementMetric, KVWP_SAVE);
  }
  // The recent list is stored at exit; a disc image left by a burn goes.
  Frame_RevokeDropTarget(frame);
  Mru_DetachFrame();
  TempFile_DeletePending();
  Frame_DestroyMenuManager(frame);
  Explorer_FrameDestroyed();
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  frame->frameWindow = nullptr;
  s.frameWindow = nullptr;
  // A failed command line is a failure even when no job ran.
  int kind = Job_LastResultKind();
  if (App_CommandLineFailed() && kind == 0) kind = 2;
  PostQuitMessage(kind);
}

LRESULT OnPowerBroadcast(WPARAM wParam) {
  if (wParam == PBT_APMQUERYSUSPEND)
    return PlayCtl_IsPlayingOrRecording() || Engine_IsMixerStateSet() ? BROADCAST_QUERY_DENY : TRUE;
  return TRUE;
}

LRESULT OnSessionChange(WPARAM wParam) {
  switch (wParam) {
    case kWtsConsoleDisconnect:
    case kWtsRemoteDisconnect:
      PlayCtl_StopAll(0);
      return 1;
    case 1:
    case 3:
    case 6:
      return 1;
    default:
      return 0;
  }
}

LRESULT OnQueryEndSession(tKVFRAME*) {
  if (Job_IsBusy()) {
    if (!Job_ConfirmCancel()) return 0;
  }
  BOOL ok = Project_AskSaveChanges(TRUE, 1);
  Job_WaitAll();
  return ok ? 1 : 0;
}

void OnEndSession(WPARAM, LPARAM lParam) {
  if (lParam == 0 || App_HasMode(APPMODE_NOWINDOW)) return;
  WCHAR path[260] = {};
  if (tKVPROJECT* project = App_State().project; project && !Project_IsUntitled(project))
    lstrcpynW(path, Project_GetFilePath(project), 260);
  lstrcpynW(g_kvPrefs.lastOpenProject, path, KVPREFS_PATHCHARS);
  Explorer_SaveState();
  Prefs_Save(&g_kvPrefs, App_State().root);
  Keys_SaveAll();
}

}  // namespace

void Frame_OnStartupMessage(tKVFRAME* frame, HWND) {
  if (frame->trackViewWindow) SetFocus(frame->trackViewWindow);
  App_SetMode(APPMODE_STARTED | APPMODE_APP_ACTIVE, true);
  // With -EXIT the command line is not run: the frame only repaints, then
  // closes without questions.
  if (App_HasMode(APPMODE_EXIT)) {
    UpdateWindow(frame->frameWindow);
    PostMessageW(frame->frameWindow, WM_CLOSE, 0, 0);
    return;
  }
  Dock_OpenStartupViews(frame);
  App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
  Frame_OnStartupComplete(frame);
  App_PostAppUpdate(KVAPPUPDATE_TOOLBARSTATES);
  // The device plays from here on. A ReWire host that opened our device gets
  // it with its streams running; otherwise the streams start when play does,
  // so an idle program stays idle.
  if (EngineHost_ReWireFlags() & kReWireDriverPresent)
    Engine_SwitchToReWireDevice();
  else
    Engine_ActivateDevice(TRUE);
  // Nobody could close a program without a window: it ends once its command
  // line ran, unless it was started as a ReWire host's device: the host ends
  // it.
  if (App_HasMode(APPMODE_NOWINDOW)) {
    if (!App_HasMode(APPMODE_REWIRE_DEVICE) || !Engine_IsReWireDeviceMode())
      PostMessageW(frame->frameWindow, WM_CLOSE, 0, 0);
    return;
  }
  Frame_RegisterDropTarget(frame);
  if (g_kvPrefs.showGettingStartedTutor) App_ShowStartPage(frame->frameWindow, KVSTARTPAGE_SHOWME);
  App_EnableViewRefreshTimer(1);
}

void Frame_OnActivateApp(tKVFRAME* frame, BOOL active) {
  if (App_HasMode(APPMODE_STARTED)) {
    if (active) {
      if (frame->busyCount > 0) frame->deferredActivation = 1;
      else PostMessageW(frame->frameWindow, WM_FRAME_ACTIVATE, 1, 0);
    } else {
      frame->deferredActivation = 0;
      tKVAPPSTATE& s = App_State();
      if (App_HasMode(APPMODE_POPUP_MODAL) && s.modal && IsWindowEnabled(s.modal)) App_EndModalWindow(s.modal, IDOK);
      frame->rememberedFocus = GetFocus();
      // The external monitor rests while the program is away.
      if (s.project && Project_IsIdleForAutosave(s.project)) VideoDevices_SetSuspended(1);
      // An idle project lets go of its media files while the program is away,
      // so other programs may write them; coming back reads changes again.
      // A ReWire device run keeps them: its host still plays.
      if (s.project && Project_IsIdleForAutosave(s.project) && Prefs_CloseMediaWhenInactive() &&
          !App_HasMode(APPMODE_REWIRE_DEVICE))
        Project_ReleaseMediaFiles(s.project);
    }
  }
  App_SetMode(APPMODE_APP_ACTIVE, active != FALSE);
  // With "Keep Audio Ports Open" the mixer stays held while the program is away.
  if (App_HasMode(APPMODE_STARTED)) Project_HoldMixerWhenInactive(App_State().project, active);
}

void Frame_OnDeferredActivate(tKVFRAME* frame, WPARAM wParam) {
  if (wParam && App_HasMode(APPMODE_APP_ACTIVE)) {
    tKVPROJECT* project = App_State().project;
    // Media edited elsewhere while the program was away is read again.
    if (project && (Project_MediaChangedOnDisk(project) || Record_IsOpen())) {
      VideoDevices_SetSuspended(0);
      if (Prefs_CloseMediaWhenInactive()) Project_RecheckMedia(project);
    }
    StatusBar_UpdateIndicators(frame);
    if (project) Project_SetActive(project, TRUE);
    App_PostProjectUpdate(KVDIRTY_AUDIOPROPS);
  }
  frame->deferredActivation = 0;
}

LRESULT Frame_OnClose(tKVFRAME* frame) {
  // An extraction pumps the frame's messages while it reads: the frame
  // stays until it ends.
  if (CdExtract_IsBusy()) return 0;
  // The media database may refuse to close.
  if (!Cratelog_CanClose(Cratelog_Host())) {
    MessageBeep(MB_OK);
    return 0;
  }
  if (Job_CancelCurrentOnFrame()) {
    PostMessageW(frame->frameWindow, WM_CLOSE, 0, 0);
    return 0;
  }
  // -EXIT closes without questions, as no-window mode does.
  bool quiet = App_HasMode(APPMODE_NOWINDOW) || App_HasMode(APPMODE_EXIT);
  if (!quiet && !Job_ConfirmCancel()) return 0;
  if (quiet) Job_WaitAll();
  if (PlayCtl_StopAll(1) != 0 || !Project_ConfirmReWireExit(frame->frameWindow)) return 0;
  if (!quiet && !Project_AskSaveChanges(!App_State().restart, 1)) return 0;
  frame->state |= KVFRAME_CLOSING;
  // A normal exit leaves nothing to recover.
  Autosave_DeleteFiles();
  DestroyWindow(frame->frameWindow);
  return 0;
}

LRESULT CALLBACK Frame_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* frame = static_cast<tKVFRAME*>(create->lpCreateParams);
    frame->frameWindow = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    return DefWindowProcW(hwnd, msg, wParam, lParam);
  }
  tKVFRAME* frame = FrameOf(hwnd);
  if (!frame) return DefWindowProcW(hwnd, msg, wParam, lParam);
  if (frame->contextHelpMode && WhatsThis_FrameMessage(frame, msg, wParam, lParam, nullptr)) return TRUE;
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSEFIRST + 13 && msg != WM_MOUSEWHEEL)
    return Frame_OnSplitterMouse(frame, msg, wParam, lParam);
  switch (msg) {
    case WM_CREATE:
      return Frame_OnCreate(frame, reinterpret_cast<CREATESTRUCTW*>(lParam)) ? 0 : -1;
    case WM_DESTROY:
      OnDestroy(frame, hwnd);
      return 0;
    case WM_SIZE:
      Frame_OnSize(frame, static_cast<UINT>(wParam));
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ACTIVATE:
      App_SetMode(APPMODE_FRAME_ACTIVE, LOWORD(wParam) != WA_INACTIVE);
      return 0;
    case WM_SETFOCUS:
      return OnSetFocus(frame, hwnd);
    case WM_ENABLE:
      return 0;
    case WM_PAINT:
      OnPaint(frame, hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_CLOSE:
      return Frame_OnClose(frame);
    case WM_QUERYENDSESSION:
      return OnQueryEndSession(frame);
    case WM_ENDSESSION:
      OnEndSession(wParam, lParam);
      return 0;
    case WM_SYSCOLORCHANGE:
      KvKernel_UserPrefChanges(hwnd, msg, wParam, lParam);
      AppSkin_RecolourProgram();
      Explorer_ApplyColors();
      TrackProps_OnSkinChange(nullptr);
      return 0;
    case WM_SETTINGCHANGE:
      KvKernel_UserPrefChanges(hwnd, msg, wParam, lParam);
      return 0;
    case WM_ACTIVATEAPP:
      Frame_OnActivateApp(frame, static_cast<BOOL>(wParam));
      return 0;
    case WM_SETCURSOR:
      if (reinterpret_cast<HWND>(wParam) == hwnd && LOWORD(lParam) == HTCLIENT) {
        LPCWSTR cursor = frame->splitterHit == KVFRAME_HIT_SIDE   ? IDC_SIZEWE
                         : frame->splitterHit == KVFRAME_HIT_DOCK ? IDC_SIZENS
                                                                  : IDC_ARROW;
        SetCursor(LoadCursorW(nullptr, cursor));
        return TRUE;
      }
      break;
    case WM_COPYDATA:
      return App_OnCopyData(frame, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    case WM_CONTEXTMENU:
      if (frame->busyCount > 0) return 0;
      if (reinterpret_cast<HWND>(wParam) != hwnd)
        return SendMessageW(reinterpret_cast<HWND>(wParam), WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
      return 0;
    case WM_NCHITTEST:
      return OnNcHitTest(frame, hwnd, msg, wParam, lParam);
    case WM_SYSCHAR:
      if (wParam == VK_BACK) {
        Frame_OnCommand(frame, KVCMD_EDIT_UNDO, nullptr, 0);
        return 0;
      }
      break;
    case WM_APPCOMMAND:
      if (Keys_OnAppCommand(Keys_Table(KVKEYS_GLOBAL), lParam)) return TRUE;
      break;
    case WM_COMMAND:
      return Frame_OnCommand(frame, LOWORD(wParam), reinterpret_cast<HWND>(lParam), HIWORD(wParam));
    case WM_TIMER:
      if (wParam == KVJOB_TIMER_ID) Job_OnProgressTimer();
      return 0;
    case WM_INITMENUPOPUP:
    case WM_UNINITMENUPOPUP:
    case WM_DRAWITEM:
    case WM_MEASUREITEM: {
      // The menu manager prepares the popup through the frame's own
      // preparation, then adds its owner-drawn items.
      LRESULT result = 0;
      if (Frame_MenuManagerMessage(frame, hwnd, msg, wParam, lParam, &result)) return result;
      if (msg == WM_INITMENUPOPUP) Frame_OnInitMenuPopup(frame, reinterpret_cast<HMENU>(wParam));
      if (msg == WM_INITMENUPOPUP || msg == WM_UNINITMENUPOPUP) return 0;
      break;
    }
    case WM_MENUSELECT:
      Frame_OnMenuSelect(frame, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam));
      return 0;
    case WM_HELP:
      return Frame_OnHelp(frame, reinterpret_cast<const HELPINFO*>(lParam));
    case WM_MOUSEACTIVATE:
      if (!App_HasMode(APPMODE_APP_ACTIVE) && frame->rememberedFocus && IsWindow(frame->rememberedFocus))
        SetFocus(frame->rememberedFocus);
      break;
    case WM_ENTERIDLE:
      return App_BusyPump(wParam, FALSE, hwnd);
    case WM_POWERBROADCAST:
      return OnPowerBroadcast(wParam);
    case WM_DEVICECHANGE:
      if (VideoDevices_IsDeviceChange(wParam, reinterpret_cast<const void*>(lParam)))
        App_PostAppUpdate(KVAPPUPDATE_DEVICECHANGE);
      Explorer_OnDeviceChange(wParam, reinterpret_cast<const void*>(lParam));
      CdGlue_OnDeviceChange(wParam, reinterpret_cast<const void*>(lParam));
      return 1;
    case WM_DROPFILES:
      return Frame_OnDropFiles(frame, reinterpret_cast<HDROP>(wParam));
    case WM_WTSSESSION_CHANGE:
      return OnSessionChange(wParam);
    case WM_QUERYNEWPALETTE:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      return 0;
    case WM_NOTIFY:
      return 0;
    case WM_FRAME_STARTUP:
      Frame_OnStartupMessage(frame, reinterpret_cast<HWND>(wParam));
      return 0;
    case WM_FRAME_ACTIVATE:
      Frame_OnDeferredActivate(frame, wParam);
      return 0;
    case WM_KVJOB_COMPLETE:
      return Job_OnComplete(reinterpret_cast<tKVJOB*>(lParam));
    case WM_KVJOB_CONTINUE_ON_GUI:
      return Job_OnContinueOnGui(reinterpret_cast<tKVJOB*>(lParam));
    case WM_KVJOB_COMPLETE_SYNC:
      return Job_OnCompleteSync(reinterpret_cast<tKVJOB*>(lParam));
    case WM_KVJOB_QUEUE_EMPTY:
      Job_OnProgressTimer();
      // Tracks that waited for files still being opened get their tempo mapping.
      Meterloom_RunPending();
      return 0;
    case WM_FRAME_PROXIES:
      // A media id builds that media's audio proxies, 0 every media of the project.
      if (wParam)
        Media_BuildAudioProxyById(App_State().project, static_cast<DWORD>(wParam));
      else
        Project_BuildAudioProxies(App_State().project);
      return 0;
    case WM_FRAME_NEW_AFTER_JOBS:
      Job_WaitAll();
      Project_FileNew(FALSE);
      return 0;
    default:
      // The transport's posts from kernel threads, handled on this thread.
      if (msg >= kPlayCtlMsgEndReached && msg <= kPlayCtlMsgRefresh) {
        if (const DWORD update = PlayCtl_HandleFrameMessage(msg, wParam, lParam)) App_PostAppUpdate(update);
        // A preview the media database started is told that playing ended.
        if (msg == kPlayCtlMsgStopped) Cratelog_NotifyPlayState(Cratelog_Host(), TRUE);
        if (msg == kPlayCtlMsgPreviewStopped) Cratelog_NotifyPlayState(Cratelog_Host(), FALSE);
        return 0;
      }
      // The MIDI engine's notifications and the transport hosts' requests.
      if (LRESULT result = 0; PlayCtl_HandleEngineMessage(msg, wParam, lParam, &result)) return result;
      if (msg >= WM_FRAME_PRIVATE_FIRST && msg <= WM_FRAME_PRIVATE_LAST) return 0;
      break;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
