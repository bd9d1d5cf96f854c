// The older way of cutting a loop: beats found by a windowed envelope
// follower, automatic legacy markers on a beat grid and at strong beats, and
// segments cut at the legacy markers.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/loop_internal.h"
#include "tarnk/loops/pieces.h"

namespace kvloop {
namespace {

// Two-pole filter of the high-shelf cut design (frequency f as a fraction of
// the rate, pole radius set by q); its input gain keeps unity gain at DC.
struct ShelfFilter {
  double a1 = 0, a2 = 0, g = 1, y1 = 0, y2 = 0;
  void Design(double f, double q) {
    f = std::clamp(f, 0.0004, 0.49);
    double w = f < 0.125 ? 0.4 * f : ((f - 0.125) * 1.6 + 0.4) * f;
    w = std::clamp(w, 0.0003, 0.49);
    const double pi = 3.14159265358979323846;
    const double r = std::exp(-pi * w / q);
    a1 = 2 * r * std::cos(2 * pi * w);
    a2 = std::exp(-2 * pi * w / q);
    g = 1 - a1 + a2;
  }
  // The filtered sample's second difference.
  double Step(double x) {
    double y = g * x + a1 * y1 - a2 * y2;
    if (std::fabs(y) < 1e-8) y = 0;
    const double z = y - 2 * y1 + y2;
    y2 = y1;
    y1 = y;
    return z;
  }
};

struct BeatState {
  INT64 windowStart = 0;
  INT32 raw = 0, filtered = 0;
  INT32 prevRaw = 0, prevFiltered = 0, attackPeak = 0;
  INT64 lastBeat = 0;
  INT32 count = 0;
  bool attack = false;
  ShelfFilter filter;
};

// A beat needs a look-ahead peak above about -44 dBFS.
constexpr INT32 kRawFloor = 204;

INT32 Sample16(const tKVLOOP* loop, INT64 frame, int c) {
  return static_cast<INT32>(AnalysisSample(loop, frame, c) * 32768.0);
}

HRESULT AddBeat(tKVLOOP* loop, BeatState& st, INT64 position) {
  st.lastBeat = position;
  st.count += 1;
  const tKVLEGACYBEAT b = {static_cast<INT32>(position),
                           st.prevFiltered ? static_cast<float>(st.filtered) / st.prevFiltered : 10.0f};
  st.attack = true;
  return KvList_InsertOne(loop->stretch.beats, -1, &b);
}

HRESULT Decide(tKVLOOP* loop, BeatState& st, int c, INT64 windowEnd, INT64 end, INT32 gapFirst, INT32 gap,
               INT32 lookAhead) {
  if (st.windowStart <= st.lastBeat + (st.count == 0 ? gapFirst : gap)) return S_OK;
  auto lookAheadPeak = [&]() {
    INT32 peak = st.raw;
    for (INT64 f = st.windowStart + 1; f <= std::min<INT64>(st.windowStart + lookAhead, end); ++f)
      peak = std::max(peak, std::abs(Sample16(loop, f, c)));
    return peak;
  };
  if (!st.attack) {
    if (st.filtered <= MulDiv(st.prevFiltered, 120, 100)) return S_OK;
    const INT32 bound = MulDiv(st.prevRaw, 120, 100);
    INT64 changes[3] = {-1, -1, -1};
    int seen = 0;
    INT64 onset = st.windowStart;
    INT32 before = Sample16(loop, st.windowStart, c);
    bool hit = false;
    for (INT64 f = st.windowStart + 1; f <= windowEnd + 1; ++f) {
      const INT32 s = Sample16(loop, f, c);
      if ((before > 0 && s <= 0) || before == 0 || (before < 0 && s >= 0)) {
        changes[2] = changes[1];
        changes[1] = changes[0];
        changes[0] = f;
        ++seen;
      }
      before = s;
      if (std::abs(s) > bound) {
        hit = true;
        break;
      }
    }
    if (hit && seen >= 3) onset = changes[2];
    st.attackPeak = st.filtered;
    st.raw = lookAheadPeak();
    if (st.raw > kRawFloor) return AddBeat(loop, st, onset);
    return S_OK;
  }
  if (st.filtered < MulDiv(st.attackPeak, 810, 1000)) {
    st.attack = false;
  } else if (st.filtered > MulDiv(st.attackPeak, 120, 100)) {
    st.attackPeak = st.filtered;
    st.raw = lookAheadPeak();
    return AddBeat(loop, st, st.windowStart);
  }
  return S_OK;
}

}  // namespace

HRESULT DetectBeats(tKVLOOP* loop, INT64 start, INT64 N, KVLOOPPROGRESSPROC callback, void* context) {
  const INT32 R = static_cast<INT32>(loop->format.nSamplesPerSec);
  if (R <= 0 || loop_GetFrameCount(loop) == 0 || N < 3) return S_OK;
  const int channels = loop->format.nChannels == 1 ? 1 : 2;
  const INT32 W = std::max(MulDiv(R, 25, 1000), 1), A = MulDiv(R, 100, 1000);
  const INT32 gapFirst = MulDiv(R, 80, 1000), gap = MulDiv(R, 2, 100);
  const INT64 end = start + N - 2;
  BeatState st[2];
  for (int c = 0; c < channels; ++c) {
    st[c].lastBeat = start;
    st[c].filter.Design(std::min(1000.0 / R, 0.2), 0.3);
  }
  INT64 pos = start;
  auto read = [&]() {
    const INT64 stop = std::min<INT64>(pos + W, end);
    for (int c = 0; c < channels; ++c) {
      st[c].windowStart = pos;
      st[c].raw = st[c].filtered = 0;
      for (INT64 f = pos + 1; f <= stop; ++f) {
        const INT32 s = Sample16(loop, f, c);
        st[c].raw = std::max(st[c].raw, std::abs(s));
        st[c].filtered = std::max(st[c].filtered, static_cast<INT32>(std::fabs(st[c].filter.Step(s))));
      }
    }
    pos = stop;
  };
  auto after = [&]() {
    for (int c = 0; c < channels; ++c) {
      st[c].attackPeak = std::max(st[c].attackPeak, st[c].filtered);
      st[c].prevFiltered = st[c].filtered;
      st[c].prevRaw = st[c].raw;
    }
  };
  read();
  after();
  const tKVLEGACYBEAT first = {0, 10.0f};
  HRESULT hr = KvList_InsertOne(loop->stretch.beats, -1, &first);
  if (FAILED(hr)) return hr;
  while (pos < end) {
    if (callback && callback(context, static_cast<float>(pos - start) / static_cast<float>(N)) == KVERR_CANCELLED)
      return KVERR_CANCELLED;
    read();
    if (channels == 2) {
      for (int c = 0; c < 2; ++c) {
        const INT64 last = std::max(st[0].lastBeat, st[1].lastBeat);
        st[0].lastBeat = st[1].lastBeat = last;
        if (c == 1) st[1].count = st[0].count;
        if (FAILED(hr = Decide(loop, st[c], c, pos, end, gapFirst, gap, A))) return hr;
        if (c == 1) st[0].count = st[1].count;
      }
    } else if (FAILED(hr = Decide(loop, st[0], 0, pos, end, gapFirst, gap, A))) {
      return hr;
    }
    after();
  }
  return S_OK;
}

namespace {

HRESULT AddLegacyMarker(tKVLOOP* loop, INT64 position, bool automatic) {
  tKVLIST* list = loop->stretch.markers;
  const INT64 tol = static_cast<INT64>(loop->format.nSamplesPerSec * 0.0045);
  const auto* m = static_cast<const tKVLEGACYMARKER*>(list->items);
  LONG after = -1;
  for (LONG i = 0; i < list->count; ++i) {
    if (std::llabs(m[i].position - position) < tol || std::llabs(m[i].placed - position) < tol) return S_OK;
    if (m[i].position < position) after = i;
  }
  const tKVLEGACYMARKER nm = {position, 0, 2, static_cast<INT32>(position),
                              automatic ? static_cast<DWORD>(KVLEGACY_MARKER_AUTO) : KVLEGACY_MARKER_USER};
  return KvList_InsertOne(list, after + 1, &nm);
}

int CompareLegacyPosition(DWORD_PTR, const void* a, const void* b) {
  const INT64 pa = static_cast<const tKVLEGACYMARKER*>(a)->position, pb = static_cast<const tKVLEGACYMARKER*>(b)->position;
  return pa > pb ? 1 : (pa < pb ? -1 : 0);
}

HRESULT BuildBeatSegments(tKVLOOP* loop, double threshold, INT64 step) {
  const INT64 N = loop_GetFrameCount(loop);
  const double R = loop->format.nSamplesPerSec;
  const INT64 minGap = static_cast<INT64>(R * 0.051);
  if (step < 2) step = 2;
  while (step < minGap) step *= 2;
  if (step > N) step = N;
  HRESULT hr = AddLegacyMarker(loop, 0, true);
  if (FAILED(hr)) return hr;
  // Grid points, and beats strong enough, as automatic markers.
  const bool strengthTest = threshold != 100000.0;
  for (INT64 q = step; q < N; q += step)
    if (FAILED(hr = AddLegacyMarker(loop, q, true))) return hr;
  if (strengthTest && loop->stretch.beats) {
    const tKVLIST* beats = loop->stretch.beats;
    for (LONG i = 1; i < beats->count; ++i) {
      const tKVLEGACYBEAT& b = static_cast<const tKVLEGACYBEAT*>(beats->items)[i];
      if (b.strength >= threshold && b.position > 0 && b.position < N && FAILED(hr = AddLegacyMarker(loop, b.position, true)))
        return hr;
    }
  }
  // Segments from marker to marker, passing over markers that start none.
  const tKVLIST* list = loop->stretch.markers;
  const auto* m = static_cast<const tKVLEGACYMARKER*>(list->items);
  for (LONG i = 0; i < list->count;) {
    LONG j = i + 1;
    while (j < list->count && m[j].kind == KVLEGACY_MARKER_NOSEGMENT) ++j;
    const INT64 endPos = j < list->count ? m[j].position : N;
    const INT64 length = endPos - m[i].position;
    if (length < 0) return E_FAIL;
    if (length > 0) {
      tKVFADESEGMENT seg = {};
      seg.index = loop->segments->count;
      seg.loop = loop;
      seg.start = static_cast<INT32>(m[i].position);
      seg.length = static_cast<INT32>(length);
      seg.headLength = seg.length / 4;
      seg.adjustedStart = seg.start;
      if (FAILED(hr = KvList_CreateExZ(&seg.pieces, sizeof(tKVPIECE), KVLOOP_PIECE_CAPACITY, 4, KVLOOP_LISTFLAGS, 0, 0, 0)))
        return hr;
      if (FAILED(hr = KvList_InsertOne(loop->segments, -1, &seg))) {
        KvList_Destroy(seg.pieces);
        return hr;
      }
    }
    i = j;
  }
  return S_OK;
}

}  // namespace
}  // namespace kvloop

