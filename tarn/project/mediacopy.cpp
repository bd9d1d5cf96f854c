// Copying a project's media into one folder. Every copy is written beside
// its target and renamed into place, so a failed or cancelled copy never
// leaves a half-written file under a name the project points at.
#include <string>

#include "platform/files/file.h"
#include "host/services.h"
#include "platform/files/fileattr.h"
#include "platform/files/filemove.h"
#include "platform/files/fullpath.h"
#include "platform/files/pathmap.h"
#include "platform/memory.h"
#include "platform/msgbox.h"
#include "platform/unicode.h"
#include "project/mediacopy.h"
#include "project/project.h"
#include "project/projsave.h"
#include "project/undo/undo.h"
#include "project/undo/undotypes.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/files/globalptr.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/paths.h"
#include "tarnk/core/text/format.h"
#include "tarnk/media/meta/metafiles.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

constexpr WCHAR kCopyCaption[] = u"Halvern TARN Pro";
constexpr WCHAR kCopyAskReplace[] = u"%s already exists.\n\nDo you want to replace it?";
constexpr WCHAR kCopyInUse[] =
    u"%s already exists, and is in use in the current project.\n\nIn order to continue, this file must be renamed "
    u"before it is copied.";
// Companion files that follow a media file: the peak file, then the audio
// proxies, each named after the media.
const char16_t* const kCopyPeakExt = u".kvk";
const char16_t* const kCopyProxyExts[] = {u".kvap0", u".kvap1", u".kvap2"};

// The trailing separator stays, so "media/kick.wav" gives "media/". A bare file name gives an
// empty string.
std::u16string CopyMedia_FolderOf(LPCWSTR path) {
  std::u16string p(path);
  const size_t cut = p.find_last_of(u"\\/");
  return cut == std::u16string::npos ? std::u16string() : p.substr(0, cut + 1);
}

