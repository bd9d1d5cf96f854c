// The port player's queues, loop unrolling, tempo list and reset state.
#include "midi4/midiportplayer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "tracks/tempomap.h"

namespace {

// Holds the events waiting for one MIDI port and the note-offs owed for notes already started, and
// maps song positions to a timeline that keeps growing while a loop repeats. Events enter the out
// queue by time or at its front and leave from the front or, for one track, out of the middle,
// with the owner's counters adjusted along the way. Note-offs sit in a separate heap with the
// earliest on top. Init has to succeed first, as queueing and popping return 1 until then. A
// changed loop is staged by ApplyTransportInfo and taken over by CommitLoop.
constexpr size_t kTempoReserve = 256;
constexpr BYTE kPlayerNoteOn = 0x90;
constexpr BYTE kPlayerNoteOff = 0x80;
constexpr BYTE kPlayerControl = 0xB0;
constexpr BYTE kPlayerProgram = 0xC0;
constexpr BYTE kControllerResetAll = 121;
constexpr double kDefaultBpm = 120.0;

BYTE PlayerStatusKind(DWORD message) { return static_cast<BYTE>(message & 0xF0); }

}  // namespace

HRESULT MidiPlayer_SendResetAllControllers(IKvMidiPlayerOutput* port, LONGLONG time) {
  HRESULT hr = S_OK;
  for (DWORD ch = 0; ch < 16; ++ch) {
    // The status byte is lowest, the controller next, and the value byte stays 0: channel 3 gives
    // 0x79B3.
    const HRESULT sent = port->SendShort(time, kPlayerControl | ch | static_cast<DWORD>(kControllerResetAll) << 8);
    // A refused send does not stop the loop, so the remaining channels are still reset; the first
    // result other than S_OK is the one returned.
    if (sent != S_OK && hr == S_OK) hr = sent;
  }
  return hr;
}

CKvMidiPortPlayer::CKvMidiPortPlayer(IKvMidiPlayerOwner* playerOwner) : owner(playerOwner) {
  kind = kKvMidiPortPlayerKind;
}

// The body runs before the members are destroyed, so longPool_ still exists when the queued long
// messages give their slots back.
CKvMidiPortPlayer::~CKvMidiPortPlayer() { ClearQueues(); }

