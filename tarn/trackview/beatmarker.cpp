// Loop and groove markers as the marker bars edit them: time, beat and
// sample conversions at the track's own tempo, changing one side of a
// marker, inserting a marker, and the item sources over a track's stretch
// markers and a groove's points.
#include <algorithm>
#include <cmath>

#include "platform/gdi.h"
#include "project/groovepool.h"
#include "project/project.h"
#include "project/projlock.h"
#include "project/undo/undo.h"
#include "tarnk/core/ui/uicolour.h"
#include "tarnk/loops/loop.h"
#include "tracks/listadapter.h"
#include "tracks/listadapter_record.h"
#include "tracks/track.h"
#include "trackview/beatbars.h"
#include "trackview/trackview.h"
#include "tarnk/engine/tempoticks.h"

namespace {

constexpr double kBmBeatTicksPerQuarter = KVTEMPO_TICKSPERQUARTER;
constexpr double kBmBeatUnitsPerMinute = 600'000'000.0;
// Within this many samples of the media's end no marker is inserted.
constexpr LONGLONG kBmBeatEndMargin = 200;
constexpr DWORD kBmBeatInvalidate = 7;
constexpr DWORD kBmGrooveUpdate = 0x20000000u;
// The markers' line colours (beat and stretch).
constexpr int kBmBeatLineColour = 147;
constexpr int kBmStretchLineColour = 150;

tKVLIST* Beat_TrackList(tKVLISTADAPTER* a) {
  tKVTRACK* t = static_cast<tKVTRACK*>(a->target);
  return t ? t->loop.stretch2.markers : nullptr;
}
tKVLIST* Beat_GrooveList(tKVLISTADAPTER* a) {
  tKVGROOVEREC* g = static_cast<tKVGROOVEREC*>(a->target);
  return g ? g->points : nullptr;
}
// Null for a missing list or an index out of range, so callers that pass an unchecked index must
// test the result.
tKVSTRETCHMARKER* Beat_Item(tKVLIST* list, LONG i) {
  return list && i >= 0 && i < list->count ? static_cast<tKVSTRETCHMARKER*>(list->items) + i : nullptr;
}

// Compares instead of subtracting, because a 64-bit difference need not fit the int result.
int Beat_BySamples(DWORD_PTR, const void* a, const void* b) {
  const LONGLONG x = static_cast<const tKVSTRETCHMARKER*>(a)->position;
  const LONGLONG y = static_cast<const tKVSTRETCHMARKER*>(b)->position;
  return x < y ? -1 : (x > y ? 1 : 0);
}
int Beat_ByBeat(DWORD_PTR, const void* a, const void* b) {
  const LONGLONG x = static_cast<const tKVSTRETCHMARKER*>(a)->tick;
  const LONGLONG y = static_cast<const tKVSTRETCHMARKER*>(b)->tick;
  return x < y ? -1 : (x > y ? 1 : 0);
}

DWORD Beat_TrackRate(tKVLISTADAPTER* a) {
  tKVTRACK* t = static_cast<tKVTRACK*>(a->target);
  return t ? t->loop.format.nSamplesPerSec : 0;
}

// llround has no defined result for NaN or infinity, so those become 0.
LONGLONG Beat_Round(double v) { return std::isfinite(v) ? std::llround(v) : 0; }

// --- The loop's source. ---
void* StretchSrc_GetSource(tKVLISTADAPTER* a) { return Beat_TrackList(a); }
LONG StretchSrc_Count(tKVLISTADAPTER* a) {
  tKVLIST* l = Beat_TrackList(a);
  return l ? l->count : 0;
}
// Samples to 100-ns units: position 22050 at 44100 Hz gives 5,000,000. A rate of 0 gives 0 instead
// of a division by zero.
LONGLONG StretchSrc_GetPos(tKVLISTADAPTER* a, LONG i) {
  const tKVSTRETCHMARKER* m = Beat_Item(Beat_TrackList(a), i);
  const DWORD rate = Beat_TrackRate(a);
  return m && rate ? Beat_Round(static_cast<double>(m->position) / rate * 10'000'000.0) : 0;
}
// Both tables use this empty setter, so moving a marker through the adapter has no effect;
// BeatMarker_SetTime and BeatMarker_SetBeat change the sides.
void StretchSrc_SetX(tKVLISTADAPTER*, LONG, LONG) {}
void StretchSrc_Sort(tKVLISTADAPTER* a) {
  if (tKVLIST* l = Beat_TrackList(a)) KvList_Sort(l, 0, Beat_BySamples);
}
LONG Src_NoRegions(tKVLISTADAPTER*) { return 0; }
void Src_NoRegion(tKVLISTADAPTER*, LONG, LONGLONG* start, LONGLONG* length) { *start = *length = 0; }
// Every marker's line at its time: beat markers solid, stretch markers dotted.
LONG StretchSrc_Paint(tKVLISTADAPTER* a, const tKVVIEWMAPPING* mapping, HDC dc, const RECT* clip, BOOL) {
  tKVLIST* l = Beat_TrackList(a);
  const LONG n = l ? l->count : 0;
  HPEN solid = CreatePen(PS_SOLID, 1, KvGetUIColor(kBmBeatLineColour));
  HPEN dotted = CreatePen(PS_DOT, 1, KvGetUIColor(kBmStretchLineColour));
  // The pen the DC came with is kept here and selected again before the two pens are deleted,
  // since GDI must not delete a selected pen.
  HGDIOBJ old = SelectObject(dc, solid);
  for (LONG i = 0; i < n; ++i) {
    const tKVSTRETCHMARKER* m = Beat_Item(l, i);
    const LONG x = TrackView_TickToX(StretchSrc_GetPos(a, i), mapping);
    if (x < clip->left || x >= clip->right) continue;
    SelectObject(dc, m->enabled == KVBEATMARKER_BEAT ? solid : dotted);
    MoveToEx(dc, x, clip->top, nullptr);
    LineTo(dc, x, clip->bottom);
  }
  SelectObject(dc, old);
  DeleteObject(solid);
  DeleteObject(dotted);
  return n;
}
// S_FALSE tells that nothing was recorded, for want of a track or a project.
HRESULT StretchSrc_RecordUndo(tKVLISTADAPTER* a) {
  tKVTRACK* t = static_cast<tKVTRACK*>(a->target);
  return t && a->project ? Undo_RecordTrack(a->project, t, kUndoKindTrackStretchPoints, 0) : S_FALSE;
}
void StretchSrc_Changed(tKVLISTADAPTER* a) {
  tKVTRACK* t = static_cast<tKVTRACK*>(a->target);
  if (!t) return;
  t->flags |= KVTRACKF_CHANGED;
  Project_SetDirty(a->project, KVDIRTY_TRACKCONTENTS);
}

// --- The groove's source. ---
void* GrooveSrc_GetSource(tKVLISTADAPTER* a) { return Beat_GrooveList(a); }
LONG GrooveSrc_Count(tKVLISTADAPTER* a) {
  tKVLIST* l = Beat_GrooveList(a);
  return l ? l->count : 0;
}
LONGLONG GrooveSrc_GetPos(tKVLISTADAPTER* a, LONG i) {
  const tKVSTRETCHMARKER* m = Beat_Item(Beat_GrooveList(a), i);
  return m ? m->tick : 0;
}
void GrooveSrc_Sort(tKVLISTADAPTER* a) {
  if (tKVLIST* l = Beat_GrooveList(a)) KvList_Sort(l, 0, Beat_ByBeat);
}
// Draws nothing and only reports the count.
LONG GrooveSrc_Paint(tKVLISTADAPTER* a, const tKVVIEWMAPPING*, HDC, const RECT*, BOOL) { return GrooveSrc_Count(a); }
HRESULT GrooveSrc_RecordUndo(tKVLISTADAPTER* a) {
  tKVGROOVEREC* g = static_cast<tKVGROOVEREC*>(a->target);
  return g && a->project ? Undo_RecordGroove(a->project, kUndoKindGroove, g) : S_FALSE;
}
void GrooveSrc_Changed(tKVLISTADAPTER* a) { Project_SetDirty(a->project, kBmGrooveUpdate); }

tKVBEATBARS* Beat_Bars(const tKVTRACKVIEW* view) { return view->beatBars; }
// A view without a bars record counts as a time view.
bool Beat_TickUnits(const tKVTRACKVIEW* view) { return Beat_Bars(view) && Beat_Bars(view)->tickUnits; }

}  // namespace

