#include "prefs/crc.h"

namespace {

// The reflected table of the polynomial whose reflected form is 0xD8018001.
struct CrcTable {
  DWORD entries[256];
  constexpr CrcTable() : entries() {
    for (DWORD i = 0; i < 256; ++i) {
      DWORD v = i;
      for (int k = 0; k < 8; ++k) v = (v & 1u) ? (v >> 1) ^ 0xD8018001u : v >> 1;
      entries[i] = v;
    }
  }
};

constexpr CrcTable kCrcTable;

}  // namespace

DWORD Crc_Update(DWORD seed, const void* bytes, DWORD length) {
  DWORD h = seed;
  const auto* p = static_cast<const BYTE*>(bytes);
  for (DWORD i = 0; i < length; ++i) h = kCrcTable.entries[(h ^ p[i]) & 0xFFu] ^ (h >> 8);
  return h;
}
