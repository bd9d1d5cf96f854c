/*
 * Creates and removes single folders through mkdir and rmdir, translating errno into Win32 errors.
 */
#include "platform/files/folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/filestat_internal.h"
#include "platform/files/pathmap.h"
#include "platform/lasterror.h"

extern "C" BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  std::string lp;
  if (!Plat_LinuxPathArg(name, &lp)) return FALSE;
  if (mkdir(lp.c_str(), 0777) != 0) {
    int err = errno;
    // For mkdir, ENOENT means a missing parent, so it is reported as a path error, not as a
    // missing file.
    if (err == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    else Plat_SetLastErrorFromErrno(err);  // EEXIST is ERROR_ALREADY_EXISTS
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL RemoveDirectoryW(LPCWSTR name) {
  std::string lp;
  if (!Plat_LinuxPathArg(name, &lp)) return FALSE;
  struct stat st;
  // lstat sees a link as a link; rmdir would refuse one, so links to folders take the unlink
  // branch below.
  if (lstat(lp.c_str(), &st) != 0) {
    Plat_SetLastErrorForPath(errno, lp);
    return FALSE;
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    // A dangling link, or one to a file, is not a folder by this test and is left alone.
    if (stat(lp.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) {
      SetLastError(ERROR_DIRECTORY);
      return FALSE;
    }
    if (unlink(lp.c_str()) != 0) {
      Plat_SetLastErrorFromErrno(errno);
      return FALSE;
    }
    return TRUE;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return FALSE;
  }
  if (rmdir(lp.c_str()) != 0) {
    int err = errno;
    // POSIX lets rmdir report a non-empty folder with either code.
    SetLastError(err == ENOTEMPTY || err == EEXIST ? ERROR_DIR_NOT_EMPTY : Plat_Win32ErrorFromErrno(err));
    return FALSE;
  }
  return TRUE;
}
