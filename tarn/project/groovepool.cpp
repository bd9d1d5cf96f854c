/*
 * Keeps grooves in name-sorted trees, so that loading a file whose title is already pooled yields
 * the shared record instead of a second one. Two counts govern a record's life: an entry's count
 * holds the uses in one pool, the record's useCount those across pools, and they are raised and
 * lowered together. A project pool drops an entry when its count reaches zero, and a record with
 * no uses left is taken out of the global tree as well before it is freed. A pool must be
 * constructed first, since the other calls work on the tree made there.
 */
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "project/groovepool.h"
#include "project/appupdate.h"
#include "project/projprefs.h"
#include "host/appglobals.h"
#include "host/services.h"

namespace {


// Folds only A to Z, so "Swing" and "SWING" are one key while other letters compare by their exact
// code. On a common prefix the shorter name sorts first.
struct GroovePoolLess {
  static WCHAR Lower(WCHAR c) { return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c; }
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      const WCHAR x = Lower(a[i]), y = Lower(b[i]);
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};
using GroovePoolTree = std::map<std::u16string, tKVGROOVEPOOLENTRY, GroovePoolLess>;

GroovePoolTree* GroovePool_Tree(tKVGROOVEPOOL* pool) { return static_cast<GroovePoolTree*>(pool->tree); }

std::mutex g_groovePoolsLock;
tKVGROOVEPOOL* g_groovePools = nullptr;
tKVGROOVEPOOL* g_groovePoolGlobal = nullptr;

// The global pool is constructed with a null project, so its changes post nothing.
void GroovePool_MarkChanged(tKVGROOVEPOOL* pool) {
  if (pool->project) Host_PostAppUpdate(KVAPPUPDATE_GROOVEPOOL);
}

// An existing entry of that name stays as it is and the result is KVERR_DUPLICATE. The record's
// useCount is not touched here; a caller that passes a count of 1 raises it itself.
HRESULT GroovePool_Add(tKVGROOVEPOOL* pool, tKVGROOVEREC* groove, LONG count) {
  GroovePoolTree* tree = GroovePool_Tree(pool);
  auto done = tree->emplace(std::u16string(groove->name), tKVGROOVEPOOLENTRY{groove, count});
  if (!done.second) return KVERR_DUPLICATE;
  pool->count = static_cast<LONG>(tree->size());
  GroovePool_MarkChanged(pool);
  return S_OK;
}

// Unlinks the entry without freeing the record. The pointer check matters because a different
// record may be stored under the same name, and that one must stay.
void GroovePool_Erase(tKVGROOVEPOOL* pool, const tKVGROOVEREC* groove) {
  GroovePoolTree* tree = GroovePool_Tree(pool);
  auto it = tree->find(std::u16string(groove->name));
  if (it != tree->end() && it->second.groove == groove) tree->erase(it);
  pool->count = static_cast<LONG>(tree->size());
  GroovePool_MarkChanged(pool);
}

}  // namespace

// The pool joins the list only once its tree exists, so a failed construction leaves nothing to
// unlink.
HRESULT GroovePool_Construct(tKVGROOVEPOOL* pool, tKVPROJECT* project) {
  pool->tree = new (std::nothrow) GroovePoolTree;
  if (!pool->tree) return E_OUTOFMEMORY;
  pool->count = 0;
  pool->project = project;
  std::lock_guard<std::mutex> hold(g_groovePoolsLock);
  pool->next = g_groovePools;
  g_groovePools = pool;
  return S_OK;
}

// Deletes the tree but not the records it points at. The null tree left behind turns a second call
// into a no-op.
void GroovePool_Destruct(tKVGROOVEPOOL* pool) {
  if (!pool->tree) return;
  {
    std::lock_guard<std::mutex> hold(g_groovePoolsLock);
    // Walking the address of each link lets the head and a middle pool be unlinked by the same
    // assignment.
    for (tKVGROOVEPOOL** link = &g_groovePools; *link; link = &(*link)->next) {
      if (*link == pool) {
        *link = pool->next;
        break;
      }
    }
  }
  delete GroovePool_Tree(pool);
  pool->tree = nullptr;
  pool->count = 0;
}