HRESULT CKvMidiPortPlayer::Init() {
  try {
    // These reserves are also the limits: InsertAt and PutBackNoteOff compare size with capacity
    // and refuse rather than reallocate.
    outQueue_.reserve(kKvMidiOutQueueCapacity);
    noteOffs_.reserve(kKvMidiNoteOffCapacity);
    tempos_.reserve(kTempoReserve);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  KV_RETURN_IF_FAILED(longPool_.Init());
  // Set last, so a player whose reserve or pool setup failed keeps answering 1 from the methods
  // that test it.
  ready_ = true;
  return S_OK;
}

void CKvMidiPortPlayer::FreeEvent(KvMidiQueuedEvent* event) {
  longPool_.Give(event->longData);
  event->longData = nullptr;
}

BYTE* CKvMidiPortPlayer::CopyLongData(const BYTE* bytes, DWORD length) {
  // An empty message still takes a one-byte slot, so a null result can only mean that no slot was
  // had, which QueueEvent reports as E_OUTOFMEMORY.
  BYTE* copy = longPool_.Take(length ? length : 1);
  if (copy && length) std::memcpy(copy, bytes, length);
  return copy;
}

HRESULT CKvMidiPortPlayer::InsertAt(size_t index, KvMidiQueuedEvent& event) {
  // The room was made with the player: the device thread never grows it.
  if (outQueue_.size() >= outQueue_.capacity()) {
    // On refusal the event's bytes go back to the pool here, so a caller must not free or use them
    // after a failed insert.
    FreeEvent(&event);
    return E_OUTOFMEMORY;
  }
  outQueue_.insert(outQueue_.begin() + static_cast<std::ptrdiff_t>(index), event);
  return S_OK;
}

void CKvMidiPortPlayer::ClearQueues() {
  for (KvMidiQueuedEvent& q : outQueue_) FreeEvent(&q);
  // FreeEvent has already run on each entry, since erasing an entry does not return its slot. The
  // owner's counters are not adjusted here.
  outQueue_.clear();
  noteOffs_.clear();
}

LONGLONG CKvMidiPortPlayer::TimeToTicks(const KvTarn_TempoMap* map, LONGLONG time) {
  if (LoopOn() && active.lengthTime > 0) {
    const LONGLONG loopEnd = active.startTime + active.lengthTime;
    // Moves both offsets together, one pass at a time, so that the tick and time sides keep
    // describing the same pass. The change persists for later conversions.
    while (time - timeOffset >= loopEnd) {
      tickOffset += active.lengthFrames;
      timeOffset += active.lengthTime;
    }
  }
  return TempoMapTimeToTicks(map, time - timeOffset) + tickOffset;
}

LONGLONG CKvMidiPortPlayer::TicksToTime(const KvTarn_TempoMap* map, LONGLONG ticks) {
  if (!LoopOn() || active.lengthTime <= 0) return TempoMapTicksToTime(map, ticks - tickOffset) + timeOffset;
  // With a loop from 960 to 2880 and offsets at 0, tick 3000 moves tickOffset to 1920 and is
  // converted as song tick 1080.
  while (ticks - tickOffset >= LoopEndTicks()) {
    tickOffset += active.lengthFrames;
    timeOffset += active.lengthTime;
  }
  // A position of a pass the offsets have already left (the window's end
  // can move them on first) is converted in its own pass.
  LONGLONG ticksBack = tickOffset, timeBack = timeOffset;
  // With that loop and tickOffset already 1920, tick 2000 would be song tick 80, before the loop
  // start; one step back converts it as 2000. Only local copies change, so the stored offsets
  // never move backwards here.
  while (ticks - ticksBack < active.startFrames && ticksBack >= active.lengthFrames) {
    ticksBack -= active.lengthFrames;
    timeBack -= active.lengthTime;
  }
  return TempoMapTicksToTime(map, ticks - ticksBack) + timeBack;
}

LONGLONG CKvMidiPortPlayer::SongTicks(LONGLONG ticks, LONG* wraps) {
  LONGLONG song = ticks - tickOffset;
  LONG steps = 0;
  if (LoopOn() && song >= LoopEndTicks()) {
    // Counts the passes by division, without touching tickOffset. For a loop from 960 to 2880,
    // tick 6800 is 3920 past the end, so over is 2 + 1 = 3 and the song position is 6800 - 5760 =
    // 1040.
    const LONGLONG over = (song - LoopEndTicks()) / active.lengthFrames + 1;
    song -= over * active.lengthFrames;
    steps = static_cast<LONG>(over);
  }
  if (wraps) *wraps = steps;
  // A side effect callers should know of: each call, including the one in AddNoteOff, also moves
  // the player's current position.
  currentTicks = song;
  return song;
}

LONG CKvMidiPortPlayer::LoopRelation(LONGLONG songTicks) const {
  if (!LoopOn()) return -2;
  if (songTicks < active.startFrames) return -1;
  if (songTicks < LoopEndTicks()) return 0;
  // The end itself is already outside: for a loop from 960 to 2880, tick 2880 gives 1 and tick
  // 4800 gives 2.
  return static_cast<LONG>((songTicks - LoopEndTicks()) / active.lengthFrames + 1);
}

HRESULT CKvMidiPortPlayer::QueueEvent(const tKVMIDIEVENT& event, LONGLONG segmentStart, LONGLONG clipEnd, LONG track,
                                      void* sink, BOOL asIs) {
  if (!ready_) return 1;
  // Checked before the bytes are copied and before the owner's processing and the reset recorder
  // run, so a full queue leaves no trace of the event.
  if (outQueue_.size() >= outQueue_.capacity()) return E_OUTOFMEMORY;
  const LONGLONG song = static_cast<LONGLONG>(event.time) + segmentStart;
  KvMidiQueuedEvent q{event, nullptr, song};
  if (MidiEvent_IsLong(event)) {
    q.longData = CopyLongData(MidiEvent_Bytes(event), MidiEvent_LongLength(event));
    if (!q.longData) return E_OUTOFMEMORY;
  }
  tKVMIDIEVENT& e = q.event;
  if (!asIs) {
    // The cut is made on song positions, before the play offset is added, because clipEnd has no
    // offset in it either. A note at 900 lasting 200 in a clip ending at 1000 is cut to 100.
    if (MidiEvent_IsNoteOn(e) && clipEnd > song && song + e.duration > clipEnd)
      e.duration = static_cast<DWORD>(clipEnd - song);
    // kKvMidiNoTrack is not exempt: it gets the engine's own offset from the owner. Only
    // kKvMidiNoOffset, or a player without owner, leaves the position as it is.
    const LONGLONG offset = track == kKvMidiNoOffset || !owner ? 0 : owner->PlayOffset(track);
    q.when = song + offset;
    // The record keeps just the low 32 bits; ordering uses q.when.
    e.time = static_cast<DWORD>(q.when);
    SetTrackOf(e, track);
    if (track >= 0 && owner) owner->PrepareQueuedEvent(track, sink, &e);
    if (track == kKvMidiNoTrack) resetState_.Record(e);
  }
  size_t at = outQueue_.size();
  // An event queued as it stands goes to the very front whatever its time.
  if (asIs && !outQueue_.empty()) {
    // Otherwise the event goes before the first strictly later one, so events of equal time keep
    // the order they were queued in. The usual case, not earlier than the last, skips the search.
    at = 0;
  } else if (!outQueue_.empty() && q.when < outQueue_.back().when) {
    at = static_cast<size_t>(std::find_if(outQueue_.begin(), outQueue_.end(),
                                          [&](const KvMidiQueuedEvent& o) { return q.when < o.when; }) -
                             outQueue_.begin());
  }
  KV_RETURN_IF_FAILED(InsertAt(at, q));
  if (owner) owner->CountQueued(TrackOf(e) < 0 ? kKvMidiNoTrack : TrackOf(e), 1);
  return S_OK;
}

HRESULT CKvMidiPortPlayer::PushFront(KvMidiQueuedEvent&& event) {
  KV_RETURN_IF_FAILED(InsertAt(0, event));
  // Adds back the count that TakeFront took off when the event left the queue.
  if (owner) owner->CountQueued(TrackOf(event.event) < 0 ? kKvMidiNoTrack : TrackOf(event.event), 1);
  return S_OK;
}

namespace {

// Order of events at the same time: bank selects first, then program
// changes, short before long, note-ons last.
int SameTimeRank(const tKVMIDIEVENT& e) {
  if (MidiEvent_IsLong(e)) return 3;
  const BYTE kind = PlayerStatusKind(e.message);
  const BYTE controller = static_cast<BYTE>((e.message >> 8) & 0x7F);
  // Controllers 0 and 32 are the two halves of a bank select, which MIDI devices apply at the next
  // program change, so they have to come before it.
  if (kind == kPlayerControl && (controller == 0 || controller == 32)) return 0;
  if (kind == 0xC0) return 1;
  if (kind == kPlayerNoteOn) return 4;
  return 2;
}

}  // namespace

HRESULT CKvMidiPortPlayer::InsertProcessed(KvMidiQueuedEvent&& event) {
  const tKVMIDIEVENT e = event.event;
  const int rank = SameTimeRank(e);
  // Finds the first event that is later, or equally timed with a higher rank. At a tick holding a
  // program change and a note-on, a new controller (rank 2) lands between them; equal ranks keep
  // their arrival order.
  auto at = std::find_if(outQueue_.begin(), outQueue_.end(), [&](const KvMidiQueuedEvent& o) {
    if (o.when != event.when) return event.when < o.when;
    const int other = SameTimeRank(o.event);
    // A long event never passes a long one; note-ons stay behind earlier note-ons.
    return rank < other && !(rank == 3 && other == 4);
  });
  KV_RETURN_IF_FAILED(InsertAt(static_cast<size_t>(at - outQueue_.begin()), event));
  if (owner) owner->CountQueued(TrackOf(e) < 0 ? kKvMidiNoTrack : TrackOf(e), 1);
  return S_OK;
}

void CKvMidiPortPlayer::TakeFront(KvMidiQueuedEvent* out) {
  *out = outQueue_.front();
  // The queue must not be empty. Erasing leaves the long bytes alone, so their ownership passes to
  // the caller along with the copy in `out`.
  outQueue_.erase(outQueue_.begin());
  if (owner) owner->CountQueued(preview || TrackOf(out->event) < 0 ? kKvMidiNoTrack : TrackOf(out->event), -1);
}

HRESULT CKvMidiPortPlayer::PopEvent(KvMidiQueuedEvent* out) {
  out->longData = nullptr;
  if (!ready_) return 1;
  for (;;) {
    // Refilled on every round, so skipping emptied messages does not make the queue look exhausted
    // while the tracks still have events.
    if (owner) owner->Refill(this, 2);
    if (outQueue_.empty()) return S_FALSE;
    TakeFront(out);
    // An emptied message is taken but never handed out.
    if (out->event.message != 0) return S_OK;
    FreeEvent(out);
  }
}

namespace {

// The note-off list is a binary heap: the earliest on top.
bool PlayerNoteOffLater(const KvMidiNoteOff& a, const KvMidiNoteOff& b) { return a.when > b.when; }

}  // namespace

HRESULT CKvMidiPortPlayer::PopNoteOff(KvMidiNoteOff* out) {
  if (!ready_) return 1;
  if (noteOffs_.empty()) return S_FALSE;
  // pop_heap moves the earliest entry to the back, where it can be removed without disturbing the
  // rest of the heap.
  std::pop_heap(noteOffs_.begin(), noteOffs_.end(), PlayerNoteOffLater);
  *out = noteOffs_.back();
  noteOffs_.pop_back();
  return S_OK;
}

void CKvMidiPortPlayer::HeapNoteOffs() { std::make_heap(noteOffs_.begin(), noteOffs_.end(), PlayerNoteOffLater); }

HRESULT CKvMidiPortPlayer::PutBackNoteOff(const KvMidiNoteOff& off) {
  if (!ready_) return 1;
  if (noteOffs_.size() >= noteOffs_.capacity()) return E_OUTOFMEMORY;
  noteOffs_.push_back(off);
  std::push_heap(noteOffs_.begin(), noteOffs_.end(), PlayerNoteOffLater);
  return S_OK;
}

HRESULT CKvMidiPortPlayer::AddNoteOff(const tKVMIDIEVENT& noteOn, LONGLONG when) {
  if (!ready_) return 1;
  const LONGLONG on = when >= 0 ? when : static_cast<LONGLONG>(noteOn.time);
  KvMidiNoteOff off{};
  // Copying the whole record keeps the track index in its port word, by which PullNoteOffs later
  // finds a track's note-offs.
  static_cast<tKVMIDIEVENT&>(off) = noteOn;
  off.when = on;
  if (MidiEvent_IsNoteOn(noteOn)) {
    DWORD length = noteOn.duration;
    LONGLONG end = 0;
    if (owner && owner->BoundNoteOffsToLoop()) {
      if (length == 0) length = kKvMidiSixteenthTicks;
      end = on + length;
      LONG wraps = 0;
      const LONGLONG song = SongTicks(on, &wraps);
      // A note that starts in a repeated pass ends at that pass's end. With a loop from 0 to 1920
      // and tickOffset 0, a note at 3800 lasting 120 has song tick 1880 and wraps 1, so it ends at
      // 3800 + 40 = 3840.
      if (LoopOn() && wraps >= 1 && song + length > LoopEndTicks()) end = on + (LoopEndTicks() - song);
    } else {
      end = length == 0 ? kKvMidiHeldWhen : on + length;
    }
    off.when = end;
    off.time = end == kKvMidiHeldWhen ? kKvMidiHeldNoteOff : static_cast<DWORD>(end);
    const DWORD channel = noteOn.message & 0x0F;
    const DWORD note = (noteOn.message >> 8) & 0x7F;
    // The note-on's top byte carries the release velocity and becomes the note-off's third byte:
    // 0x40643C90 yields 0x00403C80.
    const DWORD release = (noteOn.message >> 24) & 0x7F;
    off.message = kPlayerNoteOff | channel | note << 8 | release << 16;
    off.duration = 0;
  }
  return PutBackNoteOff(off);
}

HRESULT CKvMidiPortPlayer::FlushNoteOffs(IKvMidiPlayerOutput* port, LONGLONG time, BOOL empty) {
  if (!ready_) return 1;
  HRESULT hr = S_OK;
  if (port) {
    // Walks the heap's storage directly: order does not matter as all go out at one time, and held
    // notes are included. With `empty` set the list is cleared even if a send was refused.
    for (const KvMidiNoteOff& off : noteOffs_) {
      const HRESULT sent = port->SendShort(time, off.message);
      if (sent != S_OK && hr == S_OK) hr = sent;
    }
  }
  if (empty) noteOffs_.clear();
  return hr;
}

LONG CKvMidiPortPlayer::DropQueuedEvents(LONG track, LONGLONG position) {
  LONG removed = 0;
  // Runs from the back so that an erase does not shift entries still to be visited, and so that it
  // can stop at the first event before `position`.
  for (size_t i = outQueue_.size(); i-- > 0;) {
    KvMidiQueuedEvent& q = outQueue_[i];
    if (q.when < position) break;
    const LONG owning = TrackOf(q.event);
    if (track != kKvMidiNoTrack && owning != track) continue;
    // Copied out because `q` refers to a slot in the vector, which holds another event, or none,
    // after the erase.
    const LONGLONG time = q.when;
    FreeEvent(&q);
    outQueue_.erase(outQueue_.begin() + static_cast<std::ptrdiff_t>(i));
    ++removed;
    if (!owner) continue;
    owner->CountQueued(owning < 0 ? kKvMidiNoTrack : owning, -1);
    // An event of a later loop pass goes: so does that pass.
    if (LoopOn() && owning >= 0 && active.startFrames + owner->PlayOffset(owning) >= time)
      owner->TakeBackLoopPass(owning, active.lengthFrames);
  }
  return removed;
}

namespace {

bool PlayerIsBankSelect(const tKVMIDIEVENT& e) {
  if (MidiEvent_IsLong(e) || PlayerStatusKind(e.message) != kPlayerControl) return false;
  const BYTE controller = static_cast<BYTE>((e.message >> 8) & 0x7F);
  return controller == 0 || controller == 32;
}

}  // namespace

// From `from` on, past the bank selects of a track, its program change: the
// index of that program change, or kNoBankRun when the run leads to none.
size_t CKvMidiPortPlayer::BankRunEnd(LONG track, size_t from) const {
  for (size_t j = from; j < outQueue_.size(); ++j) {
    const tKVMIDIEVENT& e = outQueue_[j].event;
    // Other tracks' events and those the plug-ins gave back may lie between a bank select and its
    // program change; they do not break the run.
    if (TrackOf(e) != track || (e.flags & kKvMidiEventProcessed)) continue;
    if (PlayerIsBankSelect(e)) continue;
    return !MidiEvent_IsLong(e) && PlayerStatusKind(e.message) == kPlayerProgram ? j : kNoBankRun;
  }
  return kNoBankRun;
}

void CKvMidiPortPlayer::TakeTrackEvents(LONG track, LONGLONG start, LONGLONG end,
                                        std::vector<KvMidiQueuedEvent>* out) {
  bool inRun = false;
  size_t runEnd = 0;      // past the end: the program change the bank selects lead
  bool tookBank = false;  // the last event taken of the track was a bank select
  for (size_t i = 0; i < outQueue_.size();) {
    const KvMidiQueuedEvent& q = outQueue_[i];
    const tKVMIDIEVENT& e = q.event;
    const bool mine = TrackOf(e) == track && !(e.flags & kKvMidiEventProcessed);
    if (q.when >= end && !inRun) {
      // A bank select and the program change it leads stay together, even
      // past the window's end.
      runEnd = mine && (PlayerIsBankSelect(e) || tookBank) ? BankRunEnd(track, i) : kNoBankRun;
      if (runEnd == kNoBankRun) break;
      inRun = true;
    }
    if (q.when < start || !mine) {
      ++i;
      continue;
    }
    // What does not fit plays unprocessed: the caller's room is made off the device thread.
    if (out->size() >= out->capacity()) return;
    tookBank = PlayerIsBankSelect(e);
    out->push_back(q);
    // `q` and `e` refer to this slot, so nothing may read them after the erase. The next event
    // slides into index i, which is why i is not advanced.
    outQueue_.erase(outQueue_.begin() + static_cast<std::ptrdiff_t>(i));
    if (owner) owner->CountQueued(track, -1);
    if (inRun) {
      if (runEnd == i) break;  // the program change itself
      // The erase moved the program change one place down: with i at 5 and runEnd at 7, it is now
      // at 6.
      --runEnd;
    }
  }
}

void CKvMidiPortPlayer::PullNoteOffs(LONG track, LONGLONG position) {
  bool changed = false;
  for (KvMidiNoteOff& off : noteOffs_) {
    if (track != kKvMidiNoTrack && TrackOf(off) != track) continue;
    // Held note-offs match as well, since kKvMidiHeldWhen is the largest 64-bit value; this gives
    // them a real end.
    if (off.when >= position) {
      off.when = position;
      off.time = static_cast<DWORD>(position);
      changed = true;
    }
  }
  // Changing times in place breaks the heap order that PopNoteOff relies on, so the heap is
  // rebuilt once after the loop.
  if (changed) HeapNoteOffs();
}

void CKvMidiPortPlayer::ApplyTransportInfo(const KvTarn_TempoMap* map, const tKVMIDITRANSPORT& block) {
  const bool ticks = block.kind == kKvMidiTransportTicks;
  // Compares only the fields the block's kind supplies; the other pair is derived from them.
  const bool same =
      block.looping == active.looping &&
      (ticks ? block.startFrames == active.startFrames && block.lengthFrames == active.lengthFrames
             : block.startTime == active.startTime && block.lengthTime == active.lengthTime);
  if (same) return;
  if ((ticks ? block.lengthFrames : block.lengthTime) <= 0) return;
  pending = block;
  if (!ticks) {
    pending.startFrames = TempoMapTimeToTicks(map, block.startTime);
    // The end is converted and the start subtracted, because the tempo may change inside the range
    // and a length alone cannot be converted.
    pending.lengthFrames =
        TempoMapTimeToTicks(map, block.startTime + block.lengthTime) - pending.startFrames;
  } else if (block.lengthTime <= 0) {
    pending.startTime = TempoMapTicksToTime(map, block.startFrames);
    pending.lengthTime =
        TempoMapTicksToTime(map, block.startFrames + block.lengthFrames) - pending.startTime;
  }
  changePending = true;
  if (owner) owner->LoopChanged(this);
}

void CKvMidiPortPlayer::CommitLoop() {
  // Until this point LoopOn, SongTicks and the conversions go on using the old loop. The offsets
  // stay as they are.
  if (changePending) active = pending;
  changePending = false;
}

double CKvMidiPortPlayer::GetTempoAt(LONGLONG position) const {
  double bpm = kDefaultBpm;
  for (const TempoItem& t : tempos_) {
    // Relies on the list being sorted. With 120 at 0 and 90 at 1920, position 1919 gives 120 and
    // 1920 gives 90; before the first entry the default holds.
    if (t.position > position) break;
    bpm = t.bpm;
  }
  return bpm;
}

HRESULT CKvMidiPortPlayer::SetTempoAt(LONGLONG position, double bpm) {
  // Finding the first entry not before `position` keeps the list sorted and gives each position
  // one entry: an equal one is overwritten. Unlike the queues, this list may grow past its
  // reserve.
  auto at = std::find_if(tempos_.begin(), tempos_.end(), [&](const TempoItem& t) { return t.position >= position; });
  if (at != tempos_.end() && at->position == position) {
    at->bpm = bpm;
    return S_OK;
  }
  try {
    tempos_.insert(at, TempoItem{position, bpm});
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void CKvMidiPortPlayer::TruncateTempos(LONGLONG position) {
  if (position <= 0) {
    tempos_.clear();
    return;
  }
  // An entry exactly at `position` stays, whereas a position of 0 or less clears the list, an
  // entry at 0 included.
  std::erase_if(tempos_, [&](const TempoItem& t) { return t.position > position; });
}
