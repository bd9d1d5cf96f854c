// Whole reads, writes and 64-bit seeks on a file handle, shared by the chunk
// layers. Internal to the kernel library.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace kvmedia {

// Four-character code with its first character in the low byte (RIFF order).
constexpr DWORD Fcc(const char (&s)[5]) {
  return static_cast<DWORD>(static_cast<BYTE>(s[0])) | (static_cast<DWORD>(static_cast<BYTE>(s[1])) << 8) |
         (static_cast<DWORD>(static_cast<BYTE>(s[2])) << 16) | (static_cast<DWORD>(static_cast<BYTE>(s[3])) << 24);
}
// The same code with its first character in the high byte (IFF order).
constexpr DWORD FccBE(const char (&s)[5]) {
  return (static_cast<DWORD>(static_cast<BYTE>(s[0])) << 24) | (static_cast<DWORD>(static_cast<BYTE>(s[1])) << 16) |
         (static_cast<DWORD>(static_cast<BYTE>(s[2])) << 8) | static_cast<DWORD>(static_cast<BYTE>(s[3]));
}

// True only when every byte moved.
bool ReadAll(HANDLE h, void* buffer, DWORD bytes);
bool WriteAll(HANDLE h, const void* buffer, DWORD bytes);
// Bytes read (possibly fewer than asked), or -1 when the read failed.
int64_t ReadSome(HANDLE h, void* buffer, DWORD bytes);
// Writes `count` zero bytes.
bool WriteZeros(HANDLE h, uint64_t count);

bool SeekTo(HANDLE h, uint64_t position);
bool SeekBy(HANDLE h, int64_t distance);
uint64_t Tell(HANDLE h);
// Length of the file; 0 when it cannot be had.
uint64_t LengthOf(HANDLE h);
// Bytes between the file pointer and the end of the file (0 past the end).
uint64_t BytesLeft(HANDLE h);
// The same within a file of `length` bytes, already asked.
uint64_t BytesLeft(HANDLE h, uint64_t length);
bool TruncateAt(HANDLE h, uint64_t position);

// Moves the bytes from `from` to the end of the file down to `to` (to < from)
// through one 4096-byte buffer and cuts the file at the end of the moved
// bytes. 0, KVERR_FILEREAD or KVERR_FILEWRITE.
HRESULT MoveTailDown(HANDLE h, uint64_t from, uint64_t to);

inline uint32_t Le32(const BYTE* p) {
  return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t Le64(const BYTE* p) { return Le32(p) | (static_cast<uint64_t>(Le32(p + 4)) << 32); }
inline uint16_t Le16(const BYTE* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline void PutLe16(BYTE* p, uint32_t v) {
  p[0] = static_cast<BYTE>(v);
  p[1] = static_cast<BYTE>(v >> 8);
}
inline void PutLe32(BYTE* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}
inline void PutLe64(BYTE* p, uint64_t v) {
  PutLe32(p, static_cast<uint32_t>(v));
  PutLe32(p + 4, static_cast<uint32_t>(v >> 32));
}
inline uint16_t Be16(const BYTE* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t Be32(const BYTE* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline void PutBe16(BYTE* p, uint32_t v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}
inline void PutBe32(BYTE* p, uint32_t v) {
  PutBe16(p, v >> 16);
  PutBe16(p + 2, v);
}

// Holds a signed 64-bit count in a 32-bit remaining count without wrapping.
inline LONG ClampLong(int64_t v) {
  if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (v < -0x7FFFFFFF - 1) return -0x7FFFFFFF - 1;
  return static_cast<LONG>(v);
}

}  // namespace kvmedia
