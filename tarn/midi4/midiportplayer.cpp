// The port player's queues, loop unrolling, tempo list and reset state.
#include "midi4/midiportplayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "tracks/tempomap.h"

namespace {

constexpr size_t kQueueReserve = 256;
constexpr BYTE kPlayerNoteOn = 0x90;
constexpr BYTE kPlayerNoteOff = 0x80;
constexpr BYTE kPlayerControl = 0xB0;
constexpr BYTE kControllerResetAll = 121;
constexpr double kDefaultBpm = 120.0;

BYTE PlayerStatusKind(DWORD message) { return static_cast<BYTE>(message & 0xF0); }

}  // namespace

HRESULT MidiPlayer_SendResetAllControllers(IKvMidiPlayerOutput* port, LONGLONG time) {
  HRESULT hr = S_OK;
  for (DWORD ch = 0; ch < 16; ++ch) {
    const HRESULT sent = port->SendShort(time, kPlayerControl | ch | static_cast<DWORD>(kControllerResetAll) << 8);
    if (sent != S_OK && hr == S_OK) hr = sent;
  }
  return hr;
}

CKvMidiPortPlayer::CKvMidiPortPlayer(IKvMidiPlayerOwner* playerOwner) : owner(playerOwner) {
  kind = kKvMidiPortPlayerKind;
}

CKvMidiPortPlayer::~CKvMidiPortPlayer() { ClearQueues(); }

HRESULT CKvMidiPortPlayer::Init() {
  try {
    outQueue_.reserve(kQueueReserve);
    noteOffs_.reserve(kQueueReserve);
    tempos_.reserve(kQueueReserve);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ready_ = true;
  return S_OK;
}

void CKvMidiPortPlayer::FreeEvent(KvMidiQueuedEvent* event) {
  std::free(event->longData);
  event->longData = nullptr;
}

void CKvMidiPortPlayer::ClearQueues() {
  for (KvMidiQueuedEvent& q : outQueue_) FreeEvent(&q);
  outQueue_.clear();
  noteOffs_.clear();
}

LONGLONG CKvMidiPortPlayer::TimeToTicks(const KvTarn_TempoMap* map, LONGLONG time) {
  if (LoopOn() && active.lengthTime > 0) {
    const LONGLONG loopEnd = active.startTime + active.lengthTime;
    while (time - timeOffset >= loopEnd) {
      tickOffset += active.lengthFrames;
      timeOffset += active.lengthTime;
    }
  }
  return TempoMapTimeToTicks(map, time - timeOffset) + tickOffset;
}

LONGLONG CKvMidiPortPlayer::TicksToTime(const KvTarn_TempoMap* map, LONGLONG ticks) {
  if (!LoopOn() || active.lengthTime <= 0) return TempoMapTicksToTime(map, ticks - tickOffset) + timeOffset;
  while (ticks - tickOffset >= LoopEndTicks()) {
    tickOffset += active.lengthFrames;
    timeOffset += active.lengthTime;
  }
  // A position of a pass the offsets have already left (the window's end
  // can move them on first) is converted in its own pass.
  LONGLONG ticksBack = tickOffset, timeBack = timeOffset;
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
    const LONGLONG over = (song - LoopEndTicks()) / active.lengthFrames + 1;
    song -= over * active.lengthFrames;
    steps = static_cast<LONG>(over);
  }
  if (wraps) *wraps = steps;
  currentTicks = song;
  return song;
}

LONG CKvMidiPortPlayer::LoopRelation(LONGLONG songTicks) const {
  if (!LoopOn()) return -2;
  if (songTicks < active.startFrames) return -1;
  if (songTicks < LoopEndTicks()) return 0;
  return static_cast<LONG>((songTicks - LoopEndTicks()) / active.lengthFrames + 1);
}

