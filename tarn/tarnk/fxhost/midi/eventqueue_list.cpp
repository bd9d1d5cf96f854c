// The list queue: a track's kernel events stored in place, each read
// converted to the plug-in record. Bank selects before a program change are
// folded into one bank-and-program event while walking.
#include <cstring>
#include <new>

#include "tarnk/core/containers/list.h"
#include "tarnk/core/errors/kvresult.h"
#include "tarnk/fxhost/midi/eventqueue_internal.h"

namespace {

// Holds a track's events as an array of fixed-size items, each a kernel event with its port and
// tag, and converts an item to the plug-in record whenever it is read. A walk goes from
// WalkForward through Eligible and Report to Convert, and its cursor is the index to resume at,
// with 0 meaning the end. Entries given to plug-ins are item addresses that IndexOf maps back to
// indexes, so inserting, removing or sorting can change which event an entry refers to.
// DeleteEvent therefore only marks an item, and ReadMIDIEvent removes marked ones. Init must
// succeed before the other methods use the list.
struct ListQueueItem {
  KVMIDIEVENT event;  // the low byte of its bank word is the item's state
  DWORD port;
  DWORD tag;
};
static_assert(sizeof(ListQueueItem) == 40, "list queue items are 40 bytes");

constexpr LONG kListQueueGrow = 32;
constexpr BYTE kBankMsb = 0;
constexpr BYTE kBankLsb = 32;

BYTE ItemStatus(const ListQueueItem& item) { return static_cast<BYTE>(item.event.message); }
// Data bytes are seven bits wide. Message 0x00403C90 gives status 0x90, first data byte 0x3C and
// second 0x40.
BYTE ItemData1(const ListQueueItem& item) { return static_cast<BYTE>((item.event.message >> 8) & 0x7F); }
BYTE ItemData2(const ListQueueItem& item) { return static_cast<BYTE>((item.event.message >> 16) & 0x7F); }
// The bank word is shared: MSB in bits 16 to 23, LSB in bits 8 to 15, state in the low byte. Code
// that writes one part has to mask so that the others survive.
DWORD ItemState(const ListQueueItem& item) { return item.event.bank & 0xFF; }
bool IsShort(const ListQueueItem& item) { return !(item.event.message & KVMIDIEVENT_LONG); }
// The IsShort test has to come first, because the low bits of a long event's message are a byte
// count: a long message of 0xB0 bytes would otherwise read as controller 0.
bool IsController(const ListQueueItem& item, BYTE number) {
  return IsShort(item) && (ItemStatus(item) & 0xF0) == 0xB0 && ItemData1(item) == number;
}
bool IsProgramChange(const ListQueueItem& item) { return IsShort(item) && (ItemStatus(item) & 0xF0) == 0xC0; }

// Order at equal times: bank MSB, bank LSB, program change, the rest.
int BankRank(const ListQueueItem& item) {
  if (IsController(item, kBankMsb)) return 0;
  if (IsController(item, kBankLsb)) return 1;
  if (IsProgramChange(item)) return 2;
  return 3;
}

// Times are compared, not subtracted, so a large difference cannot wrap to the wrong sign. At one
// time a program change against a bank MSB gives 2 - 0 = 2, which puts the MSB first, while a note
// against either gives 0.
int CompareListItems(const void* a, const void* b) {
  const auto& x = *static_cast<const ListQueueItem*>(a);
  const auto& y = *static_cast<const ListQueueItem*>(b);
  if (x.event.time != y.event.time) return x.event.time < y.event.time ? -1 : 1;
  const int rx = BankRank(x), ry = BankRank(y);
  // Only the bank sequence is ordered; everything else keeps its place.
  if (rx == 3 || ry == 3) return 0;
  return rx - ry;
}

// Masking the data bytes keeps them out of their neighbours and leaves bits 24 to 31 zero, where a
// note adds its third data byte. Status 0x90 with 60 and 100 packs to 0x00643C90.
DWORD PackMessage(BYTE status, BYTE d1, BYTE d2) {
  return static_cast<DWORD>(status) | (static_cast<DWORD>(d1 & 0x7F) << 8) | (static_cast<DWORD>(d2 & 0x7F) << 16);
}

// Bank selects answer to the bank-and-program bit and not to the controller bit, so a plug-in
// asking for controllers alone does not see them. A program change passes under either of its two
// bits.
bool MaskAccepts(const ListQueueItem& item, DWORD mask) {
  if (!IsShort(item)) return false;
  switch (ItemStatus(item) & 0xF0) {
    case 0x80: return mask & MPEVENT_NOTEOFF;
    case 0x90: return mask & MPEVENT_NOTE;
    case 0xA0: return mask & MPEVENT_KEYPRESSURE;
    case 0xB0:
      if (ItemData1(item) == kBankMsb || ItemData1(item) == kBankLsb) return mask & MPEVENT_BANKPROGRAM;
      return mask & MPEVENT_CONTROLLER;
    case 0xC0: return mask & (MPEVENT_BANKPROGRAM | MPEVENT_PROGRAM);
    case 0xD0: return mask & MPEVENT_CHANNELPRESSURE;
    case 0xE0: return mask & MPEVENT_PITCHBEND;
    default: return false;
  }
}

class KvZuvaListQueue final : public KvZuvaQueueBase {
 public:
  HRESULT Init(DWORD flags) {
    flags_ = flags;
    return KvList_CreateExZ(&items_, sizeof(ListQueueItem), 0, kListQueueGrow, KVLIST_INPLACE, 0, 0, 0);
  }

