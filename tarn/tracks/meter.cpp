// The measure routines of beat detection: the first downbeat, snapping to
// nearby beats, the measure length by autocorrelation of the beat levels and
// the range to detect next.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "tracks/beatdetect.h"

namespace {

constexpr double kMeterPreference = 0.9;
// Counts of 10 ms bins: at least about 1.71 s of beats after the downbeat is needed, and at most
// 13.68 s is used, twice the longest lag.
constexpr LONG kMeterMinBins = 171;
constexpr LONG kMeterMaxBins = 1368;
constexpr LONG kMeterMaxLag = 684;

const tKVBEAT* Meter_Beats(const tKVMETERCTX* c) {
  return c->beats ? static_cast<const tKVBEAT*>(c->beats->items) : nullptr;
}
LONG Meter_Count(const tKVMETERCTX* c) { return c->beats ? c->beats->count : 0; }

// Frames to 100 ns units, rounded for frames of zero or more: frame 22050 at 44100 Hz gives
// 5000000. The rate must not be zero.
LONGLONG Meter_Time(const tKVMETERCTX* c, LONGLONG frame) {
  return static_cast<LONGLONG>(static_cast<double>(frame) / c->format.nSamplesPerSec * 10000000.0 + 0.5);
}
LONGLONG Meter_Frame(const tKVMETERCTX* c, LONGLONG time) {
  return static_cast<LONGLONG>(std::llround(time * 1e-7 * c->format.nSamplesPerSec));
}

// The beat nearest `target` within 45 ms, or its louder neighbour; -1 when none.
LONG Meter_SnapTo(const tKVMETERCTX* c, LONGLONG target) {
  const tKVBEAT* b = Meter_Beats(c);
  const LONG n = Meter_Count(c);
  const LONGLONG window = static_cast<LONGLONG>(c->format.nSamplesPerSec) * 45 / 1000;
  LONG best = -1;
  LONGLONG bestDistance = 0;
  // Stopping early relies on the beats being in ascending frame order. Of two equally near beats
  // the earlier stays.
  for (LONG i = 0; i < n && b[i].frame <= target + window; ++i) {
    const LONGLONG d = std::llabs(b[i].frame - target);
    if (d <= window && (best < 0 || d < bestDistance)) {
      best = i;
      bestDistance = d;
    }
  }
  if (best < 0) return -1;
  LONG neighbour = -1;
  // The neighbour is normally the beat on the other side of the target; if the first beat already
  // lies past it, the second is tried.
  if (b[best].frame > target && best > 0)
    neighbour = best - 1;
  else if (best + 1 < n)
    neighbour = best + 1;
  if (neighbour >= 0) {
    const LONGLONG d = std::llabs(b[neighbour].frame - target);
    // The louder neighbour wins only if it is nearly as close: distances 950 and 1000 pass, since
    // 950 > 900, while 850 and 1000 do not. A beat exactly on the target is never replaced.
    if (d <= window && bestDistance > kMeterPreference * d && b[neighbour].level > b[best].level) best = neighbour;
  }
  return best;
}

}  // namespace

// Takes the first beat that stands out in level and makes it both downbeat and measure start.
// Without beats it returns 0 and leaves the context untouched.
LONGLONG Meter_InitialDownbeat(tKVMETERCTX* c) {
  const LONG n = Meter_Count(c);
  if (!n) return 0;
  const tKVBEAT* b = Meter_Beats(c);
  LONGLONG sum = 0;
  LONG lo = b[0].level, hi = b[0].level;
  for (LONG i = 0; i < n; ++i) {
    sum += b[i].level;
    if (b[i].level < lo) lo = b[i].level;
    if (b[i].level > hi) hi = b[i].level;
  }
  const double mean = static_cast<double>(sum) / n;
  double threshold = (static_cast<double>(hi) - lo) / 2 + lo;
  // Levels 10, 20, 100, 10 have midpoint 55 and mean 35, so the threshold drops to 17.5 and the
  // second beat is picked rather than the loud third.
  if (threshold > mean) threshold = mean / 2;
  LONG pick = n - 1;
  for (LONG i = 0; i < n; ++i)
    if (b[i].level > threshold) {
      pick = i;
      break;
    }
  *c->downbeat = *c->measureStart = Meter_Time(c, b[pick].frame);
  return *c->downbeat;
}

LONG Meter_SnapDownbeat(tKVMETERCTX* c) {
  const LONG i = Meter_SnapTo(c, Meter_Frame(c, *c->downbeat));
  if (i < 0) {
    *c->measureStart = *c->downbeat;
    return -1;
  }
  // The measure's end stays in place while its start moves: start 1000, length 4000 and a snap to
  // 1200 give length 3800. The length must be updated before the old start is overwritten.
  const LONGLONG at = Meter_Time(c, Meter_Beats(c)[i].frame);
  *c->measureLength = *c->measureStart + *c->measureLength - at;
  *c->downbeat = *c->measureStart = at;
  return i;
}

// The target is counted from measureStart but the new length from downbeat, so the two must be
// equal on entry, as Meter_InitialDownbeat and Meter_SnapDownbeat leave them.
LONG Meter_SnapMeasureEnd(tKVMETERCTX* c) {
  const LONG i = Meter_SnapTo(c, Meter_Frame(c, *c->measureStart + *c->measureLength));
  if (i < 0) return -1;
  *c->measureLength = Meter_Time(c, Meter_Beats(c)[i].frame) - *c->downbeat;
  return i;
}