tKVGROOVEPOOL* GroovePool_Global() {
  if (g_groovePoolGlobal) return g_groovePoolGlobal;
  auto* pool = new (std::nothrow) tKVGROOVEPOOL{};
  if (!pool || FAILED(GroovePool_Construct(pool, nullptr))) {
    delete pool;
    return nullptr;
  }
  g_groovePoolGlobal = pool;
  return pool;
}

// The purge frees unused grooves, and the loop frees those still counted. The global pointer is
// cleared last because GroovePool_Remove compares the pool against it during the purge.
void GroovePool_DestroyGlobal() {
  tKVGROOVEPOOL* pool = g_groovePoolGlobal;
  if (!pool) return;
  GroovePool_Purge(pool);
  for (auto& item : *GroovePool_Tree(pool)) Groove_Free(item.second.groove);
  GroovePool_Destruct(pool);
  delete pool;
  g_groovePoolGlobal = nullptr;
}

// The returned pointer refers into a map node, so it survives other insertions and erasures but
// not the removal of its own entry.
tKVGROOVEPOOLENTRY* GroovePool_Lookup(tKVGROOVEPOOL* pool, LPCWSTR name) {
  GroovePoolTree* tree = GroovePool_Tree(pool);
  auto it = tree->find(std::u16string(name));
  return it == tree->end() ? nullptr : &it->second;
}

// Walks from the start of the tree, so the cost grows with the index, and an index is good only
// until the next insertion or removal.
tKVGROOVEPOOLENTRY* GroovePool_EntryAt(tKVGROOVEPOOL* pool, LONG index) {
  GroovePoolTree* tree = GroovePool_Tree(pool);
  if (index < 0 || static_cast<size_t>(index) >= tree->size()) return nullptr;
  auto it = tree->begin();
  std::advance(it, index);
  return &it->second;
}

// S_OK also covers a name that is already held, in which case this record is not stored and still
// belongs to the caller.
HRESULT GroovePool_Insert(tKVGROOVEPOOL* pool, tKVGROOVEREC* groove) {
  if (GroovePool_Lookup(pool, groove->name)) return S_OK;
  return GroovePool_Add(pool, groove, 0);
}

HRESULT GroovePool_FindById(tKVGROOVEPOOL* pool, DWORD id, tKVGROOVEREC** out) {
  *out = nullptr;
  for (auto& item : *GroovePool_Tree(pool)) {
    if (item.second.groove->id == id) {
      *out = item.second.groove;
      return S_OK;
    }
  }
  return KVERR_NOTFOUND;
}

LONG GroovePool_AddRef(tKVGROOVEPOOL*, tKVGROOVEPOOLENTRY* entry) {
  ++entry->groove->useCount;
  return ++entry->count;
}

LONG GroovePool_AddRefByGroove(tKVGROOVEPOOL* pool, tKVGROOVEREC* groove) {
  tKVGROOVEPOOLENTRY* entry = GroovePool_Lookup(pool, groove->name);
  return entry ? GroovePool_AddRef(pool, entry) : -1;
}

LONG GroovePool_UseCountByGroove(tKVGROOVEPOOL* pool, const tKVGROOVEREC* groove) {
  tKVGROOVEPOOLENTRY* entry = GroovePool_Lookup(pool, groove->name);
  return entry ? entry->count : -1;
}

// Both counts stop at zero. With one use left in a project pool and none elsewhere, 1 and 1 become
// 0 and 0, and GroovePool_Remove then drops the entry and frees the record.
HRESULT GroovePool_Release(tKVGROOVEPOOL* pool, tKVGROOVEPOOLENTRY* entry, BOOL keep, LONG* count) {
  if (entry->count > 0) --entry->count;
  if (entry->groove->useCount > 0) --entry->groove->useCount;
  // Reported before the removal below, which can destroy the entry.
  if (count) *count = entry->count;
  if (entry->count != 0) return S_OK;
  // Only the global pool honours keep; a project pool drops its entry at zero regardless.
  if (pool == g_groovePoolGlobal && (keep || entry->groove->useCount != 0)) return S_OK;
  return GroovePool_Remove(pool, entry);
}

HRESULT GroovePool_ReleaseByGroove(tKVGROOVEPOOL* pool, tKVGROOVEREC* groove, BOOL keep, LONG* count) {
  if (GroovePool_Tree(pool)->empty()) return E_FAIL;
  tKVGROOVEPOOLENTRY* entry = GroovePool_Lookup(pool, groove->name);
  if (!entry) return KVERR_NOTFOUND;
  return GroovePool_Release(pool, entry, keep, count);
}

