// The registry's files.
//
// Folder layout: "HKLM.reg", "HKCU.reg" and "HKU.reg" hold the trees of
// HKEY_LOCAL_MACHINE (and with it HKEY_CLASSES_ROOT, its Software\Classes),
// HKEY_CURRENT_USER and HKEY_USERS. "registry.lock" is the folder's lock
// (flock, exclusive while a change is applied and written); "<root>.reg.tmp"
// is the next file being written, renamed over the store once complete and
// synced. A damaged store file is renamed "<root>.reg.corrupt" (or
// "<root>.reg.<n>.corrupt" when earlier copies are there, so none is ever
// replaced) and the root starts empty.
//
// File format, version 1: UTF-8 text, one record a line, '\n' line ends.
//
//   TARN-REGISTRY 1
//   generation <n>              writes so far; changes on every write
//   next-id <n>                 the next key id to hand out
//   key <id> <depth> <lastwrite> "<name>"
//   value "<name>" <type> <data>
//   ...
//   end <crc32>                 CRC-32 (IEEE) of every byte before this line
//
// Keys are listed depth first, each followed by its values; the first key is
// the root (depth 0, empty name), a sub-key's depth is its parent's plus one
// and at most kRegMaxDepth (512): deeper files are damaged.
// Sub-keys and values appear in creation order, which is the order of
// enumeration. <id> is a decimal number unique in the file; <lastwrite> is
// FILETIME units (100 ns since 1601). <type> is the decimal REG_* type, and
// <data> one of:
//   dword:<8 hex digits>        REG_DWORD of 4 bytes (the number, not bytes)
//   qword:<16 hex digits>       REG_QWORD of 8 bytes
//   str:"<text>"                the exact UTF-16 code units of string types,
//                               terminators included as \0
//   hex:<bytes>                 anything else, two lower-case digits a byte
// Quoted text is UTF-8 with the escapes \" \\ \0 and \uXXXX (controls and
// unpaired surrogates), so every name and string keeps its exact code units.
#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/diagnostics.h"
#include "platform/lasterror.h"
#include "platform/registry/registry_fileio_internal.h"

namespace {

constexpr const char* kRootFiles[] = {"HKLM.reg", "HKCU.reg", "HKU.reg"};

// What identifies one version of a store file without reading it: a write
// always renames a new file into place.
struct FileIdentity {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};

