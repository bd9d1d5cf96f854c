// Zipped projects: saving writes the project and its media into the
// project's temporary folder, then the archive beside the zip ("_") which
// replaces the zip only when complete; opening extracts into a new folder,
// entry by entry, refusing any name that would lead out of it.
#include <string>
#include <vector>

#include "platform/files/file.h"
#include "host/services.h"
#include "platform/files/fileinfo.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/files/folder.h"
#include "platform/files/fullpath.h"
#include "platform/files/pathmap.h"
#include "platform/files/volume.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "project/mediacopy.h"
#include "project/projcurrent.h"
#include "project/recent.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/zipproject.h"
#include "host/appglobals.h"
#include "host/job.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/archive/zipreader.h"
#include "tarnk/media/archive/zipwriter.h"
#include "tracks/media.h"

namespace {

// Saving and opening each run as a chain of checks followed by one job. Project_SaveZipped tests
// the target and the free space, has the project saved into its temporary folder, and lets
// Zip_ArchiveJob pack what is then on disk. ZipProject_Open picks a folder, compares sizes, lets
// Zip_ExtractJob fill it and passes it to the caller's callback. The job structures carry their
// own copies of the paths, and a job's outcome is read from ProjJobs_LastResultKind as well as
// from the submit result. The zipped mode is shared state outside the project: it is switched on
// around the work and must be switched off again on success and failure alike.
constexpr WCHAR kZipCaption[] = u"Halvern TARN Pro";
// Kept free in the temporary folder on top of the files' own size, both when a zipped project is
// opened and when one is saved.
constexpr ULONGLONG kZipTempReserveKB = 1000;

// The job must stay the first member, because Zip_ArchiveJob casts the tKVJOB pointer back to this
// structure. The project is only pointed to, so it has to outlive the job.
struct tKVZIPARCHIVEJOB {
  tKVJOB job;
  tKVPROJECT* project;
  WCHAR zipPath[260];
  int level;
};

// Laid out like the archive job, with the tKVJOB first for the same cast.
struct tKVZIPEXTRACTJOB {
  tKVJOB job;
  WCHAR zipPath[260];
  WCHAR folder[260];
};

// The sentence is a format string with one %s, which the text fills.
void Zip_Message(LPCWSTR sentence, LPCWSTR text, UINT icon) {
  WCHAR message[800];
  KvPrintF(message, 800, sentence, text);
  Host_MessageBox(nullptr, message, kZipCaption, MB_OK | icon);
}

// Returns -1 when the file cannot be opened or measured, so an empty file (0) differs from a
// missing one. The callers add only sizes above 0.
LONGLONG Zip_FileSize(LPCWSTR path) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return -1;
  LARGE_INTEGER size{};
  const BOOL ok = GetFileSizeEx(f, &size);
  CloseHandle(f);
  return ok ? size.QuadPart : -1;
}

// Accepts a file or a folder with a trailing slash, since everything after the last separator is
// cut: "D:\out\song.zip" is asked about as "D:\out\". A failed query gives 0, which the callers
// treat as a full drive.
ULONGLONG Zip_FreeBytes(LPCWSTR folder) {
  ULARGE_INTEGER free{}, total{}, all{};
  std::u16string f(folder);
  const size_t cut = f.find_last_of(u"\\/");
  if (cut != std::u16string::npos) f.resize(cut + 1);
  return GetDiskFreeSpaceExW(f.c_str(), &free, &total, &all) ? free.QuadPart : 0;
}

// Gives the drive for a message: "D:\out\song.zip" becomes "D:\". A path without a drive letter
// comes back whole.
std::u16string Zip_Root(LPCWSTR path) {
  std::u16string p(path);
  return p.size() >= 3 && p[1] == u':' ? p.substr(0, 3) : p;
}

