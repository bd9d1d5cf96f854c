// Grooves into and out of the Groove Pool: groove files imported through
// the open dialog (or an open list), audio loops among them turned into
// grooves of their stretch markers, and the selected groove exported as a
// groove file.
#include <string>

#include "dialogs/mediasavedlg.h"
#include "dialogs/opendlg.h"
#include "docked/groovepool.h"
#include "platform/win32.h"
#include "media/trackopen.h"
#include "project/groovefromtrack.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "shell/appstate.h"
#include "shell/openlist.h"
#include "shell/strings.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/loop.h"
#include "tracks/loopinfo.h"
#include "tracks/loopinfo_media.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track.h"

namespace {

constexpr DWORD kGpImportStep = 907;
constexpr DWORD kGpDropImportStep = 914;
constexpr DWORD kGpLoopImportStep = 915;
constexpr DWORD kGpLoopDropStep = 913;
constexpr UINT kGpImportTitle = 2915;  // "Import Groove"
constexpr UINT kGpExportTitle = 2918;  // "Export Groove to File"
constexpr DWORD kGpImportChars = 33280;
constexpr DWORD kGpLoopType = 0;  // what a file's loop information calls a loop

// One groove file into the pool: an existing groove of its name takes the
// file in place, else a new groove joins. True when the pool changed.
bool Gp_ImportOne(tKVPROJECT* project, LPCWSTR path) {
  WCHAR name[KVGROOVE_NAMECHARS];
  Path_GetTitle(name, path, KVGROOVE_NAMECHARS);
  tKVGROOVEREC* existing = nullptr;
  const HRESULT asked = GroovePool_ConfirmReplace(project, name, &existing);
  if (asked == KVERR_CANCELLED || FAILED(asked)) return false;
  if (existing) {
    Undo_RecordGroove(project, kUndoKindGroove, existing);
    if (FAILED(Groove_SetSourceFile(existing, path)) || FAILED(Groove_LoadFile(existing))) return false;
    return true;
  }
  tKVGROOVEREC* groove = nullptr;
  if (FAILED(Groove_Create(path, &groove, nullptr))) {
    Groove_Free(groove);
    return false;
  }
  if (FAILED(GroovePool_Insert(&project->groovePool, groove))) {
    Groove_Free(groove);
    return false;
  }
  GroovePool_AddRefByGroove(&project->groovePool, groove);
  Undo_RecordGroove(project, kUndoKindGrooveAdded, groove);
  return true;
}

bool Gp_IsMediaKind(DWORD kind) {
  return kind == KVOPEN_KIND_MEDIA || kind == KVOPEN_KIND_AUDIO || kind == KVOPEN_KIND_AUDIOVIDEO;
}

// An audio file whose loop information says "loop": its audio is read as
// a loop's (which places its stretch markers) and the markers become a
// groove named after the file, as a step of its own. One-shots,
// tempo-mapped files and files without audio are passed over.
void Gp_ImportLoop(tKVPROJECT* project, LPCWSTR path, BOOL fromDrop) {
  tKVMEDIA* media = nullptr;
  {
    ProjectLock lock(project, ProjectLock::kWrite);
    if (FAILED(MediaPool_OpenMedia(&project->mediaMap, path, &media, 1)) || !media) {
      if (media) MediaPool_ReleaseMedia(&project->mediaMap, media);
      return;
    }
    Media_LoadLoopInfo(media);
  }
  const tKVMEDIASTREAM* stream = Media_FirstAudioStream(media);
  tKVLOOP* loop = nullptr;
  if (stream && !(media->flags & KVMEDIA_OFFLINE) && Media_GetLoopType(media, nullptr) == kGpLoopType &&
      SUCCEEDED(loop_Create(&loop, KVTEMPO_TICKSPERQUARTER)) &&
      SUCCEEDED(Track_BuildLoopRecord(stream, KVTRACKTYPE_LOOP, loop)) &&
      Track_LoadLoopAudioJob(media, loop, nullptr) == S_OK) {
    WCHAR name[KVGROOVE_NAMECHARS];
    Path_GetTitle(name, path, KVGROOVE_NAMECHARS);
    Project_AddGrooveFromLoop(project, name, loop, fromDrop ? kGpLoopDropStep : kGpLoopImportStep,
                              u"GroovePalette_LoopLoadFinished");
  }
  if (loop) loop_Free(loop);
  ProjectLock lock(project, ProjectLock::kWrite);
  MediaPool_ReleaseMedia(&project->mediaMap, media);
}

}  // namespace

