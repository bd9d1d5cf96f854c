// Helpers of the MIDI tests: events in their stored form, a stream held for
// a test, its merged reading as a list, and memory streams.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "midi4/midistream.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"
#include "tarnk/core/errors/kvresult.h"

namespace miditest {

// An event's record with a long message's bytes behind it.
struct Ev {
  // 32 zeroed bytes are the 28 before a long message's data plus room for 4 of data. The vector
  // owns them, so a copied Ev is independent, but pointers from get() and rec() die when it is
  // resized.
  std::vector<BYTE> bytes = std::vector<BYTE>(32, 0);
  const tKVMIDIEVENT* get() const { return reinterpret_cast<const tKVMIDIEVENT*>(bytes.data()); }
  tKVMIDIEVENT* rec() { return reinterpret_cast<tKVMIDIEVENT*>(bytes.data()); }
};

inline Ev Short(DWORD time, BYTE status, BYTE d1 = 0, BYTE d2 = 0, DWORD duration = 0) {
  Ev e;
  e.rec()->time = time;
  // Status in the low byte, then the two data bytes: 0x90, 69, 100 gives 0x00644590.
  e.rec()->message = status | d1 << 8 | d2 << 16;
  e.rec()->duration = duration;
  return e;
}

// A short message word.
inline DWORD Msg(BYTE status, BYTE d1, BYTE d2 = 0) { return status | d1 << 8 | static_cast<DWORD>(d2) << 16; }

inline Ev Long(DWORD time, std::vector<BYTE> data) {
  Ev e;
  // The data starts at byte 28 and gets at least 4 bytes: 3 bytes of data make a record of 32, and
  // 10 make one of 38. The resize comes before any rec() call because it can move the buffer.
  e.bytes.resize(28 + std::max<size_t>(data.size(), 4), 0);
  e.rec()->time = time;
  e.rec()->message = KVMIDIMSG_LONG | static_cast<DWORD>(data.size());
  std::memcpy(e.bytes.data() + 28, data.data(), data.size());
  return e;
}

class Stream {
 public:
  // If creation fails, the check is recorded and s_ may stay null, which is why the destructor
  // tests it.
  Stream() { EXPECT_EQ(CKvMidiStream::CreateEmpty(&s_), S_OK); }
  ~Stream() {
    if (s_) s_->Release();
  }
  CKvMidiStream* operator->() const { return s_; }
  CKvMidiStream* get() const { return s_; }
  // Null if GetBlock gives no block. Kinds reads through the result unchecked, so it needs a block
  // that exists.
  tKVMIDIBLOCK* Block(LONG i) const {
    tKVMIDIBLOCK* b = nullptr;
    s_->GetBlock(i, &b);
    return b;
  }
  LONG Insert(LONG block, const Ev& e, LONG at = -1) const {
    // The local copy of at goes in as the wanted position and comes back as the one InsertEvent
    // reports.
    EXPECT_EQ(s_->InsertEvent(&at, Block(block), e.get()), S_OK);
    return at;
  }
  // The status bytes (or a long message's first byte) of a block in order.
  std::vector<BYTE> Kinds(LONG block) const {
    std::vector<BYTE> out;
    tKVMIDIBLOCK* b = Block(block);
    for (LONG i = 0; i < b->events->count; ++i) {
      const tKVMIDIEVENT* e = MidiBlock_Event(b, i);
      out.push_back(MidiEvent_IsLong(*e) ? MidiEvent_LongKind(*e) : MidiEvent_Status(*e));
    }
    return out;
  }

 private:
  CKvMidiStream* s_ = nullptr;
};

struct Read {
  LONGLONG at;  // reading time: event time + offset
  LONG block;
  BYTE status;
  bool operator==(const Read&) const = default;
};

// Up to `most` advancing reads.
inline std::vector<Read> ReadAll(IKVMidiStream* s, int most, DWORD mask = KVMIDIREAD_ALL) {
  std::vector<Read> out;
  // The limit ends the loop on a stream that would go on giving events. Any answer but S_OK,
  // S_FALSE included, ends it sooner.
  for (int i = 0; i < most; ++i) {
    const tKVMIDIEVENT* e = nullptr;
    LONGLONG off = 0;
    if (s->ReadEvent(&e, &off, TRUE, mask) != S_OK) break;
    out.push_back({static_cast<LONGLONG>(e->time) + off, static_cast<LONG>(e->block),
                   MidiEvent_IsLong(*e) ? MidiEvent_LongKind(*e) : MidiEvent_Status(*e)});
  }
  return out;
}

class Mem {
 public:
  // TRUE makes the stream free its memory block with its last reference.
  Mem() { CreateStreamOnHGlobal(nullptr, TRUE, s_.put()); }
  explicit Mem(const std::vector<BYTE>& bytes) : Mem() {
    ULONG n = 0;
    s_->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
    // Writing leaves the position at the end, so without this the first read would find nothing.
    Rewind();
  }
  IStream* get() const { return s_.get(); }
  void Rewind() const {
    LARGE_INTEGER zero{};
    s_->Seek(zero, STREAM_SEEK_SET, nullptr);
  }
  ULONGLONG Pos() const {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER at{};
    // Seeking by 0 from the current position moves nothing and reports where the stream stands.
    s_->Seek(zero, STREAM_SEEK_CUR, &at);
    return at.QuadPart;
  }
  std::vector<BYTE> Bytes() const {
    STATSTG st{};
    // The flag 1 is STATFLAG_NONAME, so no name is allocated that would have to be freed.
    s_->Stat(&st, 1);
    std::vector<BYTE> out(static_cast<size_t>(st.cbSize.QuadPart));
    // Reads from the start whatever the position was and leaves it at the end. Call Rewind before
    // reading the stream again.
    Rewind();
    ULONG n = 0;
    if (!out.empty()) s_->Read(out.data(), static_cast<ULONG>(out.size()), &n);
    return out;
  }

 private:
  PlatComPtr<IStream> s_;
};

inline DWORD U32(const std::vector<BYTE>& b, size_t at) {
  // Little-endian: the bytes 10 27 00 00 in hex give 0x2710 = 10000. The index isn't checked, so
  // at + 3 must lie inside b.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}

}  // namespace miditest
