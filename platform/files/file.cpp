#include "platform/files/file.h"
#include "platform/files/faultinject.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "platform/files/fileobject_internal.h"
#include "platform/files/filestat_internal.h"
#include "platform/files/pathmap.h"
#include "platform/threads/sync.h"

// OVERLAPPED.Internal holds an NT-style status; errors other than the end of
// the file are kept as an application-defined status carrying the Win32 code.
constexpr ULONG_PTR kWin32ErrorStatus = 0xE0000000u;

PLATAPI void Plat_FileCompleteOverlapped(LPOVERLAPPED ov, DWORD error, DWORD count) {
  // The event is taken first: once the status shows the transfer done, its
  // owner may reuse the OVERLAPPED.
  // The low bit of hEvent only tells completion ports to keep out.
  HANDLE ev = reinterpret_cast<HANDLE>(reinterpret_cast<uintptr_t>(ov->hEvent) & ~uintptr_t{1});
  std::atomic_ref<ULONG_PTR>(ov->InternalHigh).store(count, std::memory_order_relaxed);
  std::atomic_ref<ULONG_PTR>(ov->Internal)
      .store(error == ERROR_SUCCESS     ? STATUS_WAIT_0
             : error == ERROR_HANDLE_EOF ? STATUS_END_OF_FILE
                                         : (kWin32ErrorStatus | error),
             std::memory_order_release);
  if (ev) SetEvent(ev);
}

