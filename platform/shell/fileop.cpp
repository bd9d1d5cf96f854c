// SHFileOperationW on Linux file calls. Items are worked in Linux paths;
// symbolic links are moved, copied and removed as links, never followed.
#include "platform/shell/fileop.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/files/filemove.h"
#include "platform/files/pathmap.h"
#include "platform/lasterror.h"
#include "platform/shell/trash.h"
#include "platform/unicode.h"

namespace {

// lstat looks at the link itself, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A link to a folder answers false here, so FOF_FILESONLY still deletes such a link.
bool IsFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A destination that links to a folder is that folder, as for cp.
bool IsFolderOrLinkToOne(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Splits a double-NUL-terminated list and maps each name to Linux form.
bool ParseList(LPCWSTR list, std::vector<std::string>* out) {
  // A missing list is no error here; the caller decides whether an empty list is allowed.
  if (!list) return true;
  // Each view ends at its NUL and the step of size + 1 lands on the next name, so an empty name
  // ends the list. Trailing slashes are cut, except from "/" itself, because BaseName would
  // otherwise answer an empty string and the test of target against source would miss equal paths.
  for (LPCWSTR p = list; *p;) {
    std::u16string_view name(p);
    std::string path;
    if (!Plat_WinToLinuxPath(name, &path)) return false;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    out->push_back(path);
    p += name.size() + 1;
  }
  return true;
}

// Must run straight after the failed call, before another call can change errno.
DWORD LastErrno() { return Plat_Win32ErrorFromErrno(errno); }

// Removes a file, link or whole folder for good, without following links.
DWORD RemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return LastErrno();
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0 ? 0 : LastErrno();
  DIR* dir = opendir(path.c_str());
  if (!dir) return LastErrno();
  // The names are collected and the folder closed before going deeper, so only one directory
  // stream is open at a time however deep the tree is, and no entry is removed while the folder is
  // still being read.
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  // The first failure ends the walk; what was removed before it stays removed.
  for (const std::string& name : names)
    if (DWORD err = RemoveTree(path + "/" + name)) return err;
  return rmdir(path.c_str()) == 0 ? 0 : LastErrno();
}

// Copies a file, link or folder with its contents to a name that is free
// or (for a file) may be replaced.
DWORD CopyTree(const std::string& from, const std::string& to) {
  struct stat st;
  if (lstat(from.c_str(), &st) != 0) return LastErrno();
  if (S_ISLNK(st.st_mode)) {
    // For a link st_size is the length of its text. readlink adds no terminator, so the string is
    // cut to the count it returns.
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    const ssize_t n = readlink(from.c_str(), target.data(), target.size());
    if (n < 0) return LastErrno();
    target.resize(static_cast<size_t>(n));
    // symlink fails on an existing name, so an old file or link is taken away first. The result is
    // not checked: the name is usually free, and if something stays there symlink reports it.
    unlink(to.c_str());
    return symlink(target.c_str(), to.c_str()) == 0 ? 0 : LastErrno();
  }
  if (!S_ISDIR(st.st_mode)) {
    // CopyFileW takes Windows paths, hence the mapping back; FALSE lets it replace an existing
    // file.
    const std::u16string src = Plat_LinuxToWinPath(from), dst = Plat_LinuxToWinPath(to);
    return CopyFileW(src.c_str(), dst.c_str(), FALSE) ? 0 : GetLastError();
  }
  // A folder already there is merged into, while any other entry under that name is an error.
  if (mkdir(to.c_str(), st.st_mode & 07777) != 0 && !(errno == EEXIST && IsFolder(to))) return LastErrno();
  DIR* dir = opendir(from.c_str());
  if (!dir) return LastErrno();
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names)
    if (DWORD err = CopyTree(from + "/" + name, to + "/" + name)) return err;
  return 0;
}

// Tries a plain rename first and copies only when the two names are on different file systems
// (EXDEV). The source is removed only after the whole copy succeeded; when the copy fails, what
// stands at the target is removed and the copy's error is returned.
DWORD MoveTree(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  if (errno != EXDEV) return LastErrno();
  if (DWORD err = CopyTree(from, to)) {
    RemoveTree(to);
    return err;
  }
  return RemoveTree(from);
}

