// The fetch pump: tracks' clips read through their sinks into a port
// player's out queue, with chase at a locate or loop wrap and the sink's
// controller resets at a clip's end.
#include "midi4/miditrackpump.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "midi4/midisink.h"
#include "midi4/miditrack.h"
#include "platform/threads/critical_section.h"
#include "prefs/prefs.h"
#include "tracks/track.h"
#include "tracks/event.h"
#include "tracks/tempomap.h"

namespace {

// Carries events from the clips' sinks into a port player's queue and passes them through the
// tracks' plug-ins. Each track has segments in start order, closed by an end marker, and a cursor
// into them: Locate resets it, FetchTrack advances it, and Reposition and Wrap move it during
// play. ProcessPlugins takes a window's events out of the player and puts back what the plug-ins
// made of them. Sinks are sought and read under the track's lock. Reserve has to run before
// ProcessPlugins, which does not grow its record buffer.
constexpr LONG kLocateFetch = 5;
// The play states a track's plug-ins are handed.
constexpr DWORD kPluginWindow = 1;
constexpr DWORD kPluginLocated = 0x10001;

void ReleaseSegments(std::vector<KvMidiSegment>& segments) { segments.clear(); }


// Where a song tick lies inside a segment's media.
LONGLONG MediaAt(const KvMidiSegment& s, LONGLONG ticks) {
  // For a clip at tick 1000 with media offset 200, song tick 1300 is media tick 500. A tick before
  // the clip gives 200, the first one it plays.
  return s.mediaOffset + std::max<LONGLONG>(0, ticks - s.startTick);
}

}  // namespace

KvMidiTrackPump::~KvMidiTrackPump() { Clear(); }

// The sinks and the plug-in queue go before the reference to the track they came from.
void KvMidiTrackPump::ReleaseTrack(KvMidiTrackPlay& t) {
  ReleaseSegments(t.segments);
  MidiHost_ReleaseQueue(t.pluginQueue);
  t.track = nullptr;
}

void KvMidiTrackPump::Clear() {
  for (KvMidiTrackPlay& t : tracks_) ReleaseTrack(t);
  tracks_.clear();
  engineQueued = 0;
}

// A segment ends where the next one starts, so the list needs the end marker; it is added here if
// the caller left it out.
HRESULT KvMidiTrackPump::AddTrack(LONG index, IKVMidiTrack* track, IUnknown* port, std::vector<KvMidiSegment> segments) {
  try {
    if (segments.empty() || segments.back().startTick != kKvMidiSegmentEnd) {
      KvMidiSegment end;
      end.startTick = kKvMidiSegmentEnd;
      end.startTime = 0x1FFFFFFFFFFFFFFFLL;
      segments.push_back(end);
    }
    // With the room made here, push_back has no need to allocate, so nothing throws once the track
    // is being built.
    tracks_.reserve(tracks_.size() + 1);
  } catch (const std::bad_alloc&) {
    ReleaseSegments(segments);
    return E_OUTOFMEMORY;
  }
  KvMidiTrackPlay t;
  t.index = index;
  t.track = PlatComPtr<IKVMidiTrack>(track);
  // Can be null, so the uses of t.midi in this class test it first.
  t.midi = CKvMidiTrack::From(track);
  t.port = port;
  t.segments = std::move(segments);
  tracks_.push_back(std::move(t));
  return S_OK;
}

KvMidiTrackPlay* KvMidiTrackPump::Find(LONG index) {
  for (KvMidiTrackPlay& t : tracks_)
    if (t.index == index) return &t;
  return nullptr;
}

// A list of one segment holds just the end marker and has nothing to play. Muted tracks are left
// out here, and so out of the prepared count too.
bool KvMidiTrackPump::OnPort(const KvMidiTrackPlay& t, const CKvMidiPortPlayer* player) const {
  return t.port && t.port == player->port && t.track && t.segments.size() > 1 &&
         (!t.midi || t.midi->IsNotMuted(-1));
}

