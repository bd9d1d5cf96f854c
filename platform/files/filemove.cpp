/*
 * Moves, copies, deletes and replaces files by name. Each call converts its names to Linux paths,
 * checks the file kinds, read-only state and sharing rules that Linux itself would not enforce,
 * and only then touches the disk. Renaming is the final step wherever possible, so a target name
 * shows either the old file or the complete new one. Copies, including moves between file systems,
 * go through CopyToName, which fills a temporary file first. Results are reported through the last
 * error, so the order of checks decides which code a caller sees.
 */
#include "platform/files/filemove.h"
#include "platform/files/faultinject.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/files/file.h"
#include "platform/files/fileobject_internal.h"
#include "platform/files/filestat_internal.h"
#include "platform/files/pathmap.h"
#include "platform/lasterror.h"

namespace {

bool ReadOnly(const struct stat& st) { return !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)); }

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives ".".
std::string FolderOf(const std::string& lp) {
  size_t slash = lp.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : lp.substr(0, slash);
}

// A rename is an entry in the folder, so syncing the file alone would not make it durable.
// Failures are ignored.
void SyncFolderOf(const std::string& lp) {
  int fd = open(FolderOf(lp).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)fsync(fd);
    close(fd);
  }
}

// Quota and file-size limits count as a full disk too.
DWORD WriteError(int err) {
  return err == ENOSPC || err == EDQUOT || err == EFBIG ? ERROR_DISK_FULL : Plat_Win32ErrorFromErrno(err);
}

bool CopyData(int in, int out) {
  for (;;) {
    // Null offsets make the call advance both descriptors' own positions, which is what lets the
    // fallback continue where this loop stopped.
    ssize_t n = copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return true;
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These codes mean the method does not suit this pair of files; any other error is a real
    // failure and ends the copy.
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
    break;
  }
  // Fallback for file systems that cannot copy ranges: plain reads and writes
  // from where the copy stopped.
  char buf[1 << 16];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // write may take only part of the buffer: if 40000 of 65536 bytes go out, the next round
    // writes the remaining 25536.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        // A write of zero bytes sets no errno, so one is supplied for the caller to translate.
        if (w == 0) errno = ENOSPC;
        return false;
      }
      done += w;
    }
  }
}

// Copies a regular file to `to` through a temporary file beside it, then
// renames it into place (over an existing file only when `replace`).
bool CopyToName(const std::string& from, const std::string& to, bool replace, bool writeThrough) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    Plat_SetLastErrorForPath(errno, from);
    return false;
  }
  struct stat st;
  if (fstat(in, &st) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    close(in);
    return false;
  }
  std::string tmp;
  int out = -1;
  std::random_device rd;
  std::string base(Plat_BaseName(to));
  // The random suffix may hit an existing name; O_EXCL detects that and another is drawn. The file
  // lies in the target's folder so that the final rename stays on one file system, and mode 0600
  // keeps other users out while it is incomplete.
  for (int tries = 0; tries < 100 && out < 0; ++tries) {
    char suffix[16];
    snprintf(suffix, sizeof suffix, "%08x", rd());
    tmp = FolderOf(to) + "/." + base + ".copy-" + suffix;
    out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    Plat_SetLastErrorForPath(errno, to);
    close(in);
    return false;
  }
  bool ok = CopyData(in, out);
  // Saved at once, because the calls below may change errno.
  int err = errno;
  if (ok) {
    // Times go on after the data, since each write would move the modification time. The mode
    // comes last as well and may be read-only, which does not hinder the open descriptor.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)futimens(out, times);
    (void)fchmod(out, st.st_mode & 07777);
    if (writeThrough && fsync(out) != 0) {
      ok = false;
      err = errno;
    }
  }
  close(in);
  // Closing can report a delayed write error, so it counts as a failed copy, unless an earlier
  // error is already recorded.
  if (close(out) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(tmp.c_str());
    SetLastError(WriteError(err));
    return false;
  }
  // RENAME_NOREPLACE makes the check and the rename one step, so a target that appears during the
  // copy is not overwritten.
  int r = replace ? rename(tmp.c_str(), to.c_str()) : renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  if (r != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // No atomic no-replace rename here: a hard link refuses an existing name.
    r = link(tmp.c_str(), to.c_str());
    if (r == 0) unlink(tmp.c_str());
  }
  if (r != 0) {
    err = errno;
    unlink(tmp.c_str());
    SetLastError(err == EEXIST ? ERROR_FILE_EXISTS : Plat_Win32ErrorFromErrno(err));
    return false;
  }
  if (writeThrough) SyncFolderOf(to);
  return true;
}

