/*
 * Carries the caller's wave headers through a backend stream. Open registers the device under its
 * own address, which serves as the handle, and starts a thread. Queue links headers at the tail;
 * Run takes the head, moves its bytes with lock_ released, then marks it done and notifies. lock_
 * guards the queue, offset_ and the state flags, and Notify runs without it so that a callback can
 * queue again. Stop, reset and close go through StopTransfer first, which gets the thread out of
 * the stream before they touch the queue.
 */
#include "platform/sound/wave_device.h"

#include <map>
#include <vector>

#include "platform/crash.h"
#include "platform/threads/rtprobe.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"

namespace {

struct Registered {
  std::shared_ptr<PlatWaveDevice> device;
  bool input;
};

std::mutex g_devicesLock;
// Allocated once and not freed, so the table outlives static destruction. Callers hold
// g_devicesLock.
std::map<void*, Registered>& Devices() {
  static auto* devices = new std::map<void*, Registered>;
  return *devices;
}

bool HeaderOk(LPWAVEHDR header, UINT size) { return header && size >= sizeof(WAVEHDR); }

}  // namespace

// Info without position units falls back to bytes. Outputs start running and inputs stopped, so an
// input accepts headers at once but fills none until SetRunning(true).
PlatWaveDevice::PlatWaveDevice(bool input, UINT deviceId, const PlatPcmFormat& format, DWORD_PTR callback,
                               DWORD_PTR instance, DWORD flags, const PlatWaveDeviceInfo& info,
                               std::unique_ptr<PlatPcmStream> stream, std::shared_ptr<PlatSoundBackend> backend)
    : input_(input),
      deviceId_(deviceId),
      format_(format),
      callback_(callback),
      instance_(instance),
      flags_(flags),
      positionUnits_(info.positionUnits ? info.positionUnits : TIME_BYTES),
      backend_(std::move(backend)),
      stream_(std::move(stream)),
      running_(!input) {}

PlatWaveDevice::~PlatWaveDevice() {
  if (thread_.joinable()) thread_.join();
}

MMRESULT PlatWaveDevice::Open(bool input, UINT deviceId, LPCWAVEFORMATEX format, DWORD_PTR callback,
                              DWORD_PTR instance, DWORD flags, void** handle) {
  const bool query = flags & WAVE_FORMAT_QUERY;
  if (!format) return MMSYSERR_INVALPARAM;
  if (!query && !handle) return MMSYSERR_INVALPARAM;
  const DWORD kind = flags & CALLBACK_TYPEMASK;
  if (kind != CALLBACK_NULL && kind != CALLBACK_FUNCTION && kind != CALLBACK_EVENT) return MMSYSERR_NOTSUPPORTED;
  if (kind != CALLBACK_NULL && !callback) return MMSYSERR_INVALPARAM;
  std::shared_ptr<PlatSoundBackend> backend = Plat_SoundBackend();
  const UINT count = backend->WaveCount(input);
  if (count == 0) return MMSYSERR_NODRIVER;
  // The mapper means device 0 here, but the object keeps the id as the caller gave it.
  const UINT index = deviceId == WAVE_MAPPER ? 0 : deviceId;
  if (index >= count) return MMSYSERR_BADDEVICEID;
  PlatPcmFormat pcm;
  if (!Plat_PcmFormatFromWave(format, &pcm)) return WAVERR_BADFORMAT;
  PlatWaveDeviceInfo info;
  if (!backend->WaveInfo(input, index, &info)) return MMSYSERR_BADDEVICEID;
  std::unique_ptr<PlatPcmStream> stream;
  MMRESULT r = backend->OpenWave(input, index, pcm, query, &stream);
  // A query ends here: no device is made and the handle is not written.
  if (r != MMSYSERR_NOERROR || query) return r;
  std::shared_ptr<PlatWaveDevice> device(
      new PlatWaveDevice(input, deviceId, pcm, callback, instance, flags, info, std::move(stream), backend));
  {
    std::lock_guard<std::mutex> lock(g_devicesLock);
    // The device is in the table and the handle stored before the open message goes out, so the
    // callback can already use the handle.
    Devices()[device.get()] = Registered{device, input};
  }
  *handle = device.get();
  device->Notify(input ? WIM_OPEN : WOM_OPEN, 0);
  // Started after the open message, so that no header comes back before it. A header queued from
  // that callback waits for the thread.
  device->thread_ = std::thread([raw = device.get()] { raw->Run(); });
  return MMSYSERR_NOERROR;
}

// The handle is looked up and not dereferenced, so a value that is no open device gives null. The
// returned reference keeps the device alive even if another thread closes it meanwhile.
std::shared_ptr<PlatWaveDevice> PlatWaveDevice::FromHandle(void* handle, bool input) {
  std::lock_guard<std::mutex> lock(g_devicesLock);
  auto it = Devices().find(handle);
  if (it == Devices().end() || it->second.input != input) return nullptr;
  return it->second.device;
}

