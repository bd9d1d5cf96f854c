// The open list of the command line and of single paths: each file is
// classified, at most one project is kept and it goes first, then the list
// opens in order.
#pragma once

#include "platform/types.h"

struct tKVLIST;

#define KVOPEN_KIND_UNRECOGNISED 1u
#define KVOPEN_KIND_PROJECT 6u

#define KVOPEN_E_CANNOTOPEN static_cast<HRESULT>(0x8004E007u)
#define KVOPEN_E_NOTHANDLED static_cast<HRESULT>(0x8004E016u)
#define KVOPEN_E_NOLINK static_cast<HRESULT>(0x8004E00Au)
#define KVOPEN_E_BADLINK static_cast<HRESULT>(0x8004E05Du)

struct tKVOPENENTRY {
  WCHAR path[520];
  DWORD kind;
  HRESULT result;  // of the classification
};

// The kind of the file at `path`; KVOPEN_E_CANNOTOPEN when it cannot be read.
HRESULT File_ClassifyForOpen(LPCWSTR path, DWORD* kind);
// Adds `path` (created when null); a second project is dropped (S_OK).
HRESULT OpenList_Add(tKVLIST** list, LPCWSTR path, const void* settings);
// Opens every entry in order: the result of the last, 1 for an empty list.
HRESULT OpenList_Open(tKVLIST* list, int projectPending, int reserved);
void OpenList_Destroy(tKVLIST* list);
HRESULT File_OpenPath(LPCWSTR path, int flags, int where);
// Adds the project that a rendered media file links to, read from the
// file's own link chunks or else from its ".kvl" side file.
HRESULT OpenList_AddSourceProject(tKVLIST** list, LPCWSTR mediaPath);
