// Channel statistics of DIBs of the packed RGB pixel types: histograms,
// lowest, highest and mean values, and isolating one channel in place.
#pragma once

#include <cstddef>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"
#include "tarnk/kvapi.h"

// Twelve floats, each channel value over 2^bits - 1: red lowest, highest,
// mean, then green, blue and alpha likewise.
struct tKVDIBSTATS {
  float red[3];
  float green[3];
  float blue[3];
  float alpha[3];
};

extern "C" {
// Counts each wanted channel's values (arrays of 2^bits counts, null for an
// unwanted channel) over a rectangle of a DIB of type 25-31. `sum` gets
// red + green + blue per level (green folded in pairs for 5:6:5), `average`
// (types 28, 29, 31) counts floor((red + green + blue) / 3).
KVAPI HRESULT KvDibHistogram(const BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride,
                               DWORD* red, DWORD* green, DWORD* blue, DWORD* alpha, DWORD* sum, DWORD* average);
KVAPI HRESULT KvDibStats(const BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride,
                           tKVDIBSTATS* out);
// Channel 0 blue, 1 green, 2 red, 3 alpha; mode 0 clears the other channels,
// mode 1 sets them to the chosen one (alpha: both show it in the colours).
KVAPI HRESULT KvDibIsolateChannel(BITMAPINFOHEADER* dib, void* bits, const RECT* rect, ptrdiff_t stride,
                                    int channel, int mode, DWORD flags);
}

// How the channels of a packed pixel type lie in its little-endian pixel
// word: shift and width per channel, in the order red, green, blue, alpha.
struct tKVCHANNELLAYOUT {
  int bytes;
  int shift[4];
  int width[4];
};
// Null for types without a packed RGB layout (grey, palette, float).
const tKVCHANNELLAYOUT* KvChannelLayout(int pixelType);
// The rectangle (whole picture when null) cut to the picture; empty when
// nothing is left.
RECT KvDibClipRect(const BITMAPINFOHEADER* dib, const RECT* rect);
