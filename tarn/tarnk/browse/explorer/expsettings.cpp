/*
 * Converts the explorer settings between the in-memory record and a fixed byte image. Both
 * directions use the offsets below instead of the struct's own layout, so pointer size and padding
 * never reach the stored bytes, and an offset changed in one must change in the other. Store
 * writes zero fields as they stand; Load reads them back and then normalises, so defaults appear
 * only on the way in.
 */
#include "tarnk/browse/explorer/expsettings.h"

#include <cstring>

namespace {

// Low byte first, at any alignment: 1000 (0x3E8) becomes E8 03 00 00.
void ExpSet_Put32(BYTE* out, size_t at, DWORD v) {
  out[at] = static_cast<BYTE>(v);
  out[at + 1] = static_cast<BYTE>(v >> 8);
  out[at + 2] = static_cast<BYTE>(v >> 16);
  out[at + 3] = static_cast<BYTE>(v >> 24);
}

// Each byte is widened to DWORD before its shift; as a plain int, a top byte of 0x80 or more would
// run into the sign bit.
DWORD ExpSet_Get32(const BYTE* in, size_t at) {
  return static_cast<DWORD>(in[at]) | (static_cast<DWORD>(in[at + 1]) << 8) | (static_cast<DWORD>(in[at + 2]) << 16) |
         (static_cast<DWORD>(in[at + 3]) << 24);
}

// Eight layouts of 52 bytes, each 24 two-byte widths and a four-byte sort key, fill 28 up to 444,
// where the region directions begin.
constexpr size_t kExpSetLayouts = 28, kExpSetRegionDirs = 444, kExpSetRegionCol = 476, kExpSetRegionWidths = 480,
                 kExpSetStart = 512, kExpSetExtensions = 1552, kExpSetFilter = 1556, kExpSetPatterns = 1560;

}  // namespace

extern "C" void KvExpSettings_Normalise(tKVEXPSETTINGS* s) {
  if (!s) return;
  if (!s->previewDelay) s->previewDelay = 1000;
  if (!s->sequenceDelay) s->sequenceDelay = 1000;
  for (auto& layout : s->layouts) {
    for (WORD& w : layout.widths)
      if (!w) w = 100;
    if (!layout.sortKey) layout.sortKey = 1;
  }
  for (DWORD& w : s->regionWidths)
    if (!w) w = 80;
  s->startFolder[259] = 0;
}

extern "C" void KvExpSettings_Store(const tKVEXPSETTINGS* s, BYTE out[KVEXPSETTINGS_BYTES]) {
  // Clearing comes before the null check, so null settings still give a full all-zero image, and
  // slots not written below stay zero.
  std::memset(out, 0, KVEXPSETTINGS_BYTES);
  if (!s) return;
  ExpSet_Put32(out, 0, s->flags & ~KVEXPF_SEQUENCE);
  // 4: the storage slot stays zero.
  ExpSet_Put32(out, 8, s->focusPane);
  ExpSet_Put32(out, 12, static_cast<DWORD>(s->treeWidth));
  ExpSet_Put32(out, 16, static_cast<DWORD>(s->regionSplit));
  ExpSet_Put32(out, 20, s->previewDelay);
  ExpSet_Put32(out, 24, s->sequenceDelay);
  for (int k = 0; k < KVEXP_LAYOUTS; ++k) {
    const size_t at = kExpSetLayouts + static_cast<size_t>(k) * 52;
    for (int c = 0; c < KVEXP_LAYOUTCOLUMNS; ++c) {
      out[at + c * 2] = static_cast<BYTE>(s->layouts[k].widths[c]);
      out[at + c * 2 + 1] = static_cast<BYTE>(s->layouts[k].widths[c] >> 8);
    }
    ExpSet_Put32(out, at + 48, static_cast<DWORD>(s->layouts[k].sortKey));
  }
  for (int i = 0; i < 8; ++i) ExpSet_Put32(out, kExpSetRegionDirs + i * 4u, static_cast<DWORD>(s->regionSortDirections[i]));
  ExpSet_Put32(out, kExpSetRegionCol, static_cast<DWORD>(s->regionSortColumn));
  for (int i = 0; i < 4; ++i) ExpSet_Put32(out, kExpSetRegionWidths + i * 4u, s->regionWidths[i]);
  // At most 259 characters are written, so the cleared last pair ends even a full-length folder.
  for (int i = 0; i < 259 && s->startFolder[i]; ++i) {
    out[kExpSetStart + i * 2] = static_cast<BYTE>(s->startFolder[i]);
    out[kExpSetStart + i * 2 + 1] = static_cast<BYTE>(s->startFolder[i] >> 8);
  }
  // 1552, 1556, 1560: the extension list, callback and patterns stay zero.
  (void)kExpSetExtensions;
  (void)kExpSetFilter;
  (void)kExpSetPatterns;
}

extern "C" HRESULT KvExpSettings_Load(const BYTE* in, size_t size, tKVEXPSETTINGS* s) {
  // A refused call leaves the record untouched; a longer buffer is accepted and its extra bytes
  // are ignored.
  if (!in || !s || size < KVEXPSETTINGS_BYTES) return E_INVALIDARG;
  *s = tKVEXPSETTINGS{};
  s->flags = ExpSet_Get32(in, 0) & ~KVEXPF_SEQUENCE;
  s->focusPane = ExpSet_Get32(in, 8);
  // An out-of-range pane from stored data becomes 0, none.
  if (s->focusPane > 6) s->focusPane = 0;
  s->treeWidth = static_cast<LONG>(ExpSet_Get32(in, 12));
  s->regionSplit = static_cast<LONG>(ExpSet_Get32(in, 16));
  s->previewDelay = ExpSet_Get32(in, 20);
  s->sequenceDelay = ExpSet_Get32(in, 24);
  for (int k = 0; k < KVEXP_LAYOUTS; ++k) {
    const size_t at = kExpSetLayouts + static_cast<size_t>(k) * 52;
    for (int c = 0; c < KVEXP_LAYOUTCOLUMNS; ++c)
      s->layouts[k].widths[c] = static_cast<WORD>(in[at + c * 2] | (in[at + c * 2 + 1] << 8));
    s->layouts[k].sortKey = static_cast<LONG>(ExpSet_Get32(in, at + 48));
  }
  for (int i = 0; i < 8; ++i) s->regionSortDirections[i] = static_cast<LONG>(ExpSet_Get32(in, kExpSetRegionDirs + i * 4u));
  s->regionSortColumn = static_cast<LONG>(ExpSet_Get32(in, kExpSetRegionCol));
  for (int i = 0; i < 4; ++i) s->regionWidths[i] = ExpSet_Get32(in, kExpSetRegionWidths + i * 4u);
  for (int i = 0; i < 259; ++i) {
    s->startFolder[i] = static_cast<WCHAR>(in[kExpSetStart + i * 2] | (in[kExpSetStart + i * 2 + 1] << 8));
    if (!s->startFolder[i]) break;
  }
  s->startFolder[259] = 0;
  KvExpSettings_Normalise(s);
  return S_OK;
}
