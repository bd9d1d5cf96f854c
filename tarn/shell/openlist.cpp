// The open list: adding with the one-project rule, normalising, and opening
// the entries in order (a project first, the files dropped with it after it
// as their own jobs, everything else as one undo step).
#include "platform/memory.h"
#include "platform/unicode.h"
#include "platform/window/input.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/groovepool_edits.h"
#include "project/mediacopy.h"
#include "project/projold.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "project/zipproject.h"
#include "host/job.h"
#include "shell/appstate.h"
#include "shell/openlist.h"
#include "video/cdextract.h"
#include "tarnk/browse/fiowizard.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/media.h"
#include "tracks/media_open.h"
#include "trackview/trackdrop.h"

namespace {

// Gathers files in a list and opens them in order. OpenList_AddEx classifies a path and puts a
// project in front; OpenList_Open marks which entries begin and end the shared undo step, then
// passes each usable entry to OpenList_OpenEntry, which picks the opener by kind, mostly through
// these hooks. Once a project has been opened by the batch, the media and groove files after it
// are queued as jobs, because the project becomes current only when its own job has run. The
// step's project and the number of queued jobs are kept in file-level variables between these
// calls.
tKVOPENHOOKS g_openHooks;

HRESULT OpenList_DefaultZipped(tKVOPENENTRY* entry) {
  return entry ? ZipProject_Open(entry->path, entry->flags, OpenList_OpenExtracted) : E_INVALIDARG;
}

HRESULT OpenList_DefaultGroove(LPCWSTR path) {
  tKVPROJECT* p = Project_GetCurrent();
  // A groove goes into a project's pool, so without a current project there is nowhere to put it.
  if (!p) return E_FAIL;
  return GroovePool_Acquire(path, p, nullptr);
}

// The reader plug-in's own install wizard for a file it cannot read yet;
// it is offered again only when none was shown.
int OpenList_DefaultWizard(LPCWSTR path) {
  constexpr _FioWizardContext_ kOpening = 3;
  // 0 means the wizard was shown; OpenList_Open stops offering it after that.
  return KvShowFioInstallWizard(App_State().frameWindow, Media_GetFileIOManager(), path, kOpening, 0) == S_OK ? 0 : 1;
}

// The defaults are filled in on first use, and just once, so hooks set later are not overwritten.
const tKVOPENHOOKS& OpenList_Hooks() {
  static bool init = false;
  if (!init) {
    init = true;
    g_openHooks.openZippedProject = OpenList_DefaultZipped;
    g_openHooks.addGroove = OpenList_DefaultGroove;
    g_openHooks.openOlderProject = Project_OpenOlder;
    g_openHooks.addFileAsNewTrack = OpenList_AddFileAsNewTrack;
    g_openHooks.fileIoWizard = OpenList_DefaultWizard;
  }
  return g_openHooks;
}

// Creates the list with its first entry. The entries are stored by value, one after another, which
// OpenList_At relies on.
HRESULT OpenList_Insert(tKVLIST** list, const tKVOPENENTRY& entry, BOOL allowSecond) {
  if (!*list) return KvList_CreateExZ(list, sizeof(tKVOPENENTRY), 0, 4, KVLIST_INPLACE, 0, 0, 0) == S_OK
                         ? KvList_InsertOne(*list, -1, &entry)
                         : E_OUTOFMEMORY;
  // With a project already in front, a second one of the same kind is left out and still gives
  // S_OK, so the caller sees no failure. With allowSecond, or for a project of another kind, the
  // new one goes to index 0 ahead of the earlier one.
  if (OpenKind_IsProject(entry.kind) && (*list)->count > 0) {
    // One project per list, and it opens first.
    if (OpenList_At(*list, 0)->kind == entry.kind && !allowSecond) return S_OK;
    return KvList_InsertOne(*list, 0, &entry);
  }
  return KvList_InsertOne(*list, -1, &entry);
}

// Project kinds that open as a project (a zipped one is extracted first).
bool OpenList_IsPendingProject(DWORD kind) {
  return kind == KVOPEN_KIND_PROJECT || kind == KVOPEN_KIND_OLDERPROJECT || kind == KVOPEN_KIND_BACKUP;
}

// A file dropped with a project opens once the project's own open job has
// made it current: its job runs after that one.
struct tKVOPENMEDIAJOB {
  // Must stay the first member: the job pointer and the pointer to this struct are cast into each
  // other.
  tKVJOB job;
  // A copy, since the list the entry came from may be destroyed before the job runs.
  tKVOPENENTRY entry;
};

// Raised when a file is queued and lowered when its job has run, also when it was cancelled.
LONG g_pendingOpenMediaJobs;

// The project the batch step was begun on: a project opened by the batch
// replaces it, and the step ends with it.
tKVPROJECT* g_openStepProject;

// Ends the batch's undo step at most once, as the pointer is cleared first. When another project
// has become current in the meantime, the old one is not touched.
void OpenList_EndStep(BOOL changed) {
  tKVPROJECT* project = g_openStepProject;
  g_openStepProject = nullptr;
  if (!project || project != Project_GetCurrent()) return;
  if (changed) Undo_MarkChanged(project);
  Undo_End(project, 0);
}

HRESULT OpenList_OpenMediaJob(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVOPENMEDIAJOB*>(job);
  // Phase 0 has nothing to do; the file is opened in the later phase.
  if (phase == 0) return S_OK;
  HRESULT hr;
  if (job->flags & KVJOB_CANCELLED) {
    j->entry.result = KVERR_CANCELLED;
    hr = KVERR_CANCELLED;
  } else {
    // The undo step belongs to the batch, which may be over by now, so the job neither begins nor
    // ends one.
    j->entry.flags &= ~(KVOPEN_F_BEGINSTEP | KVOPEN_F_ENDSTEP);
    // Passing 0 for projectPending makes the file open now; otherwise it would be queued again.
    hr = OpenList_OpenEntry(&j->entry, 0, 0);
  }
  --g_pendingOpenMediaJobs;
  return hr;
}

HRESULT OpenList_QueueOpenMedia(const tKVOPENENTRY* entry) {
  auto* j = reinterpret_cast<tKVOPENMEDIAJOB*>(Job_Alloc(sizeof(tKVOPENMEDIAJOB)));
  if (!j) return E_OUTOFMEMORY;
  j->job.run = OpenList_OpenMediaJob;
  j->job.flags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH;
  j->job.errorContextId = 4;
  j->entry = *entry;
  // Counted before the submit, because the job lowers the count itself when it runs.
  ++g_pendingOpenMediaJobs;
  return ProjJobs_Submit(&j->job, FALSE);
}

// Only media and groove files look at projectPending. A hook that is null makes its kinds
// unsupported, which OpenList_Open reports to the user.
HRESULT OpenList_OpenByKind(tKVOPENENTRY* entry, int projectPending) {
  const tKVOPENHOOKS& hooks = OpenList_Hooks();
  switch (entry->kind) {
    case KVOPEN_KIND_MEDIA:
    case KVOPEN_KIND_AUDIO:
    case KVOPEN_KIND_VIDEO:
    case KVOPEN_KIND_AUDIOVIDEO:
    case KVOPEN_KIND_MIDI:
      if (projectPending) return OpenList_QueueOpenMedia(entry);
      if (!hooks.addFileAsNewTrack) return KVERR_UNSUPPORTEDFORMAT;
      {
        // A file on a CD-ROM is added through its local copy; the entry
        // keeps the disc's path as the name.
        WCHAR local[KVMEDIA_PATHCHARS];
        // S_OK means that a local copy was made; another success code means the file is used where
        // it is.
        const HRESULT copied = Media_CopyFromCdRom(entry->path, local, KVMEDIA_PATHCHARS);
        if (FAILED(copied)) return copied;
        return hooks.addFileAsNewTrack(copied == S_OK ? local : entry->path, entry);
      }
    case KVOPEN_KIND_CDTRACK: {
      // A CD track file: its track is extracted into a WAV file, which becomes the new track.
      if (!hooks.addFileAsNewTrack) return KVERR_UNSUPPORTEDFORMAT;
      WCHAR extracted[KVMEDIA_PATHCHARS];
      const HRESULT hr = CdGlue_OpenCdaFile(App_State().frameWindow, entry->path, extracted, KVMEDIA_PATHCHARS);
      // The user cancelled or has already been told, so this is no error and gets no second
      // report.
      if (hr == KVERR_CANCELLED || hr == KVCD_E_REPORTED) return S_FALSE;
      return FAILED(hr) ? hr : hooks.addFileAsNewTrack(extracted, entry);
    }
    case KVOPEN_KIND_PROJECT:
    case KVOPEN_KIND_BACKUP: return Project_Open(entry->path, 0);
    case KVOPEN_KIND_OLDERPROJECT:
      return hooks.openOlderProject ? hooks.openOlderProject(entry->path) : KVERR_UNSUPPORTEDFORMAT;
    case KVOPEN_KIND_ZIPPEDPROJECT:
    case KVOPEN_KIND_ZIP:
      return hooks.openZippedProject ? hooks.openZippedProject(entry) : KVERR_UNSUPPORTEDFORMAT;
    case KVOPEN_KIND_GROOVE:
      if (projectPending) return OpenList_QueueOpenMedia(entry);
      return hooks.addGroove ? hooks.addGroove(entry->path) : KVERR_UNSUPPORTEDFORMAT;
    default: return KVERR_UNSUPPORTEDFORMAT;
  }
}

}  // namespace

