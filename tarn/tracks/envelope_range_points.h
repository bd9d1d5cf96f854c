// Points of envelopes edited as a copy and written back, so that a list
// never holds a half-done edit: the helpers the range operations share.
#pragma once

#include <cstring>
#include <vector>

#include "tarnk/core/containers/list.h"
#include "tracks/envelope.h"
#include "tracks/envelope_text.h"

using EnvRangePoints = std::vector<tKVENVPOINT>;

inline LONG EnvRange_Count(const tKVENVELOPE* e) { return e && e->points ? e->points->count : 0; }

inline EnvRangePoints EnvRange_Read(const tKVENVELOPE* e) {
  const LONG n = EnvRange_Count(e);
  const auto* p = n ? static_cast<const tKVENVPOINT*>(e->points->items) : nullptr;
  return p ? EnvRangePoints(p, p + n) : EnvRangePoints{};
}

inline HRESULT EnvRange_Write(tKVENVELOPE* e, const EnvRangePoints& points) {
  const HRESULT hr = KvList_ArrayForceItemCount(e->points, static_cast<LONG>(points.size()), FALSE);
  if (FAILED(hr)) return hr;
  if (!points.empty()) std::memcpy(e->points->items, points.data(), points.size() * sizeof(tKVENVPOINT));
  return S_OK;
}

inline bool EnvRange_Wanted(const tKVENVELOPE* e, LONG id) { return e && (id < 0 || e->id == static_cast<DWORD>(id)); }

template <typename F>
inline void EnvRange_ForEach(tKVENVELOPESET* set, LONG id, F f) {
  if (!set || !set->envelopes) return;
  // Walked from the end: a callback may destroy its envelope.
  for (LONG i = set->envelopes->count - 1; i >= 0; --i) {
    auto* e = static_cast<tKVENVELOPE**>(set->envelopes->items)[i];
    if (EnvRange_Wanted(e, id)) f(e);
  }
}

inline tKVENVPOINT EnvRange_PointAt(const tKVENVELOPE* e, LONGLONG tick, LONG curve) {
  tKVENVPOINT p{};
  p.position = tick;
  p.value = Envelope_GetValueAt(e, tick, -1);
  p.curve = curve;
  return p;
}

// A copy of a source envelope with these points, in place of the
// destination's envelope of its id.
inline HRESULT EnvRange_Replace(tKVENVELOPESET* dest, const tKVENVELOPE* source, const EnvRangePoints& points) {
  EnvEdit_RemoveEnvelope(dest, source->id);
  tKVENVELOPE* copy = nullptr;
  HRESULT hr = Envelope_Create(&copy, source->min, source->max, source->def, source->id,
                               static_cast<LONG>(points.size()), points.data());
  if (FAILED(hr)) return hr;
  copy->flags = source->flags;
  copy->defaultCurve = source->defaultCurve;
  copy->paramType = source->paramType;
  copy->paramCaps = source->paramCaps;
  if (source->fxIndex >= 0 || source->fxParam) Envelope_SetParamBinding(copy, source->fxParam, source->fxIndex, &source->fxClsid);
  hr = EnvEdit_AddEnvelope(dest, copy, -1);
  if (hr != S_OK) Envelope_Destroy(copy);
  return FAILED(hr) ? hr : S_OK;
}

