// A bounded 8-bit text writer for reports made where nothing may allocate
// or lock (crash filters): it never writes past its buffer and keeps it
// terminated.
#pragma once

#include <cstddef>
#include <cstdint>

class KvTextOut {
 public:
  KvTextOut(char* out, int size) : out_(out), size_(size > 0 ? static_cast<size_t>(size) : 0) {
    if (size_) out_[0] = 0;
  }
  void Str(const char* s) {
    while (s && *s) Char(*s++);
  }
  void Char(char c) {
    if (len_ + 1 >= size_) return;
    out_[len_++] = c;
    out_[len_] = 0;
  }
  // Hexadecimal with at least `digits` digits.
  void Hex(uint64_t v, int digits, bool lower = false) {
    const char* set = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    char d[16];
    int n = 0;
    do d[n++] = set[v & 15];
    while ((v >>= 4) != 0);
    for (int i = n; i < digits; ++i) Char('0');
    while (n > 0) Char(d[--n]);
  }
  void Blanks(int n) {
    while (n-- > 0) Char(' ');
  }
  // Where text written by another writer into the rest of the buffer goes;
  // Advance takes it in.
  char* End() { return out_ + len_; }
  void Advance(int written) {
    if (written > 0 && len_ + static_cast<size_t>(written) < size_) len_ += static_cast<size_t>(written);
  }
  size_t Room() const { return size_ > len_ ? size_ - len_ : 0; }
  int Length() const { return static_cast<int>(len_); }

 private:
  char* out_;
  size_t size_;
  size_t len_ = 0;
};