// Checks a name that is about to be replaced or deleted.
bool MayReplace(const std::string& lp, const struct stat& st) {
  // A symbolic link passes when the caller used lstat, as moving and deleting do; its own mode is
  // not tested for read-only.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && ReadOnly(st))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (!Plat_FileMayDelete(lp)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  return true;
}

}  // namespace

// Never replaces an existing target, but may copy across file systems.
extern "C" BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

extern "C" BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (Plat_FileOpFails(PlatFileFault::Rename)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  std::string src, dst;
  if (!Plat_LinuxPathArg(from, &src) || !Plat_LinuxPathArg(to, &dst)) return FALSE;
  struct stat sst, dstSt;
  // lstat, so that a symbolic link is moved itself rather than the file it points to.
  if (lstat(src.c_str(), &sst) != 0) {
    Plat_SetLastErrorForPath(errno, src);
    return FALSE;
  }
  if (!Plat_FileMayDelete(src)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  bool replace = flags & MOVEFILE_REPLACE_EXISTING;
  bool targetExists = lstat(dst.c_str(), &dstSt) == 0;
  // When both names reach the same inode, the checks on the target are skipped and the rename
  // decides.
  bool sameFile = targetExists && dstSt.st_dev == sst.st_dev && dstSt.st_ino == sst.st_ino;
  if (targetExists && !sameFile) {
    if (!replace) {
      SetLastError(ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (S_ISDIR(sst.st_mode)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    if (!MayReplace(dst, dstSt)) {
      // For a move, a target in use is reported as access denied; copying and deleting keep the
      // sharing violation.
      if (GetLastError() == ERROR_SHARING_VIOLATION) SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  int r = replace ? rename(src.c_str(), dst.c_str())
                  : renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (r != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // errno is set by hand here so that the error branch below reports an existing target.
    if (lstat(dst.c_str(), &dstSt) == 0) errno = EEXIST;
    else r = rename(src.c_str(), dst.c_str());
  }
  if (r != 0) {
    int err = errno;
    if (err == EXDEV) {
      // Only regular files are copied across file systems; folders and links stay where they are.
      if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(sst.st_mode)) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return FALSE;
      }
      if (!CopyToName(src, dst, replace, flags & MOVEFILE_WRITE_THROUGH)) {
        if (GetLastError() == ERROR_FILE_EXISTS) SetLastError(ERROR_ALREADY_EXISTS);
        return FALSE;
      }
      // The source goes only after the copy stands under its new name, so a failure here leaves
      // both files rather than none.
      if (unlink(src.c_str()) != 0) {
        Plat_SetLastErrorFromErrno(errno);
        return FALSE;
      }
      if (flags & MOVEFILE_WRITE_THROUGH) SyncFolderOf(src);
      return TRUE;
    }
    // The source was found by lstat above, so ENOENT is taken to mean that the target's folder is
    // missing.
    if (err == EEXIST || err == ENOTEMPTY) SetLastError(ERROR_ALREADY_EXISTS);
    else if (err == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    else Plat_SetLastErrorFromErrno(err);
    return FALSE;
  }
  if (flags & MOVEFILE_WRITE_THROUGH) {
    SyncFolderOf(dst);
    // A move changes two folders, but when both are the same one sync is enough.
    if (FolderOf(dst) != FolderOf(src)) SyncFolderOf(src);
  }
  return TRUE;
}

extern "C" BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  std::string src, dst;
  if (!Plat_LinuxPathArg(from, &src) || !Plat_LinuxPathArg(to, &dst)) return FALSE;
  struct stat sst, dstSt;
  // stat follows links, so the copy holds the content a link points to.
  if (stat(src.c_str(), &sst) != 0) {
    Plat_SetLastErrorForPath(errno, src);
    return FALSE;
  }
  if (!S_ISREG(sst.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Asks as a reader that shares everything, so a conflict can only come from how others have the
  // file open.
  PlatShareBits readBits, all{true, true, true};
  readBits.read = true;
  if (Plat_FileOpenConflicts(PlatFileId{sst.st_dev, sst.st_ino}, readBits, all)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (stat(dst.c_str(), &dstSt) == 0) {
    if (failIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    // Copying a file onto itself is refused, also when the second name is a hard link or a
    // symbolic link to it.
    if (dstSt.st_dev == sst.st_dev && dstSt.st_ino == sst.st_ino) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
    if (!MayReplace(dst, dstSt)) return FALSE;
    PlatShareBits writeBits;
    writeBits.write = true;
    if (Plat_FileOpenConflicts(PlatFileId{dstSt.st_dev, dstSt.st_ino}, writeBits, all)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return FALSE;
    }
  }
  // failIfExists is passed on as no-replace, which also catches a target created since the check
  // above.
  return CopyToName(src, dst, !failIfExists, false) ? TRUE : FALSE;
}

extern "C" BOOL DeleteFileW(LPCWSTR name) {
  std::string lp;
  if (!Plat_LinuxPathArg(name, &lp)) return FALSE;
  struct stat st;
  if (lstat(lp.c_str(), &st) != 0) {
    Plat_SetLastErrorForPath(errno, lp);
    return FALSE;
  }
  // Folders and read-only files are refused here, though unlink itself would delete a read-only
  // file.
  if (!MayReplace(lp, st)) return FALSE;
  if (unlink(lp.c_str()) != 0) {
    Plat_SetLastErrorForPath(errno, lp);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL ReplaceFileW(LPCWSTR replaced, LPCWSTR replacement, LPCWSTR backup, DWORD flags, LPVOID,
                             LPVOID) {
  std::string target, source, keep;
  if (!Plat_LinuxPathArg(replaced, &target) || !Plat_LinuxPathArg(replacement, &source)) return FALSE;
  if (backup && *backup && !Plat_LinuxPathArg(backup, &keep)) return FALSE;
  struct stat tst, sst;
  if (stat(target.c_str(), &tst) != 0 || stat(source.c_str(), &sst) != 0) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  // The precise reason set by MayReplace is overwritten, as callers of this function get one code
  // for a target that cannot be given up.
  if (!MayReplace(target, tst)) {
    SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
    return FALSE;
  }
  if (!Plat_FileMayDelete(source)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return FALSE;
  }
  if (!keep.empty()) {
    // A second name for the old file: the target name is never missing.
    if (unlink(keep.c_str()) != 0 && errno != ENOENT) {
      SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
      return FALSE;
    }
    // Where no hard link can be made, the backup becomes a full copy instead.
    if (link(target.c_str(), keep.c_str()) != 0 && !CopyToName(target, keep, true, false)) {
      SetLastError(ERROR_UNABLE_TO_REMOVE_REPLACED);
      return FALSE;
    }
  }
  (void)chmod(source.c_str(), tst.st_mode & 07777);
  // The old file's mode is already on the replacement, so it appears under the target name with
  // those permissions. If the rename fails, the target is untouched and a backup made above stays.
  if (rename(source.c_str(), target.c_str()) != 0) {
    SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
    return FALSE;
  }
  if (flags & REPLACEFILE_WRITE_THROUGH) SyncFolderOf(target);
  return TRUE;
}
