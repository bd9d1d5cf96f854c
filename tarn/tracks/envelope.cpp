// Envelopes: points with a curve per segment, the value at a position, point
// edits that keep the anchor, and the sets that hold envelopes.
#include "tracks/envelope.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "project/project.h"
#include "project/projprefs.h"

namespace {

// Reads the list unchecked, so the envelope and its list must exist. Env_Count is the
// null-tolerant one: it gives 0 for a null envelope or a null list, and most loops here take their
// bound from it.
tKVENVPOINT* Env_Points(const tKVENVELOPE* e) { return static_cast<tKVENVPOINT*>(e->points->items); }
LONG Env_Count(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }

// The list starts with room for at least 1024 points and more when the count asks for it: 10
// points give a capacity of 1024, 3000 points give 3000.
HRESULT Env_CreatePointList(tKVENVELOPE* e, LONG count) {
  const LONG capacity = std::max<LONG>(count, 1024);
  return KvList_CreateExZ(&e->points, sizeof(tKVENVPOINT), capacity, 1024, KVLIST_ANYTHREAD | KVLIST_INPLACE, 0, 0,
                          0);
}

bool Env_IsParam(DWORD id) { return id >= KVENV_FIRSTPARAM && id <= KVENV_LASTPARAM; }
// These ids share the pan curve preference, and removing an envelope with one of them marks the
// project dirty (Env_MarkPanChange).
bool Env_IsPan(DWORD id) { return id == KVENV_PAN || id == KVENV_FRONTREAR || id == KVENV_CENTRE; }

// Value-initialisation leaves the list and array pointers null and the range at zero, so
// Envelope_Create still has to set the range and make the point list before the envelope can be
// used.
tKVENVELOPE* Env_Allocate(DWORD id) {
  auto* e = new (std::nothrow) tKVENVELOPE{};
  if (!e) return nullptr;
  e->tag = KVENVELOPE_TAG;
  e->id = id;
  e->fxIndex = -1;
  e->paramType = 4;
  e->defaultCurve = Envelope_DefaultCurve(id);
  return e;
}

// Does nothing for an id that isn't a pan kind, or when no project is current.
void Env_MarkPanChange(DWORD id) {
  if (!Env_IsPan(id)) return;
  if (tKVPROJECT* p = Project_GetCurrent()) Project_SetDirty(p, 0x100000u);
}

}  // namespace

// Sorts the id into one of three preference groups: volume-like, pan or effect parameter. An id in
// none of them, such as KVENV_MAINSEND, gets a linear curve.
LONG Envelope_DefaultCurve(DWORD id) {
  int pref = 0;
  if (id == KVENV_VOLUME || (id >= 4 && id <= 29) || (id >= KVENV_FIRSTFXBUS && id <= 96))
    pref = kPrefEnvVolumeCurve;
  else if (Env_IsPan(id))
    pref = kPrefEnvPanCurve;
  else if (Env_IsParam(id))
    pref = kPrefEnvFxCurve;
  // Zero stands for "no preference applies", so the preferences are read only for an id that
  // matched a group.
  if (!pref) return KVENVCURVE_LINEAR;
  return static_cast<LONG>(ProjPrefs_GetDword(pref));
}

// Three cases: the pan-like ids run from -1 to 1 with 0 in the middle, the centre, id 32 and the
// parameters from 0 to 1, and the rest from 0 to 2. The last two share the default 1.
void Envelope_RangeOf(DWORD id, float* min, float* max, float* def) {
  float lo = 0.0f, hi = 2.0f, d = 1.0f;
  if (id == KVENV_PAN || id == KVENV_FRONTREAR || id == 64) {
    lo = -1.0f, hi = 1.0f, d = 0.0f;
  } else if (id == KVENV_CENTRE || id == 32 || Env_IsParam(id)) {
    hi = 1.0f;
  }
  *min = lo;
  *max = hi;
  *def = d;
}

