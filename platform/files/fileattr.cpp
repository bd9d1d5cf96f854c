/*
 * Answers Win32 attribute queries and changes from Linux stat data and permission bits, and probes
 * whether a file could be opened. Each entry point maps the Windows name to a Linux path before it
 * looks at the file, and a failure at either step ends the call. No file is held open between
 * calls, so an answer is a snapshot that another process can outdate.
 */
#include "platform/files/fileattr.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/fileobject_internal.h"
#include "platform/files/filestat_internal.h"
#include "platform/files/pathmap.h"

namespace {

// The Linux path of `name` and what stat finds there; false with the last
// error set as a Win32 call would.
bool FileAttr_Stat(LPCWSTR name, std::string* lp, struct stat* st) {
  if (!Plat_LinuxPathArg(name, lp)) return false;
  if (stat(lp->c_str(), st) == 0) return true;
  Plat_SetLastErrorForPath(errno, *lp);
  return false;
}

}  // namespace

extern "C" DWORD GetFileAttributesW(LPCWSTR name) {
  std::string lp;
  if (!Plat_LinuxPathArg(name, &lp)) return INVALID_FILE_ATTRIBUTES;
  return Plat_AttributesOfPath(lp);
}

extern "C" BOOL GetFileAttributesExW(LPCWSTR name, GET_FILEEX_INFO_LEVELS level, LPVOID info) {
  if (level != GetFileExInfoStandard || !info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string lp;
  if (!Plat_LinuxPathArg(name, &lp)) return FALSE;
  struct stat st;
  DWORD attrs = Plat_AttributesOfPath(lp, &st);
  if (attrs == INVALID_FILE_ATTRIBUTES) return FALSE;
  auto* d = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
  d->dwFileAttributes = attrs;
  d->ftCreationTime = Plat_FileTimeFromTimespec(Plat_BirthTime(AT_FDCWD, lp.c_str(), AT_SYMLINK_NOFOLLOW, st));
  d->ftLastAccessTime = Plat_FileTimeFromTimespec(st.st_atim);
  d->ftLastWriteTime = Plat_FileTimeFromTimespec(st.st_mtim);
  // Only regular files report a size; anything else answers 0. A 5 GiB file (0x140000000) gives
  // high part 1 and low part 0x40000000.
  uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(size);
  return TRUE;
}

extern "C" BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  std::string lp;
  struct stat st;
  if (!FileAttr_Stat(name, &lp, &st)) return FALSE;
  mode_t mode = st.st_mode & 07777;
  // Only the read-only bit has an effect; other attributes are ignored. Setting it turns mode 0664
  // into 0444, and clearing it gives 0644: the group's write bit does not come back.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if (!(mode & (S_IWUSR | S_IWGRP | S_IWOTH))) {
    mode |= S_IWUSR;
  }
  // An unchanged mode skips chmod, so the call succeeds even for a caller who may not change the
  // file.
  if (mode != (st.st_mode & 07777) && chmod(lp.c_str(), mode) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}

namespace {

// The stat of a regular file through its links, or FALSE with the last error set.
BOOL FileAttr_StatRegular(LPCWSTR name, std::string* lp, struct stat* st) {
  if (!FileAttr_Stat(name, lp, st)) return FALSE;
  if (S_ISREG(st->st_mode)) return TRUE;
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// The rights an open is checked against: the effective ids', as open's.
BOOL FileAttr_MayRead(const std::string& lp) { return faccessat(AT_FDCWD, lp.c_str(), R_OK, AT_EACCESS) == 0; }

}  // namespace

// The result is reset first, so a failed probe leaves the defaults. Lacking read or write rights
// is an answer, not a failure: the call still returns TRUE.
BOOL Plat_ProbeFile(LPCWSTR name, PlatFileProbe* out) {
  *out = PlatFileProbe{};
  std::string lp;
  struct stat st;
  if (!FileAttr_StatRegular(name, &lp, &st)) return FALSE;
  out->readable = FileAttr_MayRead(lp);
  // The mode bits are tested as well because faccessat lets the superuser write regardless of
  // them, while CreateFileW refuses writers to a file without any.
  out->writable = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) && faccessat(AT_FDCWD, lp.c_str(), W_OK, AT_EACCESS) == 0;
  PlatShareBits any;
  any.read = any.write = true;
  // Device and inode identify the file, as in CreateFileW, so another name for the same file
  // matches too.
  out->usedHere = Plat_FileOpenConflicts(PlatFileId{st.st_dev, st.st_ino}, any, PlatShareBits{});
  out->lastWrite = Plat_FileTimeFromTimespec(st.st_mtim);
  return TRUE;
}

BOOL Plat_ProbeFileReadable(LPCWSTR name) {
  std::string lp;
  struct stat st;
  return FileAttr_StatRegular(name, &lp, &st) && FileAttr_MayRead(lp);
}
