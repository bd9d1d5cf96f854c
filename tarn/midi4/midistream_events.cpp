// Event edits of a MIDI stream's blocks, and the stream length rule.
#include <algorithm>
#include <cstring>

#include "midi4/midistream.h"
#include "tarnk/core/errors/kvresult.h"

namespace {

// Where a new event goes among the events of its tick when no position is
// given: long events first (the newest in front), then short events, each
// new one in front of those there, except that a note-on goes behind the
// note-ons already there.
LONG SearchInsertIndex(const tKVMIDIBLOCK* b, const tKVMIDIEVENT& e) {
  const bool isLong = MidiEvent_IsLong(e);
  const bool isNoteOn = MidiEvent_IsNoteOn(e);
  // Suppose the list is a long event, a note-on and a controller, all at tick 480. A new long
  // event gets 0, a new controller passes the long one and gets 1, and a new note-on also passes
  // the note-on and gets 2.
  LONG i = 0;
  for (; i < b->events->count; ++i) {
    const tKVMIDIEVENT& s = *MidiBlock_Event(b, i);
    if (s.time > e.time) break;
    if (s.time < e.time) continue;
    if (isLong) break;
    if (MidiEvent_IsLong(s)) continue;
    if (isNoteOn && MidiEvent_IsNoteOn(s)) continue;
    break;
  }
  return i;
}

// The bytes of an event handed in: its record and, for a long one, its data.
DWORD HandedBytes(const tKVMIDIEVENT& e) {
  return MidiEvent_IsLong(e) ? std::max(kKvMidiLongHeadBytes + MidiEvent_LongLength(e), kKvMidiEventBytes)
                             : kKvMidiEventBytes;
}

bool ValidPosition(const tKVMIDIBLOCK* b, LONG i) { return b && b->events && i >= 0 && i < b->events->count; }

}  // namespace

// Node and event record share one allocation, with the event right behind the node, so a single
// free releases both. The index is provisional until RenumberNodes runs.
HRESULT CKvMidiStream::NewNode(const tKVMIDIEVENT* event, DWORD storedBytes, tKVMIDINODE** node) {
  void* mem = nullptr;
  KV_RETURN_IF_FAILED(MIDIHeap_Alloc(Root()->heap_, &mem, static_cast<DWORD>(sizeof(tKVMIDINODE)) + storedBytes));
  auto* n = static_cast<tKVMIDINODE*>(mem);
  n->index = 0;
  n->event = reinterpret_cast<tKVMIDIEVENT*>(n + 1);
  std::memset(n->event, 0, storedBytes);
  // Bounded by both sizes, so neither the caller's event is read too far nor the node overrun.
  // What is not copied stays zero, as does the whole record for a null event.
  if (event) std::memcpy(n->event, event, std::min(HandedBytes(*event), storedBytes));
  *node = n;
  return S_OK;
}

void CKvMidiStream::NoteEventEnd(tKVMIDINODE* node) {
  // An insert can only push the latest end outward, so comparing with the remembered node replaces
  // a full scan. On a tie the earlier node stays.
  if (lastEnding_ && MidiEvent_End(*node->event) <= MidiEvent_End(*lastEnding_->event)) return;
  lastEnding_ = node;
  RecomputeLength();
}

// Scans all blocks; the strict comparison keeps the first of several equal ends, and a stream
// without events leaves null.
void CKvMidiStream::FindLastEnding() {
  lastEnding_ = nullptr;
  for (LONG i = 0; i < GetBlockCount(); ++i) {
    auto* b = static_cast<tKVMIDIBLOCK**>(blocks_->items)[i];
    for (LONG j = 0; j < b->events->count; ++j) {
      tKVMIDINODE* n = MidiBlock_Node(b, j);
      if (!lastEnding_ || MidiEvent_End(*n->event) > MidiEvent_End(*lastEnding_->event)) lastEnding_ = n;
    }
  }
}

