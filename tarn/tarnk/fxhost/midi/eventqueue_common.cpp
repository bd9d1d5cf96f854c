// The parts both MIDI plug-in queue classes share.
#include <cstring>

#include "tarnk/fxhost/midi/eventqueue_internal.h"

// Gives plug-ins asking by their own identifier the same interface, with a reference added for
// them.
HRESULT KvZuvaQueueBase::QueryOther(REFIID iid, void** out) {
  if (iid != IID_INUVEventQueue) return E_NOINTERFACE;
  *out = static_cast<IKvZUVAEventQueue*>(this);
  AddRef();
  return S_OK;
}

void KvZuvaQueueBase::NoteInsertedTime(LONGLONG time) {
  if (time < earliest_) earliest_ = time;
  if (time > latest_) latest_ = time;
}

HRESULT KvZuvaQueueBase::WriteQueueInfo(KVZUVAPROCESS* info) {
  if (!info) return E_POINTER;
  info->start = earliest_;
  info->end = latest_;
  info->timeFormat = timeFormat_;
  info->queue = this;
  info->selectMask = 0;
  return S_OK;
}

// Insertion sort: an item moves left past strictly greater ones only, so equal items keep their
// order. With 10, 30, 20 the 20 moves in front of the 30.
void KvZuvaQueue_StableSort(void* items, LONG count, DWORD size, int (*compare)(const void* a, const void* b)) {
  auto* base = static_cast<BYTE*>(items);
  BYTE held[64];
  // Items travel through the fixed buffer, so those over 64 bytes are left unsorted.
  if (size > sizeof held) return;
  for (LONG i = 1; i < count; ++i) {
    BYTE* item = base + static_cast<size_t>(i) * size;
    LONG j = i;
    while (j > 0 && compare(base + static_cast<size_t>(j - 1) * size, item) > 0) --j;
    if (j == i) continue;
    std::memcpy(held, item, size);
    BYTE* at = base + static_cast<size_t>(j) * size;
    std::memmove(at + size, at, static_cast<size_t>(i - j) * size);
    std::memcpy(at, held, size);
  }
}