LONG Media_OpenJobCount() { return g_pendingOpenMediaJobs; }
void Media_ResetOpenJobCount() { g_pendingOpenMediaJobs = 0; }

HRESULT OpenList_AddFileAsNewTrack(LPCWSTR path, const tKVOPENENTRY* entry) {
  // The entry's own path names a local copy's source; 1 (nothing added) is no success.
  const HRESULT hr = TrackView_AddFileAsNewTrack(path, entry ? entry->path : nullptr);
  // Made a failure, because a test with SUCCEEDED would take 1 for an added file.
  return hr == 1 ? KVERR_FILEOPEN : hr;
}

void OpenList_SetHooks(const tKVOPENHOOKS* hooks) {
  // Uses up the first-time filling, which would otherwise replace the caller's hooks at the next
  // use.
  OpenList_Hooks();
  if (hooks) {
    // The whole set is replaced: a hook the caller leaves null stays null and does not fall back
    // to the default.
    g_openHooks = *hooks;
  } else {
    g_openHooks = tKVOPENHOOKS{};
    g_openHooks.openZippedProject = OpenList_DefaultZipped;
    g_openHooks.addGroove = OpenList_DefaultGroove;
    g_openHooks.openOlderProject = Project_OpenOlder;
    g_openHooks.addFileAsNewTrack = OpenList_AddFileAsNewTrack;
    g_openHooks.fileIoWizard = OpenList_DefaultWizard;
  }
}

