// File streams and the look-aside cache of disc image builders.
#include "platform/cd/cdfilestream.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/files/pathmap.h"
#include "tarnk/core/errors/kvresult.h"

// Feeds file bytes to a disc image builder in two ways. A stream is allocated once with a fixed
// buffer and then opened on one stretch of a file after another; a read copies from the buffer and
// refills it a chunk at a time when it runs dry. A look-aside cache collects paths first and, once
// prepared, loads one whole file at a time and hands out the bytes back to back. Both read through
// FsReadAt, and neither takes a lock, so a handle must not be used from two threads at once.
struct tKVCDFILESTREAM {
  std::vector<BYTE> buffer;
  DWORD bufferBytes = 0;
  DWORD bufferCount = 0;
  DWORD chunk = 0;       // bytes read from the file at a time
  int fd = -1;
  UINT64 offset = 0;     // next file offset to read
  UINT64 left = 0;       // bytes of the stretch not read from the file yet
  UINT64 size = 0;
  size_t held = 0;       // bytes in the buffer not handed out
  size_t at = 0;
};

// `data` holds the file being served and `at` the place in it; when `at` reaches its end, the file
// at `next` is loaded. Paths may be added while `prepared` is false, and data fetched once it is
// true.
struct tKVCDLOOKASIDE {
  std::vector<std::string> paths;
  size_t next = 0;       // file to load next
  std::vector<BYTE> data;
  size_t at = 0;
  bool prepared = false;
};