  // Filters are accepted but not stored; what a walk reports depends on the mask passed to each
  // call and on the item's state.
  HRESULT STDMETHODCALLTYPE SetFilters(const KVZUVAFILTER*, const KVZUVAFILTER*) override { return S_OK; }

  // On an empty queue this returns S_OK with a null entry, so a caller has to test the entry as
  // well as the result.
  HRESULT STDMETHODCALLTYPE GetFirstEvent(void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) override {
    *entry = nullptr;
    *cursor = 0;
    return WalkForward(0, entry, event, cursor, mask);
  }

  HRESULT STDMETHODCALLTYPE GetNextEvent(void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) override {
    *entry = nullptr;
    // Cursor 0 is where a walk ended: starting over would never end.
    if (*cursor == 0) return E_QUEUE_NOENTRY;
    // A cursor at or past the end, as can happen after removals, finds nothing and ends the walk
    // with S_FALSE.
    return WalkForward(static_cast<LONG>(*cursor), entry, event, cursor, mask);
  }

  HRESULT STDMETHODCALLTYPE GetPrevEvent(void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) override {
    *entry = nullptr;
    const LONG from = static_cast<LONG>(*cursor);
    // At does no range check, so a cursor outside the list has to be turned away before the loop
    // indexes with it.
    if (from <= 0 || from >= Count()) {
      *cursor = 0;
      return S_FALSE;
    }
    for (LONG i = from; i >= 1; --i) {
      if (!Eligible(At(i), mask)) continue;
      // Report writes a forward resume index here; the backward walk discards it and sets the
      // cursor itself.
      DWORD_PTR next = 0;
      HRESULT hr = Report(i, entry, event, &next, mask);
      if (hr != S_OK) continue;
      *cursor = static_cast<DWORD_PTR>(i + 1);
      return S_OK;
    }
    *cursor = 0;
    return S_FALSE;
  }

  // Reads one item with no look at its neighbours. The bank of a program change comes from its own
  // bank word, which an earlier walk or a bank edit may have filled in.
  HRESULT STDMETHODCALLTYPE GetEvent(void* entry, MPEVENT* event, DWORD mask) override {
    const LONG i = IndexOf(entry);
    if (i < 0) return E_QUEUE_NOENTRY;
    return Convert(At(i), event, mask);
  }

