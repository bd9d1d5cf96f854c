// Media records: creation, destruction, their streams and the id counter.
// The pools that share them are in media_pool.cpp.
#include "host/engine.h"
#include "platform/com/unknown.h"
#include "platform/unicode.h"
#include "tracks/media.h"

#include <atomic>
#include <new>

#include "tarnk/core/files/fileops.h"
#include "tracks/media_open.h"

namespace {

std::atomic<DWORD> g_mediaNextId{1};

void Media_Copy(LPWSTR out, LPCWSTR text) { lstrcpynW(out, text ? text : u"", KVMEDIA_PATHCHARS); }

}  // namespace

DWORD Media_NextId() { return g_mediaNextId.fetch_add(1); }

void Media_RaiseNextId(DWORD next) {
  DWORD current = g_mediaNextId.load();
  while (current < next && !g_mediaNextId.compare_exchange_weak(current, next)) {
  }
}

HRESULT Media_Create(LPCWSTR path, tKVMEDIA** out, const PlatFileProbe* probed) {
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
  if (Media_GetFileIOManager()) return Media_OpenPath(m, probed);
  // Without a reader service the record only notes whether the file is
  // there; its streams come from whoever made it.
  if (KvDoesFileExist(path)) m->flags &= ~KVMEDIA_OFFLINE;
  return (m->flags & KVMEDIA_OFFLINE) ? KVERR_NOTFOUND : S_OK;
}

void Media_Destroy(tKVMEDIA* media) {
  if (!media) return;
  Media_CloseReaders(media);
  if (media->streams) {
    for (LONG i = 0; i < media->streams->count; ++i) {
      tKVMEDIASTREAM* s = static_cast<tKVMEDIASTREAM**>(media->streams->items)[i];
      if (s->kind == KVMEDIASTREAM_AUDIO) PlatComClear(s->audio.peaks);
      MediaStream_FreeMemoryCopy(s);
      // The engine's reader caches blocks by stream: a block left behind
      // would be read through a freed stream, or served to a new one that
      // reuses the address.
      HostEngine_ReleaseMediaStreams(s);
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

tKVMEDIASTREAM* Media_FindStream(tKVMEDIA* media, DWORD kind) { return Media_FindStreamN(media, kind, 0); }
