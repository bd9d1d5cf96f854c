// Error detection and correction of raw CD-ROM sectors: the EDC is a
// reversed CRC-32 (polynomial 0x8001801B); the ECC is the Reed-Solomon P and
// Q parity over GF(2^8) with the header treated as zero in Mode 2.
#include "platform/cd/cdmode2.h"

#include <cstring>

namespace {

// Wraps 2336 user bytes into a 2352-byte raw Mode 2 sector. CdMode2_MakeRaw writes sync, BCD
// address and user data, then the submode bit decides the rest: Form 2 gets only an EDC, Form 1 an
// EDC followed by P and Q parity. The lookup tables are built on first use and serve both the EDC
// and the parity.
struct CdMode2Tables {
  BYTE forward[256];
  BYTE backward[256];
  DWORD edc[256];
  CdMode2Tables() {
    for (DWORD i = 0; i < 256; ++i) {
      DWORD j = (i << 1) ^ ((i & 0x80) ? 0x11D : 0);
      forward[i] = static_cast<BYTE>(j);
      backward[i ^ j] = static_cast<BYTE>(i);
      DWORD crc = i;
      for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ ((crc & 1) ? 0xD8018001u : 0);
      edc[i] = crc;
    }
  }
};

const CdMode2Tables& CdMode2Lut() {
  static const CdMode2Tables tables;
  return tables;
}

// Each major step computes one code word, whose two parity bytes land majorCount apart in dest.
// Wrapping index at size keeps Q's diagonal walk inside the block.
void CdMode2EccBlock(const BYTE* src, DWORD majorCount, DWORD minorCount, DWORD majorMult, DWORD minorInc,
                     BYTE* dest) {
  const CdMode2Tables& lut = CdMode2Lut();
  DWORD size = majorCount * minorCount;
  for (DWORD major = 0; major < majorCount; ++major) {
    DWORD index = (major >> 1) * majorMult + (major & 1);
    BYTE a = 0, b = 0;
    for (DWORD minor = 0; minor < minorCount; ++minor) {
      BYTE value = src[index];
      index += minorInc;
      if (index >= size) index -= size;
      a ^= value;
      b ^= value;
      a = lut.forward[a];
    }
    a = lut.backward[lut.forward[a] ^ b];
    dest[major] = a;
    dest[major + majorCount] = a ^ b;
  }
}

void CdMode2PutEdc(BYTE* at, DWORD edc) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<BYTE>(edc >> (8 * i));
}

BYTE CdMode2Bcd(DWORD value) { return static_cast<BYTE>(((value / 10) << 4) | (value % 10)); }

}  // namespace

DWORD CdMode2_Edc(const BYTE* data, size_t size) {
  const CdMode2Tables& lut = CdMode2Lut();
  DWORD edc = 0;
  for (size_t i = 0; i < size; ++i) edc = (edc >> 8) ^ lut.edc[(edc ^ data[i]) & 0xFF];
  return edc;
}

void CdMode2_MakeRaw(const BYTE* user, DWORD sector, BYTE* raw) {
  static const BYTE kCdMode2Sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  memcpy(raw, kCdMode2Sync, 12);
  raw[12] = CdMode2Bcd(sector / (60 * 75));
  raw[13] = CdMode2Bcd((sector / 75) % 60);
  raw[14] = CdMode2Bcd(sector % 75);
  raw[15] = 2;
  memcpy(raw + 16, user, 2336);
  bool form2 = (user[2] & 0x20) != 0;
  if (form2) {
    CdMode2PutEdc(raw + 0x92C, CdMode2_Edc(raw + 0x10, 0x92C - 0x10));
    return;
  }
  // The order matters: P parity covers this EDC, and Q covers P as well. Q's block is 52 * 43 =
  // 2236 bytes from 0xC, which ends at 0x8C8, just after P.
  CdMode2PutEdc(raw + 0x818, CdMode2_Edc(raw + 0x10, 0x818 - 0x10));
  // Mode 2 parity is computed with a zero header.
  BYTE header[4];
  memcpy(header, raw + 12, 4);
  memset(raw + 12, 0, 4);
  CdMode2EccBlock(raw + 0xC, 86, 24, 2, 86, raw + 0x81C);
  CdMode2EccBlock(raw + 0xC, 52, 43, 86, 88, raw + 0x8C8);
  // The real address goes back only after both parity passes have read the zeros.
  memcpy(raw + 12, header, 4);
}
