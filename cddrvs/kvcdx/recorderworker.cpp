// The recorder worker's life, status, abort and burn procedures.
#include <cstring>
#include <new>

#include "cddrvs/kvcdx/cdprogresssink.h"
#include "cddrvs/kvcdx/recorderworker.h"
#include "platform/cd/cdrecorder.h"
#include "platform/cd/cdtoc.h"
#include "platform/threads/clock.h"
#include "platform/threads/handle.h"
#include "platform/threads/interlocked.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Runs one burn or session close on a background thread while the caller polls. Start checks the
// request, the medium and the speed; Run then launches a thread that writes a whole disc, appends
// one track or burns track by track, and Finish publishes the outcome. The flags and status shared
// between threads change under lock_, while phaseEvent_, abortEvent_ and closeEvent_ end the
// longer waits. Closing a session needs a caller that keeps polling, because GetStatus is what
// notices the end and releases the waiting thread.
constexpr DWORD kWorkerStatusWaitMs = 20000;
constexpr DWORD kWorkerAbortWaitMs = 240000;
constexpr DWORD kWorkerCloseWaitMs = 360000;
constexpr DWORD kWorkerPollMs = 100;

}  // namespace

extern "C" HRESULT KvCdx_CreateRecorderWorker(CdRecorderWorker** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) CdRecorderWorker();
  return *out ? S_OK : E_OUTOFMEMORY;
}

CdRecorderWorker::CdRecorderWorker() : refs_(1) {
  InitializeCriticalSection(&lock_);
  // Manual reset, so an abort stays visible to later waits until Run resets it.
  abortEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  status_.phase = KVCDX_PHASE_IDLE;
}

// Joins the thread before freeing what it uses, so the last Release blocks until a running burn
// ends. It must not come from the worker's own thread, which would then wait for itself.
CdRecorderWorker::~CdRecorderWorker() {
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  // StopReader takes lock_ to clear the buffer count, so it has to run before the lock is deleted.
  StopReader();
  DeleteCriticalSection(&lock_);
  if (phaseEvent_) CloseHandle(phaseEvent_);
  if (abortEvent_) CloseHandle(abortEvent_);
  if (closeEvent_) CloseHandle(closeEvent_);
  if (sink_) sink_->Release();
}