HRESULT CKvMidiPortPlayer::QueueEvent(const tKVMIDIEVENT& event, LONGLONG segmentStart, LONGLONG clipEnd, LONG track,
                                      void* sink, BOOL asIs) {
  if (!ready_) return 1;
  KvMidiQueuedEvent q{event, nullptr};
  if (MidiEvent_IsLong(event)) {
    const DWORD length = MidiEvent_LongLength(event);
    q.longData = static_cast<BYTE*>(std::malloc(length ? length : 1));
    if (!q.longData) return E_OUTOFMEMORY;
    std::memcpy(q.longData, MidiEvent_Bytes(event), length);
  }
  tKVMIDIEVENT& e = q.event;
  if (!asIs) {
    const LONGLONG song = static_cast<LONGLONG>(event.time) + segmentStart;
    if (MidiEvent_IsNoteOn(e) && clipEnd > song && song + e.duration > clipEnd)
      e.duration = static_cast<DWORD>(clipEnd - song);
    const LONGLONG offset = track == kKvMidiNoOffset || !owner ? 0 : owner->PlayOffset(track);
    e.time = static_cast<DWORD>(song + offset);
    SetTrackOf(e, track);
    if (track >= 0 && owner) owner->PrepareQueuedEvent(track, sink, &e);
    if (track == kKvMidiNoTrack) resetState_.Record(e);
  }
  try {
    if (asIs && !outQueue_.empty()) {
      outQueue_.insert(outQueue_.begin(), q);
    } else if (outQueue_.empty() || !Earlier(e.time, outQueue_.back().event.time)) {
      outQueue_.push_back(q);
    } else {
      auto at = std::find_if(outQueue_.begin(), outQueue_.end(),
                             [&](const KvMidiQueuedEvent& o) { return Earlier(e.time, o.event.time); });
      outQueue_.insert(at, q);
    }
  } catch (const std::bad_alloc&) {
    FreeEvent(&q);
    return E_OUTOFMEMORY;
  }
  if (owner) owner->CountQueued(TrackOf(e) < 0 ? kKvMidiNoTrack : TrackOf(e), 1);
  return S_OK;
}

HRESULT CKvMidiPortPlayer::PushFront(KvMidiQueuedEvent&& event) {
  try {
    outQueue_.insert(outQueue_.begin(), event);
  } catch (const std::bad_alloc&) {
    FreeEvent(&event);
    return E_OUTOFMEMORY;
  }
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
  if (kind == kPlayerControl && (controller == 0 || controller == 32)) return 0;
  if (kind == 0xC0) return 1;
  if (kind == kPlayerNoteOn) return 4;
  return 2;
}

}  // namespace

HRESULT CKvMidiPortPlayer::InsertProcessed(KvMidiQueuedEvent&& event) {
  const tKVMIDIEVENT& e = event.event;
  const int rank = SameTimeRank(e);
  auto at = std::find_if(outQueue_.begin(), outQueue_.end(), [&](const KvMidiQueuedEvent& o) {
    if (o.event.time != e.time) return Earlier(e.time, o.event.time);
    const int other = SameTimeRank(o.event);
    // A long event never passes a long one; note-ons stay behind earlier note-ons.
    return rank < other && !(rank == 3 && other == 4);
  });
  try {
    outQueue_.insert(at, event);
  } catch (const std::bad_alloc&) {
    FreeEvent(&event);
    return E_OUTOFMEMORY;
  }
  if (owner) owner->CountQueued(TrackOf(e) < 0 ? kKvMidiNoTrack : TrackOf(e), 1);
  return S_OK;
}

void CKvMidiPortPlayer::TakeFront(KvMidiQueuedEvent* out) {
  *out = outQueue_.front();
  outQueue_.erase(outQueue_.begin());
  if (owner) owner->CountQueued(preview || TrackOf(out->event) < 0 ? kKvMidiNoTrack : TrackOf(out->event), -1);
}

HRESULT CKvMidiPortPlayer::PopEvent(KvMidiQueuedEvent* out) {
  out->longData = nullptr;
  if (!ready_) return 1;
  for (;;) {
    if (owner) owner->Refill(this, 2);
    if (outQueue_.empty()) return S_FALSE;
    TakeFront(out);
    // An emptied message is taken but never handed out.
    if (out->event.message != 0) return S_OK;
    FreeEvent(out);
  }
}

HRESULT CKvMidiPortPlayer::PopNoteOff(tKVMIDIEVENT* out) {
  if (!ready_) return 1;
  if (noteOffs_.empty()) return S_FALSE;
  *out = noteOffs_.front();
  noteOffs_.erase(noteOffs_.begin());
  return S_OK;
}

void CKvMidiPortPlayer::SortNoteOffs() {
  std::stable_sort(noteOffs_.begin(), noteOffs_.end(),
                   [](const tKVMIDIEVENT& a, const tKVMIDIEVENT& b) { return a.time < b.time; });
}

