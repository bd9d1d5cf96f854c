#include "platform/files/fileobject_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <list>
#include <map>
#include <vector>

#include "platform/files/file.h"
#include "platform/lasterror.h"

namespace {

// Share modes reach other processes as open-file-description read locks on
// bytes far beyond any real data: one byte per right held and one per right
// denied. A new open asks whether a write lock on the opposite byte would
// conflict, which tells whether another open holds or denies that right.
constexpr off_t kShareLockBase = LLONG_MAX - 64;
enum ShareByte { kHoldRead, kHoldWrite, kHoldDelete, kDenyRead, kDenyWrite, kDenyDelete };

struct OpenEntry {
  uint64_t token;
  PlatShareBits access;
  PlatShareBits share;
};

struct LockedRange {
  const PlatFile* owner;
  uint64_t offset;
  uint64_t length;
};

struct FileRecord {
  std::list<OpenEntry> opens;
  std::vector<LockedRange> locks;
  int mappings = 0;
  bool deletePending = false;
  std::string deletePath;
};

struct Registry {
  std::mutex lock;
  std::map<PlatFileId, FileRecord> files;
  uint64_t nextToken = 1;
  // Byte ranges locked in all files, changed under `lock`: while there are
  // none, a read or write needs no look at the record.
  std::atomic<size_t> lockedRanges{0};
};

Registry& TheRegistry() {
  static auto* r = new Registry;
  return *r;
}

bool HasData(const PlatShareBits& b) { return b.read || b.write || b.del; }

bool Conflicts(const PlatShareBits& a, const PlatShareBits& s, const OpenEntry& e) {
  if (!HasData(a) || !HasData(e.access)) return false;
  return (a.read && !e.share.read) || (a.write && !e.share.write) || (a.del && !e.share.del) ||
         (e.access.read && !s.read) || (e.access.write && !s.write) || (e.access.del && !s.del);
}

struct flock ShareByteLock(ShareByte b, short type) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kShareLockBase + b;
  fl.l_len = 1;
  return fl;
}

bool WouldConflict(int fd, ShareByte b) {
  struct flock fl = ShareByteLock(b, F_WRLCK);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;  // no locks here: nothing to learn
  return fl.l_type != F_UNLCK;
}

// The share bytes an open of rights `a` and sharing `s` checks for other
// processes' opens, and the ones it holds for theirs, one bit per ShareByte.
unsigned CheckedBytes(const PlatShareBits& a, const PlatShareBits& s) {
  if (!HasData(a)) return 0;
  return (a.read ? 1u << kDenyRead : 0) | (a.write ? 1u << kDenyWrite : 0) | (a.del ? 1u << kDenyDelete : 0) |
         (!s.read ? 1u << kHoldRead : 0) | (!s.write ? 1u << kHoldWrite : 0) | (!s.del ? 1u << kHoldDelete : 0);
}

unsigned HeldBytes(const PlatShareBits& a, const PlatShareBits& s) {
  if (!HasData(a)) return 0;
  return (a.read ? 1u << kHoldRead : 0) | (a.write ? 1u << kHoldWrite : 0) | (a.del ? 1u << kHoldDelete : 0) |
         (!s.read ? 1u << kDenyRead : 0) | (!s.write ? 1u << kDenyWrite : 0) | (!s.del ? 1u << kDenyDelete : 0);
}

// One probe over the span of the checked bytes answers for all of them when
// nobody holds any byte there (the usual case: every open pays for the
// probes); a lock in the span is looked at byte by byte.
bool OtherProcessConflicts(int fd, const PlatShareBits& a, const PlatShareBits& s) {
  const unsigned bytes = CheckedBytes(a, s);
  if (!bytes) return false;
  const int low = __builtin_ctz(bytes), high = 31 - __builtin_clz(bytes);
  if (low != high) {
    struct flock fl = ShareByteLock(static_cast<ShareByte>(low), F_WRLCK);
    fl.l_len = high - low + 1;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return false;
  }
  for (int b = low; b <= high; ++b)
    if ((bytes & (1u << b)) && WouldConflict(fd, static_cast<ShareByte>(b))) return true;
  return false;
}

