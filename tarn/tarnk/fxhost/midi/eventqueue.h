// MIDI plug-in event queues: the program fills a queue with the events of a
// time range, each plug-in of a track's chain walks, changes, deletes and
// adds events in place. Two classes share the interface: the list queue
// (kernel events stored in place, converted on every read) and the heap
// queue (plug-in records kept in a MIDI heap).
//
// eventqueue_heap.cpp holds the heap queue, eventqueue_list.cpp the list
// queue, eventqueue_common.cpp what both use.
#pragma once

#include "platform/com/unknown.h"
#include "tarnk/fxhost/midi/mpevent.h"

inline constexpr IID IID_IKvZUVAEventQueue = {0xD8B80139, 0x2AD0, 0x44D3, {0x98, 0x1C, 0x5A, 0x3C, 0xFE, 0xE6, 0xDF, 0x91}};
// The name plug-ins ask the queue by.
inline constexpr IID IID_INUVEventQueue = {0x0958ECA5, 0x6709, 0x4267, {0x96, 0x96, 0x33, 0xD5, 0x6F, 0xEC, 0x4F, 0x6A}};

#define E_QUEUE_NOENTRY static_cast<HRESULT>(0x80041200)
#define E_QUEUE_KIND static_cast<HRESULT>(0x80041201)

// Entry state bits. Walks skip any of them; single-entry operations refuse
// 1, 4 and 8.
#define KVQ_STATE_RESERVED1 0x01u
#define KVQ_STATE_ADDED 0x02u  // added by a plug-in during the current pass
#define KVQ_STATE_RESERVED4 0x04u
#define KVQ_STATE_DELETED 0x08u
#define KVQ_STATE_SKIP (KVQ_STATE_RESERVED1 | KVQ_STATE_ADDED | KVQ_STATE_RESERVED4 | KVQ_STATE_DELETED)
#define KVQ_STATE_REFUSE (KVQ_STATE_RESERVED1 | KVQ_STATE_RESERVED4 | KVQ_STATE_DELETED)
// What the host clears after each plug-in, so the next one sees the additions.
#define KVQ_STATE_PASS (KVQ_STATE_ADDED | KVQ_STATE_RESERVED4)

// Heap queue creation flag: new events in arrival order instead of time order.
#define KVQ_FLAG_ARRIVAL 0x40u
// Processing record select-mask bit: the queue is already in order.
#define KVQ_SELECT_NOSORT 0x40u

#define KVQ_MAX_PORTS 64
#define KVQ_MAX_TAGS 128

struct IKvZUVAEventQueue;

struct KVZUVAFILTER {
  DWORD count;
  const DWORD* words;
};

struct KVZUVAPROCESS {
  LONGLONG start;
  LONGLONG end;
  DWORD timeFormat;
  IKvZUVAEventQueue* queue;
  DWORD selectMask;
  DWORD reserved;
};

// Cursors are entry pointers on the heap queue and item indices (one past the
// found item, 0 when none follows) on the list queue.
struct IKvZUVAEventQueue : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFilters(const KVZUVAFILTER* ports, const KVZUVAFILTER* tags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstEvent(void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextEvent(void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrevEvent(void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEvent(void* entry, MPEVENT* event, DWORD mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEventData(void* entry, const MPEVENT* src) = 0;
  virtual HRESULT STDMETHODCALLTYPE InsertNewEvent(void* entry, const MPEVENT* src) = 0;
  virtual HRESULT STDMETHODCALLTYPE DeleteEvent(void* entry) = 0;
  virtual HRESULT STDMETHODCALLTYPE SortEvents() = 0;
  virtual HRESULT STDMETHODCALLTYPE Flush(LONGLONG time) = 0;
  virtual HRESULT STDMETHODCALLTYPE InsertEvent(MPEVENT* src) = 0;
  virtual HRESULT STDMETHODCALLTYPE InsertMIDIEvent(const KVMIDIEVENT* event, DWORD port, DWORD tag) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetQueueInfo(KVZUVAPROCESS* info) = 0;
  virtual HRESULT STDMETHODCALLTYPE ClearEventFlags(DWORD mask) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadMIDIEvent(LONG index, KVMIDIEVENT* event, BOOL remove) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadMIDIEvents(LONG index, KVMIDIEVENT** events, LONG* count, BOOL remove) = 0;
};
PLAT_INTERFACE(IKvZUVAEventQueue, IID_IKvZUVAEventQueue, IUnknown);

extern "C" {
KVAPI HRESULT NUV_CreateEventQueue2(IKvZUVAEventQueue** queue, DWORD flags);
KVAPI HRESULT NUV_CreateEventQueue(IKvZUVAEventQueue** queue, DWORD flags);
}
