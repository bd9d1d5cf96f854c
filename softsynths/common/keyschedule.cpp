// A device page's scheduled keys (see keyschedule.h).
#include "softsynths/common/keyschedule.h"

namespace kvsynth {

namespace {

constexpr uint32_t kKeyNoteOff = 0x80;
constexpr uint32_t kKeyNoteOn = 0x90;
constexpr uint32_t kKeyControl = 0xB0;
constexpr uint32_t kKeyAllNotesOff = 123;

}  // namespace

// The channel nibble is masked off before the compare. For example 0x7BB2 has status 0xB0 and
// first data byte 0x7B, which is 123, so it is shown, while any other controller is not.
bool CKvKeySchedule::Shown(uint32_t message) {
  const uint32_t status = message & 0xF0;
  return status == kKeyNoteOn || status == kKeyNoteOff ||
         (status == kKeyControl && ((message >> 8) & 0x7F) == kKeyAllNotesOff);
}

bool CKvKeySchedule::Add(int64_t dueMs, uint32_t message) {
  if (!Shown(message)) return false;
  std::lock_guard<std::mutex> hold(lock_);
  if (count_ == kRoom) return false;
  // The mask drops the channel and the top bit of both data bytes: 0x643C91 is kept as 0x643C90.
  keys_[count_++] = Key{dueMs, message & 0x7F7FF0u};
  return true;
}

bool CKvKeySchedule::ApplyDue(int64_t nowMs, uint32_t keys[128]) {
  std::lock_guard<std::mutex> hold(lock_);
  bool changed = false;
  size_t kept = 0;
  for (size_t i = 0; i < count_; ++i) {
    const Key k = keys_[i];
    if (k.due > nowMs) {
      // Waiting entries are compacted in place. kept never passes i, so no unread entry is
      // overwritten and the order of adding survives.
      keys_[kept++] = k;
      continue;
    }
    const uint32_t status = k.message & 0xF0;
    const uint32_t note = (k.message >> 8) & 0x7F;
    const uint32_t velocity = (k.message >> 16) & 0x7F;
    // Add lets no controller but 123 into the list, so the status alone is enough here.
    if (status == kKeyControl) {
      for (uint32_t n = 0; n < 128; ++n) {
        changed |= keys[n] != 0;
        keys[n] = 0;
      }
      continue;
    }
    // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
    const uint32_t lit = status == kKeyNoteOn && velocity > 0 ? 1 : 0;
    changed |= keys[note] != lit;
    keys[note] = lit;
  }
  count_ = kept;
  return changed;
}

size_t CKvKeySchedule::Waiting() {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}

void CKvKeySchedule::Clear() {
  std::lock_guard<std::mutex> hold(lock_);
  count_ = 0;
}

}  // namespace kvsynth
