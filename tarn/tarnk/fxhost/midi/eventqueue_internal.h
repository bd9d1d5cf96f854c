// What the two queue classes share.
#pragma once

#include <atomic>

#include "tarnk/fxhost/midi/eventqueue.h"

// The reference count and the identity answers of both classes.
class KvZuvaQueueBase : public PlatComObject<IKvZUVAEventQueue> {
 protected:
  ~KvZuvaQueueBase() override = default;
  // The plug-ins' own id for the queue interface.
  HRESULT QueryOther(REFIID iid, void** out) override;
  void NoteInsertedTime(LONGLONG time);
  HRESULT WriteQueueInfo(KVZUVAPROCESS* info);

  DWORD flags_ = 0;
  LONGLONG earliest_ = 0;
  LONGLONG latest_ = 0;
  DWORD timeFormat_ = MPEVENT_TIMEFORMAT_TICKS;
};

// Sorts count items of size bytes in place, keeping equal items in order;
// no allocation, so a queue can be sorted on the processing thread. Cheap
// for the nearly sorted runs queues hold.
void KvZuvaQueue_StableSort(void* items, LONG count, DWORD size, int (*compare)(const void* a, const void* b));
