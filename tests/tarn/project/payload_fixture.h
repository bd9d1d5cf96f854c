// Memory streams and byte blocks for payload tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/com/stream.h"
#include "project/payload_io.h"

// Wraps a growable memory stream and builds raw payload bytes by hand, so a test can give a reader
// an exact layout or look at what a writer produced. Blocks are filled through chained setters,
// copied into a stream and read through get(). Construction from bytes leaves the position at
// zero, but after a write the caller must call Rewind() before reading back.
class PayloadStream {
 public:
  PayloadStream() { CreateStreamOnHGlobal(nullptr, TRUE, &stream_); }
  explicit PayloadStream(const std::vector<BYTE>& bytes) : PayloadStream() {
    ULONG n = 0;
    stream_->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
    Rewind();
  }
  ~PayloadStream() {
    if (stream_) stream_->Release();
  }
  IStream* get() const { return stream_; }
  void Rewind() {
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    stream_->Seek(zero, STREAM_SEEK_SET, nullptr);
  }
  // Reads from the start and then restores the position, so looking at the content does not
  // disturb a read or write in progress.
  std::vector<BYTE> Bytes() {
    ULONGLONG here = 0;
    Stream_GetPosition(stream_, &here);
    Rewind();
    std::vector<BYTE> all(Stream_Remaining(stream_));
    ULONG n = 0;
    if (!all.empty()) stream_->Read(all.data(), static_cast<ULONG>(all.size()), &n);
    LARGE_INTEGER back;
    back.QuadPart = static_cast<LONGLONG>(here);
    stream_->Seek(back, STREAM_SEEK_SET, nullptr);
    return all;
  }
  ULONGLONG Position() {
    ULONGLONG at = 0;
    Stream_GetPosition(stream_, &at);
    return at;
  }

 private:
  IStream* stream_ = nullptr;
};

// A block of `size` zero bytes whose words the test sets.
struct PayloadBlock {
  explicit PayloadBlock(size_t size) : bytes(size, 0) {}
  // Writes in place and never grows the block, so at + 4 must not exceed its size.
  PayloadBlock& U32(size_t at, DWORD v) {
    Payload_Put32(bytes.data(), at, v);
    return *this;
  }
  PayloadBlock& U64(size_t at, ULONGLONG v) {
    Payload_Put64(bytes.data(), at, v);
    return *this;
  }
  PayloadBlock& F32(size_t at, float v) {
    Payload_PutF32(bytes.data(), at, v);
    return *this;
  }
  // Adds two bytes per code unit, low byte first, and a two-byte terminator: "abc" adds 8 bytes.
  PayloadBlock& Text(const std::u16string& t) {
    for (char16_t c : t) {
      bytes.push_back(static_cast<BYTE>(c));
      bytes.push_back(static_cast<BYTE>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return *this;
  }
  PayloadBlock& Append(const std::vector<BYTE>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
  }
  std::vector<BYTE> bytes;
};
