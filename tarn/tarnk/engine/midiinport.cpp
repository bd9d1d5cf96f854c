/*
 * Carries MIDI messages from the device's callback to the program's callback on a separate thread.
 * The device side filters, stamps and packs messages into the current slot of a ring; the
 * dispatcher seals what has gathered, hands it over, empties it and gives the slot back. The bits
 * of state_ decide which steps run, and lock_ guards the hand-over of slots, the client pair and
 * the time base. Open must come before CreateQueue, and AddLongBuffers, which installs the device
 * callback, before Start.
 */
#include "tarnk/engine/midiinport.h"

#include <cstring>
#include <new>

#include "platform/threads/handle.h"
#include "platform/threads/sync.h"
#include "platform/threads/thread.h"
#include "platform/threads/wait.h"
#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/startup/timebase.h"
#include "tarnk/engine/mixer.h"

namespace kvengine {

namespace {

// The dispatcher polls every 10 ms while input is live, so a few events need not wait for their
// buffer to fill. The stop waits add up to 100 steps of 100 ms, about 10 seconds for a slot.
constexpr DWORD kMidiPortActiveTimeoutMs = 10;
constexpr DWORD kMidiPortWaitStepMs = 100;
constexpr DWORD kMidiPortStopWaits = 100;

// Channel messages pass, and the system messages with the lowest status bit
// set; clock, active sensing and tune request are dropped, and so are the
// channel mode messages (controllers 120 and up).
bool MidiInPasses(DWORD message) {
  // Controller 123 on the first channel arrives as 0x7BB0 and is dropped, while controller 7
  // (0x07B0) passes. From 0xF0 up the low bit decides: 0xFB passes, but the even 0xFA and 0xFC do
  // not. A first byte below 0x80 fails both tests.
  const DWORD status = message & 0xFF;
  if (status >= 0x80 && status <= 0xEF) return !((status & 0xF0) == 0xB0 && ((message >> 8) & 0x7F) >= 120);
  return status >= 0xF0 && (status & 1);
}

}  // namespace

CKvMIDIInputPort::CKvMIDIInputPort(IKVMixer* mixer, IKvMIDIInput* device, DWORD index)
    : mixer_(mixer), device_(device), index_(index) {
  InitializeCriticalSection(&lock_);
}

CKvMIDIInputPort::~CKvMIDIInputPort() {
  // Stopping goes up first so that a writer waiting for a slot gives up. The dispatcher is joined
  // before the device reference goes, because Notify reads the device's GUID, and the lock is
  // deleted last because the dispatcher uses it.
  state_ |= kMidiPortStopping;
  StopInput();
  ReleaseLongBuffers();
  DestroyQueue();
  device_.Reset();
  DeleteCriticalSection(&lock_);
}

HRESULT CKvMIDIInputPort::QueryDeviceInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return device_ ? device_->QueryInterface(iid, out) : E_NOINTERFACE;
}

HRESULT CKvMIDIInputPort::GetName(LPWSTR buffer, DWORD length) {
  if (device_) device_->GetName(buffer, length);
  return S_OK;
}

HRESULT CKvMIDIInputPort::SetName(LPCWSTR text) {
  if (!text) return E_POINTER;
  KvStrCopyN(name_, text, 260);
  return S_OK;
}

HRESULT CKvMIDIInputPort::GetDeviceName(LPWSTR buffer, DWORD length) {
  return device_ ? device_->GetName(buffer, length) : E_UNEXPECTED;
}

HRESULT CKvMIDIInputPort::IsRealDevice(DWORD* out) { return device_ ? device_->IsRealDevice(out) : E_UNEXPECTED; }

HRESULT CKvMIDIInputPort::SetActive(BOOL active) {
  const bool now = (state_ & kMidiPortActive) != 0;
  if (now == (active != FALSE)) return S_OK;
  // The mixer is suspended around the change if it answers S_OK to either query, and resumed only
  // if this call suspended it.
  const bool suspend = mixer_ && (mixer_->QueryInitFlag8() == S_OK || mixer_->IsPrepared() == S_OK);
  if (suspend) mixer_->Suspend();
  if (active)
    state_ |= kMidiPortActive;
  else
    state_ &= ~kMidiPortActive;
  if (mixer_) static_cast<Mixer*>(mixer_)->Road().NotifyMidiPort(static_cast<IUnknown*>(this));
  if (suspend) mixer_->Resume();
  return S_OK;
}