// On success the caller owns the envelope. The output is null until then, so a failure leaves no
// half-made envelope behind. A count of zero or a null array gives the single default point of
// Envelope_Reset.
HRESULT Envelope_Create(tKVENVELOPE** out, float min, float max, float def, DWORD id, LONG count,
                        const tKVENVPOINT* points) {
  *out = nullptr;
  tKVENVELOPE* e = Env_Allocate(id);
  if (!e) return E_OUTOFMEMORY;
  e->min = min;
  e->max = max;
  e->def = def;
  HRESULT hr = Env_CreatePointList(e, count);
  if (SUCCEEDED(hr)) {
    if (count > 0 && points)
      hr = KvList_InsertList(e->points, 0, points, count);
    else
      Envelope_Reset(e);
  }
  if (FAILED(hr)) {
    // Frees what was made so far, including the envelope itself.
    Envelope_Destroy(e);
    return hr;
  }
  *out = e;
  return S_OK;
}

// Takes range and default from the id and leaves the rest to the other overload. A null first
// point means a count of 0, and so a reset envelope. The flags are written only once creation has
// succeeded.
HRESULT Envelope_Create(tKVENVELOPE** out, DWORD id, DWORD flags, const tKVENVPOINT* first) {
  float min = 0, max = 0, def = 0;
  Envelope_RangeOf(id, &min, &max, &def);
  KV_RETURN_IF_FAILED(Envelope_Create(out, min, max, def, id, first ? 1 : 0, first));
  (*out)->flags = flags;
  return S_OK;
}

// Doesn't take the pointer out of a set's list. EnvEdit_RemoveEnvelope and EnvEdit_FreeEnvelopes
// do that part themselves. The selection bytes must come from new[].
void Envelope_Destroy(tKVENVELOPE* envelope) {
  if (!envelope) return;
  KvList_Destroy(envelope->points);
  KvList_Destroy(envelope->enumTexts);
  delete[] envelope->selection;
  delete envelope;
}

// Drops every point and puts back one anchor with the default value and curve. Id, range and flags
// stay.
void Envelope_Reset(tKVENVELOPE* envelope) {
  KvList_DeleteList(envelope->points, 0, envelope->points->count, FALSE);
  // Zero-initialised, so the anchor sits at tick 0.
  tKVENVPOINT anchor{};
  anchor.value = envelope->def;
  anchor.curve = envelope->defaultCurve;
  KvList_InsertOne(envelope->points, 0, &anchor);
}

// Gives the last point at or before the tick by a linear scan over ascending ticks. With points at
// 0, 100 and 200, tick 150 gives 1, tick 100 also gives 1 and tick 250 gives 2. A tick before the
// first point gives 0, and an empty envelope gives -1.
LONG Envelope_FindSegment(const tKVENVELOPE* envelope, LONGLONG tick) {
  const LONG n = Env_Count(envelope);
  if (!n) return -1;
  LONG i = 0;
  const tKVENVPOINT* p = Env_Points(envelope);
  while (i + 1 < n && p[i + 1].position <= tick) ++i;
  return i;
}

// Except for hold, the curves start at r for m = 0 and reach s at m = 1. From 0 to 1 at m = 0.5,
// fast gives 0.75, slow 0.25, and smooth, sharp and linear 0.5. Smooth and sharp part at m = 0.25,
// with about 0.156 and 0.4375.
double Envelope_CurveValue(LONG curve, double r, double s, double m) {
  switch (curve) {
    case KVENVCURVE_HOLD: return r;
    case KVENVCURVE_FAST: return s + (r - s) * (1.0 - m) * (1.0 - m);
    case KVENVCURVE_SLOW: return r + (s - r) * m * m;
    case KVENVCURVE_SMOOTH: return r + (s - r) * (3.0 - 2.0 * m) * m * m;
    case KVENVCURVE_SHARP: return r + (s - r) * (3.0 * m - 6.0 * m * m + 4.0 * m * m * m);
    default: return r + (s - r) * m;
  }
}

namespace {

// One segment's value with the divisor guards: an empty or negative span
// (a limit at or before the point) gives the first point's value.
double Env_Segment(const tKVENVPOINT& a, const tKVENVPOINT& b, LONGLONG end, LONGLONG tick) {
  // Measured to the given end, not to the second point's tick, so that a limit can shorten the
  // segment.
  const LONGLONG span = end - a.position;
  if (a.curve == KVENVCURVE_HOLD || span <= 0) return a.value;
  const double m = static_cast<double>(tick - a.position) / static_cast<double>(span);
  return Envelope_CurveValue(a.curve, a.value, b.value, m);
}

}  // namespace

