// Logical palettes. Drawing surfaces are 32-bit, so a palette only keeps its
// entries for whoever asks for them; nothing is realised.
#pragma once

#include "platform/gdi/gdidefs.h"

#define PC_RESERVED 0x01
#define PC_EXPLICIT 0x02
#define PC_NOCOLLAPSE 0x04

struct PALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
};
struct LOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
};

extern "C" {
// NULL for a null record, a version other than 0x300 or no entries.
PLATAPI HPALETTE CreatePalette(const LOGPALETTE* palette);
// Copies up to `count` entries from `start`; the number copied.
PLATAPI UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out);
}
