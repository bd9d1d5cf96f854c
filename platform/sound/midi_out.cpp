// midiOut and midiStream: one output device object; a stream adds the
// queue of event buffers and the thread that plays them on the platform
// clock, tick by tick at the stream's tempo and time division.
#include <atomic>
#include <chrono>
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

// Sends MIDI either at once on the caller's thread or, for a stream, from queued buffers whose
// events Run sends when their tick falls due. Run releases lock_ around sends and callbacks and
// raises sending_ for that time; Stop and Drain wait for it to fall. Musical time is tied to
// stream time by a pair, tickAtTempo_ and timeAtTempo_, from which TimeOfTick and TicksAt convert
// both ways. A stream starts paused, needs a restart to play, and closes only once its queue is
// empty.
constexpr DWORD kDefaultTimeDiv = 96;       // ticks per quarter note
constexpr DWORD kDefaultTempo = 500000;     // microseconds per quarter note
constexpr DWORD kEventHeader = 12;          // delta, stream id, event

// lock_ guards the queue, the stream clock and the flags. Port sends and client callbacks are made
// without it, so a callback can queue its buffer again.
class MidiOut {
 public:
  MidiOut(UINT deviceId, bool stream, DWORD_PTR callback, DWORD_PTR instance, DWORD flags,
          std::unique_ptr<PlatMidiOutPort> port, std::shared_ptr<PlatSoundBackend> backend)
      : deviceId_(deviceId),
        isStream_(stream),
        callback_(callback),
        instance_(instance),
        flags_(flags),
        backend_(std::move(backend)),
        port_(std::move(port)) {}
  // As the thread ends only on closing_, a started stream must have gone through Close before its
  // last reference is dropped.
  ~MidiOut() {
    if (thread_.joinable()) thread_.join();
  }

  // Without this thread a plain output sends and calls back on the thread of its caller.
  void Start() {
    if (isStream_) thread_ = std::thread([this] { Run(); });
  }
  bool IsStream() const { return isStream_; }
  UINT DeviceId() const { return deviceId_; }

  void Notify(UINT msg, DWORD_PTR param1) {
    switch (flags_ & CALLBACK_TYPEMASK) {
      case CALLBACK_FUNCTION:
        reinterpret_cast<LPMIDICALLBACK>(callback_)(static_cast<HANDLE>(this), msg, instance_, param1, 0);
        break;
      case CALLBACK_EVENT: SetEvent(reinterpret_cast<HANDLE>(callback_)); break;
      default: break;
    }
  }

  MMRESULT ShortMsg(DWORD msg) {
    // A message without its status byte runs on the last channel status.
    if (static_cast<BYTE>(msg) < 0x80) {
      // After a 0x90 message, 0x403C becomes 0x403C90: note 0x3C with velocity 0x40. With no
      // status remembered the message is refused.
      const BYTE running = running_.load(std::memory_order_relaxed);
      if (!running) return MMSYSERR_INVALPARAM;
      msg = (msg << 8) | running;
    }
    const BYTE status = static_cast<BYTE>(msg);
    int data = PlatMidiDecoder::DataBytes(status);
    // Real-time messages are a single byte, so the decoder's count is not used for them.
    if (status >= 0xF8) data = 0;
    if (data < 0) return MMSYSERR_INVALPARAM;
    // Channel messages set the running status and system messages from 0xF0 to 0xF7 clear it.
    // Real-time ones may fall between any two messages and leave it alone.
    if (status < 0xF0)
      running_.store(status, std::memory_order_relaxed);
    else if (status < 0xF8)
      running_.store(0, std::memory_order_relaxed);
    const BYTE bytes[3] = {status, static_cast<BYTE>(msg >> 8 & 0x7F), static_cast<BYTE>(msg >> 16 & 0x7F)};
    return port_->Send(bytes, static_cast<size_t>(data) + 1);
  }

