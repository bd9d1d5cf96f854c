// Overlay compositors: ten named blend modes that mix one 8-bit pixel into
// another by an 8-bit amount, found by index or by their lasting GUID.
#pragma once

#include "tarnk/imageproc/colour.h"
#include "tarnk/kvapi.h"
#include "platform/types.h"

struct tKVOVERLAY {
  // amount: the low 8 bits.
  void (*pfnBlendPixel)(KVRGBA* dst, const KVRGBA* src, DWORD amount);
  void (*pfnBlendRow)(KVRGBA* dst, const KVRGBA* src, DWORD amount, int count);
  // Copies the (localised) name, at most `length` characters with the zero,
  // and the GUID; either may be null.
  HRESULT (*pfnGetInfo)(LPWSTR name, int length, GUID* guid);
};

enum : int {
  KVOVERLAY_CUT = 0,
  KVOVERLAY_SCREEN,
  KVOVERLAY_OVERLAY,
  KVOVERLAY_HARDLIGHT,
  KVOVERLAY_DODGE,
  KVOVERLAY_BURN,
  KVOVERLAY_DARKEN,
  KVOVERLAY_LIGHTEN,
  KVOVERLAY_DIFFERENCE,
  KVOVERLAY_DIFFERENCESQUARED,
  KVOVERLAY_COUNT
};

extern "C" {
KVAPI int KvOverlay_GetCompositorCount();
KVAPI int KvOverlay_GetCompositorIndex(const GUID* guid);
KVAPI BOOL KvOverlay_GetCompositorGUID(int index, GUID* out);
}
// Null for an index outside 0-9 or a GUID no entry has.
KVAPI const tKVOVERLAY* KvOverlay_GetCompositor(int index);
KVAPI const tKVOVERLAY* KvOverlay_GetCompositor(const GUID* guid);