GUID* CKvMIDIInputPort::GetDeviceGuid(GUID* out) {
  if (!out) return out;
  *out = GUID{};
  if (device_) device_->GetInfo(reinterpret_cast<DWORD*>(out));
  return out;
}

HRESULT CKvMIDIInputPort::QueryOther(REFIID iid, void** out) {
  if (iid != IID_IKvPortGuid) return E_NOINTERFACE;
  *out = static_cast<IKvPortGuid*>(&guidFace_);
  AddRef();
  return S_OK;
}

HRESULT CKvMIDIInputPort::ReadGuid(GUID* out) {
  if (!out) return E_POINTER;
  GetDeviceGuid(out);
  return device_ ? S_OK : S_FALSE;
}

HRESULT CKvMIDIInputPort::WriteGuid(REFGUID guid) {
  if (!device_) return S_FALSE;
  DWORD words[4];
  static_assert(sizeof words == sizeof(GUID));
  std::memcpy(words, &guid, sizeof words);
  return device_->SetInfo(words);
}

HRESULT CKvMIDIInputPort::SetUserPair(DWORD_PTR a, DWORD_PTR b) {
  user_[0] = a;
  user_[1] = b;
  return S_OK;
}

HRESULT CKvMIDIInputPort::GetUserPair(DWORD_PTR* a, DWORD_PTR* b) {
  if (a) *a = user_[0];
  if (b) *b = user_[1];
  return S_OK;
}

HRESULT CKvMIDIInputPort::GetLatency(int64_t* out) {
  if (out) *out = 0;
  return S_FALSE;
}

// The client can change while the dispatcher runs: both read it under the lock.
void CKvMIDIInputPort::SetClient(KVMIDIEVENTCALLBACK callback, void* context) {
  PlatCriticalSectionLock hold(&lock_);
  client_ = callback;
  clientContext_ = context;
}

LONG CKvMIDIInputPort::Notify(DWORD message, DWORD_PTR a4, DWORD_PTR a9, DWORD_PTR a10, DWORD_PTR a11,
                              DWORD_PTR a12) {
  KVMIDIEVENTCALLBACK client = nullptr;
  void* context = nullptr;
  {
    PlatCriticalSectionLock hold(&lock_);
    // The pair is copied under the lock and called outside it, so a slow client does not block the
    // device's thread and a callback is not joined with another's context.
    client = client_;
    context = clientContext_;
  }
  // CreateQueue reads this 0 as consent, so a port without a client still gets its queue.
  if (!client) return 0;
  GUID device{};
  GetDeviceGuid(&device);
  return client(mixer_, message, context, a4, 0, portNumber_, &device, 0, a9, a10, a11, a12);
}

void CKvMIDIInputPort::Wake() {
  if (wake_) SetEvent(wake_);
}

HRESULT CKvMIDIInputPort::Open() {
  state_ |= kMidiPortOpen;
  const LONG answer = Notify(35);
  if (answer < 0) {
    Close();
    return answer;
  }
  return S_OK;
}

HRESULT CKvMIDIInputPort::Close() {
  if ((state_ & (kMidiPortActive | kMidiPortOpen)) != (kMidiPortActive | kMidiPortOpen)) return S_FALSE;
  // The mixer's option 0x800 takes the long buffers back at close; otherwise
  // the device keeps them until the devices stop (or the port goes).
  const bool takeBack = !mixer_ || (static_cast<Mixer*>(mixer_)->ConfigFlags() & kMidiInCloseTakesBuffers);
  if (takeBack) ReleaseLongBuffers();
  state_ &= ~kMidiPortOpen;
  return Notify(36);
}

HRESULT CKvMIDIInputPort::CreateQueue() {
  if (!device_ || (state_ & (kMidiPortActive | kMidiPortOpen)) != (kMidiPortActive | kMidiPortOpen))
    return E_UNEXPECTED;
  if (state_ & kMidiPortQueue) return S_OK;
  const LONG asked = Notify(40);
  // Any answer but 0 declines the queue, yet the result is still S_OK: test kMidiPortQueue to
  // learn whether a queue exists.
  if (asked != 0) return S_OK;
  for (Slot& s : slots_) {
    s.state = kSlotWritable;
    s.buffer = new (std::nothrow) KvMidiInBuffer();
    if (!s.buffer) break;
    // Manual-reset and signalled from the start: the event stands for a writable slot, and waiting
    // on it does not use it up.
    s.free = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  }
  writeIndex_ = 0;
  readIndex_ = 0;
  wake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Set before the thread is made, because Dispatch ends as soon as it finds this bit clear.
  state_ |= kMidiPortQueue;
  timeout_ = INFINITE;
  thread_ = wake_ ? CreateThread(nullptr, 0, &CKvMIDIInputPort::DispatcherEntry, this, 0, nullptr) : nullptr;
  const LONG made = Notify(41);
  {
    PlatCriticalSectionLock hold(&lock_);
    activityWrite_ = activityRead_ = 0;
    activityUnread_ = 0;
  }
  if (made < 0 || !thread_) DestroyQueue();
  return S_OK;
}