  static FileIdentity Of(const struct stat& st) {
    FileIdentity id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
  }
  bool operator==(const FileIdentity& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct RootState {
  bool loaded = false;
  FileIdentity identity;
  RegTree tree;
};

struct StoreState {
  bool folderKnown = false;
  std::string folder;
  int lockFd = -1;
  uint64_t epoch = 1;
  RootState roots[static_cast<int>(RegRootId::Count)];
};

StoreState& State() {
  static StoreState* s = new StoreState();  // outlives static destructors of callers
  return *s;
}

std::string DefaultFolder() {
  const char* env = std::getenv("TARN_REGISTRY_DIR");
  if (env && *env) return env;
  const char* home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/tarn/registry";
}

const std::string& Folder() {
  StoreState& s = State();
  if (!s.folderKnown) {
    s.folder = DefaultFolder();
    s.folderKnown = true;
  }
  return s.folder;
}

std::string RootPath(RegRootId root) { return Folder() + "/" + kRootFiles[static_cast<int>(root)]; }

FileIdentity StatIdentity(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return FileIdentity();
  return FileIdentity::Of(st);
}

// Reads a whole file through one descriptor, so the identity matches the
// bytes. False (errno set) when it cannot be read; a missing file is ENOENT.
bool ReadWhole(const std::string& path, std::string* bytes, FileIdentity* id, size_t limit = SIZE_MAX) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  if (id) *id = FileIdentity::Of(st);
  bytes->clear();
  if (!Reg_ReadFd(fd, bytes, limit)) {
    int e = errno;
    ::close(fd);
    errno = e;
    return false;
  }
  ::close(fd);
  return true;
}

// Holds the folder's lock for a scope.
class FolderLock {
 public:
  FolderLock() {
    StoreState& s = State();
    if (s.lockFd < 0) {
      std::error_code ec;
      std::filesystem::create_directories(Folder(), ec);
      s.lockFd = ::open((Folder() + "/registry.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (s.lockFd < 0) {
        error_ = Plat_Win32ErrorFromErrno(errno);
        return;
      }
    }
    while (::flock(s.lockFd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error_ = Plat_Win32ErrorFromErrno(errno);
        return;
      }
    }
    held_ = true;
  }
  ~FolderLock() {
    if (held_) ::flock(State().lockFd, LOCK_UN);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  DWORD error() const { return error_; }

 private:
  bool held_ = false;
  DWORD error_ = ERROR_SUCCESS;
};

void Load(RegRootId root, bool locked);

// Renames the damaged file to the first set-aside name not yet taken; an
// earlier copy may be the only record of lost settings, so it is never
// replaced. The name taken, or empty when none could be.
std::string RenameAside(const std::string& path) {
  constexpr int kMaxCopies = 1000;
  for (int n = 1; n <= kMaxCopies; ++n) {
    std::string aside = n == 1 ? path + ".corrupt" : path + "." + std::to_string(n) + ".corrupt";
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    if (errno == EEXIST) continue;
    // Folders that cannot rename without replacing: a hard link does not
    // replace either.
    if (errno == EINVAL && ::link(path.c_str(), aside.c_str()) == 0) {
      ::unlink(path.c_str());
      return aside;
    }
    if (errno == EEXIST) continue;
    return std::string();
  }
  return std::string();
}

// A damaged file is kept for inspection under another name; the root starts
// empty. Done under the lock, and only when the damaged file is still the
// store, so a good file another process just wrote is never set aside.
void SetAside(RegRootId root, const FileIdentity& damaged, const std::string& reason, bool locked) {
  std::string path = RootPath(root);
  std::unique_ptr<FolderLock> lock;
  if (!locked) lock = std::make_unique<FolderLock>();
  RootState& rs = State().roots[static_cast<int>(root)];
  FileIdentity now = StatIdentity(path);
  if (now.exists && now.dev == damaged.dev && now.ino == damaged.ino) {
    std::string aside = RenameAside(path);
    bool moved = !aside.empty();
    Plat_ReportDiagnostic("registry", ("the store file " + path + " is damaged (" + reason + "); " +
                                       (moved ? "it was set aside as " + aside : std::string("it could not be set aside")) +
                                       ", and the key starts empty")
                                          .c_str());
    rs.tree = RegTree();
    rs.identity = StatIdentity(path);
    rs.loaded = true;
    return;
  }
  // Replaced meanwhile: read the new one.
  Load(root, true);
}

void Load(RegRootId root, bool locked) {
  RootState& rs = State().roots[static_cast<int>(root)];
  std::string path = RootPath(root);
  for (int attempt = 0;; ++attempt) {
    std::string bytes;
    FileIdentity id;
    if (!ReadWhole(path, &bytes, &id)) {
      // Missing (or unreadable): an empty root. Unreadable files are left
      // alone; a later write replaces them.
      if (int err = errno; err != ENOENT)
        Plat_ReportDiagnostic("registry", ("cannot read " + path + ": " + std::strerror(err)).c_str());
      rs.tree = RegTree();
      rs.identity = StatIdentity(path);
      rs.loaded = true;
      return;
    }
    RegTree tree;
    std::string reason;
    if (Reg_ParseTree(bytes, &tree, &reason)) {
      rs.tree = std::move(tree);
      rs.identity = id;
      rs.loaded = true;
      return;
    }
    if (attempt == 0 && !locked) continue;  // read again once before judging
    SetAside(root, id, reason, locked);
    return;
  }
}

// Whether the loaded tree may be older than the file. Coarse file times can
// leave two versions with equal identity when written within one clock tick
// and the inode number is reused, so recently written files are confirmed by
// the generation in their header.
bool Stale(RegRootId root) {
  RootState& rs = State().roots[static_cast<int>(root)];
  if (!rs.loaded) return true;
  std::string path = RootPath(root);
  FileIdentity now = StatIdentity(path);
  if (!(now == rs.identity)) return true;
  if (!now.exists) return false;
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  if (wall.tv_sec - now.mtime.tv_sec > 2) return false;
  std::string head;
  uint64_t generation;
  if (!ReadWhole(path, &head, nullptr, 128)) return true;
  return !Reg_ParseGeneration(head, &generation) || generation != rs.tree.generation;
}

// Writes the tree beside the store and renames it into place. Returns a
// Win32 error code.
DWORD Persist(RegRootId root) {
  RootState& rs = State().roots[static_cast<int>(root)];
  std::string path = RootPath(root);
  int err = Reg_ReplaceFile(path, Reg_FormatTree(rs.tree), 0600);
  if (err) return Plat_Win32ErrorFromErrno(err);
  rs.identity = StatIdentity(path);
  return ERROR_SUCCESS;
}

}  // namespace

std::recursive_mutex& Reg_StoreMutex() {
  static std::recursive_mutex* m = new std::recursive_mutex();
  return *m;
}

uint64_t Reg_StoreEpoch() { return State().epoch; }

RegTree& Reg_StoreTree(RegRootId root) {
  if (Stale(root)) Load(root, false);
  return State().roots[static_cast<int>(root)].tree;
}

LONG Reg_StoreModify(RegRootId root, const std::function<LONG(RegTree& tree, bool* changed)>& change) {
  FolderLock lock;
  if (lock.error() != ERROR_SUCCESS) return static_cast<LONG>(lock.error());
  RootState& rs = State().roots[static_cast<int>(root)];
  if (Stale(root)) Load(root, true);
  bool changed = false;
  LONG r = change(rs.tree, &changed);
  if (r != ERROR_SUCCESS || !changed) return r;
  ++rs.tree.generation;
  DWORD w = Persist(root);
  if (w != ERROR_SUCCESS) {
    // Back to what the file holds.
    Load(root, true);
    return static_cast<LONG>(w);
  }
  return ERROR_SUCCESS;
}

void Plat_RegistrySetFolder(const char* linuxPath) {
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  StoreState& s = State();
  if (s.lockFd >= 0) ::close(s.lockFd);
  s.lockFd = -1;
  for (auto& r : s.roots) r = RootState();
  s.folder = linuxPath && *linuxPath ? std::string(linuxPath) : DefaultFolder();
  s.folderKnown = true;
  ++s.epoch;
}

std::string Plat_RegistryFolder() {
  std::lock_guard<std::recursive_mutex> guard(Reg_StoreMutex());
  return Folder();
}