// The extension is compared with its dot and without regard to case.
bool Zip_HasExtension(LPCWSTR path, LPCWSTR ext) {
  LPCWSTR e = KvGetFileNameExtensionPtrW(path);
  return e && lstrcmpiW(e, ext) == 0;
}

// The contents go first because RemoveDirectoryW takes only an empty folder.
void Zip_DeleteFolder(LPCWSTR folder) {
  KvDeleteDirectory(folder, u"*", TRUE);
  std::u16string f(folder);
  while (!f.empty() && (f.back() == u'\\' || f.back() == u'/')) f.pop_back();
  RemoveDirectoryW(f.c_str());
}

// Compares the file's folder part, trailing separator included, with the project's temporary
// folder. While the project has no such folder the answer is false.
bool Zip_InTempFolder(tKVPROJECT* project, LPCWSTR path) {
  std::u16string folder(path);
  const size_t cut = folder.find_last_of(u"\\/");
  folder.resize(cut == std::u16string::npos ? 0 : cut + 1);
  return project->tempFolder[0] && CopyMedia_SameFolder(project->tempFolder, folder.c_str());
}

// Phase 1 only reports the outcome; the packing happens in the other phase. The project file is
// read from disk through project->filePath, so the save must have finished before this job runs.
HRESULT Zip_ArchiveJob(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVZIPARCHIVEJOB*>(job);
  if (phase == 1) return (job->flags & KVJOB_CANCELLED) ? KVERR_CANCELLED : job->result;
  const std::u16string aside = std::u16string(j->zipPath) + u"_";
  CArchive archive;
  KV_RETURN_IF_FAILED(archive.Open(aside.c_str(), j->level));
  HRESULT hr = archive.AddEntryToArchive(j->project->filePath, nullptr);
  tKVMEDIAMAP* map = &j->project->mediaMap;
  // Errors from here on are carried in hr instead of returned, so that Project_BusyLeave and
  // archive.Close are still reached.
  Project_BusyEnter();
  for (LONG i = 0; SUCCEEDED(hr) && i < MediaPool_GetCount(map); ++i) {
    tKVMEDIA* m = MediaMap_EntryAt(map, i);
    // Offline media are skipped and do not fail the save.
    if (!m || GetFileAttributesW(m->path) == INVALID_FILE_ATTRIBUTES) continue;
    hr = archive.AddEntryToArchive(m->path, nullptr);
    // The peak, proxy and side files travel with their media.
    std::vector<std::u16string> companions;
    CopyMedia_ListCompanions(m->path, &companions);
    for (const std::u16string& c : companions)
      if (SUCCEEDED(hr)) hr = archive.AddEntryToArchive(c.c_str(), nullptr);
    // A cancel is noticed after a media file and its companions, and replaces whatever result they
    // gave.
    if (job->flags & KVJOB_CANCELLED) hr = KVERR_CANCELLED;
  }
  // The soft synths' files travel too; one that cannot be added is left out.
  if (SUCCEEDED(hr)) {
    std::vector<std::u16string> references;
    CopyMedia_ListReferencedFiles(&references);
    // A file that is also in the media map was dealt with by the loop above and must not be
    // entered twice.
    for (const std::u16string& r : references)
      if (!MediaMap_Lookup(map, r.c_str())) archive.AddEntryToArchive(r.c_str(), nullptr);
  }
  Project_BusyLeave();
  // The central directory is what readers find the entries by, so it is written only after the
  // entries succeeded. Close runs either way, and its own error counts only if nothing failed
  // earlier.
  if (SUCCEEDED(hr)) hr = archive.AddCentralDirectory();
  const HRESULT closed = archive.Close();
  return SUCCEEDED(hr) ? closed : hr;
}

