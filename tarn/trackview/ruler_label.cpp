// The rulers' label texts. Positions come as doubles in the view's units
// (ticks in the main view, 100-ns times in the media editors) and are
// printed through the kernel's time texts in the view's format.
#include <algorithm>
#include <cmath>

#include "project/project.h"
#include "tarnk/core/ui/uifont.h"
#include "trackview/timebars.h"
#include "trackview/trackview.h"
#include "tracks/tempomap.h"

namespace {

// The Ruler_LabelWidth measurement selects this font, so its number has to agree with
// kRulerPaintFont in the painting code, or the reserved width no longer fits the drawn text.
constexpr int kRulerLabelFont = 110;
constexpr LONG kRulerLabelTickUnit = 32;
// One minute holds 6e8 units of 100 ns, so position * tempo * this factor gives ticks.
constexpr double kRulerLabelTicksPerNanoBpm = KVTEMPO_TICKSPERQUARTER / 6e8;     // ticks a 100 ns at 1 BPM
constexpr double kRulerLabelTicksPerSampleBpm = KVTEMPO_TICKSPERQUARTER / 60.0;  // ticks a sample at 1 BPM and 1 Hz

LONGLONG RulerLabel_Round(double p) {
  // Written as a negated range test so that NaN fails it too; casting such a value to LONGLONG
  // would be undefined, so it becomes 0.
  if (!(p > -9.2e18 && p < 9.2e18)) return 0;
  return static_cast<LONGLONG>(std::floor(p + 0.5));
}

LONGLONG RulerLabel_Truncate(double p) {
  if (!(p > -9.2e18 && p < 9.2e18)) return 0;
  return static_cast<LONGLONG>(p);
}

}  // namespace

int RulerLabel_Time(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel) {
  LONGLONG time = RulerLabel_Round(position);
  // Only tick positions go through the tempo map. With absoluteTime set, or without a project, the
  // rounded position is printed as it is.
  if (!view->absoluteTime && view->project) time = TempoMapTicksToTime(Project_GetTempoMap(view->project), time);
  return KvNanoTimeToText(buffer, capacity, &view->posFormat, time, shortLabel);
}

int RulerLabel_SampleTime(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel) {
  const double rate = view->posFormat.sampleRate ? view->posFormat.sampleRate : 1;
  // Samples become 100-ns units: at a rate of 48000, position 24000 gives 5,000,000, half a
  // second. A rate of 0 counts as 1 to keep the division defined.
  return KvNanoTimeToText(buffer, capacity, &view->posFormat, RulerLabel_Round(position * 10'000'000.0 / rate),
                          shortLabel);
}

int RulerLabel_Beats(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel) {
  WCHAR text[64];
  const int n = TrackView_TicksToText(view, text, RulerLabel_Round(position), 5, shortLabel ? 1 : 0);
  // The text is cut to leave room for the terminator, so capacity must be at least 1. A negative n
  // ends as an empty string and a result of 0.
  const int copied = std::min(n, capacity - 1);
  for (int i = 0; i < copied; ++i) buffer[i] = text[i];
  buffer[std::max(0, copied)] = 0;
  return std::max(0, copied);
}

int RulerLabel_SampleBeats(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel) {
  const _kvposfmt& f = view->posFormat;
  const double rate = f.sampleRate ? f.sampleRate : 1;
  // At tempo 120 and rate 48000, sample 24000 gives 24000 * 120 / 48000 = 60, which times the
  // factor is exactly one quarter note of ticks.
  const LONGLONG ticks = RulerLabel_Truncate(position * (f.tempo / rate) * kRulerLabelTicksPerSampleBpm + 0.5);
  return KvTicksToText(buffer, capacity, &f, ticks, TRUE, shortLabel, kRulerLabelTickUnit);
}

int RulerLabel_TimeBeats(tKVTRACKVIEW* view, LPWSTR buffer, int capacity, double position, BOOL shortLabel) {
  const _kvposfmt& f = view->posFormat;
  // Beats are counted from the view's grid origin, so a position equal to gridOrigin is tick 0.
  const double shifted = position - static_cast<double>(view->gridOrigin);
  const LONGLONG ticks = RulerLabel_Truncate(shifted * f.tempo * kRulerLabelTicksPerNanoBpm + 0.5);
  return KvTicksToText(buffer, capacity, &f, ticks, TRUE, shortLabel, kRulerLabelTickUnit);
}

int Ruler_LabelWidth(tKVTRACKVIEW* view, HDC dc, tKVRULERLABEL label, double position) {
  WCHAR text[72];
  text[0] = u'(';
  const int n = std::max(0, label(view, text + 1, 64, position, FALSE));
  // The real text only supplies the character count. Measuring a 2 in each place keeps the width
  // independent of which digits the position happens to have, and the parentheses reserve room for
  // the bracketed form of the label.
  for (int i = 1; i <= n; ++i) text[i] = u'2';
  text[n + 1] = u')';
  SIZE extent{};
  HGDIOBJ old = SelectObject(dc, KvGetUIFont(kRulerLabelFont));
  GetTextExtentPoint32W(dc, text, n + 2, &extent);
  SelectObject(dc, old);
  return static_cast<int>(extent.cx);
}
