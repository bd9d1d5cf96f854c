/*
 * Loads and saves the item list of a numbered toolbar as a binary metric, eight bytes per item.
 * Reading starts from the defaults and replaces them when the stored bytes pass the checks; saving
 * a list equal to the defaults removes the value instead. The compact list resolves the same items
 * into button data for views that draw their own strip.
 */
#include <algorithm>
#include <cstring>

#include "platform/registry/registry.h"
#include "shell/appstate.h"
#include "shell/toolbar.h"

namespace {

#define KVTB_STORED_BYTES (KVTB_MAX_ITEMS * 8)

DWORD ToolbarItemsReadLe32(const BYTE* p) {
  return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

void ToolbarItemsWriteLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The stored list is outside data: every index must name a master entry and
// no button may appear twice, else the caller keeps the defaults.
int ToolbarItemsDecode(const BYTE* bytes, DWORD size, tKVTBITEM* items, int max) {
  if (size < 8) return -1;
  // An incomplete item at the end is dropped: 20 bytes give 2 items.
  int n = static_cast<int>(size / 8);
  if (n > KVTB_MAX_ITEMS) return -1;
  // Entries past max are neither returned nor checked.
  n = std::min(n, max);
  bool seen[KVTB_MASTER_COUNT] = {};
  for (int i = 0; i < n; ++i) {
    DWORD index = ToolbarItemsReadLe32(bytes + 8 * i);
    if (index >= KVTB_MASTER_COUNT) return -1;
    // Index 0 is the separator, which may repeat.
    if (index && seen[index]) return -1;
    seen[index] = true;
    items[i].index = static_cast<int>(index);
    items[i].reserved = 0;
  }
  return n;
}

HKVMETRIC ToolbarItemsRoot() { return App_State().root; }

}  // namespace

int Toolbar_GetItemsFrom(HKVMETRIC metric, int id, tKVTBITEM* items, int max) {
  int count = Toolbar_GetDefaultItems(id, items, max);
  if (!count || !metric) return count;
  BYTE bytes[KVTB_STORED_BYTES];
  DWORD size = 0;
  if (KvGetMetricBinaryEx(metric, KVTB_ITEMS_METRIC(id), bytes, sizeof bytes, &size) != S_OK) return count;
  // Decoded into a separate array, because decoding can fail halfway and items must then still
  // hold the defaults.
  tKVTBITEM stored[KVTB_MAX_ITEMS];
  int n = ToolbarItemsDecode(bytes, size, stored, std::min(max, KVTB_MAX_ITEMS));
  if (n < 0) return count;
  std::copy(stored, stored + n, items);
  return n;
}

int Toolbar_GetItems(HWND, int id, tKVTBITEM* items, int max) {
  return Toolbar_GetItemsFrom(ToolbarItemsRoot(), id, items, max);
}

void Toolbar_SaveItemsTo(HKVMETRIC metric, int id, const tKVTBITEM* items, int count) {
  if (!metric || id < KVTB_FIRST_ID || id > KVTB_LAST_ID || count < 0 || (count && !items)) return;
  count = std::min(count, KVTB_MAX_ITEMS);
  tKVTBITEM defaults[KVTB_MAX_ITEMS];
  int n = Toolbar_GetDefaultItems(id, defaults, KVTB_MAX_ITEMS);
  bool same = n == count;
  for (int i = 0; same && i < n; ++i) same = defaults[i].index == items[i].index;
  // With the value gone, the next read falls back to the defaults. Just the indexes are compared,
  // as the reserved half is stored as 0.
  if (same) {
    KvDeleteMetric(metric, KVTB_ITEMS_METRIC(id), REG_BINARY);
    return;
  }
  BYTE bytes[KVTB_STORED_BYTES];
  for (int i = 0; i < count; ++i) {
    ToolbarItemsWriteLe32(bytes + 8 * i, static_cast<DWORD>(items[i].index));
    ToolbarItemsWriteLe32(bytes + 8 * i + 4, 0);
  }
  // A write failure leaves the old value; nothing to report.
  KvSetMetricBinary(metric, KVTB_ITEMS_METRIC(id), bytes, static_cast<DWORD>(8 * count));
}

void Toolbar_SaveItems(int id, const tKVTBITEM* items, int count) {
  Toolbar_SaveItemsTo(ToolbarItemsRoot(), id, items, count);
}

int Toolbar_FillCompactList(int id, tKVTBCOMPACT* list, int max) {
  if (!list || max <= 0) return 0;
  tKVTBITEM items[KVTB_MAX_ITEMS];
  // The whole list is read first and cut to max afterwards, so a short output list still gets the
  // leading items.
  int n = std::min(Toolbar_GetItems(nullptr, id, items, KVTB_MAX_ITEMS), max);
  const TBBUTTON* master = nullptr;
  Toolbar_GetMasterTable(&master, nullptr);
  for (int i = 0; i < n; ++i) {
    const TBBUTTON& b = master[items[i].index];
    list[i] = tKVTBCOMPACT{b.iBitmap, b.idCommand, b.fsState, b.fsStyle, 0};
  }
  return n;
}
