/*
 * Answers questions about an open file from its handle, and sets its times and byte-range locks. A
 * query resolves the handle to a PlatFile, takes an fstat of its descriptor through StatOf and
 * translates the fields to their Win32 form. The calls that change something need no stat and
 * resolve the handle directly. Nothing is cached here between calls.
 */
#include "platform/files/fileinfo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/fileobject_internal.h"
#include "platform/files/filestat_internal.h"

namespace {

// Returns null when the handle yields no file or when fstat fails; only the second case sets the
// last error here. The returned pointer holds the PlatFile for callers that go on to use f->fd or
// f->path.
std::shared_ptr<PlatFile> StatOf(HANDLE h, struct stat* st) {
  auto f = Plat_FileFromHandle(h);
  if (!f) return nullptr;
  if (fstat(f->fd, st) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    return nullptr;
  }
  return f;
}

// The cast comes before the shift because a 32-bit value cannot be shifted by 32. Low 5 and high 1
// give 4294967301.
uint64_t Join(DWORD low, DWORD high) { return (static_cast<uint64_t>(high) << 32) | low; }

// An all-zero time also counts as "leave it alone", like a null pointer.
bool Unchanged(const FILETIME* t) {
  return !t || (t->dwLowDateTime == 0xFFFFFFFFu && t->dwHighDateTime == 0xFFFFFFFFu) ||
         (t->dwLowDateTime == 0 && t->dwHighDateTime == 0);
}

}  // namespace

extern "C" DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  struct stat st;
  if (!StatOf(h, &st)) return INVALID_FILE_SIZE;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A file of 4294967301 bytes stores 1 here and returns 5.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

extern "C" BOOL GetFileSizeEx(HANDLE h, LARGE_INTEGER* size) {
  struct stat st;
  if (!size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!StatOf(h, &st)) return FALSE;
  size->QuadPart = st.st_size;
  return TRUE;
}

extern "C" BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  struct stat st;
  auto f = StatOf(h, &st);
  if (!f) return FALSE;
  if (creation) *creation = Plat_FileTimeFromTimespec(Plat_BirthTime(f->fd, "", AT_EMPTY_PATH, st));
  if (lastAccess) *lastAccess = Plat_FileTimeFromTimespec(st.st_atim);
  if (lastWrite) *lastWrite = Plat_FileTimeFromTimespec(st.st_mtim);
  return TRUE;
}

extern "C" BOOL SetFileTime(HANDLE h, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  auto f = Plat_FileFromHandle(h);
  if (!f) return FALSE;
  struct timespec ts[2];
  // UTIME_OMIT makes futimens skip that slot, so one time can be set while the other stays.
  ts[0] = Unchanged(lastAccess) ? timespec{0, UTIME_OMIT} : Plat_TimespecFromFileTime(*lastAccess);
  ts[1] = Unchanged(lastWrite) ? timespec{0, UTIME_OMIT} : Plat_TimespecFromFileTime(*lastWrite);
  if (futimens(f->fd, ts) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

extern "C" DWORD GetFileType(HANDLE h) {
  struct stat st;
  if (!StatOf(h, &st)) return FILE_TYPE_UNKNOWN;
  SetLastError(ERROR_SUCCESS);
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  // Whatever is no character device, pipe or socket ends here, folders and block devices included.
  return FILE_TYPE_DISK;
}

extern "C" BOOL GetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  struct stat st;
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto f = StatOf(h, &st);
  if (!f) return FALSE;
  // The stat alone is not enough: whether a file is hidden depends on its name.
  info->dwFileAttributes = Plat_AttributesOf(st, Plat_BaseName(f->path));
  info->ftCreationTime = Plat_FileTimeFromTimespec(Plat_BirthTime(f->fd, "", AT_EMPTY_PATH, st));
  info->ftLastAccessTime = Plat_FileTimeFromTimespec(st.st_atim);
  info->ftLastWriteTime = Plat_FileTimeFromTimespec(st.st_mtim);
  info->dwVolumeSerialNumber = Plat_VolumeSerialOf(st.st_dev);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  info->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info->nFileSizeLow = static_cast<DWORD>(size);
  info->nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  // The inode number, split in halves; together with the volume serial it tells whether two
  // handles reach the same file.
  uint64_t index = static_cast<uint64_t>(st.st_ino);
  info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info->nFileIndexLow = static_cast<DWORD>(index);
  return TRUE;
}

extern "C" BOOL LockFile(HANDLE h, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh) {
  auto f = Plat_FileFromHandle(h);
  if (!f) return FALSE;
  uint64_t length = Join(lengthLow, lengthHigh);
  // An empty range covers no byte, so it is refused before any lock is attempted.
  if (length == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return Plat_FileLockRange(f.get(), Join(offsetLow, offsetHigh), length) ? TRUE : FALSE;
}

extern "C" BOOL UnlockFile(HANDLE h, DWORD offsetLow, DWORD offsetHigh, DWORD lengthLow, DWORD lengthHigh) {
  auto f = Plat_FileFromHandle(h);
  if (!f) return FALSE;
  return Plat_FileUnlockRange(f.get(), Join(offsetLow, offsetHigh), Join(lengthLow, lengthHigh)) ? TRUE : FALSE;
}
