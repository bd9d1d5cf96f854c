// Item records, node kinds and tree paths of the explorer's namespace, for
// the storage's message handlers and the explorer panes.
#pragma once

#include <string>

#include "tarnk/browse/explorer/expstorage.h"

// Appends an item (a copy of `kind` when given); E_OUTOFMEMORY.
KVAPI HRESULT KvExpItem_Append(tKVLIST* list, DWORD attributes, int icon, int openIcon, const tKVEXPKIND* kind,
                               LPCWSTR name, LPCWSTR text);
KVAPI tKVEXPITEM* KvExpItem_At(const tKVLIST* list, LONG index);
inline LPCWSTR KvExpItem_Name(const tKVEXPITEM* item) { return item->text; }
// Column n (0 = the label) of the display text, or the name for column 0 without one.
KVAPI std::u16string KvExpItem_Column(const tKVEXPITEM* item, int n);
inline DWORD KvExpItem_Kind(const tKVEXPITEM* item) { return item && item->kindData ? item->kindData->kind : 0; }
// Frees every item's kind record, then the items.
KVAPI void KvExpItem_ClearList(tKVLIST* list);
KVAPI HRESULT KvExpItem_CreateList(tKVLIST** list);

// Can the item have children (kinds 12 and 13, or a directory other than My Documents)?
KVAPI bool KvExpNs_HasChildren(DWORD kind, DWORD attributes);
// Can it take drops (a container of kind 1, 3, 5, 6, 7, 8 or 14)?
KVAPI bool KvExpNs_IsContainer(DWORD kind, DWORD attributes);
// A text without lower-case letters keeps its first character and lower-cases the rest.
KVAPI std::u16string KvExpNs_CaseAdjust(const std::u16string& text);
// The folder's entries (not hidden or system) appended to `list`; -1 when it cannot be opened.
KVAPI LONG KvExpNs_ListFolder(CExpStorageFS* storage, const std::u16string& folder, tKVLIST* list);
// Folders first, then the label ignoring case.
KVAPI void KvExpNs_SortChildren(tKVLIST* list);
// Message 17: above 0 when a sorts after b for the signed 1-based column.
KVAPI int KvExpNs_Compare(const tKVEXPITEM* a, const tKVEXPITEM* b, int column);
// Messages 2 and 1030.
KVAPI std::u16string KvExpNs_FilePath(const CExpStorageFS* storage, const tKVEXPITEM* item, const std::u16string& treePath);
KVAPI std::u16string KvExpNs_ParentPath(const CExpStorageFS* storage, const tKVEXPITEM* item,
                                         const std::u16string& treePath);
// Message 1: fills `out` and sets the column set; 0, or EXPRESULT_CANNOTLIST.
KVAPI HRESULT KvExpNs_Enumerate(CExpStorageFS* storage, const tKVEXPITEM* parent, const std::u16string& treePath,
                                tKVLIST* out, int* columnSet);
// Message 1044: the item's icons from the shell (kinds 7 and 8).
KVAPI HRESULT KvExpNs_RefreshIcons(CExpStorageFS* storage, tKVEXPITEM* item, const std::u16string& path);
// Splits a tree path into its components ("*...*" stays one).
KVAPI std::u16string KvExpNs_TreeComponent(const std::u16string& treePath, size_t* at);
