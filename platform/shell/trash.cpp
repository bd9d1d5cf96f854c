// Moving items to the freedesktop.org trash. The .trashinfo is made first
// with O_EXCL, which reserves the name against other programs trashing at
// the same time; the item is then renamed into files/ (never copied, so an
// item on another file system goes to that file system's own trash).
#include "platform/shell/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files/faultinject.h"
#include "platform/lasterror.h"
#include "platform/threads/timeapi.h"

namespace {

DWORD LastErrno() { return Plat_Win32ErrorFromErrno(errno); }

std::string TrashBaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Parent(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = Parent(path);
  if (parent != path && !MakeFolders(parent)) return false;
  return mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

std::string AbsolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return path;
  std::string out = std::string(cwd) + "/" + path;
  std::free(cwd);
  return out;
}

std::string HomeTrash() {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (data && data[0] == '/') return std::string(data) + "/Trash";
  const char* home = std::getenv("HOME");
  if (!home || !*home) return std::string();
  return std::string(home) + "/.local/share/Trash";
}

// The top folder of the file system holding `path`'s parent.
std::string TopDir(const std::string& path, dev_t dev) {
  std::string top = Parent(path);
  while (top != "/") {
    const std::string up = Parent(top);
    struct stat st;
    if (stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
    top = up;
  }
  return top;
}

bool OwnFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

std::string DeletionDate() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", unsigned(t.wYear), unsigned(t.wMonth),
                unsigned(t.wDay), unsigned(t.wHour), unsigned(t.wMinute), unsigned(t.wSecond));
  return text;
}

// Moves `path` into the trash folder `trash`; `shown` is the Path= value.
DWORD TrashInto(const std::string& path, const std::string& trash, const std::string& shown) {
  const std::string files = trash + "/files", info = trash + "/info";
  if (!MakeFolders(files) || !MakeFolders(info)) return LastErrno();
  const std::string base = TrashBaseName(path);
  const std::string record = "[Trash Info]\nPath=" + Plat_TrashPathEncode(shown) + "\nDeletionDate=" + DeletionDate() + "\n";
  const size_t dot = base.find_last_of('.');
  const bool hasExt = dot != std::string::npos && dot > 0;
  for (int n = 1; n < 100000; ++n) {
    std::string name = base;
    if (n > 1) name = hasExt ? base.substr(0, dot) + "." + std::to_string(n) + base.substr(dot) : base + "." + std::to_string(n);
    const std::string infoPath = info + "/" + name + ".trashinfo";
    const int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return LastErrno();
    }
    const bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    const bool closed = close(fd) == 0;
    if (!written || !closed) {
      const DWORD err = LastErrno();
      unlink(infoPath.c_str());
      return err ? err : ERROR_WRITE_FAULT;
    }
    const std::string target = files + "/" + name;
    struct stat st;
    if (lstat(target.c_str(), &st) == 0) {  // left in files/ without a record
      unlink(infoPath.c_str());
      continue;
    }
    if (Plat_FileOpFails(PlatFileFault::Rename)) {
      unlink(infoPath.c_str());
      return ERROR_ACCESS_DENIED;
    }
    if (rename(path.c_str(), target.c_str()) != 0) {
      const DWORD err = LastErrno();
      unlink(infoPath.c_str());
      return err;
    }
    return 0;
  }
  return ERROR_ALREADY_EXISTS;
}

}  // namespace

std::string Plat_TrashPathEncode(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

DWORD Plat_MoveToTrash(const std::string& given) {
  const std::string path = AbsolutePath(given);
  struct stat item;
  if (lstat(path.c_str(), &item) != 0) return LastErrno();
  if (path == "/") return ERROR_ACCESS_DENIED;
  const std::string home = HomeTrash();
  if (!home.empty()) {
    // The home trash lives on the file system of its nearest existing folder.
    std::string probe = home;
    struct stat st {};
    while (stat(probe.c_str(), &st) != 0 && probe != "/") probe = Parent(probe);
    if (st.st_dev == item.st_dev) return TrashInto(path, home, path);
  }
  // Another file system: its own $topdir/.Trash-<uid>, with Path= relative to
  // the top folder, as the trash rules ask for such trashes.
  const std::string top = TopDir(path, item.st_dev);
  const std::string root = top == "/" ? std::string() : top;
  const std::string uid = std::to_string(getuid());
  const std::string relative = path.substr(top == "/" ? 1 : top.size() + 1);
  // A shared $topdir/.Trash is used only when it is a real sticky folder;
  // our own folder in it, or $topdir/.Trash-<uid>, only when it is a real
  // folder of ours: another user's link there must not receive our files.
  struct stat st;
  const std::string shared = root + "/.Trash";
  if (lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string own = shared + "/" + uid;
    if (mkdir(own.c_str(), 0700) == 0 || errno == EEXIST)
      if (OwnFolder(own)) return TrashInto(path, own, relative);
  }
  const std::string own = root + "/.Trash-" + uid;
  if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return LastErrno();
  if (!OwnFolder(own)) return ERROR_ACCESS_DENIED;
  return TrashInto(path, own, relative);
}
