// Envelope sets over time ranges: copy, shift, truncate, crop, delete a
// range, shift after inserted or removed time. Points are edited as a copy
// and written back, so that a list never holds a half-done edit.
#include "tracks/envelope_range.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "prefs/prefs.h"
#include "tarnk/core/containers/list.h"
#include "tracks/envelope.h"
#include "tracks/envelope_range_points.h"
#include "tracks/envelope_text.h"

namespace {

void EnvRange_Destroy(tKVENVELOPESET* set, tKVENVELOPE* e) { EnvEdit_RemoveEnvelope(set, e->id); }

}  // namespace

// Working in long double avoids overflow of a * b in 64 bits, with precision limited to that
// type's mantissa. 7 * 3 / 2 gives (1 + 21) / 2 = 11, where MulDivTrunc64 gives 10.
LONGLONG MulDivRound64(LONGLONG a, LONGLONG b, LONGLONG c) {
  if (c == 0) return 0;
  return static_cast<LONGLONG>((static_cast<long double>(c / 2) + static_cast<long double>(a) * b) / c);
}

LONGLONG MulDivTrunc64(LONGLONG a, LONGLONG b, LONGLONG c) {
  if (c == 0) return 0;
  // The cast cuts towards zero, so negative results lose their fraction upwards: -10.5 becomes
  // -10.
  return static_cast<LONGLONG>(static_cast<long double>(a) * b / c);
}

// A stored preference outside 0..2 is brought to the nearest valid type.
LONG EnvEdit_FollowType() { return std::clamp<LONG>(g_kvPrefs.envelopeFollowType, 0, 2); }

// A positive offset moves points earlier, a negative one later. An envelope with a single point is
// only an anchor and stays as it is.
void EnvEdit_ShiftAll(tKVENVELOPESET* set, LONGLONG offset, LONG id) {
  if (offset == 0) return;
  EnvRange_ForEach(set, id, [&](tKVENVELOPE* e) {
    EnvRangePoints p = EnvRange_Read(e);
    if (p.size() < 2) return;
    for (tKVENVPOINT& q : p) q.position -= offset;
    if (offset < 0) {
      // Points moved later: a copy of the first stays at 0 as the anchor.
      tKVENVPOINT anchor = p.front();
      // With offset -50, points at 0 and 100 move to 50 and 150, and the copy at 0 holds the first
      // value until tick 50.
      anchor.position = 0;
      p.insert(p.begin(), anchor);
    } else {
      const auto firstKept = std::find_if(p.begin(), p.end(), [](const tKVENVPOINT& q) { return q.position >= 0; });
      // Every point fell before 0: the last one's value holds from there on, so it alone remains
      // as the anchor.
      if (firstKept == p.end()) {
        tKVENVPOINT last = p.back();
        last.position = 0;
        p.assign(1, last);
      } else if (firstKept->position == 0) {
        p.erase(p.begin(), firstKept);
      } else if (firstKept != p.begin()) {
        // The last point before 0 becomes the anchor with the shifted value at 0.
        const auto k = firstKept - 1;
        // The fraction is how far 0 lies between the two points. Points 0 and 100 shifted by 40
        // lie at -40 and 60, so it is 40 / 100 = 0.4. It must be worked out before k's position is
        // set to 0.
        const float value = static_cast<float>(
            Envelope_CurveValue(k->curve, k->value, firstKept->value,
                                static_cast<double>(-k->position) / static_cast<double>(firstKept->position - k->position)));
        k->position = 0;
        k->value = std::clamp(value, e->min, e->max);
        p.erase(p.begin(), k);
      }
    }
    EnvRange_Write(e, p);
  });
}

void EnvEdit_TruncateAt(tKVENVELOPESET* set, LONGLONG tick) {
  EnvRange_ForEach(set, -1, [&](tKVENVELOPE* e) {
    EnvRangePoints p = EnvRange_Read(e);
    if (p.size() < 2) return;
    // The first point past the tick becomes the edge, with the value the curve has there: points
    // 0, 100, 200 cut at 150 become 0, 100, 150. EnvRange_PointAt reads the envelope itself, which
    // stays unedited until the write.
    const auto after = std::find_if(p.begin(), p.end(), [&](const tKVENVPOINT& q) { return q.position > tick; });
    if (after == p.end()) return;
    *after = EnvRange_PointAt(e, tick, after->curve);
    p.erase(after + 1, p.end());
    EnvRange_Write(e, p);
  });
}

