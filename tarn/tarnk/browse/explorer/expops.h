// The storage's changes to the file system (rename, delete, new folder,
// copy, move, shortcuts), the drop effect, and the favourites messages.
#pragma once

#include <string>

#include "tarnk/browse/explorer/expstorage.h"

// Messages 8, 9 (files and folders), 10, 11, 12, 15, 18, 19 and 21.
KVAPI HRESULT KvExpOps_Message(CExpStorageFS* storage, _EXPMSG* message);
// Messages 1024, 1025, 20, and 8 and 9 on favourites.
KVAPI HRESULT KvExpFavStore_Message(CExpStorageFS* storage, _EXPMSG* message);
// Whether two paths lie on different volumes: by the file systems' devices
// where both can be asked, else by drive letter and UNC form.
KVAPI bool KvExpOps_DifferentVolumes(const std::u16string& a, const std::u16string& b);
// Inserts an item record at `index` (below 0: the end), taking `kind` as it is.
KVAPI HRESULT KvExpItem_InsertTaking(tKVLIST* list, LONG index, DWORD attributes, int icon, int openIcon,
                                     tKVEXPKIND* kind, LPCWSTR name, LPCWSTR text);