// A limit of zero or more that cuts the segment squeezes the whole curve into the shorter span.
// With linear points 0 at tick 0 and 1 at tick 1000, tick 250 gives 0.25, but with a limit of 500
// it gives 0.5. A negative limit means none.
float Envelope_GetValueAt(const tKVENVELOPE* envelope, LONGLONG tick, LONGLONG limit) {
  const LONG i = Envelope_FindSegment(envelope, tick);
  if (i < 0) return envelope->def;
  const tKVENVPOINT* p = Env_Points(envelope);
  // After the last point its value holds.
  if (i + 1 >= Env_Count(envelope) || p[i + 1].position == p[i].position) return p[i].value;
  LONGLONG end = p[i + 1].position;
  if (limit >= 0 && end >= limit) end = limit;
  return static_cast<float>(Env_Segment(p[i], p[i + 1], end, tick));
}

// The index picks the segment, not the tick, so the tick may lie outside it. An index below 0
// counts as 0, and one at or past the last point gives the last value.
float Envelope_GetSegmentValue(const tKVENVELOPE* envelope, LONG index, LONGLONG tick) {
  const LONG n = Env_Count(envelope);
  if (!n) return envelope->def;
  const tKVENVPOINT* p = Env_Points(envelope);
  double v = 0.0;
  if (index < 0) index = 0;
  if (index >= n - 1)
    v = p[n - 1].value;
  else
    v = Env_Segment(p[index], p[index + 1], p[index + 1].position, tick);
  // A tick outside the segment carries the curve on past its ends, so the result is held to the
  // range. In a range of 0 to 2, linear points 1 at tick 0 and 2 at tick 100 give 2.5 at tick 150,
  // returned as 2.
  return std::clamp(static_cast<float>(v), envelope->min, envelope->max);
}

int Envelope_HasPointAt(const tKVENVELOPE* envelope, LONGLONG tick) {
  for (LONG i = 0, n = Env_Count(envelope); i < n; ++i)
    if (Env_Points(envelope)[i].position == tick) return 1;
  return 0;
}

namespace {

// Whether point `index` is selected, by the envelope's bytes or the set's range.
bool Env_IsSelected(const tKVENVELOPESET* set, const tKVENVELOPE* e, LONG index) {
  // An envelope's own bytes take precedence over the set's range. They are read without a bounds
  // check, so there must be one for the index asked for.
  if (e->selection) return e->selection[index] != 0;
  if (!set || !set->envelopes || set->activeIndex < 0 || set->activeIndex >= set->envelopes->count) return false;
  // The set's range belongs to its active envelope alone.
  if (static_cast<tKVENVELOPE**>(set->envelopes->items)[set->activeIndex] != e) return false;
  return index >= set->selectionFirst && index < set->selectionFirst + set->selectionCount;
}

}  // namespace

// Returns the new point's index, or -1 when no point was added. That includes the case where
// replace changed the value of a point already at the tick, so -1 doesn't mean that nothing
// changed.
LONG Envelope_InsertPoint(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONGLONG tick, float value, BOOL replace) {
  const LONG n = Env_Count(envelope);
  tKVENVPOINT* p = Env_Points(envelope);
  LONG at = 0;
  while (at < n && p[at].position <= tick) {
    if (p[at].position == tick) {
      if (replace) p[at].value = value;
      return -1;
    }
    ++at;
  }
  if (at == 0) {
    if (replace && n) p[0].value = value;  // before the anchor: never a new point
    return -1;
  }
  tKVENVPOINT point{};
  point.position = tick;
  point.value = value;
  // The new point takes the curve of the segment it splits, so both halves keep the same kind.
  point.curve = p[at - 1].curve;
  if (FAILED(KvList_InsertOne(envelope->points, at, &point))) return -1;
  // Keeps the selected range on the same points. With points 2 to 4 selected, an insertion at 2
  // moves the range to 3 to 5, one at 3 widens it to 2 to 5, and one at 5 leaves it alone.
  if (set && set->selectionCount) {
    if (set->selectionFirst >= at)
      ++set->selectionFirst;
    else if (Env_IsSelected(set, envelope, at))
      ++set->selectionCount;
  }
  return at;
}

// Takes the value the envelope already has at the tick. A point already there keeps its value, and
// the result is -1.
LONG Envelope_InsertPointOnCurve(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONGLONG tick) {
  return Envelope_InsertPoint(set, envelope, tick, Envelope_GetValueAt(envelope, tick, -1), FALSE);
}

