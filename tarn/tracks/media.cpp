#include "platform/unicode.h"
#include "tracks/media.h"

#include <atomic>
#include <map>
#include <new>
#include <string>

#include "playback/enginecallbacks.h"
#include "project/project.h"
#include "tarnk/core/files/fileops.h"
#include "tracks/media_open.h"

namespace {

std::atomic<DWORD> g_mediaNextId{1};

struct MediaMapEntry {
  tKVMEDIA* media;
  LONG uses;
};
using MediaMapTree = std::map<std::u16string, MediaMapEntry>;

MediaMapTree* MediaMap_Tree(tKVMEDIAMAP* map) {
  if (!map->tree) map->tree = new (std::nothrow) MediaMapTree;
  return static_cast<MediaMapTree*>(map->tree);
}

void Media_Copy(LPWSTR out, LPCWSTR text) { lstrcpynW(out, text ? text : u"", KVMEDIA_PATHCHARS); }

}  // namespace

DWORD Media_NextId() { return g_mediaNextId.fetch_add(1); }

void Media_RaiseNextId(DWORD next) {
  DWORD current = g_mediaNextId.load();
  while (current < next && !g_mediaNextId.compare_exchange_weak(current, next)) {
  }
}

void MediaMap_Init(tKVMEDIAMAP* map, tKVPROJECT* project) {
  map->tree = nullptr;
  map->project = project;
}

void MediaMap_Free(tKVMEDIAMAP* map) {
  auto* tree = static_cast<MediaMapTree*>(map->tree);
  if (!tree) return;
  for (auto& item : *tree) Media_Destroy(item.second.media);
  delete tree;
  map->tree = nullptr;
}

LONG MediaPool_GetCount(tKVMEDIAMAP* map) {
  return map->tree ? static_cast<LONG>(static_cast<MediaMapTree*>(map->tree)->size()) : 0;
}

tKVMEDIA* MediaMap_EntryAt(tKVMEDIAMAP* map, LONG index) {
  if (index < 0 || index >= MediaPool_GetCount(map)) return nullptr;
  auto it = MediaMap_Tree(map)->begin();
  std::advance(it, index);
  return it->second.media;
}

tKVMEDIA* MediaMap_Lookup(tKVMEDIAMAP* map, LPCWSTR path) {
  MediaMapTree* tree = MediaMap_Tree(map);
  if (!tree) return nullptr;
  auto it = tree->find(std::u16string(path));
  return it == tree->end() ? nullptr : it->second.media;
}

HRESULT Media_Create(LPCWSTR path, tKVMEDIA** out) {
  *out = nullptr;
  auto* m = new (std::nothrow) tKVMEDIA{};
  if (!m) return E_OUTOFMEMORY;
  m->version = KVMEDIA_VERSION;
  m->flags = KVMEDIA_CHANGED | KVMEDIA_OFFLINE;
  m->hasPath = path && path[0] ? 1u : 0u;
  Media_Copy(m->path, path);
  Media_Copy(m->sourcePath, path);  // where the file was first found
  m->id = Media_NextId();
  if (FAILED(KvList_CreateExZ(&m->streams, sizeof(void*), 4, 4, 0, 0, 0, 0))) {
    delete m;
    return E_OUTOFMEMORY;
  }
  *out = m;
  if (!m->hasPath) return S_OK;
  if (Media_GetFileIOManager()) return Media_OpenPath(m);
  // Without a reader service the record only notes whether the file is
  // there; its streams come from whoever made it.
  if (KvDoesFileExist(path)) m->flags &= ~KVMEDIA_OFFLINE;
  return (m->flags & KVMEDIA_OFFLINE) ? KVMEDIA_NOTFOUND : S_OK;
}

void Media_Destroy(tKVMEDIA* media) {
  if (!media) return;
  Media_CloseReaders(media);
  if (media->streams) {
    for (LONG i = 0; i < media->streams->count; ++i) {
      tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
      if (s->kind == KVMEDIASTREAM_AUDIO && s->audio.peaks) s->audio.peaks->Release();
      MediaStream_FreeMemoryCopy(s);
      // The engine's reader caches blocks by stream: a block left behind
      // would be read through a freed stream, or served to a new one that
      // reuses the address.
      Engine_ReleaseMediaStreams(s);
      delete s;
    }
    KvList_Destroy(media->streams);
  }
  if (media->auxiliary) KvList_Destroy(media->auxiliary);
  Media_SetError(media, S_OK, nullptr);
  delete media;
}