// The entries are matched to tKVLISTADAPTEROPS by position, so a change in that struct's order
// must be repeated in both tables.
const tKVLISTADAPTEROPS g_kvStretchMarkerAdapterOps = {
    StretchSrc_GetSource, StretchSrc_Count, StretchSrc_GetPos, StretchSrc_SetX,       StretchSrc_Sort,
    Src_NoRegions,        Src_NoRegion,     StretchSrc_Paint,  StretchSrc_RecordUndo, StretchSrc_Changed};
const tKVLISTADAPTEROPS g_kvGrooveMarkerAdapterOps = {
    GrooveSrc_GetSource, GrooveSrc_Count, GrooveSrc_GetPos, StretchSrc_SetX,      GrooveSrc_Sort,
    Src_NoRegions,       Src_NoRegion,    GrooveSrc_Paint,  GrooveSrc_RecordUndo, GrooveSrc_Changed};

tKVSTRETCHMARKER* BeatMarker_At(tKVTRACKVIEW* view, int pane, LONG index) {
  return Beat_Item(TrackView_CallPaneTimeScale(view, pane), index);
}

LONG BeatMarker_Count(tKVTRACKVIEW* view, int pane) {
  tKVLIST* l = TrackView_CallPaneTimeScale(view, pane);
  return l ? l->count : 0;
}

