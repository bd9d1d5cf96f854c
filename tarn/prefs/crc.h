// The program's table-driven 32-bit checksum, used to fingerprint records:
// callers add small values to the running checksum between calls.
#pragma once

#include "platform/types.h"

// No initial inversion and no final xor; a length of 0 returns the seed.
DWORD Crc_Update(DWORD seed, const void* bytes, DWORD length);