// With starts 0, 480 and 960, tick 480 and tick 500 both give segment 1. A tick before the first
// start gives 0.
LONG KvMidiTrackPump::SegmentAt(const KvMidiTrackPlay& t, LONGLONG ticks) {
  if (ticks < 0) return 0;
  // The segment before the first that starts later.
  LONG i = 0;
  while (i + 1 < static_cast<LONG>(t.segments.size()) && t.segments[static_cast<size_t>(i) + 1].startTick <= ticks) ++i;
  return i;
}

// Seeks the clip under the position and those after it, and clears the loop counters. Returns how
// many tracks the port has to play.
LONG KvMidiTrackPump::Locate(CKvMidiPortPlayer* player, LONGLONG ticks) {
  LONG prepared = 0;
  for (KvMidiTrackPlay& t : tracks_) {
    if (!OnPort(t, player)) continue;
    t.playOffset = 0;
    t.passes = 0;
    const LONG at = SegmentAt(t, ticks);
    {
      PlatCriticalSectionLock hold(t.midi ? t.midi->TrackLock() : nullptr);  // the GUI thread edits its data
      for (size_t i = 0; i < t.segments.size(); ++i) {
        KvMidiSegment& s = t.segments[i];
        s.entered = false;
        // Earlier clips are left alone, as the cursor moves just forward until a wrap or
        // reposition.
        if (static_cast<LONG>(i) < at || !s.sink) continue;
        const LONGLONG media = MediaAt(s, ticks);
        // The clip under the position brings the receiver up to date.
        if (static_cast<LONG>(i) == at && ticks > s.startTick) {
          // Exactly on the clip's start nothing of it has gone by yet, hence the strict
          // comparison.
          s.sink->PrepareChase(media, TRUE);
          s.sink->ResetChaseRead();
        }
        s.sink->Seek(media);
        s.entered = true;
      }
    }
    // Makes FetchTrack look the segment up again from the position it is given.
    t.current = -1;
    if (prepared < CKvMidiPortPlayer::kMaxTracks) player->chase[prepared] = 0;
    ++prepared;
  }
  player->preparedTracks = prepared;
  // The plug-ins hear of the jump before the first events from the new place are queued. This
  // stands outside the lock above because NoticePlugins takes each track's lock itself.
  NoticePlugins(static_cast<IUnknown*>(player->port), ticks, kKvMidiTransportTicks, kPluginLocated);
  if (prepared > 0) Fetch(player, ticks, kLocateFetch, true);
  return prepared;
}

void KvMidiTrackPump::Reposition(CKvMidiPortPlayer* player, KvMidiTrackPlay& t, LONGLONG song, bool chase) {
  const LONG at = SegmentAt(t, song);
  PlatCriticalSectionLock hold(t.midi ? t.midi->TrackLock() : nullptr);  // the GUI thread edits its data
  for (size_t i = 0; i < t.segments.size(); ++i) {
    KvMidiSegment& s = t.segments[i];
    s.entered = false;
    if (static_cast<LONG>(i) < at || !s.sink) continue;
    // Clips from the loop's end on are not reached before the wrap. They stay marked as not
    // entered, so FetchTrack seeks them if play does get there.
    if (player->LoopOn() && s.startTick >= player->LoopEndTicks()) break;
    const LONGLONG media = MediaAt(s, song);
    if (chase) {
      s.sink->PrepareChase(media, FALSE);
      s.sink->ResetChaseRead();
    }
    s.sink->Seek(media);
    s.entered = true;
  }
  t.current = at;
}