void CKvMIDIInputPort::DestroyQueue() {
  // Clearing the bit and then waking makes Dispatch leave its loop; the join must finish before
  // the buffers and events are freed. Do not come here from the client's handling of messages 48
  // or 49: that runs on the dispatcher thread, which would wait for itself.
  state_ &= ~kMidiPortQueue;
  if (thread_) {
    Wake();
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
  }
  if (wake_) CloseHandle(wake_);
  wake_ = nullptr;
  for (Slot& s : slots_) {
    delete s.buffer;
    s.buffer = nullptr;
    if (s.free) CloseHandle(s.free);
    s.free = nullptr;
    s.state = 0;
  }
}

HRESULT CKvMIDIInputPort::Arm() {
  if (state_ & kMidiPortQueue) return S_OK;
  CreateQueue();
  const LONG answer = Notify(37);
  if (answer < 0) Disarm();
  return S_OK;
}

HRESULT CKvMIDIInputPort::Disarm() {
  if (!(state_ & (kMidiPortQueue | kMidiPortListening))) return S_OK;
  if (state_ & kMidiPortListening) StopListening();
  DestroyQueue();
  state_ &= ~(kMidiPortQueue | kMidiPortListening);
  Notify(38);
  return S_OK;
}

HRESULT CKvMIDIInputPort::AddLongBuffers() {
  if ((state_ & kMidiPortLongBuffers) || !device_) return S_OK;
  DWORD size = kLongBufferBytes, count = kLongBuffers;
  // The device gets a plain pointer to the port as its context, so it must be closed before the
  // port goes; the destructor does this through ReleaseLongBuffers.
  const HRESULT hr = device_->Open(longBuffers_, &size, &count, &CKvMIDIInputPort::DeviceEntry,
                                   reinterpret_cast<DWORD_PTR>(this));
  if (SUCCEEDED(hr)) state_ |= kMidiPortLongBuffers;
  return hr;
}

HRESULT CKvMIDIInputPort::ReleaseLongBuffers() {
  if (!(state_ & kMidiPortLongBuffers)) return S_OK;
  const HRESULT hr = device_->Close(longBuffers_);
  state_ &= ~kMidiPortLongBuffers;
  return hr;
}

HRESULT CKvMIDIInputPort::ReadyDevice() {
  if ((state_ & (kMidiPortInputStarted | kMidiPortReadied)) || !device_) return S_OK;
  const HRESULT hr = device_->Stop();
  if (hr == S_OK) state_ |= kMidiPortReadied;
  return hr;
}

HRESULT CKvMIDIInputPort::StartInput() {
  if ((state_ & kMidiPortInputStarted) || !device_) return S_OK;
  if (!(state_ & kMidiPortReadied)) {
    const HRESULT hr = ReadyDevice();
    // A success code other than S_OK did not ready the device. It becomes E_FAIL because Start
    // tests FAILED and would otherwise go on as if input ran.
    if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  }
  if (state_ & kMidiPortLongBuffers)
    for (BYTE* b : longBuffers_)
      if (b) device_->AddBuffer(b, kLongBufferBytes);
  const HRESULT hr = device_->Start();
  if (hr == S_OK) state_ |= kMidiPortInputStarted;
  state_ &= ~kMidiPortReadied;
  return hr;
}

HRESULT CKvMIDIInputPort::StopInput() {
  if (!(state_ & kMidiPortInputStarted)) return S_OK;
  // The timeout changes before the wake, so the dispatcher's next wait takes the new value and
  // polling ends.
  timeout_ = INFINITE;
  Wake();
  const HRESULT hr = device_->Reset();
  state_ &= ~(kMidiPortReadied | kMidiPortInputStarted);
  return hr;
}

