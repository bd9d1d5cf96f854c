/*
 * Forwards each question or notice from the lower layers to a function pointer in one installed
 * record, and answers with a fixed fallback where the pointer is null. Host_SetServices replaces
 * the whole record, and each accessor reads it afresh, so a new installation takes effect from the
 * next call. Most fallbacks do nothing or return a neutral value, but the current project is kept
 * here, and the two boxes go to the platform's and the kernel's own. Accessors run on the calling
 * thread and add no locking or marshalling, so thread rules are left to the installed functions.
 */
#include "host/services.h"

#include "platform/msgbox.h"
#include "platform/threads/thread.h"
#include "tarnk/core/errors/errorhandler.h"

namespace {

// Value-initialised, so every entry is null and the fallbacks work before anything is installed.
// Access is not synchronised: install a record only while no other thread is inside an accessor.
tKVHOSTSERVICES g_services{};
// The current project when no host keeps one.
tKVPROJECT* g_currentProject = nullptr;

}  // namespace

// The caller's record may go away after the call, but the functions it points to must stay loaded.
// Nothing is merged: an entry left null in the new record loses its earlier function.
// g_currentProject is left as it was.
void Host_SetServices(const tKVHOSTSERVICES* services) { g_services = services ? *services : tKVHOSTSERVICES{}; }
// Refers to the live record, so a reference kept by a caller shows later installations too. It is
// also the way to an entry that has no accessor here, such as messageBoxCheck.
const tKVHOSTSERVICES& Host_Services() { return g_services; }

HWND Host_FrameWindow() { return g_services.frameWindow ? g_services.frameWindow() : nullptr; }
tKVFRAME* Host_Frame() { return g_services.frame ? g_services.frame() : nullptr; }
HWND Host_ModalWindow() { return g_services.modalWindow ? g_services.modalWindow() : nullptr; }
DWORD Host_Mode() { return g_services.mode ? g_services.mode() : 0; }
void Host_SetMode(DWORD bits, bool on) {
  if (g_services.setMode) g_services.setMode(bits, on);
}
DWORD Host_GuiThreadId() { return g_services.guiThreadId ? g_services.guiThreadId() : 0; }
// Without a guiThreadId entry the id compared is 0, which no running thread has, so the answer is
// FALSE on every thread, the main one included.
BOOL Host_IsGuiThread() { return Host_GuiThreadId() == GetCurrentThreadId() ? TRUE : FALSE; }
HKVMETRIC Host_Root() { return g_services.root ? g_services.root() : nullptr; }
HKVLANG Host_Language() { return g_services.language ? g_services.language() : nullptr; }
LPCWSTR Host_DisplayName() { return g_services.displayName ? g_services.displayName() : u""; }
HINSTANCE Host_Instance() { return g_services.instance ? g_services.instance() : nullptr; }
HKVMETRIC Host_PluginRoot() { return g_services.pluginRoot ? g_services.pluginRoot() : nullptr; }

// Getter and setter each test their own entry, so a record should fill both or neither. With only
// one filled, a project set through one store would be looked for in the other.
tKVPROJECT* Host_CurrentProject() {
  return g_services.currentProject ? g_services.currentProject() : g_currentProject;
}

void Host_SetCurrentProject(tKVPROJECT* project) {
  if (g_services.setCurrentProject)
    g_services.setCurrentProject(project);
  else
    g_currentProject = project;
}

void Host_PostAppUpdate(DWORD bits) {
  if (g_services.postAppUpdate) g_services.postAppUpdate(bits);
}

void Host_PostProjectUpdate(DWORD bits) {
  if (g_services.postProjectUpdate) g_services.postProjectUpdate(bits);
}

std::atomic<DWORD>* Host_ProjectUpdateWord() {
  return g_services.projectUpdateWord ? g_services.projectUpdateWord() : nullptr;
}

void Host_RefreshAll() {
  if (g_services.refreshAll) g_services.refreshAll();
}

void Host_FlushUpdates() {
  if (g_services.flushUpdates) g_services.flushUpdates();
}

void Host_UpdateStatus() {
  if (g_services.updateStatus) g_services.updateStatus();
}

BOOL Host_IsBusy() { return g_services.isBusy ? g_services.isBusy() : FALSE; }

int Host_MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  return g_services.messageBox ? g_services.messageBox(owner, text, caption, type)
                               : MessageBoxW(owner, text, caption, type);
}

int Host_ErrorBox(HWND owner, UINT flags, DWORD_PTR operation, HRESULT code, LPCWSTR text, BOOL warning) {
  return g_services.errorBox ? g_services.errorBox(owner, flags, operation, code, text, warning)
                             : KvErrorHandler_MsgBox(owner, flags, operation, code, text, warning);
}

// Without the entry no loop runs: the call returns at once, and the caller sees the same result as
// a dialog the user cancelled.
LONG Host_RunModalWindow(HWND window) {
  return g_services.runModalWindow ? g_services.runModalWindow(window) : IDCANCEL;
}