namespace {

void Complete(LPOVERLAPPED ov, DWORD error, DWORD count) {
  if (!ov) return;
  Plat_FileCompleteOverlapped(ov, error, count);
}

// Ends a transfer with an error, as the OVERLAPPED and the caller see it.
BOOL Fail(LPOVERLAPPED ov, DWORD error, DWORD done) {
  Complete(ov, error, done);
  SetLastError(error);
  return FALSE;
}

// The file behind h when it was opened for writing (or reading); null with
// the last error set otherwise.
std::shared_ptr<PlatFile> FileFor(HANDLE h, bool write) {
  auto f = Plat_FileFromHandle(h);
  if (!f) return nullptr;
  if (!(write ? f->canWrite : f->canRead)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return f;
}

// The file of a read or write, after the checks both make.
std::shared_ptr<PlatFile> BeginTransfer(HANDLE h, bool write, const void* buffer, DWORD count, LPOVERLAPPED ov) {
  auto f = FileFor(h, write);
  if (!f) return nullptr;
  if ((f->overlapped && !ov) || (!buffer && count)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return f;
}

// Ends a transfer of `done` bytes that went well.
BOOL Succeed(LPOVERLAPPED ov, DWORD done) {
  Complete(ov, ERROR_SUCCESS, done);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// Moves up to count bytes with call(at, n), which reads or writes n bytes at
// `at` bytes into the transfer, retrying interrupted calls. Stops at the first
// call that fails (*error is its errno) or moves nothing (*error stays 0),
// and once `enough` bytes are in when that is fewer than `count`; returns
// the bytes moved.
template <class Call>
DWORD MoveAll(DWORD count, int* error, Call call, DWORD enough = ~DWORD{0}) {
  *error = 0;
  DWORD done = 0;
  while (done < count && done < enough) {
    ssize_t n = call(done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) *error = errno;
    if (n <= 0) break;
    done += static_cast<DWORD>(n);
  }
  return done;
}

bool OffsetOf(const OVERLAPPED* ov, int64_t* offset) {
  uint64_t o = (static_cast<uint64_t>(ov->u.s.OffsetHigh) << 32) | ov->u.s.Offset;
  if (o > static_cast<uint64_t>(INT64_MAX)) return false;
  *offset = static_cast<int64_t>(o);
  return true;
}

// Read-ahead blocks are kept per thread, a few of them, each holding bytes
// of the handle (by its token, never reused) that filled it: a block per
// handle left every reader a project keeps open holding fresh memory it had
// read a few header bytes from, and fresh memory is what a project's open
// waits for most. Two blocks let a walk over one file (a project's chunks)
// go on while another file's headers are read between its steps. They are
// made at a thread's first small read: most threads never make one.
struct AheadBlock {
  uint64_t token;  // 0: empty
  int64_t at;
  uint32_t bytes;
  uint64_t used;  // when it last served, to pick the block to refill
  char data[PlatFile::kReadAheadBytes];
};
struct AheadBlocks {
  static constexpr int kCount = 2;
  AheadBlock block[kCount];
  uint64_t clock;
};
thread_local std::unique_ptr<AheadBlocks> t_ahead;

// The calling thread's blocks, made empty at its first small read; null
// when memory runs out.
AheadBlocks* ThreadAheadBlocks() {
  if (!t_ahead) {
    // Not value-initialised: the data stays untouched until a fill.
    t_ahead.reset(new (std::nothrow) AheadBlocks);
    if (!t_ahead) return nullptr;
    for (AheadBlock& b : t_ahead->block) b.token = b.used = 0;
    t_ahead->clock = 0;
  }
  return t_ahead.get();
}

// Serves a synchronous read of `count` bytes at `offset` from a read-ahead
// block of the handle, filling one there first when the bytes are not all
// in one. False when the read is not one for the blocks (too large, or the
// fill failed): the caller reads the file itself and meets any error there.
bool ReadAhead(PlatFile* f, void* buffer, DWORD count, int64_t offset, DWORD* done) {
  if (!f->readAhead || count == 0 || count >= PlatFile::kReadAheadBytes) return false;
  AheadBlocks* blocks = ThreadAheadBlocks();
  if (!blocks) return false;
  AheadBlock* block = nullptr;
  for (AheadBlock& b : blocks->block)
    if (b.token == f->token && offset >= b.at && offset + static_cast<int64_t>(count) <= b.at + b.bytes) block = &b;
  if (!block) {
    // The handle's own block is refilled; else the one unused longest.
    block = &blocks->block[0];
    for (AheadBlock& b : blocks->block)
      if (b.used < block->used) block = &b;
    for (AheadBlock& b : blocks->block)
      if (b.token == f->token) block = &b;
    int error = 0;
    block->token = 0;
    block->at = offset;
    // A short read has met the end of the file (or a signal): it is asked
    // again only while the read's own bytes are not all in, so a header at
    // a file's end costs one call, not a second that finds nothing.
    block->bytes = MoveAll(
        PlatFile::kReadAheadBytes, &error,
        [&](DWORD at, DWORD n) { return pread(f->fd, block->data + at, n, offset + at); }, count);
    if (error) return false;
    block->token = f->token;
  }
  block->used = ++blocks->clock;
  // A block that ends short ends at the end of the file.
  const int64_t held = block->at + static_cast<int64_t>(block->bytes) - offset;
  *done = static_cast<DWORD>(std::clamp<int64_t>(held, 0, count));
  std::memcpy(buffer, block->data + (offset - block->at), *done);
  return true;
}

// Without blocking: the name may lead to a pipe or a device, whose open
// (a FIFO without a writer) or first read would wait for ever. Only regular
// files and folders are kept, and they are set back to blocking.
int OpenFlagsFor(bool read, bool write) {
  (void)read;
  return (write ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
}

// Opens an existing file with the rights asked for; a file that may be
// written but not read falls back to write-only.
int OpenExisting(const std::string& lp, bool read, bool write, int extra) {
  int fd = open(lp.c_str(), OpenFlagsFor(read, write) | extra);
  if (fd < 0 && errno == EACCES && write && !read)
    fd = open(lp.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extra);
  if (fd < 0 && errno == EACCES && !read && !write) fd = open(lp.c_str(), O_PATH | O_CLOEXEC | extra);
  return fd;
}

}  // namespace

extern "C" HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                              DWORD flagsAndAttributes, HANDLE) {
  if (!name || !*name) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::string lp;
  if (!Plat_WinToLinuxPath(name, &lp)) return INVALID_HANDLE_VALUE;
  PlatShareBits want = Plat_ShareBitsOfAccess(access, 0);
  bool read = want.read, write = want.write;
  bool backup = flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS;
  bool deleteOnClose = flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE;
  int extra = (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) ? O_DSYNC : 0;
  if (flagsAndAttributes & FILE_FLAG_OPEN_REPARSE_POINT) extra |= O_NOFOLLOW;
  if (disposition == TRUNCATE_EXISTING && !write) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  mode_t createMode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  int fd = -1;
  bool existed = false, created = false;
  switch (disposition) {
    case CREATE_NEW:
      fd = open(lp.c_str(), OpenFlagsFor(read, write) | O_CREAT | O_EXCL | extra, createMode);
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      created = fd >= 0;
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Tell "created" from "opened" without a race: exclusive creation
      // first, then the existing file (which may vanish in between).
      for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        fd = open(lp.c_str(), OpenFlagsFor(read, write) | O_CREAT | O_EXCL | extra, createMode);
        if (fd >= 0) {
          created = true;
          break;
        }
        if (errno != EEXIST) break;
        fd = OpenExisting(lp, read, write, extra);
        if (fd >= 0) existed = true;
        else if (errno != ENOENT) break;
      }
      break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      fd = OpenExisting(lp, read, write, extra);
      existed = fd >= 0;
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if (fd < 0 && errno == EISDIR) {
    // A folder opens only for its attributes, and only when asked to.
    if (!backup || disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    fd = open(lp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    existed = fd >= 0;
  }
  if (fd < 0) {
    int err = errno;
    if (err == ELOOP && (extra & O_NOFOLLOW)) err = EACCES;
    // A FIFO opened for writing alone, with no reader: not a file either.
    if (err == ENXIO) err = EACCES;
    Plat_SetLastErrorForPath(err, lp);
    return INVALID_HANDLE_VALUE;
  }

  struct stat st;
  if (fstat(fd, &st) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  bool isDir = S_ISDIR(st.st_mode);
  if (!isDir && !S_ISREG(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Of the flags F_SETFL changes, only O_NONBLOCK was asked for at the open.
  if (!isDir) fcntl(fd, F_SETFL, 0);
  if (isDir && (!backup || disposition == CREATE_NEW || disposition == CREATE_ALWAYS)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // A read-only file refuses writers even where Linux would let the owner
  // or the superuser in.
  if (!created && !isDir && write && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }

  auto f = std::make_shared<PlatFile>();
  f->fd = fd;
  f->id = PlatFileId{st.st_dev, st.st_ino};
  f->path = lp;
  f->canRead = read && !isDir;
  f->canWrite = write && !isDir;
  f->overlapped = flagsAndAttributes & FILE_FLAG_OVERLAPPED;
  f->unbuffered = flagsAndAttributes & FILE_FLAG_NO_BUFFERING;
  f->isDirectory = isDir;
  f->readAhead = f->canRead && !write && !f->overlapped && !(share & FILE_SHARE_WRITE) && !Plat_FileIsMapped(f->id);
  if (!Plat_FileRegister(f.get(), access, share, deleteOnClose)) {
    DWORD err = GetLastError();
    if (created) unlink(lp.c_str());
    f.reset();
    SetLastError(err);
    return INVALID_HANDLE_VALUE;
  }
  bool truncate = existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && st.st_size > 0;
  if (truncate) {
    if (Plat_FileIsMapped(f->id)) {
      SetLastError(ERROR_USER_MAPPED_FILE);
      return INVALID_HANDLE_VALUE;
    }
    if (ftruncate(fd, 0) != 0) {
      Plat_SetLastErrorFromErrno(errno);
      return INVALID_HANDLE_VALUE;
    }
  }
  HANDLE h = Plat_HandleCreate(f);
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                       : ERROR_SUCCESS);
  return h;
}

extern "C" BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
  if (read) *read = 0;
  auto f = BeginTransfer(h, false, buffer, toRead, ov);
  if (!f) return FALSE;
  std::lock_guard<std::mutex> g(f->posLock);
  int64_t offset = f->pos;
  if (ov && !OffsetOf(ov, &offset)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Plat_FileRangeLockedByOther(f.get(), static_cast<uint64_t>(offset), toRead))
    return Fail(ov, ERROR_LOCK_VIOLATION, 0);
  if (f->overlapped && f->unbuffered) {
    // Uncached reads complete later, on the I/O thread.
    Plat_FileQueueRead(f, buffer, toRead, offset, ov);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
  }
  int error = 0;
  DWORD done = 0;
  if (!ReadAhead(f.get(), buffer, toRead, offset, &done)) {
    done = MoveAll(toRead, &error, [&](DWORD at, DWORD n) {
      return pread(f->fd, static_cast<char*>(buffer) + at, n, offset + at);
    });
  }
  if (read) *read = done;
  if (error) return Fail(ov, Plat_Win32ErrorFromErrno(error), done);
  if (!f->overlapped) f->pos = offset + done;
  if (f->overlapped && done == 0 && toRead > 0) return Fail(ov, ERROR_HANDLE_EOF, 0);
  return Succeed(ov, done);
}

extern "C" BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
  if (written) *written = 0;
  if (Plat_FileOpFails(PlatFileFault::Write)) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  auto f = BeginTransfer(h, true, buffer, toWrite, ov);
  if (!f) return FALSE;
  std::lock_guard<std::mutex> g(f->posLock);
  int64_t offset = f->pos;
  if (ov) {
    if (ov->u.s.Offset == 0xFFFFFFFFu && ov->u.s.OffsetHigh == 0xFFFFFFFFu) {
      // Both halves all ones: append at the end of the file.
      struct stat st;
      if (fstat(f->fd, &st) != 0) {
        Plat_SetLastErrorFromErrno(errno);
        return FALSE;
      }
      offset = st.st_size;
    } else if (!OffsetOf(ov, &offset)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
  }
  if (Plat_FileRangeLockedByOther(f.get(), static_cast<uint64_t>(offset), toWrite))
    return Fail(ov, ERROR_LOCK_VIOLATION, 0);
  int error = 0;
  const DWORD done = MoveAll(toWrite, &error, [&](DWORD at, DWORD n) {
    return pwrite(f->fd, static_cast<const char*>(buffer) + at, n, offset + at);
  });
  if (!f->overlapped) f->pos = offset + done;
  if (written) *written = done;
  if (done < toWrite) {
    // A write that moves nothing has run out of room.
    const DWORD err = error == 0 || error == ENOSPC || error == EDQUOT || error == EFBIG
                          ? ERROR_DISK_FULL
                          : Plat_Win32ErrorFromErrno(error);
    return Fail(ov, err, done);
  }
  return Succeed(ov, done);
}

extern "C" BOOL GetOverlappedResult(HANDLE, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait) {
  if (!ov) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::atomic_ref<ULONG_PTR> status(ov->Internal);
  if (status.load(std::memory_order_acquire) == STATUS_PENDING) {
    if (!wait) {
      SetLastError(ERROR_IO_INCOMPLETE);
      return FALSE;
    }
    Plat_FileWaitOverlapped(ov);
  }
  const ULONG_PTR outcome = status.load(std::memory_order_acquire);
  if (transferred) *transferred = static_cast<DWORD>(std::atomic_ref<ULONG_PTR>(ov->InternalHigh).load());
  if (outcome == STATUS_WAIT_0) return TRUE;
  if (outcome == STATUS_END_OF_FILE) SetLastError(ERROR_HANDLE_EOF);
  else if ((outcome & 0xF0000000u) == kWin32ErrorStatus) SetLastError(static_cast<DWORD>(outcome & 0xFFFF));
  else SetLastError(ERROR_GEN_FAILURE);
  return FALSE;
}

namespace {

// Moves a handle's position; false with the last error set when the target
// is invalid.
bool Seek(PlatFile* f, int64_t distance, DWORD method, int64_t* result) {
  int64_t base;
  switch (method) {
    case FILE_BEGIN: base = 0; break;
    case FILE_CURRENT: base = f->pos; break;
    case FILE_END: {
      struct stat st;
      if (fstat(f->fd, &st) != 0) {
        Plat_SetLastErrorFromErrno(errno);
        return false;
      }
      base = st.st_size;
      break;
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return false;
  }
  int64_t target;
  if (__builtin_add_overflow(base, distance, &target)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return false;
  }
  *result = target;
  return true;
}

}  // namespace

extern "C" DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  auto f = Plat_FileFromHandle(h);
  if (!f) return INVALID_SET_FILE_POINTER;
  int64_t dist = distanceHigh ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                     static_cast<uint32_t>(distance))
                              : static_cast<int64_t>(distance);
  std::lock_guard<std::mutex> g(f->posLock);
  int64_t target;
  if (!Seek(f.get(), dist, method, &target)) return INVALID_SET_FILE_POINTER;
  if (!distanceHigh && target > 0xFFFFFFFFLL) {
    // Only the low part could be returned: refuse rather than mislead.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  f->pos = target;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  // A low part of all ones is a valid position: callers tell it from a
  // failure by the last error.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(static_cast<uint64_t>(target));
}

extern "C" BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD method) {
  auto f = Plat_FileFromHandle(h);
  if (!f) return FALSE;
  std::lock_guard<std::mutex> g(f->posLock);
  int64_t target;
  if (!Seek(f.get(), distance.QuadPart, method, &target)) return FALSE;
  f->pos = target;
  if (newPosition) newPosition->QuadPart = target;
  return TRUE;
}

extern "C" BOOL SetEndOfFile(HANDLE h) {
  auto f = FileFor(h, true);
  if (!f) return FALSE;
  std::lock_guard<std::mutex> g(f->posLock);
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    return FALSE;
  }
  // Shrinking under a mapped view would turn its pages into faults.
  if (f->pos < st.st_size && Plat_FileIsMapped(f->id)) {
    SetLastError(ERROR_USER_MAPPED_FILE);
    return FALSE;
  }
  if (ftruncate(f->fd, f->pos) != 0) {
    SetLastError(errno == ENOSPC || errno == EFBIG || errno == EDQUOT ? ERROR_DISK_FULL
                                                                      : Plat_Win32ErrorFromErrno(errno));
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL FlushFileBuffers(HANDLE h) {
  auto f = FileFor(h, true);
  if (!f) return FALSE;
  if (Plat_FileOpFails(PlatFileFault::Flush)) {
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  if (fsync(f->fd) != 0) {
    Plat_SetLastErrorFromErrno(errno);
    return FALSE;
  }
  return TRUE;
}
