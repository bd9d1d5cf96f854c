// The clips the animation control plays: AVI files whose first video
// stream is uncompressed (8, 24 or 32 bits a pixel; 8 with a colour table)
// or RLE8, as the control has always asked of its clips. Frames are decoded
// at open into 32-bit top-down pixels (0x00RRGGBB).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

struct PlatAnimClip {
  int width = 0;
  int height = 0;
  DWORD microsPerFrame = 0;
  std::vector<std::vector<uint32_t>> frames;  // width * height pixels each
};

// False for anything that is not such a clip, or one larger than the caps
// below; the clip is then left empty.
bool PlatAnimClipRead(const BYTE* data, size_t size, PlatAnimClip* clip);

inline constexpr int kPlatAnimClipMaxSide = 1024;
inline constexpr size_t kPlatAnimClipMaxFrames = 1000;
