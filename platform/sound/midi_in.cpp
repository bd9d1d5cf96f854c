// midiIn: bytes from the backend go through a fixed ring to the device's
// own thread, which decodes them into MIM_ messages stamped in
// milliseconds since midiInStart and fills the queued buffers with
// system-exclusive data.
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/crash.h"
#include "platform/sound/backend.h"
#include "platform/sound/midi_decoder.h"
#include "platform/sound/midi_devices.h"
#include "platform/sound/midi_header_internal.h"
#include "platform/threads/clock.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"

namespace {

// Implements MIDI input as a hand-over between threads. The backend calls OnMidiBytes, which
// stores the bytes and a timed chunk record; Run takes them out in order and feeds the decoder,
// whose sink calls collect entries in pending_. FlushPending turns those entries into client
// callbacks after lock_ is released. The exported functions look the handle up in a map of shared
// pointers and forward to the device. A client opens, queues buffers and starts, then must have
// its buffer queue empty, usually through a reset, before closing.
constexpr size_t kRingBytes = 1 << 16;
constexpr size_t kRingChunks = 4096;

// lock_ guards the ring, the buffer queue, the decoder and the state flags. Client callbacks run
// without it, so one may queue a buffer again from inside the call.
class MidiIn final : public PlatMidiSink, public PlatMidiDecoder::Sink {
 public:
  MidiIn(UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags, std::shared_ptr<PlatSoundBackend> backend)
      : deviceId_(deviceId), callback_(callback), instance_(instance), flags_(flags), backend_(std::move(backend)) {}
  // Relies on Close having set closing_ if the thread was started; otherwise Run would not end and
  // the join would not return.
  ~MidiIn() override {
    if (thread_.joinable()) thread_.join();
  }

  MMRESULT Open(UINT index) {
    // The port may deliver bytes from here on, before the thread exists; started_ is still false,
    // so OnMidiBytes drops them.
    MMRESULT r = backend_->OpenMidiIn(index, this, &port_);
    if (r != MMSYSERR_NOERROR) return r;
    thread_ = std::thread([this] { Run(); });
    return MMSYSERR_NOERROR;
  }
  UINT DeviceId() const { return deviceId_; }

  // Backend thread: keeps the bytes for the device's thread. Bytes that
  // arrive while stopped, or find the ring full, are dropped.
  void OnMidiBytes(const BYTE* bytes, size_t count, int64_t time100ns) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (!started_ || closing_) return;
    // A chunk is kept whole or dropped whole. With used_ at 65000, a chunk of 536 bytes still fits
    // and one of 537 does not.
    if (chunks_ == kRingChunks || used_ + count > kRingBytes) {
      ++dropped_;
      return;
    }
    for (size_t i = 0; i < count; ++i) ring_[(writeAt_ + i) % kRingBytes] = bytes[i];
    writeAt_ = (writeAt_ + count) % kRingBytes;
    used_ += count;
    // The free record lies chunks_ places after the oldest: firstChunk_ 4095 with chunks_ 2 gives
    // record 4097 % 4096 = 1.
    chunk_[(firstChunk_ + chunks_) % kRingChunks] = Chunk{time100ns, count};
    ++chunks_;
    wake_.notify_all();
  }

  void Notify(UINT msg, DWORD_PTR param1, DWORD_PTR param2) {
    switch (flags_ & CALLBACK_TYPEMASK) {
      case CALLBACK_FUNCTION:
        reinterpret_cast<LPMIDICALLBACK>(callback_)(static_cast<HANDLE>(this), msg, instance_, param1, param2);
        break;
      case CALLBACK_EVENT: SetEvent(reinterpret_cast<HANDLE>(callback_)); break;
      default: break;
    }
  }

  MMRESULT Prepare(LPMIDIHDR header, UINT size, bool prepare) {
    return PlatMidiPrepareHeader(header, size, prepare, lock_);
  }

  MMRESULT AddBuffer(LPMIDIHDR header, UINT size) {
    if (!header || size < sizeof(MIDIHDR) || !header->lpData || header->dwBufferLength == 0)
      return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(lock_);
    // The flags are tested under lock_ because the device's thread changes them there. Linking a
    // header that is still queued would overwrite its lpNext and break the list.
    if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    Plat_SetHeaderFlags(&header->dwFlags, MHDR_DONE, MHDR_INQUEUE);
    // OnSysExBytes writes at dwBytesRecorded, so a reused buffer has to begin at 0 again.
    header->dwBytesRecorded = 0;
    header->lpNext = nullptr;
    if (tail_)
      tail_->lpNext = header;
    else
      head_ = header;
    tail_ = header;
    return MMSYSERR_NOERROR;
  }

