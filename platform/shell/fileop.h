// SHFileOperationW: copying, moving, renaming and deleting lists of files
// and folders. Everything is done with our own file calls: no name given
// here is ever handed to a shell or run as a program.
//
// Deleting with FOF_ALLOWUNDO moves the items to the desktop's trash
// ($XDG_DATA_HOME/Trash, or the trash at the top of another
// file system) with a .trashinfo record each, so the file manager can put
// them back; without it they are removed for good. There is no progress
// window and no question is asked: a copy or move onto an existing name
// replaces it only with FOF_NOCONFIRMATION (or takes a fresh name with
// FOF_RENAMEONCOLLISION); otherwise that item is skipped and
// fAnyOperationsAborted is set.
#pragma once

#include "platform/types.h"

#define FO_MOVE 0x0001
#define FO_COPY 0x0002
#define FO_DELETE 0x0003
#define FO_RENAME 0x0004

#define FOF_MULTIDESTFILES 0x0001
#define FOF_CONFIRMMOUSE 0x0002
#define FOF_SILENT 0x0004
#define FOF_RENAMEONCOLLISION 0x0008
#define FOF_NOCONFIRMATION 0x0010
#define FOF_WANTMAPPINGHANDLE 0x0020
#define FOF_ALLOWUNDO 0x0040
#define FOF_FILESONLY 0x0080
#define FOF_SIMPLEPROGRESS 0x0100
#define FOF_NOCONFIRMMKDIR 0x0200
#define FOF_NOERRORUI 0x0400

typedef WORD FILEOP_FLAGS;

typedef struct _SHFILEOPSTRUCTW {
  HWND hwnd;
  UINT wFunc;
  LPCWSTR pFrom;  // double-NUL-terminated list
  LPCWSTR pTo;    // double-NUL-terminated list (one folder unless FOF_MULTIDESTFILES)
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCWSTR lpszProgressTitle;
} SHFILEOPSTRUCTW, *LPSHFILEOPSTRUCTW;

typedef struct _SHNAMEMAPPINGW {
  LPWSTR pszOldPath;
  LPWSTR pszNewPath;
  int cchOldPath;
  int cchNewPath;
} SHNAMEMAPPINGW, *LPSHNAMEMAPPINGW;

// What hNameMappings points at with FOF_WANTMAPPINGHANDLE: one entry per
// item given a new name by FOF_RENAMEONCOLLISION (NULL when there is none).
typedef struct _SHNAMEMAPPINGHANDLEW {
  UINT uNumberOfMappings;
  LPSHNAMEMAPPINGW lpSHNameMapping;
} SHNAMEMAPPINGHANDLEW;

extern "C" {
// 0 when every item was done (or skipped by the rules above); otherwise the
// Win32 error of the first item that failed, after which nothing more is
// done.
PLATAPI int SHFileOperationW(LPSHFILEOPSTRUCTW op);
PLATAPI void SHFreeNameMappings(HANDLE mappings);
}