void Media_SetSourcePath(tKVMEDIA* media, LPCWSTR path) { Media_Copy(media->sourcePath, path); }

HRESULT Media_AddStream(tKVMEDIA* media, DWORD kind, tKVMEDIASTREAM** out) {
  auto* s = new (std::nothrow) tKVMEDIASTREAM{};
  if (!s) return E_OUTOFMEMORY;
  s->version = KVMEDIASTREAM_VERSION;
  s->kind = kind;
  s->media = media;
  s->index = media->streams->count;
  s->flags = KVMEDIA_RELOADED;
  for (LONG i = 0; i < media->streams->count; ++i)
    if (static_cast<tKVMEDIASTREAM**>(media->streams->items)[i]->kind == kind) ++s->ordinal;
  const HRESULT hr = KvList_InsertPtr(media->streams, -1, s);
  if (FAILED(hr)) {
    delete s;
    return hr;
  }
  if (out) *out = s;
  return S_OK;
}

tKVMEDIASTREAM* Media_FindStreamN(tKVMEDIA* media, DWORD kind, DWORD n) {
  for (LONG i = 0; media->streams && i < media->streams->count; ++i) {
    tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
    if (s->kind == kind && s->ordinal == n) return s;
  }
  return nullptr;
}

namespace {

// A use more or less: the entry's count and the media's total move together,
// and the owner's views hear of it.
void MediaPool_CountUse(tKVMEDIAMAP* map, MediaMapEntry& entry, LONG change) {
  entry.uses += change;
  entry.media->useCount += change;
  entry.media->flags |= KVMEDIA_CHANGED;
  if (map->project) Project_SetDirty(map->project, KVDIRTY_MEDIAPOOL);
}

MediaMapTree::iterator MediaPool_Find(MediaMapTree* tree, const tKVMEDIA* media) {
  auto it = tree->find(std::u16string(media->path));
  return it != tree->end() && it->second.media == media ? it : tree->end();
}

}  // namespace

HRESULT MediaPool_Insert(tKVMEDIAMAP* map, tKVMEDIA* media) {
  MediaMapTree* tree = MediaMap_Tree(map);
  if (!tree) return E_OUTOFMEMORY;
  tree->emplace(std::u16string(media->path), MediaMapEntry{media, 0});
  media->flags |= KVMEDIA_CHANGED;
  if (map->project) Project_SetDirty(map->project, KVDIRTY_MEDIAPOOL);
  return S_OK;
}

LONG MediaPool_AddUse(tKVMEDIAMAP* map, tKVMEDIA* media) {
  MediaMapTree* tree = static_cast<MediaMapTree*>(map->tree);
  if (!tree) return -1;
  auto it = MediaPool_Find(tree, media);
  if (it == tree->end()) return -1;
  MediaPool_CountUse(map, it->second, +1);
  return it->second.uses;
}

LONG MediaPool_GetUseCount(tKVMEDIAMAP* map, const tKVMEDIA* media) {
  MediaMapTree* tree = static_cast<MediaMapTree*>(map->tree);
  if (!tree) return -1;
  auto it = MediaPool_Find(tree, media);
  return it == tree->end() ? -1 : it->second.uses;
}

HRESULT MediaPool_Rename(tKVMEDIAMAP* map, tKVMEDIA* media, LPCWSTR newPath) {
  MediaMapTree* tree = static_cast<MediaMapTree*>(map->tree);
  if (!tree) return E_FAIL;
  auto it = MediaPool_Find(tree, media);
  if (it == tree->end()) return KVMEDIA_NOTFOUND;
  if (tree->count(std::u16string(newPath))) return E_FAIL;
  const MediaMapEntry entry = it->second;
  tree->erase(it);
  Media_Copy(media->path, newPath);
  Media_Copy(media->sourcePath, newPath);
  tree->emplace(std::u16string(media->path), entry);
  if (map->project) Project_SetDirty(map->project, KVDIRTY_MEDIAPOOL);
  return S_OK;
}

