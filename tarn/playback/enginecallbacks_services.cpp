// The engine services the program starts once: the mix context, the play
// state, the audio reader, the preview lock and the scratch the callbacks
// mix with.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/memory.h"
#include "platform/threads/thread.h"
#include "playback/enginecallbacks.h"
#include "playback/click.h"
#include "playback/enginecallbacks_internal.h"
#include "playback/reader.h"
#include "playback/trackgraph.h"
#include "playback/trackgraph_internal.h"
#include "playback/businput.h"
#include "playback/previewsource.h"
#include "project/projprefs.h"
#include "tarnk/core/containers/list.h"
#include "tracks/media.h"

namespace {

// Engine_StartServices tests this pointer to ignore a second call, and Engine_StopServices hands
// it to PlayGraph_Destroy.
tKVPLAYGRAPH* g_mixContext = nullptr;
tKVPLAYSTATE* g_playStateOwned = nullptr;
CRITICAL_SECTION g_previewLock;
bool g_previewLockReady = false;
EngineMixScratch g_scratch{};

// Reader settings (preference ids), each falling back to the reader's default.
tKVREADERSETTINGS EngineSvc_ReaderSettings() {
  tKVREADERSETTINGS s;
  // A preference of zero leaves the field at the settings' own default. The overlapped switch
  // below is assigned directly instead, because zero is a meaningful answer there.
  auto take = [](int id, DWORD& field) {
    const DWORD v = ProjPrefs_GetDword(id);
    if (v) field = v;
  };
  take(kPrefReaderMaxOutstandingIOs, s.maxOutstanding);
  take(kPrefReaderBufferSizeBytes, s.bufferBytes);
  take(kPrefReaderPoolMin, s.poolMinBytes);
  take(kPrefReaderPoolGrowSizeBytes, s.poolGrowBytes);
  take(kPrefReaderPoolLimitBytes, s.poolLimitBytes);
  s.disableOverlapped = ProjPrefs_GetDword(kPrefReaderDisableOverlappedIO);
  return s;
}

HRESULT EngineSvc_CreateReader() {
  tKVREADER* reader = nullptr;
  const tKVREADERSETTINGS settings = EngineSvc_ReaderSettings();
  KV_RETURN_IF_FAILED(Reader_Create(&settings, &reader));
  Reader_Set(reader);
  return S_OK;
}

void EngineSvc_DeleteReader() {
  tKVREADER* reader = Reader_Get();
  if (!reader) return;
  // The reader is unpublished before it is deleted, so Reader_Get no longer hands it out while it
  // is being torn down.
  Reader_Set(nullptr);
  Reader_Delete(&reader);
}

float* EngineSvc_Aligned(size_t bytes) {
  // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 112. A
  // failed allocation gives null, which the caller has to check.
  void* p = std::aligned_alloc(16, (bytes + 15) & ~size_t{15});
  if (p) std::memset(p, 0, bytes);
  return static_cast<float*>(p);
}

void EngineSvc_FreeScratch() {
  std::free(g_scratch.pull);
  std::free(g_scratch.mix);
  g_scratch = EngineMixScratch{};
}

}  // namespace

const EngineMixScratch& EngineCb_Scratch() { return g_scratch; }

// Each dimension keeps its larger value: with 8,192 frames of 8 channels in place, a request for
// 4,096 of 10 gives 8,192 of 10. At 8,192 by 8, each buffer takes 8,192 * 8 * 4 + 16 = 262,160
// bytes.
HRESULT Engine_PrepareMixScratch(LONG frames, WORD channels) {
  if (frames <= 0 || channels == 0) return E_INVALIDARG;
  if (g_scratch.frames >= frames && g_scratch.channels >= channels) return S_OK;
  // The scratch only grows; the callbacks are not running while playback is prepared.
  const LONG f = std::max(frames, g_scratch.frames);
  const WORD c = std::max(channels, g_scratch.channels);
  const size_t bytes = static_cast<size_t>(f) * c * sizeof(float) + 16;
  // Both new buffers are obtained before the old ones go, so running out of memory leaves the
  // previous scratch in place.
  float* pull = EngineSvc_Aligned(bytes);
  float* mix = EngineSvc_Aligned(bytes);
  if (!pull || !mix) {
    std::free(pull);
    std::free(mix);
    return E_OUTOFMEMORY;
  }
  EngineSvc_FreeScratch();
  g_scratch.frames = f;
  g_scratch.channels = c;
  g_scratch.pull = pull;
  g_scratch.mix = mix;
  return S_OK;
}