HRESULT CKvMIDIInputPort::PrepareRecording(DWORD a, DWORD b, DWORD c, DWORD d) {
  if (state_ & kMidiPortRecording) return S_OK;
  Notify(42, 0, a, b, c, d);
  HRESULT hr = S_OK;
  if (!(state_ & (kMidiPortReadied | kMidiPortInputStarted))) hr = ReadyDevice();
  if (hr == S_OK) state_ |= kMidiPortRecording;
  Notify(43, 0, a, b, c, d);
  return hr;
}

HRESULT CKvMIDIInputPort::Start(int64_t time, DWORD value, const void* startRecord) {
  timeout_ = kMidiPortActiveTimeoutMs;
  // The callback's arguments may be 32 bits wide, so the time travels as two halves: 30000000000
  // (50 minutes) goes as low 4230196224 and high 6.
  const auto lo = static_cast<DWORD_PTR>(static_cast<uint64_t>(time) & 0xFFFFFFFFu);
  const auto hi = static_cast<DWORD_PTR>(static_cast<uint64_t>(time) >> 32);
  const auto rec = reinterpret_cast<DWORD_PTR>(startRecord);
  Notify(44, 0, lo, hi, value, rec);
  const HRESULT hr = StartInput();
  if (FAILED(hr)) return hr;
  Wake();
  const LONG answer = Notify(45, 0, lo, hi, value, rec);
  // The running bit goes up after the time base is set, because ShortMessage and LongMessage test
  // it before they use baseMs_ and baseTime_. The start record's position is 8 bytes at offset 32,
  // so a record needs at least 40 bytes.
  PlatCriticalSectionLock hold(&lock_);
  if (startRecord)
    std::memcpy(&baseTime_, static_cast<const BYTE*>(startRecord) + 32, 8);
  else
    baseTime_ = time;
  baseMs_ = KvGetMillisec();
  state_ = (state_ & ~kMidiPortRecording) | kMidiPortRunning;
  return answer;
}

HRESULT CKvMIDIInputPort::Stop(DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, DWORD_PTR d) {
  // With this bit up Passing is false, so writers give up, and the dispatcher seals no further
  // part-filled slot.
  state_ |= kMidiPortStopping;
  if (state_ & kMidiPortInputStarted) {
    timeout_ = INFINITE;
    Wake();
    const HRESULT hr = StopInput();
    if (FAILED(hr)) return hr;
  }
  {
    PlatCriticalSectionLock hold(&lock_);
    Wake();
    state_ &= ~(kMidiPortRecording | kMidiPortRunning);
  }
  Wake();
  Slot& current = slots_[writeIndex_ % kSlots];
  for (DWORD i = 0; i < kMidiPortStopWaits && current.free && current.state != kSlotWritable; ++i)
    WaitForSingleObject(current.free, kMidiPortWaitStepMs);
  // Every sealed slot is the dispatcher's until it hands it back: the flush
  // below must not empty a buffer its client is still reading.
  auto sealed = [this](const Slot& s) {
    PlatCriticalSectionLock hold(&lock_);
    return s.state == kSlotSealed;
  };
  for (Slot& s : slots_)
    for (DWORD i = 0; i < kMidiPortStopWaits && s.free && sealed(s); ++i) WaitForSingleObject(s.free, kMidiPortWaitStepMs);
  {
    PlatCriticalSectionLock hold(&lock_);
    for (Slot& s : slots_) {
      if (s.buffer) s.buffer->Flush();
      s.state = kSlotWritable;
      if (s.free) SetEvent(s.free);
    }
    // Both indexes return to 0 together, because the dispatcher follows the writer around the
    // ring. The client hears message 39 only after this reset.
    writeIndex_ = 0;
    readIndex_ = 0;
  }
  const LONG answer = Notify(39, 0, a, b, c, d);
  state_ &= ~kMidiPortStopping;
  return answer;
}

HRESULT CKvMIDIInputPort::Listen() {
  if (!(state_ & (kMidiPortActive | kMidiPortOpen))) return S_FALSE;
  state_ |= kMidiPortListening;
  // The dispatcher may be in an endless wait, so it is woken to pick up the 10 ms timeout. The
  // device is not started here.
  timeout_ = kMidiPortActiveTimeoutMs;
  Wake();
  return S_OK;
}

HRESULT CKvMIDIInputPort::StopListening() {
  state_ &= ~kMidiPortListening;
  return S_OK;
}

