// Envelope selection edits.
#include "tracks/envelope_edit.h"

#include <algorithm>
#include <climits>

#include "platform/window/paint.h"
#include "tracks/envelope.h"
#include "tracks/envelope_draw.h"

namespace {

// Turns a set's selection run, kept as selectionFirst and selectionCount, into edits of one
// envelope's points. A time range sets the run; deleting and moving then work on it and pass the
// set along to Envelope_DeletePoint, so that the run's indices can follow a removal. Index 0 is
// the anchor, which a partial delete leaves alone and a move never shifts in time. Selecting asks
// the host window for a redraw on a change, while deleting and moving request none themselves.
LONG EeCount(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }
tKVENVPOINT* EePoints(const tKVENVELOPE* e) { return static_cast<tKVENVPOINT*>(e->points->items); }

bool EeIsGain(DWORD id) { return id == KVENV_VOLUME || (id >= 3 && id <= 29) || (id >= 65 && id <= 96); }

void EeRedraw(tKVENVELOPESET* set) {
  auto* host = static_cast<tKVENVHOST*>(set->host);
  if (host && host->window) InvalidateRect(host->window, &set->rect, FALSE);
}

}  // namespace

void EnvEdit_SelectPointsInRange(tKVENVELOPESET* set, LONGLONG start, LONGLONG length) {
  if (!set) return;
  const tKVENVELOPE* e = EnvEdit_GetCurrentEnvelope(set);
  LONG first = -1, count = 0;
  for (LONG i = 0; e && i < EeCount(e); ++i) {
    const LONGLONG t = EePoints(e)[i].position;
    // Both ends count: start 100 with length 50 takes points at 100 and at 150. Without a current
    // envelope the loop is skipped and the selection becomes empty.
    if (t < start || t > start + length) continue;
    if (first < 0) first = i;
    count = i - first + 1;
  }
  if (first == set->selectionFirst && count == set->selectionCount) return;
  set->selectionFirst = first;
  set->selectionCount = count;
  EeRedraw(set);
}

int EnvEdit_DeleteSelectedPoints(tKVENVELOPE* envelope, tKVENVELOPESET* set) {
  if (!envelope || !set || set->selectionCount <= 0 || set->selectionFirst < 0) return 0;
  if (set->selectionFirst == 0 && set->selectionCount >= EeCount(envelope)) {
    Envelope_Reset(envelope);
    set->selectionFirst = -1;
    set->selectionCount = 0;
    return 1;
  }
  int changed = 0;
  // The index stays put because later points slide down into it. The loop relies on
  // Envelope_DeletePoint lowering selectionCount; otherwise it would run on to the end of the
  // list.
  while (set->selectionFirst != 0 && set->selectionCount != 0 && set->selectionFirst < EeCount(envelope)) {
    if (!Envelope_DeletePoint(set, envelope, set->selectionFirst)) break;
    changed = 1;
  }
  if (set->selectionCount == 0) set->selectionFirst = -1;
  return changed;
}

int EnvEdit_MoveSelection(tKVENVELOPESET* set, tKVENVELOPE* envelope, LONGLONG tickDelta, float valueDelta,
                          float reference, BOOL allowTime) {
  const LONG n = EeCount(envelope);
  if (!set || !envelope || set->selectionCount <= 0 || set->selectionFirst < 0 || set->selectionFirst >= n) return 0;
  const LONG first = set->selectionFirst;
  const LONG last = std::min(n - 1, first + set->selectionCount - 1);
  tKVENVPOINT* p = EePoints(envelope);
  bool same = true;
  for (LONG i = first + 1; i <= last; ++i) same = same && p[i].value == p[first].value;
  const bool scale = EeIsGain(envelope->id) && !same;
  double factor = 1.0;
  if (scale) {
    if (reference == 0.0f) return 0;
    // With reference 0.5 and delta 0.25 the factor is 1.5, so 0.4 and 0.8 become 0.6 and 1.2.
    factor = (static_cast<double>(reference) + valueDelta) / reference;
    if (factor <= 0.0) return 0;
  }
  // Time: never for a run from the anchor, nor while a segment or the host drags.
  LONGLONG dt = tickDelta;
  const auto* host = static_cast<const tKVENVHOST*>(set->host);
  if (first == 0) dt = 0;
  if (!allowTime && host && (host->dragFlags & (KVENVDRAG_SEGMENT | KVENVDRAG_HOST))) dt = 0;
  // The first selected point stops at tick 1, clear of the anchor: from tick 100, a delta of -250
  // becomes -99.
  dt = std::max(dt, 1 - p[first].position);
  if (set->endLimit != LLONG_MAX) dt = std::min(dt, set->endLimit - 1 - p[last].position);
  // Needed again, since the lower bound above turns 0 into 1 for an anchor at tick 0.
  if (first == 0) dt = 0;
  // Value: every selected value stays inside the range.
  double delta = valueDelta;
  for (LONG i = first; i <= last; ++i) {
    const double v = p[i].value;
    if (scale) {
      // The tightest point limits the whole run: with max 2.0, values 0.5 and 1.6 cut a factor of
      // 1.5 to 1.25. Zero stays zero under scaling and sets no limit.
      if (v > 0.0) factor = std::clamp(factor, envelope->min / v, envelope->max / v);
    } else {
      delta = std::clamp(delta, envelope->min - v, envelope->max - v);
    }
  }
  const bool valueMoves = scale ? factor != 1.0 : delta != 0.0;
  if (dt == 0 && !valueMoves) return 0;
  for (LONG i = first; i <= last; ++i) {
    p[i].position += dt;
    const double v = scale ? p[i].value * factor : p[i].value + delta;
    p[i].value = std::clamp(static_cast<float>(v), envelope->min, envelope->max);
  }
  // Points the run passed over go; the selection's indices follow.
  if (dt < 0) {
    const LONGLONG newFirst = p[first].position;
    // Runs downwards so that a deletion does not shift the indices still to be checked, and stops
    // before the anchor.
    for (LONG i = first - 1; i >= 1; --i)
      if (EePoints(envelope)[i].position >= newFirst) Envelope_DeletePoint(set, envelope, i);
  } else {
    const LONG runEnd = set->selectionFirst + set->selectionCount - 1;
    const LONGLONG newLast = EePoints(envelope)[runEnd].position;
    while (runEnd + 1 < EeCount(envelope) && EePoints(envelope)[runEnd + 1].position <= newLast)
      Envelope_DeletePoint(set, envelope, runEnd + 1);
  }
  return 1;
}
