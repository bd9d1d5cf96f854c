// Reading the track number out of a ".cda" file's bytes.
#include "video/cdglue_cda.h"

#include <algorithm>
#include <cstring>

namespace {

DWORD CdaU32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
WORD CdaU16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

constexpr DWORD kCdaFmtBytes = 24;
constexpr DWORD kCdaLastTrack = 99;

}  // namespace

HRESULT CdGlue_ReadCdaTrack(const BYTE* bytes, size_t size, DWORD* track) {
  if (track) *track = 0;
  if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "CDDA", 4) != 0)
    return E_FAIL;
  // The chunks end where the RIFF size says, or where the bytes do.
  const size_t end = std::min<size_t>(size, static_cast<size_t>(CdaU32(bytes + 4)) + 8);
  for (size_t at = 12; at + 8 <= end;) {
    const DWORD chunk = CdaU32(bytes + at + 4);
    const size_t body = at + 8;
    if (std::memcmp(bytes + at, "fmt ", 4) == 0) {
      if (chunk != kCdaFmtBytes || body + kCdaFmtBytes > end || CdaU16(bytes + body) != 1) return E_FAIL;
      const DWORD number = CdaU16(bytes + body + 2);
      if (number < 1 || number > kCdaLastTrack) return E_FAIL;
      if (track) *track = number;
      return S_OK;
    }
    // Chunks are padded to an even size; a size that runs past the end stops the walk.
    const size_t next = body + static_cast<size_t>(chunk) + (chunk & 1);
    if (next <= at || next > end) break;
    at = next;
  }
  return E_FAIL;
}
