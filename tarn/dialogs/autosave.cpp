// Autosave: when it is due, the job that writes the instance's file (aside,
// then renamed over it), the files deleted at a normal exit, and the
// recovery of a gone instance's file at start-up.
#include "dialogs/autosave.h"

#include "host/job.h"
#include "host/services.h"
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/files/fileinfo.h"
#include "platform/files/filemove.h"
#include "platform/files/findfile.h"
#include "platform/modules/module.h"
#include "platform/threads/process.h"
#include "platform/threads/timeapi.h"
#include "platform/unicode.h"
#include "platform/window.h"
#include "prefs/prefs.h"
#include "project/projcurrent.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "project/projsave.h"
#include "shell/appstate.h"
#include "shell/frame.h"
#include "shell/strings.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/startup/osversion.h"
#include "tarnk/core/text/format.h"
#include "tarnk/core/text/messagebox.h"

namespace {

// Writes a copy of the open project at intervals and offers it back after a crash. Autosave_IsDue
// decides the time; Autosave_Start takes the instance's lock and submits a job whose
// Autosave_JobRun writes the file. The file's name is built from the process id, and a held byte
// lock on its companion shows that the owner still runs. A normal exit removes the files through
// Autosave_DeleteFiles; at start-up Autosave_RecoverAtStartup looks for one whose lock is free and
// which no other listed instance claims, copies it and opens the copy.
constexpr UINT kAutosaveSuffix = 1893;   // "autosave.trn"
constexpr UINT kRestoredSuffix = 2350;   // "restored.trn"
constexpr UINT kAutosaveJobText = 2634;  // "Saving project %s"
constexpr UINT kAutosaveAskRestore = 2653;
constexpr DWORD kAutosaveJobFlags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH | KVJOB_HAS_PATH;
constexpr DWORD kAutosaveModalBits = APPMODE_POPUP_MODAL | APPMODE_FRAME_DISABLED | 0x200 | 0x400 | 0x800;
constexpr int kAutosavePathChars = 260;

// The file job must stay first: Autosave_JobRun receives a pointer to the inner tKVJOB and casts
// it back to this type.
struct tKVAUTOSAVEJOB {
  tKVPROJFILEJOB file;
  tKVPROJECT* project;
  DWORD value;
};

DWORD g_lastAutosave;
// Held from the first autosave until Autosave_DeleteFiles; if the process dies, Windows closes the
// handle and the lock becomes free.
HANDLE g_ownLock = INVALID_HANDLE_VALUE;

LPCWSTR Autosave_String(UINT id, LPCWSTR fallback) {
  LPCWSTR s = App_String(id);
  return s && s[0] ? s : fallback;
}

// The default project folder with a trailing backslash.
void Autosave_Folder(LPWSTR out, int size) {
  lstrcpynW(out, g_kvPrefs.defaultProjectFolder, size);
  KvAddSlashToPathName(out, size);
}

// Refuses a result that does not fit instead of cutting it, since a cut path would name another
// file. A 259-character path plus ".lock" needs 265 units, which the 268-unit buffers hold.
bool Autosave_Join(LPCWSTR a, LPCWSTR b, LPWSTR out, int size) {
  const int n = lstrlenW(a), m = lstrlenW(b);
  if (n + m >= size) return false;
  lstrcpynW(out, a, size);
  lstrcpynW(out + n, b, size - n);
  return true;
}

// Opens and locks the lock file; INVALID_HANDLE_VALUE when another holder
// has it or it cannot be opened. `create` makes a missing one.
HANDLE Autosave_TakeLock(LPCWSTR lockPath, bool create) {
  // Sharing lets others open the file too, so exclusivity rests on the byte lock below and not on
  // the open.
  HANDLE h = CreateFileW(lockPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return h;
  if (!LockFile(h, 0, 0, 1, 0)) {
    CloseHandle(h);
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

// Whether the file's instance is known to be gone: its lock file exists and
// its lock is free. A missing or unreadable lock tells nothing.
bool Autosave_OwnerGone(LPCWSTR autosaveFile) {
  WCHAR lock[kAutosavePathChars + 8];
  if (!Autosave_LockName(autosaveFile, lock, kAutosavePathChars + 8)) return false;
  HANDLE h = Autosave_TakeLock(lock, false);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Closing also gives up the lock just taken, so the probe leaves nothing held.
  CloseHandle(h);
  return true;
}

void Autosave_DeleteWithCompanions(LPCWSTR file) {
  WCHAR other[kAutosavePathChars + 8];
  DeleteFileW(file);
  if (Autosave_Join(file, u"-bak", other, kAutosavePathChars + 8)) DeleteFileW(other);
  if (Autosave_LockName(file, other, kAutosavePathChars + 8)) DeleteFileW(other);
}

HRESULT Autosave_LastError() {
  const DWORD e = GetLastError();
  // A last error of 0 would convert to S_OK and hide the failure, hence E_FAIL.
  return e ? HRESULT_FROM_WIN32(e) : E_FAIL;
}

// Written aside and renamed over the file, so a crash while writing leaves
// the previous autosave whole; with backups on, that one becomes "-bak".
HRESULT Autosave_Write(tKVAUTOSAVEJOB* job) {
  LPCWSTR target = job->file.path;
  WCHAR aside[kAutosavePathChars + 16], backup[kAutosavePathChars + 8];
  ProjSave_AsideName(target, aside, kAutosavePathChars + 16);
  // The copy is opened from where it lies, never from a zip's extraction:
  // its media are named whole.
  ProjFile_SetFullPaths(TRUE);
  HRESULT hr = ProjSave_WriteFile(job->project, aside, &job->file, 0, FALSE);
  // Reset before the result is looked at, so a failed write does not leave full paths on.
  ProjFile_SetFullPaths(FALSE);
  if (FAILED(hr)) {
    DeleteFileW(aside);
    return hr;
  }
  if (g_kvPrefs.createBackups && KvDoesFileExist(target) && Autosave_Join(target, u"-bak", backup, kAutosavePathChars + 8)) {
    DeleteFileW(backup);
    MoveFileExW(target, backup, MOVEFILE_REPLACE_EXISTING);
  }
  if (!MoveFileExW(aside, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Fetched before DeleteFileW, which could replace the last error.
    hr = Autosave_LastError();
    DeleteFileW(aside);
  }
  return hr;
}

HRESULT Autosave_JobRun(tKVJOB* job, int phase) {
  auto* autosave = reinterpret_cast<tKVAUTOSAVEJOB*>(job);
  // Phase 0 does the writing; any other phase just restarts the interval and passes the stored
  // result on.
  if (phase != 0) {
    // A failed autosave waits a whole interval too.
    g_lastAutosave = GetTickCount();
    return job->result;
  }
  return autosave->project ? Autosave_Write(autosave) : E_INVALIDARG;
}

bool Autosave_FocusOnTrackView() {
  tKVFRAME* frame = Frame_Context();
  HWND view = frame ? frame->trackViewWindow : nullptr;
  HWND focus = GetFocus();
  return view && focus && (focus == view || IsChild(view, focus));
}

struct InstanceSearch {
  WCHAR own[kAutosavePathChars];
  std::vector<DWORD>* list;
};

// An empty path comes from a process that could not be opened or named and is passed over;
// returning 1 keeps the walk going.
int Autosave_CollectInstance(LPCWSTR path, DWORD processId, void* context) {
  auto* search = static_cast<InstanceSearch*>(context);
  if (path && path[0] && lstrcmpiW(path, search->own) == 0) search->list->push_back(processId);
  return 1;
}

// A snapshot of the processes walks the same way through both calls.
typedef HANDLE(WINAPI* KVSNAPSHOTPROC)(DWORD, DWORD);
typedef BOOL(WINAPI* KVPROCESSWALKPROC)(HANDLE, PROCESSENTRY32W*);
typedef BOOL(WINAPI* KVSNAPCLOSEPROC)(HANDLE);
typedef BOOL(WINAPI* KVENUMPROCESSESPROC)(DWORD*, DWORD, DWORD*);
typedef BOOL(WINAPI* KVENUMMODULESPROC)(HANDLE, HMODULE*, DWORD, DWORD*);
typedef DWORD(WINAPI* KVMODULENAMEPROC)(HANDLE, HMODULE, LPWSTR, DWORD);

template <class T>
T Autosave_Proc(HMODULE module, const char* name) {
  return reinterpret_cast<T>(GetProcAddress(module, name));
}

}  // namespace

// Pads the id to eight hex digits: process 4660 gives "00001234." and the suffix. False when the
// result may have been cut.
BOOL Autosave_FileName(DWORD processId, LPWSTR out, int size) {
  WCHAR folder[kAutosavePathChars];
  Autosave_Folder(folder, kAutosavePathChars);
  const int n = KvPrintF(out, size, u"%s%08x.%s", folder, processId, Autosave_String(kAutosaveSuffix, u"autosave.trn"));
  return n > 0 && n < size - 1;
}

BOOL Autosave_LockName(LPCWSTR autosaveFile, LPWSTR out, int size) {
  return Autosave_Join(autosaveFile, u".lock", out, size);
}

void Autosave_SetLastTime(DWORD tick) { g_lastAutosave = tick; }
DWORD Autosave_GetLastTime() { return g_lastAutosave; }

int Autosave_IsDue() {
  if (!g_kvPrefs.autosaveEnabled) return 0;
  const DWORD now = GetTickCount();
  const DWORD elapsed = now - g_lastAutosave;
  // Unsigned arithmetic shows the wrap: last 1000 and now 400 give 4294966696, more than now. The
  // next call then measures from tick 0.
  if (elapsed > now) {
    // The last time lies ahead of the counter: it wrapped.
    g_lastAutosave = 0;
    return 0;
  }
  if (elapsed < g_kvPrefs.msAutoSaveInterval) return 0;
  // A refusal from here on leaves the last time alone, so the next call tests again without
  // waiting another interval.
  const HWND frameWindow = Host_FrameWindow();
  if (!App_HasMode(APPMODE_STARTED) || !frameWindow || GetActiveWindow() != frameWindow) return 0;
  if (App_HasMode(kAutosaveModalBits) || GetCapture() || Job_IsBusy() || !Autosave_FocusOnTrackView()) return 0;
  // Moved on already here, so a second autosave is not due while this one is under way; the job's
  // end sets it again.
  g_lastAutosave = now;
  return 1;
}

HRESULT Autosave_Start(tKVPROJECT* project) {
  // Returns 1, which is no failure code, when there is no project or it carries no edit mark.
  if (!project || !Project_GetUndoEditMark(project)) return 1;
  WCHAR file[kAutosavePathChars], lock[kAutosavePathChars + 8];
  if (!Autosave_FileName(GetCurrentProcessId(), file, kAutosavePathChars)) return E_INVALIDARG;
  // The lock shows that this instance runs; it is taken before the first
  // file exists and held until the exit.
  if (g_ownLock == INVALID_HANDLE_VALUE && Autosave_LockName(file, lock, kAutosavePathChars + 8))
    g_ownLock = Autosave_TakeLock(lock, true);
  Project_ClearUndoEditMark(project);
  return Autosave_SubmitJob(project, file, 0);
}

HRESULT Autosave_SubmitJob(tKVPROJECT* project, LPCWSTR path, DWORD value) {
  // A path too long for the job is refused, because lstrcpynW would cut it silently.
  if (!project || !path || lstrlenW(path) >= KVJOB_PATH_CHARS) return E_INVALIDARG;
  auto* job = reinterpret_cast<tKVAUTOSAVEJOB*>(Job_Alloc(sizeof(tKVAUTOSAVEJOB)));
  if (!job) return E_OUTOFMEMORY;
  job->file.job.run = Autosave_JobRun;
  job->file.job.flags = kAutosaveJobFlags;
  job->file.job.errorContextId = KVPROJ_ERRCTX_SAVE;
  job->file.job.stringId = kAutosaveJobText;
  lstrcpynW(job->file.path, path, KVJOB_PATH_CHARS);
  job->project = project;
  job->value = value;
  return ProjJobs_Submit(&job->file.job, FALSE);
}

void Autosave_DeleteFiles() {
  WCHAR file[kAutosavePathChars];
  if (!Autosave_FileName(GetCurrentProcessId(), file, kAutosavePathChars)) return;
  // Closed before the deletion: a file with an open handle can stay in the folder until that
  // handle goes.
  if (g_ownLock != INVALID_HANDLE_VALUE) CloseHandle(g_ownLock);
  g_ownLock = INVALID_HANDLE_VALUE;
  Autosave_DeleteWithCompanions(file);
}

int Process_EnumerateToolhelp(KVPROCESSENUMPROC callback, void* context) {
  HMODULE kernel = LoadLibraryW(u"Kernel32.DLL");
  if (!kernel) return 0;
  auto snapshot = Autosave_Proc<KVSNAPSHOTPROC>(kernel, "CreateToolhelp32Snapshot");
  auto first = Autosave_Proc<KVPROCESSWALKPROC>(kernel, "Process32FirstW");
  auto next = Autosave_Proc<KVPROCESSWALKPROC>(kernel, "Process32NextW");
  auto close = Autosave_Proc<KVSNAPCLOSEPROC>(kernel, "CloseToolhelp32Snapshot");
  int ok = 0;
  if (snapshot && first && next && close) {
    HANDLE snap = snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap != INVALID_HANDLE_VALUE) {
      ok = 1;
      PROCESSENTRY32W entry{};
      entry.dwSize = sizeof entry;
      for (BOOL more = first(snap, &entry); more; more = next(snap, &entry))
        if (!callback(entry.szExeFile, entry.th32ProcessID, context)) break;
      close(snap);
    }
  }
  FreeLibrary(kernel);
  return ok;
}

int Process_EnumeratePsapi(KVPROCESSENUMPROC callback, void* context) {
  HMODULE psapi = LoadLibraryW(u"PSAPI.DLL");
  if (!psapi) return 0;
  auto enumProcesses = Autosave_Proc<KVENUMPROCESSESPROC>(psapi, "EnumProcesses");
  auto enumModules = Autosave_Proc<KVENUMMODULESPROC>(psapi, "EnumProcessModules");
  auto moduleName = Autosave_Proc<KVMODULENAMEPROC>(psapi, "GetModuleFileNameExW");
  int ok = 0;
  if (enumProcesses && enumModules && moduleName) {
    std::vector<DWORD> ids(256);
    DWORD bytes = 0;
    // The buffer doubles while the answer fills it.
    for (;;) {
      const DWORD size = static_cast<DWORD>(ids.size() * sizeof(DWORD));
      if (!enumProcesses(ids.data(), size, &bytes)) break;
      // A completely filled buffer may hold a cut list: 256 ids take 1024 bytes, and an answer of
      // 1024 leads to another try with 512 ids.
      if (bytes < size) {
        ok = 1;
        break;
      }
      ids.resize(ids.size() * 2);
    }
    if (ok) {
      const DWORD count = bytes / sizeof(DWORD);
      for (DWORD i = 0; i < count; ++i) {
        WCHAR path[kAutosavePathChars] = {};
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, ids[i]);
        if (process) {
          // Room for one handle is enough: the first module is the process's executable.
          HMODULE module = nullptr;
          DWORD needed = 0;
          if (!enumModules(process, &module, sizeof module, &needed) ||
              !moduleName(process, module, path, kAutosavePathChars))
            path[0] = 0;
          CloseHandle(process);
        }
        // Reported even without a path, so the callback sees each id until it returns 0.
        if (!callback(path, ids[i], context)) break;
      }
    }
  }
  FreeLibrary(psapi);
  return ok;
}

// Finds processes running the same executable, this one included. If the own path cannot be had,
// the list stays empty and S_OK is returned.
HRESULT Process_ListInstances(std::vector<DWORD>* list) {
  if (!list) return E_POINTER;
  list->clear();
  InstanceSearch search{};
  search.list = list;
  if (!GetModuleFileNameW(nullptr, search.own, kAutosavePathChars)) return S_OK;
  // On Windows 95 szExeFile holds the full path, while NT's snapshot gives a bare file name that
  // could not match search.own.
  if (KvIsWin95())
    Process_EnumerateToolhelp(Autosave_CollectInstance, &search);
  else
    Process_EnumeratePsapi(Autosave_CollectInstance, &search);
  return S_OK;
}

// Returns 0 when a recovered copy was handed to Project_Open and 1 when nothing was recovered. At
// most one orphan is dealt with per start; others remain for later ones.
HRESULT Autosave_RecoverAtStartup() {
  if (!g_kvPrefs.autosaveEnabled) return 1;
  std::vector<DWORD> instances;
  const HRESULT listed = Process_ListInstances(&instances);
  if (FAILED(listed)) return listed;
  WCHAR folder[kAutosavePathChars], pattern[kAutosavePathChars];
  Autosave_Folder(folder, kAutosavePathChars);
  const DWORD own = GetCurrentProcessId();
  if (KvPrintF(pattern, kAutosavePathChars, u"%s*.%s", folder, Autosave_String(kAutosaveSuffix, u"autosave.trn")) <= 0)
    return 1;
  WCHAR orphan[kAutosavePathChars] = {};
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(pattern, &found);
  if (find == INVALID_HANDLE_VALUE) return 1;
  do {
    // In this loop continue goes on to FindNextFileW, so skipped entries do not stall the search.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    WCHAR path[kAutosavePathChars];
    if (!Autosave_Join(folder, found.cFileName, path, kAutosavePathChars)) continue;
    bool running = false;
    for (DWORD id : instances) {
      WCHAR theirs[kAutosavePathChars];
      // A file under this process's own id is not taken as running: an earlier process may have
      // had the same id. This instance takes its own lock later, in Autosave_Start.
      if (id != own && Autosave_FileName(id, theirs, kAutosavePathChars) && lstrcmpiW(theirs, path) == 0) running = true;
    }
    // The lock decides: a process id may have been taken by another program.
    if (running || !Autosave_OwnerGone(path)) continue;
    lstrcpynW(orphan, path, kAutosavePathChars);
    break;
  } while (FindNextFileW(find, &found));
  FindClose(find);
  if (!orphan[0] || !KvDoesFileExist(orphan)) return 1;
  if (KvMessageBox(Host_FrameWindow(), App_String(kAutosaveAskRestore), nullptr, MB_YESNO | MB_ICONWARNING) != IDYES) {
    // A refusal discards the autosave with its backup and lock, so the question does not come back
    // for it.
    Autosave_DeleteWithCompanions(orphan);
    return 1;
  }
  WCHAR copy[kAutosavePathChars];
  // Counts up from 00000000 to the first unused name, so earlier restored copies are kept.
  for (DWORD n = 0;; ++n) {
    if (KvPrintF(copy, kAutosavePathChars, u"%s%08x.%s", folder, n, Autosave_String(kRestoredSuffix, u"restored.trn")) <= 0)
      return 1;
    if (!KvDoesFileExist(copy)) break;
    // Ends the search at the last number; ++n would wrap to 0 and start over without end.
    if (n == 0xFFFFFFFFu) return 1;
  }
  // TRUE makes the copy fail if the name has appeared meanwhile. The orphan is deleted after a
  // successful copy, so a failure leaves it for the next start.
  if (!CopyFileW(orphan, copy, TRUE)) return 1;
  Autosave_DeleteWithCompanions(orphan);
  Project_Open(copy, 0);
  return 0;
}