  MMRESULT LongMsg(LPMIDIHDR header, UINT size) {
    if (!header || size < sizeof(MIDIHDR) || !header->lpData || header->dwBufferLength == 0)
      return MMSYSERR_INVALPARAM;
    if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    Plat_SetHeaderFlags(&header->dwFlags, MHDR_DONE, 0);
    // The whole buffer is sent before this returns, so the header never enters the queue and is
    // not marked MHDR_INQUEUE.
    MMRESULT r = port_->Send(reinterpret_cast<const BYTE*>(header->lpData), header->dwBufferLength);
    Plat_SetHeaderFlags(&header->dwFlags, 0, MHDR_DONE);
    // The callback comes even when the send failed; the failure is reported only by the return
    // value.
    Notify(MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    return r;
  }

  MMRESULT Prepare(LPMIDIHDR header, UINT size, bool prepare) {
    return PlatMidiPrepareHeader(header, size, prepare, lock_);
  }

  MMRESULT StreamOut(LPMIDIHDR header, UINT size) {
    if (!header || size < sizeof(MIDIHDR) || !header->lpData) return MMSYSERR_INVALPARAM;
    // Run reads up to dwBytesRecorded, so that must lie within the buffer. A count of 0 is
    // accepted, and such a buffer comes back done without playing anything.
    if (header->dwBytesRecorded > header->dwBufferLength) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(lock_);
    if (!(header->dwFlags & MHDR_PREPARED)) return MIDIERR_UNPREPARED;
    if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
    // Set under lock_ together with the linking, so a second call with the same header finds it
    // queued.
    Plat_SetHeaderFlags(&header->dwFlags, MHDR_DONE, MHDR_INQUEUE | MHDR_ISSTRM);
    header->lpNext = nullptr;
    header->dwOffset = 0;
    if (tail_)
      tail_->lpNext = header;
    else
      head_ = header;
    tail_ = header;
    wake_.notify_all();
    return MMSYSERR_NOERROR;
  }

  MMRESULT SetPaused(bool paused) {
    std::lock_guard<std::mutex> guard(lock_);
    if (paused_ == paused) return MMSYSERR_NOERROR;
    const int64_t now = Plat_Now100ns();
    // Must run before paused_ changes, as StreamTime depends on it. A stream run from 100 to 350
    // holds 250; resumed at 900, it reads 350 at 1000.
    if (paused)
      elapsed_ = StreamTime(now);
    else
      runStart_ = now;
    paused_ = paused;
    wake_.notify_all();
    return MMSYSERR_NOERROR;
  }

  // Stream stop and output reset: every queued buffer comes back done,
  // the position goes back to 0 and every channel's notes are turned off.
  MMRESULT Stop() {
    MIDIHDR* list;
    {
      std::unique_lock<std::mutex> lock(lock_);
      // Keeps Run from starting another event between the end of the current send and this thread
      // getting the lock.
      holding_ = true;
      wake_.notify_all();
      // While sending_ is set Run still reads the buffer and its header, so they cannot be given
      // back yet.
      idle_.wait(lock, [&] { return !sending_; });
      list = head_;
      head_ = tail_ = nullptr;
      offset_ = 0;
      // The tempo and time division are kept; only the position and the pause state are reset.
      if (isStream_) {
        paused_ = true;
        elapsed_ = 0;
        tick_ = tickAtTempo_ = 0;
        timeAtTempo_ = 0;
      }
      // Done is set before the callbacks below, so StreamOut accepts a header again from inside
      // one.
      for (MIDIHDR* h = list; h; h = h->lpNext) Plat_SetHeaderFlags(&h->dwFlags, MHDR_INQUEUE, MHDR_DONE);
      holding_ = false;
    }
    for (BYTE channel = 0; channel < 16; ++channel) {
      const BYTE allNotesOff[3] = {static_cast<BYTE>(0xB0 | channel), 0x7B, 0x00};
      port_->Send(allNotesOff, 3);
    }
    while (list) {
      // Read before the callback, which may queue the header again and change its link.
      MIDIHDR* next = list->lpNext;
      list->lpNext = nullptr;
      Notify(MOM_DONE, reinterpret_cast<DWORD_PTR>(list));
      list = next;
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT Close() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Checked before closing_ is set, so a refused close leaves the stream playing.
      if (head_) return MIDIERR_STILLPLAYING;
      closing_ = true;
      wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    // The thread has ended by now, so none of its callbacks can come after MOM_CLOSE.
    Notify(MOM_CLOSE, 0);
    return MMSYSERR_NOERROR;
  }

  MMRESULT Position(LPMMTIME time, UINT size) {
    if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(lock_);
    const int64_t t = StreamTime(Plat_Now100ns());
    switch (time->wType) {
      case TIME_TICKS: time->u.ticks = static_cast<DWORD>(TicksAt(t)); break;
      case TIME_SMPTE: {
        // Counts at 30 frames a second: 61.5 s gives 1845 frames, shown as 1 minute, 1 second and
        // 15 frames. Hours wrap at 24.
        const int64_t frames = t * 30 / 10000000;
        time->u.smpte.fps = 30;
        time->u.smpte.frame = static_cast<BYTE>(frames % 30);
        time->u.smpte.sec = static_cast<BYTE>(frames / 30 % 60);
        time->u.smpte.min = static_cast<BYTE>(frames / 1800 % 60);
        time->u.smpte.hour = static_cast<BYTE>(frames / 108000 % 24);
        time->u.smpte.dummy = 0;
        break;
      }
      default:
        // A format not handled above is answered in milliseconds, and wType is rewritten, so the
        // caller must read it back.
        time->wType = TIME_MS;
        time->u.ms = static_cast<DWORD>(t / 10000);
        break;
    }
    return MMSYSERR_NOERROR;
  }

  MMRESULT Property(LPBYTE data, DWORD property) {
    const bool get = property & MIDIPROP_GET, set = property & MIDIPROP_SET;
    const DWORD which = property & ~(MIDIPROP_GET | MIDIPROP_SET);
    // Exactly one of get and set must be given, and exactly one property.
    if (!data || get == set || (which != MIDIPROP_TIMEDIV && which != MIDIPROP_TEMPO)) return MMSYSERR_INVALPARAM;
    DWORD* record = reinterpret_cast<DWORD*>(data);
    // The record is a size followed by the value, so its stated size must cover both.
    if (record[0] < 2 * sizeof(DWORD)) return MMSYSERR_INVALPARAM;
    std::lock_guard<std::mutex> guard(lock_);
    DWORD& field = which == MIDIPROP_TIMEDIV ? timeDiv_ : tempo_;
    if (get) {
      record[1] = field;
      return MMSYSERR_NOERROR;
    }
    // A tempo of 0 would give ticks no length, and TicksAt divides by that length.
    if (record[1] == 0) return MMSYSERR_INVALPARAM;
    if (which == MIDIPROP_TIMEDIV) {
      // The time division changes only while nothing plays.
      if (!paused_ && head_) return MMSYSERR_INVALPARAM;
      timeDiv_ = record[1];
      return MMSYSERR_NOERROR;
    }
    // The tempo changes from the present position on. Run is then woken, since its current wait
    // was worked out from the old tempo.
    Retempo(StreamTime(Plat_Now100ns()), record[1]);
    wake_.notify_all();
    return MMSYSERR_NOERROR;
  }

  void Drain() {
    std::unique_lock<std::mutex> lock(lock_);
    const int64_t now = Plat_Now100ns();
    // The thread must look again after this call: it may have settled
    // before a restart or a new buffer.
    const uint64_t seen = settles_;
    wake_.notify_all();
    // A settle stamped at or after now means Run has dealt with what was due by then. It may still
    // be holding events for later, or be paused.
    idle_.wait(lock, [&] { return closing_ || (settles_ > seen && !sending_ && settledAt_ >= now); });
  }

  std::shared_ptr<PlatSoundBackend> backend_keep() const { return backend_; }

 private:
  // Stream time: how long the stream has run, in 100 ns.
  int64_t StreamTime(int64_t now) const { return paused_ ? elapsed_ : elapsed_ + (now - runStart_); }
  // 100 ns units per tick numerator/denominator.
  void TickLength(__int128* num, __int128* den) const {
    if (timeDiv_ & 0x8000) {  // SMPTE: frames per second and ticks per frame
      // The high byte is the negated frame rate: 0xE728 means 25 frames of 40 ticks, so a tick is
      // 10000 units, or 1 ms. A rate of 29 is counted as 30.
      const int fps = -static_cast<int8_t>(timeDiv_ >> 8);
      const int perFrame = timeDiv_ & 0xFF;
      *num = 10000000;
      *den = static_cast<__int128>(fps == 29 ? 30 : fps) * (perFrame ? perFrame : 1);
    } else {
      *num = static_cast<__int128>(tempo_) * 10;
      *den = timeDiv_ ? timeDiv_ : kDefaultTimeDiv;
    }
  }
  // Rounds up, while TicksAt rounds down, so an event's own due time converts back to its tick. At
  // the defaults tick 1 is due at 52084, where TicksAt gives 1; at 52083 it still gives 0.
  int64_t TimeOfTick(uint64_t tick) const {
    __int128 num, den;
    TickLength(&num, &den);
    return timeAtTempo_ + static_cast<int64_t>((static_cast<__int128>(tick - tickAtTempo_) * num + den - 1) / den);
  }
  uint64_t TicksAt(int64_t streamTime) const {
    __int128 num, den;
    TickLength(&num, &den);
    if (streamTime <= timeAtTempo_) return tickAtTempo_;
    return tickAtTempo_ + static_cast<uint64_t>(static_cast<__int128>(streamTime - timeAtTempo_) * den / num);
  }
  void Retempo(int64_t streamTime, DWORD tempo) {
    // Worked out while tempo_ still holds the old value, since the time up to here passed at that
    // tempo.
    tickAtTempo_ = std::max<uint64_t>(TicksAt(streamTime), tick_);
    timeAtTempo_ = std::max(streamTime, TimeOfTick(tickAtTempo_));
    tempo_ = tempo;
  }

  void Run() {
    Plat_CrashThreadInit();
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    std::unique_lock<std::mutex> lock(lock_);
    PlatRtSpan span;
    while (!closing_) {
      const int64_t now = Plat_Now100ns();
      MIDIHDR* h = head_;
      // Resting here counts as settled, which lets Drain return for an empty or paused stream.
      if (!h || paused_ || holding_) {
        settledAt_ = now;
        ++settles_;
        idle_.notify_all();
        Plat_RtProbeNoteWait(PlatRtWait::Idle);
        // With no buffer there is nothing that time alone could start, so a notification is
        // enough. Under a clock that is not real, a paused stream looks again every millisecond.
        if (Plat_ClockIsReal() || !h)
          wake_.wait(lock);
        else
          wake_.wait_for(lock, std::chrono::milliseconds(1));
        continue;
      }
      const BYTE* data = reinterpret_cast<const BYTE*>(h->lpData);
      const DWORD end = h->dwBytesRecorded;
      // Ends an empty buffer, a finished one, and one whose last bytes are too few for an event
      // header.
      if (offset_ + kEventHeader > end) {
        FinishHead(lock);
        continue;
      }
      DWORD delta, event;
      // Copied because lpData need not be aligned for a DWORD. The stream id at bytes 4 to 7 is
      // not read.
      std::memcpy(&delta, data + offset_, 4);
      std::memcpy(&event, data + offset_ + 8, 4);
      DWORD size = kEventHeader;
      DWORD longLength = 0;
      if (event & MEVT_F_LONG) {
        longLength = MEVT_EVENTPARM(event);
        // Long data is padded to 4 bytes: 5 bytes take 8, so the event takes 20. The check below
        // uses the unpadded length, so the last event may lack its padding.
        size += (longLength + 3) & ~3u;
        if (offset_ + kEventHeader + longLength > end) {  // a damaged buffer ends here
          FinishHead(lock);
          continue;
        }
      }
      // The delta counts from the tick of the previous event, not from now, so a late wake does
      // not push later events back.
      const uint64_t due = tick_ + delta;
      const int64_t dueTime = TimeOfTick(due);
      const int64_t streamNow = StreamTime(now);
      if (streamNow < dueTime) {
        settledAt_ = now;
        ++settles_;
        idle_.notify_all();
        Plat_RtProbeNoteWait(PlatRtWait::Device);
        // The wait is cut to 1000000 units, that is 100 ms, and each wake starts the loop afresh,
        // because the head buffer, tempo or pause may have changed.
        if (Plat_ClockIsReal())
          wake_.wait_for(lock, std::chrono::nanoseconds(std::min<int64_t>(dueTime - streamNow, 1000000) * 100));
        else
          wake_.wait_for(lock, std::chrono::milliseconds(1));
        continue;
      }
      // The position moves on before the lock is released, so nothing written after the send can
      // undo a Stop. tick_ also has to be current before Retempo reads it.
      tick_ = due;
      const DWORD at = offset_;
      offset_ += size;
      // Only the callback flag is masked off, since MEVT_LONGMSG includes the long bit.
      const BYTE type = MEVT_EVENTTYPE(event & ~MEVT_F_CALLBACK);
      // Uses the time the event was due, not the time it was handled, so lateness does not shift
      // the new tempo.
      if (!(event & MEVT_F_LONG) && type == MEVT_TEMPO) Retempo(dueTime, MEVT_EVENTPARM(event));
      // From here until it is cleared, the buffer must stay allocated although the lock is off.
      sending_ = true;
      lock.unlock();
      if (event & MEVT_F_LONG) {
        // Other long events, and empty ones, send nothing but still take up their time and can ask
        // for a callback.
        if (type == MEVT_LONGMSG && longLength) port_->Send(data + at + kEventHeader, longLength);
      } else if (type == MEVT_SHORTMSG) {
        const DWORD msg = MEVT_EVENTPARM(event);
        const BYTE status = static_cast<BYTE>(msg);
        // Stream events neither use nor change running_, which belongs to ShortMsg.
        int n = status >= 0xF8 ? 0 : PlatMidiDecoder::DataBytes(status);
        if (n >= 0) {
          const BYTE bytes[3] = {status, static_cast<BYTE>(msg >> 8 & 0x7F), static_cast<BYTE>(msg >> 16 & 0x7F)};
          port_->Send(bytes, static_cast<size_t>(n) + 1);
        }
      }
      if (event & MEVT_F_CALLBACK) {
        // offset_ already points past this event, so the saved start is what the client gets.
        h->dwOffset = at;
        Notify(MOM_POSITIONCB, reinterpret_cast<DWORD_PTR>(h));
      }
      lock.lock();
      sending_ = false;
      idle_.notify_all();
    }
    idle_.notify_all();
  }

  // The head buffer is played through: it comes back done.
  void FinishHead(std::unique_lock<std::mutex>& lock) {
    MIDIHDR* h = head_;
    head_ = h->lpNext;
    if (!head_) tail_ = nullptr;
    h->lpNext = nullptr;
    offset_ = 0;
    Plat_SetHeaderFlags(&h->dwFlags, MHDR_INQUEUE, MHDR_DONE);
    // Makes Stop and Drain wait until the MOM_DONE callback has returned.
    sending_ = true;
    lock.unlock();
    Notify(MOM_DONE, reinterpret_cast<DWORD_PTR>(h));
    lock.lock();
    sending_ = false;
    idle_.notify_all();
  }

  const UINT deviceId_;
  const bool isStream_;
  const DWORD_PTR callback_;
  const DWORD_PTR instance_;
  const DWORD flags_;
  // Declared before port_, so the port is destroyed while the backend is still held.
  std::shared_ptr<PlatSoundBackend> backend_;
  std::unique_ptr<PlatMidiOutPort> port_;
  std::atomic<BYTE> running_{0};  // running status of midiOutShortMsg

  std::mutex lock_;
  std::condition_variable wake_, idle_;
  MIDIHDR* head_ = nullptr;
  MIDIHDR* tail_ = nullptr;
  DWORD offset_ = 0;
  bool paused_ = true;
  bool closing_ = false;
  bool holding_ = false;
  bool sending_ = false;
  // Lies before any clock time, so Drain cannot take a thread that has not yet settled for a
  // settled one.
  int64_t settledAt_ = INT64_MIN;
  uint64_t settles_ = 0;
  int64_t elapsed_ = 0;
  int64_t runStart_ = 0;
  DWORD timeDiv_ = kDefaultTimeDiv;
  DWORD tempo_ = kDefaultTempo;
  uint64_t tick_ = 0;         // tick of the last event played
  uint64_t tickAtTempo_ = 0;  // the tempo in force since this tick...
  int64_t timeAtTempo_ = 0;   // ...and this stream time
  std::thread thread_;
};

std::mutex g_outsLock;
// Not deleted at exit, so lookups still work while other static objects are torn down.
std::map<void*, std::shared_ptr<MidiOut>>& Outs() {
  static auto* outs = new std::map<void*, std::shared_ptr<MidiOut>>;
  return *outs;
}

// Gives out a shared pointer, so an object in use outlives the removal of its handle.
std::shared_ptr<MidiOut> FindOut(void* handle) {
  std::lock_guard<std::mutex> guard(g_outsLock);
  auto it = Outs().find(handle);
  return it == Outs().end() ? nullptr : it->second;
}

// A plain output handle is treated as unknown by the stream functions.
std::shared_ptr<MidiOut> FindStream(void* handle) {
  auto out = FindOut(handle);
  return out && out->IsStream() ? out : nullptr;
}

MMRESULT OpenOut(void** handle, UINT deviceId, bool stream, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (!handle) return MMSYSERR_INVALPARAM;
  const DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION && kind != CALLBACK_EVENT) return MMSYSERR_NOTSUPPORTED;
  if (kind != CALLBACK_NULL && !callback) return MMSYSERR_INVALPARAM;
  auto backend = Plat_SoundBackend();
  const UINT count = backend->MidiCount(false);
  if (count == 0) return MIDIERR_NODEVICE;
  // The mapper opens device 0, yet the object keeps MIDI_MAPPER as its device id.
  const UINT index = deviceId == MIDI_MAPPER ? 0 : deviceId;
  if (index >= count) return MMSYSERR_BADDEVICEID;
  std::unique_ptr<PlatMidiOutPort> port;
  MMRESULT r = backend->OpenMidiOut(index, &port);
  if (r != MMSYSERR_NOERROR) return r;
  auto out = std::make_shared<MidiOut>(deviceId, stream, callback, instance, flags, std::move(port), backend);
  {
    std::lock_guard<std::mutex> guard(g_outsLock);
    // In the map before MOM_OPEN is sent, so the callback can use the handle.
    Outs()[out.get()] = out;
  }
  *handle = out.get();
  out->Notify(MOM_OPEN, 0);
  // Started last, so a stream's thread makes no callback before MOM_OPEN.
  out->Start();
  return MMSYSERR_NOERROR;
}

MMRESULT CloseOut(void* handle, bool stream) {
  // midiOutClose also accepts a stream, whereas midiStreamClose refuses a plain output.
  auto out = stream ? FindStream(handle) : FindOut(handle);
  if (!out) return MMSYSERR_INVALHANDLE;
  // The handle is erased only after this succeeds, so it can still be looked up during MOM_CLOSE.
  MMRESULT r = out->Close();
  if (r != MMSYSERR_NOERROR) return r;
  std::lock_guard<std::mutex> guard(g_outsLock);
  Outs().erase(handle);
  return MMSYSERR_NOERROR;
}

// The map's lock is held for the lookup only, so callbacks made inside f may call these functions
// again.
template <class F>
MMRESULT WithOut(void* handle, bool streamOnly, F&& f) {
  auto out = streamOnly ? FindStream(handle) : FindOut(handle);
  return out ? f(*out) : MMSYSERR_INVALHANDLE;
}

}  // namespace

