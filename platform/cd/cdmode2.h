// Raw Mode 2 sectors: sync, header, subheader, EDC and (for Form 1) ECC
// around the 2336 bytes a Mode 2 writer receives.
#pragma once

#include "platform/types.h"

// Builds the 2352-byte raw sector at `sector` (counted from 00:00:00) from
// `user` (2336 bytes: the 8-byte subheader then data). Form 2 when the
// subheader's submode has bit 5.
void CdMode2_MakeRaw(const BYTE* user, DWORD sector, BYTE* raw);
// EDC of `size` bytes (the CD-ROM CRC), for tests.
DWORD CdMode2_Edc(const BYTE* data, size_t size);
