// The keys a ReWire device page shows lit: the notes of each driven block
// on the page's port, each due when it sounds. The drive (audio or worker
// thread) schedules, the page (GUI thread) takes what is due, so the list
// has a lock of its own; it has a fixed room and never allocates (the
// schedule every soft synth's page shares).
#pragma once

#include <cstdint>

#include "platform/rewire/rewire.h"
#include "softsynths/common/keyschedule.h"

class RwKeySchedule : public kvsynth::CKvKeySchedule {
 public:
  // The block's note-on, note-off and all-notes-off events of (bus,
  // channel), due at nowMs + their frame offset at `rate` + offsetMs.
  // Events past the room are dropped. Answers how many were scheduled.
  size_t ScheduleBlock(const RwEventList& events, uint32_t bus, uint32_t channel, uint32_t rate, int64_t nowMs,
                       int64_t offsetMs);
};
