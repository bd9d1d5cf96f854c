// A media file's companion files (audio proxies ".kvap0" to ".kvap2", the
// peak file ".kvk", the side file ".kvl" and ".kvvx" files, and those of
// each proxy), listed so that they can follow the media file when it is
// renamed, moved, copied or deleted. These functions work on names only.
#pragma once

#include "platform/types.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/kvapi.h"

// A related-file item: one path, NUL-filled.
#define KVRELATED_PATH_CHARS 260
// A rename item: the current path, then the path after the rename.
struct tKVRENAMEITEM {
  WCHAR from[KVRELATED_PATH_CHARS];
  WCHAR to[KVRELATED_PATH_CHARS];
};

extern "C" {
KVAPI HRESULT KvFillRelatedExtsList(tKVLIST* list);
KVAPI HRESULT KvFillRelatedFilenamesList(tKVLIST* list, LPCWSTR mediaPath, BOOL emptyFirst);
KVAPI HRESULT KvFillRenameFilenamesList(tKVLIST* list, LPCWSTR oldPath, LPCWSTR newPath);
}
// Rebinds the renamed side files of the list to the media file's new path;
// the second form pairs each side file with the renamed media file it
// belongs to.
KVAPI HRESULT KvRenameChangeAttachedFilenameMeta(tKVLIST* list, LPCWSTR newMediaPath);
KVAPI HRESULT KvRenameChangeAttachedFilenameMeta(tKVLIST* list);