// Folders count as existing too, since only the attributes are queried.
bool CopyMedia_Exists(const std::u16string& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CopyMedia_IsWav(const std::u16string& path) {
  LPCWSTR ext = KvGetFileNameExtensionPtrW(path.c_str());
  return ext && lstrcmpiW(ext, u".wav") == 0;
}

// The peak file's name: a ".wav" loses its extension, other media keep it.
std::u16string CopyMedia_PeakName(const std::u16string& media) {
  if (!CopyMedia_IsWav(media)) return media + kCopyPeakExt;
  // The 4 is the length of ".wav" in either case. "take.wav" becomes "take.kvk", while "take.aif"
  // becomes "take.aif.kvk".
  return media.substr(0, media.size() - 4) + kCopyPeakExt;
}

// Both the failure paths of CopyMedia_Prepare and the final phase end here. The fields are reset
// so the job does not point at released memory.
void CopyMedia_FreeEntries(tKVCOPYMEDIAJOB* job) {
  KvGlobalFreePtr(job->entries);
  job->entries = nullptr;
  job->entryCount = 0;
  if (job->references) KvList_Destroy(job->references);
  job->references = nullptr;
}

// The companions of one copied media: peak and proxies replace what is
// there (their failures other than a cancel are not the media's), the side
// file must arrive and learn the media's new name.
HRESULT CopyMedia_Companions(const std::u16string& source, const std::u16string& target, bool renamed) {
  const std::u16string peak = CopyMedia_PeakName(source);
  // The target's peak name is derived from its final name, so a copy renamed to "take - 1.wav"
  // gets "take - 1.kvk".
  if (CopyMedia_Exists(peak)) CopyMedia_CopyAside(peak, CopyMedia_PeakName(target), true);
  for (const char16_t* ext : kCopyProxyExts) {
    const std::u16string proxy = source + ext;
    if (CopyMedia_Exists(proxy)) CopyMedia_CopyAside(proxy, target + ext, true);
  }
  WCHAR side[520], targetSide[520];
  // Mode 1 names are tried before mode 0. The mode that found the source's side file also names
  // the copy, so both follow the same scheme.
  int mode = 1;
  if (FAILED(KvFMMeta_CreateMetaName(source.c_str(), side, 520, 1)) || !CopyMedia_Exists(side)) {
    mode = 0;
    if (FAILED(KvFMMeta_CreateMetaName(source.c_str(), side, 520, 0)) || !CopyMedia_Exists(side)) return S_OK;
  }
  KV_RETURN_IF_FAILED(KvFMMeta_CreateMetaName(target.c_str(), targetSide, 520, mode));
  KV_RETURN_IF_FAILED(CopyMedia_CopyAside(side, targetSide, true));
  if (renamed) {
    const HRESULT hr = KvFMMeta_ChangeAttachedFilename(targetSide, target.c_str());
    if (FAILED(hr)) {
      // A side file that still names the old media must not stay beside the renamed copy.
      DeleteFileW(targetSide);
      return hr;
    }
  }
  return S_OK;
}

// Copies the files and notes the new paths in the entries, leaving the media pool's paths alone.
// CopyMedia_RunPhase1 applies them once the whole copy has succeeded.
HRESULT CopyMedia_RunPhase0(tKVCOPYMEDIAJOB* job) {
  if (job->entryCount == 0) return KVCOPY_S_NOMEDIA;
  HRESULT result = S_OK;
  for (DWORD i = 0; i < job->entryCount; ++i) {
    tKVCOPYENTRY& e = job->entries[i];
    // Counts from 1, because CopyMedia_ProgressText takes 0 to mean that no file has begun.
    job->current = i + 1;
    // A cancel is noticed between media files, so the one being copied is finished first.
    if (job->job.flags & KVJOB_CANCELLED) return KVERR_CANCELLED;
    if (!e.media) continue;
    const std::u16string source = e.media->path;
    if (CopyMedia_SameFolder(CopyMedia_FolderOf(source.c_str()).c_str(), job->folder)) {
      // Already in the target folder. Clearing the entry makes the second phase pass over it as
      // well.
      e.media = nullptr;
      continue;
    }
    LPCWSTR name = KvGetFileNamePtrW(source.c_str());
    WCHAR target[260];
    KV_RETURN_IF_FAILED(CopyMedia_MakeTargetName(job->folder, name, target, 0, 260));
    bool renamed = false;
    if (CopyMedia_Exists(source)) {
      HRESULT hr = CopyMedia_CopyAside(source, target, e.overwrite != 0);
      // Tries numbered names until one is free: "kick.wav", then "kick - 1.wav", then "kick -
      // 2.wav". These attempts never overwrite, even if the user agreed to replace the plain name.
      // A name that grows too long ends the loop with an error.
      for (int n = 1; hr == KVERR_FILEEXISTS; ++n) {
        KV_RETURN_IF_FAILED(CopyMedia_MakeTargetName(job->folder, name, target, n, 260));
        hr = CopyMedia_CopyAside(source, target, false);
        renamed = true;
      }
      KV_RETURN_IF_FAILED(hr);
      if (renamed)
        KvErrorHandler_DetailsAddString(KVS_FILERENAMED, u"Media file %s was renamed to %s to avoid destroying existing file.",
                                        source.c_str(), target);
    } else {
      // A missing source does not stop the job; 1 is a success code, so the second phase still
      // runs.
      result = 1;
    }
    KV_RETURN_IF_FAILED(CopyMedia_Companions(source, target, renamed));
    lstrcpynW(e.newPath, target, 260);
  }
  KV_RETURN_IF_FAILED(CopyMedia_CopyReferencedFiles(job));
  return result;
}

// On the GUI thread: the pool follows the copies.
HRESULT CopyMedia_RunPhase1(tKVCOPYMEDIAJOB* job) {
  // After a failure or cancel the pool keeps its old paths, but the cleanup below runs for any
  // result.
  if (SUCCEEDED(job->job.result)) {
    for (DWORD i = 0; i < job->entryCount; ++i) {
      tKVCOPYENTRY& e = job->entries[i];
      if (!e.media || !e.newPath[0] || !CopyMedia_Exists(e.newPath)) continue;
      // The media is closed before its path changes, then reopened from the new file.
      Media_Close(e.media, TRUE);
      if (SUCCEEDED(MediaPool_Rename(&job->project->mediaMap, e.media, e.newPath))) Media_Reopen(e.media);
    }
  }
  CopyMedia_FreeEntries(job);
  // Balances the Project_BusyEnter made in CopyMedia_Prepare, which stays in force while the files
  // are copied.
  Project_BusyLeave();
  if (job->stepBegun) Undo_End(job->project, 0);
  return job->job.result;
}

}  // namespace