void Host_EndModalWindow(HWND window, LONG result) {
  if (g_services.endModalWindow) g_services.endModalWindow(window, result);
}

void Host_SetModalHookWindow(HWND dialog) {
  if (g_services.setModalHookWindow) g_services.setModalHookWindow(dialog);
}

LONG Host_ChooseFromList(tKVLISTCHOOSER* request) {
  return g_services.chooseFromList ? g_services.chooseFromList(request) : 0;
}

// Covers both a missing entry and an id for which the entry returns null, so callers can use the
// result without a null test.
LPCWSTR Host_String(UINT id) {
  LPCWSTR s = g_services.string ? g_services.string(id) : nullptr;
  return s ? s : u"";
}

void Host_ReportFault(EXCEPTION_POINTERS* pointers, LPCSTR guardName) {
  if (g_services.reportFault) g_services.reportFault(pointers, guardName);
}

void Host_ResetMixerView() {
  if (g_services.resetMixerView) g_services.resetMixerView();
}

BOOL Host_BusRemoved(tKVPROJECT* project, DWORD busType, LONG index, LONG oldCount, BOOL recordUndo) {
  return g_services.busRemoved ? g_services.busRemoved(project, busType, index, oldCount, recordUndo) : FALSE;
}

BOOL Host_BusCountReduced(tKVPROJECT* project, LONG newCount) {
  return g_services.busCountReduced ? g_services.busCountReduced(project, newCount) : FALSE;
}

BOOL Host_SynthRemoved(tKVPROJECT* project, LONG device, LONG replacement, BOOL recordUndo) {
  return g_services.synthRemoved ? g_services.synthRemoved(project, device, replacement, recordUndo) : FALSE;
}

BOOL Host_SurroundStarted(tKVPROJECT* project) {
  return g_services.surroundStarted ? g_services.surroundStarted(project) : FALSE;
}

BOOL Host_IsPlayingOrRecording() { return g_services.isPlayingOrRecording ? g_services.isPlayingOrRecording() : FALSE; }
int Host_StopAll(int deactivate) { return g_services.stopAll ? g_services.stopAll(deactivate) : 0; }
void Host_ResumeDevice() {
  if (g_services.resumeDevice) g_services.resumeDevice();
}
BOOL Host_IsTransportBusy() { return g_services.isTransportBusy ? g_services.isTransportBusy() : FALSE; }
BOOL Host_IsPlaying() { return g_services.isPlaying ? g_services.isPlaying() : FALSE; }
BOOL Host_IsPreviewing() { return g_services.isPreviewing ? g_services.isPreviewing() : FALSE; }
// S_FALSE passes SUCCEEDED, so a caller that must know whether a preview was really stopped has to
// compare with S_OK.
HRESULT Host_StopPreview(DWORD reserved) { return g_services.stopPreview ? g_services.stopPreview(reserved) : S_FALSE; }

BOOL Host_RecordIsOpen() { return g_services.recordIsOpen ? g_services.recordIsOpen() : FALSE; }

LONG Host_RecordIsRecordingDevice(tKVPROJECT* project, LONG deviceId) {
  return g_services.recordIsRecordingDevice ? g_services.recordIsRecordingDevice(project, deviceId) : 0;
}

void Host_RecordSetTakeInfo(LPCWSTR path, LONGLONG start, LONGLONG length) {
  if (g_services.recordSetTakeInfo) g_services.recordSetTakeInfo(path, start, length);
}

void Host_RecordPostTimeUpdate(LONGLONG time) {
  if (g_services.recordPostTimeUpdate) g_services.recordPostTimeUpdate(time);
}

// The fallback is 1 because 0 means yes here: a zero default would claim that every port is being
// recorded.
LONG Host_RecordCheckMidiPort(tKVPROJECT* project, LONG port) {
  return g_services.recordCheckMidiPort ? g_services.recordCheckMidiPort(project, port) : 1;
}

LONGLONG Host_TimeDisplayOffset() { return g_services.timeDisplayOffset ? g_services.timeDisplayOffset() : 0; }

BOOL Host_RecordIsArmed() { return g_services.recordIsArmed ? g_services.recordIsArmed() : FALSE; }

void Host_PlayStarted(int64_t position, int unit) {
  if (g_services.playStarted) g_services.playStarted(position, unit);
}

void Host_PlayStopped(int64_t position, int unit) {
  if (g_services.playStopped) g_services.playStopped(position, unit);
}

void Host_PreviewStarted() {
  if (g_services.previewStarted) g_services.previewStarted();
}

void Host_FollowPlay(BOOL on) {
  if (g_services.followPlay) g_services.followPlay(on);
}

// jobProgress is itself the callback, so it is handed out and not called. The mode is tested
// first: with mode 0x11, the bit 0x10 is set and the result is null even if a callback is
// installed. A job's notify field accepts null.
KVJOBNOTIFYPROC Host_JobProgress() { return Host_HasMode(APPMODE_NOWINDOW) ? nullptr : g_services.jobProgress; }
