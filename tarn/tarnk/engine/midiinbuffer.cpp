/*
 * Stores timed MIDI messages back to back in a fixed buffer, each as a header plus bytes padded to
 * four, which Read walks in the order packed.
 */
#include "tarnk/engine/midiinbuffer.h"

#include <cstring>

namespace kvengine {

HRESULT KvMidiInBuffer::Pack(int64_t time, DWORD group, DWORD count, const BYTE* bytes) {
  const DWORD size = kMidiInRecordHeader + ((count + 3) & ~3u);
  // Checking count first keeps the rounding above from passing unnoticed if it wrapped.
  if (count > data_.size() || size > data_.size() - used_) return E_OUTOFMEMORY;
  BYTE* at = data_.data() + used_;
  std::memcpy(at, &time, 8);
  std::memcpy(at + 8, &group, 4);
  std::memcpy(at + 12, &count, 4);
  std::memcpy(at + kMidiInRecordHeader, bytes, count);
  std::memset(at + kMidiInRecordHeader + count, 0, size - kMidiInRecordHeader - count);
  used_ += size;
  return S_OK;
}

HRESULT KvMidiInBuffer::PackStructured(int64_t time, DWORD group, DWORD message) {
  // Low byte first: 0x403C90 is stored as 90 3C 40.
  const BYTE bytes[3] = {static_cast<BYTE>(message), static_cast<BYTE>(message >> 8), static_cast<BYTE>(message >> 16)};
  return Pack(time, group, 3, bytes);
}

HRESULT KvMidiInBuffer::PackUnstructured(int64_t time, DWORD group, DWORD count, const BYTE* bytes) {
  if (!bytes || !count) return E_INVALIDARG;
  return Pack(time, group, count, bytes);
}

// Start with offset 0; each call moves it to the next record. The bytes returned point into the
// buffer and are not copied.
bool KvMidiInBuffer::Read(DWORD& offset, Event& out) const {
  if (offset + kMidiInRecordHeader > used_) return false;
  const BYTE* at = data_.data() + offset;
  std::memcpy(&out.time, at, 8);
  std::memcpy(&out.group, at + 8, 4);
  std::memcpy(&out.count, at + 12, 4);
  out.bytes = at + kMidiInRecordHeader;
  offset += kMidiInRecordHeader + ((out.count + 3) & ~3u);
  return true;
}

}  // namespace kvengine