LONG OpenList_Count(tKVLIST* list) { return list ? list->count : 0; }

// Gives null for a missing list or an index out of range. The pointer leads into the list itself,
// so it must not be kept across an insertion or deletion.
tKVOPENENTRY* OpenList_At(tKVLIST* list, LONG i) {
  if (!list || i < 0 || i >= list->count) return nullptr;
  return static_cast<tKVOPENENTRY*>(list->items) + i;
}

// Adds one path. A file that cannot be classified is still added, with the failure in its result,
// so that OpenList_Open can report it in its turn.
HRESULT OpenList_AddEx(tKVLIST** list, LPCWSTR path, DWORD target, LONGLONG start, LONGLONG length, DWORD flags,
                       DWORD callerWord, DWORD kind, DWORD, BOOL allowSecond) {
  if (!list || !path || !path[0]) return E_INVALIDARG;
  // Longer paths are refused, as the copy below would cut them and name another file: 519
  // characters and the terminator just fit.
  if (lstrlenW(path) >= 520) return E_INVALIDARG;
  tKVOPENENTRY entry{};
  lstrcpynW(entry.path, path, 520);
  entry.target = target;
  entry.start = start;
  entry.length = length;
  entry.callerWord = callerWord;
  // Only the upper half of the caller's flags is taken: 0x00050003 becomes 0x00050000.
  entry.flags = flags & 0xFFFF0000u;
  // Target 0, start 0 and length -1 together mean the whole file. A length of 0 already counts as
  // a range.
  if (target || start > 0 || length >= 0) entry.flags |= KVOPEN_F_RANGE;
  // A kind given by the caller is believed without looking at the file, and the result stays at
  // success.
  if (kind) {
    entry.kind = kind;
  } else {
    entry.result = File_ClassifyForOpen(path, &entry.kind, &entry);
  }
  return OpenList_Insert(list, entry, allowSecond);
}

// Adds plug-ins or an effects package that come as data and not as a file. The list holds only the
// pointer, so the caller must keep what it points to for as long as the entry is used.
HRESULT OpenList_AddCarried(tKVLIST** list, DWORD kind, LPCWSTR name, const tKVPLUGINDRAGLIST* plugIns,
                            const tKVGRAPHUSERRECORD* package) {
  if (!list) return E_INVALIDARG;
  if (!(kind == KVOPEN_KIND_FXPLUGINS && plugIns) && !(kind == KVOPEN_KIND_FXPACKAGE && package)) return E_INVALIDARG;
  tKVOPENENTRY entry{};
  if (name) lstrcpynW(entry.path, name, 520);
  entry.kind = kind;
  entry.length = -1;
  entry.plugIns = kind == KVOPEN_KIND_FXPLUGINS ? plugIns : nullptr;
  entry.package = kind == KVOPEN_KIND_FXPACKAGE ? package : nullptr;
  return OpenList_Insert(list, entry, FALSE);
}