  MMRESULT Start() {
    std::lock_guard<std::mutex> guard(lock_);
    // A second Start while running keeps the first start time; a Start after Stop counts from 0
    // again.
    if (!started_) {
      started_ = true;
      startTime_ = Plat_Now100ns();
    }
    return MMSYSERR_NOERROR;
  }

  // Stop hands back a buffer that holds part of a message; Reset also
  // the empty ones.
  MMRESULT Stop(bool reset) {
    MIDIHDR* list = nullptr;
    {
      std::unique_lock<std::mutex> lock(lock_);
      // With started_ false nothing more enters the ring, and the wait below then lets callbacks
      // under way finish. Only after that may this thread use pending_.
      started_ = false;
      idle_.wait(lock, [&] { return !delivering_; });
      // writeAt_ and firstChunk_ can stay as they are, since the read position and the next free
      // record are both worked out from these counts.
      used_ = chunks_ = 0;
      // Must come before the list is taken: a message ended here can move the head buffer to
      // pending_, and it would otherwise be handed back twice.
      decoder_.Reset(*this);  // ends a message in progress (callbacks are queued)
      if (reset) {
        list = head_;
        head_ = tail_ = nullptr;
      } else if (head_ && head_->dwBytesRecorded > 0) {
        list = head_;
        head_ = head_->lpNext;
        if (!head_) tail_ = nullptr;
        list->lpNext = nullptr;
      }
      // Marked done before the callbacks, so that AddBuffer accepts the header from within one.
      for (MIDIHDR* h = list; h; h = h->lpNext) Plat_SetHeaderFlags(&h->dwFlags, MHDR_INQUEUE, MHDR_DONE);
    }
    FlushPending(false);  // the queue was just emptied
    while (list) {
      // The next header is read first, because the callback may queue this one again and so
      // rewrite lpNext.
      MIDIHDR* next = list->lpNext;
      list->lpNext = nullptr;
      Notify(MIM_LONGDATA, reinterpret_cast<DWORD_PTR>(list), 0);
      list = next;
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Refused before any state changes, so the device goes on working and the client can reset
      // and close again.
      if (head_) return MIDIERR_STILLPLAYING;
      closing_ = true;
      started_ = false;
      wake_.notify_all();
    }
    // lock_ is not held here: if releasing the port waits for the backend's thread, that thread
    // may itself be waiting for lock_ in OnMidiBytes.
    port_.reset();  // no more bytes from the backend
    if (thread_.joinable()) thread_.join();
    // Sent after the join, so no message from the device's thread can follow it.
    Notify(MIM_CLOSE, 0, 0);
    return MMSYSERR_NOERROR;
  }

  // Returns once the ring is empty and the callbacks for the last piece have returned, or when the
  // device is closing.
  void Drain() {
    std::unique_lock<std::mutex> lock(lock_);
    idle_.wait(lock, [&] { return closing_ || (chunks_ == 0 && !delivering_); });
  }

  // Decoder sink, on the device's thread with the lock held: messages are
  // kept and delivered once the lock is let go.
  void OnShort(DWORD message) override { Pend(MIM_DATA, message); }
  void OnError(DWORD partial) override { Pend(MIM_ERROR, partial); }
  void OnSysExBytes(const BYTE* bytes, size_t count) override {
    while (count > 0) {
      if (!head_) {
        sysexLost_ = true;  // no buffer: the bytes are lost
        return;
      }
      // With 4-byte buffers a 6-byte message fills the first, which goes back at once, and leaves
      // 2 bytes in the second until OnSysExEnd.
      const size_t room = head_->dwBufferLength - head_->dwBytesRecorded;
      const size_t n = std::min(room, count);
      std::memcpy(head_->lpData + head_->dwBytesRecorded, bytes, n);
      head_->dwBytesRecorded += static_cast<DWORD>(n);
      bytes += n;
      count -= n;
      // A message longer than a buffer goes on in the next one.
      if (head_->dwBytesRecorded == head_->dwBufferLength) PendBuffer(MIM_LONGDATA);
    }
  }
  void OnSysExEnd(bool complete) override {
    // A message that exactly filled its last buffer has nothing left here and gets no further
    // callback. If bytes were lost for want of a buffer, a partly filled one added later comes
    // back as an error.
    if (head_ && head_->dwBytesRecorded > 0)
      PendBuffer(complete && !sysexLost_ ? MIM_LONGDATA : MIM_LONGERROR);
    sysexLost_ = false;
  }

 private:
  struct Chunk {
    int64_t time;
    size_t size;
  };
  struct Pending {
    UINT msg;
    DWORD_PTR param1;
    DWORD stamp;
  };
  static constexpr size_t kPendingMax = 256;

