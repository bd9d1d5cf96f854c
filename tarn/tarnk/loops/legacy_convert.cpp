// Loops that carry only the legacy stretch information: their beats and
// markers become transients and stretch markers.
#include <algorithm>
#include <cmath>

#include "tarnk/core/errors/kvresult.h"
#include "tarnk/kvapi.h"
#include "tarnk/loops/analysis.h"
#include "tarnk/loops/legacy.h"
#include "tarnk/loops/loop_internal.h"
#include "tarnk/loops/markers.h"

namespace kvloop {

namespace {

// Inserts a transient in position order unless one (or, with legacy markers,
// a legacy marker) lies closer than tol; position 0 is always added.
HRESULT autoreg_AddTransient(tKVLIST* list, const tKVLIST* legacyMarkers, INT64 position, float strength, INT64 tol) {
  auto* t = static_cast<const tKVTRANSIENT*>(list->items);
  // Position 0 skips the distance tests, so the loop start gets its transient even beside a close
  // neighbour. Elsewhere the test is strict: at 44100 Hz tol is 198, so a transient 197 frames
  // away refuses the new one and one 198 away does not. S_FALSE is a success code, so callers
  // carry on.
  if (position != 0) {
    for (LONG i = 0; i < list->count; ++i)
      if (std::llabs(t[i].position - position) < tol) return S_FALSE;
    if (legacyMarkers) {
      auto* m = static_cast<const tKVLEGACYMARKER*>(legacyMarkers->items);
      for (LONG i = 0; i < legacyMarkers->count; ++i)
        if (std::llabs(m[i].position - position) < tol || std::llabs(m[i].placed - position) < tol) return S_FALSE;
    }
  }
  // Passing over equal positions too puts a second transient at 0 behind the first.
  LONG at = 0;
  while (at < list->count && t[at].position <= position) ++at;
  const tKVTRANSIENT nt = {position, strength, 0};
  return KvList_InsertOne(list, at, &nt);
}

// Passing -1 as skip leaves no entry out. An empty list gives 0, so callers that add 1 still get a
// positive strength.
float LargestStrength(const tKVLIST* list, LONG skip) {
  float best = 0.0f;
  auto* t = static_cast<const tKVTRANSIENT*>(list->items);
  for (LONG i = 0; i < list->count; ++i)
    if (i != skip && t[i].strength > best) best = t[i].strength;
  return best;
}

// The grid walk's points become automatic stretch markers, its beats
// transients.
class ConvertSink final : public LegacyGridSink {
 public:
  ConvertSink(tKVLOOP* loop, double ticksPerFrame, INT64 tol) : loop_(loop), tpf_(ticksPerFrame), tol_(tol) {}
  HRESULT AddGridPoint(INT64 q) override {
    return AddStretchMarker(loop_, static_cast<INT64>(q * tpf_ + 0.5), 0, q, 0, false);
  }
  HRESULT AddBeat(INT64 position, float strength) override {
    return autoreg_AddTransient(loop_->stretch2.transients, nullptr, position, strength, tol_);
  }

