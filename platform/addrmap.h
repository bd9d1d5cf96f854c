// A map from addresses to values for the memory block tables: one flat
// array probed in order, so an entry costs no allocation of its own and a
// look-up reads one or two neighbouring slots. Address 0 is never a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

template <class V>
class AddrMap {
 public:
  V* Find(uintptr_t key) {
    if (slots_.empty() || !key) return nullptr;
    for (size_t i = Home(key);; i = Next(i)) {
      Slot& s = slots_[i];
      if (s.key == key) return &s.value;
      if (!s.key) return nullptr;
    }
  }

  // Adds the key or replaces its value; false when memory runs out.
  bool Set(uintptr_t key, V value) {
    if (!key || !Reserve(1)) return false;
    Place(key, value);
    return true;
  }

  // Makes room for `more` new keys, so that adding them cannot fail.
  bool Reserve(size_t more) {
    if ((used_ + more) * 2 <= slots_.size()) return true;
    size_t count = slots_.empty() ? 256 : slots_.size() * 2;
    while ((used_ + more) * 2 > count) count *= 2;
    return Grow(count);
  }

  void Erase(uintptr_t key) {
    if (slots_.empty() || !key) return;
    size_t hole = Home(key);
    while (slots_[hole].key != key) {
      if (!slots_[hole].key) return;
      hole = Next(hole);
    }
    // Later entries of the same run move back into the hole, so that no
    // search stops early at it.
    for (size_t i = Next(hole);; i = Next(i)) {
      if (!slots_[i].key) break;
      const size_t home = Home(slots_[i].key);
      const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
      if (stays) continue;
      slots_[hole] = slots_[i];
      hole = i;
    }
    slots_[hole] = Slot{};
    --used_;
  }

  size_t size() const { return used_; }

 private:
  struct Slot {
    uintptr_t key = 0;
    V value{};
  };

  size_t Home(uintptr_t key) const {
    // Blocks are aligned, so the low bits say little; a multiply spreads the rest.
    return static_cast<size_t>(((key >> 4) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  size_t Next(size_t i) const { return (i + 1) & (slots_.size() - 1); }

  void Place(uintptr_t key, V value) {
    size_t i = Home(key);
    while (slots_[i].key && slots_[i].key != key) i = Next(i);
    if (!slots_[i].key) ++used_;
    slots_[i].key = key;
    slots_[i].value = value;
  }

  // `count` is a power of two.
  bool Grow(size_t count) {
    std::vector<Slot> old;
    try {
      old.swap(slots_);
      slots_.resize(count);
    } catch (...) {
      slots_.swap(old);
      return false;
    }
    shift_ = 64;
    for (size_t n = count; n > 1; n >>= 1) --shift_;
    used_ = 0;
    for (const Slot& s : old)
      if (s.key) Place(s.key, s.value);
    return true;
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  int shift_ = 64;
};
