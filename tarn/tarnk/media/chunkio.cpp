/*
 * Thin wrappers over the Win32 file calls that turn partial transfers into failures and take
 * 64-bit positions. They share no state except the handle's own file pointer, which reads, writes
 * and seeks all move. MoveTailDown combines them to close a gap in a file.
 */
#include "tarnk/media/chunkio.h"

#include "platform/files/file.h"
#include "platform/files/fileinfo.h"
#include "tarnk/core/errors/kvresult.h"

namespace kvmedia {

bool ReadAll(HANDLE h, void* buffer, DWORD bytes) {
  if (bytes == 0) return true;
  DWORD got = 0;
  // ReadFile also succeeds at the end of the file with fewer bytes, so the count has to be
  // compared.
  return ReadFile(h, buffer, bytes, &got, nullptr) && got == bytes;
}

int64_t ReadSome(HANDLE h, void* buffer, DWORD bytes) {
  DWORD got = 0;
  if (bytes == 0) return 0;
  if (!ReadFile(h, buffer, bytes, &got, nullptr)) return -1;
  return got;
}

bool WriteAll(HANDLE h, const void* buffer, DWORD bytes) {
  if (bytes == 0) return true;
  DWORD put = 0;
  return WriteFile(h, buffer, bytes, &put, nullptr) && put == bytes;
}

bool WriteZeros(HANDLE h, uint64_t count) {
  static const BYTE zeros[512] = {};
  while (count > 0) {
    const DWORD n = count > sizeof zeros ? static_cast<DWORD>(sizeof zeros) : static_cast<DWORD>(count);
    if (!WriteAll(h, zeros, n)) return false;
    count -= n;
  }
  return true;
}

bool SeekTo(HANDLE h, uint64_t position) {
  // The API takes a signed distance; a larger value would turn negative.
  if (position > static_cast<uint64_t>(INT64_MAX)) return false;
  LARGE_INTEGER d;
  d.QuadPart = static_cast<LONGLONG>(position);
  return SetFilePointerEx(h, d, nullptr, FILE_BEGIN) != FALSE;
}

bool SeekBy(HANDLE h, int64_t distance) {
  LARGE_INTEGER d;
  d.QuadPart = distance;
  return SetFilePointerEx(h, d, nullptr, FILE_CURRENT) != FALSE;
}

uint64_t Tell(HANDLE h) {
  LARGE_INTEGER zero, now;
  zero.QuadPart = 0;
  now.QuadPart = 0;
  // A failure looks the same as position 0.
  if (!SetFilePointerEx(h, zero, &now, FILE_CURRENT)) return 0;
  return static_cast<uint64_t>(now.QuadPart);
}

uint64_t LengthOf(HANDLE h) {
  LARGE_INTEGER size;
  size.QuadPart = 0;
  if (!GetFileSizeEx(h, &size)) return 0;
  return static_cast<uint64_t>(size.QuadPart);
}

uint64_t BytesLeft(HANDLE h) { return BytesLeft(h, LengthOf(h)); }

uint64_t BytesLeft(HANDLE h, uint64_t length) {
  const uint64_t pos = Tell(h);
  return pos < length ? length - pos : 0;
}

bool TruncateAt(HANDLE h, uint64_t position) { return SeekTo(h, position) && SetEndOfFile(h); }

// Copying upwards from the lowest byte is safe for overlapping ranges because the write position
// stays below the read position. In a 10,000-byte file, moving 3,000 to 1,000 copies 4,096 and
// then 2,904 bytes and cuts the file at 8,000.
HRESULT MoveTailDown(HANDLE h, uint64_t from, uint64_t to) {
  BYTE block[4096];
  uint64_t rd = from, wr = to;
  for (;;) {
    if (!SeekTo(h, rd)) return KVERR_FILEREAD;
    const int64_t got = ReadSome(h, block, sizeof block);
    if (got < 0) return KVERR_FILEREAD;
    if (got > 0) {
      if (!SeekTo(h, wr) || !WriteAll(h, block, static_cast<DWORD>(got))) return KVERR_FILEWRITE;
    }
    rd += static_cast<uint64_t>(got);
    wr += static_cast<uint64_t>(got);
    // A short block marks the end; a tail that is an exact multiple of 4,096 takes one more read
    // of 0 bytes.
    if (got < static_cast<int64_t>(sizeof block)) break;
  }
  return TruncateAt(h, wr) ? S_OK : KVERR_FILEWRITE;
}

}  // namespace kvmedia