// Index 0 is refused because the anchor has to stay.
int Envelope_DeletePoint(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONG index) {
  if (index <= 0 || index >= Env_Count(envelope)) return 0;
  // Asked before the deletion, because afterwards the index names the following point.
  const bool selected = Env_IsSelected(set, envelope, index);
  if (FAILED(KvList_DeleteList(envelope->points, index, 1, FALSE))) return 0;
  // With points 2 to 4 selected, deleting point 1 moves the range to 1 to 3, deleting point 3
  // leaves 2 to 3, and deleting point 6 changes nothing.
  if (set && set->selectionCount) {
    if (index < set->selectionFirst)
      --set->selectionFirst;
    else if (selected)
      --set->selectionCount;
  }
  return 1;
}

// Adds no point: it changes the one that begins the segment holding the tick, so with points at 0
// and 100, tick 60 changes the first.
void Envelope_SetPointValue(tKVENVELOPE* envelope, LONGLONG tick, float value) {
  const LONG i = Envelope_FindSegment(envelope, tick);
  if (i >= 0) Env_Points(envelope)[i].value = std::clamp(value, envelope->min, envelope->max);
}

int Envelope_FlipPoint(tKVENVELOPE* envelope, LONG index) {
  if (index < 0 || index >= Env_Count(envelope)) return 0;
  float& v = Env_Points(envelope)[index].value;
  // Mirrors the value about the middle of the range: in -1 to 1, 0.25 becomes -0.25. A value
  // exactly in the middle stays, and the result is then 0.
  const float flipped = envelope->max - (v - envelope->min);
  if (flipped == v) return 0;
  v = flipped;
  return 1;
}

void Envelope_FlipAll(tKVENVELOPE* envelope) {
  for (LONG i = 0, n = Env_Count(envelope); i < n; ++i) Envelope_FlipPoint(envelope, i);
}

// Only a jumps-only source parameter whose type isn't float restricts anything. Every point of the
// target must then already be a hold, the last one included. Nothing is changed here.
HRESULT Envelope_CheckCurvesForParam(const tKVENVELOPE* target, const tKVENVELOPE* source) {
  if (!Env_IsParam(source->id) || source->paramCaps != 1 || source->paramType == 1) return S_OK;
  for (LONG i = 0, n = Env_Count(target); i < n; ++i)
    if (Env_Points(target)[i].curve != KVENVCURVE_HOLD) return E_FAIL;
  return S_OK;
}

// Gives the target the source's id, range and default and rescales its points to fit. The same id
// returns S_FALSE, except for parameters, which go through the whole mapping even then. The curve
// check comes before any change, so a refusal leaves the target as it was.
HRESULT Envelope_Remap(tKVENVELOPE* target, const tKVENVELOPE* source) {
  if (target->id == source->id && !Env_IsParam(source->id)) return S_FALSE;
  if (Env_IsParam(source->id)) KV_RETURN_IF_FAILED(Envelope_CheckCurvesForParam(target, source));
  const float span = target->max - target->min;
  if ((target->min != source->min || target->max != source->max) && span != 0.0f) {
    for (LONG i = 0, n = Env_Count(target); i < n; ++i) {
      float& v = Env_Points(target)[i].value;
      // Keeps each value's relative place in the range: 1.5 in 0 to 2 becomes 0.5 in -1 to 1. A
      // target range of zero width is skipped above, since it would be the divisor.
      const double mapped = source->min + static_cast<double>(source->max - source->min) * (v - target->min) / span;
      v = std::clamp(static_cast<float>(mapped), source->min, source->max);
    }
  }
  // The range is replaced only after the loop, which still needs the old one.
  target->id = source->id;
  target->min = source->min;
  target->max = source->max;
  target->def = source->def;
  target->defaultCurve = Envelope_DefaultCurve(source->id);
  // Overrides the preference, as new points of a jumps-only parameter must be holds too.
  if (Env_IsParam(source->id) && source->paramCaps == 1 && source->paramType != 1)
    target->defaultCurve = KVENVCURVE_HOLD;
  return S_OK;
}