HRESULT Zip_ExtractJob(tKVJOB* job, int phase) {
  auto* j = reinterpret_cast<tKVZIPEXTRACTJOB*>(job);
  if (phase == 1) return (job->flags & KVJOB_CANCELLED) ? KVERR_CANCELLED : job->result;
  tKVZIP* zip = nullptr;
  KV_RETURN_IF_FAILED(KvZip_Open(j->zipPath, 2, &zip));
  tKVZIPENUM* e = nullptr;
  HRESULT hr = KvZipEnum_Create(zip, &e);
  const LONG count = SUCCEEDED(hr) ? KvZipEnum_GetFileCount(zip) : 0;
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    tKVZIPENTRY* entry = nullptr;
    if (FAILED(hr = KvZipEnum_Next(e, &entry))) break;
    std::u16string target;
    // The entry's name is never used as a path directly; only the checked target is handed to the
    // extraction. Free space is asked anew for each entry because the ones before it have used
    // some up.
    hr = ZipProject_EntryTarget(j->folder, entry->name, &target);
    // Each entry must fit in what the drive has left.
    if (SUCCEEDED(hr) && entry->uncompressedSize >= Zip_FreeBytes(j->folder)) hr = KVZIPPROJ_E_DISKFULL;
    if (SUCCEEDED(hr)) hr = KvZipEnum_Extract(zip, entry, target.c_str(), TRUE, nullptr);
    // Each entry is freed in its own round, also when it was refused, before the loop condition
    // looks at hr.
    KvGlobalFreePtr(entry);
    if (job->flags & KVJOB_CANCELLED) hr = KVERR_CANCELLED;
  }
  if (e) KvZipEnum_Destroy(e);
  KvZip_Close(zip);
  return hr;
}

}  // namespace

// Works in two stages: the name is checked part by part as text, then the joined path is resolved
// and compared with the resolved folder. The target is already filled in when the second stage
// runs, so callers must look at the result before using it.
HRESULT ZipProject_EntryTarget(LPCWSTR folder, LPCWSTR name, std::u16string* target) {
  if (!folder || !name || !target) return E_INVALIDARG;
  std::u16string n(name);
  for (char16_t& c : n)
    if (c == u'/') c = u'\\';
  // Absolute, drive-letter and UNC names, and any that climbs out.
  if (n.empty() || n[0] == u'\\' || n.find(u':') != std::u16string::npos) return KVZIPPROJ_E_UNSAFENAME;
  // For "a/b.wav", now "a\b.wav", the parts are "a" (0 to 1) and "b.wav" (2 to 7); start then
  // becomes 8, past the size of 7, and the loop ends. A trailing backslash yields one last empty
  // part, which passes.
  size_t start = 0;
  while (start <= n.size()) {
    size_t end = n.find(u'\\', start);
    if (end == std::u16string::npos) end = n.size();
    const std::u16string part = n.substr(start, end - start);
    // Only a whole part of two dots is refused; "take..2.wav" is accepted.
    if (part == u"..") return KVZIPPROJ_E_UNSAFENAME;
    for (char16_t c : part)
      if (c < 0x20) return KVZIPPROJ_E_UNSAFENAME;
    start = end + 1;
  }
  std::u16string base(folder);
  if (base.empty()) return E_INVALIDARG;
  if (base.back() != u'\\' && base.back() != u'/') base += u'\\';
  *target = base + n;
  // The result must stay inside the folder, whatever the file layer makes of it.
  const std::string inside = Plat_LinuxPathOf(Plat_FullPathName(target->c_str()).c_str());
  std::string root = Plat_LinuxPathOf(Plat_FullPathName(base.c_str()).c_str());
  if (root.empty() || inside.empty()) return KVZIPPROJ_E_UNSAFENAME;
  // Without the closing slash the folder "/t/song 1" would also match its neighbour "/t/song
  // 10/x.wav".
  if (root.back() != '/') root += '/';
  // Equal lengths mean the name resolved to the folder itself, which is no place for a file.
  if (inside.compare(0, root.size(), root) != 0 || inside.size() == root.size()) return KVZIPPROJ_E_UNSAFENAME;
  return S_OK;
}

