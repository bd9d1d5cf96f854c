// Media pools: the global pool, the chain of all pools, and the entries that
// count each owner's uses of a shared media record.
#include "host/engine.h"
#include "platform/unicode.h"
#include "tracks/media.h"

#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "project/project.h"
#include "project/project_maintenance.h"
#include "host/services.h"
#include "prefs/prefids.h"
#include "project/projprefs.h"
#include "tarnk/core/errors/errorhandler.h"
#include "tarnk/core/errors/kvresult.h"
#include "tracks/media_open.h"

namespace {

struct MediaMapEntry {
  tKVMEDIA* media;
  LONG uses;
  DWORD id;  // the owner's name for the media
};
// Paths compare as the file system compares them: case matters.
using MediaMapTree = std::map<std::u16string, MediaMapEntry>;

// Pools are changed from the GUI thread and from jobs that hold their own
// project's lock; two projects share the global pool, so it takes its own.
std::recursive_mutex& Pool_Lock() {
  static std::recursive_mutex lock;
  return lock;
}
using PoolGuard = std::lock_guard<std::recursive_mutex>;

// The error box's sentence for media that could not all be reopened.
constexpr DWORD_PTR kReopenOperation = 4;

tKVMEDIAMAP* g_globalPool = nullptr;
tKVMEDIAMAP* g_poolChain = nullptr;

bool Pool_IsGlobal(const tKVMEDIAMAP* map) { return map == g_globalPool; }

MediaMapTree* Pool_Tree(tKVMEDIAMAP* map) { return static_cast<MediaMapTree*>(map->tree); }

void Pool_Link(tKVMEDIAMAP* map) {
  for (tKVMEDIAMAP* p = g_poolChain; p; p = p->next)
    if (p == map) return;
  map->next = g_poolChain;
  g_poolChain = map;
}

// A pool that holds entries is always in the chain, so that no other pool
// frees a media it holds.
MediaMapTree* Pool_MakeTree(tKVMEDIAMAP* map) {
  if (!map->tree) map->tree = new (std::nothrow) MediaMapTree;
  if (map->tree) Pool_Link(map);
  return Pool_Tree(map);
}

void Pool_Unchain(tKVMEDIAMAP* map) {
  for (tKVMEDIAMAP** link = &g_poolChain; *link; link = &(*link)->next)
    if (*link == map) {
      *link = map->next;
      break;
    }
  map->next = nullptr;
}

void Pool_NoteChange(tKVMEDIAMAP* map) {
  if (map->project) Project_SetDirty(map->project, KVDIRTY_MEDIAPOOL);
}

MediaMapTree::iterator Pool_Find(MediaMapTree* tree, const tKVMEDIA* media) {
  auto it = tree->find(std::u16string(media->path));
  return it != tree->end() && it->second.media == media ? it : tree->end();
}

bool Pool_Holds(tKVMEDIAMAP* map, const tKVMEDIA* media) {
  MediaMapTree* tree = Pool_Tree(map);
  return tree && Pool_Find(tree, media) != tree->end();
}

// Whether a pool other than `except` and the global pool holds the media.
bool Pool_HeldByOwners(const tKVMEDIA* media, const tKVMEDIAMAP* except) {
  for (tKVMEDIAMAP* p = g_poolChain; p; p = p->next)
    if (p != except && !Pool_IsGlobal(p) && Pool_Holds(p, media)) return true;
  return false;
}

// A use more or less: the entry's count and the media's total move together,
// and the owner's views hear of it.
void Pool_CountUse(tKVMEDIAMAP* map, MediaMapEntry& entry, LONG change) {
  entry.uses += change;
  entry.media->useCount += change;
  entry.media->flags |= KVMEDIA_CHANGED;
  Pool_NoteChange(map);
}

// The id an owner's pool gives a media it takes: the media's own, unless the
// owner already names another media so (its ids came from its file).
DWORD Pool_NewEntryId(tKVMEDIAMAP* map, const tKVMEDIA* media) {
  MediaMapTree* tree = Pool_Tree(map);
  if (Pool_IsGlobal(map) || !tree) return media->id;
  for (const auto& item : *tree)
    if (item.second.id == media->id) return Media_NextId();
  return media->id;
}

HRESULT Pool_Emplace(tKVMEDIAMAP* map, tKVMEDIA* media) {
  MediaMapTree* tree = Pool_MakeTree(map);
  if (!tree) return E_OUTOFMEMORY;
  const std::u16string key(media->path);
  if (tree->count(key)) return S_OK;
  const DWORD id = Pool_NewEntryId(map, media);
  tree->emplace(key, MediaMapEntry{media, 0, id});
  media->flags |= KVMEDIA_CHANGED;
  Pool_NoteChange(map);
  return S_OK;
}

void Pool_FreeMedia(tKVMEDIA* media) { Media_Destroy(media); }

// Drops an entry. The global pool keeps the entry of a media an owner's
// pool still holds; an owner's pool frees a media nobody else holds or
// uses, and its global entry with it.
void Pool_Erase(tKVMEDIAMAP* map, MediaMapTree::iterator it) {
  MediaMapTree* tree = Pool_Tree(map);
  tKVMEDIA* media = it->second.media;
  if (Pool_IsGlobal(map)) {
    if (Pool_HeldByOwners(media, nullptr)) return;
    tree->erase(it);
    Pool_FreeMedia(media);
    return;
  }
  tree->erase(it);
  Pool_NoteChange(map);
  if (media->useCount > 0 || Pool_HeldByOwners(media, map)) return;
  if (g_globalPool && Pool_Tree(g_globalPool)) {
    MediaMapTree* global = Pool_Tree(g_globalPool);
    auto g = Pool_Find(global, media);
    if (g != global->end()) global->erase(g);
  }
  Pool_FreeMedia(media);
}

// A pooled media found offline comes back unless the caller says not to;
// with flag 1 a failed reopen still hands it out.
HRESULT Pool_ReopenFound(tKVMEDIA* media, DWORD flags) {
  if (!(media->flags & KVMEDIA_OFFLINE) || (flags & KVMEDIAPOOL_NOREOPEN)) return S_OK;
  if (!Media_GetFileIOManager()) return KVERR_NOTFOUND;  // nothing to reopen through
  const HRESULT reopened = Media_Reopen(media);
  return FAILED(reopened) && (flags & KVMEDIAPOOL_TOLERATE) ? S_OK : reopened;
}

// A media opened for the global pool itself (a preview) does not wait for
// its audio proxies: streams that want one but have no error are usable.
void Pool_ReleaseProxyWaits(tKVMEDIA* media) {
  for (LONG i = 0; media->streams && i < media->streams->count; ++i) {
    tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
    if ((s->flags & KVMEDIASTREAMF_PROXYLEVEL) && !(s->flags & KVMEDIASTREAMF_ERROR))
      s->flags &= ~(KVMEDIASTREAMF_UNAVAILABLE | KVMEDIASTREAMF_ERROR);
  }
}

// A media that has just entered a project pool asks the frame for its audio
// proxies. Only on the GUI thread (the frame's handler runs there), and only
// when a build will run: peak building waits while the pending flag is set,
// so the flag is never left without a request that clears it.
void Pool_RequestProxies(tKVMEDIA* media) {
  if (!Host_IsGuiThread() || (media->flags & (KVMEDIA_OFFLINE | KVMEDIA_PROXYPENDING)) ||
      !ProjPrefs_GetDword(kPrefCreateAudioProxyFiles))
    return;
  bool wanted = false;
  for (LONG i = 0; !wanted && media->streams && i < media->streams->count; ++i) {
    const tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
    wanted = s->kind == KVMEDIASTREAM_AUDIO && (s->flags & KVMEDIASTREAMF_PROXYLEVEL) &&
             !(s->flags & (KVMEDIASTREAMF_ERROR | KVMEDIASTREAMF_PROXY));
  }
  HWND frame = Host_FrameWindow();
  if (!wanted || !frame) return;
  media->flags |= KVMEDIA_PROXYPENDING;
  if (!PostMessageW(frame, WM_MEDIAPOOL_PROXIES, static_cast<WPARAM>(media->id), 0))
    media->flags &= ~KVMEDIA_PROXYPENDING;
}

// Every entry goes with its remaining uses.
void Pool_DropAll(tKVMEDIAMAP* map) {
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree) return;
  while (!tree->empty()) {
    auto it = tree->begin();
    it->second.media->useCount -= it->second.uses;
    it->second.uses = 0;
    if (Pool_IsGlobal(map) && Pool_HeldByOwners(it->second.media, nullptr)) {
      tree->erase(it);  // an owner's pool still holds it
      continue;
    }
    Pool_Erase(map, it);
  }
}

}  // namespace

