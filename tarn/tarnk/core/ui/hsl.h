// Hue, saturation and luminance on the 0-240 scale of the system's colour
// dialog. A packed value holds luminance in bits 16-23, saturation in bits
// 8-15 and hue in bits 0-7 (hue 240 is hue 0 again).
#pragma once

#include "platform/types.h"
#include "tarnk/kvapi.h"

#define KVHSL_HUE(hsl) static_cast<int>((hsl) & 0xFF)
#define KVHSL_SAT(hsl) static_cast<int>(((hsl) >> 8) & 0xFF)
#define KVHSL_LUM(hsl) static_cast<int>(((hsl) >> 16) & 0xFF)
#define KVHSL(h, s, l) \
  ((static_cast<DWORD>(l) & 0xFF) << 16 | (static_cast<DWORD>(s) & 0xFF) << 8 | (static_cast<DWORD>(h) & 0xFF))

extern "C" {
KVAPI DWORD KvRGBtoHSL(COLORREF colour);
KVAPI COLORREF KvHSLtoRGB(DWORD hsl);
}
