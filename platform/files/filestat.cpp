/*
 * Translates Linux file status into the forms Win32 callers expect, and times in both directions.
 * Attributes are worked out from an lstat result plus the last path component, and the path query
 * joins those steps. Failures go to the last error, where a second look at the parent folder tells
 * a missing file from a missing folder. No state is kept between calls.
 */
#include "platform/files/filestat_internal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/file.h"
#include "platform/files/pathmap.h"
#include "platform/lasterror.h"

namespace {
constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;
}

FILETIME Plat_FileTimeFromTimespec(const struct timespec& ts) {
  int64_t t = static_cast<int64_t>(ts.tv_sec) * 10000000LL + ts.tv_nsec / 100 + kUnixEpochIn100ns;
  // Times before 1601 have no FILETIME, so they become 0.
  if (t < 0) t = 0;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(t));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(t) >> 32);
  return ft;
}

struct timespec Plat_TimespecFromFileTime(const FILETIME& ft) {
  int64_t t = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) -
              kUnixEpochIn100ns;
  struct timespec ts;
  ts.tv_sec = t / 10000000LL;
  int64_t rest = t % 10000000LL;
  // Division rounds toward zero, but tv_nsec must not be negative. One tick before 1970 gives
  // tv_sec 0 and rest -1, which becomes tv_sec -1 and tv_nsec 999999900.
  if (rest < 0) {
    rest += 10000000LL;
    ts.tv_sec -= 1;
  }
  ts.tv_nsec = static_cast<long>(rest * 100);
  return ts;
}

std::string_view Plat_BaseName(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  size_t slash = p.rfind('/');
  std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
  return base;
}

DWORD Plat_AttributesOf(const struct stat& st, std::string_view name, bool isLink, bool linkTargetIsDir) {
  DWORD a = 0;
  if (isLink) {
    a |= FILE_ATTRIBUTE_REPARSE_POINT;
    if (linkTargetIsDir) a |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISDIR(st.st_mode)) {
    a |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (!S_ISREG(st.st_mode)) {
    a |= FILE_ATTRIBUTE_DEVICE;
  }
  // Read-only means that nobody has a write bit. A link's own mode says nothing about its target,
  // so links are left out.
  if (!isLink && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) a |= FILE_ATTRIBUTE_READONLY;
  if (name.size() > 1 && name[0] == '.' && name != "..") a |= FILE_ATTRIBUTE_HIDDEN;
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

DWORD Plat_AttributesOfPath(const std::string& lp, struct stat* out) {
  struct stat st;
  if (lp.empty() || lstat(lp.c_str(), &st) != 0) {
    Plat_SetLastErrorForPath(lp.empty() ? ENOENT : errno, lp);
    return INVALID_FILE_ATTRIBUTES;
  }
  bool link = S_ISLNK(st.st_mode);
  struct stat target;
  // A dangling link fails this stat and is reported as a plain reparse point, not as an error.
  bool targetDir = link && stat(lp.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  if (out) *out = st;
  return Plat_AttributesOf(st, Plat_BaseName(lp), link, targetDir);
}

struct timespec Plat_BirthTime(int dirfd, const char* path, int flags, const struct stat& st) {
  struct statx sx;
  if (statx(dirfd, path, flags, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    struct timespec ts;
    ts.tv_sec = sx.stx_btime.tv_sec;
    ts.tv_nsec = sx.stx_btime.tv_nsec;
    return ts;
  }
  // Without a birth time the earlier of mtime and ctime is the closest guess; nanoseconds count
  // only when the seconds are equal.
  bool mtimeFirst = st.st_mtim.tv_sec != st.st_ctim.tv_sec ? st.st_mtim.tv_sec < st.st_ctim.tv_sec
                                                           : st.st_mtim.tv_nsec < st.st_ctim.tv_nsec;
  return mtimeFirst ? st.st_mtim : st.st_ctim;
}

DWORD Plat_VolumeSerialOf(dev_t dev) {
  uint64_t h = 1469598103934665603ULL;
  uint64_t v = static_cast<uint64_t>(dev);
  for (int i = 0; i < 8; ++i) {
    h ^= (v >> (8 * i)) & 0xFF;
    h *= 1099511628211ULL;
  }
  // Folds the high half into the low one so that both affect the 32 bits kept.
  return static_cast<DWORD>(h ^ (h >> 32));
}

DWORD Plat_SetLastErrorForPath(int err, const std::string& lp) {
  if (err == ENOENT) {
    // A closing '/' is skipped, so "/a/b/" has the parent "/a" and not "/a/b".
    size_t slash = lp.find_last_of('/', lp.size() > 1 && lp.back() == '/' ? lp.size() - 2 : std::string::npos);
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : lp.substr(0, slash);
    struct stat st;
    if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return ERROR_PATH_NOT_FOUND;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return ERROR_FILE_NOT_FOUND;
  }
  return Plat_SetLastErrorFromErrno(err);
}

// Closing slashes must go because lstat on "link/" would follow the link instead of describing it.
bool Plat_LinuxPathArg(LPCWSTR name, std::string* lp) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  if (!Plat_WinToLinuxPath(name, lp)) return false;
  while (lp->size() > 1 && lp->back() == '/') lp->pop_back();
  return true;
}