HRESULT GroovePool_Remove(tKVGROOVEPOOL* pool, tKVGROOVEPOOLENTRY* entry) {
  if (entry->count != 0) return E_FAIL;
  // Copied out first, because erasing destroys the entry that holds the pointer.
  tKVGROOVEREC* groove = entry->groove;
  if (pool == g_groovePoolGlobal) {
    // Projects still use the record, so the entry stays although the result is S_OK.
    if (groove->useCount != 0) return S_OK;
    GroovePool_Erase(pool, groove);
    Groove_Free(groove);
    return S_OK;
  }
  GroovePool_Erase(pool, groove);
  if (groove->useCount == 0) {
    tKVGROOVEPOOL* global = g_groovePoolGlobal;
    tKVGROOVEPOOLENTRY* shared = global ? GroovePool_Lookup(global, groove->name) : nullptr;
    if (!shared) {
      Groove_Free(groove);
    } else if (shared->groove == groove) {
      // The global entry goes before the record is freed, since the erase reads the record's name
      // and the tree must not keep a dead pointer.
      GroovePool_Erase(global, groove);
      Groove_Free(groove);
    }
  }
  return S_OK;
}

void GroovePool_Purge(tKVGROOVEPOOL* pool) {
  if (!pool) return;
  for (LONG i = 0; tKVGROOVEPOOLENTRY* entry = GroovePool_EntryAt(pool, i);) {
    const LONG before = pool->count;
    if (entry->count == 0) GroovePool_Remove(pool, entry);
    // A removal moves the next entry into position i, so the index advances only when nothing
    // went. With counts 0, 2, 0 the first goes, the second stays at 0, and the third is then
    // removed at 1.
    if (pool->count == before) ++i;
  }
}

// Searches this pool, then the global pool, and creates a record only if both lack the title.
// Files of the same title in different folders therefore resolve to the same groove.
HRESULT GroovePool_GetFromFile(tKVGROOVEPOOL* pool, LPCWSTR path, tKVGROOVEREC** out, const tKVGROOVEDATA* data,
                               DWORD, BOOL* added) {
  *out = nullptr;
  if (added) *added = FALSE;
  WCHAR name[KVGROOVE_NAMECHARS];
  Path_GetTitle(name, path, KVGROOVE_NAMECHARS);
  if (tKVGROOVEPOOLENTRY* own = GroovePool_Lookup(pool, name)) {
    // This rewrites the shared record, so other pools that hold it see the new data too.
    if (data) Groove_SetData(own->groove, data);
    *out = own->groove;
    return S_OK;
  }
  tKVGROOVEPOOL* global = GroovePool_Global();
  if (!global) return E_OUTOFMEMORY;
  if (pool != global) {
    if (tKVGROOVEPOOLENTRY* shared = GroovePool_Lookup(global, name)) {
      KV_RETURN_IF_FAILED(GroovePool_Add(pool, shared->groove, 1));
      ++shared->groove->useCount;
      if (data) Groove_SetData(shared->groove, data);
      if (added) *added = TRUE;
      *out = shared->groove;
      return S_OK;
    }
  }
  tKVGROOVEREC* groove = nullptr;
  const HRESULT created = Groove_Create(path, &groove, data);
  if (FAILED(created) && !groove) return created;
  // A failed creation can still hand back a record, which has to be freed here.
  if (FAILED(created)) {
    Groove_Free(groove);
    return created;
  }
  if (pool == global) {
    const HRESULT hr = GroovePool_Add(pool, groove, 0);
    if (FAILED(hr)) {
      Groove_Free(groove);
      return hr;
    }
  } else {
    HRESULT hr = GroovePool_Add(pool, groove, 1);
    if (FAILED(hr)) {
      Groove_Free(groove);
      return hr;
    }
    ++groove->useCount;
    hr = GroovePool_Add(global, groove, 0);
    // Undone in reverse order, so that neither the use count nor this pool's tree refers to the
    // record when it is freed.
    if (FAILED(hr)) {
      --groove->useCount;
      GroovePool_Erase(pool, groove);
      Groove_Free(groove);
      return hr;
    }
  }
  if (added) *added = TRUE;
  *out = groove;
  return S_OK;
}