// Copies `from` to `to` through a file beside `to`. Without `overwrite` an
// existing `to` is kept and KVERR_FILEEXISTS returned.
HRESULT CopyMedia_CopyAside(const std::u16string& from, const std::u16string& to, bool overwrite) {
  if (!overwrite && CopyMedia_Exists(to)) return KVERR_FILEEXISTS;
  // Placed in the target's own folder, so the final move is a rename within one directory and not
  // a second copy of the data.
  const std::u16string aside = to + u".copying";
  // An earlier copy that was interrupted may have left this file behind.
  DeleteFileW(aside.c_str());
  if (!CopyFileW(from.c_str(), aside.c_str(), FALSE)) {
    DeleteFileW(aside.c_str());
    return E_FAIL;
  }
  if (!MoveFileExW(aside.c_str(), to.c_str(), overwrite ? MOVEFILE_REPLACE_EXISTING : 0)) {
    DeleteFileW(aside.c_str());
    // Without overwrite the move also fails if the target appeared after the first check.
    // Reporting that as KVERR_FILEEXISTS lets phase 0 go on to the next numbered name.
    return CopyMedia_Exists(to) ? KVERR_FILEEXISTS : E_FAIL;
  }
  return S_OK;
}

// 1 replace, 0 keep (the copy gets a new name), KVERR_CANCELLED.
HRESULT CopyMedia_Ask(const std::u16string& target, bool inUse, bool* yesToAll, bool* noToAll) {
  WCHAR text[700];
  // A file the project uses is not offered for replacement: OK returns 0, so the copy gets a new
  // name. An earlier "no to all" skips this notice, but a "yes to all" does not.
  if (inUse) {
    if (*noToAll) return 0;
    KvPrintF(text, 700, kCopyInUse, target.c_str());
    return Host_MessageBox(nullptr, text, kCopyCaption, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL ? KVERR_CANCELLED
                                                                                                 : 0;
  }
  if (*yesToAll) return 1;
  if (*noToAll) return 0;
  KvPrintF(text, 700, kCopyAskReplace, target.c_str());
  switch (Host_MessageBox(nullptr, text, kCopyCaption, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES: return 1;
    // The flags belong to the caller and last for the whole run, so later files are answered
    // without a box.
    case KVPROJ_IDYESTOALL: *yesToAll = true; return 1;
    case IDNO: return 0;
    case KVCOPY_IDNOTOALL: *noToAll = true; return 0;
    // Any other answer, including Cancel, stops the whole operation.
    default: return KVERR_CANCELLED;
  }
}

// Reports existing files in the order CopyMedia_Companions handles them: peak, proxies, side file.
// Earlier contents of the list are discarded.
void CopyMedia_ListCompanions(LPCWSTR media, std::vector<std::u16string>* out) {
  out->clear();
  const std::u16string source(media);
  const std::u16string peak = CopyMedia_PeakName(source);
  if (CopyMedia_Exists(peak)) out->push_back(peak);
  for (const char16_t* ext : kCopyProxyExts)
    if (CopyMedia_Exists(source + ext)) out->push_back(source + ext);
  WCHAR side[520];
  for (int mode : {1, 0})
    if (SUCCEEDED(KvFMMeta_CreateMetaName(media, side, 520, mode)) && CopyMedia_Exists(side)) {
      out->push_back(side);
      // At most one side file is listed, with mode 1 taking precedence as it does when copying.
      break;
    }
}

// Compares full paths in their Linux form without trailing slashes, so "/a/b" and "/a/b/" match.
// The root keeps its single slash. The comparison is case-sensitive.
BOOL CopyMedia_SameFolder(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return FALSE;
  auto canonical = [](LPCWSTR folder) {
    std::string p = Plat_LinuxPathOf(Plat_FullPathName(folder).c_str());
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
  };
  const std::string x = canonical(a), y = canonical(b);
  // Two paths that both come out empty do not count as the same folder.
  return !x.empty() && x == y;
}

// The folder must end in a separator, because the name is appended directly. Number 0 keeps the
// name, while 2 turns "kick.wav" into "kick - 2.wav".
HRESULT CopyMedia_MakeTargetName(LPCWSTR folder, LPCWSTR name, LPWSTR out, int number, int length) {
  if (!folder || !name || !out || length <= 0) return E_INVALIDARG;
  int n;
  if (number == 0) {
    n = KvPrintF(out, length, u"%s%s", folder, name);
  } else {
    WCHAR base[260];
    lstrcpynW(base, name, 260);
    LPWSTR ext = KvGetFileNameExtensionPtrW(base);
    if (ext && *ext == u'.') {
      *ext++ = 0;
      n = KvPrintF(out, length, u"%s%s - %d.%s", folder, base, number, ext);
    } else {
      n = KvPrintF(out, length, u"%s%s - %d", folder, base, number);
    }
  }
  // Refuses a result that may have been cut. With a length of 260 the longest accepted path has
  // 258 characters.
  return n >= 0 && n < length - 1 ? S_OK : E_INVALIDARG;
}

// Asks all the questions before the job is submitted, so the copying phase needs no answers. On
// success the project stays busy until the second phase; each failure path leaves that state
// itself.
HRESULT CopyMedia_Prepare(tKVCOPYMEDIAJOB* job) {
  tKVMEDIAMAP* map = &job->project->mediaMap;
  Project_BusyEnter();
  const LONG count = MediaPool_GetCount(map);
  if (count > 0) {
    job->entries = static_cast<tKVCOPYENTRY*>(KvGlobalAllocPtr(sizeof(tKVCOPYENTRY) * count));
    if (!job->entries) {
      Project_BusyLeave();
      return E_OUTOFMEMORY;
    }
  }
  job->entryCount = static_cast<DWORD>(count);
  bool yesToAll = false, noToAll = false;
  for (LONG i = 0; i < count; ++i) {
    tKVCOPYENTRY& e = job->entries[i];
    e.media = MediaMap_EntryAt(map, i);
    if (!e.media) continue;
    const std::u16string source = e.media->path;
    // No question arises for media that is already in the folder or whose file is missing.
    if (CopyMedia_SameFolder(CopyMedia_FolderOf(source.c_str()).c_str(), job->folder) || !CopyMedia_Exists(source))
      continue;
    WCHAR target[260];
    if (FAILED(CopyMedia_MakeTargetName(job->folder, KvGetFileNamePtrW(source.c_str()), target, 0, 260)) ||
        !CopyMedia_Exists(target))
      continue;
    // The target may itself be another medium of this project, and replacing it would change what
    // that medium plays.
    const bool inUse = MediaMap_Lookup(map, target) != nullptr;
    const HRESULT answer = CopyMedia_Ask(target, inUse, &yesToAll, &noToAll);
    if (FAILED(answer)) {
      CopyMedia_FreeEntries(job);
      Project_BusyLeave();
      return answer;
    }
    // Even an answer of 1 does not allow overwriting a file in use.
    e.overwrite = answer == 1 && !inUse ? 1u : 0u;
  }
  const HRESULT hr = CopyMedia_CollectReferencedFiles(job);
  if (FAILED(hr)) {
    CopyMedia_FreeEntries(job);
    Project_BusyLeave();
  }
  return hr;
}

HRESULT CopyMedia_Job(tKVJOB* job, int phase) {
  // The cast relies on the tKVJOB being the first member of the larger job.
  auto* j = reinterpret_cast<tKVCOPYMEDIAJOB*>(job);
  return phase == 0 ? CopyMedia_RunPhase0(j) : CopyMedia_RunPhase1(j);
}

int CopyMedia_ProgressText(tKVJOB* job, LPWSTR buffer, int length) {
  auto* j = reinterpret_cast<tKVCOPYMEDIAJOB*>(job);
  if (!buffer || length <= 0) return 0;
  buffer[0] = 0;
  if (!j->current) return 0;
  return KvPrintF(buffer, length, u"Copying media file %d of %d", static_cast<int>(j->current),
                  static_cast<int>(j->entryCount));
}

HRESULT Project_CopyMediaToFolder(tKVPROJECT* project, LPCWSTR folder) {
  // At most 258 characters pass, which leaves room in the 260-character buffer for the added slash
  // and the terminator.
  if (!project || !folder || !folder[0] || lstrlenW(folder) >= 259) return E_INVALIDARG;
  auto* job = reinterpret_cast<tKVCOPYMEDIAJOB*>(Job_Alloc(sizeof(tKVCOPYMEDIAJOB)));
  if (!job) return E_OUTOFMEMORY;
  job->job.run = CopyMedia_Job;
  job->job.text = CopyMedia_ProgressText;
  job->job.flags = KVJOB_BLOCKS_UI | KVJOB_SYNC_FINISH;
  job->job.notify = Host_JobProgress();
  job->project = project;
  lstrcpynW(job->folder, folder, 259);
  KvAddSlashToPathName(job->folder, 260);
  // Runs before the undo step begins, so cancelling a question leaves no step to close.
  HRESULT hr = CopyMedia_Prepare(job);
  if (FAILED(hr)) {
    Job_Free(&job->job);
    return hr;
  }
  if (SUCCEEDED(Undo_Begin(project, kUndoTypeCopyMediaWithSave, u"CopyMedia"))) {
    // Tells the second phase to close the step. If no step could be started, the copy still goes
    // ahead.
    job->stepBegun = 1;
    Undo_RecordMedia(project, nullptr, kUndoKindMediaPool);
  }
  return ProjJobs_Submit(&job->job, TRUE);
}
