// The plug-in chooser's chain and its hand-over to the graph.
#include "mixer/pluginchain.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/com/unknown.h"
#include "playback/enginehost.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/core/files/strhelpers.h"

namespace {

// Keeps an editable list of plug-ins that owns its entries and their state and flag blocks.
// PlugInChain_TakeOver fills it from a graph snapshot by moving the blocks, the edit functions
// change it in memory, and PlugInChain_Apply lends the blocks to a new snapshot for the graph. The
// count field mirrors the size of the vector, so both must change together. Each entry's
// lastIndex, with countAtApply, remembers the order at the last apply, which lets Apply report
// where entries went.
void Pch_FreeEntry(tKVPLUGINCHAINENTRY* entry) {
  if (!entry) return;
  delete[] static_cast<BYTE*>(entry->state);
  delete static_cast<DWORD*>(entry->flags);
  delete entry;
}

// A null name becomes an empty one. lastIndex -1 marks the entry as added since the last apply.
tKVPLUGINCHAINENTRY* Pch_NewEntry(REFCLSID clsid, LPCWSTR name) {
  auto* entry = new (std::nothrow) tKVPLUGINCHAINENTRY{};
  if (!entry) return nullptr;
  entry->clsid = clsid;
  KvStrCopyN(entry->name, name ? name : u"", 260);
  entry->lastIndex = -1;
  return entry;
}

tKVPLUGINCHAINENTRY* Pch_CopyEntry(const tKVPLUGINCHAINENTRY& from) {
  auto* entry = new (std::nothrow) tKVPLUGINCHAINENTRY(from);
  if (!entry) return nullptr;
  // The copy constructor copied the source's pointers. They are cleared before anything can fail,
  // or freeing the half-built copy would free the source's blocks.
  entry->state = nullptr;
  entry->flags = nullptr;
  if (from.state && from.stateSize) {
    entry->state = new (std::nothrow) BYTE[from.stateSize];
    if (!entry->state) {
      delete entry;
      return nullptr;
    }
    std::memcpy(entry->state, from.state, from.stateSize);
  }
  if (from.flags) {
    entry->flags = new (std::nothrow) DWORD(*static_cast<const DWORD*>(from.flags));
    if (!entry->flags) {
      Pch_FreeEntry(entry);
      return nullptr;
    }
  }
  return entry;
}

// Size 0 is equal whatever the pointers are. With a size, two nulls are equal and a null never
// equals a block.
bool Pch_SameBlock(const void* a, const void* b, DWORD size) {
  if (size == 0) return true;
  if (!a || !b) return a == b;
  return std::memcmp(a, b, size) == 0;
}

// The index is clamped, so with 3 entries -1 inserts at 0 and 9 at 3. On false the chain is
// unchanged and the entry still belongs to the caller.
bool Pch_Insert(tKVPLUGINCHAIN* chain, LONG index, tKVPLUGINCHAINENTRY* entry) {
  try {
    chain->entries.insert(chain->entries.begin() + std::clamp<LONG>(index, 0, chain->count), entry);
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++chain->count;
  return true;
}

// Deletes the item records of a snapshot built here; the blocks stay the
// chain's.
void Pch_DropSharedSnapshot(tKVGRAPHSNAPSHOT* snapshot) {
  if (!snapshot->items) return;
  for (LONG i = 0; i < snapshot->items->count; ++i)
    delete static_cast<tKVSNAPSHOTITEM*>(static_cast<void**>(snapshot->items->items)[i]);
  KvList_Destroy(snapshot->items);
  snapshot->items = nullptr;
}

}  // namespace

// The maximum is kept: clearing empties the chain but does not change its limit.
void PlugInChain_Clear(tKVPLUGINCHAIN* chain) {
  for (tKVPLUGINCHAINENTRY* entry : chain->entries) Pch_FreeEntry(entry);
  chain->entries.clear();
  chain->count = 0;
  chain->countAtApply = 0;
}

HRESULT PlugInChain_TakeOver(tKVGRAPHSNAPSHOT* snapshot, tKVPLUGINCHAIN* chain) {
  if (!snapshot || !chain) return E_POINTER;
  PlugInChain_Clear(chain);
  chain->maximum = snapshot->maximum;
  HRESULT hr = S_OK;
  const LONG items = snapshot->items ? snapshot->items->count : 0;
  for (LONG i = 0; i < items; ++i) {
    auto* item = static_cast<tKVSNAPSHOTITEM*>(static_cast<void**>(snapshot->items->items)[i]);
    if (!item) continue;
    // After the first failure no more entries are made, and the remaining items take the freeing
    // branch.
    auto* entry = SUCCEEDED(hr) ? new (std::nothrow) tKVPLUGINCHAINENTRY{} : nullptr;
    if (!entry) {
      // Out of memory: the rest of the items are freed, not leaked.
      hr = E_OUTOFMEMORY;
      delete[] static_cast<BYTE*>(item->state);
      delete static_cast<DWORD*>(item->flags);
      delete item;
      continue;
    }
    entry->clsid = item->clsid;
    KvStrCopyN(entry->name, item->name, 260);
    // This is the position in the chain, not in the snapshot, since null items are skipped.
    entry->lastIndex = chain->count;
    // A missing block gets size 0, so that PlugInChain_Equal does not see a size without data.
    entry->stateSize = item->state ? item->stateSize : 0;
    entry->state = item->state;
    entry->flagsSize = item->flags ? sizeof(DWORD) : 0;
    entry->flags = item->flags;
    // The entry now owns both blocks, so only the item record goes.
    delete item;
    if (!Pch_Insert(chain, chain->count, entry)) {
      Pch_FreeEntry(entry);
      hr = E_OUTOFMEMORY;
    }
  }
  if (snapshot->items) KvList_Destroy(snapshot->items);
  snapshot->items = nullptr;
  snapshot->count = 0;
  chain->countAtApply = chain->count;
  return hr;
}

// The two chains must be different objects, because the target is cleared before the source is
// read. lastIndex and countAtApply are copied too, so a later apply of the copy can still report
// moves.
HRESULT PlugInChain_Copy(const tKVPLUGINCHAIN& from, tKVPLUGINCHAIN* to) {
  PlugInChain_Clear(to);
  to->maximum = from.maximum;
  for (const tKVPLUGINCHAINENTRY* entry : from.entries) {
    tKVPLUGINCHAINENTRY* copy = Pch_CopyEntry(*entry);
    if (!copy || !Pch_Insert(to, to->count, copy)) {
      Pch_FreeEntry(copy);
      PlugInChain_Clear(to);
      return E_OUTOFMEMORY;
    }
  }
  to->countAtApply = from.countAtApply;
  return S_OK;
}

// Names, limits and lastIndex take no part in the comparison.
bool PlugInChain_Equal(const tKVPLUGINCHAIN& a, const tKVPLUGINCHAIN& b) {
  if (a.count != b.count) return false;
  for (LONG i = a.count - 1; i >= 0; --i) {
    const tKVPLUGINCHAINENTRY& x = *a.entries[static_cast<size_t>(i)];
    const tKVPLUGINCHAINENTRY& y = *b.entries[static_cast<size_t>(i)];
    if (!IsEqualGUID(x.clsid, y.clsid) || x.stateSize != y.stateSize || x.flagsSize != y.flagsSize) return false;
    if (!Pch_SameBlock(x.state, y.state, x.stateSize) || !Pch_SameBlock(x.flags, y.flags, x.flagsSize)) return false;
  }
  return true;
}

// A limit of 8 with 3 entries leaves 5; a limit of 2 with 3 entries gives 0, so that the result
// cannot be mistaken for the -1 of no limit.
LONG PlugInChain_Free(const tKVPLUGINCHAIN& chain) {
  return chain.maximum < 0 ? -1 : std::max<LONG>(0, chain.maximum - chain.count);
}

HRESULT PlugInChain_Apply(tKVPLUGINCHAIN* chain, IKVGraphBuilder* graph, std::vector<LONG>* moved) {
  if (!chain || !graph) return E_POINTER;
  tKVGRAPHSNAPSHOT snapshot{};
  snapshot.maximum = chain->maximum;
  HRESULT hr = KvList_CreateExZ(&snapshot.items, sizeof(void*), std::max<LONG>(chain->count, 1), 8, 0, 0, 0, 0);
  for (LONG i = 0; SUCCEEDED(hr) && i < chain->count; ++i) {
    const tKVPLUGINCHAINENTRY& entry = *chain->entries[static_cast<size_t>(i)];
    auto* item = new (std::nothrow) tKVSNAPSHOTITEM{};
    if (!item) {
      hr = E_OUTOFMEMORY;
      break;
    }
    item->clsid = entry.clsid;
    KvStrCopyN(item->name, entry.name, 260);
    item->stateSize = entry.stateSize;
    // The blocks are lent, not copied, which is why Pch_DropSharedSnapshot deletes the item
    // records alone.
    item->state = entry.state;
    item->flagsSize = entry.flagsSize;
    item->flags = entry.flags;
    hr = KvList_InsertPtr(snapshot.items, -1, item);
    // An item that did not get into the list would be missed by the cleanup below.
    if (FAILED(hr)) delete item;
    else ++snapshot.count;
  }
  HRESULT applied = hr;
  if (SUCCEEDED(hr)) {
    Engine_SuspendAll();
    applied = graph->ApplySnapshot(&snapshot, nullptr);
    Engine_ResumeAll(0);
  }
  Pch_DropSharedSnapshot(&snapshot);
  // If the snapshot could not be built, the graph was not touched, and the chain keeps its
  // numbering for the next try.
  if (FAILED(hr)) return hr;

  if (moved) {
    // Say A, B, C were applied and the chain is now C, A, D with D new. The lastIndex values are
    // 2, 0, -1, so the result is 1, -1, 0: A is at 1, B is gone, C is at 0.
    moved->assign(static_cast<size_t>(std::max<LONG>(chain->countAtApply, 0)), -1);
    for (LONG i = 0; i < chain->count; ++i) {
      const LONG was = chain->entries[static_cast<size_t>(i)]->lastIndex;
      if (was >= 0 && was < chain->countAtApply) (*moved)[static_cast<size_t>(was)] = i;
    }
  }
  // Renumbering has to follow the report above, which reads the old positions.
  for (LONG i = 0; i < chain->count; ++i) chain->entries[static_cast<size_t>(i)]->lastIndex = i;
  chain->countAtApply = chain->count;

  if (applied != S_OK) {
    // The graph kept what it could: show what it holds.
    tKVGRAPHSNAPSHOT* back = nullptr;
    if (SUCCEEDED(graph->CreateSnapshot(&back)) && back) {
      // PlugInChain_TakeOver sets the limit from the snapshot, so the chain's own is saved and put
      // back.
      const LONG maximum = chain->maximum;
      PlugInChain_TakeOver(back, chain);
      chain->maximum = maximum;
      delete back;
    }
  }
  return applied;
}

HRESULT PlugInChain_Add(tKVPLUGINCHAIN* chain, REFCLSID clsid, LPCWSTR name) {
  if (!chain) return E_POINTER;
  if (chain->maximum == 1 && chain->count >= 1) {
    Pch_FreeEntry(chain->entries.front());
    chain->entries.erase(chain->entries.begin());
    --chain->count;
  }
  // A limit of 0 admits nothing, and a negative one skips this test.
  if (chain->maximum >= 0 && chain->count >= chain->maximum) return S_FALSE;
  tKVPLUGINCHAINENTRY* entry = Pch_NewEntry(clsid, name);
  if (!entry || !Pch_Insert(chain, chain->count, entry)) {
    Pch_FreeEntry(entry);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT PlugInChain_Remove(tKVPLUGINCHAIN* chain, LONG index) {
  if (!chain || index < 0 || index >= chain->count) return S_FALSE;
  Pch_FreeEntry(chain->entries[static_cast<size_t>(index)]);
  chain->entries.erase(chain->entries.begin() + index);
  --chain->count;
  return S_OK;
}

// The target is the position in the finished chain: moving 0 to 2 in A, B, C, D gives B, C, A, D.
// The entry itself moves, so its lastIndex goes along.
HRESULT PlugInChain_Move(tKVPLUGINCHAIN* chain, LONG from, LONG to) {
  if (!chain || from < 0 || from >= chain->count || to < 0 || to >= chain->count || from == to) return S_FALSE;
  tKVPLUGINCHAINENTRY* entry = chain->entries[static_cast<size_t>(from)];
  chain->entries.erase(chain->entries.begin() + from);
  chain->entries.insert(chain->entries.begin() + to, entry);  // capacity is kept: cannot throw
  return S_OK;
}

HRESULT PlugInChain_InsertAt(tKVPLUGINCHAIN* chain, LONG index, const tKVPLUGINCHAINADD* plugIns, LONG count,
                             BOOL* all) {
  if (all) *all = TRUE;
  if (!chain || (!plugIns && count > 0)) return E_POINTER;
  LONG at = std::clamp<LONG>(index, 0, chain->count);
  bool inserted = false;
  for (LONG i = 0; i < count; ++i) {
    if (chain->maximum >= 0 && chain->count >= chain->maximum) {
      if (all) *all = FALSE;
      break;
    }
    tKVPLUGINCHAINENTRY* entry = Pch_NewEntry(plugIns[i].clsid, plugIns[i].name);
    if (!entry || !Pch_Insert(chain, at, entry)) {
      Pch_FreeEntry(entry);
      if (all) *all = FALSE;
      break;
    }
    // Stepping on keeps the given order: X, Y at 1 in A, B gives A, X, Y, B. With a limit of 3
    // only X goes in, *all is FALSE and the result is still S_OK.
    ++at;
    inserted = true;
  }
  return inserted ? S_OK : S_FALSE;
}

HRESULT PlugInChain_NewGraph(IKVGraphBuilder** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The smart pointer releases the graph if InitNew fails; only a ready graph is handed to the
  // caller.
  PlatComPtr<IKVGraphBuilder> graph;
  if (FAILED(KvAudio_CreateGraphObject(IID_IKVGraphBuilder, graph.putVoid())) || !graph || FAILED(graph->InitNew()))
    return E_FAIL;
  *out = graph.Detach();
  return S_OK;
}
