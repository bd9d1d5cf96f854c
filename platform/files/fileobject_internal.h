// The object behind a file handle, and the process-wide record of open files
// that share modes, delete-on-close and byte-range locks are checked against.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files/file.h"
#include "platform/threads/handle_internal.h"
#include "platform/types.h"

// Identity of a file as Linux sees it.
struct PlatFileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const PlatFileId& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
  bool operator==(const PlatFileId& o) const { return dev == o.dev && ino == o.ino; }
};

class PlatFile : public PlatObject {
 public:
  PlatFile() : PlatObject(PlatObjectKind::File) {}
  ~PlatFile() override;

  int fd = -1;
  PlatFileId id;
  std::string path;  // Linux path it was opened by (for delete-on-close)
  bool canRead = false;
  bool canWrite = false;
  bool overlapped = false;
  bool unbuffered = false;  // FILE_FLAG_NO_BUFFERING: overlapped reads go pending
  bool isDirectory = false;
  bool registered = false;
  uint64_t token = 0;  // entry in the open-file record

  std::mutex posLock;
  int64_t pos = 0;

  // A synchronous read-only handle that denies writers sees bytes nobody can
  // change while it is open, so its small reads are served from a block
  // read ahead: chunk walkers read a file a few bytes at a time. The blocks
  // belong to the reading thread (file.cpp), not to the handle.
  static constexpr uint32_t kReadAheadBytes = 8192;
  bool readAhead = false;
};

// Share-relevant rights of one open: data read, data write, delete.
struct PlatShareBits {
  bool read = false, write = false, del = false;
};
PLATAPI PlatShareBits Plat_ShareBitsOfAccess(DWORD access, DWORD flags);
PLATAPI PlatShareBits Plat_ShareBitsOfShare(DWORD share);

// Enters an open into the record after checking it against the other opens
// of the same file in this process and (best effort) in other processes.
// Fails with ERROR_SHARING_VIOLATION, or ERROR_ACCESS_DENIED when the file
// waits to be deleted.
PLATAPI bool Plat_FileRegister(PlatFile* f, DWORD access, DWORD share, bool deleteOnClose);
// True when every open of the file (in this process, and where locks tell,
// in others) lets it be deleted or renamed.
PLATAPI bool Plat_FileMayDelete(const std::string& linuxPath);
// True when the file is open in this process at all.
PLATAPI bool Plat_FileIsOpen(PlatFileId id);
// True when opening the file for the given rights would be refused.
PLATAPI bool Plat_FileOpenConflicts(PlatFileId id, PlatShareBits access, PlatShareBits share);

// Mappings of a file: while any exist, the file may not shrink.
PLATAPI void Plat_FileMappingAdded(PlatFileId id);
PLATAPI void Plat_FileMappingRemoved(PlatFileId id);
PLATAPI bool Plat_FileIsMapped(PlatFileId id);

// Byte-range locks (exclusive, as LockFile takes them). Ranges use unsigned
// 64-bit offsets; a zero-length range locks nothing and never conflicts.
PLATAPI bool Plat_FileLockRange(PlatFile* f, uint64_t offset, uint64_t length);
PLATAPI bool Plat_FileUnlockRange(PlatFile* f, uint64_t offset, uint64_t length);
// True when [offset, offset+length) touches a range another handle locked.
PLATAPI bool Plat_FileRangeLockedByOther(const PlatFile* f, uint64_t offset, uint64_t length);

// Records the outcome of an overlapped transfer in the OVERLAPPED (status
// last, so that a waiter that sees it done sees the count) and sets its event.
PLATAPI void Plat_FileCompleteOverlapped(LPOVERLAPPED ov, DWORD error, DWORD count);
// Reads count bytes at offset of an unbuffered overlapped file on the I/O
// thread; the OVERLAPPED is pending until then.
// Waits until an overlapped transfer is no longer pending.
PLATAPI void Plat_FileWaitOverlapped(LPOVERLAPPED ov);
PLATAPI void Plat_FileQueueRead(std::shared_ptr<PlatFile> f, void* buffer, DWORD count, int64_t offset,
                                LPOVERLAPPED ov);

// The file object behind a handle, or null with ERROR_INVALID_HANDLE.
PLATAPI std::shared_ptr<PlatFile> Plat_FileFromHandle(HANDLE h);