// Holds each run of neighbouring bytes with one lock.
void PublishShareLocks(int fd, const PlatShareBits& a, const PlatShareBits& s) {
  const unsigned bytes = HeldBytes(a, s);
  for (int b = 0; b <= kDenyDelete;) {
    if (!(bytes & (1u << b))) {
      ++b;
      continue;
    }
    int end = b;
    while (end + 1 <= kDenyDelete && (bytes & (1u << (end + 1)))) ++end;
    struct flock fl = ShareByteLock(static_cast<ShareByte>(b), F_RDLCK);
    fl.l_len = end - b + 1;
    (void)fcntl(fd, F_OFD_SETLK, &fl);  // best effort: a write-only descriptor cannot hold read locks
    b = end + 1;
  }
}

// Forgets a file nobody has open or mapped any more, deleting it first when
// it was opened for deletion on close.
void ReleaseIfUnused(Registry& r, std::map<PlatFileId, FileRecord>::iterator it) {
  FileRecord& rec = it->second;
  if (!rec.opens.empty() || rec.mappings > 0) return;
  if (rec.deletePending) {
    // Only if the name still refers to this file: it may have been renamed
    // or replaced meanwhile.
    struct stat st;
    if (lstat(rec.deletePath.c_str(), &st) == 0 && st.st_dev == it->first.dev && st.st_ino == it->first.ino)
      unlink(rec.deletePath.c_str());
  }
  r.files.erase(it);
}

bool Overlaps(uint64_t a, uint64_t alen, uint64_t b, uint64_t blen) {
  if (alen == 0 || blen == 0) return false;
  uint64_t aend = a + alen - 1 < a ? UINT64_MAX : a + alen - 1;
  uint64_t bend = b + blen - 1 < b ? UINT64_MAX : b + blen - 1;
  return a <= bend && b <= aend;
}

// Byte-range locks stop short of the share-mode bytes, so "lock the whole
// file" does not disturb share checks.
bool OsRange(uint64_t offset, uint64_t length, struct flock* fl) {
  if (offset >= static_cast<uint64_t>(kShareLockBase)) return false;
  uint64_t end = length > static_cast<uint64_t>(kShareLockBase) - offset ? static_cast<uint64_t>(kShareLockBase)
                                                                          : offset + length;
  fl->l_whence = SEEK_SET;
  fl->l_start = static_cast<off_t>(offset);
  fl->l_len = static_cast<off_t>(end - offset);
  return fl->l_len > 0;
}

}  // namespace

PlatShareBits Plat_ShareBitsOfAccess(DWORD access, DWORD flags) {
  PlatShareBits b;
  b.read = access & (GENERIC_READ | GENERIC_ALL | GENERIC_EXECUTE | FILE_READ_DATA);
  b.write = access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA);
  b.del = (access & (DELETE | GENERIC_ALL)) || (flags & FILE_FLAG_DELETE_ON_CLOSE);
  return b;
}

PlatShareBits Plat_ShareBitsOfShare(DWORD share) {
  PlatShareBits b;
  b.read = share & FILE_SHARE_READ;
  b.write = share & FILE_SHARE_WRITE;
  b.del = share & FILE_SHARE_DELETE;
  return b;
}

bool Plat_FileRegister(PlatFile* f, DWORD access, DWORD share, bool deleteOnClose) {
  PlatShareBits a = Plat_ShareBitsOfAccess(access, deleteOnClose ? FILE_FLAG_DELETE_ON_CLOSE : 0);
  PlatShareBits s = Plat_ShareBitsOfShare(share);
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.files.find(f->id);
  if (it != r.files.end()) {
    if (it->second.deletePending) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    for (const OpenEntry& e : it->second.opens) {
      if (Conflicts(a, s, e)) {
        SetLastError(ERROR_SHARING_VIOLATION);
        return false;
      }
    }
  }
  if (OtherProcessConflicts(f->fd, a, s)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  PublishShareLocks(f->fd, a, s);
  FileRecord& rec = r.files[f->id];
  f->token = r.nextToken++;
  rec.opens.push_back(OpenEntry{f->token, a, s});
  if (deleteOnClose) {
    rec.deletePending = true;
    rec.deletePath = f->path;
  }
  f->registered = true;
  return true;
}

PlatFile::~PlatFile() {
  if (registered) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.files.find(id);
    if (it != r.files.end()) {
      FileRecord& rec = it->second;
      rec.opens.remove_if([&](const OpenEntry& e) { return e.token == token; });
      const size_t dropped = std::erase_if(rec.locks, [&](const LockedRange& l) { return l.owner == this; });
      r.lockedRanges.fetch_sub(dropped, std::memory_order_release);
      ReleaseIfUnused(r, it);
    }
  }
  if (fd >= 0) close(fd);
}

