// Creating and removing folders.
#pragma once

#include "platform/types.h"

extern "C" {
// ERROR_ALREADY_EXISTS when the name exists, ERROR_PATH_NOT_FOUND when its
// parent does not.
PLATAPI BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES sa);
// Only an empty folder (ERROR_DIR_NOT_EMPTY otherwise). A symbolic link to
// a folder is removed as the link itself.
PLATAPI BOOL RemoveDirectoryW(LPCWSTR name);
}