MMRESULT PlatWaveDevice::Describe(bool input, UINT_PTR deviceId, PlatWaveDeviceInfo* info) {
  if (auto device = FromHandle(reinterpret_cast<void*>(deviceId), input)) deviceId = device->DeviceId();
  auto backend = Plat_SoundBackend();
  const UINT count = backend->WaveCount(input);
  if (count == 0 && static_cast<UINT>(deviceId) == WAVE_MAPPER) return MMSYSERR_NODRIVER;
  const UINT index = static_cast<UINT>(deviceId) == WAVE_MAPPER ? 0 : static_cast<UINT>(deviceId);
  // A stale 64-bit handle must not pass as an index once cut to 32 bits: 0x100000000 would become
  // device 0.
  if (deviceId > 0xFFFFFFFFu || index >= count || !backend->WaveInfo(input, index, info)) return MMSYSERR_BADDEVICEID;
  return MMSYSERR_NOERROR;
}

void PlatWaveDevice::Notify(UINT msg, DWORD_PTR param1) {
  switch (flags_ & CALLBACK_TYPEMASK) {
    case CALLBACK_FUNCTION:
      reinterpret_cast<LPWAVECALLBACK>(callback_)(static_cast<HANDLE>(this), msg, instance_, param1, 0);
      break;
    // An event carries no parameters; the waiter has to look for WHDR_DONE in its headers.
    case CALLBACK_EVENT: SetEvent(reinterpret_cast<HANDLE>(callback_)); break;
    default: break;
  }
}

// Needs lock_ held and the header at the head. The link and byte count are settled before
// WHDR_DONE is set, since a caller polling the flags may reuse the header from then on.
void PlatWaveDevice::Finish(WAVEHDR* header, DWORD bytes) {
  head_ = header->lpNext;
  if (!head_) tail_ = nullptr;
  header->lpNext = nullptr;
  if (input_) header->dwBytesRecorded = bytes;
  Plat_SetHeaderFlags(&header->dwFlags, WHDR_INQUEUE, WHDR_DONE);
  offset_ = 0;
}

