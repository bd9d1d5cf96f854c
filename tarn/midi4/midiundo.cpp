// Event ranges and blocks of a MIDI track's stream in the undo journal.
#include "midi4/midiundo.h"

#include <vector>

#include "midi4/midibytes.h"
#include "midi4/miditrack.h"
#include "project/project.h"
#include "tracks/track.h"
#include "project/undo/undopayloads.h"
#include "tarnk/core/errors/kvresult.h"

using midibytes::ReadAll;
using midibytes::ReadU32;
using midibytes::WriteAll;
using midibytes::WriteU32;

namespace {

// Goes out as the first word of both record kinds and is compared when they are read; another
// value makes the reader skip the record with S_OK. It is not the full size of the words ahead of
// the data: an event record has six of them (24 bytes), a block record seven (28).
constexpr DWORD kHeaderBytes = 20;
enum Pass : DWORD { kInPlace = 0, kPutBack = 1, kRemove = 2, kMoveA = 3, kMoveB = 4 };

// Null for a missing project, an index past the list, an empty slot or a track without a MIDI
// part; the callers here turn each into E_UNEXPECTED. The comparison is unsigned, so a huge index
// can't pass as a negative one.
CKvMidiTrack* TrackAt(tKVPROJECT* project, DWORD index) {
  tKVLIST* list = project ? Project_GetTrackList(project) : nullptr;
  if (!list || index >= static_cast<DWORD>(list->count)) return nullptr;
  tKVTRACK* t = static_cast<tKVTRACK**>(list->items)[index];
  return t ? CKvMidiTrack::From(t->midi) : nullptr;
}

// A remove record needs no event data, because applying it only deletes what is already in the
// block.
bool Included(DWORD pass) { return pass != kRemove; }
bool Moved(DWORD pass) { return pass == kMoveA || pass == kMoveB; }


// Level 3 speaks of one event and gives its time as both ends of the range; other levels speak of
// the block and give its start and length. Block callers pass index -1. The block and node are
// read here, so call it while they still exist.
void Notice(CKvMidiTrack* t, tKVMIDIBLOCK* b, LONG index, DWORD change, LONG level = 3) {
  tKVMIDINOTICE n{};
  n.id = KVMIDINOTICE_DATA;
  n.timeFormat = KVPLUG_TIMEFORMAT_TICKS;
  n.change = change;
  n.level = static_cast<DWORD>(level);
  n.first = tKVMIDIITEMREF{b, b, nullptr};
  if (level == 3 && index >= 0 && index < b->events->count) {
    n.first.node = MidiBlock_Node(b, index);
    n.range[0] = n.range[1] = MidiBlock_Event(b, index)->time;
  } else if (level != 3) {
    n.range[0] = b->start;
    n.range[1] = b->length;
  }
  t->QueueNotice(n);
}

// One notice per item of a range: group members get none.
void NoticeItems(CKvMidiTrack* t, tKVMIDIBLOCK* b, LONG first, LONG last, DWORD change) {
  for (LONG i = first; i <= last && i < b->events->count; ++i) {
    tKVMIDIITEMSPAN span;
    if (MidiItem_At(b, i, t->BankGrouping(), &span)) Notice(t, b, i, change);
  }
}

// One stored event read back: its index and its bytes in stored form.
struct StoredEvent {
  DWORD index;
  std::vector<BYTE> bytes;
};

// Adds to `read` only once the whole event has passed its checks: 8 bytes for the index and size
// words, plus the event's own bytes.
HRESULT ReadStoredEvent(IStream* s, StoredEvent* out, ULONG* read) {
  DWORD size = 0;
  KV_RETURN_IF_FAILED(ReadU32(s, &out->index));
  KV_RETURN_IF_FAILED(ReadU32(s, &size));
  // Checked before the buffer is made: the lower bound guarantees a full event header for the cast
  // below, the upper one limits what a damaged size can allocate.
  if (size < kKvMidiEventBytes || size > KVMIDIMSG_LONGLENGTH + 36) return E_UNEXPECTED;
  out->bytes.assign(size, 0);
  KV_RETURN_IF_FAILED(ReadAll(s, out->bytes.data(), size));
  const auto* e = reinterpret_cast<const tKVMIDIEVENT*>(out->bytes.data());
  // The size must be the one the event's own length gives, or its bytes would run past the record.
  if (MidiEvent_StoredSize(*e) != size) return E_UNEXPECTED;
  // Saving clears this flag too; clearing it here means an event never comes back selected,
  // whatever the record holds.
  reinterpret_cast<tKVMIDIEVENT*>(out->bytes.data())->flags &= ~KVMIDIEVENT_SELECTED;
  *read += 8 + size;
  return S_OK;
}

}  // namespace

