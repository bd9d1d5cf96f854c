// Letting go of the project's media files and reading changed ones again.
#include "project/project_mediacheck.h"

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "project/appupdate.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/projlock.h"
#include "project/projsave.h"
#include "host/services.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

// "An error occurred accessing project media %s."
constexpr DWORD_PTR kMediaCheckAccessOperation = 4;
// The project word's bit that makes the track view draw its events again.
constexpr DWORD kMediaCheckRedrawEvents = 0x800u;

// Whether the file's last-write time differs from the one the media was read at.
bool MediaCheck_FileTimeMoved(const tKVMEDIA* media) {
  if (!media->hasPath || !media->path[0]) return false;
  HANDLE h = CreateFileW(media->path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return true;  // gone: it changed too
  FILETIME now{};
  const bool read = GetFileTime(h, nullptr, nullptr, &now) != FALSE;
  CloseHandle(h);
  return read && (now.dwLowDateTime != media->fileTime.dwLowDateTime ||
                  now.dwHighDateTime != media->fileTime.dwHighDateTime);
}

void MediaCheck_CloseChanged(tKVPROJECT* project) {
  for (LONG i = 0; tKVMEDIA* media = MediaMap_EntryAt(&project->mediaMap, i); ++i)
    if (!(media->flags & (KVMEDIA_OFFLINE | KVMEDIA_MISSING)) && MediaCheck_FileTimeMoved(media))
      Media_Close(media, FALSE);
}

}  // namespace

void Project_ReleaseMediaFiles(tKVPROJECT* project) {
  if (!project) return;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  MediaPool_CloseAll(&project->mediaMap, nullptr, nullptr);
}

BOOL Project_MediaChangedOnDisk(tKVPROJECT* project) {
  if (!project) return FALSE;
  ProjectLock projectLock(project, ProjectLock::kRead);
  for (LONG i = 0; tKVMEDIA* media = MediaMap_EntryAt(&project->mediaMap, i); ++i) {
    // Media missing since the project was opened went through the missing-media walk already.
    if (media->flags & KVMEDIA_MISSING) continue;
    if ((media->flags & KVMEDIA_OFFLINE) || MediaCheck_FileTimeMoved(media)) return TRUE;
  }
  return FALSE;
}

HRESULT Project_RecheckMedia(tKVPROJECT* project) {
  if (!project) return E_INVALIDARG;
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  HRESULT result = S_OK;
  ProjectLock projectLock(project, ProjectLock::kWrite);
  // A media still open whose file changed is closed first: reopening reads
  // it anew. Never under a running transport, which reads the open files.
  if (!Host_IsPlayingOrRecording()) MediaCheck_CloseChanged(project);
  if (MediaPool_ReopenOffline(MediaPool_Get()) == KVS_SOMEOFFLINE) {
    // The walk asks the user: never with the lock held.
    projectLock.Unlock();
    KvErrorHandler_DetailsInit();
    result = Project_ResolveMissingMedia(project, nullptr);
    if (FAILED(result) && result != KVERR_CANCELLED)
      Host_ErrorBox(Host_FrameWindow(), MB_ICONEXCLAMATION, kMediaCheckAccessOperation, result, nullptr, FALSE);
    ProjectLock again(project, ProjectLock::kWrite);
    Project_MarkChangedMediaEvents(project);
  } else {
    Project_MarkChangedMediaEvents(project);
    projectLock.Unlock();
  }
  Host_PostAppUpdate(KVAPPUPDATE_MEDIAPOOL);
  Host_PostProjectUpdate(kMediaCheckRedrawEvents);
  Host_PostAppUpdate(KVAPPUPDATE_PEAKS);
  Host_FlushUpdates();
  SetCursor(previous);
  return result == KVERR_CANCELLED ? S_OK : result;
}
