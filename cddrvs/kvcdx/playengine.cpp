/*
 * Plays audio by pulling frames from a source into a ring of four buffers that a worker thread
 * queues on the wave output device. The caller's methods leave the device alone: they set atomic
 * flags and events, and the worker opens, feeds, pauses and closes the device. A run goes through
 * PlayOneRun, which opens with PlayOpenRun, refills in PlayCycle and cleans up in PlayCloseRun.
 * Initialize must come before the other operations, since it makes the worker and its thread. Stop
 * and Pause block until the worker has answered through an event.
 */
#include "cddrvs/kvcdx/playengine.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

#include "platform/threads/handle.h"
#include "platform/threads/mmtimer.h"
#include "platform/threads/sync.h"
#include "platform/threads/wait.h"
#include "platform/threads/interlocked.h"
#include "platform/threads/thread.h"

namespace {

constexpr DWORD kPlayDefaultBuffers = 4;
constexpr LONGLONG kPlayDefaultDuration = 10000000;  // one second
constexpr DWORD kPlayWaitMs = 10000;  // a silent device never holds the worker for good
// A positive answer, so a check for failure alone lets it through; the loops test for it by name.
constexpr HRESULT kPlayEnd = 1;

}  // namespace

// One slot of the ring. The header lives as long as the worker, the data only for one run.
struct KvPlayBuffer {
  WAVEHDR* header = nullptr;
  BYTE* data = nullptr;
  DWORD bytes = 0;
  DWORD frames = 0;
};

// State shared by the caller's thread and the worker. The three flags carry requests to the
// worker, and the events carry wake-ups and answers; all events are manual-reset, so whoever waits
// on one must also reset it where needed.
struct KvPlayWorker {
  std::mutex sourceLock;  // SetSource may come while the worker reads
  IKvPlaySource* source = nullptr;
  HWAVEOUT device = nullptr;
  KvPlayBuffer* buffers = nullptr;
  DWORD count = 0;
  DWORD unused = 0;
  LONGLONG duration = 0;
  DWORD bufferBytes = 0;
  WAVEFORMATEX format{};
  // Frames the device has accepted since the last fresh start; resuming from a pause keeps the
  // count.
  std::atomic<LONGLONG> handed{0};
  // Time of the latest accepted buffer, or 0 while none has been accepted.
  std::atomic<DWORD> tick{0};
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  HANDLE running = nullptr;  // set: the worker may run
  HANDLE idle = nullptr;     // set: the worker waits for work
  // Set only while the worker sits in PlayCycle with the device paused.
  HANDLE paused = nullptr;
  // The device signals it when a buffer comes back, and Stop signals it to end a wait early. The
  // signal alone therefore proves nothing about a particular buffer.
  HANDLE bufferDone = nullptr;
  std::atomic<bool> stop{false};
  std::atomic<bool> pause{false};
  std::atomic<bool> quit{false};
};