// Writes six header words, two more for a move, then index, size and bytes for each event. Three
// events of S bytes each put back in place take 24 + 3 * (8 + S) bytes. On failure `written` stays
// 0, even if part of the record went out.
HRESULT MidiUndoSave(IStream* stream, tKVPROJECT* project, DWORD track, DWORD block, DWORD first, DWORD last,
                     DWORD pass, DWORD newFirst, DWORD newLast, ULONG* written) {
  if (written) *written = 0;
  if (!stream) return E_POINTER;
  CKvMidiTrack* t = TrackAt(project, track);
  if (!t) return E_UNEXPECTED;
  if (last < first) return E_INVALIDARG;
  // Held to the end, as the block and its events are read straight from the edit stream.
  PlatCriticalSectionLock hold(t->TrackLock());
  CKvMidiStream* s = t->EditStream();
  tKVMIDIBLOCK* b = nullptr;
  if (!s || s->GetBlock(static_cast<LONG>(block), &b) != S_OK) return E_UNEXPECTED;
  const bool events = Included(pass);
  // Only a record that carries events needs the range to exist now; a remove record may name a
  // range past the present end.
  if (events && last >= static_cast<DWORD>(b->events->count)) return E_UNEXPECTED;
  ULONG bytes = 0;
  // The last word tells the reader whether events follow, so it doesn't have to work that out from
  // its own pass.
  const DWORD head[6] = {kHeaderBytes, block, first, last - first + 1, 0, events ? 1u : 0u};
  for (DWORD w : head) KV_RETURN_IF_FAILED(WriteU32(stream, w));
  bytes += sizeof(head);
  if (Moved(pass)) {
    KV_RETURN_IF_FAILED(WriteU32(stream, newFirst));
    KV_RETURN_IF_FAILED(WriteU32(stream, newLast));
    bytes += 8;
  }
  for (DWORD i = first; events && i <= last; ++i) {
    const tKVMIDIEVENT& e = *MidiBlock_Event(b, static_cast<LONG>(i));
    const DWORD size = MidiEvent_StoredSize(e);
    // The flag is cleared in a copy, leaving the live event's selection alone.
    std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(&e), reinterpret_cast<const BYTE*>(&e) + size);
    reinterpret_cast<tKVMIDIEVENT*>(copy.data())->flags &= ~KVMIDIEVENT_SELECTED;
    KV_RETURN_IF_FAILED(WriteU32(stream, i));
    KV_RETURN_IF_FAILED(WriteU32(stream, size));
    KV_RETURN_IF_FAILED(WriteAll(stream, copy.data(), size));
    bytes += 8 + size;
  }
  if (written) *written = bytes;
  return S_OK;
}