tKVMEDIAMAP* MediaPool_Get() {
  PoolGuard guard(Pool_Lock());
  if (g_globalPool) return g_globalPool;
  auto* pool = new (std::nothrow) tKVMEDIAMAP{};
  if (!pool) return nullptr;
  pool->tree = new (std::nothrow) MediaMapTree;
  if (!pool->tree) {
    delete pool;
    return nullptr;
  }
  Pool_Link(pool);
  g_globalPool = pool;
  return pool;
}

void MediaPool_Init(tKVMEDIAMAP* map) {
  PoolGuard guard(Pool_Lock());
  Pool_Link(map);
}

void MediaMap_Init(tKVMEDIAMAP* map, tKVPROJECT* project) {
  PoolGuard guard(Pool_Lock());
  map->tree = nullptr;
  map->project = project;
  Pool_Link(map);
}

void MediaPool_Unlink(tKVMEDIAMAP* map) {
  PoolGuard guard(Pool_Lock());
  Pool_Unchain(map);
  delete Pool_Tree(map);
  map->tree = nullptr;
}

void MediaPool_Destroy(tKVMEDIAMAP* map, DWORD free) {
  if (!map) return;
  PoolGuard guard(Pool_Lock());
  MediaPool_Unlink(map);
  if (map == g_globalPool) g_globalPool = nullptr;
  if (free & 1) delete map;
}