// Only finds a free name; creating the folder is left to the caller. The extension counts towards
// the 20 characters, so "song.trn-zip" gives "song.trn-zip 1\".
HRESULT ZipProject_MakeExtractFolder(LPCWSTR tempFolder, LPCWSTR zipPath, LPWSTR out, int size) {
  if (!tempFolder || !zipPath || !out || size <= 0) return E_INVALIDARG;
  WCHAR name[21];
  lstrcpynW(name, KvGetFileNamePtrW(zipPath), 21);
  std::u16string base(tempFolder);
  if (!base.empty() && base.back() != u'\\') base += u'\\';
  for (int n = 1; n < 10000; ++n) {
    KvPrintF(out, size, u"%s%s %d", base.c_str(), name, n);
    // A file of that name takes the number just as a folder does.
    if (GetFileAttributesW(out) == INVALID_FILE_ATTRIBUTES) {
      const int len = lstrlenW(out);
      // Room is needed for the backslash and the terminator: with a size of 260 the name may have
      // up to 258 characters.
      if (len + 2 > size) return E_INVALIDARG;
      out[len] = u'\\';
      out[len + 1] = 0;
      return S_OK;
    }
  }
  return E_FAIL;
}

// The length limit leaves room for the "_" that Zip_ArchiveJob appends: 257 characters become 258.
HRESULT ZipProject_StartArchive(tKVPROJECT* project, LPCWSTR zipPath, int compression) {
  if (!project || !zipPath || lstrlenW(zipPath) >= 258) return E_INVALIDARG;
  auto* j = reinterpret_cast<tKVZIPARCHIVEJOB*>(Job_Alloc(sizeof(tKVZIPARCHIVEJOB)));
  if (!j) return E_OUTOFMEMORY;
  j->job.run = Zip_ArchiveJob;
  j->job.flags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH;
  j->job.notify = Host_JobProgress();
  j->job.errorContextId = 6;
  j->project = project;
  lstrcpynW(j->zipPath, zipPath, 260);
  // Maps the caller's choice to the archive's level: 0 to 0, 1 to 1 and 3 to 9. Other values, such
  // as 2 or the -1 that the shell's saver passes, become -1.
  j->level = compression == 0 ? 0 : compression == 1 ? 1 : compression == 3 ? 9 : -1;
  return ProjJobs_Submit(&j->job, TRUE);
}

HRESULT ZipProject_StartExtract(LPCWSTR zipPath, LPCWSTR folder) {
  // Longer paths are refused here because lstrcpynW would cut them silently and the job would work
  // on a different path.
  if (!zipPath || !folder || lstrlenW(zipPath) >= 260 || lstrlenW(folder) >= 260) return E_INVALIDARG;
  auto* j = reinterpret_cast<tKVZIPEXTRACTJOB*>(Job_Alloc(sizeof(tKVZIPEXTRACTJOB)));
  if (!j) return E_OUTOFMEMORY;
  j->job.run = Zip_ExtractJob;
  j->job.flags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH;
  j->job.notify = Host_JobProgress();
  j->job.errorContextId = 4;
  lstrcpynW(j->zipPath, zipPath, 260);
  lstrcpynW(j->folder, folder, 260);
  return ProjJobs_Submit(&j->job, TRUE);
}