bool Plat_FileOpenConflicts(PlatFileId id, PlatShareBits access, PlatShareBits share) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.files.find(id);
  if (it == r.files.end()) return false;
  for (const OpenEntry& e : it->second.opens)
    if (Conflicts(access, share, e)) return true;
  return false;
}

bool Plat_FileMayDelete(const std::string& linuxPath) {
  struct stat st;
  if (lstat(linuxPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  PlatShareBits del;
  del.del = true;
  PlatShareBits all{true, true, true};
  if (Plat_FileOpenConflicts(PlatFileId{st.st_dev, st.st_ino}, del, all)) return false;
  int fd = open(linuxPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return true;
  bool ok = !OtherProcessConflicts(fd, del, all);
  close(fd);
  return ok;
}

bool Plat_FileIsOpen(PlatFileId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.files.find(id);
  return it != r.files.end() && !it->second.opens.empty();
}

void Plat_FileMappingAdded(PlatFileId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  r.files[id].mappings++;
}

void Plat_FileMappingRemoved(PlatFileId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.files.find(id);
  if (it == r.files.end()) return;
  --it->second.mappings;
  ReleaseIfUnused(r, it);
}

bool Plat_FileIsMapped(PlatFileId id) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.files.find(id);
  return it != r.files.end() && it->second.mappings > 0;
}

bool Plat_FileLockRange(PlatFile* f, uint64_t offset, uint64_t length) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.files.find(f->id);
  if (it == r.files.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  for (const LockedRange& l : it->second.locks) {
    if (Overlaps(offset, length, l.offset, l.length)) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return false;
    }
  }
  struct flock fl = {};
  if (length && OsRange(offset, length, &fl)) {
    fl.l_type = f->canWrite ? F_WRLCK : F_RDLCK;
    if (fcntl(f->fd, F_OFD_SETLK, &fl) != 0 && (errno == EAGAIN || errno == EACCES)) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return false;
    }
  }
  it->second.locks.push_back(LockedRange{f, offset, length});
  r.lockedRanges.fetch_add(1, std::memory_order_release);
  return true;
}

bool Plat_FileUnlockRange(PlatFile* f, uint64_t offset, uint64_t length) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.files.find(f->id);
  if (it != r.files.end()) {
    auto& locks = it->second.locks;
    for (auto l = locks.begin(); l != locks.end(); ++l) {
      if (l->owner == f && l->offset == offset && l->length == length) {
        locks.erase(l);
        r.lockedRanges.fetch_sub(1, std::memory_order_release);
        struct flock fl = {};
        if (length && OsRange(offset, length, &fl)) {
          fl.l_type = F_UNLCK;
          (void)fcntl(f->fd, F_OFD_SETLK, &fl);
        }
        return true;
      }
    }
  }
  SetLastError(ERROR_NOT_LOCKED);
  return false;
}

bool Plat_FileRangeLockedByOther(const PlatFile* f, uint64_t offset, uint64_t length) {
  Registry& r = TheRegistry();
  if (r.lockedRanges.load(std::memory_order_acquire) == 0) return false;
  std::lock_guard<std::mutex> g(r.lock);
  auto it = r.files.find(f->id);
  if (it == r.files.end()) return false;
  for (const LockedRange& l : it->second.locks)
    if (l.owner != f && Overlaps(offset, length, l.offset, l.length)) return true;
  return false;
}

std::shared_ptr<PlatFile> Plat_FileFromHandle(HANDLE h) {
  return Plat_HandleGetAs<PlatFile>(h, PlatObjectKind::File);
}
