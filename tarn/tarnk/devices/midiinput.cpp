/*
 * Runs one system MIDI input between the Windows callback and a client. Open allocates buffers and
 * headers, after which DeviceProc receives what the device sends. Short messages pass through
 * OnShortMessage to the client callback, the thru listeners and Pack, which fills buffers queued
 * with QueueBuffer; long messages fill buffers given to the system with AddBuffer. Buffers,
 * headers and write offsets are parallel lists sharing one index, and while the device runs lock_
 * guards the packing marks, the ring position and the listeners. Start, Stop, Reset and both
 * queueing calls need a successful Open first.
 */
#include "tarnk/devices/midiinput.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "tarnk/core/files/strhelpers.h"
#include "tarnk/core/startup/timebase.h"

namespace kvdevices {

namespace {

constexpr DWORD kMidiInMarkPacking = 0x8;  // in the packing ring
constexpr DWORD kMidiInMarkWriting = 0x4;  // records being written
constexpr DWORD kMidiInClientFlag = 0x1000;
constexpr DWORD kMidiInPropertyId = 0;
constexpr DWORD kMidiInPropertyClient = 257;

}  // namespace

CKvMMEMIDIIn::CKvMMEMIDIIn(UINT deviceId) : deviceId_(deviceId) { InitializeCriticalSection(&lock_); }

CKvMMEMIDIIn::~CKvMMEMIDIIn() {
  if (open_) {
    // Close wants an array to clear. An open input has at least two buffers, so data() is not null
    // here.
    std::vector<BYTE*> scratch(buffers_.size());
    Close(scratch.data());
  }
  DeleteCriticalSection(&lock_);
}

HRESULT CKvMMEMIDIIn::Init() {
  if (midiInGetDevCapsW(deviceId_, &caps_, sizeof caps_) != MMSYSERR_NOERROR) return S_FALSE;
  KvStrCopyN(name_, caps_.szPname, 32);
  return S_OK;
}

HRESULT CKvMMEMIDIIn::GetInfo(DWORD* record) {
  if (!record) return E_POINTER;
  // The four DWORDs are kept just as the client gave them; nothing else in this class reads them.
  std::memcpy(record, info_, sizeof info_);
  return S_OK;
}

HRESULT CKvMMEMIDIIn::SetInfo(const DWORD* record) {
  if (!record) return E_POINTER;
  std::memcpy(info_, record, sizeof info_);
  return S_OK;
}

HRESULT CKvMMEMIDIIn::SetProperty(DWORD id, const DWORD* value) {
  if (id != kMidiInPropertyClient) return E_NOTIMPL;
  if (!value) return E_POINTER;
  // Only bit 0x1000 is kept: a value of 0x1003 is stored, and later read back, as 0x1000.
  clientFlag_ = *value & kMidiInClientFlag;
  return S_OK;
}

HRESULT CKvMMEMIDIIn::GetProperty(DWORD id, DWORD* out) {
  if (!out) return E_POINTER;
  if (id == kMidiInPropertyId) {
    *out = deviceId_;
    return S_OK;
  }
  if (id == kMidiInPropertyClient) {
    *out = clientFlag_;
    return S_OK;
  }
  return E_NOTIMPL;
}

HRESULT CKvMMEMIDIIn::GetName(LPWSTR buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  if (length) KvStrCopyN(buffer, name_, static_cast<int>(length));
  return S_OK;
}

HRESULT CKvMMEMIDIIn::IsRealDevice(DWORD* out) {
  if (!out) return E_POINTER;
  *out = deviceId_ != MIDI_MAPPER ? 1 : 0;
  return S_OK;
}

LONG CKvMMEMIDIIn::Notify(DWORD message, DWORD_PTR a, DWORD_PTR b, DWORD_PTR c, void* d, DWORD_PTR e) {
  // The pointer is copied so that the test and the call use the same value. Without a callback the
  // result is 0, which Open and Close take as consent.
  KVMIDIINCALLBACK cb = callback_;
  return cb ? cb(this, message, context_, a, b, c, d, e) : 0;
}

// Prepared headers must be unprepared before this runs, because the system must not keep memory
// that is freed here.
void CKvMMEMIDIIn::FreeBuffers() {
  for (BYTE* b : buffers_) std::free(b);
  for (MIDIHDR* h : headers_) delete h;
  buffers_.clear();
  headers_.clear();
  writeAt_.clear();
  bufferSize_ = bufferCount_ = ringIndex_ = packing_ = 0;
}

HRESULT CKvMMEMIDIIn::Open(BYTE** buffers, DWORD* size, DWORD* count, KVMIDIINCALLBACK callback, DWORD_PTR context) {
  if (!buffers || !size || !count || !callback) return E_POINTER;
  if (open_) {
    MIDIDevice_ReportError(static_cast<MMRESULT>(-1), KVERR_DEVICEINUSE, TRUE, name_);
    return KVERR_DEVICEINUSE;
  }
  // A buffer must hold at least one record: packing writes whole records.
  if (*count < 2 || *size < sizeof(KvMidiInRecord)) return E_INVALIDARG;
  // Running out of memory part way is accepted as long as two buffers exist: if 8 are asked for
  // and the sixth fails, Open goes on with 5 and reports 5 through count.
  for (DWORD i = 0; i < *count; ++i) {
    BYTE* b = static_cast<BYTE*>(std::calloc(1, *size));
    auto* h = b ? new (std::nothrow) MIDIHDR() : nullptr;
    if (!h) {
      std::free(b);
      break;
    }
    buffers_.push_back(b);
    headers_.push_back(h);
  }
  if (buffers_.size() < 2) {
    FreeBuffers();
    return E_OUTOFMEMORY;
  }
  writeAt_.assign(buffers_.size(), 0);
  bufferSize_ = *size;
  bufferCount_ = static_cast<DWORD>(buffers_.size());
  // Set before midiInOpen, because MIM_OPEN arrives through DeviceProc, and Notify then needs the
  // callback and its context.
  callback_ = callback;
  context_ = context;
  open_ = true;
  ringIndex_ = 0;
  state_ = kMidiInStateOpen;
  // MIDI_IO_STATUS asks the driver to send MIM_MOREDATA too, which DeviceProc handles like
  // MIM_DATA.
  MMRESULT mm = midiInOpen(&handle_, deviceId_, reinterpret_cast<DWORD_PTR>(&CKvMMEMIDIIn::DeviceProc),
                           reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION | MIDI_IO_STATUS);
  if (mm != MMSYSERR_NOERROR) {
    FreeBuffers();
    callback_ = nullptr;
    open_ = false;
    state_ = 0;
    handle_ = nullptr;
    const HRESULT hr = MIDIDevice_ErrorToHResult(mm);
    MIDIDevice_ReportError(mm, hr, TRUE, name_);
    return hr;
  }
  for (DWORD i = 0; i < bufferCount_; ++i) {
    MIDIHDR* h = headers_[i];
    h->lpData = reinterpret_cast<LPSTR>(buffers_[i]);
    h->dwBufferLength = bufferSize_;
    h->dwUser = 0;
    mm = midiInPrepareHeader(handle_, h, sizeof(MIDIHDR));
    if (mm != MMSYSERR_NOERROR) {
      // Header i was not prepared, so only those below it are undone. Testing j before the
      // decrement ends the unsigned loop at 0 and skips it altogether when i is 0.
      for (DWORD j = i; j-- > 0;) midiInUnprepareHeader(handle_, headers_[j], sizeof(MIDIHDR));
      state_ = kMidiInStateClosing;
      midiInClose(handle_);
      handle_ = nullptr;
      state_ = 0;
      FreeBuffers();
      callback_ = nullptr;
      open_ = false;
      const HRESULT hr = MIDIDevice_ErrorToHResult(mm);
      MIDIDevice_ReportError(mm, hr, TRUE, name_);
      return hr;
    }
  }
  *size = bufferSize_;
  *count = bufferCount_;
  for (DWORD i = 0; i < bufferCount_; ++i) buffers[i] = buffers_[i];
  ringIndex_ = packing_ = 0;
  // The client can refuse the open with a nonzero answer.
  if (Notify(KVMIDI_NOTICE_OPEN, 0, 0, 0, nullptr, 0) != 0) {
    std::vector<BYTE*> scratch(bufferCount_);
    Close(scratch.data());
    // FreeBuffers sets bufferCount_ to 0 during Close, so the loop is bounded by the count already
    // stored for the caller.
    for (DWORD i = 0; i < *count; ++i) buffers[i] = nullptr;
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT CKvMMEMIDIIn::Close(BYTE** buffers) {
  if (!open_) return KVERR_NOTENABLED;
  if (!buffers) return E_POINTER;
  // A nonzero answer refuses the close. It is asked for before anything is torn down, so a refused
  // input keeps its device and buffers.
  if (Notify(KVMIDI_NOTICE_CLOSE, 0, 0, 0, nullptr, 0) != 0) return E_UNEXPECTED;
  {
    PlatCriticalSectionLock hold(&lock_);
    for (DWORD i = 0; i < bufferCount_; ++i) {
      buffers[i] = nullptr;
      headers_[i]->dwUser = 0;
      MMRESULT mm = midiInUnprepareHeader(handle_, headers_[i], sizeof(MIDIHDR));
      if (mm == MIDIERR_STILLPLAYING) {
        midiInReset(handle_);
        midiInUnprepareHeader(handle_, headers_[i], sizeof(MIDIHDR));
      }
    }
    packing_ = 0;
  }
  state_ = kMidiInStateClosing;
  // The device does not close while it still holds queued buffers; a reset makes it return them
  // before the second try.
  if (midiInClose(handle_) == MIDIERR_STILLPLAYING) {
    midiInReset(handle_);
    midiInClose(handle_);
  }
  PlatCriticalSectionLock hold(&lock_);
  // The callback and the buffers go only after midiInClose, since MIM_CLOSE still passes through
  // Notify and the device must be finished with the memory.
  handle_ = nullptr;
  state_ = 0;
  callback_ = nullptr;
  context_ = 0;
  open_ = false;
  FreeBuffers();
  return S_OK;
}

HRESULT CKvMMEMIDIIn::Start() {
  if (!open_) return KVERR_NOTENABLED;
  state_ = kMidiInStateRunning;
  // Set before the device starts, because OnShortMessage subtracts it from the first message on.
  startTime_ = KvGetMillisec();
  return MIDIDevice_ErrorToHResult(midiInStart(handle_));
}

HRESULT CKvMMEMIDIIn::Stop() {
  if (!open_) return KVERR_NOTENABLED;
  const HRESULT hr = MIDIDevice_ErrorToHResult(midiInStop(handle_));
  PlatCriticalSectionLock hold(&lock_);
  // Gives back the buffer being filled, even with few records or none in it. Packing buffers
  // queued behind it stay queued.
  if (packing_ && (headers_[ringIndex_]->dwUser & kMidiInMarkPacking)) Complete(ringIndex_);
  return hr;
}

HRESULT CKvMMEMIDIIn::Reset() {
  if (!open_) return KVERR_NOTENABLED;
  // Runs before the lock is taken: the system returns its long buffers through DeviceProc, which
  // needs the lock to look up their index.
  const HRESULT hr = MIDIDevice_ErrorToHResult(midiInReset(handle_));
  PlatCriticalSectionLock hold(&lock_);
  // Goes at most once round the ring and stops early when no packing buffer is left. The bound
  // also ends the loop if the client queues buffers again from its callback.
  for (DWORD n = 0; n < bufferCount_ && packing_; ++n) {
    const DWORD i = ringIndex_;
    if (headers_[i]->dwUser & kMidiInMarkPacking)
      Complete(i);  // moves the ring index on
    else
      ringIndex_ = (ringIndex_ + 1) % bufferCount_;
  }
  return hr;
}

// The index found also serves headers_ and writeAt_. Callers hold lock_ and turn -1, the result
// for a null or foreign pointer, into E_INVALIDARG.
int CKvMMEMIDIIn::FindHeader(const BYTE* data) const {
  for (size_t i = 0; i < buffers_.size(); ++i)
    if (buffers_[i] == data) return static_cast<int>(i);
  return -1;
}

// The packing marks live in dwUser, which the system leaves to the caller;
// dwFlags stays the system's (MHDR_INQUEUE while the driver holds a buffer).
HRESULT CKvMMEMIDIIn::QueueBuffer(BYTE* data, DWORD size) {
  if (!open_) return KVERR_NOTENABLED;
  PlatCriticalSectionLock hold(&lock_);
  if (packing_ >= bufferCount_) return E_UNEXPECTED;
  const int i = FindHeader(data);
  if (i < 0) return E_INVALIDARG;
  MIDIHDR* h = headers_[static_cast<size_t>(i)];
  if ((h->dwFlags & MHDR_INQUEUE) || (h->dwUser & (kMidiInMarkWriting | kMidiInMarkPacking))) return E_ACCESSDENIED;
  // Never more than Open allocated. With buffers of 256 bytes, a size of 1000 becomes 256, or 16
  // records, while a size of 100 holds 6 records and leaves 4 bytes over.
  h->dwBufferLength = std::min(size, bufferSize_);
  if (h->dwBufferLength < sizeof(KvMidiInRecord)) return E_INVALIDARG;
  h->dwUser = kMidiInMarkPacking;
  h->dwBytesRecorded = 0;
  // The first slot starts as an empty record carrying the buffer's index; Pack overwrites it with
  // the first message.
  const KvMidiInRecord first{0, static_cast<DWORD>(i), 0, 0};
  std::memcpy(buffers_[static_cast<size_t>(i)], &first, sizeof first);
  writeAt_[static_cast<size_t>(i)] = 0;
  ++packing_;
  return S_OK;
}

HRESULT CKvMMEMIDIIn::AddBuffer(BYTE* data, DWORD size) {
  if (!open_) return KVERR_NOTENABLED;
  MIDIHDR* h = nullptr;
  {
    PlatCriticalSectionLock hold(&lock_);
    const int i = FindHeader(data);
    if (i < 0) return E_INVALIDARG;
    h = headers_[static_cast<size_t>(i)];
    // A buffer in the packing ring would get records and system-exclusive
    // bytes at once.
    if ((h->dwFlags & MHDR_INQUEUE) || (h->dwUser & (kMidiInMarkWriting | kMidiInMarkPacking)))
      return E_ACCESSDENIED;
    h->dwBufferLength = std::min(size, bufferSize_);
  }
  state_ = kMidiInStateRunning;
  // A buffer given to the system carries no mark in dwUser; MHDR_INQUEUE, set by the system, is
  // what keeps QueueBuffer from taking it as well.
  return MIDIDevice_ErrorToHResult(midiInAddBuffer(handle_, h, sizeof(MIDIHDR)));
}

HRESULT CKvMMEMIDIIn::AddListener(IKvMIDIOutPort* listener) {
  if (!listener) return E_POINTER;
  PlatCriticalSectionLock hold(&lock_);
  // No reference is taken, so a listener has to be removed before it is destroyed. Adding it twice
  // changes nothing, so one removal is enough.
  if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) listeners_.push_back(listener);
  return S_OK;
}

HRESULT CKvMMEMIDIIn::RemoveListener(IKvMIDIOutPort* listener) {
  PlatCriticalSectionLock hold(&lock_);
  auto it = std::find(listeners_.begin(), listeners_.end(), listener);
  if (it == listeners_.end()) return S_FALSE;
  listeners_.erase(it);
  return S_OK;
}

// Hands a packing buffer back to the client; Pack, Stop and Reset call it with lock_ held. The
// marks and the count are settled before Notify, so the client can queue the same buffer again
// from inside its callback, as a critical section lets its own thread in again. The ring position
// wraps: with 4 buffers, 3 is followed by 0.
void CKvMMEMIDIIn::Complete(DWORD index) {
  MIDIHDR* h = headers_[index];
  h->dwUser = 0;
  h->dwFlags |= MHDR_DONE;
  ringIndex_ = (ringIndex_ + 1) % bufferCount_;
  if (packing_) --packing_;
  Notify(KVMIDI_NOTICE_BUFFERDONE, 0, 0, index, buffers_[index], h->dwBytesRecorded);
}

// Adds one message to the current packing buffer, under the lock OnShortMessage holds. The search
// starts at ringIndex_ and moves it on to the next buffer marked for packing. If none is queued
// the message is not stored, though the client has already had it through Notify.
void CKvMMEMIDIIn::Pack(DWORD message, DWORD stamp) {
  if (!packing_) return;
  DWORD i = ringIndex_;
  bool found = false;
  for (DWORD n = 0; n < bufferCount_; ++n) {
    if (headers_[ringIndex_]->dwUser & kMidiInMarkPacking) {
      i = ringIndex_;
      found = true;
      break;
    }
    ringIndex_ = (ringIndex_ + 1) % bufferCount_;
  }
  if (!found) return;
  MIDIHDR* h = headers_[i];
  h->dwUser |= kMidiInMarkWriting;
  BYTE* at = buffers_[i] + writeAt_[i];
  const KvMidiInRecord record{stamp, i, message, 0};
  std::memcpy(at, &record, sizeof record);
  // For a packing buffer this counts records, not bytes, and Notify reports it that way. A 64-byte
  // buffer takes 4: after the third record the offset moves to 48, and the fourth completes the
  // buffer.
  ++h->dwBytesRecorded;
  if (h->dwBytesRecorded < h->dwBufferLength / sizeof(KvMidiInRecord)) {
    writeAt_[i] += sizeof(KvMidiInRecord);
    // Blanks the slot after the newest record, so that old contents of a reused buffer do not pass
    // for another message.
    const KvMidiInRecord next{0, i, 0, 0};
    std::memcpy(buffers_[i] + writeAt_[i], &next, sizeof next);
  } else {
    Complete(i);
  }
}

void CKvMMEMIDIIn::OnShortMessage(UINT notice, DWORD message, DWORD stamp) {
  // The client hears of each short message first and outside the lock, echoes included; an echo is
  // kept only from the listeners and is still packed.
  Notify(notice, message, stamp, 0, nullptr, KvGetMillisec() - startTime_);
  PlatCriticalSectionLock hold(&lock_);
  if (!listeners_.empty() && !TakeThruEcho(message, stamp)) {
    // Noted before it leaves: a loop may bring it back at once.
    thruSent_[thruNext_] = {message & 0xFFFFFFu, stamp, listeners_.size()};
    thruNext_ = (thruNext_ + 1) % std::size(thruSent_);
    // Sending under lock_ makes a RemoveListener call on another thread wait until the loop is
    // done.
    for (IKvMIDIOutPort* l : listeners_) l->SendShortMessage(message, stamp);
  }
  Pack(message, stamp);
  lastStamp_ = stamp;
}

// A message thru sent within the echo time is its own copy coming back;
// each copy sent answers for one return. Real-time bytes (clock, active
// sensing) repeat fast by nature and get a shorter time.
bool CKvMMEMIDIIn::TakeThruEcho(DWORD message, DWORD stamp) {
  constexpr DWORD kEchoMs = 50, kRealTimeEchoMs = 5;
  message &= 0xFFFFFFu;
  // Status bytes from 0xF8 up are the real-time messages. A clock sent at 1000 and seen again at
  // 1004 is an echo, at 1020 a new one; a note counts as an echo up to 1050.
  const DWORD window = (message & 0xFFu) >= 0xF8u ? kRealTimeEchoMs : kEchoMs;
  for (ThruSent& sent : thruSent_) {
    // The unsigned difference stays right when the stamps wrap past zero, and a stamp earlier than
    // the stored one gives a huge value that does not match.
    if (!sent.copies || sent.message != message || stamp - sent.stamp > window) continue;
    // With two listeners, the first two returns are held back and a third is passed on.
    --sent.copies;
    return true;
  }
  return false;
}

void CALLBACK CKvMMEMIDIIn::DeviceProc(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
  auto* self = reinterpret_cast<CKvMMEMIDIIn*>(instance);
  switch (message) {
    case MIM_OPEN:
    case MIM_CLOSE:
      self->Notify(message, 0, 0, 0, nullptr, 0);
      break;
    // A burst arrives as MIM_MOREDATA: those messages are packed too, or
    // the packing buffers would lose exactly the busiest input.
    case MIM_DATA:
    case MIM_MOREDATA:
      self->OnShortMessage(message, static_cast<DWORD>(p1), static_cast<DWORD>(p2));
      break;
    case MIM_LONGDATA:
    case MIM_LONGERROR: {
      auto* h = reinterpret_cast<MIDIHDR*>(p1);
      DWORD index = 0;
      {
        PlatCriticalSectionLock hold(&self->lock_);
        for (size_t i = 0; i < self->headers_.size(); ++i)
          if (self->headers_[i] == h) index = static_cast<DWORD>(i);
      }
      // The index tells the client which buffer came back, and here the size is in bytes. The lock
      // is already released when the client is called.
      self->Notify(message, 0, p2, index, h->lpData, h->dwBytesRecorded);
      break;
    }
    case MIM_ERROR:
      self->Notify(MIM_ERROR, p1, p2, 0, nullptr, 0);
      break;
    default:
      break;
  }
}

}  // namespace kvdevices