extern "C" UINT midiOutGetNumDevs() { return Plat_SoundBackend()->MidiCount(false); }

extern "C" MMRESULT midiOutGetDevCapsW(UINT_PTR deviceId, LPMIDIOUTCAPSW caps, UINT size) {
  if (!caps || size < sizeof(MIDIOUTCAPSW)) return MMSYSERR_INVALPARAM;
  if (auto out = FindOut(reinterpret_cast<void*>(deviceId))) deviceId = out->DeviceId();
  auto backend = Plat_SoundBackend();
  const UINT index = static_cast<UINT>(deviceId) == MIDI_MAPPER ? 0 : static_cast<UINT>(deviceId);
  PlatMidiDeviceInfo info;
  // Tests the full value, because index was cut to 32 bits and would make 0x100000000 look like
  // device 0.
  if (deviceId > 0xFFFFFFFFu || !backend->MidiInfo(false, index, &info))
    return backend->MidiCount(false) ? MMSYSERR_BADDEVICEID : MMSYSERR_NODRIVER;
  *caps = MIDIOUTCAPSW{};
  caps->wMid = 0xFFFF;
  caps->wPid = 0xFFFF;
  caps->vDriverVersion = 0x0100;
  Plat_CopyDeviceName(info.name, caps->szPname);
  caps->wTechnology = info.technology;
  caps->wChannelMask = 0xFFFF;
  caps->dwSupport = MIDICAPS_STREAM;
  return MMSYSERR_NOERROR;
}