HRESULT CdRecorderWorker::QueryInterface(const void*, void** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

ULONG CdRecorderWorker::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG CdRecorderWorker::Release() {
  LONG left = InterlockedDecrement(&refs_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

BOOL CdRecorderWorker::IsDvdKind(DWORD kind) { return kind >= KVCDKIND_DVDROM && kind <= KVCDKIND_DVDRDL; }

bool CdRecorderWorker::Aborted() {
  PlatCriticalSectionLock guard(&lock_);
  return abort_ != FALSE;
}

HRESULT CdRecorderWorker::SetFill(const BYTE* fill, DWORD fillBytes, DWORD spaceSectors) {
  // WriteFill copies the whole pattern until a 65536-byte block is full. A 64-byte pattern fits
  // 1024 times; 48 bytes would leave a remainder of 16, and the last copy would run past the
  // block, so it is refused.
  if (!fill || fillBytes == 0 || fillBytes > kCdxFillTextMax || 65536 % fillBytes != 0) return E_INVALIDARG;
  memcpy(fill_, fill, fillBytes);
  fillBytes_ = fillBytes;
  fillSpace_ = spaceSectors;
  return S_OK;
}

HRESULT CdRecorderWorker::SpaceTest(const _mediainfo& media) const {
  DWORD size = fillBytes_ ? fillSpace_ : request_.imageSectors;
  // A DVD+RW is overwritten from its start, so what it has recorded counts too.
  if (media.kind == KVCDKIND_DVDPLUSRW) {
    // lastRecorded is an address, hence the + 1 to make it a count. For 1000 sectors with 200
    // free, a lastRecorded of 999 passes and 998 fails; the free and recorded amounts are not
    // added together.
    if (media.freeSectors < size && media.lastRecorded + 1 < size) return KVCD_E_NOSPACE;
    return S_OK;
  }
  return media.freeSectors < size ? KVCD_E_NOSPACE : S_OK;
}

HRESULT CdRecorderWorker::Start(const tCDBURNREQUEST* request) {
  if (!request) return E_POINTER;
  if (request->toc && cdrtoc_GetTrackCount(request->toc) == 0) return KVCD_E_NOTRACKS;
  // Only the record is copied. The recorder, toc, track and read context behind its pointers stay
  // the caller's and have to outlive the burn.
  request_ = *request;
  currentTrack_ = -1;
  // The extra record belongs to whole-disc audio only.
  if (!(request_.mode == KVCDX_MODE_AUDIO && !(request_.flags & KVCDX_REQ_TRACKATONCE))) request_.extra = nullptr;
  if (!phaseEvent_) phaseEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!phaseEvent_) return E_OUTOFMEMORY;
  HKVCD recorder = request_.recorder;
  if (!recorder) return E_INVALIDARG;
  memset(&caps_, 0, sizeof caps_);
  caps_.size = KVCDCAPS_SIZE;
  HRESULT hr = cdr_GetDeviceCaps(recorder, &caps_);
  if (FAILED(hr)) return hr;
  _mediainfo media{};
  hr = cdr_GetMediaInfo(recorder, &media);
  if (FAILED(hr)) return hr;
  switch (request_.mode) {
    case KVCDX_MODE_AUDIO:
      if (IsDvdKind(media.kind)) return KVCD_E_DVDMEDIUM;
      break;
    case KVCDX_MODE_VCD:
      if (IsDvdKind(media.kind)) return KVCD_E_DVDMEDIUM;
      hr = SpaceTest(media);
      break;
    default:
      hr = SpaceTest(media);
      break;
  }
  if (FAILED(hr)) return hr;
  recorder->testWrite = (request_.flags & KVCDX_REQ_TEST) ? TRUE : FALSE;
  recorder->underrunProtect = (request_.flags & KVCDX_REQ_UNDERRUN) ? TRUE : FALSE;
  // The bounded speed, not the requested one, goes to the drive and into speedFactor_, by which
  // WriteTrack divides the lead-in and lead-out times.
  speed_ = cdr_BoundBurnSpeed(recorder, request_.speed);
  cdr_SetSpeed(recorder, 1, speed_);
  speedFactor_ = cdr_DataRateToSpeedIndex(caps_.dataRate, speed_);
  return S_OK;
}

HRESULT CdRecorderWorker::Run() {
  {
    PlatCriticalSectionLock guard(&lock_);
    running_ = TRUE;
    abort_ = FALSE;
    status_ = tCDBURNSTATUS{};
  }
  if (abortEvent_) ResetEvent(abortEvent_);
  // The handle of an earlier burn is still held here; waiting on it keeps two burn threads from
  // using the request and the ring at once.
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  thread_ = CreateThread(nullptr, 0, BurnThread, this, 0, nullptr);
  if (!thread_) {
    PlatCriticalSectionLock guard(&lock_);
    running_ = FALSE;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CdRecorderWorker::RunCloseSession() {
  // thread_ is kept after its thread ends, so a worker that has already run a burn or a close is
  // refused. Start has to come first, since CloseSession uses the request's recorder and speed_.
  if (thread_) return E_FAIL;
  {
    PlatCriticalSectionLock guard(&lock_);
    running_ = TRUE;
  }
  thread_ = CreateThread(nullptr, 0, CloseThread, this, 0, nullptr);
  if (!thread_) {
    PlatCriticalSectionLock guard(&lock_);
    running_ = FALSE;
    return E_OUTOFMEMORY;
  }
  // A close may pass without a SetPhase call. Without this signal, a poll made before closing_ is
  // set could sit in GetStatus for up to 20 s.
  if (phaseEvent_) SetEvent(phaseEvent_);
  return S_OK;
}

DWORD WINAPI CdRecorderWorker::BurnThread(LPVOID self) {
  auto* worker = static_cast<CdRecorderWorker*>(self);
  // Published before any recorder call, so that an Abort made from a callback on this thread can
  // recognise it; cleared afterwards because the system may reuse the id.
  worker->burnThreadId_.store(GetCurrentThreadId());
  DWORD result = worker->BurnProcedure();
  worker->burnThreadId_.store(0);
  return result;
}

DWORD WINAPI CdRecorderWorker::CloseThread(LPVOID self) {
  auto* worker = static_cast<CdRecorderWorker*>(self);
  HRESULT hr = worker->CloseSession();
  worker->Finish(hr);
  return 0;
}

void CdRecorderWorker::Finish(HRESULT result) {
  // Phase and result change under one lock, so a status copy cannot pair the finished phase with
  // an old result.
  PlatCriticalSectionLock guard(&lock_);
  status_.phase = KVCDX_PHASE_FINISHED;
  status_.result = result;
  running_ = FALSE;
}

DWORD CdRecorderWorker::BurnProcedure() {
  HRESULT hr;
  bool trackAtOnce = (request_.flags & KVCDX_REQ_TRACKATONCE) != 0;
  // Track-at-once audio writes the request's single track and leaves the session open; the other
  // track-at-once modes walk the toc and close the session at the end.
  if (trackAtOnce && request_.mode != KVCDX_MODE_AUDIO) hr = BurnTracks();
  else if (trackAtOnce) hr = AppendTrack();
  else hr = BurnEmptyDisc();
  Finish(hr);
  return 0;
}

HRESULT CdRecorderWorker::Abort() {
  {
    PlatCriticalSectionLock guard(&lock_);
    // The flag and the event serve different places: the write loops test the flag between writes,
    // and the event cuts short the waits for a disc or the mechanism.
    abort_ = TRUE;
  }
  if (abortEvent_) SetEvent(abortEvent_);
  // Asked from the worker's own thread (a recorder's callback), the worker
  // cannot wait for itself: it sees the flag at its next step.
  if (burnThreadId_.load() == GetCurrentThreadId() || !thread_) return S_OK;
  // A timeout does not end the thread; it goes on with the flag still set.
  return WaitForSingleObject(thread_, kWorkerAbortWaitMs) == WAIT_OBJECT_0 ? S_OK : KVERR_READTIMEOUT;
}

HRESULT CdRecorderWorker::GetStatus(tCDBURNSTATUS* status) {
  if (!status) return E_POINTER;
  memset(status, 0, sizeof *status);
  BOOL running, closing;
  {
    PlatCriticalSectionLock guard(&lock_);
    running = running_;
    closing = closing_;
  }
  if (running && closing && sink_) {
    INT64 position = 0, range = 0;
    HRESULT result = S_OK;
    bool finished = false;
    sink_->Read(&position, &range, &result, &finished);
    status->phase = finished ? KVCDX_PHASE_FINISHED : KVCDX_PHASE_CLOSING;
    status->done = static_cast<DWORD>(position);
    status->total = static_cast<DWORD>(range);
    status->result = result;
    // closing_ is cleared before the signal so that a later poll does not signal again. A second
    // signal would stay in the auto-reset event and end the next close too early.
    if (finished) {
      PlatCriticalSectionLock guard(&lock_);
      closing_ = FALSE;
      running_ = FALSE;
      SetEvent(closeEvent_);
    }
    return S_OK;
  }
  if (running && thread_) {
    // Wakes on the first phase or the thread's end. phaseEvent_ is manual reset and stays set, so
    // later polls pass straight through; 20 s without either counts as a hung recorder.
    HANDLE waits[2] = {thread_, phaseEvent_};
    if (WaitForMultipleObjects(phaseEvent_ ? 2 : 1, waits, FALSE, kWorkerStatusWaitMs) == WAIT_TIMEOUT) {
      Abort();
      status->phase = KVCDX_PHASE_FINISHED;
      status->result = KVERR_READTIMEOUT;
      return S_OK;
    }
  }
  PlatCriticalSectionLock guard(&lock_);
  *status = status_;
  status->filledLow = static_cast<DWORD>(filled_.load());
  if (status->phase == KVCDX_PHASE_LEADIN || status->phase == KVCDX_PHASE_LEADOUT) {
    // No frames are counted in these phases, so elapsed milliseconds stand in for progress, capped
    // at the total: with a total of 13000, a poll after 15000 ms still reports 13000.
    INT64 since = Plat_NowMs() - phaseStartMs_;
    status->done = static_cast<DWORD>(since < status->total ? since : status->total);
  }
  return S_OK;
}

void CdRecorderWorker::SetPhase(DWORD code) {
  PlatCriticalSectionLock guard(&lock_);
  if (request_.recorder) request_.recorder->phase = code;
  // The unit of done and total changes with the phase: milliseconds in lead-in and lead-out,
  // frames while writing. An unknown code reaches the recorder's field but leaves the status and
  // the event alone.
  switch (code) {
    case KVCDPHASE_LEADIN:
      status_.phase = KVCDX_PHASE_LEADIN;
      phaseStartMs_ = Plat_NowMs();
      status_.done = 0;
      status_.total = leadInMs_;
      break;
    case KVCDPHASE_TRACKS:
      status_.phase = KVCDX_PHASE_WRITING;
      status_.done = 0;
      status_.total = totalFrames_;
      break;
    case KVCDPHASE_LEADOUT:
      status_.phase = KVCDX_PHASE_LEADOUT;
      phaseStartMs_ = Plat_NowMs();
      status_.total = leadOutMs_;
      break;
    default:
      return;
  }
  if (phaseEvent_) SetEvent(phaseEvent_);
}

void CdRecorderWorker::WaitEjectTime() {
  DWORD ms = 0;
  // The mechanism's time passes on the clock; an abort ends the wait.
  if (SUCCEEDED(KvCD_GetProcessTime(request_.recorder, 0, &ms)) && abortEvent_) WaitForSingleObject(abortEvent_, ms);
}

HRESULT CdRecorderWorker::WaitForDisc(BOOL requireEmpty, BOOL skipTiming) {
  DWORD allowed = 0;
  // With skipTiming, allowed stays 0 and a missing disc is refused after the first look.
  if (!skipTiming) KvCD_GetProcessTime(request_.recorder, 1, &allowed);
  INT64 start = Plat_NowMs();
  _mediainfo media{};
  for (;;) {
    HRESULT hr = cdr_GetMediaInfo(request_.recorder, &media);
    if (FAILED(hr)) return hr;
    if (media.flags & KVCDMEDIA_PRESENT) break;
    if (Plat_NowMs() - start >= allowed) return KVCD_E_NOTREADY;
    if (Aborted()) return KVERR_CANCELLED;
    if (abortEvent_) WaitForSingleObject(abortEvent_, kWorkerPollMs);
  }
  // This test has to precede the two below: a DVD+RW is overwritten from its start, so being
  // closed or recorded does not rule it out.
  if (media.kind == KVCDKIND_DVDPLUSRW) return S_OK;
  if (media.flags & KVCDMEDIA_CLOSED) return KVCD_E_DISCCLOSED;
  if (requireEmpty && (media.flags & KVCDMEDIA_NOTEMPTY)) return KVCD_E_DISCCLOSED;
  return S_OK;
}

HRESULT CdRecorderWorker::ReloadDisc() {
  cdr_Eject(request_.recorder, 1);
  WaitEjectTime();
  if (!(caps_.mechanism & KVCDMECH_LOAD)) return S_OK;
  cdr_Eject(request_.recorder, 0);
  return WaitForDisc(TRUE, FALSE);
}

HRESULT CdRecorderWorker::BurnEmptyDisc() {
  HRESULT hr = WaitForDisc(TRUE, FALSE);
  return FAILED(hr) ? hr : WriteTrack();
}

HRESULT CdRecorderWorker::AppendTrack() {
  HRESULT hr = WaitForDisc(FALSE, FALSE);
  return FAILED(hr) ? hr : WriteTrack();
}

HRESULT CdRecorderWorker::BurnTracks() {
  // Emptiness is checked only once, since the disc is no longer empty after the first track.
  HRESULT hr = WaitForDisc(TRUE, FALSE);
  if (FAILED(hr)) return hr;
  DWORD count = cdrtoc_GetTrackCount(request_.toc);
  for (DWORD i = 0; i < count; ++i) {
    _track* track = cdrtoc_GetTrack(request_.toc, i);
    if (!track) return KVCD_E_NOTRACKS;
    currentTrack_ = static_cast<LONG>(i + 1);
    // WriteTrack and OpenTrack take their track from the request, so each one is put there in
    // turn.
    request_.track = track;
    hr = WriteTrack();
    if (FAILED(hr)) break;
    PlatCriticalSectionLock guard(&lock_);
    status_.phase = KVCDX_PHASE_IDLE;
  }
  // The session is closed only when every track succeeded.
  if (SUCCEEDED(hr)) hr = CloseSession();
  currentTrack_ = -1;
  return hr;
}

HRESULT CdRecorderWorker::CloseSession() {
  if (request_.flags & KVCDX_REQ_TEST) return S_OK;
  if (!closeEvent_) closeEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (sink_) sink_->Release();
  sink_ = new (std::nothrow) CdProgressSink();
  if (!closeEvent_ || !sink_) return E_OUTOFMEMORY;
  sink_->Reset();
  {
    PlatCriticalSectionLock guard(&lock_);
    running_ = TRUE;
  }
  tCDRPARAMS_CLOSESESSION params{1, 1, 0, speed_, 0, 0, sink_, request_.mode == KVCDX_MODE_AUDIO ? 0u : 1u};
  HRESULT hr = cdr_CloseSession(request_.recorder, &params);
  if (SUCCEEDED(hr)) {
    {
      PlatCriticalSectionLock guard(&lock_);
      closing_ = TRUE;
    }
    // Must not run on the polling thread: the event is set only by a GetStatus call that finds the
    // sink finished.
    if (WaitForSingleObject(closeEvent_, kWorkerCloseWaitMs) != WAIT_OBJECT_0) {
      hr = KVERR_READTIMEOUT;
    } else {
      INT64 position = 0, range = 0;
      bool finished = false;
      sink_->Read(&position, &range, &hr, &finished);
    }
  }
  PlatCriticalSectionLock guard(&lock_);
  running_ = FALSE;
  closing_ = FALSE;
  return hr;
}