LONG CALLBACK CKvMIDIInputPort::DeviceEntry(IKvMIDIInput*, DWORD message, DWORD_PTR context, DWORD_PTR a,
                                            DWORD_PTR b, DWORD_PTR c, void* d, DWORD_PTR e) {
  return reinterpret_cast<CKvMIDIInputPort*>(context)->OnDeviceMessage(message, a, b, c, d, e);
}

LONG CKvMIDIInputPort::OnDeviceMessage(DWORD message, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3, void* p4,
                                       DWORD_PTR p5) {
  switch (message) {
    case 0:
    case 1:
    case 2:
    case MIM_OPEN:
    case MIM_CLOSE:
      return 0;
    case MIM_DATA:
      ShortMessage(static_cast<DWORD>(p1), static_cast<DWORD>(p2), true);
      return 0;
    case MIM_LONGDATA:
      // A long buffer that comes back with no bytes stops here and is not given to the device
      // again.
      if (p5) LongMessage(static_cast<DWORD>(p2), static_cast<DWORD>(p3), static_cast<const BYTE*>(p4),
                          static_cast<DWORD>(p5));
      return 0;
    case MIM_MOREDATA:
      ShortMessage(static_cast<DWORD>(p1), static_cast<DWORD>(p2), false);
      return 1;
    default:
      return 1;
  }
}

// A full buffer is sealed for the dispatcher and the next slot taken; the
// writer waits only when all four are sealed, waking the dispatcher as it
// waits. Nothing here allocates.
HRESULT CKvMIDIInputPort::PackWithRetry(bool structured, int64_t time, DWORD message, DWORD count,
                                        const BYTE* bytes) {
  // Five tries are enough to step over each of the four slots and come back to the first.
  for (DWORD attempts = 0; attempts <= kSlots; ++attempts) {
    Slot* slot = &slots_[writeIndex_ % kSlots];
    // The wait is done without the lock, which the dispatcher needs to hand a slot back. Stop and
    // the dispatcher also move the index, so it is read again after each wait and the slot is
    // checked again under the lock.
    while (slot->state != kSlotWritable) {
      if (!slot->free || !Passing()) return S_FALSE;
      if (WaitForSingleObject(slot->free, kMidiPortWaitStepMs) == WAIT_TIMEOUT) Wake();
      slot = &slots_[writeIndex_ % kSlots];
    }
    PlatCriticalSectionLock hold(&lock_);
    if (!Passing()) return S_FALSE;
    slot = &slots_[writeIndex_ % kSlots];
    if (!slot->buffer || slot->state != kSlotWritable) continue;
    // By the record layout a short message takes 20 bytes (a header of 16, then 3 padded to 4), so
    // a 16384-byte buffer holds 819 and the next one seals the slot.
    const HRESULT hr = structured ? slot->buffer->PackStructured(time, 0, message)
                                  : slot->buffer->PackUnstructured(time, 0, count, bytes);
    if (hr != E_OUTOFMEMORY) return hr;
    if (!slot->buffer->GetUsedBytes()) return hr;  // larger than an empty buffer: it never fits
    slot->state = kSlotSealed;
    ResetEvent(slot->free);
    Wake();
    writeIndex_ = (writeIndex_ + 1) % kSlots;
    Slot& next = slots_[writeIndex_];
    if (next.state == kSlotSealed) {
      if (next.free) ResetEvent(next.free);
      Wake();
    }
  }
  return E_OUTOFMEMORY;
}

void CKvMIDIInputPort::ShortMessage(DWORD message, DWORD stamp, bool full) {
  if (!Passing() || !(state_ & kMidiPortQueue)) return;
  if (!MidiInPasses(message)) return;
  // Milliseconds become units of 100 ns. While running, the port's own clock is used instead: with
  // baseTime_ at 50000000 (5 s), a message 250 ms after the start gets 52500000.
  int64_t time = static_cast<int64_t>(stamp) * 10000;
  if (full && (state_ & kMidiPortRunning)) {
    PlatCriticalSectionLock hold(&lock_);
    time = static_cast<int64_t>(KvGetMillisec() - baseMs_) * 10000 + baseTime_;
  }
  if (FAILED(PackWithRetry(true, time, message, 0, nullptr)) || !full) return;
  const DWORD status = message & 0xF0;
  // For notes the level is the velocity, so 64 gives about 0.5; other messages count as a fixed
  // 0.25 or so.
  const float level = (status == 0x90 || status == 0x80) ? static_cast<float>((message >> 16) & 0x7F) / 127.0f
                                                          : 32.0f / 127.0f;
  RecordActivity(level, KvGetMillisec());
}