namespace {

bool FsValidStream(HKVCDSTREAM s) { return s && s != KVCD_NO_STREAM; }
bool FsValidCache(HKVCDLOOKASIDE c) { return c && c != KVCD_NO_LOOKASIDE; }

int FsOpen(LPCWSTR path) {
  std::string linuxPath = path ? Plat_LinuxPathOf(path) : std::string();
  return linuxPath.empty() ? -1 : open(linuxPath.c_str(), O_RDONLY | O_CLOEXEC);
}

// Reads all of `count` bytes from `fd` at `offset`; the bytes got.
size_t FsReadAt(int fd, BYTE* out, size_t count, UINT64 offset) {
  // pread may return less than asked, so it is called again for the rest, and a call broken by a
  // signal is repeated. A result below `count` means end of file or an error; the callers treat
  // both as a failed read.
  size_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd, out + got, count - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

extern "C" HRESULT KvCdiAllocateFileStream(DWORD buffers, DWORD bufferBytes, HKVCDSTREAM* out) {
  if (!out) return E_POINTER;
  *out = KVCD_NO_STREAM;
  // Widened to 64 bits so the product cannot wrap. The 1 GiB limit also keeps the chunk computed
  // in KvCdiInitFileStream within a DWORD.
  if (buffers == 0 || bufferBytes == 0 || static_cast<UINT64>(buffers) * bufferBytes > (1u << 30)) return E_INVALIDARG;
  auto* s = new (std::nothrow) tKVCDFILESTREAM;
  if (!s) return E_OUTOFMEMORY;
  try {
    s->buffer.resize(static_cast<size_t>(buffers) * bufferBytes);
  } catch (const std::bad_alloc&) {
    delete s;
    return E_OUTOFMEMORY;
  }
  s->bufferBytes = bufferBytes;
  s->bufferCount = buffers;
  *out = s;
  return S_OK;
}

extern "C" HRESULT KvCdiInitFileStream(HKVCDSTREAM s, LPCWSTR path, UINT64 offset, UINT64 length, DWORD buffers) {
  if (!FsValidStream(s)) return E_HANDLE;
  // A stream still open on an earlier stretch is closed first, so one allocation serves many
  // files; if the open below fails, the stream stays closed.
  KvCdiDeinitFileStream(s);
  s->fd = FsOpen(path);
  if (s->fd < 0) return KVERR_FILEOPEN;
  off_t end = lseek(s->fd, 0, SEEK_END);
  UINT64 fileSize = end < 0 ? 0 : static_cast<UINT64>(end);
  if (offset > fileSize) offset = fileSize;
  UINT64 available = fileSize - offset;
  // Cut to what the file holds: offset 900 and length 500 in a 1000-byte file give a size of 100,
  // and an offset past the end gives 0.
  s->size = length == KVCD_WHOLE_FILE || length > available ? available : length;
  s->offset = offset;
  s->left = s->size;
  DWORD used = buffers == 0 || buffers > s->bufferCount ? s->bufferCount : buffers;
  s->chunk = used * s->bufferBytes;
  s->held = s->at = 0;
  return S_OK;
}

extern "C" HRESULT KvCdiReadFileStream(HKVCDSTREAM s, void* buffer, DWORD bytes, DWORD* read) {
  if (!read) return E_POINTER;
  *read = 0;
  if (!FsValidStream(s) || s->fd < 0) return E_HANDLE;
  BYTE* out = static_cast<BYTE*>(buffer);
  while (*read < bytes) {
    // With 100 bytes in the stretch and a 64-byte chunk, the refills are 64 and then 36 bytes.
    // Once buffer and stretch are both used up, the loop ends with S_OK and a short `*read`.
    if (s->held == 0) {
      if (s->left == 0) break;
      size_t want = s->left < s->chunk ? static_cast<size_t>(s->left) : s->chunk;
      size_t got = FsReadAt(s->fd, s->buffer.data(), want, s->offset);
      if (got < want) return KVERR_FILEREAD;  // the file shrank under us
      s->offset += got;
      s->left -= got;
      s->held = got;
      s->at = 0;
    }
    size_t n = bytes - *read < s->held ? bytes - *read : s->held;
    memcpy(out + *read, s->buffer.data() + s->at, n);
    s->at += n;
    s->held -= n;
    *read += static_cast<DWORD>(n);
  }
  return S_OK;
}

extern "C" HRESULT KvCdiGetFileStreamSize(HKVCDSTREAM s, UINT64* size) {
  if (!size) return E_POINTER;
  if (!FsValidStream(s) || s->fd < 0) return E_HANDLE;
  *size = s->size;
  return S_OK;
}

extern "C" HRESULT KvCdiDeinitFileStream(HKVCDSTREAM s) {
  if (!FsValidStream(s)) return E_HANDLE;
  if (s->fd >= 0) close(s->fd);
  s->fd = -1;
  s->held = s->at = 0;
  s->left = s->size = 0;
  return S_OK;
}

extern "C" HRESULT KvCdiFreeFileStream(HKVCDSTREAM s) {
  // Null and KVCD_NO_STREAM succeed, so cleanup code may free a handle whose allocation failed.
  if (!FsValidStream(s)) return S_OK;
  KvCdiDeinitFileStream(s);
  delete s;
  return S_OK;
}

extern "C" HRESULT KvCdiCreateFileLookaside(LPCWSTR, DWORD, DWORD, HINSTANCE, HKVCDLOOKASIDE* out) {
  if (!out) return E_POINTER;
  *out = KVCD_NO_LOOKASIDE;
  auto* c = new (std::nothrow) tKVCDLOOKASIDE;
  if (!c) return E_OUTOFMEMORY;
  *out = c;
  return S_OK;
}

extern "C" HRESULT KvCdiAddFileToLookaside(LPCWSTR path, HKVCDLOOKASIDE c) {
  if (!FsValidCache(c)) return E_HANDLE;
  if (c->prepared) return E_UNEXPECTED;
  std::string linuxPath = path ? Plat_LinuxPathOf(path) : std::string();
  if (linuxPath.empty() || access(linuxPath.c_str(), R_OK) != 0) return KVERR_FILEOPEN;
  c->paths.push_back(linuxPath);
  return S_OK;
}

extern "C" HRESULT KvCdiPrepFileLookaside(HKVCDLOOKASIDE c) {
  if (!FsValidCache(c)) return E_HANDLE;
  c->prepared = true;
  c->next = 0;
  c->data.clear();
  c->at = 0;
  return S_OK;
}

extern "C" HRESULT KvCdiGetDataFromLookaside(HKVCDLOOKASIDE c, void* buffer, DWORD bytes) {
  if (!FsValidCache(c) || !c->prepared) return E_HANDLE;
  BYTE* out = static_cast<BYTE*>(buffer);
  DWORD done = 0;
  while (done < bytes) {
    if (c->at == c->data.size()) {
      // The next small file, read whole.
      if (c->next == c->paths.size()) return KVERR_FILEREAD;
      int fd = open(c->paths[c->next++].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return KVERR_FILEOPEN;
      off_t end = lseek(fd, 0, SEEK_END);
      c->data.assign(end > 0 ? static_cast<size_t>(end) : 0, 0);
      size_t got = FsReadAt(fd, c->data.data(), c->data.size(), 0);
      close(fd);
      if (got < c->data.size()) return KVERR_FILEREAD;
      c->at = 0;
      // Back to the test at the top: an empty file leaves `at` equal to the size, and the loop
      // then moves on to the next one.
      continue;
    }
    size_t n = bytes - done < c->data.size() - c->at ? bytes - done : c->data.size() - c->at;
    memcpy(out + done, c->data.data() + c->at, n);
    c->at += n;
    done += static_cast<DWORD>(n);
  }
  return S_OK;
}

extern "C" HRESULT KvCdiCloseFileLookaside(HKVCDLOOKASIDE c) {
  if (FsValidCache(c)) delete c;
  return S_OK;
}