// At tempo 120, 5,000,000 units give 5,000,000 * 120 / 600,000,000 = 1 quarter's worth of ticks. A
// tempo that is not positive gives 0, here and in the inverse below.
LONGLONG BeatBars_TicksOfTime(const tKVTRACKVIEW* view, LONGLONG time) {
  const double bpm = view->posFormat.tempo;
  if (!(bpm > 0)) return 0;
  return Beat_Round(static_cast<double>(time) * bpm * kBmBeatTicksPerQuarter / kBmBeatUnitsPerMinute);
}

LONGLONG BeatBars_TimeOfTicks(const tKVTRACKVIEW* view, LONGLONG ticks) {
  const double bpm = view->posFormat.tempo;
  if (!(bpm > 0)) return 0;
  return Beat_Round(static_cast<double>(ticks) * kBmBeatUnitsPerMinute / (bpm * kBmBeatTicksPerQuarter));
}

LONGLONG BeatBars_SamplesOfTime(const tKVTRACKVIEW* view, LONGLONG time) {
  const tKVBEATBARS* bars = Beat_Bars(view);
  const DWORD rate = bars ? bars->sampleRate : 0;
  return Beat_Round(static_cast<double>(time) * 0.0000001 * rate);
}

// One sample at 44100 Hz rounds to 227 units, and 227 units convert back to 1 sample. The other
// direction loses detail, since many times share a sample.
LONGLONG BeatBars_TimeOfSamples(const tKVTRACKVIEW* view, LONGLONG samples) {
  const tKVBEATBARS* bars = Beat_Bars(view);
  const DWORD rate = bars ? bars->sampleRate : 0;
  return rate ? Beat_Round(static_cast<double>(samples) / rate * 10'000'000.0) : 0;
}

// In tick views the moved position is tick plus tickShift; in time views the beat is converted
// through the tempo and the time through the sample rate.
LONGLONG BeatMarker_Position(const tKVTRACKVIEW* view, BOOL beat, const tKVSTRETCHMARKER* m) {
  if (!m) return 0;
  if (Beat_TickUnits(view)) return beat ? m->tick : m->tick + m->tickShift;
  return beat ? BeatBars_TimeOfTicks(view, m->tick) : BeatBars_TimeOfSamples(view, m->position);
}