 private:
  tKVLOOP* loop_;
  double tpf_;
  INT64 tol_;
};

}  // namespace

// The transient list must exist before the call. The settings are copied first, so they have
// changed even when E_FAIL comes back.
HRESULT ConvertLegacy(tKVLOOP* loop) {
  tKVSTRETCHINFO& s1 = loop->stretch;
  tKVSTRETCHINFO2& s2 = loop->stretch2;
  s2.method = s1.method;
  s2.spacing = s1.spacing;
  s2.sensitivity = 100;
  const INT64 N = loop_GetFrameCount(loop);
  if (N <= 0 || !s2.transients) return E_FAIL;
  const INT64 tol = static_cast<INT64>(loop->format.nSamplesPerSec * 0.0045);
  const DWORD D = loop->info.meterDenominator ? loop->info.meterDenominator : 4;
  // Beats count in units of the meter's denominator: 6 beats of 6/8 at 960 ticks per quarter give
  // 960 * 6 * 4 / 8 = 2880 ticks, three quarters.
  const INT64 lenTicks = static_cast<INT64>(s2.ticksPerQuarter) * loop->info.beats * 4 / D;
  ConvertSink sink(loop, lenTicks > 0 ? static_cast<double>(lenTicks) / N : 0.0, tol);
  KV_RETURN_IF_FAILED(WalkLegacyGrid(loop, LegacyGridStep(loop, std::clamp(s1.spacing, 0, 6)),
                                     autoreg_SensitivityThreshold(s1.sensitivity), sink));
  auto* t = static_cast<tKVTRANSIENT*>(s2.transients->items);
  // The walk adds its beat at 0 with strength 100000. That is cut down to one above the strongest
  // other transient, so 4.5 elsewhere makes it 5.5.
  for (LONG i = 0; i < s2.transients->count; ++i)
    if (t[i].position == 0) t[i].strength = LargestStrength(s2.transients, i) + 1.0f;
  if (s1.markers) {
    for (LONG i = 0; i < s1.markers->count; ++i) {
      const tKVLEGACYMARKER lm = static_cast<const tKVLEGACYMARKER*>(s1.markers->items)[i];
      // Automatic markers are passed over because the walk above has just laid the grid anew.
      if (lm.placed < 0 || lm.kind > KVLEGACY_MARKER_NOSEGMENT) continue;
      tKVLIST* ml = s2.markers;
      // User and no-segment markers both take the place of a grid marker at exactly their placed
      // position. Counting down keeps the remaining indexes right while entries are deleted.
      for (LONG k = ml->count - 1; k >= 0; --k)
        if (static_cast<const tKVSTRETCHMARKER*>(ml->items)[k].position == lm.placed) KvList_DeleteList(ml, k, 1, FALSE);
      if (lm.kind != KVLEGACY_MARKER_USER) continue;
      // Without a beat of its own, a user marker outranks every transient so far. A beat at the
      // marker's placed position lends its strength instead, though the transient goes to
      // lm.position.
      float strength = LargestStrength(s2.transients, -1) + 1.0f;
      if (s1.beats)
        for (LONG k = 0; k < s1.beats->count; ++k) {
          const tKVLEGACYBEAT& beat = static_cast<const tKVLEGACYBEAT*>(s1.beats->items)[k];
          if (beat.position == lm.placed) strength = beat.strength;
        }
      KV_RETURN_IF_FAILED(autoreg_AddTransient(s2.transients, nullptr, lm.position, strength, tol));
    }
  }
  return S_OK;
}

// Automatic markers are converted along with the user's; only no-segment ones are left out. A
// failure stops the loop and leaves the markers already added in place.
HRESULT AddLegacyMarkers(tKVLOOP* loop, double ticksPerFrame) {
  const tKVLIST* list = loop->stretch.markers;
  if (!list) return S_OK;
  for (LONG i = 0; i < list->count; ++i) {
    const tKVLEGACYMARKER& lm = static_cast<const tKVLEGACYMARKER*>(list->items)[i];
    if (lm.kind == KVLEGACY_MARKER_NOSEGMENT) continue;
    KV_RETURN_IF_FAILED(
        AddStretchMarker(loop, static_cast<INT64>(lm.position * ticksPerFrame + 0.5), 0, lm.position, 0, false));
  }
  return S_OK;
}

}  // namespace kvloop

extern "C" KVAPI double autoreg_SensitivityThreshold(INT32 index) {
  switch (index) {
    // WalkLegacyGrid compares with exactly this value to turn its strength test off, so the two
    // must change together.
    case 0: return 100000.0;
    case 1: return 100.0;
    case 2: return 50.0;
    case 3: return 25.0;
    case 4: return 12.0;
    case 5: return 6.0;
    case 6: return 3.0;
    case 7: return 2.5;
    // The threshold keeps falling as the index rises: 8 gives 2.02, 10 gives 2.0 and 100 gives
    // 1.1, so more beats pass.
    default: return 2.1 - 0.01 * index;
  }
}
