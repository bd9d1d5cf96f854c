// The ReWire host's event buffer (see rweventbuffer.h).
#include "softsynths/rewire/rweventbuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "softsynths/rewire/rwbinding.h"
#include "tarnk/core/errors/kvresult.h"

namespace {
// Converts 100 ns engine times to sample frames and keeps the packed MIDI sorted in the array
// handed to the drive-in block. Allocate comes first; then, before events are packed,
// SetFrameLimit, SetChannel and SetStartTime fix the range, the port and the zero point that
// PackShortMessage uses. Advance empties the list for the next block but keeps the array and those
// settings. Packing and Advance both write count_ through to the block.
constexpr double kRwEventBufferTicksPerSecond = 10000000.0;
constexpr DWORD kRwEventBufferNoteOn = 0x90;
constexpr DWORD kRwEventBufferNoteOff = 0x80;
}  // namespace

KvReWireEventBuffer::~KvReWireEventBuffer() { delete[] events_; }

HRESULT KvReWireEventBuffer_Allocate(KvReWireEventBuffer* buffer, DWORD capacity) {
  delete[] buffer->events_;
  buffer->events_ = new (std::nothrow) RwEvent[capacity]();
  if (!buffer->events_) {
    buffer->capacity_ = 0;
    return E_OUTOFMEMORY;
  }
  buffer->capacity_ = capacity;
  // The block has to be given the new array, since the one it may still point at was deleted
  // above.
  ReWire_InitDriveIn(buffer->block_, buffer->events_, capacity);
  buffer->count_ = 0;
  buffer->bus_ = kRwNoBus;
  buffer->channel_ = kRwNoChannel;
  return S_OK;
}

void KvReWireEventBuffer_SetFrameLimit(KvReWireEventBuffer* buffer, DWORD frames) {
  // At least 1, so that the clamp in PackShortMessage never gets an upper bound below 0.
  buffer->frameLimit_ = frames ? frames : 1;
}

const RwMidiEvent* KvReWireEventBuffer::GetEvent(DWORD index) const {
  // The pointer goes into the array itself, so a later pack can shift another event under it.
  return index < count_ ? reinterpret_cast<const RwMidiEvent*>(&events_[index]) : nullptr;
}

int64_t KvReWireEventBuffer::ToFrames(int64_t time) const {
  // 1000000 ticks at 44100 Hz give 4410 frames; without a rate pointer the result is 0.
  return std::llround(static_cast<double>(time) / kRwEventBufferTicksPerSecond * (rate_ ? *rate_ : 0));
}

HRESULT KvReWireEventBuffer::Advance(int64_t) {
  count_ = 0;
  block_->events.count = 0;
  latestOffset_ = 0;
  return S_OK;
}

HRESULT KvReWireEventBuffer::PackShortMessage(int64_t time, DWORD message, DWORD) {
  // S_FALSE is a success code: a full buffer drops the event without failing the caller.
  if (!events_ || count_ >= capacity_) return S_FALSE;
  // Both times are rounded to frames before the subtraction: at 44100 Hz a start of 100000 is
  // frame 441 and a time of 200000 is frame 882, so the offset is 441.
  int64_t offset = ToFrames(time) - baseFrame_;
  offset = std::clamp<int64_t>(offset, 0, static_cast<int64_t>(frameLimit_) - 1);

  DWORD status = message & 0xFF;
  DWORD data1 = (message >> 8) & 0x7F;
  DWORD data2 = (message >> 16) & 0x7F;
  // A note-on of velocity 0 is a note-off; the port's channel replaces the
  // message's.
  status = ((status & 0xF0) == kRwEventBufferNoteOn && data2 == 0) ? kRwEventBufferNoteOff : (status & 0xF0);
  RwMidiEvent e{};
  ReWire_InitMidiEvent(&e, bus_, channel_);
  e.frameOffset = static_cast<int32_t>(offset);
  e.status = static_cast<uint16_t>(status);
  e.data1 = static_cast<uint16_t>(data1);
  e.data2 = static_cast<uint16_t>(data2);

  // Searched from the end, past later events only: with offsets 0, 100 and 200, a new 100 goes to
  // index 2.
  DWORD at = count_;
  while (at > 0 && reinterpret_cast<const RwMidiEvent*>(&events_[at - 1])->frameOffset > e.frameOffset) --at;
  std::memmove(&events_[at + 1], &events_[at], (count_ - at) * sizeof(RwEvent));
  std::memcpy(&events_[at], &e, sizeof e);
  ++count_;
  block_->events.count = count_;
  // Kept in 100 ns units and not clamped, unlike the frame offset.
  if (time - baseTime_ >= latestOffset_) latestOffset_ = time - baseTime_;
  return S_OK;
}

HRESULT KvReWireEventBuffer::GetLastEventOffset(int64_t* out) {
  if (out) *out = latestOffset_;
  return KVS_NOTHINGTOPLAY;
}

HRESULT KvReWireEventBuffer::SetStartTime(int64_t time) {
  baseTime_ = time;
  baseFrame_ = ToFrames(time);
  return S_OK;
}

HRESULT KvReWireEventBuffer::GetStartTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = baseTime_;
  return S_OK;
}
