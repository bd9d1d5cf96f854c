// The thumbnail cache: its service thread, instances, buffers, lookups and
// the resize that keeps scaled stale copies.
#include "video/videocache.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "platform/threads/critical_section.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/timeapi.h"
#include "platform/threads/wait.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/imaging/dib.h"
#include "tarnk/imaging/dibcopy.h"
#include "tarnk/media/fileio/mediaread.h"

// Keeps small RGB555 pictures of video frames in a pool per instance, filled by one worker thread
// that the registered instances share. Callers collect frames with AddWant and queue them with
// CommitWants, or ask for one through Lookup, which pins a buffer until ReleaseBuffer. The worker
// pops a request, takes a buffer under the buffer lock, renders with that lock released and then
// publishes the picture by its frame number. Resizing, invalidating and destroying first park the
// worker with VideoCache_Pause and wake it again with a signal. The functions at the end read one
// frame from a stream and scale it into a caller's bitmap.
struct tKVVIDEOCACHE {
  DWORD owner = 0;
  CRITICAL_SECTION queueLock;
  std::deque<tKVVIDEOCACHEREQ> queue;
  CRITICAL_SECTION bufferLock;
  std::vector<tKVVIDEOCACHEBUF*> buffers;
  std::vector<tKVVIDEOCACHEREQ> wants;
  int limit = 0;
  int allocated = 0;
  tKVVIDEOCACHESTATS stats{};
  LONG width = 1, height = 1;
  KVCACHERENDERPROC render = nullptr;
  void* renderContext = nullptr;
  KVCACHENOTIFYPROC notify = nullptr;
  void* notifyArgument1 = nullptr;
  DWORD_PTR notifyArgument2 = 0;
  DWORD interval = 0;
  std::atomic<int> waiting{0};
  int64_t playhead = -1;
  std::atomic<int64_t> inProgress{-1};
  std::atomic<int64_t> unrendered{-1};  // the last frame the worker could not render
};