// Acts on the requests tracks have left in their output mask. A call handles one kind of restart
// per track, a move before the others, and clears just the bits it handled; the rest wait for the
// next call.
LONG KvMidiTrackPump::ServiceRequests(CKvMidiPortPlayer* player, LONGLONG windowStart, LONGLONG windowTime,
                                      CKvMidiPortPlayer* (*other)(const GUID& port)) {
  constexpr DWORD kRestartChase = KVMIDIOUTMASK_RESTART1 | KVMIDIOUTMASK_RESTART3;
  constexpr DWORD kPullNoteOffs = 0x10000000;
  LONG prepared = 0;
  for (KvMidiTrackPlay& t : tracks_) {
    if (!OnPort(t, player)) continue;
    ++prepared;
    if (t.midi) t.midi->SendVolumePan(reinterpret_cast<IUnknown*>(player->port), windowTime);
    DWORD mask = 0;
    GUID moved{};
    if (FAILED(t.track->GetOutputMask(&mask, &moved)) || !mask) continue;
    if ((mask & KVMIDIOUTMASK_SINKS) && t.midi) t.midi->NotifySinks(FALSE, FALSE);
    bool chase = false;
    if (mask & KVMIDIOUTMASK_MOVED) {
      // The notes of a track that moved end at once, here and on the port it left.
      if (CKvMidiPortPlayer* left = other && moved != GUID{} ? other(moved) : nullptr; left && left != player) {
        // The callback may be null or find no player, and then there is just this port's queue to
        // deal with.
        left->DropQueuedEvents(t.index, windowStart);
        left->PullNoteOffs(t.index, windowStart);
      }
      player->DropQueuedEvents(t.index, windowStart);
      player->PullNoteOffs(t.index, windowStart);
      t.track->SetOutputMask(KVMIDIOUTMASK_MOVED, FALSE, nullptr);
    } else if (mask & kRestartChase) {
      player->DropQueuedEvents(t.index, windowStart);
      if (mask & kPullNoteOffs) player->PullNoteOffs(t.index, windowStart);
      t.track->SetOutputMask(kRestartChase | kPullNoteOffs, FALSE, nullptr);
      chase = true;
    } else if (mask & KVMIDIOUTMASK_RESTART2) {
      player->DropQueuedEvents(t.index, windowStart);
      if (mask & kPullNoteOffs) player->PullNoteOffs(t.index, windowStart);
      t.track->SetOutputMask(KVMIDIOUTMASK_RESTART2 | kPullNoteOffs, FALSE, nullptr);
    } else {
      // Nothing here asks for a restart, so the read position must not be disturbed.
      continue;
    }
    // Reposition picks segments by song position, so the window's start has to be mapped first.
    const LONGLONG song = player->SongTicks(windowStart);
    // A loop change restarts the track in step with the port's timeline.
    if (mask & KVMIDIOUTMASK_RESTART3) t.playOffset = player->tickOffset;
    Reposition(player, t, song, chase);
  }
  player->preparedTracks = prepared;
  return prepared;
}

void KvMidiTrackPump::Fetch(CKvMidiPortPlayer* player, LONGLONG position, LONG count, bool ignoreCap) {
  LONG ordinal = 0;
  for (KvMidiTrackPlay& t : tracks_) {
    if (!OnPort(t, player)) continue;
    // Numbered before the cap test, so a track that is skipped still uses up its number. That
    // keeps the numbers in step with the chase slots Locate assigns.
    const LONG mine = ordinal++;
    if (!ignoreCap && t.queued > kKvMidiTrackQueueCap) continue;
    LONGLONG from = position;
    if (mine < CKvMidiPortPlayer::kMaxTracks && player->chase[mine]) {
      // A set slot sends the track back to the play start once; clearing it makes later fetches
      // use the position passed in.
      from = player->playStartTicks;
      player->chase[mine] = 0;
    }
    FetchTrack(player, t, from, count);
  }
}

