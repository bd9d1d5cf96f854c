// The VST instrument host's event buffer.
#include "softsynths/vstsynths/vstievents.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace kvvsti {
namespace {

// Queues short MIDI messages as VST events sorted by frame offset from the current start time.
// PackShortMessage takes a record and inserts a pointer to it, and Advance drops the events a
// block has passed and moves the rest closer. One allocation holds the header, the pointers and
// the records, so sorting shifts pointers and the records stay put. The sample rate and block
// length should be set before packing, since offsets and the due count are worked out from them at
// that moment.
constexpr DWORD kVstiEvMinBytes = 1024;
constexpr DWORD kVstiEvRecordBytes = 32;
constexpr double kVstiEvUnitsPerSecond = 1e7;

}  // namespace

CKvVstiEventBuffer::~CKvVstiEventBuffer() { std::free(block_); }

HRESULT CKvVstiEventBuffer::Allocate(DWORD capacityBytes) {
  std::free(block_);
  block_ = nullptr;
  records_ = nullptr;
  capacity_ = 0;
  if (capacityBytes < kVstiEvMinBytes) return S_OK;
  const DWORD count = capacityBytes / kVstiEvRecordBytes;
  // Header, pointer array (with the two the header declares), records.
  const size_t head = offsetof(VstEvents, events) + (count + 2) * sizeof(VstMidiEvent*);
  void* memory = std::calloc(1, head + count * sizeof(VstMidiEvent));
  if (!memory) return S_OK;  // a buffer that accepts nothing
  block_ = static_cast<VstEvents*>(memory);
  records_ = reinterpret_cast<VstMidiEvent*>(static_cast<char*>(memory) + head);
  capacity_ = count;
  Clear();
  return S_OK;
}

void CKvVstiEventBuffer::SetBlockFrames(int32_t frames) {
  blockFrames_ = frames;
  queued_ = 0;
  if (block_) block_->numEvents = 0;
}

void CKvVstiEventBuffer::Clear() {
  queued_ = 0;
  used_ = 0;
  lastOffset_ = 0;
  if (block_) block_->numEvents = 0;
}

// Durations are in 100 ns units: 60000 at 44100 Hz is 264.6 frames, rounded to 265. The upper
// limit keeps the cast in range.
int32_t CKvVstiEventBuffer::FramesFor(int64_t duration) const {
  const double frames = std::nearbyint(static_cast<double>(duration) / kVstiEvUnitsPerSecond * rate_);
  return frames > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(frames);
}

HRESULT CKvVstiEventBuffer::PackShortMessage(int64_t time, DWORD message, DWORD) {
  // Passed records come back only when the queue empties.
  if (!block_ || used_ >= capacity_) return S_FALSE;
  VstMidiEvent* e = &records_[used_++];
  std::memset(e, 0, sizeof *e);
  e->type = kVstMidiType;
  e->byteSize = kVstMidiEventByteSize;
  // The message holds status, first and second data byte from the low end: 0x643C90 becomes 90,
  // 3C, 64. Data bytes are cut to 7 bits.
  e->midiData[0] = static_cast<uint8_t>(message & 0xFF);
  e->midiData[1] = static_cast<uint8_t>((message >> 8) & 0x7F);
  e->midiData[2] = static_cast<uint8_t>((message >> 16) & 0x7F);
  const int64_t offset = time - start_;
  // An event at or before the start time is late and plays at frame 0.
  e->deltaFrames = offset > 0 ? FramesFor(offset) : 0;
  VstMidiEvent** list = block_->events;
  int32_t at = queued_;
  // Behind every event not later than it: equal times keep packing order.
  while (at > 0 && list[at - 1]->deltaFrames > e->deltaFrames) {
    list[at] = list[at - 1];
    --at;
  }
  list[at] = e;
  ++queued_;
  // The due events form the front of the sorted queue, so a count is enough to mark them.
  if (e->deltaFrames < blockFrames_) ++block_->numEvents;
  lastOffset_ = offset;
  return S_OK;
}

HRESULT CKvVstiEventBuffer::Advance(int64_t duration) {
  // No forward step means a restart: the queue is dropped and the start time stays.
  if (duration <= 0) {
    Clear();
    return S_OK;
  }
  start_ += duration;
  if (!block_) return S_OK;
  const int32_t frames = FramesFor(duration);
  VstMidiEvent** list = block_->events;
  int32_t first = 0;
  while (first < queued_ && list[first]->deltaFrames < frames) ++first;
  if (first == queued_) {
    Clear();
    return S_OK;
  }
  const int32_t left = queued_ - first;
  std::memmove(list, list + first, static_cast<size_t>(left) * sizeof *list);
  queued_ = left;
  int32_t due = 0;
  for (int32_t i = 0; i < left; ++i) {
    const int32_t d = list[i]->deltaFrames - frames;
    list[i]->deltaFrames = d > 0 ? d : 0;
    // The test due == i counts just the unbroken run of due events at the front. After 265 frames,
    // an event at 300 moves to 35.
    if (list[i]->deltaFrames < blockFrames_ && due == i) ++due;
  }
  block_->numEvents = due;
  return S_OK;
}

HRESULT CKvVstiEventBuffer::GetLastEventOffset(int64_t* out) {
  if (out) *out = lastOffset_;
  return KVS_NOTHINGTOPLAY;
}

HRESULT CKvVstiEventBuffer::SetStartTime(int64_t time) {
  start_ = time;
  return S_OK;
}

HRESULT CKvVstiEventBuffer::GetStartTime(int64_t* out) {
  if (!out) return E_POINTER;
  *out = start_;
  return S_OK;
}

}  // namespace kvvsti
