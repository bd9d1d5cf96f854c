// The segment builder: one walk over a track's events for the display list
// and one for the engine list. Lists grow as needed, so no piece is dropped
// however many events and tempo changes there are.
#include "tracks/segments.h"

#include <cmath>
#include <cstdlib>

#include "project/project.h"
#include "project/projprefs.h"
#include "tracks/track.h"
#include "tracks/event.h"
#include "tracks/groove_region.h"
#include "tracks/groove_warp.h"
#include "tracks/media.h"
#include "tracks/tempomap.h"
#include "tracks/track_time.h"

namespace {

// Track flag: the track plays its loop without its groove regions.
constexpr DWORD kSegTrackGroovesOff = 0x01000000u;
// Track flags a MIDI list build answers.
constexpr DWORD kSegMidiRefreshFlags = 0x280001u;

LONGLONG Seg_Round(double v) { return static_cast<LONGLONG>(v + 0.5); }

double Seg_Bpm(DWORD tempo) {
  if (TempoMapIsFixedTempo()) return 120.0;
  return tempo ? static_cast<double>(Seg_Round(60000000.0 / tempo * 1000.0)) * 0.001 : 0.0;
}

// One build's shared values.
struct SegBuild {
  tKVTRACK* track;
  const KvTarn_TempoMap* map;
  tKVLIST* list;
  bool display;
  LONGLONG edge;  // the automatic edge fade, 100 ns
  DWORD kind;
  tKVMEDIASTREAM* stream;
  bool groove = false;  // loop track under groove regions: warps are built
  double framesPerTick = 1.0;
  HRESULT result = S_OK;

  // The map does not change during a build, and a piece asks for the same
  // few positions again and again: remember the last answers.
  struct Memo {
    LONGLONG key[8] = {};
    LONGLONG value[8] = {};
    bool used[8] = {};
    template <class F>
    LONGLONG Get(LONGLONG k, F compute) {
      const size_t slot = static_cast<size_t>(k) & 7u;
      if (used[slot] && key[slot] == k) return value[slot];
      used[slot] = true;
      key[slot] = k;
      return value[slot] = compute(k);
    }
  };
  Memo times, ticks, afterFades, tempos;
  LONGLONG Time(LONGLONG tick) {
    return times.Get(tick, [this](LONGLONG k) { return TempoMapTicksToTime(map, k); });
  }
  LONGLONG Ticks(LONGLONG time) {
    return ticks.Get(time, [this](LONGLONG k) { return TempoMapTimeToTicks(map, k); });
  }
  DWORD TempoAt(LONGLONG tick) {
    return static_cast<DWORD>(
        tempos.Get(tick, [this](LONGLONG k) { return static_cast<LONGLONG>(TempoMapGetTempoAt(map, k)); }));
  }
  LONGLONG AfterFades(LONGLONG tick) {
    return afterFades.Get(tick, [this](LONGLONG k) { return TempoMapTickAfterEdgeFades(map, k); });
  }
  bool OneShot() const { return track->type == KVTRACKTYPE_ONESHOT; }
  bool Loop() const { return track->type == KVTRACKTYPE_LOOP; }
  bool Meterloomed() const { return track->type == KVTRACKTYPE_METERLOOMED; }
  LONGLONG Shift(LONGLONG tick) const { return display ? 0 : Track_GrooveShiftAt(track, tick); }

  void Append(const tKVSEGMENT& s) {
    // A full list doubles, so that a long track's build copies its list a
    // few times rather than once per step of growth.
    HRESULT hr = list->count < list->capacity ? S_OK : KvList_GrowAllocated(list, list->capacity);
    if (SUCCEEDED(hr)) hr = KvList_InsertOne(list, -1, &s);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }

  void Gap(LONGLONG tick) {
    tKVSEGMENT s{};
    s.startTick = tick;
    s.startTime = TempoMapIsFixedTempo() ? static_cast<LONGLONG>(static_cast<double>(tick) * 203.45052083333334)
                                         : Time(tick);
    s.slot1.eventId = -1;
    s.slot2.eventId = -1;
    s.kind = display ? 0 : kind;
    Append(s);
  }