void CKvMidiStream::RecomputeLength() {
  // The scan runs only when the pointer is null, so code that frees the remembered node has to
  // clear it first.
  if (!lastEnding_) FindLastEnding();
  const LONGLONG end = lastEnding_ ? MidiEvent_End(*lastEnding_->event) : 0;
  // Whole quarters, then whole 4-quarter bars, at least one bar.
  const LONGLONG quarters = (end + KVTEMPO_TICKSPERQUARTER - 1) / KVTEMPO_TICKSPERQUARTER;
  // An end one tick past four quarters counts as five quarters, and (5 + 3) / 4 gives 2 bars. An
  // end of 0 gives 0 bars, which the next line raises to 1.
  const LONGLONG bars = (quarters + 3) / 4;
  length_ = std::max<LONGLONG>(bars, 1) * kKvMidiTicksPerBar;
  ResetLoopToLength();
}

void CKvMidiStream::ResetLoopToLength() {
  // Passed explicitly because SetLoop keeps the old start when given null. Any loop region set
  // earlier is replaced by the full length.
  const LONGLONG start = 0;
  SetLoop(TRUE, &start, &length_);
}

HRESULT CKvMidiStream::InsertEvent(LONG* position, tKVMIDIBLOCK* block, const tKVMIDIEVENT* event) {
  if (!position || !block || !event) return E_POINTER;
  if (parent_) return parent_->InsertEvent(position, block, event);
  if (IsOwnBlock(block) != S_OK) return E_INVALIDARG;
  tKVMIDINODE* node = nullptr;
  KV_RETURN_IF_FAILED(NewNode(event, MidiEvent_StoredSize(*event), &node));
  node->event->block = static_cast<DWORD>(block->index);
  // A position of zero or more is clamped to the count but not checked against the event's time,
  // so the caller must pick one that keeps the block in time order. A negative one is searched
  // for.
  LONG at = *position >= 0 ? std::min<LONG>(*position, block->events->count) : SearchInsertIndex(block, *event);
  const HRESULT hr = KvList_InsertPtr(block->events, at, node);
  // The list did not take the node, so it is freed here and the block is unchanged.
  if (FAILED(hr)) {
    MIDIHeap_Free(heap_, node);
    return hr;
  }
  RenumberNodes(block, at);
  *position = at;
  // A block spans its events, so a loop window never passes one of them by.
  block->length = std::max(block->length, MidiEvent_End(*node->event));
  NoteEventEnd(node);
  return S_OK;
}

HRESULT CKvMidiStream::DeleteEvent(LONG index, tKVMIDIBLOCK* block) {
  if (parent_) return parent_->DeleteEvent(index, block);
  if (IsOwnBlock(block) != S_OK || !ValidPosition(block, index)) return S_FALSE;
  tKVMIDINODE* node = MidiBlock_Node(block, index);
  block->length = std::max<LONGLONG>(block->length, node->event->time);
  // The node leaves the list before it is freed, so the renumbering does not touch released
  // memory.
  KvList_DeleteList(block->events, index, 1, FALSE);
  RenumberNodes(block, index);
  const bool wasLast = node == lastEnding_;
  MIDIHeap_Free(heap_, node);
  if (wasLast) {
    lastEnding_ = nullptr;
    RecomputeLength();
  }
  return S_OK;
}