  // Rewrites the item where it stands, so its entry stays good. A changed time does not move it;
  // SortEvents restores the order. Port, tag and state are kept, and a kind without a case here
  // leaves the item untouched.
  HRESULT STDMETHODCALLTYPE SetEventData(void* entry, const MPEVENT* src) override {
    const LONG i = IndexOf(entry);
    if (i < 0) return E_QUEUE_NOENTRY;
    ListQueueItem& item = At(i);
    const BYTE ch = static_cast<BYTE>(src->channel & 0x0F);
    const BYTE* d = src->bytes;
    switch (src->kind) {
      case MPEVENT_NOTE:
        // The third data byte goes into bits 24 to 30; masking it to seven bits keeps bit 31
        // clear.
        item.event.message = PackMessage(0x90 | ch, d[0], d[1]) | (static_cast<DWORD>(d[2] & 0x7F) << 24);
        item.event.duration = src->length;
        break;
      case MPEVENT_NOTEOFF: item.event.message = PackMessage(0x80 | ch, d[0], d[1]); break;
      case MPEVENT_KEYPRESSURE: item.event.message = PackMessage(0xA0 | ch, d[0], d[1]); break;
      case MPEVENT_CONTROLLER: item.event.message = PackMessage(0xB0 | ch, d[0], d[1]); break;
      case MPEVENT_PROGRAM: item.event.message = PackMessage(0xC0 | ch, d[0], 0); break;
      // For bytes {1, 2, 5} on channel 0 the message becomes 0x05C0, the bank selects just before
      // it take the values 1 and 2, and the item's bank word becomes 0x000102 followed by its
      // state byte.
      case MPEVENT_BANKPROGRAM:
        item.event.message = PackMessage(0xC0 | ch, d[2], 0);
        item.event.time = static_cast<DWORD>(src->time);
        SetBankBefore(i, d[0], d[1]);
        return S_OK;
      case 1: return S_FALSE;
      default: return S_OK;
    }
    item.event.time = static_cast<DWORD>(src->time);
    return S_OK;
  }

  // The entry argument is ignored: AddNew picks the position from the time. One bank-and-program
  // record becomes three items, the form Report folds together again.
  HRESULT STDMETHODCALLTYPE InsertNewEvent(void*, const MPEVENT* src) override {
    const BYTE ch = static_cast<BYTE>(src->channel & 0x0F);
    const BYTE* d = src->bytes;
    const DWORD time = static_cast<DWORD>(src->time);
    switch (src->kind) {
      case MPEVENT_BANKPROGRAM:
        // MSB, LSB, program change is also the BankRank order, so each AddNew places its item
        // after the one before it.
        KV_RETURN_IF_FAILED(AddNew(PackMessage(0xB0 | ch, kBankMsb, d[0]), time, 0));
        KV_RETURN_IF_FAILED(AddNew(PackMessage(0xB0 | ch, kBankLsb, d[1]), time, 0));
        return AddNew(PackMessage(0xC0 | ch, d[2], 0), time, 0);
      case MPEVENT_NOTE:
        return AddNew(PackMessage(0x90 | ch, d[0], d[1]) | (static_cast<DWORD>(d[2] & 0x7F) << 24), time,
                      src->length);
      case MPEVENT_NOTEOFF: return AddNew(PackMessage(0x80 | ch, d[0], d[1]), time, 0);
      case MPEVENT_KEYPRESSURE: return AddNew(PackMessage(0xA0 | ch, d[0], d[1]), time, 0);
      case MPEVENT_CONTROLLER: return AddNew(PackMessage(0xB0 | ch, d[0], d[1]), time, 0);
      case MPEVENT_PROGRAM: return AddNew(PackMessage(0xC0 | ch, d[0], 0), time, 0);
      case 1:
      case MPEVENT_SYSTEM: return E_QUEUE_KIND;
      default: return S_OK;
    }
  }