// Takes up to count steps, a step being one event queued or one clip ended. Gaps, clips without a
// sink and clips that end by the position are passed over without counting.
void KvMidiTrackPump::FetchTrack(CKvMidiPortPlayer* player, KvMidiTrackPlay& t, LONGLONG position, LONG count) {
  if (t.current < 0) t.current = SegmentAt(t, position);
  const LONG last = static_cast<LONG>(t.segments.size()) - 1;
  bool wrapped = false;
  for (LONG n = 0; n < count && t.current < last;) {
    KvMidiSegment& s = t.segments[static_cast<size_t>(t.current)];
    const LONGLONG clipEnd = t.segments[static_cast<size_t>(t.current) + 1].startTick;
    if (!s.sink || clipEnd <= position) {
      ++t.current;
      continue;
    }
    const tKVMIDIEVENT* e = nullptr;
    LONGLONG delta = 0;
    HRESULT hr = S_FALSE;
    bool chased = false;
    {
      PlatCriticalSectionLock hold(t.midi ? t.midi->TrackLock() : nullptr);  // the GUI thread edits its data
      // Chase events are drained first; ordinary reading begins when this stops returning S_OK.
      hr = s.sink->ReadChaseEvent(&e, &delta);
      chased = hr == S_OK;
      if (!chased) {
        // A clip that was not sought in advance is sought on its first read.
        if (!s.entered) {
          s.sink->Seek(MediaAt(s, position));
          s.entered = true;
        }
        hr = s.sink->ReadEvent(&e, &delta);
      }
    }
    if (chased && e) {
      // Chase events sound at the chase position, never before the clip
      // nor before the position fetched from.
      tKVMIDIEVENT copy = *e;
      // The tick worked out below already holds the full position, so the event must not add a
      // time of its own.
      copy.time = 0;
      // With start 1000, offset 200 and delta 500 the event falls at 1300; fetched from 1400, it
      // is moved up to 1400.
      LONGLONG at = std::max(s.startTick, s.startTick + delta - s.mediaOffset);
      if (position >= 0) at = std::max(at, position);
      player->QueueEvent(copy, at, clipEnd, t.index, s.sink.get(), FALSE);
      ++n;
      continue;
    }
    // With nothing left to read, the clip's end stands in for an event, so the loop test and the
    // end handling below cover both cases.
    const LONGLONG mapped = hr == S_OK && e ? s.startTick + e->time + delta - s.mediaOffset : clipEnd;
    // The event just read is not queued. Wrap seeks the sinks again, so it is read anew if the
    // loop reaches it.
    if (player->LoopOn() && player->LoopRelation(std::min(mapped, clipEnd)) > 0) {
      // One wrap per call: a loop shorter than what a call fetches waits.
      if (wrapped || !Wrap(player, t)) return;
      wrapped = true;
      position = player->active.startFrames;
      continue;
    }
    // An event at or past the clip's end is not queued either, as the next segment takes over from
    // there.
    if (mapped >= clipEnd) {
      // The clip ends: what it left changed is put back at its end.
      tKVMIDIEVENT reset{};
      while (s.sink->GetResetEvent(&reset) == S_OK) {
        reset.time = 0;
        player->QueueEvent(reset, clipEnd, clipEnd, t.index, nullptr, FALSE);
      }
      ++t.current;
      ++n;
      continue;
    }
    // Unlike mapped, this base leaves out e->time, which the event still carries.
    if (e) player->QueueEvent(*e, s.startTick + delta - s.mediaOffset, clipEnd, t.index, s.sink.get(), FALSE);
    ++n;
  }
}