// Points that share a tick are nudged apart by one tick in one pass (each
// against its predecessor as already changed), then sorted by tick.
void Envelope_SortPoints(tKVENVELOPE* envelope) {
  const LONG n = Env_Count(envelope);
  // An empty envelope gives an empty null range, which std::sort accepts.
  tKVENVPOINT* p = n ? Env_Points(envelope) : nullptr;
  for (LONG i = 1; i < n; ++i)
    if (p[i].position == p[i - 1].position) ++p[i].position;
  std::sort(p, p + n, [](const tKVENVPOINT& a, const tKVENVPOINT& b) { return a.position < b.position; });
}

tKVENVELOPE* EnvEdit_FindEnvelope(tKVENVELOPESET* set, DWORD id) {
  if (!set || !set->envelopes) return nullptr;
  auto** items = static_cast<tKVENVELOPE**>(set->envelopes->items);
  for (LONG i = 0; i < set->envelopes->count; ++i)
    if (items[i]->id == id) return items[i];
  return nullptr;
}

// Counts parameter envelopes only, so another kind with the same fxIndex is left out.
LONG EnvEdit_CountFxEnvelopes(tKVENVELOPESET* set, LONG slot) {
  if (!set || !set->envelopes) return 0;
  LONG count = 0;
  auto** items = static_cast<tKVENVELOPE**>(set->envelopes->items);
  for (LONG i = 0; i < set->envelopes->count; ++i)
    if (Env_IsParam(items[i]->id) && items[i]->fxIndex == slot) ++count;
  return count;
}

// The set takes the envelope over only on S_OK. S_FALSE also passes SUCCEEDED, so a caller that
// must know whether its envelope was taken has to compare with S_OK.
HRESULT EnvEdit_AddEnvelope(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONG index) {
  const bool created = !set->envelopes;
  if (created) KV_RETURN_IF_FAILED(KvList_CreateExZ(&set->envelopes, sizeof(void*), 64, 64, KVLIST_ANYTHREAD, 0, 0, 0));
  if (EnvEdit_FindEnvelope(set, envelope->id)) return S_FALSE;
  const HRESULT hr = KvList_InsertPtr(set->envelopes, index, envelope);
  // Undoes only a list made by this call, so a failed first insertion leaves the set without one,
  // as before.
  if (FAILED(hr) && created) {
    KvList_Destroy(set->envelopes);
    set->envelopes = nullptr;
  }
  if (SUCCEEDED(hr)) envelope->set = set;
  return hr;
}

// Frees the envelope as well as its list entry, so pointers to it are dead afterwards. The loop
// ends at the first match, as ids are unique.
int EnvEdit_RemoveEnvelope(tKVENVELOPESET* set, DWORD id) {
  if (!set || !set->envelopes) return 0;
  auto** items = static_cast<tKVENVELOPE**>(set->envelopes->items);
  for (LONG i = 0; i < set->envelopes->count; ++i) {
    if (items[i]->id != id) continue;
    Envelope_Destroy(items[i]);
    KvList_DeleteList(set->envelopes, i, 1, FALSE);
    Env_MarkPanChange(id);
    return 1;
  }
  return 0;
}

void EnvEdit_InitForTrackView(tKVENVELOPESET* set, void* track) {
  set->tag = KVENVSET_TAG;
  set->owner = track;
}

// The list pointer is cleared, so a second call returns at once and a later EnvEdit_AddEnvelope
// makes a new list.
void EnvEdit_FreeEnvelopes(tKVENVELOPESET* set) {
  if (!set || !set->envelopes) return;
  auto** items = static_cast<tKVENVELOPE**>(set->envelopes->items);
  for (LONG i = set->envelopes->count - 1; i >= 0; --i) Envelope_Destroy(items[i]);
  KvList_Destroy(set->envelopes);
  set->envelopes = nullptr;
}

void EnvEdit_ScaleTicks(tKVENVELOPESET* set, double factor) {
  if (!set || !set->envelopes) return;
  auto** items = static_cast<tKVENVELOPE**>(set->envelopes->items);
  for (LONG i = 0; i < set->envelopes->count; ++i)
    for (LONG k = 0, n = Env_Count(items[i]); k < n; ++k) {
      LONGLONG& t = Env_Points(items[i])[k].position;
      // The cast drops the fraction: tick 7 with factor 1.5 becomes 10. The anchor at 0 stays at
      // 0.
      t = static_cast<LONGLONG>(static_cast<double>(t) * factor);
    }
}
