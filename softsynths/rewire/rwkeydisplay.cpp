// The device page's scheduled keys (see rwkeydisplay.h).
#include "softsynths/rewire/rwkeydisplay.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint16_t kRwKeyNoteOff = 0x80;
constexpr uint16_t kRwKeyNoteOn = 0x90;
constexpr uint16_t kRwKeyControl = 0xB0;
constexpr uint16_t kRwKeyAllNotesOff = 123;

bool RwKeyDisplay_Shown(const RwMidiEvent& m) {
  const uint16_t status = m.status & 0xF0;
  return status == kRwKeyNoteOn || status == kRwKeyNoteOff ||
         (status == kRwKeyControl && m.data1 == kRwKeyAllNotesOff);
}

}  // namespace

size_t RwKeySchedule::ScheduleBlock(const RwEventList& events, uint32_t bus, uint32_t channel, uint32_t rate,
                                    int64_t nowMs, int64_t offsetMs) {
  if (!events.events || rate == 0) return 0;
  std::lock_guard<std::mutex> hold(lock_);
  size_t added = 0;
  for (uint32_t i = 0; i < events.count && i < events.capacity; ++i) {
    if (events.events[i].type != RW_EVENT_MIDI) continue;
    RwMidiEvent m;
    std::memcpy(&m, &events.events[i], sizeof m);
    if (m.bus != bus || m.channel != channel || !RwKeyDisplay_Shown(m)) continue;
    if (count_ == kRoom) break;
    const int64_t frame = m.frameOffset > 0 ? m.frameOffset : 0;
    const auto at = static_cast<int64_t>(std::llround(static_cast<double>(frame) * 1000.0 / rate));
    keys_[count_++] = Key{nowMs + at + offsetMs,
                          static_cast<uint32_t>(m.status & 0xF0) | (m.data1 & 0x7Fu) << 8 | (m.data2 & 0x7Fu) << 16};
    ++added;
  }
  return added;
}

bool RwKeySchedule::ApplyDue(int64_t nowMs, uint32_t keys[128]) {
  std::lock_guard<std::mutex> hold(lock_);
  bool changed = false;
  size_t kept = 0;
  for (size_t i = 0; i < count_; ++i) {
    const Key k = keys_[i];
    if (k.due > nowMs) {
      keys_[kept++] = k;
      continue;
    }
    const uint32_t status = k.message & 0xF0;
    const uint32_t note = (k.message >> 8) & 0x7F;
    const uint32_t velocity = (k.message >> 16) & 0x7F;
    if (status == kRwKeyControl) {
      for (uint32_t n = 0; n < 128; ++n) {
        changed |= keys[n] != 0;
        keys[n] = 0;
      }
      continue;
    }
    const uint32_t lit = status == kRwKeyNoteOn && velocity > 0 ? 1 : 0;
    changed |= keys[note] != lit;
    keys[note] = lit;
  }
  count_ = kept;
  return changed;
}

size_t RwKeySchedule::Waiting() {
  std::lock_guard<std::mutex> hold(lock_);
  return count_;
}