// The whole record is read and checked before the lock is taken and the block touched, so a short
// or damaged record changes nothing in the track.
HRESULT MidiUndoRestore(IStream* stream, tKVPROJECT* project, DWORD track, DWORD block, DWORD first, DWORD last,
                        DWORD pass, ULONG* read) {
  if (read) *read = 0;
  if (!stream) return E_POINTER;
  CKvMidiTrack* t = TrackAt(project, track);
  if (!t) return E_UNEXPECTED;
  ULONG bytes = 0;
  DWORD head[6] = {};
  for (DWORD& w : head) KV_RETURN_IF_FAILED(ReadU32(stream, &w));
  bytes += sizeof(head);
  if (read) *read = bytes;
  // A record for another range is skipped: it is not this one's to apply.
  if (head[0] != kHeaderBytes || head[1] != block || head[2] != first || last < first || head[3] != last - first + 1)
    return S_OK;
  // The new range isn't needed to put events back, but its two words must be consumed to reach the
  // first event.
  if (Moved(pass)) {
    DWORD ignored[2];
    KV_RETURN_IF_FAILED(ReadU32(stream, &ignored[0]));
    KV_RETURN_IF_FAILED(ReadU32(stream, &ignored[1]));
    bytes += 8;
  }
  std::vector<StoredEvent> stored;
  // Read one by one: a damaged count ends at the end of the record, not in one huge allocation.
  for (DWORD i = 0; head[5] && i < head[3]; ++i) {
    StoredEvent e;
    KV_RETURN_IF_FAILED(ReadStoredEvent(stream, &e, &bytes));
    stored.push_back(std::move(e));
  }
  if (read) *read = bytes;
  PlatCriticalSectionLock hold(t->TrackLock());
  CKvMidiStream* s = t->EditStream();
  tKVMIDIBLOCK* b = nullptr;
  if (!s || s->GetBlock(static_cast<LONG>(block), &b) != S_OK) return E_UNEXPECTED;
  const LONG lo = static_cast<LONG>(first), hi = static_cast<LONG>(last);
  if (pass == kRemove) {
    if (hi >= b->events->count) return E_UNEXPECTED;
    // Must come before the deletes, since a notice takes the event's node and time from the block.
    NoticeItems(t, b, lo, hi, KVMIDICHANGE_EVENTREMOVED);
    // Each delete moves the later events down one, so the index stays at `lo`: for 4 to 6,
    // deleting index 4 three times removes all three.
    for (LONG i = lo; i <= hi; ++i) KV_RETURN_IF_FAILED(s->DeleteEvent(lo, b));
    return S_OK;
  }
  if (!head[5]) return S_OK;
  if (pass != kPutBack) {
    // In place: the range as it is now gives way to the range as it was.
    if (hi >= b->events->count) return E_UNEXPECTED;
    for (LONG i = lo; i <= hi; ++i) KV_RETURN_IF_FAILED(s->DeleteEvent(lo, b));
  }
  // Events were saved in rising order, so each insert finds its predecessors in place. With 10
  // events and range 4 to 6, the deletes leave 7 and the inserts at 4, 5 and 6 bring back 10. An
  // index equal to the count appends.
  for (const StoredEvent& e : stored) {
    LONG at = static_cast<LONG>(e.index);
    if (at < 0 || at > b->events->count) return E_UNEXPECTED;
    KV_RETURN_IF_FAILED(s->InsertEvent(&at, b, reinterpret_cast<const tKVMIDIEVENT*>(e.bytes.data())));
  }
  const DWORD change = pass == kPutBack ? KVMIDICHANGE_RESTORED
                       : Moved(pass)    ? KVMIDICHANGE_MOVEDBACK
                                        : KVMIDICHANGE_RESTOREDEVENTS;
  // Sent after the inserts, so the nodes looked up are the restored ones.
  NoticeItems(t, b, lo, hi, change);
  return S_OK;
}

HRESULT MidiUndoSaveBlock(IStream* stream, tKVPROJECT* project, DWORD track, DWORD block, DWORD word, DWORD pass,
                          ULONG* written) {
  if (written) *written = 0;
  if (!stream) return E_POINTER;
  CKvMidiTrack* t = TrackAt(project, track);
  if (!t) return E_UNEXPECTED;
  PlatCriticalSectionLock hold(t->TrackLock());
  CKvMidiStream* s = t->EditStream();
  if (!s) return E_UNEXPECTED;
  // A block that goes away keeps its events; a changed one only its settings.
  const bool withBlock = pass != kRemove;
  const bool withEvents = pass == kPutBack;
  const DWORD head[7] = {kHeaderBytes, block, 0, 0, word, withBlock ? 1u : 0u, withEvents ? 1u : 0u};
  for (DWORD w : head) KV_RETURN_IF_FAILED(WriteU32(stream, w));
  if (withBlock) {
    const HRESULT hr = s->SaveBlock(stream, static_cast<LONG>(block), withEvents);
    // The header has already promised a block, so a success code other than S_OK also counts as
    // failure.
    if (hr != S_OK) return FAILED(hr) ? hr : E_UNEXPECTED;
  }
  if (written) *written = sizeof(head);
  return S_OK;
}