// A rename that never replaces: the file system itself refuses a target
// that appeared after any earlier look.
DWORD RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
  // ENOSYS means the kernel lacks the call, EINVAL that the file system lacks the flag; other
  // errors are real failures and end here.
  if (errno != EINVAL && errno != ENOSYS) return LastErrno();
  // A file system without the flag: a file is linked under the new name
  // (which fails on an existing one) and then loses the old name.
  struct stat st;
  if (lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    if (link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? ERROR_ALREADY_EXISTS : LastErrno();
    return unlink(from.c_str()) == 0 ? 0 : LastErrno();
  }
  // Folders cannot be hard-linked, so they are looked for by name: a plain rename would quietly
  // take the place of an empty folder.
  if (Exists(to)) return ERROR_ALREADY_EXISTS;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : LastErrno();
}

// "Copy of name", then "Copy (2) of name", ... in the target's folder.
std::string FreeName(const std::string& target) {
  const std::string folder = Parent(target), name = BaseName(target);
  for (int n = 1;; ++n) {
    const std::string candidate =
        folder + "/" + (n == 1 ? "Copy of " : "Copy (" + std::to_string(n) + ") of ") + name;
    if (!Exists(candidate)) return candidate;
  }
}

// The source and its fresh name, both in Windows form, kept until the loop is over.
struct Mapping {
  std::u16string from, to;
};

// Turns the collected pairs into the block the caller gets in hNameMappings, or null when there
// are none. The caller owns it and frees it with SHFreeNameMappings, whose delete forms must match
// the allocations here.
HANDLE MakeMappings(const std::vector<Mapping>& mappings) {
  if (mappings.empty()) return nullptr;
  auto* handle = new (std::nothrow) SHNAMEMAPPINGHANDLEW{};
  if (!handle) return nullptr;
  handle->lpSHNameMapping = new (std::nothrow) SHNAMEMAPPINGW[mappings.size()]{};
  if (!handle->lpSHNameMapping) {
    delete handle;
    return nullptr;
  }
  for (const Mapping& m : mappings) {
    SHNAMEMAPPINGW& out = handle->lpSHNameMapping[handle->uNumberOfMappings++];
    out.cchOldPath = static_cast<int>(m.from.size());
    out.cchNewPath = static_cast<int>(m.to.size());
    out.pszOldPath = new WCHAR[m.from.size() + 1];
    out.pszNewPath = new WCHAR[m.to.size() + 1];
    m.from.copy(out.pszOldPath, m.from.size());
    m.to.copy(out.pszNewPath, m.to.size());
    out.pszOldPath[m.from.size()] = 0;
    out.pszNewPath[m.to.size()] = 0;
  }
  return handle;
}

// Gives the error both ways, as the return value and as the thread's last error.
int Fail(DWORD err) {
  SetLastError(err);
  return static_cast<int>(err);
}

}  // namespace

