// What the effect chain window's two preset files share.
#pragma once

#include "mixer/fxview.h"
#include "mixer/fxview_edit.h"
#include "platform/window.h"

namespace fxvpresets {

inline constexpr LONG kNameChars = 256;

inline bool IsBus(const tKVFXVIEWTARGET& t) {
  return (t.kind == KVFXVIEW_KIND_FXBUS || t.kind == KVFXVIEW_KIND_BUS) && t.bus;
}

inline void ComboText(HWND combo, LPWSTR out, LONG capacity) {
  out[0] = 0;
  if (combo) GetWindowTextW(combo, out, capacity);
  out[capacity - 1] = 0;
}

}  // namespace fxvpresets