namespace {

// The device changes a queued header's flags from its own thread.
DWORD PlayFlags(WAVEHDR* header) {
  return std::atomic_ref<DWORD>(header->dwFlags).load(std::memory_order_acquire);
}

// Done, or never handed over (a read that brought nothing).
bool PlayBufferFree(WAVEHDR* header) { return !(PlayFlags(header) & WHDR_INQUEUE); }

// A zero timeout polls without blocking, and polling a manual-reset event does not clear it.
bool PlayIsSet(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

void PlayWait(HANDLE event) { WaitForSingleObject(event, INFINITE); }

// Hands buffer `b` to the device with what it holds.
HRESULT PlayWrite(KvPlayWorker* w, KvPlayBuffer& b) {
  // The header was prepared for the full size; after a short read only the delivered bytes may be
  // played.
  b.header->dwBufferLength = b.bytes;
  // Returning before the counters change keeps refused buffers out of the position.
  if (waveOutWrite(w->device, b.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) return E_FAIL;
  w->handed.fetch_add(b.frames);
  w->tick.store(timeGetTime());
  return S_OK;
}

// Reads into one buffer without queueing it. On failure the old byte and frame counts stay, so
// callers must look at the answer first.
HRESULT PlayFill(KvPlayWorker* w, IKvPlaySource* source, KvPlayBuffer& b, DWORD frames) {
  DWORD got = frames;
  const HRESULT hr = source->Read(b.data, &got);
  if (hr >= 0) {
    // The source reports its own count, which is clamped so that it can't exceed the buffer.
    b.frames = std::min(got, frames);
    b.bytes = b.frames * w->format.nBlockAlign;
  }
  return hr;
}

// Opens the device and queues the first buffers; the last read's answer.
HRESULT PlayOpenRun(KvPlayWorker* w, IKvPlaySource* source, DWORD* framesPerBuffer) {
  const WAVEFORMATEX* format = source->GetFormat();
  // Without a block size the byte counts below would all be zero.
  if (!format || !format->nBlockAlign) return E_FAIL;
  w->format = *format;
  *framesPerBuffer = CPlayEngine::FramesPerBuffer(w->format, w->count, w->duration);
  w->bufferBytes = *framesPerBuffer * w->format.nBlockAlign;
  HRESULT hr = source->SetBufferSize(w->bufferBytes);
  if (FAILED(hr)) return hr;
  if (waveOutOpen(&w->device, WAVE_MAPPER, &w->format, reinterpret_cast<DWORD_PTR>(w->bufferDone), 0,
                  CALLBACK_EVENT) != MMSYSERR_NOERROR)
    w->device = nullptr;
  for (DWORD i = 0; i < w->count; ++i) {
    KvPlayBuffer& b = w->buffers[i];
    b.data = new (std::nothrow) BYTE[w->bufferBytes]();
    if (!b.data) return E_OUTOFMEMORY;
    b.bytes = b.frames = 0;
  }
  // The source is told the size of the whole ring: 4 buffers of 11008 frames make 44032.
  source->SetPrefetch(static_cast<LONGLONG>(w->count) * *framesPerBuffer);
  for (DWORD i = 0; i < w->count; ++i) {
    KvPlayBuffer& b = w->buffers[i];
    *b.header = WAVEHDR{};
    b.header->lpData = reinterpret_cast<LPSTR>(b.data);
    b.header->dwBufferLength = w->bufferBytes;
    // A device that failed to open is noticed here, and PlayCloseRun then frees the data already
    // allocated.
    if (!w->device || waveOutPrepareHeader(w->device, b.header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
      return E_OUTOFMEMORY;
  }
  // All buffers are read before the first is written, so a slow source can't leave a gap between
  // the opening buffers.
  for (DWORD i = 0; i < w->count; ++i) {
    hr = PlayFill(w, source, w->buffers[i], *framesPerBuffer);
    if (hr < 0) break;
  }
  // Buffers read before a failure are still played; those that got no frames are skipped.
  for (DWORD i = 0; i < w->count; ++i)
    if (w->buffers[i].frames && FAILED(PlayWrite(w, w->buffers[i]))) return E_FAIL;
  return hr;
}

// Plays until the source ends, fails or a stop comes; true when stopped.
bool PlayCycle(KvPlayWorker* w, IKvPlaySource* source, DWORD framesPerBuffer, HRESULT last) {
  // Buffers return in the order they were queued, so the next index is always the oldest one.
  for (DWORD i = 0;; i = (i + 1) % w->count) {
    if (last == kPlayEnd || last < 0) return false;
    if (w->stop.load()) return true;
    KvPlayBuffer& b = w->buffers[i];
    for (;;) {
      // Checked again inside the wait loop because Stop wakes it through bufferDone without any
      // buffer being free.
      if (w->stop.load()) return true;
      if (PlayBufferFree(b.header)) break;
      WaitForSingleObject(w->bufferDone, kPlayWaitMs);
      // Reset before the header is looked at again: a buffer finishing after the reset sets the
      // event anew, so its signal isn't lost.
      ResetEvent(w->bufferDone);
      if (PlayBufferFree(b.header)) break;
    }
    last = PlayFill(w, source, b, framesPerBuffer);
    if (last == S_OK && b.frames && FAILED(PlayWrite(w, b))) last = E_FAIL;
    if (last == kPlayEnd || last < 0) return false;
    if (!w->stop.load() && w->pause.load() && waveOutPause(w->device) == MMSYSERR_NOERROR) {
      // This must precede setting paused. Otherwise a Play answering the pause could set running
      // just before it is cleared, and the worker would sleep on.
      ResetEvent(w->running);
      SetEvent(w->paused);
      PlayWait(w->running);
      ResetEvent(w->paused);
      // After a stop the device stays paused, since PlayOneRun resets it anyway.
      if (!w->stop.load()) waveOutRestart(w->device);
    }
  }
}

// Undoes whatever part of PlayOpenRun succeeded, so it serves failed openings as well as complete
// runs.
void PlayCloseRun(KvPlayWorker* w, IKvPlaySource* source) {
  if (w->device) {
    for (DWORD i = 0; i < w->count; ++i) {
      WAVEHDR* header = w->buffers[i].header;
      if (!(PlayFlags(header) & WHDR_PREPARED)) continue;
      // Unpreparing is refused while the device still holds the buffer. This loop is what lets the
      // last buffers of a finished run play out.
      while (waveOutUnprepareHeader(w->device, header, sizeof(WAVEHDR)) == WAVERR_STILLPLAYING) {
        WaitForSingleObject(w->bufferDone, kPlayWaitMs);
        ResetEvent(w->bufferDone);
      }
    }
  }
  // Data may go only now, when the device no longer reads from it.
  for (DWORD i = 0; i < w->count; ++i) {
    delete[] w->buffers[i].data;
    w->buffers[i].data = nullptr;
    w->buffers[i].bytes = w->buffers[i].frames = 0;
  }
  if (w->device) waveOutClose(w->device);
  w->device = nullptr;
  if (source) source->Close();
}

void PlayOneRun(KvPlayWorker* w) {
  IKvPlaySource* source = nullptr;
  {
    // The reference is taken under the lock, or SetSource could release the source between the
    // read and the AddRef. The run then keeps its source even if another is set meanwhile.
    std::lock_guard<std::mutex> hold(w->sourceLock);
    source = w->source;
    if (source) source->AddRef();
  }
  if (!source) return;
  DWORD framesPerBuffer = 0;
  const HRESULT opened = PlayOpenRun(w, source, &framesPerBuffer);
  const bool stopped = opened >= 0 && PlayCycle(w, source, framesPerBuffer, opened);
  // A stop takes every queued buffer back; a finished run lets them play out.
  if (stopped && w->device) waveOutReset(w->device);
  PlayCloseRun(w, source);
  source->Release();
}

// Thread body: one run for each time running is set, until quit is seen after a wake-up.
DWORD WINAPI PlayWorkerMain(LPVOID param) {
  auto* w = static_cast<KvPlayWorker*>(param);
  SetEvent(w->idle);
  PlayWait(w->running);
  ResetEvent(w->idle);
  while (!w->quit.load()) {
    PlayOneRun(w);
    // Cleared before idle is set, because a Stop that returns on idle may be followed at once by
    // Play, whose signal must survive.
    ResetEvent(w->running);
    SetEvent(w->idle);
    PlayWait(w->running);
    ResetEvent(w->idle);
  }
  return 0;
}

}  // namespace

// Splits the duration's bytes over the buffers and rounds down to whole kilobytes, at least one.
// For 44100 Hz, 4-byte blocks, one second and 4 buffers: 176400 / 4 = 44100 bytes, 43 KB, 44032 /
// 4 = 11008 frames.
DWORD CPlayEngine::FramesPerBuffer(const WAVEFORMATEX& format, DWORD count, LONGLONG duration) {
  if (!format.nBlockAlign || !count) return 1;
  const LONGLONG seconds = duration / 10000000;
  const LONGLONG bytes = seconds * format.nSamplesPerSec * format.nBlockAlign;
  const LONGLONG kilobytes = std::max<LONGLONG>(1, (bytes / count) >> 10);
  return static_cast<DWORD>(std::max<LONGLONG>(1, kilobytes * 1024 / format.nBlockAlign));
}

HRESULT CPlayEngine::QueryInterface(REFIID, void** out) {
  if (out) *out = nullptr;
  return E_NOINTERFACE;
}

ULONG CPlayEngine::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG CPlayEngine::Release() {
  // Kept in a local because the object may be gone by the return.
  const LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT CPlayEngine::Initialize(const tKVPLAYPARAMS* params) {
  if (worker_) return S_OK;
  const DWORD count = params ? params->bufferCount : kPlayDefaultBuffers;
  // The ring is four buffers, which the source's prefetch is sized for too.
  if (count != kPlayDefaultBuffers) return E_INVALIDARG;
  worker_ = new (std::nothrow) KvPlayWorker();
  if (!worker_) return E_OUTOFMEMORY;
  KvPlayWorker* w = worker_;
  w->count = count;
  w->unused = params ? params->unused : 0;
  w->duration = params ? params->duration : kPlayDefaultDuration;
  w->buffers = new (std::nothrow) KvPlayBuffer[count]();
  if (!w->buffers) return E_OUTOFMEMORY;
  for (DWORD i = 0; i < count; ++i) {
    w->buffers[i].header = new (std::nothrow) WAVEHDR();
    if (!w->buffers[i].header) return E_OUTOFMEMORY;
  }
  // All four events start unset and must exist before the thread does, since its first act is to
  // set idle.
  w->bufferDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w->running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w->idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  w->paused = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!w->bufferDone || !w->running || !w->idle || !w->paused) return E_OUTOFMEMORY;
  w->thread = CreateThread(nullptr, 0, PlayWorkerMain, w, 0, &w->threadId);
  return w->thread ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPlayEngine::SetSource(IKvPlaySource* source) {
  if (!worker_) return E_UNEXPECTED;
  // The new source gains its reference before the old one loses its own, so setting the same
  // source twice can't free it.
  if (source) source->AddRef();
  IKvPlaySource* old = nullptr;
  {
    std::lock_guard<std::mutex> hold(worker_->sourceLock);
    old = worker_->source;
    worker_->source = source;
  }
  // Released outside the lock, so no code of the source runs while the worker might need the lock.
  if (old) old->Release();
  if (const WAVEFORMATEX* f = source ? source->GetFormat() : nullptr) format_ = *f;
  return S_OK;
}

HRESULT CPlayEngine::Play() {
  KvPlayWorker* w = worker_;
  if (!w || !w->thread) return E_UNEXPECTED;
  w->stop.store(false);
  // A pending pause means this call resumes, and the position carries on instead of starting from
  // zero.
  if (!w->pause.load()) {
    w->handed.store(0);
    w->tick.store(0);
  }
  w->pause.store(false);
  // Not idle from here, so that a Stop right after waits for this run.
  if (!PlayIsSet(w->running)) ResetEvent(w->idle);
  SetEvent(w->running);
  return S_OK;
}

// Blocks until the run is closed. It must not be called on the worker thread, for instance from a
// source's Read, as only that thread sets idle.
HRESULT CPlayEngine::Stop() {
  KvPlayWorker* w = worker_;
  if (!w || !w->thread) return S_OK;
  // Stored before the events are set, so the woken worker already finds it.
  w->stop.store(true);
  w->pause.store(false);
  if (PlayIsSet(w->paused)) SetEvent(w->running);
  SetEvent(w->bufferDone);  // no wait for the next buffer to come back
  PlayWait(w->idle);
  return S_OK;
}

HRESULT CPlayEngine::Pause() {
  KvPlayWorker* w = worker_;
  if (!w || !w->thread) return S_OK;
  switch (GetState()) {
    case KVPLAY_PLAYING: {
      w->pause.store(true);
      // Waiting for idle as well keeps the call from hanging when the source ends before the pause
      // takes effect.
      const HANDLE either[2] = {w->paused, w->idle};
      return WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0 ? S_OK : S_FALSE;
    }
    // A second Pause resumes, so the call works as a toggle.
    case KVPLAY_PAUSED: return Play();
    default: return S_OK;
  }
}

HRESULT CPlayEngine::Close() { return Stop(); }

LONG CPlayEngine::GetState() {
  if (!worker_) return KVPLAY_STOPPED;
  // The worker clears running both when it pauses and when a run ends; paused tells the two apart.
  if (PlayIsSet(worker_->running)) return KVPLAY_PLAYING;
  return PlayIsSet(worker_->paused) ? KVPLAY_PAUSED : KVPLAY_STOPPED;
}

LONGLONG CPlayEngine::GetPosition() {
  if (!worker_) return 0;
  const LONGLONG handed = worker_->handed.load();
  const DWORD tick = worker_->tick.load();
  if (!tick) return handed;
  // Unsigned subtraction stays right when the millisecond counter wraps: from 0xFFFFFF00 to 0x100
  // gives 512.
  const DWORD elapsed = timeGetTime() - tick;
  return handed + static_cast<LONGLONG>(elapsed * 0.001 * format_.nSamplesPerSec);
}

CPlayEngine::~CPlayEngine() {
  KvPlayWorker* w = worker_;
  if (!w) return;
  if (w->thread) {
    Stop();
    // Set before the wake-up, so the worker leaves its loop instead of starting another run.
    w->quit.store(true);
    SetEvent(w->running);
    // The thread still uses the worker's events and fields until it ends, so nothing below may be
    // freed earlier.
    WaitForSingleObject(w->thread, INFINITE);
    CloseHandle(w->thread);
  }
  for (HANDLE h : {w->bufferDone, w->running, w->idle, w->paused})
    if (h) CloseHandle(h);
  if (w->buffers) {
    for (DWORD i = 0; i < w->count; ++i) {
      delete w->buffers[i].header;
      delete[] w->buffers[i].data;
    }
    delete[] w->buffers;
  }
  if (w->source) w->source->Release();
  delete w;
}

extern "C" HRESULT KvCDXPLAY_GetPlayEngine(CPlayEngine** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) CPlayEngine();
  return *out ? S_OK : E_OUTOFMEMORY;
}
