/*
 * Implements file mappings on top of mmap. Creating or opening yields a Mapping, which handles and
 * views share; the name table holds it only weakly, so a mapping ends with its last handle or
 * view. Named page-file memory is a POSIX shared-memory object on which each user holds a shared
 * flock, and that lock serves as the count of users across processes. One mutex guards the name
 * and view tables of this process. Mapping a view records its address, which unmapping and
 * flushing later look up.
 */
#include "platform/files/filemapping.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/files/fileobject_internal.h"
#include "platform/threads/clock.h"

namespace {

// Owns what the views are mapped from: either an open PlatFile or a descriptor of its own, never
// both. Descriptor() picks the one in use.
class Mapping : public PlatObject {
 public:
  Mapping() : PlatObject(PlatObjectKind::FileMapping) {}
  ~Mapping() override;

  int fd = -1;  // own descriptor (page-file memory); file mappings use file->fd
  std::shared_ptr<PlatFile> file;
  bool countedOnFile = false;  // entered as a mapping of `file`
  uint64_t size = 0;
  bool writable = false;
  bool copyOnWrite = false;
  bool executable = false;
  std::string sharedName;  // set for named page-file memory
  std::u16string name;

  int Descriptor() const { return file ? file->fd : fd; }
};

// The strong reference keeps the mapping, and with it the shared lock on named memory, after the
// caller has closed the handle.
struct View {
  size_t length;
  std::shared_ptr<Mapping> mapping;
};

// `lock` guards both maps. Views are keyed by start address, so the ordering lets ViewOf find the
// view around an inner address.
struct State {
  std::mutex lock;
  std::map<std::u16string, std::weak_ptr<Mapping>> byName;
  std::map<uintptr_t, View> views;
};

// Allocated once and not destroyed, so it still works for calls made while static objects are torn
// down at exit.
State& TheState() {
  static auto* s = new State;
  return *s;
}

// "Local\" is the namespace an unprefixed name lives in already.
std::u16string NormalName(LPCWSTR name) {
  std::u16string n(name);
  // Six is the length of the prefix, so "Local\abc" and "abc" become the same key. The match is
  // case-sensitive.
  if (n.starts_with(u"Local\\")) n.erase(0, 6);
  return n;
}

// Tells whether the name still leads to the object behind fd. A name can be unlinked and made
// again while an old descriptor stays open; device and inode reveal that.
bool SameObject(int fd, const std::string& sharedName) {
  int again = shm_open(sharedName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (again < 0) return false;
  struct stat a, b;
  bool same = fstat(fd, &a) == 0 && fstat(again, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
  close(again);
  return same;
}

// A shared-memory object nobody holds and that was not made just now was
// left by processes that died: its name is free again.
bool Abandoned(int fd) {
  // An exclusive lock is granted only when no other open description holds a lock, so success
  // means there are no other users.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
  struct stat st;
  // The age test spares a creator that has made the object but not yet taken its shared lock. With
  // a change time of 100 s the object is still young at 102 and old from 103. A young one gets the
  // lock turned back into a shared one.
  bool old = fstat(fd, &st) == 0 && st.st_ctim.tv_sec + 2 < time(nullptr);
  if (!old) flock(fd, LOCK_SH);
  return old;
}

// Opens an existing shared object and joins its users. -1 when the name is
// free (errno ENOENT) or cannot be opened.
int JoinShared(const std::string& sharedName, bool write, bool* abandoned) {
  *abandoned = false;
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fd = shm_open(sharedName.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    // A refused write falls back to reading; callers learn the real mode from F_GETFL.
    if (fd < 0 && errno == EACCES && write) fd = shm_open(sharedName.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (Abandoned(fd)) {
      *abandoned = true;
      // The name goes while the exclusive lock is still held. ENOENT then tells the caller that
      // the name is free.
      shm_unlink(sharedName.c_str());
      close(fd);
      errno = ENOENT;
      return -1;
    }
    // The lock must come before the identity check: until it is held, the last user may still
    // unlink the name, leaving this descriptor on an object nobody else can find.
    if (flock(fd, LOCK_SH) == 0 && SameObject(fd, sharedName)) {
      // The creator sizes the object right after making it.
      struct stat st;
      // Waits up to 200 rounds of 1 ms for a size other than zero.
      for (int wait = 0; wait < 200 && fstat(fd, &st) == 0 && st.st_size == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return fd;
    }
    close(fd);  // removed by its last user meanwhile: look again
  }
  errno = ENOENT;
  return -1;
}

Mapping::~Mapping() {
  // Runs while `file` is still set, since its id is needed; the flag pairs this with exactly one
  // Plat_FileMappingAdded.
  if (countedOnFile) Plat_FileMappingRemoved(file->id);
  if (fd >= 0) {
    // The last user removes the name, unless it names a newer object.
    if (!sharedName.empty() && flock(fd, LOCK_EX | LOCK_NB) == 0 && SameObject(fd, sharedName))
      shm_unlink(sharedName.c_str());
    close(fd);
  }
}

// Mixes in the low byte, then the high byte of each unit, wrapping modulo 2^64. Processes meet
// under a name only if they compute the same value, so a change here separates old and new
// programs.
uint64_t Hash64(std::u16string_view s, uint64_t h) {
  for (char16_t c : s) {
    h ^= static_cast<uint64_t>(c & 0xFF);
    h *= 1099511628211ULL;
    h ^= static_cast<uint64_t>(c >> 8);
    h *= 1099511628211ULL;
  }
  return h;
}

// Enters a named mapping, forgetting names whose mappings are gone.
void RememberName(State& s, const std::shared_ptr<Mapping>& m) {
  // Keeps the table from growing with dead names. The caller holds the state lock.
  std::erase_if(s.byName, [](const auto& e) { return e.second.expired(); });
  s.byName[m->name] = m;
}

HANDLE Publish(std::shared_ptr<Mapping> m, bool existed) {
  HANDLE h = Plat_HandleCreate(std::move(m));
  // Set after the handle is made, so nothing done there can hide whether the mapping existed.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

}  // namespace

std::string Plat_MappingSharedName(std::u16string_view name) {
  char buf[96];
  // Two hashes with different seeds give 32 hex digits. With a uid of ten digits the text takes 53
  // characters, well within the buffer.
  snprintf(buf, sizeof buf, "/tarn.%u.map.%016llx%016llx", static_cast<unsigned>(getuid()),
           static_cast<unsigned long long>(Hash64(name, 1469598103934665603ULL)),
           static_cast<unsigned long long>(Hash64(name, 0x84222325CBF29CE4ULL)));
  return buf;
}

extern "C" HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                                     DWORD maximumSizeLow, LPCWSTR name) {
  // Declared before the lock guard, so on an early return the guard unlocks first and the
  // destructor runs without the lock.
  auto m = std::make_shared<Mapping>();
  // The mask drops the SEC_ flags, which lie in the high bits and have no effect here.
  switch (protect & 0xFF) {
    case PAGE_READONLY: break;
    case PAGE_EXECUTE_READ: m->executable = true; break;
    case PAGE_READWRITE: m->writable = true; break;
    case PAGE_EXECUTE_READWRITE: m->writable = m->executable = true; break;
    case PAGE_WRITECOPY: m->copyOnWrite = true; break;
    case PAGE_EXECUTE_WRITECOPY: m->copyOnWrite = m->executable = true; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
  uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  State& s = TheState();
  // Held from the name lookup until RememberName, so two threads cannot both create the same name.
  std::unique_lock<std::mutex> g(s.lock);
  if (name && *name) {
    m->name = NormalName(name);
    auto it = s.byName.find(m->name);
    if (it != s.byName.end()) {
      // An expired entry falls through and is created anew. A live one is returned as it is,
      // whatever size and protection were asked for.
      if (auto existing = it->second.lock()) {
        g.unlock();
        return Publish(existing, true);
      }
    }
  }

  if (file != INVALID_HANDLE_VALUE) {
    m->file = Plat_FileFromHandle(file);
    if (!m->file) return nullptr;
    // Copy-on-write needs only read access, because its changes never reach the file.
    if (!m->file->canRead || ((m->writable) && !m->file->canWrite)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    struct stat st;
    if (fstat(m->file->fd, &st) != 0) {
      Plat_SetLastErrorFromErrno(errno);
      return nullptr;
    }
    uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    if (size == 0) {
      if (fileSize == 0) {
        SetLastError(ERROR_FILE_INVALID);
        return nullptr;
      }
      size = fileSize;
    } else if (size > fileSize) {
      if (!m->writable) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
      // Growing happens at once: a 4096-byte file mapped with size 65536 is 65536 bytes long from
      // here on. The limit check keeps the cast to the signed off_t from overflowing.
      if (size > static_cast<uint64_t>(INT64_MAX) || ftruncate(m->file->fd, static_cast<off_t>(size)) != 0) {
        SetLastError(ERROR_DISK_FULL);
        return nullptr;
      }
    }
    m->size = size;
    Plat_FileMappingAdded(m->file->id);
    m->countedOnFile = true;
  } else {
    if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    bool existed = false;
    if (!m->name.empty()) {
      m->sharedName = Plat_MappingSharedName(m->name);
      // O_EXCL lets one process create the object; the others get EEXIST and join it. ENOENT from
      // joining means the name has just become free, so creation is tried again, up to eight
      // rounds.
      for (int attempt = 0; attempt < 8 && m->fd < 0; ++attempt) {
        m->fd = shm_open(m->sharedName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m->fd >= 0) {
          // The shared lock comes before the size, so processes that find the object still empty
          // already see it in use.
          if (flock(m->fd, LOCK_SH) != 0 || ftruncate(m->fd, static_cast<off_t>(size)) != 0) {
            Plat_SetLastErrorFromErrno(errno);
            return nullptr;  // the destructor removes the half-made object
          }
          break;
        }
        if (errno != EEXIST) break;
        bool abandoned;
        m->fd = JoinShared(m->sharedName, true, &abandoned);
        if (m->fd >= 0) existed = true;
        else if (errno != ENOENT) break;
      }
      if (m->fd < 0) {
        Plat_SetLastErrorFromErrno(errno);
        return nullptr;
      }
      struct stat st;
      // The creator's size wins: asking for 4096 bytes of an existing 65536-byte object gives
      // 65536.
      if (existed && fstat(m->fd, &st) == 0) size = static_cast<uint64_t>(st.st_size);
      if (existed) {
        int flags = fcntl(m->fd, F_GETFL);
        if ((flags & O_ACCMODE) == O_RDONLY) m->writable = false;
      }
    } else {
      m->fd = memfd_create("tarn.map", MFD_CLOEXEC);
      if (m->fd < 0 || ftruncate(m->fd, static_cast<off_t>(size)) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
      }
    }
    m->size = size;
    if (!m->name.empty()) RememberName(s, m);
    g.unlock();
    return Publish(m, existed);
  }
  // Named file mappings enter only this process's table; no shared-memory object is made for them.
  if (!m->name.empty()) RememberName(s, m);
  g.unlock();
  return Publish(m, false);
}

extern "C" HANDLE OpenFileMappingW(DWORD access, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string n = NormalName(name);
  State& s = TheState();
  std::unique_lock<std::mutex> g(s.lock);
  auto it = s.byName.find(n);
  if (it != s.byName.end()) {
    if (auto existing = it->second.lock()) {
      if ((access & FILE_MAP_WRITE) && !existing->writable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
      }
      g.unlock();
      return Publish(existing, false);
    }
  }
  auto m = std::make_shared<Mapping>();
  m->name = n;
  m->sharedName = Plat_MappingSharedName(n);
  bool abandoned;
  // Write access is tried even for a read-only request, because later openers in this process
  // share this Mapping and may want to write.
  m->fd = JoinShared(m->sharedName, true, &abandoned);
  if (m->fd < 0) {
    SetLastError(errno == ENOENT ? ERROR_FILE_NOT_FOUND : Plat_Win32ErrorFromErrno(errno));
    return nullptr;
  }
  m->writable = (fcntl(m->fd, F_GETFL) & O_ACCMODE) == O_RDWR;
  if ((access & FILE_MAP_WRITE) && !m->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st;
  // A size of 0 after a failed fstat makes MapViewOfFileEx refuse every view.
  m->size = fstat(m->fd, &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  RememberName(s, m);
  g.unlock();
  return Publish(m, false);
}

extern "C" LPVOID MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                                  LPVOID address) {
  auto m = Plat_HandleGetAs<Mapping>(mapping, PlatObjectKind::FileMapping);
  if (!m) return nullptr;
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  if (offset % PLAT_ALLOCATION_GRANULARITY) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  // Testing the offset first keeps the subtraction from wrapping. With size 100000 and offset
  // 65536, 34464 bytes remain, so a request for 40000 is refused.
  if (offset >= m->size || bytes > m->size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (bytes == 0) bytes = static_cast<SIZE_T>(m->size - offset);
  // Compared for equality, not as a bit: FILE_MAP_ALL_ACCESS contains the FILE_MAP_COPY bit too,
  // and a bit test would turn such views into private copies.
  bool copy = access == FILE_MAP_COPY || m->copyOnWrite;
  bool write = (access & FILE_MAP_WRITE) && !copy;
  if (write && !m->writable) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int prot = PROT_READ;
  if (write || copy) prot |= PROT_WRITE;
  if ((access & FILE_MAP_EXECUTE) && m->executable) prot |= PROT_EXEC;
  void* p = mmap(address, bytes, prot, copy ? MAP_PRIVATE : MAP_SHARED, m->Descriptor(), static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Without MAP_FIXED the address is only a hint, so the kernel may choose another place when it
  // is taken; that view is undone.
  if (address && p != address) {
    munmap(p, bytes);
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  State& s = TheState();
  std::lock_guard<std::mutex> g(s.lock);
  s.views[reinterpret_cast<uintptr_t>(p)] = View{bytes, m};
  return p;
}

extern "C" LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  return MapViewOfFileEx(mapping, access, offsetHigh, offsetLow, bytes, nullptr);
}

namespace {

// Takes the last view starting at or below the address and checks that it reaches that far. A view
// at 0x10000 of length 0x1000 holds 0x10800 but not 0x11000. The caller holds the state lock.
std::map<uintptr_t, View>::iterator ViewOf(State& s, LPCVOID address) {
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  auto it = s.views.upper_bound(a);
  if (it == s.views.begin()) return s.views.end();
  --it;
  return a < it->first + it->second.length ? it : s.views.end();
}

}  // namespace

extern "C" BOOL UnmapViewOfFile(LPCVOID address) {
  std::shared_ptr<Mapping> keep;  // released after the lock: it may close files
  State& s = TheState();
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto it = ViewOf(s, address);
    if (it == s.views.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    // Any address inside the view releases all of it. Unmapping and erasing share one lock hold:
    // another thread may get this address from mmap at once, but can record it only after the old
    // entry is gone.
    munmap(reinterpret_cast<void*>(it->first), it->second.length);
    keep = std::move(it->second.mapping);
    s.views.erase(it);
  }
  return TRUE;
}

extern "C" BOOL FlushViewOfFile(LPCVOID address, SIZE_T bytes) {
  State& s = TheState();
  std::lock_guard<std::mutex> g(s.lock);
  auto it = ViewOf(s, address);
  if (it == s.views.end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  uintptr_t viewEnd = it->first + it->second.length;
  // Comparing with the bytes left, rather than adding first, avoids overflow in a + bytes.
  uintptr_t end = bytes == 0 || bytes > viewEnd - a ? viewEnd : a + bytes;
  // msync wants a page-aligned start. With 4096-byte pages 0x12345 becomes 0x12000, which cannot
  // fall before the view, as views start on a page.
  uintptr_t start = a & ~(page - 1);
  if (msync(reinterpret_cast<void*>(start), end - start, MS_SYNC) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
