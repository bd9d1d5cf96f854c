// Little-endian byte output for the resource layouts, written field by field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarnrc {

class Bytes {
 public:
  void U8(uint32_t v) { b_.push_back(static_cast<uint8_t>(v)); }
  void U16(uint32_t v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // UTF-16 text with its terminator.
  void Str(const std::u16string& s) {
    for (char16_t c : s) U16(c);
    U16(0);
  }
  void Raw(const void* p, size_t n) {
    const auto* c = static_cast<const uint8_t*>(p);
    b_.insert(b_.end(), c, c + n);
  }
  void Append(const std::vector<uint8_t>& v) { b_.insert(b_.end(), v.begin(), v.end()); }
  // Pads with zeros to a multiple of `n` from the start of the resource.
  void Align(size_t n) {
    while (b_.size() % n) b_.push_back(0);
  }
  void Put16(size_t at, uint32_t v) {
    b_[at] = static_cast<uint8_t>(v & 0xFF);
    b_[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  void Put32(size_t at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
  }
  size_t size() const { return b_.size(); }
  std::vector<uint8_t>& data() { return b_; }
  const std::vector<uint8_t>& data() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

}  // namespace tarnrc
