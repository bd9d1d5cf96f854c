// Power-law gamma through caller-owned tables: 256 bytes for 8-bit channels
// and 65536 words for 16-bit ones. The exponent is gamma x 0.45, so gamma
// 1 / 0.45 gives identity tables.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// 0 when a table is missing or gamma is 0 or below (the tables are left
// alone), else 1.
KVAPI int KvBuildGammaTables(BYTE* table8, WORD* table16, double gamma);
// Blue, green and red of the rectangle through the tables, in place; alpha
// is kept. S_FALSE when the rectangle leaves nothing to do.
KVAPI HRESULT KvDibGammaCorrect(BITMAPINFOHEADER* dib, void* pixels, const RECT* rect, ptrdiff_t stride,
                                  const BYTE* table8, const WORD* table16, DWORD flags);
}
