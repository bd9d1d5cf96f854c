// What the time dialogs read, clamp and hand back, apart from their windows.
#include <algorithm>
#include <cmath>

#include "trackview/timedlgs.h"

namespace {
constexpr LONG kTimeDlgValuesMaxBeats = 99;
constexpr double kTimeDlgValuesUsPerMinute = 60000000.0;
constexpr double kTimeDlgValuesMaxBpm = 300.0;
constexpr double kTimeDlgValuesMinBpm = 40.0;
}  // namespace

LONG TimeDlg_ClampBeats(LONG beats) { return std::clamp<LONG>(beats, 1, kTimeDlgValuesMaxBeats); }

LONG TimeDlg_Step(LONG value, LONG delta, LONG low, LONG high) {
  // The sum is formed in 64 bits, so a value near the end of the LONG range cannot overflow before
  // the clamp.
  const LONGLONG next = static_cast<LONGLONG>(value) + delta;
  // A high below low is raised to low, since std::clamp needs ordered bounds; the result is then
  // low.
  return static_cast<LONG>(std::clamp<LONGLONG>(next, low, std::max(low, high)));
}

DWORD TempoDlg_TempoFromBpm(double bpm, double lowBpm, double highBpm) {
  // The negated tests also catch NaN, and one bad bound replaces both with 40 and 300.
  if (!(lowBpm > 0) || !(highBpm >= lowBpm)) lowBpm = kTimeDlgValuesMinBpm, highBpm = kTimeDlgValuesMaxBpm;
  // NaN would pass through the clamp; either infinity also becomes lowBpm.
  if (!std::isfinite(bpm)) bpm = lowBpm;
  bpm = std::clamp(bpm, lowBpm, highBpm);
  // 120 BPM gives 60000000 / 120 = 500000.
  return static_cast<DWORD>(std::llround(kTimeDlgValuesUsPerMinute / bpm));
}

double TimeDlg_ParseNumber(LPCWSTR text, double fallback) {
  if (!text) return fallback;
  while (*text == u' ') ++text;
  bool negative = false;
  if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
  double value = 0;
  bool digits = false;
  for (; *text >= u'0' && *text <= u'9'; ++text, digits = true) value = value * 10 + (*text - u'0');
  if (*text == u'.') {
    double scale = 0.1;
    for (++text; *text >= u'0' && *text <= u'9'; ++text, scale /= 10, digits = true) value += (*text - u'0') * scale;
  }
  // A lone sign or point counts as unreadable, while ".5" and "12x" give 0.5 and 12.
  if (!digits) return fallback;
  return negative ? -value : value;
}

void FitToTime_Bounds(LONGLONG current, LONG lowBpm, LONG highBpm, tKVFITTOTIME* out) {
  // Both tempos end within 40 to 300, which keeps minFactor <= 1 <= maxFactor.
  lowBpm = std::clamp<LONG>(lowBpm, 40, 300);
  highBpm = std::clamp<LONG>(std::max(lowBpm, highBpm), 40, 300);
  out->current = current;
  // The factors at which the highest tempo reaches 300 BPM and the lowest 40.
  out->minFactor = highBpm / kTimeDlgValuesMaxBpm;
  // A longer project plays slower: 80 to 150 BPM allows factors 0.5 to 2.
  out->maxFactor = lowBpm / kTimeDlgValuesMinBpm;
  out->shortest = std::llround(static_cast<double>(current) * out->minFactor);
  out->longest = std::llround(static_cast<double>(current) * out->maxFactor);
}

// KVFITTOTIME_REFUSED leaves *factor untouched; KVFITTOTIME_CLAMPED still stores the nearest
// bound.
int FitToTime_Factor(const tKVFITTOTIME& fit, LONGLONG requested, double* factor) {
  // A project of no length has nothing to scale.
  if (requested <= 0 || fit.current <= 0) return KVFITTOTIME_REFUSED;
  const double wanted = static_cast<double>(requested) / static_cast<double>(fit.current);
  *factor = std::clamp(wanted, fit.minFactor, fit.maxFactor);
  // Exact comparison works because std::clamp returns an in-range value unchanged.
  return *factor == wanted ? KVFITTOTIME_OK : KVFITTOTIME_CLAMPED;
}