// Returns 1, with the measure length unchanged, when there is too little to estimate from.
HRESULT Meter_EstimateMeasure(tKVMETERCTX* c) {
  const LONG count = Meter_Count(c);
  const DWORD rate = c->format.nSamplesPerSec;
  if (!count || !rate) return 1;
  const tKVBEAT* b = Meter_Beats(c);
  const LONGLONG f = Meter_Frame(c, *c->downbeat);
  const LONGLONG bin = static_cast<LONGLONG>(rate * 10 * 0.001);
  if (bin <= 0) return 1;
  LONGLONG n = (b[count - 1].frame - f) / bin;
  if (n < kMeterMinBins) return 1;
  if (n > kMeterMaxBins) n = kMeterMaxBins;

  std::vector<double> h(static_cast<size_t>(n), 0.0);
  LONG k = 0;
  while (k < count && b[k].frame < f) ++k;
  for (LONGLONG i = 0; i < n && k < count; ++i)
    if (b[k].frame >= f + i * bin && b[k].frame < f + (i + 1) * bin) h[static_cast<size_t>(i)] = b[k++].level;

  const LONGLONG maxLag = n - 1 < kMeterMaxLag ? n - 1 : kMeterMaxLag;
  std::vector<double> r(static_cast<size_t>(maxLag + 1), 0.0);
  // Sums are not divided by their number of terms, which favours short lags: equal beats at bins
  // 0, 50, 100 and 150 give lag 50 three products and lag 100 only two.
  for (LONGLONG lag = 1; lag <= maxLag; ++lag)
    for (LONGLONG j = 0; j + lag < n; ++j) r[static_cast<size_t>(lag)] += h[static_cast<size_t>(j)] * h[static_cast<size_t>(j + lag)];

  if (c->candidate >= n) c->candidate = 0;
  std::vector<LONGLONG> taken;
  LONGLONG lag = 0;
  // Each round takes the strongest lag that is neither a multiple nor a divisor of one already
  // taken, so candidate 1 is a real alternative to candidate 0. After 50, lags 25 and 100 are
  // passed over but 75 is not. If the lags run out, the last one found stands.
  for (LONG round = 0; round <= c->candidate; ++round) {
    LONGLONG best = 0;
    for (LONGLONG i = 1; i <= maxLag; ++i) {
      if (r[static_cast<size_t>(i)] <= 0) continue;
      bool related = false;
      for (LONGLONG t : taken) related = related || i == t || t % i == 0 || i % t == 0;
      if (!related && (!best || r[static_cast<size_t>(i)] > r[static_cast<size_t>(best)])) best = i;
    }
    if (!best) break;
    taken.push_back(best);
    lag = best;
  }
  if (!lag) return 1;

  // A 4-beat measure between 70 and 140 beats per minute.
  double tempo = 24000.0 / lag;
  // Lag 50 at 44100 Hz is 22050 frames, or 480 BPM; two doublings give 88200 frames and 120 BPM.
  LONGLONG measure = lag * bin;
  while (tempo > 140) {
    measure *= 2;
    tempo = 240.0 * rate / measure;
  }
  // Lag 400 at 44100 Hz is 60 BPM; one halving gives 120, and the shorter measure is kept because
  // 120 - 70 = 50 does not exceed 140 - 60 = 80.
  if (tempo < 70) {
    const double slowest = tempo;
    LONGLONG halved = measure;
    double t = tempo;
    while (t < 70 && halved > 1) {
      halved /= 2;
      t = 240.0 * rate / halved;
    }
    if (halved != measure && !(t - 70 > 140 - slowest)) measure = halved;
  }

  const LONGLONG end = f + measure;
  LONGLONG chosen = end;
  LONG after = 0;
  while (after < count && b[after].frame < end) ++after;
  // A beat less than one bin after the computed end is taken directly. Otherwise a provisional
  // length is stored first, because Meter_SnapMeasureEnd reads its target from it.
  if (after < count && b[after].frame - end < bin) {
    chosen = b[after].frame;
  } else {
    *c->measureLength = Meter_Time(c, end) - *c->downbeat;
    const LONG snapped = Meter_SnapMeasureEnd(c);
    if (snapped >= 0) chosen = b[snapped].frame;
  }
  LONGLONG length = Meter_Time(c, chosen - f);
  const LONGLONG duration = Meter_Time(c, c->frames);
  // The measure may not run past the end of the audio; a frame count of 0 skips this limit.
  if (c->frames > 0 && length > duration - *c->downbeat) length = duration - *c->downbeat;
  *c->measureLength = length;
  return S_OK;
}

int Meter_NextDetectRange(tKVMETERCTX* c, LONG* start, LONG* count) {
  const LONGLONG x = Meter_Frame(c, *c->downbeat);
  // Four 4-beat measures at 70 BPM: 604800 frames at 44100 Hz.
  const LONGLONG span = static_cast<LONGLONG>(c->format.nSamplesPerSec) * 240 / 70 * 4;
  const LONGLONG length = c->frames;
  LONGLONG from = x, n = span < length - x ? span : length - x;
  if (Meter_Count(c)) {
    const LONGLONG last = Meter_Beats(c)[Meter_Count(c) - 1].frame;
    // Nothing is left to detect when under half a second follows the last beat or the beats
    // already reach the span's end.
    if (length - last < c->format.nSamplesPerSec / 2 || last >= x + span) return 0;
    if (last > x) {
      from = last;
      n = (span < length ? span : length) - last;
    }
  }
  // The outputs are written only when 1 is returned.
  if (n <= 0) return 0;
  *start = static_cast<LONG>(from);
  *count = static_cast<LONG>(n);
  return 1;
}
