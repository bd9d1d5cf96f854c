// The reader's pool: creation from the settings, growth in chunks, block
// lookup, eviction and the request path.
#include <cstring>
#include <new>

#include "platform/threads/sync.h"
#include "platform/virtualmem.h"
#include "playback/reader_internal.h"
#include "project/project.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/media/fileio/mediaread.h"
#include "tracks/media.h"
#include "tracks/media_open.h"

namespace {

// Holds the shared reader without owning it: Reader_Create does not set it, and Reader_Set does
// not delete the one it replaces.
std::atomic<tKVREADER*> g_reader{nullptr};

constexpr DWORD kMinBlockBytes = 4096;
// Itself a multiple of 4096, so the rounding in Reader_Create cannot take a clamped size past it.
constexpr DWORD kMaxBlockBytes = 1048576;
// The two block counts bound the pool's limit, not its starting size.
constexpr LONG kMinBlocks = 16;
constexpr LONG kMaxBlocks = 16384;

// Clamps while still in 64 bits, so a large quotient cannot wrap when narrowed to LONG.
LONG ReaderClamp(LONGLONG v, LONG lo, LONG hi) { return static_cast<LONG>(v < lo ? lo : (v > hi ? hi : v)); }

void ReaderPublishMemory(tKVREADER* r) {
  // Counts 128 bytes on top of each block's data and rounds down to whole megabytes. 160 blocks of
  // 65536 bytes give 65664 * 160 / 1048576 = 10. The 64-bit product keeps large pools from
  // overflowing.
  r->memoryMb.store(static_cast<LONG>((static_cast<ULONGLONG>(r->blockBytes) + 128) * r->totalBlocks / 1048576));
}

// The block count the pool may grow to now.
LONG ReaderEffectiveLimit(const tKVREADER* r) {
  const tKVPROJECT* project = Project_GetCurrent();
  if (!project || !project->tracks) return r->maxBlocks;
  const LONG byLimit = static_cast<LONG>(r->settings.poolLimitBytes / r->blockBytes);
  const LONG byTracks = 6 * project->tracks->count + 24;
  // The larger value wins, so a project with many tracks can take the pool past its configured
  // size. With room for 100 blocks and 40 tracks, the limit is 6 * 40 + 24 = 264.
  return byLimit > byTracks ? byLimit : byTracks;
}

// A free block, an evicted unreferenced one, or one from a new growth step;
// its reference count is 1.
tKVREADBLOCK* ReaderGetFreeBlock(tKVREADER* r) {
  if (tKVQELM* e = KvQueueRemove(&r->freeBlocks, 0)) {
    tKVREADBLOCK* b = ReaderBlockOf(e);
    b->refs.store(1);
    return b;
  }
  {
    PlatCriticalSectionLock g(&r->listLock);
    // Walks from the tail. Reader_ToFront moves requested blocks to the head, so the least
    // recently requested one goes first.
    for (tKVQELM* e = r->blockList.prev; e != reinterpret_cast<tKVQELM*>(&r->blockList); e = e->prev) {
      tKVREADBLOCK* b = ReaderBlockOf(e);
      if (b->refs.load() > 0) continue;
      // Block_IsDone also settles a finished read and returns its slot. A block that is only
      // planned has no slot and can be evicted; Block_Clear then drops its plan.
      if (b->slot.load() && !Block_IsDone(b)) continue;  // a read still lands in it
      KvQueueFindAndRemove(
          &r->blockList, [](tKVQELM* x, LPVOID c) -> BOOL { return x == c; }, e);
      Block_Clear(b);
      b->refs.store(1);
      return b;
    }
  }
  // The limit is checked before a whole step is added, so the total can pass it: at 96 blocks with
  // a limit of 100 and steps of 16, the pool grows to 112.
  if (r->totalBlocks < ReaderEffectiveLimit(r) && SUCCEEDED(Reader_Grow(r))) {
    // Another thread may have emptied the free queue again since the growth, so the result is
    // still tested.
    if (tKVQELM* e = KvQueueRemove(&r->freeBlocks, 0)) {
      tKVREADBLOCK* b = ReaderBlockOf(e);
      b->refs.store(1);
      return b;
    }
  }
  return nullptr;
}

// A block also matches while its read is planned or running, because its status is S_OK until
// something fails. Callers must wait for the data before using it.
tKVREADBLOCK* ReaderFindCached(tKVREADER* r, tKVMEDIASTREAM* stream, LONGLONG frame) {
  PlatCriticalSectionLock g(&r->listLock);
  for (tKVQELM* e = r->blockList.next; e != reinterpret_cast<tKVQELM*>(&r->blockList); e = e->next) {
    tKVREADBLOCK* b = ReaderBlockOf(e);
    // A block whose read failed is not handed out again: the next request reads anew.
    if (b->stream == stream && b->generation == kReaderStreamGeneration && frame >= b->firstFrame &&
        frame < b->firstFrame + b->validFrames && SUCCEEDED(b->status.load())) {
      // The reference is taken under listLock, the lock eviction holds while it checks the count,
      // so the block cannot be reused in between.
      b->refs.fetch_add(1);
      return b;
    }
  }
  return nullptr;
}

// For blocks that have not entered blockList yet. An element has one pair of links, so a listed
// block would have to be removed first.
void ReaderFreeBlock(tKVREADER* r, tKVREADBLOCK* b) {
  Block_Clear(b);
  b->refs.store(0);
  KvQueueInsertHead(&r->freeBlocks, &b->link);
}

}  // namespace