namespace {

constexpr int kVcacheThumbType = KVPT_RGB555;
constexpr int kVcacheCommandPause = 1;
constexpr int kVcacheCommandQuit = 2;
constexpr DWORD kVcacheWaitPollMs = 10;
constexpr DWORD kVcacheScaleMode = 2;

// An intervalStart of 0 means no notify interval is open; the next serving round opens one.
struct VideoCacheEntry {
  tKVVIDEOCACHE* cache;
  DWORD intervalStart;
};

// The worker holds listLock for a whole serving round, so adding or removing an instance waits
// until that round ends. commandLock is separate so that a pause or quit can be queued in the
// middle of a round.
struct VideoCacheService {
  CRITICAL_SECTION listLock;
  std::vector<VideoCacheEntry> instances;
  DWORD starter = 0;
  HANDLE work = nullptr;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  CRITICAL_SECTION commandLock;
  std::deque<int> commands;
  HANDLE acknowledge = nullptr;
  HANDLE served = nullptr;  // set after every request the worker serves
};

// Null while the service is not running. Instances can still be created, searched and destroyed
// then, but nothing renders for them.
VideoCacheService* g_videoCache = nullptr;

void VcacheSignal() {
  if (g_videoCache != nullptr) SetEvent(g_videoCache->work);
}

// Returns 0 for an empty queue, which is why the command values start at 1.
int VcacheTakeCommand() {
  PlatCriticalSectionLock hold(&g_videoCache->commandLock);
  if (g_videoCache->commands.empty()) return 0;
  const int c = g_videoCache->commands.front();
  g_videoCache->commands.pop_front();
  return c;
}

bool VcacheCommandPending() {
  PlatCriticalSectionLock hold(&g_videoCache->commandLock);
  return !g_videoCache->commands.empty();
}

// A buffer may be refilled only when no caller has it pinned and no render is writing to it. Both
// counts change under the buffer lock, so call this with that lock held.
bool VcacheIdle(const tKVVIDEOCACHEBUF* b) { return b->readers == 0 && b->busy == 0; }

// The new buffer comes back already busy and with frame -1, so lookups pass over it until the
// worker publishes a picture. Callers must not raise busy again.
tKVVIDEOCACHEBUF* VcacheNewBuffer(tKVVIDEOCACHE* c) {
  auto* b = new (std::nothrow) tKVVIDEOCACHEBUF{};
  if (b == nullptr) return nullptr;
  if (FAILED(KvDibAlloc(&b->dib, kVcacheThumbType, c->width, c->height, nullptr, 0, KVDIB_ZEROINIT))) {
    delete b;
    return nullptr;
  }
  b->bits = KvDibBitsOrDefault(b->dib, nullptr);
  b->frame = -1;
  b->kind = 1;
  b->busy = 1;
  return b;
}

void VcacheFreeBuffer(tKVVIDEOCACHEBUF* b) {
  if (b->dib != nullptr) KvDibFree(b->dib, 0);
  delete b;
}

// Picks a victim in order of least loss: a stale copy, then for kind 0 the unwanted picture
// farthest from the playhead, then any idle unwanted buffer. With the playhead at 100 and kind 0
// frames 40 and 130 cached, the distances are 60 and 30, so 40 goes. Returns null when nothing may
// be taken.
tKVVIDEOCACHEBUF* VcacheFindEvictable(tKVVIDEOCACHE* c, int kind) {
  for (auto it = c->buffers.rbegin(); it != c->buffers.rend(); ++it) {
    if (VcacheIdle(*it) && (*it)->stale) return *it;
  }
  if (kind == 0) {
    tKVVIDEOCACHEBUF* far = nullptr;
    int64_t farthest = -1;
    for (tKVVIDEOCACHEBUF* b : c->buffers) {
      if (!VcacheIdle(b) || b->kind != 0 || b->wanted) continue;
      const int64_t d = std::llabs(b->frame - c->playhead);
      if (d > farthest) {
        farthest = d;
        far = b;
      }
    }
    if (far != nullptr) return far;
  }
  for (tKVVIDEOCACHEBUF* b : c->buffers) {
    if (VcacheIdle(b) && !b->wanted) return b;
  }
  return nullptr;
}

// Under the buffer list's lock.
tKVVIDEOCACHEBUF* VcacheAcquireBuffer(tKVVIDEOCACHE* c, int kind, int64_t frame) {
  // Reuse the scaled copy of this very frame first. The fresh render then replaces it, and stale
  // copies of other frames stay available to inexact lookups.
  for (tKVVIDEOCACHEBUF* b : c->buffers) {
    if (b->stale && VcacheIdle(b) && b->frame == frame) {
      ++b->busy;
      b->uses = 0;
      b->frame = -1;
      b->kind = kind;
      return b;
    }
  }
  if (int(c->buffers.size()) < c->limit) {
    if (tKVVIDEOCACHEBUF* b = VcacheNewBuffer(c)) {
      c->buffers.push_back(b);
      ++c->allocated;
      return b;
    }
    return nullptr;
  }
  ++c->stats.evictions;
  if (tKVVIDEOCACHEBUF* b = VcacheFindEvictable(c, kind)) {
    ++b->busy;
    return b;
  }
  // Everything is in use: grow rather than refuse the frame.
  ++c->limit;
  tKVVIDEOCACHEBUF* b = VcacheNewBuffer(c);
  if (b != nullptr) {
    c->buffers.push_back(b);
    ++c->allocated;
  }
  return b;
}

// The test for frame >= 0 matters because empty buffers hold -1 and would otherwise match a
// request for -1. Stale copies never count as exact, so a resized frame is rendered again.
tKVVIDEOCACHEBUF* VcacheFindExact(tKVVIDEOCACHE* c, int64_t frame) {
  for (tKVVIDEOCACHEBUF* b : c->buffers) {
    if (b->frame == frame && frame >= 0 && !b->stale && b->busy == 0) return b;
  }
  return nullptr;
}

// A frame already queued, or being rendered, is not asked for twice.
void VcacheAddRequest(tKVVIDEOCACHE* c, const tKVVIDEOCACHEREQ& r) {
  PlatCriticalSectionLock hold(&c->queueLock);
  // The worker pops a request and sets inProgress under this same lock, so a frame cannot slip
  // between the two checks while it moves from the queue to rendering.
  if (c->inProgress.load() == r.frame) return;
  for (const tKVVIDEOCACHEREQ& q : c->queue) {
    if (q.frame == r.frame) return;
  }
  if (r.urgent) {
    c->queue.push_front(r);
  } else {
    c->queue.push_back(r);
  }
}

void VcacheDropRequests(tKVVIDEOCACHE* c) {
  PlatCriticalSectionLock hold(&c->queueLock);
  c->queue.clear();
}

// One request of the instance; false when it had none.
bool VcacheServeOne(tKVVIDEOCACHE* c, DWORD elapsed) {
  tKVVIDEOCACHEREQ r;
  bool last = false;
  {
    PlatCriticalSectionLock hold(&c->queueLock);
    if (c->queue.empty()) return false;
    r = c->queue.front();
    c->queue.pop_front();
    last = c->queue.empty();
    c->inProgress = r.frame;
  }
  tKVVIDEOCACHEBUF* b = nullptr;
  {
    PlatCriticalSectionLock hold(&c->bufferLock);
    b = VcacheAcquireBuffer(c, r.kind, r.frame);
  }
  if (b == nullptr) {
    c->inProgress = -1;
    return false;
  }
  // Keeps the new picture out of the eviction passes for unwanted buffers until the next
  // CommitWants recomputes the flags.
  b->wanted = TRUE;
  // Runs without the buffer lock so that lookups continue during a slow render; the busy count
  // keeps the buffer from being handed out or evicted. The frame number travels as low and high
  // halves: 4294967301 becomes 5 and 1.
  const BOOL rendered = c->render != nullptr &&
                        c->render(c->renderContext, DWORD(uint64_t(r.frame)), DWORD(uint64_t(r.frame) >> 32), b->dib,
                                  b->bits, r.copyMode);
  if (rendered) {
    {
      PlatCriticalSectionLock hold(&c->bufferLock);
      --b->busy;
      b->frame = r.frame;
      b->kind = r.kind;
      b->stale = FALSE;
    }
    // Notifies are thinned out to one per interval, plus one when the queue runs empty. While a
    // lookup is waiting the worker stays silent, because that lookup sends the notify itself.
    if (c->notify != nullptr && c->waiting == 0 && (elapsed > c->interval || last)) {
      c->notify(c->notifyArgument1, c->notifyArgument2);
    }
  } else {
    KvDibSet(b->dib, b->bits, nullptr, 0, 0.0f, 0.0f, 0.0f, 1.0f, 3);
    PlatCriticalSectionLock hold(&c->bufferLock);
    --b->busy;
    b->frame = -1;
    // Lets a waiting lookup give up on this frame. The buffer keeps frame -1, so it is never found
    // as a picture and can be filled again.
    c->unrendered = r.frame;
  }
  c->inProgress = -1;
  SetEvent(g_videoCache->served);
  return true;
}

// Goes round the instances, one request each, so a long queue in one cannot starve the others. It
// ends when a round finds no work or a command is pending, so a pause waits for one round at most,
// not for all queues to drain.
void VcacheServeAll() {
  for (;;) {
    bool any = false;
    {
      PlatCriticalSectionLock hold(&g_videoCache->listLock);
      const DWORD now = KvGetMillisec();
      for (VideoCacheEntry& e : g_videoCache->instances) {
        // Unsigned subtraction stays right when the millisecond counter wraps. With an interval of
        // 100, rounds at 1000, 1060 and 1110 give 0, 60 and 110; the last one exceeds the
        // interval, so the notify is due and the start goes back to 0.
        const DWORD elapsed = e.intervalStart == 0 ? 0 : now - e.intervalStart;
        if (e.intervalStart == 0) e.intervalStart = now;
        if (VcacheServeOne(e.cache, elapsed)) {
          any = true;
          if (elapsed > e.cache->interval) e.intervalStart = 0;
        }
      }
    }
    if (!any || VcacheCommandPending()) return;
  }
}

// Each wake-up handles either one command or a serving pass. A pause returns to the wait at the
// top, so the worker stays parked until the next signal rather than until a matching resume
// command.
DWORD WINAPI VcacheThread(LPVOID) {
  for (;;) {
    WaitForSingleObject(g_videoCache->work, INFINITE);
    const int command = VcacheTakeCommand();
    if (command == kVcacheCommandQuit) return 0;
    if (command == kVcacheCommandPause) {
      // Drops a wake-up that arrived after the wait returned; otherwise the worker would start
      // serving again right after acknowledging the pause.
      ResetEvent(g_videoCache->work);
      SetEvent(g_videoCache->acknowledge);
      continue;
    }
    VcacheServeAll();
  }
}

// The instance must already be off the service's list, since the buffers are deleted whether or
// not they are pinned or busy.
void VcacheFreeAll(tKVVIDEOCACHE* c) {
  // The buffer lock first, as a waiting lookup takes them.
  PlatCriticalSectionLock buffers(&c->bufferLock);
  PlatCriticalSectionLock queue(&c->queueLock);
  c->queue.clear();
  for (tKVVIDEOCACHEBUF* b : c->buffers) VcacheFreeBuffer(b);
  c->buffers.clear();
}

}  // namespace

