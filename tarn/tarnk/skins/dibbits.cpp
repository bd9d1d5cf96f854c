/*
 * Finds where the pixels of a packed DIB start and blends a single colour channel, as two
 * independent functions without shared state.
 */
#include "tarnk/skins/dibbits.h"

namespace {
constexpr DWORD kBitfieldMaskBytes = 12;
constexpr DWORD kTableEntryBytes = 4;
}  // namespace

LPBYTE KvDibGetBits(const BITMAPINFOHEADER* header) {
  auto* base = reinterpret_cast<LPBYTE>(const_cast<BITMAPINFOHEADER*>(header));
  if (header->biCompression == BI_BITFIELDS) {
    return base + header->biSize + kBitfieldMaskBytes;
  }
  if (header->biCompression == BI_RGB && header->biClrUsed == 0 && header->biBitCount >= 1 &&
      header->biBitCount <= 8) {
    return base + header->biSize + kTableEntryBytes * (DWORD{1} << header->biBitCount);
  }
  return base + header->biSize + size_t{kTableEntryBytes} * header->biClrUsed;
}

BYTE KvSkin_BlendChannel(BYTE d, BYTE c, BYTE a) {
  // The two shifts divide by 255 with rounding: d=0, c=255, a=128 gives t=32768, then 32896 >> 8 =
  // 128.
  const int t = (int(c) - int(d)) * int(a) + 128;
  const int v = int(d) + ((t + (t >> 8)) >> 8);
  return static_cast<BYTE>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
