// Stretch markers: the strongest transients become markers, markers are
// pulled to the timing grid, and automatic markers keep slices within the
// stretch spacing.
#include "tarnk/loops/markers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/loop_internal.h"

namespace kvloop {

namespace {

// Tells whether the wave meets or passes zero between frames m and m + 1. At 16 bits a zero on
// either side counts, so the pair 0, 5 is a crossing. At other depths it is not: a zero in frame m
// counts only when the next sample is zero or below.
bool Crossing(const tKVLOOP* loop, INT64 m, int channel) {
  const double a = AnalysisSample(loop, m, channel), b = AnalysisSample(loop, m + 1, channel);
  if (loop->format.wBitsPerSample == 16) return !((a > 0 && b > 0) || (a < 0 && b < 0));
  return (a >= 0 && b <= 0) || (a < 0 && b >= 0);
}

int ComparePosition(DWORD_PTR, const void* a, const void* b) {
  const INT32 pa = static_cast<INT32>(static_cast<const tKVSTRETCHMARKER*>(a)->position);
  const INT32 pb = static_cast<INT32>(static_cast<const tKVSTRETCHMARKER*>(b)->position);
  return pa > pb ? 1 : (pa < pb ? -1 : 0);
}

int CompareTransientPosition(DWORD_PTR, const void* a, const void* b) {
  const INT64 pa = static_cast<const tKVTRANSIENT*>(a)->position, pb = static_cast<const tKVTRANSIENT*>(b)->position;
  return pa > pb ? 1 : (pa < pb ? -1 : 0);
}

// Strongest first; strengths too small to matter count as 0.
int CompareStrength(DWORD_PTR, const void* a, const void* b) {
  auto norm = [](float s) { return std::fabs(s) < 2.3283064e-10f ? 0.0f : s; };
  const float sa = norm(static_cast<const tKVTRANSIENT*>(a)->strength);
  const float sb = norm(static_cast<const tKVTRANSIENT*>(b)->strength);
  return sa < sb ? 1 : (sa > sb ? -1 : 0);
}

// The pointer is fetched again after each insert or delete, so no code here relies on items
// staying where they were.
tKVSTRETCHMARKER* Markers(tKVLOOP* loop) { return static_cast<tKVSTRETCHMARKER*>(loop->stretch2.markers->items); }

}  // namespace

// Searches outward from p, the earlier side first: with crossings at 97 and 103 around 100 the
// result is 97. Frames outside the loop are skipped, and p comes back unchanged when the radius
// holds no crossing.
INT64 ZeroCrossingNear(const tKVLOOP* loop, INT64 p, INT64 radius, int channel) {
  const INT64 n = loop_GetFrameCount(loop);
  for (INT64 d = 0; d <= radius; ++d) {
    for (int side = 0; side < (d ? 2 : 1); ++side) {
      const INT64 m = side ? p + d : p - d;
      if (m >= 0 && m < n && Crossing(loop, m, channel)) return m;
    }
  }
  return p;
}

// Walks back from the frame before p, so p itself is not tested, and stops at the crossing
// numbered count. With fewer in the window the farthest one found is returned, and with none p.
INT64 ZeroCrossingBack(const tKVLOOP* loop, INT64 p, INT64 window, int count, int channel) {
  INT64 found = p;
  int seen = 0;
  for (INT64 m = p - 1; m >= p - window; --m)
    if (Crossing(loop, m, channel)) {
      found = m;
      if (++seen == count) break;
    }
  return found;
}

HRESULT AddStretchMarker(tKVLOOP* loop, INT64 tick, INT64 tickShift, INT64 position, INT64 frameShift,
                         bool enabled) {
  tKVLIST* list = loop->stretch2.markers;
  // 4.5 ms in frames, 198 at 44100 Hz.
  const INT32 tol = static_cast<INT32>(loop->format.nSamplesPerSec * 0.0045);
  const tKVSTRETCHMARKER* m = Markers(loop);
  LONG after = -1;
  for (LONG i = 0; i < list->count; ++i) {
    const INT32 d = static_cast<INT32>(m[i].position) - static_cast<INT32>(position);
    // A marker closer than this makes the new one a duplicate. S_FALSE is a success code, so
    // callers that test for failure carry on.
    if ((d < 0 ? -d : d) < tol) return S_FALSE;
    if (m[i].position < position) after = i;
  }
  tKVSTRETCHMARKER nm = {};
  nm.tick = tick;
  nm.tickShift = tickShift;
  nm.weight = 1.0f;
  nm.position = position;
  nm.shift = frameShift;
  nm.placed = position;
  nm.enabled = enabled ? 1u : 0u;
  // Going in behind the last marker with a smaller position keeps a sorted list sorted.
  return KvList_InsertOne(list, after + 1, &nm);
}

// Fills the loop with disabled markers roughly S frames apart, leaving existing markers in place.
// Being disabled, they can be told from the anchors and are dropped again by the next respacing.
HRESULT FillSpacingMarkers(tKVLOOP* loop, INT64 N, INT64 S, double ticksPerFrame) {
  const INT64 window = MulDiv(static_cast<INT32>(loop->format.nSamplesPerSec), 25, 1000);
  HRESULT hr = S_OK;
  auto add = [&](INT64 q) {
    // Gaps that run past the loop end give q >= N, which wraps to the front.
    q = ((q % N) + N) % N;
    INT64 pos = ZeroCrossingBack(loop, q, window, 2, 0);
    // Less than half a spacing before the end, the marker goes to the loop start instead: with N =
    // 1000 and S = 200, q = 950 becomes 0.
    if (q + S / 2 > N) pos = 0;
    if (pos < 0) pos = 0;
    const HRESULT r = AddStretchMarker(loop, static_cast<INT64>(pos * ticksPerFrame + 0.5), 0, pos, 0, false);
    // A failure is remembered but does not stop the remaining markers.
    if (FAILED(r)) hr = r;
  };
  tKVLIST* list = loop->stretch2.markers;
  if (list->count == 0) {
    for (INT64 q = 0; q < N; q += S) add(q);
    return hr;
  }
  // The gaps between the anchoring markers, taken before any is added.
  std::vector<INT64> anchors;
  for (LONG i = 0; i < list->count; ++i)
    if (Markers(loop)[i].enabled) anchors.push_back(Markers(loop)[i].position);
  if (anchors.empty()) {
    // With only disabled markers present, the first one sets the phase and the steps go once round
    // the loop from it.
    const INT64 from = Markers(loop)[0].position;
    for (INT64 k = S; k < N; k += S) add(from + k);
    return hr;
  }
  for (size_t i = 0; i < anchors.size(); ++i) {
    const INT64 pos = anchors[i];
    // A single anchor has the whole loop as its gap. The last of several is paired with the first,
    // which gives a negative difference until N is added: anchors 100 and 700 in 1000 frames have
    // gaps of 600 and 400.
    INT64 gap = anchors.size() == 1 ? N : anchors[(i + 1) % anchors.size()] - pos;
    if (gap <= 0) gap += N;
    INT64 n = gap / S;
    // A remainder under a third of S is spread over the slices rather than given one of its own.
    // With S = 300, a gap of 1000 gets 3 markers 250 apart, a gap of 950 only 2.
    if (gap % S < S / 3) n -= 1;
    if (n <= 0) continue;
    const float step = static_cast<float>(gap) / static_cast<float>(n + 1);
    float at = static_cast<float>(pos);
    for (INT64 k = 1; k <= n; ++k) {
      at += step;
      add(static_cast<INT64>(at + 0.5f));
    }
  }
  return hr;
}

// Runs in a fixed order: prepare the list, place markers on transients or reset them to their
// natural ticks, pull them to the grid, then fill the spacing. The spacing comes last because it
// needs the anchors in place.
HRESULT BuildStretchMarkers(tKVLOOP* loop, DWORD flags, double tight, double space, float sens, bool legacy) {
  tKVSTRETCHINFO2& s2 = loop->stretch2;
  const DWORD D = loop->info.meterDenominator;
  if (D == 0) return E_FAIL;
  if (flags & KVAUTOREG_RESNAP) flags |= KVAUTOREG_SNAP;
  if (flags & KVAUTOREG_REBUILD_ALT) flags |= KVAUTOREG_REBUILD;
  if (!s2.markers) {
    KV_RETURN_IF_FAILED(KvList_CreateExZ(&s2.markers, sizeof(tKVSTRETCHMARKER), -1, 16, KVLOOP_LISTFLAGS, 0, 0, 0));
    flags |= KVAUTOREG_REBUILD;
  } else if (flags & KVAUTOREG_REBUILD) {
    if (s2.markers->count) KvList_DeleteList(s2.markers, 0, -1, FALSE);
  } else {
    // Deleting from the end keeps the indexes still to be visited valid.
    if (flags & KVAUTOREG_RESPACE)
      for (LONG i = s2.markers->count - 1; i >= 0; --i)
        if (!Markers(loop)[i].enabled) KvList_DeleteList(s2.markers, i, 1, FALSE);
    KvList_Sort(s2.markers, 0, ComparePosition);
  }
  if (legacy) KV_RETURN_IF_FAILED(ConvertLegacy(loop));
  const INT64 N = loop_GetFrameCount(loop);
  if (N <= 0) return E_FAIL;
  // With 960 ticks per quarter, 8 beats and a denominator of 4 this is 7680 ticks; a denominator
  // of 8 halves it.
  const INT64 lenTicks = static_cast<INT64>(s2.ticksPerQuarter) * loop->info.beats * 4 / D;
  // Without a musical length (no beats) markers keep tick 0 and no grid.
  const double ticksPerFrame = lenTicks > 0 ? static_cast<double>(lenTicks) / static_cast<double>(N) : 0.0;
  const double R = loop->format.nSamplesPerSec;
  if (flags & KVAUTOREG_REBUILD) {
    tKVLIST* t = s2.transients;
    if (t && t->count) {
      // Strongest first matters twice: it decides which share sens keeps, and of two transients
      // within the tolerance the stronger is already placed when the weaker is refused.
      KvList_Sort(t, 0, CompareStrength);
      const LONG keep = static_cast<LONG>(t->count * sens + 0.5f);
      for (LONG i = 0; i < keep && i < t->count; ++i) {
        const INT64 p = static_cast<const tKVTRANSIENT*>(t->items)[i].position;
        KV_RETURN_IF_FAILED(AddStretchMarker(loop, static_cast<INT64>(p * ticksPerFrame + 0.5), 0, p, 0, true));
      }
      KvList_Sort(t, 0, CompareTransientPosition);
    }
  } else if (flags & KVAUTOREG_SNAP) {
    for (LONG i = 0; i < s2.markers->count; ++i) {
      tKVSTRETCHMARKER& m = Markers(loop)[i];
      // Ticks are derived from the position again, which undoes an earlier pull before the grid is
      // applied.
      m.tick = static_cast<INT64>(m.position * ticksPerFrame + 0.5);
      m.tickShift = 0;
      m.shift = 0;
    }
  }
  if ((flags & (KVAUTOREG_REBUILD | KVAUTOREG_SNAP)) && lenTicks > 0) {
    double G = static_cast<double>(lenTicks) / tight;
    // Grid lines stay at least 51 ms apart. For 96000 frames at 48000 Hz and 3840 ticks that is
    // about 98 ticks, so a tight of 64 starts at 60 and doubles to 120.
    const double minG = R * ticksPerFrame * 0.051;
    while (G > 0 && G < minG) G *= 2;
    if (G > lenTicks) G = static_cast<double>(lenTicks);
    for (double g = 0; g < lenTicks; g += G) {
      const INT64 lo = static_cast<INT64>(g - G / 2 + 0.5), hi = static_cast<INT64>(g + G / 2 + 0.5);
      const INT64 gi = static_cast<INT64>(g + 0.5);
      LONG best = -1;
      INT64 bestDist = 0;
      // The marker nearest to the grid line wins, within half a cell on either side; on a tie the
      // earlier one in the list stays.
      for (LONG i = 0; i < s2.markers->count; ++i) {
        const INT64 t = Markers(loop)[i].tick;
        if (t < lo || t > hi) continue;
        const INT64 d = t > gi ? t - gi : gi - t;
        if (best < 0 || d < bestDist) {
          best = i;
          bestDist = d;
        }
      }
      if (best < 0) continue;
      tKVSTRETCHMARKER& m = Markers(loop)[best];
      // The shift must be taken before the tick is overwritten. A marker at tick 1190 pulled to
      // 1200 gets a tickShift of 10, which is 250 frames at 0.04 ticks per frame; its position
      // does not change.
      m.tickShift = gi - m.tick;
      m.tick = gi;
      m.shift = static_cast<INT64>(m.tickShift / ticksPerFrame + 0.5);
    }
  }
  if (!(flags & (KVAUTOREG_RESPACE | KVAUTOREG_REBUILD))) return S_OK;
  if (legacy) return AddLegacyMarkers(loop, ticksPerFrame);
  INT64 S = static_cast<INT64>(N / space + 0.5);
  // Zero would never grow by doubling, so it is replaced before the loop that raises the spacing
  // to 51 ms.
  if (S < 1) S = 2;
  while (S < static_cast<INT64>(R * 0.051)) S *= 2;
  return FillSpacingMarkers(loop, N, std::min(S, N), ticksPerFrame);
}

}  // namespace kvloop