void MediaMap_Free(tKVMEDIAMAP* map) {
  PoolGuard guard(Pool_Lock());
  Pool_DropAll(map);
  MediaPool_Unlink(map);
}

void MediaPool_FreeGlobal() {
  PoolGuard guard(Pool_Lock());
  if (!g_globalPool) return;
  MediaPool_PurgeUnused(g_globalPool);
  // What is left is still used: freed only when no owner's pool holds it.
  Pool_DropAll(g_globalPool);
  MediaPool_Destroy(g_globalPool, 1);
}

BOOL MediaPool_AllUnused() {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = g_globalPool ? Pool_Tree(g_globalPool) : nullptr;
  if (!tree) return TRUE;
  for (const auto& item : *tree)
    if (item.second.media->useCount > 0) return FALSE;
  return TRUE;
}

LONG MediaPool_GetCount(tKVMEDIAMAP* map) {
  PoolGuard guard(Pool_Lock());
  return map->tree ? static_cast<LONG>(Pool_Tree(map)->size()) : 0;
}

tKVMEDIA* MediaMap_EntryAt(tKVMEDIAMAP* map, LONG index) {
  PoolGuard guard(Pool_Lock());
  if (index < 0 || index >= MediaPool_GetCount(map)) return nullptr;
  auto it = Pool_Tree(map)->begin();
  std::advance(it, index);
  return it->second.media;
}

tKVMEDIA* MediaMap_Lookup(tKVMEDIAMAP* map, LPCWSTR path) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree || !path) return nullptr;
  auto it = tree->find(std::u16string(path));
  return it == tree->end() ? nullptr : it->second.media;
}

