// Stand-ins of the neighbouring subsystems: they succeed doing nothing.
#include "shell/standins/neighbours.h"

#include "playback/rewiremode.h"
#include "shell/appstate.h"
#include "prefs/prefs.h"
#include "shell/exteditor.h"
#include "shell/frame.h"

LONG Prefs_RefreshPeriodMs() { return g_kvPrefs.refreshPeriodMs; }
BOOL Prefs_HideSplash() { return g_kvPrefs.hideSplash; }
LONG Prefs_SplashTimeMs() { return g_kvPrefs.splashTimeMs; }
void Prefs_SkinTints(double* a, double* b) {
  *a = g_kvPrefs.skinTintA;
  *b = g_kvPrefs.skinTintB;
}

BOOL Record_IsOpen() { return FALSE; }
BOOL RecordDlg_WantsMeters() { return FALSE; }
BOOL RecordDlg_Owns(HWND) { return FALSE; }
void RecordDlg_RefreshMeters(void*, int) {}
void RecordDlg_OnFrameUpdate(DWORD, DWORD) {}
void RecordDlg_StoreTake(LPCWSTR, LONGLONG, LONGLONG) {}
LONG RecordDlg_IsSelectedDevice(LONG) { return 0; }
HWND RecordDlg_Window() { return nullptr; }

BOOL SynthPropsWnd_Exists() { return FALSE; }
void SynthPropsWnd_Forward(void*, int, int) {}
void SynthPropsWnd_OnFrameUpdate(DWORD, DWORD) {}
BOOL Engine_IsMixerRunning() { return FALSE; }
void MixerWnd_CallStrip(LONG, LONG, LONG, LONG, LONG) {}
void MixerWnd_OnFrameUpdate(DWORD, DWORD) {}
void MixerWnd_Invalidate() {}

// The track view's pane: a blank sunken child until the track view lands.
HWND TrackView_Create(tKVFRAME* frame, int id) {
  return CreateWindowExW(WS_EX_CLIENTEDGE, u"STATIC", u"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame->frameWindow,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
}
void TrackView_Destroy(tKVFRAME*) {}
void TrackView_OnFrameUpdate(void*, DWORD, DWORD) {}
void TrackView_BeginFastDraw(void*) {}
void TrackView_DropBackBuffer(void*) {}
HRESULT TrackView_SetEditTool(void*, int) { return S_OK; }
HRESULT TrackView_SetTimeSelection(LPCWSTR) { return S_OK; }
HRESULT TrackView_Command(UINT, void*) { return S_OK; }

void ChopperWnd_OnFrameUpdate(DWORD, DWORD) {}
void TrackPropsWnd_OnFrameUpdate(DWORD, DWORD) {}
void EventPropsWnd_OnFrameUpdate(DWORD, DWORD) {}
void Explorer_OnFrameUpdate(DWORD, DWORD) {}
LRESULT GroovePoolWnd_OnFrameUpdate(DWORD, DWORD) { return 0; }

int Project_AgreeToClose() { return 0; }
BOOL PlayCtl_IsPlayingOrRecording() { return FALSE; }
HRESULT FileIO_CanOpen(LPCWSTR) { return KVERR_FORMATPLUGININIT; }
BOOL Track_SoloById(DWORD) { return FALSE; }
BOOL Engine_HasRewireDriver() { return Engine_CheckReWireDriver(); }
BOOL Autosave_FoundRecovery() { return FALSE; }

HRESULT DockView_Show(tKVFRAME*, int, BOOL) { return S_OK; }
BOOL DockView_CanShow(int) { return FALSE; }

BOOL Engine_BufferDisplayOn() { return FALSE; }
double Mixer_LowestCirbufFillRatio() { return 1.0; }
ULONGLONG App_CachedBufferBytes() { return 0; }
BOOL Project_MediaChangedOnDisk(tKVPROJECT*) { return FALSE; }
HRESULT Project_ReopenMedia(tKVPROJECT*) { return S_OK; }
void Project_SetActive(tKVPROJECT*, BOOL) {}
// The user's agreement before the first external editor is that preference.
BOOL Prefs_CloseMediaWhenInactive() { return App_EditorCloseMediaAgreed(); }
void Project_ReleaseMediaFiles(tKVPROJECT*) {}
void PrefsDlg_ShowPage(HWND, int) {}
void VideoOut_Resume() {}
DWORD Prefs_WheelSettings() { return 1; }

int GroovePool_Count() { return 0; }
int GroovePool_Name(int, LPWSTR buffer, int capacity) {
  if (buffer && capacity > 0) buffer[0] = 0;
  return 0;
}
int GroovePool_CurrentIndex() { return -1; }
void GroovePool_SetCurrent(int) {}
void UndoHistory_TrackMenu(HWND, POINT, BOOL) {}

// Until the track view, mixer and MIDI sync land, their buttons stay
// unchecked and greyed; a project that exists can be rendered.
void MainToolbar_QueryViews(tKVMAINTOOLSTATE* state) {
  *state = tKVMAINTOOLSTATE{};
  state->canRender = App_State().project != nullptr;
  Sync_ComputeStates(&state->sync);
}

HRESULT TimeDisplay_BeginEdit(void*, UINT) { return E_NOTIMPL; }

void TrackView_GetCursorText(void*, LPWSTR main, LPWSTR second) {
  main[0] = 0;
  second[0] = 0;
}
void TrackView_InvalidateAll(void*, int) {}
