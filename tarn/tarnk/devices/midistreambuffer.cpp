/*
 * Collects short and long MIDI events at absolute times and turns them into one block that a
 * stream output can play. Both add calls check for room and pass on to Insert, which converts the
 * time with the tick length from SetTiming and finds the record's place. Send rewrites the ticks
 * as deltas in place and gives the buffer to its owner. The absolute ticks are then gone, so Reset
 * has to come before further adds or another Send.
 */
#include "tarnk/devices/midistreambuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "tarnk/devices/midioutput.h"

namespace kvdevices {

CKvMIDIStreamBuffer* CKvMIDIStreamBuffer::Create(CKvMMEMIDIOut* owner, DWORD capacity) {
  if (capacity < kMidiStreamBufferMinimum) capacity = kMidiStreamBufferMinimum;
  // The stream header sits behind the events, suitably aligned.
  const size_t headerAt = (capacity + alignof(MIDIHDR) - 1) / alignof(MIDIHDR) * alignof(MIDIHDR);
  auto* memory = static_cast<BYTE*>(std::calloc(1, headerAt + sizeof(MIDIHDR)));
  if (!memory) return nullptr;
  auto* b = new (std::nothrow) CKvMIDIStreamBuffer(owner, memory, capacity);
  // No destructor runs for an object that was not made, so the block is freed here.
  if (!b) std::free(memory);
  return b;
}

CKvMIDIStreamBuffer::CKvMIDIStreamBuffer(CKvMMEMIDIOut* owner, BYTE* memory, DWORD capacity)
    : owner_(owner), data_(memory), capacity_(capacity) {
  // The same rounding as in Create, which sized the block from it: another offset could put the
  // header over the events or past the end.
  const size_t headerAt = (capacity + alignof(MIDIHDR) - 1) / alignof(MIDIHDR) * alignof(MIDIHDR);
  header_ = new (memory + headerAt) MIDIHDR();
  header_->lpData = reinterpret_cast<LPSTR>(data_);
  header_->dwBufferLength = capacity_;
}

CKvMIDIStreamBuffer::~CKvMIDIStreamBuffer() {
  std::free(data_);
  owner_.Reset();
}

HRESULT CKvMIDIStreamBuffer::GetClassId(CLSID* out) {
  if (!out) return E_POINTER;
  *out = CLSID_KvMIDIStreamBuffer;
  return S_OK;
}

// Ticks are worked out as events are added, so a change here does not move events already held.
// The defaults give 500000 / 240 * 10 = 20833.33 units of 100 ns per tick.
void CKvMIDIStreamBuffer::SetTiming(DWORD division, DWORD tempo) {
  division_ = division ? division : 240;
  tempo_ = tempo ? tempo : 500000;
  tickLength_ = static_cast<double>(tempo_) / division_ * 10.0;
}

HRESULT CKvMIDIStreamBuffer::Reset(DWORD, DWORD) {
  earliest_ = INT64_MAX;
  lastTime_ = endSet_ && endTime_ > latest_ ? endTime_ : latest_;
  // An empty buffer keeps the tick of its last filled round.
  if (count_) lastEventTick_ = lastTick_;
  endSet_ = false;
  endTime_ = 0;
  latest_ = 0;
  lastTick_ = 0;
  used_ = 0;
  count_ = 0;
  header_->dwBytesRecorded = 0;
  return S_OK;
}

DWORD CKvMIDIStreamBuffer::RecordBytes(DWORD event) {
  if (!(event & MEVT_F_LONG)) return kMidiEventBytes;
  // The length is rounded up to four: 5 bytes take 8, for a record of 20.
  return kMidiEventBytes + ((MEVT_EVENTPARM(event) + 3) & ~3u);
}

// Before sending, a record's delta field holds its absolute tick. A record
// goes in front of the first one with a later tick, so equal ticks keep
// the order they were added in.
HRESULT CKvMIDIStreamBuffer::Insert(int64_t time, DWORD event, const BYTE* bytes, DWORD length) {
  const DWORD size = RecordBytes(event);
  if (time < baseTime_) time = baseTime_;
  const double ticksD = static_cast<double>(time) / tickLength_;
  // Fractions are cut off: time 30000 at the default tick length is 1.44, so tick 1. Ticks beyond
  // 32 bits are held at the top value.
  const DWORD tick = ticksD <= 0 ? 0 : ticksD >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(ticksD);
  DWORD at = used_;
  // Only a tick below the highest one needs the walk, which is then sure to meet a later record.
  if (count_ && tick < lastTick_) {
    for (DWORD off = 0; off < used_;) {
      DWORD t, e;
      std::memcpy(&t, data_ + off, 4);
      std::memcpy(&e, data_ + off + 8, 4);
      if (t > tick) {
        at = off;
        break;
      }
      off += RecordBytes(e);
    }
    std::memmove(data_ + at + size, data_ + at, used_ - at);
  } else {
    lastTick_ = tick;
  }
  const DWORD record[3] = {tick, 0, event};
  std::memcpy(data_ + at, record, sizeof record);
  if (length) {
    std::memcpy(data_ + at + kMidiEventBytes, bytes, length);
    std::memset(data_ + at + kMidiEventBytes + length, 0, size - kMidiEventBytes - length);
  }
  used_ += size;
  ++count_;
  if (time < earliest_) earliest_ = time;
  if (time > latest_) latest_ = time;
  return S_OK;
}

HRESULT CKvMIDIStreamBuffer::AddShortEvent(int64_t time, DWORD event, DWORD) {
  if (used_ + kMidiEventBytes >= capacity_) return S_FALSE;
  // A short message needs its status byte.
  if (((event >> 24) & 0x3F) == MEVT_SHORTMSG && !(event & MEVT_F_LONG) && !(event & 0x80)) return S_OK;
  return Insert(time, event, nullptr, 0);
}

HRESULT CKvMIDIStreamBuffer::AddLongEvent(int64_t time, DWORD length, const BYTE* data, DWORD) {
  if (length == 0) return E_INVALIDARG;
  if (!data) return E_POINTER;
  // The length shares its DWORD with the event type and has 24 bits. Testing that first also keeps
  // the rounding from overflowing.
  if (length > 0xFFFFFF || kMidiEventBytes + ((length + 3) & ~3u) > capacity_ - used_) return S_FALSE;
  return Insert(time, MEVT_F_LONG | length, data, length);
}

HRESULT CKvMIDIStreamBuffer::Send(int64_t reference) {
  if (!count_) return S_FALSE;
  DWORD before = 0;
  if (reference < 0 && previous_) {
    // The stream stands on the last event it was given, not on the end
    // time the previous buffer declared: counting from that end would play
    // every event of this buffer early by the gap between the two.
    before = previous_->LastEventTick();
  } else {
    if (reference < 0) reference = baseTime_;
    const double refD = static_cast<double>(reference) / tickLength_;
    before = refD <= 0 ? 0 : static_cast<DWORD>(refD);
  }
  for (DWORD off = 0; off < used_;) {
    DWORD t, e;
    std::memcpy(&t, data_ + off, 4);
    std::memcpy(&e, data_ + off + 8, 4);
    // Counting from 100, ticks 120, 120 and 150 become 20, 0 and 30. A tick already passed gives 0
    // and does not set the count back.
    const DWORD delta = t > before ? t - before : 0;
    std::memcpy(data_ + off, &delta, 4);
    if (t > before) before = t;
    off += RecordBytes(e);
  }
  header_->dwBytesRecorded = used_;
  return owner_ ? owner_->StreamOut(this) : S_OK;
}

HRESULT CKvMIDIStreamBuffer::GetSpan(int64_t* out) {
  if (!out) return E_POINTER;
  *out = requestedSpan_;
  return S_OK;
}

HRESULT CKvMIDIStreamBuffer::SetBaseTime(int64_t time) {
  baseTime_ = time;
  return S_OK;
}

HRESULT CKvMIDIStreamBuffer::GetBaseTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = baseTime_;
  return S_OK;
}

HRESULT CKvMIDIStreamBuffer::SetEndTime(int64_t time) {
  endTime_ = time;
  endSet_ = true;
  return S_OK;
}

HRESULT CKvMIDIStreamBuffer::GetEndTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = endSet_ ? endTime_ : -1;
  return endSet_ ? S_OK : S_FALSE;
}

}  // namespace kvdevices
