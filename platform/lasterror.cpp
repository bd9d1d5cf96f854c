/*
 * Keeps a Win32-style last error code for the calling thread and translates errno values into such
 * codes. Plat_SetLastErrorFromErrno joins the two halves: it maps the value, stores the result for
 * the thread and hands it back.
 */
#include "platform/lasterror.h"

#include <cerrno>

namespace {
// One slot per thread, starting at 0, so a failure in one thread cannot overwrite the code another
// is about to read.
thread_local DWORD t_lastError = 0;
}

extern "C" DWORD GetLastError() { return t_lastError; }
extern "C" void SetLastError(DWORD err) { t_lastError = err; }

DWORD Plat_Win32ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC: return ERROR_DISK_FULL;
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EBUSY: return ERROR_BUSY;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EIO: return ERROR_GEN_FAILURE;
    case ENOSYS:
    case EOPNOTSUPP: return ERROR_NOT_SUPPORTED;
    case ELOOP: return ERROR_BAD_PATHNAME;
    case EAGAIN: return ERROR_SHARING_VIOLATION;
    case EFBIG: return ERROR_ARITHMETIC_OVERFLOW;
    // An errno value without a case still yields a nonzero code, so the failure does not read as
    // ERROR_SUCCESS.
    default: return ERROR_GEN_FAILURE;
  }
}

DWORD Plat_SetLastErrorFromErrno(int err) {
  DWORD code = Plat_Win32ErrorFromErrno(err);
  SetLastError(code);
  return code;
}
