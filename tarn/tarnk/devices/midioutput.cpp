/*
 * Plays MIDI through a Windows midiStream handle. Open builds the buffers and, in asynchronous
 * mode, a thread that sleeps on wake_; StartAt cues the first ring buffer, Start sets the stream
 * running, and Stop halts it. The winmm callback StreamProc then marks state_ and signals wake_,
 * so that the thread has RefillSteps ask the client for data and send it by way of StreamOut. In
 * synchronous mode neither thread nor callback exists, and ring buffers go out when the client
 * calls QueueStreamBuffer. Long messages bypass the ring, and note-offs from PlayNote wait in a
 * list, guarded by lock_, that the thread empties.
 */
#include "tarnk/devices/midioutput.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/startup/timebase.h"

namespace kvdevices {

namespace {

// Values of state_. ThreadLoop refills the ring only while the state is Done; the closing values
// keep it from touching buffers that are being unprepared.
constexpr DWORD kMidiOutStateOpened = 967;
constexpr DWORD kMidiOutStateClosed = 968;
constexpr DWORD kMidiOutStateDone = 969;
constexpr DWORD kMidiOutStateClosing = 1;
constexpr DWORD kMidiOutStateUnpreparing = 956;
constexpr DWORD kMidiOutSendLongStepMs = 20;
// A stream event carries its type in the top byte, so this is 0x02000000 | 0x40000000 =
// 0x42000000: it makes no sound but raises MOM_POSITIONCB when the stream reaches it.
constexpr DWORD kMidiOutNopCallback = (static_cast<DWORD>(MEVT_NOP) << 24) | MEVT_F_CALLBACK;

}  // namespace

CKvMMEMIDIOut::CKvMMEMIDIOut(UINT deviceId) : deviceId_(deviceId) {
  InitializeCriticalSection(&lock_);
}

// Close comes first because it still needs the buffers and the lock; the lock is deleted last.
// Leaving the input's listener list keeps it from calling a destroyed object.
CKvMMEMIDIOut::~CKvMMEMIDIOut() {
  if (flags_ & kMidiOutOpen) Close();
  FreeAll();
  if (thru_) {
    thru_->RemoveListener(this);
    thru_.Reset();
  }
  associated_.Reset();
  DeleteCriticalSection(&lock_);
}

HRESULT CKvMMEMIDIOut::Init() {
  if (midiOutGetDevCapsW(deviceId_, &caps_, sizeof caps_) != MMSYSERR_NOERROR) return S_FALSE;
  KvStrCopyN(name_, caps_.szPname, 32);
  return S_OK;
}

// The caller's record must have room for four DWORDs, the size of info_.
HRESULT CKvMMEMIDIOut::GetPortSettings(DWORD* record) {
  if (!record) return E_POINTER;
  std::memcpy(record, info_, sizeof info_);
  return S_OK;
}

HRESULT CKvMMEMIDIOut::SetPortSettings(const DWORD* record) {
  if (!record) return E_POINTER;
  std::memcpy(info_, record, sizeof info_);
  return S_OK;
}

HRESULT CKvMMEMIDIOut::GetName(LPWSTR buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  if (length) KvStrCopyN(buffer, name_, static_cast<int>(length));
  return S_OK;
}

// Gives 0 for the MIDI mapper and 1 for a real device.
HRESULT CKvMMEMIDIOut::GetKind(DWORD* out) {
  if (!out) return E_POINTER;
  *out = deviceId_ != MIDI_MAPPER ? 1 : 0;
  return S_OK;
}

// lastSent_ is a bare pointer to a buffer that ring_ keeps alive, so it is cleared together with
// the ring.
void CKvMMEMIDIOut::FreeAll() {
  ring_.clear();
  for (PlatComPtr<CKvMIDIStreamBuffer>& b : immediate_) b = nullptr;
  lastSent_ = nullptr;
  ringIndex_ = nextImmediate_ = 0;
}

// Common exit for a failed Open. Close undoes the stream, thread and events once the open flag is
// set; before that there are only buffers to drop.
HRESULT CKvMMEMIDIOut::FailOpen(MMRESULT result, HRESULT code) {
  if (flags_ & kMidiOutOpen) Close();
  FreeAll();
  MIDIDevice_ReportError(result, code, FALSE, name_);
  return code;
}

// The tempo is in microseconds per quarter note, so 500000 is 120 beats a minute. The tick
// position is read after the change, to mark where the new tempo begins.
void CKvMMEMIDIOut::SetTempo(DWORD tempo) {
  MIDIPROPTEMPO t{sizeof t, tempo};
  midiStreamProperty(stream_, reinterpret_cast<LPBYTE>(&t), MIDIPROP_SET | MIDIPROP_TEMPO);
  tempoMs_ = KvGetMillisec();
  MMTIME at{};
  at.wType = TIME_TICKS;
  midiStreamPosition(stream_, &at, sizeof at);
  tempoTicks_ = at.u.ticks;
  tempo_ = tempo;
}

HRESULT CKvMMEMIDIOut::Open(DWORD count, int64_t span, KVMIDIOUTCALLBACK callback, DWORD_PTR context,
                            DWORD synchronous) {
  if (!callback) return FailOpen(static_cast<MMRESULT>(-1), E_INVALIDARG);
  // Returns without FailOpen, which would close the port that is already in use.
  if (flags_ & kMidiOutOpen) {
    MIDIDevice_ReportError(static_cast<MMRESULT>(-1), KVERR_DEVICEINUSE, FALSE, name_);
    return KVERR_DEVICEINUSE;
  }
  if (count < 1) return FailOpen(static_cast<MMRESULT>(-1), KVERR_DEVICEINUSE);
  // Integer division drops the remainder, and ringSpan_ is rebuilt from the result: a span of 10
  // over 3 buffers gives 3 each and a ring of 9.
  bufferSpan_ = span / static_cast<int64_t>(count);
  ringSpan_ = static_cast<int64_t>(count) * bufferSpan_;
  for (DWORD i = 0; i < count; ++i) {
    auto b = PlatComPtr<CKvMIDIStreamBuffer>::Adopt(CKvMIDIStreamBuffer::Create(this, kMidiStreamBufferBytes));
    if (!b) return FailOpen(MMSYSERR_NOMEM, E_OUTOFMEMORY);
    ring_.push_back(std::move(b));
  }
  for (PlatComPtr<CKvMIDIStreamBuffer>& b : immediate_) {
    b = PlatComPtr<CKvMIDIStreamBuffer>::Adopt(CKvMIDIStreamBuffer::Create(this, kMidiStreamBufferBytes));
    if (!b) return FailOpen(MMSYSERR_NOMEM, E_OUTOFMEMORY);
  }
  callback_ = callback;
  context_ = context;
  if (synchronous)
    flags_ |= kMidiOutSynchronous;
  else
    flags_ &= ~kMidiOutSynchronous;
  timeout_ = INFINITE;
  // The plain output is tried first: its failure is the clearer one.
  HMIDIOUT probe = nullptr;
  MMRESULT mm = midiOutOpen(&probe, deviceId_, 0, 0, 0);
  if (mm != MMSYSERR_NOERROR) return FailOpen(mm, MIDIDevice_ErrorToHResult(mm));
  // Closed before the stream opens, because a driver may accept only one open handle per device.
  midiOutClose(probe);
  state_ = kMidiOutStateOpened;
  // Set before the thread is created, since ThreadLoop ends as soon as it finds this flag clear.
  // From here on a failure goes through Close.
  flags_ |= kMidiOutOpen;
  UINT id = deviceId_;
  if (synchronous) {
    mm = midiStreamOpen(&stream_, &id, 1, 0, 0, 0);
  } else {
    // Auto-reset: a signal sent while the thread is busy is kept and ends its next wait at once.
    // It exists before the stream does because StreamProc may signal it during midiStreamOpen.
    wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    thread_ = wake_ ? CreateThread(nullptr, 0, &CKvMMEMIDIOut::ThreadEntry, this, 0, nullptr) : nullptr;
    if (!thread_) return FailOpen(MMSYSERR_NOMEM, E_OUTOFMEMORY);
    SetThreadPriority(thread_, THREAD_PRIORITY_TIME_CRITICAL);
    mm = midiStreamOpen(&stream_, &id, 1, reinterpret_cast<DWORD_PTR>(&CKvMMEMIDIOut::StreamProc),
                        reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  }
  if (mm != MMSYSERR_NOERROR) {
    // With a null handle, Close skips the stream calls and only ends the thread and frees the
    // events.
    stream_ = nullptr;
    return FailOpen(mm, MIDIDevice_ErrorToHResult(mm));
  }
  // The time division can only be set while the stream is stopped, as it is right after opening;
  // it has to precede the first buffer.
  MIDIPROPTIMEDIV division{sizeof division, division_};
  midiStreamProperty(stream_, reinterpret_cast<LPBYTE>(&division), MIDIPROP_SET | MIDIPROP_TIMEDIV);
  SetTempo(tempo_);
  std::vector<CKvMIDIStreamBuffer*> all;
  for (const PlatComPtr<CKvMIDIStreamBuffer>& b : ring_) all.push_back(b.get());
  for (const PlatComPtr<CKvMIDIStreamBuffer>& b : immediate_) all.push_back(b.get());
  // Headers are prepared once here and stay prepared until Close, so sending a buffer needs only
  // midiStreamOut.
  for (CKvMIDIStreamBuffer* b : all) {
    mm = midiOutPrepareHeader(reinterpret_cast<HMIDIOUT>(stream_), b->Header(), sizeof(MIDIHDR));
    if (mm != MMSYSERR_NOERROR) return FailOpen(mm, MIDIDevice_ErrorToHResult(mm));
    b->SetTiming(division_, tempo_);
  }
  // Manual-reset and initially set, since no immediate buffer is in use yet.
  immediateFree_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!immediateFree_) return FailOpen(MMSYSERR_NOMEM, E_OUTOFMEMORY);
  // Any non-zero answer from the client refuses the open, and everything built so far is taken
  // down again.
  if (callback_(this, KVMIDI_NOTICE_OPEN, context_, nullptr, 0, 0) != 0) {
    Close();
    FreeAll();
    return E_UNEXPECTED;
  }
  return S_OK;
}

// Waits without limit for the device thread, so it must not be called on that thread, which also
// runs the client's fill callback.
HRESULT CKvMMEMIDIOut::Close() {
  if (!(flags_ & kMidiOutOpen)) return KVERR_NOTENABLED;
  // A negative answer keeps the port open and is returned as the result; nothing has been changed
  // at this point.
  const LONG answer = callback_ ? callback_(this, KVMIDI_NOTICE_CLOSE, context_, nullptr, 0, 0) : 0;
  if (answer < 0) return static_cast<HRESULT>(answer);
  {
    PlatCriticalSectionLock hold(&lock_);
    state_ = kMidiOutStateClosing;
    // Cleared before the stream stops, so the thread leaves its loop instead of refilling buffers
    // that are about to be unprepared.
    flags_ &= ~kMidiOutOpen;
    if (wake_) SetEvent(wake_);
  }
  if (stream_) {
    // Stopping returns the queued buffers to the program; a header that is still queued cannot be
    // unprepared. Both must happen before the handle is closed.
    midiStreamStop(stream_);
    for (const PlatComPtr<CKvMIDIStreamBuffer>& b : ring_)
      midiOutUnprepareHeader(reinterpret_cast<HMIDIOUT>(stream_), b->Header(), sizeof(MIDIHDR));
    for (const PlatComPtr<CKvMIDIStreamBuffer>& b : immediate_)
      if (b) midiOutUnprepareHeader(reinterpret_cast<HMIDIOUT>(stream_), b->Header(), sizeof(MIDIHDR));
    state_ = kMidiOutStateUnpreparing;
    midiStreamClose(stream_);
    stream_ = nullptr;
  }
  flags_ &= ~(kMidiOutOpen | kMidiOutCued | kMidiOutRunning | kMidiOutRefillFailed | kMidiOutImmediate);
  state_ = 0;
  if (thread_) {
    // Signalled once more in case the thread went back to waiting; it then sees the open flag
    // clear and ends. The events are closed only after the thread is gone.
    SetEvent(wake_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (wake_) CloseHandle(wake_);
  if (immediateFree_) CloseHandle(immediateFree_);
  wake_ = immediateFree_ = nullptr;
  FreeAll();
  callback_ = nullptr;
  context_ = 0;
  queued_ = 0;
  queuedTime_ = 0;
  flags_ &= ~kMidiOutSynchronous;
  PlatCriticalSectionLock hold(&lock_);
  noteOffs_.clear();
  return S_OK;
}

// Puts the ring back to its start at the given base time. With lastSent_ null, RefillSteps keeps
// this base instead of continuing from an earlier buffer's end. Callers hold lock_.
void CKvMMEMIDIOut::ResetStreamBuffers(int64_t base) {
  for (const PlatComPtr<CKvMIDIStreamBuffer>& b : ring_) {
    b->Reset(0, 0);
    b->SetBaseTime(base);
    b->SetPrevious(nullptr);
  }
  ringIndex_ = 0;
  lastSent_ = nullptr;
}

// Cues without playing: the stream is paused, and in asynchronous mode one buffer is queued so
// that sound can begin as soon as Start restarts it. Does nothing, with S_OK, when closed, cued or
// running.
HRESULT CKvMMEMIDIOut::StartAt(int64_t time) {
  if (!(flags_ & kMidiOutOpen) || (flags_ & (kMidiOutRunning | kMidiOutCued))) return S_OK;
  {
    PlatCriticalSectionLock hold(&lock_);
    flags_ = (flags_ | kMidiOutCued) & ~kMidiOutRunning;
    midiStreamPause(stream_);
    ResetStreamBuffers(time);
  }
  if (!(flags_ & kMidiOutSynchronous)) RefillSteps(true);  // the first buffer goes out now
  return S_OK;
}

// Cues first if StartAt has not been called; after an earlier StartAt, the time passed here is
// ignored.
HRESULT CKvMMEMIDIOut::Start(int64_t time) {
  if (!(flags_ & kMidiOutOpen)) return KVERR_NOTENABLED;
  if (flags_ & kMidiOutRunning) return S_OK;
  if (!(flags_ & kMidiOutCued)) StartAt(time);
  {
    PlatCriticalSectionLock hold(&lock_);
    flags_ = (flags_ | kMidiOutRunning) & ~kMidiOutCued;
    // Lets the thread refill at its next wake; without it ThreadLoop would skip RefillSteps.
    state_ = kMidiOutStateDone;
    midiStreamRestart(stream_);
    tempoMs_ = KvGetMillisec();
    tempoTicks_ = 0;
  }
  // With nothing queued no MOM_DONE will arrive to wake the thread, so it is woken here.
  if (queued_ == 0 && wake_) SetEvent(wake_);
  return S_OK;
}

HRESULT CKvMMEMIDIOut::Stop() {
  if (!(flags_ & kMidiOutOpen)) return KVERR_NOTENABLED;
  if (!(flags_ & (kMidiOutRunning | kMidiOutCued))) return S_OK;
  {
    PlatCriticalSectionLock hold(&lock_);
    // Cleared before midiStreamStop, which hands back every queued buffer: StreamProc then sees no
    // running flag and does not wake the thread to refill them.
    flags_ &= ~(kMidiOutRunning | kMidiOutCued);
    timeout_ = INFINITE;
  }
  midiStreamStop(stream_);
  queued_ = 0;
  queuedTime_ = 0;
  ringIndex_ = 0;
  return S_OK;
}

// Counterpart of BeginStream; it also drops a cue. A stream set going by Start has neither flag,
// so it is left playing and must be ended with Stop.
HRESULT CKvMMEMIDIOut::EndStream() {
  if (!(flags_ & kMidiOutOpen)) return KVERR_NOTENABLED;
  if (!(flags_ & (kMidiOutCued | kMidiOutImmediate))) return S_OK;
  {
    PlatCriticalSectionLock hold(&lock_);
    flags_ &= ~(kMidiOutRunning | kMidiOutCued | kMidiOutImmediate);
    timeout_ = INFINITE;
  }
  midiStreamStop(stream_);
  queued_ = 0;
  queuedTime_ = 0;
  ringIndex_ = 0;
  return S_OK;
}

// Runs the stream from time 0 without a cue. Unlike StartAt, it reports an error when the port is
// already running or cued.
HRESULT CKvMMEMIDIOut::BeginStream() {
  if (!(flags_ & kMidiOutOpen) || (flags_ & (kMidiOutRunning | kMidiOutCued))) return KVERR_NOTENABLED;
  {
    PlatCriticalSectionLock hold(&lock_);
    midiStreamPause(stream_);
    ResetStreamBuffers(0);
    for (const PlatComPtr<CKvMIDIStreamBuffer>& b : immediate_) {
      b->Reset(0, 0);
      b->SetBaseTime(0);
    }
    flags_ |= kMidiOutImmediate;
    state_ = kMidiOutStateDone;
    midiStreamRestart(stream_);
  }
  if (wake_) SetEvent(wake_);
  return S_OK;
}

// The refill path: the ring and its buffers were made at open, so nothing
// here allocates.
void CKvMMEMIDIOut::RefillSteps(bool cueing) {
  // A cueing call makes exactly one pass, even though the stream is not running yet; otherwise the
  // loop goes on until the ring is full, the stream is stopped or a step fails.
  for (bool first = true; (first && cueing) || (flags_ & (kMidiOutRunning | kMidiOutImmediate)); first = false) {
    if (ring_.empty() || (cueing && !first)) break;
    CKvMIDIStreamBuffer* b = ring_[ringIndex_].get();
    // Buffers are sent in ring order, so if this one is still queued the ones after it are too,
    // and the ring is full.
    if (b->Header()->dwFlags & MHDR_INQUEUE) break;
    // A buffer carries on where the one sent before it ended.
    if (lastSent_) b->SetBaseTime(lastSent_->LastTime());
    b->SetRequestedSpan(bufferSpan_);
    LONG answer = callback_ ? callback_(this, KVMIDI_NOTICE_FILL, context_, static_cast<IKvMIDIStreamBuffer*>(b), bufferSpan_, 0) : KVS_NOTHINGTOPLAY;
    if (answer == KVS_NOTHINGTOPLAY) {
      int64_t base = 0;
      b->GetBaseTime(&base);
      // The buffer still covers its span and reports its end.
      b->AddShortEvent(base + bufferSpan_, kMidiOutNopCallback, 0);
      answer = S_OK;
    }
    HRESULT hr = static_cast<HRESULT>(answer);
    if (hr == S_OK) {
      b->SetPrevious(lastSent_);
      hr = b->Send(-1);
      b->Reset(0, 0);
      if (SUCCEEDED(hr)) {
        // Moves on only after a successful send, so a failed buffer is the next one tried.
        ringIndex_ = (ringIndex_ + 1) % static_cast<DWORD>(ring_.size());
        timeout_ = INFINITE;
      }
    }
    // S_FALSE ends the refill like an error. The flag and lastError_ keep the result, since the
    // thread has no caller to return it to.
    if (FAILED(hr) || hr == S_FALSE) {
      flags_ |= kMidiOutRefillFailed;
      lastError_ = hr;
      break;
    }
  }
}

HRESULT CKvMMEMIDIOut::StreamOut(CKvMIDIStreamBuffer* buffer) {
  PlatCriticalSectionLock hold(&lock_);
  if (!stream_) return KVERR_NOTENABLED;
  const MMRESULT mm = midiStreamOut(stream_, buffer->Header(), sizeof(MIDIHDR));
  if (mm != MMSYSERR_NOERROR) return MIDIDevice_ErrorToHResult(mm);
  bool isImmediate = false;
  for (const PlatComPtr<CKvMIDIStreamBuffer>& b : immediate_) isImmediate = isImmediate || b.get() == buffer;
  // Immediate buffers stay out of the count and of lastSent_: StreamProc does not count them down
  // either, and they have no place in the ring's timeline.
  if (!isImmediate) {
    ++queued_;
    queuedTime_ += buffer->EventSpan();
    lastSent_ = buffer;
  }
  return S_OK;
}

// Fills and sends one ring buffer on the caller's thread. KVS_NOTHINGTOPLAY means the stream is
// not running or no buffer is free; any other non-zero answer from the client is passed on and
// nothing is sent.
HRESULT CKvMMEMIDIOut::QueueStreamBuffer(int64_t time, int64_t span, int64_t end, DWORD_PTR argument) {
  if (!(flags_ & (kMidiOutRunning | kMidiOutImmediate)) || ring_.empty()) return KVS_NOTHINGTOPLAY;
  CKvMIDIStreamBuffer* b = nullptr;
  const auto usable = [](CKvMIDIStreamBuffer* c) {
    MIDIHDR* h = c->Header();
    if (!(h->dwFlags & MHDR_INQUEUE)) return true;
    if (!(h->dwFlags & MHDR_DONE)) return false;
    // The driver has finished with this buffer but the queued flag is still set, so it is cleared
    // before the buffer is used again.
    h->dwFlags &= ~MHDR_INQUEUE;
    return true;
  };
  for (size_t n = 0; n < ring_.size() && !b; ++n) {
    // Searches from the current position and wraps: with 4 buffers, index 3 and n = 2, it looks at
    // (3 + 2) % 4 = 1.
    CKvMIDIStreamBuffer* c = ring_[(ringIndex_ + n) % ring_.size()].get();
    if (usable(c)) {
      b = c;
      ringIndex_ = static_cast<DWORD>((ringIndex_ + n) % ring_.size());
    }
  }
  if (!b) return KVS_NOTHINGTOPLAY;
  b->SetBaseTime(time);
  b->SetRequestedSpan(span);
  const LONG answer = callback_(this, KVMIDI_NOTICE_FILL, context_, static_cast<IKvMIDIStreamBuffer*>(b), span, argument);
  if (answer != 0) return static_cast<HRESULT>(answer);
  b->SetPrevious(lastSent_);
  // A negative end means the caller sets none.
  if (end >= 0) b->SetEndTime(end);
  const HRESULT hr = b->Send(-1);
  b->Reset(0, 0);
  if (FAILED(hr)) return hr;
  ringIndex_ = (ringIndex_ + 1) % static_cast<DWORD>(ring_.size());
  timeout_ = INFINITE;
  return hr;
}

// Takes the immediate buffers in turn, slot 9 being followed by slot 0, and waits until the chosen
// one is back from the device. The message must fit into a single buffer.
HRESULT CKvMMEMIDIOut::SendLongMessage(const BYTE* data, DWORD length) {
  if (!data || !length) return E_POINTER;
  if (!(flags_ & kMidiOutOpen)) return KVERR_NOTENABLED;
  CKvMIDIStreamBuffer* b = immediate_[nextImmediate_].get();
  nextImmediate_ = (nextImmediate_ + 1) % kMidiOutImmediateCount;
  // A device that never finishes its buffers must not hang the caller.
  const DWORD since = KvGetMillisec();
  while (b->Header()->dwFlags & MHDR_INQUEUE) {
    // The unsigned difference stays right when the millisecond counter wraps past zero.
    if (KvGetMillisec() - since >= kMidiOutSendLongTimeoutMs) return E_FAIL;
    // The event is shared by all immediate buffers, so it may announce a different one; the loop
    // therefore tests this buffer's own flag again.
    WaitForSingleObject(immediateFree_, kMidiOutSendLongStepMs);
  }
  ResetEvent(immediateFree_);
  b->Reset(0, 0);
  b->SetBaseTime(0);
  b->SetPrevious(nullptr);
  HRESULT hr = b->AddLongEvent(0, length, data, 0);
  if (hr != S_OK) return FAILED(hr) ? hr : E_INVALIDARG;  // does not fit one buffer
  return b->Send(0);
}

// Goes straight to the device, ahead of whatever the ring has queued. The stamp is ignored.
HRESULT CKvMMEMIDIOut::SendShortMessage(DWORD message, DWORD) {
  PlatCriticalSectionLock hold(&lock_);
  if (!(flags_ & kMidiOutOpen) || !stream_) return S_FALSE;
  state_ = kMidiOutStateDone;
  return MIDIDevice_ErrorToHResult(midiOutShortMsg(reinterpret_cast<HMIDIOUT>(stream_), message));
}

HRESULT CKvMMEMIDIOut::PlayNote(DWORD message, int64_t duration) {
  const HRESULT hr = SendShortMessage(message, 0);
  if (duration > 0) {
    // Builds the note-off from the same channel and note, with bits 24 to 30 as its release
    // velocity: 0x40643C90 gives 0x80 | 0x3C00 | 0x400000 = 0x403C80.
    const DWORD off = 0x80u | (message & 0x0F) | (((message >> 8) & 0x7F) << 8) | (((message >> 24) & 0x7F) << 16);
    PlatCriticalSectionLock hold(&lock_);
    // The duration is in 100-nanosecond units: 5000000 / 10000 = 500 ms from now.
    noteOffs_.push_back({KvGetMillisec() + static_cast<DWORD>(duration / 10000), off});
    if (wake_) PulseEvent(wake_);
  }
  return hr;
}

DWORD CKvMMEMIDIOut::PendingNoteOffs() {
  PlatCriticalSectionLock hold(&lock_);
  return static_cast<DWORD>(noteOffs_.size());
}

// Sends the note-offs that are due and sets the thread's next timeout to the shortest time left,
// or to INFINITE when none remain.
void CKvMMEMIDIOut::SendDueNoteOffs() {
  PlatCriticalSectionLock hold(&lock_);
  const DWORD now = KvGetMillisec();
  DWORD wait = INFINITE;
  for (size_t i = 0; i < noteOffs_.size();) {
    // The signed difference survives a counter wrap: due 5 and now 0xFFFFFFFB give 10 ms left, not
    // a huge number.
    const LONG left = static_cast<LONG>(noteOffs_[i].due - now);
    if (left <= 0) {
      if (stream_) midiOutShortMsg(reinterpret_cast<HMIDIOUT>(stream_), noteOffs_[i].message);
      noteOffs_.erase(noteOffs_.begin() + static_cast<std::ptrdiff_t>(i));
      // Erasing moves the next entry to this index, so i is not advanced.
      continue;
    }
    wait = std::min(wait, static_cast<DWORD>(left));
    ++i;
  }
  timeout_ = wait;
}

DWORD WINAPI CKvMMEMIDIOut::ThreadEntry(void* self) {
  static_cast<CKvMMEMIDIOut*>(self)->ThreadLoop();
  return 0;
}

void CKvMMEMIDIOut::ThreadLoop() {
  while (flags_ & kMidiOutOpen) {
    WaitForSingleObject(wake_, timeout_);
    // Tested again after the wait, because Close clears the flag and then signals wake_ to end the
    // thread.
    if (!(flags_ & kMidiOutOpen)) break;
    if (state_ == kMidiOutStateDone) RefillSteps();
    // Comes after the refill, which sets timeout_ to INFINITE; this call works it out anew so that
    // pending note-offs still wake the thread.
    SendDueNoteOffs();
  }
}

// Runs on a winmm thread, so it only updates flags and counters and signals events; filling and
// sending are left to the device thread.
void CALLBACK CKvMMEMIDIOut::StreamProc(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
  auto* self = reinterpret_cast<CKvMMEMIDIOut*>(instance);
  switch (message) {
    case MOM_OPEN:
    case MOM_CLOSE:
      self->state_ = message == MOM_OPEN ? kMidiOutStateOpened : kMidiOutStateClosed;
      if (self->wake_) SetEvent(self->wake_);
      break;
    case MOM_DONE: {
      auto* h = reinterpret_cast<MIDIHDR*>(p1);
      h->dwFlags &= ~MHDR_DONE;
      // midiStreamOut reads this field as the amount of data, so a returned buffer counts as empty
      // until it is filled.
      h->dwBytesRecorded = 0;
      bool isImmediate = false;
      for (const PlatComPtr<CKvMIDIStreamBuffer>& b : self->immediate_) isImmediate = isImmediate || (b && b->Header() == h);
      if (isImmediate) {
        SetEvent(self->immediateFree_);
      } else if (self->queued_.fetch_sub(1) <= 0) {
        self->queued_ = 0;
      }
      if (self->flags_ & kMidiOutRunning) {
        self->state_ = kMidiOutStateDone;
        if (self->wake_) SetEvent(self->wake_);
      }
      break;
    }
    // Raised by events flagged for a callback, such as the silent one from RefillSteps. It wakes
    // the thread without testing the running flag, so it also serves a stream begun by
    // BeginStream.
    case MOM_POSITIONCB:
      self->state_ = kMidiOutStateDone;
      if (self->wake_) SetEvent(self->wake_);
      break;
    default:
      break;
  }
}

// Result in 100-nanosecond units. A driver may answer in another format than the one asked for, so
// the returned wType decides the conversion; an unlisted format leaves 0 with S_OK.
HRESULT CKvMMEMIDIOut::GetStreamPosition(int64_t* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!stream_) return KVERR_NOTENABLED;
  MMTIME t{};
  t.wType = TIME_MS;
  const MMRESULT mm = midiStreamPosition(stream_, &t, sizeof t);
  if (mm != MMSYSERR_NOERROR) return MIDIDevice_ErrorToHResult(mm);
  switch (t.wType) {
    case TIME_MS:
      *out = static_cast<int64_t>(t.u.ms) * 10000;
      break;
    // One hour is 36000000000 units; frame 15 at 30 fps adds 15 * 10000000 / 30 = 5000000. A zero
    // frame rate drops the frame part instead of dividing by it.
    case TIME_SMPTE:
      *out = t.u.smpte.hour * 36000000000LL + t.u.smpte.min * 600000000LL + t.u.smpte.sec * 10000000LL +
             (t.u.smpte.fps ? t.u.smpte.frame * 10000000LL / t.u.smpte.fps : 0);
      break;
    case TIME_TICKS: {
      // 480 ticks at tempo 500000 and division 240 are 480 * 500000 / 240000 = 1000 ms, or
      // 10000000 units. Fractions of a millisecond are cut off.
      const double tempo = tempo_ ? tempo_ : 500000;
      *out = static_cast<int64_t>(t.u.ticks * tempo / (division_ * 1000.0)) * 10000;
      break;
    }
    default:
      break;
  }
  return S_OK;
}

HRESULT CKvMMEMIDIOut::GetStreamTicks(DWORD* out) {
  if (!out) return E_POINTER;
  *out = 0;
  if (!stream_) return KVERR_NOTENABLED;
  MMTIME t{};
  t.wType = TIME_TICKS;
  const MMRESULT mm = midiStreamPosition(stream_, &t, sizeof t);
  if (mm == MMSYSERR_NOERROR) *out = t.u.ticks;
  return MIDIDevice_ErrorToHResult(mm);
}

// S_FALSE with a null result when Reserved2 has set no object; otherwise the caller owns the
// reference from QueryInterface.
HRESULT CKvMMEMIDIOut::GetOwner(IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!associated_) return S_FALSE;
  return associated_->QueryInterface(IID_IKvMIDIPortOwner, reinterpret_cast<void**>(out));
}

HRESULT CKvMMEMIDIOut::Reserved2(IUnknown* object) {
  associated_ = PlatComPtr<IUnknown>(object);
  return S_OK;
}

// The new input is queried before the old one is released, so an unsuitable sink leaves the
// present link intact. A null sink just unlinks.
HRESULT CKvMMEMIDIOut::SetSink(IUnknown* sink) {
  PlatComPtr<IKvMIDIInput> input;
  if (sink && FAILED(sink->QueryInterface(IID_IKvMIDIInput, input.putVoid()))) return E_NOINTERFACE;
  if (thru_) {
    thru_->RemoveListener(this);
    thru_ = nullptr;
  }
  thru_ = std::move(input);
  if (thru_) {
    // While muted, the input is remembered but not listened to; SetOptionC(0) attaches it later.
    if (!(flags_ & kMidiOutThruMuted)) thru_->AddListener(this);
  }
  return S_OK;
}

HRESULT CKvMMEMIDIOut::GetSink(IKvMIDIInput** out) {
  if (!out) return E_POINTER;
  thru_.CopyTo(out);
  return thru_ ? S_OK : E_NOINTERFACE;
}

// Only the lowest bit counts: 1 sets the flag, but 2 clears it.
HRESULT CKvMMEMIDIOut::SetOptionA(BOOL value) {
  if (value & 1)
    flags_ |= kMidiOutOptionA;
  else
    flags_ &= ~kMidiOutOptionA;
  return S_OK;
}

HRESULT CKvMMEMIDIOut::SetOptionB(BOOL value) {
  if (value & 1)
    flags_ |= kMidiOutOptionB;
  else
    flags_ &= ~kMidiOutOptionB;
  return S_OK;
}

// S_OK needs both the mute flag and a linked input; muting with no input still reports S_FALSE.
HRESULT CKvMMEMIDIOut::GetOptionC() { return ((flags_ & kMidiOutThruMuted) && thru_) ? S_OK : S_FALSE; }

// The flag is kept even without an input, so that a later SetSink respects it.
HRESULT CKvMMEMIDIOut::SetOptionC(BOOL value) {
  if (value & 1)
    flags_ |= kMidiOutThruMuted;
  else
    flags_ &= ~kMidiOutThruMuted;
  if (thru_) {
    if (value & 1)
      thru_->RemoveListener(this);
    else
      thru_->AddListener(this);
  }
  return S_OK;
}

}  // namespace kvdevices