HRESULT MediaPool_Insert(tKVMEDIAMAP* map, tKVMEDIA* media) {
  PoolGuard guard(Pool_Lock());
  KV_RETURN_IF_FAILED(Pool_Emplace(map, media));
  if (Pool_IsGlobal(map)) return S_OK;
  // The global pool learns of it too, unless it holds another record there.
  if (tKVMEDIAMAP* global = MediaPool_Get()) return Pool_Emplace(global, media);
  return S_OK;
}

HRESULT MediaPool_InsertAll(tKVMEDIAMAP* map, tKVMEDIAMAP* other) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* from = other ? Pool_Tree(other) : nullptr;
  if (!map) return E_FAIL;
  // A pool without entries, or the pool itself, adds nothing.
  if (!from || map == other) return S_OK;
  // A copy of the media first: inserting may touch the other pool's tree
  // when it is the global one.
  std::vector<tKVMEDIA*> media;
  for (const auto& item : *from) media.push_back(item.second.media);
  for (tKVMEDIA* m : media) KV_RETURN_IF_FAILED(MediaPool_Insert(map, m));
  return S_OK;
}

HRESULT MediaPool_FindIf(tKVMEDIAMAP* map, KVMEDIATEST test, void* context, tKVMEDIA** out) {
  if (out) *out = nullptr;
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = map ? Pool_Tree(map) : nullptr;
  if (!test) return E_INVALIDARG;
  if (!tree) return KVERR_NOTFOUND;
  for (const auto& item : *tree) {
    const HRESULT answer = test(item.second.media, item.second.media, context);
    if (answer < 0) return answer;
    if (answer == 0) {
      if (out) *out = item.second.media;
      return S_OK;
    }
  }
  return KVERR_NOTFOUND;
}

LONG MediaPool_AddUse(tKVMEDIAMAP* map, tKVMEDIA* media) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree || !media) return -1;
  auto it = Pool_Find(tree, media);
  if (it == tree->end()) return -1;
  Pool_CountUse(map, it->second, +1);
  return it->second.uses;
}

LONG MediaPool_GetUseCount(tKVMEDIAMAP* map, const tKVMEDIA* media) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree || !media) return -1;
  auto it = Pool_Find(tree, media);
  return it == tree->end() ? -1 : it->second.uses;
}

DWORD MediaMap_GetId(tKVMEDIAMAP* map, const tKVMEDIA* media) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = map ? Pool_Tree(map) : nullptr;
  if (!media) return 0;
  if (!tree) return media->id;
  auto it = Pool_Find(tree, media);
  return it == tree->end() ? media->id : it->second.id;
}

HRESULT MediaMap_SetId(tKVMEDIAMAP* map, const tKVMEDIA* media, DWORD id) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree || !media) return E_FAIL;
  auto it = Pool_Find(tree, media);
  if (it == tree->end()) return KVERR_NOTFOUND;
  it->second.id = id;
  Media_RaiseNextId(id + 1);
  return S_OK;
}

HRESULT MediaPool_Rename(tKVMEDIAMAP* map, tKVMEDIA* media, LPCWSTR newPath) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree || !newPath) return E_FAIL;
  if (Pool_Find(tree, media) == tree->end()) return KVERR_NOTFOUND;
  const std::u16string key(newPath);
  // The global pool holds every owner's media: a path it knows is taken.
  for (tKVMEDIAMAP* p = g_poolChain; p; p = p->next)
    if (Pool_Tree(p) && Pool_Tree(p)->count(key)) return E_FAIL;
  // Every pool that holds the media follows the new path with its counts.
  struct Moved {
    tKVMEDIAMAP* pool;
    MediaMapEntry entry;
  };
  std::vector<Moved> moved;
  for (tKVMEDIAMAP* p = g_poolChain; p; p = p->next) {
    MediaMapTree* t = Pool_Tree(p);
    if (!t) continue;
    auto it = Pool_Find(t, media);
    if (it == t->end()) continue;
    moved.push_back({p, it->second});
    t->erase(it);
  }
  lstrcpynW(media->path, newPath, KVMEDIA_PATHCHARS);
  Media_SetSourcePath(media, media->path);
  for (const Moved& m : moved) {
    Pool_Tree(m.pool)->emplace(std::u16string(media->path), m.entry);
    Pool_NoteChange(m.pool);
  }
  return S_OK;
}