  void EndMarker() {
    tKVSEGMENT s{};
    s.startTick = KVSEGMENT_ENDTICK;
    s.startTime = KVSEGMENT_ENDTIME;
    s.slot1.eventId = -1;
    s.slot2.eventId = -1;
    s.kind = display ? 0 : kind;
    Append(s);
  }
};

LONGLONG Seg_End(SegBuild& b, const tKVEVENT* e) {
  const LONGLONG end = Event_GetEnd(e);
  return end + b.Shift(end);
}

// The first event from index `from` whose span reaches past tick c.
LONG Seg_FindNext(SegBuild& b, LONG from, LONGLONG c) {
  auto** items = static_cast<tKVEVENT**>(b.track->events->items);
  for (LONG j = from; j < b.track->events->count; ++j)
    if (Seg_End(b, items[j]) > c) return j;
  return -1;
}

struct SegPiece {
  tKVEVENT* event;
  LONGLONG anchorTick;
  LONGLONG media;  // m + g at the moment of writing
  double rate;
  LONGLONG warpPosition;
};

void Segment_Init(SegBuild& b, const SegPiece& p, LONGLONG startTick, LONGLONG pitchTick, LONGLONG duration, int ramp,
               LONG curve, DWORD pieceFlags) {
  tKVTRACK* t = b.track;
  tKVEVENT* e = p.event;
  tKVSEGMENT s{};
  s.event = e;
  s.startTick = startTick;
  s.startTime = b.Time(startTick);
  s.anchorTime = b.Time(p.anchorTick);
  s.anchorToEvent = s.anchorTime - b.Time(e->start);
  s.pieceFlags = pieceFlags;
  s.kind = b.kind;
  tKVEVENTSLOT& slot = s.slot1;
  slot.mediaOffset = p.media;
  slot.stream = b.stream;
  slot.loop = b.Loop() ? &t->loop : nullptr;
  if (!b.display && e->warpList) {
    slot.warp = &e->warpLength;  // the length and the list, as the renderer reads a warp
    slot.warpChecksum = Event_GrooveWarpChecksum(e);
  }
  slot.warpPosition = b.Loop() ? p.warpPosition : 0;
  slot.curve = ramp == KVSEGRAMP_BODY ? 0 : curve;
  const float gain = e->fade.gain;
  slot.startGain = ramp == KVSEGRAMP_IN ? 0.0f : gain;
  slot.endGain = ramp == KVSEGRAMP_OUT ? 0.0f : gain;
  slot.duration = duration;
  const bool keepsPitch = (t->flags & KVTRACKF_KEEPPITCH) != 0;
  slot.pitchRatio = b.Meterloomed() && !keepsPitch ? p.rate : Event_GetPitchRatio(e, pitchTick);
  if (e->flags & KVEVENTF_REVERSED) slot.pitchRatio = -slot.pitchRatio;
  if (b.Loop()) {
    const LONGLONG at = ramp == KVSEGRAMP_OUT ? startTick : b.AfterFades(startTick);
    slot.tempoValue = Seg_Bpm(b.TempoAt(at));
  } else {
    slot.tempoValue = b.Meterloomed() ? p.rate : e->rate;
  }
  slot.loopOffset = b.Meterloomed() ? Track_GetDownbeatOffset(t) : 0;
  slot.anchorTime = s.anchorTime;
  slot.eventId = e->id;
  DWORD flags = ((e->flags >> 22) & 7u) << 6;
  if (Event_IsLooping(e)) flags |= KVSLOTF_WRAPS;
  if (e->flags & KVEVENTF_MUTED) flags |= KVSLOTF_MUTED;
  if (!b.stream || (t->media && (t->media->flags & KVMEDIA_OFFLINE)) ||
      (b.stream->flags & KVMEDIASTREAMF_UNAVAILABLE))
    flags |= KVSLOTF_OFFLINE;
  if (!(b.Meterloomed() && keepsPitch)) flags |= KVSLOTF_PITCHED;
  slot.flags = flags;
  slot.anchorMediaTime = Segment_GetAnchorMediaTime(&s, e);
  s.slot2.eventId = -1;
  b.Append(s);
}

// Whether a media position in ticks falls on a loop boundary.
bool Seg_OnBoundary(SegBuild& b, const tKVEVENT* e, LONGLONG advance) {
  const LONGLONG length = Track_GetLengthTicks(b.track);
  const LONGLONG media = b.track->mediaLength;
  if (length <= 0 || media <= 0) return false;
  const LONGLONG offsetTicks =
      static_cast<LONGLONG>((static_cast<__int128>(e->mediaOffset) * length + media / 2) / media);
  return (offsetTicks + advance) % length == 0;
}

double Seg_Rate(SegBuild& b, const tKVEVENT* e, LONGLONG c) {
  const tKVTRACK* t = b.track;
  if (b.OneShot()) return Pitch_SemitonesToRatio(static_cast<double>(t->pitch) + e->pitch);
  const double bpm = Seg_Bpm(b.TempoAt(b.AfterFades(c)));
  if (b.Loop()) {
    const bool offline = !t->media || (t->media->flags & KVMEDIA_OFFLINE);
    const double native = offline ? 120.0 : Track_GetNativeTempo(t);
    return native > 0.0 ? bpm / native : 1.0;
  }
  const double stored = Track_GetLoopTempo(t);
  return stored > 0.0 ? bpm / stored : 1.0;
}

// Whether the tempo event changes what plays: a new BPM (to 0.001) or key.
bool Seg_Changes(SegBuild& b, const KvTarn_TempoEvent& x) {
  if (x.tick <= 0) return true;
  if (x.tempo && Seg_Bpm(x.tempo) != Seg_Bpm(b.TempoAt(x.tick - 1))) return true;
  return x.key && x.key != TempoMapGetKeyAt(b.map, x.tick - 1);
}

// The event's groove warp from its origin (the tick of its media start) to
// its end; the warp position in media time. Outside groove mode a warp left
// from earlier is dropped.
LONGLONG Seg_Warp(SegBuild& b, tKVEVENT* ev, LONGLONG s, LONGLONG e, LONGLONG m) {
  if (!b.groove) {
    Event_FreeGrooveWarp(ev);
    return 0;
  }
  HRESULT hr = Event_ResetGrooveWarp(ev);
  const LONGLONG o = s - Track_MediaTimeToTicks(b.track, m);
  if (SUCCEEDED(hr)) hr = Event_BuildGrooveWarp(ev->warpList, b.track, o, e, b.framesPerTick);
  if (FAILED(hr) && SUCCEEDED(b.result)) b.result = hr;
  LONGLONG z = b.Time(e) - b.Time(o);
  const LONGLONG L = b.stream && b.stream->length > 0 ? b.stream->length : 0;
  if (L > 0) {
    if (z % L) z = (z / L + (z > 0 ? 1 : 0)) * L;
    z += 2 * L;
  }
  ev->warpLength = Seg_Round(static_cast<double>(Track_MediaTimeToTicks(b.track, z)) * b.framesPerTick);
  if (ev->flags & KVEVENTF_REVERSED) GrooveWarp_Reverse(ev->warpList, ev->warpLength);
  return z - L;
}

// After a display walk: the final cursor, or for an unbounded event the end
// of the bounded ones.
void Seg_SetTrackEnd(tKVTRACK* t, LONGLONG c) {
  const LONG count = t->events->count;
  auto** items = static_cast<tKVEVENT**>(t->events->items);
  t->trackEnd = c;
  if (c >= KVSEGMENT_ENDTIME) {
    t->trackEnd = 0;
    for (LONG j = 0; j < count; ++j)
      if (items[j]->length != KVSEGMENT_ENDTIME && Event_GetEnd(items[j]) > t->trackEnd)
        t->trackEnd = Event_GetEnd(items[j]);
  }
}

void Seg_Walk(SegBuild& b) {
  tKVTRACK* t = b.track;
  const LONG count = t->events->count;
  auto** items = static_cast<tKVEVENT**>(t->events->items);
  const LONG tempoCount = b.map->events ? b.map->events->count : 0;
  const auto* tempos = tempoCount ? static_cast<const KvTarn_TempoEvent*>(b.map->events->items) : nullptr;
  const LONGLONG E = b.edge;
  LONGLONG c = 0, u = 0, g = 0;
  bool K = false, firstVisit = true;
  LONG i = 0;
  while (i < count && SUCCEEDED(b.result)) {
    tKVEVENT* ev = items[i];
    const LONGLONG s = ev->start + b.Shift(ev->start);
    const LONGLONG e = Seg_End(b, ev);
    if (e <= c) {
      ++i;
      continue;
    }
    const LONG next = Seg_FindNext(b, i + 1, c);
    LONGLONG m = Event_GetSourceOffset(ev);
    if (b.groove) {
      // The media follows the shifted start, wrapped into the media.
      const LONGLONG media = b.track->mediaLength;
      m = Track_TicksToMediaTime(t, s) + m - Track_TicksToMediaTime(t, ev->start);
      if (media > 0) m = ((m % media) + media) % media;
    }
    if (!K) g = 0;  // media advance belongs to one event
    // Edge modes: 0 the event's fade, 1 automatic, 2 crossfade at a cut, 3 none.
    const int automatic = (ev->flags & KVEVENTF_NOEDGEFADES) ? 3 : 1;
    int P = 0, Q = 0;
    LONGLONG before = 0, after = 0;
    Event_GetEdgeRoom(ev, &before, &after);
    if (ev->fade.flags & KVFADEF_AUTOIN) {
      ev->fade.fadeIn = 0;
      P = before > 0 ? automatic : 3;
    }
    if (ev->fade.flags & KVFADEF_AUTOOUT) {
      ev->fade.fadeOut = 0;
      Q = after > 0 ? automatic : 3;
    }
    LONGLONG anchor = s;
    if (s > c) {
      b.Gap(c);
      c = s;
      u = b.Time(c);
      g = 0;
    }
    const double r = Seg_Rate(b, ev, c);
    if (s < c) {
      if (K) {
        P = b.OneShot() ? 3 : 2;
      } else {
        g = static_cast<LONGLONG>(static_cast<double>(u - b.Time(s)) * r);
        P = 2;
      }
      anchor = c;
    }
    LONGLONG w = e;
    const bool continuing = K;
    K = false;
    const bool selected = (ev->flags & KVEVENTF_SELECTED) != 0;
    if (next >= 0 && (!selected || b.OneShot())) {
      const LONGLONG sn = items[next]->start + b.Shift(items[next]->start);
      if (sn <= c || (b.display && sn == c)) {
        ++i;
        continue;  // the later event covers this one
      }
      if (sn < w) {
        w = sn;
        Q = 2;
      }
    }
    LONG ti = -1;
    TempoMapFindEventIndex(b.map, b.AfterFades(c), &ti);
    for (LONG j = ti + 1; j < tempoCount && tempos[j].tick < w; ++j) {
      if (!Seg_Changes(b, tempos[j])) continue;
      w = tempos[j].tick;
      if (b.OneShot()) {
        Q = 3;
      } else if (b.Loop() && Seg_OnBoundary(b, ev, w - s)) {
        Q = 3;
      } else {
        const LONGLONG back = b.Ticks(b.Time(w) - E);
        if (back > c) w = back;
        Q = 2;
      }
      K = true;
      break;
    }
    const LONGLONG f = b.Time(w);
    const LONGLONG d = f - u;
    LONGLONG h = 0;
    LONG inCurve = 2;
    if (d >= E) {
      if (P == 1 || P == 2) {
        h = E;
        if (b.Loop()) {
          if (Track_GetLengthTicks(t) <= 0)
            Q = 3;
          else if (Seg_OnBoundary(b, ev, c - ev->start))
            h = 0;
        }
      } else if (P == 0) {
        h = b.Time(c + ev->fade.fadeIn) - u;
        inCurve = ev->fade.inCurve;
      }
    } else {
      P = Q = 3;
    }
    LONGLONG warpPosition = 0;
    if (!b.display) warpPosition = Seg_Warp(b, ev, s, e, m);
    if (h > d) h = d;
    SegPiece piece{ev, anchor, 0, r, warpPosition};
    if (h > 0) {
      piece.media = m + g;
      const LONGLONG pitchTick = continuing ? b.Ticks(u + h) : c;
      Segment_Init(b, piece, c, pitchTick, h, KVSEGRAMP_IN, inCurve, continuing ? 1u : 0u);
      u += h;
      if (P == 1) {
        ev->fade.fadeIn = b.Ticks(u) - c;
        ev->fade.inCurve = 2;
      }
      g += static_cast<LONGLONG>(static_cast<double>(h) * r);
    }
    LONGLONG q = f;
    LONG outCurve = -2;
    if (Q == 1 || Q == 2) {
      q = f - E;
    } else if (Q == 0) {
      q = b.Time(w - ev->fade.fadeOut);
      outCurve = ev->fade.outCurve;
    }
    if (u < q) {
      const LONGLONG at = b.Ticks(u);
      piece.media = m + g;
      Segment_Init(b, piece, at, at, q - u, KVSEGRAMP_BODY, 0, 0);
      g += static_cast<LONGLONG>(static_cast<double>(q - u) * r);
      c = at;
      u = q;
    }
    if (u < f) {
      const LONGLONG at = b.Ticks(u);
      piece.media = m + g;
      Segment_Init(b, piece, at, at, f - u, KVSEGRAMP_OUT, outCurve, K ? 1u : 0u);
      if (Q == 1) {
        ev->fade.fadeOut = w - at;
        ev->fade.outCurve = -2;
      }
      g += static_cast<LONGLONG>(static_cast<double>(f - u) * r);
    }
    c = w;
    u = f;
    if (K) continue;  // the same event again for its next piece
    if (selected && !firstVisit && !b.OneShot() && w == e) {
      const LONG restart = Seg_FindNext(b, 0, w);
      firstVisit = false;
      if (restart >= 0 && restart != i) {
        i = restart;
        continue;
      }
    }
    firstVisit = false;
    ++i;
  }
  if (c > 0) {
    b.Gap(c);
    b.EndMarker();
  }
  if (b.display) Seg_SetTrackEnd(t, c);
}

// The MIDI display list: one segment per event piece, without rate, pitch
// or ramps; media offsets are in ticks.
void Seg_MidiWalk(SegBuild& b) {
  tKVTRACK* t = b.track;
  const LONG count = t->events->count;
  auto** items = static_cast<tKVEVENT**>(t->events->items);
  LONGLONG c = 0;
  for (LONG i = 0; i < count && SUCCEEDED(b.result); ++i) {
    tKVEVENT* ev = items[i];
    const LONGLONG s = ev->start;
    const LONGLONG e = Event_GetEnd(ev);
    // MIDI events play without fades.
    ev->fade.fadeIn = 0;
    ev->fade.inCurve = 0;
    ev->fade.fadeOut = 0;
    ev->fade.outCurve = -2;
    if (e <= c) continue;
    if (s > c) {
      b.Gap(c);
      c = s;
    }
    LONGLONG w = e;
    const LONG next = Seg_FindNext(b, i + 1, c);
    if (next >= 0 && !(ev->flags & KVEVENTF_SELECTED)) {
      const LONGLONG sn = items[next]->start;
      if (sn <= c) continue;  // the later event covers this one
      if (sn < w) w = sn;
    }
    tKVSEGMENT seg{};
    seg.event = ev;
    seg.startTick = c;
    seg.startTime = b.Time(c);
    seg.anchorTime = b.Time(s);
    seg.kind = b.kind;
    tKVEVENTSLOT& slot = seg.slot1;
    slot.mediaOffset = Event_GetSourceOffset(ev) + (c - s);
    slot.duration = b.Time(w) - seg.startTime;
    slot.anchorTime = seg.anchorTime;
    slot.eventId = ev->id;
    DWORD flags = ((ev->flags >> 22) & 7u) << 6;
    if (Event_IsLooping(ev)) flags |= KVSLOTF_WRAPS;
    if (ev->flags & KVEVENTF_MUTED) flags |= KVSLOTF_MUTED;
    slot.flags = flags;
    seg.slot2.eventId = -1;
    b.Append(seg);
    c = w;
  }
  if (c > 0) {
    b.Gap(c);
    b.EndMarker();
  }
  Seg_SetTrackEnd(t, c);
  t->flags &= ~kSegMidiRefreshFlags;
}

HRESULT Seg_Build(tKVTRACK* track, bool display) {
  tKVPROJECT* p = track->project ? track->project : Project_GetCurrent();
  if (!p) return S_FALSE;
  tKVLIST*& list = display ? track->engineList2 : track->segments;
  if (!list) {
    const LONG tempos = p->tempoMap.events ? p->tempoMap.events->count : 0;
    // Room for what a track mostly makes (a piece and a gap per event, a
    // cut per tempo change); a build that needs more grows the list, which
    // keeps its room for the next build. Room for the worst case, four
    // pieces per event and tempo change, was zeroed up front: an open of a
    // 64-track project touched a megabyte of it that nothing ever wrote.
    // Small steps keep that room near what was asked; Append doubles it.
    const LONG capacity = tempos + 2 * track->events->count + 5;
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&list, sizeof(tKVSEGMENT), capacity, 4, KVLIST_ANYTHREAD | KVLIST_INPLACE,
                                         0, 0, 0));
  }
  KvList_ArrayForceItemCount(list, 0, FALSE);
  const LONGLONG edge = ProjPrefs_GetInt64(kPrefEdgeFadeTime);
  SegBuild b{};
  b.track = track;
  b.map = &p->tempoMap;
  b.list = list;
  b.display = display;
  b.edge = edge > 0 ? edge : 0;
  b.kind = Track_GetSegmentKind(track);
  b.stream = track->media ? Media_FindStreamN(track->media, track->streamKind, 0) : nullptr;
  b.groove = !display && track->type == KVTRACKTYPE_LOOP && Track_HasGrooveRegions(track) &&
             !(track->flags & kSegTrackGroovesOff);
  const tKVLOOP& loop = track->loop;
  if (loop.format.nBlockAlign && loop.audioBytes && loop.info.beats && loop.info.meterDenominator) {
    const double frames = static_cast<double>(loop.audioBytes / loop.format.nBlockAlign);
    b.framesPerTick =
        frames / (static_cast<double>(loop.info.beats) * 4.0 * KVTEMPO_TICKSPERQUARTER / loop.info.meterDenominator);
  }
  if (display) track->trackEnd = (1LL << 58) - 1;
  if (display && track->streamKind == KVSTREAM_MIDI)
    Seg_MidiWalk(b);
  else
    Seg_Walk(b);
  return b.result;
}

}  // namespace