// S_OK does not prove that something was opened: it is also the answer when the user backs out of
// the question about saving the current project.
HRESULT ZipProject_Open(LPCWSTR path, DWORD flags, HRESULT (*openExtracted)(LPCWSTR zipPath, LPCWSTR folder)) {
  if (!path || !openExtracted) return E_INVALIDARG;
  Host_StopAll(0);
  const bool zipped = Zip_HasExtension(path, u".trn-zip");
  // Every bit of the mask must be set, so flags of 0x00010000 do not count as a plain zip.
  if (!zipped && (flags & KVZIPPROJ_PLAINZIP) != KVZIPPROJ_PLAINZIP) {
    Zip_Message(u"File %s could not be opened.", KvGetFileNamePtrW(path), MB_ICONEXCLAMATION);
    return 1;
  }
  if (zipped && !Project_QuerySave(1)) return S_OK;
  tKVZIP* zip = nullptr;
  // Opened here only to read the total size; it is closed again before the job opens the archive
  // for itself.
  HRESULT hr = KvZip_Open(path, 2, &zip);
  if (FAILED(hr)) return hr;
  WCHAR folder[260];
  if (zipped) {
    hr = ZipProject_MakeExtractFolder(App_GetTempFolder(), path, folder, 260);
  } else {
    // A plain zip goes into a folder named after it: "C:\in\loops.zip" extracts into
    // "C:\in\loops\".
    lstrcpynW(folder, path, 255);
    LPWSTR ext = KvGetFileNameExtensionPtrW(folder);
    if (ext && *ext == u'.') *ext = 0;
    KvAddSlashToPathName(folder, 260);
  }
  if (SUCCEEDED(hr) && !CreateDirectoryW(folder, nullptr) && GetFileAttributesW(folder) == INVALID_FILE_ATTRIBUTES)
    hr = E_FAIL;
  if (FAILED(hr)) {
    KvZip_Close(zip);
    return hr;
  }
  const ULONGLONG needKB = KvZipEnum_GetTotalUncompressedSize(zip) / 1024;
  ULONGLONG freeKB = Zip_FreeBytes(folder) / 1024;
  // Subtracting from a smaller unsigned value would wrap to a huge one, hence the test. With 5000
  // KB free, 4000 remain, and a need of 4000 is already refused; with 800 free, 0 remain.
  if (zipped) freeKB = freeKB > kZipTempReserveKB ? freeKB - kZipTempReserveKB : 0;
  KvZip_Close(zip);
  if (needKB >= freeKB) {
    Zip_Message(u"There is not enough disk space to open the TARN Project Zip on drive %s.  Please free up space on "
                u"that drive and try again.",
                Zip_Root(folder).c_str(), MB_ICONEXCLAMATION);
    Zip_DeleteFolder(folder);
    return 1;
  }
  hr = ZipProject_StartExtract(path, folder);
  // A successful submit does not tell how the job itself ended, so that is asked separately,
  // before another job can run.
  if (SUCCEEDED(hr) && ProjJobs_LastResultKind() != 0) hr = E_FAIL;
  if (FAILED(hr)) {
    Host_MessageBox(nullptr, u"Unable to extract the archive file.", kZipCaption, MB_OK | MB_ICONSTOP);
    Zip_DeleteFolder(folder);
    return hr;
  }
  Project_SetEmbeddedMedia(FALSE);
  if (zipped) {
    Project_SetZippedMode(TRUE);
    Project_SetExtractionFolder(folder);
  }
  hr = openExtracted(path, folder);
  // Jobs started by the callback must end while the zipped mode is still on.
  ProjJobs_WaitAll();
  if (zipped) {
    Project_SetZippedMode(FALSE);
    ProjFile_SetPathModes(FALSE, FALSE);
    tKVPROJECT* current = Project_GetCurrent();
    // The zip path is recorded only if the callback really left a zipped project as the current
    // one.
    if (SUCCEEDED(hr) && current && current->zipped) {
      Project_SetZipPath(current, path);
      Project_AddToRecentList(path);
    }
  }
  return hr;
}

// Adds the existing zip and the unpacked media sizes, then a tenth. A zip of 2000 KB and media of
// 10000 KB give 12000 + 1200 = 13200. Each file is rounded down to whole KB, so one under 1024
// bytes adds nothing.
ULONGLONG Project_EstimateZipSizeKB(tKVPROJECT* project, LPCWSTR zipPath) {
  if (!project) return 0;
  ULONGLONG kb = 0;
  const LONGLONG existing = zipPath ? Zip_FileSize(zipPath) : -1;
  if (existing > 0) kb += static_cast<ULONGLONG>(existing) / 1024;
  tKVMEDIAMAP* map = &project->mediaMap;
  for (LONG i = 0; i < MediaPool_GetCount(map); ++i) {
    tKVMEDIA* m = MediaMap_EntryAt(map, i);
    const LONGLONG size = m ? Zip_FileSize(m->path) : -1;
    if (size > 0) kb += static_cast<ULONGLONG>(size) / 1024;
  }
  return kb + kb / 10;
}

