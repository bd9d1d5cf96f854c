/*
 * Lists a folder from a snapshot. FindFirstFileW splits the pattern into folder and last
 * component, reads the folder once, keeps and sorts the matching names, and has Fill turn them
 * into records stored in a FindObject behind the handle. FindNextFileW only steps through those
 * records, so files added or removed later do not change a running listing. The position is shared
 * by the handle's users and guarded by the object's lock.
 */
#include "platform/files/findfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include "platform/files/filestat_internal.h"
#include "platform/files/pathmap.h"
#include "platform/threads/handle_internal.h"
#include "platform/unicode.h"

namespace {

class FindObject : public PlatObject {
 public:
  FindObject() : PlatObject(PlatObjectKind::FindFile) {}
  std::vector<WIN32_FIND_DATAW> entries;
  size_t next = 0;
  std::mutex lock;
};

// On a mismatch the last '*' takes one more character and matching resumes behind it. For "*ab"
// against "aab", 'b' fails on the second 'a', so mark moves to 1 and "ab" then matches the rest.
// Remembering only the last '*' is enough: an earlier one taking more could not open a match the
// later one misses.
bool Match(std::u16string_view p, std::u16string_view n) {
  // Iterative '*' matching with one backtrack point.
  size_t pi = 0, ni = 0, star = std::u16string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || Plat_ToUpperW(p[pi]) == Plat_ToUpperW(n[ni]))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u16string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  // Stars left over match nothing at all, but another leftover character fails: "a?" does not
  // match "a".
  return pi == p.size();
}

// Describes the entry itself, not a link's target. False, when the file is gone since the folder
// was read or its name is too long, makes the caller drop the entry.
bool Fill(int dirfd, const std::string& linuxName, WIN32_FIND_DATAW* d) {
  struct stat st;
  if (fstatat(dirfd, linuxName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  std::u16string name = Plat_LinuxToWinPath(linuxName);
  if (name.size() >= MAX_PATH) return false;  // cannot be named in the record
  bool link = S_ISLNK(st.st_mode);
  struct stat target;
  // This second look follows the link; a dangling link counts as not leading to a folder.
  bool targetDir = link && fstatat(dirfd, linuxName.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
  *d = WIN32_FIND_DATAW{};
  d->dwFileAttributes = Plat_AttributesOf(st, linuxName, link, targetDir);
  d->ftCreationTime =
      Plat_FileTimeFromTimespec(Plat_BirthTime(dirfd, linuxName.c_str(), AT_SYMLINK_NOFOLLOW, st));
  d->ftLastAccessTime = Plat_FileTimeFromTimespec(st.st_atim);
  d->ftLastWriteTime = Plat_FileTimeFromTimespec(st.st_mtim);
  // A 5 GiB file, 0x140000000 bytes, gives high 1 and low 0x40000000; anything but a regular file
  // reports 0.
  uint64_t size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
  d->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  d->nFileSizeLow = static_cast<DWORD>(size);
  d->dwReserved0 = link ? IO_REPARSE_TAG_SYMLINK : 0;
  std::copy(name.begin(), name.end(), d->cFileName);
  d->cFileName[name.size()] = 0;
  return true;
}

}  // namespace

bool Plat_MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  // "name.*" also matches "name" without any extension, as on Windows.
  if (pattern.size() > 2 && pattern.ends_with(u".*") && Match(pattern.substr(0, pattern.size() - 2), name))
    return true;
  return Match(pattern, name);
}

extern "C" HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view whole(pattern);
  // The separator stays with the folder, so "\*" searches the root and not the current folder.
  size_t cut = whole.find_last_of(u"\\/");
  std::u16string_view folder = cut == std::u16string_view::npos ? std::u16string_view() : whole.substr(0, cut + 1);
  std::u16string_view part = cut == std::u16string_view::npos ? whole : whole.substr(cut + 1);
  // "C:*.txt" has no separator: the folder becomes "C:", which the path mapping reads as the
  // drive's root, and the pattern "*.txt".
  if (folder.empty() && part.size() >= 2 && part[1] == u':') {
    folder = part.substr(0, 2);
    part = part.substr(2);
  }
  if (part.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string dir;
  if (folder.empty()) dir = ".";
  else if (!Plat_WinToLinuxPath(folder, &dir)) return INVALID_HANDLE_VALUE;
  int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd < 0) {
    SetLastError(errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // On success the DIR owns dirfd and closedir closes it, so Fill must be done with dirfd before
  // that. On failure it is still ours to close.
  DIR* d = fdopendir(dirfd);
  if (!d) {
    close(dirfd);
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // Compared by device and inode, so the root is recognised however the path spells it.
  struct stat rootSt, dirSt;
  bool isRoot = stat("/", &rootSt) == 0 && fstat(dirfd, &dirSt) == 0 && rootSt.st_dev == dirSt.st_dev &&
                rootSt.st_ino == dirSt.st_ino;
  auto find = std::make_shared<FindObject>();
  std::vector<std::pair<std::u16string, std::string>> names;
  while (struct dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (isRoot && (n == "." || n == "..")) continue;
    std::u16string w = Plat_LinuxToWinPath(n);
    if (Plat_MatchesPattern(part, w)) names.emplace_back(std::move(w), std::move(n));
  }
  // readdir promises no order. Names equal but for case, such as "A.wav" and "a.wav", are ordered
  // by their code units so the result is the same each time.
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    bool aDot = a.second == "." || a.second == "..", bDot = b.second == "." || b.second == "..";
    if (aDot != bDot) return aDot;
    int c = Plat_CompareNoCase(a.first.c_str(), b.first.c_str());
    return c != 0 ? c < 0 : a.first < b.first;
  });
  for (const auto& n : names) {
    WIN32_FIND_DATAW fd;
    if (Fill(dirfd, n.second, &fd)) find->entries.push_back(fd);
  }
  closedir(d);
  if (find->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = find->entries[0];
  // Record 0 has just been handed out.
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return Plat_HandleCreate(find);
}

extern "C" BOOL FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
  auto find = Plat_HandleGetAs<FindObject>(h, PlatObjectKind::FindFile);
  if (!find) return FALSE;
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(find->lock);
  // The position stays at the end, so further calls give the same error.
  if (find->next >= find->entries.size()) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  *data = find->entries[find->next++];
  return TRUE;
}

extern "C" BOOL FindClose(HANDLE h) {
  // Checked first because CloseHandle alone would not insist on a find handle.
  if (!Plat_HandleGet(h, PlatObjectKind::FindFile)) return FALSE;
  return CloseHandle(h);
}
