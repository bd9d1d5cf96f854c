// Animation clips (AVI, uncompressed or RLE8) as the animation control
// reads them: every frame it keeps is as large as the clip says.
#include <cstdint>

#include "platform/window/animate_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PlatAnimClip clip;
  if (!PlatAnimClipRead(data, size, &clip)) {
    if (!clip.frames.empty()) __builtin_trap();
    return 0;
  }
  if (clip.width <= 0 || clip.height <= 0 || clip.frames.empty()) __builtin_trap();
  for (const auto& frame : clip.frames)
    if (frame.size() != static_cast<size_t>(clip.width) * clip.height) __builtin_trap();
  return 0;
}
