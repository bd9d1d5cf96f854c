// The project a rendered file links to, for the command line.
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

// The link from the chunks of a RIFF file; KVERR_NOTFOUND when it has none.
HRESULT OpenList_LoadLink(LPCWSTR path, _tagKVFIO_linkprojinfo* info) {
  HANDLE f = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return KVERR_NOTFOUND;
  int found = 0;
  const HRESULT hr = ProjectLinkRiff_LoadInfo(f, info, &found);
  CloseHandle(f);
  if (FAILED(hr) || !found) return FAILED(hr) ? hr : KVERR_NOTFOUND;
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
  hr = ProjectLinkInfo_Validate(&info) == S_OK ? S_OK : KVERR_PROJECTLINKINVALID;
  if (SUCCEEDED(hr) && (!(info.flags & KVLINK_PROJECTPATH) || (info.flags & KVLINK_EMBEDDED))) hr = E_NOTIMPL;
  WCHAR project[260] = {};
  if (SUCCEEDED(hr)) {
    // The stored text need not end inside its block.
    const auto* text = static_cast<const WCHAR*>(info.projectPath.data);
    const DWORD chars = text ? info.projectPath.size / sizeof(WCHAR) : 0;
    DWORD n = 0;
    while (n < chars && n < 259 && text[n]) ++n;
    for (DWORD i = 0; i < n; ++i) project[i] = text[i];
    if (!project[0] || GetFileAttributesW(project) == INVALID_FILE_ATTRIBUTES) hr = KVERR_NOTFOUND;
  }
  ProjectLinkInfo_Free(&info);
  if (SUCCEEDED(hr)) hr = OpenList_Add(list, project, nullptr);
  return hr;
}