extern "C" MMRESULT midiOutOpen(LPHMIDIOUT out, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  void* handle = nullptr;
  // A null out is passed on as null, so OpenOut refuses it before anything is opened.
  MMRESULT r = OpenOut(out ? &handle : nullptr, deviceId, false, callback, instance, flags);
  if (r == MMSYSERR_NOERROR) *out = static_cast<HMIDIOUT>(handle);
  return r;
}

extern "C" MMRESULT midiOutClose(HMIDIOUT h) { return CloseOut(h, false); }
extern "C" MMRESULT midiOutShortMsg(HMIDIOUT h, DWORD msg) {
  return WithOut(h, false, [&](MidiOut& o) { return o.ShortMsg(msg); });
}
extern "C" MMRESULT midiOutLongMsg(HMIDIOUT h, LPMIDIHDR header, UINT size) {
  return WithOut(h, false, [&](MidiOut& o) { return o.LongMsg(header, size); });
}
extern "C" MMRESULT midiOutPrepareHeader(HMIDIOUT h, LPMIDIHDR header, UINT size) {
  return WithOut(h, false, [&](MidiOut& o) { return o.Prepare(header, size, true); });
}
extern "C" MMRESULT midiOutUnprepareHeader(HMIDIOUT h, LPMIDIHDR header, UINT size) {
  return WithOut(h, false, [&](MidiOut& o) { return o.Prepare(header, size, false); });
}
// A stream handle is accepted too, and is then paused and set back to position 0.
extern "C" MMRESULT midiOutReset(HMIDIOUT h) {
  return WithOut(h, false, [](MidiOut& o) { return o.Stop(); });
}