extern "C" {

PLATAPI HRESULT autoreg_CreateFadeSegments(tKVLOOP* loop, DWORD flags, KVLOOPPROGRESSPROC callback, void* context) {
  using namespace kvloop;
  loop_SetNewID(loop);
  loop_DestroyFadeSegments(loop);
  HRESULT hr = KvList_CreateExZ(&loop->segments, sizeof(tKVFADESEGMENT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0);
  if (FAILED(hr)) return hr;
  const INT64 N = loop_GetFrameCount(loop);
  if (N <= 0) return E_FAIL;
  tKVSTRETCHINFO& s1 = loop->stretch;
  if (!s1.beats) {
    if (FAILED(hr = KvList_CreateExZ(&s1.beats, sizeof(tKVLEGACYBEAT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0))) return hr;
    if (FAILED(hr = DetectBeats(loop, 0, N, callback, context))) return hr;
  }
  if (s1.markers) {
    for (LONG i = s1.markers->count - 1; i >= 0; --i)
      if (flags || static_cast<const tKVLEGACYMARKER*>(s1.markers->items)[i].kind == KVLEGACY_MARKER_AUTO)
        KvList_DeleteList(s1.markers, i, 1, FALSE);
    KvList_Sort(s1.markers, 0, CompareLegacyPosition);
    if (s1.markers->count == 0 || static_cast<const tKVLEGACYMARKER*>(s1.markers->items)[0].position != 0) {
      const tKVLEGACYMARKER zero = {0, 0, 2, 0, KVLEGACY_MARKER_AUTO};
      if (FAILED(hr = KvList_InsertOne(s1.markers, 0, &zero))) return hr;
    }
  } else if (FAILED(hr = KvList_CreateExZ(&s1.markers, sizeof(tKVLEGACYMARKER), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0))) {
    return hr;
  }
  s1.sensitivity = std::clamp(s1.sensitivity, 0, 100);
  s1.spacing = std::clamp(s1.spacing, 0, 6);
  const double threshold = autoreg_SensitivityThreshold(s1.sensitivity);
  const double count = std::max(loop->info.beats / 4.0 * std::ldexp(1.0, s1.spacing), 1.0);
  return BuildBeatSegments(loop, threshold, static_cast<INT64>(N / count + 0.5));
}

PLATAPI HRESULT loop_CreateFadeSegments(tKVLOOP* loop, KVLOOPPROGRESSPROC callback, void* context) {
  HRESULT hr = S_OK;
  if (loop->stretch.beats) {
    hr = autoreg_CreateFadeSegments(loop, 0, callback, context);
    if (FAILED(hr)) {
      KvList_DeleteList(loop->stretch.beats, 0, -1, FALSE);
      KvList_Destroy(loop->stretch.beats);
      loop->stretch.beats = nullptr;
    }
  }
  if (!loop->stretch.beats) hr = autoreg_CreateFadeSegments(loop, 1, callback, context);
  return hr;
}

}  // extern "C"