DWORD Track_GetSegmentKind(const tKVTRACK* track) {
  switch (track->type) {
    case KVTRACKTYPE_LOOP: return KVSEGKIND_LOOP;
    case KVTRACKTYPE_ONESHOT: return KVSEGKIND_ONESHOT;
    default: return (track->flags & KVTRACKF_KEEPPITCH) ? KVSEGKIND_KEEPPITCH : KVSEGKIND_METERLOOMED;
  }
}

HRESULT TrackBuildDisplaySegments(tKVTRACK* track) {
  tKVPROJECT* p = track->project ? track->project : Project_GetCurrent();
  if (!p) return S_FALSE;
  ProjectLock projectLock(p, ProjectLock::kWrite);
  const HRESULT hr = Seg_Build(track, true);
  projectLock.Unlock();
  return hr;
}

HRESULT TrackBuildSegments(tKVTRACK* track) {
  tKVPROJECT* p = track->project ? track->project : Project_GetCurrent();
  if (!p) return S_FALSE;
  ProjectLock projectLock(p, ProjectLock::kWrite);
  HRESULT hr = Seg_Build(track, true);
  if (SUCCEEDED(hr) && track->streamKind != KVSTREAM_MIDI) hr = Seg_Build(track, false);
  projectLock.Unlock();
  return hr;
}

