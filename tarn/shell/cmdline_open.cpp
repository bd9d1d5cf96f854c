// Opening the files of the command line: classification, the open list, and
// the project a rendered file links to.
#include "platform/files/file.h"
#include "platform/files/fileattr.h"
#include "platform/memory.h"
#include "platform/unicode.h"
#include "project/projfile.h"
#include "project/projsave.h"
#include "shell/openlist.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/meta/metafiles.h"
#include "tarnk/media/meta/projectlink.h"

namespace {

tKVOPENENTRY* OpenList_At(tKVLIST* list, LONG i) { return static_cast<tKVOPENENTRY*>(list->items) + i; }

HRESULT OpenList_Insert(tKVLIST** list, const tKVOPENENTRY& entry) {
  if (!*list) KV_RETURN_IF_FAILED(KvList_CreateExZ(list, sizeof(tKVOPENENTRY), 0, 4, KVLIST_INPLACE, 0, 0, 0));
  if (entry.kind == KVOPEN_KIND_PROJECT && (*list)->count > 0) {
    // One project per list, and it opens first.
    if (OpenList_At(*list, 0)->kind == KVOPEN_KIND_PROJECT) return S_OK;
    return KvList_InsertOne(*list, 0, &entry);
  }
  return KvList_InsertOne(*list, -1, &entry);
}

}  // namespace

HRESULT File_ClassifyForOpen(LPCWSTR path, DWORD* kind) {
  if (kind) *kind = KVOPEN_KIND_UNRECOGNISED;
  if (!path || !path[0]) return E_INVALIDARG;
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVOPEN_E_CANNOTOPEN;
  ULONGLONG body = 0;
  const BOOL project = ProjFile_CheckFileId(f, &body);
  CloseHandle(f);
  if (project && kind) *kind = KVOPEN_KIND_PROJECT;
  return S_OK;
}

HRESULT OpenList_Add(tKVLIST** list, LPCWSTR path, const void*) {
  if (!list || !path) return E_INVALIDARG;
  if (lstrlenW(path) >= 520) return E_INVALIDARG;
  tKVOPENENTRY entry{};
  lstrcpynW(entry.path, path, 520);
  entry.result = File_ClassifyForOpen(path, &entry.kind);
  return OpenList_Insert(list, entry);
}

HRESULT OpenList_Open(tKVLIST* list, int, int) {
  if (!list || list->count == 0) return 1;
  HRESULT last = S_OK;
  for (LONG i = 0; i < list->count; ++i) {
    tKVOPENENTRY* e = OpenList_At(list, i);
    if (FAILED(e->result)) {
      KvErrorHandler_DetailsAddString(e->result, u"File %s could not be opened.", e->path);
      last = e->result;
    } else if (e->kind == KVOPEN_KIND_PROJECT) {
      last = Project_Open(e->path, 0);
    } else {
      // Media open onto new tracks through the track view, which this
      // program does not have yet.
      KvErrorHandler_DetailsAddString(KVOPEN_E_NOTHANDLED, u"File %s could not be opened.", e->path);
      last = KVOPEN_E_NOTHANDLED;
    }
  }
  return last;
}

void OpenList_Destroy(tKVLIST* list) {
  if (list) KvList_Destroy(list);
}

HRESULT File_OpenPath(LPCWSTR path, int, int) {
  tKVLIST* list = nullptr;
  HRESULT hr = OpenList_Add(&list, path, nullptr);
  if (SUCCEEDED(hr)) hr = OpenList_Open(list, 0, 0);
  OpenList_Destroy(list);
  return hr;
}

namespace {

// The link from the chunks of a RIFF file; KVOPEN_E_NOLINK when it has none.
HRESULT OpenList_LoadLink(LPCWSTR path, _tagKVFIO_linkprojinfo* info) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVOPEN_E_NOLINK;
  int found = 0;
  const HRESULT hr = ProjectLinkRiff_LoadInfo(f, info, &found);
  CloseHandle(f);
  if (FAILED(hr) || !found) return FAILED(hr) ? hr : KVOPEN_E_NOLINK;
  return S_OK;
}

}  // namespace

HRESULT OpenList_AddSourceProject(tKVLIST** list, LPCWSTR mediaPath) {
  if (!list || !mediaPath || !mediaPath[0]) return E_INVALIDARG;
  _tagKVFIO_linkprojinfo info{};
  // A rendered file carries the link itself; else its side file may.
  HRESULT hr = OpenList_LoadLink(mediaPath, &info);
  if (FAILED(hr)) {
    WCHAR side[520];
    KV_RETURN_IF_FAILED(KvFMMeta_CreateMetaName(mediaPath, side, 520, 0));
    KV_RETURN_IF_FAILED(OpenList_LoadLink(side, &info));
  }
  hr = ProjectLinkInfo_Validate(&info) == S_OK ? S_OK : KVOPEN_E_BADLINK;
  if (SUCCEEDED(hr) && (!(info.flags & KVLINK_PROJECTPATH) || (info.flags & KVLINK_EMBEDDED))) hr = E_NOTIMPL;
  WCHAR project[260] = {};
  if (SUCCEEDED(hr)) {
    // The stored text need not end inside its block.
    const auto* text = static_cast<const WCHAR*>(info.projectPath.data);
    const DWORD chars = text ? info.projectPath.size / sizeof(WCHAR) : 0;
    DWORD n = 0;
    while (n < chars && n < 259 && text[n]) ++n;
    for (DWORD i = 0; i < n; ++i) project[i] = text[i];
    if (!project[0] || GetFileAttributesW(project) == INVALID_FILE_ATTRIBUTES) hr = KVOPEN_E_NOLINK;
  }
  ProjectLinkInfo_Free(&info);
  if (SUCCEEDED(hr)) hr = OpenList_Add(list, project, nullptr);
  return hr;
}