int BeatMarker_SetTime(const tKVTRACKVIEW* view, tKVSTRETCHMARKER* m, LONGLONG time) {
  if (!m) return 0;
  // In tick views the time argument is itself a tick position. The source beat stays and only the
  // offset changes: beat 960 moved to 1000 gets tickShift 40.
  if (Beat_TickUnits(view)) {
    const LONGLONG shift = time - m->tick;
    if (shift == m->tickShift) return 0;
    m->tickShift = shift;
    return 1;
  }
  const LONGLONG n = BeatBars_SamplesOfTime(view, time);
  if (n == m->position) return 0;
  // Needs the old position, so it must run before the assignment below. The sum of position and
  // shift is kept: 44100 with shift 0 moved to 43000 gets shift 1100.
  m->shift += m->position - n;
  m->position = n;
  // In time views the offset is the beat minus the ticks of the marker's time, the opposite
  // direction from the tick views' offset.
  m->tickShift = m->tick - BeatBars_TicksOfTime(view, time);
  return 1;
}

int BeatMarker_SetBeat(const tKVTRACKVIEW* view, tKVSTRETCHMARKER* m, LONGLONG ticks) {
  if (!m || ticks == m->tick) return 0;
  if (Beat_TickUnits(view)) {
    // The moved position (beat + offset) stays.
    m->tickShift -= ticks - m->tick;
    // Assigned after the offset, which needs the old beat. Beat 960 with offset 40 changed to 980
    // gets offset 20, so the moved position is still 1000.
    m->tick = ticks;
    return 1;
  }
  // The media position stays. Both offsets are computed afresh as the beat's place minus the
  // marker's, once in samples and once in ticks.
  m->shift = BeatBars_SamplesOfTime(view, BeatBars_TimeOfTicks(view, ticks)) - m->position;
  m->tickShift = ticks - BeatBars_TicksOfTime(view, BeatBars_TimeOfSamples(view, m->position));
  m->tick = ticks;
  return 1;
}

int BeatMarker_SetTimeLocked(tKVTRACKVIEW* view, tKVSTRETCHMARKER* m, LONGLONG time) {
  int changed = 0;
  {
    // The lock covers only the change itself and is released before the undo step is marked. An
    // unchanged marker leaves the step unmarked.
    ProjectLock lock(view->project, ProjectLock::kWrite);
    changed = BeatMarker_SetTime(view, m, time);
  }
  if (changed && view->project) Undo_MarkChanged(view->project);
  return changed;
}

int BeatMarker_SetBeatLocked(tKVTRACKVIEW* view, tKVSTRETCHMARKER* m, LONGLONG ticks) {
  int changed = 0;
  {
    ProjectLock lock(view->project, ProjectLock::kWrite);
    changed = BeatMarker_SetBeat(view, m, ticks);
  }
  if (changed && view->project) Undo_MarkChanged(view->project);
  return changed;
}

// Clears the whole record first, so a field not set below is zero.
void StretchMarker_Init(tKVSTRETCHMARKER* m, LONGLONG samples, LONGLONG sampleOffset, LONGLONG beat,
                        LONGLONG tickOffset, int kind) {
  *m = tKVSTRETCHMARKER{};
  m->tick = beat;
  m->tickShift = tickOffset;
  m->weight = 1.0f;
  m->position = samples;
  m->shift = sampleOffset;
  m->placed = -1;  // the two words the loop analysis fills, both -1
  m->zero = 0;
  m->enabled = static_cast<DWORD>(kind);
  m->reserved1 = 0;
}

HRESULT MarkerList_InsertSorted(tKVTRACKVIEW* view, tKVLISTADAPTER* source, LONGLONG samples, LONGLONG sampleOffset,
                                LONGLONG beat, LONGLONG tickOffset, int kind) {
  if (!source) return E_POINTER;
  const tKVLISTADAPTEROPS* ops = ListAdapter_Ops(source);
  tKVLIST* list = static_cast<tKVLIST*>(ops->GetSource(source));
  if (!list) return E_POINTER;
  tKVSTRETCHMARKER m;
  StretchMarker_Init(&m, samples, sampleOffset, beat, tickOffset, kind);
  tKVPROJECT* project = view->project;
  if (project) Undo_Begin(project, KVBEATBAR_UNDO_INSERT, u"Insert Stretch Marker");
  // Must come before the insertion, so that undo holds the list as it was.
  ops->RecordUndo(source);
  HRESULT hr;
  {
    ProjectLock lock(project, ProjectLock::kWrite);
    hr = KvList_InsertOne(list, 0, &m);
    // Tick views keep the list in source beat order, time views in sample order. The marker's
    // final index is not returned, and indices held by callers may be stale afterwards.
    if (SUCCEEDED(hr)) KvList_Sort(list, 0, Beat_TickUnits(view) ? Beat_ByBeat : Beat_BySamples);
  }
  if (project) {
    if (SUCCEEDED(hr)) Undo_MarkChanged(project);
    Undo_End(project, FAILED(hr) ? 1 : 0);
  }
  // Sent once the lock is released and the undo step closed, and only for a list that did change.
  if (SUCCEEDED(hr)) ops->NotifyChanged(source);
  return hr;
}