LONGLONG Segment_GetAnchorMediaTime(const tKVSEGMENT* segment, const tKVEVENT* event) {
  const tKVTRACK* t = event->track;
  const tKVEVENTSLOT& slot = segment->slot1;
  const double M = static_cast<double>(slot.mediaOffset - slot.loopOffset);
  const double D = static_cast<double>(segment->startTime - segment->anchorTime);
  double value = 0.0;
  bool truncate = false;
  if (t->type == KVTRACKTYPE_METERLOOMED && (t->flags & KVTRACKF_KEEPPITCH)) {
    value = M - D * (slot.tempoValue != 0.0 ? slot.tempoValue : 1.0);
  } else if (t->type != KVTRACKTYPE_LOOP) {
    value = M - std::fabs(slot.pitchRatio) * D;
  } else {
    if (!slot.stream || slot.stream->length <= 0 || !t->loop.info.beats) return 0;
    const double native = t->loop.info.beats * 600000000.0 / static_cast<double>(slot.stream->length);
    value = M - D * slot.tempoValue / native;
    truncate = true;
  }
  LONGLONG result = truncate ? static_cast<LONGLONG>(value) : Seg_Round(value);
  if (slot.stream && slot.stream->kind == KVMEDIASTREAM_AUDIO) {
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(slot.stream->format);
    const double rate = format->nSamplesPerSec;
    if (rate == 0.0) return 0;
    const LONGLONG frames = Seg_Round(static_cast<double>(result) * 1e-7 * rate);
    result = Seg_Round(static_cast<double>(frames) / rate * 10000000.0);
  }
  return result;
}
