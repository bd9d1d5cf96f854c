// The device page's scheduled keys (see rwkeydisplay.h).
#include "softsynths/rewire/rwkeydisplay.h"

#include <cmath>
#include <cstring>

// Turns the MIDI events of one bus and channel in a driven block into timed keys: the frame offset
// becomes milliseconds, the fields are repacked as a short message, and what Shown accepts goes to
// Add.
size_t RwKeySchedule::ScheduleBlock(const RwEventList& events, uint32_t bus, uint32_t channel, uint32_t rate,
                                    int64_t nowMs, int64_t offsetMs) {
  if (!events.events || rate == 0) return 0;
  size_t added = 0;
  for (uint32_t i = 0; i < events.count && i < events.capacity; ++i) {
    if (events.events[i].type != RW_EVENT_MIDI) continue;
    RwMidiEvent m;
    std::memcpy(&m, &events.events[i], sizeof m);
    if (m.bus != bus || m.channel != channel) continue;
    const int64_t frame = m.frameOffset > 0 ? m.frameOffset : 0;
    // Frame 441 at 44100 Hz falls 10 ms into the block.
    const auto at = static_cast<int64_t>(std::llround(static_cast<double>(frame) * 1000.0 / rate));
    // Status 0x90, note 60 and velocity 64 become 0x403C90.
    const uint32_t message = static_cast<uint32_t>(m.status & 0xF0) | (m.data1 & 0x7Fu) << 8 | (m.data2 & 0x7Fu) << 16;
    if (!Shown(message)) continue;
    if (!Add(nowMs + at + offsetMs, message)) break;  // the room is full
    ++added;
  }
  return added;
}