HRESULT VideoCache_Start() {
  if (g_videoCache != nullptr) return S_OK;
  g_videoCache = new (std::nothrow) VideoCacheService();
  if (g_videoCache == nullptr) return E_OUTOFMEMORY;
  InitializeCriticalSection(&g_videoCache->listLock);
  InitializeCriticalSection(&g_videoCache->commandLock);
  g_videoCache->starter = GetCurrentThreadId();
  // Created signalled, so the thread makes one pass as soon as it starts.
  g_videoCache->work = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  g_videoCache->acknowledge = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_videoCache->served = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (g_videoCache->work && g_videoCache->acknowledge && g_videoCache->served) {
    g_videoCache->thread = CreateThread(nullptr, 0, &VcacheThread, nullptr, 0, &g_videoCache->threadId);
  }
  // The thread is also null when one of the events could not be created. VideoCache_Stop copes
  // with such a half-built service because it tests each handle before using it.
  if (g_videoCache->thread == nullptr) {
    VideoCache_Stop();
    return E_OUTOFMEMORY;
  }
  Plat_SetThreadName(g_videoCache->thread, u"VideoCache");
  return S_OK;
}

// Joins the worker before closing the events and deleting the locks it uses. Instances are left
// alone; their callers still have to destroy them.
void VideoCache_Stop() {
  if (g_videoCache == nullptr) return;
  if (g_videoCache->thread != nullptr) {
    {
      PlatCriticalSectionLock hold(&g_videoCache->commandLock);
      // Goes in front of any queued pause, as the worker takes only one command per wake-up.
      g_videoCache->commands.push_front(kVcacheCommandQuit);
    }
    SetEvent(g_videoCache->work);
    WaitForSingleObject(g_videoCache->thread, INFINITE);
    CloseHandle(g_videoCache->thread);
  }
  for (HANDLE h : {g_videoCache->work, g_videoCache->acknowledge, g_videoCache->served}) {
    if (h != nullptr) CloseHandle(h);
  }
  DeleteCriticalSection(&g_videoCache->listLock);
  DeleteCriticalSection(&g_videoCache->commandLock);
  delete g_videoCache;
  g_videoCache = nullptr;
}

