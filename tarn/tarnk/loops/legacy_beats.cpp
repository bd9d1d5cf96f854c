// The older way of cutting a loop: beats found by a windowed envelope
// follower, automatic legacy markers on a beat grid and at strong beats, and
// segments cut at the legacy markers.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/legacy.h"
#include "tarnk/loops/loop_internal.h"
#include "tarnk/loops/markers.h"

namespace kvloop {

void DesignBeatFilter(INT32 rate, tKVIIR_SHELF_COEFFS* out) {
  const tKVIIR_FIND_COEFFS find = {std::min(1000.0 / rate, 0.2), 0.0, 0.3};
  KvIIR_FindHiShelfCutCoeffs(out, &find);
  out->state1 = out->state2 = 0.0;
}

void DropLegacyBeats(tKVSTRETCHINFO* info) {
  if (!info->beats) return;
  KvList_DeleteList(info->beats, 0, -1, FALSE);
  KvList_Destroy(info->beats);
  info->beats = nullptr;
}

namespace {

// Float audio may hold anything; peaks stay where their 120 % bounds still
// fit in 32 bits.
constexpr double kPeakLimit = 1e9;

// The shelf filter's pole pair, run with its high-frequency gain as the input
// gain; its delay words hold the last two outputs. Answers the output's
// second difference.
double FilterStep(tKVIIR_SHELF_COEFFS& f, double x) {
  double y = f.highFreqGain * x + f.c1 * f.state1 - f.c2 * f.state2;
  if (std::fabs(y) < 1e-8) y = 0;
  const double z = y - 2 * f.state1 + f.state2;
  f.state2 = f.state1;
  f.state1 = y;
  return z;
}

INT32 Peak16(double v) { return static_cast<INT32>(std::min(std::fabs(v), kPeakLimit)); }

// A sample in 16-bit units, truncated.
INT32 Sample16(const tKVLOOP* loop, INT64 frame, int c) {
  const double v = AnalysisSample(loop, frame, c) * 32768.0;
  if (std::isnan(v)) return 0;
  return static_cast<INT32>(std::clamp(v, -kPeakLimit, kPeakLimit));
}

struct BeatState {
  INT64 windowStart = 0;
  INT32 raw = 0, filtered = 0;
  INT32 prevRaw = 0, prevFiltered = 0, attackPeak = 0;
  INT64 lastBeat = 0;
  INT32 count = 0;
  bool attack = false;
  tKVIIR_SHELF_COEFFS filter = {};
};

// A beat needs a look-ahead peak above 204 (about -44 dBFS). The floor drops
// to 1 for a reference magnitude of 8192 or more; the reference here is the
// look-ahead peak itself, so the floor is 204 for every peak that it decides.
constexpr INT32 kRawFloor = 204;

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
  if (st.windowStart - st.lastBeat <= (st.count == 0 ? gapFirst : gap)) return S_OK;
  auto lookAheadPeak = [&]() {
    INT32 peak = st.raw;
    for (INT64 f = st.windowStart + 1; f <= std::min<INT64>(st.windowStart + lookAhead, end); ++f)
      peak = std::max(peak, std::abs(Sample16(loop, f, c)));
    return peak;
  };
  if (!st.attack) {
    if (st.filtered <= MulDiv(st.prevFiltered, 120, 100)) return S_OK;
    // The onset: three zero crossings before the first sample louder than
    // the last window.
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
  if (R <= 0 || loop_GetFrameCount(loop) == 0 || N <= 0) return S_OK;
  const int channels = loop->format.nChannels == 2 ? 2 : 1;
  // A window of at least one frame, so that very low rates still advance.
  const INT32 W = std::max(MulDiv(R, 25, 1000), 1), A = MulDiv(R, 100, 1000);
  const INT32 gapFirst = MulDiv(R, 80, 1000), gap = MulDiv(R, 2, 100);
  const INT64 end = start + N - 2;
  BeatState st[2];
  tKVIIR_SHELF_COEFFS design;
  DesignBeatFilter(R, &design);
  for (int c = 0; c < channels; ++c) {
    st[c].lastBeat = start;
    st[c].filter = design;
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
        st[c].filtered = std::max(st[c].filtered, Peak16(FilterStep(st[c].filter, s)));
      }
    }
    pos = stop;
  };
  read();  // runs the filters in
  const tKVLEGACYBEAT first = {0, 10.0f};
  HRESULT hr = KvList_InsertOne(loop->stretch.beats, -1, &first);
  KV_RETURN_IF_FAILED(hr);
  while (pos < end) {
    if (callback && callback(context, static_cast<float>(pos - start) / static_cast<float>(N)) == KVERR_CANCELLED)
      return KVERR_CANCELLED;
    read();
    if (channels == 2) {
      // The channels share their last beat and their beat count.
      for (int c = 0; c < 2; ++c) {
        const INT64 last = std::max(st[0].lastBeat, st[1].lastBeat);
        st[0].lastBeat = st[1].lastBeat = last;
        if (c == 1) st[1].count = st[0].count;
        KV_RETURN_IF_FAILED(Decide(loop, st[c], c, pos, end, gapFirst, gap, A));
        if (c == 1) st[0].count = st[1].count;
      }
    } else {
      KV_RETURN_IF_FAILED(Decide(loop, st[0], 0, pos, end, gapFirst, gap, A));
    }
    for (int c = 0; c < channels; ++c) {
      st[c].attackPeak = std::max(st[c].attackPeak, st[c].filtered);
      st[c].prevFiltered = st[c].filtered;
      st[c].prevRaw = st[c].raw;
    }
  }
  return S_OK;
}

