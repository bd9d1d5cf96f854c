// Resolving media that were offline when a project was opened: the
// automatic search beside the last file the user located, and the
// "Missing Media" and "Resolve Media File Error" dialogs.
#include <new>

#include "platform/msgbox.h"
#include "host/services.h"
#include "platform/unicode.h"
#include "platform/window/modal.h"
#include "project/payloads.h"
#include "project/project.h"
#include "project/projsave.h"
#include "tracks/track.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/files/fileops.h"
#include "tarnk/core/files/paths.h"
#include "tracks/media.h"

namespace {

constexpr UINT kMissingTemplate = 1350;
constexpr UINT kMediaErrorTemplate = 1373;
constexpr INT_PTR kMissingChosen = 0, kMissingSkip = 1, kMissingSkipAll = 2, kMissingCancel = 3;
constexpr INT_PTR kErrorChosen = 5001, kErrorSkip = 5002;
constexpr DWORD kAnyStreamKind = 5, kVideoStreamKind = 2;
constexpr LPCWSTR kMissingCaption = u"Missing Media";
constexpr LPCWSTR kOpenFailedText = u"An error occurred opening the media file.\r\n%s";

// Without a dialog every file stays offline; tests script the answers.
INT_PTR MissingDlg_Default(UINT templateId, LPCWSTR, LPWSTR, int, tKVMISSINGASK*) {
  INT_PTR answer = 0;
  if (Plat_TakeModalAnswer(PlatModalKind::Dialog, &answer)) return answer;
  return templateId == kMissingTemplate ? kMissingSkip : kErrorSkip;
}

KVMISSINGDLGPROC g_missingDialog = MissingDlg_Default;

void Missing_Append(LPWSTR out, int& n, int limit, LPCWSTR part) {
  for (int i = 0; part && part[i] && n < limit - 1; ++i) out[n++] = part[i];
  out[n] = 0;
}

// "also found" question; the paths are arguments of the text, never a format.
int Missing_AskAlsoFound(LPCWSTR missingPath, LPCWSTR foundPath) {
  WCHAR folder[KVPROJECT_PATHCHARS];
  KvGetPathNameFromFilePath(foundPath, folder, KVPROJECT_PATHCHARS);
  constexpr int kLimit = 2 * KVPROJECT_PATHCHARS + 96;
  WCHAR text[kLimit];
  int n = 0;
  text[0] = 0;
  Missing_Append(text, n, kLimit, u"Media file '");
  Missing_Append(text, n, kLimit, KvGetFileNamePtrW(missingPath));
  Missing_Append(text, n, kLimit, u"' was also found in '");
  Missing_Append(text, n, kLimit, folder);
  Missing_Append(text, n, kLimit, u"'.\r\n\r\nDo you want to use this location?");
  return Host_MessageBox(nullptr, text, kMissingCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
}

// Opens the replacement and switches every user of `old` to it. False when
// the replacement could not be opened (the old media stays offline).
bool Missing_UseReplacement(tKVPROJECT* p, tKVMEDIA* old, LPCWSTR path) {
  tKVMEDIA* media = nullptr;
  const HRESULT hr = MediaPool_OpenMedia(&p->mediaMap, path, &media, 1);
  if (FAILED(hr) || !media) {
    if (media) MediaPool_ReleaseMedia(&p->mediaMap, media);
    return false;
  }
  if (media != old) {
    Project_ReplaceMediaEverywhere(p, old, media, 0, 0);
    Media_SetSourcePath(media, path);
  }
  MediaPool_ReleaseMedia(&p->mediaMap, media);  // the tracks hold their own uses
  return true;
}

// Records the folder change of a file found under the same name elsewhere,
// so the automatic search re-bases the following paths the same way.
void Missing_NoteRelocation(tKVPROJECT* p, LPCWSTR oldPath, LPCWSTR newPath) {
  if (lstrcmpW(KvGetFileNamePtrW(oldPath), KvGetFileNamePtrW(newPath)) != 0) return;
  KvGetPathNameFromFilePath(oldPath, p->relocateOld, KVPROJECT_PATHCHARS);
  KvGetPathNameFromFilePath(newPath, p->relocateNew, KVPROJECT_PATHCHARS);
}

struct MissingWalk {
  tKVPROJECT* p;
  WCHAR foundHint[KVPROJECT_PATHCHARS];  // a file in the folder the last one was found in
  bool located = false;
  bool yesToAll = false;
  bool skipAll = false;
  tKVMISSINGASK ask{};  // the last choice carries to the next file
};

// One media whose file was not found; KVERR_CANCELLED ends the walk.
HRESULT Missing_ResolveNotFound(MissingWalk& w, tKVMEDIA* m) {
  if (w.located) {
    WCHAR candidate[KVPROJECT_PATHCHARS];
    lstrcpynW(candidate, m->path, KVPROJECT_PATHCHARS);
    if (SUCCEEDED(Media_LocateFile(candidate, w.p->filePath, w.p->relocateOld, w.p->relocateNew, w.foundHint))) {
      const int answer = w.yesToAll ? IDYES : Missing_AskAlsoFound(m->path, candidate);
      if (answer == IDCANCEL) return KVERR_CANCELLED;
      if (answer == KVPROJ_IDYESTOALL) w.yesToAll = true;
      if (answer == IDYES || answer == KVPROJ_IDYESTOALL) {
        if (Missing_UseReplacement(w.p, m, candidate)) lstrcpynW(w.foundHint, candidate, KVPROJECT_PATHCHARS);
        return S_OK;
      }
    } else {
      w.yesToAll = false;
    }
  }
  if (w.skipAll) return S_OK;
  WCHAR chosen[KVPROJECT_PATHCHARS];
  lstrcpynW(chosen, m->sourcePath[0] ? m->sourcePath : m->path, KVPROJECT_PATHCHARS);
  w.ask.errorText = nullptr;
  w.ask.streamKind = m == w.p->videoMedia ? kVideoStreamKind : kAnyStreamKind;
  const INT_PTR answer = g_missingDialog(kMissingTemplate, m->path, chosen, KVPROJECT_PATHCHARS, &w.ask);
  if (answer == kMissingCancel) return KVERR_CANCELLED;
  if (answer == kMissingSkipAll) w.skipAll = true;
  if (answer != kMissingChosen) return S_OK;
  w.located = true;
  lstrcpynW(w.foundHint, chosen, KVPROJECT_PATHCHARS);
  Missing_NoteRelocation(w.p, m->path, chosen);
  if (!Missing_UseReplacement(w.p, m, chosen)) {
    KvErrorHandler_DetailsAddString(KVERR_NOTFOUND, kOpenFailedText, m->path);
  }
  return S_OK;
}

// A media that exists but could not be read.
HRESULT Missing_ResolveError(MissingWalk& w, tKVMEDIA* m) {
  WCHAR chosen[KVPROJECT_PATHCHARS];
  lstrcpynW(chosen, m->path, KVPROJECT_PATHCHARS);
  w.ask.errorText = m->errorText ? m->errorText : u"";
  w.ask.streamKind = kAnyStreamKind;
  const INT_PTR answer = g_missingDialog(kMediaErrorTemplate, m->path, chosen, KVPROJECT_PATHCHARS, &w.ask);
  if (answer == IDCANCEL) return KVERR_CANCELLED;
  if (answer == kErrorChosen && Missing_UseReplacement(w.p, m, chosen)) return S_OK;
  KvErrorHandler_DetailsAddString(m->error, u"%s\r\n%s", m->errorText ? m->errorText : u"", m->path);
  return S_OK;
}

}  // namespace

void Project_SetMissingMediaDialog(KVMISSINGDLGPROC dialog) {
  g_missingDialog = dialog ? dialog : MissingDlg_Default;
}

HRESULT Project_ReplaceMediaEverywhere(tKVPROJECT* p, tKVMEDIA* old, tKVMEDIA* media, DWORD, DWORD) {
  if (!p || !old || !media) return E_INVALIDARG;
  HRESULT hr = S_OK;
  for (LONG i = 0; p->tracks && i < p->tracks->count; ++i) {
    tKVTRACK* t = static_cast<tKVTRACK**>(p->tracks->items)[i];
    if (t->media != old) continue;
    hr = MediaPool_AddUse(&p->mediaMap, media) < 0 ? E_UNEXPECTED : S_OK;
    if (FAILED(hr)) continue;
    t->media = media;
    MediaPool_ReleaseMedia(&p->mediaMap, old);
  }
  if (p->videoMedia == old && MediaPool_AddUse(&p->mediaMap, media) >= 0) {
    p->videoMedia = media;
    MediaPool_ReleaseMedia(&p->mediaMap, old);
  }
  return hr;
}

HRESULT Project_ResolveMissingMedia(tKVPROJECT* p, tKVLIST*) {
  if (!p) return E_INVALIDARG;
  tKVMEDIAMAP* map = &p->mediaMap;
  const LONG count = MediaPool_GetCount(map);
  if (count <= 0) return S_OK;
  auto* offline = new (std::nothrow) tKVMEDIA*[static_cast<size_t>(count)];
  if (!offline) return E_OUTOFMEMORY;
  LONG n = 0;
  // Files missing at load carry the quiet flag too, so the offline flag alone selects.
  for (LONG i = 0; i < count; ++i) {
    tKVMEDIA* m = MediaMap_EntryAt(map, i);
    if (m && (m->flags & KVMEDIA_OFFLINE)) {
      MediaPool_AddUse(map, m);
      offline[n++] = m;
    }
  }
  MissingWalk walk{};
  walk.p = p;
  HRESULT hr = S_OK;
  for (LONG i = 0; i < n && hr != KVERR_CANCELLED; ++i) {
    tKVMEDIA* m = offline[i];
    m->flags |= KVMEDIA_MISSING;
    const bool notFound = m->error == S_OK || m->error == KVERR_NOTFOUND;
    hr = notFound ? Missing_ResolveNotFound(walk, m) : Missing_ResolveError(walk, m);
  }
  ProjectLock projectLock(p, ProjectLock::kWrite);
  for (LONG i = 0; i < n; ++i) MediaPool_ReleaseMedia(map, offline[i]);
  projectLock.Unlock();
  delete[] offline;
  if (hr == KVERR_CANCELLED) KvErrorHandler_DetailsInit();
  return hr;
}