// Returns once the worker is parked, after which the caller may change what the worker reads and
// must then call VcacheSignal. Never call it from a render or notify callback on the worker, which
// would wait for itself, nor while holding a lock the worker needs to finish its round.
void VideoCache_Pause() {
  if (g_videoCache == nullptr || g_videoCache->thread == nullptr) return;
  ResetEvent(g_videoCache->acknowledge);
  {
    PlatCriticalSectionLock hold(&g_videoCache->commandLock);
    g_videoCache->commands.push_back(kVcacheCommandPause);
  }
  SetEvent(g_videoCache->work);
  WaitForSingleObject(g_videoCache->acknowledge, INFINITE);
}

HRESULT VideoCache_CreateInstance(tKVVIDEOCACHE** out, int bufferLimit) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* c = new (std::nothrow) tKVVIDEOCACHE();
  if (c == nullptr) return E_OUTOFMEMORY;
  InitializeCriticalSection(&c->queueLock);
  InitializeCriticalSection(&c->bufferLock);
  c->limit = bufferLimit;
  c->owner = GetCurrentThreadId();
  if (g_videoCache != nullptr) {
    PlatCriticalSectionLock hold(&g_videoCache->listLock);
    g_videoCache->instances.push_back(VideoCacheEntry{c, 0});
  }
  *out = c;
  return S_OK;
}