  // Turns 100 ns units into whole milliseconds: a chunk 125000 units after the start is stamped
  // 12. The stamp belongs to the chunk's arrival, not to the time of the callback.
  DWORD Stamp() const { return static_cast<DWORD>((chunkTime_ - startTime_) / 10000); }
  void Pend(UINT msg, DWORD_PTR param1) {
    if (pendingCount_ < kPendingMax) pending_[pendingCount_++] = Pending{msg, param1, Stamp()};
  }
  // Needs lock_ held and a buffer at the head. The header leaves the queue now, though its
  // callback runs later.
  void PendBuffer(UINT msg) {
    MIDIHDR* h = head_;
    head_ = h->lpNext;
    if (!head_) tail_ = nullptr;
    h->lpNext = nullptr;
    Plat_SetHeaderFlags(&h->dwFlags, MHDR_INQUEUE, MHDR_DONE);
    Pend(msg, reinterpret_cast<DWORD_PTR>(h));
  }
  // `moreWaiting`: input was queued behind these when the lock was let go
  // (the queue itself is read under the lock only).
  void FlushPending(bool moreWaiting) {
    // With MIDI_IO_STATUS, three pending MIM_DATA entries and nothing waiting, the first two go
    // out as MIM_MOREDATA and the last as MIM_DATA.
    for (size_t i = 0; i < pendingCount_; ++i) {
      UINT msg = pending_[i].msg;
      // With MIDI_IO_STATUS, MIM_MOREDATA tells that more input waits.
      if (msg == MIM_DATA && (flags_ & MIDI_IO_STATUS) && (i + 1 < pendingCount_ || moreWaiting)) msg = MIM_MOREDATA;
      Notify(msg, pending_[i].param1, pending_[i].stamp);
    }
    pendingCount_ = 0;
  }

  void Run() {
    Plat_CrashThreadInit();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    std::unique_lock<std::mutex> lock(lock_);
    PlatRtSpan span;
    BYTE bytes[1024];
    while (!closing_) {
      if (chunks_ == 0) {
        idle_.notify_all();
        Plat_RtProbeNoteWait(PlatRtWait::Idle);
        // The wait may end without new input, so the loop tests closing_ and chunks_ again.
        wake_.wait(lock);
        continue;
      }
      Chunk& c = chunk_[firstChunk_];
      // A chunk of 2500 bytes takes three passes of 1024, 1024 and 452 bytes, each with the same
      // time.
      const size_t n = std::min(c.size, sizeof bytes);
      // The oldest byte lies used_ places behind writeAt_: with writeAt_ 10 and used_ 20 it is at
      // 65526.
      const size_t readAt = (writeAt_ + kRingBytes - used_) % kRingBytes;
      for (size_t i = 0; i < n; ++i) bytes[i] = ring_[(readAt + i) % kRingBytes];
      used_ -= n;
      chunkTime_ = c.time;
      c.size -= n;
      if (c.size == 0) {
        firstChunk_ = (firstChunk_ + 1) % kRingChunks;
        --chunks_;
      }
      // Tells Stop and Drain that pending_ is in use while the lock is off for the callbacks.
      delivering_ = true;
      decoder_.Feed(bytes, n, *this);
      const bool moreWaiting = chunks_ > 0;
      lock.unlock();
      FlushPending(moreWaiting);
      lock.lock();
      delivering_ = false;
    }
    idle_.notify_all();
  }

  const UINT deviceId_;
  const DWORD_PTR callback_;
  const DWORD_PTR instance_;
  const DWORD flags_;
  // Declared before port_, so that on destruction the port goes first and the backend is still
  // held.
  std::shared_ptr<PlatSoundBackend> backend_;
  std::unique_ptr<PlatMidiInPort> port_;

  std::mutex lock_;
  std::condition_variable wake_, idle_;
  BYTE ring_[kRingBytes];
  size_t writeAt_ = 0, used_ = 0;
  Chunk chunk_[kRingChunks];
  size_t firstChunk_ = 0, chunks_ = 0;
  size_t dropped_ = 0;
  int64_t chunkTime_ = 0;
  int64_t startTime_ = 0;
  bool started_ = false;
  bool closing_ = false;
  bool delivering_ = false;
  bool sysexLost_ = false;
  PlatMidiDecoder decoder_;
  MIDIHDR* head_ = nullptr;
  MIDIHDR* tail_ = nullptr;
  Pending pending_[kPendingMax];
  size_t pendingCount_ = 0;
  std::thread thread_;
};

std::mutex g_insLock;
// The map is allocated once and not deleted, so it stays usable while static objects are destroyed
// at exit.
std::map<void*, std::shared_ptr<MidiIn>>& Ins() {
  static auto* ins = new std::map<void*, std::shared_ptr<MidiIn>>;
  return *ins;
}

