// The heap queue: plug-in event records kept in a MIDI heap, so filling and
// draining a queue every block does not go to the system allocator once the
// heap has grown.
#include <cstring>
#include <new>

#include "platform/com/taskmem.h"
#include "tarnk/core/containers/list.h"
#include "tarnk/core/containers/midiheap.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/midi/eventqueue_internal.h"

namespace {

constexpr DWORD kHeapQueueHeapSize = 8192;

// The address of an entry is the handle plug-ins hold. The list stores pointers, so sorting and
// inserting never move the entry itself.
struct HeapQueueEntry {
  MPEVENT event;
  DWORD state;
  DWORD spare;
};

// The list items are pointers, hence the double indirection. Comparing avoids a 64-bit difference
// that would not fit the int result.
int CompareHeapEntryTimes(const void* a, const void* b) {
  const LONGLONG ta = (*static_cast<HeapQueueEntry* const*>(a))->event.time;
  const LONGLONG tb = (*static_cast<HeapQueueEntry* const*>(b))->event.time;
  return ta < tb ? -1 : ta > tb ? 1 : 0;
}

// Keeps event records in the MIDI heap and their order in entries_. Plug-ins walk and change them
// through entry pointers, while the read methods turn them into MIDI events. Deleted entries are
// only marked and stay in the list until a read reaches them or Flush empties it.
class KvZuvaHeapQueue final : public KvZuvaQueueBase {
 public:
  HRESULT Init(DWORD flags) {
    flags_ = flags;
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&entries_, sizeof(HeapQueueEntry*), 0, 64, KVLIST_INPLACE, 0, 0, 0));
    return MIDIHeap_Create(&heap_, kHeapQueueHeapSize);
  }

  HRESULT STDMETHODCALLTYPE SetFilters(const KVZUVAFILTER* ports, const KVZUVAFILTER* tags) override {
    portCount_ = CopyFilter(ports, ports_, KVQ_MAX_PORTS);
    tagCount_ = CopyFilter(tags, tags_, KVQ_MAX_TAGS);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetFirstEvent(void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) override {
    *entry = nullptr;
    *cursor = 0;
    return WalkForward(0, entry, event, cursor, mask);
  }

  // The cursor names the next entry itself, not its index, so insertions before it do not shift
  // the walk. After the last event it is 0, which gives E_QUEUE_NOENTRY here.
  HRESULT STDMETHODCALLTYPE GetNextEvent(void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) override {
    *entry = nullptr;
    const LONG from = IndexOf(reinterpret_cast<void*>(*cursor));
    if (from < 0) return E_QUEUE_NOENTRY;
    return WalkForward(from, entry, event, cursor, mask);
  }

  // Looks at the cursor's own entry first, then towards the front, and leaves the cursor on the
  // left neighbour of the hit.
  HRESULT STDMETHODCALLTYPE GetPrevEvent(void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) override {
    *entry = nullptr;
    const LONG from = IndexOf(reinterpret_cast<void*>(*cursor));
    if (from < 0) return E_QUEUE_NOENTRY;
    for (LONG i = from; i >= 0; --i) {
      HeapQueueEntry* e = At(i);
      if (!Eligible(e, mask)) continue;
      KV_RETURN_IF_FAILED(MPEvent_CopyData(&e->event, event));
      *entry = e;
      *cursor = reinterpret_cast<DWORD_PTR>(i > 0 ? At(i - 1) : nullptr);
      return S_OK;
    }
    *cursor = 0;
    return S_OK;
  }

  // Filters and the ADDED bit are not checked, so a plug-in can still read an event it has just
  // added.
  HRESULT STDMETHODCALLTYPE GetEvent(void* entry, MPEVENT* event, DWORD mask) override {
    HeapQueueEntry* e = Usable(entry);
    if (!e || !(e->event.kind & mask)) return E_QUEUE_NOENTRY;
    return MPEvent_CopyData(&e->event, event);
  }

  HRESULT STDMETHODCALLTYPE SetEventData(void* entry, const MPEVENT* src) override {
    HeapQueueEntry* e = Usable(entry);
    if (!e) return E_QUEUE_NOENTRY;
    if (e->event.kind != src->kind) return E_QUEUE_KIND;
    MPEVENT copy;
    // The copy is made before the old data is freed, so a failed copy leaves the entry as it was.
    KV_RETURN_IF_FAILED(MPEvent_CopyData(src, &copy));
    MPEvent_FreeData(&e->event);
    e->event = copy;
    e->event.flags = MPEVENT_MARKED;
    return S_OK;
  }

  // The given entry is only checked; the place comes from the event's time, even on an
  // arrival-order queue. The ADDED state keeps walks from meeting the event until ClearEventFlags
  // removes it.
  HRESULT STDMETHODCALLTYPE InsertNewEvent(void* entry, const MPEVENT* src) override {
    if (entry && !Usable(entry)) return E_QUEUE_NOENTRY;
    HeapQueueEntry* e = nullptr;
    KV_RETURN_IF_FAILED(NewEntry(&e));
    HRESULT hr = MPEvent_CopyData(src, &e->event);
    if (FAILED(hr)) {
      MIDIHeap_Free(heap_, e);
      return hr;
    }
    e->state = KVQ_STATE_ADDED;
    return Place(e, FALSE);
  }

  // Marking instead of removing keeps the pointer valid for cursors that rest on it during a walk.
  HRESULT STDMETHODCALLTYPE DeleteEvent(void* entry) override {
    HeapQueueEntry* e = Usable(entry);
    if (!e) return E_QUEUE_NOENTRY;
    e->state = KVQ_STATE_DELETED;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SortEvents() override {
    KvZuvaQueue_StableSort(entries_->items, entries_->count, sizeof(HeapQueueEntry*), CompareHeapEntryTimes);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Flush(LONGLONG) override {
    for (LONG i = 0; i < entries_->count; ++i) FreeEntry(At(i));
    return KvList_DeleteList(entries_, 0, -1, FALSE);
  }

  HRESULT STDMETHODCALLTYPE InsertEvent(MPEVENT* src) override {
    HeapQueueEntry* e = nullptr;
    KV_RETURN_IF_FAILED(NewEntry(&e));
    e->event = *src;  // the data block is the queue's from now on
    HRESULT hr = Place(e, flags_ & KVQ_FLAG_ARRIVAL);
    if (FAILED(hr)) {
      // Frees the record alone: on failure the data block still belongs to the caller.
      MIDIHeap_Free(heap_, e);
      return hr;
    }
    NoteInsertedTime(src->time);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE InsertMIDIEvent(const KVMIDIEVENT* event, DWORD port, DWORD tag) override {
    HeapQueueEntry* e = nullptr;
    KV_RETURN_IF_FAILED(NewEntry(&e));
    if (NUV_MIDIEventToMPEvent(event, &e->event) != S_OK) {
      MIDIHeap_Free(heap_, e);
      return S_FALSE;
    }
    e->event.port = port;
    e->event.tag = tag;
    HRESULT hr = Place(e, flags_ & KVQ_FLAG_ARRIVAL);
    if (FAILED(hr)) {
      // Here the data came from the conversion, so it has to be freed along with the record.
      FreeEntry(e);
      return hr;
    }
    NoteInsertedTime(e->event.time);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetQueueInfo(KVZUVAPROCESS* info) override { return WriteQueueInfo(info); }

  // Clearing KVQ_STATE_PASS (0x06) turns an added entry's 0x02 into 0 and shows it to the next
  // walk; a deleted entry's 0x08 stays.
  HRESULT STDMETHODCALLTYPE ClearEventFlags(DWORD mask) override {
    for (LONG i = 0; i < entries_->count; ++i) At(i)->state &= ~mask;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ReadMIDIEvent(LONG index, KVMIDIEVENT* event, BOOL remove) override {
    // Short messages are written straight into the caller's record, so
    // draining a block allocates nothing.
    if (index >= 0) {
      while (index < entries_->count && (At(index)->state & KVQ_STATE_DELETED)) RemoveAt(index);
      if (index >= entries_->count) return S_FALSE;
      // This refers into the entry, so the caller's record must be filled before RemoveAt frees
      // it.
      const MPEVENT& ev = At(index)->event;
      DWORD messages[4];
      DWORD duration = 0;
      LONG count = 0;
      if (!MPEvent_IsLong(ev.kind) && MPEvent_ShortMessages(&ev, messages, &duration, &count) == S_OK) {
        std::memset(event, 0, sizeof *event);
        event->time = static_cast<DWORD>(ev.time);
        event->message = messages[0];
        event->duration = duration;
        if (remove) {
          RemoveAt(index);
          // After removal the next entry has moved to this index, and its time becomes the queue's
          // start.
          if (index < entries_->count) earliest_ = At(index)->event.time;
        }
        return S_OK;
      }
    }
    // Long events, and those the short form refuses, are converted into task memory; one record is
    // copied out and the block freed.
    KVMIDIEVENT* produced = nullptr;
    LONG count = 0;
    HRESULT hr = Read(index, &produced, &count, remove);
    if (hr == S_OK) {
      std::memcpy(event, produced, sizeof(KVMIDIEVENT));
      CoTaskMemFree(produced);
    }
    return hr;
  }

  HRESULT STDMETHODCALLTYPE ReadMIDIEvents(LONG index, KVMIDIEVENT** events, LONG* count, BOOL remove) override {
    return Read(index, events, count, remove);
  }

 private:
  // Entries live in the heap and must go first. The null checks cover a queue whose Init failed
  // halfway.
  ~KvZuvaHeapQueue() override {
    if (entries_) {
      Flush(0);
      KvList_Destroy(entries_);
    }
    if (heap_) MIDIHeap_Destroy(heap_);
  }

  // A count of 0 means no restriction, which is also what a null filter gives. Words beyond the
  // array's room are dropped.
  static DWORD CopyFilter(const KVZUVAFILTER* filter, DWORD* words, DWORD most) {
    if (!filter || !filter->words) return 0;
    const DWORD n = filter->count < most ? filter->count : most;
    std::memcpy(words, filter->words, n * sizeof(DWORD));
    return n;
  }

  HeapQueueEntry* At(LONG i) const { return static_cast<HeapQueueEntry**>(entries_->items)[i]; }

  // Finds an entry by comparing addresses, without reading through the pointer. With hint_ at 4 it
  // tries 4, 5 and 3 before searching the whole list.
  LONG IndexOf(const void* entry) {
    if (!entry) return -1;
    // Walks go forward one entry at a time: look beside the last hit first.
    for (LONG guess : {hint_, hint_ + 1, hint_ - 1})
      if (guess >= 0 && guess < entries_->count && At(guess) == entry) return hint_ = guess;
    const LONG found = KvList_FindSpecificItemRange(entries_, 0, -1, &entry);
    if (found >= 0) hint_ = found;
    return found;
  }

  HeapQueueEntry* Usable(void* entry) {
    if (IndexOf(entry) < 0) return nullptr;
    auto* e = static_cast<HeapQueueEntry*>(entry);
    return (e->state & KVQ_STATE_REFUSE) ? nullptr : e;
  }

  static bool InFilter(DWORD value, const DWORD* words, DWORD count) {
    if (count == 0) return true;
    for (DWORD i = 0; i < count; ++i)
      if (words[i] == value) return true;
    return false;
  }

  bool Eligible(const HeapQueueEntry* e, DWORD mask) const {
    return !(e->state & KVQ_STATE_SKIP) && (e->event.kind & mask) && InFilter(e->event.port, ports_, portCount_) &&
           InFilter(e->event.tag, tags_, tagCount_);
  }

  // Reaching the end is not an error: S_OK with a null entry and a cursor of 0. The cursor takes
  // the very next entry, eligible or not, since the following call tests it again.
  HRESULT WalkForward(LONG from, void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) {
    for (LONG i = from; i < entries_->count; ++i) {
      HeapQueueEntry* e = At(i);
      if (!Eligible(e, mask)) continue;
      KV_RETURN_IF_FAILED(MPEvent_CopyData(&e->event, event));
      *entry = e;
      *cursor = reinterpret_cast<DWORD_PTR>(i + 1 < entries_->count ? At(i + 1) : nullptr);
      hint_ = i;
      return S_OK;
    }
    *cursor = 0;
    return S_OK;
  }

  HRESULT NewEntry(HeapQueueEntry** out) {
    void* block = nullptr;
    if (FAILED(MIDIHeap_Alloc(heap_, &block, sizeof(HeapQueueEntry)))) return E_OUTOFMEMORY;
    std::memset(block, 0, sizeof(HeapQueueEntry));
    *out = static_cast<HeapQueueEntry*>(block);
    return S_OK;
  }

  void FreeEntry(HeapQueueEntry* e) {
    MPEvent_FreeData(&e->event);
    MIDIHeap_Free(heap_, e);
  }

  // Appends, or inserts after every entry at the same or an earlier time.
  HRESULT Place(HeapQueueEntry* e, BOOL append) {
    // Scanning from the end is short when events arrive in order. With 10, 20, 20, 30 a new 20
    // stops behind the second 20, so equal times keep arrival order.
    LONG at = entries_->count;
    if (!append)
      while (at > 0 && At(at - 1)->event.time > e->event.time) --at;
    return KvList_InsertList(entries_, at, &e, 1);
  }

  // Deleted entries met at the index are removed for good even when remove is false.
  HRESULT Read(LONG index, KVMIDIEVENT** events, LONG* count, BOOL remove) {
    *events = nullptr;
    *count = 0;
    if (index < 0) return S_FALSE;
    while (index < entries_->count && (At(index)->state & KVQ_STATE_DELETED)) RemoveAt(index);
    if (index >= entries_->count) return S_FALSE;
    HRESULT hr = NUV_MPEventToMIDIEvent(&At(index)->event, events, count);
    if (hr != S_OK) return hr;
    if (remove) {
      RemoveAt(index);
      if (index < entries_->count) earliest_ = At(index)->event.time;
    }
    return S_OK;
  }

  void RemoveAt(LONG index) {
    FreeEntry(At(index));
    KvList_DeleteList(entries_, index, 1, FALSE);
  }

  tKVLIST* entries_ = nullptr;
  HKVMIDIHEAP heap_ = nullptr;
  // Only a guess; IndexOf checks it against the list before use, so it may go stale.
  LONG hint_ = 0;
  DWORD portCount_ = 0;
  DWORD tagCount_ = 0;
  DWORD ports_[KVQ_MAX_PORTS] = {};
  DWORD tags_[KVQ_MAX_TAGS] = {};
};

}  // namespace

extern "C" KVAPI HRESULT NUV_CreateEventQueue2(IKvZUVAEventQueue** queue, DWORD flags) {
  if (!queue) return E_POINTER;
  *queue = nullptr;
  // From here a failed Init releases the half-built queue on return; Detach passes the reference
  // to the caller.
  auto q = PlatComPtr<KvZuvaHeapQueue>::Adopt(new (std::nothrow) KvZuvaHeapQueue());
  if (!q) return E_OUTOFMEMORY;
  KV_RETURN_IF_FAILED(q->Init(flags));
  *queue = q.Detach();
  return S_OK;
}
