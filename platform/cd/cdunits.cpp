// CD units: sectors counted from 00:00:00, minutes-seconds-frames, BCD and
// the byte swaps of SCSI fields.
#include <cstdio>

#include "platform/cd/cdtoc.h"

extern "C" void cdr_LBAToMSF(DWORD sector, _cdrmsf* msf) {
  if (!msf) return;
  // Sector 5000 becomes 1:06:50, as 5000 / 4500 = 1, 66 % 60 = 6 and 5000 % 75 = 50. The minute
  // fits its byte for sectors below 1152000.
  msf->minute = static_cast<BYTE>(sector / (60 * kCdSectorsPerSecond));
  msf->second = static_cast<BYTE>((sector / kCdSectorsPerSecond) % 60);
  msf->frame = static_cast<BYTE>(sector % kCdSectorsPerSecond);
  msf->reserved = 0;
}

extern "C" DWORD cdr_MSFToLBA(const _cdrmsf* msf) {
  if (!msf) return 0;
  // Reverses cdr_LBAToMSF: 1:06:50 gives (60 + 6) * 75 + 50 = 5000.
  return (static_cast<DWORD>(msf->minute) * 60 + msf->second) * kCdSectorsPerSecond + msf->frame;
}

extern "C" int cdr_FormatLBA(DWORD sector, LPWSTR out, int size) {
  if (!out || size <= 0) return 0;
  char text[16];
  int n = snprintf(text, sizeof text, "%02u:%02u:%02u", sector / (60 * kCdSectorsPerSecond),
                   (sector / kCdSectorsPerSecond) % 60, sector % kCdSectorsPerSecond);
  int i = 0;
  // Stops one unit early to keep room for the terminator; size 6 yields "01:06" and returns 5.
  for (; i < n && i < size - 1; ++i) out[i] = static_cast<WCHAR>(text[i]);
  out[i] = 0;
  return i;
}

// Holds for values up to 99: 42 becomes 0x42.
extern "C" BYTE cdr_ToBCD(BYTE value) { return static_cast<BYTE>(((value / 10) << 4) | (value % 10)); }

extern "C" WORD cdr_ByteSwap16(WORD value) { return static_cast<WORD>((value >> 8) | (value << 8)); }

extern "C" DWORD cdr_ByteSwap32(DWORD value) {
  // 0x11223344 becomes 0x44332211.
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}
