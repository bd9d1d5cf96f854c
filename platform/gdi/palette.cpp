// Logical palettes: a list of entries behind a GDI handle.
#include "platform/gdi/palette.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/object.h"
#include "platform/lasterror.h"

namespace {

// Stores a copy of the caller's colour entries and hands them back on request. CreatePalette fills
// the object and enters it in the handle table, GetPaletteEntries reads ranges from it, and
// GetObjectW reaches the entry count through Describe.
struct GdiPalette : GdiObject {
  GdiPalette() : GdiObject(GdiKind::Palette) {}
  std::vector<PALETTEENTRY> entries;
  // GetObject on a palette answers its entry count as a WORD.
  int Describe(int size, void* out) const override {
    if (!out) return sizeof(WORD);
    if (size < static_cast<int>(sizeof(WORD))) return 0;
    const WORD n = static_cast<WORD>(entries.size());
    std::memcpy(out, &n, sizeof n);
    return sizeof(WORD);
  }
};

}  // namespace

extern "C" {

HPALETTE CreatePalette(const LOGPALETTE* palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new GdiPalette;
  // palPalEntry is declared with one element but read as palNumEntries, so the caller's memory
  // must hold that many in a row.
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return static_cast<HPALETTE>(GdiAdd(p));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
  auto* p = GdiGet<GdiPalette>(palette, GdiKind::Palette);
  // Rejecting a start at or past the end also keeps the subtraction below from wrapping. With 16
  // entries, start 10 and count 20 give 6.
  if (!p || start >= p->entries.size()) return 0;
  const UINT n = std::min<UINT>(count, static_cast<UINT>(p->entries.size()) - start);
  if (out) std::memcpy(out, p->entries.data() + start, n * sizeof(PALETTEENTRY));
  return n;
}

}  // extern "C"