namespace {
const tKVOPENENTRY* OpenList_FirstOfKind(tKVLIST* list, DWORD kind) {
  for (LONG i = 0; i < OpenList_Count(list); ++i)
    if (const tKVOPENENTRY* entry = OpenList_At(list, i); entry && entry->kind == kind) return entry;
  return nullptr;
}
}  // namespace

const tKVPLUGINDRAGLIST* OpenList_CarriedPlugIns(tKVLIST* list) {
  const tKVOPENENTRY* entry = OpenList_FirstOfKind(list, KVOPEN_KIND_FXPLUGINS);
  return entry ? entry->plugIns : nullptr;
}

const tKVGRAPHUSERRECORD* OpenList_CarriedPackage(tKVLIST* list) {
  const tKVOPENENTRY* entry = OpenList_FirstOfKind(list, KVOPEN_KIND_FXPACKAGE);
  return entry ? entry->package : nullptr;
}

HRESULT OpenList_Add(tKVLIST** list, LPCWSTR path, const void*) {
  // Length -1 keeps the entry free of a range, and kind 0 has the path classified.
  return OpenList_AddEx(list, path, 0, 0, -1, 0, 0, 0, 0, FALSE);
}

// Classifies what is still unclassified, drops what the caller does not want and brings the
// project to the front. The kind bits are gathered before anything is dropped, so they also cover
// removed entries.
HRESULT OpenList_Normalize(tKVLIST* list, BOOL keepOneProject, DWORD* kindBits, BOOL dropUnrecognised) {
  DWORD bits = 0;
  LONG firstProject = -1;
  for (LONG i = 0; list && i < list->count;) {
    tKVOPENENTRY* e = OpenList_At(list, i);
    if (e->kind == KVOPEN_KIND_NONE) e->result = File_ClassifyForOpen(e->path, &e->kind, e);
    // Kind 1 is bit 0, so kind 3 sets the value 4. Kind 0 has no bit and would shift by a wrong
    // amount.
    if (e->kind) bits |= 1u << (e->kind - 1);
    if (dropUnrecognised && e->kind <= KVOPEN_KIND_UNRECOGNISED) {
      // The next entry moves to this index, so i is not advanced.
      KvList_DeleteList(list, i, 1, FALSE);
      continue;
    }
    if (keepOneProject && OpenKind_IsProject(e->kind)) {
      if (firstProject >= 0) {
        KvList_DeleteList(list, i, 1, FALSE);
        continue;
      }
      // Later deletions are all behind this index, so it stays right until the move below.
      firstProject = i;
    }
    ++i;
  }
  if (firstProject > 0) KvList_MoveRange(list, firstProject, 0, 1);
  if (kindBits) *kindBits = bits;
  return S_OK;
}

// Opens one entry, beginning and ending the batch's undo step where the entry is marked for it. If
// the step cannot be begun or the media pool cannot be recorded, the file is not opened.
HRESULT OpenList_OpenEntry(tKVOPENENTRY* entry, int projectPending, int) {
  if (!entry) return E_INVALIDARG;
  tKVPROJECT* project = Project_GetCurrent();
  HRESULT hr = S_OK;
  if (!projectPending && (entry->flags & KVOPEN_F_BEGINSTEP) && project) {
    hr = Undo_Begin(project, kUndoTypeAddFiles, u"OpenList_OpenFiles");
    if (SUCCEEDED(hr)) {
      // Remembered as soon as the step has begun, so that it can be ended even if recording the
      // media pool fails.
      g_openStepProject = project;
      hr = Undo_RecordMedia(project, nullptr, kUndoKindMediaPool);
    }
  }
  if (SUCCEEDED(hr) && entry->result != KVERR_CANCELLED) {
    // A project opened here replaces the one the step was begun on.
    if (OpenKind_IsProject(entry->kind) || entry->kind == KVOPEN_KIND_ZIP) OpenList_EndStep(FALSE);
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    hr = OpenList_OpenByKind(entry, projectPending);
    SetCursor(previous);
  }
  if (!projectPending && (entry->flags & KVOPEN_F_ENDSTEP)) {
    // A last file that added nothing still closes the step as changed.
    if (hr == 1) hr = S_OK;
    OpenList_EndStep(SUCCEEDED(hr) && hr != 1);
  }
  return hr;
}