tKVREADER* Reader_Get() { return g_reader.load(); }
void Reader_Set(tKVREADER* reader) { g_reader.store(reader); }

WORD ReaderBlockAlign(const tKVMEDIASTREAM* stream) {
  WAVEFORMATEX f;
  std::memcpy(&f, stream->format, sizeof f);
  // A zero alignment becomes 1 because Block_Align and Reader_Request divide by this value.
  return f.nBlockAlign ? f.nBlockAlign : 1;
}

HRESULT ReaderGetReadInterface(tKVMEDIASTREAM* stream, IKvReadAudioStream** out) {
  const HRESULT hr = MediaStream_GetAudioReader(stream, out);
  // Success without an interface counts as a failure too, so after S_OK callers can use the
  // pointer untested.
  return FAILED(hr) || !*out ? KVREADER_E_NOREADER : S_OK;
}

// Undoes everything that ties the block to a stream but keeps its buffer, capacity and owner; the
// reference count is left to the caller. It does not wait for a running read, so that must be
// settled beforehand.
void Block_Clear(tKVREADBLOCK* b) {
  if (b->slot.load()) Block_ReleaseSlot(b);
  if (b->state & KVBLOCK_PLANNED) {
    b->state &= ~KVBLOCK_PLANNED;
    b->owner->planned.fetch_sub(1);
    PlatComPtr<IKvReadAudioStream> read;
    // The stream supplies the interface that closes the handle, so this has to happen before
    // b->stream is cleared.
    if (b->file && SUCCEEDED(ReaderGetReadInterface(b->stream, read.put()))) {
      read->CloseFileHandle(b->file);
    }
  }
  b->file = nullptr;
  b->stream = nullptr;
  b->generation = 0;
  // The largest number is the least urgent, so the first real priority replaces it.
  b->priority = 0xFFFFFFFFu;
  b->start = b->data;
  b->firstFrame = 0;
  b->validBytes = 0;
  b->validFrames = 0;
  b->status.store(S_OK);
  b->state = 0;
  b->kinds = 0;
  b->dataOffset = b->dataLength = 0;
  b->ov = OVERLAPPED{};
}

