#include "platform/threads/named_object_internal.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/lasterror.h"
#include "platform/threads/clock.h"
#include "platform/threads/thread_internal.h"
#include "platform/unicode.h"

namespace {

enum class Kind : uint32_t { Event = 1, Semaphore = 2, Mutex = 3 };

constexpr uint32_t kReady = 0x544E5331;  // set once the block is initialised
constexpr int kMaxUsers = 64;
constexpr size_t kMaxName = MAX_PATH;

// One process's use of a block. The start time tells a live process from a
// later one that got the same id. A process may briefly map a block twice
// (one mapping closing while another opens), hence the count.
struct User {
  int32_t pid;
  uint32_t mappings;
  uint64_t startTime;
};

// The shared-memory block. It is only ever read by this same library, in
// this build, on this machine, so it keeps the native layout.
struct Block {
  std::atomic<uint32_t> ready;
  Kind kind;
  pthread_mutex_t lock;  // robust, process-shared: guards what follows
  // Counts changes; waiters sleep on it (a futex). A condition variable
  // would keep a killed waiter in its bookkeeping, and the next broadcast
  // would wait for it for ever.
  std::atomic<uint32_t> changes;
  uint32_t dead;         // unlinked: a process that opened it late must retry
  uint32_t nameLength;
  uint32_t blocked;  // threads asleep in a wait on this object alone
  char16_t name[kMaxName];
  User users[kMaxUsers];
  // Event
  uint32_t signalled;
  uint32_t manualReset;
  uint64_t pulseGeneration;
  uint32_t pulseLeft;  // waiters of an older generation still to let through
  // Semaphore
  int32_t count;
  int32_t maximum;
  // Mutex: held by the owning thread for as long as it owns the mutex.
  pthread_mutex_t owner;  // robust, recursive, process-shared
  uint32_t abandoned;     // written by the holder of `owner` only
  uint32_t depth;
  std::atomic<int32_t> ownerPid;
  std::atomic<uint32_t> ownerTid;
};

uint64_t StartTimeOf(int pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  // Field 22; the command name (field 2) may hold spaces, so count from the
  // last ')'.
  const char* p = std::strrchr(buf, ')');
  if (!p) return 0;
  int field = 2;
  for (++p; *p && field < 22; ++p)
    if (*p == ' ') ++field;
  return std::strtoull(p, nullptr, 10);
}

bool Alive(const User& u) {
  if (u.pid <= 0) return false;
  if (kill(u.pid, 0) != 0 && errno == ESRCH) return false;
  uint64_t st = StartTimeOf(u.pid);
  return st == 0 || st == u.startTime;
}

uint64_t OurStartTime() {
  static uint64_t st = StartTimeOf(getpid());
  return st;
}

void LockRobust(pthread_mutex_t* m) {
  if (pthread_mutex_lock(m) == EOWNERDEAD) pthread_mutex_consistent(m);
}

void InitState(Block* b, Kind kind, LPCWSTR name, size_t nameLength) {
  b->kind = kind;
  b->dead = 0;
  b->blocked = 0;
  b->nameLength = static_cast<uint32_t>(nameLength);
  std::memset(b->name, 0, sizeof b->name);
  std::memcpy(b->name, name, nameLength * sizeof(char16_t));
  std::memset(b->users, 0, sizeof b->users);
  b->signalled = 0;
  b->manualReset = 0;
  b->pulseGeneration = 0;
  b->pulseLeft = 0;
  b->count = 0;
  b->maximum = 0;
  b->abandoned = 0;
  b->depth = 0;
  b->ownerPid.store(0);
  b->ownerTid.store(0);
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutexattr_settype(&ma, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&b->owner, &ma);
  pthread_mutexattr_destroy(&ma);
}

void InitBlock(Block* b, Kind kind, LPCWSTR name, size_t nameLength) {
  pthread_mutexattr_t ma;
  pthread_mutexattr_init(&ma);
  pthread_mutexattr_setpshared(&ma, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&ma, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&b->lock, &ma);
  pthread_mutexattr_destroy(&ma);
  b->changes.store(0);
  InitState(b, kind, name, nameLength);
}

// With the block's lock held; false when every slot is taken.
bool AddUser(Block* b) {
  const int pid = getpid();
  for (User& u : b->users)
    if (u.pid == pid) {
      ++u.mappings;
      return true;
    }
  for (User& u : b->users)
    if (u.pid == 0) {
      u.pid = pid;
      u.mappings = 1;
      u.startTime = OurStartTime();
      return true;
    }
  return false;
}

// With the block's lock held: forgets processes that died; true when a live
// process still uses the block.
bool PruneUsers(Block* b) {
  bool any = false;
  for (User& u : b->users) {
    if (u.pid == 0) continue;
    if (Alive(u)) any = true;
    else u = User{};
  }
  return any;
}

// A mapped block, one per name and process.
class Mapping {
 public:
  Mapping(std::string key, Block* block) : key_(std::move(key)), block_(block) {}
  ~Mapping() {
    Block* b = block_;
    LockRobust(&b->lock);
    const int pid = getpid();
    for (User& u : b->users)
      if (u.pid == pid && --u.mappings == 0) u = User{};
    if (!PruneUsers(b)) {
      b->dead = 1;
      shm_unlink(key_.c_str());
    }
    pthread_mutex_unlock(&b->lock);
    // A mutex a thread of ours still owns stays mapped: the system's list of
    // robust mutexes held by that thread points into the block.
    if (b->kind == Kind::Mutex && b->ownerPid.load() == pid) return;
    munmap(b, sizeof(Block));
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  Block* block() const { return block_; }
  const std::string& key() const { return key_; }

 private:
  std::string key_;
  Block* block_;
};

void Sleep1ms() {
  timespec ts{0, 1000000L};
  nanosleep(&ts, nullptr);
}

// Absolute CLOCK_MONOTONIC time `ms` from now.
// Wakes every thread asleep on a block's change count (any process).
void WakeChanged(std::atomic<uint32_t>* changes) {
  changes->fetch_add(1);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(changes), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Sleeps while the change count still reads `seen` (a relative timeout, or
// none).
void SleepUnchanged(std::atomic<uint32_t>* changes, uint32_t seen, const timespec* timeout) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(changes), FUTEX_WAIT, seen, timeout, nullptr, 0);
}

struct Init {
  bool manualReset = false;
  bool initialState = false;
  LONG initialCount = 0;
  LONG maximumCount = 1;
};

void ApplyInit(Block* b, const Init& init) {
  b->manualReset = init.manualReset;
  b->signalled = init.initialState;
  b->count = init.initialCount;
  b->maximum = init.maximumCount;
}

std::u16string Normalise(LPCWSTR name) {
  std::u16string n(name);
  // This system has one session: the session prefixes name the same place.
  for (const char16_t* prefix : {u"Local\\", u"Global\\"}) {
    size_t len = std::char_traits<char16_t>::length(prefix);
    if (n.size() >= len && n.compare(0, len, prefix) == 0) return n.substr(len);
  }
  return n;
}

// Maps the block for a name, creating it when asked. Null with the last
// error set on failure.
std::shared_ptr<Mapping> MapBlock(const std::u16string& name, Kind kind, bool create, const Init& init,
                                  bool* existed) {
  const std::string key = Plat_SharedObjectName(name.c_str());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (create) {
      int fd = shm_open(key.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
      if (fd >= 0) {
        if (ftruncate(fd, sizeof(Block)) != 0) {
          int err = errno;
          close(fd);
          shm_unlink(key.c_str());
          Plat_SetLastErrorFromErrno(err);
          return nullptr;
        }
        void* p = mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (p == MAP_FAILED) {
          int err = errno;
          shm_unlink(key.c_str());
          Plat_SetLastErrorFromErrno(err);
          return nullptr;
        }
        Block* b = static_cast<Block*>(p);
        InitBlock(b, kind, name.data(), name.size());
        ApplyInit(b, init);
        AddUser(b);  // a fresh block has room
        b->ready.store(kReady, std::memory_order_release);
        *existed = false;
        return std::make_shared<Mapping>(key, b);
      }
      if (errno != EEXIST) {
        Plat_SetLastErrorFromErrno(errno);
        return nullptr;
      }
    }
    int fd = shm_open(key.c_str(), O_RDWR, 0600);
    if (fd < 0) {
      if (errno == ENOENT) {
        if (!create) {
          SetLastError(ERROR_FILE_NOT_FOUND);
          return nullptr;
        }
        continue;  // removed between our two calls: create it
      }
      Plat_SetLastErrorFromErrno(errno);
      return nullptr;
    }
    // The creator may still be setting the block up.
    struct stat st {};
    bool sized = false;
    for (int i = 0; i < 1000 && !(sized = fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(Block)));
         ++i)
      Sleep1ms();
    void* p = sized ? mmap(nullptr, sizeof(Block), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    close(fd);
    if (p == MAP_FAILED) {
      // A creator that died half-way leaves a block nobody can use.
      if (!sized) shm_unlink(key.c_str());
      continue;
    }
    Block* b = static_cast<Block*>(p);
    bool ready = false;
    for (int i = 0; i < 1000 && !(ready = b->ready.load(std::memory_order_acquire) == kReady); ++i) Sleep1ms();
    if (!ready) {
      munmap(b, sizeof(Block));
      shm_unlink(key.c_str());
      continue;
    }
    LockRobust(&b->lock);
    if (b->dead) {
      pthread_mutex_unlock(&b->lock);
      munmap(b, sizeof(Block));
      Sleep1ms();
      continue;
    }
    if (b->nameLength != name.size() || std::memcmp(b->name, name.data(), name.size() * sizeof(char16_t)) != 0) {
      // Another name with the same hash.
      pthread_mutex_unlock(&b->lock);
      munmap(b, sizeof(Block));
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    bool fresh = false;
    if (!PruneUsers(b)) {
      // Every process that used it has died without closing it.
      if (!create) {
        b->dead = 1;
        shm_unlink(key.c_str());
        pthread_mutex_unlock(&b->lock);
        munmap(b, sizeof(Block));
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
      }
      InitState(b, kind, name.data(), name.size());
      ApplyInit(b, init);
      fresh = true;
    }
    if (b->kind != kind) {
      pthread_mutex_unlock(&b->lock);
      munmap(b, sizeof(Block));
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    if (!AddUser(b)) {
      pthread_mutex_unlock(&b->lock);
      munmap(b, sizeof(Block));
      SetLastError(ERROR_TOO_MANY_OPEN_FILES);
      return nullptr;
    }
    pthread_mutex_unlock(&b->lock);
    *existed = !fresh;
    return std::make_shared<Mapping>(key, b);
  }
  SetLastError(ERROR_GEN_FAILURE);
  return nullptr;
}

// Objects of this process by block name, so that the same name gives the
// same object.
std::mutex& CacheLock() {
  static auto* m = new std::mutex;
  return *m;
}
std::map<std::string, std::weak_ptr<PlatWaitable>>& Cache() {
  static auto* c = new std::map<std::string, std::weak_ptr<PlatWaitable>>;
  return *c;
}

// Shared behaviour of the three kinds over a mapped block.
template <class Base>
class Shared : public Base {
 public:
  explicit Shared(std::shared_ptr<Mapping> m) : map_(std::move(m)), b_(map_->block()) {}
  bool IsShared() const override { return true; }
  const std::string& SharedKey() const override { return map_->key(); }
  size_t SharedBlockedWaiters() override {
    Lock();
    size_t n = b_->blocked;
    Unlock();
    return n;
  }

 protected:
  void Lock() { LockRobust(&b_->lock); }
  void Unlock() { pthread_mutex_unlock(&b_->lock); }
  // Sleeps until the block changes, with its lock held on entry and on
  // return; false at the deadline.
  bool WaitForChange(int64_t deadlineMs, bool infinite) {
    timespec timeout{};
    if (!infinite) {
      int64_t left = deadlineMs - Plat_NowMs();
      if (left <= 0) return false;
      timeout.tv_sec = left / 1000;
      timeout.tv_nsec = (left % 1000) * 1000000;
    }
    ++b_->blocked;
    uint32_t seen = b_->changes.load();
    Unlock();
    SleepUnchanged(&b_->changes, seen, infinite ? nullptr : &timeout);
    Lock();
    --b_->blocked;
    return true;
  }
  // The whole of a single-object wait on an event or semaphore.
  DWORD WaitWithCondition(DWORD tid, DWORD timeoutMs) {
    const int64_t deadline = Plat_NowMs() + timeoutMs;
    Lock();
    uint64_t token = this->BeginWait();
    for (;;) {
      if (this->Check(tid, token) != PlatWaitCheck::NotReady) {
        this->Commit(tid, token);
        Unlock();
        return WAIT_OBJECT_0;
      }
      if (timeoutMs == 0 || !WaitForChange(deadline, timeoutMs == INFINITE)) {
        Unlock();
        return WAIT_TIMEOUT;
      }
    }
  }

  std::shared_ptr<Mapping> map_;
  Block* b_;
};

class SharedEvent : public Shared<PlatEvent> {
 public:
  using Shared::Shared;
  void LockShared() override { Lock(); }
  void UnlockShared() override { Unlock(); }
  uint64_t BeginWait() override { return b_->pulseGeneration; }
  PlatWaitCheck Check(DWORD, uint64_t token) override {
    return b_->signalled || (token != b_->pulseGeneration && b_->pulseLeft > 0) ? PlatWaitCheck::Ready
                                                                                 : PlatWaitCheck::NotReady;
  }
  void Commit(DWORD, uint64_t) override {
    if (b_->manualReset) return;
    if (b_->signalled) b_->signalled = 0;
    else if (b_->pulseLeft > 0) --b_->pulseLeft;
  }
  DWORD WaitAlone(DWORD tid, DWORD timeoutMs) override { return WaitWithCondition(tid, timeoutMs); }
  void Set() override {
    Lock();
    b_->signalled = 1;
    WakeChanged(&b_->changes);
    Unlock();
  }
  void Reset() override {
    Lock();
    b_->signalled = 0;
    Unlock();
  }
  void Pulse() override {
    Lock();
    b_->signalled = 0;
    ++b_->pulseGeneration;
    b_->pulseLeft = b_->manualReset ? UINT32_MAX : 1;
    WakeChanged(&b_->changes);
    Unlock();
  }
};

class SharedSemaphore : public Shared<PlatSemaphore> {
 public:
  using Shared::Shared;
  void LockShared() override { Lock(); }
  void UnlockShared() override { Unlock(); }
  PlatWaitCheck Check(DWORD, uint64_t) override {
    return b_->count > 0 ? PlatWaitCheck::Ready : PlatWaitCheck::NotReady;
  }
  void Commit(DWORD, uint64_t) override { --b_->count; }
  DWORD WaitAlone(DWORD tid, DWORD timeoutMs) override { return WaitWithCondition(tid, timeoutMs); }
  bool Release(LONG n, LONG* previous) override {
    Lock();
    if (n > b_->maximum - b_->count) {
      Unlock();
      SetLastError(ERROR_TOO_MANY_POSTS);
      return false;
    }
    if (previous) *previous = b_->count;
    b_->count += n;
    WakeChanged(&b_->changes);
    Unlock();
    return true;
  }
};

class SharedMutex : public Shared<PlatMutex> {
 public:
  using Shared::Shared;
  // Ownership is the robust mutex itself: trying it takes it.
  PlatWaitCheck Check(DWORD, uint64_t) override { return Took(pthread_mutex_trylock(&b_->owner)); }
  void Commit(DWORD tid, uint64_t) override {
    b_->abandoned = 0;
    if (b_->depth++ == 0) {
      b_->ownerPid.store(getpid());
      b_->ownerTid.store(tid);
    }
  }
  void Cancel() override { pthread_mutex_unlock(&b_->owner); }
  // Tries the mutex again whenever a holder in any process releases it, and
  // every 100 ms besides, since an owner that dies releases it silently.
  DWORD WaitAlone(DWORD tid, DWORD timeoutMs) override {
    const int64_t deadline = Plat_NowMs() + timeoutMs;
    Lock();
    for (;;) {
      PlatWaitCheck c = Check(tid, 0);
      if (c != PlatWaitCheck::NotReady) {
        Unlock();
        Commit(tid, 0);
        return c == PlatWaitCheck::Abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
      }
      int64_t slice = 100;
      if (timeoutMs != INFINITE) {
        int64_t left = deadline - Plat_NowMs();
        if (left <= 0 || timeoutMs == 0) {
          Unlock();
          return WAIT_TIMEOUT;
        }
        if (left < slice) slice = left;
      }
      WaitForChange(Plat_NowMs() + slice, false);
    }
  }
  bool Release() override {
    if (b_->ownerPid.load() != getpid() || b_->ownerTid.load() != GetCurrentThreadId()) {
      SetLastError(ERROR_NOT_OWNER);
      return false;
    }
    if (--b_->depth == 0) {
      b_->ownerTid.store(0);
      b_->ownerPid.store(0);
    }
    pthread_mutex_unlock(&b_->owner);
    Lock();
    WakeChanged(&b_->changes);
    Unlock();
    return true;
  }

 private:
  PlatWaitCheck Took(int err) {
    if (err == EOWNERDEAD) {
      // The owner ended while holding it: we own it now, abandoned.
      pthread_mutex_consistent(&b_->owner);
      b_->abandoned = 1;
      b_->depth = 0;
      b_->ownerPid.store(0);
      b_->ownerTid.store(0);
      return PlatWaitCheck::Abandoned;
    }
    if (err != 0) return PlatWaitCheck::NotReady;
    return b_->abandoned ? PlatWaitCheck::Abandoned : PlatWaitCheck::Ready;
  }
};

template <class T, class Made>
std::shared_ptr<T> Named(LPCWSTR rawName, Kind kind, bool create, const Init& init, bool* existed, Made made) {
  if (!rawName || !*rawName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string name = Normalise(rawName);
  if (name.size() > kMaxName) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(CacheLock());
  const std::string key = Plat_SharedObjectName(name.c_str());
  auto it = Cache().find(key);
  if (it != Cache().end()) {
    if (PlatObjectRef o = it->second.lock()) {
      auto kindOf = kind == Kind::Event       ? PlatObjectKind::Event
                    : kind == Kind::Semaphore ? PlatObjectKind::Semaphore
                                              : PlatObjectKind::Mutex;
      if (o->kind() != kindOf) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      *existed = true;
      return std::static_pointer_cast<T>(o);
    }
  }
  auto mapping = MapBlock(name, kind, create, init, existed);
  if (!mapping) return nullptr;
  std::shared_ptr<T> object = made(std::move(mapping));
  Cache()[key] = object;
  return object;
}

}  // namespace

std::string Plat_SharedObjectName(LPCWSTR name) {
  // FNV-1a over the UTF-16 code units: the result has only hex digits, so no
  // name can reach outside the shared-memory namespace.
  uint64_t h = 0xcbf29ce484222325ull;
  for (const WCHAR* p = name; *p; ++p) {
    h ^= static_cast<uint16_t>(*p) & 0xFF;
    h *= 0x100000001b3ull;
    h ^= static_cast<uint16_t>(*p) >> 8;
    h *= 0x100000001b3ull;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "/tarn.%u.sync.%016llx", static_cast<unsigned>(getuid()),
                static_cast<unsigned long long>(h));
  return buf;
}

std::shared_ptr<PlatEvent> Plat_NamedEvent(LPCWSTR name, bool create, bool manualReset, bool initialState,
                                           bool* existed) {
  Init init;
  init.manualReset = manualReset;
  init.initialState = initialState;
  return Named<PlatEvent>(name, Kind::Event, create, init, existed,
                          [](std::shared_ptr<Mapping> m) { return std::make_shared<SharedEvent>(std::move(m)); });
}

std::shared_ptr<PlatSemaphore> Plat_NamedSemaphore(LPCWSTR name, bool create, LONG initialCount, LONG maximumCount,
                                                   bool* existed) {
  Init init;
  init.initialCount = initialCount;
  init.maximumCount = maximumCount;
  return Named<PlatSemaphore>(name, Kind::Semaphore, create, init, existed, [](std::shared_ptr<Mapping> m) {
    return std::make_shared<SharedSemaphore>(std::move(m));
  });
}

std::shared_ptr<PlatMutex> Plat_NamedMutex(LPCWSTR name, bool create, bool initialOwner, bool* existed) {
  auto m = Named<PlatMutex>(name, Kind::Mutex, create, Init{}, existed, [](std::shared_ptr<Mapping> map) {
    return std::make_shared<SharedMutex>(std::move(map));
  });
  // An existing mutex is not taken: its owner is whoever took it.
  if (m && initialOwner && !*existed) {
    DWORD tid = GetCurrentThreadId();
    PlatWaitCheck c = m->Check(tid, 0);
    if (c != PlatWaitCheck::NotReady) m->Commit(tid, 0);
  }
  return m;
}
