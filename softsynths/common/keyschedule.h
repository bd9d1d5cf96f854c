// The keys a soft synth's device page shows lit: the note-on, note-off and
// all-notes-off messages the device plays on the page's channel, each due
// when it sounds. The device schedules from its render thread, the page
// (GUI thread) takes what is due, so the list has a lock of its own; it has
// a fixed room and never allocates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace kvsynth {

class CKvKeySchedule {
 public:
  static constexpr size_t kRoom = 512;

  // Whether the page shows `message` (status | data1 << 8 | data2 << 16):
  // a note-on, a note-off or controller 123, on any channel.
  static bool Shown(uint32_t message);
  // Keeps a shown message due at dueMs; false when it is not shown or the
  // room is full (then it is dropped).
  bool Add(int64_t dueMs, uint32_t message);
  // Applies every message due at nowMs to keys[128] (1 lit, 0 not), in the
  // order they were added; the others keep waiting. True when a key
  // changed.
  bool ApplyDue(int64_t nowMs, uint32_t keys[128]);
  size_t Waiting();
  void Clear();

 private:
  struct Key {
    int64_t due;
    uint32_t message;
  };
  std::mutex lock_;
  std::array<Key, kRoom> keys_{};
  size_t count_ = 0;
};

}  // namespace kvsynth