namespace {

// Adds a legacy marker unless one lies within 4.5 ms.
HRESULT autoreg_AddLegacyMarker(tKVLOOP* loop, INT64 position, bool automatic) {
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

// Every position the grid walk places becomes an automatic legacy marker.
class MarkerSink final : public LegacyGridSink {
 public:
  explicit MarkerSink(tKVLOOP* loop) : loop_(loop) {}
  HRESULT AddGridPoint(INT64 position) override { return autoreg_AddLegacyMarker(loop_, position, true); }
  HRESULT AddBeat(INT64 position, float) override { return autoreg_AddLegacyMarker(loop_, position, true); }

 private:
  tKVLOOP* loop_;
};

int CompareLegacyPosition(DWORD_PTR, const void* a, const void* b) {
  const INT64 pa = static_cast<const tKVLEGACYMARKER*>(a)->position, pb = static_cast<const tKVLEGACYMARKER*>(b)->position;
  return pa > pb ? 1 : (pa < pb ? -1 : 0);
}

HRESULT BuildBeatSegments(tKVLOOP* loop, double threshold, INT64 step) {
  MarkerSink sink(loop);
  HRESULT hr = WalkLegacyGrid(loop, step, threshold, sink);
  KV_RETURN_IF_FAILED(hr);
  // Segments from marker to marker, passing over markers that start none. A
  // marker out of order or past the audio fails the whole cut before any
  // segment is made, so none reaches beyond the audio.
  const INT64 N = loop_GetFrameCount(loop);
  const tKVLIST* list = loop->stretch.markers;
  const auto* m = static_cast<const tKVLEGACYMARKER*>(list->items);
  auto next = [&](LONG i) {
    LONG j = i + 1;
    while (j < list->count && m[j].kind == KVLEGACY_MARKER_NOSEGMENT) ++j;
    return j;
  };
  auto endOf = [&](LONG j) { return j < list->count ? m[j].position : N; };
  for (LONG i = 0; i < list->count; i = next(i))
    if (endOf(next(i)) < m[i].position || m[i].position < 0 || endOf(next(i)) > N) return E_FAIL;
  for (LONG i = 0; i < list->count; i = next(i)) {
    const INT64 length = endOf(next(i)) - m[i].position;
    // Two markers at one position (possible when the rate is too low for a
    // tolerance) would give an empty slice: it is left out.
    if (length > 0)
      KV_RETURN_IF_FAILED(AddSegment(loop, static_cast<INT32>(m[i].position), static_cast<INT32>(length), 0));
  }
  return S_OK;
}

}  // namespace
}  // namespace kvloop

extern "C" {

KVAPI HRESULT autoreg_CreateFadeSegments(tKVLOOP* loop, DWORD flags, KVLOOPPROGRESSPROC callback, void* context) {
  using namespace kvloop;
  loop_SetNewID(loop);
  loop_DestroyFadeSegments(loop);
  KV_RETURN_IF_FAILED(KvList_CreateExZ(&loop->segments, sizeof(tKVFADESEGMENT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0));
  const INT64 N = loop_GetFrameCount(loop);
  if (N <= 0) return E_FAIL;
  tKVSTRETCHINFO& s1 = loop->stretch;
  HRESULT detected = S_OK;
  if (!s1.beats) {
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&s1.beats, sizeof(tKVLEGACYBEAT), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0));
    detected = DetectBeats(loop, 0, N, callback, context);
    if (FAILED(detected)) {
      // A half-filled beat list would pass for the loop's beats from now on:
      // the loop is cut on the grid alone and detects again next time.
      DropLegacyBeats(&s1);
    }
  }
  if (s1.markers) {
    for (LONG i = s1.markers->count - 1; i >= 0; --i)
      if (flags || static_cast<const tKVLEGACYMARKER*>(s1.markers->items)[i].kind == KVLEGACY_MARKER_AUTO)
        KvList_DeleteList(s1.markers, i, 1, FALSE);
    KvList_Sort(s1.markers, 0, CompareLegacyPosition);
    if (s1.markers->count == 0 || static_cast<const tKVLEGACYMARKER*>(s1.markers->items)[0].position != 0) {
      const tKVLEGACYMARKER zero = {0, 0, 2, 0, KVLEGACY_MARKER_AUTO};
      KV_RETURN_IF_FAILED(KvList_InsertOne(s1.markers, 0, &zero));
    }
  } else {
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&s1.markers, sizeof(tKVLEGACYMARKER), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0));
  }
  s1.sensitivity = std::clamp(s1.sensitivity, 0, 100);
  s1.spacing = std::clamp(s1.spacing, 0, 6);
  HRESULT hr = BuildBeatSegments(loop, autoreg_SensitivityThreshold(s1.sensitivity), LegacyGridStep(loop, s1.spacing));
  return FAILED(detected) ? detected : hr;
}

KVAPI HRESULT loop_CreateFadeSegments(tKVLOOP* loop, KVLOOPPROGRESSPROC callback, void* context) {
  HRESULT hr = S_OK;
  if (loop->stretch.beats) {
    hr = autoreg_CreateFadeSegments(loop, 0, callback, context);
    if (FAILED(hr)) {
      kvloop::DropLegacyBeats(&loop->stretch);
    }
  }
  if (!loop->stretch.beats) hr = autoreg_CreateFadeSegments(loop, 1, callback, context);
  return hr;
}

}  // extern "C"