void VideoCache_DestroyInstance(tKVVIDEOCACHE* c, LONG* guard) {
  if (c == nullptr) return;
  c->owner = GetCurrentThreadId();
  if (guard != nullptr) {
    // Waits until the guard word reads 0 and claims it by storing 1. It is not set back here.
    std::atomic_ref<LONG> word(*guard);
    while (word.exchange(1) != 0) Sleep(10);
  }
  if (g_videoCache != nullptr) {
    // With the worker parked and the entry erased, no later round can reach this instance, so its
    // buffers and locks can be freed after the signal.
    VideoCache_Pause();
    {
      PlatCriticalSectionLock hold(&g_videoCache->listLock);
      auto& list = g_videoCache->instances;
      list.erase(std::remove_if(list.begin(), list.end(), [c](const VideoCacheEntry& e) { return e.cache == c; }),
                 list.end());
    }
    VcacheSignal();
  }
  VcacheFreeAll(c);
  DeleteCriticalSection(&c->queueLock);
  DeleteCriticalSection(&c->bufferLock);
  delete c;
}

// Lowering the limit frees nothing at once; surplus buffers go at the next change of frame size.
// The limit can also rise by itself, in CommitWants or when every buffer is in use.
void VideoCache_SetMaxBuffers(tKVVIDEOCACHE* c, int limit) { c->limit = limit; }
int VideoCache_GetMaxBuffers(tKVVIDEOCACHE* c) { return c->limit; }

void VideoCache_GetFrameSize(tKVVIDEOCACHE* c, LONG* width, LONG* height) {
  if (width) *width = c->width;
  if (height) *height = c->height;
}

// With a null render callback each request ends as unrendered; a null notify is simply skipped.
void VideoCache_SetCallbacks(tKVVIDEOCACHE* c, KVCACHERENDERPROC render, void* renderContext,
                             KVCACHENOTIFYPROC notify, void* argument1, DWORD_PTR argument2, DWORD intervalMs) {
  c->render = render;
  c->renderContext = renderContext;
  c->notify = notify;
  c->notifyArgument1 = argument1;
  c->notifyArgument2 = argument2;
  c->interval = intervalMs;
}

