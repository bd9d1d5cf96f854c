// Pane string tables: a pane kind lists its texts as string ids in a
// zero-terminated table of pointer-sized entries behind a header entry.
// Loading puts every text into one global block and turns each id into a
// pointer to its text; the block's handle goes into the header.
#include <algorithm>
#include <vector>

#include "platform/memory.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/language/lang.h"
#include "trackview/trackview.h"

namespace {

constexpr SIZE_T kTvStrGrowBytes = 512;
constexpr SIZE_T kTvStrMinFreeChars = 256;

bool TvStr_IsId(UINT_PTR entry) { return (entry >> 16) == 0; }

}  // namespace

HRESULT TrackView_LoadStringTable(HKVLANG lang, UINT_PTR* table) {
  if (!table) return E_INVALIDARG;
  // The entries as they came, put back when the block cannot grow.
  std::vector<UINT_PTR> original;
  for (UINT_PTR* e = table + 1; *e; ++e) original.push_back(*e);
  SIZE_T capacity = kTvStrGrowBytes, used = 0;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, capacity);
  if (!block) return E_OUTOFMEMORY;
  // Texts go in one after another; the entries remember their offsets until the block stops moving.
  UINT_PTR* entry = table + 1;
  for (UINT_PTR* e = entry; *e; ++e) {
    if (!TvStr_IsId(*e)) continue;
    if ((capacity - used) / sizeof(WCHAR) < kTvStrMinFreeChars) {
      HGLOBAL grown = GlobalReAlloc(block, capacity + kTvStrGrowBytes, GMEM_MOVEABLE);
      if (!grown) {
        GlobalFree(block);
        std::copy(original.begin(), original.end(), table + 1);
        return E_OUTOFMEMORY;
      }
      block = grown;
      capacity += kTvStrGrowBytes;
    }
    auto* base = static_cast<BYTE*>(GlobalLock(block));
    auto* text = reinterpret_cast<LPWSTR>(base + used);
    const int chars = KvLoadString(lang, static_cast<UINT>(*e), text, static_cast<int>(kTvStrMinFreeChars - 1));
    text[chars > 0 ? chars : 0] = 0;
    GlobalUnlock(block);
    // The offset is kept with the top bit set so it cannot be read as an id.
    *e = used | (static_cast<UINT_PTR>(1) << (sizeof(UINT_PTR) * 8 - 1));
    used += (static_cast<SIZE_T>(chars > 0 ? chars : 0) + 1) * sizeof(WCHAR);
  }
  if (HGLOBAL shrunk = GlobalReAlloc(block, used ? used : sizeof(WCHAR), GMEM_MOVEABLE)) block = shrunk;
  // The block stays locked while the table points into it.
  auto* base = static_cast<BYTE*>(GlobalLock(block));
  const UINT_PTR offsetMark = static_cast<UINT_PTR>(1) << (sizeof(UINT_PTR) * 8 - 1);
  for (UINT_PTR* e = entry; *e; ++e)
    if (*e & offsetMark) *e = reinterpret_cast<UINT_PTR>(base + (*e & ~offsetMark));
  table[0] = reinterpret_cast<UINT_PTR>(block);
  return S_OK;
}

void TrackView_FreeStringTable(UINT_PTR* table) {
  if (!table || !table[0]) return;
  auto block = reinterpret_cast<HGLOBAL>(table[0]);
  GlobalUnlock(block);
  GlobalFree(block);
  table[0] = 0;
}
