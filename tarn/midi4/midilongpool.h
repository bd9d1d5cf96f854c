// The bytes of the long messages (system exclusive, meta) a port player
// holds in its queue. The device thread takes and gives back slots of one
// arena made when the player is made, so queueing a long message never
// reaches the system allocator there. Slots come in a few sizes; a message
// larger than the largest, or one that finds every slot of its size taken,
// is refused.
#pragma once

#include "platform/types.h"

class KvMidiLongPool {
 public:
  KvMidiLongPool() = default;
  ~KvMidiLongPool();
  KvMidiLongPool(const KvMidiLongPool&) = delete;
  KvMidiLongPool& operator=(const KvMidiLongPool&) = delete;

  // Makes the arena (off the device thread); E_OUTOFMEMORY.
  HRESULT Init();
  // A slot of at least `bytes`; null when none is free or the message is
  // larger than the largest slot.
  BYTE* Take(DWORD bytes);
  // Gives a slot of this pool back; null is allowed.
  void Give(BYTE* slot);
  // The largest message a slot holds.
  static DWORD LargestMessage();

 private:
  static constexpr int kClasses = 6;
  struct FreeSlot {
    FreeSlot* next;
  };
  struct SizeClass {
    DWORD size = 0;
    DWORD count = 0;
    BYTE* base = nullptr;
    FreeSlot* free = nullptr;
  };
  SizeClass classes_[kClasses];
  BYTE* arena_ = nullptr;
};