// Sizes below 1 are raised to 1, and an unchanged size returns without disturbing the worker.
// Otherwise current pictures are scaled to the new size and marked stale, to serve inexact lookups
// until fresh renders replace them. Queued requests are dropped, so the caller has to commit its
// wants again.
void VideoCache_SetFrameSize(tKVVIDEOCACHE* c, LONG width, LONG height) {
  width = std::max<LONG>(1, width);
  height = std::max<LONG>(1, height);
  if (width == c->width && height == c->height) return;
  VideoCache_Pause();
  VcacheDropRequests(c);
  const LONG oldW = c->width, oldH = c->height;
  c->width = width;
  c->height = height;
  {
    PlatCriticalSectionLock hold(&c->bufferLock);
    const size_t keepLimit = std::min(c->buffers.size(), size_t(std::max(0, c->limit)));
    size_t kept = 0, i = 0;
    for (; i < c->buffers.size(); ++i) {
      tKVVIDEOCACHEBUF* b = c->buffers[i];
      BITMAPINFOHEADER* dib = nullptr;
      const bool made = SUCCEEDED(KvDibAlloc(&dib, kVcacheThumbType, width, height, nullptr, 0, KVDIB_ZEROINIT));
      // A picture that is already stale is blanked instead of being scaled a second time.
      if (made && b->frame >= 0 && !b->stale) {
        const RECT from{0, 0, oldW, oldH}, to{0, 0, width, height};
        KvDibCopy(dib, nullptr, &to, 0, b->dib, b->bits, &from, 0, kVcacheScaleMode);
        b->stale = TRUE;
        ++kept;
      } else {
        b->frame = -1;
      }
      KvDibFree(b->dib, 0);
      b->dib = made ? dib : nullptr;
      b->bits = made ? KvDibBitsOrDefault(dib, nullptr) : nullptr;
      // Only scaled copies count towards the limit. With 10 current pictures and a limit of 6, the
      // loop stops after the sixth, i becomes 6 and the last four are freed. Blank buffers met on
      // the way are kept as well.
      if (kept >= keepLimit && keepLimit > 0) {
        ++i;
        break;
      }
    }
    for (size_t j = i; j < c->buffers.size(); ++j) VcacheFreeBuffer(c->buffers[j]);
    c->buffers.resize(i);
    // Buffers left without a picture cannot be filled again.
    c->buffers.erase(std::remove_if(c->buffers.begin(), c->buffers.end(),
                                    [](tKVVIDEOCACHEBUF* b) {
                                      if (b->dib != nullptr) return false;
                                      delete b;
                                      return true;
                                    }),
                     c->buffers.end());
  }
  c->playhead = -1;
  c->inProgress = -1;
  VcacheSignal();
}

// Nothing is rendered until CommitWants. The wants list has no lock, so both calls belong on one
// thread. Kind 0 requests also move the playhead, from which eviction distances are measured.
void VideoCache_AddWant(tKVVIDEOCACHE* c, const tKVVIDEOCACHEREQ* r) {
  if (r->kind == 0) c->playhead = r->frame;
  if (r->urgent) {
    c->wants.insert(c->wants.begin(), *r);
  } else {
    c->wants.push_back(*r);
  }
}

void VideoCache_CommitWants(tKVVIDEOCACHE* c) {
  // Leaves room for all wants and 8 more buffers: 20 wants raise a limit of 16 to 28.
  c->limit = std::max(c->limit, int(c->wants.size()) + 8);
  VcacheDropRequests(c);
  {
    PlatCriticalSectionLock hold(&c->bufferLock);
    for (tKVVIDEOCACHEBUF* b : c->buffers) {
      b->wanted = std::any_of(c->wants.begin(), c->wants.end(),
                              [b](const tKVVIDEOCACHEREQ& w) { return w.frame == b->frame; });
    }
  }
  // Urgent wants are reversed twice, here and in AddWant, and so keep their order. Adding u1, u2
  // and then plain n1 gives the list u2, u1, n1; pushing urgent ones to the front makes the queue
  // u1, u2, n1.
  for (const tKVVIDEOCACHEREQ& w : c->wants) {
    bool cached;
    {
      PlatCriticalSectionLock hold(&c->bufferLock);
      cached = VcacheFindExact(c, w.frame) != nullptr;
    }
    if (!cached && w.frame != c->inProgress.load()) VcacheAddRequest(c, w);
  }
  VcacheSignal();
  c->wants.clear();
}