void PlatWaveDevice::Run() {
  Plat_CrashThreadInit();
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  const UINT block = format_.BlockAlign();
  std::unique_lock<std::mutex> lock(lock_);
  PlatRtSpan span;
  while (!closing_) {
    WAVEHDR* header = head_;
    if (!header || holding_ || ended_ || (input_ && !running_)) {
      Plat_RtProbeNoteWait(PlatRtWait::Idle);
      wake_.wait(lock);
      continue;
    }
    // Only whole frames move. With 4-byte frames, a 4098-byte buffer and offset_ 1000, 1024 - 250
    // = 774 frames remain, and the last 2 bytes are left alone.
    const UINT frames = header->dwBufferLength / block - offset_ / block;
    BYTE* data = reinterpret_cast<BYTE*>(header->lpData) + offset_;
    inTransfer_ = true;
    lock.unlock();
    UINT done = 0;
    // A buffer shorter than one frame comes back done without touching the stream.
    PlatTransfer result = frames ? stream_->Transfer(data, frames, &done) : PlatTransfer::Done;
    lock.lock();
    inTransfer_ = false;
    offset_ += done * block;
    // A reset or stop waits for the thread to leave the device, also when
    // the transfer ended on its own as the abort came.
    if (holding_) wake_.notify_all();
    // The header stays at the head with its progress in offset_; the call that stopped the
    // transfer decides what becomes of it.
    if (result == PlatTransfer::Aborted) continue;
    // This header still goes back with what it got; later ones stay queued until Reset clears
    // ended_.
    if (result == PlatTransfer::Ended) ended_ = true;
    Finish(header, offset_);
    lock.unlock();
    Notify(input_ ? WIM_DATA : WOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    lock.lock();
  }
}

// Leaves holding_ set, so the thread stays out while the caller rearranges the queue; the caller
// clears it. The wait releases the lock, which Run needs to report that it has left the stream.
void PlatWaveDevice::StopTransfer(std::unique_lock<std::mutex>& lock) {
  holding_ = true;
  stream_->SetAborted(true);
  wake_.wait(lock, [&] { return !inTransfer_; });
  // An input keeps what the device recorded up to now, even where its
  // thread had not come to take it yet; with the abort set this does not
  // wait.
  if (input_ && running_ && head_ && !ended_) {
    const UINT block = format_.BlockAlign();
    const UINT frames = head_->dwBufferLength / block - offset_ / block;
    UINT done = 0;
    if (frames) stream_->Transfer(reinterpret_cast<BYTE*>(head_->lpData) + offset_, frames, &done);
    offset_ += done * block;
  }
  stream_->SetAborted(false);
}

MMRESULT PlatWaveDevice::Close() {
  {
    std::unique_lock<std::mutex> lock(lock_);
    // Queued headers still belong to the device, so the caller has to reset it or let them finish
    // first.
    if (head_) return WAVERR_STILLPLAYING;
    closing_ = true;
    StopTransfer(lock);
    wake_.notify_all();
  }
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  Notify(input_ ? WIM_CLOSE : WOM_CLOSE, 0);
  // Declared before the lock guard and so destroyed after it: if this is the last reference, the
  // destructor runs without g_devicesLock.
  std::shared_ptr<PlatWaveDevice> keep;
  std::lock_guard<std::mutex> lock(g_devicesLock);
  auto it = Devices().find(this);
  if (it != Devices().end()) {
    keep = std::move(it->second.device);
    Devices().erase(it);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT PlatWaveDevice::Prepare(LPWAVEHDR header, UINT size) {
  if (!HeaderOk(header, size) || !header->lpData) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(lock_);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT PlatWaveDevice::Unprepare(LPWAVEHDR header, UINT size) {
  if (!HeaderOk(header, size)) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(lock_);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT PlatWaveDevice::Queue(LPWAVEHDR header, UINT size) {
  if (!HeaderOk(header, size) || !header->lpData) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> lock(lock_);
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // The old WHDR_DONE goes before the header is linked, so a poller does not take the last round's
  // completion for this one.
  Plat_SetHeaderFlags(&header->dwFlags, WHDR_DONE, WHDR_INQUEUE);
  header->lpNext = nullptr;
  if (input_)
    header->dwBytesRecorded = 0;
  else
    stream_->Queued(header->dwBufferLength / format_.BlockAlign());
  if (tail_)
    tail_->lpNext = header;
  else
    head_ = header;
  tail_ = header;
  wake_.notify_all();
  return MMSYSERR_NOERROR;
}

MMRESULT PlatWaveDevice::SetRunning(bool running) {
  WAVEHDR* finished = nullptr;
  DWORD bytes = 0;
  {
    std::unique_lock<std::mutex> lock(lock_);
    if (running_ == running) return MMSYSERR_NOERROR;
    if (input_ && !running) {
      // Stopping an input hands back the buffer being filled with what it
      // holds; empty buffers stay queued.
      StopTransfer(lock);
      // With 1000 bytes of a 4096-byte buffer filled, the header goes back with dwBytesRecorded
      // 1000; at offset 0 it stays queued for the next start.
      if (head_ && offset_ > 0) {
        finished = head_;
        bytes = offset_;
        Finish(head_, bytes);
      }
      holding_ = false;
    }
    running_ = running;
    stream_->SetRunning(running);
    wake_.notify_all();
  }
  if (finished) Notify(WIM_DATA, reinterpret_cast<DWORD_PTR>(finished));
  return MMSYSERR_NOERROR;
}

MMRESULT PlatWaveDevice::Reset() {
  WAVEHDR* list;
  // Headers go back in queue order, unlinked while the lock is held: once it
  // is let go a caller may queue them again, and their links are the new
  // queue's.
  std::vector<WAVEHDR*> returned;
  {
    std::unique_lock<std::mutex> lock(lock_);
    StopTransfer(lock);
    list = head_;
    // Saved before offset_ is cleared; only the head header can hold data, so the others report 0
    // bytes.
    const DWORD recorded = offset_;
    head_ = tail_ = nullptr;
    offset_ = 0;
    ended_ = false;
    stream_->Reset();
    if (input_) {
      // A reset input has to be started again before it records.
      running_ = false;
      stream_->SetRunning(false);
    }
    for (WAVEHDR* h = list; h;) {
      WAVEHDR* next = h->lpNext;
      h->lpNext = nullptr;
      if (input_) h->dwBytesRecorded = h == list ? recorded : 0;
      Plat_SetHeaderFlags(&h->dwFlags, WHDR_INQUEUE, WHDR_DONE);
      returned.push_back(h);
      h = next;
    }
    holding_ = false;
    wake_.notify_all();
  }
  // Every header comes back, in queue order.
  for (WAVEHDR* h : returned) Notify(input_ ? WIM_DATA : WOM_DONE, reinterpret_cast<DWORD_PTR>(h));
  return MMSYSERR_NOERROR;
}

MMRESULT PlatWaveDevice::Position(LPMMTIME time, UINT size) {
  if (!time || size < sizeof(MMTIME)) return MMSYSERR_INVALPARAM;
  const uint64_t frames = stream_->Position();
  UINT unit = time->wType;
  // A unit the device lacks, or one other than samples and bytes, is replaced, and wType tells the
  // caller which was used. 1000 frames of 16-bit stereo read as 1000 samples or 4000 bytes.
  if (!(unit & positionUnits_) || (unit != TIME_SAMPLES && unit != TIME_BYTES))
    unit = (positionUnits_ & TIME_SAMPLES) ? TIME_SAMPLES : TIME_BYTES;
  time->wType = unit;
  // Positions wrap at 32 bits as the record's field does.
  if (unit == TIME_SAMPLES)
    time->u.sample = static_cast<DWORD>(frames);
  else
    time->u.cb = static_cast<DWORD>(frames * format_.BlockAlign());
  return MMSYSERR_NOERROR;
}
