// A port player's arena of long-message slots: free lists per slot size.
#include "midi4/midilongpool.h"

#include <new>

namespace {

// Slot sizes and how many of each: most system-exclusive messages are short
// (a few dozen bytes); a bulk dump of up to 64 KB still finds a slot.
struct KvMidiLongPoolClass {
  DWORD size;
  DWORD count;
};
constexpr KvMidiLongPoolClass kMidiLongPoolClasses[] = {
    {64, 256}, {256, 128}, {1024, 32}, {4096, 8}, {16384, 4}, {65536, 2},
};

}  // namespace

KvMidiLongPool::~KvMidiLongPool() { delete[] arena_; }

DWORD KvMidiLongPool::LargestMessage() {
  return kMidiLongPoolClasses[sizeof kMidiLongPoolClasses / sizeof kMidiLongPoolClasses[0] - 1].size;
}

HRESULT KvMidiLongPool::Init() {
  if (arena_) return S_OK;
  static_assert(sizeof kMidiLongPoolClasses / sizeof kMidiLongPoolClasses[0] == kClasses);
  size_t total = 0;
  for (const KvMidiLongPoolClass& c : kMidiLongPoolClasses) total += static_cast<size_t>(c.size) * c.count;
  arena_ = new (std::nothrow) BYTE[total];
  if (!arena_) return E_OUTOFMEMORY;
  BYTE* at = arena_;
  for (int i = 0; i < kClasses; ++i) {
    SizeClass& c = classes_[i];
    c.size = kMidiLongPoolClasses[i].size;
    c.count = kMidiLongPoolClasses[i].count;
    c.base = at;
    c.free = nullptr;
    // Threaded back to front, so the first slot is taken first.
    for (DWORD n = c.count; n-- > 0;) {
      auto* slot = reinterpret_cast<FreeSlot*>(at + static_cast<size_t>(n) * c.size);
      slot->next = c.free;
      c.free = slot;
    }
    at += static_cast<size_t>(c.size) * c.count;
  }
  return S_OK;
}

BYTE* KvMidiLongPool::Take(DWORD bytes) {
  for (SizeClass& c : classes_) {
    if (c.size < bytes || !c.free) continue;
    FreeSlot* slot = c.free;
    c.free = slot->next;
    return reinterpret_cast<BYTE*>(slot);
  }
  return nullptr;
}

void KvMidiLongPool::Give(BYTE* slot) {
  if (!slot) return;
  for (SizeClass& c : classes_) {
    if (slot < c.base || slot >= c.base + static_cast<size_t>(c.size) * c.count) continue;
    auto* s = reinterpret_cast<FreeSlot*>(slot);
    s->next = c.free;
    c.free = s;
    return;
  }
}