// The existing zip counts as room as well as in the estimate. With 12000 KB free and the zip of
// 2000 KB from the example above, 14000 is compared with 13200 and the save may go on.
BOOL Project_HasRoomForZip(tKVPROJECT* project, LPCWSTR zipPath) {
  if (!project || !zipPath) return FALSE;
  const LONGLONG existing = Zip_FileSize(zipPath);
  const ULONGLONG room = Zip_FreeBytes(zipPath) / 1024 + (existing > 0 ? static_cast<ULONGLONG>(existing) / 1024 : 0);
  return Project_EstimateZipSizeKB(project, zipPath) < room;
}

// Counts only what still has to be copied: files already in the temporary folder are left out.
// Bytes are summed before the division, so 50000000 bytes are 48828 KB and need 49828 KB free with
// the reserve.
BOOL Project_TempHasRoomForMedia(tKVPROJECT* project, LPCWSTR projectFile) {
  if (!project) return FALSE;
  ULONGLONG bytes = 0;
  if (projectFile && !Zip_InTempFolder(project, projectFile)) {
    const LONGLONG size = Zip_FileSize(projectFile);
    if (size > 0) bytes += static_cast<ULONGLONG>(size);
  }
  tKVMEDIAMAP* map = &project->mediaMap;
  for (LONG i = 0; i < MediaPool_GetCount(map); ++i) {
    tKVMEDIA* m = MediaMap_EntryAt(map, i);
    if (!m || Zip_InTempFolder(project, m->path)) continue;
    const LONGLONG size = Zip_FileSize(m->path);
    if (size > 0) bytes += static_cast<ULONGLONG>(size);
  }
  // Before the project has a folder of its own, the program's temporary folder stands for the
  // drive.
  LPCWSTR temp = project->tempFolder[0] ? project->tempFolder : App_GetTempFolder();
  return bytes / 1024 + kZipTempReserveKB <= Zip_FreeBytes(temp) / 1024;
}

// Media whose file is missing do not count, since there is nothing to bring in.
BOOL Project_HasMediaOutsideTemp(tKVPROJECT* project) {
  if (!project) return FALSE;
  tKVMEDIAMAP* map = &project->mediaMap;
  for (LONG i = 0; i < MediaPool_GetCount(map); ++i) {
    tKVMEDIA* m = MediaMap_EntryAt(map, i);
    if (m && GetFileAttributesW(m->path) != INVALID_FILE_ATTRIBUTES && !Path_IsInTempFolder(m->path)) return TRUE;
  }
  return FALSE;
}

