// The frame title and the media pool sweep.
#include "project/project_frame.h"

#include "platform/window.h"
#include "project/appupdate.h"
#include "project/projsave.h"
#include "host/services.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"

namespace {


}  // namespace

// Builds the frame's title from file name, unsaved mark and application name, and clears unused
// media out of the pools. An unsaved "song.x" with no display name set reads "song.x * - TARN". A
// failed format counts as length 0.
int Frame_FormatTitle(tKVPROJECT* project, LPWSTR out, int capacity) {
  if (!out || capacity <= 0) return 0;
  out[0] = 0;
  if (!project) return 0;
  // A new project's path ends in "Untitled" until it is saved.
  LPCWSTR path = Project_GetFilePath(project);
  LPCWSTR name = path && path[0] ? KvGetFileNamePtrW(path) : u"Untitled";
  if (!name[0]) name = u"Untitled";
  LPCWSTR displayName = Host_DisplayName();
  LPCWSTR app = displayName[0] ? displayName : u"TARN";
  const int n = KvPrintF(out, capacity, u"%s%s - %s", name, Project_NeedsSave(project) ? u" *" : u"", app);
  return n < 0 ? 0 : n;
}

// A null project leaves the buffer empty, so the window title is cleared.
void Frame_UpdateTitle(tKVPROJECT* project) {
  WCHAR title[KVPROJECT_PATHCHARS + 80];
  Frame_FormatTitle(project, title, static_cast<int>(sizeof(title) / sizeof(title[0])));
  if (HWND frame = Host_FrameWindow()) SetWindowTextW(frame, title);
}

HRESULT MediaPool_Sweep(tKVPROJECT* project) {
  if (!project) return E_INVALIDARG;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  HRESULT hr = MediaPool_PurgeUnused(Project_GetMediaMap(project));
  // The shared pool is swept only after the project's own pool succeeded, so the first failure is
  // the one returned.
  if (tKVMEDIAMAP* global = MediaPool_Get(); SUCCEEDED(hr) && global) hr = MediaPool_PurgeUnused(global);
  // The flush runs with the lock released, so views that refresh during it can take the project
  // lock. They are told even when the sweep failed.
  projectLock.Unlock();
  Host_PostAppUpdate(KVAPPUPDATE_MEDIAPOOL | KVAPPUPDATE_PEAKS);
  Host_FlushUpdates();
  return hr;
}