void EnvEdit_Crop(tKVENVELOPESET* set, LONGLONG start, LONGLONG end, LONG id) {
  EnvRange_ForEach(set, id, [&](tKVENVELOPE* e) {
    EnvRangePoints p = EnvRange_Read(e);
    if (p.size() < 2) return;
    for (tKVENVPOINT& q : p) q.position -= start;
    if (start > 0) p.erase(std::remove_if(p.begin(), p.end(), [](const tKVENVPOINT& q) { return q.position < 0; }), p.end());
    // Positions are already relative to start, so end is a distance from it, and EnvEdit_CopyRange
    // passes its length. With start 100 and end 200, points 50, 150, 350 lie at -50, 50, 250 and
    // only 50 stays.
    const auto past = std::find_if(p.begin(), p.end(), [&](const tKVENVPOINT& q) { return q.position > end; });
    p.erase(past, p.end());
    // An envelope left without points is removed from the set rather than kept empty.
    if (p.empty()) {
      EnvRange_Destroy(set, e);
      return;
    }
    EnvRange_Write(e, p);
  });
}

HRESULT EnvEdit_CopyFrom(tKVENVELOPESET* dest, const tKVENVELOPESET* source, void* owner, LONGLONG offset, LONG id) {
  if (!dest || !source) return E_POINTER;
  dest->owner = owner;
  HRESULT hr = S_OK;
  if (!source->envelopes || source->envelopes->count == 0) {
    dest->origin = source->origin;
    dest->endLimit = source->endLimit;
    return S_OK;
  }
  for (LONG i = 0; i < source->envelopes->count && SUCCEEDED(hr); ++i) {
    const auto* e = static_cast<tKVENVELOPE**>(source->envelopes->items)[i];
    // Envelopes without points are skipped, so the destination's own envelope of that id is not
    // replaced by an empty one.
    if (!EnvRange_Wanted(e, id) || EnvRange_Count(e) == 0) continue;
    dest->origin = source->origin;
    dest->endLimit = source->endLimit;
    hr = EnvRange_Replace(dest, e, EnvRange_Read(e));
  }
  // Shifted only once all copies are in place, and not at all after a failure.
  if (SUCCEEDED(hr) && offset != 0) EnvEdit_ShiftAll(dest, offset, id);
  return hr;
}

HRESULT EnvEdit_CopyRange(tKVENVELOPESET* dest, const tKVENVELOPESET* source, void* owner, LONGLONG start,
                          LONGLONG length, LONG id) {
  if (!dest || !source) return E_POINTER;
  // A negative length reaches to the source's end, or is 0 when start lies beyond it.
  if (length < 0) length = std::max<LONGLONG>(0, source->origin + source->endLimit - start);
  dest->owner = owner;
  if (!source->envelopes || source->envelopes->count == 0) {
    dest->origin = 0;
    dest->endLimit = length;
    return S_OK;
  }
  HRESULT hr = S_OK;
  for (LONG i = 0; i < source->envelopes->count && SUCCEEDED(hr); ++i) {
    const auto* e = static_cast<tKVENVELOPE**>(source->envelopes->items)[i];
    if (!EnvRange_Wanted(e, id) || EnvRange_Count(e) == 0) continue;
    EnvRangePoints p = EnvRange_Read(e);
    // Up to and including the first point at or after the range's end.
    const auto past = std::find_if(p.begin(), p.end(), [&](const tKVENVPOINT& q) { return q.position >= start + length; });
    // The point past the end is kept so that EnvEdit_TruncateAt can interpolate the edge. At least
    // two stay where there are two, because the shift and the truncation skip envelopes with
    // fewer.
    const size_t keep = std::max<size_t>(std::min(p.size(), static_cast<size_t>(past - p.begin()) + 1),
                                         std::min<size_t>(p.size(), 2));
    p.resize(keep);
    dest->origin = source->origin;
    dest->endLimit = source->endLimit;
    hr = EnvRange_Replace(dest, e, p);
  }
  if (FAILED(hr)) return hr;
  // The shift comes first, since length is then counted from 0. Points 0, 100, 300 with start 50
  // and length 200 become 0, 50, 250 and after truncation 0, 50, 200.
  if (EnvEdit_FollowType() == 0) {
    if (start != 0) EnvEdit_ShiftAll(dest, start, id);
    EnvEdit_TruncateAt(dest, length);
  } else {
    EnvEdit_Crop(dest, start, length, id);
  }
  return S_OK;
}