extern "C" MMRESULT midiStreamOpen(LPHMIDISTRM stream, LPUINT deviceId, DWORD count, DWORD_PTR callback,
                                   DWORD_PTR instance, DWORD flags) {
  // Exactly one device per stream is supported; its id is read from *deviceId and not written
  // back.
  if (!stream || !deviceId || count != 1) return MMSYSERR_INVALPARAM;
  void* handle = nullptr;
  MMRESULT r = OpenOut(&handle, *deviceId, true, callback, instance, flags);
  if (r == MMSYSERR_NOERROR) *stream = static_cast<HMIDISTRM>(handle);
  return r;
}
extern "C" MMRESULT midiStreamClose(HMIDISTRM h) { return CloseOut(h, true); }
extern "C" MMRESULT midiStreamOut(HMIDISTRM h, LPMIDIHDR header, UINT size) {
  return WithOut(h, true, [&](MidiOut& o) { return o.StreamOut(header, size); });
}
extern "C" MMRESULT midiStreamPause(HMIDISTRM h) {
  return WithOut(h, true, [](MidiOut& o) { return o.SetPaused(true); });
}
// Needed once after opening as well, since a stream begins paused and queued buffers wait until
// then.
extern "C" MMRESULT midiStreamRestart(HMIDISTRM h) {
  return WithOut(h, true, [](MidiOut& o) { return o.SetPaused(false); });
}
extern "C" MMRESULT midiStreamStop(HMIDISTRM h) {
  return WithOut(h, true, [](MidiOut& o) { return o.Stop(); });
}
extern "C" MMRESULT midiStreamPosition(HMIDISTRM h, LPMMTIME time, UINT size) {
  return WithOut(h, true, [&](MidiOut& o) { return o.Position(time, size); });
}
extern "C" MMRESULT midiStreamProperty(HMIDISTRM h, LPBYTE data, DWORD property) {
  return WithOut(h, true, [&](MidiOut& o) { return o.Property(data, property); });
}

// Returns at once for a handle that is unknown or not a stream.
void Plat_MidiStreamDrain(HMIDISTRM h) {
  if (auto out = FindStream(h)) out->Drain();
}
