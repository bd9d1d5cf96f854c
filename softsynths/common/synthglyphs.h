// The soft-synth pages' toolbar glyphs: the kernel's skin image 93 cut into
// normal, hot and disabled image lists of 16 x 16 cells.
#pragma once

#include "platform/gdi/imagelist.h"
#include "platform/types.h"

// Cells of the strip.
enum : int {
  kSynthGlyphOpen = 0,
  kSynthGlyphSave = 1,
  kSynthGlyphSaveBank = 2,
  kSynthGlyphInUse = 3,
  kSynthGlyphReady = 4,
  kSynthGlyphFailed = 5,
  kSynthGlyphOpenBank = 6,
  kSynthGlyphEnable = 7,
  kSynthGlyphUnload = 8,
  kSynthGlyphDefault = 9,
};

struct tKVSYNTHGLYPHS {
  HIMAGELIST lists[3] = {};  // normal, hot, disabled
};

// FALSE (and no lists) when the kernel has no such image.
BOOL SynthGlyphs_Load(tKVSYNTHGLYPHS* glyphs);
void SynthGlyphs_Free(tKVSYNTHGLYPHS* glyphs);
// Sets the three lists on a toolbar as its normal, hot and disabled images.
void SynthGlyphs_SetOnToolbar(const tKVSYNTHGLYPHS* glyphs, HWND toolbar);