  HRESULT STDMETHODCALLTYPE DeleteEvent(void* entry) override {
    const LONG i = IndexOf(entry);
    if (i < 0) return E_QUEUE_NOENTRY;
    // SetState replaces the whole state byte, so an item added by a plug-in and then deleted no
    // longer carries the added state.
    SetState(At(i), KVQ_STATE_DELETED);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SortEvents() override {
    // The sort moves items inside the array, so entries and cursors obtained before it may now
    // refer to other events.
    KvZuvaQueue_StableSort(items_->items, Count(), sizeof(ListQueueItem), CompareListItems);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Flush(LONGLONG time) override {
    // Only the sign of the time matters: a negative value leaves the queue alone, and any other
    // value clears it without being compared to event times.
    if (time < 0) return S_OK;
    return KvList_DeleteList(items_, 0, -1, FALSE);
  }

  HRESULT STDMETHODCALLTYPE InsertEvent(MPEVENT*) override { return S_OK; }

  // Makes no search for a position, unlike AddNew, so events that arrive out of order need
  // SortEvents before a walk. The item's initial state is whatever the low byte of the caller's
  // bank word holds.
  HRESULT STDMETHODCALLTYPE InsertMIDIEvent(const KVMIDIEVENT* event, DWORD port, DWORD tag) override {
    ListQueueItem item;
    item.event = *event;
    item.port = port;
    item.tag = tag;
    KV_RETURN_IF_FAILED(KvList_InsertList(items_, -1, &item, 1));
    // Reached only after the insertion succeeded, so a failed one leaves the recorded time range
    // as it was.
    NoteInsertedTime(event->time);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetQueueInfo(KVZUVAPROCESS* info) override { return WriteQueueInfo(info); }

  HRESULT STDMETHODCALLTYPE ClearEventFlags(DWORD mask) override {
    // Limiting the mask to the low byte protects the bank: mask 0xFFFF on bank word 0x00010203
    // leaves 0x00010200.
    for (LONG i = 0; i < Count(); ++i) At(i).event.bank &= ~(mask & 0xFF);
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ReadMIDIEvent(LONG index, KVMIDIEVENT* event, BOOL remove) override {
    if (index < 0) return S_FALSE;
    // Deleted items are physically removed here even when the caller only peeks. The index does
    // not advance, because the following item slides into its place.
    while (index < Count() && (ItemState(At(index)) & KVQ_STATE_DELETED))
      KvList_DeleteList(items_, index, 1, FALSE);
    if (index >= Count()) return S_FALSE;
    *event = At(index).event;
    if (remove) {
      KvList_DeleteList(items_, index, 1, FALSE);
      // Once an item is taken, the one now at this index gives the earliest time; if none follows,
      // the old value stays.
      if (index < Count()) earliest_ = At(index).event.time;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE ReadMIDIEvents(LONG, KVMIDIEVENT** events, LONG* count, BOOL) override {
    // Both outputs are optional and are cleared, so a caller that goes on despite the error sees
    // no events.
    if (events) *events = nullptr;
    if (count) *count = 0;
    return E_NOTIMPL;
  }

 private:
  ~KvZuvaListQueue() override { KvList_Destroy(items_); }

  LONG Count() const { return items_->count; }
  ListQueueItem& At(LONG i) const { return static_cast<ListQueueItem*>(items_->items)[i]; }
  // The state must fit in the low byte, since higher bits would be ORed into the bank.
  static void SetState(ListQueueItem& item, DWORD state) { item.event.bank = (item.event.bank & ~0xFFu) | state; }

  // The entry a plug-in holds is an item pointer; it must point at an item.
  LONG IndexOf(const void* entry) const {
    // With three items of 40 bytes, offset 80 is item 2, offset 84 fails the remainder test and
    // offset 120 is past the end.
    if (!entry || Count() == 0) return -1;
    auto* base = static_cast<const BYTE*>(items_->items);
    auto* p = static_cast<const BYTE*>(entry);
    // Checked before the subtraction, because a negative distance cast to size_t would become a
    // huge offset.
    if (p < base) return -1;
    const size_t offset = static_cast<size_t>(p - base);
    if (offset % sizeof(ListQueueItem) || offset / sizeof(ListQueueItem) >= static_cast<size_t>(Count())) return -1;
    return static_cast<LONG>(offset / sizeof(ListQueueItem));
  }

  static bool Eligible(const ListQueueItem& item, DWORD mask) {
    return !(ItemState(item) & KVQ_STATE_SKIP) && MaskAccepts(item, mask);
  }

  // One item as a plug-in record, without bank folding.
  static HRESULT Convert(const ListQueueItem& item, MPEVENT* event, DWORD mask) {
    // Long and system messages have no form here and give S_FALSE, which makes a walk pass over
    // them. The record's flags are not written.
    if (!IsShort(item)) return S_FALSE;
    const BYTE status = ItemStatus(item);
    if (status >= 0xF0) return S_FALSE;
    event->port = item.port;
    event->tag = item.tag;
    event->time = static_cast<LONGLONG>(item.event.time);
    event->timeFormat = MPEVENT_TIMEFORMAT_TICKS;
    event->channel = status & 0x0F;
    MPEvent_FromChannelMessage(item.event.message, item.event.duration, event);
    if (event->kind == MPEVENT_PROGRAM) {
      // The bank-and-program form wins when the mask has both bits. Bank word 0x00010200 with
      // program 5 gives bytes {1, 2, 5, 0}.
      if (mask & MPEVENT_BANKPROGRAM) {
        event->kind = MPEVENT_BANKPROGRAM;
        // The program number has to move before the next line overwrites byte 0 with the bank MSB.
        event->bytes[2] = event->bytes[0];
        event->bytes[0] = static_cast<BYTE>(item.event.bank >> 16);
        event->bytes[1] = static_cast<BYTE>(item.event.bank >> 8);
        event->bytes[3] = 0;
      } else if (!(mask & MPEVENT_PROGRAM)) {
        // Reached through GetEvent, whose mask was not tested first; a walk has already checked it
        // in Eligible.
        return S_FALSE;
      }
    }
    return S_OK;
  }

  // Reports item i, folding a bank select (and the program change after it)
  // into one bank-and-program event. *next is the index the walk resumes at.
  HRESULT Report(LONG i, void** entry, MPEVENT* event, DWORD_PTR* next, DWORD mask) {
    ListQueueItem& item = At(i);
    const bool msb = IsController(item, kBankMsb);
    const bool lsb = IsController(item, kBankLsb);
    // Folding needs at least two items after this one. In a queue of three, a bank select at index
    // 0 is folded, while one at index 1 is reported as a plain controller.
    if ((msb || lsb) && Count() - i - 1 >= 2) {
      // The record's time, port, tag and channel come from this first bank select, even when the
      // entry reported is the program change.
      KV_RETURN_IF_FAILED(Convert(item, event, mask));
      BYTE bank[2] = {0, 0};  // MSB, LSB
      bank[msb ? 0 : 1] = ItemData2(item);
      LONG j = i + 1;
      // The two halves may come in either order, so the partner looked for is the one this item is
      // not; a missing half stays 0.
      if (IsController(At(j), msb ? kBankLsb : kBankMsb)) {
        bank[msb ? 1 : 0] = ItemData2(At(j));
        ++j;
      }
      event->kind = MPEVENT_BANKPROGRAM;
      event->bytes[0] = bank[0];
      event->bytes[1] = bank[1];
      event->bytes[2] = 0;
      event->bytes[3] = 0;
      // Without a program change the entry is the bank select itself. With one, it is the program
      // change, so a later SetEventData or DeleteEvent acts on that item.
      void* reported = &item;
      if (j < Count() && IsProgramChange(At(j))) {
        ListQueueItem& program = At(j);
        event->bytes[2] = ItemData1(program);
        // Keep the program change's state byte: only the bank is new.
        program.event.bank = (static_cast<DWORD>(bank[0]) << 16) | (static_cast<DWORD>(bank[1]) << 8) |
                             (program.event.bank & 0xFF);
        reported = &program;
      }
      *entry = reported;
      *next = static_cast<DWORD_PTR>(j < Count() ? j : 0);
      return S_OK;
    }
    KV_RETURN_IF_FAILED(Convert(item, event, mask));
    if (msb || lsb) event->kind = MPEVENT_CONTROLLER;
    *entry = &item;
    *next = static_cast<DWORD_PTR>(i + 1 < Count() ? i + 1 : 0);
    return S_OK;
  }

  HRESULT WalkForward(LONG from, void** entry, MPEVENT* event, DWORD_PTR* cursor, DWORD mask) {
    // Tells an empty queue, which returns S_OK with the entry left null, from one where nothing
    // matched, which returns S_FALSE.
    bool any = Count() > 0;
    for (LONG i = from; i < Count(); ++i) {
      if (!Eligible(At(i), mask)) continue;
      HRESULT hr = Report(i, entry, event, cursor, mask);
      // S_FALSE from Report means this item has no record, so the walk goes on; a real failure
      // ends it.
      if (hr == S_OK) return S_OK;
      if (FAILED(hr)) return hr;
    }
    *cursor = 0;
    return any ? S_FALSE : S_OK;
  }

  // A bank-and-program edit rewrites the bank selects right before it (in
  // either order) and the bank the program change carries.
  void SetBankBefore(LONG i, BYTE msb, BYTE lsb) {
    // Looks back two items at most and stops at the first that is not a bank select. Only the
    // value bits of a match change; its status and controller number stay.
    for (LONG j = i - 1; j >= 0 && j >= i - 2; --j) {
      DWORD& message = At(j).event.message;
      if (IsController(At(j), kBankMsb))
        message = (message & ~0x7F0000u) | (static_cast<DWORD>(msb & 0x7F) << 16);
      else if (IsController(At(j), kBankLsb))
        message = (message & ~0x7F0000u) | (static_cast<DWORD>(lsb & 0x7F) << 16);
      else
        break;
    }
    DWORD& bank = At(i).event.bank;
    bank = (static_cast<DWORD>(msb & 0x7F) << 16) | (static_cast<DWORD>(lsb & 0x7F) << 8) | (bank & 0xFF);
  }

  HRESULT AddNew(DWORD message, DWORD time, DWORD duration) {
    // Zeroing gives the new item port 0, tag 0 and an empty bank.
    ListQueueItem item = {};
    item.event.time = time;
    item.event.message = message;
    item.event.duration = duration;
    SetState(item, KVQ_STATE_ADDED);
    // Searching from the back puts the item after those that compare equal: with times 0, 10, 10,
    // 20, a new note at 10 lands at index 3. This relies on the list already being in order.
    LONG at = Count();
    while (at > 0 && CompareListItems(&At(at - 1), &item) > 0) --at;
    return KvList_InsertList(items_, at, &item, 1);
  }

  tKVLIST* items_ = nullptr;
};

}  // namespace

extern "C" KVAPI HRESULT NUV_CreateEventQueue(IKvZUVAEventQueue** queue, DWORD flags) {
  if (!queue) return E_POINTER;
  *queue = nullptr;
  // The smart pointer holds the only reference until Detach hands it to the caller, so a failed
  // Init releases the queue on return. The nothrow form turns a failed allocation into a result
  // code.
  auto q = PlatComPtr<KvZuvaListQueue>::Adopt(new (std::nothrow) KvZuvaListQueue());
  if (!q) return E_OUTOFMEMORY;
  KV_RETURN_IF_FAILED(q->Init(flags));
  *queue = q.Detach();
  return S_OK;
}
