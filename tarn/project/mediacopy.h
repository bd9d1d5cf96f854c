// Copying a project's media (with their peak, proxy and side files) into
// one folder and re-pointing the project at the copies. Used by saving with
// media and by zipped projects.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "host/job.h"
#include "tarnk/core/errors/kvresult.h"

struct tKVPROJECT;
struct tKVLIST;
struct tKVMEDIA;

// The "no to all" answer of the replace question.
#define KVCOPY_IDNOTOALL 11

struct tKVCOPYENTRY {
  tKVMEDIA* media;  // null: nothing to do
  WCHAR newPath[260];
  DWORD overwrite;
};

// A soft synth's file reference (the project file's 1,080-byte record) to
// copy with the media.
#define KVCOPY_REFBYTES 1080u
struct tKVCOPYREFERENCE {
  BYTE record[KVCOPY_REFBYTES];
  DWORD overwrite;
};

struct tKVCOPYMEDIAJOB {
  tKVJOB job;
  tKVPROJECT* project;
  WCHAR folder[260];  // with a trailing backslash
  DWORD entryCount;
  tKVCOPYENTRY* entries;
  DWORD current;
  DWORD stepBegun;
  tKVLIST* references;  // tKVCOPYREFERENCE items
};

// Copies every media of the project into `folder` as a job and waits for it;
// KVERR_CANCELLED when the user cancelled a question.
HRESULT Project_CopyMediaToFolder(tKVPROJECT* project, LPCWSTR folder);
HRESULT CopyMedia_Prepare(tKVCOPYMEDIAJOB* job);
// The soft synths' referenced files in use that the copy takes along (the
// replace questions asked as for media).
HRESULT CopyMedia_CollectReferencedFiles(tKVCOPYMEDIAJOB* job);
// Copies them (numbered names as for media) and re-points the references.
HRESULT CopyMedia_CopyReferencedFiles(tKVCOPYMEDIAJOB* job);
// The existing files the project's soft synths refer to and use.
void CopyMedia_ListReferencedFiles(std::vector<std::u16string>* out);
HRESULT CopyMedia_Job(tKVJOB* job, int phase);
int CopyMedia_ProgressText(tKVJOB* job, LPWSTR buffer, int length);
// number 0: folder + name; else "name - n.ext" (or "name - n").
HRESULT CopyMedia_MakeTargetName(LPCWSTR folder, LPCWSTR name, LPWSTR out, int number, int length);
// Whether two folders name the same place, compared as the file system
// compares names.
BOOL CopyMedia_SameFolder(LPCWSTR a, LPCWSTR b);
// Copies `from` to `to` through a file beside `to`. Without `overwrite` an
// existing `to` is kept and KVERR_FILEEXISTS returned.
HRESULT CopyMedia_CopyAside(const std::u16string& from, const std::u16string& to, bool overwrite);
// The replace question for an existing target (or the in-use notice):
// 1 replace, 0 keep (the copy gets a new name), KVERR_CANCELLED.
HRESULT CopyMedia_Ask(const std::u16string& target, bool inUse, bool* yesToAll, bool* noToAll);
// The existing peak, proxy and side files of a media file.
void CopyMedia_ListCompanions(LPCWSTR media, std::vector<std::u16string>* out);

// A file on a CD-ROM drive is copied (once, keeping its times) into the
// extraction folder or the current project's temporary folder, below the
// disc's serial number and the file's own folders; `out` receives the
// local path. 1 (and "") when the file is not on a CD-ROM; E_OUTOFMEMORY
// when the temporary drive has no room for it.
HRESULT Media_CopyFromCdRom(LPCWSTR path, LPWSTR out, int outChars);