// Takes the track back to the loop's start, and returns false if no clip has an event inside the
// loop. The fields named in frames are used as ticks here.
bool KvMidiTrackPump::Wrap(CKvMidiPortPlayer* player, KvMidiTrackPlay& t) {
  const LONGLONG loopStart = player->active.startFrames;
  const LONGLONG loopEnd = player->LoopEndTicks();
  bool found = false;
  const LONG first = SegmentAt(t, loopStart);
  {
    PlatCriticalSectionLock hold(t.midi ? t.midi->TrackLock() : nullptr);  // the GUI thread edits its data
    // Clips this pass does not seek must not count as positioned from the previous one.
    for (KvMidiSegment& s : t.segments) s.entered = false;
    for (size_t i = static_cast<size_t>(first); i + 1 < t.segments.size(); ++i) {
      KvMidiSegment& s = t.segments[i];
      if (s.startTick >= loopEnd) break;
      if (!s.sink) continue;
      const LONGLONG media = MediaAt(s, loopStart);
      s.sink->Seek(media);
      s.entered = true;
      const LONGLONG next = s.sink->GetNextEventTime();
      // Negative means no further event. In a loop from 960 to 1920, a clip whose next event falls
      // at 2000 does not count either.
      if (next < 0 || s.startTick + next - s.mediaOffset >= loopEnd) continue;
      // Chase is needed just when the first clip that counts was already running at the loop's
      // start.
      if (!found && loopStart > s.startTick) {
        s.sink->PrepareChase(media, FALSE);
        s.sink->ResetChaseRead();
      }
      found = true;
    }
  }
  if (!found) {
    // Nothing of the track lies in the loop: it rests until the next locate.
    t.current = static_cast<LONG>(t.segments.size()) - 1;
    // The cursor now stands on the end marker, so FetchTrack's loop stops at once.
    return false;
  }
  t.current = first;
  t.passes++;
  // The offset grows by a loop length per pass: after two wraps of a 1920-tick loop it is 3840.
  t.playOffset += player->active.lengthFrames;
  // Tracks wrap in different fetches, so the port's play start moves once the number of wraps
  // reaches the number of prepared tracks.
  if (++player->wrappedTracks >= player->preparedTracks) {
    player->playStartTicks = loopStart;
    player->wrappedTracks = 0;
  }
  return true;
}

