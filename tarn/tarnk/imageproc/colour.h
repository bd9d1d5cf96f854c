// Colour records, the hexcone HSL model (every component 0 to 1) and the
// broadcast-legal colour checks with their corrections.
#pragma once

#include "tarnk/kvapi.h"
#include "tarnk/imaging/dibcopy.h"  // KVRGBAFLOAT
#include "platform/types.h"

// Blue, green, red, alpha on the scale 0-255.
struct KVRGBA {
  BYTE blue;
  BYTE green;
  BYTE red;
  BYTE alpha;
};
static_assert(sizeof(KVRGBA) == 4);

// The same layout as KVRGBAFLOAT, converted by the same rules.
struct KVDIBPIXEL {
  float blue;
  float green;
  float red;
  float alpha;
};

// Hue as a fraction of the circle (0 red, 1/6 yellow, ...), saturation,
// lightness and alpha, each 0 to 1.
struct KVHSL {
  double hue;
  double saturation;
  double lightness;
  double alpha;
};

extern "C" {
KVAPI void KVRGBA_To_KVHSL(KVHSL* out, const KVRGBA* in);
KVAPI void KVRGBAFLOAT_To_KVHSL(KVHSL* out, const KVRGBAFLOAT* in);
KVAPI void KVDIBPIXEL_To_KVHSL(KVHSL* out, const KVDIBPIXEL* in);
// A hue outside [0, 7/6) leaves the output's colour as it was.
KVAPI void KVHSL_To_KVRGBA(KVRGBA* out, const KVHSL* in);
KVAPI void KVHSL_To_KVRGBAFLOAT(KVRGBAFLOAT* out, const KVHSL* in);
KVAPI void KVHSL_To_KVDIBPIXEL(KVDIBPIXEL* out, const KVHSL* in);

// 1 when the colour's composite peak exceeds the system's limit, else 0.
KVAPI int HotCheckNTSCYIQ(KVRGBAFLOAT* colour);
KVAPI int HotCheckNTSCYUV(KVRGBAFLOAT* colour);
KVAPI int HotCheckPALYUV(KVRGBAFLOAT* colour);
// As the checks; a colour too hot has its chroma reduced in place, and 1 is
// returned.
KVAPI int HotCheckNTSCYIQReturn(KVRGBAFLOAT* colour);
KVAPI int HotCheckNTSCYUVReturn(KVRGBAFLOAT* colour);
KVAPI int HotCheckPALYUVReturn(KVRGBAFLOAT* colour);
}