// The returned shared pointer keeps the device alive through the call even if another thread
// closes the handle meanwhile.
std::shared_ptr<MidiIn> FindIn(void* handle) {
  std::lock_guard<std::mutex> guard(g_insLock);
  auto it = Ins().find(handle);
  return it == Ins().end() ? nullptr : it->second;
}

template <class F>
MMRESULT WithIn(HMIDIIN handle, F&& f) {
  auto in = FindIn(handle);
  return in ? f(*in) : MMSYSERR_INVALHANDLE;
}

}  // namespace

extern "C" UINT midiInGetNumDevs() { return Plat_SoundBackend()->MidiCount(true); }

extern "C" MMRESULT midiInGetDevCapsW(UINT_PTR deviceId, LPMIDIINCAPSW caps, UINT size) {
  if (!caps || size < sizeof(MIDIINCAPSW)) return MMSYSERR_INVALPARAM;
  // The argument may be an open handle instead of an index; a handle is replaced by the index it
  // was opened with.
  if (auto in = FindIn(reinterpret_cast<void*>(deviceId))) deviceId = in->DeviceId();
  auto backend = Plat_SoundBackend();
  PlatMidiDeviceInfo info;
  // The range test comes before the cast, which would turn 0x100000000 into device 0.
  if (deviceId > 0xFFFFFFFFu || !backend->MidiInfo(true, static_cast<UINT>(deviceId), &info))
    return backend->MidiCount(true) ? MMSYSERR_BADDEVICEID : MMSYSERR_NODRIVER;
  *caps = MIDIINCAPSW{};
  caps->wMid = 0xFFFF;
  caps->wPid = 0xFFFF;
  caps->vDriverVersion = 0x0100;
  Plat_CopyDeviceName(info.name, caps->szPname);
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT midiInOpen(LPHMIDIIN in, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (!in) return MMSYSERR_INVALPARAM;
  const DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION && kind != CALLBACK_EVENT) return MMSYSERR_NOTSUPPORTED;
  if (kind != CALLBACK_NULL && !callback) return MMSYSERR_INVALPARAM;
  auto backend = Plat_SoundBackend();
  const UINT count = backend->MidiCount(true);
  if (count == 0) return MIDIERR_NODEVICE;
  if (deviceId >= count) return MMSYSERR_BADDEVICEID;
  auto device = std::make_shared<MidiIn>(deviceId, callback, instance, flags, backend);
  MMRESULT r = device->Open(deviceId);
  if (r != MMSYSERR_NOERROR) return r;
  {
    std::lock_guard<std::mutex> guard(g_insLock);
    // Registered before MIM_OPEN, so the callback can already use its handle.
    Ins()[device.get()] = device;
  }
  *in = reinterpret_cast<HMIDIIN>(device.get());
  device->Notify(MIM_OPEN, 0, 0);
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT midiInClose(HMIDIIN h) {
  auto in = FindIn(h);
  if (!in) return MMSYSERR_INVALHANDLE;
  // Runs without g_insLock and before the erase, so the handle still resolves during MIM_CLOSE and
  // stays valid if closing is refused.
  MMRESULT r = in->Close();
  if (r != MMSYSERR_NOERROR) return r;
  std::lock_guard<std::mutex> guard(g_insLock);
  Ins().erase(h);
  return MMSYSERR_NOERROR;
}
extern "C" MMRESULT midiInPrepareHeader(HMIDIIN h, LPMIDIHDR header, UINT size) {
  return WithIn(h, [&](MidiIn& d) { return d.Prepare(header, size, true); });
}
extern "C" MMRESULT midiInUnprepareHeader(HMIDIIN h, LPMIDIHDR header, UINT size) {
  return WithIn(h, [&](MidiIn& d) { return d.Prepare(header, size, false); });
}
extern "C" MMRESULT midiInAddBuffer(HMIDIIN h, LPMIDIHDR header, UINT size) {
  return WithIn(h, [&](MidiIn& d) { return d.AddBuffer(header, size); });
}
extern "C" MMRESULT midiInStart(HMIDIIN h) {
  return WithIn(h, [](MidiIn& d) { return d.Start(); });
}
extern "C" MMRESULT midiInStop(HMIDIIN h) {
  return WithIn(h, [](MidiIn& d) { return d.Stop(false); });
}
extern "C" MMRESULT midiInReset(HMIDIIN h) {
  return WithIn(h, [](MidiIn& d) { return d.Stop(true); });
}

void Plat_MidiInDrain(HMIDIIN h) {
  if (auto in = FindIn(h)) in->Drain();
}