void KvMidiTrackPump::RemoveTracksOf(IUnknown* port) {
  // Runs backwards, so that erasing does not shift entries still to be looked at.
  for (size_t i = tracks_.size(); i-- > 0;) {
    if (tracks_[i].port != port) continue;
    ReleaseTrack(tracks_[i]);
    tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool KvMidiTrackPump::HasPlugins(const KvMidiTrackPlay& t) { return t.midi && t.midi->PluginCount() > 0; }

namespace {

// Where the plug-ins' events go back into the player.
struct KvMidiPumpPluginReturn {
  CKvMidiPortPlayer* player;
  LONG track;
  LONGLONG near;  // the window's start: the 32-bit times are widened near it
};

void MidiPump_TakeProcessed(void* context, const BYTE* record, const BYTE* longData) {
  const auto* c = static_cast<const KvMidiPumpPluginReturn*>(context);
  KvMidiQueuedEvent q{};
  std::memcpy(&q.event, record, sizeof q.event);
  if (MidiEvent_IsLong(q.event)) {
    // The event needs long data owned by the player, so it is copied; if that fails, the event is
    // dropped.
    q.longData = c->player->CopyLongData(longData, MidiEvent_LongLength(q.event));
    if (!q.longData) return;
  }
  // Puts back the track index that ProcessPlugins cleared before handing the events over.
  CKvMidiPortPlayer::SetTrackOf(q.event, c->track);
  q.event.flags |= kKvMidiEventProcessed;
  q.when = MidiPlayer_Widen(q.event.time, c->near);
  c->player->InsertProcessed(std::move(q));
}

}  // namespace

// Sets the scratch buffers to their full size ahead of use.
HRESULT KvMidiTrackPump::Reserve() {
  try {
    taken_.reserve(kKvMidiOutQueueCapacity);
    records_.reserve(kKvMidiOutQueueCapacity);
    longScratch_.reserve(kKvMidiLongHeadBytes + KvMidiLongPool::LargestMessage());
    tracks_.reserve(static_cast<size_t>(CKvMidiPortPlayer::kMaxTracks));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

void KvMidiTrackPump::ProcessPlugins(CKvMidiPortPlayer* player, LONGLONG start, LONGLONG end) {
  for (KvMidiTrackPlay& t : tracks_) {
    if (!OnPort(t, player) || !HasPlugins(t)) continue;
    taken_.clear();
    player->TakeTrackEvents(t.index, start, end, &taken_);
    records_.clear();
    for (const KvMidiQueuedEvent& q : taken_) {
      // Stops at the reserved capacity, so push_back does not allocate.
      if (records_.size() >= records_.capacity()) break;
      KvMidiHostRecord r{};
      tKVMIDIEVENT e = q.event;
      // The plug-ins' record keeps its own word where the track index rides.
      CKvMidiPortPlayer::SetTrackOf(e, 0);
      std::memcpy(r.bytes, &e, sizeof e);
      // The record borrows this pointer, so the taken events may be freed just after the host call
      // has returned.
      r.longData = q.longData;
      records_.push_back(r);
    }
    KvMidiPumpPluginReturn back{player, t.index, start};
    HRESULT hr;
    {
      // The GUI thread edits the track (and its plug-ins) under the same lock.
      PlatCriticalSectionLock hold(t.midi->TrackLock());
      hr = MidiHost_ProcessWindow(t.track.get(), &t.pluginQueue, start, end, kKvMidiTransportTicks, kPluginWindow,
                                  records_.data(), records_.size(), &longScratch_, MidiPump_TakeProcessed, &back);
    }
    // What the plug-ins made went back through the sink; when they could not
    // run, what was taken goes back in time order as it was.
    for (KvMidiQueuedEvent& q : taken_) {
      if (hr == S_OK) {
        player->FreeEvent(&q);
        continue;
      }
      q.event.flags |= kKvMidiEventProcessed;
      player->InsertProcessed(std::move(q));
    }
    taken_.clear();
  }
}

// A null port reaches the tracks of all ports, muted ones included. The window is empty and
// carries no events, so there is nothing to return.
void KvMidiTrackPump::NoticePlugins(IUnknown* port, LONGLONG position, DWORD format, DWORD state) {
  for (KvMidiTrackPlay& t : tracks_) {
    if ((port && t.port != port) || !HasPlugins(t)) continue;
    PlatCriticalSectionLock hold(t.midi->TrackLock());
    MidiHost_ProcessWindow(t.track.get(), &t.pluginQueue, position, position, format, state, nullptr, 0, nullptr,
                           nullptr, nullptr);
  }
}

// A negative track stands for events that belong to no track. Counts for a track that has been
// removed are ignored.
void KvMidiTrackPump::CountQueued(LONG track, LONG delta) {
  if (track < 0) {
    engineQueued += delta;
  } else if (KvMidiTrackPlay* t = Find(track)) {
    t->queued += delta;
  }
}

LONG KvMidiTrackPump::QueuedCount(LONG track) {
  if (track < 0) return engineQueued;
  KvMidiTrackPlay* t = Find(track);
  return t ? t->queued : 0;
}

LONGLONG KvMidiTrackPump::PlayOffset(LONG track) {
  KvMidiTrackPlay* t = track >= 0 ? Find(track) : nullptr;
  return t ? t->playOffset : 0;
}

// Undoes one wrap: an offset of 3840 with a 1920-tick loop goes back to 1920. The tests keep both
// counters from dropping below zero.
void KvMidiTrackPump::TakeBackLoopPass(LONG track, LONGLONG loopTicks) {
  KvMidiTrackPlay* t = Find(track);
  if (!t) return;
  if (t->passes > 0) --t->passes;
  if (t->playOffset >= loopTicks) t->playOffset -= loopTicks;
}

// The order matters: the sink adjusts the event, then key and transpose apply, and the recorder
// sees the result, so that it knows the notes as finally altered.
void KvMidiTrackPump::PrepareQueuedEvent(LONG track, void* sink, tKVMIDIEVENT* event) {
  if (sink) MidiStreamSink_PrepareOutgoing(static_cast<IKVMidiStreamSink*>(sink), event);
  KvMidiTrackPlay* t = Find(track);
  if (t && t->midi) {
    t->midi->ApplyKeyAndTranspose(event, CKvMidiTrack::ProjectKeyAt(event->time));
    t->midi->ResetRecorder().Record(*event);
  }
}

void KvMidiTrackPump::LoopChanged(CKvMidiPortPlayer* player) {
  // The port's tracks restart with chase at its next render; tracks of other
  // ports play on (their own players stage the loop for them).
  for (KvMidiTrackPlay& t : tracks_)
    if (t.track && player && t.port == player->port) t.track->SetOutputMask(KVMIDIOUTMASK_RESTART3, TRUE, nullptr);
}

BOOL KvMidiTrackPump::BoundNoteOffsToLoop() { return boundNoteOffs || g_kvPrefs.boundNoteOffsToLoop; }

// An unknown track or an error code lets the event pass; S_FALSE alone holds it back.
BOOL KvMidiTrackPump::ProcessOutputEvent(LONG track, tKVMIDIEVENT* event) {
  KvMidiTrackPlay* t = Find(track);
  // S_FALSE is the track's refusal.
  return t && t->track && t->track->ProcessOutputEvent(event, FALSE) == S_FALSE ? FALSE : TRUE;
}

// Lays the track out without holes. One clip at 480 with length 960 gives a gap at 0, the clip at
// 480, a gap at 1440 and the end marker.
HRESULT MidiPump_BuildSegments(const tKVTRACK* track, const KvTarn_TempoMap* map, std::vector<KvMidiSegment>* out) {
  ReleaseSegments(*out);
  if (!track || !track->midi || !track->events) return S_OK;
  try {
    // A clip adds two segments at most, and the closing gap and end marker two more, so later
    // additions do not allocate.
    out->reserve(static_cast<size_t>(track->events->count) * 2 + 2);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  auto** events = static_cast<tKVEVENT**>(track->events->items);
  LONGLONG runningEnd = 0;
  for (LONG i = 0; i < track->events->count; ++i) {
    const tKVEVENT* e = events[i];
    if (!e) continue;
    if (e->start > runningEnd) {
      KvMidiSegment gap;
      gap.startTick = runningEnd;
      gap.startTime = TempoMapTicksToTime(map, runningEnd);
      out->push_back(gap);
    }
    KvMidiSegment clip;
    clip.startTick = e->start;
    clip.startTime = TempoMapTicksToTime(map, e->start);
    clip.mediaOffset = std::max<LONGLONG>(0, e->mediaOffset);
    // A muted clip, or one whose sink cannot be made, still gets its segment; with no sink it is
    // passed over when fetching.
    if (!(e->flags & KVEVENTF_MUTED)) {
      PlatComPtr<IUnknown> made;
      if (SUCCEEDED(track->midi->CreateSink(made.put())) && made) {
        made->QueryInterface(IID_IKVMidiStreamSink, clip.sink.putVoid());
      }
    }
    out->push_back(clip);
    LONGLONG end = e->length == KVEVENT_UNBOUNDED ? kKvMidiSegmentEnd : e->start + e->length;
    // An overlapped clip is cut where the next one starts: 0 to 1000 followed by a clip at 800
    // ends at 800.
    if (i + 1 < track->events->count && events[i + 1]) end = std::min(end, events[i + 1]->start);
    runningEnd = end;
  }
  // Without this gap the last clip would seem to run on to the end marker.
  if (runningEnd > 0 && runningEnd < kKvMidiSegmentEnd) {
    KvMidiSegment gap;
    gap.startTick = runningEnd;
    gap.startTime = TempoMapTicksToTime(map, runningEnd);
    out->push_back(gap);
  }
  KvMidiSegment end;
  end.startTick = kKvMidiSegmentEnd;
  end.startTime = 0x1FFFFFFFFFFFFFFFLL;
  out->push_back(end);
  return S_OK;
}