HRESULT MediaPool_PurgeUnused(tKVMEDIAMAP* map) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree) return E_FAIL;
  // Collected first: erasing may free a media another key of this pool
  // does not name, but the walk must not follow a freed node.
  std::vector<tKVMEDIA*> unused;
  for (const auto& item : *tree)
    if (!item.second.uses) unused.push_back(item.second.media);
  for (tKVMEDIA* media : unused) {
    auto it = Pool_Find(tree, media);
    if (it != tree->end() && !it->second.uses) Pool_Erase(map, it);
  }
  return S_OK;
}

HRESULT MediaPool_FindById(tKVMEDIAMAP* map, DWORD id, tKVMEDIA** out) {
  PoolGuard guard(Pool_Lock());
  *out = nullptr;
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree) return E_FAIL;
  for (auto& item : *tree)
    if (item.second.id == id) {
      *out = item.second.media;
      return S_OK;
    }
  return KVERR_NOTFOUND;
}

void MediaPool_ClearChangeFlags(tKVMEDIAMAP* map) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree) return;
  for (auto& item : *tree) item.second.media->flags &= ~(KVMEDIA_CHANGED | KVMEDIA_RELOADED);
}

void MediaPool_CloseAll(tKVMEDIAMAP* map, KVMEDIAFILTER filter, void* context) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree) return;
  for (auto& item : *tree)
    if (!filter || filter(item.second.media, context)) Media_Close(item.second.media, FALSE);
  Pool_NoteChange(map);
}

HRESULT MediaPool_ReopenOffline(tKVMEDIAMAP* map) {
  bool partial = false, failed = false;
  {
    PoolGuard guard(Pool_Lock());
    MediaMapTree* tree = Pool_Tree(map);
    if (!tree) return E_FAIL;
    for (auto& item : *tree) {
      tKVMEDIA* media = item.second.media;
      if (!(media->flags & KVMEDIA_OFFLINE) || media->useCount <= 0) continue;
      const HRESULT hr = Media_Reopen(media);
      if (hr == KVS_SOMESTREAMSFAILED) partial = true;
      if (FAILED(hr) && hr != KVERR_MEDIALOCKED && !(media->flags & KVMEDIA_MISSING)) failed = true;
      // The engine's cached blocks of the old file must not be played again.
      if (tKVMEDIASTREAM* audio = Media_FindStreamN(media, KVMEDIASTREAM_AUDIO, 0)) HostEngine_ReleaseMediaStreams(audio);
    }
    if (map->project) {
      Pool_NoteChange(map);
      Project_MarkChangedMediaEvents(map->project);
    }
  }
  // Shown outside the lock: the box waits for the user.
  if (partial)
    Host_ErrorBox(Host_FrameWindow(), MB_ICONEXCLAMATION, kReopenOperation, KVS_SOMESTREAMSFAILED, nullptr,
                          TRUE);
  return failed ? KVS_SOMEOFFLINE : S_OK;
}

// The total is counted in 64 bits: loops held in memory pass 4 GB together
// long before a single one does.
ULONGLONG MediaPool_GetMemoryUse(tKVMEDIAMAP* map) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  ULONGLONG total = 0;
  if (!tree) return 0;
  for (auto& item : *tree) {
    tKVMEDIASTREAM* s = Media_FindStreamN(item.second.media, KVMEDIASTREAM_AUDIO, 0);
    if (s && s->audio.inMemory && s->audio.memory) total += s->audio.memoryBytes;
  }
  return total / 1048576u;
}