void CKvMIDIInputPort::LongMessage(DWORD stamp, DWORD buffer, const BYTE* data, DWORD count) {
  // Long data is packed only while running; under plain listening the buffer just goes back. It is
  // returned after packing, since the device may then write into it again.
  const DWORD s = state_;
  if ((s & kMidiPortRunning) && !(s & kMidiPortStopping) && (s & kMidiPortQueue) && count && data) {
    // On the transport's line like a short message: the device's own stamp
    // would put a recorded system-exclusive message before the take began.
    (void)stamp;
    int64_t time = 0;
    {
      PlatCriticalSectionLock hold(&lock_);
      time = static_cast<int64_t>(KvGetMillisec() - baseMs_) * 10000 + baseTime_;
    }
    PackWithRetry(false, time, 0, count, data);
  }
  // The buffer goes back to the device in every case.
  if (buffer < kLongBuffers && longBuffers_[buffer]) device_->AddBuffer(longBuffers_[buffer], kLongBufferBytes);
}

void CKvMIDIInputPort::RecordActivity(float level, DWORD time) {
  PlatCriticalSectionLock hold(&lock_);
  // At 100 unread records new ones are dropped, so unread entries are not overwritten.
  if (activityUnread_ >= kActivityRecords) return;
  activity_[activityWrite_] = {level, 0, time};
  activityWrite_ = (activityWrite_ + 1) % kActivityRecords;
  ++activityUnread_;
}

HRESULT CKvMIDIInputPort::GetActivity(float* level, DWORD* flags) {
  if (level) *level = 0;
  float best = 0;
  DWORD bits = 0;
  {
    PlatCriticalSectionLock hold(&lock_);
    // Reading empties the ring: the answer is the peak since the last call, or 0 when nothing
    // came, so two meters on one port would take records from each other.
    while (activityUnread_ > 0) {
      const Activity& a = activity_[activityRead_];
      if (a.level > best) best = a.level;
      bits |= a.flags;
      activityRead_ = (activityRead_ + 1) % kActivityRecords;
      --activityUnread_;
    }
  }
  if (level) *level = best;
  if (flags) *flags = bits;
  lastLevel_ = best;
  lastFlags_ = bits;
  return S_OK;
}

DWORD WINAPI CKvMIDIInputPort::DispatcherEntry(void* self) {
  static_cast<CKvMIDIInputPort*>(self)->Dispatch();
  return 0;
}

void CKvMIDIInputPort::Dispatch() {
  while (state_ & kMidiPortQueue) {
    // The event is auto-reset and several wakes can merge into one, which is why the inner loop
    // goes on until it finds no sealed slot.
    WaitForSingleObject(wake_, timeout_);
    if (!(state_ & kMidiPortQueue)) break;
    const DWORD s = state_;
    if (!(s & (kMidiPortListening | kMidiPortRunning))) continue;
    if (!(s & kMidiPortStopping)) {
      PlatCriticalSectionLock hold(&lock_);
      Slot& slot = slots_[readIndex_];
      // With three events in slot 0 and both indexes at 0, the writer is moved on to slot 1, slot
      // 0 is sealed, delivered and emptied, and the reader then follows to 1.
      if (slot.buffer && slot.state != kSlotSealed && slot.buffer->GetUsedBytes()) {
        if (writeIndex_ == readIndex_) writeIndex_ = (writeIndex_ + 1) % kSlots;
        slot.state = kSlotSealed;
        ResetEvent(slot.free);
      }
    }
    while (slots_[readIndex_].state == kSlotSealed) {
      Slot& slot = slots_[readIndex_];
      ResetEvent(slot.free);
      const DWORD now = state_;
      const DWORD message =
          ((now & kMidiPortListening) && !(now & kMidiPortRunning)) ? kMidiMsgListenEvents : kMidiMsgPlayEvents;
      // Without a client (rendering) the events are dropped, not kept.
      Notify(message, reinterpret_cast<DWORD_PTR>(slot.buffer));
      // The lock is not held during the client's call, so the writer can go on filling other
      // slots. Emptying and marking happen under one lock, so no event lands behind those already
      // delivered.
      PlatCriticalSectionLock hold(&lock_);
      slot.buffer->Flush();
      slot.state = kSlotWritable;
      SetEvent(slot.free);
      readIndex_ = (readIndex_ + 1) % kSlots;
    }
  }
}

}  // namespace kvengine
