// The keys a ReWire device page shows lit: the notes of each driven block
// on the page's port, each due when it sounds. The drive (audio or worker
// thread) schedules, the page (GUI thread) takes what is due, so the list
// has a lock of its own; it has a fixed room and never allocates.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/rewire/rewire.h"

class RwKeySchedule {
 public:
  static constexpr size_t kRoom = 512;

  // The block's note-on, note-off and all-notes-off events of (bus,
  // channel), due at nowMs + their frame offset at `rate` + offsetMs.
  // Events past the room are dropped. Answers how many were scheduled.
  size_t ScheduleBlock(const RwEventList& events, uint32_t bus, uint32_t channel, uint32_t rate, int64_t nowMs,
                       int64_t offsetMs);
  // Applies every event due at nowMs to keys[128] (1 lit, 0 not), in the
  // order they were scheduled; the others keep waiting. True when a key
  // changed.
  bool ApplyDue(int64_t nowMs, uint32_t keys[128]);
  size_t Waiting();

 private:
  struct Key {
    int64_t due;
    uint32_t message;  // status | data1 << 8 | data2 << 16
  };
  std::mutex lock_;
  std::array<Key, kRoom> keys_{};
  size_t count_ = 0;
};