HRESULT GroovePool_OpenFiles(tKVLIST* openList, BOOL fromDrop) {
  tKVPROJECT* project = Project_GetCurrent();
  if (!project) return E_FAIL;
  {
    // Groove files first, together as one step.
    ProjectLock lock(project, ProjectLock::kWrite);
    Undo_Begin(project, fromDrop ? kGpDropImportStep : kGpImportStep, u"GroovePalette_OpenFiles");
    bool changed = false;
    for (LONG i = 0; i < OpenList_Count(openList); ++i) {
      const tKVOPENENTRY* entry = OpenList_At(openList, i);
      if (entry && entry->kind == KVOPEN_KIND_GROOVE && Gp_ImportOne(project, entry->path)) changed = true;
    }
    if (changed) Undo_MarkChanged(project);
    Undo_End(project, 0);
  }
  for (LONG i = 0; i < OpenList_Count(openList); ++i) {
    const tKVOPENENTRY* entry = OpenList_At(openList, i);
    if (entry && Gp_IsMediaKind(entry->kind)) Gp_ImportLoop(project, entry->path, fromDrop);
  }
  return 0;
}

HRESULT GroovePoolWnd_ImportDialog(HWND window) {
  std::u16string buffer(kGpImportChars, u'\0');
  KVFILE_DLG_PARAMS request{};
  request.title = App_String(kGpImportTitle);
  request.streamKind = 1;
  request.flags = KVOPENDLG_MULTISELECT | KVOPENDLG_MEDIAONLY | KVOPENDLG_GROOVES;
  request.fileChars = kGpImportChars;
  request.preselectCombined = TRUE;
  if (Project_FileOpenDlg(window, buffer.data(), &request, nullptr) != 0) return S_FALSE;
  // The folder, then each name after it (one path alone when only one was chosen).
  std::u16string folder(buffer.c_str());
  tKVLIST* list = nullptr;
  const char16_t* name = buffer.c_str() + folder.size() + 1;
  if (!*name) {
    OpenList_Add(&list, folder.c_str(), nullptr);
  } else {
    if (folder.empty() || folder.back() != u'\\') folder += u'\\';
    for (; *name; name += std::char_traits<char16_t>::length(name) + 1) {
      std::u16string path = folder + name;
      if (path.size() >= 260) continue;  // a cut path would name another file
      if (FAILED(OpenList_Add(&list, path.c_str(), nullptr))) break;
    }
  }
  if (!list) return S_FALSE;
  const HRESULT hr = GroovePool_OpenFiles(list, FALSE);
  KvList_Destroy(list);
  return hr;
}

HRESULT GroovePoolWnd_ExportSelected(HWND window) {
  tKVGROOVEPALETTE* self = GroovePool_Record();
  tKVGROOVEREC* groove = GroovePool_GetSelectedGroove();
  if (!self || !groove) return E_UNEXPECTED;
  WCHAR path[KVFILEDLG_MAXNAMECHARS + 1] = {};
  lstrcpynW(path, groove->name, KVFILEDLG_MAXNAMECHARS);
  if (!GrooveExport_SaveDialog(window, path, App_String(kGpExportTitle))) return S_FALSE;
  return Groove_WriteFile(groove, path);
}

BOOL GroovePool_AcceptsList(tKVLIST* openList) {
  const LONG count = OpenList_Count(openList);
  if (count <= 0) return FALSE;
  for (LONG i = 0; i < count; ++i) {
    const tKVOPENENTRY* entry = OpenList_At(openList, i);
    // Media that is not plain MIDI or video alone, and groove files.
    if (!entry || (entry->kind != KVOPEN_KIND_MEDIA && entry->kind != KVOPEN_KIND_AUDIO &&
                   entry->kind != KVOPEN_KIND_AUDIOVIDEO && entry->kind != KVOPEN_KIND_GROOVE))
      return FALSE;
  }
  return TRUE;
}

LRESULT GroovePool_OnDragDrop(tKVDOCKWND*, void* openList, int x, int y, int mode) {
  constexpr LRESULT kNoEntryCursor = 32648, kCopyCursor = 16;
  tKVGROOVEPALETTE* self = GroovePool_Record();
  auto* list = static_cast<tKVLIST*>(openList);
  bool over = false;
  if (self && self->list && IsWindowVisible(self->list)) {
    RECT r{};
    GetWindowRect(self->list, &r);
    over = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  }
  const bool accepted = over && GroovePool_AcceptsList(list);
  switch (mode) {
    case 0: return accepted ? kCopyCursor : kNoEntryCursor;
    case 2:
    case 3:
      if (!accepted) return 0;
      GroovePool_OpenFiles(list, TRUE);
      return 1;
    default: return 0;
  }
}
