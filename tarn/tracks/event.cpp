#include "tracks/event.h"

#include <new>

#include "project/track.h"

void Event_Init(tKVEVENT* event, tKVPROJECT*, tKVTRACK* track, LONGLONG start) {
  *event = tKVEVENT{};
  event->tag = KVEVENT_TAG;
  event->track = track;
  event->start = start;
  event->rate = 1.0f;
  event->flags = 0x6000000u;
  event->fade.gain = 1.0f;
}

HRESULT Event_Create(tKVEVENT** out, tKVPROJECT* project, tKVTRACK* track, LONGLONG start, LONGLONG length,
                     LONGLONG mediaOffset) {
  *out = nullptr;
  auto* e = new (std::nothrow) tKVEVENT;
  if (!e) return E_OUTOFMEMORY;
  Event_Init(e, project, track, start);
  e->length = length;
  e->mediaOffset = mediaOffset;
  *out = e;
  return S_OK;
}

void Event_Free(tKVEVENT* event) {
  if (event && event->sourceObject) event->sourceObject->Release();
  delete event;
}

HRESULT Track_InsertEvent(tKVTRACK* track, tKVEVENT* event) {
  tKVLIST* list = track->events;
  auto** items = static_cast<tKVEVENT**>(list->items);
  LONG at = list->count;
  while (at > 0) {
    const tKVEVENT* prev = items[at - 1];
    if (prev->start < event->start || (prev->start == event->start && prev->length <= event->length)) break;
    --at;
  }
  event->track = track;
  return KvList_InsertPtr(list, at, event);
}