// The checks run from cheap to costly, and those that show a message return S_OK, the same value
// as a finished save.
HRESULT Project_SaveZipped(tKVPROJECT* project, LPCWSTR zipPath, int compression, BOOL, DWORD) {
  if (!project || !zipPath || !zipPath[0] || lstrlenW(zipPath) >= 250) return E_INVALIDARG;
  if (Host_StopAll(0) != 0) return E_FAIL;
  const DWORD attributes = GetFileAttributesW(zipPath);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    Host_MessageBox(nullptr, u"Unable to save over read-only file.", kZipCaption, MB_OK | MB_ICONEXCLAMATION);
    return S_OK;
  }
  if (Path_IsInTempFolder(zipPath)) {
    Host_MessageBox(nullptr, u"You cannot save to the temporary directory.  Please select a different location and try again.",
                kZipCaption, MB_OK | MB_ICONEXCLAMATION);
    return S_OK;
  }
  if (!Project_HasRoomForZip(project, zipPath)) {
    Zip_Message(u"There is not enough disk space to save the TARN Project Zip on drive %s.  Please select a "
                u"different location and try again.",
                Zip_Root(zipPath).c_str(), MB_ICONEXCLAMATION);
    return S_OK;
  }
  // The folder may have been deleted since it was made, so its presence on disk is tested too.
  // Success is judged by tempFolder being filled, which the call to temp.back() below also relies
  // on.
  if (!project->tempFolder[0] || GetFileAttributesW(project->tempFolder) == INVALID_FILE_ATTRIBUTES)
    Project_CreateTempFolder(project, zipPath);
  if (!project->tempFolder[0]) return E_FAIL;
  WCHAR file[KVPROJECT_PATHCHARS];
  WCHAR name[KVPROJECT_PATHCHARS];
  lstrcpynW(name, KvGetFileNamePtrW(zipPath), KVPROJECT_PATHCHARS);
  LPWSTR ext = KvGetFileNameExtensionPtrW(name);
  if (ext && *ext == u'.') *ext = 0;
  std::u16string temp(project->tempFolder);
  if (temp.back() != u'\\') temp += u'\\';
  // A name that fills the buffer may have been cut, so it is refused.
  if (KvPrintF(file, KVPROJECT_PATHCHARS, u"%s%s.trn", temp.c_str(), name) >= KVPROJECT_PATHCHARS - 1)
    return E_INVALIDARG;
  if (!Project_TempHasRoomForMedia(project, file)) {
    Zip_Message(u"The temporary directory is out of space on drive %s. Please free up more space and try again.",
                Zip_Root(temp.c_str()).c_str(), MB_ICONEXCLAMATION);
    return S_OK;
  }
  WCHAR previousPath[KVPROJECT_PATHCHARS];
  // Taken before Project_SaveTo, so that the failure branch can restore the project's path and
  // untitled state.
  lstrcpynW(previousPath, project->filePath, KVPROJECT_PATHCHARS);
  const BOOL previousUntitled = project->untitled;
  // From here to the reset below there must be no early return, or the zipped mode would stay on
  // for later saves.
  Project_SetZippedMode(TRUE);
  DeleteFileW(file);
  HRESULT hr = Project_SaveTo(project, file, TRUE, 0);
  // The archive job reads the files from disk, so the jobs of the save must be finished first.
  ProjJobs_WaitAll();
  if (SUCCEEDED(hr) && ProjJobs_LastResultKind() != 0) hr = E_FAIL;
  // Must be built exactly as in Zip_ArchiveJob, which writes to this name.
  const std::u16string aside = std::u16string(zipPath) + u"_";
  if (SUCCEEDED(hr)) {
    hr = ZipProject_StartArchive(project, zipPath, compression);
    if (SUCCEEDED(hr) && ProjJobs_LastResultKind() != 0) hr = E_FAIL;
  }
  if (SUCCEEDED(hr)) {
    DeleteFileW(zipPath);
    if (!MoveFileExW(aside.c_str(), zipPath, MOVEFILE_REPLACE_EXISTING)) hr = E_FAIL;
  }
  Project_SetZippedMode(FALSE);
  ProjFile_SetPathModes(FALSE, FALSE);
  if (FAILED(hr)) {
    // The previous zip stays as it was; the project points where it did.
    lstrcpynW(project->filePath, previousPath, KVPROJECT_PATHCHARS);
    project->untitled = previousUntitled;
    DeleteFileW(aside.c_str());
    return hr;
  }
  // The recent list and the project's zip path get the zip the user chose, not the working .trn
  // file in the temporary folder.
  Project_AddToRecentList(zipPath);
  Project_SetZipPath(project, zipPath);
  Project_SetEmbeddedMedia(FALSE);
  Project_SetChangedSinceSave(project, 0);
  return S_OK;
}