// Works out the beat for the given time, then inserts through MarkerList_InsertSorted. S_FALSE
// means the spot was refused, before any undo step was opened.
HRESULT BeatBar_InsertMarker(tKVTRACKVIEW* view, tKVTVPANE* pane, LONGLONG time, BOOL beat) {
  tKVBEATBARS* bars = Beat_Bars(view);
  const int index = static_cast<int>(pane->id >> 16);
  tKVLISTADAPTER* source = TrackView_GetPaneTimeScale(view, index);
  tKVLIST* list = TrackView_CallPaneTimeScale(view, index);
  if (!bars || !source || !list) return E_POINTER;
  const LONGLONG f = BeatBars_SamplesOfTime(view, time);
  // With 44100 samples of media, sample 43900 is refused and 43899 is accepted.
  if (f >= bars->mediaSamples - kBmBeatEndMargin) return S_FALSE;
  // Compared in samples, not times, so two times that round to the same sample count as the same
  // spot. Markers of either kind block it.
  for (LONG i = 0; i < list->count; ++i)
    if (Beat_Item(list, i)->position == f) return S_FALSE;
  LONGLONG b = BeatBars_TicksOfTime(view, time);
  // The neighbours that bound the beat (beat markers only for a beat
  // marker); without one on a side, the media's start at beat 0 or its end
  // at the beat of the view's length.
  LONGLONG prevSample = 0, prevBeat = 0;
  LONGLONG nextSample = bars->mediaSamples, nextBeat = BeatBars_TicksOfTime(view, bars->viewLength);
  bool haveNext = false;
  for (LONG i = 0; i < list->count; ++i) {
    const tKVSTRETCHMARKER* m = Beat_Item(list, i);
    if (beat && m->enabled != KVBEATMARKER_BEAT) continue;
    // Relies on the list being in sample order: the last marker at or before f remains as the
    // previous one, the first beyond it is the next.
    if (m->position <= f) {
      prevSample = m->position;
      prevBeat = m->tick;
    } else if (!haveNext) {
      nextSample = m->position;
      nextBeat = m->tick;
      haveNext = true;
    }
  }
  LONGLONG tickOffset = 0, sampleOffset = 0;
  // The tempo's beat is kept while it lies between the neighbours' beats, and the offsets stay 0.
  // Otherwise it is interpolated by sample position: with neighbours at samples 0 and 1000 on
  // beats 0 and 400, sample 500 and beat 600 become beat 200.
  if ((b < prevBeat || b > nextBeat) && nextSample != prevSample) {
    const double along = static_cast<double>(f - prevSample) / static_cast<double>(nextSample - prevSample);
    b = prevBeat + Beat_Round(along * static_cast<double>(nextBeat - prevBeat));
    // Negative when the new beat lies before the marker's time. Both offsets take its sign, as
    // they do in BeatMarker_SetBeat.
    const LONGLONG delta = BeatBars_TimeOfTicks(view, b) - time;
    tickOffset = BeatBars_TicksOfTime(view, delta);
    sampleOffset = BeatBars_SamplesOfTime(view, delta);
  }
  const HRESULT hr = MarkerList_InsertSorted(view, source, f, sampleOffset, b, tickOffset,
                                             beat ? KVBEATMARKER_BEAT : KVBEATMARKER_STRETCH);
  if (SUCCEEDED(hr) && bars->rebuild) bars->rebuild(view, static_cast<tKVTRACK*>(source->target), FALSE);
  TrackView_RebuildMarkerBars(view);
  TrackView_Invalidate(view, kBmBeatInvalidate);
  return hr;
}