HRESULT MediaPool_OpenMedia(tKVMEDIAMAP* map, LPCWSTR path, tKVMEDIA** out, DWORD flags) {
  PoolGuard guard(Pool_Lock());
  *out = nullptr;
  MediaMapTree* tree = Pool_MakeTree(map);
  if (!tree || !path) return E_OUTOFMEMORY;
  auto it = tree->find(std::u16string(path));
  if (it != tree->end()) {
    Pool_CountUse(map, it->second, +1);
    *out = it->second.media;
    return Pool_ReopenFound(*out, flags);
  }
  tKVMEDIAMAP* global = MediaPool_Get();
  if (!global) return E_OUTOFMEMORY;
  if (!Pool_IsGlobal(map)) {
    // Another owner (or a preview) has the file: its record is shared.
    if (tKVMEDIA* pooled = MediaMap_Lookup(global, path)) {
      Media_CloseIfMissing(pooled);
      KV_RETURN_IF_FAILED(Pool_Emplace(map, pooled));
      Pool_CountUse(map, Pool_Find(tree, pooled)->second, +1);
      *out = pooled;
      const HRESULT reopened = Pool_ReopenFound(pooled, flags);
      Pool_RequestProxies(pooled);
      return reopened;
    }
  }
  tKVMEDIA* media = nullptr;
  const HRESULT hr = Media_Create(path, &media);
  if (!media) return hr;
  if (FAILED(hr) && !(flags & KVMEDIAPOOL_TOLERATE)) {
    Media_Destroy(media);
    return hr;
  }
  // A path cut to the record's length may name an entry already there.
  HRESULT placed = Pool_Emplace(map, media);
  if (SUCCEEDED(placed) && Pool_Find(tree, media) == tree->end()) placed = KVERR_DUPLICATE;
  if (SUCCEEDED(placed) && !Pool_IsGlobal(map)) {
    placed = Pool_Emplace(global, media);
    if (FAILED(placed)) tree->erase(std::u16string(media->path));
  }
  if (FAILED(placed)) {
    Media_Destroy(media);
    return placed;
  }
  if (Pool_IsGlobal(map)) Pool_ReleaseProxyWaits(media);
  Pool_CountUse(map, Pool_Find(tree, media)->second, +1);
  *out = media;
  // An offline record tolerated by flag 1 is not reported as added.
  if (!Pool_IsGlobal(map) && SUCCEEDED(hr)) Pool_RequestProxies(media);
  return hr;
}

HRESULT MediaPool_RemoveByPath(tKVMEDIAMAP* map, LPCWSTR path) {
  PoolGuard guard(Pool_Lock());
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree || tree->empty()) return E_FAIL;
  auto it = tree->find(std::u16string(path ? path : u""));
  if (it == tree->end()) return KVERR_NOTFOUND;
  if (it->second.uses) return E_FAIL;
  Pool_Erase(map, it);
  return S_OK;
}

HRESULT MediaPool_ReleaseMedia(tKVMEDIAMAP* map, tKVMEDIA* media, BOOL remove, LONG* count) {
  PoolGuard guard(Pool_Lock());
  if (count) *count = 0;
  MediaMapTree* tree = Pool_Tree(map);
  if (!tree) return E_FAIL;
  if (!media) return KVERR_NOTFOUND;
  auto it = Pool_Find(tree, media);
  if (it == tree->end()) return KVERR_NOTFOUND;
  if (it->second.uses > 0) Pool_CountUse(map, it->second, -1);
  if (count) *count = it->second.uses;
  if (it->second.uses > 0) return S_OK;
  if (!Pool_IsGlobal(map)) {
    Pool_Erase(map, it);
    return S_OK;
  }
  // The global pool's last use: an owner's pool may still hold the media.
  if (media->useCount > 0 || Pool_HeldByOwners(media, nullptr)) return S_OK;
  if (remove) {
    Pool_Erase(map, it);
    return S_OK;
  }
  Media_Close(media, FALSE);  // kept, closed, for the next open of the file
  return S_OK;
}

void MediaPool_ReleaseMedia(tKVMEDIAMAP* map, tKVMEDIA* media) { MediaPool_ReleaseMedia(map, media, FALSE, nullptr); }