HRESULT CKvMidiPortPlayer::AddNoteOff(const tKVMIDIEVENT& noteOn) {
  if (!ready_) return 1;
  tKVMIDIEVENT off = noteOn;
  if (MidiEvent_IsNoteOn(noteOn)) {
    DWORD length = noteOn.duration;
    LONGLONG end = 0;
    if (owner && owner->BoundNoteOffsToLoop()) {
      if (length == 0) length = kKvMidiSixteenthTicks;
      end = static_cast<LONGLONG>(noteOn.time) + length;
      LONG wraps = 0;
      const LONGLONG song = SongTicks(noteOn.time, &wraps);
      if (LoopOn() && wraps >= 1 && song + length > LoopEndTicks())
        end = static_cast<LONGLONG>(noteOn.time) + (LoopEndTicks() - song);
    } else {
      end = length == 0 ? kKvMidiHeldNoteOff : static_cast<LONGLONG>(noteOn.time) + length;
    }
    off.time = static_cast<DWORD>(std::min<LONGLONG>(end, kKvMidiHeldNoteOff));
    const DWORD channel = noteOn.message & 0x0F;
    const DWORD note = (noteOn.message >> 8) & 0x7F;
    const DWORD release = (noteOn.message >> 24) & 0x7F;
    off.message = kPlayerNoteOff | channel | note << 8 | release << 16;
    off.duration = 0;
  }
  try {
    noteOffs_.push_back(off);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  SortNoteOffs();
  return S_OK;
}

HRESULT CKvMidiPortPlayer::FlushNoteOffs(IKvMidiPlayerOutput* port, LONGLONG time, BOOL empty) {
  if (!ready_) return 1;
  HRESULT hr = S_OK;
  if (port) {
    for (const tKVMIDIEVENT& off : noteOffs_) {
      const HRESULT sent = port->SendShort(time, off.message);
      if (sent != S_OK && hr == S_OK) hr = sent;
    }
  }
  if (empty) noteOffs_.clear();
  return hr;
}

LONG CKvMidiPortPlayer::DropQueuedEvents(LONG track, LONGLONG position) {
  LONG removed = 0;
  for (size_t i = outQueue_.size(); i-- > 0;) {
    KvMidiQueuedEvent& q = outQueue_[i];
    if (static_cast<LONGLONG>(q.event.time) < position) break;
    const LONG owning = TrackOf(q.event);
    if (track != kKvMidiNoTrack && owning != track) continue;
    const LONGLONG time = q.event.time;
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

void CKvMidiPortPlayer::TakeTrackEvents(LONG track, LONGLONG start, LONGLONG end, std::vector<tKVMIDIEVENT>* out) {
  for (size_t i = 0; i < outQueue_.size();) {
    const tKVMIDIEVENT& e = outQueue_[i].event;
    const LONGLONG time = e.time;
    if (time >= end) break;
    if (time < start || TrackOf(e) != track || MidiEvent_IsLong(e) || (e.flags & kKvMidiEventProcessed)) {
      ++i;
      continue;
    }
    try {
      out->push_back(e);
    } catch (const std::bad_alloc&) {
      return;  // what is left plays unprocessed
    }
    outQueue_.erase(outQueue_.begin() + static_cast<std::ptrdiff_t>(i));
    if (owner) owner->CountQueued(track, -1);
  }
}

void CKvMidiPortPlayer::PullNoteOffs(LONG track, LONGLONG position) {
  bool changed = false;
  for (tKVMIDIEVENT& off : noteOffs_) {
    if (track != kKvMidiNoTrack && TrackOf(off) != track) continue;
    if (static_cast<LONGLONG>(off.time) >= position) {
      off.time = static_cast<DWORD>(position);
      changed = true;
    }
  }
  if (changed) SortNoteOffs();
}

void CKvMidiPortPlayer::ApplyTransportInfo(const KvTarn_TempoMap* map, const tKVMIDITRANSPORT& block) {
  const bool ticks = block.kind == kKvMidiTransportTicks;
  const bool same =
      block.looping == active.looping &&
      (ticks ? block.startFrames == active.startFrames && block.lengthFrames == active.lengthFrames
             : block.startTime == active.startTime && block.lengthTime == active.lengthTime);
  if (same) return;
  if ((ticks ? block.lengthFrames : block.lengthTime) <= 0) return;
  pending = block;
  if (!ticks) {
    pending.startFrames = TempoMapTimeToTicks(map, block.startTime);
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
  if (changePending) active = pending;
  changePending = false;
}

double CKvMidiPortPlayer::GetTempoAt(LONGLONG position) const {
  double bpm = kDefaultBpm;
  for (const TempoItem& t : tempos_) {
    if (t.position > position) break;
    bpm = t.bpm;
  }
  return bpm;
}

HRESULT CKvMidiPortPlayer::SetTempoAt(LONGLONG position, double bpm) {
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
  std::erase_if(tempos_, [&](const TempoItem& t) { return t.position > position; });
}