HRESULT MediaPool_PurgeUnused(tKVMEDIAMAP* map) {
  MediaMapTree* tree = static_cast<MediaMapTree*>(map->tree);
  if (!tree) return E_FAIL;
  for (auto it = tree->begin(); it != tree->end();) {
    if (it->second.uses) {
      ++it;
      continue;
    }
    if (!it->second.media->useCount) Media_Destroy(it->second.media);
    it = tree->erase(it);
  }
  return S_OK;
}

HRESULT MediaPool_FindById(tKVMEDIAMAP* map, DWORD id, tKVMEDIA** out) {
  *out = nullptr;
  MediaMapTree* tree = static_cast<MediaMapTree*>(map->tree);
  if (!tree) return E_FAIL;
  for (auto& item : *tree)
    if (item.second.media->id == id) {
      *out = item.second.media;
      return S_OK;
    }
  return KVMEDIA_NOTFOUND;
}

void MediaPool_ClearChangeFlags(tKVMEDIAMAP* map) {
  MediaMapTree* tree = static_cast<MediaMapTree*>(map->tree);
  if (!tree) return;
  for (auto& item : *tree) item.second.media->flags &= ~(KVMEDIA_CHANGED | KVMEDIA_RELOADED);
}

// The total is counted in 64 bits: loops held in memory pass 4 GB together
// long before a single one does.
ULONGLONG MediaPool_GetMemoryUse(tKVMEDIAMAP* map) {
  MediaMapTree* tree = static_cast<MediaMapTree*>(map->tree);
  ULONGLONG total = 0;
  if (!tree) return 0;
  for (auto& item : *tree) {
    tKVMEDIASTREAM* s = Media_FindStreamN(item.second.media, KVMEDIASTREAM_AUDIO, 0);
    if (s && s->audio.inMemory && s->audio.memory) total += s->audio.memoryBytes;
  }
  return total / 1048576u;
}

HRESULT MediaPool_OpenMedia(tKVMEDIAMAP* map, LPCWSTR path, tKVMEDIA** out, DWORD flags) {
  *out = nullptr;
  MediaMapTree* tree = MediaMap_Tree(map);
  if (!tree) return E_OUTOFMEMORY;
  auto it = tree->find(std::u16string(path));
  if (it != tree->end()) {
    tKVMEDIA* found = it->second.media;
    MediaPool_CountUse(map, it->second, +1);
    *out = found;
    if (!(found->flags & KVMEDIA_OFFLINE) || (flags & KVMEDIAPOOL_NOREOPEN)) return S_OK;
    if (!Media_GetFileIOManager()) return KVMEDIA_NOTFOUND;  // nothing to reopen through
    const HRESULT reopened = Media_Reopen(found);
    return FAILED(reopened) && (flags & KVMEDIAPOOL_TOLERATE) ? S_OK : reopened;
  }
  tKVMEDIA* media = nullptr;
  const HRESULT hr = Media_Create(path, &media);
  if (!media) return hr;
  if (FAILED(hr) && !(flags & 1)) {
    Media_Destroy(media);
    return hr;
  }
  auto placed = tree->emplace(std::u16string(media->path), MediaMapEntry{media, 0}).first;
  MediaPool_CountUse(map, placed->second, +1);
  *out = media;
  return hr;
}

HRESULT MediaPool_RemoveByPath(tKVMEDIAMAP* map, LPCWSTR path) {
  MediaMapTree* tree = MediaMap_Tree(map);
  if (!tree || tree->empty()) return E_FAIL;
  auto it = tree->find(std::u16string(path));
  if (it == tree->end()) return KVMEDIA_NOTFOUND;
  Media_Destroy(it->second.media);
  tree->erase(it);
  return S_OK;
}

void MediaPool_ReleaseMedia(tKVMEDIAMAP* map, tKVMEDIA* media) {
  MediaMapTree* tree = MediaMap_Tree(map);
  if (!tree || !media) return;
  auto it = MediaPool_Find(tree, media);
  if (it == tree->end()) return;
  MediaPool_CountUse(map, it->second, -1);
  if (it->second.uses > 0) return;
  tree->erase(it);
  if (media->useCount <= 0) Media_Destroy(media);  // no other pool uses it
}