// Parses both lists before touching the disk, then works the items in order until one fails; items
// finished before that are not undone. Deleting has its own loop, and the other three operations
// share the one below.
extern "C" int SHFileOperationW(LPSHFILEOPSTRUCTW op) {
  if (!op) return Fail(ERROR_INVALID_PARAMETER);
  op->fAnyOperationsAborted = FALSE;
  if (op->fFlags & FOF_WANTMAPPINGHANDLE) op->hNameMappings = nullptr;
  std::vector<std::string> from, to;
  if (!ParseList(op->pFrom, &from) || !ParseList(op->pTo, &to)) return Fail(ERROR_INVALID_PARAMETER);
  if (from.empty()) return Fail(ERROR_INVALID_PARAMETER);
  const FILEOP_FLAGS flags = op->fFlags;
  const UINT func = op->wFunc;

  if (func == FO_DELETE) {
    for (const std::string& path : from) {
      if (!Exists(path)) return Fail(ERROR_FILE_NOT_FOUND);
      if (flags & FOF_FILESONLY && IsFolder(path)) continue;
      // A failed trash never turns into a deletion for good.
      const DWORD err = (flags & FOF_ALLOWUNDO) ? Plat_MoveToTrash(path) : RemoveTree(path);
      if (err) return Fail(err);
    }
    return 0;
  }
  if (func != FO_COPY && func != FO_MOVE && func != FO_RENAME) return Fail(ERROR_INVALID_PARAMETER);
  if (to.empty()) return Fail(ERROR_INVALID_PARAMETER);
  // The flag counts only when the lists are equally long: with 3 sources and 2 destinations,
  // everything goes to the first destination.
  const bool multiDest = (flags & FOF_MULTIDESTFILES) && to.size() == from.size();
  if (func == FO_RENAME && (from.size() != 1 || to.size() != 1)) return Fail(ERROR_INVALID_PARAMETER);
  // Several sources into one destination: it is a folder, made when missing.
  if (!multiDest && func != FO_RENAME && from.size() > 1 && !Exists(to[0])) {
    if (mkdir(to[0].c_str(), 0777) != 0) return Fail(LastErrno());
  }

  std::vector<Mapping> mappings;
  int result = 0;
  for (size_t i = 0; i < from.size() && !result; ++i) {
    const std::string& source = from[i];
    if (!Exists(source)) {
      result = Fail(ERROR_FILE_NOT_FOUND);
      break;
    }
    std::string target = multiDest ? to[i] : to[0];
    // Copying /a/x.txt to an existing folder /b gives /b/x.txt. A rename and paired destinations
    // take the target name as given.
    if (func != FO_RENAME && !multiDest && IsFolderOrLinkToOne(target)) target += "/" + BaseName(source);
    // The added slash keeps /a/bc from being taken for something inside /a/b.
    if (IsFolder(source) && target.compare(0, source.size() + 1, source + "/") == 0) {
      result = Fail(ERROR_INVALID_PARAMETER);  // a folder into itself
      break;
    }
    // An item already in place counts as done, without setting fAnyOperationsAborted; only a copy
    // with FOF_RENAMEONCOLLISION goes on, to get a fresh name below.
    if (target == source) {
      if (func == FO_COPY && (flags & FOF_RENAMEONCOLLISION)) {
        // Copying onto itself makes "Copy of ..." beside it.
      } else {
        continue;
      }
    }
    // Here an existing target is an error, ERROR_ALREADY_EXISTS, and not a skipped item. Past this
    // point a rename always has FOF_RENAMEONCOLLISION set.
    if (func == FO_RENAME && !(flags & FOF_RENAMEONCOLLISION)) {
      if (DWORD err = RenameNoReplace(source, target)) result = Fail(err);
      continue;
    }
    // A taken name is swapped for a fresh one, replaced, or skipped, in that order of preference.
    // An existing folder is never replaced, even with FOF_NOCONFIRMATION.
    if (Exists(target)) {
      if (flags & FOF_RENAMEONCOLLISION) {
        const std::string fresh = FreeName(target);
        mappings.push_back({Plat_LinuxToWinPath(source), Plat_LinuxToWinPath(fresh)});
        target = fresh;
      } else if ((flags & FOF_NOCONFIRMATION) && func != FO_RENAME && !IsFolder(target)) {
        // Replaced below.
      } else {
        op->fAnyOperationsAborted = TRUE;
        continue;
      }
    }
    DWORD err;
    if (func == FO_COPY) err = CopyTree(source, target);
    else err = MoveTree(source, target);
    if (err) result = Fail(err);
  }
  // Set even when an item failed, so the caller has to free the mappings on that path too.
  if (flags & FOF_WANTMAPPINGHANDLE) op->hNameMappings = MakeMappings(mappings);
  return result;
}

// Null is accepted because an operation without renamed items hands out null.
extern "C" void SHFreeNameMappings(HANDLE mappings) {
  auto* handle = static_cast<SHNAMEMAPPINGHANDLEW*>(mappings);
  if (!handle) return;
  for (UINT i = 0; i < handle->uNumberOfMappings; ++i) {
    delete[] handle->lpSHNameMapping[i].pszOldPath;
    delete[] handle->lpSHNameMapping[i].pszNewPath;
  }
  delete[] handle->lpSHNameMapping;
  delete handle;
}
