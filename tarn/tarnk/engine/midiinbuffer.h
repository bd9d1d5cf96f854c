// An event buffer of a MIDI input port: timed short messages and timed
// bytes packed one after another into a fixed block, read by the program
// during the port's notice and then emptied. Nothing allocates once made.
//
// Record layout (little-endian, each record padded to 4 bytes):
//   i64 time (100 ns), u32 channel group, u32 byte count, then the bytes;
//   a short message has byte count 3 and carries the packed message word.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"
#include "tarnk/kvapi.h"

namespace kvengine {

inline constexpr DWORD kMidiInBufferBytes = 16384;
inline constexpr DWORD kMidiInRecordHeader = 16;

class KVAPI KvMidiInBuffer {
 public:
  explicit KvMidiInBuffer(DWORD capacity = kMidiInBufferBytes) : data_(capacity) {}
  // E_OUTOFMEMORY when the record does not fit.
  HRESULT PackStructured(int64_t time, DWORD group, DWORD message);
  HRESULT PackUnstructured(int64_t time, DWORD group, DWORD count, const BYTE* bytes);
  DWORD GetUsedBytes() const { return used_; }
  void Flush() { used_ = 0; }
  const BYTE* Data() const { return data_.data(); }

  // Walks the records: false at the end.
  struct Event {
    int64_t time;
    DWORD group;
    DWORD count;
    const BYTE* bytes;
  };
  bool Read(DWORD& offset, Event& out) const;

 private:
  HRESULT Pack(int64_t time, DWORD group, DWORD count, const BYTE* bytes);
  std::vector<BYTE> data_;
  DWORD used_ = 0;
};

}  // namespace kvengine
