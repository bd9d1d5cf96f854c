// Opening what a zipped project was extracted into: the open list of the
// files the archive names, the project first.
#include <string>

#include "platform/files/fileattr.h"
#include "platform/unicode.h"
#include "project/zipproject.h"
#include "shell/openlist.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/archive/zipreader.h"

// The archive is read only for its names: each is mapped to its place under `folder`, and the file
// there goes into the list.
HRESULT OpenList_OpenExtracted(LPCWSTR zipPath, LPCWSTR folder) {
  tKVZIP* zip = nullptr;
  KV_RETURN_IF_FAILED(KvZip_Open(zipPath, 2, &zip));
  tKVLIST* list = nullptr;
  const LONG count = KvZipEnum_GetFileCount(zip);
  for (LONG i = 0; i < count; ++i) {
    WCHAR name[MAX_PATH];
    std::u16string target;
    // An entry without a readable name, a target or a file on disk is skipped, and the rest still
    // open.
    if (FAILED(KvZipEnum_GetFileName(zip, i, name, MAX_PATH)) ||
        FAILED(ZipProject_EntryTarget(folder, name, &target)) ||
        GetFileAttributesW(target.c_str()) == INVALID_FILE_ATTRIBUTES)
      continue;
    OpenList_Add(&list, target.c_str(), nullptr);
  }
  KvZip_Close(zip);
  OpenList_Normalize(list, FALSE, nullptr, TRUE);
  HRESULT hr = S_OK;
  tKVOPENENTRY* first = OpenList_At(list, 0);
  // This looks at the first entry alone, so the list must be normalized before it. A project there
  // is opened by itself; with no list at all the result stays S_OK.
  if (first && (first->kind == KVOPEN_KIND_PROJECT || first->kind == KVOPEN_KIND_OLDERPROJECT ||
                first->kind == KVOPEN_KIND_BACKUP)) {
    WCHAR path[520];
    lstrcpynW(path, first->path, 520);
    hr = File_OpenPath(path, 0, 0);
  } else if (list) {
    hr = OpenList_Open(list, 0, 0);
  }
  OpenList_Destroy(list);
  return hr;
}