void Reader_ToFront(tKVREADER* r, tKVREADBLOCK* b) {
  PlatCriticalSectionLock g(&r->listLock);
  // An element's links are null while it is in no queue.
  if (b->link.next == nullptr) {
    KvQueueInsertHead(&r->blockList, &b->link);
  } else {
    KvQueueMoveToHead(&r->blockList, &b->link);
  }
}

// Adds one step of blocks: a single allocation for all the data and one array of records that
// point into it. Both chunks are listed so that Reader_Delete can free them.
HRESULT Reader_Grow(tKVREADER* r) {
  PlatCriticalSectionLock g(&r->lock);
  const LONG count = r->blocksPerStep;
  const SIZE_T bytes = static_cast<SIZE_T>(r->blockBytes) * static_cast<SIZE_T>(count);
  BYTE* data = static_cast<BYTE*>(VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  auto* records = new (std::nothrow) tKVREADBLOCK[static_cast<size_t>(count)]();
  if (!data || !records || FAILED(KvList_InsertPtr(r->dataChunks, -1, data))) {
    if (data) VirtualFree(data, 0, MEM_RELEASE);
    delete[] records;
    return E_OUTOFMEMORY;
  }
  if (FAILED(KvList_InsertPtr(r->recordChunks, -1, records))) {
    // The data chunk stays listed and is freed with the reader.
    delete[] records;
    return E_OUTOFMEMORY;
  }
  // Raised only once both chunks are listed, so a failed step leaves the count unchanged.
  r->totalBlocks += count;
  for (LONG i = 0; i < count; ++i) {
    tKVREADBLOCK* b = &records[i];
    // VirtualAlloc returns page-aligned memory and blockBytes is a multiple of 4096, so each
    // block's data starts on a 4096-byte boundary.
    b->data = data + static_cast<size_t>(i) * r->blockBytes;
    b->capacity = r->blockBytes;
    b->owner = r;
    b->start = b->data;
    b->priority = 0xFFFFFFFFu;
    KvQueueInsertHead(&r->freeBlocks, &b->link);
  }
  ReaderPublishMemory(r);
  return S_OK;
}

HRESULT Reader_Create(const tKVREADERSETTINGS* settings, tKVREADER** out) {
  *out = nullptr;
  auto* r = new (std::nothrow) tKVREADER();
  if (!r) return E_OUTOFMEMORY;
  r->settings = settings ? *settings : tKVREADERSETTINGS{};
  DWORD blockBytes = r->settings.bufferBytes;
  blockBytes = blockBytes < kMinBlockBytes ? kMinBlockBytes : (blockBytes > kMaxBlockBytes ? kMaxBlockBytes : blockBytes);
  // Rounds up to a multiple of 4096: a setting of 5000 gives 8192.
  r->blockBytes = (blockBytes + 4095) & ~4095u;
  r->maxBlocks = ReaderClamp(r->settings.poolLimitBytes / r->blockBytes, kMinBlocks, kMaxBlocks);
  r->blocksPerStep = ReaderClamp(r->settings.poolGrowBytes / r->blockBytes, 1, r->maxBlocks);
  // Zero is allowed. Reader_Request then skips the direct and thread paths and reads on the
  // calling thread.
  const LONG wantSlots = ReaderClamp(r->settings.maxOutstanding, 0, KVREADER_MAXSLOTS);
  // Both locks exist before the first step that leads to Reader_Delete, which deletes them without
  // a test.
  InitializeCriticalSection(&r->listLock);
  InitializeCriticalSection(&r->lock);
  HRESULT hr = KvList_CreateExZ(&r->recordChunks, sizeof(void*), -1, 16, 0x40000000u, 0, 0, 0);
  if (SUCCEEDED(hr)) hr = KvList_CreateExZ(&r->dataChunks, sizeof(void*), -1, 16, 0x40000000u, 0, 0, 0);
  if (SUCCEEDED(hr) && (!KvQueueInitialize(&r->freeBlocks) || !KvQueueInitialize(&r->blockList) ||
                        !KvQueueInitialize(&r->freeSlots) || !KvQueueInitialize(&r->threadQueue))) {
    hr = KVERR_RESOURCESLOW;
  }
  if (FAILED(hr)) {
    tKVREADER* partial = r;
    Reader_Delete(&partial);
    return hr;
  }
  for (LONG i = 0; i < wantSlots; ++i) {
    // Manual-reset events stay set after a wait, so a waiter and ReaderPollCompletions can both
    // see the same completion.
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Fewer slots than asked for is not an error; slotCount covers those that have an event.
    if (!ev) break;
    r->slots[i].event = ev;
    r->slotEvents[i] = ev;
    KvQueueInsert(&r->freeSlots, &r->slots[i].link);
    r->slotCount = r->waitHandles = i + 1;
  }
  r->idleEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Both events are created before the thread starts, since the thread signals them.
  r->flushDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Reader_StartThread(r);  // without a thread the thread paths read synchronously
  const LONG minBlocks = static_cast<LONG>(r->settings.poolMinBytes / r->blockBytes);
  const LONG want = minBlocks < r->maxBlocks ? minBlocks : r->maxBlocks;
  // Grows at least once, even with no minimum set. With a minimum of 20 blocks and steps of 16,
  // two steps give 32.
  do {
    if (FAILED(Reader_Grow(r))) {
      Reader_Delete(&r);
      return E_OUTOFMEMORY;
    }
  } while (r->totalBlocks < want);
  *out = r;
  return S_OK;
}

// Frees the reader and all its blocks, whatever their reference counts, so no block pointer may be
// used afterwards.
void Reader_Delete(tKVREADER** reader) {
  tKVREADER* r = *reader;
  if (!r) return;
  // The thread ends first: it still signals the idle event while it waits.
  if (r->recordChunks) Reader_Flush(r, TRUE);
  if (r->idleEvent) CloseHandle(r->idleEvent);
  r->idleEvent = nullptr;
  // slotEvents holds copies of these same handles, so they are closed through the slots only.
  for (LONG i = 0; i < r->slotCount; ++i) CloseHandle(r->slots[i].event);
  KvQueueDelete(&r->freeBlocks);
  KvQueueDelete(&r->blockList);
  KvQueueDelete(&r->freeSlots);
  KvQueueDelete(&r->threadQueue);
  if (r->flushDone) CloseHandle(r->flushDone);
  if (r->recordChunks) {
    for (LONG i = 0; i < r->recordChunks->count; ++i) delete[] static_cast<tKVREADBLOCK**>(r->recordChunks->items)[i];
    KvList_Destroy(r->recordChunks);
  }
  if (r->dataChunks) {
    for (LONG i = 0; i < r->dataChunks->count; ++i) VirtualFree(static_cast<void**>(r->dataChunks->items)[i], 0, MEM_RELEASE);
    KvList_Destroy(r->dataChunks);
  }
  DeleteCriticalSection(&r->listLock);
  DeleteCriticalSection(&r->lock);
  delete r;
  *reader = nullptr;
}

LONG Block_AddRef(tKVREADBLOCK* b) { return b->refs.fetch_add(1) + 1; }
// Reaching zero frees nothing. The block stays in the list as cached data until it is evicted or
// its stream is dropped.
LONG Block_Release(tKVREADBLOCK* b) { return b->refs.fetch_sub(1) - 1; }

void Block_LowerPriority(tKVREADBLOCK* b, DWORD priority) {
  // Lower numbers are more urgent, so a less urgent request cannot delay a block somebody else is
  // waiting for.
  if (priority < b->priority) b->priority = priority;
}

LONG Reader_GetOutstanding(tKVREADER* r) { return r->outstanding.load(); }
LONG Reader_GetMemoryMb(tKVREADER* r) { return r->memoryMb.load(); }

// Returns a block that covers the frame, with one reference for the caller. S_OK can still mean a
// planned or running read, so the caller waits with Block_WaitRead; S_FALSE means the read went to
// the thread.
tKVREADBLOCK* Reader_Request(DWORD kind, tKVREADER* r, tKVMEDIASTREAM* stream, DWORD mode, LONGLONG frame,
                             DWORD priority, HRESULT* hr) {
  *hr = S_OK;
  if (tKVREADBLOCK* cached = ReaderFindCached(r, stream, frame)) {
    Reader_ToFront(r, cached);
    PlatCriticalSectionLock g(&r->listLock);
    Block_LowerPriority(cached, priority);
    cached->kinds |= kind & 7u;
    return cached;
  }
  tKVREADBLOCK* b = ReaderGetFreeBlock(r);
  // A null block with S_OK means the pool exists but has nothing to give at the moment, which a
  // caller can tell apart from a lack of memory.
  if (!b) {
    *hr = r->totalBlocks > 0 ? S_OK : E_OUTOFMEMORY;
    return nullptr;
  }
  PlatComPtr<IKvReadAudioStream> read;
  if (FAILED(ReaderGetReadInterface(stream, read.put()))) {
    ReaderFreeBlock(r, b);
    *hr = KVREADER_E_NOREADER;
    return nullptr;
  }
  const WORD align = ReaderBlockAlign(stream);
  b->stream = stream;
  b->generation = kReaderStreamGeneration;
  b->firstFrame = frame;
  b->validBytes = static_cast<LONG>(b->capacity);
  b->start = b->data;
  b->status.store(S_OK);
  // Whole frames only: 65536 bytes of 6-byte frames hold 10922. Block_Align or Block_ReadNow later
  // corrects the range.
  b->validFrames = static_cast<LONG>(b->capacity / align);
  b->priority = priority;
  bool handled = false;
  if (mode == KVREAD_DIRECT && r->slotCount > 0) {
    LONGLONG offset = 0, length = 0;
    HANDLE file = nullptr;
    if (SUCCEEDED(read->GetFileSpan(&offset, &length, &file)) && file) {
      // From here the block holds the handle, and whichever path ends the read or drops the plan
      // closes it.
      b->file = file;
      b->dataOffset = offset;
      b->dataLength = length;
      if (Block_Align(b, read.get(), frame, align) == 1) {
        b->state |= KVBLOCK_PLANNED;
        r->planned.fetch_add(1);
      }
      // Also set when Block_Align made silence, since that block is complete and needs no read.
      handled = true;
    }
  }
  // Also the fallback for a direct request whose stream gave no file handle.
  if (!handled && (mode == KVREAD_DIRECT || mode == KVREAD_THREAD) && r->thread && r->slotCount > 0) {
    tKVREADREQ* req = nullptr;
    const HRESULT taken = Reader_TakeSlot(r, b, read.get(), &req);
    if (FAILED(taken)) {
      read = nullptr;
      ReaderFreeBlock(r, b);
      *hr = taken;
      return nullptr;
    }
    // Set before the request is queued, so that Block_IsDone goes by the done flag for this read.
    req->queuedToThread = TRUE;
    Reader_ToFront(r, b);
    Reader_QueueToThread(r, req);
    read = nullptr;
    Reader_Issue(r, FALSE);
    b->kinds |= kind & 7u;
    *hr = S_FALSE;
    return b;
  }
  // The last resort reads on the calling thread, so the block is complete on return.
  if (!handled) Block_ReadNow(b, read.get(), align);
  read = nullptr;
  // Only the synchronous read can have failed by now; planned and silent blocks still carry S_OK.
  if (FAILED(b->status.load())) {
    *hr = b->status.load();
    ReaderFreeBlock(r, b);
    return nullptr;
  }
  Reader_ToFront(r, b);
  // Comes after the block is listed, because Reader_PickNext finds plans by walking that list.
  Reader_Issue(r, FALSE);
  b->kinds |= kind & 7u;
  return b;
}