// On S_OK the buffer is pinned and the caller must hand it back with ReleaseBuffer; S_FALSE means
// there is no picture. Only an exact search counts hits and misses or waits for a render.
HRESULT VideoCache_Lookup(tKVVIDEOCACHE* c, const tKVVIDEOCACHEREQ* r, tKVVIDEOCACHEBUF** out, BOOL wait) {
  if (c == nullptr || r == nullptr || out == nullptr) return E_POINTER;
  *out = nullptr;
  PlatCriticalSectionLock hold(&c->bufferLock);
  ++c->stats.lookups;
  if (r->search != KVCACHE_EXACT) {
    tKVVIDEOCACHEBUF* exact = VcacheFindExact(c, r->frame);
    tKVVIDEOCACHEBUF* closest = nullptr;
    tKVVIDEOCACHEBUF* directed = nullptr;
    int64_t closestD = INT64_MAX, directedD = INT64_MAX;
    for (tKVVIDEOCACHEBUF* b : c->buffers) {
      // Stale copies are accepted here, so something can be shown right after a resize.
      if (b->frame < 0 || b->busy != 0) continue;
      // The sign makes d positive on the side being searched. For frame 50 with 40 and 52 cached,
      // KVCACHE_AFTER gives -10 and 2 and takes 52; the backward search gives 10 and -2 and takes
      // 40. KVCACHE_NEAREST compares absolute values and takes 52.
      const int64_t d = r->search == KVCACHE_AFTER ? b->frame - r->frame : r->frame - b->frame;
      if (std::llabs(d) < closestD) {
        closestD = std::llabs(d);
        closest = b;
      }
      if (d >= 0 && d < directedD) {
        directedD = d;
        directed = b;
      }
    }
    // The exact match goes first because a stale copy of the same frame is also at distance 0 and
    // might come earlier in the list.
    tKVVIDEOCACHEBUF* chosen = exact != nullptr ? exact : r->search == KVCACHE_NEAREST ? closest : directed;
    if (chosen == nullptr) return S_FALSE;
    ++chosen->readers;
    ++chosen->uses;
    *out = chosen;
    return S_OK;
  }
  if (tKVVIDEOCACHEBUF* b = VcacheFindExact(c, r->frame)) {
    ++b->readers;
    ++b->uses;
    ++c->stats.hits;
    *out = b;
    return S_OK;
  }
  ++c->stats.misses;
  if (!wait || g_videoCache == nullptr || g_videoCache->thread == nullptr) return S_FALSE;
  if (r->kind == 0) c->playhead = r->frame;
  // Must be cleared before the request is queued: an earlier failure of this frame would end the
  // wait at once, and clearing it later could wipe out the worker's new answer.
  c->unrendered = -1;
  VcacheAddRequest(c, *r);
  c->waiting = 1;
  VcacheSignal();
  // Wait for the worker: the frame cached, or the worker unable to render it.
  for (;;) {
    if (tKVVIDEOCACHEBUF* b = VcacheFindExact(c, r->frame)) {
      ++b->readers;
      ++b->uses;
      *out = b;
      break;
    }
    if (c->unrendered.load() == r->frame) break;
    // The worker needs this lock to take a buffer and to publish the picture, so it has to be
    // released during the wait.
    LeaveCriticalSection(&c->bufferLock);
    // The served event wakes a single waiter and is shared by all instances, so another lookup may
    // consume it. The short timeout makes this one check again anyway.
    WaitForSingleObject(g_videoCache->served, kVcacheWaitPollMs);
    EnterCriticalSection(&c->bufferLock);
  }
  c->waiting = 0;
  if (*out == nullptr) return S_FALSE;
  // Stands in for the notify that the worker held back while this lookup was waiting.
  if (c->notify != nullptr) c->notify(c->notifyArgument1, c->notifyArgument2);
  return S_OK;
}

HRESULT VideoCache_ReleaseBuffer(tKVVIDEOCACHE* c, tKVVIDEOCACHEBUF* b) {
  PlatCriticalSectionLock hold(&c->bufferLock);
  // A release too many is refused and the count put back to 0; left at -1, the buffer would never
  // be idle again.
  if (--b->readers < 0) {
    b->readers = 0;
    return E_INVALIDARG;
  }
  return S_OK;
}

// Parks the worker first, since a render under way would otherwise publish its old picture after
// the reset. Buffers stay allocated and only lose their frame number, which hides them from
// lookups.
void VideoCache_Invalidate(tKVVIDEOCACHE* c) {
  VideoCache_Pause();
  VcacheDropRequests(c);
  {
    PlatCriticalSectionLock hold(&c->bufferLock);
    for (tKVVIDEOCACHEBUF* b : c->buffers) b->frame = -1;
  }
  c->playhead = -1;
  c->inProgress = -1;
  VcacheSignal();
}

HRESULT VideoCache_Idle(tKVVIDEOCACHE*) { return S_OK; }

tKVVIDEOCACHESTATS VideoCache_GetStats(tKVVIDEOCACHE* c) {
  PlatCriticalSectionLock hold(&c->bufferLock);
  return c->stats;
}