// Opens the entries in list order and goes on after a failure. The return value is that of the
// last entry, so earlier failures show up only in the error details. An empty list gives 1.
HRESULT OpenList_Open(tKVLIST* list, int projectPending, int reserved) {
  if (!list || list->count == 0) return 1;
  const LONG n = list->count;
  // First pass: the marks of the batch.
  bool pending = false, begun = false;
  for (LONG i = 0; i < n; ++i) {
    tKVOPENENTRY* e = OpenList_At(list, i);
    // Marks of an earlier run are cleared, so a list can be opened again. With three entries all
    // get SEVERAL, entry 0 also FIRST and entry 2 also LAST.
    e->flags &= ~(KVOPEN_F_SEVERAL | KVOPEN_F_FIRST | KVOPEN_F_LAST | KVOPEN_F_BEGINSTEP | KVOPEN_F_ENDSTEP);
    if (n > 1) e->flags |= KVOPEN_F_SEVERAL | (i == 0 ? KVOPEN_F_FIRST : 0) | (i == n - 1 ? KVOPEN_F_LAST : 0);
    if (OpenList_IsPendingProject(e->kind)) {
      pending = true;
    } else if (!begun && !pending && SUCCEEDED(e->result)) {
      e->flags |= KVOPEN_F_BEGINSTEP;
      begun = true;
    }
  }
  tKVOPENENTRY* last = OpenList_At(list, n - 1);
  if (begun && !OpenList_IsPendingProject(last->kind)) last->flags |= KVOPEN_F_ENDSTEP;
  (void)projectPending;
  HRESULT result = S_OK;
  bool projectSeen = false;
  bool offerWizard = true;
  for (LONG i = 0; i < n; ++i) {
    tKVOPENENTRY* e = OpenList_At(list, i);
    if (SUCCEEDED(e->result)) {
      result = OpenList_OpenEntry(e, projectSeen ? 1 : 0, reserved);
      // Set only on success: if the project fails to open, the files after it are opened at once
      // and not queued.
      if (OpenList_IsPendingProject(e->kind) && SUCCEEDED(result)) projectSeen = true;
      // Nothing here takes the file yet: the user hears of it.
      if (result == KVERR_UNSUPPORTEDFORMAT)
        KvErrorHandler_DetailsAddString(result, u"File %s could not be opened.", e->path);
      continue;
    }
    result = e->result;
    // A failed entry does not reach OpenList_OpenEntry, so its end mark has to be honoured here,
    // or the step would stay open.
    if (!projectSeen && (e->flags & KVOPEN_F_ENDSTEP)) OpenList_EndStep(TRUE);
    // A locked file adds no detail here; its code is still the result if it comes last.
    if (e->result == KVERR_FILELOCKED) continue;
    if (e->result == KVERR_FORMATPLUGININIT) {
      const tKVOPENHOOKS& hooks = OpenList_Hooks();
      // Once the wizard has been shown, further files with the same failure go to the error
      // details.
      if (offerWizard && hooks.fileIoWizard) {
        if (hooks.fileIoWizard(e->path) == 0) {
          offerWizard = false;
          continue;
        }
      }
    }
    KvErrorHandler_DetailsAddString(e->result, u"File %s could not be opened.", e->path);
  }
  return result;
}

// Opens the first project in the list and takes it out, leaving the other entries for the caller.
// S_OK also comes back when there was no project.
HRESULT OpenList_OpenProject(tKVLIST* list) {
  for (LONG i = 0; list && i < list->count; ++i) {
    tKVOPENENTRY* e = OpenList_At(list, i);
    if (!OpenKind_IsProject(e->kind) && e->kind != KVOPEN_KIND_ZIP) continue;
    // Copied first, because the deletion makes e point at another entry or past the end.
    tKVOPENENTRY entry = *e;
    KvList_DeleteList(list, i, 1, FALSE);
    entry.flags &= ~(KVOPEN_F_BEGINSTEP | KVOPEN_F_ENDSTEP);
    HRESULT hr = OpenList_OpenByKind(&entry, 0);
    // Waits for the queued jobs, so that the project's open job is over when the caller goes on
    // with the rest.
    ProjJobs_WaitAll();
    return hr;
  }
  return S_OK;
}

void OpenList_Destroy(tKVLIST* list) {
  if (list) KvList_Destroy(list);
}

// Runs one path through the whole sequence with a list of its own, which is destroyed on success
// and failure alike.
HRESULT File_OpenPath(LPCWSTR path, int flags, int callerWord) {
  tKVLIST* list = nullptr;
  HRESULT hr = OpenList_AddEx(&list, path, 0, 0, -1, static_cast<DWORD>(flags), static_cast<DWORD>(callerWord), 0,
                              0, FALSE);
  if (SUCCEEDED(hr)) hr = OpenList_Open(list, 0, 0);
  OpenList_Destroy(list);
  return hr;
}