void EngineCb_ReadLookAhead(kvengine::_tmixercb* record) {
  tKVPLAYGRAPH* g = PlayGraph_Get();
  if (!g) return;
  // Without a mixer's answer the read-ahead works from the play position alone.
  int64_t interval = 0;
  DWORD kind = 0;
  if (!record || !record->mixer || record->mixer->GetLookAhead(&interval, &kind) != S_OK || interval < 0) interval = 0;
  g->lookAhead = interval;
}

BOOL EngineCb_IsAudioStream(const tKVMEDIASTREAM* stream) {
  return stream && stream->kind == KVMEDIASTREAM_AUDIO ? TRUE : FALSE;
}

HRESULT Engine_StartServices() {
  if (g_mixContext) return S_OK;
  KV_RETURN_IF_FAILED(PlayGraph_Create(&g_mixContext));
  PreviewSource_Install();
  BusInput_Install();
  InitializeCriticalSection(&g_previewLock);
  g_previewLockReady = true;
  KV_RETURN_IF_FAILED(EngineSvc_CreateReader());
  KV_RETURN_IF_FAILED(PlayState_Create(&g_playStateOwned));
  KV_RETURN_IF_FAILED(Click_StartService());
  return S_OK;
}

void Engine_StopServices() {
  Click_StopService();
  PlayGraph_Destroy(&g_mixContext);
  if (tKVREADER* reader = Reader_Get()) {
    // The reader's block lists pass to this thread before it goes.
    if (reader->recordChunks) KvList_SetThreadOwner(reader->recordChunks, GetCurrentThreadId());
    if (reader->dataChunks) KvList_SetThreadOwner(reader->dataChunks, GetCurrentThreadId());
  }
  // The preview's chain holds reader blocks: it goes before the reader.
  if (g_previewLockReady) Preview_End(nullptr, nullptr, nullptr, 0);
  BusInput_ResetFilter();
  EngineSvc_DeleteReader();
  PlayState_Destroy(&g_playStateOwned);
  // The lock goes last, after the preview has ended and the reader is gone. Clearing the flag
  // makes Engine_GetPreviewLock answer null again.
  if (g_previewLockReady) {
    DeleteCriticalSection(&g_previewLock);
    g_previewLockReady = false;
  }
}

void Engine_FreeMixScratch() { EngineSvc_FreeScratch(); }

// The settings are read afresh, so changed reader preferences take effect here. If creation fails,
// no reader stays set, and code that calls Reader_Get must cope with null.
HRESULT Engine_RestartReader() {
  EngineSvc_DeleteReader();
  return EngineSvc_CreateReader();
}

// The preview and the playback graph let go of the media first; the reader drops the stream last.
void Engine_ReleaseMediaStreams(tKVMEDIASTREAM* stream) {
  Preview_ReleaseStream(stream);
  PlayGraph_DetachMedia(PlayGraph_Get());
  if (tKVREADER* reader = Reader_Get()) Reader_DropStream(reader, stream);
}

// Without a playback graph the answer is 0xFFFFFFFF, not 0.
DWORD Engine_GetListOwnerThread() {
  const tKVPLAYGRAPH* g = PlayGraph_Get();
  return g ? g->threadId : static_cast<DWORD>(-1);
}

const WAVEFORMATEX* Engine_GetOutputFormat() {
  const tKVPLAYGRAPH* g = PlayGraph_Get();
  return g ? g->format : nullptr;
}

// The pointer holds until Engine_StopServices deletes the lock, so callers should ask again rather
// than keep it across a stop.
CRITICAL_SECTION* Engine_GetPreviewLock() { return g_previewLockReady ? &g_previewLock : nullptr; }
