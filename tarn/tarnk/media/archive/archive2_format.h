// Record layout of the archive editor's files, shared by its source files.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"
#include "tarnk/media/archive/archive_io.h"

namespace kvarc2 {

constexpr uint32_t kLocalSig = 0x0A034D55;
constexpr uint32_t kDirSig = 0x0B014D55;
constexpr uint32_t kEndSig = 0x0C054D55;
constexpr DWORD kLocalSize = 64;
constexpr DWORD kDirSize = 84;
constexpr DWORD kEndSize = 56;
constexpr DWORD kCopyBlock = 256 * 1024;

// Bytes from the start of a directory entry to the next one.
inline uint64_t DirEntrySize(const BYTE* entry) {
  return kDirSize + 2 * (static_cast<uint64_t>(kvarc::Get32(entry + 52)) + kvarc::Get32(entry + 56) +
                         kvarc::Get32(entry + 60));
}

// Where the entry's data begins, relative to the archive's base.
inline uint64_t DataOffset(const BYTE* entry, uint64_t nameLength, uint64_t secondLength) {
  return kvarc::Get64(entry + 76) + kLocalSize + 2 * (nameLength + secondLength);
}

inline FILETIME TimeOf(const BYTE* entry) {
  uint64_t t = kvarc::Get64(entry + 20);
  FILETIME f;
  f.dwLowDateTime = static_cast<DWORD>(t);
  f.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return f;
}

// Reads a stored UTF-16 text of `length` units at the file's position,
// keeping at most `keep` units (terminated) and stepping over the rest.
bool ReadText(HANDLE file, uint64_t length, WCHAR* out, DWORD keep);
void AppendText(std::vector<BYTE>* out, const WCHAR* text, DWORD length);

}  // namespace kvarc2