// Unlike the event reader, this one reads the block's data under the lock, because the edit stream
// itself parses it.
HRESULT MidiUndoRestoreBlock(IStream* stream, tKVPROJECT* project, DWORD track, DWORD block, DWORD pass, ULONG* read) {
  if (read) *read = 0;
  if (!stream) return E_POINTER;
  CKvMidiTrack* t = TrackAt(project, track);
  if (!t) return E_UNEXPECTED;
  DWORD head[7] = {};
  for (DWORD& w : head) KV_RETURN_IF_FAILED(ReadU32(stream, &w));
  if (read) *read = sizeof(head);
  if (head[0] != kHeaderBytes || head[1] != block) return S_OK;
  PlatCriticalSectionLock hold(t->TrackLock());
  CKvMidiStream* s = t->EditStream();
  if (!s) return E_UNEXPECTED;
  const LONG index = static_cast<LONG>(block);
  tKVMIDIBLOCK* b = nullptr;
  if (pass == kRemove) {
    if (s->GetBlock(index, &b) != S_OK) return E_UNEXPECTED;
    // Queued while the block still exists, as its start and length go into the notice.
    Notice(t, b, -1, KVMIDICHANGE_REMOVED, 1);
    return s->DeleteBlock(index);
  }
  if (!head[5]) return S_OK;
  if (pass == kPutBack) {
    // An index equal to the block count is allowed and puts the block at the end.
    if (index < 0 || index > s->GetBlockCount()) return E_UNEXPECTED;
    // A place for it, which the stored block then takes.
    tKVMIDIBLOCK place{};
    LONG at = index;
    KV_RETURN_IF_FAILED(s->InsertBlock(&at, &place));
    KV_RETURN_IF_FAILED(s->LoadBlock(stream, index));
    // Fetched only after the load, so the notices carry the restored start and length.
    s->GetBlock(index, &b);
    Notice(t, b, -1, KVMIDICHANGE_RESTORED, 1);
    Notice(t, b, -1, KVMIDICHANGE_ADDED, 2);
    return S_OK;
  }
  if (s->GetBlock(index, &b) != S_OK) return E_UNEXPECTED;
  // Read into a temporary first, so a failed read leaves the live block unchanged. Fields are then
  // copied one by one, which keeps the block's own event list.
  tKVMIDIBLOCK settings{};
  KV_RETURN_IF_FAILED(s->ReadBlockSettings(stream, index, &settings));
  b->channel = settings.channel;
  b->highestNote = settings.highestNote;
  b->lowestNote = settings.lowestNote;
  b->length = settings.length;
  b->start = settings.start;
  b->flags = settings.flags;
  std::copy(std::begin(settings.name), std::end(settings.name), std::begin(b->name));
  // Uses the flags just restored, not those the block had before.
  Notice(t, b, -1, b->flags | KVMIDICHANGE_INPLACE, 1);
  return S_OK;
}

// A null project or an empty list is not an error; empty slots and tracks of other kinds are
// passed over.
HRESULT MidiUndoRefreshTracks(tKVPROJECT* project) {
  tKVLIST* list = project ? Project_GetTrackList(project) : nullptr;
  for (LONG i = 0; list && i < list->count; ++i) {
    tKVTRACK* tr = static_cast<tKVTRACK**>(list->items)[i];
    if (!tr || tr->streamKind != KVSTREAM_MIDI) continue;
    if (CKvMidiTrack* t = CKvMidiTrack::From(tr->midi)) t->RefreshAfterUndo();
  }
  return S_OK;
}

namespace {

// The journal's words: track, block, first, last, new first, new last (events); track, block, word (blocks).
HRESULT WriteEvents(IStream* s, tKVPROJECT* p, const DWORD* w, DWORD pass, ULONG* bytes) {
  return MidiUndoSave(s, p, w[0], w[1], w[2], w[3], pass, w[4], w[5], bytes);
}
// Words 4 and 5 are not passed on: for a move, the reader steps over the copies held in the
// record.
HRESULT ReadEvents(IStream* s, tKVPROJECT* p, const DWORD* w, DWORD pass, ULONG* bytes) {
  return MidiUndoRestore(s, p, w[0], w[1], w[2], w[3], pass, bytes);
}
HRESULT WriteBlock(IStream* s, tKVPROJECT* p, const DWORD* w, DWORD pass, ULONG* bytes) {
  return MidiUndoSaveBlock(s, p, w[0], w[1], w[2], pass, bytes);
}
HRESULT ReadBlock(IStream* s, tKVPROJECT* p, const DWORD* w, DWORD pass, ULONG* bytes) {
  return MidiUndoRestoreBlock(s, p, w[0], w[1], pass, bytes);
}

// Filled by position, so the order must match the struct's members. Static lifetime keeps the
// address handed to MidiUndo_Install valid.
const tKVMIDIUNDOOPS kOps = {WriteEvents, ReadEvents, WriteBlock, ReadBlock};

}  // namespace

void MidiUndo_InstallJournalOps() {
  MidiUndo_Install(&kOps);
  MidiUndo_InstallRefresh(MidiUndoRefreshTracks);
}