// Without a given stride, rows are padded to whole 32-bit units: 101 pixels of 16 bits make 1616
// bits, rounded up to 1632, or 204 bytes.
ptrdiff_t Dib_RowBytes(const BITMAPINFOHEADER* dib, ptrdiff_t stride) {
  if (stride != 0) return stride;
  return ptrdiff_t(((int64_t(dib->biBitCount) * dib->biWidth + 31) & ~int64_t(31)) / 8);
}

BYTE* Dib_PixelsOrDefault(const BITMAPINFOHEADER* dib, void* pixels) {
  return KvDibBitsOrDefault(dib, pixels);
}

// Only mode -1 without direct is handled; other calls leave the target untouched. Past that check,
// every path that gets no picture paints the target black, so it never keeps old content.
HRESULT VideoThumb_ReadFrame(IKvReadVideoStream* reader, BOOL interlaced, int64_t frame, BITMAPINFOHEADER* target,
                             void* targetPixels, const RECT* sourceRect, int mode, DWORD copyMode, BOOL direct) {
  static const KVRGBAFLOAT kThumbBlack{0, 0, 0, 1};
  if (mode != -1 || direct) return E_NOTIMPL;
  auto black = [&] { KvDibFillRect(target, targetPixels, nullptr, 0, &kThumbBlack, 3); };
  if (frame < 0) {
    black();
    return E_FAIL;
  }
  if (reader == nullptr) {
    black();
    return S_FALSE;
  }
  double aspect = 1.0;
  BYTE block[64];
  if (SUCCEEDED(reader->GetFormat(nullptr, 0, nullptr, block, sizeof block, nullptr))) {
    std::memcpy(&aspect, block + 24, sizeof aspect);
    // Written as a negated comparison so that NaN falls back to 1.0 too.
    if (!(aspect > 0.0)) aspect = 1.0;
  }
  void* pixels = nullptr;
  LONG stride = 0;
  BITMAPINFOHEADER* header = nullptr;
  const HRESULT hr = reader->ReadFrame(frame, &pixels, &stride, &header, 0, nullptr, 0, nullptr);
  if (hr != S_OK || header == nullptr) {
    black();
    // S_OK without a header still means a frame was handed out, so it is released before failing.
    if (hr == S_OK) reader->ReleaseFrame(pixels);
    return hr == S_OK ? E_FAIL : hr;
  }
  BYTE* bits = static_cast<BYTE*>(pixels);
  const LONG rows = std::abs(header->biHeight);
  // A negative stride means later rows lie at lower addresses, so this moves to the lowest one:
  // with -640 and 480 rows, back by 306560 bytes.
  if (stride < 0) bits += ptrdiff_t(stride) * (rows - 1);
  BITMAPINFOHEADER copy = *header;
  ptrdiff_t step = stride;
  // Half the height with twice the step reads every second line: 480 rows of 1440 bytes become 240
  // rows 2880 bytes apart. The change is made in a copy, leaving the reader's header as it was.
  if (interlaced && rows > 1 && aspect == 1.0) {
    // One field stands for the frame.
    copy.biHeight = header->biHeight / 2;
    step = 2 * Dib_RowBytes(header, std::abs(stride));
  }
  KvDibCopy(target, targetPixels, nullptr, 0, &copy, bits, sourceRect, step, copyMode);
  // Released only after the copy, which reads straight from the reader's pixels.
  reader->ReleaseFrame(pixels);
  return hr;
}

// A null project, or one without a video interface, becomes a null reader: the target turns black
// and the result is S_FALSE.
HRESULT VideoThumb_ReadProjectFrame(tKVPROJECT* project, int64_t frame, BITMAPINFOHEADER* target, void* targetPixels,
                                    const RECT* sourceRect, int mode, DWORD copyMode, BOOL direct) {
  auto* reader = project != nullptr ? static_cast<IKvReadVideoStream*>(project->videoInterface) : nullptr;
  return VideoThumb_ReadFrame(reader, FALSE, frame, target, targetPixels, sourceRect, mode, copyMode, direct);
}