void EnvEdit_DeleteRange(tKVENVELOPESET* set, LONGLONG start, LONGLONG length, LONG id) {
  if (!set) return;
  if (length < 0) length = std::max<LONGLONG>(0, set->endLimit);
  const LONGLONG end = start + length;
  const bool shape = EnvEdit_FollowType() == 0;
  EnvRange_ForEach(set, id, [&](tKVENVELOPE* e) {
    EnvRangePoints p = EnvRange_Read(e);
    if (p.empty() || p.back().position < start) return;
    // Starts at 1, so the anchor survives even when the range begins at 0.
    size_t j = 1;
    while (j < p.size() && p[j].position < start) ++j;
    // Counts the points in the range, including one exactly at its end. Later points keep their
    // ticks, as no time is closed up here.
    size_t n = 0;
    while (j + n < p.size() && p[j + n].position <= end) ++n;
    if (n == 0) return;
    if (shape) {
      // The envelope keeps its values at both edges of the range.
      const tKVENVPOINT atStart = EnvRange_PointAt(e, start, p[j].curve);
      const tKVENVPOINT atEnd = EnvRange_PointAt(e, end, p[j + n - 1].curve);
      // The first point in the range becomes the start edge, unless it already lies there, and is
      // taken out of the deletion. Points 0, 100, 200, 300, 400 with range 150 to 350 end as 0,
      // 100, 150, 350, 400. At start 0 the anchor does this job.
      if (start > 0) {
        if (p[j].position > start) p[j] = atStart;
        ++j;
        --n;
      }
      if (n > 0 && p[j + n - 1].position < end) {
        p[j + n - 1] = atEnd;
        --n;
      } else if (n == 0 && j < p.size() && p[j].position > end) {
        // The range held a single point, now the start edge: the end edge
        // needs its own point, or the ramp after it would change.
        p.insert(p.begin() + static_cast<std::ptrdiff_t>(j), atEnd);
        ++j;
      }
    }
    // By now j and n leave out the edge points; with n at 0 this erases nothing.
    p.erase(p.begin() + static_cast<std::ptrdiff_t>(j), p.begin() + static_cast<std::ptrdiff_t>(j + n));
    EnvRange_Write(e, p);
  });
}

void EnvEdit_ShiftPointsInRange(tKVENVELOPESET* set, LONGLONG position, LONGLONG delta, LONG id) {
  if (delta == 0) return;
  EnvRange_ForEach(set, id, [&](tKVENVELOPE* e) {
    EnvRangePoints p = EnvRange_Read(e);
    if (p.empty() || p.back().position < position) return;
    // Index 0 is the anchor: removing time never deletes it.
    size_t j = 1;
    while (j < p.size() && p[j].position < position) ++j;
    // Removed time takes its points along, both limits included: at position 100 with delta -50,
    // points 100 to 150 go and one at 200 moves to 150. A point kept at 150 would land on position
    // itself.
    if (delta < 0) {
      size_t k = j;
      while (k < p.size() && p[k].position <= position - delta) ++k;
      p.erase(p.begin() + static_cast<std::ptrdiff_t>(j), p.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // Only points from position onwards move, so inserted time also pushes a point lying exactly
    // there.
    for (size_t i = j; i < p.size(); ++i) p[i].position = std::max<LONGLONG>(0, p[i].position + delta);
    EnvRange_Write(e, p);
  });
}
