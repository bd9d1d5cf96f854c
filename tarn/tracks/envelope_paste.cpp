// The clipboard's forms of envelope points: a copied span narrowed to its
// points and moved to start at 0, and points pasted over an envelope's own.
#include <algorithm>
#include <climits>
#include <cmath>

#include "tracks/envelope.h"
#include "tracks/envelope_range.h"
#include "tracks/envelope_range_points.h"
#include "tracks/envelope_text.h"

namespace {

// Effect parameters that take whole values: integer, boolean, enumeration.
bool EnvPaste_WholeValues(const tKVENVELOPE* e) {
  // Other parameter types, and envelopes whose id is outside the parameter range, keep fractional
  // values.
  return e->id >= KVENV_FIRSTPARAM && e->id <= KVENV_LASTPARAM && (e->paramType == 0 || e->paramType == 2 || e->paramType == 3);
}

}  // namespace

// Two passes: the earliest tick over all wanted envelopes must be known before any is moved, so
// that they keep their offsets to each other. Spans 480..960 and 240..720 become 240..720 and
// 0..480, start grows by 240 and length is 721.
HRESULT EnvEdit_NormalizeSpan(tKVENVELOPESET* set, LONGLONG* start, LONGLONG* length, LONG id) {
  LONGLONG first = LLONG_MAX, end = LLONG_MIN;
  EnvRange_ForEach(set, id, [&](tKVENVELOPE* e) {
    if (EnvRange_Count(e) == 0) return;
    const auto* p = static_cast<const tKVENVPOINT*>(e->points->items);
    first = std::min(first, p[0].position);
    end = std::max(end, p[e->points->count - 1].position + 1);
  });
  // The starting limits are unchanged when no envelope had points; start is then left as it was.
  if (first == LLONG_MAX || end <= first) {
    if (length) *length = 0;
    return S_OK;
  }
  HRESULT hr = S_OK;
  EnvRange_ForEach(set, id, [&](tKVENVELOPE* e) {
    EnvRangePoints p = EnvRange_Read(e);
    if (p.empty()) return;
    for (tKVENVPOINT& q : p) q.position -= first;
    // A failed write does not stop the others; the last failure is what the caller gets.
    const HRESULT written = EnvRange_Write(e, p);
    if (FAILED(written)) hr = written;
  });
  if (start) *start += first;
  if (length) *length = end - first;
  return hr;
}

HRESULT Envelope_PastePoints(tKVENVELOPE* envelope, LONGLONG offset, const tKVENVPOINT* points, LONG count) {
  if (!envelope || !envelope->points) return E_POINTER;
  if (count <= 0 || !points) return S_OK;
  // Ticks that the offset would bring below 0 are pasted at 0, and the span's limits follow the
  // same rule.
  const LONGLONG first = std::max<LONGLONG>(0, points[0].position + offset);
  const LONGLONG last = std::max(first, points[count - 1].position + offset);
  EnvRangePoints p = EnvRange_Read(envelope);
  size_t i = 0;
  while (i < p.size() && p[i].position < first) ++i;
  const bool whole = EnvPaste_WholeValues(envelope);
  for (LONG k = 0; k < count; ++k, ++i) {
    // Own points inside the span are overwritten in turn, and new ones inserted only when none is
    // left. With own ticks 0, 100, 110, 120, 300, pasting 0 and 20 at offset 100 overwrites 100
    // and 110 with 100 and 120; the old 120 is then erased below, leaving 0, 100, 120, 300.
    if (i >= p.size() || p[i].position > last) p.insert(p.begin() + static_cast<std::ptrdiff_t>(i), tKVENVPOINT{});
    tKVENVPOINT q = points[k];
    q.position = std::max<LONGLONG>(0, q.position + offset);
    if (whole) q.value = static_cast<float>(std::round(q.value));
    p[i] = q;
  }
  // What the pasted span covers of the envelope's own points goes.
  size_t from = std::max<size_t>(i, 1), to = from;
  while (to < p.size() && p[to].position <= last) ++to;
  // Both ends are limited to the size, because from can equal it when the paste reaches the
  // envelope's end.
  p.erase(p.begin() + static_cast<std::ptrdiff_t>(std::min(from, p.size())),
          p.begin() + static_cast<std::ptrdiff_t>(std::min(to, p.size())));
  return EnvRange_Write(envelope, p);
}

HRESULT EnvEdit_PastePoints(tKVENVELOPESET* dest, const tKVENVELOPESET* source, void*, LONGLONG offset, LONG id) {
  if (!dest || !source) return E_POINTER;
  if (!source->envelopes) return S_OK;
  for (LONG i = 0; i < source->envelopes->count; ++i) {
    const auto* s = static_cast<tKVENVELOPE**>(source->envelopes->items)[i];
    if (!EnvRange_Wanted(s, id) || EnvRange_Count(s) == 0) continue;
    tKVENVELOPE* d = EnvEdit_FindEnvelope(dest, s->id);
    if (!d) {
      // A missing envelope takes over the source's range, default and id, and its effect binding
      // if it has one, before any points go in.
      HRESULT hr = Envelope_Create(&d, s->min, s->max, s->def, s->id, 0, nullptr);
      if (FAILED(hr)) return hr;
      d->paramType = s->paramType;
      d->paramCaps = s->paramCaps;
      d->defaultCurve = s->defaultCurve;
      if (s->fxIndex >= 0) Envelope_SetParamBinding(d, s->fxParam, s->fxIndex, &s->fxClsid);
      hr = EnvEdit_AddEnvelope(dest, d, -1);
      // The new envelope belongs to this function until the set has accepted it. Success codes
      // other than S_OK also count as not added, so it is destroyed and E_FAIL returned.
      if (hr != S_OK) {
        Envelope_Destroy(d);
        return FAILED(hr) ? hr : E_FAIL;
      }
    }
    const HRESULT hr =
        Envelope_PastePoints(d, offset, static_cast<const tKVENVPOINT*>(s->points->items), s->points->count);
    // Envelopes pasted before the failure keep their new points.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}