HRESULT CKvMidiStream::ReplaceEvent(LONG* position, tKVMIDIBLOCK* block, const tKVMIDIEVENT* event) {
  if (!position || !event) return E_POINTER;
  if (parent_) return parent_->ReplaceEvent(position, block, event);
  if (IsOwnBlock(block) != S_OK || !ValidPosition(block, *position)) return S_FALSE;
  const LONG from = *position;
  tKVMIDINODE* node = MidiBlock_Node(block, from);
  tKVMIDIEVENT* stored = node->event;
  // Time and end are saved now because the stored record may be overwritten in place below.
  const DWORD oldTime = stored->time;
  const LONGLONG oldEnd = MidiEvent_End(*stored);
  bool endMoved = false;
  if (MidiEvent_IsLong(*event)) {
    // Data of equal length fits the existing node, so pointers to that node stay valid. Other
    // lengths need a new node.
    if (MidiEvent_IsLong(*stored) && MidiEvent_LongLength(*stored) == MidiEvent_LongLength(*event)) {
      std::memcpy(MidiEvent_Bytes(*stored), MidiEvent_Bytes(*event), MidiEvent_LongLength(*event));
    } else {
      tKVMIDINODE* fresh = nullptr;
      // Allocated before anything is changed, so running out of memory leaves the block as it was.
      KV_RETURN_IF_FAILED(NewNode(event, MidiEvent_StoredSize(*event), &fresh));
      // The replacement keeps the old time until the node is moved, so the list stays in time
      // order meanwhile.
      fresh->event->time = oldTime;
      static_cast<tKVMIDINODE**>(block->events->items)[from] = fresh;
      // The old node is about to be freed, so the remembered pointer must not outlive it.
      if (lastEnding_ == node) lastEnding_ = nullptr;
      endMoved = true;
      MIDIHeap_Free(heap_, node);
      node = fresh;
      stored = fresh->event;
    }
  } else {
    std::memcpy(stored, event, kKvMidiEventBytes);  // a long node keeps its size
    stored->time = oldTime;
  }
  stored->block = static_cast<DWORD>(block->index);
  // Compares durations, since the new time is not applied yet: a note of 100 ticks replaced by one
  // of 240 sets the flag even at the same tick.
  endMoved |= MidiEvent_End(*stored) - stored->time != oldEnd - oldTime;

  // Move the node to its new time: later times go in front of the events at
  // their tick, earlier ones behind them.
  const DWORD newTime = event->time;
  // With times 0, 480, 480, 960, moving the first to 480 gives index 0, ahead of the other two;
  // moving the last to 480 gives index 3, behind them.
  LONG to = from;
  if (newTime != oldTime) {
    KvList_DeleteList(block->events, from, 1, FALSE);
    const LONG count = block->events->count;
    if (newTime > oldTime) {
      to = from;
      while (to < count && MidiBlock_Event(block, to)->time < newTime) ++to;
    } else {
      to = from;
      while (to > 0 && MidiBlock_Event(block, to - 1)->time > newTime) --to;
    }
    const HRESULT hr = KvList_InsertPtr(block->events, to, node);
    if (FAILED(hr)) {  // cannot happen after a delete of one; never lose the node
      KvList_InsertPtr(block->events, -1, node);
      to = block->events->count - 1;
    }
    stored->time = newTime;
    endMoved = true;
  }
  // Only nodes between the old and new place have shifted, so numbering restarts at the lower of
  // the two.
  RenumberNodes(block, std::min(from, to));
  *position = to;
  block->length = std::max(block->length, MidiEvent_End(*stored));
  if (endMoved) {
    tKVMIDINODE* before = lastEnding_;
    const LONGLONG beforeEnd = before ? MidiEvent_End(*before->event) : -1;
    FindLastEnding();
    if (lastEnding_ != before || (lastEnding_ && MidiEvent_End(*lastEnding_->event) != beforeEnd)) RecomputeLength();
  }
  return S_OK;
}

// Walks from *position toward the event's time and stops just short of it. With times 0, 240, 480,
// 960, going from 0 to 480 ends at index 1, and going from 3 to 240 ends at index 2. If the
// starting event already has that time, the result is S_FALSE and the position stays.
HRESULT CKvMidiStream::LocateTime(LONG* position, tKVMIDIBLOCK* block, const tKVMIDIEVENT* event) {
  if (!position || !event) return E_POINTER;
  if (!ValidPosition(block, *position)) return S_FALSE;
  LONG i = *position;
  const DWORD t = event->time;
  const DWORD here = MidiBlock_Event(block, i)->time;
  if (t == here) return S_FALSE;
  if (t > here) {
    while (i + 1 < block->events->count && MidiBlock_Event(block, i + 1)->time < t) ++i;
  } else {
    while (i > 0 && MidiBlock_Event(block, i - 1)->time > t) --i;
  }
  *position = i;
  return S_OK;
}

// The node still belongs to the stream, and the pointer ends when the event is deleted or replaced
// by a long one of another size. A null node just tests the index.
HRESULT CKvMidiStream::GetNode(LONG index, tKVMIDIBLOCK* block, tKVMIDINODE** node) {
  if (node) *node = nullptr;
  if (!ValidPosition(block, index)) return S_FALSE;
  if (node) *node = MidiBlock_Node(block, index);
  return S_OK;
}
