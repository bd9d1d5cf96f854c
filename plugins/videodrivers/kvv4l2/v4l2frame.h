// Frames as a V4L2 output device takes them: the picture's rows top row
// first, four bytes a pixel in blue, green, red, unused order (V4L2's
// XBGR32), with no padding between rows.
#pragma once

#include <vector>

#include "platform/gdi/gdidefs.h"
#include "platform/types.h"

namespace kvv4l2 {

// Packs a 32-bit RGB picture, with or without alpha (bottom row first for a
// positive height, as pictures are stored, top row first for a negative
// one), of exactly width x height pixels into `out`. False for another size
// or depth, or any other encoding.
bool PackFrame(const BITMAPINFOHEADER* header, const void* pixels, LONG width, LONG height, std::vector<BYTE>* out);

}  // namespace kvv4l2
