// Small services of packed DIBs that the skins and the picture code share.
#pragma once

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

extern "C" {
// Address of a packed DIB's first pixel byte: after the three masks for
// BI_BITFIELDS, after the default colour table of a BI_RGB picture of 1-8 bits
// without a colour count, otherwise after biClrUsed table entries.
KVAPI LPBYTE KvDibGetBits(const BITMAPINFOHEADER* header);
// Moves d toward c by a / 255: 255 gives c exactly, 0 leaves d.
KVAPI BYTE KvSkin_BlendChannel(BYTE d, BYTE c, BYTE a);
}
